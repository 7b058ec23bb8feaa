/*
 * Builds the requirement rows of a source-target pair and condenses them to one violation value.
 * Rows come from resolving the selection per context, asking the context for its distances and
 * comparing these with what the stored computation covered. A row is then judged against the
 * evaluated paths of its selection whose kind fits the row, and the row values are merged by a
 * similar ranking. The rows hold pointers to contexts of the resolved configuration, so they must
 * not outlive it.
 */
#include "QuorlitexCore/src/Results/PairViolations.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Primitives/EvaluationIds.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::Context;

void check_kind(int kind) {
  if (kind != 0 && kind != 1) throw std::out_of_range("requirement kind outside 0 and 1");
}

// The altitude matters for clearance alone. Outside a standard table, kind 0 asks for the inner
// board distance and kind 1 for the outer one.
std::optional<KestElectrics::Requirement> requirement_of(const Context& context, int kind,
                                                         KestElectrics::ElectricEntityId a,
                                                         KestElectrics::ElectricEntityId b,
                                                         std::optional<std::int32_t> altitude) {
  check_kind(kind);
  if (context.type() == Context::StandardTable) {
    return kind == 0 ? context.clearance_requirement(a, b, altitude) : context.creepage_requirement(a, b);
  }
  return kind == 0 ? context.ecad_inner_requirement(a, b) : context.ecad_outer_requirement(a, b);
}

std::vector<int> requirement_kinds(const WorkflowSelection& selection, std::optional<int> kind,
                                   const Context& context) {
  // Without a named context, kind 1 means everything that is not clearance. A standard table then
  // adds its creepage row, while another context adds both inner and outer. For one table and one
  // board context, kind 1 therefore gives three rows: {1} and {0, 1}.
  if (!kind) return {0, 1};
  if (selection.context || *kind == 0) return {*kind};
  if (context.type() == Context::StandardTable) return {1};
  return {0, 1};
}

PathContext row_mask(const NetPairRow& row) {
  if (row.context && row.context->type() != Context::StandardTable) {
    return row.kind == 0 ? kPathInner : kPathOuter;
  }
  if (row.context) return row.kind == 0 ? kPathClearance : kPathCreepage;
  // A row without a context covers several path kinds at once: kind 1 takes inner, outer and
  // creepage paths together.
  return row.kind == 0 ? kPathClearance : (kPathInner | kPathOuter | kPathCreepage);
}

// The tuple holds references into s, so it must be used while s is alive.
auto selection_key(const WorkflowSelection& s) {
  return std::tie(s.domain, s.config, s.context, s.source, s.target, s.net_group_mode, s.altitude_index);
}

bool has(ViolationIndicator value, ViolationIndicator bits) { return (value & bits) == bits; }

}  // namespace

