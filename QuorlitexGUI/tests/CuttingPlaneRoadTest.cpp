// Cutting planes in the shown program on the two boxes on a plate (box A at x 13..18, box B at
// x 22..27, both y 7.5..12.5 and z 2..7 on the plate 40 x 20 x 2): a surface-aligned plane
// picked on box A's side facing box B cuts box B away, the eye column shows both again, the
// rotation menu turns the plane, and deleting it restores the first frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QVector4D>

#include <cmath>

#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneScene.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using RoadVec = KestMath::Vec3Prototype<double>;

const QString kCutRoadPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

class CuttingPlaneRoad : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller(); }

  static Widget& view() { return *f().openGLWidget; }
  static QuorlitexCore::CuttingPlaneController& planes() {
    return dynamic_cast<QuorlitexCore::CuttingPlaneController&>(app->cutting_plane_controller());
  }
  static QImage grab() {
    QApplication::processEvents();
    return view().grabFramebuffer();
  }
  static QPoint projected(const QImage& frame, const RoadVec& p) {
    const QVector4D clip =
        view().GetCamera().GetViewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()), int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  }
  static QColor at(const QImage& frame, const RoadVec& p) { return frame.pixelColor(projected(frame, p)); }
  static bool white(const QColor& c) { return c.red() > 250 && c.green() > 250 && c.blue() > 250; }
  static int largest_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())});
      }
    return worst;
  }
  static int pixels_beyond(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        if (std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
            std::abs(p.blue() - q.blue()) > tolerance)
          ++count;
      }
    return count;
  }
  static GLint depth_function() {
    view().makeCurrent();
    GLint function = 0;
    QOpenGLContext::currentContext()->functions()->glGetIntegerv(GL_DEPTH_FUNC, &function);
    view().doneCurrent();
    return function;
  }
  // Points on the tops of the boxes whose view rays meet nothing behind them once box B is cut.
  static constexpr RoadVec kBoxA{13.5, 10.0, 7.0}, kBoxB{26.5, 10.0, 7.0};
};

TEST_F(CuttingPlaneRoad, PickedPlaneCutsBoxBTheEyeAndTheRotationMenuWorkAndDeletingRestoresTheFrame) {
  ASSERT_TRUE(app->do_reset_and_import(kCutRoadPlate));
  QTest::qWait(20);
  // Looking down at 45 degrees from +x: box A's face towards box B shows above box B.
  const RoadVec centre(20, 10, 4), towards(std::sqrt(0.5), 0, std::sqrt(0.5));
  view().GetCamera().SetState({centre + towards * 80.0, towards * -1.0, RoadVec(-std::sqrt(0.5), 0, std::sqrt(0.5)),
                               RoadVec(0, 1, 0)});
  view().update();
  const QImage first = grab();
  ASSERT_FALSE(white(at(first, kBoxA)));
  ASSERT_FALSE(white(at(first, kBoxB)));

  CuttingPlaneTreeUI& panel = *app->cutting_plane_tree_ui();
  panel.group_box()->set_collapsed(false);
  ASSERT_TRUE(panel.surface_pick_button()->isEnabled());
  panel.surface_pick_button()->click();
  ASSERT_TRUE(planes().is_surface_pick_mode());
  EXPECT_EQ(app->mode_titles(), QStringList{"Select surface to generate cutting plane"});
  QTest::mouseClick(&view(), Qt::LeftButton, {}, projected(first, {18.0, 10.0, 6.0}));
  QTest::qWait(20);
  ASSERT_EQ(planes().get_cutting_plane_count(), 1u);
  const auto plane = planes().get_cutting_plane(0);
  EXPECT_EQ(plane.name, "Cutting Plane 0");
  EXPECT_NEAR(plane.normal.x, 1.0, 1e-9);  // the face's normal
  EXPECT_FALSE(planes().is_surface_pick_mode());
  EXPECT_TRUE(app->mode_titles().isEmpty());
  EXPECT_FALSE(panel.surface_pick_button()->isChecked());
  ASSERT_EQ(panel.model()->rowCount(), 1);
  EXPECT_EQ(panel.model()->item(0, 0)->text(), "Cutting Plane 0");

  const QImage cut = grab();
  // Drawing the gizmo leaves the depth comparison that the model's drawing starts with;
  // otherwise ties at the silhouettes (sides seen edge-on) come out differently from now on.
  EXPECT_EQ(depth_function(), GLint(GL_LESS));
  EXPECT_TRUE(white(at(cut, kBoxB)));
  EXPECT_EQ(at(cut, kBoxA), at(first, kBoxA));

  // The eye column hides the plane: both boxes again.
  ASSERT_TRUE(panel.group_box()->isEnabled());
  const QRect eye = panel.tree_view()->visualRect(panel.model()->index(0, 1));
  QTest::mouseClick(panel.tree_view()->viewport(), Qt::LeftButton, {}, eye.center());
  EXPECT_TRUE(planes().get_cutting_plane(0).hidden);
  EXPECT_EQ(at(grab(), kBoxB), at(first, kBoxB));
  QTest::mouseClick(panel.tree_view()->viewport(), Qt::LeftButton, {}, eye.center());
  ASSERT_FALSE(planes().get_cutting_plane(0).hidden);
  ASSERT_TRUE(white(at(grab(), kBoxB)));

  // A right press on ring 4 opens the rotation menu; 90 and Enter turn the plane and the cut
  // moves.
  planes().activate_plane(0);
  const QImage before_turn = grab();
  auto* gizmo_scene = dynamic_cast<CuttingPlaneScene*>(planes().scene());
  ASSERT_NE(gizmo_scene, nullptr);
  const auto gizmo = gizmo_scene->get_entities().second.global_transform();
  const double size = gizmo_scene->get_gizmo_size();
  // Ring 4 stands on the plane in the gizmo's local x-y plane; a point half way up its arc.
  const double ring4 = (0.03857142857142857 + 0.05) / 2 * size;
  const RoadVec on_ring4 = KestMath::rotate_by_quaternion(
                               gizmo.rotation, RoadVec(ring4 * std::sqrt(0.5), ring4 * std::sqrt(0.5) + 0.01, 0)) +
                           gizmo.translation;
  const QPoint ring_point = projected(before_turn, on_ring4);
  // Hover first, so that the next frame reads back the ids around the pointer.
  QTest::mouseMove(&view(), ring_point);
  QTest::qWait(20);
  grab();
  bool menu_seen = false;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    auto* spin = menu->findChild<QSpinBox*>("rotation_angle");
    if (!spin) return;
    menu_seen = true;
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, "90");
    QTest::keyClick(spin, Qt::Key_Return);
  });
  QTest::mousePress(&view(), Qt::RightButton, {}, ring_point);
  QTest::mouseRelease(&view(), Qt::RightButton, {}, ring_point);
  QTest::qWait(20);
  ASSERT_TRUE(menu_seen);
  ASSERT_EQ(planes().get_cutting_plane_count(), 1u);
  EXPECT_NEAR(RoadVec::dot(planes().get_cutting_plane(0).normal, plane.normal), 0.0, 1e-6);
  EXPECT_GT(largest_difference(grab(), before_turn), 2);

  // Delete in the panel: the frame is the first one again.
  ASSERT_TRUE(panel.delete_button()->isEnabled());
  panel.delete_button()->click();
  EXPECT_EQ(planes().get_cutting_plane_count(), 0u);
  const QImage last = grab();
  EXPECT_EQ(pixels_beyond(last, first, 2), 0) << "largest difference " << largest_difference(last, first);
}

