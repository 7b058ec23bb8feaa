// The qxt records through ArchiveWithVersion: exact bytes, version handling, failure
// reports and the type texts of the geometry types, corrupt counts and the cancel poll.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/GeometryTypeNames.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "KestGeometry/tests/QxtTestSupport.h"

using namespace qxt_test;
using Reader = ArchiveWithVersion<std::istream>;
using Writer = ArchiveWithVersion<std::ostream>;

namespace {

// Returns what the serializer writes for one value into a fresh stream. The version goes to the
// archive, so single records can be written in an older layout; a whole CAD_Assembly ignores it,
// as the last check of the exact-bytes test shows.
template <class T>
std::string write_bytes(const T& value, int version = kQxtNewestVersion) {
  std::ostringstream out;
  Writer archive(out, version, KestUtil::never_cancel);
  KestUtil::serialize(value, archive);
  return out.str();
}

// Reads one value back and also checks that the stream stands exactly at the end of the bytes, so
// each successful read proves that no field was skipped or left over. When serialize throws, that
// check is not reached and the exception goes to the caller.
template <class T>
T read_bytes(const std::string& bytes, int version = kQxtNewestVersion) {
  std::istringstream in(bytes);
  Reader archive(in, version, KestUtil::never_cancel);
  // Value-initialised, so fields that the version does not carry can be compared with their
  // defaults afterwards.
  T value{};
  KestUtil::serialize(value, archive);
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(bytes.size()));
  return value;
}

// Builds the whole expected message around a type text. For "int" it ends in
// error_while_serializing<int>(void)].
std::string read_report(const std::string& type) {
  return "SerializerException (Read) [auto __cdecl KestUtil::detail::error_while_serializing<" +
         type + ">(void)]";
}

// The report that reading an assembly from `bytes` gives.
std::string assembly_read_failure(const std::string& bytes) {
  // Only SerializerException is turned into text. A std::logic_error of another kind, such as the
  // one for a bad header, passes through and fails the calling test.
  try {
    read_bytes<CAD_Assembly>(bytes);
  } catch (const KestUtil::SerializerException& e) {
    return e.what();
  }
  // A text that no read report can equal, so an unexpected success shows up in the comparison.
  return "no failure";
}

