// The distance measuring mode in the shown program on the two boxes on a plate (box A at x
// 13..18, box B at x 22..27, both y 7.5..12.5 and z 2..7): two components picked by clicks in
// the view are 4 mm apart, the result segment shows between the boxes, and Escape steps back
// and then leaves the mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <QMenu>
#include <QTest>
#include <QVector4D>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "KestGeometry/tests/support/GridCube.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using DrVec = KestMath::Vec3Prototype<double>;

const QString kDistanceRoadPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

// Records the texts of the labels of every window shown while it lives.
class DrShownTexts : public QObject {
 public:
  DrShownTexts() { qApp->installEventFilter(this); }
  ~DrShownTexts() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
        for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    return false;
  }
  QStringList texts;
};

class DistanceRoad : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller(); }
  static Widget& view() { return *f().openGLWidget; }
  static DistanceManager& tool() { return *app->distance_manager(); }
  static QImage grab() {
    QApplication::processEvents();
    return view().grabFramebuffer();
  }
  static QPoint projected(const QImage& frame, const DrVec& p) {
    const QVector4D clip =
        view().GetCamera().GetViewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                  int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  }
  // The frame is in device pixels; clicks are in widget coordinates.
  static QPoint widget_point(const DrVec& p) {
    const QImage frame = grab();
    const QPoint d = projected(frame, p);
    const double r = double(frame.width()) / view().width();
    return QPoint(int(d.x() / r), int(d.y() / r));
  }
  static void choose_component(QToolButton* menu_button, QMenu* menu) {
    Q_EMIT menu_button->triggered(menu->actions().at(4));
  }
};

TEST_F(DistanceRoad, TwoComponentsReadFourMillimetresAndEscapeStepsBackThenLeaves) {
  ASSERT_TRUE(app->do_reset_and_import(kDistanceRoadPlate));
  QTest::qWait(20);
  view().GetCamera().SetState({DrVec(20, 10, 80), DrVec(0, 0, -1), DrVec(0, 1, 0), DrVec(1, 0, 0)});
  view().update();
  const SelectionMode mode_before = app->picking().GetMode();
  const QImage before = grab();

  EXPECT_TRUE(f().widgetDistance->isHidden());
  ASSERT_TRUE(f().toolMeasureDistance->isEnabled());
  f().toolMeasureDistance->click();
  ASSERT_TRUE(tool().IsActive());
  EXPECT_FALSE(f().widgetDistance->isHidden());
  EXPECT_TRUE(f().toolMeasureDistance->isChecked());
  EXPECT_TRUE(app->undo_manager()->IsBlocked());
  EXPECT_EQ(app->mode_titles(), QStringList{"Distance Mode"});

  choose_component(f().distanceFirstMenu, tool().FirstKindMenu());
  EXPECT_EQ(app->mode_titles(), QStringList{"Distance Mode: Select Component"});
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({15.5, 10, 7}));
  QTest::qWait(20);
  EXPECT_NE(tool().Measurement().first.id, -1);
  choose_component(f().distanceSecondMenu, tool().SecondKindMenu());
  DrShownTexts shown;
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({24.5, 10, 7}));
  QTest::qWait(20);
  EXPECT_TRUE(shown.texts.contains("Computing Distance")) << shown.texts.join("|").toStdString();
  EXPECT_EQ(f().distanceLabel->text(), "4.000000 mm");
  const auto& m = tool().Measurement();
  EXPECT_NE(m.first.id, m.second.id);
  EXPECT_NEAR(std::min(m.first.point.x, m.second.point.x), 18.0, 1e-6);
  EXPECT_NEAR(std::max(m.first.point.x, m.second.point.x), 22.0, 1e-6);

  // The result segment shows in the gap, where the plate showed before.
  const DrVec middle = (m.first.point + m.second.point) * 0.5;
  view().update();
  const QImage after = grab();
  const QColor was = before.pixelColor(projected(before, middle));
  const QColor now = after.pixelColor(projected(after, middle));
  auto apart = [](const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  };
  EXPECT_GT(apart(was, now), 20);
  // The same colour a quarter along the segment.
  const QColor quarter = after.pixelColor(projected(after, m.first.point * 0.75 + m.second.point * 0.25));
  EXPECT_LE(apart(now, quarter), 4);

  // Picking the second again and Escape restore the pair; Escape again leaves the mode.
  f().distanceSecond->click();
  EXPECT_TRUE(tool().IsSelecting());
  QTest::keyClick(&app->window(), Qt::Key_Escape);
  EXPECT_FALSE(tool().IsSelecting());
  EXPECT_EQ(f().distanceLabel->text(), "4.000000 mm");
  QTest::keyClick(&app->window(), Qt::Key_Escape);
  EXPECT_FALSE(tool().IsActive());
  EXPECT_TRUE(f().widgetDistance->isHidden());
  EXPECT_FALSE(f().toolMeasureDistance->isChecked());
  EXPECT_FALSE(app->undo_manager()->IsBlocked());
  EXPECT_EQ(app->picking().GetMode(), mode_before);
  EXPECT_TRUE(app->mode_titles().isEmpty());
}

