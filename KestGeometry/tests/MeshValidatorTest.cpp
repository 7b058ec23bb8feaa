// The validator's element statuses, its three answers and its printed report.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// NaN fails every ordered comparison and is unequal even to itself, so a plain range or equality
// test on a coordinate can miss it. One such coordinate is enough to make a vertex invalid.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs State1 in printing mode with stdout redirected and hands back the text. googletest allows
// one stdout capture at a time, so this must not be called while another capture is open. The
// answer is written only when result is not null.
std::string state1_report(const DequeMesh& mesh, bool* result = nullptr) {
  testing::internal::CaptureStdout();
  const bool r = TriangleMeshValidator(mesh).ValidTriangleMesh_State1(true);
  const std::string text = testing::internal::GetCapturedStdout();
  if (result != nullptr) *result = r;
  return text;
}

// One mesh and what each way of asking says about it. The answers differ in strictness: the open
// tetrahedron has valid elements and passes State0, yet fails State1.
struct AnswerCase {
  const char* name;
  std::function<void(DequeMesh&)> build;
  bool elements_valid;  // validate_state1 with both options
  bool state0;
  bool state1;
  // Text expected after the common head. In each failing row the names run from the first unmet
  // condition to the end of the list, so a printed name need not be a fault of its own: the closed
  // cube with a quad side prints NoBoundary too. The last name runs straight into "failed."
  // without a separator.
  const char* report;
};

TEST(MeshValidator, AnswersAndPrintedReport) {
  const std::string head = "Validating TriangleMesh_State1: ";
  const AnswerCase cases[] = {
      {"closed tetrahedron", [](DequeMesh& m) { build_deque_mesh(make_tetrahedron(), m); }, true,
       true, true, "passed.\n"},
      {"open tetrahedron", [](DequeMesh& m) { build_deque_mesh(make_open_tetrahedron(), m); }, true,
       true, false, "\tNoBoundary\tNoDegeneratedEdge\tNoDegeneratedFacefailed.\n"},
      {"closed cube with a quad side",
       [](DequeMesh& m) { build_deque_mesh(make_cube_with_quad_side(), m); }, true, false, false,
       "\tTriangleOnlyMesh\tNoBoundary\tNoDegeneratedEdge\tNoDegeneratedFacefailed.\n"},
      {"closed, with a half-edge from a vertex to itself",
       [](DequeMesh& m) { build_tetrahedron_with_sliver_pair(m); }, true, true, false,
       "\tNoDegeneratedEdge\tNoDegeneratedFacefailed.\n"},
      {"a vertex with a NaN coordinate",
       [](DequeMesh& m) {
         // The mesh is built from finite coordinates first, so its links are sound and the NaN is
         // the only fault.
         build_deque_mesh(make_tetrahedron(), m);
         m.m_vertices[3].position.y = kNaN;
       },
       false, false, false,
       "\tTriangleOnlyMesh\tNoBoundary\tNoDegeneratedEdge\tNoDegeneratedFacefailed.\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    EXPECT_EQ(MeshRepair::validate_state1(mesh, true, true), c.elements_valid);
    // Each question gets a new validator, so no status left by one run can influence the next.
    EXPECT_EQ(TriangleMeshValidator(mesh).ValidTriangleMesh_State0(), c.state0);
    EXPECT_EQ(TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false), c.state1);
    // Starts as the opposite of the expected answer, so the last check also fails if the helper
    // never writes the result. For the closed tetrahedron it starts false and must come back true.
    bool printed_result = !c.state1;
    EXPECT_EQ(state1_report(mesh, &printed_result), head + c.report);
    EXPECT_EQ(printed_result, c.state1);
  }
}

