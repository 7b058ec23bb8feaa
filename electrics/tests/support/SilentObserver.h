#pragma once
// A progress observer that reports nothing and runs interrupts in place.

#include "foundation/progress/ProgressObserver.h"

namespace KestElectricsTest {

class SilentObserver : public KestUtil::ProgressObserver {
 public:
  explicit SilentObserver(int levels = 1) : ProgressObserver(levels, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

// The three progress levels of a clearance run.
struct ClearanceObserver : SilentObserver {
  ClearanceObserver() : SilentObserver(3) {}
};

}  // namespace KestElectricsTest
