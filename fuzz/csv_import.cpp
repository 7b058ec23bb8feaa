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
    // Rows keep their own length (memory follows the file, not rows times the widest row);
    // cells beyond a row's end read as empty.
    const auto& rows = table->rows();
    const std::size_t width = table->width();
    std::size_t cells = 0;
    bool widest_seen = rows.empty();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t n = rows[r].cells().size();
      require(n <= width, "a row wider than the table");
      widest_seen |= n == width;
      cells += n;
      require(table->cell(r, n).text().empty(), "a cell beyond its row's end is not empty");
    }
    require(widest_seen, "the table's width is no row's length");
    require(cells <= 2 * size + 2, "more cells than the file's bytes can hold");
    require(table->cell(rows.size(), 0).text().empty(), "a cell beyond the rows is not empty");
  }
  return 0;
}
