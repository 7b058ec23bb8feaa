// Copying a part mesh, vertex moves that carry the partner group along, and edge collapses
// onto the better end.

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// Turns a null link into -1, so links of two meshes can be compared by id although their pointers
// differ, and a missing link matches only another missing one or an id of -1.
int id_of(const DequeHalfedge* h) { return h != nullptr ? h->id : -1; }

// Two unit boxes that touch in the plane x = 1. The second box's vertices follow the first's, so
// vertex 1 and vertex 8 both lie at (1, 0, 0) and are partners. The state is left to the caller
// because move_vertex behaves differently by state.
void partnered_boxes(DequeMesh& mesh, int state) {
  make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}},
                       state);
}

TEST(AssignCopy, CopiesElementsByIdAndLeavesTheRelationsBehind) {
  DequeMesh source;
  partnered_boxes(source, 2);
  source.m_initialized = true;
  // Only the deleted sets are filled here. No element is unlinked, so sizes and links stay
  // complete and the loops below can compare source and copy index by index.
  source.m_deleted_faces = {1};
  source.m_deleted_halfedges = {3};
  source.m_deleted_vertices = {2};
  // Deliberately different from the surface's index: a copied value would show up as 40, a reset
  // one as 4.
  source.m_surfaces[4].local_index = 40;
  source.m_vertices[6].u = 3.5;
  source.m_vertices[6].mark = 2;
  source.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0);
  source.m_surfaces.back().type = Cylinder;
  // The frame belongs to the surface just appended, hence the last index.
  source.add_surface_frame(static_cast<int>(source.m_surfaces.size()) - 1);

  DequeMesh copy;
  DequeMesh::assign_copy(source, copy);
  EXPECT_EQ(copy.m_state, 2);
  EXPECT_TRUE(copy.m_initialized);
  // Elements deleted in the source are ordinary elements of the copy.
  EXPECT_TRUE(copy.m_deleted_faces.empty());
  EXPECT_TRUE(copy.m_deleted_halfedges.empty());
  EXPECT_TRUE(copy.m_deleted_vertices.empty());
  EXPECT_TRUE(copy.m_surface_frames.empty());
  ASSERT_EQ(copy.m_vertices.size(), source.m_vertices.size());
  ASSERT_EQ(copy.m_halfedges.size(), source.m_halfedges.size());
  ASSERT_EQ(copy.m_faces.size(), source.m_faces.size());
  ASSERT_EQ(copy.m_surfaces.size(), source.m_surfaces.size());
  for (std::size_t i = 0; i < copy.m_vertices.size(); ++i) {
    const DequeVertex& v = copy.m_vertices[i];
    EXPECT_EQ(v.id, static_cast<int>(i));
    EXPECT_EQ((v.position - source.m_vertices[i].position).length(), 0.0);
    // Compared by address rather than by id, because a pointer still leading into the source would
    // carry the right id too.
    EXPECT_EQ(v.halfedge,
              &copy.m_halfedges[static_cast<std::size_t>(source.m_vertices[i].halfedge->id)]);
    EXPECT_TRUE(v.partners.empty());
    // Vertex 6 is the telling case: its source holds u = 3.5 and mark = 2, while the copy must
    // have the values 0 and -1.
    EXPECT_EQ(v.u, 0.0);
    EXPECT_EQ(v.mark, -1);
  }
  for (std::size_t i = 0; i < copy.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = copy.m_halfedges[i];
    const DequeHalfedge& s = source.m_halfedges[i];
    EXPECT_EQ(h.origin, &copy.m_vertices[static_cast<std::size_t>(s.origin->id)]);
    EXPECT_EQ(id_of(h.twin), id_of(s.twin));
    EXPECT_EQ(id_of(h.next), id_of(s.next));
    EXPECT_EQ(id_of(h.prev), id_of(s.prev));
    EXPECT_EQ(h.face, &copy.m_faces[static_cast<std::size_t>(s.face->id)]);
    EXPECT_TRUE(h.related.empty());
  }
  for (std::size_t j = 0; j < copy.m_faces.size(); ++j) {
    const DequeFace& f = copy.m_faces[j];
    EXPECT_EQ(id_of(f.first), id_of(source.m_faces[j].first));
    // The surface reference survives as it stands, which works because the copy keeps the surfaces
    // in the same order. The partner does not survive.
    EXPECT_EQ(f.surface, source.m_faces[j].surface);
    EXPECT_EQ(f.partner, -1);
  }
  for (const BrepSurfaceData& s : copy.m_surfaces) EXPECT_EQ(s.local_index, s.index);
}

