// Matching component files to a board's footprint and part names: the six key maps, the 18
// passes, ambiguous keys, the package-to-model table; and the names of component parts.
#include <gtest/gtest.h>

#include <cmath>

#include "KestECAD/src/ModelMatching/ComponentNaming.h"
#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "KestECAD/src/ModelMatching/OdbNameMatching.h"

namespace {

using KestECAD::ComponentMatching;
using KestECAD::OdbNameMatching;

// Stands in for a matching backed by settings and a folder scan: the file and attribute tables are
// handed in, and the four overrides do nothing, so a test depends on neither disk nor user
// interface.
class FixedMatching final : public OdbNameMatching {
 public:
  // The base class works on the caller's vector through this pointer and writes the matches into
  // it, so the vector must outlive the matching.
  FixedMatching(std::vector<ComponentMatching>* entries, std::set<std::wstring> files,
                std::map<std::wstring, std::wstring> attributes = {})
      : OdbNameMatching(L"^(.+).(?:stp|step|qxs3)$", entries) {
    m_component_files = std::move(files);
    m_attribute_files = std::move(attributes);
  }
  void load_settings() override {}
  void save_settings() override {}
  void scan_component_files() override {}
  void edit_options() override {}
};

// The files are component names without extension, and attributes map an attribute value to one of
// them. An empty expected text means that the entry must stay unmatched.
struct Case {
  const char* what;
  std::set<std::wstring> files;
  std::map<std::wstring, std::wstring> attributes;
  std::wstring footprint;
  std::wstring part;
  std::wstring expected;
  // A plain function pointer is enough because the lambdas in the table capture nothing; null
  // leaves the default options.
  void (*options)(OdbNameMatching::MatchingOptions&) = nullptr;
};

TEST(OdbNameMatching, PassesInOrder) {
  using O = OdbNameMatching::MatchingOptions;
  // Several rows hold more than one candidate to pin the order. With SOIC8_N and LM358, the full
  // part name wins over the footprint cut to SOIC8. Q_A and Q_B both strip to Q, so the key is
  // ambiguous and gives nothing rather than either file. Among AR0805, XR0805Y and Z0805, which
  // all contain 0805, the first in sorted order is taken.
  const Case cases[] = {
      {"exact footprint", {L"SOIC8", L"R0805"}, {}, L"SOIC8", L"LM358", L"SOIC8"},
      {"part before suffix", {L"LM358", L"SOIC8"}, {}, L"SOIC8_N", L"LM358", L"LM358"},
      {"stripped footprint in pass 0", {L"SOIC8"}, {}, L"SOIC8_N", L"X", L"SOIC8"},
      {"stripped part", {L"LM358"}, {}, L"F", L"LM358_TI", L"LM358"},
      {"attribute", {L"relay_file"}, {{L"K1REL", L"relay_file"}}, L"K1REL", L"", L"relay_file"},
      {"file name before attribute", {L"K1", L"other"}, {{L"K1", L"other"}}, L"K1", L"", L"K1"},
      {"file without suffix (pass 2)", {L"CAP_X7R"}, {}, L"CAP", L"", L"CAP_X7R"},
      {"attribute without suffix (pass 3)", {L"f"}, {{L"DIODE_SMA", L"f"}}, L"DIODE", L"", L"f"},
      {"dots in pass 4", {L"R.0805"}, {}, L"R_0805", L"", L"R.0805"},
      {"dotted attribute in pass 5", {L"g"}, {{L"C.0603", L"g"}}, L"C_0603", L"", L"g"},
      {"no dot map without the option", {L"R.0805"}, {}, L"R_0805", L"", L"",
       [](O& o) { o.CadReplaceDots = false; }},
      {"case differs", {L"soic8"}, {}, L"SOIC8", L"", L""},
      {"case ignored", {L"soic8"}, {}, L"SOIC8", L"", L"soic8", [](O& o) { o.IgnoreUpperLowerCase = true; }},
      {"SOIC8 and soic8 folded: ambiguous, no weaker rule", {L"SOIC8", L"soic8", L"soic8_x"}, {}, L"soic8",
       L"", L"", [](O& o) { o.IgnoreUpperLowerCase = true; }},
      {"two files strip to one key", {L"Q_A", L"Q_B"}, {}, L"Q", L"", L""},
      {"substrings off", {L"R0805_10K"}, {}, L"0805", L"", L"", [](O& o) { o.CadIgnoreSuffix = false; }},
      {"name inside file name", {L"XR0805Y", L"AR0805", L"Z0805"}, {}, L"0805", L"", L"AR0805",
       [](O& o) { o.CadSubstring = true; }},
      {"file name inside name", {L"805", L"0805X"}, {}, L"R0805", L"", L"805", [](O& o) { o.OdbSubstring = true; }},
      {"footprint not searched", {L"SOIC8"}, {}, L"SOIC8", L"P", L"", [](O& o) { o.OdbPackageName = false; }},
      {"suffix kept", {L"SOIC8"}, {}, L"SOIC8_N", L"", L"", [](O& o) { o.OdbIgnoreSuffix = false; }},
      {"no file names", {L"SOIC8"}, {}, L"SOIC8", L"", L"", [](O& o) { o.CadFilename = false; }},
      {"no attributes", {L"f"}, {{L"K", L"f"}}, L"K", L"", L"", [](O& o) { o.CadAttributes = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty third field marks the entry as unmatched; match_all() leaves an entry alone that
    // already has a file.
    std::vector<ComponentMatching> entries{{c.footprint, c.part, L""}};
    FixedMatching matching(&entries, c.files, c.attributes);
    // Options must be changed before match_all(), which works by them.
    if (c.options != nullptr) c.options(matching.options);
    matching.match_all();
    EXPECT_EQ(entries[0].component_file, c.expected);
  }
}

TEST(OdbNameMatching, MatchedEntriesStayAndClearingResets) {
  // Both entries share a footprint that has a file, so the first can keep its value only because
  // it was already set, not for want of a match.
  std::vector<ComponentMatching> entries{{L"SOIC8", L"", L"by hand", KestMath::Vec3d{1, 2, 3}, {}},
                                         {L"SOIC8", L"", L""}};
  FixedMatching matching(&entries, {L"SOIC8"});
  matching.match_all();
  EXPECT_EQ(entries[0].component_file, L"by hand");
  EXPECT_TRUE(entries[0].offset);
  EXPECT_EQ(entries[1].component_file, L"SOIC8");
  EXPECT_EQ(matching.find(L"SOIC8"), L"SOIC8");
  // With default options find() respects case, so soic8 does not reach SOIC8.
  EXPECT_FALSE(matching.find(L"soic8"));
  EXPECT_TRUE(matching.has_entries());
  // Clearing makes no exception for entries set by hand: their file, offset and rotation go as
  // well.
  matching.clear_matches();
  for (const ComponentMatching& e : entries) {
    EXPECT_TRUE(e.component_file.empty());
    EXPECT_FALSE(e.offset);
    EXPECT_FALSE(e.rotation);
  }
}

// The table leads from a package name to a model file, which must in turn lead to a known
// component. For SOT23 the model sot23.step is looked up as sot23 and brings its placement along;
// nothing.step has no counterpart, so UNKNOWN stays empty.
TEST(OdbNameMatching, TableMatchingsWithPlacement) {
  KestECAD::EdaNameMatchings table;
  table.add(L"SOT23", L"sot23.step", {1, 0, 0}, {0, 0, 90});
  table.add(L"QFN32", L"Q.stp");
  table.add(L"DIRECT", L"DIRECT");
  table.add(L"UNKNOWN", L"nothing.step");
  std::vector<ComponentMatching> entries{
      {L"SOT23", L"BC847", L""},    // the model's name before its extension
      {L"QFN32_EP", L"X", L""},     // through the footprint without its suffix
      {L"DIRECT", L"", L""},        // the model file is a component name itself
      {L"UNKNOWN", L"", L""},       // no such component
      {L"SOT23", L"BC847", L"kept"},
  };
  FixedMatching matching(&entries, {L"sot23", L"Q", L"DIRECT"});
  matching.apply_name_matchings(table);
  EXPECT_EQ(entries[0].component_file, L"sot23");
  ASSERT_TRUE(entries[0].rotation);
  EXPECT_EQ(entries[0].rotation->z, 90.0);
  EXPECT_EQ(entries[1].component_file, L"Q");
  // QFN32 was added without a placement, and the entry then has no offset at all rather than a
  // zero one.
  EXPECT_FALSE(entries[1].offset);
  EXPECT_EQ(entries[2].component_file, L"DIRECT");
  EXPECT_EQ(entries[3].component_file, L"");
  // This entry has the same names as the first, but its file was already set and the table does
  // not replace it.
  EXPECT_EQ(entries[4].component_file, L"kept");
}

// The name is split at its last underscore, and both sides need at least one character. So a_b_c
// gives a_b and A__B gives A_, while _A and A_ have no stem.
TEST(OdbNameMatching, SuffixPattern) {
  const struct {
    std::wstring name;
    std::optional<std::wstring> stem;
  } cases[] = {{L"SOIC8_N", L"SOIC8"}, {L"A__B", L"A_"}, {L"_A", std::nullopt},
               {L"A_", std::nullopt}, {L"AB", std::nullopt}, {L"a_b_c", L"a_b"}};
  for (const auto& c : cases) EXPECT_EQ(KestECAD::without_name_suffix(c.name), c.stem) << c.name.size();
}

// In mode 0 the package alone is the name if its rows agree in model file, offset and rotation. P
// and T agree; Q differs in the file and R in having an offset only once, so both need the second
// name. A package that is not in the table gets it too.
TEST(ComponentNaming, NamesByMode) {
  using KestECAD::EdaNameMatching;
  // NaN is not equal to itself, so the two S rows count as different although they are written
  // alike.
  const double nan = std::nan("");
  const std::vector<EdaNameMatching> matchings{
      {L"P", L"part1", L"p.step", {}, {}},
      {L"P", L"part2", L"p.step", {}, {}},  // another part name alone keeps P unique
      {L"Q", L"q1", L"q.step", {}, {}},
      {L"Q", L"q2", L"other.step", {}, {}},
      {L"R", L"r1", L"r.step", KestMath::Vec3d{1, 2, 3}, {}},
      {L"R", L"r2", L"r.step", {}, {}},
      {L"S", L"s1", L"s.step", KestMath::Vec3d{nan, 0, 0}, {}},
      {L"S", L"s2", L"s.step", KestMath::Vec3d{nan, 0, 0}, {}},
      {L"T", L"t1", L"t.step", {}, KestMath::Vec3d{0, 0, 90}},
      {L"T", L"t2", L"t.step", {}, KestMath::Vec3d{0, 0, 90}},
  };
  // Mode 1 uses the second name alone and mode 2 joins both, even for the unique package P. The
  // unknown mode 7 acts like mode 0. The secondary name is empty exactly in the rows where the
  // package stands alone.
  struct Case {
    int mode;
    std::wstring package;
    std::wstring name;
    std::wstring secondary;
  } const cases[] = {
      {0, L"P", L"P", L""},
      {0, L"Q", L"Q - x", L"x"},
      {0, L"R", L"R - x", L"x"},
      {0, L"S", L"S - x", L"x"},  // NaN offsets differ
      {0, L"T", L"T", L""},
      {0, L"none", L"none - x", L"x"},
      {7, L"P", L"P", L""},
      {1, L"P", L"x", L"x"},
      {1, L"none", L"x", L"x"},
      {2, L"P", L"P - x", L"x"},
  };
  for (const Case& c : cases) {
    const KestECAD::ComponentNaming naming(matchings, c.mode);
    EXPECT_EQ(naming.make_name(c.package, L"x"), c.name);
    EXPECT_EQ(naming.secondary_name(c.package, L"x"), c.secondary);
  }
  // The rows for Q name two model files, and the package keeps that of the first row, q.step.
  EXPECT_EQ(KestECAD::ComponentNaming(matchings, 0).packages.at(L"Q").model_file, L"q.step");
}

}  // namespace
