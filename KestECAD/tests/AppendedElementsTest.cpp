// Placing appended elements where a replaced component, part or assembly sits: copies per
// placement with their board data, transformations and links into the assembly tree.

#include <gtest/gtest.h>

#include <algorithm>

#include "KestECAD/src/Board/AppendedElements.h"
#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"

using namespace KestGeometry;

namespace {

// Fills the fourth column and leaves the rest as a default Transformation has it. Chained
// translations add up, so the expected values below can be read off the offsets: a root at x = 100
// holding a component at z = 20 gives translation(100, 0, 20).
KestMath::Transformation translation(double x, double y, double z) {
  KestMath::Transformation t;
  t(0, 3) = x;
  t(1, 3) = y;
  t(2, 3) = z;
  return t;
}

// The index must equal the position the assembly will take in m_assemblies, because children,
// parent_assembly and import_root refer to assemblies by that number. Nothing here checks that the
// children agree with the two index sets; the caller keeps them consistent.
KestAssembly assembly(int index, bool root, std::vector<KestAssembly::Child> children,
                      std::set<int> parts, std::set<int> components) {
  KestAssembly a;
  a.set_index(index);
  a.set_root(root);
  a.set_name("Assembly");
  a.children_mutable() = std::move(children);
  a.part_indices_mutable() = std::move(parts);
  a.component_indices_mutable() = std::move(components);
  return a;
}

// Both numbers are positions in the mesh, part in m_parts and parent in m_assemblies. The
// transformation is relative to the parent assembly, so an absolute placement needs the parent's
// transformation as well.
KestComponent component(int part, int parent, const KestMath::Transformation& t = {}) {
  KestComponent c;
  c.part_index = part;
  c.parent_assembly = parent;
  c.transformation = t;
  return c;
}

// The link between part and component is stored on both sides: every number in components must
// belong to a component whose part_index is this id.
KestPart part(int id, int import_root, std::vector<int> components) {
  KestPart p;
  p.id = id;
  p.import_root = import_root;
  p.name = "Part";
  p.component_indices = std::move(components);
  return p;
}

// A root assembly 0 (moved by x = 100) whose part 0 is placed by `placements` components at
// z = 0, 10, 20, ...; then, appended, an assembly 1 with parts 1 and 2 placed by components
// 3.., 4.., 5.. (parts 1, 2, 1) and board data naming the appended components.
struct ReplacementFixture {
  KestMesh mesh{-1};
  KestECAD::EdaMeshData board;
  // Marks the border between old and appended elements: whatever lies at or past these counts
  // belongs to the appended one.
  MeshElementCounts before;
  int placements;

  explicit ReplacementFixture(int placements_) : placements(placements_) {
    std::vector<KestAssembly::Child> children;
    std::set<int> components;
    std::vector<int> placing;
    for (int j = 0; j < placements; ++j) {
      // The flag of a Child tells what the index counts: false for a component, true for an
      // assembly.
      children.emplace_back(j, false);
      components.insert(j);
      placing.push_back(j);
      mesh.m_components.push_back(component(0, 0, translation(0, 0, 10.0 * j)));
    }
    mesh.m_assemblies.push_back(assembly(0, true, children, {0}, components));
    mesh.m_assemblies[0].set_transformation(translation(100, 0, 0));
    mesh.m_parts.push_back(part(0, 0, placing));
    // Must stay between the two halves of the constructor. Taken earlier it would count old
    // elements as appended, taken later it would leave nothing to place.
    before = count_mesh_elements(mesh, board);

    // The old part has one component per placement, so the first appended component has the index
    // placements, for example 3 after components 0, 1 and 2.
    const int c0 = placements;
    mesh.m_assemblies.push_back(assembly(1, true, {{c0, false}, {c0 + 1, false}, {c0 + 2, false}},
                                         {1, 2}, {c0, c0 + 1, c0 + 2}));
    // Part 1 is placed twice and part 2 once, so a copy has to renumber a list with a gap in it,
    // {3, 5}, and not just a single index.
    mesh.m_parts.push_back(part(1, 1, {c0, c0 + 2}));
    mesh.m_parts.push_back(part(2, 1, {c0 + 1}));
    mesh.m_components.push_back(component(1, 1, translation(1, 0, 0)));
    mesh.m_components.push_back(component(2, 1));
    mesh.m_components.push_back(component(1, 1));
    // The layer, the net and the drill each name a different appended component (c0 + 1, c0 and c0
    // + 2), so a wrong shift in one kind of board data cannot be hidden by another.
    board.layers.emplace_back(static_cast<std::uint32_t>(c0 + 1), L"Top", L"Bottom");
    board.nets.emplace_back(L"GND", -1, KestECAD::ComponentSurfaceSet{{c0, 0}});
    board.drills.push_back(KestECAD::EdaDrill{{{c0 + 2, 3}}});
    // The subscript alone creates the entry; its key is the index of the appended assembly.
    mesh.m_state3_meshes[1];
  }
};

}  // namespace

