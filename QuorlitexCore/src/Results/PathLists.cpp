/*
 * Turns the stored computation results of a domain and configuration into lists of paths with
 * their verdicts, and tells whether requirements lie beyond what was computed. A path's context
 * yields a PathRequirement, evaluate_path compares the length with it, and listed_paths gathers,
 * sorts and thins the outcome. refresh_path_list passes that through the session's filter and
 * hands it to the session view, while filter_paths serves an explicit selection without touching
 * the view. List entries point at the paths in the results, so they hold only while that vector
 * stays unchanged.
 */
#include "QuorlitexCore/src/Results/PathLists.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "QuorlitexCore/src/Results/NetResolver.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Materials/MaterialGroups.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::Context;
using KestElectrics::ElectricEntityId;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

// A rule value of the pair; 0 when the pair lies outside the context's matrix.
double pair_value(const Context& context, int index, ElectricEntityId a, ElectricEntityId b) {
  try {
    return context.value(index, a, b);
  } catch (const std::out_of_range&) {
    // The 0 makes evaluate_path treat the pair as having no requirement instead of failing.
    return 0.0;
  }
}

bool pair_individual(const Context& context, int index, ElectricEntityId a, ElectricEntityId b) {
  try {
    return context.is_individual(index, a, b);
  } catch (const std::out_of_range&) {
    return false;
  }
}

int rule_index_of(const PathResult& path) {
  switch (path.details.context) {
    case kPathInner: return Context::EcadInner;
    case kPathOuter: return Context::EcadOuter;
    case kPathClearance: return Context::Clearance;
    case kPathCreepage:
      return KestElectrics::cti_class_to_value_index(
          KestElectrics::cti_class_of_optional_value(path.details.optional_value));
    default: return -1;
  }
}

bool is_permanent(const KestElectrics::ElectricEntityAccess& entities, ElectricEntityId id) {
  try {
    return entities.entity(id).is_permanent_voltage();
  } catch (const std::out_of_range&) {
    return false;
  }
}

// Infinite groove widths are handed to the engine as the largest double.
double engine_groove_width(double width) { return width == kInfinity ? kLargest : width; }

