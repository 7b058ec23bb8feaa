// Session files: saving and loading generated sessions through in-memory streams. Argument 0:
// 64 cylinder parts placed once each, about 10^6 triangles in the combined mesh, the part
// meshes, and 10,000 stored paths of 8 segments with comments. Argument 1: 1,000 unit boxes
// on a plate after "Apply Meta Data" and a computation of clearance and creepage between
// neighbours (the road of bench_road_thousand_parts).
//
// Throughput is counted in the blocks' uncompressed bytes. Saving writes into an output
// stream whose buffer is kept from run to run. Ceiling: raw LZ4 (level 1) on warm buffers,
// compressing those same block bytes (beside saving) and decompressing them (beside loading),
// each timed after every save or load in the same iterations and averaged alike; the
// counters give the fraction of the ceiling's speed reached (1 = as fast). Freed memory is kept by the process (as in the other benchmarks), and loads are
// timed after two untimed ones, so warm runs are not timed on page faults. The first load of
// each session in the process is reported apart (cold_*): its time and page faults beside LZ4
// decompressing into freshly mapped buffers. Peak memory is the process's maximum resident
// set size (getrusage) after the runs. The block benchmarks time one content function alone
// against LZ4 on that block's bytes (writing: arguments block number and session; reading:
// the mesh and the results of the cylinder session); reading the results first loads the meta data and
// domains blocks, outside the timed region (the mesh is not needed).

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"

