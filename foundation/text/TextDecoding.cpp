/*
 * Turns bytes into wide strings and finds positions and lines in the result. utf8_sequence is the
 * one UTF-8 decoder: the validity check and the lenient conversion both advance by the length it
 * returns and read 0 as "no sequence starts here". decode_unmarked_text uses that check to choose
 * between the UTF-8 and the Windows-1252 conversion. The functions keep no state, and the lines
 * that split_text_lines returns are views, so the text must outlive them.
 */
#include "foundation/text/TextDecoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace KestUtil {

namespace {

// Windows-1252 code points of the bytes 0x80..0x9F (undefined bytes map to themselves).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_high_surrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Takes payload bits from the lead byte and six more from each continuation byte. For E2 82 AC, cp
// goes from 0x2 to 0x82 to 0x20AC and the length is 3. code_point is written only on success, so
// callers must test for 0 before using it.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at, char32_t& code_point) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (at >= n) return 0;
  const unsigned char c = s[at];
  char32_t cp;
  std::size_t length;
  if (c < 0x80) {
    code_point = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    length = 2;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    length = 3;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    length = 4;
  } else {
    // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF cannot start a sequence.
    return 0;
  }
  // Keeps the loop below inside the buffer; n - at cannot wrap because at < n was checked above.
  if (length > n - at) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char cc = s[at + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
  if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  code_point = cp;
  return length;
}

void append_code_point(std::wstring& text, char32_t code_point) {
  if (code_point >= 0x10000) {
    // The 20 bits left after the subtraction are split in halves: 0x1F600 becomes 0xF600, giving
    // 0xD83D and 0xDE00.
    code_point -= 0x10000;
    text.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    text.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
  } else {
    text.push_back(static_cast<wchar_t>(code_point));
  }
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  char32_t cp;
  while (i < bytes.size()) {
    // ASCII runs need no decoding.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence(bytes, i, cp);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

std::wstring utf8_to_wide_lenient(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < bytes.size()) {
    const std::size_t length = utf8_sequence(bytes, i, cp);
    if (length == 0) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding resumes at the earliest possible point: E2 82 41
      // gives two U+FFFD and then "A".
      ++i;
    } else {
      append_code_point(out, cp);
      i += length;
    }
  }
  return out;
}

std::wstring windows1252_to_wide(std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  std::transform(bytes.begin(), bytes.end(), out.begin(), [](char c) {
    // A plain char may be negative from 0x80 up, which would break the range test and the table
    // index.
    const auto b = static_cast<unsigned char>(c);
    return static_cast<wchar_t>(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  });
  return out;
}

// One malformed sequence switches the whole text to Windows-1252; the two are never mixed. The
// lenient conversion runs only on valid bytes here, so it inserts no U+FFFD.
std::wstring decode_unmarked_text(std::string_view bytes) {
  return is_valid_utf8(bytes) ? utf8_to_wide_lenient(bytes) : windows1252_to_wide(bytes);
}

std::wstring utf16_to_wide(std::string_view bytes, bool big_endian) {
  std::wstring out(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return out;
}

std::optional<std::size_t> first_unpaired_surrogate(std::wstring_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // Steps over the low half, which would otherwise be reported as unpaired in the next round.
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      return i;
    }
  }
  return std::nullopt;
}

// "a\r\nb\r" with drop_carriage_return gives "a" and "b\r": the last CR has no line feed after it
// and stays. An empty text gives no lines.
std::vector<std::wstring_view> split_text_lines(std::wstring_view text, bool drop_carriage_return) {
  std::vector<std::wstring_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::wstring_view line = text.substr(start, end - start);
    if (drop_carriage_return && !line.empty() && line.back() == L'\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::size_t line_number_at(std::wstring_view text, std::size_t offset) {
  const std::wstring_view before = text.substr(0, offset);
  return static_cast<std::size_t>(std::count(before.begin(), before.end(), L'\n')) + 1;
}

std::size_t line_number_at(std::string_view bytes, std::size_t offset) {
  const std::string_view before = bytes.substr(0, offset);
  return static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
}

}  // namespace KestUtil
