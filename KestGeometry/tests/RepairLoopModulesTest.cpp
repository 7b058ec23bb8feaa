// The boundary loop modules of the module repair (hole filling, stitching in both modes, the
// loop matcher) and the overfolded-triangle module.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"
#include "KestGeometry/src/NewRepairing/HoleFilling.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// The closed boundary loops of the mesh as loop records.
std::vector<BoundaryLoop> closed_loops(MeshRepairContext& context) {
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(context.mesh);
  std::vector<BoundaryLoop> loops;
  for (std::size_t k = 0; k < analysis.closed_loops.size(); ++k) {
    std::vector<DequeHalfedge*> halfedges;
    for (int id : analysis.closed_loops[k]) {
      // The records point at the mesh's own half-edges, so tests can follow an entry to its twin
      // or face and see what a repair did to it.
      halfedges.push_back(&context.mesh.m_halfedges[static_cast<std::size_t>(id)]);
    }
    loops.emplace_back(halfedges, context, static_cast<int>(k));
  }
  return loops;
}

// Deleted faces keep their slot until the mesh is consolidated, so the list size alone would count
// them too.
std::size_t live_faces(const DequeMesh& mesh) {
  return mesh.m_faces.size() - mesh.m_deleted_faces.size();
}

// Cuts the twin pair of the edge between the two vertices.
void open_edge(DequeMesh& mesh, int a, int b) {
  // Both directions have to be cut, as each call clears one side. The edge then bounds a loop of
  // two entries, a to b and b to a. If the first half-edge is not found, the ASSERT returns before
  // the second cut.
  DequeHalfedge* h = cut_twin(mesh, a, b);
  ASSERT_NE(h, nullptr);
  cut_twin(mesh, b, a);
}

TEST(HoleFilling, FillsHolesOnANewFreeFormSurface) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    std::size_t new_halfedges;  // twin loop plus both sides of each diagonal
    std::size_t new_faces;
  };
  // A hole of n edges needs n twins, n - 3 diagonals with two half-edges each, and n - 2 faces.
  // For n = 3 that is 3 half-edges and 1 face; for n = 4 it is 4 + 2 = 6 half-edges and 2 faces.
  const Case cases[] = {
      {"a triangular hole: no diagonal",
       [](DequeMesh& m) { build_deque_mesh(make_open_tetrahedron(), m); }, 3, 1},
      {"a quadrilateral hole: one diagonal",
       [](DequeMesh& m) {
         build_deque_mesh(without_faces(make_cube(), {0, 1}), m);
       },
       6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 1u);
    const std::size_t halfedges = mesh.m_halfedges.size();
    const std::size_t faces = mesh.m_faces.size();
    const std::size_t surfaces = mesh.m_surfaces.size();
    // Read before the repair: the new faces are expected to take over the attribute of the face at
    // the loop's first entry.
    const int first_face_across = loops[0].entries[0].halfedge->face->attribute;
    BoundaryLoopRepairHoleFilling filling;
    ASSERT_TRUE(filling.accepts_loop(loops[0]));
    EXPECT_TRUE(filling.repair_loop(context, loops[0]));
    EXPECT_EQ(mesh.m_halfedges.size(), halfedges + c.new_halfedges);
    EXPECT_EQ(mesh.m_faces.size(), faces + c.new_faces);
    // Fatal on mismatch, because the checks below read the last surface as the newly added one.
    ASSERT_EQ(mesh.m_surfaces.size(), surfaces + 1);
    const BrepSurfaceData& surface = mesh.m_surfaces.back();
    EXPECT_EQ(surface.type, Freeform);
    EXPECT_EQ(surface.index, static_cast<int>(surfaces));
    EXPECT_EQ(surface.faces.size(), c.new_faces);
    for (int id : surface.faces) {
      const DequeFace& f = mesh.m_faces.at(static_cast<std::size_t>(id));
      EXPECT_TRUE(f.is_triangle());
      EXPECT_EQ(f.surface_type, static_cast<int>(Freeform));
      EXPECT_EQ(f.attribute, first_face_across);
      EXPECT_NEAR(f.normal.length(), 1.0, 1e-12);
    }
    EXPECT_TRUE(HasNoBoundaryLoops(mesh));
    EXPECT_EQ(context.face_colors.size(), mesh.m_faces.size());
    EXPECT_EQ(context.halfedge_colors.size(), mesh.m_halfedges.size());
    // Compaction refuses one-sided twins and loops that are not triangles, so its success also
    // confirms the links of the added faces.
    EXPECT_TRUE(context.Consolidate());
  }
}

