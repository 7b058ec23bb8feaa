/*
 * Breaks a cap face into simpler pieces and triangulates them. Corners where the cap bends inwards
 * are cut off by diagonals, long narrow parts are divided by rungs between facing edges, and each
 * resulting loop becomes a face on its own new free-form surface before its triangles are
 * inserted. The functions are tied together by a list of half-edges, which stands for the loops
 * still to be handled: both cutting steps update it and the triangulation starts from it.
 */
#include "KestGeometry/src/Repairing/CapSubdivision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeKey.h"
#include "KestGeometry/src/NewRepairing/FaceLoopGeometry.h"
#include "KestGeometry/src/NewRepairing/HoleFilling.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"

namespace KestGeometry {

namespace {

// Keeps surface results apart from the plain codes 0 and -1: a neighbour on surface 7 is reported
// as 100000007.
constexpr int kSurfaceCodeBase = 100000000;
constexpr int kFanStepLimit = 100001;
constexpr std::size_t kLoopLimit = 10001;
constexpr double kReflexAngle = 2.827433388230814;  // 0.9 pi
constexpr double kOpenAngle = 3.7699111843077517;   // 1.2 pi

Vec3 unit(Vec3 v) {
  v.normalize_safe();
  return v;
}

int surface_across(const DequeHalfedge* e) {
  const DequeFace* face = e->twin != nullptr ? e->twin->face : nullptr;
  return kSurfaceCodeBase + (face != nullptr ? face->surface : 0);
}

// One or two values give the smaller one, larger sets the middle or upper middle: {1, 2} gives 1
// and {1, 2, 3, 4} gives 3. Empty input gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values.size() <= 2 ? values.front() : values[values.size() / 2];
}

}  // namespace

// Adds up the face angles at h's origin over all faces except h's own, turning from h's twin until
// h->prev is reached. On a flat mesh the loop's own angle is the rest of the full turn, so a fan
// of 90 degrees means an inner corner of 270. A gap in the links or too many steps gives -1.
double vertex_fan_angle(const DequeHalfedge* h) {
  if (h == nullptr || h->prev == nullptr) return -1.0;
  const DequeHalfedge* q = h->twin;
  double sum = 0.0;
  for (int step = 0; step < kFanStepLimit; ++step) {
    if (q == nullptr || q->next == nullptr) return -1.0;
    const double c = -Vec3::dot(q->next->direction(), q->direction());
    // Rounding can push the cosine just past 1, where acos would return NaN.
    const double angle = std::acos(std::clamp(c, -1.0, 1.0));
    q = q->next->twin;
    if (q == nullptr) return -1.0;
    sum += angle;
    if (q->id == h->prev->id) return sum;
  }
  return -1.0;
}

// d must have unit length. Returns the distance from B to the line through A, and how far along
// the line B's foot lies from A: A at the origin, d along x and B at (3, 4, 0) give 4 and 3.
std::pair<double, double> point_line_offsets(const Vec3& A, const Vec3& d, const Vec3& B) {
  const double h = Vec3::dot(B - A, d);
  return {(d * h + A - B).length(), std::fabs(h)};
}

// Accepts edges that run nearly opposite ways, have similar lengths and lie side by side. m must
// be fresh, because offset only grows from its value on entry, and it may be partly filled when
// the result is false.
bool match_opposite_edge(DequeHalfedge* a, DequeHalfedge* b, OppositeEdgePair& m) {
  Vec3 da = a->edge_vector();
  Vec3 db = b->edge_vector();
  const double la = da.normalize_safe();
  const double lb = db.normalize_safe();
  m.cosine = Vec3::dot(da, db);
  if (m.cosine > -0.9) return false;
  m.shorter = std::min(la, lb);
  m.difference = std::fabs(la - lb);
  // Lengths may differ by at most 0.3 of the shorter one: 10 and 12 pass, 10 and 14 do not.
  if (0.7 * m.shorter > m.shorter - m.difference) return false;
  const Vec3& a0 = a->origin->position;
  const Vec3& a1 = a->target_vertex()->position;
  const Vec3& b0 = b->origin->position;
  const Vec3& b1 = b->target_vertex()->position;
  // The edges run in opposite directions, so the start of one faces the end of the other.
  const std::pair<double, double> offsets[4] = {
      point_line_offsets(a0, da, b1), point_line_offsets(a1, da, b0),
      point_line_offsets(b0, db, a1), point_line_offsets(b1, db, a0)};
  m.width = 0.0;
  for (const auto& [distance, along] : offsets) {
    m.width += distance;
    m.offset = std::max(m.offset, along);
  }
  if (m.offset > 0.3 * m.shorter) return false;
  m.width /= 4.0;
  m.first = a;
  m.second = b;
  return true;
}

