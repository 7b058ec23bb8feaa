// The virtual-net tool and an owner of the positioning mode in the shown program, on the two
// boxes on a plate with pre-processed parts (the shaded display draws the parts placed by
// their assemblies) (box A at x 13..18, box B at x 22..27, both y 7.5..12.5 and z 2..7; the
// plate's top at z 2) with box B moved into a sub-assembly of its own and the session's
// configuration in place: a point virtual net is placed by clicks and stored, the contexts and
// the rules table still show the two box nets with their values, and box B is moved by a
// typed matrix, kept on Apply and put back on Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVector4D>

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"

namespace quorlitex {
namespace {

using ItVec = KestMath::Vec3Prototype<double>;

const QString kToolsRoadPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_parts.qxs3");

int colour_gap(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class InteractiveToolsRoad : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller(); }
  static Widget& view() { return *f().openGLWidget; }
  static QImage grab() {
    view().update();
    QApplication::processEvents();
    return view().grabFramebuffer();
  }
  static QPoint projected(const QImage& frame, const ItVec& p) {
    const QVector4D clip =
        view().GetCamera().GetViewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                  int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  }
  static QPoint widget_point(const ItVec& p) {
    const QImage frame = grab();
    const QPoint d = projected(frame, p);
    const double r = double(frame.width()) / view().width();
    return QPoint(int(d.x() / r), int(d.y() / r));
  }
  static QColor at(const QImage& frame, const ItVec& p) { return frame.pixelColor(projected(frame, p)); }

  // The tool bar's own display-mode menu, "Shaded" chosen as a user chooses it.
  void choose_shaded() {
    display = f().toolDisplayMode->menu();
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->actions().size(), 4);
    Q_EMIT f().toolDisplayMode->triggered(display->actions()[0]);
    ASSERT_TRUE(display->actions()[0]->isChecked());
  }

  // (name, value) of every row of the rules table, the value column as shown.
  static std::vector<std::pair<QString, QString>> rules_rows() {
    std::vector<std::pair<QString, QString>> rows;
    auto* view = services->main_window->findChild<ContextDistanceRulesTreeView*>();
    if (view == nullptr) return rows;
    const ContextDistanceRulesModel& model = view->rules_model();
    for (int r = 0; r < model.rowCount({}); ++r)
      rows.emplace_back(model.index(r, 0).data().toString(),
                        model.columnCount({}) > 1 ? model.index(r, 1).data().toString() : QString());
    return rows;
  }
  // Every context entity of the current domain is the domain's entity of its id; names and the
  // clearance of each pair as listed.
  static std::vector<std::wstring> context_summary() {
    std::vector<std::wstring> summary;
    const auto& session = app->session().read();
    const KestElectrics::Domain& domain = session.current_domain();
    const auto& nets = domain.electric_nets_const();
    for (const KestElectrics::Config& config : domain.configs_const())
      for (const KestElectrics::Context& context : config.contexts()) {
        for (const auto& e : context.target_entities()) {
          EXPECT_EQ(&e.get(), &nets.entity(e.get().id()));
          summary.push_back(context.name() + L": " + e.get().name());
        }
        for (const auto& [a, b] : context.entity_pairs())
          summary.push_back(a.get().name() + L"-" + b.get().name() + L" " +
                            std::to_wstring(context.value(KestElectrics::Context::Clearance, a.get().id(), b.get().id())));
      }
    return summary;
  }

  // Box B's component moves into a new sub-assembly (identity placement); returns its index.
  static int box_b_into_sub_assembly() {
    int assembly = -1;
    {
      auto w = app->session().write();
      KestGeometry::KestMesh& mesh = w->m_model;
      int component = -1;
      for (std::size_t c = 0; c < mesh.m_components.size(); ++c)
        if (std::abs(mesh.component_bounding_box(int(c)).xmin - 22) < 1e-6) component = int(c);
      EXPECT_NE(component, -1);
      if (component == -1) return -1;
      KestGeometry::KestAssembly sub;
      assembly = int(mesh.m_assemblies.size());
      sub.set_index(assembly);
      const int parent = mesh.m_components[std::size_t(component)].parent_assembly;
      // The sub-assembly takes over the parent's placement of the box.
      if (parent >= 0) sub.set_transformation(mesh.m_assemblies[std::size_t(parent)].transformation());
      mesh.m_assemblies.push_back(sub);
      mesh.m_components[std::size_t(component)].parent_assembly = assembly;
    }
    app->rebuild_scene_buffers();
    return assembly;
  }

  // Owns the positioning mode for `assembly`: its placement follows every change; Cancel puts
  // back the placement from when the edit began.
  void own_positioning(int assembly) {
    Positioning& p = *app->positioning();
    p.SetMode(1);
    p.on_load = [this, assembly](PositioningTarget& t) {
      initial = app->session().read().m_model.m_assemblies[std::size_t(assembly)].transformation();
      const auto [tr, rot] = matrix_to_euler_xyz(initial);
      t.editing = true;
      t.can_translate = t.can_rotate = t.can_snap = true;
      t.has_matrix = true;
      t.initial_translation = tr;
      t.initial_rotation = rot;
    };
    p.can_edit = [] { return true; };
    p.on_changed = [assembly](PositioningTarget& t, bool) {
      auto w = app->session().write();
      w->m_model.m_assemblies[std::size_t(assembly)].transformation_mutable() = t.matrix;
    };
    p.on_finish = [this, assembly](int apply, PositioningTarget&) {
      if (apply == 0) {
        auto w = app->session().write();
        w->m_model.m_assemblies[std::size_t(assembly)].transformation_mutable() = initial;
      }
      return false;
    };
    p.LoadTarget();
  }
  static void type_matrix(const char* text) {
    Positioning& p = *app->positioning();
    QTimer::singleShot(0, [&p, text] {
      ASSERT_NE(p.MatrixEdit(), nullptr);
      p.MatrixEdit()->setPlainText(QString::fromLatin1(text));
      p.MatrixOkButton()->click();
    });
    p.snappingMatrixDialog();
  }

