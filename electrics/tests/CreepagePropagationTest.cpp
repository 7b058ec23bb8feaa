#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/CompactLookup.h"
#include "electrics/tests/support/CreepageCubeFixture.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestElectrics;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

ComputationRequest creepage(int source, int target, double limit, double groove = 1.0) {
  ComputationRequest r;
  r.pair = {source, target};
  r.groove_width = groove;
  r.limit = limit;
  r.required = limit;
  return r;
}

// Logs what the loop hands to its handlers; the expansion of entity 0 queues the work items
// listed in `on_expand`.
class LoopProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  std::vector<std::string> log;
  std::function<void(LoopProbe&)> on_expand;
  std::function<void(LoopProbe&)> before_pass;
  std::function<void(LoopProbe&)> after_pass;
  bool grid_built = false;
  bool trace_fronts = false;  // hand fronts to the engine's own tracing
  CreepageEventQueue& queue() { return mutable_state().events(); }
  CreepageState& working_state() { return mutable_state(); }

 protected:
  bool propagate() override {
    if (before_pass) before_pass(*this);
    const bool done = CreepageImpl::propagate();
    grid_built = voxel_grid().built();
    if (after_pass) after_pass(*this);
    return done;
  }
  bool expand_entity(int entity, double distance) override {
    log.push_back("entity " + std::to_string(entity) + " at " + std::to_string(distance));
    const bool done = CreepageImpl::expand_entity(entity, distance);
    if (entity == 0 && on_expand) on_expand(*this);
    return done;
  }
  void sweep_edge(const EventKey&, const Kind4Payload& p) override {
    log.push_back("sweep at " + std::to_string(p.distance));
  }
  void fan_edge(const EventKey&, const Kind5Payload& p) override {
    log.push_back("fan at " + std::to_string(p.distance));
  }
  void cross_cap(const EventKey&, const Kind6Payload& p) override {
    log.push_back("cap at " + std::to_string(p.distance));
  }
  void trace_front(const CreepageFront& front, double distance, const PathPoint* path) override {
    log.push_back("front at " + std::to_string(distance) + (path != nullptr ? " linked" : ""));
    if (trace_fronts) CreepageImpl::trace_front(front, distance, path);
  }
};

struct LoopFixture : KestElectricsTest::CubeNetsFixture {
  LoopFixture() : CubeNetsFixture(10.0, 4) { scene.build(mesh, true); }
  std::unique_ptr<LoopProbe> engine() { return CubeNetsFixture::engine<LoopProbe>(); }
};

const DistanceFactors kOnes{1, 1, 1, 1, 1, 1};

TEST(CreepagePropagation, SourcesExpandInIndexOrderAndSettle) {
  LoopFixture fx;
  auto engine = fx.engine();
  std::set<int> settled;
  engine->after_pass = [&](LoopProbe& e) { settled = e.settled_entities(); };
  // Net group 0 holds nets 2 and 1: both are sources of one group.
  fx.nets.nets()[1].set_group_index(0);
  fx.nets.nets()[2].set_group_index(0);
  fx.nets.net_groups().emplace_back(L"G");
  fx.nets.rebuild_group_members();
  engine->run({creepage(-2, 3, 4.0)}, kOnes);
  EXPECT_EQ(engine->log,
            (std::vector<std::string>{"entity 1 at 0.000000", "entity 2 at 0.000000"}));
  EXPECT_EQ(settled, (std::set<int>{1, 2}));
}

TEST(CreepagePropagation, PassWithoutSourcesEndsAtOnce) {
  LoopFixture fx;
  auto engine = fx.engine();
  bool ran = false;
  engine->after_pass = [&](LoopProbe& e) {
    ran = true;
    EXPECT_TRUE(e.settled_entities().empty());
  };
  engine->run({creepage(9, 3, 4.0)}, kOnes);  // net 9 does not exist
  EXPECT_TRUE(ran);
  EXPECT_TRUE(engine->log.empty());
}

