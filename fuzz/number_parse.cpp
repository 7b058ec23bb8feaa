// Number parsing: every format over the text as wide and narrow characters.
//
// Checks: the decimal-point and decimal-comma formats read a text and its mirror image
// (points and commas swapped) alike; wide and narrow readings agree on ASCII text; an
// unsigned reading gives back the text's digits; the format check always names a format.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/fileformats/NumberParse.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using QuorlitexFuzz::require;

namespace {

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

template <class String>
String mirrored(String text) {
  for (auto& c : text) {
    if (c == '.') {
      c = ',';
    } else if (c == ',') {
      c = '.';
    }
  }
  return text;
}

bool all_digits(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return !text.empty();
}

// True for the canonical decimal text of a number below 2^32.
bool is_canonical_u32(const std::wstring& text) {
  if (!all_digits(text)) return false;
  if (text.size() > 1 && text.front() == L'0') return false;
  return text.size() < 10 || (text.size() == 10 && text <= L"4294967295");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  // Wide text: each byte pair one UTF-16 unit when the first byte is odd, else one unit per
  // byte, so that both ASCII text and characters beyond Latin-1 are reached.
  std::wstring wide;
  bool ascii = true;
  if (size > 0 && (data[0] & 1) != 0) {
    for (std::size_t i = 1; i + 1 < size; i += 2)
      wide.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    ascii = false;
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      wide.push_back(static_cast<wchar_t>(data[i]));
      if (data[i] >= 0x80) ascii = false;
    }
  }

  const NumberFormat pairs[3][2] = {
      {Point, Comma}, {PointGrouped, CommaGrouped}, {PointScientific, CommaScientific}};
  for (const auto& pair : pairs) {
    const std::optional<double> point = string_to_double(wide, pair[0]);
    const std::optional<double> comma = string_to_double(mirrored(wide), pair[1]);
    require(same(point, comma), "a text and its mirror image read differently");
    if (ascii && (data[0] & 1) == 0) {
      require(same(point, string_to_double_narrow(narrow, pair[0])),
              "wide and narrow point readings differ");
      require(same(comma, string_to_double_narrow(mirrored(narrow), pair[1])),
              "wide and narrow comma readings differ");
    }
  }
  for (int format : {0, 7, -1}) {
    require(!string_to_double(wide, static_cast<NumberFormat>(format)),
            "an unknown format gave a value");
  }

  const std::optional<std::uint32_t> u = string_to_unsigned(wide);
  if (u) {
    require(all_digits(wide), "an unsigned reading of a text that is not all digits");
    const bool zeros = wide.find_first_not_of(L'0') == std::wstring::npos;
    require(zeros ? *u == 0 : std::to_wstring(*u) == wide,
            "an unsigned reading does not give back the text");
  } else {
    require(!is_canonical_u32(wide), "a plain unsigned number was not read");
  }

  NumberFormatCheck check;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i == wide.size() || wide[i] == L';') {
      check.update(wide.substr(start, i - start));
      start = i + 1;
    }
  }
  const NumberFormat mode = flags_to_mode(check);
  require(mode == NoFormat || mode == Point || mode == Comma, "the format check named no format");
  return 0;
}