namespace {

using namespace QuorlitexCore;

constexpr int kParts = 64;
constexpr int kCylinderSegments = 3907;  // 4 * 3907 - 4 triangles per cylinder
constexpr std::size_t kPaths = 10000;
constexpr int kSegmentsPerPath = 8;
constexpr int kComments = 100;


std::unique_ptr<Session> make_cylinder_session() {
  auto session = create_session();
  session->reset_domains();
  auto& mesh = session->m_model;
  const KestGeometryTest::TestSolid cylinder =
      KestGeometryTest::make_cylinder(1.0, 2.0, kCylinderSegments);
  for (int i = 0; i < kParts; ++i) {
    const int part =
        KestGeometryTest::add_test_part(mesh, cylinder, "cylinder " + std::to_string(i));
    KestGeometryTest::append_compact_body(cylinder.translated({3.0 * (i % 8), 3.0 * (i / 8), 0}),
                                          mesh, part,
                                          static_cast<int>(mesh.m_components.size()) - 1);
  }
  if (mesh.m_assemblies.empty()) QuorlitexCore::IO::add_default_assembly(mesh);

  auto& domain = session->current_domain();
  auto& nets = domain.electric_nets();
  for (int i = 0; i < 8; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  nets.rebuild_entities();
  const auto& config = domain.configs().emplace_back(L"Configuration");
  ComputationResults& results = session->m_computation_results[{domain.uid(), config.uid()}];
  results.paths.resize(kPaths);
  for (std::size_t i = 0; i < kPaths; ++i) {
    PathResult& p = results.paths[i];
    p.first_entity = static_cast<int>(i % 8);
    p.second_entity = static_cast<int>((i + 1) % 8);
    p.evaluation_ids = {p.first_entity, p.second_entity};
    for (int s = 0; s < kSegmentsPerPath; ++s) {
      const double x = static_cast<double>(i) * 0.001 + s;
      p.path.segments.emplace_back(
          KestGeometry::Vec3{x, 0.5, 1.0}, KestGeometry::Vec3{x + 1, 0.5, 1.0},
          static_cast<std::uint32_t>(i * 8 + s), static_cast<std::uint32_t>(i * 8 + s + 1));
    }
    p.path.length = kSegmentsPerPath;
    p.path.groove_width = 1.0;
    p.details.context = kPathCreepage;
    p.details.value = 0;
    p.details.conductors = {{p.first_entity, L"Top"}, {p.second_entity, std::nullopt}};
    p.comment_ids = {static_cast<std::uint32_t>(i % kComments)};
    p.path_id = static_cast<std::uint32_t>(i);
  }
  results.next_path_id = static_cast<std::int32_t>(kPaths);
  for (int c = 0; c < kComments; ++c) {
    PathComment& comment = results.comments.emplace_back();
    comment.author = L"bench";
    comment.created = {2023, 5, 6, 7, 8, 9};
    comment.text = L"comment " + std::to_wstring(c);
    comment.id = c;
    comment.use_count = static_cast<std::uint32_t>(kPaths / kComments);
  }
  results.next_comment_id = kComments;
  return session;
}

// 1,000 unit boxes 0.5 apart on an insulating plate, every right and rear neighbour pair
// required at 1.0, meta data applied and both kinds computed.
std::unique_ptr<Session> make_box_session() {
  using KestGeometry::Vec3;
  constexpr int kBoxes = 1000, kColumns = 32;
  constexpr double kPitch = 1.5;
  const int rows = (kBoxes + kColumns - 1) / kColumns;
  QuorlitexCoreTest::TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(kColumns * kPitch + 0.5, rows * kPitch + 0.5, 0),
                                 KestGeometryTest::FaceStyle::Polygons),
      600};
  QuorlitexCoreTest::TestPart box{
      KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), 0};
  box.offsets.clear();
  for (int i = 0; i < kBoxes; ++i)
    box.offsets.emplace_back(0.5 + kPitch * (i % kColumns), 0.5 + kPitch * (i / kColumns), 0);
  auto session = create_session();
  QuorlitexCoreTest::add_test_parts(session->m_model, {plate, box});
  if (session->m_model.m_assemblies.empty()) QuorlitexCore::IO::add_default_assembly(session->m_model);
  session->reset_domains();
  refresh_visibility_state(*session);
  auto meta = Meta::make_meta_controller([](Session&) {}, [](auto&, KestUtil::ProgressObserver&) {});
  meta->auto_save_signal.connect([](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  QuorlitexCoreTest::QuietObserver observer;
  if (meta->meta_apply(*session, observer) != KestUtil::FinishState::Ok) std::abort();
  for (auto& net : session->current_domain().electric_nets().nets()) {
    net.set_kind_potential();
    net.set_rated_voltage_raw(23000);
  }
  meta->apply_nets(*session);
  make_config_controller()->create_default_configurations(*session);
  KestElectrics::Config& config = session->current_domain().configs().front();
  KestElectrics::Context& context = config.contexts().front();
  // Neighbours by net order: the boxes' nets follow the grid.
  const int nets = static_cast<int>(session->current_domain().electric_nets().nets().size());
  for (int a = 0; a < nets; ++a) {
    for (const int b : {a + 1, a + kColumns}) {
      if (b >= nets || (b == a + 1 && b % kColumns == 0)) continue;
      context.set_value(1, a, b, 1.0);
      context.set_value(3, a, b, 1.0);
    }
  }
  config.set_computation_options(KestElectrics::ComputationOptions{
      KestElectrics::ComputationOptions::AllSources, std::nullopt,
      KestElectrics::ComputationOptions::Clearance | KestElectrics::ComputationOptions::Creepage});
  ComputationControllerImpl controller;
  controller.apply_options(ComputationSettings{4, 0.4, 0.4, false});
  controller.auto_save_signal.connect([](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  QuorlitexCoreTest::QuietObserver compute_observer;
  controller.compute(*session, compute_observer, nullptr, build_computation_request(*session));
  if (compute_observer.finish_state() != KestUtil::FinishState::Ok) std::abort();
  return session;
}

constexpr int kSessions = 2;

const Session& session(int which = 0) {
  static std::array<std::unique_ptr<Session>, kSessions> s;
  if (!s[which]) s[which] = which == 0 ? make_cylinder_session() : make_box_session();
  return *s[which];
}

const std::string& file_bytes(int which = 0) {
  static std::array<std::string, kSessions> bytes;
  if (bytes[which].empty()) {
    std::ostringstream out;
    IO::serialize(out, session(which), KestUtil::never_cancel);
    bytes[which] = out.str();
  }
  return bytes[which];
}

using BlockBytes = std::array<std::vector<char>, IO::kSessionBlockCount>;

// The uncompressed content of the five blocks, as their writers produce it.
const BlockBytes& block_bytes(int which = 0) {
  static std::array<std::unique_ptr<BlockBytes>, kSessions> blocks;
  if (!blocks[which]) {
    blocks[which] = std::make_unique<BlockBytes>();
    for (int i = 0; i < IO::kSessionBlockCount; ++i) {
      IO::VectorOutputStream stream;
      IO::BlockOutputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
      IO::session_block_writers()[i](session(which), archive);
      (*blocks[which])[i] = std::move(stream.bytes);
    }
  }
  return *blocks[which];
}

std::size_t content_size(int which = 0) {
  std::size_t total = 0;
  for (const auto& b : block_bytes(which)) total += b.size();
  return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return seconds_since(start);
}

template <class F>
double best_seconds(F&& f) {
  f();
  double best = 1e9;
  for (int run = 0; run < 5; ++run) best = std::min(best, seconds_of(f));
  return best;
}

struct Lz4Ceiling {
  double compress_seconds = 0, decompress_seconds = 0;
};

// LZ4 over the blocks [first, last) of one session.
Lz4Ceiling measure_lz4(int first, int last, int which = 0) {
  Lz4Ceiling c;
  const auto& blocks = block_bytes(which);
  std::array<std::vector<char>, IO::kSessionBlockCount> packed, unpacked;
  std::array<int, IO::kSessionBlockCount> packed_size{};
  for (int i = first; i < last; ++i) {
    packed[i].resize(
        static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(blocks[i].size()))));
    unpacked[i].resize(blocks[i].size());
  }
  c.compress_seconds = best_seconds([&] {
    for (int i = first; i < last; ++i)
      packed_size[i] = LZ4_compress_default(blocks[i].data(), packed[i].data(),
                                            static_cast<int>(blocks[i].size()),
                                            static_cast<int>(packed[i].size()));
  });
  c.decompress_seconds = best_seconds([&] {
    for (int i = first; i < last; ++i) {
      const int size = static_cast<int>(blocks[i].size());
      if (LZ4_decompress_safe(packed[i].data(), unpacked[i].data(), packed_size[i], size) != size)
        std::abort();
    }
  });
  return c;
}


// Minor page faults of the process so far: fresh memory touched for the first time.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void report(benchmark::State& state, double seconds, double ceiling_seconds, std::size_t content,
            int which = 0) {
  const double per_run = seconds / static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(content);
  state.counters["MB_per_s"] = bytes / per_run / 1e6;
  state.counters["lz4_MB_per_s"] = bytes / ceiling_seconds / 1e6;
  state.counters["vs_lz4"] = ceiling_seconds / per_run;
  state.counters["block_MB"] = bytes / 1e6;
  state.counters["file_MB"] = static_cast<double>(file_bytes(which).size()) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// LZ4 level 1 over one session's blocks [first, last): compressing them, and decompressing
// what it packed, into buffers kept from call to call (the decompression's made and warmed at
// its first call).
class Lz4Blocks {
 public:
  Lz4Blocks(int which, int first, int last) : m_blocks(block_bytes(which)), m_first(first), m_last(last) {
    for (int i = first; i < last; ++i)
      m_packed[i].resize(
          static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(m_blocks[i].size()))));
    compress();  // warm
  }
  double compress_seconds() { return seconds_of([this] { compress(); }); }
  double decompress_seconds() {
    if (!m_unpacked_ready) {
      for (int i = m_first; i < m_last; ++i) m_unpacked[i].resize(m_blocks[i].size());
      decompress();  // warm
      m_unpacked_ready = true;
    }
    return seconds_of([this] { decompress(); });
  }

 private:
  void compress() {
    for (int i = m_first; i < m_last; ++i) {
      m_packed_size[i] = LZ4_compress_default(m_blocks[i].data(), m_packed[i].data(),
                                              static_cast<int>(m_blocks[i].size()),
                                              static_cast<int>(m_packed[i].size()));
      if (m_packed_size[i] <= 0) std::abort();
    }
  }
  void decompress() {
    for (int i = m_first; i < m_last; ++i) {
      const int size = static_cast<int>(m_blocks[i].size());
      if (LZ4_decompress_safe(m_packed[i].data(), m_unpacked[i].data(), m_packed_size[i], size) != size)
        std::abort();
    }
  }

  const BlockBytes& m_blocks;
  int m_first, m_last;
  std::array<std::vector<char>, IO::kSessionBlockCount> m_packed, m_unpacked;
  std::array<int, IO::kSessionBlockCount> m_packed_size{};
  bool m_unpacked_ready = false;
};

