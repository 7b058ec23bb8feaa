// The per-part steps of the import: plane re-centring, the older repair's guards, the
// preparation steps of the final build and the cylinder pre-processing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/CompactBuildRetry.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A part whose mesh is built from `body` in the given state.
struct PartFixture {
  // The doctor is handed the address of the mesh inside this same part, so a fixture is used where
  // it was constructed and not copied or moved.
  KestPart part;
  // State 1 is the default because the final build accepts no other; tests of earlier steps ask
  // for 0.
  explicit PartFixture(const TestSolid& body, int state = 1) {
    build_deque_mesh(body, part.mesh, BuildOptions{.state = state});
    part.doctor.set_mesh(&part.mesh);
  }
  explicit PartFixture(const LoopSolid& body, int state = 1) {
    build_loop_mesh(body, part.mesh, BuildOptions{.state = state});
    part.doctor.set_mesh(&part.mesh);
  }
};

TEST(SixifyPlanarSurfaces, MovesAPlaneOnlyBeyondTheThreshold) {
  struct Case {
    double mean;
    double moved;
  };
  // The threshold lies between 0.0005 and 0.0015. The negative case shows that the size of the
  // deviation is compared while the move keeps its sign.
  for (const Case c : {Case{0.0005, 0.0}, Case{-0.002, -0.002}, Case{0.0015, 0.0015}}) {
    SCOPED_TRACE(c.mean);
    TestSolid cube = make_cube(1.0, FaceStyle::Polygons);
    const AnalyticalSurfaceData& s0 = cube.surfaces[0];
    const Vec3 origin = s0.origin;
    const Vec3 normal = s0.axis;
    // Only the plane record is shifted, not the cube's points. They then lie at signed distance
    // `mean` from it, so re-centring has to move the origin back by that amount along the normal.
    cube.surfaces[0].origin = origin - normal * c.mean;
    PartFixture f(cube, 0);
    const Vec3 before = f.part.mesh.m_surfaces[0].origin;
    f.part.sixify_planar_surfaces();
    const Vec3 after = f.part.mesh.m_surfaces[0].origin;
    EXPECT_NEAR(Vec3::dot(after - before, normal), c.moved, 1e-12);
    EXPECT_EQ(f.part.mesh.m_surfaces[0].axis, normal);
    // The neighbouring plane already fits its face and has to stay exactly where it was.
    EXPECT_EQ(f.part.mesh.m_surfaces[1].origin, cube.surfaces[1].origin);
  }
}

