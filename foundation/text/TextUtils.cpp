/*
 * Converts between wide and narrow strings and offers the text operations built on them:
 * comparing, searching, trimming, splitting, replacing and formatting. The conversions are strict:
 * bad input raises std::range_error through bad_conversion, and the ansi pair turns that into
 * std::system_error. Wide and narrow variants of an operation mostly share one template in an
 * unnamed namespace. Letter case is folded for A to Z only and blanks come from fixed lists, so
 * these results do not depend on a locale. An empty search text counts as not found throughout.
 */
#include "foundation/text/TextUtils.h"

#include "foundation/text/TextDecoding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace KestUtil {

namespace {
// The single failure of the strict conversions; ansi_to_wide and wide_to_ansi catch exactly this
// type. As it never returns, the callers need no value for the failed branch.
[[noreturn]] void bad_conversion() { throw std::range_error("bad conversion"); }
}  // namespace

// Strict counterpart of utf8_to_wide_lenient, using the same decoder: the first malformed sequence
// ends the conversion with an exception instead of U+FFFD.
std::wstring utf8_to_wide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence(text, i, cp);
    if (length == 0) bad_conversion();
    append_code_point(out, cp);
    i += length;
  }
  return out;
}

// Works in two steps per character: first one unit or a surrogate pair becomes a code point, then
// the code point is written as one to four bytes. A surrogate without its partner fails, so the
// output is always well-formed UTF-8.
std::string wide_to_utf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const auto u = static_cast<char32_t>(text[i]);
    char32_t cp;
    if (u > 0xFFFF) {
      bad_conversion();  // not a UTF-16 code unit
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n) bad_conversion();
      const auto lo = static_cast<char32_t>(text[i + 1]);
      if (lo < 0xDC00 || lo > 0xDFFF) bad_conversion();
      // Reverses the split made by append_code_point: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
      // 0x200 = 0x1F600. The low unit is then skipped, or the next round would reject it as
      // unpaired.
      cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      bad_conversion();
    } else {
      cp = u;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Lead bytes carry the length in their top bits and each following byte holds six bits: 0xE4
      // is written as C3 A4.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}


// Keeps absent apart from empty: no value stays no value, while an empty string becomes an empty
// string.
std::optional<std::string> wide_to_utf8_optional(const std::optional<std::wstring>& text) {
  if (!text) return std::nullopt;
  return wide_to_utf8(*text);
}

// The process code page is UTF-8 here; a malformed sequence fails like the platform's
// path conversion does, with a system error.
std::wstring ansi_to_wide(const std::string& text) {
  try {
    return utf8_to_wide(text);
  } catch (const std::range_error&) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                            "ansi_to_wide");
  }
}

// Counterpart of ansi_to_wide: an unpaired surrogate or an element above 0xFFFF arrives as
// std::system_error, so callers of the pair handle one exception type.
std::string wide_to_ansi(const std::wstring& text) {
  try {
    return wide_to_utf8(text);
  } catch (const std::range_error&) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                            "wide_to_ansi");
  }
}

// The whole text is decoded before the insertion starts, so malformed UTF-8 throws with nothing
// written to the stream.
std::wostream& write_utf8(std::wostream& stream, const std::string& text) {
  return stream << utf8_to_wide(text);
}

std::filesystem::path to_path(const std::wstring& text) {
  return std::filesystem::path(wide_to_utf8(text));
}

// Throws std::range_error when the path's bytes are not valid UTF-8, which file systems with
// byte-string names permit.
std::wstring from_path(const std::filesystem::path& path) { return utf8_to_wide(path.string()); }

std::u16string to_u16(const std::wstring& text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(text[i]);
    // Where wchar_t has 32 bits the cast below would silently cut the value, 0x1F600 to 0xF600.
    // Pairing of surrogates is not checked here.
    if (u > 0xFFFF) bad_conversion();  // not a UTF-16 code unit
    out[i] = static_cast<char16_t>(u);
  }
  return out;
}

