// ImportQXT and ExportQXT: round trips, hand-laid files of every older version, the checks
// on the indices read, and the guarded writing of new files.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/tests/QxtTestSupport.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/serialization/SerializerException.h"

using namespace qxt_test;
namespace fs = std::filesystem;

namespace {

class QxtFile : public TempFolder {};

// The message of the exception `f` throws as E; fails the test when it throws nothing.
template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return {};
}

CAD_Assembly single_cube() {
  CAD_Assembly a;
  a.name = "Cube";
  a.parts = {cube_part("Cube")};
  a.components = {CAD_Component(-1, "Cube", KestMath::Transformation(), {})};
  return a;
}

CAD_Assembly three_body_only() {
  CAD_Assembly a;
  a.name = "Triple";
  a.info = "one part, placed once";
  a.parts = {three_body_part()};
  a.components = {CAD_Component(-1, "Triple", translation(0.5, 0.25, 0.125), {0, 0, 1})};
  return a;
}

// A plate and a faceted cylinder from the shared geometry builder, the cylinder placed twice.
CAD_Assembly built_rig() {
  using namespace KestGeometryTest;
  return to_assembly("Rig",
                     {to_single_part("Plate", {make_plate(Vec3(0, 0, 0), 4, 3, 0.5)}, 2),
                      to_single_part("Pin", {make_cylinder(0.5, 2.0, 12)})},
                     {{"Plate", {}, {}},
                      {"Pin", translation(1, 1, 0.5), Vec3(0, 0, 1)},
                      {"Pin", translation(3, 2, 0.5), {}}});
}

TEST_F(QxtFile, RoundTripKeepsEveryStoredMember) {
  const struct {
    const char* name;
    CAD_Assembly (*make)();
  } cases[] = {{"cube", single_cube},
               {"three bodies", three_body_only},
               {"two components", two_component_assembly},
               {"built plate and cylinder", built_rig}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAD_Assembly original = c.make();
    fill_unstored(original);
    const fs::path path = folder / (std::string(c.name) + ".qxt");
    ExportQXT(original, path);
    const CAD_Assembly read = ImportQXT(path);
    expect_equal(as_read(original, 6), read);
    EXPECT_EQ(read_file(path), lay_out(original, 6));
  }
}

// Parts with bodies far larger than the reader's and writer's blocks: the file has the
// laid-out bytes and reads back whole.
CAD_Assembly large_assembly() {
  CAD_Assembly a;
  a.name = "Large";
  a.info = "grid parts";
  AssemblyNode root;
  root.name = "root";
  root.attributes = {{L"Level", L"0"}};
  for (int p = 0; p < 12; ++p) {
    SinglePart part;
    part.name = "Grid " + std::to_string(p);
    part.tag = p;
    part.attributes = {{L"Material", L"PA" + std::to_wstring(p)}};
    SolidBody grid;
    grid.id = p;
    grid.name = "grid";
    grid.surfaces = {surface(0, Plane, {0, 0, 0}, {0, 0, 1}),
                     surface(1, Plane, {0, 0, 1}, {0, 0, 1})};
    const int columns = 100 + p, rows = 100;
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= columns; ++c) grid.vertices.emplace_back(c * 0.5, r * 0.25, p);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int v = r * (columns + 1) + c;
        grid.triangles.push_back({{v, v + 1, v + columns + 2}, r % 2});
        grid.triangles.push_back({{v, v + columns + 2, v + columns + 1}, (r + 1) % 2});
      }
    }
    part.bodies = {grid, curved_body(100 + p)};
    a.parts.push_back(part);
    a.components.emplace_back(-1, part.name, translation(p, 0, 0), Vec3(p, 1, 2));
    root.children.emplace_back(p, false);
  }
  a.nodes = {root};
  return a;
}

TEST_F(QxtFile, LargeAssemblyHasTheLaidOutBytesAndReadsBackWhole) {
  CAD_Assembly original = large_assembly();
  fill_unstored(original);
  const fs::path path = folder / "large.qxt";
  ExportQXT(original, path);
  const std::string bytes = read_file(path);
  EXPECT_GT(bytes.size(), std::size_t{4} << 20);
  EXPECT_TRUE(bytes == lay_out(original, 6));
  expect_equal(as_read(original, 6), ImportQXT(path));
}