std::optional<double> effective_groove_width(const Context& context, const PathResult& path) {
  try {
    return engine_groove_width(context.effective_groove_width(path.evaluation_ids[0], path.evaluation_ids[1]));
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// Whether the path's type and groove width belong to the selected context (none: to any
// context of the configuration).
bool groove_width_applies(const PathResult& path, const KestElectrics::Config& config, const Context* selected) {
  const PathContext type = path.details.context;
  const double width = path.path.groove_width;
  const auto creepage_matches = [&](const Context& context) {
    const auto expected = effective_groove_width(context, path);
    // Both sides go through engine_groove_width, so a stored infinity and a stored largest double
    // count as equal. The comparison is exact: a creepage path computed for width 1.0 no longer
    // belongs once the context asks for 1.5.
    return expected && engine_groove_width(width) == *expected;
  };
  if (selected) {
    if (selected->type() == Context::StandardTable) {
      if (type == kPathCreepage) return creepage_matches(*selected);
      return type == kPathClearance && width == kInfinity;
    }
    if (selected->type() == Context::Ecad) return (type == kPathInner || type == kPathOuter) && width == 0.0;
    return false;
  }
  switch (type) {
    case kPathInner:
    case kPathOuter: return width == 0.0;
    case kPathClearance: return width == kInfinity;
    case kPathCreepage: {
      // Without a selected context the first one of the configuration sets the creepage width, and
      // it has to be a standard table.
      const auto& contexts = config.contexts();
      if (contexts.empty() || contexts.front().type() != Context::StandardTable) return false;
      return creepage_matches(contexts.front());
    }
    default: return false;
  }
}

// A loaded path may name a context its configuration does not have: it has no requirement
// there and never enters a list.
bool names_a_context(const PathResult& path, const KestElectrics::Config& config) {
  return config.find_context(KestElectrics::ContextUid(path.details.value)) != nullptr;
}

const Context* selected_context(const Session& session, const KestElectrics::Config& config) {
  const auto& uid = session.m_session_view.get_selected_context();
  return uid ? config.find_context(*uid) : nullptr;
}

}  // namespace

// Throws for an unknown context, which is why the list builders ask names_a_context before they
// evaluate a path.
const Context& context_of_path(const PathResult& path, const KestElectrics::Config& config) {
  const Context* context = config.find_context(KestElectrics::ContextUid(path.details.value));
  if (!context) throw std::out_of_range("the path's context is not in the configuration");
  return *context;
}

// Rules are looked up with evaluation_ids, but permanent voltage with the path's own end entities.
// The result points at the context and its altitude table, so the configuration has to outlive it.
PathRequirement path_requirement(const Session& session, const KestElectrics::ElectricEntityAccess& entities,
                                 const PathResult& path, const KestElectrics::Config& config,
                                 std::optional<std::int32_t> altitude_row) {
  const Context& context = context_of_path(path, config);
  const ElectricEntityId a = path.evaluation_ids[0];
  const ElectricEntityId b = path.evaluation_ids[1];
  const PathContext type = path.details.context;
  const bool distance_path = type == kPathCreepage || type == kPathClearance;

  PathRequirement r;
  r.context = &context;
  r.tolerance = context.violation_tolerance();
  r.rule_index = rule_index_of(path);
  r.value = pair_value(context, r.rule_index, a, b);
  r.individual = pair_individual(context, r.rule_index, a, b);
  const auto& correction = context.altitude_correction();
  // Only clearance is corrected for altitude. A row below 0 or past the table's end is left unset,
  // which evaluate_path takes as factor 1; the sign is tested before the cast, which would turn -1
  // into a huge index.
  if (type == kPathClearance && correction.has_rows() && altitude_row && *altitude_row >= 0 &&
      std::size_t(*altitude_row) < correction.rows().size()) {
    r.altitude_row = altitude_row;
    r.altitude_correction = &correction;
  }
  if (distance_path) {
    // The galop distance stays unset for pairs without the tag, and evaluate_path then has Ok as
    // its quiet verdict.
    if (context.has_galop_tag(a, b)) {
      r.galop_distance = type == kPathCreepage ? context.galop_distance().creepage : context.galop_distance().clearance;
    }
    r.groove_width = path.path.groove_width;
  }
  // An individual value gets no voltage data, nor does a context outside the standard tables. One
  // permanent-voltage end is enough to set the factor.
  if (!r.individual && session.m_standard_tables.count(context.uid())) {
    const int voltage_index = type == kPathClearance ? Context::ClearanceVoltage : Context::CreepageVoltage;
    r.voltage_value = pair_value(context, voltage_index, a, b);
    if (is_permanent(entities, path.first_entity) || is_permanent(entities, path.second_entity)) {
      r.permanent_voltage_factor = context.permanent_voltage_factor();
    }
  }
  return r;
}

// The verdict is combined with the user tag, so callers get a bit mask and not a single value.
// With a value of 2.0 and an altitude factor of 1.5 the length is held against 3.0 for Major, and
// only if that passes against limit_for(3.0) for Minor.
ViolationIndicator evaluate_path(const Session& session, const KestElectrics::ElectricEntityAccess& entities,
                                 const PathResult& path, const KestElectrics::Config& config,
                                 std::optional<std::int32_t> altitude_row, const ViolationCompare& compare) {
  const PathRequirement r = path_requirement(session, entities, path, config, altitude_row);
  const double factor = r.altitude_row ? r.altitude_correction->factor_at(std::size_t(*r.altitude_row)) : 1.0;
  const double required = r.value * factor;
  // Verdict for a path that meets its requirement or has none: Galop if a positive galop distance
  // exists, else Ok.
  const ViolationIndicator quiet = (r.galop_distance && *r.galop_distance > 0.0) ? kViolationGalop : kViolationOk;
  if (!(required > 0.0)) return path.user_tag | quiet;
  ViolationIndicator verdict = quiet;
  if (compare.compare(path.path.length, required)) {
    verdict = kViolationMajor;
  } else if (compare.compare(path.path.length, r.tolerance.limit_for(required))) {
    verdict = kViolationMinor;
  }
  return path.user_tag | verdict;
}

PathRequirement get_requirements_of_selection(const PathResult& path, const Session& session) {
  const WorkflowSelection selection = session.m_session_view.get_config_selection();
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.domain || !resolved.config) throw std::out_of_range("no configuration is selected");
  return path_requirement(session, resolved.domain->electric_nets_const(), path, *resolved.config,
                          selection.altitude_index);
}

