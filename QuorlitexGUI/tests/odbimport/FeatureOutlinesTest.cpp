// Feature outlines: segment counts, arcs and circles on their grid, the symbol shapes, thick
// lines and arcs, reversal, orientation and the inch conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"

namespace {

using namespace quorlitex;
using KestECAD::ContourElement;
using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kPi = 3.141592653589793;

// Every point names an element of the list (the first -1), sizes agree, the outline closes.
void expect_well_formed(const Outline& o, const ElementList& elements, const std::string& what) {
  // A failed ASSERT ends this helper only; the calling test goes on with its next check.
  ASSERT_EQ(o.points.size(), o.element_indices.size()) << what;
  ASSERT_FALSE(o.points.empty()) << what;
  // The first point ends no segment, so it has no element to name. Each later index names the
  // segment that arrives at its point.
  EXPECT_EQ(o.element_indices.front(), -1) << what;
  for (std::size_t i = 1; i < o.element_indices.size(); ++i) {
    EXPECT_GE(o.element_indices[i], 0) << what << " point " << i;
    EXPECT_LT(o.element_indices[i], static_cast<std::int64_t>(elements.size()))
        << what << " point " << i;
  }
  EXPECT_NEAR(o.points.front().x, o.points.back().x, 1e-9) << what;
  EXPECT_NEAR(o.points.front().y, o.points.back().y, 1e-9) << what;
}

KestMath::BoundingBox2D box_of(const Outline& o) { return KestECAD::outline_bounding_box(o); }

// The count is trunc(sweep / (2 acos(1 - error / radius)) + 1). For radius 1, error 0.03 and a
// full turn that is trunc(12.8 + 1) = 13, and for a quarter trunc(3.2 + 1) = 4.
TEST(ArcSegments, CountsAndSteps) {
  struct Case {
    const char* name;
    double error, radius;
    bool inch;
    double sweep;
    int count;
  };
  // An error of zero makes the acos zero and the quotient infinite, so the count needs an upper
  // bound.
  const int capped = 1048576;
  // The error is in millimetres even where the radius is in inches, so 1 / 25.4 inch must give the
  // same 13 steps as 1 mm. Where the error is too large for the radius the step is 45 degrees: a
  // quarter gets 2 and a half turn 4. At least one segment is returned, even for a zero sweep.
  const Case cases[] = {
      {"full circle r 1 e 0.03", 0.03, 1.0, false, 2 * kPi, 13},
      {"same radius in inches", 0.03, 1.0 / 25.4, true, 2 * kPi, 13},
      {"quarter, error twice the radius", 2.0, 1.0, false, kPi / 2, 2},
      {"quarter, error above twice the radius", 5.0, 1.0, false, kPi / 2, 2},
      {"negative sweep", 0.03, 1.0, false, -kPi / 2, 4},
      {"tiny sweep gives one", 0.03, 1.0, false, 1e-6, 1},
      {"zero sweep gives one", 0.03, 1.0, false, 0.0, 1},
      {"zero radius takes the 45-degree rule", 0.03, 0.0, false, kPi, 4},
      {"zero curve error is capped", 0.0, 1.0, false, kPi, capped},
  };
  for (const Case& c : cases) {
    const auto [n, step] = arc_segments(c.error, c.radius, c.inch, c.sweep);
    EXPECT_EQ(n, c.count) << c.name;
    // The count stays positive and the step carries the sign of the sweep. The step is the sweep
    // shared out evenly, not the largest angle the error would permit.
    EXPECT_DOUBLE_EQ(step * n, c.sweep) << c.name;
  }
}

TEST(CircleOutlines, PointCountsElementAndOrientation) {
  struct Case {
    const char* name;
    double error, radius;
    // In symbol units the radius counts microns, or mils when `inch` is set. Outside them it is
    // taken as it stands and `inch` has no effect.
    bool inch, symbol_units;
    int segments;
  };
  // Radius 0.01 is smaller than the error, so the 45-degree step applies and a full turn keeps 8
  // segments. 1000 mils needs 65, worked out from the radius in millimetres.
  const Case cases[] = {
      {"radius 1 mm", 0.03, 1.0, false, false, 13},
      {"small circle keeps 8", 0.03, 0.01, false, false, 8},
      {"inch flag ignored outside symbol units", 0.03, 1.0, true, false, 13},
      {"1000 microns", 0.03, 1000.0, false, true, 13},
      // 1000 mils = 25.4 mm.
      {"1000 mils", 0.03, 1000.0, true, true,
       static_cast<int>(kPi / std::acos(1.0 - 0.03 / 25.4) + 1.0)},
  };
  for (const Case& c : cases) {
    OutlineList outlines;
    // Indices must count from the whole shared list: with two elements there already, the new
    // circle is number 2.
    ElementList elements(2, ContourElement(1, 0));  // indices start after existing elements
    add_circle(c.error, c.radius, c.inch, c.symbol_units, outlines, elements);
    ASSERT_EQ(outlines.size(), 1u) << c.name;
    const Outline& o = outlines[0];
    expect_well_formed(o, elements, c.name);
    // One point more than segments, because the closing point repeats the first.
    EXPECT_EQ(o.points.size(), static_cast<std::size_t>(c.segments + 1)) << c.name;
    EXPECT_EQ(o.points.front(), o.points.back()) << c.name;
    EXPECT_EQ(o.points.front(), Point2(c.radius, 0.0)) << c.name;
    ASSERT_EQ(elements.size(), 3u) << c.name;
    for (std::size_t i = 1; i < o.element_indices.size(); ++i) EXPECT_EQ(o.element_indices[i], 2);
    EXPECT_EQ(elements[2].kind, 2) << c.name;
    // Radius and points stay in the unit they were given in; the conversion to millimetres serves
    // only the segment count.
    EXPECT_EQ(elements[2].radius, c.radius) << c.name;
    EXPECT_TRUE(elements[2].clockwise()) << c.name;
    EXPECT_EQ(elements[2].axis, KestMath::Vec3d(0, 0, 1)) << c.name;
    EXPECT_TRUE(is_clockwise(o)) << c.name;
    // The radii run from 0.01 to 1000, so the tolerance grows with them.
    for (const Point2& p : o.points) EXPECT_NEAR(p.length(), c.radius, 1e-9 * c.radius) << c.name;
    // Defaults of a new outline.
    EXPECT_EQ(o.parent, ~std::uint64_t{0});
    EXPECT_EQ(o.net, -1);
    EXPECT_EQ(o.role, 1u);
    EXPECT_EQ(o.cti, 0);
    EXPECT_TRUE(o.keep);
  }
}

TEST(CircleOutlines, CounterClockwiseCircleOnAnOutline) {
  Outline o;
  ElementList elements;
  // Unlike add_circle, this writes into an outline the caller owns and takes a centre. The walk
  // starts at the centre plus the radius along x, (6, 1), and makes 13 segments with a closing
  // point.
  append_circle(0.03, {5.0, 1.0}, 1.0, false, false, o, elements);
  ASSERT_EQ(o.points.size(), 14u);
  EXPECT_FALSE(is_clockwise(o));
  EXPECT_EQ(o.points.front(), Point2(6.0, 1.0));
  EXPECT_FALSE(elements.at(0).clockwise());
  EXPECT_EQ(elements[0].origin, KestMath::Vec3d(5.0, 1.0, 0.0));
}

// An arc does not divide its own sweep: its inner points lie on fixed angles k * 2 pi / 13 of the
// full circle. Both directions therefore pass through the same points in opposite order.
TEST(ArcAppend, GridPointsBetweenTheEnds) {
  // Radius 1, error 0.03: 13 grid steps of 2 pi / 13.
  const double d = 2 * kPi / 13;
  struct Case {
    const char* name;
    Point2 start, end;
    bool clockwise;
    std::vector<int> grid;  // grid indices expected between the ends
  };
  // One step is about 27.7 degrees, so a quarter holds steps 1 to 3 at 27.7, 55.4 and 83.1, while
  // step 4 at 110.8 lies beyond it. From 270 degrees the first step is 10 at 276.9; 13 is angle 0,
  // and the numbers run on to 16 instead of starting again.
  const Case cases[] = {
      {"quarter counter-clockwise", {1, 0}, {0, 1}, false, {1, 2, 3}},
      {"quarter clockwise", {0, 1}, {1, 0}, true, {3, 2, 1}},
      {"across angle 0 counter-clockwise", {0, -1}, {0, 1}, false, {10, 11, 12, 13, 14, 15, 16}},
      {"across angle 0 clockwise", {0, 1}, {0, -1}, true, {16, 15, 14, 13, 12, 11, 10}},
  };
  for (const Case& c : cases) {
    Outline o;
    ElementList elements(1, ContourElement(1, 0));
    // The caller must put the start point in first. append_arc adds only the grid points and the
    // end.
    o.points.push_back(c.start);
    o.element_indices.push_back(-1);
    ASSERT_TRUE(append_arc(0.03, c.start, c.end, {0, 0}, false, c.clockwise, o, elements)) << c.name;
    ASSERT_EQ(o.points.size(), c.grid.size() + 2) << c.name;
    for (std::size_t i = 0; i < c.grid.size(); ++i) {
      EXPECT_NEAR(o.points[i + 1].x, std::cos(c.grid[i] * d), 1e-12) << c.name << " " << i;
      EXPECT_NEAR(o.points[i + 1].y, std::sin(c.grid[i] * d), 1e-12) << c.name << " " << i;
    }
    // The last point is the end as given, not one computed from the angle, so the next segment
    // joins without a gap.
    EXPECT_EQ(o.points.back(), c.end) << c.name;
    for (std::size_t i = 1; i < o.element_indices.size(); ++i) EXPECT_EQ(o.element_indices[i], 1);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].clockwise(), c.clockwise) << c.name;
    EXPECT_EQ(elements[1].radius, 1.0) << c.name;
  }
}

