// Standard-table files of the single-sheet layout, altitude correction files and the
// settings list of registered files, on hand-made CSV text and workbooks.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTablesValidator.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesIOQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/WorkingDirectoryRegistryQt.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using KestElectrics::deprecated::StandardTable;
using Rows = std::vector<std::vector<std::wstring>>;

// Gives each test its own temporary directory, which is removed with the fixture, and helpers that
// write input files there. Paths are handled as wide strings, as the readers expect them.
class ReferenceFiles : public ::testing::Test {
 protected:
  std::wstring path(const std::string& name) const {
    return KestUtil::from_qstring(dir.filePath(QString::fromStdString(name)));
  }
  // A CSV file of these lines (";" between cells, no "sep=" line).
  std::wstring csv(const std::string& name, const std::vector<std::string>& lines) const {
    // Binary mode keeps the "\r\n" endings exactly as written on every platform. The stream closes
    // when the function returns, so the file is complete before a reader opens it.
    const std::wstring p = path(name);
    std::ofstream out(KestUtil::wide_to_utf8(p), std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
    return p;
  }
  // A workbook with one sheet per entry of `sheets`.
  std::wstring workbook(const std::string& name, const std::vector<Rows>& sheets) const {
    KestUtil::ExcelLoader::SpreadSheet book;
    book.path = path(name);
    for (const Rows& rows : sheets) {
      // The name is formed before the sheet is added, so the first one is "Sheet1" and the second
      // "Sheet2".
      auto& sheet = book.sheets.emplace_back(L"Sheet" + std::to_wstring(book.sheets.size() + 1));
      for (const auto& row : rows) {
        auto& cells = sheet.rows.emplace_back();
        for (const std::wstring& text : row) cells.emplace_back(text);
      }
    }
    // A result of 0 means the workbook was written. Checking it here keeps a failed write from
    // looking like a reader's refusal later.
    EXPECT_EQ(KestUtil::ExcelLoader::write_spreadsheet(book), 0);
    return book.path;
  }

  QTemporaryDir dir;
  Options options;
};

// The lines of a standard table with the four default groups, one clearance and one
// creepage row; `replace` swaps whole lines (by index) before writing.
std::vector<std::string> table_lines(std::map<std::size_t, std::string> replace = {}) {
  // Index and spreadsheet row differ by one: the entry at index 12, "230.5;1.5", is row 13 in the
  // error texts. There are 17 lines, with indices 0 to 16.
  std::vector<std::string> lines = {
      "Version;1.0",
      "Name;IEC test",
      "Info;made by hand",
      "",
      "Material Group;Min CTI",
      "I;600",
      "II;400",
      "IIIa;175",
      "IIIb;100",
      "",
      "Clearance",
      "Max Voltage Difference;Distance",
      "230.5;1.5",
      "",
      "Creepage",
      "Max Voltage Difference;Groove Width;Distance I;Distance II;Distance IIIa;Distance IIIb",
      "250;1.0;1.25;1.8;2.5;2.5",
  };
  // The map is walked in ascending order of index. An index past the end appends a line and does
  // not fill gaps, so additions have to go on from 17 without a break, as {17, ""} and {18, "5;6"}
  // do.
  for (auto& [index, line] : replace) {
    if (index < lines.size()) lines[index] = line;
    else lines.push_back(line);
  }
  return lines;
}

// One change to the good table and the reason the reader must give for it.
struct TableCase {
  const char* what;
  std::map<std::size_t, std::string> replace;
  std::wstring reason;  // empty: accepted
};

TEST_F(ReferenceFiles, StandardTableChecksEachRowOfTheLayout) {
  // Errors tied to a place name the row counted from 1, so a change at index 6 is reported as row
  // 7. The decimal sign is settled for the sheet as a whole, so a stray word or a mix of comma and
  // point gives a message without a row. One byte-order mark is dropped, a second one is not. A
  // creepage distance may reach 1000 but not 1000.5, and whatever follows the blank line after the
  // creepage block is ignored.
  const std::vector<TableCase> cases = {
      {"version 1.0", {}, L""},
      {"version 1", {{0, "Version;1"}}, L""},
      {"version 2", {{0, "Version;2"}}, L"invalid version!"},
      {"version text", {{0, "Version;one"}}, L"invalid version!"},
      {"first title", {{0, "Release;1"}}, L"error in row 1!"},
      // A spreadsheet's "CSV UTF-8": a byte-order mark before the first cell.
      {"byte-order mark before the version", {{0, "\xEF\xBB\xBFVersion;1.0"}}, L""},
      {"byte-order mark before another title", {{0, "\xEF\xBB\xBFRelease;1"}}, L"error in row 1!"},
      {"two byte-order marks", {{0, "\xEF\xBB\xBF\xEF\xBB\xBFVersion;1"}}, L"error in row 1!"},
      {"empty name", {{1, "Name;"}}, L"error in row 2!"},
      {"third cell of the name row", {{1, "Name;IEC;x"}}, L"error in row 2!"},
      {"row 4 not blank", {{3, "x"}}, L"error in row 4!"},
      {"CTI missing", {{6, "II;"}}, L"error in row 7!"},
      {"clearance header", {{11, "Max Voltage;Distance"}}, L"error in row 12!"},
      {"a word among the numbers", {{12, "230.5;wide"}}, L"ambiguous number format setting!"},
      {"creepage 1000 accepted", {{16, "250;1.0;1.25;1.8;2.5;1000"}}, L""},
      {"creepage 1000.5", {{16, "250;1.0;1.25;1.8;2.5;1000.5"}}, L"error in row 17!"},
      {"creepage -0.1", {{16, "250;1.0;-0.1;1.8;2.5;2.5"}}, L"error in row 17!"},
      {"creepage row shorter than its header", {{16, "250;1.0;1.25;1.8"}}, L"error in row 17!"},
      {"header group name differs", {{15, "Max Voltage Difference;Groove Width;Distance I;Distance II;Distance IIIx;Distance IIIb"}},
       L"error in row 16!"},
      {"mixed decimal comma and point", {{12, "230,5;1.5"}, {16, "250;1.0;1.25;1,8;2.5;2.5"}},
       L"ambiguous number format setting!"},
      {"rows after the creepage block", {{17, ""}, {18, "5;6"}}, L""},
  };
  StandardTablesIOQT io(options);
  QuorlitexCore::StandardTablesValidator validator;
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring file = csv("table.csv", table_lines(c.replace));
    // Both outcomes are checked against the same field. An unexpected success fails because the
    // reason is not empty, an unexpected refusal because its detail is not the expected text.
    try {
      const StandardTable table = io.read(file, validator);
      EXPECT_TRUE(c.reason.empty());
      EXPECT_EQ(table.location, file);
      EXPECT_EQ(table.version, 1);
      EXPECT_EQ(table.name, L"IEC test");
    } catch (const QuorlitexCore::WorkingDirectoryException& e) {
      EXPECT_EQ(e.detail(), c.reason);
      // The exception carries two texts: the message names the file, the detail gives the reason
      // alone.
      EXPECT_EQ(e.message(), L"Standard table '" + file + L"' could not be loaded:\n");
    }
  }
}

