// Removal of components, parts and assemblies with renumbering, and the part-with-component
// records of the board loader.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;

// Keeps the Info lines of "KestGeometry" for the test's life.
class InfoCapture {
 public:
  // The recorder keeps a reference to m_lines. It is installed in the constructor body, when the
  // vector already exists, and taken out in the destructor, before the vector goes, so no line is
  // written to a destroyed vector.
  InfoCapture() { KestUtil::set_logger(std::make_unique<Recorder>(m_lines)); }
  ~InfoCapture() { KestUtil::set_logger(nullptr); }
  const std::vector<std::wstring>& lines() const { return m_lines; }

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& lines)
        : Logger({Info}, {L"KestGeometry"}), m_lines(lines) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring&, bool) override {}
    void write_info(const std::wstring& m) override { m_lines.push_back(m); }
    void write_warning(const std::wstring&) override {}
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    std::vector<std::wstring>& m_lines;
  };
  std::vector<std::wstring> m_lines;
};

// `parts` parts, part i placed by component i (one more component 'extra' on part 0 when
// asked); part i's mesh has one face and one surface with net i. Assemblies: root 0 holding
// every component, then `assemblies - 1` empty ones.
KestMesh make_mesh(int parts, int assemblies = 1) {
  KestMesh mesh(80);
  // At least one assembly is needed, because the loop over the parts writes into assembly 0.
  for (int a = 0; a < assemblies; ++a) {
    KestAssembly& assembly = mesh.m_assemblies.emplace_back();
    assembly.set_index(a);
  }
  for (int i = 0; i < parts; ++i) {
    KestPart& part = mesh.m_parts.emplace_back();
    part.id = i;
    part.import_root = 0;
    part.name = "P" + std::to_string(i);
    // Part i and component i share their index here, so a test that removes a part passes the same
    // number in the set of components.
    part.component_indices = {i};
    const int s = part.mesh.add_surface(0, 0, i, 0, 0, 1, 0, 0, 0, -1, i, i);
    part.mesh.m_surfaces[static_cast<std::size_t>(s)].net = i;
    part.mesh.add_face(s, i, i, Plane, -1);
    mesh.m_components.emplace_back(i, 0, KestMath::Transformation(), Vec3(), std::nullopt);
    mesh.m_assemblies[0].m_children.emplace_back(i, false);
    mesh.m_assemblies[0].m_component_indices.insert(i);
    mesh.m_assemblies[0].m_part_indices.insert(i);
  }
  return mesh;
}

// In a net list, entry i is the new number of net i and -1 means that the net goes. This list
// leaves all of them as they are.
std::vector<int> identity_nets(int count) {
  std::vector<int> nets;
  for (int i = 0; i < count; ++i) nets.push_back(i);
  return nets;
}

