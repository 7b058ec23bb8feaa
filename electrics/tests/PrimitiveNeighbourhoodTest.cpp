/*
 * Checks which conductors a primitive touches, on a cube of quads and on a box standing on a
 * plate. The tests set face markers, part types and special edges on the mesh, then ask for the
 * neighbour ids of a vertex, edge, face or virtual net. Marker 0 makes a face count for
 * primitive_neighbour_ids, while conductor_surfaces_of_primitive lists surfaces of faces with
 * nonzero markers; common_surface picks one surface that two primitives share. The part type
 * decides whether vertices and edges answer with surfaces or, on board parts, with half-edges.
 * Settings stay on the mesh within a test, so later steps build on earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Kernels/PrimitiveNeighbourhood.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Ecad, Ecad7 and Ecad8 act as board parts in the tests below; Default and EcadComponent do not.
void set_part_types(KestMesh& mesh, KestPartType type) {
  for (KestPart& part : mesh.m_parts) part.type = type;
}

void set_markers(KestMesh& mesh, int marker) {
  for (kest_Face& f : mesh.m_faces) f.attribute = marker;
}

TEST(SpecialEdgeLookup, OwnRecordThenTwinRecord) {
  KestMesh cube = KestGeometryTest::compact_box();
  const kest_Halfedge& h = cube.m_halfedges[4];
  cube.m_special_electric_edges.insert(SpecialElectricEdge(h.id, 0, 42));
  struct Case {
    int e;
    std::vector<int> values, edges;
  };
  const std::vector<Case> cases = {
      {h.id, {42}, {h.id}},
      {h.twin->id, {42}, {h.twin->id}},  // found through the twin, reported as asked
      {cube.m_halfedges[5].id, {}, {}},
  };
  for (const Case& c : cases) {
    // The lists start with -7 to show that the lookup appends and leaves earlier entries in place,
    // also when it finds nothing.
    std::vector<int> values{-7}, edges{-7};
    special_edge_lookup(cube, c.e, values, edges);
    std::vector<int> expected_values{-7}, expected_edges{-7};
    expected_values.insert(expected_values.end(), c.values.begin(), c.values.end());
    expected_edges.insert(expected_edges.end(), c.edges.begin(), c.edges.end());
    EXPECT_EQ(values, expected_values) << "half-edge " << c.e;
    EXPECT_EQ(edges, expected_edges) << "half-edge " << c.e;
  }
}

// Cube [0, 1]^3 of quads, one plane surface per side, as one part.
class QuadCube : public ::testing::Test {
 protected:
  // Quads leave no diagonals, so a corner has exactly three edges and three faces.
  QuadCube()
      : mesh(KestGeometryTest::make_compact_mesh(
            {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)})) {}

  kest_Face& side(const Vec3& a, const Vec3& b, const Vec3& c) {
    return mesh.m_faces[static_cast<std::size_t>(face_with(mesh, a, b, c).id)];
  }
  kest_Face& bottom() { return side(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)); }
  kest_Face& front() { return side(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)); }
  kest_Face& left() { return side(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 1)); }
  kest_Face& right() { return side(Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(1, 1, 1)); }
  kest_Face& top() { return side(Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)); }
  EncodedPrimitive corner() const {
    return vertex_primitive(mesh, vertex_at(mesh, Vec3(0, 0, 0)).id);
  }
  EncodedPrimitive edge(const Vec3& a, const Vec3& b) const {
    return edge_primitive(mesh, halfedge_between(mesh, a, b).id);
  }
  EncodedPrimitive face(const kest_Face& f) const { return face_primitive(mesh, f.id); }
  // The bottom's half-edge leaving the corner.
  const kest_Halfedge& bottom_out() {
    // The walk ends only because the bottom holds the corner (0, 0, 0); on a face without it the
    // loop would not stop.
    const kest_Halfedge* h = bottom().halfedge;
    while (h->origin->position != Vec3(0, 0, 0)) h = h->next;
    return *h;
  }

  // gtest builds a new fixture for each test, so changed markers, special edges and cut twins do
  // not carry over to another test.
  KestMesh mesh;
  VirtualNetRanges nets{std::vector<std::uint32_t>{1, 2}};
};

TEST_F(QuadCube, VertexNeighbours) {
  const std::vector<int> corner_surfaces = sorted({bottom().surface, front().surface, left().surface});
  const std::vector<int> outgoing = sorted({halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0)).id,
                                            halfedge_between(mesh, Vec3(0, 0, 0), Vec3(0, 1, 0)).id,
                                            halfedge_between(mesh, Vec3(0, 0, 0), Vec3(0, 0, 1)).id});

  // All three faces conductive (marker 0).
  set_markers(mesh, 0);
  NeighbourList list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(sorted(list.ids), corner_surfaces);
  // A board part lists the border between conductive and insulating faces. With every face
  // conductive there is no such border, so the list is empty.
  set_part_types(mesh, KestPartType::Ecad);
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kHalfedges);
  EXPECT_TRUE(list.ids.empty());

  // Bottom insulating: the corner's two half-edges along the bottom's border.
  bottom().attribute = 3;
  const kest_Halfedge& out = bottom_out();
  // out leaves the corner and out.prev arrives at it, both on the insulating bottom. Their twins
  // lie on the conductive front and left sides, and those are reported; the upright edge between
  // two conductive sides is not.
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kHalfedges);
  EXPECT_EQ(sorted(list.ids), sorted({out.twin->id, out.prev->twin->id}));
  set_part_types(mesh, KestPartType::EcadComponent);  // a component is not a board part
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(sorted(list.ids), sorted({front().surface, left().surface}));

  // Every face insulating: only special edges count.
  set_markers(mesh, 2);
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_TRUE(list.ids.empty());
  int tag = 70;
  // Each edge gets its own value, 70 to 72. Parts that are not boards answer with these values in
  // place of surface ids; board parts answer with the half-edges that leave the corner.
  for (int id : outgoing) mesh.m_special_electric_edges.insert(SpecialElectricEdge(id, 0, tag++));
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(sorted(list.ids), (std::vector<int>{70, 71, 72}));
  set_part_types(mesh, KestPartType::Ecad8);
  list = primitive_neighbour_ids(mesh, nets, corner());
  EXPECT_EQ(list.kind, NeighbourList::kHalfedges);
  EXPECT_EQ(sorted(list.ids), outgoing);
}

TEST_F(QuadCube, EdgeFaceVirtualNetAndInvalidNeighbours) {
  const kest_Halfedge& h = halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
  const EncodedPrimitive e = edge_primitive(mesh, h.id);
  struct Case {
    const char* name;
    int own_marker, twin_marker;
    KestPartType type;
    int kind;
    std::vector<int> ids;
  };
  // A board edge answers with the half-edge on the conductive side: h itself for markers 0 and 5,
  // its twin for 5 and 0. A Default edge with nothing conductive still has the kind kSurfaces,
  // with an empty list.
  const std::vector<Case> cases = {
      {"own face conductive", 0, 5, KestPartType::Default, NeighbourList::kSurfaces, {h.face->surface}},
      {"own face conductive, board", 0, 5, KestPartType::Ecad, NeighbourList::kHalfedges, {h.id}},
      {"twin face conductive", 5, 0, KestPartType::Default, NeighbourList::kSurfaces, {h.twin->face->surface}},
      {"twin face conductive, board", 5, 0, KestPartType::Ecad7, NeighbourList::kHalfedges, {h.twin->id}},
      {"both insulating, no special edge", 5, 5, KestPartType::Default, NeighbourList::kSurfaces, {}},
  };
  for (const Case& c : cases) {
    h.face->attribute = c.own_marker;
    h.twin->face->attribute = c.twin_marker;
    set_part_types(mesh, c.type);
    const NeighbourList list = primitive_neighbour_ids(mesh, nets, e);
    EXPECT_EQ(list.kind, c.kind) << c.name;
    EXPECT_EQ(list.ids, c.ids) << c.name;
  }
  // Both insulating with the twin's special edge: its value, the edge asked for.
  mesh.m_special_electric_edges.insert(SpecialElectricEdge(h.twin->id, 0, 99));
  // The last row left both faces at marker 5, so only the special edge recorded on the twin can
  // answer.
  set_part_types(mesh, KestPartType::Default);
  EXPECT_EQ(primitive_neighbour_ids(mesh, nets, e).ids, std::vector<int>{99});
  set_part_types(mesh, KestPartType::Ecad);
  EXPECT_EQ(primitive_neighbour_ids(mesh, nets, e).ids, std::vector<int>{h.id});

  // Faces.
  top().attribute = 0;
  bottom().attribute = 4;
  // The part type is still Ecad here, yet a face answers with its surface: the type matters for
  // vertices and edges, not for faces.
  NeighbourList list = primitive_neighbour_ids(mesh, nets, face(top()));
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(list.ids, std::vector<int>{top().surface});
  list = primitive_neighbour_ids(mesh, nets, face(bottom()));
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_TRUE(list.ids.empty());

  // Virtual nets name their net; the invalid primitive names nothing.
  list = primitive_neighbour_ids(mesh, nets, virtual_net_primitive(mesh, nets, 1, 1));
  EXPECT_EQ(list.kind, NeighbourList::kVirtualNet);
  EXPECT_EQ(list.ids, std::vector<int>{1});
  list = primitive_neighbour_ids(mesh, nets, kInvalidPrimitive);
  EXPECT_EQ(list.kind, NeighbourList::kHalfedges);
  EXPECT_TRUE(list.ids.empty());
}

TEST(PrimitiveNeighbourIds, RelatedHalfedgesOfAContactEdge) {
  // The box's bottom front edge on the plate: its related half-edge lies on the plate's top
  // in front of the box, whose twin lies on the contact face.
  KestMesh mesh = KestGeometryTest::compact_box_on_plate();
  set_markers(mesh, 1);
  const kest_Halfedge& h = halfedge_between(mesh, Vec3(3, 3, 1), Vec3(6, 3, 1), 1);
  // The edge must be flagged and have a related half-edge, or the rest would test an ordinary
  // edge; at() throws when there is no entry.
  ASSERT_NE(h.flag, 0);
  const auto& related = mesh.m_related_halfedges.at(h.id);
  ASSERT_EQ(related.size(), 1u);
  const kest_Halfedge& r = *related[0];
  h.face->attribute = 0;
  r.face->attribute = 0;
  const VirtualNetRanges nets;
  // The list is compared unsorted, so the edge's own surface must come first and the related one
  // after it.
  NeighbourList list = primitive_neighbour_ids(mesh, nets, edge_primitive(mesh, h.id));
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(list.ids, (std::vector<int>{h.face->surface, r.face->surface}));
  r.face->attribute = 1;
  // With r's own face insulating, the search goes on to r's twin on the contact face, so the board
  // answer names r.twin and not r.
  r.twin->face->attribute = 0;
  set_part_types(mesh, KestPartType::Ecad);
  list = primitive_neighbour_ids(mesh, nets, edge_primitive(mesh, h.id));
  EXPECT_EQ(list.kind, NeighbourList::kHalfedges);
  EXPECT_EQ(list.ids, (std::vector<int>{h.id, r.twin->id}));
}

TEST_F(QuadCube, ConductorSurfacesAndCommonSurface) {
  set_markers(mesh, 0);
  // Here the four faces with marker 6 are the ones that count; the top and the back keep 0 and
  // drop out.
  for (kest_Face* f : {&bottom(), &front(), &left(), &right()}) f->attribute = 6;
  const EncodedPrimitive bottom_front = edge(Vec3(0, 0, 0), Vec3(1, 0, 0));
  const EncodedPrimitive bottom_right = edge(Vec3(1, 0, 0), Vec3(1, 1, 0));
  const int b = bottom().surface, f = front().surface, l = left().surface;

  // The results are compared without sorting them, so they must come back ascending and without
  // repeats.
  EXPECT_EQ(conductor_surfaces_of_primitive(mesh, nets, corner()), sorted({b, f, l}));
  EXPECT_EQ(conductor_surfaces_of_primitive(mesh, nets, bottom_front), sorted({b, f}));
  EXPECT_EQ(conductor_surfaces_of_primitive(mesh, nets, face(front())), std::vector<int>{f});
  EXPECT_TRUE(conductor_surfaces_of_primitive(mesh, nets, face(top())).empty());
  EXPECT_TRUE(conductor_surfaces_of_primitive(mesh, nets, virtual_net_primitive(mesh, nets, 0)).empty());
  EXPECT_TRUE(conductor_surfaces_of_primitive(mesh, nets, kInvalidPrimitive).empty());

  struct Case {
    const char* name;
    EncodedPrimitive p;
    int preferred;
    EncodedPrimitive q;
    CommonSurface expected;
  };
  // The preferred surface wins only if both primitives have it. The corner has {b, f, l} and
  // bottom_right has b and the right side, so preferring l falls back to b. The unknown 999 gives
  // the smaller of the shared b and f; no shared surface gives -1 with found false.
  const std::vector<Case> cases = {
      {"preferred is common", corner(), f, bottom_front, {f, true}},
      {"preferred not common: smallest", corner(), 999, bottom_front, {std::min(b, f), true}},
      {"preferred touches one only", corner(), l, bottom_right, {b, true}},
      {"nothing common", corner(), b, face(top()), {-1, false}},
      {"face and its own edge", face(front()), -1, bottom_front, {f, true}},
  };
  for (const Case& c : cases) {
    const CommonSurface s = common_surface(mesh, nets, c.p, c.preferred, c.q);
    EXPECT_EQ(s.found, c.expected.found) << c.name;
    EXPECT_EQ(s.surface, c.expected.surface) << c.name;
  }
}

}  // namespace

namespace {

TEST_F(QuadCube, OpenBorderEdgeHasNothingAcross) {
  // Cut the edge (0, 0, 0)-(1, 0, 0) open.
  kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0)).id)];
  const int own_surface = h.face->surface;
  // The twin's link is cleared first, because h.twin is the way to reach it. Both links must go,
  // or the other half-edge would still point across.
  h.twin->twin = nullptr;
  h.twin = nullptr;
  const EncodedPrimitive e = edge_primitive(mesh, h.id);

  set_markers(mesh, 0);
  NeighbourList list = primitive_neighbour_ids(mesh, nets, e);
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_EQ(list.ids, std::vector<int>{own_surface});
  set_markers(mesh, 3);
  list = primitive_neighbour_ids(mesh, nets, e);
  EXPECT_TRUE(list.ids.empty());
  EXPECT_EQ(conductor_surfaces_of_primitive(mesh, nets, e), std::vector<int>{own_surface});

  // The corner's walk stops at the open edge.
  set_markers(mesh, 0);
  list = primitive_neighbour_ids(mesh, nets, corner());
  // Faces behind the open edge may go unvisited, so the expectation is only that something is
  // found.
  EXPECT_EQ(list.kind, NeighbourList::kSurfaces);
  EXPECT_FALSE(list.ids.empty());
  set_markers(mesh, 3);
  EXPECT_FALSE(conductor_surfaces_of_primitive(mesh, nets, corner()).empty());
}

}  // namespace
