// The product's model editing places a replacement where the replaced element sat.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Meta/ModelEditing.h"
#include "QuorlitexCore/src/Session/Session.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::Meta;

namespace {

// Element (2, 3) is the z translation, so lifted(0.0) equals a new transformation.
KestMath::Transformation lifted(double z) {
  KestMath::Transformation t;
  t(2, 3) = z;
  return t;
}

// Root assembly 0 places part 0 with components 0..2 at z = 0, 4, 8; then appended: root
// assembly 1 with parts 1, 2 placed by components 3, 4, 5 and one board net on component 3.
struct ReplacedPartSession {
  std::unique_ptr<Session> session = create_session();
  ReplacementExtents before;

  ReplacedPartSession() {
    KestGeometry::KestMesh& mesh = session->m_model;
    mesh.m_assemblies.resize(2);
    auto& root = mesh.m_assemblies[0];
    root.set_index(0);
    root.set_root(true);
    mesh.m_parts.resize(3);
    mesh.m_parts[0].id = 0;
    mesh.m_parts[0].import_root = 0;
    mesh.m_parts[0].component_indices = {0, 1, 2};
    mesh.m_components.resize(6);
    // Component c gets z = 4 * c, so each of the three placements can be told apart by its height.
    for (int c = 0; c < 3; ++c) {
      root.add_child(c, false);
      root.insert_component_index(c);
      mesh.m_components[static_cast<std::size_t>(c)].part_index = 0;
      mesh.m_components[static_cast<std::size_t>(c)].parent_assembly = 0;
      mesh.m_components[static_cast<std::size_t>(c)].transformation = lifted(4.0 * c);
    }
    root.insert_part_index(0);
    // The extents are set before anything is appended: one assembly, one part and three components
    // exist, and there are no nets yet. What lies beyond these counts is the replacement.
    before = {1, 1, 3, 0, 0, 0};

    auto& added = mesh.m_assemblies[1];
    added.set_index(1);
    added.set_root(true);
    for (int c = 3; c < 6; ++c) {
      added.add_child(c, false);
      added.insert_component_index(c);
      // Part 1 is placed twice, by components 3 and 5, and part 2 once, by component 4.
      mesh.m_components[static_cast<std::size_t>(c)].part_index = c == 4 ? 2 : 1;
      mesh.m_components[static_cast<std::size_t>(c)].parent_assembly = 1;
    }
    added.insert_part_index(1);
    added.insert_part_index(2);
    for (int p = 1; p < 3; ++p) {
      mesh.m_parts[static_cast<std::size_t>(p)].id = p;
      mesh.m_parts[static_cast<std::size_t>(p)].import_root = 1;
    }
    // The net refers to a component by index, so a copy of the replacement needs its own net with
    // a shifted index.
    session->m_eda_mesh_data.nets.emplace_back(L"N", -1, KestECAD::ComponentSurfaceSet{{3, 0}});
  }
};

}  // namespace

TEST(ReplacementPlacement, PartPlacedThreeTimesGetsThreePlacedCopies) {
  ReplacedPartSession f;
  const auto editing = make_model_editing();
  ASSERT_TRUE(editing->can_place_replacement());
  ASSERT_TRUE(editing->place_replacement(*f.session, {AssemblyElement::Kind::Part, 0}, f.before));
  const KestGeometry::KestMesh& mesh = f.session->m_model;
  // The old root assembly, part and three components still count. Three copies of the appended
  // content give 1 + 3 * 1 assemblies, 1 + 3 * 2 parts, 3 + 3 * 3 components and 3 * 1 nets.
  ASSERT_EQ(mesh.m_assemblies.size(), 4u);
  ASSERT_EQ(mesh.m_parts.size(), 7u);
  ASSERT_EQ(mesh.m_components.size(), 12u);
  EXPECT_EQ(f.session->m_eda_mesh_data.nets.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const auto& copy = mesh.m_assemblies[static_cast<std::size_t>(1 + j)];
    EXPECT_EQ(copy.transformation(), lifted(4.0 * j));
    EXPECT_FALSE(copy.is_root());
    // The parts of copy j lie 2j above those of copy 0.
    EXPECT_EQ(copy.part_indices(), (std::set<int>{1 + 2 * j, 2 + 2 * j}));
    // Each copy has three components, so the net of copy j moves from component 3 to 3 + 3 * j: 3,
    // 6 and 9.
    EXPECT_EQ(f.session->m_eda_mesh_data.nets[static_cast<std::size_t>(j)].pairs,
              (KestECAD::ComponentSurfaceSet{{3 + 3 * j, 0}}));
  }
}

TEST(ReplacementPlacement, ComponentAndAssemblyKinds) {
  for (const auto kind : {AssemblyElement::Kind::Component, AssemblyElement::Kind::Assembly}) {
    ReplacedPartSession f;
    // Component 2 is the highest placement; index 0 is the root assembly itself.
    const int index = kind == AssemblyElement::Kind::Component ? 2 : 0;
    ASSERT_TRUE(make_model_editing()->place_replacement(*f.session, {kind, index}, f.before));
    const auto& added = f.session->m_model.m_assemblies[1];
    // At component 2 (z = 8) below the root; at the root assembly, which has no parent.
    EXPECT_EQ(added.transformation(),
              kind == AssemblyElement::Kind::Component ? lifted(8.0) : lifted(0.0));
    // Replacing the root assembly leaves the added assembly a root, while replacing a component
    // puts it below the old root, so it must lose that flag.
    EXPECT_EQ(added.is_root(), kind == AssemblyElement::Kind::Assembly);
    EXPECT_EQ(f.session->m_model.m_assemblies.size(), 2u);  // no copies
  }
}
