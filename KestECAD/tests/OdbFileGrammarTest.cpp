// The ODB++ file grammars, the import failure's user text and opening files.

#include <gtest/gtest.h>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/FileParser.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/text/TextUtils.h"

#include <filesystem>
#include <fstream>

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// "name@line{key=value@line;...}" per record, names "-" when unnamed.
std::wstring describe_structured(const StructuredTextFile& file) {
  std::wstring out;
  for (const auto& record : file.records) {
    // An expression outside a block forms an unnamed record of its own, while a block is one named
    // record that carries the line of its opening brace. "A=1" and "B=2" on two lines therefore
    // give two "-" records.
    out += (record.has_name() ? record.name : L"-") + L"@" + std::to_wstring(record.line) + L"{";
    for (const auto& e : record.expressions)
      out += e.key + L"=" + e.value + L"@" + std::to_wstring(e.line) + L";";
    out += L"}";
  }
  return out;
}

// "line:field|field;" per record.
std::wstring describe_records(const LineRecordFile& file) {
  std::wstring out;
  for (const auto& record : file.records) {
    out += std::to_wstring(record.line) + L":";
    for (size_t i = 0; i < record.fields.size(); ++i)
      out += (i ? L"|" : L"") + record.fields[i];
    // This semicolon ends a record, but a semicolon can also be a field. In "1:T|;|a|,|b;" the
    // first one was read from the file and the last one is this mark.
    out += L";";
  }
  return out;
}

// A case either parses or fails, and fail_line decides which. When it is set, expected is left
// empty and not compared. Lines start at 1, so -1 cannot be mistaken for one.
struct GrammarCase {
  const char* name;
  std::string text;
  std::wstring expected;       // described file, when it parses
  std::int32_t fail_line = -1;  // line of the failure, -1 when it parses
};

}  // namespace

TEST(OdbImportExceptionTest, UserMessageTable) {
  struct Case {
    std::wstring job, file;
    std::int32_t line;
    std::wstring expected;
  } cases[] = {
      {L"C:\\jobs\\a", L"C:\\jobs\\a/steps/pcb/layers/top/features", 12,
       L"Error parsing ODB++ file: /steps/pcb/layers/top/features:12"},
      {L"C:\\jobs\\a", L"/matrix/matrix", 0, L"Error parsing ODB++ file: /matrix/matrix"},
      {L"/job", L"/job", 0, L"Error parsing ODB++ file: "},
      {L"/Job", L"/job/misc/info", 3, L"Error parsing ODB++ file: /job/misc/info:3"},
      {L"/job", L"", 7, L"Error parsing ODB++ at unknown file"},
      {L"/job/long/root", L"/job", 2, L"Error parsing ODB++ file: /job:2"},
  };
  for (const auto& c : cases) {
    OdbImportExceptionRelease e(KEST_ODB_SITE, c.file, c.line);
    EXPECT_EQ(e.user_message(c.job), c.expected) << c.file;
  }
}

TEST(OdbImportExceptionTest, SiteIsKeptAndFileSetLater) {
  OdbImportExceptionRelease e(KEST_ODB_SITE, 4);
  // The site macro records where the exception was created, and the origin keeps just the source
  // file's name without its directories. The failure tables compare with that short name.
  EXPECT_EQ(e.origin_file(), "OdbFileGrammarTest.cpp");
  EXPECT_GT(e.origin_line(), 0);
  EXPECT_EQ(e.user_message(L"/j"), L"Error parsing ODB++ at unknown file");
  e.set_file(L"/j/misc/info");
  OdbImportExceptionRelease copy(e);
  EXPECT_EQ(copy.user_message(L"/j"), L"Error parsing ODB++ file: /misc/info:4");
  copy.set_line(0);
  EXPECT_EQ(copy.user_message(L"/j"), L"Error parsing ODB++ file: /misc/info");
  // set_line changes the line in the ODB++ file. The line in the C++ source where the error arose
  // is separate and survives both the copy and the change.
  EXPECT_EQ(copy.origin_line(), e.origin_line());
}

