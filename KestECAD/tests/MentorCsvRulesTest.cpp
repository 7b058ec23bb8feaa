// The Mentor CSV rule reader: table scanning, class and rule tables, layer ranges, units and
// every malformed shape it refuses.

#include <gtest/gtest.h>

#include "KestECAD/src/RuleSets/MentorCsvRules.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/CsvImport.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;

namespace {

std::string mentor_class_table(const std::string& rows) {
  return "TABLE;CLASS TO CLASS CLEARANCES\n\nSCHEME;FROM NET CLASS;TO NET CLASS;CLEARANCE RULE\n" +
         rows + "\n";
}

std::string mentor_rules_table(const std::string& rows, const std::string& units = "") {
  return "TABLE;CLEARANCE RULES\n" + (units.empty() ? "" : "DISPLAY UNITS;" + units + "\n") +
         "\nNAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX;TYPE;TRACE TO TRACE;PAD TO (TH):PAD (TH)\n" + rows;
}

// The usual class table: rule R1 between PWR and GND, rule R2 for X with everything, rule
// R3 for everything.
const std::string mentor_classes = mentor_class_table(
    "(Master);PWR;GND;R1\n(Master);GND;PWR;R1\n(Master);(ALL);X;R2\n(Master);(ALL);(ALL);R3\n"
    "Other;A;B;R1\n;A;B;R1\n");

// The scheme is fixed to "(Master)", so rows of the tables under other schemes must leave no trace
// in the result.
EcadRuleContext read_mentor_text(const RuleFiles& files, const std::string& text) {
  return read_mentor_csv_rules(KestUtil::CsvImport::create(files.write("rules.csv", text)),
                               L"(Master)");
}

// Writes the default first and then the remaining rules in sorted order, so the iteration order of
// the maps does not matter. std::to_wstring prints six decimals, hence 0.25 appears as 0.250000.
std::wstring describe_rules(const EcadDistanceRules& t) {
  std::wstring out;
  if (t.default_distance()) out += L"default=" + std::to_wstring(t.default_distance()->distance) + L";";
  std::vector<std::wstring> parts;
  for (const auto& [name, v] : t.class_distances()) parts.push_back(name + L"=" + std::to_wstring(v.distance));
  // A pair has one fixed order of names whichever way the file states it. PWR;GND and GND;PWR
  // therefore both end up as GND/PWR, and A;B and B;A share one entry.
  for (const auto& [pair, v] : t.class_pair_distances())
    parts.push_back(pair.first() + L"/" + pair.second() + L"=" + std::to_wstring(v.distance));
  std::sort(parts.begin(), parts.end());
  for (const auto& p : parts) out += p + L";";
  return out;
}

}  // namespace

// Layer 1 and the highest layer number found are the outer layers, the ones between are inner.
// Where several values meet, the largest counts: layers 1 and 4 give max(0.2, 0.1, 0.25) = 0.25,
// and layer 2 gives max(0.3, 0.35) = 0.35. The skipped rows carry 0.9 for this reason: if one of
// them were used, it would displace the expected 0.1.
TEST(MentorCsvRulesTest, ReadsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::wstring outer, inner;
  } cases[] = {
      {"layers 1 and 4 outer, 2 inner",
       mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;0.2;0.1\n"
                                           "a;LAYER;(Master);R1;4;;0.25;\n"
                                           "a;LAYER;(Master);R1;2;;0.3;0.35\n"),
       L"GND/PWR=0.250000;", L"GND/PWR=0.350000;"},
      {"layers 1 and 2 are both outer",
       mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;0.2;\na;LAYER;(Master);R1;2;;0.3;\n"),
       L"GND/PWR=0.300000;", L""},
      {"micrometres", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;150;\n", "UM"),
       L"GND/PWR=0.150000;", L""},
      {"thousands separator", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;\"1,000\";\n", "UM"),
       L"GND/PWR=1.000000;", L""},
      {"all with all is the default, all with X a class",
       mentor_classes + mentor_rules_table("a;LAYER;(Master);R3;1;;0.5;\na;LAYER;(Master);r2;1;;0.4;\n"),
       L"default=0.500000;X=0.400000;", L""},
      {"two rules on one pair keep the larger",
       mentor_class_table("(Master);A;B;R1\n(Master);B;A;R2\n") +
           mentor_rules_table("a;LAYER;(Master);R1;1;;0.2;\na;LAYER;(Master);R2;1;;0.3;\n"),
       L"A/B=0.300000;", L""},
      {"other schemes, levels and unused rules are skipped",
       mentor_classes + mentor_rules_table("a;LAYER;Other;R1;1;;0.9;\na;NET;(Master);R1;1;;0.9;\n"
                                           "a;LAYER;(Master);R9;1;;0.9;\na;LAYER;(Master);R1;1;;0.1;\n"
                                           "a;LAYER;(Master);R1;x;;0.9;\n"),
       L"GND/PWR=0.100000;", L""},
      {"empty distance cells give zero", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;;\n"),
       L"GND/PWR=0.000000;", L""},
      {"other tables are skipped and keywords are trimmed",
       "TABLE;NET PROPERTIES\nanything;goes\n\nA;B;C\n1;2;3\n\n" + mentor_classes +
           " table ; clearance rules \n\nNAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX;Trace To Trace;"
           "Embedded Resistor To Pad\na; layer ;(master);r1;1;0.2;x\n",
       L"GND/PWR=0.200000;", L""},
      {"sep line and a file without final line feed",
       "sep=,\nTABLE,CLASS TO CLASS CLEARANCES\n\nSCHEME,FROM NET CLASS,TO NET CLASS,CLEARANCE RULE\n"
       "(Master),A,(ALL),R1\n\nTABLE,CLEARANCE RULES\n\nNAME,LEVEL,SCHEME,CLEARANCE RULE,INDEX,"
       "VIA TO (MM):PLANE (MM)\nn,LAYER,(Master),R1,1,0.1",
       L"A=0.100000;", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    const EcadRuleContext context = read_mentor_text(files, c.text);
    EXPECT_EQ(describe_rules(context.outer), c.outer);
    // Stays empty when no layer lies between the first and the last, as with layers 1 and 2 alone.
    EXPECT_EQ(describe_rules(context.inner), c.inner);
    EXPECT_FALSE(context.outer.use_priorities());
    EXPECT_TRUE(context.name.empty());
  }
}

