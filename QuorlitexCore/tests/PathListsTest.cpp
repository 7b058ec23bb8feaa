// Evaluating stored paths against the current requirements and the path lists built from the
// verdicts.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// Fixes the comparison rule for the functions that take it from the options, so that the tests do
// not depend on stored settings.
class Options final : public OptionsAccess {
 public:
  explicit Options(bool equal) : equal(equal) {}
  std::unique_ptr<ViolationCompare> create_violation_compare() const override {
    return std::make_unique<ThresholdViolationCompare>(equal);
  }
  bool equal;
};

const ThresholdViolationCompare kEqualViolates(true);

// Pair (0, 1): creepage 2.5 in every group, clearance 2.0, groove width 1.0.
struct ListFixture : ResultsFixture {
  // Index 1 holds the clearance requirement and 3 to 6 the creepage requirements of the groups.
  // Pairs other than (0, 1) get no value here, so their paths are judged Ok unless a test adds
  // one.
  ListFixture() {
    auto& c = context();
    for (int index = 3; index <= 6; ++index) c.set_value(index, 0, 1, 2.5);
    c.set_value(1, 0, 1, 2.0);
    c.set_groove_width(1.0);
  }
  ViolationIndicator evaluate(const PathResult& p, const ViolationCompare& compare,
                              std::optional<int> row = std::nullopt) {
    return evaluate_path(*session, domain->electric_nets_const(), p, *config, row, compare);
  }
  // The tests that change the stored path do so through the returned reference before they add
  // another one.
  PathResult& add(PathResult p) { return results().paths.emplace_back(std::move(p)); }
  std::vector<double> listed_lengths() {
    std::vector<double> out;
    // Keeps the order of the computed list, so comparing the lengths checks the sorting as well as
    // the selection.
    for (const auto& e : compute_path_list(*session, kEqualViolates)) out.push_back(e.path->path.length);
    return out;
  }
};

}  // namespace