// Both steps return 0 when they refuse a state, so the return value does not tell a refusal from a
// success. The unchanged mesh and the traced status do; the final build names its failed condition
// there, the repair leaves the text empty.
TEST(PartStepGuards, WrongStatesDoNothing) {
  struct Case {
    int state;
    bool repair;  // else the final build
    const wchar_t* status;
  };
  const std::vector<Case> cases = {
      {1, true, L"\"\"\t0"},
      {2, true, L"\"\"\t0"},
      {0, false, L"\"mesh.m_state != 1\"\t0"},
      {2, false, L"\"mesh.m_state != 1\"\t0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    PartFixture f(make_cube(1.0), c.state);
    const std::size_t faces = f.part.mesh.m_faces.size();
    // The capture has to exist before the step runs, as the status is read from the last line
    // traced during it.
    TraceCapture trace;
    EXPECT_EQ(c.repair ? f.part.repair_body() : f.part.build_compact_faces(), 0);
    EXPECT_EQ(f.part.mesh.m_state, c.state);
    EXPECT_EQ(f.part.mesh.m_faces.size(), faces);
    const std::wstring last = trace.last_line();
    // Everything up to the first tab is dropped and the rest compared. In a line without a tab,
    // npos + 1 wraps to 0 and the whole line is compared, which fails visibly instead of throwing.
    EXPECT_EQ(last.substr(last.find(L'\t') + 1), c.status);
  }
}

// This walks a part through its states in order: the repair leaves 1, the final build 2, and
// re-initialising goes back to 0. The face count follows, with the cube's 12 triangles becoming 6
// faces and returning to 12.
TEST(PartRepair, CubeIsRepairedAndFinallyBuilt) {
  KestPart part;
  part.source = part_source(make_cube(1.0));
  ASSERT_TRUE(part.initialize_mesh(part.source));
  EXPECT_TRUE(part.initialized);
  ASSERT_EQ(part.repair_body(), 0);
  EXPECT_EQ(part.mesh.m_state, 1);
  EXPECT_TRUE(part.mesh.m_vertex_outgoing.empty());
  ASSERT_EQ(part.build_compact_faces(), 0);
  EXPECT_EQ(part.mesh.m_state, 2);
  EXPECT_EQ(part.mesh.m_faces.size(), 6u);
  EXPECT_TRUE(part.mesh.m_surface_frames.empty());
  EXPECT_EQ(part.reinitialize_mesh(), 0);
  EXPECT_EQ(part.mesh.m_state, 0);
  EXPECT_EQ(part.mesh.m_faces.size(), 12u);
}

// Failures are counted by membership in two sets, not by a number: the first puts a surface among
// the suspects, the second among the rejected, and the third returns false. Surface 3 starts as a
// suspect, so its first recorded failure here already counts as its second.
TEST(PartRepair, SurfaceFailuresAreCountedAndTheThirdEndsTheRetries) {
  KestPart part;
  part.doctor.m_suspect_surfaces = {3};
  EXPECT_TRUE(part.record_surface_failure(7));
  EXPECT_EQ(part.doctor.m_suspect_surfaces, (std::set<int>{3, 7}));
  EXPECT_TRUE(part.doctor.m_rejected_surfaces.empty());
  EXPECT_TRUE(part.record_surface_failure(7));
  EXPECT_EQ(part.doctor.m_rejected_surfaces, std::set<int>{7});
  EXPECT_FALSE(part.record_surface_failure(7));
  EXPECT_TRUE(part.record_surface_failure(3));
  EXPECT_EQ(part.doctor.m_rejected_surfaces, (std::set<int>{3, 7}));
}

TEST(PartRepair, CancelledRepairLeavesStateZero) {
  KestPart part;
  part.source = part_source(make_cube(1.0));
  ASSERT_TRUE(part.initialize_mesh(part.source));
  // The flag is raised before the repair starts, so the result does not depend on timing. The
  // repair returns -1 instead of the 0 it gives for success.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(part.repair_body(&cancel), -1);
  EXPECT_EQ(part.mesh.m_state, 0);
}

// Codes 30310 and 30101 lead to a restore and another build; 30099 is returned at once. The bound
// counts builds, not retries: with 4 attempts there are 4 builds, 3 restores, and the last code is
// handed back. A raised cancel flag still lets the first build run.
TEST(CompactBuildRetry, RetriesDemotingCodesWithinTheirBound) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // the last one repeats
    std::size_t attempts;
    bool cancelled;
    int result;
    int builds;
  };
  const std::vector<Case> cases = {
      {"two restores then done", {30310, 30101, 0}, 10, false, 0, 3},
      {"other failure is not retried", {30099}, 10, false, 30099, 1},
      {"endless demotion stops at the bound", {30310}, 4, false, 30310, 4},
      {"cancel stops the retries", {30101}, 10, true, 30101, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int builds = 0;
    int restores = 0;
    std::atomic<bool> cancel{c.cancelled};
    const int r = retry_compact_build(
        [&] {
          // The index is clamped to the last answer, so a single-element list repeats forever.
          // That is how endless demotion is simulated.
          const std::size_t i = std::min<std::size_t>(builds++, c.answers.size() - 1);
          return c.answers[i];
        },
        [&] { ++restores; }, c.attempts, &cancel);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(builds, c.builds);
    // A restore happens only between two builds. After the last one there is none, so the outcome
    // of that build is what remains.
    EXPECT_EQ(restores, c.builds - 1);
  }
}