// Work items at or beyond the maximum distance (4) are dropped unhandled; items below it are
// handled once; landings keep their item either way.
TEST(CreepagePropagation, ItemsBeyondTheMaximumAreDropped) {
  LoopFixture fx;
  auto engine = fx.engine();
  const KestGeometry::kest_Face* face = &fx.mesh.m_faces[0];
  const int halfedge = face->halfedge->id;
  engine->on_expand = [&](LoopProbe& e) {
    CreepageEventQueue& q = e.queue();
    q.push_kind4(full_key(1, -1, 0, 0), face, 1.0, 0, 0, Vec3(), Vec3(1, 0, 0), 0.5, nullptr);
    q.push_kind4(full_key(2, -1, 0, 0), face, 4.0, 0, 0, Vec3(), Vec3(1, 0, 0), 0.5, nullptr);
    q.push_kind5(full_key(3, -1, 0, 0), 2.0, 0, CreepageFront(), 0, Vec3(), nullptr);
    q.push_kind5(full_key(4, -1, 0, 0), 5.0, 0, CreepageFront(), 0, Vec3(), nullptr);
    q.push_kind6(full_key(5, -1, 0, 0), 3.0, 0, 0, Vec3(), 0, Vec3(), nullptr, 1.0);
    q.push_kind6(full_key(6, -1, 0, 0), 4.5, 0, 0, Vec3(), 0, Vec3(), nullptr, 1.0);
    q.push_kind3(full_key(halfedge, -1, 0, 0), 4.0, 0, Vec3(1, 0, 0), 0.5, Vec3(), nullptr, 1.0, 0);
  };
  bool pending_left = true;
  bool landing_kept = false;
  engine->after_pass = [&](LoopProbe& e) {
    const CreepageEventQueue& q = e.queue();
    pending_left = false;
    for (int k = 1; k <= 6; ++k) {
      pending_left = pending_left || q.find_kind4(full_key(k, -1, 0, 0)) != nullptr ||
                     q.find_kind5(full_key(k, -1, 0, 0)) != nullptr ||
                     q.find_kind6(full_key(k, -1, 0, 0)) != nullptr;
    }
    landing_kept = q.find_kind3(full_key(halfedge, -1, 0, 0)) != nullptr;
  };
  engine->run({creepage(0, 3, 4.0)}, kOnes);
  EXPECT_EQ(engine->log, (std::vector<std::string>{"entity 0 at 0.000000", "sweep at 1.000000",
                                                   "fan at 2.000000", "cap at 3.000000"}));
  EXPECT_FALSE(pending_left);
  EXPECT_TRUE(landing_kept);
}

TEST(CreepagePropagation, LaunchesGetAPathPointAtTheirOrigin) {
  LoopFixture fx;
  auto engine = fx.engine();
  const KestGeometry::kest_Face& face = fx.mesh.m_faces[0];
  engine->on_expand = [&](LoopProbe& e) {
    const CreepageFront front =
        CreepageFront::from_face_point(face, face.halfedge->origin->position, Vec3(1, 0, 0));
    e.queue().push_launch(front, 1.5, nullptr);
    e.queue().push_kind4(full_key(1, -1, 0, 0), &face, 1.5, 0, 0, Vec3(), Vec3(1, 0, 0), 0.5,
                         nullptr);
  };
  engine->run({creepage(0, 3, 4.0)}, kOnes);
  // At equal distance the event goes first.
  EXPECT_EQ(engine->log, (std::vector<std::string>{"entity 0 at 0.000000", "sweep at 1.500000",
                                                   "front at 1.500000 linked"}));
}

// An edge-sample event continues every window of the sample into the edge's face, in
// ascending edge parameter, each from a new path point on the edge; the windows are used up.
TEST(CreepagePropagation, EdgeSampleWindowsContinueIntoTheFace) {
  LoopFixture fx;
  auto engine = fx.engine();
  const KestGeometry::kest_Halfedge& h = fx.mesh.m_halfedges[0];
  PathPoint start = PathPoint::root(SurfacePoint::at_vertex(fx.mesh, h.origin->id));
  engine->on_expand = [&](LoopProbe& e) {
    CreepageEdge& edge = e.working_state().edge(h.id);
    // Both windows lie in the first sample of the edge (length 10 or more), 0.2 or more apart
    // along it: neither dominates the other.
    e.working_state().offer_edge_arrival(edge, 0.03, 1.3, &start, e.parameters(), nullptr);
    e.working_state().offer_edge_arrival(edge, 0.01, 1.25, &start, e.parameters(), nullptr);
  };
  std::size_t windows_left = 1;
  engine->after_pass = [&](LoopProbe& e) {
    windows_left = 0;
    for (const EdgeSegment& s : e.working_state().edge(h.id).segments()) {
      windows_left += s.windows().size();
    }
  };
  engine->run({creepage(0, 3, 4.0)}, kOnes);
  ASSERT_GE(engine->log.size(), 2u);
  EXPECT_EQ(engine->log[0], "entity 0 at 0.000000");
  EXPECT_EQ(windows_left, 0u);
  // Both windows continue at the sample's first event, the smaller parameter first; the
  // sample's later event finds no windows left.
  const std::vector<std::string> fronts(engine->log.begin() + 1, engine->log.end());
  EXPECT_EQ(fronts,
            (std::vector<std::string>{"front at 1.250000 linked", "front at 1.300000 linked"}));
}

