#pragma once
// The controller of the side panel's preparation tabs ("Meta Data", "Electric Nets"): owns the
// parts, cementation and nets panels and the pick list, refreshes the panels of the current
// tab, sets the tabs, docks and tools by the workflow step and the active tools, applies and
// modifies meta data, and builds the 3D view's context menu.

#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/preparation/PartContentView.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiCementations.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiParts.h"
#include "foundation/events/Signal.h"

class QMenu;

namespace KestUtil {
class ProgressObserver;
class ProgressObserverFactory;
enum class FinishState : std::int32_t;
}

namespace QuorlitexCore {
class ActiveSession;
class Core;
}  // namespace QuorlitexCore

namespace quorlitex {

class ComponentVisibilityUI;
class CuttingPlaneTreeUI;
class Picking;
class QtResources;
class SceneObjectRenderer;
class UndoManager;
class Widget;

// The interactive tools that restrict the preparation controls.
struct PreparationToolFlags {
  bool positioning = false;
  bool measuring = false;
  bool domain_editing = false;
  bool virtual_net_editing = false;
  bool pcb_component_mode = false;
  bool cutting_plane_interaction = false;
};

// True for one net; else when the first net belongs to a group that holds every selected net.
bool SelectedNetsShareGroup(const std::set<int>& nets, const QuorlitexCore::ActiveSession& session);

// The job of "Apply Meta Data" on the worker: the session's notifications blocked around
// `apply`, whose state the observer records; the block is lifted also when `apply` throws.
void RunMetaApplyJob(QuorlitexCore::ActiveSession& session, const std::function<KestUtil::FinishState()>& apply,
                     KestUtil::ProgressObserver& observer);

class Preparation {
 public:
  // What the controller reaches of the application; every member may stay empty.
  struct Services {
    Picking* picking = nullptr;
    ComponentVisibilityUI* visibility = nullptr;
    SceneObjectRenderer* renderer = nullptr;
    Widget* view = nullptr;
    QWidget* main_window = nullptr;
    const QtResources* resources = nullptr;
    KestUtil::ProgressObserverFactory* progress_factory = nullptr;
    QuorlitexCore::Core* core = nullptr;
    CuttingPlaneTreeUI* cutting_plane_panel = nullptr;
    std::function<int()> workflow_step;
    std::function<PreparationToolFlags()> tool_flags;
    std::function<void()> update_workflow_ui;
    std::function<void()> clear_undo_history;
    std::function<void()> halt_camera;
    std::function<void()> destroy_config_ui;
    std::function<void()> destroy_results_ui;
    std::function<void()> update_dock_folding;
    std::function<void()> documentation_update;
    std::function<void(bool)> set_involved_only;
    // A modal question with Yes and No, No the default.
    std::function<QMessageBox::StandardButton(const QString&)> ask;
    // Logs nothing: shows the text over the main window.
    std::function<void(const QString&)> message_box;
    std::function<Qt::KeyboardModifiers()> modifiers;
    // Runs a context menu at the global position (exec by default).
    std::function<void(QMenu&, const QPoint&)> run_menu;
  };

  Preparation(Ui::Window* ui, std::shared_ptr<UndoManager> undo_manager, QuorlitexCore::ActiveSession& session,
              const QtResources& resources);
  ~Preparation();
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;

  void SetServices(Services s);
  const Services& GetServices() const { return services; }

  // Runs UpdateResultsTab; connected to the session's notification signal.
  KestEventSystem::Slot<void()> results_tab_slot;

  void Initialize();
  void Refresh();
  void RefreshVisibilityAndParts();
  void UpdateToolStates();
  void UpdateResultsTab();
  void ApplySessionPartsChange();

  UiParts& GetUiParts() { return *parts; }
  UiCementations& GetUiCementations() { return *cementations; }
  UiNets& GetUiNets() { return *nets; }
  PartContentView& GetPartContentView() { return *content_view; }

  // Meta data.
  void metaApply();
  void ModifyMetaData(bool ask);

  // The 3D view's context menu at the global position.
  void ShowComponentContextMenu(int x, int y);
  void AddFilterForPathEntry(QMenu& menu);
  void AddSetAsSourceEntry(QMenu& menu);
  void AddComponentFilterEntries(QMenu& menu);
  void AddPartComponentFilterEntries(QMenu& menu);
  void add_component_filter_actions(QMenu& menu, const std::set<int>& components, const QString& add_text,
                                    const QString& remove_text);
  void AddSourceFilterEntries(QMenu& menu);
  void AddTargetFilterEntries(QMenu& menu);

 private:
  int step() const;
  int current_tab() const;
  void log_info(const std::wstring& text) const;
  // The path list anew under the current filter when results are stored.
  void recompute_path_list(bool always);

  QuorlitexCore::ActiveSession& session;
  Ui::Window* ui;
  std::unique_ptr<UiParts> parts;
  std::unique_ptr<UiCementations> cementations;
  std::unique_ptr<UiNets> nets;
  std::unique_ptr<PartContentView> content_view;
  const QtResources& resources;
  Services services;
};

}  // namespace quorlitex
