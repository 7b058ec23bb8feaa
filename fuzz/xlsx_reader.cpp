// The workbook (.xlsx) reader.
//
// Checks: a file is either read or refused with one of the reader's documented errors
// (no workbook package or no sheets, a broken part, a used range too large); every sheet
// read has rows of one width.

#include <cstdint>
#include <stdexcept>

#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/XlsxReader.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil::ExcelLoader;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = QuorlitexFuzz::input_file(data, size, ".xlsx");
  SpreadSheet spreadsheet;
  try {
    Xlsx::read_workbook(path, spreadsheet);
  } catch (const ExcelError&) {
  } catch (const Xlsx::FormatError&) {
  } catch (const std::length_error&) {
  }
  for (const Sheet& sheet : spreadsheet.sheets) {
    const std::size_t width = sheet.rows.empty() ? 0 : sheet.rows.front().size();
    for (const auto& row : sheet.rows) require(row.size() == width, "rows of unequal width");
  }
  return 0;
}
