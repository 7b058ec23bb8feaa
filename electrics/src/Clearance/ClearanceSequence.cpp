// The clearance engine's fixed stage order: the pre-computation of a context pass and the
// distribution of one source, each stage followed by its timing line.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"
#include "electrics/src/Clearance/SpareStorage.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

namespace {

const std::wstring kTiming = L"ClearanceTiming";
const std::wstring kIntermediate = L"ClearanceTimingIntermediate";
const std::wstring kMemory = L"ClearanceMemory";

// The source work of the calling thread while the sources run side by side.
struct ActiveWork {
  const void* engine = nullptr;
  void* work = nullptr;
  std::vector<std::pair<std::wstring, std::wstring>>* lines = nullptr;  // channel, text
  void* helpers = nullptr;  // the board of loops offered to the threads without a source
  bool helping = false;     // on an item of another thread's loop
};
thread_local ActiveWork t_active;

void log(const std::wstring& channel, const std::wstring& text) {
  if (t_active.lines != nullptr) {
    t_active.lines->emplace_back(channel, text);
    return;
  }
  KestUtil::get_logger()->log_debug(channel, text, true);
}

// Steady milliseconds since the last lap.
class Lap {
 public:
  std::int64_t next() {
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last).count();
    m_last = now;
    return ms;
  }
  std::int64_t since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point m_last = m_start;
};

// Whether a line on the channel would be written: lines nobody reads are not composed.
bool logs(const std::wstring& channel) { return KestUtil::get_logger()->accepts_debug(channel); }

std::wstring timed(const std::wstring& label, std::int64_t ms) {
  return label + KestUtil::format_duration_wide(ms);
}

template <class T>
std::wstring number(T value) {
  std::wostringstream s;
  s << value;
  return s.str();
}

// A conductor node without its element lists: the searches read those from the engine's
// own nodes, a distribution only the node's search state.
ConductorNode searchState(const ConductorNode& c) {
  ConductorNode s;
  s.box = c.box;
  s.minimum_distance = c.minimum_distance;
  s.reach = c.reach;
  s.reach_point = c.reach_point;
  s.reach_element = c.reach_element;
  s.generation = c.generation;
  s.distance = c.distance;
  s.predecessor = c.predecessor;
  return s;
}

// Copies of slot or vertex nodes without their entries, which the sources share, into
// `copies` (its storage kept).
template <class Node>
void searchStates(const std::vector<Node>& nodes, std::vector<Node>& copies) {
  copies.clear();
  copies.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Node& c = copies[i];
    c.element = nodes[i].element;
    c.second = nodes[i].second;
    c.distance = nodes[i].distance;
    c.predecessor = nodes[i].predecessor;
    c.generation = nodes[i].generation;
  }
}

// The records of one target with paths: a source hands in a few of them, not a list for
// every target.
struct TargetRecords {
  std::uint32_t target = 0;
  std::vector<ClearancePathRecord> records;
};

}  // namespace

// --- several sources side by side ---

// The loops that sources running side by side offer to the threads that have no source left.
// A source's thread takes the items of its own loop too and then waits only for the items
// others have taken, never taking up other work meanwhile: the frames it holds may keep
// thread-local scratch. A thread without a source takes items of the loop offered last (the
// innermost, whose poster waits for it), each on the poster's work.
struct ClearanceImpl::Helpers {
  struct Loop {
    const std::function<void(int)>* body = nullptr;
    ActiveWork context;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> running{0};  // items taken by other threads and not finished
    std::mutex failureLock;
    std::exception_ptr failure;
    int failedAt = 0;

    // Item i on the calling thread; a failure kept when it is the lowest so far.
    void run(int i) {
      try {
        (*body)(i);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(failureLock);
        if (!failure || i < failedAt) {
          failure = std::current_exception();
          failedAt = i;
        }
      }
    }
  };

  std::mutex lock;
  std::vector<Loop*> open;  // offered, in order of offering
  std::atomic<int> openCount{0};
  const ClearanceImpl* engine = nullptr;
  const std::atomic<int>* left = nullptr;  // sources not finished yet
  bool held = false;  // the held source's first loop has been offered (its thread only)

