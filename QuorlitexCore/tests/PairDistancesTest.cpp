#include "QuorlitexCore/src/Meta/PairDistances.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>

#include "QuorlitexCore/tests/ElementMeshFixture.h"
#include "electrics/src/Kernels/DistanceKernels.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::make_box;
using QuorlitexCore::Meta::ConductiveElementPair;
using QuorlitexCore::Meta::PairDistanceMap;
using QuorlitexCoreTest::ElementMesh;

std::map<std::pair<int, int>, double> plain(const PairDistanceMap& m) {
  std::map<std::pair<int, int>, double> out;
  for (const auto& [k, v] : m) out[{k.first(), k.second()}] = v.value;
  return out;
}

using Plain = std::map<std::pair<int, int>, double>;

// A plate [0, 10]^2 x [0, 1] and a box over it from z = `bottom` to bottom + 1: [4, 6]^2, or
// with the plate's footprint, so that the corners face each other and no edge crosses the
// plane of a face of the other solid inside the edge (an edge passing within 0.01 of a face
// counts as crossing it).
std::vector<KestGeometryTest::TestSolid> box_over_plate(double bottom, bool wide = false) {
  const double lo = wide ? 0 : 4;
  const double hi = wide ? 10 : 6;
  return {make_box(Vec3(lo, lo, bottom), Vec3(hi, hi, bottom + 1)),
          make_box(Vec3(0, 0, 0), Vec3(10, 10, 1))};
}

TEST(PairDistancesTest, DistancesOfBoxOverPlate) {
  struct Case {
    const char* name;
    double bottom;
    bool wide;
    Plain expected;
  } cases[] = {
      {"vertices 0.5 in front of a face", 1.5, true, {{{0, 1}, 0.5}}},
      {"gap 0.5", 1.5, false, {{{0, 1}, 0.5}}},
      {"gap 0.0009 counts as touching", 1.0009, true, {{{0, 1}, 0.0}}},
      {"gap 1.0", 2.0, false, {{{0, 1}, 1.0}}},
      {"beyond range", 2.2, false, {}},
      // Also closer than that elsewhere: the crossing wins.
      {"edges crossing a face", 0.5, false, {{{0, 1}, -1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementMesh m(box_over_plate(c.bottom, c.wide));
    const Plain got = plain(m.distances());
    ASSERT_EQ(got.size(), c.expected.size());
    for (const auto& [k, v] : c.expected) EXPECT_NEAR(got.at(k), v, 1e-9);
  }
}

// Only the small box's edges cross a face of the other solid (the plate's top, or a wall of a
// thick frame that the box pokes through): the crossing is found whether the box comes before
// or after it, and for more than one plate at once.
TEST(PairDistancesTest, CrossingFoundFromTheElementWhoseEdgesCross) {
  // One face per side: no diagonal of the plate's top runs through the pin's walls.
  const auto plate = [](double x) {
    return make_box(Vec3(x, 0, 0), Vec3(x + 10, 10, 1), KestGeometryTest::FaceStyle::Polygons);
  };
  const auto pin = [](double x) {
    return make_box(Vec3(x + 6.5, 1.5, 0.5), Vec3(x + 7, 2, 3), KestGeometryTest::FaceStyle::Polygons);
  };
  struct Case {
    const char* name;
    std::vector<KestGeometryTest::TestSolid> solids;
    Plain expected;
  } cases[] = {
      {"pin first", {pin(0), plate(0)}, {{{0, 1}, -1.0}}},
      {"pin last", {plate(0), pin(0)}, {{{0, 1}, -1.0}}},
      {"pins between plates", {plate(0), pin(0), pin(20), plate(20)}, {{{0, 1}, -1.0}, {{2, 3}, -1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {1, 4}) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      ElementMesh m(c.solids);
      const Plain got = plain(m.distances());
      omp_set_num_threads(before);
      EXPECT_EQ(got, c.expected) << threads << " threads";
    }
  }
}

TEST(PairDistancesTest, CandidatePairsUpToRangeOfBoxes) {
  struct Case {
    const char* name;
    double dx, dy;  // gaps between the unit cubes' boxes along x and y
    bool candidate;
    double distance;  // < 0: no entry
  } cases[] = {
      {"1.02 apart", 1.02, -1.0, false, -1.0},
      {"exactly 1.01 apart", 1.01, -1.0, true, 1.01},
      {"0.5 apart", 0.5, -1.0, true, 0.5},
      // Boxes within range on every axis, the cubes 1.13 apart: the working value is dropped.
      {"diagonal beyond range", 0.8, 0.8, true, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One box's minimum = the other's maximum + gap.
    const Vec3 low(1.0 + c.dx, 1.0 + c.dy, 0.0);
    ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), make_box(low, low + Vec3(1, 1, 1))});
    auto computation = m.computation();
    const PairDistanceMap result = computation.run();
    EXPECT_EQ(computation.candidate_elements(), std::vector<bool>(2, c.candidate));
    if (c.distance < 0) {
      EXPECT_TRUE(result.empty());
    } else if (c.distance < 1.01) {
      ASSERT_EQ(result.size(), 1u);
      EXPECT_NEAR(result.begin()->second.value, c.distance, 1e-9);
    } else {
      // At the very edge of the range rounding decides; never a smaller distance.
      for (const auto& [k, v] : result) EXPECT_NEAR(v.value, 1.01, 1e-9);
    }
  }
}

TEST(PairDistancesTest, ExcludedPairsAreNeverMeasured) {
  using QuorlitexCore::Meta::EcadElementKind;
  ElementMesh m(box_over_plate(1.5));
  QuorlitexCore::Meta::EcadElementMerger merger(m.mesh, m.eda, m.observer, m.elements);
  merger.add_element_record({EcadElementKind::Board, {}});
  merger.add_element_record({EcadElementKind::NetOrDrill, {}});
  EXPECT_TRUE(QuorlitexCore::Meta::compute_pair_distances(m.mesh, m.scene, m.observer, m.elements,
                                                          m.conductor_parts, m.single_body_parts,
                                                          merger)
                  .empty());
}

TEST(PairDistancesTest, TouchingThroughComponentChain) {
  // Elements on components 0 and 2, far apart; component 1 a connector without faces.
  struct Case {
    const char* name;
    bool exclude_connector;
    bool connector_conducts;
    Plain expected;
  } cases[] = {
      {"through connector", false, true, {{{0, 1}, 0.0}}},
      {"cut at excluded connector", true, true, {}},
      {"connector part not a conductor", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), make_box(Vec3(10, 0, 0), Vec3(11, 1, 1)),
                   make_box(Vec3(20, 0, 0), Vec3(21, 1, 1))});
    // Component 1 becomes a connector: no faces of its own, no element.
    m.elements.erase(m.elements.begin() + 1);
    for (KestGeometry::kest_Face& f : m.mesh.m_faces) {
      if (f.component == 1) f.partner_key = -1;
      if (f.component == 2) f.partner_key = 1;
    }
    m.mesh.m_components[1].related_ids.clear();
    auto& comps = m.mesh.m_components;
    comps[0].related_components = {1};
    comps[1].related_components = {0, 2};
    comps[2].related_components = {1};
    if (c.exclude_connector) m.mesh.m_excluded_components.insert(1);
    m.conductor_parts[static_cast<std::size_t>(comps[1].part_index)] = c.connector_conducts;
    EXPECT_EQ(plain(m.distances()), c.expected);
  }
}

