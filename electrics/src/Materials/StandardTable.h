#pragma once
// The standard table of the older table format: clearances by voltage difference and
// creepage distances by voltage difference and material group. Still read from old
// sessions and table files.

#include <string>
#include <vector>

#include "electrics/src/Materials/MaterialGroups.h"

namespace KestElectrics::deprecated {

struct ClearanceInterval {
  int max_voltage_difference = 0;  // hundredths of a volt
  double distance = 0.0;           // mm
};

struct CreepageMaterialEntry {
  double distance = 0.0;  // mm
};

struct CreepageInterval {
  int max_voltage_difference = 0;  // hundredths of a volt
  double groove_width = 0.0;       // mm
  std::vector<CreepageMaterialEntry> distances;  // one per material group of the table
};

struct StandardTable {
  std::wstring location;
  std::wstring name;
  bool valid = true;
  int version = 0;
  std::wstring info;
  std::vector<MaterialGroup> material_groups;
  std::vector<ClearanceInterval> clearance_intervals;
  std::vector<CreepageInterval> creepage_intervals;

  // Clears everything but the location; not valid afterwards.
  void reset();
  void reset_material_groups();

  // Voltage differences are volts. A difference of exactly 0, or a table without rows,
  // gives 0; otherwise the first row whose maximum is not below the difference, or the
  // last row for differences above the table.
  double clearance_for_voltage(double voltage_difference) const;
  double groove_width_for_voltage(double voltage_difference) const;
  // The row's distance for the first material group whose minimum CTI is at most `cti`;
  // without such a group (or with CTI -1), and where the row lists no distance for the
  // group, the largest distance of the row. 0 without creepage rows, material groups or
  // distances.
  double creepage_for_voltage_and_cti(double voltage_difference, int cti) const;
  double creepage_for_voltage(double voltage_difference, CtiClass cti_class) const;
};

}  // namespace KestElectrics::deprecated
