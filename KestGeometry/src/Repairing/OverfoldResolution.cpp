// The last step of the doctor's repair sequence: faces without a normal, sheets and pockets,
// small groups of faces turned over against their neighbours, very short free-form edges and
// slivers whose apex lies on a surface border.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

constexpr int kSurfaceCodeOffset = 100000000;

bool has_nan(const Vec3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// The id of h's face or of its twin's face is in one of the sets.
bool touches_faces(const DequeHalfedge& h, const std::set<int>& a, const std::set<int>& b) {
  const auto in = [&](const DequeFace* f) {
    return f != nullptr && (a.count(f->id) != 0 || b.count(f->id) != 0);
  };
  return in(h.face) || (h.twin != nullptr && in(h.twin->face));
}

// Drops p onto the line and measures the gap; direction must have unit length. For p = (3,4,0),
// the origin and direction (1,0,0), t is 3 and the distance 4.
double distance_from_line(const Vec3& p, const Vec3& origin, const Vec3& direction) {
  const double t = Vec3::dot(p - origin, direction);
  return (origin + direction * t - p).length();
}

// What a ring walk round one end of a short free-form edge found.
struct EndRing {
  bool complete = false;  // the ring closed within its cap and every edge had a twin
  bool border = false;    // a face of the ring lies off the edge's surface
  bool crease = false;
};

}  // namespace

// Flood fill from f over faces of the same surface. Each step compares neighbouring normals only,
// so a gently curved region may turn much further in total than one step allows. Returns the
// number of faces, or -333 when more half-edges are visited than the cap, in which case out is
// incomplete.
int MeshDoctor::collect_smooth_region(const DequeFace* f, std::set<int>& out) const {
  out.clear();
  std::vector<const DequeFace*> stack{f};
  const int s = f->surface;
  const std::size_t cap = m_mesh->m_halfedges.size() / 2 + 1;
  std::size_t steps = 0;
  while (!stack.empty()) {
    const DequeFace* q = stack.back();
    stack.pop_back();
    // A face can be pushed by several neighbours before it is popped; the failed insert drops the
    // repeats.
    if (!out.insert(q->id).second) continue;
    bool over = false;
    walk_loop(q->first, kLoneLoopStepCap, [&](const DequeHalfedge& e) {
      const DequeFace* t = e.twin != nullptr ? e.twin->face : nullptr;
      if (t != nullptr && out.count(t->id) == 0 && t->surface == s &&
          Vec3::dot(t->normal, q->normal) > 0.6) {
        stack.push_back(t);
      }
      if (steps > cap) {
        over = true;
        return false;
      }
      ++steps;
      return true;
    });
    if (over) return -333;
  }
  return static_cast<int>(out.size());
}

// Compares the smooth regions on both sides of a folded edge and marks the smaller one as the part
// turned over. h must have a twin. Returns false only when a region walk exceeds its cap; an edge
// that needs no mark gives true.
bool MeshDoctor::mark_overfold(DequeHalfedge* h) {
  const DequeFace* f = h->face;
  const DequeFace* g = h->twin->face;
  if (f == nullptr || g == nullptr) return true;
  const double c = Vec3::dot(f->normal, g->normal);
  // Across two surfaces only an almost exact reversal counts as a fold. Within one surface, types
  // below 3 need a dot product under -0.99, while for the others anything past a right angle is
  // enough.
  const double threshold = f->surface != g->surface ? -0.9999 : (f->surface_type < 3 ? -0.99 : 0.0);
  // Written as a negation so that a NaN normal also ends here without a mark.
  if (!(c < threshold)) return true;
  if (touches_faces(*h, m_overfold_regions, m_overfold_faces)) return true;
  const BrepSurfaceData* surface = m_mesh->surface_of(f);
  const double half = static_cast<double>(surface != nullptr ? surface->faces.size() : 0) / 2.0;
  std::set<int> rf;
  std::set<int> rg;
  const int nf = collect_smooth_region(f, rf);
  const int ng = collect_smooth_region(g, rg);
  if (nf < 0 || ng < 0) return false;
  const std::set<int>* marked = nullptr;
  // The smaller region must also hold under half of the surface's faces. With 2 faces against 10
  // on a surface of 12, the 2 are marked; 3 against 3 marks nothing.
  if (nf < ng && nf < half) {
    marked = &rf;
  } else if (ng < nf && ng < half) {
    marked = &rg;
  }
  if (marked != nullptr) {
    (marked->size() == 1 ? m_overfold_faces : m_overfold_regions)
        .insert(marked->begin(), marked->end());
  }
  return true;
}

