// Component files (.qxe): reading every version with one code per check, the bounds on
// counts and references, the writer's file read back, the up-axis matrices, and the core's
// reading of the same files with its own codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestECAD/tests/ComponentFileSupport/ComponentFileBytes.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/text/TextUtils.h"

namespace {

namespace fs = std::filesystem;
using ComponentFileTest::FieldBytes;
using ComponentFileTest::single_element_file;
using KestMath::Matrix4x4;
using quorlitex::PrecomputedComponent;
using quorlitex::PrecomputedComponentExport;
using quorlitex::PrecomputedComponentInfo;

// Feeds component files, as byte strings or on disk, to the reader and checks the values, or the
// number returned for the first field that is wrong. Zero means success, and every other number
// belongs to one field, which the hand-built files also use to find a field's offset. The same
// bytes go through the KestECAD reader, whose codes are 13 lower. Further tests encode a mesh with
// the writer and read it back, compute alignment matrices, and check that refused writes and
// damaged files leave nothing behind. Tests that need the disk work in a scratch folder that is
// deleted at the end.
struct ReadResult {
  int code;
  PrecomputedComponent component{L"in-memory"};
  PrecomputedComponentInfo info;
};

// Works on a copy in a binary string stream, so zero bytes inside the file are kept. With
// info_only the read stops after the header tables and leaves the geometry unread.
ReadResult read_bytes(const std::string& bytes, bool info_only = false) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  ReadResult r{0};
  r.code = quorlitex::read_precomputed_component(r.component, in, info_only, r.info);
  return r;
}

// Runs the KestECAD reader, not the quorlitex one, on the same bytes and drops everything but the
// code.
int core_code(const std::string& bytes, bool header_only = false) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  PrecomputedComponent component(L"in-memory");
  PrecomputedComponentInfo header;
  return KestECAD::read_precomputed_component(component, in, header_only, header);
}

// Walks all 16 elements by flat index, so one failing comparison names the element.
void expect_matrix_near(const Matrix4x4& a, const Matrix4x4& b) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << "element " << i;
}

