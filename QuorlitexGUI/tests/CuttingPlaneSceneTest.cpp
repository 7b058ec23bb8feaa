// The active plane's gizmo and quad in the scene graph: placement, visibility, colours, and the
// mouse events that select rings, drag the plane along its normal and turn it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "KestRendering/src/picking/Picking.h"
#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "KestRendering/src/gl/RenderState.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneScene.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

using SceneVec = KestMath::Vec3Prototype<double>;
using KestRendering::MouseEventData;
using KestRendering::PickResult;

// Adds nothing to OptionsAccess; it gives the fixture a concrete object to hand over to
// ActiveSession.
class CutSceneOptions final : public QuorlitexCore::OptionsAccess {};

// Box (0, 0, 0)..(10, 4, 2); the camera looks along -z with screen x = world x, y = world y.
struct CutSceneFixture {
  // Declaration order matters from here on: planes is built on active and refresher calls into
  // planes, so members are created in that order and destroyed in the reverse one.
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<CutSceneOptions>()};
  QuorlitexCore::CuttingPlaneController planes{active};
  KestRendering::SceneGraph graph{"root"};
  // Non-owning: planes holds the scene after set_scene, so this pointer is good only as long as
  // planes keeps that scene.
  CuttingPlaneScene* scene = nullptr;
  // Stands in for the application's wiring: when the session reports a change, the controller
  // rebuilds its view of the planes.
  KestEventSystem::Slot<void()> refresher{[this] { planes.refresh(); }};
  KestRendering::CameraData camera;
  // Ring numbers in the order their menus were requested; the tests read this list where the
  // program would open a popup.
  std::vector<int> menus;

  // The raw pointer and the menu callback are taken before the scene is moved into the controller,
  // and the scene is set before its entities are created in the graph.
  CutSceneFixture() {
    auto owned = std::make_unique<CuttingPlaneScene>(planes);
    scene = owned.get();
    scene->open_ring_menu = [this](const MouseEventData&, int ring) { menus.push_back(ring); };
    planes.set_scene(std::move(owned));
    planes.create_scene_entities(graph);
    active.changed.connect(refresher);
    // Answers with the same box whatever visibility state is asked about, so that plane ranges,
    // gizmo size and quad extent have known values without loading a model.
    planes.bounding_box_request.connect(
        std::function<KestMath::BoundingBox(const std::optional<QuorlitexCore::VisibilityState>&)>(
            [](const std::optional<QuorlitexCore::VisibilityState>&) {
              KestMath::BoundingBox box;
              box.extend(SceneVec(0, 0, 0));
              box.extend(SceneVec(10, 4, 2));
              return box;
            }));
    // The write handle is a named local, so the session reference passed on the next line stays
    // valid throughout the synchronisation.
    const QuorlitexCore::WritableSession w = active.write();
    planes.synchronize_with_session(*w);
  }
  KestRendering::EntityHandle gizmo() const { return scene->get_entities().second; }
  KestRendering::EntityHandle quad() const { return scene->get_entities().first; }
  // Calls the entity's hover handler directly with a hand-made pick, bypassing the id image and
  // the scene graph's choice of target. An empty pick means that the pointer is over neither
  // entity. The result tells whether the event was consumed.
  bool hover(bool on_gizmo, std::optional<PickResult> pick, const MouseEventData& e) {
    auto* i = (on_gizmo ? gizmo() : quad()).interactable();
    return i->on_hover(pick, e, &camera);
  }
  PickResult quad_hit() const { return {quad().id, 0, 0, 1.0f / 3, 1.0f / 3}; }
  // A hit on the first triangle of a gizmo part.
  PickResult gizmo_hit(int part) const {
    const auto* g = gizmo().render_geometry();
    // part_ends holds exclusive triangle ends, so a part starts where the one before it ends and
    // part 0 starts at triangle 0. Part 2, for instance, starts at part_ends[1].
    const std::uint32_t first = part == 0 ? 0u : std::uint32_t(g->part_ends[std::size_t(part - 1)]);
    return {gizmo().id, std::uint32_t(part), first, 0.2f, 0.3f};
  }
  // As used here, kind 0 is a move, 1 a press and 2 a release. button is the one that changed (1
  // left, 2 right, 0 for a move) and buttons are those still held, so a left release is 1 with 0.
  // Modifier 1 is Shift and 4 is Alt. Positions are fractions of the view, with y growing
  // downwards.
  static MouseEventData mouse(std::uint8_t kind, double x, double y, std::uint8_t button, std::uint8_t buttons,
                              std::uint8_t modifiers = 0) {
    MouseEventData e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.buttons = buttons;
    e.modifiers = modifiers;
    return e;
  }
  // The plane's current offset along its normal; at() throws for a missing plane instead of
  // reading past the end.
  double slice(std::size_t i) const { return planes.get_slice_positions().at(i); }
};

