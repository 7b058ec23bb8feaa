#pragma once
// Scaling factors for a second creepage run when the creepage rules differ by material code
// (ECAD inner, ECAD outer, material groups I to IIIb).

#include <array>
#include <vector>

#include "QuorlitexCore/src/Results/PathStore.h"

namespace KestElectrics {
class Context;
}

namespace QuorlitexCore {

struct CreepageDistanceFactors {
  std::array<double, 6> factors{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  bool rerun = false;
};

// From the largest requirement per material code over the requested pairs; the first
// context is the standard-table context, the others the ECAD ones.
CreepageDistanceFactors compute_creepage_distance_factors(const std::vector<KestElectrics::Context>& contexts,
                                                          const std::vector<PairRequest>& requests);

}  // namespace QuorlitexCore
