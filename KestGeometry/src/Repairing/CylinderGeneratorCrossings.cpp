// Where the generator through a boundary vertex of a cylinder region leaves the region.

#include <cmath>
#include <map>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"

namespace KestGeometry {
namespace {

// Finds the boundary edges that the axial line through one boundary vertex meets above and below
// it. Edges are compared in unrolled coordinates, u as the angle and v as the height, and possible
// hits are kept in a map ordered by height. The corner at the vertex then decides whether the
// region opens upwards, downwards, both or neither, and the nearest acceptable hit is taken for an
// open direction. Vertex coordinates, generator flags and the vertex's outgoing boundary half-edge
// must be up to date beforehand.
constexpr double kPi = 3.14159265358979323846;
using Crossing = CylinderOptimizer::GeneratorCrossing;

// Shifts all angles by pi (reduced at 2 pi) when two of them lie more than pi apart.
void wrap(std::initializer_list<double*> angles) {
  bool apart = false;
  for (double* a : angles) {
    for (double* b : angles) apart = apart || std::fabs(*a - *b) > kPi;
  }
  // The angles move together or not at all, so their differences stay comparable across the seam
  // at 2 pi.
  if (!apart) return;
  for (double* a : angles) {
    *a += kPi;
    if (*a >= 2.0 * kPi) *a -= 2.0 * kPi;
  }
}

double angular_distance(double a, double b) {
  wrap({&a, &b});
  return std::fabs(a - b);
}

Vec3 unit_towards(const Vec3& from, const Vec3& to) { return (to - from).normalized(); }

// Snapping onto `target` is refused when the generator from e is less axial than the lines
// from e's loop neighbours (that are not generators) to it.
bool snap_refused(const Vec3& axis, const DequeVertex& e, const DequeHalfedge& out,
                  const DequeHalfedge& before, const Vec3& target) {
  // The values are absolute cosines to the axis, so 1 is exactly axial and a larger value is more
  // axial. A tie does not refuse the snap.
  const double u0 = std::fabs(Vec3::dot(axis, unit_towards(e.position, target)));
  const double u1 = std::fabs(Vec3::dot(axis, unit_towards(before.origin->position, target)));
  const double u2 = std::fabs(Vec3::dot(axis, unit_towards(out.target_vertex()->position, target)));
  return (!out.generator && u0 < u2) || (!before.generator && u0 < u1);
}

// The generator from e to `target` is more axial than from e's neighbours (generators
// count as passing).
bool more_axial_than_neighbours(const Vec3& axis, const DequeVertex& e, const DequeHalfedge& out,
                                const DequeHalfedge& before, const Vec3& target) {
  // The comparison is strict, so a tie with a neighbour that is no generator fails here, unlike in
  // snap_refused.
  const double u0 = std::fabs(Vec3::dot(axis, unit_towards(e.position, target)));
  const bool beats_before =
      before.generator ||
      u0 > std::fabs(Vec3::dot(axis, unit_towards(before.origin->position, target)));
  const bool beats_out =
      out.generator ||
      u0 > std::fabs(Vec3::dot(axis, unit_towards(out.target_vertex()->position, target)));
  return beats_before && beats_out;
}

}  // namespace

// Appends at most one crossing per direction, the upward one first. The result is 0 when the open
// directions were served, which includes a corner that opens in neither, and kNoCrossing when an
// open direction has no acceptable hit.
int CylinderOptimizer::find_generator_crossings(const SurfaceFrame& frame, const DequeVertex& e,
                                                const std::vector<DequeHalfedge*>& loops,
                                                std::vector<GeneratorCrossing>& crossings) {
  const DequeMesh& mesh = *frame.mesh;
  const Vec3& axis = frame.surface->axis;
  const double r = frame.surface->radius;
  const double theta = e.u;
  const double ze = e.v;
  const Vec3 ne = surface_normal(frame, e.position);
  const DequeHalfedge& out = *e.halfedge;
  const DequeHalfedge& before = *out.prev;
  std::map<double, Crossing> candidates;
  std::set<int> handled;

  for (DequeHalfedge* c : loops) {
    const double w = c->length();
    const Vec3 m = c->point_at(0.5);
    const Vec3 d = c->direction();
    // The normal crossed with the edge direction points to the left of the edge; only edges that
    // have e on that side can be where the generator leaves the region.
    if (!(Vec3::dot(Vec3::cross(surface_normal(frame, m), d), m - e.position) < 0.0)) continue;
    const DequeVertex& c0 = *c->origin;
    const DequeVertex& c1 = *c->target_vertex();
    // An edge level with e meets the generator at e's own height and so lies neither above nor
    // below it.
    if (std::fabs(c0.v - ze) < 1e-5 && std::fabs(c1.v - ze) < 1e-5) continue;
    // The cosine limit drops edges whose midpoint normal is more than about 49 degrees away from
    // e's, such as those on the far side of the cylinder.
    if (handled.count(c->id) != 0 || Vec3::dot(ne, surface_normal(frame, m)) < 0.65 ||
        mesh.is_halfedge_deleted(c)) {
      continue;
    }
    double a0 = c0.u;
    double a1 = c1.u;
    // Equal end angles would make the division for t below one by zero.
    if (std::fabs(a0 - a1) < 1e-10) continue;
    double te = theta;
    wrap({&a0, &a1, &te});
    Crossing x;
    x.edge = c;
    // With end angles 1.0 and 1.4 and e at 1.1, t is 0.25; heights 2 and 6 then give an axial
    // position of 0.75 * 2 + 0.25 * 6 = 3. Values outside 0 to 1 mean that the generator passes
    // beside the edge.
    x.t = (a0 - te) / (a0 - a1);
    x.axial = (1.0 - x.t) * c0.v + x.t * c1.v;
    x.from_origin = std::fabs(x.t * w);
    x.from_end = std::fabs((1.0 - x.t) * w);
    x.angle_to_origin = std::fabs(a0 - te);
    x.angle_to_end = std::fabs(a1 - te);
    const bool inside = x.t >= 0.0 && x.t <= 1.0;
    if (c->generator && inside) {
      candidates.emplace(x.axial, x);
      continue;
    }
    // A near miss just before the edge's origin, less than 0.01 along the arc, may still count as
    // a hit on that vertex. Its height is extrapolated along the edge, which is why the selection
    // below checks the vertex's own height again.
    if (x.t < 0.0 && x.angle_to_origin * r < 0.0099999999 &&
        on_common_generator(frame, e.position, c0.position) &&
        (c->prev->generator || is_turning_vertex_on_generator(frame, *c, e.position)) &&
        x.from_end > x.from_origin) {
      if (out.target_vertex() == &c0 || !snap_refused(axis, e, out, before, c0.position)) {
        x.snap = 1;
        candidates.emplace(x.axial, x);
      }
    }
    if (!c->generator && x.t > 1.0 && x.angle_to_end * r < 0.0099999999 &&
        on_common_generator(frame, e.position, c1.position) &&
        (c->next->generator || is_turning_vertex_on_generator(frame, *c->next, e.position)) &&
        &c1 != before.origin && !snap_refused(axis, e, out, before, c1.position)) {
      x.snap = 1;
      candidates.emplace(x.axial, x);
    }
    if (inside && &c0 != &e && &c1 != &e) {
      const auto above = candidates.lower_bound(x.axial);
      // At exactly the same height an edge that crosses the generator replaces one that runs along
      // it; otherwise emplace keeps the entry already there.
      if (above != candidates.end() && above->first == x.axial && above->second.edge->generator) {
        candidates.erase(above);
      }
      candidates.emplace(x.axial, x);
      // A hit this close to an end belongs to the shared vertex, so the adjoining edge is skipped
      // if it comes later and the crossing is not entered twice.
      if (x.t > 0.99999) handled.insert(c->next->id);
      if (x.t < 1e-5) handled.insert(c->prev->id);
    }
  }

  const Vec3 o = out.direction();
  const Vec3 p = before.direction();
  // A and B are positive when the left side of the outgoing and of the incoming edge faces up the
  // axis. With the axis y, ne = z and both edges along x, both are 1: the region opens upwards and
  // not downwards.
  const double A = Vec3::dot(axis, Vec3::cross(ne, o));
  const double B = Vec3::dot(axis, Vec3::cross(ne, p));
  const double X = Vec3::dot(axis, p);
  const double Y = Vec3::dot(axis, o);
  const bool s = Vec3::dot(o, Vec3::cross(ne, p)) > 0.0;
  // This is the same condition as s, since swapping the two edges flips the sign of the triple
  // product; both hold at a left turn. There both sides have to face the same way, while at a
  // right turn one is enough. Generator edges at e close the direction in which they already run.
  const bool turns_back = Vec3::dot(p, Vec3::cross(ne, o)) < 0.0;
  const bool end_off = angular_distance(out.target_vertex()->u, theta) > 0.00099999999;
  const bool start_off = angular_distance(before.origin->u, theta) > 0.00099999999;
  bool up = A > 0.0 && (end_off || !out.generator) && !(B < 0.0 && turns_back) &&
            !(before.generator && X < 0.0) && (!out.generator || Y <= 0.0);
  if (B > 0.0 && (start_off || !before.generator)) {
    up = !((A < 0.0 && s) || (out.generator && Y > 0.0) || (before.generator && X < 0.0));
  }
  bool down = A < 0.0 && !(!end_off && out.generator) && !(B > 0.0 && turns_back) &&
              !(before.generator && X > 0.0) && (!out.generator || Y >= 0.0);
  if (B < 0.0 && (start_off || !before.generator)) {
    down = !((A > 0.0 && s) || (out.generator && Y < 0.0) || (before.generator && X > 0.0));
  }
  // At the tip of an axial spike both side values are practically zero, so the direction is taken
  // from the edges themselves.
  up = up || (X > 0.9999999999 && Y < -0.9999999999);
  down = down || (Y > 0.9999999999 && X < -0.9999999999);

  if (up) {
    if (candidates.empty()) return kNoCrossing;
    const Crossing* taken = nullptr;
    for (const auto& [axial, x] : candidates) {
      if (!(axial > ze + 1e-10)) continue;
      if (x.snap == 0) {
        taken = &x;
        break;
      }
      const DequeHalfedge& D = *x.edge;
      if (D.generator) continue;
      const Vec3& D0 = D.origin->position;
      const Vec3& D1 = D.target_vertex()->position;
      // A snapped hit needs its vertex truly above e, and a generator before it must come down
      // from further up; one that climbs to the vertex from e's side is refused.
      if (x.t < 0.0 && ze < D.origin->v && on_common_generator(frame, e.position, D0) &&
          more_axial_than_neighbours(axis, e, out, before, D0) &&
          (!D.prev->generator || Vec3::dot(axis, D.prev->direction()) < 0.0)) {
        taken = &x;
        break;
      }
      if (x.t > 1.0 && ze < D.target_vertex()->v && on_common_generator(frame, e.position, D1) &&
          more_axial_than_neighbours(axis, e, out, before, D1) &&
          (!D.next->generator || Vec3::dot(axis, D.next->direction()) > 0.0)) {
        taken = &x;
        break;
      }
    }
    if (taken == nullptr) return kNoCrossing;
    crossings.push_back(*taken);
    crossings.back().upward = true;
  }
  if (down) {
    const Crossing* taken = nullptr;
    // Read from the highest entry down, so the first acceptable one below e is the nearest.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      const Crossing& x = it->second;
      if (!(it->first < ze - 1e-10)) continue;
      if (x.snap == 0) {
        taken = &x;
        break;
      }
      const DequeHalfedge& D = *x.edge;
      if (D.origin->v > ze && D.target_vertex()->v > ze) continue;
      const Vec3& D0 = D.origin->position;
      const Vec3& D1 = D.target_vertex()->position;
      if (x.t < 0.0 && ze > D.origin->v && on_common_generator(frame, e.position, D0) &&
          more_axial_than_neighbours(axis, e, out, before, D0) &&
          (!D.prev->generator || Vec3::dot(axis, D.prev->direction()) > 0.0)) {
        taken = &x;
        break;
      }
      if (x.t > 1.0 && ze > D.target_vertex()->v && on_common_generator(frame, e.position, D1) &&
          more_axial_than_neighbours(axis, e, out, before, D1) &&
          (!D.next->generator || Vec3::dot(axis, D.next->direction()) < 0.0)) {
        taken = &x;
        break;
      }
    }
    // When both directions are open, the upward crossing is already in the list at this point, so
    // the result has to be checked before the list is used.
    if (taken == nullptr) return kNoCrossing;
    crossings.push_back(*taken);
    crossings.back().upward = false;
  }
  return 0;
}

}  // namespace KestGeometry
