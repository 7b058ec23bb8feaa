#pragma once
// The "Component List" group of the meta-data tab: filter combo, search field, hierarchy check
// box and the visibility-state menu wired to the component visibility tree. It keeps the
// session's current visibility state in step with the session's components and relays the 3D
// selection, the tree's question and the state menu's switch.

#include <QObject>

#include <functional>
#include <memory>
#include <set>

#include "foundation/events/Signal.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ComponentVisibilityTree;
class FileDialog;
class Picking;
class QtFactory;
class QtResources;
class UndoManager;
class VisibilityStateMenu;
enum class SelectionMode : int;

class ComponentVisibilityUI : public QObject {
 public:
  ComponentVisibilityUI(Ui::Window* ui, QuorlitexCore::ActiveSession& session, UndoManager& undo_manager,
                        const QtResources& resources, QtFactory& factory, FileDialog& file_dialog);
  ~ComponentVisibilityUI() override;

  KestEventSystem::Signal<void(SelectionMode, const std::set<int>&)> selection_changed;
  KestEventSystem::Signal<bool()> show_undefined_parts_only;
  KestEventSystem::Signal<void(bool)> show_involved_only;
  KestEventSystem::Slot<void()> apply_visibility_slot;
  KestEventSystem::Slot<void()> session_changed_slot;

  // The 3D selection the tree's entries act on and follow; the workflow step and the
  // cutting-plane interaction for the enabled state.
  void SetPicking(Picking* picking);
  void SetWorkflowStep(std::function<int()> step) { workflow_step = std::move(step); }
  void SetCuttingPlaneInteraction(std::function<bool()> query) { cutting_plane_interaction = std::move(query); }

  void ShowTreeContextMenu(QMenu& menu);
  void ApplyVisibility();
  void UpdateEnabledState();
  // Rebuilds the list once it has been built and its rows no longer stand for the session's
  // components, assemblies or virtual nets (run after every session notification, so that a
  // change made anywhere, or a session opened, never leaves rows of what was there before).
  void RebuildIfRowsDiffer();

  // Filter mode of a combo index: 2 to 5 for the indices 1 to 4, else 1.
  static int FilterModeOfIndex(int index) { return index >= 1 && index <= 4 ? index + 1 : 1; }

  ComponentVisibilityTree& Tree() const { return *tree; }
  VisibilityStateMenu& StateMenu() const { return *state_menu; }

 private:
  void on_hierarchy_toggled(bool ticked);
  void on_filter_index_changed(int index);
  void on_search_text_changed(const QString& text);

  QuorlitexCore::ActiveSession& session;
  Ui::Window* ui;
  QComboBox* combo;
  QLineEdit* search;
  QCheckBox* hierarchy;
  ComponentVisibilityTree* tree;
  std::unique_ptr<VisibilityStateMenu> state_menu;
  FileDialog& file_dialog;
  std::function<int()> workflow_step;
  std::function<bool()> cutting_plane_interaction;
};

}  // namespace quorlitex
