/*
 * Runs the program from its arguments to its exit code. After the logger and the installation
 * check, build_services fills the services in order of dependence and ends by creating the
 * controller, which takes over the session and the core and refers to the rest. The controller
 * must therefore be destroyed before the services, both after a failed start and at the normal
 * end. Start-up steps are queued for the event loop, and termination signals reach it through a
 * pipe.
 */
#include "QuorlitexGUI/src/Standalone/GUI/Startup.h"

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

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/AccessAdapters.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/View3DControllerImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/GuardedApplication.h"
#include "QuorlitexGUI/src/Standalone/GUI/InstallationCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/StartupSequence.h"
#include "QuorlitexGUI/src/Standalone/GUI/WorkflowState.h"
#include "QuorlitexGUI/src/Standalone/GUI/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

const wchar_t* const kChannel = L"Quorlitex";

void log_unavailable(const std::wstring& what) {
  KestUtil::get_logger()->log_warning(kChannel, what + L" is not available in this build");
}

// No autosave in this build: the guard does nothing.
class InertAutoSaver final : public QuorlitexCore::IO::AutoSaver {
 public:
  KestUtil::ScopeGuard auto_save(QuorlitexCore::IO::AutoSaveType) override {
    log_unavailable(L"Autosave");
    return KestUtil::ScopeGuard([] {});
  }
};

// SIGTERM and SIGINT end the program as the Exit action does, through the event loop.
int termination_pipe[2] = {-1, -1};

// A signal can interrupt code at any point, so only async-signal-safe calls are allowed here.
// write is one of them; logging, allocating or calling Qt could deadlock, so that work is left to
// the notifier's slot.
extern "C" void on_termination_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(termination_pipe[1], &byte, 1);
}