TEST(ArcAppend, RadiusToleranceRefusesWithoutAppending) {
  struct Case {
    double end_radius;
    bool inch;
    bool accepted;
  };
  // What counts is how far the end's distance from the centre departs from the start's radius of
  // 1. In millimetres 0.009 passes and 0.011 fails, to either side. With the inch flag 0.25 passes
  // and 0.26 fails.
  const Case cases[] = {
      {1.009, false, true}, {1.011, false, false}, {0.991, false, true}, {0.989, false, false},
      {1.25, true, true},   {1.26, true, false},
  };
  for (const Case& c : cases) {
    Outline o;
    o.points.push_back({1, 0});
    o.element_indices.push_back(-1);
    ElementList elements;
    EXPECT_EQ(append_arc(0.03, {1, 0}, {0, c.end_radius}, {0, 0}, c.inch, false, o, elements),
              c.accepted)
        << c.end_radius << " inch " << c.inch;
    // The radius is checked before anything is written, so a refusal leaves the caller's start
    // point and an empty element list.
    EXPECT_EQ(o.points.size() > 1, c.accepted);
    EXPECT_EQ(elements.size(), c.accepted ? 1u : 0u);
  }
}

TEST(SymbolShapes, RectangleAndDiamond) {
  OutlineList outlines;
  ElementList elements;
  // The arguments are half sizes: 2 and 1 give corners at plus and minus 2 and 1.
  add_rectangle(2.0, 1.0, outlines, elements);
  add_diamond(2.0, 1.0, outlines, elements);
  ASSERT_EQ(outlines.size(), 2u);
  const std::vector<Point2> rect{{-2, -1}, {-2, 1}, {2, 1}, {2, -1}, {-2, -1}};
  const std::vector<Point2> diamond{{-2, 0}, {0, 1}, {2, 0}, {0, -1}, {-2, 0}};
  EXPECT_EQ(outlines[0].points, rect);
  EXPECT_EQ(outlines[1].points, diamond);
  // Both shapes share one element list, so the diamond's indices go on at 4, after the rectangle's
  // four sides.
  EXPECT_EQ(outlines[0].element_indices, (std::vector<std::int64_t>{-1, 0, 1, 2, 3}));
  EXPECT_EQ(outlines[1].element_indices, (std::vector<std::int64_t>{-1, 4, 5, 6, 7}));
  ASSERT_EQ(elements.size(), 8u);
  for (const ContourElement& e : elements) {
    EXPECT_EQ(e.kind, 1);
    EXPECT_TRUE(e.clockwise());
    // Straight elements carry no radius.
    EXPECT_EQ(e.radius, 0.0);
  }
  EXPECT_TRUE(is_clockwise(outlines[0]));
  EXPECT_TRUE(is_clockwise(outlines[1]));
}