// Needs no range check, since each char16_t value fits in a wchar_t; unpaired surrogates pass
// through unchanged.
std::wstring from_u16(const std::u16string& text) {
  std::wstring out(text.size(), L'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<wchar_t>(text[i]);
  return out;
}

// ---------------------------------------------------------------------------------------
// Case

namespace {
// Changes a to z only; other letters, such as 0xE4, stay as they are. One unit maps to one unit,
// so lengths and offsets survive the folding.
template <typename C>
C upper(C c) {
  return (c >= C('a') && c <= C('z')) ? C(c - C('a') + C('A')) : c;
}
template <typename C>
C lower(C c) {
  return (c >= C('A') && c <= C('Z')) ? C(c - C('A') + C('a')) : c;
}

template <typename S>
bool equals_impl(const S& a, const S& b, bool case_sensitive) {
  // Unequal lengths settle the answer even when case is ignored, because folding never changes a
  // length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (case_sensitive ? a[i] != b[i] : upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Plain comparison at each position from start on; offsets returned count from the beginning of
// text, not from start.
template <typename S>
size_t find_impl(const S& text, const S& needle, size_t start, bool case_sensitive) {
  if (needle.empty()) return S::npos;
  // The size test must come first: with a needle longer than text the unsigned subtraction would
  // wrap and let the search begin.
  if (text.size() < needle.size() || start > text.size() - needle.size()) return S::npos;
  for (size_t i = start; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    for (; k < needle.size(); ++k) {
      const auto a = text[i + k];
      const auto b = needle[k];
      if (case_sensitive ? a != b : upper(a) != upper(b)) break;
    }
    if (k == needle.size()) return i;
  }
  return S::npos;
}
}  // namespace

std::wstring to_upper(std::wstring text) {
  for (auto& c : text) c = upper(c);
  return text;
}
std::wstring to_lower(std::wstring text) {
  for (auto& c : text) c = lower(c);
  return text;
}
std::string to_upper_narrow(std::string text) {
  for (auto& c : text) c = upper(c);
  return text;
}
std::string to_lower_narrow(std::string text) {
  for (auto& c : text) c = lower(c);
  return text;
}

bool equals(const std::wstring& a, const std::wstring& b, bool case_sensitive) {
  return equals_impl(a, b, case_sensitive);
}
bool equals_narrow(const std::string& a, const std::string& b, bool case_sensitive) {
  return equals_impl(a, b, case_sensitive);
}

// An empty prefix gives false, unlike std::wstring::starts_with; ends_with and contains treat an
// empty argument the same way.
bool starts_with(const std::wstring& text, const std::wstring& prefix, bool case_sensitive) {
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (case_sensitive ? text[i] != prefix[i] : lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool ends_with(const std::wstring& text, const std::wstring& suffix, bool case_sensitive) {
  if (suffix.empty() || suffix.size() > text.size()) return false;
  // Cannot wrap, as a suffix longer than the text has already returned.
  const size_t off = text.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    const wchar_t a = text[off + i];
    if (case_sensitive ? a != suffix[i] : lower(a) != lower(suffix[i])) return false;
  }
  return true;
}

bool contains(const std::wstring& text, const std::wstring& needle, bool case_sensitive) {
  return find(text, needle, 0, case_sensitive) != std::wstring::npos;
}

size_t find(const std::wstring& text, const std::wstring& needle, size_t start,
            bool case_sensitive) {
  return find_impl(text, needle, start, case_sensitive);
}

size_t find_narrow(const std::string& text, const std::string& needle, size_t start,
                   bool case_sensitive) {
  return find_impl(text, needle, start, case_sensitive);
}

// A strict ordering usable for sorting: the first differing unit decides, and if one text begins
// the other, the shorter comes first. Folding to upper case matters for the signs between "Z" and
// "a": "_" (0x5F) sorts after every letter, where folding to lower case would put it before them.
bool less_case_insensitive(const std::wstring& a, const std::wstring& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compare as unsigned code units.
    const auto x = static_cast<std::uint32_t>(upper(a[i]));
    const auto y = static_cast<std::uint32_t>(upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ---------------------------------------------------------------------------------------
// Regular expressions

namespace {
// Builds the expression anew on each call, which is costly in a loop. A malformed pattern throws
// std::regex_error out of the calling function.
std::wregex compile(const std::wstring& pattern, bool ignore_case) {
  auto flags = std::regex_constants::ECMAScript;
  if (ignore_case) flags |= std::regex_constants::icase;
  return std::wregex(pattern, flags);
}
}  // namespace

// The pattern must cover the whole text; regex_search accepts a match anywhere in it.
bool regex_match(const std::wstring& text, const std::wstring& pattern, bool ignore_case) {
  return std::regex_match(text, compile(pattern, ignore_case));
}

// Returns the text of the capture group, not of the whole match: "id=([0-9]+)" on "x id=42;" gives
// "42".
std::optional<std::wstring> regex_search(const std::wstring& text, const std::wstring& pattern,
                                         bool ignore_case) {
  const std::wregex re = compile(pattern, ignore_case);
  std::wsmatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  // A pattern with no group or with several yields nothing even when it matches. A single group
  // that took no part in the match yields an empty string, so the caller can still tell that the
  // pattern matched.
  if (re.mark_count() != 1) return std::nullopt;
  return m[1].matched ? m[1].str() : std::wstring();
}

// ---------------------------------------------------------------------------------------
// White space

bool is_narrow_space(char c) {
  // Bytes from 0x80 up never count as blank, so trimming and splitting UTF-8 text cannot cut a
  // multi-byte character.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C runtime's wide classification: the ASCII controls and blank plus the Unicode
// space characters. Fixed here so that no locale can change it.
bool is_wide_space(wchar_t c) {
  switch (static_cast<std::uint32_t>(c)) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      // The range ends before the zero-width space 0x200B, which therefore counts as text.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The end stops at b, so a text of blanks alone leaves b equal to e and gives an empty string.
std::wstring trim(std::wstring text) {
  size_t b = 0, e = text.size();
  while (b < e && is_wide_space(text[b])) ++b;
  while (e > b && is_wide_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string trim_narrow(std::string text) {
  size_t b = 0, e = text.size();
  while (b < e && is_narrow_space(text[b])) ++b;
  while (e > b && is_narrow_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Trims both ends and turns each inner run of blanks, of whatever kind, into one space: " a \t b "
// becomes "a b".
void simplify_whitespace_in_place(std::wstring& text) {
  // Reads ahead of where it writes: a blank is written only in place of a skipped run.
  std::size_t out = 0;
  bool blank_pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (is_wide_space(c)) {
      // The blank is only remembered here and written once another character follows, so a run at
      // the end disappears. With out still 0 the run is a leading one and is dropped.
      blank_pending = out > 0;
      continue;
    }
    if (blank_pending) {
      text[out++] = L' ';
      blank_pending = false;
    }
    text[out++] = c;
  }
  text.resize(out);
}

std::wstring simplify_whitespace(const std::wstring& text) {
  std::wstring out = text;
  simplify_whitespace_in_place(out);
  return out;
}

// ---------------------------------------------------------------------------------------
// Splitting

namespace {
// Empty parts between separators are kept, but a separator at the end adds none: "a,,b," gives
// "a", "" and "b". An empty text gives no parts at all.
template <typename S, typename C>
std::vector<S> split_lines(const S& text, C sep) {
  std::vector<S> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t pos = text.find(sep, start);
    if (pos == S::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  return out;
}

// Quoted-word extraction with '"' as delimiter and '\' as escape, following the
// standard stream extraction: an unterminated quoted word is not returned.
template <typename S, typename Space>
std::vector<S> split_quoted(const S& text, Space is_space) {
  using C = typename S::value_type;
  std::vector<S> out;
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && is_space(text[i])) ++i;
    if (i >= n) break;
    // Only a quote at the start of a word opens a quoted one. Inside a bare word quotes and
    // backslashes are ordinary characters, so ab"c d" gives ab"c and d".
    if (text[i] != C('"')) {
      const size_t b = i;
      while (i < n && !is_space(text[i])) ++i;
      out.push_back(text.substr(b, i - b));
      continue;
    }
    ++i;
    S word;
    bool closed = false;
    while (i < n) {
      C c = text[i++];
      if (c == C('\\')) {
        if (i >= n) break;
        c = text[i++];
      } else if (c == C('"')) {
        closed = true;
        break;
      }
      word.push_back(c);
    }
    // Ends the whole extraction: a "b c" "d gives a and b c, and the unfinished d is dropped.
    if (!closed) break;
    // Pushed even when empty, so "" between quotes yields an empty word, which a bare word can
    // never be.
    out.push_back(std::move(word));
  }
  return out;
}
}  // namespace

std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
  return split_lines(text, separator);
}

std::vector<std::string> split_narrow(const std::string& text, char separator) {
  return split_lines(text, separator);
}

std::vector<std::wstring> split_words(const std::wstring& text) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_wide_space(text[i])) ++i;
    const size_t b = i;
    while (i < text.size() && !is_wide_space(text[i])) ++i;
    // Blanks at the end of the text leave b at its end with nothing to take; without the test an
    // empty word would be added.
    if (i > b) out.push_back(text.substr(b, i - b));
  }
  return out;
}

std::vector<std::wstring> split_quoted_words(const std::wstring& text) {
  return split_quoted(text, is_wide_space);
}

std::vector<std::string> split_quoted_words_narrow(const std::string& text) {
  return split_quoted(text, is_narrow_space);
}

// ---------------------------------------------------------------------------------------
// Replacement

void replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  // An empty from would be found at each position, and with an empty to the loop would never
  // advance.
  if (text.empty() || from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::wstring::npos) {
    text.replace(pos, from.size(), to);
    // Continues after the inserted text, so a replacement containing from is not replaced again:
    // "a" to "aa" turns "aba" into "aabaa" and ends.
    pos += to.size();
  }
}

void replace_char(std::wstring& text, wchar_t from, wchar_t to) {
  for (auto& c : text)
    if (c == from) c = to;
}

// ---------------------------------------------------------------------------------------
// Formatting

namespace {
// Fixed notation with the given decimals in the "C" locale; sized to the whole text, so
// large values are never cut off.
std::wstring fixed(double value, unsigned decimals) {
  // The cap keeps the cast to int in range; a negative precision would make the format fall back
  // to six decimals.
  const int precision = static_cast<int>(std::min(decimals, 1000u));
  // The first call only measures. The buffer gets one more char for the terminating null, which
  // the resize then removes.
  const int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
  if (length <= 0) return std::wstring();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", precision, value);
  text.resize(static_cast<std::size_t>(length));
  return utf8_to_wide(text);
}
}  // namespace

// Cuts surplus decimals instead of rounding them, and toward zero for both signs: 2.718 with 2
// decimals has the product 271.8, keeps 271 and gives "2.71"; -2.718 gives "-2.71".
// format_with_unit rounds instead.
std::wstring format_number(double x, unsigned decimals) {
  const double sign = x >= 0.0 ? 1.0 : -1.0;  // negative zero counts as positive
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  const double product = std::fabs(x) * scale;
  // A product that no 64-bit count holds (2^64 and more, infinities, NaN) cannot be cut;
  // converting it would be undefined, so the value is written as it is.
  if (!(product < 18446744073709551616.0)) return fixed(x, decimals);
  // Dropping the fraction here is the cut; the sign was taken off before and is put back below.
  const auto n = static_cast<std::uint64_t>(product);
  return fixed(sign * static_cast<double>(n) / scale, decimals);
}

std::wstring format_with_unit(double value, const std::wstring& unit) {
  return fixed(value, 2) + L" " + unit;
}

std::wstring format_byte_size(std::uint64_t count) {
  const double v = static_cast<double>(count);
  if (v < 1024.0) return std::to_wstring(count) + L" Bytes";
  const double kb = v / 1024.0;
  if (kb < 1024.0) return format_with_unit(kb, L"KB");
  const double mb = kb / 1024.0;
  if (mb < 1024.0) return format_with_unit(mb, L"MB");
  return format_with_unit(mb / 1024.0, L"GB");
}

// ---------------------------------------------------------------------------------------
// Character sets and paths

bool is_printable_ascii(const std::wstring& text) {
  // Tabs and line feeds fail the test as well; an empty text passes.
  for (wchar_t c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

// The result holds printable ASCII only. The six German umlauts become two letters each, and every
// other character outside the range, tabs and line feeds included, is dropped, so the result may
// be shorter or even empty.
std::string transliterate_to_ascii(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (c >= 32 && c <= 126) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    switch (c) {
      case 0xC4: out += "AE"; break;
      case 0xD6: out += "OE"; break;
      case 0xDC: out += "UE"; break;
      case 0xE4: out += "ae"; break;
      case 0xF6: out += "oe"; break;
      case 0xFC: out += "ue"; break;
      default: break;
    }
  }
  return out;
}

std::string strip_directory(std::string path) {
  // Both kinds of slash count as separators, so mixed paths work: "a/b\c.txt" gives "c.txt". A
  // path ending in a separator gives an empty name.
  for (auto& c : path)
    if (c == '/') c = '\\';
  const size_t pos = path.rfind('\\');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace KestUtil
