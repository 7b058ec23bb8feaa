// The repair context's element edits and the element repair modules.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"
#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Color = MeshRepairContext::Color;
using ColorPair = MeshRepairContext::ColorPair;

// The tests compare this with the colours a fresh context holds by exact float equality, so the
// three components must match the context's starting colour digit for digit.
const Color kGrey{0.2f, 0.2f, 0.2f};
// A colour that differs from the starting grey, so that an entry written by the call under test
// can be told from an untouched one.
const Color kGreen{0.0f, 1.0f, 0.0f};

// Returns the stored element itself, so tests can compare its address with twin pointers. An id
// outside the mesh throws from at(); a negative id becomes a huge index and throws too.
DequeHalfedge& he(DequeMesh& mesh, int id) {
  return mesh.m_halfedges.at(static_cast<std::size_t>(id));
}

// Open fan around vertex 0: face i is {0, i + 1, i + 2}; its half-edges are 3i (0 -> i+1),
// 3i + 1 (i+1 -> i+2, on the rim) and 3i + 2 (i+2 -> 0).
void build_open_fan(DequeMesh& mesh) {
  // The rim points lie on the unit circle at 0, 0.5, 1, 1.5 and 2 radians, so the fan stops well
  // short of a full turn. Neighbouring faces share spokes, which pairs half-edges 2 with 3, 5 with
  // 6 and 8 with 9. The two outer spokes, 0 and 11, have no twin, like the rim.
  std::vector<Vec3> points = {Vec3(0, 0, 0)};
  for (int i = 0; i < 5; ++i) points.emplace_back(std::cos(0.5 * i), std::sin(0.5 * i), 0.0);
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}), mesh);
}

TEST(RepairContext, StartsGreyWithAnEmptyMap) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  // The context works on the caller's mesh and not on a copy, which is why the later tests can
  // check the mesh directly.
  EXPECT_EQ(&context.mesh, &mesh);
  EXPECT_EQ(context.face_colors, std::vector<Color>(4, kGrey));
  EXPECT_EQ(context.halfedge_colors, std::vector<ColorPair>(12, ColorPair{kGrey, kGrey}));
  EXPECT_TRUE(context.replacement_map.empty());
  // Elements appended later get grey entries when first coloured.
  context.halfedge_color(20) = ColorPair{kGreen, kGreen};
  // The mesh has 12 half-edges, so asking for id 20 stretches the list to 21 entries. Id 15 lies
  // in the gap that was filled on the way and was not coloured itself.
  EXPECT_EQ(context.halfedge_colors.size(), 21u);
  EXPECT_EQ(context.halfedge_colors[15], (ColorPair{kGrey, kGrey}));
}