void exit_on_termination(QObject* owner) {
  // The pipe is made once and reused by later calls. If it cannot be made, no handler is installed
  // and the signals keep the effect they had.
  if (termination_pipe[0] < 0 && ::pipe(termination_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char byte;
    // Takes the byte out of the pipe; left there, it would keep the descriptor readable and the
    // notifier would fire again and again.
    [[maybe_unused]] const ssize_t n = ::read(termination_pipe[0], &byte, 1);
    // The controller is looked up when the signal arrives, since it may not exist then; in that
    // case the event loop is simply ended.
    if (auto* controller = dynamic_cast<Application*>(Base::instance()))
      controller->exit_application(true);
    else
      QCoreApplication::quit();
  });
  // The handlers come last, when the pipe is open and watched, so a signal never writes to the
  // initial descriptor -1.
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by the signal are resumed where possible instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void executeInEventLoop(std::function<void()> step) {
  // A zero timer fires only when control is back in the event loop, so this may be called before
  // the loop starts. The timer has no receiver to cancel it, so whatever the step refers to must
  // still exist when it runs.
  QTimer::singleShot(0, [step = std::move(step)] { step(); });
}

// Qt delivers events through notify, so this override puts the event handlers under run_guarded.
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

// The session is only referred to and must outlive the core; the other parts are handed over to
// it.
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

std::function<void(KestGeometry::DequeMesh&)>& debug_mesh_hook() {
  // Created on first use, so it does not depend on the order in which other static objects are set
  // up. It is empty until build_services assigns it, and calling an empty function throws.
  static std::function<void(KestGeometry::DequeMesh&)> hook;
  return hook;
}

StartupServices::StartupServices() = default;

StartupServices::~StartupServices() { tear_down(); }

// Releases in the exact reverse of the order in build_services, so that each part goes before
// those it was built from: the core before its session, the widget factory before the resources
// and the window. After a successful start the session and the core are already null here, having
// moved to the controller. A second call finds nothing left, which matters because the destructor
// calls it again after a failed start.
void StartupServices::tear_down() {
  core.reset();
  active_session.reset();
  file_types.reset();
  while (!progress_factories.empty()) progress_factories.pop_back();
  file_dialog.reset();
  widget_factory.reset();
  resources.reset();
  settings.reset();
  options.reset();
  main_window.reset();
  memory_checker.reset();
  surface_format.reset();
}

void install_product_logger() {
  using Severity = KestUtil::Logger::Severity;
  std::set<std::wstring> channels = {L"Quorlitex", L"QuorlitexCore_IO", L"KestGeometry",
                                     L"KestMCAD",  L"KestECAD",         L"KestElectrics"};
  std::set<Severity> severities = {Severity::Info, Severity::Warning, Severity::Message,
                                   Severity::Error};
  KestUtil::set_logger(std::make_unique<StandaloneLog>(std::move(severities), std::move(channels)));
  // The file is applied to the logger installed on the line above, so the two calls cannot be
  // swapped.
  KestUtil::get_logger()->configure_from_file(kLoggerConfigFile);
}

void build_services(StartupServices& s) {
  const QString organisation = QCoreApplication::organizationName();
  const QString application = QCoreApplication::applicationName();

  // Desktop OpenGL 4.3 core; wide lines need the deprecated functions under Mesa.
  s.surface_format = std::make_unique<QSurfaceFormat>();
  s.surface_format->setDepthBufferSize(32);
  s.surface_format->setVersion(4, 3);
  s.surface_format->setProfile(QSurfaceFormat::CoreProfile);
  s.surface_format->setOption(QSurfaceFormat::DeprecatedFunctions);
  // OpenGL widgets start from the default format, so this has to precede the main window, whose
  // form holds the 3D view.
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

  // The controller's factory; the bug report, feedback and documentation dialogs of later
  // work get theirs when they exist.
  s.progress_factories.push_back(make_progress_observer_factory(*s.widget_factory, *s.resources));
  // The controller's constructor takes the front entry of this list, so this factory has to stay
  // the first one.
  s.progress_factories.front()->set_windows(s.main_window.get(), {s.main_window.get()});

  s.file_types = std::make_unique<QuorlitexCore::SupportedFileTypes>();

  s.active_session = std::make_unique<QuorlitexCore::ActiveSession>(
      QuorlitexCore::create_session(), std::make_unique<OptionsAccessImpl>(s.options.get()));

  auto config = QuorlitexCore::make_config_controller();
  auto computation = std::make_unique<QuorlitexCore::ComputationControllerImpl>();
  // The camera access finds the 3D view's camera through the controller at every call.
  auto view3d = QuorlitexCore::View3D::make_view3d_controller(*s.active_session,
                                                              std::make_unique<CameraAccessImpl>());

  // The nets panel and the merge feedback come with the preparation panels.
  auto meta = QuorlitexCore::Meta::make_meta_controller(
      [](QuorlitexCore::Session&) {},
      [](std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>&, KestUtil::ProgressObserver&) {
        log_unavailable(L"The physical-connectivity feedback");
      });

  // The archive, board-job and table-file readers and the settings store come with their
  // managers; until then standard-table files fail to load with a warning.
  auto io = QuorlitexCore::IO::make_io_controller(
      make_session_factory(), std::make_unique<InertAutoSaver>(), nullptr, nullptr,
      *s.file_types, nullptr, nullptr);

  // If this or an earlier step throws, the local parts free themselves and build_services_or_fail
  // releases what s already holds.
  s.core = make_core(*s.active_session, std::move(view3d), std::move(io), std::move(meta),
                     std::move(config), std::move(computation));

  // The tracker follows the controller's session; a second controller is never made.
  if (!Base::exists()) WorkflowState::create(*s.active_session);

  // The debug mesh view comes with the debug tools of the controller.
  debug_mesh_hook() = [](KestGeometry::DequeMesh&) { log_unavailable(L"The debug mesh"); };

  // From here on s.active_session and s.core are null, so both are reached through the controller.
  Base::create(s);
}

void show_fatal_error(const QString& text) {
  QMessageBox::critical(nullptr, QStringLiteral("Fatal Error"), text);
}

// Returns the exit code: 0 when build finished, 1 when it threw anything at all. The exception
// goes no further.
int build_services_or_fail(StartupServices& services,
                           const std::function<void(StartupServices&)>& build,
                           const std::function<void(const QString&)>& show) {
  QString reason;
  try {
    build(services);
    return 0;
  } catch (const std::exception& e) {
    reason = QString::fromUtf8(e.what());
  } catch (...) {
    reason = QStringLiteral("unknown exception");
  }
  KestUtil::get_logger()->log_error(kChannel,
                                    L"Start-up failed: " + KestUtil::utf8_to_wide(reason.toStdString()));
  // The controller refers to the services, so it is destroyed before they are. The message comes
  // last, when the main window is gone, which is why show_fatal_error uses no parent.
  Base::destroy_instance();
  services.tear_down();
  show(QStringLiteral("The program could not be started: %1").arg(reason));
  return 1;
}

int quorlitex_main(int argc, char** argv) {
  // The environment variable and the attribute below take effect only if they are set before the
  // application object is constructed.
  qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
  QLoggingCategory::setFilterRules(
      QStringLiteral("*.debug=false\n*.info=false\n*.warning=false\n*.critical=true"));
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

  // Arguments as given (UTF-8), then the two the application object always gets.
  std::vector<std::string> arguments(argv, argv + argc);
  arguments.emplace_back("--webEngineArgs");
  arguments.emplace_back("--disable-logging");
  std::vector<char*> pointers;
  // The pointers refer to the strings' own buffers, so arguments must not grow or change from here
  // on. With argc 1 there are three strings and four pointers, the last being the null that ends
  // an argument vector.
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // The application object keeps a reference to this count, so it has to be declared before app
  // and outlive it.
  int count = argc + 2;

  GuardedApplication app(count, pointers.data());
  // Set before the services are built, because build_services names the settings store after the
  // organisation and the application.
  QCoreApplication::setOrganizationName(QStringLiteral("Quorlitex"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorlitex.example"));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));

  install_product_logger();
  // A negative answer ends the program with exit code 0 before any service exists.
  if (!check_installation()) return 0;

  // Declared after app and so destroyed before it, as widgets must not outlive the application
  // object.
  StartupServices services;
  const int failed = build_services_or_fail(services, build_services, show_fatal_error);
  if (failed) return failed;

  auto* controller = dynamic_cast<Application*>(Base::instance());
  // Connected before the window is shown, so that on_show also gets the first show.
  services.main_window->set_event_listener(controller);

  // The first stage waits for late initialisation, whose reset would otherwise replace the
  // session that a start-up file is loading into.
  News news;
  Update update;
  StartupSequenceT<News, Update, Application> sequence(news, update, *controller);
  // The queued step and the callback inside it refer to sequence on this stack frame, which must
  // last until the event loop has ended.
  executeInEventLoop([controller, &sequence] {
    // Base is here a value that belongs to the sequence's type, not the controller's base class.
    controller->after_late_initialization([&sequence] { sequence.continueAt(decltype(sequence)::Base); });
  });

  int mode = 0;
  bool accepted = false;
  try {
    // Works on the original arguments, without the two added above. An exception leaves accepted
    // false, so the program then ends like one whose command line was refused.
    accepted = handle_command_line(argc, argv, mode);
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(kChannel, L"Exception: " + KestUtil::utf8_to_wide(e.what()));
  }
  if (!accepted) {
    Base::destroy_instance();
    return 0;
  }

  // Installed only when the program is going to run; until then the signals keep their previous
  // effect.
  exit_on_termination(&app);
  if (mode == 1) {
    // No update service in this build: the automatic update ends the program at once.
    QTimer::singleShot(100, [] {
      log_unavailable(L"The automatic update");
      // Looked up again because the controller may be gone when the timer fires.
      if (auto* c = dynamic_cast<Application*>(Base::instance())) c->exit_application(false);
    });
  } else {
    // This is the size the window returns to when the user leaves the maximised state.
    services.main_window->resize(1280, 920);
    services.main_window->showMaximized();
  }

  // An exception that escapes the event loop ends it, but the shutdown below still runs.
  try {
    QApplication::exec();
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(kChannel,
                                        L"Exception: " + KestUtil::utf8_to_wide(e.what()));
  } catch (...) {
    KestUtil::get_logger()->log_warning(kChannel, L"Exception occured!");
  }

  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->flush_to_gui();
  // Destroyed here, while the window and its 3D view still exist; the services go when this
  // function returns.
  Base::destroy_instance();
  return 0;
}

}  // namespace quorlitex
