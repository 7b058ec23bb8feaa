// Building the computation request from the selection and the stored coverage, and the
// computation controller's settings, removals and auto-save request.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/OptionValues.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;
using KestElectrics::ComputationOptions;

namespace {

// Selects the fixture's first configuration; `sources` and `targets` form the base context.
struct RequestFixture : SelectionFixture {
  // Set by the constructor body once the context exists; the tests pass it to `context()` and
  // `set_pair()` to change requirements after the request setup is complete.
  KestElectrics::ContextUid base = 0;

  // Prepares what `build_computation_request` reads: a context with classes and a groove width,
  // the computation options on the configuration, and a selected domain and configuration. No pair
  // has a requirement yet, so a test must call `set_pair` or `set_value` before it can expect
  // requests. `source` matters for the SelectedSource scope and stays empty otherwise.
  RequestFixture(const std::vector<int>& sources, const std::vector<int>& targets, std::int32_t variants,
                 ComputationOptions::SourceNetScope scope = ComputationOptions::AllSources,
                 std::optional<int> source = std::nullopt) {
    base = add_context(sources, targets);
    context(base).set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    context(base).set_groove_width(1.0);
    config->set_computation_options(ComputationOptions{scope, source, variants});
    auto& view = session->m_session_view;
    view.select_domain(domain->uid());
    view.select_config(config->uid());
  }
  // The lookup result is dereferenced unchecked, so `uid` must belong to a context of `config`.
  KestElectrics::Context& context(KestElectrics::ContextUid uid) { return *config->find_context(uid); }
  // Writes the creepage requirement under indices 3 to 6 and the clearance requirement under index
  // 1. Giving the four creepage indices the same number keeps the expected length independent of
  // the CTI class. A value of 0.0 means no requirement of that kind, so the pair yields no such
  // request unless a GALOP distance asks for it.
  void set_pair(KestElectrics::ContextUid uid, int a, int b, double creepage, double clearance) {
    for (int index = 3; index <= 6; ++index) context(uid).set_value(index, a, b, creepage);
    context(uid).set_value(1, a, b, clearance);
  }
};

// Base on its own asks for nothing; the Clearance and Creepage bits each switch on one of the two
// request lists.
constexpr std::int32_t kBoth = ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage;

// Keeps the order of the requests and drops widths and lengths, so comparing the result checks
// which pairs are asked and in what sequence.
std::vector<std::pair<int, int>> pairs_of(const std::vector<PairRequest>& requests) {
  std::vector<std::pair<int, int>> out;
  for (const auto& r : requests) out.push_back({r.pair.first, r.pair.second});
  return out;
}

using Observer = QuorlitexCoreTest::QuietObserver;

}  // namespace

