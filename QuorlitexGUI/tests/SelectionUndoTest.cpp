/*
 * Checks which selection changes reach the undo history and what undo and redo bring back. A
 * change is bracketed by CreateUndoSelection before it and FinishUndoSelection after it, and the
 * step is kept only if mode or ids differ between the two. Click and Mode wrap this bracket, while
 * SetSelection does its own recording under a policy number.
 */
#include <gtest/gtest.h>

#include <set>

#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

using S = SelectionMode;

class SelectionUndoTest : public ::testing::Test, public testing::PickingFixture {
 protected:
  // One click as the 3D view brackets it.
  int Click(int face, bool additive, int stroke = 0) {
    // The step is null while undo is blocked or the mode is None; FinishUndoSelection takes that
    // null, so the helper need not check.
    UndoOperation* step = picking.CreateUndoSelection();
    const int result = picking.Select(face, -1, additive, stroke);
    picking.FinishUndoSelection(step);
    return result;
  }
  void Mode(S mode) {
    UndoOperation* step = picking.CreateUndoSelection();
    picking.SetSelectionMode(mode, true);
    picking.FinishUndoSelection(step);
  }
};

TEST_F(SelectionUndoTest, UnchangedSelectionLeavesNoStep) {
  Click(0, false);
  EXPECT_EQ(Steps(), 1u);
  Click(2, false);  // the same part again
  EXPECT_EQ(Steps(), 1u);
  picking.SetSelectionMode(S::Surface, false);
  // Drops the step of the first click so that the counts below start from zero.
  undo->Clear();
  Mode(S::Surface);
  EXPECT_EQ(Steps(), 0u);
  Mode(S::Component);  // both selections empty, the mode differs
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(SelectionUndoTest, CtrlClicksUndoAndRedoOneByOne) {
  Click(0, false);
  Click(6, true);
  // Face 6 belongs to part 1, and a second additive click takes it out again: the selection runs
  // {0}, {0, 1}, {0}.
  Click(6, true);
  EXPECT_EQ(Steps(), 3u);
  undo->Undo();
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{0, 1}));
  undo->Undo();
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{0}));
  undo->Redo();
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{0, 1}));
  EXPECT_EQ(Steps(), 2u);  // undo and redo record nothing themselves
  // A new step drops the redo stack.
  Click(8, false);
  // Two undos and one redo had left the third click waiting on the redo stack until this new step.
  EXPECT_TRUE(undo->GetHistory().IsRedoEmpty());
}

TEST_F(SelectionUndoTest, AssemblyStepRestoresAssembliesAndTheirParts) {
  picking.SetSelectionMode(S::Assembly, false);
  Click(8, false);
  Click(0, true);
  EXPECT_EQ(picking.GetSelectedAssemblies(), (std::set<int>{0, 1}));
  undo->Undo();
  // One undo must bring back both sets together, the assemblies and the part ids derived from
  // them.
  EXPECT_EQ(picking.GetSelectedAssemblies(), std::set<int>{1});
  EXPECT_EQ(picking.GetSelected(), std::set<int>{2});
}

TEST_F(SelectionUndoTest, UndoOfAModeChangeRestoresModeAndIds) {
  Click(6, false);
  Mode(S::ElectricNet);
  Click(9, false);
  undo->Undo();
  EXPECT_EQ(picking.GetMode(), S::ElectricNet);
  // The mode change had emptied the ids, so undoing the net click leads back to an empty net
  // selection, not to part 1.
  EXPECT_TRUE(picking.GetSelected().empty());
  undo->Undo();
  EXPECT_EQ(picking.GetMode(), S::Part);
  EXPECT_EQ(picking.GetSelected(), std::set<int>{1});
  EXPECT_EQ(env.shown_mode, S::Part);
  undo->Redo();
  EXPECT_EQ(picking.GetMode(), S::ElectricNet);
}

TEST_F(SelectionUndoTest, NothingIsRecordedWhileBlockedOrInModeNone) {
  undo->SetBlocked(true);
  EXPECT_EQ(picking.CreateUndoSelection(), nullptr);
  picking.FinishUndoSelection(nullptr);
  undo->SetBlocked(false);
  picking.SetMode(S::None);
  EXPECT_EQ(picking.CreateUndoSelection(), nullptr);
  EXPECT_EQ(Steps(), 0u);
}

TEST_F(SelectionUndoTest, SetSelectionPolicies) {
  // As the table shows, policies -1, 0 and 1 record a step and 2 and 3 do not. The workflow is
  // updated under -1 and 2 even without a mode change, under 0 only with one, and under 1 and 3
  // not even then.
  struct Case {
    int policy;
    S mode;
    std::size_t steps;
    int workflow_updates;
  };
  // Picking starts in mode Part; each case requests a change of ids and maybe of mode.
  const Case cases[] = {{-1, S::Part, 1, 1}, {0, S::Part, 1, 0},      {0, S::Component, 1, 1},
                        {1, S::Component, 1, 0}, {2, S::Part, 0, 1}, {3, S::Component, 0, 0}};
  for (const auto& c : cases) {
    // A fresh fixture for each case puts the mode back to Part and both counters to zero.
    testing::PickingFixture f;
    f.picking.SetSelection(c.mode, {4}, c.policy);
    EXPECT_EQ(f.Steps(), c.steps) << c.policy;
    EXPECT_EQ(f.env.workflow_updates, c.workflow_updates) << c.policy;
    EXPECT_EQ(f.picking.GetSelected(), std::set<int>{4});
  }
  // Mode None keeps the current mode; an unchanged selection leaves no step.
  picking.SetSelection(S::None, {1}, 0);
  EXPECT_EQ(picking.GetMode(), S::Part);
  picking.SetSelection(S::Part, {1}, 0);
  // The one step stems from the call with mode None; repeating the same ids added nothing.
  EXPECT_EQ(Steps(), 1u);
}

}  // namespace
}  // namespace quorlitex
