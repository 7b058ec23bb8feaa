// Cheap tests that let the short-cut search skip pairs of surface elements that cannot face
// each other across a gap. true = excluded; verdicts are cached with bit 0 set for a
// candidate.

#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"

namespace KestElectrics {

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

// Both values must stay non-negative and fit in bit 0, because a lookup reports -1 when it holds
// no verdict.
constexpr int kExcluded = 0;
constexpr int kCandidate = 1;

// Looks the id up afresh before inserting, so the insert position fits the memo as it is now. An
// id already stored keeps its first verdict, yet the return value is the one passed in, which lets
// callers return the result directly.
bool remember(IdBitMemo& memo, int id, bool excluded) {
  verdict_cache_insert(memo, memo.lookup(id), excluded ? kExcluded : kCandidate);
  return excluded;
}

bool is_curved(const kest_Face& f) {
  return f.type == KestGeometry::Cylinder || f.type == KestGeometry::Cone;
}

bool has_partner_face(const kest_Face& f) { return f.partner != -1; }

// Both points strictly below the plane through `at` with normal n.
bool both_below(const Vec3& p, const Vec3& q, const Vec3& at, const Vec3& n) {
  return Vec3::dot(p - at, n) < 0.0 && Vec3::dot(q - at, n) < 0.0;
}

// Whether any vertex of the face's outer loop lies more than 0.001 in front of the plane.
bool loop_in_front(const kest_Face& face, const Vec3& at, const Vec3& n) {
  // The first half-edge is read before any null check, so the face needs a loop. A null next
  // pointer or a million steps ends the walk, so a ring that never returns to its start cannot
  // hang it.
  const kest_Halfedge* start = face.halfedge;
  const kest_Halfedge* h = start;
  int guard = 0;
  do {
    if (Vec3::dot(h->origin->position - at, n) > 0.001) return true;
    h = h->next;
  } while (h != nullptr && h != start && ++guard < 1000000);
  return false;
}

}  // namespace

// Answers from the memo if it can, then rejects pairs by topology, and only then runs the
// geometric tests in decide. The first test that applies excludes the pair; falling through all of
// them makes it a candidate. Both edges need a twin with a face, since these are read without a
// check.
bool CreepageEdge::excludes_edge(const KestGeometry::KestMesh& mesh, const CreepageEdge& other,
                                 double groove_width) {
  const kest_Halfedge& h = *m_half_edge;
  const kest_Halfedge& g = *other.half_edge();
  const MemoLookup cached = m_memo_second.lookup(g.id);
  if (cached.cached != -1) return cached.cached == kExcluded;

  const kest_Face& face = *h.face;
  const kest_Face& twin_face = *h.twin->face;
  const kest_Face& o_face = *g.face;
  const kest_Face& o_twin_face = *g.twin->face;
  if (&g == &h || &g == h.twin || (has_partner_face(o_face) && has_partner_face(o_twin_face)) ||
      (twin_face.surface == o_face.surface && o_face.surface == o_twin_face.surface)) {
    remember(m_memo_second, std::min(h.id, h.twin->id), true);
    return true;
  }

  // An edge of the loop of the twin face that holds the twin.
  {
    const kest_Halfedge* start = h.twin;
    const kest_Halfedge* k = start;
    int guard = 0;
    // Stores every edge passed on the way, and its twin, as excluded, so later questions about
    // them end at the memo lookup. The walk stops as soon as it meets the other edge.
    do {
      remember(m_memo_second, k->id, true);
      if (k->twin != nullptr) remember(m_memo_second, k->twin->id, true);
      if (k == &g || k->twin == &g) return true;
      k = k->next;
    } while (k != nullptr && k != start && ++guard < 1000000);
  }

  const Vec3& p0 = start();
  const Vec3& p1 = end_point();
  const Vec3& q0 = other.start();
  const Vec3& q1 = other.end_point();
  const Vec3& d = m_direction;
  const Vec3& od = other.direction();
  const auto decide = [&]() {
    // Edges on nearly one line have no gap between them. A dot product of 0.99 allows about 8
    // degrees, and w is the offset of q0 from this edge's line, which must be under 0.01.
    if (std::fabs(Vec3::dot(d, od)) >= 0.99) {
      const Vec3 w = (p0 + Vec3::dot(q0 - p0, d) * d) - q0;
      if (w.length() < 0.01) return true;
    }
    if (groove_width < segment_segment_distance(p0, p1, q0, q1)) return true;
    if (is_curved(face)) {
      const int on_surface =
          (o_face.surface == face.surface ? 1 : 0) + (o_twin_face.surface == face.surface ? 1 : 0);
      // The cross product of normal and edge direction points from the edge into the face when the
      // loop runs counterclockwise about the normal. With exactly one of the other edge's faces on
      // this surface, a start point on that side excludes the pair.
      if (on_surface == 1 && Vec3::dot(Vec3::cross(face.normal, d), q0 - p0) >= 0.0) return true;
    }
    if (is_curved(twin_face)) {
      const int s = twin_face.surface;
      if ((o_face.surface == s || o_twin_face.surface == s) && s >= 0 &&
          static_cast<std::size_t>(s) < mesh.m_surfaces.size() &&
          mesh.m_surfaces[static_cast<std::size_t>(s)].reversed) {
        return true;
      }
    }
    // Only edges that are nearly parallel, within about 2.6 degrees for 0.999, survive this block,
    // and at least one of them must have a convexity of -0.15 or less.
    if (m_convexity > -0.8 && other.convexity() > -0.8 && !other.touches_analytic_surface()) {
      if (std::fabs(Vec3::dot(od, d)) <= 0.999) return true;
      if (m_convexity > -0.15 && other.convexity() > -0.15) return true;
      Vec3 w = (q0 + Vec3::dot(p0 - q0, od) * od) - p0;
      w = w.squared_length() < 1e-20 ? Vec3() : w.normalized();
      // Here w runs from p0 square to the other edge, so c is the normal of the plane through both
      // edges. Coincident lines give a zero w, hence a zero c, and are excluded before c is
      // normalized.
      Vec3 c = Vec3::cross(w, d);
      if (c.length() < 0.001) return true;
      c = c.normalized();
      const double a1 = Vec3::dot(c, face.normal);
      const double a2 = Vec3::dot(c, twin_face.normal);
      const double b1 = Vec3::dot(c, o_face.normal);
      const double b2 = Vec3::dot(c, o_twin_face.normal);
      // Both edges' faces must make matching angles with that plane. Half-edge orientation decides
      // which face is called the twin, so the pairs are compared in order and swapped.
      const bool straight = std::fabs(a1 - b1) < 0.095 && std::fabs(a2 - b2) < 0.095;
      const bool crossed = std::fabs(a1 - b2) < 0.095 && std::fabs(a2 - b1) < 0.095;
      if (!straight && !crossed) return true;
    }
    // q0 lies on both of the other edge's faces, so one point serves for both planes. An edge
    // behind both of them cannot be seen from there; the next test asks the same the other way
    // round.
    if (both_below(p0, p1, q0, o_face.normal) && both_below(p0, p1, q0, o_twin_face.normal)) {
      return true;
    }
    if (both_below(q0, q1, p0, face.normal) && both_below(q0, q1, p0, twin_face.normal)) {
      return true;
    }
    if (&o_face == &face) {
      // On a shared face, m points from the other edge into that face. If this edge lies wholly on
      // that side, the connection would run over the face and not across a gap. The twin case
      // below negates the direction because the twin half-edge runs backwards.
      const Vec3 m = Vec3::cross(face.normal, od);
      if (Vec3::dot(m, p0 - q0) >= 0.0 && Vec3::dot(m, p1 - q0) >= 0.0) return true;
    }
    if (&o_twin_face == &face) {
      const Vec3 m = Vec3::cross(face.normal, -1.0 * od);
      if (Vec3::dot(m, p0 - q0) >= 0.0 && Vec3::dot(m, p1 - q0) >= 0.0) return true;
    }
    const Vec3 outward = Vec3::cross(d, face.normal);
    if (Vec3::dot(q0 - p0, outward) < -0.001 && Vec3::dot(q1 - p0, outward) < -0.001) return true;
    if (m_has_adjacent_nets && Vec3::dot(q0 - p0, face.normal) < -0.001 &&
        Vec3::dot(q1 - p0, face.normal) < -0.001) {
      return true;
    }
    return false;
  };
  return remember(m_memo_second, g.id, decide());
}

