#pragma once
// Recognises ODB++ standard symbol names (r10, rect20x10, ...). Extracts no dimensions.

#include <string>

namespace KestECAD {

// True for a supported standard name, false for a name of no standard family; raises
// OdbImportExceptionRelease (no line) for a standard family that is not supported.
bool is_standard_symbol(const std::wstring& name);

// Whole-name match of an ECMAScript pattern, case ignored; compiles the pattern per call.
bool match_symbol_pattern(const std::wstring& name, const std::wstring& pattern);

}  // namespace KestECAD