TEST(AssignCopy, MissingLinksStayMissing) {
  DequeMesh source;
  build_deque_mesh(make_tetrahedron(), source);
  // The twin's back link has to go first, while half-edge 0 still leads to it. Clearing in the
  // other order would dereference null.
  source.m_halfedges[0].twin->twin = nullptr;
  source.m_halfedges[0].twin = nullptr;
  // A null entry must keep its slot in the list instead of being dropped, so the copy is expected
  // to have one loop that is null.
  source.m_faces[1].inner_loops.push_back(nullptr);
  DequeMesh copy;
  DequeMesh::assign_copy(source, copy);
  EXPECT_EQ(copy.m_halfedges[0].twin, nullptr);
  ASSERT_EQ(copy.m_faces[1].inner_loops.size(), 1u);
  EXPECT_EQ(copy.m_faces[1].inner_loops[0], nullptr);
}

// A link to an element whose id names no element of the copy is missing there: an id just
// past the last element (in the room of its block), at the end of that room, in the next
// block, far off, or negative.
TEST(AssignCopy, LinksToIdsOutsideTheMeshAreMissing) {
  for (const int stray : {12, 15, 16, 1000, -1}) {
    SCOPED_TRACE(stray);
    DequeMesh source;
    build_deque_mesh(make_tetrahedron(), source);
    ASSERT_EQ(source.m_halfedges.size(), 12u);
    // Kept as a pointer because the id, changed on the next line, no longer tells which element
    // this is.
    const DequeHalfedge* renamed = &source.m_halfedges[9];
    source.m_halfedges[9].id = stray;
    DequeMesh copy;
    DequeMesh::assign_copy(source, copy);
    // Translates a source link into the one the copy should hold: null if it leads to the renamed
    // half-edge, otherwise the element of the copy at the same id. It reads from->id, so the link
    // must not be null.
    auto expected = [&](const DequeHalfedge* from) -> const DequeHalfedge* {
      return from == renamed ? nullptr : &copy.m_halfedges[static_cast<std::size_t>(from->id)];
    };
    for (std::size_t i = 0; i < copy.m_halfedges.size(); ++i) {
      const DequeHalfedge& s = source.m_halfedges[i];
      const DequeHalfedge& h = copy.m_halfedges[i];
      // Ids in the copy follow position, so element 9 has id 9 again whatever stray value its
      // source carries. Its own outgoing links are still resolved; only links leading to it are
      // lost.
      EXPECT_EQ(h.id, static_cast<int>(i));
      EXPECT_EQ(h.twin, expected(s.twin));
      EXPECT_EQ(h.next, expected(s.next));
      EXPECT_EQ(h.prev, expected(s.prev));
    }
    for (std::size_t i = 0; i < copy.m_vertices.size(); ++i) {
      EXPECT_EQ(copy.m_vertices[i].halfedge, expected(source.m_vertices[i].halfedge));
    }
    for (std::size_t i = 0; i < copy.m_faces.size(); ++i) {
      EXPECT_EQ(copy.m_faces[i].first, expected(source.m_faces[i].first));
    }
  }
}

TEST(MoveVertex, PartnerGroupMovesFromStateTwoOn) {
  for (int state : {1, 2}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    partnered_boxes(mesh, state);
    ASSERT_EQ(mesh.m_vertices[1].partners, std::set<int>{8});
    // A curved face around the partner vertex carries a stale normal.
    DequeFace& curved = *mesh.m_vertices[8].halfedge->face;
    curved.surface_type = Freeform;
    curved.normal = Vec3(0, 0, 0);
    // Differs from the shared position (1, 0, 0) by 0.2 in y, so a partner that moved can be told
    // from one that stayed.
    const Vec3 target(1.0, -0.2, 0.0);
    mesh.move_vertex(mesh.m_vertices[1], target);
    EXPECT_EQ((mesh.m_vertices[1].position - target).length(), 0.0);
    if (state == 2) {
      EXPECT_EQ((mesh.m_vertices[8].position - target).length(), 0.0);
      // The normal was set to zero length above, so a unit length here proves it was recomputed
      // for a face around the partner, not just around the moved vertex.
      EXPECT_NEAR(curved.normal.length(), 1.0, 1e-12);
    } else {
      EXPECT_EQ((mesh.m_vertices[8].position - Vec3(1, 0, 0)).length(), 0.0);
      EXPECT_EQ(curved.normal.length(), 0.0);
    }
  }
}

