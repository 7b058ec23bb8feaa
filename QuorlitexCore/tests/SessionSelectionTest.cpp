// Resolving a selection and the source and target lists it names, expanded by the
// net-group mode.

#include <gtest/gtest.h>

#include "QuorlitexCore/tests/SessionTestSupport.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::ids;
using QuorlitexCoreTest::SelectionFixture;

// Resolution goes from domain to configuration to context, source and target. The same selection
// is filled step by step, then broken at one level at a time.
TEST(ResolveSelection, StopsWhereTheSelectionEnds) {
  SelectionFixture f;
  const auto context = f.add_context({3}, {9});
  const Session& s = *f.session;

  WorkflowSelection sel;
  ResolvedSelection r = s.resolve_selection(sel);
  EXPECT_FALSE(r.domain || r.config || r.context || r.source || r.target);

  sel.domain = f.domain->uid();
  sel.source = 3;  // not resolved without a configuration
  r = s.resolve_selection(sel);
  EXPECT_EQ(r.domain, f.domain);
  EXPECT_FALSE(r.config || r.context || r.source || r.target);
  // Both lists come back empty, without an error, when there is no configuration to take contexts
  // from.
  EXPECT_TRUE(s.get_selected_sources(sel).empty());
  EXPECT_TRUE(s.get_selected_targets(sel).empty());

  sel.config = f.config->uid();
  sel.context = context;
  sel.target = -3;
  r = s.resolve_selection(sel);
  EXPECT_EQ(r.config, f.config);
  EXPECT_EQ(r.context, &f.config->contexts().front());
  EXPECT_EQ(r.source, &f.entity(3));
  EXPECT_EQ(r.target, &f.entity(-3));

  sel.context = context + 1000;  // no such context in the configuration
  // An unknown context resolves to null and does not fall back to another one in the
  // configuration.
  EXPECT_EQ(s.resolve_selection(sel).context, nullptr);

  // A domain or configuration that does not exist resolves to nothing below it.
  sel.config = f.config->uid() + 1000;
  // Source 3 is still set and exists in the domain, yet it is not resolved once the configuration
  // is missing.
  r = s.resolve_selection(sel);
  EXPECT_EQ(r.domain, f.domain);
  EXPECT_FALSE(r.config || r.source);
  sel.domain = f.domain->uid() + 1000;
  EXPECT_EQ(s.resolve_selection(sel).domain, nullptr);
}

TEST(SelectedSources, AllContextsSortedAndUnique) {
  SelectionFixture f;
  f.add_context({3, -2});
  f.add_context({0, -3, 3});
  const Session& s = *f.session;
  // Without a selected context the lists of both contexts are merged, and entity 3, named by both,
  // appears once. The order is not numeric: groups come first, by group index, so -2 precedes -3,
  // then the nets.
  EXPECT_EQ(ids(s.get_selected_sources(f.selection(NetGroupMode::AsDefined))),
            (std::vector<int>{-2, -3, 0, 3}));
  // One context selected: its own list, in its own order.
  WorkflowSelection sel = f.selection(NetGroupMode::AsDefined);
  sel.context = f.config->contexts()[1].uid();
  EXPECT_EQ(ids(s.get_selected_sources(sel)), (std::vector<int>{0, -3, 3}));
}

TEST(SelectedSources, ExpandedByMode) {
  struct Case {
    const char* what;
    std::vector<int> sources;
    NetGroupMode mode;
    std::vector<int> expected;
  };
  // In the fixture nets 4 and 5 belong to group -2, net 6 to group -3, and net 7 to none. For
  // groups, 7, -3, 6, 5 becomes 7, -3, -3, -2 and is then sorted and made unique. For nets,
  // members are put in place of their group without removing duplicates, so 4 appears twice.
  const Case cases[] = {
      {"groups: nets replaced by their groups", {4, 5, 7}, NetGroupMode::NetGroups, {-2, 7}},
      {"groups: sorted and unique", {7, -3, 6, 5}, NetGroupMode::NetGroups, {-2, -3, 7}},
      {"nets: groups replaced by their members", {-2, 7}, NetGroupMode::ElectricNets, {4, 5, 7}},
      {"nets: nothing removed", {-2, 4, 7}, NetGroupMode::ElectricNets, {4, 5, 4, 7}},
      {"as defined", {7, -2, 5}, NetGroupMode::AsDefined, {7, -2, 5}},
      {"unknown mode", {7, -2}, static_cast<NetGroupMode>(3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectionFixture f;
    WorkflowSelection sel = f.selection(c.mode);
    sel.context = f.add_context(c.sources);
    EXPECT_EQ(ids(f.session->get_selected_sources(sel)), c.expected);
  }
}

TEST(SelectedTargets, SourceAndItsGroupLeaveTheTargets) {
  struct Case {
    const char* what;
    int source;
    std::vector<int> targets;
    std::vector<int> expected;
  };
  // A source removes itself, its group and the other members of that group. Source 4 thus takes
  // out -2, 5 and 4 and leaves 9, while the ungrouped net 9 removes just itself.
  const Case cases[] = {
      {"grouped net", 4, {-2, 5, 4, 9}, {9}},
      {"ungrouped net", 9, {-2, 5, 4, 9}, {-2, 5, 4}},
      {"group", -2, {-2, 5, 4, 9, -3}, {9, -3}},
      {"net of another group", 6, {-2, 6, -3}, {-2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectionFixture f;
    WorkflowSelection sel = f.selection(NetGroupMode::AsDefined);
    sel.context = f.add_context({}, c.targets);
    sel.source = c.source;
    EXPECT_EQ(ids(f.session->get_selected_targets(sel)), c.expected);
    // With no source the same list comes back whole and in its own order.
    sel.source.reset();
    EXPECT_EQ(ids(f.session->get_selected_targets(sel)), c.targets);
  }
}

TEST(SelectedTargets, TargetsOfAllContextsIncludeTheSources) {
  SelectionFixture f;
  f.add_context({1}, {8});
  f.add_context({2}, {1});
  // With no context selected, the targets are the union of the sources and targets of both
  // contexts: 1, 8, 2 and 1 give 1, 2, 8.
  EXPECT_EQ(ids(f.session->get_selected_targets(f.selection(NetGroupMode::AsDefined))),
            (std::vector<int>{1, 2, 8}));
}
