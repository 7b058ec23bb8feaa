/*
 * Exercises the validator for legacy standard tables, which sorts them into three states. A valid
 * table already has the default material groups, a corrupt one breaks a rule on ranges or order,
 * and one in between is neither and may be repaired. Repair maps the creepage distances of other
 * groupings onto the four default groups, or returns false when it cannot. The tests build a
 * well-formed table first and then damage it or give it other groups.
 */
#include "QuorlitexCore/src/IO/StandardTablesValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace QuorlitexCore;
using KestElectrics::deprecated::CreepageInterval;
using KestElectrics::deprecated::MaterialGroup;

// Clearance rows at 50 and 230 V; creepage rows at 50 and 230 V with one distance per group,
// row r holding (r + 1) * (10, 20, 30, ...) in group order.
LegacyStandardTable table_with(std::vector<MaterialGroup> groups) {
  // Voltages are stored in hundredths of a volt, so 5000 is 50 V and 23000 is 230 V.
  LegacyStandardTable t;
  t.name = L"Legacy";
  t.material_groups = std::move(groups);
  t.clearance_intervals = {{5000, 0.5}, {23000, 1.5}};
  for (int r = 0; r < 2; ++r) {
    CreepageInterval c{r == 0 ? 5000 : 23000, 0.2, {}};
    // The size comes from the table, as `groups` has been moved from. With four groups, row 1 gets
    // 20, 40, 60 and 80.
    for (std::size_t g = 0; g < t.material_groups.size(); ++g) c.distances.push_back({(r + 1) * 10.0 * double(g + 1)});
    t.creepage_intervals.push_back(c);
  }
  return t;
}

// Reduces the creepage rows to plain numbers, one inner list per row, so that whole tables can be
// compared at once.
std::vector<std::vector<double>> distances(const LegacyStandardTable& t) {
  std::vector<std::vector<double>> out;
  for (const auto& c : t.creepage_intervals) {
    out.emplace_back();
    for (const auto& d : c.distances) out.back().push_back(d.distance);
  }
  return out;
}

TEST(StandardTablesValidator, StandardTablesAreValidAndUnchanged) {
  const auto validator = make_standard_tables_validator();
  LegacyStandardTable t = table_with(KestElectrics::default_material_groups());
  const LegacyStandardTable before = t;
  EXPECT_TRUE(validator->is_valid(t));
  EXPECT_FALSE(validator->is_corrupt(t));
  EXPECT_EQ(t.material_groups, before.material_groups);
  EXPECT_EQ(distances(t), distances(before));
  // Repairing a table that is already valid succeeds and leaves its distances as they were.
  EXPECT_TRUE(validator->repair(t));
  EXPECT_EQ(distances(t), distances(before));
}

// Each case breaks one rule in a table that is otherwise valid, so a failure points to that rule.
// The clearance voltages 5000 and 5000 show that equal neighbours already count as not increasing.
TEST(StandardTablesValidator, InconsistentTablesAreCorrupt) {
  struct Case {
    const char* name;
    std::function<void(LegacyStandardTable&)> damage;
  };
  const std::vector<Case> cases = {
      {"disabled", [](LegacyStandardTable& t) { t.valid = false; }},
      {"CTI above 1000", [](LegacyStandardTable& t) { t.material_groups[0].min_cti = 1001; }},
      {"CTI below 1", [](LegacyStandardTable& t) { t.material_groups[3].min_cti = 0; }},
      {"CTI not decreasing", [](LegacyStandardTable& t) { t.material_groups[1].min_cti = 600; }},
      {"clearance voltage below 1", [](LegacyStandardTable& t) { t.clearance_intervals[0].max_voltage_difference = 0; }},
      {"clearance voltages not increasing", [](LegacyStandardTable& t) { t.clearance_intervals[1].max_voltage_difference = 5000; }},
      {"clearance distance NaN", [](LegacyStandardTable& t) { t.clearance_intervals[0].distance = std::nan(""); }},
      {"clearance distance above 1000", [](LegacyStandardTable& t) { t.clearance_intervals[0].distance = 1000.5; }},
      {"groove width above 1000", [](LegacyStandardTable& t) { t.creepage_intervals[1].groove_width = 1001.0; }},
      {"negative groove width", [](LegacyStandardTable& t) { t.creepage_intervals[1].groove_width = -0.1; }},
      {"creepage voltages not increasing", [](LegacyStandardTable& t) { t.creepage_intervals[1].max_voltage_difference = 4000; }},
      {"a distance missing", [](LegacyStandardTable& t) { t.creepage_intervals[0].distances.pop_back(); }},
  };
  const auto validator = make_standard_tables_validator();
  for (const Case& c : cases) {
    // A fresh table for each case keeps one kind of damage from hiding the next.
    LegacyStandardTable t = table_with(KestElectrics::default_material_groups());
    c.damage(t);
    EXPECT_TRUE(validator->is_corrupt(t)) << c.name;
    EXPECT_FALSE(validator->is_valid(t)) << c.name;
    // Repair must refuse tables whose numbers are inconsistent; the disabled case is excluded from
    // this check, as its numbers are intact.
    if (t.valid) {
      EXPECT_FALSE(validator->repair(t)) << c.name;
    }
  }
}

TEST(StandardTablesValidator, RepairsIntoTheFourDefaultGroups) {
  struct Case {
    const char* name;
    std::vector<MaterialGroup> groups;
    bool repaired;
    std::vector<std::vector<double>> distances;  // when repaired
  };
  const std::vector<Case> cases = {
      {"I and a IIIb below 100", {{L"I", 600}, {L"x", 90}}, true, {{10, 20, 20, 20}, {20, 40, 40, 40}}},
      {"a single group", {{L"any", 400}}, true, {{10, 10, 10, 10}, {20, 20, 20, 20}}},
      {"II and IIIa", {{L"II", 400}, {L"IIIa", 175}}, true, {{10, 10, 20, 20}, {20, 20, 40, 40}}},
      {"II and a CTI 200", {{L"II", 400}, {L"IIIa", 200}}, false, {}},
      {"IIIa 150 and IIIb", {{L"IIIa", 150}, {L"IIIb", 100}}, false, {}},
      {"two groups at 100 or below", {{L"I", 600}, {L"a", 100}, {L"b", 50}}, false, {}},
      {"no groups", {}, true, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  const auto validator = make_standard_tables_validator();
  for (const Case& c : cases) {
    LegacyStandardTable t = table_with(c.groups);
    EXPECT_FALSE(validator->is_valid(t)) << c.name;
    // These tables are neither valid nor corrupt: their numbers are in order and just the groups
    // are not the default ones.
    EXPECT_FALSE(validator->is_corrupt(t)) << c.name;
    ASSERT_EQ(validator->repair(t), c.repaired) << c.name;
    // After a refused repair the contents of the table are not compared.
    if (!c.repaired) continue;
    EXPECT_EQ(t.material_groups, KestElectrics::default_material_groups()) << c.name;
    EXPECT_EQ(distances(t), c.distances) << c.name;
    // A repaired table must pass as valid, even where no groups were given and all its distances
    // are 0.
    EXPECT_TRUE(validator->is_valid(t)) << c.name;
  }

  LegacyStandardTable no_creepage = table_with({{L"odd", 333}});
  // With no creepage rows there are no distances to map, and even a group with CTI 333 gives way
  // to the default ones.
  no_creepage.creepage_intervals.clear();
  EXPECT_TRUE(validator->repair(no_creepage));
  EXPECT_EQ(no_creepage.material_groups, KestElectrics::default_material_groups());
}

}  // namespace