TEST_F(ReferenceFiles, StandardTableSheetCountLengthAndVoltages) {
  StandardTablesIOQT io(options);
  QuorlitexCore::StandardTablesValidator validator;
  // Turns the outcome into text, with an empty string for a table that was accepted.
  auto reason = [&](const std::wstring& file) -> std::wstring {
    try {
      io.read(file, validator);
      return L"";
    } catch (const QuorlitexCore::WorkingDirectoryException& e) {
      return e.detail();
    }
  };
  // Splits the same lines into cells, so that the workbook holds exactly the content of the CSV
  // file.
  Rows good;
  for (const std::string& line : table_lines()) {
    std::vector<std::wstring>& row = good.emplace_back();
    std::size_t start = 0;
    // A blank line becomes a row without cells. The "<=" keeps an empty last cell: for "a;" the
    // second pass starts at 2, the length of the text, and adds an empty string.
    while (!line.empty() && start <= line.size()) {
      // find() returns npos for the last cell, and the minimum turns that into the end of the
      // line.
      const std::size_t end = std::min(line.find(';', start), line.size());
      row.push_back(KestUtil::utf8_to_wide(line.substr(start, end - start)));
      start = end + 1;
    }
  }
  EXPECT_EQ(reason(workbook("one.xlsx", {good})), L"");
  // The layout is tied to a single sheet, so two good sheets are refused where one is accepted.
  EXPECT_EQ(reason(workbook("two.xlsx", {good, good})), L"invalid format!");
  const std::vector<std::string> all = table_lines();
  // The first eleven lines end with the title "Clearance". A sheet this short is refused as a
  // whole, without naming a row.
  EXPECT_EQ(reason(csv("short.csv", std::vector<std::string>(all.begin(), all.begin() + 11))), L"invalid format!");
  EXPECT_EQ(reason(path("missing.csv")), L"file does not exist!");
  // An old binary workbook is refused with the workbook reader's failure.
  {
    // The inner block closes the stream, so the bytes are on disk before the reader opens the
    // file.
    std::ofstream old(KestUtil::wide_to_utf8(path("old.xls")), std::ios::binary);
    old << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
  }
  const std::wstring xls = reason(path("old.xls"));
  EXPECT_EQ(xls, L"failed to load spreadsheet!");

  // Voltages go to the nearest hundredth.
  const StandardTable table = io.read(csv("volts.csv", table_lines({{12, "230.559;1.5"}})), validator);
  ASSERT_EQ(table.clearance_intervals.size(), 1u);
  // Voltages are held as whole hundredths: 230.559 is 23055.9 hundredths and is rounded to 23056,
  // not cut to 23055.
  EXPECT_EQ(table.clearance_intervals[0].max_voltage_difference, 23056);
  // All decimal commas: the whole sheet reads with commas.
  const StandardTable comma =
      io.read(csv("comma.csv", table_lines({{12, "230,5;1,5"}, {16, "250;1,0;1,25;1,8;2,5;2,5"}})), validator);
  // With commas throughout, 230,5 becomes 23050 hundredths and the second distance 1.8, the same
  // values that points would give.
  ASSERT_EQ(comma.creepage_intervals.size(), 1u);
  EXPECT_EQ(comma.clearance_intervals[0].max_voltage_difference, 23050);
  EXPECT_DOUBLE_EQ(comma.creepage_intervals[0].distances[1].distance, 1.8);
}

