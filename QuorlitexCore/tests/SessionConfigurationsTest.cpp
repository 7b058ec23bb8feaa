/*
 * Checks how configurations are created, copied, selected, renamed and removed in a session with
 * two nets. A new configuration starts with an MCAD context and gains a second one when both nets
 * reach a board that is only a part of the session. Adding a configuration also selects it and its
 * first context in the session view. Standard tables are stored by context uid, and results and
 * saved filters by domain and configuration uid, so a copy has to translate these keys to its own
 * uids.
 */
#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Config/SessionConfigurations.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;
using KestElectrics::Context;

namespace {

// Keeps the order of the references, so the comparisons below check the order of entities too.
std::vector<int> ids(const std::vector<KestElectrics::EntityRef>& refs) {
  std::vector<int> out;
  for (const auto& r : refs) out.push_back(r.get().id());
  return out;
}

// Without a board there is just the MCAD context. Net 0 is its only source, while the targets hold
// both nets, the source included.
TEST(DefaultConfiguration, TwoNetSessionGetsOneMcadContext) {
  TwoNetSession f;
  ConfigControllerImpl controller;
  controller.create_default_configurations(*f.session);

  ASSERT_EQ(f.domain().configs().size(), 1u);
  const KestElectrics::Config& config = f.domain().configs().front();
  EXPECT_EQ(config.name(), L"Default Configuration");
  ASSERT_EQ(config.contexts().size(), 1u);
  const Context& mcad = config.contexts().front();
  EXPECT_EQ(mcad.name(), L"MCAD");
  EXPECT_EQ(mcad.type(), Context::StandardTable);
  EXPECT_DOUBLE_EQ(mcad.groove_width(), 1.0);
  EXPECT_EQ(ids(mcad.source_entities()), (std::vector<int>{0}));
  EXPECT_EQ(ids(mcad.target_entities()), (std::vector<int>{0, 1}));
  EXPECT_FALSE(mcad.board_id().has_value());

  EXPECT_EQ(f.session->m_session_view.get_selected_config(), config.uid());
  EXPECT_EQ(f.session->m_session_view.get_selected_context(), mcad.uid());
}

struct BoardCase {
  const char* what;
  bool on_board;
  bool second_live;
  KestGeometry::KestPartType part_type;
  int assemblies;
  std::vector<int> board_sources;  // empty: no board context
};

// The sources of the board context are the live nets, and its targets are both nets in either
// case. The last row has a board type too, but there the board is the whole session, so only the
// MCAD context is expected.
TEST(DefaultConfiguration, BoardContextsFollowTheEntitiesThatReachTheBoard) {
  const BoardCase cases[] = {
      {"no board part", false, false, KestGeometry::KestPartType::Default, 2, {}},
      {"board with a live and a grounded net", true, false, KestGeometry::KestPartType::Ecad, 2, {0}},
      {"board with two live nets", true, true, KestGeometry::KestPartType::Ecad, 2, {0, 1}},
      {"session that is one board", true, false, KestGeometry::KestPartType::Ecad7, 1, {}},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.what);
    TwoNetSession f(c.on_board, c.second_live);
    f.session->m_model.m_parts[0].type = c.part_type;
    // Leaves a single assembly and makes it the import root of the part, so the board is no longer
    // one item among others in the session.
    if (c.assemblies == 1) {
      f.session->m_model.m_assemblies.resize(1);
      f.session->m_model.m_parts[0].import_root = 0;
    }
    add_configuration(*f.session, L"C", std::nullopt);
    const auto& contexts = f.domain().configs().front().contexts();
    // Has to stop the test on a wrong size, because the second context is accessed by index
    // further down.
    ASSERT_EQ(contexts.size(), c.board_sources.empty() ? 1u : 2u);
    if (c.board_sources.empty()) continue;
    const Context& board = contexts[1];
    EXPECT_EQ(board.name(), L"PCB: Board");
    EXPECT_EQ(board.type(), Context::Ecad);
    EXPECT_EQ(board.board_id(), 1);
    EXPECT_EQ(ids(board.source_entities()), c.board_sources);
    EXPECT_EQ(ids(board.target_entities()).size(), 2u);
  }
}