// The ceiling is timed in the same iterations as the save, right after each one, and both
// are averaged alike: a change of the machine's load between them moves both. The
// benchmark's time column is the save's.
void BM_SaveSession(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Lz4Blocks lz4(which, 0, IO::kSessionBlockCount);
  // The output stream holds room for the file and keeps it from run to run (warm, as the
  // ceiling's buffers): each run writes over the previous file from its first byte.
  std::ostringstream out(std::string(file_bytes(which).size(), '\0'));
  out.seekp(0);
  IO::serialize(out, session(which), KestUtil::never_cancel);  // warm
  double seconds = 0, ceiling_seconds = 0;
  for (auto _ : state) {
    out.seekp(0);
    const auto start = std::chrono::steady_clock::now();
    IO::serialize(out, session(which), KestUtil::never_cancel);
    const double save = seconds_since(start);
    state.SetIterationTime(save);
    seconds += save;
    ceiling_seconds += lz4.compress_seconds();
  }
  if (out.str() != file_bytes(which)) state.SkipWithError("saving twice gave different bytes");
  report(state, seconds, ceiling_seconds / static_cast<double>(state.iterations()),
         content_size(which), which);
}

// The first open of the process, once per session: its time and page faults, beside LZ4
// decompressing the same blocks into freshly mapped buffers (each page touched for the first
// time, as the open's memory is).
struct ColdOpen {
  double load_seconds = 0, lz4_seconds = 0;
  long load_faults = 0, lz4_faults = 0;
};

