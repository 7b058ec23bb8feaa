/*
 * Builds and updates the scene entities that display a distance measurement, and turns mouse
 * events on them into calls on the tool. Calls coming from the tool rewrite an entity's geometry,
 * set its dirty flag and switch the visible flags of its render components. Mouse events come back
 * through hover callbacks, which change the entities and the tool's state together. The polyline
 * points and the distance line are separate entities whose vertices are kept at the same indices
 * while a polyline is measured. Lines take their colour from textures, which are created
 * separately once a drawing context exists.
 */
#include "QuorlitexGUI/src/Standalone/GUI/View3D/DistanceToolScene.h"

#include <cmath>
#include <stdexcept>

#include <QOpenGLContext>

namespace QuorlitexCore {

using KestRendering::EntityHandle;
using KestRendering::RenderGeometry;

namespace {

KestMath::Vec4f dts_position(const DistanceToolSceneAccess::Vec3& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 1.0f};
}

// A zero vector is returned unchanged instead of being divided by zero, so coincident points give
// a zero direction and not NaN.
DistanceToolSceneAccess::Vec3 dts_normalized(const DistanceToolSceneAccess::Vec3& v) {
  const double len = v.length();
  return len > 0.0 ? v / len : v;
}

}  // namespace

std::unique_ptr<KestRendering::Texture> DistanceToolScene::make_gl_colour_texture(const KestMath::Vec3f& colour) {
  // Textures need a current drawing context; without one they are made on a later activation.
  if (QOpenGLContext::currentContext() == nullptr) return nullptr;
  // One texel is enough because append_polyline gives each vertex the texture coordinate (0, 0).
  // The float format keeps the colour components without rounding them to 8 bits.
  auto texture = KestRendering::make_gl_texture_2d(1, 1, KestRendering::TextureFormat::RGB32F);
  texture->upload_float_rgb({colour});
  return texture;
}

// Builds the whole entity tree hidden and not pickable; later calls only fill geometry and flip
// flags. The hover callbacks capture this, so the object has to stay alive for as long as the
// scene can raise events on these entities.
DistanceToolScene::DistanceToolScene(DistanceTool& tool, KestRendering::SceneGraph& scene, TextureMaker make_texture)
    : tool_(&tool), make_texture_(std::move(make_texture)) {
  root_ = std::make_shared<EntityHandle>(scene.create_entity("Distance Tool Entity"));
  first_ = std::make_shared<EntityHandle>(scene.create_entity_under("First Selection", *root_));
  second_ = std::make_shared<EntityHandle>(scene.create_entity_under("Second Selection", *root_));
  tracking_ = std::make_shared<EntityHandle>(scene.create_entity_under("Tracking", *root_));
  polyline_points_ = std::make_shared<EntityHandle>(scene.create_entity_under("Polyline Points", *root_));
  distance_line_ = std::make_shared<EntityHandle>(scene.create_entity_under("Distance Line", *root_));

  // The address of the shared cell is passed along with the handle so that the callback can look
  // up the entity the cell holds at event time. The tracking entity gets no cell and therefore no
  // interactable, so code that toggles picking must leave it out.
  make_selection_entity(*first_, kSelectionColour, &first_);
  make_selection_entity(*second_, kSelectionColour, &second_);
  make_selection_entity(*tracking_, kTrackingColour, nullptr);

  polyline_points_->add_render_geometry({});
  KestRendering::PointRenderComponent<0> points;
  points.visible = false;
  points.depth_test = false;
  points.point_width_pixels = 15.0f;
  points.colors_dirty = false;
  polyline_points_->add_point_render_component(std::move(points));
  KestRendering::Interactable interactable;
  interactable.on_pick = [](std::optional<KestRendering::PickInfo>, bool, bool) { return false; };
  // The handler receives the pick as an optional and compares the entity id itself, because it
  // also has to react when the mouse is not over a point.
  interactable.on_hover = [this](std::optional<KestRendering::PickResult> pick, const KestRendering::MouseEventData& event,
                                 const void*) { return on_polyline_points_event(pick, event); };
  interactable.enabled = false;
  interactable.layer = 5;
  interactable.priority = 1500;
  interactable.reserved = 2;
  polyline_points_->add_interactable(std::move(interactable));

  distance_line_->add_render_geometry({});
  KestRendering::LineRenderComponent<0> line;
  line.visible = false;
  line.depth_test = false;
  line.line_width_pixels = 8.0f;
  distance_line_->add_line_render_component(std::move(line));
}

