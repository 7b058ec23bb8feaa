/*
 * Checks the table that keeps one shortest path per target, and the records made from such paths.
 * Paths enter the table either through a direct offer or through an arrival at a target terminal,
 * which a filter accepts as a path of its own or which is joined to a stored path of an
 * intermediate net. The arrival tests share a fixture that builds a cube mesh, nets, state and
 * filter in the order they depend on each other. The last test reads arrivals from the state's own
 * terminals and compares two ways of listing them by source.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Engine/TargetBestPaths.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Stands for "no path" in the results: the largest best length when some target is unreached, and
// the distance of a record nothing arrived for.
constexpr double kMax = std::numeric_limits<double>::max();

// Lets a test state the acceptance rule as a lambda; the table takes ownership of the filter
// object.
class LambdaFilter : public GalopPathFilter {
 public:
  explicit LambdaFilter(std::function<bool(const ClearancePathRecord&)> f) : m_f(std::move(f)) {}
  bool accepts(const ClearancePathRecord& path) override { return m_f(path); }

 private:
  std::function<bool(const ClearancePathRecord&)> m_f;
};

// One leg of two points lying the given length apart on the x axis, on no mesh element. The source
// is only a label that shows later which path was kept or joined.
CreepagePath path_of_length(double length, std::int32_t source = -1) {
  CreepagePath p;
  p.length = length;
  p.source = source;
  p.legs.push_back({SurfacePoint{Vec3(0, 0, 0), kInvalidPrimitive},
                    SurfacePoint{Vec3(length, 0, 0), kInvalidPrimitive}});
  return p;
}

TEST(TargetBestPaths, OfferKeepsTheShortest) {
  struct Case {
    const char* name;
    double stored;
    double offered;
    double kept;
  };
  const Case cases[] = {
      {"equal keeps the stored", 5.0, 5.0, 5.0},
      {"shorter replaces", 5.0, 4.9, 4.9},
      {"longer is refused", 5.0, 5.1, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TargetBestPaths table(nullptr);
    table.offer(3, path_of_length(c.stored, 1));
    table.offer(3, path_of_length(c.offered, 2));
    ASSERT_EQ(table.best().size(), 1u);
    EXPECT_EQ(table.best().at(3).length, c.kept);
    // Equal lengths cannot show which path stayed, so the source does: 1 is the stored path, 2 the
    // offered one. Only a strictly shorter offer replaces, so 5.0 against 5.0 keeps source 1.
    EXPECT_EQ(table.best().at(3).source, c.kept == c.stored ? 1 : 2);
  }
}

// One missing target is enough to make the largest length kMax, while the results just leave that
// target out. Stored paths to targets not asked for do not count: with an empty target map the
// largest length is 0, although target 1 has a path of 3.
TEST(TargetBestPaths, LengthsUnreachedAndResults) {
  struct Case {
    const char* name;
    std::map<int, double> stored;  // target -> length
    // The value beside each target must come back unchanged from unreached(). With {4: 0.5, 6:
    // 0.25} and a path to 6 only, {4: 0.5} remains.
    std::map<int, double> targets;
    double largest;
    std::map<int, double> unreached;
    std::size_t results;
  };
  const Case cases[] = {
      {"one target unreached", {{1, 3.0}}, {{1, 0}, {2, 0}}, kMax, {{2, 0}}, 1u},
      {"all reached", {{1, 3.0}, {2, 7.0}}, {{1, 0}, {2, 0}}, 7.0, {}, 2u},
      {"no targets", {{1, 3.0}}, {}, 0.0, {}, 0u},
      {"values kept", {{6, 1.0}}, {{4, 0.5}, {6, 0.25}}, kMax, {{4, 0.5}}, 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TargetBestPaths table(nullptr);
    for (const auto& [t, l] : c.stored) table.offer(t, path_of_length(l));
    EXPECT_EQ(table.largest_best_length(c.targets), c.largest);
    EXPECT_EQ(table.unreached(c.targets), c.unreached);
    EXPECT_EQ(table.target_results(c.targets).size(), c.results);
  }
  TargetBestPaths table(nullptr);
  table.clear();
  EXPECT_TRUE(table.best().empty());
}

// The points give steps of 5 (a 3-4-5 triangle) and 2, hence the length 7 used throughout. A
// record is direct when the path has a single leg.
TEST(CreepagePath, RecordsOneSegmentPerStepWithinEachLeg) {
  const SurfacePoint a{Vec3(0, 0, 0), 1};
  const SurfacePoint b{Vec3(3, 4, 0), 2};
  const SurfacePoint c{Vec3(3, 4, 2), 3};
  CreepagePath one;
  one.legs = {{a, b, c}};
  one.length = 7;
  const ClearancePathRecord r1 = one.to_record();
  EXPECT_EQ(r1.distance, 7);
  EXPECT_TRUE(r1.direct);
  ASSERT_EQ(r1.segments.size(), 2u);
  EXPECT_EQ(r1.segments[1].start, b.position);
  EXPECT_EQ(r1.segments[1].end_primitive, 3u);

  CreepagePath two;
  // Legs of two, two and one points give 1 + 1 + 0 segments; a leg with a single point adds none.
  two.legs = {{a, b}, {b, c}, {c}};
  const ClearancePathRecord r2 = two.to_record();
  EXPECT_FALSE(r2.direct);
  EXPECT_EQ(r2.segments.size(), 2u);  // no segment joins two legs

  // Each point refers to its predecessor by address, so root and mid must outlive the walk.
  // from_arrival follows the links back from the end, yet delivers the points from the root
  // onwards and sums the steps: 5 + 2 = 7.
  PathPoint root = PathPoint::root(a);
  PathPoint mid = PathPoint::linked(b, &root);
  PathPoint end = PathPoint::linked(c, &mid);
  const PathLeg leg = PathLeg::from_arrival(&end);
  EXPECT_EQ(leg.points, (std::vector<SurfacePoint>{a, b, c}));
  EXPECT_DOUBLE_EQ(leg.length, 7.0);
  EXPECT_TRUE(PathLeg::from_arrival(nullptr).points.empty());
}

// Unit cube with conductive faces: top = source net 0, bottom = intermediate 1, front =
// intermediate 3; net 2 is the target. The filter refuses legs that do not start on the top.
struct ArrivalFixture {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)});
  FactorClasses classes;
  std::vector<ElectricNet> nets;
  std::unique_ptr<CreepageState> state;
  std::unique_ptr<TargetBestPaths> table;
  // A terminal separate from those the state builds, so a test can add arrivals to it by hand.
  CreepageTerminal target{2, -1, 2};
  VirtualNetRanges ranges;
  int top, bottom, front;
  // A deque, because reached paths refer to these points by address and push_back on a deque
  // leaves existing elements where they are. A vector could move them.
  std::deque<PathPoint> points;

  ArrivalFixture() {
    // Sets every face to 1 first; the loop below then gives the three net faces 0 and their net
    // index. In the other order this line would wipe out those three.
    for (auto& f : mesh.m_faces) f.attribute = 1;
    top = face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)).id;
    bottom = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)).id;
    front = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)).id;
    const std::pair<int, int> nets_of[] = {{top, 0}, {bottom, 1}, {front, 3}};
    for (const auto& [face, net] : nets_of) {
      mesh.m_faces[static_cast<std::size_t>(face)].attribute = 0;
      mesh.m_faces[static_cast<std::size_t>(face)].partner_key = net;
    }
    // Four nets without elements, so that the indices 0 to 3 used by the faces exist. Nets 1 and 3
    // get the flag that makes them intermediates before the terminals are built from the nets.
    for (int i = 0; i < 4; ++i) nets.emplace_back(ConductiveElementList{});
    nets[1].set_type_flag(4);
    nets[3].set_type_flag(4);
    state = std::make_unique<CreepageState>(mesh, classes, 0.4);
    state->build_terminals(nets);
    state->add_source(0);
    const int top_id = top;
    // The filter keeps this address of the member mesh, so a fixture must stay where it was
    // constructed.
    const KestMesh* m = &mesh;
    table = std::make_unique<TargetBestPaths>(
        std::make_unique<LambdaFilter>([top_id, m](const ClearancePathRecord& r) {
          return !r.segments.empty() &&
                 r.segments.front().start_primitive == face_primitive(*m, top_id);
        }));
  }
  // An arrival at the target, 2 away from a start point on the given element.
  std::size_t arrive(const SurfacePoint& start) {
    points.push_back(PathPoint::root(start));
    target.add_reached_path(&points.back(), {start.position + Vec3(0, 0, 2), kInvalidPrimitive},
                            2.0);
    // Arrivals are passed to the table by index; the last one is the arrival just added.
    return target.reached_paths().size() - 1;
  }
  SurfacePoint on_face(int face, const Vec3& p) const {
    return SurfacePoint::on_face(mesh, face, p);
  }
};

// Each block builds a fresh fixture, so no stored path leaks into the next. A leg starting on the
// top passes the filter and stands alone. A refused leg needs a stored path to the intermediate
// net on whose face it starts, and the two are then joined.
TEST(TargetBestPaths, ArrivalsOnTheirOwnOrThroughIntermediates) {
  {
    SCOPED_TRACE("accepted leg: a path of its own from the source");
    ArrivalFixture fx;
    fx.table->record_target_arrival(fx.target, fx.arrive(fx.on_face(fx.top, Vec3(0.5, 0.5, 1))),
                                    *fx.state, fx.ranges);
    ASSERT_EQ(fx.table->best().count(2), 1u);
    EXPECT_EQ(fx.table->best().at(2).length, 2.0);
    EXPECT_EQ(fx.table->best().at(2).source, 0);
    EXPECT_EQ(fx.table->best().at(2).legs.size(), 1u);
  }
  {
    SCOPED_TRACE("refused leg without a stored intermediate path: nothing");
    ArrivalFixture fx;
    fx.table->record_target_arrival(fx.target, fx.arrive(fx.on_face(fx.bottom, Vec3(0.5, 0.5, 0))),
                                    *fx.state, fx.ranges);
    EXPECT_TRUE(fx.table->best().empty());
  }
  {
    SCOPED_TRACE("refused leg joined to the intermediate's path");
    ArrivalFixture fx;
    // The stored 1.5 to the intermediate plus the leg of 2 gives 3.5. The joined path has both
    // legs and takes its source from the stored part.
    fx.table->offer(1, path_of_length(1.5, 0));
    fx.table->record_target_arrival(fx.target, fx.arrive(fx.on_face(fx.bottom, Vec3(0.5, 0.5, 0))),
                                    *fx.state, fx.ranges);
    ASSERT_EQ(fx.table->best().count(2), 1u);
    EXPECT_EQ(fx.table->best().at(2).length, 3.5);
    EXPECT_EQ(fx.table->best().at(2).legs.size(), 2u);
    EXPECT_EQ(fx.table->best().at(2).source, 0);
  }
  {
    SCOPED_TRACE("two intermediates of equal length: the smaller index is joined");
    ArrivalFixture fx;
    // Sources 11 and 13 are mere labels telling the two stored paths apart; both joined lengths
    // would be 2 + 2 = 4.
    fx.table->offer(1, path_of_length(2.0, 11));
    fx.table->offer(3, path_of_length(2.0, 13));
    // This edge borders both the bottom and the front face, so a start on it touches intermediates
    // 1 and 3 at once. Its start primitive is an edge, not the top face, so the filter refuses the
    // leg.
    const auto& h = halfedge_between(fx.mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
    fx.table->record_target_arrival(
        fx.target, fx.arrive(SurfacePoint::on_edge(fx.mesh, h.id, Vec3(0.5, 0, 0))), *fx.state,
        fx.ranges);
    ASSERT_EQ(fx.table->best().count(2), 1u);
    EXPECT_EQ(fx.table->best().at(2).source, 11);
    EXPECT_EQ(fx.table->best().at(2).length, 4.0);
  }
  {
    SCOPED_TRACE("the shorter intermediate is joined");
    ArrivalFixture fx;
    // Length comes before index: joining net 3 gives 1 + 2 = 3, joining net 1 gives 2 + 2 = 4, so
    // the larger index wins here.
    fx.table->offer(1, path_of_length(2.0, 11));
    fx.table->offer(3, path_of_length(1.0, 13));
    const auto& h = halfedge_between(fx.mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
    fx.table->record_target_arrival(
        fx.target, fx.arrive(SurfacePoint::on_edge(fx.mesh, h.id, Vec3(0.5, 0, 0))), *fx.state,
        fx.ranges);
    EXPECT_EQ(fx.table->best().at(2).source, 13);
  }
  {
    SCOPED_TRACE("an arrival index beyond the terminal's arrivals adds nothing");
    ArrivalFixture fx;
    // Nothing has arrived in this fixture, so index 4 is out of range and must be ignored rather
    // than read.
    fx.table->record_target_arrival(fx.target, 4, *fx.state, fx.ranges);
    EXPECT_TRUE(fx.table->best().empty());
  }
}

// The table has a row per source and a cell per terminal, filled even where nothing arrived. Of
// the arrivals 3, 2 and 2.5 the record keeps 2. With flag 4 on net 2 its arrival of 2 is ignored
// and the distance stays kMax.
TEST(TargetBestPaths, PerSourceResults) {
  struct Case {
    const char* name;
    std::uint8_t flags;            // of net 2, the target
    std::vector<double> arrivals;  // lengths of arrivals from the source's top face
    double expected;               // distance of the one record for source 0 at terminal 2
  };
  const Case cases[] = {
      {"live target without arrivals", 2, {}, kMax},
      {"shortest arrival of the source", 2, {3.0, 2.0, 2.5}, 2.0},
      {"terminal that is not live", 4, {2.0}, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalFixture fx;
    fx.nets[2].set_type_flag(c.flags);
    // The fixture built its terminals while net 2 had no flag, so they are built again after the
    // change. Targets and arrivals follow, since they belong to the new terminals.
    fx.state->build_terminals(fx.nets);
    fx.state->set_targets({{2, 10.0}});
    for (const double length : c.arrivals) {
      // Rooted on the top face, which carries net 0, so the arrival counts for source 0. The end
      // lies the given length above it, in step with the length passed along.
      fx.points.push_back(PathPoint::root(fx.on_face(fx.top, Vec3(0.5, 0.5, 1))));
      fx.state->terminal(2).add_reached_path(
          &fx.points.back(), {Vec3(0.5, 0.5, 1 + length), kInvalidPrimitive}, length);
    }
    const auto table = per_source_results(*fx.state, fx.ranges);
    ASSERT_EQ(table.size(), 1u);
    const auto& row = table.at(0);
    ASSERT_EQ(row.size(), 4u);  // one entry per terminal
    for (std::size_t t = 0; t < row.size(); ++t) {
      ASSERT_EQ(row[t].size(), 1u);
      EXPECT_EQ(row[t][0].distance, t == 2 ? c.expected : kMax);
    }
    // A placeholder has no segments and a reached record has some, which is what the filtering
    // below relies on.
    EXPECT_EQ(row[2][0].segments.empty(), c.expected == kMax);
    // The reached records alone: those of the table that carry segments, in its order.
    std::vector<double> reached;
    for (const ClearancePathRecord& r : reached_source_records(*fx.state, fx.ranges)) {
      if (!r.segments.empty()) reached.push_back(r.distance);
    }
    std::vector<double> from_table;
    for (const auto& [source, cells] : table) {
      for (const auto& records : cells) {
        for (const ClearancePathRecord& r : records) {
          if (!r.segments.empty()) from_table.push_back(r.distance);
        }
      }
    }
    EXPECT_EQ(reached, from_table);
  }
}

}  // namespace
