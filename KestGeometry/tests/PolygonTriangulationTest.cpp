// Minimum-weight triangulation of boundary polygons and of boundary loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Triangles = std::vector<PolygonTriangle>;

TEST(PolygonTriangulation, SmallPolygons) {
  const Vec3 up(0, 0, 1);
  const Vec3 down(0, 0, -1);
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    Triangles expected;
  };
  // The squares tie: either diagonal gives fold 2 times area 1, or fold 0 times area 1, so the
  // lower apex wins and the split runs along 1-3. In the pentagon, areas are unsigned, so a
  // triangle outside the outline adds to the sum. The expected split covers 0.2 + 1 + 1 = 2.2,
  // exactly the outline's area, while cutting from 1 to 4 costs at least 3.8.
  const Case cases[] = {
      {"a triangle", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {up, up, up}, {{0, 1, 2}}},
      {"a square whose neighbours agree: every fold 2, equal areas, first apex",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
       {up, up, up, up},
       {{0, 1, 3}, {1, 2, 3}}},
      {"a square folding back against its neighbours: fold 0, first apex",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
       {down, down, down, down},
       {{0, 1, 3}, {1, 2, 3}}},
      {"a non-convex pentagon avoids the long thin diagonal",
       {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(1, 0.2, 0), Vec3(0, 2, 0)},
       {up, up, up, up, up},
       {{0, 1, 3}, {1, 2, 3}, {0, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Triangles triangles;
    EXPECT_TRUE(triangulate_boundary_polygon(c.points, c.normals, triangles));
    // The comparison includes the order of the triangles and of their corners, not just the set of
    // triangles.
    EXPECT_EQ(triangles, c.expected);
  }
}

// The span recurrence written out plainly: every candidate apex weighed in full.
Triangles plain_triangulation(std::vector<Vec3> points, std::vector<Vec3> normals) {
  // Reads points[0], so the polygon must not be empty. normals[i] belongs to the edge from point i
  // to point i + 1, and the tables are m by m, with span (i, j) at i * m + j.
  const std::size_t n = points.size();
  points.push_back(points[0]);
  normals.push_back(normals[0]);
  const std::size_t m = n + 1;
  std::vector<double> fold(m * m, 0.0);
  std::vector<double> area(m * m, 0.0);
  std::vector<long long> apex(m * m, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Weighs unit normal s against its two neighbours and takes the one closest in direction. Equal
  // normals give 2, perpendicular ones about 0.43, and angles beyond 2 radians are cut to 0. A NaN
  // neighbour is left out; if both dot products are NaN, the term is 0.
  auto fold_term = [](const Vec3& s, const Vec3& a, const Vec3& b) {
    const double da = Vec3::dot(s, a);
    const double db = Vec3::dot(s, b);
    double d;
    if (std::isnan(da)) {
      if (std::isnan(db)) return 0.0;
      d = db;
    } else {
      d = std::isnan(db) ? da : std::max(da, db);
    }
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN, hence the clamp.
    return std::max(0.0, 2.0 - std::acos(std::clamp(d, -1.0, 1.0)));
  };
  // Normal of whatever lies across side a-b: the given neighbour for a polygon edge, otherwise the
  // triangle already chosen on that chord. The apex table is not filled for spans of two edges, so
  // their only possible apex, a + 1, is supplied here.
  auto chord_normal = [&](std::size_t a, std::size_t b) {
    if (b == a + 1) return normals[a];
    const long long o = b == a + 2 ? static_cast<long long>(a + 1) : apex[a * m + b];
    // A span that found no apex holds -1. The NaN normal makes fold_term ignore that side.
    if (o <= static_cast<long long>(a) || o >= static_cast<long long>(b)) return Vec3(nan, nan, nan);
    const Vec3 c = Vec3::cross(points[static_cast<std::size_t>(o)] - points[a], points[b] - points[a]);
    return c / c.length();
  };
  // Spans of two edges have one possible triangle, so there is nothing to choose. The last one
  // ends at the repeated first point.
  for (std::size_t i = 0; i + 2 < m; ++i) {
    const Vec3 c = Vec3::cross(points[i + 1] - points[i], points[i + 2] - points[i]);
    fold[i * m + i + 2] = fold_term(c / c.length(), normals[i], normals[i + 1]);
    area[i * m + i + 2] = c.length() / 2.0;
  }
  // Spans grow by length, so both parts of every split are finished before they are read. The
  // longest is (0, n - 1); one-edge spans keep their initial fold and area of 0.
  for (std::size_t L = 3; n >= 4 && L + 2 <= m; ++L) {
    for (std::size_t i = 0; i + L + 2 <= m; ++i) {
      const std::size_t j = i + L;
      double best_fold = std::numeric_limits<double>::max();
      // The product of the two starting values overflows to infinity, so any finite candidate
      // beats it.
      double best_area = best_fold;
      long long best_apex = -1;
      for (std::size_t k = i + 1; k < j; ++k) {
        const Vec3 c = Vec3::cross(points[k] - points[i], points[j] - points[i]);
        const double t = fold_term(c / c.length(), chord_normal(i, k), chord_normal(k, j));
        // Folds combine by the worst one and areas by their sum. Each span keeps only its winning
        // pair, so longer spans build on that choice alone.
        const double f = std::max({fold[i * m + k], fold[k * m + j], t});
        const double a = area[i * m + k] + area[k * m + j] + c.length() / 2.0;
        // Strict comparison keeps the lowest k on a tie, and a NaN product never wins. Any
        // candidate with fold 0 has product 0, whatever its area.
        if (f * a < best_fold * best_area) {
          best_fold = f;
          best_area = a;
          best_apex = static_cast<long long>(k);
        }
      }
      fold[i * m + j] = best_fold;
      area[i * m + j] = best_area;
      apex[i * m + j] = best_apex;
    }
  }
  Triangles triangles;
  // Emits the left part, the span's own triangle, then the right part. For the pentagon, span (0,
  // 4) has apex 3, so (0, 3) yields {0, 1, 3} and {1, 2, 3} before {0, 3, 4} follows.
  std::function<void(std::size_t, std::size_t)> emit = [&](std::size_t i, std::size_t j) {
    if (j == i + 2) {
      triangles.push_back({static_cast<int>(i), static_cast<int>(i + 1), static_cast<int>(j)});
      return;
    }
    const long long o = apex[i * m + j];
    if (o <= static_cast<long long>(i) || o >= static_cast<long long>(j)) return;
    const auto k = static_cast<std::size_t>(o);
    if (k > i + 1) emit(i, k);
    triangles.push_back({static_cast<int>(i), static_cast<int>(k), static_cast<int>(j)});
    if (j > k + 1) emit(k, j);
  };
  // The root span's base is the edge that closes the polygon, from point n - 1 back to point 0.
  emit(0, n - 1);
  return triangles;
}

TEST(PolygonTriangulation, SameTrianglesAsEveryCandidateWeighedInFull) {
  // Loops of holes as they come: wavy rims, folded rims, repeated and collinear points.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  struct Shape {
    const char* name;
    int points;
    double wave;     // height of the rim's wave
    bool repeated;   // every fifth point doubled
    bool collinear;  // a straight run of points
  };
  const Shape shapes[] = {
      {"a flat rim", 40, 0.0, false, false},
      {"a wavy rim", 120, 0.8, false, false},
      {"a folded rim", 90, 3.0, false, false},
      {"a rim with doubled points", 60, 0.5, true, false},
      {"a rim with a straight run", 70, 0.4, false, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    for (int i = 0; i < shape.points; ++i) {
      const double a = 2.0 * M_PI * i / shape.points;
      Vec3 p(std::cos(a) * (5.0 + jitter(random)), std::sin(a) * (5.0 + jitter(random)),
             shape.wave * std::sin(3.0 * a) + jitter(random) * shape.wave);
      // Points 11 to 19 lie on the line x = 5, so any three of them form a triangle of zero area.
      if (shape.collinear && i > 10 && i < 20) p = Vec3(5.0, -2.0 + 0.4 * i, 0.0);
      points.push_back(p);
      normals.push_back(Vec3(std::cos(a), std::sin(a), 0.5 + jitter(random)).normalized());
      // The normal is doubled with the point to keep both lists parallel. With 60 rim points this
      // adds 12 zero-length edges.
      if (shape.repeated && i % 5 == 0) {
        points.push_back(p);
        normals.push_back(normals.back());
      }
    }
    Triangles triangles;
    triangulate_boundary_polygon(points, normals, triangles);
    EXPECT_EQ(triangles, plain_triangulation(points, normals));
  }
}

TEST(PolygonTriangulation, ClosedTriangulationCheck) {
  struct Case {
    const char* name;
    std::size_t n;
    Triangles triangles;
    bool closed;
  };
  // In a closed result each polygon edge is used once and each chord twice, as 1-3 is in the split
  // square. With n = 5, chord 0-3 has a triangle on one side only.
  const Case cases[] = {
      {"a square split once", 4, {{0, 1, 3}, {1, 2, 3}}, true},
      {"a polygon edge missing", 4, {{0, 1, 3}}, false},
      {"a chord used once", 5, {{0, 1, 3}, {1, 2, 3}}, false},
      {"an edge used three times", 4, {{0, 1, 3}, {1, 2, 3}, {1, 3, 2}}, false},
      {"no triangles", 3, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_closed_triangulation(c.n, c.triangles), c.closed);
  }
}

TEST(PolygonTriangulation, DegenerateCandidateAddsAreaZeroAndNoFold) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)};
  const std::vector<Vec3> normals(4, Vec3(0, 0, 1));
  std::vector<Vec3> p = points;
  std::vector<Vec3> n = normals;
  p.push_back(points[0]);
  n.push_back(normals[0]);
  // Four points plus the repeated first one make five rows.
  SpanTables tables(5);
  seed_triangle_weights(p, n, tables);
  EXPECT_EQ(tables.W(0, 2).area, 0.0);
  // Both neighbours point along z, so a proper flat triangle facing them would get fold 2; the
  // collinear points 0, 1, 2 must get 0.
  EXPECT_EQ(tables.W(0, 2).fold, 0.0);
  EXPECT_DOUBLE_EQ(tables.W(1, 3).area, 0.5);
}

