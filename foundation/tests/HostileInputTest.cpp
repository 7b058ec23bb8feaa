// Small hand-made files shaped to exhaust the readers. Reads that could exhaust memory or
// time run in a child under a 1 GiB address-space limit and an alarm; each must end with
// the reader's own error or a correct result, never with a crash, a signal or an
// allocation failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "foundation/fileformats/CsvImport.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/XlsxReader.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/tests/XlsxTestPackage.h"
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

std::string repeated(const std::string& unit, std::size_t times) {
  const std::size_t total = unit.size() * times;
  std::string out;
  out.reserve(total);
  if (total == 0) return out;
  out = unit;
  while (out.size() * 2 <= total) out += out;  // doubling: a few large copies
  out.append(out, 0, total - out.size());
  return out;
}
}  // namespace

// Rows are stored as long as their lines: memory follows the bytes of the file, not the
// number of rows times the widest row (36 million cells here before), and a line costs
// little more than its row.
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
      {"10 million line feeds", std::string(10'000'000, '\n'),
       "rows 10000000 width 0 stored 0 sample <||>", "rows 10000000 width 0 stored 0 sample <||>"},
      {"100,000 lines of one stray quote each", repeated("\"a;b\n", 100000),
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

namespace {

using xlsx_test::Parts;

// The workbook reader's result, or the limit it stopped at. (read_with_excel would turn an
// allocation failure into its code 366 as well, so the reader is called directly here.)
std::string read_workbook_file(const std::filesystem::path& file) {
  SpreadSheet spreadsheet{from_path(file), {}};
  try {
    Xlsx::read_workbook(file, spreadsheet);
  } catch (const std::length_error& limit) {
    return std::string("limit: ") + limit.what();
  }
  const Sheet& sheet = spreadsheet.sheets.at(0);
  return "rows " + std::to_string(sheet.rows.size()) + " width " + std::to_string(sheet.width()) +
         " A1 " + std::to_string(sheet.cell(0, 0).text.size());
}

Parts one_sheet(const std::string& sheet_data, const std::string& shared_strings = {}) {
  return xlsx_test::package({{"S", xlsx_test::worksheet(sheet_data)}}, shared_strings);
}

// A worksheet whose sheet data is before, count times c and after, built at once
// (copies of hundreds of megabytes would slow the test down).
std::string worksheet_with_run(const std::string& before, std::size_t count, char c,
                               const std::string& after) {
  const std::string head = "<worksheet xmlns=\"" + xlsx_test::kMain + "\"><sheetData>" + before;
  const std::string tail = after + "</sheetData></worksheet>";
  std::string xml;
  xml.reserve(head.size() + count + tail.size());
  xml += head;
  xml.append(count, c);
  xml += tail;
  return xml;
}

Parts with_worksheet(std::string xml) {
  Parts parts = xlsx_test::package({{"S", ""}});
  parts.front().second = std::move(xml);  // the sheet's part comes first
  return parts;
}

std::string inline_cell(const std::string& is_content) {
  return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + is_content + "</is></c></row>";
}

std::string text_element(std::size_t length, const std::string& unit = "x") {
  return "<t>" + (unit.size() == 1 ? std::string(length, unit[0]) : repeated(unit, length)) +
         "</t>";
}

// Sets the inflated size the package declares for a part, in its local and central headers.
void declare_size(const std::filesystem::path& file, const std::string& part, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  int patched = 0;
  for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, part.size(), part) == 0 &&
        u16(at + 26) == part.size()) {
      put32(at + 22);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 &&
               bytes.compare(at + 46, part.size(), part) == 0 && u16(at + 28) == part.size()) {
      put32(at + 24);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << "no headers of " << part;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// Workbooks that inflate far beyond their size stop at the reader's limits before the
// memory is spent; texts up to the format's limit still read.
TEST(HostileWorkbook, InflatedPartsAndTextsStopAtTheirLimits) {
  // The first shape is as large as found in the wild; the others need only be well beyond
  // what the reader accepts.
  const std::size_t huge = 150'000'000, large = 16'000'000;
  const struct {
    const char* what;
    std::function<Parts()> parts;
    std::string result;
  } cases[] = {
      {"one inline text of 150 MB",
       [&] {
         return with_worksheet(worksheet_with_run(
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", huge, 'x', "</t></is></c></row>"));
       },
       "limit: XML token larger than its limit in xl/worksheets/sheet1.xml"},
      {"one value of 16 MB",
       [&] {
         return one_sheet("<row><c t=\"str\"><v>" + std::string(large, 'y') + "</v></c></row>");
       },
       "limit: XML token larger than its limit in xl/worksheets/sheet1.xml"},
      {"16 MB of text in 64 KB chunks",
       [&] { return one_sheet(inline_cell(repeated(text_element(65536), large / 65536))); },
       "limit: cell text longer than 32,767 characters"},
      {"a section of 16 MB of markup characters",
       [&] {
         return one_sheet(inline_cell("<t><![CDATA[" + repeated("<>", large / 2) + "]]></t>"));
       },
       "limit: XML token larger than its limit in xl/worksheets/sheet1.xml"},
      {"a comment of 16 MB", [&] { return one_sheet("<!--" + repeated("-<", large / 2) + "-->"); },
       "limit: XML token larger than its limit in xl/worksheets/sheet1.xml"},
      {"20 million nested elements", [] { return with_worksheet(repeated("<a>", 20'000'000)); },
       "limit: XML nesting deeper than its limit in xl/worksheets/sheet1.xml"},
      {"the deepest nesting allowed",
       [] {
         // worksheet, sheetData, row, c, is, t and 994 levels inside the text's element
         return one_sheet(
             inline_cell("<t>" + repeated("<b>", 994) + "x" + repeated("</b>", 994) + "</t>"));
       },
       "rows 1 width 1 A1 1"},
      {"one level deeper",
       [] {
         return one_sheet(
             inline_cell("<t>" + repeated("<b>", 995) + "x" + repeated("</b>", 995) + "</t>"));
       },
       "limit: XML nesting deeper than its limit in xl/worksheets/sheet1.xml"},
      {"20 million empty shared strings",
       [] {
         return one_sheet("<row><c t=\"s\"><v>0</v></c></row>", repeated("<si/>", 20'000'000));
       },
       "limit: more shared strings than the limit or the part allows"},
      {"one long shared string shown by 10,000 cells",
       [] {
         return one_sheet(repeated("<row><c t=\"s\"><v>0</v></c></row>", 10'000),
                          "<si>" + text_element(32767) + "</si>");
       },
       "limit: workbook text larger than its limit"},
      {"a shared string one longer than the format allows",
       [] {
         return one_sheet("<row><c t=\"s\"><v>0</v></c></row>",
                          "<si>" + text_element(32768) + "</si>");
       },
       "limit: cell text longer than 32,767 characters"},
      {"an inline text one longer than the format allows",
       [] { return one_sheet(inline_cell(text_element(32768))); },
       "limit: cell text longer than 32,767 characters"},
      {"the longest inline text", [] { return one_sheet(inline_cell(text_element(32767))); },
       "rows 1 width 1 A1 32767"},
      {"the longest text written with escapes",
       [] { return one_sheet(inline_cell(text_element(32767, "_x0041_"))); },
       "rows 1 width 1 A1 32767"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.path() / "hostile.xlsx";
    {
      const Parts parts = c.parts();
      xlsx_test::write_zip(file, parts);
    }
    const auto outcome = limited_child::run([&] { return read_workbook_file(file); });
    ASSERT_TRUE(outcome.returned()) << c.what << ": " << outcome.ending;
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
}

// A few cells far apart would make a grid of millions of cells, each about a hundred bytes:
// the used ranges of all sheets together are limited.
TEST(HostileWorkbook, UsedRangesAreLimitedAcrossTheWorkbook) {
  const auto corners = [](int last_row) {
    return xlsx_test::worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"" +
                                std::to_string(last_row) + "\"><c r=\"XFD" +
                                std::to_string(last_row) + "\"><v>2</v></c></row>");
  };
  const struct {
    const char* what;
    Parts parts;
    std::string result;
  } cases[] = {
      {"one sheet spanning 9.8 million cells", xlsx_test::package({{"S", corners(600)}}),
       "limit: worksheet used range too large"},
      {"two sheets spanning 2.1 million cells each",
       xlsx_test::package({{"S", corners(130)}, {"T", corners(130)}}),
       "limit: worksheet used range too large"},
      {"one sheet spanning 65,536 cells", xlsx_test::package({{"S", corners(4)}}),
       "rows 4 width 16384 A1 1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.path() / "wide.xlsx";
    xlsx_test::write_zip(file, c.parts);
    const auto outcome = limited_child::run([&] { return read_workbook_file(file); });
    ASSERT_TRUE(outcome.returned()) << c.what << ": " << outcome.ending;
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
}

// The size a package declares for a part is checked while the part is read, too.
TEST(HostileWorkbook, PartLargerThanDeclaredStops) {
  TempDir dir;
  const auto file = dir.path() / "lying.xlsx";
  xlsx_test::write_zip(file, one_sheet(repeated("<row><c><v>1</v></c></row>", 100'000)));
  ASSERT_EQ(read_workbook_file(file), "rows 100000 width 1 A1 1");
  declare_size(file, "xl/worksheets/sheet1.xml", 100'000);
  const auto outcome = limited_child::run([&] { return read_workbook_file(file); });
  ASSERT_TRUE(outcome.returned()) << outcome.ending;
  EXPECT_EQ(outcome.result,
            "limit: package part larger than its limit or its declared size in "
            "xl/worksheets/sheet1.xml");
}

// The parts that describe the package hold small entries that take several times their
// bytes in memory; they are limited to 16 MiB.
TEST(HostileWorkbook, PackagePartsAreSmall) {
  const std::size_t many = 4'000'000;  // 20 MB of the shortest entries
  const struct {
    const char* what;
    std::string part;
    std::string find;     // where the entries go
    std::string entries;  // 20 MB of them
  } cases[] = {
      {"styles", "xl/styles.xml", "", ""},
      {"workbook", "xl/workbook.xml", "</sheets>", repeated("<ab/>", many)},
      {"workbook relationships", "xl/_rels/workbook.xml.rels", "</Relationships>",
       repeated("<ab/>", many)},
      {"package relationships", "_rels/.rels", "</Relationships>", repeated("<ab/>", many)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Parts parts = one_sheet("<row><c><v>1</v></c></row>");
    if (c.find.empty()) {
      xlsx_test::add_styles(parts, "<cellXfs>" + repeated("<xf/>", many) + "</cellXfs>");
    } else {
      for (auto& [name, data] : parts) {
        if (name == c.part) data.replace(data.find(c.find), 0, c.entries);
      }
    }
    const auto file = dir.path() / "parts.xlsx";
    xlsx_test::write_zip(file, parts);
    const auto outcome = limited_child::run([&] { return read_workbook_file(file); });
    ASSERT_TRUE(outcome.returned()) << c.what << ": " << outcome.ending;
    EXPECT_EQ(outcome.result, "limit: package part " + c.part + " larger than its limit") << c.what;
  }
}

// A part listed for many sheets would be read again for each; two sheets may not share one.
TEST(HostileWorkbook, SheetsSharingOnePartAreRefused) {
  Parts parts = xlsx_test::package({{"A", xlsx_test::worksheet("<row><c><v>1</v></c></row>")}});
  for (auto& [name, data] : parts) {
    if (name == "xl/workbook.xml") {
      data.replace(data.find("</sheets>"), 0, "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId1\"/>");
    }
    if (name == "xl/_rels/workbook.xml.rels") {
      data.replace(data.find("</Relationships>"), 0,
                   xlsx_test::relationship("rId9", "worksheet", "WORKSHEETS/sheet1.xml"));
    }
  }
  TempDir dir;
  const auto file = dir.path() / "shared.xlsx";
  xlsx_test::write_zip(file, parts);
  SpreadSheet twice{from_path(file), {}};
  EXPECT_EQ(read_with_excel(twice), 362);
  ASSERT_EQ(twice.sheets.size(), 1u) << "the first sheet is read";
  EXPECT_EQ(twice.sheets[0].cell(0, 0).text, L"1");

  // The same part under a name that differs in case is the same part.
  for (auto& [name, data] : parts) {
    if (name == "xl/workbook.xml") {
      data.replace(data.find("r:id=\"rId1\"/></sheets>"), 11, "r:id=\"rId9\"");
    }
  }
  xlsx_test::write_zip(file, parts);
  SpreadSheet by_case{from_path(file), {}};
  try {
    Xlsx::read_workbook(file, by_case);
    ADD_FAILURE() << "read";
  } catch (const Xlsx::FormatError& e) {
    EXPECT_STREQ(e.what(), "two sheets share one part");
  }
}

// Shared strings named by many relationships are read once, not once for each.
TEST(HostileWorkbook, ManyRelationshipsToTheSharedStringsReadThemOnce) {
  Parts parts =
      one_sheet("<row><c t=\"s\"><v>1999</v></c></row>", repeated("<si><t>shared</t></si>", 2000));
  for (auto& [name, data] : parts) {
    if (name != "xl/_rels/workbook.xml.rels") continue;
    std::string more;
    for (int i = 0; i < 100'000; ++i) {
      more +=
          xlsx_test::relationship("rIdX" + std::to_string(i), "sharedStrings", "sharedStrings.xml");
    }
    data.replace(data.find("</Relationships>"), 0, more);
  }
  TempDir dir;
  const auto file = dir.path() / "rels.xlsx";
  xlsx_test::write_zip(file, parts);
  const auto outcome =
      limited_child::run([&] { return read_workbook_file(file); }, limited_child::kOneGiB, 5);
  ASSERT_TRUE(outcome.returned()) << outcome.ending;
  EXPECT_EQ(outcome.result, "rows 1 width 1 A1 6");
}

// A limit is a failure of the spreadsheet reader like any other.
TEST(HostileWorkbook, LimitsGiveTheReadersCode) {
  TempDir dir;
  const auto file = dir.path() / "long.xlsx";
  xlsx_test::write_zip(file, one_sheet(inline_cell(text_element(32768))));
  SpreadSheet spreadsheet{from_path(file), {}};
  EXPECT_EQ(read_with_excel(spreadsheet), 366);
  SpreadSheet again{from_path(file), {}};
  EXPECT_EQ(load_spreadsheet(again), -5);
}
