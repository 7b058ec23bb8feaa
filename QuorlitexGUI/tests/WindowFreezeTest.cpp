// The windows held still while a worker owns the session: no layout, resize or repaint
// reaches a frozen window's views (so none asks its model), the progress window still lays
// out, and thawing lays out and repaints what was held.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/qt/WindowFreeze.h"
#include "foundation/tests/QtTestChecks.h"

namespace quorlitex {
namespace {

// Counts every question of its view.
class CountingModel final : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    ++asked;
    return parent.isValid() ? 0 : 20;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    ++asked;
    return parent.isValid() ? 0 : 3;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    ++asked;
    return role == Qt::DisplayRole ? QVariant(QString("cell %1.%2").arg(index.row()).arg(index.column())) : QVariant();
  }
  mutable int asked = 0;
};

// A shown window with a table over the counting model.
struct ViewWindow {
  ViewWindow() {
    auto* layout = new QVBoxLayout(&window);
    view = new QTreeView();
    view->setModel(&model);
    layout->addWidget(view);
    window.resize(400, 300);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
  }
  // What a window system or a view's own state change asks of it.
  void stir() {
    view->updateGeometry();
    view->viewport()->update();
    window.update();
    QCoreApplication::postEvent(view, new QEvent(QEvent::LayoutRequest));
    QCoreApplication::postEvent(&window, new QEvent(QEvent::LayoutRequest));
  }
  CountingModel model;
  QWidget window;
  QTreeView* view = nullptr;
};

TEST(WindowFreeze, AFrozenWindowAsksNothingOfItsModelUntilThawed) {
  ViewWindow frozen;
  // The progress window: its layout keeps working.
  QWidget progress;
  auto* label = new QLabel("short");
  (new QVBoxLayout(&progress))->addWidget(label);
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));

  WindowFreeze freeze(&progress);
  ASSERT_TRUE(freeze.frozen());
  EXPECT_FALSE(frozen.window.updatesEnabled());
  EXPECT_TRUE(progress.updatesEnabled());
  frozen.model.asked = 0;
  for (int i = 0; i < 5; ++i) {
    frozen.stir();
    QTest::qWait(10);
  }
  EXPECT_EQ(frozen.model.asked, 0);
  EXPECT_GT(freeze.held(), 0u);
  // The progress window's label grows with its text while the other window is frozen.
  const int before = label->sizeHint().width();
  label->setText("a much longer text than before");
  QTRY_VERIFY(label->width() > before);

  freeze.thaw();
  EXPECT_FALSE(freeze.frozen());
  EXPECT_EQ(freeze.held(), 0u);
  EXPECT_TRUE(frozen.window.updatesEnabled());
  QTRY_VERIFY(frozen.model.asked > 0);
}

// A frozen window resized (by a window manager) lays out nothing until the thaw, which lays
// its last size out.
TEST(WindowFreeze, AResizeOfAFrozenWindowIsLaidOutAtTheThaw) {
  ViewWindow frozen;
  const QSize view_before = frozen.view->size();
  WindowFreeze freeze(nullptr);
  frozen.model.asked = 0;
  frozen.window.resize(500, 360);
  QTest::qWait(20);
  frozen.window.resize(520, 380);
  QTest::qWait(20);
  EXPECT_EQ(frozen.view->size(), view_before);
  EXPECT_EQ(frozen.model.asked, 0);
  freeze.thaw();
  QTRY_VERIFY(frozen.view->width() > view_before.width());
  EXPECT_GT(frozen.view->height(), view_before.height());
  EXPECT_LE(frozen.view->width(), 520);
  QTRY_VERIFY(frozen.model.asked > 0);
}

// Freezing again after a thaw (a request the worker waited for) holds again; a second thaw
// and the end of the freeze change nothing more; a window whose updates were off stays so.
TEST(WindowFreeze, RefreezesAndLeavesWindowsItDidNotFreezeAsTheyWere) {
  ViewWindow frozen;
  ViewWindow quiet;
  quiet.window.setUpdatesEnabled(false);
  {
    WindowFreeze freeze(nullptr);
    freeze.thaw();
    freeze.thaw();
    EXPECT_TRUE(frozen.window.updatesEnabled());
    QTest::qWait(20);
    freeze.freeze();
    EXPECT_FALSE(frozen.window.updatesEnabled());
    frozen.model.asked = 0;
    frozen.stir();
    QTest::qWait(20);
    EXPECT_EQ(frozen.model.asked, 0);
    EXPECT_GT(freeze.held(), 0u);
  }
  EXPECT_TRUE(frozen.window.updatesEnabled());
  EXPECT_FALSE(quiet.window.updatesEnabled());
  QTRY_VERIFY(frozen.model.asked > 0);
}