// Reads a table, writes it in each file format and reads it back, so writer and reader have to
// agree on the layout and on the number format.
TEST_F(ReferenceFiles, StandardTableWriteAndReadGiveTheSameTable) {
  StandardTablesIOQT io(options);
  QuorlitexCore::StandardTablesValidator validator;
  // A second clearance row at index 13 pushes the rest down by one: the blank line moves to 14,
  // the creepage title to 15, its header to 16, and its row to 17, which is appended. The table
  // thus has two clearance rows and one creepage row.
  const StandardTable source = io.read(csv("source.csv", table_lines({{12, "0.01;0.5"}, {13, "230.55;1.5"}, {14, ""}, {15, "Creepage"}, {16, "Max Voltage Difference;Groove Width;Distance I;Distance II;Distance IIIa;Distance IIIb"}, {17, "250;1.0;1.25;1.8;2.5;2.5"}})), validator);
  for (const char* name : {"copy.csv", "copy.xlsx"}) {
    SCOPED_TRACE(name);
    StandardTable copy = source;
    copy.location = path(name);
    io.write(copy);
    const StandardTable back = io.read(copy.location, validator);
    EXPECT_EQ(back.name, source.name);
    EXPECT_EQ(back.info, source.info);
    ASSERT_EQ(back.material_groups.size(), 4u);
    ASSERT_EQ(back.clearance_intervals.size(), 2u);
    // The smallest step survives: 0.01 is stored as 1 hundredth and must not come back as 0.
    EXPECT_EQ(back.clearance_intervals[0].max_voltage_difference, 1);
    EXPECT_EQ(back.clearance_intervals[1].max_voltage_difference, 23055);
    EXPECT_EQ(back.clearance_intervals[1].distance, 1.5);
    ASSERT_EQ(back.creepage_intervals.size(), 1u);
    EXPECT_EQ(back.creepage_intervals[0].groove_width, 1.0);
    // Index 3 is the last distance column, "Distance IIIb".
    EXPECT_EQ(back.creepage_intervals[0].distances[3].distance, 2.5);
  }
  StandardTable bad = source;
  // Writing does not create missing folders. The failure is reported with the same exception type
  // that reading uses.
  bad.location = path("no/such/folder/table.xlsx");
  EXPECT_THROW(io.write(bad), QuorlitexCore::WorkingDirectoryException);
}

