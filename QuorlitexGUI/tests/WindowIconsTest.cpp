// The drawn icons in the shown window, on the plate session with results: the buttons of the
// tool strip show pictures that differ from each other, and the status column of the paths
// table draws a major violation with other pixels than a path that keeps its requirement.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kPlateResults =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_results.qxs3");

int distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The pixels of a grabbed button that are not its background (the colour of its corner).
std::vector<QRgb> ink_of(const QImage& button) {
  const QRgb background = button.pixel(1, 1);
  std::vector<QRgb> ink(std::size_t(button.width()) * button.height(), 0);
  for (int y = 0; y < button.height(); ++y)
    for (int x = 0; x < button.width(); ++x)
      if (distance(button.pixel(x, y), background) > 60) ink[std::size_t(y) * button.width() + x] = button.pixel(x, y) | 0xFF000000u;
  return ink;
}

int count_if_pixel(const QImage& image, const std::function<bool(QRgb)>& wanted) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += wanted(image.pixel(x, y));
  return n;
}

bool paprika(QRgb p) { return qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) > 20 && qBlue(p) < 120; }
bool fern(QRgb p) { return qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 130; }

class WindowIcons : public ShownController {};

TEST_F(WindowIcons, ToolStripButtonsShowDistinctPictures) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  QApplication::processEvents();
  QWidget* strip = f().widgetIcons;
  ASSERT_TRUE(strip->isVisible());
  const QImage shot = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal ratio = shot.devicePixelRatio();

  struct Grabbed {
    QString name;
    QSize size;
    std::vector<QRgb> ink;
  };
  std::vector<Grabbed> buttons;
  for (QAbstractButton* button : strip->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    const QRect area(button->mapTo(strip, QPoint(0, 0)) * ratio, button->size() * ratio);
    const QImage image = shot.copy(area);
    Grabbed g{button->objectName(), image.size(), ink_of(image)};
    const auto inked = std::count_if(g.ink.begin(), g.ink.end(), [](QRgb p) { return p != 0; });
    // Every button shows a picture of more than a few pixels.
    EXPECT_GT(inked, image.width() * image.height() / 25) << g.name.toStdString();
    buttons.push_back(std::move(g));
  }
  // The grid's buttons, the selection button, undo and redo, measuring and the screenshot.
  ASSERT_GE(buttons.size(), 12u);
  for (std::size_t a = 0; a < buttons.size(); ++a)
    for (std::size_t b = a + 1; b < buttons.size(); ++b) {
      if (buttons[a].size != buttons[b].size) continue;
      int differ = 0, inked = 0;
      for (std::size_t i = 0; i < buttons[a].ink.size(); ++i) {
        const QRgb pa = buttons[a].ink[i], pb = buttons[b].ink[i];
        if (pa == 0 && pb == 0) continue;
        ++inked;
        differ += pa == 0 || pb == 0 || distance(pa, pb) > 60;
      }
      EXPECT_GT(differ, inked / 5) << buttons[a].name.toStdString() << " looks like " << buttons[b].name.toStdString();
    }
}

TEST_F(WindowIcons, MajorViolationAndKeptPathDifferInTheStatusColumn) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  f().tabWidget->setCurrentIndex(3);
  QApplication::processEvents();
  PathsListView* view = f().tabResults->findChild<PathsListView*>();
  ASSERT_NE(view, nullptr);

  // The first path far shorter than its requirement: a major violation. The others judged
  // kept by the user's tag (the table hides paths evaluated within their requirement, so a
  // kept path shows there only through the tag).
  {
    auto session = app->session().write();
    const QuorlitexCore::ComputationResults* stored = QuorlitexCore::get_current_computation_results(*session);
    ASSERT_NE(stored, nullptr);
    ASSERT_GE(stored->paths.size(), 2u);
    auto& paths = const_cast<QuorlitexCore::ComputationResults*>(stored)->paths;
    paths.front().path.length = 0.001;
    for (std::size_t i = 1; i < paths.size(); ++i) paths[i].user_tag = QuorlitexCore::kTagOk;
    const auto compare = app->session().get_options().create_violation_compare();
    session->m_session_view.set_paths(QuorlitexCore::compute_path_list(*session, *compare));
  }
  if (auto* model = dynamic_cast<PathsModel*>(view->model())) model->refresh();
  view->clearSelection();
  QApplication::processEvents();

  // The rows by the icon the model gives them.
  const auto image_of = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
  const QImage major_icon = image_of(app->resources().icon("violation_major"));
  const QImage kept_icon = image_of(app->resources().icon("violation_tagok"));
  QAbstractItemModel& rows = *view->model();
  int major_row = -1, kept_row = -1;
  for (int r = 0; r < rows.rowCount(); ++r) {
    const QImage icon = image_of(rows.index(r, 0).data(Qt::DecorationRole).value<QIcon>());
    if (icon == major_icon && major_row < 0) major_row = r;
    if (icon == kept_icon && kept_row < 0) kept_row = r;
  }
  ASSERT_GE(major_row, 0);
  ASSERT_GE(kept_row, 0);

  const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal ratio = shot.devicePixelRatio();
  const auto cell = [&](int row) {
    const QRect r = view->visualRect(rows.index(row, 0));
    return shot.copy(QRect(r.topLeft() * ratio, r.size() * ratio));
  };
  const QImage major = cell(major_row), kept = cell(kept_row);
  ASSERT_EQ(major.size(), kept.size());
  ASSERT_FALSE(major.isNull());
  int differ = 0;
  for (int y = 0; y < major.height(); ++y)
    for (int x = 0; x < major.width(); ++x) differ += distance(major.pixel(x, y), kept.pixel(x, y)) > 60;
  EXPECT_GT(differ, 40);
  // Paprika for the violation, fern for the kept requirement, never the other way round.
  EXPECT_GT(count_if_pixel(major, paprika), 30);
  EXPECT_EQ(count_if_pixel(major, fern), 0);
  EXPECT_GT(count_if_pixel(kept, fern), 30);
  EXPECT_EQ(count_if_pixel(kept, paprika), 0);
}

}  // namespace
}  // namespace quorlitex
