// The face sweep's steps over the elements near a front: conductors reached through the air
// within the groove width, fronts wrapped round an insulating edge above the face, fronts
// found dominated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectricsTest;
using KestElectrics::CreepageFront;
using KestGeometry::Vec3;

constexpr double kTop = 1.6;  // the plate's top
constexpr double kNone = std::numeric_limits<double>::max();

// The pin and a second pin standing on an insulating step 0.5 high from x = 9.
PlateSpec pin_on_step() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}, {11.0, 5.0, 0.5, 2.0, 24, 0}};
  s.blocks = {{9.0, 13.0, 3.0, 7.0, 0.5, false}};
  return s;
}

// The pin and a second pin on an insulating step 2.0 high from x = 9: the corner at the
// step's foot is cut by a jump onto the wall.
PlateSpec pin_on_tall_step() {
  PlateSpec s = pin_on_step();
  s.blocks.front().height = 2.0;
  return s;
}

// The step's x0 wall leaning over the plate at 60 degrees, 1.0 high.
const double kLean = 1.0 / std::sqrt(3.0);
PlateSpec pin_on_leaning_step() {
  PlateSpec s = pin_on_step();
  s.blocks.front().height = 1.0;
  s.blocks.front().lean = kLean;
  return s;
}
// To the wall's foot, up the wall, over the top to the pin's rim.
const double kLeaningClimb = 2.5 + 2.0 / std::sqrt(3.0) + (10.5 - (9.0 - kLean));

struct SweepCase {
  const char* name;
  PlateSpec spec;
  int target;
  double groove;
  double expected;  // kNone: no path
};

class CreepageSweepRuns : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CreepageSweepRuns, ShortestPath) {
  const SweepCase& c = GetParam();
  PlateRun plate(c.spec);
  const KestElectrics::ComputationResult r = plate.run(0, c.target, c.groove, 20.0);
  if (c.expected == kNone) {
    EXPECT_TRUE(r.paths.empty());
    return;
  }
  ASSERT_FALSE(r.paths.empty());
  EXPECT_NEAR(shortest_distance(r), c.expected, 0.01);
}

// Along the plate, then a jump of the groove width w to an edge or face h above it:
// 2.5 - sqrt(w^2 - h^2) + w from the pin's rim.
double jump(double run, double w, double h) { return run - std::sqrt(w * w - h * h) + w; }

INSTANTIATE_TEST_SUITE_P(
    Plates, CreepageSweepRuns,
    ::testing::Values(
        // The box's lower edge 0.5 above the plate.
        SweepCase{"box_out_of_reach", hovering_box(), 1, 0.0, kNone},
        SweepCase{"box_groove_below_gap", hovering_box(), 1, 0.4, kNone},
        SweepCase{"box_reached_at_its_edge", hovering_box(), 1, 1.0, jump(2.5, 1.0, 0.5)},
        // The rod: a jump of w ends on its surface, 1.0 above the plate at the axis.
        SweepCase{"rod_groove_below_gap", rod_across(), 1, 0.4, kNone},
        SweepCase{"rod_reached", rod_across(), 1, 1.0, 3.5 - std::sqrt(1.5 * 1.5 - 1.0) + 1.0},
        // A right-angle foot is cut by a chord of w from w / sqrt(2) before it to w / sqrt(2)
        // up the wall, w (sqrt(2) - 1) shorter; a step's top edge within w above the plate
        // is reached by a jump of w.
        SweepCase{"step_climbed", pin_on_step(), 1, 0.0, 4.5},
        SweepCase{"step_corner_cut", pin_on_step(), 1, 0.4, 4.5 - 0.4 * (std::sqrt(2.0) - 1.0)},
        SweepCase{"step_edge_jumped", pin_on_step(), 1, 1.0, jump(2.5, 1.0, 0.5) + 1.5},
        SweepCase{"tall_step_corner_cut", pin_on_tall_step(), 1, 1.0, 6.0 - (std::sqrt(2.0) - 1.0)},
        // A wall leaning over the plate at 60 degrees: its foot is cut by a chord of w (legs
        // of w), its overhanging edge 1.0 up reached by a jump of w from the plate.
        SweepCase{"leaning_wall_climbed", pin_on_leaning_step(), 1, 0.0, kLeaningClimb},
        SweepCase{"leaning_wall_foot_cut", pin_on_leaning_step(), 1, 0.4, kLeaningClimb - 0.4},
        SweepCase{"leaning_wall_edge_jumped", pin_on_leaning_step(), 1, 1.2,
                  jump(9.0 - kLean - 6.5, 1.2, 1.0) + (10.5 - (9.0 - kLean))}),
    [](const ::testing::TestParamInfo<SweepCase>& i) { return i.param.name; });

