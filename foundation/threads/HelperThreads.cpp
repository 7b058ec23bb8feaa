#include "foundation/threads/HelperThreads.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/logging/ScopedTrace.h"

namespace KestUtil {

namespace {

class Helpers {
 public:
  // Never destroyed: the helpers wait on it while the program ends.
  static Helpers& instance() {
    static Helpers* const helpers = new Helpers;
    return *helpers;
  }

  std::future<void> run(std::function<void()> work) {
    Job job{std::move(work), {}};
    std::future<void> done = job.done.get_future();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(job));
    // Each queued job has a waiting helper of its own or a new one.
    if (m_queue.size() > m_waiting) {
      try {
        spawn();
      } catch (...) {
        m_queue.pop_back();
        throw;
      }
    } else {
      m_wake.notify_one();
    }
    return done;
  }

  void offer(std::function<void()> work) {
    Job job{std::move(work), {}};
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_offered.push_back(std::move(job));
  }

  void start(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_count < count) spawn();
    m_started_all.wait(lock, [this] { return m_started == m_count; });
  }

  std::size_t count() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }

 private:
  struct Job {
    std::function<void()> work;
    std::promise<void> done;
  };

  // One more helper; the lock is held.
  void spawn() {
    std::thread([this] { serve(); }).detach();
    ++m_count;
  }

  void serve() {
    set_thread_name("Helper");
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted with the lock held up to the wait below: a helper counted is waiting or working.
    ++m_started;
    m_started_all.notify_all();
    for (;;) {
      // Offered work is taken by a helper that ends a job, before it waits again; it wakes no
      // one.
      while (m_queue.empty() && m_offered.empty()) {
        ++m_waiting;
        m_wake.wait(lock);
        --m_waiting;
      }
      std::deque<Job>& from = m_queue.empty() ? m_offered : m_queue;
      Job job = std::move(from.front());
      from.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        job.work();
      } catch (...) {
        error = std::current_exception();
      }
      job.work = nullptr;  // what it holds goes before its end is told
      lock.lock();
      // Told under the lock: work handed out on hearing of it finds this helper waiting.
      if (error)
        job.done.set_exception(error);
      else
        job.done.set_value();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_started_all;
  std::deque<Job> m_queue;
  std::deque<Job> m_offered;
  std::size_t m_waiting = 0;
  std::size_t m_count = 0;
  std::size_t m_started = 0;
};

}  // namespace

std::future<void> run_on_helper(std::function<void()> work) {
  return Helpers::instance().run(std::move(work));
}

void offer_to_helpers(std::function<void()> work) { Helpers::instance().offer(std::move(work)); }

void start_helper_threads(std::size_t count) { Helpers::instance().start(count); }

void start_helper_threads() {
  start_helper_threads(std::max<std::size_t>(4, std::thread::hardware_concurrency()));
}

std::size_t helper_thread_count() { return Helpers::instance().count(); }

}  // namespace KestUtil