TEST(SymbolShapes, Ovals) {
  struct Case {
    const char* name;
    // Half sizes in microns. The smaller one is the radius of the round ends, which puts their
    // centres at the difference: 3000 - 1000 = 2000.
    double a, b;
    // Without `both` only the end towards positive x, or positive y when turned, is round. The
    // other is flat and adds a third straight element to the two sides.
    bool both;
    std::vector<Point2> centres;  // arc element centres in order
    std::size_t straights;
  };
  // With equal sizes the centres fall together at the origin. A half oval still has its three
  // straight sides, but with both ends round the shape is a plain circle without any.
  const Case cases[] = {
      {"wide, both ends", 3000, 1000, true, {{2000, 0}, {-2000, 0}}, 2},
      {"turned by 90 degrees", 1000, 3000, true, {{0, 2000}, {0, -2000}}, 2},
      {"half oval", 3000, 1000, false, {{2000, 0}}, 3},
      {"turned half oval", 1000, 3000, false, {{0, 2000}}, 3},
      {"equal sizes, half oval", 1000, 1000, false, {{0, 0}}, 3},
      {"equal sizes, both ends: a circle", 1000, 1000, true, {{0, 0}}, 0},
  };
  for (const Case& c : cases) {
    OutlineList outlines;
    ElementList elements;
    add_oval(0.03, c.a, c.b, false, c.both, outlines, elements);
    ASSERT_EQ(outlines.size(), 1u) << c.name;
    const Outline& o = outlines[0];
    expect_well_formed(o, elements, c.name);
    EXPECT_TRUE(is_clockwise(o)) << c.name;
    std::vector<Point2> centres;
    std::size_t straights = 0;
    for (const ContourElement& e : elements) {
      if (e.kind == 2) {
        centres.push_back({e.origin.x, e.origin.y});
        EXPECT_EQ(e.radius, std::min(c.a, c.b)) << c.name;
        EXPECT_TRUE(e.clockwise()) << c.name;
      } else {
        ++straights;
      }
    }
    ASSERT_EQ(centres.size(), c.centres.size()) << c.name;
    for (std::size_t i = 0; i < centres.size(); ++i) {
      EXPECT_NEAR(centres[i].x, c.centres[i].x, 1e-9) << c.name;
      EXPECT_NEAR(centres[i].y, c.centres[i].y, 1e-9) << c.name;
    }
    EXPECT_EQ(straights, c.straights) << c.name;
    // Arc points lie on their end circles, and the shape stays within its half sizes.
    for (std::size_t i = 1; i < o.points.size(); ++i) {
      const ContourElement& e = elements[static_cast<std::size_t>(o.element_indices[i])];
      if (e.kind != 2) continue;
      EXPECT_NEAR((o.points[i] - Point2(e.origin.x, e.origin.y)).length(), e.radius, 1e-6)
          << c.name << " " << i;
    }
    // The points lie on the curve and the chords between them run inside it, so the box may fall
    // short of the half sizes but not pass them.
    const KestMath::BoundingBox2D box = box_of(o);
    EXPECT_LE(box.xmax, c.a + 1e-6) << c.name;
    EXPECT_LE(box.ymax, c.b + 1e-6) << c.name;
    EXPECT_GE(box.xmin, -c.a - 1e-6) << c.name;
    EXPECT_GE(box.ymin, -c.b - 1e-6) << c.name;
  }
}

