#pragma once
// What the core facade asks of the computation side: its auto-save signal and the removal
// of stored results before the data they depend on change.

#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"

namespace QuorlitexCore {

class Session;

class ComputationAccess {
 public:
  virtual ~ComputationAccess() = default;

  KestEventSystem::Signal<KestUtil::ScopeGuard(IO::AutoSaveType)> auto_save_signal;

  virtual void remove_all_results(Session& session) = 0;
  virtual void remove_domain_results(Session& session) = 0;
};

}  // namespace QuorlitexCore
