#pragma once
// The view and selection state inside a session: the current visibility state, the selected
// domain, configuration, context and source, the net-group mode, the altitude row, the
// selected paths, the current path list and its violation counts. Choosing something higher
// in the hierarchy clears what was chosen below it; the source is always re-resolved against
// the configuration's sources.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/VisibilityState.h"

namespace QuorlitexCore {

class Session;

class SessionView {
 public:
  using SelectedPaths = std::set<const PathResult*>;
  using ViolationCounts = std::map<ViolationIndicator, std::uint64_t>;

  // Default visibility state, nothing selected, mode NetGroups.
  explicit SessionView(Session& session);
  SessionView(const SessionView&) = default;
  SessionView(SessionView&&) = default;
  SessionView& operator=(const SessionView&) = delete;
  SessionView& operator=(SessionView&&) = delete;

  Session& session() const { return *m_session; }

  VisibilityState& get_visibility_state() { return m_visibility_state; }
  const VisibilityState& get_visibility_state() const { return m_visibility_state; }
  void set_visibility_state(VisibilityState&& state) { m_visibility_state = std::move(state); }

  const std::optional<KestElectrics::DomainUid>& get_selected_domain() const { return m_selected_domain; }
  const std::optional<KestElectrics::ConfigUid>& get_selected_config() const { return m_selected_config; }
  const std::optional<KestElectrics::ContextUid>& get_selected_context() const { return m_selected_context; }
  const std::optional<KestElectrics::ElectricEntityId>& get_selected_source() const { return m_selected_source; }
  NetGroupMode get_net_group_mode() const { return m_net_group_mode; }
  const std::optional<std::int32_t>& get_altitude_index() const { return m_altitude_index; }

  // Only the domain.
  WorkflowSelection get_domain_selection() const;
  // Domain, configuration, mode and altitude row.
  WorkflowSelection get_config_selection() const;
  // Domain, configuration, context and, with a context and a source selected, the source as
  // the context lists it. std::bad_optional_access when the selected domain has no nets.
  WorkflowSelection get_workflow_selection() const;

  void select_domain(KestElectrics::DomainUid domain);
  void select_config(KestElectrics::ConfigUid config);
  void select_context(KestElectrics::ContextUid context);
  void select_source_id(std::optional<KestElectrics::ElectricEntityId> source);
  void set_net_group_mode(bool use_groups);
  void select_altitude(std::int32_t row) { m_altitude_index = row; }
  // The selection as a session file stores it, taken without resolving (target unused).
  WorkflowSelection stored_selection() const {
    return {m_selected_domain, m_selected_config, m_selected_context, m_selected_source,
            std::nullopt, m_net_group_mode, m_altitude_index};
  }
  void set_stored_selection(const WorkflowSelection& s) {
    m_selected_domain = s.domain;
    m_selected_config = s.config;
    m_selected_context = s.context;
    m_selected_source = s.source;
    m_net_group_mode = s.net_group_mode;
    m_altitude_index = s.altitude_index;
  }
  // Takes a handed-over selection as the view's selection (the target is not kept) with its
  // selected paths; a path that is not stored in the results of the selection's domain and
  // configuration is dropped, so no stray pointer is ever kept.
  void set_workflow_selection(const WorkflowSelection& s);
  // Everything below the domain; mode NetGroups.
  void clear_selection();

  const SelectedPaths& get_selected_paths() const { return m_selected_paths; }
  void set_selected_paths(SelectedPaths&& paths) { m_selected_paths = std::move(paths); }

  const std::vector<EvaluatedPathResult>& get_paths() const { return m_paths; }
  // Clears the selected paths, replaces the list and recounts the violations.
  void set_paths(std::vector<EvaluatedPathResult>&& paths);
  // Clears the selected paths and the list; every count becomes 0 (the keys stay).
  void clear_paths();
  const ViolationCounts& get_violation_counts() const { return m_violation_counts; }

 private:
  friend SessionView make_report_session_view(const SessionView&, NetGroupMode, VisibilityState&&,
                                              const PathResult*);

  // Resolves a requested source against the source nets of the configuration.
  void resolve_source(std::optional<KestElectrics::ElectricEntityId> requested);

  Session* m_session;
  VisibilityState m_visibility_state;
  std::optional<KestElectrics::DomainUid> m_selected_domain;
  std::optional<KestElectrics::ConfigUid> m_selected_config;
  std::optional<KestElectrics::ContextUid> m_selected_context;
  std::optional<KestElectrics::ElectricEntityId> m_selected_source;
  NetGroupMode m_net_group_mode = NetGroupMode::NetGroups;
  std::optional<std::int32_t> m_altitude_index;
  SelectedPaths m_selected_paths;
  std::vector<EvaluatedPathResult> m_paths;
  ViolationCounts m_violation_counts;
};

// A view of the same session for one report picture: `view`'s domain, configuration and
// context, no source or altitude row, the given mode and state, and `path` (when not null)
// as the only selected path. std::bad_optional_access unless `view` has a domain and a
// configuration selected.
SessionView make_report_session_view(const SessionView& view, NetGroupMode mode,
                                     VisibilityState&& state, const PathResult* path);

}  // namespace QuorlitexCore
