/*
 * Tests the progress dialog that runs a job on a worker thread while the GUI thread goes on
 * serving it. Typically a test builds an observer through the fixture, hands it a job lambda and
 * calls execute(), which comes back with the job's FinishState once the job is over. Inside the
 * job, interrupt() passes a lambda to the GUI thread and returns after it has run, so the job
 * reaches the widgets that way. Locals written by the job are read after execute() has returned.
 * The last two tests never call execute(): they create the dialog and read its form directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using KestUtil::FinishState;
using KestUtil::ProgressObserver;
using Index = ProgressObserver::ProgressIndex;

// Matches by prefix, so the expectation L"Exception: disk full" still holds when the logger
// appends more to the line. An empty `start` matches any line, so callers skip the check when they
// expect no warning.
bool has_line_starting(const testing::RecordingLogger& log, const std::wstring& start) {
  for (const auto& text : log.texts()) {
    // With position 0, rfind can match at index 0 and nowhere else, so this is a prefix test that
    // does not search the rest of the text.
    if (text.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Gives the tests two shown windows, `main` as the parent of the dialog and `other` beside it, so
// that they can check that both are disabled during a run and enabled afterwards.
class ProgressObserverQtTest : public ::testing::Test {
 protected:
  ProgressObserverQtTest()
      : log({L"Quorlitex"}),
        resources(make_qt_resources()),
        factory(&main, *resources, checker),
        observers(factory, *resources) {
    // The first argument becomes the dialog's parent; the list names the windows that execute()
    // disables while the job runs and enables again at its end.
    observers.set_windows(&main, {&main, &other});
    main.resize(400, 300);
    main.show();
    other.show();
  }

  // The title is always "Test", which DisplayModes compares with the form. Tests that just look at
  // the form pass an empty job, which is fine as long as they do not call execute().
  std::unique_ptr<ProgressObserver> create(int levels, int mode, bool cancellable,
                                           ProgressObserver::Job job,
                                           ProgressObserver::Job done = {}) {
    return observers.create(L"Test", levels, mode, cancellable, std::move(job),
                            std::move(done));
  }

  // A cast to a reference throws std::bad_cast when the observer is of another type, so callers
  // have no null to check.
  static ProgressObserverQt& qt(ProgressObserver& o) { return dynamic_cast<ProgressObserverQt&>(o); }

  // The order of the members matters: the factory is built from the window, resources and checker,
  // and the observer factory from the factory. Destruction runs backwards, so the users go before
  // what they refer to.
  testing::HarnessBase h;
  testing::ScopedRecordingLogger log;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QMainWindow main;
  QWidget other;
  QtFactory factory;
  ProgressObserverFactoryQt observers;
};

// The job reports half of level 0, reads the options through the GUI thread and succeeds.
TEST_F(ProgressObserverQtTest, JobRunsOnWorkerAndReachesGuiThroughInterrupt) {
  int hover_resets = 0;
  // The hook is static and captures a local of this test, so it is replaced by an empty one right
  // after execute(), before the local goes out of scope.
  ProgressObserverQt::set_hover_reset([&] { ++hover_resets; });
  std::atomic<bool> windows_disabled{false}, busy_during_job{false}, on_gui_thread{false};
  std::string worker_name;
  QString locale_name;
  int done_calls = 0;
  QString counter_at_done;
  bool dialog_open_at_done = false;
  auto observer = create(
      1, 3, true,
      [&](ProgressObserver& o) {
        char name[32] = {};
        // Linux keeps at most 15 characters and a terminator for a thread name, so 32 bytes are
        // enough. The buffer starts zeroed and stays an empty string if the call fails.
        pthread_getname_np(pthread_self(), name, sizeof name);
        worker_name = name;
        o.start_level(Index::First, L"Half", 100);
        // 50 out of a maximum of 100 gives the "50 %" that the completion callback finds in the
        // first counter.
        o.set_progress(Index::First, 50);
        o.interrupt([&] {
          on_gui_thread = QThread::currentThread() == qApp->thread();
          windows_disabled = !main.isEnabled() && !other.isEnabled();
          busy_during_job = h.busy;
          locale_name = h.opts->getLocale().name();
        });
        o.finish(FinishState::Ok);
      },
      [&](ProgressObserver& o) {
        // The completion callback runs after the job but before the dialog closes, so it still
        // finds the form with the last progress and the dialog visible.
        ++done_calls;
        counter_at_done = qt(o).form().progressCounter1->text();
        dialog_open_at_done = qt(o).isVisible();
      });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  ProgressObserverQt::set_hover_reset({});

  EXPECT_EQ(worker_name, "ProgressObserve");  // cut to 15 bytes
  EXPECT_TRUE(on_gui_thread);
  EXPECT_TRUE(windows_disabled);
  EXPECT_TRUE(busy_during_job);
  EXPECT_EQ(locale_name, h.opts->getLocale().name());
  EXPECT_EQ(done_calls, 1);
  EXPECT_EQ(counter_at_done, "50 %");
  EXPECT_TRUE(dialog_open_at_done);
  EXPECT_EQ(hover_resets, 1);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  EXPECT_FALSE(h.busy);
  EXPECT_FALSE(qt(*observer).isVisible());
}

// How the job ends decides the result; nothing that leaves the worker ends the process.
TEST_F(ProgressObserverQtTest, ResultOfFailedThrowingUnfinishedAndCancelledJobs) {
  // One way for a job to end and what must come of it. `name` is also compared in the loop to pick
  // the case whose completion callback throws.
  struct Case {
    const char* name;
    ProgressObserver::Job job;
    FinishState expected;
    std::wstring warning;  // start of the expected warning, empty for none
  };
  // A thrown int carries no message, so that row expects no more than the bare prefix. A job that
  // returns without calling finish() counts as Failed and leaves a warning too.
  const std::vector<Case> cases = {
      {"records failure", [](ProgressObserver& o) { o.finish(FinishState::Failed); },
       FinishState::Failed, L""},
      {"throws", [](ProgressObserver&) { throw std::runtime_error("disk full"); },
       FinishState::Failed, L"Exception: disk full"},
      {"runs out of memory", [](ProgressObserver&) { throw std::bad_alloc(); },
       FinishState::Failed, L"Exception: There is not enough memory for the operation."},
      {"throws a non-standard exception", [](ProgressObserver&) { throw 7; },
       FinishState::Failed, L"Exception"},
      {"never finishes", [](ProgressObserver&) {}, FinishState::Failed, L"Exception: "},
      {"cancelled, then records success",
       [](ProgressObserver& o) {
         // The click runs on the GUI thread and interrupt() waits for it, so the cancel state is
         // already set on the next line. Recording Ok afterwards does not undo it: the result
         // stays Cancelled.
         o.interrupt([&o] { qt(o).form().cancel->click(); });
         EXPECT_TRUE(o.cancel_state().is_cancelled());
         o.finish(FinishState::Ok);
       },
       FinishState::Cancelled, L""},
      {"GUI request throws",
       [](ProgressObserver& o) {
         // The exception is raised on the GUI thread, outside the job's own code, yet the run must
         // end as Failed with this message, whether or not the following finish(Ok) is reached.
         o.interrupt([] { throw std::logic_error("bad request"); });
         o.finish(FinishState::Ok);
       },
       FinishState::Failed, L"Exception: bad request"},
      {"completion throws", [](ProgressObserver& o) { o.finish(FinishState::Ok); },
       FinishState::Failed, L"Exception: no table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A recorder per case, so that a line logged by an earlier case cannot satisfy the check of a
    // later one.
    testing::ScopedRecordingLogger case_log({L"Quorlitex"});
    int done_calls = 0;
    // Tied to the text in the table: renaming that case there without changing it here would leave
    // its callback not throwing, and the expected Failed would become Ok.
    const bool done_throws = std::string(c.name) == "completion throws";
    auto observer = create(0, 1, true, c.job, [&](ProgressObserver&) {
      ++done_calls;
      if (done_throws) throw std::runtime_error("no table");
    });
    EXPECT_EQ(observer->execute(), c.expected);
    // The completion callback runs exactly once however the job ended: success, failure,
    // exception, cancellation, or an exception of its own.
    EXPECT_EQ(done_calls, 1);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    if (!c.warning.empty()) {
      EXPECT_TRUE(has_line_starting(*case_log.log, c.warning));
    }
    if (c.expected == FinishState::Cancelled) {
      EXPECT_FALSE(qt(*observer).form().cancel->isEnabled());
      EXPECT_TRUE(has_line_starting(*case_log.log, L"Canceling..."));
    }
  }
}

// Escape and a close request of the window system leave the dialog open while the job runs.
TEST_F(ProgressObserverQtTest, EscapeAndCloseRequestDoNotEndExecuteEarly) {
  std::atomic<bool> job_done{false};
  bool visible_after_escape = false, visible_after_close = false;
  auto observer = create(0, 1, false, [&](ProgressObserver& o) {
    o.interrupt([&] {
      auto& dialog = qt(o);
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // sendEvent delivers before it returns and does not take ownership, so the event can live on
      // the stack and the visibility can be read on the next line.
      QCoreApplication::sendEvent(&dialog, &escape);
      visible_after_escape = dialog.isVisible();
      // close() goes through the close event and reject() is the slot that Escape normally
      // triggers; the dialog must withstand both, called directly on the GUI thread.
      dialog.close();
      dialog.reject();
      visible_after_close = dialog.isVisible();
    });
    QThread::msleep(400);  // several ticks after the close request
    job_done = true;
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  // The job sleeps 400 ms after the close request before it sets this flag. Had the request ended
  // execute() early, the flag would still be false here.
  EXPECT_TRUE(job_done);
  EXPECT_TRUE(visible_after_escape);
  EXPECT_TRUE(visible_after_close);
}

// A top-level widget that runs a hook whenever it is painted.
class PaintProbe final : public QWidget {
 public:
  // Runs inside paintEvent on the GUI thread, which is therefore held up for as long as the hook
  // waits. Empty means that nothing happens on a paint.
  std::function<void()> on_paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (on_paint) on_paint();
  }
};

// Fills the options argument of ActiveSession. It overrides nothing, so whatever the base class
// does by default applies.
class NoOptions final : public QuorlitexCore::OptionsAccess {};

// True once `flag` is set, waiting at most `limit` for it.
bool becomes_true(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  // The steady clock does not jump when the system time is changed, so the limit holds.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reads the flag once more after the loop, so a flag set just as the time ran out still counts.
  // With a limit of zero this is a plain read.
  return flag;
}

// A job started first runs while the windows are disabled and frozen: when they are painted
// for the freeze it has begun, but its claim on the session waits until they keep still, and
// so does a request it makes meanwhile. A job that has ended by then still ends the dialog.
// Without the call the worker starts only after the freeze.
TEST_F(ProgressObserverQtTest, AJobStartedFirstClaimsTheSessionOnceTheWindowsAreStill) {
  struct Case {
    const char* name;
    // Whether start_worker_first() is called before execute(). It also sets what the paint hook
    // expects: the job already begun, or not yet.
    bool first;
    bool claims;  // else the job fails at once, as an open of a file of the wrong kind
    FinishState expected;
  };
  const Case cases[] = {
      {"claiming job started first", true, true, FinishState::Ok},
      {"job ending before the freeze", true, false, FinishState::Failed},
      {"claiming job started after the freeze", false, true, FinishState::Ok},
  };
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<NoOptions>()};
  PaintProbe probe;
  probe.resize(120, 80);
  probe.show();
  // A window that is not exposed gets no paint events, and without one the hook would never run,
  // so the test stops here if this fails.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the worker sets them while the GUI thread polls them in the paint hook. The
    // plain flags below are written on the GUI thread.
    std::atomic<bool> started{false}, claimed{false};
    bool painted_in_freeze = false, started_at_freeze = false, claimed_at_freeze = false;
    bool request_ran = false, disabled_at_request = false;
    int done_calls = 0;
    probe.on_paint = [&] {
      // Paints before the run find the busy flag clear and are ignored; the first one with it set
      // is the freeze, and later ones return at once.
      if (!h.busy || painted_in_freeze) return;
      painted_in_freeze = true;
      // The 10 s are an upper bound that ends as soon as the job begins. The 200 ms are waited in
      // full when the job must not begin, so they are kept short.
      started_at_freeze =
          becomes_true(started, c.first ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(200));
      // Holds the freeze for up to another 100 ms to give a wrongly granted claim time to show. In
      // the case without a claim the flag simply stays false.
      if (started_at_freeze) claimed_at_freeze = becomes_true(claimed, std::chrono::milliseconds(100));
    };
    auto observer = create(
        0, 1, false,
        [&](ProgressObserver& o) {
          started = true;
          if (!c.claims) {
            o.finish(FinishState::Failed);
            return;
          }
          // Construction waits until the claim is granted, so the flag set on the next line proves
          // that it was. The claim lasts until the job returns, so it is held during the request
          // below.
          const QuorlitexCore::ActiveSession::WorkerClaim claim(active);
          claimed = true;
          o.interrupt([&] {
            request_ran = true;
            disabled_at_request = !main.isEnabled() && !other.isEnabled();
          });
          o.finish(FinishState::Ok);
        },
        [&](ProgressObserver&) { ++done_calls; });
    // Has to come before execute(): it lets the worker begin while the windows are still being
    // disabled and frozen.
    if (c.first) qt(*observer).start_worker_first();
    probe.update();  // painted by the freeze
    EXPECT_EQ(observer->execute(), c.expected);
    // The hook captures locals of this round by reference, so it is removed before they go out of
    // scope.
    probe.on_paint = nullptr;
    EXPECT_TRUE(painted_in_freeze);
    EXPECT_EQ(started_at_freeze, c.first);
    EXPECT_FALSE(claimed_at_freeze);
    // The job that does not claim returns before it reaches interrupt(), so for it neither the
    // request flag nor the disabled flag is set.
    EXPECT_EQ(request_ran, c.claims);
    EXPECT_EQ(disabled_at_request, c.claims);
    EXPECT_EQ(done_calls, 1);
    EXPECT_FALSE(qt(*observer).isVisible());
    EXPECT_TRUE(main.isEnabled());
  }
}

// Two requests in a row run one after the other, in order.
TEST_F(ProgressObserverQtTest, RequestsRunInOrderAndTheParentStateIsRestored) {
  main.showMaximized();
  // Read back instead of assumed, since the window system decides what state results. The first
  // request then changes it, and execute() must put this value back.
  const Qt::WindowStates before = main.windowState();
  std::vector<int> order;
  auto observer = create(0, 1, false, [&](ProgressObserver& o) {
    o.interrupt([&] {
      // Both requests run on the GUI thread, so the vector needs no lock.
      order.push_back(1);
      main.showNormal();
    });
    o.interrupt([&] { order.push_back(2); });
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(main.windowState(), before);
}

// Requests run as soon as the GUI thread gets to them, not on the 300 ms tick: a burst of
// them sees the animation advance at most once, where one request per tick would see it
// advance with every request.
TEST_F(ProgressObserverQtTest, RequestsDoNotWaitForTheTick) {
  // At one request per 300 ms tick, 20 requests would take about 6 s and show up to 19 changes of
  // the animation step.
  constexpr int kRequests = 20;
  std::vector<int> frames;
  auto observer = create(0, 1, false, [&](ProgressObserver& o) {
    for (int i = 0; i < kRequests; ++i)
      o.interrupt([&] { frames.push_back(qt(o).animation_step()); });
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  // Stops the test on a short vector, because the loop below indexes up to kRequests - 1.
  ASSERT_EQ(frames.size(), std::size_t{kRequests});
  int changes = 0;
  // Counts the neighbours that differ: steps 4, 4, 5, 5 give 1. One change is allowed because a
  // tick may happen to fall into the burst.
  for (int i = 1; i < kRequests; ++i) changes += frames[i] != frames[i - 1] ? 1 : 0;
  EXPECT_LE(changes, 1);
}

// The dialog is frameless from its construction: running it keeps its flags (those of a
// plain dialog made frameless), so it is not re-parented, and its form not restyled, on the
// way to being shown.
TEST_F(ProgressObserverQtTest, RunsFramelessWithoutReparentingTheDialog) {
  // Counts the ParentChange events sent to the dialog and passes them on, so watching does not
  // alter its behaviour.
  struct ParentChanges : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::ParentChange) ++count;
      return QObject::eventFilter(watched, event);
    }
  };
  // The reference for the expected flags: Qt's own defaults for a dialog with this parent plus the
  // frameless hint, so they need not be spelled out.
  QDialog plain(&main);
  plain.setWindowFlags(plain.windowFlags() | Qt::FramelessWindowHint);
  for (const int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    Qt::WindowFlags shown;
    auto observer = create(1, mode, true, [&](ProgressObserver& o) {
      o.interrupt([&] { shown = qt(o).windowFlags(); });
      o.finish(FinishState::Ok);
    });
    EXPECT_EQ(qt(*observer).windowFlags(), plain.windowFlags());
    // Installed after construction, so what is counted is the work of execute() alone.
    ParentChanges changes;
    qt(*observer).installEventFilter(&changes);
    EXPECT_EQ(observer->execute(), FinishState::Ok);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(shown, plain.windowFlags());
    EXPECT_TRUE(shown.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(qt(*observer).parentWidget(), &main);
    qt(*observer).removeEventFilter(&changes);
  }
}

// Nothing is executing, so there is no loop that would pick up a queued request. A call from the
// GUI thread has to run the lambda directly, before it returns.
TEST_F(ProgressObserverQtTest, InterruptOnTheGuiThreadRunsAtOnce) {
  auto observer = create(0, 1, false, [](ProgressObserver& o) { o.finish(FinishState::Ok); });
  bool ran = false;
  observer->interrupt([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The request runs with the dialog out of sight and the busy flag cleared; both come back.
TEST_F(ProgressObserverQtTest, InterruptWith3dViewMovesTheDialogAwayAndBack) {
  Widget view;
  h.view = &view;
  using V = KestMath::Vec3Prototype<double>;
  view.GetCamera().SetState({V(1, 2, 3), V(0, 0, -1), V(0, 1, 0), V(1, 0, 0)});
  // Read back from the camera instead of reusing the literals, so that any adjustment made by
  // SetState does not disturb the later comparison.
  const QuorlitexCore::CameraState saved = view.GetCamera().GetState();
  QRect during, before;
  bool busy_during = true;
  auto observer = create(0, 1, false, [&](ProgressObserver& o) {
    o.interrupt([&] { before = qt(o).geometry(); });
    o.interrupt_with_3d_view([&] {
      during = qt(o).geometry();
      busy_during = h.busy;
      // A screenshot request moves the camera; the view gets its camera back afterwards.
      view.GetCamera().SetState({V(9, 9, 9), V(-1, 0, 0), V(0, 0, 1), V(0, 1, 0)});
    });
    o.interrupt([&] { EXPECT_EQ(view.GetCamera().GetState(), saved); });
    o.interrupt([&] { EXPECT_EQ(qt(o).geometry(), before); });
    // Checked on the worker after the view request: the flag, clear while that request ran, must
    // be set again while the job goes on.
    EXPECT_TRUE(h.busy);
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_FALSE(busy_during);
  int left = INT_MAX, top = INT_MAX;
  for (QScreen* s : QGuiApplication::screens()) {
    left = std::min(left, s->availableGeometry().left());
    top = std::min(top, s->availableGeometry().top());
  }
  // The dialog is parked beyond the top left corner of all screens with 100 px to spare. With one
  // screen at (0, 0) and a 300 x 300 dialog that is (-400, -400).
  EXPECT_EQ(during.topLeft(), QPoint(left - during.width() - 100, top - during.height() - 100));
  // The view is a local of this test, while the harness belongs to the fixture and outlives it.
  h.view = nullptr;
}

// What each display mode shows.
TEST_F(ProgressObserverQtTest, DisplayModes) {
  struct Case {
    int mode, levels;
    bool image, estimated, elapsed, bar1, bar2;
    const char* estimate_text;
  };
  // In mode 3 `levels` acts as a bit mask: 1 shows the first bar, 2 the second, 3 both and 0 none.
  // The other modes show no bars whatever the levels, and mode 7 shows just the image.
  const Case cases[] = {
      {1, 3, true, true, false, false, false, "might take a few minutes..."},
      {2, 1, true, true, false, false, false, "might take a few minutes or longer..."},
      {3, 1, false, false, true, true, false, nullptr},
      {3, 2, false, false, true, false, true, nullptr},
      {3, 3, false, false, true, true, true, nullptr},
      {3, 0, false, false, true, false, false, nullptr},
      {7, 3, true, false, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " levels " << c.levels);
    auto observer = create(c.levels, c.mode, true, {});
    const Ui_ProgressUI& ui = qt(*observer).form();
    // The dialog is never shown here, so isVisible() would be false for all its children;
    // isHidden() tells whether a widget itself was hidden.
    EXPECT_EQ(!ui.imageFrame->isHidden(), c.image);
    EXPECT_EQ(!ui.estimatedTime->isHidden(), c.estimated);
    EXPECT_EQ(!ui.elapsedTime->isHidden(), c.elapsed);
    EXPECT_EQ(!ui.progressFrame1->isHidden(), c.bar1);
    EXPECT_EQ(!ui.progressFrame2->isHidden(), c.bar2);
    if (c.estimate_text) {
      EXPECT_EQ(ui.estimatedTime->text(), c.estimate_text);
    }
    EXPECT_EQ(ui.title->text(), "Test");
    if (c.mode != 3) {
      EXPECT_EQ(qt(*observer).width(), qt(*observer).height());
      EXPECT_FALSE(ui.image->pixmap().isNull());
    } else {
      EXPECT_EQ(ui.progressLayout->contentsMargins(), QMargins(12, 12, 12, 12));
      EXPECT_EQ(ui.elapsedTime->text().size(), 8);  // hh:mm:ss
    }
  }
  auto plain = create(0, 1, false, {});
  EXPECT_TRUE(qt(*plain).form().cancelFrame->isHidden());
}

// The counters of the two levels in mode 3.
TEST_F(ProgressObserverQtTest, LevelCounters) {
  struct Case {
    int levels;
    Index index;
    int current, maximum;
    const char* counter;  // nullptr: the level is not shown and nothing changes
    int bar_value, bar_maximum;
  };
  // 1 of 3 gives 33 %. 0 of 0 is shown against a maximum of 1, and 150 of 100 is capped at 100.
  // 2147483000 of 2147483600 is 99.99997 %, so 99 shows that the value is cut and not rounded, and
  // that multiplying by 100 must not overflow an int.
  const Case cases[] = {
      {1, Index::First, 50, 100, "50 %", 50, 100},
      {1, Index::First, 1, 3, "33 %", 1, 3},
      {1, Index::First, 0, 0, "0 %", 0, 1},
      {1, Index::First, 150, 100, "100 %", 100, 100},
      {3, Index::Second, 7, 7, "100 %", 7, 7},
      {2, Index::Second, 2147483000, 2147483600, "99 %", 2147483000, 2147483600},
      {2, Index::First, 10, 20, nullptr, 0, 0},
      {1, Index::Second, 10, 20, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "levels " << c.levels << " current " << c.current);
    auto observer = create(c.levels, 3, false, {});
    ProgressObserverQt& o = qt(*observer);
    const bool second = c.index == Index::Second;
    QLabel* counter = second ? o.form().progressCounter2 : o.form().progressCounter1;
    QLabel* info = second ? o.form().progressInfo2 : o.form().progressInfo1;
    QProgressBar* bar = second ? o.form().progress2 : o.form().progress1;
    const QString before = counter->text();
    const QString info_before = info->text();
    // Fills the level's fields and updates the form directly on the GUI thread, so no worker or
    // tick is involved.
    o.level(c.index).text = L"Step";
    o.level(c.index).maximum = c.maximum;
    o.level(c.index).current = c.current;
    o.do_update_ui(c.index);
    // Level 2 leaves out the first bar and level 1 the second, so an update of the missing one
    // must leave its labels as they were.
    if (!c.counter) {
      EXPECT_EQ(counter->text(), before);
      EXPECT_EQ(info->text(), info_before);
      continue;
    }
    EXPECT_EQ(counter->text(), c.counter);
    EXPECT_EQ(info->text(), "Step");
    EXPECT_EQ(bar->value(), c.bar_value);
    EXPECT_EQ(bar->maximum(), c.bar_maximum);
  }
}

}  // namespace
}  // namespace quorlitex
