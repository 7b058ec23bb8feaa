// Whole-mesh validation of the part mesh: one damaged fixture per failure code, in the order
// the checks run.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// Both starting meshes validate with 0 while undamaged, as the table's second and third cases
// check, so a non-zero code in the cases built on them comes from the damage.
void tetrahedron(DequeMesh& m) { build_deque_mesh(make_tetrahedron(), m); }
void holed_plate(DequeMesh& m) { build_loop_mesh(make_square_hole_plate(), m); }

// `build` fills an empty mesh and `damage` then breaks it; a fixture that is already wrong as
// built leaves `damage` empty.
struct Case {
  const char* name;
  std::function<void(DequeMesh&)> build;
  std::function<void(DequeMesh&)> damage;
  int code;
};

// Several faults share -1, so a -1 doesn't tell which check failed. The distinct codes do show
// precedence: deleting face 3 gives 15532, but 10 once its half-edges have lost their face too.
TEST(DequeMeshValidate, CodeOfTheFirstFailedCheck) {
  const std::vector<Case> cases = {
      {"empty mesh", [](DequeMesh&) {}, [](DequeMesh&) {}, 0},
      {"closed tetrahedron", tetrahedron, [](DequeMesh&) {}, 0},
      {"plate with a hole", holed_plate, [](DequeMesh&) {}, 0},
      {"live face without first", tetrahedron, [](DequeMesh& m) { m.m_faces[1].first = nullptr; },
       1},
      {"first half-edge deleted", tetrahedron,
       [](DequeMesh& m) { m.m_deleted_halfedges.insert(m.m_faces[2].first->id); }, -1},
      {"inner-loop start on the outer loop", tetrahedron,
       [](DequeMesh& m) { m.m_faces[0].inner_loops.push_back(m.m_faces[0].first->next); }, -1},
      {"hole reaching beyond the outer loop", holed_plate,
       [](DequeMesh& m) { m.m_vertices[12].position = Vec3(-0.5, 1, 1); }, -1},
      {"face deleted, its half-edges not", tetrahedron,
       [](DequeMesh& m) { m.m_deleted_faces.insert(3); }, 15532},
      {"twin deleted", tetrahedron,
       [](DequeMesh& m) { m.m_deleted_halfedges.insert(m.m_faces[3].first->twin->id); }, 55},
      {"open edge", tetrahedron,
       [](DequeMesh& m) {
         // Both sides are cleared, so the edge is open rather than linked one way. The far side
         // goes first because it is reached through `h->twin`, which is null after the next step.
         DequeHalfedge* h = m.m_faces[3].first;
         h->twin->twin = nullptr;
         h->twin = nullptr;
       },
       55},
      {"two fans on one vertex", [](DequeMesh& m) { make_two_cubes_sharing_corner(m); },
       [](DequeMesh&) {}, 56},
      // Without a face the half-edge is reported before its deleted face would be.
      {"face deleted, its half-edges without face", tetrahedron,
       [](DequeMesh& m) {
         m.m_deleted_faces.insert(3);
         DequeHalfedge* h = m.m_faces[3].first;
         // The `next` links stay intact, so the walk still returns to its start after the face
         // pointers are gone.
         do {
           h->face = nullptr;
           h = h->next;
         } while (h != m.m_faces[3].first);
       },
       10},
      {"origin deleted", tetrahedron, [](DequeMesh& m) { m.m_deleted_vertices.insert(2); }, 11},
      {"hole loop not listed by its face", holed_plate,
       [](DequeMesh& m) { m.m_faces[0].inner_loops.clear(); }, 144},
      {"two-edge loop", [](DequeMesh& m) { make_lens_tetrahedron(m); }, [](DequeMesh&) {}, -1},
      // The vertex starts its ring at a deleted copy of one of its half-edges: every link
      // around it is live, only the ring walk meets the deleted one.
      {"vertex ring starting at a deleted half-edge", tetrahedron,
       [](DequeMesh& m) { seat_vertex_on_deleted_copy(m, 0); }, 234},
      {"position not a number", tetrahedron,
       [](DequeMesh& m) { m.m_vertices[3].position.z = std::nan(""); }, -1},
      {"face on two surfaces", tetrahedron, [](DequeMesh& m) { m.m_surfaces[0].faces.insert(1); },
       -1},
      // A face on two surfaces is reported only after everything else passed.
      {"face on two surfaces and a deleted face", tetrahedron,
       [](DequeMesh& m) {
         // Alone, this line gives -1 and the next one 15532, as earlier cases show; with both
         // present 15532 has to win.
         m.m_surfaces[0].faces.insert(1);
         m.m_deleted_faces.insert(3);
       },
       15532},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh mesh per case keeps one case's damage out of the next.
    DequeMesh mesh;
    c.build(mesh);
    c.damage(mesh);
    EXPECT_EQ(mesh.validate(), c.code);
  }
}

// The fixture has two fans on one vertex and fails with 56, so what is compared is the state after
// a failing run.
TEST(DequeMeshValidate, ChangesNothing) {
  DequeMesh mesh;
  make_two_cubes_sharing_corner(mesh);
  const DequeMesh before = mesh;
  ASSERT_NE(mesh.validate(), 0);
  // Equal sizes are asserted first, because the loop uses one index for both meshes.
  ASSERT_EQ(mesh.m_halfedges.size(), before.m_halfedges.size());
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    // Ids are compared instead of addresses, so the check also holds if the copy's links point at
    // its own elements.
    EXPECT_EQ(mesh.m_halfedges[i].twin->id, before.m_halfedges[i].twin->id);
    EXPECT_EQ(mesh.m_halfedges[i].face->id, before.m_halfedges[i].face->id);
  }
  EXPECT_EQ(mesh.m_deleted_halfedges, before.m_deleted_halfedges);
}

}  // namespace
}  // namespace KestGeometryTest