// The text a generic handler shows is the message, then the reason; never the type's name.
TEST(OdbImportExceptionTest, WhatIsTheMessageAndTheReason) {
  OdbImportExceptionRelease e(KEST_ODB_SITE);
  EXPECT_STREQ(e.what(), "Error parsing ODB++ at unknown file");
  e.set_file(L"/matrix/matrix");
  e.set_line(7);
  // what() is not given a job path, so it shows the file as stored. It must follow later calls of
  // set_file and set_line, not keep the text from construction.
  EXPECT_STREQ(e.what(), "Error parsing ODB++ file: /matrix/matrix:7");
  // The reason is attached to a temporary copy, so e stays without one, as the last check
  // confirms.
  const OdbImportExceptionRelease copy = OdbImportExceptionRelease(e).with_reason(L"Layer 'T\u00f6p' refused");
  EXPECT_EQ(copy.reason(), L"Layer 'T\u00f6p' refused");
  // what() returns UTF-8, so the one wide character U+00F6 becomes the two bytes C3 B6.
  // user_message() leaves the reason out, and a caller who wants to show it must ask for reason().
  EXPECT_STREQ(copy.what(), "Error parsing ODB++ file: /matrix/matrix:7: Layer 'T\xc3\xb6p' refused");
  EXPECT_EQ(copy.user_message(L""), L"Error parsing ODB++ file: /matrix/matrix:7");
  EXPECT_TRUE(e.reason().empty());
}