TEST(EvaluatePath, Verdicts) {
  struct Case {
    const char* what;
    double length;
    PathContext type;
    bool equal_violates;
    double tolerance_percent;
    ViolationIndicator tag;
    bool galop;
    ViolationIndicator expected;
  };
  // The clearance limit is 2.0, and 10 % tolerance raises it to 2.2: a length of 2.0 that no
  // longer violates the limit itself becomes Minor, while 2.3 is Ok. In a GALOP pair the same 2.3
  // lies below the distance 3.0 and becomes 8 instead of 16. Tag bits are added to the verdict
  // without replacing it, as in 128 + 16 = 144.
  const Case cases[] = {
      {"equal length with ViolationEqual is Major", 2.0, kPathClearance, true, 0, 0, false, 1},
      {"equal length without it is Ok", 2.0, kPathClearance, false, 0, 0, false, 16},
      {"equal length without it, 10 % tolerance: Minor", 2.0, kPathClearance, false, 10, 0, false, 2},
      {"beyond the tolerance", 2.3, kPathClearance, true, 10, 0, false, 16},
      {"quiet verdict of a GALOP pair", 2.3, kPathClearance, true, 10, 0, true, 8},
      {"the user tag is kept", 1.0, kPathCreepage, true, 0, kTagOk, false, 256 | 1},
      {"no requirement: Ok", 1.0, kPathInner, true, 0, 0, false, 16},
      {"no requirement, tagged", 1.0, kPathInner, true, 0, kTagViolation, false, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tolerance and the GALOP settings change the context, so each row starts from a new
    // fixture.
    ListFixture f;
    f.context().set_violation_tolerance({KestElectrics::ViolationTolerance::Relative, c.tolerance_percent});
    if (c.galop) {
      f.context().set_galop_tag(0, 1, true);
      f.context().set_galop_distance({3.0, 3.0});
    }
    // Clearance paths carry an infinite groove width, the other types the 1.0 of the context.
    PathResult p = stored_path(0, 1, c.length, c.type, f.context_uid, c.type == kPathClearance ? kInf : 1.0);
    p.user_tag = c.tag;
    EXPECT_EQ(f.evaluate(p, ThresholdViolationCompare(c.equal_violates)), c.expected);
  }
}

TEST(EvaluatePath, AltitudeRowAndRequirementFields) {
  ListFixture f;
  f.context().set_altitude_correction({L"Alt", {{0, 1.0}, {3000, 1.5}}});
  // 2.9 lies between the plain requirement 2.0 and the corrected 3.0, so the verdict shows whether
  // a row was applied. A row that does not exist counts as no correction.
  const PathResult clearance = stored_path(0, 1, 2.9, kPathClearance, f.context_uid);
  EXPECT_EQ(f.evaluate(clearance, kEqualViolates), kViolationOk);
  EXPECT_EQ(f.evaluate(clearance, kEqualViolates, 1), kViolationMajor);  // 2.0 x 1.5
  EXPECT_EQ(f.evaluate(clearance, kEqualViolates, 7), kViolationOk);     // no such row

  PathResult creepage = stored_path(0, 1, 1.0, kPathCreepage, f.context_uid, 1.0);
  creepage.details.optional_value = 400;
  // Differs from the 2.5 of the other groups, so the value read back proves that index 4 was used.
  f.context().set_value(4, 0, 1, 3.5);
  // Needed for the permanent voltage factor checked further down.
  f.domain->electric_nets().nets()[1].set_permanent_voltage(true);
  const auto& nets = f.domain->electric_nets_const();
  PathRequirement r = path_requirement(*f.session, nets, creepage, *f.config, std::nullopt);
  EXPECT_EQ(r.rule_index, 4);  // group II
  EXPECT_EQ(r.value, 3.5);
  EXPECT_EQ(r.groove_width, 1.0);
  EXPECT_FALSE(r.voltage_value);  // no standard table stored for the context
  // The statement is there for its side effect: indexing creates an empty table entry for the
  // context, and with it the voltage value is filled in.
  f.session->m_standard_tables[f.context_uid];
  // Index 2 holds the voltage of the pair, not a distance.
  f.context().set_value(2, 0, 1, 230.0);
  r = path_requirement(*f.session, nets, creepage, *f.config, std::nullopt);
  EXPECT_EQ(r.voltage_value, 230.0);
  EXPECT_EQ(r.permanent_voltage_factor, f.context().permanent_voltage_factor());
  creepage.details.optional_value.reset();
  // Without the optional value the rule falls back to index 6, the last of the four creepage
  // groups.
  EXPECT_EQ(path_requirement(*f.session, nets, creepage, *f.config, std::nullopt).rule_index, 6);

  PathResult stray = creepage;
  // Judging a single path of an unknown context throws, whereas the path lists skip such paths.
  stray.details.value = f.context_uid + 1000;
  EXPECT_THROW(f.evaluate(stray, kEqualViolates), std::out_of_range);
}

TEST(ComputePathList, SortedFilteredAndByGrooveWidth) {
  ListFixture f;
  f.add(stored_path(0, 1, 2.2, kPathCreepage, f.context_uid, 1.0));   // Major
  f.add(stored_path(0, 1, 2.1, kPathClearance, f.context_uid));       // Ok: not listed
  f.add(stored_path(0, 1, 1.8, kPathClearance, f.context_uid));       // Major
  PathResult& tagged = f.add(stored_path(0, 1, 3.0, kPathInner, f.context_uid, 0.0));
  tagged.user_tag = kTagViolation;                                     // 144: never listed
  PathResult& similar = f.add(stored_path(0, 1, 1.0, kPathCreepage, f.context_uid, 1.0));
  similar.similar = true;
  // Both are Major, so the shorter comes first. The similar path would have led the list with 1.0
  // but is left out by the default filter.
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{1.8, 2.2}));

  // The list is computed with the filter stored in the session, so the filter has to be emptied
  // again before the next step.
  f.session->m_path_filter_state.specifications.path_types = {kPathCreepage};
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{2.2}));
  f.session->m_path_filter_state.specifications.path_types.clear();

  f.context().set_groove_width(0.5);  // the creepage path was computed for 1.0
  // A creepage path counts only for the groove width it was computed with. The clearance path does
  // not depend on it and stays.
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{1.8}));

  // An ECAD context selected: clearance and creepage paths are not listed.
  KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
  ecad.set_entities(f.refs({0}), f.refs({1}));
  // The uid is read before the context is moved into the configuration; afterwards the local
  // object must not be relied on.
  const auto ecad_uid = ecad.uid();
  f.config->add_context(std::move(ecad));
  f.session->m_session_view.select_context(ecad_uid);
  EXPECT_TRUE(f.listed_lengths().empty());
}

