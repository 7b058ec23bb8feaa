/*
 * Writes byte strings to files in a temporary folder, imports them with CsvImport and compares the
 * resulting cells or the error raised. Most table tests go through run_cases, which calls
 * import_bytes for each case and to_rows to flatten the table into plain vectors. The cases settle
 * how the separator is chosen, how quotes and short rows are read, how the encoding is detected,
 * and which exception type and message a failure gives.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/fileformats/CsvImport.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using fileformats_test::TempDir;
using fileformats_test::utf16_bytes;

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

// The table as read through cell(), evened out to its width.
Rows to_rows(const CsvTable& table) {
  Rows rows;
  for (std::size_t r = 0; r < table.rows().size(); ++r) {
    std::vector<std::wstring> cells;
    // The bound is the width of the table, not of the row, so a line with fewer cells yields empty
    // text for the rest: "a" above "b;c;d" reads as a and two empty cells.
    for (std::size_t c = 0; c < table.width(); ++c) cells.push_back(table.cell(r, c).text());
    rows.push_back(cells);
  }
  return rows;
}

// Gives rows as UTF-8 for failure messages. Rows {a, b} and {c} become [<a><b>][<c>], which keeps
// empty cells and blanks visible.
std::string show(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += "[";
    for (const auto& cell : row) out += "<" + wide_to_utf8(cell) + ">";
    out += "]";
  }
  return out;
}

Rows import_bytes(const TempDir& dir, const std::string& bytes,
                  const std::set<std::wstring>& headers = {}) {
  const auto file = dir.write("table.csv", bytes);
  // The importer and the table it returns are temporaries that live to the end of this expression.
  // to_rows copies the text out before then, so the result does not depend on them.
  return to_rows(*CsvImport::create(from_path(file))->import(headers));
}

struct Case {
  const char* name;
  std::string bytes;
  Rows expected;
};

// Runs the cases in one folder, with the same known headers for all of them. An exception counts
// as a failure of its own case and the loop goes on, so one bad input does not hide the results of
// the later ones.
void run_cases(const std::vector<Case>& cases, const std::set<std::wstring>& headers = {}) {
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    try {
      rows = import_bytes(dir, c.bytes, headers);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw " << e.what();
      continue;
    }
    EXPECT_EQ(rows, c.expected) << show(rows);
  }
}

}  // namespace

// Without a sep line or known header the separator is a semicolon. A quote opens a quoted cell
// only at the start of a cell, and a doubled quote inside stands for one. Text right after the
// closing quote begins a new cell, so "abc"def;g gives abc, def and g. A separator at the end of a
// line adds no cell, but one at the start gives an empty first cell. A quoted cell ends with its
// line, even if its quote is still open.
TEST(CsvImportCells, QuotingSeparatorsAndEvening) {
  run_cases({
      {"plain", "a;b;c\n", {{L"a", L"b", L"c"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\";x\n", {{L"say \"hi\"", L"x"}}},
      {"text after closing quote", "\"abc\"def;g\n", {{L"abc", L"def", L"g"}}},
      {"separator inside quotes", "\"a;b\";c\n", {{L"a;b", L"c"}}},
      {"quotes inside unquoted cell", "a\"b\";c\n", {{L"a\"b\"", L"c"}}},
      {"unterminated quote", "\"abc;d\n", {{L"abc;d"}}},
      {"empty quoted cell", "\"\";x\n", {{L"", L"x"}}},
      {"empty middle cell", "a;;b\n", {{L"a", L"", L"b"}}},
      {"trailing separator", "a;b;\n", {{L"a", L"b"}}},
      {"leading separator", ";a\r\n", {{L"", L"a"}}},
      {"blanks kept", " a ; b \n", {{L" a ", L" b "}}},
      {"comma is text", "a,b;c\n", {{L"a,b", L"c"}}},
      {"quoted cell does not span lines", "\"a\nb\"\n", {{L"a"}, {L"b\""}}},
      {"evened out", "a\nb;c;d\ne;f\n", {{L"a", L"", L""}, {L"b", L"c", L"d"}, {L"e", L"f", L""}}},
      {"empty line filled", "a;b\n\nc\n", {{L"a", L"b"}, {L"", L""}, {L"c", L""}}},
      {"four line feeds", "\n\n\n\n", {{}, {}, {}, {}}},
      {"last line without LF", "a;b\nc;d", {{L"a", L"b"}, {L"c", L"d"}}},
      {"CR LF", "a;b\r\nc;d\r\n", {{L"a", L"b"}, {L"c", L"d"}}},
      {"lone CR kept", "a\rb;c\n", {{L"a\rb", L"c"}}},
      {"three bytes plus line end", "a;b\nc", {{L"a", L"b"}, {L"c", L""}}},
  });
}

// A first line of exactly "sep=" and one character sets the separator and is no row; "sep=,," has
// one character too many and stays data. Otherwise a known header at the start of the first line
// lets the character after it become the separator, if that is an accepted candidate with more
// text behind it: a comma is, a bar is not, though "sep=|" works. With headers a and a,b the line
// a,b;c first gives a comma, then a semicolon, which stands.
TEST(CsvImportSeparator, SepLineAndKnownHeaders) {
  run_cases(
      {
          {"sep line", "sep=,\na,b\n", {{L"a", L"b"}}},
          {"sep line with tab", "sep=\t\na\tb;c\n", {{L"a", L"b;c"}}},
          {"sep line only", "sep=,\n", {}},
          {"upper case is data", "SEP=;\na,b\n", {{L"SEP="}, {L"a,b"}}},
          {"six characters is data", "sep=,,\na,b\n", {{L"sep=,,"}, {L"a,b"}}},
          {"sep line with CR LF", "sep=|\r\nx|y\r\n", {{L"x", L"y"}}},
          {"header then comma", "Version:,17.2\n", {{L"Version:", L"17.2"}}},
          {"quoted header then comma", "\"Version:\",17.2\n", {{L"Version:", L"17.2"}}},
          {"header case ignored", "VERSION:\t17.2\n", {{L"VERSION:", L"17.2"}}},
          {"header then unknown candidate", "Version:|17.2\n", {{L"Version:|17.2"}}},
          {"header then circumflex", "Version:^1^2\n", {{L"Version:", L"1", L"2"}}},
          {"header then blank", "Version: 1 2\n", {{L"Version:", L"1", L"2"}}},
          {"line too short for a candidate", "Version:,\n", {{L"Version:,"}}},
          {"header elsewhere", "x,Version:,1\n", {{L"x,Version:,1"}}},
      },
      {L"Version:"});

  // Headers are tried in ascending order; a later one overrides an earlier one.
  run_cases({{"later header wins", "a,b;c\n", {{L"a,b", L"c"}}},
             {"earlier header when the later fails", "a,x\n", {{L"a", L"x"}}}},
            {L"a", L"a,b"});
  // An empty header matches only in quotes.
  run_cases({{"empty quoted header", "\"\",x\n", {{L"", L"x"}}},
             {"empty header unquoted", ",x;y\n", {{L",x", L"y"}}}},
            {L""});
}

// A byte order mark decides the encoding. Without one, zero bytes at alternate places point to
// UTF-16 and their side gives the byte order; other bytes are read as UTF-8 if they are valid,
// else as Windows-1252. So C3 A4 is the single character E4, but 81 C3 A4 is not valid UTF-8 and
// stays three characters. Characters beyond U+FFFF are expected as two surrogate elements, also
// where wchar_t is wide enough for one. Literals with zero bytes need an explicit length, or the
// string would end at the first zero.
TEST(CsvImportEncoding, ByteOrderMarksAndZeroBytePatterns) {
  const std::string bom8 = "\xEF\xBB\xBF";
  const std::string le_bom = "\xFF\xFE", be_bom = "\xFE\xFF";
  run_cases({
      {"UTF-8 with mark and sep line", bom8 + "sep=|\nx|y\n", {{L"x", L"y"}}},
      {"UTF-8 with mark", bom8 + "\xC3\xA4;\xE2\x82\xAC\n", {{{0xE4}, {0x20AC}}}},
      {"UTF-8 beyond U+FFFF", bom8 + "\xF0\x9F\x98\x80;x\n", {{{0xD83D, 0xDE00}, L"x"}}},
      {"valid UTF-8 without mark", "\xC3\xA4;b\n", {{{0xE4}, L"b"}}},
      {"8-bit Windows-1252", "\xE4\xF6;\x80\n", {{{0xE4, 0xF6}, {0x20AC}}}},
      {"8-bit undefined code kept", "\x81\xC3\xA4\n", {{{0x81, 0xC3, 0xA4}}}},
      {"EF BB without BF is 8-bit", "\xEF\xBB;a\n", {{{0xEF, 0xBB}, L"a"}}},
      {"UTF-16 LE with mark",
       le_bom + utf16_bytes("a;b\r\nc;d\r\n", false),
       {{L"a", L"b"}, {L"c", L"d"}}},
      {"UTF-16 BE with mark", be_bom + utf16_bytes("a;b\nc;d", true), {{L"a", L"b"}, {L"c", L"d"}}},
      {"UTF-16 LE without mark", utf16_bytes("ab;c\n", false), {{L"ab", L"c"}}},
      {"UTF-16 BE without mark", utf16_bytes("ab;c\n", true), {{L"ab", L"c"}}},
      {"UTF-16 sep line with CR LF",
       le_bom + utf16_bytes("sep=,\r\nx,y\r\n", false),
       {{L"x", L"y"}}},
      {"UTF-16 non-ASCII",
       le_bom + std::string("\xE4\x00;\x00\xAC\x20\n\x00", 8),
       {{{0xE4}, {0x20AC}}}},
      {"UTF-16 surrogate pair",
       le_bom + std::string("\x3D\xD8\x00\xDE\n\x00", 6),
       {{{0xD83D, 0xDE00}}}},
      {"mark only with line feed", bom8 + "\n", {{}}},
  });
}

// Bytes that the detected decoding rejects name their line; no partial table comes back.
TEST(CsvImportEncoding, InvalidBytesNameTheirLine) {
  const std::string bom8 = "\xEF\xBB\xBF";
  const std::string le_bom = "\xFF\xFE";
  struct BadCase {
    const char* name;
    std::string bytes;
    std::string message;
    std::uint32_t line;
  };
  const BadCase cases[] = {
      {"stray continuation byte", bom8 + "a;b\nc;d\ne\x80;f\n", "invalid UTF-8 text in line 3", 3},
      {"truncated sequence before line end", bom8 + "a\xC3\nb\n", "invalid UTF-8 text in line 1",
       1},
      {"truncated sequence at end", bom8 + "a\nb\xE2\x82", "invalid UTF-8 text in line 2", 2},
      {"sep line counts", bom8 + "sep=,\nx\xFF\n", "invalid UTF-8 text in line 2", 2},
      {"encoded surrogate", bom8 + "\xED\xA0\x80\n", "invalid UTF-8 text in line 1", 1},
      {"lone high surrogate", le_bom + utf16_bytes("a\n", false) + std::string("\x00\xD8\n\x00", 4),
       "invalid UTF-16 text in line 2", 2},
      {"lone low surrogate", le_bom + std::string("\x00\xDC", 2), "invalid UTF-16 text in line 1",
       1},
      {"odd trailing byte", le_bom + utf16_bytes("a\nb", false) + "x",
       "invalid UTF-16 text in line 2", 2},
      {"odd byte after line end", le_bom + utf16_bytes("a\nb\n", false) + "x",
       "invalid UTF-16 text in line 3", 3},
  };
  TempDir dir;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write("bad.csv", c.bytes);
    try {
      CsvImport::create(from_path(file))->import();
      ADD_FAILURE() << "no error";
    } catch (const FileInputException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.line(), c.line);
      const std::runtime_error& base = e;  // callers catch std::runtime_error
      EXPECT_EQ(std::string(base.what()), c.message);
    }
  }
}

TEST(CsvImportErrors, FixedMessages) {
  TempDir dir;
  // Expects a plain std::runtime_error, since these failures belong to no line. FileInputException
  // derives from it and must be caught first, or the second handler would accept it unnoticed.
  const auto check = [](const std::filesystem::path& path, const std::string& message) {
    SCOPED_TRACE(path.string());
    auto importer = CsvImport::create(from_path(path));  // never touches the file system
    ASSERT_TRUE(importer);
    try {
      importer->import();
      ADD_FAILURE() << "no error";
    } catch (const FileInputException& e) {
      ADD_FAILURE() << "unexpected " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  check(dir.path() / "missing.csv", "file does not exist");
  // A folder exists, so it passes the check for a missing file and fails only when opened.
  check(dir.path(), "failed to open file");
  // Files of zero and three bytes are refused, even if the three are a complete mark. Four bytes
  // are enough: "a;b\n" imports.
  check(dir.write("short.csv", "a;b"), "failed to read BOM");
  check(dir.write("empty.csv", ""), "failed to read BOM");
  check(dir.write("bom.csv", "\xEF\xBB\xBF"), "failed to read BOM");
  if (geteuid() != 0) {  // root reads anything
    const auto locked = dir.write("locked.csv", "a;b\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    check(locked, "failed to open file");
  }
}

TEST(CsvImportErrors, DanglingSymbolicLinkDoesNotExist) {
  TempDir dir;
  // The link is there but its target is not. The answer concerns the target, so the message is
  // that of a missing file and not of a failed open.
  std::filesystem::create_symlink(dir.path() / "nowhere.csv", dir.path() / "link.csv");
  try {
    CsvImport::create(from_path(dir.path() / "link.csv"))->import();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "file does not exist");
  }
}

TEST(CsvImportFile, EachImportReadsTheFileAnew) {
  TempDir dir;
  const auto file = dir.write("t.csv", "a;b\n");
  // One importer serves all three calls. The second must show the rewritten bytes, and the third
  // shows that known headers belong to the call: the same file is split at the comma only when
  // "Version:" is passed.
  auto importer = CsvImport::create(from_path(file));
  EXPECT_EQ(to_rows(*importer->import()), (Rows{{L"a", L"b"}}));
  dir.write("t.csv", "Version:,1\nx,y\n");
  EXPECT_EQ(to_rows(*importer->import()), (Rows{{L"Version:,1"}, {L"x,y"}}));
  EXPECT_EQ(to_rows(*importer->import({L"Version:"})), (Rows{{L"Version:", L"1"}, {L"x", L"y"}}));
}

TEST(CsvImportFile, NonAsciiPathIsFound) {
  TempDir dir;
  // C3 A4 is one non-ASCII letter in UTF-8. The name has to survive from_path and the importer's
  // own use of the path, or the file would count as missing.
  const auto file = dir.write("t\xC3\xA4.csv", "a;b\n");
  EXPECT_EQ(to_rows(*CsvImport::create(from_path(file))->import()), (Rows{{L"a", L"b"}}));
}
