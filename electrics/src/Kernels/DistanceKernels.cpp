/*
 * Computes closest points and distances between points, segments, lines, mesh edges and cylinders.
 * Segment and edge pairs go through one parameter solver, whose results are then snapped to end
 * points; the mesh variants also report whether the point belongs to a vertex or to the edge's
 * interior. Cylinder routines work from projections onto the axis. Results are written to
 * reference arguments, and the returned distance is measured between the points actually written,
 * after any snapping.
 */
#include "electrics/src/Kernels/DistanceKernels.h"

#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

namespace {

// A length along the segment, not a parameter. Snapping moves a point by less than this, so a
// distance between two snapped points differs from the exact one by less than 0.02.
constexpr double kSnap = 0.01;
constexpr double kCoincident = 1e-10;

// Parameters s on P0 + s u and t on Q0 + t v of the closest points. Without `clamp_t` the
// second argument is a line: t is neither clamped nor zeroed.
struct PairParameters {
  double s;
  double t;
};

// As pair_parameters, from u = p1 - p0, v = q1 - q0, w = p0 - q0, A = u . u and C = v . v.
[[gnu::always_inline]] inline PairParameters pair_parameters_of(const Vec3& u, const Vec3& v,
                                                                const Vec3& w, double A, double C,
                                                                bool clamp_t) {
  const double B = Vec3::dot(u, v);
  const double D = Vec3::dot(u, w);
  const double E = Vec3::dot(v, w);
  // Equals A * C times the squared sine of the angle between the segments. The threshold below is
  // absolute, so very short segments also take the parallel branch.
  const double den = A * C - B * B;

  double sN, sD, tN, tD;
  // Parallel segments start from s = 0 and rely on the clamping of t to move s. For (0,0)-(10,0)
  // against (4,1)-(8,1), tN = -16 is clamped to 0 and s becomes 40 / 100 = 0.4, giving (4,0) and
  // (4,1).
  if (den < 1e-8) {
    sN = 0.0;
    sD = 1.0;
    tN = E;
    tD = C;
  } else {
    // Numerators and denominators stay apart so that clamping can compare them without dividing.
    sN = B * E - C * D;
    sD = den;
    tN = A * E - B * D;
    tD = den;
    // Once s is fixed at an end, t must be solved again as the projection of that end onto the
    // second line: E / C for s = 0, (E + B) / C for s = 1.
    if (sN < 0.0) {
      sN = 0.0;
      tN = E;
      tD = C;
    } else if (sN > sD) {
      sN = sD;
      tN = E + B;
      tD = C;
    }
  }

  // Takes s multiplied by A, for a t that has just been fixed. Setting sN = sD means s = 1
  // whatever the denominator currently is. If the first segment is a point, A and the value are
  // both 0, which leaves 0 / 0 for the zero test at the end to catch.
  const auto reclamp_s = [&](double value) {
    if (value < 0.0) {
      sN = 0.0;
    } else if (value > A) {
      sN = sD;
    } else {
      sN = value;
      sD = A;
    }
  };
  if (C == 0.0) {
    // The second argument is a single point: the first point is that point's projection,
    // clamped to the segment.
    sN = 0.0;
    sD = 1.0;
    reclamp_s(-D);
    tN = 0.0;
    tD = 1.0;
  } else if (clamp_t) {
    if (tN < 0.0) {
      tN = 0.0;
      reclamp_s(-D);
    } else if (tN > tD) {
      tN = tD;
      // At t = 1 the best s is (B - D) / A; at t = 0 it is -D / A.
      reclamp_s(B - D);
    }
  }

  PairParameters result;
  // Tiny numerators become exactly 0 before any division, which also covers sD = 0 for a first
  // segment of no length. tD cannot be zero, because C == 0 was handled above.
  result.s = std::fabs(sN) < 1e-8 ? 0.0 : sN / sD;
  result.t = clamp_t && std::fabs(tN) < 1e-8 ? 0.0 : tN / tD;
  return result;
}

PairParameters pair_parameters(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1,
                               bool clamp_t) {
  const Vec3 u = p1 - p0;
  const Vec3 v = q1 - q0;
  return pair_parameters_of(u, v, p0 - q0, Vec3::dot(u, u), Vec3::dot(v, v), clamp_t);
}

enum class SnapEnd { Start, End, Inside };

struct SnappedPoint {
  Vec3 point;
  SnapEnd end;
};

// As snap, with u = p1 - p0 and its length.
[[gnu::always_inline]] inline SnappedPoint snap_along(const Vec3& p0, const Vec3& p1, const Vec3& u,
                                                      double length, double s) {
  // Turns the parameter into a length, so the tolerance is the same for long and short segments:
  // at length 2, s = 0.003 lies 0.006 from the start and snaps to p0. The start is tested first,
  // so a segment shorter than 0.01 collapses to p0.
  const double along = length * s;
  if (along < kSnap) return {p0, SnapEnd::Start};
  if (along > length - kSnap) return {p1, SnapEnd::End};
  return {p0 + s * u, SnapEnd::Inside};
}

SnappedPoint snap(const Vec3& p0, const Vec3& p1, double s) {
  const Vec3 u = p1 - p0;
  return snap_along(p0, p1, u, u.length(), s);
}

// The vertex an edge ends at: its twin's origin, or the next origin on an open border.
inline const KestGeometry::kest_Vertex& kernel_edge_end(const kest_Halfedge& h) {
  return h.twin != nullptr && h.twin->origin != nullptr ? *h.twin->origin : *h.next->origin;
}

const Vec3& edge_start(const kest_Halfedge& h) { return h.origin->position; }
const Vec3& edge_end(const kest_Halfedge& h) { return end_vertex(h).position; }

// Takes the end reported by the snapping, so that the primitive names the same place as the point.
EncodedPrimitive edge_element(const KestMesh& mesh, const kest_Halfedge& h, SnapEnd end) {
  switch (end) {
    case SnapEnd::Start:
      return vertex_primitive(mesh, h.origin->id);
    case SnapEnd::End:
      return vertex_primitive(mesh, end_vertex(h).id);
    case SnapEnd::Inside:
      break;
  }
  return edge_primitive(mesh, h.id);
}

// Projects x onto the axis line; the axis must have unit length, since the dot product is used
// directly as a distance.
Vec3 axis_foot(const Vec3& x, const KestGeometry::BrepSurfaceData& cylinder) {
  return cylinder.origin + Vec3::dot(x - cylinder.origin, cylinder.axis) * cylinder.axis;
}

}  // namespace