TEST(SymbolShapes, OvalPointsFollowTheHalfCircleCount) {
  // Radius 1000 microns: the half circle gets trunc(pi / (2 acos 0.97) + 1) = 7 segments.
  const int m = arc_segments(0.03, 1.0, false, kPi).first;
  ASSERT_EQ(m, 7);
  OutlineList outlines;
  ElementList elements;
  add_oval(0.03, 3000, 1000, false, true, outlines, elements);
  // One start point, two straight sides and 7 segments for each end: 1 + 2 + 14 = 17.
  EXPECT_EQ(outlines[0].points.size(), static_cast<std::size_t>(2 * m + 3));
  EXPECT_EQ(outlines[0].points[0], Point2(2000, -1000));
  EXPECT_EQ(outlines[0].points[1], Point2(-2000, -1000));
  add_oval(0.03, 3000, 1000, false, false, outlines, elements);
  // The walk goes left along the bottom, up the flat end and right along the top. The arc then
  // leads back to the first point, so the half oval has 4 + 7 = 11 points.
  const std::vector<Point2> head{{2000, -1000}, {-3000, -1000}, {-3000, 1000}, {2000, 1000}};
  EXPECT_EQ(std::vector<Point2>(outlines[1].points.begin(), outlines[1].points.begin() + 4), head);
  EXPECT_EQ(outlines[1].points.size(), static_cast<std::size_t>(m + 4));
}

TEST(SymbolShapes, RoundedRectangleCorners) {
  const double a = 2000, b = 1000, c = 500;
  // Quarter circle of 0.5 mm at 0.03: 3 segments.
  const int m = arc_segments(0.03, 0.5, false, kPi / 2).first;
  ASSERT_EQ(m, 3);
  // Each bit rounds one corner, so the 16 masks cover every mix of round and sharp corners.
  for (int mask = 0; mask < 16; ++mask) {
    const bool rounded[4] = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
    const std::string name = "corners " + std::to_string(mask);
    OutlineList outlines;
    ElementList elements;
    add_rounded_rectangle(0.03, a, b, c, false, rounded, outlines, elements);
    ASSERT_EQ(outlines.size(), 1u);
    const Outline& o = outlines[0];
    expect_well_formed(o, elements, name);
    EXPECT_TRUE(is_clockwise(o)) << name;
    const int round_count = rounded[0] + rounded[1] + rounded[2] + rounded[3];
    // A sharp rectangle has 5 points. A rounded corner puts the start of its arc and 3 segment
    // ends in place of one corner point, which adds 3; with all four rounded there are 17.
    EXPECT_EQ(o.points.size(), static_cast<std::size_t>(5 + round_count * m)) << name;
    EXPECT_EQ(elements.size(), static_cast<std::size_t>(4 + round_count)) << name;
    // The walk starts at corner 3, lower left, and goes up the left side. If that corner is round,
    // the start moves up by the corner radius and the corner's arc is drawn last, ending at the
    // same point.
    EXPECT_EQ(o.points.front(), rounded[2] ? Point2(-a, -b + c) : Point2(-a, -b)) << name;
    EXPECT_EQ(o.points.front(), o.points.back()) << name;
    const KestMath::BoundingBox2D box = box_of(o);
    // The corner radius of 500 is less than both half sizes, so a part of every straight side
    // remains and the box keeps its full size.
    EXPECT_EQ(box.xmin, -a);
    EXPECT_EQ(box.xmax, a);
    EXPECT_EQ(box.ymin, -b);
    EXPECT_EQ(box.ymax, b);
    // The sharp corners are points of the outline; the rounded ones are cut off.
    const Point2 corner[4] = {{a, b}, {-a, b}, {-a, -b}, {a, -b}};
    for (int k = 0; k < 4; ++k) {
      bool has = false;
      for (const Point2& p : o.points) has = has || p == corner[k];
      EXPECT_EQ(has, !rounded[k]) << name << " corner " << k + 1;
    }
  }
}

TEST(SymbolShapes, RoundedCornerArcElements) {
  const bool all[4] = {true, true, true, true};
  OutlineList outlines;
  ElementList elements;
  add_rounded_rectangle(0.03, 2000, 1000, 500, false, all, outlines, elements);
  // Walk order: corner 2, 1, 4, 3; each an edge then its arc.
  const std::vector<Point2> centres{{-1500, 500}, {1500, 500}, {1500, -500}, {-1500, -500}};
  ASSERT_EQ(elements.size(), 8u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(elements[2 * k].kind, 1);
    const ContourElement& arc = elements[2 * k + 1];
    EXPECT_EQ(arc.kind, 2);
    EXPECT_EQ(arc.origin, KestMath::Vec3d(centres[k].x, centres[k].y, 0));
    EXPECT_EQ(arc.radius, 500);
    EXPECT_TRUE(arc.clockwise());
  }
  // Every point of an arc lies on its corner circle.
  const Outline& o = outlines[0];
  for (std::size_t i = 1; i < o.points.size(); ++i) {
    const ContourElement& e = elements[static_cast<std::size_t>(o.element_indices[i])];
    if (e.kind != 2) continue;
    EXPECT_NEAR((o.points[i] - Point2(e.origin.x, e.origin.y)).length(), 500, 1e-9) << i;
  }
}

