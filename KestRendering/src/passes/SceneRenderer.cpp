/*
 * Draws meshes, lines, points and highlight circles, with one function per component type. A pass
 * stops early if no component of its type is live; otherwise it binds its program, sets the camera
 * uniforms, passes state records through the RenderState cache and walks the live components.
 * Meshes, lines and points share the helpers that set the transform, entity number and highlight
 * and then draw the entity's geometry. Vertex arrays and colour textures are created during the
 * walk, when they are missing or marked dirty. Passes share one RenderState, so what one leaves
 * set is what the next starts from.
 */
#include "KestRendering/src/passes/SceneRenderer.h"

#include <cmath>
#include <numbers>

#include "KestRendering/src/shaders/BuiltinPrograms.h"

namespace KestRendering {

namespace {

using KestMath::Matrix4x4;
using KestMath::Vec3f;

// The std::any holds exactly the deduced type T, so the type of the argument matters: 0 is stored
// as an int and 1.0f as a float.
template <class T>
void set(ShaderProgram& program, const char* name, T value) {
  program.set_uniform(Uniform{name, std::any(std::move(value))});
}

KestMath::Vec2i viewport_size(const RenderState& state) {
  return {state.viewport.width, state.viewport.height};
}

RasterState raster(bool cull, bool offset_fill) {
  RasterState r;
  r.cull_face = cull;
  r.polygon_offset_fill = offset_fill;
  return r;
}
// Plain records, built without any GL call; they take effect when a pass hands them to the cache.
// kDraw shows both sides, kCull drops back faces, and kReset turns culling and polygon offset off.
const RasterState kDraw = raster(false, true);
const RasterState kCull = raster(true, true);
const RasterState kReset = raster(false, false);

// Source-over blending: a source of 0.8 with alpha 0.25 over 0.4 gives 0.25 * 0.8 + 0.75 * 0.4 =
// 0.5. Only the given draw buffer blends, because applying the record turns blending off for the
// others.
BlendState blend_on(std::uint32_t draw_buffer) {
  BlendState b;
  b.targets.push_back({draw_buffer, BlendEquation::Add, BlendFactor::SrcAlpha, BlendFactor::SrcAlpha,
                       BlendFactor::OneMinusSrcAlpha, BlendFactor::OneMinusSrcAlpha});
  return b;
}

DepthStencilState depth_state(bool depth_test) {
  DepthStencilState d;
  d.depth_test = depth_test;
  // LessEqual instead of the record's default Less lets a fragment of equal depth pass, so a later
  // draw at the same depth still shows.
  d.depth_func = CompareFunction::LessEqual;
  return d;
}

// Uniforms shared by every drawn mesh, line and point component. Returns the geometry to
// draw, or null when the entity has none (nothing is drawn then).
struct EntitySetup {
  // Null when the entity is not interactable; EntityID is then kNoEntity, which picking rejects.
  // Both pointers lead into component storage, so use them before components are added or removed.
  Interactable* interactable;
  RenderGeometry* geometry;
};

EntitySetup entity_setup(SceneECS& ecs, ShaderProgram& program, std::uint32_t entity) {
  EntitySetup s{ecs.component<Interactable>(entity), ecs.component<RenderGeometry>(entity)};
  set(program, "M", KestMath::rigid_transform_to_matrix(ecs.get<GlobalTransform>(entity)));
  set(program, "EntityID", s.interactable ? entity : kNoEntity);
  return s;
}

// Sends defaults when there is no highlight, because uniforms keep their values between draws and
// the previous entity's highlight would carry over. The highlight is looked up only for
// interactables. A null width_factor_name skips the width, as the mesh pass does.
void set_highlight(SceneECS& ecs, ShaderProgram& program, std::uint32_t entity,
                   const Interactable* interactable, const char* width_factor_name) {
  const MouseHoverHighlight* h =
      interactable ? ecs.component<MouseHoverHighlight>(entity) : nullptr;
  set(program, "HighlightStartID", h ? h->highlight_start_id : kNoEntity);
  set(program, "HighlightEndID", h ? h->highlight_end_id : 0u);
  set(program, "highlight_color", h ? h->highlight_color : Vec3f(0.0f, 1.0f, 0.0f));
  if (width_factor_name) set(program, width_factor_name, h ? h->width_factor : 1.0f);
}

// Primitive count of a geometry: the last part end (0 without parts).
std::uint64_t primitive_count(const RenderGeometry& g) {
  return g.part_ends.empty() ? 0 : g.part_ends.back();
}

// The factor is the number of indices per primitive: 3 for triangles, 2 for lines, 1 for points.
// Part ends {10, 25} mean 25 primitives, hence 75 indices for a mesh. If the index array is
// shorter than that, the whole draw is dropped rather than cut.
void draw_geometry(ShaderProgram& program, RenderGeometry& geometry, std::uint64_t factor) {
  geometry.bind();
  check_gl_errors();
  set(program, "ElementOffset", 0);
  const std::uint64_t count = primitive_count(geometry) * factor;
  // Never ask for more indices than the element buffer holds.
  if (count == 0 || count > geometry.indices.size()) return;
  draw_elements(program.primitive_type, count, 0);
}

// Code that edits the colours must set colors_dirty, or the old texture stays in use. The flag is
// cleared only after the upload, and later frames then return at the first line.
template <class C>
void refresh_color_texture(C& c, const std::vector<Vec3f>& colors, bool unbind_first) {
  if (c.color_texture && !c.colors_dirty) return;
  if (c.color_texture && unbind_first) unbind_vertex_array();
  c.color_texture = make_gl_buffer_texture(colors);
  c.colors_dirty = false;
}

}  // namespace

// Builds the vertex array on first use and again after dirty was set. Whoever changes the
// positions, normals, texture coordinates or indices must set dirty: draw_geometry checks its
// count against the indices array, which matches the element buffer only if that rule is kept.
void RenderGeometry::bind() {
  if (dirty) {
    vertex_array.reset();
    dirty = false;
  }
  if (!vertex_array) {
    vertex_array = make_gl_vertex_array_object(positions, normals, texture_coordinates, indices);
  }
  vertex_array->bind();
}

bool mesh_visible_in(bool transparent, RenderVisibility visibility) {
  switch (visibility) {
    case RenderVisibility::Opaque: return !transparent;
    case RenderVisibility::Transparent: return transparent;
    // Any other visibility draws both kinds.
    default: return true;
  }
}

// The visibility lets a caller draw opaque and transparent meshes in separate calls. Each call
// visits every live mesh and filters inside the loop. Meshes are drawn in the order visited,
// without sorting, so the blending of overlapping transparent meshes follows that order.
template <>
void draw_mesh_components<RenderPass::Main>(const CameraData& camera, SceneECS& ecs,
                                            const Vec3f& light_position, RenderState& state,
                                            RenderVisibility visibility, ShaderManager& shaders) {
  ShaderProgram& program = *shaders.get_program("GBuffer_Mesh", kMeshProgramSource);
  ecs.optional_container<RenderGeometry>();
  ecs.optional_container<Interactable>();
  ecs.optional_container<MouseHoverHighlight>();
  using Mesh = MeshRenderComponent<0>;
  // Returning before the bind leaves program and cached state as the previous pass set them.
  if (!has_live_slot<Mesh>(ecs)) return;
  program.bind();
  check_gl_errors();
  set(program, "V", KestMath::rigid_transform_to_matrix(camera.view));
  set(program, "VP", camera.view_projection);
  set(program, "P", camera.projection);
  set(program, "InverseVP", camera.inverse_view_projection);
  set(program, "viewPortSize", viewport_size(state));
  set(program, "uLightPosition", light_position);
  state.set_blend_state(blend_on(0));
  for_each_live<Mesh>(ecs, [&](Mesh& c, std::uint32_t entity) {
    // Back faces of a one-sided mesh are culled, so only a two-sided one needs backface_color. The
    // cache drops the raster calls when the mesh before used the same mode.
    if (c.two_sided) {
      state.set_raster_state(kDraw);
      set(program, "backface_color", c.backface_color);
    } else {
      state.set_raster_state(kCull);
    }
    // Leaves only the lambda; the walk goes on with the next mesh.
    if (!c.visible || !mesh_visible_in(c.transparent, visibility)) return;
    set(program, "alpha", c.transparent ? c.alpha : 1.0f);
    const EntitySetup s = entity_setup(ecs, program, entity);
    state.set_depth_stencil_state(depth_state(c.depth_test));
    set(program, "use_lighting", c.use_lighting ? 1 : 0);
    // Must come before the bind, which dereferences the texture without a check. The true argument
    // unbinds the vertex array before an existing texture is replaced.
    refresh_color_texture(c, c.triangle_colors, true);
    c.color_texture->bind(0);
    set(program, "Tex", 0);
    check_gl_errors();
    set_highlight(ecs, program, entity, s.interactable, nullptr);
    if (s.geometry) draw_geometry(program, *s.geometry, 3);
  });
  unbind_vertex_array();
  // Keeps the culling of the last mesh from carrying over into the next pass.
  state.set_raster_state(kReset);
}

// Follows the mesh pass, but sets no blend record: lines are drawn with the blending the cache
// applied last.
template <>
void draw_line_components<RenderPass::Main>(const CameraData& camera, SceneECS& ecs,
                                            RenderState& state, ShaderManager& shaders) {
  ShaderProgram& program = *shaders.get_program("GBuffer_Line", kLineProgramSource);
  ecs.optional_container<RenderGeometry>();
  ecs.optional_container<Interactable>();
  ecs.optional_container<MouseHoverHighlight>();
  using Line = LineRenderComponent<0>;
  if (!has_live_slot<Line>(ecs)) return;
  program.bind();
  set(program, "VP", camera.view_projection);
  set(program, "InverseVP", camera.inverse_view_projection);
  set(program, "viewPortOffset", KestMath::Vec2i{state.viewport.x, state.viewport.y});
  set(program, "viewPortSize", viewport_size(state));
  state.set_raster_state(kDraw);
  for_each_live<Line>(ecs, [&](Line& c, std::uint32_t entity) {
    if (!c.visible) return;
    const EntitySetup s = entity_setup(ecs, program, entity);
    set(program, "lineWidthPixels", c.line_width_pixels);
    state.set_depth_stencil_state(depth_state(c.depth_test));
    if (c.texture) {
      c.texture->bind(0);
      set(program, "Tex", 0);
      check_gl_errors();
    }
    set_highlight(ecs, program, entity, s.interactable, "line_width_highlight_factor");
    if (s.geometry) draw_geometry(program, *s.geometry, 2);
  });
  unbind_vertex_array();
}

template <>
void draw_point_components<RenderPass::Main>(const CameraData& camera, SceneECS& ecs,
                                             RenderState& state, ShaderManager& shaders) {
  ShaderProgram& program = *shaders.get_program("GBuffer_Point", kPointProgramSource);
  ecs.optional_container<RenderGeometry>();
  ecs.optional_container<Interactable>();
  ecs.optional_container<MouseHoverHighlight>();
  using Point = PointRenderComponent<0>;
  if (!has_live_slot<Point>(ecs)) return;
  program.bind();
  set(program, "VP", camera.view_projection);
  set(program, "InverseVP", camera.inverse_view_projection);
  set(program, "viewPortSize", viewport_size(state));
  state.set_raster_state(kDraw);
  state.set_blend_state(blend_on(2));
  for_each_live<Point>(ecs, [&](Point& c, std::uint32_t entity) {
    if (!c.visible) return;
    const EntitySetup s = entity_setup(ecs, program, entity);
    state.set_depth_stencil_state(depth_state(c.depth_test));
    refresh_color_texture(c, c.point_colors, false);
    c.color_texture->bind(0);
    set(program, "Tex", 0);
    set(program, "pointWidthPixels", c.point_width_pixels);
    check_gl_errors();
    set_highlight(ecs, program, entity, s.interactable, "point_width_highlight_factor");
    // One index per point, so part ends {4, 9} draw 9 indices.
    if (s.geometry) draw_geometry(program, *s.geometry, 1);
  });
  unbind_vertex_array();
  state.set_raster_state(kReset);
}

// Rotates x onto d, the unit vector from centre to eye. The axis is the cross product of x and d,
// (0, -d.z, d.y); its length is the sine of the angle and d.x the cosine. For an eye at (0, 0, 5)
// and the centre at the origin, d is (0, 0, 1), the axis (0, -1, 0) and the angle 90 degrees.
KestMath::Matrix3x3 circle_orientation(const KestMath::Vec3d& eye, const KestMath::Vec3d& centre) {
  KestMath::Vec3d d = eye - centre;
  const double length = d.length();
  // The negated test also catches a NaN length, so the division below sees only finite, positive
  // lengths.
  if (!(length > 0.0) || !std::isfinite(length)) return KestMath::Matrix3x3::identity();
  d = d / length;
  KestMath::Vec3d axis(0.0, -d.z, d.y);
  const double axis_length = axis.length();
  // Next to the x axis the cross product shrinks to nothing and no longer gives a usable direction
  // to divide out.
  if (!(axis_length > 1e-12)) {
    // Eye on the circle's own axis: no rotation, or a half turn to face -x.
    return d.x >= 0.0 ? KestMath::Matrix3x3::identity()
                      : KestMath::rotation_matrix_degrees({0.0, 1.0, 0.0}, 180.0);
  }
  axis = axis / axis_length;
  // arccos(d.x), taken as atan2 so that it stays accurate next to the axis.
  const double angle = std::atan2(axis_length, d.x) * 180.0 / std::numbers::pi;
  return KestMath::rotation_matrix_degrees(axis, angle);
}

// One unit circle serves all components; each drawn circle differs in its matrix M. The geometry
// is a local, so its vertex array is built anew in each call that finds a live component.
void draw_circular_highlight_components(const CameraData& camera, SceneECS& ecs,
                                        RenderState& state, ShaderManager& shaders) {
  if (!has_live_slot<CircularHighlightComponent>(ecs)) return;
  ShaderProgram& program =
      *shaders.get_program("GBuffer_CircularHighLight", kCircularHighlightProgramSource);
  program.bind();
  set(program, "VP", camera.view_projection);
  set(program, "InverseVP", camera.inverse_view_projection);
  set(program, "viewPortSize", viewport_size(state));
  state.set_raster_state(kDraw);
  state.set_blend_state(blend_on(0));
  const KestMath::Vec3d eye = camera.camera.translation;

  RenderGeometry circle;
  constexpr int kSegments = 64;
  // 64 points on the unit circle in the yz plane, whose normal is x as circle_orientation expects.
  // For i = 16, theta is 90 degrees and the point is (0, 0, 1).
  for (int i = 0; i < kSegments; ++i) {
    const float theta = static_cast<float>(2.0 * std::numbers::pi * i / kSegments);
    circle.positions.emplace_back(0.0f, std::cos(theta), std::sin(theta), 1.0f);
    circle.normals.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
    circle.texture_coordinates.emplace_back(0.0f, 0.0f);
  }
  // Closes the circle as an adjacency strip: 63, then 0 to 63, then 0 and 1, which is 1 + 64 + 2 =
  // 67 indices. A strip of n vertices draws n - 3 segments, here 64, the last from 63 back to 0.
  // The leading 63 and the trailing 1 are only neighbours.
  circle.indices.push_back(kSegments - 1);
  for (std::uint32_t i = 0; i < kSegments; ++i) circle.indices.push_back(i);
  circle.indices.push_back(0);
  circle.indices.push_back(1);

  set(program, "EntityID", kNoEntity);
  circle.bind();
  for_each_live<CircularHighlightComponent>(
      ecs, [&](CircularHighlightComponent& c, std::uint32_t) {
        set(program, "lineWidthPixels", c.line_width_pixels);
        set(program, "alpha", c.alpha);
        state.set_depth_stencil_state(depth_state(c.depth_test));
        if (c.texture) {
          c.texture->bind(0);
          set(program, "Tex", 0);
          check_gl_errors();
        }
        circle.bind();
        check_gl_errors();
        for (const auto& [x, y, z, r] : c.circles) {
          const KestMath::Matrix3x3 rot = circle_orientation(eye, {x, y, z});
          Matrix4x4 m;
          for (std::size_t row = 0; row < 3; ++row) {
            // Multiplying the rotation by r gives the circle its radius: with the identity and r =
            // 2, the point (0, 1, 0) lands 2 units from the centre.
            for (std::size_t col = 0; col < 3; ++col) m(row, col) = rot(row, col) * r;
          }
          m(0, 3) = x;
          m(1, 3) = y;
          m(2, 3) = z;
          set(program, "M", m);
          // 67 is kSegments + 3, the length of the index list above; change both together.
          draw_elements(ShaderProgramPrimitivType::LineStripAdjacency, 67, 0);
          check_gl_errors();
        }
      });
  // A record without targets turns blending off again.
  state.set_blend_state(BlendState{});
  unbind_vertex_array();
}

}  // namespace KestRendering
