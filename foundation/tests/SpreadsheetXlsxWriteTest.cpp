/*
 * Exercises the workbook writer end to end: a test builds sheets in memory, writes them into a
 * fresh temporary folder, then loads the file back or has openpyxl describe it as JSON. The second
 * route reaches fonts, borders, widths and picture anchors, and is skipped where openpyxl is not
 * installed. Further tests go straight to the helpers for cell references, column layout and image
 * sizes. Result codes are compared as exact numbers, and failed writes over an existing file must
 * leave it and its folder unchanged. The workbook opener is shared state, so tests that swap it do
 * so under a guard.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "QuorlitexTestPaths.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/spreadsheet/ImageSize.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;
using fileformats_test::TempDir;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

const char kPython[] = "/usr/bin/python3";
const std::string kPicture = quorlitex_test_data_dir() + "/spreadsheet/picture_10x5_144dpi.png";

// Reduces a sheet to its texts so that two sheets can be compared with one equality. Formats and
// pictures are dropped, while a row without cells stays in as an empty entry.
Rows texts(const Sheet& sheet) {
  Rows rows;
  for (const auto& row : sheet.rows) {
    rows.emplace_back();
    for (const auto& cell : row) rows.back().push_back(cell.text);
  }
  return rows;
}

// Goes the opposite way to texts(). An empty inner list becomes a row with no cells, which is not
// the same as a row of cells with empty texts; the round-trip test uses both.
Sheet sheet_of(const std::wstring& name, const Rows& rows) {
  Sheet sheet(name);
  for (const auto& row : rows) {
    sheet.rows.emplace_back();
    for (const auto& text : row) sheet.rows.back().emplace_back(text);
  }
  return sheet;
}

// A file that cannot be opened gives an empty string, not an error, so a comparison with the old
// content also fails when the file has vanished.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted because directory_iterator promises no order. Comparing the result with the one expected
// name reveals a temporary file left beside the target.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool has_openpyxl() {
  // The initialiser of the static runs once per process, so Python is started for this check at
  // most once, however many tests ask.
  static const bool available = [] {
    if (!fs::exists(kPython)) return false;
    QProcess probe;
    probe.start(kPython, {"-c", "import openpyxl"});
    // The exit code means something only after a normal exit, so a time-out (30 seconds) and a
    // crash are ruled out first.
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
  }();
  return available;
}

// What openpyxl reads from the workbook (see inspect_workbook.py).
QJsonObject inspect(const fs::path& workbook) {
  QProcess process;
  process.start(kPython, {QString::fromStdString(quorlitex_test_data_dir() + "/spreadsheet/inspect_workbook.py"),
                          QString::fromStdString(workbook.string())});
  // The ASSERT macros cannot be used in a function that returns a value, so a failure is recorded
  // and the function carries on. Output that is not JSON then turns into an empty object, and the
  // caller's own checks fail on it.
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Has to be a macro used directly in the test body: GTEST_SKIP returns from the function it stands
// in, so inside a helper it would end the helper and let the test run on.
#define REQUIRE_OPENPYXL()                                                                     \
  if (!has_openpyxl())                                                                         \
  GTEST_SKIP() << "needs /usr/bin/python3 with openpyxl (Debian package python3-openpyxl) to " \
                  "check the workbook with an independent reader"

// Observer without presentation: the writer only reports to it.
class QuietObserver : public ProgressObserver {
 public:
  QuietObserver() : ProgressObserver(1, {}, {}) {}
  FinishState execute() override { return FinishState::Failed; }
  // Runs the task at once in the calling thread, so no user interface is needed to carry it out.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override { ++notifications; }
  int notifications = 0;
};

// Replaces the workbook opener for one test.
class OpenerGuard {
 public:
  // set_workbook_opener hands back the opener it replaces, and the destructor reinstates that one
  // even when an ASSERT leaves the test early. A test may set yet another opener meanwhile; the
  // one from before the guard still returns.
  explicit OpenerGuard(WorkbookOpener opener) : previous_(set_workbook_opener(std::move(opener))) {}
  ~OpenerGuard() { set_workbook_opener(previous_); }

 private:
  WorkbookOpener previous_;
};

// Lets a cell be formatted inside an initialiser list. The plain function pointer accepts only
// lambdas without captures.
ExcelCell formatted(const std::wstring& text, void (*change)(ExcelCell&)) {
  ExcelCell cell(text);
  change(cell);
  return cell;
}

}  // namespace

TEST(SpreadsheetXlsxWrite, CellReferences) {
  // Indices count from zero, references from one, and the letters have no zero digit: after Z (25)
  // comes AA (26), and ZZ is 26 + 26 * 26 - 1 = 701, so 702 needs three letters. The last two
  // cases are the last column and the last row of a worksheet.
  const struct {
    std::int32_t column, row;
    std::wstring reference;
  } cases[] = {{0, 0, L"A1"},     {25, 9, L"Z10"},     {26, 0, L"AA1"},
               {51, 1, L"AZ2"},   {52, 0, L"BA1"},     {701, 0, L"ZZ1"},
               {702, 0, L"AAA1"}, {16383, 0, L"XFD1"}, {0, 1048575, L"A1048576"}};
  for (const auto& c : cases) EXPECT_EQ(cell_reference(c.column, c.row), c.reference);
}

TEST(SpreadsheetXlsxWrite, PointWidthConversionLeavesTheColumnAsItWas) {
  struct LinearColumn : ColumnRange {
    double value = 13.5;
    // Logs each width that is set, so that the test sees the probing and not just the final value.
    std::vector<double> set;
    double column_width() const override { return value; }
    void set_column_width(double width) override {
      value = width;
      set.push_back(width);
    }
    double width() const override { return 4.0 + 6.0 * value; }  // points
  } column;
  const auto convert = get_point_width_to_column_width_conversion(column);
  // The conversion measures the column at widths 1 and 2 and then puts 13.5 back. The measurements
  // are 10 and 16 points, which gives 6 points per character and a fixed 4, so 19 points convert
  // to (19 - 4) / 6 = 2.5.
  EXPECT_EQ(column.set, (std::vector<double>{1, 2, 13.5}));
  EXPECT_DOUBLE_EQ(column.value, 13.5);
  for (const double width : {1.0, 2.5, 20.0}) EXPECT_DOUBLE_EQ(convert(4.0 + 6.0 * width), width);

  // Over the layout the writer uses: a width from the conversion gives at least the points.
  WorksheetLayout layout;
  layout.set_column_width(3, 11);
  // Measured on column 3 but applied to column 0 below: the relation between points and characters
  // must not depend on the column. The width of 11 has to survive the probing.
  const auto to_width = get_point_width_to_column_width_conversion(*layout.column(3));
  EXPECT_DOUBLE_EQ(layout.column_width(3), 11);
  for (const int points : {12, 48, 102, 700}) {
    layout.set_column_width(0, to_width(points));
    // The tolerance of 0.75 points is one pixel at 96 dpi.
    EXPECT_NEAR(layout.column_points(0), points, 0.75) << points;
  }
}

TEST(SpreadsheetXlsxWrite, LayoutColumnRunsDoNotOverlap) {
  WorksheetLayout layout;
  EXPECT_TRUE(layout.column_runs().empty());
  layout.set_column_width(4, 30);
  layout.set_column_width(5, 30);
  layout.set_column_width(9, 12);
  // Columns 4 and 5 touch and have equal widths, so they share a run; column 9 stands apart and
  // makes the second.
  EXPECT_EQ(layout.column_runs().size(), 2u);

  layout.set_all_column_widths(20);  // drops single widths
  layout.set_column_width(2, 40);
  const auto runs = layout.column_runs();
  // Column 2 cuts the sheet-wide run in two, leaving 0 to 1 at 20, 2 at 40 and 3 to 16383 at 20,
  // in ascending order.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[0].last, 1);
  EXPECT_EQ(runs[1].first, 2);
  EXPECT_EQ(runs[1].last, 2);
  EXPECT_DOUBLE_EQ(runs[1].width, 40);
  EXPECT_EQ(runs[2].first, 3);
  EXPECT_EQ(runs[2].last, 16383);
  EXPECT_DOUBLE_EQ(runs[2].width, 20);
}

TEST(SpreadsheetXlsxWrite, ImageSizes) {
  // The file name is the same for each case and has no extension, so the format can be told only
  // from the bytes.
  const auto file_with = [](const TempDir& dir, const std::string& bytes) {
    return dir.write("image", bytes);
  };
  // The lengths are passed because the literals contain zero bytes, at which a string built from
  // the bare pointer would end. PNG puts the high byte first: 0x012C is 300 and 0x64 is 100.
  const std::string png_header = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) +
                                 std::string("\0\0\x01\x2C\0\0\0\x64", 8);  // 300 x 100
  // The unit byte 1 after the version means dots per inch, and both densities are 0x48, which is
  // 72.
  const std::string jfif =
      std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\x01\0\x48\0\x48\0\0", 20);
  // A JPEG frame header stores the height before the width: 0x0020 is 32, then 0x0040 is 64. The
  // segment stops right after them, so the reader must manage without the rest.
  const std::string frame = std::string("\xFF\xC0\0\x11\x08\0\x20\0\x40", 9);  // 64 x 32
  // Images that state no resolution count as 96 dpi. The BMP height is FD FF FF FF, low byte
  // first, which is -3: a negative height marks rows stored from the top down, and the size
  // reports 3. The PNG cut to 20 bytes still holds its width but not its height, so it has no
  // size.
  const struct {
    const char* what;
    std::string bytes;
    std::optional<ImageSize> size;
  } cases[] = {
      {"png", png_header, ImageSize{300, 100, 96, 96}},
      {"jpeg at 72 dpi", jfif + frame, ImageSize{64, 32, 72, 72}},
      {"gif", std::string("GIF89a\x05\0\x07\0", 10), ImageSize{5, 7, 96, 96}},
      {"bmp",
       std::string("BM") + std::string(16, '\0') + std::string("\x08\0\0\0\xFD\xFF\xFF\xFF", 8),
       ImageSize{8, 3, 96, 96}},
      {"text", "not an image", std::nullopt},
      {"empty png", png_header.substr(0, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto size = read_image_size(file_with(dir, c.bytes));
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
    if (!size) continue;
    EXPECT_EQ(size->width, c.size->width) << c.what;
    EXPECT_EQ(size->height, c.size->height) << c.what;
    EXPECT_EQ(size->x_dpi, c.size->x_dpi) << c.what;
    EXPECT_EQ(size->y_dpi, c.size->y_dpi) << c.what;
  }
  const auto fixture = read_image_size(kPicture);
  ASSERT_TRUE(fixture.has_value());
  // PNG stores whole pixels per metre, so 144 dpi becomes 5669 and reads back as 5669 * 0.0254 =
  // 143.99. An exact comparison would fail.
  EXPECT_NEAR(fixture->x_dpi, 144, 0.01);
}

TEST(SpreadsheetXlsxWrite, SheetsInRecordOrderReadBack) {
  TempDir dir;
  SpreadSheet spreadsheet{from_path(dir.path() / "book.xlsx"), {}};
  spreadsheet.sheets.push_back(sheet_of(L"A", {{L"a1", L"b1"}, {}, {L"", L"b3"}}));
  // The last two units are a surrogate pair. Texts hold UTF-16 units even where wchar_t has 32
  // bits, so the pair must come back as the same two units.
  spreadsheet.sheets.push_back(sheet_of(L"B", {{std::wstring{0xE4, 0x20AC, 0xD83D, 0xDE00}}}));
  spreadsheet.sheets.push_back(sheet_of(L"C", {}));
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);

  SpreadSheet back{spreadsheet.path, {}};
  ASSERT_EQ(load_spreadsheet(back), 0);
  ASSERT_EQ(back.sheets.size(), 3u);
  EXPECT_EQ(back.sheets[0].name, L"A");
  EXPECT_EQ(back.sheets[1].name, L"B");
  EXPECT_EQ(back.sheets[2].name, L"C");
  // The row written without cells comes back with two empty texts, because loaded rows are filled
  // up to the columns in use.
  EXPECT_EQ(texts(back.sheets[0]), (Rows{{L"a1", L"b1"}, {L"", L""}, {L"", L"b3"}}));
  EXPECT_EQ(texts(back.sheets[1]), (Rows{{std::wstring{0xE4, 0x20AC, 0xD83D, 0xDE00}}}));
  EXPECT_TRUE(back.sheets[2].rows.empty());
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"book.xlsx"}));
}

TEST(SpreadsheetXlsxWrite, BackgroundsReadBackAsPaletteIndices) {
  TempDir dir;
  SpreadSheet spreadsheet{from_path(dir.path() / "fills.xlsx"), {}};
  spreadsheet.sheets.push_back(sheet_of(L"A", {{L"0", L"1", L"2", L"4", L"6", L"7", L"none", L"9"}}));
  // Indices 3 and 5 are left out because they share their colours with 1 and 4, so the colour in
  // the file could not tell them apart. -1 stands for no fill.
  const std::vector<std::int32_t> backgrounds = {0, 1, 2, 4, 6, 7, -1, 9};
  for (std::size_t i = 0; i < backgrounds.size(); ++i) spreadsheet.sheets[0].rows[0][i].background = backgrounds[i];
  // Bold on one of the filled cells shows that its palette index is still found when the fill is
  // combined with another format.
  spreadsheet.sheets[0].rows[0][3].bold = true;
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);
  SpreadSheet back{spreadsheet.path, {}};
  ASSERT_EQ(load_spreadsheet(back), 0);
  ASSERT_EQ(back.sheets.at(0).rows.at(0).size(), backgrounds.size());
  const std::vector<std::int32_t> want = {0, 1, 2, 4, 6, 7, -1, -1};  // 9 names no fill
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(back.sheets[0].rows[0][i].background, want[i]) << i;
}

TEST(SpreadsheetXlsxWrite, WithoutSheetsTheWorkbookHasItsDefaultWorksheet) {
  TempDir dir;
  SpreadSheet spreadsheet{from_path(dir.path() / "empty.xlsx"), {}};
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);
  SpreadSheet back{spreadsheet.path, {}};
  ASSERT_EQ(load_spreadsheet(back), 0);
  ASSERT_EQ(back.sheets.size(), 1u);
  EXPECT_EQ(back.sheets[0].name, L"Sheet1");
  EXPECT_TRUE(back.sheets[0].rows.empty());
}

TEST(SpreadsheetXlsxWrite, NamesFormatsAndWidthsInAnIndependentReader) {
  REQUIRE_OPENPYXL();
  TempDir dir;
  const auto path = dir.path() / "formats.xlsx";
  SpreadSheet spreadsheet{from_path(path), {}};

  Sheet first(L"Net: A/B");
  // Set on the sheet and not on a cell, so it has to reach all 16384 columns, including those
  // without content.
  first.column_width = 20;
  first.rows.push_back({
      formatted(L"bold", [](ExcelCell& c) { c.bold = true; }),
      formatted(L"wrap", [](ExcelCell& c) { c.wrap_text = true; }),
      formatted(L"up", [](ExcelCell& c) { c.rotate_up = true; }),
      formatted(L"border", [](ExcelCell& c) { c.border = true; }),
      formatted(L"", [](ExcelCell& c) { c.background = 2; }),
  });
  // Values 0 to 2 select a position on each axis; the pairs with 7 and -1 show that other values
  // fall back to bottom and left.
  const struct {
    std::int32_t vertical, horizontal;
    const char* v;
    const char* h;
  } alignments[] = {{0, 0, "top", "left"},
                    {1, 1, "center", "center"},
                    {2, 2, "bottom", "right"},
                    {7, 7, "bottom", "left"},
                    {-1, -1, "bottom", "left"}};
  first.rows.emplace_back();
  for (const auto& a : alignments) {
    ExcelCell cell(L"aligned");
    cell.vertical_alignment = a.vertical;
    cell.horizontal_alignment = a.horizontal;
    first.rows.back().push_back(cell);
  }
  first.rows.emplace_back();
  // Background -1 lands in A3 and 8 in J3, so the column index is the background plus one. The
  // checks further down count on this order.
  for (std::int32_t background = -1; background <= 8; ++background) {
    ExcelCell cell(std::to_wstring(background));
    cell.background = background;
    first.rows.back().push_back(cell);
  }
  spreadsheet.sheets.push_back(first);
  spreadsheet.sheets.push_back(sheet_of(L"history", {{L"x"}}));
  spreadsheet.sheets.push_back(sheet_of(L"Net: A/B", {{L"y"}}));
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);

  const QJsonObject book = inspect(path);
  const QJsonArray sheets = book["sheets"].toArray();
  ASSERT_EQ(sheets.size(), 3);
  // The name loses the characters that Excel forbids in sheet names and becomes "Net AB". Of the
  // two equal names the earlier one takes the suffix and the last keeps the plain form. Excel
  // reserves "history", so that sheet is named after its position, counted from one.
  EXPECT_EQ(sheets[0]["name"].toString(), "Net AB_1");
  EXPECT_EQ(sheets[1]["name"].toString(), "Sheet 2");
  EXPECT_EQ(sheets[2]["name"].toString(), "Net AB");

  const QJsonObject cells = sheets[0]["cells"].toObject();
  EXPECT_EQ(cells["A1"]["value"].toString(), "bold");
  EXPECT_TRUE(cells["A1"]["bold"].toBool());
  EXPECT_FALSE(cells["B1"]["bold"].toBool());
  EXPECT_TRUE(cells["B1"]["wrap"].toBool());
  EXPECT_EQ(cells["C1"]["rotation"].toInt(), 90);
  EXPECT_EQ(cells["D1"]["border"].toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
  EXPECT_EQ(cells["A1"]["border"].toArray(),
            QJsonArray({QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}));
  EXPECT_TRUE(cells["E1"]["value"].isNull()) << "an empty text keeps its format only";
  EXPECT_EQ(cells["E1"]["fill"].toString(), "6495ED");

  for (int i = 0; i < 5; ++i) {
    const auto cell = cells[QString("%1%2").arg(QChar('A' + i)).arg(2)];
    EXPECT_EQ(cell["vertical"].toString(), alignments[i].v) << i;
    EXPECT_EQ(cell["horizontal"].toString(), alignments[i].h) << i;
  }
  // Indexed by background plus one. Backgrounds 1 and 3 give the same colour, as do 4 and 5, while
  // -1 and 8 lie outside the palette and leave the cell unfilled.
  const char* fills[] = {nullptr,  "C0C0C0", "32CD32", "6495ED", "32CD32",
                         "FFFF00", "FFFF00", "696969", "FF4500", nullptr};
  for (int i = 0; i < 10; ++i) {
    const auto cell = cells[QString("%1%2").arg(QChar('A' + i)).arg(3)];
    if (fills[i]) {
      EXPECT_EQ(cell["fill"].toString(), fills[i]) << "background " << i - 1;
    } else {
      EXPECT_TRUE(cell["fill"].isNull()) << "background " << i - 1;
    }
  }

  // Every column of the first worksheet is 20 characters wide; the others keep the default.
  const QJsonArray columns = sheets[0]["columns"].toArray();
  ASSERT_EQ(columns.size(), 1);
  EXPECT_EQ(columns[0]["min"].toInt(), 1);
  EXPECT_EQ(columns[0]["max"].toInt(), 16384);
  // The tolerance leaves room for a stored width that includes cell padding: 5 pixels at 7 pixels
  // per character are 0.71 characters.
  EXPECT_NEAR(columns[0]["width"].toDouble(), 20.0, 0.75);
  EXPECT_TRUE(sheets[1]["columns"].toArray().isEmpty());
}

// The other direction, with a workbook openpyxl writes now (the reader tests use a copy
// kept with the sources): the same sheets and texts come back.
TEST(SpreadsheetXlsxWrite, WorkbookFreshFromAnIndependentWriterIsRead) {
  REQUIRE_OPENPYXL();
  TempDir dir;
  const auto fresh = dir.path() / "fresh.xlsx";
  QProcess process;
  process.start(kPython, {QString::fromStdString(quorlitex_test_data_dir() + "/spreadsheet/make_openpyxl_workbook.py"),
                          QString::fromStdString(fresh.string())});
  ASSERT_TRUE(process.waitForFinished(60000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  SpreadSheet read{from_path(fresh), {}};
  ASSERT_EQ(load_spreadsheet(read), 0);
  SpreadSheet kept{utf8_to_wide(quorlitex_test_data_dir() + "/spreadsheet/openpyxl_workbook.xlsx"), {}};
  ASSERT_EQ(load_spreadsheet(kept), 0);
  // The fixed count comes first, so two results that are both empty cannot pass as equal. The next
  // check keeps the index valid for both lists.
  ASSERT_EQ(read.sheets.size(), 4u);
  ASSERT_EQ(read.sheets.size(), kept.sheets.size());
  for (std::size_t i = 0; i < read.sheets.size(); ++i) {
    EXPECT_EQ(read.sheets[i].name, kept.sheets[i].name) << i;
    EXPECT_EQ(texts(read.sheets[i]), texts(kept.sheets[i])) << i;
  }
  EXPECT_EQ(texts(read.sheets[0]).at(1).at(0), L"spaced text");
}

TEST(SpreadsheetXlsxWrite, PicturesSizeRowsAndColumns) {
  REQUIRE_OPENPYXL();
  TempDir dir;
  const auto path = dir.path() / "pictures.xlsx";
  SpreadSheet spreadsheet{from_path(path), {}};
  Sheet sheet(L"Pictures");
  ExcelCell tall(L"tall");
  tall.picture = ExcelPicture{utf8_to_wide(kPicture), 100, 40};
  ExcelCell small(L"small");
  small.picture = ExcelPicture{utf8_to_wide(kPicture), 30, 10};
  // The small picture goes into B2, sharing neither row nor column with the tall one, so the
  // effect of each on the sizes shows separately.
  sheet.rows = {{tall}, {ExcelCell(), small}};
  spreadsheet.sheets.push_back(sheet);
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);

  const QJsonObject book = inspect(path);
  const QJsonObject result = book["sheets"][0].toObject();
  // The taller picture raises its row to exactly twice the half border plus its height.
  EXPECT_DOUBLE_EQ(result["rows"]["1"].toDouble(), 42.0);
  // Row 2 would need 2 * 1 + 10 = 12 points, less than its 15, so no height of its own is written
  // for it.
  EXPECT_FALSE(result["rows"].toObject().contains("2"));

  // Its column is widened to hold it: at least 102 points (136 pixels).
  const QJsonArray columns = result["columns"].toArray();
  // Column B gets no entry, because the small picture's 30 points and its border fit into the
  // default width.
  ASSERT_EQ(columns.size(), 1);
  EXPECT_EQ(columns[0]["min"].toInt(), 1);
  EXPECT_EQ(columns[0]["max"].toInt(), 1);
  const double width = columns[0]["width"].toDouble();
  // Turns characters into pixels, 7 for each and 5 for padding: a width of 18.7 gives 131 + 5 =
  // 136. The upper bound below catches a column made much wider than the picture needs.
  EXPECT_GE(static_cast<int>(width * 7 + 0.5) + 5, 136) << width;
  EXPECT_LT(width, 19.5);

  const QJsonArray pictures = result["pictures"].toArray();
  ASSERT_EQ(pictures.size(), 2);
  // An inch has 914400 EMU and, at 96 dpi, 96 pixels: 914400 / 96 = 9525.
  constexpr int kEmuPerPixel = 9525;
  // 100 x 40 points are 133.3 x 53.3 pixels, whatever the image's own resolution.
  EXPECT_EQ(pictures[0]["col"].toInt(), 0);
  EXPECT_EQ(pictures[0]["row"].toInt(), 0);
  EXPECT_NEAR(pictures[0]["cx"].toDouble(), 100.0 * 4 / 3 * kEmuPerPixel, kEmuPerPixel);
  EXPECT_NEAR(pictures[0]["cy"].toDouble(), 40.0 * 4 / 3 * kEmuPerPixel, kEmuPerPixel);
  // The half border of 1 point is 1.33 pixels, and offsets come out in whole pixels, here 1.
  EXPECT_EQ(pictures[0]["col_offset"].toInt(), 1 * kEmuPerPixel);
  EXPECT_EQ(pictures[0]["row_offset"].toInt(), 1 * kEmuPerPixel);
  // The small picture sits centred in its 15-point row: 2.5 points (3 pixels) from the top.
  EXPECT_EQ(pictures[1]["col"].toInt(), 1);
  EXPECT_EQ(pictures[1]["row"].toInt(), 1);
  EXPECT_EQ(pictures[1]["row_offset"].toInt(), 3 * kEmuPerPixel);
  EXPECT_NEAR(pictures[1]["cy"].toDouble(), 10.0 * 4 / 3 * kEmuPerPixel, kEmuPerPixel);
}

TEST(SpreadsheetXlsxWrite, AutofitFollowsTheContent) {
  REQUIRE_OPENPYXL();
  TempDir dir;
  const auto path = dir.path() / "autofit.xlsx";
  SpreadSheet spreadsheet{from_path(path), {}};
  Sheet fitted = sheet_of(L"Fitted", {{L"a rather long heading text", L"x"}, {L"short", L""}});
  fitted.autofit = true;
  Sheet empty(L"Empty");
  empty.autofit = true;
  empty.column_width = 12;
  spreadsheet.sheets = {fitted, empty};
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);

  const QJsonArray sheets = inspect(path)["sheets"].toArray();
  const QJsonArray columns = sheets[0]["columns"].toArray();
  ASSERT_EQ(columns.size(), 2);
  EXPECT_GT(columns[0]["width"].toDouble(), 20.0);
  // Nothing in the second column is longer than "x", so it ends up below the default width of
  // 8.43: fitting narrows columns as well as widening them.
  EXPECT_LT(columns[1]["width"].toDouble(), 8.43);
  // A sheet without rows keeps its column width and is not fitted.
  const QJsonArray empty_columns = sheets[1]["columns"].toArray();
  ASSERT_EQ(empty_columns.size(), 1);
  EXPECT_NEAR(empty_columns[0]["width"].toDouble(), 12.0, 0.75);
}

TEST(SpreadsheetXlsxWrite, FailuresKeepTheExistingFile) {
  TempDir dir;
  const auto path = dir.path() / "keep.xlsx";
  dir.write("keep.xlsx", "old content");

  const auto many = [] {
    std::vector<Sheet> sheets;
    for (int i = 0; i < 11; ++i) sheets.push_back(sheet_of(L"Same", {{L"x"}}));
    return sheets;
  };
  Sheet missing_picture = sheet_of(L"P", {{L"x"}});
  missing_picture.rows[0][0].picture = ExcelPicture{from_path(dir.path() / "none.png"), 10, 10};
  Sheet wide(L"Wide");
  // The last of these cells has index 16384, one past column XFD. The 1048577 rows below likewise
  // end one past the last valid index. Cells without text and rows without cells count towards the
  // limits too.
  wide.rows.emplace_back(16385);
  Sheet long_sheet(L"Long");
  long_sheet.rows.resize(1048577);
  Sheet bad_width = sheet_of(L"W", {{L"x"}});
  bad_width.column_width = 300;

  // Equal names normally get a suffix, but eleven of them are too many. Names that differ only in
  // case get no suffix and clash, since Excel ignores case when it compares sheet names.
  const struct {
    const char* what;
    std::vector<Sheet> sheets;
    std::int32_t code;
  } cases[] = {
      {"eleven sheets of one name", many(), 826},
      {"picture file missing", {missing_picture}, 822},
      {"column 16384", {wide}, 688},
      {"row 1048576", {long_sheet}, 681},
      {"column width out of range", {bad_width}, 822},
      {"names equal but for case", {sheet_of(L"Net", {}), sheet_of(L"NET", {})}, 822},
  };
  for (const auto& c : cases) {
    SpreadSheet spreadsheet{from_path(path), c.sheets};
    EXPECT_EQ(write_spreadsheet(spreadsheet), c.code) << c.what;
    EXPECT_EQ(file_bytes(path), "old content") << c.what;
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"keep.xlsx"})) << c.what;
  }

  // Success replaces the file.
  SpreadSheet good{from_path(path), {sheet_of(L"ok", {{L"new"}})}};
  ASSERT_EQ(write_spreadsheet(good), 0);
  SpreadSheet back{from_path(path), {}};
  ASSERT_EQ(load_spreadsheet(back), 0);
  EXPECT_EQ(texts(back.sheets.at(0)), (Rows{{L"new"}}));
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"keep.xlsx"}));
}

TEST(SpreadsheetXlsxWrite, PathsAndTargets) {
  TempDir dir;
  const std::wstring base = from_path(dir.path()) + L"/";
  // The 5 is the length of ".xlsx", which makes the path exactly 218 characters, still accepted;
  // one more n makes 219 and gives -2. The temporary folder's path must be short enough for this
  // unsigned subtraction not to wrap.
  const std::wstring stem(218 - base.size() - 5, L'n');
  const SpreadSheet exact{base + stem + L".xlsx", {sheet_of(L"s", {{L"x"}})}};
  ASSERT_EQ(exact.path.size(), 218u);
  EXPECT_EQ(write_spreadsheet(exact), 0);
  const SpreadSheet too_long{base + stem + L"n.xlsx", {sheet_of(L"s", {{L"x"}})}};
  EXPECT_EQ(write_spreadsheet(too_long), -2);
  EXPECT_FALSE(fs::exists(to_path(too_long.path)));

  // A missing folder makes the save fail.
  EXPECT_EQ(write_spreadsheet({base + L"no/folder.xlsx", {sheet_of(L"s", {})}}), 806);

  // An empty folder under the name is replaced, a folder with content is not.
  fs::create_directory(dir.path() / "empty.xlsx");
  EXPECT_EQ(write_spreadsheet({base + L"empty.xlsx", {sheet_of(L"s", {})}}), 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "empty.xlsx"));
  fs::create_directories(dir.path() / "full.xlsx" / "inside");
  const SpreadSheet onto_folder{base + L"full.xlsx", {sheet_of(L"s", {})}};
  // write_with_excel lets the file system's exception through, whereas write_spreadsheet turns the
  // same failure into code 172.
  EXPECT_THROW(write_with_excel(onto_folder, false, nullptr), fs::filesystem_error);
  EXPECT_EQ(write_spreadsheet(onto_folder), 172);
  EXPECT_TRUE(fs::is_directory(dir.path() / "full.xlsx" / "inside"));
}

TEST(SpreadsheetXlsxWrite, ProgressAndCancel) {
  TempDir dir;
  const auto path = dir.path() / "progress.xlsx";
  SpreadSheet spreadsheet{from_path(path),
                          {sheet_of(L"a", {{L"1"}, {L"2"}}), sheet_of(L"b", {{L"3"}, {}, {}})}};

  QuietObserver observer;
  ASSERT_EQ(write_with_excel(spreadsheet, false, &observer), 0);
  const auto level = observer.copy_level(ProgressObserver::ProgressIndex::First);
  // Each row is one step, also a row without cells: 2 in the first sheet and 3 in the second make
  // 5.
  EXPECT_EQ(level.maximum, 5);
  EXPECT_EQ(level.current, 5);
  EXPECT_EQ(level.text, L"");
  EXPECT_EQ(observer.notifications, 1);

  // A cancelled write reports the cancel, not success, and leaves the old file.
  dir.write("progress.xlsx", "old");
  QuietObserver cancelled;
  // The cancel is in place before the write starts, so the writer has to notice it by itself and
  // must not replace the file.
  cancelled.cancel_state().set_cancelled();
  cancelled.finish(FinishState::Cancelled);
  EXPECT_EQ(write_with_excel(spreadsheet, false, &cancelled), 673);
  EXPECT_EQ(file_bytes(path), "old");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"progress.xlsx"}));

  // A failure while the observer is finished still reports the failure.
  QuietObserver finished;
  finished.finish(FinishState::Ok);
  // The 220 characters of the name alone exceed the path limit of 218, so the call fails whatever
  // the temporary folder is called.
  SpreadSheet too_long{from_path(dir.path()) + L"/" + std::wstring(220, L'x') + L".xlsx", {}};
  EXPECT_EQ(write_with_excel(too_long, false, &finished), -2);
}

TEST(SpreadsheetXlsxWrite, ShowOpensATemporaryWorkbookAndLeavesThePathAlone) {
  TempDir dir;
  const auto path = dir.path() / "shown.xlsx";
  dir.write("shown.xlsx", "existing");
  std::vector<fs::path> opened;
  std::vector<Rows> contents;
  // Loading inside the opener proves that the workbook is complete when the opener is called. An
  // entry is added only if the load succeeds, so the count checked later also covers a failed
  // load.
  OpenerGuard guard([&](const fs::path& file) {
    opened.push_back(file);
    SpreadSheet back{from_path(file), {}};
    if (load_spreadsheet(back) == 0 && !back.sheets.empty())
      contents.push_back(texts(back.sheets[0]));
    return true;
  });
  const SpreadSheet spreadsheet{from_path(path), {sheet_of(L"PCC Export", {{L"shown"}})}};
  QuietObserver observer;
  ASSERT_EQ(write_with_excel(spreadsheet, true, &observer), 0);
  EXPECT_EQ(file_bytes(path), "existing");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "shown.xlsx");
  EXPECT_NE(opened[0].parent_path(), dir.path());
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0], (Rows{{L"shown"}}));
  // After a successful start the writer leaves the temporary folder to the program that reads it,
  // so the test has to remove it.
  fs::remove_all(opened[0].parent_path());

  // Without a path the file is named after nothing in particular; an opener that cannot
  // start reports that no program was found.
  set_workbook_opener([&](const fs::path& file) {
    opened.push_back(file);
    return false;
  });
  EXPECT_EQ(write_with_excel({L"", {sheet_of(L"s", {})}}, true, nullptr), -1);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].filename(), "Workbook.xlsx");
  EXPECT_FALSE(fs::exists(opened[1].parent_path())) << "the unopened file is removed";
}

TEST(SpreadsheetXlsxWrite, DefaultOpenerStartsNothingUnderTests) {
  if (qEnvironmentVariable("QUORLITEX_TESTING") != "1") {
    GTEST_SKIP() << "runs only under QUORLITEX_TESTING=1, where nothing is launched";
  }
  TempDir dir;
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The isNull check below relies on that to restore the right state.
  const QByteArray previous = qgetenv("TMPDIR");
  // Points the writer's temporary folder into dir, where it can be listed and is removed with the
  // rest.
  qputenv("TMPDIR", QByteArray::fromStdString(dir.path().string()));
  {
    OpenerGuard guard({});  // the default
    EXPECT_EQ(write_with_excel({L"x.xlsx", {sheet_of(L"s", {{L"y"}})}}, true, nullptr), 0);
  }
  // Restored before the ASSERT below, which may return early and would leave later tests with a
  // TMPDIR that no longer exists.
  previous.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", previous);
  const auto entries = folder_entries(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(fs::exists(dir.path() / entries[0] / "x.xlsx"))
      << "kept for the program that opens it";
}
