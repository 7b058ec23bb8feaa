// Clearance rules of ASCII PcbDoc files: scopes, priorities, the default, layer-class
// tables with their post-processing, and the rules refused.

#include <gtest/gtest.h>

#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;

namespace {

// Writes one rule as a single record line. The gap goes in twice because the reader refuses a
// GENERICCLEARANCE that differs from GAP. Any extra text lands before the line feed, so it must
// start with its own bar.
std::string pcb_rule(const std::string& gap, int priority, const std::string& scope1, const std::string& scope2,
                     const std::string& extra = "") {
  return "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets|ENABLED=TRUE|GAP=" + gap +
         "|GENERICCLEARANCE=" + gap + "|PRIORITY=" + std::to_string(priority) +
         "|LAYERKIND=SameLayer|SCOPE1EXPRESSION=" + scope1 + "|SCOPE2EXPRESSION=" + scope2 + extra + "\n";
}

// Renders a table as name{key=distance@priority;...} so that a whole result can be compared as one
// string. Distances are in millimetres with the six decimals of to_wstring: 10mil at priority 2
// for all nets becomes "*=0.254000@2;".
std::wstring describe_pcb_table(const EcadDistanceRules& t) {
  std::vector<std::wstring> parts;
  const auto v = [](const EcadRuleDistance& d) {
    return std::to_wstring(d.distance) + L"@" + std::to_wstring(d.priority);
  };
  if (t.default_distance()) parts.push_back(L"*=" + v(*t.default_distance()));
  for (const auto& [name, d] : t.class_distances()) parts.push_back(name + L"=" + v(d));
  for (const auto& [pair, d] : t.class_pair_distances()) parts.push_back(pair.first() + L"/" + pair.second() + L"=" + v(d));
  // Sorting the finished entries makes the text independent of the order in which the table holds
  // them; the star sorts before letters, so the default comes first.
  std::sort(parts.begin(), parts.end());
  std::wstring out = t.name() + L"{";
  for (const auto& p : parts) out += p + L";";
  return out + L"}";
}

// Joins the tables in the order the reader returns them, so the expected strings pin down that
// order too. No rules give an empty string.
std::wstring read_pcb_rules_text(const RuleFiles& files, const std::string& text) {
  std::wstring out;
  for (const EcadDistanceRules& t : read_pcb_doc_clearance_rules(make_pcb_doc_import(files.write("b.PcbDoc", text)))) {
    EXPECT_TRUE(t.use_priorities());
    out += describe_pcb_table(t);
  }
  return out;
}

}  // namespace

