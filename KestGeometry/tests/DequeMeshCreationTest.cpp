/*
 * Exercises how a DequeMesh gains elements and answers lookups, then how it cuts a face in two or
 * joins a hole to its outer loop. A typical test builds a small solid from the fixtures, sets a
 * few fields or links by hand, calls one mesh operation and compares the resulting pointers, ids
 * and lists. The splitting tests also run the whole-mesh checker, because one wrong next, prev or
 * twin link can sit far from the new edge. Mesh state matters throughout: in state 0 the mesh
 * keeps a set of outgoing half-edges per vertex id, while meshes built here in state 1 leave that
 * list empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Both classes can be deleted through a base pointer only while their destructors stay virtual, so
// losing that breaks the build instead of a run.
static_assert(std::has_virtual_destructor_v<RotationAxisFinder>);
static_assert(std::has_virtual_destructor_v<DequeMeshCreator>);
static_assert(std::is_polymorphic_v<DequeMeshCreator>);

// Counts half-edges along next until the walk is back at start. The cap makes a chain that never
// returns to start end with 1000 instead of hanging, so a broken loop shows up as a wrong length.
// A null start or a null next is not handled.
int loop_size(const DequeHalfedge* start) {
  int n = 0;
  const DequeHalfedge* h = start;
  do {
    ++n;
    h = h->next;
  } while (h != start && n < 1000);
  return n;
}

// ---------------------------------------------------------------------------------------
// Creation

TEST(ElementCreation, CopiedVerticesKeepTheOutgoingListsAligned) {
  DequeMesh mesh;
  // State 0 turns on the outgoing lists that this test is about.
  mesh.m_state = 0;
  DequeVertex* a = mesh.add_vertex(1, 2, 3);
  // These fields get values of their own so that the checks below can tell what a copy takes over
  // (position, u, v) from what it resets (partners, mark, halfedge).
  a->partners = {5};
  a->mark = 7;
  a->u = 0.25;
  a->v = 0.5;
  a->halfedge = mesh.add_halfedge();

  const DequeVertex* copy = mesh.add_vertex_copy(*a);
  EXPECT_EQ(copy->id, 1);
  EXPECT_EQ(copy->position, Vec3(1, 2, 3));
  EXPECT_EQ(copy->u, 0.25);
  EXPECT_EQ(copy->v, 0.5);
  EXPECT_TRUE(copy->partners.empty());
  EXPECT_EQ(copy->halfedge, nullptr);
  EXPECT_EQ(copy->mark, -1);
  EXPECT_EQ(mesh.m_vertex_outgoing.size(), 1u);  // the copy has no entry

  // The next vertex gets the entry of its own id, not the copy's slot.
  const DequeVertex* next = mesh.add_vertex(0, 0, 0);
  EXPECT_EQ(next->id, 2);
  // m_vertex_outgoing is indexed by vertex id, so the list must jump from 1 entry to 3: ids 1 and
  // 2 are both filled in. Appending a single entry would put vertex 2's set in slot 1.
  ASSERT_EQ(mesh.m_vertex_outgoing.size(), 3u);
  DequeHalfedge* h = mesh.add_halfedge();
  h->origin = &mesh.m_vertices[2];
  // A loop of one half-edge, entered by hand as the sole outgoing edge of vertex 2. Removing it
  // empties that set, which is what marks the vertex deleted. Vertex 1 also has an empty set but
  // stays, since no removal touched it.
  h->next = h;
  mesh.m_vertex_outgoing[2].insert(h->id);
  mesh.m_vertices[2].halfedge = h;
  mesh.remove_halfedge(h);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(2));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(1));
}

TEST(ElementCreation, CopiedHalfedgesAndFaces) {
  DequeMesh mesh;
  build_loop_mesh(make_square_hole_plate(), mesh);
  DequeHalfedge& source = *face(mesh, 0).first;
  source.generator = true;
  source.related = {3, 4};
  const DequeHalfedge* copy = mesh.copy_halfedge(source.id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->id, static_cast<int>(mesh.m_halfedges.size()) - 1);
  EXPECT_TRUE(copy->generator);
  // The copy points at the same neighbours as its source, so it is not yet a properly linked part
  // of any loop; the caller has to rewire it. The related list is not carried over.
  EXPECT_EQ(copy->origin, source.origin);
  EXPECT_EQ(copy->twin, source.twin);
  EXPECT_EQ(copy->next, source.next);
  EXPECT_EQ(copy->prev, source.prev);
  EXPECT_EQ(copy->face, source.face);
  EXPECT_TRUE(copy->related.empty());
  EXPECT_EQ(mesh.copy_halfedge(-1), nullptr);
  EXPECT_EQ(mesh.copy_halfedge(static_cast<int>(mesh.m_halfedges.size())), nullptr);

  // This reference is used again after copy_face has appended to m_faces, which relies on the
  // container growing without moving its elements.
  DequeFace& top = face(mesh, 0);
  top.attribute = 3;
  top.component = 4;
  top.part = 5;
  top.partner = 6;
  const DequeFace* twin_face = mesh.copy_face(0);
  ASSERT_NE(twin_face, nullptr);
  EXPECT_EQ(twin_face->id, static_cast<int>(mesh.m_faces.size()) - 1);
  EXPECT_EQ(twin_face->first, top.first);
  EXPECT_EQ(twin_face->inner_loops, top.inner_loops);
  EXPECT_EQ(twin_face->normal, top.normal);
  EXPECT_EQ(twin_face->surface, top.surface);
  EXPECT_EQ(twin_face->attribute, 3);
  EXPECT_EQ(twin_face->component, 4);
  EXPECT_EQ(twin_face->part, 5);
  EXPECT_EQ(twin_face->surface_type, top.surface_type);
  EXPECT_EQ(twin_face->partner, 6);
  // Copying a face also registers the new id with the surface, so the surface's face set and the
  // face's surface index stay in agreement.
  EXPECT_EQ(mesh.m_surfaces[0].faces.count(twin_face->id), 1u);

  top.surface = 99;  // outside the surfaces: registers nothing
  // Taken after the first copy, so it already includes that copy's id; the second copy must leave
  // the count as it is.
  const std::size_t listed = mesh.m_surfaces[0].faces.size();
  EXPECT_NE(mesh.copy_face(0), nullptr);
  EXPECT_EQ(mesh.m_surfaces[0].faces.size(), listed);
  EXPECT_EQ(mesh.copy_face(-1), nullptr);
}

// Reversing depends on the surface type. A plane only flips its axis, a cylinder flips its axis
// and toggles reversed, and a sphere, cone or freeform surface becomes Freeform with a default
// axis and reversed false.
TEST(ElementCreation, ReversedSurfaces) {
  struct Case {
    SurfaceType type;
    Vec3 axis;
    bool reversed;
    SurfaceType expected_type;
    Vec3 expected_axis;
    bool expected_reversed;
  };
  const Case cases[] = {
      {Plane, Vec3(0, 0, 1), false, Plane, Vec3(0, 0, -1), false},
      {Cylinder, Vec3(1, 0, 0), false, Cylinder, Vec3(-1, 0, 0), true},
      {Cylinder, Vec3(0, 1, 0), true, Cylinder, Vec3(0, -1, 0), false},
      {Sphere, Vec3(0, 0, 1), true, Freeform, Vec3(), false},
      {Cone, Vec3(0, 0, 1), false, Freeform, Vec3(), false},
      {Freeform, Vec3(0, 0, 1), false, Freeform, Vec3(), false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    // Occupies index 0, so the reversed surface lands at 1 and its index fields can be told from
    // the source's 17 and 18.
    mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0);
    BrepSurfaceData source;
    source.type = c.type;
    source.origin = Vec3(1, 2, 3);
    source.axis = c.axis;
    source.reversed = c.reversed;
    source.radius = 4;
    source.second_radius = 5;
    source.faces = {1, 2};
    source.source_ids = {9};
    source.index = 17;
    source.local_index = 18;
    source.net = 6;
    source.attribute = 7;
    source.component = 8;
    source.part = 9;
    source.reference = Vec3(4, 5, 6);
    const int index = mesh.add_reversed_surface(source);
    ASSERT_EQ(index, 1);
    const BrepSurfaceData& s = mesh.m_surfaces[1];
    EXPECT_EQ(s.type, c.expected_type) << c.type;
    EXPECT_EQ(s.axis, c.expected_axis) << c.type;
    EXPECT_EQ(s.reversed, c.expected_reversed) << c.type;
    EXPECT_EQ(s.origin, Vec3(1, 2, 3));
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.local_index, 1);
    // Attribute, component, part and reference follow the source, while net, both radii, the faces
    // and the source ids start afresh. The radius is dropped even for a cylinder, so a caller that
    // needs it must set it again.
    EXPECT_EQ(s.net, -1);
    EXPECT_EQ(s.attribute, 7);
    EXPECT_EQ(s.component, 8);
    EXPECT_EQ(s.part, 9);
    EXPECT_EQ(s.reference, Vec3(4, 5, 6));
    EXPECT_EQ(s.radius, 0.0);
    EXPECT_EQ(s.second_radius, 0.0);
    EXPECT_TRUE(s.faces.empty());
    EXPECT_TRUE(s.source_ids.empty());
  }
}

// Lookups by surface index and by face: only an index that names a surface answers.
TEST(ElementCreation, SurfaceLookupByIndexAndFace) {
  DequeMesh mesh;
  mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0);
  mesh.add_surface(0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  // The const reference selects the const overload, which must return the same address as the
  // non-const one.
  const DequeMesh& read_only = mesh;
  struct Case {
    int index;
    bool found;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.index);
    const BrepSurfaceData* expected =
        c.found ? &mesh.m_surfaces[static_cast<std::size_t>(c.index)] : nullptr;
    EXPECT_EQ(mesh.surface_at(c.index), expected);
    EXPECT_EQ(read_only.surface_at(c.index), expected);
    // A face that was never added to the mesh is enough here, because the lookup goes by its
    // surface index.
    DequeFace face;
    face.surface = c.index;
    EXPECT_EQ(mesh.surface_of(&face), expected);
  }
  EXPECT_EQ(mesh.surface_of(nullptr), nullptr);
}

// Half-edges and faces by id: deleted ones are answered, ids outside the deques are not.
TEST(ElementCreation, HalfedgeAndFaceLookupById) {
  DequeMesh mesh;
  DequeHalfedge* h = mesh.add_halfedge();
  DequeFace* f = mesh.add_face(-1, 0, 0, 0, 0);
  mesh.m_deleted_halfedges.insert(h->id);
  const DequeMesh& read_only = mesh;
  EXPECT_EQ(mesh.halfedge_at(0), h);
  EXPECT_EQ(read_only.halfedge_at(0), h);
  EXPECT_EQ(mesh.face_at(0), f);
  EXPECT_EQ(read_only.face_at(0), f);
  for (const int id : {-1, 1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(mesh.halfedge_at(id), nullptr);
    EXPECT_EQ(mesh.face_at(id), nullptr);
  }
}

TEST(ElementCreation, SurfaceFrames) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_cylinder(1, 2, 6, FaceStyle::Polygons)), mesh);
  // Index of the mantle surface in this fixture; surface 0 is a plane and serves as the
  // counterexample below.
  const int cylinder = 2;
  const int count = static_cast<int>(mesh.m_surfaces.size());

  EXPECT_FALSE(mesh.add_surface_frame(count));
  EXPECT_FALSE(mesh.add_surface_frame(-1));
  EXPECT_TRUE(mesh.m_surface_frames.empty());

  // The lookup succeeds when the index names a cylinder surface that has a frame with a nonzero
  // status. The steps below break one condition at a time: no frame, status 0, a plane, and an
  // index out of range.
  EXPECT_FALSE(mesh.find_surface_frame(cylinder));
  EXPECT_TRUE(mesh.add_surface_frame(cylinder));
  EXPECT_EQ(mesh.m_surface_frames.at(cylinder).status(), 0);
  EXPECT_FALSE(mesh.find_surface_frame(cylinder));  // status 0 is not set
  // A second frame is refused and the first one stays.
  EXPECT_FALSE(mesh.add_surface_frame_marked(cylinder));
  EXPECT_EQ(mesh.m_surface_frames.at(cylinder).status(), 0);
  mesh.m_surface_frames.at(cylinder).set_status(1);
  EXPECT_TRUE(mesh.find_surface_frame(cylinder));

  // A plane with a set frame is still no cylinder frame.
  EXPECT_TRUE(mesh.add_surface_frame_marked(0));
  // The marked variant stores status 2 where the plain one stores 0, so its frame counts as set at
  // once.
  EXPECT_EQ(mesh.m_surface_frames.at(0).status(), 2);
  EXPECT_FALSE(mesh.find_surface_frame(0));
  EXPECT_FALSE(mesh.find_surface_frame(count));
  EXPECT_FALSE(mesh.find_surface_frame(-1));

  DequeMesh marked;
  build_loop_mesh(to_loop_solid(make_cylinder(1, 2, 6, FaceStyle::Polygons)), marked);
  EXPECT_TRUE(marked.add_surface_frame_marked(cylinder));
  EXPECT_TRUE(marked.find_surface_frame(cylinder));
  // A frame keeps a pointer to its mesh, so it must not be used after that mesh is gone.
  EXPECT_EQ(marked.m_surface_frames.at(cylinder).mesh, &marked);
}

// An edge is a partner boundary when just one side has a partner, or when both have one but the
// partners do not share a surface. With partners 2 and 3 both surfaces are 2, giving false; with 2
// and 4 they differ, giving true.
TEST(ElementCreation, PartnerBoundaries) {
  struct Case {
    std::string name;
    int own;     // partner of the face of h
    int across;  // partner of the face of h.twin
    bool expected;
  };
  // Faces 2 and 3 lie on surface 2, face 4 on surface 4 (their own planes); 99 is no face.
  const Case cases[] = {
      {"no partners", -1, -1, false},
      {"own side only", 2, -1, true},
      {"other side only", -1, 2, true},
      {"partners on one surface", 2, 3, false},
      {"partners on different surfaces", 2, 4, true},
      {"partner outside the mesh", 2, 99, true},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), mesh);
    // Puts two faces on one surface by changing the index alone; the surface's own face set is not
    // updated.
    face(mesh, 3).surface = 2;
    DequeHalfedge* h = face(mesh, 0).first;
    h->face->partner = c.own;
    h->twin->face->partner = c.across;
    EXPECT_EQ(mesh.is_partner_boundary(*h), c.expected) << c.name;
  }
  DequeMesh open;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), open);
  // A rim half-edge has no twin, so the missing side counts as having no partner and the face's
  // own partner decides.
  DequeHalfedge* rim = find_edge(open, 1, 2);
  ASSERT_EQ(rim->twin, nullptr);
  EXPECT_FALSE(open.is_partner_boundary(*rim));
  rim->face->partner = 1;
  EXPECT_TRUE(open.is_partner_boundary(*rim));
}

// ---------------------------------------------------------------------------------------
// Face splitting

struct SplitCase {
  std::string name;
  std::function<LoopSolid()> make;
  int face;
  int q_position;  // q: the half-edge at this position of the outer loop; a = its end vertex
  int r_position;  // r: the half-edge at this position; b = its origin
  // For a loop of n edges the new face gets r_position - q_position edges and the old one gets the
  // rest plus 2, since the cut adds a half-edge to each side. The pentagon with positions 0 and 3
  // gives 3 and 5 - 3 + 2 = 4.
  int kept_length;
  int new_length;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitFaceTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFaceTest, SplitsAlongTheNewEdge) {
  const SplitCase& c = GetParam();
  for (int state : {0, 1}) {
    DequeMesh mesh;
    build_loop_mesh(c.make(), mesh, {0, 0, state, true});
    DequeFace& f = face(mesh, c.face);
    DequeHalfedge* q = loop_edge(mesh, c.face, c.q_position);
    DequeHalfedge* r = loop_edge(mesh, c.face, c.r_position);
    // s, a and b are read before the split, because the split changes q->next.
    DequeHalfedge* s = q->next;
    DequeVertex* a = q->next->origin;
    DequeVertex* b = r->origin;
    const std::vector<DequeHalfedge*> holes = f.inner_loops;
    const Vec3 normal = f.normal;
    const std::size_t faces = mesh.m_faces.size();

    DequeHalfedge* e2 = mesh.split_face_with_edge(a, q, b, r);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "") << c.name << " state " << state;
    ASSERT_EQ(mesh.m_faces.size(), faces + 1);
    DequeFace& f2 = mesh.m_faces.back();
    DequeHalfedge* e1 = e2->twin;
    EXPECT_EQ(e2->origin, b);
    EXPECT_EQ(e1->origin, a);
    EXPECT_EQ(e2->face, &f2);
    EXPECT_EQ(e1->face, &f);
    EXPECT_FALSE(e1->generator || e2->generator);
    // The old face keeps q, e1 and the run from r onward, while the new face takes the run from s
    // up to r, closed by e2. Each face's first is pinned to q and s, so both loops can be walked
    // from a known edge.
    EXPECT_EQ(f.first, q);
    EXPECT_EQ(f2.first, s);
    EXPECT_EQ(loop_size(f.first), c.kept_length);
    EXPECT_EQ(loop_size(f2.first), c.new_length);
    EXPECT_EQ(f.inner_loops, holes);
    EXPECT_TRUE(f2.inner_loops.empty());
    EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(f.surface)].faces.count(f2.id), 1u);
    if (state == 0) {
      EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(a->id)].count(e1->id), 1u);
      EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(b->id)].count(e2->id), 1u);
    } else {
      EXPECT_TRUE(mesh.m_vertex_outgoing.empty());
    }
    // Parts of a plane keep the stored normal. On another surface type the corners need not lie in
    // one plane, so each part gets the normal of its own loop.
    if (f.surface_type == Plane) {
      EXPECT_EQ(f.normal, normal);
      EXPECT_EQ(f2.normal, normal);
    } else {
      EXPECT_EQ(f.normal, loop_normal(*f.first));
      EXPECT_EQ(f2.normal, loop_normal(*f2.first));
    }
  }
}

// The last argument turns each case name into a test name, so names must be unique and use only
// letters, digits and underscores. In face_with_hole, position 4 of a four-edge loop wraps round
// to position 0.
INSTANTIATE_TEST_SUITE_P(
    FaceSplitting, SplitFaceTest,
    ::testing::Values(
        // Box top 4 -> 5 -> 7 -> 6: the diagonal 5 -> 6.
        SplitCase{"quad_diagonal", [] { return to_loop_solid(make_cube(1, FaceStyle::Polygons)); },
                  1, 0, 3, 3, 3},
        // Holed plate top 4 -> 5 -> 6 -> 7: the diagonal 6 -> 4; the hole stays with the old
        // face.
        SplitCase{"face_with_hole", make_square_hole_plate, 0, 1, 4, 3, 3},
        // Cylinder mantle quad: both normals recomputed.
        SplitCase{"cylinder_face",
                  [] { return to_loop_solid(make_cylinder(1, 2, 6, FaceStyle::Polygons)); }, 2, 0,
                  3, 3, 3},
        // Pentagon with the zero-length edge: a triangle is cut off.
        SplitCase{"pentagon", make_zero_length_edge_cube, 1, 0, 3, 4, 3}),
    [](const auto& info) { return info.param.name; });

TEST(FaceSplitting, DiagonalForwardsToTheSplit) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), mesh);
  DequeHalfedge* q = loop_edge(mesh, 0, 0);
  DequeHalfedge* r = loop_edge(mesh, 0, 2);
  // Takes its arguments in the same order as split_face_with_edge and likewise returns the
  // half-edge that lies in the new face.
  DequeHalfedge* e2 = mesh.add_diagonal(q->next->origin, q, r->origin, r);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(e2->face, &mesh.m_faces.back());
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

TEST(FaceSplitting, ABrokenLoopEndsTheSplitWithNull) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), mesh);
  DequeHalfedge* q = loop_edge(mesh, 1, 0);
  DequeHalfedge* s = q->next;
  DequeHalfedge* r = loop_edge(mesh, 1, 3);
  s->next = s;  // the new face's walk never reaches the new half-edge
  // Only the null result is checked; nothing is promised here about the state of the mesh after a
  // failed split.
  EXPECT_EQ(mesh.split_face_with_edge(s->origin, q, r->origin, r), nullptr);
  EXPECT_EQ(mesh.split_face_with_edge(nullptr, q, r->origin, r), nullptr);
}

TEST(FaceSplitting, BridgeJoinsTheHoleToTheOuterLoop) {
  for (int state : {0, 1}) {
    DequeMesh mesh;
    build_loop_mesh(make_square_hole_plate(), mesh, {0, 0, state, true});
    DequeFace& top = face(mesh, 0);
    DequeHalfedge* q = find_edge(mesh, 7, 4);    // ends at outer corner 4 (0, 0, 1)
    DequeHalfedge* r = find_edge(mesh, 12, 15);  // starts at hole corner 12 (1, 1, 1)
    ASSERT_NE(q, nullptr);
    ASSERT_NE(r, nullptr);
    q->generator = true;
    // Saved first, because the bridge puts e1 after q; the old successor must then follow e2,
    // where the walk comes back from the hole.
    DequeHalfedge* q_next = q->next;
    // Unlike the split, this returns the half-edge that leaves q's end, and no face is added. The
    // single loop runs q, e1, round the hole from r, back along e2 and on to q_next.
    DequeHalfedge* e1 = mesh.add_bridge_edge(q->next->origin, q, r->origin, r);
    ASSERT_NE(e1, nullptr);
    DequeHalfedge* e2 = e1->twin;
    EXPECT_EQ(e1->origin->id, 4);
    EXPECT_EQ(e2->origin->id, 12);
    EXPECT_EQ(e1->next, r);
    EXPECT_EQ(e2->next, q_next);
    EXPECT_EQ(e1->face, &top);
    EXPECT_EQ(e2->face, &top);
    EXPECT_TRUE(e1->generator);  // copied from q
    // Four outer edges, four hole edges and both sides of the bridge: 10 half-edges in one loop.
    EXPECT_EQ(loop_size(top.first), 4 + 4 + 2);
    EXPECT_EQ(mesh.m_faces.size(), 10u);
    if (state == 0) {
      EXPECT_EQ(mesh.m_vertex_outgoing[4].count(e1->id), 1u);
      EXPECT_EQ(mesh.m_vertex_outgoing[12].count(e2->id), 1u);
    }
    // The joined hole is the caller's to drop.
    ASSERT_EQ(top.inner_loops.size(), 1u);
    // Until this is cleared, the hole's half-edges are reachable both through the outer loop and
    // as a separate inner loop.
    top.inner_loops.clear();
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "") << state;
  }
}

}  // namespace
