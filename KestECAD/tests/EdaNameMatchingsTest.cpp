// Package-to-model name matchings: offers, ambiguity, the lookup's fallback order and the
// CSV mapping files.

#include <gtest/gtest.h>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/CsvImport.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;
using KestMath::Vec3d;

TEST(EdaNameMatchingsTest, PlacementsWithinTheToleranceAreOneEntry) {
  struct Case {
    const char* name;
    Vec3d second_offset;
    bool ambiguous;
  } cases[] = {
      {"0.005 in every component", {1.005, 2.005, 3.005}, false},
      {"0.02 in one component", {1.02, 2.0, 3.0}, true},
      {"0.01 exactly", {1.0, 2.0, 3.0 + 0.0099}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdaNameMatchings m;
    m.add(L"P", L"m.stp", Vec3d(1, 2, 3), Vec3d(0, 0, 90));
    m.add(L"P", L"m.stp", c.second_offset, Vec3d(0, 0, 90));
    // A conflicting offer never becomes a second entry. It only raises the invalid count, which is
    // why both outcomes expect a size of 1.
    EXPECT_EQ(m.entries().size(), 1u);
    EXPECT_EQ(m.invalid_count(), c.ambiguous ? 1u : 0u);
    // An offer without a part name is stored under the part "*", so asking for X reaches it
    // through the fallback. A null answer here therefore comes from the ambiguity and not from an
    // unknown part.
    EXPECT_EQ(m.find(L"P", L"X") == nullptr, c.ambiguous);
    // The first offer stays.
    ASSERT_TRUE(m.contains(L"P", L"*"));
    EXPECT_EQ(m.entries().begin()->second.offset, Vec3d(1, 2, 3));
  }
}

// The count is raised once for a package however many offers disagree: m2.stp takes it to 1 and
// m3.stp leaves it there. The first model stays stored but can no longer be found.
TEST(EdaNameMatchingsTest, ConflictsMarkThePackageOnce) {
  EdaNameMatchings m;
  m.add(L"P", L"m1.stp");
  m.add(L"P", L"m2.stp");
  EXPECT_EQ(m.invalid_count(), 1u);
  m.add(L"P", L"m3.stp");
  EXPECT_EQ(m.invalid_count(), 1u);
  EXPECT_EQ(m.entries().size(), 1u);
  EXPECT_EQ(m.entries().begin()->second.model_file, L"m1.stp");
  // "*" asks for the stored key itself, A and B arrive by fallback. An ambiguous package must
  // answer none of these routes.
  for (const wchar_t* part : {L"*", L"A", L"B"}) EXPECT_EQ(m.find(L"P", part), nullptr);
  // contains ignores the ambiguity.
  EXPECT_TRUE(m.contains(L"P", L"*"));

  // With and without placement differ; a rotation alone differing too.
  EdaNameMatchings placed;
  placed.add(L"Q", L"q.stp");
  // A placement of all zeros is not the same as having no placement, so this second offer
  // conflicts although it would move nothing.
  placed.add(L"Q", L"q.stp", Vec3d(0, 0, 0), Vec3d(0, 0, 0));
  EXPECT_EQ(placed.invalid_count(), 1u);
  EdaNameMatchings turned;
  turned.add(L"Q", L"q.stp", Vec3d(0, 0, 0), Vec3d(0, 0, 0));
  // File and offset agree here; the 0.5 in the last rotation component is enough for a conflict.
  turned.add(L"Q", L"q.stp", Vec3d(0, 0, 0), Vec3d(0, 0, 0.5));
  EXPECT_EQ(turned.invalid_count(), 1u);
  // Same key with the same file and no placement is the same entry.
  EdaNameMatchings same;
  same.add(L"R", L"A", L"r.stp");
  same.add(L"R", L"A", L"r.stp");
  EXPECT_EQ(same.invalid_count(), 0u);
}

// The lookup tries (package, part), then (package, "*"), then ("*", part), and gives up after that
// without trying ("*", "*"). Names are compared exactly, including letter case and blanks at
// either end.
TEST(EdaNameMatchingsTest, FindFallbackOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> keys;  // (package, part), model = package|part
    std::wstring package, part;
    std::wstring expected;  // "package|part" of the answer, empty for none
  } cases[] = {
      {"exact key", {{L"P", L"A"}, {L"P", L"*"}}, L"P", L"A", L"P|A"},
      {"package with any part", {{L"P", L"*"}}, L"P", L"A", L"P|*"},
      {"any package with part", {{L"*", L"A"}}, L"P", L"A", L"*|A"},
      {"package beats part", {{L"*", L"A"}, {L"P", L"*"}}, L"P", L"A", L"P|*"},
      {"star part asks only the exact key", {{L"*", L"*"}}, L"P", L"*", L""},
      {"no fallback to star star", {{L"*", L"*"}}, L"P", L"A", L""},
      {"star part finds its own key", {{L"P", L"*"}}, L"P", L"*", L"P|*"},
      {"letter case differs", {{L"P", L"*"}}, L"p", L"A", L""},
      {"trailing blank differs", {{L"P", L"*"}}, L"P ", L"A", L""},
      {"leading blank in part differs", {{L"*", L"A"}}, L"P", L" A", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdaNameMatchings m;
    // The model file spells out its own key, so the answer tells which step of the lookup matched.
    // In the first case P has two different models under the parts A and "*", which is no conflict
    // because the keys differ.
    for (const auto& [package, part] : c.keys) m.add(package, part, package + L"|" + part);
    const EdaNameMatching* found = m.find(c.package, c.part);
    // Null turns into an empty string, which no stored model can equal since each contains a "|".
    EXPECT_EQ(found ? found->model_file : std::wstring(), c.expected);
  }
}

// Entries go in as B, A/X, A and must come out by package first and part second. "*" sorts before
// "X" in character order, so the general entry of A leads.
TEST(EdaNameMatchingsTest, SortedEntriesFollowTheNames) {
  EdaNameMatchings m;
  m.add(L"B", L"b.stp");
  m.add(L"A", L"X", L"ax.stp");
  m.add(L"A", L"a.stp");
  const auto sorted = m.sorted_entries();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].part_name, L"*");
  EXPECT_EQ(sorted[1].model_file, L"ax.stp");
  EXPECT_EQ(sorted[2].package_name, L"B");
}