TEST(HoleFilling, AcceptsThreeToFourThousandNineHundredNinetyNineEntries) {
  DequeMesh mesh;
  MeshRepairContext context(mesh);
  for (const auto& [size, accepted] :
       {std::pair<std::size_t, bool>{2, false}, {3, true}, {4999, true}, {5000, false}}) {
    SCOPED_TRACE(size);
    BoundaryLoop loop({}, context, 0);
    // Resizing gives default entries with no real loop behind them, so the answer can depend on
    // the count alone. Both ends are probed: 2 and 5000 are refused, 3 and 4999 accepted.
    loop.entries.resize(size);
    BoundaryLoopRepairHoleFilling filling;
    EXPECT_EQ(filling.accepts_loop(loop), accepted);
    // Closing reports false for each size, including the accepted ones; the filling itself goes
    // through repair_loop.
    EXPECT_FALSE(filling.close_loop(loop));
  }
}

TEST(HoleFilling, UntriangulableHoleIsLeftOpen) {
  // A boundary edge without a face gives the twin loop no normal across it: the
  // triangulation is refused and the twin loop is taken out again.
  DequeMesh mesh;
  build_deque_mesh(make_open_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  std::vector<BoundaryLoop> loops = closed_loops(context);
  ASSERT_EQ(loops.size(), 1u);
  DequeHalfedge* faceless = loops[0].entries[1].halfedge;
  DequeFace* face = faceless->face;
  // Taken away for the repair call alone and put back afterwards, so that the later compaction
  // meets a complete mesh.
  faceless->face = nullptr;
  const std::size_t faces = live_faces(mesh);
  const std::size_t halfedges = mesh.m_halfedges.size();
  BoundaryLoopRepairHoleFilling filling;
  EXPECT_FALSE(filling.repair_loop(context, loops[0]));
  faceless->face = face;
  EXPECT_EQ(live_faces(mesh), faces);
  // The three twins were appended and then marked deleted, so the raw count stays 3 higher until
  // the compaction brings it back to the starting value.
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges + 3);
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 3u);
  // The boundary half-edges must not keep pointing at the twins that were withdrawn; otherwise the
  // hole would look closed.
  for (const BoundaryLoopEntry& e : loops[0].entries) EXPECT_EQ(e.halfedge->twin, nullptr);
  EXPECT_TRUE(context.Consolidate());
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
}

TEST(HoleFilling, LoopOfLinkedHalfEdgesIsLeftAlone) {
  // A stale record naming a face loop of a closed mesh: its half-edges keep their twins.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  BoundaryLoop loop({&mesh.m_halfedges[0], &mesh.m_halfedges[1], &mesh.m_halfedges[2]}, context, 0);
  std::vector<DequeHalfedge*> twins;
  // Twins are recorded in half-edge order, so the final loop can compare them by position.
  for (const DequeHalfedge& h : mesh.m_halfedges) twins.push_back(h.twin);
  BoundaryLoopRepairHoleFilling filling;
  EXPECT_FALSE(filling.repair_loop(context, loop));
  // The raw count is unchanged, so the refusal comes before a twin loop is appended, unlike a
  // failed triangulation, which leaves deleted half-edges behind.
  EXPECT_EQ(mesh.m_halfedges.size(), 12u);
  EXPECT_EQ(mesh.m_faces.size(), 4u);
  for (std::size_t i = 0; i < twins.size(); ++i) EXPECT_EQ(mesh.m_halfedges[i].twin, twins[i]);
}