// The expected bytes are put together by hand, and each larger record reuses the bytes of the
// smaller one checked before it. A failure in the surface part therefore also shows in the body
// part.
TEST(QxtFormat, RecordsHaveTheirExactBytes) {
  Surface s = surface(3, Torus, {1, 2, 3}, {0, 0, 1}, 4.5, 0.5, true);
  // The builder sets the tag to -1, so a different value is needed to show that the member itself
  // is written. The id, tag and vector all differ so that swapped fields are noticed.
  s.tag = -2;
  s.source_id = 77;  // not stored
  s.aux_vector = {-1, -2, -3};
  const std::string surface_bytes = Bytes()
                                        .i32(3)
                                        .i32(-2)
                                        .vec3({-1, -2, -3})
                                        .i32(5)
                                        .vec3({1, 2, 3})
                                        .vec3({0, 0, 1})
                                        .f64(4.5)
                                        .f64(0.5)
                                        .u8(1)
                                        .data;
  // Two ints, a vector, an int, two vectors, two doubles and a flag byte: 4 + 4 + 24 + 4 + 24 + 24
  // + 8 + 8 + 1 = 101. There is no padding between the fields.
  EXPECT_EQ(surface_bytes.size(), 101u);
  EXPECT_EQ(write_bytes(s), surface_bytes);

  // Child pairs carry their flag as a 4-byte int.
  const std::vector<std::pair<int, bool>> children = {{7, true}, {-1, false}};
  // The count is followed by 8 bytes per pair, 20 bytes in all. The index -1 checks that the sign
  // survives.
  EXPECT_EQ(write_bytes(children), Bytes().u32(2).i32(7).i32(1).i32(-1).i32(0).data);

  // The part index 5 must not appear in the bytes; a component is tied to its part by the name
  // alone.
  const CAD_Component c(5, "Pin", translation(1, 2, 3), {4, 5, 6});
  Bytes component;
  // The empty text after the name belongs to no member of the component. The writer still has to
  // emit its zero length, or all later fields would shift by four bytes.
  component.text("Pin").text("").vec3({4, 5, 6});
  // The matrix is stored row by row, so the translation 1, 2, 3 ends up as the 4th, 8th and 12th
  // of the 16 doubles.
  for (double e : {1., 0., 0., 1., 0., 1., 0., 2., 0., 0., 1., 3., 0., 0., 0., 1.})
    component.f64(e);
  EXPECT_EQ(write_bytes(c), component.data);

  // The length counts 16-bit units, not bytes: two units give the count 2 and four bytes, low byte
  // first. The empty value consists of its zero count only.
  const PartAttribute attribute{L"k\x00e9", L""};
  EXPECT_EQ(write_bytes(attribute), Bytes().u32(2).u8('k').u8(0).u8(0xE9).u8(0).u32(0).data);

  SolidBody body;
  body.name = "B";
  body.id = 4;
  body.tag = 6;
  body.attributes = {attribute};
  body.surfaces = {s};
  body.vertices = {{1, 2, 3}};
  body.triangles = {{{0, 0, 0}, 0}};
  Bytes expected_body;
  // The 0.0 between id and tag has no member behind it; readers drop it and the writer fills it
  // with zero.
  expected_body.text("B").i32(4).f64(0.0).i32(6).vec3({});
  expected_body.u32(1).wide(L"k\x00e9").wide(L"");
  // The int after the surface count is another dropped field. The vertex and triangle counts then
  // stand side by side, ahead of the first vertex.
  expected_body.u32(1).i32(0).raw(surface_bytes).u32(1).u32(1).vec3({1, 2, 3});
  expected_body.i32(0).i32(0).i32(0).i32(0);
  EXPECT_EQ(write_bytes(body), expected_body.data);

  // The whole file: "1.5" first, the reference sets written empty.
  CAD_Assembly a = two_component_assembly();
  // Version 6 is spelled "1.5" in the header, because the digit after the point is the version
  // minus one.
  EXPECT_EQ(write_bytes(a).substr(0, 3), "1.5");
  EXPECT_EQ(write_bytes(a), lay_out(a, 6));
  // The version of the caller's archive does not matter to the writer.
  EXPECT_EQ(write_bytes(a, 1), lay_out(a, 6));
}

// Each record carries the fields of the archive's version.
TEST(QxtFormat, RecordsFollowTheArchiveVersion) {
  // Node attributes come last in the record, so the version 4 bytes are the version 3 bytes with
  // the attribute list appended. Before version 4 the list is left out altogether, without even a
  // zero count.
  AssemblyNode node;
  node.name = "N";
  node.children = {{1, true}};
  node.attributes = {{L"a", L"b"}};
  const std::string node_v3 = Bytes().text("N").u32(1).i32(1).i32(1).data;
  EXPECT_EQ(write_bytes(node, 3), node_v3);
  EXPECT_EQ(write_bytes(node, 4), node_v3 + Bytes().u32(1).wide(L"a").wide(L"b").data);

  // Part attributes sit between the tag and the reference-set count, so from version 3 on the
  // later fields move. The two closing zeros are the counts of reference sets and bodies.
  SinglePart part;
  part.name = "P";
  part.tag = 2;
  part.attributes = {{L"a", L"b"}};
  EXPECT_EQ(write_bytes(part, 2), Bytes().text("P").i32(2).u32(0).u32(0).data);
  EXPECT_EQ(write_bytes(part, 3),
            Bytes().text("P").i32(2).u32(1).wide(L"a").wide(L"b").u32(0).u32(0).data);

  // The body record is cut where version 5 inserts the attributes, and version 6 puts the name in
  // front of everything. The id and tag of -1 in the head are the defaults of a new SolidBody.
  SolidBody body;
  body.name = "B";
  body.attributes = {{L"a", L"b"}};
  const std::string body_tail = Bytes().u32(0).i32(0).u32(0).u32(0).data;
  const std::string body_head = Bytes().i32(-1).f64(0).i32(-1).vec3({}).data;
  const std::string attributes = Bytes().u32(1).wide(L"a").wide(L"b").data;
  EXPECT_EQ(write_bytes(body, 4), body_head + body_tail);
  EXPECT_EQ(write_bytes(body, 5), body_head + attributes + body_tail);
  EXPECT_EQ(write_bytes(body, 6), Bytes().text("B").data + body_head + attributes + body_tail);

  // Read back in place: what the version lacks keeps its default.
  const SolidBody read = read_bytes<SolidBody>(body_head + body_tail, 4);
  EXPECT_EQ(read.name, "");
  EXPECT_TRUE(read.attributes.empty());
}