// Files of versions 1 to 5, laid out by hand with non-empty dropped fields and a child flag
// of 5, read back with what the version carries.
TEST_F(QxtFile, ReadsEveryOlderVersion) {
  CAD_Assembly source = two_component_assembly();
  DroppedFields dropped;
  dropped.component_text = "legacy reference";
  dropped.reference_sets = {{"A", {-3, 1, 5}}, {"B", {}}};
  dropped.body_double = 123.5;
  dropped.body_int = 99;
  dropped.true_flag = 5;
  for (int version = 1; version <= 5; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const fs::path path =
        write_file("v" + std::to_string(version) + ".qxt", lay_out(source, version, dropped));
    const CAD_Assembly read = ImportQXT(path);
    expect_equal(as_read(source, version), read);
    EXPECT_EQ(read.nodes.size(), version == 1 ? 0u : 2u);
    ASSERT_EQ(read.parts.size(), 2u);
    EXPECT_EQ(read.parts[1].attributes.size(), version >= 3 ? 2u : 0u);
    EXPECT_EQ(read.parts[1].bodies[1].attributes.size(), version >= 5 ? 2u : 0u);
    EXPECT_EQ(read.parts[1].bodies[1].name, "");

    // Written again, the file is of the newest version and reads back unchanged.
    const fs::path again = folder / ("v" + std::to_string(version) + "-as-v6.qxt");
    ExportQXT(read, again);
    EXPECT_EQ(read_file(again).substr(0, 3), "1.5");
    expect_equal(read, ImportQXT(again));
  }
}

TEST_F(QxtFile, PartIndicesResolveByName) {
  CAD_Assembly a;
  a.name = "Names";
  a.parts = {cube_part("A"), cube_part("B"), cube_part("A")};
  a.components = {CAD_Component(-1, "B", {}, {}), CAD_Component(-1, "Unknown", {}, {}),
                  CAD_Component(-1, "A", {}, {})};
  // An unknown part name is no index fault: the component stays unresolved.
  const fs::path path = write_file("names.qxt", lay_out(a, 6));
  const CAD_Assembly read = ImportQXT(path);
  ASSERT_EQ(read.components.size(), 3u);
  EXPECT_EQ(read.components[0].part_index, 1);
  EXPECT_EQ(read.components[1].part_index, -1);
  EXPECT_EQ(read.components[2].part_index, 0);  // the first part of a name wins
  EXPECT_EQ(read.part_index_by_name, (std::map<std::string, std::size_t>{{"A", 0}, {"B", 1}}));

  // Resolving again starts afresh.
  CAD_Assembly changed = read;
  changed.parts.erase(changed.parts.begin());
  changed.resolve_part_indices();
  EXPECT_EQ(changed.part_index_by_name, (std::map<std::string, std::size_t>{{"A", 1}, {"B", 0}}));
  EXPECT_EQ(changed.components[0].part_index, 0);
  EXPECT_EQ(changed.components[2].part_index, 1);
}

