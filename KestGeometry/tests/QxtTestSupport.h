/*
 * Supplies both sides of the comparisons in the qxt tests. A model from the builders goes through
 * lay_out, which gives the bytes of a chosen file version, while as_read turns the same model into
 * what a reader of that version must return; expect_equal then compares the two. The version
 * limits in lay_out and as_read mirror each other and have to change together. DroppedFields feeds
 * lay_out with values that have no place in the model, so as_read knows nothing of them.
 * TempFolder stands apart and gives tests that need real files a folder of their own.
 */
#pragma once
// Helpers of the qxt tests: a byte builder that lays out assembly files by hand from the
// record tables (independently of the serializers), small model builders, and a member by
// member comparison of assemblies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"

namespace qxt_test {

using namespace KestGeometry;

// Little-endian bytes, appended field by field.
class Bytes {
 public:
  // Adds no length, so it serves for the header, for finished records and for fields that a test
  // cuts off on purpose.
  Bytes& raw(const std::string& s) {
    data += s;
    return *this;
  }
  Bytes& u8(unsigned char b) {
    data += static_cast<char>(b);
    return *this;
  }
  Bytes& i32(std::int32_t v) { return number(v); }
  Bytes& u32(std::uint32_t v) { return number(v); }
  Bytes& f64(double v) { return number(v); }
  // A 4-byte count and then the bytes, without a terminator: "Pin" takes 7 bytes.
  Bytes& text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    return raw(s);
  }
  // UTF-16 code units, two bytes each.
  Bytes& wide(const std::wstring& s) {
    // The count is in units, and only the low 16 bits of each wchar_t are written. Where wchar_t
    // is wider, the string must already hold UTF-16 units, with surrogate pairs as two elements.
    // The unit 0xD83D becomes the bytes 3D D8.
    u32(static_cast<std::uint32_t>(s.size()));
    for (wchar_t c : s) {
      u8(static_cast<unsigned char>(c & 0xFF));
      u8(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return *this;
  }
  Bytes& vec3(const Vec3& v) { return f64(v.x).f64(v.y).f64(v.z); }

  // Public so that a chain of calls can end in .data and yield the string directly.
  std::string data;

 private:
  // Copies the value as it lies in memory, so the result is little-endian only on a little-endian
  // host. There, i32(5) appends 05 00 00 00.
  template <class N>
  Bytes& number(N v) {
    char b[sizeof(N)];
    std::memcpy(b, &v, sizeof(N));
    data.append(b, sizeof(N));
    return *this;
  }
};

// What a file carries beyond the model: the fields that readers drop, and the value of a
// set child flag. A writer writes the defaults.
struct DroppedFields {
  // Written after the part name of each component, the same text for all of them.
  std::string component_text;
  // Repeated in each part of the file.
  std::vector<DeprecatedReferenceSet> reference_sets;  // in file order
  // Stands between the id and the tag of each body.
  double body_double = 0.0;
  // Stands between the surface count and the first surface of each body.
  int body_int = 0;
  // Readers take any nonzero value as true; a false flag is laid out as 0 regardless of this
  // member.
  int true_flag = 1;
};

inline void lay_out_attributes(Bytes& b, const std::vector<PartAttribute>& attributes) {
  b.u32(static_cast<std::uint32_t>(attributes.size()));
  for (const PartAttribute& a : attributes) b.wide(a.key).wide(a.value);
}

// The assembly file of `version`, laid out from the record tables.
inline std::string lay_out(const CAD_Assembly& a, int version, const DroppedFields& d = {}) {
  // The version decides only whether a field is present. Fields that are present keep the same
  // order in each version, so an older layout is the newest one with pieces left out.
  Bytes b;
  // Version 6 gives '0' + 5 and so "1.5". The header has room for a single digit.
  b.raw("1.").u8(static_cast<unsigned char>('0' + version - 1));
  b.text(a.info).text(a.name);
  // Version 1 has no node list at all, not even a zero count; the component count follows the name
  // directly.
  if (version >= 2) {
    b.u32(static_cast<std::uint32_t>(a.nodes.size()));
    for (const AssemblyNode& n : a.nodes) {
      b.text(n.name).u32(static_cast<std::uint32_t>(n.children.size()));
      for (const auto& [index, is_assembly] : n.children)
        b.i32(index).i32(is_assembly ? d.true_flag : 0);
      if (version >= 4) lay_out_attributes(b, n.attributes);
    }
  }
  b.u32(static_cast<std::uint32_t>(a.components.size()));
  for (const CAD_Component& c : a.components) {
    // A component named "Cube" with an empty dropped text takes 8 + 4 + 24 + 128 = 164 bytes. Its
    // part index is left out.
    b.text(c.part_name).text(d.component_text).vec3(c.aux_vector);
    for (double e : c.transformation.elements()) b.f64(e);
  }
  b.u32(static_cast<std::uint32_t>(a.parts.size()));
  for (const SinglePart& p : a.parts) {
    b.text(p.name).i32(p.tag);
    if (version >= 3) lay_out_attributes(b, p.attributes);
    // The count is present in all versions, even when there are no sets.
    b.u32(static_cast<std::uint32_t>(d.reference_sets.size()));
    for (const DeprecatedReferenceSet& s : d.reference_sets) {
      b.text(s.name).u32(static_cast<std::uint32_t>(s.references.size()));
      for (int r : s.references) b.i32(r);
    }
    b.u32(static_cast<std::uint32_t>(p.bodies.size()));
    for (const SolidBody& body : p.bodies) {
      // The name was put in front of the id, so a reader that has the version wrong goes astray
      // from the first field of the body.
      if (version >= 6) b.text(body.name);
      b.i32(body.id).f64(d.body_double).i32(body.tag).vec3(body.aux_vector);
      if (version >= 5) lay_out_attributes(b, body.attributes);
      b.u32(static_cast<std::uint32_t>(body.surfaces.size())).i32(d.body_int);
      for (const Surface& s : body.surfaces) {
        b.i32(s.id).i32(s.tag).vec3(s.aux_vector).i32(s.type).vec3(s.origin).vec3(s.axis);
        // This flag takes one byte, whereas the child flags of nodes take four.
        b.f64(s.radius).f64(s.second_parameter).u8(s.flag ? 1 : 0);
      }
      // Both counts come before either array, so the triangle count must be read before the first
      // vertex.
      b.u32(static_cast<std::uint32_t>(body.vertices.size()));
      b.u32(static_cast<std::uint32_t>(body.triangles.size()));
      for (const Vec3& v : body.vertices) b.vec3(v);
      for (const BodyTriangle& t : body.triangles)
        b.i32(t.vertices[0]).i32(t.vertices[1]).i32(t.vertices[2]).i32(t.surface);
    }
  }
  return b.data;
}

// ---- model builders --------------------------------------------------------------------

inline KestMath::Transformation translation(double x, double y, double z) {
  // Relies on a new Transformation being the identity, and then sets only the last column.
  KestMath::Transformation m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// The tag is fixed at -1, and source_id and aux_vector keep their defaults. Tests that need other
// values set them on the result.
inline Surface surface(int id, SurfaceType type, Vec3 origin, Vec3 axis, double radius = 0.0,
                       double second = 0.0, bool flag = false) {
  Surface s;
  s.id = id;
  s.tag = -1;
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = radius;
  s.second_parameter = second;
  s.flag = flag;
  return s;
}

// Axis-aligned cube [0, size]^3: six planes (surface j is face j), two triangles per face,
// outward normals.
inline SolidBody cube_body(double size = 1.0, int id = 0) {
  SolidBody b;
  b.id = id;
  b.tag = 5;
  b.name = "Cube body";
  // The bits of i select the corner: bit 0 is x, bit 1 is y and bit 2 is z. Vertex 5 (binary 101)
  // is (size, 0, size).
  for (int i = 0; i < 8; ++i)
    b.vertices.push_back({(i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size});
  const double h = size / 2;
  // The corner order sets the direction of the normal. Face 0 goes 0, 2, 3, and the cross product
  // of its edges from corner 0 points to -z, out of the cube. Centres and normals below must stay
  // in the same face order.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const Vec3 centres[6] = {{h, h, 0},    {h, h, size}, {h, 0, h},
                           {h, size, h}, {0, h, h},    {size, h, h}};
  const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    b.surfaces.push_back(surface(f, Plane, centres[f], normals[f]));
    const int* q = quads[f];
    // Each quad is split along the diagonal from its first to its third corner, which keeps the
    // turning direction. Face 0 becomes (0, 2, 3) and (0, 3, 1).
    b.triangles.push_back({{q[0], q[1], q[2]}, f});
    b.triangles.push_back({{q[0], q[2], q[3]}, f});
  }
  return b;
}

// Tetrahedron whose four faces carry the curved surface kinds, with attributes.
inline SolidBody curved_body(int id) {
  SolidBody b;
  b.id = id;
  b.tag = -1;
  b.name = "Curved \xC3\xA9";  // UTF-8 bytes are carried as they are
  b.aux_vector = {0.25, -0.5, 1e-12};
  // The second attribute has an empty key, which must be kept like any other.
  b.attributes = {{L"Finish", L"Eloxiert"}, {L"", L"empty key"}};
  b.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  b.surfaces = {surface(0, Cylinder, {0, 0, 0}, {0, 0, 1}, 1.5, 0.0, true),
                surface(1, Cone, {1, 1, 0}, {0, 1, 0}, 0.75, 0.5235987755982988),
                surface(2, Sphere, {0.5, 0.5, 0.5}, {0, 0, 1}, 2.0),
                surface(3, Torus, {0, 0, 1}, {1, 0, 0}, 3.0, 0.25, true)};
  // Differs from the builder's -1, as the vector on the next surface differs from its default, so
  // a value read into the wrong surface is noticed.
  b.surfaces[2].tag = 17;
  b.surfaces[3].aux_vector = {9, 8, 7};
  b.triangles = {{{0, 2, 1}, 0}, {{0, 1, 3}, 1}, {{0, 3, 2}, 2}, {{1, 2, 3}, 3}};
  return b;
}

inline SinglePart cube_part(const std::string& name = "Cube") {
  SinglePart p;
  p.name = name;
  p.tag = 0;
  p.bodies = {cube_body()};
  return p;
}

// Three bodies: a cube, a curved tetrahedron and an empty body with a freeform surface.
inline SinglePart three_body_part() {
  SinglePart p;
  p.name = "Triple";
  p.tag = 12;
  // The second value starts with a surrogate pair, so it counts five units for four visible
  // characters, the space included.
  p.attributes = {{L"Material", L"PA66 GF30"}, {L"Note", std::wstring(L"\xD83D\xDE00 ok")}};
  // Has one surface but no vertices or triangles, which exercises zero counts in a body that is
  // not entirely empty. Its tag and vector stay at their defaults.
  SolidBody empty;
  empty.id = 2;
  empty.name = "";
  empty.surfaces = {surface(0, Freeform, {}, {})};
  p.bodies = {cube_body(2.0, 0), curved_body(1), empty};
  return p;
}

// Two components under a root node with a sub-node, each placing one of two parts.
inline CAD_Assembly two_component_assembly() {
  CAD_Assembly a;
  a.name = "Housing";
  a.info = "Exported 2024-03-05";
  a.parts = {cube_part("Cube"), three_body_part()};
  // Components refer to parts by name; the index stays -1 until resolve_part_indices fills it.
  // Taken row by row, the second matrix is a quarter turn about z plus a shift by (4, 5, 6), so
  // swapped rows and columns would show.
  a.components = {
      CAD_Component(-1, "Cube", translation(10, 0, -2.5), {1, 2, 3}),
      CAD_Component(-1, "Triple",
                    KestMath::Transformation(0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1), {})};
  AssemblyNode root;
  root.name = "Root";
  // The flag tells what the index points into: {1, true} is node 1, the sub-node, and {0, false}
  // is component 0.
  root.children = {{1, true}, {0, false}};
  root.attributes = {{L"Customer", L"ACME"}};
  AssemblyNode sub;
  sub.name = "Sub";
  sub.children = {{1, false}};
  a.nodes = {root, sub};
  return a;
}

// Values in the members a file does not store, which must come back as defaults.
inline void fill_unstored(CAD_Assembly& a) {
  // None of the members set here is read by lay_out, so the bytes are the same with or without
  // this call.
  for (AssemblyNode& n : a.nodes) {
    n.is_root = true;
    n.second_name = "second";
    n.transformation = translation(1, 2, 3);
  }
  for (CAD_Component& c : a.components) c.part_index = 42;
  for (SinglePart& p : a.parts)
    for (SolidBody& b : p.bodies)
      for (Surface& s : b.surfaces) s.source_id = 99;
  // Replaces the whole map with an entry that matches no part of the builders.
  a.part_index_by_name = {{"stale", 7}};
}

// What reading a file of `version` written from `a` yields: the members that version does
// not carry and the unstored ones at their defaults, part indices resolved.
inline CAD_Assembly as_read(CAD_Assembly a, int version) {
  // Works on its own copy, so the caller's model stays as it was. For version 4, nodes and their
  // attributes stay, while body attributes and names are cleared.
  if (version < 2) a.nodes.clear();
  for (AssemblyNode& n : a.nodes) {
    n.is_root = false;
    n.second_name.clear();
    n.transformation = KestMath::Transformation();
    if (version < 4) n.attributes.clear();
  }
  for (SinglePart& p : a.parts) {
    if (version < 3) p.attributes.clear();
    for (SolidBody& b : p.bodies) {
      if (version < 5) b.attributes.clear();
      if (version < 6) b.name.clear();
      for (Surface& s : b.surfaces) s.source_id = 0;
    }
  }
  // Part indices are not reset to a default but computed here, so the assembly that was read must
  // be resolved as well before the two are compared.
  a.resolve_part_indices();
  return a;
}

// ---- comparison ------------------------------------------------------------------------

inline void expect_equal(const std::vector<PartAttribute>& e, const std::vector<PartAttribute>& a) {
  // A fatal assertion leaves only this helper, not the test that called it. It protects the
  // indexing below when the lengths differ.
  ASSERT_EQ(e.size(), a.size());
  for (std::size_t i = 0; i < e.size(); ++i) {
    // Compared as a plain condition, so a failure names the position and does not try to print the
    // wide text.
    EXPECT_TRUE(e[i].key == a[i].key) << "attribute " << i << " key";
    EXPECT_TRUE(e[i].value == a[i].value) << "attribute " << i << " value";
  }
}

// Doubles are compared exactly, without a tolerance, because the file stores all eight bytes of
// each.
inline void expect_equal(const Surface& e, const Surface& a) {
  EXPECT_EQ(e.id, a.id);
  EXPECT_EQ(e.tag, a.tag);
  EXPECT_EQ(e.source_id, a.source_id);
  EXPECT_EQ(e.aux_vector, a.aux_vector);
  EXPECT_EQ(e.type, a.type);
  EXPECT_EQ(e.origin, a.origin);
  EXPECT_EQ(e.axis, a.axis);
  EXPECT_EQ(e.radius, a.radius);
  EXPECT_EQ(e.second_parameter, a.second_parameter);
  EXPECT_EQ(e.flag, a.flag);
}

inline void expect_equal(const SolidBody& e, const SolidBody& a) {
  EXPECT_EQ(e.id, a.id);
  EXPECT_EQ(e.name, a.name);
  EXPECT_EQ(e.tag, a.tag);
  EXPECT_EQ(e.aux_vector, a.aux_vector);
  expect_equal(e.attributes, a.attributes);
  ASSERT_EQ(e.surfaces.size(), a.surfaces.size());
  for (std::size_t i = 0; i < e.surfaces.size(); ++i) {
    // The traces of the nested calls add up, so a failure deep in an assembly reads as part, body
    // and surface number.
    SCOPED_TRACE("surface " + std::to_string(i));
    expect_equal(e.surfaces[i], a.surfaces[i]);
  }
  EXPECT_EQ(e.vertices, a.vertices);
  ASSERT_EQ(e.triangles.size(), a.triangles.size());
  for (std::size_t i = 0; i < e.triangles.size(); ++i) {
    EXPECT_EQ(e.triangles[i].vertices, a.triangles[i].vertices) << "triangle " << i;
    EXPECT_EQ(e.triangles[i].surface, a.triangles[i].surface) << "triangle " << i;
  }
}

// Every member, the unstored ones included.
inline void expect_equal(const CAD_Assembly& e, const CAD_Assembly& a) {
  // The map is compared too, so both assemblies must have been resolved, or neither.
  EXPECT_EQ(e.name, a.name);
  EXPECT_EQ(e.info, a.info);
  EXPECT_EQ(e.part_index_by_name, a.part_index_by_name);
  ASSERT_EQ(e.nodes.size(), a.nodes.size());
  for (std::size_t i = 0; i < e.nodes.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    EXPECT_EQ(e.nodes[i].is_root, a.nodes[i].is_root);
    EXPECT_EQ(e.nodes[i].name, a.nodes[i].name);
    EXPECT_EQ(e.nodes[i].second_name, a.nodes[i].second_name);
    EXPECT_EQ(e.nodes[i].children, a.nodes[i].children);
    expect_equal(e.nodes[i].attributes, a.nodes[i].attributes);
    EXPECT_EQ(e.nodes[i].transformation, a.nodes[i].transformation);
  }
  ASSERT_EQ(e.components.size(), a.components.size());
  for (std::size_t i = 0; i < e.components.size(); ++i) {
    SCOPED_TRACE("component " + std::to_string(i));
    EXPECT_EQ(e.components[i].part_index, a.components[i].part_index);
    EXPECT_EQ(e.components[i].part_name, a.components[i].part_name);
    EXPECT_EQ(e.components[i].transformation, a.components[i].transformation);
    EXPECT_EQ(e.components[i].aux_vector, a.components[i].aux_vector);
  }
  ASSERT_EQ(e.parts.size(), a.parts.size());
  for (std::size_t i = 0; i < e.parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    EXPECT_EQ(e.parts[i].name, a.parts[i].name);
    EXPECT_EQ(e.parts[i].tag, a.parts[i].tag);
    expect_equal(e.parts[i].attributes, a.parts[i].attributes);
    ASSERT_EQ(e.parts[i].bodies.size(), a.parts[i].bodies.size());
    for (std::size_t j = 0; j < e.parts[i].bodies.size(); ++j) {
      SCOPED_TRACE("body " + std::to_string(j));
      expect_equal(e.parts[i].bodies[j], a.parts[i].bodies[j]);
    }
  }
}

// ---- files -----------------------------------------------------------------------------

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side apart, and the counter separates the
  // tests within one process. A folder left behind by an earlier process with the same id is
  // removed first.
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder = std::filesystem::temp_directory_path() /
             ("qxt_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // A test may have taken away permissions on the folder, which would stop the removal, so the
    // owner's rights are added back first. Errors go to the code and not to exceptions, so
    // cleaning up cannot fail a test.
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes from being translated. The temporary stream closes at the end of
    // the statement, so the file is complete when the path is returned. An existing file is
    // replaced.
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A file that cannot be opened gives an empty string, the same as an empty file. The buffer
  // iterator does not skip white space.
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Sorted because the directory iterator gives no fixed order. Only the top level is listed,
  // subfolders included by name.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Set in SetUp, so a derived fixture with its own SetUp has to call this one before using it.
  std::filesystem::path folder;
};

}  // namespace qxt_test
