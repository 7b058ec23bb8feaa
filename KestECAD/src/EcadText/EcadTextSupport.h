#pragma once
// Helpers the rule-set and model-mapping readers share: the hash of wide names over their
// UTF-16 code units, and number reading that refuses infinities and NaN.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/fileformats/NumberParse.h"

namespace KestECAD {

// 64-bit FNV-1a over the bytes of the text, two per code unit, low byte first.
std::uint64_t fnv1a_utf16(std::wstring_view text);

// KestUtil::string_to_double, but only finite values count as numbers.
std::optional<double> finite_number(const std::wstring& text, KestUtil::NumberFormat format);

}  // namespace KestECAD
