// Chains of open half-edges after zipping, collected into loops.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "KestGeometry/src/Repairing/OpenLoop.h"

namespace KestGeometry {

namespace {

// Added to a surface id to form a return code that names the surface: surface 12 gives 100000012,
// which cannot be mistaken for 0 or -1.
constexpr int kSurfaceCodeBase = 100000000;

bool is_open(const DequeHalfedge* h) {
  return h != nullptr && h->twin == nullptr && h->next != nullptr;
}

int face_type_of(const DequeHalfedge* h) { return h->face != nullptr ? h->face->surface_type : -1; }

}  // namespace

// Adds one term of Newell's area sum, so normal is only meaningful once the loop is complete. The
// unit square (0,0), (1,0), (1,1), (0,1) sums to z = 2, twice its area. Only the origin is stored,
// so a closed loop holds each corner once.
void OpenLoop::add_halfedge(DequeHalfedge* e) {
  halfedges.push_back(e);
  const Vec3& a = e->origin->position;
  const Vec3& b = e->target_vertex()->position;
  normal.x += (a.y - b.y) * (a.z + b.z);
  normal.y += (a.z - b.z) * (a.x + b.x);
  normal.z += (a.x - b.x) * (a.y + b.y);
  if (face_type_of(e) != Plane) square_planar = false;
  points.push_back(a);
  bounds.extend(a);
  if (e->face != nullptr) surfaces.insert(e->face->surface);
}

double loop_box_signature(const std::vector<Vec3>& points, const KestMath::BoundingBox& bounds) {
  double signature = 0.0;
  for (const Vec3& p : points) signature = std::max(signature, bounds.max_face_distance(p));
  return signature;
}

// Returns 0 when the open set is used up, -1 on broken links or a runaway walk, or a surface code
// when the walk runs into an edge it may not take. Loops finished before a failure stay in loops,
// and their ids are already gone from m_open_edges.
int EdgeZipper::collect_open_loops(std::vector<OpenLoop>& loops) {
  if (m_mesh == nullptr) return -1;
  DequeMesh& mesh = *m_mesh;
  mesh.erase_deleted_halfedge_ids(m_open_edges);
  // Every step of a walk takes one id out of the open set, so no walk is longer than the
  // mesh's half-edge count.
  const std::size_t step_limit = mesh.m_halfedges.size();
  while (!m_open_edges.empty()) {
    // The walk consumes this copy; m_open_edges gives up the loop's ids only after the walk has
    // ended, so a failed walk leaves them in place.
    std::set<int> pending = m_open_edges;
    DequeHalfedge* b = mesh.halfedge_at(*pending.begin());
    pending.erase(pending.begin());
    OpenLoop loop;
    if (b == nullptr || b->next == nullptr) return -1;
    loop.add_halfedge(b);
    Vec3 centroid_sum = b->origin->position;
    int count = 1;
    DequeHalfedge* e = b;
    std::size_t steps = 0;
    while (true) {
      if (++steps > step_limit) return -1;
      DequeHalfedge* c = nullptr;
      // No dot product of unit vectors reaches 2, so the first open candidate is accepted. After
      // that the smallest wins: with 0.9 and -0.2 the walk takes -0.2, the sharper turn.
      double best = 2.0;
      const Vec3 de = e->direction();
      const DequeVertex* end = e->target_vertex();
      if (end != nullptr && static_cast<std::size_t>(end->id) < mesh.m_vertex_outgoing.size()) {
        for (int id : mesh.m_vertex_outgoing[static_cast<std::size_t>(end->id)]) {
          DequeHalfedge* candidate = mesh.halfedge_at(id);
          if (!is_open(candidate)) continue;
          const double value = Vec3::dot(de, candidate->direction());
          if (value < best) {
            best = value;
            c = candidate;
          }
        }
      }
      if (c == nullptr) {
        // Dead end: mend a chain that hangs on a twinned edge one step back.
        if (is_open(e->prev) && e->prev->prev != nullptr && e->prev->prev->twin != nullptr) {
          DequeHalfedge* l = e->next;
          std::size_t walked = 0;
          while (l != nullptr && l != e && l->twin == nullptr) {
            if (++walked > step_limit) return -1;
            l = l->next;
          }
          if (l == nullptr || l == e) return -1;
          // l points at m but m is paired with o. The mend pairs m with l, drops e and its origin,
          // and gives o to e->prev, which now runs straight on to e->next.
          DequeHalfedge* m = l->twin;
          if (m->twin == l) return -1;
          DequeHalfedge* o = m->twin;
          m->twin = l;
          if (o == nullptr) return -1;
          mesh.m_deleted_halfedges.insert(e->id);
          mesh.m_deleted_vertices.insert(e->origin->id);
          m_open_edges.erase(e->id);
          m_open_edges.erase(e->prev->id);
          e->prev->next = e->next;
          e->next->prev = e->prev;
          e->prev->twin = o;
          o->twin = e->prev;
        }
        break;
      }
      // This must come before the pending test: b was taken out of pending at the start and would
      // otherwise be reported as a foreign edge.
      if (c == b) break;
      if (pending.count(c->id) == 0) {
        return kSurfaceCodeBase + (c->face != nullptr ? c->face->surface : 0);
      }
      const double k = std::fabs(Vec3::dot(c->direction(), de));
      if (k < 0.9999 && k > 1e-4) loop.square_planar = false;
      const Vec3 n = e->face != nullptr ? e->face->normal : Vec3{0.0, 0.0, 0.0};
      loop.turning += Vec3::dot(Vec3::cross(n, de), c->direction());
      const int type = face_type_of(e);
      // 0 means not set yet, and -1 sticks once types differ: 2, 2, 3 gives 2, 2, -1.
      if (loop.face_type == 0) {
        loop.face_type = type;
      } else if (loop.face_type != type) {
        loop.face_type = -1;
      }
      pending.erase(c->id);
      loop.add_halfedge(c);
      centroid_sum = centroid_sum + c->origin->position;
      ++count;
      e = c;
    }
    // Negated, the normal belongs to a face that runs round the loop against these half-edges, as
    // one filling the hole would.
    loop.normal = -loop.normal.normalized_or_zero();
    loop.centroid = centroid_sum / static_cast<double>(count);
    for (const DequeHalfedge* h : loop.halfedges) m_open_edges.erase(h->id);
    loops.push_back(std::move(loop));
  }
  return 0;
}

}  // namespace KestGeometry