TEST(CuttingPlaneScene, GizmoGeometryHasFourPartsSizedByTheBox) {
  const double s = 7.0;
  const KestRendering::RenderGeometry g = make_cutting_plane_gizmo_geometry(s);
  ASSERT_EQ(g.part_ends.size(), 4u);
  // The last end must equal the triangle count, otherwise some triangles would belong to no part
  // and could not be mapped to a handle.
  EXPECT_EQ(g.part_ends.back(), g.indices.size() / 3);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_LT(g.part_ends[i - 1], g.part_ends[i]);
  // Fatal on purpose: the loop below uses these indices to read positions.
  for (const auto i : g.indices) ASSERT_LT(i, g.positions.size());
  ASSERT_EQ(g.normals.size(), g.positions.size());
  double top = 0, ring5 = 0;
  for (std::size_t t = 0; t < g.indices.size() / 3; ++t)
    for (int k = 0; k < 3; ++k) {
      const auto& p = g.positions[g.indices[t * 3 + std::size_t(k)]];
      EXPECT_EQ(p.w, 1.0f);
      if (t < g.part_ends[0]) top = std::max(top, double(p.y));
      // Triangles from part_ends[2] on are the last part, ring 5. Its distance is measured from
      // (0, 0.01, 0), because the rings are lifted by 0.01 along the arrow.
      if (t >= g.part_ends[2]) ring5 = std::max(ring5, std::hypot(double(p.x), double(p.y) - 0.01, double(p.z)));
    }
  // With s = 7 this is 0.3889 + 0.1944 = 0.5833, and the ring's outer edge below is 0.42.
  EXPECT_NEAR(top, s / 18 + s / 36, 1e-5);  // the arrow's apex
  EXPECT_NEAR(ring5, 0.06 * s, 1e-5);       // the flat ring's outer edge
  // Directions carry w = 0 and points w = 1, so a translation moves the positions but leaves the
  // normals alone.
  for (const auto& n : g.normals) EXPECT_EQ(n.w, 0.0f);
}

TEST(CuttingPlaneScene, EntitiesStartHiddenAndShowTheActivePlaneOverTheBoxSection) {
  CutSceneFixture f;
  EXPECT_EQ(f.gizmo().name(), "CuttingPlaneGizmos");
  EXPECT_EQ(f.quad().name(), "CuttingPlanes");
  // As a child of the gizmo, the quad follows the gizmo's transform.
  EXPECT_EQ(f.quad().hierarchy().parent, f.gizmo().id);
  for (const auto& e : {f.gizmo(), f.quad()}) {
    ASSERT_NE(e.interactable(), nullptr);
    EXPECT_FALSE(e.interactable()->enabled);
    EXPECT_EQ(e.interactable()->layer, 6);
    EXPECT_EQ(e.interactable()->priority, 2000u);
  }
  f.planes.add_axis_plane(KestElectrics::PlusY);
  EXPECT_EQ(f.scene->get_display_state(), 1);
  // The gizmo is sized by the box's diagonal: the square root of 120, about 10.95.
  EXPECT_NEAR(f.scene->get_gizmo_size(), std::sqrt(100.0 + 16.0 + 4.0), 1e-12);
  for (const auto& e : {f.gizmo(), f.quad()}) {
    EXPECT_TRUE(e.mesh_render_component()->visible);
    EXPECT_TRUE(e.interactable()->enabled);
    EXPECT_FALSE(e.mesh_render_component()->use_lighting);
    EXPECT_TRUE(e.mesh_render_component()->colors_dirty);
  }
  const auto* quad_mesh = f.quad().mesh_render_component();
  EXPECT_TRUE(quad_mesh->transparent);
  EXPECT_FLOAT_EQ(quad_mesh->alpha, 0.25f);
  EXPECT_TRUE(quad_mesh->two_sided);
  // The quad covers the box's section, centred on it, at the plane's offset.
  const SceneVec centre = f.scene->get_quad_center();
  EXPECT_NEAR(centre.x, 5.0, 1e-6);
  EXPECT_NEAR(centre.y, f.slice(0), 1e-6);
  EXPECT_NEAR(centre.z, 1.0, 1e-6);
  // The half lengths are in w. Comparing their product, 5 * 1 = 5, leaves open which of the two
  // axes comes first.
  const auto extent = f.scene->get_quad_extent();
  EXPECT_FLOAT_EQ(extent[0].w * extent[1].w, 5.0f * 1.0f);  // half of 10 by half of 2
  // A hidden active plane is neither drawn nor pickable.
  f.planes.set_plane_hidden(0, true);
  EXPECT_EQ(f.scene->get_display_state(), 0);
  for (const auto& e : {f.gizmo(), f.quad()}) {
    EXPECT_FALSE(e.mesh_render_component()->visible);
    EXPECT_FALSE(e.interactable()->enabled);
  }
}