// Measures the face's edges, then either splits it at the foot of its apex or collapses its
// shortest edge. Returns 0 when the face was handled or left alone, -1 when a link or a diagonal
// is missing, and a surface code when no edge has any length. Edges whose surroundings need
// marking again are added to new_edges.
int MeshDoctor::resolve_overfolded_face(int face_id, std::vector<DequeHalfedge*>& new_edges) {
  DequeMesh& mesh = *m_mesh;
  DequeFace* q = mesh.face_at(face_id);
  if (q == nullptr || mesh.is_face_deleted(q) || q->first == nullptr) return 0;
  double smallest_dot = 1.0;
  double smallest_distance = 1e100;
  DequeHalfedge* l = nullptr;
  double longest = 0.0;
  DequeHalfedge* s = nullptr;
  double shortest = 0.0;
  DequeHalfedge* e = q->first;
  int count = 0;
  do {
    // Loops of more than four edges are left as they are.
    if (++count > 4) return 0;
    if (e->twin == nullptr || e->twin->face == nullptr || e->next == nullptr ||
        e->prev == nullptr) {
      return -1;
    }
    smallest_dot = std::min(smallest_dot, Vec3::dot(q->normal, e->twin->face->normal));
    // Distance of e's end from the line of the previous edge. In a triangle, the full round gives
    // all three heights, so the minimum shows how flat it is.
    smallest_distance = std::min(
        smallest_distance,
        distance_from_line(e->next->origin->position, e->origin->position, e->prev->direction()));
    const double length = e->length();
    if (length > longest) {
      longest = length;
      l = e;
    }
    if (s == nullptr || length < shortest) {
      shortest = length;
      s = e;
    }
    e = e->next;
  } while (e != q->first);

  if (l == nullptr) return kSurfaceCodeOffset + q->surface;
  // The first test also keeps the division away from a zero shortest length. What passes is a flat
  // face, not a needle, folded back sharply over its longest edge.
  if (shortest > 0.099999999 && longest / shortest < 5.0 &&
      Vec3::dot(l->face->normal, l->twin->face->normal) < -0.6 && smallest_distance < 0.099999999 &&
      smallest_dot < -0.8) {
    // Split: the apex drops onto l, and the edge from it is collapsed.
    const Vec3 d = l->direction();
    const Vec3& o = l->origin->position;
    // Position of the foot along l. For l from (0,0) to (4,0) and an apex at (1,0.05), t is 1 and
    // v lands on (1,0). A foot outside l cannot split it, so such a face goes on to the needle
    // test.
    const double t = Vec3::dot(l->prev->origin->position - o, d);
    if (t > 0.0 && t < longest) {
      // Taken before the insertion: afterwards l->next is the new second half of l, while n still
      // leads to the apex.
      DequeHalfedge* n = l->next;
      const Vec3 p = o + d * t;
      DequeVertex* v = mesh.add_vertex(p.x, p.y, p.z);
      mesh.insert_vertex_on_edge(l, v);
      DequeVertex* apex = n->next->origin;
      DequeHalfedge* inside = mesh.add_diagonal(apex, n, v, l->next);
      DequeHalfedge* tw = l->twin;
      DequeHalfedge* across =
          mesh.add_diagonal(v, tw->prev, tw->prev->prev->origin, tw->prev->prev);
      if (inside == nullptr || across == nullptr) return -1;
      const bool same_surface = l->face->surface == tw->face->surface;
      // On one surface the apex keeps its place and the long edge bends to it. Between two
      // surfaces v is kept, so their common border stays straight.
      DequeVertex* keep = same_surface ? apex : v;
      mesh.collapse_edge(inside, keep, true);
      if (across->face != nullptr) across->face->update_normal();
      if (across->twin != nullptr && across->twin->face != nullptr) {
        across->twin->face->update_normal();
      }
      new_edges.push_back(across);
      return 0;
    }
  }
  // A zero length is caught by the first half, before the ratio is formed.
  if (shortest < 0.005 || longest / shortest > 20.0) {
    // Needle: the shortest edge goes.
    if (s->twin == nullptr || s->twin->face == nullptr) return -1;
    // Edges that are the neighbour's longest are not collapsed.
    if (s->twin->face->longest_edge() == s->twin) return 0;
    // In a triangle this keeps the end of s that lies on l, so the longest edge stays where it is
    // and only the vertex opposite it moves.
    const bool keep_origin = l == s->prev;
    DequeVertex* keeper = keep_origin ? s->origin : s->target_vertex();
    DequeVertex* leaving = keep_origin ? s->target_vertex() : s->origin;
    // The half of the pair that starts at the leaving vertex.
    const DequeHalfedge& towards_keeper = keep_origin ? *s->twin : *s;
    if (leaving->has_shorter_edge_ahead(towards_keeper)) return 0;
    mesh.collapse_edge(s, keeper, true);
  }
  return 0;
}