  void offer(Loop& loop) {
    const std::lock_guard<std::mutex> guard(lock);
    open.push_back(&loop);
    openCount.store(int(open.size()), std::memory_order_release);
  }
  // After this no other thread takes an item of the loop.
  void withdraw(Loop& loop) {
    const std::lock_guard<std::mutex> guard(lock);
    open.erase(std::remove(open.begin(), open.end(), &loop), open.end());
    openCount.store(int(open.size()), std::memory_order_release);
  }
  // Takes one item of an offered loop and runs it on the loop's work; false when none is left.
  bool helpOnce() {
    if (openCount.load(std::memory_order_acquire) == 0) return false;
    Loop* loop = nullptr;
    int item = -1;
    {
      const std::lock_guard<std::mutex> guard(lock);
      while (!open.empty()) {
        Loop* last = open.back();
        const int i = last->next.fetch_add(1);
        if (i < last->count) {
          loop = last;
          item = i;
          loop->running.fetch_add(1);
          break;
        }
        open.pop_back();  // every item taken; its poster withdraws it again, finding nothing
      }
      openCount.store(int(open.size()), std::memory_order_release);
    }
    if (loop == nullptr) return false;
    const ActiveWork before = t_active;
    t_active = loop->context;
    t_active.helping = true;
    loop->run(item);
    t_active = before;
    engine->helped.fetch_add(1, std::memory_order_relaxed);
    loop->running.fetch_sub(1, std::memory_order_acq_rel);
    return true;
  }
};

bool ClearanceImpl::sharesOut() const {
  return t_active.engine == this && t_active.work != nullptr && t_active.helpers != nullptr;
}

