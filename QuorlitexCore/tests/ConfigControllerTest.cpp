/*
 * Checks which domains of a session the configuration controller reaches when it creates, removes
 * and selects configurations. The fixture places three added domains behind the global one at
 * index 0 and lets only domain 2 follow the global nets, so one list of counts shows every domain
 * a call touched. The calls for the current domain extend to the followers when the global domain
 * is current, so the tests set the current domain first. Removal must also clear state kept
 * outside the domains: standard tables, path filter states and the selection in the session view.
 * The editor slots are run through their callbacks with valid and invalid nets.
 */
#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Config/SessionConfigurations.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;

namespace {

// The two-net global domain and three added domains; only the second added one follows the
// global nets.
struct DomainsFixture : TwoNetSession {
  ConfigControllerImpl controller;

  // The domains are fetched after the three adds, because indices 1 to 3 exist only then.
  DomainsFixture() {
    for (int i = 0; i < 3; ++i) session->add_domain();
    auto& domains = session->domains();
    domains[1].set_uses_global_nets(false);
    domains[2].set_uses_global_nets(true);
    domains[3].set_uses_global_nets(false);
  }
  // Comparing the counts of all domains at once also catches a configuration created or removed in
  // a domain the call should leave alone.
  std::vector<std::size_t> config_counts() {
    std::vector<std::size_t> counts;
    for (auto& d : session->domains()) counts.push_back(d.configs().size());
    return counts;
  }
  // Only the name is filled in, so two tables made with the same name compare equal, which the
  // test with the doubled table needs.
  IO::StandardTables::V2::File table(const wchar_t* name) {
    IO::StandardTables::V2::File t;
    t.name = name;
    return t;
  }
};

TEST(ConfigController, DefaultsWithGlobalDomainCurrentReachDomainsOnGlobalNets) {
  DomainsFixture f;
  f.session->set_current_domain(0);
  f.controller.create_default_configurations(*f.session);
  EXPECT_EQ(f.config_counts(), (std::vector<std::size_t>{1, 0, 1, 0}));
  EXPECT_EQ(f.session->get_current_domain_index(), 0);
  const auto& global = f.session->domains()[0].configs().front();
  // The selection is set at all three levels: the current domain, its first configuration and that
  // configuration's first context.
  EXPECT_EQ(f.session->m_session_view.get_selected_domain(), f.session->domains()[0].uid());
  EXPECT_EQ(f.session->m_session_view.get_selected_config(), global.uid());
  EXPECT_EQ(f.session->m_session_view.get_selected_context(), global.contexts().front().uid());
}

// The reach goes one way only: domain 2 follows the global nets, yet creating defaults there
// leaves domain 0 without a configuration.
TEST(ConfigController, DefaultsWithAnAddedDomainCurrentStayThere) {
  DomainsFixture f;
  f.session->set_current_domain(2);
  f.controller.create_default_configurations(*f.session);
  EXPECT_EQ(f.config_counts(), (std::vector<std::size_t>{0, 0, 1, 0}));
  EXPECT_EQ(f.session->get_current_domain_index(), 2);
  EXPECT_EQ(f.session->m_session_view.get_selected_config(),
            f.session->domains()[2].configs().front().uid());
}

TEST(ConfigController, RemoveAllDropsSessionTablesFiltersAndSelection) {
  DomainsFixture f;
  f.session->set_current_domain(0);
  f.controller.create_default_configurations(*f.session);
  StandardTableList list;
  // The flag decides what survives: both entries added with true go and the one added with false
  // stays. Neither name matters, since no context here refers to a table.
  list.add(f.table(L"Registered"), false);
  list.add(f.table(L"Used"), true);
  list.add(f.table(L"Unused"), true);
  f.session->m_path_filter_states[{f.session->domains()[0].uid(), 1}].emplace_back();
  f.session->m_path_filter_state.name = L"Saved";

  f.controller.remove_all_configurations(*f.session, list);
  EXPECT_EQ(f.config_counts(), (std::vector<std::size_t>{0, 0, 0, 0}));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file.name, L"Registered");
  EXPECT_TRUE(f.session->m_path_filter_states.empty());
  // The current filter state is reset to its default name rather than left blank.
  EXPECT_EQ(f.session->m_path_filter_state.name, L"Default Path Filter");
  EXPECT_FALSE(f.session->m_session_view.get_selected_config().has_value());
  EXPECT_TRUE(f.session->m_session_view.get_selected_domain().has_value());
}

