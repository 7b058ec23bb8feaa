#pragma once
// The program's main window: the generated form and the hand-over of its window events to one
// listener (the application controller).

#include <QMainWindow>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QResizeEvent;
class QShowEvent;

namespace Ui {
class Window;
}

namespace quorlitex {

// The window never deletes its listener.
class EventListener {
 public:
  virtual void on_show() = 0;
  virtual void on_close(QCloseEvent* event) = 0;
  // True when the key was handled.
  virtual bool on_key_press(QKeyEvent* event) = 0;
  virtual bool on_key_release(QKeyEvent* event) = 0;
  virtual void on_resize(QResizeEvent* event) = 0;
  virtual void on_drag_enter(QDragEnterEvent* event) = 0;
  virtual void on_drop(QDropEvent* event) = 0;
  virtual void on_system_suspend() = 0;
  virtual void on_system_resume() = 0;

 protected:
  ~EventListener() = default;
};

class SystemSleepWatcher;

class MainWindow : public QMainWindow {
 public:
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Ui::Window* ui() const { return form; }
  // Null: no listener.
  void set_event_listener(EventListener* listener) { event_listener = listener; }
  EventListener* listener() const { return event_listener; }

  // The system's suspend (true) or resume (false) as logind announces it.
  void system_sleep(bool sleeping);
  // Listening to logind (a system bus exists).
  bool watches_system_sleep() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Ui::Window* form;
  EventListener* event_listener = nullptr;
  SystemSleepWatcher* sleep_watcher = nullptr;  // child object
};

}  // namespace quorlitex