// In the spreading case the rules without a layer class are copied into both layer tables and no
// "All Layers" table remains. The inner table keeps its own A=0.254000@3 although the general A
// rule has the smaller priority number 2, while the outer table, having no A of its own, takes
// 0.508000@2. The default and the C/D pair reach both tables.
TEST(PcbDocClearanceRulesTest, RulesTable) {
  // Joined with a lower-case "and"; the pair case sets it against a scope with "AND", so both
  // spellings must be read alike.
  const std::string inner = "InNetClass('A') and InLayerClass('autoGen_InnerLayer')";
  // The skipped case gathers rules that yield no table and no error either: a doubled space before
  // "and", an empty class name, text after the closing bracket, a doubled quote and a missing
  // second scope. The last case spreads one record over three lines and surrounds "all" with
  // spaces.
  struct Case {
    const char* name;
    std::string text;
    std::wstring expected;
  } cases[] = {
      {"no rules", "|RECORD=Board|A=1\n", L""},
      {"two defaults at one priority keep the larger", pcb_rule("10mil", 2, "All", "ALL") + pcb_rule("12mil", 2, "ALL", "All"),
       L"All Layers{*=0.304800@2;}"},
      {"a smaller priority wins", pcb_rule("10mil", 2, "All", "All") + pcb_rule("12mil", 1, "All", "All"),
       L"All Layers{*=0.304800@1;}"},
      {"a larger priority loses", pcb_rule("10mil", 2, "All", "All") + pcb_rule("12mil", 3, "All", "All"),
       L"All Layers{*=0.254000@2;}"},
      {"class with all, either order", pcb_rule("10mil", 1, "InNetClass('PWR')", "All") +
           pcb_rule("20mil", 1, "All", "InNetClass('PWR')"),
       L"All Layers{PWR=0.508000@1;}"},
      {"pair on one layer class",
       pcb_rule("10mil", 1, inner, "InNetClass('B') AND InLayerClass('autoGen_InnerLayer')"),
       L"autoGen_InnerLayer{A/B=0.254000@1;}"},
      {"layer classes equal but for case take the first form",
       pcb_rule("10mil", 1, "InNetClass('A') and InLayerClass('L1')", "InNetClass('B') and InLayerClass('l1')"),
       L"L1{A/B=0.254000@1;}"},
      {"one named layer class keeps its name", pcb_rule("10mil", 1, "InNetClass('A') and InLayerClass('Top')", "All"),
       L"Top{A=0.254000@1;}"},
      {"net-class rules spread into the layer tables",
       pcb_rule("10mil", 3, "InNetClass('A') and InLayerClass('autoGen_InnerLayer')", "All") +
           pcb_rule("8mil", 1, "InNetClass('B') and InLayerClass('autoGen_OuterLayer')", "All") +
           pcb_rule("20mil", 2, "InNetClass('A')", "All") + pcb_rule("30mil", 2, "InNetClass('C')", "InNetClass('D')") +
           pcb_rule("5mil", 9, "All", "All"),
       L"autoGen_InnerLayer{*=0.127000@9;A=0.254000@3;C/D=0.762000@2;}"
       L"autoGen_OuterLayer{*=0.127000@9;A=0.508000@2;B=0.203200@1;C/D=0.762000@2;}"},
      {"skipped: other kinds, nets, disabled, other scopes",
       "|RECORD=DXPRule|RULEKIND=Width|ENABLED=TRUE\n"
       "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=AnyNet|ENABLED=TRUE\n"
       "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets|ENABLED=false\n" +
           pcb_rule("10mil", 1, "InNet('GND')", "All") + pcb_rule("10mil", 1, "InNetClass('it''s')", "All") +
           pcb_rule("10mil", 1, "InNetClass('A')  and InLayerClass('L')", "All") +
           pcb_rule("10mil", 1, "InNetClass('')", "All") + pcb_rule("10mil", 1, "InNetClass('A')x", "All") +
           "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets|ENABLED=TRUE|GAP=1mil|GENERICCLEARANCE=1mil|"
           "PRIORITY=1|LAYERKIND=SameLayer|SCOPE1EXPRESSION=All\n",
       L""},
      {"continued scope expression", "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets|ENABLED=TRUE|GAP=10mil\n"
                                     "|GENERICCLEARANCE=10mil|PRIORITY=4|LAYERKIND=SameLayer|SCOPE1EXPRESSION= all \n"
                                     "|SCOPE2EXPRESSION=INNETCLASS('X')\n",
       L"All Layers{X=0.254000@4;}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case, since every case writes a file of the same name.
    RuleFiles files;
    EXPECT_EQ(read_pcb_rules_text(files, c.text), c.expected);
  }
}

// Checks distances between concrete net classes after spreading, where a pair rule and a class
// rule can both apply. The first lookup asks for B and A although the rule names A first, so the
// order of the two classes must not matter.
TEST(PcbDocClearanceRulesTest, LookupAfterSpreading) {
  RuleFiles files;
  const auto tables = read_pcb_doc_clearance_rules(make_pcb_doc_import(files.write(
      "b.PcbDoc", pcb_rule("10mil", 3, "InNetClass('A') and InLayerClass('L1')", "All") +
                      pcb_rule("20mil", 1, "InNetClass('A')", "InNetClass('B')") +
                      pcb_rule("1mil", 2, "InNetClass('Z') and InLayerClass('L2')", "All"))));
  // Stops the test here if the count is wrong, because the lookups below index into the list. The
  // A/B rule has no layer class and joins L1 and L2 instead of forming a third table.
  ASSERT_EQ(tables.size(), 2u);
  // In L1 the spread pair (priority 1) beats the table's own class rule (priority 3).
  EXPECT_NEAR(tables[0].distance_between(L"B", L"A"), 0.508, 1e-12);
  // No pair rule covers A and C, so the class rule for A in L1 decides: 10mil is 0.254 mm.
  EXPECT_NEAR(tables[0].distance_between(L"A", L"C"), 0.254, 1e-12);
}

// Parses scope expressions directly, without a surrounding rule. An empty optional means the text
// is not a scope the parser knows, which is different from "All", where a scope exists with its
// all flag set and no class names.
TEST(PcbDocClearanceRulesTest, ScopeTable) {
  struct Case {
    std::string value;
    std::optional<PcbDocRuleScope> expected;
  } cases[] = {
      {"All", PcbDocRuleScope{L"", true, L""}},
      {"innetclass('Pwr 5V')", PcbDocRuleScope{L"Pwr 5V", false, L""}},
      {"InNetClass('A') AND InLayerClass('L')", PcbDocRuleScope{L"A", false, L"L"}},
      {"InNetClass('A') AND InLayerClass('L') ", PcbDocRuleScope{L"A", false, L"L"}},  // trimmed value
      {"InNetClass('A') AND  InLayerClass('L')", std::nullopt},
      {"InNetClass('A') OR InLayerClass('L')", std::nullopt},
      {"InNetClass('A') AND InLayerClass('')", std::nullopt},
      {"InNetClass(A)", std::nullopt},
      {"InNetClass('A'", std::nullopt},
      {"InComponent('U1')", std::nullopt},
      {"", std::nullopt},
  };
  RuleFiles files;
  std::string text;
  // Each value gets its own record and its own key, so the second becomes
  // "|RECORD=R|K1=innetclass('Pwr 5V')".
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "|RECORD=R|K" + std::to_string(i) + "=" + cases[i].value + "\n";
  auto import = make_pcb_doc_import(files.write("s.PcbDoc", text));
  const auto records = read_pcb_doc_records(*import, {});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    // Relies on records coming back in file order: record i is the only one that holds key K
    // followed by i, so a changed order would show up as missing scopes.
    const auto scope = parse_pcb_doc_rule_scope((*records->records_of(L"R"))[i], L"K" + std::to_wstring(i));
    // Must be an assertion, since the comparisons below dereference the expected value. Once it
    // has passed, an empty scope means that none was expected either.
    ASSERT_EQ(scope.has_value(), cases[i].expected.has_value());
    if (!scope) continue;
    EXPECT_EQ(scope->all, cases[i].expected->all);
    EXPECT_EQ(scope->net_class, cases[i].expected->net_class);
    EXPECT_EQ(scope->layer_class, cases[i].expected->layer_class);
  }
  // A key the record does not have gives no scope, just like an unreadable expression, and raises
  // nothing.
  EXPECT_FALSE(parse_pcb_doc_rule_scope((*records->records_of(L"R"))[0], L"MISSING"));
  // A very long class name is read without a regular-expression engine.
  auto long_import = make_pcb_doc_import(
      files.write("l.PcbDoc", "|RECORD=R|K=InNetClass('" + std::string(1000000, 'x') + "')\n"));
  const auto long_records = read_pcb_doc_records(*long_import, {});
  const auto long_scope = parse_pcb_doc_rule_scope(long_records->records_of(L"R")->front(), L"K");
  ASSERT_TRUE(long_scope);
  // Comparing the length shows that the million characters arrived without being cut.
  EXPECT_EQ(long_scope->net_class.size(), 1000000u);
}

