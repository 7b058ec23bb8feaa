/*
 * Builds the main window's controller and connects the form, the core, the session, picking and
 * the editing tools, which reach each other through hooks set here. The constructor creates the
 * objects and their connections; late_initialize, which needs the 3D view's GL context, then
 * prepares GL resources and panels and starts listening to the session. From then on a session
 * change queues refresh_panels, while tab changes and tool hooks call update_workflow_ui. The
 * destructor takes the parts down in a fixed order with the context current.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMetaType>
#include <QOpenGLContext>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <deque>

#include <exception>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Online/ServerRequest.h"
#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/RegistryAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneRotationMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesUIQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/GuardedHandler.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/GuiThreadCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/RecentFiles.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/FilterCombo.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/SessionPickingEnvironment.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"
#include "QuorlitexGUI/src/Standalone/GUI/toolbar/CameraProjectionTool.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/logging/ExceptionText.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/TextUtils.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/TransformListTool.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetContentDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

const wchar_t* const kChannel = L"Quorlitex";
const char* const kManualAddress = "https://quorlitex.example/manual";

// The tab the selection mode follows: parts on the meta-data tab, nets elsewhere.
SelectionMode mode_of_tab(int index) {
  // Tabs 1 to 3 select nets. Tab 0 and any other index, including the -1 of an empty tab widget,
  // select parts.
  return index >= 1 && index <= 3 ? SelectionMode::ElectricNet : SelectionMode::Part;
}

// An unreadable file gives an empty text, so a missing style sheet leaves the window unstyled
// instead of stopping the start.
QString read_style_sheet(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  return text;
}

// The picking tool's view of the window: the current tab and the workflow step.
class ControllerPickingEnvironment final : public SessionPickingEnvironment {
 public:
  // The cutting-plane access comes as a function and is asked for at each use, so this object
  // stores no pointer to it. The session and the form are held by reference and must outlive the
  // environment.
  ControllerPickingEnvironment(const QuorlitexCore::ActiveSession& session, Ui::Window& form,
                               std::function<QuorlitexCore::CuttingPlaneControllerAccess*()> cutting_planes)
      : SessionPickingEnvironment(session), form(form), active(session), planes(std::move(cutting_planes)) {}
  // Selection changes recolour the scene renderer's objects and reach the listeners only
  // while its buffers exist.
  bool RendererReady() const override {
    const SceneObjectRenderer* r = renderer();
    return r && r->IsReady();
  }
  bool UsesFaceIds() const override {
    const SceneObjectRenderer* r = renderer();
    return r && r->UsesFaceIds();
  }
  void ApplySelectionHighlight(SelectionMode mode, const std::set<int>& items, const std::set<int>& sources,
                               const std::set<int>& targets) override {
    if (SceneObjectRenderer* r = renderer())
      r->UpdateSelectionHighlightForPage(static_cast<int>(mode), items, sources, targets, active.read(),
                                         CurrentPage(), form.openGLWidget->GetColorMode());
  }
  int CurrentPage() const override { return form.tabWidget->currentIndex(); }
  int WorkflowStep() const override {
    return workflow_state() ? workflow_state()->current_step() : -1;
  }
  bool ComputationalGeometryChecked() const override {
    return form.checkComputationalGeometry->isChecked();
  }
  // The domain editor takes clicks, drags and the Ctrl wheel while it edits a new domain.
  ToolStates Tools() const override {
    // Each tool is tested before it is asked, and a tool that does not exist leaves its fields at
    // their defaults. That matters during the controller's construction, when Base has no instance
    // yet and the lookups below return null.
    ToolStates states;
    const DomainManager* domains = domain_manager();
    states.domain_active = domains && domains->IsActive();
    if (const DistanceManager* distance = Base::exists() ? Base::instance()->distance_manager() : nullptr) {
      states.distance_active = distance->IsActive();
      states.distance_surface_or_edge = distance->IsSelecting();
    }
    if (const Positioning* p = positioning()) {
      states.positioning_active = p->IsActive();
      states.positioning_snapping = p->IsActive() && p->IsSnapping();
    }
    if (const VirtualNetManager* v = virtual_nets()) states.virtual_net_active = v->IsActive();
    if (const PcbComponentManager* c = components()) states.pcb_selecting_ground = c->is_selecting_ground();
    // Base has no merge dialog query in use here, so the concrete controller is needed. Another
    // Base implementation leaves the field at its default.
    if (auto* app = Base::exists() ? dynamic_cast<const Application*>(Base::instance()) : nullptr)
      states.merge_dialog_open = app->merge_dialog_open();
    if (const QuorlitexCore::CuttingPlaneControllerAccess* p = planes ? planes() : nullptr) {
      states.cutting_plane_surface_pick = p->is_surface_pick_mode();
      states.cutting_plane_waits_for_surface = p->is_surface_pick_mode();
      states.cutting_plane_locked = p->is_interaction_locked();
      states.cutting_plane_active_shown = p->is_active_plane_shown();
    }
    return states;
  }
  // While surface picking, hovers offer a surface-aligned plane and a click adds it.
  void DeliverHover(const std::set<int>& faces, int face, const KestMath::Vec3Prototype<double>& position,
                    bool click) override {
    // The order decides who gets the pointer: a selecting distance tool first, then a snapping
    // positioning tool, then a cutting plane's surface pick. The first one that applies consumes
    // the hover, so two tools never act on the same event.
    if (DistanceManager* distance = Base::exists() ? Base::instance()->distance_manager() : nullptr;
        distance && distance->IsSelecting()) {
      distance->Pick(faces, face, position, click);
      return;
    }
    if (Positioning* p = positioning(); p && p->IsActive() && p->IsSnapping()) {
      p->OnHover(faces, face, position, click);
      return;
    }
    QuorlitexCore::CuttingPlaneControllerAccess* p = planes ? planes() : nullptr;
    if (!p || !p->is_surface_pick_mode()) return;
    run_cutting_plane_menu(*p, [&] { p->pick_surface(active.read(), UsesFaceIds(), face, position, click); });
  }
  // The click of the component mode's ground selection (face -1: the background).
  void PcbGroundPick(int face, const KestMath::Vec3Prototype<double>& position) override {
    if (PcbComponentManager* c = components()) c->pick(face, position);
  }
  int DomainPick(int picking_index, const KestMath::Vec3Prototype<double>& position, int x, int y,
                 int drag) override {
    DomainManager* domains = domain_manager();
    // 0 is the answer without a domain editor. The virtual-net pick below uses 0 in the same way,
    // while the positioning pick uses -1.
    return domains ? domains->HandleMouse(picking_index, position, x, y, drag) : 0;
  }
  bool DomainWheel(int steps) override {
    DomainManager* domains = domain_manager();
    return domains && domains->HandleWheel(steps);
  }
  void MouseReleased() override {
    // Both tools are told about the release, whichever of them started the drag, so neither keeps
    // a handle grabbed.
    if (DomainManager* domains = domain_manager()) domains->ClearSelectedHandle();
    if (Positioning* p = positioning()) p->OnMouseRelease();
  }
  int PositioningPick(int picking_index, int x, int y) override {
    Positioning* p = positioning();
    return p ? p->picking(picking_index, x, y) : -1;
  }
  int VirtualNetPick(int face, const KestMath::Vec3Prototype<double>& position, int drag) override {
    VirtualNetManager* v = virtual_nets();
    return v ? v->Pick(face, position, drag) : 0;
  }
  void ShowRotationMenu(int picking_index, QPoint global) override {
    // Only picking indices 4 to 6 open the rotation menu; the other indices are ignored here.
    if (Positioning* p = positioning(); p && picking_index >= 4 && picking_index <= 6)
      p->BuildRotateMenu(picking_index, global.x(), global.y());
  }
  void UpdatePositioningButtons() override {
    if (Positioning* p = positioning()) p->UpdateButtons();
  }
  void UpdateWorkflowUi() override {
    if (Base::exists()) Base::instance()->update_workflow_ui();
  }
  // The selection button shows the mode's entry, icon and text.
  void ShowSelectionMode(SelectionMode mode) override {
    QMenu* menu = form.toolSelection->menu();
    if (!menu) return;
    const QList<QAction*> actions = menu->actions();
    // The menu's actions must stand in the order of the SelectionMode values, the first action
    // belonging to value 1. A value outside the menu clears every check mark and leaves the
    // button's icon and text as they were.
    const int index = static_cast<int>(mode) - 1;
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
    if (index < 0 || index >= actions.size()) return;
    form.toolSelection->setIcon(actions[index]->icon());
    form.toolSelection->setText(QStringLiteral("Selection:\n") + actions[index]->text());
  }
  void ShowContextMenu(QPoint global) override {
    if (auto* app = dynamic_cast<Application*>(Base::instance())) app->preparation().ShowComponentContextMenu(global.x(), global.y());
  }
  void ShowPartsAlongRay(const std::vector<int>& hits, bool ctrl) override {
    if (auto* app = dynamic_cast<Application*>(Base::instance()))
      app->preparation().GetPartContentView().ShowPartContentMenu(hits, ctrl);
  }
  // The session's ray scene is built over the parts' surfaces (or the combined mesh) first.
  std::vector<int> FacesAlongRay(const KestMath::Vec3Prototype<double>& origin,
                                 const KestMath::Vec3Prototype<double>& point) override {
    auto* app = dynamic_cast<Application*>(Base::instance());
    if (!app) return {};
    QuorlitexCore::ActiveSession& session = app->session();
    // The ray scene is built on the first request and reused while is_built() holds. The blocker
    // is declared before the writable handle and therefore destroyed after it, so the handle's
    // release still falls inside the quiet period and this internal build does not announce a
    // session change.
    if (!session.read().m_ray_scene.is_built()) {
      QuorlitexCore::NotificationBlocker quiet(session);
      QuorlitexCore::WritableSession handle = session.write();
      handle->m_ray_scene.build(handle->m_model, false);
    }
    std::deque<int> hits;
    session.read().m_ray_scene.pick_all(origin, point, hits);
    return {hits.begin(), hits.end()};
  }

 private:
  // These lookups go through Base at each call and return null before the controller is
  // registered, so every caller has to test the result.
  static DomainManager* domain_manager() { return Base::exists() ? Base::instance()->domain_manager() : nullptr; }
  static Positioning* positioning() { return Base::exists() ? Base::instance()->positioning() : nullptr; }
  static VirtualNetManager* virtual_nets() { return Base::exists() ? Base::instance()->virtual_net_manager() : nullptr; }
  static PcbComponentManager* components() { return Base::exists() ? Base::instance()->pcb_components() : nullptr; }
  static SceneObjectRenderer* renderer() { return Base::exists() ? Base::instance()->scene_renderer() : nullptr; }
  Ui::Window& form;
  const QuorlitexCore::ActiveSession& active;
  std::function<QuorlitexCore::CuttingPlaneControllerAccess*()> planes;
};

}  // namespace

// Must be called from inside a catch block: the bare throw rethrows the exception being handled so
// that its type can be examined, and without one the program would terminate. The text goes to the
// log as a warning and, if the logger is a StandaloneLog, to a queued message box.
void report_handler_exception() {
  QString text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = QString::fromStdString(KestUtil::exception_text(e));
  } catch (...) {
    text = QStringLiteral("unknown exception");
  }
  KestUtil::Logger* logger = KestUtil::get_logger();
  if (!logger) return;
  logger->log_warning(kChannel, L"Exception: " + KestUtil::utf8_to_wide(text.toStdString()));
  if (auto* log = dynamic_cast<StandaloneLog*>(logger))
    log->queue_message_box(Base::exists() ? Base::instance()->main_window() : nullptr,
                           "An error occurred: " + text.toStdString());
}

// Stops exceptions at the border to the event loop, through which Qt does not support throwing.
// The handler's own result is passed on; an exception is reported and counts as false, so false
// can mean either a refusal or a failure.
bool run_guarded(const std::function<bool()>& handler) {
  try {
    return handler();
  } catch (...) {
    report_handler_exception();
    return false;
  }
}

// A second call returns null and leaves the services untouched. The instance is registered only
// after the constructor has finished, so code that runs during construction sees Base::exists() as
// false and must do without Base::instance().
Base* Base::create(StartupServices& services) {
  if (exists()) return nullptr;
  auto* controller = new Application(services);
  set_instance(controller);
  return controller;
}

// Takes over the session, the core and several other services by move, so the caller must not use
// those afterwards, but refers to the main window, which stays with the services and has to
// outlive this object. The list of progress factories must not be empty. Members are initialised
// in the order of their declaration, and later ones use earlier ones: picking needs the
// environment, the undo manager and the session.
Application::Application(StartupServices& s)
    : QObject(nullptr),
      path_stencil_paths_slot(guarded([this](const std::vector<KestElectrics::PathSegment>& segments) {
        // The stencil is created further down. The lambda looks it up when the signal arrives, so
        // the slot may be built first as long as nothing emits to it before the stencil exists.
        path_stencil_->SetPaths(segments);
      })),
      path_thickness_slot(guarded([this](float thickness) { path_stencil_->path_thickness = thickness; })),
      standard_tables_slot(guarded([this] { standard_tables_ui->show_editor(); })),
      main(*s.main_window),
      form(s.main_window->ui()),
      active(std::move(s.active_session)),
      options_(*s.options),
      settings_store(*s.settings),
      qt_resources(*s.resources),
      widget_factory(*s.widget_factory),
      dialogs(*s.file_dialog),
      undo(std::make_shared<UndoManager>([this](bool can_undo, bool can_redo) {
        // The undo manager reports what is possible, and the two tool buttons follow, so no other
        // code has to enable them after an undo step.
        form->toolUndo->setEnabled(can_undo);
        form->toolRedo->setEnabled(can_redo);
      })),
      file_types(*s.file_types),
      progress_factory(s.progress_factories.front()),
      cutting_plane_panel(s.cutting_plane_tree_ui.get()),
      facade(std::move(s.core)),
      standard_tables_ui(std::move(s.standard_tables_ui)),
      picking_environment(std::make_unique<ControllerPickingEnvironment>(
          *active, *form, [this] { return cutting_plane_controller().access(); })),
      picking_(std::make_unique<Picking>(picking_environment.get(), undo, active.get())),
      object_renderer(std::make_unique<SceneObjectRenderer>()),
      manipulator_meshes_(std::make_unique<ManipulatorMeshes>()),
      transform_list(std::make_unique<TransformListTool>(undo)),
      path_stencil_(std::make_unique<PathStencil>(*active, *manipulator_meshes_, [this] {
        return form->checkComputationalGeometry->isChecked();
      })),
      altitude_corrections(std::move(s.altitude_corrections)),
      altitude_dialog(s.altitude_dialog),
      net_groups(std::make_unique<NetGroupsManager>(s.main_window.get(), *active)),
      documentation(*s.documentation_manager),
      bug_report_dialog(*s.bug_report),
      feedback_dialog(*s.feedback),
      server_requests(std::move(s.server_request_factory)),
      registry_access(std::move(s.registry)),
      update(make_update(*this, *s.main_window, *s.file_dialog)),
      news_state(std::make_unique<News>()),
      workflow_selection_slot(guarded([this](const QuorlitexCore::WorkflowSelection& selection) {
        apply_workflow_selection(selection);
      })),
      entity_slot(guarded([this](const KestElectrics::ElectricEntityId& id) {
        // An empty choice changes nothing in the view, so neither a redraw nor a path update is
        // requested.
        if (id == KestElectrics::kNoEntity) return;
        picking_->UpdateView();
        facade->get_view3d_controller().UpdatePathScene();
      })),
      documentation_slot(guarded([this] { documentation.open(); })),
      hide_assigned_parts_slot([this] { return form->hideAssignedParts->isChecked(); }),
      view_features_query_slot([this] { return view_features(); }),
      view_features_slot(guarded([this](const QuorlitexCore::View3D::ViewFeatures& features) {
        set_view_features(features);
      })),
      virtual_net_refresh_slot(guarded([this] {
        // The signal is connected in the constructor before connect_interactive_tools has created
        // the manager, hence the test.
        if (virtual_nets) virtual_nets->Invalidate();
      })),
      session_changed_slot(guarded([this] {
        // The nets may have changed: the virtual nets' render data is rebuilt at the next draw.
        if (virtual_nets) virtual_nets->Invalidate();
        // Tied to the controller: a refresh still queued when it goes is dropped.
        QTimer::singleShot(0, this, [this] { guarded([this] { refresh_panels(); })(); });
      })) {
  debug_tracing = std::make_unique<DebugRayTracing>();
  debug_tracing->Create();
  // The hooks read the form's buttons at each call instead of copying their state, so the renderer
  // sees a changed check box without being told.
  SceneObjectRenderer::Hooks hooks;
  hooks.session = active.get();
  hooks.make_current = [this] { form->openGLWidget->makeCurrent(); };
  hooks.color_mode = [this] { return form->openGLWidget->GetColorMode(); };
  hooks.highlight_enabled = [this] { return form->toolHighlight->isChecked(); };
  hooks.computational_check = [this] { return form->checkComputationalGeometry->isChecked(); };
  hooks.hide_assigned_parts = [this] { return form->hideAssignedParts->isChecked(); };
  hooks.update_view = [this] { picking_->UpdateView(); };
  object_renderer->SetHooks(std::move(hooks));
  // The view gets a plain pointer to the picking object. The destructor clears it again, because
  // the view belongs to the form and outlives the picking object.
  form->openGLWidget->SetPicking(picking_.get());

  // Settings of earlier versions: no fallbacks, no stored path filter.
  settings_store.setFallbacksEnabled(false);
  if (settings_store.contains("FilterParameter")) settings_store.remove("FilterParameter");

  form->tabWidget->setCurrentIndex(0);
  main.setWindowTitle(QCoreApplication::applicationName());
  main.setAcceptDrops(true);

  // Runs before connect_form, so that unchecking the computational geometry box here does not
  // start the rebuild that its handler performs.
  apply_viewer_configuration();
  set_style_properties();

  // The 3D view keeps its place; the output pane may be collapsed.
  form->centerSplitter->setCollapsible(0, false);
  form->centerSplitter->setCollapsible(1, true);
  form->centerSplitter->setSizes({900, 100});

  form->actionACE->deleteLater();
  connect_file_actions();
  connect_form();
  setup_tool_bar();
  setup_dock_folding();
  remove_viewer_actions();

  register_meta_types();
  // The controller's own signals lead to its own methods, which lets other code request a reset or
  // a message by emitting instead of calling.
  QObject::connect(this, &Application::makeReset, this, &Application::on_make_reset);
  QObject::connect(this, &Application::makeMessage, this, &Application::message);

  // The casts give the list a single element type, since some of the trees are of derived classes.
  // Fixed sections keep the column order the same for all of them.
  for (QTreeView* tree : {static_cast<QTreeView*>(form->treeVisibility),
                          static_cast<QTreeView*>(form->treeParts), form->treeCemented,
                          static_cast<QTreeView*>(form->treeNetsPotentialfree),
                          static_cast<QTreeView*>(form->treeNetsTouchable),
                          static_cast<QTreeView*>(form->treeNetsGrounded),
                          static_cast<QTreeView*>(form->treeNetsPotential)})
    tree->header()->setSectionsMovable(false);
  form->kioNewVersion->hide();
  form->checkExtendedMode->hide();

  // Applied options reach the computations, the View3D controller and then the 3D view.
  QuorlitexCore::View3D::View3DController& view3d = facade->get_view3d_controller();
  options_.valuesApplied.connect(facade->get_computation_controller().option_values_slot);
  options_.valuesApplied.connect(view3d.ApplyOptions_slot);
  options_.valuesApplied.connect(form->openGLWidget->optionsSlot);
  // Path widths follow the 3D view's line widths (render quality, screenshot scale), the path
  // window's thickness the controller's zoom, and Zoom to Selection of nets the shown paths.
  form->openGLWidget->lineWidthChanged.connect(view3d.SetPathWidths_slot);
  view3d.window_zoom_changed.connect(path_thickness_slot);
  picking_->RequestPathBounds.connect(view3d.GetPathBoundingBox_slot);
  view3d.view_features_requested.connect(view_features_query_slot);
  view3d.view_features_changed.connect(view_features_slot);
  view3d.path_window_changed.connect(path_stencil_paths_slot);
  view3d.session_replaced.connect(virtual_net_refresh_slot);
  // Their listeners are this window's objects: every emission must come from the GUI thread.
  GuiThreadCheck& threads = GuiThreadCheck::instance();
  GuiThreadCheck::guard_session(*active);
  threads.watch(active->changed, "the session's change signal");
  threads.watch(view3d.session_replaced, "session_replaced");
  threads.watch(view3d.path_window_changed, "path_window_changed");
  threads.watch(view3d.window_zoom_changed, "window_zoom_changed");
  threads.watch(view3d.view_features_changed, "view_features_changed");
  // The cutting-plane access may be null, so its signals are watched only if it exists. The same
  // test guards the highlight connection further down.
  if (QuorlitexCore::CuttingPlaneControllerAccess* planes = view3d.GetCuttingPlaneController().access()) {
    threads.watch(planes->plane_surface_highlight, "plane_surface_highlight");
    threads.watch(planes->surface_pick_finished, "surface_pick_finished");
  }
  // Emitted by on_tab_changed with true for tab 3 and false for the others, so path display
  // follows the results tab.
  results_tab_signal.connect(view3d.ShowPaths_slot);
  documentation.select_workflow.connect(workflow_selection_slot);
  documentation.show_path_view.connect(view3d.SetPathView_slot);
  documentation.get_view_state.connect(view3d.GetViewState_slot);
  documentation.set_view_state.connect(view3d.SetViewState_slot);
  documentation.take_screenshot.connect(form->openGLWidget->screenshotSlot);
  documentation.set_session(active.get());
  connect_documentation_run();
  connect_analysis();
  // The surface under the pointer while a surface-aligned plane is picked.
  if (QuorlitexCore::CuttingPlaneControllerAccess* planes = view3d.GetCuttingPlaneController().access())
    planes->plane_surface_highlight.connect(cutting_plane_surface_slot);
  // The visibility tools come before the component manager, because this call also creates the
  // preparation, which the manager's parts_changed hook uses.
  connect_visibility_tools();
  create_component_manager();
}

// A view without its GL context yet takes the widths when it is first drawn.
void Application::update_line_widths() {
  if (form->openGLWidget->context() != nullptr) form->openGLWidget->UpdateLineWidths();
}

// Hands the documentation the actions of the window it needs for a run, as functions, so that it
// does not have to know the controller. The lambdas capture this, so a run must not continue after
// the controller is gone.
void Application::connect_documentation_run() {
  DocumentationManager::RunServices run;
  run.auto_save = [] { return create_auto_save(QuorlitexCore::IO::AutoSaveType::Documentation); };
  run.clear_undo_history = [this] { clear_undo_history(); };
  run.clear_selection = [this] { picking_->ClearSelection(); };
  // Prepares the view for the scale and returns the function that undoes it. The saved view state
  // is copied into that function, so the caller has to keep it and call it once the pictures are
  // taken; otherwise the view stays in screenshot mode.
  run.enter_screenshot_mode = [this](double scale) -> std::function<void()> {
    Widget* view = form->openGLWidget;
    const Widget::ScreenshotView saved = view->PrepareScreenshot(scale);
    return [view, saved] { view->FinishScreenshot(saved); };
  };
  run.restore_camera = [this] { form->openGLWidget->GetCamera().RestoreFromSession(*active); };
  run.unselected_paths_shown = [this] { return view3d_controller().AreUnselectedPathsShown(); };
  run.show_unselected_paths = [this](bool shown) { view3d_controller().ShowUnselectedPaths(shown); };
  run.update_highlight = [this] { object_renderer->UpdateHighlight(); };
  run.update_workflow_ui = [this] { update_workflow_ui(); };
  documentation.set_run_services(std::move(run));
}

// The manager receives the session, the camera and the meshes as plain pointers, so it must not
// use them after this controller's members are destroyed. Its run services are functions evaluated
// at the time of the call.
void Application::create_component_manager() {
  component_manager = std::make_unique<PcbComponentManager>(&main, dialogs, *this, qt_resources);
  component_manager->set_session(active.get());
  component_manager->set_view(&form->openGLWidget->GetCamera(), manipulator_meshes_.get());
  PcbComponentManager::RunServices run;
  run.close_session = [this](bool log) { return close_session(log); };
  run.clear_undo_history = [this] { clear_undo_history(); };
  run.exit_application = [this] { exit_application(false); };
  run.has_selection = [this] { return picking_->HasSelection(); };
  // The mode crosses this border as an integer. The restore function below casts it back, so the
  // value must come from here and should not be computed by the manager.
  run.selection_mode = [this] { return static_cast<int>(picking_->GetMode()); };
  run.restore_selection_mode = [this](int mode) { picking_->SetSelectionMode(static_cast<SelectionMode>(mode), false); };
  run.parts_changed = [this] {
    if (preparation_) preparation_->ApplySessionPartsChange();
  };
  component_manager->set_run_services(std::move(run));
}

// The component list and the domain editor; the domain buttons stay hidden in the viewer.
void Application::connect_visibility_tools() {
  // The order of creation matters: the domain manager's signal is connected to the visibility
  // list, and the later tools take pointers to both, so these two must exist first.
  visibility_ui = std::make_unique<ComponentVisibilityUI>(form, *active, *undo, qt_resources, widget_factory, dialogs);
  visibility_ui->SetPicking(picking_.get());
  visibility_ui->SetWorkflowStep([this] { return workflow_step(); });
  // The component list waits while a surface pick or a previewed turn of a cutting plane runs.
  visibility_ui->SetCuttingPlaneInteraction([this] {
    const QuorlitexCore::CuttingPlaneControllerAccess* planes = cutting_planes();
    return planes && planes->is_interaction_locked();
  });
  picking_->SelectionChanged.connect(visibility_ui->selection_changed);
  visibility_ui->show_undefined_parts_only.connect(hide_assigned_parts_slot);
  domains = std::make_unique<DomainManager>(*active);
  // The domain hooks mention the preparation, which connect_preparation creates only at the end of
  // this method. They look it up when called, so the domain manager must not use them before then.
  set_domain_hooks();
  domains->global_nets_changed.connect(visibility_ui->apply_visibility_slot);
  connect_distance_tool();
  connect_interactive_tools();
  connect_preparation();
}

void Application::connect_interactive_tools() {
  // Positioning gets the window's abilities as hooks: pointers for objects that live as long as
  // the controller, functions for states that change, such as the selection mode and the modifier
  // keys. The hooks are filled completely before SetHooks moves them away.
  positioning_ = std::make_unique<Positioning>(form, undo, &dialogs);
  Positioning::Hooks p;
  p.session = active.get();
  p.picking = picking_.get();
  p.camera = &form->openGLWidget->GetCamera();
  p.meshes = manipulator_meshes_.get();
  p.factory = &widget_factory;
  p.main_window = &main;
  p.halt_camera = [this] { halt_camera(); };
  p.update_workflow_ui = [this] { update_workflow_ui(); };
  p.synchronize_cutting_planes = [this] { view3d_controller().SynchronizeCuttingPlanes(); };
  p.uses_face_ids = [this] { return object_renderer && object_renderer->UsesFaceIds(); };
  p.selection_mode = [this] { return static_cast<int>(picking_->GetMode()); };
  p.shift_held = [] { return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0; };
  p.ctrl_held = [] { return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0; };
  p.alt_held = [] { return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0; };
  p.icon = [this](const QString& name) { return qt_resources.icon(name); };
  // A cancelled dialog gives nullopt, so the tool can tell it from an entered 0.
  p.prompt_number = [this](const QString& label, double minimum, double maximum, int decimals,
                           double initial) -> std::optional<double> {
    double value = 0.0;
    if (!getDouble(&main, label, minimum, maximum, decimals, initial, &value)) return std::nullopt;
    return value;
  };
  positioning_->SetHooks(std::move(p));

  virtual_nets = std::make_unique<VirtualNetManager>(form, undo);
  VirtualNetManager::Hooks v;
  v.session = active.get();
  v.picking = picking_.get();
  v.meshes = manipulator_meshes_.get();
  v.stencil = path_stencil_.get();
  v.main_window = &main;
  v.halt_camera = [this] { halt_camera(); };
  v.update_workflow_ui = [this] { update_workflow_ui(); };
  // The visibility list and the domain manager are tested at the time of the call, and the hook
  // does nothing while the one it needs does not exist.
  v.apply_visibility = [this] {
    if (visibility_ui) visibility_ui->ApplyVisibility();
  };
  v.modify_global_nets = [this](bool reset) {
    if (domains) domains->modifyGlobalNets(reset);
  };
  v.synchronize_cutting_planes = [this] { view3d_controller().SynchronizeCuttingPlanes(); };
  v.make_current = [this] { form->openGLWidget->makeCurrent(); };
  // Shading option 1 means smooth; every other value gives false.
  v.smooth_shading = [this] { return options_.getShading() == 1; };
  v.icon = [this](const QString& name) { return qt_resources.icon(name); };
  virtual_nets->SetHooks(std::move(v));
  // Passing this as the context object ends the connection with the controller, so a click can no
  // longer reach a destroyed manager. The lambda asks for the manager at each click.
  QObject::connect(form->virtual_net_add, &QAbstractButton::clicked, this,
                   guarded([this](bool) { virtual_nets->StartAdd(); }));
  QObject::connect(form->virtual_net_edit, &QAbstractButton::clicked, this,
                   guarded([this](bool) { virtual_nets->ModifySelected(); }));
  QObject::connect(form->virtual_net_remove, &QAbstractButton::clicked, this,
                   guarded([this](bool) { virtual_nets->RemoveSelected(); }));
}

void Application::sync_virtual_net_ui() {
  // The editing panel and the group that starts an edit exclude each other: while a virtual net is
  // edited, the panel is visible and the group disabled, so a second edit cannot be started from
  // there.
  const bool on = virtual_nets && virtual_nets->IsActive();
  form->widget_virtual_net->setVisible(on);
  form->virtual_net_group->setEnabled(!on);
}

// The preparation tabs: the parts, cementation and nets panels, meta data and the context menu.
void Application::connect_preparation() {
  // Creates the preparation and gives it its services, and then gives its nets panel a second,
  // separate set of hooks. Both sets refer to the picking, visibility, domain and renderer
  // objects, so this step comes after those have been created.
  preparation_ = std::make_unique<Preparation>(form, undo, *active, qt_resources);
  Preparation::Services s;
  s.picking = picking_.get();
  s.visibility = visibility_ui.get();
  s.renderer = object_renderer.get();
  s.view = form->openGLWidget;
  s.main_window = &main;
  s.resources = &qt_resources;
  s.progress_factory = progress_factory.get();
  s.core = facade.get();
  s.cutting_plane_panel = cutting_plane_panel;
  s.workflow_step = [this] { return workflow_step(); };
  // The flags are computed at each call from the tools themselves, with false for a tool that does
  // not exist. A tool that starts or ends therefore needs no extra bookkeeping for the preparation
  // to notice it.
  s.tool_flags = [this] {
    PreparationToolFlags t;
    t.positioning = positioning_ && positioning_->IsActive();
    t.measuring = distance && distance->IsActive();
    t.domain_editing = domains && domains->IsActive();
    t.virtual_net_editing = virtual_nets && virtual_nets->IsActive();
    const QuorlitexCore::CuttingPlaneControllerAccess* planes = cutting_planes();
    // Wider than the test for the component list in connect_visibility_tools, which looks only at
    // the lock: here a running surface pick counts as an interaction too.
    t.cutting_plane_interaction = planes && (planes->is_interaction_locked() || planes->is_surface_pick_mode());
    t.pcb_component_mode = component_manager && component_manager->is_active();
    return t;
  };
  s.update_workflow_ui = [this] { update_workflow_ui(); };
  s.update_dock_folding = [this] { update_dock_folding(); };
  s.clear_undo_history = [this] { clear_undo_history(); };
  s.halt_camera = [this] { halt_camera(); };
  s.destroy_config_ui = [this] { destroy_config_ui(); };
  s.destroy_results_ui = [this] { destroy_results_ui(); };
  s.documentation_update = [this] { documentation.update_selections(0); };
  s.ask = [this](const QString& text) {
    // No is the default button, so pressing Enter does not confirm the question by accident.
    return getMessage(&main, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  };
  s.message_box = [this](const QString& text) {
    // The box is queued in the log. With a logger of another type the text is dropped.
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box(&main, text.toStdString());
  };
  // The services are passed without a move because the nets hooks below still copy the question
  // and message functions out of them.
  preparation_->SetServices(s);

  UiNets::Hooks n;
  n.picking = picking_.get();
  n.domains = domains.get();
  n.visibility = visibility_ui.get();
  n.main_window = &main;
  n.update_workflow_ui = [this] { update_workflow_ui(); };
  n.workflow_step = [this] { return workflow_step(); };
  n.touchable_option = [this] { return options_.getExtensionTouchableNets(); };
  n.uses_face_ids = [this] { return object_renderer && object_renderer->UsesFaceIds(); };
  n.stop_camera = [this] { halt_camera(); };
  n.factory = &widget_factory;
  n.message_box = s.message_box;
  n.is_default_color_mode = [this] { return form->openGLWidget->IsDefaultColorMode(); };
  n.assign_colors = [this] { assign_scene_colors(); };
  n.core = facade.get();
  n.ask = s.ask;
  n.create_config_ui = [this] { create_config_ui(); };
  n.destroy_config_ui = [this] { destroy_config_ui(); };
  n.destroy_results_ui = [this] { destroy_results_ui(); };
  n.refresh_visibility_and_parts = [this] { preparation_->RefreshVisibilityAndParts(); };
  // For code that touches GL objects outside a paint, when the view's context is not necessarily
  // current.
  n.make_view_current = [this] { form->openGLWidget->makeCurrent(); };
  // "Show Net Groups" and "Show Content" of the Electric Nets tab.
  n.run_net_groups = [this] { return net_groups->Run(); };
  n.show_content = [this](bool editable, bool is_group, int index) {
    // The services are gathered anew each time the content is shown, so they reflect the objects
    // of that moment. Applying group settings leads back to the nets panel, which keeps that logic
    // in one place.
    NetContentServices c;
    c.session = active.get();
    c.resources = &qt_resources;
    c.picking = picking_.get();
    c.domains = domains.get();
    c.update_workflow_ui = [this] { update_workflow_ui(); };
    c.is_default_color_mode = [this] { return form->openGLWidget->IsDefaultColorMode(); };
    c.assign_colors = [this] { assign_scene_colors(); };
    c.apply_group_settings = [this](QuorlitexCore::Session& session, int group) {
      preparation_->GetUiNets().applyGroupSettings(session, group);
    };
    ShowNetContent(c, editable, is_group, index);
  };
  preparation_->GetUiNets().SetHooks(std::move(n));
  // Connected at construction, earlier than session_changed_slot, which joins the same signal only
  // in late_initialize.
  active->changed.connect(preparation_->results_tab_slot);
}

void Application::connect_distance_tool() {
  // The measuring tool reports each change of its mode through mode_changed, which runs
  // sync_distance_ui. The button's click only toggles the mode, so the check mark follows the
  // tool's real state and not the click.
  distance = std::make_unique<DistanceManager>(form, undo, progress_factory);
  DistanceManager::Hooks hooks;
  hooks.session = active.get();
  hooks.picking = picking_.get();
  hooks.halt_camera = [this] { halt_camera(); };
  hooks.update_workflow_ui = [this] { update_workflow_ui(); };
  hooks.workflow_step = [this] { return workflow_step(); };
  hooks.uses_face_ids = [this] { return object_renderer && object_renderer->UsesFaceIds(); };
  hooks.alt_held = [] { return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0; };
  // Camera values are read at each call, because the view can be turned or zoomed while a
  // measurement is running.
  hooks.view_projection = [this] { return form->openGLWidget->GetCamera().GetViewProjection(); };
  hooks.camera_up = [this] { return form->openGLWidget->GetCamera().GetUp(); };
  hooks.locale = [this] { return options_.getLocale(); };
  hooks.icon = [this](const QString& name) { return qt_resources.icon(name); };
  hooks.mode_changed = [this] { sync_distance_ui(); };
  distance->SetHooks(std::move(hooks));
  QObject::connect(form->toolMeasureDistance, &QToolButton::clicked, this,
                   guarded([this](bool) { distance->ToggleMode(); }));
  form->new_toolMeasureDistance->hide();
  form->toolMeasureDistanceTest->hide();
}

void Application::sync_distance_ui() {
  // Without a distance tool the panel is hidden and the button unchecked, so the method can be
  // called at any stage of the setup.
  const bool on = distance && distance->IsActive();
  form->widgetDistance->setVisible(on);
  form->toolMeasureDistance->setChecked(on);
  // Measuring needs validated parts and no other editing tool.
  form->toolMeasureDistance->setEnabled(workflow_step() >= 2 && !(domains && domains->IsActive()));
  form->openGLWidget->update();
}

void Application::set_domain_hooks() {
  DomainManager::Hooks hooks;
  hooks.halt_camera = [this] { halt_camera(); };
  hooks.destroy_config_ui = [this] { destroy_config_ui(); };
  hooks.create_config_ui = [this] { create_config_ui(); };
  hooks.update_results_ui = [this] { update_results_ui(); };
  hooks.update_workflow_ui = [this] { update_workflow_ui(); };
  hooks.refresh_visibility_and_parts = [this] { preparation_->RefreshVisibilityAndParts(); };
  hooks.assign_scene_colors = [this] { assign_scene_colors(); };
  hooks.picking = picking_.get();
  // The configuration controller belongs to the core, so the domain manager keeps a borrowed
  // pointer and must stop using it before the core is destroyed.
  hooks.config = &config_controller();
  hooks.camera = &form->openGLWidget->GetCamera();
  hooks.meshes = manipulator_meshes_.get();
  domains->SetHooks(std::move(hooks));
}

// Does its work on destruction, so its place among the members decides when the context is
// released. Nothing happens if make_current never found a context.
GlContextRelease::~GlContextRelease() {
  if (current) current->doneCurrent();
}

void GlContextRelease::make_current(Widget* view) {
  // A view that was never shown has no context. Then there is nothing to make current and later
  // nothing to release.
  if (!view->context()) return;
  view->makeCurrent();
  current = view;
}

// The results tab, the configuration panel and the workflow state go first; then, with the 3D
// view's context current, the members in reverse order (slots disconnect before any tool or the
// core goes); the context is released after the last of them.
Application::~Application() {
  // The registered function captures this, so it is withdrawn first; a report made during the
  // shutdown cannot reach a half-destroyed controller.
  ReportServices::register_application(nullptr);
  results_tab_.reset();
  destroy_config_ui();
  WorkflowState::destroy();
  Widget* view = form->openGLWidget;
  gl_release.make_current(view);
  // The view belongs to the form and remains after the picking object, so its pointer is cleared
  // before the members are destroyed.
  view->SetPicking(nullptr);
  // The first slots go last: nothing emitted while the members go reaches a stencil or an
  // editor that is already gone.
  path_stencil_paths_slot.blocked = true;
  path_thickness_slot.blocked = true;
  standard_tables_slot.blocked = true;
}

// What the viewer does not offer: preparation, debugging and the panels of the tools, which
// show them while active. Removed objects go once the event loop runs.
void Application::apply_viewer_configuration() {
  Ui::Window& f = *form;
  f.widgetDebug->setHidden(true);
  // removeTab takes the page out of the tab widget without deleting it, so tabDebug remains a
  // valid object and set_style_properties can still use it.
  f.tabWidget->removeTab(f.tabWidget->indexOf(f.tabDebug));
  f.labelFps->setHidden(true);
  f.groupDisplay->setHidden(true);
  f.groupDebugMesh->setHidden(true);
  f.checkComputationalGeometry->setChecked(false);
  f.actionSaveSession->deleteLater();
  f.actionSaveSessionAs->deleteLater();
  f.widgetDistance->hide();
  f.widget_virtual_net->hide();
  f.widgetPositioning->hide();
  f.actionImportAssembly->deleteLater();
  f.actionImportPCB->deleteLater();
  f.actionAddAssembly->deleteLater();
  f.actionAddPCB->deleteLater();
  // The element type is spelled out because the list mixes several widget classes.
  for (QWidget* w : std::initializer_list<QWidget*>{
           f.domainAdd, f.domainEdit, f.domainRemove, f.hideAssignedParts, f.frameCTI,
           f.labelCTI, f.spinCTI, f.buttonInsulatorCTI, f.buttonConductorCTI, f.toolKeyword,
           f.frameCemented, f.buttonCemented, f.buttonCementedDelete, f.buttonMetaApply,
           f.buttonMetaModify})
    w->hide();
  // The gaps above the hidden apply buttons take no space.
  f.verticalLayout_7->itemAt(3)->spacerItem()->changeSize(0, 0, QSizePolicy::Fixed,
                                                          QSizePolicy::Fixed);
  for (QWidget* w : {static_cast<QWidget*>(f.groupMerge), static_cast<QWidget*>(f.virtual_net_group),
                     static_cast<QWidget*>(f.buttonResetNets)})
    w->hide();
  // Item 3 of this layout must stay a spacer in the form, because spacerItem() returns null for
  // any other kind of item. The same holds for the layout above.
  f.verticalLayout_9->itemAt(3)->spacerItem()->changeSize(0, 0, QSizePolicy::Fixed,
                                                          QSizePolicy::Fixed);
  f.buttonNetsApply->hide();
  f.buttonNetsModify->hide();
}

// Runs last of the form setup, after the tool bar has been set up. deleteLater leaves the objects
// valid until the event loop takes over, so the rest of the constructor may still refer to them.
void Application::remove_viewer_actions() {
  Ui::Window& f = *form;
  f.toolDocumentation->deleteLater();
  f.line3->deleteLater();
  f.actionStandardTables->deleteLater();
  f.actionAltitudeCorrection->deleteLater();
  // A copy of the action list, so the loop does not depend on the menu's own list while separators
  // are marked for deletion.
  const QList<QAction*> tools = f.menuTools->actions();
  for (QAction* a : tools)
    if (a->isSeparator()) a->deleteLater();
}

// Sets dynamic properties that style sheet rules can select by. They have to be set before
// late_initialize applies the sheets, because Qt does not restyle a widget by itself when such a
// property changes later.
void Application::set_style_properties() {
  auto set = [](std::initializer_list<QWidget*> widgets, const char* name, const QVariant& value) {
    for (QWidget* w : widgets) w->setProperty(name, value);
  };
  Ui::Window& f = *form;
  set({f.tabMetaData, f.tabNets, f.tabAnalysis, f.tabResults, f.tabDebug}, "mainTab", true);
  set({f.widgetIcons, f.widgetDistance, f.widget_virtual_net, f.widgetPositioning, f.widgetDebug},
      "iconWidget", true);
  set({f.positioningSnappingFrame}, "iconFrame", true);
  f.validate_session_widget->setHidden(true);
  set({f.widgetDistance, f.widgetPositioning, f.groupDomain, f.groupDisplay, f.groupVisibility,
       f.groupCTI, f.groupCemented},
      "hasTitle", true);
  set({f.toolNetGroups, f.toolCurrentType, f.toolMetaImport, f.toolNetImport}, "importTool", true);
  set({f.line1, f.line2, f.line3, f.distanceLine, f.positioningLine}, "line", true);
  set({f.domainAdd, f.domainEdit, f.domainRemove, f.visibilityStateMenu, f.attributeAdd,
       f.attributeRemove, f.toolKeyword, f.toolNetGroups, f.toolCurrentType, f.virtual_net_add,
       f.virtual_net_edit, f.virtual_net_remove},
      "innerTool", true);
  set({f.buttonMetaApply, f.buttonNetsApply}, "DesignGuideline", QStringLiteral("Primary"));
  set({f.buttonMetaModify, f.buttonNetsModify}, "DesignGuideline", QStringLiteral("Destructive"));
}

// Qt needs these types registered by name to copy them as signal arguments through a queued
// connection.
void Application::register_meta_types() {
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<KestMath::BoundingBox>("KestMath::BoundingBox");
  qRegisterMetaType<SelectionMode>("SelectionMode");
}

void Application::connect_file_actions() {
  QObject::connect(form->actionLoadSession, &QAction::triggered,
                   guarded([this](bool) { open_session_dialog(); }));
  QObject::connect(form->actionCloseSession, &QAction::triggered,
                   guarded([this](bool) { close_session_from_menu(); }));
}

// Menu actions and left-dock controls. The controls of the hidden preparation panels keep
// their connections; their panels do not exist in this build.
void Application::connect_form() {
  Ui::Window& f = *form;
  QObject::connect(f.actionExit, &QAction::triggered,
                   guarded([this](bool) { exit_application(true); }));
  QObject::connect(f.actionOptions, &QAction::triggered,
                   guarded([this](bool) { options_.exec_dialog(); }));
  f.actionTutorials->setText(QStringLiteral("Online-Tutorials (for Quorlitex 2)"));
  QObject::connect(f.actionTutorials, &QAction::triggered, guarded([this](bool) { open_tutorials(); }));
  QObject::connect(f.actionManual, &QAction::triggered, guarded([this](bool) {
                     const QString address = QString::fromLatin1(kManualAddress);
                     // The second argument is the fallback for an address that cannot be opened:
                     // the log then shows the address, so the user can still copy it. The text is
                     // captured by value and does not depend on this handler's local variable.
                     open_address(address, [address] {
                       KestUtil::get_logger()->log_warning(
                           kChannel, L"The manual could not be opened in a browser. Its address: " +
                                         address.toStdWString());
                     });
                   }));
  f.actionBugReport->deleteLater();
  QObject::connect(f.actionFeedback, &QAction::triggered,
                   guarded([this](bool) { feedback_dialog.show_wizard(); }));
  QObject::connect(f.actionNews, &QAction::triggered, [](bool) {});
  f.actionNews->setEnabled(false);
  QObject::connect(f.actionUpdate, &QAction::triggered, guarded([this](bool) { update->show_dialog(); }));
  f.actionNews->deleteLater();
  QObject::connect(f.actionAbout, &QAction::triggered, guarded([this](bool) { show_about_dialog(); }));

  // The renderer reads the box through its hooks, so the rebuild uses the new state. Nothing is
  // written through the session handle; it is held until the handler returns. A surface selection
  // is cleared because it was made on the geometry shown before, while part and net selections are
  // kept.
  QObject::connect(f.checkComputationalGeometry, &QCheckBox::stateChanged, guarded([this](int) {
                     object_renderer->Rebuild();
                     [[maybe_unused]] auto handle = active->write();
                     if (picking_->IsMode(SelectionMode::Surface)) picking_->ClearSelection();
                   }));
  QObject::connect(f.comboDisplay, qOverload<int>(&QComboBox::currentIndexChanged),
                   guarded([this](int index) {
                     // The entry's text is the key of the colour mode, as it is for the wireframe
                     // mode below, so renaming an entry in the form also changes what is passed to
                     // the view.
                     form->openGLWidget->SetColorMode(form->comboDisplay->itemText(index));
                   }));
  QObject::connect(f.comboWireframe, qOverload<int>(&QComboBox::currentIndexChanged),
                   guarded([this](int index) {
                     form->openGLWidget->SetWireframeMode(form->comboWireframe->itemText(index));
                   }));
  QObject::connect(f.comboVisibility, qOverload<int>(&QComboBox::currentIndexChanged),
                   guarded([this](int) { refresh_panels(); }));
  // Checked before its toggled signal is connected at the end of this method. The preparation does
  // not exist yet at this point, and the handler would use it.
  f.checkHierarchy->setChecked(true);
  // The preparation is created after these connections. The lambdas look it up at the click, when
  // the constructor has long finished.
  QObject::connect(f.buttonMetaApply, &QAbstractButton::clicked, guarded([this](bool) { preparation_->metaApply(); }));
  QObject::connect(f.buttonMetaModify, &QAbstractButton::clicked,
                   guarded([this](bool) { preparation_->ModifyMetaData(true); }));
  QObject::connect(f.buttonNetsApply, &QAbstractButton::clicked,
                   guarded([this](bool) { preparation_->GetUiNets().ApplyNets(); }));
  QObject::connect(f.buttonNetsModify, &QAbstractButton::clicked,
                   guarded([this](bool) { preparation_->GetUiNets().ModifyNets(true); }));
  QObject::connect(f.buttonResetNets, &QAbstractButton::clicked,
                   guarded([this](bool) { preparation_->GetUiNets().resetNets(); }));
  QObject::connect(f.checkHierarchy, &QAbstractButton::toggled, guarded([this](bool) { preparation_->Refresh(); }));
}

// Major and minor version as one number: OpenGL 4.6 gives 10 * 4 + 6 = 46. 0 means that the view
// has no context yet.
int Application::gl_version() const {
  const QOpenGLContext* context = form->openGLWidget->context();
  if (!context) return 0;
  const QSurfaceFormat format = context->format();
  return 10 * format.majorVersion() + format.minorVersion();
}

// One paragraph per line: local time stamp, ": ", the text; markup other than line breaks
// is shown as text.
void Application::append_output(const QString& text, int highlight) {
  // Line breaks are swapped for a marker, everything else is escaped, and the marker is turned
  // back. The text a<b<br />c thus appears as a<b, a line break and c. Only this exact spelling of
  // the break survives; other forms are shown as text.
  static const QString magic = QStringLiteral("KEST_NEWLINE_MAGIC_CODE");
  static const QString br = QStringLiteral("<br />");
  QString line = QString::fromUtf8(KestUtil::timestamp_display()) + QStringLiteral(": ") + text;
  line.replace(br, magic);
  line = line.toHtmlEscaped();
  line.replace(magic, br);
  // Highlight 1 writes in red, every other value in grey.
  const QString open = highlight == 1 ? QStringLiteral("<p style='margin: 0px; color: #e55235;'>")
                                      : QStringLiteral("<p style='margin: 0px; color: #404040;'>");
  form->output->append(open + line + QStringLiteral("</p>"));
}

// Logs the text and also queues it as a message box over the main window. The reference cast
// requires the current logger to be a StandaloneLog and throws std::bad_cast otherwise, while the
// pointer casts elsewhere in the controller skip the box instead.
void Application::message(std::string const& text) {
  KestUtil::get_logger()->log_info(kChannel, KestUtil::utf8_to_wide(text));
  dynamic_cast<StandaloneLog&>(*KestUtil::get_logger()).queue_message_box(&main, text);
}

QMessageBox::StandardButton Application::getMessage(QWidget* parent, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
  return Base::message_box(widget_factory, parent, text, buttons, default_button);
}

// Once the 3D view has its context (the first initializeGL).
QuorlitexCore::StandardTableList* Application::standard_tables() { return &session().get_standard_tables(); }

// The second stage of the setup. Options are loaded first, because the tool box and the locale
// depend on them; then GL resources and panels are prepared, the session is reset, the style is
// applied and the session's change signal is connected. Steps that need all of this wait in
// pending_after_late_init.
void Application::late_initialize() {
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->flush_to_gui();
  options_.load();
  apply_toolbox_options();
  apply_locale();
  // Digits only, with the empty text allowed. The validator is a child of the controller and is
  // deleted with it.
  form->linePickSelect->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  Widget& view = *form->openGLWidget;
  view.GetCamera().CreateMouse3DInput(&main);
  // The combo boxes report only changes, so the states they start with are passed to the view once
  // by hand.
  view.SetColorMode(form->comboDisplay->currentText());
  view.SetWireframeMode(form->comboWireframe->currentText());
  view.SetTransparency(form->spinAlpha->value());

  recent = std::make_unique<RecentFiles>();

  // These calls create GL objects and need the view's context to be current. Picking, the renderer
  // and the meshes come before the panels of the tools that work with them.
  picking_->InitializeGL();
  object_renderer->InitializeFunctions();
  manipulator_meshes_->Initialize();
  debug_tracing->InitializeGL();
  domains->BuildPanel(*form);
  distance->BuildPanel();
  positioning_->initialize();
  net_groups->FillGroupsModel();
  virtual_nets->BuildPanel();
  preparation_->Initialize();
  documentation.initialize();
  component_manager->initialize();

  // The tab signal is connected after the reset, so a tab change made by the reset does not run
  // on_tab_changed.
  reset(false);
  QObject::connect(form->tabWidget, &QTabWidget::currentChanged,
                   guarded([this](int index) { on_tab_changed(index); }));
  update_workflow_ui();
  form->tabWidget->setCurrentIndex(0);
  if (QLayout* layout = form->rightDockContents->layout()) layout->setContentsMargins(0, 8, 0, 0);

  // The font is registered before the sheets are applied, so that a rule naming it can find it.
  QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/verdana.ttf"));
  const QString first = read_style_sheet(QStringLiteral(":/Resources/stylesheet.qss"));
  QString second = read_style_sheet(QStringLiteral(":/Resources/stylesheetGuideline.qss"));
  // Edits the second sheet in place. It is appended to the first, and where rules of equal weight
  // disagree, the later one wins, so the guideline sheet overrides the general one.
  apply_guideline_colors(second);
  qApp->setStyleSheet(first + second);

  // Connected only now, so session changes during the setup do not queue refreshes of panels that
  // are still being built.
  active->changed.connect(session_changed_slot);
  // The functions read the session and the core at the time of the call, so a report shows the
  // state of that moment. The destructor withdraws the registration.
  ReportServices::register_application([this](ReportServices& s) {
    s.model_name = [this] { return active->read().m_model.m_name; };
    s.save_session = [this](const std::filesystem::path& path) { return facade->save_session(path); };
    s.cti_for_all_volumes = [this] { return facade->has_cti_for_all_volumes(); };
  });
  bug_report_dialog.initialize();
  feedback_dialog.initialize();
  update->initialize();

  // The flag is set before the waiting steps are queued, so a step that registers another one gets
  // it queued directly. The steps run from the event loop after this method has returned and the
  // whole setup is complete.
  late_initialized = true;
  for (auto& step : pending_after_late_init) QTimer::singleShot(0, this, std::move(step));
  pending_after_late_init.clear();
}

// Before the late setup the step is stored, afterwards it is queued. In neither case does it run
// inside this call, so callers must not rely on its effects right away.
void Application::after_late_initialization(std::function<void()> step) {
  if (late_initialized)
    QTimer::singleShot(0, this, std::move(step));
  else
    pending_after_late_init.push_back(std::move(step));
}

void Application::apply_locale() {
  main.setLocale(options_.getLocale());
  // Setting the same value emits no change but makes the box write its text again, now in the new
  // locale.
  form->spinAlpha->setValue(form->spinAlpha->value());
}

// Returns whether the mode changed. The undo step is created before the switch and finished after
// it, so it covers the selection on both sides. Between tabs 1, 2 and 3 the mode stays the same,
// and no undo step is created.
bool Application::follow_tab_with_selection_mode(int index) {
  const SelectionMode mode = mode_of_tab(index);
  if (mode == picking_->GetMode()) return false;
  UndoOperation* step = picking_->CreateUndoSelection();
  picking_->SetSelectionMode(mode, true);
  picking_->FinishUndoSelection(step);
  return true;
}

// The mode is switched first, so that the path display, the panels and the session's listeners all
// work with the selection mode of the new tab. The notification also queues another refresh_panels
// through session_changed_slot, and the view is redrawn last.
void Application::on_tab_changed(int index) {
  if (follow_tab_with_selection_mode(index)) halt_camera();
  results_tab_signal.emit(index == 3);
  update_workflow_ui();
  active->notify();
  picking_->UpdateView();
}

bool Application::merge_dialog_open() const {
  return preparation_ && preparation_->GetUiNets().IsMergeDialogOpen();
}

void Application::refresh_panels() {
  // Brings the filter list, the panels and the view in line with the workflow step and the tools.
  // The cutting planes need step 2 or later and no domain being edited, the same condition as for
  // the measuring button.
  UpdateFilterCombo(*form->comboVisibility, workflow_step());
  if (cutting_plane_panel)
    cutting_plane_panel->SetEnabled(workflow_step() >= 2 && !(domains && domains->IsActive()));
  // The tabs, menu bar and tool strip follow the tools' states (an ended plane pick frees them).
  refresh_preparation();
  if (domains) domains->UpdatePanel();
  form->openGLWidget->update();
  // While a job runs the worker may be installing a session: the results tab is made from it
  // once the job has ended (the load's end and the computation's end make it then).
  if (!is_busy()) update_results_ui();
}

// The full refresh: refresh_panels alone serves queued session changes, while this one also shows
// or hides the measuring and virtual-net panels and folds the docks. The preparation is refreshed
// once more at the end, after those changes.
void Application::update_workflow_ui() {
  refresh_panels();
  sync_distance_ui();
  sync_virtual_net_ui();
  update_dock_folding();
  refresh_preparation();
}

// The preparation panels of the current tab and the tab and tool states of the step.
void Application::refresh_preparation() {
  // Session changes and tool hooks can arrive before late_initialize has run the preparation's
  // Initialize, so requests before that are ignored.
  if (preparation_ && late_initialized) preparation_->Refresh();
}

void Application::rebuild_scene_buffers() { object_renderer->Rebuild(); }

void Application::assign_scene_colors() { object_renderer->AssignColors(); }

// Without a workflow state the program counts as idle, and set_busy has no effect.
bool Application::is_busy() const { return workflow_state() && workflow_state()->is_busy(); }

void Application::set_busy(bool busy) {
  if (workflow_state()) workflow_state()->set_busy(busy);
}

void Application::make_view_current() { form->openGLWidget->makeCurrent(); }

int Application::workflow_step() const {
  // The -1 for a missing workflow state lies below the limit of 2 used for the tools, so they stay
  // disabled.
  return workflow_state() ? workflow_state()->current_step() : -1;
}

Widget* Application::gl_widget() { return form->openGLWidget; }

Camera* Application::view_camera() {
  Widget* view = gl_widget();
  return view ? &view->GetCamera() : nullptr;
}

QString Application::trail_directory() { return options_.getTrailDirectory(); }

QLocale Application::number_locale() { return options_.getLocale(); }

bool Application::scene_ready() { return object_renderer && object_renderer->IsReady(); }

QStringList Application::mode_titles() const {
  // A surface pick for a cutting plane replaces all other titles. Otherwise each existing tool
  // gets the list in turn and may add its own, so the order of the calls is the order of the
  // titles.
  auto* planes = dynamic_cast<QuorlitexCore::CuttingPlaneController*>(&facade->get_view3d_controller().GetCuttingPlaneController());
  if (planes && planes->is_surface_pick_mode()) return {QStringLiteral("Select surface to generate cutting plane")};
  QStringList titles;
  if (distance) distance->GetModeTitle(titles);
  if (positioning_) positioning_->GetModeTitle(titles);
  if (virtual_nets) virtual_nets->GetModeTitle(titles);
  if (component_manager) component_manager->append_mode_title(titles);
  return titles;
}

void Application::fill_interaction_state(InteractionState& state) const {
  auto* planes = dynamic_cast<QuorlitexCore::CuttingPlaneController*>(&facade->get_view3d_controller().GetCuttingPlaneController());
  if (!planes) return;
  // A preview plane counts as active when its normal has a length; a zero normal stands for no
  // preview. Grabbing the plane's scene counts as editing except during a surface pick, when
  // clicks choose a surface.
  state.planeActive = planes->is_active_plane_shown() || planes->preview_plane().normal.length() != 0.0;
  state.planeSceneEditing = planes->scene() && planes->scene()->is_grabbed() && !planes->is_surface_pick_mode();
}

const QuorlitexCore::CuttingPlaneControllerAccess* Application::cutting_planes() {
  return cutting_plane_controller().access();
}

KestRendering::SceneGraph* Application::scene_graph() {
  return &facade->get_view3d_controller().GetSceneGraph();
}

QuorlitexCore::ConfigController& Application::config_controller() {
  return *facade->config_controller;
}

QuorlitexCore::View3D::View3DController& Application::view3d_controller() {
  return facade->get_view3d_controller();
}

// Reads the state from the buttons and the projection tool, so the form is the only place where it
// is kept. The View3D controller asks for it through view_features_query_slot and sends changes to
// set_view_features.
QuorlitexCore::View3D::ViewFeatures Application::view_features() const {
  QuorlitexCore::View3D::ViewFeatures features;
  features.projection = static_cast<KestElectrics::ProjectionType>(projection_tool->GetProjection());
  features.macro_mode = form->toolMacroMode->isChecked();
  features.coordinate_axis = form->toolCoordinateAxis->isChecked();
  features.highlight = form->toolHighlight->isChecked();
  return features;
}

void Application::set_view_features(const QuorlitexCore::View3D::ViewFeatures& features) {
  form->toolMacroMode->setChecked(features.macro_mode);
  form->toolCoordinateAxis->setChecked(features.coordinate_axis);
  form->toolHighlight->setChecked(features.highlight);
  // Only the two known projections are passed on; with any other value the tool keeps its current
  // one.
  if (features.projection == KestElectrics::Perspective || features.projection == KestElectrics::Orthographic)
    projection_tool->SetProjection(features.projection);
}

QuorlitexCore::View3D::CuttingPlaneController& Application::cutting_plane_controller() {
  return facade->get_view3d_controller().GetCuttingPlaneController();
}

QMenu* Application::recent_files_menu() { return form->menuOpenRecent; }

void Application::on_close(QCloseEvent* event) {
  // Ignoring the close event keeps the window open, so a false result from exit_application would
  // refuse the close.
  if (!exit_application(true)) event->ignore();
}

// The view releases or re-creates its GL resources at its next paint, with its context current.
void Application::on_system_suspend() {
  form->openGLWidget->SetGLState(Widget::GLState::ReleaseRequested);
  form->openGLWidget->update();
}

void Application::on_system_resume() {
  form->openGLWidget->SetGLState(Widget::GLState::RestoreRequested);
  form->openGLWidget->update();
}

void Application::halt_camera() { form->openGLWidget->GetCamera().StopMotion(); }

void Application::clear_undo_history() { undo->Clear(); }

// The log entries and the removal of the trail file happen on the first call only. The flag is set
// before quit(), which can close the windows and so lead back here through on_close; the second
// pass then just asks to quit again. The parameter has no influence.
bool Application::exit_application(bool) {
  if (!exiting) {
    KestUtil::Logger* logger = KestUtil::get_logger();
    logger->log_debug(L"MemoryConsumption", L"Exit: " + KestUtil::missing_value_text(), true);
    logger->log_info(kChannel, L"Exiting...");
    if (auto* log = dynamic_cast<StandaloneLog*>(logger)) log->remove_trail_file();
  }
  exiting = true;
  QCoreApplication::quit();
  return true;
}

// Does not return. The text is logged and queued without a parent window, and std::exit then ends
// the process with code 1. Local objects of the calling functions are not destroyed, so their
// cleanup does not take place.
void Application::fatal_error(const QString& text) {
  KestUtil::get_logger()->log_info(kChannel, KestUtil::utf8_to_wide(text.toStdString()));
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
    log->queue_message_box(nullptr, text.toStdString());
  std::exit(1);
}

}  // namespace quorlitex