TEST(MeshMappings, RemovingAComponentRenumbersItEverywhere) {
  KestMesh mesh = make_mesh(4);
  // Component 1 goes with part 1 (a closed set).
  mesh.m_components[0].related_components = {1, 3};
  // Without component 1, the old indices 0, 2 and 3 become 0, 1 and 2. The set {0, 2} here
  // therefore turns into {0, 1}, and {1, 3} above into {2}.
  mesh.m_components[3].related_components = {0, 2};
  // The pair (0, 1) loses a member and goes as a whole. The others become (1, 2) and (2, 0), which
  // shows that the order within a pair and of the pairs is kept.
  mesh.m_cemented_components = {{0, 1}, {2, 3}, {3, 0}};
  mesh.m_excluded_components = {1, 2};
  mesh.m_legacy_visibility_records.push_back({L"v", true, false, {0, 1, 3}, {1, 2}});
  mesh.m_sheet_parts = {1, 3};
  mesh.m_invalid_parts = {2};
  std::vector<int> nets = {0, -1, 1, 2};  // net 1 vanishes with part 1
  // The first two sets name the components and parts to remove, the third the assemblies. The net
  // list has one entry for each old net.
  ASSERT_TRUE(mesh.validate_mappings({1}, {1}, {}, nets));

  ASSERT_EQ(mesh.m_components.size(), 3u);
  ASSERT_EQ(mesh.m_parts.size(), 3u);
  EXPECT_EQ(mesh.m_components[0].related_components, (std::set<int>{2}));
  EXPECT_EQ(mesh.m_components[2].related_components, (std::set<int>{0, 1}));
  EXPECT_EQ(mesh.m_cemented_components, (std::vector<std::pair<int, int>>{{1, 2}, {2, 0}}));
  EXPECT_EQ(mesh.m_excluded_components, (std::set<int>{1}));
  // The visible list {0, 1, 3} loses 1 and moves 3 to 2. The transparent list {1, 2} keeps only
  // the old 2, now 1.
  EXPECT_EQ(mesh.m_legacy_visibility_records[0].visible_components, (std::vector<int>{0, 2}));
  EXPECT_EQ(mesh.m_legacy_visibility_records[0].transparent_components, (std::vector<int>{1}));
  EXPECT_EQ(mesh.m_sheet_parts, (std::set<int>{2}));
  EXPECT_EQ(mesh.m_invalid_parts, (std::set<int>{1}));
  EXPECT_EQ(mesh.m_assemblies[0].m_component_indices, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(mesh.m_assemblies[0].m_children,
            (std::vector<KestAssembly::Child>{{0, false}, {1, false}, {2, false}}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const KestPart& part = mesh.m_parts[static_cast<std::size_t>(i)];
    EXPECT_EQ(part.id, i);
    EXPECT_EQ(part.component_indices, std::vector<int>{i});
    EXPECT_EQ(mesh.m_components[static_cast<std::size_t>(i)].part_index, i);
    EXPECT_EQ(part.mesh.m_faces[0].part, i);
    EXPECT_EQ(part.mesh.m_surfaces[0].part, i);
    // The old nets 0, 2 and 3 map to 0, 1 and 2, so each remaining part again has the net that
    // equals its index.
    EXPECT_EQ(part.mesh.m_surfaces[0].net, i);
  }
}

TEST(MeshMappings, RemovingPartsRenumbersTheRestAndTheirMeshes) {
  struct Case {
    std::string name;
    int parts;
    std::set<int> removed;
    std::vector<std::string> left;  // names in order
  };
  // The removed parts are not neighbours, so the rest shift by different amounts: with 1 and 3
  // gone from five, P2 moves down by one and P4 by two.
  for (const Case& c : std::vector<Case>{{"parts 0 and 2 of four", 4, {0, 2}, {"P1", "P3"}},
                                         {"parts 1 and 3 of five", 5, {1, 3}, {"P0", "P2", "P4"}}}) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = make_mesh(c.parts);
    ASSERT_TRUE(mesh.validate_mappings(c.removed, c.removed, {}, identity_nets(c.parts)));
    ASSERT_EQ(mesh.m_parts.size(), c.left.size());
    for (std::size_t i = 0; i < c.left.size(); ++i) {
      const KestPart& part = mesh.m_parts[i];
      // Names are not renumbered, so they tell which of the old parts now stands at this index.
      EXPECT_EQ(part.name, c.left[i]);
      EXPECT_EQ(part.id, static_cast<int>(i));
      EXPECT_EQ(part.mesh.m_faces[0].part, static_cast<int>(i));
      EXPECT_EQ(part.mesh.m_surfaces[0].part, static_cast<int>(i));
    }
  }
}

TEST(MeshMappings, AssemblyChildrenAndSnapshotKeys) {
  KestMesh mesh = make_mesh(5, 4);
  // Children [(4, component), (1, assembly), (2, component)]; component 2 (with part 2) and
  // assembly 0 go.
  KestAssembly& holder = mesh.m_assemblies[3];
  // The flag selects the map to use. Component 4 becomes 3, assembly 1 becomes 0 because assembly
  // 0 goes, and the entry for component 2 is dropped. Read as a component, the middle entry would
  // have stayed 1.
  holder.m_children = {{4, false}, {1, true}, {2, false}};
  mesh.m_state3_meshes[3].faces.resize(1);
  mesh.m_state3_meshes[3].faces[0].component = 4;
  mesh.m_state3_meshes[3].faces[0].part = 4;
  // Naming the key is enough to create an empty snapshot; it checks that a key moves even when
  // there is nothing in it to renumber.
  mesh.m_state3_meshes[1];
  ASSERT_TRUE(mesh.validate_mappings({2}, {2}, {0}, identity_nets(5)));
  EXPECT_EQ(mesh.m_assemblies.size(), 3u);
  // The holder is looked up again at its new index, since removing assembly 0 shifts the elements
  // that the earlier reference pointed into.
  EXPECT_EQ(mesh.m_assemblies[2].index(), 2);
  EXPECT_EQ(mesh.m_assemblies[2].m_children,
            (std::vector<KestAssembly::Child>{{3, false}, {0, true}}));
  ASSERT_EQ(mesh.m_state3_meshes.size(), 2u);
  ASSERT_EQ(mesh.m_state3_meshes.count(2), 1u);  // keyed by 3 before
  EXPECT_EQ(mesh.m_state3_meshes.count(0), 1u);  // keyed by 1 before
  EXPECT_EQ(mesh.m_state3_meshes[2].faces[0].component, 3);
  EXPECT_EQ(mesh.m_state3_meshes[2].faces[0].part, 3);

  // Removing the key's own assembly drops the snapshot.
  KestMesh other = make_mesh(2, 4);
  other.m_state3_meshes[3];
  ASSERT_TRUE(other.validate_mappings({}, {}, {3}, identity_nets(2)));
  EXPECT_TRUE(other.m_state3_meshes.empty());
}

TEST(MeshMappings, EmptySetsLeaveEveryIndexAndRebuildTheLists) {
  KestMesh mesh = make_mesh(3);
  mesh.m_parts[1].component_indices.clear();  // rebuilt from the components
  ASSERT_TRUE(mesh.validate_mappings({}, {}, {}, identity_nets(3)));
  EXPECT_EQ(mesh.m_parts[1].component_indices, std::vector<int>{1});
  // Three parts with one surface each, each placed by one component, give three global surfaces.
  EXPECT_EQ(mesh.m_global_surfaces.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.m_parts[static_cast<std::size_t>(i)].mesh.m_surfaces[0].net, i);
}

TEST(MeshMappings, BrokenReferencesLogReturnFalseAndLeaveTheMesh) {
  struct Case {
    std::string name;
    std::function<void(KestMesh&)> setup;
    std::vector<int> nets;
    std::wstring message;
  };
  // Each case breaks one reference and keeps the neighbouring fields valid, so the expected
  // message can come from that field alone. Part and component 1 are removed, which is why a
  // reference to 1 maps to -1.
  const std::vector<Case> cases = {
      {"part surface net", [](KestMesh& m) { m.m_parts[3].mesh.m_surfaces[0].net = 5; },
       {0, 1, 2, 3, 4, -1}, L"Brep has invalid net mapping: 5 -> -1"},
      {"snapshot face component",
       [](KestMesh& m) {
         m.m_state3_meshes[0].faces.resize(1);
         m.m_state3_meshes[0].faces[0].component = 1;
         m.m_state3_meshes[0].faces[0].part = 0;
       },
       {0, 1, 2, 3}, L"Face has invalid component mapping: 1 -> -1"},
      {"snapshot surface part",
       [](KestMesh& m) {
         BrepSurfaceData s;
         s.component = 0;
         s.part = 1;
         m.m_state3_meshes[0].surfaces.push_back(s);
       },
       {0, 1, 2, 3}, L"Brep has invalid part mapping: 1 -> -1"},
      {"snapshot special edge",
       [](KestMesh& m) { m.m_state3_meshes[0].special_electric_edges.insert({7, 1, 0}); },
       {0, 1, 2, 3}, L"Electric Edge has invalid component mapping: 1 -> -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = make_mesh(4);
    c.setup(mesh);
    // Copied after the setup, so the comparison below covers only what the failing call might have
    // changed.
    const KestMesh before = mesh;
    InfoCapture log;
    EXPECT_FALSE(mesh.validate_mappings({1}, {1}, {}, c.nets));
    // Exactly one line is expected, so a single broken reference is reported once and nothing else
    // is logged.
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{c.message});
    ASSERT_EQ(mesh.m_parts.size(), 4u);
    ASSERT_EQ(mesh.m_components.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(mesh.m_parts[i].name, before.m_parts[i].name);
      // Parts 2 and 3 would have moved down had the removal begun, so names and nets at their old
      // places show that no change was made before the failure.
      EXPECT_EQ(mesh.m_parts[i].mesh.m_surfaces[0].net, before.m_parts[i].mesh.m_surfaces[0].net);
    }
    EXPECT_EQ(mesh.m_state3_meshes.size(), before.m_state3_meshes.size());
  }
}

TEST(MeshMappings, AddPartWithComponentAndRemoveLastPart) {
  KestMesh mesh = make_mesh(5);
  // The extra components all place part 0. With five parts and nine components, the new part gets
  // 5 and its component 9, so the two indices cannot be confused.
  for (int i = 0; i < 4; ++i) {
    mesh.m_components.emplace_back(0, 0, KestMath::Transformation(), Vec3(), std::nullopt);
  }
  ASSERT_EQ(mesh.m_components.size(), 9u);
  KestMath::Transformation t;
  t(0, 3) = 2.5;
  KestPart& part = mesh.add_part_with_component("board element", 17, KestPartType::Default, 0, t,
                                                Vec3(1, 2, 3), std::string("C"));
  EXPECT_EQ(part.id, 5);
  EXPECT_EQ(part.name, "board element");
  EXPECT_EQ(part.tag, 17);
  EXPECT_EQ(part.import_root, 0);
  EXPECT_EQ(part.component_indices, std::vector<int>{9});
  const KestComponent& c = mesh.m_components.back();
  EXPECT_EQ(c.part_index, 5);
  EXPECT_EQ(c.parent_assembly, 0);
  EXPECT_EQ(c.transformation(0, 3), 2.5);
  EXPECT_EQ(c.aux_vector, Vec3(1, 2, 3));
  EXPECT_EQ(c.name, std::optional<std::string>("C"));
  // The component goes together with its part. The references taken above point at the removed
  // entries and are not used after this call.
  mesh.remove_last_part();
  EXPECT_EQ(mesh.m_parts.size(), 5u);
  EXPECT_EQ(mesh.m_components.size(), 9u);
}

}  // namespace