TEST(CreepagePropagation, CancelledPassResetsAndEndsTheRun) {
  LoopFixture fx;
  auto engine = fx.engine();
  engine->on_expand = [&](LoopProbe& e) {
    e.queue().push_kind5(full_key(3, -1, 0, 0), 2.0, 0, CreepageFront(), 0, Vec3(), nullptr);
    fx.progress.finish(KestUtil::FinishState::Cancelled);
  };
  const ComputationResult result = engine->run({creepage(0, 3, 4.0)}, kOnes);
  EXPECT_TRUE(result.requests.empty());
  EXPECT_EQ(engine->log, (std::vector<std::string>{"entity 0 at 0.000000"}));
  EXPECT_FALSE(engine->queue().has_work());
}

// The grid is built over the sources' boxes grown by the budget, with the groove width as
// voxel size; no grid for a groove width of 0 or without a source box.
TEST(CreepagePropagation, GridOverTheRegionOfInterest) {
  struct Case {
    const char* name;
    double groove;
    bool with_box;
    bool built;
  };
  const Case cases[] = {
      {"source with a box", 1.0, true, true},
      {"no groove width", 0.0, true, false},
      {"source without a box", 1.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopFixture fx;
    auto engine = fx.engine();
    engine->before_pass = [&](LoopProbe& e) {
      if (c.with_box) {
        e.working_state().terminal(0).bounding_box().extend(Vec3(0, 0, 0));
        e.working_state().terminal(0).bounding_box().extend(Vec3(1, 1, 1));
      }
    };
    engine->run({creepage(0, 3, 4.0, c.groove)}, kOnes);
    EXPECT_EQ(engine->grid_built, c.built);
  }
}

// The grid spans the source's box grown by the search distance, up to 100 mm also past the
// mesh's box (the cube [0, 10]); a longer search spans the whole mesh's box and nothing past
// it, where voxels would stay empty. Voxels of 1.0; the grid starts half a voxel below its
// region.
TEST(CreepagePropagation, GridSpansTheSearchDistance) {
  struct Case {
    double limit;
    double low;   // region along each axis
    double high;
  };
  const Case cases[] = {
      {4.0, -4.0, 5.0},
      {40.0, -40.0, 41.0},
      {100.0, -100.0, 101.0},
      {150.0, 0.0, 10.0},
      {300.0, 0.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    LoopFixture fx;
    auto engine = fx.engine();
    engine->before_pass = [&](LoopProbe& e) {
      e.working_state().terminal(0).bounding_box().extend(Vec3(0, 0, 0));
      e.working_state().terminal(0).bounding_box().extend(Vec3(1, 1, 1));
    };
    Vec3 origin, extent;
    engine->after_pass = [&](LoopProbe& e) {
      origin = e.voxel_grid().origin();
      extent = e.voxel_grid().extent();
    };
    engine->run({creepage(0, 3, c.limit)}, kOnes);
    ASSERT_TRUE(engine->grid_built);
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_DOUBLE_EQ(origin[a], c.low - 0.5) << a;
      EXPECT_DOUBLE_EQ(origin[a] + extent[a], c.high + 0.5) << a;
    }
  }
}

// A front launched across an insulating 10 x 10 face reaches a point target of a virtual
// net on that face at the straight distance, and the arrival becomes the target's best path.
TEST(CreepagePropagation, FrontReachesAVirtualNetPointOnItsFace) {
  LoopFixture fx;
  fx.mesh = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_plate(
      Vec3(0, 0, 0), 10, 10, 1, KestGeometryTest::FaceStyle::Polygons)});
  for (auto& f : fx.mesh.m_faces) f.attribute = 1;
  fx.scene.build(fx.mesh, true);
  const KestGeometry::kest_Face& top =
      ElectricsTest::face_with(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1), Vec3(10, 10, 1));
  ElectricNetVirtualNet vn;
  vn.type = VirtualNetType::Point;
  vn.face = top.id;
  vn.origin = Vec3(7, 5, 1);
  vn.direction = Vec3(0, 0, 1);
  vn.offset = 0.0;
  fx.nets.nets()[1].virtual_net_list().push_back(vn);
  auto engine = fx.engine();
  engine->trace_fronts = true;
  PathPoint start = PathPoint::root(SurfacePoint::on_face(fx.mesh, top.id, Vec3(1, 5, 1)));
  engine->on_expand = [&](LoopProbe& e) {
    e.queue().push_launch(CreepageFront::from_face_point(top, Vec3(1, 5, 1), Vec3(1, 0, 0)), 0.0,
                          &start);
  };
  double best = 0.0;
  std::size_t arrivals = 0;
  std::size_t stored = 0;
  engine->after_pass = [&](LoopProbe& e) {
    best = e.state().terminal(1).best_distance();
    arrivals = e.state().terminal(1).reached_paths().size();
    stored = e.reached_targets().best().count(1);
  };
  ComputationRequest r = creepage(0, 1, 20.0, 0.5);
  r.galop_distance = 30.0;
  engine->run({r}, kOnes);
  EXPECT_EQ(arrivals, 1u);
  EXPECT_DOUBLE_EQ(best, 6.0);
  EXPECT_EQ(stored, 1u);
}

}  // namespace