// Uses the view's current selection; a missing domain, configuration or result set gives an empty
// list. The session's path filter plays no part until compute_path_list.
std::vector<EvaluatedPathResult> listed_paths(const Session& session, const ViolationCompare& compare) {
  const WorkflowSelection selection = session.m_session_view.get_config_selection();
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.domain || !resolved.config || !selection.domain || !selection.config) return {};
  const ComputationResults* results = session.find_computation_results({*selection.domain, *selection.config});
  if (!results) return {};
  const auto& entities = resolved.domain->electric_nets_const();
  const KestElectrics::Config& config = *resolved.config;

  std::vector<EvaluatedPathResult> list;
  for (const PathResult& path : results->paths) {
    if (path.similar || !names_a_context(path, config)) continue;
    const ViolationIndicator v = evaluate_path(session, entities, path, config, selection.altitude_index, compare);
    // Equality, not a bit test: an Ok path with a user tag stays in this list, and
    // PathFilterState::accepts drops it later by its Ok bit.
    if (v != kViolationOk) list.push_back({&path, v});
  }
  // Has to come before the loop below, which lets through only the first Galop entry of each pair:
  // the sort order decides which one that is.
  sort_paths(list);

  // These bits are masked out before the test, so they do not stop an entry from counting as
  // Galop; a Major or Minor bit does.
  constexpr ViolationIndicator kIgnored = 4 | 32 | 64 | 128 | 256 | 512;
  std::set<std::pair<ElectricEntityId, ElectricEntityId>> galop_pairs;
  const Context* selected = selected_context(session, config);
  std::vector<EvaluatedPathResult> kept;
  for (const EvaluatedPathResult& entry : list) {
    if ((entry.evaluation & ~kIgnored) == kViolationGalop &&
        !galop_pairs.insert({entry.path->first_entity, entry.path->second_entity}).second) {
      continue;
    }
    if (!groove_width_applies(*entry.path, config, selected)) continue;
    kept.push_back(entry);
  }
  return kept;
}

std::vector<EvaluatedPathResult> compute_path_list(const Session& session, const ViolationCompare& compare) {
  const PathFilterState& filter = session.m_path_filter_state;
  std::vector<EvaluatedPathResult> kept;
  for (const EvaluatedPathResult& entry : listed_paths(session, compare)) {
    if (filter.accepts(entry)) kept.push_back(entry);
  }
  return kept;
}

namespace {

// Net ids of the entities, sorted in entity order and unique.
std::vector<ElectricEntityId> resolved_net_ids(const KestElectrics::DomainElectricNets& nets, const EntityList& list) {
  const Meta::NetResolverImpl resolver(&nets);
  std::vector<ElectricEntityId> ids;
  for (const auto* net : resolver.resolve(list)) ids.push_back(net->id());
  std::sort(ids.begin(), ids.end(), entity_order_less);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

EntityList first_or_second_lists(const ResolvedSelection& r, bool targets) {
  EntityList list;
  const auto append = [&](const Context& context) {
    for (const auto& e : targets ? context.target_entities() : context.source_entities()) list.push_back(&e.get());
  };
  if (r.context) {
    append(*r.context);
  } else {
    for (const Context& context : r.config->contexts()) append(context);
  }
  return list;
}

}  // namespace

// Lists the paths of an explicit selection in stored order: neither sorted, nor thinned to one
// Galop entry per pair, nor passed through the session's filter. A missing domain, configuration
// or result set gives an empty list.
std::vector<EvaluatedPathResult> filter_paths(const WorkflowSelection& selection, const Session& session,
                                              const OptionsAccess& options) {
  if (!selection.domain || !selection.config) return {};
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.domain || !resolved.config) return {};
  const ComputationResults* results = session.find_computation_results({*selection.domain, *selection.config});
  if (!results || results->paths.empty()) return {};
  const std::unique_ptr<ViolationCompare> compare = options.create_violation_compare();
  const auto& nets = resolved.domain->electric_nets_const();
  const KestElectrics::Config& config = *resolved.config;
  const auto& paths = results->paths;
  std::vector<EvaluatedPathResult> list;

