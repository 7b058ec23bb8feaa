/*
 * Checks the visibility states computed from a session's model and the ones stored in the session.
 * A negative type asks for a computed state, while zero and above is a position in the stored
 * list, so deleting a stored state changes the types of those behind it. The current state lives
 * in the session view, apart from the stored list. Several tests therefore look at both places
 * after one call, to see whether a change reaches both or must stay in one.
 */
#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;

namespace {

// Gives the visible flags in list order, so an expected state can be written as one row with a
// column per component.
std::vector<bool> shown(const std::vector<Visibility>& list) {
  std::vector<bool> out;
  for (const Visibility& v : list) out.push_back(v.visible);
  return out;
}

std::vector<int> indices(const std::vector<Visibility>& list) {
  std::vector<int> out;
  for (const Visibility& v : list) out.push_back(v.index);
  return out;
}

// Four components: net 0 holds component 0, net 1 component 1; components 2 and 3 insulate;
// component 3 is excluded.
struct VisibilityFixture : TwoNetSession {
  VisibilityFixture() {
    session->m_model.m_components.resize(4);
    session->m_model.m_excluded_components = {3};
  }
};

TEST(AutomaticVisibilityStates, NamesAndShownComponentsPerType) {
  struct Case {
    int type;
    const wchar_t* name;
    std::vector<bool> components;
  };
  // Component 3 is excluded and therefore hidden in every row, even where insulators are shown.
  // Type -5 shows the same components as the default state but has no name.
  const Case cases[] = {
      {-1, L"Default Visibility State", {true, true, true, false}},
      {-2, L"Show Conductors Only", {true, true, false, false}},
      {-3, L"Show Insulators Only", {false, false, true, false}},
      {-5, L"", {true, true, true, false}},
      // No path selected: nothing is involved.
      {-4, L"Show Involved Components", {false, false, false, false}},
  };
  VisibilityFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const VisibilityState state = get_visibility_state(*f.session, c.type);
    EXPECT_EQ(state.name, c.name);
    EXPECT_EQ(state.type, c.type);
    EXPECT_EQ(shown(state.components), c.components);
    EXPECT_FALSE(state.has_transparent_component());
  }
  // Nothing has been saved yet, so position 0 is already past the end of the stored list.
  EXPECT_THROW(get_visibility_state(*f.session, 0), std::out_of_range);
}

TEST(AutomaticVisibilityStates, InvolvedComponentsFollowTheSelectedPaths) {
  QuorlitexCoreTest::BoardPathFixture f;
  // The expected component is read from a face of the box, so the test does not depend on how the
  // fixture numbers its components.
  const int box = f.mesh().m_faces[static_cast<std::size_t>(f.box_top)].component;
  QuorlitexCore::PathResult result;
  result.path = f.component_path();
  // The view is handed the address of result, which stays alive through both queries below.
  f.session->m_session_view.set_selected_paths({&result});
  const VisibilityState state = get_visibility_state(*f.session, -4);
  EXPECT_EQ(state.name, L"Show Involved Components");
  // Without the size check an empty list would pass the loop below unnoticed.
  ASSERT_EQ(state.components.size(), f.mesh().m_components.size());
  for (const Visibility& v : state.components) EXPECT_EQ(v.visible, v.index == box) << v.index;

  // An involved component that is excluded stays hidden.
  f.mesh().m_excluded_components = {box};
  // The box was the only component shown, so excluding it leaves none visible.
  for (const Visibility& v : get_visibility_state(*f.session, -4).components) EXPECT_FALSE(v.visible) << v.index;
}

