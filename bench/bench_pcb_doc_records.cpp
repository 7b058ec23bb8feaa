// Reading a generated 50 MB ASCII PcbDoc file (20,000 placed components with embedded bodies,
// 500 clearance rules, the rest track records) through the record reader for the kinds the
// model and rule readers ask for, and through both readers. The ceiling is a plain line split
// of the same bytes (reading the file and cutting it into line views), once per read of the
// file; `vs_line_split` is the reader's time over the split's. Ceiling: 4.0.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"
#include "foundation/fileformats/FileBytes.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;
using namespace KestECAD;

namespace {

constexpr std::size_t pcb_bench_bytes = 50u * 1024u * 1024u;
constexpr int pcb_bench_components = 20000;
constexpr int pcb_bench_rules = 500;
// Only reported next to the measured ratio; exceeding it does not make the run fail.
constexpr double pcb_bench_ceiling = 4.0;

// Builds the file in memory: the board record, the rules, each component followed by its body,
// then tracks as filler up to the target size. The contents depend only on the constants, so every
// run reads the same bytes.
std::string pcb_bench_text() {
  std::string out;
  // The last track may pass the target, but a record is at most 511 characters, so the extra 4096
  // bytes spare a reallocation.
  out.reserve(pcb_bench_bytes + 4096);
  out += "|RECORD=Board|FILENAME=bench.PcbDoc|KIND=Protel_Advanced_PCB|VERSION=5.01\r\n";
  char buf[512];
  // Even rules name the outer layer class and odd ones the inner. Priorities cycle through 1 to 7
  // and gaps through 5 to 24 mil.
  for (int i = 0; i < pcb_bench_rules; ++i) {
    std::snprintf(buf, sizeof buf,
                  "|RECORD=DXPRule|SELECTION=FALSE|LAYER=UNKNOWN|RULEKIND=Clearance|NETSCOPE=DifferentNets|"
                  "LAYERKIND=SameLayer|SCOPE1EXPRESSION=InNetClass('C%d') and InLayerClass('autoGen_%sLayer')|"
                  "SCOPE2EXPRESSION=All|NAME=Clearance_%d|ENABLED=TRUE|PRIORITY=%d|GAP=%dmil|GENERICCLEARANCE=%dmil\r\n",
                  i, i % 2 ? "Inner" : "Outer", i, i % 7 + 1, 5 + i % 20, 5 + i % 20);
    out += buf;
  }
  // Places 400 components per row at a step of 10 mil, so number 401 lies at X = 110, Y = 110.
  // Names repeat after 200, which gives 100 components for each package and the 200 model entries
  // checked further down.
  for (int i = 0; i < pcb_bench_components; ++i) {
    std::snprintf(buf, sizeof buf,
                  "|RECORD=Component|ID=%d|SELECTION=FALSE|LAYER=%s|LOCKED=FALSE|X=%dmil|Y=%dmil|"
                  "PATTERN=PKG %d|NAMEON=TRUE|COMMENTON=FALSE|ROTATION= 9.00000000000000E+0001|HEIGHT=50mil\r\n",
                  i, i % 3 ? "TOP" : "BOTTOM", 100 + i % 400 * 10, 100 + i / 400 * 10, i % 200);
    out += buf;
    // The body names its component by the ID written just above and repeats its position and
    // package number.
    std::snprintf(buf, sizeof buf,
                  "|RECORD=ComponentBody|COMPONENT=%d|MODEL.EMBED=TRUE|MODEL.NAME=pkg_%d.step|"
                  "MODEL.2D.X=%dmil|MODEL.2D.Y=%dmil|MODEL.3D.DZ=0mil|MODEL.3D.ROTX=0.000|MODEL.3D.ROTY=0.000|"
                  "MODEL.3D.ROTZ=0.000|BODYPROJECTION=0|IDENTIFIER=\r\n",
                  i, i % 200, 100 + i % 400 * 10, 100 + i / 400 * 10);
    out += buf;
  }
  // The size is tested before each record, so the text ends on a whole line at or just above the
  // target.
  for (int i = 0; out.size() < pcb_bench_bytes; ++i) {
    std::snprintf(buf, sizeof buf,
                  "|RECORD=Track|INDEXFORSAVE=%d|SELECTION=FALSE|LAYER=TOP|LOCKED=FALSE|POLYGONOUTLINE=FALSE|"
                  "USERROUTED=TRUE|UNIONINDEX=0|X1=%dmil|Y1=%dmil|X2=%dmil|Y2=%dmil|WIDTH=10mil|NET=%d\r\n",
                  i, i % 5000, i / 5000, i % 5000 + 20, i / 5000, i % 300);
    out += buf;
  }
  return out;
}

struct PcbBenchFile {
  // The process id in the name keeps benchmark processes running at the same time from overwriting
  // each other's file.
  fs::path path = fs::temp_directory_path() / ("bench_pcb_doc_" + std::to_string(::getpid()) + ".PcbDoc");
  PcbBenchFile() {
    const std::string text = pcb_bench_text();
    // Binary mode writes the \r\n line ends unchanged. The stream is flushed and closed when the
    // constructor returns, before anyone reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~PcbBenchFile() {
    std::error_code ec;
    // The error_code overload is used so that a failed removal does not throw out of the
    // destructor.
    fs::remove(path, ec);
  }
};

// Generated on the first call and shared by both benchmarks; the file is removed when the static
// object is destroyed at normal program exit.
const PcbBenchFile& pcb_bench_file() {
  static const PcbBenchFile file;
  return file;
}

// The ceiling: the file's bytes cut into line views.
double pcb_bench_line_split_seconds(const fs::path& path) {
  // The clock starts before the file is read, because the readers being compared also start from a
  // path.
  const auto t0 = std::chrono::steady_clock::now();
  const std::optional<std::string> bytes = KestUtil::read_file_bytes(path);
  std::vector<std::string_view> lines;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    // The views in `lines` point into `bytes`, so they must not outlive this function.
    const std::size_t end = rest.find_first_of("\r\n");
    lines.push_back(rest.substr(0, end));
    // The last line has no line end; it was stored whole by the substr above, and nothing is left
    // to cut.
    if (end == std::string_view::npos) break;
    // Treats \r\n as one line end and a lone \r or \n as another, checking the bounds before
    // looking at the second character. "a\r\nb" skips 2 characters and yields "a" and "b", with no
    // empty line between.
    rest = rest.substr(end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1));
  }
  benchmark::DoNotOptimize(lines.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `reads`: how often one call reads the file; the ceiling splits it as often.
template <class Read>
void pcb_bench_run(benchmark::State& state, const char* name, int reads, Read read) {
  // The first call generates the file, which therefore happens outside the timed loop.
  const fs::path& path = pcb_bench_file().path;
  const std::wstring wide = KestUtil::from_path(path);
  // Warm the page cache and the allocator once outside the timed runs.
  read(wide);
  pcb_bench_line_split_seconds(path);
  // Reader and split are timed by separate clocks within the same iteration, so both see similar
  // machine conditions. The library's own time covers the two together; the reader's cost is to be
  // taken from `vs_line_split`.
  double reader_seconds = 0.0, split_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    read(wide);
    reader_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // With reads = 2, a reader time of 0.4 s against two splits of 0.05 s gives a ratio of 4.0.
    for (int r = 0; r < reads; ++r) split_seconds += pcb_bench_line_split_seconds(path);
  }
  const double ratio = split_seconds > 0.0 ? reader_seconds / split_seconds : 0.0;
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["vs_line_split"] = ratio;
  state.counters["ceiling"] = pcb_bench_ceiling;
  std::printf("%s: %.2f times a plain line split (ceiling %.1f)\n", name, ratio, pcb_bench_ceiling);
}