// A side is pointed at the other one if that other one is live, and gets a null twin if it is
// deleted. With a deleted, a still names b, but b is left open so that no live half-edge names a
// deleted one. When both are deleted the call changes neither links nor colours.
TEST(RepairContext, MakeTwinsWithDeletedSides) {
  struct Case {
    const char* name;
    bool a_deleted, b_deleted;
    bool a_to_b, b_to_a;  // the links afterwards
    bool coloured;
  };
  const Case cases[] = {
      {"both live", false, false, true, true, true},
      {"a deleted", true, false, true, false, true},
      {"b deleted", false, true, false, true, true},
      {"both deleted", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    MeshRepairContext context(mesh);
    const int a = 0;
    const int b = 4;
    // The old twins are saved before the call because the case with both sides deleted must find
    // them unchanged.
    DequeHalfedge* old_a = he(mesh, a).twin;
    DequeHalfedge* old_b = he(mesh, b).twin;
    if (c.a_deleted) mesh.m_deleted_halfedges.insert(a);
    if (c.b_deleted) mesh.m_deleted_halfedges.insert(b);
    context.make_twins(a, b, kGreen);
    // Three outcomes are told apart: a link to the other side, a link that was cleared, and a link
    // that was not touched. For "a deleted" this expects a to name b and the next line expects b
    // to hold null; for "both deleted" both lines fall through to the saved twins.
    EXPECT_EQ(he(mesh, a).twin, c.a_to_b ? &he(mesh, b) : (c.coloured ? nullptr : old_a));
    EXPECT_EQ(he(mesh, b).twin, c.b_to_a ? &he(mesh, a) : (c.coloured ? nullptr : old_b));
    const ColorPair expected = c.coloured ? ColorPair{kGreen, kGreen} : ColorPair{kGrey, kGrey};
    EXPECT_EQ(context.halfedge_colors[a], expected);
    EXPECT_EQ(context.halfedge_colors[b], expected);
  }
}

// Removal marks the face and its three half-edges as deleted and unhooks them, while the elements
// stay in storage and can still be read. The flag decides what happens to the neighbours: cleared
// back links turn their sides into open edges, kept ones go on naming deleted half-edges.
TEST(RepairContext, RemoveTriangleWithAndWithoutBackLinks) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "clearing back links" : "keeping back links");
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    MeshRepairContext context(mesh);
    DequeFace& face = mesh.m_faces[0];
    // The sides and their neighbours have to be collected first: the call sets face.first and the
    // sides' own twins to null, so they could not be reached from the face afterwards.
    DequeHalfedge* sides[3] = {face.first, face.first->next, face.first->prev};
    DequeHalfedge* outer[3] = {sides[0]->twin, sides[1]->twin, sides[2]->twin};

    context.remove_triangle(face.first, clear);

    EXPECT_TRUE(mesh.is_face_id_deleted(0));
    EXPECT_EQ(face.first, nullptr);
    // The surface keeps its own set of face ids, which has to lose the face as well, or it would
    // list a deleted one.
    EXPECT_EQ(mesh.m_surfaces[0].faces.count(0), 0u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(mesh.is_halfedge_deleted(sides[k]));
      EXPECT_EQ(sides[k]->twin, nullptr);
      EXPECT_EQ(sides[k]->face, nullptr);
      EXPECT_EQ(outer[k]->twin, clear ? nullptr : sides[k]);
    }
  }
}

TEST(RepairContext, RemoveTriangleAndJoinClosesTheGap) {
  DequeMesh mesh;
  build_open_fan(mesh);
  MeshRepairContext context(mesh);
  // Face 1 {0, 2, 3}: its rim half-edge 4 runs 2 -> 3. The neighbours across its spokes are
  // half-edge 2 (2 -> 0, face 0) and half-edge 6 (0 -> 3, face 2).
  context.remove_triangle_and_join(&he(mesh, 4), kGreen);

  // The two joined half-edges run 2 -> 0 and 0 -> 3, so their outer ends are different vertices
  // about 0.5 apart. The join goes by the links around the triangle and does not ask whether the
  // points coincide.
  EXPECT_EQ(he(mesh, 2).twin, &he(mesh, 6));
  EXPECT_EQ(he(mesh, 6).twin, &he(mesh, 2));
  EXPECT_EQ(context.halfedge_colors[2], (ColorPair{kGreen, kGreen}));
  EXPECT_EQ(context.halfedge_colors[6], (ColorPair{kGreen, kGreen}));
  // Both neighbours exist and were paired with each other, so there is no leftover half-edge to
  // record a replacement for.
  EXPECT_TRUE(context.replacement_map.empty());
  for (int id : {3, 4, 5}) EXPECT_TRUE(mesh.is_halfedge_id_deleted(id)) << id;
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
  EXPECT_EQ(mesh.m_faces[1].first, nullptr);
}

TEST(RepairContext, RemoveTriangleAndJoinWithOneNeighbourRecordsTheReplacement) {
  DequeMesh mesh;
  build_open_fan(mesh);
  MeshRepairContext context(mesh);
  // A mapping made earlier is never overwritten.
  context.replacement_map[4] = 99;
  // Face 1 from its spoke 3 (0 -> 2): next is the rim half-edge 4 (no twin), prev is 5
  // (3 -> 0) whose twin 6 survives; the spoke's own twin 2 loses its link.
  context.remove_triangle_and_join(&he(mesh, 3), kGreen);

  // Half-edge 6 lost its partner 5 and there is nobody on the rim side to pair it with, so it
  // becomes an open edge.
  EXPECT_EQ(he(mesh, 6).twin, nullptr);
  EXPECT_EQ(he(mesh, 2).twin, nullptr);
  // The call adds 5 -> 6, from the deleted half-edge to the neighbour that survives it. The mesh
  // has 12 half-edges, so 99 is no real id and an overwritten entry for 4 would show at once.
  EXPECT_EQ(context.replacement_map, (std::map<int, int>{{4, 99}, {5, 6}}));
  // Colouring belongs to making a pair; as no pair was made, the surviving side keeps its grey.
  EXPECT_EQ(context.halfedge_colors[6], (ColorPair{kGrey, kGrey}));
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
}