std::vector<NetPairRow> collect_context_net_pairs(const Session& session, const WorkflowSelection& selection,
                                                  std::optional<int> kind) {
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.config) return {};
  std::vector<const Context*> contexts;
  const auto& all = resolved.config->contexts_const();
  if (selection.context) {
    if (resolved.context) contexts.push_back(resolved.context);
  } else if (kind && *kind == 0) {
    // Clearance without a named context is asked of one standard table, the first found; with none
    // there are no rows.
    const auto it = std::find_if(all.begin(), all.end(),
                                 [](const Context& c) { return c.type() == Context::StandardTable; });
    if (it != all.end()) contexts.push_back(&*it);
  } else {
    for (const Context& c : all) contexts.push_back(&c);
  }

  std::vector<NetPairRow> rows;
  rows.reserve(contexts.size() * 2);
  for (const Context* c : contexts) {
    WorkflowSelection with_context = selection;
    with_context.context = c->uid();
    const ResolvedSelection r = session.resolve_selection(with_context);
    if (!r.source || !r.target) continue;
    // The pair is replaced by the first evaluation ids of its two ends and resolved again, because
    // requirements are looked up for the entities that are evaluated. If both ends lead to the
    // same one, there is no pair to judge and the context gives no row.
    const KestElectrics::ElectricEntityId s = KestElectrics::evaluation_ids(*r.source).front();
    const KestElectrics::ElectricEntityId t = KestElectrics::evaluation_ids(*r.target).front();
    if (s == t) continue;
    WorkflowSelection pair = with_context;
    pair.source = s;
    pair.target = t;
    const ResolvedSelection p = session.resolve_selection(pair);
    if (!p.source || !p.target) continue;
    const KestElectrics::ElectricEntityId a = p.source->id();
    const KestElectrics::ElectricEntityId b = p.target->id();
    for (const int k : requirement_kinds(selection, kind, *c)) {
      NetPairRow row;
      // The row keeps the caller's selection rather than the resolved pair, so rows of different
      // contexts share one selection and later one path query.
      row.selection = selection;
      row.context = c;
      row.kind = k;
      // Without a requirement the row is still added. Its flags stay false, which evaluates to
      // NotRequired.
      if (const auto requirement = requirement_of(*c, k, a, b, selection.altitude_index)) {
        KestElectrics::ComputationRequest request;
        request.pair = {a, b};
        request.groove_width = requirement->groove_width;
        request.required = requirement->required;
        request.galop_distance = requirement->galop_distance;
        request.limit = requirement->limit;
        const PairCoverage flags = pair_coverage(session, {pair.domain.value(), pair.config.value()}, request);
        row.has_limit = flags[0];
        row.has_tolerance_band = flags[1];
        row.has_galop = flags[2];
        row.covers_required = flags[3];
        row.covers_limit = flags[4];
        row.covers_galop = flags[5];
      }
      rows.push_back(row);
    }
  }
  return rows;
}

ViolationIndicator evaluate_net_pair_row(const NetPairRow& row, const std::vector<EvaluatedPathResult>& entries) {
  check_kind(row.kind);
  if (!row.has_limit && !row.has_tolerance_band && !row.has_galop) return kViolationNoRequirement;

  const PathContext mask = row_mask(row);
  int major = 0, tag_violation = 0, ok_tagged_major = 0, ok_tagged_minor = 0, minor = 0, galop = 0;
  for (const EvaluatedPathResult& entry : entries) {
    const PathContext type = entry.path->details.context;
    // A path counts when all its kind bits lie in the mask. A path marked both inner and outer is
    // thus left out of a row that takes inner alone.
    if ((type & mask) != type) continue;
    const ViolationIndicator f = entry.evaluation;
    // Pairs of bits are tested before single ones, since has() also accepts a value with further
    // bits set. Testing Major first would count a major path tagged as ok as a plain major one.
    if (has(f, kViolationMajor | kTagViolation)) {
      ++major;
    } else if (has(f, kTagViolation)) {
      ++tag_violation;
    } else if (has(f, kViolationMajor | kTagOk)) {
      ++ok_tagged_major;
    } else if (has(f, kViolationMinor | kTagOk)) {
      ++ok_tagged_minor;
    } else if (has(f, kViolationMajor)) {
      ++major;
    } else if (has(f, kViolationMinor)) {
      ++minor;
    } else if (has(f, kViolationGalop)) {
      ++galop;
    }
  }
  ViolationIndicator value = kViolationOk;
  if (major) {
    value = kViolationMajor;
  } else if (tag_violation) {
    value = kViolationTagChanged | kViolationMajor;
  } else if (minor) {
    // A major path tagged as ok no longer counts as major, but it shows that tags changed the
    // outcome. Together with one untagged minor path the value is 0x200 | 2 = 0x202.
    value = ok_tagged_major ? (kViolationTagChanged | kViolationMinor) : kViolationMinor;
  } else if (ok_tagged_minor || ok_tagged_major) {
    value = kViolationTagChanged | kViolationOk;
  } else if (galop) {
    value = kViolationGalop;
  }
  const bool has_paths = major || tag_violation || ok_tagged_major || ok_tagged_minor || minor || galop;
  // With a GALOP requirement alone and no counted path, nothing speaks for Ok.
  if (!row.has_limit && !row.has_tolerance_band && !has_paths) value = kViolationNoRequirement;

  const bool short_required = row.has_limit && !row.covers_required;
  const bool short_limit = row.has_tolerance_band && !row.covers_limit;
  const bool short_galop = row.has_galop && !row.covers_galop;
  if (short_required || short_limit || (short_galop && !has_paths)) value |= kViolationUncomputed;
  // Ok cannot stand while the search falls short of the required distance. With a limit, no paths
  // and covers_required false, the value goes from 16 to 16 | 4 = 20 and ends as 4.
  if (!row.covers_required && has(value, kViolationOk | kViolationUncomputed)) value = kViolationUncomputed;
  return value;
}