void BM_PcbDocRecords(benchmark::State& state) {
  pcb_bench_run(state, "records", 1, [](const std::wstring& path) {
    auto import = make_pcb_doc_import(path);
    const auto records = read_pcb_doc_records(*import, {L"Component", L"ComponentBody", L"DXPRule"});
    // Stops the program if the component count is off, so that a reader dropping records cannot
    // pass for a fast one.
    if (records->records_of(L"Component")->size() != static_cast<std::size_t>(pcb_bench_components))
      std::abort();
    benchmark::DoNotOptimize(records.get());
  });
}

void BM_PcbDocModelsAndRules(benchmark::State& state) {
  // Each of the two readers gets an import of its own, hence two reads of the file per call.
  pcb_bench_run(state, "models and rules", 2, [](const std::wstring& path) {
    const EdaNameMatchings models = read_pcb_doc_component_models(make_pcb_doc_import(path));
    const auto rules = read_pcb_doc_clearance_rules(make_pcb_doc_import(path));
    // Checks the results on every call: one entry per distinct package, and two rules out of the
    // 500 records.
    if (models.entries().size() != 200 || rules.size() != 2) std::abort();
    benchmark::DoNotOptimize(rules.data());
  });
}

}  // namespace

// A fixed count of three keeps the run short, as each iteration goes through the 50 MB file
// several times or more than once.
BENCHMARK(BM_PcbDocRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PcbDocModelsAndRules)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