// Version and header digit differ by one: "1.0" is version 1 and "1.5" is version 6.
TEST(QxtFormat, HeaderGivesTheVersion) {
  const struct {
    const char* header;
    int version;
  } known[] = {{"1.0", 1}, {"1.1", 2}, {"1.2", 3}, {"1.3", 4}, {"1.4", 5}, {"1.5", 6}};
  for (const auto& k : known)
    EXPECT_EQ(read_version_from_header({k.header[0], k.header[1], k.header[2]}), k.version);
  // Covers the first digit past the newest version, other major numbers, a wrong separator, a
  // misplaced point and blanks. All must give the same message.
  for (const char* bad : {"1.6", "1.9", "2.0", "0.5", "1,0", "11.", "   "}) {
    SCOPED_TRACE(bad);
    try {
      // Three separate characters are passed, without a terminating zero, just as they stand in
      // the file.
      read_version_from_header({bad[0], bad[1], bad[2]});
      FAIL() << "accepted";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Invalid readVersion");
    }
  }

  // Nothing after the header is read.
  std::istringstream in("1.6" + Bytes().text("info").data);
  // The archive's own version 6 is valid, so the exception can only come from the header. The
  // position 3 afterwards shows that the info text behind it was not touched.
  Reader archive(in, 6, KestUtil::never_cancel);
  CAD_Assembly a;
  EXPECT_THROW(KestUtil::serialize(a, archive), std::logic_error);
  EXPECT_EQ(in.tellg(), 3);
}

// The header's version governs the records, not the version of the caller's archive.
TEST(QxtFormat, HeaderVersionGovernsTheRecords) {
  // Version 1 has no node list, so a reader that trusted the archive's 6 would take the component
  // count for a node count. Version 4 has node and part attributes but neither attributes nor a
  // name for bodies.
  CAD_Assembly a = two_component_assembly();
  for (int version : {1, 4}) {
    SCOPED_TRACE(version);
    std::istringstream in(lay_out(a, version));
    Reader archive(in, 6, KestUtil::never_cancel);
    CAD_Assembly read;
    KestUtil::serialize(read, archive);
    // Part indices are not in the file. They must be resolved here because as_read resolves them
    // on the expected side too.
    read.resolve_part_indices();
    expect_equal(as_read(a, version), read);
  }
}

// Puts conspicuous values into the fields that have no member. The model must come back unchanged,
// which needs each of these fields to be read at its full length, since a wrong length would shift
// everything behind it.
TEST(QxtFormat, DroppedFieldsAreConsumed) {
  CAD_Assembly a = two_component_assembly();
  DroppedFields dropped;
  dropped.component_text = std::string(300, 'x');
  // The sets are written into both parts, with names out of sorted order, an empty name and an
  // empty reference list.
  dropped.reference_sets = {{"old", {1, 2, 3}}, {"", {-7}}, {"dup", {}}};
  dropped.body_double = -1e300;
  dropped.body_int = -1;
  // A child flag is true for any nonzero int, so -5 must read as true just like 1.
  dropped.true_flag = -5;
  CAD_Assembly read = read_bytes<CAD_Assembly>(lay_out(a, 6, dropped));
  read.resolve_part_indices();
  expect_equal(as_read(a, 6), read);
}