double lz4_into_fresh_buffers(int which, long& faults) {
  const auto& blocks = block_bytes(which);
  std::array<std::vector<char>, IO::kSessionBlockCount> packed;
  std::array<int, IO::kSessionBlockCount> packed_size{};
  for (int i = 0; i < IO::kSessionBlockCount; ++i) {
    const int size = static_cast<int>(blocks[i].size());
    packed[i].resize(static_cast<std::size_t>(LZ4_compressBound(size)));
    packed_size[i] = LZ4_compress_default(blocks[i].data(), packed[i].data(), size,
                                          static_cast<int>(packed[i].size()));
  }
  std::array<void*, IO::kSessionBlockCount> fresh{};
  const long faults_before = page_faults();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < IO::kSessionBlockCount; ++i) {
    const int size = static_cast<int>(blocks[i].size());
    if (size == 0) continue;
    fresh[i] = ::mmap(nullptr, blocks[i].size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh[i] == MAP_FAILED) std::abort();
    if (LZ4_decompress_safe(packed[i].data(), static_cast<char*>(fresh[i]), packed_size[i],
                            size) != size)
      std::abort();
  }
  const double seconds = seconds_since(start);
  faults = page_faults() - faults_before;
  for (int i = 0; i < IO::kSessionBlockCount; ++i)
    if (fresh[i] != nullptr) ::munmap(fresh[i], blocks[i].size());
  return seconds;
}

// Opens of each session so far in the process.
std::array<int, kSessions> opens{};

void open_once(int which) {
  auto loaded = create_session();
  std::istringstream in(file_bytes(which));
  IO::deserialize(in, *loaded, KestUtil::never_cancel);
  ++opens[which];
}

const ColdOpen& cold_open(int which) {
  static std::array<std::unique_ptr<ColdOpen>, kSessions> cold;
  if (!cold[which]) {
    cold[which] = std::make_unique<ColdOpen>();
    ColdOpen& c = *cold[which];
    file_bytes(which);
    c.lz4_seconds = lz4_into_fresh_buffers(which, c.lz4_faults);
    const long faults_before = page_faults();
    const auto start = std::chrono::steady_clock::now();
    open_once(which);
    c.load_seconds = seconds_since(start);
    c.load_faults = page_faults() - faults_before;
  }
  return *cold[which];
}

