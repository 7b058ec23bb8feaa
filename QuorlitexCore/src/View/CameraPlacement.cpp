/*
 * Works out where a camera must stand to show a path, and whether something hides the path from
 * there. The two entry points at the end read the field of view from the camera, compute a
 * perspective placement and have the camera convert it. Inner and outer paths are viewed along the
 * normal of the board found under their first segment; other paths use the session's camera or a
 * direction derived from their surface normals and extents. The session is only read, and
 * incomplete input falls back to its stored camera.
 */
#include "QuorlitexCore/src/View/CameraPlacement.h"

#include <cmath>

#include "QuorlitexCore/src/Board/BoardFaceLabel.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace QuorlitexCore {

namespace {

using Vec3 = KestMath::Vec3Prototype<double>;
constexpr double kPi = 3.14159265358979323846;

Vec3 scaled(const Vec3& v, double f) { return {v.x * f, v.y * f, v.z * f}; }

// The field of view is in degrees, so kPi / 360 gives half of it in radians. A sphere of the
// radius would just fit at radius / sin(half angle); 0.9 moves the eye a little closer. Radius 10
// at 60 degrees: 0.9 * 10 / 0.5 = 18. The angle must be above zero.
double eye_distance(double radius, double fov) { return 0.9 * radius / std::sin(fov * kPi / 360.0); }

// An xmin still at the largest double marks a box that no point has extended.
bool is_empty(const KestMath::BoundingBox& b) { return b.xmin == std::numeric_limits<double>::max(); }

Vec3 apply(const KestMath::Matrix4x4& m, const Vec3& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// Rᵀ (p - t) of the rigid transform.
Vec3 apply_inverse(const KestMath::Matrix4x4& m, const Vec3& p) {
  // The translation comes off first, then the transposed 3x3 part undoes the rotation. This holds
  // only for a matrix without scale or shear.
  const Vec3 d(p.x - m(0, 3), p.y - m(1, 3), p.z - m(2, 3));
  return {m(0, 0) * d.x + m(1, 0) * d.y + m(2, 0) * d.z, m(0, 1) * d.x + m(1, 1) * d.y + m(2, 1) * d.z,
          m(0, 2) * d.x + m(1, 2) * d.y + m(2, 2) * d.z};
}

// Null when no face holds both ends. The net ranges are built anew on each call, so
// free_placement, which asks once per segment, builds them itself and does not use this helper.
const KestGeometry::kest_Face* common_face(const KestElectrics::PathSegment& s, const Session& session) {
  const auto nets = KestElectrics::VirtualNetRanges::of_nets(session.current_domain().electric_nets_const().nets());
  return s.common_face(session.m_model, nets);
}

struct Axes {
  Vec3 direction, up, right;
};

// Columns 0 and 2 of the transform are the board's x and z axes in world space. The bottom view
// flips both, so up remains the board's y axis on either side: x × -z and -x × z both give y.
Axes board_view_axes(const BoardFrame& frame, bool bottom) {
  const Vec3 x(frame.transform(0, 0), frame.transform(1, 0), frame.transform(2, 0));
  const Vec3 z(frame.transform(0, 2), frame.transform(1, 2), frame.transform(2, 2));
  Axes a;
  a.right = bottom ? -x : x;
  a.direction = bottom ? z : -z;
  a.up = Vec3::cross(a.right, a.direction).normalized();
  return a;
}

// Steps back from the centre against the view direction. No occlusion test is made, so the flag is
// plainly false.
PathCameraPlacement looking_at(const Vec3& centre, const Axes& axes, double radius, double fov) {
  return {centre - scaled(axes.direction, eye_distance(radius, fov)), axes.direction, axes.up, axes.right, false};
}

// Mean normal of the faces around the vertex.
Vec3 vertex_normal(const KestGeometry::kest_Vertex& v) {
  Vec3 sum;
  int count = 0;
  const KestGeometry::kest_Halfedge* start = v.halfedge;
  const KestGeometry::kest_Halfedge* h = start;
  // Steps around the vertex by twin and next until it is back at the start. It ends early at a
  // border, where a face or twin is absent, and the cap of 1000 stops a ring that never returns to
  // its start.
  do {
    if (!h || !h->face) break;
    sum = sum + h->face->normal;
    ++count;
    h = h->twin ? h->twin->next : nullptr;
  } while (h && h != start && count < 1000);
  return count ? scaled(sum, 1.0 / count) : Vec3();
}

// Gives a zero vector for an index outside its list and for kinds other than face, edge and
// vertex, so such an end adds nothing to the sum in free_placement.
Vec3 primitive_normal(KestElectrics::EncodedPrimitive p, const Session& session,
                      const KestElectrics::VirtualNetRanges& nets) {
  const auto d = KestElectrics::primitive_kind(p, session.m_model, nets);
  const auto& mesh = session.m_model;
  switch (d.kind) {
    case KestElectrics::PrimitiveKind::Face:
      return d.index < mesh.m_faces.size() ? mesh.m_faces[d.index].normal : Vec3();
    case KestElectrics::PrimitiveKind::Edge: {
      if (d.index >= mesh.m_halfedges.size()) return {};
      const auto& h = mesh.m_halfedges[d.index];
      Vec3 n = h.face ? h.face->normal : Vec3();
      if (h.twin && h.twin->face) n = n + h.twin->face->normal;
      // Halved whether one or two faces were found, so an edge with a single face weighs half as
      // much as a face.
      return scaled(n, 0.5);
    }
    case KestElectrics::PrimitiveKind::Vertex:
      return d.index < mesh.m_vertices.size() ? vertex_normal(mesh.m_vertices[d.index]) : Vec3();
    default:
      return {};
  }
}

}  // namespace

std::vector<Vec3> placement_sample_points(const std::vector<KestElectrics::PathSegment>& segments) {
  std::vector<Vec3> samples;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (i == 0 || (s.start - segments[i - 1].end).length() > 0.1) samples.push_back(s.start);
    // A segment of length 7 gives k = 3 and inner points at 1/4, 2/4 and 3/4, which is 1.75 apart;
    // one shorter than 2 gets none.
    const int k = static_cast<int>(std::floor((s.end - s.start).length() * 0.5));
    for (int j = 1; j <= k; ++j) samples.push_back(s.start + scaled(s.end - s.start, double(j) / (k + 1)));
    samples.push_back(s.end);
  }
  return samples;
}

