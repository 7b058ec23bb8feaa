/*
 * Checks how a session's selected source and its path filter become sets of net ids. Both tests
 * put ids straight into the session and read the sets back through free functions; the second then
 * reads them through a Picking built over the session's environment.
 */
#include <gtest/gtest.h>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/tests/SessionTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/SessionPickingEnvironment.h"
#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

// Ten nets; group -2 holds nets 4 and 5, group -3 net 6. Context sources: net 3, group -2.
TEST(SessionPickingEnvironmentTest, WorkflowSourceGivesItsNets) {
  QuorlitexCoreTest::SelectionFixture f;
  auto& view = f.session->m_session_view;
  EXPECT_TRUE(WorkflowSourceNetsOf(*f.session).empty());  // nothing selected
  const auto context = f.add_context({3, -2}, {9});
  view.select_config(f.config->uid());
  view.select_context(context);
  struct Case {
    int requested;
    std::set<int> nets;
  };
  // Asking for net 5 gives {4, 5}: the context holds 5 only as a member of group -2, so the whole
  // group answers.
  for (const Case& c : {Case{3, {3}}, Case{5, {4, 5}}, Case{-2, {4, 5}}}) {
    view.select_source_id(c.requested);
    EXPECT_EQ(WorkflowSourceNetsOf(*f.session), c.nets) << c.requested;
  }
}

TEST(SessionPickingEnvironmentTest, PathFilterNetsOfTheCurrentDomain) {
  QuorlitexCoreTest::SelectionFixture f;
  auto& filter = f.session->m_path_filter_state.specifications;
  // Net 3 stays and -2 opens to {4, 5}; 999 and -40 match nothing in the fixture and add no net.
  filter.sources = {3, -2, 999, -40};
  filter.targets = {-3};
  EXPECT_EQ(PathFilterNetsOf(*f.session, false), (std::set<int>{3, 4, 5}));
  EXPECT_EQ(PathFilterNetsOf(*f.session, true), std::set<int>{6});
  // Picking reads them on the "Results" page through the environment.
  QuorlitexCore::ActiveSession active(std::move(f.session), std::make_unique<testing::NoOptions>());
  struct PageEnvironment : SessionPickingEnvironment {
    using SessionPickingEnvironment::SessionPickingEnvironment;
    int CurrentPage() const override { return ResultsPage; }
  } env(active);
  // The session now belongs to `active`; f.session has been moved from.
  Picking picking(&env, nullptr, &active);
  EXPECT_EQ(picking.GetSourceNets(), (std::set<int>{3, 4, 5}));
  EXPECT_TRUE(picking.IsTargetHighlighted(6));
  EXPECT_FALSE(picking.IsTargetHighlighted(5));
}

}  // namespace
}  // namespace quorlitex