// The importer takes ownership of the reader and the validator. It passes on the bare reason as
// its own exception type, without the sentence naming the file that the reader puts into its
// message.
TEST_F(ReferenceFiles, ImporterReportsOnlyTheReason) {
  OldStandardTableImporterImpl importer(std::make_unique<StandardTablesIOQT>(options),
                                        std::make_unique<QuorlitexCore::StandardTablesValidator>());
  const auto file = importer.import_file(KestUtil::to_path(csv("good.csv", table_lines())));
  EXPECT_EQ(file.name, L"IEC test");
  EXPECT_EQ(file.clearance.rows.size(), 1u);
  try {
    importer.import_file(KestUtil::to_path(csv("bad.csv", table_lines({{0, "Version;2"}}))));
    // Reached when the import did not throw. Without it, a file accepted by mistake would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const QuorlitexCore::IO::StandardTableIOError& e) {
    EXPECT_STREQ(e.what(), "invalid version!");
  }
}

// The row count is compared for accepted files; cases that expect a refusal leave it at 0.
struct AltitudeCase {
  const char* what;
  std::vector<std::string> data;  // lines after the header
  std::wstring reason;            // empty: accepted
  std::size_t rows = 0;
};

TEST_F(ReferenceFiles, AltitudeFileRowRules) {
  const std::string header = "Altitude (m);Normal Barometric Pressure (kPa);Multiplication Factor for Clearances";
  // The header is row 1, so the first data line is reported as row 2 and the second as row 3. The
  // limits are tested from both sides: altitudes of -999999 and 999999 pass while 1000000 does
  // not, and pressures of 0 and 9999 pass while a factor of 1000 does not. Repeating the altitude
  // or the factor of the row before is an error in the later row. A line of empty cells is not
  // skipped but counts as unreadable numbers.
  const std::vector<AltitudeCase> cases = {
      {"header only", {}, L"", 0},
      {"two rows", {"0;101.3;1.0", "2000;80.0;1.14"}, L"", 2},
      {"factor 1000", {"0;101.3;1000"}, L"error in row 2!"},
      {"pressure 0 and 9999", {"0;0;1.0", "10;9999;2.0"}, L"", 2},
      {"altitude limits", {"-999999;101.3;1.0", "999999;101.3;2.0"}, L"", 2},
      {"altitude 1000000", {"0;101.3;1.0", "1000000;101.3;2.0"}, L"error in row 3!"},
      {"same altitude", {"0;101.3;1.0", "0;101.3;2.0"}, L"error in row 3!"},
      {"same factor", {"0;101.3;1.0", "10;101.3;1.0"}, L"error in row 3!"},
      {"trailing empty row", {"0;101.3;1.0", ";;"}, L"ambiguous number format setting!"},
      {"fourth cell", {"0;101.3;1.0;x"}, L"error in row 2!"},
      {"decimal commas", {"0;101,3;1,0", "2000;80,5;1,14"}, L"", 2},
  };
  AltitudeCorrectionIOQt io(options);
  QuorlitexCore::AlwaysValidValidator<KestElectrics::AltitudeCorrection> validator;
  for (const AltitudeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = {header};
    // The header stays first, which the row numbers in the expected texts depend on.
    lines.insert(lines.end(), c.data.begin(), c.data.end());
    const std::wstring file = csv("altitude.csv", lines);
    try {
      const KestElectrics::AltitudeCorrection table = io.read(file, validator);
      EXPECT_TRUE(c.reason.empty());
      EXPECT_TRUE(table.valid());
      // The table takes the path it was read from as its name, which lets the round-trip test
      // below write and read by name.
      EXPECT_EQ(table.name(), file);
      EXPECT_EQ(table.rows().size(), c.rows);
    } catch (const QuorlitexCore::WorkingDirectoryException& e) {
      EXPECT_EQ(e.detail(), c.reason);
      EXPECT_EQ(e.message(), L"Altitude correction database '" + file + L"' could not be loaded:\n");
    }
  }
  // Header rules.
  for (const std::string& wrong : {std::string("altitude (m);Normal Barometric Pressure (kPa);Multiplication Factor for Clearances"),
                                   header + ";extra"}) {
    try {
      io.read(csv("header.csv", {wrong}), validator);
      ADD_FAILURE() << wrong;
    } catch (const QuorlitexCore::WorkingDirectoryException& e) {
      EXPECT_EQ(e.detail(), L"error in row 1!");
    }
  }
  // A sheet with just the header is valid by itself, so the refusal comes from there being two of
  // them.
  const Rows good = {{L"Altitude (m)", L"Normal Barometric Pressure (kPa)", L"Multiplication Factor for Clearances"}};
  try {
    io.read(workbook("two.xlsx", {good, good}), validator);
    ADD_FAILURE() << "two sheets";
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    EXPECT_EQ(e.detail(), L"invalid format!");
  }
}