// Six triangles around vertex 0 in z = 0; faces 0 and 1 lie on a second plane `offset`
// above the first.
LoopSolid stacked_fan(double offset) {
  LoopSolid fan = make_vertex_fan({1, 1, 1, 1, 1, 1});
  AnalyticalSurfaceData upper;
  // The offset goes into the plane record only; the fan's points stay at z = 0.
  upper.set_plane(Vec3(0, 0, offset), Vec3(0, 0, 1));
  // The numbers are set by hand to match the position at which the surface is appended, because
  // the faces refer to it as 1.
  upper.index = 1;
  upper.local_index = 1;
  fan.surfaces.push_back(upper);
  fan.faces[0].surface = 1;
  fan.faces[1].surface = 1;
  return fan;
}

// The tolerance is 1e-5: planes 2e-5 apart are separated, planes 5e-6 apart are left alone. The
// upper plane has two of the six faces and the lower one four, so the upper one's faces are those
// that become free-form.
TEST(DetachStackedPlaneFaces, SmallerPlaneLeavesTheVertexBeyondTheTolerance) {
  for (const double offset : {2e-5, 5e-6}) {
    SCOPED_TRACE(offset);
    PartFixture f(stacked_fan(offset));
    f.part.detach_stacked_plane_faces();
    const DequeMesh& m = f.part.mesh;
    const bool apart = offset > 1e-5;
    for (int face : {0, 1}) {
      const BrepSurfaceData& s = m.m_surfaces[m.m_faces[face].surface];
      EXPECT_EQ(s.type == Freeform, apart);
    }
    for (int face = 2; face < 6; ++face) EXPECT_EQ(m.m_faces[face].surface, 0);
  }
}

// The mantle of an 8-facet cylinder (faces 2..9) on surfaces given per facet.
TestSolid cylinder_on(const std::vector<int>& facet_surfaces, int copies) {
  TestSolid body = make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons);
  // The copies are appended behind surface 2 with its geometry unchanged, so facets placed on 3 or
  // 4 still lie on the same cylinder. Tests can then vary the assignment alone.
  for (int k = 0; k < copies; ++k) {
    AnalyticalSurfaceData copy = body.surfaces[2];
    body.surfaces.push_back(copy);
  }
  number_surfaces(body);
  for (std::size_t i = 0; i < facet_surfaces.size(); ++i) body.faces[2 + i].surface = facet_surfaces[i];
  return body;
}

// Around the ring the strips alternate, so surfaces 2 and 3 each own two pairs of faces that do
// not touch. The pair with the lowest faces keeps the surface; the others move to new ones at
// `count` and `count + 1`, in the order of the surfaces they left.
TEST(SplitDisconnectedSurfaces, TwoStripsBecomeTwoSurfacesWithFrames) {
  PartFixture f(cylinder_on({2, 2, 3, 3, 2, 2, 3, 3}, 1));
  const int count = static_cast<int>(f.part.mesh.m_surfaces.size());
  f.part.split_disconnected_surfaces();
  const DequeMesh& m = f.part.mesh;
  ASSERT_EQ(static_cast<int>(m.m_surfaces.size()), count + 2);
  EXPECT_EQ(m.m_surfaces[2].faces, (std::set<int>{2, 3}));
  EXPECT_EQ(m.m_surfaces[3].faces, (std::set<int>{4, 5}));
  EXPECT_EQ(m.m_surfaces[count].faces, (std::set<int>{6, 7}));
  EXPECT_EQ(m.m_surfaces[count].index, count);
  EXPECT_EQ(m.m_surfaces[count].type, Cylinder);
  EXPECT_EQ(m.m_surfaces[count + 1].faces, (std::set<int>{8, 9}));
  // Each split-off cylinder needs a frame entry under its own new index.
  EXPECT_EQ(m.m_surface_frames.count(count), 1u);
  EXPECT_EQ(m.m_surface_frames.count(count + 1), 1u);
  for (int face : {6, 7}) EXPECT_EQ(m.m_faces[face].surface, count);
}

