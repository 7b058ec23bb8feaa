// Distance-factor classes of faces, half-edges and vertices for the creepage engine.

#include <gtest/gtest.h>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Materials/MaterialCodes.h"

namespace {

using KestGeometry::KestPartType;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
// Classes are unsigned here, so a face without one carries this marker instead of -1.
constexpr std::uint32_t kNone = KestElectrics::FactorClasses::kNone;

// Two stacked plates (A below B, A's top the partner of B's bottom) and a separate box.
KestGeometry::KestMesh stacked() {
  // The list order gives the part numbers the tests use: A is 0, B is 1 and the box is 2. The box
  // starts at x = 12, clear of the plates that end at x = 10, so its classes depend on its own
  // faces alone.
  return KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_plate(Vec3(0, 0, 0), 10, 10, 1, FaceStyle::Polygons),
       KestGeometryTest::make_plate(Vec3(0, 0, 1), 10, 10, 1, FaceStyle::Polygons),
       KestGeometryTest::make_box(Vec3(12, 0, 0), Vec3(14, 2, 2), FaceStyle::Polygons)});
}

// Returns the first face of the part pointing along the normal, or -1. Callers use the result as
// an index unchecked, so ask only for directions the part has.
int face_of(const KestGeometry::KestMesh& mesh, int part, const Vec3& normal) {
  for (const auto& f : mesh.m_faces)
    if (f.part == part && Vec3::dot(f.normal, normal) > 0.999) return f.id;
  return -1;
}

}  // namespace

TEST(MaterialCodes, FaceClassByPartKindAndCti) {
  struct Case {
    const char* what;
    KestPartType type;
    int attribute;
    std::uint32_t code;
  };
  // Ordinary parts are rated by CTI, each group at its lowest value. For components and boards the
  // type decides: 600 gives 1 there, not the 2 of group I.
  const Case cases[] = {
      {"group I", KestPartType::Default, 600, 2},
      {"group II", KestPartType::Default, 400, 3},
      {"group IIIa", KestPartType::Default, 175, 4},
      {"group IIIb", KestPartType::Default, 100, 5},
      {"conductive", KestPartType::Default, 0, kNone},
      {"no material", KestPartType::Default, -1, kNone},
      {"component body", KestPartType::EcadComponent, 600, 1},
      {"board without a board partner", KestPartType::Ecad, 600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestGeometry::KestMesh mesh = stacked();
    mesh.m_parts[2].type = c.type;
    for (auto& f : mesh.m_faces)
      if (f.part == 2) f.attribute = c.attribute;
    const KestElectrics::FactorClasses classes = KestElectrics::compute_material_codes(mesh);
    ASSERT_EQ(classes.faces.size(), mesh.m_faces.size());
    ASSERT_EQ(classes.halfedges.size(), mesh.m_halfedges.size());
    ASSERT_EQ(classes.vertices.size(), mesh.m_vertices.size());
    for (const auto& f : mesh.m_faces)
      if (f.part == 2) EXPECT_EQ(classes.faces[static_cast<std::size_t>(f.id)], c.code);
    // All faces of the box share one class, so the larger of two neighbours is that same class,
    // kNone included.
    for (const auto& h : mesh.m_halfedges)
      if (h.face->part == 2) EXPECT_EQ(classes.halfedges[static_cast<std::size_t>(h.id)], c.code);
  }
}

TEST(MaterialCodes, PartnersEdgesAndVerticesTakeTheLargerClass) {
  KestGeometry::KestMesh mesh = stacked();
  // At 600 an ordinary body would be 2, so the 0 and 1 expected below can come only from the board
  // type.
  for (auto& f : mesh.m_faces) f.attribute = 600;
  const int a_top = face_of(mesh, 0, {0, 0, 1});
  const int b_bottom = face_of(mesh, 1, {0, 0, -1});
  ASSERT_EQ(mesh.m_faces[static_cast<std::size_t>(a_top)].partner, b_bottom);

  // Two boards touching: inner where they touch, outer elsewhere.
  mesh.m_parts[0].type = mesh.m_parts[1].type = KestPartType::Ecad;
  KestElectrics::FactorClasses classes = KestElectrics::compute_material_codes(mesh);
  EXPECT_EQ(classes.faces[static_cast<std::size_t>(a_top)], 0u);
  EXPECT_EQ(classes.faces[static_cast<std::size_t>(b_bottom)], 0u);
  EXPECT_EQ(classes.faces[static_cast<std::size_t>(face_of(mesh, 0, {0, 0, -1}))], 1u);

  // A board against a body of group IIIb: both sides take the body's class.
  mesh.m_parts[1].type = KestPartType::Default;
  for (auto& f : mesh.m_faces)
    if (f.part == 1) f.attribute = 100;
  // The classes are a result computed once from the mesh, so each change to it needs a new call.
  // A's top is now the larger of 1 for the board and 5 for IIIb.
  classes = KestElectrics::compute_material_codes(mesh);
  EXPECT_EQ(classes.faces[static_cast<std::size_t>(a_top)], 5u);
  EXPECT_EQ(classes.faces[static_cast<std::size_t>(b_bottom)], 5u);

  // On the box, an edge and its corners take the larger class of the faces that meet there.
  const int top = face_of(mesh, 2, {0, 0, 1});
  const int side = face_of(mesh, 2, {0, -1, 0});
  mesh.m_faces[static_cast<std::size_t>(side)].attribute = 175;  // IIIa, top stays I
  classes = KestElectrics::compute_material_codes(mesh);
  const KestGeometry::kest_Halfedge* h = mesh.m_faces[static_cast<std::size_t>(top)].halfedge;
  bool shared_edge = false;
  // Follows the outline of the top face once. The test stands at the end because the walk starts
  // on the half-edge that also stops it.
  do {
    const std::uint32_t expected = h->twin->face->id == side ? 4u : 2u;
    shared_edge = shared_edge || h->twin->face->id == side;
    EXPECT_EQ(classes.halfedges[static_cast<std::size_t>(h->id)], expected);
    EXPECT_EQ(classes.halfedges[static_cast<std::size_t>(h->twin->id)], expected);
    h = h->next;
  } while (h != mesh.m_faces[static_cast<std::size_t>(top)].halfedge);
  EXPECT_TRUE(shared_edge);
  for (const auto& v : mesh.m_vertices) {
    if (mesh.m_faces[static_cast<std::size_t>(v.halfedge->face->id)].part != 2) continue;
    const bool on_side = v.position.y == 0.0;
    EXPECT_EQ(classes.vertices[static_cast<std::size_t>(v.id)], on_side ? 4u : 2u);
  }
}
