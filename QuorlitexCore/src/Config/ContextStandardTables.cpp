/*
 * Fills a context's pair matrix with voltages and distances from a standard table and records
 * which file the context uses. store_and_apply is the common path: it lists the file, stores it
 * under the context's uid, clears the old values and writes the sheets pair by pair. Keeping a
 * reference's values runs on top of that, because KeptValues compares the reference with what the
 * table has just written. Both imports take these steps for matching contexts of the selected
 * configuration. The helpers for voltage, factor and deviation are shared with the single-pair
 * edits, so both judge a value by the same rule.
 */
#include "QuorlitexCore/src/Config/ContextStandardTables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

using KestElectrics::Context;
using KestElectrics::ElectricEntity;
using Table = IO::StandardTables::V2::Table;
using File = IO::StandardTables::V2::File;

namespace {

// Table lookups return float while the matrix works in double, so an exact comparison would report
// differences that are only rounding: 0.1f read as a double is already about 1.5e-9 away from 0.1.
constexpr double kTolerance = 1e-4;

// Takes the worst case over both directions. With a from 0 to 400 and b from -100 to 50, the
// candidates are |50 - 0| = 50 and |400 - (-100)| = 500, so the result is 500.
float larger_spread(double a_low, double a_high, double b_low, double b_high) {
  return static_cast<float>(std::max(std::fabs(b_high - a_low), std::fabs(a_high - b_low)));
}

float lookup(const Table& sheet, double voltage, int index) {
  return standard_table_value(sheet, static_cast<float>(voltage), index);
}

// The groove width belongs to the whole context and is set once; the rest is per pair. Which
// columns are read depends on the context type and its material groups, so a context without
// groups receives only the voltage here.
void apply_creepage_sheet(Context& context, const Table& sheet) {
  context.set_groove_width(sheet.groove_width);
  const std::vector<int> indices = creepage_value_indices(context);
  for (const auto& [first, second] : context.entity_pairs()) {
    const ElectricEntity& a = first.get();
    const ElectricEntity& b = second.get();
    const float u = creepage_voltage_difference(a, b);
    const double factor = permanent_factor(context, a, b);
    context.set_value(Context::CreepageVoltage, a.id(), b.id(), u);
    for (int k : indices) {
      // The factor scales the distance, not the voltage used for the lookup: a table value of 2.0
      // with factor 1.5 is stored as 3.0.
      context.set_value(k, a.id(), b.id(), lookup(sheet, u, k) * factor);
      context.set_individual(k, a.id(), b.id(), false);
    }
  }
}

void apply_clearance_sheet(Context& context, const Table& sheet) {
  for (const auto& [first, second] : context.entity_pairs()) {
    const ElectricEntity& a = first.get();
    const ElectricEntity& b = second.get();
    const float u = clearance_voltage_difference(a, b);
    context.set_value(Context::ClearanceVoltage, a.id(), b.id(), u);
    context.set_value(Context::Clearance, a.id(), b.id(),
                      lookup(sheet, u, Context::Clearance) * permanent_factor(context, a, b));
    context.set_individual(Context::Clearance, a.id(), b.id(), false);
  }
}

// The reset has to come before the sheets, since it unsets every pair value and would wipe what
// they wrote. The clearance sheet is applied to StandardTable contexts only; an ECAD context gets
// just the creepage sheet with its inner and outer columns.
void store_and_apply(Session& session, StandardTableList& list, Context& context, const File& file) {
  if (!list.contains(file)) list.add(file, true);
  session.m_standard_tables.insert_or_assign(context.uid(), file);
  context.reset_requirements();
  apply_creepage_sheet(context, file.creepage);
  if (context.type() == Context::StandardTable) apply_clearance_sheet(context, file.clearance);
}

// Takes the reference's values over for one pair of the target.
class KeptValues {
 public:
  // Two sets of ids are in play: a and b belong to the target, while ref holds the ids of the
  // equally named entities in the reference. The factor is the target's and is fixed at
  // construction.
  KeptValues(Context& target, const Context& reference, const File& file, const ElectricEntity& a,
             const ElectricEntity& b, std::pair<KestElectrics::ElectricEntityId, KestElectrics::ElectricEntityId> ref)
      : t(target), r(reference), file(file), a(a), b(b), ref(ref), factor(permanent_factor(target, a, b)) {}

  // Each voltage goes before its distances, because taking a voltage rewrites the distances that
  // depend on it. In the reverse order a distance just taken from the reference would be
  // overwritten by the table value.
  void run() {
    take_voltage(Context::ClearanceVoltage, file.clearance, {});
    take_distance(Context::Clearance, Context::ClearanceVoltage, file.clearance);
    take_voltage(Context::CreepageVoltage, file.creepage, creepage_value_indices(t));
    for (int k = Context::CreepageI; k <= Context::CreepageIIIb; ++k)
      take_distance(k, Context::CreepageVoltage, file.creepage);
    for (int k : {int(Context::EcadInner), int(Context::EcadOuter)}) {
      const std::optional<double> c = reference_value(k);
      if (!c) continue;
      // Compared with the plain table value at the voltage now in the target, but flagged through
      // differs_from_table, which includes the permanent-voltage factor.
      const double table = lookup(file.creepage, value(Context::CreepageVoltage), k);
      if (!differs(*c, table)) continue;
      t.set_value(k, a.id(), b.id(), *c);
      t.set_individual(k, a.id(), b.id(), differs_from_table(t, a, b, k, file.creepage, *c));
    }
  }