TEST(PairDistancesTest, CancellingAtAnyCheckGivesEmptyMap) {
  int checks = 0;
  {
    ElementMesh m(box_over_plate(1.5));
    auto computation = m.computation();
    computation.set_check_hook([&] { ++checks; });
    ASSERT_EQ(computation.run().size(), 1u);
  }
  ASSERT_GT(checks, 5);
  for (int k = 0; k < checks; ++k) {
    SCOPED_TRACE(k);
    ElementMesh m(box_over_plate(1.5));
    auto computation = m.computation();
    int seen = 0;
    computation.set_check_hook([&] {
      if (seen++ == k) m.observer.finish(KestUtil::FinishState::Cancelled);
    });
    EXPECT_TRUE(computation.run().empty());
  }
}

TEST(PairDistancesTest, EmptyMeshGivesEmptyMap) {
  KestGeometry::KestMesh mesh(80);
  KestElectrics::MeshRayScene scene;
  std::vector<KestElectrics::ConductiveElement> elements(2);
  KestECAD::EdaMeshData eda;
  QuorlitexCoreTest::QuietObserver observer;
  QuorlitexCore::Meta::EcadElementMerger merger(mesh, eda, observer, elements);
  EXPECT_TRUE(QuorlitexCore::Meta::compute_pair_distances(mesh, scene, observer, elements, {}, {}, merger)
                  .empty());
}

