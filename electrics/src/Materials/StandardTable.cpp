/*
 * Looks up clearance, groove width and creepage distance in a table whose rows are ordered by
 * voltage. The lookups share interval_index to choose the row, and creepage then picks a column by
 * material group. Rows must be in ascending order of maximum voltage and groups in descending
 * order of minimum CTI, because both searches stop at the first match.
 */
#include "electrics/src/Materials/StandardTable.h"

#include <algorithm>

namespace KestElectrics::deprecated {

namespace {

// Index of the row that applies to the voltage difference; -1 for none (0 V or no rows).
template <class Interval>
int interval_index(const std::vector<Interval>& intervals, double voltage_difference) {
  if (voltage_difference == 0.0 || intervals.empty()) return -1;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    // Limits are in hundredths of a volt, so 5000 means 50 V. A difference of 50 V still belongs
    // to that row, while 51 V moves on to the next.
    if (!(intervals[i].max_voltage_difference * 0.01 < voltage_difference)) return int(i);
  }
  return int(intervals.size()) - 1;
}

}  // namespace

void StandardTable::reset() {
  name.clear();
  info.clear();
  valid = false;
  version = 0;
  material_groups.clear();
  clearance_intervals.clear();
  creepage_intervals.clear();
}

// Fills in the four default groups, already in the order the creepage lookup needs.
void StandardTable::reset_material_groups() { material_groups = default_material_groups(); }

double StandardTable::clearance_for_voltage(double voltage_difference) const {
  const int i = interval_index(clearance_intervals, voltage_difference);
  return i < 0 ? 0.0 : clearance_intervals[std::size_t(i)].distance;
}

double StandardTable::groove_width_for_voltage(double voltage_difference) const {
  const int i = interval_index(creepage_intervals, voltage_difference);
  return i < 0 ? 0.0 : creepage_intervals[std::size_t(i)].groove_width;
}

double StandardTable::creepage_for_voltage_and_cti(double voltage_difference, int cti) const {
  if (material_groups.empty()) return 0.0;
  const int i = interval_index(creepage_intervals, voltage_difference);
  if (i < 0) return 0.0;
  const std::vector<CreepageMaterialEntry>& row = creepage_intervals[std::size_t(i)].distances;
  if (row.empty()) return 0.0;
  // The group count stands for no match. With the default groups a CTI of 450 fails 600, meets 400
  // and selects column 1; a CTI of 50 meets none and takes the row's largest distance.
  std::size_t group = material_groups.size();
  if (cti != -1) {
    for (std::size_t g = 0; g < material_groups.size(); ++g) {
      if (material_groups[g].min_cti <= cti) {
        group = g;
        break;
      }
    }
  }
  if (group < material_groups.size() && group < row.size()) return row[group].distance;
  double largest = row.front().distance;
  for (const CreepageMaterialEntry& e : row) largest = std::max(largest, e.distance);
  return largest;
}

double StandardTable::creepage_for_voltage(double voltage_difference, CtiClass cti_class) const {
  // With the default groups the representative CTI equals the group's minimum, so each class
  // selects its own column.
  return creepage_for_voltage_and_cti(voltage_difference, cti_class_to_cti_value(cti_class));
}

}  // namespace KestElectrics::deprecated
