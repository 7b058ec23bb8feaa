// Coplanar plane unification: plane surfaces of one part that lie in one plane and meet at
// vertices take one normal and one origin, so that later fit tests see one plane.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/DequeMesh/Surfaces/CoplanarPlaneGraph.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Whether `plane` joins the group that the plane (origin, normal) started.
bool joins_group(const BrepSurfaceData& plane, const Vec3& origin, const Vec3& normal) {
  return std::fabs(Vec3::dot(plane.axis, normal)) >= 0.99999999 &&
         std::fabs(Vec3::dot(plane.origin - origin, normal)) < 1e-5;
}

}  // namespace

std::vector<CoplanarGroup> DequeVertex::coplanar_plane_groups(const DequeMesh& mesh) const {
  std::vector<CoplanarGroup> groups;
  const std::optional<std::set<int>> around = adjacent_surface_ids();
  if (!around) return groups;
  for (const int id : *around) {
    const BrepSurfaceData* plane = mesh.surface_at(id);
    if (plane == nullptr || plane->type != Plane) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const CoplanarGroup& g) {
      return joins_group(*plane, g.origin, g.normal);
    });
    if (group == groups.end()) {
      groups.push_back({plane->origin, plane->axis, {plane}});
    } else {
      group->planes.push_back(plane);
    }
  }
  return groups;
}

namespace {

// At least two plane surfaces lie around V (its ring walked as far as it goes);
// is_plane(index) tells whether the surface index names a plane.
template <class IsPlane>
bool touches_two_planes(const DequeVertex& V, IsPlane&& is_plane) {
  int first = -1;
  bool two = false;
  walk_ring(V.halfedge, kLoneRingStepCap, [&](const DequeHalfedge& h) {
    if (h.face == nullptr || !is_plane(h.face->surface)) return true;
    if (first < 0) first = h.face->surface;
    two = h.face->surface != first;
    return !two;
  });
  return two;
}

}  // namespace

void CoplanarPlaneGraph::add_vertex(const DequeVertex& V) {
  auto is_plane = [&](int index) {
    const BrepSurfaceData* S = m_mesh.surface_at(index);
    return S != nullptr && S->type == Plane;
  };
  // Most vertices lie on one plane or none: no group of two, and no sets to build.
  if (touches_two_planes(V, is_plane)) add_coplanar_pairs(V);
}

bool CoplanarPlaneGraph::any_plane_joins_another(const std::vector<char>& planes) const {
  std::vector<const BrepSurfaceData*> list;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    if (planes[i] != 0) list.push_back(&m_mesh.m_surfaces[i]);
  }
  for (const BrepSurfaceData* starts : list) {
    for (const BrepSurfaceData* joins : list) {
      if (joins != starts && joins_group(*joins, starts->origin, starts->axis)) return true;
    }
  }
  return false;
}

void CoplanarPlaneGraph::add_live_vertices() {
  // Adding vertices changes no surface.
  std::vector<char> planes(m_mesh.m_surfaces.size(), 0);
  std::size_t plane_count = 0;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    planes[i] = m_mesh.m_surfaces[i].type == Plane ? 1 : 0;
    plane_count += planes[i];
  }
  // No vertex touches two planes of a mesh with fewer.
  if (plane_count < 2) return;
  // Nor does any vertex group two planes when no plane of the mesh joins the group another
  // one starts; checked when the pairs are few against the vertices.
  if (plane_count <= kPairCheckedPlanes || plane_count * plane_count <= m_mesh.m_vertices.size()) {
    if (!any_plane_joins_another(planes)) return;
  }
  auto is_plane = [&](int index) {
    return in_range(index, planes.size()) && planes[static_cast<std::size_t>(index)] != 0;
  };
  // The ring tests only read the mesh: they run on all threads for a large mesh, and the
  // pairs of the vertices that pass are added in vertex order.
  const auto count = static_cast<std::ptrdiff_t>(m_mesh.m_vertices.size());
  std::vector<char> passes(m_mesh.m_vertices.size(), 0);
#pragma omp parallel for schedule(dynamic, 2048) if (count > 16384)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const DequeVertex& V = m_mesh.m_vertices[static_cast<std::size_t>(n)];
    passes[static_cast<std::size_t>(n)] =
        !m_mesh.is_vertex_id_deleted(V.id) && touches_two_planes(V, is_plane) ? 1 : 0;
  }
  for (std::size_t n = 0; n < passes.size(); ++n) {
    if (passes[n] != 0) add_coplanar_pairs(m_mesh.m_vertices[n]);
  }
}

void CoplanarPlaneGraph::add_coplanar_pairs(const DequeVertex& V) {
  for (const CoplanarGroup& group : V.coplanar_plane_groups(m_mesh)) {
    if (group.planes.size() < 2) continue;
    for (const BrepSurfaceData* a : group.planes) {
      for (const BrepSurfaceData* b : group.planes) {
        if (a->index == b->index) continue;
        m_neighbours[a->index].insert(b->index);
        m_neighbours[b->index].insert(a->index);
      }
    }
  }
}

std::vector<std::pair<int, int>> CoplanarPlaneGraph::sorted_by_degree() const {
  std::vector<std::pair<int, int>> result;
  result.reserve(m_neighbours.size());
  for (const auto& [id, set] : m_neighbours) result.emplace_back(id, static_cast<int>(set.size()));
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return result;
}

void CoplanarPlaneGraph::push_unvisited(const std::set<int>& neighbours,
                                        const std::set<int>& visited, std::vector<int>& stack) {
  for (const int id : neighbours) {
    if (visited.count(id) == 0) stack.push_back(id);
  }
}

const std::set<int>& CoplanarPlaneGraph::neighbours_of(int id) const {
  static const std::set<int> kNone;
  const auto it = m_neighbours.find(id);
  return it == m_neighbours.end() ? kNone : it->second;
}

void DequeMesh::unify_coplanar_planes() {
  CoplanarPlaneGraph graph(*this);
  graph.add_live_vertices();
  std::set<int> visited;
  std::vector<int> stack;
  for (const auto& [seed_id, degree] : graph.sorted_by_degree()) {
    (void)degree;
    if (visited.count(seed_id) != 0) continue;
    visited.insert(seed_id);
    BrepSurfaceData* seed = surface_at(seed_id);
    if (seed == nullptr) continue;
    // The seed's origin moves onto its plane below the first corner of its first face.
    if (!seed->faces.empty()) {
      const DequeFace* face = face_at(*seed->faces.begin());
      if (face != nullptr && face->first != nullptr && face->first->origin != nullptr) {
        const Vec3& x = face->first->origin->position;
        seed->origin = x - seed->axis * Vec3::dot(x - seed->origin, seed->axis);
      }
    }
    stack.clear();
    CoplanarPlaneGraph::push_unvisited(graph.neighbours_of(seed_id), visited, stack);
    while (!stack.empty()) {
      const int id = stack.back();
      stack.pop_back();
      BrepSurfaceData* other = surface_at(id);
      if (other != nullptr) {
        const Vec3 normal = Vec3::dot(seed->axis, other->axis) < 0.0 ? -seed->axis : seed->axis;
        other->axis = normal;
        for (const int face_id : other->faces) {
          if (DequeFace* face = face_at(face_id)) face->normal = normal;
        }
        other->origin = seed->origin;
      }
      visited.insert(id);
      CoplanarPlaneGraph::push_unvisited(graph.neighbours_of(id), visited, stack);
    }
  }
}

}  // namespace KestGeometry
