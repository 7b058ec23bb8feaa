#pragma once
// Reading spreadsheets: delimited text (".csv", ".cs_") or Office Open XML workbooks.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/spreadsheet/ExcelModel.h"

namespace KestUtil::ExcelLoader {

// Appends the sheets of spreadsheet.path to spreadsheet.sheets. Returns 0, -2, -4 or -5
// (every failure of a reader becomes -5). A file-system error other than "not found" while
// testing for the file propagates as std::filesystem::filesystem_error.
std::int32_t load_spreadsheet(SpreadSheet& spreadsheet);

// The workbook at path with every "," in every cell text replaced by "."; nothing when
// load_spreadsheet fails.
std::optional<SpreadSheet> load_spreadsheet_file(const std::wstring& path);

// Workbook reader: every worksheet's used range as text. 0, -2 or a positive code.
std::int32_t read_with_excel(SpreadSheet& spreadsheet);

// Delimited-text reader: one sheet named "sheet", each row as long as the cells its line
// holds (Sheet::cell gives the empty cells beyond). 0 or a positive code.
std::int32_t read_csv(SpreadSheet& spreadsheet);

// True when the path's extension selects the delimited-text format (".csv" or ".cs_",
// case-sensitive).
bool has_text_extension(const std::wstring& path);

}  // namespace KestUtil::ExcelLoader
