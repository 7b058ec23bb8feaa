/*
 * Pins down the selection state on its own, without a session or a view: a mode, one id set shared
 * by the item modes, and a set of assemblies whose parts are mirrored in that id set. Selecting or
 * deselecting an assembly therefore changes both sets, while changing the mode and clearing the
 * sets do not affect each other. Listeners hear of changes when EmitSelectionChanged is called,
 * not from the setters.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"

namespace quorlitex {
namespace {

// Assembly 0 lists parts {0, 1, 2}, but part 2 belongs to assembly 1; assembly 1 lists {2, 3}.
KestGeometry::KestMesh two_assemblies() {
  KestGeometry::KestMesh mesh(80);
  mesh.m_assemblies.resize(2);
  mesh.m_assemblies[0].m_part_indices = {0, 1, 2, 99};
  mesh.m_assemblies[1].m_part_indices = {2, 3};
  mesh.m_parts.resize(4);
  // The owner settles the disputed part 2, whichever list names it. Index 99 has no part at all,
  // so a lookup has to check the range first.
  const int owner[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) mesh.m_parts[static_cast<std::size_t>(i)].import_root = owner[i];
  return mesh;
}

TEST(SelectionTest, NewSelectionIsAnEmptyPartSelection) {
  Selection s;
  EXPECT_EQ(s.GetMode(), SelectionMode::Part);
  EXPECT_TRUE(s.IsMode(SelectionMode::Part));
  EXPECT_TRUE(s.IsItemMode());
  EXPECT_TRUE(s.GetSelected().empty());
  EXPECT_TRUE(s.GetSelectedAssemblies().empty());
  for (int id : {-1, 0, 1, 1000}) EXPECT_FALSE(s.IsSelected(SelectionMode::Part, id));
}

TEST(SelectionTest, ItemModesAndIsSelectedChecksTheMode) {
  const std::vector<std::pair<SelectionMode, bool>> cases = {
      {SelectionMode::None, false},     {SelectionMode::Assembly, false},
      {SelectionMode::Part, true},      {SelectionMode::Component, true},
      {SelectionMode::Surface, true},   {SelectionMode::ElectricNet, true}};
  for (const auto& [mode, item] : cases) {
    Selection s;
    s.SetMode(mode);
    EXPECT_EQ(s.IsItemMode(), item) << static_cast<int>(mode);
  }
  Selection s;
  s.GetItems().insert(3);
  EXPECT_TRUE(s.IsSelected(SelectionMode::Part, 3));
  // The same number means another object in another mode, so a matching id counts only together
  // with its mode.
  EXPECT_FALSE(s.IsSelected(SelectionMode::ElectricNet, 3));
  // Every getter hands out the one item set.
  EXPECT_EQ(&s.GetSelectedParts(), &s.GetSelectedNets());
  EXPECT_EQ(&s.GetSelectedComponents(), &s.GetSelectedSurfaces());
}

TEST(SelectionTest, SelectAssemblyTakesOnlyItsOwnParts) {
  const auto mesh = two_assemblies();
  Selection s;
  s.SetMode(SelectionMode::Assembly);
  s.SelectAssembly(0, mesh);
  EXPECT_EQ(s.GetSelectedAssemblies(), (std::set<int>{0}));
  EXPECT_EQ(s.GetSelectedParts(), (std::set<int>{0, 1}));  // part 2 and the stray 99 left out
  s.SelectAssembly(1, mesh);
  EXPECT_EQ(s.GetSelectedParts(), (std::set<int>{0, 1, 2, 3}));
  // Deselecting follows ownership too: parts 0 and 1 go, but part 2 stays although assembly 0
  // lists it.
  s.DeselectAssembly(0, mesh);
  EXPECT_EQ(s.GetSelectedAssemblies(), (std::set<int>{1}));
  EXPECT_EQ(s.GetSelectedParts(), (std::set<int>{2, 3}));
  // In assembly mode the id asked for is a part id: there is no assembly 2, but part 2 came in
  // with assembly 1.
  EXPECT_TRUE(s.IsSelected(SelectionMode::Assembly, 2));
}

TEST(SelectionTest, AssemblyOutsideTheMeshSelectsNoParts) {
  const auto mesh = two_assemblies();
  Selection s;
  // The mode is still Part here; SelectAssembly fills its sets whatever the mode.
  s.SelectAssembly(7, mesh);
  s.SelectAssembly(-1, mesh);
  EXPECT_EQ(s.GetSelectedAssemblies(), (std::set<int>{-1, 7}));
  EXPECT_TRUE(s.GetSelectedParts().empty());
  s.DeselectAssembly(7, mesh);
  EXPECT_EQ(s.GetSelectedAssemblies(), (std::set<int>{-1}));
}

TEST(SelectionTest, ClearSetsKeepsTheModeAndSetModeKeepsTheSets) {
  const auto mesh = two_assemblies();
  Selection s;
  s.SetMode(SelectionMode::Assembly);
  s.SelectAssembly(1, mesh);
  s.ClearSets();
  EXPECT_EQ(s.GetMode(), SelectionMode::Assembly);
  EXPECT_TRUE(s.GetSelectedAssemblies().empty());
  EXPECT_TRUE(s.GetSelected().empty());
  s.GetItems() = {4, 5};
  // The ids 4 and 5 were entered in assembly mode and now count as surfaces. Code that switches to
  // another kind of object must clear the sets itself if the old ids should not be reinterpreted.
  s.SetMode(SelectionMode::Surface);
  EXPECT_EQ(s.GetSelectedSurfaces(), (std::set<int>{4, 5}));
}

TEST(SelectionTest, SignalCarriesTheModeAndThePartIdsOfAssemblies) {
  const auto mesh = two_assemblies();
  Selection s;
  std::vector<std::pair<SelectionMode, std::set<int>>> heard;
  s.SelectionChanged.connect(
      [&](SelectionMode m, const std::set<int>& ids) { heard.emplace_back(m, ids); });
  s.SetMode(SelectionMode::Assembly);
  s.SelectAssembly(1, mesh);
  s.EmitSelectionChanged();
  // One entry for three calls: SetMode and SelectAssembly did not emit.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, SelectionMode::Assembly);
  EXPECT_EQ(heard[0].second, (std::set<int>{2, 3}));
  // A blocked slot hears nothing.
  KestEventSystem::Slot<void(SelectionMode, const std::set<int>&)> slot(
      [&](SelectionMode, const std::set<int>&) { heard.clear(); });
  s.SelectionChanged.connect(slot);
  {
    auto guard = slot.block_in_scope();
    s.EmitSelectionChanged();
  }
  // Two entries prove the block: had the second slot run, the count would be 0 or 1, depending on
  // which slot came first.
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace quorlitex
