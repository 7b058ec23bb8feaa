/*
 * Brings the program up, runs its event loop and takes it down again. quorlitex_main prepares the
 * process, creates the application object, installs the logger, deals with an interrupted update
 * and checks the installation, then has build_services fill a StartupServices and hand it to
 * Base::create. From there on the controller is reached through Base::instance(), which callbacks,
 * timers and the termination path query when they run rather than when they are set up. Steps
 * queued with executeInEventLoop wait until the event loop turns. On the way out the controller
 * goes first, then the services, then the application object.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QTimer>

#include <csignal>
#include <exception>
#include <set>
#include <unistd.h>

#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/StandardTableIOImpl.h"
#include "QuorlitexCore/src/IO/StandardTablesValidator.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AccessAdapters.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/View3DControllerImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/GuardedApplication.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Unzipper7Zip.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ServerRequestQt.h"
#include "foundation/deployment/ResourceFileValidation.h"
#include "foundation/deployment/UpdateJournal.h"
#include "foundation/memory/HeapSettings.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/network/HttpsSettings.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneDebugUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/InstallationCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/StartupSequence.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/RegistryQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/PhysicalConnectivityCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesIOQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesUIQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/WorkingDirectoryRegistryQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/logging/ExceptionText.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

const wchar_t* const kChannel = L"Quorlitex";

// SIGTERM and SIGINT end the program as the Exit action does, through the event loop.
int termination_pipe[2] = {-1, -1};

// Runs in signal context, where Qt calls, locks and allocation are not allowed. It therefore just
// writes one byte to the pipe with write(), which is async-signal-safe, and leaves the real work
// to the notifier in the event loop.
extern "C" void on_termination_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(termination_pipe[1], &byte, 1);
}

// Connects the two signals to the event loop through a pipe. The pipe is created once and reused
// by a later call. If it cannot be created, the handlers are not installed and the signals keep
// the disposition they had. The notifier belongs to `owner` and is deleted with it.
void exit_on_termination(QObject* owner) {
  if (termination_pipe[0] < 0 && ::pipe(termination_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char byte;
    // Takes one byte out of the pipe; without this the descriptor would stay readable and the
    // notifier would keep firing. If two signals arrived, the second byte triggers another
    // activation.
    [[maybe_unused]] const ssize_t n = ::read(termination_pipe[0], &byte, 1);
    // The controller is looked up when the signal is handled, since it may not exist at that
    // moment; then the plain quit is enough to leave the event loop.
    if (auto* controller = dynamic_cast<Application*>(Base::instance()))
      controller->exit_application(true);
    else
      QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, many system calls interrupted by the signal resume instead of failing with
  // EINTR in code that does not expect it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

// Queues `step` with a zero-length timer, so it runs after the caller has returned to the event
// loop and not inside this call. The timer has no context object that could cancel it: whatever
// `step` captures by reference must still exist when it runs.
void executeInEventLoop(std::function<void()> step) {
  QTimer::singleShot(0, [step = std::move(step)] { step(); });
}

// Qt delivers events through this override, so wrapping the base call in run_guarded places the
// guard around the receivers' event handlers. The lambda can capture by reference because the
// arguments outlive the call.
bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  return run_guarded([&] { return QApplication::notify(receiver, event); });
}

std::shared_ptr<ProgressObserverFactoryQt> make_progress_observer_factory(
    QtFactory& widget_factory, const QtResources& resources) {
  return std::make_shared<ProgressObserverFactoryQt>(widget_factory, resources);
}

std::unique_ptr<QuorlitexCore::SessionFactory> make_session_factory() {
  return std::make_unique<QuorlitexCore::SessionFactoryImpl>();
}

// The five controllers change owner here, while the session is passed by reference and stays with
// the caller.
std::unique_ptr<QuorlitexCore::Core> make_core(
    QuorlitexCore::ActiveSession& session,
    std::unique_ptr<QuorlitexCore::View3D::View3DController> view3d,
    std::unique_ptr<QuorlitexCore::IO::IOController> io,
    std::unique_ptr<QuorlitexCore::Meta::MetaController> meta,
    std::unique_ptr<QuorlitexCore::ConfigController> config,
    std::unique_ptr<QuorlitexCore::ComputationController> computation) {
  return std::make_unique<QuorlitexCore::Core>(session, std::move(view3d), std::move(io),
                                               std::move(meta), std::move(config),
                                               std::move(computation));
}

StartupServices::StartupServices() = default;

StartupServices::~StartupServices() { tear_down(); }

// Users go before what they were built on: the core before the active session, the director before
// its store, the dialogs before the main window. Members already moved into the controller are
// null, and resetting them does nothing. For the same reason a second call, such as the
// destructor's after a failed start, finds nothing left to destroy. The progress factories are
// popped from the back because vector::clear does not promise an order.
void StartupServices::tear_down() {
  standard_tables_ui.reset();
  core.reset();
  cutting_plane_tree_ui.reset();
  cutting_plane_debug_ui.reset();
  altitude_corrections.reset();
  active_session.reset();
  altitude_working_directory.reset();
  odb_importer.reset();
  file_types.reset();
  // These are plain pointers to windows owned elsewhere in the struct, so they are dropped before
  // the windows themselves are destroyed.
  top_level_windows.clear();
  documentation_manager.reset();
  feedback.reset();
  bug_report.reset();
  while (!progress_factories.empty()) progress_factories.pop_back();
  file_dialog.reset();
  widget_factory.reset();
  resources.reset();
  settings.reset();
  options.reset();
  main_window.reset();
  memory_checker.reset();
  surface_format.reset();
  registry.reset();
  server_request_factory.reset();
}

std::unique_ptr<QuorlitexCore::AltitudeCorrectionStore> make_altitude_correction_working_directory(
    QSettings& settings, const Options& options) {
  auto store = std::make_unique<QuorlitexCore::AltitudeCorrectionStore>();
  store->registry = std::make_unique<WorkingDirectoryRegistryQt>(QStringLiteral("AltitudeCorrection"), settings);
  store->io = std::make_unique<AltitudeCorrectionIOQt>(options);
  store->validator = std::make_unique<QuorlitexCore::AlwaysValidValidator<KestElectrics::AltitudeCorrection>>();
  store->type_name = L"altitude correction";
  return store;
}

// The director and its dialog need each other: the director takes ownership of the dialog, and the
// dialog is then told its director. The pointer written to `dialog_out` is non-owning and is valid
// for as long as the director keeps the dialog.
std::unique_ptr<QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>>
create_altitude_corrections_director(QuorlitexCore::AltitudeCorrectionStore& store, QWidget* parent,
                                     const Options& options, FileDialog& file_dialog,
                                     AltitudeCorrectionDialogQt** dialog_out) {
  auto dialog = std::make_unique<AltitudeCorrectionDialogQt>(parent, options, file_dialog);
  // The reference is taken before the move below empties `dialog`. Moving a unique_ptr transfers
  // ownership without relocating the object, so the reference can still be used afterwards.
  AltitudeCorrectionDialogQt& attached = *dialog;
  if (dialog_out) *dialog_out = &attached;
  auto director = QuorlitexCore::make_altitude_corrections_director(std::move(dialog), store);
  attached.set_director(*director);
  return director;
}

void install_product_logger() {
  using Severity = KestUtil::Logger::Severity;
  std::set<std::wstring> channels = {L"Quorlitex", L"QuorlitexCore_IO", L"KestGeometry",
                                     L"KestMCAD",  L"KestECAD",         L"KestElectrics"};
  std::set<Severity> severities = {Severity::Info, Severity::Warning, Severity::Message,
                                   Severity::Error};
  KestUtil::set_logger(std::make_unique<StandaloneLog>(std::move(severities), std::move(channels)));
  // Has to follow set_logger, because it configures whichever logger is installed at that moment.
  KestUtil::get_logger()->configure_from_file(kLoggerConfigFile);
}

// Results go straight into `s`, so when a constructor throws, the services built so far are still
// there for tear_down, while the local controllers are released by stack unwinding. The order
// matters, as later services take references or pointers to earlier ones.
void build_services(StartupServices& s) {
  // Both names must already be set on the application object. They select the registry and
  // settings location, so empty or different names would lead to other stored settings.
  const QString organisation = QCoreApplication::organizationName();
  const QString application = QCoreApplication::applicationName();

  s.server_request_factory =
      std::make_unique<ServerRequestFactoryQt>(QuorlitexDeployment::read_product_https_settings());
  s.registry = std::make_unique<RegistryQt>(organisation, application);

  // Desktop OpenGL 4.3 core; wide lines need the deprecated functions under Mesa.
  s.surface_format = std::make_unique<QSurfaceFormat>();
  s.surface_format->setDepthBufferSize(32);
  s.surface_format->setVersion(4, 3);
  s.surface_format->setProfile(QSurfaceFormat::CoreProfile);
  s.surface_format->setOption(QSurfaceFormat::DeprecatedFunctions);
  // The default format affects surfaces and contexts created afterwards, so it is set before the
  // main window and the other widgets exist.
  QSurfaceFormat::setDefaultFormat(*s.surface_format);

  s.memory_checker = std::make_unique<QtMemoryCheckerDebug>();
  s.main_window = std::make_unique<MainWindow>();
  s.options = std::make_unique<Options>(s.main_window.get());
  s.settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           organisation, application);
  s.resources = make_qt_resources();
  s.widget_factory =
      std::make_unique<QtFactory>(s.main_window.get(), *s.resources, *s.memory_checker);
  s.file_dialog = std::make_unique<FileDialog>(s.main_window.get(), *s.settings,
                                               QCoreApplication::applicationDirPath());

  // The controller's, the problem report's, the feedback's and the documentation's.
  for (int i = 0; i < 4; ++i)
    s.progress_factories.push_back(make_progress_observer_factory(*s.widget_factory, *s.resources));
  // Index 0 is left for the controller; the three dialogs take 1, 2 and 3 in the order in which
  // they are built.
  s.bug_report = std::make_unique<BugReport>(s.main_window.get(), s.progress_factories[1], *s.file_dialog);
  s.feedback = std::make_unique<Feedback>(s.main_window.get(), s.progress_factories[2], *s.file_dialog);
  s.documentation_manager =
      std::make_unique<DocumentationManager>(s.main_window.get(), s.progress_factories[3], *s.file_dialog);
  // The order must match progress_factories, because the loop below pairs the two by index. For
  // example, i = 2 gives the feedback's factory the feedback window as its own, together with the
  // full list of four. A new factory needs a window at the same position, or the index runs past
  // the end.
  s.top_level_windows = {s.main_window.get(), s.bug_report.get(), s.feedback.get(),
                         s.documentation_manager.get()};
  for (std::size_t i = 0; i < s.progress_factories.size(); ++i)
    s.progress_factories[i]->set_windows(s.top_level_windows[i], s.top_level_windows);

  // File types given beforehand are kept (tests add board archive extensions).
  if (!s.file_types) s.file_types = std::make_unique<QuorlitexCore::SupportedFileTypes>();
  // Board jobs: the options dialogs over the window; component sources are session files.
  s.odb_importer = std::make_shared<ODBImporterImpl>(
      std::make_unique<OdbImportOptionsDialogFactoryQt>(
          *s.options, *s.widget_factory, *s.file_dialog, *s.resources, *s.settings,
          s.file_types->types_as_regex_string(QuorlitexCore::SupportedFileTypes::SessionAndCadFiles)),
      make_log_message_boxes([window = s.main_window.get()]() -> QWidget* { return window; }));

  // Comes before the director, which works on this store by reference, and is destroyed after it.
  s.altitude_working_directory = make_altitude_correction_working_directory(*s.settings, *s.options);

  s.active_session = std::make_unique<QuorlitexCore::ActiveSession>(
      QuorlitexCore::create_session(), std::make_unique<OptionsAccessImpl>(s.options.get()));
  s.altitude_corrections = create_altitude_corrections_director(*s.altitude_working_directory, s.main_window.get(),
                                                                *s.options, *s.file_dialog, &s.altitude_dialog);

  auto config = QuorlitexCore::make_config_controller();
  auto computation = std::make_unique<QuorlitexCore::ComputationControllerImpl>();
  // The camera access finds the 3D view's camera through the controller at every call.
  auto view3d = QuorlitexCore::View3D::make_view3d_controller(*s.active_session,
                                                              std::make_unique<CameraAccessImpl>());

  // The cutting-plane panels talk to the View3D controller's cutting planes.
  QuorlitexCore::CuttingPlaneControllerAccess& planes = *view3d->GetCuttingPlaneController().access();
  // `planes` is a reference obtained through the controller that `view3d` owns. Moving `view3d`
  // into the core later passes on the pointer and does not relocate the controller, so the
  // connections made here are not disturbed by it.
  s.cutting_plane_debug_ui = std::make_unique<CuttingPlaneDebugUI>(*s.main_window, *s.widget_factory, *s.resources);
  s.cutting_plane_debug_ui->axisClicked.connect(planes.add_axis_plane_slot);
  s.cutting_plane_debug_ui->cameraAxisClicked.connect(planes.add_camera_plane_slot);
  s.cutting_plane_debug_ui->cameraLocked.connect(planes.capture_camera_frame_slot);
  s.cutting_plane_debug_ui->cameraUnlocked.connect(planes.clear_camera_frame_slot);
  s.cutting_plane_tree_ui =
      std::make_unique<CuttingPlaneTreeUI>(*s.main_window, *s.active_session, planes, *s.widget_factory, *s.resources);

  // The nets panel and the merge feedback come with the preparation panels.
  auto meta = QuorlitexCore::Meta::make_meta_controller(
      // At the end of "Apply Meta Data", on its worker thread: session data only.
      [](QuorlitexCore::Session& session) {
        // No controller exists yet when this callback is created, because Base::create is the last
        // step of this function. It is therefore looked up at call time, and without one no
        // default net groups are made.
        if (auto* app = dynamic_cast<Application*>(Base::instance()))
          app->preparation().GetUiNets().createDefaultNetGroups(session);
      },
      create_feedback_for_physical_connectivity_check(
          *s.active_session, *s.widget_factory, *s.resources, [](const std::set<int>& global_breps) {
            // Also resolved at call time. The given surfaces replace nothing and the call has no
            // effect while there is no Application controller.
            if (auto* app = dynamic_cast<Application*>(Base::instance()))
              app->picking().SetSelection(SelectionMode::Surface, global_breps, 0);
          }));

  // The importer is shared with the services, whereas the file types and the registry are merely
  // referred to. The registry pointer stays good when ownership later moves to the controller,
  // since the object itself stays where it is.
  auto io = QuorlitexCore::IO::make_io_controller(
      make_session_factory(), std::make_unique<AutoSaverImpl>(),
      std::make_unique<Unzipper7Zip>(s.options->findTemporaryDirectory(), *s.file_types, s.main_window.get()),
      s.odb_importer, *s.file_types, s.registry.get(),
      QuorlitexCore::IO::make_standard_table_io(std::make_unique<OldStandardTableImporterImpl>(
          std::make_unique<StandardTablesIOQT>(*s.options), QuorlitexCore::make_standard_tables_validator())));

  // The local controllers are empty after this call; from here on they are reached through the
  // core.
  s.core = make_core(*s.active_session, std::move(view3d), std::move(io), std::move(meta),
                     std::move(config), std::move(computation));
  // The editor's model asks the core to load, save and forget table files.
  auto tables_model = std::make_unique<StandardTablesModel>(*s.active_session);
  // The callbacks capture the core's address and not `s`, because Base::create moves the
  // unique_ptr out of `s.core` and leaves it null. The core object keeps its address through that
  // move.
  QuorlitexCore::Core* core = s.core.get();
  tables_model->load_table.connect([core](const std::filesystem::path& path) { return core->load_standard_table(path); });
  tables_model->save_table.connect([core](const std::filesystem::path& path,
                                          const QuorlitexCore::IO::StandardTables::V2::File& table) {
    return core->save_standard_table(path, table);
  });
  tables_model->table_removed.connect([core](const std::filesystem::path& path) { core->remove_standard_table(path); });
  // The model is handed over after its three signals are connected, as the local pointer is empty
  // afterwards.
  s.standard_tables_ui = std::make_unique<StandardTablesUIQT>(*s.file_dialog, std::move(tables_model), *s.widget_factory);

  // The tracker follows the controller's session; a second controller is never made.
  if (!Base::exists()) WorkflowState::create(*s.active_session);

  // The debug mesh view comes with the debug tools of the controller.
  debug_mesh_hook() = [](KestGeometry::DequeMesh& mesh) {
    // The hook is process-wide and captures nothing, so it finds the controller at each call; a
    // mesh that arrives while none exists is ignored.
    if (auto* controller = dynamic_cast<Application*>(Base::instance())) controller->load_debug_mesh(mesh);
  };

  // Must stay last: it moves the owned services out of `s`, so members used above may be null
  // afterwards. What is not moved remains in `s`, which therefore has to outlive the controller.
  Base::create(s);
}

void schedule_automatic_update(int delay_ms) {
  QTimer::singleShot(delay_ms, [] {
    // Looked up when the timer fires, because the controller may have been destroyed during the
    // delay.
    auto* controller = dynamic_cast<Application*>(Base::instance());
    if (!controller) return;
    Update& update = controller->update_dialog();
    // The automatic mode is started before the check. The callback given to the check queues the
    // evaluation of the reply instead of running it on the spot, so the check can return first.
    update.start_automatic();
    // The start-up sequence waits for the 3D view, which stays hidden here: the check runs now.
    update.check_at_startup([&update] { executeInEventLoop([&update] { update.evaluate_pending_reply(); }); });
  });
}

// The box has no parent because on a failed start the main window has been destroyed or was never
// made.
void show_fatal_error(const QString& text) {
  QMessageBox::critical(nullptr, QStringLiteral("Fatal Error"), text);
}

// Taking `build` and `show` as parameters keeps the failure path independent of the real services
// and of the message box. For example, a build that throws std::runtime_error("no driver") shows
// "The program could not be started: no driver" and yields 1.
int build_services_or_fail(StartupServices& services,
                           const std::function<void(StartupServices&)>& build,
                           const std::function<void(const QString&)>& show) {
  QString reason;
  try {
    build(services);
    return 0;
  } catch (const std::exception& e) {
    // The text is copied, since the exception object does not outlive its handler and the message
    // is needed after the clean-up.
    reason = QString::fromUtf8(e.what());
  } catch (...) {
    reason = QStringLiteral("unknown exception");
  }
  KestUtil::get_logger()->log_error(kChannel,
                                    L"Start-up failed: " + KestUtil::utf8_to_wide(reason.toStdString()));
  // The controller may already own services and use those left in `services`, so it is destroyed
  // before them. Both steps come before `show`, whose modal box runs an event loop: no half-built
  // window or service can receive events from it.
  Base::destroy_instance();
  services.tear_down();
  show(QStringLiteral("The program could not be started: %1").arg(reason));
  return 1;
}

// The order of the steps is binding: process-wide Qt settings before the application object, the
// application's names and the logger before the services, and the controller before anything that
// uses it. A failed build returns 1; a refused installation check or command line and a normal end
// return 0.
int quorlitex_main(int argc, char** argv) {
  KestUtil::keep_freed_memory_for_reuse();
  // Before the first job ends: a helper made after it would take over the heap its worker
  // warmed.
  KestUtil::start_helper_threads();
  // Qt reads this variable while the application object is constructed, so setting it later would
  // have no effect.
  qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
  QLoggingCategory::setFilterRules(
      QStringLiteral("*.debug=false\n*.info=false\n*.warning=false\n*.critical=true"));
  // Like the variable above, this attribute has to be set before the application object is
  // created.
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

  // Arguments as given (UTF-8), then the two the application object always gets.
  std::vector<std::string> arguments(argv, argv + argc);
  arguments.emplace_back("--webEngineArgs");
  arguments.emplace_back("--disable-logging");
  // The pointers are collected after both extra arguments are in place, because growing the vector
  // could move the strings and leave earlier pointers dangling. Qt keeps using argc and argv for
  // the life of the application object, so these locals are declared before `app` and are
  // destroyed after it.
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  // The terminating null is not counted. With argc = 1 there are three arguments, `count` is 3 and
  // the array has four entries.
  pointers.push_back(nullptr);
  // A named variable is needed because QApplication takes the count by reference and may lower it
  // when it removes options it handles itself.
  int count = argc + 2;

  GuardedApplication app(count, pointers.data());
  QCoreApplication::setOrganizationName(QStringLiteral("Quorlitex"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorlitex.example"));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));

  // Installed before the update recovery, whose outcome is logged just below.
  install_product_logger();
  // An update killed half-way is rolled back (a finished one completed) before the
  // installation is checked.
  switch (QuorlitexDeployment::recover_update(KestUtil::to_path(QuorlitexDeployment::application_directory()))) {
    case QuorlitexDeployment::Recovery::RolledBack:
      KestUtil::get_logger()->log_warning(kChannel, L"An unfinished update was rolled back.");
      break;
    // A failed rollback does not end the program here; the installation check that follows decides
    // whether it goes on.
    case QuorlitexDeployment::Recovery::Failed:
      KestUtil::get_logger()->log_error(kChannel, L"An unfinished update could not be rolled back.");
      break;
    default: break;
  }
  if (!check_installation()) return 0;

  // Declared after `app`, so it is destroyed before it: widgets must not outlive the QApplication.
  StartupServices services;
  const int failed = build_services_or_fail(services, build_services, show_fatal_error);
  if (failed) return failed;

  auto* controller = dynamic_cast<Application*>(Base::instance());
  // The main window stays in `services`, so it can be reached here even after Base::create, and it
  // gets its listener before it is shown.
  services.main_window->set_event_listener(controller);

  // The first stage waits for late initialisation, whose reset would otherwise replace the
  // session that a start-up file is loading into.
  StartupSequenceT<News, Update, Application> sequence(controller->news(), controller->update_dialog(),
                                                       *controller);
  // The step is merely queued here and runs once events are processed, after the command line has
  // normally been handled. Capturing `sequence` by reference works because the event loop runs
  // inside this function, while the local still exists.
  executeInEventLoop([controller, &sequence] {
    controller->after_late_initialization([&sequence] { sequence.continueAt(decltype(sequence)::Base); });
  });

  int mode = 0;
  // Starts as false so that an exception from handle_command_line, once logged, is treated like a
  // refused command line: the controller is destroyed and the program ends with code 0.
  bool accepted = false;
  try {
    accepted = handle_command_line(argc, argv, mode);
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(kChannel, L"Exception: " + KestUtil::utf8_to_wide(KestUtil::exception_text(e)));
  }
  if (!accepted) {
    Base::destroy_instance();
    return 0;
  }

  // Installed once start-up is certain to go on to the event loop; a signal that arrives earlier
  // acts as it did before.
  exit_on_termination(&app);
  if (mode == 1) {
    // Only the check runs: an available update starts the updater silently, then the
    // program ends. The main window stays hidden, so the check is started here.
    schedule_automatic_update(100);
  } else {
    services.main_window->resize(1280, 920);
    services.main_window->showMaximized();
  }

  // An exception that gets out of the event loop is logged and ends the loop, but the shutdown
  // steps below still run.
  try {
    QApplication::exec();
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(kChannel,
                                        L"Exception: " + KestUtil::utf8_to_wide(KestUtil::exception_text(e)));
  } catch (...) {
    KestUtil::get_logger()->log_warning(kChannel, L"Exception occured!");
  }

  // Done while the controller and the windows still exist, since the next line begins to take them
  // down.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->flush_to_gui();
  // The controller uses objects that `services` still owns, so it is destroyed explicitly before
  // that local goes out of scope. The return value of exec() is not used, so the exit code here is
  // 0 even after a logged exception.
  Base::destroy_instance();
  return 0;
}

}  // namespace quorlitex