// The process id in the name keeps test programs running side by side apart. Within one process
// the path is the same each time, so two of these must not be alive at once: the first to go would
// delete the files of the other.
class ScratchFolder {
 public:
  ScratchFolder() : path(fs::temp_directory_path() / ("qxe_test_" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~ScratchFolder() { fs::remove_all(path); }
  fs::path path;
};

TEST(ComponentFileRead, SingleElementFileReadsEveryField) {
  const ReadResult r = read_bytes(single_element_file().out);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.info.version, 5);
  EXPECT_EQ(r.component.version, 5);
  EXPECT_EQ(r.info.source_name, L"src/part.step");
  EXPECT_EQ(r.info.source_time, 1700000000);
  EXPECT_EQ(r.info.source_digest, "0123456789abcdef0123456789abcdef");
  // An empty coordinate system name is accepted, unlike an empty source, part or component name.
  EXPECT_EQ(r.info.coordinate_system_name, L"");
  EXPECT_EQ(r.info.up_axis, 2);
  EXPECT_EQ(r.info.offset, 0.25);
  EXPECT_EQ(r.info.default_cti, 100);
  EXPECT_EQ(r.info.attributes, std::vector<std::wstring>{L"SOIC8"});
  ASSERT_TRUE(r.component.stored_alignment);
  // From version 4 on the matrix is stored in the file; for older ones the reader derives it from
  // the up axis and the offset.
  EXPECT_EQ((*r.component.stored_alignment)(0, 3), 7.0);
  ASSERT_EQ(r.info.components.size(), 1u);
  EXPECT_EQ(r.info.components[0].selected, 1);
  EXPECT_EQ(r.info.components[0].part_index, 0);
  ASSERT_EQ(r.info.parts.size(), 1u);
  EXPECT_EQ(r.info.parts[0].name, "body");
  EXPECT_EQ(r.info.parts[0].cti, 600);
  EXPECT_EQ(r.info.parts[0].part_type, 6);
  EXPECT_EQ(r.info.parts[0].surfaces, (std::vector<std::pair<int, int>>{{1, -1}}));

  EXPECT_EQ(r.component.name, L"Chip");
  ASSERT_EQ(r.component.instances.size(), 1u);
  EXPECT_EQ(r.component.instances[0].part_mesh_index, 0);
  EXPECT_EQ(r.component.instances[0].vector, (KestMath::Vec3d{1.5, 2.5, 3.5}));
  EXPECT_EQ(r.component.instances[0].placement(1, 3), 2.0);
  ASSERT_EQ(r.component.part_meshes.size(), 1u);
  const PrecomputedComponent::PartMesh& m = r.component.part_meshes[0];
  EXPECT_EQ(m.cti, 600);
  ASSERT_EQ(m.vertices.size(), 1u);
  EXPECT_EQ(m.vertices[0].position, (KestMath::Vec3d{0.5, -0.5, 1.0}));
  EXPECT_EQ(m.vertices[0].related, std::vector<int>{0});
  ASSERT_EQ(m.halfedges.size(), 1u);
  EXPECT_EQ(m.halfedges[0].generator, 1);
  // -1 stands for no twin, the one half-edge reference for which this test file uses it.
  EXPECT_EQ(m.halfedges[0].twin, -1);
  ASSERT_EQ(m.faces.size(), 1u);
  // Kept as -1 by the reader. Replacing it with the part mesh's own value, here 600, happens only
  // when the component is merged.
  EXPECT_EQ(m.faces[0].cti, -1);
  EXPECT_EQ(m.faces[0].value_a, 7);
  EXPECT_EQ(m.faces[0].value_b, 1);
  EXPECT_EQ(m.faces[0].inner_loops, std::vector<int>{0});
  ASSERT_EQ(m.surfaces.size(), 1u);
  const PrecomputedComponent::Surface& s = m.surfaces[0];
  EXPECT_EQ(s.origin.z, 0.5);
  EXPECT_EQ(s.first_parameter, 2.0);
  EXPECT_EQ(s.second_parameter, 3.0);
  EXPECT_EQ(s.flag, 1);
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.vector, (KestMath::Vec3d{-1.0, -2.0, -3.0}));
  EXPECT_EQ(s.cti, 175);
  EXPECT_EQ(s.faces, std::vector<int>{0});
}

// Every prefix of the file fails with the code of the field its first missing byte belongs
// to; a header-only read succeeds once the tables are complete.
TEST(ComponentFileRead, EveryTruncationGivesTheCodeOfItsField) {
  const FieldBytes file = single_element_file();
  // Code 722 belongs to the component name, the first field behind the tables, so its offset is
  // the number of bytes a header-only read needs.
  const std::size_t tables_end = file.offset_of(722);
  for (std::size_t length = 0; length < file.out.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string prefix = file.out.substr(0, length);
    EXPECT_EQ(read_bytes(prefix).code, file.code_at(length));
    // A prefix of exactly tables_end bytes already succeeds, because the header-only read does not
    // touch the component name.
    EXPECT_EQ(read_bytes(prefix, true).code, length < tables_end ? file.code_at(length) : 0);
    // Example: an empty file gives 419 here and 406 in the other reader.
    EXPECT_EQ(core_code(prefix), file.code_at(length) - 13);
  }
}