// Both nets start on the board and are live. Moving the component of net 1 to a new part under
// assembly 0 leaves net 0 alone on the board, and one entity has no partner to be measured against
// there.
TEST(DefaultConfiguration, BoardReachedByOneEntityOnlyGetsNoContext) {
  TwoNetSession f(true, true);
  // Net 1 leaves the board: its component now places a part of the housing.
  auto& mesh = f.session->m_model;
  mesh.m_parts.resize(2);
  mesh.m_parts[1].import_root = 0;
  mesh.m_components[1].part_index = 1;
  add_configuration(*f.session, L"C", std::nullopt);
  EXPECT_EQ(f.domain().configs().front().contexts().size(), 1u);
}

// Without nets the MCAD context is still created, with empty source and target lists.
TEST(DefaultConfiguration, EmptyDomainGetsAnMcadContextWithoutEntities) {
  auto session = create_session();
  session->reset_domains();
  session->current_domain().electric_nets().rebuild_entities();
  add_configuration(*session, L"C", std::nullopt);
  const auto& contexts = session->current_domain().configs().front().contexts();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].name(), L"MCAD");
  EXPECT_TRUE(contexts[0].source_entities().empty());
  EXPECT_TRUE(contexts[0].target_entities().empty());
}

// The board arguments give the source configuration two contexts, MCAD at 0 and the board at 1.
// Only the board context gets a standard table, so a copy can show that tables follow their own
// context.
struct CopyFixture : TwoNetSession {
  CopyFixture() : TwoNetSession(true, false) {
    source = &add_configuration(*session, L"Source", std::nullopt);
    source_uid = source->uid();
    IO::StandardTables::V2::File table;
    table.name = L"Second";
    session->m_standard_tables[source->contexts()[1].uid()] = table;
  }
  DomainConfigKey key(KestElectrics::ConfigUid config) { return {domain().uid(), config}; }

  KestElectrics::Config* source = nullptr;
  KestElectrics::ConfigUid source_uid = 0;
};

// Path 7 belongs to context 1 of the source and must point to context 1 of the copy, by position
// and with the new uid. Path 8 has -1, which matches no context, and so falls to context 0 of the
// copy. The path ids themselves stay the same.
TEST(CopyConfiguration, CopiesContextsTablesResultsAndSavedFilters) {
  CopyFixture f;
  PathResult path;
  path.path_id = 7;
  path.details.value = static_cast<std::int32_t>(f.source->contexts()[1].uid());
  f.session->m_computation_results[f.key(f.source_uid)].paths.push_back(path);
  path.path_id = 8;
  path.details.value = -1;  // no context of the source: the copy's first
  f.session->m_computation_results[f.key(f.source_uid)].paths.push_back(path);
  f.session->m_computation_results[f.key(f.source_uid)].next_path_id = 8;
  PathFilterState saved;
  saved.name = L"Saved";
  saved.type = 1;
  f.session->m_path_filter_states[f.key(f.source_uid)].push_back(saved);
  f.session->m_path_filter_state = saved;

  KestElectrics::Config& copy = add_configuration(*f.session, L"Copy", f.source_uid);
  EXPECT_NE(copy.uid(), f.source_uid);
  EXPECT_EQ(copy.name(), L"Copy");
  ASSERT_EQ(copy.contexts().size(), 2u);
  EXPECT_EQ(copy.contexts()[1].name(), L"PCB: Board");
  EXPECT_NE(copy.contexts()[1].uid(), f.source->contexts()[1].uid());
  // Uses count because the index operator of a map would insert the missing entry and hide the
  // failure.
  ASSERT_TRUE(f.session->m_standard_tables.count(copy.contexts()[1].uid()));
  EXPECT_EQ(f.session->m_standard_tables[copy.contexts()[1].uid()].name, L"Second");
  EXPECT_FALSE(f.session->m_standard_tables.count(copy.contexts()[0].uid()));

  const ComputationResults* results = f.session->find_computation_results(f.key(copy.uid()));
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(results->paths.size(), 2u);
  EXPECT_EQ(results->paths[0].path_id, 7u);
  EXPECT_EQ(results->paths[0].details.value, static_cast<std::int32_t>(copy.contexts()[1].uid()));
  EXPECT_EQ(results->paths[1].details.value, static_cast<std::int32_t>(copy.contexts()[0].uid()));
  EXPECT_EQ(results->next_path_id, 0);  // only the paths are copied
  ASSERT_EQ(f.session->m_path_filter_states[f.key(copy.uid())].size(), 1u);

  // The current filter state was the saved one with number 1. Adding the copy puts the default
  // back with number 0, so the state no longer refers to a saved entry.
  EXPECT_EQ(f.session->m_path_filter_state.name, L"Default Path Filter");
  EXPECT_EQ(f.session->m_path_filter_state.type, 0);
  EXPECT_EQ(f.session->m_session_view.get_selected_config(), copy.uid());
  EXPECT_EQ(f.session->m_session_view.get_selected_context(), copy.contexts()[0].uid());
}

