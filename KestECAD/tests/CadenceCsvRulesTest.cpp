// Cadence constraint worksheets: keywords, value cells per layer, outer and inner tables,
// and the rows refused.

#include <gtest/gtest.h>

#include "KestECAD/src/RuleSets/CadenceCsvRules.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/CsvImport.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;

namespace {

// Runs Cadence worksheets through the CSV reader and compares the resulting rule tables, or the
// error text, with literal strings. Each row of text is written to a temporary file, imported and
// read. The tables are then flattened into one line with sorted entries, so that a whole result
// can be compared at once. Failure rows expect the exact message, including the number of the
// first line refused.
std::wstring describe_cadence_table(const EcadDistanceRules& t) {
  std::vector<std::wstring> parts;
  if (t.default_distance()) parts.push_back(L"*=" + std::to_wstring(t.default_distance()->distance));
  for (const auto& [name, d] : t.class_distances()) {
    // Worksheet values carry no priority, so repeated entries can only compete by size.
    EXPECT_EQ(d.priority, no_rule_priority);
    parts.push_back(name + L"=" + std::to_wstring(d.distance));
  }
  for (const auto& [pair, d] : t.class_pair_distances())
    parts.push_back(pair.first() + L"/" + pair.second() + L"=" + std::to_wstring(d.distance));
  // Sorting makes the text independent of container order. Characters decide: * precedes letters
  // and / precedes =, so A/B=0.3 stands before A=0.1 in the expected strings.
  std::sort(parts.begin(), parts.end());
  std::wstring out = t.name() + L"{";
  for (const auto& p : parts) out += p + L";";
  return out + L"}";
}

std::wstring read_cadence_text(const RuleFiles& files, const std::string& text) {
  std::wstring out;
  // Tables are appended in the reader's order, which is why Outer has to come before Inner in the
  // expected text.
  for (const auto& t : read_cadence_csv_rules(KestUtil::CsvImport::create(files.write("w.csv", text)))) {
    EXPECT_FALSE(t.use_priorities());
    out += describe_cadence_table(t);
  }
  return out;
}

const std::string cadence_head = "Version:,17.4\nComment:,x\nStates:,a\nColumns:,b\n";

}  // namespace

