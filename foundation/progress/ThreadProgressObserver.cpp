/*
 * Runs a job on a worker thread while the thread in execute() loops in serve(), handling level
 * notifications, cancel requests, interrupts and refreshes until the worker reports its end. The
 * threads exchange requests through fields guarded by mutex_ and wake each other through the one
 * condition variable wake_. Hooks, interrupt functions and the cancel action run with the mutex
 * released, so they can call back into the observer. The phase goes from Idle through Running to
 * Ended and never back, which makes an observer usable for a single run.
 */
#include "foundation/progress/ThreadProgressObserver.h"

#include <iostream>
#include <stdexcept>
#include <utility>

#include "foundation/logging/Logger.h"
#include "foundation/logging/ScopedTrace.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

// An exception_ptr can't be inspected directly, so it is rethrown and caught by type. It must not
// be null.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

ThreadProgressObserver::ThreadProgressObserver(std::wstring title, std::int32_t used_levels,
                                               std::int32_t mode, bool cancellable, Job job,
                                               Job on_finished,
                                               ThreadProgressPresentation presentation)
    : ProgressObserver(used_levels, std::move(job), std::move(on_finished)),
      title_(std::move(title)),
      mode_(mode),
      cancellable_(cancellable),
      presentation_(std::move(presentation)),
      cancel_offered_(cancellable) {}

ThreadProgressObserver::~ThreadProgressObserver() = default;

// An exception leaving serve() would destroy the still joinable std::thread in execute() and
// terminate the process, so a failing hook ends up as a log line instead.
template <typename Hook, typename... Args>
void ThreadProgressObserver::call_hook(const Hook& hook, Args&&... args) {
  if (!hook) return;
  try {
    hook(std::forward<Args>(args)...);
  } catch (...) {
    log(ProgressLogLevel::Warning,
        "Progress presentation failed: " + describe(std::current_exception()));
  }
}

FinishState ThreadProgressObserver::execute() {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Idle) {
      throw std::logic_error("ThreadProgressObserver::execute called more than once");
    }
    phase_ = Phase::Running;
    // Set before the worker exists, so interrupt() and request_cancel() can tell the serving
    // thread from the others as soon as the job runs.
    server_ = std::this_thread::get_id();
  }
  // A new thread inherits the scheduling policy, priority and nice value of its creator.
  std::thread worker(&ThreadProgressObserver::run_job, this);
  serve();
  // After the join job_error_ can be read without the mutex.
  worker.join();

  const bool job_threw = static_cast<bool>(job_error_);
  if (job_threw) {
    log(ProgressLogLevel::Warning,
        "Progress observer job ended with an exception: " + describe(job_error_));
  }
  // Runs after a failed or cancelled job too. The phase is Ended by now, so an interrupt() made
  // from here runs its function directly.
  if (on_finished_) on_finished_(*this);

  // An exception outranks a cancel, and a cancel outranks the state the job recorded. A job that
  // recorded no state counts as Failed.
  if (job_threw) return FinishState::Failed;
  if (cancel_.is_cancelled()) return FinishState::Cancelled;
  const std::optional<FinishState> state = finish_state();
  return state ? normalized(*state) : FinishState::Failed;
}