// All four strips lie on the same cylinder, so surface 2 takes over 3 and 4. The absorbed surfaces
// stay in the list without faces, which keeps the indices of the others valid.
TEST(MergeAndSplitCurvedSurfaces, EqualNeighboursAreAbsorbed) {
  PartFixture f(cylinder_on({2, 2, 3, 3, 4, 4, 2, 2}, 2));
  DequeMesh& m = f.part.mesh;
  m.m_surfaces[2].attribute = 5;
  m.m_surfaces[3].attribute = 3;
  m.m_surfaces[4].attribute = 0;
  m.m_surfaces[3].source_ids = {31};
  f.part.merge_and_split_curved_surfaces();
  EXPECT_EQ(m.m_surfaces[2].faces, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(m.m_surfaces[3].faces.empty());
  EXPECT_TRUE(m.m_surfaces[4].faces.empty());
  // Of the attributes 5, 3 and 0 the merged surface ends with the lowest, while the source ids of
  // an absorbed surface are added to its own.
  EXPECT_EQ(m.m_surfaces[2].attribute, 0);
  EXPECT_EQ(m.m_surfaces[2].source_ids.count(31), 1u);
  for (int face = 2; face < 10; ++face) EXPECT_EQ(m.m_faces[face].surface, 2);
}

// Flatness alone is not enough: the face of a cube of size 0.0005 is just as flat as that of the
// unit cube but stays free-form.
TEST(PlanarizeFlatSurfaces, FlatFreeFormSurfaceBecomesAPlane) {
  struct Case {
    double size;
    bool planar;
  };
  for (const Case c : {Case{1.0, true}, Case{0.0005, false}}) {
    SCOPED_TRACE(c.size);
    TestSolid cube = make_cube(c.size, FaceStyle::Polygons);
    cube.surfaces[0].type = Freeform;
    PartFixture f(cube);
    f.part.planarize_flat_surfaces();
    const BrepSurfaceData& s = f.part.mesh.m_surfaces[0];
    EXPECT_EQ(s.type == Plane, c.planar);
    if (c.planar) {
      // The sign is ignored because a plane fitted to the points may come out with either
      // orientation of its normal.
      EXPECT_NEAR(std::abs(Vec3::dot(s.axis, cube.surfaces[0].axis)), 1.0, 1e-12);
      // The type is stored on the face as well as on the surface, and both have to change
      // together.
      EXPECT_EQ(f.part.mesh.m_faces[0].surface_type, Plane);
    }
  }
}

TEST(CylinderFaceCheck, OffAxisFaceWhoseLongestEdgeBordersNothingGoesFree) {
  // With the axis along facet 0's normal no edge of that facet runs along the axis; its
  // longest edges are the generators, which border facet 1 and facet 15 of the surface.
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open);
    PartFixture f(make_cylinder(1.0, 2.0, 16, FaceStyle::Polygons));
    DequeMesh& m = f.part.mesh;
    m.m_surfaces[2].axis = m.m_faces[2].normal;
    for (DequeFace& face : m.m_faces) {
      if (face.surface == 2) face.surface_type = Cylinder;
    }
    if (open) {
      DequeHalfedge* h = m.m_faces[2].first;
      do {
        // The limit of 1.0 picks out the two generators, of length 2; the other edges are chords
        // of about 0.39. Only this side of each link is cut, the neighbours still point to face 2.
        if (h->length() > 1.0) h->twin = nullptr;
        h = h->next;
      } while (h != m.m_faces[2].first);
    }
    f.part.detach_off_axis_cylinder_faces();
    // With its neighbours linked, the face stays although the axis is wrong for it; it leaves only
    // once both of its longest edges are open.
    EXPECT_EQ(m.m_faces[2].surface != 2, open);
    for (int face = 3; face < 18; ++face) EXPECT_EQ(m.m_faces[face].surface, 2);
  }
}