TEST(ThermalSectors, SectorsWithAndWithoutInnerArcs) {
  struct Case {
    const char* name;
    double outer, inner, angle;
    int count;
    // The full width of the gap along each spoke; the sector edges keep half of it from the
    // spoke's centre line.
    double gap;
    bool ok;
    std::size_t outlines;
    bool inner_arcs;
  };
  // With a gap of 1200 and spokes 90 degrees apart, neighbouring edges meet at 600 * sqrt(2) =
  // 848.5 from the centre. That is beyond the inner radius of 800 but within 1000, so the sectors
  // come to a point. Two spokes give parallel edges that never meet, and half of 2100 already
  // exceeds the outer radius; both are refused. A count of zero or less succeeds with nothing
  // added.
  const Case cases[] = {
      {"four sectors at 45", 1000, 800, 45, 4, 100, true, 4, true},
      {"three sectors at 0", 1000, 800, 0, 3, 100, true, 3, true},
      {"gap too wide for inner arcs", 1000, 800, 45, 4, 1200, true, 4, false},
      {"no sectors", 1000, 800, 0, 0, 100, true, 0, true},
      {"negative count", 1000, 800, 0, -2, 100, true, 0, true},
      {"two sectors without inner arcs: parallel gap lines", 1000, 800, 0, 2, 1200, false, 0, false},
      {"gap wider than the ring", 1000, 800, 0, 4, 2100, false, 0, false},
  };
  for (const Case& c : cases) {
    OutlineList outlines;
    ElementList elements;
    EXPECT_EQ(add_thermal_sectors(0.03, c.outer, c.inner, c.angle, c.count, c.gap, false, outlines,
                                  elements),
              c.ok)
        << c.name;
    ASSERT_EQ(outlines.size(), c.outlines) << c.name;
    // Every sector has four elements, outer arc first and inner arc second. The inner one is there
    // even if no point names it, so sector s always starts at 4s. After a refusal both lists are
    // empty.
    EXPECT_EQ(elements.size(), 4 * c.outlines) << c.name;
    for (std::size_t s = 0; s < outlines.size(); ++s) {
      const Outline& o = outlines[s];
      expect_well_formed(o, elements, c.name);
      EXPECT_TRUE(is_clockwise(o)) << c.name << " sector " << s;
      const ContourElement& outer = elements[4 * s];
      const ContourElement& inner = elements[4 * s + 1];
      EXPECT_EQ(outer.radius, c.outer);
      EXPECT_TRUE(outer.clockwise());
      // The outer arc runs clockwise and the inner one back the other way, which keeps the whole
      // sector clockwise.
      EXPECT_EQ(inner.radius, c.inner);
      EXPECT_FALSE(inner.clockwise());
      bool uses_inner = false;
      for (std::size_t i = 0; i < o.points.size(); ++i) {
        const double r = o.points[i].length();
        EXPECT_LE(r, c.outer + 1e-6) << c.name;
        const std::int64_t e = o.element_indices[i];
        if (e == static_cast<std::int64_t>(4 * s)) {
          EXPECT_NEAR(r, c.outer, 1e-6) << c.name;
        }
        if (e == static_cast<std::int64_t>(4 * s + 1)) {
          EXPECT_NEAR(r, c.inner, 1e-6) << c.name;
          uses_inner = true;
        }
      }
      EXPECT_EQ(uses_inner, c.inner_arcs) << c.name;
      // The first gap edge keeps half a gap from its spoke.
      const double theta = (s * 360.0 / c.count + c.angle) * kPi / 180.0;
      // Unit vector at right angles to the spoke, so its dot product with a point is the signed
      // distance from the spoke's line.
      const Point2 normal(-std::sin(theta), std::cos(theta));
      std::size_t gap_end = 0;
      while (o.element_indices[gap_end] != static_cast<std::int64_t>(4 * s + 2)) ++gap_end;
      // The point that names element 4s + 2 and the one before it are the two ends of that gap
      // edge. Both at half the gap means that the edge runs parallel to the spoke. The front index
      // is -1, so there is a point before it.
      EXPECT_NEAR(Point2::dot(o.points[gap_end], normal), c.gap / 2, 1e-6) << c.name;
      EXPECT_NEAR(Point2::dot(o.points[gap_end - 1], normal), c.gap / 2, 1e-6) << c.name;
    }
  }
}