TEST(HoleFilling, DiagonalSearchReportsWhatItCannotDo) {
  struct Case {
    const char* name;
    std::array<int, 3> triangle;
    bool inserted;
    std::string output;
  };
  // Cube corners 0 and 7 share no face; 0 and 1 are already neighbours in every face at 0.
  const Case cases[] = {
      {"corners without a common face",
       {0, 7, 3},
       false,
       " ERROR could not find a diagonal between vertices 0 and 7\n"},
      {"an edge listed as known", {0, 1, 3}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_cube(), mesh);
    MeshRepairContext context(mesh);
    // These are the three sides of triangle {0, 1, 3}, so the second case needs no diagonal and
    // succeeds without adding half-edges. In the first case the side 0-7 is not listed and has to
    // be searched for.
    std::set<EdgeKey> edges{EdgeKey(0, 1), EdgeKey(1, 3), EdgeKey(0, 3)};
    const std::size_t halfedges = mesh.m_halfedges.size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(insert_triangle_by_diagonals(context, c.triangle, edges), c.inserted);
    const std::string output = testing::internal::GetCapturedStdout();
    // Compares just the start of the output, so text after the expected message is tolerated.
    EXPECT_EQ(output.substr(0, c.output.size()), c.output);
    EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
  }
}

TEST(Stitching, AcceptsLoopsThatTurnBack) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    bool accepted;
  };
  // The thin triangle has a corner of about 11 degrees at (1, 0, 0), since its tangent is 0.2 / 1.
  // The equilateral one has 60 degrees at each corner, which does not count as turning back.
  const Case cases[] = {
      {"a thin triangle", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0.2, 0)}, true},
      {"an equilateral triangle",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, std::sqrt(0.75), 0)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid(c.points, {{0, 1, 2}}), mesh);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 1u);
    BoundaryLoopRepairStiching stitching;
    EXPECT_EQ(stitching.accepts_loop(loops[0]), c.accepted);
  }
}

TEST(Stitching, ClosesLoops) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    std::size_t faces_after;
  };
  const Case cases[] = {
      {"two entries between the same vertices: one twin step",
       [](DequeMesh& m) {
         build_deque_mesh(make_tetrahedron(), m);
         open_edge(m, 0, 1);
       },
       4},
      {"a lone thin triangle is removed",
       [](DequeMesh& m) {
         build_deque_mesh(
             make_loop_solid({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0.2, 0)}, {{0, 1, 2}}), m);
       },
       0},
      {"a crack with vertices on top of each other is closed by merging",
       [](DequeMesh& m) {
         // Tetrahedron whose face {1, 2, 3} uses a copy of vertex 1 moved by 3e-4.
         TestSolid body = make_tetrahedron();
         // The new point gets index 4. Face 3 then uses 4 instead of 1, which opens the edges from
         // that corner to 2 and 3 on both sides: a loop of four entries. Merging 4 with 1 closes
         // it without losing a face.
         body.points.emplace_back(1.0003, 0, 0);
         body.faces[3].loop = {4, 2, 3};
         build_deque_mesh(body, m);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 1u);
    BoundaryLoopRepairStiching stitching;
    // This call comes before the repair; the test that skips it has to set turn_positions by hand.
    ASSERT_TRUE(stitching.accepts_loop(loops[0]));
    EXPECT_TRUE(stitching.repair_loop(context, loops[0]));
    EXPECT_EQ(live_faces(mesh), c.faces_after);
    EXPECT_TRUE(HasNoBoundaryLoops(mesh));
    EXPECT_TRUE(context.Consolidate());
  }
}

TEST(Stitching, EntryCountLimitsHoldBackLoops) {
  // A two-entry loop is stitched only when min < 2 < max.
  struct Case {
    std::uint64_t min;
    std::uint64_t max;
    bool closed;
  };
  // Both limits are exclusive. With two entries, min = 2 fails on 2 < 2 and max = 2 fails in the
  // same way, while 1 < 2 < 3 passes.
  const Case cases[] = {{0, UINT64_MAX, true}, {2, UINT64_MAX, false}, {1, 2, false}, {1, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " < n < " << c.max);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    open_edge(mesh, 0, 1);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 1u);
    BoundaryLoopRepairStiching stitching;
    ASSERT_TRUE(stitching.accepts_loop(loops[0]));
    // The limits are shared by the whole test program. They are changed after the last ASSERT and
    // reset before the checks, so a failed ASSERT cannot leave them altered for later tests.
    stitching_min_loop_size = c.min;
    stitching_max_loop_size = c.max;
    const bool closed = stitching.repair_loop(context, loops[0]);
    stitching_min_loop_size = 0;
    stitching_max_loop_size = UINT64_MAX;
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(HasNoBoundaryLoops(mesh), c.closed);
  }
}