TEST_F(DistanceRoad, LoadingAnotherSessionWhileMeasuringLiftsTheUndoBlock) {
  ASSERT_TRUE(app->do_reset_and_import(kDistanceRoadPlate));
  f().toolMeasureDistance->click();
  ASSERT_TRUE(app->undo_manager()->IsBlocked());
  ASSERT_TRUE(app->do_reset_and_import(kDistanceRoadPlate));
  EXPECT_FALSE(tool().IsActive());
  EXPECT_FALSE(app->undo_manager()->IsBlocked());
  EXPECT_TRUE(f().widgetDistance->isHidden());
  EXPECT_FALSE(f().toolMeasureDistance->isChecked());
}

// Two components of 50,700 faces each, 1 apart: the exhaustive edge search runs until the
// dialog's cancel button is pressed, and the label then shows no result.
TEST_F(DistanceRoad, CancellingALongMeasurementShowsNoResult) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  const KestGeometryTest::TestSolid cube = KestGeometryTest::make_grid_cube(65);
  KestGeometryTest::add_test_part(session->m_model, cube, "a");
  KestMath::Transformation apart;
  apart(0, 3) = 11.0;
  KestGeometryTest::add_test_part(session->m_model, cube, "b", apart);
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 6; ++s) {
      session->m_model.m_components[static_cast<std::size_t>(c)].surface_ids.push_back(
          static_cast<int>(session->m_model.m_global_surfaces.size()));
      session->m_model.m_global_surfaces.emplace_back(c, s);
    }
  QuorlitexCore::ActiveSession active(std::move(session), std::make_unique<QuorlitexCore::OptionsAccess>());
  Picking picking(nullptr, app->undo_manager(), &active);
  // The program's own progress dialogs, not owned here.
  std::shared_ptr<KestUtil::ProgressObserverFactory> factory(&app->progress_observer_factory(),
                                                              [](KestUtil::ProgressObserverFactory*) {});
  DistanceManager measuring(&f(), app->undo_manager(), factory);
  DistanceManager::Hooks hooks;
  hooks.session = &active;
  hooks.picking = &picking;
  measuring.SetHooks(hooks);
  measuring.ToggleMode();
  auto& m = measuring.Measurement();
  m.first.kind = QuorlitexCore::DistanceElementKind::Component;
  m.first.id = 0;
  m.second.kind = QuorlitexCore::DistanceElementKind::Component;
  m.second.id = 1;
  bool pressed = false;
  int seen = 0;  // ticks with the dialog up; pressed after a few, while the search runs
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      bool titled = false;
      for (QLabel* l : w->findChildren<QLabel*>()) titled = titled || l->text() == "Computing Distance";
      auto* cancel = w->findChild<QPushButton*>("cancel");
      if (titled && cancel != nullptr && !pressed && ++seen == 6) {
        pressed = true;
        cancel->click();
      }
    }
  });
  press.start(50);
  measuring.computeDistance(true);
  press.stop();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(m.distance, QuorlitexCore::kMeasureNoDistance);
  EXPECT_EQ(DistanceManager::FormatDistance(m.distance, QLocale::c()), "-");
  measuring.ToggleMode();
  EXPECT_FALSE(app->undo_manager()->IsBlocked());
}

TEST_F(DistanceRoad, TheTwoOtherMeasuringButtonsStayHiddenAndMeasuringWaitsForValidatedParts) {
  EXPECT_FALSE(f().toolMeasureDistance->isEnabled());  // nothing loaded
  EXPECT_TRUE(f().new_toolMeasureDistance->isHidden());
  EXPECT_TRUE(f().toolMeasureDistanceTest->isHidden());
  EXPECT_FALSE(f().toolMeasureDistance->isHidden());
}

}  // namespace
}  // namespace quorlitex
