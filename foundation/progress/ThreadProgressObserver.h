#pragma once
// A progress observer without a user interface: the job runs on a std::thread worker while
// the thread that called execute() serves it (interrupt requests, cancel requests, level
// notifications and periodic refreshes through optional hooks). Used by headless runs and
// tests; the dialog of the desktop application is another implementation of the same base.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/progress/ProgressObserver.h"

namespace KestUtil {

class ThreadProgressObserver;

enum class ProgressLogLevel { Info, Warning };
using ProgressLogSink = std::function<void(ProgressLogLevel, const std::string&)>;

// Hooks of the serving thread; each runs on the thread that called execute(). An exception
// leaving a hook is logged as a warning and does not disturb the job.
struct ThreadProgressPresentation {
  // Called when execute() starts and then every refresh_period while the job runs; reads the
  // levels with copy_level() and the time with elapsed().
  std::function<void(ThreadProgressObserver&)> refresh;
  std::chrono::milliseconds refresh_period{300};
  // Called for each start_level() of the job, with the index exactly as the job passed it.
  std::function<void(ThreadProgressObserver&, ProgressObserver::ProgressIndex)> level_started;
  // Receives "Canceling..." and the warnings; empty: the global logger, channel "Quorlitex".
  ProgressLogSink log;
};

class ThreadProgressObserver final : public ProgressObserver {
 public:
  // The worker's thread name; the system keeps its first 15 bytes.
  static constexpr const char* worker_thread_name = "ProgressObserverWorker";

  ThreadProgressObserver(std::wstring title, std::int32_t used_levels, std::int32_t mode,
                         bool cancellable, Job job, Job on_finished,
                         ThreadProgressPresentation presentation = {});
  ~ThreadProgressObserver() override;

  // Runs the job on a worker thread and serves it until it has ended, then runs on_finished
  // on this thread. May be called once; a second call throws std::logic_error. An exception
  // that leaves the job is logged as a warning and makes the result Failed.
  FinishState execute() override;

  // From the worker (or any other thread): runs `f` on the thread serving execute() and
  // returns after it; requests are served one at a time, and an exception thrown by `f` is
  // rethrown here. Called on the serving thread itself, or while no execute() is serving,
  // `f` runs at once on the calling thread. An empty `f` does nothing.
  void interrupt(Task f) override;
  // No 3D view here: the same as interrupt().
  void interrupt_with_3d_view(Task f) override;
  // Queues the index for the level_started hook on the serving thread; dropped while no
  // execute() is serving.
  void notify_progress(ProgressIndex index) override;

  // The user's request to cancel, from any thread. When the observer is cancellable and the
  // request is the first one before the end: the offer is withdrawn, the cancel flag is set,
  // Cancelled is recorded and "Canceling..." is logged, on the serving thread while execute()
  // runs. Returns whether the request was accepted. The job stops at its next test.
  bool request_cancel();
  // True while a cancel request would still be accepted.
  bool is_cancel_offered() const;

  const std::wstring& title() const noexcept { return title_; }
  std::int32_t mode() const noexcept { return mode_; }
  bool is_cancellable() const noexcept { return cancellable_; }

 private:
  enum class Phase { Idle, Running, Ended };

  void run_job() noexcept;
  void serve();
  void apply_cancel();
  void log(ProgressLogLevel level, const std::string& message) const;
  template <typename Hook, typename... Args>
  void call_hook(const Hook& hook, Args&&... args);

  const std::wstring title_;
  const std::int32_t mode_;
  const bool cancellable_;
  const ThreadProgressPresentation presentation_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Phase phase_ = Phase::Idle;
  std::thread::id server_;
  bool worker_done_ = false;
  bool cancel_offered_;
  bool cancel_posted_ = false;
  // pending_interrupt_ has run; its requester has not collected the outcome yet.
  bool interrupt_served_ = false;
  std::exception_ptr interrupt_error_;
  std::vector<ProgressIndex> notifications_;
  // Written by the worker, read after it has been joined.
  std::exception_ptr job_error_;
};

class ThreadProgressObserverFactory final : public ProgressObserverFactory {
 public:
  explicit ThreadProgressObserverFactory(ThreadProgressPresentation presentation = {});

  // A ThreadProgressObserver with this factory's presentation hooks.
  std::unique_ptr<ProgressObserver> create(std::wstring title, std::int32_t used_levels,
                                           std::int32_t mode, bool cancellable,
                                           ProgressObserver::Job job,
                                           ProgressObserver::Job on_finished) override;

 private:
  ThreadProgressPresentation presentation_;
};

}  // namespace KestUtil