// Reading into a used assembly: vectors take the file's sizes and their records are read in
// place, so members the file does not carry keep what they held.
TEST(QxtFormat, ReadingResizesAndReadsInPlace) {
  // The target starts with two nodes, two components and two parts, while the file holds none, one
  // and one. Surfaces must shrink from 40 to 6 and vertices grow from 3 to 8, so both directions
  // are covered.
  CAD_Assembly a = two_component_assembly();
  fill_unstored(a);
  a.parts[0].bodies[0].surfaces.resize(40);
  a.parts[0].bodies[0].vertices.resize(3);
  CAD_Assembly file;
  file.name = "Cube";
  file.parts = {cube_part("Cube")};
  file.components = {CAD_Component(-1, "Cube", translation(1, 1, 1), {})};
  std::istringstream in(lay_out(file, 6));
  Reader archive(in, 6, KestUtil::never_cancel);
  KestUtil::serialize(a, archive);
  EXPECT_TRUE(a.nodes.empty());
  ASSERT_EQ(a.components.size(), 1u);
  EXPECT_EQ(a.components[0].part_index, 42);  // not stored: kept
  EXPECT_EQ(a.components[0].transformation, translation(1, 1, 1));
  ASSERT_EQ(a.parts.size(), 1u);
  // This comparison includes source_id, which fill_unstored had set to 99 on the first six
  // surfaces. It therefore asks for surfaces with the default source_id, unlike the component
  // above, whose part index is kept.
  expect_equal(file.parts[0].bodies[0], a.parts[0].bodies[0]);
  EXPECT_EQ(a.part_index_by_name.size(), 1u);  // only resolving rebuilds it
}

// Each input breaks off inside one value, and the report must name the basic type being read
// there, not the record or vector around it.
TEST(QxtFormat, ReportsNameTheInnermostValue) {
  // The three prefixes build on each other: header with two empty texts, then one part up to its
  // tag, then one body up to its auxiliary vector. A case only adds the fields from there to the
  // break.
  const std::string v6 = Bytes().raw("1.5").text("").text("").data;
  const std::string one_part = v6 + Bytes().u32(0).u32(0).u32(1).text("P").i32(0).data;
  const std::string body_start =
      one_part + Bytes().u32(0).u32(0).u32(1).text("b").i32(1).f64(0).i32(0).vec3({}).data;
  // In "surface flag" the 100 zero bytes are a whole 101-byte surface without its last byte, so
  // bool is reported. In "attribute unit" two units are announced but three bytes follow, which
  // cuts the second unit in half. Strings with embedded zeros are given an explicit length, as a
  // plain literal would end at the first zero.
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"empty", "", "char"},
      {"header", "1.", "char"},
      {"text length", "1.5" + std::string(2, '\0'), "unsigned int"},
      {"text", Bytes().raw("1.5").u32(5).raw("ab").data, "char"},
      {"node count", v6, "unsigned int"},
      {"child flag", v6 + Bytes().u32(1).text("n").u32(1).i32(0).raw(std::string("\1\0", 2)).data,
       "int"},
      {"attribute unit",
       v6 + Bytes().u32(1).text("n").u32(0).u32(1).u32(2).raw(std::string("a\0b", 3)).data,
       "wchar_t"},
      {"component vector", v6 + Bytes().u32(0).u32(1).text("P").text("").f64(1).raw("abc").data,
       "double"},
      {"reference set", one_part + Bytes().u32(0).u32(1).text("s").u32(2).i32(4).data, "int"},
      {"body id", one_part + Bytes().u32(0).u32(0).u32(1).text("b").raw("\1").data, "int"},
      {"surface flag", body_start + Bytes().u32(0).u32(1).i32(0).raw(std::string(100, '\0')).data,
       "bool"},
      {"triangle count", body_start + Bytes().u32(0).u32(0).i32(0).u32(1).data, "unsigned int"},
      {"vertex", body_start + Bytes().u32(0).u32(0).i32(0).u32(1).u32(0).f64(1).f64(2).data,
       "double"},
      {"triangle", body_start + Bytes().u32(0).u32(0).i32(0).u32(0).u32(1).i32(0).i32(0).data,
       "int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(assembly_read_failure(c.bytes), read_report(c.type));
  }

  // Every proper prefix of a file fails with a read report.
  const std::string full = lay_out(two_component_assembly(), 6);
  // Starts at size 0 and stops one byte short of the full file, so each possible break is tried
  // once.
  for (std::size_t size = 0; size < full.size(); ++size) {
    const std::string text = assembly_read_failure(full.substr(0, size));
    // rfind with position 0 tests for a prefix. The assertion is fatal, so the first bad size ends
    // the test instead of flooding the output.
    ASSERT_EQ(text.rfind("SerializerException (Read) [", 0), 0u) << "size " << size;
  }
  // The complete file must succeed; otherwise the loop above could pass for a reason other than
  // the missing bytes.
  EXPECT_EQ(assembly_read_failure(full), "no failure");
}

