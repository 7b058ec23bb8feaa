/*
 * Plain data holders with default member values and no behaviour beyond ordering versions. A step
 * header owns its placements by value, and the header and its placements each carry their own
 * units, so a length has to be read together with the units beside it.
 */
#pragma once
// Units, version and the small job-wide records that the file interpreters fill.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KestECAD {

// parse_units casts a word's position in its list (INCH, MM) to this type, so the numbers here and
// that list must change together.
enum class OdbUnits : std::uint8_t { Inch = 0, Millimetre = 1 };

struct OdbVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;

  OdbVersion() = default;
  OdbVersion(std::uint32_t major_number, std::uint32_t minor_number)
      : major(major_number), minor(minor_number) {}
  // Compares major before minor, so 7.9 sorts below 8.0.
  auto operator<=>(const OdbVersion&) const = default;
};

struct OdbAttributeList {
  std::wstring path;
  OdbUnits units = OdbUnits::Inch;
  std::map<std::wstring, std::wstring> system_attributes;  // keys stored without the "."
  std::map<std::wstring, std::wstring> user_attributes;
};

struct OdbFontStroke {
  double start_x = 0.0;
  double start_y = 0.0;
  double end_x = 0.0;
  double end_y = 0.0;
  std::uint8_t polarity = 0;  // 0 positive, 1 negative
  std::uint8_t shape = 0;     // 0 round, 1 square
  double width = 0.0;
};

struct OdbFont {
  // 126 - 32 + 1 = 95, with both end codes counted.
  static constexpr size_t character_count = 95;  // codes 32 to 126

  std::wstring path;
  std::wstring name;
  double x_size = 0.0;
  double y_size = 0.0;
  double offset = 0.0;
  // An empty stroke list marks a character the font cannot draw; parse_quoted_text refuses text
  // that uses one, except for the space.
  std::array<std::vector<OdbFontStroke>, character_count> characters;
};

struct OdbStepRepeat {
  std::int32_t line = 0;
  std::wstring name;
  double x = 0.0;
  double y = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  // A zero or negative nx or ny counts as no copies when the step header is read.
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  double angle = 0.0;  // radians
  bool flip = false;
  bool mirror = false;
  OdbUnits units = OdbUnits::Inch;
};

struct OdbStepHeader {
  OdbUnits units = OdbUnits::Inch;
  std::wstring path;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double datum_x = 0.0;
  double datum_y = 0.0;
  std::vector<OdbStepRepeat> step_repeats;
};

}  // namespace KestECAD
