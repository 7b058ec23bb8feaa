/*
 * Moves slow destruction off the calling thread. Callers push owned objects onto a mutex-guarded
 * deque, and one thread, started by the first push, pops and destroys them in order. Running
 * totals of queued and destroyed objects let a caller wait for earlier hand-overs. The static
 * worker's destructor sets the stop flag, then joins once the deque is drained.
 */
#include "foundation/threads/BackgroundRelease.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace KestUtil {

namespace {

class ReleaseWorker {
 public:
  ~ReleaseWorker() {
    {
      const std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    // What is still queued is destroyed before the worker ends.
    if (m_thread.joinable()) m_thread.join();
  }

  void queue(std::unique_ptr<detail::ReleasedObject> object) noexcept {
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // Unlocked first so that the object's destructor runs without the mutex; the object was
        // never counted, so wait() does not expect it.
        lock.unlock();
        object.reset();
        return;
      }
    }
    m_queue.push_back(std::move(object));
    ++m_queued;
    lock.unlock();
    m_wake.notify_all();
  }

  void wait() {
    std::unique_lock lock(m_mutex);
    // With 5 queued and 3 destroyed this waits for 5, even if a sixth arrives meanwhile; a target
    // of 0 returns at once.
    const std::uint64_t target = m_queued;
    m_done_cv.wait(lock, [&] { return m_destroyed >= target; });
  }

 private:
  void run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, nothing left
      std::unique_ptr<detail::ReleasedObject> next = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      // Destroyed without the mutex, so callers can queue meanwhile, and counted only afterwards.
      next.reset();
      lock.lock();
      ++m_destroyed;
      m_done_cv.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done_cv;
  std::deque<std::unique_ptr<detail::ReleasedObject>> m_queue;
  std::uint64_t m_queued = 0;
  std::uint64_t m_destroyed = 0;
  bool m_stopping = false;
  std::thread m_thread;  // last: joined by the destructor before the rest goes
};

ReleaseWorker& worker() {
  static ReleaseWorker instance;
  return instance;
}

}  // namespace

void detail::queue_release(std::unique_ptr<ReleasedObject> object) noexcept {
  worker().queue(std::move(object));
}

void wait_for_background_releases() { worker().wait(); }

}  // namespace KestUtil
