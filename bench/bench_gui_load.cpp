// The viewer loading a session: the time from the start of the load to the success line and
// to the first frame drawn with the new session, for sessions of 10^4 to 10^6 triangles
// (one cylinder part, its caps cut into strips and its facets as wide at every size, so that
// the pre-processing accepts it; a run whose part is refused stops with an error), and a burst of 10^4 output-pane lines.
//
// Ceilings: the core's own reading of the same file (load_qxs3, no GUI) plus one frame of the
// loaded session (the same grabFramebuffer that ends our round) for the load, and
// QTextEdit::append of ready paragraphs for the pane. "vs_read" and "vs_append" give the
// ceiling's time over ours (1 = as fast); "to_read_plus_frame" gives our time to the first
// frame over that ceiling (1 = as fast), the median of five rounds ("_max" the worst).
// "peak_bytes_per_triangle" is the process's high-water mark added by one load (reset before it
// through /proc/self/clear_refs); "frames_during_load" counts the 3D view's frames drawn while
// one load ran; "load_page_faults" the pages one load touched for the first time (median). An
// idle viewer with a session open is measured by its processor time over ten seconds. Run
// under cmake/run-headless.sh (OpenGL under Xvfb).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QTextEdit>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "bench/BenchViewer.h"
#include "bench/PeakMemory.h"
#include "foundation/memory/HeapSettings.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/progress/ProgressObserver.h"
#include "ui_Window.h"
#include "bench/SessionLz4Ceiling.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Console lines would time the terminal.
struct QuietConsole {
  QuietConsole() {
    std::fflush(stdout);
    saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  int saved;
};

// One cylinder part of about `triangles` triangles, written with the session writer.
QString write_session(const QTemporaryDir& dir, int triangles) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  quorlitex::testing::add_scene_part(
      session->m_model, KestGeometryTest::make_session_cylinder(triangles), "cylinder",
      -1, {quorlitex::testing::translation(0, 0, 0)});
  quorlitex::testing::finish_scene_mesh(session->m_model, {});
  for (KestGeometry::KestComponent& component : session->m_model.m_components)
    component.surface_ids.clear();
  session->m_model.recompute_bounding_box();
  const QString path = dir.filePath(QString("session_%1.qxs3").arg(triangles));
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, *session);
  return path;
}

// One warm read of the core (the file is in the page cache and the reader's buffers exist).
double read_once(const QString& path) {
  QuorlitexCore::SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  const auto start = Clock::now();
  QuorlitexCore::IO::load_qxs3({path.toStdString()}, factory, cancel);
  return since(start);
}