// Accepts a short edge inside one free-form surface when one end touches the surface's border and
// the other a crease. The id returned is that of the half-edge starting at the border end, because
// step 6 of resolve_overfolds keeps the origin when it collapses the edge.
std::optional<int> MeshDoctor::short_free_form_edge_to_collapse(DequeHalfedge* h) const {
  if (h->twin == nullptr || h->face == nullptr || h->twin->face == nullptr) return std::nullopt;
  const DequeFace* f = h->face;
  const DequeFace* g = h->twin->face;
  const int w = f->surface;
  if (f->surface_type != Freeform || g->surface_type != Freeform || g->surface != w ||
      !(h->length() < 0.0099999999)) {
    return std::nullopt;
  }
  const double length = h->length();
  std::set<int> surfaces;
  // Both rings add to the same surfaces set, which is judged after the second one. Stopping at an
  // edge without a twin or face leaves the ring incomplete, and that rejects the edge.
  const auto ring = [&](DequeHalfedge* start, bool sharp_crease) {
    EndRing result;
    const WalkEnd end = walk_ring(start, 100000, [&](DequeHalfedge& d) {
      if (d.twin == nullptr || d.face == nullptr || d.twin->face == nullptr) return false;
      const DequeFace* df = d.face;
      const DequeFace* tf = d.twin->face;
      surfaces.insert(df->surface);
      if (df->surface != w || tf->surface != w) result.border = true;
      if (df->surface == tf->surface && Vec3::dot(df->normal, tf->normal) < 0.5) {
        if (!sharp_crease) {
          // At h's origin a sharp angle alone is not enough: the face's apex must lie more than
          // ten edge lengths off the line of d, and the faces on the far side must agree with each
          // other. This keeps tiny slivers from passing as creases.
          result.crease = true;
        } else if (d.prev != nullptr && d.prev->origin != nullptr &&
                   distance_from_line(d.prev->origin->position, d.origin->position, d.direction()) >
                       10.0 * length) {
          const DequeHalfedge* t = d.twin;
          const auto agrees = [&](const DequeHalfedge* x) {
            return x != nullptr && x->twin != nullptr && x->twin->face != nullptr &&
                   Vec3::dot(x->twin->face->normal, tf->normal) > 0.7;
          };
          if (agrees(t->prev) && agrees(t->next)) result.crease = true;
        }
      }
      return true;
    });
    result.complete = end == WalkEnd::Closed;
    return result;
  };
  const EndRing at_origin = ring(h, true);
  // Equal flags mean neither or both were found, and either way the end has no clear role.
  if (!at_origin.complete || at_origin.border == at_origin.crease) return std::nullopt;
  DequeHalfedge* out_of_end = h->next;
  if (out_of_end == nullptr) return std::nullopt;
  const EndRing at_end = ring(out_of_end, false);
  if (!at_end.complete) return std::nullopt;
  // The ends must play opposite roles, and exactly two surfaces may meet around the edge.
  if (at_end.border == at_end.crease || at_end.border == at_origin.border || surfaces.size() != 2) {
    return std::nullopt;
  }
  return at_origin.border ? h->id : h->twin->id;
}