ViolationIndicator evaluate_net_pair_rows(const Session& session, const OptionsAccess& options,
                                          std::vector<NetPairRow> rows) {
  // Sorting brings equal selections together, so that a run of them needs one call of
  // filter_paths. The order of the values does not affect the aggregate.
  std::stable_sort(rows.begin(), rows.end(), [](const NetPairRow& a, const NetPairRow& b) {
    return selection_key(a.selection) < selection_key(b.selection);
  });
  std::vector<ViolationIndicator> values;
  values.reserve(rows.size());
  std::vector<EvaluatedPathResult> entries;
  const WorkflowSelection* queried = nullptr;
  for (const NetPairRow& row : rows) {
    check_kind(row.kind);
    // Answered before the query, so rows that ask for nothing cost no path search.
    if (!row.has_limit && !row.has_tolerance_band && !row.has_galop) {
      values.push_back(kViolationNoRequirement);
      continue;
    }
    if (!queried || !(row.selection == *queried)) {
      entries = filter_paths(row.selection, session, options);
      // Points into rows, which must not be reordered or resized from here on.
      queried = &row.selection;
    }
    values.push_back(evaluate_net_pair_row(row, entries));
  }
  return aggregate_violations(values);
}

ViolationIndicator aggregate_violations(const std::vector<ViolationIndicator>& values) {
  int major = 0, tag_violation = 0, ok_tagged_major = 0, ok_tagged_minor = 0, minor = 0, galop = 0, ok = 0;
  bool uncomputed = false, tag_changed = false;
  for (const ViolationIndicator v : values) {
    if (has(v, kViolationMajor | kTagViolation)) {
      ++major;
    } else if (has(v, kTagViolation)) {
      ++tag_violation;
    } else if (has(v, kViolationMajor | kTagOk)) {
      ++ok_tagged_major;
    } else if (has(v, kViolationMinor | kTagOk)) {
      ++ok_tagged_minor;
    } else if (has(v, kViolationMajor)) {
      ++major;
    } else if (has(v, kViolationMinor)) {
      ++minor;
    } else if (has(v, kViolationGalop)) {
      ++galop;
    } else if (has(v, kViolationOk)) {
      ++ok;
    }
    // These two bits are gathered beside the ranking, so they survive even when another row
    // decides the result. The values 16 and 4 together give 16 | 4 = 20.
    uncomputed = uncomputed || (v & kViolationUncomputed);
    tag_changed = tag_changed || (v & kViolationTagChanged);
  }
  ViolationIndicator result = kViolationNoRequirement;
  if (major) {
    result = kViolationMajor;
  } else if (tag_violation) {
    result = kViolationTagChanged | kViolationMajor;
  } else if (minor) {
    result = ok_tagged_major ? (kViolationTagChanged | kViolationMinor) : kViolationMinor;
  } else if (ok_tagged_minor || ok_tagged_major) {
    result = kViolationTagChanged | kViolationOk;
  } else if (galop) {
    result = kViolationGalop;
  } else if (ok) {
    result = kViolationOk;
  }
  if (uncomputed) result |= kViolationUncomputed;
  if (tag_changed) result |= kViolationTagChanged;
  // Uncomputed outweighs NotRequired: a single value of 36 (32 | 4) matches no counter, leaves the
  // result at 32, gains the 4 again and comes out as 4.
  if (has(result, kViolationNoRequirement | kViolationUncomputed)) result = kViolationUncomputed;
  return result;
}

}  // namespace QuorlitexCore