TEST(Stitching, DisconnectedEntriesAreInvalidData) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  open_edge(mesh, 0, 1);
  open_edge(mesh, 2, 3);
  MeshRepairContext context(mesh);
  // 0 -> 1 followed by 3 -> 2: the entries do not connect.
  BoundaryLoop loop({&mesh.m_halfedges[3], &mesh.m_halfedges[7]}, context, 0);
  // The constructor keeps both entries although they do not connect, so the error has to come from
  // repair_loop.
  ASSERT_EQ(loop.entries.size(), 2u);
  BoundaryLoopRepairStiching stitching;
  stitching.turn_positions = {1};
  try {
    stitching.repair_loop(context, loop);
    // Reached when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid Data");
  }
}

TEST(Stitching, ListModeClosesSmallLoops) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    std::size_t faces_after;
  };
  const Case cases[] = {
      {"two entries",
       [](DequeMesh& m) {
         build_deque_mesh(make_tetrahedron(), m);
         open_edge(m, 0, 1);
       },
       4},
      {"a lone triangle",
       [](DequeMesh& m) {
         build_deque_mesh(
             make_loop_solid({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0)}, {{0, 1, 2}}), m);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 1u);
    // List mode works on pointers and takes the closed loops out of the list. The loops vector
    // must therefore outlive the call and must not be resized meanwhile.
    std::vector<BoundaryLoop*> list{&loops[0]};
    BoundaryLoopRepairStiching stitching;
    EXPECT_EQ(stitching.process_loop_list(list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(live_faces(mesh), c.faces_after);
    EXPECT_TRUE(HasNoBoundaryLoops(mesh));
  }
}

TEST(LoopMatcher, JoinsCoplanarLoopsTouchingAtAVertex) {
  // Two triangles in z = 0 whose corners O and O' meet; A leaves O towards (1, 0.1), B
  // arrives at O' from (1, -0.1).
  struct Case {
    const char* name;
    Vec3 other_corner;
    double other_z;
    int joins;
  };
  const Case cases[] = {
      {"touching", Vec3(0, 0, 0), 0.0, 1},
      {"0.002 apart", Vec3(0, -0.002, 0), 0.0, 0},
      {"in a parallel plane 0.02 away", Vec3(0, 0, 0), 0.02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lifts all three corners of the second triangle, which keeps it parallel to the first; the
    // corner itself ends up 0.02 away as well.
    const Vec3 dz(0, 0, c.other_z);
    const std::vector<Vec3> points = {Vec3(0, 0, 0),       Vec3(1, 0.1, 0),
                                      Vec3(0, 1, 0),       c.other_corner + dz,
                                      Vec3(0, -1, 0) + dz, Vec3(1, -0.1, 0) + dz};
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {3, 4, 5}}), mesh);
    MeshRepairContext context(mesh);
    std::vector<BoundaryLoop> loops = closed_loops(context);
    ASSERT_EQ(loops.size(), 2u);
    BoundaryLoopMatcher matcher;
    EXPECT_EQ(matcher.process_loops(context, loops), c.joins);
    // Taken after process_loops, which may remove or reorder vector elements and so invalidate
    // earlier pointers. The list mode joins nothing here and keeps its one loop.
    std::vector<BoundaryLoop*> pointers{&loops[0]};
    EXPECT_EQ(matcher.process_loop_list(pointers), 0);
    EXPECT_EQ(pointers.size(), 1u);
    ASSERT_EQ(loops.size(), c.joins == 1 ? 1u : 2u);
    if (c.joins == 1) {
      // An index of -2 marks a joined loop, as loops from the analysis count up from 0. Its 6
      // entries are the 3 + 3 of both triangles.
      EXPECT_EQ(loops[0].index, -2);
      EXPECT_EQ(loops[0].entries.size(), 6u);
      EXPECT_TRUE(mesh.is_vertex_id_deleted(3));
      // Half-edge 3 is the first of the second triangle and started at vertex 3. After the merge
      // into vertex 0 it must start there.
      EXPECT_EQ(mesh.m_halfedges[3].origin->id, 0);
    } else {
      EXPECT_FALSE(mesh.is_vertex_id_deleted(3));
    }
  }
}

