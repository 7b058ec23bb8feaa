/*
 * Hashes wide text by the low 16 bits of each element, so the result does not depend on the width
 * of wchar_t, and parses numbers so that unreadable, infinite and NaN input gives nullopt.
 */
#include "KestECAD/src/EcadText/EcadTextSupport.h"

#include <cmath>

namespace KestECAD {

std::uint64_t fnv1a_utf16(std::wstring_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t unit : text) {
    const auto u = static_cast<std::uint32_t>(unit);
    hash = (hash ^ (u & 0xFFu)) * 1099511628211ull;
    hash = (hash ^ ((u >> 8) & 0xFFu)) * 1099511628211ull;
  }
  return hash;
}

std::optional<double> finite_number(const std::wstring& text, KestUtil::NumberFormat format) {
  const std::optional<double> value = KestUtil::string_to_double(text, format);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace KestECAD