void ThreadProgressObserver::run_job() noexcept {
  set_thread_name(worker_thread_name);
  try {
    if (job_) job_(*this);
  } catch (...) {
    job_error_ = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  // Changed under the mutex so that serve() can't miss the wake-up between testing the flag and
  // starting to wait.
  worker_done_ = true;
  wake_.notify_all();
}

void ThreadProgressObserver::serve() {
  using Clock = std::chrono::steady_clock;
  // With a period of zero the next refresh would be due at once on every pass, and the loop would
  // never sleep.
  const auto period = std::max(presentation_.refresh_period, std::chrono::milliseconds(1));
  // The presentation opens with a first refresh, however short the job turns out.
  call_hook(presentation_.refresh, *this);
  auto next_refresh = Clock::now() + period;
  std::unique_lock lock(mutex_);
  // Each pass handles one kind of work and then starts over, because anything may have been posted
  // while the mutex was released.
  for (;;) {
    if (!notifications_.empty()) {
      std::vector<ProgressIndex> batch;
      // Taking the whole queue keeps the order of the indices and lets the worker add new ones
      // while the hooks run.
      batch.swap(notifications_);
      lock.unlock();
      for (const ProgressIndex index : batch) call_hook(presentation_.level_started, *this, index);
      lock.lock();
      continue;
    }
    if (cancel_posted_) {
      cancel_posted_ = false;
      lock.unlock();
      apply_cancel();
      lock.lock();
      continue;
    }
    if (pending_interrupt_ && !interrupt_served_) {
      // The requester keeps the function in place until it has collected the outcome.
      const Task& f = pending_interrupt_;
      lock.unlock();
      std::exception_ptr error;
      try {
        f();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      interrupt_error_ = error;
      interrupt_served_ = true;
      wake_.notify_all();
      continue;
    }
    // Tested after the three kinds of request and under the same lock, so whatever was posted
    // before the job ended is still served.
    if (worker_done_) break;
    if (presentation_.refresh) {
      const auto now = Clock::now();
      if (now >= next_refresh) {
        lock.unlock();
        call_hook(presentation_.refresh, *this);
        lock.lock();
        // Counted from the time before the hook ran: with a 300 ms period, a refresh begun at 1000
        // ms and lasting 50 ms is followed by one at 1300 ms. Missed refreshes are not made up.
        next_refresh = now + period;
        continue;
      }
      wake_.wait_until(lock, next_refresh);
    } else {
      wake_.wait(lock);
    }
  }
  phase_ = Phase::Ended;
  // Wakes requesters still waiting for a free slot in interrupt(); they see the new phase and run
  // their functions themselves.
  wake_.notify_all();
}

// There is a single request slot, pending_interrupt_. A requester waits until it is empty, fills
// it, waits for interrupt_served_, and empties it again after taking the outcome.
void ThreadProgressObserver::interrupt(Task f) {
  if (!f) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (phase_ != Phase::Running || std::this_thread::get_id() == server_) {
      // Nobody else could serve the request; waiting would never end.
      lock.unlock();
      f();
      return;
    }
    if (!pending_interrupt_) break;
    wake_.wait(lock);
  }
  pending_interrupt_ = std::move(f);
  wake_.notify_all();
  wake_.wait(lock, [this] { return interrupt_served_; });
  const std::exception_ptr error = std::exchange(interrupt_error_, nullptr);
  // The slot and its flag are reset under one lock, so the next requester can't mistake this
  // outcome for its own.
  pending_interrupt_ = nullptr;
  interrupt_served_ = false;
  wake_.notify_all();
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void ThreadProgressObserver::interrupt_with_3d_view(Task f) { interrupt(std::move(f)); }

void ThreadProgressObserver::notify_progress(ProgressIndex index) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Running) return;
  notifications_.push_back(index);
  wake_.notify_all();
}

bool ThreadProgressObserver::request_cancel() {
  {
    std::lock_guard lock(mutex_);
    if (!cancel_offered_ || phase_ == Phase::Ended) return false;
    // Withdrawn under the lock before the cancel takes effect, so of two simultaneous requests
    // only one is accepted.
    cancel_offered_ = false;
    if (phase_ == Phase::Running && std::this_thread::get_id() != server_) {
      cancel_posted_ = true;
      wake_.notify_all();
      return true;
    }
  }
  apply_cancel();
  return true;
}

bool ThreadProgressObserver::is_cancel_offered() const {
  std::lock_guard lock(mutex_);
  return cancel_offered_ && phase_ != Phase::Ended;
}

void ThreadProgressObserver::apply_cancel() {
  cancel_.set_cancelled();
  finish(FinishState::Cancelled);
  log(ProgressLogLevel::Info, "Canceling...");
}

void ThreadProgressObserver::log(ProgressLogLevel level, const std::string& message) const {
  if (presentation_.log) {
    presentation_.log(level, message);
    return;
  }
  auto* logger = get_logger();
  // Exception texts need not be UTF-8; such a text is widened byte by byte rather than
  // letting the conversion error escape from execute().
  std::wstring text;
  try {
    text = utf8_to_wide(message);
  } catch (const std::range_error&) {
    text.assign(message.begin(), message.end());
    // Where char is signed, byte 0xE9 was widened to a negative value; going through unsigned char
    // brings it back to 0xE9.
    for (wchar_t& c : text) c = static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  if (level == ProgressLogLevel::Warning)
    logger->log_warning(L"Quorlitex", text);
  else
    logger->log_info(L"Quorlitex", text);
}

ThreadProgressObserverFactory::ThreadProgressObserverFactory(
    ThreadProgressPresentation presentation)
    : presentation_(std::move(presentation)) {}

std::unique_ptr<ProgressObserver> ThreadProgressObserverFactory::create(
    std::wstring title, std::int32_t used_levels, std::int32_t mode, bool cancellable,
    ProgressObserver::Job job, ProgressObserver::Job on_finished) {
  // The hooks are copied, not moved, so the factory can create further observers.
  return std::make_unique<ThreadProgressObserver>(std::move(title), used_levels, mode, cancellable,
                                                  std::move(job), std::move(on_finished),
                                                  presentation_);
}

}  // namespace KestUtil
