#pragma once
// Text rules of ODB++ job files: every byte is one character (Latin-1), white space is the
// ASCII set only (0x85 and 0xA0 are ordinary characters), independent of any locale.

#include <string>
#include <string_view>

namespace KestECAD {

inline bool is_odb_space(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

std::wstring odb_trim(std::wstring_view text);

}  // namespace KestECAD