void ClearanceImpl::sharedFor(int n, bool wanted, const std::function<void(int)>& body) const {
  if (n <= 0) return;
  if (!wanted || n < 2 || !sharesOut()) {
    KestUtil::dynamic_for(n, 1, wanted, body);
    return;
  }
  Helpers& helpers = *static_cast<Helpers*>(t_active.helpers);
  Helpers::Loop loop;
  loop.body = &body;
  loop.context = t_active;
  loop.count = n;
  helpers.offer(loop);
  if (sharedHoldSource >= 0 && !t_active.helping && live().graph.currentSource == sharedHoldSource && !helpers.held) {
    helpers.held = true;
    while (helpers.left->load(std::memory_order_acquire) > 1 || loop.next.load(std::memory_order_acquire) == 0)
      std::this_thread::yield();
  }
  for (int i = loop.next.fetch_add(1); i < n; i = loop.next.fetch_add(1)) loop.run(i);
  helpers.withdraw(loop);
  while (loop.running.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  if (loop.failure) std::rethrow_exception(loop.failure);
}

struct ClearanceImpl::SourceWork {
  // Nodes (conductors without their element lists, slot and vertex nodes without their
  // entries), groups and links; no pair records.
  ClearanceGraph graph;
  DistributionTrace trace;
  double maximumDistance = 0.0;
  ClearancePathLists paths;
  std::vector<std::uint32_t> pathTargets;
  std::shared_ptr<EntityPointMemo> entityPoints;
  std::uint32_t lastGeneration = 3;
  std::vector<std::pair<std::wstring, std::wstring>> lines;
  // The current source's hand-off, kept for its turn: the records of the targets it has
  // paths to, the number of path lists and the lines before it.
  bool handed = false;
  std::vector<TargetRecords> records;
  std::size_t targets = 0;
  std::size_t linesBeforeHandIn = 0;

  // Every member set as a new work copy of the engine's graph has it, in storage kept from
  // an earlier computation.
  void prepare(const ClearanceGraph& g, const DistributionTrace& t, double maximum) {
    graph.ConductorNodes.clear();
    graph.ConductorNodes.reserve(g.ConductorNodes.size());
    for (const ConductorNode& c : g.ConductorNodes) graph.ConductorNodes.push_back(searchState(c));
    searchStates(g.SlotNodes, graph.SlotNodes);
    searchStates(g.VertexNodes, graph.VertexNodes);
    graph.EdgeGroups = g.EdgeGroups;
    graph.KestToEdgeGroups.clear();
    graph.KestToVertexNodes.clear();
    graph.ConductorPrecomputations.clear();
    PairIndexTable().swap(graph.ConductorPrecomputationsIndices);
    graph.ConductorLinks.clear();
    graph.currentSource = -1;
    trace = t;
    maximumDistance = maximum;
    paths.clear();
    pathTargets.clear();
    entityPoints.reset();
    lastGeneration = 3;
    lines.clear();
    handed = false;
    records.clear();
    targets = 0;
    linesBeforeHandIn = 0;
  }

  // Lets go of what belongs to this computation; the storage stays for the next one.
  void release() {
    trace.index.reset();
    trace.around.reset();
    entityPoints.reset();
    paths.clear();
    pathTargets.clear();
    lines.clear();
    records.clear();
  }

  // The work copies of finished computations, their storage kept: a computation may run on
  // other threads than the last, and copies built in fresh storage fault in their pages while
  // the source waits.
  static SpareStorage<std::unique_ptr<SourceWork>>& spares() {
    static auto* const kept = new SpareStorage<std::unique_ptr<SourceWork>>;  // never destroyed
    return *kept;
  }
};

ClearanceImpl::Live ClearanceImpl::live() const {
  if (t_active.engine == this && t_active.work != nullptr) {
    SourceWork& w = *static_cast<SourceWork*>(t_active.work);
    return {w.graph,       w.trace,        w.maximumDistance, w.paths,
            w.pathTargets, w.entityPoints, w.lastGeneration};
  }
  ClearanceImpl& self = const_cast<ClearanceImpl&>(*this);
  return {self.m_graph,     self.trace,        self.maximumDistance, self.Paths,
          self.pathTargets, self.entityPoints, self.lastGeneration};
}

bool ClearanceImpl::nodePosition(std::int32_t id, KestGeometry::Vec3& out) const {
  return live().graph.nodePosition(id, mesh, config->virtual_net_ranges(), out);
}

void ClearanceImpl::log_line(const std::wstring& channel, const std::wstring& text) const {
  log(channel, text);
}

void ClearanceImpl::hand_in_current(std::uint32_t source) {
  if (t_active.engine == this && t_active.work != nullptr) {
    SourceWork& w = *static_cast<SourceWork*>(t_active.work);
    w.records.clear();
    for (const std::uint32_t t : w.pathTargets) {
      if (t >= w.paths.size()) continue;
      const std::vector<ClearancePath>& list = w.paths[t];
      if (list.empty()) continue;
      TargetRecords& kept = w.records.emplace_back();
      kept.target = t;
      kept.records.reserve(list.size());
      for (const ClearancePath& p : list) kept.records.push_back(p.toRecord());
    }
    w.targets = w.paths.size();
    w.linesBeforeHandIn = w.lines.size();
    w.handed = true;
    return;
  }
  hand_in_paths(source, pathTargets);
}

void ClearanceImpl::distributeSideBySide(bool base) {
  fillEntriesAhead();
  if (is_cancelled()) return;
  if (nodeSights) nodeSights->share();
  const std::vector<std::uint32_t> order(sources.begin(), sources.end());
  const int count = int(order.size());

  // What each finished source leaves for its turn in source order. A worker fills its slot
  // and then marks it done; the driver thread hands the slots in, so no worker ever waits
  // for another's hand-in.
  struct Finished {
    std::atomic<bool> done{false};
    bool complete = false;  // handed off, not cancelled
    std::vector<TargetRecords> records;
    std::size_t targets = 0;
    std::vector<std::pair<std::wstring, std::wstring>> lines;
    std::size_t linesBeforeHandIn = 0;
  };
  std::vector<Finished> finished(order.size());
  std::size_t next = 0;  // the next source to hand in; driver thread only
  // One list per target, all empty between hand-ins, and the targets of the filled ones;
  // driver thread only.
  ClearancePathRecordLists byTarget;
  std::vector<std::uint32_t> filled;
  std::atomic<bool> stopped{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  // A reader of the paths gets each source's as it finishes, not only in its turn.
  const bool passOn = results->passes_paths_on();
  if (passOn) results->begin_turns(order.size());
  const KestUtil::ScopeGuard turnsEnd([&] {
    if (passOn) results->end_turns();
  });
  const auto write = [](const std::vector<std::pair<std::wstring, std::wstring>>& lines, std::size_t from,
                        std::size_t to) {
    for (std::size_t i = from; i < to && i < lines.size(); ++i)
      KestUtil::get_logger()->log_debug(lines[i].first, lines[i].second, true);
  };
  // Sources finished and handed off, and those of them the driver thread has counted in the
  // progress: a source counts when it finishes, not when its turn to hand in comes.
  std::atomic<std::size_t> completed{0};
  std::size_t counted = 0;  // driver thread only
  // Hands in every finished source whose predecessors have all handed in (driver thread).
  const auto handInInTurn = [&] {
    for (const std::size_t now = completed.load(); counted < now; ++counted) {
      if (base) report_progress();
    }
    while (!stopped.load() && next < finished.size() && finished[next].done.load(std::memory_order_acquire)) {
      Finished& f = finished[next];
      if (!f.complete) {
        stopped = true;
        break;
      }
      write(f.lines, 0, f.linesBeforeHandIn);
      byTarget.resize(f.targets);
      filled.clear();
      for (TargetRecords& kept : f.records) {
        byTarget[kept.target].swap(kept.records);
        filled.push_back(kept.target);
      }
      bool failed = false;
      try {
        results->add_filled_paths(byTarget, filled, order[next], galopPass);
      } catch (...) {
        progress.cancel_state().set_cancelled();
        progress.finish(KestUtil::FinishState::Failed);
        const std::lock_guard<std::mutex> guard(failureLock);
        failure = std::current_exception();
        stopped = true;
        failed = true;
      }
      for (TargetRecords& kept : f.records) byTarget[kept.target].swap(kept.records);
      if (failed) break;
      write(f.lines, f.linesBeforeHandIn, f.lines.size());
      std::vector<TargetRecords>().swap(f.records);
      std::vector<std::pair<std::wstring, std::wstring>>().swap(f.lines);
      ++next;
    }
  };

  // Sources not finished yet: while there are any, a thread without a source left helps
  // with the loops they offer.
  std::atomic<int> left{count};
  Helpers helpers;
  helpers.engine = this;
  helpers.left = &left;
  std::vector<std::unique_ptr<SourceWork>> works(std::size_t(std::max(1, omp_get_max_threads())));
  // Neighbouring sources ask the same sights, which the first to ask keeps for the others:
  // the sources taken side by side come from parts of the list far apart.
  const KestUtil::InterleavedRuns turns(count, int(works.size()));
#pragma omp parallel
  {
#pragma omp for schedule(dynamic, 1) nowait
    for (int turn = 0; turn < turns.turns(); ++turn) {
      const int k = turns.item(turn);
      if (k < 0) continue;
      const std::size_t t = std::size_t(omp_get_thread_num());
      Finished& result = finished[std::size_t(k)];
      if (!stopped.load() && !is_cancelled() && t < works.size()) {
        try {
          std::unique_ptr<SourceWork>& work = works[t];
          if (!work) {
            work = SourceWork::spares().take();
            if (!work) work = std::make_unique<SourceWork>();
            work->prepare(m_graph, trace, maximumDistance);
          }
          work->graph.currentSource = int(order[std::size_t(k)]);
          work->lines.clear();
          work->handed = false;
          t_active = {this, work.get(), &work->lines, &helpers};
          ClearanceImpl::distribute();
          t_active = {};
          result.complete = work->handed && !is_cancelled();
          result.records = std::move(work->records);
          result.targets = work->targets;
          result.lines = std::move(work->lines);
          result.linesBeforeHandIn = work->linesBeforeHandIn;
          work->records.clear();
          work->lines.clear();
          if (passOn && result.complete) {
            std::vector<ContextPath> copies;
            for (const TargetRecords& kept : result.records) {
              for (const ClearancePathRecord& record : kept.records) copies.push_back(clearance_context_path(record));
            }
            results->ready(std::size_t(k), std::move(copies));
          }
        } catch (...) {
          t_active = {};
          result.complete = false;
          {
            const std::lock_guard<std::mutex> guard(failureLock);
            if (!failure) failure = std::current_exception();
          }
          stopped = true;
        }
      }
      const bool complete = result.complete;
      result.done.store(true, std::memory_order_release);
      if (complete) completed.fetch_add(1);
      left.fetch_sub(1, std::memory_order_acq_rel);
      if (t == 0) handInInTurn();
    }
    // Each thread hands its own copy on to the next computation while the others finish; a
    // copy left by a failure is released.
    const std::size_t own = std::size_t(omp_get_thread_num());
    if (own < works.size() && works[own]) {
      if (stopped.load()) {
        works[own].reset();
      } else {
        works[own]->release();
        SourceWork::spares().give(std::move(works[own]));
      }
    }
    // Meanwhile the driver thread hands in what the others finish, not all of it after them;
    // between hand-ins it helps, as the other threads do until every source has finished.
    if (own == 0) {
      while (!stopped.load() && next < finished.size()) {
        const std::size_t before = next;
        handInInTurn();
        if (next == before && !helpers.helpOnce()) std::this_thread::yield();
      }
    }
    while (left.load(std::memory_order_acquire) > 0) {
      if (!helpers.helpOnce()) std::this_thread::yield();
    }
  }
  // The sources that finished after the driver thread's last one.
  handInInTurn();
  if (failure) std::rethrow_exception(failure);
}

void ClearanceImpl::adoptThreadCount() {
  if (!options.thread_count || omp_in_parallel()) return;
  const int n = options.thread_count->load(std::memory_order_relaxed);
  if (n >= 1 && n != omp_get_max_threads()) omp_set_num_threads(n);
}

void ClearanceImpl::awaitScene() {
  if (!options.scene_ready.valid()) return;
  const std::shared_future<void> ready = std::exchange(options.scene_ready, {});
  ready.get();
  require_combined_mesh_scene(scene);
}

KestMath::BoundingBox ClearanceImpl::workBox() const {
  KestMath::BoundingBox box;
  switch (domain.type()) {
    case DomainType::Box:
      box.extend(domain.box_min());
      box.extend(domain.box_max());
      box.scale(0.2, 1.0);
      break;
    case DomainType::Sphere: {
      const double r = domain.sphere_radius();
      const Vec3& c = domain.sphere_center();
      box.extend(c - Vec3(r, r, r));
      box.extend(c + Vec3(r, r, r));
      box.scale(0.2, 1.0);
      break;
    }
    default:
      for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) box.extend(v.position);
      // Virtual nets may stand beside the model; outside the grid they would find nothing.
      for (std::uint32_t i = 0; i < config->entity_count(); ++i) {
        const ElectricEntity& entity = config->entity(i);
        if (entity.has_virtual_nets()) box.merge(entity.bounding_box());
      }
      break;
  }
  return box;
}

void ClearanceImpl::precompute() {
  trace = DistributionTrace{};
  keepNodeSights();
  Lap clock;
  log(kTiming, L"Start clearance precomputation at " +
                   KestUtil::utf8_to_wide(KestUtil::timestamp_display()));
  const int s = m_graph.currentSource;
  if (severalSources || s < 0) {
    log(kTiming, L"Compute all sources");
  } else {
    log(kTiming, L"Compute from conductor " + number(s) + L": " +
                     config->entity(std::uint32_t(s)).name());
  }
  const bool counts = severalSources && ecadContext.isNotGroupPass();
  if (counts) report_progress();
  const KestMath::BoundingBox box = workBox();
  std::optional<GalopSnapshot> snapshot;
  if (galopPass) snapshot = save_galop_state();
  log(kTiming, timed(L"Initialization: ", clock.next()));

  if (is_cancelled()) return;
  adoptThreadCount();
  maximumDistance = computeMaximumDistance();
  log(kTiming, L"Maximum Distance: " + number(maximumDistance));
  if (is_cancelled()) return;
  {
    // The nodes gain little from more threads: this one takes them while the scene builds.
    const AloneWhileSceneBuilds alone(options);
    initializeConductorNodes(false);
  }
  log(kTiming, timed(L"initializeConductorNodes: ", clock.next()));
  if (is_cancelled()) return;
  voxels.reset();
  voxels.initialize(box, 20);
  log(kTiming, timed(L"ClearanceVoxels::initialize: ", clock.next()));
  if (is_cancelled()) return;
  // The stages above do without the ray scene, which may still be being built.
  awaitScene();
  adoptThreadCount();
  voxels.initializeConductors(m_graph.ConductorNodes, conductorsToPrecompute);
  log(kTiming, timed(L"ClearanceVoxels::initializeConductors: ", clock.next()));
  if (is_cancelled()) return;
  precomputeConductorToConductorOverlaps();
  log(kTiming, timed(L"precomputeConductorToConductorOverlaps: ", clock.next()));
  if (is_cancelled()) return;
  if (ecadContext.isGroupPass()) {
    initializeConductorNodes(true);
    voxels.reset();
    voxels.initialize(box, 20);
    voxels.initializeConductors(m_graph.ConductorNodes, conductorsToPrecompute);
    log(kTiming, timed(L"reinitializeConductorNodesAndVoxelsForEcadContext: ", clock.next()));
    if (is_cancelled()) return;
  }
  adoptThreadCount();
  precomputeConductorToConductorDistances();
  log(kTiming, timed(L"precomputeConductorToConductorDistances: ", clock.next()));
  if (is_cancelled()) return;
  if (counts) report_progress();
  precompute_virtual_net_to_conductor();
  log(kTiming, timed(L"precompute_virtual_net_to_conductor: ", clock.next()));
  if (is_cancelled()) return;
  precompute_conductor_to_plane_virtual_net();
  log(kTiming, timed(L"precompute_conductor_to_plane_virtual_net: ", clock.next()));
  if (is_cancelled()) return;
  precompute_conductor_to_object_virtual_net();
  log(kTiming, timed(L"precompute_conductor_to_object_virtual_net: ", clock.next()));
  if (is_cancelled()) return;
  precompute_point_virtual_net_to_virtual_net();
  log(kTiming, timed(L"precompute_point_virtual_net_to_virtual_net: ", clock.next()));
  if (is_cancelled()) return;
  precomputeMaximumDistances();
  log(kTiming, timed(L"precomputeMaximumDistances: ", clock.next()));
  if (is_cancelled()) return;
  conductorVoxels.clear();
  conductorVoxels.initialize(m_graph.ConductorNodes);
  conductorVoxels.debug(debugModules.statistics().createConductorVoxelsOutput(), std::uint32_t(s),
                        [this](unsigned i) { return config->entity(i).name(); });
  log(kTiming, timed(L"ConductorVoxels::initialize: ", clock.next()));
  if (is_cancelled()) return;
  adoptThreadCount();
  initializeInsulators();
  log(kTiming, timed(L"initializeInsulators: ", clock.next()));
  if (is_cancelled()) return;
  std::vector<bool> withVirtualNets(m_graph.ConductorNodes.size(), false);
  for (std::size_t i = 0; i < withVirtualNets.size(); ++i) {
    withVirtualNets[i] = !m_graph.ConductorNodes[i].element_ranges.empty();
  }
  voxels.finalizeConductors(withVirtualNets, m_graph.ConductorNodes);
  voxels.addInsulatorEdges(m_graph.EdgeGroups);
  voxels.indexConductorCells();
  voxels.debug(debugModules.statistics().createVoxelsOutput());
  log(kTiming, timed(L"ClearanceVoxels::initializeInsulators: ", clock.next()));
  if (is_cancelled()) return;
  if (snapshot) {
    reconstructGalopSlots(*snapshot);
    log(kTiming, timed(L"reconstructGalopSlots: ", clock.next()));
    if (is_cancelled()) return;
    snapshot.reset();
  }
  adoptThreadCount();
  precomputeConductorToSlots();
  log(kTiming, timed(L"precomputeConductorToSlots: ", clock.next()));
  if (!is_cancelled()) prepareDistributionTrace();
}

void ClearanceImpl::distribute() {
  const Live cur = live();
  Lap clock;
  const bool timing = logs(kTiming);
  const bool intermediate = logs(kIntermediate);
  // A stage's timing line; the lap runs whether or not the line is written.
  const auto stage = [&](const wchar_t* label) {
    const std::int64_t ms = clock.next();
    if (timing) log(kTiming, timed(label, ms));
  };
  const int s = cur.graph.currentSource;
  if (s < 0 || std::size_t(s) >= cur.graph.ConductorNodes.size()) return;
  if (severalSources && timing) {
    log(kTiming, L"Compute All: " + number(s) + L" " + config->entity(std::uint32_t(s)).name() +
                     L" / " + number(cur.graph.ConductorNodes.size()));
  }
  if (is_cancelled()) return;
  if (severalSources) {
    cleanupSlots();
    stage(L"cleanupSlots: ");
    if (is_cancelled()) return;
  }
  cur.graph.ConductorNodes[std::size_t(s)].distance = 0.0;
  touchConductor(std::uint32_t(s));
  std::uint32_t u = 3;
  cur.maximumDistance = sourceMaximumDistance();
  if (cur.maximumDistance > 0) {
    connectSourceToConductor();
    stage(L"connectSourceToConductor: ");
    if (is_cancelled()) return;
    if (galopPass) {
      shrink_galop_radius();
      if (is_cancelled()) return;
    }
    connectSourceToSlot();
    stage(L"connectSourceToSlot: ");
    if (is_cancelled()) return;

    std::int64_t totals[5] = {0, 0, 0, 0, 0};
    for (;;) {
      if (intermediate) log(kIntermediate, L"Iteration " + number(u));
      if (is_cancelled()) break;
      const bool c1 = connectSlotToConductor(u);
      const std::int64_t t0 = clock.next();
      totals[0] += t0;
      if (intermediate) log(kIntermediate, timed(L"\tStep 1: connectSlotToConductor ", t0));
      if (is_cancelled()) break;
      const bool c2 = connectConductorToSlot(u);
      const std::int64_t t1 = clock.next();
      totals[1] += t1;
      if (intermediate) log(kIntermediate, timed(L"\tStep 2: connectConductorToSlot ", t1));
      if (is_cancelled()) break;
      const bool c3 = connectConductorToConductor(u);
      const std::int64_t t2 = clock.next();
      totals[2] += t2;
      if (intermediate) log(kIntermediate, timed(L"\tStep 2: connectConductorToConductor ", t2));
      if (is_cancelled()) break;
      if (galopPass) {
        shrink_galop_radius();
        if (is_cancelled()) break;
      }
      const bool c4 = DistributeSlotToSlot(u);
      const std::int64_t t3 = clock.next();
      totals[3] += t3;
      if (intermediate) log(kIntermediate, timed(L"\tStep 3: DistributeSlotToSlot ", t3));
      if (is_cancelled()) break;
      const bool c5 = StopOutdatedPaths();
      const std::int64_t t4 = clock.next();
      totals[4] += t4;
      if (intermediate) log(kIntermediate, timed(L"\tStep 4: StopOutdatedPaths ", t4));
      if (is_cancelled()) break;
      ++u;
      if (!(c1 || c2 || c3 || c4 || c5)) break;
    }
    if (timing) {
      log(kTiming, timed(L"connectSlotToConductor: ", totals[0]));
      log(kTiming, timed(L"connectConductorToSlot: ", totals[1]));
      log(kTiming, timed(L"connectConductorToConductor: ", totals[2]));
      log(kTiming, timed(L"distributeSlotToSlot: ", totals[3]));
      log(kTiming, timed(L"stopOutdatedPaths: ", totals[4]));
    }
    if (is_cancelled()) return;
  }
  cur.lastGeneration = u;
  computePaths();
  stage(L"computePaths: ");
  hand_in_current(std::uint32_t(s));
  writeMemoryReport();
  if (!timing) return;
  log(kTiming, L"Finish clearance distribution at " +
                   KestUtil::utf8_to_wide(KestUtil::timestamp_display()) + L" at generation " +
                   number(u) + L" after " + KestUtil::format_duration_wide(clock.since_start()) +
                   L".");
}

void ClearanceImpl::writeMemoryReport() const {
  const Live cur = live();
  const auto line = [](std::uint64_t count, const wchar_t* what, std::uint64_t element) {
    log(kMemory, number(count) + what + KestUtil::format_byte_size(count * element));
  };
  if (!logs(kMemory)) {
    voxels.debug(debugModules.statistics().createVoxelsOutput());
    return;
  }
  log(kMemory, L"Number of Elements and Memory Consumption:");
  voxels.debug(debugModules.statistics().createVoxelsOutput());
  line(cur.graph.ConductorNodes.size(), L" ConductorNodes, ", sizeof(ConductorNode));
  line(cur.graph.EdgeGroups.size(), L" EdgeGroups, ", sizeof(EdgeGroup));
  line(cur.graph.SlotNodes.size(), L" SlotNodes, ", sizeof(SlotNode));
  line(cur.graph.VertexNodes.size(), L" VertexNodes, ", sizeof(VertexNode));
  line(m_graph.KestToEdgeGroups.size(), L" KestToEdgeGroups, ", sizeof(int));
  line(m_graph.KestToVertexNodes.size(), L" KestToVertexNodes, ", sizeof(int));
  std::uint64_t secondaries = 0;
  const std::uint64_t indices = m_graph.ConductorPrecomputationsIndices.entry_count();
  for (const auto& p : m_graph.ConductorPrecomputations) secondaries += p.secondaries.size();
  line(indices, L" ConductorPrecomputationsIndices, ", sizeof(int));
  line(m_graph.ConductorPrecomputations.size(), L" ConductorPrecomputations, ",
       sizeof(ConductorPrecomputation));
  line(secondaries, L" ConductorSecondary, ", sizeof(ConductorSecondary));

  std::uint64_t total = 0, a = 0, b = 0, c = 0, nodes = 0;
  std::uint64_t smallest = 2147483647, largest = 0;
  const auto fromTrace = [&] {
    // The counts kept since the pre-computation, as the walk below would find them.
    total = cur.trace.entries;
    nodes = cur.trace.nodes;
    smallest = cur.trace.smallest;
    largest = cur.trace.largest;
    const int s = cur.graph.currentSource;
    const std::int64_t own =
        s >= 0 && std::size_t(s) < cur.trace.notComputed.size() ? cur.trace.notComputed[std::size_t(s)] : 0;
    a = std::uint64_t(cur.trace.none + own);
    b = std::uint64_t(cur.trace.found);
    c = std::uint64_t(cur.trace.notComputedTotal - own);
  };
  const auto count = [&](const auto& node) {
    ++nodes;
    const std::uint64_t k = node.precomputations.size();
    total += k;
    smallest = std::min(smallest, k);
    largest = std::max(largest, k);
    for (const SlotPrecomputation& e : node.precomputations) {
      const std::uint32_t state = e.state();
      if (state == SlotPrecomputation::kNoneFound) {
        ++a;
      } else if (state == SlotPrecomputation::kFound) {
        ++b;
      } else if (int(e.conductor()) == cur.graph.currentSource) {
        ++a;
      } else {
        ++c;
      }
    }
  };
  if (cur.trace.on) {
    fromTrace();
  } else {
    for (const SlotNode& n : m_graph.SlotNodes) count(n);
    for (const VertexNode& n : m_graph.VertexNodes) count(n);
  }
  log(kMemory, number(total) + L" SlotPrecomputations, " +
                   KestUtil::format_byte_size(total * sizeof(SlotPrecomputation)) + L": state0 " +
                   number(a) + L" state1 " + number(b) + L" state2 " + number(c) + L": min " +
                   number(smallest) + L", max " + number(largest) + L", avg " +
                   number(nodes == 0 ? 0 : total / nodes));
  line(cur.graph.ConductorLinks.size(), L" ConductorLinks, ", sizeof(ConductorLink));
  std::uint64_t paths = 0, bytes = 0;
  for (const std::uint32_t t : cur.pathTargets) {
    if (t >= cur.paths.size()) continue;
    for (const auto& path : cur.paths[t]) {
      ++paths;
      bytes += sizeof(path) + path.segments.size() * sizeof(path.segments.front());
    }
  }
  log(kMemory, number(paths) + L" Paths, " + KestUtil::format_byte_size(bytes));
}

}  // namespace KestElectrics
