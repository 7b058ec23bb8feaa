/*
 * Builds, stores and edits the visibility states of a session. They live in two places: the stored
 * list, where saving and deleting keep each state's type equal to its position, and the session
 * view, whose current state points to its stored source through that type. Automatic states are
 * built anew on each request. The current state is changed by editing a copy and handing it back
 * through store_current. Changes to nets or excluded components go to the current and all stored
 * states alike, since entries refer to nets and components by number.
 */
#include "QuorlitexCore/src/View/VisibilityStates.h"

#include <stdexcept>

#include "QuorlitexCore/src/Results/InvolvedComponents.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore {

namespace {

const wchar_t* automatic_name(int type) {
  switch (type) {
    case VisibilityState::kDefault:
      return L"Default Visibility State";
    case VisibilityState::kConductorsOnly:
      return L"Show Conductors Only";
    case VisibilityState::kInsulatorsOnly:
      return L"Show Insulators Only";
    case VisibilityState::kInvolvedComponents:
      return L"Show Involved Components";
    // Other negative types get an empty name, yet get_visibility_state still builds a state for
    // them, with the flags of the default one.
    default:
      return L"";
  }
}

template <class T>
T& at(std::vector<T>& list, std::size_t n) {
  if (n >= list.size()) throw std::out_of_range("invalid vector subscript");
  return list[n];
}

void hide_excluded(const Session& session, VisibilityState& state) {
  for (int c : session.m_model.m_excluded_components)
    if (c >= 0 && static_cast<std::size_t>(c) < state.components.size()) state.components[c].visible = false;
}

// Shows (or hides) the components of the current domain's nets and its virtual-net nets.
void mark_conductors(const Session& session, VisibilityState& state, bool visible) {
  const auto& nets = session.current_domain().electric_nets_const().nets();
  for (std::size_t i = 0; i < nets.size(); ++i) {
    // A net counts either through its own entry or through its components: one with virtual nets
    // leaves its components' flags alone.
    if (nets[i].has_virtual_nets()) {
      for (Visibility& v : state.virtual_nets)
        if (v.index == static_cast<std::int32_t>(i)) {
          v.visible = visible;
          break;
        }
    } else {
      for (unsigned c : nets[i].components())
        if (c < state.components.size()) state.components[c].visible = visible;
    }
  }
}

// Shows the components and virtual-net nets that the selected paths involve.
void mark_involved(const Session& session, VisibilityState& state) {
  const auto& nets = session.current_domain().electric_nets_const().nets();
  std::set<int> components;
  std::set<int> net_indices;
  for (const PathResult* path : session.m_session_view.get_selected_paths()) {
    if (!path) continue;
    auto [c, n] = get_involved_component_sets(path->path.segments, session, nets);
    // std::set::merge moves the elements over, so a component shared by several paths is kept
    // once.
    components.merge(c);
    net_indices.merge(n);
  }
  for (const int c : components)
    if (c >= 0 && static_cast<std::size_t>(c) < state.components.size()) state.components[c].visible = true;
  for (Visibility& v : state.virtual_nets)
    if (net_indices.count(v.index)) v.visible = true;
}

void store_current(Session& session, VisibilityState&& state) {
  session.m_session_view.set_visibility_state(std::move(state));
}

}  // namespace

VisibilityState get_visibility_state(const Session& session, int index) {
  if (index >= 0) {
    const auto& states = session.m_visibility_states;
    if (static_cast<std::size_t>(index) >= states.size()) throw std::out_of_range("invalid vector subscript");
    return states[index];
  }
  // States that pick things out start all hidden and switch on; the others start all shown, and
  // the insulator state switches conductors off. With components 0 to 2 and one net without
  // virtual nets on component 1, type -2 shows only 1, and type -3 shows 0 and 2, as long as none
  // is excluded.
  const bool fill = index != VisibilityState::kConductorsOnly && index != VisibilityState::kInvolvedComponents;
  VisibilityState state;
  state.name = automatic_name(index);
  state.type = index;
  const std::size_t components = session.m_model.m_components.size();
  // Entry c gets index c, which the access by position relies on; both lists come out in ascending
  // order, as merge_from needs.
  for (std::size_t c = 0; c < components; ++c)
    state.components.push_back({static_cast<std::int32_t>(c), fill, false});
  const auto& nets = session.current_domain().electric_nets_const().nets();
  for (std::size_t i = 0; i < nets.size(); ++i)
    if (nets[i].has_virtual_nets()) state.virtual_nets.push_back({static_cast<std::int32_t>(i), fill, false});
  if (index == VisibilityState::kConductorsOnly) mark_conductors(session, state, true);
  if (index == VisibilityState::kInsulatorsOnly) mark_conductors(session, state, false);
  if (index == VisibilityState::kInvolvedComponents) mark_involved(session, state);
  // Must come last, so that an excluded component stays hidden even if a marking step has just
  // shown it.
  hide_excluded(session, state);
  return state;
}

