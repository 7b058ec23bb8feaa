/*
 * Draws ring-shaped pads broken by gaps and appends each piece as a closed outline whose points
 * refer to entries of the element list. The general builders take one piece at a time: two gap
 * edges are laid beside neighbouring spokes, cut with the inner and outer circle or square, and
 * the cut points are joined by arcs or square corners. The open-cornered and the rounded square
 * pads use fixed shapes instead, and one round pad hands its checked sizes to add_thermal_sectors.
 * A false return means the parameters give no drawable pad; some empty cases return true without
 * drawing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ThermalSymbols.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace quorlitex {

namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Spoke j of n at the given start angle, radians.
double spoke(int j, int n, double angle_degrees) {
  // j may equal n, so the last piece ends a full turn on: four spokes from 45 degrees lie at 45,
  // 135, 225, 315 and 405.
  return (j * 360.0 / n + angle_degrees) * kPi / 180.0;
}

// A gap edge: the line o + t d, half a gap inside the piece (sign +1 for the piece's first
// edge, -1 for its second).
struct GapEdge {
  Point2 o;
  Point2 d;
};

// Sign +1 shifts the line to the left of the spoke's direction and -1 to the right, each time into
// the piece. At theta 0 with gap 10 and sign +1 it starts at (0,5) and runs along (1,0).
GapEdge gap_edge(double theta, double gap, double sign) {
  GapEdge e;
  e.d = Point2(std::cos(theta), std::sin(theta));
  e.d.normalize();
  const double g = sign * gap / 2.0;
  e.o = Point2(-std::sin(theta), std::cos(theta)) * g;
  return e;
}

// Where the edge leaves the circle of radius r round the origin; false unless its base point
// lies strictly inside.
bool edge_circle(const GapEdge& e, double r, Point2& out) {
  const double a = Point2::dot(e.d, e.d);
  const double b = 2.0 * Point2::dot(e.d, e.o);
  const double c = Point2::dot(e.o, e.o) - r * r;
  const double disc = b * b - 4.0 * a * c;
  if (!(disc > 0.0)) return false;
  const double root = std::sqrt(disc);
  const double t1 = (-b - root) / (2.0 * a);
  const double t2 = (root - b) / (2.0 * a);
  // The roots have opposite signs only when the base point is inside the circle, and the positive
  // one is where the line leaves. With o = (0,5), d = (1,0) and r = 13 it is 12, giving (12,5).
  if (!(t1 * t2 < 0.0)) return false;
  out = e.o + e.d * std::max(t1, t2);
  return true;
}

// Where the edge leaves the square of half size r; side 0 right, 1 top, 2 left, 3 bottom.
bool edge_square(const GapEdge& e, double r, Point2& out, int& side) {
  // Keeps the nearer of the vertical and the horizontal side the line heads for; on a tie the
  // vertical one stays. At 90 degrees cos gives about 6e-17 instead of 0, so the right side is
  // found extremely far off and the top wins.
  double t = DBL_MAX;
  side = -1;
  if (e.d.x > 0.0) {
    const double v = (r - e.o.x) / e.d.x;
    if (v < DBL_MAX) {
      t = v;
      side = 0;
    }
  } else if (e.d.x < 0.0) {
    const double v = (-r - e.o.x) / e.d.x;
    if (v < DBL_MAX) {
      t = v;
      side = 2;
    }
  }
  if (e.d.y > 0.0 && (r - e.o.y) / e.d.y < t) {
    t = (r - e.o.y) / e.d.y;
    side = 1;
  } else if (e.d.y < 0.0 && (-r - e.o.y) / e.d.y < t) {
    t = (-r - e.o.y) / e.d.y;
    side = 3;
  }
  if (side < 0) return false;
  out = e.o + e.d * t;
  return true;
}

// Corner m lies between side m and side m + 1, counted counter-clockwise from the right. The walks
// may pass numbers above 3, which wrap round.
Point2 corner(int m, double r) {
  static const Point2 corners[4] = {{1.0, 1.0}, {-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}};
  return corners[((m % 4) + 4) % 4] * r;
}

// Corners passed clockwise from side `from` back to side `to` of a square ring's outside.
template <class Append>
void outer_corner_walk(int from, int to, int n, double r, Append append) {
  // Adding 4 lets the walk count down past side 0: from side 0 to side 3, e becomes 4 and only
  // corner 3, the bottom right, is passed. From a side to itself there is no corner, except that a
  // single piece goes round all four.
  int e = from;
  if (e < to || (n == 1 && e == to)) e += 4;
  for (int m = e - 1; m >= to; --m) append(corner(m, r));
}

// Corners passed counter-clockwise from side `from` to side `to` of a square hole.
template <class Append>
void inner_corner_walk(int from, int to, int n, double r, Append append) {
  int e = to;
  if (e < from || (n == 1 && e == from)) e += 4;
  for (int m = from; m <= e - 1; ++m) append(corner(m, r));
}

void push_point(Outline& outline, const Point2& p, std::int64_t element) {
  outline.points.push_back(p);
  outline.element_indices.push_back(element);
}

void push_straight(Outline& outline, const Point2& p, ElementList& elements) {
  push_point(outline, p, static_cast<std::int64_t>(elements.size()));
  elements.emplace_back(1, 0);
}

void push_arc_element(ElementList& elements, const Point2& centre, double radius, bool clockwise) {
  elements.emplace_back(2, KestMath::Vec3d(centre.x, centre.y, 0.0), radius, clockwise ? 1 : 0, 0);
}

// A polygon of straight elements; the first point gets -1.
void append_polygon(const std::vector<Point2>& points, OutlineList& outlines, ElementList& elements) {
  Outline& outline = outlines.emplace_back();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      push_point(outline, points[i], -1);
    } else {
      push_straight(outline, points[i], elements);
    }
  }
}

// Sweep from angle a counter-clockwise to angle b, in [0, 2 pi).
double ccw_sweep(double a, double b) {
  if (a > b) b += kTwoPi;
  return b - a;
}

}  // namespace

// Each piece is a ring section with half-round ends of radius w, and tau turns the gap edges away
// from the spokes to make room for them. Outer 100, inner 60 and gap 10 give w = 10, rm = 40, tau
// about 0.255 and alpha about 0.125; n * (tau + alpha) has to stay below pi, which allows up to
// eight pieces.
bool add_round_thermal_rounded(double curve_error, const ThermalParameters& p, bool inch, OutlineList& outlines,
                               ElementList& elements) {
  const double ro = p.outer / 2.0;
  const double ri = p.inner / 2.0;
  const int n = p.count;
  if (n == 0 || ro == 0.0 || p.gap == 0.0) return false;
  const double w = (ro - ri) / 2.0;
  const double rm = (ro + ri) / 2.0;
  const double tau = std::tan(w / rm);
  // A gap above 2 * rm makes asin return NaN; the negated less-than below lets NaN fail as well.
  const double alpha = std::asin(p.gap / 2.0 / rm);
  // Ends and gaps must leave room on the ring (a gap wider than the ring fails too).
  if (!(2.0 * n * rm * tau + 2.0 * n * rm * alpha < kTwoPi * rm)) return false;
  for (int k = 0; k < n; ++k) {
    const GapEdge e0 = gap_edge(spoke(k, n, p.angle) + tau, p.gap, 1.0);
    const GapEdge e1 = gap_edge(spoke(k + 1, n, p.angle) - tau, p.gap, -1.0);
    Point2 A, B, C, D;
    if (!edge_circle(e0, ri, A) || !edge_circle(e0, ro, B) || !edge_circle(e1, ri, C) || !edge_circle(e1, ro, D))
      return false;
    Outline& outline = outlines.emplace_back();
    const auto base = static_cast<std::int64_t>(elements.size());
    const Point2 m1 = (A + B) * 0.5;
    const Point2 m2 = (C + D) * 0.5;
    // The elements are appended as outer arc, inner arc, first end, second end, while the points
    // run outer arc, first end, inner arc, second end. Hence base + 2 is used before base + 1
    // below.
    push_arc_element(elements, {0.0, 0.0}, ro, true);
    push_arc_element(elements, {0.0, 0.0}, ri, false);
    push_arc_element(elements, m1, w, true);
    push_arc_element(elements, m2, w, true);

    push_point(outline, D, -1);
    // Outer arc, clockwise from D to B.
    const double pd = D.polar_angle();
    double pb = B.polar_angle();
    if (pd > pb) pb += kTwoPi;
    {
      // pb is now at least pd, so taking off a full turn gives the negative, clockwise sweep: D at
      // 80 and B at 10 degrees give 370 - 80 - 360 = -70.
      const auto [m, s] = arc_segments(curve_error, ro * 0.001, inch, pb - pd - kTwoPi);
      for (int i = 1; i < m; ++i) push_point(outline, Point2(std::cos(pd + i * s), std::sin(pd + i * s)) * ro, base);
      push_point(outline, B, base);
    }
    // First end, half a turn clockwise from B to A (start angle measured at the origin).
    {
      const double start = A.polar_angle();
      const auto [m, s] = arc_segments(curve_error, w * 0.001, inch, -kPi);
      for (int i = 1; i < m; ++i)
        push_point(outline, m1 + Point2(std::cos(start + i * s), std::sin(start + i * s)) * w, base + 2);
      push_point(outline, A, base + 2);
    }
    // Inner arc, counter-clockwise from A to C.
    {
      const double pa = A.polar_angle();
      const auto [m, s] = arc_segments(curve_error, ri * 0.001, inch, ccw_sweep(pa, C.polar_angle()));
      for (int i = 1; i < m; ++i) push_point(outline, Point2(std::cos(pa + i * s), std::sin(pa + i * s)) * ri, base + 1);
      push_point(outline, C, base + 1);
    }
    // Second end, half a turn clockwise from C to D.
    {
      const double pc = C.polar_angle();
      // Seen from the centre of this end, C lies towards the origin, hence the half turn added to
      // its polar angle.
      const double beta = pc > kPi ? pc - kPi : pc + kPi;
      const auto [m, s] = arc_segments(curve_error, w * 0.001, inch, -kPi);
      for (int i = 1; i < m; ++i)
        push_point(outline, m2 + Point2(std::cos(beta + i * s), std::sin(beta + i * s)) * w, base + 3);
      push_point(outline, D, base + 3);
    }
  }
  return true;
}

bool add_round_thermal_square(double curve_error, const ThermalParameters& p, bool inch, OutlineList& outlines,
                              ElementList& elements) {
  const double ro = p.outer / 2.0;
  const double ri = p.inner / 2.0;
  if (ro == 0.0) return true;
  if (p.gap == 0.0 || !(p.gap < std::sin(kPi / 4.0) * 2.0 * ro)) return false;
  return add_thermal_sectors(curve_error, ro, ri, p.angle, p.count, p.gap, inch, outlines, elements);
}

// Each outline runs from P3 clockwise along the outside to P1, in to P0, counter-clockwise along
// the hole to P2 and back. With four spokes from 0 degrees the first piece is an L round the top
// right corner; from 45 degrees both its edges leave through the top side and no corner is passed.
bool add_square_thermal(const ThermalParameters& p, OutlineList& outlines, ElementList& elements) {
  const double A = p.outer / 2.0;
  const double a = p.inner / 2.0;
  const int n = p.count;
  if (A == 0.0 || n <= 0) return true;
  for (int k = 0; k < n; ++k) {
    const GapEdge e0 = gap_edge(spoke(k, n, p.angle), p.gap, 1.0);
    const GapEdge e1 = gap_edge(spoke(k + 1, n, p.angle), p.gap, -1.0);
    Point2 P0, P1, P2, P3;
    int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    if (!edge_square(e0, a, P0, s0) || !edge_square(e0, A, P1, s1) || !edge_square(e1, a, P2, s2) ||
        !edge_square(e1, A, P3, s3))
      return false;
    std::vector<Point2> points{P3};
    outer_corner_walk(s3, s1, n, A, [&](const Point2& c) { points.push_back(c); });
    points.push_back(P1);
    points.push_back(P0);
    inner_corner_walk(s0, s2, n, a, [&](const Point2& c) { points.push_back(c); });
    points.push_back(P2);
    points.push_back(P3);
    append_polygon(points, outlines, elements);
  }
  return true;
}

bool add_square_thermal_open(const ThermalParameters& p, OutlineList& outlines, ElementList& elements) {
  const double A = p.outer / 2.0;
  const double a = p.inner / 2.0;
  const int n = p.count;
  // The angle is an integer capture.
  const long long q = std::llround(p.angle);
  if (A == 0.0 || !(A > a) || q % 45 != 0 || (n != 1 && n != 2 && n != 4)) return true;
  const bool square_cut = q % 90 == 0;
  double h = 0.0;
  if (square_cut) {
    h = p.gap / 2.0;
    if (!(h < a)) return false;
  } else {
    // A gap across a corner takes equal lengths off both sides. With inner 60 and gap 10, v is
    // 7.07 and h 22.93, and the distance from (22.93, 30) to (30, 22.93) is the gap of 10.
    const double v = p.gap * std::sqrt(2.0) * 0.5;
    if (!(v < a)) return false;
    h = a - v;
  }
  for (int k = 0; k < n; ++k) {
    std::vector<Point2> points;
    long long turn = 0;
    if (n == 1 && square_cut) {
      points = {{A, h}, {A, A}, {-A, A}, {-A, -A}, {A, -A}, {A, -h}, {a, -h},
                {a, -a}, {-a, -a}, {-a, a}, {a, a}, {a, h}, {A, h}};
      turn = q;
    } else if (n == 1) {
      points = {{h, A}, {-A, A}, {-A, -A}, {A, -A}, {A, h}, {a, h}, {a, -a}, {-a, -a}, {-a, a}, {h, a}, {h, A}};
      turn = q - 45;
    } else if (n == 2 && square_cut) {
      points = {{A, h}, {A, A}, {-A, A}, {-A, h}, {-a, h}, {-a, a}, {a, a}, {a, h}, {A, h}};
      turn = q + 180 * k;
    } else if (n == 2) {
      points = {{h, A}, {-A, A}, {-A, -h}, {-a, -h}, {-a, a}, {h, a}, {h, A}};
      turn = q - 45 + 180 * k;
    } else if (square_cut) {
      points = {{A, h}, {A, A}, {h, A}, {h, a}, {a, a}, {a, h}, {A, h}};
      turn = q + 90 * k;
    } else {
      points = {{h, A}, {-h, A}, {-h, a}, {h, a}, {h, A}};
      turn = q - 45 + 90 * k;
    }
    // The shapes above have an opening at 0 degrees, or at 45 for corner cuts, hence the q - 45.
    // turn is thus a multiple of 90, and swapping coordinates rotates without rounding; a turn of
    // -90 becomes 270.
    turn = ((turn % 360) + 360) % 360;
    for (Point2& pt : points) {
      const Point2 v = pt;
      if (turn == 90) {
        pt = Point2(-v.y, v.x);
      } else if (turn == 180) {
        pt = Point2(-v.x, -v.y);
      } else if (turn == 270) {
        pt = Point2(v.y, -v.x);
      } else if (turn != 0) {
        return false;
      }
    }
    append_polygon(points, outlines, elements);
  }
  return true;
}

bool add_square_thermal_rounded(double curve_error, const ThermalParameters& p, OutlineList& outlines,
                                ElementList& elements) {
  const double A = p.outer / 2.0;
  const double a = p.inner / 2.0;
  if (A == 0.0 || !(A > a) || p.angle != 45.0 || p.count != 4 || p.gap == 0.0) return false;
  const double w = (A - a) / 2.0;
  const double rm = (A + a) / 2.0;
  // Pulls the bar ends back from the corners. Outer 100, inner 60 and gap 10 give w = 10, rm = 40
  // and e = 21.2; neighbouring ends (18.8, 40) and (40, 18.8) are 30 apart, which leaves the gap
  // of 10 once each end reaches w further.
  const double e = (2.0 * w + p.gap) * 0.7071067811865476;
  // A - w equals rm, so this asks that rm - e is not negative; otherwise the two ends of a bar
  // would change places.
  if (!(e + w <= A)) return false;
  // Top, left, bottom, right; coordinates stay in symbol units.
  const Point2 bars[4][2] = {{{rm - e, rm}, {e - rm, rm}},
                             {{-rm, rm - e}, {-rm, e - rm}},
                             {{e - rm, -rm}, {rm - e, -rm}},
                             {{rm, e - rm}, {rm, rm - e}}};
  for (const auto& bar : bars) add_thick_line(curve_error, bar[0], bar[1], true, w, outlines, elements);
  return true;
}

bool add_square_round_thermal(double curve_error, const ThermalParameters& p, bool inch, OutlineList& outlines,
                              ElementList& elements) {
  const double A = p.outer / 2.0;
  const double ri = p.inner / 2.0;
  const int n = p.count;
  if (A == 0.0 || !(ri < A) || p.gap == 0.0 || !(p.gap < A)) return false;
  // When the hole is small against the gap, the piece gets the crossing point of its two gap edges
  // instead of an inner arc. For gap 10, arcs need an inner size above about 14.1.
  const bool inner_arcs = std::sin(kPi / 4.0) * 2.0 * ri > p.gap;
  if (n <= 0) return true;
  for (int k = 0; k < n; ++k) {
    const GapEdge e0 = gap_edge(spoke(k, n, p.angle), p.gap, 1.0);
    const GapEdge e1 = gap_edge(spoke(k + 1, n, p.angle), p.gap, -1.0);
    Point2 I0, I1, O0, O1;
    int s0 = 0, s1 = 0;
    if (inner_arcs && (!edge_circle(e0, ri, I0) || !edge_circle(e1, ri, I1))) return false;
    if (!edge_square(e0, A, O0, s0) || !edge_square(e1, A, O1, s1)) return false;
    if (!inner_arcs) {
      const double den = Point2::cross(e0.d, e1.d);
      // With one or two spokes the edges are parallel and have no crossing point. With four spokes
      // from 0 degrees and gap 10 they cross at (5,5).
      if (std::fabs(den) < 1e-12) return false;
      const double t = Point2::cross(e1.o - e0.o, e1.d) / den;
      I0 = e0.o + e0.d * t;
    }
    Outline& outline = outlines.emplace_back();
    push_point(outline, O1, -1);
    outer_corner_walk(s1, s0, n, A, [&](const Point2& c) { push_straight(outline, c, elements); });
    push_straight(outline, O0, elements);
    push_straight(outline, I0, elements);
    if (inner_arcs) {
      const double p0 = I0.polar_angle();
      const auto [m, s] = arc_segments(curve_error, ri * 0.001, inch, ccw_sweep(p0, I1.polar_angle()));
      const auto arc = static_cast<std::int64_t>(elements.size());
      for (int i = 1; i < m; ++i) push_point(outline, Point2(std::cos(p0 + i * s), std::sin(p0 + i * s)) * ri, arc);
      push_point(outline, I1, arc);
      push_arc_element(elements, {0.0, 0.0}, ri, false);
    }
    push_straight(outline, O1, elements);
  }
  return true;
}

}  // namespace quorlitex
