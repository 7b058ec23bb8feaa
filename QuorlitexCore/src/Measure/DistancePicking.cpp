/*
 * Turns a picked world point and a global face group number into a measuring selection.
 * selection_from_pick chooses by mode; the helpers look up the face group's component and part,
 * walk its face loops in world space and keep the nearest corner or edge. Screen tolerances become
 * world lengths at the picked point through the camera data in the context. An empty selection
 * means that nothing suitable was hit.
 */
#include "QuorlitexCore/src/Measure/DistancePicking.h"

#include <cmath>
#include <limits>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Measure/SelectionMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore {

using P3 = KestMath::Vec3Prototype<double>;

namespace {

// A face group found in the mesh: its component, that component's part and the group's index
// within the part. The part pointer refers into the mesh, so an entry must not outlive a change to
// the part list.
struct PickBrep {
  int component = -1;
  const KestGeometry::KestPart* part = nullptr;
  int brep = -1;
};

// Follows global face group to component to part, and gives nothing if an index on the way is out
// of range. The brep index is not checked here, so users of the entry check it against the part's
// surfaces.
std::optional<PickBrep> pick_brep_entry(const KestGeometry::KestMesh& mesh, int global_brep) {
  if (!KestUtil::in_range(global_brep, mesh.m_global_surfaces.size())) return std::nullopt;
  const auto [component, brep] = mesh.m_global_surfaces[static_cast<std::size_t>(global_brep)];
  if (!KestUtil::in_range(component, mesh.m_components.size())) return std::nullopt;
  const int p = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  if (!KestUtil::in_range(p, mesh.m_parts.size())) return std::nullopt;
  return PickBrep{component, &mesh.m_parts[static_cast<std::size_t>(p)], brep};
}

// Neither invalid nor a sheet part.
bool pick_part_is_solid(const KestGeometry::KestMesh& mesh, const PickBrep& entry) {
  return !mesh.IsPartInvalid(entry.part->id) && !mesh.IsSheetPart(entry.part->id);
}

// Calls visit(A, B) for every loop half-edge of the brep's faces (ascending face id, outer
// loop then inner loops), A its origin and B its successor's origin, in world coordinates.
template <class Visit>
void pick_walk_loops(const KestGeometry::KestMesh& mesh, const PickBrep& entry, Visit visit) {
  const KestGeometry::DequeMesh& pm = entry.part->mesh;
  if (!KestUtil::in_range(entry.brep, pm.m_surfaces.size())) return;
  // Ends when the loop closes, at a missing link or origin, or after kLoopWalkCap steps, so a
  // chain that never returns to its start cannot hang the pick. Edges visited before a missing
  // link still count.
  auto walk = [&](const KestGeometry::DequeHalfedge* start) {
    const KestGeometry::DequeHalfedge* h = start;
    std::size_t steps = 0;
    do {
      if (h->next == nullptr || h->origin == nullptr || h->next->origin == nullptr) return;
      visit(component_world_point(mesh, entry.component, h->origin->position),
            component_world_point(mesh, entry.component, h->next->origin->position));
      h = h->next;
    } while (h != start && ++steps < KestGeometry::DequeFace::kLoopWalkCap);
  };
  for (int id : pm.m_surfaces[static_cast<std::size_t>(entry.brep)].faces) {
    if (!KestUtil::in_range(id, pm.m_faces.size())) continue;
    const KestGeometry::DequeFace& f = pm.m_faces[static_cast<std::size_t>(id)];
    if (f.first != nullptr) walk(f.first);
    for (const KestGeometry::DequeHalfedge* inner : f.inner_loops)
      if (inner != nullptr) walk(inner);
  }
}

// The interior projection of p on segment AB (0 < t < 1).
std::optional<P3> pick_interior_projection(const P3& p, const P3& a, const P3& b) {
  const P3 e = b - a;
  const double len2 = e.squared_length();
  if (len2 == 0.0) return std::nullopt;
  // For A (0,0,0), B (10,0,0) and p (4,3,0), t is 40 / 100 = 0.4 and the projection is (4,0,0).
  // With p at x = 12, t is 1.2 and the edge is not a candidate.
  const double t = P3::dot(p - a, e) / len2;
  if (!(t > 0.0 && t < 1.0)) return std::nullopt;
  return a + e * t;
}

// Needs only the y and w rows of the matrix. A point with w = 0 gives an infinite or NaN result,
// which distance_pick_world_length turns into length 0.
double pick_ndc_y(const KestMath::Matrix4x4& vp, const P3& x) {
  const double y = vp(1, 0) * x.x + vp(1, 1) * x.y + vp(1, 2) * x.z + vp(1, 3);
  const double w = vp(3, 0) * x.x + vp(3, 1) * x.y + vp(3, 2) * x.z + vp(3, 3);
  return y / w;
}

}  // namespace

// The mesh and nets are held by reference, so the context is for use while the session keeps them;
// the matrix and up vector are copies.
DistancePickContext distance_pick_context(const ActiveSession& session, const LegacyCameraAccess& camera) {
  const Session& s = session.read();
  return {s.m_model, s.current_domain().electric_nets_const().nets(), camera.get_view_projection(),
          camera.get_camera_state().up};
}

