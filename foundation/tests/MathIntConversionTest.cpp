/*
 * Checks two conversions from double to int32_t on inputs where a plain cast is undefined: NaN,
 * infinities and values too large. One answers with the lowest int32_t, the other clamps to 0
 * through 4 for a size of 5 and sends NaN to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/math/IntConversion.h"

namespace {

TEST(MathIntConversion, TruncationWithADefinedResultForEveryInput) {
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32_t truncated;      // truncate_or_lowest
    int32_t in_range_of_5;  // truncate_into_range(v, 5)
  };
  const Case cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, 0},
      {0.0, 0, 0},
      {7.0, 7, 4},
      {inf, lowest, 4},
      {-inf, lowest, 0},
      {std::nan(""), lowest, 0},
      {3e9, lowest, 4},
      {-3e9, lowest, 0},
      {2147483647.5, 2147483647, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(KestMath::truncate_or_lowest(c.v), c.truncated);
    EXPECT_EQ(KestMath::truncate_into_range(c.v, 5), c.in_range_of_5);
  }
}

}  // namespace