// Half-edge 4 is marked by hand while the rest of face 1 stays intact. Had the call gone ahead, 3
// and 5 would have joined it in the deleted set and 2 and 6 would now be twins.
TEST(RepairContext, RemoveTriangleAndJoinIgnoresDeletedHalfedge) {
  DequeMesh mesh;
  build_open_fan(mesh);
  MeshRepairContext context(mesh);
  mesh.m_deleted_halfedges.insert(4);
  context.remove_triangle_and_join(&he(mesh, 4), kGreen);
  EXPECT_EQ(mesh.m_deleted_halfedges, std::set<int>{4});
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  EXPECT_EQ(he(mesh, 2).twin, &he(mesh, 3));
  EXPECT_EQ(he(mesh, 6).twin, &he(mesh, 5));
}

// Ties go to the earlier edge in the order f, f.next, f.prev, so f.prev wins only when it is
// strictly longer than both others. For example, lengths 1, 2.06 and 2.06 give f.next, while 1.41,
// 2.24 and 3 give f.prev.
TEST(RepairContext, LongestTriangleEdge) {
  // Triangle p0 p1 p2 with f = p0 -> p1, f.next = p1 -> p2, f.prev = p2 -> p0.
  struct Case {
    const char* name;
    Vec3 p0, p1, p2;
    int expected;  // 0 f, 1 f.next, 2 f.prev
  };
  const Case cases[] = {
      {"all equal", Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, std::sqrt(3.0), 0), 0},
      {"first and next equal and longest", Vec3(-0.5, 0, 0), Vec3(0, 2, 0), Vec3(0.5, 0, 0), 0},
      {"first and prev equal and longest", Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1.2, 1.6, 0), 0},
      {"prev strictly longest", Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(3, 0, 0), 2},
      {"next longest", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0.5, 0), 1},
      {"next and prev equal and longest", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 2, 0), 1},
      {"first longest", Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(1, 1, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid({c.p0, c.p1, c.p2}, {{0, 1, 2}}), mesh);
    DequeFace& face = mesh.m_faces[0];
    DequeHalfedge* f = face.first;
    // Saved up front because set_longest_edge_first moves face.first, after which next and prev
    // would be counted from another edge. longest_triangle_edge just answers the question and
    // leaves the face as it is.
    DequeHalfedge* expected[3] = {f, f->next, f->prev};
    EXPECT_EQ(face.longest_triangle_edge(), expected[c.expected]);
    MeshRepairContext context(mesh);
    EXPECT_EQ(context.set_longest_edge_first(&face), expected[c.expected]);
    EXPECT_EQ(face.first, expected[c.expected]);
  }
}

// One mesh for an element module: build fills an empty mesh, expected_count is what run() must
// return, and check looks at the mesh afterwards. A null check means that the count alone is
// tested.
struct ModuleCase {
  const char* name;
  std::function<void(DequeMesh&)> build;
  std::int32_t expected_count;
  std::function<void(DequeMesh&)> check;
};

// One module object serves all the cases, but each case gets its own mesh and context, so a result
// that leaked from one run into the next would show up as a wrong count.
void run_cases(IMeshRepairModule& module, const std::vector<ModuleCase>& cases) {
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    // The context must come after build, since it sizes its colour lists from the elements the
    // mesh has at that moment.
    MeshRepairContext context(mesh);
    EXPECT_EQ(module.run(context), c.expected_count);
    // Calling an empty std::function throws, hence the test before the call.
    if (c.check) c.check(mesh);
  }
}