// Edges bounding this face are refused before the memo is consulted and are not stored. The final
// verdict goes into both this face's memo and the edge's, so either side can reuse it.
bool CreepageFace::excludes_edge(CreepageEdge& edge) {
  const kest_Halfedge& h = *edge.half_edge();
  const kest_Face& f1 = *h.face;
  const kest_Face& f2 = *h.twin->face;
  if (m_face == &f1 || m_face == &f2) return true;
  const MemoLookup cached = m_memo_second.lookup(h.id);
  if (cached.cached != -1) return cached.cached == kExcluded;
  const bool plain =
      (f1.surface == f2.surface && f1.type > KestGeometry::Cylinder) ||
      (edge.touches_analytic_surface() ? !edge.is_convex() : edge.convexity() >= -0.2);
  if ((plain && !edge.has_adjacent_nets()) || (has_partner_face(f1) && has_partner_face(f2))) {
    return remember(m_memo_second, h.id, true);
  }
  // With a net index on f1, the edge is dropped only if both its faces point to the same side as
  // this face. For parallel normals both products are 1, so it is excluded; one perpendicular face
  // gives 0 and keeps it.
  const bool candidate = f1.net_index() == -1 || Vec3::dot(m_normal, f1.normal) <= 1e-10 ||
                         Vec3::dot(m_normal, f2.normal) <= 1e-10;
  remember(edge.memo_first(), m_face->id, !candidate);
  return remember(m_memo_second, h.id, !candidate);
}

// Two faces can face each other only if each has a loop vertex in front of the other's plane.
// Normals that are parallel in either sense exclude the pair, as the absolute value is tested.
bool CreepageFace::excludes_face(CreepageFace& other) {
  const MemoLookup cached = m_memo_first.lookup(other.m_face->id);
  if (cached.cached != -1) return cached.cached == kExcluded;
  const kest_Face& f = *m_face;
  const kest_Face& g = *other.m_face;
  const bool facing = &g != &f && g.partner < 0 && f.surface != g.surface &&
                      std::fabs(Vec3::dot(m_normal, other.m_normal)) <= 0.99999999 &&
                      loop_in_front(f, other.m_centroid, other.m_normal) &&
                      loop_in_front(g, m_centroid, m_normal);
  remember(other.m_memo_first, f.id, !facing);
  return remember(m_memo_first, g.id, !facing);
}

// A positive product puts the face's plane ahead of the vertex along the normal, so the vertex is
// behind the face. Example: vertex at height 0, centroid at 2, normal up gives 2, which is
// excluded.
bool CreepageVertex::excludes_face(const CreepageFace& face) {
  const int id = face.face()->id;
  const MemoLookup cached = m_memo.lookup(id);
  if (cached.cached != -1) return cached.cached == kExcluded;
  return remember(m_memo, id, Vec3::dot(face.centroid() - position(), face.normal()) > 0.001);
}

}  // namespace KestElectrics