// Indices that point outside their lists make the file unreadable, with a message that
// says where.
TEST_F(QxtFile, IndicesOutsideTheirListsAreRejected) {
  const struct {
    const char* name;
    void (*spoil)(CAD_Assembly&);
    const char* message;
  } cases[] = {
      {"node child past the nodes",
       [](CAD_Assembly& a) {
         a.nodes[1].children = {{2, true}};
       },
       "Assembly hierarchy available but broken! node 1 \"Sub\", child 0: node index 2, but "
       "there are 2 nodes."},
      {"negative node child", [](CAD_Assembly& a) { a.nodes[0].children[0].first = -1; },
       "Assembly hierarchy available but broken! node 0 \"Root\", child 0: node index -1, but "
       "there are 2 nodes."},
      {"component child past the components",
       [](CAD_Assembly& a) {
         a.nodes[1].children = {{2, false}};
       },
       "Assembly hierarchy available but broken! node 1 \"Sub\", child 0: component index 2, "
       "but there are 2 components."},
      {"cycle",
       [](CAD_Assembly& a) {
         a.nodes[1].children.push_back({0, true});
       },
       "Assembly hierarchy available but broken! node 0 \"Root\" contains itself."},
      {"node containing itself",
       [](CAD_Assembly& a) {
         a.nodes[1].children = {{1, true}};
       },
       "Assembly hierarchy available but broken! node 1 \"Sub\" contains itself."},
      {"triangle vertex",
       [](CAD_Assembly& a) { a.parts[1].bodies[1].triangles[3].vertices[2] = 4; },
       "part 1 \"Triple\", body 1, triangle 3: vertex index 4, but the body has 4 vertices."},
      {"negative triangle vertex",
       [](CAD_Assembly& a) { a.parts[0].bodies[0].triangles[0].vertices[0] = -1; },
       "part 0 \"Cube\", body 0, triangle 0: vertex index -1, but the body has 8 vertices."},
      {"triangle surface", [](CAD_Assembly& a) { a.parts[0].bodies[0].triangles[11].surface = 6; },
       "part 0 \"Cube\", body 0, triangle 11: surface index 6, but the body has 6 surfaces."},
      {"triangle of a body without surfaces",
       [](CAD_Assembly& a) { a.parts[0].bodies[0].surfaces.clear(); },
       "part 0 \"Cube\", body 0, triangle 0: surface index 0, but the body has 0 surfaces."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAD_Assembly a = two_component_assembly();
    c.spoil(a);
    EXPECT_EQ(find_index_fault(a), c.message);
    const fs::path path = write_file("broken.qxt", lay_out(a, 6));
    EXPECT_EQ(message_of<std::runtime_error>([&] { ImportQXT(path); }),
              "Invalid qxt file " + path.string() + ": " + c.message);
    // The writer refuses the same assembly before making a file.
    const fs::path target = folder / "never.qxt";
    EXPECT_EQ(message_of<std::runtime_error>([&] { ExportQXT(a, target); }),
              "Cannot write the qxt file " + target.string() + ": " + c.message);
    EXPECT_FALSE(fs::exists(target));
  }

  // A part index set by hand outside the parts (a resolved one never is).
  CAD_Assembly a = two_component_assembly();
  a.components[1].part_index = 2;
  EXPECT_EQ(find_index_fault(a), "component 1 \"Triple\": part index 2, but there are 2 parts.");
  a.components[1].part_index = -1;
  EXPECT_EQ(find_index_fault(a), "");
}

// What the mesh import tolerates stays readable: empty nodes, a node reached twice.
TEST_F(QxtFile, TreesWithoutIndexFaultsAreAccepted) {
  CAD_Assembly a = two_component_assembly();
  AssemblyNode empty;
  empty.name = "Empty";
  a.nodes.push_back(empty);
  a.nodes[0].children.push_back({2, true});
  a.nodes[0].children.push_back({1, true});
  EXPECT_EQ(find_index_fault(a), "");
  const CAD_Assembly read = ImportQXT(write_file("tree.qxt", lay_out(a, 6)));
  EXPECT_EQ(read.nodes.size(), 3u);
}

TEST_F(QxtFile, MissingInputIsReported) {
  const fs::path path = folder / "absent.qxt";
  try {
    ImportQXT(path);
    FAIL() << "nothing thrown";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), path);
    EXPECT_NE(std::string(e.what()).find("The qxt file does not exist"), std::string::npos);
  }
}

TEST_F(QxtFile, ExistingTargetIsReportedAndKept) {
  const fs::path path = write_file("existing.qxt", "keep me");
  try {
    ExportQXT(single_cube(), path);
    FAIL() << "nothing thrown";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
    EXPECT_EQ(e.path1(), path);
  }
  EXPECT_EQ(read_file(path), "keep me");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"existing.qxt"});

  // A link to nothing is something too: writing through it would create its target.
  fs::create_symlink(folder / "nowhere.qxt", folder / "link.qxt");
  EXPECT_THROW(ExportQXT(single_cube(), folder / "link.qxt"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(folder / "nowhere.qxt"));
}

TEST_F(QxtFile, EmptyAssemblyIsRefusedBeforeAnyFileIsMade) {
  CAD_Assembly empty;
  empty.name = "Nothing";
  empty.nodes.resize(1);
  EXPECT_EQ(message_of<std::runtime_error>([&] { ExportQXT(empty, folder / "empty.qxt"); }),
            "no components and no parts in the qxt.file");
  EXPECT_TRUE(folder_entries().empty());
}