// Counts its paints.
class PaintCounter final : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Freezing paints what is due and nothing else: a widget made dirty just before (a disabled
// look) is painted before the freeze returns, a clean one beside it is not painted again.
TEST(WindowFreeze, PaintsWhatIsDueBeforeItHolds) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* due = new PaintCounter();
  auto* clean = new PaintCounter();
  layout->addWidget(due);
  layout->addWidget(clean);
  window.resize(200, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTRY_VERIFY(due->paints > 0 && clean->paints > 0);
  QTest::qWait(20);
  for (const bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "disabled" : "updated");
    due->paints = clean->paints = 0;
    if (disable)
      due->setEnabled(false);
    else
      due->update();
    {
      WindowFreeze freeze(nullptr);
      EXPECT_GE(due->paints, 1);
      EXPECT_EQ(clean->paints, 0);
      EXPECT_FALSE(window.updatesEnabled());
    }
    due->setEnabled(true);
    QTest::qWait(20);
  }
}

// Shows a number and notes the one each paint showed.
class NumberPainter final : public QWidget {
 public:
  int number = 0;
  int paints = 0;
  int painted = -1;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    painted = number;
  }
};

// The work the freeze runs first may make a widget dirty again after the window asked for its
// paint (a view's timer for its geometry): the window is painted once, after all of it, and
// shows its last state, whether the work came before the request, after it or both. A window
// the freeze leaves alone (the kept one) paints as ever.
TEST(WindowFreeze, PaintsEachWindowOnceAfterTheWorkItRuns) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* shown = new NumberPainter();
  layout->addWidget(shown);
  QWidget kept;
  auto* kept_shown = new NumberPainter();
  (new QVBoxLayout(&kept))->addWidget(kept_shown);
  for (QWidget* w : {&window, &kept}) {
    w->resize(200, 200);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  QTRY_VERIFY(shown->paints > 0 && kept_shown->paints > 0);
  QTest::qWait(20);
  struct Case {
    const char* name;
    bool dirty_before;  // updated before the freeze
    bool timer_after;   // a zero timer changes and updates it while the freeze runs the work
  };
  const Case cases[] = {{"before only", true, false}, {"timer only", false, true}, {"both", true, true}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown->paints = kept_shown->paints = 0;
    if (c.dirty_before) {
      shown->number = ++number;
      shown->update();
      kept_shown->update();
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, shown, [&] {
      shown->number = ++number;
      shown->update();
    });
    if (c.timer_after) timer.start(0);
    {
      WindowFreeze freeze(&kept);
      EXPECT_EQ(shown->paints, 1);
      EXPECT_EQ(shown->painted, number);
      EXPECT_FALSE(window.updatesEnabled());
      // Painted as ever, by the freeze's run of the work.
      if (c.dirty_before) {
        EXPECT_EQ(kept_shown->paints, 1);
      }
      shown->paints = 0;
    }
    // Held no longer: the thaw's repaint and a later request are served.
    QTRY_VERIFY(shown->paints >= 1);
    QTest::qWait(20);
    shown->paints = 0;
    shown->update();
    QTRY_VERIFY(shown->paints >= 1);
  }
}

// A held widget that goes while frozen is not sent anything at the thaw.
TEST(WindowFreeze, AWidgetDeletedWhileFrozenIsLeftOut) {
  ViewWindow frozen;
  WindowFreeze freeze(nullptr);
  auto gone = std::make_unique<QWidget>(&frozen.window);
  QCoreApplication::postEvent(gone.get(), new QEvent(QEvent::LayoutRequest));
  QTest::qWait(10);
  EXPECT_GE(freeze.held(), 1u);
  gone.reset();
  freeze.thaw();
  QTest::qWait(10);
  EXPECT_TRUE(frozen.window.updatesEnabled());
}

}  // namespace
}  // namespace quorlitex
