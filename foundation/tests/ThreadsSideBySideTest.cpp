#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "foundation/threads/HelperThreads.h"
#include "foundation/threads/SideBySide.h"

namespace {

// Every helper thread held busy, and two more asked for, until release(): helpers asked for
// meanwhile come late, as on a busy machine.
class BusyHelpers {
 public:
  BusyHelpers() {
    KestUtil::run_on_helper([] {}).get();
    const std::size_t busy = KestUtil::helper_thread_count() + 2;
    for (std::size_t k = 0; k < busy; ++k)
      m_held.push_back(KestUtil::run_on_helper([released = m_released] { released.wait(); }));
  }
  BusyHelpers(const BusyHelpers&) = delete;
  BusyHelpers& operator=(const BusyHelpers&) = delete;
  ~BusyHelpers() { release(); }
  void release() {
    if (m_released_once) return;
    m_released_once = true;
    m_go.set_value();
    for (std::future<void>& f : m_held) f.get();
  }

 private:
  std::promise<void> m_go;
  std::shared_future<void> m_released = m_go.get_future().share();
  std::vector<std::future<void>> m_held;
  bool m_released_once = false;
};

TEST(ThreadsChunkRange, RangesCoverEveryItemOnceInOrder) {
  struct Case {
    std::size_t count, chunks;
  };
  for (const Case c : {Case{0, 1}, Case{1, 4}, Case{10, 3}, Case{7, 7}, Case{1000, 4}}) {
    std::size_t next = 0;
    for (std::size_t k = 0; k < c.chunks; ++k) {
      const auto [begin, end] = KestUtil::chunk_range(c.count, c.chunks, k);
      EXPECT_EQ(begin, next) << c.count << "/" << c.chunks;
      EXPECT_LE(end - begin, c.count / c.chunks + 1);
      next = end;
    }
    EXPECT_EQ(next, c.count) << c.count << "/" << c.chunks;
  }
}

TEST(ThreadsSideBySide, EveryChunkOnceChunkZeroOnTheCaller) {
  for (const std::size_t chunks : {0u, 1u, 2u, 5u}) {
    std::vector<std::atomic<int>> runs(chunks);
    std::thread::id first;
    KestUtil::side_by_side(chunks, [&](std::size_t c) {
      ++runs[c];
      if (c == 0) first = std::this_thread::get_id();
    });
    for (std::size_t c = 0; c < chunks; ++c) EXPECT_EQ(runs[c].load(), 1) << chunks << " chunks";
    if (chunks > 0) EXPECT_EQ(first, std::this_thread::get_id());
  }
}

// Every chunk has ended when the exception leaves: chunk 0's first, else the lowest chunk's.
TEST(ThreadsSideBySide, ExceptionLeavesAfterEveryChunkEnded) {
  struct Case {
    std::vector<int> throwing;
    const char* expected;
  };
  const std::vector<Case> cases = {{{0, 2}, "0"}, {{3}, "3"}, {{1, 2}, "1"}};
  for (const Case& c : cases) {
    std::atomic<int> ended{0};
    try {
      KestUtil::side_by_side(4, [&](std::size_t k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(k == 0 ? 0 : 20));
        ++ended;
        for (int t : c.throwing)
          if (std::size_t(t) == k) throw std::runtime_error(std::to_string(k));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.expected);
    }
    EXPECT_EQ(ended.load(), 4);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The chunks compute as the caller would: a denormal flushed on every chunk when the caller
// flushes, kept when it does not.
TEST(ThreadsSideBySide, ChunksTakeTheCallersFloatingPointControlWord) {
  const unsigned saved = _mm_getcsr();
  for (const bool flush : {true, false}) {
    _mm_setcsr(flush ? (saved | 0x8040u) : (saved & ~0x8040u));
    std::vector<float> out(4, -1.0f);
    volatile float tiny = 1e-39f;  // denormal
    KestUtil::side_by_side(4, [&](std::size_t c) { out[c] = tiny * 1.0f; });
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(out[c] == 0.0f, flush) << "chunk " << c;
  }
  _mm_setcsr(saved);
}
#endif

// Pieces claimed by the calls themselves: every piece once, whatever the number of helpers,
// and every call begun has ended on return (the pieces' writes are seen by the caller).
// Both ways of asking the helpers: all by the caller, or each by the one before.
template <class Work>
void share(bool handed_on, std::size_t helpers, const Work& work) {
  if (handed_on)
    KestUtil::share_with_helpers_handed_on(helpers, work);
  else
    KestUtil::share_with_helpers(helpers, work);
}

TEST(ThreadsShareWithHelpers, EveryPieceOnceAndEveryCallEndedOnReturn) {
  for (const bool handed_on : {false, true})
  for (const std::size_t helpers : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(helpers) + (handed_on ? " handed on" : ""));
    constexpr std::size_t kPieces = 40;
    std::vector<int> runs(kPieces, 0);
    std::atomic<std::size_t> next{0};
    std::atomic<int> begun{0}, ended{0};
    share(handed_on, helpers, [&] {
      ++begun;
      for (std::size_t k; (k = next.fetch_add(1)) < kPieces;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++runs[k];
      }
      ++ended;
    });
    EXPECT_EQ(ended.load(), begun.load());
    EXPECT_GE(begun.load(), 1);
    EXPECT_LE(begun.load(), static_cast<int>(helpers) + 1);
    for (std::size_t k = 0; k < kPieces; ++k) EXPECT_EQ(runs[k], 1) << k;
  }
}

// A helper that comes after the caller's call has returned begins nothing: with every helper
// held busy, the helpers asked come late (new ones or freed ones); none calls the work after
// the return, and the pieces are all done once.
TEST(ThreadsShareWithHelpers, HelpersComingLateBeginNothing) {
  for (const bool handed_on : {false, true}) {
  SCOPED_TRACE(handed_on);
  BusyHelpers busy;
  std::atomic<bool> returned{false};
  std::atomic<int> after_return{0};
  std::atomic<std::size_t> next{0};
  std::vector<int> runs(10, 0);
  share(handed_on, 6, [&] {
    if (returned.load()) ++after_return;
    for (std::size_t k; (k = next.fetch_add(1)) < runs.size();) ++runs[k];
  });
  returned = true;
  busy.release();
  // The late helpers have come by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after_return.load(), 0);
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k], 1) << k;
  }
}