TEST(MeshValidator, SilentWithoutPrint) {
  DequeMesh mesh;
  build_deque_mesh(make_open_tetrahedron(), mesh);
  testing::internal::CaptureStdout();
  // This runs inside the capture, so a failure message from it would land in the captured text and
  // make the next check fail as well.
  EXPECT_FALSE(TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MeshValidator, NaNVertexInvalidatesItsHalfedgesAndFaces) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  mesh.m_vertices[3].position.z = kNaN;
  TriangleMeshValidator v(mesh);
  // The four checks go from vertices up to surfaces, because each level builds on the statuses
  // below it: the NaN vertex spoils its half-edges, these spoil their faces, and the faces their
  // surfaces.
  v.check_vertices();
  v.check_halfedges();
  v.check_faces();
  v.check_surfaces();
  EXPECT_EQ(v.vertex_status[3], TriangleMeshValidator::Invalid);
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin->id == 3) {
      EXPECT_EQ(v.halfedge_status[static_cast<std::size_t>(h.id)], TriangleMeshValidator::Invalid)
          << "half-edge " << h.id;
    }
  }
  // Every face touches vertex 3 except {0, 2, 1}, which has no half-edge leaving it.
  const std::uint8_t expected_faces[] = {
      TriangleMeshValidator::Valid, TriangleMeshValidator::Invalid, TriangleMeshValidator::Invalid,
      TriangleMeshValidator::Invalid};
  for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(v.face_status[f], expected_faces[f]) << f;
  // Surfaces of invalid faces are invalid too.
  EXPECT_EQ(v.surface_status[0], TriangleMeshValidator::Valid);
  EXPECT_EQ(v.surface_status[1], TriangleMeshValidator::Invalid);
  // One invalid element is enough for a negative answer, even though face 0 and surface 0 are
  // valid.
  EXPECT_FALSE(v.all_elements_valid());
}

TEST(MeshValidator, SecondHalfedgePassSeesStatusesUpdatedEarlierInThePass) {
  // One quad 0-1-2-3: half-edge i leaves vertex i. A NaN at vertex 3 makes half-edge 3
  // invalid; half-edges 0 and 2 fall with it as its neighbours, and half-edge 1 falls only
  // because half-edge 0 was already marked invalid in the same pass.
  DequeMesh mesh;
  build_deque_mesh(
      make_loop_solid({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}, {{0, 1, 2, 3}}),
      mesh);
  mesh.m_vertices[3].position.x = kNaN;
  TriangleMeshValidator v(mesh);
  v.check_vertices();
  v.check_halfedges();
  // A pass working from a copy of the earlier statuses would leave half-edge 1 valid, since its
  // own origin and those of its neighbours 0 and 2 are all finite.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v.halfedge_status[i], TriangleMeshValidator::Invalid) << "half-edge " << i;
  }
}

TEST(MeshValidator, DeletedElementsAreNotExamined) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  // Leftovers of an edit: a face whose loop is broken, a dangling half-edge and a NaN vertex,
  // all deleted.
  DequeVertex* stray = mesh.add_vertex(kNaN, 0, 0);
  DequeHalfedge* dangling = mesh.add_halfedge();
  dangling->origin = stray;
  // The link is one-sided: half-edge 0 keeps its real twin, so the live mesh stays consistent.
  dangling->twin = &mesh.m_halfedges[0];
  DequeFace* broken = mesh.add_face(0, 0, 0, 1, -1);
  broken->first = dangling;
  // Deletion only records the id. The element stays in its container, which is why the status
  // arrays below still have a last entry for it.
  mesh.m_deleted_vertices.insert(stray->id);
  mesh.m_deleted_halfedges.insert(dangling->id);
  mesh.m_deleted_faces.insert(broken->id);
  // A surface's face list is separate from the deleted set, so the id is taken out here as well.
  // Erasing an absent id from a set does nothing.
  mesh.m_surfaces[0].faces.erase(broken->id);

  EXPECT_TRUE(MeshRepair::validate_state1(mesh, true, true));
  bool passed = false;
  EXPECT_EQ(state1_report(mesh, &passed), "Validating TriangleMesh_State1: passed.\n");
  EXPECT_TRUE(passed);
  TriangleMeshValidator v(mesh);
  v.check_vertices();
  v.check_halfedges();
  v.check_faces();
  EXPECT_EQ(v.vertex_status.back(), TriangleMeshValidator::Deleted);
  EXPECT_EQ(v.halfedge_status.back(), TriangleMeshValidator::Deleted);
  EXPECT_EQ(v.face_status.back(), TriangleMeshValidator::Deleted);
}

