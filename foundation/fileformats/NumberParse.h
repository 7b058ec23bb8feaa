#pragma once
// Strict number parsing: the whole text is consumed under a stated format, or there is no
// value. Nothing here throws. Leading or trailing white space is never accepted.

#include <cstdint>
#include <optional>
#include <string>

namespace KestUtil {

// Any value outside 1..6 behaves like NoFormat (every text gives no value).
enum NumberFormat : std::int32_t {
  NoFormat = 0,
  Point = 1,            // decimal point; a comma rejects the text
  Comma = 2,            // decimal comma; a point rejects the text
  PointGrouped = 3,     // decimal point; every comma is removed
  CommaGrouped = 4,     // decimal comma; every point is removed
  PointScientific = 5,  // as Point, with exponents "e"/"E"
  CommaScientific = 6,  // as Comma, with exponents "e"/"E"
};

// Sign, digits, one decimal separator, inf/nan words and hexadecimal forms as the C library
// reads them (always in the "C" locale); out-of-range values give no value.
std::optional<double> string_to_double(std::wstring text, NumberFormat format);
std::optional<double> string_to_double_narrow(std::string text, NumberFormat format);

// Decimal digits only, no sign, no leading zero except in a text of zeros; at most
// 4294967295.
std::optional<std::uint32_t> string_to_unsigned(const std::wstring& text);

// Decides from sample texts whether numbers are written with a decimal point or comma.
struct NumberFormatCheck {
  bool point_possible = true;          // every sample so far reads in Point
  bool comma_possible = true;          // every sample so far reads in Comma
  bool difference_seen = false;        // a sample read as two different numbers
  bool difference_consistent = false;  // every such sample ordered its readings alike
  bool point_larger = false;           // the first such sample's Point reading was larger

  void update(const std::wstring& text);
};

// NoFormat, Point or Comma.
NumberFormat flags_to_mode(const NumberFormatCheck& check);

}  // namespace KestUtil
