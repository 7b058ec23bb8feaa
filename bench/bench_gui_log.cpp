// A burst of log lines from a worker thread with the trail file on: queueing, console and the
// open-append-close per line of the trail file.
#include <benchmark/benchmark.h>

#include <QLocale>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"

namespace {

// Takes the pane lines so that the queue is drained between bursts.
class DrainBase : public quorlitex::Base {
 public:
  QSettings& settings() override { throw std::logic_error("unused"); }
  quorlitex::Options& options() override { throw std::logic_error("unused"); }
  QString trail_directory() override { throw std::logic_error("unused"); }
  QLocale number_locale() override { throw std::logic_error("unused"); }
  int gl_version() const override { return 45; }
  void append_output(const QString&, int) override { ++lines; }
  QMessageBox::StandardButton getMessage(QWidget*, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override {
    return QMessageBox::Ok;
  }
  void apply_locale() override {}
  void update_workflow_ui() override {}
  void rebuild_scene_buffers() override {}
  void update_line_widths() override {}
  void assign_scene_colors() override {}
  long lines = 0;
};

void BM_WorkerLogBurstWithTrailFile(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  DrainBase base;
  quorlitex::Base::set_instance(&base);
  quorlitex::StandaloneLog log({KestUtil::Logger::Info}, {L"Quorlitex"});
  log.open_trail_file_in(dir.path() + "/");
  // Console output would measure the terminal: send it to /dev/null while the bursts run.
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  const std::wstring line(80, L'x');
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < burst; ++i) log.write_info(line);
    });
    worker.join();
    state.PauseTiming();
    log.flush_to_gui();
    log.truncate_trail_file();
    state.ResumeTiming();
  }
  std::fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  close(null_fd);
  state.SetItemsProcessed(state.iterations() * burst);
  // Ceiling: 20 us per line (a burst of 1000 lines stays well below a frame's worth of delay
  // per line on the GUI thread).
  state.counters["us_per_line"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * burst * 1e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * burst * 20e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  quorlitex::Base::set_instance(nullptr);
}
BENCHMARK(BM_WorkerLogBurstWithTrailFile)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
