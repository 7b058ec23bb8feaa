// Joining nearly coincident end points of paired cylinder boundaries.

#include "KestGeometry/src/BodyContact/CylinderEndAlignment.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/GeneratorSeamGraph.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

// A null surface equals nothing, so results of surface_of() can be passed in unchecked.
bool equal_surface(const BrepSurfaceData* x, const AnalyticalSurfaceData& s) {
  return x != nullptr && x->equals(s);
}

}  // namespace

// Collects two things in one walk over the loops: the other surface indices that carry an equal
// cylinder, and the vertices where a generator on the boundary really ends. Each vertex is stored
// with the halfedge that led to it, which later supplies the line direction.
CylinderBoundary::CylinderBoundary(const BrepSurfaceData& surface_, DequeMesh& mesh)
    : surface(&surface_) {
  const int index = surface_.index;
  for (int face_id : surface_.faces) {
    DequeFace* face = mesh.face_at(face_id);
    if (face == nullptr || face->first == nullptr) continue;
    walk_loop(face->first, mesh.m_halfedges.size(), [&](DequeHalfedge& h) {
      DequeHalfedge* t = h.twin;
      DequeHalfedge* n = h.next;
      DequeHalfedge* p = h.prev;
      if (t == nullptr || n == nullptr || p == nullptr || t->face == nullptr) return true;
      const BrepSurfaceData* across = mesh.surface_of(t->face);
      if (equal_surface(across, surface_) && across->index != index) {
        equal_neighbours.insert(across->index);
      }
      if (h.generator && t->face->surface != index) {
        // The end of a border generator is dropped when the loop across the next edge goes on with
        // another generator on an equal cylinder. The line then continues there and the vertex is
        // no true end. The start is tested in the same way through the previous edge.
        const DequeHalfedge* nt = n->twin;
        if (!(nt != nullptr && nt->next != nullptr && nt->next->generator &&
              equal_surface(mesh.surface_of(nt->face), surface_))) {
          boundary_vertices.push_back({n->origin, &h});
        }
        const DequeHalfedge* pt = p->twin;
        if (!(pt != nullptr && pt->prev != nullptr && pt->prev->generator &&
              equal_surface(mesh.surface_of(pt->face), surface_))) {
          boundary_vertices.push_back({h.origin, &h});
        }
      }
      // An inner generator, with this surface on both sides, counts only where the rim bends at
      // its end. `t->prev` arrives at that vertex and `n` leaves it, so a straight rim gives a dot
      // product near 1, while with unit directions a turn of more than 60 degrees gives less than
      // 0.5.
      if (h.generator && !n->generator && t->face->surface == index && t->prev != nullptr &&
          Vec3::dot(t->prev->direction(), n->direction()) < 0.5) {
        boundary_vertices.push_back({n->origin, &h});
      }
      return true;
    });
  }
  // Sorting by id puts repeated vertices side by side for unique. Being stable, the sort keeps the
  // record found first, so the halfedge kept for a vertex follows the walk order.
  std::stable_sort(boundary_vertices.begin(), boundary_vertices.end(),
                   [](const Record& x, const Record& y) { return x.vertex->id < y.vertex->id; });
  boundary_vertices.erase(
      std::unique(boundary_vertices.begin(), boundary_vertices.end(),
                  [](const Record& x, const Record& y) { return x.vertex->id == y.vertex->id; }),
      boundary_vertices.end());
}

// An empty boundary gives a null record with distance 0.0, so callers must rule that out before
// using it. On equal distances the vertex with the smaller id stays, as the records are sorted by
// id.
std::pair<const CylinderBoundary::Record*, double> nearest_boundary_vertex(
    const CylinderBoundary& boundary, const Vec3& point) {
  const CylinderBoundary::Record* best = nullptr;
  double best_distance = 0.0;
  for (const CylinderBoundary::Record& r : boundary.boundary_vertices) {
    const double d = (r.vertex->position - point).length();
    if (best == nullptr || d < best_distance) {
      best = &r;
      best_distance = d;
    }
  }
  return {best, best_distance};
}

// Searches outward through the equal neighbours of X, not X itself, for a surface with no boundary
// vertex nearer to the line than T. If T is 0.02 off the line, a neighbour whose closest vertex is
// 0.03 away ends the search with true, while one at 0.01 only passes the search on to its own
// neighbours. Without equal neighbours the result is false.
bool CylinderEndAligner::is_line_clear(const CylinderBoundary& X, const Vec3& V, const Vec3& d,
                                       const Vec3& T, std::set<int>& visited) const {
  const double r = KestMath::point_line_distance(V, d, T);
  std::set<int> work = X.equal_neighbours;
  while (!work.empty()) {
    const int s = *work.begin();
    work.erase(work.begin());
    // Neighbours refer back to each other, so the visited set is what ends the search. It belongs
    // to the caller and carries over into the next call.
    if (!visited.insert(s).second) continue;
    const BrepSurfaceData* surface = m_mesh->surface_at(s);
    if (surface == nullptr) continue;
    const CylinderBoundary other(*surface, *m_mesh);
    const bool clear =
        std::all_of(other.boundary_vertices.begin(), other.boundary_vertices.end(),
                    [&](const CylinderBoundary::Record& rec) {
                      return KestMath::point_line_distance(V, d, rec.vertex->position) >= r;
                    });
    if (clear) return true;
    for (int n : other.equal_neighbours) {
      if (visited.count(n) == 0) work.insert(n);
    }
  }
  return false;
}

