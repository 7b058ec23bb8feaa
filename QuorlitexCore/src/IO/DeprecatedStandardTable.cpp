#include "QuorlitexCore/src/IO/DeprecatedStandardTable.h"

#include "QuorlitexCore/src/IO/StandardTablesValidator.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore::IO {

StandardTables::V2::File convert_deprecated_standard_table(
    KestElectrics::deprecated::StandardTable table) {
  StandardTablesValidator validator;
  if (!validator.is_valid(table) && (validator.is_corrupt(table) || !validator.repair(table))) {
    throw StandardTableIOError("Standard table \"" + KestUtil::wide_to_utf8(table.name) +
                               "\" cannot be converted!");
  }
  StandardTables::V2::File file;
  file.name = table.name;
  file.location = table.location;
  file.info = table.info;
  for (const KestElectrics::deprecated::ClearanceInterval& row : table.clearance_intervals) {
    const float key = static_cast<float>(row.max_voltage_difference * 0.01);
    file.clearance.rows[key].push_back(static_cast<float>(row.distance));
  }
  double groove = 0.0;
  for (const KestElectrics::deprecated::CreepageInterval& row : table.creepage_intervals) {
    const float key = static_cast<float>(row.max_voltage_difference * 0.01);
    std::vector<float>& values = file.creepage.rows[key];
    for (const KestElectrics::deprecated::CreepageMaterialEntry& entry : row.distances) {
      values.push_back(static_cast<float>(entry.distance));
    }
    values.push_back(0.0f);
    values.push_back(0.0f);
    if (row.groove_width > groove) groove = row.groove_width;
  }
  file.creepage.groove_width = static_cast<float>(groove);
  return file;
}

}  // namespace QuorlitexCore::IO