// Parts without components: the file places the part named like the assembly once.
TEST_F(QxtFile, PartsWithoutComponentsGetOneComponent) {
  CAD_Assembly a;
  a.name = "Triple";
  a.parts = {three_body_part()};
  const fs::path path = folder / "parts-only.qxt";
  ExportQXT(a, path);
  const CAD_Assembly read = ImportQXT(path);
  ASSERT_EQ(read.components.size(), 1u);
  EXPECT_EQ(read.components[0].part_name, "Triple");
  EXPECT_EQ(read.components[0].part_index, 0);
  EXPECT_EQ(read.components[0].transformation, KestMath::Transformation());
  EXPECT_EQ(read.components[0].aux_vector, Vec3());

  // Named unlike every part, the component stays unresolved but the file reads.
  a.name = "Other";
  ExportQXT(a, folder / "other.qxt");
  EXPECT_EQ(ImportQXT(folder / "other.qxt").components.at(0).part_index, -1);

  // A node may name the component that the file gets, but no further one.
  a.name = "Triple";
  a.nodes.resize(1);
  a.nodes[0].children = {{0, false}};
  ExportQXT(a, folder / "node.qxt");
  EXPECT_EQ(ImportQXT(folder / "node.qxt").nodes.at(0).children,
            (std::vector<std::pair<int, bool>>{{0, false}}));
  a.nodes[0].children = {{1, false}};
  EXPECT_THROW(ExportQXT(a, folder / "past.qxt"), std::runtime_error);
  EXPECT_FALSE(fs::exists(folder / "past.qxt"));
}

// A failed write leaves neither the target nor a temporary file behind.
TEST_F(QxtFile, FailedWriteLeavesNoFile) {
  // Not representable in the file: a code point beyond one UTF-16 code unit.
  CAD_Assembly a = single_cube();
  a.parts[0].attributes = {{L"key", std::wstring(1, static_cast<wchar_t>(0x1F600))}};
  const std::string text =
      message_of<KestUtil::SerializerException>([&] { ExportQXT(a, folder / "bad.qxt"); });
  EXPECT_EQ(text,
            "SerializerException (Write) [auto __cdecl "
            "KestUtil::detail::error_while_serializing<wchar_t>(void)]");
  EXPECT_TRUE(folder_entries().empty());

  // A folder that does not exist.
  EXPECT_THROW(ExportQXT(single_cube(), folder / "missing" / "x.qxt"), fs::filesystem_error);
  EXPECT_TRUE(folder_entries().empty());

  // A folder that may not be written (root may write anyway).
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(ExportQXT(single_cube(), folder / "locked.qxt"), fs::filesystem_error);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(folder_entries().empty());
  }
}

TEST_F(QxtFile, SuccessfulWriteLeavesOnlyTheTarget) {
  ExportQXT(two_component_assembly(), folder / "a.qxt");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"a.qxt"});
  const auto perms = fs::status(folder / "a.qxt").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

TEST_F(QxtFile, DamagedFilesAreReported) {
  const std::string full = lay_out(two_component_assembly(), 6);
  // An unknown header stops the read before anything else.
  for (const char* header : {"1.6", "2.0", "0.5", "1,5", "1.a"}) {
    SCOPED_TRACE(header);
    const fs::path path = write_file("header.qxt", header + full.substr(3));
    EXPECT_EQ(message_of<std::logic_error>([&] { ImportQXT(path); }), "Invalid readVersion");
  }
  // Cut short anywhere: a read report, never a partly filled assembly.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{2}, std::size_t{3}, full.size() / 2, full.size() - 1}) {
    SCOPED_TRACE(size);
    const fs::path path = write_file("cut.qxt", full.substr(0, size));
    EXPECT_EQ(message_of<KestUtil::SerializerException>([&] {
                ImportQXT(path);
              }).rfind("SerializerException (Read) [", 0),
              0u);
  }
  // A file that cannot be opened reads as nothing.
  if (::geteuid() != 0) {
    const fs::path locked = write_file("locked.qxt", full);
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(message_of<KestUtil::SerializerException>([&] { ImportQXT(locked); }),
              "SerializerException (Read) [auto __cdecl "
              "KestUtil::detail::error_while_serializing<char>(void)]");
  }
  // An empty file fails on its first character.
  EXPECT_EQ(
      message_of<KestUtil::SerializerException>([&] { ImportQXT(write_file("empty.qxt", "")); }),
      "SerializerException (Read) [auto __cdecl "
      "KestUtil::detail::error_while_serializing<char>(void)]");
}

}  // namespace
