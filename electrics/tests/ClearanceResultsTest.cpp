// Clearance path records, their conversion to result records, the path element ids of the
// features a path leaves from, and the results adapter that turns records into context paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"
#include "electrics/src/Clearance/HandedPaths.h"
#include "electrics/tests/support/CompactLookup.h"

using namespace KestElectrics;
using KestGeometry::Vec3;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

PathSegment segment(double x0, double x1, EncodedPrimitive a = 1, EncodedPrimitive b = 2) {
  return PathSegment(Vec3(x0, 0, 0), Vec3(x1, 0, 0), a, b);
}

ClearancePathRecord record(double distance, std::vector<PathSegment> segments = {}) {
  return ClearancePathRecord{distance, true, std::move(segments)};
}

}  // namespace

TEST(ClearancePathRecords, DefaultsAndConversion) {
  const RefinedPath fresh;
  EXPECT_EQ(fresh.element, -1);
  EXPECT_EQ(fresh.arrival_entity, -1);
  EXPECT_EQ(fresh.distance, std::numeric_limits<double>::max());
  RefinedPath used{3, 4, 2.5, {segment(0, 1)}, {7}};
  used.reset();
  EXPECT_EQ(used.element, -1);
  EXPECT_EQ(used.distance, std::numeric_limits<double>::max());
  EXPECT_TRUE(used.segments.empty());
  EXPECT_TRUE(used.passed_entities.empty());
  EXPECT_EQ(ClearancePathRecord().distance, std::numeric_limits<double>::max());

  struct Case {
    ClearancePath path;
  };
  const std::vector<Case> cases = {
      {{{}, 4.5, true}},                                        // no segments
      {{{segment(0, 1), segment(1, 3, 2, 9)}, 3.0, false}},     // passed a floating entity
  };
  for (const Case& c : cases) {
    const ClearancePathRecord r = c.path.toRecord();
    EXPECT_EQ(r.distance, c.path.distance);
    EXPECT_EQ(r.direct, c.path.direct);
    EXPECT_EQ(r.segments, c.path.segments);
  }
}

TEST(ClearancePathRecords, CollectionKeepsOneListPerTarget) {
  ClearancePathLists paths(4);
  paths[1] = {ClearancePath{{segment(0, 2)}, 2.0, true}, ClearancePath{{segment(0, 3)}, 3.0, false}};
  paths[3] = {ClearancePath{{}, 1.0, true}};
  const ClearancePathRecordLists records = collect_path_records(paths);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[0].empty());
  ASSERT_EQ(records[1].size(), 2u);
  EXPECT_EQ(records[1][0].distance, 2.0);
  EXPECT_EQ(records[1][1].distance, 3.0);
  EXPECT_FALSE(records[1][1].direct);
  EXPECT_TRUE(records[2].empty());
  ASSERT_EQ(records[3].size(), 1u);
}

// The unit cube of triangles: 6 plane surfaces, 8 vertices, 36 half-edges, 12 faces.
TEST(ClearancePathElementIds, RangesOfTheFeatureKinds) {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const VirtualNetRanges nets({2});
  const PathElementRanges ranges = PathElementRanges::of_mesh(mesh, 3);
  ASSERT_EQ(ranges.surfaces, 6);
  const std::int32_t S = 6, G = 3, V = 8, H = 36;
  const auto& cube_edge = ElectricsTest::halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
  std::vector<int> groups(std::size_t(H), -1);
  groups[std::size_t(cube_edge.id)] = 2;
  const auto& other_edge = ElectricsTest::halfedge_between(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));
  const auto& corner = ElectricsTest::vertex_at(mesh, Vec3(1, 1, 1));
  const int face = 5;

  struct Case {
    const char* what;
    EncodedPrimitive primitive;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"edge between planes with an edge group", edge_primitive(mesh, cube_edge.id), S + 2},
      {"edge between planes without one", edge_primitive(mesh, other_edge.id), S + G + V + other_edge.id},
      {"vertex among planes", vertex_primitive(mesh, corner.id), S + G + corner.id},
      {"face", face_primitive(mesh, face), mesh.m_faces[face].surface},
      {"second virtual net", virtual_net_primitive(mesh, nets, 0, 1), S + G + V + H + 1},
      {"invalid", kInvalidPrimitive, -1},
      {"past the last virtual net", virtual_net_primitive(mesh, nets, 0, 2), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathElementId(mesh, nets, ranges, groups, c.primitive), c.expected) << c.what;
  }
}