// The count is the number of half-edges whose link was dropped. Open edges have no link to judge,
// so the open tetrahedron gives 0 just like the closed one.
TEST(ElementModules, WrongTwins) {
  MeshRemoveWrongTwins module;
  run_cases(module,
            {
                {"closed tetrahedron",
                 [](DequeMesh& m) { build_deque_mesh(make_tetrahedron(), m); }, 0, nullptr},
                {"open tetrahedron",
                 [](DequeMesh& m) { build_deque_mesh(make_open_tetrahedron(), m); }, 0, nullptr},
                {"two half-edges running the same way",
                 [](DequeMesh& m) { make_mis_oriented_pair(m); }, 2,
                 [](DequeMesh& m) {
                   // Twins must run in opposite directions. These two both go from 0 to 1, so each
                   // fails on its own and both links are dropped, which makes 2.
                   EXPECT_EQ(find_halfedge(m, 0, 1, 0)->twin, nullptr);
                   EXPECT_EQ(find_halfedge(m, 0, 1, 1)->twin, nullptr);
                 }},
                {"twin that does not point back",
                 [](DequeMesh& m) {
                   build_deque_mesh(make_tetrahedron(), m);
                   cut_twin(m, 2, 0);  // its opposite 0 -> 2 still names it
                 },
                 1,
                 [](DequeMesh& m) {
                   // Half-edge 2 -> 0 was already open before the run, so dropping the one-sided
                   // link from 0 -> 2 counts as 1 and not as 2.
                   EXPECT_EQ(find_halfedge(m, 0, 2)->twin, nullptr);
                   EXPECT_EQ(find_halfedge(m, 2, 0)->twin, nullptr);
                 }},
                {"deleted half-edges are skipped",
                 [](DequeMesh& m) {
                   build_deque_mesh(make_tetrahedron(), m);
                   cut_twin(m, 2, 0);
                   // The mesh has the same one-sided link as in the case before, but its owner is
                   // now deleted, so the count falls from 1 to 0.
                   m.m_deleted_halfedges.insert(find_halfedge(m, 0, 2)->id);
                 },
                 0, nullptr},
            });
}

TEST(ElementModules, DegeneratedEdgesCollapseSliversBackIntoAClosedMesh) {
  DequeMesh mesh;
  build_tetrahedron_with_sliver_pair(mesh);
  MeshRepairContext context(mesh);
  MeshRemoveDegeneratedEdges module(true);
  EXPECT_EQ(module.run(context), 2);

  // Every face is a triangle and owns three consecutive ids, so faces 4 and 5 account for the
  // half-edges 12 to 17.
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{4, 5}));
  EXPECT_EQ(mesh.m_deleted_halfedges, (std::set<int>{12, 13, 14, 15, 16, 17}));
  // The faces on both sides of the edge 0-1 are twins again.
  EXPECT_EQ(he(mesh, 3).twin, &he(mesh, 2));
  EXPECT_EQ(he(mesh, 2).twin, &he(mesh, 3));
  // The module colours the pairs it joins black, which also proves that this link was made by the
  // join and not left over from the build.
  EXPECT_EQ(context.halfedge_colors[2], (ColorPair{Color{0, 0, 0}, Color{0, 0, 0}}));
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_TRUE(TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false));
  // A second run finds nothing: the deleted slivers are still in storage but are not counted
  // again.
  EXPECT_EQ(module.run(context), 0);
}

// The three vertices are different ones, so the edge 0-1 can count as degenerate only by its
// length, and that needs the merging flag. The cases place the limit between 4e-5 and 6e-5;
// without the flag even 4e-5 stays.
TEST(ElementModules, DegeneratedEdgesMergeOnlyCloseDistinctVertices) {
  struct Case {
    double length;
    bool merge_close_vertices;
    std::int32_t count;
  };
  const Case cases[] = {
      {4e-5, true, 1},
      {6e-5, true, 0},
      {4e-5, false, 0},
      {1.0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.merge_close_vertices ? " merging" : ""));
    DequeMesh mesh;
    build_deque_mesh(
        make_loop_solid({Vec3(0, 0, 0), Vec3(c.length, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 2}}), mesh);
    MeshRepairContext context(mesh);
    MeshRemoveDegeneratedEdges module(c.merge_close_vertices);
    EXPECT_EQ(module.run(context), c.count);
  }
}