  QMenu* display = nullptr;
  KestMath::Matrix4x4 initial;
};

TEST_F(InteractiveToolsRoad, APointVirtualNetIsPlacedAndBoxBIsPositioned) {
  ASSERT_TRUE(app->do_reset_and_import(kToolsRoadPlate));
  QTest::qWait(20);
  choose_shaded();
  // The session's configuration stays: its contexts refer to the two box nets.
  ASSERT_FALSE(app->session().read().current_domain().configs_const().empty());
  const std::vector<std::wstring> contexts_before = context_summary();
  ASSERT_FALSE(contexts_before.empty());
  const auto rules_before = rules_rows();
  const int assembly = box_b_into_sub_assembly();
  ASSERT_NE(assembly, -1);
  view().GetCamera().SetState({ItVec(20, 10, 80), ItVec(0, 0, -1), ItVec(0, 1, 0), ItVec(1, 0, 0)});
  const ItVec on_plate(6, 10, 2);
  const QImage before = grab();
  const std::size_t nets_before = app->session().read().current_domain().electric_nets_const().nets().size();

  // The add button is hidden in the viewer; its object is driven.
  VirtualNetManager& nets = *app->virtual_net_manager();
  f().virtual_net_add->click();
  ASSERT_TRUE(nets.IsActive());
  EXPECT_TRUE(display->actions()[3]->isChecked());
  EXPECT_TRUE(f().checkComputationalGeometry->isChecked());
  EXPECT_TRUE(app->undo_manager()->IsBlocked());
  EXPECT_FALSE(f().toolUndo->isEnabled());
  EXPECT_TRUE(app->mode_titles().contains("Virtual Net Edit Mode"));
  EXPECT_FALSE(f().widget_virtual_net->isHidden());

  nets.TypeMenu()->actions()[0]->trigger();  // "Point"
  EXPECT_TRUE(app->mode_titles().contains("Virtual Net Edit Mode: Select Point"));
  PaneMark mark;
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point({15.5, 10, 7}));
  QTest::qWait(20);
  EXPECT_TRUE(mark.since().contains("A virtual net cannot be placed on conductive surfaces!")) << mark.since().toStdString();
  EXPECT_FALSE(f().virtual_net_apply->isEnabled());
  QTest::mouseClick(&view(), Qt::LeftButton, {}, widget_point(on_plate));
  QTest::qWait(20);
  ASSERT_NE(nets.Record().face, -1);
  EXPECT_NEAR(nets.Record().origin.z, 2, 0.05);
  EXPECT_TRUE(f().virtual_net_apply->isEnabled());

  f().virtual_net_apply->click();
  EXPECT_FALSE(nets.IsActive());
  EXPECT_FALSE(app->undo_manager()->IsBlocked());
  EXPECT_TRUE(display->actions()[0]->isChecked());
  const auto& session = app->session().read();
  const auto& list = session.current_domain().electric_nets_const().nets();
  ASSERT_EQ(list.size(), nets_before + 1);
  ASSERT_EQ(list.back().virtual_net_list().size(), 1u);
  EXPECT_EQ(list.back().virtual_net_list()[0].type, KestElectrics::VirtualNetType::Point);
  const int index = int(list.size()) - 1;
  EXPECT_TRUE(session.m_session_view.get_visibility_state().is_virtual_net_visible(index));
  for (const auto& state : session.get_visibility_states()) EXPECT_TRUE(state.is_virtual_net_visible(index));
  // The contexts and the rules table are those from before the new net.
  QApplication::processEvents();
  EXPECT_EQ(context_summary(), contexts_before);
  EXPECT_EQ(rules_rows(), rules_before);

  // The marker shows at the point where the plate showed before.
  const ItVec point = KestElectrics::point_position(list.back().virtual_net_list()[0]);
  const QImage after = grab();
  EXPECT_GT(colour_gap(at(before, point), at(after, point)), 20);

  // Box B moves 10 mm right by a typed matrix; Apply keeps it.
  const ItVec b_centre(24.5, 10, 7), moved_centre(34.5, 10, 7);
  const QColor box_colour = at(after, b_centre);
  own_positioning(assembly);
  ASSERT_TRUE(app->positioning()->IsActive());
  type_matrix("1 0 0 10\n0 1 0 0\n0 0 1 0");
  QImage moved = grab();
  EXPECT_LE(colour_gap(at(moved, moved_centre), box_colour), 12);
  EXPECT_GT(colour_gap(at(moved, b_centre), box_colour), 20);
  f().positioningOk->click();
  EXPECT_FALSE(app->positioning()->IsActive());
  moved = grab();
  EXPECT_LE(colour_gap(at(moved, moved_centre), box_colour), 12);

  // A second edit cancelled: the box stays where Apply left it.
  own_positioning(assembly);
  type_matrix("1 0 0 -5\n0 1 0 0\n0 0 1 0");
  EXPECT_GT(colour_gap(at(grab(), moved_centre), box_colour), 20);
  f().positioningCancel->click();
  EXPECT_FALSE(app->positioning()->IsActive());
  const QImage back = grab();
  EXPECT_LE(colour_gap(at(back, moved_centre), box_colour), 12);
  EXPECT_GT(colour_gap(at(back, b_centre), box_colour), 20);
}

}  // namespace
}  // namespace quorlitex
