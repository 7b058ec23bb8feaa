// The assembly import: a file read back and imported, the state machine's transitions,
// part naming and attributes, and the assembly tree of an import.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "KestGeometry/tests/QxtTestSupport.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Imports small CAD assemblies and checks the states, names, trees and return codes that result.
// init_state_0 turns the bodies into parts and components, build_assembly_hierarchy adds the tree,
// and from_0_to_2 takes the parts from state 0 over 1 to 2, while add_assembly covers the whole
// way. Some tests call these steps one at a time to check which state each accepts. Log output is
// collected by TraceCapture and InfoCapture. Deleted mesh elements stay in their containers with
// their ids in a set, so element counts have to subtract that set, as live_count does.
int live_count(std::size_t total, const std::set<int>& deleted) {
  return static_cast<int>(total - deleted.size());
}

// The status texts of the trace lines, e.g. L"\"\"\t0".
std::vector<std::wstring> statuses(const TraceCapture& trace) {
  std::vector<std::wstring> result;
  for (const std::wstring& line : trace.lines()) {
    // Only the first tab separates the source from the status, since the status has a tab of its
    // own before the return code. A line without a tab is kept whole, so that it fails a
    // comparison instead of vanishing.
    const std::size_t tab = line.find(L'\t');
    result.push_back(tab == std::wstring::npos ? line : line.substr(tab + 1));
  }
  return result;
}

// Keeps the Info lines of the channel "KestGeometry" while it lives.
class InfoCapture {
 public:
  // The recorder replaces whichever logger was set and writes into lines by reference.
  InfoCapture() { KestUtil::set_logger(std::make_unique<Recorder>(lines)); }
  // Takes the recorder out before lines is destroyed. A logger that was set earlier is not put
  // back.
  ~InfoCapture() { KestUtil::set_logger(nullptr); }
  std::vector<std::wstring> lines;

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    // The level and the channel passed to Logger select what should reach write_info. The other
    // overrides are empty, so messages of other kinds leave nothing in lines.
    explicit Recorder(std::vector<std::wstring>& out) : Logger({Info}, {L"KestGeometry"}), m_out(out) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring&, bool) override {}
    void write_info(const std::wstring& m) override { m_out.push_back(m); }
    void write_warning(const std::wstring&) override {}
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    std::vector<std::wstring>& m_out;
  };
};

class AssemblyImportFile : public qxt_test::TempFolder {};

