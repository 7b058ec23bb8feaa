#pragma once
// RGBA colour value with a range test on construction.

#include <cstdint>

#include "foundation/math/Vector.h"

namespace KestUtil {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  // Opaque black.
  Color() = default;
  // Throws std::invalid_argument when a channel is NaN or outside [-0.001, 1.001].
  Color(float red, float green, float blue, float alpha);

  // Pastel-style colour of hue (index * 97) mod 360 degrees, alpha 1.
  static Color from_index(int32_t index, float saturation, float value);

  // Red, green and blue; alpha dropped.
  KestMath::Vec3f rgb() const { return {r, g, b}; }

  // Unequal unless all four channels differ by less than 0.001 (a NaN channel is unequal).
  bool operator!=(const Color& other) const;
  bool operator==(const Color& other) const { return !(*this != other); }
};

}  // namespace KestUtil
