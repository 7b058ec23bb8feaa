// Sort keys, list order and split of path lists, path type names and path id texts.

#include <gtest/gtest.h>

#include <deque>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Requirements/Context.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// Stored paths kept at fixed addresses, listed with their flags.
struct Listing {
  // Adding at the end of a deque leaves references to its elements valid. The list and the tests
  // keep pointers to the paths, which a growing vector could invalidate.
  std::deque<PathResult> paths;
  std::vector<EvaluatedPathResult> list;

  // The flags go straight into the list entry, so a test can combine class and tag bits without
  // evaluating a path.
  const PathResult* add(PathContext type, double length, ViolationIndicator flags, std::uint32_t id = 0) {
    PathResult& p = paths.emplace_back(stored_path(0, 1, length, type, 0));
    p.path_id = id;
    list.push_back({&p, flags});
    return &p;
  }
};

// Comparing addresses tells apart paths whose lengths, flags and ids are equal.
std::vector<const PathResult*> paths_of(const std::vector<EvaluatedPathResult>& list) {
  std::vector<const PathResult*> out;
  for (const auto& e : list) out.push_back(e.path);
  return out;
}

}  // namespace

TEST(PathOrder, SortKeys) {
  // The smallest key sorts first: Major 1, Minor tagged as violation 2, plain Minor 4, Major
  // tagged Ok 8. GALOP gives 16 even beside Major (0x9) or an Ok tag (0x108). Ok, and a tag
  // without a class (0x80), take the largest 32-bit value and go last.
  const std::pair<ViolationIndicator, std::int32_t> cases[] = {
      {0x9, 16}, {0x101, 8}, {0x82, 2}, {0x2, 4}, {0x10, 2147483647}, {0x80, 2147483647}, {0x1, 1}, {0x108, 16},
  };
  for (const auto& [flags, key] : cases) EXPECT_EQ(path_sort_key(flags), key) << std::hex << flags;
}

TEST(PathOrder, WorstFirstThenShorterThenPathId) {
  Listing l;
  const auto* minor_short = l.add(kPathCreepage, 1.0, kViolationMinor, 1);
  const auto* major_long = l.add(kPathCreepage, 5.0, kViolationMajor, 2);
  const auto* galop = l.add(kPathCreepage, 0.5, kViolationGalop | kViolationMajor, 3);
  const auto* tagged_minor = l.add(kPathCreepage, 3.0, kViolationMinor | kTagViolation, 4);
  // The id 9 is added before 7, so the expected order cannot come from the order of adding.
  const auto* major_same_length_later_id = l.add(kPathCreepage, 5.0, kViolationMajor, 9);
  const auto* major_same_length_earlier_id = l.add(kPathCreepage, 5.0, kViolationMajor, 7);
  const auto sorted = select_and_sort_paths(l.list, kPathCreepage);
  // Length decides only within one key: the GALOP path is the shortest at 0.5 but comes last, and
  // the Minor path of 3.0 goes before the one of 1.0 because of its tag.
  EXPECT_EQ(paths_of(sorted), (std::vector<const PathResult*>{major_long, major_same_length_earlier_id,
                                                               major_same_length_later_id, tagged_minor,
                                                               minor_short, galop}));
}