// The plate of `hovering_box` with a state over its nets and a sweep context.
struct SweepBench {
  explicit SweepBench(double groove)
      : plate(hovering_box()), state(plate.mesh, plate.classes, 0.2) {
    state.map_electric_edges(plate.nets->nets());
    state.build_terminals(plate.nets->nets());
    parameters.factor_classes = &state.factor_tables();
    parameters.creepage_error = 0.2;
    parameters.set_groove_width(groove);
    parameters.maximum_distance = 20.0;
    parameters.compute_fan_angle_steps();
    for (const KestGeometry::kest_Halfedge& h : plate.mesh.m_halfedges) {
      if (h.face->part == 1 && h.id < h.twin->id)
        box_edges.push_back(h.id);  // as the grid lists them
    }
  }
  // A front on the plate's top from (x, 5) along +x.
  CreepageFront front_at(double x) {
    const Vec3 o(x, 5.0, kTop);
    const std::optional<KestElectrics::RayHit> hit =
        plate.scene.intersect(o + Vec3(0, 0, 0.1), Vec3(0, 0, -1), 0.0f, 1.0f);
    EXPECT_TRUE(hit.has_value());
    return CreepageFront::from_face_point(plate.mesh.m_faces[static_cast<std::size_t>(hit->face)],
                                          o, Vec3(1, 0, 0));
  }
  KestElectrics::SweepContext context() {
    return {state, plate.scene, grid, parameters, nets, plate.domain.get()};
  }

  PlateRun plate;
  KestElectrics::CreepageState state;
  KestElectrics::CreepageParameters parameters;
  KestElectrics::PrimitiveVoxelGrid grid;
  KestElectrics::VirtualNetRanges nets;
  std::vector<std::int32_t> box_edges;
};

TEST(CreepageSweepSteps, ConductorEdgeReachedOrFrontDominated) {
  struct Case {
    const char* name;
    bool box_is_source;
    double origin_x;
    double current;
    bool expect_dominated;
    int expect_candidates;
  };
  // The jump lands on the box's edge x = 9 from x = 9 - sqrt(0.75).
  const std::vector<Case> cases = {
      {"target reached", false, 7.0, 2.0, false, 1},
      {"source met again later: dominated", true, 7.0, 2.0, true, 0},
      {"source met again at once: nothing", true, 8.1, 0.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepBench bench(1.0);
    if (c.box_is_source) bench.state.add_source(1);
    const CreepageFront front = bench.front_at(c.origin_x);
    std::vector<KestElectrics::TargetCandidate> out;
    const bool clear = KestElectrics::sweep_entity_edges(out, bench.context(), front,
                                                         bench.box_edges, {c.current, 18.0, 10.0});
    EXPECT_EQ(!clear, c.expect_dominated);
    ASSERT_EQ(static_cast<int>(out.size()), c.expect_candidates);
    if (out.empty()) continue;
    const KestElectrics::TargetCandidate& t = out.front();
    EXPECT_EQ(t.entity, 1);
    // The crossing is sought with the groove width widened by 1e-5.
    const double w_foot = 9.0 - std::sqrt(0.75);
    EXPECT_NEAR(t.distance, c.current + (w_foot - c.origin_x) + 1.0, 1e-4);
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_NEAR((t.points[0].position - Vec3(w_foot, 5.0, kTop)).length(), 0.0, 1e-4);
    EXPECT_NEAR((t.points[1].position - Vec3(9.0, 5.0, kTop + 0.5)).length(), 0.0, 1e-9);
  }
}

TEST(CreepageSweepSteps, FaceOnAVoxelBoundaryIsFound) {
  // A region whose voxel layers of 1.0 put the plate's top exactly on a layer boundary.
  PlateRun plate(hovering_box());
  KestMath::BoundingBox box;
  box.extend(Vec3(9, 4, kTop + 0.5));
  box.extend(Vec3(11, 6, kTop + 1.5));
  KestMath::BoundingBox region;
  region.merge_with_margin(box, 20.0);
  KestElectrics::PrimitiveVoxelGrid grid;
  grid.build(plate.mesh, region, 1.0, plate.scene);
  const std::optional<KestElectrics::RayHit> top =
      plate.scene.intersect(Vec3(8, 5, kTop + 0.1), Vec3(0, 0, -1), 0.0f, 1.0f);
  ASSERT_TRUE(top.has_value());
  for (const Vec3& p : {Vec3(8, 5, kTop), Vec3(8, 5, kTop + 0.4), Vec3(3, 2, kTop + 0.2)}) {
    const KestElectrics::VoxelQueryResult near = grid.query_point(p, 0.5);
    EXPECT_NE(std::find(near.other_faces.begin(), near.other_faces.end(), top->face),
              near.other_faces.end())
        << p.x << " " << p.y << " " << p.z;
  }
}

TEST(CreepageSweepSteps, OnlyConvexEdgesLongestFirst) {
  SweepBench bench(1.0);
  std::vector<std::int32_t> all;
  for (const KestGeometry::kest_Halfedge& h : bench.plate.mesh.m_halfedges) all.push_back(h.id);
  const CreepageFront front = bench.front_at(7.0);
  KestElectrics::CreepageFace& face = bench.state.face(front.face->id);
  const std::vector<KestElectrics::CreepageEdge*> edges =
      KestElectrics::collect_convex_edges(bench.state, face, all, front.origin, 1.0);
  ASSERT_FALSE(edges.empty());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_TRUE(edges[i]->is_convex());
    if (i > 0) {
      EXPECT_GE(edges[i - 1]->length(), edges[i]->length());
    }
  }
  // Out of range: nothing within 1e-3 of a point high above the plate.
  EXPECT_TRUE(
      KestElectrics::collect_convex_edges(bench.state, face, all, Vec3(7, 5, 50), 1e-3).empty());
}

