/*
 * Turns raw computed paths into records kept per domain and configuration, in one fixed order and
 * without duplicates. The storing functions gather a batch and have it classified, then
 * store_records orients and numbers each record and merges the batch into the stored vector;
 * similar paths are marked last, over the merged whole. The view holds plain pointers to stored
 * records, so merging into existing records and removing results clear them first. Sorting,
 * merging and duplicate removal all build on compare_paths, so a change to its keys affects all
 * three.
 */
#include "QuorlitexCore/src/Results/PathStore.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

#include "QuorlitexCore/src/Computation/SimilarPaths.h"
#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"

namespace QuorlitexCore {

namespace {

constexpr double kSegmentTolerance = 0.001;

// Needs only operator<; values that are not less either way count as equal.
template <class T>
int three_way(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

int compare_entities(KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) {
  if (entity_order_less(a, b)) return -1;
  if (entity_order_less(b, a)) return 1;
  return 0;
}

// The limit is inclusive and absolute: 1.0000 and 1.0008 give 0, while 1.000 and 1.002 give -1.
int compare_coordinate(double a, double b) {
  if (std::fabs(a - b) <= kSegmentTolerance) return 0;
  return a < b ? -1 : 1;
}

// The segment count decides first, which also lets the loop index both lists with one bound. After
// that the first coordinate outside the tolerance decides, start before end within a segment.
int compare_segments(const std::vector<KestElectrics::PathSegment>& a,
                     const std::vector<KestElectrics::PathSegment>& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (const int c = compare_coordinate(a[i].start[k], b[i].start[k])) return c;
    }
    for (int k = 0; k < 3; ++k) {
      if (const int c = compare_coordinate(a[i].end[k], b[i].end[k])) return c;
    }
  }
  return 0;
}

// Masks the user tag for ordering, so other bits in it cannot change a record's place;
// same_path_result still compares the whole tag.
constexpr ViolationIndicator kTagBits = kTagUnknown | kTagViolation | kTagOk;

}  // namespace

// The first key that differs decides. Length is compared exactly, unlike the coordinates: lengths
// 10.0 and 10.0005 keep two paths apart even when every segment point lies within the tolerance.
int compare_paths(const PathResult& a, const PathResult& b) {
  if (const int c = compare_entities(a.first_entity, b.first_entity)) return c;
  if (const int c = compare_entities(a.second_entity, b.second_entity)) return c;
  if (const int c = three_way(a.path.groove_width, b.path.groove_width)) return c;
  if (const int c = three_way(a.details.context, b.details.context)) return c;
  if (const int c = three_way(a.details.optional_value, b.details.optional_value)) return c;
  if (const int c = three_way(a.path.length, b.path.length)) return c;
  return compare_segments(a.path.segments, b.path.segments);
}

bool path_less(const PathResult& a, const PathResult& b) {
  if (const int c = compare_paths(a, b)) return c < 0;
  const ViolationIndicator ta = a.user_tag & kTagBits;
  const ViolationIndicator tb = b.user_tag & kTagBits;
  // From here on the greater value goes first, the reverse of the geometric keys. Views count by
  // number only, so records with different views can still tie and then keep their input order.
  if (ta != tb) return ta > tb;
  if (a.comment_ids != b.comment_ids) return a.comment_ids > b.comment_ids;
  return a.views.views.size() > b.views.views.size();
}

// Stricter than compare_paths, so two records of the same geometry both survive a merge when, say,
// only one of them carries a comment.
bool same_path_result(const PathResult& a, const PathResult& b) {
  return compare_paths(a, b) == 0 && a.user_tag == b.user_tag && a.comment_ids == b.comment_ids &&
         a.views.views == b.views.views;
}