// The sheet reader on its own: what it answers for sheets the file readers hand it, and that a
// refusal leaves no rows behind (the caller's vector may hold an older table).
TEST(AltitudeSheet, AnswersAndLeavesNoRowsOnRefusal) {
  namespace Code = KestUtil::ExcelLoader::ResultCode;
  using KestUtil::ExcelCell;
  // Built from the same title constants as the production code, so this test checks the rules and
  // not the spelling of the titles.
  const std::vector<ExcelCell> header = {ExcelCell(kAltitudeTitles[0]), ExcelCell(kAltitudeTitles[1]),
                                         ExcelCell(kAltitudeTitles[2])};
  // No failure means the sheet was accepted. Otherwise the value is either a result code for the
  // whole sheet or the index of the offending row counted from 0, so the header is 0 and the third
  // data row is 3. In that last example the factor falls from 1.14 to 1.1.
  struct Case {
    const char* what;
    std::vector<std::vector<ExcelCell>> rows;
    std::optional<std::int32_t> failure;
    std::size_t accepted = 0;
  };
  const std::vector<Case> cases = {
      {"no rows at all", {}, Code::InvalidFormat},
      {"header only", {header}, std::nullopt, 0},
      {"header cut short", {{ExcelCell(kAltitudeTitles[0])}}, 0},
      {"two rows", {header, {ExcelCell(L"0"), ExcelCell(L"101.3"), ExcelCell(L"1.0")},
                    {ExcelCell(L"2000"), ExcelCell(L"80"), ExcelCell(L"1.14")}}, std::nullopt, 2},
      {"falling factor in the third row", {header, {ExcelCell(L"0"), ExcelCell(L"101.3"), ExcelCell(L"1.0")},
                                           {ExcelCell(L"2000"), ExcelCell(L"80"), ExcelCell(L"1.14")},
                                           {ExcelCell(L"3000"), ExcelCell(L"70"), ExcelCell(L"1.1")}}, 3},
      {"a number no convention reads", {header, {ExcelCell(L"x"), ExcelCell(L"101.3"), ExcelCell(L"1.0")}},
       Code::AmbiguousNumberFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestUtil::ExcelLoader::Sheet sheet(L"Altitude");
    sheet.rows = c.rows;
    // The vector starts with a leftover row. It must be gone after a refusal, and also after a
    // sheet with only a header, where 0 rows are expected.
    std::vector<KestElectrics::Altitude> rows = {{-1, 90.0, 0.5}};
    // The German locale writes decimals with a comma, yet rows with "101.3" and "1.14" are
    // accepted, so the locale passed in does not rule out the decimal point.
    EXPECT_EQ(read_altitude_sheet(sheet, QLocale(QLocale::German, QLocale::Germany), rows), c.failure);
    EXPECT_EQ(rows.size(), c.failure ? 0u : c.accepted);
  }
}

// Includes a negative altitude and a pressure with more digits than the file keeps: 70.12345 comes
// back as 70.123, while 1.29 is unchanged.
TEST_F(ReferenceFiles, AltitudeWriteAndReadGiveEqualRows) {
  AltitudeCorrectionIOQt io(options);
  QuorlitexCore::AlwaysValidValidator<KestElectrics::AltitudeCorrection> validator;
  for (const char* name : {"db.csv", "db.xlsx"}) {
    SCOPED_TRACE(name);
    const KestElectrics::AltitudeCorrection source(path(name), {{-500, 107.5, 0.9}, {0, 101.3, 1.0}, {3000, 70.12345, 1.29}});
    io.write(source);
    const KestElectrics::AltitudeCorrection back = io.read(source.name(), validator);
    ASSERT_EQ(back.rows().size(), 3u);
    EXPECT_EQ(back.rows()[0].altitude, -500);
    EXPECT_EQ(back.rows()[2].pressure, 70.123);
    EXPECT_EQ(back.rows()[2].factor, 1.29);
  }
  // A table without rows still has to give a file that the reader accepts, and it comes back
  // empty.
  const KestElectrics::AltitudeCorrection empty(path("empty.csv"), {});
  io.write(empty);
  EXPECT_TRUE(io.read(empty.name(), validator).rows().empty());
  // The second argument selects the decimal sign, here 1 for the comma and 0 for the point. Both
  // calls round 1.2345 to three decimals, 1.235, and text that is no number gives an empty result.
  EXPECT_EQ(io.parse_altitude_number(QStringLiteral("1,2345"), 1), 1.235);
  EXPECT_EQ(io.parse_altitude_number(QStringLiteral("1.2345"), 0), 1.235);
  EXPECT_FALSE(io.parse_altitude_number(QStringLiteral("x"), 0));
}

// QSettings keeps its values outside the process, so they are cleared before each test as well as
// after it. An aborted run would otherwise leave entries for the next one.
class WorkingDirectoryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.clear(); }
  void TearDown() override { settings.clear(); }
  QSettings settings{QStringLiteral("QuorlitexTest"), QStringLiteral("WorkingDirectoryRegistry")};
};

