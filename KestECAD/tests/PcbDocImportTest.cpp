// The ASCII PcbDoc record reader: line endings, record lines and continuations, wanted kinds,
// values, and the files it refuses.

#include <gtest/gtest.h>

#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/FileInputException.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;

namespace {

// "Kind@line{key=value;...}" per record, kinds and keys sorted, values with \n shown as "\\n".
std::wstring describe_records(const PcbDocRecords& records) {
  std::vector<std::wstring> kinds;
  for (const auto& [kind, list] : records.by_kind) kinds.push_back(kind);
  // The kinds are sorted so that the expected text does not depend on the order in which the map
  // yields them.
  std::sort(kinds.begin(), kinds.end());
  std::wstring out;
  for (const auto& kind : kinds) {
    // The pointer can be dereferenced without a check because the kind was just taken from
    // by_kind. Records of one kind keep their order in the file and are not sorted.
    for (const PcbDocRecord& r : *records.records_of(kind)) {
      std::vector<std::wstring> fields;
      for (const auto& [k, v] : r.fields) {
        std::wstring shown = v;
        // Continuation lines put real newlines into values. Showing them as a backslash and an n
        // keeps the expected texts on one line.
        KestUtil::replace_all(shown, L"\n", L"\\n");
        fields.push_back(k + L"=" + shown);
      }
      std::sort(fields.begin(), fields.end());
      // r.line is the line on which the record starts, even if its fields run on over later lines.
      out += kind + L"@" + std::to_wstring(r.line) + L"{";
      for (const auto& f : fields) out += f + L";";
      out += L"}";
    }
  }
  return out;
}

std::wstring read_pcb_doc_text(const RuleFiles& files, const std::string& text,
                               const std::unordered_set<std::wstring>& kinds = {}) {
  // An empty set of kinds asks for every kind, which is why most cases can leave it as {}.
  auto import = make_pcb_doc_import(files.write("board.PcbDoc", text));
  return describe_records(*read_pcb_doc_records(*import, kinds));
}

}  // namespace

