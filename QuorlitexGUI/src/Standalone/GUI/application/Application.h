#pragma once
// The program's application controller: owns the active session and the core, refers to the
// services main owns, sets up the main window's form and answers its window events.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/StartupSequence.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Update.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Views/ViewEnums.h"
#include "foundation/events/Signal.h"

namespace Ui {
class Window;
}

class QMenu;

namespace KestGeometry {
class DequeMesh;
class KestMesh;
}

namespace KestElectrics {
using ElectricEntityId = int;
class AltitudeCorrection;
struct PathSegment;
}

namespace QuorlitexCore {
class ConfigController;
class Core;
class RegistryAccess;
class ServerRequestFactory;
template <class T>
class WorkingDirectoryMediator;
namespace View3D {
class CuttingPlaneController;
class View3DController;
struct ViewFeatures;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class BugReport;
class CameraProjectionTool;
class DebugRayTracing;
class ComponentVisibilityUI;
class DomainManager;
class DistanceManager;
class Positioning;
class VirtualNetManager;
class CuttingPlaneTreeUI;
class DocumentationManager;
class Feedback;
class ConfigUI;
class ConfigUIFactory;
class FileDialog;
class ManipulatorMeshes;
class Picking;
class Preparation;
class StandardTablesUIQT;
class AltitudeCorrectionDialogQt;
class NetGroupsManager;
class PcbComponentManager;
class TransformListTool;
class Widget;
class ProgressObserverFactoryQt;
class RecentFiles;
class ResultsTab;
class SessionPickingEnvironment;
class UndoManager;
class QtResources;
enum class SelectionMode : int;

// Makes a view's GL context current until it is destroyed; then releases it.
class GlContextRelease {
 public:
  GlContextRelease() = default;
  GlContextRelease(const GlContextRelease&) = delete;
  GlContextRelease& operator=(const GlContextRelease&) = delete;
  ~GlContextRelease();
  // Nothing for a view without context (never shown).
  void make_current(Widget* view);