std::optional<CylinderEndAligner::Choice> CylinderEndAligner::choose_moved_vertex(
    const CylinderBoundary::Record& a, const CylinderBoundary::Record& b) const {
  const auto recorded = [&](const DequeVertex& v) {
    // The pairs are sorted by first id, so this finds the first pair starting at v.id or above.
    // With (4,9) and (9,4) stored, id 4 is recorded, while id 5 lands on (9,4) and is not.
    const auto it = m_mesh->m_aligned_vertex_pairs.lower_bound({v.id, INT_MIN});
    return it != m_mesh->m_aligned_vertex_pairs.end() && it->first == v.id;
  };
  const bool a_recorded = recorded(*a.vertex);
  const bool b_recorded = recorded(*b.vertex);
  const bool a_blocked = m_mesh->is_move_blocked(*a.vertex, b.vertex->position, 0.001);
  const bool b_blocked = m_mesh->is_move_blocked(*b.vertex, a.vertex->position, 0.001);
  if ((a_recorded && b_recorded) || (a_blocked && b_blocked)) return std::nullopt;
  if (!a_recorded && !a_blocked) {
    if (!b_recorded && !b_blocked) {
      // Both vertices are free, so the cost decides: distance to the surfaces plus the tilt of the
      // generator against the axis. A sum of 0.002 with a parallel generator costs 0.002, and
      // 0.001 with a dot product of 0.99 costs 0.011. The cheaper record becomes the second member
      // of the Choice, and a tie puts `a` first.
      const double cost_a = m_mesh->vertex_surface_distance_sum(*a.vertex) + 1.0 -
                            std::abs(Vec3::dot(m_a.surface->axis, a.halfedge->direction()));
      const double cost_b = m_mesh->vertex_surface_distance_sum(*b.vertex) + 1.0 -
                            std::abs(Vec3::dot(m_b.surface->axis, b.halfedge->direction()));
      if (cost_a < cost_b) return Choice{&b, &a};
    }
    return Choice{&a, &b};
  }
  return Choice{&b, &a};
}

bool CylinderEndAligner::align() {
  // Needed because the nearest record is dereferenced below and would be null for an empty
  // boundary.
  if (m_b.boundary_vertices.empty()) return true;
  for (const CylinderBoundary::Record& a : m_a.boundary_vertices) {
    DequeVertex& P = *a.vertex;
    const auto [b, dist] = nearest_boundary_vertex(m_b, P.position);
    DequeVertex& Q = *b->vertex;
    // The reach shrinks with the local edges: medians of 0.5 and 2.0 give 0.05, so ends 0.06 apart
    // are left alone.
    const double tolerance =
        std::min({0.099999999, 0.1 * P.median_edge_length(), 0.1 * Q.median_edge_length()});
    if (dist > tolerance) continue;
    // The two must be each other's nearest vertex, which keeps one end from being paired with
    // several.
    if (nearest_boundary_vertex(m_a, Q.position).first->vertex != &P) continue;
    // Starting with both surfaces of the pair keeps the searches off them. The pair is left
    // unjoined only if both lines are clear.
    std::set<int> visited{m_a.surface->index, m_b.surface->index};
    if (is_line_clear(m_a, P.position, a.halfedge->direction(), Q.position, visited) &&
        is_line_clear(m_b, Q.position, b->halfedge->direction(), P.position, visited)) {
      continue;
    }
    const std::optional<Choice> choice = choose_moved_vertex(a, *b);
    if (!choice) continue;
    // Copied by value, so the target stays fixed while the mesh is edited.
    const Vec3 target = choice->target->vertex->position;
    const SeamResult r =
        seam_move_vertex(*m_mesh, *choice->moved->vertex, target, *choice->moved->halfedge);
    if (!r.ok) return false;
    if (!r.changed) return true;
    m_mesh->m_aligned_vertex_pairs.insert({P.id, Q.id});
    m_mesh->m_aligned_vertex_pairs.insert({Q.id, P.id});
  }
  return true;
}

// Cancelling also returns true, so the result does not tell it from a full run; the caller tests
// the flag itself for each pair. False means that a vertex move failed.
bool align_cylinder_ends(CancelFlag cancel, CylinderPairTable& table, DequeMesh& mesh,
                         const NonContactPairs& separated) {
  for (std::size_t id = 0; id < mesh.m_surfaces.size(); ++id) {
    const BrepSurfaceData& surface = mesh.m_surfaces[id];
    if (surface.type != Cylinder || surface.faces.empty()) continue;
    if (cancel != nullptr && cancel->load()) return true;
    const CylinderPairTable::Entry* entry = table.find_entry(static_cast<int>(id));
    if (entry == nullptr) continue;
    const std::set<int> partners = entry->partners;
    for (int s : partners) {
      const BrepSurfaceData* other = mesh.surface_at(s);
      if (other == nullptr ||
          !CylinderPairTable::cylinders_may_touch(surface, *other, mesh, separated)) {
        continue;
      }
      // Both boundaries are built anew for each partner, so vertices moved for an earlier one are
      // seen at their new positions.
      CylinderEndAligner aligner(CylinderBoundary(surface, mesh), CylinderBoundary(*other, mesh),
                                 mesh);
      if (!aligner.align()) return false;
    }
  }
  return true;
}

}  // namespace KestGeometry