// Two ways of having no neighbour are refused: one edge without a twin, then a triangle cut off on
// all three sides. Both times false is returned and no face is marked as deleted.
TEST(RemoveFlippedBoundaryTriangle, RefusesWithoutATwin) {
  PartFixture f(make_tetrahedron());
  DequeHalfedge* h = f.part.mesh.m_faces[0].first;
  h->twin = nullptr;
  EXPECT_FALSE(h->remove_flipped_boundary_triangle(f.part.mesh));
  EXPECT_TRUE(f.part.mesh.m_deleted_faces.empty());
  DequeHalfedge* q = f.part.mesh.m_faces[1].first;
  for (DequeHalfedge* e : {q, q->next, q->prev}) {
    // The neighbour's link is cleared first, while it can still be reached through `e->twin`;
    // edges that have no twin already are passed over.
    if (e->twin != nullptr) e->twin->twin = nullptr;
    e->twin = nullptr;
  }
  EXPECT_FALSE(q->remove_flipped_boundary_triangle(f.part.mesh));
  EXPECT_TRUE(f.part.mesh.m_deleted_faces.empty());
}

TEST(RemoveFlippedBoundaryTriangle, MergeAcrossTheLongestEdgeKeepsLiveVertexLinks) {
  // Triangles 0 (0, 1, 2) and 1 (0, 2, 3) of a unit square on plane 0; face 2 on plane 1
  // borders the edge 0-1. Triangle 0 merges into triangle 1 across the diagonal 2-0.
  LoopSolid body;
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0.5, -1, 0)};
  body.surfaces = {plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)),
                   plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1))};
  body.surfaces[1].index = 1;
  body.faces = {{{0, 1, 2}, {}, 0}, {{0, 2, 3}, {}, 0}, {{1, 0, 4}, {}, 1}};
  PartFixture f(body);
  DequeMesh& m = f.part.mesh;
  DequeHalfedge* h = find_edge(m, 0, 1);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->remove_flipped_boundary_triangle(m));
  EXPECT_EQ(m.m_deleted_faces, std::set<int>{0});
  // The two triangles have six edges together; the diagonal takes one from each, which leaves the
  // square's four.
  EXPECT_EQ(m.m_faces[1].loop_length(), 4);
  // Vertices 0 and 2 are the ends of the removed diagonal, so their stored outgoing halfedge may
  // be one of the deleted pair. It has to be replaced by a live one that starts at the same
  // vertex.
  for (int v : {0, 2}) {
    const DequeHalfedge* out = m.m_vertices[v].halfedge;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(m.m_deleted_halfedges.count(out->id), 0u) << v;
    EXPECT_EQ(out->origin->id, v);
  }
}

// The first thing tested is that the call returns at all: a walk around a vertex that expected to
// come back to its start would not end at an open rim. After that every face has to be on a
// free-form surface.
TEST(DetachDegenerateFans, EndsOnOpenRings) {
  // A fan of sliver triangles with an open rim: every ring walk at the rim stops.
  LoopSolid fan = make_vertex_fan({1e-7, 1e-7, 1e-7, 1e-7});
  PartFixture f(fan);
  f.part.mesh.m_surfaces[0].detach_degenerate_fans(f.part.mesh);
  for (const DequeFace& face : f.part.mesh.m_faces) {
    EXPECT_EQ(f.part.mesh.m_surfaces[face.surface].type, Freeform);
  }
}

// --- cylinder pre-processing ---

// A 16-facet cylinder whose mantle faces 2..17 lie on surface 2 except the facets listed,
// which go to a free-form surface; `misfit` (a facet) has its loop reversed.
TestSolid banded_cylinder(const std::set<int>& elsewhere, int misfit) {
  TestSolid body = make_cylinder(1.0, 2.0, 16, FaceStyle::Polygons);
  AnalyticalSurfaceData other = body.surfaces[2];
  other.type = Freeform;
  body.surfaces.push_back(other);
  number_surfaces(body);
  for (int facet : elsewhere) body.faces[2 + facet].surface = 3;
  if (misfit >= 0) {
    // Reversing the loop turns the facet's normal inwards while its points stay on the cylinder,
    // so it is a misfit by orientation and not by position.
    auto& loop = body.faces[2 + misfit].loop;
    std::reverse(loop.begin(), loop.end());
  }
  return body;
}