TEST_F(AssemblyImportFile, TriangulatedCubeReadBackImportsAsOneFinalPart) {
  const CAD_Assembly written =
      to_assembly("Box", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}});
  // The cube goes in as 12 triangles. The six faces of four edges expected below show that the
  // import joins the two triangles of each side.
  ASSERT_EQ(make_cube(1.0).triangle_count(), 12u);
  const auto path = folder / "box.qxt";
  ExportQXT(written, path);
  const CAD_Assembly read = ImportQXT(path);

  struct Case {
    bool older;
    bool newer;
    bool invalid;
  };
  // With both repairs switched off the import still returns 0 and reaches state 2, but the part is
  // flagged invalid. Success of the call alone therefore does not mean that the parts are usable.
  for (const Case c : {Case{true, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(c.older);
    KestMesh mesh(80);
    std::atomic<bool> cancel{false};
    TraceCapture trace;
    ASSERT_EQ(mesh.add_assembly(&cancel, read, false, c.older, c.newer), 0);
    EXPECT_EQ(mesh.current_state(), 2);
    ASSERT_EQ(mesh.m_parts.size(), 1u);
    EXPECT_EQ(mesh.IsPartInvalid(0), c.invalid);
    ASSERT_EQ(mesh.m_assemblies.size(), 1u);
    EXPECT_TRUE(mesh.m_assemblies[0].is_root());
    EXPECT_EQ(mesh.m_assemblies[0].name(), "Box");
    EXPECT_EQ(mesh.m_name, "Box");
    // The element counts below describe a repaired part only.
    if (c.invalid) continue;
    const DequeMesh& part = mesh.m_parts[0].mesh;
    EXPECT_EQ(part.m_state, 2);
    EXPECT_EQ(live_count(part.m_faces.size(), part.m_deleted_faces), 6);
    for (const DequeFace& f : part.m_faces) EXPECT_EQ(f.loop_length(), 4);
    // Six quads with four half-edges each make 24, two for each of the 12 cube edges.
    EXPECT_EQ(live_count(part.m_halfedges.size(), part.m_deleted_halfedges), 24);
    EXPECT_EQ(live_count(part.m_vertices.size(), part.m_deleted_vertices), 8);
    EXPECT_TRUE(mesh.m_invalid_parts.empty());
    // Every step ends with an empty status except the begin lines.
    for (const std::wstring& s : statuses(trace)) {
      EXPECT_TRUE(s == L"\"\"\t0" || s == L"\"begin\"\t0") << std::string(s.begin(), s.end());
    }
  }
}

TEST(AssemblyImport, TessellatedCylinderReachesTheFinalState) {
  const CAD_Assembly assembly =
      to_assembly("Rod", {to_single_part("Rod", {make_cylinder(1.0, 2.0, 32)})}, {{"Rod"}});
  // One repair is enabled at a time, so each has to bring the part to the final state without the
  // other.
  for (const bool newer : {true, false}) {
    SCOPED_TRACE(newer);
    KestMesh mesh(80);
    ASSERT_EQ(mesh.add_assembly(nullptr, assembly, false, !newer, newer), 0);
    ASSERT_EQ(mesh.m_parts.size(), 1u);
    EXPECT_FALSE(mesh.IsPartInvalid(0));
    EXPECT_EQ(mesh.m_parts[0].current_state(), 2);
    // A part in state 2 must still pass the checks for state 1.
    EXPECT_TRUE(MeshRepair::validate_state1(mesh.m_parts[0].mesh, true, true));
    EXPECT_TRUE(MeshRepair::validate_state1(mesh.m_parts[0].mesh, false, false));
  }
}

TEST(AssemblyImport, NoSinglePartsLeavesTheMeshUnchanged) {
  KestMesh mesh(80);
  CAD_Assembly empty;
  empty.name = "Nothing";
  TraceCapture trace;
  // The code comes from init_state_0, as the trace line below shows, and add_assembly passes it on
  // unchanged. The mesh stays in state -1.
  EXPECT_EQ(mesh.add_assembly(nullptr, empty, false, true, true), 10010);
  EXPECT_TRUE(mesh.m_parts.empty());
  EXPECT_TRUE(mesh.m_components.empty());
  EXPECT_TRUE(mesh.m_assemblies.empty());
  EXPECT_EQ(mesh.current_state(), -1);
  EXPECT_EQ(trace.last_line(), L"KestMesh:add_assembly\t\"init_state_0()\"\t10010");
}

TEST(AssemblyImport, CancelledImportReturnsMinusOne) {
  KestMesh mesh(80);
  // Set before the call, so the import is already cancelled when it starts. The result is -1,
  // which tells a cancelled import from the 10010 of one with nothing to import.
  std::atomic<bool> cancel{true};
  const CAD_Assembly assembly =
      to_assembly("Box", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}});
  EXPECT_EQ(mesh.add_assembly(&cancel, assembly, false, true, true), -1);
  EXPECT_EQ(mesh.current_state(), -1);
}

