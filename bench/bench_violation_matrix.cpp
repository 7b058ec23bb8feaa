// The violation matrix workbook of a context with 200 nets (all sources) over 10,000 stored
// paths, built with the session's path fetchers. The ceiling is one pass over the stored
// paths (their lengths summed), measured here; the benchmark prints its ratio to it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "QuorlitexCore/src/Export/ViolationMatrix.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"

namespace {

using namespace QuorlitexCore;

constexpr int kNets = 200;
constexpr std::size_t kPaths = 10000;

class BenchOptions final : public OptionsAccess {};

struct Fixture {
  ActiveSession active{create_session(), std::make_unique<BenchOptions>()};
  KestElectrics::Config* config = nullptr;

  Fixture() {
    // The handle w lives until the constructor ends, and session refers through it, so all the
    // filling below happens under one write access.
    auto w = active.write();
    Session& session = *w;
    session.reset_domains();
    auto& domain = session.current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < kNets; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.rebuild_group_members();
    // Both rebuilds follow the last added net, because nets.entity(i) is read right below to list
    // every net as an entity of the context.
    nets.rebuild_entities();
    config = &domain.configs().emplace_back(L"Configuration");
    std::vector<KestElectrics::EntityRef> all;
    for (int i = 0; i < kNets; ++i) all.emplace_back(nets.entity(i));
    KestElectrics::Context context(L"Context", 0);
    context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    context.set_entities(all, {});
    // The uid is read before the context is moved into the configuration; the stored paths need it
    // later to name their context.
    const KestElectrics::ContextUid uid = context.uid();
    config->add_context(std::move(context));
    session.m_session_view.select_domain(domain.uid());
    session.m_session_view.select_config(config->uid());

    std::mt19937 rng(11);
    std::uniform_int_distribution<int> net(0, kNets - 1);
    std::uniform_real_distribution<double> length(1.0, 5.0);
    auto& results = session.m_computation_results[{domain.uid(), config->uid()}];
    for (std::size_t i = 0; i < kPaths; ++i) {
      int a = net(rng), b = net(rng);
      // A path joins two different nets. If both draws give 199, b becomes (199 + 1) % 200 = 0,
      // and the min and max below store the pair as 0, 199.
      if (a == b) b = (a + 1) % kNets;
      PathResult p;
      p.first_entity = std::min(a, b);
      p.second_entity = std::max(a, b);
      p.evaluation_ids = {p.first_entity, p.second_entity};
      p.path.length = length(rng);
      // Even indices become clearance paths with an infinite groove width, odd ones creepage paths
      // with width 1.0, so each kind gets 5,000 of the 10,000.
      const bool clearance = i % 2 == 0;
      p.path.groove_width = clearance ? std::numeric_limits<double>::infinity() : 1.0;
      p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {p.path.length, 0, 0})};
      p.details.context = clearance ? kPathClearance : kPathCreepage;
      // For both kinds of path, details.value carries the context's uid, which ties the result to
      // the one context of the configuration.
      p.details.value = static_cast<std::int32_t>(uid);
      p.details.conductors = {{p.first_entity, std::nullopt}, {p.second_entity, std::nullopt}};
      p.path_id = static_cast<std::uint32_t>(i);
      results.paths.push_back(std::move(p));
    }
  }
};

// Seconds of one pass over the stored paths, the best of many.
double one_pass_seconds(const Session& session) {
  // Reads the first entry of the results, so the fixture must have stored its paths before this is
  // called.
  const auto& paths = session.m_computation_results.begin()->second.paths;
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 200; ++round) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (const PathResult& p : paths) sum += p.path.length;
    // Keeps the sum in use; without it the compiler could drop the whole loop and the pass would
    // measure nothing.
    benchmark::DoNotOptimize(sum);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_ViolationMatrix(benchmark::State& state) {
  // Built on the first call and kept for later ones, so the setup stays outside the timed loop.
  static Fixture fixture;
  const double ceiling = one_pass_seconds(fixture.active.read());
  for (auto _ : state) {
    // A new builder and new fetchers are made in each iteration, so their construction is timed
    // and no builder state carries over from the previous round.
    ViolationMatrixBuilder builder(Computation::make_paths_fetcher(fixture.active),
                                   Computation::make_requirements_fetcher(fixture.active), nullptr);
    benchmark::DoNotOptimize(builder.build(*fixture.config));
  }
  state.counters["ceiling_ms"] = ceiling * 1e3;
  // The rate divides iterations * ceiling by the elapsed time and the inversion flips it, giving
  // time per build over time per pass. With a ceiling of 0.01 ms, 2 builds in 200 ms give 10,000.
  state.counters["ratio_to_one_pass"] =
      benchmark::Counter(double(state.iterations()) * ceiling, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ViolationMatrix)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
