// The autosave before a computation of a session of about 10^6 triangles (64 cylinder parts):
// the session written into the autosave folder, the record in the settings, and the guard
// that deletes the file and clears the record again.
//
// Ceiling: raw LZ4 (level 1) compressing the uncompressed bytes of the same session's five
// blocks, measured outside the timed loop on warm buffers. "vs_lz4" is the fraction of the
// ceiling's speed reached (1 = as fast); printed at the end as the ratio.
//
// Run under cmake/run-headless.sh (the options are a dialog of the program).

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace {

using namespace QuorlitexCore;

constexpr int kParts = 64;
constexpr int kCylinderSegments = 3907;  // 4 * 3907 - 4 triangles per cylinder

std::unique_ptr<Session> make_cylinder_session() {
  auto session = create_session();
  session->reset_domains();
  auto& mesh = session->m_model;
  const KestGeometryTest::TestSolid cylinder = KestGeometryTest::make_cylinder(1.0, 2.0, kCylinderSegments);
  for (int i = 0; i < kParts; ++i) {
    const int part = KestGeometryTest::add_test_part(mesh, cylinder, "cylinder " + std::to_string(i));
    KestGeometryTest::append_compact_body(cylinder.translated({3.0 * (i % 8), 3.0 * (i / 8), 0}), mesh, part,
                                          static_cast<int>(mesh.m_components.size()) - 1);
  }
  return session;
}

// The controller as the autosave reaches it: options, settings and the session save.
class AutosaveBase : public quorlitex::testing::HarnessBase {
 public:
  explicit AutosaveBase(const Session& session) : session(session) {}
  int save_session_to(const std::filesystem::path& path) override {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    IO::serialize(out, session, KestUtil::never_cancel);
    return out ? 0 : 1;
  }
  const Session& session;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// LZ4 over the uncompressed block bytes, best of five warm runs.
double lz4_seconds(const Session& session, std::size_t& content) {
  std::array<std::vector<char>, IO::kSessionBlockCount> blocks, packed;
  content = 0;
  for (int i = 0; i < IO::kSessionBlockCount; ++i) {
    IO::VectorOutputStream stream;
    IO::BlockOutputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
    IO::session_block_writers()[i](session, archive);
    blocks[i] = std::move(stream.bytes);
    content += blocks[i].size();
    packed[i].resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(blocks[i].size()))));
  }
  auto run = [&] {
    for (int i = 0; i < IO::kSessionBlockCount; ++i)
      LZ4_compress_default(blocks[i].data(), packed[i].data(), static_cast<int>(blocks[i].size()),
                           static_cast<int>(packed[i].size()));
  };
  run();
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

double last_ratio = 0;

void BM_AutoSaveBeforeComputation(benchmark::State& state) {
  static const std::unique_ptr<Session> session = make_cylinder_session();
  std::size_t content = 0;
  const double ceiling = lz4_seconds(*session, content);
  AutosaveBase base(*session);
  // One autosave outside the timed region: folders exist and the file's pages are warm.
  { KestUtil::ScopeGuard warm = quorlitex::create_auto_save(IO::AutoSaveType::Compute); }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      KestUtil::ScopeGuard guard = quorlitex::create_auto_save(IO::AutoSaveType::Compute);
      benchmark::DoNotOptimize(guard);
    }
    seconds += seconds_since(start);
  }
  if (!quorlitex::read_autosave_record().path.isEmpty()) state.SkipWithError("the record was not cleared");
  const double per_run = seconds / static_cast<double>(state.iterations());
  std::size_t triangles = 0;
  for (const auto& face : session->m_model.m_faces) triangles += face.triangles.size();
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["block_MB"] = static_cast<double>(content) / 1e6;
  state.counters["lz4_ms"] = ceiling * 1e3;
  state.counters["vs_lz4"] = ceiling / per_run;
  last_ratio = ceiling / per_run;
}
BENCHMARK(BM_AutoSaveBeforeComputation)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("autosave vs raw LZ4 of the same bytes: %.3f of the ceiling's speed\n", last_ratio);
  return 0;
}