TEST(StoredVisibilityStates, SaveOverwriteAndDeleteKeepTypesAtPositions) {
  VisibilityFixture f;
  VisibilityState current = get_visibility_state(*f.session, -1);
  // Set only to show that saving drops the active plane from the stored copy.
  current.cutting_planes.active_plane = 1;
  f.session->m_session_view.set_visibility_state(std::move(current));
  // The return value is the position of the new state, which is also the type to ask for it by.
  EXPECT_EQ(save_visibility_state_as(*f.session, L"A"), 0);
  EXPECT_EQ(save_visibility_state_as(*f.session, L"B"), 1);
  EXPECT_EQ(save_visibility_state_as(*f.session, L"C"), 2);
  EXPECT_FALSE(f.session->m_visibility_states[0].cutting_planes.active_plane.has_value());
  // Saving does not switch to the stored state: the current one is still the automatic default.
  EXPECT_EQ(f.session->m_session_view.get_visibility_state().type, -1);

  // An automatic state current: overwriting changes nothing.
  const auto stored = f.session->m_visibility_states;
  overwrite_current_visibility_state(*f.session);
  EXPECT_EQ(f.session->m_visibility_states, stored);

  // This is a copy of B. Changing it and making it current leaves the stored B alone until the
  // overwrite, which finds its place through type 1.
  VisibilityState b = get_visibility_state(*f.session, 1);
  b.components[0].visible = false;
  f.session->m_session_view.set_visibility_state(std::move(b));
  overwrite_current_visibility_state(*f.session);
  EXPECT_FALSE(f.session->m_visibility_states[1].components[0].visible);

  delete_current_visibility_state(*f.session);
  // B was at position 1, so C moves from 2 to 1 and its type has to follow, or it would name a
  // position past the end.
  ASSERT_EQ(f.session->m_visibility_states.size(), 2u);
  EXPECT_EQ(f.session->m_visibility_states[0].name, L"A");
  EXPECT_EQ(f.session->m_visibility_states[1].name, L"C");
  EXPECT_EQ(f.session->m_visibility_states[1].type, 1);
  // The current state takes the default's name and type but not its flags: component 0 stays
  // hidden as it was in B, though a fresh default would show it.
  const VisibilityState& now = f.session->m_session_view.get_visibility_state();
  EXPECT_EQ(now.name, L"Default Visibility State");
  EXPECT_EQ(now.type, -1);
  EXPECT_FALSE(now.components[0].visible);  // flags kept
}

TEST(StoredVisibilityStates, VirtualNetEntriesAreAddedAndRemovedEverywhere) {
  VisibilityFixture f;
  save_visibility_state_as(*f.session, L"A");
  for (int i = 0; i < 5; ++i) add_virtual_net_visibility(*f.session, i);
  // Entries 0 to 4 exist now. Taking out 1 and 3 leaves 0, 2 and 4, which are renumbered to 0, 1
  // and 2 so that the indices stay without gaps.
  remove_virtual_net_visibility(*f.session, {1, 3});
  EXPECT_EQ(indices(f.session->m_visibility_states[0].virtual_nets), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(indices(f.session->m_session_view.get_visibility_state().virtual_nets),
            (std::vector<int>{0, 1, 2}));
  clear_virtual_net_visibility(*f.session);
  EXPECT_TRUE(f.session->m_visibility_states[0].virtual_nets.empty());
  EXPECT_TRUE(f.session->m_session_view.get_visibility_state().virtual_nets.empty());
}

TEST(StoredVisibilityStates, ExcludedComponentsAndRefreshAfterImport) {
  VisibilityFixture f;
  // Gives the current state one entry per component before it is saved, since the checks below
  // index into both lists.
  f.session->m_session_view.set_visibility_state(get_visibility_state(*f.session, -1));
  save_visibility_state_as(*f.session, L"A");
  apply_excluded_components(*f.session, {0}, true);
  EXPECT_FALSE(f.session->m_visibility_states[0].components[0].visible);
  EXPECT_FALSE(f.session->m_session_view.get_visibility_state().components[0].visible);
  // The model has four components, so index 9 is refused rather than skipped.
  EXPECT_THROW(apply_excluded_components(*f.session, {9}, true), std::out_of_range);

  // Two new components arrive: they appear everywhere, existing flags stay.
  f.session->m_model.m_components.resize(6);
  // Components 4 and 5 are added as visible. Component 0 stays hidden from the call above and 3
  // from its exclusion when the state was made.
  refresh_visibility_state(*f.session);
  for (const VisibilityState* state :
       {&f.session->m_visibility_states[0], &f.session->m_session_view.get_visibility_state()}) {
    EXPECT_EQ(shown(state->components), (std::vector<bool>{false, true, true, false, true, true}));
  }
  // A newly made state shows component 0 again: it follows the model's exclusion list, which still
  // holds only 3, and not the flags changed in existing states.
  const VisibilityState made =
      make_default_visibility_state(*f.session, f.domain().electric_nets_const().nets());
  EXPECT_EQ(shown(made.components), (std::vector<bool>{true, true, true, false, true, true}));
}

}  // namespace