// Part names and attributes from the bodies and the single part.
TEST(InitState0, NamesAndAttributes) {
  struct Case {
    std::vector<std::string> bodies;
    bool prefer_body_names;
    std::vector<std::string> names;
  };
  // A lone body takes the single part's name unless body names are preferred. Among several
  // bodies, an empty or generated-looking name such as PartBody1 or Cube_body2 becomes the part
  // name plus the body's position, while Base and Lid are kept even without the preference. The
  // number is the position and not a running count, so Cube_0 and Cube_2 can stand on either side
  // of Lid.
  const std::vector<Case> cases = {
      {{"Cube_body1"}, false, {"Cube"}},
      {{"Lid"}, false, {"Cube"}},
      {{"Lid"}, true, {"Lid"}},
      {{"PartBody1", "Cube_body2", ""}, false, {"Cube_0", "Cube_1", "Cube_2"}},
      {{"PartBody1", "Lid", ""}, true, {"Cube_0", "Lid", "Cube_2"}},
      {{"Base", "Lid"}, false, {"Base", "Lid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    std::vector<TestSolid> solids;
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      // The bodies are set 3 apart so that they do not touch.
      solids.push_back(make_cube(1.0).translated(Vec3(3.0 * i, 0, 0)));
    }
    SinglePart single = to_single_part("Cube", solids);
    for (std::size_t i = 0; i < c.bodies.size(); ++i) single.bodies[i].name = c.bodies[i];
    KestMesh mesh(80);
    ASSERT_EQ(mesh.init_state_0(nullptr, to_assembly("A", {single}, {{"Cube"}}),
                                c.prefer_body_names),
              0);
    ASSERT_EQ(mesh.m_parts.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(mesh.m_parts[i].name, c.names[i]);
    EXPECT_EQ(mesh.m_components.size(), c.names.size());
    EXPECT_EQ(mesh.current_state(), 0);
  }
}

TEST(InitState0, BodyAttributeHidesSinglePartAttributeOfAnyCase) {
  SinglePart single = to_single_part("Cube", {make_cube(1.0)});
  single.bodies[0].attributes = {{L"Material", L"Cu"}};
  // Keys are compared without regard to case, so the body's Material hides MATERIAL and Fe is
  // dropped. Colour has no counterpart on the body and is added after the body's own attributes.
  single.attributes = {{L"MATERIAL", L"Fe"}, {L"Colour", L"red"}};
  KestMesh mesh(80);
  ASSERT_EQ(mesh.init_state_0(nullptr, to_assembly("A", {single}, {{"Cube"}}), false), 0);
  const auto& a = mesh.m_parts[0].attributes;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].value, L"Cu");
  EXPECT_EQ(a[1].key, L"Colour");
}

TEST(InitState0, BodiesThatCannotBeConvertedLeaveNoParts) {
  SinglePart single = to_single_part("Cube", {make_cube(1.0), make_cube(1.0)});
  single.bodies[0].triangles[0].surface = 99;  // names no surface: conversion fails
  // Without a name of its own a body is named by its position, which shows below which of the two
  // was converted.
  for (SolidBody& body : single.bodies) body.name.clear();
  KestMesh mesh(80);
  ASSERT_EQ(mesh.init_state_0(nullptr, to_assembly("A", {single}, {{"Cube"}}), false), 0);
  ASSERT_EQ(mesh.m_parts.size(), 1u);
  EXPECT_EQ(mesh.m_parts[0].id, 0);
  // The failed body leaves no part and no error code. The surviving part gets id 0, because ids
  // count the parts made, but its name keeps the body's position, 1.
  EXPECT_EQ(mesh.m_parts[0].name, "Cube_1");
  EXPECT_EQ(mesh.m_components.size(), 1u);
}

TEST(InitState0, IndicesThatNameNothingAreSkipped) {
  CAD_Assembly a = to_assembly("A", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}, {"X"}});
  // No single part is called X, so this component points at nothing and gets no counterpart in the
  // mesh.
  ASSERT_EQ(a.components[1].part_index, -1);
  // The flag says what the index refers to: true for a node, false for a component. Both 7 and 9
  // lie beyond the end of their lists.
  a.nodes[0].children.emplace_back(7, true);
  a.nodes[0].children.emplace_back(9, false);
  KestMesh mesh(80);
  ASSERT_EQ(mesh.init_state_0(nullptr, a, false), 0);
  EXPECT_EQ(mesh.m_parts.size(), 1u);
  EXPECT_EQ(mesh.m_components.size(), 1u);
  EXPECT_EQ(mesh.m_parts[0].import_root, 0);
}

