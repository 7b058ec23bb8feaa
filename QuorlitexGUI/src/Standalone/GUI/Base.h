#pragma once
// The application controller as the GUI layer's parts reach it. The program's controller
// derives from it; one instance is registered for the whole run.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLocale;
class QMenu;
class QVBoxLayout;
class QSettings;
class QWidget;

namespace QuorlitexCore {
class ActiveSession;
class CuttingPlaneControllerAccess;
class StandardTableList;
class SupportedFileTypes;
}  // namespace QuorlitexCore

namespace KestRendering {
class SceneGraph;
}

namespace quorlitex {

struct StartupServices;
class Camera;
class Options;
class PathStencil;
class QtFactory;
class Widget;
class SceneObjectRenderer;
class ScenePass;
class DomainManager;
class DistanceManager;
class Positioning;
class VirtualNetManager;
class DebugRayTracing;
class PcbComponentManager;
struct InteractionState;

class Base {
 public:
  virtual ~Base();

  static bool exists() { return current != nullptr; }
  static Base* instance() { return current; }
  // Registers the controller (null unregisters).
  static void set_instance(Base* base) { current = base; }
  // Creates the program's controller from the services main built; it takes over what the
  // services hand on (session, core) and refers to the rest. Null when one exists already.
  static Base* create(StartupServices& services);
  // Destroys the controller; nothing when there is none.
  static void destroy_instance();

  virtual QSettings& settings() = 0;
  virtual Options& options() = 0;
  // From the options, for the rooms below them: the folder of the trail files ('/'
  // terminated, empty for none) and the locale of numbers.
  virtual QString trail_directory() = 0;
  virtual QLocale number_locale() = 0;
  // OpenGL version of the 3D view as 10 x major + minor; 0 before it is known.
  virtual int gl_version() const = 0;

  // A time-stamped paragraph in the output pane; highlight 1 in the warning colour.
  virtual void append_output(const QString& text, int highlight) = 0;
  // Modal dialogs, destroyed before they return. The message's buttons are listed Yes, Ok,
  // Open, No, Close, Cancel; closed without a button it answers the default button.
  static QMessageBox::StandardButton message_box(QtFactory& factory, QWidget* parent,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button);
  // A number in [minimum, maximum] with at most `decimals` decimals in the options' locale;
  // true (and the results stored) only for such a number confirmed with OK.
  bool getDoubleWithCheckBox(QWidget* parent, const QString& label, double minimum,
                             double maximum, int decimals, std::optional<double> initial,
                             double* result, const QString& check_text, bool checked,
                             bool* check_result);
  bool getDouble(QWidget* parent, const QString& label, double minimum, double maximum,
                 int decimals, std::optional<double> initial, double* result);
  // A non-empty text other than the initial one; `result` is emptied in every case first.
  static bool getTextWithCheckBox(QWidget* parent, const QString& label, const QString& initial,
                                  bool require_change, QString* result, const QString& check_text,
                                  bool checked, bool* check_result,
                                  const std::function<void(QVBoxLayout*)>& add_to_layout,
                                  const std::function<void()>& on_accept);
  static bool getText(QWidget* parent, const QString& label, const QString& initial,
                      bool require_change, QString* result);
  // Buttons usable after 4 s; the clicked button, 0 when closed without one.
  static int getDelayedMessage(const QString& text, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton default_button);
  // Index of the chosen item; empty when cancelled or for an empty list.
  static std::optional<int> getItem(QWidget* parent, const QString& label,
                                    const std::vector<QString>& items);
  // The validator pattern of a number input (the decimal separator taken literally).
  static QString number_pattern(double minimum, double maximum, int decimals, QChar separator);