TEST(PathOrder, SplitByContextType) {
  Listing l;
  const auto* clearance = l.add(kPathClearance, 1.0, kViolationMajor);
  const auto* creepage = l.add(kPathCreepage, 2.0, kViolationMajor);
  const auto* outer = l.add(kPathOuter, 3.0, kViolationMajor);
  const auto* inner = l.add(kPathInner, 4.0, kViolationMajor);
  // An undefined type belongs to both lists in all three splits below.
  const auto* undefined = l.add(kPathUndefined, 5.0, kViolationMajor);

  // Without a context everything except clearance goes to the second list, including inner and
  // outer paths.
  const Computation::PathLists none = split_paths_by_context_type(l.list, nullptr);
  EXPECT_EQ(paths_of(none.first), (std::vector<const PathResult*>{clearance, undefined}));
  EXPECT_EQ(paths_of(none.second), (std::vector<const PathResult*>{creepage, outer, inner, undefined}));

  const KestElectrics::Context standard(L"Standard", KestElectrics::Context::StandardTable);
  // A standard table context has no place for inner and outer paths, so they appear in neither
  // list.
  const Computation::PathLists by_table = split_paths_by_context_type(l.list, &standard);
  EXPECT_EQ(paths_of(by_table.first), (std::vector<const PathResult*>{clearance, undefined}));
  EXPECT_EQ(paths_of(by_table.second), (std::vector<const PathResult*>{creepage, undefined}));

  const KestElectrics::Context ecad(L"PCB", KestElectrics::Context::Ecad);
  // An ECAD context uses the two lists for inner and outer paths and drops clearance and creepage.
  const Computation::PathLists by_rules = split_paths_by_context_type(l.list, &ecad);
  EXPECT_EQ(paths_of(by_rules.first), (std::vector<const PathResult*>{inner, undefined}));
  EXPECT_EQ(paths_of(by_rules.second), (std::vector<const PathResult*>{outer, undefined}));
}

TEST(PathOrder, ContextTypeNames) {
  // Only a single type bit has a name; the combination 3 is undefined just like 0 and the unknown
  // bit 16.
  const std::pair<PathContext, const char*> cases[] = {
      {1, "Inner"}, {2, "Outer"}, {4, "Creepage"}, {8, "Clearance"}, {0, "Undefined"}, {3, "Undefined"}, {16, "Undefined"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(path_context_type_name(type), name) << type;
}

TEST(PathOrder, PathIdTexts) {
  // The ids 1 and 1024 give the same text, so the text must not be used as a unique key.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "33hm"}, {1, "v2hm"}, {2, "bxdm"}, {100, "jqam"}, {1048575, "0000"}, {1024, "v2hm"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(format_path_id(id), text) << id;
  EXPECT_EQ(format_path_id(0xFFFFFFFFu).size(), 4u);
}

// Sorting again reuses the last order only for the same keys: a changed length re-sorts, and
// other paths with equal keys (ties included) come out in their own stable order.
TEST(PathOrder, RepeatedSortsFollowTheCurrentKeys) {
  Listing l;
  l.add(kPathCreepage, 2.0, kViolationMajor, 1);
  // The reference stays valid through the later add calls, and changing the path through it
  // reaches the list entries, which hold pointers.
  PathResult& a = l.paths.front();
  const auto* b = l.add(kPathCreepage, 1.0, kViolationMajor, 2);
  const auto* c = l.add(kPathCreepage, 3.0, kViolationMinor, 3);
  auto list = l.list;
  sort_paths(list);
  EXPECT_EQ(paths_of(list), (std::vector<const PathResult*>{b, &a, c}));
  // Starts again from the unsorted list, so the second sort gets exactly the same input as the
  // first.
  list = l.list;
  sort_paths(list);
  EXPECT_EQ(paths_of(list), (std::vector<const PathResult*>{b, &a, c}));
  // The list entries keep their pointers and flags; only the length behind one pointer changes. An
  // order remembered without comparing lengths would still give b first.
  a.path.length = 0.5;
  list = l.list;
  sort_paths(list);
  EXPECT_EQ(paths_of(list), (std::vector<const PathResult*>{&a, b, c}));

  Listing ties;
  const auto* x = ties.add(kPathCreepage, 1.0, kViolationMajor);
  const auto* y = ties.add(kPathCreepage, 1.0, kViolationMajor);
  const auto* z = ties.add(kPathCreepage, 0.5, kViolationMajor);
  list = ties.list;
  sort_paths(list);
  EXPECT_EQ(paths_of(list), (std::vector<const PathResult*>{z, x, y}));
  // The keys by position are again 1.0, 1.0, 0.5. Reusing the remembered positions gives z, y, x,
  // while remembered paths would wrongly bring back x before y.
  list = {ties.list[1], ties.list[0], ties.list[2]};  // the same keys, the ties swapped
  sort_paths(list);
  EXPECT_EQ(paths_of(list), (std::vector<const PathResult*>{z, y, x}));
}
