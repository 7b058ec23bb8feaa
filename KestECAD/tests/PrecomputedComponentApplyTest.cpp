// Putting a loaded component into a mesh: the apply matrix, merging into the last part with
// re-based elements, and whole mode with new parts and components.
#include <gtest/gtest.h>

#include <memory>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/PointTransform.h"

namespace {

using KestMath::Matrix4x4;
using KestMath::Vec3d;
using quorlitex::PrecomputedComponent;

// Builds components in memory, applies them to meshes and compares the resulting elements one by
// one. A component holds part meshes, whose elements refer to each other by index, and instances,
// which place a part mesh with a matrix. Merging copies the part mesh of each instance into the
// last part of the mesh and shifts the indexes past what is already there; whole mode adds new
// parts and components instead. A recording logger is installed for the length of each fixture
// test and shares its list of warnings with the test.
class WarningRecorder final : public KestUtil::Logger {
 public:
  explicit WarningRecorder(std::shared_ptr<std::vector<std::wstring>> lines)
      : Logger({Warning}, {L"Quorlitex"}), m_lines(std::move(lines)) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  // Warnings are the one kind of message kept, so a test can count them without filtering out
  // other output.
  void write_warning(const std::wstring& message) override { m_lines->push_back(message); }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}

 private:
  // Shared with the fixture, because the logger itself is handed over to set_logger while the test
  // still needs to read the lines.
  std::shared_ptr<std::vector<std::wstring>> m_lines;
};

class ApplyTest : public ::testing::Test {
 protected:
  // The list has to exist before the recorder is built from it, which holds because the member is
  // initialised ahead of the constructor body.
  ApplyTest() : warnings(std::make_shared<std::vector<std::wstring>>()) {
    KestUtil::set_logger(std::make_unique<WarningRecorder>(warnings));
  }
  // Takes the recorder out of the global logger again, so that tests without this fixture do not
  // write into its list.
  ~ApplyTest() override { KestUtil::set_logger(nullptr); }

  std::shared_ptr<std::vector<std::wstring>> warnings;
};