TEST(PairDistancesTest, ThreadCountsAgree) {
  // Several boxes in a row 0.5 apart, standing over a plate at 0.3 and crossing it.
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int i = 0; i < 6; ++i) {
    const double x = 1.0 + 1.5 * i;
    const double bottom = i % 2 == 0 ? 1.3 : 0.5;
    solids.push_back(make_box(Vec3(x, 2, bottom), Vec3(x + 1, 3, bottom + 1)));
  }
  solids.push_back(make_box(Vec3(0, 0, 0), Vec3(11, 5, 1)));
  const int before = omp_get_max_threads();
  Plain results[2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    ElementMesh m(solids);
    results[t] = plain(m.distances());
  }
  omp_set_num_threads(before);
  EXPECT_EQ(results[0], results[1]);
  // On a worker thread that set its own count (libgomp keeps it per thread).
  Plain worker;
  std::thread([&] {
    omp_set_num_threads(3);
    ElementMesh m(solids);
    worker = plain(m.distances());
  }).join();
  EXPECT_EQ(worker, results[0]);
  // Neighbours 0.5 apart, odd boxes cross the plate, even ones float 0.3 above it.
  EXPECT_NEAR(results[0].at({0, 1}), 0.5, 1e-9);
  EXPECT_NEAR(results[0].at({0, 6}), 0.3, 1e-9);
  EXPECT_EQ(results[0].at({1, 6}), -1.0);
}

// Boxes on a 4 x 3 grid, 0.5 apart, alternately 0.3 and 0.5 above a plate: every neighbour
// pair has many exactly equal distances (parallel faces, vertex over face, edge beside edge).
TEST(PairDistancesTest, EqualDistancesKeepTheSameRecordsOnAnyThreadCount) {
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      const double x = 1.0 + 1.5 * col;
      const double y = 1.0 + 1.5 * row;
      const double bottom = (row + col) % 2 == 0 ? 1.3 : 1.5;
      solids.push_back(make_box(Vec3(x, y, bottom), Vec3(x + 1, y + 1, bottom + 1)));
    }
  }
  solids.push_back(make_box(Vec3(0, 0, 0), Vec3(8, 6, 1)));
  using Records = std::map<std::pair<int, int>, std::pair<int, int>>;
  struct Run {
    Plain distances;
    Records records;
  };
  const auto run_with = [&](int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    ElementMesh m(solids);
    auto computation = m.computation();
    Run r;
    r.distances = plain(computation.run());
    for (const auto& [k, rec] : computation.closest_records()) {
      // Records of pairs at 0 or -1 are never read; the others must not depend on timing.
      const auto d = r.distances.find({k.first(), k.second()});
      if (d != r.distances.end() && d->second > 0) {
        r.records[{k.first(), k.second()}] = {rec.primitives.first, rec.primitives.second};
      }
    }
    omp_set_num_threads(before);
    return r;
  };
  const Run single = run_with(1);
  ASSERT_FALSE(single.records.empty());
  for (int threads : {2, 4, 8}) {
    for (int repeat = 0; repeat < 8; ++repeat) {
      SCOPED_TRACE(testing::Message() << threads << " threads, run " << repeat);
      const Run r = run_with(threads);
      EXPECT_EQ(r.distances, single.distances);
      EXPECT_EQ(r.records, single.records);
    }
  }
  // Side neighbours 0.5 apart; the earliest measurement is a vertex of the lower element over
  // the other's face (vertex ids come before edge and face ids).
  ElementMesh probe(solids);
  const int vertex_count = static_cast<int>(probe.mesh.m_vertices.size());
  EXPECT_DOUBLE_EQ(single.distances.at({0, 1}), 0.5);
  EXPECT_DOUBLE_EQ(single.distances.at({0, 4}), 0.5);
  EXPECT_DOUBLE_EQ(single.distances.at({0, 12}), 0.3);
  EXPECT_DOUBLE_EQ(single.distances.at({1, 12}), 0.5);
  for (const auto& key : {std::pair{0, 1}, std::pair{0, 4}, std::pair{5, 6}}) {
    SCOPED_TRACE(testing::Message() << key.first << "-" << key.second);
    const auto& rec = single.records.at(key);
    EXPECT_LT(rec.first, vertex_count);
    EXPECT_GE(rec.second, vertex_count);
  }
}

