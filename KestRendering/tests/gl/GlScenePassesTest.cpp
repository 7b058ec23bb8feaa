/*
 * Runs the mesh, line, point and circle passes on tiny scenes and checks the pixels they produce.
 * PassScene owns the buffers, the entity graph and the shaders; a test adds entities, calls draw()
 * and then reads the colour attachment or the picking attachment at chosen pixels. A picking texel
 * starts with the entity id, or 0xFFFFFFFF where nothing pickable was drawn. Tests usually require
 * draw() to return an empty string, because errors are reported on standard output. Pixel rows
 * count from the bottom, as in OpenGL.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/passes/SceneRenderer.h"
#include "KestRendering/src/picking/Picking.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "KestRendering/tests/gl/GlTestSupport.h"

using namespace KestRendering;
using KestMath::Vec3f;

namespace {

// Width and height differ, so swapped axes show up, and the expected pixel positions in the tests
// are worked out from these sizes.
constexpr int kW = 64;
constexpr int kH = 48;

// A geometry buffer, a scene and a shader manager; draw() runs the four passes like the 3D
// view's frame and returns what they wrote to standard output.
struct PassScene {
  GlTest::GBuffer gbuffer{kW, kH};
  SceneGraph graph{"View3DScene"};
  std::unique_ptr<ShaderManager> shaders = make_gl_shader_manager();
  CameraData camera = GlTest::identity_camera();
  Vec3f light{0.0f, 0.0f, -5.0f};

  std::string draw(RenderVisibility visibility = RenderVisibility::All) {
    return GlTest::captured_stdout([&] {
      // Each draw starts from cleared buffers and a fresh RenderState, so neither pixels nor
      // remembered state carry over from an earlier draw in the same test.
      gbuffer.clear();
      RenderState state;
      state.set_viewport({0, 0, kW, kH});
      // Meshes go first: the later passes are tested against the surfaces this one leaves behind,
      // for instance a point core showing through a wall.
      draw_mesh_components<RenderPass::Main>(camera, graph, light, state, visibility, *shaders);
      draw_line_components<RenderPass::Main>(camera, graph, state, *shaders);
      draw_point_components<RenderPass::Main>(camera, graph, state, *shaders);
      draw_circular_highlight_components(camera, graph, state, *shaders);
      gbuffer.frame->unbind();
    });
  }

  // A quad filling the view at depth z, as two triangles.
  EntityHandle add_quad(bool pickable, Vec3f color, float z = 0.0f,
                        KestMath::Vec4f normal = {0, 0, -1, 0}) {
    EntityHandle e = graph.create_entity("quad");
    RenderGeometry g;
    g.positions = {{-1, -1, z, 1}, {1, -1, z, 1}, {1, 1, z, 1}, {-1, 1, z, 1}};
    g.normals.assign(4, normal);
    // Both triangles run counter-clockwise as seen: triangle 0 is the lower right half, triangle 1
    // the upper left. A part end counts triangles and is exclusive, so {2} makes one part of both.
    g.indices = {0, 1, 2, 0, 2, 3};
    g.part_ends = {2};
    e.add_render_geometry(std::move(g));
    MeshRenderComponent<0> mesh;
    mesh.triangle_colors = {color, color};
    // Drawing both sides in the same colour keeps the winding out of tests that are not about it.
    mesh.two_sided = true;
    mesh.backface_color = color;
    e.add_mesh_render_component(std::move(mesh));
    // An entity is pickable only through its Interactable; without one it can still be drawn.
    if (pickable) add_interactable(e);
    return e;
  }

  void add_interactable(EntityHandle e) {
    Interactable i;
    i.enabled = true;
    // Captures this to store the last hover result in hovered, so a PassScene must not be copied
    // or moved once an entity has this callback.
    i.on_hover = [this](std::optional<PickResult> r, const MouseEventData&, const void*) {
      hovered = r;
      return true;
    };
    i.on_pick = [](std::optional<PickInfo>, bool, bool) { return false; };
    e.add_interactable(std::move(i));
  }

  // Reads the whole picking attachment for a single texel. Pass x below kW and y below kH: at()
  // checks only the combined index, not each coordinate.
  UIntTexel picking_at(int x, int y) {
    UIntImage all;
    gbuffer.frame->read_all_pixels(1, all);
    gbuffer.frame->unbind();
    return all.texels.at(static_cast<std::size_t>(y * kW + x));
  }
  KestMath::Vec4f color_at(int x, int y) {
    return gbuffer.color->read_float_rgba().at(static_cast<std::size_t>(y * kW + x));
  }

  std::optional<PickResult> hovered;
};

}  // namespace

TEST(GlScenePasses, PickableQuadWritesEntityPrimitiveAndBarycentrics) {
  PassScene s;
  EntityHandle quad = s.add_quad(true, {0.2f, 0.4f, 0.6f});
  EXPECT_EQ(s.draw(), "");
  const int cx = kW / 2, cy = kH / 2;
  const UIntTexel t = s.picking_at(cx, cy);
  EXPECT_EQ(t[0], quad.id);
  // Guards the tri[t[1]] lookup below: a background texel holds a huge value there and would index
  // past the table.
  ASSERT_LE(t[1], 1u);
  // Barycentrics of the pixel centre in its triangle: (u, v) weigh vertices 0 and 1.
  const double px = (cx + 0.5) / kW * 2 - 1, py = (cy + 0.5) / kH * 2 - 1;
  const double tri[2][3][2] = {{{-1, -1}, {1, -1}, {1, 1}}, {{-1, -1}, {1, 1}, {-1, 1}}};
  const auto& v = tri[t[1]];
  const double det = (v[1][1] - v[2][1]) * (v[0][0] - v[2][0]) + (v[2][0] - v[1][0]) * (v[0][1] - v[2][1]);
  const double u = ((v[1][1] - v[2][1]) * (px - v[2][0]) + (v[2][0] - v[1][0]) * (py - v[2][1])) / det;
  const double w = ((v[2][1] - v[0][1]) * (px - v[2][0]) + (v[0][0] - v[2][0]) * (py - v[2][1])) / det;
  // Weights are stored as integers scaled by 2^24, hence the division.
  EXPECT_NEAR(t[2] / 16777216.0, u, 1e-3);
  EXPECT_NEAR(t[3] / 16777216.0, w, 1e-3);

  // Hover over the read-back square around the centre hands that record to on_hover.
  const NormalizedRect query{(cx - 2.0) / (kW - 1), 1.0 - (cy + 3.0) / (kH - 1), 5.0 / kW, 5.0 / kH};
  UIntImage region;
  s.gbuffer.frame->read_pixels(1, region, query);
  s.gbuffer.frame->unbind();
  // Only points at region, which therefore has to outlive the hover call.
  const PickingImage picking{query, kW, kH, &region};
  EXPECT_TRUE(update_mouse_hover({}, nullptr, {0}, query, picking, s.graph));
  ASSERT_TRUE(s.hovered.has_value());
  EXPECT_EQ(s.hovered->entity_id, quad.id);
  EXPECT_EQ(s.hovered->part_index, 0u);
  EXPECT_LE(s.hovered->primitive_id, 1u);
}

TEST(GlScenePasses, EntitiesWithoutInteractableAreNotPickableAndVisibilityFilters) {
  struct Case {
    bool transparent;
    RenderVisibility visibility;
    bool drawn;
  };
  const Case cases[] = {{false, RenderVisibility::Opaque, true},
                        {true, RenderVisibility::Opaque, false},
                        {true, RenderVisibility::Transparent, true},
                        {false, RenderVisibility::Transparent, false},
                        {true, RenderVisibility::All, true}};
  for (const Case& c : cases) {
    PassScene s;
    EntityHandle e = s.add_quad(false, {1, 1, 1});
    e.mesh_render_component()->transparent = c.transparent;
    e.mesh_render_component()->alpha = 0.5f;
    EXPECT_EQ(s.draw(c.visibility), "");
    // Not pickable: the picking record keeps "no entity" either way.
    EXPECT_EQ(s.picking_at(kW / 2, kH / 2)[0], 0xFFFFFFFFu);
    // The cleared background has no alpha, so a positive value means that the mesh was drawn, even
    // at half transparency.
    const float alpha = s.color_at(kW / 2, kH / 2).w;
    EXPECT_EQ(alpha > 0.0f, c.drawn);
  }
}

TEST(GlScenePasses, DegenerateNormalTakesTheUnlitColour) {
  const Vec3f base{0.25f, 0.5f, 0.75f};
  PassScene unlit;
  unlit.add_quad(true, base);
  // The first entity after the root has id 1.
  unlit.graph.handle(1).mesh_render_component()->use_lighting = false;
  unlit.draw();
  const KestMath::Vec4f expected = unlit.color_at(kW / 2, kH / 2);
  // Even the unlit colour is gamma-encoded: 0.25 to the power 1 / 2.2 is about 0.533. Components
  // of exactly 0 or 1 are unchanged by this, which is why other tests can compare them directly.
  EXPECT_NEAR(expected.x, std::pow(0.25f, 1 / 2.2f), 1e-3);

  PassScene lit;
  // Normalising a zero vector would divide by zero and spread NaN into the colour, so the pass has
  // to fall back to the unlit result.
  lit.add_quad(true, base, 0.0f, {0, 0, 0, 0});  // zero normals
  EXPECT_EQ(lit.draw(), "");
  const KestMath::Vec4f got = lit.color_at(kW / 2, kH / 2);
  EXPECT_TRUE(std::isfinite(got.x));
  EXPECT_FLOAT_EQ(got.x, expected.x);
  EXPECT_FLOAT_EQ(got.y, expected.y);
  EXPECT_FLOAT_EQ(got.z, expected.z);
}

TEST(GlScenePasses, PointsAndLinesWriteTheirPickingRecords) {
  PassScene s;
  EntityHandle point = s.graph.create_entity("point");
  RenderGeometry pg;
  pg.positions = {{0, 0, 0, 1}};
  pg.indices = {0};
  pg.part_ends = {1};
  point.add_render_geometry(std::move(pg));
  PointRenderComponent<0> pc;
  pc.point_colors = {{1, 0, 0}};
  pc.point_width_pixels = 12.0f;
  point.add_point_render_component(std::move(pc));
  s.add_interactable(point);

  EntityHandle line = s.graph.create_entity("line");
  RenderGeometry lg;
  lg.positions = {{-0.8f, -0.5f, 0, 1}, {0.8f, -0.5f, 0, 1}};
  lg.texture_coordinates = {{0, 0}, {0, 0}};
  lg.indices = {0, 1};
  lg.part_ends = {1};
  line.add_render_geometry(std::move(lg));
  auto texture = make_gl_texture_2d(1, 1, TextureFormat::RGB32F);
  texture->upload_float_rgb({{0, 1, 0}});
  LineRenderComponent<0> lc;
  lc.line_width_pixels = 8.0f;
  // The component keeps a plain pointer, so the local texture has to stay alive until the last
  // draw.
  lc.texture = texture.get();
  line.add_line_render_component(lc);
  s.add_interactable(line);

  // A circle that is never pickable.
  EntityHandle circle = s.graph.create_entity("circle");
  CircularHighlightComponent cc;
  cc.circles = {{0.5f, 0.5f, 0.0f, 0.2f}};
  cc.line_width_pixels = 2.0f;
  cc.texture = texture.get();
  circle.add_circular_highlight(std::move(cc));

  s.camera.camera.translation = {10, 0, 0};  // the eye along +x of the circle's centre
  EXPECT_EQ(s.draw(), "");
  const UIntTexel p = s.picking_at(kW / 2, kH / 2);
  // A record holds the entity id and the primitive index first. The point has 1 in the third value
  // where the line has 0.
  EXPECT_EQ(p, (UIntTexel{point.id, 0, 1, 0}));
  // y = -0.5 maps to row (1 - 0.5) / 2 * 48 = 12, a quarter of the height.
  const UIntTexel l = s.picking_at(kW / 2, kH / 4);  // y = -0.5 in the view
  EXPECT_EQ(l, (UIntTexel{line.id, 0, 0, 0}));
}

TEST(GlScenePasses, ColourTexturesAreRebuiltOnlyWhenDirty) {
  PassScene s;
  EntityHandle e = s.add_quad(true, {1, 0, 0});
  auto* mesh = e.mesh_render_component();
  mesh->use_lighting = false;
  s.draw();
  // Kept only to compare addresses: the second draw must reuse this texture rather than build
  // another one.
  const auto* first = mesh->color_texture.get();
  ASSERT_NE(first, nullptr);
  s.draw();
  EXPECT_EQ(mesh->color_texture.get(), first);
  mesh->triangle_colors = {{0, 0, 1}, {0, 0, 1}};
  // The new colours are announced through this flag, and the next draw uploads them and clears it.
  mesh->colors_dirty = true;
  s.draw();
  EXPECT_FALSE(mesh->colors_dirty);
  EXPECT_NEAR(s.color_at(kW / 2, kH / 2).z, 1.0f, 1e-6);
  EXPECT_NEAR(s.color_at(kW / 2, kH / 2).x, 0.0f, 1e-6);
}

TEST(GlScenePasses, MissingOrShortGeometryDrawsNothingAndReportsNothing) {
  PassScene s;
  EntityHandle bare = s.graph.create_entity("bare");
  MeshRenderComponent<0> mesh;
  mesh.triangle_colors = {{1, 1, 1}};
  bare.add_mesh_render_component(std::move(mesh));  // no RenderGeometry
  EntityHandle short_one = s.add_quad(true, {1, 1, 1});
  // Five triangles would need 15 indices and the quad has 6. The entity is left out entirely
  // instead of being drawn as far as its indices reach.
  short_one.render_geometry()->part_ends = {5};  // more triangles than indices
  EXPECT_EQ(s.draw(), "");
  EXPECT_EQ(s.picking_at(kW / 2, kH / 2)[0], 0xFFFFFFFFu);
}

TEST(GlScenePasses, HoverHighlightsOnlyPickableEntitiesAndOnlyItsRange) {
  struct Case {
    bool pickable;
    std::uint32_t start, end;
    bool triangle0_red, triangle1_red;
  };
  // The range is half open: {0, 1} colours triangle 0 only, {1, 2} triangle 1 only, and {1, 1} is
  // empty. The last case shows that a highlight on an entity that cannot be picked has no effect.
  const Case cases[] = {{true, 0, 1, true, false},  {true, 1, 2, false, true},
                        {true, 0, 2, true, true},   {true, 1, 1, false, false},
                        {false, 0, 2, false, false}};
  for (const Case& c : cases) {
    PassScene s;
    EntityHandle e = s.add_quad(c.pickable, {0, 0, 1});
    e.mesh_render_component()->use_lighting = false;
    MouseHoverHighlight h;
    h.highlight_start_id = c.start;
    h.highlight_end_id = c.end;
    h.highlight_color = {1, 0, 0};
    s.graph.add_component<MouseHoverHighlight>(e.id, h);
    EXPECT_EQ(s.draw(), "");
    // Triangle 0 holds the lower right corner, triangle 1 the upper left one.
    EXPECT_EQ(s.color_at(kW - 2, 1).x == 1.0f, c.triangle0_red);
    EXPECT_EQ(s.color_at(1, kH - 2).x == 1.0f, c.triangle1_red);
  }
}

TEST(GlScenePasses, CoreOfAPointShowsThroughNearerSurfaces) {
  PassScene s;
  EntityHandle wall = s.add_quad(true, {1, 1, 1}, -0.5f);  // nearer than the point
  EntityHandle point = s.graph.create_entity("point");
  RenderGeometry pg;
  pg.positions = {{0, 0, 0.5f, 1}};
  pg.indices = {0};
  pg.part_ends = {1};
  point.add_render_geometry(std::move(pg));
  PointRenderComponent<0> pc;
  pc.point_colors = {{1, 0, 0}};
  pc.point_width_pixels = 20.0f;
  point.add_point_render_component(std::move(pc));
  s.add_interactable(point);
  EXPECT_EQ(s.draw(), "");
  // Smaller z is nearer, so the wall at -0.5 hides the point at 0.5, except for the core, which is
  // written at the nearest depth.
  EXPECT_EQ(s.picking_at(kW / 2, kH / 2)[0], point.id);     // depth 0 at the core
  // Eight pixels from the centre is still inside the radius of 10 but outside the core, so the
  // normal depth test applies there.
  EXPECT_EQ(s.picking_at(kW / 2 + 8, kH / 2)[0], wall.id);  // the rim stays hidden
  EXPECT_EQ(s.picking_at(2, 2)[0], wall.id);
}

TEST(GlScenePasses, LinesKeepTheirPixelWidthAtBothEndsInPerspective) {
  PassScene s;
  const KestMath::Matrix4x4 p = KestMath::Matrix4x4::perspective(60.0, double(kW) / kH, 0.1, 100.0);
  // With these four entries the projection gives x' = a x, y' = b y, z' = c z + d w and w' = -z.
  const double a = p[0], b = p[5], c = p[10], d = p[11];
  s.camera.projection = p;
  s.camera.view_projection = p;  // the eye at the origin, looking down -z
  // The inverse is written out from those equations: x = x' / a, y = y' / b, z = -w' and w = (z' +
  // c w') / d. It has to match view_projection, so change both together.
  s.camera.inverse_view_projection =
      KestMath::Matrix4x4(1 / a, 0, 0, 0, 0, 1 / b, 0, 0, 0, 0, 0, -1, 0, 0, 1 / d, c / d);

  EntityHandle line = s.graph.create_entity("line");
  RenderGeometry g;
  // From 1 to 10 units away: the far end's world radius is ten times the near end's.
  g.positions = {{-0.3f, -0.1f, -1.0f, 1}, {3.0f, -0.1f, -10.0f, 1}};
  g.texture_coordinates = {{0, 0}, {0, 0}};
  g.indices = {0, 1};
  g.part_ends = {1};
  line.add_render_geometry(std::move(g));
  LineRenderComponent<0> lc;
  lc.line_width_pixels = 4.0f;
  line.add_line_render_component(lc);
  s.add_interactable(line);
  EXPECT_EQ(s.draw(), "");

  // Counts the picking texels of the line in an inclusive range of columns. The image is read
  // again on each call, so it reflects the latest draw.
  auto covered_in = [&](int first_column, int last_column) {
    UIntImage all;
    s.gbuffer.frame->read_all_pixels(1, all);
    s.gbuffer.frame->unbind();
    int covered = 0;
    for (int column = first_column; column <= last_column; ++column) {
      for (int row = 0; row < kH; ++row) {
        if (all.texels[static_cast<std::size_t>(row * kW + column)][0] == line.id) ++covered;
      }
    }
    return covered;
  };
  for (int column : {23, 32, 41}) {  // near the near end, the middle, near the far end
    // A width of 4 pixels should cover about four rows per column; the bounds leave room for the
    // slope, the pixel grid and the dash cores. A width fixed in world units would shrink tenfold
    // towards the far end.
    EXPECT_GE(covered_in(column, column), 2) << column;
    EXPECT_LE(covered_in(column, column), 7) << column;
  }

  // A wall just in front of the near end: the thin near end of the cone stays behind it (only
  // the dash cores, drawn at depth 0, show), where a tube as thick as the far end would not.
  EntityHandle wall = s.add_quad(false, {1, 1, 1}, 0.0f);
  // The corners are moved out by a factor of ten so the wall still fills the view in perspective,
  // at distance 0.9 just before the near end at 1.
  for (auto& p : wall.render_geometry()->positions) p = {p.x * 10, p.y * 10, -0.9f, 1};
  EXPECT_EQ(s.draw(), "");
  // Seven columns with at most two texels each on average; the full width of 4 would give about
  // 28.
  EXPECT_LE(covered_in(20, 26), 14);
}

TEST(GlScenePasses, BackFacesAreCulledUnlessTwoSided) {
  struct Case {
    bool two_sided;
    bool drawn;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    PassScene s;
    EntityHandle e = s.add_quad(true, {0, 0, 1});
    RenderGeometry* g = e.render_geometry();
    // Swapping two indices of each triangle reverses its winding without moving a vertex.
    g->indices = {0, 2, 1, 0, 3, 2};  // clockwise as seen: back faces
    auto* mesh = e.mesh_render_component();
    mesh->two_sided = c.two_sided;
    mesh->backface_color = {1, 0, 0};
    mesh->use_lighting = false;
    EXPECT_EQ(s.draw(), "");
    EXPECT_EQ(s.picking_at(kW / 2, kH / 2)[0] == e.id, c.drawn);
    // Red proves that the back face colour was used, as the front colour is blue.
    if (c.drawn) EXPECT_EQ(s.color_at(kW / 2, kH / 2).x, 1.0f);
  }
}

TEST(GlScenePasses, CirclesFaceTheEyeFromAnySideAndAreNeverPickable) {
  struct Case {
    KestMath::Vec3d eye;
    int column, row;  // a pixel on the drawn outline
  };
  // The first pixel is at x = 0.5, the edge of a ring of radius 0.5. With the eye on the x axis
  // the circle turns into the y-z plane and appears as a vertical line through the middle, so the
  // pixel at y = 0.25 lies on it.
  const Case cases[] = {
      {{0, 0, 10}, kW / 2 + kW / 4, kH / 2},  // seen face-on: a ring of radius 0.5
      {{10, 0, 0}, kW / 2, kH / 2 + kH / 8},  // on the circle's own axis: seen edge-on
      {{-10, 0, 0}, kW / 2, kH / 2 + kH / 8},
  };
  for (const Case& c : cases) {
    PassScene s;
    auto texture = make_gl_texture_2d(1, 1, TextureFormat::RGB32F);
    texture->upload_float_rgb({{1, 1, 0}});
    EntityHandle e = s.graph.create_entity("circle");
    // Makes the entity pickable in every other respect, so the empty picking image below is due to
    // the circle pass and not to a missing Interactable.
    s.add_interactable(e);
    CircularHighlightComponent cc;
    cc.circles = {{0, 0, 0, 0.5f}};
    cc.line_width_pixels = 3.0f;
    cc.texture = texture.get();
    e.add_circular_highlight(std::move(cc));
    // Moves only the eye that the circle turns towards; the projection stays as it was, so the
    // image is still looked at along z.
    s.camera.camera.translation = c.eye;
    EXPECT_EQ(s.draw(), "");
    // Takes the strongest red in a 5 by 5 window, because the thin outline may fall a pixel or two
    // beside the computed position.
    float best = 0.0f;
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) best = std::max(best, s.color_at(c.column + dx, c.row + dy).x);
    }
    EXPECT_EQ(best, 1.0f) << c.eye.x << " " << c.eye.z;
    UIntImage all;
    s.gbuffer.frame->read_all_pixels(1, all);
    s.gbuffer.frame->unbind();
    for (const UIntTexel& t : all.texels) ASSERT_EQ(t[0], 0xFFFFFFFFu);
  }
}

TEST(GlScenePasses, LineFragmentsOutsideTheCappedConeAreDiscarded) {
  PassScene s;
  EntityHandle line = s.graph.create_entity("line");
  RenderGeometry g;
  g.positions = {{-0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}};  // pixels x 16 to 48 on row 24
  g.texture_coordinates = {{0, 0}, {0, 0}};
  g.indices = {0, 1};
  g.part_ends = {1};
  line.add_render_geometry(std::move(g));
  LineRenderComponent<0> lc;
  lc.line_width_pixels = 10.0f;  // world radius 10 / 64 of the view's half width
  line.add_line_render_component(lc);
  s.add_interactable(line);
  EXPECT_EQ(s.draw(), "");
  struct Case {
    int x, y;
    bool covered;
  };
  // The radius 10 / 64 = 0.156 is 5 pixels across but only 3.75 pixels up, since 48 rows span the
  // same range as 64 columns. At (32, 26) the pixel centre is 2.5 rows off the axis and covered;
  // at (32, 28) it is 4.5 rows off and discarded. (49, 24) lies 1.5 pixels past the end, inside
  // the rounded cap.
  const Case cases[] = {
      {32, 24, true}, {32, 26, true},  {49, 24, true},  // on the axis, beside it, in the cap
      {32, 28, false},                                   // inside the quad, outside the cone
      {53, 29, false}, {10, 19, false},                  // quad corners beyond the caps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.picking_at(c.x, c.y)[0] == line.id, c.covered) << c.x << " " << c.y;
  }
}