// Gives one entity a point, a line and a mesh display over a single shared geometry. The same
// index list is read as points, segments or triangles, so show_selection makes visible the display
// that matches what it has just written.
void DistanceToolScene::make_selection_entity(EntityHandle e, const KestMath::Vec3f& colour,
                                              const std::shared_ptr<EntityHandle>* pickable_cell) {
  e.add_render_geometry({});
  KestRendering::PointRenderComponent<0> point;
  point.visible = false;
  point.depth_test = false;
  point.point_width_pixels = 15.0f;
  point.colors_dirty = true;
  point.point_colors = {colour};
  e.add_point_render_component(std::move(point));
  KestRendering::LineRenderComponent<0> line;
  line.visible = false;
  line.depth_test = false;
  line.line_width_pixels = 8.0f;
  e.add_line_render_component(std::move(line));
  KestRendering::MeshRenderComponent<0> mesh;
  mesh.visible = false;
  mesh.depth_test = true;
  mesh.colors_dirty = true;
  mesh.alpha = 0.2f;
  mesh.transparent = true;
  // One colour per triangle: append_plane_quad writes exactly two triangles for a plane.
  mesh.triangle_colors = {colour, colour};
  mesh.backface_color = colour;
  mesh.two_sided = true;
  mesh.use_lighting = true;
  e.add_mesh_render_component(std::move(mesh));
  if (pickable_cell == nullptr) return;
  KestRendering::Interactable interactable;
  interactable.on_pick = [](std::optional<KestRendering::PickInfo>, bool, bool) { return false; };
  // The shared pointer is copied into the callback, not the handle inside it. When
  // on_selection_entity_event swaps the two handles, the callback then sees the swapped content.
  std::shared_ptr<EntityHandle> cell = *pickable_cell;
  interactable.on_hover = [this, cell](std::optional<KestRendering::PickResult> pick,
                                       const KestRendering::MouseEventData& event,
                                       const void*) { return on_selection_entity_event(cell, pick, event); };
  interactable.enabled = false;
  interactable.layer = 5;
  interactable.priority = 1500;
  interactable.reserved = 2;
  e.add_interactable(std::move(interactable));
}

void DistanceToolScene::clear_geometry(EntityHandle e) {
  RenderGeometry& g = *e.render_geometry();
  g.positions.clear();
  g.normals.clear();
  g.texture_coordinates.clear();
  g.indices.clear();
  g.part_ends.clear();
  g.dirty = true;
}

void DistanceToolScene::hide_displays(EntityHandle e) {
  e.point_render_component()->visible = false;
  e.line_render_component()->visible = false;
  e.mesh_render_component()->visible = false;
}

// --- geometry builders ---

void DistanceToolScene::append_points(RenderGeometry& g, const Vec3& p) {
  g.positions.push_back(dts_position(p));
  g.indices.push_back(static_cast<std::uint32_t>(g.indices.size()));
  g.part_ends.push_back(g.indices.size());
  g.dirty = true;
}

// Continues whatever strip the geometry already holds, so callers that want a new line must clear
// it first. Each vertex after the second repeats its predecessor's index to form a separate
// segment. Three points give indices 0, 1, 1, 2 and part ends 1, 2, counted in segments; a lone
// first point leaves one index and no part end.
void DistanceToolScene::append_polyline(RenderGeometry& g, const std::vector<Vec3>& points) {
  for (const Vec3& p : points) {
    const auto a = static_cast<std::uint32_t>(g.positions.size());
    if (a > 1) g.indices.push_back(a - 1);
    g.indices.push_back(a);
    g.positions.push_back(dts_position(p));
    g.texture_coordinates.emplace_back(0.0f, 0.0f);
    if (a > 0) g.part_ends.push_back(g.indices.size() / 2);
  }
  g.dirty = true;
}

