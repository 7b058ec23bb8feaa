// The session view: selection rules, source resolution, the workflow selection, path lists
// with their violation counts, and the report view.

#include <gtest/gtest.h>

#include "QuorlitexCore/tests/SessionTestSupport.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::SelectionFixture;

namespace {

// Contexts: A with sources {net 3, group -2} and B with source {net 8}.
struct ViewFixture : SelectionFixture {
  KestElectrics::ContextUid a, b;
  // Refers to the session's own view, not a copy. The session is a member of the base class and so
  // exists before this reference is bound.
  SessionView& view = session->m_session_view;

  ViewFixture() {
    // Net 4 is a source here through its group -2, not by its own id. Net 9 is a target of both
    // contexts and a source of neither, which makes it the net to use for a refused source.
    a = add_context({3, -2}, {9});
    b = add_context({8}, {9});
    view.select_config(config->uid());
  }
};

}  // namespace

// Every level below the domain is given a value first, so that a field which select_domain forgets
// to reset shows up. The mode is set to false because its reset value is NetGroups.
TEST(SessionView, SelectDomainClearsEverythingBelow) {
  ViewFixture f;
  f.view.select_context(f.a);
  f.view.select_source_id(4);
  f.view.set_net_group_mode(false);
  f.view.select_altitude(2);
  PathResult path;
  f.view.set_selected_paths({&path});

  f.view.select_domain(f.domain->uid());
  EXPECT_EQ(f.view.get_selected_domain(), f.domain->uid());
  EXPECT_FALSE(f.view.get_selected_config() || f.view.get_selected_context() ||
               f.view.get_selected_source() || f.view.get_altitude_index());
  EXPECT_EQ(f.view.get_net_group_mode(), NetGroupMode::NetGroups);
  EXPECT_TRUE(f.view.get_selected_paths().empty());
}

// Selecting a configuration resets less than selecting a domain: context and source go, while
// mode, altitude and selected paths stay. The same configuration is selected again, so the reset
// does not depend on the uid changing.
TEST(SessionView, SelectConfigKeepsModeAltitudeAndPaths) {
  ViewFixture f;
  f.view.select_context(f.a);
  f.view.set_net_group_mode(false);
  f.view.select_altitude(1);
  PathResult path;
  f.view.set_selected_paths({&path});
  f.view.select_config(f.config->uid());
  EXPECT_FALSE(f.view.get_selected_context() || f.view.get_selected_source());
  EXPECT_EQ(f.view.get_net_group_mode(), NetGroupMode::ElectricNets);
  EXPECT_EQ(f.view.get_altitude_index(), 1);
  EXPECT_EQ(f.view.get_selected_paths().size(), 1u);
}

