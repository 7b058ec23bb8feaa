// Loads, imports, resets, computations and meta-data applications run their work on the
// progress window's worker thread while the window's own thread keeps serving events. The
// window's objects (panels, models, the 3D view) must hear of the session only on their own
// thread and never read it while the worker holds it: every round below is checked by the
// thread check that the window installs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/GuiThreadCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kFixtures = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/");
const QString kTwoCubes = kFixtures + "two_cubes.qxs3";
const QString kPlateResults = kFixtures + "two_boxes_plate_results.qxs3";
const QString kPlate = kFixtures + "two_boxes_plate.qxs3";
const QString kBoardJob = kFixtures + "odb/corner_outside";

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + "; ";
  return text;
}

bool progress_window_shown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<ProgressObserverQt*>(w) && w->isVisible()) return true;
  return false;
}

// Every notification of the session, with whether it came on the window's thread and
// whether a progress window (a worker job) was running then.
struct Listener {
  explicit Listener(QuorlitexCore::ActiveSession& session) { session.changed.connect(slot); }
  int calls = 0;
  int off_thread = 0;
  int during_job = 0;
  KestEventSystem::Slot<void()> slot{[this] {
    ++calls;
    if (!GuiThreadCheck::on_gui_thread()) ++off_thread;
    if (progress_window_shown()) ++during_job;
  }};
};

// Answers the board import's options dialog with "Import".
class ImportAnswerer {
 public:
  ImportAnswerer() {
    QObject::connect(&poll, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* options = dynamic_cast<OdbImportOptionsDialogQt*>(w);
        if (!options || !options->isVisible()) continue;
        for (QPushButton* button : options->findChildren<QPushButton*>())
          if (button->text() == "Import") {
            button->click();
            break;
          }
        if (options->isVisible()) options->reject();
      }
    });
    poll.start(20);
  }

 private:
  QTimer poll;
};

// While a progress window runs, keeps asking every item view and the 3D view of the main
// window to lay out and repaint, as the window system and the views' own timers do, and
// resizes the window by a pixel now and then, as a window manager may: each would make a
// view ask its model, which reads the session. The window gets its size back at the end.
class Stirrer {
 public:
  explicit Stirrer(QWidget& window) : window(window), size(window.size()) {
    QObject::connect(&poll, &QTimer::timeout, [this, &window] {
      if (!progress_window_shown()) return;
      ++rounds;
      if (rounds % 8 == 0) window.resize(size.width() - (rounds / 8) % 2, size.height());
      window.update();
      for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible()) continue;
        view->updateGeometry();
        view->viewport()->update();
        QCoreApplication::postEvent(view, new QEvent(QEvent::LayoutRequest));
      }
      for (QWidget* w : window.findChildren<QWidget*>())
        if (w->inherits("QOpenGLWidget")) w->update();
    });
    poll.start(2);
  }
  ~Stirrer() {
    poll.stop();
    window.resize(size);
  }
  int rounds = 0;

 private:
  QWidget& window;
  const QSize size;
  QTimer poll;
};

// The first child of the type.
template <class T>
T* find_widget(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

class LoadThreads : public ShownController {
 protected:
  void SetUp() override {
    ShownController::SetUp();
    GuiThreadCheck::instance().clear();
  }
  static std::size_t components() { return app->session().read().m_model.m_components.size(); }
};

// Dozens of loads of two sessions back to back, resets and closes between them and a damaged
// file: the listeners run on the window's thread only, never while a worker job runs, and the
// thread check finds nothing.
TEST_F(LoadThreads, RepeatedLoadsAndResetsReachTheListenersOnlyOnTheWindowsThread) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString damaged = dir.filePath("damaged.qxs3");
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a session");
  }
  Listener listener(app->session());
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const bool plate = round % 2 == 1;
    ASSERT_TRUE(app->do_reset_and_import(plate ? kPlateResults : kTwoCubes));
    EXPECT_EQ(components(), plate ? 3u : 2u);
    EXPECT_FALSE(app->session().notifications_blocked());
    switch (round % 5) {
      case 0: app->reset(false); break;
      case 1: app->close_session(false); break;
      case 2: EXPECT_FALSE(app->do_reset_and_import(damaged)); break;
      default: break;
    }
  }
  QTest::qWait(20);  // a notification still posted to the window's thread arrives
  EXPECT_GE(listener.calls, 30);
  EXPECT_EQ(listener.off_thread, 0);
  EXPECT_EQ(listener.during_job, 0);
  EXPECT_FALSE(app->session().notification_deferred());
  EXPECT_TRUE(GuiThreadCheck::instance().violations().empty())
      << joined(GuiThreadCheck::instance().violations());
}

// A board job imported a few times (each into a fresh session), between session loads.
TEST_F(LoadThreads, BoardImportsBetweenLoadsKeepTheListenersOnTheWindowsThread) {
  ImportAnswerer answerer;
  Listener listener(app->session());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(app->do_reset_and_import(kBoardJob)) << pane().toStdString();
    EXPECT_GT(components(), 0u);
    ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
    EXPECT_EQ(components(), 2u);
  }
  QTest::qWait(20);
  EXPECT_EQ(listener.off_thread, 0);
  EXPECT_EQ(listener.during_job, 0);
  EXPECT_TRUE(GuiThreadCheck::instance().violations().empty())
      << joined(GuiThreadCheck::instance().violations());
}