TEST(CreepageSweepSteps, CornerCutAtEveryFacingWall) {
  struct Case {
    const char* name;
    double lean;  // the wall leans over the plate by this angle from upright
  };
  // The wall 1.0 high from x = 9; the front from (7, 5) along +x, w = 0.4. With the wall
  // going up along u = (-sin a, 0, cos a), the chord of w runs from s before the foot to s
  // up the wall, |(1, 0, 0) + u| s = w: s = w / sqrt(2 - 2 sin a).
  const double pi = 3.141592653589793;
  const std::vector<Case> cases = {
      {"right angle", 0.0},
      {"82 degrees", 8.0 * pi / 180.0},
      {"60 degrees", pi / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlateSpec spec;
    spec.blocks = {{9.0, 13.0, 3.0, 7.0, 1.0, false, std::tan(c.lean)}};
    PlateRun plate(spec);
    KestElectrics::CreepageState state(plate.mesh, plate.classes, 0.2);
    state.map_electric_edges(plate.nets->nets());
    state.build_terminals(plate.nets->nets());
    KestElectrics::CreepageParameters parameters;
    parameters.factor_classes = &state.factor_tables();
    parameters.creepage_error = 0.2;
    parameters.set_groove_width(0.4);
    parameters.maximum_distance = 20.0;
    KestElectrics::PrimitiveVoxelGrid grid;
    KestElectrics::VirtualNetRanges nets;
    const KestElectrics::SweepContext context{state,      plate.scene, grid,
                                              parameters, nets,        plate.domain.get()};
    const Vec3 o(7.0, 5.0, kTop);
    const std::optional<KestElectrics::RayHit> below =
        plate.scene.intersect(o + Vec3(0, 0, 0.1), Vec3(0, 0, -1), 0.0f, 1.0f);
    ASSERT_TRUE(below.has_value());
    const CreepageFront front = CreepageFront::from_face_point(
        plate.mesh.m_faces[static_cast<std::size_t>(below->face)], o, Vec3(1, 0, 0));
    std::vector<std::int32_t> faces;
    for (const KestGeometry::kest_Face& f : plate.mesh.m_faces) {
      if (f.id != front.face->id) faces.push_back(f.id);
    }
    const double current = 0.5;
    KestElectrics::sweep_faces(context, front, faces, nullptr, {current, 19.5, 5.0});
    const auto& launches = state.events().launches();
    ASSERT_EQ(launches.size(), 1u);
    const KestElectrics::LaunchEvent& l = *launches.begin();
    const Vec3 up(-std::sin(c.lean), 0.0, std::cos(c.lean));
    const double s = 0.4 / std::sqrt(2.0 - 2.0 * std::sin(c.lean));
    EXPECT_NEAR((l.front.origin - (Vec3(9.0, 5.0, kTop) + up * s)).length(), 0.0, 1e-9);
    EXPECT_NEAR((l.front.direction - up).length(), 0.0, 1e-9);
    // Along the plate 2 - s, then the chord of w.
    EXPECT_NEAR(l.distance, current + (2.0 - s) + 0.4, 1e-9);
    ASSERT_NE(l.path, nullptr);
    EXPECT_NEAR((l.path->position() - Vec3(9.0 - s, 5.0, kTop)).length(), 0.0, 1e-9);
    EXPECT_NEAR((l.front.origin - l.path->position()).length(), 0.4, 1e-9);
  }
}

}  // namespace
