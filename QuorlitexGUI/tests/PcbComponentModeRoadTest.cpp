// PCB Component Mode in the shown program on the two boxes on a plate (plate x 0..40, y 0..20,
// z 0..2; box A at x 13..18, box B at x 22..27, both y 7.5..12.5 and z 2..7), seen from above:
// the origin sphere, the up arrow and the ground plane show in the 3D view's frame, the ground
// selection's title and click set the offset, and the markers survive a release and restore of
// the view's OpenGL resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QToolButton>
#include <QVector4D>

#include <cstdlib>

#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using PcVec = KestMath::Vec3Prototype<double>;

const QString kComponentModePlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

class PcbComponentModeRoad : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller(); }
  static Widget& view() { return *f().openGLWidget; }
  static PcbComponentManager& manager() { return app->pcb_component_manager(); }
  static Ui::PCBComponentUI& form() { return manager().form(); }
  static QImage grab() {
    view().update();
    QApplication::processEvents();
    return view().grabFramebuffer();
  }
  static QPoint projected(const QImage& frame, const PcVec& p) {
    const QVector4D clip =
        view().GetCamera().GetViewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                  int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  }
  static QPoint widget_point(const PcVec& p) {
    const QImage frame = grab();
    const QPoint d = projected(frame, p);
    const double r = double(frame.width()) / view().width();
    return QPoint(int(d.x() / r), int(d.y() / r));
  }
  static QColor at(const QImage& frame, const PcVec& p) { return frame.pixelColor(projected(frame, p)); }
  static bool white(const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }
  // The ground plane of an axis z marker (0.4, 0.4, 0.8 at 30 %) over the white background.
  static bool plane_over_background(const QColor& c) {
    return c.blue() - c.red() > 15 && std::abs(c.red() - c.green()) < 8 && c.red() < 230;
  }
  // The opaque grey origin sphere (0.6 lit between 75 and 100 %).
  static bool sphere_grey(const QColor& c) {
    return c.red() > 100 && c.red() < 170 && std::abs(c.red() - c.blue()) < 10 && std::abs(c.red() - c.green()) < 10;
  }
  static int gl_error() {
    view().makeCurrent();
    return static_cast<int>(view().context()->functions()->glGetError());
  }
};

// While a component is shown in the mode, the menu bar, the measuring buttons and the tabs
// after the first are locked; leaving the mode frees them.
TEST_F(PcbComponentModeRoad, TheModeLocksTheMenuTabsAndMeasuring) {
  ASSERT_TRUE(app->do_reset_and_import(kComponentModePlate));
  QTest::qWait(20);
  ASSERT_FALSE(manager().is_active());
  // The tab being worked on stays as it is; the meta-data tab is the one here.
  app->ui()->tabWidget->setCurrentIndex(0);
  app->update_workflow_ui();
  ASSERT_TRUE(app->ui()->menu->isEnabled());
  ASSERT_TRUE(app->ui()->toolMeasureDistance->isEnabled());
  ASSERT_TRUE(app->ui()->tabWidget->isTabEnabled(1));
  manager().set_state(0);
  ASSERT_TRUE(manager().is_active());
  app->update_workflow_ui();
  EXPECT_FALSE(app->ui()->menu->isEnabled());
  EXPECT_FALSE(app->ui()->toolMeasureDistance->isEnabled());
  for (int tab = 1; tab <= 3; ++tab) EXPECT_FALSE(app->ui()->tabWidget->isTabEnabled(tab)) << tab;
  manager().set_state(-4);
  app->update_workflow_ui();
  EXPECT_TRUE(app->ui()->menu->isEnabled());
  EXPECT_TRUE(app->ui()->toolMeasureDistance->isEnabled());
  EXPECT_TRUE(app->ui()->tabWidget->isTabEnabled(1));
}

