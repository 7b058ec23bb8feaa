/*
 * Checks how standard tables are read from and written to spreadsheets. Most tests build a sheet
 * as rows of text, pass it through StandardTableIOImpl by way of an in-memory loader or writer,
 * and compare the resulting table, rows or error message. The sheet layout is positional, so tests
 * that change a cell depend on the row order of valid_rows. The last test uses the real reader and
 * writer on a scratch file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableIOImpl.h"
#include "QuorlitexCore/tests/ExportTestSupport.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/text/TextUtils.h"

namespace {

using namespace QuorlitexCore::IO;
using KestUtil::ExcelCell;
using KestUtil::ExcelLoader::Sheet;
using KestUtil::ExcelLoader::SpreadSheet;
using Rows = std::vector<std::vector<std::wstring>>;

// Hands out a prepared workbook, or a result code.
class MemoryLoader final : public KestUtil::ExcelLoader::SpreadSheetLoader {
 public:
  std::vector<Sheet> sheets;
  std::int32_t code = 0;
  std::int32_t load(SpreadSheet& book) override {
    // A failure code is returned before the book is touched, so the caller sees no sheets.
    if (code != 0) return code;
    for (const Sheet& s : sheets) book.sheets.push_back(s);
    return 0;
  }
};

class MemoryWriter final : public KestUtil::ExcelLoader::SpreadSheetWriter {
 public:
  std::vector<SpreadSheet> written;
  std::int32_t code = 0;
  std::int32_t write(const SpreadSheet& book) override {
    // The book is recorded even when the code reports a failure.
    written.push_back(book);
    return code;
  }
};

// Returns a table named "old", so the name of the result shows that the importer was used and the
// call count shows how often.
class CountingImporter final : public OldStandardTableImporter {
 public:
  int calls = 0;
  StandardTables::V2::File import_file(const std::filesystem::path&) override {
    ++calls;
    StandardTables::V2::File f;
    f.name = L"old";
    return f;
  }
};

// Sets just the text of each cell, so numbers reach the reader as strings and have to be parsed
// under the detected locale.
Sheet sheet_of(const Rows& rows, const std::wstring& name = L"table") {
  Sheet sheet(name);
  for (const auto& row : rows) {
    std::vector<ExcelCell> cells;
    for (const std::wstring& t : row) {
      ExcelCell c;
      c.text = t;
      cells.push_back(c);
    }
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

// Reduces a sheet to its cell texts; anything else a cell or sheet holds is left out of the
// comparison.
Rows rows_of(const Sheet& sheet) {
  Rows rows;
  for (const auto& row : sheet.rows) {
    std::vector<std::wstring> texts;
    for (const ExcelCell& c : row) texts.push_back(c.text);
    rows.push_back(texts);
  }
  return rows;
}

// A valid version-2 sheet; clearance rows and creepage rows given.
Rows valid_rows(const Rows& clearance, const Rows& creepage, const std::wstring& groove = L"1.00") {
  // Clearance rows start at index 6. With n of them the empty row is at 6 + n, "Creepage" at 7 +
  // n, the groove width at 8 + n and the creepage header at 9 + n. For one row that gives 7, 8, 9
  // and 10, the indices the failure cases use.
  Rows rows = {{L"Version", L"2"}, {L"Name", L"Table"}, {L"Info", L"About"}, {L""}, {L"Clearance"},
               {L"Max Voltage Difference", L"Clearance Distance"}};
  rows.insert(rows.end(), clearance.begin(), clearance.end());
  rows.push_back({L""});
  rows.push_back({L"Creepage"});
  rows.push_back({L"Groove Width", groove});
  rows.push_back({L"Max Voltage Difference", L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer"});
  rows.insert(rows.end(), creepage.begin(), creepage.end());
  return rows;
}

// The raw pointers let a test adjust the fakes after ownership has passed to io. They are valid as
// long as io lives.
struct Harness {
  MemoryLoader* loader;
  MemoryWriter* writer;
  CountingImporter* importer;
  std::unique_ptr<StandardTableIOImpl> io;

  Harness() {
    auto l = std::make_unique<MemoryLoader>();
    auto w = std::make_unique<MemoryWriter>();
    auto i = std::make_unique<CountingImporter>();
    // Taken before the moves below, which leave the unique pointers empty.
    loader = l.get();
    writer = w.get();
    importer = i.get();
    io = std::make_unique<StandardTableIOImpl>(std::move(l), std::move(w), std::move(i));
  }
  StandardTables::V2::File read(const std::vector<Sheet>& sheets) {
    loader->sheets = sheets;
    // No such file is needed, as the loader ignores the path; the name reappears as the table's
    // location.
    return io->read("table.xlsx");
  }
};

// Turns the expected exception into its message, so the failure cases fit in one table. Other
// exception types are not caught and fail the test.
std::string read_error(const std::vector<Sheet>& sheets) {
  Harness h;
  try {
    h.read(sheets);
  } catch (const StandardTableIOError& e) {
    return e.what();
  }
  return "no error";
}

TEST(StandardTableIO, ReadFailuresTable) {
  const Rows good = valid_rows({{L"100", L"1.5"}}, {{L"100", L"1", L"2", L"3", L"4", L"5", L"6"}});
  // Returns the valid sheet with one cell replaced. A short row is extended first, so a column it
  // lacks can be set too.
  const auto with = [&](std::size_t row, std::size_t column, const std::wstring& text) {
    Rows rows = good;
    if (rows[row].size() <= column) rows[row].resize(column + 1);
    rows[row][column] = text;
    return std::vector<Sheet>{sheet_of(rows)};
  };
  Rows no_gap = good;
  // With one clearance row the empty row is at index 7. Without it "Creepage" directly follows the
  // clearance values, which has its own message.
  no_gap.erase(no_gap.begin() + 7);  // the empty row before "Creepage"
  Rows no_creepage = good;
  no_creepage[8][0] = L"Creep";
  struct Case {
    const char* name;
    std::vector<Sheet> sheets;
    std::string message;
  };
  // Labels are compared with case, so "version" and "IIIB" fail. "Creepage" in row index 3 is
  // found above the clearance block, which gives the general message. A point in one cell and a
  // comma in another contradict each other, and "1.000,5" does so within one cell. The text 1e99
  // is a number, but too large for the float that holds the groove width.
  const std::vector<Case> cases = {
      {"two sheets", {sheet_of(good), sheet_of(good, L"second")}, "format error, expected exactly one sheet"},
      {"no sheet", {}, "format error, expected exactly one sheet"},
      {"A1", with(0, 0, L"version"), "format error <VERSION>"},
      {"version 3", with(0, 1, L"3"), "invalid version"},
      {"version letters", with(0, 1, L"two"), "invalid version"},
      {"Name", with(1, 0, L"name"), "format error <Name>"},
      {"Info", with(2, 0, L""), "format error <Info>"},
      {"Clearance", with(4, 0, L"Clear"), "format error <Clearance>"},
      {"header", with(5, 0, L"Max"), "format error <Max Voltage Difference>"},
      {"distance header", with(5, 1, L"Distance"), "format error <Clearance Distance>"},
      {"no Creepage", {sheet_of(no_creepage)}, "format error <Creepage>"},
      {"Creepage too high", with(3, 0, L"Creepage"), "format error"},
      {"Creepage start", {sheet_of(no_gap)}, "format error <Creepage Start>"},
      {"Groove Width", with(9, 0, L"Groove"), "format error <Groove Width>"},
      {"creepage header", with(10, 0, L"Voltage"), "format error <Max Voltage Difference>"},
      {"I", with(10, 1, L"i"), "format error <I>"},
      {"IIIb", with(10, 4, L"IIIB"), "format error <IIIb>"},
      {"Outer", with(10, 6, L""), "format error <Outer>"},
      {"point beside comma", {sheet_of(valid_rows({{L"100", L"1.5"}}, {{L"100", L"2,75"}}))},
       "format error - locale (de vs. en) ambiguous"},
      {"grouped number", {sheet_of(valid_rows({{L"100", L"1.000,5"}}, {}))}, "format error - locale (de vs. en) ambiguous"},
      {"unreadable text", {sheet_of(valid_rows({{L"100", L"abc"}}, {}))}, "format error - locale (de vs. en) ambiguous"},
      {"groove width not a number", {sheet_of(valid_rows({}, {}, L"wide"))}, "format error <Groove Width> - not a number"},
      {"groove width out of range", {sheet_of(valid_rows({}, {}, L"1e99"))},
       "format error <Groove Width> - number out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.sheets), c.message) << c.name;

  Harness h;
  // A missing file gets its own message and is not reported as a format error.
  h.loader->code = KestUtil::ExcelLoader::ResultCode::FileNotFound;
  try {
    h.io->read("missing.xlsx");
    FAIL() << "no error";
  } catch (const StandardTableIOError& e) {
    EXPECT_STREQ(e.what(), "file does not exist!");
  }
  EXPECT_THROW(h.io->read(""), StandardTableIOError);
}

TEST(StandardTableIO, LocaleDetectionAndRowRules) {
  struct Case {
    const char* name;
    Rows clearance;
    Rows creepage;
    Book2StandardTableFile::NumberLocale locale;
  };
  // Commas alone mean German and points alone mean English. Whole numbers give no hint and count
  // as English.
  const std::vector<Case> cases = {
      {"German commas", {{L"100", L"1,5"}}, {{L"100", L"2,75"}}, Book2StandardTableFile::German},
      {"whole numbers", {{L"100", L"2"}}, {{L"100", L"3"}}, Book2StandardTableFile::English},
      {"English points", {{L"100.5", L"1.5"}}, {}, Book2StandardTableFile::English},
  };
  for (const Case& c : cases) {
    SpreadSheet book;
    book.sheets.push_back(sheet_of(valid_rows(c.clearance, c.creepage)));
    EXPECT_EQ(Book2StandardTableFile(book).locale(), c.locale) << c.name;
  }

  Harness h;
  // The commas make this sheet German. The row without a voltage and the one without a distance
  // are skipped. The voltage 0,004 reads as 0 and the distance 1,0004 as 1, in line with the two
  // and three decimals that the writer uses.
  const Rows rows = valid_rows({{L"100", L"1,5"}, {L"100", L"2,25"}, {L"", L"4"}, {L"200", L""}, {L"0,004", L"1,0004"}},
                               {{L"100", L"1", L"2", L"3", L"4", L"5", L"6"},
                                {L"200", L"1", L"", L"3"},
                                {L"100", L"7", L"8"},
                                {L"300", L"1", L"2", L"3", L"4", L"5", L"6", L"7"},
                                {},
                                {}},
                               L" 2.5mm");
  Rows extended = rows;
  // Index 14 is the header's position for five clearance rows. The added label makes seven
  // columns, so the first 100 V row, with six values, becomes too short.
  extended[6 + 5 + 3].push_back(L"Extra");  // the creepage header after five clearance rows
  const StandardTables::V2::File file = h.read({sheet_of(extended)});
  EXPECT_EQ(file.name, L"Table");
  EXPECT_EQ(file.info, L"About");
  EXPECT_EQ(file.location, L"table.xlsx");
  // The text was " 2.5mm": the leading blank and the unit are ignored, and the point is accepted
  // although the rest of the sheet uses commas.
  EXPECT_EQ(file.creepage.groove_width, 2.5f);
  EXPECT_EQ(file.clearance.columns, std::vector<std::wstring>{L"Clearance Distance"});
  EXPECT_EQ(file.creepage.columns,
            (std::vector<std::wstring>{L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer", L"Extra"}));
  // Same voltage twice: one entry, two distances; unreadable rows skipped; rounding.
  ASSERT_EQ(file.clearance.rows.size(), 2u);
  EXPECT_EQ(file.clearance.rows.at(100.0f), (std::vector<float>{1.5f, 2.25f}));
  EXPECT_EQ(file.clearance.rows.at(0.0f), (std::vector<float>{1.0f}));
  // A creepage row with an empty cell is dropped, and so is every row shorter than the header
  // (seven columns here): only the row with all seven values stays.
  ASSERT_EQ(file.creepage.rows.size(), 1u);
  // Its seven values match the seven columns exactly.
  EXPECT_EQ(file.creepage.rows.at(300.0f).size(), 7u);
  // With six columns the first 100 V row is complete; the later, shorter one does not replace it.
  const StandardTables::V2::File six = h.read({sheet_of(rows)});
  ASSERT_EQ(six.creepage.rows.size(), 2u);
  EXPECT_EQ(six.creepage.rows.at(100.0f), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // A row longer than the header is kept with all its values, here seven for six columns.
  EXPECT_EQ(six.creepage.rows.at(300.0f).size(), 7u);
  // Every stored row must reach as far as the "Outer" column, or a lookup at its voltage would
  // have no value to return.
  for (const auto& [voltage, values] : six.creepage.rows)
    EXPECT_NO_THROW(QuorlitexCore::standard_table_lookup(six.creepage, voltage, L"Outer")) << voltage;

  // Version 1 goes to the importer; "2abc" reads as version 2.
  Rows v1 = rows;
  v1[0][1] = L"1";
  // The remaining rows are still in version-2 form, so the name "old" proves that they were not
  // parsed here.
  EXPECT_EQ(h.read({sheet_of(v1)}).name, L"old");
  EXPECT_EQ(h.importer->calls, 1);
  Rows v2 = rows;
  // Leading blanks and trailing letters are tolerated, whereas a text with no leading digit, such
  // as "two", is an invalid version.
  v2[0][1] = L" 2abc";
  EXPECT_EQ(h.read({sheet_of(v2)}).name, L"Table");
}

// The column names keep their defaults, which are the ones the reader asks for. Voltages have at
// most two decimals and distances at most three, so formatting them as text loses nothing and the
// table can be compared for equality after a round trip.
StandardTables::V2::File sample_table() {
  StandardTables::V2::File file;
  file.name = L"Sample";
  file.info = L"IEC sample";
  file.clearance.rows = {{50.0f, {0.2f}}, {250.0f, {1.5f}}};
  file.creepage.groove_width = 1.25f;
  file.creepage.rows = {{250.0f, {1.25f, 1.8f, 2.5f, 3.2f, 0.5f, 0.75f}}};
  return file;
}

TEST(StandardTableIO, WriteLayoutAndRoundTrip) {
  Harness h;
  h.io->write("out.xlsx", sample_table());
  ASSERT_EQ(h.writer->written.size(), 1u);
  const SpreadSheet& book = h.writer->written.front();
  EXPECT_EQ(book.path, L"out.xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].name, L"Sample");
  // Voltages and the groove width are written with two decimals and distances with three, using a
  // decimal point, so the sheet reads back as English.
  const Rows expected = {{L"Version", L"2"},
                         {L"Name", L"Sample"},
                         {L"Info", L"IEC sample"},
                         {L""},
                         {L"Clearance"},
                         {L"Max Voltage Difference", L"Clearance Distance"},
                         {L"50.00", L"0.200"},
                         {L"250.00", L"1.500"},
                         {L""},
                         {L"Creepage"},
                         {L"Groove Width", L"1.25"},
                         {L"Max Voltage Difference", L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer"},
                         {L"250.00", L"1.250", L"1.800", L"2.500", L"3.200", L"0.500", L"0.750"}};
  EXPECT_EQ(rows_of(book.sheets[0]), expected);

  // Read back what was written.
  h.loader->sheets = book.sheets;
  StandardTables::V2::File back = h.io->read("out.xlsx");
  StandardTables::V2::File want = sample_table();
  // The writer does not store the location. The reader fills it from the path, so the expected
  // table needs it as well.
  want.location = L"out.xlsx";
  EXPECT_EQ(back, want);

  // Two distances of one voltage go into one row.
  StandardTables::V2::File doubled = sample_table();
  doubled.clearance.rows[250.0f] = {1.5f, 2.0f};
  h.io->write("doubled.xlsx", doubled);
  // Rows come out by rising voltage from index 6, so 50 V is at 6 and 250 V at 7.
  EXPECT_EQ(rows_of(h.writer->written.back().sheets[0])[7], (std::vector<std::wstring>{L"250.00", L"1.500", L"2.000"}));

  // An empty clearance table: "Creepage" in row 8.
  StandardTables::V2::File empty = sample_table();
  empty.clearance.rows.clear();
  h.io->write("empty.xlsx", empty);
  const Rows written = rows_of(h.writer->written.back().sheets[0]);
  // The separating row stays although there are no values, because the reader requires an empty
  // row before "Creepage".
  EXPECT_EQ(written[6], std::vector<std::wstring>{L""});
  EXPECT_EQ(written[7], std::vector<std::wstring>{L"Creepage"});
  h.loader->sheets = h.writer->written.back().sheets;
  EXPECT_TRUE(h.io->read("empty.xlsx").clearance.rows.empty());

  // Other column names are written but do not read back.
  StandardTables::V2::File renamed = sample_table();
  renamed.clearance.columns = {L"Luftstrecke"};
  h.io->write("renamed.xlsx", renamed);
  h.loader->sheets = h.writer->written.back().sheets;
  // The reader demands the exact header "Clearance Distance", so the changed label is a format
  // error.
  EXPECT_THROW(h.io->read("renamed.xlsx"), StandardTableIOError);

  // A result other than 0 from the writer must reach the caller as an exception.
  h.writer->code = 7;
  try {
    h.io->write("fail.xlsx", sample_table());
    FAIL() << "no error";
  } catch (const StandardTableIOError& e) {
    EXPECT_STREQ(e.what(), "spreadsheet could not be created correctly!");
  }
}

TEST(StandardTableIO, RealWorkbookRoundTrip) {
  QuorlitexCoreTest::ScratchFolder dir;
  const std::filesystem::path path = dir.path("table.xlsx");
  // Made without arguments, this has the real reader and writer but no importer for version 1.
  auto io = make_standard_table_io();
  io->write(path, sample_table());
  StandardTables::V2::File want = sample_table();
  want.location = KestUtil::from_path(path);
  EXPECT_EQ(io->read(path), want);

  // Without an importer a version-1 workbook fails with its reason.
  SpreadSheet v1;
  // The same path is used again, so this workbook replaces the table written above.
  v1.path = KestUtil::from_path(path);
  // The version row is enough, because the version is judged before the other labels are looked
  // for.
  v1.sheets.push_back(sheet_of({{L"Version", L"1"}}));
  auto writer = KestUtil::ExcelLoader::make_spreadsheet_writer();
  // Stop here on failure, since the read below would otherwise find the valid table from before.
  ASSERT_EQ(writer->write(v1), 0);
  try {
    io->read(path);
    FAIL() << "no error";
  } catch (const StandardTableIOError& e) {
    // Looks for the reason within the message and does not fix its full wording.
    EXPECT_NE(std::string(e.what()).find("version 1"), std::string::npos) << e.what();
  }
}

}  // namespace
