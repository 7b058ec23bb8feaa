/*
 * Checks distance measuring from simple closed forms up to searches over whole meshes. The closed
 * forms return a result directly. The mesh searches take a control object and return an empty
 * optional once it is cancelled or failed, while the functions in the last test take a cancel
 * state pointer, write points through references and report a stopped search by a special
 * distance. The parallel loop and the holder of the best candidate are also tested alone, since an
 * exception or a race there would spoil a search.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Measure/MeasureKernels.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using QuorlitexCore::DistanceResult;
using QuorlitexCore::MeasureSearchControl;
using QuorlitexCore::SelectionMesh;
using QuorlitexCoreTest::MeasureModel;

// Compares each coordinate within 1e-9; `what` names the table case in the failure message.
void expect_point(const Vec3& actual, const Vec3& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// Stands for "no points" in a result. In the table below it also marks the cases whose distance is
// 0 without a particular place of contact.
const Vec3 kNoPoint = QuorlitexCore::measure_no_point();

TEST(MeasureClosedForms, TableOfPairs) {
  using namespace QuorlitexCore;
  const Vec3 z(0, 0, 1);
  struct Case {
    std::string name;
    DistanceResult result;
    double distance;
    Vec3 first;
    Vec3 second;
  };
  // The snapping case has its foot at x = 0.005, but the edge's end is taken, so the distance is
  // hypot(0.005, 1), about 1.0000125 and not 1. The edge-to-line and line-to-line cases share
  // their input: the edge stops at x = 1 and gives sqrt(4² + 2²) = sqrt(20), the line runs on to x
  // = 5 and gives 2. An edge crossing a plane reports the crossing point, whereas a line meeting a
  // plane reports none.
  const std::vector<Case> cases = {
      {"identical points", distance_point_point(Vec3(1, 2, 3), Vec3(1, 2, 3)), 0, Vec3(1, 2, 3), Vec3(1, 2, 3)},
      {"point to point", distance_point_point(Vec3(0, 0, 0), Vec3(3, 4, 0)), 5, Vec3(0, 0, 0), Vec3(3, 4, 0)},
      {"point on a plane", distance_point_plane(Vec3(4, 5, 0), Vec3(0, 0, 0), z), 0, Vec3(4, 5, 0), Vec3(4, 5, 0)},
      {"point under a plane", distance_point_plane(Vec3(4, 5, -2), Vec3(0, 0, 1), z), 3, Vec3(4, 5, -2), Vec3(4, 5, 1)},
      {"point to edge interior", distance_point_edge(Vec3(1, 2, 0), Vec3(0, 0, 0), Vec3(2, 0, 0)), 2, Vec3(1, 2, 0), Vec3(1, 0, 0)},
      {"point to edge snaps to a near end", distance_point_edge(Vec3(0.005, 1, 0), Vec3(0, 0, 0), Vec3(2, 0, 0)),
       std::hypot(0.005, 1.0), Vec3(0.005, 1, 0), Vec3(0, 0, 0)},
      {"point to line beyond the points", distance_point_line(Vec3(-3, 1, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)), 1,
       Vec3(-3, 1, 0), Vec3(-3, 0, 0)},
      {"skew edges", distance_edge_edge(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, -1, 3), Vec3(1, 1, 3)), 3, Vec3(1, 0, 0),
       Vec3(1, 0, 3)},
      {"edge to line", distance_edge_line(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(5, -1, 2), Vec3(5, 1, 2)), std::sqrt(20.0),
       Vec3(1, 0, 0), Vec3(5, 0, 2)},
      {"line to line", distance_line_line(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(5, -1, 2), Vec3(5, 1, 2)), 2, Vec3(5, 0, 0),
       Vec3(5, 0, 2)},
      {"edge crossing a plane", distance_edge_plane(Vec3(1, 1, -1), Vec3(1, 1, 3), Vec3(0, 0, 0), z), 0, Vec3(1, 1, 0),
       Vec3(1, 1, 0)},
      {"edge ending on a plane", distance_edge_plane(Vec3(0, 0, 2), Vec3(0, 0, 0), Vec3(0, 0, 0), z), 0, Vec3(0, 0, 0),
       Vec3(0, 0, 0)},
      {"edge parallel to a plane", distance_edge_plane(Vec3(0, 0, 3), Vec3(1, 0, 3), Vec3(0, 0, 0), z), 3, Vec3(0, 0, 3),
       Vec3(0, 0, 0)},
      {"edge ends equally far: first end", distance_edge_plane(Vec3(2, 0, 2), Vec3(5, 1, 2), Vec3(0, 0, 0), z), 2,
       Vec3(2, 0, 2), Vec3(2, 0, 0)},
      {"edge nearer at its second end", distance_edge_plane(Vec3(0, 0, 5), Vec3(0, 1, 2), Vec3(0, 0, 0), z), 2,
       Vec3(0, 1, 2), Vec3(0, 1, 0)},
      {"line parallel to a plane", distance_line_plane(Vec3(0, 0, 4), Vec3(1, 1, 4), Vec3(0, 0, 1), z), 3, Vec3(0, 0, 4),
       Vec3(0, 0, 1)},
      {"line meeting a plane", distance_line_plane(Vec3(0, 0, 4), Vec3(1, 0, 5), Vec3(0, 0, 0), z), 0, kNoPoint, kNoPoint},
      {"planes 5 apart", distance_plane_plane(Vec3(1, 2, 0), z, Vec3(7, 7, 5), z), 5, Vec3(1, 2, 0), Vec3(1, 2, 5)},
      {"planes 5 apart, facing", distance_plane_plane(Vec3(1, 2, 0), z, Vec3(7, 7, 5), Vec3(0, 0, -1)), 5, Vec3(1, 2, 0),
       Vec3(1, 2, 5)},
      {"crossing planes", distance_plane_plane(Vec3(0, 0, 0), z, Vec3(0, 0, 0), Vec3(1, 0, 0)), 0, kNoPoint, kNoPoint},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.result.distance, c.distance, 1e-9) << c.name;
    // Both points must be missing together; a result with just one of them would fail here.
    if (c.first == kNoPoint) {
      EXPECT_TRUE(QuorlitexCore::is_measure_no_point(c.result.first_point)) << c.name;
      EXPECT_TRUE(QuorlitexCore::is_measure_no_point(c.result.second_point)) << c.name;
    } else {
      expect_point(c.result.first_point, c.first, c.name + ": first point");
      expect_point(c.result.second_point, c.second, c.name + ": second point");
    }
  }
}

// Box [0,2]^3 (component 0) and a second box placed by the case.
struct MeasureBoxes {
  // By default the gap along x runs from 2 to 6, so the boxes are 4 apart.
  explicit MeasureBoxes(const Vec3& low = Vec3(6, 0, 0), const Vec3& high = Vec3(8, 2, 2)) {
    // The order of the two calls fixes the component indices: the box at the origin is 0, the
    // other is 1.
    model.add(make_box(Vec3(0, 0, 0), Vec3(2, 2, 2), FaceStyle::Polygons));
    model.add(make_box(low, high, FaceStyle::Polygons));
  }
  SelectionMesh box(int c) const { return QuorlitexCore::component_mesh(model.mesh, c); }
  // The top face (z = 2) of the first box.
  SelectionMesh top() const { return QuorlitexCore::surface_mesh(model.mesh, model.brep(0, 1)); }
  MeasureModel model;
};

TEST(MeasureMeshKernels, PointToMesh) {
  MeasureBoxes boxes;
  const SelectionMesh box = boxes.box(0);
  const SelectionMesh top = boxes.top();
  struct Case {
    std::string name;
    const SelectionMesh* mesh;
    Vec3 p;
    bool two_sided;
    double distance;
    Vec3 second;
  };
  // The point (1, 1, 0.5) lies 1.5 below the top face and 1 to the side of each of its edges.
  // One-sided measuring therefore gives hypot(1, 1.5), about 1.80, and two-sided measuring gives
  // 1.5.
  const std::vector<Case> cases = {
      {"above the top face", &box, Vec3(1, 1, 5), false, 3, Vec3(1, 1, 2)},
      {"on an edge", &box, Vec3(1, 0, 2), false, 0, Vec3(1, 0, 2)},
      {"beside every face, nearest a corner", &box, Vec3(3, 3, 3), false, std::sqrt(3.0), Vec3(2, 2, 2)},
      // Behind a lone surface only its edges count...
      {"behind a lone face", &top, Vec3(1, 1, 0.5), false, std::hypot(1.0, 1.5), Vec3(1, 0, 2)},
      // ...unless the face is measured from both sides.
      {"behind a lone face, both sides", &top, Vec3(1, 1, 0.5), true, 1.5, Vec3(1, 1, 2)},
  };
  for (const Case& c : cases) {
    // Each case gets its own control, because a control that has been stopped would leave later
    // searches without a result.
    MeasureSearchControl control;
    const auto r = QuorlitexCore::distance_point_mesh(c.p, *c.mesh, control, c.two_sided);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_NEAR(r->distance, c.distance, 1e-9) << c.name;
    expect_point(r->first_point, c.p, c.name + ": first point");
    // Behind the lone face the midpoints of its four edges are equally near, so the search may
    // return any of them and only the distance is checked.
    if (c.name != "behind a lone face") expect_point(r->second_point, c.second, c.name + ": second point");
  }
}

TEST(MeasureMeshKernels, SegmentAndLineToMesh) {
  MeasureBoxes boxes;
  const SelectionMesh box = boxes.box(0);
  struct Case {
    std::string name;
    Vec3 a, b;
    bool infinite;
    double distance;
    Vec3 first, second;
  };
  // The second and third cases use the same two points. As an edge they end at z = 4, 2 above the
  // box; as an infinite line they go on downwards and touch it.
  const std::vector<Case> cases = {
      {"edge piercing the top face", Vec3(1, 1, 1), Vec3(1, 1, 5), false, 0, Vec3(1, 1, 2), Vec3(1, 1, 2)},
      {"line pointing at the top face", Vec3(1, 1, 5), Vec3(1, 1, 4), true, 0, Vec3(1, 1, 2), Vec3(1, 1, 2)},
      // (The infinite line crosses the bottom face too; either crossing is contact.)
      {"the same geometry as an edge", Vec3(1, 1, 5), Vec3(1, 1, 4), false, 2, Vec3(1, 1, 4), Vec3(1, 1, 2)},
      {"edge beside the box", Vec3(4, 1, -5), Vec3(4, 1, 5), false, 2, Vec3(4, 1, 0), Vec3(2, 1, 0)},
  };
  for (const Case& c : cases) {
    MeasureSearchControl control;
    const auto r = QuorlitexCore::distance_segment_mesh(c.a, c.b, box, c.infinite, control);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_NEAR(r->distance, c.distance, 1e-9) << c.name;
    // The line enters at z = 2 and leaves at z = 0, and which crossing is found first is left
    // open. Contact means that both points are exactly the same.
    if (c.infinite) {
      EXPECT_EQ(r->first_point, r->second_point);
      EXPECT_TRUE(r->first_point.z == 2 || r->first_point.z == 0) << r->first_point.z;
      EXPECT_NEAR(r->first_point.x, 1, 1e-9);
    } else if (c.name != "edge beside the box") {
      expect_point(r->first_point, c.first, c.name + ": first point");
      expect_point(r->second_point, c.second, c.name + ": second point");
    } else {
      // This edge runs parallel to the side x = 2, so each height from z = 0 to 2 is equally near.
      // Only the x coordinates are determined.
      EXPECT_NEAR(r->first_point.x, 4, 1e-9);
      EXPECT_NEAR(r->second_point.x, 2, 1e-9);
    }
  }
}

TEST(MeasureMeshKernels, PlaneToMesh) {
  MeasureBoxes boxes;
  const SelectionMesh box = boxes.box(0);
  const SelectionMesh top = boxes.top();
  const Vec3 z(0, 0, 1);
  struct Case {
    std::string name;
    const SelectionMesh* mesh;
    Vec3 o, n;
    double distance;
    bool points;
  };
  // A plane that cuts through the box gives distance 0 without points. One that lies in the flat
  // surface also gives 0, but with points.
  const std::vector<Case> cases = {
      {"plane through the box", &box, Vec3(0, 0, 1), z, 0, false},
      {"tilted plane through the box", &box, Vec3(1, 1, 1), Vec3(1, 1, 1).normalized(), 0, false},
      {"plane above the box", &box, Vec3(0, 0, 7), z, 5, true},
      {"plane parallel to a flat surface", &top, Vec3(0, 0, 7), z, 5, true},
      {"plane in a flat surface's plane", &top, Vec3(0, 0, 2), z, 0, true},
  };
  for (const Case& c : cases) {
    MeasureSearchControl control;
    const auto r = QuorlitexCore::distance_plane_mesh(c.o, c.n, *c.mesh, control);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_NEAR(r->distance, c.distance, 1e-9) << c.name;
    EXPECT_EQ(!QuorlitexCore::is_measure_no_point(r->first_point), c.points) << c.name;
    // The first point lies on the mesh and the second on the plane, although the plane is passed
    // first: for the plane at z = 7 the difference is 2 - 7 = -5.
    if (c.points) EXPECT_NEAR(r->first_point.z - r->second_point.z, 2 - c.o.z, 1e-9) << c.name;
  }
}

TEST(MeasureMeshKernels, MeshToMesh) {
  struct Case {
    std::string name;
    Vec3 low, high;
    double distance;
  };
  // The small box stands over the inside of the large face, away from its corners and edges, so
  // the distance 3 - 2 = 1 is found only by measuring its corners against that face.
  const std::vector<Case> cases = {
      {"boxes 4 apart", Vec3(6, 0, 0), Vec3(8, 2, 2), 4},
      {"boxes sharing a face", Vec3(2, 0, 0), Vec3(4, 2, 2), 0},
      {"boxes touching along an edge", Vec3(2, 2, 0), Vec3(4, 4, 2), 0},
      {"boxes overlapping", Vec3(1, 1, 1), Vec3(3, 3, 3), 0},
      {"small box above a face", Vec3(0.5, 0.5, 3), Vec3(1.5, 1.5, 4), 1},
  };
  for (const Case& c : cases) {
    MeasureBoxes boxes(c.low, c.high);
    MeasureSearchControl control;
    const auto r = QuorlitexCore::distance_mesh_mesh(boxes.box(0), boxes.box(1), control);
    ASSERT_TRUE(r.has_value()) << c.name;
    // The tolerance here is wider than the 1e-9 used for the distance between the two returned
    // points. For touching or overlapping boxes the points are not checked.
    EXPECT_NEAR(r->distance, c.distance, 1e-5) << c.name;
    if (c.distance > 0) {
      EXPECT_NEAR((r->first_point - r->second_point).length(), c.distance, 1e-9) << c.name;
    }
  }
  // The separated pair: both points on the facing faces.
  MeasureBoxes boxes;
  MeasureSearchControl control;
  const auto r = QuorlitexCore::distance_mesh_mesh(boxes.box(0), boxes.box(1), control);
  ASSERT_TRUE(r.has_value());
  // The facing sides are parallel squares with many nearest pairs, so y and z are left open.
  EXPECT_NEAR(r->first_point.x, 2, 1e-9);
  EXPECT_NEAR(r->second_point.x, 6, 1e-9);
}

TEST(MeasureMeshKernels, CancelledOrFailedSearchGivesNoResult) {
  MeasureBoxes boxes;
  const SelectionMesh a = boxes.box(0);
  const SelectionMesh b = boxes.box(1);
  // The four searches are wrapped in one signature so that the same checks run on each. In none of
  // them does the input touch the mesh, so a search has real work to do.
  const std::vector<std::pair<std::string, std::function<std::optional<DistanceResult>(MeasureSearchControl&)>>> calls = {
      {"point", [&](MeasureSearchControl& c) { return QuorlitexCore::distance_point_mesh(Vec3(9, 9, 9), a, c); }},
      {"segment", [&](MeasureSearchControl& c) { return QuorlitexCore::distance_segment_mesh(Vec3(9, 9, 9), Vec3(9, 9, 12), a, false, c); }},
      {"plane", [&](MeasureSearchControl& c) { return QuorlitexCore::distance_plane_mesh(Vec3(0, 0, 9), Vec3(0, 0, 1), a, c); }},
      {"meshes", [&](MeasureSearchControl& c) { return QuorlitexCore::distance_mesh_mesh(a, b, c); }},
  };
  for (const auto& [name, call] : calls) {
    KestUtil::ProgressObserver::CancelState cancel;
    MeasureSearchControl running(&cancel);
    // The uncancelled run comes first: it shows that this input has a result, so the empty ones
    // below come from stopping.
    EXPECT_TRUE(call(running).has_value()) << name;
    cancel.set_cancelled();
    // A new control made from a state that is already cancelled must stop the search from the
    // start.
    MeasureSearchControl cancelled(&cancel);
    EXPECT_FALSE(call(cancelled).has_value()) << name << " cancelled";
    // A control without a cancel state can still be stopped, through fail().
    MeasureSearchControl failed;
    failed.fail();
    EXPECT_FALSE(call(failed).has_value()) << name << " failed";
  }
}

TEST(MeasureMeshKernels, ExceptionInsideTheParallelLoopStopsTheSearch) {
  MeasureSearchControl control;
  std::atomic<int> done{0};
  QuorlitexCore::measure_parallel_for(10000, control, [&](std::size_t i) {
    // An exception must not leave an OpenMP region, or the program ends. The loop has to catch it
    // on the thread that threw it and mark the control as failed.
    if (i == 3) throw std::runtime_error("face scene failed");
    // Relaxed order is enough for a plain counter that is read after the loop has ended.
    done.fetch_add(1, std::memory_order_relaxed);
  });
  EXPECT_TRUE(control.failed());
  EXPECT_TRUE(control.stopped());
  // Index 3 throws before it counts, so at most 10000 - 1 can be done. How many others ran depends
  // on the scheduling, hence no lower limit.
  EXPECT_LE(done.load(), 9999);
  // A stopped search does no further work.
  int later = 0;
  // The control is used again on purpose: its failed state remains, so the body must not run for
  // any index. The atomic increment keeps the count exact if it did.
  QuorlitexCore::measure_parallel_for(100, control, [&](std::size_t) {
#pragma omp atomic
    ++later;
  });
  EXPECT_EQ(later, 0);
}

TEST(MeasureMeshKernels, ConcurrentOffersKeepTheSmallestWithItsPoints) {
  QuorlitexCore::MeasureBest best;
  MeasureSearchControl control;
  QuorlitexCore::measure_parallel_for(20000, control, [&](std::size_t i) {
    // 7919 shares no factor with 20000, so the remainders are a permutation and each distance from
    // 1 to 20000 is offered once. The smallest comes from i = 0.
    const double d = 1.0 + static_cast<double>((i * 7919) % 20000);
    // Both points carry d, so a distance stored together with the points of another offer would
    // show up below.
    best.offer(d, Vec3(d, 0, 0), Vec3(0, d, 0));
  });
  const DistanceResult r = best.result();
  // Whole numbers of this size are exact in a double, so equality can be tested directly.
  EXPECT_EQ(r.distance, 1.0);
  EXPECT_EQ(r.first_point.x, 1.0);
  EXPECT_EQ(r.second_point.y, 1.0);
}

}  // namespace

namespace {

TEST(MeasureModeKernels, PointSegmentAndMeshPairs) {
  MeasureBoxes boxes;
  const SelectionMesh a = boxes.box(0);
  const SelectionMesh b = boxes.box(1);
  const SelectionMesh top = boxes.top();
  // What these functions give when they are stopped, in place of an empty optional.
  const double none = QuorlitexCore::kMeasureNoDistance;
  Vec3 q;
  // A null cancel state means the search cannot be cancelled. The nearest mesh point comes back
  // through q.
  EXPECT_NEAR(QuorlitexCore::PointToMeshDistance(nullptr, Vec3(1, 1, 5), a, q), 3, 1e-9);
  expect_point(q, Vec3(1, 1, 2), "point above the box");
  // A lone surface seen from its back: only its edges, unless measured from both sides.
  EXPECT_NEAR(QuorlitexCore::PointToMeshDistance(nullptr, Vec3(1, 1, 0.5), top, q), std::hypot(1.0, 1.5), 1e-9);
  EXPECT_NEAR(QuorlitexCore::PointToMeshDistance(nullptr, Vec3(1, 1, 0.5), top, q, true), 1.5, 1e-9);
  expect_point(q, Vec3(1, 1, 2), "back side, both sides measured");

  Vec3 on_segment, on_mesh;
  // The flag has the opposite sense to the one of distance_segment_mesh: true keeps to the segment
  // and gives 2, while false takes the infinite line and gives 0.
  EXPECT_EQ(QuorlitexCore::SegmentToMeshDistance(nullptr, Vec3(1, 1, 5), Vec3(1, 1, 4), true, a, on_segment, on_mesh), 2);
  expect_point(on_segment, Vec3(1, 1, 4), "edge end");
  expect_point(on_mesh, Vec3(1, 1, 2), "foot of the edge end");
  EXPECT_EQ(QuorlitexCore::SegmentToMeshDistance(nullptr, Vec3(1, 1, 5), Vec3(1, 1, 4), false, a, on_segment, on_mesh), 0);
  EXPECT_EQ(on_segment, on_mesh);
  EXPECT_EQ(QuorlitexCore::SegmentToMeshDistance(nullptr, Vec3(1, 1, 1), Vec3(1, 1, 5), true, a, on_segment, on_mesh), 0);
  expect_point(on_segment, Vec3(1, 1, 2), "piercing point");

  // Both directions on one distance, as the mode runs them.
  double distance = none;
  Vec3 on_a, on_b;
  // The distance goes in and out: it starts at "none", and the second call can only improve on
  // what the first found. The points are swapped together with the meshes, so on_a stays on mesh a
  // whichever call sets it.
  QuorlitexCore::MeshToMeshDistance(nullptr, distance, true, a, b, on_a, on_b);
  QuorlitexCore::MeshToMeshDistance(nullptr, distance, false, b, a, on_b, on_a);
  EXPECT_NEAR(distance, 4, 1e-9);
  EXPECT_NEAR(on_a.x, 2, 1e-9);
  EXPECT_NEAR(on_b.x, 6, 1e-9);
  // Contact already found: nothing more is done.
  double zero = 0;
  Vec3 untouched(7, 7, 7);
  // The boxes are 4 apart, so points would be written if the search ran. A distance of 0 cannot be
  // beaten, and the call returns with its outputs as they were.
  QuorlitexCore::MeshToMeshDistance(nullptr, zero, true, a, b, untouched, untouched);
  EXPECT_EQ(untouched, Vec3(7, 7, 7));

  KestUtil::ProgressObserver::CancelState cancel;
  cancel.set_cancelled();
  EXPECT_EQ(QuorlitexCore::PointToMeshDistance(&cancel, Vec3(1, 1, 5), a, q), none);
  // Without the cancelled state this call would give 0, as above.
  EXPECT_EQ(QuorlitexCore::SegmentToMeshDistance(&cancel, Vec3(1, 1, 5), Vec3(1, 1, 4), false, a, on_segment, on_mesh), none);
  // A distance from an earlier pass is overwritten when the search is cancelled, so a caller
  // cannot take the stale 3 for a finished result.
  distance = 3;
  QuorlitexCore::MeshToMeshDistance(&cancel, distance, true, a, b, on_a, on_b);
  EXPECT_EQ(distance, none);
}

}  // namespace
