#pragma once
// Spacing rules of a Cadence constraint worksheet saved as CSV: an outer and an inner table
// (the first and last layer of a value cell are outer layers).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

namespace KestUtil {
class CsvImport;
class CsvRow;
}  // namespace KestUtil

namespace KestECAD {

// Takes ownership of the reader and releases it before returning or throwing. The result is
// the table "Outer" and, unless it equals that one, the table "Inner". Values are taken as
// millimetres. Failures: "unknown content", "unknown content in line <row from 1>", and those
// of the CSV import.
std::vector<EcadDistanceRules> read_cadence_csv_rules(std::unique_ptr<KestUtil::CsvImport> reader);

// (inner, outer) of the value cells from the fourth on; nothing when one cannot be read.
std::optional<std::pair<double, double>> cadence_row_distances(const KestUtil::CsvRow& row);

// The class names of an "N:<a>:N:<b>" cell.
std::optional<std::pair<std::wstring, std::wstring>> cadence_class_pair(const std::wstring& cell);

}  // namespace KestECAD
