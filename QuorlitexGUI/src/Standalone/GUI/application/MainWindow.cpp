/*
 * Passes the main window's events, and the system's suspend and resume, to a single EventListener.
 * Qt calls the event overrides; logind's signal arrives through SystemSleepWatcher, which calls
 * system_sleep. Until a listener is set, keys, resizes and shows get the QMainWindow behaviour and
 * sleep notices are dropped.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QKeyEvent>

#include "ui_Window.h"

namespace quorlitex {

// logind's PrepareForSleep signal on the system bus; inert without a system bus.
class SystemSleepWatcher : public QObject {
  Q_OBJECT

 public:
  // The window is the QObject parent, so it deletes the watcher and the reference stays valid for
  // the watcher's life. Without a bus `listening` stays false.
  explicit SystemSleepWatcher(MainWindow& window) : QObject(&window), window(window) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // The slot is looked up by its text at run time, so its name and bool parameter have to agree
    // with the string here; a mismatch shows up as false, not as a build error.
    listening = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                            SLOT(PrepareForSleep(bool)));
  }
  bool listening = false;

 public Q_SLOTS:
  void PrepareForSleep(bool sleeping) { window.system_sleep(sleeping); }

 private:
  MainWindow& window;
};

MainWindow::MainWindow() : QMainWindow(nullptr), form(new Ui::Window) {
  form->setupUi(this);
  sleep_watcher = new SystemSleepWatcher(*this);
}

// Frees the form's struct of pointers; the widgets themselves are children of the window and are
// deleted by Qt.
MainWindow::~MainWindow() { delete form; }

void MainWindow::system_sleep(bool sleeping) {
  if (!event_listener) return;
  if (sleeping)
    event_listener->on_system_suspend();
  else
    event_listener->on_system_resume();
}

bool MainWindow::watches_system_sleep() const { return sleep_watcher->listening; }

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // A key the listener reports as unhandled still reaches QMainWindow, as does a key arriving
  // without a listener.
  if (!event_listener || !event_listener->on_key_press(event)) QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (!event_listener || !event_listener->on_key_release(event))
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  if (event_listener) event_listener->on_resize(event);
  QMainWindow::resizeEvent(event);
}

// The listener alone decides; without one the event stays accepted and the window closes.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (event_listener) event_listener->on_close(event);
}

// The base class is not called, so accepting the drag is up to the listener; a drop follows only
// an accepted drag.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event_listener) event_listener->on_drag_enter(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (event_listener) event_listener->on_drop(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  // The base handles the event first here, unlike in resizeEvent, where the listener comes first.
  QMainWindow::showEvent(event);
  if (event_listener) event_listener->on_show();
}

}  // namespace quorlitex

#include "MainWindow.moc"