// Warm opens are timed after two untimed ones: the heap has grown to what an open takes, as
// the ceiling's buffers are warm. The ceiling is timed right after each open, in the same
// iterations, and both are averaged alike (as for the save). The first open of the process is
// reported beside them (cold_*), with LZ4 into fresh buffers as its ceiling.
void BM_LoadSession(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Lz4Blocks lz4(which, 0, IO::kSessionBlockCount);
  const ColdOpen& cold = cold_open(which);
  while (opens[which] < 2) open_once(which);
  std::istringstream in(file_bytes(which));
  double seconds = 0, ceiling_seconds = 0;
  long faults = 0;
  for (auto _ : state) {
    auto loaded = create_session();
    in.clear();
    in.seekg(0);
    const long faults_before = page_faults();
    const auto start = std::chrono::steady_clock::now();
    IO::deserialize(in, *loaded, KestUtil::never_cancel);
    seconds += seconds_since(start);
    faults += page_faults() - faults_before;
    benchmark::DoNotOptimize(loaded.get());
    ceiling_seconds += lz4.decompress_seconds();
  }
  report(state, seconds, ceiling_seconds / static_cast<double>(state.iterations()), content_size(which),
         which);
  state.counters["page_faults"] =
      static_cast<double>(faults) / static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(content_size(which));
  state.counters["cold_ms"] = cold.load_seconds * 1e3;
  state.counters["cold_MB_per_s"] = bytes / cold.load_seconds / 1e6;
  state.counters["cold_page_faults"] = static_cast<double>(cold.load_faults);
  state.counters["cold_lz4_ms"] = cold.lz4_seconds * 1e3;
  state.counters["cold_lz4_page_faults"] = static_cast<double>(cold.lz4_faults);
  state.counters["cold_vs_lz4"] = cold.lz4_seconds / cold.load_seconds;
  // Whether saving what was loaded gives the same bytes (1), and where they first differ.
  auto loaded = create_session();
  in.clear();
  in.seekg(0);
  IO::deserialize(in, *loaded, KestUtil::never_cancel);
  std::ostringstream again;
  IO::serialize(again, *loaded, KestUtil::never_cancel);
  const std::string& saved = file_bytes(which);
  const std::string resaved = again.str();
  state.counters["resaved_same"] = resaved == saved ? 1 : 0;
  if (resaved != saved) {
    const auto at = std::mismatch(saved.begin(), saved.end(), resaved.begin(), resaved.end());
    state.counters["resaved_differs_at"] = static_cast<double>(at.first - saved.begin());
  }
}

// Arguments: block, session. The ceiling is timed beside each run, as in BM_SaveSession.
void BM_WriteBlock(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  const IO::BlockWriter& writer = IO::session_block_writers()[block];
  Lz4Blocks lz4(which, block, block + 1);
  {
    IO::VectorOutputStream warm;
    IO::BlockOutputArchive archive(warm, KestUtil::never_cancel, kSessionFormatVersion);
    writer(session(which), archive);
  }
  double seconds = 0, ceiling_seconds = 0;
  for (auto _ : state) {
    IO::VectorOutputStream stream;
    IO::BlockOutputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
    const auto start = std::chrono::steady_clock::now();
    writer(session(which), archive);
    const double write = seconds_since(start);
    state.SetIterationTime(write);
    seconds += write;
    benchmark::DoNotOptimize(stream.bytes.data());
    ceiling_seconds += lz4.compress_seconds();
  }
  report(state, seconds, ceiling_seconds / static_cast<double>(state.iterations()),
         block_bytes(which)[block].size(), which);
}

void BM_ReadBlock(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const Lz4Ceiling ceiling = measure_lz4(block, block + 1);
  const auto& blocks = block_bytes();
  double seconds = 0;
  for (auto _ : state) {
    auto loaded = create_session();
    loaded->reset_domains();
    for (int i = block == 0 ? 0 : 1; i <= block; ++i) {
      KestUtil::ArrayInputStream stream(blocks[i].data(), blocks[i].size());
      IO::BlockInputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
      const auto start = std::chrono::steady_clock::now();
      IO::session_block_readers()[i](*loaded, archive);
      if (i == block) seconds += seconds_since(start);
    }
    benchmark::DoNotOptimize(loaded.get());
  }
  report(state, seconds, ceiling.decompress_seconds, blocks[block].size());
}

// The boxes first: their session is saved and opened on a heap that the cylinder session's
// millions of small records have not passed through yet, as in a program that opens it.
BENCHMARK(BM_SaveSession)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseManualTime();
BENCHMARK(BM_LoadSession)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSession)->Arg(0)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseManualTime();
BENCHMARK(BM_LoadSession)->Arg(0)->Unit(benchmark::kMillisecond);
// The mesh and the results of the cylinder session; every block of the boxes.
BENCHMARK(BM_WriteBlock)
    ->Args({0, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ReadBlock)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process, so that warm runs reuse it as the ceiling's warm
  // buffers are reused: on these machines a fresh page costs tens of microseconds. Blocks
  // beyond the largest mapping threshold (32 MiB: the compact mesh's element arrays) would
  // otherwise be mapped afresh, and cleared by the kernel, on every load.
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_MMAP_MAX, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