// The first three counts are assemblies, parts and components. With three placements the fixture
// starts at 1, 1, 3, and the appended element adds 1, 2 and 3 to them.
TEST(AppendedElements, CountsTheMeshAndTheBoard) {
  ReplacementFixture f(3);
  EXPECT_EQ(f.before, (MeshElementCounts{1, 1, 3, 0, 0, 0}));
  EXPECT_EQ(count_mesh_elements(f.mesh, f.board), (MeshElementCounts{2, 3, 6, 1, 1, 1}));
}

// The appended element itself serves as copy 0, so three placements need two further copies.
// Copies follow one another without gaps, taking one assembly, two parts and three components
// each: with three placements, copy 2 is assembly 3, parts 5 and 6 and components 9, 10 and 11.
TEST(AppendedElements, PartReplacedAtEveryPlacement) {
  struct Case {
    int placements;
    int copies;  // placed copies, copy 0 included
  };
  // A part placed by no component makes no copy and leaves the appended element unplaced.
  for (const Case c : {Case{3, 3}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.placements);
    ReplacementFixture f(c.placements);
    const int c0 = c.placements;
    place_appended_at_part(f.mesh, f.board, 0, f.before);
    const auto n = static_cast<std::uint64_t>(c.copies);
    // The replaced elements stay in the mesh, so the counts just grow. Three placements give 4
    // assemblies, 7 parts and 12 components; no placement gives 2, 3 and 3.
    EXPECT_EQ(count_mesh_elements(f.mesh, f.board),
              (MeshElementCounts{1 + n, 1 + 2 * n, f.before.components + 3 * n, n, n, n}));
    for (int j = 0; j < c.copies; ++j) {
      SCOPED_TRACE(j);
      const KestAssembly& a = f.mesh.m_assemblies.at(static_cast<std::size_t>(1 + j));
      EXPECT_EQ(a.index(), 1 + j);
      EXPECT_EQ(a.part_indices(), (std::set<int>{1 + 2 * j, 2 + 2 * j}));
      const int cj = c0 + 3 * j;
      EXPECT_EQ(a.component_indices(), (std::set<int>{cj, cj + 1, cj + 2}));
      EXPECT_EQ(f.mesh.m_components.at(static_cast<std::size_t>(cj)).part_index, 1 + 2 * j);
      EXPECT_EQ(f.mesh.m_components.at(static_cast<std::size_t>(cj + 1)).part_index, 2 + 2 * j);
      EXPECT_EQ(f.mesh.m_components.at(static_cast<std::size_t>(cj)).parent_assembly, 1 + j);
      EXPECT_EQ(f.mesh.m_parts.at(static_cast<std::size_t>(1 + 2 * j)).component_indices,
                (std::vector<int>{cj, cj + 2}));
      EXPECT_EQ(f.mesh.m_parts.at(static_cast<std::size_t>(1 + 2 * j)).import_root, 1 + j);
      // Board data of copy j names copy j's components.
      EXPECT_EQ(f.board.layers.at(static_cast<std::size_t>(j)).component,
                static_cast<std::uint32_t>(cj + 1));
      EXPECT_EQ(f.board.nets.at(static_cast<std::size_t>(j)).pairs,
                (KestECAD::ComponentSurfaceSet{{cj, 0}}));
      EXPECT_EQ(f.board.drills.at(static_cast<std::size_t>(j)).pairs,
                (KestECAD::ComponentSurfaceSet{{cj + 2, 3}}));
      EXPECT_TRUE(f.mesh.m_state3_meshes.contains(1 + j));
      // Without a placement there is no parent to hang below, so the element stays a root with the
      // default transformation and the link checks after this block do not apply.
      if (c.placements == 0) {
        EXPECT_TRUE(a.is_root());
        EXPECT_EQ(a.transformation(), KestMath::Transformation());
        continue;
      }
      // Copy j sits at placement j and hangs below the root assembly.
      EXPECT_EQ(a.transformation(), translation(100, 0, 10.0 * j));
      EXPECT_FALSE(a.is_root());
      EXPECT_NE(
          std::find(f.mesh.m_assemblies[0].children().begin(),
                    f.mesh.m_assemblies[0].children().end(), KestAssembly::Child{1 + j, true}),
          f.mesh.m_assemblies[0].children().end());
      // The root's index sets cover the whole subtree, not just direct children. The last
      // component and the last part of the copy are looked up, which would be absent if the range
      // added were too short.
      EXPECT_TRUE(f.mesh.m_assemblies[0].component_indices().contains(cj + 2));
      EXPECT_TRUE(f.mesh.m_assemblies[0].part_indices().contains(2 + 2 * j));
    }
    // Names are numbered apart.
    if (c.copies > 1) EXPECT_NE(f.mesh.m_parts[1].name, f.mesh.m_parts[3].name);
  }
}

