#pragma once
// Progress observers for tests: QuietObserver reports nothing, finishes Ok and drops
// interrupts; InlineObserver runs interrupts at once on the calling thread.

#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCoreTest {

class QuietObserver final : public KestUtil::ProgressObserver {
 public:
  QuietObserver()
      : KestUtil::ProgressObserver(
            1, [](KestUtil::ProgressObserver&) {}, [](KestUtil::ProgressObserver&) {}) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Ok; }
  void interrupt(Task) override {}
  void interrupt_with_3d_view(Task) override {}
  void notify_progress(ProgressIndex) override {}
};

class InlineObserver final : public KestUtil::ProgressObserver {
 public:
  InlineObserver() : KestUtil::ProgressObserver(0, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

}  // namespace QuorlitexCoreTest