 private:
  double value(int k) const { return t.value(k, a.id(), b.id()); }
  static bool differs(double x, double y) { return std::fabs(x - y) >= kTolerance; }

  // None when the reference does not set the value.
  std::optional<double> reference_value(int k) const {
    if (!r.uses_value(k)) return std::nullopt;
    // rule_values is read with the reference's own ids. A negative entry counts as unset, whereas
    // 0 is a real value and is taken over.
    const double v = r.rule_values(ref.first, ref.second)[std::size_t(k)];
    if (v < 0.0) return std::nullopt;
    return v;
  }

  // Steps 1 and 3: the voltage and the distances that depend on it, without the factor.
  void take_voltage(int k, const Table& sheet, const std::vector<int>& dependents) {
    const std::optional<double> rv = reference_value(k);
    // An unset or equal reference voltage leaves the pair as the table application wrote it,
    // distances with their factor included.
    if (!rv || !differs(*rv, value(k))) return;
    t.set_value(k, a.id(), b.id(), *rv);
    t.set_individual(k, a.id(), b.id(), differs_from_table(t, a, b, k, sheet, *rv));
    if (k == Context::ClearanceVoltage) {
      t.set_value(Context::Clearance, a.id(), b.id(), standard_table_lookup_at(sheet, float(*rv), 0));
      t.set_individual(Context::Clearance, a.id(), b.id(), false);
    }
    for (int d : dependents) {
      t.set_value(d, a.id(), b.id(), lookup(sheet, *rv, d));
      t.set_individual(d, a.id(), b.id(), false);
    }
  }

  // Steps 2 and 4: compared without the factor, flagged with it.
  void take_distance(int k, int voltage_index, const Table& sheet) {
    // With a table value of 2.0, a factor of 1.5 and a reference of 3.0, the value differs from
    // 2.0 and is written, yet stays unflagged because 2.0 * 1.5 equals it. A reference of 3.2
    // would be written and flagged.
    const std::optional<double> o = reference_value(k);
    if (!o) return;
    const double table = lookup(sheet, value(voltage_index), k);
    if (!differs(*o, table)) return;
    t.set_value(k, a.id(), b.id(), *o);
    t.set_individual(k, a.id(), b.id(), differs(table * factor, *o));
  }

  Context& t;
  const Context& r;
  const File& file;
  const ElectricEntity& a;
  const ElectricEntity& b;
  std::pair<KestElectrics::ElectricEntityId, KestElectrics::ElectricEntityId> ref;
  double factor;
};

// Throws both when nothing is selected and when the selected uid is in none of the session's
// domains, so callers can rely on the reference.
KestElectrics::Config& selected_config(Session& session) {
  const auto& uid = session.m_session_view.get_selected_config();
  if (uid) {
    for (KestElectrics::Domain& domain : session.domains()) {
      for (KestElectrics::Config& config : domain.configs())
        if (config.uid() == *uid) return config;
    }
  }
  throw std::out_of_range("no configuration with the selected uid");
}

// Contexts are paired by type and name, the first match in the source winning; a context without a
// match keeps its state. The requirements are copied first, and that is the final result when the
// source context has no table. With a table, the matrix is rebuilt from it and the source's
// deviating values are laid over it.
void transfer_contexts(Session& session, StandardTableList& list, const KestElectrics::Config& source,
                       const StandardTableFiles& source_tables, const std::set<int>& types) {
  for (Context& c : selected_config(session).contexts()) {
    if (!types.count(c.type())) continue;
    const auto& candidates = source.contexts();
    const auto s = std::find_if(candidates.begin(), candidates.end(), [&c](const Context& x) {
      return x.type() == c.type() && x.name() == c.name();
    });
    if (s == candidates.end()) continue;
    c.copy_requirements_from(*s);
    const auto table = source_tables.find(s->uid());
    if (table != source_tables.end()) apply_standard_table_keeping_values(session, list, c, *s, table->second);
  }
}

}  // namespace

const wchar_t* standard_table_column(int index) {
  switch (index) {
    case Context::ClearanceVoltage:
    case Context::CreepageVoltage:
      return L"Max Voltage Difference";
    case Context::Clearance:
      return L"Clearance Distance";
    case Context::CreepageI:
      return L"I";
    case Context::CreepageII:
      return L"II";
    case Context::CreepageIIIa:
      return L"IIIa";
    case Context::CreepageIIIb:
      return L"IIIb";
    case Context::EcadInner:
      return L"Inner";
    case Context::EcadOuter:
      return L"Outer";
    default:
      return L"";
  }
}

