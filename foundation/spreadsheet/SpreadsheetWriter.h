#pragma once
// Writing spreadsheets: delimited text (".csv", ".cs_") or Office Open XML workbooks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/WorksheetLayout.h"

namespace KestUtil {
class ProgressObserver;
}

namespace KestUtil::ExcelLoader {

// Writes by the path's extension: write_csv for ".csv"/".cs_", otherwise a saved workbook
// (an exception from the workbook writer gives 172). 0, -1, -2 or a positive code.
std::int32_t write_spreadsheet(const SpreadSheet& spreadsheet,
                               ProgressObserver* observer = nullptr);

// The one sheet as UTF-8 text after a "sep=;" line, CR LF line ends. Texts holding the
// separator, a double quote or a line break are quoted with inner quotes doubled.
// 0 or a positive code.
std::int32_t write_csv(const SpreadSheet& spreadsheet);

// Builds a formatted workbook with one worksheet per sheet. Without show it is saved to
// the path (replacing an existing file only once the new one is complete); with show it
// is saved to a temporary file that the desktop's default program opens, and the path is
// left alone. Reports progress on the observer's first level; a cancel gives 673.
// Returns 0, -1, -2 or a positive code. A file-system error while looking at an existing
// target leaves as std::filesystem::filesystem_error.
std::int32_t write_with_excel(const SpreadSheet& spreadsheet, bool show,
                              ProgressObserver* observer);

// Maps a width in points to the column width that gives the column that width. The
// column's width is unchanged afterwards.
std::function<double(double)> get_point_width_to_column_width_conversion(ColumnRange& range);

// The reference of the cell in letters and digits: (0, 0) is A1, (26, 0) AA1.
std::wstring cell_reference(std::int32_t column, std::int32_t row);

// Opens a shown workbook file; true when the program could be started.
using WorkbookOpener = std::function<bool(const std::filesystem::path&)>;
// Replaces the opener (an empty one restores the desktop default) and returns the former.
// The default starts "xdg-open"; it starts nothing while QUORLITEX_TESTING=1 is set.
WorkbookOpener set_workbook_opener(WorkbookOpener opener);

}  // namespace KestUtil::ExcelLoader
