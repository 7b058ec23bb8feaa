#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/LoopRayIndex.h"

namespace {

using namespace KestGeometry;
using KestMath::Vec2d;

// Loops built by hand: vertices at (x, y, 0) with planar coordinates (x + du, y).
struct Loops {
  DequeMesh mesh;

  DequeVertex* vertex(const Vec3& p, double du = 0.0) {
    DequeVertex& v = mesh.m_vertices.emplace_back(p, static_cast<int>(mesh.m_vertices.size()));
    v.u = p.x + du;
    v.v = p.y;
    return &v;
  }

  DequeHalfedge* halfedge(DequeVertex* origin) {
    DequeHalfedge& h = mesh.m_halfedges.emplace_back(static_cast<int>(mesh.m_halfedges.size()));
    h.origin = origin;
    if (origin->halfedge == nullptr) origin->halfedge = &h;
    return &h;
  }

  // Closed loop through the points in order; returns its first half-edge.
  DequeHalfedge* loop(const std::vector<Vec2d>& points, double du = 0.0) {
    std::vector<DequeHalfedge*> hs;
    for (const Vec2d& p : points) hs.push_back(halfedge(vertex({p.x, p.y, 0.0}, du)));
    for (std::size_t i = 0; i < hs.size(); ++i) {
      hs[i]->next = hs[(i + 1) % hs.size()];
      hs[(i + 1) % hs.size()]->prev = hs[i];
    }
    return hs.front();
  }
};

// Clockwise and counter-clockwise squares [lo, hi]^2 in the x-y plane.
std::vector<Vec2d> cw_square(double lo, double hi) {
  return {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
}
std::vector<Vec2d> ccw_square(double lo, double hi) {
  return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
}

// A star around (0, 0): `spikes` spike vertices on the rays of the rotations 0.157 k, valleys
// between them, and a round back half with points `back_step` apart in angle.
std::vector<Vec2d> star_points(int spikes, double back_step) {
  std::vector<Vec2d> points;
  auto at = [](double theta, double r) { return Vec2d(r * std::sin(theta), r * std::cos(theta)); };
  for (int k = 0; k < spikes; ++k) {
    points.push_back(at(0.157 * k, 5.0));
    points.push_back(at(0.157 * k + 0.0785, 3.0));
  }
  for (double theta = 3.5; theta < 2 * std::numbers::pi - 0.2; theta += back_step) points.push_back(at(theta, 3.0));
  points.push_back(at(-0.0785, 3.0));
  return points;
}

TEST(PointInLoopsRay, ClassifiesAgainstLoopsAndHoles) {
  Loops l;
  DequeHalfedge* cw = l.loop(cw_square(0, 10));
  DequeHalfedge* ccw = l.loop(ccw_square(0, 10));
  DequeHalfedge* hole = l.loop(ccw_square(3, 7));  // a hole of the clockwise square
  // A pentagon whose top vertex (5, 12) lies right above (5, 5).
  DequeHalfedge* peak = l.loop({{0, 0}, {0, 10}, {5, 12}, {10, 10}, {10, 0}});
  // A sliver whose edge across x = 5 is only 0.0005 wide.
  DequeHalfedge* sliver = l.loop({{4.99975, 6}, {5.00025, 8}, {4.99975, 8}});
  struct Case {
    const char* name;
    std::vector<DequeHalfedge*> loops;
    Vec2d p;
    double alpha;
    int plain;     // classify_point_in_loops
    int reversed;  // classify_point_in_reversed_loops
  };
  const Case cases[] = {
      {"inside clockwise", {cw}, {5, 5}, 0.0, 1, -1},
      {"inside counter-clockwise", {ccw}, {5, 5}, 0.0, -1, 1},
      {"right of the square: no hit", {cw}, {15, 5}, 0.0, -1, -1},
      {"below the square", {cw}, {5, -5}, 0.0, -1, 1},
      {"above the square: no hit", {cw}, {5, 15}, 0.0, -1, -1},
      {"on a vertex", {cw}, {10, 10}, 0.0, 0, 0},
      {"within 1e-5 of a vertex", {cw}, {10 - 5e-6, 10}, 0.0, 0, 0},
      {"in the hole", {cw, hole}, {5, 5}, 0.0, -1, 1},
      {"beside the hole", {cw, hole}, {1, 5}, 0.0, 1, -1},
      {"no loops", {}, {5, 5}, 0.0, -1, -1},
      {"ray through a vertex", {peak}, {5, 5}, 0.0, -2, -2},
      {"rotated ray misses the vertex", {peak}, {5, 5}, 0.157, 1, -1},
      // The ray then points along +x.
      {"rotated a quarter turn, inside", {cw}, {5, 5}, std::numbers::pi / 2, 1, -1},
      {"rotated a quarter turn, left of it", {cw}, {-5, 5}, std::numbers::pi / 2, -1, 1},
      {"rotated a quarter turn, right of it", {cw}, {15, 5}, std::numbers::pi / 2, -1, -1},
      // Wide enough for the plain test (1e-5), too narrow for the reversed one (0.001).
      {"narrow edge above", {cw, sliver}, {5, 5}, 0.0, 1, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_point_in_loops(c.loops, c.p, c.alpha), c.plain) << c.name;
    EXPECT_EQ(classify_point_in_reversed_loops(c.loops, c.p, c.alpha), c.reversed) << c.name;
  }
}

TEST(PointInLoopsRay, RobustRetriesRotatedRays) {
  Loops l;
  DequeHalfedge* cw = l.loop(cw_square(0, 10));
  DequeHalfedge* ccw = l.loop(ccw_square(0, 10));
  DequeHalfedge* peak = l.loop({{0, 0}, {0, 10}, {5, 12}, {10, 10}, {10, 0}});
  struct Case {
    const char* name;
    DequeHalfedge* loop;
    Vec2d p;
    bool reversed;
    int expected;
  };
  const Case cases[] = {
      {"plain inside", cw, {5, 5}, false, 1},
      {"reversed inside", ccw, {5, 5}, true, 1},
      {"outside", cw, {20, 5}, false, -1},
      {"on a vertex, no retry", peak, {5, 12}, false, 0},
      {"ray through a vertex, decided rotated", peak, {5, 5}, false, 1},
      {"above the peak", peak, {5, 20}, false, -1},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(point_in_profile_robust(*c.loop, c.p, c.reversed), c.expected) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
  }
  EXPECT_EQ(point_in_loops_robust({cw}, {5, 5}, false), 1);
  EXPECT_EQ(point_in_loops_robust({}, {5, 5}, true), -1);
}

TEST(PointInLoopsRay, EveryRotationGrazingAVertexGivesUp) {
  // A star around p = (0, 0): a spike vertex on the ray of every rotation 0.157 k
  // (k = 0..20), valleys between them, and a round back half.
  const std::vector<Vec2d> points = star_points(21, 0.3);
  Loops l;
  DequeHalfedge* star = l.loop(points);
  for (int k = 0; k <= 20; ++k)
    ASSERT_EQ(classify_point_in_loops({star}, {0, 0}, 0.157 * k), -2) << k;
  testing::internal::CaptureStdout();
  EXPECT_EQ(point_in_profile_robust(*star, {0, 0}, false), -666);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING! could not find a robust in-out-check from any profile vertex! \n");
  // Between the spikes the star is plainly around the point.
  EXPECT_EQ(classify_point_in_loops({star}, {0, 0}, 0.05), 1);
}

TEST(PointInLoopsRay, LastRotationStillDecides) {
  // Spikes on the rays of the first twenty rotations only (0.157 k, k = 0..19): the twenty
  // first classifications are ambiguous, the one at 20 * 0.157 decides.
  std::vector<Vec2d> points;
  auto at = [](double theta, double r) { return Vec2d(r * std::sin(theta), r * std::cos(theta)); };
  for (int k = 0; k < 20; ++k) {
    points.push_back(at(0.157 * k, 5.0));
    points.push_back(at(0.157 * k + 0.0785, 3.0));
  }
  points.push_back(at(0.157 * 20 + 0.0785, 3.0));
  for (double theta = 3.5; theta < 2 * std::numbers::pi - 0.2; theta += 0.3)
    points.push_back(at(theta, 3.0));
  points.push_back(at(-0.0785, 3.0));
  Loops l;
  DequeHalfedge* star = l.loop(points);
  for (int k = 0; k < 20; ++k)
    ASSERT_EQ(classify_point_in_loops({star}, {0, 0}, 0.157 * k), -2) << k;
  testing::internal::CaptureStdout();
  EXPECT_EQ(point_in_profile_robust(*star, {0, 0}, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PointInLoopsRay, LoopThatNeverClosesIsReported) {
  Loops l;
  // a -> b -> c -> b -> ... never comes back to a.
  DequeHalfedge* a = l.halfedge(l.vertex({20, 20, 0}));
  DequeHalfedge* b = l.halfedge(l.vertex({30, 20, 0}));
  DequeHalfedge* c = l.halfedge(l.vertex({30, 30, 0}));
  a->next = b;
  b->next = c;
  c->next = b;
  DequeHalfedge* cw = l.loop(cw_square(0, 10));
  for (const bool reversed : {false, true}) {
    testing::internal::CaptureStdout();
    const int got = reversed ? classify_point_in_reversed_loops({cw, a}, {5, 5}, 0.0)
                             : classify_point_in_loops({cw, a}, {5, 5}, 0.0);
    EXPECT_EQ(got, -666);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " THERE IS PROBABLY an endless loop in polygon starting from " +
                  std::to_string(a->id) + "\n");
  }
  // A missing next link is reported the same way rather than followed.
  c->next = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(point_in_loops_robust({a}, {5, 5}, false), -666);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("endless loop"), std::string::npos);
}

// --- the loop's ray index against the walk ---

// A board-sized copper plane's outer loop: a rectangle whose top and bottom edges carry
// `teeth` notches each (clearance cut-ins on a 0.4 mm pitch), clockwise or not.
std::vector<Vec2d> notched_plane(int teeth, bool clockwise) {
  std::vector<Vec2d> points;
  const double pitch = 0.4;
  const double width = pitch * teeth + 2.0;
  points.push_back({0, 0});
  for (int i = 0; i < teeth; ++i) {
    const double x = 1.0 + pitch * i;
    points.push_back({x, 0});
    points.push_back({x, 0.3});
    points.push_back({x + 0.2, 0.3});
    points.push_back({x + 0.2, 0});
  }
  points.push_back({width, 0});
  points.push_back({width, 80});
  for (int i = teeth - 1; i >= 0; --i) {
    const double x = 1.0 + pitch * i;
    points.push_back({x + 0.2, 80});
    points.push_back({x + 0.2, 79.5 - 0.1 * (i % 3)});
    points.push_back({x, 79.5 - 0.1 * (i % 3)});
    points.push_back({x, 80});
  }
  points.push_back({0, 80});
  if (clockwise) std::reverse(points.begin(), points.end());
  return points;
}

// A round outline of n vertices whose radius wobbles, as a plane around a large cut-out.
std::vector<Vec2d> wobbly_ring(int n, double r, std::uint32_t seed) {
  std::vector<Vec2d> points;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double jitter = 0.2 * double(seed >> 8) / double(1u << 24);
    const double t = 2 * std::numbers::pi * i / n;
    points.push_back({50 + (r + jitter) * std::cos(t), 40 + (r + jitter) * std::sin(t)});
  }
  return points;
}

// Points that meet the loop in every way a ray test can: on its vertices, within 1e-5 of
// them, on edge midpoints, straight below vertices (rays through them), just beside those,
// and scattered in and around the loop's box.
std::vector<Vec2d> probe_points(const std::vector<Vec2d>& loop, std::size_t stride) {
  std::vector<Vec2d> out;
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec2d& a = loop[i];
    const Vec2d& b = loop[(i + 1) % loop.size()];
    x0 = std::min(x0, a.x);
    x1 = std::max(x1, a.x);
    y0 = std::min(y0, a.y);
    y1 = std::max(y1, a.y);
    if (i % stride != 0) continue;
    out.push_back(a);
    out.push_back({a.x + 4e-6, a.y});
    out.push_back((a + b) * 0.5);
    out.push_back({a.x, a.y - 0.05});
    out.push_back({a.x, a.y - 7.0});
    out.push_back({a.x + 1e-7, a.y - 0.05});
    out.push_back({a.x - 2e-5, a.y - 0.05});
  }
  std::uint32_t seed = 7;
  for (int k = 0; k < 400; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const double u = double(seed >> 8) / double(1u << 24);
    seed = seed * 1664525u + 1013904223u;
    const double v = double(seed >> 8) / double(1u << 24);
    out.push_back({x0 - 5 + u * (x1 - x0 + 10), y0 - 5 + v * (y1 - y0 + 10)});
  }
  return out;
}

