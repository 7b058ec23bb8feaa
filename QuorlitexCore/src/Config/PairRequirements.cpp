/*
 * Applies edits from the distance-rules table to the pairs of the selected context. A setter
 * resolves that context and, for pair values, its stored table; PairEdit then changes one pair,
 * including the values tied to the edited one, and decides the individual flags. The path list is
 * refreshed once after all changes, so it reflects the finished state. A missing table is allowed
 * for plain distance edits but rules out voltage edits and resets, because these have to look up
 * distances.
 */
#include "QuorlitexCore/src/Config/PairRequirements.h"

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Config/ValueTables.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

using KestElectrics::Context;
using KestElectrics::ElectricEntity;
using KestElectrics::ElectricEntityId;
using File = IO::StandardTables::V2::File;
using Table = IO::StandardTables::V2::Table;

namespace {

// Null stands for two cases: nothing is selected, or the selected uid no longer resolves and
// get_context throws. Callers treat both as nothing to edit.
Context* selected_context(Session& session) {
  const auto& uid = session.m_session_view.get_selected_context();
  if (!uid) return nullptr;
  WorkflowSelection selection;
  selection.context = *uid;
  try {
    return &session.get_context(selection);
  } catch (const std::out_of_range&) {
    return nullptr;
  }
}

const Context* selected_context(const Session& session) {
  // The cast only reaches the non-const lookup; the result is handed back as const, so read-only
  // callers cannot change the context through it.
  return selected_context(const_cast<Session&>(session));
}

// One pair of the selected context with its stored table.
struct PairEdit {
  // The table may be null. The two voltage setters and reset dereference it unchecked, so their
  // callers have to test it first.
  Context& t;
  const File* table;
  const ElectricEntity& a;
  const ElectricEntity& b;

  double get(int k) const { return t.value(k, a.id(), b.id()); }
  void set(int k, double x) { t.set_value(k, a.id(), b.id(), x); }
  void flag(int k, bool on) { t.set_individual(k, a.id(), b.id(), on); }
  double factor() const { return permanent_factor(t, a, b); }
  double lookup(const Table& sheet, double voltage, int k) const {
    return standard_table_value(sheet, static_cast<float>(voltage), k);
  }
  bool differs(int k, const Table& sheet, double value) const {
    return differs_from_table(t, a, b, k, sheet, value);
  }

  // The voltage is flagged when it departs from the entities' own spread. The clearance is then
  // read again at the new voltage and unflagged, so an individual clearance entered earlier is
  // replaced by the table value.
  void set_clearance_voltage(double u) {
    set(Context::ClearanceVoltage, u);
    flag(Context::ClearanceVoltage, differs(Context::ClearanceVoltage, table->clearance, u));
    set(Context::Clearance, lookup(table->clearance, u, Context::Clearance) * factor());
    flag(Context::Clearance, false);
  }

  // Works like the clearance voltage but rewrites every creepage column the context uses, again
  // dropping their individual values.
  void set_creepage_voltage(double u) {
    set(Context::CreepageVoltage, u);
    flag(Context::CreepageVoltage, differs(Context::CreepageVoltage, table->creepage, u));
    for (int k : creepage_value_indices(t)) {
      set(k, lookup(table->creepage, u, k) * factor());
      flag(k, false);
    }
  }

  // All groups in use go to set_monotone_value together, because one edit can move its neighbours.
  // That is why each group is written back and flagged anew, not just d.
  void set_material_group(int d, double x) {
    SortedValueMap groups;
    for (int k : creepage_value_indices(t)) groups[k] = get(k);
    if (!groups.count(d)) return;  // a group the context does not use changes nothing
    set_monotone_value(groups, d, x);
    for (const auto& [k, v] : groups) {
      set(k, v);
      flag(k, table ? differs(k, table->creepage, v) : false);
    }
  }

  // Both bounds are written back, since setting one can shift the other. The boolean picks the
  // second bound when the outer distance is edited.
  void set_ecad_distance(int d, double x) {
    ValueRange range = make_ordered_range({get(Context::EcadInner), get(Context::EcadOuter)});
    set_range_bound(range, d == Context::EcadOuter, x);
    set(Context::EcadInner, range.first);
    set(Context::EcadOuter, range.second);
    // The flags are computed from the values read back from the context, so both bounds must be
    // stored by now.
    for (int k : {int(Context::EcadInner), int(Context::EcadOuter)})
      flag(k, table ? differs(k, table->creepage, get(k)) : false);
  }

  // Without a table a voltage edit is dropped, while a distance is stored and left unflagged, as
  // there is nothing to compare it with. An index that fits no branch changes nothing.
  void apply(int d, double x) {
    if (d == Context::CreepageVoltage) {
      if (table) set_creepage_voltage(x);
    } else if (d == Context::ClearanceVoltage) {
      if (table) set_clearance_voltage(x);
    } else if (d >= Context::CreepageI && d <= Context::CreepageIIIb) {
      set_material_group(d, x);
    } else if (d == Context::EcadInner || d == Context::EcadOuter) {
      set_ecad_distance(d, x);
    } else if (d == Context::Clearance) {
      set(Context::Clearance, x);
      flag(Context::Clearance, table ? differs(Context::Clearance, table->clearance, x) : false);
    }
  }