// One kind of damage to an otherwise sound tetrahedron. Rows that fail only with the checks on
// damage the outgoing lists or the surfaces' face lists; damage to the links or indices of
// half-edges, faces and vertices fails with either setting.
struct DamageCase {
  const char* name;
  std::function<void(DequeMesh&)> damage;
  bool with_checks;     // validate_state1(mesh, true, true)
  bool without_checks;  // validate_state1(mesh, false, false)
};

TEST(MeshValidator, ElementChecksFindDamage) {
  const DamageCase cases[] = {
      {"intact", [](DequeMesh&) {}, true, true},
      {"half-edge missing from its origin's outgoing list",
       [](DequeMesh& m) { m.m_vertex_outgoing[0].erase(0); }, false, true},
      {"outgoing lists dropped", [](DequeMesh& m) { m.m_vertex_outgoing.clear(); }, false, true},
      {"surface lists a face of another surface",
       [](DequeMesh& m) { m.m_surfaces[0].faces.insert(1); }, false, true},
      {"surface lists a face id outside the mesh",
       [](DequeMesh& m) { m.m_surfaces[0].faces.insert(99); }, false, true},
      {"face on a surface index outside the mesh", [](DequeMesh& m) { m.m_faces[2].surface = 4; },
       false, false},
      {"face without first half-edge", [](DequeMesh& m) { m.m_faces[1].first = nullptr; }, false,
       false},
      {"first half-edge of another face",
       [](DequeMesh& m) { m.m_faces[1].first = m.m_faces[0].first; }, false, false},
      {"inner loop start of another face",
       [](DequeMesh& m) { m.m_faces[1].inner_loops.push_back(m.m_faces[0].first); }, false, false},
      {"half-edge without face", [](DequeMesh& m) { m.m_halfedges[4].face = nullptr; }, false,
       false},
      {"next whose prev is another half-edge",
       [](DequeMesh& m) { m.m_halfedges[1].prev = &m.m_halfedges[2]; }, false, false},
      {"twin whose twin is another half-edge",
       [](DequeMesh& m) {
         DequeHalfedge& h = m.m_halfedges[0];
         // Half-edge 0 still points to its twin, but the twin no longer points back, so the pair
         // is not mutual.
         h.twin->twin = &m.m_halfedges[5];
       },
       false, false},
      {"twin running the same way",
       [](DequeMesh& m) {
         DequeHalfedge& h = m.m_halfedges[0];  // 0 -> 2
         DequeHalfedge& g = m.m_halfedges[3];  // 0 -> 1
         // The former partners are released first. They become plain boundary half-edges, which
         // the last row shows to be acceptable, so the new pairing is the only fault.
         h.twin->twin = nullptr;
         g.twin->twin = nullptr;
         // The new pair is mutual, so comparing twin pointers alone would accept it. Both
         // half-edges leave vertex 0, though, while a true twin of 0 -> 2 runs 2 -> 0.
         h.twin = &g;
         g.twin = &h;
       },
       false, false},
      {"origin id outside the vertex list", [](DequeMesh& m) { m.m_vertices[2].id = 40; }, false,
       false},
      {"twinless half-edge on a closed mesh (boundary only)",
       [](DequeMesh& m) {
         // The partner is reached through half-edge 0, so its pointer must be cleared before
         // half-edge 0's own; the other order would dereference null.
         m.m_halfedges[0].twin->twin = nullptr;
         m.m_halfedges[0].twin = nullptr;
       },
       true, true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    c.damage(mesh);
    EXPECT_EQ(MeshRepair::validate_state1(mesh, true, true), c.with_checks);
    EXPECT_EQ(MeshRepair::validate_state1(mesh, false, false), c.without_checks);
  }
}

TEST(MeshValidator, FaceLoopThatNeverComesBackIsInvalidInsteadOfWalkedForever) {
  // A hexagon whose fourth half-edge leads back to the second: 0 -> 1 -> 2 -> 3 -> 1 -> ...
  // Half-edge 0 and its neighbours still look consistent, so the face passes its own checks
  // and only the capped walk finds that its loop never reaches half-edge 0 again.
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid({Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(3, 1, 0), Vec3(2, 2, 0),
                                    Vec3(0, 2, 0), Vec3(-1, 1, 0)},
                                   {{0, 1, 2, 3, 4, 5}}),
                   mesh);
  // Only next changes; half-edge 1 keeps half-edge 0 as its prev, so the mismatch sits at
  // half-edge 3. In a hexagon that is three steps from half-edge 0 either way round, while in a
  // quad the two would be direct neighbours and half-edge 0 would fall too.
  mesh.m_halfedges[3].next = &mesh.m_halfedges[1];
  TriangleMeshValidator v(mesh);
  v.check_vertices();
  v.check_halfedges();
  v.check_faces();
  // Shows that the face below is not rejected merely because its first half-edge is invalid.
  EXPECT_EQ(v.halfedge_status[0], TriangleMeshValidator::Valid);
  EXPECT_EQ(v.face_status[0], TriangleMeshValidator::Invalid);
  // The loop is rejected with both options off, so the walk does not depend on them.
  EXPECT_FALSE(MeshRepair::validate_state1(mesh, false, false));
  EXPECT_FALSE(TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false));
}

