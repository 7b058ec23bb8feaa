#pragma once
// The parts panel of the "Meta Data" tab: every part of the model as a row ("Part", "Type",
// "CTI") with a child row per surface that carries a CTI value of its own, the tree selection
// kept in step with the 3D selection, and the CTI controls with their undo steps.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"

class QItemSelection;
class QMenu;
class QStandardItem;
class QTreeView;
class SortableModel;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Picking;
class QtResources;
class UndoManager;

// The tool tip of a part row: one HTML definition list per attribute with a value, names and
// values escaped.
QString PartAttributesToolTip(const std::vector<KestGeometry::PartAttribute>& attributes);

class UiParts : public QObject {
 public:
  static constexpr int kIndexRole = 257;
  static constexpr int kSortRole = 258;
  static constexpr int kNumberRole = 259;

  // What the panel reaches beyond the form, the session and the undo manager; every member
  // may stay empty.
  struct Hooks {
    Picking* picking = nullptr;
    const QtResources* resources = nullptr;
    QWidget* main_window = nullptr;
    std::function<int()> workflow_step;
    std::function<void(const std::set<int>&)> assign_colors_for_selection;  // components
    std::function<void(QMenu&)> fill_tree_context_menu;
    std::function<void()> stop_camera;
    std::function<void()> rebuild_cementations;
    std::function<Qt::KeyboardModifiers()> modifiers;
  };

  UiParts(Ui::Window& ui, std::shared_ptr<UndoManager> undo, QuorlitexCore::ActiveSession& session);
  ~UiParts() override;
  UiParts(const UiParts&) = delete;
  UiParts& operator=(const UiParts&) = delete;

  void SetHooks(Hooks h) { hooks = std::move(h); }

  void initialize();
  void UpdateFromSession();
  void rebuildParts();
  void refresh() { rebuildParts(); }
  void updateParts();
  void syncSelection();
  void selectAll();
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void blockSignals(bool block);
  void addContextMenuEntries(QMenu& menu) { (void)menu; }
  bool compareItems(bool sorted, const QStandardItem& a, const QStandardItem& b) const;

  // CTI controls.
  void setCti(int value);
  void updateButtons();
  void onUndoRedo(const std::set<int>& components, bool surfaces_changed);
  // In-place edits of names and CTI cells (cells are created read-only).
  void itemChanged(QStandardItem* item);

  SortableModel* Model() const { return model; }
  QTreeView* View() const { return view; }
  int SelectionKind() const { return selection_kind; }
  const std::set<std::pair<int, int>>& Keys() const { return keys; }

 private:
  bool part_blocked(int part) const;
  bool part_excluded(int part) const;
  void fill_part_row(QList<QStandardItem*>& row, int index, bool blocked) const;
  void show_context_menu(const QPoint& position);
  void open_cti_union();
  Qt::KeyboardModifiers modifiers() const;
  int step() const;

  Ui::Window& ui;
  QTreeView* view = nullptr;
  SortableModel* model = nullptr;
  std::shared_ptr<UndoManager> undo;
  QuorlitexCore::ActiveSession& session;
  int selection_kind = 0;
  std::set<std::pair<int, int>> keys;
  std::vector<bool> expanded;
  Hooks hooks;
};

}  // namespace quorlitex