TEST(CuttingPlaneScene, RightPressesSelectRingsAndOpenTheirMenus) {
  struct Case {
    int part;
    int handle;          // selected afterwards
    std::vector<int> menus;
  };
  // Ring parts 1 to 3 map to handles 3 to 5, that is part + 2. The arrow, part 0, has no menu, and
  // a right press on it selects nothing; a left press would give handle 2.
  const Case cases[] = {{0, 0, {}}, {1, 3, {3}}, {2, 4, {4}}, {3, 5, {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    CutSceneFixture f;
    f.planes.add_axis_plane(KestElectrics::PlusY);
    f.hover(true, f.gizmo_hit(c.part), CutSceneFixture::mouse(1, 0.5, 0.5, 2, 2));
    EXPECT_EQ(f.scene->get_selected_handle(), c.handle);
    EXPECT_EQ(f.menus, c.menus);
    // The arrow has no preceding part, so part - 1 below would index out of range.
    if (c.handle == 0) continue;
    // The selected ring is drawn 0.2 brighter.
    const auto* g = f.gizmo().render_geometry();
    const auto& colors = f.gizmo().mesh_render_component()->triangle_colors;
    const std::size_t first = g->part_ends[std::size_t(c.part - 1)];
    // The first colour component is compared with that of the arrow's first triangle, which is not
    // selected. Ring 3 is 0.419608 above the arrow by itself, ring 5 is 0.1 above it and ring 4
    // equal to it; selection adds 0.2 to each.
    EXPECT_NEAR(colors[first].x - colors[0].x, c.part == 1 ? 0.419608 + 0.2 : c.part == 3 ? 0.1 + 0.2 : 0.2, 1e-5);
  }
}

// Where a ring lies in front of the quad, the ids read back show the ring under the pointer and
// the quad all around it: a right press there selects the ring and leaves the gizmo in place.
TEST(CuttingPlaneScene, ARightPressOnARingInFrontOfTheQuadSelectsTheRing) {
  CutSceneFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusY);
  const auto before = f.gizmo().global_transform().translation;
  // Ring 4 is part 2, so its first triangle is the end of part 1.
  const std::uint32_t ring4_first = std::uint32_t(f.gizmo().render_geometry()->part_ends[1]);
  KestRendering::UIntImage ids;
  ids.width = ids.height = 21;
  ids.texels.assign(21 * 21, KestRendering::UIntTexel{f.quad().id, 1u, 1u << 22, 1u << 22});
  // Row 10, column 10 is the middle of the 21 x 21 image. The region spans the whole window, so a
  // pointer at 0.5 falls on this texel (0.5 * 21 = 10.5) and the surrounding 440 texels show the
  // quad.
  ids.texels[10 * 21 + 10] = {f.gizmo().id, ring4_first, 1u << 22, 1u << 23};
  KestRendering::PickingImage picking;
  picking.region = {0.0, 0.0, 1.0, 1.0};
  picking.width = picking.height = 21;
  picking.image = &ids;
  // Goes through the real picking path, unlike hover(), because the choice between ring and quad
  // is what is tested.
  KestRendering::update_mouse_hover(CutSceneFixture::mouse(1, 0.5, 0.5, 2, 2), &f.camera, {6},
                                    {0.0, 0.0, 1.0, 1.0}, picking, f.graph);
  EXPECT_EQ(f.scene->get_selected_handle(), 4);
  EXPECT_EQ(f.menus, std::vector<int>{4});
  const auto after = f.gizmo().global_transform().translation;
  // An unmoved gizmo shows that the press did not act on the quad behind the ring.
  EXPECT_NEAR((after - before).length(), 0.0, 1e-12);
}

// A click on the arrow whose press and release both come between two frames: the release
// still reaches the scene, so the arrow is let go and the next drag of the view leaves the
// plane alone.
TEST(CuttingPlaneScene, AClickOnTheArrowBetweenTwoFramesLetsTheArrowGo) {
  // The context has to exist before GLEW is initialised, and both before the pass draws.
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  ASSERT_TRUE(InitializeGlew());
  CutSceneFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusY);
  KestRendering::UIntImage ids;
  ids.width = ids.height = 1;
  // A single texel covers the window, so wherever the pointer is, the picking image reports the
  // arrow's first triangle.
  ids.texels = {KestRendering::UIntTexel{f.gizmo().id, 0u, 1u << 22, 1u << 22}};
  KestRendering::PickingImage picking;
  picking.region = {0.0, 0.0, 1.0, 1.0};
  picking.width = picking.height = 1;
  picking.image = &ids;
  const KestRendering::NormalizedRect window{0.0, 0.0, 1.0, 1.0};
  SceneGraphPass pass;
  Camera camera;
  camera.Update();
  KestRendering::RenderState state;
  // This is the frame before the click; the next Draw comes after the release, so press and
  // release see no frame between them.
  pass.Draw(camera, f.graph, state);

  EXPECT_TRUE(pass.HandleHover(CutSceneFixture::mouse(1, 0.5, 0.5, 1, 1), {6}, window, picking, f.graph));
  EXPECT_TRUE(f.scene->is_grabbed());
  EXPECT_EQ(f.scene->get_selected_handle(), 2);
  pass.HandleHover(CutSceneFixture::mouse(2, 0.5, 0.5, 1, 0), {6}, window, picking, f.graph);
  EXPECT_FALSE(f.scene->is_grabbed());
  EXPECT_EQ(f.scene->get_selected_handle(), 0);

  const double start = f.slice(0);
  pass.Draw(camera, f.graph, state);
  // A move with the left button held but no preceding press on the arrow, as when the view is
  // being dragged. The picking image still reports the arrow, so only the earlier release keeps
  // the plane from following.
  EXPECT_FALSE(pass.HandleHover(CutSceneFixture::mouse(0, 0.5, 0.8, 0, 1), {6}, window, picking, f.graph));
  EXPECT_FALSE(f.planes.is_interaction_locked());
  ASSERT_EQ(f.planes.get_cutting_plane_count(), 1u);
  // Exact equality is intended: the offset must not have been written at all.
  EXPECT_EQ(f.slice(0), start);
}

