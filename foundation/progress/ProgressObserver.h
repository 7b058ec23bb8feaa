#pragma once
// The contract under which every long operation runs: a job reports progress on two levels,
// tests for cancellation and records how it ended; the implementation runs the job on a
// worker thread and presents the progress on the calling thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace KestUtil {

enum class FinishState : std::int32_t { Ok = 0, Cancelled = 1, Failed = 2 };

// Ok and Cancelled as they are; any other value reads as Failed.
constexpr FinishState normalized(FinishState state) {
  return state == FinishState::Ok || state == FinishState::Cancelled ? state : FinishState::Failed;
}

class ProgressObserver {
 public:
  // Selects a progress level: Second for 1, First for any other value.
  enum class ProgressIndex : std::int32_t { First = 0, Second = 1 };

  struct ProgressLevel {
    std::int32_t current = 0;  // may exceed maximum; nothing clamps it
    std::int32_t maximum = 0;  // 0: indeterminate extent
    std::wstring text;
  };

  // Long operations that only need to stop on request take this instead of the observer.
  // Written by the presenting thread and by the job, read by the job: relaxed accesses.
  struct CancelState {
    std::atomic<bool> cancelled{false};

    bool is_cancelled() const noexcept { return cancelled.load(std::memory_order_relaxed); }
    void set_cancelled(bool value = true) noexcept {
      cancelled.store(value, std::memory_order_relaxed);
    }
  };

  using Job = std::function<void(ProgressObserver&)>;
  using Task = std::function<void()>;

  virtual ~ProgressObserver();

  ProgressObserver(const ProgressObserver&) = delete;
  ProgressObserver& operator=(const ProgressObserver&) = delete;

  // Runs the job once on a worker thread and returns when it has ended, then runs
  // on_finished on the calling thread. Cancelled when the cancel flag is set; otherwise the
  // recorded state, or Failed when none was recorded.
  virtual FinishState execute() = 0;
  // Runs `f` on the calling thread of execute() and returns after it has returned.
  virtual void interrupt(Task f) = 0;
  // As interrupt(), for functions that need the application's 3D view usable while they run.
  virtual void interrupt_with_3d_view(Task f) = 0;
  // Called by start_level() on the thread that reports, usually the worker.
  virtual void notify_progress(ProgressIndex index) = 0;

  // Restarts the selected level at 0 of `maximum` with `text`, then notifies with `index`
  // exactly as given.
  void start_level(ProgressIndex index, const std::wstring& text, std::int32_t maximum);
  void start_level(const std::wstring& text, std::int32_t maximum);

  // Progress of the selected level; no notification, the presentation polls.
  void set_progress(ProgressIndex index, std::int32_t value) noexcept {
    counter(slot(index).current).store(value, std::memory_order_relaxed);
  }
  void set_progress(std::int32_t value) noexcept { set_progress(ProgressIndex::First, value); }

  // current = maximum on the selected level; no notification.
  void complete_level(ProgressIndex index) noexcept {
    ProgressLevel& l = slot(index);
    counter(l.current).store(counter(l.maximum).load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
  }
  void complete_level() noexcept { complete_level(ProgressIndex::First); }

  // Direct access to a level. Another thread than the reporting one reads it through
  // copy_level() instead, which does not see a text half replaced.
  ProgressLevel& level(ProgressIndex index) noexcept { return slot(index); }
  const ProgressLevel& level(ProgressIndex index) const noexcept {
    return levels_[index_of(index)];
  }
  // A consistent copy of a level, safe to take while the job reports.
  ProgressLevel copy_level(ProgressIndex index) const;

  // Records how the job ended; a later call overwrites the state and the finish time.
  void finish(FinishState state) noexcept;

  std::optional<FinishState> finish_state() const noexcept {
    const std::uint64_t word = finish_word_.load(std::memory_order_acquire);
    if (word == 0) return std::nullopt;
    return static_cast<FinishState>(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)));
  }
  bool is_finished() const noexcept { return finish_word_.load(std::memory_order_relaxed) != 0; }

  CancelState& cancel_state() noexcept { return cancel_; }
  const CancelState& cancel_state() const noexcept { return cancel_; }

  // Milliseconds since construction; keeps growing after finish().
  std::int32_t elapsed() const noexcept;
  // Milliseconds from construction to the last finish(); 0 before.
  std::int32_t elapsed_at_finish() const noexcept {
    return elapsed_at_finish_.load(std::memory_order_relaxed);
  }

  // Bit 0: the job reports on the first level, bit 1: on the second.
  std::int32_t used_levels() const noexcept { return used_levels_; }
  // The process clock reading at construction (see process_clock_ms()).
  std::int32_t start_time() const noexcept { return start_time_; }

 protected:
  ProgressObserver(std::int32_t used_levels, Job job, Job on_finished);

  static constexpr std::size_t index_of(ProgressIndex index) noexcept {
    return index == ProgressIndex::Second ? 1 : 0;
  }

  std::int32_t used_levels_;
  Job job_;
  Job on_finished_;
  // The function a pending interrupt() wants run on the calling thread; implementations
  // guard it themselves.
  Task pending_interrupt_;
  std::array<ProgressLevel, 2> levels_;
  // 0 while no state is recorded, otherwise bit 32 set and the state in the low 32 bits,
  // so that the state and its presence change together.
  std::atomic<std::uint64_t> finish_word_{0};
  std::int32_t start_time_;
  std::atomic<std::int32_t> elapsed_at_finish_{0};
  CancelState cancel_;

 private:
  ProgressLevel& slot(ProgressIndex index) noexcept { return levels_[index_of(index)]; }
  static std::atomic_ref<std::int32_t> counter(std::int32_t& value) noexcept {
    return std::atomic_ref<std::int32_t>(value);
  }

  // Held while start_level() replaces a text and while copy_level() copies one.
  mutable std::mutex text_mutex_;
};

class ProgressObserverFactory {
 public:
  virtual ~ProgressObserverFactory();

  // A new observer for `job`. `title` is shown while the job runs; `used_levels` as in
  // ProgressObserver; `mode` chooses the presentation; `cancellable` offers a way to cancel.
  virtual std::unique_ptr<ProgressObserver> create(std::wstring title, std::int32_t used_levels,
                                                   std::int32_t mode, bool cancellable,
                                                   ProgressObserver::Job job,
                                                   ProgressObserver::Job on_finished) = 0;
};

}  // namespace KestUtil