double point_segment_closest_point(const Vec3& x, const Vec3& p0, const Vec3& p1, Vec3& y) {
  const Vec3 e = p1 - p0;
  const double length = e.length();
  if (length == 0.0) {
    y = p0;
  } else {
    const Vec3 d = e / length;
    const double m = Vec3::dot(x - p0, d);
    if (m < kSnap) {
      y = p0;
    } else if (m > length - kSnap) {
      y = p1;
    } else {
      y = p0 + m * d;
    }
  }
  return (x - y).length();
}

// Neither clamps nor snaps: y may lie beyond p0 or p1. Coinciding p0 and p1 give p0.
double point_line_closest_point(const Vec3& x, const Vec3& p0, const Vec3& p1, Vec3& y) {
  const Vec3 e = p1 - p0;
  const double length = e.length();
  if (length == 0.0) {
    y = p0;
  } else {
    const Vec3 d = e / length;
    y = p0 + Vec3::dot(x - p0, d) * d;
  }
  return (x - y).length();
}

double segment_segment_closest_points(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                      const Vec3& q1, Vec3& a, Vec3& b) {
  const PairParameters st = pair_parameters(p0, p1, q0, q1, true);
  a = snap(p0, p1, st.s).point;
  b = snap(q0, q1, st.t).point;
  return (a - b).length();
}

double segment_line_closest_points(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                   const Vec3& q1, Vec3& a, Vec3& b) {
  const PairParameters st = pair_parameters(p0, p1, q0, q1, false);
  a = snap(p0, p1, st.s).point;
  // The point on the line is left unsnapped, even when it falls close to q0 or q1.
  b = q0 + st.t * (q1 - q0);
  return (a - b).length();
}

double line_line_closest_points(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1,
                                Vec3& a, Vec3& b) {
  const Vec3 u = p1 - p0;
  const Vec3 v = q1 - q0;
  const Vec3 w = p0 - q0;
  const double A = Vec3::dot(u, u);
  const double B = Vec3::dot(u, v);
  const double C = Vec3::dot(v, v);
  const double D = Vec3::dot(u, w);
  const double E = Vec3::dot(v, w);
  const double den = A * C - B * B;
  double s = 0.0;
  double t = 0.0;
  if (C == 0.0) {
    // The second line is a single point: the first point is its projection.
    if (A != 0.0) s = -D / A;
  } else if (den < 1e-8) {
    // For parallel lines D / B and E / C are the same ratio, so the larger divisor is used. s
    // stays 0, making p0 the point on the first line.
    t = C < B ? D / B : E / C;
  } else {
    s = (B * E - C * D) / den;
    t = (A * E - B * D) / den;
  }
  a = p0 + s * u;
  b = q0 + t * v;
  return (a - b).length();
}