TEST(From0To2, StateGuardsAndInvalidParts) {
  KestMesh mesh(80);
  // A new mesh has not been through init_state_0, so it is not in state 0 and the step refuses to
  // run.
  EXPECT_EQ(mesh.from_0_to_2(nullptr, true, true, 0), -1);
  ASSERT_EQ(mesh.init_state_0(
                nullptr, to_assembly("A", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}}),
                false),
            0);
  EXPECT_EQ(mesh.from_0_to_2(nullptr, false, false, 0), 0);
  EXPECT_EQ(mesh.current_state(), 2);
  EXPECT_TRUE(mesh.IsPartInvalid(0));
  // Repeating the step in state 2 is accepted and returns 0, unlike the call before init_state_0.
  EXPECT_EQ(mesh.from_0_to_2(nullptr, true, true, 0), 0);
}

// The part steps have to run in order. Skipping ahead gives -1, repeating the step that was just
// done gives 0, and asking for the first step again once the part is in state 2 gives -1.
TEST(From0To2, PartStepGuards) {
  KestMesh mesh(80);
  ASSERT_EQ(mesh.init_state_0(
                nullptr, to_assembly("A", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}}),
                false),
            0);
  EXPECT_EQ(mesh.do_from_1_to_2(0), -1);  // part state 0
  ASSERT_EQ(mesh.do_from_0_to_1(nullptr, 0, false), 0);
  EXPECT_EQ(mesh.m_parts[0].current_state(), 1);
  EXPECT_EQ(mesh.do_from_0_to_1(nullptr, 0, true), 0);  // already repaired
  ASSERT_EQ(mesh.do_from_1_to_2(0), 0);
  EXPECT_EQ(mesh.do_from_1_to_2(0), 0);                  // already final
  EXPECT_EQ(mesh.do_from_0_to_1(nullptr, 0, true), -1);  // part state 2
}

TEST(InitializeFrom, WrongStateEmptiesTheMesh) {
  KestMesh mesh(80);
  ASSERT_EQ(mesh.add_assembly(nullptr,
                              to_assembly("A", {to_single_part("Cube", {make_cube(1.0)})},
                                          {{"Cube"}}),
                              false, true, true),
            0);
  ASSERT_EQ(mesh.current_state(), 2);
  // The mesh is already in state 2, so the call is refused, and the refusal also empties it. A
  // caller must not expect the old parts to survive a -1 here. The format version is kept.
  EXPECT_EQ(mesh.initialize_from(nullptr, mesh, nullptr), -1);
  EXPECT_EQ(mesh.current_state(), -1);
  EXPECT_TRUE(mesh.m_parts.empty());
  EXPECT_TRUE(mesh.m_assemblies.empty());
  EXPECT_EQ(mesh.m_format_version, 80);
}

TEST(InitializeFrom, LoadedPartsGetARootAssembly) {
  KestMesh loaded(80);
  add_test_part(loaded, make_cube(1.0), "Cube");
  KestMesh named(80);
  named.m_name = "Loaded";
  // The name is taken from the second mesh. The loaded part comes without a tree, so a root of
  // that name is made to hold its component.
  ASSERT_EQ(loaded.initialize_from(nullptr, named, nullptr), 0);
  EXPECT_EQ(loaded.current_state(), 2);
  EXPECT_EQ(loaded.m_name, "Loaded");
  ASSERT_EQ(loaded.m_assemblies.size(), 1u);
  EXPECT_EQ(loaded.m_assemblies[0].name(), "Loaded");
  EXPECT_EQ(loaded.m_assemblies[0].component_indices(), std::set<int>{0});
}

// --- assembly tree of an import ---