TEST(MeshValidator, BoundaryAndSameVertexEdgeSets) {
  DequeMesh open;
  build_deque_mesh(make_open_tetrahedron(), open);
  TriangleMeshValidator v(open);
  EXPECT_TRUE(v.ValidTriangleMesh_State0());
  // The hole is bounded by one half-edge of each of the three faces.
  EXPECT_EQ(v.boundary_halfedges().size(), 3u);
  for (int id : v.boundary_halfedges()) {
    EXPECT_EQ(open.m_halfedges[static_cast<std::size_t>(id)].twin, nullptr);
  }
  EXPECT_TRUE(v.same_vertex_edges.empty());

  DequeMesh slivers;
  build_tetrahedron_with_sliver_pair(slivers);
  TriangleMeshValidator w(slivers);
  // The validator has to run before its sets are read, because same_vertex_edges is a plain field
  // that the run fills.
  EXPECT_TRUE(w.ValidTriangleMesh_State0());
  EXPECT_TRUE(w.boundary_halfedges().empty());
  // Four triangles account for 12 half-edges, ids 0 to 11, so both ids lie beyond a plain
  // tetrahedron's range.
  EXPECT_EQ(w.same_vertex_edges, (std::set<int>{12, 16}));
  // Empty after State0, although State1 prints NoDegeneratedFace for this same mesh; the printed
  // name does not imply an entry here.
  EXPECT_TRUE(w.degenerate_faces.empty());
}

TEST(MeshValidator, SurfaceStatusesOnlyWithSurfaceCheck) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  TriangleMeshValidator v(mesh);
  // With the option off, check_surfaces leaves the array empty instead of filling it with Valid,
  // so it must not be indexed in that mode.
  v.check_surface_faces = false;
  v.check_vertices();
  v.check_halfedges();
  v.check_faces();
  v.check_surfaces();
  EXPECT_TRUE(v.surface_status.empty());
  v.check_surface_faces = true;
  // The face statuses from the earlier calls are still held, so the surface check can be repeated
  // alone after switching the option.
  v.check_surfaces();
  EXPECT_EQ(v.surface_status, std::vector<std::uint8_t>(4, TriangleMeshValidator::Valid));
}

}  // namespace