TEST(ComponentFileRead, ChecksOfValuesAndReferences) {
  const FieldBytes file = single_element_file();
  struct Case {
    const char* what;
    // Codes name fields, so the number that finds the place to overwrite is often also the code
    // expected. Counts of strings differ: a source name count of 0 at field 442 gives 446, and a
    // count of 1 << 30 passes that check but fails with 453 when the characters are read.
    int field;  // the code of the field changed
    int occurrence;
    std::int32_t value;
    int code;
  };
  // The file holds one element of each kind, so index 1 is the first beyond the end. References
  // that may be absent are tested with values below -1, and list entries such as a related
  // half-edge with -1, which is refused there.
  const Case cases[] = {
      {"version 0", 431, 0, 0, 435},
      {"version 6", 431, 0, 6, 435},
      {"empty source name", 442, 0, 0, 446},
      {"source name longer than the file", 442, 0, 1 << 30, 453},
      {"digest count -1", 470, 0, -1, 474},
      {"digest longer than the file", 470, 0, 1 << 30, 483},
      {"coordinate system count -1", 496, 0, -1, 500},
      {"empty attribute", 557, 0, 0, 561},
      {"component names part 1 of 1", 622, 0, 1, 622},
      {"component names part -2", 622, 0, -2, 622},
      {"empty part name", 644, 0, 0, 648},
      {"part name longer than the file", 644, 0, 1 << 30, 655},
      {"empty component name", 722, 0, 0, 726},
      {"instance names part mesh 1 of 1", 758, 0, 1, 758},
      {"instance names part mesh -1", 758, 0, -1, 758},
      {"vertex count -1", 787, 0, -1, 787},
      {"surface count -5", 802, 0, -5, 802},
      {"outgoing half-edge 1 of 1", 838, 0, 1, 838},
      {"related vertex count -1", 844, 0, -1, 844},
      {"related vertex count beyond the file", 844, 0, 1 << 30, 851},
      {"related vertex 1 of 1", 851, 0, 1, 851},
      {"half-edge face 1 of 1", 864, 0, 1, 864},
      {"next half-edge 2", 869, 0, 2, 869},
      {"origin vertex -2", 874, 0, -2, 874},
      {"previous half-edge 9", 884, 0, 9, 884},
      {"twin half-edge 1", 889, 0, 1, 889},
      {"related half-edge count -3", 895, 0, -3, 895},
      {"related half-edge -1", 902, 0, -1, 902},
      {"face surface 1 of 1", 915, 0, 1, 915},
      {"first half-edge 1 of 1", 945, 0, 1, 945},
      {"inner loop count -1", 956, 0, -1, 956},
      {"inner loop half-edge 3", 963, 0, 3, 963},
      {"surface face count -1", 1048, 0, -1, 1048},
      {"surface face 1 of 1", 1055, 0, 1, 1055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changes four bytes in place and leaves the length alone, so the failure comes from the value
    // and not from a shift of later fields.
    const std::string bytes = file.with_i32(file.offset_of(c.field, c.occurrence), c.value);
    EXPECT_EQ(read_bytes(bytes).code, c.code);
    EXPECT_EQ(core_code(bytes), c.code - 13);
  }
  // Values the reader takes as they are.
  for (const int field : {520, 542, 678, 684, 702, 708, 807, 920, 925, 950, 1021, 1042}) {
    SCOPED_TRACE(field);
    // These numbers are handed on without a range check, so whoever uses them has to cope with
    // values such as -77.
    EXPECT_EQ(read_bytes(file.with_i32(file.offset_of(field), -77)).code, 0);
  }
}

TEST(ComponentFileRead, MagicEmptyFileAndTrailingBytes) {
  const std::string file = single_element_file().out;
  struct Case {
    const char* what;
    std::string bytes;
    int code;       // whole read
    int info_code;  // header-only read
  } const cases[] = {
      {"empty", "", 419, 419},
      {"two bytes", "qx", 419, 419},
      {"other magic", "QXE" + file.substr(3), 425, 425},
      {"one byte more", file + '\0', 1064, 0},
      {"a second file behind", file + file, 1064, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_bytes(c.bytes).code, c.code);
    EXPECT_EQ(read_bytes(c.bytes, true).code, c.info_code);
    EXPECT_EQ(core_code(c.bytes), c.code - 13);
    // Success is 0 in both readers, so the difference of 13 is left out when nothing failed.
    EXPECT_EQ(core_code(c.bytes, true), c.info_code == 0 ? 0 : c.info_code - 13);
  }
}

// Counts far beyond the file neither allocate nor hang; they fail like any other bad value.
TEST(ComponentFileRead, HugeCountsFailWithoutAllocating) {
  const FieldBytes file = single_element_file();
  // The codes of the fields that hold the length of a list, from the attributes and tables of the
  // header to the four element counts of a part mesh.
  for (const int field : {549, 607, 634, 691, 744, 771, 787, 792, 797, 802}) {
    SCOPED_TRACE(field);
    // 0x7fffffff is the largest 32-bit count. It is not negative, so a check of the sign alone
    // would let it through.
    const ReadResult r = read_bytes(file.with_i32(file.offset_of(field), 0x7fffffff));
    // The exact code is left open, since it depends on where the reader first runs out of sensible
    // data.
    EXPECT_NE(r.code, 0);
    // Capacity is what was really reserved, even for a list that stayed empty. Allowing no more
    // elements than the file has bytes catches a reserve() made straight from the count.
    EXPECT_LE(r.info.attributes.capacity() + r.info.components.capacity() + r.info.parts.capacity() +
                  r.component.instances.size() + r.component.part_meshes.size(),
              file.out.size());
    for (const PrecomputedComponent::PartMesh& m : r.component.part_meshes) {
      EXPECT_LE(m.vertices.capacity() + m.halfedges.capacity() + m.faces.capacity() +
                    m.surfaces.capacity(),
                file.out.size());
    }
  }
}

// Up-axis codes, and the alignment of files before version 4 (derived unless a coordinate
// system was named).
TEST(ComponentFileRead, UpAxisCodesAndOldAlignments) {
  // In version 1 the codes 0 and 1 stand for axes 1 and 2; codes from 10 on are lowered by ten, so
  // 15 becomes 5. INT32_MIN + 10 can still be lowered to exactly INT32_MIN, and anything smaller
  // has to stop there instead of overflowing.
  struct Case {
    int version;
    std::u16string coordinate_system;
    std::int32_t code;
    int axis;
  } const cases[] = {
      {1, u"", 0, 1},   {1, u"", 1, 2},   {2, u"", 10, 0},  {2, u"", 11, 1},
      {3, u"", 12, 2},  {3, u"", 13, 3},  {3, u"", 14, 4},  {1, u"", 15, 5},
      {1, u"", 20, 10}, {3, u"CS1", 11, 1},
      // Far below the codes: no overflow, the smallest int.
      {2, u"", INT32_MIN, INT32_MIN}, {2, u"", INT32_MIN + 9, INT32_MIN}, {2, u"", INT32_MIN + 10, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Writes the smallest file of the wanted version field by field, in the order the reader
    // expects. The tables and lists are empty, and each field carries its code.
    FieldBytes b;
    b.raw("qxe", 419);
    b.i32(c.version, 431);
    b.wide(u"s", 442);
    b.put(std::int64_t{0}, 462);
    // The field exists from version 3 on. Writing it for an older version would shift everything
    // after it.
    if (c.version >= 3) b.wide(c.coordinate_system, 496);
    b.i32(c.code, 520);
    b.f64(2.0, 537);
    b.i32(100, 542);
    b.i32(0, 549);
    // The tables of components and parts came with version 2; here both have a count of zero.
    if (c.version >= 2) {
      b.i32(0, 607);
      b.i32(0, 634);
    }
    b.wide(u"c", 722);
    b.i32(0, 744);
    b.i32(0, 771);
    const ReadResult r = read_bytes(b.out);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.info.up_axis, c.axis);
    EXPECT_EQ(r.component.version, c.version);
    EXPECT_TRUE(r.info.components.empty());
    // The file names the system but does not hold its axes, so no alignment can be derived and
    // there is no matrix left to compare.
    if (!c.coordinate_system.empty()) {
      EXPECT_FALSE(r.component.stored_alignment);
      continue;
    }
    ASSERT_TRUE(r.component.stored_alignment);
    if (c.axis == 1) {
      // R rows (1 0 0) (0 0 -1) (0 1 0), t = (0, 0, -2): rows of R transposed and -t.
      expect_matrix_near(*r.component.stored_alignment,
                         Matrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 2, 0, 0, 0, 1));
    }
    // An axis outside 0 to 5 leaves the directions alone and only takes the offset of 2 away from
    // z.
    if (c.axis == 10) {
      expect_matrix_near(*r.component.stored_alignment,
                         Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2, 0, 0, 0, 1));
    }
  }
}