TEST(LoopRayIndex, AnswersAsTheWalkOnLargeLoops) {
  struct Case {
    const char* name;
    std::vector<Vec2d> points;
    std::size_t stride;
  };
  const Case cases[] = {
      {"notched plane, counter-clockwise", notched_plane(400, false), 7},
      {"notched plane, clockwise", notched_plane(400, true), 7},
      {"wobbly ring", wobbly_ring(3000, 30, 11), 9},
      {"short loop, walked", notched_plane(3, false), 1},
  };
  for (const Case& c : cases) {
    Loops l;
    DequeHalfedge* loop = l.loop(c.points);
    const LoopRayIndex index(*loop);
    EXPECT_EQ(index.indexed(), c.points.size() >= LoopRayIndex::kMinEdges) << c.name;
    const std::vector<Vec2d> probes = probe_points(c.points, c.stride);
    auto answers_of = [&](auto&& test, std::string& said) {
      std::vector<int> out;
      testing::internal::CaptureStdout();
      for (const Vec2d& p : probes) {
        for (const bool reversed : {false, true}) out.push_back(test(p, reversed));
      }
      said = testing::internal::GetCapturedStdout();
      return out;
    };
    std::string walk_said, index_said;
    const std::vector<int> walked = answers_of(
        [&](const Vec2d& p, bool reversed) { return point_in_profile_robust(*loop, p, reversed); }, walk_said);
    const std::vector<int> indexed = answers_of(
        [&](const Vec2d& p, bool reversed) { return point_in_profile_robust(index, p, reversed); }, index_said);
    ASSERT_EQ(indexed.size(), walked.size());
    for (std::size_t k = 0; k < walked.size(); ++k) {
      ASSERT_EQ(indexed[k], walked[k]) << c.name << " at " << probes[k / 2].x << ", " << probes[k / 2].y
                                       << " reversed " << (k % 2);
    }
    EXPECT_EQ(index_said, walk_said) << c.name;
    int answers[5] = {0, 0, 0, 0, 0};  // -666, -1, 0, 1, other
    for (const int w : walked) ++answers[w == -666 ? 0 : w == -1 ? 1 : w == 0 ? 2 : w == 1 ? 3 : 4];
    // The probes reach every answer but the give-up one.
    EXPECT_GT(answers[1], 0) << c.name;
    EXPECT_GT(answers[2], 0) << c.name;
    EXPECT_GT(answers[3], 0) << c.name;
    EXPECT_EQ(answers[4], 0) << c.name;
  }
}

