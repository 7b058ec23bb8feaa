/*
 * Derives scaling factors from the largest rule values found over the requested pairs. The first
 * context supplies the four CTI class values, the later ones the EcadInner and EcadOuter values.
 * The maxima are made non-decreasing from inner through outer to the last class, and each factor
 * is the overall maximum divided by its step.
 */
#include "QuorlitexCore/src/Computation/CreepageDistanceFactors.h"

#include <algorithm>
#include <stdexcept>

#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

namespace {

// Unused columns, unset values and pairs outside the context's matrix count as 0.
double rule_value(const KestElectrics::Context& context, int index, int a, int b) {
  try {
    return std::max(0.0, context.value(index, a, b));
  } catch (const std::out_of_range&) {
    return 0.0;
  }
}

}  // namespace

CreepageDistanceFactors compute_creepage_distance_factors(const std::vector<KestElectrics::Context>& contexts,
                                                          const std::vector<PairRequest>& requests) {
  CreepageDistanceFactors result;
  if (contexts.empty()) return result;
  const KestElectrics::Context& base = contexts.front();
  double a_max = 0.0, b_max = 0.0;
  std::array<double, 4> c{};
  for (const PairRequest& request : requests) {
    const int s = request.pair.first;
    const int t = request.pair.second;
    for (const KestElectrics::CtiClass g : base.cti_classes()) {
      // The class indexes the four-element array, so values outside 0 to 3 must be skipped.
      if (g < 0 || g > 3) continue;
      c[std::size_t(g)] = std::max(c[std::size_t(g)], rule_value(base, KestElectrics::Context::CreepageI + int(g), s, t));
    }
    for (std::size_t i = 1; i < contexts.size(); ++i) {
      const KestElectrics::Context& context = contexts[i];
      if (!context.is_source(s) || !context.is_target(t)) continue;
      a_max = std::max(a_max, rule_value(context, KestElectrics::Context::EcadInner, s, t));
      b_max = std::max(b_max, rule_value(context, KestElectrics::Context::EcadOuter, s, t));
    }
  }
  double b = std::max(b_max, a_max);
  double c0 = std::max(c[0], b);
  double c1 = std::max(c[1], c0);
  double c2 = std::max(c[2], c1);
  const double m = std::max(c[3], c2);
  // Zero steps take the next higher one, so no division below is by zero unless all are zero,
  // which the equality check catches. With inner 2, outer 0 and classes 4, 0, 8, 0, the steps
  // become 2, 2, 4, 4, 8 and the factors 4, 4, 2, 2, 1, 1.
  if (c2 == 0.0) c2 = m;
  if (c1 == 0.0) c1 = c2;
  if (c0 == 0.0) c0 = c1;
  if (b == 0.0) b = c0;
  double a = a_max == 0.0 ? b : a_max;
  if (a == m) return result;
  result.factors = {m / a, m / b, m / c0, m / c1, m / c2, 1.0};
  result.rerun = true;
  return result;
}

}  // namespace QuorlitexCore