TEST(MoveVertex, ProjectionLeavesPinnedVerticesAlone) {
  AnalyticalSurfaceData floor;
  floor.set_plane(Vec3(0, 0, -1), Vec3(0, 0, 1));
  for (bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh, {0, 0, 1, true});
    if (pinned) mesh.m_pinned_vertices.insert(3);
    // The plane is z = -1 and vertex 3 starts at z = 1, so projection takes it to -1 unless its id
    // is in the pinned set.
    mesh.project_vertex_to_surface(mesh.m_vertices[3], floor);
    EXPECT_DOUBLE_EQ(mesh.m_vertices[3].position.z, pinned ? 1.0 : -1.0);
  }
}

// ---------------------------------------------------------------------------------------
// Collapses

class EdgeCollapseChoice : public ::testing::Test {
 protected:
  // Box [0, 3]^3 whose bottom front edge 0 -> 1 carries vertices 8 (x = 1) and 9 (x = 2).
  void SetUp() override {
    build_loop_mesh(make_box_with_two_edge_vertices(3.0), mesh, {0, 0, 1, true});
  }
  // The pointer belongs to the mesh as currently built, so look the edge up again after each
  // rebuild.
  DequeHalfedge* edge(int from, int to) { return find_edge(mesh, from, to); }
  DequeMesh mesh;
};

TEST_F(EdgeCollapseChoice, CollapseKeepingRefusesWithoutChange) {
  const std::size_t deleted = mesh.m_deleted_halfedges.size();
  // Keeping 8 would pull corner 0 off the left side.
  EXPECT_FALSE(mesh.collapse_edge_keeping(edge(0, 8), &mesh.m_vertices[8]));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), deleted);
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());

  // Vertices 8 and 9 both lie inside the straight edge from 0 to 1, so dropping 9 leaves the box's
  // shape unchanged.
  EXPECT_TRUE(mesh.collapse_edge_keeping(edge(8, 9), &mesh.m_vertices[8]));
  EXPECT_EQ(mesh.m_deleted_vertices, std::set<int>{9});
  EXPECT_EQ(mesh.validate(), 0);
}

TEST_F(EdgeCollapseChoice, PreferredEndByDeviation) {
  struct Case {
    const char* name;
    int from, to;
    double lift;  // of vertex 8 off the bottom side
    // 0 means the origin was kept, 1 that the target was kept, 2 that nothing collapsed. For 8 ->
    // 9, result 0 therefore deletes 9 and result 1 deletes 8.
    int result;
    std::set<int> deleted;
  };
  // The second and third cases lift the same vertex 8 but run the edge in opposite directions.
  // Vertex 8 goes both times, so the deviation decides and not the direction. In the last case
  // both ends are box corners, and neither may move.
  const std::vector<Case> cases = {
      {"equal deviations keep the origin", 8, 9, 0.0, 0, {9}},
      {"the origin deviates more", 8, 9, 1e-4, 1, {8}},
      {"the target deviates more", 9, 8, 1e-4, 0, {8}},
      {"origin refused, target allowed", 8, 0, 0.0, 1, {8}},
      {"neither end allowed", 0, 2, 0.0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A collapse alters the mesh, and the fixture prepares it only once per test, so every case
    // starts from an empty mesh and builds the box anew.
    mesh = DequeMesh();
    SetUp();
    mesh.m_vertices[8].position.z += c.lift;
    DequeHalfedge* h = edge(c.from, c.to);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mesh.collapse_edge_preferred(h), c.result);
    EXPECT_EQ(mesh.m_deleted_vertices, c.deleted);
  }
}

}  // namespace
}  // namespace KestGeometryTest