// Pairs each unused edge with the first later edge that matches. The partner is marked used and
// skipped when its own turn comes.
OppositePairs find_opposite_edge_pairs(DequeHalfedge* h, std::set<int>& used) {
  OppositePairs found;
  std::vector<double> widths;
  std::vector<double> lengths;
  std::size_t walked = 0;
  DequeHalfedge* p = h;
  do {
    if (p == nullptr || ++walked > kLoopLimit) break;
    if (used.count(p->id) == 0) {
      std::size_t steps = 0;
      for (DequeHalfedge* b = p->next; b != nullptr && b != p && ++steps <= kLoopLimit;
           b = b->next) {
        OppositeEdgePair m;
        if (!match_opposite_edge(p, b, m)) continue;
        // Edges that touch, or have just one edge between them, end the search without a pair; the
        // opposite sides of a plain quad therefore give none.
        const bool adjacent =
            b == p->prev || b == p->next || p->prev == b->next || p->next == b->prev;
        if (!adjacent) {
          found.pairs.push_back(m);
          used.insert(b->id);
          widths.push_back(m.width);
          lengths.push_back(m.shorter);
        }
        break;
      }
    }
    p = p->next;
  } while (p != h);
  found.median_width = median(widths);
  found.median_length = median(lengths);
  return found;
}

bool add_diagonal_pair(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q,
                       std::vector<DequeHalfedge*>& out) {
  if (p == nullptr || q == nullptr || p == q) return false;
  DequeHalfedge* d = mesh.add_diagonal(p->target_vertex(), p, q->origin, q);
  if (d == nullptr) return false;
  // The diagonal splits a loop in two, and each half needs a half-edge in the list.
  out.push_back(d);
  out.push_back(d->twin);
  return true;
}

void add_strip_rung(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q, std::set<int>& used,
                    std::vector<DequeHalfedge*>& out) {
  if (p == nullptr || q == nullptr || p->next == nullptr || q->prev == nullptr) return;
  // A vertex carries at most one rung, and both are marked below even if the mesh refused the
  // diagonal, so they are not tried again.
  if (used.count(p->target_vertex()->id) != 0 || used.count(q->origin->id) != 0) return;
  // Rungs start only where the boundary runs nearly straight, within about 26 degrees, so they do
  // not leave from a real corner.
  if (Vec3::dot(q->prev->direction(), q->direction()) < 0.9 ||
      Vec3::dot(p->next->direction(), p->direction()) < 0.9) {
    return;
  }
  add_diagonal_pair(mesh, p, q, out);
  used.insert(p->target_vertex()->id);
  used.insert(q->origin->id);
}

// Returns 0 when done, -1 for a loop that is too long, or a surface code when an angle cannot be
// measured or a corner has no usable target. On these early returns the diagonals already made
// stay in the mesh, while the list is unchanged.
int cut_reflex_corners(DequeMesh& mesh, std::vector<DequeHalfedge*>& list,
                       std::set<int> (&failures)[2]) {
  std::vector<DequeHalfedge*> out;
  for (DequeHalfedge* h0 : list) {
    std::deque<DequeHalfedge*> candidates;
    std::size_t walked = 0;
    DequeHalfedge* e = h0;
    do {
      if (++walked > kLoopLimit) return -1;
      const double a = vertex_fan_angle(e);
      if (a < 0.0) return surface_across(e);
      // A fan below 162 degrees marks an inward corner. Corners beside an edge no longer than
      // about 0.1 are left alone.
      if (a < kReflexAngle && e->length() > 0.099999999 && e->prev->length() > 0.099999999) {
        candidates.push_back(e);
      }
      e = e->next;
    } while (e != h0);

    std::set<int> used;
    while (!candidates.empty()) {
      e = candidates.front();
      candidates.pop_front();
      if (used.count(e->origin->id) != 0) continue;
      // Points from the corner into the face, halfway between its sides: arriving along +x and
      // leaving along -y gives (0.71, 0.71).
      const Vec3 d = unit(e->prev->direction() - e->direction());
      const Vec3& o = e->origin->position;
      double best_candidate = -1.0;
      DequeHalfedge* w = nullptr;
      for (DequeHalfedge* f : candidates) {
        if (f == e) continue;
        const double c = Vec3::dot(unit(f->origin->position - o), d);
        if (c > best_candidate) {
          best_candidate = c;
          w = f->prev;
        }
      }
      double best_vertex = -1.0;
      DequeHalfedge* F = nullptr;
      std::size_t steps = 0;
      for (DequeHalfedge* g = e->next; g != nullptr && g != e->prev && ++steps <= kLoopLimit;
           g = g->next) {
        const double c = Vec3::dot(unit(g->origin->position - o), d);
        // Other corners qualify up to a fan of 216 degrees, which on a flat mesh means an inner
        // angle above 144.
        if (vertex_fan_angle(g) < kOpenAngle && c > best_vertex) {
          best_vertex = c;
          F = g->prev;
        }
      }
      const double along_edge = Vec3::dot(e->direction(), d);
      // No target lies closer to the bisector than the edge itself. The neighbouring surface goes
      // into the first failure set, or into the second if it was already in the first.
      if (best_candidate < along_edge && best_vertex < along_edge) {
        const int s = surface_across(e) - kSurfaceCodeBase;
        if (failures[0].count(s) == 0) {
          failures[0].insert(s);
        } else {
          failures[1].insert(s);
        }
        return kSurfaceCodeBase + s;
      }
      DequeHalfedge* from = nullptr;
      // Another inward corner within about 66 degrees of the bisector is preferred, since one
      // diagonal then serves both. A predecessor equal to e would mean the far end of e itself, so
      // it is refused.
      if (best_candidate >= 0.4 && w != nullptr && w != e) {
        from = w;
      } else if (F != nullptr && F != e) {
        from = F;
      }
      if (from != nullptr && add_diagonal_pair(mesh, from, e, out)) {
        used.insert(from->target_vertex()->id);
      }
    }
  }
  // Without any cut the incoming half-edges stay, so the loop is still represented.
  if (!out.empty()) list.swap(out);
  return 0;
}