TEST(LoopRayIndex, RotatedRaysAnswerAsTheWalk) {
  // The stars of the rotation tests with a long round back: every rotation grazes a spike
  // (the test gives up), or all but the last do (it decides with the last rotation).
  for (const int spikes : {21, 20}) {
    const std::vector<Vec2d> points = star_points(spikes, 0.01);
    Loops l;
    DequeHalfedge* star = l.loop(points);
    const LoopRayIndex index(*star);
    ASSERT_TRUE(index.indexed());
    testing::internal::CaptureStdout();
    EXPECT_EQ(point_in_profile_robust(index, {0, 0}, false), spikes == 21 ? -666 : 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              spikes == 21 ? " WARNING! could not find a robust in-out-check from any profile vertex! \n" : "");
    testing::internal::CaptureStdout();
    for (const Vec2d& p : probe_points(points, 1)) {
      for (const bool reversed : {false, true}) {
        const int walked = point_in_profile_robust(*star, p, reversed);
        ASSERT_EQ(point_in_profile_robust(index, p, reversed), walked) << spikes << " spikes at " << p.x << ", " << p.y;
      }
    }
    testing::internal::GetCapturedStdout();
  }
}

TEST(LoopRayIndex, LooksAtFewEdges) {
  const std::vector<Vec2d> points = notched_plane(700, false);
  Loops l;
  const LoopRayIndex index(*l.loop(points));
  ASSERT_TRUE(index.indexed());
  ASSERT_EQ(index.edge_count(), points.size());
  std::vector<std::uint32_t> out;
  std::size_t most = 0;
  for (const double alpha : {0.0, 0.157, 0.314 + 0.157}) {
    for (const Vec2d& p : probe_points(points, 7)) {
      index.candidates(p, alpha, out);
      EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
      most = std::max(most, out.size());
    }
  }
  // The vertical edges of the notches and the long sides: a few dozen, not thousands.
  EXPECT_LT(most, points.size() / 20);
}

