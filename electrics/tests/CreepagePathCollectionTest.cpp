// Collection of the paths of a reached entity: arrivals traced back, grouped by the surfaces
// their paths cross, the shortest kept per group and element pair, and chains through
// pass-through entities back to a source.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Engine/PathCollection.h"
#include "electrics/src/Creepage/Points/PathPointPool.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestGeometry::Vec3;

// Patches A [2, 6], B [10, 14] and C [16, 18] (x; y in [3, 7]) on the board; A is the source,
// C may be passed through.
struct CollectionFixture {
  KestElectricsTest::BoardRun board{[] {
    KestElectricsTest::BoardSpec s;
    s.patches = {{2, 6, 3, 7}, {10, 14, 3, 7}, {16, 18, 3, 7}};
    return s;
  }()};
  CreepageState state{board.mesh, board.classes, 0.4};
  VirtualNetRanges ranges;
  PathPointPool& pool = state.path_points();

  CollectionFixture() {
    board.nets->nets()[2].set_type_flag(4 | 2);
    state.map_electric_edges(board.nets->nets());
    state.build_terminals(board.nets->nets());
    state.add_source(0);
  }
  // A point on the rim of patch `net` at x (its left or right side), height y.
  SurfacePoint rim(int net, double x, double y) {
    for (const int id : state.terminal(net).seed_halfedges()) {
      const auto& h = board.mesh.m_halfedges[static_cast<std::size_t>(id)];
      if (h.origin->position.x == x && h.next->origin->position.x == x) {
        return SurfacePoint::on_edge(board.mesh, id, Vec3(x, y, 1.6));
      }
    }
    ADD_FAILURE() << "no rim at " << x;
    return {};
  }
  // A point on the insulating top face that holds (x, y).
  SurfacePoint top(double x, double y) {
    for (const auto& f : board.mesh.m_faces) {
      if (f.attribute != 1 || f.normal.z < 0.999) continue;
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      const auto* h = f.halfedge;
      do {
        x0 = std::min(x0, h->origin->position.x);
        x1 = std::max(x1, h->origin->position.x);
        y0 = std::min(y0, h->origin->position.y);
        y1 = std::max(y1, h->origin->position.y);
        h = h->next;
      } while (h != f.halfedge);
      if (x > x0 && x < x1 && y > y0 && y < y1)
        return SurfacePoint::on_face(board.mesh, f.id, Vec3(x, y, 1.6));
    }
    ADD_FAILURE() << "no top face at " << x << ", " << y;
    return {};
  }
  // Arrival at `net` through the points, the first a root.
  void arrive(int net, const std::vector<SurfacePoint>& points, const PathPoint* before = nullptr) {
    const PathPoint* p = before;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      p = i == 0 && before == nullptr ? pool.make_root(points[i]) : pool.make_linked(points[i], p);
    }
    double d = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
      d += (points[i].position - points[i - 1].position).length();
    state.terminal(net).add_reached_path(p, points.back(), d);
  }
};

TEST(CreepagePathCollection, ArrivalWithoutParentIsOnePointLegWithoutSource) {
  CollectionFixture fx;
  fx.arrive(1, {fx.rim(1, 10, 5)});
  const std::vector<CreepagePath> paths =
      collect_path_candidates(fx.state.terminal(1), fx.state, fx.ranges);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].legs.size(), 1u);
  EXPECT_EQ(paths[0].legs[0].size(), 1u);
  EXPECT_EQ(paths[0].length, 0.0);
  EXPECT_EQ(paths[0].source, -1);
}

TEST(CreepagePathCollection, ShortestPerSurfaceGroupAndElementPair) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::pair<double, double>>> arrivals;  // points between the rims
    std::vector<double> lengths;                                   // kept, in key order
  };
  const std::vector<Case> cases = {
      {"one straight arrival", {{}}, {4.0}},
      {"the same surfaces twice: the shorter kept", {{{8, 6}}, {}}, {4.0}},
      {"the shorter first: still the shorter", {{}, {{8, 6}}}, {4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionFixture fx;
    for (const auto& between : c.arrivals) {
      std::vector<SurfacePoint> points{fx.rim(0, 6, 5)};
      for (const auto& [x, y] : between) points.push_back(fx.top(x, y));
      points.push_back(fx.rim(1, 10, 5));
      fx.arrive(1, points);
    }
    const std::vector<CreepagePath> paths =
        collect_path_candidates(fx.state.terminal(1), fx.state, fx.ranges);
    ASSERT_EQ(paths.size(), c.lengths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_NEAR(paths[i].length, c.lengths[i], 1e-9);
      EXPECT_EQ(paths[i].source, 0);
      const ClearancePathRecord r = paths[i].to_record();
      EXPECT_TRUE(r.direct);
    }
  }
}

TEST(CreepagePathCollection, ChainsThroughPassThroughEntitiesOnce) {
  CollectionFixture fx;
  // A to C (x 6 -> 16), then C back to B (x 16 -> 14).
  fx.arrive(2, {fx.rim(0, 6, 5), fx.top(8, 5), fx.rim(2, 16, 5)});
  fx.arrive(1, {fx.rim(2, 16, 4), fx.rim(1, 14, 4)});
  EXPECT_NEAR(pass_through_distance(fx.rim(2, 16, 4).primitive, fx.state, fx.ranges), 10.0, 1e-9);
  EXPECT_EQ(pass_through_distance(fx.rim(0, 6, 4).primitive, fx.state, fx.ranges), 0.0);
  const std::vector<CreepagePath> paths =
      collect_path_candidates(fx.state.terminal(1), fx.state, fx.ranges);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].source, 0);
  ASSERT_EQ(paths[0].legs.size(), 2u);
  EXPECT_NEAR(paths[0].length, 12.0, 1e-9);
  const ClearancePathRecord r = paths[0].to_record();
  EXPECT_FALSE(r.direct);
  // The leg from the source comes first.
  EXPECT_EQ(r.segments.front().start.x, 6.0);
  EXPECT_EQ(r.segments.back().end.x, 14.0);

  // C reached only from B's side: the chain enters C, finds B (no source, not passed through)
  // and ends without a source.
  CollectionFixture loop;
  loop.arrive(2, {loop.rim(1, 14, 5), loop.rim(2, 16, 5)});
  loop.arrive(1, {loop.rim(2, 16, 4), loop.rim(1, 14, 4)});
  const std::vector<CreepagePath> none =
      collect_path_candidates(loop.state.terminal(1), loop.state, loop.ranges);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].source, -1);
  EXPECT_EQ(none[0].legs.size(), 2u);
}

TEST(CreepagePathCollection, KeysOrderWithoutTheArrivalIndex) {
  const ArrivalKey a{0, 1, 2, 0, 0, 7, 1.0f};
  const ArrivalKey b{0, 1, 2, 0, 0, 3, 2.0f};
  const ArrivalKey c{0, 1, 3, 0, 0, 1, 0.5f};
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_TRUE(a.same_pair(b));
  EXPECT_FALSE(b.same_pair(c));
  const ArrivalKey a2{0, 1, 2, 0, 0, 9, 1.0f};
  EXPECT_FALSE(a < a2);
  EXPECT_FALSE(a2 < a);
}

}  // namespace
