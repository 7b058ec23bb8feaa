#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <string>
#include <stdexcept>

#include "foundation/threads/ParallelFor.h"

namespace {

// Asks for exactly n threads (no dynamic adjustment) and restores what was set before.
struct ThreadCount {
  explicit ThreadCount(int n) : before(omp_get_max_threads()), dynamic(omp_get_dynamic()) {
    omp_set_dynamic(0);
    omp_set_num_threads(n);
  }
  ~ThreadCount() {
    omp_set_num_threads(before);
    omp_set_dynamic(dynamic);
  }
  int before;
  int dynamic;
};

struct Seen {
  std::vector<int> order;    // indices in the order they ran
  int deepestLevel = 0;      // omp_get_level() inside the body
  int largestTeam = 0;       // omp_get_num_threads() inside the body
};

Seen run_loop(int n, int chunk, bool wanted) {
  Seen seen;
  std::mutex lock;
  KestUtil::dynamic_for(n, chunk, wanted, [&](int i) {
    const std::lock_guard<std::mutex> guard(lock);
    seen.order.push_back(i);
    seen.deepestLevel = std::max(seen.deepestLevel, omp_get_level());
    seen.largestTeam = std::max(seen.largestTeam, omp_get_num_threads());
  });
  return seen;
}

void expect_each_index_once(const std::vector<int>& order, int n) {
  std::vector<int> count(std::size_t(std::max(n, 0)), 0);
  for (const int i : order) {
    ASSERT_GE(i, 0);
    ASSERT_LT(i, n);
    ++count[std::size_t(i)];
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(count[std::size_t(i)], 1) << "index " << i;
}

struct Case {
  const char* name;
  int threads;
  bool wanted;
  int n;
  bool opensRegion;  // a team of several threads runs the body
};

// At the top level: a region only when it is wanted, there is more than one index and more
// than one thread is allowed; otherwise the indices run in order on the calling thread.
TEST(ParallelForTest, OpensARegionOnlyWhereItGetsATeam) {
  const Case cases[] = {
      {"four threads, wanted", 4, true, 200, true},
      {"four threads, not wanted", 4, false, 200, false},
      {"one thread allowed", 1, true, 200, false},
      {"a single index", 4, true, 1, false},
      {"no index", 4, true, 0, false},
      {"negative count", 4, true, -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThreadCount threads(c.threads);
    const Seen seen = run_loop(c.n, 1, c.wanted);
    expect_each_index_once(seen.order, c.n);
    if (c.opensRegion) {
      EXPECT_EQ(seen.deepestLevel, 1);
      EXPECT_GT(seen.largestTeam, 1);
    } else {
      EXPECT_EQ(seen.deepestLevel, 0);
      EXPECT_LE(seen.largestTeam, 1);
      for (std::size_t i = 0; i < seen.order.size(); ++i) EXPECT_EQ(seen.order[i], int(i));
    }
  }
}

// Inside an active region each outer thread runs its loop itself, in order, on its own
// thread, and no region is opened: with nested regions off (a nested one would get a team of
// one thread and still pay for its barriers) and with them allowed (its other threads would
// not see the outer thread's thread-local state).
TEST(ParallelForTest, RunsInlineInsideAnActiveRegion) {
  const ThreadCount threads(4);
  const int levels = omp_get_max_active_levels();
  for (const int allowed : {1, 2}) {
    SCOPED_TRACE(allowed);
    omp_set_max_active_levels(allowed);
    std::atomic<int> regionsOpened{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> otherThread{0};
    std::atomic<int> total{0};
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
      team = omp_get_num_threads();
      const int outerLevel = omp_get_level();
      thread_local int owner = 0;
      owner = omp_get_thread_num() + 1;
      const int mine = owner;
      int expected = 0;
      KestUtil::dynamic_for(50, 4, true, [&](int i) {
        if (omp_get_level() != outerLevel) ++regionsOpened;
        if (owner != mine) ++otherThread;
        if (i != expected) ++outOfOrder;
        ++expected;
        ++total;
      });
    }
    EXPECT_GT(team, 1);
    EXPECT_EQ(regionsOpened.load(), 0);
    EXPECT_EQ(otherThread.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(total.load(), 50 * team);
  }
  omp_set_max_active_levels(levels);
}

// Larger chunks hand out every index once as well.
TEST(ParallelForTest, ChunkedScheduleCoversEveryIndex) {
  const ThreadCount threads(4);
  for (const int chunk : {1, 16, 64, 1000}) {
    SCOPED_TRACE(chunk);
    const Seen seen = run_loop(999, chunk, true);
    expect_each_index_once(seen.order, 999);
  }
}

// A body that throws: every index still runs, and the exception of the lowest failing index
// leaves after the loop, on one thread or on several.
TEST(ParallelForTest, RethrowsTheFailureOfTheLowestFailingIndex) {
  for (const int team : {1, 4}) {
    SCOPED_TRACE(team);
    const ThreadCount threads(team);
    std::vector<std::atomic<int>> ran(1000);
    try {
      KestUtil::dynamic_for_rethrowing(1000, 1, true, [&](int i) {
        ++ran[std::size_t(i)];
        if (i == 700 || i == 3 || i == 999) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "3");
    }
    for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i].load(), 1) << "index " << i;
    std::atomic<int> calls{0};
    const auto count = [&](int) { ++calls; };
    EXPECT_NO_THROW(KestUtil::dynamic_for_rethrowing(10, 1, true, count));
    EXPECT_EQ(calls.load(), 10);
  }
}

// While the loop is asked to stay alone, the calling thread takes whole chunks in order,
// outside any team; then the rest is shared out: every item once, on one thread or four.
TEST(ParallelForTest, AloneChunksInOrderOnTheCallerThenEveryItemOnce) {
  struct Case {
    int count, chunk, aloneChunks;
  };
  const std::vector<Case> cases = {{0, 4, 3}, {10, 4, 0}, {10, 4, 1}, {10, 4, 2}, {10, 4, 3},
                                   {10, 4, 9}, {5000, 64, 7}, {5000, 64, 100}};
  for (const int threads : {1, 4})
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.count) + " items, chunk " + std::to_string(c.chunk) + ", " +
                             std::to_string(c.aloneChunks) + " alone, " + std::to_string(threads) + " threads";
    const ThreadCount count(threads);
    std::vector<std::atomic<int>> runs(std::size_t(c.count));
    std::vector<int> outside;  // the items run outside a team, in order
    int asked = 0;
    int largestTeam = 0;
    std::mutex lock;
    KestUtil::dynamic_for_once_not_alone(c.count, c.chunk, true, [&] { return asked++ < c.aloneChunks; }, [&](int i) {
      ++runs[std::size_t(i)];
      if (!omp_in_parallel()) {
        outside.push_back(i);
        return;
      }
      const std::lock_guard<std::mutex> guard(lock);
      largestTeam = std::max(largestTeam, omp_get_num_threads());
    });
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(runs[std::size_t(i)].load(), 1) << what << ", item " << i;
    const int chunks = (c.count + c.chunk - 1) / c.chunk;
    const int alone = std::min(c.aloneChunks, chunks);
    EXPECT_EQ(asked, std::min(c.aloneChunks + 1, chunks)) << what;
    const int prefix = std::min(c.count, alone * c.chunk);
    ASSERT_GE(int(outside.size()), prefix) << what;
    for (int i = 0; i < prefix; ++i) EXPECT_EQ(outside[std::size_t(i)], i) << what;
    if (threads == 1) {
      EXPECT_EQ(int(outside.size()), c.count) << what;
    } else if (c.count - prefix > 1) {
      EXPECT_EQ(int(outside.size()), prefix) << what;
      EXPECT_EQ(largestTeam, threads) << what;
    }
  }
}

// Interleaved runs give every item once; the turns of one round (one turn per part) give items
// a run apart, and each run's items come in order.
TEST(InterleavedRunsTest, EveryItemOnceRunsApartAndInOrder) {
  struct Case {
    int count;
    int parts;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 4}, Case{16, 4}, Case{17, 4}, Case{1000, 4},
                       Case{10, 1}, Case{7, 0}, Case{-2, 3}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.parts << " parts");
    const KestUtil::InterleavedRuns runs(c.count, c.parts);
    const int parts = std::max(c.parts, 1);
    const int count = std::max(c.count, 0);
    const int run = count == 0 ? 0 : (count + parts - 1) / parts;
    EXPECT_EQ(runs.turns(), parts * run);
    std::vector<int> order;
    std::vector<int> last(std::size_t(parts), -1);
    for (int t = 0; t < runs.turns(); ++t) {
      const int i = runs.item(t);
      if (i < 0) continue;
      order.push_back(i);
      EXPECT_EQ(i / run, t % parts) << "turn " << t;
      EXPECT_GT(i, last[std::size_t(t % parts)]) << "turn " << t;
      last[std::size_t(t % parts)] = i;
      if (t % parts > 0 && runs.item(t - 1) >= 0) {
        EXPECT_EQ(i - runs.item(t - 1), run) << "turn " << t;
      }
    }
    expect_each_index_once(order, count);
    EXPECT_EQ(int(order.size()), count);
  }
}

}  // namespace