// Starts from the default matrix, which is the identity, and fills the last column, as points are
// multiplied from the right.
Matrix4x4 translation(double x, double y, double z) {
  Matrix4x4 m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// One triangle (three vertices, three half-edges, one face) on one plane surface; the face
// and the surface take the part mesh's CTI (-1), the second half-edge is related to the third.
PrecomputedComponent::PartMesh triangle(std::int32_t cti, double z = 0.0) {
  PrecomputedComponent::PartMesh m;
  m.cti = cti;
  // The z argument lifts the whole triangle off the origin, so that a rotation about x moves even
  // the first corner.
  const Vec3d corners[] = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
  for (int i = 0; i < 3; ++i) {
    m.vertices.push_back({corners[i], i, {}});
    // The order is face, next, origin, generator, previous, twin, related. For i = 1 that is next
    // 2, origin 1 and previous 0; the twin of -1 means there is none.
    m.halfedges.push_back({0, (i + 1) % 3, i, 0, (i + 2) % 3, -1, {}});
  }
  // The relation goes one way, from vertex 0 to vertex 2, so a merge that confuses source and
  // target shows up.
  m.vertices[0].related = {2};
  m.halfedges[1].related = {2};
  m.halfedges[2].generator = 1;
  // The 5 is a plain value and not an index into this mesh. It has to come through a merge
  // unchanged, while the surface 0 and the first half-edge 0 are shifted.
  m.faces.push_back({0, -1, 5, {0, 0, 1}, 0, 1, {}});
  m.surfaces.push_back({{0, 0, 1}, {0, 0, z}, 0.0, 0.0, 0, 1, {7, 8, 9}, -1, {0}});
  return m;
}

PrecomputedComponent component_of(int version, std::vector<PrecomputedComponent::PartMesh> meshes,
                                  std::vector<PrecomputedComponent::Instance> instances) {
  // The path serves as a label here; the fields that a file read would fill are set by hand below.
  PrecomputedComponent c(L"/assets/Chip.qxe");
  c.version = version;
  c.name = L"Chip";
  c.part_meshes.assign(meshes.begin(), meshes.end());
  c.instances.assign(instances.begin(), instances.end());
  return c;
}

TEST(ComponentPlacement, TranslationAndAnglesMakeARigidMatrix) {
  struct Case {
    Vec3d rotation;
    Vec3d point;
    Vec3d expected;  // rotated, then moved by (10, 20, 30)
  } const cases[] = {
      {{0, 0, 0}, {1, 2, 3}, {11, 22, 33}},
      {{0, 0, 90}, {1, 0, 0}, {10, 21, 30}},
      {{90, 0, 0}, {0, 1, 0}, {10, 20, 31}},
      // Rx first, then Ry: (0, 1, 0) -> (0, 0, 1) -> (1, 0, 0).
      {{90, 90, 0}, {0, 1, 0}, {11, 20, 30}},
      // Ry, then Rz: (0, 0, 1) -> (1, 0, 0) -> (0, 1, 0).
      {{0, 90, 90}, {0, 0, 1}, {10, 21, 30}},
  };
  for (const Case& c : cases) {
    // Angles are in degrees and are applied about x, then y, then z, before the translation. With
    // {90, 90, 0} the point (0, 1, 0) goes to (0, 0, 1), then to (1, 0, 0), and ends at (11, 20,
    // 30).
    const Vec3d p = KestMath::transform_point(quorlitex::placement_matrix({10, 20, 30}, c.rotation), c.point);
    EXPECT_NEAR(p.x, c.expected.x, 1e-12);
    EXPECT_NEAR(p.y, c.expected.y, 1e-12);
    EXPECT_NEAR(p.z, c.expected.z, 1e-12);
  }
  // Either vector alone makes no placement.
  EXPECT_FALSE(PrecomputedComponent(L"a", Vec3d{1, 2, 3}, std::nullopt).placement);
  EXPECT_FALSE(PrecomputedComponent(L"a", std::nullopt, Vec3d{1, 2, 3}).placement);
  EXPECT_FALSE(PrecomputedComponent(L"a").placement);
  // A rotation of zero still counts as given, so it is the presence of both vectors that makes a
  // placement, not their values.
  EXPECT_TRUE(PrecomputedComponent(L"a", Vec3d{1, 2, 3}, Vec3d{0, 0, 0}).placement);
}

// Up to version 3, a placement takes effect only together with a stored alignment, as alignment
// times placement: (1, 0, 0) and (0, 0, -2) give (1, 0, -2). A placement without alignment yields
// the identity and a warning, and an alignment alone is ignored. From version 4 on, a placement is
// used by itself in place of the alignment, and without a placement the alignment applies.
TEST_F(ApplyTest, ApplyMatrixFromVersionPlacementAndAlignment) {
  const Matrix4x4 placement = translation(1, 0, 0);
  const Matrix4x4 alignment = translation(0, 0, -2);
  struct Case {
    int version;
    bool placed;
    bool aligned;
    Matrix4x4 expected;
    bool warned;
  } const cases[] = {
      {3, true, true, alignment * placement, false},
      {3, true, false, Matrix4x4(), true},
      {3, false, true, Matrix4x4(), false},
      {1, false, false, Matrix4x4(), false},
      {4, true, true, placement, false},
      {5, true, false, placement, false},
      {5, false, true, alignment, false},
      {5, false, false, Matrix4x4(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << c.placed << c.aligned);
    // The list belongs to the fixture and lives through the whole loop, so warnings of an earlier
    // case would otherwise be counted again.
    warnings->clear();
    PrecomputedComponent component(L"/assets/Old.qxe");
    component.version = c.version;
    if (c.placed) component.placement = placement;
    if (c.aligned) component.stored_alignment = alignment;
    EXPECT_EQ(component.apply_matrix(), c.expected);
    // Has to be an ASSERT, since front() on an empty list below would be undefined.
    ASSERT_EQ(warnings->size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warnings->front(),
                L"The precomputed ECAD Component '/assets/Old.qxe'does not support using the "
                L"transformation from collaboration file. Recreate the qxe file to enable this feature.");
    }
  }
}

TEST_F(ApplyTest, MergeReBasesEveryElementBehindThePart) {
  KestGeometry::KestMesh mesh(80);
  // An empty part in front makes the target index 1, so a merge into the first part, or a part
  // index left at 0, is noticed.
  mesh.m_parts.emplace_back();
  KestGeometry::KestPart& board = mesh.m_parts.emplace_back();
  board.name = "U1";
  board.tag = 100;
  // The four sizes differ from one another, so an index shifted by the wrong element count gives a
  // wrong result. New elements start at vertex 100, half-edge 37, face 5 and surface 3.
  board.mesh.m_vertices.resize(100);
  board.mesh.m_halfedges.resize(37);
  board.mesh.m_faces.resize(5);
  board.mesh.m_surfaces.resize(3);

  // The instance moves by 1 in z and the alignment by 10 in x, so corner (0, 0, 0) has to arrive
  // at (10, 0, 1) if both are applied.
  PrecomputedComponent c = component_of(5, {triangle(600)}, {{0, {1, 1, 1}, translation(0, 0, 1)}});
  c.stored_alignment = translation(10, 0, 0);
  c.merge_into_last_part(mesh);

  const KestGeometry::DequeMesh& m = board.mesh;
  ASSERT_EQ(m.m_vertices.size(), 103u);
  ASSERT_EQ(m.m_halfedges.size(), 40u);
  ASSERT_EQ(m.m_faces.size(), 6u);
  ASSERT_EQ(m.m_surfaces.size(), 4u);
  const KestGeometry::DequeVertex& v = m.m_vertices[100];
  EXPECT_EQ(v.id, 100);
  EXPECT_EQ(v.position, (Vec3d{10, 0, 1}));  // alignment x (instance placement x p)
  EXPECT_EQ(v.halfedge, &m.m_halfedges[37]);
  EXPECT_EQ(v.partners, std::set<int>{102});
  // This is the copy of half-edge 1: 37 + 1 = 38, with next 37 + 2, previous 37 + 0 and origin
  // vertex 100 + 1.
  const KestGeometry::DequeHalfedge& h = m.m_halfedges[38];
  EXPECT_EQ(h.id, 38);
  EXPECT_EQ(h.face, &m.m_faces[5]);
  EXPECT_EQ(h.next, &m.m_halfedges[39]);
  EXPECT_EQ(h.prev, &m.m_halfedges[37]);
  EXPECT_EQ(h.origin, &m.m_vertices[101]);
  // The index -1 becomes a null pointer. Shifting it like the others would point at half-edge 36
  // of the board.
  EXPECT_EQ(h.twin, nullptr);
  EXPECT_EQ(h.related, std::set<int>{39});
  EXPECT_TRUE(m.m_halfedges[39].generator);
  const KestGeometry::DequeFace& f = m.m_faces[5];
  EXPECT_EQ(f.id, 5);
  EXPECT_EQ(f.surface, 3);
  EXPECT_EQ(f.first, &m.m_halfedges[37]);
  EXPECT_EQ(f.attribute, 600);  // -1 takes the part mesh's CTI
  // Carried over as it is, without the shift that the surface and half-edge references get.
  EXPECT_EQ(f.partner, 5);
  EXPECT_EQ(f.surface_type, 1);
  EXPECT_EQ(f.component, -1);
  EXPECT_EQ(f.part, 1);
  const KestGeometry::BrepSurfaceData& s = m.m_surfaces[3];
  EXPECT_EQ(s.index, 3);
  EXPECT_EQ(s.faces, std::set<int>{5});
  EXPECT_EQ(s.origin, (Vec3d{10, 0, 1}));
  EXPECT_EQ(s.axis, (Vec3d{0, 0, 1}));
  EXPECT_EQ(s.attribute, 600);
  // Stays at (7, 8, 9), although the surface's origin has moved by (10, 0, 1).
  EXPECT_EQ(s.reference, (Vec3d{7, 8, 9}));
  EXPECT_EQ(s.part, 1);
  EXPECT_EQ(s.component, -1);
  EXPECT_EQ(s.net, -1);
  // Nothing else of the part changes.
  EXPECT_EQ(board.name, "U1");
  EXPECT_EQ(board.tag, 100);
  // Only the last part receives elements.
  EXPECT_TRUE(mesh.m_parts[0].mesh.m_vertices.empty());
}

TEST_F(ApplyTest, MergeAppendsOneCopyPerInstanceAndTurnsNormals) {
  KestGeometry::KestMesh mesh(80);
  mesh.m_parts.emplace_back();
  // Set with exact zeros and ones rather than through an angle, so that the positions below can be
  // compared with EXPECT_EQ.
  Matrix4x4 quarter;  // 90 degrees about x: z -> -y
  quarter(1, 1) = 0;
  quarter(1, 2) = -1;
  quarter(2, 1) = 1;
  quarter(2, 2) = 0;
  PrecomputedComponent c = component_of(5, {triangle(250, 1.0)},
                                        {{0, {}, Matrix4x4()}, {0, {}, translation(5, 0, 0)}, {0, {}, quarter}});
  c.merge_into_last_part(mesh);
  const KestGeometry::DequeMesh& m = mesh.m_parts[0].mesh;
  // Three instances of one triangle give 3 x 3 vertices, in the order of the instances: 0 to 2, 3
  // to 5 and 6 to 8.
  ASSERT_EQ(m.m_vertices.size(), 9u);
  EXPECT_EQ(m.m_vertices[3].position, (Vec3d{5, 0, 1}));
  // Corner (0, 0, 1) under the quarter turn: y becomes -z = -1 and z becomes y = 0.
  EXPECT_EQ(m.m_vertices[6].position, (Vec3d{0, -1, 0}));
  // Normals and surface axes are turned along with the points; a merge that copied them would
  // leave (0, 0, 1).
  EXPECT_EQ(m.m_faces[2].normal, (Vec3d{0, -1, 0}));
  EXPECT_EQ(m.m_surfaces[2].axis, (Vec3d{0, -1, 0}));
  EXPECT_EQ(m.m_faces[2].first, &m.m_halfedges[6]);
  EXPECT_EQ(m.m_surfaces[2].faces, std::set<int>{2});
}

TEST_F(ApplyTest, RefusedComponentsChangeNothing) {
  KestGeometry::KestMesh empty(80);
  // A mesh without parts has no last part to merge into, and the call must not create one.
  component_of(5, {triangle(1)}, {{0, {}, Matrix4x4()}}).merge_into_last_part(empty);
  EXPECT_TRUE(empty.m_parts.empty());

  struct Case {
    const char* what;
    // Each function breaks a single reference. The triangle has three vertices and three
    // half-edges, so 3 is the first index out of range, and with one face and one surface it is 1.
    // For a twin, -1 is a legal "none", so that case uses -2, whereas -1 already breaks a related
    // vertex.
    void (*spoil)(PrecomputedComponent&);
  } const cases[] = {
      {"instance without part mesh", [](PrecomputedComponent& c) { c.instances[0].part_mesh_index = 1; }},
      {"vertex half-edge", [](PrecomputedComponent& c) { c.part_meshes[0].vertices[0].halfedge = 3; }},
      {"related vertex", [](PrecomputedComponent& c) { c.part_meshes[0].vertices[0].related = {-1}; }},
      {"twin", [](PrecomputedComponent& c) { c.part_meshes[0].halfedges[0].twin = -2; }},
      {"face surface", [](PrecomputedComponent& c) { c.part_meshes[0].faces[0].surface = 1; }},
      {"inner loop", [](PrecomputedComponent& c) { c.part_meshes[0].faces[0].inner_loops = {3}; }},
      {"surface face", [](PrecomputedComponent& c) { c.part_meshes[0].surfaces[0].faces = {1}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrecomputedComponent component = component_of(5, {triangle(1)}, {{0, {}, Matrix4x4()}});
    // Shows that the component is valid before it is spoiled, so the refusal below comes from the
    // one changed reference.
    ASSERT_TRUE(component.references_are_valid());
    c.spoil(component);
    EXPECT_FALSE(component.references_are_valid());
    KestGeometry::KestMesh mesh(80);
    mesh.m_parts.emplace_back();
    // Merging and whole mode run on the same mesh, and neither may leave a partial result behind.
    component.apply(mesh, false);
    component.apply(mesh, true);
    EXPECT_EQ(mesh.m_parts.size(), 1u);
    EXPECT_TRUE(mesh.m_parts[0].mesh.m_vertices.empty());
    EXPECT_TRUE(mesh.m_components.empty());
  }
}

TEST_F(ApplyTest, WholeModeAddsPartsAndComponents) {
  struct Case {
    int part_meshes;
    // A single part mesh takes the component's name as it is; with two, the index is appended to
    // each.
    std::vector<std::string> names;
  } const cases[] = {
      {1, {"Chip"}},
      {2, {"Chip_0", "Chip_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part_meshes);
    KestGeometry::KestMesh mesh(80);
    mesh.m_parts.emplace_back();  // P0 = 1
    mesh.m_components.emplace_back();
    mesh.m_components.emplace_back();  // C0 = 2
    mesh.m_assemblies.emplace_back();  // A = 1
    std::vector<PrecomputedComponent::PartMesh> meshes{triangle(300)};
    std::vector<PrecomputedComponent::Instance> instances{{0, {1, 2, 3}, translation(0, 4, 0)}};
    if (c.part_meshes == 2) {
      meshes.push_back(triangle(-1, 2.0));
      // The second instance uses part mesh 1 and the third goes back to part mesh 0, so the order
      // of instances and the order of parts differ.
      instances.push_back({1, {}, Matrix4x4()});
      instances.push_back({0, {}, Matrix4x4()});
    }
    PrecomputedComponent component = component_of(4, meshes, instances);
    component.stored_alignment = translation(0, 0, 9);
    component.apply(mesh, true);

    EXPECT_EQ(mesh.m_name, "Chip");
    ASSERT_EQ(mesh.m_parts.size(), 1u + c.names.size());
    ASSERT_EQ(mesh.m_components.size(), 2u + instances.size());
    const KestGeometry::KestComponent& first = mesh.m_components[2];
    // The index is one past the single assembly that was there before the call.
    EXPECT_EQ(first.parent_assembly, 1);
    EXPECT_EQ(first.part_index, 1);
    EXPECT_EQ(first.aux_vector, (Vec3d{1, 2, 3}));
    // The instance's (0, 4, 0) and the alignment's (0, 0, 9) are combined in the component's
    // matrix. The vertices of the part stay as stored, unlike in a merge, where the points
    // themselves are moved.
    EXPECT_EQ(first.transformation, translation(0, 4, 9));
    for (std::size_t j = 0; j < c.names.size(); ++j) {
      const KestGeometry::KestPart& part = mesh.m_parts[1 + j];
      EXPECT_EQ(part.name, c.names[j]);
      EXPECT_EQ(part.id, static_cast<int>(1 + j));
      EXPECT_EQ(part.import_root, 1);
      EXPECT_EQ(part.type, KestGeometry::KestPartType::Default);
      EXPECT_EQ(part.tag, meshes[j].cti);
      EXPECT_TRUE(part.initialized);
      EXPECT_TRUE(part.mesh.m_initialized);
      EXPECT_EQ(part.mesh.m_state, 3);
      // Part coordinates; a CTI of -1 stays.
      EXPECT_EQ(part.mesh.m_vertices[1].position, meshes[j].vertices[1].position);
      EXPECT_EQ(part.mesh.m_faces[0].attribute, -1);
      EXPECT_EQ(part.mesh.m_faces[0].part, static_cast<int>(1 + j));
      EXPECT_EQ(part.mesh.m_vertices[0].halfedge, &part.mesh.m_halfedges[0]);
    }
    if (c.part_meshes == 2) {
      // Instances 0, 1 and 2 become components 2, 3 and 4. The first and the last place part mesh
      // 0, so the new part 1 lists 2 and 4.
      EXPECT_EQ(mesh.m_parts[1].component_indices, (std::vector<int>{2, 4}));
      EXPECT_EQ(mesh.m_parts[2].component_indices, (std::vector<int>{3}));
      EXPECT_EQ(mesh.m_components[3].part_index, 2);
    }
  }
}

}  // namespace
