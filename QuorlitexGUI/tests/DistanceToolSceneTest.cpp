/*
 * Drives a real DistanceTool and its DistanceToolScene over a 10-unit box and checks what ends up
 * in the scene's entities: geometry, visibility, colours and readiness for picks. Input takes two
 * routes: select() on the tool, as for a click on the model, and on_hover() on an entity, as for a
 * click on a drawn marker. Both change the tool's selections, and the tests then compare the
 * tool's state with the scene's. One test calls the static plane helpers directly, without a tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "QuorlitexCore/tests/MeasureToolFixture.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/DistanceToolScene.h"

namespace {

using KestGeometry::Vec3;
using QuorlitexCore::DistanceToolScene;

// A tool with the real scene (no textures without a drawing context) over box [0,10]^3.
struct SceneToolFixture {
  // The value of top is read while the model still holds its mesh, which is then moved into the
  // session. The factory gives the scene away to its caller and leaves just the address in scene,
  // so that pointer does not own it. The box slot is connected before set_active(), so a request
  // made during activation gets an answer.
  SceneToolFixture() : active(QuorlitexCore::create_session(), std::make_unique<QuorlitexCoreTest::MeasureOptions>()) {
    QuorlitexCoreTest::MeasureModel model;
    const int c = model.add(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), KestGeometryTest::FaceStyle::Polygons));
    top = model.brep(c, 1);
    active.write()->m_model = std::move(model.mesh);
    tool = std::make_unique<QuorlitexCore::DistanceTool>(active, camera, [this](QuorlitexCore::DistanceTool& t) {
      auto s = std::make_unique<DistanceToolScene>(t, graph, [](const KestMath::Vec3f&) { return nullptr; });
      scene = s.get();
      return s;
    });
    tool->bounding_box_request.connect(box_slot);
    tool->set_active(true);
  }
  static KestRendering::MouseEventData event(int kind, int modifiers = 0) {
    return QuorlitexCoreTest::MeasureToolFixture::event(kind, modifiers);
  }
  // A full click takes two events at one point: kind 0, which alone updates the tracking preview,
  // then kind 1, the press that commits. Modifier 4 on a second click keeps the first selection
  // beside the new one.
  void click(const Vec3& p, int modifiers = 0) {
    tool->select(p, top, event(0, modifiers));
    tool->select(p, top, event(1, modifiers));
  }
  // Feeds a pick straight to the entity's handler, without a renderer. The handler acts when
  // picked is its own entity id, so another id plays the part of a click elsewhere.
  bool hover_entity(KestRendering::EntityHandle e, std::uint32_t picked, std::uint32_t primitive = 0) {
    KestRendering::PickResult r;
    r.entity_id = picked;
    r.primitive_id = primitive;
    return e.interactable()->on_hover(r, event(1), nullptr);
  }

  QuorlitexCoreTest::MeasureZoomCamera camera;
  QuorlitexCore::ActiveSession active;
  KestRendering::SceneGraph graph{"scene"};
  DistanceToolScene* scene = nullptr;
  std::unique_ptr<QuorlitexCore::DistanceTool> tool;
  int top = -1;
  KestEventSystem::Slot<KestMath::BoundingBox(const std::optional<QuorlitexCore::VisibilityState>&)> box_slot{
      [](const std::optional<QuorlitexCore::VisibilityState>&) {
        KestMath::BoundingBox b;
        b.xmin = b.ymin = b.zmin = 0;
        b.xmax = b.ymax = b.zmax = 10;
        return b;
      }};
};

KestMath::Vec4f at(const KestRendering::RenderGeometry& g, std::size_t i) { return g.positions.at(i); }

TEST(DistanceToolScene, EntitiesAndComponentsAsBuilt) {
  SceneToolFixture f;
  EXPECT_EQ(f.scene->root().name(), "Distance Tool Entity");
  EXPECT_EQ(f.scene->first().name(), "First Selection");
  EXPECT_EQ(f.scene->second().name(), "Second Selection");
  EXPECT_EQ(f.scene->tracking().name(), "Tracking");
  EXPECT_EQ(f.scene->polyline_points().name(), "Polyline Points");
  EXPECT_EQ(f.scene->distance_line().name(), "Distance Line");
  EXPECT_EQ(f.scene->tracking().interactable(), nullptr);
  for (auto e : {f.scene->first(), f.scene->second(), f.scene->polyline_points()}) {
    ASSERT_NE(e.interactable(), nullptr);
    EXPECT_FALSE(e.interactable()->enabled);
    EXPECT_EQ(e.interactable()->layer, 5);
    EXPECT_EQ(e.interactable()->priority, 1500u);
  }
  EXPECT_EQ(f.scene->first().mesh_render_component()->alpha, 0.2f);
  EXPECT_FALSE(f.scene->distance_line().line_render_component()->visible);
}

// The same spot near the top face's edge at y = 0 is hovered in two modes. Mode 2 gives a line
// that runs on past the box, 10 + 200 = 210 long; mode 1 gives the edge at its true length of 10.
TEST(DistanceToolScene, LinesArePaddedAndEdgesAreNot) {
  SceneToolFixture f;
  f.tool->set_selection_mode(2);
  f.tool->select(Vec3(5, 0.01, 10), f.top, SceneToolFixture::event(0));
  // Bound once and read after both hovers, so the second half relies on the scene refilling this
  // geometry object rather than replacing it.
  const auto& g = *f.scene->tracking().render_geometry();
  ASSERT_EQ(g.positions.size(), 2u);
  EXPECT_NEAR(std::abs(at(g, 1).x - at(g, 0).x), 210.0, 1e-4);
  EXPECT_TRUE(f.scene->tracking().line_render_component()->visible);
  f.tool->set_selection_mode(1);
  f.tool->select(Vec3(5, 0.01, 10), f.top, SceneToolFixture::event(0));
  ASSERT_EQ(g.positions.size(), 2u);
  EXPECT_NEAR(std::abs(at(g, 1).x - at(g, 0).x), 10.0, 1e-6);
  EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1}));
  // Part ends count primitives, not indices: 1 for this single segment with two indices, and 2 for
  // the two triangles of the plane quad below.
  EXPECT_EQ(g.part_ends, (std::vector<std::uint64_t>{1}));
}

TEST(DistanceToolScene, PlaneQuadAndAxes) {
  const auto [u, w] = DistanceToolScene::plane_axes(Vec3(0, 1, 0));
  EXPECT_NEAR(u.x, 1, 1e-12);
  EXPECT_NEAR(w.z, 1, 1e-12);
  for (const Vec3& n : {Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0.6, 0, 0.8), Vec3(0, 0.6, 0.8)}) {
    const auto [a, b] = DistanceToolScene::plane_axes(n);
    EXPECT_NEAR(Vec3::dot(a, n), 0, 1e-12);
    EXPECT_NEAR(Vec3::dot(b, n), 0, 1e-12);
    EXPECT_NEAR(Vec3::dot(a, b), 0, 1e-12);
  }
  KestMath::BoundingBox box;
  box.xmin = box.ymin = box.zmin = 0;
  box.xmax = box.ymax = box.zmax = 10;
  KestRendering::RenderGeometry g;
  // The quad is centred on the box centre projected onto the plane, so x spreads around 5 and not
  // around the given 3. Its half side is half the box diagonal, sqrt(300) / 2 = 8.66, so x runs
  // from -3.66 to 13.66 and the quad spans the box at any tilt. z is 2.01 because the quad is
  // lifted 0.01 along the normal.
  DistanceToolScene::append_plane_quad(g, Vec3(3, 3, 2), Vec3(0, 0, 1), box);
  ASSERT_EQ(g.positions.size(), 4u);
  const double h = std::sqrt(75.0);  // half-diagonal of the box
  EXPECT_NEAR(at(g, 0).x, 5 - h, 1e-4);
  EXPECT_NEAR(at(g, 2).x, 5 + h, 1e-4);
  EXPECT_NEAR(at(g, 0).z, 2.01, 1e-5);
  EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 3, 1, 2, 3}));
  EXPECT_EQ(g.part_ends, (std::vector<std::uint64_t>{2}));
}

TEST(DistanceToolScene, ClickingTheFirstSelectionDropsItAndTakesItsMode) {
  SceneToolFixture f;
  f.tool->set_selection_mode(1);
  f.click(Vec3(5, 0.01, 10));
  // index() tells what a selection holds: 0 nothing, 1 a point, 2 an edge.
  ASSERT_EQ(f.tool->first().index(), 2u);
  f.tool->set_selection_mode(0);
  f.click(Vec3(5, 5, 10), 4);
  ASSERT_TRUE(f.tool->has_both_selections());
  EXPECT_TRUE(f.scene->first().interactable()->enabled);
  EXPECT_TRUE(f.scene->distance_line().line_render_component()->visible);

  const auto first_entity = f.scene->first();
  // A click elsewhere does nothing.
  f.hover_entity(first_entity, 12345);
  EXPECT_TRUE(f.tool->has_both_selections());
  // The second selection moves up into first(), so the entity has a point to show and its line
  // must disappear. With one selection left there is no distance either.
  f.hover_entity(first_entity, first_entity.id);
  EXPECT_FALSE(f.tool->has_both_selections());
  EXPECT_EQ(f.tool->first().index(), 1u);  // the former second, a point
  EXPECT_EQ(f.tool->mode(), 1);            // the mode of the dropped edge
  EXPECT_FALSE(first_entity.line_render_component()->visible);
  EXPECT_FALSE(f.scene->distance_line().line_render_component()->visible);
  EXPECT_FALSE(f.scene->first().interactable()->enabled);
  EXPECT_FALSE(f.tool->result().has_value());
}

TEST(DistanceToolScene, ClickingTheSecondSelectionKeepsTheMode) {
  SceneToolFixture f;
  f.tool->set_selection_mode(1);
  f.click(Vec3(5, 0.01, 10));
  f.tool->set_selection_mode(0);
  f.click(Vec3(5, 5, 10), 4);
  f.hover_entity(f.scene->second(), f.scene->second().id);
  EXPECT_EQ(f.tool->first().index(), 2u);
  EXPECT_EQ(f.tool->second().index(), 0u);
  EXPECT_EQ(f.tool->mode(), 0);
}

TEST(DistanceToolScene, PolylinePointsAndLine) {
  SceneToolFixture f;
  f.tool->set_selection_mode(7);
  auto points = f.scene->polyline_points();
  auto line = f.scene->distance_line();
  f.click(Vec3(1, 1, 10), 4);
  EXPECT_TRUE(points.point_render_component()->visible);
  EXPECT_FALSE(line.line_render_component()->visible);
  EXPECT_TRUE(points.interactable()->enabled);
  f.tool->select(Vec3(4, 5, 10), f.top, SceneToolFixture::event(0, 4));
  f.tool->select(Vec3(4, 5, 10), f.top, SceneToolFixture::event(1, 4));
  EXPECT_TRUE(line.line_render_component()->visible);
  EXPECT_EQ(line.render_geometry()->indices, (std::vector<std::uint32_t>{0, 1}));

  // Picking up point 0 marks it and makes the next press a move.
  KestRendering::PickResult pick;
  pick.entity_id = points.id;
  pick.primitive_id = 0;
  points.interactable()->on_hover(pick, SceneToolFixture::event(1), nullptr);
  EXPECT_TRUE(f.tool->editing_point());
  EXPECT_EQ(points.point_render_component()->point_colors[0], DistanceToolScene::kTrackingColour);
  EXPECT_FALSE(points.interactable()->enabled);
  f.tool->select(Vec3(1, 2, 10), f.top, SceneToolFixture::event(1, 4));
  EXPECT_TRUE(f.tool->editing_point());
  // The first press after the pick-up leaves editing on and the second ends it. Point 0 has gone
  // from (1, 1) to (1, 2), so the distance to (4, 5) is sqrt(9 + 9) = 4.243, and markers and line
  // must both have followed.
  f.tool->select(Vec3(1, 2, 10), f.top, SceneToolFixture::event(1, 4));
  EXPECT_FALSE(f.tool->editing_point());
  EXPECT_EQ(points.point_render_component()->point_colors[0], DistanceToolScene::kSelectionColour);
  EXPECT_FLOAT_EQ(points.render_geometry()->positions[0].y, 2.0f);
  EXPECT_FLOAT_EQ(line.render_geometry()->positions[0].y, 2.0f);
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: 4.243 mm");

  // Each step back takes off one point. With one left the line goes but its marker stays; with
  // none left the line's geometry is emptied too, not just hidden.
  f.tool->step_back();
  EXPECT_FALSE(line.line_render_component()->visible);
  EXPECT_TRUE(points.point_render_component()->visible);
  f.tool->step_back();
  EXPECT_FALSE(points.point_render_component()->visible);
  EXPECT_FALSE(points.interactable()->enabled);
  EXPECT_TRUE(line.render_geometry()->positions.empty());
}

}  // namespace