PathCameraPlacement session_camera_placement(const Session& session) {
  const auto& frame = session.m_model.m_frame;  // position, direction, right, up
  // The stored frame has right before up and the placement up before right, hence index 3 ahead of
  // index 2.
  return {frame[0], frame[1], frame[3], frame[2], true};
}

// Follows the first segment's face to its component and on to the parent assembly, checking each
// index before use. A board part without vertices still yields a frame, with an empty box, which
// callers must test for.
std::optional<BoardFrame> board_frame(const PathResult& path, const Session& session) {
  if (path.path.segments.empty()) return std::nullopt;
  const KestGeometry::kest_Face* face = common_face(path.path.segments.front(), session);
  const auto& mesh = session.m_model;
  if (!face || face->component < 0 || static_cast<std::size_t>(face->component) >= mesh.m_components.size())
    return std::nullopt;
  const auto& component = mesh.m_components[static_cast<std::size_t>(face->component)];
  if (component.parent_assembly < 0 || static_cast<std::size_t>(component.parent_assembly) >= mesh.m_assemblies.size())
    return std::nullopt;
  const auto& assembly = mesh.m_assemblies[static_cast<std::size_t>(component.parent_assembly)];
  BoardFrame frame;
  KestMath::Matrix4x4 component_transform;
  bool found = false;
  for (int index : assembly.m_component_indices) {
    if (index < 0 || static_cast<std::size_t>(index) >= mesh.m_components.size()) continue;
    const auto& c = mesh.m_components[static_cast<std::size_t>(index)];
    if (c.part_index < 0 || static_cast<std::size_t>(c.part_index) >= mesh.m_parts.size()) continue;
    const auto& part = mesh.m_parts[static_cast<std::size_t>(c.part_index)];
    if (part.type != KestGeometry::KestPartType::Ecad) continue;
    // Vertices are gathered in part coordinates while the last board component found supplies the
    // transform, so the frame relies on the assembly's board components sharing one
    // transformation.
    for (const auto& v : part.mesh.m_vertices) frame.box.extend(v.position);
    component_transform = c.transformation;
    found = true;
  }
  if (!found) return std::nullopt;
  frame.transform = assembly.m_transformation * component_transform;
  return frame;
}

