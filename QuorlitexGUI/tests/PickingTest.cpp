/*
 * Drives Picking through Select and AddToSelection and checks the selection sets, the returned
 * stroke and the traces left in the environment. Select takes a surface number (a compact face
 * number when face_ids is on), a virtual-net number, the additive flag and the stroke so far; it
 * returns the stroke to hand to the next call, so a drag is a chain of calls. Stroke 0 is a fresh
 * one, 1 adds and 2 removes. Tests preset the selection through GetItems, and what its numbers
 * mean depends on the mode: parts, components, surfaces or nets.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

using S = SelectionMode;

// Inside quorlitex the name testing means quorlitex::testing, so GoogleTest's class needs the
// leading colons. GoogleTest builds a new object for each test, which starts counters and
// selection afresh.
class PickingTest : public ::testing::Test, public testing::PickingFixture {
 protected:
  const std::set<int>& Items() { return picking.GetSelected(); }
};

TEST_F(PickingTest, BackgroundClickClearsButCtrlBackgroundKeepsTheSelection) {
  picking.GetItems() = {0, 1};
  // -1 for both numbers is a click on the background. With Ctrl the stroke 2 comes back unchanged
  // and nothing is highlighted anew, yet the workflow panel is still updated.
  EXPECT_EQ(picking.Select(-1, -1, true, 2), 2);
  EXPECT_EQ(Items(), (std::set<int>{0, 1}));
  EXPECT_EQ(env.highlights, 0);
  EXPECT_EQ(env.workflow_updates, 1);
  EXPECT_EQ(picking.Select(-1, -1, false, 1), 0);
  EXPECT_TRUE(Items().empty());
  // No SetMode call has been made, so Part is the starting mode. shown_mode starts as None, so the
  // next line proves that Picking reported its mode.
  EXPECT_EQ(picking.GetMode(), S::Part);
  EXPECT_EQ(env.shown_mode, S::Part);
  EXPECT_EQ(env.highlights, 1);
}

// The stroke table for one additive pick of part 1 (surface 6).
TEST_F(PickingTest, AdditiveStrokeTable) {
  struct Case {
    bool additive;
    int stroke_in;
    bool selected_before;
    bool selected_after;
    int stroke_out;
  };
  // A plain pick selects and returns 0 whatever stroke came in. Stroke 0 with Ctrl decides by the
  // part's present state: selected gives 2 and removes, not selected gives 1 and adds. Strokes 1
  // and 2 then force their own result on the part, and an unknown stroke such as 7 changes nothing
  // and returns 0.
  const std::vector<Case> cases = {
      {false, 2, false, true, 0}, {false, 0, true, true, 0},  {true, 0, false, true, 1},
      {true, 0, true, false, 2},  {true, 1, false, true, 1},  {true, 1, true, true, 1},
      {true, 2, true, false, 2},  {true, 2, false, false, 2}, {true, 7, false, false, 0},
      {true, 7, true, true, 0}};
  for (const auto& c : cases) {
    picking.GetItems() = c.selected_before ? std::set<int>{0, 1} : std::set<int>{0};
    const int highlights = env.highlights;
    EXPECT_EQ(picking.Select(6, -1, c.additive, c.stroke_in), c.stroke_out)
        << c.additive << c.stroke_in << c.selected_before;
    EXPECT_EQ(picking.IsSelected(S::Part, 1), c.selected_after)
        << c.additive << c.stroke_in << c.selected_before;
    EXPECT_EQ(picking.IsSelected(S::Part, 0), c.additive);  // a plain click replaces
    EXPECT_EQ(env.highlights, highlights + 1);              // every row refreshes
  }
}

TEST_F(PickingTest, CtrlDragAddsOrRemovesByItsFirstPart) {
  // Parts 0 (not selected), 1 (selected), 2 (not selected) under one adding stroke.
  picking.GetItems() = {1};
  int stroke = picking.Select(0, -1, true, 0);
  EXPECT_EQ(stroke, 1);
  stroke = picking.Select(6, -1, true, stroke);
  stroke = picking.Select(8, -1, true, stroke);
  EXPECT_EQ(stroke, 1);
  EXPECT_EQ(Items(), (std::set<int>{0, 1, 2}));
  // A stroke starting on a selected part removes, and meets part 0 later without adding it.
  picking.GetItems() = {1, 2};
  stroke = picking.Select(6, -1, true, 0);
  EXPECT_EQ(stroke, 2);
  stroke = picking.Select(0, -1, true, stroke);
  stroke = picking.Select(8, -1, true, stroke);
  EXPECT_EQ(stroke, 2);
  EXPECT_TRUE(Items().empty());
}

TEST_F(PickingTest, KeysOfTheModes) {
  struct Case {
    S mode;
    int face;
    std::set<int> items;
  };
  // Surface 3 is on component 1 and thus on part 0. Surface 9 lies in assembly 1, whose single
  // part is 2, and Assembly mode puts the parts of the assembly into the items. Surface 6 stands
  // alone in Surface mode because part 1 is placed only once.
  const std::vector<Case> cases = {{S::Part, 3, {0}},      {S::Component, 3, {1}},
                                   {S::Assembly, 9, {2}},  {S::Surface, 6, {6}},
                                   {S::ElectricNet, 6, {0}}};
  for (const auto& c : cases) {
    picking.SetMode(c.mode);
    picking.ClearSets();
    EXPECT_EQ(picking.Select(c.face, -1, false, 0), 0);
    EXPECT_EQ(Items(), c.items) << static_cast<int>(c.mode);
  }
  EXPECT_EQ(picking.GetSelectedAssemblies(), std::set<int>{});
}

TEST_F(PickingTest, SurfaceOnOneInstanceSelectsItOnEveryInstance) {
  picking.SetMode(S::Surface);
  picking.Select(3, -1, false, 0);  // component 1, local surface 1
  EXPECT_EQ(Items(), (std::set<int>{1, 3, 5}));
  picking.Select(0, -1, false, 0);  // component 0, local surface 0
  EXPECT_EQ(Items(), (std::set<int>{0, 2, 4}));
  // Removing strokes take the siblings along, even when only they are left.
  EXPECT_EQ(picking.Select(2, -1, true, 0), 2);
  EXPECT_TRUE(Items().empty());
  picking.GetItems() = {0, 4};
  EXPECT_EQ(picking.Select(2, -1, true, 2), 2);
  EXPECT_TRUE(Items().empty());
}

TEST_F(PickingTest, AssemblyPicksWorkOnTheAssemblySet) {
  picking.SetMode(S::Assembly);
  picking.Select(0, -1, false, 0);
  EXPECT_EQ(picking.GetSelectedAssemblies(), std::set<int>{0});
  EXPECT_EQ(Items(), (std::set<int>{0, 1}));
  EXPECT_TRUE(picking.HasSelection());
  EXPECT_EQ(picking.Select(8, -1, true, 0), 1);
  EXPECT_EQ(Items(), (std::set<int>{0, 1, 2}));
  // Surface 2 belongs to component 1 and so to assembly 0, which is selected: the fresh stroke
  // removes the whole assembly and leaves assembly 1.
  EXPECT_EQ(picking.Select(2, -1, true, 0), 2);
  EXPECT_EQ(picking.GetSelectedAssemblies(), std::set<int>{1});
  // HasSelection looks only at the assembly set.
  picking.GetItems().clear();
  EXPECT_TRUE(picking.HasSelection());
  picking.ClearSets();
  picking.GetItems() = {1};
  EXPECT_FALSE(picking.HasSelection());
}

TEST_F(PickingTest, ElectricNetPicks) {
  picking.SetMode(S::ElectricNet);
  picking.GetItems() = {0};
  // A surface in no net: Ctrl-click changes nothing and does not refresh.
  EXPECT_EQ(picking.Select(2, -1, true, 1), 1);
  EXPECT_EQ(Items(), std::set<int>{0});
  EXPECT_EQ(env.highlights, 0);
  EXPECT_EQ(env.workflow_updates, 0);
  // A plain click there empties the selection.
  EXPECT_EQ(picking.Select(2, -1, false, 0), 0);
  EXPECT_TRUE(Items().empty());
  // The lowest net holding the surface wins; the virtual-net id is not used on a surface.
  picking.Select(8, 2, false, 0);
  EXPECT_EQ(Items(), std::set<int>{1});
  // A point virtual net without a face selects its net, or clears in another mode.
  picking.Select(-1, 0, false, 0);
  EXPECT_EQ(Items(), std::set<int>{0});
  picking.SetMode(S::Part);
  picking.GetItems() = {2};
  picking.Select(-1, 0, false, 0);
  EXPECT_TRUE(Items().empty());
}

TEST_F(PickingTest, NetGroupExpansionByPage) {
  struct Case {
    int page;
    bool groups_on;
    int group_mode;
    bool expands;
  };
  // Surface 9 is in net 2, whose group holds 1 and 2. In these rows page 1 follows
  // NetGroupsSwitchedOn, page 2 expands even with that switch off, page 3 expands for group mode 0
  // but not for 1, and pages 0 and 4 do not expand even with the switch on.
  const std::vector<Case> cases = {{0, true, 0, false}, {1, false, 0, false}, {1, true, 1, true},
                                   {2, false, 1, true}, {3, false, 1, false}, {3, false, 0, true},
                                   {4, true, 0, false}};
  picking.SetMode(S::ElectricNet);
  for (const auto& c : cases) {
    env.page = c.page;
    env.net_groups_on = c.groups_on;
    env.net_group_mode = c.group_mode;
    picking.Select(9, -1, false, 0);
    EXPECT_EQ(Items(), (c.expands ? std::set<int>{1, 2} : std::set<int>{2})) << c.page;
  }
  // Ctrl selects only the net itself.
  env.page = 2;
  picking.GetItems().clear();
  EXPECT_EQ(picking.Select(9, -1, true, 0), 1);
  EXPECT_EQ(Items(), std::set<int>{2});
}

TEST_F(PickingTest, ComputationalDisplayReadsTheCompactFace) {
  env.face_ids = true;
  picking.SetMode(S::Surface);
  picking.Select(3, -1, false, 0);
  EXPECT_EQ(Items(), std::set<int>{3});  // no siblings: the face's own surface
  picking.SetMode(S::ElectricNet);
  picking.Select(6, -1, false, 0);  // the face's net index
  EXPECT_EQ(Items(), std::set<int>{0});
  // This is the reverse of the display by surfaces, where a net found on the surface wins over the
  // virtual net.
  picking.Select(6, 2, false, 0);  // a virtual net drawn over the face wins
  EXPECT_EQ(Items(), std::set<int>{2});
  picking.SetMode(S::Assembly);
  picking.Select(9, -1, false, 0);
  EXPECT_EQ(picking.GetSelectedAssemblies(), std::set<int>{1});
}

// Ids come from the picking buffer; one naming nothing in the session is ignored whole.
TEST_F(PickingTest, IdsOutsideTheTablesAreIgnored) {
  struct Case {
    bool face_ids;
    S mode;
    int face, net;
  };
  // The tables hold ten surfaces, ten faces and three nets, so 10 and 3 are the first numbers past
  // the end; numbers below -1 are refused too. One bad number is enough: surface 6 is valid, but
  // the net passed beside it spoils the pick.
  const std::vector<Case> cases = {
      {false, S::Part, 10, -1},       {false, S::Surface, 1 << 20, -1},
      {false, S::Part, -7, -1},       {false, S::ElectricNet, -1, 3},
      {false, S::ElectricNet, 6, 1 << 23}, {true, S::Part, 10, -1},
      {true, S::ElectricNet, -1, -2}, {true, S::Surface, 1 << 23, 0}};
  for (const auto& c : cases) {
    env.face_ids = c.face_ids;
    picking.SetMode(c.mode);
    picking.GetItems() = {1};
    const int refreshes = env.highlights + env.workflow_updates;
    // A plain pick that is carried out returns 0 and replaces the items; getting the incoming 1
    // back shows that the call stopped before either.
    EXPECT_EQ(picking.Select(c.face, c.net, false, 1), 1) << c.face << " " << c.net;
    EXPECT_EQ(Items(), std::set<int>{1});
    EXPECT_EQ(env.highlights + env.workflow_updates, refreshes);
    picking.AddToSelection(c.face, c.net);
    EXPECT_EQ(Items(), std::set<int>{1});
  }
  // Damaged tables behind a valid id: a component naming no part; a compact face without
  // a component or surface of its own.
  session->write()->m_model.m_components[4].part_index = 17;
  picking.SetMode(S::Part);
  env.face_ids = false;
  EXPECT_EQ(picking.Select(9, -1, false, 2), 2);
  EXPECT_EQ(Items(), std::set<int>{1});
  {
    auto& face = session->write()->m_model.m_faces[5];
    face.component = -1;
    face.surface = -1;
  }
  env.face_ids = true;
  for (S mode : {S::Component, S::Surface}) {
    picking.SetMode(mode);
    picking.GetItems() = {1};
    EXPECT_EQ(picking.Select(5, -1, false, 2), 2);
    picking.AddToSelection(5, -1);
    EXPECT_EQ(Items(), std::set<int>{1});
  }
}

TEST_F(PickingTest, AddToSelectionByMode) {
  struct Case {
    S mode;
    int face, net;
    std::set<int> items;
  };
  // Surface 2 lies in no net, so the virtual net 1 passed with it is added, and with -1 nothing
  // is. Without a surface Part mode adds nothing, and mode None adds nothing even with both
  // numbers given.
  const std::vector<Case> cases = {
      {S::Part, 4, -1, {0}},         {S::Component, 4, -1, {2}},
      {S::Assembly, 8, -1, {2}},     {S::Surface, 1, -1, {1, 3, 5}},
      {S::ElectricNet, 9, -1, {2}},  {S::ElectricNet, 2, 1, {1}},
      {S::ElectricNet, 2, -1, {}},   {S::Part, -1, 1, {}},
      {S::None, 4, 1, {}}};
  for (const auto& c : cases) {
    picking.SetMode(c.mode);
    picking.ClearSets();
    picking.AddToSelection(c.face, c.net);
    EXPECT_EQ(Items(), c.items) << static_cast<int>(c.mode) << " " << c.face;
  }
  EXPECT_EQ(env.highlights, 0);  // never refreshes
}

TEST_F(PickingTest, ToolsThatBlockRayAndRectangleSelection) {
  using T = ToolStates;
  struct Case {
    // Points to the one flag that the row switches on; null is the row with no tool active.
    bool T::*flag;
    bool ray, rectangle;
  };
  const std::vector<Case> cases = {
      {nullptr, true, true},
      {&T::cutting_plane_surface_pick, false, false},
      {&T::cutting_plane_active_shown, false, false},
      {&T::distance_active, false, false},
      {&T::positioning_active, false, false},
      {&T::domain_active, false, false},
      {&T::pcb_selecting_ground, false, false},
      {&T::merge_dialog_open, false, false},
      {&T::virtual_net_active, false, true},
      {&T::positioning_snapping, true, true}};
  for (const auto& c : cases) {
    env.tools = T{};
    if (c.flag) env.tools.*c.flag = true;
    EXPECT_EQ(picking.CanSelectAlongRay(), c.ray);
    EXPECT_EQ(picking.CanSelectRectangle(), c.rectangle);
  }
}

TEST_F(PickingTest, UpdateViewNeedsTheRendererAndEmitsTheSelection) {
  std::vector<std::set<int>> heard;
  picking.SelectionChanged.connect(
      [&](SelectionMode, const std::set<int>& ids) { heard.push_back(ids); });
  env.ready = false;
  picking.Select(0, -1, false, 0);
  EXPECT_TRUE(heard.empty());
  env.ready = true;
  picking.Select(2, -1, false, 0);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::set<int>{0});
}

TEST_F(PickingTest, SourceAndTargetNetsByPage) {
  env.workflow_sources = {1};
  env.filter_sources = {0};
  env.filter_targets = {2};
  env.page = 2;
  EXPECT_EQ(picking.GetSourceNets(), std::set<int>{1});
  EXPECT_TRUE(picking.IsHighlighted(1));
  EXPECT_FALSE(picking.IsTargetHighlighted(2));
  // Page 3 reads the path filter's nets and is the one page tested here where a target is
  // highlighted. Page 2 takes its sources from the workflow, and on page 1 the filter's net 0 does
  // not show through.
  env.page = 3;
  EXPECT_EQ(picking.GetSourceNets(), std::set<int>{0});
  EXPECT_TRUE(picking.IsTargetHighlighted(2));
  env.page = 1;
  env.workflow_sources.clear();
  EXPECT_TRUE(picking.GetSourceNets().empty());
  EXPECT_FALSE(picking.IsTargetHighlighted(2));
}

TEST_F(PickingTest, RequestPathBoundsNeedsItsSlot) {
  // Other tests pick with nothing connected to SelectionChanged and pass. This event throws
  // instead, so its slot must be connected before anything emits it.
  EXPECT_THROW(picking.RequestPathBounds.emit(), KestEventSystem::NoSlotConnected);
}

}  // namespace
}  // namespace quorlitex
