// The automatic content of the default report layout (compact tables, cementations, excluded
// components, net groups, analysis summary and path sections without pictures) over a
// synthetic session of 200 nets and 10,000 stored paths. Ceiling: one compute_path_list over
// the same paths; `ratio` = time of the whole content / time of that path list.
// BM_ReportContentContextPerCall computes the report context at every element, as a run did
// before the context was shared: its ratio shows what the shared context saves.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/AutomaticContent.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace quorlitex;

// Measures what it costs to build the report's automatic content, in units of one path list
// computation. SyntheticReport fills a session with nets, one context, stored paths and
// components, then prepares an image generator with stubbed outputs and a default layout with its
// images switched off. Its build_all walks the layout's elements and sums the sections they yield,
// with one report context for the whole pass or a new one per call. The function run measures the
// ceiling on that same session first, warms up, and then times build_all.
constexpr int kNets = 200;
constexpr int kSources = 20;
constexpr int kTargetsEnd = 150;  // nets from kSources on are targets
constexpr int kPaths = 10000;
constexpr int kComponents = 2000;

// The generator receives gui, cancel and the session, so it is declared after them: members are
// destroyed in reverse order, and it goes before the objects it was given.
struct SyntheticReport {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  QuorlitexCore::OptionsAccess options;
  QTemporaryDir dir;
  KestUtil::ProgressObserver::CancelState cancel;
  QObject gui;
  std::unique_ptr<DocumentationImageGenerator> generator;
  DocuChapterList layout;

  SyntheticReport() {
    session->reset_domains();
    KestElectrics::Domain& domain = session->current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < kNets; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(L"N" + std::to_wstring(i));
    }
    // Groups of the last 50 nets, which no context names.
    for (int g = 0; g < 10; ++g) {
      nets.net_groups().emplace_back(L"G" + std::to_wstring(g));
      // The net index runs from 150 + 0 * 5 + 0 = 150 to 150 + 9 * 5 + 4 = 199, the last net.
      // Changing the number of groups or their size has to keep this within kNets.
      for (int m = 0; m < 5; ++m) nets.nets()[static_cast<std::size_t>(kTargetsEnd + g * 5 + m)].set_group_index(g);
    }
    // Has to follow the assignment of group indices, since the member lists are derived from them;
    // the entities are rebuilt next, before entity(i) is asked for below.
    nets.rebuild_group_members();
    nets.rebuild_entities();
    KestElectrics::Config& config = domain.configs().emplace_back(L"Configuration");
    std::vector<KestElectrics::EntityRef> sources, others;
    // Nets 0 to 19 become sources and 20 to 149 the others. The loops below use these same numbers
    // as entity indices.
    for (int i = 0; i < kTargetsEnd; ++i) (i < kSources ? sources : others).emplace_back(nets.entity(i));
    KestElectrics::Context context(L"Context", 0);
    context.set_entities(sources, others);
    context.set_cti_classes({KestElectrics::I, KestElectrics::IIIa});
    context.set_groove_width(1.0);
    context.set_altitude_correction({L"Alt", {{0, 1.0}, {2000, 1.14}, {3000, 1.29}}});
    for (int s = 0; s < kSources; ++s)
      for (int t = kSources; t < kTargetsEnd; ++t) {
        // The remainders vary the required values a little from target to target: 1.00 to 1.06 for
        // clearance and 2.00 to 2.04 for creepage.
        context.set_value(KestElectrics::Context::Clearance, s, t, 1.0 + 0.01 * (t % 7));
        for (int index = KestElectrics::Context::CreepageI; index <= KestElectrics::Context::CreepageIIIb; ++index)
          context.set_value(index, s, t, 2.0 + 0.01 * (t % 5));
      }
    // Read before the context is moved into the configuration; the view selection and every path
    // below refer to the context by this uid.
    const KestElectrics::ContextUid uid = context.uid();
    config.add_context(std::move(context));
    auto& view = session->m_session_view;
    // Selected from the outside in: the domain, then its configuration, then the context within
    // that.
    view.select_domain(domain.uid());
    view.select_config(config.uid());
    view.select_context(uid);

