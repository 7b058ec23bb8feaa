/*
 * Exercises an undo manager and its history: which steps remain after adding, undoing, redoing,
 * removing and failing, and what the manager reports about them. The fixture's manager calls back
 * with two flags, undo available and redo available, which are collected in notes, while recorded
 * steps write their calls to a shared journal. Unions group several steps into one and stay open
 * as long as the guard returned with them lives.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"

namespace quorlitex {
namespace {

// Records every undo and redo in a shared journal.
class Step : public UndoOperation {
 public:
  // Keeps only a reference to the journal, so the journal must outlive the step. With throws set,
  // undo and redo raise before writing, so a failed call leaves no journal entry.
  Step(std::vector<std::string>& journal, std::string name, bool throws = false)
      : journal(journal), name(std::move(name)), throws(throws) {}
  void undo() override {
    if (throws) throw std::runtime_error("undo failed");
    journal.push_back("undo " + name);
  }
  void redo() override {
    if (throws) throw std::runtime_error("redo failed");
    journal.push_back("redo " + name);
  }
  std::vector<std::string>& journal;
  std::string name;
  bool throws;
};

class RecordingUnion : public UndoUnion {
 public:
  // The hook gets false for an undo and true for a redo.
  explicit RecordingUnion(std::function<void(bool)> hook) : hook(std::move(hook)) {}
  void on_undo_redo(bool redone) override { hook(redone); }
  std::function<void(bool)> hook;
};

class UndoManagerTest : public ::testing::Test {
 protected:
  // Declared before the manager because the manager's constructor already calls the lambda, which
  // appends here. Members are destroyed in reverse order, so the journal also outlives the steps
  // the manager still holds.
  std::vector<std::pair<bool, bool>> notes;
  std::vector<std::string> journal;
  UndoManager manager{[this](bool u, bool r) { notes.emplace_back(u, r); }};

  // The manager owns the step; the returned pointer serves for identity checks and is null while
  // the manager is blocked.
  Step* add(const std::string& name, bool throws = false) {
    return manager.Add<Step>(journal, name, throws);
  }
  std::pair<bool, bool> last() const { return notes.back(); }
};

TEST_F(UndoManagerTest, NewManagerNotifiesOnceWithNothingAvailable) {
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], std::make_pair(false, false));
}

TEST_F(UndoManagerTest, NewStepDropsTheRedoSteps) {
  add("A");
  add("B");
  manager.Undo();
  manager.Undo();
  EXPECT_EQ(last(), std::make_pair(false, true));
  // Redo holds A and B at this point. Adding C discards both, so C lands at index 0, and the
  // journal shows that adding runs neither undo nor redo.
  Step* c = add("C");
  EXPECT_EQ(manager.GetHistory().UndoSize(), 1u);
  EXPECT_EQ(manager.GetHistory().UndoAt(0), c);
  EXPECT_TRUE(manager.GetHistory().IsRedoEmpty());
  EXPECT_EQ(journal, (std::vector<std::string>{"undo B", "undo A"}));
  EXPECT_EQ(last(), std::make_pair(true, false));
}

TEST_F(UndoManagerTest, EmptyStacksRaiseInTheHistoryButNotInABlockedManager) {
  UndoHistory history;
  struct Case {
    void (UndoHistory::*step)();
    const char* message;
  } cases[] = {{&UndoHistory::Undo, "UndoHistory: undo not available"},
               {&UndoHistory::Redo, "UndoHistory: redo not available"}};
  for (const Case& c : cases) {
    try {
      (history.*c.step)();
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  manager.SetBlocked(true);
  EXPECT_NO_THROW(manager.Undo());
  EXPECT_NO_THROW(manager.Redo());
}

TEST_F(UndoManagerTest, BlockedManagerRecordsNothingAndReportsNothing) {
  add("A");
  manager.SetBlocked(true);
  // Step A is still stored, but a blocked manager reports both directions as unavailable;
  // unblocking reports the real state again.
  EXPECT_EQ(last(), std::make_pair(false, false));
  EXPECT_EQ(add("B"), nullptr);
  auto [u, guard] = manager.StartUnion<RecordingUnion>([](bool) {});
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(manager.GetHistory().UndoSize(), 1u);
  manager.SetBlocked(false);
  EXPECT_EQ(last(), std::make_pair(true, false));
}

TEST_F(UndoManagerTest, UnionIsOneStepUndoneBackwardsAndRedoneForwards) {
  std::vector<bool> hooks;
  {
    // The inner scope matters: leaving it destroys the guard, which closes the union. X and Y go
    // into the union's own history, so the outer one counts a single step.
    auto [u, guard] = manager.StartUnion<RecordingUnion>([&](bool r) { hooks.push_back(r); });
    ASSERT_NE(u, nullptr);
    add("X");
    add("Y");
  }
  EXPECT_EQ(manager.GetHistory().UndoSize(), 1u);
  EXPECT_EQ(last(), std::make_pair(true, false));  // the guard notified
  manager.Undo();
  manager.Redo();
  EXPECT_EQ(journal, (std::vector<std::string>{"undo Y", "undo X", "redo X", "redo Y"}));
  EXPECT_EQ(hooks, (std::vector<bool>{false, true}));
}

TEST_F(UndoManagerTest, EmptyUnionIsStillAStepThatOnlyCallsItsHook) {
  std::vector<bool> hooks;
  { auto [u, guard] = manager.StartUnion<RecordingUnion>([&](bool r) { hooks.push_back(r); }); }
  EXPECT_EQ(manager.GetHistory().UndoSize(), 1u);
  manager.Undo();
  EXPECT_EQ(hooks, (std::vector<bool>{false}));
  EXPECT_TRUE(journal.empty());
}

TEST_F(UndoManagerTest, SecondUnionWhileOneIsOpenRaises) {
  auto [u, guard] = manager.StartUnion<RecordingUnion>([](bool) {});
  try {
    manager.StartUnion<RecordingUnion>([](bool) {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "UndoHistory: union already started");
  }
  // The open union already counts as one step, and the rejected second one added nothing.
  EXPECT_EQ(manager.GetHistory().UndoSize(), 1u);
}

TEST_F(UndoManagerTest, RecordingInsideAUnionKeepsTheOuterRedoStack) {
  add("A");
  add("B");
  manager.Undo();  // redo: [B]
  auto [u, guard] = manager.StartUnion<RecordingUnion>([](bool) {});
  // Opening the union is itself a new step, so it clears the outer redo stack.
  EXPECT_TRUE(manager.GetHistory().IsRedoEmpty());
  u->History().Push(std::make_unique<Step>(journal, "inner"));
  u->History().Undo();  // inner redo: [inner]
  add("X");             // clears the union's own redo stack only
  EXPECT_TRUE(u->History().IsRedoEmpty());
  EXPECT_EQ(manager.GetHistory().UndoSize(), 2u);
}

TEST_F(UndoManagerTest, RemoveDropsOnlyThatStepAndAlwaysNotifies) {
  Step* a = add("A");
  Step* b = add("B");
  Step* c = add("C");
  const std::size_t before = notes.size();
  // Never added, and owned by this scope, so Remove must leave it alone: the size stays 3, yet one
  // notification still arrives.
  Step stranger(journal, "S");
  manager.Remove(&stranger);
  EXPECT_EQ(manager.GetHistory().UndoSize(), 3u);
  EXPECT_EQ(notes.size(), before + 1);
  manager.Remove(b);
  ASSERT_EQ(manager.GetHistory().UndoSize(), 2u);
  EXPECT_EQ(manager.GetHistory().UndoAt(0), a);
  EXPECT_EQ(manager.GetHistory().UndoAt(1), c);
}

TEST_F(UndoManagerTest, LocalHistoryLeavesTheMainHistoryAsItWas) {
  add("A");
  manager.Undo();
  add("B");  // main: undo [B], redo []
  manager.Undo();  // main: undo [], redo [B]
  manager.BeginLocalHistory();
  EXPECT_EQ(last(), std::make_pair(false, false));
  add("L1");
  add("L2");
  manager.Clear();  // only the local history
  add("L3");
  manager.EndLocalHistory();
  EXPECT_EQ(last(), std::make_pair(false, true));
  EXPECT_TRUE(manager.GetHistory().IsUndoEmpty());
  // Replaying B shows that neither the three local steps nor the Clear touched the main redo
  // stack.
  manager.Redo();
  EXPECT_EQ(journal.back(), "redo B");
}

TEST_F(UndoManagerTest, FailingUndoStaysOnTheStackAndLeavesTheManagerUsable) {
  add("good");
  Step* bad = add("bad", true);
  EXPECT_THROW(manager.Undo(), std::runtime_error);
  // If the exception left the manager blocked, the add at the end would return null.
  EXPECT_FALSE(manager.IsBlocked());
  EXPECT_EQ(last(), std::make_pair(true, false));  // notified after the error
  ASSERT_EQ(manager.GetHistory().UndoSize(), 2u);
  EXPECT_EQ(manager.GetHistory().UndoAt(1), bad);
  EXPECT_NE(add("after"), nullptr);  // recording works again
}

TEST_F(UndoManagerTest, FailingRedoLeavesTheManagerUnblocked) {
  bool fail = false;
  struct Flaky : UndoOperation {
    // Holds a reference so the test can switch the same step between failing and succeeding: the
    // failed redo stays on the redo stack, and the retry moves it to the undo stack.
    explicit Flaky(bool& fail) : fail(fail) {}
    void undo() override {}
    void redo() override {
      if (fail) throw std::runtime_error("redo failed");
    }
    bool& fail;
  };
  manager.Add<Flaky>(fail);
  manager.Undo();
  fail = true;
  EXPECT_THROW(manager.Redo(), std::runtime_error);
  EXPECT_FALSE(manager.IsBlocked());
  EXPECT_EQ(last(), std::make_pair(false, true));
  fail = false;
  manager.Redo();
  EXPECT_EQ(last(), std::make_pair(true, false));
}

}  // namespace
}  // namespace quorlitex
