#pragma once
// The desktop's progress observer: a modal frameless progress dialog on the GUI thread and
// the worker thread that runs the job, with a 300 ms tick that shows progress. The worker's
// GUI requests and the end of the worker reach the GUI thread as queued calls at once; the
// tick still picks up whatever those calls have not handled yet.

#include <QDialog>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "foundation/progress/ProgressObserver.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quorlitex {

class QtFactory;
class QtResources;
class WindowFreeze;

// The form "ProgressUI".
struct Ui_ProgressUI {
  QVBoxLayout* progressLayout;
  QFrame* imageFrame;
  QLabel* image;
  QFrame* titleFrame;
  QLabel* title;
  QLabel* estimatedTime;
  QLabel* elapsedTime;
  QFrame* progressFrame1;
  QLabel* progressInfo1;
  QProgressBar* progress1;
  QLabel* progressCounter1;
  QFrame* progressFrame2;
  QLabel* progressInfo2;
  QProgressBar* progress2;
  QLabel* progressCounter2;
  QFrame* cancelFrame;
  QPushButton* cancel;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class ProgressObserverThread : public QThread {
  Q_OBJECT
 Q_SIGNALS:
  void on_run();

 protected:
  void run() override { Q_EMIT on_run(); }
};

class ProgressObserverQt : public QDialog, public KestUtil::ProgressObserver {
  Q_OBJECT
 public:
  ProgressObserverQt(QtFactory& widget_factory, const QtResources& resources, QWidget* parent,
                     std::vector<QWidget*> windows, std::wstring title, int levels, int mode,
                     bool cancellable, Job job, Job on_finished);
  ~ProgressObserverQt() override;

  KestUtil::FinishState execute() override;
  // Worker thread only: runs request on the GUI thread as soon as its event loop gets to it
  // and returns after it. On the GUI thread it would wait for itself; there the request
  // simply runs at once.
  void interrupt(Task request) override;
  void interrupt_with_3d_view(Task request) override;
  void notify_progress(ProgressIndex index) override;

  // For a job that changes the active session only under a WorkerClaim (a session open):
  // execute() starts its worker before it disables and freezes the windows, so that the job
  // reads its file meanwhile; its claims and its GUI requests wait until the windows keep
  // still. Before execute() only.
  void start_worker_first() { worker_first = true; }

  // Called by execute() to reset the 3D view's hover state; set by the view.
  static void set_hover_reset(std::function<void()> reset);

  const Ui_ProgressUI& form() const { return *ui; }
  int display_mode() const { return mode; }
  // Frame of the busy animation: advances once per tick.
  int animation_step() const { return animation_frame; }

 Q_SIGNALS:
  void update_ui(KestUtil::ProgressObserver::ProgressIndex index);

 public Q_SLOTS:
  void do_update_ui(KestUtil::ProgressObserver::ProgressIndex index);
  void do_run();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void tick();
  // Runs the worker's waiting GUI request, if any, and hands the token back.
  void run_pending_request();
  // Once the worker has ended: stops the tick, runs on_finished and closes the dialog; once.
  void finish_dialog();
  void update_labels();
  void on_cancel();
  bool worker_running() const;

  QtFactory& widget_factory;
  const QtResources& resources;
  QWidget* parent;
  std::vector<QWidget*> windows;
  std::wstring title;
  int mode;
  std::unique_ptr<Ui_ProgressUI> ui;
  QTimer timer;
  int animation_frame = 0;
  QSemaphore interrupt_lock{1};
  QSemaphore interrupt_token{1};
  ProgressObserverThread worker;
  bool closing_allowed = false;
  bool dialog_running = false;         // exec() has been reached
  bool worker_first = false;
  bool worker_end_seen = false;        // the worker ended before exec() was reached
  bool requests_held = false;          // the windows are not frozen yet: requests wait
  bool finish_handled = false;
  bool request_waiting = false;        // guarded by request_mutex
  std::mutex request_mutex;            // guards pending_interrupt_ and request_error
  std::exception_ptr request_error;    // thrown by the last GUI request, for its worker
  std::exception_ptr finished_error;   // thrown by on_finished, for execute()
  WindowFreeze* window_freeze = nullptr;  // execute()'s, while the worker may run
};

class ProgressObserverFactoryQt : public KestUtil::ProgressObserverFactory {
 public:
  ProgressObserverFactoryQt(QtFactory& widget_factory, const QtResources& resources);

  void set_windows(QWidget* parent, std::vector<QWidget*> windows);

  std::unique_ptr<KestUtil::ProgressObserver> create(
      std::wstring title, std::int32_t levels, std::int32_t mode, bool cancellable,
      KestUtil::ProgressObserver::Job job, KestUtil::ProgressObserver::Job on_finished) override;

 private:
  QtFactory& widget_factory;
  const QtResources& resources;
  QWidget* parent = nullptr;
  std::vector<QWidget*> windows;
};

}  // namespace quorlitex

Q_DECLARE_METATYPE(KestUtil::ProgressObserver::ProgressIndex)