// Three independent cases start from copies of one mesh. None of them changes the number of
// elements before appending, so the single count taken up front holds for all three.
TEST(AppendedElements, ComponentAndAssemblyPlacements) {
  // Component 1 sits in assembly 1 (z = 5) at x = 2; the appended assembly 2 goes there.
  KestMesh mesh(-1);
  mesh.m_assemblies.push_back(assembly(0, true, {{1, true}, {0, false}}, {0}, {0, 1}));
  mesh.m_assemblies.push_back(assembly(1, false, {{1, false}}, {0}, {1}));
  mesh.m_assemblies[1].set_transformation(translation(0, 0, 5));
  mesh.m_parts.push_back(part(0, 0, {0, 1}));
  mesh.m_components.push_back(component(0, 0));
  mesh.m_components.push_back(component(0, 1, translation(2, 0, 0)));
  const KestECAD::EdaMeshData board;
  const MeshElementCounts before = count_mesh_elements(mesh, board);
  // The part goes in before the component, whose part index is read from the size of m_parts. The
  // appended assembly's own sets stay empty, so the indices expected in its ancestors cannot have
  // been taken from them.
  const auto append = [](KestMesh& m) {
    m.m_assemblies.push_back(assembly(static_cast<int>(m.m_assemblies.size()), true, {}, {}, {}));
    m.m_parts.push_back(part(static_cast<int>(m.m_parts.size()), 2, {}));
    m.m_components.push_back(component(static_cast<int>(m.m_parts.size()) - 1, 2));
  };

  KestMesh at_component(mesh);
  append(at_component);
  place_appended_at_component(at_component, 1, before);
  EXPECT_EQ(at_component.m_assemblies[2].transformation(), translation(2, 0, 5));
  EXPECT_FALSE(at_component.m_assemblies[2].is_root());
  // Only the direct parent, assembly 1, gets the child entry, while the index sets of both
  // assemblies 0 and 1 grow.
  EXPECT_EQ(at_component.m_assemblies[1].children().back(), (KestAssembly::Child{2, true}));
  EXPECT_EQ(at_component.m_assemblies[0].component_indices(), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(at_component.m_assemblies[1].part_indices(), (std::set<int>{0, 1}));

  KestMesh at_assembly(mesh);
  append(at_assembly);
  place_appended_at_assembly(at_assembly, 1, before);
  // Replacing an assembly takes over that assembly's place, so the new one becomes its sibling
  // below assembly 0 and not its child.
  EXPECT_EQ(at_assembly.m_assemblies[2].transformation(), translation(0, 0, 5));
  EXPECT_EQ(at_assembly.m_assemblies[0].children().back(), (KestAssembly::Child{2, true}));
  EXPECT_TRUE(at_assembly.m_assemblies[0].component_indices().contains(2));

  // A component that is a direct child of two assemblies has no parent: the roots stay roots,
  // though they are still moved.
  KestMesh twice(mesh);
  // Component 1 is now a direct child of assemblies 0 and 1, which makes its parent ambiguous.
  twice.m_assemblies[0].add_child(1, false);
  append(twice);
  place_appended_at_component(twice, 1, before);
  EXPECT_TRUE(twice.m_assemblies[2].is_root());
  EXPECT_EQ(twice.m_assemblies[2].transformation(), translation(2, 0, 5));
  EXPECT_EQ(twice.m_assemblies[0].component_indices(), (std::set<int>{0, 1}));
}

// No component is stored in this mesh: the searches work on the children, the index sets and the
// parts' import roots alone.
TEST(AppendedElements, ParentSearches) {
  KestMesh mesh(-1);
  mesh.m_assemblies.push_back(assembly(0, true, {{1, true}, {2, true}}, {0, 1}, {0, 1}));
  mesh.m_assemblies.push_back(assembly(1, false, {{1, false}}, {1}, {1}));
  mesh.m_assemblies.push_back(assembly(2, false, {}, {}, {}));  // no components
  mesh.m_parts.push_back(part(0, 0, {0}));
  mesh.m_parts.push_back(part(1, 1, {1}));

  const ParentLink of_one = find_assembly_parent(mesh, 3, 1);
  EXPECT_EQ(of_one.parent, 0);
  // Assembly 1's smallest part belongs to assembly 1's own import: skipped.
  EXPECT_EQ(of_one.ancestors, (std::set<int>{0}));
  // Over an empty component set no parent is found.
  const ParentLink of_empty = find_assembly_parent(mesh, 3, 2);
  // Assembly 2 is a direct child of assembly 0, yet its empty component set is enough to end the
  // search without a parent.
  EXPECT_EQ(of_empty.parent, -1);
  EXPECT_TRUE(of_empty.ancestors.empty());
  EXPECT_EQ(find_assembly_parent(mesh, 3, 7).parent, -1);
  // Only the first n assemblies are searched.
  EXPECT_EQ(find_component_parent(mesh, 3, 1).parent, 1);
  // Ancestors are the assemblies whose sets list the component, the direct parent included.
  EXPECT_EQ(find_component_parent(mesh, 3, 1).ancestors, (std::set<int>{0, 1}));
  // With n = 1 just assembly 0 is looked at. It lists component 1 in its set but does not have it
  // as a direct child, so there is no parent.
  EXPECT_EQ(find_component_parent(mesh, 1, 1).parent, -1);
  EXPECT_EQ(find_component_parent(mesh, 0, 1).ancestors, (std::set<int>{}));
}