// Each case supplies the fields up to the one under test and mostly leaves out the later ones,
// which fixes the order of the checks: ENABLED, GAP, GENERICCLEARANCE, PRIORITY, LAYERKIND, then
// the layer classes. The earliest problem is the one reported.
TEST(PcbDocClearanceRulesTest, FailuresTable) {
  // Ends before ENABLED and without a line feed, so that each case can append its own fields.
  const std::string head = "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"missing ENABLED", head + "|GAP=10mil\n", "missing ENABLED in line 1"},
      {"enabled without GAP", "\n" + head + "|ENABLED=TRUE\n", "missing GAP in line 2"},
      {"GAP in mm", head + "|ENABLED=yes|GAP=0.25mm\n", "missing GAP in line 1"},
      {"GENERICCLEARANCE differs", head + "|ENABLED=TRUE|GAP=10mil|GENERICCLEARANCE=11mil\n",
       "missing or unknown GENERICCLEARANCE in line 1"},
      {"missing PRIORITY", head + "|ENABLED=TRUE|GAP=10mil|GENERICCLEARANCE=10mil|PRIORITY=-1\n",
       "missing PRIORITY in line 1"},
      {"LAYERKIND in other case", head + "|ENABLED=TRUE|GAP=10mil|GENERICCLEARANCE=10mil|PRIORITY=1|LAYERKIND=samelayer\n",
       "missing or unknown LAYERKIND in line 1"},
      {"two layer classes",
       pcb_rule("10mil", 1, "InNetClass('A') and InLayerClass('L1')", "InNetClass('B') and InLayerClass('L2')"),
       "ambiguous layer class in expression in line 1"},
      {"a layer class against none",
       pcb_rule("10mil", 1, "InNetClass('A') and InLayerClass('L1')", "InNetClass('B')"),
       "ambiguous layer class in expression in line 1"},
      {"compound document", "\xD0\xCF\x11\xE0", "only PcbDoc files in ASCII representation can be used!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // The common prefix is added here, so the table holds only the part that differs between
    // cases.
    EXPECT_EQ(runtime_error_of([&] { read_pcb_rules_text(files, c.text); }),
              "Failed to parse Altium PcbDoc file: " + c.expected);
  }
  // Disabled rules are not checked further.
  RuleFiles files;
  // The record lacks GAP and all later fields, yet it gives an empty result where the same record
  // with ENABLED=TRUE would fail with a missing GAP.
  EXPECT_EQ(read_pcb_rules_text(files, head + "|ENABLED=False\n"), L"");
}
