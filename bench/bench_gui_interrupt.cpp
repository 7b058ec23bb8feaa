// The round trip of ProgressObserver::interrupt: a request from the worker thread runs on the
// GUI thread at the dialog's next tick and the worker resumes after its next poll. Ceiling:
// a blocking queued call from the worker to the GUI thread and back (no polling at all).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>

#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_InterruptRoundTrip(benchmark::State& state) {
  quorlitex::QtMemoryCheckerDebug checker;
  auto resources = quorlitex::make_qt_resources();
  QWidget main;
  quorlitex::QtFactory factory(&main, *resources, checker);
  quorlitex::ProgressObserverFactoryQt observers(factory, *resources);
  observers.set_windows(&main, {&main});
  QObject gui_context;
  double interrupt_seconds = 0, ceiling_seconds = 0;
  long rounds = 0;
  auto observer = observers.create(
      L"Benchmark", 0, 1, false,
      [&](KestUtil::ProgressObserver& o) {
        // The benchmark loop runs on the worker: each iteration is one round trip.
        for (auto _ : state) {
          int ran = 0;
          const auto t0 = Clock::now();
          o.interrupt([&] { ++ran; });
          const auto t1 = Clock::now();
          state.PauseTiming();
          QMetaObject::invokeMethod(&gui_context, [&] { ++ran; }, Qt::BlockingQueuedConnection);
          const auto t2 = Clock::now();
          state.ResumeTiming();
          benchmark::DoNotOptimize(ran);
          interrupt_seconds += std::chrono::duration<double>(t1 - t0).count();
          ceiling_seconds += std::chrono::duration<double>(t2 - t1).count();
          ++rounds;
        }
        o.finish(KestUtil::FinishState::Ok);
      },
      {});
  observer->execute();
  if (rounds > 0 && ceiling_seconds > 0) {
    state.counters["interrupt_ms"] = interrupt_seconds * 1000.0 / rounds;
    state.counters["blocking_queued_us"] = ceiling_seconds * 1e6 / rounds;
    state.counters["ratio_to_blocking_queued"] = interrupt_seconds / ceiling_seconds;
  }
}
BENCHMARK(BM_InterruptRoundTrip)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
