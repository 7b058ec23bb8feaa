#pragma once
// A progress observer that runs its job and finish hook on the calling thread, optionally with
// the cancel flag set before the job starts, and the factory that makes it.

#include <memory>
#include <string>

#include "foundation/progress/ProgressObserver.h"

namespace quorlitex::testing {

class InlineObserver final : public KestUtil::ProgressObserver {
 public:
  InlineObserver(Job job, Job finished, bool cancelled = false)
      : ProgressObserver(1, std::move(job), std::move(finished)) {
    if (cancelled) cancel_state().set_cancelled();
  }
  KestUtil::FinishState execute() override {
    try {
      job_(*this);
    } catch (...) {
      finish(KestUtil::FinishState::Failed);
    }
    if (on_finished_) on_finished_(*this);
    if (cancel_state().is_cancelled()) return KestUtil::FinishState::Cancelled;
    return finish_state().value_or(KestUtil::FinishState::Failed);
  }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

struct InlineObserverFactory final : KestUtil::ProgressObserverFactory {
  std::unique_ptr<KestUtil::ProgressObserver> create(std::wstring title, std::int32_t, std::int32_t, bool,
                                                      KestUtil::ProgressObserver::Job job,
                                                      KestUtil::ProgressObserver::Job finished) override {
    titles.push_back(title);
    return std::make_unique<InlineObserver>(std::move(job), std::move(finished), cancel);
  }
  bool cancel = false;
  std::vector<std::wstring> titles;
};

}  // namespace quorlitex::testing