// An element's primitives are measured in runs shared out over the threads: runs of any
// length, the last one short, give the distances and records of whole elements on one thread.
// The plate has far more primitives than the shortest runs, each box more than some.
TEST(PairDistancesTest, RunsOfAnyLengthGiveTheDistancesAndRecordsOfWholeElements) {
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int col = 0; col < 4; ++col) {
    const double x = 1.0 + 1.5 * col;
    solids.push_back(make_box(Vec3(x, 1, col % 2 == 0 ? 1.3 : 0.5), Vec3(x + 1, 2, 2.4)));
  }
  solids.push_back(make_box(Vec3(0, 0, 0), Vec3(7, 3, 1)));
  using Records = std::map<std::pair<int, int>, std::pair<int, int>>;
  const auto run_with = [&](int threads, std::size_t length, Records& records) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    ElementMesh m(solids);
    auto computation = m.computation();
    if (length > 0) computation.set_piece_length(length);
    const Plain distances = plain(computation.run());
    for (const auto& [k, rec] : computation.closest_records()) {
      const auto d = distances.find({k.first(), k.second()});
      if (d != distances.end() && d->second > 0) {
        records[{k.first(), k.second()}] = {rec.primitives.first, rec.primitives.second};
      }
    }
    omp_set_num_threads(before);
    return distances;
  };
  Records whole_records;
  const Plain whole = run_with(1, 1u << 30, whole_records);
  ASSERT_EQ(whole.size(), 7u);  // neighbours, and every box with the plate
  EXPECT_DOUBLE_EQ(whole.at({0, 1}), 0.5);
  EXPECT_NEAR(whole.at({0, 4}), 0.3, 1e-9);
  EXPECT_EQ(whole.at({1, 4}), -1.0);
  ASSERT_FALSE(whole_records.empty());
  for (const int threads : {1, 4}) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{0}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, runs of " << length);
      Records records;
      EXPECT_EQ(run_with(threads, length, records), whole);
      EXPECT_EQ(records, whole_records);
    }
  }
}

// The edge-edge stage passes over an edge pair whose boxes lie farther apart than the value
// found so far: the gap must never exceed the segments' measured distance.
TEST(SegmentBoxGapTest, NeverExceedsTheMeasuredSegmentDistance) {
  using QuorlitexCore::Meta::segment_box_gap;
  const auto measured = [](const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1) {
    const auto edge = [](const Vec3& p0, const Vec3& p1) {
      KestElectrics::KernelEdge e;
      e.p0 = p0;
      e.p1 = p1;
      e.u = p1 - p0;
      e.squared_length = Vec3::dot(e.u, e.u);
      e.length = std::sqrt(e.squared_length);
      return e;
    };
    Vec3 a;
    Vec3 b;
    KestElectrics::EncodedPrimitive ea = 0;
    KestElectrics::EncodedPrimitive eb = 0;
    return KestElectrics::edge_edge_closest_points(edge(a0, a1), edge(b0, b1), a, ea, b, eb);
  };
  struct Case {
    const char* name;
    Vec3 a0, a1, b0, b1;
    double gap;  // the exact gap expected
  } cases[] = {
      {"crossing ridges 0.5 apart", {0, 2, 1}, {4, 2, 1}, {2, 0, 1.5}, {2, 4, 1.5}, 0.5},
      {"parallel edges off in x and z", {1, 0, 1}, {1, 1, 1}, {1.25, 0, 1.75}, {1.25, 1, 1.75},
       std::sqrt(0.25 * 0.25 + 0.75 * 0.75)},
      {"ends apart in all three axes", {0, 0, 0}, {1, 1, 1}, {1.5, 3, 3}, {2, 4, 5}, std::sqrt(8.25)},
      {"boxes overlapping, segments apart", {0, 0, 0}, {1, 1, 0}, {0, 1, 0.5}, {1, 0, 0.5}, 0.5},
      {"skew diagonals, boxes meeting", {0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, 0.0},
      {"one edge a point", {0, 0, 0}, {0, 0, 0}, {0.25, 0, 0}, {0.25, 2, 0}, 0.25},
      {"reversed ends", {4, 2, 1}, {0, 2, 1}, {2, 4, 1.5}, {2, 0, 1.5}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double gap = segment_box_gap(c.a0, c.a1, c.b0, c.b1);
    EXPECT_NEAR(gap, c.gap, 1e-12);
    EXPECT_EQ(gap, segment_box_gap(c.b1, c.b0, c.a0, c.a1));
    EXPECT_LE(gap, measured(c.a0, c.a1, c.b0, c.b1) + 1e-12);
  }
  // Pseudo-random short edges about a board-sized origin, as the grid's candidates come.
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  const auto point = [&](const Vec3& near, double spread) {
    return Vec3(near.x + spread * (next() - 0.5), near.y + spread * (next() - 0.5),
                near.z + spread * (next() - 0.5));
  };
  int close = 0;
  for (int k = 0; k < 20000; ++k) {
    const Vec3 centre(150 * next(), 80 * next(), 1.6 * next());
    const Vec3 a0 = point(centre, 2);
    const Vec3 a1 = point(a0, k % 3 == 0 ? 1e-3 : 2);
    const Vec3 b0 = point(centre, 2);
    const Vec3 b1 = point(b0, 2);
    const double gap = segment_box_gap(a0, a1, b0, b1);
    const double x = measured(a0, a1, b0, b1);
    ASSERT_LE(gap, x + 1e-9) << k;
    close += gap > 0.9 * x && x > 0 ? 1 : 0;
  }
  // A bound that mostly sits well below the distance would skip nothing.
  EXPECT_GT(close, 1000);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(segment_box_gap({0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, {1, 1, 0})));
  EXPECT_TRUE(std::isnan(segment_box_gap({0, 0, 0}, {1, 0, 0}, {0, NAN, 0}, {1, 1, 0})));
}

// Two boxes whose nearest primitives are parallel edges, off in x and in z: no vertex lies in
// front of a face, so only the edge-edge stage finds the distance.
TEST(PairDistancesTest, EdgesBesideEdgesDiagonally) {
  ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), make_box(Vec3(1.3, 0, 1.4), Vec3(2.3, 1, 2.4)),
                 make_box(Vec3(-1.4, 0.2, -0.9), Vec3(-0.8, 0.8, -0.3))});
  const Plain got = plain(m.distances());
  ASSERT_EQ(got.count({0, 1}), 1u);
  EXPECT_NEAR(got.at({0, 1}), 0.5, 1e-9);
  ASSERT_EQ(got.count({0, 2}), 1u);
  EXPECT_NEAR(got.at({0, 2}), std::sqrt(0.8 * 0.8 + 0.3 * 0.3), 1e-9);
  EXPECT_EQ(got.count({1, 2}), 0u);
}

