// Delimited-text import into a table of text cells.
//
// Checks: a file is either read or refused with the reader's own error; every row of a
// read table has the same number of cells.

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "foundation/fileformats/CsvImport.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::wstring> headers = {L"Version:", L"Name", L""};
  const auto& path = QuorlitexFuzz::input_file(data, size, ".csv");
  const auto importer = CsvImport::create(from_path(path));
  for (const bool with_headers : {false, true}) {
    std::unique_ptr<CsvTable> table;
    try {
      table = with_headers ? importer->import(headers) : importer->import();
    } catch (const std::runtime_error&) {
      continue;  // every refusal is a runtime_error (FileInputException included)
    }
    require(table != nullptr, "a read gave no table");
    const auto& rows = table->rows();
    for (const CsvRow& row : rows) {
      require(row.cells().size() == rows.front().cells().size(), "rows of unequal length");
    }
  }
  return 0;
}