// Saved filters are copied only along with results. The source has a saved list here but no
// results, so the copy gets neither.
TEST(CopyConfiguration, WithoutResultsCopiesNeitherResultsNorFilters) {
  CopyFixture f;
  PathFilterState saved;
  saved.name = L"Saved";
  f.session->m_path_filter_states[f.key(f.source_uid)].push_back(saved);
  KestElectrics::Config& copy = add_configuration(*f.session, L"Copy", f.source_uid);
  EXPECT_EQ(f.session->find_computation_results(f.key(copy.uid())), nullptr);
  EXPECT_FALSE(f.session->m_path_filter_states.count(f.key(copy.uid())));
}

TEST(ConfigurationEdits, SelectRenameRemoveAndEcadQuery) {
  TwoNetSession f(true, false);
  KestElectrics::Config& first = add_configuration(*f.session, L"First", std::nullopt);
  // The uids are taken as values before the second configuration is added, and the rest of the
  // test works with them rather than with the reference.
  const auto first_uid = first.uid();
  const auto first_context = first.contexts()[0].uid();
  KestElectrics::Config& second = add_configuration(*f.session, L"Second", std::nullopt);
  const auto second_uid = second.uid();
  // Index 1 is the board context, so the second configuration keeps only its MCAD context and the
  // query must return false for it.
  second.contexts().erase(second.contexts().begin() + 1);  // no ECAD context left

  WorkflowSelection selection;
  selection.domain = f.domain().uid();
  selection.config = first_uid;
  EXPECT_TRUE(config_has_ecad_context(*f.session, selection));
  selection.config = second_uid;
  EXPECT_FALSE(config_has_ecad_context(*f.session, selection));
  // A uid that belongs to no configuration gives false and not an exception.
  selection.config = 999999;
  EXPECT_FALSE(config_has_ecad_context(*f.session, selection));

  rename_configuration(*f.session, first_uid, L"Renamed");
  EXPECT_EQ(f.domain().configs().front().name(), L"Renamed");

  // The second configuration was selected when it was added. Selecting the first must switch the
  // context as well, to the first one of that configuration.
  select_configuration(*f.session, first_uid);
  EXPECT_EQ(f.session->m_session_view.get_selected_config(), first_uid);
  EXPECT_EQ(f.session->m_session_view.get_selected_context(), first_context);

  // This removes the selected configuration, so the selection has to move to the one that remains.
  remove_configuration(*f.session, first_uid);
  ASSERT_EQ(f.domain().configs().size(), 1u);
  EXPECT_EQ(f.session->m_session_view.get_selected_config(), second_uid);

  // After the last configuration is gone, both selections must be empty and not keep a uid that no
  // longer exists.
  remove_configuration(*f.session, second_uid);
  EXPECT_TRUE(f.domain().configs().empty());
  EXPECT_FALSE(f.session->m_session_view.get_selected_config().has_value());
  EXPECT_FALSE(f.session->m_session_view.get_selected_context().has_value());
}

}  // namespace
