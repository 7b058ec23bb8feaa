// Side half-edges of cylinder faces: the chains along the axis whose inner vertices need a
// partner at the same axial level on the opposite side of their face.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/IdSnapshot.h"
#include "KestGeometry/src/DequeMesh/Cylinders/ReusedBuffer.h"
#include "KestGeometry/src/DequeMesh/Cylinders/SideEdges.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Loop walks of this file stop here on a loop that does not come back to its start.
constexpr std::size_t kSideWalkCap = 1000000;

double dot(const Vec3& a, const Vec3& b) { return Vec3::dot(a, b); }

}  // namespace

// This is the z coordinate of the rotated point: only the third row of the rotation takes part.
double axial_coordinate(const KestMath::Matrix3x3& rotation, const Vec3& p) {
  return rotation(2, 0) * p.x + rotation(2, 1) * p.y + rotation(2, 2) * p.z;
}

// Returns the origin id of the first entry, in list order, whose level is closer to the
// candidate's than the level of the side's origin is, or -1 when nothing blocks.
int SideEdgeList::blocking_vertex(const DequeVertex& candidate, const DequeHalfedge& side,
                                  const KestMath::Matrix3x3& rotation) const {
  const double zv = axial_coordinate(rotation, candidate.position);
  const double zd = axial_coordinate(rotation, side.origin->position);
  const double span = std::fabs(zv - zd);
  const Vec3 side_direction = side.direction();
  for (const SideEdge& entry : entries) {
    // The candidate is at distance zero from its own level and would otherwise block itself.
    if (entry.origin_id == candidate.id) continue;
    if (dot(entry.direction, side_direction) < 0.0) continue;
    // With the candidate at 2.0 and the side's origin at 2.5 the span is 0.5: an entry at 1.6
    // blocks, one at 1.5 does not. The strict test also means that equal levels, a span of zero,
    // block nothing.
    if (std::fabs(entry.axial - zv) < span) return entry.origin_id;
  }
  return -1;
}

// The search starts with this half-edge, which may itself be the answer. Null means that the loop
// is open or too long, or that none of its edges has an axial part of at least 1e-5.
DequeHalfedge* DequeHalfedge::first_axial_edge(const Vec3& axis) {
  DequeHalfedge* h = this;
  for (std::size_t step = 0; step < kSideWalkCap && h != nullptr; ++step) {
    if (std::fabs(dot(h->direction(), axis)) >= 1e-5) return h;
    h = h->next;
    if (h == this) return nullptr;
  }
  return nullptr;
}

// The collapse with the origin is tried first, the one with the end only when that is refused.
// False leaves the edge standing.
bool DequeHalfedge::collapse_if_allowed(DequeMesh& mesh) {
  if (!has_ends(this)) return false;
  DequeVertex* end = next->origin;
  if (mesh.is_collapse_allowed(*this, *origin)) {
    mesh.collapse_edge(this, origin, true);
    return true;
  }
  if (mesh.is_collapse_allowed(*this, *end)) {
    mesh.collapse_edge(this, end, true);
    return true;
  }
  return false;
}

// Follows the loop from p while the direction last taken advances along w, and adds to side_ids
// the half-edges whose origins are inner vertices of the chain. Short or folded generators may be
// collapsed on the way, so the mesh can change even when the result is null.
DequeHalfedge* DequeMesh::walk_side(DequeHalfedge* p, const Vec3& w,
                                    const AnalyticalSurfaceData& cylinder,
                                    std::set<int>& side_ids) {
  if (p == nullptr || p->origin == nullptr) return nullptr;
  const Vec3 r = KestMath::DirectionToLine(p->origin->position, cylinder);
  const Vec3 t = Vec3::cross(r, w);
  // t is fixed at the start of the walk. The flag remembers that the last sideways step went
  // towards t; only a later step against t that still climbs along w records a vertex and clears
  // it.
  bool turned = !p->generator && dot(p->direction(), t) > 0.0;
  DequeHalfedge* start = p;
  Vec3 dp = p->direction();
  for (std::size_t step = 0; dot(dp, w) > 0.0; ++step) {
    if (step >= kSideWalkCap || p->next == nullptr) return nullptr;
    DequeHalfedge* n = p->next;
    const Vec3 dn = n->direction();
    if (!(p->generator && n->generator)) {
      if (turned) {
        if (!n->generator && dot(dn, t) < 0.0 && dot(dn, w) > 0.0) {
          turned = false;
          side_ids.insert(n->id);
        }
      } else if (!n->generator && dot(dn, t) > 0.0) {
        turned = true;
      }
      p = n;
      dp = dn;
      // Back at the start without ever leaving direction w, the loop has no end for this side.
      if (p == start) return nullptr;
      continue;
    }
    // Two generators in a row.
    if (dot(dn, dp) < 0.0) {
      // The run folds back: the shorter of the two goes.
      DequeHalfedge* shorter = n->length() <= p->length() ? n : p;
      if (!shorter->collapse_if_allowed(*this)) return nullptr;
      return p->next;
    }
    // A result of 2 counts as an edge that still stands, so a short generator that cannot go is
    // treated like a long one.
    if (p->length() >= 0.001 || collapse_edge_preferred(p) == 2) {
      if (n->length() >= 0.001 || collapse_edge_preferred(n) == 2) {
        // The origin of n is the vertex between the two generators, which is why n is recorded and
        // not p.
        side_ids.insert(n->id);
        p = n;
        // A loop of generators only never ends along the axis.
        if (p == start) return nullptr;
      }
      // Otherwise n was collapsed away: the step repeats with p and its new next.
    } else {
      // p was collapsed away.
      if (p == start) start = p->prev;
      p = p->next;
      if (p == nullptr) return nullptr;
    }
  }
  return p;
}

