// The workbook (.xlsx) reader. An input starting with "PK" is the file itself; any other
// input is a package as text (PackageParts.h), written as a zip file first, so that the
// workbook's XML parts are mutated directly.
//
// Checks: a file is either read or refused with one of the reader's documented errors
// (no workbook package or no sheets, a broken part, a used range too large); every sheet
// read has rows of one width.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/XlsxReader.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PackageParts.h"

using namespace KestUtil::ExcelLoader;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::filesystem::path path;
  if (text.substr(0, 2) == "PK") {
    path = QuorlitexFuzz::input_file(data, size, ".xlsx");
  } else {
    path = QuorlitexFuzz::input_file(nullptr, 0, ".xlsx");
    if (!QuorlitexFuzz::write_package(path, QuorlitexFuzz::split_package_text(text))) return 0;
  }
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