TEST(ComputePathList, GalopPathsOncePerPair) {
  ListFixture f;
  f.context().set_galop_tag(0, 1, true);
  // 9.0 is well above both lengths, while both also exceed the clearance of 2.0, so the two paths
  // are GALOP and nothing worse.
  f.context().set_galop_distance({9.0, 9.0});
  f.add(stored_path(0, 1, 4.0, kPathClearance, f.context_uid));
  f.add(stored_path(0, 1, 3.0, kPathClearance, f.context_uid));
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{3.0}));

  const Options options(true);
  // filter_paths returns both paths of the pair; only compute_path_list reduces them to the
  // shortest.
  const auto all = filter_paths(f.selection(NetGroupMode::AsDefined), *f.session, options);
  EXPECT_EQ(all.size(), 2u);
  for (const auto& e : all) EXPECT_EQ(e.evaluation, kViolationGalop);

  // reset_path_filter_and_paths clears the filter and stores the list.
  f.session->m_path_filter_state.specifications.sources = {7};
  reset_path_filter_and_paths(*f.session, options);
  EXPECT_TRUE(f.session->m_path_filter_state.specifications.sources.empty());
  EXPECT_EQ(f.session->m_session_view.get_paths().size(), 1u);
}

TEST(FilterPaths, PairsOfTheSelection) {
  ListFixture f;
  // A second context with source 3 and target 1.
  const auto other = f.add_context({3}, {1});
  // The requirement is set for (3, 1) but the path is stored as (1, 3): the order of the two nets
  // must not matter.
  f.config->find_context(other)->set_value(1, 3, 1, 2.0);
  f.add(stored_path(0, 1, 1.0, kPathClearance, f.context_uid));
  f.add(stored_path(0, 2, 1.0, kPathClearance, f.context_uid));
  f.add(stored_path(1, 3, 1.0, kPathClearance, other));
  const Options options(true);
  const auto listed = [&](WorkflowSelection s) {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : filter_paths(s, *f.session, options)) out.push_back({e.path->first_entity, e.path->second_entity});
    return out;
  };
  WorkflowSelection s = f.selection(NetGroupMode::AsDefined);
  EXPECT_EQ(listed(s).size(), 2u);  // (0, 2) has no requirement: Ok

  s.target = 1;  // paired with the sources of all contexts: 0, 1 and 3
  EXPECT_EQ(listed(s), (std::vector<std::pair<int, int>>{{0, 1}, {1, 3}}));
  // The steps reuse one selection, so each restriction is taken back before the next one is tried.
  s.target.reset();
  s.source = 3;
  EXPECT_EQ(listed(s), (std::vector<std::pair<int, int>>{{1, 3}}));
  s.source.reset();
  s.context = f.context_uid;
  EXPECT_EQ(listed(s), (std::vector<std::pair<int, int>>{{0, 1}}));

  // A selection that names nothing gives an empty list, not all paths.
  WorkflowSelection none;
  EXPECT_TRUE(filter_paths(none, *f.session, options).empty());
}