TEST(OdbStructuredTextGrammarTest, CaseTable) {
  // The first = splits key from value, and both are trimmed. A line ending in { opens a block even
  // if it contains =, so "K=v{" opens a block named "K=v". A closing brace must stand alone on its
  // line, blocks do not nest, and one still open at the end of the file is accepted. Comments and
  // blank lines yield nothing but still count as lines. Bytes from 0x80 up, such as 0xA0, become
  // the character of the same number.
  const GrammarCase cases[] = {
      {"last line without LF", "A=1\nB=2", L"-@1{A=1@1;}-@2{B=2@2;}"},
      {"trimmed key and value", "  KEY  =  a b  \n", L"-@1{KEY=a b@1;}"},
      {"second = stays in value", "K=a=b\n", L"-@1{K=a=b@1;}"},
      {"empty value and empty key", "K=\n=v\n", L"-@1{K=@1;}-@2{=v@2;}"},
      {"key with blank", "MY KEY=1\n", L"", 1},
      {"block name with blank", "X=1\nBL OCK {\n", L"", 2},
      {"only an opening brace", "{\n", L"", 1},
      {"closing line with more text", "B {\nK=1\nx}\n", L"", 3},
      {"second opening line", "B {\nC {\n", L"", 2},
      {"closing brace outside a block", "K=1}\n", L"", 1},
      {"value ending in brace inside block", "B {\nK=v}\n", L"", 2},
      {"line without =", "B {\nK 1\n}\n", L"", 2},
      {"block open at the end", "B {\nK=1\n", L"B@1{K=1@2;}"},
      {"value ending in { opens a block", "K=v{\nX=1\n}\n", L"K=v@1{X=1@2;}"},
      {"block with blanks around", "  STEP {  \n  NAME = pcb \n  }  \nZ=0\n",
       L"STEP@1{NAME=pcb@2;}-@4{Z=0@4;}"},
      {"comments and blanks count", "# head\n\nK=1\n  # x\nL=a#b\n", L"-@3{K=1@3;}-@5{L=a#b@5;}"},
      {"CR LF endings", "A=1\r\nB {\r\nC=2\r\n}\r\n", L"-@1{A=1@1;}B@2{C=2@3;}"},
      {"tab in block name is not tested", "A\tB {\n}\n", L"A\tB@1{}"},
      {"0xA0 and 0x85 are not blanks", "K=\xA0v\x85\n", L"-@1{K=\u00A0v\u0085@1;}"},
      {"empty file", "", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two kinds of case take different paths because a failing parse throws and leaves no file
    // to describe.
    if (c.fail_line < 0) {
      EXPECT_EQ(describe_structured(parse_structured_text(c.text)), c.expected);
    } else {
      const auto failure = odb_failure_of([&] { parse_structured_text(c.text); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->origin_file, "FileParser.cpp");
      EXPECT_EQ(failure->line, c.fail_line);
    }
  }
}

TEST(OdbStructuredTextGrammarTest, RequireNamedAndUnnamed) {
  const auto file = parse_structured_text("A=1\nB {\n}\n");
  EXPECT_NO_THROW(file.records[0].require_unnamed());
  EXPECT_NO_THROW(file.records[1].require_named());
  auto f1 = odb_failure_of([&] { file.records[0].require_named(); });
  auto f2 = odb_failure_of([&] { file.records[1].require_unnamed(); });
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->line, 1);
  EXPECT_EQ(f2->line, 2);
}

TEST(OdbLineRecordGrammarTest, CaseTable) {
  // A comma separates fields only after a semicolon has been seen in the same line: "A 1,2" has
  // two fields, while "T ;a,b" has five, separators included. A quote closes a field when a blank,
  // an active separator or the end of the line follows. In 'a'b c' the second quote is followed by
  // b, so it is text and the field runs on to the last quote.
  const GrammarCase cases[] = {
      {"pad with attributes", "P 1.0 2.0 3 P 0 0;1=2,3\n",
       L"1:P|1.0|2.0|3|P|0|0|;|1=2|,|3;"},
      {"quoted field keeps quotes", "X 'A B;C' 1\n", L"1:X|'A B;C'|1;"},
      {"comma before semicolon is text", "A 1,2\n", L"1:A|1,2;"},
      {"separators are fields", "T ;a,b\n", L"1:T|;|a|,|b;"},
      {"attribute lines are records", "#@ 0 name\n#& 1 text\n# comment\n\nL 1\n",
       L"1:#@|0|name;2:#&|1|text;5:L|1;"},
      {"quote without closing quote", "T 'abc\n", L"1:T|'abc;"},
      {"inner quote not followed by blank", "T 'a'b c' d\n", L"1:T|'a'b c'|d;"},
      {"quote before comma while comma is off", "T 'x',y\n", L"1:T|'x',y;"},
      {"quote before comma while comma is on", "T ; 'x',y\n", L"1:T|;|'x'|,|y;"},
      {"quote inside plain field", "T ab'c d\n", L"1:T|ab'c|d;"},
      {"two quotes alone", "T ''\n", L"1:T|'';"},
      {"tabs and CR LF", "A\t1\r\nB  2 \r\n", L"1:A|1;2:B|2;"},
      {"last line without LF", "A 1\nB 2", L"1:A|1;2:B|2;"},
      {"0xA0 is not a blank", "A\xA0" "B 1\n", L"1:A\u00A0B|1;"},
      {"hash inside a line", "T #x\n", L"1:T|#x;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_records(parse_line_records(c.text)), c.expected);
  }
}

TEST(OdbLineRecordGrammarTest, LongLineIsCutAndWarned) {
  // "L" and chunks of a blank and 8 digits: 155 whole chunks end at character 1396, the
  // 156th is cut after "123".
  std::string line = "L";
  while (line.size() < 2000) line += " 12345678";
  // The loop adds nine characters at a time and may overshoot, so the length is set to exactly
  // 2000, well past the 1400 that are kept.
  line.resize(2000);
  // The recorder has to exist before the file is parsed, since the warning is raised during
  // parsing.
  OdbWarningRecorder recorder;
  OdbJobWriter writer;
  const auto relative = writer.write_layer_features("pcb", "top", "A 1\n" + line + "\n");
  LineRecordParser parser(0, std::make_shared<PassThroughOdbUnzipper>());
  const auto file = parser.parse_file(writer.root() + relative);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->records.size(), 2u);
  const auto& fields = file->records[1].fields;
  // The 157 fields are the L, 155 whole numbers and the cut one. After character 1396 there is
  // room for four more: a blank and "123".
  ASSERT_EQ(fields.size(), 157u);
  EXPECT_EQ(fields[155], L"12345678");
  EXPECT_EQ(fields[156], L"123");
  ASSERT_EQ(recorder.warnings().size(), 1u);
  // The warning names the file and the line that was cut, so a user can find it; the short first
  // line causes none.
  EXPECT_NE(recorder.warnings()[0].find(relative + L":2"), std::wstring::npos)
      << recorder.warnings()[0];
}

TEST(OdbLineRecordGrammarTest, LineOfExactly1400CharactersIsNotWarned) {
  // Two characters and 1398 more make exactly 1400. The limit is inclusive, so nothing is lost and
  // no warning is due.
  std::string line = "L " + std::string(1398, 'x');
  OdbWarningRecorder recorder;
  const auto file = parse_line_records(line + "\n");
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].fields[1].size(), 1398u);
  EXPECT_TRUE(recorder.warnings().empty());
}