TEST(ConfigController, RemoveCurrentDomainKeepsOtherDomains) {
  DomainsFixture f;
  f.session->set_current_domain(0);
  f.controller.create_default_configurations(*f.session);
  // The second creation adds to domain 1 alone, so the counts stand at 1, 1, 1, 0 before the
  // removal.
  f.session->set_current_domain(1);
  f.controller.create_default_configurations(*f.session);
  auto& domains = f.session->domains();
  // The uid is copied before the removal, since afterwards domain 1 has no configuration left to
  // ask for it.
  const auto context = domains[1].configs().front().contexts().front().uid();
  // This entry ties the table to a context that is about to go, which is why the equal list entry
  // must go with it while "Other" stays.
  f.session->m_standard_tables[context] = f.table(L"Used");
  StandardTableList list;
  list.add(f.table(L"Used"), true);
  list.add(f.table(L"Used"), false);  // equal: stays one session entry
  list.add(f.table(L"Other"), true);
  f.session->m_path_filter_states[{domains[0].uid(), 1}].emplace_back();
  f.session->m_path_filter_states[{domains[1].uid(), 1}].emplace_back();

  f.controller.remove_current_domain_configurations(*f.session, list);
  EXPECT_EQ(f.config_counts(), (std::vector<std::size_t>{1, 0, 1, 0}));
  EXPECT_FALSE(f.session->m_standard_tables.count(context));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file.name, L"Other");
  EXPECT_EQ(f.session->m_path_filter_states.size(), 1u);
  EXPECT_TRUE(f.session->m_path_filter_states.count({domains[0].uid(), 1}));
  EXPECT_FALSE(f.session->m_session_view.get_selected_config().has_value());
}

// Creation for domain 0 and then domain 3 gives 1, 0, 1, 1. Removal with domain 0 current clears
// domains 0 and 2, and domain 3 keeps its own configuration.
TEST(ConfigController, RemoveWithGlobalDomainCurrentReachesDomainsOnGlobalNets) {
  DomainsFixture f;
  f.session->set_current_domain(0);
  f.controller.create_default_configurations(*f.session);
  f.session->set_current_domain(3);
  f.controller.create_default_configurations(*f.session);
  f.session->set_current_domain(0);
  StandardTableList list;
  f.controller.remove_current_domain_configurations(*f.session, list);
  EXPECT_EQ(f.config_counts(), (std::vector<std::size_t>{0, 0, 0, 1}));
}

TEST(ConfigController, DomainEditorSlotsFollowTheNetState) {
  struct Case {
    const char* what;
    bool valid_nets;
    void (*call)(ConfigController&, Session&);
    bool replaces;  // configurations rebuilt
    bool selects;   // first configuration selected
  };
  // Only the changed slot rebuilds the configurations; all three select the first one. With
  // invalid nets none of them does anything.
  const Case cases[] = {
      {"changed, valid", true, [](ConfigController& c, Session& s) { c.current_domain_changed.callback(s); },
       true, true},
      {"changed, invalid", false,
       [](ConfigController& c, Session& s) { c.current_domain_changed.callback(s); }, false, false},
      {"restored, valid", true,
       [](ConfigController& c, Session& s) { c.current_domain_restored.callback(s); }, false, true},
      {"restored, invalid", false,
       [](ConfigController& c, Session& s) { c.current_domain_restored.callback(s); }, false, false},
      {"selected, valid", true,
       [](ConfigController& c, Session& s) { c.current_domain_selected.callback(s); }, false, true},
      {"selected, invalid", false,
       [](ConfigController& c, Session& s) { c.current_domain_selected.callback(s); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoNetSession f;
    ConfigControllerImpl controller;
    controller.create_default_configurations(*f.session);
    const auto old_uid = f.domain().configs().front().uid();
    f.session->m_session_view.select_domain(f.domain().uid());  // clears the configuration
    // The flag is set after the defaults exist, so the rows with invalid nets also have a
    // configuration that must survive the call.
    f.domain().set_has_valid_nets(c.valid_nets);
    c.call(controller, *f.session);
    // The count is one in every row, so a rebuild replaces the old configuration instead of adding
    // a second; the uid then tells the two apart.
    ASSERT_EQ(f.domain().configs().size(), 1u);
    EXPECT_EQ(f.domain().configs().front().uid() != old_uid, c.replaces);
    EXPECT_EQ(f.session->m_session_view.get_selected_config().has_value(), c.selects);
  }
}

TEST(ConfigController, FactoryMakesTheImplementation) {
  auto controller = make_config_controller();
  EXPECT_NE(dynamic_cast<ConfigControllerImpl*>(controller.get()), nullptr);
}

}  // namespace