TEST(ClearancePathElementIds, CurvedFacesWinBySurfaceTypeThenIndex) {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const auto& h = ElectricsTest::halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
  KestGeometry::kest_Face& f = *h.face;
  KestGeometry::kest_Face& t = *h.twin->face;
  struct Case {
    KestGeometry::SurfaceType f_type;
    int f_surface;
    KestGeometry::SurfaceType t_type;
    int t_surface;
    std::int32_t expected;
  };
  const auto plane = KestGeometry::SurfaceType(1);
  const auto cylinder = KestGeometry::SurfaceType(2);
  const auto other = KestGeometry::SurfaceType(7);
  const std::vector<Case> cases = {
      {plane, 1, cylinder, 4, 4},     // the curved side
      {cylinder, 4, plane, 1, 4},
      {other, 2, cylinder, 5, 5},     // the smaller type
      {cylinder, 5, other, 2, 5},
      {cylinder, 5, cylinder, 3, 3},  // equal types: the smaller index
  };
  for (const Case& c : cases) {
    f.type = c.f_type;
    f.surface = c.f_surface;
    t.type = c.t_type;
    t.surface = c.t_surface;
    EXPECT_EQ(pathElementIdOfEdge(h, 0, 100, 200), c.expected)
        << int(c.f_type) << "/" << c.f_surface << " " << int(c.t_type) << "/" << c.t_surface;
  }
  // A vertex touched by a cylinder face and a free-form face: the cylinder's surface.
  const KestGeometry::kest_Vertex& v = *h.origin;
  f.type = cylinder;
  f.surface = 9;
  t.type = other;
  t.surface = 1;
  EXPECT_EQ(pathElementIdOfVertex(v, 50), 9);
}

TEST(ClearanceResultsAdapter, HandsInPathsInOrderAndKnowsComputedPairs) {
  ClearanceResultsAdapterRevised results;
  const std::vector<ComputationRequest> requests = {{{0, 1}, kInf, 1, 0, 2}, {{1, 0}, kInf, 3, 0, 4}};
  results.begin(requests);

  results.add_paths(ClearancePathRecordLists(6), 2, false);
  EXPECT_TRUE(results.paths().empty());
  EXPECT_FALSE(results.is_computed(2, 5));

  ClearancePathRecordLists first(6);
  first[5] = {record(5.0, {segment(0, 5)}), record(6.0)};
  first[1] = {record(1.0)};
  results.add_paths(first, 2, false);
  ClearancePathRecordLists second(6);
  second[0] = {record(0.5)};
  results.add_paths(second, 3, true);

  struct Pair {
    std::uint32_t a, b;
    bool computed;
  };
  for (const Pair& p : std::vector<Pair>{{2, 5, true}, {5, 2, true}, {2, 1, true}, {1, 2, true},
                                         {3, 0, true}, {0, 3, true}, {2, 0, false}, {3, 5, false}}) {
    EXPECT_EQ(results.is_computed(p.a, p.b), p.computed) << p.a << ", " << p.b;
  }

  ComputationResult taken = results.take_results();
  std::vector<double> distances;
  for (const ContextPath& p : taken.paths) {
    distances.push_back(p.length);
    EXPECT_EQ(p.groove_width, kInf);
  }
  // Targets ascending within a call, calls in hand-in order.
  EXPECT_EQ(distances, (std::vector<double>{1.0, 5.0, 6.0, 0.5}));
  EXPECT_EQ(taken.paths[1].segments, (std::vector<PathSegment>{segment(0, 5)}));
  EXPECT_EQ(taken.requests, requests);

  const ComputationResult again = results.take_results();
  EXPECT_TRUE(again.paths.empty());
  EXPECT_TRUE(again.requests.empty());
  EXPECT_TRUE(results.is_computed(2, 5));  // pairs stay until the next begin
  results.begin(requests);
  EXPECT_FALSE(results.is_computed(2, 5));
}

// Naming the filled targets hands in what the full walk hands in: the same paths in the same
// order and the same pairs, whatever the other lists hold room for.
TEST(ClearanceResultsAdapter, FilledHandInMatchesTheFullWalk) {
  struct Call {
    std::uint32_t source;
    std::vector<std::uint32_t> filled;
  };
  const std::vector<Call> calls = {{2, {}}, {2, {1, 5}}, {3, {0}}, {4, {0, 3, 5}}};
  ClearanceResultsAdapterRevised full, named;
  full.begin({});
  named.begin({});
  for (const Call& call : calls) {
    ClearancePathRecordLists lists(6);
    lists[2].reserve(4);  // storage without records
    for (const std::uint32_t t : call.filled) {
      lists[t] = {record(10.0 * call.source + t, {segment(0, t)}), record(100.0 * call.source + t)};
    }
    full.add_paths(lists, call.source, false);
    named.add_filled_paths(lists, call.filled, call.source, false);
  }
  const std::vector<ContextPath>& a = full.paths();
  const std::vector<ContextPath>& b = named.paths();
  ASSERT_EQ(a.size(), 12u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i].length, a[i].length) << i;
    EXPECT_EQ(b[i].segments, a[i].segments) << i;
  }
  for (std::uint32_t s = 0; s < 6; ++s) {
    for (std::uint32_t t = 0; t < 6; ++t)
      EXPECT_EQ(named.is_computed(s, t), full.is_computed(s, t)) << s << ", " << t;
  }
  EXPECT_TRUE(named.is_computed(5, 4));
  EXPECT_FALSE(named.is_computed(2, 2));
}

