/*
 * Keeps the state a job's reporting thread shares with the thread that presents it. Counters are
 * accessed through atomic references, level texts are replaced and copied under a mutex, and the
 * end state is one atomic word. Starting a level ends in the subclass's notify_progress.
 */
#include "foundation/progress/ProgressObserver.h"

#include <utility>

#include "foundation/progress/TimeUtils.h"

namespace KestUtil {

ProgressObserver::ProgressObserver(std::int32_t used_levels, Job job, Job on_finished)
    : used_levels_(used_levels),
      job_(std::move(job)),
      on_finished_(std::move(on_finished)),
      start_time_(process_clock_ms()) {}

ProgressObserver::~ProgressObserver() = default;

void ProgressObserver::start_level(ProgressIndex index, const std::wstring& text,
                                   std::int32_t maximum) {
  ProgressLevel& l = slot(index);
  {
    // The counters are reset under the text's lock so that copy_level does not pair a new text
    // with the previous maximum.
    std::lock_guard lock(text_mutex_);
    l.text = text;
    counter(l.current).store(0, std::memory_order_relaxed);
    counter(l.maximum).store(maximum, std::memory_order_relaxed);
  }
  // The lock is released by now: std::mutex is not recursive, and an override may call copy_level.
  notify_progress(index);
}

void ProgressObserver::start_level(const std::wstring& text, std::int32_t maximum) {
  start_level(ProgressIndex::First, text, maximum);
}

ProgressObserver::ProgressLevel ProgressObserver::copy_level(ProgressIndex index) const {
  // The counters are changed through atomic references only; this reads them the same way
  // (a load, nothing is written through the cast).
  auto& l = const_cast<ProgressLevel&>(levels_[index_of(index)]);
  ProgressLevel copy;
  std::lock_guard lock(text_mutex_);
  copy.current = counter(l.current).load(std::memory_order_relaxed);
  copy.maximum = counter(l.maximum).load(std::memory_order_relaxed);
  copy.text = l.text;
  return copy;
}

void ProgressObserver::finish(FinishState state) noexcept {
  // Bit 32 tells Ok, whose value is 0, from nothing recorded: Ok gives 0x100000000, Cancelled
  // 0x100000001.
  const std::uint64_t word =
      (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(static_cast<std::int32_t>(state));
  finish_word_.store(word, std::memory_order_release);
  elapsed_at_finish_.store(elapsed(), std::memory_order_relaxed);
}

std::int32_t ProgressObserver::elapsed() const noexcept {
  return elapsed_ms_between(start_time_, process_clock_ms());
}

ProgressObserverFactory::~ProgressObserverFactory() = default;

}  // namespace KestUtil