TEST(ThickLines, SquareAndRoundEnds) {
  struct Case {
    const char* name;
    Point2 start, end;
    bool round;
    // Half the width of the line.
    double w;
  };
  const Case cases[] = {
      {"horizontal square", {0, 0}, {10, 0}, false, 1},
      {"diagonal square", {1, 1}, {4, 5}, false, 0.5},
      {"horizontal round", {0, 0}, {10, 0}, true, 1},
      {"diagonal round", {1, 1}, {4, 5}, true, 0.5},
  };
  for (const Case& c : cases) {
    OutlineList outlines;
    ElementList elements;
    add_thick_line(0.03, c.start, c.end, c.round, c.w, outlines, elements);
    ASSERT_EQ(outlines.size(), 1u);
    const Outline& o = outlines[0];
    expect_well_formed(o, elements, c.name);
    EXPECT_TRUE(is_clockwise(o)) << c.name;
    // Every point lies at distance w from the segment (round) or within the w-box around it.
    const Point2 d = c.end - c.start;
    // The diagonal cases have sides 3 and 4, so the length is 5 and u is (0.6, 0.8).
    const double len = d.length();
    const Point2 u = d / len;
    for (const Point2& p : o.points) {
      // Splits the point into its way along the line and its distance to the side, which makes the
      // check the same for any direction.
      const double along = Point2::dot(p - c.start, u);
      const double across = Point2::cross(u, p - c.start);
      if (c.round) {
        // Clamping to the segment finds the nearest point on it. Beside the line that measures the
        // sides, beyond an end it measures the round cap.
        const double t = std::min(std::max(along, 0.0), len);
        EXPECT_NEAR((p - (c.start + u * t)).length(), c.w, 1e-9) << c.name;
      } else {
        // A square end reaches half a width past the end point, so each corner lies at -w or at
        // the length plus w.
        EXPECT_NEAR(std::fabs(across), c.w, 1e-9) << c.name;
        EXPECT_TRUE(std::fabs(along + c.w) < 1e-9 || std::fabs(along - len - c.w) < 1e-9)
            << c.name;
      }
    }
    std::size_t arcs = 0;
    for (const ContourElement& e : elements) arcs += e.kind == 2;
    EXPECT_EQ(arcs, c.round ? 2u : 0u) << c.name;
    // Four either way: four straight sides, or two sides and two end arcs.
    EXPECT_EQ(elements.size(), c.round ? 4u : 4u) << c.name;
  }
}

TEST(ThickArcs, RadiusCheck) {
  // Start radius 10 and an end 0.009 or 0.011 off it to either side; the bound lies between the
  // two. A refusal must leave both lists empty.
  for (const double off : {0.009, -0.009, 0.011, -0.011}) {
    OutlineList outlines;
    ElementList elements;
    const bool ok = add_thick_arc({0.03, 0.0}, {10, 0}, {0, 10 + off}, {0, 0}, 1.0, false,
                                  outlines, elements);
    EXPECT_EQ(ok, std::fabs(off) < 0.01) << off;
    EXPECT_EQ(outlines.empty(), !ok) << off;
    EXPECT_EQ(elements.empty(), !ok) << off;
  }
}

TEST(ThickArcs, FullTurnGivesARing) {
  struct Case {
    const char* name;
    double w;
    std::size_t outlines;
  };
  // The radius is 5, from (3, 4) to (8, 4). Half width 1 gives circles of 6 and 4. At 5 the inner
  // radius is zero and at 6 it would be negative, so there is no hole and only the outer disc
  // remains.
  const Case cases[] = {{"ring", 1.0, 2}, {"half width equal to the radius", 5.0, 1},
                        {"half width above the radius", 6.0, 1}};
  for (const Case& c : cases) {
    // Parents count from 1, so the ring's outer circle, at index 1 after the existing outline, is
    // named as 2.
    OutlineList outlines(1);  // one outline before: the hole names position 2
    ElementList elements(1, ContourElement(1, 0));
    const Point2 centre(3, 4);
    ASSERT_TRUE(add_thick_arc({0.03, 0.0}, {8, 4}, {8, 4}, centre, c.w, true, outlines, elements))
        << c.name;
    ASSERT_EQ(outlines.size(), 1 + c.outlines) << c.name;
    const Outline& outer = outlines[1];
    EXPECT_TRUE(is_clockwise(outer)) << c.name;
    for (const Point2& p : outer.points) EXPECT_NEAR((p - centre).length(), 5 + c.w, 1e-9) << c.name;
    EXPECT_EQ(elements[1].origin, KestMath::Vec3d(3, 4, 0)) << c.name;
    if (c.outlines == 2) {
      const Outline& hole = outlines[2];
      expect_well_formed(hole, elements, c.name);
      EXPECT_EQ(hole.parent, 2u);
      EXPECT_EQ(hole.role, 5u);
      // A hole runs against its outer circle, and its element must say so too.
      EXPECT_FALSE(is_clockwise(hole));
      const ContourElement& e = elements.at(static_cast<std::size_t>(hole.element_indices[1]));
      EXPECT_FALSE(e.clockwise());
      EXPECT_EQ(e.radius, 5 - c.w);
      EXPECT_EQ(e.origin, KestMath::Vec3d(3, 4, 0));
      for (const Point2& p : hole.points) EXPECT_NEAR((p - centre).length(), 5 - c.w, 1e-9);
    }
  }
}

TEST(ThickArcs, EndAnglesWithinToleranceCloseTheRing) {
  struct Case {
    double end_angle;
    bool clockwise;
    std::size_t outlines;
  };
  // Radius 5, half width 1: a ring is two outlines; a sliver of an arc is three circles, the
  // clockwise way round almost a whole turn of circles.
  const int whole_turn = arc_segments(0.03, 5.0, false, 2 * kPi - 2e-5).first;
  // The polar angles are compared as they are: -5e-6 lies near 2 pi, not near 0.
  const Case cases[] = {{5e-6, false, 2}, {5e-6, true, 2}, {-5e-6, true, 3}, {2e-5, false, 3},
                        {2e-5, true, static_cast<std::size_t>(2 * whole_turn + 1)}};
  for (const Case& c : cases) {
    OutlineList outlines;
    ElementList elements;
    const Point2 end(5 * std::cos(c.end_angle), 5 * std::sin(c.end_angle));
    ASSERT_TRUE(add_thick_arc({0.03, 0.0}, {5, 0}, end, {0, 0}, 1.0, c.clockwise, outlines,
                              elements));
    EXPECT_EQ(outlines.size(), c.outlines) << c.end_angle << " " << c.clockwise;
  }
}