TEST(LoopMatcher, JoinedLoopComesBeforeTheOthersOfItsGroup) {
  // Loops in list order: the first triangle, one far away in the same plane, the second
  // triangle touching the first.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0.1, 0), Vec3(0, 1, 0),
                                    Vec3(0, 0, 0), Vec3(0, -1, 0),  Vec3(1, -0.1, 0),
                                    Vec3(5, 0, 0), Vec3(6, 0, 0),   Vec3(5, 1, 0)};
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}), mesh);
  MeshRepairContext context(mesh);
  // Builds the record by hand to control the list order. Half-edges are stored three per face, so
  // face 2 owns 6, 7 and 8.
  auto face_loop = [&](int face, int index) {
    std::vector<DequeHalfedge*> halfedges;
    for (int k = 0; k < 3; ++k) {
      halfedges.push_back(&mesh.m_halfedges[static_cast<std::size_t>(3 * face + k)]);
    }
    return BoundaryLoop(halfedges, context, index);
  };
  std::vector<BoundaryLoop> loops;
  loops.push_back(face_loop(0, 0));
  loops.push_back(face_loop(2, 1));
  loops.push_back(face_loop(1, 2));
  BoundaryLoopMatcher matcher;
  EXPECT_EQ(matcher.process_loops(context, loops), 1);
  ASSERT_EQ(loops.size(), 2u);
  // The first and third loops were joined, and the result takes the front place. The distant loop
  // follows with its own index 1 and its entries unchanged, starting at half-edge 3 * 2 = 6.
  EXPECT_EQ(loops[0].index, -2);
  EXPECT_EQ(loops[0].entries.size(), 6u);
  EXPECT_EQ(loops[1].index, 1);
  EXPECT_EQ(loops[1].entries.size(), 3u);
  EXPECT_EQ(loops[1].entries[0].halfedge, &mesh.m_halfedges[6]);
}

TEST(LoopMatcher, EmptyAndDeadLoopsLeaveTheList) {
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 2}}),
                   mesh);
  MeshRepairContext context(mesh);
  std::vector<BoundaryLoop> none;
  BoundaryLoopMatcher matcher;
  EXPECT_EQ(matcher.process_loops(context, none), 0);
  EXPECT_TRUE(none.empty());
  std::vector<BoundaryLoop> loops = closed_loops(context);
  // Removed after the loops were recorded, so the record now names deleted half-edges. The matcher
  // must drop it without counting a join.
  context.remove_triangle(&mesh.m_halfedges[0], true);
  EXPECT_EQ(matcher.process_loops(context, loops), 0);
  EXPECT_TRUE(loops.empty());
}

TEST(OverfoldedTriangles, CollapsesOnlyFoldedSlivers) {
  // Triangle {0, 1, 2} and a second triangle {1, 0, 3} across their edge 0-1.
  struct Case {
    const char* name;
    Vec3 third;
    std::int32_t collapsed;
    bool recorded;
  };
  // The first normal is +z. The strip's normal is +z too and the bend's is +y, so neither is
  // recorded. Both folds point almost to -z, but just the sliver collapses: its area is 0.0025
  // against 0.5, and its edge from 1 to the third point is about 0.007 long.
  const Case cases[] = {
      {"a flat strip", Vec3(0.5, -1, 0), 0, false},
      {"a fold of similar-size triangles", Vec3(0.5, 0.5, 0.01), 0, true},
      {"a folded sliver with a short edge", Vec3(0.995, 0.005, 0.0001), 1, true},
      {"a bend of 90 degrees", Vec3(0.5, 0, 1), 0, false},
  };
  const MeshRepairContext::Color white{1.0f, 1.0f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0), c.third};
    DequeMesh mesh;
    // The second triangle runs from 1 to 0, against the first one's 0 to 1, so the two half-edges
    // can be twins and the normals are comparable.
    build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {1, 0, 3}}), mesh);
    MeshRepairContext context(mesh);
    MeshRemoveOverfoldedTriangles module;
    EXPECT_EQ(module.run(context), c.collapsed);
    // Half-edge 0 is the shared edge 0-1. White at its start is the trace of a detected fold,
    // whether or not a collapse followed.
    EXPECT_EQ(context.halfedge_colors[0].start == white, c.recorded);
    // The sliver is face 1. It must be the one to go, while the large triangle stays.
    EXPECT_EQ(mesh.is_face_id_deleted(1), c.collapsed == 1);
    EXPECT_FALSE(mesh.is_face_id_deleted(0));
  }
}

}  // namespace