TEST(LoopRayIndex, BrokenLoopsAreWalked) {
  Loops l;
  std::vector<Vec2d> points = notched_plane(40, false);
  DequeHalfedge* start = l.loop(points);
  DequeHalfedge* h = start;
  for (int k = 0; k < 100; ++k) h = h->next;
  h->next = start->next;  // never comes back to the start
  const LoopRayIndex index(*start);
  EXPECT_FALSE(index.indexed());
  testing::internal::CaptureStdout();
  EXPECT_EQ(point_in_profile_robust(index, {5, 5}, false), -666);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("endless loop"), std::string::npos);
}

TEST(LoopRayIndex, CacheIndexesLoopsTestedOftenAndForgetsChangedOnes) {
  Loops l;
  const std::vector<Vec2d> points = notched_plane(200, false);
  DequeHalfedge* loop = l.loop(points);
  LoopRayIndexCache cache;
  const std::vector<Vec2d> probes = probe_points(points, 9);
  testing::internal::CaptureStdout();
  for (const Vec2d& p : probes)
    ASSERT_EQ(cache.point_in_profile_robust(*loop, p, false), point_in_profile_robust(*loop, p, false));
  testing::internal::GetCapturedStdout();
  // The loop changes: a vertex of the bottom edge moves far down. Forgotten, the loop is
  // tested afresh.
  loop->next->origin->position.y = -30;
  cache.forget(loop);
  for (const Vec2d& p : {Vec2d(1.0 + 1e-3, -10), Vec2d(0.5, -10), Vec2d(0.5, 10)}) {
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(cache.point_in_profile_robust(*loop, p, false), point_in_profile_robust(*loop, p, false));
  }
}