TEST(QxtFormat, WriteFailureNamesTheFirstValue) {
  std::ostream broken(nullptr);  // every write fails
  Writer archive(broken, 6, KestUtil::never_cancel);
  try {
    KestUtil::serialize(two_component_assembly(), archive);
    FAIL() << "nothing thrown";
  } catch (const std::exception& e) {
    // The first thing written is the header, character by character as far as the report goes, so
    // char is named and not CAD_Assembly.
    EXPECT_STREQ(e.what(),
                 "SerializerException (Write) [auto __cdecl "
                 "KestUtil::detail::error_while_serializing<char>(void)]");
  }
}

// Every type the assembly file serializes, and the geometry types of the session file.
TEST(QxtFormat, TypeTextsOfTheGeometryTypes) {
  // The texts are fixed strings to be matched to the character: class, struct or enum stands
  // before each such type, commas have no space after them, nested closing brackets are separated
  // by a space, and default comparators and allocators are spelled out. DeprecatedReferenceSet has
  // no namespace in its text.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {KestUtil::detail::error_while_serializing<char>(), "char"},
      {KestUtil::detail::error_while_serializing<int>(), "int"},
      {KestUtil::detail::error_while_serializing<unsigned int>(), "unsigned int"},
      {KestUtil::detail::error_while_serializing<double>(), "double"},
      {KestUtil::detail::error_while_serializing<bool>(), "bool"},
      {KestUtil::detail::error_while_serializing<wchar_t>(), "wchar_t"},
      {KestUtil::detail::error_while_serializing<std::pair<int, bool>>(),
       "struct std::pair<int,bool>"},
      {KestUtil::detail::error_while_serializing<std::array<char, 3>>(),
       "class std::array<char,3>"},
      {KestUtil::detail::error_while_serializing<std::string>(),
       "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >"},
      {KestUtil::detail::error_while_serializing<std::wstring>(),
       "class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class "
       "std::allocator<wchar_t> >"},
      {KestUtil::detail::error_while_serializing<std::set<int>>(),
       "class std::set<int,struct std::less<int>,class std::allocator<int> >"},
      {KestUtil::detail::error_while_serializing<std::vector<std::pair<int, bool>>>(),
       "class std::vector<struct std::pair<int,bool>,class std::allocator<struct "
       "std::pair<int,bool> > >"},
      {KestUtil::detail::error_while_serializing<KestMesh>(), "class KestGeometry::KestMesh"},
      {KestUtil::detail::error_while_serializing<KestPart>(), "class KestGeometry::KestPart"},
      {KestUtil::detail::error_while_serializing<KestPartType>(),
       "enum KestGeometry::KestPartType"},
      {KestUtil::detail::error_while_serializing<SurfaceType>(), "enum KestGeometry::SurfaceType"},
      {KestUtil::detail::error_while_serializing<KestMath::Vec3i>(), "class KestMath::Vec3i"},
      {KestUtil::detail::error_while_serializing<CAD_Assembly>(),
       "class KestGeometry::CAD_Assembly"},
      {KestUtil::detail::error_while_serializing<AssemblyNode>(),
       "struct KestGeometry::AssemblyNode"},
      {KestUtil::detail::error_while_serializing<CAD_Component>(),
       "struct KestGeometry::CAD_Component"},
      {KestUtil::detail::error_while_serializing<SinglePart>(), "struct KestGeometry::SinglePart"},
      {KestUtil::detail::error_while_serializing<SolidBody>(), "struct KestGeometry::SolidBody"},
      {KestUtil::detail::error_while_serializing<Surface>(), "struct KestGeometry::Surface"},
      {KestUtil::detail::error_while_serializing<PartAttribute>(),
       "struct KestGeometry::PartAttribute"},
      {KestUtil::detail::error_while_serializing<DeprecatedReferenceSet>(),
       "struct DeprecatedReferenceSet"},
      {KestUtil::detail::error_while_serializing<std::set<DeprecatedReferenceSet>>(),
       "class std::set<struct DeprecatedReferenceSet,struct std::less<struct "
       "DeprecatedReferenceSet>,class std::allocator<struct DeprecatedReferenceSet> >"},
      {KestUtil::detail::error_while_serializing<std::vector<AssemblyNode>>(),
       "class std::vector<struct KestGeometry::AssemblyNode,class std::allocator<struct "
       "KestGeometry::AssemblyNode> >"},
      {KestUtil::detail::error_while_serializing<std::vector<CAD_Component>>(),
       "class std::vector<struct KestGeometry::CAD_Component,class std::allocator<struct "
       "KestGeometry::CAD_Component> >"},
      {KestUtil::detail::error_while_serializing<std::vector<PartAttribute>>(),
       "class std::vector<struct KestGeometry::PartAttribute,class std::allocator<struct "
       "KestGeometry::PartAttribute> >"},
      {KestUtil::detail::error_while_serializing<std::vector<SinglePart>>(),
       "class std::vector<struct KestGeometry::SinglePart,class std::allocator<struct "
       "KestGeometry::SinglePart> >"},
      {KestUtil::detail::error_while_serializing<std::vector<SolidBody>>(),
       "class std::vector<struct KestGeometry::SolidBody,class std::allocator<struct "
       "KestGeometry::SolidBody> >"},
  };
  for (const auto& [actual, name] : texts)
    EXPECT_EQ(actual, "auto __cdecl KestUtil::detail::error_while_serializing<" + name + ">(void)");

  // "Write" has one letter more than "Read", which is the whole difference in length between the
  // two messages.
  const std::string read = KestUtil::detail::read_failure<CAD_Assembly>().what();
  const std::string write = KestUtil::detail::write_failure<CAD_Assembly>().what();
  EXPECT_EQ(read, read_report("class KestGeometry::CAD_Assembly"));
  EXPECT_EQ(write.size(), read.size() + 1);
  EXPECT_EQ(write.back(), ']');
  // 28 characters up to the bracket, 13 for the return type and calling convention, 42 up to the
  // angle bracket, 28 for the type text and 8 to close make 119.
  EXPECT_EQ(std::string(KestUtil::detail::read_failure<KestMesh>().what()).size(), 119u);
  EXPECT_EQ(std::string(KestUtil::detail::write_failure<KestMesh>().what()).size(), 120u);
}