TEST(PolygonTriangulation, BoundaryLoopGivesVertexIds) {
  // A face loop of the closed tetrahedron: every half-edge has a twin with a face.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  const std::vector<PolygonTriangle> triangles =
      triangulate_boundary_loop(mesh.m_faces[1].first, mesh.m_halfedges.size());
  ASSERT_EQ(triangles.size(), 1u);
  const DequeHalfedge* f = mesh.m_faces[1].first;
  // Corners are vertex ids rather than positions in the loop, starting at the half-edge passed in.
  EXPECT_EQ(triangles[0],
            (PolygonTriangle{f->origin->id, f->next->origin->id, f->next->next->origin->id}));
}

TEST(PolygonTriangulation, BrokenLoopsAreRejected) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> damage;
    std::size_t cap_offset;  // walk cap below the half-edge count
  };
  // Redirecting half-edge 2 to 1 makes the walk circle without meeting its start at 0, so only the
  // cap can end it. The last case leaves the mesh whole: a tetrahedron has 12 half-edges, so the
  // cap becomes 2, too short for a loop of three.
  const Case cases[] = {
      {"a half-edge without twin", [](DequeMesh& m) { m.m_halfedges[1].twin = nullptr; }, 0},
      {"a twin without face", [](DequeMesh& m) { m.m_halfedges[1].twin->face = nullptr; }, 0},
      {"a missing next", [](DequeMesh& m) { m.m_halfedges[1].next = nullptr; }, 0},
      {"a loop that never comes back",
       [](DequeMesh& m) { m.m_halfedges[2].next = &m.m_halfedges[1]; }, 0},
      {"a loop longer than the cap", [](DequeMesh&) {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own mesh, so no damage carries over to the next.
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    c.damage(mesh);
    const std::size_t cap = mesh.m_halfedges.size() - c.cap_offset;
    EXPECT_TRUE(triangulate_boundary_loop(&mesh.m_halfedges[0], cap).empty());
  }
}

}  // namespace