std::pair<DistanceToolScene::Vec3, DistanceToolScene::Vec3> DistanceToolScene::plane_axes(const Vec3& n) {
  const Vec3 x(1, 0, 0);
  Vec3 t(n.x, 0, n.z);
  Vec3 u;
  // A normal along y has no horizontal part to work from, so the x axis is projected into the
  // plane instead.
  if (t.length() < 1e-5) {
    u = dts_normalized(x - n * Vec3::dot(n, x));
  } else {
    t = dts_normalized(t);
    // Switches the helper axis to z when the horizontal part of the normal is close to x, since
    // the projection below would otherwise shrink towards zero. For n = (1, 0, 0), t is x, the
    // helper is z, u = (0, 0, 1) and w = (0, 1, 0).
    const Vec3 a = std::abs(Vec3::dot(t, x)) > 0.8 ? Vec3(0, 0, 1) : x;
    u = dts_normalized(a - t * Vec3::dot(t, a));
  }
  const Vec3 w = -dts_normalized(Vec3::cross(n, u));
  return {u, w};
}

// Draws an unbounded plane as a square large enough to span the model. The half side h is half the
// box diagonal, so the square covers the plane's whole cut through the box. The normal must have
// unit length, as it is used directly for projection. For a box from 0 to 2 on each axis and the
// plane z = 0 with normal z, the centre is (1, 1, 0.01) and h is about 1.73.
void DistanceToolScene::append_plane_quad(RenderGeometry& g, const Vec3& origin, const Vec3& normal,
                                          const KestMath::BoundingBox& box) {
  const Vec3 c((box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, (box.zmin + box.zmax) / 2);
  const double h = (Vec3(box.xmax, box.ymax, box.zmax) - c).length();
  // Projects the box centre onto the plane, then lifts it by 0.01 along the normal so the square
  // does not coincide with a flat model face lying in that plane.
  const Vec3 q = c + normal * Vec3::dot(origin - c, normal) + normal * 0.01;
  const auto [u, w] = plane_axes(normal);
  const auto b = static_cast<std::uint32_t>(g.positions.size());
  for (const Vec3& p : {q - u * h - w * h, q + u * h - w * h, q + u * h + w * h, q - u * h + w * h})
    g.positions.push_back(dts_position(p));
  // Indices are offset by b, the vertex count before the append, and part_ends is counted in
  // triangles here.
  for (std::uint32_t i : {b, b + 1, b + 3, b + 1, b + 2, b + 3}) g.indices.push_back(i);
  g.part_ends.push_back(g.indices.size() / 3);
  g.dirty = true;
}

// --- operations ---

void DistanceToolScene::create_colour_textures() {
  // Without a drawing context the default maker returns null, all three members stay empty, and a
  // later call tries again. Once one exists, further calls do nothing.
  if (selection_texture_ || tracking_texture_ || distance_texture_) return;
  selection_texture_ = make_texture_(kSelectionColour);
  tracking_texture_ = make_texture_(kTrackingColour);
  distance_texture_ = make_texture_(kDistanceColour);
  // The components receive raw pointers while this object keeps ownership, so the textures must
  // not be replaced without updating them here.
  first_->line_render_component()->texture = selection_texture_.get();
  second_->line_render_component()->texture = selection_texture_.get();
  tracking_->line_render_component()->texture = tracking_texture_.get();
  distance_line_->line_render_component()->texture = distance_texture_.get();
}

// Returns to the empty state of the constructor but keeps the textures. Point colours are cleared
// with the positions because the two lists must stay equally long.
void DistanceToolScene::reset() {
  for (EntityHandle e : {*first_, *second_, *tracking_}) {
    clear_geometry(e);
    hide_displays(e);
  }
  clear_geometry(*polyline_points_);
  clear_geometry(*distance_line_);
  auto* points = polyline_points_->point_render_component();
  points->point_colors.clear();
  points->colors_dirty = true;
  points->visible = false;
  distance_line_->line_render_component()->visible = false;
  polyline_points_->interactable()->enabled = false;
  first_->interactable()->enabled = false;
  second_->interactable()->enabled = false;
}

void DistanceToolScene::show_selection(const DistanceSelection& selection, bool as_hover) {
  // The tool has to record a fixed selection before calling this: if it then reports both as set,
  // the drawing goes to the second entity, otherwise to the first.
  const EntityHandle target = as_hover ? *tracking_ : (tool_->has_both_selections() ? *second_ : *first_);
  bool drawn = true;
  if (const auto* p = std::get_if<SelectedPoint>(&selection)) {
    clear_geometry(target);
    append_points(*target.render_geometry(), p->position);
    target.point_render_component()->visible = true;
  } else if (const auto* e = std::get_if<SelectedEdge>(&selection)) {
    clear_geometry(target);
    append_polyline(*target.render_geometry(), {e->start, e->end});
    target.line_render_component()->visible = true;
  } else if (const auto* l = std::get_if<SelectedLine>(&selection)) {
    const Vec3 d = dts_normalized(l->point_b - l->point_a);
    clear_geometry(target);
    append_polyline(*target.render_geometry(), {l->point_a - d * 100.0, l->point_b + d * 100.0});
    target.line_render_component()->visible = true;
  } else if (const auto* plane = std::get_if<SelectedPlane>(&selection)) {
    clear_geometry(target);
    append_plane_quad(*target.render_geometry(), plane->origin, plane->normal, tool_->bounding_box());
    target.mesh_render_component()->visible = true;
  } else {
    drawn = false;
  }
  // A newly fixed selection replaces its hover preview. A selection of no drawable kind leaves
  // both the target and the preview untouched.
  if (drawn && !as_hover) hide_tracking();
}

void DistanceToolScene::hide_tracking() {
  clear_geometry(*tracking_);
  hide_displays(*tracking_);
}

// Only the visible flags change here and in hide_second; the geometry stays until the next
// show_selection or reset.
void DistanceToolScene::hide_first() { hide_displays(*first_); }

void DistanceToolScene::hide_second() { hide_displays(*second_); }

void DistanceToolScene::show_distance_line(const Vec3& a, const Vec3& b) {
  clear_geometry(*distance_line_);
  append_polyline(*distance_line_->render_geometry(), {a, b});
  distance_line_->line_render_component()->visible = true;
}

void DistanceToolScene::hide_distance_line() {
  clear_geometry(*distance_line_);
  distance_line_->line_render_component()->visible = false;
}

void DistanceToolScene::set_selections_pickable(bool value) {
  first_->interactable()->enabled = value;
  second_->interactable()->enabled = value;
}

void DistanceToolScene::set_polyline_pickable(bool value) { polyline_points_->interactable()->enabled = value; }

// Adds the vertex to both entities so that their indices match. This relies on the distance line
// holding nothing but the polyline, as append_polyline would join the new point to whatever is
// there. The line appears from the second point on.
void DistanceToolScene::add_polyline_point(const Vec3& p) {
  append_points(*polyline_points_->render_geometry(), p);
  auto* points = polyline_points_->point_render_component();
  points->point_colors.push_back(kSelectionColour);
  points->colors_dirty = true;
  points->visible = true;
  append_polyline(*distance_line_->render_geometry(), {p});
  if (points->point_colors.size() > 1) distance_line_->line_render_component()->visible = true;
  hide_tracking();
}

// Undoes add_polyline_point in both entities and does nothing when no point is left.
void DistanceToolScene::remove_last_polyline_point() {
  RenderGeometry& pg = *polyline_points_->render_geometry();
  const std::size_t n = pg.positions.size();
  if (n == 0) return;
  pg.positions.pop_back();
  if (!pg.indices.empty()) pg.indices.pop_back();
  if (!pg.part_ends.empty()) pg.part_ends.pop_back();
  auto* points = polyline_points_->point_render_component();
  if (!points->point_colors.empty()) points->point_colors.pop_back();
  points->colors_dirty = true;
  if (n == 1) points->visible = false;
  RenderGeometry& lg = *distance_line_->render_geometry();
  // The last of three or more points added two line indices, the first and second only one each.
  // With three points, 0, 1, 1, 2 becomes 0, 1; with two points, 0, 1 becomes 0.
  for (std::size_t k = n >= 3 ? 2 : 1; k > 0 && !lg.indices.empty(); --k) lg.indices.pop_back();
  if (!lg.positions.empty()) lg.positions.pop_back();
  if (!lg.texture_coordinates.empty()) lg.texture_coordinates.pop_back();
  // The first point added no segment end, so one is removed only from two points up. Going from
  // two points to one empties the list and hides the line.
  if (n >= 2 && !lg.part_ends.empty()) {
    lg.part_ends.pop_back();
    if (lg.part_ends.empty()) distance_line_->line_render_component()->visible = false;
  }
  pg.dirty = true;
  lg.dirty = true;
}

// Moves the vertex in both entities without touching indices. Passing keep_highlight as true
// preserves the colour set when the point was picked up; passing false restores the normal colour,
// as when the point is put down.
void DistanceToolScene::move_polyline_point(const Vec3& p, std::uint32_t index, bool keep_highlight) {
  auto* points = polyline_points_->point_render_component();
  if (!keep_highlight) {
    points->point_colors.at(index) = kSelectionColour;
    points->colors_dirty = true;
  }
  RenderGeometry& pg = *polyline_points_->render_geometry();
  RenderGeometry& lg = *distance_line_->render_geometry();
  pg.positions.at(index) = dts_position(p);
  lg.positions.at(index) = dts_position(p);
  pg.dirty = true;
  lg.dirty = true;
}

// --- event handlers ---

bool DistanceToolScene::on_selection_entity_event(const std::shared_ptr<EntityHandle>& cell,
                                                  const std::optional<KestRendering::PickResult>& pick,
                                                  const KestRendering::MouseEventData& event) {
  // Acts only on a button press while both selections are fixed; the id check below ignores
  // presses on other entities.
  if (!tool_->has_both_selections() || event.kind != 1 || event.button != 1 || !pick) return false;
  if (pick->entity_id != cell->id) return false;
  if (cell == first_) {
    // The second slot is the one that gets dropped. If the first was clicked, the handles and the
    // tool's selections are swapped together, so the survivor becomes the first and the clicked
    // one is hidden below.
    std::swap(*first_, *second_);
    tool_->swap_selections();
  }
  hide_second();
  set_selections_pickable(false);
  hide_distance_line();
  hide_tracking();
  tool_->clear_second_selection();
  tool_->clear_hover_selection();
  tool_->clear_result();
  tool_->set_refresh_on_next_pick();
  return false;
}

bool DistanceToolScene::on_polyline_points_event(const std::optional<KestRendering::PickResult>& pick,
                                                 const KestRendering::MouseEventData& event) {
  const bool pressed = event.kind == 1 && event.button == 1;
  const bool on_points = pick && pick->entity_id == polyline_points_->id;
  // Plain movement and presses elsewhere just tell the tool whether the mouse is over a point.
  // Over a point, the hover preview is removed so that it does not compete with the point.
  if (!(pressed && on_points)) {
    tool_->set_over_polyline_point(on_points);
    if (on_points) {
      tool_->clear_hover_selection();
      hide_tracking();
    }
    return false;
  }
  tool_->set_over_polyline_point(false);
  // The primitive number serves directly as the point index because append_points writes one
  // primitive per point.
  const std::uint32_t i = pick->primitive_id;
  auto* points = polyline_points_->point_render_component();
  points->point_colors.at(i) = kTrackingColour;
  points->colors_dirty = true;
  tool_->begin_point_edit(i);
  tool_->clear_hover_selection();
  hide_tracking();
  tool_->set_refresh_on_next_pick();
  // Stops the points from being picked while one is being edited; set_polyline_pickable turns
  // picking on again.
  polyline_points_->interactable()->enabled = false;
  return false;
}

}  // namespace QuorlitexCore
