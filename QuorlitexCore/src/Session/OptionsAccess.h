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
  // Parts of an imported assembly are named after their bodies when the bodies have names.
  virtual bool prefer_body_names() const { return false; }
  // ".step" and ".stp" files go to the STEP reader instead of the mesh reader.
  virtual bool step_import_variant() const { return false; }
};

}  // namespace QuorlitexCore
