// Compacting the part mesh after repair edits.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Color = MeshRepairContext::Color;

// Checks a compacted mesh: ids equal positions, pointers lead to the elements their ids name, and
// the outgoing sets match sets rebuilt here from the half-edge origins. A size mismatch in the
// ASSERT leaves this helper alone; the calling test goes on.
void expect_dense_and_linked(const DequeMesh& mesh) {
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i)
    EXPECT_EQ(mesh.m_vertices[i].id, static_cast<int>(i));
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i)
    EXPECT_EQ(mesh.m_faces[i].id, static_cast<int>(i));
  ASSERT_EQ(mesh.m_vertex_outgoing.size(), mesh.m_vertices.size());
  decltype(mesh.m_vertex_outgoing) outgoing(mesh.m_vertices.size());
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    EXPECT_EQ(h.id, static_cast<int>(i));
    // Three steps along next must return to the start, so a face loop of four half-edges would
    // fail here.
    EXPECT_EQ(h.next->next->next, &h);
    // Comparing addresses as well as ids catches a pointer into replaced storage that still
    // carries a plausible id.
    EXPECT_EQ(&mesh.m_halfedges[static_cast<std::size_t>(h.next->id)], h.next);
    EXPECT_EQ(&mesh.m_faces[static_cast<std::size_t>(h.face->id)], h.face);
    EXPECT_EQ(&mesh.m_vertices[static_cast<std::size_t>(h.origin->id)], h.origin);
    // A null twin is a legal boundary. A link that exists must lead back, or one side was not
    // remapped.
    if (h.twin != nullptr) {
      EXPECT_EQ(h.twin->twin, &h);
    }
    outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
  }
  EXPECT_EQ(mesh.m_vertex_outgoing, outgoing);
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
}

TEST(Consolidation, CompactsAfterEdits) {
  struct Case {
    const char* name;
    std::function<void(MeshRepairContext&)> edit;
    std::size_t vertices, halfedges, faces;
  };
  // The tetrahedron has 4 * 3 = 12 half-edges. Removing one triangle takes 3 half-edges, but its
  // corners stay in use by the other faces. Merging 0 and 1 drops the two faces that hold both,
  // leaving 12 - 6 = 6 half-edges and 3 vertices.
  const Case cases[] = {
      {"nothing deleted", [](MeshRepairContext&) {}, 4, 12, 4},
      {"one triangle removed",
       [](MeshRepairContext& c) { c.remove_triangle(&c.mesh.m_halfedges[0], true); }, 4, 9, 3},
      {"a vertex merge", [](MeshRepairContext& c) { c.merge_vertices(0, 1, false); }, 3, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    MeshRepairContext context(mesh);
    c.edit(context);
    // The last face survives each of the edits, so its colour must travel with it to the new last
    // slot, for example from index 3 to index 1 after the merge.
    context.face_colors.back() = Color{1.0f, 0.0f, 0.0f};
    const Color last_face_color = context.face_colors.back();
    // Filled so that the check for an empty map below proves that compaction cleared it.
    context.replacement_map.emplace(100, 101);
    ASSERT_TRUE(context.Consolidate());
    EXPECT_EQ(mesh.m_vertices.size(), c.vertices);
    EXPECT_EQ(mesh.m_halfedges.size(), c.halfedges);
    EXPECT_EQ(mesh.m_faces.size(), c.faces);
    expect_dense_and_linked(mesh);
    EXPECT_TRUE(context.replacement_map.empty());
    ASSERT_EQ(context.face_colors.size(), c.faces);
    EXPECT_EQ(context.face_colors.back(), last_face_color);
    EXPECT_EQ(context.halfedge_colors.size(), c.halfedges);
    EXPECT_EQ(mesh.face_colors, context.face_colors);
    EXPECT_EQ(mesh.halfedge_colors, context.halfedge_colors);
    // Surface face lists must use the new ids. Each listed face has to name that surface in
    // return, and the set's size shows that no face was left off the lists.
    std::set<int> on_surfaces;
    for (const BrepSurfaceData& s : mesh.m_surfaces) {
      for (int f : s.faces) {
        EXPECT_EQ(mesh.m_faces.at(static_cast<std::size_t>(f)).surface, s.index);
        on_surfaces.insert(f);
      }
    }
    EXPECT_EQ(on_surfaces.size(), c.faces);
  }
}

// A refused compaction must leave mesh and context as they were, so the state is recorded after
// the damage is done and compared after the call.
TEST(Consolidation, FailsWithoutChangeOnBrokenLinks) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
  };
  const Case cases[] = {
      {"a stale twin link to a deleted triangle",
       [](DequeMesh& m) {
         build_deque_mesh(make_tetrahedron(), m);
         mark_face_deleted(m, 0);
       }},
      {"a quad", [](DequeMesh& m) { build_deque_mesh(make_cube_with_quad_side(), m); }},
      {"a one-sided twin link",
       [](DequeMesh& m) {
         build_deque_mesh(make_tetrahedron(), m);
         // Clears the link in one direction; the partner half-edge still points back at this one.
         cut_twin(m, 0, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    MeshRepairContext context(mesh);
    context.replacement_map.emplace(1, 2);
    context.halfedge_colors.resize(2);  // shorter than the half-edge list: read, never grown
    const std::size_t halfedges = mesh.m_halfedges.size();
    const std::set<int> deleted = mesh.m_deleted_halfedges;
    // The address shows whether the half-edge storage was replaced, which equal counts would not
    // reveal.
    const DequeHalfedge* first = &mesh.m_halfedges[0];
    EXPECT_FALSE(context.Consolidate());
    EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
    EXPECT_EQ(&mesh.m_halfedges[0], first);
    EXPECT_EQ(mesh.m_deleted_halfedges, deleted);
    EXPECT_EQ(context.replacement_map.size(), 1u);
    EXPECT_TRUE(mesh.face_colors.empty());
    EXPECT_EQ(context.halfedge_colors.size(), 2u);
  }
}

TEST(Consolidation, ElementsAppendedAfterTheColoursWereSizedGetGrey) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  // Two colours for four faces: index 3 lies past the end, so its grey must come from the
  // compaction, as must the 12 half-edge entries after the clear.
  context.face_colors.resize(2);
  context.halfedge_colors.clear();
  ASSERT_TRUE(context.Consolidate());
  EXPECT_EQ(context.face_colors.size(), 4u);
  EXPECT_EQ(context.face_colors[3], MeshRepairContext::kGrey);
  ASSERT_EQ(context.halfedge_colors.size(), 12u);
  EXPECT_EQ(context.halfedge_colors[0].start, MeshRepairContext::kGrey);
}

}  // namespace
