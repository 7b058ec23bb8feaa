#pragma once
// Copies of the paths a clearance run hands in, passed to one reader on another thread while
// the run goes on: the reader can work on the paths before the run returns them. Each batch
// carries its place among the run's hand-ins: batches of sources computed side by side come
// as each source finishes, ahead of their turn.
//
//   writer (the run):    paths.add(place, std::move(batch)); ... paths.close();
//   reader:              while (paths.take(batches)) use(batches);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "electrics/src/Requirements/ContextPath.h"

namespace KestElectrics {

// The paths of one hand-in and its place: the run returns its paths ordered by place.
struct HandedBatch {
  std::uint64_t place = 0;
  std::vector<ContextPath> paths;
};

class HandedPaths {
 public:
  // Adds a batch (none when empty); nothing once the reader has stopped.
  void add(std::uint64_t place, std::vector<ContextPath>&& paths);
  // No more batches: a waiting reader returns.
  void close();
  // The reader takes no more: later batches are dropped.
  void stop_reading();
  bool closed();
  // Every batch added since the last take, in the order added, into `out` (cleared first);
  // waits while there is none and the paths are not closed. False once closed with nothing left.
  bool take(std::vector<HandedBatch>& out);

 private:
  // The reader looks again this often: the writer never wakes it, so that a hand-in costs no
  // system call; only closing does.
  static constexpr std::chrono::microseconds kLook{500};

  std::mutex m_lock;
  std::condition_variable m_closed_signal;
  std::vector<HandedBatch> m_pending;
  bool m_closed = false;
  bool m_reading = true;
};

}  // namespace KestElectrics
