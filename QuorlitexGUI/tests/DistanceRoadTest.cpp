// The distance measuring mode in the shown program on the two boxes on a plate (box A at x
// 13..18, box B at x 22..27, both y 7.5..12.5 and z 2..7): two components picked by clicks in
// the view are 4 mm apart, the result segment shows between the boxes, and Escape steps back
// and then leaves the mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <map>
#include <QMenu>
#include <QTest>
#include <QVector4D>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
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

// Entering the mode tells where measuring starts, in the panel and without widening it.
TEST_F(DistanceRoad, AHintShowsUntilTheFirstElementIsPressedAndKeepsTheStripWidth) {
  ASSERT_TRUE(app->do_reset_and_import(kDistanceRoadPlate));
  QTest::qWait(20);
  f().toolMeasureDistance->click();
  ASSERT_TRUE(tool().IsActive());
  QApplication::processEvents();
  QLabel* hint = tool().HintLabel();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(f().distanceLabel->isVisible());
  EXPECT_TRUE(hint->text().contains("\"Set First Element\"")) << hint->text().toStdString();
  EXPECT_TRUE(hint->toolTip().contains("\"Set First Element\" to start measuring")) << hint->toolTip().toStdString();
  EXPECT_EQ(f().widgetDistance->toolTip(), hint->toolTip());
  // The whole text fits the place it got, none of its lines cut off.
  EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << hint->width() << " x " << hint->height();
  // Drawn inside the panel: dark text pixels where the hint sits.
  const QRect inside = hint->geometry().intersected(f().widgetDistance->contentsRect());
  ASSERT_GT(inside.width(), 20);
  ASSERT_GT(inside.height(), 5);
  const QImage panel = f().widgetDistance->grab().toImage();
  const double ratio = double(panel.width()) / f().widgetDistance->width();
  int dark = 0;
  for (int y = int(inside.top() * ratio); y < int(inside.bottom() * ratio); ++y)
    for (int x = int(inside.left() * ratio); x < int(inside.right() * ratio); ++x)
      if (qGray(panel.pixel(x, y)) < 110) ++dark;
  EXPECT_GT(dark, 10);
  const int dock_width = f().topDock->width();
  const int dock_minimum = f().topDock->minimumSizeHint().width();
  const int panel_width = f().widgetDistance->width();
  const int panel_hint = f().widgetDistance->sizeHint().width();

  // Pressing the button starts picking: the distance label takes the hint's place, and the
  // panel and the strip keep their widths.
  QTest::mouseClick(f().distanceFirst, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(tool().IsSelecting());
  EXPECT_FALSE(hint->isVisible());
  EXPECT_TRUE(f().distanceLabel->isVisible());
  EXPECT_EQ(f().distanceLabel->text(), "-");
  EXPECT_EQ(f().topDock->width(), dock_width);
  EXPECT_EQ(f().topDock->minimumSizeHint().width(), dock_minimum);
  EXPECT_EQ(f().widgetDistance->width(), panel_width);
  EXPECT_EQ(f().widgetDistance->sizeHint().width(), panel_hint);

  // Stepping back with nothing picked shows it again; once an element is picked it stays away.
  QTest::keyClick(&app->window(), Qt::Key_Escape);
  ASSERT_TRUE(tool().IsActive());
  EXPECT_TRUE(hint->isVisible());
  choose_component(f().distanceFirstMenu, tool().FirstKindMenu());
  EXPECT_FALSE(hint->isVisible());
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({15.5, 10, 7}));
  QTest::qWait(20);
  ASSERT_NE(tool().Measurement().first.id, -1);
  EXPECT_FALSE(hint->isVisible());
  EXPECT_TRUE(f().distanceLabel->isVisible());
  QTest::keyClick(&app->window(), Qt::Key_Escape);
  QTest::keyClick(&app->window(), Qt::Key_Escape);
  EXPECT_FALSE(tool().IsActive());
  EXPECT_TRUE(f().widgetDistance->isHidden());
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
      // Only the window's own widgets: dialogs parented to the main window are its children too.
      bool titled = false;
      for (QLabel* l : w->findChildren<QLabel*>())
        titled = titled || (l->window() == w && l->text() == "Computing Distance");
      QPushButton* cancel = nullptr;
      for (QPushButton* b : w->findChildren<QPushButton*>("cancel"))
        if (b->window() == w) cancel = b;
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

// How far (0..255) a pixel is from the colour c lit by a diffuse factor alone, as the display
// programs shade with specular light off: (ambient + d c)^(1 / gamma), with d fitted from c's
// strongest channel that is not saturated.
struct DrShade {
  int off = 255;
  double diffuse = 0;
};
DrShade dr_shaded_as(const QColor& pixel, const QVector3D& c, const QVector3D& ambient, double gamma) {
  const double p[3] = {pixel.redF(), pixel.greenF(), pixel.blueF()};
  int k = -1;
  for (int i = 0; i < 3; ++i)
    if (p[i] < 0.99 && (k < 0 || c[i] > c[k])) k = i;
  DrShade s;
  if (k < 0 || c[k] <= 0) return s;
  s.diffuse = (std::pow(p[k], gamma) - ambient[k]) / c[k];
  s.off = 0;
  for (int i = 0; i < 3; ++i) {
    const double lit = std::min(1.0, std::max(0.0, double(ambient[i] + s.diffuse * c[i])));
    s.off = std::max(s.off, int(std::lround(std::abs(std::pow(lit, 1.0 / gamma) - p[i]) * 255)));
  }
  return s;
}

// A point marker (picked colour) and the result segment (distance colour) in the gap between
// the boxes, in the single colour pass and in the order-independent path.
TEST_F(DistanceRoad, MarkersShowThePickedAndTheDistanceColour) {
  ASSERT_TRUE(app->do_reset_and_import(kDistanceRoadPlate));
  QTest::qWait(20);
  view().GetCamera().SetState({DrVec(20, 10, 80), DrVec(0, 0, -1), DrVec(0, 1, 0), DrVec(1, 0, 0)});
  Options& options = app->options();
  const int shading = options.appliedValues().Shading;
  const bool improved = options.appliedValues().UsabilityImprovedTransparency;
  options.editedValues().Shading = 0;  // no specular light: the colour is ambient + diffuse only
  options.editedValues().UsabilityImprovedTransparency = true;
  options.apply();
  const QVector3D picked = options.getColorVector("ColorPicked");
  const QVector3D distance = options.getColorVector("ColorDistance");
  const QVector3D ambient = options.getColorVector("ColorAmbient");
  const double gamma = options.appliedValues().GammaCorrection;
  const DrVec a(20, 8.5, 7.5), b(20, 11.5, 7.5), plate(20, 3, 2);
  const QImage unmarked = grab();

  f().toolMeasureDistance->click();
  ASSERT_TRUE(tool().IsActive());
  auto& m = tool().Measurement();
  m.first.kind = QuorlitexCore::DistanceElementKind::Point;  // drawn as a selection marker
  m.first.id = 0;
  m.first.point = a;
  m.second.kind = QuorlitexCore::DistanceElementKind::Component;  // no marker of its own
  m.second.id = -1;
  m.second.point = b;
  m.distance = 3.0;  // the result segment from a to b

  struct Case {
    const char* name;
    bool transparent;
    int path;
  } cases[] = {{"single pass", false, 1}, {"order-independent", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->session().write()->m_session_view.get_visibility_state().set_component_transparent(0, c.transparent);
    view().update();
    const QImage frame = grab();
    ASSERT_EQ(view().GetLastFramePath(), c.path);
    const QColor at_a = frame.pixelColor(projected(frame, a));
    const QColor at_b = frame.pixelColor(projected(frame, b));
    const DrShade a_picked = dr_shaded_as(at_a, picked, ambient, gamma);
    const DrShade b_distance = dr_shaded_as(at_b, distance, ambient, gamma);
    EXPECT_LE(a_picked.off, 4) << at_a.name().toStdString();
    EXPECT_LE(b_distance.off, 4) << at_b.name().toStdString();
    for (const DrShade& s : {a_picked, b_distance}) {
      EXPECT_GE(s.diffuse, 0.2);
      EXPECT_LE(s.diffuse, 1.05);
    }
    EXPECT_GT(dr_shaded_as(at_a, distance, ambient, gamma).off, 20);
    EXPECT_GT(dr_shaded_as(at_b, picked, ambient, gamma).off, 20);
    if (!c.transparent)  // the objects keep their own colour
      EXPECT_EQ(frame.pixelColor(projected(frame, plate)), unmarked.pixelColor(projected(unmarked, plate)));
  }
  tool().ToggleMode();
  EXPECT_FALSE(tool().IsActive());
  options.editedValues().Shading = shading;
  options.editedValues().UsabilityImprovedTransparency = improved;
  options.apply();
}

TEST_F(DistanceRoad, TheTwoOtherMeasuringButtonsStayHiddenAndMeasuringWaitsForValidatedParts) {
  EXPECT_FALSE(f().toolMeasureDistance->isEnabled());  // nothing loaded
  EXPECT_TRUE(f().new_toolMeasureDistance->isHidden());
  EXPECT_TRUE(f().toolMeasureDistanceTest->isHidden());
  EXPECT_FALSE(f().toolMeasureDistance->isHidden());
}

}  // namespace
}  // namespace quorlitex