// Holds only for outer paths whose first and last segments each lie on a face. A face without a
// label does not count against the bottom side; a label of another layer does.
bool is_bottom_side_path(const PathResult& path, const Session& session) {
  if (path.details.context != kPathOuter || path.path.segments.empty()) return false;
  const KestGeometry::kest_Face* first = common_face(path.path.segments.front(), session);
  const KestGeometry::kest_Face* last = common_face(path.path.segments.back(), session);
  if (!first || !last) return false;
  for (const auto* face : {first, last}) {
    const BoardFaceTitle label = board_face_label(session.m_eda_mesh_data, *face, session.m_model);
    if (label && !label->is_last_layer) return false;
  }
  return true;
}

PathCameraPlacement global_placement(const PathResult& path, const Session& session, double fov) {
  const PathContext context = path.details.context;
  if (context != kPathInner && context != kPathOuter) return session_camera_placement(session);
  const auto frame = board_frame(path, session);
  if (!frame || is_empty(frame->box)) return session_camera_placement(session);
  const Axes axes = board_view_axes(*frame, is_bottom_side_path(path, session));
  // The centre is mapped to world space, but the half diagonal is used as it is, since a rigid
  // transform keeps lengths.
  return looking_at(apply(frame->transform, frame->box.center()), axes, frame->box.half_diagonal(), fov);
}

PathCameraPlacement local_placement(const PathResult& path, const Session& session, double fov) {
  const PathContext context = path.details.context;
  if (context != kPathInner && context != kPathOuter) return free_placement(path, session, fov);
  const auto frame = board_frame(path, session);
  if (!frame || is_empty(frame->box)) return session_camera_placement(session);
  const Axes axes = board_view_axes(*frame, is_bottom_side_path(path, session));
  // Built in board coordinates, so that the box lies along the board's axes however the board is
  // turned in the world.
  KestMath::BoundingBox box;
  for (const auto& s : path.path.segments) {
    box.extend(apply_inverse(frame->transform, s.start));
    box.extend(apply_inverse(frame->transform, s.end));
  }
  // Keeps a short path from filling the view: the radius is at least 20, or the board's own half
  // diagonal if that is smaller. A path of half diagonal 3 gets 20 on a board of 50 and 12 on a
  // board of 12; a path of 35 keeps 35.
  const double radius = std::max(box.half_diagonal(), std::min(frame->box.half_diagonal(), 20.0));
  return looking_at(apply(frame->transform, box.center()), axes, radius, fov);
}

