// The documentation layout stream with a company logo of 1920 x 1080 pixels: the default
// layout written to memory and read back. Ceiling: one memcpy of the logo's pixels;
// `ratio` = time of one write and one read / memcpy time of the pixels.

#include <benchmark/benchmark.h>

#include <QImage>

#include <malloc.h>

#include <chrono>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "bench/MemcpyCeiling.h"

namespace {

void BM_DocuLayoutWithLogo(benchmark::State& state) {
  using namespace quorlitex;
  DocuChapterList chapters;
  build_default_layout(chapters, nullptr, [](const QString& key) { return key; });
  QImage logo(1920, 1080, QImage::Format_ARGB32);
  logo.fill(qRgba(30, 60, 90, 255));
  static_cast<DocuImage&>(*chapters[1]->children()[0]).set_image(QStringLiteral("logo.png"), logo);
  const std::size_t pixel_bytes = static_cast<std::size_t>(logo.sizeInBytes());
  std::string bytes;
  {
    std::ostringstream out(std::ios::binary);
    write_chapters(out, &chapters);
    bytes = out.str();
  }
  // Warm memory: freed picture buffers are reused instead of being returned to the system, and
  // one stream buffer serves every iteration (it always holds the same bytes).
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  std::stringstream io(bytes, std::ios::in | std::ios::out | std::ios::binary);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    io.clear();
    io.seekp(0);
    write_chapters(io, &chapters);
    io.seekg(0);
    std::istream& in = io;
    DocuChapterList back;
    if (!read_layout_file(in, back, nullptr)) state.SkipWithError("the layout did not read back");
    benchmark::DoNotOptimize(back.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
  state.counters["stream_bytes"] = static_cast<double>(bytes.size());
  state.counters["ratio"] = (seconds / static_cast<double>(state.iterations())) / memcpy_seconds(pixel_bytes);
}
BENCHMARK(BM_DocuLayoutWithLogo)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

}  // namespace

BENCHMARK_MAIN();
