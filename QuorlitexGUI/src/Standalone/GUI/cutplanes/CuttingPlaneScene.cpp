/*
 * Draws the active cutting plane as a translucent quad with an arrow-and-rings gizmo, and turns
 * mouse events on them into plane edits. update() reads the controller and leads to
 * show_active_plane(), show_preview() or hide(), which record themselves in display_state as 1, 2
 * and 0. Events come in through the hover callbacks set in create_entities(), pass the handler of
 * the entity that was hit and meet in common_handling(), which grabs, drags and commits. A drag
 * begins the controller's edit while display_state is 1, then moves the gizmo entity and reports
 * each step with update_preview(). Before create_entities() has run, update() does nothing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

using GizmoVec = KestMath::Vec3Prototype<double>;

// Triangles of one primitive in its own axes.
struct GizmoMeshPart {
  // Positions and normals run in parallel: one index addresses both. Corners with different
  // normals are therefore stored as separate vertices.
  std::vector<GizmoVec> positions;
  std::vector<GizmoVec> normals;
  std::vector<std::uint32_t> indices;

  std::uint32_t add(const GizmoVec& p, const GizmoVec& n) {
    positions.push_back(p);
    normals.push_back(n);
    return std::uint32_t(positions.size() - 1);
  }
  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

constexpr double kGizmoPi = std::numbers::pi;

// Side and both caps of a cylinder along y, centred on the origin.
GizmoMeshPart gizmo_cylinder(double radius, double length, int segments) {
  GizmoMeshPart m;
  const double h = length / 2;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * kGizmoPi * i / segments, a1 = 2 * kGizmoPi * (i + 1) / segments;
    const GizmoVec n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
    const auto b0 = m.add({radius * n0.x, -h, radius * n0.z}, n0), b1 = m.add({radius * n1.x, -h, radius * n1.z}, n1);
    const auto t0 = m.add({radius * n0.x, h, radius * n0.z}, n0), t1 = m.add({radius * n1.x, h, radius * n1.z}, n1);
    m.triangle(b0, t1, b1);
    m.triangle(b0, t0, t1);
    const auto ct = m.add({0, h, 0}, {0, 1, 0});
    const auto ct0 = m.add({radius * n0.x, h, radius * n0.z}, {0, 1, 0}), ct1 = m.add({radius * n1.x, h, radius * n1.z}, {0, 1, 0});
    m.triangle(ct, ct1, ct0);
    const auto cb = m.add({0, -h, 0}, {0, -1, 0});
    const auto cb0 = m.add({radius * n0.x, -h, radius * n0.z}, {0, -1, 0}),
               cb1 = m.add({radius * n1.x, -h, radius * n1.z}, {0, -1, 0});
    m.triangle(cb, cb0, cb1);
  }
  return m;
}

// A cone on the plane y = 0 with its apex at y = height, and its base disc.
GizmoMeshPart gizmo_cone(double radius, double height, int segments) {
  GizmoMeshPart m;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * kGizmoPi * i / segments, a1 = 2 * kGizmoPi * (i + 1) / segments;
    const GizmoVec p0(radius * std::cos(a0), 0, radius * std::sin(a0)), p1(radius * std::cos(a1), 0, radius * std::sin(a1));
    const GizmoVec apex(0, height, 0);
    const GizmoVec n = GizmoVec::cross(apex - p0, p1 - p0).normalized_or_zero() * -1.0;
    const auto a = m.add(p0, n), b = m.add(p1, n), c = m.add(apex, n);
    m.triangle(a, c, b);
    const auto o = m.add({0, 0, 0}, {0, -1, 0}), q0 = m.add(p0, {0, -1, 0}), q1 = m.add(p1, {0, -1, 0});
    m.triangle(o, q0, q1);
  }
  return m;
}

// Half a torus in the y-z plane (turning about x), on the side y >= 0, between the inner
// and outer radius.
GizmoMeshPart gizmo_half_torus(double inner, double outer, int major_segments, int minor_segments) {
  GizmoMeshPart m;
  // An inner radius of 2 and an outer radius of 4 give a tube of radius 1 around a circle of
  // radius 3.
  const double centre = (inner + outer) / 2, tube = (outer - inner) / 2;
  // The half turn is open, so it needs one ring of vertices more than it has segments: 17 segments
  // take 18 rings. Around the tube the last vertex joins the first instead, which is what the
  // modulo below does.
  std::vector<std::vector<std::uint32_t>> grid(std::size_t(major_segments + 1));
  for (int i = 0; i <= major_segments; ++i) {
    const double u = kGizmoPi * i / major_segments;  // 0..pi: from +z over +y to -z
    const GizmoVec radial(0, std::sin(u), std::cos(u));
    for (int j = 0; j < minor_segments; ++j) {
      const double v = 2 * kGizmoPi * j / minor_segments;
      const GizmoVec n = radial * std::cos(v) + GizmoVec(1, 0, 0) * std::sin(v);
      grid[std::size_t(i)].push_back(m.add(radial * centre + n * tube, n));
    }
  }
  for (int i = 0; i < major_segments; ++i)
    for (int j = 0; j < minor_segments; ++j) {
      const int k = (j + 1) % minor_segments;
      const auto a = grid[std::size_t(i)][std::size_t(j)], b = grid[std::size_t(i + 1)][std::size_t(j)];
      const auto c = grid[std::size_t(i + 1)][std::size_t(k)], d = grid[std::size_t(i)][std::size_t(k)];
      m.triangle(a, b, c);
      m.triangle(a, c, d);
    }
  return m;
}

// A flat annulus in the y-z plane, both faces.
GizmoMeshPart gizmo_flat_ring(double inner, double outer, int segments) {
  GizmoMeshPart m;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * kGizmoPi * i / segments, a1 = 2 * kGizmoPi * (i + 1) / segments;
    const GizmoVec d0(0, std::sin(a0), std::cos(a0)), d1(0, std::sin(a1), std::cos(a1));
    // Each face needs its own vertices for its normal and the reverse triangle order, so that one
    // of them faces the viewer from either side of a mesh that is not two-sided.
    for (const double side : {1.0, -1.0}) {
      const GizmoVec n(side, 0, 0);
      const auto i0 = m.add(d0 * inner, n), o0 = m.add(d0 * outer, n), i1 = m.add(d1 * inner, n),
                 o1 = m.add(d1 * outer, n);
      if (side > 0) {
        m.triangle(i0, o0, o1);
        m.triangle(i0, o1, i1);
      } else {
        m.triangle(i0, o1, o0);
        m.triangle(i0, i1, o1);
      }
    }
  }
  return m;
}

// Appends the part turned by `r` and moved by `t`; its triangle count ends a part.
void gizmo_append(KestRendering::RenderGeometry& g, const GizmoMeshPart& part, const KestMath::Matrix3x3& r,
                  const GizmoVec& t, bool end_part) {
  const auto base = std::uint32_t(g.positions.size());
  for (std::size_t i = 0; i < part.positions.size(); ++i) {
    const GizmoVec p = r * part.positions[i] + t;
    const GizmoVec n = r * part.normals[i];
    g.positions.push_back({float(p.x), float(p.y), float(p.z), 1.0f});
    g.normals.push_back({float(n.x), float(n.y), float(n.z), 0.0f});
  }
  for (const auto i : part.indices) g.indices.push_back(base + i);
  // Ends are running triangle counts, not sizes. The gizmo gets 160, 432, 704 and 960: an arrow of
  // 128 + 32, two half rings of 272 and a flat ring of 256.
  if (end_part) g.part_ends.push_back(g.indices.size() / 3);
}

KestMath::Quaternion gizmo_axis_quaternion(const GizmoVec& axis, double angle) {
  const GizmoVec a = axis.normalized_or_zero();
  const double s = std::sin(angle / 2);
  return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

KestMath::Matrix3x3 gizmo_rotation_of(const KestMath::Matrix4x4& m) {
  return KestMath::Matrix3x3(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2));
}

GizmoVec gizmo_column(const KestMath::Matrix4x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

constexpr float kGizmoColors[4][3] = {{0.137255f, 0.137255f, 0.556863f},
                                      {0.556863f, 0.137255f, 0.137255f},
                                      {0.137255f, 0.556863f, 0.137255f},
                                      {0.237255f, 0.237255f, 0.237255f}};
const KestMath::Vec3f kQuadColor{0.38f, 0.85f, 0.9f};
const KestMath::Vec3f kQuadBackColor{0.845f, 0.9625f, 0.975f};

}  // namespace

KestRendering::RenderGeometry make_cutting_plane_gizmo_geometry(double s) {
  KestRendering::RenderGeometry g;
  const KestMath::Matrix3x3 identity;
  // Arrow: shaft and head.
  const double shaft = s / 18;
  gizmo_append(g, gizmo_cylinder(s / 180, shaft, 32), identity, {0, shaft / 2 + 0.01, 0}, false);
  gizmo_append(g, gizmo_cone(s / 125, s / 36, 16), identity, {0, shaft, 0}, true);
  gizmo_append(g, gizmo_half_torus(s / 35, 0.04 * s, 17, 8), identity, {0, 0.01, 0}, true);
  gizmo_append(g, gizmo_half_torus(0.03857142857142857 * s, 0.05 * s, 17, 8),
               KestMath::rotation_matrix_degrees({0, 1, 0}, 90.0), {0, 0.01, 0}, true);
  gizmo_append(g, gizmo_flat_ring(0.04857142857142857 * s, 0.06 * s, 64),
               KestMath::rotation_matrix_degrees({0, 0, 1}, 90.0), {0, 0.01, 0}, true);
  g.dirty = true;
  return g;
}

CuttingPlaneScene::CuttingPlaneScene(QuorlitexCore::CuttingPlaneController& owner) : controller(owner) {}

void CuttingPlaneScene::create_entities(KestRendering::SceneGraph& scene) {
  gizmo_entity = std::make_unique<KestRendering::EntityHandle>(scene.create_entity("CuttingPlaneGizmos"));
  plane_quad_entity = std::make_unique<KestRendering::EntityHandle>(scene.create_entity("CuttingPlanes"));
  // As a child of the gizmo the quad follows every drag; its local transform holds only the shift
  // of its centre.
  plane_quad_entity->attach_to(*gizmo_entity, true);
  const auto make = [this](bool gizmo) {
    KestRendering::Interactable i;
    // Starts disabled; set_shown() enables it together with the mesh.
    i.enabled = false;
    i.layer = 6;
    i.priority = 2000;
    i.on_pick = [](std::optional<KestRendering::PickInfo>, bool, bool) { return false; };
    i.on_hover = [this, gizmo](std::optional<KestRendering::PickResult> pick, const KestRendering::MouseEventData& event,
                               const void* context) {
      const auto* camera = static_cast<const KestRendering::CameraData*>(context);
      const KestMath::RigidTransform view = camera ? camera->view : KestMath::RigidTransform{};
      const bool on_quad = pick && pick->entity_id == plane_quad_entity->id;
      // The quad's callback takes the picks on the quad and the gizmo's takes all others, even
      // none, so one event is handled once. Both lead to common_handling(), which lets a drag go
      // on when the pointer leaves the part it grabbed.
      if (!gizmo) return on_quad ? handle_plane_quad_event(pick, event, view) : false;
      if (on_quad) return false;
      const bool was_grabbed = grabbed;
      const bool consumed = handle_gizmo_event(pick, event, view);
      const bool on_gizmo = pick && pick->entity_id == gizmo_entity->id;
      // Parts 1 to 3 become ring kinds 3 to 5, the numbering of selected_handle; the arrow, part
      // 0, has no menu.
      if (!was_grabbed && on_gizmo && event.kind == 1 && event.button == 2 && pick->part_index != 0 && open_ring_menu)
        open_ring_menu(event, int(pick->part_index) + 2);
      return consumed;
    };
    return i;
  };
  gizmo_entity->add_interactable(make(true));
  plane_quad_entity->add_interactable(make(false));
}

std::optional<CuttingPlaneScene::Vec> CuttingPlaneScene::gizmo_position() const {
  if (!gizmo_entity || display_state == 0) return std::nullopt;
  return gizmo_entity->global_transform().translation;
}

void CuttingPlaneScene::set_size_from_box(const KestMath::BoundingBox& box) {
  const Vec d(box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin);
  // The box diagonal: sides of 3, 4 and 12 give a size of 13.
  gizmo_size = d.length();
}

void CuttingPlaneScene::update() {
  if (!gizmo_entity) return;
  const KestMath::BoundingBox& box = controller.bounding_box();
  // An inverted box holds nothing, so the last size is kept.
  if (box.xmin <= box.xmax) set_size_from_box(box);
  // A zero preview normal means that no preview is running, and the stored active plane is shown.
  if (controller.preview_plane().normal.length() == 0.0) {
    const auto& s = controller.plane_snapshot();
    // active_plane counts from 1, the vector from 0.
    const bool valid = s.active_plane && KestUtil::in_range(*s.active_plane - 1, s.planes.size());
    if (valid && !s.planes[std::size_t(*s.active_plane - 1)].hidden)
      show_active_plane();
    else
      hide();
    return;
  }
  std::optional<std::pair<Vec, double>> turn;
  // A nearly zero axis has no direction to turn about, so the preview is then shown unturned.
  if (controller.edit_axis().length() >= 1e-5) turn = std::make_pair(controller.edit_axis(), controller.edit_angle());
  show_preview(!controller.is_surface_pick_mode(), turn);
}

KestMath::RigidTransform CuttingPlaneScene::plane_transform(const KestMath::Matrix4x4& t,
                                                            const QuorlitexCore::View3D::CuttingPlane& plane,
                                                            const QuorlitexCore::CuttingPlaneSliceRange& range) const {
  KestMath::RigidTransform q;
  q.rotation = KestMath::quaternion_from_rotation(gizmo_rotation_of(t));
  // Starts at the transform's origin and goes along its y axis: for a range from -2 to 8 and
  // position 0.5 that is 10 * 0.5 = 5 units.
  q.translation = gizmo_column(t, 3) + gizmo_column(t, 1) * (double(range.highest - range.lowest) * plane.position);
  return q;
}

// Flattens the eight box corners along the normal, turns them into gizmo axes with the transposed
// rotation, which is its inverse, and takes the x and z bounds. centre_offset leads from the
// transform's origin to the middle of that rectangle: bounds of -1 and 5 with the origin at 0 give
// 2.
CuttingPlaneScene::BoxExtent CuttingPlaneScene::box_extent(const KestMath::Matrix4x4& t, const Vec& normal) const {
  const KestMath::BoundingBox& box = controller.bounding_box();
  const KestMath::Matrix3x3 rt = gizmo_rotation_of(t).transposed();
  const Vec n = normal.normalized_or_zero();
  const auto local = [&](const Vec& c) { return rt * (c - n * Vec::dot(n, c)); };
  BoxExtent e{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(), {0, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    const Vec c((i & 1) ? box.xmax : box.xmin, (i & 2) ? box.ymax : box.ymin, (i & 4) ? box.zmax : box.zmin);
    const Vec l = local(c);
    e.min_x = std::min(e.min_x, l.x);
    e.max_x = std::max(e.max_x, l.x);
    e.min_z = std::min(e.min_z, l.z);
    e.max_z = std::max(e.max_z, l.z);
  }
  const Vec lt = local(gizmo_column(t, 3));
  e.centre_offset = {(e.min_x + e.max_x) / 2 - lt.x, 0, (e.min_z + e.max_z) / 2 - lt.z};
  return e;
}

void CuttingPlaneScene::show_active_plane() {
  const auto& s = controller.plane_snapshot();
  const std::size_t k = std::size_t(s.active_plane.value());
  if (k < 1 || k > s.planes.size()) throw std::bad_optional_access();
  if (k > controller.gizmo_transforms().size()) controller.refresh_caches();
  const KestMath::Matrix4x4& t = controller.gizmo_transforms().at(k - 1);
  const auto& plane = s.planes[k - 1];
  // World axes kept for ring_drag() and get_quad_extent(). show_preview() does not renew them, so
  // a ring drag is measured against the axes it started with.
  ring_axis_x = gizmo_column(t, 0);
  ring_axis_neg_z = gizmo_column(t, 2) * -1.0;
  const KestMath::RigidTransform q = plane_transform(t, plane, controller.slice_ranges().at(k - 1));
  build_gizmo();
  const BoxExtent e = box_extent(t, plane.normal);
  // The quad covers the same area either way. With a stored offset the gizmo stays at the plane's
  // own point and the quad is shifted; without one the gizmo itself moves to the quad's centre.
  if (s.active_plane_offset) {
    gizmo_entity->set_global_transform(q);
    build_quad(e.min_x, e.min_z, e.max_x, e.max_z, e.centre_offset);
  } else {
    KestMath::RigidTransform moved = q;
    moved.translation = q.translation + KestMath::rotate_by_quaternion(q.rotation, e.centre_offset);
    gizmo_entity->set_global_transform(moved);
    build_quad(e.min_x, e.min_z, e.max_x, e.max_z, std::nullopt);
  }
  // Must follow the builds, which make new visible meshes.
  set_shown(!plane.hidden);
  display_state = 1;
}

void CuttingPlaneScene::show_preview(bool rebuild_gizmo, std::optional<std::pair<Vec, double>> turn) {
  if (!gizmo_entity) return;
  if (rebuild_gizmo) build_gizmo();
  KestMath::RigidTransform q = KestMath::rigid_transform_from_matrix(controller.preview_transform());
  if (turn) {
    // The turn axis is given in gizmo axes; multiplying from the left needs it in world axes.
    const Vec world_axis = KestMath::rotate_by_quaternion(q.rotation, turn->first);
    q.rotation = KestMath::multiply_quaternions(gizmo_axis_quaternion(world_axis, turn->second), q.rotation);
  }
  gizmo_entity->set_global_transform(q);
  const KestRendering::MeshRenderComponent<0>* quad = plane_quad_entity->mesh_render_component();
  // The quad is built when a preview starts and then only moves with the gizmo. A move with the
  // arrow keeps the outline of the box; otherwise a square is used, for size 80 with a half side
  // of 1 + 80 / 8 = 11.
  if (!(quad && quad->visible && display_state == 2)) {
    if (selected_handle == 2) {
      const BoxExtent e = box_extent(controller.preview_transform(), controller.preview_plane().normal);
      build_quad(e.min_x, e.min_z, e.max_x, e.max_z, e.centre_offset);
    } else {
      const double a = 1 + gizmo_size / 8;
      build_quad(-a, -a, a, a, std::nullopt);
    }
  }
  display_state = 2;
}

void CuttingPlaneScene::set_shown(bool shown) {
  for (const auto* e : {gizmo_entity.get(), plane_quad_entity.get()}) {
    if (!e) continue;
    if (auto* mesh = e->mesh_render_component()) mesh->visible = shown;
    if (auto* i = e->interactable()) i->enabled = shown;
  }
}

void CuttingPlaneScene::hide() {
  set_shown(false);
  display_state = 0;
}

void CuttingPlaneScene::build_gizmo() {
  gizmo_entity->ecs->remove_component<KestRendering::RenderGeometry>(gizmo_entity->id);
  gizmo_entity->ecs->remove_component<KestRendering::MeshRenderComponent<0>>(gizmo_entity->id);
  KestRendering::RenderGeometry g = make_cutting_plane_gizmo_geometry(gizmo_size);
  const std::size_t triangles = g.indices.size() / 3;
  gizmo_entity->add_render_geometry(std::move(g));
  KestRendering::MeshRenderComponent<0> mesh;
  mesh.visible = true;
  mesh.depth_test = true;
  mesh.transparent = false;
  mesh.alpha = 0.0f;
  // Only sized here; color_gizmo() at the end sets the real colours, so a highlight survives the
  // rebuild.
  mesh.triangle_colors.assign(triangles, KestMath::Vec3f{0, 0, 0});
  mesh.two_sided = false;
  mesh.use_lighting = false;
  mesh.colors_dirty = true;
  gizmo_entity->add_mesh_render_component(std::move(mesh));
  color_gizmo();
}

// Only the width and height of the bounds are used: the quad is centred on its own origin and
// placed by the translation alone. Bounds of -1 and 5 give a half width of 3 whether or not a
// translation is passed. The half sizes are kept for get_quad_extent().
void CuttingPlaneScene::build_quad(double min_x, double min_z, double max_x, double max_z,
                                   std::optional<Vec> translation) {
  const double w = max_x - min_x, h = max_z - min_z;
  half_width = float(w / 2);
  half_height = float(h / 2);
  KestMath::RigidTransform local;
  if (translation) local.translation = *translation;
  plane_quad_entity->set_local_transform(local);
  plane_quad_entity->ecs->remove_component<KestRendering::RenderGeometry>(plane_quad_entity->id);
  plane_quad_entity->ecs->remove_component<KestRendering::MeshRenderComponent<0>>(plane_quad_entity->id);
  KestRendering::RenderGeometry g;
  const float hw = half_width, hh = half_height;
  g.positions = {{-hw, 0, -hh, 1}, {hw, 0, -hh, 1}, {hw, 0, hh, 1}, {-hw, 0, hh, 1}};
  g.normals.assign(4, KestMath::Vec4f{0, 1, 0, 0});
  // Both triangles face +y like the normals; the backface colour belongs to the side below.
  g.indices = {0, 3, 2, 0, 2, 1};
  g.part_ends = {2};
  g.dirty = true;
  plane_quad_entity->add_render_geometry(std::move(g));
  KestRendering::MeshRenderComponent<0> mesh;
  mesh.visible = true;
  mesh.depth_test = true;
  mesh.transparent = true;
  mesh.alpha = 0.25f;
  mesh.triangle_colors = {kQuadColor, kQuadColor};
  mesh.two_sided = true;
  mesh.backface_color = kQuadBackColor;
  mesh.use_lighting = false;
  mesh.colors_dirty = true;
  plane_quad_entity->add_mesh_render_component(std::move(mesh));
}

void CuttingPlaneScene::color_gizmo() {
  auto* mesh = gizmo_entity ? gizmo_entity->mesh_render_component() : nullptr;
  const auto* g = gizmo_entity ? gizmo_entity->render_geometry() : nullptr;
  if (!mesh || !g) return;
  const std::size_t triangles = g->indices.size() / 3;
  mesh->triangle_colors.resize(triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    // Finds the first part whose end lies beyond the triangle: 500 is past 160 and 432 but below
    // 704, so it is in part 2, which is handle 4.
    std::size_t part = 0;
    while (part < 3 && part < g->part_ends.size() && t >= g->part_ends[part]) ++part;
    const float* c = kGizmoColors[part];
    const float add = highlight && selected_handle == int(part) + 2 ? 0.2f : 0.0f;
    mesh->triangle_colors[t] = {c[0] + add, c[1] + add, c[2] + add};
  }
  mesh->colors_dirty = true;
}

// Handles are parts plus 2: the arrow is 2 and the rings are 3 to 5. Only rings are told to the
// controller; the arrow, or a part outside 0 to 3, clears its ring. The colours do not change
// until color_gizmo() runs.
void CuttingPlaneScene::select_handle(int part) {
  if (part >= 0 && part <= 3) {
    selected_handle = part + 2;
    highlight = true;
  } else {
    selected_handle = 0;
    highlight = false;
  }
  controller.select_gizmo_ring(selected_handle >= 3 ? std::optional<int>(selected_handle) : std::nullopt);
}

void CuttingPlaneScene::clear_selected_handle() {
  selected_handle = 0;
  highlight = false;
  color_gizmo();
}

std::pair<KestRendering::EntityHandle, KestRendering::EntityHandle> CuttingPlaneScene::get_entities() const {
  return {plane_quad_entity ? *plane_quad_entity : KestRendering::EntityHandle{},
          gizmo_entity ? *gizmo_entity : KestRendering::EntityHandle{}};
}

CuttingPlaneScene::Vec CuttingPlaneScene::get_quad_center() const {
  if (!gizmo_entity) return {0, 0, 0};
  const auto& g = gizmo_entity->global_transform();
  return g.translation + KestMath::rotate_by_quaternion(g.rotation, plane_quad_entity->local_transform().translation);
}

std::array<KestMath::Vec4f, 2> CuttingPlaneScene::get_quad_extent() const {
  return {KestMath::Vec4f{float(ring_axis_x.x), float(ring_axis_x.y), float(ring_axis_x.z), half_width},
          KestMath::Vec4f{float(ring_axis_neg_z.x), float(ring_axis_neg_z.y), float(ring_axis_neg_z.z), half_height}};
}

std::optional<CuttingPlaneScene::Vec> CuttingPlaneScene::hit_point(const KestRendering::EntityHandle& entity,
                                                                   const KestRendering::PickResult& pick) const {
  const auto* g = entity.render_geometry();
  if (!g || std::size_t(pick.primitive_id) * 3 + 2 >= g->indices.size()) return std::nullopt;
  const auto& t = entity.global_transform();
  Vec v[3];
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t index = g->indices[std::size_t(pick.primitive_id) * 3 + std::size_t(i)];
    if (index >= g->positions.size()) return std::nullopt;
    const KestMath::Vec4f& p = g->positions[index];
    const double w = p.w != 0.0f ? double(p.w) : 1.0;
    v[i] = KestMath::rotate_by_quaternion(t.rotation, Vec(p.x / w, p.y / w, p.z / w)) + t.translation;
  }
  const double u = pick.bary_u, b = pick.bary_v;
  // The weights sum to 1: u = 0.2 and v = 0.3 leave 0.5 for the third corner.
  return v[0] * u + v[1] * b + v[2] * (1.0 - u - b);
}

bool CuttingPlaneScene::handle_gizmo_event(std::optional<KestRendering::PickResult> pick,
                                           const KestRendering::MouseEventData& event,
                                           const KestMath::RigidTransform& view) {
  std::optional<Vec> hit;
  int part = 0;
  if (pick && gizmo_entity && pick->entity_id == gizmo_entity->id) {
    hit = hit_point(*gizmo_entity, *pick);
    part = int(pick->part_index);
    if (!grabbed && event.kind == 1 && event.button == 2 && part != 0) {
      // Returns before common_handling(), so the ring is selected for the menu but not grabbed,
      // and last_x and last_y stay as they are.
      select_handle(part);
      color_gizmo();
      return true;
    }
  }
  return common_handling(hit, part, event, view);
}

bool CuttingPlaneScene::handle_plane_quad_event(std::optional<KestRendering::PickResult> pick,
                                                const KestRendering::MouseEventData& event,
                                                const KestMath::RigidTransform& view) {
  std::optional<Vec> hit;
  if (pick && plane_quad_entity && pick->entity_id == plane_quad_entity->id) {
    hit = hit_point(*plane_quad_entity, *pick);
    if (hit && !grabbed && event.kind == 1 && event.button == 2) controller.place_gizmo(*hit, true);
  }
  // Part 0 makes a grab on the quad act like one on the arrow: it moves the plane along its
  // normal.
  return common_handling(hit, 0, event, view);
}

bool CuttingPlaneScene::common_handling(std::optional<Vec> hit, int part, const KestRendering::MouseEventData& event,
                                        const KestMath::RigidTransform& view) {
  // While grabbed, another event of kind 1 comes in here and matches neither branch, so a second
  // button cannot restart the grab.
  if (grabbed || event.kind != 1) {
    if (event.kind == 2 && event.button == 1) {
      if (selected_handle >= 2 && selected_handle <= 5) {
        // Needs the summed angle and the axis, so the reset comes after it; without the reset the
        // next ring drag would add to the old angle.
        controller.commit_plane_edit(drag_angle, drag_axis);
        drag_direction = drag_axis = {0, 0, 0};
        drag_angle = 0.0;
      }
      selected_handle = 0;
      highlight = false;
      controller.select_gizmo_ring(std::nullopt);
      color_gizmo();
      grabbed = false;
    } else if (event.kind == 0 && (event.buttons & 1) && grabbed && gizmo_entity) {
      const KestMath::Matrix4x4 m = KestMath::rigid_transform_to_matrix(view);
      // The first two rows of the view rotation are the world directions that belong to pointer
      // movement along x and y.
      const Vec r0(m(0, 0), m(0, 1), m(0, 2)), r1(m(1, 0), m(1, 1), m(1, 2));
      if (selected_handle == 2)
        translation_drag(event, r0, r1);
      else if (selected_handle >= 3 && selected_handle <= 5)
        ring_drag(event, r0, r1);
    }
  } else if (event.kind == 1 && event.button == 1) {
    // A press that hits neither the gizmo nor the quad gives up the active plane and hides both.
    if (!hit) {
      ring_axis_x = ring_axis_neg_z = {0, 0, 0};
      half_width = half_height = 0.0f;
      controller.deactivate_plane();
      set_shown(false);
      display_state = 0;
    } else {
      grabbed = true;
      select_handle(part);
      color_gizmo();
      // The lever from the gizmo's origin to the grabbed point, used for turning the flat ring.
      grab_offset = *hit - gizmo_entity->global_transform().translation;
    }
  }
  // Stored after the drag has used the old values, so each drag step sees just the movement since
  // the last event handled here.
  last_x = event.x;
  last_y = event.y;
  return grabbed && !controller.is_surface_pick_mode();
}

void CuttingPlaneScene::translation_drag(const KestRendering::MouseEventData& event, const Vec& r0, const Vec& r1) {
  // The first step begins the edit; once update() has shown the preview, display_state is 2. The
  // direction is taken before begin_plane_edit(), because an edit takes the active plane out of
  // the session, and is then kept for the rest of the drag.
  if (display_state == 1) {
    const auto& s = controller.plane_snapshot();
    if (!s.active_plane || !KestUtil::in_range(*s.active_plane - 1, s.planes.size())) return;
    drag_direction = s.planes[std::size_t(*s.active_plane - 1)].normal * -1.0;
    if (!controller.begin_plane_edit(gizmo_entity->global_transform().translation)) return;
  }
  const Vec d = drag_direction;
  const KestMath::BoundingBox& box = controller.bounding_box();
  const QuorlitexCore::CuttingPlaneSliceRange range = QuorlitexCore::cutting_plane_slice_range(d, box);
  const double e = std::max({box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin});
  const double dx = event.x - last_x, dy = last_y - event.y;
  const double v = Vec::dot(r1, d) * dy + Vec::dot(r0, d) * dx;
  // The speed is relative to the longest box side e: v = 0.1 with e = 40 moves 4 units, or 1 with
  // modifier bit 1, which wins over bit 4.
  const double factor = (event.modifiers & 1) ? 0.25 : (event.modifiers & 4) ? 2.0 : 1.0;
  Vec step = d * (factor * e * v);
  KestMath::RigidTransform g = gizmo_entity->global_transform();
  const double now = Vec::dot(g.translation, d);
  const double next = Vec::dot(g.translation + step, d);
  // The step is shortened so that the gizmo stops at the end of the range: at 9 in a range up to
  // 10, a step of 4 becomes 1.
  if (next < double(range.lowest)) step = d * (double(range.lowest) - now);
  if (next > double(range.highest)) step = d * (double(range.highest) - now);
  g.translation = g.translation + step;
  gizmo_entity->set_global_transform(g);
  controller.update_preview(g.translation, {0, 0, 0}, 0.0);
}

void CuttingPlaneScene::ring_drag(const KestRendering::MouseEventData& event, const Vec& r0, const Vec& r1) {
  if (display_state == 1 && !controller.begin_plane_edit(gizmo_entity->global_transform().translation)) return;
  const double dx = event.x - last_x, dy = last_y - event.y;
  double degrees = 0.0;
  Vec axis;
  // The axes are those of the gizmo itself, while the movement is weighed with world vectors.
  if (selected_handle == 3) {
    axis = {1, 0, 0};
    degrees = -Vec::dot(ring_axis_neg_z, r1) * dy - Vec::dot(ring_axis_neg_z, r0) * dx;
  } else if (selected_handle == 4) {
    axis = {0, 0, -1};
    degrees = Vec::dot(ring_axis_x, r1) * dy + Vec::dot(ring_axis_x, r0) * dx;
  } else {
    axis = {0, 1, 0};
    // The cross product of lever and movement as seen on the screen: movement across the lever
    // turns the plane, movement along it does not.
    degrees = Vec::dot(grab_offset, r0) * dy - Vec::dot(grab_offset, r1) * dx;
  }
  // A weighted movement of 0.1 turns by 10 degrees, by 2.5 with modifier bit 1 and by 20 with bit
  // 4.
  degrees *= (event.modifiers & 1) ? 25.0 : (event.modifiers & 4) ? 200.0 : 100.0;
  const double angle = degrees / 360.0 * 2.0 * std::numbers::pi;
  drag_axis = axis;
  // The controller gets the sum since the drag began, while the entity below turns by this step
  // only.
  drag_angle += angle;
  KestMath::RigidTransform g = gizmo_entity->global_transform();
  // Multiplying from the right turns about the gizmo's own axis, so no change to world axes is
  // needed.
  g.rotation = KestMath::multiply_quaternions(g.rotation, gizmo_axis_quaternion(axis, angle));
  gizmo_entity->set_global_transform(g);
  controller.update_preview(g.translation, drag_axis, drag_angle);
}

}  // namespace quorlitex
