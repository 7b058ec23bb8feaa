/*
 * Computes the distance between two picked elements, or the length of a polyline. measure_distance
 * orders the two elements and solves point, edge and line pairs at once; a pair with a mesh
 * element comes back as a MeasureMeshPair for run_measure_job. Both write the distance and the
 * closest points straight into the caller's measurement, and kMeasureNoDistance stands for no
 * result throughout.
 */
#include "QuorlitexCore/src/Measure/DistanceMeasurement.h"

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore {

namespace {

bool dm_is_mesh_kind(DistanceElementKind k) {
  return k == DistanceElementKind::Surface || k == DistanceElementKind::Component ||
         k == DistanceElementKind::ElectricNet;
}

SelectionMesh dm_mesh_of(const DistanceElement& e, const MeasureSource& source) {
  switch (e.kind) {
    case DistanceElementKind::Surface: return surface_mesh(source.mesh, e.id);
    case DistanceElementKind::Component: return component_mesh(source.mesh, e.id);
    case DistanceElementKind::ElectricNet:
      // A net's id is its index in source.nets; one outside the list gives an empty mesh.
      if (!KestUtil::in_range(e.id, source.nets.size())) return {};
      return electric_net_mesh(source.mesh, source.nets[static_cast<std::size_t>(e.id)].global_breps());
    default: return {};
  }
}

}  // namespace

int MenuIndexOfKind(int kind) {
  // Surface, component and net rank 3 to 5, above point, edge and line at 0 to 2. Ordering by this
  // rank puts the mesh element second whenever a pair without a polyline has one, so
  // measure_distance need only test b.
  static const int menu[] = {7, 0, 1, 2, 3, 4, 5};
  return kind >= 0 && kind < 7 ? menu[kind] : 0;
}

double polyline_length(const std::vector<MeasureVec3>& points) {
  double length = 0.0;
  const MeasureVec3* previous = nullptr;
  for (const MeasureVec3& p : points) {
    // The length bridges a placeholder: (0,0,0), a placeholder and (3,4,0) give 5.
    if (p.x == DistanceElement::kUnset) continue;
    if (previous != nullptr) length += (p - *previous).length();
    previous = &p;
  }
  return length;
}

std::optional<MeasureMeshPair> measure_distance(DistanceMeasurement& m, const MeasureSource& source, bool heavy) {
  m.distance = kMeasureNoDistance;
  if (m.first.kind == DistanceElementKind::Polyline) {
    m.distance = polyline_length(m.polyline);
    return std::nullopt;
  }
  if (m.first.id == -1 || m.second.id == -1) return std::nullopt;
  // The smaller menu index first; on a tie the second element first.
  const bool first_leads = MenuIndexOfKind(static_cast<int>(m.first.kind)) < MenuIndexOfKind(static_cast<int>(m.second.kind));
  DistanceElement& a = first_leads ? m.first : m.second;
  DistanceElement& b = first_leads ? m.second : m.first;
  using K = DistanceElementKind;
  if (!dm_is_mesh_kind(b.kind)) {
    if (a.kind == K::Point && b.kind == K::Point) {
      m.distance = (a.point - b.point).length();
    } else if (a.kind == K::Point) {
      const DistanceResult r = b.kind == K::Edge ? distance_point_edge(a.point, b.start, b.end)
                                                 : distance_point_line(a.point, b.start, b.end);
      // Only b gets a closest point, because a.point is the picked point itself.
      b.point = r.second_point;
      m.distance = r.distance;
    } else {
      const DistanceResult r = a.kind == K::Edge ? (b.kind == K::Edge ? distance_edge_edge(a.start, a.end, b.start, b.end)
                                                                      : distance_edge_line(a.start, a.end, b.start, b.end))
                                                 : distance_line_line(a.start, a.end, b.start, b.end);
      a.point = r.first_point;
      b.point = r.second_point;
      m.distance = r.distance;
    }
    return std::nullopt;
  }
  if (!heavy) return std::nullopt;
  // The pair points into m, so m must stay alive and in place until the job has run.
  MeasureMeshPair pair;
  pair.first = &a;
  pair.second = &b;
  pair.distance = &m.distance;
  pair.first_mesh = dm_mesh_of(a, source);
  pair.second_mesh = dm_mesh_of(b, source);
  return pair;
}

bool run_measure_job(MeasureMeshPair& pair, const KestUtil::ProgressObserver::CancelState* cancel) {
  DistanceElement& a = *pair.first;
  DistanceElement& b = *pair.second;
  double& distance = *pair.distance;
  distance = kMeasureNoDistance;
  // One picked surface is open: a point behind it is measured perpendicular to it.
  const bool two_sided = b.kind == DistanceElementKind::Surface;
  switch (a.kind) {
    case DistanceElementKind::Point:
      distance = PointToMeshDistance(cancel, a.point, pair.second_mesh, b.point, two_sided);
      break;
    case DistanceElementKind::Edge:
    case DistanceElementKind::Line:
      distance = SegmentToMeshDistance(cancel, a.start, a.end, a.kind == DistanceElementKind::Edge, pair.second_mesh,
                                       a.point, b.point, two_sided);
      break;
    default:
      // The second pass swaps the meshes and the point arguments together, so a.point still
      // belongs to the first mesh. If the first pass fails, the second is not run and no distance
      // is kept.
      if (!MeshToMeshDistance(cancel, distance, true, pair.first_mesh, pair.second_mesh, a.point, b.point) ||
          !MeshToMeshDistance(cancel, distance, false, pair.second_mesh, pair.first_mesh, b.point, a.point))
        distance = kMeasureNoDistance;
      break;
  }
  // Whatever value a kernel left behind is dropped after a cancel, even if the kernel had
  // finished.
  if (cancel != nullptr && cancel->is_cancelled()) distance = kMeasureNoDistance;
  return distance != kMeasureNoDistance;
}

}  // namespace QuorlitexCore