TEST_F(PcbComponentModeRoad, MarkersShowAndTheGroundClickSetsTheOffset) {
  ASSERT_TRUE(app->do_reset_and_import(kComponentModePlate));
  QTest::qWait(20);
  view().GetCamera().SetState({PcVec(20, 10, 80), PcVec(0, 0, -1), PcVec(0, 1, 0), PcVec(1, 0, 0)});
  ASSERT_TRUE(manager().markers_ready());
  ASSERT_FALSE(manager().is_active());

  // A model coordinate system beside the plate; up axis "z", offset 0: the plane lies 0.001 M
  // (M = 40) below z = 0 and reaches x = 20 + 0.7 * 40 beyond the plate's edge at x = 40.
  PcbComponentManager::CoordinateSystem cs;
  cs.name = L"CS";
  cs.origin = {-8, -6, 0};
  cs.x_axis = {1, 0, 0};
  cs.y_axis = {0, 1, 0};
  cs.z_axis = {0, 0, 1};
  manager().coordinate_systems = {cs};
  form().coordinate->clear();
  form().coordinate->addItems({"Global", "CS"});
  form().coordinate->setCurrentIndex(1);
  form().axis->setCurrentIndex(2);
  form().offset->setValue(0.0);
  const PcVec sphere(-8, -6, 0), plane(46, 10, -0.04), arrow(20, 10, 7.7);

  const QImage before = grab();
  EXPECT_TRUE(white(at(before, sphere)));
  EXPECT_TRUE(white(at(before, plane)));

  manager().set_state(0);
  const QImage shown = grab();
  EXPECT_TRUE(sphere_grey(at(shown, sphere))) << at(shown, sphere).name().toStdString();
  EXPECT_TRUE(plane_over_background(at(shown, plane))) << at(shown, plane).name().toStdString();
  const QColor head = at(shown, arrow);  // the up arrow's head seen from above, in the z colour
  EXPECT_GT(head.blue() - head.red(), 40) << head.name().toStdString();
  EXPECT_FALSE(log()->gl_error_was_reported());
  EXPECT_FALSE(app->mode_titles().contains("PCB Component Mode: Select Ground"));

  // The ground selection hides the markers and takes the next click in the view.
  form().offsetButton->click();
  ASSERT_TRUE(manager().is_selecting_ground());
  EXPECT_TRUE(app->mode_titles().contains("PCB Component Mode: Select Ground"));
  EXPECT_FALSE(app->picking().CanSelectRectangle());
  const QImage selecting = grab();
  EXPECT_TRUE(white(at(selecting, plane))) << at(selecting, plane).name().toStdString();
  EXPECT_TRUE(white(at(selecting, sphere)));
  // The top of box A lies at z = 7, i.e. z = 7 in the model system too.
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({15.5, 10, 7}));
  QTest::qWait(20);
  EXPECT_FALSE(manager().is_selecting_ground());
  EXPECT_FALSE(form().offsetButton->isChecked());
  EXPECT_NEAR(form().offset->value(), 7.0, 1e-3);
  EXPECT_FALSE(app->picking().HasSelection());
  EXPECT_FALSE(app->mode_titles().contains("PCB Component Mode: Select Ground"));

  // A click on the background ends the selection and keeps the offset.
  form().offsetButton->click();
  ASSERT_TRUE(manager().is_selecting_ground());
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({46, 30, 0}));
  QTest::qWait(20);
  EXPECT_FALSE(manager().is_selecting_ground());
  EXPECT_NEAR(form().offset->value(), 7.0, 1e-3);
  EXPECT_TRUE(plane_over_background(at(grab(), plane)));

  // The release removes the program's shaders without an OpenGL error; the view's restore
  // links them again and the markers come back.
  for (int i = 0; i < 8 && gl_error() != 0; ++i) {
  }
  manager().ReleaseGL();
  EXPECT_EQ(gl_error(), 0);
  EXPECT_TRUE(manager().marker_program().shaders().isEmpty());
  EXPECT_FALSE(manager().markers_ready());
  view().SetGLState(Widget::GLState::ReleaseRequested);
  grab();
  EXPECT_EQ(view().GetGLState(), Widget::GLState::Released);
  EXPECT_TRUE(manager().marker_program().shaders().isEmpty());
  view().SetGLState(Widget::GLState::RestoreRequested);
  grab();
  ASSERT_EQ(view().GetGLState(), Widget::GLState::Ready);
  EXPECT_TRUE(manager().markers_ready());
  EXPECT_EQ(manager().marker_program().shaders().size(), 2);
  const QImage restored = grab();
  EXPECT_TRUE(plane_over_background(at(restored, plane))) << at(restored, plane).name().toStdString();
  EXPECT_TRUE(sphere_grey(at(restored, sphere)));
  EXPECT_FALSE(log()->gl_error_was_reported());

  // Between runs nothing is drawn.
  manager().set_state(-4);
  EXPECT_TRUE(white(at(grab(), plane)));
  manager().coordinate_systems.clear();
  form().coordinate->clear();
}

}  // namespace
}  // namespace quorlitex
