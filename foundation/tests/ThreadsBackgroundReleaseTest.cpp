/*
 * Checks that objects handed to release_in_background are destroyed on one worker thread, in the
 * order given, and that wait_for_background_releases returns after they are gone. Recorder objects
 * write their id and thread into a shared log from their destructors, and the tests read it after
 * waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/BackgroundRelease.h"

namespace {

// Notes where and in which order it was destroyed; the first ones can be made slow.
struct Recorder {
  // The mutex guards both vectors. Recorders keep a reference to the log, so it must outlive them;
  // the tests wait before it goes out of scope.
  struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
  };
  Recorder(Log& log, int id, std::chrono::milliseconds delay) : log(log), id(id), delay(delay) {}
  ~Recorder() {
    // Sleeping before taking the lock keeps a slow object from blocking the log for others.
    std::this_thread::sleep_for(delay);
    const std::lock_guard lock(log.mutex);
    log.order.push_back(id);
    log.threads.push_back(std::this_thread::get_id());
  }
  Log& log;
  int id;
  std::chrono::milliseconds delay;
};

TEST(ThreadsBackgroundRelease, ObjectsGoOnTheWorkerInOrderAndTheWaitSeesThemGone) {
  Recorder::Log log;
  const auto start = std::chrono::steady_clock::now();
  for (int id = 0; id < 5; ++id) {
    // The first destructor takes 200 ms, more than the 150 ms allowed for all five hand-overs, so
    // destroying it on the caller's thread would fail the test.
    const auto delay = std::chrono::milliseconds(id == 0 ? 200 : 1);
    KestUtil::release_in_background(std::make_unique<Recorder>(log, id, delay));
  }
  // The caller does not wait for the slow first one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  KestUtil::wait_for_background_releases();
  const std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(log.threads.size(), 5u);
  for (const std::thread::id id : log.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, log.threads.front());
  }
}

TEST(ThreadsBackgroundRelease, EmptyPointersAndWaitsWithNothingQueuedReturn) {
  KestUtil::release_in_background(std::unique_ptr<int>());
  KestUtil::wait_for_background_releases();
  KestUtil::wait_for_background_releases();
  SUCCEED();
}

TEST(ThreadsBackgroundRelease, HandOversFromSeveralThreadsAreAllDestroyed) {
  Recorder::Log log;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&log, t] {
      for (int k = 0; k < 25; ++k) {
        // The id holds sender and sequence: 203 is the fourth object of sender 2, and dividing by
        // 100 gives the sender back.
        KestUtil::release_in_background(
            std::make_unique<Recorder>(log, t * 100 + k, std::chrono::milliseconds(0)));
      }
    });
  }
  // Joining first makes sure that all 100 objects are handed over before the wait begins.
  for (std::thread& s : senders) s.join();
  KestUtil::wait_for_background_releases();
  const std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.order.size(), 100u);
  // Each sender's objects go in the order it handed them over.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (const int id : log.order) {
      if (id / 100 != t) continue;
      EXPECT_GT(id, last);
      last = id;
    }
  }
}

}  // namespace
