#pragma once
// The program's application controller: owns the active session and the core, refers to the
// services main owns, sets up the main window's form and answers its window events.

#include <QObject>

#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/MainWindow.h"

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ConfigController;
class Core;
namespace View3D {
class CuttingPlaneController;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class FileDialog;
class ProgressObserverFactoryQt;
class UndoManager;
class QtResources;

class Application final : public QObject, public Base, public EventListener {
 public:
  explicit Application(StartupServices& services);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Base
  QSettings& settings() override { return settings_store; }
  Options& options() override { return options_; }
  int gl_version() const override;
  void append_output(const QString& text, int highlight) override;
  QMessageBox::StandardButton getMessage(QWidget* parent, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
  void apply_locale() override {}
  void update_workflow_ui() override {}
  void rebuild_scene_buffers() override {}
  void update_line_widths() override {}
  void assign_scene_colors() override {}
  void late_initialize() override;
  Widget* gl_widget() override;
  // The View3D controller's scene, which the 3D view picks in.
  KestRendering::SceneGraph* scene_graph() override;
  const QuorlitexCore::ActiveSession* active_session() const override { return active.get(); }
  QtFactory* factory() override { return &widget_factory; }
  QWidget* main_window() override { return &main; }
  QMenu* recent_files_menu() override;
  const QuorlitexCore::SupportedFileTypes* supported_file_types() const override {
    return &file_types;
  }

  // EventListener: the handlers of later work act as a window without listener does.
  void on_show() override;
  void on_close(QCloseEvent* event) override;
  bool on_key_press(QKeyEvent* event) override;
  bool on_key_release(QKeyEvent* event) override;
  void on_resize(QResizeEvent* event) override;
  void on_drag_enter(QDragEnterEvent* event) override;
  void on_drop(QDropEvent* event) override;
  void on_system_suspend() override;
  void on_system_resume() override;

  // Accessors.
  MainWindow& window() { return main; }
  Ui::Window* ui() { return form; }
  QuorlitexCore::ActiveSession& session() { return *active; }
  QuorlitexCore::Core& core() { return *facade; }
  QuorlitexCore::ConfigController& config_controller();
  QuorlitexCore::View3D::CuttingPlaneController& cutting_plane_controller();
  QtResources& resources() { return qt_resources; }
  FileDialog& file_dialog() { return dialogs; }
  ProgressObserverFactoryQt& progress_observer_factory() { return *progress_factory; }
  // Shared with the tools; its notices enable the undo and redo buttons.
  const std::shared_ptr<UndoManager>& undo_manager() const { return undo; }
  // Elapsed-time clock (ms) when the current session was loaded; 0 before any load.
  long last_load_clock() const { return load_clock; }
  bool first_show_pending() const { return show_pending; }

 private:
  void apply_viewer_configuration();
  void remove_viewer_actions();
  void set_style_properties();
  void register_meta_types();

  MainWindow& main;
  Ui::Window* form;
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  Options& options_;
  QSettings& settings_store;
  QtResources& qt_resources;
  QtFactory& widget_factory;
  FileDialog& dialogs;
  std::shared_ptr<UndoManager> undo;
  const QuorlitexCore::SupportedFileTypes& file_types;
  std::shared_ptr<ProgressObserverFactoryQt> progress_factory;
  std::unique_ptr<QuorlitexCore::Core> facade;
  bool show_pending = true;
  long load_clock = 0;
};

}  // namespace quorlitex
