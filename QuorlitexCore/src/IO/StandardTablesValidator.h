#pragma once
// Checks a standard table of the legacy layout and repairs it into the layout of the four
// default material groups (I 600, II 400, IIIa 175, IIIb 100).
//
// Callers accept a table when is_valid holds; otherwise they reject it when is_corrupt holds,
// else they repair it and reject it when that fails.

#include <memory>

#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "electrics/src/Materials/StandardTable.h"

namespace QuorlitexCore {

using LegacyStandardTable = KestElectrics::deprecated::StandardTable;

class StandardTablesValidator final : public WorkingDirectoryValidator<LegacyStandardTable> {
 public:
  // Consistent and exactly the four default groups.
  bool is_valid(LegacyStandardTable& table) override;
  // Disabled, or inconsistent (group CTIs in 1..1000 strictly decreasing; voltages at least 1
  // and strictly increasing; distances and groove widths in 0..1000; one creepage distance per
  // group).
  bool is_corrupt(LegacyStandardTable& table) override;
  // Adds the missing default groups with the creepage values that apply to them and renames
  // every group by its class; false for an inconsistent table or a group CTI that is not one
  // of the defaults.
  bool repair(LegacyStandardTable& table) override;
};

std::unique_ptr<StandardTablesValidator> make_standard_tables_validator();

}  // namespace QuorlitexCore