TEST(ThickArcs, OverlappingEndsBecomeCircles) {
  // A 0.1 rad arc on radius 10: chord about 1, below the width 2.
  const double s = 0.1;
  // One segment is enough here, so there are three circles, at 0, 0.05 and 0.1 rad.
  const int n = arc_segments(0.03, 10.0, false, s).first;
  OutlineList outlines;
  ElementList elements;
  ASSERT_TRUE(add_thick_arc({0.03, 0.0}, {10, 0}, {10 * std::cos(s), 10 * std::sin(s)}, {0, 0},
                            1.0, false, outlines, elements));
  ASSERT_EQ(outlines.size(), static_cast<std::size_t>(2 * n + 1));
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    // Every circle adds exactly one element, so outline i and element i belong together.
    const ContourElement& e = elements.at(i);
    EXPECT_EQ(e.radius, 1.0);
    EXPECT_NEAR(std::hypot(e.origin.x, e.origin.y), 10.0, 1e-9);
    // The centres are spaced evenly at half a segment step, from the start angle to the end angle
    // inclusive.
    EXPECT_NEAR(std::atan2(e.origin.y, e.origin.x), i * s / (2 * n), 1e-9);
    EXPECT_TRUE(is_clockwise(outlines[i]));
    for (const Point2& p : outlines[i].points) {
      EXPECT_NEAR((p - Point2(e.origin.x, e.origin.y)).length(), 1.0, 1e-9);
    }
  }
}

TEST(ThickArcs, BandAroundTheArc) {
  struct Case {
    const char* name;
    Point2 start, end;
    bool clockwise;
  };
  // The same quarter from (10, 0) to (0, 10), given both ways round.
  const Case cases[] = {{"counter-clockwise", {10, 0}, {0, 10}, false},
                        {"clockwise", {0, 10}, {10, 0}, true}};
  for (const Case& c : cases) {
    OutlineList outlines;
    ElementList elements;
    ASSERT_TRUE(add_thick_arc({0.03, 0.0}, c.start, c.end, {0, 0}, 1.0, c.clockwise, outlines,
                              elements))
        << c.name;
    ASSERT_EQ(outlines.size(), 1u) << c.name;
    const Outline& o = outlines[0];
    expect_well_formed(o, elements, c.name);
    EXPECT_TRUE(is_clockwise(o)) << c.name;
    EXPECT_NEAR(o.points.front().x, 11.0, 1e-9) << c.name;
    EXPECT_NEAR(o.points.front().y, 0.0, 1e-9) << c.name;
    ASSERT_EQ(elements.size(), 4u) << c.name;
    // From (11, 0) the walk goes round the end at (10, 0) to (9, 0), along the inner radius to (0,
    // 9), round the other end to (0, 11) and back on the outer radius. Only the inner arc runs
    // counter-clockwise.
    const double radii[4] = {1.0, 9.0, 1.0, 11.0};
    const bool turns[4] = {true, false, true, true};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(elements[k].kind, 2);
      EXPECT_EQ(elements[k].radius, radii[k]) << c.name << " " << k;
      EXPECT_EQ(elements[k].clockwise(), turns[k]) << c.name << " " << k;
    }
    // Every point lies on its element's circle.
    for (std::size_t i = 1; i < o.points.size(); ++i) {
      const ContourElement& e = elements[static_cast<std::size_t>(o.element_indices[i])];
      EXPECT_NEAR((o.points[i] - Point2(e.origin.x, e.origin.y)).length(), e.radius, 1e-9)
          << c.name << " " << i;
    }
    const KestMath::BoundingBox2D box = box_of(o);
    EXPECT_NEAR(box.xmax, 11.0, 1e-9);
    EXPECT_NEAR(box.ymax, 11.0, 1e-9);
    // The round ends reach out to almost one half width beyond the arc's ends.
    EXPECT_GE(box.xmin, -1.0);
    EXPECT_LT(box.xmin, -0.9);
    EXPECT_GE(box.ymin, -1.0);
    EXPECT_LT(box.ymin, -0.9);
  }
}