float clearance_voltage_difference(const ElectricEntity& a, const ElectricEntity& b) {
  return larger_spread(a.min_voltage(), a.max_voltage(), b.min_voltage(), b.max_voltage());
}

float creepage_voltage_difference(const ElectricEntity& a, const ElectricEntity& b) {
  return larger_spread(a.min_voltage(), a.rated_voltage(), b.min_voltage(), b.rated_voltage());
}

std::vector<int> creepage_value_indices(const Context& context) {
  if (context.type() == Context::Ecad) return {Context::EcadInner, Context::EcadOuter};
  std::vector<int> out;
  for (KestElectrics::CtiClass c : context.cti_classes()) out.push_back(KestElectrics::cti_class_to_value_index(c));
  // The indices follow from a class mapping, so the sort makes the ascending order independent of
  // how that mapping runs.
  std::sort(out.begin(), out.end());
  return out;
}

double permanent_factor(const Context& context, const ElectricEntity& a, const ElectricEntity& b) {
  // The factor counts once, even when both entities have a permanent voltage.
  return a.is_permanent_voltage() || b.is_permanent_voltage() ? context.permanent_voltage_factor() : 1.0;
}

// A voltage is judged against the entities' own spread, so the sheet plays no part there. A
// distance is judged at the voltage stored in the context, which may have been edited, so that
// voltage must be written before this is asked. If the lookup gives 2.0 and the factor is 1.5,
// then 3.0 matches and 3.2 differs.
bool differs_from_table(const Context& context, const ElectricEntity& a, const ElectricEntity& b, int index,
                        const Table& sheet, double value) {
  if (index == Context::ClearanceVoltage) return std::fabs(clearance_voltage_difference(a, b) - value) >= kTolerance;
  if (index == Context::CreepageVoltage) return std::fabs(creepage_voltage_difference(a, b) - value) >= kTolerance;
  const int voltage_index = index == Context::Clearance ? Context::ClearanceVoltage : Context::CreepageVoltage;
  const double voltage = context.value(voltage_index, a.id(), b.id());
  return std::fabs(lookup(sheet, voltage, index) * permanent_factor(context, a, b) - value) >= kTolerance;
}

float standard_table_value(const Table& sheet, float voltage, int index) {
  return standard_table_lookup(sheet, voltage, standard_table_column(index));
}

Context& context_by_uid(Session& session, KestElectrics::ContextUid uid) {
  WorkflowSelection selection;
  selection.context = uid;
  return session.get_context(selection);
}

void apply_standard_table(Session& session, StandardTableList& list, KestElectrics::ContextUid uid,
                          const File& file) {
  store_and_apply(session, list, context_by_uid(session, uid), file);
}

// The reference must not be the target itself: applying the table clears the target before the
// reference is read.
void apply_standard_table_keeping_values(Session& session, StandardTableList& list, Context& target,
                                         const Context& reference, const File& file) {
  store_and_apply(session, list, target, file);
  for (const auto& [first, second] : target.entity_pairs()) {
    const ElectricEntity& a = first.get();
    const ElectricEntity& b = second.get();
    const auto ref = reference.find_pair_by_names(a.name(), b.name());
    // Skips a pair with no counterpart in the reference, and one whose two names lead to the same
    // reference entity, as that is no pair.
    if (!ref || ref->first == ref->second) continue;
    KeptValues(target, reference, file, a, b, *ref).run();
  }
}

void import_configuration(Session& session, StandardTableList& list, const KestElectrics::Config& source,
                          const StandardTableFiles& source_tables) {
  // The name is set first, and looking up the configuration throws before anything is changed if
  // none is selected.
  selected_config(session).set_name(source.name());
  transfer_contexts(session, list, source, source_tables, {Context::StandardTable, Context::Ecad});
}

void import_rule_set(Session& session, StandardTableList& list, const KestElectrics::Config& source,
                     const StandardTableFiles& source_tables) {
  transfer_contexts(session, list, source, source_tables, {Context::StandardTable});
}

// The context is resolved first, so an unknown uid throws while the stored file is still in place.
void remove_context_standard_table(Session& session, KestElectrics::ContextUid uid) {
  Context& context = context_by_uid(session, uid);
  context.reset_requirements();  // also clears every per-pair flag
  session.m_standard_tables.erase(uid);
}

// The pointer leads into the session's own map, so it must not be used after the entry for that
// uid is erased. Null means the context has no table.
const File* find_standard_table(const Session& session, KestElectrics::ContextUid uid) {
  const auto found = session.m_standard_tables.find(uid);
  return found == session.m_standard_tables.end() ? nullptr : &found->second;
}

bool has_standard_table(const Session& session, KestElectrics::ContextUid uid) {
  return session.m_standard_tables.count(uid) != 0;
}

// Compares by content, not by identity, so a separately loaded but equal file counts as used.
bool uses_standard_table(const Session& session, const File& file) {
  return std::any_of(session.m_standard_tables.begin(), session.m_standard_tables.end(),
                     [&file](const auto& entry) { return entry.second == file; });
}

}  // namespace QuorlitexCore
