/*
 * Drives a clearance computation through its passes over one shared graph, from requests or source
 * numbers to paths in the results adapter. Each context starts with a reset, picks its sources,
 * pre-computes once and then distributes them, either one after another or side by side. A GALOP
 * round follows on the same graph while a pair still lacks its path. The member galopPass and the
 * graph's currentSource tell the stages which round and source they serve, so both are set before
 * each stage runs. Cancellation is tested between stages and ends the context early, leaving the
 * paths already handed in where they are.
 */
#include "electrics/src/Clearance/ClearanceImpl.h"

#include <omp.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

namespace {

// Lets the constructor's initializer list dereference the adapter: a null one throws before
// ecadContext is built from it.
const ClearanceConfigAdapter& checked(const std::unique_ptr<ClearanceConfigAdapter>& config) {
  if (!config) throw std::invalid_argument("clearance engine without a configuration adapter");
  return *config;
}

// The ray scene of `options` is still being built: the build has the processors.
bool sceneBuilding(const ClearanceOptions& options) {
  // Waiting zero seconds polls without blocking. Without a valid future there is no build to wait
  // for, and the answer is false.
  return options.scene_ready.valid() &&
         options.scene_ready.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

constexpr auto kLevel1 = KestUtil::ProgressObserver::ProgressIndex::Second;
const std::wstring kProgressText = L"Clearance";

}  // namespace

// The state is sampled once, here. The destructor goes by this sample, so the thread count comes
// back even when the build finishes within the scope.
AloneWhileSceneBuilds::AloneWhileSceneBuilds(const ClearanceOptions& options)
    : m_building(sceneBuilding(options)),
      m_threads(omp_get_max_threads()) {
  if (m_building) omp_set_num_threads(1);
}

AloneWhileSceneBuilds::~AloneWhileSceneBuilds() {
  if (m_building) omp_set_num_threads(m_threads);
}

// Members are initialized in the header's declaration order, so config already holds the adapter
// when checked(config) reads it; config_ is empty by then. Mesh, scene, domain, progress and debug
// modules are kept as references and must outlive the engine.
ClearanceImpl::ClearanceImpl(const KestGeometry::KestMesh& mesh_, const MeshRayScene& scene_,
                             const Domain& domain_, bool global_domain,
                             std::unique_ptr<ClearanceConfigAdapter> config_,
                             std::unique_ptr<ClearanceResultsAdapter> results_,
                             const ClearanceOptions& options_, KestUtil::ProgressObserver& progress_,
                             ClearanceDebugModules& debug_modules)
    : mesh(mesh_),
      scene(scene_),
      domain(domain_),
      isGlobalDomain(global_domain),
      config(std::move(config_)),
      results(std::move(results_)),
      ecadContext(mesh_, checked(config).virtual_net_ranges(), options_.ecad_contexts),
      progress(progress_),
      options(options_),
      debugModules(debug_modules),
      lineOfSight(mesh_, scene_, LineOfSight::VertexLists::Compact, [&options_] { return sceneBuilding(options_); }),
      voxels(mesh_, scene_) {
  if (!results) throw std::invalid_argument("clearance engine without a results adapter");
}

// The results adapter goes first, here; then the records, the conductor grids and the
// configuration adapter go to a helper, which frees them while this thread returns.
ClearanceImpl::~ClearanceImpl() {
  results.reset();
  // Members are destroyed in reverse order of declaration, so config, declared first, goes last
  // and outlives the records freed with it.
  struct Spent {
    std::unique_ptr<ClearanceConfigAdapter> config;
    ConductorBoolVoxels conductorGrids;
    ClearanceGraph graph;
    ClearancePathLists paths;
    std::unique_ptr<NodeSightCache> sights[2];
    std::shared_ptr<const DistributionIndex> index;
    std::shared_ptr<GroupsAroundMemo> around;
    std::shared_ptr<EntityPointMemo> points[2];
    std::vector<std::vector<SlotEdgeLead>> leads;
    std::vector<FacePolygon> polygons;
  };
  Spent spent;
  std::swap(spent.graph, m_graph);
  spent.paths.swap(Paths);
  spent.sights[0] = std::move(nodeSights);
  spent.sights[1] = std::move(keptNodeSights);
  spent.index = std::move(trace.index);
  spent.around = std::move(trace.around);
  spent.points[0] = std::move(entityPoints);
  spent.points[1] = std::move(passEntityPoints);
  spent.leads.swap(slotEdgeLeads);
  spent.polygons = lineOfSight.take_polygons();
  spent.conductorGrids = std::move(conductorVoxels);
  spent.config = std::move(config);
  KestUtil::destroy_on_helper(std::move(spent));
}

ComputationResult ClearanceImpl::run(const std::vector<ComputationRequest>& requests,
                                     const DistanceFactors&) {
  // Returns before either adapter is told of the requests, so their state stays as it was.
  if (requests.empty()) return {};
  config->set_requests(requests);
  results->begin(requests);
  compute(true, std::nullopt);
  return results->take_results();
}

void ClearanceImpl::compute_source(std::uint32_t source) { compute(false, source); }

void ClearanceImpl::compute_all() { compute(true, std::nullopt); }

bool ClearanceImpl::is_source_capable(std::uint32_t i) const {
  return (config->entity(i).type_flag() & kHasVoltageBit) != 0;
}

bool ClearanceImpl::is_target_capable(std::uint32_t i) const {
  return (config->entity(i).type_flag() & kLiveBit) != 0;
}

bool ClearanceImpl::is_floating(std::uint32_t i) const {
  return (config->entity(i).type_flag() & kFloatingBit) != 0;
}

// Compares the whole flag, unlike the bit tests above: an entity with Grounded and a further bit
// set does not count.
bool ClearanceImpl::is_grounded(std::uint32_t i) const {
  return config->entity(i).type_flag() == Grounded;
}

// The ordinary limit is widened by the adapter's tolerance, while the GALOP distance is returned
// as it stands. A value of exactly 0 means that no path is needed, and a GALOP pair that the
// results already hold as computed needs none either.
std::optional<double> ClearanceImpl::pair_distance_limit(std::uint32_t i, std::uint32_t j,
                                                         bool galop) const {
  if (!galop) {
    const double e = config->pair_limit(i, j);
    if (e == 0.0) return std::nullopt;
    return e + config->limit_tolerance(e);
  }
  if (!config->has_galop_distance(i, j) || results->is_computed(i, j)) return std::nullopt;
  const double e = config->galop_distance(i, j);
  if (e == 0.0) return std::nullopt;
  return e;
}

// With two member nets, element k would not tell which net it belongs to, so only a single net
// gives a primitive.
EncodedPrimitive ClearanceImpl::virtualElementPrimitive(std::uint32_t e, int k) const {
  const std::set<int>& members = config->nets_of_entity(e);
  if (members.size() != 1) return kInvalidPrimitive;
  return virtual_net_primitive(mesh, config->virtual_net_ranges(), *members.begin(), k);
}

void ClearanceImpl::report_progress() {
  progress.set_progress(kLevel1, progressCount);
  ++progressCount;
}

void ClearanceImpl::compute(bool all, std::optional<std::uint32_t> source) {
  // Sight answers serve only the contexts of this computation: the mesh may change between
  // computations.
  struct DropKept {
    ClearanceImpl& engine;
    void drop() {
      engine.keptNodeSights.reset();
      std::vector<std::uint64_t>().swap(engine.keptNodeSightLayout);
      std::vector<ConductorNode>().swap(engine.keptWholeNodes);
      engine.wholeNodesInGraph = false;
    }
    // Runs on exceptions too, so no kept answers or node lists outlive the computation they were
    // made for.
    ~DropKept() { drop(); }
  } dropKept{*this};
  dropKept.drop();
  // Without this, the reset of the first context would move the previous computation's sight
  // answers aside as if they belonged to this one.
  nodeSights.reset();
  std::vector<std::uint64_t>().swap(nodeSightLayout);
  // Opens the level with a total of 0; the base context opens it again with the real total once
  // its sources are known.
  progress.start_level(kLevel1, kProgressText, 0);
  ecadContext.select(ecadContext.baseContext());
  compute_context(all, source);
  // The groups run after a cancellation too; their stages return at the first cancel test.
  for (const int group : ecadContext.groups()) {
    report_progress();
    ecadContext.select(group);
    compute_context(all, source);
  }
  progress.complete_level(kLevel1);
}

// Handles one context from reset to diagnostics. An empty source set or a cancellation returns
// early, and createDebugging is then not reached.
void ClearanceImpl::compute_context(bool all, std::optional<std::uint32_t> source) {
  reset();
  sources = all ? config->source_entities() : config->sources_of(source.value_or(0));
  // Forgets the cached answer, which belonged to the previous source set.
  sourcesGalop = -1;
  if (sources.empty()) return;
  sourcesHaveGalop();  // asked here, so that later reads only read
  severalSources = sources.size() > 1;
  galopPass = false;
  // With several sources this is -1, which makes galop_needed ask about every conductor instead of
  // one.
  const int single = severalSources ? -1 : int(*sources.begin());
  m_graph.currentSource = single;
  const bool base = ecadContext.isNotGroupPass();
  if (base) {
    progressCount = 0;
    // For example, 3 sources and 2 groups give 3 + 2 + 5 = 10 steps with GALOP partners and 3 + 2
    // + 2 = 7 without.
    const int groups = int(ecadContext.groups().size());
    const int extra = sourcesHaveGalop() ? 5 : 2;
    progress.start_level(kLevel1, kProgressText, int(sources.size()) + groups + extra);
  }

  precompute();
  if (is_cancelled()) return;

  adoptThreadCount();
  if (!severalSources) {
    distribute();
    // With 8 threads, 8 sources run side by side, but 5 go through the loop below.
    if (is_cancelled()) return;
  } else if (sourcesSideBySide && omp_get_max_threads() > 1 && int(sources.size()) >= omp_get_max_threads()) {
    // Fewer sources than threads go one after another, each with all threads: side by side,
    // each on one thread, the others would wait.
    galopPass = false;
    distributeSideBySide(base);
    if (is_cancelled()) return;
  } else {
    for (const std::uint32_t s : sources) {
      if (base) report_progress();
      galopPass = false;
      m_graph.currentSource = int(s);
      adoptThreadCount();
      distribute();
      if (is_cancelled()) return;
    }
  }
  // The loop above leaves the last source here. Back at -1, the GALOP question covers all sources
  // again.
  m_graph.currentSource = single;

  if (galop_needed()) {
    if (is_cancelled()) return;
    galopPass = true;
    // The same pre-computation runs again without a reset, and galopPass tells it to build on what
    // the ordinary pass left.
    precompute();
    if (is_cancelled()) return;
    if (!severalSources) {
      distribute();
      if (is_cancelled()) return;
    } else {
      if (base) report_progress();
      for (const std::uint32_t s : sources) {
        m_graph.currentSource = int(s);
        // Asked again for each source, because paths handed in for an earlier one may have closed
        // the pairs of this one.
        if (!galop_needed()) continue;
        distribute();
        if (is_cancelled()) return;
      }
    }
  }
  createDebugging();
}

void ClearanceImpl::reset() {
  galopPass = false;
  severalSources = false;
  sources.clear();
  sourcesGalop = -1;
  maximumDistance = 0.0;
  galopFloor = 0.0;
  // The sight answers may serve the next graph; the last context's other records are freed on
  // a helper while the next context sets up.
  keepNodeSights();
  struct Spent {
    ClearanceGraph graph;
    ClearancePathLists paths;
    std::unique_ptr<NodeSightCache> sights;
    std::shared_ptr<const DistributionIndex> index;
    std::shared_ptr<GroupsAroundMemo> around;
    std::vector<std::uint8_t> marks[4];
  };
  // Must come before the swap below, which takes the graph and any lists still in it to the
  // helper. The same holds for keepNodeSights and the move of nodeSights.
  keepWholeNodes();
  Spent spent;
  std::swap(spent.graph, m_graph);
  spent.paths.swap(Paths);
  spent.sights = std::move(nodeSights);
  spent.index = std::move(trace.index);
  spent.around = std::move(trace.around);
  spent.marks[0].swap(trace.conductorMark);
  spent.marks[1].swap(trace.slotMark);
  spent.marks[2].swap(trace.vertexMark);
  spent.marks[3].swap(trace.groupMark);
  // A first reset has nothing worth a helper. The marks do not count here: alone, they are freed
  // when this function returns.
  if (!spent.graph.ConductorNodes.empty() || !spent.graph.SlotNodes.empty() || !spent.paths.empty() ||
      spent.sights || spent.index || spent.around) {
    KestUtil::destroy_on_helper(std::move(spent));
  }
  // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
  std::vector<bool>().swap(conductorsToPrecompute);
  voxels.reset();
  conductorVoxels.clear();
  std::vector<std::uint32_t>().swap(pathTargets);
  trace = DistributionTrace{};
  debugModules.reset();
}

void ClearanceImpl::createDebugging() const {
  if (severalSources || !debugModules.anyActive()) return;
  if (debugModules.distance_field().isActive()) {
    // Gives the point to draw a predecessor at: the node's own position or, for a conductor
    // without one, the point at which it was reached.
    const auto predecessor = [this](std::int32_t id) -> std::optional<KestGeometry::Vec3> {
      KestGeometry::Vec3 p;
      if (nodePosition(id, p)) return p;
      const DecodedNode node = m_graph.decodeNodeId(id);
      if (node.kind == NodeKind::Conductor) return m_graph.ConductorNodes[std::size_t(node.index)].reach_point;
      return std::nullopt;
    };
    debugModules.distance_field().collect(mesh, *config, predecessor, m_graph, collect_path_records(Paths));
  }
  if (debugModules.slot_selection().isActive()) debugModules.slot_selection().takeSnapshot(mesh, *config, m_graph);
  if (debugModules.voxelization().isActive()) debugModules.voxelization().updateVoxels(voxels);
}

// A pair counts only from a source-capable to a different target-capable conductor. Partners
// numbered n or higher have no node in the graph and are passed over.
bool ClearanceImpl::galop_needed() const {
  const std::uint32_t n = std::uint32_t(m_graph.ConductorNodes.size());
  const auto open = [&](std::uint32_t i) {
    if (!is_source_capable(i)) return false;
    for (const std::uint32_t j : config->requirement_partners(i)) {
      if (j < n && j != i && is_target_capable(j) && galop_pair_open(i, j)) return true;
    }
    return false;
  };
  if (m_graph.currentSource != -1) {
    const auto s = std::uint32_t(m_graph.currentSource);
    return s < n && open(s);
  }
  // Every conductor asked side by side: the answer is whether any is open.
  std::atomic<bool> any{false};
  // Relaxed order is enough: the flag only goes from false to true and spares later items their
  // work, and the answer is read after the loop. A team is asked for from 256 conductors on.
  KestUtil::dynamic_for_rethrowing(std::ptrdiff_t(n), 64, n >= std::uint32_t(kParallelRecords), [&](std::ptrdiff_t i) {
    if (!any.load(std::memory_order_relaxed) && open(std::uint32_t(i))) any.store(true, std::memory_order_relaxed);
  });
  return any.load();
}

// Offers every target index, such as 0, 1, 2 for three lists; the overload skips the empty ones.
void ClearanceImpl::hand_in_paths(std::uint32_t source) {
  std::vector<std::uint32_t> targets(Paths.size());
  for (std::size_t t = 0; t < targets.size(); ++t) targets[t] = std::uint32_t(t);
  hand_in_paths(source, targets);
}

// A target must not be listed twice, as its records would then be appended twice to the same list.
void ClearanceImpl::hand_in_paths(std::uint32_t source, const std::vector<std::uint32_t>& targets) {
  // One list per target, as collect_path_records makes them, kept on the calling thread from
  // one source to the next: only the lists of targets with paths are filled, and emptied
  // again after the hand-in.
  thread_local ClearancePathRecordLists lists;
  thread_local std::vector<std::uint32_t> filled;
  // Also runs when the adapter throws, so the next source on this thread never finds old records.
  // The lists are emptied, not freed, and keep their capacity.
  const KestUtil::ScopeGuard emptied([] {
    for (const std::uint32_t t : filled) lists[t].clear();
    filled.clear();
  });
  lists.resize(Paths.size());
  for (const std::uint32_t t : targets) {
    if (t >= Paths.size() || Paths[t].empty()) continue;
    filled.push_back(t);
    lists[t].reserve(Paths[t].size());
    for (const ClearancePath& p : Paths[t]) lists[t].push_back(p.toRecord());
  }
  try {
    results->add_filled_paths(lists, filled, source, galopPass);
  } catch (...) {
    // Cancels and records the failure before rethrowing, so that stages on other threads stop at
    // their next cancel test.
    progress.cancel_state().set_cancelled();
    progress.finish(KestUtil::FinishState::Failed);
    throw;
  }
}

}  // namespace KestElectrics
