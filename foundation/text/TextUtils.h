#pragma once
// Text helpers.
//
// Wide text convention: std::wstring holds UTF-16 code units on every platform. wchar_t
// is 32 bits on Linux, but each element still carries one UTF-16 code unit (0..0xFFFF);
// a code point above U+FFFF is stored as a surrogate pair, i.e. two elements. Counts
// written to files, the order of wide-string keys and every length below are therefore
// counts of UTF-16 code units, and binary formats write each element as 2 bytes
// little-endian. Convert at the edges with utf8_to_wide / wide_to_utf8 (narrow UTF-8),
// to_qstring / from_qstring (Qt) and to_path / from_path (file-system paths).
// "ANSI" (process code page) conversions are UTF-8 on this platform.

#include <filesystem>
#include <optional>
#include <string>

namespace KestUtil {

std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

std::filesystem::path to_path(const std::wstring& text);
std::wstring from_path(const std::filesystem::path& path);

}  // namespace KestUtil