    // Paths sorted by their entity pair, three per pair until there are enough.
    auto& paths = session->m_computation_results[{domain.uid(), config.uid()}].paths;
    paths.reserve(kPaths);
    // Four values of k per pair, so 10,000 paths use 2,500 of the 20 * 130 = 2,600 pairs. The size
    // check in each loop header ends all three loops at the limit, in the middle of source 19,
    // after target 49.
    for (int s = 0; s < kSources && static_cast<int>(paths.size()) < kPaths; ++s)
      for (int t = kSources; t < kTargetsEnd && static_cast<int>(paths.size()) < kPaths; ++t)
        for (int k = 0; k < 4 && static_cast<int>(paths.size()) < kPaths; ++k) {
          QuorlitexCore::PathResult& p = paths.emplace_back();
          p.first_entity = s;
          p.second_entity = t;
          p.evaluation_ids = {s, t};
          // Chosen around the required values: k = 0 gives about 0.5, below every clearance set
          // above, and k = 2 about 1.1, above them all. The creepage lengths for k = 1 and k = 3,
          // about 0.8 and 1.4, stay below 2.
          p.path.length = 0.5 + 0.3 * k + 0.001 * (t % 11);
          // One straight segment along x whose end point is the length, so geometry and stored
          // length agree.
          p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {p.path.length, 0, 0})};
          p.details.context = k % 2 == 1 ? QuorlitexCore::kPathCreepage : QuorlitexCore::kPathClearance;
          if (k % 2 == 1) {
            p.path.groove_width = 1.0;
            p.details.optional_value = 600;
          }
          p.details.value = uid;
          p.details.conductors = {{s, std::nullopt}, {t, std::nullopt}};
          // The path is already in the vector, so ids start at 1 and follow the storage order.
          p.path_id = static_cast<std::uint32_t>(paths.size());
        }

    auto& mesh = session->m_model;
    mesh.m_parts.emplace_back().name = "Part";
    for (int c = 0; c < kComponents; ++c) {
      KestGeometry::KestComponent& component = mesh.m_components.emplace_back();
      component.part_index = 0;
      component.name = "C" + std::to_string(c);
    }
    // Pairs neighbours without overlap, (0, 1), (2, 3) and so on, 1,000 pairs in all; the bound on
    // c + 1 keeps the second index valid if the count is ever odd.
    for (int c = 0; c + 1 < kComponents; c += 2) mesh.m_cemented_components.emplace_back(c, c + 1);
    // Excludes 20 components, 0 to 1900 in steps of 100. Each is also the first of a cemented
    // pair, so both tables get entries for it.
    for (int c = 0; c < kComponents; c += 100) mesh.m_excluded_components.insert(c);

    generator = std::make_unique<DocumentationImageGenerator>(
        &gui, cancel, *session, dir.filePath(QStringLiteral("images")), dir.filePath(QStringLiteral("layout")), 1.0,
        true, [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    // Reports success without writing a file, which keeps picture output out of the measured time.
    generator->save_entity_picture = [](const ScreenshotParameter&, const QuorlitexCore::VisibilityState&) {
      return true;
    };
    // View pictures are queued; a full queue is rendered by a view that writes nothing.
    generator->select_view.connect([](const QuorlitexCore::SessionView&) {});
    generator->show_path_view.connect([](QuorlitexCore::View3D::PathViewType, std::optional<int>) {});
    generator->take_screenshot.connect([](const QString&, bool, std::pair<int, int>, double) { return true; });
    build_default_layout(layout, nullptr, [](const QString&) { return QString(); });
    // Tables only: pictures are the image generator's concern.
    for (const auto& chapter : layout)
      for (const auto& child : chapter->children())
        if (DocuGroup* g = child->as_group())
          for (const auto& option : g->children())
            if (option->kind() == DocuKind::Check && option->name() == QLatin1String("Include Images"))
              static_cast<DocuCheck*>(option.get())->set_checked(false);
  }

  // Every element with content, in layout order.
  std::vector<const DocuAbstract*> automatic_elements() const {
    // The pointers are borrowed from the layout and hold only while it is left unchanged. The role
    // is read only after has_role has confirmed that there is one.
    std::vector<const DocuAbstract*> out;
    for (const auto& chapter : layout)
      for (const auto& child : chapter->children())
        if (child->has_role() && replaces_element(child->role())) out.push_back(child.get());
    return out;
  }

  // The content of every element; the report context shared or computed per element.
  std::size_t build_all(bool shared) {
    AutomaticContentInputs in;
    in.options = &options;
    in.mode = DocumentationMode::Custom;
    in.generator = generator.get();
    std::size_t sections = 0;
    DocuCancel run_cancel;
    // Empty until first needed. In shared mode the first element fills it and the rest reuse it;
    // otherwise emplace replaces it before each call, so n elements and the compact tables cost n
    // + 1 contexts instead of 1.
    std::optional<ReportContext> report;
    const auto elements = automatic_elements();
    for (const DocuAbstract* element : elements) {
      if (!shared || !report) report.emplace(make_report_context(*session));
      AutomaticContent content =
          build_automatic_content(in, *report, run_cancel, DocumentType::Html, element->role(),
                                  DocuPayload{element, 0, {}});
      sections += content.sections.size();
    }
    // The compact tables of role 3.
    in.mode = DocumentationMode::Compact;
    if (!shared || !report) report.emplace(make_report_context(*session));
    sections += build_automatic_content(in, *report, run_cancel, DocumentType::Html, DocuRole::CompactResultsMarker,
                                        DocuPayload{})
                    .sections.size();
    // The sum gives the caller a value that depends on every call, which it keeps from being
    // optimised away.
    return sections;
  }
};