// While a surface is picked for a new plane the menu bar, the tool strip and the workflow tabs
// are greyed; the plane made by the click frees them at once, without Escape. The list's eye,
// dimmed while the pointer is elsewhere, is drawn at about the size of the full one.
TEST_F(CuttingPlaneRoad, PlaneFromASurfaceFreesTheWindowAndItsEyeIsLegible) {
  ASSERT_TRUE(app->do_reset_and_import(kCutRoadPlate));
  QTest::qWait(20);
  const RoadVec centre(20, 10, 4), towards(std::sqrt(0.5), 0, std::sqrt(0.5));
  view().GetCamera().SetState({centre + towards * 80.0, towards * -1.0, RoadVec(-std::sqrt(0.5), 0, std::sqrt(0.5)),
                               RoadVec(0, 1, 0)});
  const QImage first = grab();
  CuttingPlaneTreeUI& panel = *app->cutting_plane_tree_ui();
  panel.group_box()->set_collapsed(false);
  QTest::qWait(20);
  ASSERT_TRUE(panel.surface_pick_button()->isVisible());
  QTest::mouseClick(panel.surface_pick_button(), Qt::LeftButton);
  QTest::qWait(20);
  ASSERT_TRUE(planes().is_surface_pick_mode());
  EXPECT_FALSE(f().menu->isEnabled());
  EXPECT_FALSE(f().topDock->isEnabled());
  EXPECT_FALSE(f().tabWidget->isEnabled());

  QTest::mouseClick(&view(), Qt::LeftButton, {}, projected(first, {18.0, 10.0, 6.0}));
  QTest::qWait(20);
  ASSERT_EQ(planes().get_cutting_plane_count(), 1u);
  EXPECT_FALSE(planes().is_surface_pick_mode());
  EXPECT_TRUE(f().menu->isEnabled());
  EXPECT_TRUE(f().topDock->isEnabled());
  EXPECT_TRUE(f().tabWidget->isEnabled());
  EXPECT_TRUE(f().toolSelectionZoom->isEnabled());

  // The pointer away from the list: the eye is the dimmed one.
  QTest::mouseMove(&view(), QPoint(5, 5));
  QTest::qWait(20);
  QWidget* viewport = panel.tree_view()->viewport();
  const QRect eye = panel.tree_view()->visualRect(panel.model()->index(0, 1));
  ASSERT_FALSE(eye.isEmpty());
  const QImage cell = viewport->grab(eye).toImage();
  const QColor background = cell.pixelColor(cell.width() - 1, 0);
  QRect drawn;
  for (int y = 0; y < cell.height(); ++y)
    for (int x = 0; x < cell.width(); ++x) {
      const QColor c = cell.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 30)
        drawn |= QRect(x, y, 1, 1);
    }
  const QSize shown = panel.tree_view()->iconSize().isValid() ? panel.tree_view()->iconSize() : QSize(16, 16);
  EXPECT_GE(drawn.width(), shown.width() / 2) << drawn.width() << " of " << eye.width();
  EXPECT_GE(drawn.height(), shown.height() / 3) << drawn.height() << " of " << eye.height();
  panel.delete_button()->click();
  EXPECT_EQ(planes().get_cutting_plane_count(), 0u);
}

}  // namespace
}  // namespace quorlitex