struct HierarchyFixture {
  CAD_Assembly assembly;
  KestMesh mesh{80};
  // Parts: "One" with one body, "Three" with three bodies.
  HierarchyFixture() {
    // The four bodies become parts and components 0 to 3: One is 0, and Three covers 1 to 3.
    assembly = to_assembly("Top",
                           {to_single_part("One", {make_cube(1.0)}),
                            to_single_part("Three", {make_cube(1.0), make_cube(1.0).translated(
                                                                         Vec3(2, 0, 0)),
                                                     make_cube(1.0).translated(Vec3(4, 0, 0))})},
                           {{"One"}, {"Three"}});
  }
  // The tree is built only after init_state_0 succeeds, because it refers to the components made
  // there. No repair runs, since the tree does not depend on it.
  int import() {
    const int r = mesh.init_state_0(nullptr, assembly, false);
    if (r != 0) return r;
    mesh.build_assembly_hierarchy(assembly, 0, 0);
    return 0;
  }
};

TEST(AssemblyHierarchy, MultiBodyPlacementBecomesASubAssembly) {
  HierarchyFixture f;
  InfoCapture log;
  ASSERT_EQ(f.import(), 0);
  ASSERT_EQ(f.mesh.m_components.size(), 4u);
  ASSERT_EQ(f.mesh.m_assemblies.size(), 2u);
  const KestAssembly& root = f.mesh.m_assemblies[0];
  EXPECT_TRUE(root.is_root());
  // One has a single body and stays a direct child as component 0. Three has several, so its
  // placement becomes assembly 1, which holds components 1 to 3.
  EXPECT_EQ(root.children(), (std::vector<KestAssembly::Child>{{0, false}, {1, true}}));
  // Unlike children(), this set reaches down into the sub-assembly.
  EXPECT_EQ(root.component_indices(), (std::set<int>{0, 1, 2, 3}));
  const KestAssembly& sub = f.mesh.m_assemblies[1];
  EXPECT_FALSE(sub.is_root());
  EXPECT_EQ(sub.name(), "Three");
  EXPECT_EQ(sub.children(), (std::vector<KestAssembly::Child>{{1, false}, {2, false}, {3, false}}));
  EXPECT_EQ(sub.part_indices(), (std::set<int>{1, 2, 3}));
  EXPECT_TRUE(log.lines.empty());
}

TEST(AssemblyHierarchy, FallbackRoot) {
  struct Case {
    const char* name;
    // Changes the fixture's valid assembly in one place before the import. A plain function
    // pointer is enough because the lambdas capture nothing.
    void (*edit)(CAD_Assembly&);
    const wchar_t* message;  // null: no message
  };
  // The fixture has one node and two components, so node index 1 is the first one outside and
  // component index 5 lies well beyond. init_state_0 skips such indices, but here a single one
  // makes the whole tree give way to the fallback root. A missing or empty tree is replaced
  // silently, while a broken or mismatched one is reported.
  const std::vector<Case> cases = {
      {"no nodes", [](CAD_Assembly& a) { a.nodes.clear(); }, nullptr},
      {"every node empty", [](CAD_Assembly& a) {
         AssemblyNode empty;
         a.nodes = {empty, empty};
         // The only child of node 0 is node 1, which is empty, so no component can be reached from
         // any node.
         a.nodes[0].children = {{1, true}};
       },
       nullptr},
      {"child equal to the node count",
       [](CAD_Assembly& a) { a.nodes[0].children.emplace_back(1, true); },
       L"Assembly hierarchy available but broken!"},
      {"component outside", [](CAD_Assembly& a) { a.nodes[0].children.emplace_back(5, false); },
       L"Assembly hierarchy available but broken!"},
      {"bodies without surfaces",
       [](CAD_Assembly& a) { a.parts[1].bodies[2].surfaces.clear(); },
       L"Assembly hierarchy available, but components or parts don't match!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HierarchyFixture f;
    c.edit(f.assembly);
    InfoCapture log;
    ASSERT_EQ(f.import(), 0);
    ASSERT_EQ(f.mesh.m_assemblies.size(), 1u);
    const KestAssembly& root = f.mesh.m_assemblies[0];
    EXPECT_TRUE(root.is_root());
    EXPECT_EQ(root.name(), "Top");
    // The fallback root holds each component directly, so the three bodies of Three get no
    // assembly of their own.
    EXPECT_EQ(root.children().size(), f.mesh.m_components.size());
    if (c.message == nullptr) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      ASSERT_FALSE(log.lines.empty());
      // Only the last line is compared, so other Info lines may come before the message.
      EXPECT_EQ(log.lines.back(), c.message);
    }
  }
}