double path_list_seconds(const SyntheticReport& report) {
  const std::unique_ptr<QuorlitexCore::ViolationCompare> compare = report.options.create_violation_compare();
  // Starts above any real duration, so the first round always replaces it; the fastest of five is
  // the one least disturbed by other load.
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto list = QuorlitexCore::compute_path_list(*report.session, *compare);
    benchmark::DoNotOptimize(list.data());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void run(benchmark::State& state, bool shared) {
  // The session is built anew for each call, outside the timed loop, so neither benchmark inherits
  // state from the other.
  SyntheticReport report;
  const double ceiling = path_list_seconds(report);
  for (int i = 0; i < 2; ++i) report.build_all(shared);  // warm memory
  double seconds = 0;
  std::size_t sections = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sections = report.build_all(shared);
    benchmark::DoNotOptimize(sections);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["sections"] = static_cast<double>(sections);
  state.counters["path_list_ms"] = ceiling * 1e3;
  // Mean time of an iteration over the best path list time: 0.6 s for 3 iterations and a ceiling
  // of 0.05 s give 4.
  state.counters["ratio"] = (seconds / static_cast<double>(state.iterations())) / ceiling;
}

void BM_ReportContentSharedContext(benchmark::State& state) { run(state, true); }
void BM_ReportContentContextPerCall(benchmark::State& state) { run(state, false); }

// The count is fixed at three, so the library does not call the function repeatedly to find one,
// which would build the whole session again each time.
BENCHMARK(BM_ReportContentSharedContext)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportContentContextPerCall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Freed buffers are reused instead of being returned to the system: iterations measure the
  // content, not fresh pages.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Set before Qt and the benchmarks start allocating. The shift gives 536,870,912 bytes, which
  // still fits the int that mallopt takes.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Lives for the whole of main, so it exists before the benchmarks create their Qt objects and
  // goes only after the library has shut down.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
