#pragma once
// Program entry: the services built at start-up, in construction order, and the main function.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/Version.h"

class QSettings;
class QSurfaceFormat;
class QWidget;

namespace KestGeometry {
class DequeMesh;
}

namespace KestElectrics {
class AltitudeCorrection;
}

namespace QuorlitexCore {
class ActiveSession;
class ComputationController;
class ConfigController;
class Core;
class RegistryAccess;
class ServerRequestFactory;
class SessionFactory;
class SupportedFileTypes;
template <class T>
class WorkingDirectoryMediator;
template <class T>
struct WorkingDirectoryStore;
using AltitudeCorrectionStore = WorkingDirectoryStore<KestElectrics::AltitudeCorrection>;
namespace IO {
class IOController;
class ODBImporter;
}
namespace Meta {
class MetaController;
}
namespace View3D {
class View3DController;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class BugReport;
class CuttingPlaneDebugUI;
class CuttingPlaneTreeUI;
class DocumentationManager;
class Feedback;
class AltitudeCorrectionDialogQt;
class FileDialog;
class MainWindow;
class StandardTablesUIQT;
class Options;
class ProgressObserverFactoryQt;
class QtFactory;
class QtMemoryCheckerDebug;
class QtResources;

inline constexpr const char* kApplicationName = "Quorlitex Viewer 3";
inline constexpr const char* kLoggerConfigFile = "loggerConfig.ini";

// What main owns for the whole run, in construction order, destroyed in reverse order after
// the controller. Base::create moves the owned services into the controller.
struct StartupServices {
  StartupServices();
  ~StartupServices();
  StartupServices(const StartupServices&) = delete;
  StartupServices& operator=(const StartupServices&) = delete;

  // Moved into the controller: the server request factory and the registry access.
  std::unique_ptr<QuorlitexCore::ServerRequestFactory> server_request_factory;
  std::unique_ptr<QuorlitexCore::RegistryAccess> registry;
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
  std::unique_ptr<BugReport> bug_report;
  std::unique_ptr<Feedback> feedback;
  std::unique_ptr<DocumentationManager> documentation_manager;
  // The windows each progress observer disables while its job runs.
  std::vector<QWidget*> top_level_windows;
  std::unique_ptr<QuorlitexCore::SupportedFileTypes> file_types;
  std::shared_ptr<QuorlitexCore::IO::ODBImporter> odb_importer;  // shared with the IO controller
  // The altitude-correction library the director works on (its list in `settings`).
  std::unique_ptr<QuorlitexCore::AltitudeCorrectionStore> altitude_working_directory;
  std::unique_ptr<QuorlitexCore::ActiveSession> active_session;  // moved into the controller
  // Moved into the controller.
  std::unique_ptr<QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>> altitude_corrections;
  AltitudeCorrectionDialogQt* altitude_dialog = nullptr;  // owned by altitude_corrections
  std::unique_ptr<CuttingPlaneDebugUI> cutting_plane_debug_ui;
  std::unique_ptr<CuttingPlaneTreeUI> cutting_plane_tree_ui;
  std::unique_ptr<QuorlitexCore::Core> core;                      // moved into the controller
  std::unique_ptr<StandardTablesUIQT> standard_tables_ui;         // moved into the controller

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
// The debug mesh view is reached through the geometry library's process-wide hook
// (debug_mesh_hook, DebugMeshHook.h), which start-up sets.
// The altitude-correction library over the settings group "AltitudeCorrection" of `settings`
// (which must outlive it), its files read and written with the options' number locale.
std::unique_ptr<QuorlitexCore::AltitudeCorrectionStore> make_altitude_correction_working_directory(
    QSettings& settings, const Options& options);
// The director of the library with its dialog (parented to `parent`), which loads every
// registered file.
std::unique_ptr<QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>>
create_altitude_corrections_director(QuorlitexCore::AltitudeCorrectionStore& store, QWidget* parent,
                                     const Options& options, FileDialog& file_dialog,
                                     AltitudeCorrectionDialogQt** dialog = nullptr);

// The logger with the six default channels and four severities, then "loggerConfig.ini".
void install_product_logger();
// Steps after the installation check up to the controller: builds every service in order
// and calls Base::create. An exception of a constructor leaves this function.
void build_services(StartupServices& services);

// After `delay_ms` (a timer without context object): the controller's update dialog starts
// its automatic update and its check; nothing when no controller exists by then.
void schedule_automatic_update(int delay_ms);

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
