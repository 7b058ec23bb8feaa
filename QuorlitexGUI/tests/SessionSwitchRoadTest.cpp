// A session opened over another in the shown program: the 3D view's frame shows the new
// session alone. The computed plate session draws its creepage and clearance paths in red and
// blue; after opening the plate without results, or the two cubes, over it (its Results tab
// shown and a path selected), no red pixel is left where the new session, opened after a reset,
// has none; and the output pane says nothing of the results tab's wiring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

QString fixture(const char* name) {
  return QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/" + name);
}

void settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
  }
}

// Red as the paths and error faces are drawn, at any shade (creepage 255, 120, 33, unselected
// paths at 70 %; error 255, 0, 0), not the pink of unassigned faces (255, 105, 105).
bool red(QRgb pixel) {
  const QColor c = QColor::fromRgb(pixel);
  const int r = c.red(), g = c.green(), b = c.blue();
  return r > 130 && r - g > 60 && r - b > 100 && (g - b > 30 || g + b < 60);
}

class SessionSwitchRoad : public ShownController {
 protected:
  static QImage frame() {
    f().openGLWidget->update();
    settle();
    return f().openGLWidget->grabFramebuffer();
  }
  static int red_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (red(image.pixel(x, y))) ++count;
    return count;
  }
  // Red pixels of `image` where `clean` has none.
  static int stray_red(const QImage& image, const QImage& clean) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (red(image.pixel(x, y)) && !red(clean.pixel(x, y))) ++count;
    return count;
  }
  // The computed session with its Results tab clicked and the first path clicked.
  static void open_results_and_pick_a_path() {
    ASSERT_TRUE(app->do_reset_and_import(fixture("two_boxes_plate_results.qxs3")));
    settle();
    QTabBar* tabs = f().tabWidget->tabBar();
    ASSERT_TRUE(tabs->isTabEnabled(3));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
    settle();
    PathsListView* table = nullptr;
    for (QWidget* w : f().tabResults->findChildren<QWidget*>())
      if (auto* v = dynamic_cast<PathsListView*>(w)) table = v;
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table->model()->rowCount(), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
    settle();
    // One path selected: its visualization controls are there to use.
    for (QCheckBox* box : f().tabResults->findChildren<QCheckBox*>())
      if (box->text() == "Highlight Path") EXPECT_TRUE(box->isEnabled());
  }
};

TEST_F(SessionSwitchRoad, NoRedIsLeftOfThePreviousSessionsPaths) {
  const PaneMark mark;
  // Warnings are the pane's red lines.
  const auto red_lines = [] {
    QStringList lines;
    for (QTextBlock b = f().output->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() == QColor(0xe5, 0x52, 0x35)) {
          lines << b.text();
          break;
        }
    return lines;
  };
  const qsizetype red_before = red_lines().size();
  for (const char* next : {"two_boxes_plate.qxs3", "two_cubes.qxs3"}) {
    SCOPED_TRACE(next);
    app->reset(false);
    ASSERT_TRUE(app->do_reset_and_import(fixture(next)));
    f().tabWidget->setCurrentIndex(0);
    const QImage clean = frame();

    open_results_and_pick_a_path();
    const QImage before = frame();
    ASSERT_GT(red_pixels(before), 20) << "the computed session draws its paths in red";

    ASSERT_TRUE(app->do_reset_and_import(fixture(next)));
    // The first frame drawn after the switch, before any event is handled, and the settled one.
    const QImage first = f().openGLWidget->grabFramebuffer();
    f().tabWidget->setCurrentIndex(0);
    const QImage after = frame();
    ASSERT_EQ(first.size(), clean.size());
    ASSERT_EQ(after.size(), clean.size());
    EXPECT_EQ(stray_red(first, clean), 0);
    EXPECT_EQ(stray_red(after, clean), 0);
  }
  // Making and taking down the results tab tells the user nothing about its wiring.
  EXPECT_FALSE(mark.since().contains("No Slot Connected")) << mark.since().toStdString();
  EXPECT_FALSE(mark.since().contains("Visualization controls disabled")) << mark.since().toStdString();
  // Nor do ordinary states (a session without results, no saved filters) show as warnings.
  EXPECT_EQ(red_lines().mid(red_before).join('\n').toStdString(), "");
}

}  // namespace
}  // namespace quorlitex
