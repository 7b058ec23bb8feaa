// Small hand-made files shaped to exhaust the readers. Each read runs in a child under a
// 1 GiB address-space limit and an alarm; it must end with the reader's own error or a
// correct result, never with a crash, a signal or an allocation failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/fileformats/CsvImport.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;
using fileformats_test::TempDir;

namespace {

// The result the delimited-text readers are compared by: the table's shape, the cells it
// stores and the text of a few cells through the padded view.
std::string describe(std::size_t rows, std::size_t width, std::size_t stored,
                     const std::wstring& sample) {
  return "rows " + std::to_string(rows) + " width " + std::to_string(width) + " stored " +
         std::to_string(stored) + " sample <" + wide_to_utf8(sample) + ">";
}

std::string read_with_csv_import(const std::filesystem::path& file) {
  const auto table = CsvImport::create(from_path(file))->import();
  std::size_t stored = 0;
  for (const CsvRow& row : table->rows()) stored += row.cells().size();
  const std::size_t last = table->rows().empty() ? 0 : table->rows().size() - 1;
  return describe(table->rows().size(), table->width(), stored,
                  table->cell(0, 0).text() + L"|" + table->cell(last, table->width() - 1).text() +
                      L"|" + table->cell(last + 5, 3).text());
}

std::string read_with_text_reader(const std::filesystem::path& file) {
  SpreadSheet spreadsheet{from_path(file), {}};
  const std::int32_t code = read_csv(spreadsheet);
  if (code != 0) return "code " + std::to_string(code);
  const Sheet& sheet = spreadsheet.sheets.at(0);
  std::size_t stored = 0;
  for (const auto& row : sheet.rows) stored += row.size();
  const std::size_t last = sheet.rows.empty() ? 0 : sheet.rows.size() - 1;
  return describe(sheet.rows.size(), sheet.width(), stored,
                  sheet.cell(0, 0).text + L"|" + sheet.cell(last, sheet.width() - 1).text + L"|" +
                      sheet.cell(last + 5, 3).text);
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// Rows are stored as long as their lines: memory follows the bytes of the file, not the
// number of rows times the widest row (36 million cells here before).
TEST(HostileDelimitedText, SeparatorsAndLineFeedsDoNotMultiply) {
  const struct {
    const char* what;
    std::string bytes;
    std::string csv_import;
    std::string text_reader;
  } cases[] = {
      {"6,000 separators, then 6,000 empty lines",
       std::string("x").append(6000, ';').append(6001, '\n'),
       "rows 6001 width 6000 stored 6000 sample <x||>",
       "rows 6001 width 6000 stored 6000 sample <x||>"},
      {"one wide row at the end",
       std::string(6000, '\n').append("y").append(6000, ';').append("z\n"),
       "rows 6001 width 6001 stored 6001 sample <|z|>",
       "rows 6001 width 6001 stored 6001 sample <|z|>"},
      {"100,000 lines of one stray quote each",
       repeated("\"a;b\n", 100000),
       "rows 100000 width 1 stored 100000 sample <a;b|a;b|>",
       "rows 100000 width 1 stored 100000 sample <a;b|a;b|>"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.write("hostile.csv", c.bytes);
    const auto import = limited_child::run([&] { return read_with_csv_import(file); });
    ASSERT_TRUE(import.returned()) << c.what << ": " << import.ending;
    EXPECT_EQ(import.result, c.csv_import) << c.what;
    const auto text = limited_child::run([&] { return read_with_text_reader(file); });
    ASSERT_TRUE(text.returned()) << c.what << ": " << text.ending;
    EXPECT_EQ(text.result, c.text_reader) << c.what;
  }
}
