/*
 * Implements Base so that GUI code can run without the real controller: tests set the public
 * fields that the overrides return, and read back the calls recorded in vectors and counters.
 * Construction redirects XDG_DATA_HOME for the whole process and registers the object as the Base
 * instance before Options is made; destruction undoes these steps in reverse. Two harnesses must
 * not overlap, since the destructor clears the instance instead of restoring an earlier one.
 */
#pragma once
// A controller for tests: real options and settings in fresh temporary folders, recorded
// output-pane lines, message boxes and apply hooks.

#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quorlitex::testing {

class HarnessBase : public Base {
 public:
  struct Output {
    QString text;
    int highlight;
  };

  // Points the data folder at a fresh temporary directory, then makes the settings store
  // (an INI file there) and the options.
  explicit HarnessBase(int gl = 45) : gl(gl) {
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    if (const char* previous = std::getenv("XDG_DATA_HOME")) previous_data_home = previous;
    setenv("XDG_DATA_HOME", QString(data.path()).toUtf8().constData(), 1);
    store = std::make_unique<QSettings>(data.path() + "/settings.ini", QSettings::IniFormat);
    // Comes after the store is made, since settings() dereferences it, and before Options, so that
    // an instance is registered for the whole life of the options.
    set_instance(this);
    opts = std::make_unique<Options>();
  }
  // Points the data folder back where it was: later tests must not make folders in the
  // removed temporary directory.
  ~HarnessBase() override {
    opts.reset();
    set_instance(nullptr);
    // An empty optional means the variable was not set at all, which is different from set but
    // empty, so it is removed again.
    if (previous_data_home) {
      setenv("XDG_DATA_HOME", previous_data_home->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  QSettings& settings() override { return *store; }
  Options& options() override { return *opts; }
  QString trail_directory() override { return opts->getTrailDirectory(); }
  QLocale number_locale() override { return opts->getLocale(); }
  int gl_version() const override { return gl; }
  void append_output(const QString& text, int highlight) override {
    output.push_back({text, highlight});
  }
  QMessageBox::StandardButton getMessage(QWidget*, const QString& text,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override {
    // The text is recorded before the hook runs, so on_box can read it as boxes.back(). The answer
    // is read after the hook, so on_box can also choose the reply to this very box.
    boxes.push_back(text);
    if (on_box) on_box();
    return answer;
  }
  void apply_locale() override { ++locale_applied; }
  void update_workflow_ui() override { ++workflow_updated; }
  void rebuild_scene_buffers() override { ++buffers_rebuilt; }
  void update_line_widths() override { ++line_widths_updated; }
  void assign_scene_colors() override { ++colors_assigned; }
  // The harness constructor does not call load(), so a test that needs this step calls
  // late_initialize() itself.
  void late_initialize() override { opts->load(); }
  SceneObjectRenderer* scene_renderer() override { return renderer; }
  // A missing renderer counts as not ready.
  bool scene_ready() override { return renderer && renderer->IsReady(); }
  ScenePass* scene_pass() override { return pass; }
  KestRendering::SceneGraph* scene_graph() override { return graph; }
  bool is_busy() const override { return busy; }
  void set_busy(bool value) override { busy = value; }
  QtFactory* factory() override { return widget_factory; }
  Widget* gl_widget() override { return view; }
  Camera* view_camera() override { return view ? &view->GetCamera() : nullptr; }
  QWidget* main_window() override { return window; }
  QMenu* recent_files_menu() override { return recent_menu; }
  const QuorlitexCore::SupportedFileTypes* supported_file_types() const override {
    return &file_types;
  }
  bool do_reset_and_import(const QString& path) override {
    // Recorded whether or not the import is set to succeed, so failed attempts can be counted too.
    imported.push_back(path);
    return import_succeeds;
  }
  int workflow_step() const override { return step; }
  bool session_in_use() const override { return in_use; }
  QStringList mode_titles() const override { return titles; }
  // Returns to the caller, so code after a fatal error keeps running in a test.
  void fatal_error(const QString& message) override { fatal.push_back(message); }

  QString dataRoot() const { return data.path() + "/Quorlitex/"; }

  // Declared before store and opts, so it is destroyed after them: QSettings writes pending
  // changes when it is destroyed and needs the folder to exist then.
  QTemporaryDir data;
  std::optional<std::string> previous_data_home;
  int gl;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<Options> opts;
  std::vector<Output> output;
  std::vector<QString> boxes;
  std::vector<QString> fatal;
  // The raw pointers from here on are borrowed. The harness does not delete them, so a test keeps
  // each object alive while it is set here.
  SceneObjectRenderer* renderer = nullptr;
  ScenePass* pass = nullptr;
  KestRendering::SceneGraph* graph = nullptr;
  bool busy = false;
  QtFactory* widget_factory = nullptr;
  Widget* view = nullptr;
  QWidget* window = nullptr;
  QMenu* recent_menu = nullptr;
  QuorlitexCore::SupportedFileTypes file_types;
  std::vector<QString> imported;
  bool import_succeeds = true;
  int step = 0;
  bool in_use = false;
  QStringList titles;
  std::function<void()> on_box;
  QMessageBox::StandardButton answer = QMessageBox::Ok;  // what getMessage answers
  int locale_applied = 0, workflow_updated = 0, buffers_rebuilt = 0, line_widths_updated = 0,
      colors_assigned = 0;
};

}  // namespace quorlitex::testing
