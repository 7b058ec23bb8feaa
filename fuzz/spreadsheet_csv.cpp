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
  const std::size_t width = sheet.rows.empty() ? 0 : sheet.rows.front().size();
  for (const auto& row : sheet.rows) require(row.size() == width, "rows of unequal width");
  trim_sheet(sheet);
  for (const auto& row : sheet.rows) require(row.size() <= width, "trimming widened a row");
  return 0;
}