// Walks one pair through the whole cycle: requested, stored, listed as a violation, no longer
// requested, then requested again after its requirement grows.
TEST(ComputationRequest, RequestedThenCoveredAfterStoring) {
  RequestFixture f({0}, {1}, kBoth);
  f.set_pair(f.base, 0, 1, 2.5, 2.0);
  ComputationRequest request = build_computation_request(*f.session);
  EXPECT_EQ(request.key, (DomainConfigKey{f.domain->uid(), f.config->uid()}));
  ASSERT_EQ(request.creepage_requests.size(), 1u);
  // After the pair come the groove width and the required length 2.5; the fourth member is the
  // GALOP distance, 0.0 here because the pair has no GALOP tag.
  EXPECT_EQ(request.creepage_requests[0], (PairRequest{{0, 1}, 1.0, 2.5, 0.0, 2.5}));
  ASSERT_EQ(request.clearance_requests.size(), 1u);
  // A clearance request carries kInf as its groove width, which is what tells it apart from a
  // creepage request of the same pair.
  EXPECT_EQ(request.clearance_requests[0], (PairRequest{{0, 1}, kInf, 2.0, 0.0, 2.0}));

  // Store one creepage path of 2.4 and one clearance path of 2.1 for the request.
  std::vector<KestElectrics::ContextPath> creepage(1), clearance(1);
  // 2.4 falls short of the required 2.5, while the clearance path of 2.1 meets its 2.0. That is
  // why the list further down holds just the creepage path, rated as a major violation.
  creepage[0] = {2.4, 1.0, straight(2.4)};
  clearance[0] = {2.1, kInf, straight(2.1, 1.0)};
  const auto uid = f.base;
  // The callback fills in the details of the stored paths. It sees both kinds, so it uses the kInf
  // groove width to decide between clearance and creepage, and it records the base context's uid
  // as the value.
  store_computation_results(*f.session, f.session->m_session_view.get_config_selection(), request.clearance_requests,
                            std::move(clearance), request.creepage_requests, std::move(creepage),
                            [uid](const Session&, const ResolvedSelection&, std::vector<PathResult>& paths) {
                              for (auto& p : paths) {
                                p.details.context = p.path.groove_width == kInf ? kPathClearance : kPathCreepage;
                                p.details.value = uid;
                                p.details.conductors = {{0, std::nullopt}, {1, std::nullopt}};
                              }
                            });
  f.session->m_session_view.select_context(f.base);
  const auto list = compute_path_list(*f.session, ThresholdViolationCompare(true));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].evaluation, kViolationMajor);
  EXPECT_EQ(list[0].path->path.length, 2.4);
  EXPECT_TRUE(has_current_computation_results(*f.session));

  request = build_computation_request(*f.session);
  // Coverage depends on the pair having been computed for its requirement, not on passing it: the
  // creepage path violates its limit, yet it is not asked for again.
  EXPECT_TRUE(request.creepage_requests.empty());
  EXPECT_TRUE(request.clearance_requests.empty());

  // A raised requirement brings back exactly that pair.
  f.context(f.base).set_value(1, 0, 1, 2.2);
  // The new 2.2 exceeds both the stored request of 2.0 and the found path of 2.1, so the stored
  // clearance no longer answers it. Creepage was not touched and stays covered.
  request = build_computation_request(*f.session);
  EXPECT_TRUE(request.creepage_requests.empty());
  EXPECT_EQ(pairs_of(request.clearance_requests), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(ComputationRequest, PairsBySourceScopeAndVariants) {
  struct Case {
    const char* what;
    std::int32_t variants;
    ComputationOptions::SourceNetScope scope;
    std::optional<int> source;
    std::size_t creepage, clearance;
  };
  // The sources count as targets too, so 3 sources times 4 targets gives 12 ordered pairs, less
  // the 3 of a net with itself, which leaves 9. A single source leaves 3.
  const Case cases[] = {
      {"all sources: every ordered pair with a different target", kBoth, ComputationOptions::AllSources, {}, 9, 9},
      {"one source", kBoth, ComputationOptions::SelectedSource, 1, 3, 3},
      {"creepage only", ComputationOptions::Base | ComputationOptions::Creepage, ComputationOptions::AllSources, {}, 9, 0},
      {"clearance only", ComputationOptions::Base | ComputationOptions::Clearance, ComputationOptions::AllSources, {}, 0, 9},
      {"no variant: empty request", ComputationOptions::Base, ComputationOptions::AllSources, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sources 0, 1, 2; targets 0, 1, 2, 3: three sources with three other targets each.
    RequestFixture f({0, 1, 2}, {3}, c.variants, c.scope, c.source);
    // Sets six unordered pairs with the smaller number first. They still yield 9 requests, because
    // a value holds in both directions: 3 pairs lead to target 3, and the 3 pairs between sources
    // are asked both ways.
    for (int a = 0; a <= 2; ++a) {
      for (int b = a + 1; b <= 3; ++b) f.set_pair(f.base, a, b, 1.0, 1.0);
    }
    const ComputationRequest request = build_computation_request(*f.session);
    EXPECT_EQ(request.creepage_requests.size(), c.creepage);
    EXPECT_EQ(request.clearance_requests.size(), c.clearance);
    for (const auto& r : request.creepage_requests) EXPECT_NE(r.pair.first, r.pair.second);
    // With no variant chosen the request keeps its default key, although a domain and a
    // configuration are selected.
    if (c.variants == ComputationOptions::Base) EXPECT_EQ(request.key, DomainConfigKey{});
  }
}

// Requests for the same pair are joined when their groove widths agree and kept apart when they
// differ.
TEST(ComputationRequest, CreepageAnswersMergedByGrooveWidth) {
  RequestFixture f({0}, {1}, kBoth);
  f.set_pair(f.base, 0, 1, 2.0, 1.0);
  f.context(f.base).set_galop_tag(0, 1, true);
  f.context(f.base).set_galop_distance({0.0, 4.0});
  // A second standard-table context with the same groove width and a larger requirement.
  const auto same = f.add_context({0}, {1});
  f.context(same).set_cti_classes({KestElectrics::I});
  f.context(same).set_groove_width(1.0);
  f.context(same).set_value(3, 0, 1, 3.0);
  // An ECAD context: groove width 0, a request of its own.
  KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
  // No groove width is set on this context, and its request comes out with width 0.0.
  ecad.set_entities(f.refs({0}), f.refs({1}));
  ecad.set_value(7, 0, 1, 0.5);
  f.config->add_context(std::move(ecad));
  // A context without the pair gives nothing.
  f.add_context({2}, {3});

  const ComputationRequest request = build_computation_request(*f.session);
  ASSERT_EQ(request.creepage_requests.size(), 2u);
  // Both contexts of width 1.0 end up in one request that takes the larger demand: 3.0 from the
  // second context over 2.0 from the base, with the GALOP distance 4.0 that the base alone
  // supplies.
  EXPECT_EQ(request.creepage_requests[0], (PairRequest{{0, 1}, 1.0, 3.0, 4.0, 3.0}));
  // The smaller 0.5 is not absorbed by the 3.0 above, since its groove width differs.
  EXPECT_EQ(request.creepage_requests[1], (PairRequest{{0, 1}, 0.0, 0.5, 0.0, 0.5}));
  ASSERT_EQ(request.clearance_requests.size(), 1u);  // clearance from the base context only
}

TEST(ComputationRequest, OnlyRequiredPairsInListOrder) {
  // Targets in list order 3, 0, 5, 7, 2 (the sources first).
  const auto build = [](std::int32_t variants, ComputationOptions::SourceNetScope scope, std::optional<int> source) {
    RequestFixture f({3, 0, 5}, {7, 2}, variants, scope, source);
    f.set_pair(f.base, 3, 7, 1.0, 1.0);
    f.set_pair(f.base, 3, 2, 2.0, 0.0);  // creepage only
    f.set_pair(f.base, 0, 5, 0.0, 1.5);  // clearance only, asked both ways between sources
    // The tag is set as (2, 5) but the request appears as (5, 2), because 5 is a source and 2 is
    // just a target.
    f.context(f.base).set_galop_tag(2, 5, true);  // no values: the GALOP distances ask
    f.context(f.base).set_galop_distance({1.0, 2.0});
    // A pair only a second context requires.
    const auto other = f.add_context({0}, {7});
    f.context(other).set_cti_classes({KestElectrics::I});
    f.context(other).set_groove_width(1.0);
    f.context(other).set_value(3, 0, 7, 1.0);
    return build_computation_request(*f.session);
  };
  using Pairs = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    std::int32_t variants;
    ComputationOptions::SourceNetScope scope;
    std::optional<int> source;
    Pairs creepage, clearance;
  };
  // Pairs run by source in the order 3, 0, 5 and then by target in list order, so (3, 7) precedes
  // (3, 2). With source 0 selected, (0, 5) remains and its reverse (5, 0) drops out, as the scope
  // filters on the first net of the pair.
  const Case cases[] = {
      {"all sources", kBoth, ComputationOptions::AllSources, {},
       Pairs{{3, 7}, {3, 2}, {0, 7}, {5, 2}}, Pairs{{3, 7}, {0, 5}, {5, 0}, {5, 2}}},
      {"creepage only", ComputationOptions::Base | ComputationOptions::Creepage, ComputationOptions::AllSources, {},
       Pairs{{3, 7}, {3, 2}, {0, 7}, {5, 2}}, Pairs{}},
      {"clearance only", ComputationOptions::Base | ComputationOptions::Clearance, ComputationOptions::AllSources, {},
       Pairs{}, Pairs{{3, 7}, {0, 5}, {5, 0}, {5, 2}}},
      {"one source", kBoth, ComputationOptions::SelectedSource, 0, Pairs{{0, 7}}, Pairs{{0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ComputationRequest request = build(c.variants, c.scope, c.source);
    EXPECT_EQ(pairs_of(request.creepage_requests), c.creepage);
    EXPECT_EQ(pairs_of(request.clearance_requests), c.clearance);
  }
  const ComputationRequest request = build(kBoth, ComputationOptions::AllSources, std::nullopt);
  // Both required lengths of this pair are 0.0, so it is requested purely for its GALOP distances:
  // the second one, 2.0, goes to creepage and the first, 1.0, to clearance.
  EXPECT_EQ(request.creepage_requests[3], (PairRequest{{5, 2}, 1.0, 0.0, 2.0, 0.0}));
  EXPECT_EQ(request.clearance_requests[3], (PairRequest{{5, 2}, kInf, 0.0, 1.0, 0.0}));
}

// Building a request needs both a selection and computation options and throws without them,
// whereas `has_current_computation_results` simply answers false, so it can be asked at a time
// when nothing is selected.
TEST(ComputationRequest, MissingSelectionOrOptionsIsAnError) {
  RequestFixture f({0}, {1}, kBoth);
  f.config->set_computation_options(std::nullopt);
  EXPECT_THROW(build_computation_request(*f.session), std::bad_optional_access);
  f.session->m_session_view.clear_selection();
  EXPECT_THROW(build_computation_request(*f.session), std::bad_optional_access);
  EXPECT_FALSE(has_current_computation_results(*f.session));
}

// The options dialog's values reach the controller through their own slot: cores, both
// errors; the computation flag is no option and is cleared.
TEST(ComputationController, OptionValuesSlotTakesTheComputationSettings) {
  const auto controller = make_computation_controller();
  // The cast gives access to the stored settings; on a reference it throws `std::bad_cast` if the
  // factory returns another type.
  auto& impl = dynamic_cast<ComputationControllerImpl&>(*controller);
  // The flag starts out false, so it is raised first; otherwise the check below could not tell
  // clearing it from leaving it alone.
  impl.computation_flag = true;
  Option::OptionValues values;
  values.PerformanceCores = 0;
  values.ClearanceError = 0.25;
  values.CreepageError = 1.5;
  KestEventSystem::Signal<void(const Option::OptionValues&)> applied;
  applied.connect(controller->option_values_slot);
  applied.emit(values);
  // 0 cores are stored as 1 thread.
  EXPECT_EQ(impl.thread_count, 1u);
  EXPECT_EQ(impl.clearance_error, 0.25);
  EXPECT_EQ(impl.creepage_error, 1.5);
  EXPECT_FALSE(impl.computation_flag);

  values.PerformanceCores = 6;
  // The same conversion without a controller: the core count now reads 6, and the errors set
  // earlier carry over.
  const ComputationSettings settings = computation_settings(values);
  EXPECT_EQ(settings.performance_cores, 6u);
  EXPECT_EQ(settings.clearance_error, 0.25);
  EXPECT_EQ(settings.creepage_error, 1.5);
  EXPECT_FALSE(settings.computation_flag);
}

TEST(ComputationController, SettingsSlotsAndRemovals) {
  const auto controller = make_computation_controller();
  auto& impl = dynamic_cast<ComputationControllerImpl&>(*controller);
  // Until settings arrive, the thread count is the largest 32-bit unsigned value and both errors
  // are the largest finite double.
  EXPECT_EQ(impl.thread_count, 4294967295u);
  EXPECT_EQ(impl.clearance_error, 1.7976931348623157e308);
  EXPECT_EQ(impl.creepage_error, 1.7976931348623157e308);
  EXPECT_FALSE(impl.computation_flag);

  KestEventSystem::Signal<void(const ComputationSettings&)> options_changed;
  options_changed.connect(controller->options_slot);
  // Unlike the option values slot, this one takes the computation flag over as given.
  options_changed.emit(ComputationSettings{0, 0.3, 0.2, true});
  EXPECT_EQ(impl.thread_count, 1u);  // 0 counts as 1
  EXPECT_EQ(impl.clearance_error, 0.3);
  EXPECT_EQ(impl.creepage_error, 0.2);
  EXPECT_TRUE(impl.computation_flag);
  // A direct call replaces the settings just as the signal does.
  controller->apply_options(ComputationSettings{8, 0.4, 0.4, false});
  EXPECT_EQ(impl.thread_count, 8u);

  // The similarity slot marks the current results, creating an empty entry when missing.
  RequestFixture f({0}, {1}, kBoth);
  controller->similarity_slot.callback(*f.session, 0);
  ASSERT_EQ(f.session->m_computation_results.size(), 1u);
  // The entry made by the similarity slot holds no paths, but it is removed like any other.
  controller->remove_all_results(*f.session);
  EXPECT_TRUE(f.session->m_computation_results.empty());
}

TEST(ComputationController, ComputeRequestsTheAutoSave) {
  const auto controller = make_computation_controller();
  RequestFixture f({0}, {1}, kBoth);
  Observer observer;
  // `compute` needs a slot on `auto_save_signal`. Without one the emit throws, even for an empty
  // request, and the observer is left without a finish state.
  EXPECT_THROW(controller->compute(*f.session, observer, nullptr, ComputationRequest{}),
               KestEventSystem::NoSlotConnected);
  EXPECT_FALSE(observer.finish_state());

  int saves = 0;
  bool released = false;
  // The slot returns a guard whose function runs when `compute` lets go of it, which has happened
  // by the time the call returns. Adding up the enum values checks kind and count together: a
  // second save of the same type would give 6 instead of 3.
  controller->auto_save_signal.connect([&](IO::AutoSaveType type) {
    saves += static_cast<int>(type);
    return KestUtil::ScopeGuard([&] { released = true; });
  });
  // A model without geometry: both engines find nothing.
  controller->compute(*f.session, observer, nullptr, build_computation_request(*f.session));
  EXPECT_EQ(saves, 3);  // "Compute"
  EXPECT_TRUE(released);
  // Finding no path still counts as a successful run.
  EXPECT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
}
