/*
 * Edits a path filter and decides with it whether an evaluated path is shown. The editing
 * functions change sets in the session's PathFilterState, and accepts later reads those sets for
 * one path at a time. An empty set puts no restriction on paths, a filled one asks for at least
 * one match, and the restrictions of the different sets add up. The comment filters have a third
 * state, none_selected, which rejects all paths.
 */
#include "QuorlitexCore/src/Results/PathFilter.h"

#include <algorithm>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore {

PathFilterState& get_path_filter_state(const WritableSession& session) { return session->m_path_filter_state; }

const PathFilterState& read_path_filter_state(const ActiveSession& session) {
  return session.read().m_path_filter_state;
}

void PathFilterSpecificationComments::clear() {
  none_selected = false;
  ids.clear();
}

// Emptying ids alone would mean no restriction, so only the flag tells this state from a cleared
// filter.
void PathFilterSpecificationComments::select_none() {
  ids.clear();
  none_selected = true;
}

// Taking out the last id leaves none_selected false, so the filter then lets all paths through
// rather than none.
void toggle_comment(PathFilterSpecificationComments& filter, std::uint32_t id) {
  toggle(filter.ids, id);
  if (!filter.ids.empty()) filter.none_selected = false;
}

void toggle_each(PathFilterSpecificationComments& filter, const std::vector<std::uint32_t>& ids) {
  toggle_each(filter.ids, ids);
  if (!filter.ids.empty()) filter.none_selected = false;
}

void toggle_all(PathFilterSpecificationComments& filter, const std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return;
  // With 2 in the set and ids 1, 2, 3, something is missing, so all three go in; a second call
  // finds none missing and takes them out. Ids outside the list stay.
  const bool some_missing =
      std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return !filter.ids.count(id); });
  if (some_missing) {
    filter.ids.insert(ids.begin(), ids.end());
    if (!filter.ids.empty()) filter.none_selected = false;
  } else {
    for (std::uint32_t id : ids) filter.ids.erase(id);
  }
}

void select_only(PathFilterSpecificationNets& set, KestElectrics::ElectricEntityId id) {
  set.clear();
  set.insert(id);
}

void set_similarity(PathFilterSpecificationCollection& specs, PathFilterSpecificationSimilarity level) {
  specs.similarity = level;
}

void set_component_function(PathFilterSpecificationComponents& filter,
                            PathFilterSpecificationComponents::ComponentsOfPath function) {
  filter.components_of_path = std::move(function);
}

// Each class changes sides, so a set with only Major becomes Minor, Galop and Ok. Inverting a full
// set leaves it empty, which accepts reads as no restriction.
void invert_violations(PathFilterSpecificationViolations& set) {
  for (ViolationIndicator v : {kViolationMajor, kViolationMinor, kViolationGalop, kViolationOk}) toggle(set, v);
}

void invert_user_tags(PathFilterSpecificationUserTags& set) {
  for (ViolationIndicator v : {kTagUnknown, kTagViolation, kTagOk}) toggle(set, v);
}

void invert_path_types(PathFilterSpecificationPathContextTypes& set) {
  for (PathContext v : {kPathInner, kPathOuter, kPathCreepage, kPathClearance}) toggle(set, v);
}

// Ids from 0 up to offered_count - 1 are flipped and higher ones stay: with a count of 3, the set
// 0, 2, 7 becomes 1, 7.
void invert_components(PathFilterSpecificationComponents& filter, std::uint64_t offered_count) {
  for (std::uint64_t id = 0; id < offered_count; ++id) toggle(filter.components, id);
}

bool operator==(const PathFilterSpecificationCollection& a, const PathFilterSpecificationCollection& b) {
  return a.sources == b.sources && a.intermediates == b.intermediates && a.targets == b.targets &&
         a.contexts == b.contexts && a.violations == b.violations && a.user_tags == b.user_tags &&
         a.path_types == b.path_types && a.similarity == b.similarity && a.distances == b.distances &&
         a.pcb_layers == b.pcb_layers && a.path_ids == b.path_ids &&
         a.comment_authors == b.comment_authors && a.comments == b.comments &&
         a.components.components == b.components.components;
}

void PathFilterState::clear() {
  auto& s = specifications;
  s.sources.clear();
  s.intermediates.clear();
  s.targets.clear();
  s.contexts.clear();
  s.violations.clear();
  s.user_tags.clear();
  s.path_types.clear();
  s.distances = {};
  s.pcb_layers.clear();
  s.path_ids.clear();
  s.comment_authors.clear();
  s.comments.clear();
  s.components.components.clear();
}

