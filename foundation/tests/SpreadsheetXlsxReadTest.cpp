/*
 * Checks the workbook reader against a stored workbook and against small packages put together
 * here from XML parts. A typical test builds the parts with package and worksheet, zips them with
 * write_zip, reads the file and compares cell texts or the result code. read_with_excel is called
 * directly where its detailed codes or raw result matter, load_spreadsheet where the complete path
 * does. Numbers and dates are turned into text by the default locale, so tests that compare such
 * texts set it first and LocaleGuard puts the old one back.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDate>
#include <QLocale>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QuorlitexTestPaths.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/tests/XlsxTestPackage.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;
using fileformats_test::TempDir;
using namespace xlsx_test;

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

// Rows are compared as stored, without padding, so the expected tables also fix how many cells the
// reader creates in each row.
Rows texts(const Sheet& sheet) {
  Rows rows;
  for (const auto& row : sheet.rows) {
    rows.emplace_back();
    for (const auto& cell : row) rows.back().push_back(cell.text);
  }
  return rows;
}

// A default-constructed QLocale is the current default, so the guard must be declared before
// setDefault is called. The destructor restores it even when a failed ASSERT leaves the test
// early; otherwise later tests in the process would run under the wrong locale.
struct LocaleGuard {
  QLocale previous;
  ~LocaleGuard() { QLocale::setDefault(previous); }
};

}  // namespace

TEST(SpreadsheetXlsxRead, WorkbookFromAnIndependentWriter) {
  LocaleGuard guard;
  QLocale::setDefault(QLocale::c());
  SpreadSheet spreadsheet{
      utf8_to_wide(quorlitex_test_data_dir() + "/spreadsheet/openpyxl_workbook.xlsx"), {}};
  ASSERT_EQ(load_spreadsheet(spreadsheet), 0);
  // Empty and hidden sheets count too: sheet 1 is kept without rows, and sheet 3 is read like the
  // others.
  ASSERT_EQ(spreadsheet.sheets.size(), 4u);
  EXPECT_EQ(spreadsheet.sheets[0].name, L"Data");
  EXPECT_EQ(spreadsheet.sheets[1].name, L"Empty");
  EXPECT_EQ(spreadsheet.sheets[2].name, L"Zweite Tabelle");
  EXPECT_EQ(spreadsheet.sheets[3].name, L"Hidden");

  // The used range starts at C3; formatted empty cells beyond the data are trimmed.
  const std::wstring date =
      QLocale::c().toString(QDate(2024, 1, 15), QLocale::ShortFormat).toStdWString();
  // The texts come from stored values, not from what a cell would display: a large number appears
  // as 1E+20, a truth value as TRUE, and the date in the short format of the locale. The expected
  // date is produced by Qt as well, so it follows the format of the Qt version in use.
  EXPECT_EQ(texts(spreadsheet.sheets[0]), (Rows{{L"Name", L"Value"},
                                                {L"spaced text", L"1.5"},
                                                {L"int", L"42"},
                                                {L"bool", L"TRUE"},
                                                {L"date", date},
                                                {L"big", L"1E+20"},
                                                {L"sum", L"0.3"},
                                                {L"negative", L"-0.25"}}));
  EXPECT_TRUE(spreadsheet.sheets[1].rows.empty());
  EXPECT_EQ(texts(spreadsheet.sheets[2]), (Rows{{L"x", L""}, {L"", std::wstring{0xE4, 0x20AC}}}));
  EXPECT_EQ(texts(spreadsheet.sheets[3]), (Rows{{L"h"}}));
}

// Under a German locale the stored number 1.5 is read as "1,5". load_spreadsheet_file then
// replaces the comma, so its result has a point under this locale as well.
TEST(SpreadsheetXlsxRead, NumbersFollowTheLocaleUntilCommasAreReplaced) {
  LocaleGuard guard;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::wstring path =
      utf8_to_wide(quorlitex_test_data_dir() + "/spreadsheet/openpyxl_workbook.xlsx");
  SpreadSheet spreadsheet{path, {}};
  ASSERT_EQ(load_spreadsheet(spreadsheet), 0);
  EXPECT_EQ(spreadsheet.sheets.at(0).rows.at(1).at(1).text, L"1,5");
  const auto loaded = load_spreadsheet_file(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->sheets.at(0).rows.at(1).at(1).text, L"1.5");
}

TEST(SpreadsheetXlsxRead, CellKindsAndPositions) {
  LocaleGuard guard;
  QLocale::setDefault(QLocale::c());
  // Three shared strings, addressed by index from 0. The runs of the second are joined to "rich
  // text" and its phonetic part is left out. In the third, _x000D_ stands for a carriage return
  // and _x005F_ for an underscore; the return is then simplified to a space, which gives "a b_".
  const std::string shared =
      "<si><t>plain</t></si>"
      "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
      "<si><t>a_x000D_b_x005F_</t></si>";
  // Cells and rows without a reference follow their predecessor: after B2 come C2 and D2, and the
  // row without a number is row 3. The used range is therefore B2 to D4, and row 4 needs an empty
  // text for the absent B4 as well as for D4, which has a style but no value. The formula cell
  // supplies its stored result, and the error cell its error text.
  const std::string data =
      "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
      "<c t=\"s\"><v>2</v></c></row>"
      "<row><c r=\"B3\" t=\"inlineStr\"><is><t>inline</t></is></c>"
      "<c r=\"C3\" t=\"str\"><f>A1</f><v>formula text</v></c>"
      "<c r=\"D3\" t=\"e\"><v>#DIV/0!</v></c></row>"
      "<row r=\"4\"><c r=\"C4\"><v>7</v></c><c r=\"D4\" s=\"0\"/></row>";
  TempDir dir;
  const auto file = dir.path() / "kinds.xlsx";
  write_zip(file, package({{"Kinds", worksheet(data)}}, shared));
  SpreadSheet spreadsheet{from_path(file), {}};
  ASSERT_EQ(read_with_excel(spreadsheet), 0);
  ASSERT_EQ(spreadsheet.sheets.size(), 1u);
  EXPECT_EQ(texts(spreadsheet.sheets[0]), (Rows{{L"plain", L"rich text", L"a b_"},
                                                {L"inline", L"formula text", L"#DIV/0!"},
                                                {L"", L"7", L""}}));
}

TEST(SpreadsheetXlsxRead, DatesByNumberFormat) {
  LocaleGuard guard;
  QLocale::setDefault(QLocale::c());
  // Seven cell formats, of which 1, 2 and 4 count as dates: the built-in format 14, dd/mm/yyyy and
  // [h]:mm. Letters in quoted text, as in "day", or in a colour such as [Magenta] must not count.
  // The entry in cellStyleXfs is a decoy: if it were counted with cellXfs, the indexes would shift
  // by one and cell 0 would turn into a date.
  const std::string styles =
      "<numFmts>"
      "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0.00%\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"&quot;day&quot; 0\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"[Magenta][$-407]0.0\"/>"
      "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>"
      "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/></cellXfs>";
  std::string row;
  for (int style = 0; style <= 6; ++style) {
    // The same value in each cell, so a difference in the result can come only from the format.
    // 45306 is 15 January 2024 as a day number, and .5 is noon.
    row += "<c s=\"" + std::to_string(style) + "\"><v>45306.5</v></c>";
  }
  Parts parts = package({{"Dates", worksheet("<row>" + row + "</row>")}});
  add_styles(parts, styles);
  TempDir dir;
  const auto file = dir.path() / "dates.xlsx";
  write_zip(file, parts);
  SpreadSheet spreadsheet{from_path(file), {}};
  ASSERT_EQ(read_with_excel(spreadsheet), 0);

  const QLocale c = QLocale::c();
  QString time_format = c.timeFormat(QLocale::LongFormat);
  // The long time format may contain t, the time zone, which a cell value does not have. Removing
  // it can leave a space at the end, hence the trim when the format is used.
  time_format.remove(u't');
  const std::wstring date_time = (c.toString(QDate(2024, 1, 15), QLocale::ShortFormat) + u' ' +
                                  c.toString(QTime(12, 0), time_format.trimmed()))
                                     .toStdWString();
  // Formats that are no dates leave the number as it is; even the percent format gives 45306.5 and
  // not a percentage.
  EXPECT_EQ(
      texts(spreadsheet.sheets.at(0)),
      (Rows{{L"45306.5", date_time, date_time, L"45306.5", date_time, L"45306.5", L"45306.5"}}));
}

// Parts have to be found through the relationships, not by their usual names. The prefix is rel
// instead of r, so the attribute must be matched by namespace. The second target is resolved
// against the workbook's folder: "sub/../two%20sheets.xml" becomes "book/two sheets.xml".
TEST(SpreadsheetXlsxRead, PackageNavigation) {
  // The workbook in an unusual folder, an absolute and a percent-encoded target.
  const Parts parts = {
      {"_rels/.rels", relationships(relationship("r1", "officeDocument", "/book/main.xml"))},
      {"book/main.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:rel=\"" + kRelationships +
                            "\"><sheets><sheet name=\"First\" rel:id=\"a\"/>"
                            "<sheet name=\"Second\" rel:id=\"b\"/></sheets></workbook>"},
      {"book/_rels/main.xml.rels",
       relationships(relationship("a", "worksheet", "/book/one.xml") +
                     relationship("b", "worksheet", "sub/../two%20sheets.xml"))},
      {"book/one.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>1</t></is></c></row>")},
      {"book/two sheets.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>2</t></is></c></row>")},
  };
  TempDir dir;
  const auto file = dir.path() / "nav.xlsm";
  write_zip(file, parts);
  SpreadSheet spreadsheet{from_path(file), {}};
  ASSERT_EQ(read_with_excel(spreadsheet), 0);
  ASSERT_EQ(spreadsheet.sheets.size(), 2u);
  EXPECT_EQ(texts(spreadsheet.sheets[0]), (Rows{{L"1"}}));
  EXPECT_EQ(texts(spreadsheet.sheets[1]), (Rows{{L"2"}}));
}

// Breaks a valid package in one place per case. Codes from the 320s concern the workbook as a
// whole and leave no sheet, while 362 and 366 concern a single sheet.
TEST(SpreadsheetXlsxRead, Failures) {
  const std::string one_cell = worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  Parts no_sheets = package({});
  for (auto& [name, data] : no_sheets) {
    if (name == "xl/workbook.xml") data = "<workbook xmlns=\"" + kMain + "\"/>";
  }
  Parts missing_part = package({{"A", one_cell}});
  // This and the two pop_back calls below remove parts by position, so they depend on the order in
  // which package lists them. If that order changes, these cases test something else.
  missing_part.erase(missing_part.begin());
  Parts no_workbook = package({{"A", one_cell}});
  no_workbook.pop_back();
  no_workbook.pop_back();

  const struct {
    const char* what;
    Parts parts;
    std::int32_t code;
    // A lone worksheet that fails is still kept in the list. In the chart case there are two
    // sheets but one remains, so the chart sheet itself is not appended.
    std::size_t sheets_kept;
  } cases[] = {
      {"no workbook part", no_workbook, 321, 0},
      {"no sheets element", no_sheets, 325, 0},
      {"a chart sheet", package({{"A", one_cell}, {"Chart", one_cell, "chartsheet"}}), 362, 1},
      {"missing worksheet part", missing_part, 362, 1},
      {"malformed XML", package({{"A", "<worksheet><sheetData><row></sheetData>"}}), 362, 1},
      {"bad cell reference", package({{"A", worksheet("<row><c r=\"1A\"/></row>")}}), 362, 1},
      {"shared string out of range",
       package({{"A", worksheet("<row><c t=\"s\"><v>3</v></c></row>")}}, "<si><t>x</t></si>"), 362,
       1},
      {"used range too large",
       package({{"A", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")}}),
       366, 1},
  };
  // The last case has just two filled cells, but they span A1 to XFD1048576, which is 16384 times
  // 1048576 or about 17 billion cells. It must be refused with 366 before a table of that size is
  // built.
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir.path() / "bad.xlsx";
    write_zip(file, c.parts);
    SpreadSheet spreadsheet{from_path(file), {}};
    EXPECT_EQ(read_with_excel(spreadsheet), c.code) << c.what;
    EXPECT_EQ(spreadsheet.sheets.size(), c.sheets_kept) << c.what;
    // A new object, because the first one may already hold a sheet from the failed read.
    SpreadSheet again{from_path(file), {}};
    EXPECT_EQ(load_spreadsheet(again), -5) << c.what;
  }

  TempDir dir;
  SpreadSheet not_a_zip{from_path(dir.write("plain.xlsx", "just text")), {}};
  // A file that is no archive and a folder both give 321, the same code as a package without a
  // workbook part; a path that does not exist is told apart by 315.
  EXPECT_EQ(read_with_excel(not_a_zip), 321);
  SpreadSheet vanished{from_path(dir.path() / "vanished.xlsx"), {}};
  EXPECT_EQ(read_with_excel(vanished), 315);
  SpreadSheet folder{from_path(dir.path()), {}};
  EXPECT_EQ(read_with_excel(folder), 321);
}
