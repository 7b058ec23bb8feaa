#pragma once
// Text helpers.
//
// Wide text convention: std::wstring holds UTF-16 code units on every platform. wchar_t
// is 32 bits on Linux, but each element still carries one UTF-16 code unit (0..0xFFFF);
// a code point above U+FFFF is stored as a surrogate pair, i.e. two elements. Counts
// written to files, the order of wide-string keys and every length below are therefore
// counts of UTF-16 code units, and binary formats write each element as 2 bytes
// little-endian. Convert at the edges with utf8_to_wide / wide_to_utf8 (narrow UTF-8),
// to_path / from_path (file-system paths), write_utf8 (wide streams) and to_qstring /
// from_qstring (Qt strings, QtText.h). "ANSI" (process code page) conversions are UTF-8
// on this platform.
//
// Case folding and white space are ASCII/"C"-locale only and never depend on the
// user's language settings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace KestUtil {

// Encoding conversions. Malformed input throws std::range_error("bad conversion").
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);
std::optional<std::string> wide_to_utf8_optional(const std::optional<std::wstring>& text);
std::wstring ansi_to_wide(const std::string& text);
std::string wide_to_ansi(const std::wstring& text);
std::wostream& write_utf8(std::wostream& stream, const std::string& text);

// File-system paths (UTF-8 on this platform).
std::filesystem::path to_path(const std::wstring& text);
std::wstring from_path(const std::filesystem::path& path);

// UTF-16 code units <-> char16_t strings (for byte formats; QtText.h for Qt strings).
// to_u16 fails with std::range_error("bad conversion") on an element above 0xFFFF.
std::u16string to_u16(const std::wstring& text);
std::wstring from_u16(const std::u16string& text);

// ASCII case conversion.
std::wstring to_upper(std::wstring text);
std::wstring to_lower(std::wstring text);
std::string to_upper_narrow(std::string text);
std::string to_lower_narrow(std::string text);

// Comparison and search; case_sensitive=false folds ASCII letters only.
bool equals(const std::wstring& a, const std::wstring& b, bool case_sensitive);
bool equals_narrow(const std::string& a, const std::string& b, bool case_sensitive);
bool starts_with(const std::wstring& text, const std::wstring& prefix, bool case_sensitive);
bool ends_with(const std::wstring& text, const std::wstring& suffix, bool case_sensitive);
bool contains(const std::wstring& text, const std::wstring& needle, bool case_sensitive);
size_t find(const std::wstring& text, const std::wstring& needle, size_t start,
            bool case_sensitive);
size_t find_narrow(const std::string& text, const std::string& needle, size_t start,
                   bool case_sensitive);
bool less_case_insensitive(const std::wstring& a, const std::wstring& b);

struct CaseInsensitiveLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return less_case_insensitive(a, b);
  }
};

// Regular expressions (ECMAScript), compiled at every call.
bool regex_match(const std::wstring& text, const std::wstring& pattern, bool ignore_case);
std::optional<std::wstring> regex_search(const std::wstring& text, const std::wstring& pattern,
                                         bool ignore_case);

// Splitting.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator);
std::vector<std::string> split_narrow(const std::string& text, char separator);
std::vector<std::wstring> split_words(const std::wstring& text);
std::vector<std::wstring> split_quoted_words(const std::wstring& text);
std::vector<std::string> split_quoted_words_narrow(const std::string& text);

// White space.
bool is_wide_space(wchar_t c);
bool is_narrow_space(char c);
std::wstring trim(std::wstring text);
std::string trim_narrow(std::string text);
// Trimmed, and every run of white space inside replaced by one blank.
std::wstring simplify_whitespace(const std::wstring& text);
void simplify_whitespace_in_place(std::wstring& text);

// Replacement, in place.
void replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to);
void replace_char(std::wstring& text, wchar_t from, wchar_t to);

// Formatting.
std::wstring format_number(double x, unsigned decimals);
std::wstring format_with_unit(double value, const std::wstring& unit);
std::wstring format_byte_size(std::uint64_t count);

// Character sets and paths.
bool is_printable_ascii(const std::wstring& text);
std::string transliterate_to_ascii(const std::wstring& text);
std::string strip_directory(std::string path);

}  // namespace KestUtil