// Page faults the process took so far (each a page touched for the first time).
double minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each round: the load to its success line, then the first frame of the loaded session. The
// round's ceiling is the core's warm read (median of as many reads after the rounds) plus the
// round's own frame, so that the frame (llvmpipe under load swings by seconds) counts alike
// on both sides; the counters give the medians over the rounds.
void BM_LoadToSuccessLineAndFirstFrame(benchmark::State& state) {
  quorlitex::Application& app = bench_viewer();
  QTemporaryDir dir;
  const QString path = write_session(dir, static_cast<int>(state.range(0)));
  read_once(path);  // warm
  QuietConsole quiet;
  app.do_reset_and_import(path);  // warm
  app.ui()->openGLWidget->grabFramebuffer();
  std::vector<double> loads, firsts, frames, reads, ratios, faults;
  double peak_kb = 0, frames_during_load = 0;
  for (auto _ : state) {
    const long before = reset_peak();
    const long long frames_before = app.ui()->openGLWidget->GetFramesDrawn();
    const double faults_before = minor_faults();
    const auto start = Clock::now();
    if (!app.do_reset_and_import(path)) state.SkipWithError("load failed");
    const double loaded = since(start);
    faults.push_back(minor_faults() - faults_before);
    frames_during_load += static_cast<double>(app.ui()->openGLWidget->GetFramesDrawn() - frames_before);
    if (app.session().read().m_model.IsPartInvalid(0))
      state.SkipWithError("the part was refused by the pre-processing");
    app.ui()->openGLWidget->grabFramebuffer();
    const double drawn = since(start);
    peak_kb = std::max(peak_kb, static_cast<double>(status_kb("VmHWM") - before));
    state.SetIterationTime(drawn);
    loads.push_back(loaded);
    firsts.push_back(drawn);
    frames.push_back(drawn - loaded);
  }
  // The reads after the rounds, with the viewer's session closed: a second session beside
  // the viewer's would change the memory the next load finds.
  app.reset(false);
  for (std::size_t i = 0; i < loads.size(); ++i) reads.push_back(read_once(path));
  const double read = median(reads);
  for (std::size_t i = 0; i < loads.size(); ++i) ratios.push_back(firsts[i] / (read + frames[i]));
  const double n = static_cast<double>(state.iterations());
  state.counters["success_line_ms"] = median(loads) * 1e3;
  state.counters["first_frame_ms"] = median(firsts) * 1e3;
  state.counters["read_ms"] = read * 1e3;
  state.counters["one_frame_ms"] = median(frames) * 1e3;
  state.counters["vs_read"] = read / median(loads);
  state.counters["to_read_plus_frame"] = median(ratios);
  state.counters["to_read_plus_frame_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["frames_during_load"] = frames_during_load / n;
  state.counters["peak_bytes_per_triangle"] = peak_kb * 1024.0 / static_cast<double>(state.range(0));
  state.counters["load_page_faults"] = median(faults);
}
BENCHMARK(BM_LoadToSuccessLineAndFirstFrame)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Computed road sessions (N boxes on a plate with their clearance results, saved by
// bench_road_thousand_parts with QUORLITEX_ROAD_SESSIONS naming the folder read here) opened
// through the viewer's own load, as above: "to_read_plus_frame" is the open to its first frame
// over the core's read plus that frame (ceiling 3). "open_vs_lz4" is the raw LZ4 decompression
// of the session's block bytes over the core's open_session (the read and the post-load
// refresh), ceiling at least 0.3; each open starts with the previous session closed, as the
// viewer's does, and "open_page_faults" counts the pages it touched for the first time.
// Medians of five rounds; "_best" the fastest round's figure.
void BM_OpenComputedRoadSession(benchmark::State& state) {
  const char* folder = std::getenv("QUORLITEX_ROAD_SESSIONS");
  const QString path = QString("%1/road_%2.qxs3").arg(folder ? folder : "").arg(state.range(0));
  if (folder == nullptr || !QFileInfo::exists(path)) {
    state.SkipWithError("no road session: run bench_road_thousand_parts with QUORLITEX_ROAD_SESSIONS");
    return;
  }
  quorlitex::Application& app = bench_viewer();
  read_once(path);  // warm
  QuietConsole quiet;
  app.do_reset_and_import(path);  // warm
  app.ui()->openGLWidget->grabFramebuffer();
  // The processor time of this (the GUI) thread over the load: what the panels' building
  // costs, apart from the waits and from the other threads, whose share a loaded machine blurs.
  const auto thread_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  std::vector<double> firsts, frames, reads, opens, ratios, gui_thread;
  for (auto _ : state) {
    const double thread_before = thread_seconds();
    const auto start = Clock::now();
    if (!app.do_reset_and_import(path)) state.SkipWithError("load failed");
    const double loaded = since(start);
    gui_thread.push_back(thread_seconds() - thread_before);
    app.ui()->openGLWidget->grabFramebuffer();
    const double drawn = since(start);
    state.SetIterationTime(drawn);
    firsts.push_back(drawn);
    frames.push_back(drawn - loaded);
  }
  app.reset(false);
  std::unique_ptr<QuorlitexCore::Session> loaded;
  std::vector<double> faults, lz4_rounds;
  std::optional<SessionLz4Ceiling> ceiling;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    reads.push_back(read_once(path));
    QuorlitexCore::SessionFactoryImpl factory;
    KestUtil::ProgressObserver::CancelState cancel;
    loaded.reset();  // as the viewer, which closes the session before it opens the next
    const double faults_before = minor_faults();
    const auto start = Clock::now();
    {
      // As open_session: the faces triangulated while the later blocks are parsed.
      QuorlitexCore::IO::FacesTriangulatedAhead ahead(cancel);
      loaded = QuorlitexCore::IO::load_qxs3({path.toStdString()}, factory, cancel,
                                            QuorlitexCore::IO::session_block_readers(), &ahead);
      QuorlitexCore::IO::refresh_loaded_session(*loaded, cancel, nullptr, &ahead);
    }
    opens.push_back(since(start));
    faults.push_back(minor_faults() - faults_before);
    // A round of the ceiling under the load this open saw.
    if (!ceiling) ceiling.emplace(*loaded);
    lz4_rounds.push_back(ceiling->unpack_once());
  }
  const double read = median(reads);
  for (std::size_t i = 0; i < firsts.size(); ++i) ratios.push_back(firsts[i] / (read + frames[i]));
  // The same bytes through LZ4 alone, a round after each open: median against median, fastest
  // against fastest.
  const double lz4 = median(lz4_rounds);
  state.counters["first_frame_ms"] = median(firsts) * 1e3;
  state.counters["read_ms"] = read * 1e3;
  state.counters["one_frame_ms"] = median(frames) * 1e3;
  state.counters["load_gui_thread_ms"] = median(gui_thread) * 1e3;
  state.counters["to_read_plus_frame"] = median(ratios);
  state.counters["to_read_plus_frame_best"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["open_session_ms"] = median(opens) * 1e3;
  state.counters["lz4_ms"] = lz4 * 1e3;
  state.counters["open_vs_lz4"] = lz4 / median(opens);
  state.counters["open_vs_lz4_best"] = *std::min_element(lz4_rounds.begin(), lz4_rounds.end()) /
                                       *std::min_element(opens.begin(), opens.end());
  state.counters["open_page_faults"] = median(faults);
}
BENCHMARK(BM_OpenComputedRoadSession)
    ->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The processor time of an idle viewer with a session open: ten seconds of the event loop,
// nothing happening, after the view has settled. "core_share" is the process's processor
// time over the wall time (1 = one core busy), "to_ceiling" that share over the ceiling of
// 5 % of one core (at most 1 meets it); "frames" the 3D view's frames drawn meanwhile.
void BM_IdleViewerWithSession(benchmark::State& state) {
  quorlitex::Application& app = bench_viewer();
  QTemporaryDir dir;
  const QString path = write_session(dir, static_cast<int>(state.range(0)));
  QuietConsole quiet;
  if (!app.do_reset_and_import(path)) state.SkipWithError("load failed");
  quorlitex::Widget& view = *app.ui()->openGLWidget;
  view.grabFramebuffer();
  const auto process_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  // The program's own event loop: it sleeps until an event comes. The bench ends it through a
  // plain object's timer: a single-shot timer would be the program's own work to the view, and
  // its frame would land in the next window.
  struct Stop : QObject {
    QEventLoop loop;
    void timerEvent(QTimerEvent*) override { loop.quit(); }
  };
  const auto run_events = [](double seconds) {
    Stop stop;
    const int id = stop.startTimer(static_cast<int>(seconds * 1000));
    stop.loop.exec();
    stop.killTimer(id);
  };
  std::vector<double> shares;
  double frames = 0;
  for (auto _ : state) {
    run_events(1.0);  // the frames of the load and of showing the window
    const long long frames_before = view.GetFramesDrawn();
    const double cpu_before = process_seconds();
    const auto start = Clock::now();
    run_events(10.0);
    const double wall = since(start);
    shares.push_back((process_seconds() - cpu_before) / wall);
    frames += static_cast<double>(view.GetFramesDrawn() - frames_before);
    state.SetIterationTime(wall);
  }
  app.reset(false);
  state.counters["core_share"] = median(shares);
  state.counters["core_share_min"] = *std::min_element(shares.begin(), shares.end());
  state.counters["to_ceiling"] = median(shares) / 0.05;
  state.counters["frames"] = frames / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleViewerWithSession)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaneLineBurst(benchmark::State& state) {
  quorlitex::Application& app = bench_viewer();
  const int lines = static_cast<int>(state.range(0));
  QTextEdit* pane = app.ui()->output;
  QuietConsole quiet;
  const std::wstring text(80, L'x');
  const QString paragraph = "<p style='margin: 0px; color: #404040;'>2026-01-01 00:00:00: " +
                            QString(80, 'x') + "</p>";
  double ours = 0, ceiling = 0;
  for (auto _ : state) {
    pane->clear();
    auto start = Clock::now();
    for (int i = 0; i < lines; ++i) KestUtil::get_logger()->log_info(L"Quorlitex", text);
    const double t = since(start);
    ours += t;
    state.SetIterationTime(t);
    state.PauseTiming();
    pane->clear();
    start = Clock::now();
    for (int i = 0; i < lines; ++i) pane->append(paragraph);
    ceiling += since(start);
    state.ResumeTiming();
  }
  state.counters["vs_append"] = ceiling / ours;
  state.counters["lines_per_s"] = lines * static_cast<double>(state.iterations()) / ours;
}
BENCHMARK(BM_PaneLineBurst)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  KestUtil::keep_freed_memory_for_reuse();  // as the program's main
  KestUtil::start_helper_threads();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  quorlitex::Base::destroy_instance();
  return 0;
}
