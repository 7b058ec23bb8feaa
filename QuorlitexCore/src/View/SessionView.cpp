/*
 * Keeps the chosen domain, configuration, context and source and hands them out as
 * WorkflowSelection values for the session to resolve. Choosing a context, a source or the
 * net-group mode goes through resolve_source, which matches the source against those the session
 * returns for the domain and configuration, so these two are to be set first.
 * get_workflow_selection then translates the stored source into an entity the context lists. The
 * path list and its violation counts are changed together, and either change also empties the
 * selected paths.
 */
#include "QuorlitexCore/src/View/SessionView.h"

#include <algorithm>

#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

SessionView::SessionView(Session& session) : m_session(&session) {}

WorkflowSelection SessionView::get_domain_selection() const {
  WorkflowSelection selection;
  selection.domain = m_selected_domain;
  return selection;
}

WorkflowSelection SessionView::get_config_selection() const {
  WorkflowSelection selection;
  selection.domain = m_selected_domain;
  selection.config = m_selected_config;
  selection.net_group_mode = m_net_group_mode;
  selection.altitude_index = m_altitude_index;
  return selection;
}

WorkflowSelection SessionView::get_workflow_selection() const {
  WorkflowSelection selection;
  selection.domain = m_selected_domain;
  selection.config = m_selected_config;
  selection.context = m_selected_context;
  if (!m_selected_source || !m_selected_context) return selection;

  const ResolvedSelection resolved = m_session->resolve_selection(selection);
  // Tested before the context, so a domain that does not resolve or has no nets throws even when
  // the context does not resolve either.
  if (!resolved.domain || resolved.domain->electric_nets_const().nets().empty()) {
    throw std::bad_optional_access();
  }
  const auto& nets = resolved.domain->electric_nets_const();
  const KestElectrics::ElectricEntityId wanted = nets.entity(*m_selected_source).evaluation_id();
  if (!resolved.context) return selection;
  const auto& sources = resolved.context->source_entities();
  const bool listed = std::any_of(sources.begin(), sources.end(),
                                  [&](const auto& e) { return e.get().id() == wanted; });
  // A wanted entity the context does not list gives way to the first listed one: with sources 7
  // and 9, wanting 4 yields 7. An empty list leaves the source unset, and m_selected_source keeps
  // its value in every case.
  if (listed) {
    selection.source = wanted;
  } else if (!sources.empty()) {
    selection.source = sources.front().get().id();
  }
  return selection;
}

void SessionView::select_domain(KestElectrics::DomainUid domain) {
  m_selected_domain = domain;
  clear_selection();
}

void SessionView::select_config(KestElectrics::ConfigUid config) {
  m_selected_config = config;
  m_selected_context.reset();
  m_selected_source.reset();
}

void SessionView::select_context(KestElectrics::ContextUid context) {
  m_selected_context = context;
  // After select_config the stored source is empty, so this picks the first candidate; otherwise
  // the earlier source is matched again.
  resolve_source(m_selected_source);
}

// An empty request does not deselect: resolve_source falls back to the first candidate.
void SessionView::select_source_id(std::optional<KestElectrics::ElectricEntityId> source) {
  resolve_source(source);
}

void SessionView::set_net_group_mode(bool use_groups) {
  m_net_group_mode = use_groups ? NetGroupMode::NetGroups : NetGroupMode::ElectricNets;
  resolve_source(m_selected_source);
}

void SessionView::set_workflow_selection(const WorkflowSelection& s) {
  set_stored_selection(s);
  // Starts empty, so every handed-over path is dropped when the domain, the configuration or their
  // results are absent.
  SelectedPaths kept;
  if (s.domain && s.config) {
    if (ComputationResults* results = m_session->find_computation_results({*s.domain, *s.config})) {
      for (const PathResult* path : s.selected_paths)
        if (results->find_result(path)) kept.insert(path);
    }
  }
  m_selected_paths = std::move(kept);
}

void SessionView::clear_selection() {
  m_selected_config.reset();
  m_selected_context.reset();
  m_selected_source.reset();
  m_altitude_index.reset();
  m_net_group_mode = NetGroupMode::NetGroups;
  m_selected_paths.clear();
}

void SessionView::resolve_source(std::optional<KestElectrics::ElectricEntityId> requested) {
  WorkflowSelection selection;
  selection.domain = m_selected_domain;
  selection.config = m_selected_config;
  selection.altitude_index = m_altitude_index;
  // Candidates are looked up in this mode whatever m_net_group_mode holds.
  selection.net_group_mode = NetGroupMode::ElectricNets;
  const EntityList candidates = m_session->get_selected_sources(selection);
  // Cleared before the early return, so the selected paths go even when no source is found or the
  // same one is chosen again.
  m_selected_paths.clear();
  if (candidates.empty()) {
    m_selected_source.reset();
    return;
  }
  const KestElectrics::ElectricEntity* chosen = candidates.front();
  if (requested && *requested != KestElectrics::kNoEntity) {
    const auto& nets = m_session->resolve_selection(selection).domain->electric_nets_const();
    const KestElectrics::ElectricEntity& entity = nets.entity(*requested);
    const int net_index = nets.NetIndices(entity).element_at(0);
    const KestElectrics::ElectricNet& net = nets.nets().at(static_cast<std::size_t>(net_index));
    for (const KestElectrics::ElectricEntity* candidate : candidates) {
      // Either id of the entity's first net may match, and the first match in candidate order
      // wins; without one the front candidate stays chosen.
      if (candidate->id() == net.id() || candidate->id() == net.evaluation_id()) {
        chosen = candidate;
        break;
      }
    }
  }
  m_selected_source = chosen->id();
}

void SessionView::set_paths(std::vector<EvaluatedPathResult>&& paths) {
  m_selected_paths.clear();
  m_paths = std::move(paths);
  m_violation_counts.clear();
  // Seeded so that these three keys exist even when no path has that verdict.
  m_violation_counts[kViolationMajor] = 0;
  m_violation_counts[kViolationMinor] = 0;
  m_violation_counts[kViolationGalop] = 0;
  // The user's tag and the bits that are no verdict of their own are not counted.
  constexpr ViolationIndicator kNotCounted = 0x3E4;
  // Masking merges paths that differ only in uncounted bits: 0x21 and 0x1 both count under key
  // 0x1.
  for (const EvaluatedPathResult& entry : m_paths) ++m_violation_counts[entry.evaluation & ~kNotCounted];
}

void SessionView::clear_paths() {
  m_selected_paths.clear();
  m_paths.clear();
  for (auto& [key, count] : m_violation_counts) count = 0;
}

SessionView make_report_session_view(const SessionView& view, NetGroupMode mode,
                                     VisibilityState&& state, const PathResult* path) {
  SessionView report(*view.m_session);
  // Both value() calls come before the state is moved, so a throw leaves the caller's state
  // untouched.
  report.m_selected_domain = view.m_selected_domain.value();
  report.m_selected_config = view.m_selected_config.value();
  report.m_selected_context = view.m_selected_context;
  report.m_net_group_mode = mode;
  report.m_visibility_state = std::move(state);
  if (path) report.m_selected_paths.insert(path);
  return report;
}

}  // namespace QuorlitexCore