// A features file that holds one line of 384 MiB (zero bytes of a sparse file, as a small
// archive can unpack): the line is cut without being held whole, under 1 GiB of address
// space. A structured text file with a line past its limit fails at that line.
TEST(OdbLineRecordGrammarTest, HugeLineIsReadWithinBoundedMemory) {
  OdbJobWriter writer;
  const std::wstring relative = writer.write_layer_features("pcb", "top", "A=1\n");
  const std::filesystem::path path = KestUtil::to_path(writer.root() + relative);
  std::filesystem::resize_file(path, std::uintmax_t{384} << 20);
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate) << "\nB 2\n";
  const std::string lines = limited_child::result_within_one_gib(
      [&] {
        LineRecordParser parser(0, std::make_shared<PassThroughOdbUnzipper>());
        const auto file = parser.parse_file(writer.root() + relative);
        if (!file) return std::string("none");
        // The first eight characters, "1:A=1;2:", show that both records have the right line
        // numbers and leave out the 1400 zero characters that follow.
        return KestUtil::wide_to_utf8(describe_records(*file).substr(0, 8)) + "/" +
               std::to_string(file->records.size()) + "/" +
               std::to_string(file->records[1].fields.front().size()) + "/" +
               KestUtil::wide_to_utf8(file->records[2].fields.front());
      },
      60);
  // There are three records: the short line, the long one cut to a single field of 1400
  // characters, because zero bytes are not blanks, and B. Finding B shows that the rest of the
  // long line was skipped and not read as further records.
  EXPECT_EQ(lines, "1:A=1;2:/3/1400/B");

  // With "B=" in front, the second line is two bytes longer than the limit. Unlike a line record,
  // it is not cut but refused, so no shortened value can pass as the real one.
  const std::wstring text = writer.write_file("/misc/info", "A=1\nB=" + std::string(StructuredTextParser::max_line_bytes, 'x') + "\n");
  StructuredTextParser parser(0, std::make_shared<PassThroughOdbUnzipper>());
  const auto failure = odb_failure_of([&] { parser.parse_file(writer.root() + text); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->line, 2);
  EXPECT_EQ(failure->origin_file, "FileParser.cpp");
}

// A job file past the size limit (sparse here, as a small archive can unpack one) is refused
// before any record is read.
TEST(OdbFileParserTest, FileBeyondTheSizeLimitIsRefusedBeforeReading) {
  OdbJobWriter writer;
  const std::wstring relative = writer.write_layer_features("pcb", "top", "A 1\n");
  const std::filesystem::path path = KestUtil::to_path(writer.root() + relative);
  // One byte over the limit is enough to be refused. Growing the file this way writes no data, so
  // the test stays quick on file systems with sparse files.
  std::filesystem::resize_file(path, LineRecordParser::max_file_bytes + 1);
  LineRecordParser parser(0, std::make_shared<PassThroughOdbUnzipper>());
  const auto failure = odb_failure_of([&] { parser.parse_file(writer.root() + relative); }, writer.root());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->file, relative);
  // The size is checked before any line is read, so there is no line to report and the failure has
  // 0.
  EXPECT_EQ(failure->line, 0);
  EXPECT_EQ(failure->origin_file, "FileParser.cpp");
}