double distance_pick_world_length(const DistancePickContext& context, const P3& p, double ndc) {
  // The screen may show the model upside down: the scale is the size of the step.
  const double step = std::abs(pick_ndc_y(context.view_projection, p + context.up) -
                               pick_ndc_y(context.view_projection, p));
  if (!(step > 0.0) || !std::isfinite(step)) return 0.0;
  // If a step along the up vector moves p by 0.05 on the screen, 0.025 units correspond to half
  // that step. In a perspective view this is an estimate that holds near p. A result of 0 leaves
  // callers a zero tolerance, which only an exact hit meets.
  return ndc / step;
}

P3 snap_point(const DistancePickContext& context, const P3& point, int global_brep) {
  const auto entry = pick_brep_entry(context.mesh, global_brep);
  if (!entry) return point;
  std::optional<P3> vertex;
  std::optional<P3> edge_point;
  double vertex_d2 = 0.0;
  double edge_d2 = 0.0;
  pick_walk_loops(context.mesh, *entry, [&](const P3& a, const P3& b) {
    // Testing only A is enough for the corners, since in a closed loop each corner is the origin
    // of one of its half-edges.
    const double dv = (a - point).squared_length();
    if (!vertex || dv < vertex_d2) {
      vertex = a;
      vertex_d2 = dv;
    }
    if (const auto x = pick_interior_projection(point, a, b)) {
      const double de = (*x - point).squared_length();
      if (!edge_point || de < edge_d2) {
        edge_point = x;
        edge_d2 = de;
      }
    }
  });
  const double c = distance_pick_world_length(context, point, 0.025);
  const double vertex_distance = std::sqrt(vertex_d2);
  const double edge_distance = std::sqrt(edge_d2);
  const bool vertex_close = vertex && vertex_distance <= 1.6 * c;
  const bool edge_close = edge_point && edge_distance <= c;
  // A corner normally wins over an edge, although the edge may be nearer. With c = 0.5, corners
  // reach 0.8 and edges 0.5; the edge wins only when the corner is at least 0.24 away and the edge
  // less than 0.15. Without this exception, points on an edge near its end could not be picked.
  if (vertex_close && edge_close)
    return (vertex_distance >= 0.48 * c && edge_distance < 0.3 * c) ? *edge_point : *vertex;
  if (edge_close) return *edge_point;
  if (vertex_close) return *vertex;
  return point;
}

DistanceSelection pick_edge(const DistancePickContext& context, const P3& point, int global_brep, bool as_line) {
  const auto entry = pick_brep_entry(context.mesh, global_brep);
  if (!entry) return {};
  std::optional<std::pair<P3, P3>> best;
  double best_d2 = 0.0;
  pick_walk_loops(context.mesh, *entry, [&](const P3& a, const P3& b) {
    const auto x = pick_interior_projection(point, a, b);
    if (!x) return;
    const double d2 = (*x - point).squared_length();
    // An edge shared by two faces of the group can be visited twice, in opposite directions. The
    // strict comparison keeps the first at equal distance, which also fixes which end is the
    // start.
    if (!best || d2 < best_d2) {
      best = std::make_pair(a, b);
      best_d2 = d2;
    }
  });
  // The reach is 0.1 screen units, four times the base length used in snap_point. With no edge
  // beside the point, nothing is selected.
  if (!best || std::sqrt(best_d2) > distance_pick_world_length(context, point, 0.1)) return {};
  if (as_line) return SelectedLine{best->first, best->second};
  return SelectedEdge{best->first, best->second};
}

DistanceSelection plane_selection(const DistancePickContext& context, int global_brep) {
  const auto entry = pick_brep_entry(context.mesh, global_brep);
  if (!entry || !pick_part_is_solid(context.mesh, *entry)) return {};
  const auto& surfaces = entry->part->mesh.m_surfaces;
  if (!KestUtil::in_range(entry->brep, surfaces.size())) return {};
  const KestGeometry::BrepSurfaceData& s = surfaces[static_cast<std::size_t>(entry->brep)];
  if (s.type != KestGeometry::Plane) return {};
  return SelectedPlane{global_brep, component_world_point(context.mesh, entry->component, s.origin),
                       component_world_normal(context.mesh, entry->component, s.axis)};
}

// Modes 0 to 2 give point, edge and line, one below their DistanceElementKind values, while 4 to 6
// match it; the two numberings must not be mixed. Only mode 0 uses raw, and it yields a point even
// for an unknown face group, because snap_point then returns its input.
DistanceSelection selection_from_pick(const DistancePickContext& context, const P3& point, int global_brep, int mode,
                                      bool raw) {
  switch (mode) {
    case 0:
      return SelectedPoint{raw ? point : snap_point(context, point, global_brep)};
    case 1:
      return pick_edge(context, point, global_brep, false);
    case 2:
      return pick_edge(context, point, global_brep, true);
    case 3:
      return plane_selection(context, global_brep);
    case 4:
    case 5: {
      // Surfaces and components, like planes, are refused on invalid and sheet parts; points and
      // edges are not.
      const auto entry = pick_brep_entry(context.mesh, global_brep);
      if (!entry || !pick_part_is_solid(context.mesh, *entry)) return {};
      if (mode == 4) return SelectedSurface{global_brep};
      return SelectedComponent{entry->component};
    }
    case 6:
      // The first net that contains the face group wins. The selection stores its position in
      // context.nets, so it has meaning only for that list.
      for (std::size_t i = 0; i < context.nets.size(); ++i)
        if (context.nets[i].global_breps().count(global_brep) != 0) return SelectedElectricNet{static_cast<int>(i)};
      return {};
    default:
      return {};
  }
}

}  // namespace QuorlitexCore
