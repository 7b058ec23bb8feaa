#pragma once
// A progress observer for whole computations: reports nothing, finishes Ok and drops
// interrupts.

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

}  // namespace QuorlitexCoreTest
