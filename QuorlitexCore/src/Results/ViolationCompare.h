#pragma once
// Whether a path length violates a threshold, by the user's "ViolationEqual" option.

namespace QuorlitexCore {

class ViolationCompare {
 public:
  virtual ~ViolationCompare() = default;
  // True when the distance violates the threshold.
  virtual bool compare(double distance, double threshold) const = 0;
};

// distance <= threshold + 0.0001 when equal distances violate, else distance <= threshold - 0.0001.
class ThresholdViolationCompare final : public ViolationCompare {
 public:
  explicit ThresholdViolationCompare(bool equal_violates) : m_equal_violates(equal_violates) {}
  bool compare(double distance, double threshold) const override {
    return m_equal_violates ? distance <= threshold + 0.0001 : distance <= threshold - 0.0001;
  }

 private:
  bool m_equal_violates;
};

}  // namespace QuorlitexCore
