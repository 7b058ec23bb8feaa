/*
 * Builds closed outlines for circles, rectangles, ovals, thermals and thick lines and arcs, and
 * offers helpers to reverse, measure and convert them. An outline pairs its points with element
 * indices: the index at a point names the straight or arc element that leads to it, and the first
 * point has -1. The shapes run clockwise and end by repeating their first point; a ring's hole is
 * reversed. Indices are read from the size of the element list, so an element has to be appended
 * in exactly the order its points assumed. Symbol shapes stay in symbol units, with a thousandth
 * of their radius used to choose segment counts, while thick lines and arcs are in millimetres.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/math/Matrix.h"

namespace quorlitex {

namespace {

using KestECAD::ContourElement;
using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInch = 25.4;
// A curve error of 0 (or one far below the radius) would ask for unbounded point counts.
constexpr double kMaxSegments = 1048576.0;

// Rounds down and keeps the result between 1 and 1048576, so callers can divide by it: 12.1 gives
// 12. The negated tests also catch NaN, which becomes 1, and have to come before the cast, as
// casting a value outside the int range is undefined.
int truncated_count(double n) {
  if (!(n >= 1.0)) return 1;
  if (!(n < kMaxSegments)) return static_cast<int>(kMaxSegments);
  return static_cast<int>(n);
}

// The index the next appended element will get. It is right only if that element is appended
// before any other.
std::int64_t next_element(const ElementList& elements) {
  return static_cast<std::int64_t>(elements.size());
}

void push_point(Outline& outline, const Point2& p, std::int64_t element) {
  outline.points.push_back(p);
  outline.element_indices.push_back(element);
}

// Appends p with a new straight element.
void push_straight(Outline& outline, const Point2& p, ElementList& elements) {
  // The index is taken before the element is appended; the other way round it would point one too
  // far.
  push_point(outline, p, next_element(elements));
  elements.emplace_back(1, 0);
}

void push_arc_element(ElementList& elements, const Point2& centre, double radius,
                      bool clockwise) {
  elements.emplace_back(2, KestMath::Vec3d(centre.x, centre.y, 0.0), radius, clockwise ? 1 : 0,
                        0);
}

Point2 on_circle(const Point2& centre, double radius, double angle) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// Scales an inch radius first, because the curve error is in millimetres.
KestGeometry::CircleDiscretisation circle_grid(double curve_error, double radius, bool inch) {
  return KestGeometry::circle_segment_count(inch ? radius * kInch : radius, curve_error);
}

// Moves the points of outlines [first_outline, end) and the centres of elements
// [first_element, end) by offset.
void translate_new(OutlineList& outlines, ElementList& elements, std::size_t first_outline,
                   std::size_t first_element, const Point2& offset) {
  for (std::size_t i = first_outline; i < outlines.size(); ++i) {
    for (Point2& p : outlines[i].points) p += offset;
  }
  for (std::size_t i = first_element; i < elements.size(); ++i) {
    elements[i].origin.x += offset.x;
    elements[i].origin.y += offset.y;
  }
}

// Larger root t of |p + t u|^2 = radius^2 when the line cuts the circle on both sides of p.
bool cut_circle(const Point2& p, const Point2& u, double radius, Point2& out) {
  // Solves a t^2 + b t + c = 0. The product of the roots is c / a, so a negative value means one
  // root on either side of p, that is, p lies inside the circle. For p = (0, 1), u = (1, 0) and
  // radius 5, c is -24 and t is about 4.9. A direction of zero length leaves disc at 0 and fails.
  const double a = Point2::dot(u, u);
  const double b = 2.0 * Point2::dot(p, u);
  const double c = Point2::dot(p, p) - radius * radius;
  const double disc = b * b - 4.0 * a * c;
  if (!(disc > 0.0)) return false;
  if (!(c / a < 0.0)) return false;
  const double t = (-b + std::sqrt(disc)) / (2.0 * a);
  out = p + u * t;
  return true;
}

}  // namespace

// Returns the segment count and the signed step, whose product is the sweep. A chord spanning 2 *
// alpha strays from the circle by just the curve error, which gives n1; n2 asks for at least 8
// segments per full turn. With error 0.01, radius 1 and a half turn, alpha is about 0.1415, n1
// about 12.1 and n2 4, so the count is 12. An error above twice the radius, or a radius of 0,
// makes alpha NaN, and n2 decides alone.
std::pair<int, double> arc_segments(double curve_error, double radius, bool inch, double sweep) {
  if (inch) radius *= kInch;
  const double s = std::fabs(sweep);
  const double alpha = std::acos(1.0 - curve_error / radius);
  const double n1 = s / (2.0 * alpha) + 1.0;
  const double n2 = 4.0 * s / kPi;
  const int n = truncated_count(std::isnan(alpha) ? n2 : std::max(n1, n2));
  const double step = s / n;
  return {n, sweep < 0.0 ? -step : step};
}

// Adds the grid points first to last, both included, at multiples of the grid step from angle 0;
// an empty range adds none. They name an element not yet in the list, so the caller has to append
// the arc element next.
void append_grid_arc_points(const Point2& centre, double radius,
                            const KestGeometry::CircleDiscretisation& grid, int first, int last,
                            bool clockwise, Outline& outline, const ElementList& elements) {
  const std::int64_t element = next_element(elements);
  if (clockwise) {
    for (int k = first; k >= last; --k) push_point(outline, on_circle(centre, radius, k * grid.step), element);
  } else {
    for (int k = first; k <= last; ++k) push_point(outline, on_circle(centre, radius, k * grid.step), element);
  }
}

// Continues an outline that already ends at start, so start itself is not added. Grid points fill
// the inside of the arc, and end is pushed exactly as given so that the next segment joins without
// a gap. Returns false before changing anything when the two radii differ too much or are no
// numbers.
bool append_arc(double curve_error, const Point2& start, const Point2& end, const Point2& centre,
                bool inch, bool clockwise, Outline& outline, ElementList& elements) {
  const double radius = (start - centre).length();
  const double tolerance = inch ? 0.254 : 0.01;
  if (!(std::fabs(radius - (end - centre).length()) < tolerance)) return false;
  const KestGeometry::CircleDiscretisation grid = circle_grid(curve_error, radius, inch);
  const double a = (start - centre).polar_angle();
  const double b = (end - centre).polar_angle();
  const auto [first, last] = KestGeometry::arc_index_range(grid, a, b, clockwise);
  append_grid_arc_points(centre, radius, grid, first, last, clockwise, outline, elements);
  push_point(outline, end, next_element(elements));
  push_arc_element(elements, centre, radius, clockwise);
  return true;
}

// Begins at angle 0 and closes with the same start value instead of a computed full turn, so first
// and last point are exactly equal. A count of 8 gives 9 points and a single arc element.
void append_circle(double curve_error, const Point2& centre, double radius, bool inch,
                   bool clockwise, Outline& outline, ElementList& elements) {
  const KestGeometry::CircleDiscretisation grid = circle_grid(curve_error, radius, inch);
  const Point2 start(centre.x + radius, centre.y);
  push_point(outline, start, -1);
  if (clockwise) {
    append_grid_arc_points(centre, radius, grid, grid.count - 1, 1, true, outline, elements);
  } else {
    append_grid_arc_points(centre, radius, grid, 1, grid.count - 1, false, outline, elements);
  }
  push_point(outline, start, next_element(elements));
  push_arc_element(elements, centre, radius, clockwise);
}

void add_circle(double curve_error, double radius, bool inch, bool symbol_units,
                OutlineList& outlines, ElementList& elements) {
  Outline& outline = outlines.emplace_back();
  const Point2 origin(0.0, 0.0);
  if (!symbol_units) {
    append_circle(curve_error, origin, radius, false, true, outline, elements);
    return;
  }
  // The grid sees the physical radius; the shape stays in symbol units.
  append_circle(curve_error, origin, radius * 0.001, inch, true, outline, elements);
  for (Point2& p : outline.points) p *= 1000.0;
  elements.back().radius = radius;
}

void add_rectangle(double half_width, double half_height, OutlineList& outlines,
                   ElementList& elements) {
  const double a = half_width;
  const double b = half_height;
  Outline& outline = outlines.emplace_back();
  push_point(outline, {-a, -b}, -1);
  push_straight(outline, {-a, b}, elements);
  push_straight(outline, {a, b}, elements);
  push_straight(outline, {a, -b}, elements);
  push_straight(outline, {-a, -b}, elements);
}

void add_diamond(double half_width, double half_height, OutlineList& outlines,
                 ElementList& elements) {
  const double a = half_width;
  const double b = half_height;
  Outline& outline = outlines.emplace_back();
  push_point(outline, {-a, 0.0}, -1);
  push_straight(outline, {0.0, b}, elements);
  push_straight(outline, {a, 0.0}, elements);
  push_straight(outline, {0.0, -b}, elements);
  push_straight(outline, {-a, 0.0}, elements);
}

// An oval with its long side along x: ends of radius b around (e, 0) and, if both are round, (-e,
// 0); otherwise the left end is square.
void add_oval(double curve_error, double half_width, double half_height, bool inch,
              bool both_ends_round, OutlineList& outlines, ElementList& elements) {
  const double a = half_width;
  const double b = half_height;
  // An upright oval is built lying down and turned by 90 degrees. The arc centres need the same
  // turn as the points, (x, y) to (-y, x). The swapped sizes cannot enter this branch again, so
  // the recursion is one level deep.
  if (a < b) {
    const std::size_t first_element = elements.size();
    add_oval(curve_error, b, a, inch, both_ends_round, outlines, elements);
    KestECAD::rotate_outline_90(outlines.back());
    for (std::size_t i = first_element; i < elements.size(); ++i) {
      KestMath::Vec3d& c = elements[i].origin;
      c = KestMath::Vec3d(-c.y, c.x, c.z);
    }
    return;
  }
  // Two half circles with nothing between them are a plain circle; this avoids straight edges of
  // zero length.
  if (a == b && both_ends_round) {
    add_circle(curve_error, a, inch, true, outlines, elements);
    return;
  }
  // Distance of the arc centres from the middle: half sizes 50 and 20 put them at x = 30 and -30,
  // so the round ends reach 50.
  const double e = a - b;
  const auto [m, t] = arc_segments(curve_error, b * 0.001, inch, kPi);
  Outline& outline = outlines.emplace_back();
  // The elements are appended before the points here, and not in walking order, so their indices
  // are saved by name.
  const std::int64_t right_arc = next_element(elements);
  push_arc_element(elements, {e, 0.0}, b, true);
  if (both_ends_round) {
    const std::int64_t left_arc = next_element(elements);
    push_arc_element(elements, {-e, 0.0}, b, true);
    const std::int64_t bottom = next_element(elements);
    elements.emplace_back(1, 0);
    const std::int64_t top = next_element(elements);
    elements.emplace_back(1, 0);
    push_point(outline, {e, -b}, -1);
    push_point(outline, {-e, -b}, bottom);
    // Only the inner points of the half turn are computed; the tangent points are pushed exactly,
    // so rounding cannot bend the straight edges.
    for (int i = 1; i < m; ++i) {
      push_point(outline, {-e - b * std::sin(i * t), -b * std::cos(i * t)}, left_arc);
    }
    push_point(outline, {-e, b}, left_arc);
    push_point(outline, {e, b}, top);
  } else {
    const std::int64_t straight = next_element(elements);
    elements.emplace_back(1, 0);
    elements.emplace_back(1, 0);
    elements.emplace_back(1, 0);
    push_point(outline, {e, -b}, -1);
    push_point(outline, {-a, -b}, straight);
    push_point(outline, {-a, b}, straight + 1);
    push_point(outline, {e, b}, straight + 2);
  }
  // The right end is common to both forms and runs from the top down, closing on the first point.
  for (int i = 1; i < m; ++i) {
    push_point(outline, {e + b * std::sin(i * t), b * std::cos(i * t)}, right_arc);
  }
  push_point(outline, {e, -b}, right_arc);
}

void add_rounded_rectangle(double curve_error, double half_width, double half_height,
                           double corner_radius, bool inch, const bool (&rounded)[4],
                           OutlineList& outlines, ElementList& elements) {
  const double a = half_width;
  const double b = half_height;
  const double c = corner_radius;
  // The corners share one count and step for a quarter turn.
  const auto [m, t] = arc_segments(curve_error, c * 0.001, inch, kPi / 2.0);
  struct Corner {
    int flag;
    Point2 corner;
    Point2 centre;
    double start_angle;  // the first tangent point's direction from the centre
    Point2 first;        // tangent points
    Point2 second;
  };
  // Corners 2, 1, 4, 3 in walking order (clockwise from the left edge).
  const Corner corners[4] = {
      {1, {-a, b}, {-a + c, b - c}, kPi, {-a, b - c}, {-a + c, b}},
      {0, {a, b}, {a - c, b - c}, kPi / 2.0, {a - c, b}, {a, b - c}},
      {3, {a, -b}, {a - c, -b + c}, 0.0, {a, -b + c}, {a - c, -b}},
      {2, {-a, -b}, {-a + c, -b + c}, -kPi / 2.0, {-a + c, -b}, {-a, -b + c}},
  };
  Outline& outline = outlines.emplace_back();
  // Has to be the point where the last corner of the walk ends, otherwise the outline would not
  // close.
  push_point(outline, rounded[2] ? Point2(-a, -b + c) : Point2(-a, -b), -1);
  for (const Corner& k : corners) {
    if (!rounded[k.flag]) {
      push_straight(outline, k.corner, elements);
      continue;
    }
    // The straight edge appends its element at once, so the arc's index may be read only after it.
    // With half sizes 50 and 20 and radius 5, the upper left corner runs from (-50, 15) to (-45,
    // 20) around (-45, 15).
    push_straight(outline, k.first, elements);
    const std::int64_t arc = next_element(elements);
    for (int i = 1; i < m; ++i) push_point(outline, on_circle(k.centre, c, k.start_angle - i * t), arc);
    push_point(outline, k.second, arc);
    push_arc_element(elements, k.centre, c, true);
  }
}

// Builds one outline per sector, bounded by the outer circle, two gap edges parallel to the spokes
// and, where there is room, the inner circle. A false result can leave the sectors already built
// in the list. A count of 0 or less adds nothing and succeeds.
bool add_thermal_sectors(double curve_error, double outer_radius, double inner_radius,
                         double start_angle_degrees, int sector_count, double gap_width,
                         bool inch, OutlineList& outlines, ElementList& elements) {
  const double R = outer_radius;
  const double r = inner_radius;
  const double g = gap_width;
  // The limit is the chord of a quarter of the inner circle: for radius 10, a gap below about
  // 14.14 keeps the inner arcs. With wider gaps the two edges run on until they meet at a single
  // point.
  const bool inner_arcs = g < std::sin(kPi / 4.0) * 2.0 * r;
  if (sector_count <= 0) return true;
  const int k = sector_count;
  for (int i = 0; i < k; ++i) {
    Point2 u[2];
    Point2 p[2];
    // Side 0 belongs to the spoke where the sector begins and side 1 to the next one. Each edge is
    // shifted by half the gap into the sector, hence the opposite signs.
    for (int j = 0; j < 2; ++j) {
      const double theta = ((i + j) * 360.0 / k + start_angle_degrees) * kPi / 180.0;
      u[j] = Point2(std::cos(theta), std::sin(theta));
      const double side = j == 0 ? g / 2.0 : -g / 2.0;
      p[j] = Point2(-std::sin(theta), std::cos(theta)) * side;
    }
    Point2 P0, P1, P2, P3;
    // P1 and P3 are the outer ends of the first and second edge, P0 and P2 the inner ones. A gap
    // edge that misses a circle fails.
    if (!cut_circle(p[0], u[0], R, P1) || !cut_circle(p[1], u[1], R, P3)) return false;
    if (inner_arcs) {
      if (!cut_circle(p[0], u[0], r, P0) || !cut_circle(p[1], u[1], r, P2)) return false;
    } else {
      // Where the two gap lines meet.
      const double den = Point2::cross(u[0], u[1]);
      // Parallel edges never meet. This happens with one or two sectors, whose spokes point the
      // same or the opposite way.
      if (std::fabs(den) < 1e-12) return false;
      const double s = Point2::cross(p[1] - p[0], u[1]) / den;
      P0 = p[0] + u[0] * s;
    }
    Outline& outline = outlines.emplace_back();
    // Both arc elements are appended first, so their indices stay fixed while the straight edges
    // add theirs.
    const std::int64_t outer = next_element(elements);
    push_arc_element(elements, {0.0, 0.0}, R, true);
    const std::int64_t inner = next_element(elements);
    push_arc_element(elements, {0.0, 0.0}, r, false);

    push_point(outline, P3, -1);
    const double a3 = P3.polar_angle();
    // Brought into [-2 pi, 0), because the outer arc is walked clockwise even where the polar
    // angle wraps: from -170 to 100 degrees the difference of 270 becomes -90.
    double sweep = P1.polar_angle() - a3;
    while (sweep >= 0.0) sweep -= kTwoPi;
    while (sweep < -kTwoPi) sweep += kTwoPi;
    const auto [n_outer, step_outer] = arc_segments(curve_error, R * 0.001, inch, sweep);
    for (int q = 1; q < n_outer; ++q) push_point(outline, on_circle({0.0, 0.0}, R, a3 + q * step_outer), outer);
    push_point(outline, P1, outer);
    push_straight(outline, P0, elements);
    if (inner_arcs) {
      const double a0 = P0.polar_angle();
      // Brought into [0, 2 pi), as the inner arc runs back counter-clockwise.
      double inner_sweep = P2.polar_angle() - a0;
      while (inner_sweep < 0.0) inner_sweep += kTwoPi;
      while (inner_sweep >= kTwoPi) inner_sweep -= kTwoPi;
      const auto [n_inner, step_inner] = arc_segments(curve_error, r * 0.001, inch, inner_sweep);
      for (int q = 1; q < n_inner; ++q) push_point(outline, on_circle({0.0, 0.0}, r, a0 + q * step_inner), inner);
      push_point(outline, P2, inner);
    }
    push_straight(outline, P3, elements);
  }
  return true;
}

// Works in millimetres, with u along the line and n to its left. Square ends reach beyond both end
// points by the half width. For round ends, a line from (0, 0) to (10, 0) with half width 1 goes
// (0, 1), (10, 1), around to (10, -1), (0, -1) and around back.
void add_thick_line(double curve_error, const Point2& start, const Point2& end, bool round_ends,
                    double half_width, OutlineList& outlines, ElementList& elements) {
  const double w = half_width;
  const double beta = (end - start).polar_angle();
  const Point2 u(std::cos(beta), std::sin(beta));
  const Point2 n(-std::sin(beta), std::cos(beta));
  Outline& outline = outlines.emplace_back();
  if (!round_ends) {
    push_point(outline, start - u * w - n * w, -1);
    push_straight(outline, start - u * w + n * w, elements);
    push_straight(outline, end + u * w + n * w, elements);
    push_straight(outline, end + u * w - n * w, elements);
    push_straight(outline, start - u * w - n * w, elements);
    return;
  }
  push_point(outline, start + n * w, -1);
  push_straight(outline, end + n * w, elements);
  // Both radii are the half width by construction, so the radius test in append_arc has nothing to
  // refuse and the result is not read.
  append_arc(curve_error, end + n * w, end - n * w, end, false, true, outline, elements);
  push_straight(outline, start - n * w, elements);
  append_arc(curve_error, start - n * w, start + n * w, start, false, true, outline, elements);
}

// Chooses among three forms: a ring for a full turn, a chain of circles when the round ends
// overlap, and otherwise one outline of two arcs and two caps. Units are millimetres; false, with
// nothing added, when the radii at start and end differ by more than 0.01.
bool add_thick_arc(const OutlineTolerances& tolerances, const Point2& start, const Point2& end,
                   const Point2& centre, double half_width, bool clockwise,
                   OutlineList& outlines, ElementList& elements) {
  const double e = tolerances.first;
  const double w = half_width;
  const double a = (start - centre).length();
  if (!(std::fabs(a - (end - centre).length()) <= 0.01)) return false;
  const double sigma = (start - centre).polar_angle();
  const double epsilon = (end - centre).polar_angle();
  const std::size_t first_outline = outlines.size();
  const std::size_t first_element = elements.size();

  if (std::fabs(sigma - epsilon) < 1e-5) {
    // A full turn: a ring.
    add_circle(e, a + w, false, false, outlines, elements);
    // The parent number is 1-based, so the list size right after adding the outer circle is its
    // number.
    const std::uint64_t outer_number = outlines.size();
    // With a half width at or above the radius there is no opening left, and the ring is a full
    // disc.
    if (a - w > 0.0) {
      add_circle(e, a - w, false, false, outlines, elements);
      Outline& hole = outlines.back();
      hole.parent = outer_number;
      hole.role = 5;
      // The hole is walked backwards without mirroring, so its arc flag is flipped as well.
      reverse_outline(hole, elements, false);
    }
    // Circles are built around the origin, so they are moved as the last step.
    translate_new(outlines, elements, first_outline, first_element, centre);
    return true;
  }

  // Both directions become a counter-clockwise range from theta0 up to theta1; a clockwise arc
  // simply swaps its ends. From 170 to -170 degrees counter-clockwise gives 170 to 190, a sweep of
  // 20.
  double theta0 = 0.0;
  double theta1 = 0.0;
  if (!clockwise) {
    theta0 = sigma;
    theta1 = sigma > epsilon ? epsilon + kTwoPi : epsilon;
  } else {
    theta0 = epsilon;
    theta1 = sigma < epsilon ? sigma + kTwoPi : sigma;
  }
  const double s = theta1 - theta0;

  // A single outline would cross itself here. A chord is at most twice the radius, so this test
  // also takes the arcs clearly narrower than their pen, and Ri below cannot fall under 0 by more
  // than the radius tolerance allows.
  if ((start - end).length() < 2.0 * w) {
    // The round ends overlap: a chain of circles along the arc.
    const int n = arc_segments(e, a, false, s).first;
    // Both ends are included: 8 segments give 17 circles, each its own outline.
    for (int i = 0; i <= 2 * n; ++i) {
      const std::size_t outline_at = outlines.size();
      const std::size_t element_at = elements.size();
      add_circle(e, w, false, false, outlines, elements);
      translate_new(outlines, elements, outline_at, element_at,
                    on_circle(centre, a, theta0 + i * s / (2 * n)));
    }
    return true;
  }

  const Point2 A = on_circle(centre, a, theta0);
  const Point2 B = on_circle(centre, a, theta1);
  const double Ro = a + w;
  const double Ri = a - w;
  // Counted for the outer radius, which needs the finer division, and used for the inner arc too.
  const int n = arc_segments(e, Ro, false, s).first;
  const double q = s / n;
  // Segments per half-circle cap, at least 4. An error above twice the half width makes the value
  // NaN, which counts as 1 and is raised to 4.
  const int m = std::max(truncated_count(kPi / (2.0 * std::acos(1.0 - e / w)) + 1.0), 4);
  const double cap = kPi / m;
  // These map the unit circle onto the caps, with (1, 0) on the outer edge and (-1, 0) on the
  // inner one.
  const KestMath::Transform2D TA(A, false, theta0, w);
  const KestMath::Transform2D TB(B, false, theta1, w);

  Outline& outline = outlines.emplace_back();
  push_point(outline, TA.apply({1.0, 0.0}), -1);
  // Read again before each of the four parts, as each part appends its own element after its
  // points.
  std::int64_t element = next_element(elements);
  for (int i = 1; i < m; ++i) push_point(outline, TA.apply({std::cos(i * cap), -std::sin(i * cap)}), element);
  push_point(outline, TA.apply({-1.0, 0.0}), element);
  push_arc_element(elements, A, w, true);

  element = next_element(elements);
  // Starts at 1, since the cap before it already ended on the inner edge at theta0.
  for (int i = 1; i <= n; ++i) push_point(outline, on_circle(centre, Ri, theta0 + i * q), element);
  push_arc_element(elements, centre, Ri, false);

  element = next_element(elements);
  for (int i = 1; i < m; ++i) push_point(outline, TB.apply({-std::cos(i * cap), std::sin(i * cap)}), element);
  push_point(outline, TB.apply({1.0, 0.0}), element);
  push_arc_element(elements, B, w, true);

  element = next_element(elements);
  // Starts at n - 1 because the cap ended on the outer edge at theta1; i = 0 closes the outline.
  for (int i = n - 1; i >= 0; --i) push_point(outline, on_circle(centre, Ro, theta0 + i * q), element);
  push_arc_element(elements, centre, Ro, true);
  return true;
}

// Reverses the walking direction. Pass keep_arc_flags as true when the outline was also mirrored,
// since the arc directions then come out unchanged.
void reverse_outline(Outline& outline, ElementList& elements, bool keep_arc_flags) {
  std::reverse(outline.points.begin(), outline.points.end());
  // An index belongs to the segment leading to its point, so the -1 stays in front and the rest is
  // reversed: A B C A with -1, 0, 1, 2 becomes A C B A with -1, 2, 1, 0.
  if (outline.element_indices.size() > 1) {
    std::reverse(outline.element_indices.begin() + 1, outline.element_indices.end());
  }
  if (keep_arc_flags) return;
  // An arc's index is repeated at many points. The set flips each arc once; flipping per point
  // would undo itself for an even number.
  const std::set<std::int64_t> named(outline.element_indices.begin(),
                                     outline.element_indices.end());
  for (const std::int64_t index : named) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) continue;
    ContourElement& element = elements[static_cast<std::size_t>(index)];
    if (element.kind == 2) element.set_clockwise(!element.clockwise());
  }
}

// Sums twice the signed area under the edges, which is positive for a clockwise walk: (0, 0), (0,
// 1), (1, 1), (1, 0) gives 2. The last point is joined to the first, which adds nothing if the
// outline already repeats it. An empty outline or one without area counts as not clockwise.
bool is_clockwise(const Outline& outline) {
  const std::vector<Point2>& P = outline.points;
  if (P.empty()) return false;
  double sum = 0.0;
  for (std::size_t i = 0; i < P.size(); ++i) {
    const Point2& a = P[i];
    const Point2& b = P[i + 1 < P.size() ? i + 1 : 0];
    sum += (a.y + b.y) * (b.x - a.x);
  }
  return sum > 0.0;
}

// Scales from the given marks to the end. The call must be made once per range, as nothing records
// that it was converted.
void convert_outlines_to_mm(OutlineList& outlines, ElementList& elements,
                            std::size_t first_outline, std::size_t first_element, bool inch) {
  if (!inch) return;
  for (std::size_t i = first_outline; i < outlines.size(); ++i) {
    for (Point2& p : outlines[i].points) p *= kInch;
  }
  for (std::size_t i = first_element; i < elements.size(); ++i) {
    ContourElement& element = elements[i];
    if (element.kind != 2) continue;
    element.origin = element.origin * kInch;
    element.radius *= kInch;
  }
}

}  // namespace quorlitex