// Returns the squared distance, unlike the other kernels here that return one: a point 3 away
// yields 9. The element may be null when the caller does not need it.
double point_edge_closest_point(const KestMesh& mesh, const Vec3& x, const kest_Halfedge& h,
                                Vec3& y, EncodedPrimitive* element) {
  const Vec3& p0 = edge_start(h);
  const Vec3& p1 = edge_end(h);
  const Vec3 e = p1 - p0;
  const double length = e.length();
  SnapEnd end = SnapEnd::Start;
  if (length == 0.0) {
    y = p0;
  } else {
    const Vec3 d = e / length;
    const double m = Vec3::dot(x - p0, d);
    if (m < kSnap) {
      y = p0;
    } else if (m > length - kSnap) {
      y = p1;
      end = SnapEnd::End;
    } else {
      y = p0 + m * d;
      end = SnapEnd::Inside;
    }
  }
  if (element != nullptr) *element = edge_element(mesh, h, end);
  return (x - y).squared_length();
}

double segment_edge_closest_points(const KestMesh& mesh, const Vec3& p0, const Vec3& p1,
                                   const kest_Halfedge& h, Vec3& a, Vec3& b,
                                   EncodedPrimitive& element_b) {
  const Vec3& q0 = edge_start(h);
  const Vec3& q1 = edge_end(h);
  const PairParameters st = pair_parameters(p0, p1, q0, q1, true);
  a = snap(p0, p1, st.s).point;
  const SnappedPoint on_edge = snap(q0, q1, st.t);
  b = on_edge.point;
  element_b = edge_element(mesh, h, on_edge.end);
  return (a - b).length();
}

bool edge_is_sharp(const kest_Halfedge& h) {
  if (h.next == nullptr || h.face == nullptr) return false;
  const Vec3 e = h.next->origin->position - h.origin->position;
  // Edges shorter than 1e-5 are never reported, border edges included.
  if (e.squared_length() < 1e-10) return false;
  if (h.twin == nullptr || h.twin->face == nullptr) return true;
  const Vec3& n1 = h.face->normal;
  const Vec3& n2 = h.twin->face->normal;
  // Lies in the face's plane and points into the face when its loop runs counter-clockwise about
  // the normal. The sign of n2 . w then tells which way the neighbour bends: for n1 = (0,0,1) and
  // w = (-1,0,0), a neighbour going down has normal (1,0,0) and t = -1, one going up has t = 1.
  const Vec3 w = Vec3::cross(n1, e).normalized();
  const double t = Vec3::dot(n2, w);
  // Coplanar neighbours have t = 0 and are accepted as well.
  if (t <= 0) return true;
  if (t > 0.01) return false;
  // Reached only for t above 0 and up to 0.01: a nearly flat joint passes, a neighbour folded back
  // with an opposing normal does not.
  return Vec3::dot(n1, n2) >= 0;
}

double edge_edge_closest_points(const KestMesh& mesh, const kest_Halfedge& h,
                                const kest_Halfedge& k, Vec3& a, EncodedPrimitive& element_a,
                                Vec3& b, EncodedPrimitive& element_b) {
  // One pass over both edges: each end vertex looked up once, each direction and squared
  // length computed once (the length is the root of the same sum).
  const KestGeometry::kest_Vertex& h1 = kernel_edge_end(h);
  const KestGeometry::kest_Vertex& k1 = kernel_edge_end(k);
  const Vec3& p0 = h.origin->position;
  const Vec3& p1 = h1.position;
  const Vec3& q0 = k.origin->position;
  const Vec3& q1 = k1.position;
  const Vec3 u = p1 - p0;
  const Vec3 v = q1 - q0;
  const double A = Vec3::dot(u, u);
  const double C = Vec3::dot(v, v);
  const PairParameters st = pair_parameters_of(u, v, p0 - q0, A, C, true);
  const SnappedPoint on_h = snap_along(p0, p1, u, std::sqrt(A), st.s);
  const SnappedPoint on_k = snap_along(q0, q1, v, std::sqrt(C), st.t);
  // Uses the end vertex already looked up instead of searching for it again through the twin.
  const auto element = [&](const kest_Halfedge& e, const KestGeometry::kest_Vertex& end, SnapEnd at) {
    switch (at) {
      case SnapEnd::Start:
        return vertex_primitive(mesh, e.origin->id);
      case SnapEnd::End:
        return vertex_primitive(mesh, end.id);
      case SnapEnd::Inside:
        break;
    }
    return edge_primitive(mesh, e.id);
  };
  a = on_h.point;
  element_a = element(h, h1, on_h.end);
  b = on_k.point;
  element_b = element(k, k1, on_k.end);
  return (a - b).length();
}

