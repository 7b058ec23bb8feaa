/*
 * Checks how separated text files become sheets and how sheets become such files, down to the
 * exact bytes. The reading tests put raw bytes into a temporary folder, build a SpreadSheet from
 * the path and an empty sheet list, run read_csv or load_spreadsheet on it and compare the result
 * code and the cell texts. The writing tests go the other way: one_sheet builds the sheet,
 * write_csv or write_spreadsheet stores it, and file_bytes fetches what landed on disk. Result
 * codes are part of the contract: read_csv reports detailed positive codes, which load_spreadsheet
 * turns into -5.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;
using fileformats_test::TempDir;
using fileformats_test::utf16_bytes;

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

// Copies the texts row by row without evening them out, so {a} and {a, empty} stay different.
// Tests that depend on the exact length of a row need this one, because grid would hide a missing
// cell at a row's end.
Rows texts(const Sheet& sheet) {
  Rows rows;
  for (const auto& row : sheet.rows) {
    rows.emplace_back();
    for (const auto& cell : row) rows.back().push_back(cell.text);
  }
  return rows;
}

// The sheet as read through Sheet::cell, evened out to its width.
Rows grid(const Sheet& sheet) {
  Rows rows;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    rows.emplace_back();
    // The column runs to the width of the sheet, not of the row, so Sheet::cell may be asked for a
    // column that a short row lacks and has to answer with an empty text.
    for (std::size_t c = 0; c < sheet.width(); ++c) rows.back().push_back(sheet.cell(r, c).text);
  }
  return rows;
}

// Binary mode keeps CR LF as two bytes, which the writer tests compare. A file that cannot be
// opened gives an empty string, not an error.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a SpreadSheet with a single sheet whose rows keep the lengths given. The cells are made
// by the constructor from text, which simplifies white space, so a test that needs a line break in
// a cell has to assign cell.text afterwards.
SpreadSheet one_sheet(const std::filesystem::path& path, const Rows& rows) {
  SpreadSheet spreadsheet{from_path(path), {}};
  spreadsheet.sheets.emplace_back(L"any");
  for (const auto& row : rows) {
    spreadsheet.sheets.back().rows.emplace_back();
    for (const auto& text : row) spreadsheet.sheets.back().rows.back().emplace_back(text);
  }
  return spreadsheet;
}

}  // namespace

// Pins how the separator is found and how a line is split. The default is a semicolon; a first
// line such as "sep=," names another one and yields no row, while in a "Version" line the
// character after the word is the separator and the line stays as data. A separator at the line
// end closes the last cell without opening a new one: "a;b;" gives two cells, but "a;;b" gives
// three.
TEST(SpreadsheetCsvRead, SeparatorsQuotesAndRowShapes) {
  const struct {
    const char* what;
    // The bytes decide the decoding. C3 A4 is valid UTF-8 for U+00E4, a lone E4 is not, so that
    // file is read as Windows-1252 and gives the same letter. After a UTF-8 mark there is no such
    // fallback: the bad byte FF becomes U+FFFD. A mark stays in the first cell as U+FEFF, which is
    // why "sep=," behind it is not recognised and "a,b" remains one cell.
    std::string bytes;
    // Expected rows are written at full sheet width, with empty texts filling short rows, because
    // they are compared with the output of grid.
    Rows rows;
  } cases[] = {
      {"sep line sets the separator and is skipped", "sep=,\na,b\n", {{L"a", L"b"}}},
      {"CR LF line ends", "sep=,\r\na,b\r\nc\r\n", {{L"a", L"b"}, {L"c", L""}}},
      {"Version line keeps its row", "Version;2\nx;y\n", {{L"Version", L"2"}, {L"x", L"y"}}},
      {"tab after Version", "Version\t2\tz\n", {{L"Version", L"2", L"z"}}},
      {"quoted Version", "\"Version\"|2\n", {{L"Version", L"2"}}},
      {"short Version line keeps the default",
       "Version;\na;b\n",
       {{L"Version", L""}, {L"a", L"b"}}},
      {"default separator", "a;b;c\nd\n", {{L"a", L"b", L"c"}, {L"d", L"", L""}}},
      {"trailing separator adds no cell", "a;b;\n", {{L"a", L"b"}}},
      {"two separators give an empty cell", "a;;b\n", {{L"a", L"", L"b"}}},
      {"doubled quote inside a quoted field", "\"x\"\"y\";z\n", {{L"x\"y", L"z"}}},
      {"empty quoted field", "\"\";z\n", {{L"", L"z"}}},
      {"text after a closing quote starts a cell", "\"ab\"cd;e\n", {{L"ab", L"cd", L"e"}}},
      {"quoted separator", "\"a;b\";c\n", {{L"a;b", L"c"}}},
      {"quoted line break continues on the next line",
       "\"a\nb\";c\nd\n",
       {{L"a b", L"c"}, {L"d", L""}}},
      {"empty line gives an empty row", "a;b\n\nc\n", {{L"a", L"b"}, {L"", L""}, {L"c", L""}}},
      {"last line without line feed", "a;b\nc;d", {{L"a", L"b"}, {L"c", L"d"}}},
      {"texts are simplified", "  a \t b ;c  \n", {{L"a b", L"c"}}},
      {"byte-order mark keeps the sep line as data",
       "\xEF\xBB\xBFsep=,\na,b\n",
       {{std::wstring{0xFEFF} + L"sep=,"}, {L"a,b"}}},
      {"UTF-8 text", "\xC3\xA4;\xE2\x82\xAC\n", {{std::wstring{0xE4}, std::wstring{0x20AC}}}},
      {"invalid UTF-8 is Windows-1252",
       "\xE4;\x80\n",
       {{std::wstring{0xE4}, std::wstring{0x20AC}}}},
      {"UTF-8 mark with a malformed byte",
       "\xEF\xBB\xBF"
       "a\xFF;b\n",
       {{std::wstring{0xFEFF, L'a', 0xFFFD}, L"b"}}},
      {"EF BB without BF is Windows-1252", "\xEF\xBB;a\n", {{std::wstring{0xEF, 0xBB}, L"a"}}},
      {"UTF-16 LE without mark", utf16_bytes("a;b\nc\n", false), {{L"a", L"b"}, {L"c", L""}}},
      {"UTF-16 BE without mark", utf16_bytes("sep=,\na,b\n", true), {{L"a", L"b"}}},
      {"UTF-16 LE with mark",
       "\xFF\xFE" + utf16_bytes("x;y\n", false),
       {{std::wstring{0xFEFF} + L"x", L"y"}}},
      {"UTF-16 keeps CR, the last cell drops it", utf16_bytes("a;b\r\n", false), {{L"a", L"b"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SpreadSheet spreadsheet{from_path(dir.write("t.csv", c.bytes)), {}};
    ASSERT_EQ(read_csv(spreadsheet), 0) << c.what;
    // This must stop the test on failure, since the next lines index sheets[0].
    ASSERT_EQ(spreadsheet.sheets.size(), 1u) << c.what;
    EXPECT_EQ(spreadsheet.sheets[0].name, L"sheet") << c.what;
    EXPECT_EQ(grid(spreadsheet.sheets[0]), c.rows) << c.what;
  }
}

// A quoted cell spans lines only up to a closing quote that ends a cell on a later line.
TEST(SpreadsheetCsvRead, QuotedCellsOverLineEnds) {
  // In "\"a\nb\"c;d" the quote after b is followed by c, so it ends no cell: the opening quote is
  // dropped, a ends with its own line, and the next line is split afresh, keeping its quote as
  // plain text in b"c. An opening quote without a partner takes the rest of its line, separators
  // included, so "\"abc;d" is the one cell abc;d. When a cell does span lines, each line break
  // turns into a space.
  const struct {
    const char* what;
    std::string bytes;
    Rows rows;
  } cases[] = {
      {"unbalanced quote ends at its line end",
       "\"abc;d\ne;f\ng\n",
       {{L"abc;d", L""}, {L"e", L"f"}, {L"g", L""}}},
      {"unbalanced quote in a later cell", "x;\"y\nz;w\n", {{L"x", L"y"}, {L"z", L"w"}}},
      {"closing quote followed by text is no cell end",
       "\"a\nb\"c;d\ne\n",
       {{L"a", L""}, {L"b\"c", L"d"}, {L"e", L""}}},
      {"over three lines", "\"a\nb\nc\";d\ne\n", {{L"a b c", L"d"}, {L"e", L""}}},
      {"closing quote at the line end", "x;\"a\nb\"\ny\n", {{L"x", L"a b"}, {L"y", L""}}},
      {"doubled quotes on both lines", "\"a\"\"\nb\"\"c\";d\n", {{L"a\" b\"c", L"d"}}},
      {"doubled quote is no closing quote", "\"a\nb\"\"\nc\n", {{L"a"}, {L"b\"\""}, {L"c"}}},
      {"last line unbalanced", "a;b\n\"c\n", {{L"a", L"b"}, {L"c", L""}}},
      {"each of many stray quotes keeps its row",
       "\"1\n\"2\n\"3\n\"4\n",
       {{L"1"}, {L"2"}, {L"3"}, {L"4"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SpreadSheet spreadsheet{from_path(dir.write("t.csv", c.bytes)), {}};
    ASSERT_EQ(read_csv(spreadsheet), 0) << c.what;
    EXPECT_EQ(grid(spreadsheet.sheets.at(0)), c.rows) << c.what;
  }
}

// A file of three bytes is refused with 421 before its content matters, and a longer one without a
// line feed with 480. One line feed anywhere is enough: "a;b\nc;d" is read in full although its
// last line has none.
TEST(SpreadsheetCsvRead, Failures) {
  const struct {
    const char* what;
    std::string bytes;
    std::int32_t code;
  } cases[] = {
      {"three bytes", "a;b", 421},
      {"one line without line feed", "abc;def", 480},
      {"UTF-16 without any line feed", utf16_bytes("abcd", false), 480},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SpreadSheet spreadsheet{from_path(dir.write("t.csv", c.bytes)), {}};
    EXPECT_EQ(read_csv(spreadsheet), c.code) << c.what;
    ASSERT_EQ(spreadsheet.sheets.size(), 1u) << "the sheet is appended before any check";
    // The detailed code is lost here: 421 and 480 both come out as -5.
    EXPECT_EQ(load_spreadsheet(spreadsheet), -5) << c.what;
  }
  TempDir dir;
  SpreadSheet missing{from_path(dir.path() / "gone.csv"), {}};
  // Called directly, read_csv reports a missing file as 414, whereas load_spreadsheet reports one
  // as -4.
  EXPECT_EQ(read_csv(missing), 414);
}

// The same valid text goes under different names, so the code shows which reader was picked. The
// comparison is case-sensitive and looks at the last extension: "t.csv.bak" counts as .bak, and
// its text then fails in the workbook reader.
TEST(SpreadsheetLoad, ChoosesTheReaderByExtension) {
  TempDir dir;
  const std::string text = "a;b\n";
  const struct {
    const char* name;
    std::int32_t code;
  } cases[] = {
      {"t.csv", 0},   {"t.cs_", 0},
      {"t.CSV", -5},  // not a text extension: the workbook reader refuses it
      {"t.xlsx", -5}, {"t.csv.bak", -5},
  };
  for (const auto& c : cases) {
    SpreadSheet spreadsheet{from_path(dir.write(c.name, text)), {}};
    EXPECT_EQ(load_spreadsheet(spreadsheet), c.code) << c.name;
  }
  EXPECT_TRUE(has_text_extension(L"/x/y.cs_"));
  EXPECT_FALSE(has_text_extension(L"/x/.csv"));  // a file name without extension
}

TEST(SpreadsheetLoad, MissingFileAndLongPaths) {
  TempDir dir;
  SpreadSheet missing{from_path(dir.path() / "none.csv"), {}};
  EXPECT_EQ(load_spreadsheet(missing), -4);
  // No reader has run for the missing file, so no sheet was appended; compare read_csv, which
  // leaves one behind when it fails.
  EXPECT_TRUE(missing.sheets.empty());
  // The file variant has no code to return: a failed load is an empty optional.
  EXPECT_FALSE(load_spreadsheet_file(missing.path).has_value());

  // A long path limits only the workbook reader.
  const std::wstring base = from_path(dir.path()) + L"/";
  // Fills the path to exactly 219 characters, one more than the 218 the workbook reader accepts;
  // the 4 stands for the extension. The subtraction is unsigned, so the temporary folder's path
  // must be shorter than 215 characters.
  const std::wstring stem(219 - base.size() - 4, L'p');
  const std::wstring csv = base + stem + L".csv";
  ASSERT_EQ(csv.size(), 219u);
  dir.write(wide_to_utf8(stem + L".csv"), "a;b\n");
  SpreadSheet long_csv{csv, {}};
  EXPECT_EQ(load_spreadsheet(long_csv), 0);

  // The file has to exist, otherwise load_spreadsheet would answer -4. Its content is no workbook,
  // so getting -2 instead of a package error shows that the length is checked before the file is
  // opened as one.
  dir.write(wide_to_utf8(stem + L".xls"), "not read");
  SpreadSheet long_workbook{base + stem + L".xls", {}};
  EXPECT_EQ(read_with_excel(long_workbook), -2);
  // Unlike the positive reader codes, -2 is passed on unchanged, so the caller can name the cause.
  EXPECT_EQ(load_spreadsheet(long_workbook), -2);
}

// std::filesystem::exists returns false for a missing file but throws when the status itself
// cannot be determined. load_spreadsheet lets that exception through and does not turn it into -4,
// so callers have to expect both a code and an exception.
TEST(SpreadsheetLoad, StatusFailureOtherThanMissingPropagates) {
  TempDir dir;
  // A file name longer than the file system allows: the status query fails, not "missing".
  SpreadSheet spreadsheet{from_path(dir.path()) + L"/" + std::wstring(300, L'n') + L".csv", {}};
  try {
    load_spreadsheet(spreadsheet);
    ADD_FAILURE() << "no exception";
  } catch (const std::filesystem::filesystem_error& e) {
    // The message is searched for the name of the failing call, which ties this check to the
    // wording of the standard library in use.
    EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    EXPECT_EQ(e.code(), std::errc::filename_too_long);
  }
  EXPECT_TRUE(spreadsheet.sheets.empty());
}

// load_spreadsheet_file replaces each comma by a point in the loaded texts, whether or not the
// text is a number: 1,5 becomes 1.5 and a,b,c becomes a.b.c. The sep line chooses a bar, so that
// the commas are data.
TEST(SpreadsheetLoad, FileVariantReplacesCommas) {
  TempDir dir;
  const auto file = dir.write("t.csv", "sep=|\n1,5|a,b,c\n");
  const auto loaded = load_spreadsheet_file(from_path(file));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->path, from_path(file));
  EXPECT_EQ(texts(loaded->sheets.at(0)), (Rows{{L"1.5", L"a.b.c"}}));

  // The same file through load_spreadsheet keeps its commas, so the replacement belongs to the
  // file variant and not to the reader.
  SpreadSheet plain{from_path(file), {}};
  ASSERT_EQ(load_spreadsheet(plain), 0);
  EXPECT_EQ(texts(plain.sheets.at(0)), (Rows{{L"1,5", L"a,b,c"}}));
}

// Empty rows at the end go first, then the last cell of the rows for as long as no row ends in
// text. With {a, empty, empty} over {empty, b, empty} one round is possible; after it the second
// row ends in b, so the first keeps one empty cell. Empty rows between filled ones stay, as they
// carry position.
TEST(SpreadsheetTrim, RemovesTrailingEmptyRowsAndColumns) {
  // Keeps rows ragged, including rows without cells, since trimming has to cope with both.
  const auto sheet_of = [](const Rows& rows) {
    Sheet sheet(L"s");
    for (const auto& row : rows) {
      sheet.rows.emplace_back();
      for (const auto& text : row) sheet.rows.back().emplace_back(text);
    }
    return sheet;
  };
  const struct {
    Rows input;
    Rows expected;
  } cases[] = {
      {{}, {}},
      {{{L"", L""}, {}}, {}},
      {{{L"a", L"", L""}, {L"", L"", L""}, {}}, {{L"a"}}},
      {{{L"a", L"", L""}, {L"", L"b", L""}}, {{L"a", L""}, {L"", L"b"}}},
      {{{L"a", L""}, {}, {L"", L"", L"c"}}, {{L"a", L""}, {}, {L"", L"", L"c"}}},
      // Rows of different lengths each lose their own last cell, until one ends in text.
      {{{L"a", L"", L""}, {L"b", L""}}, {{L"a", L""}, {L"b"}}},
  };
  for (const auto& c : cases) {
    Sheet sheet = sheet_of(c.input);
    trim_sheet(sheet);
    EXPECT_EQ(texts(sheet), c.expected);
  }
}

// The writer puts a sep line first, ends lines with CR LF and does not pad: the short row c gets
// no separator, and a row without cells becomes a blank line.
TEST(SpreadsheetCsvWrite, BytesOfOneSheet) {
  TempDir dir;
  const auto path = dir.path() / "out.csv";
  ASSERT_EQ(write_csv(one_sheet(path, {{L"a", L"b"}, {L"c"}, {}})), 0);
  EXPECT_EQ(file_bytes(path), "sep=;\r\na;b\r\nc\r\n\r\n");

  // An existing file is truncated.
  ASSERT_EQ(write_csv(one_sheet(path, {{std::wstring{0xE4}}})), 0);
  // U+00E4 is stored as the UTF-8 bytes C3 A4 with no byte-order mark. A mark would stop the
  // reader from recognising the sep line.
  EXPECT_EQ(file_bytes(path), "sep=;\r\n\xC3\xA4\r\n");
}

// The new text replaces the file only once it is complete.
TEST(SpreadsheetCsvWrite, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir.path() / "out.csv";
  ASSERT_EQ(write_csv(one_sheet(path, {{L"old"}})), 0);
  // A lone surrogate is no text: the rows before it were written already.
  const Rows bad = {{L"new"}, {std::wstring(100000, L'x')}, {std::wstring{0xD800}}};
  // The bad text sits in the third row, behind 100000 characters, so the failure comes after a
  // good part of the output has been produced. The old content must still be there in full.
  EXPECT_EQ(write_csv(one_sheet(path, bad)), 893);
  EXPECT_EQ(file_bytes(path), "sep=;\r\nold\r\n");
  // Counts the folder's entries: just out.csv may remain, which also catches a leftover under a
  // name the test does not know.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left";

  // A folder under the name is not replaced.
  std::filesystem::create_directories(dir.path() / "folder.csv" / "inside");
  // The folder is not empty and keeps its place; the code is the same 887 as for a target whose
  // parent folder does not exist.
  EXPECT_EQ(write_csv(one_sheet(dir.path() / "folder.csv", {{L"a"}})), 887);
}

// A text holding the separator, a quote or a line break is put in quotes and its own quotes are
// doubled, so "quoted" with its two quotes is stored with three on either side. Other texts stay
// bare. The .cs_ name also shows that write_spreadsheet and load_spreadsheet both treat this
// extension as text.
TEST(SpreadsheetCsvWrite, QuotesTextsThatWouldNotSurviveAndReadsThemBack) {
  TempDir dir;
  const auto path = dir.path() / "names.cs_";
  SpreadSheet spreadsheet = one_sheet(path, {{L"plain", L"a;b", L"\"quoted\"", L"x\"y"}});
  spreadsheet.sheets[0].rows[0].emplace_back();
  spreadsheet.sheets[0].rows[0].back().text = L"line\nbreak";  // assigned, not simplified
  ASSERT_EQ(write_spreadsheet(spreadsheet), 0);
  EXPECT_EQ(file_bytes(path),
            "sep=;\r\nplain;\"a;b\";\"\"\"quoted\"\"\";\"x\"\"y\";\"line\nbreak\"\r\n");

  // Reading back restores the quotes and separators but not the line break, which the reader turns
  // into a space.
  SpreadSheet back{from_path(path), {}};
  ASSERT_EQ(load_spreadsheet(back), 0);
  EXPECT_EQ(texts(back.sheets.at(0)),
            (Rows{{L"plain", L"a;b", L"\"quoted\"", L"x\"y", L"line break"}}));
}

// A text file holds exactly one sheet, so two sheets and none are both refused with 881.
TEST(SpreadsheetCsvWrite, Failures) {
  TempDir dir;
  SpreadSheet two = one_sheet(dir.path() / "two.csv", {{L"a"}});
  two.sheets.emplace_back(L"second");
  EXPECT_EQ(write_csv(two), 881);
  EXPECT_EQ(write_spreadsheet(two), 881);
  // The sheet count is checked before anything is created, so a refused call leaves no file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "two.csv"));

  SpreadSheet none{from_path(dir.path() / "none.csv"), {}};
  EXPECT_EQ(write_csv(none), 881);

  EXPECT_EQ(write_csv(one_sheet(dir.path() / "no" / "folder.csv", {{L"a"}})), 887);

  // On Linux this device fails writes as if the disk were full; systems without it skip the check.
  // The long text makes sure there is real output to lose, and the failure has to surface as 893,
  // the code also used for text that cannot be encoded.
  if (std::filesystem::exists("/dev/full")) {
    SpreadSheet full = one_sheet("/dev/full", {{std::wstring(70000, L'x')}});
    EXPECT_EQ(write_csv(full), 893) << "a write that failed is no success";
  }
}
