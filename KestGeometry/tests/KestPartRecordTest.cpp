// Part types and their predicates, the connectivity test of a part and the copies with index
// offsets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// Types 7 and 8 are the one pair that translation swaps; the others from 0 to 9 map to themselves.
// A value outside that range, such as 10 or -1, translates to 0 yet is named "Unknown" and not
// "Default", so the name depends on the untranslated type.
TEST(KestPartType, TranslationAndKinds) {
  struct Row {
    int type;
    int translated;
    bool ecad_related;
    bool ecad;
    const char* name;
  };
  const std::vector<Row> rows = {
      {0, 0, false, false, "Default"},
      {1, 1, false, false, "Rivet"},
      {2, 2, false, false, "Screw"},
      {3, 3, false, false, "Spring"},
      {4, 4, false, false, "Convex"},
      {5, 5, true, true, "ECAD"},
      {6, 6, true, false, "ECAD Component"},
      {7, 8, true, true, "ECAD"},
      {8, 7, true, true, "ECAD"},
      {9, 9, true, true, "ECAD"},
      {10, 0, false, false, "Unknown"},
      {-1, 0, false, false, "Unknown"},
      {-3, 0, false, false, "Unknown"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(translate_part_type(r.type), r.translated);
    EXPECT_EQ(translate_part_type_for_view(r.type), r.translated);
    EXPECT_EQ(is_ecad_related_part_type(r.type), r.ecad_related);
    EXPECT_EQ(is_ecad_part_type(r.type), r.ecad);
    EXPECT_STREQ(part_type_name(r.type), r.name);
  }
  EXPECT_EQ(translate_part_type(KestPartType::Ecad7), KestPartType::Ecad8);
}

// Special means types 2, 3 and 4; a rivet (1) is not among them. Type 6 separates the two ECAD
// predicates: it counts as ECAD or component, but not as ECAD. The part is given nothing but its
// type here, so the answers cannot come from mesh content.
TEST(KestPartType, PartPredicatesReadTheTypeOnly) {
  struct Row {
    int type;
    bool special;
    bool ecad_or_component;
    bool ecad;
  };
  const std::vector<Row> rows = {
      {0, false, false, false},  {1, false, false, false},  {2, true, false, false},
      {3, true, false, false},   {4, true, false, false},   {5, false, true, true},
      {6, false, true, false},   {7, false, true, true},    {9, false, true, true},
      {10, false, false, false}, {-2, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    KestPart part;
    part.type = static_cast<KestPartType>(r.type);
    EXPECT_EQ(part.is_special_part(), r.special);
    EXPECT_EQ(part.has_replaceable_geometry(), r.special);
    EXPECT_EQ(part.is_ecad_or_ecad_component(), r.ecad_or_component);
    EXPECT_EQ(part.is_ecad(), r.ecad);
  }
  KestPart part;
  // The state is read through from the mesh, which starts at -1 in a new part.
  EXPECT_EQ(part.current_state(), -1);
  part.mesh.m_state = 1;
  EXPECT_EQ(part.current_state(), 1);
}

// A part is a single body when its faces can be reached from one another across twin links or from
// a face's outer loop to its inner loops. Two cases do not depend on that walk: a part without
// faces counts as single, and so does a spring, even when its mesh falls into two cubes.
TEST(KestPartConnectivity, FacesReachedAcrossEdgesAndHoles) {
  struct Case {
    const char* name;
    KestPartType type;
    void (*build)(DequeMesh&);
    bool single;
  };
  // The second cube sits 5 units along x, so the unit cubes share no vertex or edge. Its indices
  // are moved behind those of the first: with 8 points in a cube, loop vertex 0 becomes 8.
  auto two_cubes = [](DequeMesh& m) {
    TestSolid both = make_cube(1.0);
    const TestSolid other = make_cube(1.0).translated(Vec3(5, 0, 0));
    // Both offsets are taken before anything is appended; read later, they would include the
    // second cube's own entries and its loops would point past the end.
    const int base = static_cast<int>(both.points.size());
    const int surfaces = static_cast<int>(both.surfaces.size());
    both.points.insert(both.points.end(), other.points.begin(), other.points.end());
    for (TestFace f : other.faces) {
      for (int& v : f.loop) v += base;
      f.surface += surfaces;
      both.faces.push_back(f);
    }
    for (AnalyticalSurfaceData s : other.surfaces) {
      s.index += surfaces;
      both.surfaces.push_back(s);
    }
    build_deque_mesh(both, m);
  };
  const std::vector<Case> cases = {
      {"one cube", KestPartType::Default, [](DequeMesh& m) { build_deque_mesh(make_cube(1.0), m); },
       true},
      {"two cubes", KestPartType::Default, two_cubes, false},
      {"two cubes of a spring", KestPartType::Spring, two_cubes, true},
      {"no faces", KestPartType::Default, [](DequeMesh&) {}, true},
      // The hole walls touch the rest only through the inner loops of top and bottom.
      {"plate with a hole", KestPartType::Default,
       [](DequeMesh& m) { build_loop_mesh(make_square_hole_plate(), m); }, true},
      {"plate with an open hole", KestPartType::Default,
       [](DequeMesh& m) {
         build_loop_mesh(make_square_hole_plate(), m);
         // The inner loops of faces 0 and 1 are the two rims of the hole. Cutting the twins along
         // both leaves the hole walls joined to each other but to nothing else.
         for (DequeHalfedge* start : {m.m_faces[0].inner_loops[0], m.m_faces[1].inner_loops[0]}) {
           DequeHalfedge* h = start;
           do {
             // The partner's link goes first, since h->twin is the way to reach it. The walk
             // itself uses next, which stays intact.
             h->twin->twin = nullptr;
             h->twin = nullptr;
             h = h->next;
           } while (h != start);
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestPart part;
    part.type = c.type;
    c.build(part.mesh);
    EXPECT_EQ(part.is_single_connected_body(), c.single);
  }
}

TEST(KestPartOffsetCopy, IndicesShiftAndTheMeshIsCopied) {
  KestPart other;
  other.id = 2;
  other.import_root = 1;
  other.type = KestPartType::Rivet;
  other.tag = 6;
  other.name = "Rivet 4";
  other.initialized = true;
  other.attributes.resize(2);
  other.component_indices = {0, 3};
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), other.mesh, {7, 0, 2, true});
  other.mesh.m_initialized = true;
  other.source.points.resize(8);
  // Surface and face indices as a session element may carry them.
  other.mesh.m_surfaces[0].component = -1;
  other.mesh.m_surfaces[1].net = -3;
  other.mesh.m_surfaces[2].net = 4;
  other.mesh.m_surfaces[3].net = -1;
  other.mesh.m_faces[0].component = -1;

  // The four offsets apply to the import root, the id, the component indices and the nets, in that
  // order: 1 + 10 = 11, 2 + 20 = 22, {0, 3} + 5 = {5, 8} and 4 + 100 = 104. Negative components
  // and nets mean "none" to the copy and come through unshifted.
  const KestPart copy = KestPart::KestPart_offset_copy(other, {10, 20, 5, 100});
  EXPECT_EQ(copy.id, 22);
  EXPECT_EQ(copy.import_root, 11);
  EXPECT_EQ(copy.type, KestPartType::Rivet);
  EXPECT_EQ(copy.tag, 6);
  EXPECT_EQ(copy.name, "Rivet 4");
  EXPECT_TRUE(copy.initialized);
  EXPECT_EQ(copy.attributes.size(), 2u);
  EXPECT_EQ(copy.component_indices, (std::vector<int>{5, 8}));
  EXPECT_TRUE(copy.source.points.empty());
  EXPECT_EQ(copy.mesh.m_state, 2);
  EXPECT_TRUE(copy.mesh.m_initialized);
  ASSERT_EQ(copy.mesh.m_faces.size(), 6u);
  EXPECT_EQ(copy.mesh.m_surfaces[0].component, -1);
  EXPECT_EQ(copy.mesh.m_surfaces[1].component, 5);
  EXPECT_EQ(copy.mesh.m_surfaces[1].net, -3);
  EXPECT_EQ(copy.mesh.m_surfaces[2].net, 104);
  EXPECT_EQ(copy.mesh.m_surfaces[3].net, -1);
  // The part index of surfaces and faces is set to the new id, not shifted: 7 + 20 would give 27.
  for (const BrepSurfaceData& s : copy.mesh.m_surfaces) EXPECT_EQ(s.part, 22);  // was 7
  EXPECT_EQ(copy.mesh.m_faces[0].component, -1);
  EXPECT_EQ(copy.mesh.m_faces[1].component, 5);
  for (const DequeFace& f : copy.mesh.m_faces) EXPECT_EQ(f.part, 22);
  EXPECT_EQ(copy.mesh.validate(), 0);
  EXPECT_EQ(copy.doctor.m_mesh, nullptr);  // a fresh repair record
}

// Unlike the copy of a part, this one shifts component and part indices even when they are -1: -1
// + 5 = 4 and -1 + 10 = 9. Nets keep the exception, so -1 and -4 stay while 2 becomes 102.
TEST(KestPartOffsetCopy, PointerlessSnapshotShiftsEverything) {
  PointerlessState3Mesh source;
  source.faces.resize(2);
  source.faces[0].component = -1;
  source.faces[0].part = 3;
  source.faces[1].component = 2;
  source.faces[1].part = -1;
  source.surfaces.resize(3);
  source.surfaces[0].component = -1;
  source.surfaces[0].part = 3;
  source.surfaces[0].net = 2;
  source.surfaces[1].net = -1;
  source.surfaces[2].net = -4;
  source.special_electric_edges.emplace(4, 1, 9);
  source.special_electric_edges.emplace(2, -1, 8);
  source.vertices.resize(5);

  PointerlessState3Mesh out;
  PointerlessState3Mesh::offset_copy(out, source, 10, 5, 100);
  EXPECT_EQ(out.vertices.size(), 5u);
  EXPECT_EQ(out.faces[0].component, 4);  // no exception for -1
  EXPECT_EQ(out.faces[0].part, 13);
  EXPECT_EQ(out.faces[1].component, 7);
  EXPECT_EQ(out.faces[1].part, 9);
  EXPECT_EQ(out.surfaces[0].component, 4);
  EXPECT_EQ(out.surfaces[0].part, 13);
  EXPECT_EQ(out.surfaces[0].net, 102);
  EXPECT_EQ(out.surfaces[1].net, -1);
  EXPECT_EQ(out.surfaces[2].net, -4);
  ASSERT_EQ(out.special_electric_edges.size(), 2u);
  // The edge with half-edge 4 was added first, but the set comes back ordered by half-edge id. The
  // component index is shifted, -1 + 5 = 4 and 1 + 5 = 6, while the half-edge ids and the tag 8
  // stay as they were.
  auto it = out.special_electric_edges.begin();
  EXPECT_EQ(it->halfedge_id, 2);
  EXPECT_EQ(it->component_index, 4);
  EXPECT_EQ(it->surface_tag, 8);
  ++it;
  EXPECT_EQ(it->halfedge_id, 4);
  EXPECT_EQ(it->component_index, 6);
}

TEST(KestAssemblyQuery, EcadChildComponent) {
  KestMesh mesh(80);
  mesh.m_parts.resize(3);
  mesh.m_parts[0].type = KestPartType::Default;
  mesh.m_parts[1].type = KestPartType::EcadComponent;
  mesh.m_parts[2].type = KestPartType::Ecad7;
  mesh.m_components.resize(3);
  mesh.m_components[0].part_index = 0;
  mesh.m_components[1].part_index = 1;
  mesh.m_components[2].part_index = 2;
  struct Case {
    const char* name;
    std::vector<KestAssembly::Child> children;
    bool expected;
  };
  // The flag of a child marks an assembly, whose index is not looked up among the components, so
  // {2, true} finds nothing although component 2 places a board part. Index 7 lies past the end
  // and -1 before the start; both have to be ignored, not read.
  const std::vector<Case> cases = {
      {"a component placing a board part", {{0, false}, {2, false}}, true},
      {"a placed board component only", {{1, false}}, false},
      {"an assembly child with the same index", {{2, true}}, false},
      {"indices that name nothing", {{7, false}, {-1, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestAssembly assembly;
    assembly.m_children = c.children;
    EXPECT_EQ(assembly.has_ecad_child_component(mesh), c.expected);
  }
}

}  // namespace
}  // namespace KestGeometryTest
