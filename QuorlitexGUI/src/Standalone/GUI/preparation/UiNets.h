#pragma once
// The "Electric Nets" tab of the preparation side panel: the nets and net groups of the
// current domain in four trees by voltage class (potential-free, potential, grounded,
// touchable), the voltage-type menu, the net-groups menu, cell edits and drops between the
// trees, the selection mirrored into the 3D view and the button states.

#include <QObject>
#include <QPoint>
#include <QMessageBox>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
class Core;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

class ComponentVisibilityUI;
class DomainManager;
class Picking;
class QtFactory;
class QtResources;
class UndoManager;

// The voltage type of the session's current domain: that of its first net, 0 without nets.
int GetVoltageType(const QuorlitexCore::Session& session);

class UiNets : public QObject {
 public:
  // Item roles of the tree rows.
  static constexpr int kIdRole = 257;    // net index, or ~group index
  static constexpr int kKindRole = 263;  // voltage kind code
  static constexpr int kTreeCount = 4;

  // What the panel reaches beyond the form and the session; every member may stay empty.
  struct Hooks {
    Picking* picking = nullptr;
    DomainManager* domains = nullptr;
    ComponentVisibilityUI* visibility = nullptr;
    QWidget* main_window = nullptr;
    std::function<void()> update_workflow_ui;
    std::function<int()> workflow_step;
    std::function<bool()> touchable_option;  // "ExtensionTouchableNets"
    std::function<Qt::KeyboardModifiers()> modifiers;
    std::function<bool()> uses_face_ids;
    std::function<void()> stop_camera;
    // The net groups dialog; true when it saved changes.
    std::function<bool()> run_net_groups;
    // The content dialog: editing, group flag, index.
    std::function<void(bool, bool, int)> show_content;
    // Auto merge: widget factory, the options dialog's run (exec by default), the message
    // box of a finding, the colour mode and the recolouring of the 3D view.
    QtFactory* factory = nullptr;
    std::function<void(QDialog&)> run_merge_options;
    std::function<void(const QString&)> message_box;
    std::function<bool()> is_default_color_mode;
    std::function<void()> assign_colors;
    // Apply, modify and reset: the core, a Yes/No question (No the default), the analysis
    // panels, the camera, the preparation's refresh and the 3D view's context.
    QuorlitexCore::Core* core = nullptr;
    std::function<QMessageBox::StandardButton(const QString&)> ask;
    std::function<void()> create_config_ui;
    std::function<void()> destroy_config_ui;
    std::function<void()> destroy_results_ui;
    std::function<void()> refresh_visibility_and_parts;
    std::function<void()> make_view_current;
    std::function<void()> invalidate_virtual_nets;
  };

  UiNets(Ui::Window* ui, std::shared_ptr<UndoManager> undo_manager, QuorlitexCore::ActiveSession& session,
         const QtResources& resources);
  ~UiNets() override;

  void SetHooks(Hooks h) { hooks = std::move(h); }

  void initialize();
  void refresh();
  void updateButtons();
  bool IsMergeDialogOpen() const { return merge_dialog_open; }
  void blockTreeSignals(bool block);

  // "Apply Electric Nets", "Modify Electric Nets" (asking first when `ask`), "Reset All".
  void ApplyNets();
  void ModifyNets(bool ask);
  void resetNets();

  void collectSelection(std::set<int>& nets, std::set<int>& groups) const;
  void onTreeSelectionChanged(int tree);
  void showTreeContextMenu(const QPoint& position, int tree);
  void addShowContentAction(QMenu& menu);
  void setVoltageType(int type);
  void selectVoltageTypeAction(QAction* action);
  void showNetGroups();
  bool compareItems(bool sorted, const QStandardItem& left, const QStandardItem& right) const;

  void onItemChanged(QStandardItem* item);
  void onTreeDrop(int tree, const std::vector<int>& ids);
  // Copies the group's (every group's for -1) kind and voltages to its member nets.
  void applyGroupSettings(QuorlitexCore::Session& session, int index);
  // Groups the current domain's nets by ECAD net class, and the board copper without signal
  // by board assembly ("<board>_$NONE$"). Touches no widget: runs on the meta-apply worker.
  void createDefaultNetGroups(QuorlitexCore::Session& session);

  // Auto merge of nets closer than a threshold.
  void openAutoMergeDialog();
  void finishAutoMerge(bool accepted, QDialog* dialog, QStandardItemModel* model);
  void selectMergeCandidates(QTreeView* view);
  // The open candidates dialog; null when none.
  QDialog* MergeDialog() const { return merge_dialog; }

  QTreeView* Tree(int i) const { return trees[std::size_t(i)]; }
  QStandardItemModel* Model(int i) const { return models[std::size_t(i)]; }
  QMenu* VoltageTypeMenu() const { return type_menu; }
  QMenu* NetGroupsMenu() const { return groups_menu; }

 private:
  void update_workflow_ui();
  bool control_held() const;

  Ui::Window* ui;
  std::shared_ptr<UndoManager> undo_manager;
  std::array<QTreeView*, kTreeCount> trees{};
  std::array<QStandardItemModel*, kTreeCount> models{};
  bool merge_current_selection = true;
  double merge_threshold = 0.0;
  bool merge_nearest_only = false;
  QRect merge_options_geometry{QPoint(0, 0), QPoint(0, 0)};
  QRect merge_candidates_geometry{QPoint(0, 0), QPoint(0, 0)};
  bool merge_dialog_open = false;

  QuorlitexCore::ActiveSession& session;
  const QtResources& resources;
  Hooks hooks;
  QMenu* type_menu = nullptr;
  QMenu* groups_menu = nullptr;
  QDialog* merge_dialog = nullptr;
};

}  // namespace quorlitex