void cut_narrow_strips(DequeMesh& mesh, std::vector<DequeHalfedge*>& list) {
  std::vector<DequeHalfedge*> out;
  std::set<int> walked;  // loops already cut: two listed half-edges may share one
  for (DequeHalfedge* h : list) {
    if (walked.count(h->id) != 0) continue;
    std::size_t steps = 0;
    DequeHalfedge* e = h;
    do {
      walked.insert(e->id);
      e = e->next;
    } while (e != nullptr && e != h && ++steps <= kLoopLimit);
    std::set<int> used_edges;
    const OppositePairs found = find_opposite_edge_pairs(h, used_edges);
    const double mw = found.median_width;
    // With a median width of 2, a median length of 8 gives 4 and is cut, while 6 gives 3 and is
    // left. No pairs means width 0, which is rejected before the division.
    if (!(mw > 0.0 && (mw < 0.1 || found.median_length / mw > 3.5))) continue;
    std::set<int> used_vertices;
    for (const OppositeEdgePair& pair : found.pairs) {
      if (!(pair.width < 1.4 * mw)) continue;
      // One rung at each end of the pair: from the origin of the first edge to the target of the
      // second, then from the target of the first to the origin of the second.
      add_strip_rung(mesh, pair.first->prev, pair.second->next, used_vertices, out);
      add_strip_rung(mesh, pair.first, pair.second, used_vertices, out);
    }
  }
  // Rungs join the half-edges handed on; sub-faces without a rung keep theirs.
  list.insert(list.end(), out.begin(), out.end());
}

// Returns -1 as soon as a triangle cannot be inserted; by then the cap is gone and earlier loops
// are finished.
int triangulate_cap_faces(DequeMesh& mesh, const std::vector<DequeHalfedge*>& list,
                          DequeFace* cap) {
  std::set<int> visited;
  std::vector<FaceLoopGeometry> records;
  for (DequeHalfedge* h : list) {
    if (visited.count(h->id) == 0) records.emplace_back(h, visited);
  }
  if (records.empty()) records.emplace_back(cap->first, visited);
  // The loop records are built first, because the fallback above still needs the cap's half-edge.
  mesh.remove_face(cap);

  MeshRepairContext context(mesh);
  for (const FaceLoopGeometry& record : records) {
    DequeHalfedge* h = record.start;
    // Read before assign_loop_to_face gives the loop its new owner.
    DequeFace* old_face = h->face;
    const std::vector<PolygonTriangle> triangles =
        triangulate_boundary_loop(h, mesh.m_halfedges.size());
    // A new face on a new free-form surface for the loop.
    DequeFace* face = mesh.copy_face(h->twin->face->id);
    // The copy comes from the face across h and starts with that face's surface, so it is taken
    // off that record before it gets its own.
    if (BrepSurfaceData* copied = mesh.surface_at(face->surface)) copied->faces.erase(face->id);
    face->normal = record.normal;
    face->surface_type = Freeform;
    face->inner_loops.clear();
    face->partner = -1;
    BrepSurfaceData surface;
    surface.type = Freeform;
    surface.axis = record.normal;
    surface.index = static_cast<int>(mesh.m_surfaces.size());
    surface.local_index = surface.index;
    surface.attribute = -1;
    surface.faces = {face->id};
    face->surface = surface.index;
    mesh.m_surfaces.push_back(surface);
    face->first = h;
    mesh.assign_loop_to_face(h, face);
    // Seeded with the loop's own edges, so that triangle insertion starts with the boundary
    // already known.
    std::set<EdgeKey> keys;
    std::size_t steps = 0;
    DequeHalfedge* g = h;
    do {
      keys.insert(EdgeKey(static_cast<std::uint32_t>(g->origin->id),
                          static_cast<std::uint32_t>(g->target_vertex()->id)));
      g->origin->halfedge = g;
      g = g->next;
    } while (g != h && ++steps <= mesh.m_halfedges.size());
    // The face that carried the loop before owns no half-edge any more.
    if (old_face != nullptr && old_face != cap && !mesh.is_face_deleted(old_face)) {
      mesh.remove_face(old_face);
    }

    for (const PolygonTriangle& triangle : triangles) {
      if (!insert_triangle_by_diagonals(context, triangle, keys)) return -1;
    }
    // Reads the stored record, because the local copy still lists only the first face.
    for (int id : mesh.m_surfaces[static_cast<std::size_t>(surface.index)].faces) {
      if (DequeFace* f = mesh.face_at(id)) f->update_normal();
    }
  }
  return 0;
}

}  // namespace KestGeometry
