// The spreadsheet reader's delimited-text path (one sheet named "sheet").
//
// Checks: the reader answers with a result code and never throws; on success there is
// exactly one sheet, its rows all of one width, and trimming keeps that width or less.

#include <cstdint>
#include <string>

#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = QuorlitexFuzz::input_file(data, size, ".csv");
  SpreadSheet spreadsheet{from_path(path), {}};
  const std::int32_t code = read_csv(spreadsheet);
  require(code >= 0, "a negative result code from the text reader");
  require(spreadsheet.sheets.size() == 1, "the text reader did not make exactly one sheet");
  if (code != ResultCode::Success) return 0;

  Sheet& sheet = spreadsheet.sheets.front();
  require(sheet.name == L"sheet", "the sheet is not named \"sheet\"");
  // Rows keep their own length; cells beyond a row's end read as empty.
  const std::size_t width = sheet.width();
  std::size_t cells = 0;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    require(sheet.rows[r].size() <= width, "a row wider than the sheet");
    cells += sheet.rows[r].size();
    require(sheet.cell(r, sheet.rows[r].size()).text.empty(),
            "a cell beyond its row's end is not empty");
  }
  require(cells <= 2 * size + 2, "more cells than the file's bytes can hold");
  trim_sheet(sheet);
  for (const auto& row : sheet.rows) require(row.size() <= width, "trimming widened a row");
  return 0;
}