TEST(AssemblyHierarchy, EmptyFirstNodeRemovedLeavesNoRoot) {
  HierarchyFixture f;
  AssemblyNode empty;
  AssemblyNode holder = f.assembly.nodes[0];
  holder.name = "Holder";
  // The empty node stands at index 0, where the root would be. Once it is removed, Holder moves up
  // to index 0 but is not made the root. The second assembly is the one for the three bodies of
  // Three.
  f.assembly.nodes = {empty, holder};
  ASSERT_EQ(f.import(), 0);
  ASSERT_EQ(f.mesh.m_assemblies.size(), 2u);
  EXPECT_EQ(f.mesh.m_assemblies[0].name(), "Holder");
  EXPECT_FALSE(f.mesh.m_assemblies[0].is_root());
  EXPECT_FALSE(f.mesh.m_assemblies[1].is_root());
}

TEST(AssemblyImport, SecondAssemblyIsNumberedAfterTheFirst) {
  KestMesh mesh(80);
  const CAD_Assembly first =
      to_assembly("First", {to_single_part("Cube", {make_cube(1.0)})}, {{"Cube"}});
  const CAD_Assembly second = to_assembly(
      "Second", {to_single_part("Other", {make_cube(1.0).translated(Vec3(3, 0, 0))})},
      {{"Other"}});
  ASSERT_EQ(mesh.add_assembly(nullptr, first, false, true, true), 0);
  // Set between the two imports to show that the second one leaves it alone.
  mesh.set_format_version_a(7);
  mesh.set_current_state(3);  // a combined mesh was built; the new import makes it stale
  ASSERT_EQ(mesh.add_assembly(nullptr, second, false, true, true), 0);
  EXPECT_EQ(mesh.m_name, "First");
  EXPECT_EQ(mesh.m_format_version_a, 7);
  ASSERT_EQ(mesh.m_assemblies.size(), 2u);
  // The second import gets a root of its own at assembly index 1, and its part and component also
  // continue at 1. Indices within the second CAD_Assembly start at 0, so they have to be shifted
  // by what the mesh already holds.
  EXPECT_EQ(mesh.m_parts[1].import_root, 1);
  EXPECT_EQ(mesh.m_components[1].parent_assembly, 1);
  EXPECT_EQ(mesh.m_assemblies[1].children(), (std::vector<KestAssembly::Child>{{1, false}}));
  EXPECT_EQ(mesh.m_parts[0].current_state(), 2);
  EXPECT_EQ(mesh.m_parts[1].current_state(), 2);
  EXPECT_EQ(mesh.current_state(), 2);
}

TEST(AssemblyImport, MissingTriangleIsClosedByEitherRepair) {
  TestSolid open = make_cube(1.0);
  // Dropping the last of the 12 triangles leaves a hole bounded by three edges.
  open.faces.pop_back();
  const CAD_Assembly assembly = to_assembly("Open", {to_single_part("Shell", {open})}, {{"Shell"}});
  for (const bool newer : {true, false}) {
    SCOPED_TRACE(newer);
    KestMesh mesh(80);
    ASSERT_EQ(mesh.add_assembly(nullptr, assembly, false, !newer, newer), 0);
    EXPECT_EQ(mesh.current_state(), 2);
    EXPECT_FALSE(mesh.IsPartInvalid(0));
    EXPECT_EQ(mesh.m_parts[0].current_state(), 2);
    EXPECT_TRUE(MeshRepair::validate_state1(mesh.m_parts[0].mesh, true, true));
  }
}

}  // namespace