// Long edges reach into the cells of a short edge from far off along x: a bar 8 long and a
// short box off its top edge in y and z, so that only the bar's long top edge comes nearest
// to the box (0.5), another box beside the bar's far end. The box's edges look through
// the bar's edges; those that start far to the left must not be passed over. On 1 and 4
// threads the distances and the records are the same.
TEST(PairDistancesTest, LongEdgesOfAHigherElementAreMetFromTheirWholeLength) {
  struct Case {
    const char* name;
    std::vector<KestGeometryTest::TestSolid> solids;
    std::map<std::pair<int, int>, double> expected;
  } cases[] = {
      {"box by the bar's far end",
       {make_box(Vec3(7, 1.3, 1.4), Vec3(7.5, 2.3, 2.4)), make_box(Vec3(0, 0, 0), Vec3(8, 1, 1))},
       {{{0, 1}, 0.5}}},
      {"box by the bar's near end",
       {make_box(Vec3(0.5, 1.3, 1.4), Vec3(1, 2.3, 2.4)), make_box(Vec3(0, 0, 0), Vec3(8, 1, 1))},
       {{{0, 1}, 0.5}}},
      {"boxes at both ends and in the middle, the bar last",
       {make_box(Vec3(0.5, 1.3, 1.4), Vec3(1, 2.3, 2.4)), make_box(Vec3(3.5, -1.2, 1.3), Vec3(4, -0.6, 2.3)),
        make_box(Vec3(7, 1.3, 1.4), Vec3(7.5, 2.3, 2.4)), make_box(Vec3(0, 0, 0), Vec3(8, 1, 1))},
       {{{0, 3}, 0.5}, {{1, 3}, std::sqrt(0.6 * 0.6 + 0.3 * 0.3)}, {{2, 3}, 0.5}}},
  };
  using Records = std::map<std::pair<int, int>, std::pair<int, int>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plain by_threads[2];
    Records records[2];
    const int threads[2] = {1, 4};
    for (int t = 0; t < 2; ++t) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads[t]);
      ElementMesh m(c.solids);
      auto computation = m.computation();
      computation.set_piece_length(2);
      by_threads[t] = plain(computation.run());
      for (const auto& [k, rec] : computation.closest_records())
        records[t][{k.first(), k.second()}] = {rec.primitives.first, rec.primitives.second};
      omp_set_num_threads(before);
    }
    ASSERT_EQ(by_threads[0].size(), c.expected.size());
    for (const auto& [pair, value] : c.expected) {
      ASSERT_EQ(by_threads[0].count(pair), 1u) << pair.first << " " << pair.second;
      EXPECT_NEAR(by_threads[0].at(pair), value, 1e-9) << pair.first << " " << pair.second;
    }
    EXPECT_EQ(by_threads[1], by_threads[0]);
    EXPECT_EQ(records[1], records[0]);
  }
}

}  // namespace