// The caller's exception leaves first, else a helper's; either after every call begun ended.
TEST(ThreadsShareWithHelpers, ExceptionLeavesAfterEveryCallBegunEnded) {
  for (const bool handed_on : {false, true})
  for (const bool caller_throws : {true, false}) {
    SCOPED_TRACE(std::string(caller_throws ? "caller" : "helper") + (handed_on ? " handed on" : ""));
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> begun{0}, ended{0};
    std::atomic<bool> helper_began{false};
    try {
      share(handed_on, 2, [&] {
        ++begun;
        const bool on_caller = std::this_thread::get_id() == caller;
        if (on_caller) {
          // Held until a helper has begun, so that both throw.
          for (int i = 0; i < 2000 && !helper_began.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
          helper_began = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ++ended;
        if (on_caller == caller_throws) throw std::runtime_error(on_caller ? "caller" : "helper");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), caller_throws ? "caller" : "helper");
    }
    EXPECT_TRUE(helper_began.load());
    EXPECT_EQ(ended.load(), begun.load());
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The helpers' calls compute as the caller would.
TEST(ThreadsShareWithHelpers, CallsTakeTheCallersFloatingPointControlWord) {
  const unsigned saved = _mm_getcsr();
  for (const bool handed_on : {false, true})
  for (const bool flush : {true, false}) {
    _mm_setcsr(flush ? (saved | 0x8040u) : (saved & ~0x8040u));
    std::atomic<int> flushed{0}, kept{0};
    std::atomic<std::size_t> next{0};
    volatile float tiny = 1e-39f;  // denormal
    share(handed_on, 3, [&] {
      for (std::size_t k; (k = next.fetch_add(1)) < 64;) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        (tiny * 1.0f == 0.0f ? flushed : kept)++;
      }
    });
    EXPECT_EQ(flush ? flushed.load() : kept.load(), 64);
  }
  _mm_setcsr(saved);
}
#endif

// Pieces made in order by the caller: each worked on once, none before it is made, all ended
// on return, with helpers free, busy, or none asked.
TEST(ThreadsPiecesAsMade, EveryPieceMadeIsWorkedOnOnceAfterItIsMade) {
  for (const std::size_t helpers : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
  for (const std::size_t pieces : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(pieces) + " pieces");
    std::atomic<std::size_t> made_so_far{0};
    std::vector<std::atomic<int>> runs(pieces);
    std::atomic<int> early{0};
    KestUtil::share_pieces_as_made(
        helpers,
        [&](const auto& made) {
          for (std::size_t k = 1; k <= pieces; ++k) {
            made_so_far.store(k);
            if (k % 8 == 0 || k == pieces) made(k);
            std::this_thread::yield();
          }
        },
        [&](std::size_t k) {
          if (k >= made_so_far.load()) ++early;
          ++runs[k];
        });
    EXPECT_EQ(early.load(), 0);
    for (std::size_t k = 0; k < pieces; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
  }
}

// With every helper busy, every piece is worked on once and nothing after the return: helpers
// coming late work on nothing.
TEST(ThreadsPiecesAsMade, HelpersComingLateWorkOnNothing) {
  BusyHelpers busy;
  std::atomic<bool> returned{false};
  std::atomic<int> after_return{0};
  std::vector<int> runs(12, 0);
  KestUtil::share_pieces_as_made(
      3, [&](const auto& made) { made(runs.size()); },
      [&](std::size_t k) {
        if (returned.load()) ++after_return;
        ++runs[k];
      });
  returned = true;
  busy.release();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the late helpers have come
  EXPECT_EQ(after_return.load(), 0);
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k], 1) << k;
}

// The producer's exception leaves, else a piece's, after every piece claimed has ended; after
// the producer's, the caller begins no piece.
TEST(ThreadsPiecesAsMade, ExceptionLeavesAfterEveryPieceClaimedEnded) {
  for (const bool producer_throws : {true, false}) {
    SCOPED_TRACE(producer_throws ? "producer" : "piece");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> begun{0}, ended{0}, on_caller{0};
    try {
      KestUtil::share_pieces_as_made(
          2,
          [&](const auto& made) {
            made(6);
            if (producer_throws) throw std::runtime_error("producer");
          },
          [&](std::size_t k) {
            ++begun;
            if (std::this_thread::get_id() == caller) ++on_caller;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++ended;
            if (!producer_throws && k == 3) throw std::runtime_error("piece");
          });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), producer_throws ? "producer" : "piece");
    }
    EXPECT_EQ(begun.load(), ended.load());
    if (producer_throws) EXPECT_EQ(on_caller.load(), 0);
    else EXPECT_EQ(begun.load(), 6);
  }
}

