#pragma once
// The component list of the meta-data tab: the visibility model's rows through the sort and
// filter proxy, a header menu of global entries, context menus by the 3D view's selection
// kind, and selection in both directions between the list and the 3D view.

#include <QMenu>
#include <QTreeView>

#include <functional>
#include <memory>
#include <set>

#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityProxy.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/events/Signal.h"

class QAction;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Picking;
class QtResources;
enum class SelectionMode : int;

class ComponentVisibilityTree : public QTreeView {
  Q_OBJECT
 public:
  // What the tree reads of the application: the 3D selection and the main window's state.
  struct Environment {
    Picking* picking = nullptr;
    const QuorlitexCore::ActiveSession* session = nullptr;
    std::function<int()> workflow_step;
    // The main window's "hideAssignedParts" check box is ticked.
    std::function<bool()> hide_assigned_parts_checked;
    // The scene renderer picks compact faces (surface ids are face ids).
    std::function<bool()> uses_face_ids;
  };

  explicit ComponentVisibilityTree(QWidget* parent = nullptr);
  ~ComponentVisibilityTree() override;

  // Answered by one slot: while true the tree does not follow the 3D selection.
  KestEventSystem::Signal<bool()> hide_assigned_parts_query;
  KestEventSystem::Slot<void(const SortIndicator&)> sort_indicator_slot;
  KestEventSystem::Slot<void(quorlitex::SelectionMode, const std::set<int>&)> selection_slot;

  void SetEnvironment(Environment environment) { env = std::move(environment); }
  void SetModels(std::unique_ptr<VisibilitySortFilterProxyModel> proxy,
                 std::unique_ptr<VisibilitySelectionModel> selection);
  // The view lets go of the models, which are destroyed.
  void ClearModels();
  void AddGlobalEntries(const QtResources& resources);
  void RebuildModel(bool hierarchical);
  void ResizeColumns();
  // Adds the entries of the 3D view's selection mode to the menu; neither clears nor shows it.
  void ShowContextMenu(QMenu& menu);

  void OnContextMenuRequested(const QPoint& point);
  void OnHeaderContextMenuRequested(const QPoint& point);
  void OnSortIndicatorChanged(const SortIndicator& indicator);
  void OnPickingSelectionChanged(quorlitex::SelectionMode mode, const std::set<int>& ids);
  void PushSelectionToPicking();

  VisibilitySortFilterProxyModel* Proxy() const { return proxy.get(); }
  VisibilitySelectionModel* Selection() const { return selection.get(); }
  QMenu& HeaderMenu() { return header_menu; }
  QMenu& ContextMenu() { return context_menu; }
  // The seven global entries in menu order (Show All ... Include All).
  QAction* GlobalAction(int i) const { return global_actions[i]; }
  // Shows a menu at a global position; replaced by tests to look at the menu instead.
  std::function<void(QMenu&, const QPoint&)> run_menu;

 private:
  void add_parts_related_entries(QMenu& menu);
  void add_components_related_entries(QMenu& menu);
  void add_nets_related_entries(QMenu& menu);
  bool entries_gated() const;
  // Adds an entry whose callable ends at the handler guard when it throws.
  QAction* add_entry(QMenu& menu, const char* icon, const QString& text, std::function<void()> effect);
  const QtResources* icons = nullptr;

  Environment env;
  std::unique_ptr<VisibilitySortFilterProxyModel> proxy;
  std::unique_ptr<VisibilitySelectionModel> selection;
  QMenu header_menu;
  QMenu context_menu;
  QAction* global_actions[7] = {};
};

}  // namespace quorlitex
