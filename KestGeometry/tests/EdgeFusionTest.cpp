// Fusing an edge onto a vertex at one of its ends: with the doubled edge beside it, as a plain
// edge collapse without one, and refusals that leave the mesh as it was.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Editing/EdgeFusion.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// The surfaces are dropped before the fusion, so only the links are checked.
std::string check(const DequeMesh& mesh) { return describe(check_deque_mesh(mesh, {true, false})); }

struct FuseCase {
  const char* name;
  std::function<void(DequeMesh&)> build;
  // e, v and s of the call, picked on the built mesh
  std::function<DequeHalfedge*(DequeMesh&)> edge;
  int kept;
  std::function<DequeHalfedge*(DequeMesh&)> beside;
  int removed;
  LiveCounts after;
};

class FuseEdgeOntoVertex : public ::testing::TestWithParam<FuseCase> {};

TEST_P(FuseEdgeOntoVertex, TheFarEndJoinsTheVertex) {
  const FuseCase& c = GetParam();
  DequeMesh mesh;
  c.build(mesh);
  mesh.m_surfaces.clear();  // nothing for the far end to leave
  const int status = fuse_edge_onto_vertex(mesh, c.edge(mesh), &vertex(mesh, c.kept), c.beside(mesh));
  EXPECT_EQ(status & 0xff, 1);
  EXPECT_EQ(check(mesh), "");
  EXPECT_EQ(live_counts(mesh), c.after);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(c.removed));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(c.kept));
  const DequeVertex& k = vertex(mesh, c.kept);
  ASSERT_NE(k.halfedge, nullptr);
  EXPECT_FALSE(mesh.is_halfedge_deleted(k.halfedge));
  // Every live half-edge that left the removed end now leaves the kept vertex.
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_live(&h)) {
      EXPECT_NE(h.origin->id, c.removed) << h.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuseEdgeOntoVertex,
    ::testing::Values(
        // The two-edge face beside s: both edges between vertices 0 and 1 go together.
        FuseCase{"doubled_edge_beside_s_goes_with_e", make_lens_tetrahedron,
                 [](DequeMesh& m) { return find_halfedge(m, 0, 1, 0); }, 0,
                 [](DequeMesh& m) { return m.m_faces.back().first; }, 1, LiveCounts{3, 6, 2}},
        // Kept vertex at e's target: the origin is the far end.
        FuseCase{"kept_at_the_target", make_lens_tetrahedron,
                 [](DequeMesh& m) { return find_halfedge(m, 1, 0, 0); }, 0,
                 [](DequeMesh& m) { return m.m_faces.back().first; }, 1, LiveCounts{3, 6, 2}},
        // No second edge between 0 and 4 next to s: the plain edge collapse.
        FuseCase{"no_doubled_edge_falls_back_to_the_collapse",
                 [](DequeMesh& m) { build_loop_mesh(to_loop_solid(make_octahedron()), m, {0, 0, 0, true}); },
                 [](DequeMesh& m) { return find_edge(m, 4, 0); }, 4,
                 [](DequeMesh& m) { return find_edge(m, 2, 1); }, 0, LiveCounts{5, 18, 6}},
        FuseCase{"no_s_falls_back_to_the_collapse",
                 [](DequeMesh& m) { build_loop_mesh(to_loop_solid(make_octahedron()), m, {0, 0, 0, true}); },
                 [](DequeMesh& m) { return find_edge(m, 4, 0); }, 4,
                 [](DequeMesh&) { return static_cast<DequeHalfedge*>(nullptr); }, 0,
                 LiveCounts{5, 18, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// A quad in the plane y = 0 (its surface) with corner 3 lifted off it by `lift`.
struct RefusalCase {
  const char* name;
  double lift;
  int edge;   // quad edge i runs from corner i to corner i + 1
  int kept;   // corner, or -1 for none, -2 for a deleted vertex
  bool drop_edge;
};

class FuseEdgeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FuseEdgeRefusal, LeavesTheMeshUnchanged) {
  const RefusalCase& c = GetParam();
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, c.lift, 1)});
  DequeVertex* v = nullptr;
  if (c.kept >= 0) v = quad.vertex(c.kept);
  if (c.kept == -2) {
    v = mesh.add_vertex(5, 0, 5);
    mesh.m_deleted_vertices.insert(v->id);
  }
  DequeHalfedge* e = quad.edge(c.edge);
  if (c.drop_edge) mesh.m_deleted_halfedges.insert(e->id);
  std::vector<Vec3> positions;
  for (const DequeVertex& p : mesh.m_vertices) positions.push_back(p.position);
  const std::set<int> deleted_halfedges = mesh.m_deleted_halfedges;
  const std::set<int> deleted_vertices = mesh.m_deleted_vertices;
  const int valid_before = mesh.validate();

  EXPECT_EQ(fuse_edge_onto_vertex(mesh, e, v, quad.edge(0)) & 0xff, 0);
  std::vector<Vec3> now;
  for (const DequeVertex& p : mesh.m_vertices) now.push_back(p.position);
  for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ((now[i] - positions[i]).length(), 0.0);
  EXPECT_EQ(mesh.m_deleted_halfedges, deleted_halfedges);
  EXPECT_EQ(mesh.m_deleted_vertices, deleted_vertices);
  EXPECT_EQ(mesh.validate(), valid_before);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad.edge(i)->origin, quad.vertex(i));
    EXPECT_EQ(quad.edge(i)->next, quad.edge((i + 1) % 4));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuseEdgeRefusal,
    ::testing::Values(
        // Corner 2 on the plane would move to corner 3, 0.5 off it.
        RefusalCase{"far_end_would_leave_its_surface", 0.5, 2, 3, false},
        RefusalCase{"vertex_is_no_end_of_e", 0.0, 0, 3, false},
        RefusalCase{"no_vertex", 0.0, 0, -1, false},
        RefusalCase{"deleted_vertex", 0.0, 0, -2, false},
        RefusalCase{"deleted_edge", 0.0, 0, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