  void reset(int d) {
    const bool clearance = d == Context::ClearanceVoltage || d == Context::Clearance;
    // The voltage comes from the entities and not from the pair's stored value. Resetting a
    // voltage also rewrites its distances; resetting a distance touches that one value, e.g. a
    // lookup of 2.0 with factor 1.5 gives 3.0.
    const double u = clearance ? clearance_voltage_difference(a, b) : creepage_voltage_difference(a, b);
    if (d == Context::CreepageVoltage) {
      set_creepage_voltage(u);
    } else if (d == Context::ClearanceVoltage) {
      set_clearance_voltage(u);
    } else {
      set(d, lookup(clearance ? table->clearance : table->creepage, u, d) * factor());
    }
    flag(d, false);
  }
};

const ElectricEntity& entity(Session& session, ElectricEntityId id) {
  return session.current_domain().electric_nets_const().entity(id);
}

}  // namespace

double get_pair_requirement(const Session& session, ElectricEntityId source, ElectricEntityId target, int index) {
  const Context* t = selected_context(session);
  return t ? t->value(index, source, target) : 0.0;
}

bool is_pair_requirement_individual(const Session& session, ElectricEntityId source, ElectricEntityId target,
                                    int index) {
  const Context* t = selected_context(session);
  return t ? t->is_individual(index, source, target) : false;
}

void set_pair_requirements(Session& session, ElectricEntityId source, const std::vector<PairEditItem>& items,
                           double value, const OptionsAccess& options) {
  Context* t = selected_context(session);
  if (!t) return;
  const File* table = find_standard_table(session, t->uid());
  // The same value goes to each item in list order, and later items act on earlier results. With
  // clearance followed by clearance voltage, the second item replaces the clearance the first one
  // set.
  for (const PairEditItem& item : items) {
    PairEdit{*t, table, entity(session, source), entity(session, item.target)}.apply(item.index, value);
  }
  refresh_path_list(session, options);
}

void reset_pair_requirements_to_table(Session& session, ElectricEntityId source,
                                      const std::vector<PairEditItem>& items, const OptionsAccess& options) {
  Context* t = selected_context(session);
  if (!t) return;
  const File* table = find_standard_table(session, t->uid());
  if (!table) return;
  for (const PairEditItem& item : items) {
    // An index outside the value range is skipped here, because reset would otherwise treat it as
    // a creepage distance and write to it.
    if (item.index < 0 || item.index >= Context::kValueCount) continue;
    PairEdit{*t, table, entity(session, source), entity(session, item.target)}.reset(item.index);
  }
  refresh_path_list(session, options);
}

void set_permanent_voltage_factor(Session& session, double factor, const OptionsAccess& options) {
  Context* t = selected_context(session);
  if (!t) return;
  // Stored even without a table, so that later lookups and flag checks use the new factor.
  t->set_permanent_voltage_factor(factor);
  if (const File* table = find_standard_table(session, t->uid())) {
    const std::vector<int> indices = creepage_value_indices(*t);
    for (const auto& [first, second] : t->entity_pairs()) {
      const ElectricEntity& a = first.get();
      const ElectricEntity& b = second.get();
      // A pair without a permanent voltage has an effective factor of 1, so the change cannot
      // affect it.
      if (!a.is_permanent_voltage() && !b.is_permanent_voltage()) continue;
      PairEdit edit{*t, table, a, b};
      for (int k : indices) {
        // Only values that still follow the table are recomputed, at the pair's stored voltage.
        // With a lookup of 2.0, raising the factor from 1.5 to 2 turns 3.0 into 4.0, while an
        // individual 3.5 stays.
        if (!t->is_individual(k, a.id(), b.id()))
          edit.set(k, edit.lookup(table->creepage, edit.get(Context::CreepageVoltage), k) * factor);
      }
      if (!t->is_individual(Context::Clearance, a.id(), b.id()))
        edit.set(Context::Clearance,
                 edit.lookup(table->clearance, edit.get(Context::ClearanceVoltage), Context::Clearance) * factor);
    }
  }
  refresh_path_list(session, options);
}

void set_galop_distance(Session& session, const KestElectrics::GalopDistance& distance,
                        const OptionsAccess& options) {
  Context* t = selected_context(session);
  if (!t) return;
  t->set_galop_distance(distance);
  refresh_path_list(session, options);
}

void set_galop_tags(Session& session, ElectricEntityId source, const std::vector<ElectricEntityId>& targets,
                    const std::vector<bool>& tags, const OptionsAccess& options) {
  Context* t = selected_context(session);
  // Targets and tags are matched by position; the length test keeps tags[i] in range, and on a
  // mismatch neither the tags nor the path list change.
  if (!t || targets.size() != tags.size()) return;
  for (std::size_t i = 0; i < targets.size(); ++i) t->set_galop_tag(source, targets[i], tags[i]);
  refresh_path_list(session, options);
}

}  // namespace QuorlitexCore
