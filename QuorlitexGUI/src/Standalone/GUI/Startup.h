#pragma once
// Program entry: the services built at start-up, in construction order, and the main function.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSettings;
class QSurfaceFormat;

namespace KestGeometry {
class DequeMesh;
}

namespace QuorlitexCore {
class ActiveSession;
class ComputationController;
class ConfigController;
class Core;
class SessionFactory;
class SupportedFileTypes;
namespace IO {
class IOController;
}
namespace Meta {
class MetaController;
}
namespace View3D {
class View3DController;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class FileDialog;
class MainWindow;
class Options;
class ProgressObserverFactoryQt;
class QtFactory;
class QtMemoryCheckerDebug;
class QtResources;

inline constexpr const char* kApplicationName = "Quorlitex Viewer 3";
inline constexpr const char* kApplicationVersion = "3.016";
inline constexpr const char* kLoggerConfigFile = "loggerConfig.ini";

// What main owns for the whole run, destroyed in reverse order after the controller. The
// session and the core are moved into the controller by Base::create.
struct StartupServices {
  StartupServices();
  ~StartupServices();
  StartupServices(const StartupServices&) = delete;
  StartupServices& operator=(const StartupServices&) = delete;

  std::unique_ptr<QSurfaceFormat> surface_format;
  std::unique_ptr<QtMemoryCheckerDebug> memory_checker;
  std::unique_ptr<MainWindow> main_window;
  std::unique_ptr<Options> options;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<QtResources> resources;
  std::unique_ptr<QtFactory> widget_factory;
  std::unique_ptr<FileDialog> file_dialog;
  // The controller's, the bug report's, the feedback's and the documentation dialog's.
  std::vector<std::shared_ptr<ProgressObserverFactoryQt>> progress_factories;
  std::unique_ptr<QuorlitexCore::SupportedFileTypes> file_types;
  std::unique_ptr<QuorlitexCore::ActiveSession> active_session;  // moved into the controller
  std::unique_ptr<QuorlitexCore::Core> core;                      // moved into the controller

  // Destroys what is left in reverse order of construction.
  void tear_down();
};

// Start-up wiring.
std::shared_ptr<ProgressObserverFactoryQt> make_progress_observer_factory(
    QtFactory& widget_factory, const QtResources& resources);
std::unique_ptr<QuorlitexCore::SessionFactory> make_session_factory();
std::unique_ptr<QuorlitexCore::Core> make_core(
    QuorlitexCore::ActiveSession& session,
    std::unique_ptr<QuorlitexCore::View3D::View3DController> view3d,
    std::unique_ptr<QuorlitexCore::IO::IOController> io,
    std::unique_ptr<QuorlitexCore::Meta::MetaController> meta,
    std::unique_ptr<QuorlitexCore::ConfigController> config,
    std::unique_ptr<QuorlitexCore::ComputationController> computation);
// The process-wide callable through which the board builder hands a mesh to the user
// interface; empty until start-up sets it (calling it empty throws std::bad_function_call).
std::function<void(KestGeometry::DequeMesh&)>& debug_mesh_hook();

// The logger with the six default channels and four severities, then "loggerConfig.ini".
void install_product_logger();
// Steps after the installation check up to the controller: builds every service in order
// and calls Base::create. An exception of a constructor leaves this function.
void build_services(StartupServices& services);

// The fatal start-up message box ("Fatal Error").
void show_fatal_error(const QString& text);
// Runs `build`; an exception leaving it is logged on "Quorlitex", shown through `show` and
// answered with exit code 1 after what was built is destroyed. 0 when everything was built.
int build_services_or_fail(StartupServices& services,
                           const std::function<void(StartupServices&)>& build,
                           const std::function<void(const QString&)>& show);

// The process entry: arguments in UTF-8 (main's own), exit code.
int quorlitex_main(int argc, char** argv);

}  // namespace quorlitex