TEST(OdbFileParserTest, OpeningFiles) {
  OdbJobWriter writer;
  auto unzipper = std::make_shared<PassThroughOdbUnzipper>();
  const std::wstring absent = writer.root() + L"/misc/none";

  // With 1 an absent file is a normal result and parse_file returns nothing. With 0, as in the
  // next parser, the same path is an error.
  StructuredTextParser optional_parser(1, unzipper);
  EXPECT_FALSE(optional_parser.parse_file(absent));

  StructuredTextParser required_parser(0, unzipper);
  const auto missing = odb_failure_of([&] { required_parser.parse_file(absent); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->origin_file, "FileParser.cpp");
  // No job root is passed to odb_failure_of here, so the failure keeps the full path it was opened
  // with.
  EXPECT_EQ(missing->file, absent);
  EXPECT_EQ(missing->line, 0);

  const std::wstring info = writer.root() + writer.write_info("A=1\n");
  // The parser keeps state between calls: made with 2, it reads the file the first time and
  // refuses to read it again. Code that needs the content twice must keep the first result.
  StructuredTextParser once(2, unzipper);
  ASSERT_TRUE(once.parse_file(info));
  const auto second = odb_failure_of([&] { once.parse_file(info); });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->origin_file, "FileParser.cpp");
  EXPECT_EQ(second->file, info);

  // A grammar failure carries the path it was read from.
  const std::wstring bad = writer.root() + writer.write_job_attrlist("A=1\nB 2\n");
  StructuredTextParser reader(1, unzipper);
  const auto grammar = odb_failure_of([&] { reader.parse_file(bad); });
  ASSERT_TRUE(grammar);
  EXPECT_EQ(grammar->file, bad);
  EXPECT_EQ(grammar->line, 2);
}

TEST(OdbFileParserTest, CrLfFileReadsLikeLfFile) {
  const std::string lf = "UNITS=MM\nB {\n K = v \n}\n";
  std::string crlf;
  // Each line feed becomes a CR LF pair. The descriptions contain line numbers, so the comparison
  // also shows that the added CR neither counts as a line nor stays at the end of a value.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(describe_structured(parse_structured_text(crlf)),
            describe_structured(parse_structured_text(lf)));
  const std::string records = "P 1 2 3 P 0 0;0=1\nL 0 0 1 1 r1 P 0\n";
  std::string records_crlf;
  for (char c : records) records_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(describe_records(parse_line_records(records_crlf)),
            describe_records(parse_line_records(records)));
}

TEST(OdbFileParserTest, PassThroughUnzipperYieldsRegularFilesOnly) {
  OdbJobWriter writer;
  const std::wstring info = writer.root() + writer.write_info("A=1\n");
  PassThroughOdbUnzipper unzipper;
  // Nothing is unpacked, so the path returned is the one passed in. A caller must not treat the
  // result as a temporary file that it may delete.
  EXPECT_EQ(unzipper.unzip(KestUtil::to_path(info)), KestUtil::to_path(info));
  // A directory and a name that does not exist both give no path. The parser can therefore handle
  // them alike, as the end of this test shows.
  EXPECT_FALSE(unzipper.unzip(KestUtil::to_path(writer.root() + L"/misc")));
  EXPECT_FALSE(unzipper.unzip(KestUtil::to_path(writer.root() + L"/misc/info.Z")));
  // A directory in place of a required file is a missing file, shown relative to the job.
  StructuredTextParser parser(0, std::make_shared<PassThroughOdbUnzipper>());
  // The exception is caught here by hand because the test needs user_message() from the object
  // itself. FAIL() records the failure and returns without throwing, so the handler below cannot
  // hide it.
  try {
    parser.parse_file(writer.root() + L"/misc");
    FAIL() << "a directory was read as a file";
  } catch (const OdbImportExceptionRelease& e) {
    EXPECT_EQ(e.user_message(writer.root()), L"Error parsing ODB++ file: /misc");
  }
}
