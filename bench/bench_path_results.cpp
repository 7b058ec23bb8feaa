// Stored path results: storing and merging 50,000 computed paths into 50,000 stored ones,
// building the results panel's path list over 50,000 stored paths, and marking similar paths
// among 10,000 paths of 10 to 50 segments. Sessions and path sets are built outside the timed
// region; each benchmark reports its ratio to the ceiling named here.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "QuorlitexCore/src/Computation/SimilarPaths.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Configurations/Config.h"

namespace {

using namespace QuorlitexCore;

// Measures three stages in the life of path results: merging them into a session, listing them,
// and marking the similar ones. The first two share a session fixture with one context over all
// net pairs, and fill it through the same store call, which takes generated paths and a callback
// that supplies their end nets. The third needs no session and works on a sorted vector of
// results. Random generators have fixed seeds, so the input is the same from run to run of one
// build. Each benchmark ends by reporting its mean time against its own ceiling.
constexpr int kNets = 40;
constexpr std::size_t kPaths = 50000;
constexpr std::size_t kSimilarPaths = 10000;
constexpr double kStoreCeilingMs = 250.0;
constexpr double kListCeilingMs = 25.0;
constexpr double kSimilarCeilingMs = 100.0;

// A session with one domain and one configuration, both selected in the session view, so that
// selection() returns them to the store call and the list finds the stored results through the
// same session.
struct Fixture {
  std::unique_ptr<Session> session = create_session();
  KestElectrics::Config* config = nullptr;
  KestElectrics::ContextUid context_uid = 0;

  Fixture() {
    session->reset_domains();
    auto& domain = session->current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < kNets; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.rebuild_group_members();
    // The entities are rebuilt once all nets exist, because the context below is given the entity
    // of every net.
    nets.rebuild_entities();
    config = &domain.configs().emplace_back(L"Configuration");
    std::vector<KestElectrics::EntityRef> all;
    for (int i = 0; i < kNets; ++i) all.emplace_back(nets.entity(i));
    KestElectrics::Context context(L"Context", 0);
    context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    context.set_entities(all, {});
    context.set_groove_width(1.0);
    // Visits each unordered pair once, 780 pairs for 40 nets. The values 3.0 and 2.0 lie inside
    // the generated length range of 1.0 to 5.0, so there are paths on both sides of them.
    for (int a = 0; a < kNets; ++a) {
      for (int b = a + 1; b < kNets; ++b) {
        for (int index = 3; index <= 6; ++index) context.set_value(index, a, b, 3.0);
        context.set_value(1, a, b, 2.0);
      }
    }
    // The uid is read before the context is moved into the configuration.
    context_uid = context.uid();
    config->add_context(std::move(context));
    auto& view = session->m_session_view;
    view.select_domain(domain.uid());
    view.select_config(config->uid());
  }
  WorkflowSelection selection() const { return session->m_session_view.get_config_selection(); }
};

// Builds a connected chain: every segment starts where the last one ended and advances x by
// exactly 1, while y and z drift by up to 1 either way. A count of zero gives an empty chain.
std::vector<KestElectrics::PathSegment> random_segments(std::mt19937& rng, int count, double offset) {
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  std::vector<KestElectrics::PathSegment> out;
  KestGeometry::Vec3 at{offset, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    // Braces evaluate their items from left to right, so y takes its random number before z and
    // the chain is reproducible for a seed.
    const KestGeometry::Vec3 next{at[0] + 1.0, at[1] + step(rng), at[2] + step(rng)};
    out.emplace_back(at, next);
    at = next;
  }
  return out;
}

// Engine paths with the analysis that gives them their ends (conductor pairs by index).
struct EnginePaths {
  std::vector<KestElectrics::ContextPath> paths;
  std::vector<std::pair<int, int>> ends;
};

EnginePaths make_engine_paths(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> net(0, kNets - 1);
  std::uniform_real_distribution<double> length(1.0, 5.0);
  EnginePaths out;
  for (std::size_t i = 0; i < count; ++i) {
    int a = net(rng), b = net(rng);
    // Keeps the two ends distinct by moving to the next net, with net 39 wrapping round to 0.
    if (a == b) b = (a + 1) % kNets;
    // Even paths get an infinite groove width, which analysis_for later reads as clearance; odd
    // ones get 1.0 and count as creepage.
    const bool clearance = i % 2 == 0;
    KestElectrics::ContextPath p;
    p.length = length(rng);
    p.groove_width = clearance ? std::numeric_limits<double>::infinity() : 1.0;
    p.segments = random_segments(rng, 3, 0.0);
    out.paths.push_back(std::move(p));
    out.ends.emplace_back(a, b);
  }
  return out;
}

// The returned function keeps a reference to ends, so the vector must outlive every call. It
// matches by position and therefore needs the paths in the order they were generated, and no more
// of them than there are ends.
PathAnalysis analysis_for(const std::vector<std::pair<int, int>>& ends, KestElectrics::ContextUid uid) {
  return [&ends, uid](const Session&, const ResolvedSelection&, std::vector<PathResult>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto& d = paths[i].details;
      d.context = std::isinf(paths[i].path.groove_width) ? kPathClearance : kPathCreepage;
      d.value = uid;
      d.conductors = {{ends[i].first, std::nullopt}, {ends[i].second, std::nullopt}};
    }
  };
}

