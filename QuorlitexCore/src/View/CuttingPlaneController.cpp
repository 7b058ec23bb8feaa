/*
 * Adds, edits, flips and picks cutting planes, each stored as a unit normal plus a position from
 * -1 to 0 along the model's extent in that direction. Edits go through snapshot and
 * write_snapshot, and refresh_caches then derives slice ranges and gizmo transforms from the
 * stored state. Turning a plane is a cycle: begin_plane_edit moves it from the session into a
 * preview, update_preview recomputes the live cut, and commit_plane_edit stores it again. Surface
 * picking uses the same preview fields, and a preview normal of zero length means that no preview
 * exists. cutting_plane_uniforms finally packs stored planes and preview for the shader.
 */
#include "QuorlitexCore/src/View/CuttingPlaneController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore {

using CutplaneVec = KestMath::Vec3Prototype<double>;
using CutplaneFrame = View3D::CuttingPlaneCoordinateSystem;

namespace {

void cutplane_warn(const std::wstring& message) {
  KestUtil::get_logger()->log_warning(L"QuorlitexCore_View3D", message);
}

// The 1-based active plane when it names a plane of the snapshot.
std::optional<std::size_t> cutplane_valid_active(const CuttingPlaneSnapshot& s) {
  // Zero must be refused here, because callers subtract 1 from the result to index the plane list.
  // The test for values below 1 also comes before the cast, which would turn a negative number
  // into a huge unsigned one.
  if (!s.active_plane || *s.active_plane < 1 || std::size_t(*s.active_plane) > s.planes.size())
    return std::nullopt;
  return std::size_t(*s.active_plane);
}

// Compares axis by axis with a tolerance, so that a frame that went through float or rotation
// rounding still finds its stored twin in add_cutting_plane and no near-duplicate is appended.
bool cutplane_same_frame(const CutplaneFrame& a, const CutplaneFrame& b) {
  return (a.first - b.first).length() < 1e-5 && (a.second - b.second).length() < 1e-5 &&
         (a.third - b.third).length() < 1e-5;
}

// For the gizmo transforms, columns 0 to 2 are the gizmo's own axes in world space and column 3 is
// its position.
CutplaneVec cutplane_column(const KestMath::Matrix4x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

KestMath::Matrix3x3 cutplane_rotation_of(const KestMath::Matrix4x4& m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

// Below 1e-5 radians the turn is skipped and the default-constructed matrix is returned. That path
// also covers begin_plane_edit, which passes a zero axis with a zero angle, and a zero axis
// defines no rotation.
KestMath::Matrix3x3 cutplane_turn(const CutplaneVec& axis, double angle) {
  KestMath::Matrix3x3 r;
  if (std::fabs(angle) >= 1e-5) KestMath::rotation_matrix(r, axis, angle);
  return r;
}

CutplaneVec cutplane_triangle_normal(const CutplaneVec& a, const CutplaneVec& b, const CutplaneVec& c) {
  return CutplaneVec::cross(b - a, c - a).normalized_or_zero();
}

// P lies in (a, b, c) when the triangles it forms with the three edges face the same way.
bool cutplane_triangle_contains(const CutplaneVec& a, const CutplaneVec& b, const CutplaneVec& c,
                                const CutplaneVec& p) {
  // Reversing the winding flips all three normals together, so the result does not depend on it.
  // For a=(0,0,0), b=(1,0,0), c=(0,1,0) the point (0.25,0.25,0) gives +z three times and is
  // inside; the point (1,1,0) gives +z for the first edge but -z for the second, so their dot
  // product is -1 and the test fails.
  const CutplaneVec n1 = cutplane_triangle_normal(a, b, p);
  const CutplaneVec n2 = cutplane_triangle_normal(b, c, p);
  const CutplaneVec n3 = cutplane_triangle_normal(c, a, p);
  return std::abs(CutplaneVec::dot(n2, n1) - 1.0) <= 1e-5 && std::abs(CutplaneVec::dot(n3, n2) - 1.0) <= 1e-5;
}

CutplaneVec cutplane_world_point(const KestMath::Transformation& w, const CutplaneVec& p) {
  // The fourth component 1 makes the translation of the placement apply, as a position needs and a
  // direction must not have.
  const KestMath::Vec4Prototype<double> v = w.MultiplyVec4({p.x, p.y, p.z, 1.0});
  return {v.x, v.y, v.z};
}

// Determinant of the rotation and scale part, expanded along the first row. Its sign tells whether
// the placement mirrors: a scale of (-1, 1, 1) gives -1.
double cutplane_upper_determinant(const KestMath::Transformation& w) {
  return w(0, 0) * (w(1, 1) * w(2, 2) - w(1, 2) * w(2, 1)) - w(0, 1) * (w(1, 0) * w(2, 2) - w(1, 2) * w(2, 0)) +
         w(0, 2) * (w(1, 0) * w(2, 1) - w(1, 1) * w(2, 0));
}

// A global surface number of a usable part: its component and the surface record in the part
// mesh; none for a number outside the table, a broken reference, an invalid or sheet part.
struct CutplaneComponentSurface {
  // The two pointers refer to data held by the model and own nothing, so the record must not
  // outlive the model or a change to its parts.
  int component = -1;
  const KestGeometry::DequeMesh* mesh = nullptr;
  const KestGeometry::BrepSurfaceData* surface = nullptr;
};

std::optional<CutplaneComponentSurface> cutplane_component_surface(const KestGeometry::KestMesh& model,
                                                                   int global_surface) {
  // Each index is checked before it is used for the next lookup: global surface, then component,
  // then part, then the local surface in that part's mesh. A broken link anywhere ends the chain
  // with no result.
  if (!KestUtil::in_range(global_surface, model.m_global_surfaces.size())) return std::nullopt;
  const auto [component, local] = model.m_global_surfaces[std::size_t(global_surface)];
  if (!KestUtil::in_range(component, model.m_components.size())) return std::nullopt;
  const int part = model.m_components[std::size_t(component)].part_index;
  if (!KestUtil::in_range(part, model.m_parts.size())) return std::nullopt;
  if (model.IsPartInvalid(part) || model.IsSheetPart(part)) return std::nullopt;
  const KestGeometry::DequeMesh& mesh = model.m_parts[std::size_t(part)].mesh;
  const KestGeometry::BrepSurfaceData* surface = mesh.surface_at(local);
  if (surface == nullptr) return std::nullopt;
  return CutplaneComponentSurface{component, &mesh, surface};
}

// Minus the outward unit normal of the surface at `point` (world coordinates): a plane's normal,
// else the normal of the first triangle of the surface's faces that holds the point; zero when
// no triangle holds it.
CutplaneVec cutplane_component_surface_normal(const KestGeometry::KestMesh& model, const CutplaneComponentSurface& s,
                                              const CutplaneVec& point) {
  const KestMath::Transformation w = model.component_world_transformation(s.component);
  // A plane has one normal everywhere, so its axis is rotated into world space and the point is
  // not consulted. Other surface types need the triangle under the point.
  if (s.surface->type == KestGeometry::Plane) {
    CutplaneVec n = s.surface->axis;
    w.RotateVector(n);
    return n.normalized_or_zero() * -1.0;
  }
  // A mirroring placement turns the triangles' winding over.
  const double outward = cutplane_upper_determinant(w) < 0.0 ? -1.0 : 1.0;
  std::vector<std::array<int, 3>> triangles;
  for (const int face : s.surface->faces) {
    triangles.clear();
    // A face that cannot be triangulated is skipped and the search goes on with the remaining
    // faces, so one bad face does not hide the others.
    if (s.mesh->triangulate_cylinder_face(face, triangles) != 0) continue;
    for (const std::array<int, 3>& t : triangles) {
      const KestGeometry::DequeVertex* a = KestUtil::element_at(s.mesh->m_vertices, t[0]);
      const KestGeometry::DequeVertex* b = KestUtil::element_at(s.mesh->m_vertices, t[1]);
      const KestGeometry::DequeVertex* c = KestUtil::element_at(s.mesh->m_vertices, t[2]);
      if (!a || !b || !c) continue;
      // The corners are moved to world space before the test because the point is given in world
      // coordinates.
      const CutplaneVec wa = cutplane_world_point(w, a->position);
      const CutplaneVec wb = cutplane_world_point(w, b->position);
      const CutplaneVec wc = cutplane_world_point(w, c->position);
      if (cutplane_triangle_contains(wa, wb, wc, point))
        return cutplane_triangle_normal(wa, wb, wc) * -outward;
    }
  }
  return {0, 0, 0};
}

}  // namespace

CuttingPlaneSliceRange cutting_plane_slice_range(const CutplaneVec& n, const KestMath::BoundingBox& box) {
  const double mins[3] = {box.xmin, box.ymin, box.zmin};
  const double maxs[3] = {box.xmax, box.ymax, box.zmax};
  double low = 0.0;
  double high = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    // For each coordinate the box side that makes the product smallest goes into low and the
    // opposite side into high, which finds the extreme corners without visiting all eight. With
    // normal (0,0,-1) and z from 2 to 5, low is -5 and high is -2, widened below to about -5.0001
    // and -1.9999.
    low += n[i] * (n[i] > 0 ? mins[i] : maxs[i]);
    high += n[i] * (n[i] > 0 ? maxs[i] : mins[i]);
  }
  return {static_cast<float>(low) - 1e-4f, static_cast<float>(high) + 1e-4f};
}

CutplaneVec cutting_axis_normal(KestElectrics::CuttingAxis axis, const CutplaneFrame& frame) {
  switch (axis) {
    case KestElectrics::PlusX: return frame.first;
    case KestElectrics::PlusY: return frame.second;
    // The third frame axis points away from the viewer, so plus z is its negative. In the world
    // frame, whose third axis is (0,0,-1), this gives (0,0,1).
    case KestElectrics::PlusZ: return -frame.third;
    case KestElectrics::MinusX: return -frame.first;
    case KestElectrics::MinusY: return -frame.second;
    case KestElectrics::MinusZ: return frame.third;
    default: return {0, 0, 0};
  }
}

KestMath::Matrix3x3 cutting_plane_orientation(KestElectrics::CuttingAxis axis, const CutplaneFrame& frame) {
  const CutplaneVec x = frame.first;
  const CutplaneVec y = -frame.third;
  const CutplaneVec z = -frame.second;
  // The matrix is filled row by row, so x, y and z become its columns. In the world frame local +y
  // maps to (0,0,1), which is already the PlusZ normal; that is why PlusZ takes the default branch
  // without a turn.
  const KestMath::Matrix3x3 base(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  double degrees = 0.0;
  CutplaneVec about = frame.second;
  switch (axis) {
    // The turns must agree with cutting_axis_normal, or gizmo and cut would face different ways.
    // In the world frame, 90 degrees about up (0,1,0) carries the base direction (0,0,1) to
    // (1,0,0), the PlusX normal.
    case KestElectrics::PlusX: degrees = 90.0; break;
    case KestElectrics::PlusY: degrees = -90.0; about = frame.first; break;
    case KestElectrics::MinusX: degrees = -90.0; break;
    case KestElectrics::MinusY: degrees = 90.0; about = frame.first; break;
    case KestElectrics::MinusZ: degrees = 180.0; break;
    default: return base;
  }
  // The turn axis is a world direction of the frame, not a local one, so the turn is multiplied on
  // the left and applies after the base orientation.
  return KestMath::multiply3x3(KestMath::rotation_matrix_degrees(about, degrees), base);
}

// The slots capture this and call virtual methods, which reach the derived controller when a slot
// fires. They must not fire during construction, when those methods are still pure. Copying is
// deleted in the class, so a captured pointer cannot end up in a second object.
CuttingPlaneControllerAccess::CuttingPlaneControllerAccess()
    : flip_active_plane_slot([this] { flip_active_plane(); }),
      add_axis_plane_slot([this](KestElectrics::CuttingAxis a) { add_axis_plane(a); }),
      add_camera_plane_slot([this](KestElectrics::CuttingAxis a) { add_camera_plane(a); }),
      capture_camera_frame_slot([this] { capture_camera_frame(); }),
      clear_camera_frame_slot([this] { clear_camera_frame(); }),
      delete_active_plane_slot([this] { delete_active_plane(); }),
      rotate_active_plane_slot([this](int degrees) { rotate_active_plane(degrees); }),
      finish_plane_edit_slot([this] { finish_plane_edit(); }),
      start_surface_pick_slot([this] { start_surface_pick_mode(); }),
      stop_surface_pick_slot([this] { end_surface_pick_mode(); }),
      is_interaction_locked_slot([this] { return is_interaction_locked(); }) {}

// The session is kept as a plain pointer and not owned, so it must outlive the controller.
CuttingPlaneController::CuttingPlaneController(ActiveSession& session) : m_session(&session) {}

const CuttingPlaneSnapshot& CuttingPlaneController::snapshot() const {
  return m_session->read().m_session_view.get_visibility_state().cutting_planes;
}

void CuttingPlaneController::write_snapshot(const CuttingPlaneSnapshot& s) {
  // The handle has to stay alive across the change, and its release at the end of this scope
  // notifies the listeners. As refresh runs within that notification, references into the snapshot
  // or the gizmo transforms must not be used after this call.
  const WritableSession writable = m_session->write();
  set_cutting_plane_state(*writable, s);
}

// Entry i belongs to plane i of the given snapshot. The ranges depend on m_bounding_box, so a new
// box must be stored before this runs.
void CuttingPlaneController::compute_slice_ranges(const CuttingPlaneSnapshot& s) {
  m_slice_ranges.clear();
  for (const View3D::CuttingPlane& plane : s.planes)
    m_slice_ranges.push_back(cutting_plane_slice_range(plane.normal, m_bounding_box));
}

bool CuttingPlaneController::add_cutting_plane(KestElectrics::CuttingAxis axis, float position, const CutplaneVec& normal,
                                               const CutplaneFrame& frame, std::optional<std::string> name) {
  CuttingPlaneSnapshot s = snapshot();
  if (s.planes.size() >= kMaxPlanes) return false;
  if (!name) {
    std::set<std::string> taken;
    for (const View3D::CuttingPlane& p : s.planes) taken.insert(p.name);
    // Takes the lowest free number: with 0 and 2 in use the new plane gets 1. The loop ends
    // because the list was found to hold fewer than kMaxPlanes names.
    for (int n = 0;; ++n) {
      std::string candidate = "Cutting Plane " + std::to_string(n);
      if (!taken.contains(candidate)) {
        name = std::move(candidate);
        break;
      }
    }
  }
  // Planes refer to their frame by index, so an equal frame already in the list is shared and a
  // new one is appended only when none matches.
  int system = -1;
  for (std::size_t i = 0; i < s.coordinate_systems.size(); ++i) {
    if (cutplane_same_frame(s.coordinate_systems[i], frame)) {
      system = int(i);
      break;
    }
  }
  if (system < 0) {
    system = int(s.coordinate_systems.size());
    s.coordinate_systems.push_back(frame);
  }
  s.planes.emplace_back(axis, position, normal, system, std::move(*name));
  // The active plane is 1-based, so the new size names the plane just appended. The gizmo offset
  // belonged to the plane that was active before and must not carry over.
  s.active_plane = std::int32_t(s.planes.size());
  s.active_plane_offset.reset();
  write_snapshot(s);
  return true;
}

void CuttingPlaneController::add_axis_plane(KestElectrics::CuttingAxis axis) {
  // Position 0 stands for the highest end of the slice range, so a new plane starts just beyond
  // the box on the side its normal points to.
  add_cutting_plane(axis, 0.0f, cutting_axis_normal(axis, m_world_frame), m_world_frame);
}

bool CuttingPlaneController::add_axis_plane(int axis) {
  static constexpr KestElectrics::CuttingAxis kAxes[] = {KestElectrics::PlusX, KestElectrics::PlusY,
                                                         KestElectrics::PlusZ};
  if (!KestUtil::in_range(axis, std::size(kAxes))) {
    cutplane_warn(L"Cutting planes: no axis " + std::to_wstring(axis));
    return false;
  }
  const KestElectrics::CuttingAxis a = kAxes[std::size_t(axis)];
  return add_cutting_plane(a, 0.0f, cutting_axis_normal(a, m_world_frame), m_world_frame);
}

void CuttingPlaneController::create_scene_entities(KestRendering::SceneGraph& scene) {
  // The graph is remembered even without a scene. A scene has to be set before this call to get
  // its entities here, because set_scene does not create them.
  m_scene_graph = &scene;
  if (m_scene) m_scene->create_entities(scene);
}

void CuttingPlaneController::update_scene() {
  if (m_scene) m_scene->update();
}

void CuttingPlaneController::add_camera_plane(KestElectrics::CuttingAxis axis) {
  // Uses the frame stored by the last capture_camera_frame, so camera movement between the capture
  // and this call does not affect the plane.
  add_cutting_plane(axis, 0.0f, cutting_axis_normal(axis, m_camera_frame), m_camera_frame);
}

void CuttingPlaneController::capture_camera_frame() {
  const CameraState camera = camera_state_request.emit();
  m_camera_frame = {camera.right, camera.up, camera.direction};
}

void CuttingPlaneController::clear_camera_frame() { m_camera_frame = CutplaneFrame{}; }

void CuttingPlaneController::delete_active_plane() {
  CuttingPlaneSnapshot s = snapshot();
  if (!s.active_plane) return;
  const auto active = cutplane_valid_active(s);
  if (!active) {
    cutplane_warn(L"Cutting planes: the active plane " + std::to_wstring(*s.active_plane) + L" is not in the list");
    return;
  }
  const std::size_t index = *active - 1;
  const int system = s.planes[index].coordinate_system;
  // A coordinate system may be shared, so it is removed only when the deleted plane was its single
  // user. The counting has to happen before the erase. Higher indices then move down by one: if
  // system 0 goes, a plane that used system 1 must refer to 0.
  std::size_t users = 0;
  for (const View3D::CuttingPlane& p : s.planes) users += p.coordinate_system == system ? 1 : 0;
  s.planes.erase(s.planes.begin() + std::ptrdiff_t(index));
  if (users == 1 && KestUtil::in_range(system, s.coordinate_systems.size())) {
    s.coordinate_systems.erase(s.coordinate_systems.begin() + system);
    for (View3D::CuttingPlane& p : s.planes)
      if (p.coordinate_system > system) --p.coordinate_system;
  }
  s.active_plane.reset();
  s.active_plane_offset.reset();
  write_snapshot(s);
}

void CuttingPlaneController::deactivate_plane() {
  CuttingPlaneSnapshot s = snapshot();
  s.active_plane.reset();
  s.active_plane_offset.reset();
  write_snapshot(s);
}

void CuttingPlaneController::flip_active_plane() {
  // A pending edit (a turn previewed and set back) holds the plane outside the session: it is
  // stored first, so that the flip finds it as the active plane.
  if (m_preview_plane.normal.length() != 0.0 && !m_surface_pick_mode) {
    commit_plane_edit(m_edit_angle, m_edit_axis);
    m_edit_angle = 0.0;
    m_edit_axis = {0, 0, 0};
  }
  const CuttingPlaneSnapshot& current = snapshot();
  const auto active = cutplane_valid_active(current);
  if (!active) {
    cutplane_warn(L"Cutting planes: no active plane to flip");
    return;
  }
  // Rings 3 and 4 turn about gizmo axes that lie in the plane, so half a turn reverses the normal.
  // Ring 5 turns about local y, which is the normal itself, and would leave the plane facing the
  // same way.
  if (m_selected_ring != 3 && m_selected_ring != 4) {
    cutplane_warn(L"Cutting planes: flip needs ring 3 or 4 of the gizmo");
    return;
  }
  // Plane, frame and gizmo transform are copied before delete_active_plane, which rewrites the
  // session and can renumber the coordinate systems.
  View3D::CuttingPlane plane = current.planes[*active - 1];
  CutplaneFrame frame = KestUtil::in_range(plane.coordinate_system, current.coordinate_systems.size())
                    ? current.coordinate_systems[std::size_t(plane.coordinate_system)]
                    : m_world_frame;
  if (*active - 1 >= m_gizmo_transforms.size()) refresh_caches();
  const KestMath::Matrix4x4 transform = m_gizmo_transforms.at(*active - 1);
  const CutplaneVec gizmo_position = cutplane_column(transform, 3);

  delete_active_plane();
  plane.normal = -plane.normal;
  // Reversing the normal negates and swaps the ends of the range, so the position must be mirrored
  // for the cut to stay in place. For example, -0.25 becomes -0.75: over a range of 0 to 8 the cut
  // at 6 becomes -6 over -8 to 0, which is the same plane.
  plane.position = -1.0 - plane.position;
  const CutplaneVec axis = cutplane_rotation_of(transform) * (m_selected_ring == 3 ? CutplaneVec(1, 0, 0) : CutplaneVec(0, 0, -1));
  KestMath::Matrix3x3 turn;
  // The frame gets the same half turn that negates the normal, so the axis value kept with the
  // plane still yields its normal from the turned frame.
  KestMath::rotation_matrix(turn, axis.normalized_or_zero(), std::numbers::pi);
  frame = {(turn * frame.first).normalized_or_zero(), (turn * frame.second).normalized_or_zero(),
           (turn * frame.third).normalized_or_zero()};
  // The position is handed over as float, like every added plane's.
  add_cutting_plane(plane.axis, float(plane.position), plane.normal, frame, plane.name);
  // Adding the plane cleared its gizmo offset, so the gizmo is put back where it stood before the
  // flip.
  place_gizmo(gizmo_position, true);
}

void CuttingPlaneController::place_gizmo(const CutplaneVec& point, bool at_point) {
  CuttingPlaneSnapshot s = snapshot();
  if (at_point) {
    // A missing active plane throws here, and one outside the list throws on the next line, so
    // callers must make sure that a plane is active.
    const std::size_t k = s.active_plane.value();
    if (k < 1 || k > s.planes.size()) throw std::out_of_range("cutting plane: no valid active plane");
    if (k > m_gizmo_transforms.size()) refresh_caches();
    KestMath::Matrix4x4& transform = m_gizmo_transforms.at(k - 1);
    const CutplaneVec n = s.planes[k - 1].normal;
    const CutplaneVec t = cutplane_column(transform, 3);
    // Projects the point along the normal onto the plane through the gizmo's current position.
    // With normal (0,0,1), gizmo (0,0,5) and point (2,3,1) the distance is 4 and the gizmo moves
    // to (2,3,5). The normal must have unit length for this.
    const double distance = CutplaneVec::dot(n, t - point);
    const CutplaneVec moved = point + n * distance;
    transform(0, 3) = moved.x;
    transform(1, 3) = moved.y;
    transform(2, 3) = moved.z;
    transform(3, 0) = transform(3, 1) = transform(3, 2) = 0.0;
    transform(3, 3) = 1.0;
    const CutplaneVec delta = moved - t;
    // R transposed times the shift: the shift in the gizmo's own axes.
    CutplaneVec offset(CutplaneVec::dot(cutplane_column(transform, 0), delta),
               CutplaneVec::dot(cutplane_column(transform, 1), delta), CutplaneVec::dot(cutplane_column(transform, 2), delta));
    // The current position already contains the stored offset, so the new shift is added to it.
    // Keeping the sum in gizmo axes lets refresh_caches rebuild the same position by rotating it
    // back.
    if (s.active_plane_offset) offset = offset + *s.active_plane_offset;
    s.active_plane_offset = offset;
  } else {
    s.active_plane_offset.reset();
  }
  write_snapshot(s);
}

void CuttingPlaneController::synchronize_with_session(Session& session) {
  VisibilityState state = session.m_session_view.get_visibility_state();
  m_bounding_box = bounding_box_request.emit(std::nullopt);
  CuttingPlaneSnapshot& s = state.cutting_planes;
  if (s.planes.empty()) {
    compute_slice_ranges(s);
  } else {
    // The old ranges are copied first because compute_slice_ranges overwrites them, and they are
    // needed to recover where each cut lay in world units.
    const std::vector<CuttingPlaneSliceRange> previous = m_slice_ranges;
    compute_slice_ranges(s);
    // Ranges from another plane list (a session just opened) cannot re-express: the stored
    // positions are kept.
    if (previous.size() == s.planes.size()) {
      for (std::size_t i = 0; i < s.planes.size(); ++i) {
        const float p = float(s.planes[i].position);
        // Converts the old position to its signed offset and then expresses that offset in the new
        // range, so the cut stays put while the model grows or shrinks. A position of -0.5 in 0 to
        // 10 is offset 5, which in 0 to 20 becomes (5 - 20) / 20 = -0.75. An offset outside the
        // new range is clamped to its nearer end.
        const float w = (p + 1.0f) * previous[i].highest - p * previous[i].lowest;
        const CuttingPlaneSliceRange& r = m_slice_ranges[i];
        const float span = r.highest - r.lowest;
        // The 1e-4 margins usually keep the span above zero, but for bounds of several thousand
        // they round away in float, and a flat model then has a span of exactly zero.
        const double position = span != 0.0f ? double((w - r.highest) / span) : 0.0;
        if (std::isnan(position)) continue;  // an empty box: the stored position stays
        s.planes[i].position = std::clamp(position, -1.0, 0.0);
      }
    }
  }
  session.m_session_view.set_visibility_state(std::move(state));
}

void CuttingPlaneController::refresh() {
  refresh_caches();
  update_scene();
}

void CuttingPlaneController::refresh_caches() {
  m_gizmo_transforms.clear();
  const CuttingPlaneSnapshot& s = snapshot();
  if (s.planes.empty()) return;
  compute_slice_ranges(s);
  for (std::size_t i = 0; i < s.planes.size(); ++i) {
    const View3D::CuttingPlane& plane = s.planes[i];
    const CutplaneFrame frame = KestUtil::in_range(plane.coordinate_system, s.coordinate_systems.size())
                            ? s.coordinate_systems[std::size_t(plane.coordinate_system)]
                            : m_world_frame;
    const KestMath::Matrix3x3 r = cutting_plane_orientation(plane.axis, frame);
    // By default the gizmo stands on the normal's line through the origin, at the high end of the
    // range and not at the cut. The stored offset, which applies to the active plane alone, is in
    // gizmo axes and so is rotated before it is added.
    CutplaneVec t = plane.normal * double(m_slice_ranges[i].highest);
    if (s.active_plane_offset && s.active_plane && std::size_t(*s.active_plane) == i + 1)
      t = t + r * *s.active_plane_offset;
    m_gizmo_transforms.push_back(KestMath::Matrix4x4::from_rotation_translation(r, t));
  }
}

bool CuttingPlaneController::is_cutting_active() const {
  // A plane being edited is absent from the session, so with a single plane the list is empty
  // during the edit. The preview normal keeps the answer true.
  return !snapshot().planes.empty() || m_preview_plane.normal.length() != 0.0;
}

bool CuttingPlaneController::begin_plane_edit(const CutplaneVec& gizmo_position) {
  const CuttingPlaneSnapshot& s = snapshot();
  const auto active = cutplane_valid_active(s);
  if (!active) {
    cutplane_warn(L"Cutting planes: no active plane to edit");
    return false;
  }
  if (*active > m_gizmo_transforms.size()) refresh_caches();
  const View3D::CuttingPlane& plane = s.planes[*active - 1];
  m_preview_frame = KestUtil::in_range(plane.coordinate_system, s.coordinate_systems.size())
                        ? s.coordinate_systems[std::size_t(plane.coordinate_system)]
                        : m_world_frame;
  m_preview_plane = plane;
  // The frame is held in m_preview_frame and the cut in m_preview_cut_offset, so the preview plane
  // needs neither an index into the session's systems nor a position.
  m_preview_plane.coordinate_system = -1;
  m_preview_plane.position = 0.0;
  m_preview_transform = m_gizmo_transforms.at(*active - 1);
  m_preview_transform(0, 3) = gizmo_position.x;
  m_preview_transform(1, 3) = gizmo_position.y;
  m_preview_transform(2, 3) = gizmo_position.z;
  update_preview(gizmo_position, {0, 0, 0}, 0.0);
  m_edit_axis = {0, 0, 0};
  m_edit_angle = 0.0;
  // Comes last because the plane and its frame are read from the session above, and because
  // listeners notified by the removal should already find the preview in place.
  delete_active_plane();
  return true;
}

void CuttingPlaneController::update_preview(const CutplaneVec& point, const CutplaneVec& local_axis, double angle) {
  // The axis is given in gizmo coordinates and taken to world space. The turn starts from the
  // stored preview normal, which stays unchanged, so repeated calls replace one another instead of
  // adding up. The offset makes the turned plane pass through the point.
  const CutplaneVec world_axis = cutplane_rotation_of(m_preview_transform) * local_axis;
  const KestMath::Matrix3x3 r = cutplane_turn(world_axis, angle);
  m_preview_cut_normal = (r * m_preview_plane.normal).normalized_or_zero();
  m_preview_cut_offset = float(CutplaneVec::dot(m_preview_cut_normal, point));
}

void CuttingPlaneController::commit_plane_edit(double angle, const CutplaneVec& local_axis) {
  const CutplaneVec world_axis = cutplane_rotation_of(m_preview_transform) * local_axis;
  const KestMath::Matrix3x3 r = cutplane_turn(world_axis, angle);
  const CuttingPlaneSliceRange range = cutting_plane_slice_range(m_preview_cut_normal, m_bounding_box);
  // Inverse of get_slice_positions: in a range of -1 to 3 an offset of 2 gives (2 - 3) / 4 =
  // -0.25. Normal and offset come from the last update_preview, so that call must have used the
  // same angle and axis as this one.
  const float position = (m_preview_cut_offset - range.highest) / (range.highest - range.lowest);
  bool added = false;
  if (std::fabs(angle) < 1e-5) {
    if (m_preview_plane.normal.length() != 0.0)
      added = add_cutting_plane(m_preview_plane.axis, position, m_preview_plane.normal, m_preview_frame,
                                m_preview_plane.name);
  } else {
    const CutplaneFrame turned{(r * m_preview_frame.first).normalized_or_zero(), (r * m_preview_frame.second).normalized_or_zero(),
                       (r * m_preview_frame.third).normalized_or_zero()};
    added = add_cutting_plane(m_preview_plane.axis, position, (r * m_preview_plane.normal).normalized_or_zero(), turned,
                              m_preview_plane.name);
  }
  // Must run before reset_preview, which overwrites the transform that holds the gizmo position.
  if (added) place_gizmo(cutplane_column(m_preview_transform, 3), true);
  reset_preview();
  update_scene();
}

void CuttingPlaneController::reset_preview() {
  m_preview_frame = m_world_frame;
  // The zero normal marks that there is no preview. Together with the offset 1 below, the preview
  // cut becomes (0, 0, 0, 1), the shader entry that discards nothing.
  m_preview_plane = View3D::CuttingPlane(KestElectrics::NoAxis, 0.0f, {0, 0, 0}, -1, "preview");
  m_preview_transform.set_identity();
  m_preview_cut_normal = {0, 0, 0};
  m_preview_cut_offset = 1.0f;
}

void CuttingPlaneController::rotate_active_plane(int degrees) {
  // The first call of a turn starts the edit; later calls find the preview and just change its
  // angle.
  if (m_preview_plane.normal.length() == 0.0) {
    const auto active = cutplane_valid_active(snapshot());
    if (active && *active > m_gizmo_transforms.size()) refresh_caches();
    CutplaneVec gizmo = active ? cutplane_column(m_gizmo_transforms.at(*active - 1), 3) : CutplaneVec();
    if (active && m_scene) {
      m_scene->set_grabbed(true);
      // The position the scene shows takes precedence over the cached one and is written into the
      // cache too, so the edit begins where the user sees the gizmo.
      if (const auto shown = m_scene->gizmo_position()) {
        gizmo = *shown;
        KestMath::Matrix4x4& t = m_gizmo_transforms.at(*active - 1);
        t(0, 3) = gizmo.x;
        t(1, 3) = gizmo.y;
        t(2, 3) = gizmo.z;
      }
    }
    if (!begin_plane_edit(gizmo)) return;
  }
  if (m_selected_ring == 3) m_edit_axis = {1, 0, 0};
  if (m_selected_ring == 4) m_edit_axis = {0, 0, -1};
  if (m_selected_ring == 5) m_edit_axis = {0, 1, 0};
  // The angle replaces the previous one: calls with 30 and then 45 leave the plane turned by 45
  // degrees, not 75.
  m_edit_angle = double(degrees) / 360.0 * 2.0 * std::numbers::pi;
  update_preview(cutplane_column(m_preview_transform, 3), m_edit_axis, m_edit_angle);
  update_scene();
}

void CuttingPlaneController::finish_plane_edit() {
  m_selected_ring.reset();
  if (m_scene) m_scene->clear_selected_handle();
  // commit_plane_edit updates the scene itself, so the other branch does it for the case without a
  // pending edit. Angle and axis are cleared at the end because the commit still needs them.
  if (m_preview_plane.normal.length() != 0.0)
    commit_plane_edit(m_edit_angle, m_edit_axis);
  else
    update_scene();
  if (m_scene) m_scene->set_grabbed(false);
  m_edit_angle = 0.0;
  m_edit_axis = {0, 0, 0};
}

CutplaneFrame cutting_plane_frame_from_normal(const CutplaneVec& n) {
  // Drops the vertical part of the normal, y being up. For n = (0,0,-1) the result is right
  // (1,0,0) and up (0,1,0), the same as the world frame. A vertical normal leaves nothing
  // horizontal, so right is then taken from the x axis. The normal must have unit length.
  CutplaneVec h(n.x, 0.0, n.z);
  CutplaneVec right;
  if (h.length() < 1e-5) {
    right = (CutplaneVec(1, 0, 0) - n * n.x).normalized();
  } else {
    h = h.normalized();
    // The helper axis is switched when the direction lies close to x, because removing the
    // parallel part from a nearly parallel vector would leave almost nothing to normalize. With
    // the bound at 0.8 the remainder is at least 0.6 long.
    const CutplaneVec a = std::abs(h.x) > 0.8 ? CutplaneVec(0, 0, 1) : CutplaneVec(1, 0, 0);
    right = (a - h * CutplaneVec::dot(a, h)).normalized();
  }
  const CutplaneVec up = CutplaneVec::cross(right, n).normalized();
  return {right, up, n};
}

void CuttingPlaneController::start_surface_pick_mode() {
  CuttingPlaneSnapshot s = snapshot();
  s.active_plane.reset();
  s.active_plane_offset.reset();
  write_snapshot(s);
  plane_surface_highlight.emit(std::nullopt);
  m_surface_pick_mode = true;
  if (m_scene) m_scene->set_grabbed(true);
}

void CuttingPlaneController::end_surface_pick_mode() {
  // Repeated calls do nothing, so surface_pick_finished is emitted once for each started pick.
  if (!m_surface_pick_mode) return;
  reset_preview();
  plane_surface_highlight.emit(std::nullopt);
  m_surface_pick_mode = false;
  if (m_scene) m_scene->set_grabbed(false);
  surface_pick_finished.emit();
  // Nothing was written to the session here, so the listeners are notified explicitly to pick up
  // the controller's changed state.
  m_session->notify();
}

bool CuttingPlaneController::is_interaction_locked() const {
  return m_surface_pick_mode || m_preview_plane.normal.length() != 0.0;
}

void CuttingPlaneController::pick_surface(const Session& session, bool combined_mesh_face, int index,
                                          const CutplaneVec& point, bool confirm) {
  if (!m_surface_pick_mode) return;
  // Off the model, a hover keeps the last preview and highlight, while a click ends the mode.
  if (index == -1) {
    if (confirm) end_surface_pick_mode();
    return;
  }
  // The surface under the pointer: the surface of a combined-mesh face, or a global surface
  // number of a part's own mesh.
  const KestGeometry::KestMesh& model = session.m_model;
  int surface = -1;
  CutplaneVec n_surface(0, 0, 0);
  if (combined_mesh_face) {
    if (KestUtil::in_range(index, model.m_faces.size())) {
      const KestGeometry::kest_Face& face = model.m_faces[std::size_t(index)];
      surface = face.surface;
      n_surface = face.normal.normalized_or_zero() * -1.0;
    }
  } else if (const auto component_surface = cutplane_component_surface(model, index)) {
    surface = index;
    n_surface = cutplane_component_surface_normal(model, *component_surface, point);
  }
  plane_surface_highlight.emit(surface >= 0 ? std::optional<int>(surface) : std::nullopt);
  if (n_surface.length() != 0.0) {
    const CutplaneFrame frame = cutting_plane_frame_from_normal(n_surface);
    m_preview_frame = frame;
    // n_surface points into the material and serves as the frame's far axis, so the plane's normal
    // is its opposite, the outward direction. That equals the PlusZ normal of this frame.
    m_preview_plane = View3D::CuttingPlane(KestElectrics::PlusZ, 0.0f, n_surface * -1.0, -1, "preview");
    const KestMath::Matrix3x3 r = cutting_plane_orientation(KestElectrics::PlusZ, frame);
    // Moves the preview 1e-4 outward from the picked point, so it does not coincide with the
    // surface.
    m_preview_transform = KestMath::Matrix4x4::from_rotation_translation(r, point - n_surface * 1e-4);
  } else {
    reset_preview();
  }
  update_scene();
  if (!confirm) return;
  if (m_preview_plane.normal.length() == 0.0) {
    end_surface_pick_mode();
    return;
  }
  const CutplaneVec m = n_surface * -1.0;
  const CuttingPlaneSliceRange range = cutting_plane_slice_range(m, m_bounding_box);
  const double span = double(range.highest) - double(range.lowest);
  const double position =
      span != 0.0 ? (CutplaneVec::dot(m, point) - double(range.highest)) / span + 1e-4 : 0.0;
  if (add_cutting_plane(KestElectrics::PlusZ, float(position), m, cutting_plane_frame_from_normal(n_surface)))
    place_gizmo(point, true);
  end_surface_pick_mode();
}

void CuttingPlaneController::abandon_plane_edit(const CuttingPlaneSnapshot& saved) {
  reset_preview();
  m_selected_ring.reset();
  m_edit_angle = 0.0;
  m_edit_axis = {0, 0, 0};
  if (m_scene) m_scene->set_grabbed(false);
  // Written last, so that listeners notified by the write find the preview already gone and the
  // saved planes back. The snapshot must date from before the edit began.
  write_snapshot(saved);
}

bool CuttingPlaneController::is_active_plane_shown() const {
  const CuttingPlaneSnapshot& s = snapshot();
  const auto active = cutplane_valid_active(s);
  return active && !s.planes[*active - 1].hidden;
}

View3D::CuttingPlane CuttingPlaneController::get_cutting_plane(std::size_t index) const {
  // The bounds-checked access throws for an index outside the list, and the plane is returned as a
  // copy that stays valid after later session writes.
  return snapshot().planes.at(index);
}

std::optional<int> CuttingPlaneController::get_active_plane() const { return snapshot().active_plane; }

std::size_t CuttingPlaneController::get_cutting_plane_count() const { return snapshot().planes.size(); }

std::vector<float> CuttingPlaneController::get_slice_positions() const {
  const CuttingPlaneSnapshot& s = snapshot();
  std::vector<float> offsets;
  offsets.reserve(s.planes.size());
  for (std::size_t i = 0; i < s.planes.size(); ++i) {
    if (i >= m_slice_ranges.size()) {
      offsets.push_back(1.0f);  // no range yet: cut nothing of the unit cube
      continue;
    }
    const CuttingPlaneSliceRange& r = m_slice_ranges[i];
    // Position -1 maps to the lowest end of the range and 0 to the highest: -0.25 in a range of -1
    // to 3 gives -1 + 4 * 0.75 = 2.
    offsets.push_back(float(double(r.lowest) + double(r.highest - r.lowest) * (s.planes[i].position + 1.0)));
  }
  return offsets;
}

std::pair<CutplaneVec, float> CuttingPlaneController::get_preview_cut() const {
  return {m_preview_cut_normal, m_preview_cut_offset};
}

bool CuttingPlaneController::activate_plane(int index) {
  CuttingPlaneSnapshot s = snapshot();
  if (!KestUtil::in_range(index, s.planes.size())) {
    cutplane_warn(L"Cutting planes: no plane " + std::to_wstring(index) + L" to activate");
    return false;
  }
  s.active_plane = index + 1;
  // There is one gizmo offset for the whole snapshot, so it is dropped when another plane becomes
  // active.
  s.active_plane_offset.reset();
  write_snapshot(s);
  return true;
}

bool CuttingPlaneController::set_plane_hidden(int index, bool hidden) {
  CuttingPlaneSnapshot s = snapshot();
  if (!KestUtil::in_range(index, s.planes.size())) {
    cutplane_warn(L"Cutting planes: no plane " + std::to_wstring(index) + L" to show or hide");
    return false;
  }
  // A hidden plane keeps its place in the list, so the numbers of the other planes and the active
  // plane do not change.
  s.planes[std::size_t(index)].hidden = hidden;
  write_snapshot(s);
  return true;
}

bool rename_cutting_plane(CuttingPlaneSnapshot& snapshot, const std::string& selected, const std::string& new_name) {
  View3D::CuttingPlane* edited = nullptr;
  for (View3D::CuttingPlane& p : snapshot.planes) {
    if (p.name == selected) {
      edited = &p;
      break;
    }
  }
  if (edited == nullptr) return false;
  // Planes still carrying the selected name do not count as others, so the edited plane's own name
  // never blocks a candidate.
  const auto taken_by_other = [&](const std::string& name) {
    for (const View3D::CuttingPlane& p : snapshot.planes)
      if (p.name == name && p.name != selected) return true;
    return false;
  };
  if (new_name == selected) return false;
  if (!taken_by_other(new_name)) {
    edited->name = new_name;
    return true;
  }
  for (int n = 1;; ++n) {
    std::string candidate = new_name + "(" + std::to_string(n) + ")";
    if (!taken_by_other(candidate)) {
      // The numbered candidate can be the plane's present name: renaming "A(1)" to "A" while
      // another plane is called "A" leads back to "A(1)", and the result is false. The comparison
      // has to precede the move.
      const bool changed = candidate != edited->name;
      edited->name = std::move(candidate);
      return changed;
    }
  }
}

std::array<KestMath::Vec4Prototype<float>, 3> cutting_plane_uniforms(const CuttingPlaneControllerAccess& planes) {
  std::array<KestMath::Vec4Prototype<float>, 3> entries;
  entries.fill({0.0f, 0.0f, 0.0f, 1.0f});
  const std::size_t count = planes.get_cutting_plane_count();
  const std::vector<float> offsets = planes.get_slice_positions();
  for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
    const View3D::CuttingPlane plane = planes.get_cutting_plane(i);
    // Skipping leaves the entry at its fill value, so a hidden plane takes up a slot without
    // cutting.
    if (plane.hidden || i >= offsets.size()) continue;
    entries[i] = {float(plane.normal.x), float(plane.normal.y), float(plane.normal.z), offsets[i]};
  }
  // An edit removes its plane from the list, which frees the slot for the preview: with three
  // planes and one being turned, count is 2 and the preview goes into entry 2. With three stored
  // planes there is no room for it.
  if (count < entries.size()) {
    const auto [normal, offset] = planes.get_preview_cut();
    entries[count] = {float(normal.x), float(normal.y), float(normal.z), offset};
  }
  return entries;
}

}  // namespace QuorlitexCore

namespace QuorlitexCore::View3D {

// In this namespace the unqualified name means the View3D interface, so the concrete class is
// named in full. The caller owns the result.
std::unique_ptr<CuttingPlaneController> make_cutting_plane_controller(ActiveSession& session) {
  return std::make_unique<QuorlitexCore::CuttingPlaneController>(session);
}

}  // namespace QuorlitexCore::View3D