TEST(ComponentFileAlignment, UpAxisTableTurnsTheAxisUpAndTheOffsetPlaneToZero) {
  // The order is origin, x axis, y axis, z axis.
  const KestMath::AxesFrame world{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    int axis;
    KestMath::Vec3d point;  // its coordinate of the axis's letter equals the offset (3)
    KestMath::Vec3d up;     // a unit step along the chosen axis
  } const cases[] = {
      {0, {3, 1, 2}, {1, 0, 0}},   {1, {1, 3, 2}, {0, 1, 0}},   {2, {1, 2, 3}, {0, 0, 1}},
      {3, {3, 1, 2}, {-1, 0, 0}},  {4, {1, 3, 2}, {0, -1, 0}},  {5, {1, 2, 3}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    const Matrix4x4 m = quorlitex::compute_alignment_transformation(c.axis, 3.0, world);
    // The fourth coordinate of 1 makes the translation count. For the reversed axes 3 to 5 the
    // offset is still measured along the positive letter: for axis 4 the point has y = 3, not -3.
    const auto p = m.MultiplyVec4({c.point.x, c.point.y, c.point.z, 1.0});
    EXPECT_NEAR(p.z, 0.0, 1e-12);
    // RotateVector changes its argument, hence the copy. It leaves the translation out, so a unit
    // step stays a unit step.
    KestMath::Vec3d up = c.up;
    m.RotateVector(up);
    EXPECT_NEAR(up.z, 1.0, 1e-12);
  }
  // A coordinate system is taken out first: its origin lands on the offset plane.
  const KestMath::AxesFrame shifted{{10, 20, 30}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  // The shifted system is turned by 90 degrees about z. With axis 2 and offset 0.5 its origin is
  // lifted to (10, 20, 30.5), which must land on zero.
  const Matrix4x4 m = quorlitex::compute_alignment_transformation(2, 0.5, shifted);
  const auto origin = m.MultiplyVec4({10, 20, 30.5, 1.0});
  EXPECT_NEAR(origin.x, 0.0, 1e-12);
  EXPECT_NEAR(origin.y, 0.0, 1e-12);
  EXPECT_NEAR(origin.z, 0.0, 1e-12);
  // One step along the system's x axis is (0, 1, 0) in the world, so y goes from 20 to 21 and the
  // result has to be x = 1.
  const auto along = m.MultiplyVec4({10, 21, 30.5, 1.0});  // the system's x axis
  EXPECT_NEAR(along.x, 1.0, 1e-12);
}

// A mesh of two parts placed by three components under an assembly, every element kind
// with values of its own.
class WrittenComponent : public ::testing::Test {
 protected:
  WrittenComponent() : mesh(80) {
    using KestGeometryTest::add_test_part;
    // The cube becomes part 0 and the tetrahedron part 1; the component added below places the
    // cube a second time.
    add_test_part(mesh, KestGeometryTest::make_cube(2.0, KestGeometryTest::FaceStyle::Polygons), "cube");
    add_test_part(mesh, KestGeometryTest::make_tetrahedron(), "tetra");
    KestGeometry::KestComponent& third = mesh.m_components.emplace_back();
    third.part_index = 0;
    third.aux_vector = {4, 5, 6};
    third.transformation(0, 3) = 9.0;
    mesh.m_parts[0].tag = 400;
    mesh.m_parts[0].type = KestGeometry::KestPartType::Ecad7;
    // A part without a CTI of its own, so that the default of 250 has to be used when it is
    // written.
    mesh.m_parts[1].tag = -1;
    KestGeometry::DequeMesh& cube = mesh.m_parts[0].mesh;
    cube.m_faces[0].attribute = 400;  // the part's own: written as -1
    cube.m_faces[1].attribute = 175;
    cube.m_faces[2].partner = 3;
    cube.m_surfaces[0].attribute = 400;
    cube.m_surfaces[1].attribute = 600;
    cube.m_vertices[0].partners = {1, 2};
    cube.m_halfedges[0].related = {5};
    KestGeometry::KestAssembly& assembly = mesh.m_assemblies.emplace_back();
    assembly.transformation_mutable()(2, 3) = 5.0;
    // With all components under assembly 0, its shift of 5 in z has to appear in every placement
    // written.
    for (KestGeometry::KestComponent& c : mesh.m_components) c.parent_assembly = 0;
    data.component_name = L"Relay K1";
    data.source_name = L"models/relay.step";
    data.source_time = 1234567;
    data.source_digest = "d41d8cd98f00b204e9800998ecf8427e";
    data.coordinate_system_name = L"CSYS";
    data.coordinate_system = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    data.up_axis = 1;
    data.offset = 0.5;
    data.default_cti = 250;
    data.attributes = {L"RELAY", L"K_RELAY"};
  }

  // Passes the fixture's values one by one, so a test can vary the path and the selection alone.
  // The selection holds indexes into the mesh's components.
  bool write(const fs::path& path, const std::set<int>& selection) const {
    return quorlitex::write_precomputed_component(
        mesh, selection, KestUtil::from_path(path), data.component_name, data.source_name,
        data.source_time, data.source_digest, data.coordinate_system_name, data.coordinate_system,
        data.up_axis, data.offset, data.default_cti, data.attributes);
  }

  KestGeometry::KestMesh mesh;
  PrecomputedComponentExport data;
  ScratchFolder folder;
};

TEST_F(WrittenComponent, ReadBackGivesTheSameCountsValuesAndIndexes) {
  const fs::path path = folder.path / "relay.qxe";
  ASSERT_TRUE(write(path, {0, 2}));  // both place the cube; the tetrahedron is unused
  // Without offset and rotation the loaded component has no placement from outside, just what the
  // file holds.
  const auto loaded = quorlitex::load_precomputed_component(KestUtil::from_path(path), std::nullopt, std::nullopt);
  ASSERT_NE(loaded, nullptr);
  PrecomputedComponentInfo info;
  ASSERT_TRUE(quorlitex::read_precomputed_component_info(KestUtil::from_path(path), info));

  EXPECT_EQ(info.version, 5);
  EXPECT_EQ(info.source_name, data.source_name);
  EXPECT_EQ(info.source_time, data.source_time);
  EXPECT_EQ(info.source_digest, data.source_digest);
  EXPECT_EQ(info.coordinate_system_name, L"CSYS");
  EXPECT_EQ(info.up_axis, 1);
  EXPECT_EQ(info.offset, 0.5);
  EXPECT_EQ(info.default_cti, 250);
  EXPECT_EQ(info.attributes, data.attributes);
  ASSERT_EQ(info.components.size(), 3u);
  EXPECT_EQ(info.components[0].selected, 1);
  // Components that are not selected are still listed in the header, marked with 0; selection
  // decides only what becomes an instance.
  EXPECT_EQ(info.components[1].selected, 0);
  EXPECT_EQ(info.components[2].part_index, 0);
  EXPECT_EQ(info.components[2].transformation(0, 3), 9.0);
  ASSERT_EQ(info.parts.size(), 2u);
  EXPECT_EQ(info.parts[0].name, "cube");
  EXPECT_EQ(info.parts[0].cti, 400);
  EXPECT_EQ(info.parts[0].part_type, 8);  // 7 and 8 trade places
  ASSERT_EQ(info.parts[0].surfaces.size(), mesh.m_parts[0].mesh.m_surfaces.size());
  // The pair is the surface's index and its CTI, and the table gives the real value, not the -1
  // that marks a match with the part.
  EXPECT_EQ(info.parts[0].surfaces[1], (std::pair<int, int>{1, 600}));
  EXPECT_EQ(info.parts[1].name, "tetra");  // unused: no values
  EXPECT_EQ(info.parts[1].cti, -1);
  EXPECT_TRUE(info.parts[1].surfaces.empty());
  ASSERT_TRUE(loaded->stored_alignment);
  expect_matrix_near(*loaded->stored_alignment,
                     quorlitex::compute_alignment_transformation(1, 0.5, data.coordinate_system));

  EXPECT_EQ(loaded->name, L"Relay K1");
  // Two selected components of the same part give two instances but one part mesh, so the geometry
  // is stored once.
  ASSERT_EQ(loaded->instances.size(), 2u);
  EXPECT_EQ(loaded->instances[0].part_mesh_index, 0);
  EXPECT_EQ(loaded->instances[1].vector, (KestMath::Vec3d{4, 5, 6}));
  // Its own shift of 9 in x and the assembly's shift of 5 in z end up in one matrix, so the file
  // needs no assembly.
  EXPECT_EQ(loaded->instances[1].placement(0, 3), 9.0);
  EXPECT_EQ(loaded->instances[1].placement(2, 3), 5.0);  // the assembly's, then its own
  ASSERT_EQ(loaded->part_meshes.size(), 1u);

  const KestGeometry::DequeMesh& cube = mesh.m_parts[0].mesh;
  const PrecomputedComponent::PartMesh& m = loaded->part_meshes[0];
  EXPECT_EQ(m.cti, 400);
  ASSERT_EQ(m.vertices.size(), cube.m_vertices.size());
  ASSERT_EQ(m.halfedges.size(), cube.m_halfedges.size());
  ASSERT_EQ(m.faces.size(), cube.m_faces.size());
  ASSERT_EQ(m.surfaces.size(), cube.m_surfaces.size());
  // The file stores indexes where the mesh has pointers. The id of an element equals its position
  // in its container, and a null pointer corresponds to -1.
  auto id = [](const auto* e) { return e != nullptr ? e->id : -1; };
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    EXPECT_EQ(m.vertices[i].position, cube.m_vertices[i].position);
    EXPECT_EQ(m.vertices[i].halfedge, id(cube.m_vertices[i].halfedge));
    EXPECT_EQ(m.vertices[i].related,
              std::vector<int>(cube.m_vertices[i].partners.begin(), cube.m_vertices[i].partners.end()));
  }
  for (std::size_t i = 0; i < m.halfedges.size(); ++i) {
    const KestGeometry::DequeHalfedge& h = cube.m_halfedges[i];
    EXPECT_EQ(m.halfedges[i].face, id(h.face));
    EXPECT_EQ(m.halfedges[i].next, id(h.next));
    EXPECT_EQ(m.halfedges[i].origin, id(h.origin));
    EXPECT_EQ(m.halfedges[i].prev, id(h.prev));
    EXPECT_EQ(m.halfedges[i].twin, id(h.twin));
    EXPECT_EQ(m.halfedges[i].generator != 0, h.generator);
    EXPECT_EQ(m.halfedges[i].related, std::vector<int>(h.related.begin(), h.related.end()));
  }
  for (std::size_t i = 0; i < m.faces.size(); ++i) {
    const KestGeometry::DequeFace& f = cube.m_faces[i];
    EXPECT_EQ(m.faces[i].surface, f.surface);
    // Repeats the writer's rule: a face whose CTI equals the part's 400 is stored as -1, and other
    // values are stored as they are.
    EXPECT_EQ(m.faces[i].cti, f.attribute == 400 ? -1 : f.attribute);
    EXPECT_EQ(m.faces[i].value_a, f.partner);
    EXPECT_EQ(m.faces[i].value_b, f.surface_type);
    EXPECT_EQ(m.faces[i].normal, f.normal);
    EXPECT_EQ(m.faces[i].first, id(f.first));
    EXPECT_EQ(m.faces[i].inner_loops.size(), f.inner_loops.size());
  }
  // Fixed values for the two interesting faces, so that the check does not rest solely on the rule
  // repeated in the loop.
  EXPECT_EQ(m.faces[0].cti, -1);
  EXPECT_EQ(m.faces[1].cti, 175);
  for (std::size_t i = 0; i < m.surfaces.size(); ++i) {
    const KestGeometry::BrepSurfaceData& s = cube.m_surfaces[i];
    EXPECT_EQ(m.surfaces[i].axis, s.axis);
    EXPECT_EQ(m.surfaces[i].origin, s.origin);
    EXPECT_EQ(m.surfaces[i].first_parameter, s.radius);
    EXPECT_EQ(m.surfaces[i].type, static_cast<int>(s.type));
    EXPECT_EQ(m.surfaces[i].vector, s.reference);
    EXPECT_EQ(m.surfaces[i].faces, std::vector<int>(s.faces.begin(), s.faces.end()));
  }
  // Surfaces follow the same rule as faces: 400 equals the part's value and turns into -1, while
  // 600 is kept.
  EXPECT_EQ(m.surfaces[0].cti, -1);
  EXPECT_EQ(m.surfaces[1].cti, 600);
}

TEST_F(WrittenComponent, OlderVersionsLeaveOutWhatTheyLack) {
  std::size_t previous = 0;
  for (int version = 1; version <= 5; ++version) {
    SCOPED_TRACE(version);
    // Components 0 and 1 place the cube and the tetrahedron, so both part meshes are written in
    // every version.
    const auto bytes = quorlitex::encode_precomputed_component(mesh, {0, 1}, data, version);
    ASSERT_TRUE(bytes);
    // Every version adds at least one field to the one before, so the same mesh must give a longer
    // file each time.
    EXPECT_GT(bytes->size(), previous);
    previous = bytes->size();
    const ReadResult r = read_bytes(*bytes);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.info.version, version);
    EXPECT_EQ(r.component.part_meshes.size(), 2u);
    // Version 1 has no component table, and reading it leaves the list empty rather than failing.
    EXPECT_EQ(r.info.components.size(), version >= 2 ? 3u : 0u);
    EXPECT_EQ(r.info.source_digest, version >= 5 ? data.source_digest : "");
    EXPECT_EQ(r.info.coordinate_system_name, version >= 3 ? L"CSYS" : L"");
    // Before version 4 a named coordinate system leaves no alignment; version 1 and 2 name
    // none, so theirs is derived.
    EXPECT_EQ(r.component.stored_alignment.has_value(), version != 3);
  }
  // The unused tetrahedron's mesh takes the default CTI.
  EXPECT_EQ(read_bytes(*quorlitex::encode_precomputed_component(mesh, {1}, data, 5)).component.part_meshes[0].cti, 250);
}

