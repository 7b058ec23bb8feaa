#pragma once
// Reader of Office Open XML workbooks (.xlsx): the worksheets in workbook order, each as
// the text of its used range, the way the spreadsheet reader hands them on.

#include <cstddef>
#include <cstdint>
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

// Limits that stop a workbook from exhausting memory. Each failure is a std::length_error
// (read_with_excel: 366), raised before the memory is spent.
//
// Most cells the used ranges of a workbook's worksheets may span together (each cell of the
// grid takes about a hundred bytes).
inline constexpr std::size_t kMaxUsedRangeCells = 4'000'000;
// Largest inflated size of a worksheet's or the shared strings' part, as declared in the
// package and as read; and of every other part (workbook, relationships, styles), whose
// entries take several times their bytes in memory.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxOtherPartBytes = std::uint64_t{16} << 20;
// Most bytes of a part the XML reader may pull for one token (a text, a comment, a tag with
// its attributes). It holds a whole token in memory before handing it on, so a larger one
// is stopped while it is read; no token of a workbook, not even a cell text of the
// format's length, needs as many.
inline constexpr std::uint64_t kMaxTokenBytes = std::uint64_t{1} << 20;
// Deepest nesting of elements in a part (workbook parts nest a few levels deep; the XML
// reader keeps a record per open element).
inline constexpr std::size_t kMaxElementDepth = 1000;
// Most shared strings a workbook may hold; fewer when the part's declared size cannot hold
// more (the shortest item, "<si/>", takes 5 bytes).
inline constexpr std::size_t kMaxSharedStrings = std::size_t{1} << 22;
// Longest cell text, in UTF-16 code units: the format's own limit.
inline constexpr std::size_t kMaxCellTextLength = 32767;
// Most text a workbook may yield, in UTF-16 code units: the shared strings once, and the
// text of every cell that shows one again.
inline constexpr std::size_t kMaxWorkbookTextLength = std::size_t{1} << 26;

// Appends one Sheet per worksheet to spreadsheet.sheets (names as stored, every cell text
// simplified, the grid spanning the used range from its first used cell). Sheets appended
// before a failure stay. Throws ExcelError(321) when the file is no workbook package,
// ExcelError(325) when the workbook lists no sheets, FormatError for a broken part or a
// sheet that is not a worksheet, std::length_error where a limit above is passed. A cell with
// a solid fill of a palette colour gets that background index.
void read_workbook(const std::filesystem::path& file, SpreadSheet& spreadsheet);

}  // namespace KestUtil::ExcelLoader::Xlsx
