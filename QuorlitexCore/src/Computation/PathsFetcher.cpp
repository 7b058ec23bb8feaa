/*
 * Answers path queries by writing a context and a source-target pair into a copy of the view's
 * selection, letting filter_paths gather the evaluated results, and splitting them by context
 * type. The filtered variant adds one step, erasing the entries that the session's path filter
 * state rejects before the split. Violation values take another route, from requirement rows
 * collected for the same selection. The required distance of a path is looked up separately,
 * without any of the fetchers.
 */
#include "QuorlitexCore/src/Computation/PathsFetcher.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "QuorlitexCore/src/Results/PairViolations.h"
#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore::Computation {

namespace {

// Domain and configuration carry over from the view's current selection; the context and both ends
// are replaced.
WorkflowSelection pair_selection(const Session& session, const KestElectrics::Context* context,
                                 KestElectrics::ElectricEntityId source, KestElectrics::ElectricEntityId target) {
  WorkflowSelection selection = session.m_session_view.get_config_selection();
  if (context) {
    selection.context = context->uid();
  } else {
    // The copied selection may hold the view's own context, which would narrow a query meant for
    // any context.
    selection.context.reset();
  }
  selection.source = source;
  selection.target = target;
  return selection;
}

}  // namespace

PathLists PathsFetcherImpl::fetch_paths(const KestElectrics::Context* context,
                                        const KestElectrics::ElectricEntityId& source,
                                        const KestElectrics::ElectricEntityId& target) {
  const Session& session = m_session->read();
  const WorkflowSelection selection = pair_selection(session, context, source, target);
  return split_paths_by_context_type(filter_paths(selection, session, m_session->read_options()), context);
}

PathListsWithViolations PathsFetcherImpl::fetch_paths_with_violations(const KestElectrics::Context* context,
                                                                      const KestElectrics::ElectricEntityId& source,
                                                                      const KestElectrics::ElectricEntityId& target) {
  const Session& session = m_session->read();
  const OptionsAccess& options = m_session->read_options();
  const WorkflowSelection selection = pair_selection(session, context, source, target);
  // Tested before any rows are collected, so the caller gets the exception and no partial result.
  if (!selection.domain || !selection.config) throw std::bad_optional_access();
  PathListsWithViolations result;
  // The last argument picks the row kind: 0 fills the first value, 1 the second.
  result.first_violation = evaluate_net_pair_rows(session, options, collect_context_net_pairs(session, selection, 0));
  result.second_violation = evaluate_net_pair_rows(session, options, collect_context_net_pairs(session, selection, 1));
  // This call is virtual: on a FilteredPathsFetcherImpl it returns the filtered lists, while the
  // two violation values above still come from unfiltered rows.
  PathLists lists = fetch_paths(context, source, target);
  result.first = std::move(lists.first);
  result.second = std::move(lists.second);
  return result;
}

PathLists FilteredPathsFetcherImpl::fetch_paths(const KestElectrics::Context* context,
                                                const KestElectrics::ElectricEntityId& source,
                                                const KestElectrics::ElectricEntityId& target) {
  const Session& session = m_session->read();
  const WorkflowSelection selection = pair_selection(session, context, source, target);
  std::vector<EvaluatedPathResult> entries = filter_paths(selection, session, m_session->read_options());
  // The erase comes before the split, so both lists hold accepted entries only.
  std::erase_if(entries, [&](const EvaluatedPathResult& entry) {
    return !read_path_filter_state(*m_session).accepts(entry);
  });
  return split_paths_by_context_type(entries, context);
}

double RequirementsFetcherImpl::get_required_distance(const PathResult& path) {
  const Session& session = m_session->read();
  const ResolvedSelection resolved = session.resolve_selection(session.m_session_view.get_config_selection());
  // A path can name a context its configuration no longer has, and that ends here with 0. When no
  // configuration resolves, this test is skipped and the lookup below decides.
  if (resolved.config && !resolved.config->find_context(KestElectrics::ContextUid(path.details.value))) return 0.0;
  const double value = get_requirements_of_selection(path, session).value;
  // Written as a test for greater than 0, so NaN becomes 0 just as a negative value does.
  return value > 0.0 ? value : 0.0;
}

std::unique_ptr<PathsFetcher> make_paths_fetcher(const ActiveSession& session) {
  return std::make_unique<PathsFetcherImpl>(session);
}

std::unique_ptr<PathsFetcher> make_filtered_paths_fetcher(const ActiveSession& session) {
  return std::make_unique<FilteredPathsFetcherImpl>(session);
}

std::unique_ptr<RequirementsFetcher> make_requirements_fetcher(const ActiveSession& session) {
  return std::make_unique<RequirementsFetcherImpl>(session);
}

void export_paths_to_step(const std::wstring&, const ResultsExportConfiguration&, PathsFetcher&) {
  throw std::logic_error("CASCADE not included.");
}

}  // namespace QuorlitexCore::Computation