// Order decides here, since several bits can be set. A user's Ok tag outranks a Major verdict, but
// if the Galop bit is set as well the result is Major.
ViolationIndicator violation_class(ViolationIndicator v) {
  if ((v & kTagOk) && !(v & kViolationGalop)) return kViolationOk;
  if ((v & kTagViolation) || (v & kViolationMajor)) return kViolationMajor;
  if (v & kViolationMinor) return kViolationMinor;
  if (v & kViolationGalop) return kViolationGalop;
  return kViolationNone;
}

namespace {

bool passes_comments(const PathFilterSpecificationComments& filter, const PathResult& p) {
  if (filter.none_selected) return false;
  if (filter.ids.empty()) return true;
  return std::any_of(p.comment_ids.begin(), p.comment_ids.end(),
                     [&](std::uint32_t id) { return filter.ids.count(id) != 0; });
}

}  // namespace

bool PathFilterState::accepts(const EvaluatedPathResult& entry) const {
  if (!entry.path) return false;
  const PathResult& p = *entry.path;
  const ViolationIndicator v = entry.evaluation;
  const auto& s = specifications;
  const auto& conductors = p.details.conductors;

  if (!s.sources.empty() && !s.sources.count(p.first_entity) && !s.sources.count(p.second_entity)) {
    return false;
  }
  if (!s.intermediates.empty()) {
    // Intermediates are the conductors between the two ends. With fewer than three there are none,
    // and the range from begin + 1 to end - 1 would be invalid for an empty or single-element
    // list.
    if (conductors.size() < 3) return false;
    const bool found = std::any_of(conductors.begin() + 1, conductors.end() - 1, [&](const ElectricNetInfo& c) {
      return s.intermediates.count(c.entity) != 0;
    });
    if (!found) return false;
  }
  if (!s.targets.empty() && !s.targets.count(p.first_entity) && !s.targets.count(p.second_entity)) {
    return false;
  }
  if (!s.contexts.empty() && !s.contexts.count(KestElectrics::ContextUid(p.details.value))) return false;
  // Paths whose verdict is Ok stop here, so the Ok class in the violation set can match only
  // through a user's Ok tag, as on a Major path tagged Ok.
  if (v & kViolationOk) return false;
  if (!s.violations.empty()) {
    const ViolationIndicator cls = violation_class(v);
    if (cls == kViolationNone || !s.violations.count(cls)) return false;
  }
  if (!s.user_tags.empty()) {
    const ViolationIndicator u = p.user_tag;
    // The value 0 needs its own test: (u & 0) == 0 holds for any path, yet 0 has to match untagged
    // paths only.
    const bool match = std::any_of(s.user_tags.begin(), s.user_tags.end(), [&](ViolationIndicator t) {
      return t == 0 ? u == 0 : (u & t) == t;
    });
    if (!match) return false;
  }
  if (!s.path_types.empty()) {
    const bool match = std::any_of(s.path_types.begin(), s.path_types.end(), [&](PathContext t) {
      return (p.details.context & t) == t;
    });
    if (!match) return false;
  }
  if (p.similar) return false;
  if (s.distances.minimum && p.path.length < *s.distances.minimum) return false;
  if (s.distances.maximum && p.path.length > *s.distances.maximum) return false;
  if (!s.pcb_layers.empty()) {
    const bool match = std::any_of(conductors.begin(), conductors.end(), [&](const ElectricNetInfo& c) {
      return c.pcb_layer && s.pcb_layers.count(*c.pcb_layer) != 0;
    });
    if (!match) return false;
  }
  if (!s.path_ids.empty() && !s.path_ids.count(p.path_id)) return false;
  if (!passes_comments(s.comment_authors, p) || !passes_comments(s.comments, p)) return false;
  // Asked last, so components_of_path runs only for paths that passed the other tests; without the
  // callable a component selection has no effect.
  if (s.components.components.empty() || !s.components.components_of_path) return true;
  const auto touched = s.components.components_of_path(p.path.segments);
  return std::any_of(touched.begin(), touched.end(),
                     [&](std::uint64_t id) { return s.components.components.count(id) != 0; });
}

}  // namespace QuorlitexCore