  const auto consider = [&](const PathResult& path, bool groove_rule) {
    if (path.similar || !names_a_context(path, config)) return;
    if (groove_rule && !groove_width_applies(path, config, resolved.context)) return;
    const ViolationIndicator v = evaluate_path(session, nets, path, config, selection.altitude_index, *compare);
    if (!(v & kViolationOk)) list.push_back({&path, v});
  };

  if (!selection.context && !selection.source && !selection.target) {
    for (const PathResult& path : paths) consider(path, false);
    return list;
  }

  const EntityList sources = resolved.source ? EntityList{resolved.source} : first_or_second_lists(resolved, false);
  const EntityList targets = resolved.target ? EntityList{resolved.target} : first_or_second_lists(resolved, true);
  // Maps the lower net of a pair to its partners. The comparator is a function pointer, so it has
  // to be passed to the map and, in try_emplace, to each set; a default-constructed one would be
  // null and crash at the first comparison.
  std::map<ElectricEntityId, std::set<ElectricEntityId, decltype(&entity_order_less)>,
           decltype(&entity_order_less)>
      groups(&entity_order_less);
  for (ElectricEntityId s : resolved_net_ids(nets, sources)) {
    for (ElectricEntityId t : resolved_net_ids(nets, targets)) {
      if (s == t) continue;
      // Stored paths are searched by their lower entity first, so the pair is turned to match. If
      // 3 comes before 7, source 7 with target 3 and source 3 with target 7 both end as 3 with
      // partner 7, and its paths are listed once.
      const bool s_first = entity_order_less(s, t);
      const ElectricEntityId first = s_first ? s : t;
      const ElectricEntityId second = s_first ? t : s;
      groups.try_emplace(first, &entity_order_less).first->second.insert(second);
    }
  }
  for (const auto& group : groups) {
    // Named copies: lambdas do not capture structured bindings on every compiler.
    const ElectricEntityId first = group.first;
    const auto& seconds = group.second;
    const ElectricEntityId lowest = *seconds.begin();
    const ElectricEntityId highest = *seconds.rbegin();
    // The binary search relies on paths being sorted by first, then second entity in entity order.
    // For partners 4 and 9 in number order it lands on the first path with a partner of 4 or
    // later; the scan skips 5 to 8 and ends after 9.
    const auto begin = std::partition_point(paths.begin(), paths.end(), [&](const PathResult& p) {
      if (p.first_entity != first) return entity_order_less(p.first_entity, first);
      return entity_order_less(p.second_entity, lowest);
    });
    for (auto it = begin; it != paths.end() && it->first_entity == first; ++it) {
      if (entity_order_less(highest, it->second_entity)) break;
      if (!seconds.count(it->second_entity)) continue;
      consider(*it, true);
    }
  }
  return list;
}

// The filter has to be empty before the refresh, because compute_path_list reads it from the
// session.
void reset_path_filter_and_paths(Session& session, const OptionsAccess& options) {
  session.m_path_filter_state.clear();
  refresh_path_list(session, options);
}

void refresh_path_list(Session& session, const OptionsAccess& options) {
  const std::unique_ptr<ViolationCompare> compare = options.create_violation_compare();
  session.m_session_view.set_paths(compute_path_list(session, *compare));
}