// After stirred worker runs: the stirring happened, every notification reached the window's
// thread after its job, the window paints again and no access raced with the worker.
void expect_runs_kept_to_the_worker(const Stirrer& stirrer, const Listener& listener, const QWidget& window) {
  QTest::qWait(20);
  EXPECT_GT(stirrer.rounds, 0) << "the runs were not stirred";
  EXPECT_EQ(listener.off_thread, 0);
  EXPECT_EQ(listener.during_job, 0);
  EXPECT_TRUE(window.updatesEnabled());
  EXPECT_TRUE(GuiThreadCheck::instance().violations().empty())
      << joined(GuiThreadCheck::instance().violations());
}

// Computations on the real engines while the analysis tab's rules table and the 3D view are
// shown: the tab is switched to right before each run (its layout and the views' timers are
// still due when the worker starts) and the window is asked to lay out and repaint all
// through the run. No view reads the session while the worker holds it; the results arrive.
TEST_F(LoadThreads, ComputationsWithTheViewsShownLeaveTheSessionToTheWorker) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  ComputeFrame* frame = find_widget<ComputeFrame>(f().tabAnalysis);
  ASSERT_NE(frame, nullptr);
  Stirrer stirrer(*services->main_window);
  Listener listener(app->session());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    f().tabWidget->setCurrentIndex(2);
    frame->options_box()->clearance_box->setChecked(true);
    frame->options_box()->creepage_box->setChecked(round % 2 == 0);
    ASSERT_TRUE(frame->buttons_frame()->all_button->isEnabled());
    frame->buttons_frame()->all_button->click();
    const QuorlitexCore::ComputationResults* results =
        QuorlitexCore::get_current_computation_results(app->session().read());
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->paths.empty());
    EXPECT_EQ(f().tabWidget->currentIndex(), 3);
    EXPECT_FALSE(app->session().notifications_blocked());
  }
  expect_runs_kept_to_the_worker(stirrer, listener, *services->main_window);
}

// "Apply Meta Data" on an imported board while its parts are listed and the window is asked
// to lay out and repaint all through the run, a few times (each on a fresh import).
TEST_F(LoadThreads, MetaDataApplicationsWithThePartsShownLeaveTheSessionToTheWorker) {
  ImportAnswerer answerer;
  Stirrer stirrer(*services->main_window);
  Listener listener(app->session());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(app->do_reset_and_import(kBoardJob)) << pane().toStdString();
    ASSERT_EQ(app->workflow_step(), 2);
    f().tabWidget->setCurrentIndex(0);
    const PaneMark mark;
    f().buttonMetaApply->click();
    ASSERT_TRUE(mark.since().contains("Apply Meta Data finished after")) << mark.since().toStdString();
    EXPECT_EQ(app->workflow_step(), 3);
    EXPECT_FALSE(app->session().read().current_domain().electric_nets_const().nets().empty());
    EXPECT_FALSE(app->session().notifications_blocked());
  }
  expect_runs_kept_to_the_worker(stirrer, listener, *services->main_window);
}

// The check itself: a notification asked for on another thread waits for the window's
// thread, a GUI-facing signal emitted there is recorded, and so is a read of the session on
// the window's thread while another thread holds it.
TEST_F(LoadThreads, TheThreadCheckCatchesWhatAWorkerWouldDoToTheWindow) {
  GuiThreadCheck& check = GuiThreadCheck::instance();
  check.set_abort_on_violation(false);
  QuorlitexCore::ActiveSession& session = app->session();
  Listener listener(session);

  // A write handle released on a worker: no listener runs there; the window's thread hears
  // of it once, later.
  std::thread([&] { auto handle = session.write(); }).join();
  EXPECT_EQ(listener.calls, 0);
  EXPECT_TRUE(session.notification_deferred());
  QTest::qWait(20);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.off_thread, 0);
  EXPECT_FALSE(session.notification_deferred());
  EXPECT_TRUE(check.violations().empty()) << joined(check.violations());

  // The 3D view's session signal emitted on a worker is recorded.
  std::thread([] { app->core().get_view3d_controller().session_replaced.emit(); }).join();
  ASSERT_EQ(check.violations().size(), 1u);
  EXPECT_NE(check.violations()[0].find("session_replaced"), std::string::npos) << check.violations()[0];

  // The session read here while a worker holds it, and again once the worker has let go.
  check.clear();
  std::atomic<bool> claimed{false}, done{false};
  std::thread worker([&] {
    const QuorlitexCore::ActiveSession::WorkerClaim claim(session);
    claimed = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (void)session.read();
  {
    // Served for a waiting worker: no fault.
    const QuorlitexCore::ActiveSession::ClaimPause pause;
    (void)session.read();
  }
  done = true;
  worker.join();
  (void)session.read();
  ASSERT_EQ(check.violations().size(), 1u);
  EXPECT_NE(check.violations()[0].find("read"), std::string::npos) << check.violations()[0];
  check.clear();
  check.set_abort_on_violation(true);
}

}  // namespace
}  // namespace quorlitex
