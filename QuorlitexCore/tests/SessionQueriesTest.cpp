/*
 * Checks free functions that query or edit a session from outside it: the insulation groups its
 * faces use, the entities that reach a board, renaming, and dropping what belongs to a domain. The
 * tests build a session in memory, set its public members directly, call the function and read the
 * session back. Data derived from the nets, such as group members and entities, is rebuilt by hand
 * after such edits and before the query that reads it.
 */
#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;
using KestElectrics::CtiClass;

namespace {

TEST(SessionQueries, MaterialGroupsOfInsulatingFaces) {
  struct Case {
    std::vector<int> values;
    std::set<CtiClass> expected;
  };
  // The values sit on the class limits: 600 is the lowest for I, 599 falls to II, 399 to IIIa, and
  // 175 is the lowest for IIIa while 174 falls to IIIb. Values of 0 and -1 add no class.
  const Case cases[] = {
      {{}, {}},
      {{0, -1}, {}},
      {{600, 450, 100}, {CtiClass::I, CtiClass::II, CtiClass::IIIb}},
      {{600, 450, 100, 175}, {CtiClass::I, CtiClass::II, CtiClass::IIIa, CtiClass::IIIb}},
      {{599, 399, 174}, {CtiClass::II, CtiClass::IIIa, CtiClass::IIIb}},
  };
  for (const Case& c : cases) {
    auto session = create_session();
    for (int v : c.values) {
      session->m_model.m_faces.emplace_back();
      session->m_model.m_faces.back().attribute = v;
    }
    EXPECT_EQ(cti_classes_in_use(*session), c.expected);
  }
}

TEST(SessionQueries, BoardGroupsListEveryEntityReachingTheBoard) {
  TwoNetSession f(true, true);
  // A third net on the board, in a group of its own.
  auto& nets = f.domain().electric_nets();
  f.session->m_model.m_components.emplace_back();
  f.session->m_model.m_components.back().part_index = 0;
  // The new net gets index 2 and is tied to component 2, the one just appended, which is how it
  // reaches the board.
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  nets.nets().back().add_component(2);
  nets.nets().back().set_kind_potential();
  nets.net_groups().emplace_back(L"Group");
  nets.nets()[2].set_group_index(0);
  // A net's group index does not fill the group's own member list, so that is rebuilt first and
  // the entities after it.
  nets.rebuild_group_members();
  nets.rebuild_entities();

  const std::vector<BoardEntities> boards = board_entity_groups(*f.session);
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].board_index(), 1);
  EXPECT_EQ(boards[0].board_name(), L"Board");
  std::vector<int> ids;
  for (const auto& [id, name] : boards[0].entities()) ids.push_back(id);
  // Net 2 is not listed under its own id: its group stands in for it as -2, the id of group 0.
  EXPECT_EQ(ids, (std::vector<int>{-2, 0, 1}));
  EXPECT_EQ(*boards[0].entities().at(-2), L"Group");
}

TEST(SessionQueries, RenamesOfAssembliesAndComponents) {
  TwoNetSession f;
  rename_assembly(*f.session, 1, "Main board");
  EXPECT_EQ(f.session->m_model.m_assemblies[1].name(), "Main board");
  rename_component(*f.session, 0, "");
  // An empty name is stored as a present, empty string and does not turn into nullopt.
  EXPECT_EQ(f.session->m_model.m_components[0].name, std::optional<std::string>(""));
  EXPECT_THROW(rename_assembly(*f.session, 2, "x"), std::out_of_range);
  EXPECT_THROW(rename_component(*f.session, -1, "x"), std::out_of_range);
}

TEST(SessionQueries, RenameNetFollowsTheGlobalNets) {
  for (int current : {0, 1}) {
    SCOPED_TRACE(current);
    TwoNetSession f;
    f.session->add_domain();
    f.session->add_domain();
    auto& domains = f.session->domains();
    domains[2].set_uses_global_nets(false);
    for (auto& d : domains) {
      // The loop below reads net 1 of every domain, so each list is padded to two nets.
      auto& nets = d.electric_nets().nets();
      while (nets.size() < 2) nets.emplace_back(KestElectrics::ConductiveElementList{});
    }
    f.session->set_current_domain_index(current);
    rename_net(*f.session, 1, L"PE");
    rename_net(*f.session, 5, L"ignored");
    std::vector<std::wstring> names;
    for (auto& d : domains) names.push_back(d.electric_nets().nets()[1].name());
    // Renaming in domain 0 also reaches domain 1, which shares the global nets, but not domain 2,
    // which opted out. Renaming in domain 1 stays there. Index 5 is past the end and changes
    // nothing.
    if (current == 0) {
      EXPECT_EQ(names[0], L"PE");
      EXPECT_EQ(names[1], L"PE");
      EXPECT_NE(names[2], L"PE");
    } else {
      EXPECT_NE(names[0], L"PE");
      EXPECT_EQ(names[1], L"PE");
      EXPECT_NE(names[2], L"PE");
    }
  }
}

TEST(SessionQueries, DroppingADomainsTablesAndSavedFilters) {
  TwoNetSession f;
  auto& config = f.domain().configs().emplace_back(L"C");
  config.add_context(KestElectrics::Context(L"A", 0));
  config.add_context(KestElectrics::Context(L"B", 0));
  IO::StandardTables::V2::File used;
  used.name = L"Used";
  IO::StandardTables::V2::File kept;
  kept.name = L"Kept";
  // Tables are keyed by context uid. The second context has none, so the dropper also meets a
  // context without a table.
  f.session->m_standard_tables[config.contexts()[0].uid()] = used;
  StandardTableList list;
  list.add(used, true);
  list.add(kept, true);
  DomainTableDropper{f.session.get(), &list}(f.domain());
  EXPECT_TRUE(f.session->m_standard_tables.empty());
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file.name, L"Kept");

  const auto uid = f.domain().uid();
  f.session->m_path_filter_states[{uid, 1}].emplace_back();
  f.session->m_path_filter_states[{uid, 2}].emplace_back();
  // A key of another domain with the same configuration number must survive, which shows that the
  // match is on the domain part.
  f.session->m_path_filter_states[{uid + 1, 1}].emplace_back();
  drop_domain_path_filter_states(f.session.get(), uid);
  ASSERT_EQ(f.session->m_path_filter_states.size(), 1u);
  EXPECT_TRUE(f.session->m_path_filter_states.count({uid + 1, 1}));
}

}  // namespace
