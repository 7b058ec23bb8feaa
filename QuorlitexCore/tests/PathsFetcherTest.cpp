// Path and requirement fetchers over an active session.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::Computation;
using namespace QuorlitexCoreTest;

namespace {

using KestElectrics::Context;

// Pair (0, 2) with a standard-table context (clearance 5, creepage 5 and 4 for IIIb) and an
// ECAD-rules context (inner and outer 5), one violating path of every type, all computed.
struct FetcherFixture : ResultsFixture {
  KestElectrics::ContextUid ecad_uid = 0;
  std::unique_ptr<ActiveSession> active;
  // Both pointers are set after add_context, so they do not depend on the contexts staying in
  // place while one is added.
  const Context* standard = nullptr;
  const Context* ecad = nullptr;

  FetcherFixture() {
    Context& c = context();
    c.set_value(Context::Clearance, 0, 2, 5.0);
    // Counts through the context indexes from CreepageI to CreepageIIIa. IIIb gets 4.0 apart from
    // them, so a test can tell from the value which row was used.
    for (int index = Context::CreepageI; index <= Context::CreepageIIIa; ++index) c.set_value(index, 0, 2, 5.0);
    c.set_value(Context::CreepageIIIb, 0, 2, 4.0);
    Context rules(L"PCB", Context::Ecad);
    rules.set_entities(refs({0}), refs({2}));
    rules.set_value(Context::EcadInner, 0, 2, 5.0);
    rules.set_value(Context::EcadOuter, 0, 2, 5.0);
    // The uid has to be read before the context is moved into the configuration; it is then used
    // to find the context again and to tag the ECAD paths.
    ecad_uid = rules.uid();
    config->add_context(std::move(rules));
    standard = &context();
    ecad = config->find_context(ecad_uid);

    auto& paths = results().paths;
    paths.push_back(stored_path(0, 2, 1.0, kPathClearance, context_uid));
    paths.push_back(stored_path(0, 2, 1.5, kPathCreepage, context_uid, 0.0));
    paths.push_back(stored_path(0, 2, 2.0, kPathOuter, ecad_uid, 0.0));
    paths.push_back(stored_path(0, 2, 2.5, kPathInner, ecad_uid, 0.0));
    // Ids equal positions: 0 clearance, 1 creepage, 2 outer, 3 inner. The filter tests rely on
    // this numbering.
    for (std::uint32_t i = 0; i < paths.size(); ++i) paths[i].path_id = i;
    // One request with unlimited groove width and one with zero. Without these entries both
    // violation values carry the uncomputed bit, as a later test shows.
    for (const double width : {kInf, 0.0}) {
      KestElectrics::ComputationRequest request;
      request.pair = {0, 2};
      request.groove_width = width;
      request.required = 5.0;
      request.limit = 5.0;
      results().parameter_storage.add({request});
    }
    // The session is handed over last, once its paths and requests are complete; the tests then
    // reach it through active.
    active = std::make_unique<ActiveSession>(std::move(session), std::make_unique<OptionsAccess>());
  }
  // The reference points into the session's own results, so it holds only while that list is left
  // alone. Results for key() must exist, as the pointer is not checked.
  const std::vector<PathResult>& stored() const {
    return active->read().find_computation_results(key())->paths;
  }
};

// Keeps the order of the list, so the comparisons below check the order as well as the types.
std::vector<PathContext> types(const std::vector<EvaluatedPathResult>& list) {
  std::vector<PathContext> out;
  for (const auto& e : list) out.push_back(e.path->details.context);
  return out;
}

}  // namespace

TEST(PathsFetcher, ListsByContextType) {
  FetcherFixture f;
  const auto fetcher = make_paths_fetcher(*f.active);
  // A null context takes the paths of both contexts: clearance goes to the first list, the other
  // three types to the second.
  const PathLists none = fetcher->fetch_paths(nullptr, 0, 2);
  EXPECT_EQ(types(none.first), (std::vector<PathContext>{kPathClearance}));
  EXPECT_EQ(types(none.second), (std::vector<PathContext>{kPathCreepage, kPathOuter, kPathInner}));

  // With the ECAD context the inner path moves to the first list, though it was in the second one
  // without a context.
  const PathLists by_rules = fetcher->fetch_paths(f.ecad, 0, 2);
  EXPECT_EQ(types(by_rules.first), (std::vector<PathContext>{kPathInner}));
  EXPECT_EQ(types(by_rules.second), (std::vector<PathContext>{kPathOuter}));

  const PathLists by_table = fetcher->fetch_paths(f.standard, 0, 2);
  EXPECT_EQ(types(by_table.first), (std::vector<PathContext>{kPathClearance}));
  EXPECT_EQ(types(by_table.second), (std::vector<PathContext>{kPathCreepage}));

  EXPECT_TRUE(fetcher->fetch_paths(nullptr, 1, 2).first.empty());  // no paths of that pair
}