// The triangles keep their full size in every case and only the stored normal shrinks, so the
// decision cannot come from the positions. The limit lies between 0.99985 and 0.99995.
TEST(ElementModules, DegeneratedFacesDecidedByTheStoredNormalLength) {
  struct Case {
    const char* name;
    double normal_length;  // of face 1's stored normal
    std::int32_t count;
  };
  const Case cases[] = {
      {"unit normal", 1.0, 0},
      {"just long enough", 0.99995, 0},
      {"just too short", 0.99985, 1},
      {"zero normal", 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    mesh.m_faces[1].normal = mesh.m_faces[1].normal * c.normal_length;
    // Taken before the run, because a removed triangle no longer leads to its neighbours.
    DequeHalfedge* outer[3] = {mesh.m_faces[1].first->twin, mesh.m_faces[1].first->next->twin,
                               mesh.m_faces[1].first->prev->twin};
    MeshRepairContext context(mesh);
    MeshRemoveDegeneratedFaces module;
    EXPECT_EQ(module.run(context), c.count);
    EXPECT_EQ(mesh.is_face_id_deleted(1), c.count == 1);
    // Both directions are checked: the neighbours are opened exactly when the face is removed, and
    // keep their twins when it stays.
    for (DequeHalfedge* h : outer) EXPECT_EQ(h->twin == nullptr, c.count == 1);
    // Every live face starts at its longest edge.
    for (const DequeFace& f : mesh.m_faces) {
      // A removed triangle has a null first half-edge, so there is no longest edge to ask for.
      if (!mesh.is_face_deleted(&f)) {
        EXPECT_EQ(f.first, f.longest_triangle_edge()) << f.id;
      }
    }
  }
}

TEST(ElementModules, ThinTriangleWithUnitNormalStays) {
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1e-9, 0)}, {{0, 1, 2}}),
                   mesh);
  // Set by hand so that the result does not depend on what the builder stores for a triangle with
  // a height of 1e-9. Together with the test above this shows that a sliver survives as long as
  // its normal has unit length.
  mesh.m_faces[0].normal = Vec3(0, 0, 1);
  MeshRepairContext context(mesh);
  MeshRemoveDegeneratedFaces module;
  EXPECT_EQ(module.run(context), 0);
  EXPECT_FALSE(mesh.is_face_id_deleted(0));
  // Its longest edge, 0 -> 1, stays first.
  EXPECT_EQ(mesh.m_faces[0].first, &he(mesh, 0));
}

TEST(ElementModules, DetachedTriangles) {
  // Points 0 to 3 serve the tetrahedron and the connected pair; points 4 to 6 form a triangle well
  // away from them.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1),
                                    Vec3(5, 0, 0), Vec3(6, 0, 0), Vec3(5, 1, 0)};
  MeshRemoveDetachedTriangles module;
  run_cases(module, {
                        {"lone triangle",
                         [&](DequeMesh& m) {
                           build_deque_mesh(make_loop_solid(points, {{4, 5, 6}}), m);
                         },
                         1,
                         [](DequeMesh& m) {
                           EXPECT_TRUE(m.is_face_id_deleted(0));
                           EXPECT_EQ(m.m_deleted_halfedges, (std::set<int>{0, 1, 2}));
                         }},
                        {"two triangles sharing one edge",
                         [&](DequeMesh& m) {
                           // The loops run the edge as 0 -> 1 and 1 -> 0, so those two half-edges
                           // become twins. One twin is enough for a triangle to count as attached,
                           // although its other two sides are open.
                           build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {1, 0, 3}}), m);
                         },
                         0, nullptr},
                        {"closed tetrahedron beside a lone triangle",
                         [&](DequeMesh& m) {
                           TestSolid body = make_tetrahedron();
                           // The tetrahedron's loops use indices 0 to 3, so the longer list can
                           // replace its points and the added loop finds 4, 5 and 6. The new face
                           // is the fifth and therefore gets id 4.
                           body.points = points;
                           body.faces.push_back({{4, 5, 6}, 0});
                           build_deque_mesh(body, m);
                         },
                         1,
                         [](DequeMesh& m) {
                           EXPECT_EQ(m.m_deleted_faces, std::set<int>{4});
                           EXPECT_EQ(describe(check_deque_mesh(m)), "");
                         }},
                    });
}

}  // namespace
