// Converting a parsed ODB++ job of 1,000,000 features (pads, lines, arcs, texts and surfaces
// with attribute texts, spread over four layers) into the importer's Qt records. Counters:
// features per second, the growth of the resident peak during the first conversion
// (`peak_rss_mb`), and the ratio of a deep copy of the same reader records (every feature
// object and string copied once: the ceiling, nothing can be converted faster than it is
// copied) to the conversion's time (`vs_copy`, ceiling 1.0; the target is at least 0.33).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"

using namespace KestECAD;

namespace {

// A job is built directly in memory, with no parsing, and each iteration converts it and then
// copies the same records deeply as the yardstick. Results of the previous round are freed while
// the library's timer is paused, so neither step pays for that. The first round supplies the
// memory figure and, when there is more than one round, is left out of both time sums. The
// conversion is checked by counting the features it produced. The peak is read from the process's
// high-water mark, which never falls, so it has to be sampled right around the first conversion.
long bench_records_peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The remainder of i by 5 picks the kind, so each kind makes up a fifth of a layer. Fields not set
// here keep their defaults. The net and attributes are set once after the switch, which works
// because every case, the default included, leaves an object in made.
std::shared_ptr<FeaturesElement> bench_records_feature(int i) {
  const double x = (i % 1000) * 0.5, y = (i / 1000) * 0.5;
  std::shared_ptr<FeaturesElement> made;
  switch (i % 5) {
    case 0: {
      auto pad = std::make_shared<FeaturesPad>(i + 8);
      pad->centre_x = x;
      pad->centre_y = y;
      pad->symbol = 1;
      made = pad;
      break;
    }
    case 1: {
      auto line = std::make_shared<FeaturesLine>(i + 8);
      line->start_x = x;
      line->end_x = x + 1;
      line->start_y = line->end_y = y;
      made = line;
      break;
    }
    case 2: {
      auto arc = std::make_shared<FeaturesArc>(i + 8);
      arc->start_x = x;
      arc->end_x = x + 1;
      arc->centre_x = x + 0.5;
      // The arcs have i = 2, 7, 12 and so on, so the low bit alternates between 0 and 1 and both
      // directions occur.
      arc->direction = static_cast<std::uint8_t>(i & 1);
      made = arc;
      break;
    }
    case 3: {
      auto text = std::make_shared<FeaturesText>(i + 8);
      text->position_x = x;
      // The number makes the texts differ from feature to feature: R3, R8, R13.
      text->text = L"R" + std::to_wstring(i);
      made = text;
      break;
    }
    default: {
      auto surface = std::make_shared<FeaturesSurface>(i + 8);
      FeaturesPolygon polygon;
      // The contour is a triangle: it begins at (x, y), and its third segment returns there to
      // close it.
      polygon.push_back(std::make_shared<FeaturesSurfaceBeginElement>(i + 9, false, x, y));
      polygon.push_back(std::make_shared<FeaturesSurfaceSegmentElement>(i + 10, x + 1, y));
      polygon.push_back(std::make_shared<FeaturesSurfaceSegmentElement>(i + 11, x + 1, y + 1));
      polygon.push_back(std::make_shared<FeaturesSurfaceSegmentElement>(i + 12, x, y));
      surface->polygons.push_back(std::move(polygon));
      made = surface;
      break;
    }
  }
  made->net = i % 97;
  // Two short texts per feature add string work to both the conversion and the copy. The second
  // runs from 1=0 to 1=12.
  made->attributes.assignments = {L"0", L"1=" + std::to_wstring(i % 13)};
  made->attributes.id = i;
  return made;
}

OdbJob bench_records_job(int features) {
  OdbJob job;
  job.job_name = L"bench";
  job.steps.emplace_back().name = L"pcb";
  const int layers = 4;
  for (int l = 0; l < layers; ++l) {
    OdbLayer& layer = job.layers.emplace_back();
    layer.name = L"layer" + std::to_wstring(l);
    layer.type = OdbLayerType::Signal;
    OdbStepLayer& data = layer.step_layers.emplace_back();
    data.step_index = 0;
    data.placements.push_back({});
    // The keys 0 and 1 are the symbol numbers features refer to; the pads above use 1.
    data.features.symbols[0] = {3, 0, L"r10", 1};
    data.features.symbols[1] = {4, 1, L"rect20x10", 1};
    // The first layers take one feature more when the total does not divide by 4: 10 features
    // would give 3, 3, 2 and 2, while 1,000,000 gives 250,000 each.
    const int count = features / layers + (l < features % layers ? 1 : 0);
    data.features.features.reserve(static_cast<std::size_t>(count));
    // i starts again at 0 for each layer, so the layers repeat the same features, net numbers and
    // ids.
    for (int i = 0; i < count; ++i) data.features.features.push_back(bench_records_feature(i));
  }
  return job;
}

// The kind decides the cast, because a copy made through the base type would lose the fields of
// the derived one. Everything that is not a line, pad, arc or text is taken to be a surface, so a
// new kind needs its own case before the default.
std::shared_ptr<FeaturesElement> bench_records_clone(const FeaturesElement& feature) {
  switch (feature.kind) {
    case FeaturesElement::Line:
      return std::make_shared<FeaturesLine>(static_cast<const FeaturesLine&>(feature));
    case FeaturesElement::Pad:
      return std::make_shared<FeaturesPad>(static_cast<const FeaturesPad&>(feature));
    case FeaturesElement::Arc:
      return std::make_shared<FeaturesArc>(static_cast<const FeaturesArc&>(feature));
    case FeaturesElement::Text:
      return std::make_shared<FeaturesText>(static_cast<const FeaturesText&>(feature));
    default: {
      // The contour elements are copied too, as the conversion makes points of them.
      const auto& surface = static_cast<const FeaturesSurface&>(feature);
      // This copies the lists of polygons but only the pointers to their elements, which still
      // belong to the source as well. The loop below replaces each pointer in the copy and leaves
      // the source untouched.
      auto copy = std::make_shared<FeaturesSurface>(surface);
      for (auto& polygon : copy->polygons)
        for (auto& element : polygon) {
          const auto [x, y] = contour_element_point(*element);
          // Each element becomes a segment element, the opening one too, with its line number and
          // point kept. The arguments are read from the old element before the pointer is
          // replaced.
          element = std::make_shared<FeaturesSurfaceSegmentElement>(element->line, x, y);
        }
      return copy;
    }
  }
}

// The ceiling: the same feature records copied deeply, list by list.
std::size_t bench_records_copy(const OdbJob& job, std::vector<std::vector<std::shared_ptr<FeaturesElement>>>& out) {
  // Each layer must have at least one step layer, since the first is taken without a check;
  // bench_records_job adds exactly one.
  out.resize(job.layers.size());
  std::size_t copied = 0;
  for (std::size_t l = 0; l < job.layers.size(); ++l) {
    const auto& features = job.layers[l].step_layers[0].features.features;
    out[l].resize(features.size());
    for (std::size_t i = 0; i < features.size(); ++i) out[l][i] = bench_records_clone(*features[i]);
    copied += features.size();
  }
  return copied;
}

void BM_OdbRecordConversion(benchmark::State& state) {
  const int features = static_cast<int>(state.range(0));
  const OdbJob job = bench_records_job(features);
  double convert_seconds = 0.0, copy_seconds = 0.0;
  long peak_growth_kb = -1;
  std::unique_ptr<quorlitex::ODBInternal> records;
  std::vector<std::vector<std::shared_ptr<FeaturesElement>>> copies;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The increment stands on the left of the or, so it happens in every round. With 4 iterations,
    // rounds 2 to 4 count; with a single iteration that cold round has to count, or the sums would
    // stay zero.
    const bool warm = round++ > 0 || state.max_iterations == 1;
    // The old records and copies go before the new conversion starts, so their memory can be used
    // again and two rounds are never held at once.
    records.reset();
    copies.clear();
    records = std::make_unique<quorlitex::ODBInternal>(nullptr, nullptr);
    const long rss_before = bench_records_peak_rss_kb();
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    quorlitex::import_records(job, *records);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (warm) convert_seconds += seconds;
    benchmark::DoNotOptimize(records->layers.data());

    state.PauseTiming();
    // Only the first round sees a negative value here. Later rounds reuse freed memory and would
    // show little or no growth.
    if (peak_growth_kb < 0) peak_growth_kb = bench_records_peak_rss_kb() - rss_before;
    std::size_t converted = 0;
    // at(0) throws if a layer came out without a step, where an index would read past the end.
    for (const auto& layer : records->layers) converted += layer.steps.at(0).features.features.size();
    if (converted != static_cast<std::size_t>(features)) state.SkipWithError("the features were not all converted");
    // The converted records are freed before the copy is timed, so the copy too can draw on memory
    // already in use by the process.
    records.reset();
    const auto t1 = std::chrono::steady_clock::now();
    const std::size_t copied = bench_records_copy(job, copies);
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    if (warm) copy_seconds += copy;
    benchmark::DoNotOptimize(copied);
    state.ResumeTiming();
  }
  // This must match the rule for warm above: 4 iterations leave 3 counted rounds, and a single one
  // counts itself.
  const double warm_rounds = state.iterations() > 1 ? static_cast<double>(state.iterations() - 1) : 1.0;
  const double per_run = convert_seconds / warm_rounds;
  state.counters["warm_ms"] = per_run * 1e3;
  state.counters["features_per_s"] = features / per_run;
  state.counters["peak_rss_mb"] = static_cast<double>(peak_growth_kb) / 1024.0;
  // Both sums cover the same rounds, so their number cancels out. A copy of 0.2 s against a
  // conversion of 0.5 s gives 0.4, which meets the target.
  state.counters["vs_copy"] = copy_seconds / convert_seconds;
}

}  // namespace

// The first iteration touches fresh pages; the later ones reuse the freed memory.
BENCHMARK(BM_OdbRecordConversion)->Arg(1000000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_MAIN();