TEST(PointInPolygon2d, WindingCountWithHalfWeights) {
  const std::vector<Vec2d> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Vec2d> clockwise{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  // The vertex (12, 5) lies level with (5, 5) to its right.
  const std::vector<Vec2d> pentagon{{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}};
  // The tip (8, 5) touches the line y = 5 from below, right of (5, 5).
  const std::vector<Vec2d> tip{{0, 0}, {10, 0}, {8, 5}};
  // The tip (8, 5) touches from above.
  const std::vector<Vec2d> tip_down{{0, 10}, {8, 5}, {10, 10}};
  struct Case {
    const char* name;
    const std::vector<Vec2d>* polygon;
    Vec2d p;
    bool inside;
  };
  const std::vector<Vec2d> empty;
  const Case cases[] = {
      {"inside", &square, {5, 5}, true},
      {"outside right", &square, {15, 5}, false},
      {"outside left", &square, {-5, 5}, false},
      {"outside above", &square, {5, 15}, false},
      {"clockwise inside", &clockwise, {5, 5}, true},
      {"level with a vertex, inside", &pentagon, {5, 5}, true},
      {"level with a vertex, outside", &pentagon, {13, 5}, false},
      {"level with a vertex left of it", &pentagon, {-1, 5}, false},
      {"tip from below does not flip", &tip, {5, 5}, false},
      {"tip from above does not flip", &tip_down, {5, 5}, false},
      {"empty", &empty, {0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(point_in_polygon_2d(c.p, *c.polygon), c.inside) << c.name;
}

TEST(PointOnSegment2d, BandAroundTheSegment) {
  struct Case {
    const char* name;
    Vec2d p, A, B;
    double x;
    bool on;
  };
  const Case cases[] = {
      {"in the middle", {5, 0}, {0, 0}, {10, 0}, 0.001, true},
      {"within the band", {5, 0.0009}, {0, 0}, {10, 0}, 0.001, true},
      {"beside the band", {5, 0.002}, {0, 0}, {10, 0}, 0.001, false},
      {"just past the end", {10.0005, 0}, {0, 0}, {10, 0}, 0.001, true},
      {"past the end", {10.002, 0}, {0, 0}, {10, 0}, 0.001, false},
      {"before the start", {-0.002, 0}, {0, 0}, {10, 0}, 0.001, false},
      {"slanted", {1, 1}, {0, 0}, {3, 3}, 1e-9, true},
      {"zero length, near A", {1, 1.0005}, {1, 1}, {1, 1}, 0.001, true},
      {"zero length, away from A", {1, 1.002}, {1, 1}, {1, 1}, 0.001, false},
      // Shorter than 1e-5: the direction stays unnormalised and the length 0.
      {"very short, near", {0.0005, 0}, {0, 0}, {5e-6, 0}, 0.001, true},
      {"very short, away", {0.002, 0}, {0, 0}, {5e-6, 0}, 0.001, false},
  };
  for (const Case& c : cases) EXPECT_EQ(point_on_segment_2d(c.p, c.A, c.B, c.x), c.on) << c.name;
}

TEST(PointInLoop2d, PlanarAndPositionCoordinates) {
  Loops l;
  // Positions [0, 10]^2, planar coordinates shifted by 100 along u.
  DequeHalfedge* loop = l.loop(ccw_square(0, 10), 100.0);
  struct Case {
    const char* name;
    Vec2d p;
    int planar;  // classify_point_in_loop_2d
    int chain;   // classify_point_in_chain_2d
  };
  const Case cases[] = {
      {"inside by position", {5, 5}, 1, 0},
      {"inside by planar coordinates", {105, 5}, 0, 1},
      {"on the planar boundary", {100, 5}, 2, 1},
      {"on the position boundary", {0, 5}, 1, 2},
      {"within the boundary band", {0.0009, 5}, 1, 2},
      {"just inside the band", {0.002, 5}, 1, 0},
      {"on a corner", {10, 10}, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_point_in_loop_2d(c.p, *loop), c.planar) << c.name;
    EXPECT_EQ(classify_point_in_chain_2d(c.p, *loop), c.chain) << c.name;
    // No boundary band in the plain winding test.
    if (c.planar != 2) {
      EXPECT_EQ(point_in_loop_2d(c.p, *loop), c.planar == 0) << c.name;
    }
  }
}

TEST(PointInLoop2d, ShortEdgesAreLeftOut) {
  Loops l;
  // A square with a doubled corner (a zero-length edge).
  DequeHalfedge* loop = l.loop({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_TRUE(point_in_loop_2d({5, 5}, *loop));
  EXPECT_FALSE(point_in_loop_2d({15, 5}, *loop));
  // A half-edge of 3D length 1e-11 whose origin sits far off in planar coordinates: the
  // polygon without it is the square.
  DequeHalfedge* spiky = l.loop({{0, 0}, {10, 0}, {10, 10 - 1e-11}, {10, 10}, {0, 10}});
  DequeVertex* odd = spiky->next->next->origin;
  odd->u = 5;
  odd->v = 5;  // would cut a notch into the square that leaves (8, 7) outside
  EXPECT_TRUE(point_in_loop_2d({8, 7}, *spiky));
  EXPECT_EQ(classify_point_in_loop_2d({8, 7}, *spiky), 1);  // all origins
}

TEST(PointInRegion2d, HolesBeforeTheOuterLoop) {
  Loops l;
  DequeHalfedge* outer = l.loop(ccw_square(0, 20));
  DequeHalfedge* first = l.loop(ccw_square(2, 8));
  DequeHalfedge* second = l.loop(ccw_square(6, 12));
  const std::vector<DequeHalfedge*> holes{first, second};
  struct Case {
    const char* name;
    Vec2d p;
    int expected;
  };
  const Case cases[] = {
      {"in the region", {15, 15}, 0},
      {"in the first hole", {4, 4}, 1},
      {"in the second hole", {10, 10}, 1},
      {"on the second hole inside the first", {6, 7}, 2},
      {"on the first hole inside the second", {8, 7}, 2},
      {"on the outer boundary", {0, 10}, 2},
      {"outside the outer loop", {25, 5}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_point_in_region_2d(c.p, *outer, holes), c.expected) << c.name;
  EXPECT_EQ(classify_point_in_region_2d({4, 4}, *outer, {}), 0);
  // A missing hole is passed over.
  EXPECT_EQ(classify_point_in_region_2d({4, 4}, *outer, {nullptr, first}), 1);
}

TEST(PlanarEdgeTests, PrevOriginAndIntersection) {
  Loops l;
  DequeHalfedge* loop = l.loop(ccw_square(0, 2));  // (0,0) (2,0) (2,2) (0,2)
  DequeHalfedge* h = loop->next;                    // from (2, 0); prev starts at (0, 0)
  EXPECT_TRUE(h->prev_origin_at_least({3, 4}, 5.0));
  EXPECT_TRUE(h->prev_origin_at_least({3, 4}, 4.9));
  EXPECT_FALSE(h->prev_origin_at_least({3, 4}, 5.0001));
  // Planar coordinates, not positions: the shifted loop's prev origin is at (100, 0).
  DequeHalfedge* shifted = l.loop(ccw_square(0, 2), 100.0)->next;
  EXPECT_TRUE(shifted->prev_origin_at_least({103, 4}, 5.0));
  EXPECT_FALSE(shifted->prev_origin_at_least({103, 4}, 5.0001));
  EXPECT_TRUE(shifted->prev_origin_at_least({3, 4}, 5.0001));
  // Without prev there is nothing to measure.
  DequeHalfedge* lone = l.halfedge(l.vertex({0, 0, 0}));
  EXPECT_FALSE(lone->prev_origin_at_least({3, 4}, 0.0));

  auto segment = [&](Vec2d a, Vec2d b) {
    DequeHalfedge* s = l.halfedge(l.vertex({a.x, a.y, 0}));
    DequeHalfedge* t = l.halfedge(l.vertex({b.x, b.y, 0}));
    s->next = t;
    t->next = s;
    return s;
  };
  DequeHalfedge* base = segment({0, 0}, {2, 0});
  struct Case {
    const char* name;
    Vec2d c, d;
    bool found;
    double s, t;
  };
  const Case cases[] = {
      {"crossing in the middle", {1, -1}, {1, 1}, true, 0.5, 0.5},
      {"beyond the end, not range checked", {3, -1}, {3, 1}, true, 1.5, 0.5},
      {"before g's start", {0.5, 1}, {0.5, 3}, true, 0.25, -0.5},
      {"slanted", {0, -1}, {2, 1}, true, 0.5, 0.5},
      {"parallel", {0, 1}, {2, 1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    double s = -7, t = -7;
    EXPECT_EQ(DequeHalfedge::planar_intersection(*base, *segment(c.c, c.d), s, t), c.found)
        << c.name;
    if (!c.found) continue;
    EXPECT_NEAR(s, c.s, 1e-12) << c.name;
    EXPECT_NEAR(t, c.t, 1e-12) << c.name;
  }
  // The planar coordinates count, not the positions: g's end is moved far off in space.
  DequeHalfedge* g = segment({0.5, 1}, {0.5, 3});
  g->next->origin->position = {40, -17, 9};
  double s = 0, t = 0;
  ASSERT_TRUE(DequeHalfedge::planar_intersection(*base, *g, s, t));
  EXPECT_NEAR(s, 0.25, 1e-12);
  EXPECT_NEAR(t, -0.5, 1e-12);
  // A missing end gives no crossing and leaves the parameters alone.
  DequeHalfedge* open = l.halfedge(l.vertex({1, -1, 0}));
  s = t = -7;
  EXPECT_FALSE(DequeHalfedge::planar_intersection(*base, *open, s, t));
  EXPECT_FALSE(DequeHalfedge::planar_intersection(*open, *base, s, t));
  EXPECT_EQ(s, -7);
  EXPECT_EQ(t, -7);
  EXPECT_FALSE(DequeHalfedge::crosses_in_projection(*base, *open, {0, 0, 1}));
}

TEST(PlanarEdgeTests, CrossingInProjection) {
  Loops l;
  auto segment = [&](DequeVertex* a, DequeVertex* b) {
    DequeHalfedge* s = l.halfedge(a);
    DequeHalfedge* t = l.halfedge(b);
    s->next = t;
    t->next = s;
    return s;
  };
  auto fresh = [&](const Vec3& a, const Vec3& b) { return segment(l.vertex(a), l.vertex(b)); };
  DequeVertex* q0 = l.vertex({0, 0, 0});
  DequeVertex* q1 = l.vertex({2, 0, 0});
  DequeHalfedge* h = segment(q0, q1);
  const Vec3 z{0, 0, 1};
  struct Case {
    const char* name;
    DequeHalfedge* g;
    Vec3 d;
    bool crosses;
  };
  const Case cases[] = {
      {"crossing at different heights", fresh({1, -1, 5}, {1, 1, -5}), z, true},
      {"past h's end", fresh({3, -1, 0}, {3, 1, 0}), z, false},
      {"short of the line of h", fresh({1, 0.5, 0}, {1, 2, 0}), z, false},
      {"touching h's end at a copy of its vertex", fresh({2, 0, 0}, {2, 1, 0}), z, true},
      {"sharing h's end vertex", segment(q1, l.vertex({2, 1, 0})), z, false},
      {"sharing h's start vertex", segment(l.vertex({1, -1, 0}), q0), z, false},
      {"parallel", fresh({0, 1, 0}, {2, 1, 0}), z, false},
      {"seen along h: degenerate", fresh({1, -1, 0}, {1, 1, 0}), {1, 0, 0}, false},
      {"seen along y", fresh({1, 0, -1}, {1, 0, 1}), {0, 1, 0}, true},
      {"seen along y, apart", fresh({1, 0, 1}, {1, 0, 3}), {0, 1, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DequeHalfedge::crosses_in_projection(*h, *c.g, c.d), c.crosses) << c.name;

  // Seen along x the frame changes axis: h' runs across the y-z plane.
  DequeHalfedge* across = fresh({5, 0, -1}, {-5, 0, 1});
  EXPECT_TRUE(DequeHalfedge::crosses_in_projection(*across, *fresh({0, -1, 0}, {0, 1, 0}),
                                                   {1, 0, 0}));
  EXPECT_FALSE(DequeHalfedge::crosses_in_projection(*across, *fresh({0, 1, 0}, {0, 3, 0}),
                                                    {1, 0, 0}));
}

}  // namespace