namespace {

EdaNameMatchings read_csv_text(const RuleFiles& files, const std::string& text) {
  return read_csv_name_matchings(KestUtil::CsvImport::create(files.write("map.csv", text)));
}

// Sorted entries keep the text independent of the order in which rows were added, so it can be
// compared as one string.
std::wstring describe_matchings(const EdaNameMatchings& m) {
  std::wstring out;
  for (const EdaNameMatching& e : m.sorted_entries())
    out += e.package_name + L"|" + e.part_name + L"=" + e.model_file + L";";
  return out;
}

}  // namespace

// The longest row sets the layout: two columns are package and model, three are package, part and
// model. That is why "Q;q" beside a three-column row is padded to an empty model and skipped,
// rather than read as package Q with model q.
TEST(CsvNameMatchingsTest, FilesTable) {
  struct Case {
    const char* name;
    std::string text;
    std::wstring expected;
  } cases[] = {
      {"two columns, first row of a key wins", "R0603;r0603.stp\nR0603;other.stp\n",
       L"R0603|*=r0603.stp;"},
      {"two columns skip empty cells", "A;a.stp\n;x.stp\nB;\nC;c.stp\n", L"A|*=a.stp;C|*=c.stp;"},
      {"three columns, empty package becomes any", ";CAP10U;cap.stp\n", L"*|CAP10U=cap.stp;"},
      {"three columns, empty part becomes any", "P;;p.stp\n", L"P|*=p.stp;"},
      {"three columns skip both names empty", ";;x.stp\nP;A;p.stp\n", L"P|A=p.stp;"},
      {"three columns skip empty model", "P;A;\nP;B;b.stp\n", L"P|B=b.stp;"},
      {"three columns first of a key wins", "P;A;1.stp\nP;A;2.stp\n", L"P|A=1.stp;"},
      {"short rows padded to three", "P;A;p.stp\nQ;q\n", L"P|A=p.stp;"},
      {"cells kept as written", " R1 ;\"a;b.stp\"\n", L" R1 |*=a;b.stp;"},
      {"comma separator by sep line", "sep=,\nP,p.stp\n", L"P|*=p.stp;"},
      {"no rows after the sep line", "sep=;", L""},
      {"UTF-8 BOM", "\xEF\xBB\xBFW\xC3\xA4;w.stp\n", L"W\u00E4|*=w.stp;"},
      {"8-bit text without BOM is Windows-1252", "W\xE4;\x80.stp\n", L"W\u00E4|*=\u20AC.stp;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    const EdaNameMatchings m = read_csv_text(files, c.text);
    EXPECT_EQ(describe_matchings(m), c.expected);
    // Repeated keys in a CSV file keep the first row silently. Passing both rows straight to add
    // would have marked the package ambiguous.
    EXPECT_EQ(m.invalid_count(), 0u);
  }
}

TEST(CsvNameMatchingsTest, FailuresTable) {
  struct Case {
    const char* name;
    std::string text;  // unused when missing
    bool missing;
    std::string expected;
  } cases[] = {
      {"four cells in the longest row", "P;p.stp\nA;B;C;D\n", false,
       "Failed to parse CSV file: invalid column count"},
      {"one column", "P\nQ\n", false, "Failed to parse CSV file: invalid column count"},
      {"empty lines only", "\n\n\n\n", false, "Failed to parse CSV file: invalid column count"},
      {"missing file", "", true, "Failed to import CSV file: file does not exist"},
      {"too short for a byte-order mark", "", false, "Failed to import CSV file: failed to read BOM"},
      {"invalid UTF-8 after a BOM", "\xEF\xBB\xBFP;p\n\xFF;x\n", false,
       "Failed to import CSV file: invalid UTF-8 text in line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // The flag is needed because empty text has two meanings here: no file at all, or an existing
    // file of zero bytes, and each has its own message.
    const std::wstring path = c.missing ? files.missing("none.csv") : files.write("m.csv", c.text);
    // Opening and reading both happen inside the lambda, since some cases already fail in create
    // and others only in the reader.
    EXPECT_EQ(runtime_error_of([&] { read_csv_name_matchings(KestUtil::CsvImport::create(path)); }),
              c.expected);
  }
}