PathCameraPlacement free_placement(const PathResult& path, const Session& session, double fov) {
  const auto& segments = path.path.segments;
  if (segments.empty()) return session_camera_placement(session);
  const auto nets = KestElectrics::VirtualNetRanges::of_nets(session.current_domain().electric_nets_const().nets());
  KestMath::BoundingBox box;
  Vec3 normal_sum, face_normal_sum;
  const std::size_t n = segments.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = segments[i];
    box.extend(s.start);
    box.extend(s.end);
    Vec3 normal;
    for (int j = 0; j < 2; ++j) {
      // The path's very first and very last points count half, the points between fully. As the
      // sum is normalised per segment, this only shifts the balance between a segment's two ends.
      const double w = (i == 0 && j == 0) || (i + 1 == n && j == 1) ? 0.5 : 1.0;
      normal = normal + scaled(primitive_normal(j == 0 ? s.start_primitive : s.end_primitive, session, nets), w);
    }
    // Normals that are absent or cancel out leave no usable direction; the diagonal stands in, so
    // that normalising does not work on a near-zero vector.
    if (normal.squared_length() < 0.01) normal = {1, 1, 1};
    normal = normal.normalized();
    const double length = (s.end - s.start).length();
    normal_sum = normal_sum + scaled(normal, length);
    // The square root damps long segments: length 100 weighs 10 here but 100 in normal_sum.
    if (const KestGeometry::kest_Face* face = s.common_face(session.m_model, nets))
      face_normal_sum = face_normal_sum + scaled(face->normal, std::sqrt(length));
  }
  const std::vector<Vec3> samples = placement_sample_points(segments);
  double dx = box.xmax - box.xmin, dy = box.ymax - box.ymin, dz = box.zmax - box.zmin;
  // Flat or tiny paths end up here, as one zero extent makes the product zero. dx, dy and dz were
  // read before, so the view direction below still follows the path's own shape.
  if (dx * dy * dz < 8.0) box.scale(0.0, 2.0);
  const Vec3 centre = box.center();
  const double radius = 1.8 * box.half_diagonal();
  const double ns_len2 = normal_sum.squared_length();
  // Written as a negated range so that NaN also falls to the diagonal.
  if (!(ns_len2 >= 0.01 && ns_len2 <= 1e10)) normal_sum = {1, 1, 1};
  const Vec3 ns = normal_sum.normalized();
  // Each component adds the extents of the other two axes, which favours looking along the short
  // axis, across the long ones. Extents 10, 2, 4 give (6, 11.2, 12) before normalising.
  const Vec3 e = Vec3(dz + dy, 0.8 * (dz + dx), dy + dx).normalized();
  Vec3 a;
  // Picks the axis of the smallest extent; for 10, 2, 4 that is y.
  if (dy > dx) a = dz > dx ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
  else a = dz > dy ? Vec3(0, 1, 0) : Vec3(0, 0, 1);
  // The signs move the shape-based vector into the octant of the summed normals, so the eye stands
  // on the side the surfaces face.
  const Vec3 s(ns.x >= 0 ? 1 : -1, ns.y >= 0 ? 1 : -1, ns.z >= 0 ? 1 : -1);
  Vec3 v = ns + scaled(Vec3((e.x + a.x) * s.x, (e.y + a.y) * s.y, (e.z + a.z) * s.z), 6.0);
  if (face_normal_sum.squared_length() > 0.01) v = v + scaled(face_normal_sum.normalized(), 6.0);
  PathCameraPlacement p;
  // v points from the path towards the eye, so the view direction is its opposite.
  p.direction = -v.normalized();
  p.position = centre - scaled(p.direction, eye_distance(radius, fov));
  // A horizontal vector square to the view, which keeps y upwards in the picture. For a nearly
  // vertical view it would shrink towards zero, so the x axis is taken.
  const Vec3 right0 = std::abs(p.direction.y) < 0.99 ? Vec3(-p.direction.z, 0, p.direction.x) : Vec3(1, 0, 0);
  p.up = Vec3::cross(right0, p.direction).normalized();
  p.right = right0.normalized();
  p.occluded = false;
  // One hidden sample is enough to mark the placement. Points closer than 1 to the eye are not
  // tested.
  for (const Vec3& point : samples) {
    const Vec3 d = point - p.position;
    const double length = d.length();
    if (length < 1.0) continue;
    if (session.m_ray_scene.occluded(p.position, scaled(d, 1.0 / length), length, 1.0)) {
      p.occluded = true;
      break;
    }
  }
  return p;
}

namespace {

// The 0 names perspective as the projection to convert from, matching how the placements were
// computed. The parameter is a copy, so the caller's placement is untouched.
PathCameraPlacement converted(const LegacyCameraAccess& camera, int projection, PathCameraPlacement p) {
  camera.convert_position_for_projection(p.position, p.direction, camera.get_pivot(), camera.get_scene_extent(), 0,
                                         projection);
  return p;
}

}  // namespace

PathCameraPlacement place_camera_global(const LegacyCameraAccess& camera, int projection, const PathResult& path,
                                        const Session& session) {
  return converted(camera, projection, global_placement(path, session, camera.get_field_of_view()));
}

PathCameraPlacement place_camera_local(const LegacyCameraAccess& camera, int projection, const PathResult& path,
                                       const Session& session) {
  return converted(camera, projection, local_placement(path, session, camera.get_field_of_view()));
}

}  // namespace QuorlitexCore