TEST(ThreadsHelpers, WorkRunsOnAnotherThreadAndTellsItsEndAndError) {
  std::thread::id ran;
  char name[16] = {};
  KestUtil::run_on_helper([&] {
    ran = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), name, sizeof name);
  }).get();
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_STREQ(name, "Helper");
  std::future<void> failing = KestUtil::run_on_helper([] { throw std::runtime_error("helper"); });
  try {
    failing.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "helper");
  }
}

// Work handed out one piece after another finds a helper waiting: no thread is added.
TEST(ThreadsHelpers, HelpersAreKeptForTheNextWork) {
  KestUtil::run_on_helper([] {}).get();
  const std::size_t before = KestUtil::helper_thread_count();
  for (int k = 0; k < 50; ++k) {
    auto held = std::make_shared<int>(k);
    std::weak_ptr<int> watch = held;
    KestUtil::run_on_helper([held = std::move(held)] { EXPECT_GE(*held, 0); }).get();
    EXPECT_TRUE(watch.expired()) << "what the work held is gone when its end is told";
  }
  EXPECT_EQ(KestUtil::helper_thread_count(), before);
}

// Helpers started ahead take the work that comes later: as many pieces at once as were started
// add no thread.
TEST(ThreadsHelpers, HelpersStartedAheadTakeLaterWork) {
  const std::size_t count = KestUtil::helper_thread_count() + 3;
  KestUtil::start_helper_threads(count);
  EXPECT_EQ(KestUtil::helper_thread_count(), count);
  KestUtil::start_helper_threads(count - 1);  // enough already
  EXPECT_EQ(KestUtil::helper_thread_count(), count);
  std::latch all(static_cast<std::ptrdiff_t>(count));
  std::vector<std::future<void>> pieces;
  for (std::size_t k = 0; k < count; ++k)
    pieces.push_back(KestUtil::run_on_helper([&all] { all.arrive_and_wait(); }));
  for (std::future<void>& f : pieces) f.get();
  EXPECT_EQ(KestUtil::helper_thread_count(), count);
  // The program's start: one per processor, at least four.
  KestUtil::start_helper_threads();
  EXPECT_GE(KestUtil::helper_thread_count(),
            std::max<std::size_t>({count, 4, std::thread::hardware_concurrency()}));
}