// A corrupt count fails on the data instead of sizing a container to it.
TEST(QxtFormat, HugeCountsFailOnTheData) {
  // Both prefixes end right before a count: v6 before the node count, body before the surface
  // count.
  const std::string v6 = Bytes().raw("1.5").text("").text("").data;
  const std::string body =
      v6 + Bytes().u32(0).u32(0).u32(1).text("P").i32(0).u32(0).u32(0).u32(1).text("b").data +
      Bytes().i32(1).f64(0).i32(0).vec3({}).u32(0).data;
  // Each case announces about four billion elements but supplies at most one. In "nodes" the first
  // node is complete, so the failure comes at the text length of the second; in "vertices" the y
  // of the first vertex is missing.
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"info", Bytes().raw("1.5").u32(0xFFFFFFFF).raw("x").data, "char"},
      {"nodes", v6 + Bytes().u32(0xFFFFFFFF).text("n").u32(0).u32(0).data, "unsigned int"},
      {"components", v6 + Bytes().u32(0).u32(0xFFFFFFF0).data, "unsigned int"},
      {"surfaces", body + Bytes().u32(0xFFFFFFFF).i32(0).data, "int"},
      {"vertices", body + Bytes().u32(0).i32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).f64(1).data,
       "double"},
      {"reference sets",
       v6 + Bytes().u32(0).u32(0).u32(1).text("P").i32(0).u32(0).data +
           Bytes().u32(0xFFFFFFFF).text("s").u32(0).data,
       "unsigned int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(assembly_read_failure(c.bytes), read_report(c.type));
    // Reserving room for 0xFFFFFFFF vertices of 24 bytes would ask for about 103 GB. The time
    // limit also catches a reader that keeps looping over the count after the data has ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// The body's own counts grow its vectors in bounded steps as well.
TEST(QxtFormat, HugeBodyCountsGrowInBoundedSteps) {
  // The file announces 0xFFFFFFFF vertices and no triangles, then holds a single vertex.
  const std::string bytes = Bytes().text("b").i32(1).f64(0).i32(0).vec3({}).u32(0).data +
                            Bytes().u32(0).i32(0).u32(0xFFFFFFFF).u32(0).vec3({1, 2, 3}).data;
  std::istringstream in(bytes);
  Reader archive(in, 6, KestUtil::never_cancel);
  // Declared outside the throwing call so that what was read before the failure can be inspected;
  // the body is not rolled back.
  SolidBody body;
  EXPECT_THROW(KestUtil::serialize(body, archive), KestUtil::SerializerException);
  EXPECT_GE(body.vertices.size(), 1u);
  // The vector may have grown by one step at most, since the second vertex already fails.
  EXPECT_LE(body.vertices.size() * sizeof(Vec3), KestUtil::detail::kGrowthStepBytes);
  EXPECT_EQ(body.vertices[0], Vec3(1, 2, 3));
}

// A poll that says yes at once must leave both the target and the stream untouched, and the call
// returns normally instead of throwing. A caller therefore cannot tell a cancelled read from a
// complete one by exceptions.
TEST(QxtFormat, CancelledValuesKeepTheirContent) {
  const std::string bytes = lay_out(two_component_assembly(), 6);
  std::istringstream in(bytes);
  Reader archive(in, 6, [] { return true; });
  CAD_Assembly a;
  a.name = "kept";
  KestUtil::serialize(a, archive);
  EXPECT_EQ(a.name, "kept");
  EXPECT_EQ(in.tellg(), 0);

  std::ostringstream out;
  Writer writer(out, 6, [] { return true; });
  KestUtil::serialize(two_component_assembly(), writer);
  EXPECT_TRUE(out.str().empty());

  // Cancelling after the header and two texts: the outer archive's poll is not asked for
  // the records, which are always read whole.
  int asked = 0;
  std::istringstream again(bytes);
  // The poll answers yes from the 101st question on. The file holds far more than 100 values, so
  // polling for each of them would cut the read short; both components and the end position show
  // that it ran through.
  Reader counting(again, 6, [&asked] { return ++asked > 100; });
  CAD_Assembly b;
  KestUtil::serialize(b, counting);
  EXPECT_EQ(b.components.size(), 2u);
  EXPECT_EQ(again.tellg(), static_cast<std::streamoff>(bytes.size()));
}

}  // namespace