// One face that cannot be walked makes the whole result empty, not just that face's part;
// collapses made until then stay in the mesh.
std::optional<std::set<int>> DequeMesh::collect_side_edges(const AnalyticalSurfaceData& cylinder) {
  const Vec3 c = cylinder.axis;
  std::set<int> result;
  std::set<int> visited;
  // The ids are taken first: a collapse on the way may change the face set.
  static thread_local std::vector<int> kept_ids;
  ReusedBuffer<int> id_buffer(kept_ids);
  std::vector<int>& face_ids = *id_buffer;
  snapshot_ids(cylinder.faces, face_ids);
  for (const int face_id : face_ids) {
    if (!in_range(face_id, m_faces.size())) continue;
    // A collapse made for an earlier face may have deleted this one since the ids were taken.
    if (is_face_id_deleted(face_id)) continue;
    DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];
    if (face.first == nullptr || face.loop_length() <= 3) continue;

    DequeHalfedge* h0 = face.first->first_axial_edge(c);
    if (h0 == nullptr) return std::nullopt;
    const double h0_axial = dot(h0->direction(), c);
    DequeHalfedge* x0 = nullptr;
    DequeHalfedge* x = h0->next;
    for (std::size_t step = 0; x != nullptr && x != h0 && step < kSideWalkCap; ++step) {
      const double a = dot(x->direction(), c);
      // h0 may lie in the middle of its chain, so the walk starts at the first edge that runs the
      // other way. With h0_axial 0.8, edges at 0 and 0.3 are passed over and one at -0.5 is taken.
      if (std::fabs(a) > 1e-5 && a * h0_axial < 0.0) {
        x0 = x;
        break;
      }
      x = x->next;
    }
    if (x0 == nullptr) return std::nullopt;

    // w points the way x0 runs, so that the first walk does not stop at once.
    Vec3 w = dot(x0->direction(), c) <= 0.0 ? -c : c;
    x = x0;
    for (int pass = 0;; ++pass) {
      if (pass >= 101) return std::nullopt;
      DequeHalfedge* y = walk_side(x, w, cylinder, result);
      if (y == nullptr) return std::nullopt;
      visited.insert(x->id);
      // Edges across the axis between two chains are skipped here; the next chain is then walked
      // with w reversed.
      x = y->first_axial_edge(c);
      if (x == nullptr) return std::nullopt;
      w = -w;
      // A collapse may take x0 out of the loop, so meeting any start walked before ends the passes
      // too.
      if (x == x0 || visited.count(x->id) != 0) break;
    }
  }
  return result;
}

// Among the pending half-edges along the generators around the hit, picks the one whose origin is
// nearest to the side's origin. Null means that no candidate qualified.
DequeHalfedge* DequeMesh::find_side_target(DequeHalfedge* hit, const std::set<int>& pending,
                                           const SideEdgeList& sides, const Vec3& hit_point,
                                           const DequeHalfedge& side,
                                           const KestMath::Matrix3x3& rotation) {
  if (hit == nullptr) return nullptr;
  const Vec3 d0 = side.origin->position;
  const double g0 = (hit_point - d0).length();
  double best = std::numeric_limits<double>::max();
  DequeHalfedge* result = nullptr;

  // Forward along the generator run after the hit edge.
  DequeHalfedge* s = hit->next;
  for (std::size_t step = 0; s != nullptr && s->generator && step < kSideWalkCap; ++step) {
    if (s->prev != nullptr && s->prev->generator &&
        dot(s->prev->direction(), s->direction()) < 0.0) {
      break;
    }
    if (pending.count(s->id) != 0) {
      const double h = (s->origin->position - d0).length();
      // Forward candidates may lie up to ten times g0 from the hit point, backward ones only g0:
      // with g0 at 0.2 the limits are 2.0 and 0.2.
      if (h < best && (s->origin->position - hit_point).length() < 10.0 * g0) {
        // A blocked candidate ends this direction, but a result found before it stands.
        if (sides.blocking_vertex(*s->origin, side, rotation) != -1) break;
        result = s;
        best = h;
      }
    }
    s = s->next;
    if (s == hit) break;
  }

  // Backward from the hit edge itself.
  DequeHalfedge* p = hit;
  for (std::size_t step = 0; p != nullptr && p->generator && step < kSideWalkCap; ++step) {
    if (pending.count(p->id) != 0) {
      const double h = (p->origin->position - d0).length();
      // The best distance carries over from the forward search, so a tie keeps the forward result.
      if (h < best && (p->origin->position - hit_point).length() < g0) {
        if (sides.blocking_vertex(*p->origin, side, rotation) != -1) break;
        result = p;
        best = h;
      }
    }
    // The fold lies between p and its predecessor, so p is still a candidate and the test comes
    // after it; the forward search tests before.
    if (p->prev != nullptr && p->prev->generator &&
        dot(p->prev->direction(), p->direction()) < 0.0) {
      break;
    }
    p = p->prev;
    if (p == hit) break;
  }
  return result;
}

}  // namespace KestGeometry
