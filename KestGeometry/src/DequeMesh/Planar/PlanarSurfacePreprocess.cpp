// One face per edge-connected region of a plane surface, its boundary moved onto the plane.

#include <cmath>
#include <cstddef>
#include <deque>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Merges the live faces of plane surface j into one kept face per connected region.
// preprocess_planar_surface takes a seed face from S, floods across edges with the surface on both
// sides, and marks the faces, inner edges and vertices it passes as deleted. The surviving edges
// collect in boundary while place projects their origins onto the plane. Those edges are then
// relinked into closed loops, and the loop with the largest Box2 becomes the outer one. The
// relinking still reads the next and twin links of edges marked deleted, so it must follow the
// flood directly.
struct Box2 {
  double min_u = 1e300, max_u = -1e300, min_v = 1e300, max_v = -1e300;
  void add(double u, double v) {
    min_u = std::min(min_u, u);
    max_u = std::max(max_u, u);
    min_v = std::min(min_v, v);
    max_v = std::max(max_v, v);
  }
  // Without the guard an empty box would give (-2e300) * (-2e300), which overflows to plus
  // infinity and beats every other loop.
  double area() const { return max_u < min_u ? 0.0 : (max_u - min_u) * (max_v - min_v); }
};

}  // namespace

// Returns 0 when done, also for a surface with no live face, and -1 on failure. A failure after
// the flood has begun leaves deletion marks, moved vertices and added surfaces behind.
int DequeMesh::preprocess_planar_surface(int j) {
  if (surface_at(j) == nullptr) return -1;
  std::set<int> S;
  for (int f : m_surfaces[static_cast<std::size_t>(j)].faces) {
    if (!is_face_id_deleted(f) && face_at(f) != nullptr) S.insert(f);
  }
  if (S.size() == 1) {
    DequeFace& face = m_faces[static_cast<std::size_t>(*S.begin())];
    if (face.first == nullptr) return 0;
    // A single face has nothing to merge. A dot product below 0.5, more than 60 degrees apart for
    // unit vectors, turns both face and surface into Freeform.
    if (Vec3::dot(loop_normal(*face.first), m_surfaces[static_cast<std::size_t>(j)].axis) < 0.5) {
      face.surface_type = Freeform;
      m_surfaces[static_cast<std::size_t>(j)].type = Freeform;
    }
    return 0;
  }
  // Every walk below is bounded by the number of half-edges.
  const std::size_t cap = m_halfedges.size() + 1;
  auto on_j = [j](const DequeFace* f) { return f != nullptr && f->surface == j; };

  bool first_region = true;
  while (!S.empty()) {
    // The first region keeps surface j and each further one gets an appended copy: three separate
    // regions add two surfaces.
    int target_index = j;
    if (!first_region) {
      BrepSurfaceData& added = m_surfaces.emplace_back();
      added.assign(m_surfaces[static_cast<std::size_t>(j)]);
      added.index = static_cast<int>(m_surfaces.size()) - 1;
      target_index = added.index;
    }
    first_region = false;
    BrepSurfaceData& target = m_surfaces[static_cast<std::size_t>(target_index)];
    const BrepSurfaceData& plane = m_surfaces[static_cast<std::size_t>(j)];
    const int K = *S.begin();
    DequeFace& kept = m_faces[static_cast<std::size_t>(K)];
    const Vec3 n = kept.normal.normalized_or_zero();
    target.axis = n;

    std::set<int> region;
    std::deque<int> queue{K};
    std::set<int> boundary;
    DequeHalfedge* longest = nullptr;
    double to_beat = 0.0;

    // Moves h's origin onto the plane; an edge the move would turn back is collapsed onto
    // the vertex first. Returns false when a walk runs past the cap.
    auto place = [&](DequeHalfedge* h) -> bool {
      DequeVertex* v = h->origin;
      const double d = Vec3::dot(v->position - target.origin, n);
      if (d == 0.0) return true;
      // With n = (0, 0, 1) and d = 0.02 only z changes, by -0.02. A zero n gives d = 0 and has
      // already returned.
      const Vec3 P = v->position - n * d;
      DequeHalfedge* e = h;
      for (int i = 0; i < 1001; ++i) {
        if (!has_ends(e)) break;
        const Vec3 to_far = e->target_vertex()->position - P;
        const double length = to_far.length();
        const Vec3 w = length < 1e-5 ? Vec3() : to_far / length;
        // w is zero when the moved edge would be shorter than 1e-5, which the first test catches;
        // the second catches an edge turned by more than about 84 degrees.
        if (w.length() < 0.00099999999 || Vec3::dot(w, e->direction()) < 0.1) {
          if (!on_j(e->face) && e->twin != nullptr && on_j(e->twin->face)) e = e->twin;
          std::vector<DequeHalfedge*> collected;
          for (DequeHalfedge* side : {e, e->twin}) {
            if (side == nullptr) continue;
            // Edges about to vanish must leave boundary, because the relinking follows each id
            // left in it.
            boundary.erase(side->id);
            for (DequeHalfedge* x : {side->next, side->prev}) {
              if (x != nullptr && is_halfedge_deleted(x)) boundary.erase(x->id);
            }
            if (!on_j(side->face)) continue;
            for (DequeHalfedge* x : {side->next, side->prev}) {
              if (x != nullptr && on_j(x->face_across())) collected.push_back(x);
            }
          }
          collapse_edge(e, v, false);
          for (DequeHalfedge* x : collected) {
            if (is_halfedge_deleted(x)) continue;
            // After the collapse a neighbour may face something else: if that is still the
            // surface, the face is queued, otherwise the neighbour has become a boundary edge.
            if (on_j(x->face_across())) {
              if (region.count(x->face_across()->id) == 0) queue.push_back(x->face_across()->id);
            } else {
              boundary.insert(x->id);
            }
          }
          break;
        }
        if (e->twin == nullptr || e->twin->next == nullptr) break;
        // twin->next is the next edge leaving the same vertex, so this goes round the vertex until
        // it returns to h or meets an open side.
        e = e->twin->next;
        if (e == h) break;
      }
      v->position = P;
      return true;
    };

    auto walk = [&](DequeHalfedge* start, bool outer, const DequeFace& f) -> bool {
      DequeHalfedge* h = start;
      for (std::size_t steps = 0; h != nullptr && !is_halfedge_deleted(h); ++steps) {
        if (steps > cap || h->origin == nullptr) return false;
        // Each origin is marked deleted first; the relinking lifts the mark from those where a
        // boundary edge starts, so inner vertices stay deleted.
        m_deleted_vertices.insert(h->origin->id);
        DequeFace* across = h->face_across();
        bool take = on_j(across);
        // Across a hole's edge a face of another surface is absorbed too when its attribute and
        // plane match, which closes that hole.
        if (!take && !outer && across != nullptr && across->attribute == f.attribute) {
          const BrepSurfaceData* own = surface_of(across);
          if (own != nullptr && own->same_surface(plane, false)) {
            take = true;
            surface_at(across->surface)->faces.erase(across->id);
          }
        }
        // Saved before place runs, since a collapse there may delete h; if h survives, its link is
        // read again below.
        DequeHalfedge* next = h->next;
        if (take) {
          if (region.count(across->id) == 0) queue.push_back(across->id);
          m_deleted_halfedges.insert(h->id);
        } else {
          const double length = h->length();
          if (length > to_beat) {
            to_beat = length;
            if (outer) longest = h;
          }
          boundary.insert(h->id);
          if (!place(h)) return false;
          if (is_halfedge_deleted(h)) {
            if (next == nullptr || is_halfedge_deleted(next)) break;
          } else {
            next = h->next;
          }
        }
        h = next;
        if (h == start) break;
      }
      return true;
    };

    for (std::size_t steps = 0; !queue.empty(); ++steps) {
      if (steps > cap) return -1;
      const int f = queue.front();
      queue.pop_front();
      // A face may be queued once for each shared edge; the mark set below drops the repeats.
      if (is_face_id_deleted(f)) continue;
      region.insert(f);
      m_deleted_faces.insert(f);
      S.erase(f);
      target.net = -1;
      DequeFace& face = m_faces[static_cast<std::size_t>(f)];
      if (!walk(face.first, true, face)) return -1;
      const std::vector<DequeHalfedge*> holes = face.inner_loops;
      for (DequeHalfedge* start : holes) {
        if (!walk(start, false, face)) return -1;
      }
    }
    // K was marked so that the flood would not process it twice, but it is the face that survives.
    m_deleted_faces.erase(K);

    // A region without a usable boundary cannot be rebuilt: the caller restores the part.
    if (longest == nullptr || boundary.empty()) return -1;
    const Vec3 u = longest->direction();
    if (std::fabs(Vec3::dot(u, n)) > 0.001) return -1;
    const Vec3 v = Vec3::cross(u, n);

    std::vector<std::set<int>> loops;
    std::size_t outer_loop = 0;
    double largest = -1.0;
    while (!boundary.empty()) {
      DequeHalfedge* start = halfedge_at(*boundary.begin());
      std::set<int> L;
      Box2 box;
      DequeHalfedge* c = start;
      do {
        if (L.count(c->id) != 0 || L.size() > cap) return -1;
        L.insert(c->id);
        c->face = &kept;
        c->origin->halfedge = c;
        m_deleted_vertices.erase(c->origin->id);
        box.add(Vec3::dot(c->origin->position, u), Vec3::dot(c->origin->position, v));
        DequeHalfedge* successor = c->next;
        std::size_t turns = 0;
        // Turns round the vertex past removed edges. When two squares share an edge, 6 of 8
        // half-edges stay; arriving at the shared one leads through its twin to the next edge of
        // the second square.
        while (successor != nullptr && boundary.count(successor->id) == 0) {
          if (successor->twin == nullptr || ++turns > cap) return -1;
          successor = successor->twin->next;
          if (successor == c->next) return -1;
        }
        if (successor == nullptr) return -1;
        c->next = successor;
        successor->prev = c;
        c = successor;
      } while (c != start);
      // The outer loop encloses its holes, so its box is the largest. Starting from -1 lets even a
      // loop of zero area be chosen.
      if (box.area() > largest) {
        largest = box.area();
        outer_loop = loops.size();
      }
      for (int id : L) boundary.erase(id);
      loops.push_back(std::move(L));
    }

    kept.inner_loops.clear();
    for (std::size_t i = 0; i < loops.size(); ++i) {
      DequeHalfedge* first = halfedge_at(*loops[i].begin());
      if (i == outer_loop) {
        kept.first = first;
      } else {
        kept.inner_loops.push_back(first);
      }
    }
    if (target_index != j) m_surfaces[static_cast<std::size_t>(j)].faces.erase(K);
    target.faces = {K};
    kept.surface = target.index;
    target.net = -1;
  }
  return 0;
}

}  // namespace KestGeometry