TEST(CuttingPlaneScene, DraggingTheQuadMovesThePlaneWithinTheBoxAndModifiersScaleIt) {
  struct Case {
    const char* name;
    std::uint8_t modifiers;
    double downward;  // expected move of the offset for 0.01 of the view downwards
  };
  // The offset changes by 10 for a full view height, so 0.01 gives 0.1; Shift multiplies that by
  // 0.25 and Alt by 2.
  const Case cases[] = {{"plain", 0, 0.1}, {"Shift: a quarter", 1, 0.025}, {"Alt: twice", 4, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutSceneFixture f;
    f.planes.add_axis_plane(KestElectrics::PlusY);
    const double start = f.slice(0);
    EXPECT_TRUE(f.hover(false, f.quad_hit(), CutSceneFixture::mouse(1, 0.5, 0.5, 1, 1)));
    EXPECT_EQ(f.scene->get_selected_handle(), 2);  // the quad drags like the arrow
    f.hover(false, f.quad_hit(), CutSceneFixture::mouse(0, 0.5, 0.51, 0, 1, c.modifiers));
    EXPECT_TRUE(f.planes.is_interaction_locked());  // the plane is in the preview
    EXPECT_NEAR(f.planes.get_preview_cut().second, start - c.downward, 1e-5);
    // The release arrives through the gizmo and without a pick, although the press was on the
    // quad. The drag's state belongs to the scene, so it ends there all the same.
    f.hover(true, std::nullopt, CutSceneFixture::mouse(2, 0.5, 0.51, 1, 0));
    // The previewed plane goes back into the list as the same single plane, not as a second one.
    ASSERT_EQ(f.planes.get_cutting_plane_count(), 1u);
    EXPECT_NEAR(f.slice(0), start - c.downward, 1e-5);
    EXPECT_EQ(f.planes.get_active_plane(), 1);
    EXPECT_FALSE(f.scene->is_grabbed());
  }
  // A long drag stops at the box's range.
  CutSceneFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusY);
  f.hover(false, f.quad_hit(), CutSceneFixture::mouse(1, 0.5, 0.5, 1, 1));
  // 2.5 view heights would lower the offset by 25, far more than the box's height of 4.
  f.hover(false, f.quad_hit(), CutSceneFixture::mouse(0, 0.5, 3.0, 0, 1));
  f.hover(true, std::nullopt, CutSceneFixture::mouse(2, 0.5, 3.0, 1, 0));
  // The lower limit lies 1e-4 below the box's bottom at y = 0, computed in float.
  EXPECT_NEAR(f.slice(0), double(0.0f - 1e-4f), 1e-5);
}

