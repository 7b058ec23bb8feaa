#pragma once
// Turns sheet names into valid, unique worksheet names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KestUtil::ExcelLoader {

// Worksheet names already handed out within one workbook, in order.
using SheetNameRegistry = std::vector<std::wstring>;

// "Sheet <number>".
std::wstring default_sheet_name(std::uint64_t number);

// True for the empty name and for "history" in any letter case.
bool is_reserved_sheet_name(const std::wstring& name);

// Keeps the allowed characters, strips apostrophes at both ends and cuts to 31 characters;
// nothing when the result is reserved.
std::optional<std::wstring> sanitize_sheet_name(const std::wstring& name);

// The name itself or the first free variant "<first 29 characters>_1" .. "_9".
// Throws std::runtime_error("unique sheet name cannot be generated") when none is free.
std::wstring make_unique_sheet_name(const SheetNameRegistry& registry, const std::wstring& name);

// The final worksheet name of the sheet at position number (from 1); appended to registry.
std::wstring unique_sheet_name(SheetNameRegistry& registry, const std::wstring& sheet_name,
                               std::uint64_t number);

}  // namespace KestUtil::ExcelLoader
