// The hole index of regions with many holes: a batch of merges that visits only the holes
// near each polygon gives the same regions, loops and holes as merging the polygons one by
// one over every hole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestGeometry/tests/support/PolygonLoops.h"

namespace {

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using KestECAD::PolygonRecord;
using Vec2 = KestMath::Vec2d;
using KestGeometryTest::loop_of;

ContourRecord contour(std::vector<Vec2> pts) {
  pts.push_back(pts.front());
  ContourRecord c;
  c.points = pts;
  c.segment_tags.assign(pts.size(), {1, 0});
  c.tag = 3;
  c.tag2 = 4;
  return c;
}

// Counter-clockwise n-gon round (x, y), first corner at the given angle: a cut-out as the
// builder delivers it (merged reversed).
ContourRecord ngon(double x, double y, double r, int n, double start = 0.0) {
  std::vector<Vec2> pts;
  for (int k = 0; k < n; ++k) {
    const double a = start + 2.0 * M_PI * k / n;
    pts.push_back({x + r * std::cos(a), y + r * std::sin(a)});
  }
  return contour(pts);
}

// Clockwise: the board outline.
ContourRecord box_cw(double x0, double y0, double x1, double y1) {
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// Counter-clockwise: a cut-out.
ContourRecord box_ccw(double x0, double y0, double x1, double y1) {
  return contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct Polygons {
  std::deque<ContourRecord> contours;
  std::vector<PolygonRecord> list;
  void add(ContourRecord outer, bool negative) {
    PolygonRecord p;
    p.outer = &contours.emplace_back(std::move(outer));
    p.negative = negative;
    list.push_back(p);
  }
};

// Every region's outer loop and holes, corners in loop order with the edges' sources, so
// that two operators compare bit for bit.
std::string describe(const PolygonOperator& op) {
  std::ostringstream out;
  out.precision(17);
  const auto loop = [&](const PolygonOperator::Edge* first) {
    for (const PolygonOperator::Edge* e : loop_of(first))
      out << e->start_point().x << ',' << e->start_point().y << ':' << e->source.index << ' ';
    out << '\n';
  };
  for (const PolygonOperator::Region& r : op.regions) {
    out << "region " << r.holes.size() << " holes\n";
    loop(r.outer);
    for (const PolygonOperator::HoleRef& h : r.holes) loop(h.loop);
  }
  return out.str();
}

enum class Mode { Standard, Route };

// The board outline first, then the cut-outs: as one batch, and one merge at a time.
std::pair<std::string, std::string> merge_both_ways(const Polygons& p, Mode mode) {
  const KestMath::BoundingBox2D box{-5.0, -5.0, 45.0, 25.0};
  PolygonOperator batch(box, 1, 1), single(box, 1, 1);
  int rc_batch = 0, rc_single = 0;
  const PolygonOperator::StandardLoopExtractorFactory standard;
  const PolygonOperator::RouteModeLoopExtractorFactory route;
  if (mode == Mode::Route) {
    rc_batch = batch.add_polygons(p.list, 9, 2);
    for (std::size_t i = 0; i < p.list.size() && rc_single == 0; ++i) {
      PolygonOperator::LoopSource source(2, 9, static_cast<int>(i));
      rc_single = single.merge_polygon(p.list[i], source, route);
    }
  } else {
    rc_batch = batch.add_polygons_standard(p.list, 9, 2);
    for (std::size_t i = 0; i < p.list.size() && rc_single == 0; ++i) {
      PolygonOperator::LoopSource source(2, 9, static_cast<int>(i));
      rc_single = single.merge_polygon(p.list[i], source, standard);
    }
  }
  return {std::to_string(rc_batch) + "\n" + describe(batch),
          std::to_string(rc_single) + "\n" + describe(single)};
}

// A 40 x 20 board with drill holes in rows, and the case's extra cuts after them.
Polygons drilled_board(int columns, int rows, double pitch, double radius, int corners,
                       double start = 0.0) {
  Polygons p;
  p.add(box_cw(0, 0, 40, 20), false);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      p.add(ngon(1.0 + pitch * i, 1.0 + pitch * j, radius, corners, start), true);
  return p;
}

TEST(HoleIndex, BatchOfCutsGivesTheSameRegionsAsSingleMerges) {
  struct Case {
    const char* name;
    Polygons polygons;
  };
  std::deque<Case> cases;  // the records point into each case's contours: never moved
  cases.push_back({"plain drill field", drilled_board(20, 10, 1.5, 0.2, 12)});
  {
    Polygons p = drilled_board(20, 10, 1.5, 0.2, 12);
    // Second holes overlapping the first ones, and one laid twice.
    for (int i = 0; i < 20; ++i) p.add(ngon(1.15 + 1.5 * i, 1.0, 0.2, 12), true);
    p.add(ngon(1.0 + 1.5 * 5, 1.0 + 1.5 * 5, 0.2, 12), true);
    cases.push_back({"overlapping and repeated holes", std::move(p)});
  }
  {
    Polygons p = drilled_board(20, 10, 1.5, 0.2, 12);
    // A cut over three holes, one over the board's edge, and a slot across the board.
    p.add(box_ccw(2.2, 2.2, 6.0, 2.8), true);
    p.add(ngon(40.0, 10.0, 0.6, 16), true);
    p.add(box_ccw(10.45, -1.0, 10.55, 21.0), true);
    p.add(ngon(5.5, 17.5, 0.3, 8), true);  // in the left half after the split
    cases.push_back({"cuts over holes, the edge and across", std::move(p)});
  }
  {
    // Diamonds in columns: a ray from a new corner runs into the corner of the hole above
    // and is cast again at an angle.
    Polygons p = drilled_board(10, 12, 1.5, 0.3, 4, M_PI / 2);
    for (int i = 0; i < 10; ++i) p.add(ngon(1.0 + 1.5 * i, 19.6, 0.2, 4, M_PI / 2), true);
    cases.push_back({"rays through corners", std::move(p)});
  }
  {
    // A big cut holding earlier holes, then holes inside and touching it.
    Polygons p = drilled_board(20, 10, 1.5, 0.2, 12);
    p.add(box_ccw(3.0, 3.0, 9.0, 9.0), true);
    p.add(ngon(6.0, 6.0, 0.5, 8), true);
    p.add(ngon(9.0, 6.0, 0.4, 8), true);
    cases.push_back({"cut holding holes", std::move(p)});
  }
  for (const Case& c : cases) {
    for (const Mode mode : {Mode::Standard, Mode::Route}) {
      SCOPED_TRACE(std::string(c.name) + (mode == Mode::Route ? ", route mode" : ", standard"));
      const auto [batch, single] = merge_both_ways(c.polygons, mode);
      EXPECT_EQ(batch.substr(0, 2), "0\n");
      EXPECT_EQ(batch, single);
    }
  }
}

TEST(HoleIndex, NearAndAlongRayFindEveryHoleTheyMeet) {
  PolygonOperator op(KestMath::BoundingBox2D{-5.0, -5.0, 45.0, 25.0}, 1, 1);
  Polygons p = drilled_board(20, 10, 1.5, 0.2, 12);
  ASSERT_EQ(op.add_polygons_standard(p.list, 9, 2), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  PolygonOperator::Region& region = op.regions.front();
  ASSERT_EQ(region.holes.size(), 200u);
  PolygonOperator::HoleIndex index(region);
  const auto boxes = [&] {
    std::vector<KestMath::BoundingBox2D> out;
    for (const auto& h : region.holes) out.push_back(h.box);
    return out;
  }();
  std::vector<std::uint32_t> found;
  // A box over a few holes, one between holes, one beyond the board.
  for (const KestMath::BoundingBox2D& box : {KestMath::BoundingBox2D{2.4, 2.4, 4.1, 4.1},
                                             KestMath::BoundingBox2D{1.7, 1.7, 1.8, 1.8},
                                             KestMath::BoundingBox2D{50, 50, 51, 51}}) {
    index.near(box, found);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < boxes.size(); ++i)
      if (PolygonOperator::RegionIndex::meets(boxes[i], box)) expected.push_back(i);
    EXPECT_EQ(found, expected);
  }
  // Rays up, at angles, and from outside the field; brute force over the boxes.
  for (const double angle : {0.0, 0.157, 1.0, 2.5, 3.14}) {
    for (const Vec2 from : {Vec2{1.0, 1.0}, Vec2{7.75, 0.0}, Vec2{20.0, -3.0}}) {
      const Vec2 d{std::sin(angle), std::cos(angle)};
      index.along_ray(from, d, 0.001, found);
      std::vector<std::uint32_t> expected;
      for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        // The ray's stretch inside each slab of the grown box.
        KestMath::BoundingBox2D b = boxes[i];
        b.grow(0.001);
        double t0 = 0.0, t1 = 1e300;
        const double o[2] = {from.x, from.y}, v[2] = {d.x, d.y};
        const double lo[2] = {b.xmin, b.ymin}, hi[2] = {b.xmax, b.ymax};
        for (int k = 0; k < 2; ++k) {
          if (std::fabs(v[k]) < 1e-300) {
            if (o[k] < lo[k] || o[k] > hi[k]) t1 = -1.0;
            continue;
          }
          const double a = (lo[k] - o[k]) / v[k], c = (hi[k] - o[k]) / v[k];
          t0 = std::max(t0, std::min(a, c));
          t1 = std::min(t1, std::max(a, c));
        }
        if (t0 <= t1) expected.push_back(i);
      }
      EXPECT_EQ(found, expected) << "angle " << angle << " from " << from.x << "," << from.y;
    }
  }
  // A hole removed is found no more; its sums leave the index.
  const double area = index.area_sum();
  ASSERT_TRUE(index.remove(region.holes.front().loop));
  EXPECT_FALSE(index.remove(region.holes.front().loop));
  index.near(KestMath::BoundingBox2D{0.5, 0.5, 1.5, 1.5}, found);
  EXPECT_TRUE(found.empty());
  EXPECT_GT(index.area_sum(), area);  // holes run clockwise: their areas count negative
  EXPECT_NEAR(index.area_sum() - area, -index.entry(0).area, 1e-9);
}

}  // namespace