// Mean time per iteration / ceiling: below 1 is within the ceiling.
void report(benchmark::State& state, double ceiling_ms) {
  state.counters["ceiling_ms"] = ceiling_ms;
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      double(state.iterations()) * ceiling_ms * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StoreAndMerge(benchmark::State& state) {
  Fixture f;
  const EnginePaths first = make_engine_paths(kPaths, 1);
  const EnginePaths second = make_engine_paths(kPaths, 2);
  {
    auto paths = first.paths;
    store_computation_results(*f.session, f.selection(), {}, {}, {}, std::move(paths),
                              analysis_for(first.ends, f.context_uid));
  }
  // A snapshot of the results after the first store. Only one selection is ever stored here, so
  // begin() is its entry.
  const ComputationResults stored = f.session->m_computation_results.begin()->second;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the snapshot back while the clock is stopped, so that every iteration merges into the
    // same 50,000-path starting state and not into the previous merge. The new paths are copied
    // here too, since the store call consumes them.
    f.session->m_computation_results.begin()->second = stored;
    auto paths = second.paths;
    state.ResumeTiming();
    store_computation_results(*f.session, f.selection(), {}, {}, {}, std::move(paths),
                              analysis_for(second.ends, f.context_uid));
    benchmark::DoNotOptimize(f.session->m_computation_results.begin()->second.paths.data());
  }
  report(state, kStoreCeilingMs);
}

void BM_ComputePathList(benchmark::State& state) {
  Fixture f;
  const EnginePaths engine = make_engine_paths(kPaths, 3);
  auto paths = engine.paths;
  store_computation_results(*f.session, f.selection(), {}, {}, {}, std::move(paths),
                            analysis_for(engine.ends, f.context_uid));
  // Similar paths are marked once before the loop, so the list is built over marked results
  // without timing the marking.
  mark_similar_path_results(f.session->m_computation_results.begin()->second.paths, 5);
  const ThresholdViolationCompare compare(true);
  for (auto _ : state) {
    // The list is local to the loop body, so its release is part of the measured time.
    auto list = compute_path_list(*f.session, compare);
    benchmark::DoNotOptimize(list.data());
  }
  report(state, kListCeilingMs);
}

void BM_MarkSimilar(benchmark::State& state) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> net(0, kNets - 1);
  std::uniform_int_distribution<int> segments(10, 50);
  std::uniform_real_distribution<double> offset(0.0, 4.0);
  std::vector<PathResult> paths(kSimilarPaths);
  for (auto& p : paths) {
    p.first_entity = 0;
    // With one end fixed at net 0 and 40 choices for the other, about 250 paths share each pair.
    p.second_entity = net(rng);
    p.path.groove_width = 1.0;
    p.details.context = kPathCreepage;
    p.path.segments = random_segments(rng, segments(rng), offset(rng));
    // The length is the segment count, 10 to 50, and not the geometric length of the chain.
    p.path.length = double(p.path.segments.size());
  }
  // Sorting happens once outside the loop. Each timed pass then marks the same vector again,
  // including what the previous pass left in it.
  sort_path_results(paths);
  for (auto _ : state) {
    mark_similar_path_results(paths, 3);
    benchmark::DoNotOptimize(paths.data());
  }
  report(state, kSimilarCeilingMs);
}

}  // namespace

BENCHMARK(BM_StoreAndMerge)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_ComputePathList)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_MarkSimilar)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

BENCHMARK_MAIN();