void sort_path_results(std::vector<PathResult>& paths) {
  // The positions are sorted (stable, so equal paths keep their order) and every record is
  // moved once, into its place.
  std::vector<std::size_t> order(paths.size());
  // After sorting, order[n] is the old position of the record that belongs at n: {2, 0, 1} puts
  // old record 2 first.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&paths](std::size_t a, std::size_t b) { return path_less(paths[a], paths[b]); });
  std::vector<PathResult> sorted;
  sorted.reserve(paths.size());
  // The sources are left moved-from, but nobody reads them again before the assignment below
  // replaces the vector.
  for (const std::size_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

void append_path_results(std::vector<KestElectrics::ContextPath>&& paths, std::vector<PathResult>& out) {
  out.reserve(out.size() + paths.size());
  for (auto& path : paths) {
    PathResult& record = out.emplace_back();
    // Only the path is filled here; the details come from the analysis, the ends and the id from
    // store_records.
    record.path = std::move(path);
  }
  paths.clear();
}

namespace {

// std::unique looks at neighbours only and keeps the first of a run, so the input must be sorted
// and the order within a run decides which record survives.
void drop_adjacent_duplicates(std::vector<PathResult>& paths) {
  paths.erase(std::unique(paths.begin(), paths.end(), same_path_result), paths.end());
}

}  // namespace

void merge_path_results(std::vector<PathResult>&& fresh, std::vector<PathResult>& stored, SessionView& view) {
  // The merge below needs both parts sorted by path_less. The stored part must arrive in that
  // order, as earlier merges leave it.
  sort_path_results(fresh);
  drop_adjacent_duplicates(fresh);
  // Without old records the view has nothing here to point at, so its selection is left alone.
  if (stored.empty()) {
    stored = std::move(fresh);
    return;
  }
  // Records move: nothing may keep pointing into the vector.
  view.set_selected_paths({});
  view.clear_paths();
  // Kept as an offset because the insert may reallocate. With 5 stored and 2 new records the merge
  // joins [0, 5) and [5, 7).
  const auto middle = static_cast<std::ptrdiff_t>(stored.size());
  stored.insert(stored.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  fresh.clear();
  // The merge is stable: among equal records those from the first part stay in front, and the
  // duplicate removal keeps the front one. A stored record therefore keeps its path id against an
  // identical new one.
  std::inplace_merge(stored.begin(), stored.begin() + middle, stored.end(), path_less);
  drop_adjacent_duplicates(stored);
}

namespace {

// An out_of_range from the lookup becomes -1, so an unknown entity does not stop the storing;
// other exceptions pass through.
std::int32_t evaluation_id_of(const KestElectrics::Domain& domain, KestElectrics::ElectricEntityId id) {
  try {
    return domain.electric_nets_const().entity(id).evaluation_id();
  } catch (const std::out_of_range&) {
    return -1;
  }
}

// Sets the ends so that the path runs from the entity that comes first in entity order.
void orient(PathResult& record, const KestElectrics::Domain& domain) {
  // The list must not be empty, which store_records ensures. With a single conductor both ends are
  // the same entity and nothing is reversed.
  auto& conductors = record.details.conductors;
  const KestElectrics::ElectricEntityId b = conductors.front().entity;
  const KestElectrics::ElectricEntityId a = conductors.back().entity;
  if (entity_order_less(a, b)) {
    record.first_entity = a;
    record.second_entity = b;
    // Segments and conductors are reversed together; turning only one would leave the conductor
    // list running against the geometry.
    KestElectrics::reverse_path_points(record.path.segments);
    std::reverse(conductors.begin(), conductors.end());
  } else {
    record.first_entity = b;
    record.second_entity = a;
  }
  record.evaluation_ids = {evaluation_id_of(domain, b), evaluation_id_of(domain, a)};
}

}  // namespace

namespace {

// Ends, ids and merge of new records; the results they joined, or null without a complete
// selection.
ComputationResults* store_records(Session& session, const WorkflowSelection& selection,
                                  const ResolvedSelection& resolved, std::vector<PathResult>& fresh) {
  if (!selection.domain || !selection.config || !resolved.domain) return nullptr;

  // Must come before orient, which takes the first and last conductor without checking.
  std::erase_if(fresh, [](const PathResult& r) { return r.details.conductors.empty(); });
  for (PathResult& record : fresh) orient(record, *resolved.domain);

  ComputationResults& results = session.m_computation_results[DomainConfigKey{*selection.domain, *selection.config}];
  // Numbers follow input order, before sorting and duplicate removal, so dropped duplicates leave
  // gaps: from 10, three records take 10, 11 and 12, and if 11 is dropped the next batch still
  // starts at 13.
  for (PathResult& record : fresh) record.path_id = static_cast<std::uint32_t>(results.next_path_id++);

  merge_path_results(std::move(fresh), results.paths, session.m_session_view);
  return &results;
}

}  // namespace

void store_computation_results(Session& session, const WorkflowSelection& selection,
                               const std::vector<PairRequest>& clearance_requests,
                               std::vector<KestElectrics::ContextPath>&& clearance_paths,
                               const std::vector<PairRequest>& creepage_requests,
                               std::vector<KestElectrics::ContextPath>&& creepage_paths,
                               const PathAnalysis& analysis) {
  std::vector<PathResult> fresh;
  append_path_results(std::move(clearance_paths), fresh);
  append_path_results(std::move(creepage_paths), fresh);

  const ResolvedSelection resolved = session.resolve_selection(selection);
  // Runs before store_records, which drops records without conductors and takes the ends from
  // them.
  if (analysis) analysis(session, resolved, fresh);
  ComputationResults* results = store_records(session, selection, resolved, fresh);
  if (results == nullptr) return;
  // Reached only once the paths are stored, so an incomplete selection never marks requests as
  // covered.
  results->parameter_storage.add(clearance_requests);
  results->parameter_storage.add(creepage_requests);
  // Covers old and new records alike, since a new path can resemble one stored earlier. The
  // deselection after it reads the flags set here.
  mark_similar_path_results(results->paths, kDefaultSimilarity);
  deselect_hidden_paths(session.m_session_view);
}

void store_path_results(Session& session, const WorkflowSelection& selection, std::vector<PathResult>&& fresh) {
  const ResolvedSelection resolved = session.resolve_selection(selection);
  classify_paths(fresh, session, resolved);
  ComputationResults* results = store_records(session, selection, resolved, fresh);
  if (results == nullptr) return;
  mark_similar_path_results(results->paths, kDefaultSimilarity);
  deselect_hidden_paths(session.m_session_view);
}

void store_computation_results(Session& session, const WorkflowSelection& selection,
                               const std::vector<PairRequest>& clearance_requests,
                               std::vector<KestElectrics::ContextPath>&& clearance_paths,
                               const std::vector<PairRequest>& creepage_requests,
                               std::vector<KestElectrics::ContextPath>&& creepage_paths) {
  // Adapts the argument order: classify_paths takes the records first, a PathAnalysis takes them
  // last.
  const PathAnalysis classify = [](const Session& s, const ResolvedSelection& resolved, std::vector<PathResult>& paths) {
    classify_paths(paths, s, resolved);
  };
  store_computation_results(session, selection, clearance_requests, std::move(clearance_paths), creepage_requests,
                            std::move(creepage_paths), classify);
}

// Reads through the selected pointers, so they must still point at live records. The kept ones are
// collected apart and set in one call, so the selection is not changed while it is walked.
void deselect_hidden_paths(SessionView& view) {
  SessionView::SelectedPaths kept;
  for (const PathResult* path : view.get_selected_paths()) {
    if (!path->similar) kept.insert(kept.end(), path);
  }
  view.set_selected_paths(std::move(kept));
}

void mark_similar_paths_of_selection(Session& session, std::uint64_t level) {
  SessionView& view = session.m_session_view;
  const auto& domain = view.get_selected_domain();
  const auto& config = view.get_selected_config();
  if (!domain || !config) return;
  ComputationResults& results = session.m_computation_results[DomainConfigKey{*domain, *config}];
  mark_similar_path_results(results.paths, level);
  deselect_hidden_paths(view);
}

void remove_current_results(Session& session) {
  SessionView& view = session.m_session_view;
  const auto& domain = view.get_selected_domain();
  const auto& config = view.get_selected_config();
  if (!domain || !config) return;
  // Cleared before the erase, which destroys the records the view may point to.
  view.set_selected_paths({});
  view.clear_paths();
  session.m_computation_results.erase(DomainConfigKey{*domain, *config});
}

void remove_current_domain_results(Session& session) {
  SessionView& view = session.m_session_view;
  const auto& domain = view.get_selected_domain();
  if (!domain) return;
  view.set_selected_paths({});
  view.clear_paths();
  // Matches the domain alone, so the results of all its configurations go, not just the selected
  // one.
  std::erase_if(session.m_computation_results, [&](const auto& entry) { return entry.first.domain == *domain; });
}

// Needs no selection, unlike the two functions above.
void remove_all_results(Session& session) {
  session.m_session_view.set_selected_paths({});
  session.m_session_view.clear_paths();
  session.m_computation_results.clear();
}

}  // namespace QuorlitexCore
