/*
 * Manages named filter states in one list per domain and configuration, where an entry's number is
 * its position: saving appends, deleting renumbers, overwriting and loading look an entry up by
 * number. Each function makes its first checks on the read side, because opening a write handle
 * already counts as a change and closing it notifies listeners. The handle stays open until the
 * function returns, so callbacks run before that notification.
 */
#include "QuorlitexCore/src/Results/SavedPathFilters.h"

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore {

namespace {

// std::bad_optional_access without a selected domain and configuration.
DomainConfigKey selected_key(const Session& session) {
  const SessionView& view = session.m_session_view;
  return {view.get_selected_domain().value(), view.get_selected_config().value()};
}

// Uses at, so a lookup never creates a list for a key that has none.
std::vector<PathFilterState>& saved_list(Session& session) {
  return session.m_path_filter_states.at(selected_key(session));
}

// The similarity is read from the current state at call time, so the caller must have finished
// changing it.
void run_callbacks(const Session& session, const AfterFilterChange& after, const FilterSimilarityCallback& similarity) {
  if (after) after();
  if (similarity) similarity(session.m_path_filter_state.specifications.similarity);
}

}  // namespace

void save_path_filter_state_as(ActiveSession& active, const std::wstring& name) {
  // Checked before the write handle is opened, so a missing list throws without a change being
  // announced.
  const DomainConfigKey key = selected_key(active.read());
  const auto& lists = active.read().m_path_filter_states;
  if (lists.find(key) == lists.end()) throw std::out_of_range("no saved path filter states for the selection");
  WritableSession session = active.write();
  std::vector<PathFilterState>& list = session->m_path_filter_states.at(key);
  PathFilterState copy = session->m_path_filter_state;
  copy.name = name;
  // The size before the append is the new entry's position: with entries 0 to 2 the copy becomes
  // number 3.
  copy.type = static_cast<PathFilterState::Type>(list.size());
  list.push_back(std::move(copy));
}

void delete_path_filter_state(ActiveSession& active, const AfterFilterChange& after,
                              const FilterSimilarityCallback& similarity) {
  const PathFilterState::Type number = active.read().m_path_filter_state.type;
  if (number <= 0) return;
  WritableSession session = active.write();
  std::vector<PathFilterState>& list = saved_list(*session);
  // Called for its range check alone: it throws before erase could get an iterator outside the
  // list.
  list.at(static_cast<std::size_t>(number));
  list.erase(list.begin() + number);
  // Deleting entry 2 of 0 to 3 moves the old entry 3 to position 2, so its number must follow.
  for (std::size_t i = 0; i < list.size(); ++i) list[i].type = static_cast<PathFilterState::Type>(i);
  // Only the number is reset; the current filters stay in force.
  session->m_path_filter_state.type = 0;
  run_callbacks(*session, after, similarity);
}

void overwrite_path_filter_state(ActiveSession& active) {
  const PathFilterState::Type number = active.read().m_path_filter_state.type;
  if (number <= 0) return;
  WritableSession session = active.write();
  PathFilterState& entry = saved_list(*session).at(static_cast<std::size_t>(number));
  const PathFilterState& current = session->m_path_filter_state;
  entry.specifications = current.specifications;
  entry.name = current.name;
  entry.type = number;
}

void load_path_filter_state(ActiveSession& active, PathFilterState::Type entry, const AfterFilterChange& after,
                            const FilterSimilarityCallback& similarity) {
  const SessionView& view = active.read().m_session_view;
  if (!view.get_selected_domain() || !view.get_selected_config()) return;
  if (!active.read().find_computation_results(selected_key(active.read()))) return;
  WritableSession session = active.write();
  if (entry < 0) throw std::out_of_range("path filter state number below 0");
  // Loaded as a copy, so the saved entry stays intact when the components function is put in
  // below.
  PathFilterState loaded = saved_list(*session).at(static_cast<std::size_t>(entry));
  PathFilterState& current = session->m_path_filter_state;
  // Must precede the assignment, which would otherwise replace the installed function with the
  // saved entry's.
  loaded.specifications.components.components_of_path = std::move(current.specifications.components.components_of_path);
  current = std::move(loaded);
  refresh_path_list(*session, active.get_options());
  run_callbacks(*session, after, similarity);
}

}  // namespace QuorlitexCore