TEST_F(WorkingDirectoryRegistryTest, ListOperationsKeepKeysAndCount) {
  WorkingDirectoryRegistryQt registry(QStringLiteral("AltitudeCorrection"), settings);
  EXPECT_TRUE(registry.entries().empty());
  for (const wchar_t* p : {L"A", L"B", L"C", L"D"}) registry.add_entry(p);
  // Positions count from 0 while the stored keys count from 1. Removing position 1 takes out B,
  // the later entries move up, and the count falls to 3. The key "Table 4" must then be gone, or a
  // stale path would stay in the settings.
  registry.remove_entry(1);
  EXPECT_EQ(registry.entries(), (std::vector<std::wstring>{L"A", L"C", L"D"}));
  EXPECT_EQ(settings.value("AltitudeCorrection/Count").toInt(), 3);
  EXPECT_FALSE(settings.contains("AltitudeCorrection/Table 4"));
  registry.remove_entry(7);  // outside: nothing lost
  registry.remove_entry(2);
  EXPECT_EQ(registry.entries(), (std::vector<std::wstring>{L"A", L"C"}));
  registry.swap_entries(0, 1);
  EXPECT_EQ(registry.entries(), (std::vector<std::wstring>{L"C", L"A"}));
  // A swap with one position outside the list changes nothing, just like a removal outside it.
  registry.swap_entries(0, 5);
  EXPECT_EQ(registry.entries(), (std::vector<std::wstring>{L"C", L"A"}));
  registry.set_entry(1, L"E");
  EXPECT_EQ(registry.entries(), (std::vector<std::wstring>{L"C", L"E"}));
  EXPECT_EQ(settings.value("AltitudeCorrection/Count").toInt(), 2);
  // The result counts from 1 like the stored keys: E stands at position 1 of the entries and is
  // found as 2.
  EXPECT_EQ(registry.find(KestUtil::to_path(L"E")), 2);
}

// A list whose count and keys do not fit together is dropped as a whole. The entries that could
// still be read are not kept, and the user's loss is recorded in a single warning.
TEST_F(WorkingDirectoryRegistryTest, DamagedListIsClearedWithAWarning) {
  struct Damage {
    const char* what;
    int count;
    std::vector<int> present;
  };
  // In the first case the count says 3 but "Table 2" is absent; in the second the count is -1
  // although "Table 1" exists.
  for (const Damage& d : {Damage{"entry 2 missing", 3, {1, 3}}, Damage{"negative count", -1, {1}}}) {
    SCOPED_TRACE(d.what);
    settings.clear();
    settings.setValue("AltitudeCorrection/Count", d.count);
    for (int n : d.present) settings.setValue(QStringLiteral("AltitudeCorrection/Table %1").arg(n), "x");
    // Installed before the registry is created, so the warning is caught whether it is written
    // during construction or on the first read.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    WorkingDirectoryRegistryQt registry(QStringLiteral("AltitudeCorrection"), settings);
    EXPECT_TRUE(registry.entries().empty());
    EXPECT_EQ(log->texts(), std::vector<std::wstring>{L"Failed to read 'AltitudeCorrection' entries from registry! "
                                                      L"Previously imported tables had to be removed."});
    // Inside the group allKeys() lists just this list's keys, which shows that the count was
    // removed along with the entries. The group must be closed before the registry is used again,
    // because both share this settings object and the prefix would be added to its keys.
    settings.beginGroup("AltitudeCorrection");
    EXPECT_TRUE(settings.allKeys().isEmpty());
    settings.endGroup();
    EXPECT_TRUE(registry.entries().empty());
  }
}

}  // namespace
}  // namespace quorlitex