// The object is destroyed once, on a helper, and the call does not wait for it.
TEST(ThreadsHelpers, DestroyOnHelperReturnsBeforeTheObjectGoes) {
  struct Watched {
    std::shared_future<void> go;
    std::promise<std::thread::id>* gone;
    Watched(std::shared_future<void> g, std::promise<std::thread::id>* p)
        : go(std::move(g)), gone(p) {}
    Watched(Watched&& other) noexcept
        : go(std::move(other.go)), gone(std::exchange(other.gone, nullptr)) {}
    ~Watched() {
      if (gone == nullptr) return;  // moved from
      // Bounded: destroyed on the caller's thread, it holds the call up for this long.
      go.wait_for(std::chrono::seconds(3));
      gone->set_value(std::this_thread::get_id());
    }
  };
  std::promise<void> go;
  std::promise<std::thread::id> gone;
  std::future<std::thread::id> where = gone.get_future();
  KestUtil::destroy_on_helper(Watched(go.get_future().share(), &gone));
  EXPECT_EQ(where.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  go.set_value();
  EXPECT_NE(where.get(), std::this_thread::get_id());
}

// Every piece of work gets a thread at once, also work handed out by work: pieces that all
// wait for each other end, nested side-by-side chunks too.
TEST(ThreadsHelpers, WorkWaitingForOtherWorkEnds) {
  constexpr int kPieces = 12;
  std::latch all(kPieces);
  std::vector<std::future<void>> pieces;
  for (int k = 0; k < kPieces; ++k)
    pieces.push_back(KestUtil::run_on_helper([&all] { all.arrive_and_wait(); }));
  for (std::future<void>& f : pieces) f.get();
  EXPECT_GE(KestUtil::helper_thread_count(), std::size_t(kPieces));

  std::atomic<int> leaves{0};
  KestUtil::run_on_helper([&] {
    KestUtil::side_by_side(3, [&](std::size_t) {
      KestUtil::side_by_side(3, [&](std::size_t) { ++leaves; });
    });
  }).get();
  EXPECT_EQ(leaves.load(), 9);
}

// Offered work wakes no helper: it waits for one that ends a job, which takes it before it
// waits again (queued work first). Work claimed back by the offerer meanwhile is done once.
TEST(ThreadsHelpers, OfferedWorkIsTakenByAHelperEndingAJob) {
  // A helper still ending work left by earlier tests (a shared job's late call that begins
  // nothing) takes offered work as it should; such an offer is tried again.
  bool waited = false;
  for (int attempt = 0; attempt < 20 && !waited; ++attempt) {
    KestUtil::run_on_helper([] {}).get();
    auto ran = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> ran_on = ran->get_future();
    KestUtil::offer_to_helpers([ran] { ran->set_value(std::this_thread::get_id()); });
    if (ran_on.wait_for(std::chrono::milliseconds(30)) != std::future_status::timeout) continue;
    waited = true;
    KestUtil::run_on_helper([] {}).get();
    ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
  }
  EXPECT_TRUE(waited) << "offered work ran every time before any helper ended a job";

  // Claimed by whichever comes first: the offerer takes it back before any helper ends a job.
  for (const bool taken_back : {true, false}) {
    SCOPED_TRACE(taken_back);
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<int>>(0);
    std::promise<void> came;
    std::future<void> helper_came = came.get_future();
    KestUtil::offer_to_helpers([claimed, done, came = std::make_shared<std::promise<void>>(std::move(came))] {
      if (!claimed->exchange(true)) ++*done;
      came->set_value();
    });
    if (taken_back && !claimed->exchange(true)) ++*done;
    KestUtil::run_on_helper([] {}).get();
    ASSERT_EQ(helper_came.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (!taken_back) {
      EXPECT_TRUE(claimed->load());
    }
    EXPECT_EQ(done->load(), 1);
  }
}

}  // namespace