 private:
  Widget* current = nullptr;
};

class Application final : public QObject, public Base, public EventListener {
  Q_OBJECT
 public:
  explicit Application(StartupServices& services);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Base
  QSettings& settings() override { return settings_store; }
  Options& options() override { return options_; }
  QString trail_directory() override;
  QLocale number_locale() override;
  int gl_version() const override;
  void append_output(const QString& text, int highlight) override;
  QMessageBox::StandardButton getMessage(QWidget* parent, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
  void apply_locale() override;
  void update_workflow_ui() override;
  void rebuild_scene_buffers() override;
  void update_line_widths() override;
  void assign_scene_colors() override;
  void late_initialize() override;
  SceneObjectRenderer* scene_renderer() override { return object_renderer.get(); }
  bool scene_ready() override;
  // The path window's stencil; on while the View3D controller shows a path window.
  PathStencil* path_stencil() override { return path_stencil_.get(); }
  ManipulatorMeshes& manipulator_meshes() { return *manipulator_meshes_; }
  bool is_busy() const override;
  void set_busy(bool busy) override;
  void make_view_current() override;
  Widget* gl_widget() override;
  Camera* view_camera() override;
  // The View3D controller's scene, which the 3D view picks in.
  KestRendering::SceneGraph* scene_graph() override;
  const QuorlitexCore::CuttingPlaneControllerAccess* cutting_planes() override;
  // Layer 6 (the cutting-plane gizmo) while a plane is shown or its gizmo is dragged.
  void fill_interaction_state(InteractionState& state) const override;
  // "Select surface to generate cutting plane" while a surface-aligned plane is picked.
  QStringList mode_titles() const override;
  const QuorlitexCore::ActiveSession* active_session() const override { return active.get(); }
  QuorlitexCore::StandardTableList* standard_tables() override;
  QtFactory* factory() override { return &widget_factory; }
  QWidget* main_window() override { return &main; }
  QMenu* recent_files_menu() override;
  const QuorlitexCore::SupportedFileTypes* supported_file_types() const override {
    return &file_types;
  }
  int save_session_to(const std::filesystem::path& path) override;
  // Resets, then loads or imports the file under a progress dialog; true when it succeeded.
  bool do_reset_and_import(const QString& path) override;
  QString current_file() const override;
  void take_file_of_loaded_session(const QString& loaded, const QString& own) override;
  int workflow_step() const override;
  bool session_in_use() const override;

  // EventListener
  void on_show() override;
  void on_close(QCloseEvent* event) override;
  bool on_key_press(QKeyEvent* event) override;
  bool on_key_release(QKeyEvent* event) override;
  void on_resize(QResizeEvent* event) override;
  void on_drag_enter(QDragEnterEvent* event) override;
  void on_drop(QDropEvent* event) override;
  void on_system_suspend() override;
  void on_system_resume() override;

  // Loading: the report and refresh after a load (state 0 success, 1 cancelled, 2 failed).
  void finish_loading(const std::wstring& path, int state);
  // The file named on the command line (canonical), opened by the start-up step.
  void set_startup_file(const std::wstring& path);
  const std::optional<std::wstring>& startup_file() const { return startup_path; }
  // Opens the start-up file; true only when an autosave was reloaded (none in this build).
  bool run_startup_step();
  // Records the loaded file for the title: ".qxs3" as the session path, else the import path.
  void set_current_file(const std::wstring& path);

  // Reset, title and session close.
  void reset(bool add_assembly);
  void update_title();
  bool close_session(bool log);
  void close_session_from_menu();
  void open_session_dialog();
  // The file field of the problem report (0) and feedback (1) wizards; empty when cancelled.
  std::optional<QString> choose_file_to_open(int variant);
  void sync_display_settings();
  void apply_toolbox_options();
  void halt_camera();
  void clear_undo_history();

  // Exit: logs and removes the trail file once, then leaves the event loop; always true.
  bool exit_application(bool interactive);
  // Logs, shows the text and ends the process with exit code 1.
  void fatal_error(const QString& message) override;

  // Late initialisation has run (the first start-up stage waits for it).
  bool is_late_initialized() const { return late_initialized; }
  // Runs `step` once late initialisation has run (posted at its end when it has not yet).
  void after_late_initialization(std::function<void()> step);

  // Accessors.
  MainWindow& window() { return main; }
  Ui::Window* ui() { return form; }
  QuorlitexCore::ActiveSession& session() { return *active; }
  QuorlitexCore::Core& core() { return *facade; }
  QuorlitexCore::ConfigController& config_controller();
  QuorlitexCore::View3D::View3DController& view3d_controller();
  QuorlitexCore::View3D::CuttingPlaneController& cutting_plane_controller();
  // The view features as the tool bar shows them: the 3D view's projection, then the checked
  // states of macro mode, coordinate axes and highlight.
  QuorlitexCore::View3D::ViewFeatures view_features() const;
  // Sets the three tool buttons, then the projection; a projection other than perspective or
  // orthographic (from a damaged file) leaves the projection as it is.
  void set_view_features(const QuorlitexCore::View3D::ViewFeatures& features);
  QtResources& resources() { return qt_resources; }
  FileDialog& file_dialog() { return dialogs; }
  ProgressObserverFactoryQt& progress_observer_factory() { return *progress_factory; }
  Picking& picking() { return *picking_; }
  TransformListTool& transform_list_tool() { return *transform_list; }
  // The "Default Net Groups" dialog (main window as parent).
  NetGroupsManager& net_groups_manager() { return *net_groups; }
  RecentFiles* recent_files() { return recent.get(); }
  QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& altitude_corrections_director() {
    return *altitude_corrections;
  }
  DocumentationManager& documentation_manager() { return documentation; }
  // The ECAD component manager (main window as parent).
  PcbComponentManager& pcb_component_manager() { return *component_manager; }
  // The start-up step runs the automatic update of the components database instead of the
  // start-up file.
  void request_component_update() { component_update_requested = true; }
  BugReport& bug_report() { return bug_report_dialog; }
  Feedback& feedback() { return feedback_dialog; }
  CuttingPlaneTreeUI* cutting_plane_tree_ui() { return cutting_plane_panel; }
  StandardTablesUIQT& standard_tables_editor() { return *standard_tables_ui; }
  QuorlitexCore::ServerRequestFactory& server_request_factory() { return *server_requests; }
  QuorlitexCore::RegistryAccess& registry() { return *registry_access; }
  Update& update_dialog() { return *update; }
  News& news() { return *news_state; }
  // Debug mesh shown by the debug-mesh panel; null when there is none.
  KestGeometry::KestMesh* debug_mesh_shown() { return debug_mesh.get(); }
  // Builds a one-part model ("dummy" under "Debug Mesh") from the mesh as the new debug mesh.
  // Called on a worker, the build is handed to the GUI thread, which alone touches the member.
  void load_debug_mesh(KestGeometry::DequeMesh& mesh);
  // The modal "Info" dialog of the Help menu.
  void show_about_dialog();
  // The About dialog's text label (product, maker, version, session format, update code).
  static QString about_text();

  // ---- tool strip, docks and window events (ApplicationToolBar.cpp) ----
  void setup_tool_bar();
  void setup_dock_folding();
  void update_dock_folding();
  // On a window too narrow for the docks' widths, the docks give up width (the right one first,
  // each down to its minimum) until the 3D view has half of the window.
  void fit_docks_to_window();
  // "Touchpad" of the camera-mode menu: navigation mode 2, only that entry checked.
  void select_touchpad_mode();
  // The notice behind the old cutting-plane button.
  void show_cutting_plane_notice();
  // Asks for a file and saves the 3D view at the options' size and scale.
  void take_screenshot();
  // A screenshot to `path` (".png" appended unless it ends so, ignoring case); true when saved.
  bool save_screenshot(QString path);
  static QString screenshot_path(const QString& chosen);
  void open_tutorials();
  // Opens an address in the desktop's browser; `failed` runs when that cannot be done (maybe
  // later, once the opener has ended).
  void open_address(const QString& address, std::function<void()> failed);
  // The program asked for the desktop's browser of an address's scheme ("xdg-mime"); tests
  // choose another.
  void set_browser_query(const QString& program) { browser_query = program; }
  CameraProjectionTool& camera_projection_tool() { return *projection_tool; }
  DebugRayTracing* debug_ray_tracing() override { return debug_tracing.get(); }
  QMenu* overflow_menu() { return reduce_menu.get(); }
  // The tool strip's width needed before the two last buttons overflow (grows only).
  static int widest_tool_strip();
  // Opens the standard-tables editor (the slot the configuration panel's request reaches).
  KestEventSystem::Slot<void()>& standard_tables_request_slot() { return standard_tables_slot; }

  // Takes a selection that the documentation hands over as the view's selection, in one write
  // of the session: the path filters are emptied and, with exactly one selected path, its two
  // ends' nets become the first and second net filters; then the view's selection display is
  // refreshed.
  void apply_workflow_selection(const QuorlitexCore::WorkflowSelection& selection);
  // Shared with the tools; its notices enable the undo and redo buttons.
  const std::shared_ptr<UndoManager>& undo_manager() const { return undo; }
  // Process clock (ms) at the end of the last load that did not fail; 0 before any.
  std::int32_t last_load_clock() const { return load_clock; }
  // Sets the clock reading of the last load (tests).
  void set_last_load_clock(std::int32_t clock) { load_clock = clock; }
  bool first_show_pending() const { return show_pending; }

  // Creates or deletes the results tab to match the current configuration's results.
  void create_results_ui() override;
  void update_results_ui() override;
  // Lists the paths of the results tab anew when it exists.
  void refresh_results_ui() override;
  ResultsTab* results_tab() { return results_tab_.get(); }
  // The component list of the meta-data tab and the domain editor.
  ComponentVisibilityUI* visibility_panel() { return visibility_ui.get(); }
  DomainManager* domain_manager() override { return domains.get(); }
  DistanceManager* distance_manager() override { return distance.get(); }
  Positioning* positioning() override { return positioning_.get(); }
  VirtualNetManager* virtual_net_manager() override { return virtual_nets.get(); }
  PcbComponentManager* pcb_components() override { return component_manager.get(); }
  // The preparation tabs' controller with its panels.
  Preparation& preparation() { return *preparation_; }
  // The nets panel's "Auto Merge Nets" candidates dialog is open: the 3D view takes no picks.
  bool merge_dialog_open() const;

  // ---- Analysis tab: configuration panel, computation run, entity and net selection
  // (ApplicationAnalysis.cpp).
  // Makes the panel once the current domain has valid nets; nothing while one exists.
  void create_config_ui() override;
  void destroy_config_ui();
  void destroy_results_ui();
  ConfigUI* config_ui() const { return config_panel.get(); }
  // Selects in the 3D view, on the analysis and results tabs, the nets of the entities.
  void select_nets_of_entities(const std::vector<KestElectrics::ElectricEntityId>& ids);
  // Emits the entities whose nets are among the picked ones (net mode only).
  void report_selected_entities(SelectionMode mode, const std::set<int>& ids);
  // Selects a surface for the cutting plane; none restores the mode from before.
  void select_cutting_plane_surface(std::optional<int> surface);

  KestEventSystem::Signal<void(const std::unordered_set<KestElectrics::ElectricEntityId>&)>
      selected_entities_signal;
  KestEventSystem::Slot<void()> compute_slot{nullptr};
  KestEventSystem::Slot<void(const std::vector<KestElectrics::ElectricEntityId>&)> net_selection_slot{nullptr};
  KestEventSystem::Slot<void(SelectionMode, const std::set<int>&)> selection_slot{nullptr};
  KestEventSystem::Slot<std::wstring(const KestElectrics::AltitudeCorrection&, bool)> altitude_correction_slot{
      nullptr};
  KestEventSystem::Slot<void(std::optional<int>)> cutting_plane_surface_slot{nullptr};

 Q_SIGNALS:
  void makeReset(bool const add_assembly);
  void makeMessage(std::string const& text);

 public Q_SLOTS:
  void on_make_reset(bool const add_assembly) { reset(add_assembly); }
  // Logs the UTF-8 text and shows it in a message box.
  void message(std::string const& text);

 private:
  // Makes the results tab's holder when there is none (the tab itself follows the results).
  void ensure_results_tab();
  void apply_viewer_configuration();
  void remove_viewer_actions();
  void set_style_properties();
  void register_meta_types();
  void connect_form();
  void connect_file_actions();
  void on_tab_changed(int index);
  // Puts the selection mode that tab `index` works in; false when it already was.
  bool follow_tab_with_selection_mode(int index);
  void open_dropped_file(const QString& path);
  void refresh_preparation();
  void refresh_panels();

  // Members in declaration order; the destructor's body makes the 3D view's context current
  // and the members then go in reverse order.
  GlContextRelease gl_release;  // leaves the context released after every other member
  KestEventSystem::Slot<void(const std::vector<KestElectrics::PathSegment>&)> path_stencil_paths_slot;

 public:
  // Sets the path stencil's path thickness.
  KestEventSystem::Slot<void(float)> path_thickness_slot;

 private:
  KestEventSystem::Slot<void()> standard_tables_slot;
  MainWindow& main;
  Ui::Window* form;
  std::unique_ptr<KestGeometry::KestMesh> debug_mesh;
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::unique_ptr<DebugRayTracing> debug_tracing;
  Options& options_;
  QSettings& settings_store;
  QtResources& qt_resources;
  QtFactory& widget_factory;
  FileDialog& dialogs;
  std::shared_ptr<UndoManager> undo;
  const QuorlitexCore::SupportedFileTypes& file_types;
  std::shared_ptr<ProgressObserverFactoryQt> progress_factory;
  CuttingPlaneTreeUI* cutting_plane_panel;
  std::unique_ptr<QuorlitexCore::Core> facade;
  std::unique_ptr<StandardTablesUIQT> standard_tables_ui;

 public:
  // Emitted with the index of the results tab (true) or another tab (false).
  KestEventSystem::Signal<void(bool)> results_tab_signal;

 private:
  std::unique_ptr<SessionPickingEnvironment> picking_environment;
  std::unique_ptr<Picking> picking_;
  std::unique_ptr<SceneObjectRenderer> object_renderer;
  std::unique_ptr<ManipulatorMeshes> manipulator_meshes_;
  std::unique_ptr<TransformListTool> transform_list;
  std::unique_ptr<PathStencil> path_stencil_;
  std::unique_ptr<QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>> altitude_corrections;
  AltitudeCorrectionDialogQt* altitude_dialog = nullptr;  // owned by altitude_corrections
  std::unique_ptr<NetGroupsManager> net_groups;
  std::unique_ptr<PcbComponentManager> component_manager;
  QString browser_query = QStringLiteral("xdg-mime");
  bool component_update_requested = false;
  void create_component_manager();
  // What the documentation's report run needs of the application.
  void connect_documentation_run();
  DocumentationManager& documentation;
  BugReport& bug_report_dialog;
  Feedback& feedback_dialog;
  std::unique_ptr<QuorlitexCore::ServerRequestFactory> server_requests;
  std::unique_ptr<QuorlitexCore::RegistryAccess> registry_access;
  std::unique_ptr<Update> update;
  std::unique_ptr<News> news_state;
  std::optional<int> saved_selection_mode;
  std::unique_ptr<RecentFiles> recent;  // made by late initialisation
  std::optional<std::wstring> startup_path;
  bool show_pending = true;
  bool dock_fit_pending = false;
  std::wstring import_path;
  bool has_session_path = false;
  std::wstring session_path;
  std::int32_t load_clock = 0;
  KestEventSystem::Slot<void(const QuorlitexCore::WorkflowSelection&)> workflow_selection_slot;

 public:
  // An entity chosen in a panel (-1: none): redraws the view and rebuilds the path scene.
  KestEventSystem::Slot<void(const KestElectrics::ElectricEntityId&)> entity_slot;

 private:
  KestEventSystem::Slot<void()> documentation_slot;

 public:
  // Answers whether parts with an assigned net are hidden (`hideAssignedParts`).
  KestEventSystem::Slot<bool()> hide_assigned_parts_slot;

 private:
  KestEventSystem::Slot<QuorlitexCore::View3D::ViewFeatures()> view_features_query_slot;
  KestEventSystem::Slot<void(const QuorlitexCore::View3D::ViewFeatures&)> view_features_slot;

 public:
  // The View3D controller's refresh (a replaced session): the virtual nets' render data is
  // rebuilt at the next draw.
  KestEventSystem::Slot<void()> virtual_net_refresh_slot;
  KestEventSystem::Slot<void()> session_changed_slot;

 private:
  std::int32_t load_start_clock = 0;
  bool late_initialized = false;
  bool exiting = false;  // the exit has been logged
  std::vector<std::function<void()>> pending_after_late_init;

  // Analysis tab (ApplicationAnalysis.cpp).
  void connect_analysis();
  void HandleComputeClicked();
  void on_config_changed();
  std::unique_ptr<ConfigUIFactory> config_ui_factory;
  std::unique_ptr<ConfigUI> config_panel;
  std::unique_ptr<ResultsTab> results_tab_;  // goes first: its frames listen to the session
  std::unique_ptr<ComponentVisibilityUI> visibility_ui;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<DistanceManager> distance;
  std::unique_ptr<Positioning> positioning_;
  std::unique_ptr<VirtualNetManager> virtual_nets;
  // The positioning and virtual-net tools (no component of this build owns the positioning mode).
  void connect_interactive_tools();
  // The virtual-net panel shows while its mode is on; the other preparation controls wait.
  void sync_virtual_net_ui();
  // The tool strip's menus (no parents) and the projection drop-down.
  std::unique_ptr<QMenu> selection_menu, display_menu, color_menu, camera_menu, reset_menu, reduce_menu;
  std::unique_ptr<CameraProjectionTool> projection_tool;
  KestEventSystem::Slot<void(KestElectrics::ProjectionType)> projection_slot{nullptr};
  void run_escape_sequence();
  void on_group_fold(bool cti);
  void on_right_dock_float(bool floating);
  std::unique_ptr<Preparation> preparation_;  // goes before the tools it refers to
  void connect_visibility_tools();
  void connect_preparation();
  void connect_distance_tool();
  // The measuring panel shows and the tool button is checked while the mode is on.
  void sync_distance_ui();
  void set_domain_hooks();
};

// Inside a catch block: logs the exception on "Quorlitex" and queues a message box, so that a
// failing handler ends only itself.
void report_handler_exception();
// Runs `handler`; an exception leaving it is reported as above and answered with false.
bool run_guarded(const std::function<bool()>& handler);

// The update client of the controller: the product's settings and the controller's questions,
// session, file dialog and exit.
std::unique_ptr<Update> make_update(Application& controller, QWidget& main_window, FileDialog& file_dialog);

// The command line: nothing, "-update" (mode 1) or one existing path, stored as the
// controller's start-up file. False ends the program. Arguments in UTF-8.
bool handle_command_line(int argc, char** argv, int& mode);

}  // namespace quorlitex
