/*
 * Runs a job on a worker thread while a modal dialog shows its progress on the GUI thread.
 * execute() disables and freezes the windows, runs the dialog's event loop until the worker has
 * ended, then restores the windows and returns the outcome. Progress reaches the labels through
 * queued signals and a timer, so widgets are touched on the GUI thread. When the job needs
 * something done there, interrupt() hands a request over and blocks the worker until it has run; a
 * mutex and two semaphores guard that exchange. The dialog refuses to close until finish_dialog()
 * allows it, which happens after the worker's end.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <omp.h>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/WindowFreeze.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/ExceptionText.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/ScopedTrace.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

const std::wstring channel = L"Quorlitex";

// One callback shared by all observers, kept in a function-local static so that it is constructed
// on first use. execute() calls it, if set, before the windows are frozen.
std::function<void()>& hover_reset() {
  static std::function<void()> reset;
  return reset;
}

void flush_log() {
  // The cast gives null for another kind of logger and for no logger at all; there is nothing to
  // flush then.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->flush_to_gui();
}

void set_busy(bool busy) {
  if (Base* base = Base::instance()) base->set_busy(busy);
}

void log_exception(const std::exception* e) {
  KestUtil::get_logger()->log_warning(
      channel, e ? L"Exception: " + KestUtil::from_qstring(QString::fromStdString(KestUtil::exception_text(*e)))
                 : std::wstring(L"Exception"));
}

QString tr(const char* text) { return QCoreApplication::translate("ProgressUI", text); }

void setup_counter(QLabel* counter) {
  counter->setMinimumWidth(45);
  counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void setup_bar(QProgressBar* bar) {
  bar->setMinimumWidth(200);
  bar->setTextVisible(false);
  bar->setValue(50);
}

}  // namespace

// Builds the form from top to bottom: picture, titles, two progress groups, cancel button. Each
// widget has a Qt parent that deletes it, so the pointers kept here do not own anything. The texts
// come last, from retranslateUi(), which needs all the widgets to exist.
void Ui_ProgressUI::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName("ProgressUI");
  dialog->resize(290, 479);
  progressLayout = new QVBoxLayout(dialog);
  progressLayout->setObjectName("progressLayout");
  progressLayout->setSpacing(0);
  progressLayout->setContentsMargins(20, 20, 20, 20);

  imageFrame = new QFrame(dialog);
  imageFrame->setObjectName("imageFrame");
  imageFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* horizontalLayout = new QHBoxLayout(imageFrame);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 6);
  image = new QLabel(imageFrame);
  image->setObjectName("image");
  image->setFixedSize(128, 128);
  image->setPixmap(QPixmap(":/Images/loading1.png"));
  image->setScaledContents(true);
  image->setAlignment(Qt::AlignCenter);
  horizontalLayout->addWidget(image);
  progressLayout->addWidget(imageFrame);

  titleFrame = new QFrame(dialog);
  titleFrame->setObjectName("titleFrame");
  titleFrame->setFrameShape(QFrame::StyledPanel);
  titleFrame->setFrameShadow(QFrame::Raised);
  auto* verticalLayout_5 = new QVBoxLayout(titleFrame);
  verticalLayout_5->setObjectName("verticalLayout_5");
  verticalLayout_5->setSpacing(4);
  verticalLayout_5->setContentsMargins(0, 0, 0, 0);
  title = new QLabel(titleFrame);
  title->setObjectName("title");
  QFont font = title->font();
  font.setPointSize(12);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  verticalLayout_5->addWidget(title);
  estimatedTime = new QLabel(titleFrame);
  estimatedTime->setObjectName("estimatedTime");
  estimatedTime->setStyleSheet("color:rgb(42,128,183)");
  estimatedTime->setAlignment(Qt::AlignCenter);
  verticalLayout_5->addWidget(estimatedTime);
  elapsedTime = new QLabel(titleFrame);
  elapsedTime->setObjectName("elapsedTime");
  elapsedTime->setStyleSheet("color:rgb(140, 140, 140)");
  elapsedTime->setAlignment(Qt::AlignCenter);
  verticalLayout_5->addWidget(elapsedTime);
  progressLayout->addWidget(titleFrame);

  // Builds one progress group: the info text in the first row, the bar and its counter in the
  // second. The pointers are passed by reference so that the form's own fields are filled in.
  auto make_group = [dialog](const char* frame_name, const char* grid_name, QFrame*& frame,
                             QLabel*& info, QProgressBar*& bar, QLabel*& counter, int n) {
    frame = new QFrame(dialog);
    frame->setObjectName(frame_name);
    auto* grid = new QGridLayout(frame);
    grid->setObjectName(grid_name);
    grid->setContentsMargins(0, 2, 0, 2);
    info = new QLabel(frame);
    info->setObjectName(QString("progressInfo%1").arg(n));
    grid->addWidget(info, 0, 0);
    bar = new QProgressBar(frame);
    bar->setObjectName(QString("progress%1").arg(n));
    setup_bar(bar);
    grid->addWidget(bar, 1, 0);
    counter = new QLabel(frame);
    counter->setObjectName(QString("progressCounter%1").arg(n));
    setup_counter(counter);
    grid->addWidget(counter, 1, 1);
  };
  make_group("progressFrame1", "gridLayout_2", progressFrame1, progressInfo1, progress1,
             progressCounter1, 1);
  progressLayout->addWidget(progressFrame1);
  make_group("progressFrame2", "gridLayout", progressFrame2, progressInfo2, progress2,
             progressCounter2, 2);
  progressLayout->addWidget(progressFrame2);

  cancelFrame = new QFrame(dialog);
  cancelFrame->setObjectName("cancelFrame");
  auto* verticalLayout_2 = new QVBoxLayout(cancelFrame);
  verticalLayout_2->setObjectName("verticalLayout_2");
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setContentsMargins(0, 10, 0, 0);
  cancel = new QPushButton(cancelFrame);
  cancel->setObjectName("cancel");
  // Without this, Enter could press Cancel, since push buttons in a dialog are auto-default.
  cancel->setAutoDefault(false);
  verticalLayout_2->addWidget(cancel);
  progressLayout->addWidget(cancelFrame);

  retranslateUi(dialog);
}

// Resets every text to its placeholder, the title and counters included, so a caller must set its
// own values after this, as the constructor does.
void Ui_ProgressUI::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(tr("Progress"));
  title->setText(tr("Progress"));
  estimatedTime->setText(tr("might take a few minutes..."));
  elapsedTime->setText(tr("00:00:00"));
  progressInfo1->setText(tr("Progress 1"));
  progressCounter1->setText(tr("100 %"));
  progressInfo2->setText(tr("Progress 2"));
  progressCounter2->setText(tr("100 %"));
  cancel->setText(tr("Cancel"));
}

// ---- ProgressObserverQt ----

ProgressObserverQt::ProgressObserverQt(QtFactory& widget_factory, const QtResources& resources,
                                       QWidget* parent, std::vector<QWidget*> windows,
                                       std::wstring title, int levels, int mode,
                                       bool cancellable, Job job, Job on_finished)
    : QDialog(parent),
      KestUtil::ProgressObserver(levels, std::move(job), std::move(on_finished)),
      widget_factory(widget_factory),
      resources(resources),
      parent(parent),
      windows(std::move(windows)),
      title(std::move(title)),
      mode(mode),
      ui(std::make_unique<Ui_ProgressUI>()) {
  // The progress index travels through a queued connection, for which Qt must know the type by
  // name. The static makes the registration happen once, however many observers are created.
  static const int registered = qRegisterMetaType<KestUtil::ProgressObserver::ProgressIndex>(
      "KestUtil::ProgressObserver::ProgressIndex");
  (void)registered;

  // Frameless from the start, as execute() shows it: the flags of a built dialog change by
  // re-parenting it, which restyles the whole form once more.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  ui->setupUi(this);
  // Mode 3 is the layout with bars and a clock, without the picture. The other modes show the
  // animated picture, and modes 1 and 2 add a hint about the expected time.
  if (mode == 3) {
    ui->progressLayout->setContentsMargins(12, 12, 12, 12);
    ui->imageFrame->hide();
  } else {
    ui->image->setPixmap(resources.pixmap("loading1"));
  }
  ui->title->setText(KestUtil::to_qstring(this->title));
  ui->estimatedTime->setVisible(mode == 1 || mode == 2);
  if (mode == 2) ui->estimatedTime->setText(tr("might take a few minutes or longer..."));
  ui->elapsedTime->setVisible(mode == 3);
  // levels selects the bars: 1 shows the first, 2 shows the second, 3 shows both. do_update_ui()
  // applies the same rule to used_levels_.
  ui->progressFrame1->setVisible(mode == 3 && (levels == 1 || levels == 3));
  ui->progressFrame2->setVisible(mode == 3 && (levels == 2 || levels == 3));

  if (cancellable) {
    connect(ui->cancel, &QPushButton::clicked, this, &ProgressObserverQt::on_cancel);
  } else {
    ui->cancelFrame->hide();
  }
  connect(&timer, &QTimer::timeout, this, &ProgressObserverQt::tick);
  update_labels();
  // A direct connection runs do_run() in the thread that emits on_run. A queued one would bring
  // the job to the GUI thread and block the dialog.
  connect(&worker, &ProgressObserverThread::on_run, this, &ProgressObserverQt::do_run,
          Qt::DirectConnection);
  // The end of the worker closes the dialog without waiting for the next tick; before exec()
  // has been reached the tick does it.
  connect(
      &worker, &QThread::finished, this,
      [this] {
        if (!dialog_running) {
          // Only noted here, because the dialog is not up yet; execute() looks at the flag once it
          // has shown the dialog.
          worker_end_seen = true;
          return;
        }
        worker.wait();
        finish_dialog();
      },
      Qt::QueuedConnection);
  // Queued, so that a notification sent by the worker updates the labels on the GUI thread.
  connect(this, &ProgressObserverQt::update_ui, this, &ProgressObserverQt::do_update_ui,
          Qt::QueuedConnection);

  adjustSize();
  // Without the bars the dialog becomes a square on its longer side: 290 by 330 turns into 330 by
  // 330.
  if (mode != 3) {
    const int side = std::max(width(), height());
    setFixedSize(side, side);
  }
}

ProgressObserverQt::~ProgressObserverQt() {
  // An observer destroyed without execute() having waited for its worker.
  worker.wait();
}

void ProgressObserverQt::set_hover_reset(std::function<void()> reset) {
  hover_reset() = std::move(reset);
}

bool ProgressObserverQt::worker_running() const { return worker.isRunning(); }

KestUtil::FinishState ProgressObserverQt::execute() {
  // Work that this thread has posted for itself so far (a panel's refresh after the last
  // notification) runs now, ahead of the worker: inside the dialog's event loop it would
  // read the session while the worker changes or replaces it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  // With worker_first the thread starts before the windows are readied, so both proceed at the
  // same time. The gate is opened, and requests are let through, only after the windows have been
  // frozen.
  std::optional<QuorlitexCore::ActiveSession::ClaimGate> gate;
  if (worker_first) {
    gate.emplace();
    requests_held = true;
    worker.start(QThread::InheritPriority);
  }
  for (QWidget* w : windows) {
    if (w) w->setEnabled(false);
  }
  // Remembered so that a parent whose window state changes during the run, for instance from
  // maximized to normal, gets it back at the end.
  const Qt::WindowStates state = parent ? parent->windowState() : Qt::WindowStates();
  set_busy(true);
  if (hover_reset()) hover_reset()();
  // The windows keep still until the worker has ended: laid out or repainted, their views
  // would read the session the worker changes.
  WindowFreeze freeze(this);
  // Points at a local object and lets run_pending_request() thaw and freeze the windows. It must
  // be cleared again before execute() returns.
  window_freeze = &freeze;
  if (gate) {
    gate->open();
    requests_held = false;
    // A request the worker made meanwhile runs now that the windows keep still.
    QMetaObject::invokeMethod(this, [this] { run_pending_request(); }, Qt::QueuedConnection);
  }

  KestUtil::FinishState result = KestUtil::FinishState::Failed;
  try {
    timer.start(300);
    if (!worker_first) worker.start(QThread::InheritPriority);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    widget_factory.CenterOnParent(this);
    setEnabled(true);
    show();
    dialog_running = true;
    // A worker that ended while the windows were readied closes the dialog at once.
    if (worker_end_seen || worker.isFinished())
      QMetaObject::invokeMethod(this, [this] { finish_dialog(); }, Qt::QueuedConnection);
    exec();
    // The dialog only closes once the worker has ended; never return before it has.
    worker.wait();
    flush_log();
    set_busy(false);
    // An exception from on_finished_ comes out here, after the event loop, and goes to the
    // handlers below: it is logged and the result is Failed. The exchange empties the field, so it
    // is not thrown twice.
    if (finished_error) std::rethrow_exception(std::exchange(finished_error, nullptr));
    // Cancelling takes precedence: even if the job ran to its end after the click, the result is
    // Cancelled.
    if (cancel_.is_cancelled()) {
      result = KestUtil::FinishState::Cancelled;
    } else {
      result = finish_state().value();
    }
  } catch (const std::exception& e) {
    log_exception(&e);
    result = KestUtil::FinishState::Failed;
  } catch (...) {
    log_exception(nullptr);
    result = KestUtil::FinishState::Failed;
  }
  // An exception may have left the block above before its own wait. The windows must not be thawed
  // or enabled while the worker can still change the session. If the thread has already ended,
  // this returns at once.
  worker.wait();
  window_freeze = nullptr;
  freeze.thaw();
  set_busy(false);
  if (parent && parent->windowState() != state) parent->setWindowState(state);
  for (QWidget* w : windows) {
    if (w) w->setEnabled(true);
  }
  return result;
}

// Runs on the worker thread. An exception must not leave the thread, so it is logged and recorded
// as Failed; execute() reads that state after the dialog has closed. With an empty job the thread
// ends without setting any state here.
void ProgressObserverQt::do_run() {
  KestUtil::set_thread_name("ProgressObserverWorker");
  if (!job_) return;
  try {
    job_(*this);
  } catch (const std::exception& e) {
    log_exception(&e);
    finish(KestUtil::FinishState::Failed);
  } catch (...) {
    log_exception(nullptr);
    finish(KestUtil::FinishState::Failed);
  }
  // The job's OpenMP threads end ahead of this thread, which ends next: a thread that ends
  // hands its heap arena to the next one that starts, and the next worker is best served by
  // this one's, warmed by the job.
  omp_pause_resource(omp_pause_soft, omp_get_initial_device());
}

// Called every 300 ms while the dialog is up. The frame runs from 0 to 11 and picks the pictures
// loading1 to loading12; the log is flushed once per round, about every 3.6 seconds. It also backs
// up the queued calls, picking up a waiting request or a finished worker.
void ProgressObserverQt::tick() {
  animation_frame = (animation_frame + 1) % 12;
  // No token available means that the worker is in the middle of interrupt(). There may still be
  // nothing to run at that moment; request_waiting decides that.
  if (interrupt_token.available() == 0) run_pending_request();
  update_labels();
  if (animation_frame == 0) flush_log();
  if (mode != 3) ui->image->setPixmap(resources.pixmap(QString("loading%1").arg(animation_frame + 1)));
  if (worker.isFinished()) finish_dialog();
}

// Runs the worker's request on the GUI thread and then gives the token back. Both the tick and a
// queued call lead here for the same request; whichever comes second finds request_waiting cleared
// and returns without releasing a second token.
void ProgressObserverQt::run_pending_request() {
  if (requests_held) return;  // asked again once the windows are frozen
  Task request;
  {
    std::lock_guard lock(request_mutex);
    if (!request_waiting) return;
    request_waiting = false;
    request = std::move(pending_interrupt_);
    pending_interrupt_ = nullptr;
  }
  if (request) {
    // The worker waits for the request: the session is this thread's meanwhile.
    const QuorlitexCore::ActiveSession::ClaimPause pause;
    // The windows may show what the request does; still again before the worker goes on.
    if (window_freeze) window_freeze->thaw();
    std::exception_ptr error;
    try {
      request();
    } catch (...) {
      // Kept for the worker, where interrupt() rethrows it to the code that made the request.
      error = std::current_exception();
    }
    if (window_freeze) window_freeze->freeze();
    // Taken after the request in every case: the worker takes it too once it has its token
    // back, so what the request wrote is published to it through the mutex.
    std::lock_guard lock(request_mutex);
    request_error = error;
  }
  // Reached for an empty or failed request too; otherwise the worker would wait in interrupt()
  // forever.
  interrupt_token.release();
}

// Can be called by the tick, by the worker's finished signal and by the call queued in execute().
// The first one wins, so on_finished_ runs once. The callers make sure that the worker has ended.
void ProgressObserverQt::finish_dialog() {
  if (finish_handled) return;
  finish_handled = true;
  timer.stop();
  // An exception must not cross the event loop: execute() rethrows it after the dialog.
  try {
    if (on_finished_) on_finished_(*this);
  } catch (...) {
    finished_error = std::current_exception();
  }
  // Must be set before close(), because closeEvent() and done() turn every attempt away until
  // then.
  closing_allowed = true;
  close();
}

void ProgressObserverQt::update_labels() {
  if (mode == 3) {
    ui->elapsedTime->setText(QString::fromStdString(KestUtil::format_duration_clock(elapsed())));
  }
  if (used_levels_ != 0) {
    do_update_ui(ProgressIndex::First);
    do_update_ui(ProgressIndex::Second);
  }
}

// Copies one level and shows it, skipping a bar that used_levels_ does not include. A current
// value of 3 with a maximum of 8 shows 37 %, as the division drops the fraction; 12 of 8 is cut to
// 8 and shows 100 %. A maximum of 0 shows an empty bar and avoids dividing by zero.
void ProgressObserverQt::do_update_ui(ProgressIndex index) {
  if (mode != 3) return;
  const bool second = index == ProgressIndex::Second;
  if (!(used_levels_ == 3 || (used_levels_ == 1 && !second) || (used_levels_ == 2 && second)))
    return;
  QProgressBar* bar = second ? ui->progress2 : ui->progress1;
  QLabel* info = second ? ui->progressInfo2 : ui->progressInfo1;
  QLabel* counter = second ? ui->progressCounter2 : ui->progressCounter1;
  const ProgressLevel level = copy_level(index);
  info->setText(KestUtil::to_qstring(level.text));
  if (level.maximum != 0) {
    bar->setRange(0, level.maximum);
    bar->setValue(std::clamp(level.current, std::min(0, level.maximum),
                             std::max(0, level.maximum)));
    // The wider type keeps the multiplication by 100 from overflowing for large counts.
    const long long shown = std::min(level.current, level.maximum);
    counter->setText(QString::number(shown * 100 / level.maximum) + " %");
  } else {
    bar->setRange(0, 1);
    bar->setValue(0);
    counter->setText("0 %");
  }
}

// Only marks the run as cancelled. The dialog stays open until the worker has ended, and the
// button is disabled so that a second click does nothing.
void ProgressObserverQt::on_cancel() {
  ui->cancel->setEnabled(false);
  cancel_.set_cancelled();
  finish(KestUtil::FinishState::Cancelled);
  KestUtil::get_logger()->log_info(channel, L"Canceling...");
}

void ProgressObserverQt::notify_progress(ProgressIndex index) { Q_EMIT update_ui(index); }

// Runs a request on the GUI thread and returns when it is done, rethrowing whatever it threw. From
// the GUI thread it is a plain call. From another thread interrupt_lock admits one caller at a
// time, and interrupt_token is taken twice: the second acquire blocks until run_pending_request()
// has released it.
void ProgressObserverQt::interrupt(Task request) {
  if (QThread::currentThread() == thread()) {
    // The GUI thread cannot wait for itself.
    if (request) request();
    return;
  }
  interrupt_lock.acquire(1);  // one request at a time
  interrupt_token.acquire(1);
  {
    std::lock_guard lock(request_mutex);
    pending_interrupt_ = std::move(request);
    request_error = nullptr;
    request_waiting = true;
  }
  QMetaObject::invokeMethod(this, [this] { run_pending_request(); }, Qt::QueuedConnection);
  // The GUI thread hands the token back once the request has run.
  interrupt_token.acquire(1);
  // Puts the token back for the next request; a count of zero would also make the tick look for
  // one.
  interrupt_token.release(1);
  std::exception_ptr error;
  {
    std::lock_guard lock(request_mutex);
    error = std::exchange(request_error, nullptr);
  }
  // Released before the rethrow, since an exception leaving first would block every later request.
  interrupt_lock.release(1);
  if (error) std::rethrow_exception(error);
}

// Runs a request with the view set to the session's camera and the dialog out of sight, then puts
// both back. Without a Base or a view, the camera steps are skipped and the request still runs.
void ProgressObserverQt::interrupt_with_3d_view(Task request) {
  interrupt([this, request = std::move(request)] {
    Base* base = Base::instance();
    Camera* view = base ? base->view_camera() : nullptr;
    std::optional<QuorlitexCore::CameraState> camera;
    if (view) camera = view->GetState();
    const QRect geometry = this->geometry();
    if (view && base->active_session()) {
      view->RestoreFromSession(*base->active_session());
    }
    int left = INT_MAX, top = INT_MAX;
    for (QScreen* screen : QGuiApplication::screens()) {
      left = std::min(left, screen->availableGeometry().left());
      top = std::min(top, screen->availableGeometry().top());
    }
    if (left == INT_MAX) left = top = 0;
    // Places the dialog beyond the left and top edges of all screens: with both edges at 0 and a
    // size of 290 by 330 it goes to -390, -430. Hiding it instead would end exec().
    move(left - width() - 100, top - height() - 100);
    // Restores the busy state, position and camera even when the request throws. It refers to the
    // locals above, which are destroyed after it.
    KestUtil::ScopeGuard restore([&] {
      set_busy(true);
      setGeometry(geometry);
      if (view && camera) view->SetState(*camera);
    });
    set_busy(false);
    if (request) request();
  });
}

void ProgressObserverQt::keyPressEvent(QKeyEvent* event) {
  // QDialog would treat Escape as a rejection; dropping the key here keeps it from reaching that
  // code.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void ProgressObserverQt::closeEvent(QCloseEvent* event) {
  if (!closing_allowed) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Accepting and rejecting a dialog both end up here, so this one check covers them.
void ProgressObserverQt::done(int result) {
  // Only the tick that has seen the worker end closes the dialog.
  if (!closing_allowed) return;
  QDialog::done(result);
}

// ---- ProgressObserverFactoryQt ----

ProgressObserverFactoryQt::ProgressObserverFactoryQt(QtFactory& widget_factory,
                                                     const QtResources& resources)
    : widget_factory(widget_factory), resources(resources) {}

// Affects observers created from now on; those that exist keep the parent and the list of windows
// they were given.
void ProgressObserverFactoryQt::set_windows(QWidget* dialog_parent,
                                            std::vector<QWidget*> top_windows) {
  parent = dialog_parent;
  windows = std::move(top_windows);
}

std::unique_ptr<KestUtil::ProgressObserver> ProgressObserverFactoryQt::create(
    std::wstring title, std::int32_t levels, std::int32_t mode, bool cancellable,
    KestUtil::ProgressObserver::Job job, KestUtil::ProgressObserver::Job on_finished) {
  return std::make_unique<ProgressObserverQt>(widget_factory, resources, parent, windows,
                                              std::move(title), levels, mode, cancellable,
                                              std::move(job), std::move(on_finished));
}

}  // namespace quorlitex
