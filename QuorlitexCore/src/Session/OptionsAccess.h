#pragma once
// The user's options as the core reads them; implemented by the user interface.

#include <memory>

#include "QuorlitexCore/src/Results/ViolationCompare.h"

namespace QuorlitexCore {

class OptionsAccess {
 public:
  virtual ~OptionsAccess() = default;
  // A new comparison for the current "ViolationEqual" option, owned by the caller. Without an
  // implementation a path of exactly the required length counts as a violation (the stricter
  // reading).
  virtual std::unique_ptr<ViolationCompare> create_violation_compare() const {
    return std::make_unique<ThresholdViolationCompare>(true);
  }
};

}  // namespace QuorlitexCore