namespace {

// Every batch the reader takes, ordered by place, as one list.
std::vector<ContextPath> by_place(std::vector<HandedBatch> batches) {
  std::stable_sort(batches.begin(), batches.end(),
                   [](const HandedBatch& a, const HandedBatch& b) { return a.place < b.place; });
  std::vector<ContextPath> out;
  for (const HandedBatch& b : batches) out.insert(out.end(), b.paths.begin(), b.paths.end());
  return out;
}

std::vector<HandedBatch> take_all(HandedPaths& handed) {
  std::vector<HandedBatch> all, some;
  while (handed.take(some)) all.insert(all.end(), some.begin(), some.end());
  return all;
}

}  // namespace

// The copies passed on, ordered by place, are the paths the adapter returns: hand-ins in a row
// take one place each, turns a block of places, whichever order their paths get ready in; a
// turn's own hand-in passes nothing on, and nothing is passed on once the reader has stopped.
TEST(ClearanceResultsAdapter, PathsPassedOnByPlaceAreThePathsReturned) {
  const auto lists = [](std::uint32_t source, std::vector<std::uint32_t> targets) {
    ClearancePathRecordLists out(6);
    for (const std::uint32_t t : targets) out[t] = {record(10.0 * source + t, {segment(0, t)}), record(100.0 * source + t)};
    return out;
  };
  const auto paths_of = [](const ClearancePathRecordLists& l, const std::vector<std::uint32_t>& targets) {
    std::vector<ContextPath> out;
    for (const std::uint32_t t : targets)
      for (const ClearancePathRecord& r : l[t]) out.push_back(clearance_context_path(r));
    return out;
  };
  struct Turn {
    std::uint32_t source;
    std::vector<std::uint32_t> targets;
  };
  // The turns get ready in the order given, are handed in by index.
  struct Case {
    const char* what;
    std::vector<std::size_t> ready;
  };
  const std::vector<Turn> turns = {{3, {1, 4}}, {4, {}}, {5, {0}}};
  for (const Case& c : std::vector<Case>{{"in turn order", {0, 1, 2}}, {"last first", {2, 0, 1}}, {"one missing", {1, 0}}}) {
    auto handed = std::make_shared<HandedPaths>();
    ClearanceResultsAdapterRevised results(handed);
    EXPECT_TRUE(results.passes_paths_on());
    results.begin({});
    results.add_paths(lists(1, {2}), 1, false);
    results.add_filled_paths(lists(2, {}), {}, 2, false);
    results.begin_turns(turns.size());
    for (const std::size_t k : c.ready) results.ready(k, paths_of(lists(turns[k].source, turns[k].targets), turns[k].targets));
    for (const Turn& t : turns) results.add_filled_paths(lists(t.source, t.targets), t.targets, t.source, false);
    results.end_turns();
    results.add_filled_paths(lists(0, {3, 5}), {3, 5}, 0, false);
    handed->close();
    const std::vector<ContextPath> returned = results.take_results().paths;
    ASSERT_EQ(returned.size(), 12u) << c.what;
    const std::vector<HandedBatch> batches = take_all(*handed);
    if (c.ready.size() == turns.size()) {
      EXPECT_TRUE(by_place(batches) == returned) << c.what;
      EXPECT_EQ(batches.size(), 4u) << c.what;  // no batch for hand-ins without paths
    } else {
      // Turn 2's two paths are missing.
      std::vector<ContextPath> expected = returned;
      expected.erase(expected.begin() + 6, expected.begin() + 8);
      EXPECT_TRUE(by_place(batches) == expected) << c.what;
    }
  }
  // No reader: nothing passed on; a reader that stopped gets nothing more.
  ClearanceResultsAdapterRevised alone;
  EXPECT_FALSE(alone.passes_paths_on());
  auto handed = std::make_shared<HandedPaths>();
  ClearanceResultsAdapterRevised results(handed);
  results.add_paths(lists(1, {2}), 1, false);
  handed->stop_reading();
  results.add_paths(lists(2, {3}), 2, false);
  handed->close();
  EXPECT_TRUE(take_all(*handed).empty());
  EXPECT_EQ(results.take_results().paths.size(), 4u);
}

// A reader waiting for paths takes every batch added on another thread, in the order added,
// and returns once the paths are closed.
TEST(HandedPaths, ReaderOnAnotherThreadTakesEveryBatchUntilClosed) {
  HandedPaths handed;
  std::vector<HandedBatch> taken;
  EXPECT_FALSE(handed.closed());
  std::thread reader([&] { taken = take_all(handed); });
  for (std::uint64_t k = 0; k < 200; ++k) handed.add(k % 3 == 0 ? 200 - k : k, {ContextPath{double(k), kInf, {}}});
  handed.add(999, {});  // an empty batch is no batch
  handed.close();
  EXPECT_TRUE(handed.closed());
  reader.join();
  ASSERT_EQ(taken.size(), 200u);
  for (std::uint64_t k = 0; k < 200; ++k) {
    EXPECT_EQ(taken[k].place, k % 3 == 0 ? 200 - k : k);
    ASSERT_EQ(taken[k].paths.size(), 1u);
    EXPECT_EQ(taken[k].paths[0].length, double(k));
  }
  std::vector<HandedBatch> more;
  EXPECT_FALSE(handed.take(more));
  EXPECT_TRUE(more.empty());
}
