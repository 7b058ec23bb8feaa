#pragma once
// Standard tables stored per context: applying a table's values to a context's pair matrix,
// re-applying it while keeping a reference context's own values, taking contexts over from
// another session's configuration, and the questions which table a context uses.

#include <unordered_map>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "electrics/src/Requirements/Uids.h"

namespace KestElectrics {
class Config;
class Context;
class ElectricEntity;
}  // namespace KestElectrics

namespace QuorlitexCore {

class Session;
class StandardTableList;

using StandardTableFiles = std::unordered_map<KestElectrics::ContextUid, IO::StandardTables::V2::File>;

// Sheet column read by a rule value index; empty for an index without one.
const wchar_t* standard_table_column(int index);
// The larger of |max(b) - min(a)| and |max(a) - min(b)|, in volts.
float clearance_voltage_difference(const KestElectrics::ElectricEntity& a,
                                   const KestElectrics::ElectricEntity& b);
// As clearance_voltage_difference with the rated voltages in place of the maxima.
float creepage_voltage_difference(const KestElectrics::ElectricEntity& a,
                                  const KestElectrics::ElectricEntity& b);
// [7, 8] for an ECAD context; else 3..6 of the context's material groups, ascending.
std::vector<int> creepage_value_indices(const KestElectrics::Context& context);
// The context's permanent-voltage factor when either entity has a permanent voltage, else 1.
double permanent_factor(const KestElectrics::Context& context, const KestElectrics::ElectricEntity& a,
                        const KestElectrics::ElectricEntity& b);
// Whether `value` differs by 1e-4 or more from what the table gives the pair at that index.
bool differs_from_table(const KestElectrics::Context& context, const KestElectrics::ElectricEntity& a,
                        const KestElectrics::ElectricEntity& b, int index,
                        const IO::StandardTables::V2::Table& sheet, double value);
// The sheet's value at the voltage in the index's column.
float standard_table_value(const IO::StandardTables::V2::Table& sheet, float voltage, int index);

// Lists the file (as a session table unless an equal one is listed), stores it for the context
// and writes its values into the context's pairs. The context must exist.
void apply_standard_table(Session& session, StandardTableList& list, KestElectrics::ContextUid uid,
                          const IO::StandardTables::V2::File& file);
// apply_standard_table for the target, then, pair by pair (matched by entity names), the
// reference's values that differ from the table. Values the reference does not set are
// skipped: the table's value stays.
void apply_standard_table_keeping_values(Session& session, StandardTableList& list,
                                         KestElectrics::Context& target,
                                         const KestElectrics::Context& reference,
                                         const IO::StandardTables::V2::File& file);
// The selected configuration takes the source's name and, for its contexts of type 0 and 1,
// the requirements and tables of the first source context of the same type and name.
void import_configuration(Session& session, StandardTableList& list, const KestElectrics::Config& source,
                          const StandardTableFiles& source_tables);
// As import_configuration for contexts of type 0 only; the name stays.
void import_rule_set(Session& session, StandardTableList& list, const KestElectrics::Config& source,
                     const StandardTableFiles& source_tables);
// Every pair value unset and flag cleared, then the stored file forgotten. The context must
// exist.
void remove_context_standard_table(Session& session, KestElectrics::ContextUid uid);

const IO::StandardTables::V2::File* find_standard_table(const Session& session, KestElectrics::ContextUid uid);
bool has_standard_table(const Session& session, KestElectrics::ContextUid uid);
// Some stored file equals this one.
bool uses_standard_table(const Session& session, const IO::StandardTables::V2::File& file);

// The context with that uid in any domain and configuration; std::out_of_range without one.
KestElectrics::Context& context_by_uid(Session& session, KestElectrics::ContextUid uid);

}  // namespace QuorlitexCore