// Gathers everything the pair kernel needs from one edge, so it can be compared with many others
// without touching the mesh again. Direction and lengths are computed here and go stale if the
// vertices move.
KernelEdge kernel_edge(const KestMesh& mesh, const kest_Halfedge& h) {
  const KestGeometry::kest_Vertex& h1 = kernel_edge_end(h);
  KernelEdge out;
  out.p0 = h.origin->position;
  out.p1 = h1.position;
  out.u = out.p1 - out.p0;
  out.squared_length = Vec3::dot(out.u, out.u);
  out.length = std::sqrt(out.squared_length);
  out.start = vertex_primitive(mesh, h.origin->id);
  out.end = vertex_primitive(mesh, h1.id);
  out.inside = edge_primitive(mesh, h.id);
  return out;
}

// Needs no mesh, because the three possible primitives of each edge were encoded in advance and
// the snapped end just selects one.
double edge_edge_closest_points(const KernelEdge& h, const KernelEdge& k, Vec3& a,
                                EncodedPrimitive& element_a, Vec3& b, EncodedPrimitive& element_b) {
  // The same steps as for the half-edges, on the values kept per edge.
  const PairParameters st = pair_parameters_of(h.u, k.u, h.p0 - k.p0, h.squared_length, k.squared_length, true);
  const SnappedPoint on_h = snap_along(h.p0, h.p1, h.u, h.length, st.s);
  const SnappedPoint on_k = snap_along(k.p0, k.p1, k.u, k.length, st.t);
  const auto element = [](const KernelEdge& e, SnapEnd at) {
    switch (at) {
      case SnapEnd::Start:
        return e.start;
      case SnapEnd::End:
        return e.end;
      case SnapEnd::Inside:
        break;
    }
    return e.inside;
  };
  a = on_h.point;
  element_a = element(h, on_h.end);
  b = on_k.point;
  element_b = element(k, on_k.end);
  return (a - b).length();
}

// Yields f or null, never g. Only g's partner link is consulted, so swapping the arguments can
// change the answer.
const kest_Face* face_or_partner(const KestMesh&, const kest_Face& f, const kest_Face& g) {
  if (&g == &f || g.id == f.id || g.partner == f.id) return &f;
  return nullptr;
}

// Treats the cylinder as unbounded along its axis. With radius 2 around the z axis, (5,0,7) has
// its foot at (0,0,7) and maps to (2,0,7); points inside are pushed outwards in the same way.
Vec3 closest_point_on_cylinder(const Vec3& x, const KestGeometry::BrepSurfaceData& cylinder) {
  const Vec3 foot = axis_foot(x, cylinder);
  const Vec3 radial = x - foot;
  const double length = radial.length();
  // Within 1e-10 of the axis the radial vector is rounding noise and may even run along the
  // axis: take a fixed direction perpendicular to the axis instead.
  const Vec3 direction = length >= kCoincident
                             ? radial / length
                             : KestMath::perpendicular_pair(cylinder.axis).first;
  return foot + cylinder.radius * direction;
}

void cylinder_cylinder_connection(const KestGeometry::BrepSurfaceData& cylinder_a,
                                  const Vec3& x, Vec3& a,
                                  const KestGeometry::BrepSurfaceData& cylinder_b,
                                  const Vec3& z, Vec3& b) {
  const Vec3 foot_a = axis_foot(x, cylinder_a);
  const Vec3 foot_b = axis_foot(z, cylinder_b);
  const Vec3 joint = foot_b - foot_a;
  // Feet closer than 1e-5 define no direction, and a and b keep the values the caller passed in,
  // so they must be set beforehand.
  if (joint.squared_length() < 1e-10) return;
  const Vec3 e = joint.normalized();
  // Each point moves from its foot towards the other axis: feet 10 apart with radii 2 and 3 give
  // points at 2 and 7 along the joint.
  a = foot_a + cylinder_a.radius * e;
  b = foot_b - cylinder_b.radius * e;
}

const KestGeometry::kest_Vertex& end_vertex(const kest_Halfedge& h) { return kernel_edge_end(h); }

}  // namespace KestElectrics
