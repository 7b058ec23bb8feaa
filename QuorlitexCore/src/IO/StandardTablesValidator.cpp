/*
 * Decides whether a legacy table can be used as it is, and repairs one that lacks default material
 * groups. The checks share one consistency test: validity adds a comparison with the default
 * groups, and repair depends on it because it inserts groups and creepage distances by shared
 * index. Repair works in place, filling gaps from values already in the table.
 */
#include "QuorlitexCore/src/IO/StandardTablesValidator.h"

#include <algorithm>

namespace QuorlitexCore {

namespace {

using KestElectrics::deprecated::CreepageInterval;
using KestElectrics::deprecated::MaterialGroup;

constexpr int kLastDefaultCti = 100;

bool within_limits(double x, double low, double high) { return x >= low && x <= high; }  // NaN fails

// Empty lists pass. Strictly decreasing CTIs mean that the first group at or below a given CTI is
// also the closest one, which creepage_value relies on.
bool consistent(const LegacyStandardTable& t) {
  const auto& groups = t.material_groups;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].min_cti < 1 || groups[i].min_cti > 1000) return false;
    if (i > 0 && !(groups[i].min_cti < groups[i - 1].min_cti)) return false;
  }
  for (std::size_t i = 0; i < t.clearance_intervals.size(); ++i) {
    const auto& c = t.clearance_intervals[i];
    if (c.max_voltage_difference < 1 || !within_limits(c.distance, 0.0, 1000.0)) return false;
    if (i > 0 && !(c.max_voltage_difference > t.clearance_intervals[i - 1].max_voltage_difference)) return false;
  }
  for (std::size_t i = 0; i < t.creepage_intervals.size(); ++i) {
    const auto& c = t.creepage_intervals[i];
    if (c.max_voltage_difference < 1 || !within_limits(c.groove_width, 0.0, 1000.0)) return false;
    if (i > 0 && !(c.max_voltage_difference > t.creepage_intervals[i - 1].max_voltage_difference)) return false;
    if (c.distances.size() != groups.size()) return false;
  }
  return true;
}

// The interval's distance of the first group whose minimum CTI is at most `cti`, else its
// largest distance.
double creepage_value(const CreepageInterval& interval, const std::vector<MaterialGroup>& groups, int cti) {
  for (std::size_t g = 0; g < groups.size() && g < interval.distances.size(); ++g) {
    if (groups[g].min_cti <= cti) return interval.distances[g].distance;
  }
  double largest = 0.0;
  for (std::size_t i = 0; i < interval.distances.size(); ++i)
    largest = i == 0 ? interval.distances[i].distance : std::max(largest, interval.distances[i].distance);
  return largest;
}

}  // namespace

bool StandardTablesValidator::is_corrupt(LegacyStandardTable& table) {
  return !table.valid || !consistent(table);
}

bool StandardTablesValidator::is_valid(LegacyStandardTable& table) {
  if (is_corrupt(table)) return false;
  return table.material_groups == KestElectrics::default_material_groups();
}

bool StandardTablesValidator::repair(LegacyStandardTable& table) {
  if (!consistent(table)) return false;
  const std::vector<MaterialGroup>& defaults = KestElectrics::default_material_groups();
  auto& groups = table.material_groups;
  if (table.creepage_intervals.empty()) {
    groups = defaults;
    return true;
  }
  // The consistency test ties the distance count to the group count, so without groups the
  // intervals hold no distances; resize gives them one default entry per default group.
  if (groups.empty()) {
    groups = defaults;
    for (CreepageInterval& interval : table.creepage_intervals) interval.distances.resize(defaults.size());
    return true;
  }
  // With its CTI at 100, a single group's distance applies to all the defaults.
  if (groups.size() == 1) groups[0].min_cti = kLastDefaultCti;
  const auto low = std::count_if(groups.begin(), groups.end(),
                                 [](const MaterialGroup& g) { return g.min_cti <= kLastDefaultCti; });
  if (low > 1) return false;
  // CTIs fall strictly, so the one at or below 100 is the last: 175, 50 becomes 175, 100. A false
  // result further down leaves this change in the table.
  if (low == 1) groups.back().min_cti = kLastDefaultCti;
  for (const MaterialGroup& g : groups) {
    if (std::none_of(defaults.begin(), defaults.end(),
                     [&g](const MaterialGroup& d) { return d.min_cti == g.min_cti; }))
      return false;
  }
  // Groups before i already match the defaults. With groups 600 and 100 and distances 1 and 2, the
  // steps for 400 and 175 both take 2, giving 1, 2, 2, 2. With groups 600 and 400, none covers
  // 175, so the largest distance is used.
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    if (i < groups.size() && groups[i].min_cti == defaults[i].min_cti) continue;
    // Distances go in before the group, because creepage_value pairs the two lists by index.
    for (CreepageInterval& interval : table.creepage_intervals) {
      const double value = creepage_value(interval, groups, defaults[i].min_cti);
      interval.distances.insert(interval.distances.begin() + std::ptrdiff_t(i), {value});
    }
    groups.insert(groups.begin() + std::ptrdiff_t(i), MaterialGroup{L"", defaults[i].min_cti});
  }
  for (MaterialGroup& g : groups) g.name = KestElectrics::cti_class_name(KestElectrics::cti_class_of_value(g.min_cti));
  return true;
}

std::unique_ptr<StandardTablesValidator> make_standard_tables_validator() {
  return std::make_unique<StandardTablesValidator>();
}

}  // namespace QuorlitexCore