// A requested id is accepted if it is a candidate net, and a source group is replaced by its first
// member. Any other request in the table falls back to the first candidate, net 4, without an
// error.
TEST(SessionView, SourceResolution) {
  // The candidates are the configuration's sources in entity order (-2, 3, 8) as nets:
  // 4, 5, 3, 8.
  struct Case {
    const char* what;
    std::optional<int> requested;
    std::optional<int> selected;
  };
  // The group -2 sorts before net 3 and expands in place to nets 4 and 5. That is why the fallback
  // is 4 and not the lowest source net, 3.
  const Case cases[] = {
      {"a source net", 8, 8},
      {"none requested", std::nullopt, 4},
      {"-1 requested", -1, 4},
      {"a grouped source net", 5, 5},
      {"a group: its first member", -2, 4},
      {"a listed net", 3, 3},
      {"a net that is no source", 9, 4},
      {"a group that is no source", -3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps the source chosen by one case from influencing the next.
    ViewFixture f;
    PathResult path;
    // Selected beforehand to show that choosing a source drops the selected paths, including when
    // the request falls back to the default.
    f.view.set_selected_paths({&path});
    f.view.select_source_id(c.requested);
    EXPECT_EQ(f.view.get_selected_source(), c.selected);
    EXPECT_TRUE(f.view.get_selected_paths().empty());
  }
}

TEST(SessionView, SourceIsEmptyWithoutSources) {
  SelectionFixture f;
  // Nets 1 and 2 are targets of this context, and targets are not candidates. With no candidate
  // there is nothing to fall back to, so the source stays empty.
  f.add_context({}, {1, 2});
  auto& view = f.session->m_session_view;
  view.select_config(f.config->uid());
  view.select_source_id(1);
  EXPECT_FALSE(view.get_selected_source().has_value());
  view.select_source_id(-1);
  EXPECT_FALSE(view.get_selected_source().has_value());
}

// A source is checked against the whole configuration, not against the selected context. Net 3
// belongs to context A, yet it can be selected while B is the context, and a change of the mode
// leaves it in place.
TEST(SessionView, SelectContextKeepsOrReplacesTheSource) {
  ViewFixture f;
  f.view.select_source_id(8);
  f.view.select_context(f.b);
  EXPECT_EQ(f.view.get_selected_source(), 8);  // one of the configuration's source nets
  f.view.select_source_id(3);
  f.view.set_net_group_mode(true);
  EXPECT_EQ(f.view.get_selected_source(), 3);
  EXPECT_EQ(f.view.get_net_group_mode(), NetGroupMode::NetGroups);
}

// Unlike -3, which has a net but is no source and falls back to net 4, a group with no member at
// all raises an error.
TEST(SessionView, GroupWithoutNetsCannotBeASource) {
  ViewFixture f;
  EXPECT_THROW(f.view.select_source_id(-4), std::runtime_error);
}

// The view holds its source as a net, but the workflow selection names the entity the context
// lists. Net 4 in context A therefore becomes group -2, and net 3, which B does not list, becomes
// B's first source, 8.
TEST(SessionView, WorkflowSelectionSource) {
  struct Case {
    const char* what;
    bool context_a;
    int source;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"grouped net listed through its group", true, 4, -2},
      {"listed net", true, 3, 3},
      {"net the context does not list: its first source", false, 3, 8},
      {"listed net of the other context", false, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewFixture f;
    f.view.select_context(c.context_a ? f.a : f.b);
    f.view.select_source_id(c.source);
    const WorkflowSelection sel = f.view.get_workflow_selection();
    EXPECT_EQ(sel.domain, f.view.get_selected_domain());
    EXPECT_EQ(sel.config, f.config->uid());
    EXPECT_EQ(sel.context, c.context_a ? f.a : f.b);
    EXPECT_EQ(sel.source, c.expected);
    // The mode is AsDefined here whatever the view holds, since the source is already given as the
    // context defines it.
    EXPECT_EQ(sel.net_group_mode, NetGroupMode::AsDefined);
    EXPECT_FALSE(sel.target || sel.altitude_index);
  }
}

TEST(SessionView, WorkflowSelectionWithoutContextOrSource) {
  ViewFixture f;
  f.view.select_source_id(3);
  EXPECT_FALSE(f.view.get_workflow_selection().source.has_value());  // no context
  f.view.select_context(f.a);
  // Clearing the request does not leave the source empty: it resolves to the first candidate, net
  // 4, which context A lists through group -2.
  f.view.select_source_id(std::nullopt);
  f.view.select_context(f.a);
  EXPECT_EQ(f.view.get_selected_source(), 4);
  EXPECT_EQ(f.view.get_workflow_selection().source, -2);
}

TEST(SessionView, WorkflowSelectionOfADomainWithoutNets) {
  ViewFixture f;
  f.view.select_context(f.a);
  f.view.select_source_id(3);
  // The nets are removed behind the view's back, so its selected source 3 no longer matches an
  // entity.
  f.domain->electric_nets().nets().clear();
  f.domain->electric_nets().net_groups().clear();
  // Taken before the throwing call, to show that the failure leaves the configuration selection
  // unchanged.
  const WorkflowSelection before = f.view.get_config_selection();
  EXPECT_THROW(f.view.get_workflow_selection(), std::bad_optional_access);
  EXPECT_EQ(f.view.get_config_selection(), before);
}

// The domain selection carries the domain alone. The configuration selection adds configuration,
// mode and altitude, but leaves out the selected context.
TEST(SessionView, SelectionGetters) {
  ViewFixture f;
  f.view.select_context(f.a);
  f.view.select_altitude(4);
  f.view.set_net_group_mode(false);
  WorkflowSelection domain_only;
  domain_only.domain = f.domain->uid();
  EXPECT_EQ(f.view.get_domain_selection(), domain_only);
  WorkflowSelection config = domain_only;
  config.config = f.config->uid();
  config.net_group_mode = NetGroupMode::ElectricNets;
  config.altitude_index = 4;
  EXPECT_EQ(f.view.get_config_selection(), config);
}

// The counts are keyed by verdict after the other bits are removed. The keys 1, 2 and 8 are
// present even at zero, while 0 and 16 appear when a path has that verdict.
TEST(SessionView, ViolationCounts) {
  ViewFixture f;
  PathResult p1, p2, p3, p4;
  struct Case {
    const char* what;
    std::vector<ViolationIndicator> evaluations;
    SessionView::ViolationCounts counts;
  };
  // In the last case 2 + 128 + 4 counts as 2, 8 + 256 + 32 as 8, 512 + 1 as 1, and 64 alone leaves
  // 0. The cases share one view, so the empty list also shows that the 16 from the case before is
  // gone.
  const Case cases[] = {
      {"major, tagged major and ok", {1, 1 + 64, 16}, {{1, 2}, {2, 0}, {8, 0}, {16, 1}}},
      {"empty list", {}, {{1, 0}, {2, 0}, {8, 0}}},
      {"tag bits and non-verdict bits dropped",
       {2 | 128 | 4, 8 | 256 | 32, 512 | 1, 64},
       {{0, 1}, {1, 1}, {2, 1}, {8, 1}}},
  };
  // A case may have at most four evaluations, because its index also picks the path here.
  const PathResult* paths[] = {&p1, &p2, &p3, &p4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EvaluatedPathResult> list;
    for (std::size_t i = 0; i < c.evaluations.size(); ++i) list.push_back({paths[i], c.evaluations[i]});
    f.view.set_selected_paths({&p1});
    f.view.set_paths(std::move(list));
    EXPECT_TRUE(f.view.get_selected_paths().empty());
    EXPECT_EQ(f.view.get_paths().size(), c.evaluations.size());
    EXPECT_EQ(f.view.get_violation_counts(), c.counts);
  }

  f.view.set_paths({{&p1, 16}, {&p2, 1}});
  f.view.set_selected_paths({&p1});
  f.view.clear_paths();
  EXPECT_TRUE(f.view.get_paths().empty());
  EXPECT_TRUE(f.view.get_selected_paths().empty());
  // Clearing sets the existing counts to zero and keeps their keys, so 16 remains. Setting an
  // empty list would leave just 1, 2 and 8.
  const SessionView::ViolationCounts zero{{1, 0}, {2, 0}, {8, 0}, {16, 0}};
  EXPECT_EQ(f.view.get_violation_counts(), zero);
}

TEST(SessionView, ReportView) {
  ViewFixture f;
  f.view.select_context(f.a);
  f.view.select_source_id(3);
  f.view.select_altitude(1);
  PathResult path;
  f.view.set_paths({{&path, 1}});
  VisibilityState state;
  state.name = L"Report";

  // The report view takes domain, configuration and context from the given view; mode, visibility
  // and selected path come from the arguments. Source, altitude and the path list are not carried
  // over.
  const SessionView report = make_report_session_view(f.view, NetGroupMode::ElectricNets, std::move(state), &path);
  EXPECT_EQ(&report.session(), f.session.get());
  EXPECT_EQ(report.get_selected_domain(), f.view.get_selected_domain());
  EXPECT_EQ(report.get_selected_config(), f.config->uid());
  EXPECT_EQ(report.get_selected_context(), f.a);
  EXPECT_FALSE(report.get_selected_source() || report.get_altitude_index());
  EXPECT_EQ(report.get_net_group_mode(), NetGroupMode::ElectricNets);
  EXPECT_EQ(report.get_visibility_state().name, L"Report");
  EXPECT_EQ(report.get_selected_paths(), SessionView::SelectedPaths{&path});
  EXPECT_TRUE(report.get_paths().empty());
  EXPECT_TRUE(report.get_violation_counts().empty());

  const SessionView no_path = make_report_session_view(f.view, NetGroupMode::NetGroups, VisibilityState(), nullptr);
  EXPECT_TRUE(no_path.get_selected_paths().empty());

  f.view.clear_selection();
  VisibilityState kept;
  kept.name = L"Kept";
  // The missing domain must be noticed before the state is moved from, so that the caller still
  // has its visibility state after the exception.
  EXPECT_THROW(make_report_session_view(f.view, NetGroupMode::NetGroups, std::move(kept), nullptr),
               std::bad_optional_access);
  EXPECT_EQ(kept.name, L"Kept");
}

// A handed-over selection replaces the view's selection; of its selected paths only those
// stored in the results of its domain and configuration are kept.
TEST(SessionView, WorkflowSelectionKeepsOnlyStoredPaths) {
  ViewFixture f;
  const DomainConfigKey key{f.domain->uid(), f.config->uid()};
  ComputationResults& results = f.session->m_computation_results[key];
  // Size the vector before taking addresses of its elements, as a later resize could move them and
  // leave the selection with dangling pointers.
  results.paths.resize(2);
  PathResult stray;

  WorkflowSelection s;
  s.domain = key.domain;
  s.config = key.config;
  s.context = f.b;
  s.source = 8;
  s.target = 9;
  s.net_group_mode = NetGroupMode::ElectricNets;
  s.altitude_index = 3;
  s.selected_paths = {&results.paths[1], &stray};
  f.view.set_workflow_selection(s);
  EXPECT_EQ(f.view.get_selected_domain(), key.domain);
  EXPECT_EQ(f.view.get_selected_config(), key.config);
  EXPECT_EQ(f.view.get_selected_context(), f.b);
  EXPECT_EQ(f.view.get_selected_source(), 8);
  EXPECT_EQ(f.view.get_net_group_mode(), NetGroupMode::ElectricNets);
  EXPECT_EQ(f.view.get_altitude_index(), 3);
  EXPECT_EQ(f.view.get_selected_paths(), SessionView::SelectedPaths{&results.paths[1]});

  struct Case {
    const char* name;
    std::optional<KestElectrics::ConfigUid> config;
  };
  for (const Case& c : {Case{"no configuration", std::nullopt},
                        Case{"configuration without results", f.config->uid() + 1}}) {
    SCOPED_TRACE(c.name);
    s.config = c.config;
    // This path is stored, but under the key of the first configuration, so it has to be dropped
    // for both cases here.
    s.selected_paths = {&results.paths[0]};
    f.view.set_workflow_selection(s);
    EXPECT_EQ(f.view.get_selected_config(), c.config);
    EXPECT_TRUE(f.view.get_selected_paths().empty());
  }
}