// Errors tied to a row name its line, counted from 0. Those known only after the whole file was
// read, such as a missing table or layers that do not start at 1, carry no line. "1,200" shows the
// range check: the comma is a thousands separator, and without a units row the value is 1200 mm,
// above the limit of 1000.
TEST(MentorCsvRulesTest, FailuresTable) {
  // A valid row, so that the cases using it fail because of the table around it and not because of
  // its values.
  const std::string rule_row = "a;LAYER;(Master);R1;1;;0.2;\n";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"layer rows start at 2", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;2;;0.2;\n"),
       "unknown content"},
      {"no layer rows", mentor_classes + mentor_rules_table("a;NET;(Master);R1;1;;0.2;\n"), "unknown content"},
      {"1,200 mm is above 1000", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;\"1,200\";\n"),
       "unknown content in line 13"},
      {"exponent", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;1e-1;\n"),
       "unknown content in line 13"},
      {"negative", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;-0.1;\n"),
       "unknown content in line 13"},
      {"not a number", mentor_classes + mentor_rules_table("a;LAYER;(Master);R1;1;;nan;\n"),
       "unknown content in line 13"},
      {"unknown units", mentor_classes + mentor_rules_table(rule_row, "INCH"), "unknown content in line 11"},
      {"no class table", mentor_rules_table(rule_row), "unknown content"},
      {"no rules table", mentor_classes, "unknown content"},
      {"no rule of the scheme", mentor_class_table("Other;A;B;R1\n") + mentor_rules_table(rule_row),
       "unknown content"},
      {"rules table without data rows", mentor_classes + mentor_rules_table(""), "unknown content"},
      {"title row without TABLE", "TABEL;CLEARANCE RULES\n", "unknown content in line 0"},
      {"title row of three cells", "\nTABLE;CLEARANCE RULES;X\n", "unknown content in line 1"},
      {"property row of three cells", "TABLE;CLEARANCE RULES\nA;B;C\n", "unknown content in line 1"},
      {"empty header cell", "TABLE;X\n\nA;;C\n", "unknown content in line 2"},
      {"data row wider than the header", "TABLE;X\n\nA;B\n1;2;3\n", "unknown content in line 3"},
      {"second class table", mentor_classes + mentor_class_table("(Master);A;B;R1\n"),
       "unknown content in line 12"},
      {"class table lacks a column", "TABLE;CLASS TO CLASS CLEARANCES\n\nSCHEME;FROM NET CLASS;TO NET CLASS\n",
       "unknown content in line 2"},
      {"rules header with a blank before NAME",
       mentor_classes + "TABLE;CLEARANCE RULES\n\n NAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX;TRACE TO PAD\na;LAYER;(Master);R1;1;0.2\n",
       "unknown content in line 12"},
      {"rules header with an unknown column",
       mentor_classes + "TABLE;CLEARANCE RULES\n\nNAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX;TRACE TO PAD;COLOR\n" +
           rule_row,
       "unknown content in line 12"},
      {"rules header without distance column",
       mentor_classes + "TABLE;CLEARANCE RULES\n\nNAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX\na;LAYER;(Master);R1;1\n",
       "unknown content in line 12"},
      {"missing file", "", "file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // Empty text stands for a file that does not exist. An existing empty file is not covered by
    // this table.
    const std::wstring path =
        c.text.empty() ? files.missing("none.csv") : files.write("rules.csv", c.text);
    EXPECT_EQ(runtime_error_of([&] { read_mentor_csv_rules(KestUtil::CsvImport::create(path), L"(Master)"); }),
              c.expected);
  }
  // A null import is refused with the general message instead of being dereferenced.
  EXPECT_EQ(runtime_error_of([] { read_mentor_csv_rules(nullptr, L"(Master)"); }), "unknown content");
}

// Keywords ignore letter case and surrounding blanks but must match as a whole. Numbers skip
// leading blanks and stop at the first other character, so " 12abc" is 12. Text without leading
// digits gives 0, which is no layer number; ReadsTable has a row with index "x" that is skipped.
TEST(MentorCsvRulesTest, KeywordsAndLayerNumbers) {
  EXPECT_TRUE(MentorCsvRuleParser::keyword_equals(L"  layer\t", L"LAYER"));
  EXPECT_TRUE(MentorCsvRuleParser::keyword_equals(L"", L""));
  EXPECT_FALSE(MentorCsvRuleParser::keyword_equals(L"LAYERS", L"LAYER"));
  struct Case {
    std::wstring cell;
    std::uint32_t expected;
  } cases[] = {{L"4", 4}, {L" 12abc", 12}, {L"x1", 0}, {L"", 0}, {L"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(MentorCsvRuleParser::read_unsigned(c.cell), c.expected);
}
