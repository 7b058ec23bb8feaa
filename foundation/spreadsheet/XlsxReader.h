#pragma once
// Reader of Office Open XML workbooks (.xlsx): the worksheets in workbook order, each as
// the text of its used range, the way the spreadsheet reader hands them on.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "foundation/spreadsheet/ExcelModel.h"

namespace KestUtil::ExcelLoader::Xlsx {

// A part of the package is missing or malformed, or a sheet is not a worksheet.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest number of cells a worksheet's used range may span; larger ranges fail with
// std::length_error instead of exhausting memory.
inline constexpr std::size_t kMaxUsedRangeCells = 10'000'000;

// Appends one Sheet per worksheet to spreadsheet.sheets (names as stored, every cell text
// simplified, the grid spanning the used range from its first used cell). Sheets appended
// before a failure stay. Throws ExcelError(321) when the file is no workbook package,
// ExcelError(325) when the workbook lists no sheets, FormatError for a broken part or a
// sheet that is not a worksheet.
void read_workbook(const std::filesystem::path& file, SpreadSheet& spreadsheet);

}  // namespace KestUtil::ExcelLoader::Xlsx