TEST(PcbDocImportTest, RecordsTable) {
  struct Case {
    const char* name;
    std::string text;
    // The kind is compared with case, so RECORD=component is not taken for Component, although the
    // key itself may be written as record. Pieces of a kind that was not asked for are not
    // checked.
    std::unordered_set<std::wstring> kinds;
    std::wstring expected;
  } cases[] = {
      {"empty file", "", {}, L""},
      {"empty lines only", "\n\r\n\r\n", {}, L""},
      {"LF lines", "|RECORD=Board|A=1\n|RECORD=Component|ID=1\n", {},
       L"Board@1{A=1;RECORD=Board;}Component@2{ID=1;RECORD=Component;}"},
      {"CR LF lines", "|RECORD=Board|A=1\r\n|RECORD=Component|ID=1\r\n", {},
       L"Board@1{A=1;RECORD=Board;}Component@2{ID=1;RECORD=Component;}"},
      {"CR lines", "|RECORD=Board|A=1\r|RECORD=Component|ID=1\r", {},
       L"Board@1{A=1;RECORD=Board;}Component@2{ID=1;RECORD=Component;}"},
      {"no final terminator", "|RECORD=Board|A=1", {}, L"Board@1{A=1;RECORD=Board;}"},
      {"first of a repeated key wins", "|RECORD=Component|ID=1|ID=2\n", {}, L"Component@1{ID=1;RECORD=Component;}"},
      {"lower-case introduction without bar", "record=Track|A=1\n", {}, L"Track@1{A=1;record=Track;}"},
      {"wanted kinds only, case-sensitive", "|RECORD=Board|A=1\n|RECORD=component|B=2\n|RECORD=Component|C=3\n",
       {L"Component"}, L"Component@3{C=3;RECORD=Component;}"},
      {"continuation extends the last value",
       "|RECORD=Rule|NAME=a\nb|GAP=10mil\n\n|RECORD=Rule|NAME=c\n", {},
       L"Rule@1{GAP=10mil\\n;NAME=a\\nb;RECORD=Rule;}Rule@4{NAME=c;RECORD=Rule;}"},
      {"value holds equals signs and pieces without equals are ignored",
       "||RECORD=X||K=a=b|lonely|\n", {}, L"X@1{K=a=b;RECORD=X;}"},
      {"keys and values untrimmed", "|RECORD=X| K = v |\n", {}, L"X@1{ K = v ;RECORD=X;}"},
      {"Latin-1 bytes", "|RECORD=X|N=\xB5\xE4\n", {}, L"X@1{N=\u00B5\u00E4;RECORD=X;}"},
      {"bare RECORD= starts nothing and continues", "|RECORD=X|A=1\n|RECORD=|B=2\n", {},
       L"X@1{A=1\\n;B=2;RECORD=X;}"},
      {"unwanted record with a keyless piece passes", "|RECORD=Board|=oops\n|RECORD=Rule|A=1\n", {L"Rule"},
       L"Rule@2{A=1;RECORD=Rule;}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    EXPECT_EQ(read_pcb_doc_text(files, c.text, c.kinds), c.expected);
  }
}

TEST(PcbDocImportTest, FailuresTable) {
  struct Case {
    const char* name;
    // The compound document passes the length 11 explicitly, since its text holds zero bytes at
    // which a plain literal would end.
    std::string text;
    std::string expected;
  } cases[] = {
      {"compound document", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0", 11),
       "only PcbDoc files in ASCII representation can be used!"},
      {"plain text on line 3", "\n\nhello world\n|RECORD=X|A=1\n", "error in line 1"},
      {"leading blank before RECORD", " |RECORD=X|A=1\n", "error in line 1"},
      {"assignment before any bar in a continuation", "|RECORD=X|A=1\nB=2|C=3\n", "error in line 2"},
      {"record without leading bar cannot be continued", "RECORD=X|A=1\nmore\n", "error in line 2"},
      {"keyless piece in a wanted record", "\n|RECORD=Rule|A=1\n|=oops\n", "Invalid assignment '=oops' in line 2"},
      {"keyless Latin-1 piece in UTF-8", "|RECORD=Rule|=\xE4\n", "Invalid assignment '=\xC3\xA4' in line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // One import object is read three times below, and each read has to fail afresh in the same
    // way.
    auto import = make_pcb_doc_import(files.write("board.PcbDoc", c.text));
    // The import object throws the reader's own exception; the public read hands on its text.
    EXPECT_THROW(import->read({}), KestUtil::FileInputException);
    EXPECT_EQ(runtime_error_of([&] { read_pcb_doc_records(*import, {}); }), c.expected);
    // The more specific handler comes first; behind a handler for std::runtime_error it could
    // never run if its type derives from that. The empty second handler is the expected outcome.
    try {
      read_pcb_doc_records(*import, {});
    } catch (const KestUtil::FileInputException&) {
      ADD_FAILURE() << "handed on as the reader's own exception";
    } catch (const std::runtime_error&) {
    }
  }
  RuleFiles files;
  auto missing = make_pcb_doc_import(files.missing("none.PcbDoc"));
  EXPECT_EQ(runtime_error_of([&] { read_pcb_doc_records(*missing, {}); }), "file does not exist");
  // A folder cannot be read as a file.
  const std::wstring probe = files.write("probe", "");
  // Cuts six characters, the separator and the five letters of "probe", which leaves the path of
  // the folder itself.
  auto folder = make_pcb_doc_import(probe.substr(0, probe.size() - 6));
  EXPECT_EQ(runtime_error_of([&] { read_pcb_doc_records(*folder, {}); }), "error in line 1");
}

// field() gives the raw text with its blanks, text() trims it, and mils() needs a plain decimal
// number directly followed by the unit in either case. So " 12.5MIL " gives 12.5, while a blank
// before the unit, a comma, an exponent, another unit, no unit, "nan" or no digits give nothing.
TEST(PcbDocImportTest, FieldTextAndMils) {
  RuleFiles files;
  auto import = make_pcb_doc_import(files.write(
      "b.PcbDoc",
      "|RECORD=X|A= 12.5MIL |B=12.5 mil|C=12,5mil|D=1e2mil|E=12.5mm|F=12|G=-3mil|H=nanmil|I=mil|a=1mil\n"));
  const auto records = read_pcb_doc_records(*import, {});
  // A reference into the records, so the object returned by the read has to stay alive as long as
  // r is used.
  const PcbDocRecord& r = records->records_of(L"X")->front();
  EXPECT_EQ(r.field(L"A"), L" 12.5MIL ");
  EXPECT_EQ(r.text(L"A"), L"12.5MIL");
  EXPECT_EQ(r.field(L"Z"), std::nullopt);
  struct Case {
    const wchar_t* key;
    std::optional<double> expected;
  } cases[] = {{L"A", 12.5},         {L"B", std::nullopt}, {L"C", std::nullopt}, {L"D", std::nullopt},
               {L"E", std::nullopt}, {L"F", std::nullopt}, {L"G", -3.0},         {L"H", std::nullopt},
               {L"I", std::nullopt}, {L"Z", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(KestUtil::wide_to_utf8(c.key));
    // Exact comparison works here, as 12.5 and -3 have exact binary forms.
    EXPECT_EQ(r.mils(c.key), c.expected);
  }
  // Keys are case-sensitive.
  EXPECT_EQ(r.text(L"A"), L"12.5MIL");
  // The record holds both A and a, so a lookup that ignored case could return 1 here.
  EXPECT_EQ(r.mils(L"A"), 12.5);
  EXPECT_EQ(r.text(L"a"), L"1mil");
  // A kind that does not occur gives a null pointer, not an empty list, so callers have to check
  // before dereferencing.
  EXPECT_EQ(records->records_of(L"Y"), nullptr);
}