int save_visibility_state_as(Session& session, const std::wstring& name) {
  VisibilityState copy = session.m_session_view.get_visibility_state();
  // Taken before the append, so it is the position of the new entry: with two states stored, the
  // copy becomes type 2. The current state keeps its own name and type.
  const int position = static_cast<int>(session.m_visibility_states.size());
  copy.name = name;
  copy.type = position;
  // The planes stay in the copy; only the choice of the active one and its offset are dropped.
  copy.cutting_planes.active_plane.reset();
  copy.cutting_planes.active_plane_offset.reset();
  session.m_visibility_states.push_back(std::move(copy));
  return position;
}

void overwrite_current_visibility_state(Session& session) {
  const VisibilityState& current = session.m_session_view.get_visibility_state();
  if (current.type < 0) return;
  at(session.m_visibility_states, static_cast<std::size_t>(current.type)) = current;
}

void delete_current_visibility_state(Session& session) {
  VisibilityState current = session.m_session_view.get_visibility_state();
  auto& states = session.m_visibility_states;
  if (current.type >= 0) {
    // Called only for its range check, because erasing outside the list would be undefined
    // behaviour.
    at(states, static_cast<std::size_t>(current.type));
    states.erase(states.begin() + current.type);
    // Restores type = position: after erasing 1 of 0, 1, 2, the former state 2 sits at 1 and gets
    // type 1.
    for (std::size_t i = 0; i < states.size(); ++i) states[i].type = static_cast<int>(i);
  }
  current.name = L"Default Visibility State";
  current.type = VisibilityState::kDefault;
  store_current(session, std::move(current));
}

// Differs from the automatic default in that the nets come from the argument, not the current
// domain, and nets with virtual nets start hidden.
VisibilityState make_default_visibility_state(const Session& session,
                                              const std::vector<KestElectrics::ElectricNet>& nets) {
  VisibilityState state;
  state.name = L"Default Visibility State";
  state.type = VisibilityState::kDefault;
  const std::size_t components = session.m_model.m_components.size();
  for (std::size_t c = 0; c < components; ++c)
    state.components.push_back({static_cast<std::int32_t>(c), true, false});
  for (std::size_t i = 0; i < nets.size(); ++i)
    if (nets[i].has_virtual_nets()) state.virtual_nets.push_back({static_cast<std::int32_t>(i), false, false});
  hide_excluded(session, state);
  return state;
}

void add_virtual_net_visibility(Session& session, int net_index) {
  // Appends without sorting or searching, so net_index must be new and above the indices already
  // listed, or the ascending order merge_from needs is lost.
  for (VisibilityState& state : session.m_visibility_states) state.virtual_nets.push_back({net_index, true, false});
  VisibilityState current = session.m_session_view.get_visibility_state();
  current.virtual_nets.push_back({net_index, true, false});
  store_current(session, std::move(current));
}

void clear_virtual_net_visibility(Session& session) {
  for (VisibilityState& state : session.m_visibility_states) state.virtual_nets.clear();
  VisibilityState current = session.m_session_view.get_visibility_state();
  current.virtual_nets.clear();
  store_current(session, std::move(current));
}

void remove_virtual_net_visibility(Session& session, const std::set<int>& removed) {
  VisibilityState current = session.m_session_view.get_visibility_state();
  auto remove_one = [](std::vector<Visibility>& list, int d) {
    std::erase_if(list, [d](const Visibility& v) { return v.index == d; });
    for (Visibility& v : list)
      if (v.index > d) --v.index;
  };
  int k = 0;
  for (int r : removed) {
    // The removed numbers count from before the removal, and the set yields them in ascending
    // order, so each has already moved down by the number handled before it. Entries 1, 3, 4, 6
    // with 1 and 4 removed: the first pass leaves 2, 3, 5; the second removes 4 - 1 = 3 and leaves
    // 2, 4. A removed net without an entry still shifts those above it.
    const int d = r - k++;
    for (VisibilityState& state : session.m_visibility_states) remove_one(state.virtual_nets, d);
    remove_one(current.virtual_nets, d);
  }
  store_current(session, std::move(current));
}

void apply_excluded_components(Session& session, const std::set<int>& components, bool hide) {
  VisibilityState current = session.m_session_view.get_visibility_state();
  auto apply = [&](VisibilityState& state) {
    for (int c : components) {
      Visibility& v = at(state.components, static_cast<std::size_t>(c));
      // Earlier flags are not remembered: ending an exclusion shows the component in every state,
      // even where it had been hidden by hand.
      v.visible = !hide;
      v.transparent = false;
    }
  };
  // Works on the local copy first, so a number outside the current list throws before any stored
  // state is touched.
  apply(current);
  for (VisibilityState& state : session.m_visibility_states) apply(state);
  store_current(session, std::move(current));
}

void refresh_visibility_state(Session& session) {
  const VisibilityState automatic = get_visibility_state(session, VisibilityState::kDefault);
  VisibilityState current = session.m_session_view.get_visibility_state();
  // Only the two lists are merged; name, type and cutting planes stay. With entries 0 and 1 and a
  // model of three components, just entry 2 is added, visible unless excluded. Entries without a
  // counterpart in the model are not removed.
  current.merge_from(automatic);
  store_current(session, std::move(current));
  for (VisibilityState& state : session.m_visibility_states) state.merge_from(automatic);
}

}  // namespace QuorlitexCore