// Runs the repair in a fixed order: normals come first because every later test compares them, and
// marking comes before the passes that use the marks. Returns 0 on success and otherwise the first
// failing step's code; changes made up to that point remain in the mesh.
int MeshDoctor::resolve_overfolds() {
  DequeMesh& mesh = *m_mesh;
  // 1: faces without a normal take their first neighbour's.
  for (DequeFace& face : mesh.m_faces) {
    if (mesh.is_face_deleted(&face) || !has_nan(face.normal)) continue;
    int failed = -1;
    walk_loop(face.first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      if (e.twin == nullptr) {
        failed = e.id;
        return false;
      }
      if (e.twin->face != nullptr && !has_nan(e.twin->face->normal)) {
        // A face repaired here can pass its normal on to faces later in the list. If no neighbour
        // has one, the normal stays NaN and the fold tests pass over it.
        face.normal = e.twin->face->normal;
        return false;
      }
      return true;
    });
    if (failed >= 0) {
      std::cout << " ERROR! there is an edge " << failed << " with no twin!" << std::endl;
      return -1;
    }
  }
  // 2: sheets and pockets.
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    DequeHalfedge* h = &mesh.m_halfedges[i];
    if (h->twin == nullptr || !mesh.is_live(h)) continue;
    // The pocket test is tried only where no sheet was removed.
    if (!remove_folded_sheet(h)) remove_fold_pocket(h);
  }
  // 3: marking.
  m_overfold_regions.clear();
  m_overfold_faces.clear();
  std::set<int> handled;
  std::set<int> to_collapse;
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    DequeHalfedge* h = &mesh.m_halfedges[i];
    if (handled.count(h->id) != 0 || h->twin == nullptr || !mesh.is_live(h)) continue;
    // Noting the twin means each pair is examined once, from whichever half comes first.
    handled.insert(h->twin->id);
    // Must precede the marked-face test below, or short edges beside a marked face would be
    // missed.
    if (const std::optional<int> id = short_free_form_edge_to_collapse(h)) to_collapse.insert(*id);
    if (touches_faces(*h, m_overfold_regions, m_overfold_faces)) continue;
    if (!mark_overfold(h)) return -333;
  }
  // 4: single faces, marking what their splits leave.
  while (!m_overfold_faces.empty()) {
    const int f = *m_overfold_faces.begin();
    std::vector<DequeHalfedge*> new_edges;
    if (const int code = resolve_overfolded_face(f, new_edges); code != 0) return code;
    // Unmarked before its new edges are tested, since mark_overfold ignores an edge with a marked
    // face beside it. The splits may add to either set, which is why the regions are handled only
    // after this loop.
    m_overfold_faces.erase(f);
    for (DequeHalfedge* e : new_edges) {
      if (e->twin != nullptr && mesh.is_live(e) && !mark_overfold(e)) return -333;
    }
  }
  // 5: regions.
  for (int f : std::set<int>(m_overfold_regions)) {
    std::vector<DequeHalfedge*> new_edges;
    if (const int code = resolve_overfolded_face(f, new_edges); code != 0) return code;
  }
  // 6: short free-form edges, noting the faces beside them that may turn into slivers.
  std::set<int> check;
  for (int x : to_collapse) {
    DequeHalfedge* b = mesh.halfedge_at(x);
    // The ids were gathered in step 3, and the passes since then, or an earlier collapse here, may
    // have removed the edge or its neighbours.
    if (!mesh.is_live(b) || b->twin == nullptr || b->prev == nullptr || b->face == nullptr ||
        b->twin->face == nullptr) {
      continue;
    }
    const int w = b->face->surface;
    // Turns round b's origin: each prev ends at that vertex, so its twin leaves it again, until b
    // comes up.
    DequeHalfedge* d = b->prev->twin;
    for (std::size_t steps = 0; d != b; ++steps) {
      if (d == nullptr || d->twin == nullptr || d->prev == nullptr || d->face == nullptr ||
          d->twin->face == nullptr || steps > kLoneRingStepCap) {
        return -1;
      }
      const DequeFace* df = d->face;
      const DequeFace* tf = d->twin->face;
      // Notes the face on w of each border edge round the origin whose normal nearly matches that
      // of a face beside b. Ids are kept, not pointers, and looked up again once all the collapses
      // are done.
      if (df->surface == w && tf->surface != w &&
          Vec3::dot(df->normal, b->twin->face->normal) > 0.99) {
        check.insert(df->id);
      }
      if (df->surface != w && tf->surface == w && Vec3::dot(tf->normal, b->face->normal) > 0.99) {
        check.insert(tf->id);
      }
      d = d->prev->twin;
    }
    // Keeps b's origin, the end on the border, so the border does not shift.
    mesh.collapse_edge(b, b->origin, true);
  }
  // 7: slivers whose apex lies on a surface border.
  for (int id : check) {
    DequeFace* q = mesh.face_at(id);
    if (q == nullptr || mesh.is_face_deleted(q)) continue;
    const int e = q->surface;
    DequeHalfedge* d = nullptr;
    walk_loop(q->first, kLoneLoopStepCap, [&](DequeHalfedge& x) {
      if (x.twin != nullptr && x.twin->face != nullptr && x.twin->face->surface != e) {
        d = &x;
        return false;
      }
      return true;
    });
    if (d == nullptr || d->next == nullptr || d->prev == nullptr) continue;
    DequeHalfedge* n = d->next;
    DequeHalfedge* p = d->prev;
    // True when the face across x is on the same surface but turned more than 60 degrees from q.
    // Requiring it for both n and p also rules out a second border edge.
    const auto beside = [&](const DequeHalfedge* x) {
      return x->twin != nullptr && x->twin->face != nullptr && x->twin->face->surface == e &&
             Vec3::dot(q->normal, x->twin->face->normal) < 0.5;
    };
    if (!beside(n) || !beside(p) || n->next == nullptr) continue;
    const Vec3& a = n->next->origin->position;
    if (distance_from_line(a, d->origin->position, d->direction()) < 0.0099999999) {
      // The shorter side goes, and either way the apex moves onto an end of d. With n = 0.3 and p
      // = 0.7, n is collapsed to its origin, where d ends.
      if (n->length() < p->length()) {
        mesh.collapse_edge(n, n->origin, true);
      } else {
        mesh.collapse_edge(p, d->origin, true);
      }
    }
  }
  m_overfold_faces.clear();
  m_overfold_regions.clear();
  return 0;
}

}  // namespace KestGeometry