  virtual QMessageBox::StandardButton getMessage(QWidget* parent, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;

  // Called when applied options change.
  virtual void apply_locale() = 0;
  virtual void update_workflow_ui() = 0;
  virtual void rebuild_scene_buffers() = 0;  // shading changed
  virtual void update_line_widths() = 0;     // render quality changed
  virtual void assign_scene_colors() = 0;
  // Loads the options and sets up the tools' OpenGL resources, once the 3D view has a context.
  virtual void late_initialize() {}
  // Reports a start-up failure the program cannot continue from and ends it (exit code 1).
  virtual void fatal_error(const QString& message);
  // The renderer of the session's objects; null before one exists.
  virtual SceneObjectRenderer* scene_renderer() { return nullptr; }
  // The renderer exists and holds the session's objects.
  virtual bool scene_ready() { return false; }
  // The path window's stencil, drawn and applied by the 3D view every frame; null for none.
  virtual PathStencil* path_stencil() { return nullptr; }
  // The View3D scene drawn over the model; null when there is none.
  virtual ScenePass* scene_pass() { return nullptr; }
  // The View3D scene graph whose entities the view draws and picks; null when there is none.
  virtual KestRendering::SceneGraph* scene_graph() { return nullptr; }
  // The cutting planes whose cuts the 3D view's shaders apply; null when there are none.
  virtual const QuorlitexCore::CuttingPlaneControllerAccess* cutting_planes() { return nullptr; }
  // The domain editor; null when there is none.
  virtual DomainManager* domain_manager() { return nullptr; }
  // The debug hooks that follow the 3D view's GL life cycle; null when there are none.
  virtual DebugRayTracing* debug_ray_tracing() { return nullptr; }
  // The distance measuring mode; its markers are drawn with the scene objects.
  virtual DistanceManager* distance_manager() { return nullptr; }
  // The assembly positioning tool and the virtual-net tool; none before they are made.
  virtual Positioning* positioning() { return nullptr; }
  virtual VirtualNetManager* virtual_net_manager() { return nullptr; }
  // The ECAD component manager, whose PCB Component Mode draws into the view; null for none.
  virtual PcbComponentManager* pcb_components() { return nullptr; }
  // The tool state that decides which scene entities the pointer reaches (default: no tool).
  virtual void fill_interaction_state(InteractionState& state) const { (void)state; }
  // Titles of the active modes after "Macro Mode", in their order (workflow filter, tools,
  // cutting-plane pick).
  virtual QStringList mode_titles() const { return {}; }
  // A long operation runs (the view shows a plain frame).
  virtual bool is_busy() const { return false; }
  // Makes the 3D view's context current again (after an off-screen frame buffer is released).
  virtual void make_view_current() {}

  // Long operations, dialogs and the file menu.
  // Sets the workflow busy flag (the 3D view stops drawing the scene while it is set).
  virtual void set_busy(bool busy) { (void)busy; }
  // The 3D view; null before it exists.
  virtual Widget* gl_widget() { return nullptr; }
  // The camera of the 3D view; null before the view exists.
  virtual Camera* view_camera() { return nullptr; }
  // The session whose stored camera view the 3D view restores; null when there is none.
  virtual const QuorlitexCore::ActiveSession* active_session() const { return nullptr; }
  // The standard tables of the program's session; null when there is none.
  virtual QuorlitexCore::StandardTableList* standard_tables() { return nullptr; }
  // The widget factory of the main window; null before it exists.
  virtual QtFactory* factory() { return nullptr; }
  virtual QWidget* main_window() { return nullptr; }
  // The main window's "Open Recent" menu; null when there is none.
  virtual QMenu* recent_files_menu() { return nullptr; }
  virtual const QuorlitexCore::SupportedFileTypes* supported_file_types() const { return nullptr; }
  // Writes the current session to a file (the autosave); 0 on success, else the failed
  // operation's code (-1 without a session).
  virtual int save_session_to(const std::filesystem::path& path) { (void)path; return -1; }
  // Resets the program and loads a session file; true when it was loaded.
  virtual bool do_reset_and_import(const QString& path) { (void)path; return false; }
  // The file the current session was opened, saved or imported as; empty without one.
  virtual QString current_file() const { return {}; }
  // After the session was loaded from `loaded` (a file about to be deleted): the title and
  // "Open Recent" name `own` instead (no file when empty), and `loaded` leaves the list.
  virtual void take_file_of_loaded_session(const QString& loaded, const QString& own) {
    (void)loaded;
    (void)own;
  }
  // Step of the current session's workflow (0 before anything is loaded).
  virtual int workflow_step() const { return 0; }
  // The user is working with the loaded session (it was not loaded just now).
  virtual bool session_in_use() const { return false; }

  // The analysis panel and the results tab, each made once when the session can use it;
  // without them (and in the default) nothing happens.
  virtual void create_config_ui() {}
  virtual void create_results_ui() {}
  // Makes the results tab when the current configuration has results, else deletes it.
  virtual void update_results_ui() {}
  // Emits the results tab's refresh signal when the tab exists.
  virtual void refresh_results_ui() {}

 private:
  static inline Base* current = nullptr;
};

}  // namespace quorlitex