TEST(Coverage, PairCoverageAndUncoveredRequirements) {
  ListFixture f;
  // Has to run before the first call of results(), since it checks a session without any.
  EXPECT_THROW(has_uncovered_requirements(*f.session), std::out_of_range);  // no results yet
  // The pair is given as (1, 0) and stored below as (0, 1); both must be found as the same pair.
  const PairRequest request{{1, 0}, 1.0, 2.5, 3.0, 2.75};
  auto coverage = pair_coverage(*f.session, f.key(), request);
  EXPECT_EQ(coverage, (PairCoverage{true, true, true, false, false, false}));

  // Matches the request in groove width 1.0 and value 2.5, but has 0.0 and 2.5 where 3.0 and 2.75
  // are asked for. So only the fourth flag turns true.
  f.results().parameter_storage.add({PairRequest{{0, 1}, 1.0, 2.5, 0.0, 2.5}});
  coverage = pair_coverage(*f.session, f.key(), request);
  EXPECT_EQ(coverage, (PairCoverage{true, true, true, true, false, false}));
  EXPECT_TRUE(has_uncovered_requirements(*f.session));  // clearance not computed

  // Clearance is stored under an infinite groove width with its own limit 2.0, separately from the
  // creepage request for 1.0.
  f.results().parameter_storage.add({PairRequest{{0, 1}, kInf, 2.0, 0.0, 2.0}});
  EXPECT_FALSE(has_uncovered_requirements(*f.session));
  // Raising one group to 2.6 is enough, as the stored request reaches only 2.5.
  f.context().set_value(3, 0, 1, 2.6);  // a raised creepage requirement
  EXPECT_TRUE(has_uncovered_requirements(*f.session));

  // The raised requirement is still unmet, but without a selection there is nothing to cover.
  f.session->m_session_view.clear_selection();
  EXPECT_FALSE(has_uncovered_requirements(*f.session));
}

TEST(EvaluatePath, RequirementsOfTheViewSelection) {
  ListFixture f;
  f.context().set_altitude_correction({L"Alt", {{0, 1.0}, {3000, 1.5}}});
  const PathResult clearance = stored_path(0, 1, 1.0, kPathClearance, f.context_uid);
  EXPECT_FALSE(get_requirements_of_selection(clearance, *f.session).altitude_row);
  f.session->m_session_view.select_altitude(1);
  const PathRequirement r = get_requirements_of_selection(clearance, *f.session);
  EXPECT_EQ(r.altitude_row, 1);
  EXPECT_EQ(r.altitude_correction, &f.context().altitude_correction());
  // The value stays 2.0 although row 1 has the factor 1.5: the row and the correction are returned
  // beside it for the caller to apply.
  EXPECT_EQ(r.value, 2.0);
  EXPECT_EQ(r.rule_index, 1);
  EXPECT_EQ(r.context, &f.context());
}

TEST(ComputePathList, InfiniteGrooveWidthMatchesThePathsOfItsRequests) {
  // The request of a context with an infinite groove width carries the largest double, and so
  // do the paths computed for it.
  ListFixture f;
  // The context holds infinity and the path the largest finite double, so a plain comparison of
  // the two would drop the path.
  f.context().set_groove_width(kInf);
  f.add(stored_path(0, 1, 2.2, kPathCreepage, f.context_uid, std::numeric_limits<double>::max()));
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{2.2}));
  f.session->m_session_view.select_context(0);  // no context of that uid: all contexts apply
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{2.2}));
}

TEST(PathLists, PathsNamingNoContextAreNotListed) {
  // A loaded file keeps the context uid a path was stored with, even when no context of the
  // configuration has it any more.
  ListFixture f;
  f.add(stored_path(0, 1, 1.8, kPathClearance, f.context_uid));
  // Shorter than the valid path, so it would come first if it were listed.
  f.add(stored_path(0, 1, 1.5, kPathClearance, f.context_uid + 1000));
  EXPECT_EQ(f.listed_lengths(), (std::vector<double>{1.8}));
  const Options options(true);
  // The second selection names only the domain and the configuration set below, which is enough to
  // list paths.
  for (WorkflowSelection s : {f.selection(NetGroupMode::AsDefined), WorkflowSelection{}}) {
    s.domain = f.domain->uid();
    s.config = f.config->uid();
    const auto listed = filter_paths(s, *f.session, options);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path->path.length, 1.8);
  }
}