TEST(PathsFetcher, FilteredFetcherDropsWhatTheFilterStateRejects) {
  FetcherFixture f;
  const auto plain = make_paths_fetcher(*f.active);
  const auto filtered = make_filtered_paths_fetcher(*f.active);
  EXPECT_EQ(filtered->fetch_paths(nullptr, 0, 2).second.size(), 3u);

  // The filtered fetcher already exists at this point, so it must look at the filter state on each
  // fetch instead of keeping the state it was made with.
  f.active->write()->m_path_filter_state.specifications.path_ids = {1};  // only the creepage path
  const PathLists kept = filtered->fetch_paths(nullptr, 0, 2);
  EXPECT_TRUE(kept.first.empty());
  EXPECT_EQ(types(kept.second), (std::vector<PathContext>{kPathCreepage}));

  // No stored path has id 99, so both lists come back empty, while the plain fetcher still finds
  // its three paths in the second list.
  f.active->write()->m_path_filter_state.specifications.path_ids = {99};  // rejects the whole pair
  const PathLists none = filtered->fetch_paths(nullptr, 0, 2);
  EXPECT_TRUE(none.first.empty());
  EXPECT_TRUE(none.second.empty());
  EXPECT_EQ(plain->fetch_paths(nullptr, 0, 2).second.size(), 3u);

  // The violation values still consider every path of the pair.
  const PathListsWithViolations with = filtered->fetch_paths_with_violations(nullptr, 0, 2);
  EXPECT_TRUE(with.first.empty() && with.second.empty());
  // Empty lists do not mean no violation: both values stay major because they are formed from the
  // unfiltered paths.
  EXPECT_EQ(with.first_violation, kViolationMajor);
  EXPECT_EQ(with.second_violation, kViolationMajor);
  const PathListsWithViolations all = plain->fetch_paths_with_violations(nullptr, 0, 2);
  EXPECT_EQ(all.first.size() + all.second.size(), 4u);
}

TEST(PathsFetcher, ViolationValuesWithoutComputation) {
  FetcherFixture f;
  // Drops the record of what was computed but keeps the paths, so the major violation remains and
  // the uncomputed bit is added to it.
  f.active->write()->find_computation_results(f.key())->parameter_storage = {};
  const auto fetcher = make_paths_fetcher(*f.active);
  const PathListsWithViolations with = fetcher->fetch_paths_with_violations(nullptr, 0, 2);
  EXPECT_EQ(with.first_violation, kViolationMajor | kViolationUncomputed);
  EXPECT_EQ(with.second_violation, kViolationMajor | kViolationUncomputed);

  {
    // The block ends this write access before the fetcher uses the session again. The selection is
    // copied, changed and set back as a whole.
    auto session = f.active->write();
    WorkflowSelection without_config = session->m_session_view.stored_selection();
    without_config.config.reset();
    session->m_session_view.set_stored_selection(without_config);
  }
  // Without a configuration the plain fetch gives empty lists, whereas the fetch with violations
  // throws.
  EXPECT_TRUE(fetcher->fetch_paths(nullptr, 0, 2).second.empty());
  EXPECT_THROW(fetcher->fetch_paths_with_violations(nullptr, 0, 2), std::bad_optional_access);
}

TEST(RequirementsFetcher, RuleValueOfThePathsOwnContext) {
  FetcherFixture f;
  const auto fetcher = make_requirements_fetcher(*f.active);
  const auto& paths = f.stored();
  EXPECT_DOUBLE_EQ(fetcher->get_required_distance(paths[0]), 5.0);  // clearance
  EXPECT_DOUBLE_EQ(fetcher->get_required_distance(paths[1]), 4.0);  // creepage without CTI: IIIb
  EXPECT_DOUBLE_EQ(fetcher->get_required_distance(paths[2]), 5.0);  // outer
  // Works on copies, so the stored paths keep their values. A path without a context requires 0.0
  // and does not throw.
  PathResult unclassified = paths[1];
  unclassified.details.value = -1;  // no context
  EXPECT_DOUBLE_EQ(fetcher->get_required_distance(unclassified), 0.0);
  PathResult with_cti = paths[1];
  // With the value 600 the creepage path no longer falls back to the 4.0 of IIIb but gets 5.0 from
  // another row.
  with_cti.details.optional_value = 600;
  EXPECT_DOUBLE_EQ(fetcher->get_required_distance(with_cti), 5.0);
}

TEST(PathsFetcher, StepExportIsNotIncluded) {
  FetcherFixture f;
  const auto fetcher = make_filtered_paths_fetcher(*f.active);
  ResultsExportConfiguration configuration;
  configuration.name = L"Group";
  // The catch takes std::logic_error so that its text can be compared exactly; returning normally
  // reaches FAIL, and an exception of an unrelated type leaves the test body and fails it too.
  try {
    export_paths_to_step(L"/tmp/paths.step", configuration, *fetcher);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "CASCADE not included.");
  }
}
