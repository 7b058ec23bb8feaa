#pragma once
// Double to int conversions with a defined result for every input.

#include <cmath>
#include <cstdint>
#include <limits>

namespace KestMath {

// trunc(v) as a 32-bit int; NaN, infinities and values outside the int range give the
// smallest int (what the processor's truncating conversion yields).
inline int32_t truncate_or_lowest(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// trunc(v) limited to 0 .. count - 1 (count >= 1): below the range and NaN give 0, beyond it
// count - 1.
inline int32_t truncate_into_range(double v, int32_t count) {
  if (!(v >= 0.0)) return 0;
  if (v >= static_cast<double>(count)) return count - 1;
  return static_cast<int32_t>(v);
}

}  // namespace KestMath
