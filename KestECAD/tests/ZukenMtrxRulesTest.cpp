// The Zuken MTX/MTRX reader: section grammar, entry handlers, dropped sections and syntax
// errors with their line numbers.

#include <gtest/gtest.h>

#include "KestECAD/src/RuleSets/ZukenMtrxRules.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/fileformats/FileInputException.h"

using namespace KestECAD;
using namespace KestECAD::ZukenMtrx;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;

namespace {

// Writes small Zuken MTX/MTRX texts to files, reads them with read_zuken_rules and compares the
// outcome with one expected string per case. The describe functions flatten a ZukenRuleSets into
// that string, so a single comparison covers section names, the default, class and pair distances
// and the dropped sections. A second table feeds malformed texts and checks the line number
// carried by the FileInputException. The last checks use paths that cannot be read as a file, a
// missing one and a folder.
std::wstring describe_zuken_table(const EcadDistanceRules& t) {
  std::vector<std::wstring> parts;
  // std::to_wstring prints six decimals, so 0.3 is expected as 0.300000 and smaller differences do
  // not show.
  if (t.default_distance()) parts.push_back(L"*=" + std::to_wstring(t.default_distance()->distance));
  for (const auto& [name, v] : t.class_distances()) parts.push_back(name + L"=" + std::to_wstring(v.distance));
  for (const auto& [pair, v] : t.class_pair_distances())
    parts.push_back(pair.first() + L"/" + pair.second() + L"=" + std::to_wstring(v.distance));
  // Sorting makes the text independent of the order in which the table yields its entries. The
  // default lands ahead of names that start with a letter, as in {*=0.100000;GND/PWR=0.300000;}.
  std::sort(parts.begin(), parts.end());
  std::wstring out = t.name() + L"{";
  for (const auto& p : parts) out += p + L";";
  return out + L"}";
}

// Joins the rule sets in the order they were returned and without merging equal names, which is
// why the case with two S sections can expect S{}S{*=1.000000;}. The skipped label is written even
// with no names after it, so an unexpected drop changes the text.
std::wstring describe_zuken(const ZukenRuleSets& sets) {
  std::wstring out;
  for (const auto& t : sets.rule_sets) {
    // Checked apart from the text, so a table that uses priorities fails even when its distances
    // match.
    EXPECT_FALSE(t.use_priorities());
    out += describe_zuken_table(t);
  }
  out += L" skipped:";
  for (const auto& s : sets.skipped_sections) out += s + L";";
  return out;
}

ZukenRuleSets read_zuken_text(const RuleFiles& files, const std::string& text) {
  return read_zuken_rules(KestUtil::FileIO::create(files.write("rules.mtrx", text)));
}

}  // namespace

// The swapped pair case gives A/B 0.1, B/A 0.3 and A/B 0.2 and expects one pair at 0.3: both
// orders must share one key, and neither the first nor the last value wins but the largest.
TEST(ZukenMtrxRulesTest, ReadsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::wstring expected;
  } cases[] = {
      {"pairs and the default",
       "OutMode : 1\nInternal-Layer-Clearance 3 {\n\"PWR\" \"GND\" 0.3\n\"\" \"\" 0.1\n}\n",
       L"Internal-Layer-Clearance{*=0.100000;GND/PWR=0.300000;} skipped:"},
      {"same class stores nothing, one name gives a class",
       "S 3 {\n\"A\" \"A\" 0.5\n\"B\" \"\" 0.2\n\"\" \"C\" 0.4\n}\n",
       L"S{B=0.200000;C=0.400000;} skipped:"},
      {"brdlevel in any case is ignored", "S 3 {\n\"A\" \"B\" BrdLevel\n\"A\" \"B\" 0.1\n}\n",
       L"S{A/B=0.100000;} skipped:"},
      {"swapped and repeated pairs keep the larger", "S 3 {\n\"A\" \"B\" 0.1\n\"B\" \"A\" 0.3\n\"A\" \"B\" 0.2\n}\n",
       L"S{A/B=0.300000;} skipped:"},
      {"values above 1000 are clamped", "S 3 {\n\"A\" \"B\" 2000\n}\n", L"S{A/B=1000.000000;} skipped:"},
      {"negative value drops the section once",
       "A 3 {\n\"X\" \"Y\" 0.1\n\"X\" \"Z\" -0.2\n\"X\" \"W\" -0.3\n}\nB 3 {\n\"P\" \"Q\" 0.4\n}\n",
       L"B{P/Q=0.400000;} skipped:A;"},
      {"decimal comma drops the section", "A 3 {\n\"X\" \"Y\" 0,1\nanything at all\n}\n", L" skipped:A;"},
      {"not a number drops the section", "A 3 {\n\"X\" \"Y\" nan\n}\n", L" skipped:A;"},
      {"kind 4 is skipped whatever it holds", "Colours 4 {\nwhat ever \" is here\n\n}\nS 3 {\n}\n",
       L"S{} skipped:"},
      {"file ends inside a section", "S 3 {\n\"A\" \"B\" 0.1", L"S{A/B=0.100000;} skipped:"},
      {"dropped section up to the end of the file", "S 3 {\n\"A\" \"B\" -1\n\"A\" \"C\" 1\n", L" skipped:S;"},
      {"blank lines only", "\n  \n\t\n", L" skipped:"},
      {"quotes kept in the section name, CR LF lines", "\"Sec\" 3 {\r\n  \"A\"   \"B\"  0.5  \r\n}\r\n",
       L"\"Sec\"{A/B=0.500000;} skipped:"},
      {"two sections of one name both kept", "S 3 {\n}\nS 3 {\n\"\" \"\" 1\n}\n", L"S{}S{*=1.000000;} skipped:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    EXPECT_EQ(describe_zuken(read_zuken_text(files, c.text)), c.expected);
  }
}

TEST(ZukenMtrxRulesTest, SyntaxErrorsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"header of two words", "\nOutMode :\n", "error in line 2"},
      {"header of four words", "OutMode : 1 2\n", "error in line 1"},
      {"unknown section kind", "S 5 {\n", "error in line 1"},
      {"section without brace", "S 3 (\n", "error in line 1"},
      {"entry of two words", "S 3 {\n\n\"A\" 0.1\n}\n", "error in line 3"},
      {"unquoted source", "S 3 {\nA \"B\" 0.1\n}\n", "error in line 2"},
      {"lone quote is not quoted", "S 3 {\n\" \"B\" 0.1\n}\n", "error in line 2"},
      {"error after a dropped section counts its lines", "S 3 {\n\"A\" \"B\" -1\nx\n}\nbad\n",
       "error in line 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    const std::wstring path = files.write("r.mtx", c.text);
    try {
      read_zuken_rules(KestUtil::FileIO::create(path));
      // Reached only when the reader returns normally; an exception of another type passes the
      // handler below and fails the test in GoogleTest.
      ADD_FAILURE() << "no failure";
    } catch (const KestUtil::FileInputException& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  RuleFiles files;
  EXPECT_EQ(runtime_error_of([&] { read_zuken_rules(KestUtil::FileIO::create(files.missing("x.mtx"))); }),
            "file does not exist");
  // A folder is no readable rule file.
  const std::wstring folder = files.write("probe", "");
  // Cuts six characters, the five letters of probe and the separator before them, which leaves the
  // folder itself.
  const std::wstring dir = folder.substr(0, folder.size() - 6);
  EXPECT_EQ(runtime_error_of([&] { read_zuken_rules(KestUtil::FileIO::create(dir)); }), "failed to open file");
}