// Flags 0 to 2 describe the request, flags 3 to 5 what the storage covers of it; the latter stay
// false without results or an entry for this pair and width. For required 2.0, limit 2.5 and a
// stored limit of 2.2, flags 0, 1 and 3 are set and flag 4 is not.
PairCoverage pair_coverage(const Session& session, const DomainConfigKey& key,
                           const KestElectrics::ComputationRequest& request) {
  PairCoverage coverage{};
  coverage[0] = request.limit > 0.0;
  coverage[1] = request.limit > 0.0 && request.limit > request.required;
  coverage[2] = request.galop_distance > 0.0;
  const ComputationResults* results = session.find_computation_results(key);
  if (!results) return coverage;
  const auto entry =
      results->parameter_storage.lookup(request.pair.first, request.pair.second, request.groove_width);
  if (!entry) return coverage;
  coverage[3] = entry->limit >= request.required;
  coverage[4] = entry->limit >= request.limit;
  coverage[5] = entry->extended_limit >= request.galop_distance;
  return coverage;
}

namespace {

// Whether a pair of the configuration's contexts has a non-zero requirement beyond what the
// storage covers; every such pair counts without a storage.
bool uncovered_pairs(const KestElectrics::Config& config, const ComputedSourceTargetParameterStorage* storage) {
  // A requirement of 0 is never uncovered. Otherwise the tolerance limit, not the bare
  // requirement, has to be within the stored limit: with required 3.0, limit 3.3 and 3.0 stored,
  // the pair is uncovered.
  const auto uncovered = [&](ElectricEntityId a, ElectricEntityId b, double required, double limit, double width) {
    if (required == 0.0) return false;
    if (!storage) return true;
    const auto entry = storage->lookup(a, b, width);
    return !entry || limit > entry->limit;
  };
  for (const Context& context : config.contexts_const()) {
    const auto& tolerance = context.violation_tolerance();
    // The callback returns false for an uncovered pair, and a false result of the traversal is
    // read as one having been found.
    const bool none = context.for_each_entity_pair([&](const auto& first, const auto& second) {
      const ElectricEntityId a = first.id();
      const ElectricEntityId b = second.id();
      const double clearance = pair_value(context, Context::Clearance, a, b);
      if (uncovered(a, b, clearance, tolerance.limit_for(clearance), kInfinity)) return false;
      // Stays 0 when the pair lies outside the matrix, which uncovered takes as no requirement, so
      // the width no longer matters.
      double creepage = 0.0;
      try {
        creepage = context.creepage_distance(a, b);
      } catch (const std::out_of_range&) {
      }
      const auto width = [&]() -> double {
        try {
          return engine_groove_width(context.effective_groove_width(a, b));
        } catch (const std::out_of_range&) {
          return kLargest;
        }
      }();
      return !uncovered(a, b, creepage, tolerance.limit_for(creepage), width);
    });
    if (!none) return true;
  }
  return false;
}

}  // namespace

// Expects results for the selection: at throws std::out_of_range if none are stored.
// has_potentially_uncomputed_violations covers that case.
bool has_uncovered_requirements(const Session& session) {
  const WorkflowSelection selection = session.m_session_view.get_config_selection();
  if (!selection.domain || !selection.config) return false;
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.config) return false;
  const ComputationResults& results = session.m_computation_results.at({*selection.domain, *selection.config});
  return uncovered_pairs(*resolved.config, &results.parameter_storage);
}

// Works before any computation too: without stored results a null storage goes to uncovered_pairs,
// and one pair with a non-zero requirement is enough for true.
bool has_potentially_uncomputed_violations(const Session& session) {
  const WorkflowSelection selection = session.m_session_view.get_config_selection();
  if (!selection.domain || !selection.config) return false;
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.config) return false;
  const auto found = session.m_computation_results.find({*selection.domain, *selection.config});
  return uncovered_pairs(*resolved.config,
                         found == session.m_computation_results.end() ? nullptr : &found->second.parameter_storage);
}

}  // namespace QuorlitexCore