TEST(CadenceCsvRulesTest, WorksheetTable) {
  struct Case {
    const char* name;
    std::string text;
    // Values start at the fourth cell. In 0.1:0.3:0.2 the first and last pieces are outer and the
    // middle one inner, giving outer max(0.1, 0.2) = 0.2 and inner 0.3. A single number counts for
    // both, so 0.15:0.2 followed by 0.1 gives outer 0.2 and inner 0.1. When only single numbers
    // occur, one table named Outer results.
    std::wstring expected;
  } cases[] = {
      {"layer values give outer and inner", cadence_head + "DESIGN:,d,x,0.1:0.3:0.2\n",
       L"Outer{*=0.200000;}Inner{*=0.300000;}"},
      {"single numbers give one table", cadence_head + "DESIGN:,d,x,0.1\nNET CLASS:,PWR,x,0.2,0.25\n",
       L"Outer{*=0.100000;PWR=0.250000;}"},
      {"two pieces are both outer", cadence_head + "NET CLASS:,A,x,0.15:0.2,0.1\n",
       L"Outer{A=0.200000;}Inner{A=0.100000;}"},
      {"two pieces alone leave inner at zero", cadence_head + "NET CLASS:,A,x,0.15:0.2\n",
       L"Outer{A=0.200000;}Inner{A=0.000000;}"},
      {"values in millimetres without conversion", cadence_head + "NET CLASS:,A,x,5\n", L"Outer{A=5.000000;}"},
      {"lower-case keywords", cadence_head + "net class:,A,x,0.1\ndesign:,d,x,0.2\nclassclass:,N:A:N:B,x,0.3\n",
       L"Outer{*=0.200000;A/B=0.300000;A=0.100000;}"},
      {"class pair", cadence_head + "CLASSCLASS:,N:PWR:N:GND,x,0.1:0.4:0.2\n",
       L"Outer{GND/PWR=0.200000;}Inner{GND/PWR=0.400000;}"},
      {"repeated classes keep the larger", cadence_head + "NET CLASS:,A,x,0.3:0.1:0.2\nNET CLASS:,A,x,0.1:0.5:0.1\n",
       L"Outer{A=0.300000;}Inner{A=0.500000;}"},
      {"empty and *** cells skipped, negatives never lower", cadence_head + "NET CLASS:,A,x,,***,-1,0.1\n",
       L"Outer{A=0.100000;}"},
      {"rows of fewer than four cells give zero", "DESIGN:;d\n", L"Outer{*=0.000000;}"},
      {"separator chosen after Version:", "Version:;1\nNET CLASS:;A;x;0.1\n", L"Outer{A=0.100000;}"},
      {"class name kept as written", cadence_head + "NET CLASS:, a b ,x,0.1\n", L"Outer{ a b =0.100000;}"},
      {"semicolon file by sep line", "sep=;\nDESIGN:;d;x;0.1:0.2\n", L"Outer{*=0.200000;}Inner{*=0.000000;}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    EXPECT_EQ(read_cadence_text(files, c.text), c.expected);
  }
}

TEST(CadenceCsvRulesTest, FailuresTable) {
  struct Case {
    const char* name;
    std::string text;
    // The whole message is compared, so a changed line number fails too. In the decimal comma row
    // the separator is a semicolon, so 0,1 reaches the number check as one cell.
    std::string expected;
  } cases[] = {
      {"keyword with a leading blank", cadence_head + " NET CLASS:,A,x,0.1\n", "unknown content in line 5"},
      {"keyword with a trailing blank", "NET CLASS: ,A,x,0.1\n", "unknown content in line 1"},
      {"empty line", cadence_head + "\nDESIGN:,d,x,0.1\n", "unknown content in line 5"},
      {"value with a leading blank", cadence_head + "DESIGN:,d,x, 0.1\n", "unknown content in line 5"},
      {"decimal comma", "Version:;1\nDESIGN:;d;x;0,1\n", "unknown content in line 2"},
      {"exponent", cadence_head + "DESIGN:,d,x,1e-1\n", "unknown content in line 5"},
      {"one piece with a colon", cadence_head + "DESIGN:,d,x,0.1:\n", "unknown content in line 5"},
      {"piece not a number", cadence_head + "DESIGN:,d,x,0.1:a:0.2\n", "unknown content in line 5"},
      {"infinity", cadence_head + "DESIGN:,d,x,inf\n", "unknown content in line 5"},
      {"class cell with X", cadence_head + "CLASSCLASS:,N:PWR:X:GND,x,0.1\n", "unknown content in line 5"},
      {"class cell with an empty name", cadence_head + "CLASSCLASS:,N::N:GND,x,0.1\n", "unknown content in line 5"},
      {"class cell of five pieces", cadence_head + "CLASSCLASS:,N:A:N:B:C,x,0.1\n", "unknown content in line 5"},
      {"single-cell rows have no class", "NET CLASS:\nDESIGN:\n", "unknown content in line 1"},
      {"empty lines only", "\n\n\n\n", "unknown content in line 1"},
      {"missing file", "", "file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // Empty text stands for a file that is never written, so an existing file of zero length
    // cannot be given as a row here.
    const std::wstring path = c.text.empty() ? files.missing("w.csv") : files.write("w.csv", c.text);
    EXPECT_EQ(runtime_error_of([&] { read_cadence_csv_rules(KestUtil::CsvImport::create(path)); }), c.expected);
  }
  // A null importer is refused with the same wording but without a line number.
  EXPECT_EQ(runtime_error_of([] { read_cadence_csv_rules(nullptr); }), "unknown content");
}

TEST(CadenceCsvRulesTest, ClassPairCells) {
  // The names come back in the order written. The alphabetical order GND/PWR seen in the worksheet
  // table arises later, when the pair becomes a table key.
  EXPECT_EQ(cadence_class_pair(L"N:PWR:N:GND"), std::make_pair(std::wstring(L"PWR"), std::wstring(L"GND")));
  // The N marker is case-sensitive, although the row keywords also work in lower case.
  EXPECT_FALSE(cadence_class_pair(L"n:PWR:N:GND"));
  EXPECT_FALSE(cadence_class_pair(L"N:PWR:N:"));
  EXPECT_FALSE(cadence_class_pair(L""));
}
