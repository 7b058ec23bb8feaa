#pragma once
// The standard table of the older layout as a current table file.

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "electrics/src/Materials/StandardTable.h"

namespace QuorlitexCore::IO {

// Checks the table (accepted as it is, or repaired into the four default material groups);
// StandardTableIOError "Standard table \"<name>\" cannot be converted!" when it is corrupt or
// cannot be repaired. Rows are keyed by the intervals' maximum voltages in volts; creepage
// rows hold the group distances followed by 0 for inner and outer; the creepage groove width
// is the largest of the intervals (0 without one or when all are negative).
StandardTables::V2::File convert_deprecated_standard_table(
    KestElectrics::deprecated::StandardTable table);

}  // namespace QuorlitexCore::IO
