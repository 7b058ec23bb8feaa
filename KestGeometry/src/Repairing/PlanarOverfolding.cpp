/*
 * Finds corners of a face that have been pushed across another edge of the same face, and moves
 * them back, splits the edge they crossed or breaks the face up. The work is done in a flat frame
 * at the corner: a ray between the corner's two edges is tested against the loop, and the parity
 * of its crossings tells whether the corner is on the wrong side. remove_face_overfoldings drives
 * this over the outer loop, then over half-edges noted in a shared touched set, then over an inner
 * loop. Any result other than kOverfoldDone stops it at once, because the loops may have changed.
 */
#include "KestGeometry/src/Repairing/PlanarOverfolding.h"

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {
namespace {

using KestMath::Vec2d;

enum class Crossing { None, Hit, Degenerate };

// Where the ray up the vertical through Pp crosses the edge r, as the height y. A ray through
// r's origin takes the side of the last vertex before it that lies off the vertical; the walk
// back is Degenerate when it meets `stop` or runs past `cap` steps.
Crossing ray_crossing(const CornerFrame& frame, const Vec2d& Pp, const DequeHalfedge& r,
                      const DequeHalfedge* stop, std::size_t cap, double& y) {
  const Vec2d A = frame.planar(r.origin->position);
  const Vec2d B = frame.planar(r.target_vertex()->position);
  double dxA = Pp.x - A.x;
  const double dxB = Pp.x - B.x;
  // An edge that ends on the vertical is left out here; the next edge, which starts there, decides
  // for both, so a ray through a vertex is not counted twice.
  if (std::fabs(dxB) <= 1e-15) return Crossing::None;
  double s = -1.0;
  if (std::fabs(dxA) < 1e-15) {
    // s = 0 places the crossing at A itself; the walk back then only finds out from which side the
    // loop arrived.
    s = 0.0;
    const DequeHalfedge* q = r.prev;
    std::size_t steps = 0;
    do {
      if (q == nullptr || q == stop || q->origin == nullptr || ++steps > cap) {
        return Crossing::Degenerate;
      }
      dxA = Pp.x - frame.planar(q->origin->position).x;
      q = q->prev;
    } while (std::fabs(dxA) < 1e-15);
  }
  if (std::fabs(A.x - B.x) > 1e-15 && dxB * dxA < 0.0) {
    // Share of the way from A to B. With A = (-1,2), B = (3,4) and the ray at x = 0, s is 1/4 and
    // y is 2.5.
    if (s < -0.5) s = std::fabs(dxA) / std::fabs(A.x - B.x);
    y = (1.0 - s) * A.y + s * B.y;
    return Crossing::Hit;
  }
  return Crossing::None;
}

// True when the loop turns right, seen against n, so that the inner angle exceeds 180 degrees.
// Arriving along +x and leaving along -y with n = +z gives 1; the left turn gives -1, and a
// straight run 0.
bool is_reflex_corner(const DequeHalfedge& p, const Vec3& n) {
  return Vec3::dot(Vec3::cross(n, p.direction()), p.prev->direction()) > 0.001;
}

int fragment_result(DequeMesh& mesh, DequeHalfedge* h) {
  return mesh.fragment_face(h, true) != nullptr ? kOverfoldFragmented : kOverfoldFailed;
}

// Moves the corner vertex of p across the opposite edge E at distance d along the ray, or,
// next to a cylinder, puts a new vertex on E.
int move_or_split(DequeMesh& mesh, DequeHalfedge& p, const CornerFrame& frame, double d,
                  DequeHalfedge* E, std::set<int>& touched) {
  DequeVertex& corner = *p.origin;
  const Vec3 P = corner.position;
  const Vec3& v = frame.y_axis;
  const DequeFace* across_p = p.face_across();
  if (across_p == nullptr || across_p->surface_type != Cylinder) {
    // The small extra length carries the corner past the edge instead of leaving it exactly on it.
    mesh.move_vertex(corner, P + v * (d + 0.0099999999));
    return kOverfoldDone;
  }
  if (E == nullptr || E->twin == nullptr) return kOverfoldDone;
  // Read before the insertion below changes E.
  const bool was_generator = E->generator;
  const BrepSurfaceData* across = mesh.surface_of(E->face_across());
  const Vec3 Q = across != nullptr ? across->project_point(P) : P;
  // A new vertex this close to an end of E would leave a tiny edge, so nothing is done.
  if ((Q - E->origin->position).length() < 0.00099999999 ||
      (Q - E->target_vertex()->position).length() < 0.00099999999) {
    return kOverfoldDone;
  }
  DequeVertex* S = mesh.add_vertex(P.x, P.y, P.z);
  mesh.insert_vertex_on_edge(E, S);
  // After the insertion E and its successor are the two halves; the caller tests their corners in
  // a second pass.
  touched.insert(E->id);
  touched.insert(E->next->id);
  DequeFace* far = E->face_across();
  if (far != nullptr && far->surface_type == Cylinder) {
    if (!was_generator && !mesh.process_connected_faces(far->id, true)) {
      return kOverfoldRegionBase - far->surface;
    }
  } else {
    // S goes about 0.005 behind the corner, against the ray, so the split edge now passes on the
    // other side of P.
    mesh.move_vertex(*S, P - v * (5.0 * 0.00099999999));
  }
  // The insertion gave the far face another corner, and types above Cylinder have it split again
  // here.
  if (far != nullptr && far->surface_type > Cylinder && mesh.split_quad(E->twin->prev) != 0) {
    return kOverfoldFailed;
  }
  return kOverfoldDone;
}

// Every half-edge of the face's loops has its links; fix_* read them without further tests.
bool corner_links_sound(const DequeHalfedge* p) {
  return p != nullptr && p->origin != nullptr && p->next != nullptr && p->prev != nullptr &&
         p->face != nullptr && p->next->origin != nullptr && p->prev->origin != nullptr;
}

}  // namespace

// The y axis is the sum of the directions from the corner to its two neighbours, so it points
// between the two edges; at a reflex corner that is away from the face. Any part of it along n is
// removed, so both axes lie in the face's plane. The two edges must not run straight on, as the
// sum would then vanish.
CornerFrame corner_frame(const DequeHalfedge& p, const Vec3& n) {
  Vec3 v = (p.direction() - p.prev->direction()).normalized();
  const Vec3 w = Vec3::cross(n, v).normalized();
  if (std::fabs(Vec3::dot(v, n)) > 1e-10) v = Vec3::cross(w, n).normalized();
  return {Vec3::cross(n, v), v};
}

// Shoots the ray up the y axis and returns the id of the nearest edge hit, with its distance. An
// even number of hits means the corner is where it belongs and gives -1; -666 reports a ray that
// could not be judged. Callers treat both as nothing to do, and distance is of use only with a
// valid id.
int find_opposite_edge(const DequeHalfedge& p, const Vec3& P, const CornerFrame& frame,
                       double& distance) {
  distance = 1e100;
  const Vec2d Pp = frame.planar(P);
  const DequeVertex* corner = p.origin;
  const DequeHalfedge* before_prev = p.prev->prev;
  const DequeHalfedge* nearest = nullptr;
  int crossings = 0;
  std::size_t steps = 0;
  for (const DequeHalfedge* r = p.next; r != nullptr && r != p.prev && r != &p;
       r = r->next) {
    if (++steps > kLoneLoopStepCap) break;
    if (r->origin == nullptr || r->target_vertex() == nullptr) return -1;
    // A loop may pass through the corner vertex more than once; edges touching it say nothing
    // about a crossing.
    if (r->origin == corner || r->target_vertex() == corner) continue;
    const Vec2d A = frame.planar(r->origin->position);
    const Vec2d B = frame.planar(r->target_vertex()->position);
    // A vertex lying on the corner counts as a hit at distance 0, without the parity test. The
    // corner's direct neighbours are exempt, since a short edge at the corner would otherwise look
    // like contact.
    if ((r != p.next && (A - Pp).length() < 0.00099999999) ||
        (r != before_prev && (B - Pp).length() < 0.00099999999)) {
      distance = 0.0;
      return r->id;
    }
    if (!(Pp.y < A.y || Pp.y < B.y)) continue;
    double y = 0.0;
    const Crossing c = ray_crossing(frame, Pp, *r, &p, kLoneLoopStepCap, y);
    if (c == Crossing::Degenerate) return -666;
    if (c == Crossing::Hit && Pp.y < y) {
      ++crossings;
      if (y - Pp.y < distance) {
        distance = y - Pp.y;
        nearest = r;
      }
    }
  }
  if (nearest != nullptr && crossings % 2 == 1 && nearest->id != p.next->id &&
      nearest->id != p.prev->id) {
    return nearest->id;
  }
  return -1;
}

// Tries the cheap cases first: an antenna, then a corner the mesh can fragment, and only then the
// ray test. p may be deleted on return even when the result is kOverfoldDone, so callers must
// fetch its successor beforehand.
int fix_overfolded_corner(DequeMesh& mesh, DequeHalfedge* p, std::set<int>& touched) {
  if (!corner_links_sound(p)) return kOverfoldDone;
  DequeFace& face = *p->face;
  if (p->twin == p->prev) {
    // The edge goes out to p's origin and comes straight back: cut the antenna.
    DequeHalfedge* before = p->prev->prev;
    DequeHalfedge* after = p->next;
    mesh.remove_vertex(p->origin);
    mesh.m_deleted_halfedges.insert(p->id);
    mesh.m_deleted_halfedges.insert(p->prev->id);
    // The face and the remaining vertex must not go on referring to the two deleted half-edges.
    if (face.first == p || face.first == p->prev) face.first = after;
    before->next = after;
    after->prev = before;
    after->origin->halfedge = after;
    return kOverfoldDone;
  }
  if (mesh.is_fragmentable_corner(p)) return fragment_result(mesh, p);
  const Vec3& n = face.normal;
  if (!is_reflex_corner(*p, n)) return kOverfoldDone;
  const CornerFrame frame = corner_frame(*p, n);
  const Vec3 P = p->origin->position;
  double d = 0.0;
  const int K = find_opposite_edge(*p, P, frame, d);
  if (K < 0) return kOverfoldDone;
  // Only a nearby edge counts: with sides of 0.3 and 0.4 at the corner, a hit at 0.7 or further is
  // left alone.
  if (!(d < p->length() + p->next->length())) return kOverfoldDone;
  if (p->length() < 0.00099999999) {
    mesh.collapse_edge(p, p->origin, true);
    return kOverfoldDone;
  }
  DequeHalfedge* E = mesh.halfedge_at(K);
  const Vec3 dp = p->direction();
  const Vec3 dn = p->next->direction();
  const Vec3 dq = p->prev->direction();
  // p and its successor nearly fold back on each other, within about 18 degrees. If every vertex
  // up to E also lies on p's line, the stretch has no width and the face is fragmented; otherwise
  // the corner is moved as usual.
  if (Vec3::dot(dp, dn) < -0.95) {
    if (Vec3::dot(dp, dq) < -0.95) return kOverfoldDone;
    bool off_line = false;
    std::size_t steps = 0;
    for (const DequeHalfedge* q = p->next; q != nullptr && q != E; q = q->next) {
      if (++steps > mesh.m_halfedges.size() || q->target_vertex() == nullptr) break;
      if (KestMath::point_line_distance(P, dp, q->target_vertex()->position) > 0.00099999999) {
        off_line = true;
        break;
      }
    }
    if (!off_line) return fragment_result(mesh, p->next);
  } else if (Vec3::dot(dp, dq) < -0.95) {
    return fragment_result(mesh, p);
  }
  return move_or_split(mesh, *p, frame, d, E, touched);
}

// Tests a corner of an inner loop against the face's outer loop. Here an odd number of crossings
// is the normal state, the reverse of find_opposite_edge, because the corner should be enclosed.
int fix_inner_corner_outside(DequeMesh& mesh, DequeHalfedge* p, std::set<int>& touched) {
  if (!corner_links_sound(p) || p->face->first == nullptr) return kOverfoldDone;
  const DequeFace& face = *p->face;
  const Vec3& n = face.normal;
  if (!is_reflex_corner(*p, n)) return kOverfoldDone;
  const CornerFrame frame = corner_frame(*p, n);
  const Vec2d Pp = frame.planar(p->origin->position);
  const int loop_length = face.loop_length();
  const std::size_t cap = loop_length > 0 ? static_cast<std::size_t>(loop_length) : 0;
  const DequeHalfedge* nearest = nullptr;
  double L = 1e100;
  int crossings = 0;
  bool touching = false;
  std::size_t steps = 0;
  const DequeHalfedge* r = face.first;
  do {
    if (++steps > kLoneLoopStepCap || r->origin == nullptr || r->target_vertex() == nullptr) {
      return kOverfoldDone;
    }
    const Vec2d A = frame.planar(r->origin->position);
    const Vec2d B = frame.planar(r->target_vertex()->position);
    if ((A - Pp).length() < 9.9999999e-6 || (B - Pp).length() < 9.9999999e-6) {
      nearest = r;
      L = 0.0;
      touching = true;
      break;
    }
    if (A.y > Pp.y || B.y > Pp.y) {
      double y = 0.0;
      // r is its own stop, so the walk back may go once round the outer loop before giving up.
      const Crossing c = ray_crossing(frame, Pp, *r, r, cap, y);
      if (c == Crossing::Degenerate) return kOverfoldDone;
      if (c == Crossing::Hit && y > Pp.y) {
        ++crossings;
        if (y - Pp.y < L) {
          L = y - Pp.y;
          nearest = r;
        }
      }
    }
    r = r->next;
  } while (r != nullptr && r != face.first);
  if (r == nullptr) return kOverfoldDone;
  if (!touching && crossings % 2 == 1) return kOverfoldDone;  // inside the outer loop
  if (nearest == nullptr || !(L < p->length() + p->next->length())) return kOverfoldDone;
  return move_or_split(mesh, *p, frame, L, mesh.halfedge_at(nearest->id), touched);
}

// Returns kOverfoldDone when the loops were walked without an early stop; positive codes are
// reported as kOverfoldFragmented and the others passed on unchanged. Triangles are skipped, as no
// edge lies opposite a corner without touching its neighbours.
int remove_face_overfoldings(DequeMesh& mesh, DequeFace& face) {
  if (mesh.is_face_deleted(&face) || face.first == nullptr) return kOverfoldDone;
  if (face.first == face.first->next->next->next) return kOverfoldDone;
  auto settle = [](int result) { return result > 0 ? kOverfoldFragmented : result; };
  std::set<int> touched;
  DequeHalfedge* h = face.first;
  std::size_t steps = 0;
  do {
    // Fetched before the call, which may delete h.
    DequeHalfedge* following = h->next;
    const int result = fix_overfolded_corner(mesh, h, touched);
    if (result != kOverfoldDone) return settle(result);
    // A collapse or a cut antenna may have taken h or its successor out of the loop.
    h = mesh.is_halfedge_deleted(h) ? following : h->next;
    while (h != nullptr && mesh.is_halfedge_deleted(h) && steps < mesh.m_halfedges.size()) {
      h = h->next;
      ++steps;
    }
    // steps also grew in the skipping loop above, so both share one bound. The end test reads
    // face.first anew each time, since cutting an antenna can move it.
    if (++steps > mesh.m_halfedges.size()) break;
  } while (h != nullptr && face.first != nullptr && h->id != face.first->id);
  // A separate set, because inserting into touched while iterating over it could lengthen this
  // pass without end.
  std::set<int> touched_again;
  for (int id : touched) {
    DequeHalfedge* e = mesh.halfedge_at(id);
    if (e == nullptr || mesh.is_halfedge_deleted(e)) continue;
    const int result = fix_overfolded_corner(mesh, e, touched_again);
    if (result != kOverfoldDone) return settle(result);
  }
  if (!face.inner_loops.empty() && face.inner_loops.front() != nullptr) {
    touched.clear();
    DequeHalfedge* start = face.inner_loops.front();
    DequeHalfedge* q = start;
    steps = 0;
    do {
      DequeHalfedge* following = q->next;
      const int result = fix_inner_corner_outside(mesh, q, touched);
      if (result != kOverfoldDone) return settle(result);
      q = following;
      if (++steps > mesh.m_halfedges.size()) break;
    } while (q != nullptr && q != start);
  }
  return kOverfoldDone;
}

}  // namespace KestGeometry
