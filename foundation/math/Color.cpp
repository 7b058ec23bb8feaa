/*
 * Checks and compares colour channels with a 0.001 tolerance and spreads integer indices over the
 * HSV hue wheel, whose results pass through the same checking constructor, so an out-of-range
 * saturation or value can throw.
 */
#include "foundation/math/Color.h"

#include <cmath>
#include <stdexcept>

namespace KestUtil {

namespace {

bool is_unit_channel(float v) { return v >= -0.001f && v <= 1.001f; }  // false for NaN

}  // namespace

Color::Color(float red, float green, float blue, float alpha)
    : r(red), g(green), b(blue), a(alpha) {
  if (!is_unit_channel(r) || !is_unit_channel(g) || !is_unit_channel(b) || !is_unit_channel(a)) {
    throw std::invalid_argument("color component not in range [0.0f, 1.0f]");
  }
}

bool Color::operator!=(const Color& o) const {
  // Not transitive: 0, 0.0006 and 0.0012 match as neighbours, yet the outer two differ.
  return !(std::fabs(r - o.r) < 0.001f && std::fabs(g - o.g) < 0.001f &&
           std::fabs(b - o.b) < 0.001f && std::fabs(a - o.a) < 0.001f);
}

Color Color::from_index(int32_t index, float saturation, float value) {
  // 64-bit product: no overflow for any 32-bit index; the remainder keeps the sign.
  const int64_t degrees = (static_cast<int64_t>(index) * 97) % 360;
  const float h = static_cast<float>(degrees) / 60.0f;
  // Index 5 gives 125 degrees, so h is about 2.083 and f 0.083; with saturation 0.5 and value 1
  // the result is about (0.5, 1, 0.54).
  const float f = h - std::floor(h);
  const float p = (1.0f - saturation) * value;
  const float q = (1.0f - f * saturation) * value;
  const float t = (1.0f - (1.0f - f) * saturation) * value;
  switch (static_cast<int>(h)) {
    case 0:
    case 6:
      return Color(value, t, p, 1.0f);
    case 1:
      return Color(q, value, p, 1.0f);
    case 2:
      return Color(p, value, t, 1.0f);
    case 3:
      return Color(p, q, value, 1.0f);
    case 4:
      return Color(t, p, value, 1.0f);
    default:
      return Color(value, p, q, 1.0f);
  }
}

}  // namespace KestUtil