TEST(CuttingPlaneScene, RingDragsTurnByAHundredDegreesPerViewWidthScaledByModifiers) {
  struct Case {
    const char* name;
    std::uint8_t modifiers;
    double degrees;  // for 0.1 of the view to the right
  };
  // 0.1 of the view width at 100 degrees per width is 10 degrees; Shift and Alt scale it by the
  // same 0.25 and 2 as a plane drag.
  const Case cases[] = {{"plain", 0, 10.0}, {"Shift: 25", 1, 2.5}, {"Alt: 200", 4, 20.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutSceneFixture f;
    f.planes.add_axis_plane(KestElectrics::PlusY);
    f.hover(true, f.gizmo_hit(2), CutSceneFixture::mouse(1, 0.5, 0.5, 1, 1));
    EXPECT_EQ(f.scene->get_selected_handle(), 4);
    f.hover(true, f.gizmo_hit(2), CutSceneFixture::mouse(0, 0.6, 0.5, 0, 1, c.modifiers));
    f.hover(true, std::nullopt, CutSceneFixture::mouse(2, 0.6, 0.5, 1, 0));
    ASSERT_EQ(f.planes.get_cutting_plane_count(), 1u);
    const SceneVec n = f.planes.get_cutting_plane(0).normal;
    // The normal started as +y, so the arc cosine of its y is the angle turned, without its sign.
    // The clamp keeps rounding just beyond 1 from producing NaN.
    EXPECT_NEAR(std::acos(std::clamp(n.y, -1.0, 1.0)) * 180.0 / std::numbers::pi, c.degrees, 1e-6);
    EXPECT_NEAR(n.z, 0.0, 1e-9);  // about world z, the ring's axis
  }
}

TEST(CuttingPlaneScene, ALeftClickOnEmptySpaceDeactivatesAndIsNotConsumed) {
  CutSceneFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusY);
  // False leaves the click to whatever else handles the view, even though it changed the active
  // plane.
  EXPECT_FALSE(f.hover(true, std::nullopt, CutSceneFixture::mouse(1, 0.1, 0.1, 1, 1)));
  EXPECT_FALSE(f.planes.get_active_plane().has_value());
  // Deactivating hides the gizmo and quad but keeps the plane itself.
  EXPECT_EQ(f.planes.get_cutting_plane_count(), 1u);
  EXPECT_EQ(f.scene->get_display_state(), 0);
  EXPECT_FALSE(f.gizmo().mesh_render_component()->visible);
  EXPECT_FALSE(f.quad().interactable()->enabled);
}

TEST(CuttingPlaneScene, RotatingByAngleTurnsTheGizmoAndFinishingStoresIt) {
  CutSceneFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusY);
  // The right press selects ring 4, which determines the axis that the angle given below turns
  // about.
  f.hover(true, f.gizmo_hit(2), CutSceneFixture::mouse(1, 0.5, 0.5, 2, 2));
  ASSERT_EQ(f.menus, std::vector<int>{4});
  f.planes.rotate_active_plane(90);
  // A turn by angle puts the scene into the same grabbed state as a drag, with display state 2,
  // until finish_plane_edit ends it.
  EXPECT_TRUE(f.scene->is_grabbed());
  EXPECT_EQ(f.scene->get_display_state(), 2);
  // The gizmo's local y (the arrow) now points along the turned normal.
  const auto& g = f.gizmo().global_transform();
  const SceneVec arrow = KestMath::rotate_by_quaternion(g.rotation, SceneVec(0, 1, 0));
  // The absolute value accepts a turn in either direction.
  EXPECT_NEAR(std::fabs(arrow.x), 1.0, 1e-9);
  // Ends the edit: the turned normal is stored in the plane list, the ring is deselected and the
  // display returns to state 1.
  f.planes.finish_plane_edit();
  EXPECT_FALSE(f.scene->is_grabbed());
  EXPECT_EQ(f.scene->get_selected_handle(), 0);
  EXPECT_EQ(f.scene->get_display_state(), 1);
  EXPECT_NEAR(std::fabs(f.planes.get_cutting_plane(0).normal.x), 1.0, 1e-9);
}

}  // namespace
}  // namespace quorlitex
