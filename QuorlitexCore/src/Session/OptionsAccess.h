#pragma once
// The user's options as the core reads them; implemented by the user interface.

#include <memory>

namespace QuorlitexCore {

// Whether a distance violates a required threshold: at or below threshold + 0.0001 with
// "ViolationEqual" set, below threshold - 0.0001 (inclusive) without it.
class ViolationCompare {
 public:
  explicit ViolationCompare(bool violation_equal) : m_violation_equal(violation_equal) {}
  bool compare(double distance, double threshold) const {
    return m_violation_equal ? distance <= threshold + 0.0001 : distance <= threshold - 0.0001;
  }

 private:
  bool m_violation_equal;
};

class OptionsAccess {
 public:
  virtual ~OptionsAccess() = default;
  // Parts of an imported assembly are named after their bodies when the bodies have names.
  virtual bool prefer_body_names() const { return false; }
  // The comparison of the current options; the caller owns it.
  virtual std::unique_ptr<ViolationCompare> create_violation_compare() const {
    return std::make_unique<ViolationCompare>(false);
  }
  // ".step" and ".stp" files go to the STEP reader instead of the mesh reader.
  virtual bool step_import_variant() const { return false; }
};

}  // namespace QuorlitexCore