// Facet k is face k + 2, so faces 6, 7, 14 and 15 are elsewhere and face 8 is the misfit. Without
// them surface 2 falls into two bands: 16, 17, 2 to 5, joined across the seam between 17 and 2,
// and 9 to 13.
TEST(CylinderPreprocessing, MisfitsAreDetachedAndBandsSplit) {
  PartFixture f(banded_cylinder({4, 5, 12, 13}, 6));
  DequeMesh& m = f.part.mesh;
  const int count = static_cast<int>(m.m_surfaces.size());
  // Queried before the preparation, which detaches the misfit and would leave nothing to find.
  EXPECT_EQ(m.misfit_cylinder_faces(m.m_surfaces[2]), std::set<int>{8});
  std::deque<int> queue;
  ASSERT_TRUE(m.prepare_cylinder_surface(2, queue));
  EXPECT_EQ(m.m_surfaces[m.m_faces[8].surface].type, Freeform);
  // The band with the lowest face keeps the surface; the other gets a copy with a frame.
  EXPECT_EQ(m.m_surfaces[2].faces, (std::set<int>{2, 3, 4, 5, 16, 17}));
  const int band = count + 1;  // after the misfit's free-form surface
  ASSERT_EQ(static_cast<int>(m.m_surfaces.size()), band + 1);
  EXPECT_EQ(m.m_surfaces[band].type, Cylinder);
  EXPECT_EQ(m.m_surfaces[band].faces, (std::set<int>{9, 10, 11, 12, 13}));
  EXPECT_EQ(m.m_surface_frames.count(band), 1u);
  // The new band is queued so that the caller can process it as a surface of its own; the
  // free-form surface of the misfit is not.
  EXPECT_EQ(queue, std::deque<int>{band});
}

// A closed ring of fitting facets is a single band, so the preparation succeeds without adding a
// surface or queueing anything.
TEST(CylinderPreprocessing, FittingCylinderIsNotSplit) {
  PartFixture f(make_cylinder(1.0, 2.0, 16, FaceStyle::Polygons));
  DequeMesh& m = f.part.mesh;
  const std::size_t count = m.m_surfaces.size();
  std::deque<int> queue;
  EXPECT_TRUE(m.misfit_cylinder_faces(m.m_surfaces[2]).empty());
  EXPECT_TRUE(m.prepare_cylinder_surface(2, queue));
  EXPECT_EQ(m.m_surfaces.size(), count);
  EXPECT_TRUE(queue.empty());
}

// Both cases start with a frame for surface 2. A demoted cylinder loses it, while a frame with
// status 1 is kept; either way the call returns 0 and the faces are not rebuilt.
TEST(CylinderPreprocessing, FailedAndOptimisedFramesAreNotOptimisedAgain) {
  struct Case {
    bool demoted;
    int status;
    bool frame_left;
  };
  for (const Case c : {Case{true, 0, false}, Case{false, 1, true}}) {
    SCOPED_TRACE(c.status);
    PartFixture f(make_cylinder(1.0, 2.0, 16, FaceStyle::Polygons));
    DequeMesh& m = f.part.mesh;
    ASSERT_TRUE(m.add_surface_frame(2));
    m.m_surface_frames.at(2).set_status(c.status);
    if (c.demoted) m.m_demoted_cylinders.insert(2);
    const std::size_t faces = m.m_faces.size();
    EXPECT_EQ(m.preprocess_cylinders(), 0);
    EXPECT_EQ(m.m_surface_frames.count(2) == 1, c.frame_left);
    EXPECT_EQ(m.m_faces.size(), faces);
  }
}

}  // namespace