TEST(OutlineReversal, RectangleAndCircle) {
  OutlineList outlines;
  ElementList elements;
  add_rectangle(2.0, 1.0, outlines, elements);
  add_circle(0.03, 1.0, false, false, outlines, elements);
  add_circle(0.03, 1.0, false, false, outlines, elements);
  // A copy, because the reversal works in place and the old order is needed for comparison.
  const Outline rect = outlines[0];
  reverse_outline(outlines[0], elements, false);
  const Outline& r = outlines[0];
  ASSERT_EQ(r.points.size(), rect.points.size());
  EXPECT_EQ(r.element_indices.front(), -1);
  EXPECT_FALSE(is_clockwise(r));
  // Each point again names the segment that ends at it.
  const std::size_t n = r.points.size();
  for (std::size_t k = 1; k < n; ++k) {
    EXPECT_EQ(r.points[k], rect.points[n - 1 - k]);
    // Indices shift by one against the points. The rectangle's -1, 0, 1, 2, 3 becomes -1, 3, 2, 1,
    // 0: side 3 ran from point 3 to point 4 and, walked backwards, ends at point 3.
    EXPECT_EQ(r.element_indices[k], rect.element_indices[n - k]);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(elements[i].clockwise()) << "straight elements stay";

  reverse_outline(outlines[1], elements, false);
  // With false as the last argument the arc elements turn with their points. With true, as for
  // outline 2 below, the points are reversed and the element keeps its direction.
  EXPECT_FALSE(elements[4].clockwise());
  EXPECT_FALSE(is_clockwise(outlines[1]));
  reverse_outline(outlines[2], elements, true);
  EXPECT_TRUE(elements[5].clockwise());
  // Indices outside the list are skipped.
  Outline odd = outlines[2];
  // Twelve points still name element 5 after this change. It has to turn once for the outline,
  // since a turn for each point would cancel out over an even number.
  odd.element_indices[1] = 99;
  reverse_outline(odd, elements, false);
  EXPECT_FALSE(elements[5].clockwise());
}

TEST(OutlineOrientation, SignOfTheArea) {
  struct Case {
    const char* name;
    std::vector<Point2> points;
    bool clockwise;
  };
  // Orientation follows the sign of the area: the clockwise square has -1 and the open triangle
  // -0.5. Zero area, for no points or points on one line, counts as not clockwise.
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, true},
      {"counter-clockwise square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, false},
      {"open clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, true},
      {"flat", {{0, 0}, {1, 0}, {2, 0}, {0, 0}}, false},
  };
  for (const Case& c : cases) {
    Outline o;
    o.points = c.points;
    o.element_indices.assign(c.points.size(), -1);
    EXPECT_EQ(is_clockwise(o), c.clockwise) << c.name;
  }
}

TEST(InchConversion, ScalesFromTheGivenPositions) {
  OutlineList outlines;
  ElementList elements;
  add_circle(0.03, 1.0, false, false, outlines, elements);  // outline 0, element 0
  add_rectangle(1.0, 1.0, outlines, elements);                // outline 1, elements 1-4
  add_circle(0.03, 2.0, false, false, outlines, elements);  // outline 2, element 5
  // Set to something other than zero, so that a scaled origin of a straight element would show.
  elements[1].origin = KestMath::Vec3d(1, 1, 1);              // a straight element stays as is
  elements[5].origin = KestMath::Vec3d(1, 2, 3);

  OutlineList same = outlines;
  ElementList same_elements = elements;
  // Without the inch flag nothing changes, even though both positions cover the whole lists.
  convert_outlines_to_mm(same, same_elements, 0, 0, false);
  for (std::size_t i = 0; i < outlines.size(); ++i) EXPECT_EQ(same[i].points, outlines[i].points);
  EXPECT_EQ(same_elements[5].radius, 2.0);

  OutlineList converted = outlines;
  ElementList converted_elements = elements;
  // Outlines and elements have separate start positions. Whatever stands before them is left
  // alone, so shapes already in millimetres are not scaled twice.
  convert_outlines_to_mm(converted, converted_elements, 1, 1, true);
  EXPECT_EQ(converted[0].points, outlines[0].points);
  for (std::size_t o = 1; o < 3; ++o) {
    for (std::size_t i = 0; i < outlines[o].points.size(); ++i) {
      EXPECT_EQ(converted[o].points[i], outlines[o].points[i] * 25.4);
    }
  }
  EXPECT_EQ(converted_elements[0].radius, 1.0);
  // Element 1 lies inside the converted range but is straight; only arcs have their origin and
  // radius scaled.
  EXPECT_EQ(converted_elements[1].origin, KestMath::Vec3d(1, 1, 1));
  EXPECT_EQ(converted_elements[5].radius, 2.0 * 25.4);
  EXPECT_EQ(converted_elements[5].origin, KestMath::Vec3d(25.4, 2 * 25.4, 3 * 25.4));
}

TEST(OutlineHelpers, BoxDegenerateAndQuarterTurn) {
  Outline o;
  const KestMath::BoundingBox2D empty = KestECAD::outline_bounding_box(o);
  // An outline without points gives an inverted box, which tells it apart from a single point at
  // the origin.
  EXPECT_GT(empty.xmin, empty.xmax);
  o.points = {{1, 0}, {2, 3}, {1, 0}};
  o.element_indices = {-1, 0, 1};
  // Three points can only go out and back. The test counts points rather than area: a fourth point
  // makes the outline pass although it still encloses nothing.
  EXPECT_TRUE(KestECAD::is_degenerate_outline(o));
  o.points.push_back({1, 0});
  o.element_indices.push_back(2);
  EXPECT_FALSE(KestECAD::is_degenerate_outline(o));
  KestECAD::rotate_outline_90(o);
  // A quarter turn counter-clockwise maps (x, y) to (-y, x), so (2, 3) becomes (-3, 2).
  EXPECT_EQ(o.points[0], Point2(0, 1));
  EXPECT_EQ(o.points[1], Point2(-3, 2));
}

}  // namespace
