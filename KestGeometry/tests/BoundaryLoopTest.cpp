// Boundary tracing into closed loops and open chains, the loop records, and the shared loop
// drivers of the single-loop repair modules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"
#include "KestGeometry/src/NewRepairing/RepairPipeline.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Edge = std::pair<int, int>;  // origin and target vertex ids

std::vector<Edge> edges_of(const DequeMesh& mesh, const std::vector<int>& ids) {
  std::vector<Edge> edges;
  for (int id : ids) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    edges.emplace_back(h.origin->id, h.next->origin->id);
  }
  return edges;
}

// Every loop closes on itself: each half-edge ends where the next one starts.
void expect_closed(const DequeMesh& mesh, const std::vector<int>& loop) {
  const std::vector<Edge> edges = edges_of(mesh, loop);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].second, edges[(i + 1) % edges.size()].first) << "at " << i;
  }
}

struct TraceCase {
  const char* name;
  std::function<void(DequeMesh&)> build;
  std::vector<std::size_t> loop_sizes;         // in the order found
  std::vector<std::vector<Edge>> open_chains;  // in the order found
};

TEST(BoundaryAnalysis, TracesLoopsAndChains) {
  const TraceCase cases[] = {
      {"closed tetrahedron", [](DequeMesh& m) { build_deque_mesh(make_tetrahedron(), m); }, {}, {}},
      {"one triangular hole",
       [](DequeMesh& m) { build_deque_mesh(make_open_tetrahedron(), m); },
       {3},
       {}},
      {"two holes touching at a vertex",
       // The cube's triangles {0, 2, 3} and {0, 1, 5} share only vertex 0.
       [](DequeMesh& m) {
         build_deque_mesh(without_faces(make_cube(), {0, 4}), m);
       },
       {3, 3},
       {}},
      {"a hole of two triangles",
       [](DequeMesh& m) {
         build_deque_mesh(without_faces(make_cube(), {0, 1}), m);
       },
       {4},
       {}},
      {"a half-edge whose way back is not open",
       [](DequeMesh& m) {
         build_deque_mesh(make_tetrahedron(), m);
         cut_twin(m, 0, 2);
       },
       {},
       {{{0, 2}}}},
      {"dead ends after a branching vertex",
       // Cube half-edges 0 -> 2 (id 0), 0 -> 1 (id 12), 1 -> 5 (id 13) and 1 -> 3 (id 30) lose
       // their twins. The trace from vertex 0 takes 0 -> 1, branches at 1 and ends at 3: only
       // 1 -> 3 is kept; 0 -> 1 went to the branching segment and is dropped with it. Vertex
       // 1 then gives 1 -> 5; 0 -> 2 is left untraced.
       [](DequeMesh& m) {
         build_deque_mesh(make_cube(), m);
         for (const Edge& e : {Edge{0, 2}, Edge{0, 1}, Edge{1, 5}, Edge{1, 3}}) {
           cut_twin(m, e.first, e.second);
         }
       },
       {},
       {{{1, 3}}, {{1, 5}}}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
    std::vector<std::size_t> sizes;
    for (const std::vector<int>& loop : analysis.closed_loops) {
      sizes.push_back(loop.size());
      expect_closed(mesh, loop);
    }
    EXPECT_EQ(sizes, c.loop_sizes);
    std::vector<std::vector<Edge>> chains;
    for (const std::vector<int>& chain : analysis.open_chains)
      chains.push_back(edges_of(mesh, chain));
    EXPECT_EQ(chains, c.open_chains);
    EXPECT_EQ(HasNoBoundaryLoops(mesh), c.loop_sizes.empty() && c.open_chains.empty());
  }
}

TEST(BoundaryAnalysis, TouchingHolesAreSplitAtTheSharedVertex) {
  DequeMesh mesh;
  build_deque_mesh(without_faces(make_cube(), {0, 4}), mesh);
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  ASSERT_EQ(analysis.closed_loops.size(), 2u);
  // Vertex 0 has two outgoing and two incoming boundary half-edges; each loop passes it once.
  EXPECT_EQ(analysis.outgoing[0].size(), 0u);  // consumed by the tracing
  EXPECT_EQ(analysis.incoming[0].size(), 2u);
  for (const std::vector<int>& loop : analysis.closed_loops) {
    int through_zero = 0;
    for (const Edge& e : edges_of(mesh, loop)) through_zero += e.first == 0 ? 1 : 0;
    EXPECT_EQ(through_zero, 1);
  }
}

TEST(BoundaryAnalysis, DeletedAndUnplaceableHalfedgesAreLeftOut) {
  DequeMesh mesh;
  build_deque_mesh(make_open_tetrahedron(), mesh);
  // The face {0, 1, 3} goes; its neighbours still name its half-edges, which are deleted.
  mark_face_deleted(mesh, 1);
  // A stray twinless half-edge without next.
  DequeHalfedge* stray = mesh.add_halfedge();
  stray->origin = &mesh.m_vertices[0];
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  std::size_t outgoing = 0;
  for (const std::vector<int>& ids : analysis.outgoing) outgoing += ids.size();
  std::size_t traced = 0;
  for (const auto& loop : analysis.closed_loops) traced += loop.size();
  for (const auto& chain : analysis.open_chains) traced += chain.size();
  // The hole's rim lost the half-edge of the deleted face: two boundary half-edges remain.
  EXPECT_EQ(traced + outgoing, 2u);
  for (const auto& loop : analysis.closed_loops) {
    for (int id : loop) EXPECT_FALSE(mesh.is_halfedge_id_deleted(id));
  }
}

TEST(BoundaryLoopRecord, EntriesRingAndShape) {
  // A square hole in z = 0: the disc's rim of four edges around the centre.
  DequeMesh mesh;
  build_deque_mesh(make_fan_disc(4, std::sqrt(2.0)), mesh);
  MeshRepairContext context(mesh);
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  ASSERT_EQ(analysis.closed_loops.size(), 1u);
  std::vector<DequeHalfedge*> halfedges;
  for (int id : analysis.closed_loops[0])
    halfedges.push_back(&mesh.m_halfedges[static_cast<std::size_t>(id)]);

  BoundaryLoop loop(halfedges, context, 7);
  EXPECT_EQ(loop.index, 7);
  EXPECT_EQ(loop.repair_mesh, &context);
  ASSERT_EQ(loop.entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(loop.entries[static_cast<std::size_t>(i)].next, (i + 1) % 4);
    EXPECT_EQ(loop.entries[static_cast<std::size_t>(i)].prev, (i + 3) % 4);
    EXPECT_EQ(loop.entries[static_cast<std::size_t>(i)].halfedge,
              halfedges[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(loop.face_ids, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(loop.surface_ids, std::set<int>{0});
  EXPECT_NEAR(loop.centroid.x, 0.0, 1e-12);
  EXPECT_NEAR(loop.centroid.y, 0.0, 1e-12);
  EXPECT_NEAR(loop.centroid.z, 0.0, 1e-12);
  // Corners at (±1, 0) and (0, ±1) scaled by sqrt 2: the scatter (not divided by the count)
  // is 4 along x and y and 0 along z; the last axis is the plane's normal.
  EXPECT_NEAR(loop.principal_values[0], 4.0, 1e-9);
  EXPECT_NEAR(loop.principal_values[1], 4.0, 1e-9);
  EXPECT_NEAR(loop.principal_values[2], 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(loop.principal_axes[2].z), 1.0, 1e-9);
  EXPECT_EQ(loop.live_count(), 4u);
}

TEST(BoundaryLoopRecord, RefreshFollowsReplacementsAndDropsRemovedHalfedges) {
  DequeMesh mesh;
  build_deque_mesh(make_fan_disc(6), mesh);
  MeshRepairContext context(mesh);
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  ASSERT_EQ(analysis.closed_loops.size(), 1u);
  std::vector<DequeHalfedge*> rim;
  for (int id : analysis.closed_loops[0])
    rim.push_back(&mesh.m_halfedges[static_cast<std::size_t>(id)]);
  BoundaryLoop loop(rim, context, 0);

  // Entry 0's half-edge was replaced by a spoke; entry 1's and entry 2's were removed.
  DequeHalfedge* spoke = &mesh.m_halfedges[0];
  context.replacement_map[rim[0]->id] = spoke->id;
  mesh.m_deleted_halfedges.insert(rim[1]->id);
  mesh.m_deleted_halfedges.insert(rim[2]->id);
  loop.refresh();

  ASSERT_EQ(loop.entries.size(), 4u);
  EXPECT_EQ(loop.entries[0].halfedge, spoke);
  EXPECT_EQ(loop.entries[1].halfedge, rim[3]);
  EXPECT_EQ(loop.entries[3].next, 0);
  EXPECT_EQ(loop.live_count(), 4u);

  // Unlinking takes an entry out of the ring.
  loop.unlink_entry(1);
  EXPECT_EQ(loop.entries[0].next, 2);
  EXPECT_EQ(loop.entries[2].prev, 0);
  EXPECT_EQ(loop.entries[1].halfedge, nullptr);
  EXPECT_EQ(loop.live_count(), 3u);
  EXPECT_EQ(loop.live_halfedges(), (std::vector<DequeHalfedge*>{spoke, rim[4], rim[5]}));

  // A loop whose half-edges are all gone has no entries and a zero shape.
  for (DequeHalfedge* h : rim) mesh.m_deleted_halfedges.insert(h->id);
  context.replacement_map.clear();
  mesh.m_deleted_halfedges.insert(spoke->id);
  loop.refresh();
  EXPECT_TRUE(loop.entries.empty());
  EXPECT_EQ(loop.centroid, Vec3());
}

TEST(BoundaryLoopRecord, UpdateSortsTheLoopsAndColoursTheirHalfedges) {
  // The cube without its bottom (a hole of four edges, traced first: it holds vertex 0) and
  // without one triangle of its top (a hole of three edges).
  DequeMesh mesh;
  build_deque_mesh(without_faces(make_cube(), {0, 1, 2}), mesh);
  RepairPipelineState state(mesh);
  EXPECT_FALSE(state.loops_valid);
  state.ensure_loops();
  EXPECT_TRUE(state.loops_valid);
  EXPECT_TRUE(state.open_chains.empty());

  ASSERT_EQ(state.loops.size(), 2u);
  EXPECT_EQ(state.loops[0].entries.size(), 3u);
  EXPECT_EQ(state.loops[0].index, 1);
  EXPECT_EQ(state.loops[1].entries.size(), 4u);
  EXPECT_EQ(state.loops[1].index, 0);

  const MeshRepairContext::Color grey{0.2f, 0.2f, 0.2f};
  const MeshRepairContext::Color red{1.0f, 0.0f, 0.0f};
  ASSERT_EQ(state.repair_mesh.halfedge_colors.size(), mesh.m_halfedges.size());
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    const MeshRepairContext::Color c = h.twin == nullptr ? red : grey;
    EXPECT_EQ(state.repair_mesh.halfedge_colors[static_cast<std::size_t>(h.id)],
              (MeshRepairContext::ColorPair{c, c}))
        << h.id;
  }

  // A module that reports changes marks the loops stale; the next step that needs them
  // traces them again.
  struct Closing : IMeshRepairModule {
    std::int32_t run(MeshRepairContext&) override { return 1; }
  } closing;
  EXPECT_EQ(state.run_module(closing), 1);
  EXPECT_FALSE(state.loops_valid);
  state.loops.clear();
  state.ensure_loops();
  EXPECT_EQ(state.loops.size(), 2u);
}

// A single-loop module that records what the drivers ask of it.
struct Calls {
  int clones = 0;
  std::vector<std::size_t> offered;  // entry counts offered to repair_loop / close_loop
};

class RecordingModule : public ISingleBoundaryLoopRepairModul {
 public:
  RecordingModule(std::shared_ptr<Calls> calls, std::size_t repairs_size)
      : m_calls(std::move(calls)), m_repairs_size(repairs_size) {}
  std::unique_ptr<ISingleBoundaryLoopRepairModul> clone() const override {
    ++m_calls->clones;
    return std::make_unique<RecordingModule>(m_calls, m_repairs_size);
  }
  bool close_loop(BoundaryLoop& loop) override {
    m_calls->offered.push_back(loop.live_count());
    return loop.live_count() == m_repairs_size;
  }
  bool accepts_loop(BoundaryLoop& loop) override { return loop.entries.size() >= 2; }
  bool repair_loop(MeshRepairContext&, BoundaryLoop& loop) override {
    m_calls->offered.push_back(loop.entries.size());
    return loop.entries.size() == m_repairs_size;
  }

 private:
  std::shared_ptr<Calls> m_calls;
  std::size_t m_repairs_size;
};

// Loops over the rim of a fan disc: `sizes` consecutive runs of rim half-edges.
std::vector<BoundaryLoop> rim_loops(DequeMesh& mesh, MeshRepairContext& context,
                                    const std::vector<std::size_t>& sizes) {
  std::vector<BoundaryLoop> loops;
  std::size_t next = 0;
  for (std::size_t n : sizes) {
    std::vector<DequeHalfedge*> halfedges;
    for (std::size_t k = 0; k < n; ++k, ++next)
      halfedges.push_back(&mesh.m_halfedges[3 * next + 1]);
    loops.emplace_back(halfedges, context, static_cast<int>(loops.size()));
  }
  return loops;
}

TEST(LoopDrivers, ProcessLoopsRefreshesAndRemovesRepairedLoops) {
  DequeMesh mesh;
  build_deque_mesh(make_fan_disc(20), mesh);
  MeshRepairContext context(mesh);
  // Sizes 1, 3, 2, 3, 4; then the second loop's half-edges are all removed.
  std::vector<BoundaryLoop> loops = rim_loops(mesh, context, {1, 3, 2, 3, 4});
  for (const BoundaryLoopEntry& e : loops[1].entries)
    mesh.m_deleted_halfedges.insert(e.halfedge->id);

  auto calls = std::make_shared<Calls>();
  RecordingModule module(calls, 3);
  EXPECT_EQ(module.process_loops(context, loops), 2);
  // The emptied loop went without any module; the one-entry loop was left alone; every
  // other loop had its own clone; the loop of three was repaired and removed.
  std::vector<std::size_t> kept;
  for (const BoundaryLoop& l : loops) kept.push_back(l.entries.size());
  EXPECT_EQ(kept, (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(calls->clones, 3);
  EXPECT_EQ(calls->offered, (std::vector<std::size_t>{2, 3, 4}));
}

TEST(LoopDrivers, ProcessLoopListReportsTheRemainingCount) {
  DequeMesh mesh;
  build_deque_mesh(make_fan_disc(20), mesh);
  MeshRepairContext context(mesh);
  std::vector<BoundaryLoop> records = rim_loops(mesh, context, {2, 1, 3, 2});
  // The last loop loses its half-edges without a refresh: it has no live entry.
  for (int i = 0; i < 2; ++i) records[3].unlink_entry(i);
  std::vector<BoundaryLoop*> loops = {&records[0], &records[1], &records[2], &records[3]};

  auto calls = std::make_shared<Calls>();
  RecordingModule module(calls, 3);
  testing::internal::CaptureStdout();
  EXPECT_EQ(module.process_loop_list(loops), 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(loops, (std::vector<BoundaryLoop*>{&records[0], &records[1]}));
  EXPECT_EQ(calls->offered, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(printed, "Loops to process: 4           \rLoops to process: 3           \r");
}

TEST(LoopDrivers, HoleFillingTakesThreeToFourThousandNineHundredNinetyNineEntries) {
  struct Case {
    int rim;
    bool accepted;
  };
  const Case cases[] = {{2, false}, {3, true}, {4999, true}, {5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rim);
    DequeMesh mesh;
    // A two-edge rim cannot be a disc: take two rim half-edges of a bigger one.
    build_deque_mesh(make_fan_disc(std::max(c.rim, 3)), mesh);
    MeshRepairContext context(mesh);
    std::vector<DequeHalfedge*> rim;
    for (int i = 0; i < c.rim; ++i)
      rim.push_back(&mesh.m_halfedges[static_cast<std::size_t>(3 * i + 1)]);
    BoundaryLoop loop(rim, context, 0);
    BoundaryLoopRepairHoleFilling filling;
    EXPECT_EQ(filling.accepts_loop(loop), c.accepted);
    EXPECT_FALSE(filling.close_loop(loop));
  }
}

TEST(LoopDrivers, ClonesAreFreshModulesOfTheSameKind) {
  BoundaryLoopRepairStiching stitching;
  stitching.turn_positions = {1, 2};
  const auto stitching_clone = stitching.clone();
  const auto* typed = dynamic_cast<BoundaryLoopRepairStiching*>(stitching_clone.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->turn_positions.empty());
  BoundaryLoopRepairHoleFilling filling;
  EXPECT_NE(dynamic_cast<BoundaryLoopRepairHoleFilling*>(filling.clone().get()), nullptr);

  std::vector<BoundaryLoop*> none;
  BoundaryLoopMatcher matcher;
  EXPECT_EQ(matcher.process_loop_list(none), 0);
}

}  // namespace
