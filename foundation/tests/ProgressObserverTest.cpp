/*
 * Exercises the progress observer base class through a small subclass that records notifications
 * and runs interrupt functions on the spot. The cases call level, finish and cancel operations
 * directly, without execute(), and then read the stored state back. Levels are read twice, by
 * reference through level() and as a snapshot through copy_level(), and both must agree. Just one
 * case uses a second thread: a writer replaces the text of a level while the test thread copies
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/progress/ProgressObserver.h"

using namespace KestUtil;
using Index = ProgressObserver::ProgressIndex;

namespace {

// Records the notifications; runs nothing on other threads.
class RecordingObserver : public ProgressObserver {
 public:
  explicit RecordingObserver(std::int32_t used_levels = 3)
      : ProgressObserver(used_levels, nullptr, nullptr) {}
  // A fixed result without running a job: the cases drive the observer by calling its operations
  // themselves.
  FinishState execute() override { return FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  // Stores the index as received, without a range check, so a case can tell 7 from 0 although both
  // select the first level.
  void notify_progress(ProgressIndex index) override { notified.push_back(index); }

  // Has no lock. In the two-thread case the writer thread appends here and the test thread leaves
  // the vector alone.
  std::vector<ProgressIndex> notified;
};

// Lets a case pass values that have no enumerator, such as 7 and -3.
Index raw_index(std::int32_t value) { return static_cast<Index>(value); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(ProgressObserverTest, FreshObserverHasNoStateAndEmptyLevels) {
  RecordingObserver observer(2);
  EXPECT_FALSE(observer.is_finished());
  EXPECT_FALSE(observer.finish_state().has_value());
  // 0 is what an observer without a finish reports; whether one was recorded is told by
  // finish_state().
  EXPECT_EQ(observer.elapsed_at_finish(), 0);
  EXPECT_FALSE(observer.cancel_state().cancelled.load());
  EXPECT_EQ(observer.used_levels(), 2);
  for (const Index index : {Index::First, Index::Second}) {
    const auto& level = observer.level(index);
    EXPECT_EQ(level.current, 0);
    EXPECT_EQ(level.maximum, 0);
    EXPECT_TRUE(level.text.empty());
  }
  EXPECT_TRUE(observer.notified.empty());
}

TEST(ProgressObserverTest, LevelOperationsChangeOnlyTheSelectedLevelAndOnlyStartNotifies) {
  struct Expected {
    std::int32_t current;
    std::int32_t maximum;
    std::wstring text;
  };
  struct Case {
    const char* name;
    // A plain function pointer, so the step lambdas below cannot capture anything and depend on
    // the observer alone.
    void (*steps)(ProgressObserver&);
    Expected first;
    Expected second;
    // Raw index values in call order; start_level adds one, set_progress and complete_level add
    // none.
    std::vector<std::int32_t> notified;
  };
  const Case cases[] = {
      {"set_progress on the second level",
       [](ProgressObserver& o) { o.set_progress(Index::Second, 5); },
       {0, 0, L""},
       {5, 0, L""},
       {}},
      {"start, progress and complete on the first level",
       [](ProgressObserver& o) {
         o.start_level(Index::First, L"Creepage", 10);
         o.set_progress(Index::First, 3);
         // Raises current from 3 to the maximum, giving 10 of 10, and adds no second notification.
         o.complete_level(Index::First);
       },
       {10, 10, L"Creepage"},
       {0, 0, L""},
       {0}},
      {"index 7 selects the first level and is passed on unchanged",
       [](ProgressObserver& o) {
         // Level storage treats 7 as the first level, but the notification still carries 7.
         o.start_level(raw_index(7), L"Computing", 4);
         o.set_progress(raw_index(7), 2);
       },
       {2, 4, L"Computing"},
       {0, 0, L""},
       {7}},
      {"complete_level with an index other than 1 completes the first level",
       [](ProgressObserver& o) {
         o.start_level(L"Computing", 6);
         o.complete_level(raw_index(-3));
       },
       {6, 6, L"Computing"},
       {0, 0, L""},
       {0}},
      {"overloads without index act on the first level",
       [](ProgressObserver& o) {
         o.start_level(L"Clearance", 4);
         o.set_progress(2);
       },
       {2, 4, L"Clearance"},
       {0, 0, L""},
       {0}},
      {"complete_level without index",
       [](ProgressObserver& o) {
         o.start_level(L"Clearance", 8);
         o.complete_level();
       },
       {8, 8, L"Clearance"},
       {0, 0, L""},
       {0}},
      {"current above maximum is kept",
       [](ProgressObserver& o) {
         o.start_level(Index::Second, L"Clearance", 5);
         // There is no clamping: 9 stays above the maximum of 5.
         o.set_progress(Index::Second, 9);
       },
       {0, 0, L""},
       {9, 5, L"Clearance"},
       {1}},
      {"start_level restarts current at 0 and replaces the text",
       [](ProgressObserver& o) {
         o.start_level(Index::Second, L"Creepage", 3);
         o.set_progress(Index::Second, 3);
         // The earlier 3 of 3 becomes 0 of 0, and the repeated start notifies again, hence {1, 1}.
         o.start_level(Index::Second, L"Computing", 0);
       },
       {0, 0, L""},
       {0, 0, L"Computing"},
       {1, 1}},
      {"completing an indeterminate level leaves 0 of 0",
       [](ProgressObserver& o) {
         o.start_level(L"Creepage", 0);
         o.set_progress(12);
         // Completion copies the maximum into current, so with a maximum of 0 the 12 falls back to
         // 0.
         o.complete_level();
       },
       {0, 0, L"Creepage"},
       {0, 0, L""},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new observer per case, so levels and notifications do not carry over.
    RecordingObserver observer;
    c.steps(observer);
    const auto check = [&](Index index, const Expected& expected) {
      const auto& level = observer.level(index);
      EXPECT_EQ(level.current, expected.current);
      EXPECT_EQ(level.maximum, expected.maximum);
      EXPECT_EQ(level.text, expected.text);
      const auto copy = observer.copy_level(index);
      EXPECT_EQ(copy.current, expected.current);
      EXPECT_EQ(copy.maximum, expected.maximum);
      EXPECT_EQ(copy.text, expected.text);
    };
    check(Index::First, c.first);
    check(Index::Second, c.second);
    std::vector<std::int32_t> notified;
    for (const Index index : observer.notified)
      notified.push_back(static_cast<std::int32_t>(index));
    EXPECT_EQ(notified, c.notified);
  }
}

TEST(ProgressObserverTest, LaterFinishOverwritesStateAndFinishTime) {
  RecordingObserver observer;
  observer.finish(FinishState::Failed);
  ASSERT_TRUE(observer.is_finished());
  EXPECT_EQ(observer.finish_state(), FinishState::Failed);
  const std::int32_t first_finish = observer.elapsed_at_finish();
  // The check below asks for 25 of these 30 ms, which leaves room for rounding to whole units.
  sleep_ms(30);
  observer.finish(FinishState::Ok);
  EXPECT_EQ(observer.finish_state(), FinishState::Ok);
  EXPECT_GE(observer.elapsed_at_finish(), first_finish + 25);
}

TEST(ProgressObserverTest, ElapsedKeepsGrowingAfterFinishWhileFinishTimeStays) {
  RecordingObserver observer;
  sleep_ms(20);
  observer.finish(FinishState::Ok);
  const std::int32_t at_finish = observer.elapsed_at_finish();
  EXPECT_GE(at_finish, 15);  // counted from construction
  // elapsed() reads the running clock, while elapsed_at_finish() keeps the value stored by
  // finish().
  const std::int32_t first = observer.elapsed();
  sleep_ms(20);
  const std::int32_t second = observer.elapsed();
  EXPECT_GE(second, first + 15);
  EXPECT_EQ(observer.elapsed_at_finish(), at_finish);
}

TEST(ProgressObserverTest, RecordedStateKeepsEveryValueAndReadersNormalizeIt) {
  struct Case {
    std::int32_t recorded;
    FinishState read_as;
  };
  const Case cases[] = {{0, FinishState::Ok},      {1, FinishState::Cancelled},
                        {2, FinishState::Failed},  {3, FinishState::Failed},
                        {-1, FinishState::Failed}, {0x7fffffff, FinishState::Failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    RecordingObserver observer;
    observer.finish(static_cast<FinishState>(c.recorded));
    ASSERT_TRUE(observer.finish_state().has_value());
    EXPECT_EQ(static_cast<std::int32_t>(*observer.finish_state()), c.recorded);
    // 0 and 1 map to themselves; other values, below or above the range, read as Failed.
    EXPECT_EQ(normalized(*observer.finish_state()), c.read_as);
  }
}

TEST(ProgressObserverTest, CancelStateIsSharedByReference) {
  RecordingObserver observer;
  ProgressObserver::CancelState& cancel = observer.cancel_state();
  EXPECT_FALSE(cancel.is_cancelled());
  // Written through the reference obtained earlier and seen through a new call, which a returned
  // copy would not allow.
  cancel.cancelled = true;
  EXPECT_TRUE(observer.cancel_state().is_cancelled());
  observer.cancel_state().set_cancelled(false);
  EXPECT_FALSE(cancel.cancelled.load());
  EXPECT_FALSE(observer.is_finished());  // the flag records no state
}

TEST(ProgressObserverTest, CopyOfALevelNeverSeesATextHalfReplaced) {
  RecordingObserver observer;
  const std::wstring short_text = L"Creepage";
  // Lengths 8 and 200 differ so much that a copy mixing the two texts would match neither.
  const std::wstring long_text(200, L'x');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The bound ends the writer even if the reader is slow to set stop.
    for (int i = 0; !stop.load() && i < 200000; ++i) {
      observer.start_level(Index::Second, i % 2 ? long_text : short_text, i);
      observer.set_progress(Index::Second, i);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const auto copy = observer.copy_level(Index::Second);
    // Empty is accepted because the first copy may be taken before the writer has started the
    // level.
    if (copy.text != short_text && copy.text != long_text && !copy.text.empty()) {
      ADD_FAILURE() << "torn text of length " << copy.text.size();
      // Leaves just the loop: the writer must still be stopped and joined, since destroying a
      // joinable std::thread terminates the program.
      break;
    }
  }
  stop = true;
  writer.join();
}