TEST_F(WrittenComponent, RefusalsAndWriteErrorsLeaveNoFile) {
  const fs::path unused = folder.path / "none.qxe";
  EXPECT_FALSE(write(unused, {}));
  // Indexes that match no component are no error by themselves, but they leave nothing to write,
  // which is refused like an empty selection.
  EXPECT_FALSE(write(unused, {7, -1}));  // names no component
  EXPECT_FALSE(fs::exists(unused));

  // The parent folder does not exist, and the writer must not create it.
  EXPECT_FALSE(write(folder.path / "missing" / "x.qxe", {0}));
  EXPECT_FALSE(fs::exists(folder.path / "missing"));

  // Every write fails on this device; nothing is reported as written.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(write("/dev/full", {0}));
  }

  // A refused export keeps an existing file as it was.
  const fs::path kept = folder.path / "kept.qxe";
  // The file is there before the refused export, so a writer that opened its target first would
  // already have emptied it.
  ComponentFileTest::write_file(kept, "old");
  EXPECT_FALSE(write(kept, {}));
  std::ifstream in(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(fs::directory_iterator(folder.path)->path(), kept);  // no temporary left
}

TEST(ComponentFileLoad, MissingAndDamagedFilesGiveNothing) {
  ScratchFolder folder;
  const FieldBytes file = single_element_file();
  struct Case {
    const char* name;
    // No value means that the file is not created at all, which is different from an empty file.
    std::optional<std::string> bytes;  // none: no file
    bool loads;
  } const cases[] = {
      {"missing.qxe", std::nullopt, false},
      {"good.qxe", file.out, true},
      {"extra.qxe", file.out + "x", false},
      {"short.qxe", file.out.substr(0, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.path / c.name;
    if (c.bytes) ComponentFileTest::write_file(path, *c.bytes);
    const std::wstring wide = KestUtil::from_path(path);
    // A file that cannot be read whole gives a null pointer, and so does one with a single byte
    // too many.
    EXPECT_EQ(quorlitex::load_precomputed_component(wide, std::nullopt, std::nullopt) != nullptr, c.loads);
    PrecomputedComponentInfo info;
    // The header reads as long as the tables are whole.
    EXPECT_EQ(quorlitex::read_precomputed_component_info(wide, info),
              c.bytes.has_value() && c.bytes->size() >= file.offset_of(722));
    KestGeometry::KestMesh mesh(80);
    // Loads in whole mode, where success adds one part for the file's single part mesh; after a
    // failure the mesh must have no parts.
    EXPECT_EQ(KestECAD::load_precomputed_component(mesh, wide, true), c.loads);
    EXPECT_EQ(mesh.m_parts.size(), c.loads ? 1u : 0u);
  }
}

}  // namespace
