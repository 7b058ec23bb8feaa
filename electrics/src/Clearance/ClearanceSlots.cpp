// The clearance engine's bend candidates and their relaxation: insulator edge groups with
// slots and vertex nodes, closest conductor points, the source connection and the passes of
// each distribution generation.
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/NearestBoxTree.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Clearance/GeometricEdgeWalk.h"
#include "electrics/src/Clearance/LowerBoundWalk.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/SpinLock.h"
#include "foundation/threads/ParallelFor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

// Fields read by one thread while another may write them under a lock.
template <class T>
T loadRelaxed(const T& value) {
  return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}
template <class T>
void storeRelaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

bool isPureTarget(std::uint8_t flag) { return flag == kLiveBit; }

const Vec3& twinOrigin(const kest_Halfedge& h) { return h.twin->origin->position; }

// The cylinder a cylindrical face lies on; null for other faces.
const KestGeometry::BrepSurfaceData* cylinderOf(const KestGeometry::KestMesh& mesh, const kest_Face& f) {
  if (f.type != KestGeometry::Cylinder || f.surface < 0 ||
      std::size_t(f.surface) >= mesh.m_surfaces.size())
    return nullptr;
  return &mesh.m_surfaces[std::size_t(f.surface)];
}

// Where a face is met from P: the signed distance f of P above its plane, the foot W on the
// plane, the point tested (on a cylinder the projection onto the cylinder itself) and its
// squared distance biased by 0.02. False when P lies behind the face.
struct FaceFoot {
  double f;
  Vec3 W;
  Vec3 test;
  double m;
};
bool faceFootOf(const KestGeometry::KestMesh& mesh, const kest_Face& F, const Vec3& P, FaceFoot& out) {
  out.f = Vec3::dot(F.normal, P) - F.plane_distance();
  if (out.f < 0) return false;
  out.W = P - F.normal * out.f;
  const KestGeometry::BrepSurfaceData* cylinder = cylinderOf(mesh, F);
  out.test = cylinder != nullptr ? closest_point_on_cylinder(out.W, *cylinder) : out.W;
  out.m = (cylinder != nullptr ? (out.test - P).squared_length() : out.f * out.f) + 0.02;
  return true;
}

// Hands the targets of one walk after another to the threads of a team kept for a whole pass:
// the walking thread opens a run, every thread takes chunks of it, and the walking thread
// closes it and returns once the targets taken are done. Between runs the other threads do
// the work they are given for idle times, or wait on one word (spinning briefly, then asleep
// until the walking thread signals).
class WalkTeam {
 public:
  using Body = std::function<void(int thread, int i)>;

  // On the walking thread (thread 0 of the team): body(thread, i) for every i < n, in chunks.
  // The exception of the lowest failing i leaves after every taken chunk has ended.
  void run(int n, int chunk, const Body& body) {
    m_body = &body;
    m_count = n;
    m_chunk = std::max(1, chunk);
    m_failure = nullptr;
    m_failedAt = n;
    m_next.store(0, std::memory_order_relaxed);
    const std::uint32_t open = m_state.load(std::memory_order_relaxed) + 1;
    m_state.store(open, std::memory_order_seq_cst);
    signal();
    take(0);
    m_state.store(open + 1, std::memory_order_seq_cst);
    // A thread that joined after this store sees the run closed and takes nothing.
    for (int spins = 0; m_active.load(std::memory_order_seq_cst) != 0; ++spins) pause(spins);
    if (m_failure) std::rethrow_exception(m_failure);
  }

  // On the walking thread: the helpers leave.
  void finish() {
    m_done.store(true, std::memory_order_seq_cst);
    signal();
  }

  // On every other thread of the team, until finish: serves the runs, and between them calls
  // idle(thread, served), which answers whether it found work (and serves runs itself while
  // it works); without work the thread waits for the walking thread's next signal.
  template <class Idle>
  void help(int thread, const Idle& idle) {
    std::uint32_t served = m_state.load(std::memory_order_seq_cst) & ~std::uint32_t(1);
    for (int spins = 0;;) {
      // A signal after this read moves the word on, so the wait below does not miss it.
      const std::uint32_t signal = m_signal.load(std::memory_order_seq_cst);
      if (m_done.load(std::memory_order_seq_cst)) return;
      if (serve(thread, served) || idle(thread, served)) {
        spins = 0;
      } else if (++spins < kSpins) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
      } else {
        m_signal.wait(signal, std::memory_order_seq_cst);
        spins = 0;
      }
    }
  }

  // On the walking thread: work for the helpers may have come.
  void signal() {
    m_signal.fetch_add(1, std::memory_order_seq_cst);
    m_signal.notify_all();
  }

  // Takes part in the run open now, unless `served` names it already: whether it did.
  bool serve(int thread, std::uint32_t& served) {
    const std::uint32_t state = m_state.load(std::memory_order_seq_cst);
    if ((state & 1u) == 0 || state == served) return false;
    m_active.fetch_add(1, std::memory_order_seq_cst);
    if (m_state.load(std::memory_order_seq_cst) == state) take(thread);
    m_active.fetch_sub(1, std::memory_order_seq_cst);
    served = state;
    return true;
  }

 private:
  static constexpr int kSpins = 2000;
  static void pause(int spins) {
    if (spins < 4096) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  void take(int thread) {
    const int n = m_count;
    for (int i = m_next.fetch_add(m_chunk, std::memory_order_relaxed); i < n;
         i = m_next.fetch_add(m_chunk, std::memory_order_relaxed)) {
      const int end = std::min(n, i + m_chunk);
      for (int j = i; j < end; ++j) {
        try {
          (*m_body)(thread, j);
        } catch (...) {
          const std::lock_guard<KestUtil::SpinLock> guard(m_failureLock);
          if (j < m_failedAt) {
            m_failedAt = j;
            m_failure = std::current_exception();
          }
        }
      }
    }
  }

  const Body* m_body = nullptr;
  int m_count = 0;
  int m_chunk = 1;
  std::exception_ptr m_failure;
  int m_failedAt = 0;
  KestUtil::SpinLock m_failureLock;
  alignas(64) std::atomic<std::uint32_t> m_state{0};  // odd while a run is open
  alignas(64) std::atomic<int> m_next{0};
  alignas(64) std::atomic<int> m_active{0};  // helpers inside a run
  std::atomic<bool> m_done{false};
  alignas(64) std::atomic<std::uint32_t> m_signal{0};
};

// The nodes of group g in visiting order, as forEachNodeOfGroup walks them, without their
// positions: f(node id, node, its mesh vertex for a vertex node, else null).
template <class F>
void visitNodesOfGroup(ClearanceGraph& graph, const std::vector<int>& vertexNodeOf, int g, bool allVertices,
                       F&& f) {
  const EdgeGroup& group = graph.EdgeGroups[std::size_t(g)];
  const std::int32_t slotCount = std::int32_t(graph.SlotNodes.size());
  const auto vertexNode = [&](const kest_Vertex& v) {
    const int index = vertexNodeOf[std::size_t(v.id)];
    if (index < 0) return;
    VertexNode& node = graph.VertexNodes[std::size_t(index)];
    if (!allVertices && node.owner() != g) return;
    f(slotCount + index, node, &v);
  };
  vertexNode(*group.edge->origin);
  for (std::int32_t s = group.first_slot; s < group.first_slot + group.slot_count; ++s) {
    f(s, graph.SlotNodes[std::size_t(s)], static_cast<const kest_Vertex*>(nullptr));
  }
  vertexNode(*group.edge->twin->origin);
}

// Visits the entries of `list` in a stable order of `less` until `visit` answers true. The
// first entry of that order (the earliest of the least ones) is found without ordering the
// others, which are ordered only when it does not end the walk. `list` is left reordered.
template <class T, class Less, class Visit>
void visitLeastFirst(std::vector<T>& list, Less less, Visit visit) {
  if (list.empty()) return;
  std::size_t first = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (less(list[i], list[first])) first = i;
  }
  if (visit(list[first])) return;
  list.erase(list.begin() + std::ptrdiff_t(first));
  if (list.size() > 32) {
    std::stable_sort(list.begin(), list.end(), less);
  } else {
    // A few entries by insertion, in place, as std::stable_sort would order them.
    for (std::size_t i = 1; i < list.size(); ++i) {
      T x = list[i];
      std::size_t j = i;
      for (; j > 0 && less(x, list[j - 1]); --j) list[j] = list[j - 1];
      list[j] = x;
    }
  }
  for (const T& entry : list) {
    if (visit(entry)) return;
  }
}

// The conductors improved in generation u - 1, ascending, into `out`. `reached`, when given,
// lists (in any order) every conductor the distribution wrote: the others are in their clean
// state.
void conductorsImprovedBefore(const std::vector<ConductorNode>& nodes, std::uint32_t u,
                              const std::vector<std::int32_t>* reached, std::vector<std::uint32_t>& out) {
  out.clear();
  if (reached != nullptr) {
    for (const std::int32_t i : *reached) {
      if (nodes[std::size_t(i)].generation + 1 == u) out.push_back(std::uint32_t(i));
    }
    std::sort(out.begin(), out.end());
    return;
  }
  for (std::size_t b = 0; b < nodes.size(); ++b) {
    if (nodes[b].generation + 1 == u) out.push_back(std::uint32_t(b));
  }
}

}  // namespace

// --- insulator edge groups, slots and vertex nodes ---

template <class Node>
ClearanceImpl::Lookup ClearanceImpl::lookupConductors(Node& node, const Vec3& p,
                                                      const BoxBuckets& reachBoxes) const {
  const auto& nodes = m_graph.ConductorNodes;
  thread_local std::vector<std::uint32_t> around;
  reachBoxes.candidates(p, around);
  bool near = false;
  for (std::size_t k = 0; k < around.size() && !near; ++k) {
    const std::size_t j = around[k];
    near = nodes[j].generation != 0 && !isPureTarget(config->entity(std::uint32_t(j)).type_flag()) &&
           nodes[j].box.contains(p, nodes[j].reach);
  }
  if (!near || !domain.contains_point(p)) {
    node.generation = 0;
    return Lookup::Far;
  }
  // Every conductor whose grid holds p, ascending.
  thread_local std::vector<std::uint32_t> holding;
  conductorVoxels.entitiesContainingPoint(p, holding);
  node.precomputations.reserve(holding.size());
  for (const std::uint32_t k : holding) {
    if (k >= nodes.size()) break;
    SlotPrecomputation e;
    e.set_conductor(k);
    e.set_state(SlotPrecomputation::kNotComputed);
    node.precomputations.push_back(e);
  }
  if (node.precomputations.empty()) {
    node.generation = 0;
    return Lookup::Rejected;
  }
  return Lookup::Found;
}

void ClearanceImpl::initializeInsulators() {
  auto& groups = m_graph.EdgeGroups;
  auto& slots = m_graph.SlotNodes;
  auto& vertexNodes = m_graph.VertexNodes;
  m_graph.KestToEdgeGroups.assign(mesh.m_halfedges.size(), -1);
  m_graph.KestToVertexNodes.assign(mesh.m_vertices.size(), -1);
  const double sampling = config->sampling_distance_of();
  const auto& nodes = m_graph.ConductorNodes;
  const std::unique_ptr<ClearanceInsulatorStatistic> statistic = debugModules.statistics().createInsulatorStatistic();

  // The conductors a slot or vertex node may lie near, for the lookups.
  std::vector<BoxBuckets::Box> reachable;
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const ConductorNode& c = nodes[j];
    if (c.generation == 0 || isPureTarget(config->entity(std::uint32_t(j)).type_flag())) continue;
    reachable.push_back({std::uint32_t(j),
                         Vec3(double(c.box.xmin) - c.reach, double(c.box.ymin) - c.reach, double(c.box.zmin) - c.reach),
                         Vec3(double(c.box.xmax) + c.reach, double(c.box.ymax) + c.reach, double(c.box.zmax) + c.reach)});
  }
  BoxBuckets reachBoxes;
  reachBoxes.build(reachable);
  // The buckets answer the segment tests below unless they left a box out (NaN or inverted
  // corners), which only the walk over every box meets as it should.
  const bool bucketsHoldAll = reachBoxes.size() == reachable.size();
  std::vector<std::uint32_t> reachableAt(nodes.size(), 0);  // by conductor, its place in `reachable`
  for (std::size_t r = 0; r < reachable.size(); ++r) reachableAt[reachable[r].id] = std::uint32_t(r);

  // The insulator edges in half-edge order, each dropped (beyond every reach) or with its group
  // and slots to come; the slots' conductors are looked up after the walk.
  struct PendingEdge {
    std::size_t halfedge;
    bool dropped;
    EdgeGroup group;  // first_slot indexes candidateSlots
    std::size_t firstMember, endMember;  // the geometric edge's half-edges in memberIds
  };
  std::vector<PendingEdge> pending;
  std::vector<SlotNode> candidateSlots;
  std::vector<Vec3> slotPoints;
  std::vector<int> memberIds;
  // The insulating edges in half-edge order, each with its members in memberIds; their tests
  // run side by side after the walk.
  std::vector<InsulatingEdge> insulatingEdges;
  listInsulatingEdges(mesh, mesh.m_halfedges.size() >= 4 * insulatorTeamFloor,
                      [&] { return is_cancelled(); }, insulatingEdges, memberIds);
  // Each insulating edge's verdict: passed over, beyond every reach (dropped), or a group.
  enum class EdgeVerdict : std::uint8_t { Skipped, Dropped, Group };
  std::vector<EdgeVerdict> verdicts(insulatingEdges.size(), EdgeVerdict::Skipped);
  std::vector<int> slotCounts(insulatingEdges.size(), 0);  // a group's slots
  KestUtil::dynamic_for(std::ptrdiff_t(insulatingEdges.size()), 64,
                        insulatingEdges.size() >= insulatorTeamFloor, [&](std::ptrdiff_t k) {
    if (is_cancelled()) return;
    const InsulatingEdge& edge = insulatingEdges[std::size_t(k)];
    const kest_Halfedge& he = mesh.m_halfedges[edge.halfedge];
    const bool shapeOk = edge.endMember - edge.firstMember != 2 || edge_is_convex_or_flat(he);
    if (he.length() == 0.0 || !shapeOk || !domain.intersects_edge(he) || nodes.empty()) return;
    const Vec3& a = he.origin->position;
    const Vec3& b = twinOrigin(he);
    // The conductors a slot may lie near, in index order; one whose grown box lies wholly to
    // one side of the segment's box fails the segment test's first check and is passed over.
    bool nearSource = false;
    const Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    if (bucketsHoldAll && std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) &&
        std::isfinite(hi.x) && std::isfinite(hi.y) && std::isfinite(hi.z)) {
      // Every box the segment's box meets is among the ids; the others lie beside it.
      nearSource = reachBoxes.anyOverlapping(lo, hi, [&](std::uint32_t id) {
        if (reachable[reachableAt[id]].besideSegment(a, b)) return false;
        const ConductorNode& node = nodes[id];
        return node.box.intersects_segment(a, b, node.reach);
      });
    } else {
      for (std::size_t r = 0; r < reachable.size() && !nearSource; ++r) {
        const BoxBuckets::Box& c = reachable[r];
        if (c.besideSegment(a, b)) continue;
        const ConductorNode& node = nodes[c.id];
        nearSource = node.box.intersects_segment(a, b, node.reach);
      }
    }
    if (!nearSource) {
      verdicts[std::size_t(k)] = EdgeVerdict::Dropped;
      return;
    }
    if (!conductorVoxels.anyIntersectsSegment(he)) return;
    verdicts[std::size_t(k)] = EdgeVerdict::Group;
    slotCounts[std::size_t(k)] = sampling > 0 ? int((b - a).length() / sampling) : 0;
  });

  // Each kept edge's place in `pending` and its first candidate slot, by prefix offsets over
  // the slot counts; then the entries are filled side by side.
  const std::size_t edgeCount = insulatingEdges.size();
  std::vector<std::size_t> pendingAt(edgeCount + 1, 0), slotAt(edgeCount + 1, 0);
  for (std::size_t k = 0; k < edgeCount; ++k) {
    pendingAt[k + 1] = pendingAt[k] + (verdicts[k] != EdgeVerdict::Skipped ? 1 : 0);
    slotAt[k + 1] = slotAt[k] + std::size_t(std::max(slotCounts[k], 0));
  }
  pending.resize(pendingAt.back());
  candidateSlots.resize(slotAt.back());
  slotPoints.resize(slotAt.back());
  KestUtil::dynamic_for(std::ptrdiff_t(edgeCount), 256, edgeCount >= insulatorTeamFloor,
                        [&](std::ptrdiff_t kk) {
    const std::size_t k = std::size_t(kk);
    const InsulatingEdge& edge = insulatingEdges[k];
    if (verdicts[k] == EdgeVerdict::Dropped) {
      pending[pendingAt[k]] = {edge.halfedge, true, {}, 0, 0};
      return;
    }
    if (verdicts[k] != EdgeVerdict::Group) return;
    const kest_Halfedge& he = mesh.m_halfedges[edge.halfedge];
    const Vec3& a = he.origin->position;
    const Vec3& b = twinOrigin(he);
    const int n = slotCounts[k];
    const double step = 1.0 / (n + 1);
    EdgeGroup group;
    group.edge = &he;
    group.first_slot = std::int32_t(slotAt[k]);
    group.slot_count = n;
    group.box.extend(a);
    group.box.extend(b);
    const EncodedPrimitive element = edge_primitive(mesh, he.id);
    for (int w = 0; w < n; ++w) {
      SlotNode& slot = candidateSlots[slotAt[k] + std::size_t(w)];
      slot.element = element;
      slot.second = (w + 1) * step;
      slotPoints[slotAt[k] + std::size_t(w)] = point_on_edge(he, slot.t());
    }
    pending[pendingAt[k]] = {edge.halfedge, false, group, edge.firstMember, edge.endMember};
  });

  // Every slot's conductors, side by side: each lookup reads shared grids and fills its own slot.
  std::vector<Lookup> found(candidateSlots.size(), Lookup::Far);
  KestUtil::dynamic_for(std::ptrdiff_t(candidateSlots.size()), 16,
                        candidateSlots.size() >= std::size_t(kParallelRecords), [&](std::ptrdiff_t k) {
                          if (is_cancelled()) return;
                          const std::size_t i = std::size_t(k);
                          found[i] = lookupConductors(candidateSlots[i], slotPoints[i], reachBoxes);
                        });

  // The edges in half-edge order again: the statistic hears of each as the edges come, and a
  // group none of whose slots nor ends lies near a conductor is left out. Which groups stay is
  // found side by side, the statistic's calls follow in order, and the kept groups and their
  // slots are moved into their places by prefix offsets side by side.
  const std::size_t pendingCount = pending.size();
  const bool pendingTeam = pendingCount >= insulatorTeamFloor;
  std::vector<std::uint8_t> kept(pendingCount, 0);
  std::vector<std::uint32_t> rejectedOf(pendingCount, 0);
  KestUtil::dynamic_for(std::ptrdiff_t(pendingCount), 256, pendingTeam, [&](std::ptrdiff_t ii) {
    const std::size_t i = std::size_t(ii);
    const PendingEdge& c = pending[i];
    if (c.dropped || is_cancelled()) return;
    const std::size_t first = std::size_t(c.group.first_slot);
    const std::size_t end = first + std::size_t(std::max(c.group.slot_count, 0));
    bool any = false;
    std::uint32_t rejected = 0;
    for (std::size_t k = first; k < end; ++k) {
      if (found[k] == Lookup::Rejected) ++rejected;
      any = any || found[k] == Lookup::Found;
    }
    rejectedOf[i] = rejected;
    const kest_Halfedge& he = *c.group.edge;
    kept[i] = any || conductorVoxels.anyContainsPoint(he.origin->position) ||
                      conductorVoxels.anyContainsPoint(twinOrigin(he))
                  ? 1
                  : 0;
  });
  const std::size_t groupBase = groups.size();
  const std::size_t slotBase = slots.size();
  std::vector<std::size_t> groupAt(pendingCount + 1, 0), keptSlotAt(pendingCount + 1, 0);
  for (std::size_t i = 0; i < pendingCount && !is_cancelled(); ++i) {
    const PendingEdge& c = pending[i];
    if (c.dropped) {
      statistic->edgeDropped(c.halfedge);
    } else {
      for (std::uint32_t r = 0; r < rejectedOf[i]; ++r) statistic->sampleRejected(nodes.size());
    }
    groupAt[i + 1] = groupAt[i] + kept[i];
    keptSlotAt[i + 1] = keptSlotAt[i] + (kept[i] != 0 ? std::size_t(std::max(c.group.slot_count, 0)) : 0);
    // Members of two edges' walks may meet: the later group takes them, as before.
    if (kept[i] == 0) continue;
    for (std::size_t m = c.firstMember; m < c.endMember; ++m) {
      m_graph.KestToEdgeGroups[std::size_t(memberIds[m])] = int(groupBase + groupAt[i]);
    }
  }
  slots.reserve(slots.size() + candidateSlots.size());
  if (!is_cancelled()) {
    slots.resize(slotBase + keptSlotAt.back());
    groups.resize(groupBase + groupAt.back());
    KestUtil::dynamic_for(std::ptrdiff_t(pendingCount), 256, pendingTeam, [&](std::ptrdiff_t ii) {
      const std::size_t i = std::size_t(ii);
      if (kept[i] == 0) return;
      const PendingEdge& c = pending[i];
      const std::size_t first = std::size_t(c.group.first_slot);
      const std::size_t count = std::size_t(std::max(c.group.slot_count, 0));
      const std::size_t to = slotBase + keptSlotAt[i];
      for (std::size_t k = 0; k < count; ++k) slots[to + k] = std::move(candidateSlots[first + k]);
      EdgeGroup& group = groups[groupBase + groupAt[i]];
      group = c.group;
      group.first_slot = std::int32_t(to);
    });
  }

  // The lowest edge group around each vertex and its copies, side by side: the walk below
  // takes them in vertex order.
  const auto ringOwner = [&](const kest_Vertex& c, int owner) {
    const kest_Halfedge* start = c.halfedge;
    const kest_Halfedge* h = start;
    for (int s = 0; h != nullptr && s < KestGeometry::kCompactLoopStepLimit; ++s) {
      const int g = m_graph.KestToEdgeGroups[std::size_t(h->id)];
      if (g != -1 && (owner == -1 || g < owner)) owner = g;
      if (h->twin == nullptr) break;
      h = h->twin->next;
      if (h == start) break;
    }
    return owner;
  };
  std::vector<int> ringOwners(mesh.m_vertices.size(), -1);
  KestUtil::dynamic_for(std::ptrdiff_t(mesh.m_vertices.size()), 256,
                        mesh.m_vertices.size() >= 2 * insulatorTeamFloor, [&](std::ptrdiff_t i) {
                          const kest_Vertex& vertex = mesh.m_vertices[std::size_t(i)];
                          int owner = ringOwner(vertex, -1);
                          if (vertex.has_related_vertices()) {
                            const auto it = mesh.m_related_vertices.find(vertex.id);
                            if (it != mesh.m_related_vertices.end()) {
                              for (const kest_Vertex* c : it->second) {
                                if (c != nullptr) owner = ringOwner(*c, owner);
                              }
                            }
                          }
                          ringOwners[std::size_t(i)] = owner;
                        });
  // Which vertices get a node is decided in vertex order on this thread; their lookups then
  // run side by side, each filling its own node.
  std::vector<bool> vertexOpen(mesh.m_vertices.size(), true);
  std::vector<const kest_Vertex*> copies;
  std::vector<std::uint32_t> nodeVertices;
  for (std::size_t v = 0; v < mesh.m_vertices.size() && !is_cancelled(); ++v) {
    if (!vertexOpen[v]) continue;
    const kest_Vertex& vertex = mesh.m_vertices[v];
    copies.assign(1, &vertex);
    if (vertex.has_related_vertices()) {
      const auto it = mesh.m_related_vertices.find(vertex.id);
      if (it != mesh.m_related_vertices.end()) {
        for (const kest_Vertex* c : it->second) {
          if (c != nullptr) copies.push_back(c);
        }
      }
      std::sort(copies.begin(), copies.end(),
                [](const kest_Vertex* x, const kest_Vertex* y) { return x->id < y->id; });
    }
    for (std::size_t i = 1; i < copies.size(); ++i) vertexOpen[std::size_t(copies[i]->id)] = false;
    if (ringOwners[v] == -1) {
      vertexOpen[v] = false;
      continue;
    }
    const std::size_t index = vertexNodes.size() + nodeVertices.size();
    for (const kest_Vertex* c : copies) m_graph.KestToVertexNodes[std::size_t(c->id)] = int(index);
    nodeVertices.push_back(std::uint32_t(v));
  }
  if (!is_cancelled()) {
    const std::size_t vertexBase = vertexNodes.size();
    const std::size_t count = nodeVertices.size();
    vertexNodes.resize(vertexBase + count);
    std::vector<Lookup> vertexFound(count, Lookup::Far);
    KestUtil::dynamic_for(std::ptrdiff_t(count), 16, count >= std::size_t(kParallelRecords), [&](std::ptrdiff_t k) {
      if (is_cancelled()) return;
      const std::size_t v = nodeVertices[std::size_t(k)];
      const kest_Vertex& vertex = mesh.m_vertices[v];
      VertexNode& node = vertexNodes[vertexBase + std::size_t(k)];
      node.element = vertex_primitive(mesh, vertex.id);
      vertexFound[std::size_t(k)] = lookupConductors(node, vertex.position, reachBoxes);
      if (vertexFound[std::size_t(k)] == Lookup::Found) node.second = ringOwners[v];
    });
    for (std::size_t k = 0; k < count && !is_cancelled(); ++k) {
      if (vertexFound[k] == Lookup::Rejected) statistic->sampleRejected(nodes.size());
    }
  }
  statistic->summary(groups.size(), slots.size(), vertexNodes.size());
}

template <class F>
void ClearanceImpl::forEachNodeOfGroup(int g, bool allVertices, F&& f) {
  const Live cur = live();
  const EdgeGroup& group = cur.graph.EdgeGroups[std::size_t(g)];
  const kest_Halfedge& h = *group.edge;
  const std::int32_t slotCount = std::int32_t(cur.graph.SlotNodes.size());
  const auto vertexNode = [&](const kest_Vertex& v) {
    const int index = m_graph.KestToVertexNodes[std::size_t(v.id)];
    if (index < 0) return;
    VertexNode& node = cur.graph.VertexNodes[std::size_t(index)];
    if (!allVertices && node.owner() != g) return;
    f(slotCount + index, node, v.position, static_cast<const kest_Halfedge*>(nullptr), &v);
  };
  vertexNode(*h.origin);
  for (std::int32_t s = group.first_slot; s < group.first_slot + group.slot_count; ++s) {
    SlotNode& slot = cur.graph.SlotNodes[std::size_t(s)];
    f(s, slot, point_on_edge(h, slot.t()), &h, static_cast<const kest_Vertex*>(nullptr));
  }
  vertexNode(*h.twin->origin);
}

// --- closest conductor point ---

bool ClearanceImpl::closestConductorPoint(std::uint32_t k, const Vec3& P, const kest_Halfedge* h,
                                          const kest_Vertex* v, double a, double b,
                                          double& distance, Vec3& Q, EncodedPrimitive& x,
                                          bool whole,
                                          const std::pair<const std::vector<int>*, const std::vector<int>*>& collected)
    const {
  if (a > b) return false;
  Q = kUnsetPoint;
  x = kInvalidPrimitive;
  // Every point a face or an edge can answer lies in the conductor's hull: none comes within
  // the band when the hull lies beyond its top. (A conductor with virtual nets has none.)
  const ConductorBounds* kept = keptBounds(k);
  if (kept != nullptr && hullBeyondBand(*kept, P, b)) return false;
  if (!conductorVoxels.entityContainsPoint(P, k)) return false;
  const ConductorNode& node = m_graph.ConductorNodes[k];
  const ElectricEntity& entity = config->entity(k);
  if (entity.has_virtual_nets()) {
    // Each net's own closest point, seen from the node; a surface or object net ends the
    // walk with its answer.
    double best = b * b;
    bool result = false;
    int c = 0;
    for (const ElectricNetVirtualNet& net : entity.virtual_nets()) {
      Vec3 R;
      double d2 = kLargestDistance;
      const bool solid = net.type != VirtualNetType::Point && net.type != VirtualNetType::Plane;
      if (solid) {
        best = b * b + 0.03;
        result = false;
      }
      if (closest_point(net, P, R, d2) && d2 <= best && d2 >= a * a && domain.contains_point(R)) {
        const bool blocked = v != nullptr ? lineOfSight.blocked_vertex_virtual_net(*v, net, R)
                                          : lineOfSight.blocked_edge_virtual_net(*h, P, net, R);
        if (!blocked && d2 < best) {
          best = d2;
          Q = R;
          x = virtualElementPrimitive(k, c);
          result = true;
        }
      }
      if (solid) break;
      ++c;
    }
    if (result) distance = (Q - P).length();
    return result;
  }

  double best = b * b + 0.03;
  KestUtil::SpinLock lock;
  // The candidate lists of the calling thread, kept for its next search.
  thread_local std::vector<int> faceScratch, edgeScratch;
  std::vector<int>& faces = faceScratch;
  std::vector<int>& edges = edgeScratch;
  faces.clear();
  edges.clear();
  bool listedAll = false;
  // The collected lists stand in no order: the scans below take the lowest index of equal
  // answers, as a scan of the ascending lists would.
  if (!whole && collected.first != nullptr && collected.second != nullptr) {
    faces.assign(collected.first->begin(), collected.first->end());
    edges.assign(collected.second->begin(), collected.second->end());
  } else if (!whole && b < 6.0 * voxels.voxelSize()) {
    voxels.collectDistinctConductorElementsAroundPoint(faces, edges, P, k, b, false);
    // The few are walked in list order, as are the loops a team shares: both get the lists
    // ascending.
    if ((faces.size() < std::size_t(kParallelElements) && edges.size() < std::size_t(kParallelElements)) ||
        KestUtil::parallel_region_has_team()) {
      std::sort(faces.begin(), faces.end());
      std::sort(edges.begin(), edges.end());
    } else if (collectedReversed) {
      std::reverse(faces.begin(), faces.end());
      std::reverse(edges.begin(), edges.end());
    }
  } else {
    // Every element, in list order: element i is listed i-th, without writing the lists.
    listedAll = true;
  }
  const int faceCount = listedAll ? int(node.faces.size()) : int(faces.size());
  const int edgeCount = listedAll ? int(node.edges.size()) : int(edges.size());
  const auto faceAt = [&](int i) { return std::size_t(listedAll ? i : faces[std::size_t(i)]); };
  const auto edgeAt = [&](int i) { return std::size_t(listedAll ? i : edges[std::size_t(i)]); };
  // The scan's kind follows the listed elements, before the edges beyond reach leave.
  const bool fewListed = faceCount < kParallelElements && edgeCount < kParallelElements;
  // Of a conductor's many edges, those within reach are scanned nearest first, found by the
  // kept boxes.
  const std::vector<int>* edgesOnCylinders = nullptr;
  const std::vector<EdgeBox>* edgeBoxes =
      listedAll && !fewListed && kept != nullptr && std::isfinite(P.x + P.y + P.z)
          ? convexEdgeBoxes(*kept, edgesOnCylinders)
          : nullptr;
  const double a2 = a * a;
  // The closest point of a convex conductor edge to P, moved onto its cylinder where the
  // edge lies on one; d2 is its squared distance.
  struct EdgeCandidate {
    Vec3 foot;
    Vec3 test;
    double d2;
    EncodedPrimitive y;
    DecodedPrimitive kind;
  };
  const auto edgeCandidate = [&](const kest_Halfedge& e) {
    EdgeCandidate c{};
    c.y = kInvalidPrimitive;
    c.d2 = point_edge_closest_point(mesh, P, e, c.foot, &c.y);
    c.kind = primitive_kind(c.y, mesh, config->virtual_net_ranges());
    c.test = c.foot;
    if (c.kind.kind == PrimitiveKind::Edge) {
      if (const std::optional<int> cyl = cylinderOfEdge(e)) {
        if (std::size_t(*cyl) < mesh.m_surfaces.size()) {
          c.test = closest_point_on_cylinder(c.foot, mesh.m_surfaces[std::size_t(*cyl)]);
          c.d2 = (c.test - P).squared_length();
        }
      }
    }
    return c;
  };
  // At most the squared distance of P to an edge off any cylinder: the squared distance to
  // the edge's box, less a margin far above rounding. No bound for an edge on a cylinder,
  // whose closest point moves onto the cylinder.
  const auto floorOfBox = [&](const Vec3& lo, const Vec3& hi) {
    const auto gap = [](double p, double l, double h) { return p < l ? l - p : p > h ? p - h : 0.0; };
    const double x = gap(P.x, lo.x, hi.x), y = gap(P.y, lo.y, hi.y), z = gap(P.z, lo.z, hi.z);
    const double floor = x * x + y * y + z * z;
    return floor - 1e-9 * (1.0 + floor);
  };
  const auto boxFloor = [&](const kest_Halfedge& e) {
    const Vec3& A = e.origin->position;
    const Vec3& B = twinOrigin(e);
    return floorOfBox(Vec3(std::min(A.x, B.x), std::min(A.y, B.y), std::min(A.z, B.z)),
                      Vec3(std::max(A.x, B.x), std::max(A.y, B.y), std::max(A.z, B.z)));
  };
  const auto edgeFloor = [&](const kest_Halfedge& e) {
    return cylinderOfEdge(e) ? -std::numeric_limits<double>::infinity() : boxFloor(e);
  };
  // Whether the line of sight from the query element to an edge candidate is blocked.
  const auto edgeBlocked = [&](const DecodedPrimitive& kind, const kest_Halfedge& e,
                               const Vec3& foot) {
    if (kind.kind == PrimitiveKind::Vertex) {
      const kest_Vertex& w = mesh.m_vertices[kind.index];
      return v != nullptr ? lineOfSight.blocked_vertex_vertex(*v, w)
                          : lineOfSight.blocked_edge_vertex(*h, P, w);
    }
    if (kind.kind == PrimitiveKind::Edge) {
      return v != nullptr ? lineOfSight.blocked_vertex_edge(*v, e, foot)
                          : lineOfSight.blocked_edge_edge(*h, P, e, foot);
    }
    return true;
  };
  // Whether an edge candidate is seen, a corner (which the edges meeting there offer alike)
  // tested once: `blockedCorners` holds, ascending, the corners found blocked so far.
  const auto seenOnce = [&](std::vector<std::uint32_t>& blockedCorners, const DecodedPrimitive& kind,
                            const kest_Halfedge& e, const Vec3& foot) {
    const bool corner = kind.kind == PrimitiveKind::Vertex;
    const auto at = corner ? std::lower_bound(blockedCorners.begin(), blockedCorners.end(), kind.index)
                           : blockedCorners.end();
    if (corner && at != blockedCorners.end() && *at == kind.index) return false;
    if (!edgeBlocked(kind, e, foot)) return true;
    if (corner) blockedCorners.insert(at, kind.index);
    return false;
  };
  if (fewListed) {
    // A conductor's few elements near a node are scanned on the calling thread, nearest
    // first: the first visible one decides, as the first of the nearest in list order would.
    struct Near {
      double m;
      Vec3 test;
      Vec3 foot;
      double f;
      const kest_Face* face;
    };
    thread_local std::vector<Near> nearScratch;
    std::vector<Near>& near = nearScratch;
    near.clear();
    const auto byDistance = [](const Near& l, const Near& r) { return l.m < r.m; };
    for (int i = 0; i < faceCount; ++i) {
      const kest_Face& F = *node.faces[faceAt(i)];
      FaceFoot at;
      if (!faceFootOf(mesh, F, P, at) || at.m > best || at.m < a2) continue;
      // A foot off the face's box is not on its surface.
      if (kept != nullptr && offFace(*kept, node.faces.size(), faceAt(i), at.W)) continue;
      near.push_back({at.m, at.test, at.W, at.f, &F});
    }
    visitLeastFirst(near, byDistance, [&](const Near& c) {
      if (is_cancelled() || !(c.m < best)) return true;
      if (!domain.contains_point(c.test) || !scene.is_on_surface(c.foot, *c.face, c.f)) return false;
      const bool blocked = v != nullptr ? lineOfSight.blocked_vertex_face(*v, *c.face, c.foot)
                                        : lineOfSight.blocked_edge_face(*h, P, *c.face, c.foot);
      if (blocked) return false;
      best = c.m;
      Q = c.test;
      x = face_primitive(mesh, c.face->id);
      return true;
    });
    // The convex edges in list order, each with a lower bound of its biased squared distance
    // (its box's, or none on a cylinder): an edge's closest point is found only once no edge
    // met so far lies nearer than that bound.
    struct EdgeLead {
      double key;
      int order;
      int cylinder;  // -1: none
      const kest_Halfedge* edge;
    };
    struct EdgePoint {
      int order;
      const kest_Halfedge* edge;
      double m;
      Vec3 test;
      Vec3 foot;
      EncodedPrimitive y;
      DecodedPrimitive kind;
      bool kindKnown;
    };
    thread_local std::vector<EdgeLead> leadScratch;
    thread_local std::vector<EdgePoint> metScratch;
    thread_local std::vector<BoundedCandidate> knownScratch;
    std::vector<EdgeLead>& leads = leadScratch;
    std::vector<EdgePoint>& met = metScratch;
    leads.clear();
    met.clear();
    for (int i = 0; i < edgeCount; ++i) {
      const ConductorEdge& entry = node.edges[edgeAt(i)];
      if (!entry.convex || entry.halfedge == nullptr) continue;
      const kest_Halfedge& e = *entry.halfedge;
      const int cylinder = cylinderOfEdge(e).value_or(-1);
      const double bound = (cylinder >= 0 ? -std::numeric_limits<double>::infinity() : boxFloor(e)) + 0.01;
      if (bound > best) continue;
      leads.push_back({bound, int(leads.size()), cylinder, &e});
    }
    // The place in `met` of each lead's point, by the lead's order.
    thread_local std::vector<std::int32_t> metAtScratch;
    std::vector<std::int32_t>& metAt = metAtScratch;
    metAt.resize(leads.size());
    const auto evaluate = [&](const EdgeLead& lead, double& value) {
      metAt[std::size_t(lead.order)] = std::int32_t(met.size());
      EdgePoint& c = met.emplace_back();
      c.order = lead.order;
      c.edge = lead.edge;
      c.y = kInvalidPrimitive;
      c.kindKnown = false;
      double d2 = point_edge_closest_point(mesh, P, *lead.edge, c.foot, &c.y);
      c.test = c.foot;
      if (lead.cylinder >= 0) {
        // Only an edge's inner point moves onto its cylinder.
        c.kind = primitive_kind(c.y, mesh, config->virtual_net_ranges());
        c.kindKnown = true;
        if (c.kind.kind == PrimitiveKind::Edge && std::size_t(lead.cylinder) < mesh.m_surfaces.size()) {
          c.test = closest_point_on_cylinder(c.foot, mesh.m_surfaces[std::size_t(lead.cylinder)]);
          d2 = (c.test - P).squared_length();
        }
      }
      c.m = d2 + 0.01;
      value = c.m;
      return !(c.m > best || c.m < a2);
    };
    // Edges meeting at a corner offer that corner alike: its sight is tested once.
    thread_local std::vector<std::uint32_t> blockedCornersScratch;
    std::vector<std::uint32_t>& blockedCorners = blockedCornersScratch;
    blockedCorners.clear();
    visitByLowerBound(leads, knownScratch, evaluate, [&](int order) {
      EdgePoint& c = met[std::size_t(metAt[std::size_t(order)])];
      if (is_cancelled() || !(c.m < best)) return true;
      if (!domain.contains_point(c.test)) return false;
      if (!c.kindKnown) c.kind = primitive_kind(c.y, mesh, config->virtual_net_ranges());
      const bool corner = c.kind.kind == PrimitiveKind::Vertex;
      if (corner && std::find(blockedCorners.begin(), blockedCorners.end(), c.kind.index) != blockedCorners.end())
        return false;
      if (edgeBlocked(c.kind, *c.edge, c.foot)) {
        if (corner) blockedCorners.push_back(c.kind.index);
        return false;
      }
      best = c.m;
      Q = c.test;
      x = c.y;
      return true;
    });
    if (x == kInvalidPrimitive) return false;
    distance = (Q - P).length();
    return true;
  }
  const std::vector<int>* facesOffPlanes = nullptr;
  double longestNormal = 0.0;
  const NearestBoxTree* faceTree =
      edgeBoxes != nullptr ? planeFaceTree(*kept, node.faces.size(), facesOffPlanes, longestNormal) : nullptr;
  if (faceTree != nullptr) {
    // The nearest visible face, the first in list order of equal ones, as the scan below
    // finds it: the faces off planes in list order, then the plane faces nearest first by a
    // lower bound of f * f + 0.02 (a plane face takes only a foot inside its box, which lies
    // |N| |f| from P), each tested while that bound does not pass the best answer.
    const double eps = 1e-9 * (1.0 + std::max({std::abs(P.x), std::abs(P.y), std::abs(P.z)}));
    const double scale = longestNormal * longestNormal * (1.0 + 1e-6);
    int bestFace = -1;
    const auto tryFace = [&](int i) {
      const kest_Face& F = *node.faces[std::size_t(i)];
      FaceFoot at;
      if (!faceFootOf(mesh, F, P, at)) return;
      const double m = at.m;
      if (m > best || m < a2 || (m == best && bestFace >= 0 && i > bestFace)) return;
      if (!domain.contains_point(at.test) || !scene.is_on_surface(at.W, F, at.f)) return;
      const bool blocked = v != nullptr ? lineOfSight.blocked_vertex_face(*v, F, at.W)
                                        : lineOfSight.blocked_edge_face(*h, P, F, at.W);
      if (blocked) return;
      best = m;
      bestFace = i;
      Q = at.test;
      x = face_primitive(mesh, F.id);
    };
    for (const int i : *facesOffPlanes) {
      if (is_cancelled()) break;
      tryFace(i);
    }
    const auto faceBound = [&](const Vec3& lo, const Vec3& hi) {
      const auto gap = [&](double p, double l, double u) {
        return std::max((p < l ? l - p : p > u ? p - u : 0.0) - eps, 0.0);
      };
      const double gx = gap(P.x, lo.x, hi.x), gy = gap(P.y, lo.y, hi.y), gz = gap(P.z, lo.z, hi.z);
      const double g2 = gx * gx + gy * gy + gz * gz;
      return (g2 / scale) * (1.0 - 1e-9) + 0.02 - 1e-9;
    };
    bool cancelled = false;
    faceTree->visitNearestFirst(faceBound, best, [&](int i) {
      if (cancelled || (cancelled = is_cancelled())) return;
      tryFace(i);
    });
  }
  // The list place of the answering face or edge of the scans below; none before one.
  constexpr std::size_t kNoPlace = std::numeric_limits<std::size_t>::max();
  std::size_t bestFace = kNoPlace, bestEdge = kNoPlace;
  KestUtil::dynamic_for(faceTree != nullptr ? 0 : faceCount, 1, faceCount >= kParallelElements, [&](int i) {
    if (is_cancelled()) return;
    const kest_Face& F = *node.faces[faceAt(i)];
    FaceFoot at;
    if (!faceFootOf(mesh, F, P, at)) return;
    const double m = at.m;
    if (m > loadRelaxed(best) || m < a2) return;
    // Of equal answers the earliest place answers, however the threads share the loop and
    // whatever order the lists stand in: best and bestFace are read together under the lock,
    // as they are written.
    if (m == loadRelaxed(best)) {
      lock.lock();
      const bool heldEarlier = m == best && !(bestFace != kNoPlace && faceAt(i) < bestFace);
      lock.unlock();
      if (heldEarlier) return;
    }
    if (!domain.contains_point(at.test) || !scene.is_on_surface(at.W, F, at.f)) return;
    const bool blocked = v != nullptr ? lineOfSight.blocked_vertex_face(*v, F, at.W)
                                      : lineOfSight.blocked_edge_face(*h, P, F, at.W);
    if (blocked) return;
    lock.lock();
    if (m < best || (m == best && bestFace != kNoPlace && faceAt(i) < bestFace)) {
      storeRelaxed(best, m);
      Q = at.test;
      x = face_primitive(mesh, F.id);
      bestFace = faceAt(i);
    }
    lock.unlock();
  });
  if (edgeBoxes != nullptr) {
    // By the lower bound of their biased squared distance (none on a cylinder), then in list
    // order: once an edge's bound lies above the best answer, no edge after it comes nearer.
    struct Lead {
      double bound;
      int i;
    };
    // Edges meeting at a corner offer that corner alike: a corner found blocked is not
    // tested again (ascending ids).
    thread_local std::vector<std::uint32_t> blockedCornerScratch;
    std::vector<std::uint32_t>& blockedCorners = blockedCornerScratch;
    blockedCorners.clear();
    // The list place of the edge on a cylinder that answers so far; -1 for an answer of
    // another element (or none).
    int bestPlace = -1;
    // One lead's edge measured and, when visible and nearest so far, taken. An edge on a
    // cylinder at list place `place` also takes the place of an equal answer of an edge on a
    // cylinder after it, so that these edges answer in any order as in list order.
    const auto take = [&](int i, int place) {
      const kest_Halfedge& e = *node.edges[std::size_t(i)].halfedge;
      const EdgeCandidate c = edgeCandidate(e);
      if (!domain.contains_point(c.test)) return;
      const double d = c.d2 + 0.01;
      if (d > best || d < a2) return;
      if (!seenOnce(blockedCorners, c.kind, e, c.foot)) return;
      if (d < best || (place >= 0 && bestPlace >= 0 && d == best && place < bestPlace)) {
        best = d;
        Q = c.test;
        x = c.y;
        bestPlace = place;
      }
    };
    if (const NearestBoxTree* tree = convexEdgeTree(*kept); tree != nullptr) {
      // The boxes every connection to which runs into the body at the node's vertex or edge,
      // and which no face of the node's reaches, hold only edges whose tests answer blocked:
      // they are passed over whole.
      thread_local std::vector<std::pair<Vec3, Vec3>> ringScratch;
      std::vector<std::pair<Vec3, Vec3>>& ring = ringScratch;
      const bool blindBoxes = v != nullptr   ? lineOfSight.ring_face_boxes(*v, ring)
                              : h != nullptr ? lineOfSight.edge_face_boxes(*h, ring)
                                             : false;
      const auto blind = [&](const Vec3& lo, const Vec3& hi) {
        return v != nullptr ? lineOfSight.vertex_blind_toward_box(*v, ring, lo, hi)
                            : lineOfSight.edge_blind_toward_box(*h, P, ring, lo, hi);
      };
      const auto key = [&](const Vec3& lo, const Vec3& hi) { return floorOfBox(lo, hi) + 0.01; };
      // Asked of a box only when it comes next: the boxes left behind by the first visible
      // point are never asked.
      const auto passOver = [&](const Vec3& lo, const Vec3& hi) { return blindBoxes && blind(lo, hi); };
      bool cancelled = false;
      // The edges' points are sight tested nearest first, over both trees side by side: a
      // point is tested once no edge left in either tree can come as near (the walks' next
      // bounds lie above it), so the first visible one answers. Of equal points an edge on a
      // cylinder comes first, the first in list order of those (as a scan in list order would
      // take them), then the other edges in their walk's order, each answering only strictly
      // nearer than the faces' answer.
      const std::vector<EdgeBox>& cylinderBoxes = *cylinderEdgeBoxes(*kept);
      const std::vector<int>* unboxed = nullptr;
      const NearestBoxTree* cylinderTree = cylinderEdgeTree(*kept, unboxed);
      struct Met {
        double d;
        int rank;  // the place of an edge on a cylinder; the walk's count, after all those, of another
        int i;
        EdgeCandidate c;
      };
      const auto later = [](const Met& l, const Met& r) { return l.d > r.d || (l.d == r.d && l.rank > r.rank); };
      thread_local std::vector<Met> metScratch;
      std::vector<Met>& met = metScratch;
      met.clear();
      const double top = best;  // an edge answers only strictly nearer than this
      int seq = int(cylinderBoxes.size());
      const auto meet = [&](int i, int rank) {
        const EdgeCandidate c = edgeCandidate(*node.edges[std::size_t(i)].halfedge);
        if (!domain.contains_point(c.test)) return;
        const double d = c.d2 + 0.01;
        if (!(d < top) || d < a2) return;
        met.push_back({d, rank, i, c});
        std::push_heap(met.begin(), met.end(), later);
      };
      for (const int place : *unboxed) {
        const EdgeBox& box = cylinderBoxes[std::size_t(place)];
        if (!(floorOfBox(box.low, box.high) + 0.01 > top)) meet(box.index, place);
      }
      thread_local NearestBoxTree::WalkHeap cylinderHeapScratch, edgeHeapScratch;
      NearestBoxTree::Walk cylinderWalk(*cylinderTree, key, top, cylinderHeapScratch, passOver);
      NearestBoxTree::Walk edgeWalk(*tree, key, top, edgeHeapScratch, passOver);
      while (!(cancelled || (cancelled = is_cancelled()))) {
        const double nextCylinder = cylinderWalk.next();
        const double nextEdge = edgeWalk.next();
        const double next = std::min(nextCylinder, nextEdge);
        if (!met.empty() && (met.front().d < next || next == std::numeric_limits<double>::infinity())) {
          std::pop_heap(met.begin(), met.end(), later);
          const Met m = met.back();
          met.pop_back();
          if (!seenOnce(blockedCorners, m.c.kind, *node.edges[std::size_t(m.i)].halfedge, m.c.foot)) continue;
          best = m.d;
          Q = m.c.test;
          x = m.c.y;
          break;
        }
        if (next == std::numeric_limits<double>::infinity()) break;
        if (nextCylinder <= nextEdge) {
          const int place = cylinderWalk.take();
          meet(cylinderBoxes[std::size_t(place)].index, place);
        } else {
          meet(edgeWalk.take(), seq++);
        }
      }
    } else {
      thread_local std::vector<Lead> leadsScratch;
      std::vector<Lead>& leads = leadsScratch;
      leads.clear();
      for (const EdgeBox& box : *edgeBoxes) {
        const double bound = floorOfBox(box.low, box.high) + 0.01;
        if (!(bound > best)) leads.push_back({bound, box.index});
      }
      for (const int i : *edgesOnCylinders) leads.push_back({-std::numeric_limits<double>::infinity(), i});
      std::sort(leads.begin(), leads.end(),
                [](const Lead& l, const Lead& r) { return l.bound < r.bound || (l.bound == r.bound && l.i < r.i); });
      for (const Lead& lead : leads) {
        if (is_cancelled() || lead.bound > best) break;
        take(lead.i, -1);
      }
    }
    if (x == kInvalidPrimitive) return false;
    distance = (Q - P).length();
    return true;
  }
  if (!(edgeCount >= kParallelElements && edgeCount > 1 && KestUtil::parallel_region_has_team())) {
    // On this thread: the edges' points within the band, then their sight tested nearest
    // first, the lowest list index of equal ones first, so that the first visible one answers
    // as the scan of the ascending list would, strictly nearer than the faces' answer.
    struct Met {
      double d;
      std::size_t at;
      EdgeCandidate c;
      const kest_Halfedge* edge;
    };
    const auto later = [](const Met& l, const Met& r) { return l.d > r.d || (l.d == r.d && l.at > r.at); };
    thread_local std::vector<Met> metScratch;
    std::vector<Met>& met = metScratch;
    met.clear();
    const double top = best;
    // Blocked corners are tested once (ascending ids).
    thread_local std::vector<std::uint32_t> blockedCornerScratch;
    std::vector<std::uint32_t>& blockedCorners = blockedCornerScratch;
    blockedCorners.clear();
    const auto measured = [&](std::size_t at, const kest_Halfedge& e) {
      const EdgeCandidate c = edgeCandidate(e);
      if (!domain.contains_point(c.test)) return;
      const double d = c.d2 + 0.01;
      if (!(d < top) || d < a2) return;
      met.push_back({d, at, c, &e});
      std::push_heap(met.begin(), met.end(), later);
    };
    // The nearest point met taken off: true where it answers (its sight tested once).
    const auto takeNearest = [&] {
      std::pop_heap(met.begin(), met.end(), later);
      const Met m = met.back();
      met.pop_back();
      if (!seenOnce(blockedCorners, m.c.kind, *m.edge, m.c.foot)) return false;
      best = m.d;
      Q = m.c.test;
      x = m.c.y;
      return true;
    };
    // The points are tested in the order of (d, list place) whatever lower bounds bring them
    // in: a point is tested once no edge left can come as near. With the kept trees the
    // listed edges come in by their boxes from the trees, without a bound made for each.
    const NearestBoxTree* edgeTree =
        kept != nullptr && std::isfinite(P.x + P.y + P.z) ? convexEdgeTree(*kept) : nullptr;
    if (edgeTree != nullptr) {
      // The listed edges, marked by their index.
      thread_local std::vector<std::uint32_t> listedScratch;
      thread_local std::uint32_t listedMark = 0;
      std::vector<std::uint32_t>& listed = listedScratch;
      if (listed.size() < node.edges.size()) listed.resize(node.edges.size(), 0);
      if (++listedMark == 0) {
        std::fill(listed.begin(), listed.end(), 0u);
        listedMark = 1;
      }
      for (int i = 0; i < edgeCount; ++i) listed[edgeAt(i)] = listedMark;
      const auto edgeOf = [&](int i) -> const kest_Halfedge* {
        if (listed[std::size_t(i)] != listedMark) return nullptr;
        return node.edges[std::size_t(i)].halfedge;
      };
      const std::vector<EdgeBox>& cylinderBoxes = *cylinderEdgeBoxes(*kept);
      const std::vector<int>* unboxed = nullptr;
      const NearestBoxTree* cylinderTree = cylinderEdgeTree(*kept, unboxed);
      for (const int place : *unboxed) {
        const int i = cylinderBoxes[std::size_t(place)].index;
        if (const kest_Halfedge* e = edgeOf(i)) measured(std::size_t(i), *e);
      }
      const auto key = [&](const Vec3& lo, const Vec3& hi) { return floorOfBox(lo, hi) + 0.01; };
      thread_local NearestBoxTree::WalkHeap cylinderHeapScratch, edgeHeapScratch;
      NearestBoxTree::Walk cylinderWalk(*cylinderTree, key, top, cylinderHeapScratch);
      NearestBoxTree::Walk edgeWalk(*edgeTree, key, top, edgeHeapScratch);
      while (!is_cancelled()) {
        const double nextCylinder = cylinderWalk.next();
        const double nextEdge = edgeWalk.next();
        const double next = std::min(nextCylinder, nextEdge);
        if (!met.empty() && (met.front().d < next || next == std::numeric_limits<double>::infinity())) {
          if (takeNearest()) break;
          continue;
        }
        if (next == std::numeric_limits<double>::infinity()) break;
        const int i = nextCylinder <= nextEdge ? cylinderBoxes[std::size_t(cylinderWalk.take())].index : edgeWalk.take();
        if (const kest_Halfedge* e = edgeOf(i)) measured(std::size_t(i), *e);
      }
      if (x == kInvalidPrimitive) return false;
      distance = (Q - P).length();
      return true;
    }
    // The edges by the lower bound of their points' biased squared distance (their boxes',
    // none on a cylinder): a point is measured only once no point nearer than that bound is
    // waiting, and tested once no edge left can come as near.
    struct Lead {
      double floor;
      std::size_t at;
      const kest_Halfedge* edge;
    };
    const auto higher = [](const Lead& l, const Lead& r) { return l.floor > r.floor; };
    thread_local std::vector<Lead> leadScratch;
    std::vector<Lead>& leads = leadScratch;
    leads.clear();
    const std::vector<SlotEdgeLead>* table =
        k < slotEdgeLeads.size() && !slotEdgeLeads[k].empty() && slotEdgeLeads[k].size() == node.edges.size()
            ? &slotEdgeLeads[k]
            : nullptr;
    if (table != nullptr) {
      for (int i = 0; i < edgeCount; ++i) {
        const SlotEdgeLead& lead = (*table)[edgeAt(i)];
        if (lead.edge == nullptr) continue;
        const double floor =
            (lead.onCylinder ? -std::numeric_limits<double>::infinity() : floorOfBox(lead.low, lead.high)) + 0.01;
        if (!(floor > top)) leads.push_back({floor, edgeAt(i), lead.edge});
      }
    } else {
      for (int i = 0; i < edgeCount; ++i) {
        const ConductorEdge& entry = node.edges[edgeAt(i)];
        if (!entry.convex || entry.halfedge == nullptr) continue;
        const double floor = edgeFloor(*entry.halfedge) + 0.01;
        if (!(floor > top)) leads.push_back({floor, edgeAt(i), entry.halfedge});
      }
    }
    std::make_heap(leads.begin(), leads.end(), higher);
    while (!is_cancelled()) {
      if (met.empty() || !(leads.empty() || met.front().d < leads.front().floor)) {
        if (leads.empty()) break;
        std::pop_heap(leads.begin(), leads.end(), higher);
        const Lead lead = leads.back();
        leads.pop_back();
        measured(lead.at, *lead.edge);
        continue;
      }
      if (takeNearest()) break;
    }
    if (x == kInvalidPrimitive) return false;
    distance = (Q - P).length();
    return true;
  }
  KestUtil::dynamic_for(edgeCount, 1, edgeCount >= kParallelElements, [&](int i) {
    if (is_cancelled()) return;
    const ConductorEdge& entry = node.edges[edgeAt(i)];
    if (!entry.convex || entry.halfedge == nullptr) return;
    const kest_Halfedge& e = *entry.halfedge;
    if (edgeFloor(e) + 0.01 > loadRelaxed(best)) return;
    const EdgeCandidate c = edgeCandidate(e);
    if (!domain.contains_point(c.test)) return;
    const double d = c.d2 + 0.01;
    if (d > loadRelaxed(best) || d < a2) return;
    if (d == loadRelaxed(best)) {
      lock.lock();
      const bool heldEarlier = d == best && !(bestEdge != kNoPlace && edgeAt(i) < bestEdge);
      lock.unlock();
      if (heldEarlier) return;
    }
    if (edgeBlocked(c.kind, e, c.foot)) return;
    lock.lock();
    if (d < best || (d == best && bestEdge != kNoPlace && edgeAt(i) < bestEdge)) {
      storeRelaxed(best, d);
      Q = c.test;
      x = c.y;
      bestEdge = edgeAt(i);
    }
    lock.unlock();
  });
  if (x == kInvalidPrimitive) return false;
  distance = (Q - P).length();
  return true;
}

// Every point a search on conductor c can answer lies in one of these boxes, by the element
// it comes from: a face's foot lies on its surface, within its corners' box (and its
// partner's) widened by the surface tolerance, and on a cylinder it moves onto the cylinder,
// within the axis feet of that box widened by the radius; an edge's closest point lies in its
// box (cylinderEdgeBox on a cylinder); a vertex is its point. False when some answer may lie
// elsewhere (virtual nets, element ranges, faces on other surfaces, loops that do not close,
// corners not finite).
bool ClearanceImpl::answerBoxesOf(std::uint32_t c, std::vector<NearestBoxTree::Box>& list) const {
  const ConductorNode& node = m_graph.ConductorNodes[c];
  list.clear();
  if (config->entity(c).has_virtual_nets() || !node.element_ranges.empty()) return false;
  // Element j: face j, then edge j - faces, then vertex j - faces - edges. The box of one
  // element into lo, hi: 1 with a box, 0 without one, -1 when its answers are not boxed.
  const std::size_t faces = node.faces.size();
  const std::size_t edges = node.edges.size();
  const std::size_t elements = faces + edges + node.vertices.size();
  const double grow = 0.03;
  const auto boxOf = [&](std::size_t j, Vec3& lo, Vec3& hi) -> int {
    if (j < faces) {
      const kest_Face* f = node.faces[j];
      if (f == nullptr) return 0;
      bool any = false;
      bool whole = true;
      const auto corners = [&](const kest_Face& F) {
        const kest_Halfedge* first = F.halfedge;
        const kest_Halfedge* h = first;
        int step = 0;
        for (; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
          if (h->origin == nullptr) {
            whole = false;
            return;
          }
          const Vec3& p = h->origin->position;
          lo = any ? Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)) : p;
          hi = any ? Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)) : p;
          any = true;
          h = h->next;
          if (h == first) break;
        }
        if (h != first) whole = false;  // a loop that does not close
      };
      corners(*f);
      if (!whole) return -1;
      if (f->partner >= 0 && std::size_t(f->partner) < mesh.m_faces.size()) corners(mesh.m_faces[std::size_t(f->partner)]);
      if (!any || !whole) return -1;
      lo = lo - Vec3(grow, grow, grow);
      hi = hi + Vec3(grow, grow, grow);
      if (f->type != KestGeometry::Plane) {
        const KestGeometry::BrepSurfaceData* cylinder = cylinderOf(mesh, *f);
        if (cylinder == nullptr) return -1;
        // The feet on the axis of the box's corners hold those of every point in it.
        const Vec3 axis = cylinder->axis;
        const double r = std::abs(cylinder->radius);
        Vec3 flo, fhi;
        for (int i = 0; i < 8; ++i) {
          const Vec3 p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
          const Vec3 foot = cylinder->origin + Vec3::dot(p - cylinder->origin, axis) * axis;
          flo = i == 0 ? foot : Vec3(std::min(flo.x, foot.x), std::min(flo.y, foot.y), std::min(flo.z, foot.z));
          fhi = i == 0 ? foot : Vec3(std::max(fhi.x, foot.x), std::max(fhi.y, foot.y), std::max(fhi.z, foot.z));
        }
        const double w = r * (1.0 + 1e-6) * std::max(1.0, axis.length());
        lo = Vec3(std::min(lo.x, flo.x - w), std::min(lo.y, flo.y - w), std::min(lo.z, flo.z - w));
        hi = Vec3(std::max(hi.x, fhi.x + w), std::max(hi.y, fhi.y + w), std::max(hi.z, fhi.z + w));
      }
    } else if (j < faces + edges) {
      const std::size_t i = j - faces;
      const kest_Halfedge* h = node.edges[i].halfedge;
      if (h == nullptr) return 0;
      if (h->origin == nullptr || h->twin == nullptr || h->twin->origin == nullptr) return -1;
      if (const std::optional<int> cylinder = cylinderOfEdge(*h)) {
        const EdgeBox box = cylinderEdgeBox(int(i), *h, *cylinder);
        lo = box.low;
        hi = box.high;
      } else {
        const Vec3& p = h->origin->position;
        const Vec3& q = h->twin->origin->position;
        lo = Vec3(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z));
        hi = Vec3(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z));
      }
    } else {
      const kest_Vertex* v = node.vertices[j - faces - edges];
      if (v == nullptr) return 0;
      lo = hi = v->position;
    }
    const double scale = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                                   std::fabs(hi.y), std::fabs(hi.z)});
    const double margin = 1e-6 * (1.0 + scale);
    lo = Vec3(lo.x - margin, lo.y - margin, lo.z - margin);
    hi = Vec3(hi.x + margin, hi.y + margin, hi.z + margin);
    return std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z) ? 1 : -1;
  };
  // The boxes of elements [from, to) in order; false at the first element not boxed.
  const auto boxesOf = [&](std::size_t from, std::size_t to, std::vector<NearestBoxTree::Box>& out) {
    for (std::size_t j = from; j < to; ++j) {
      Vec3 lo, hi;
      const int made = boxOf(j, lo, hi);
      if (made < 0) return false;
      if (made > 0) out.push_back({int(out.size()), lo, hi});
    }
    return true;
  };
  if (elements < NearestBoxTree::kSharedBuildBoxes || !KestUtil::parallel_region_has_team()) {
    return boxesOf(0, elements, list);
  }
  // Many elements: in parts side by side, then each part's boxes into its place by index.
  const std::size_t parts = 4 * std::size_t(std::max(1, omp_get_max_threads()));
  std::vector<std::vector<NearestBoxTree::Box>> ofPart(parts);
  std::vector<std::uint8_t> boxed(parts, 0);
  KestUtil::dynamic_for(std::ptrdiff_t(parts), 1, true, [&](std::ptrdiff_t k) {
    const std::size_t at = std::size_t(k);
    boxed[at] = boxesOf(elements * at / parts, elements * (at + 1) / parts, ofPart[at]) ? 1 : 0;
  });
  std::vector<std::size_t> place(parts + 1, 0);
  for (std::size_t k = 0; k < parts; ++k) {
    if (boxed[k] == 0) return false;
    place[k + 1] = place[k] + ofPart[k].size();
  }
  list.resize(place.back());
  KestUtil::dynamic_for(std::ptrdiff_t(parts), 1, true, [&](std::ptrdiff_t k) {
    const std::size_t at = std::size_t(k);
    for (std::size_t i = 0; i < ofPart[at].size(); ++i) {
      list[place[at] + i] = {int(place[at] + i), ofPart[at][i].low, ofPart[at][i].high};
    }
  });
  return true;
}

// Every point at which a conductor's entries can answer lies in one of its element boxes:
// a face's foot lies on its surface, within its corners' box (and its partner's) widened by
// the surface tolerance, and on a cylinder it moves onto the cylinder, within the axis feet of
// that box widened by the radius; an edge's closest point lies in its box (cylinderEdgeBox on a
// cylinder); a vertex is its point. A chain of the distribution from a node to another
// conductor, or from one into the node, is never shorter than the distance from the node to
// that conductor's boxes; beyond the largest maximum distance it ends in no kept path, and no
// path of at most that length passes a node farther than it from every conductor but a.
struct ClearanceImpl::SlotRegion {
  double limit = 0.0;  // the largest maximum distance, a little above it
  std::vector<std::uint8_t> listed;  // boxes made (every active conductor)
  std::vector<std::uint8_t> everywhere;  // answers without boxes (virtual nets, odd elements)
  std::vector<std::uint32_t> everywhereActive;
  std::vector<NearestBoxTree> trees;
  std::vector<std::vector<NearestBoxTree::Box>> boxes;
  // Each active conductor with boxes by the box around them all (its order the conductor): no
  // box of a conductor lies nearer to a point than that box, so the conductors come nearest
  // first and the walk ends at the first one beyond the least gap found.
  NearestBoxTree conductors;

  // The budget of a's entry at P: no more than `reach`, and as much of the limit as the
  // least distance from P to another active conductor's boxes leaves (rounded so that no
  // answer within the limit less the true distance is left out); below 0 when none is left.
  double budget(std::uint32_t a, const Vec3& P, double reach) const {
    const auto gap2 = [&](const Vec3& lo, const Vec3& hi) {
      const double gx = std::max({lo.x - P.x, P.x - hi.x, 0.0});
      const double gy = std::max({lo.y - P.y, P.y - hi.y, 0.0});
      const double gz = std::max({lo.z - P.z, P.z - hi.z, 0.0});
      return gx * gx + gy * gy + gz * gz;
    };
    for (const std::uint32_t c : everywhereActive) {
      if (c != a) return reach;
    }
    double least = limit * limit;  // squared, the least gap found so far
    bool beyond = true;
    thread_local NearestBoxTree::WalkHeap heap;
    NearestBoxTree::Walk<decltype(gap2)> walk(conductors, gap2, least, heap);
    for (double next = walk.next(); next <= least; next = walk.next()) {
      const std::uint32_t c = std::uint32_t(walk.take());
      if (c == a) continue;
      const std::vector<NearestBoxTree::Box>& list = boxes[c];
      double top = least;
      trees[c].visitNearestFirst(gap2, top, [&](int i) {
        const NearestBoxTree::Box& box = list[std::size_t(i)];
        least = std::min(least, gap2(box.low, box.high));
        beyond = false;
        top = -1.0;  // the first box visited is the nearest
      });
      if (least == 0.0) return reach;
    }
    if (beyond) return -1.0;
    const double gap = std::sqrt(least) * (1.0 - 1e-9);
    return std::min(reach, limit - gap);
  }
};

std::unique_ptr<ClearanceImpl::SlotRegion> ClearanceImpl::regionOfSlots() const {
  // Off where the distribution walks offers beyond the maximum distance or reads which
  // conductors were reached.
  if (!regionCut || !reachBound || galopPass || sourcesHaveGalop()) return nullptr;
  const auto& nodes = m_graph.ConductorNodes;
  const std::size_t n = nodes.size();
  double m = 0.0;
  if (severalSources) {
    for (const std::uint32_t s : sources) {
      if (s < n) m = std::max(m, maximumDistanceOf(s));
    }
  } else if (m_graph.currentSource >= 0 && std::size_t(m_graph.currentSource) < n) {
    m = maximumDistanceOf(std::uint32_t(m_graph.currentSource));
  }
  m *= regionFactor;
  if (!(m >= 0.0) || !std::isfinite(m)) return nullptr;
  auto region = std::make_unique<SlotRegion>();
  region->limit = m * (1.0 + 1e-9) + 1e-9;
  region->listed.assign(n, 0);
  region->everywhere.assign(n, 0);
  region->trees.resize(n);
  region->boxes.resize(n);
  std::vector<std::uint32_t> open;
  for (std::size_t c = 0; c < n; ++c) {
    if (nodes[c].generation != 0) open.push_back(std::uint32_t(c));
  }
  for (const std::uint32_t c : open) region->listed[c] = 1;
  const int count = int(open.size());
  // A conductor of many elements (a plane's) is boxed after the loop, its elements and its
  // tree's subtrees shared out, instead of holding one thread while the others wait.
  std::vector<char> later(n, 0);
  const auto boxesOf = [&](std::uint32_t c) {
    std::vector<NearestBoxTree::Box>& list = region->boxes[c];
    if (answerBoxesOf(c, list)) {
      region->trees[c].build(list);
    } else {
      region->everywhere[c] = 1;
      std::vector<NearestBoxTree::Box>().swap(list);
    }
  };
  KestUtil::dynamic_for(count, 1, count > 1, [&](int k) {
    const std::uint32_t c = open[std::size_t(k)];
    const ConductorNode& node = nodes[c];
    if (node.faces.size() + node.edges.size() + node.vertices.size() >= NearestBoxTree::kSharedBuildBoxes) {
      later[c] = 1;
    } else {
      boxesOf(c);
    }
  });
  for (const std::uint32_t c : open) {
    if (later[c] != 0) boxesOf(c);
  }
  std::vector<NearestBoxTree::Box> around;
  for (const std::uint32_t c : open) {
    if (region->everywhere[c] != 0) {
      region->everywhereActive.push_back(c);
      continue;
    }
    const std::vector<NearestBoxTree::Box>& list = region->boxes[c];
    if (list.empty()) continue;
    NearestBoxTree::Box box{int(c), list.front().low, list.front().high};
    for (const NearestBoxTree::Box& b : list) {
      box.low = Vec3(std::min(box.low.x, b.low.x), std::min(box.low.y, b.low.y), std::min(box.low.z, b.low.z));
      box.high = Vec3(std::max(box.high.x, b.high.x), std::max(box.high.y, b.high.y), std::max(box.high.z, b.high.z));
    }
    around.push_back(box);
  }
  region->conductors.build(around);
  return region;
}

bool ClearanceImpl::answerTreeOf(std::uint32_t c, std::vector<NearestBoxTree::Box>& list, NearestBoxTree& tree) const {
  const SlotRegion* region = stageRegion;
  if (region != nullptr && c < region->listed.size() && region->listed[c] != 0) {
    if (region->everywhere[c] != 0 || region->boxes[c].empty()) return false;
    list = region->boxes[c];
    tree = region->trees[c];
    return true;
  }
  if (!answerBoxesOf(c, list) || list.empty()) return false;
  tree.build(list);
  return true;
}

std::vector<double> ClearanceImpl::entryBudgets(std::uint32_t a, const std::vector<Vec3>& points, double reach) const {
  const std::unique_ptr<SlotRegion> region = regionOfSlots();
  std::vector<double> budgets;
  budgets.reserve(points.size());
  for (const Vec3& P : points) budgets.push_back(region != nullptr ? region->budget(a, P, reach) : reach);
  return budgets;
}

void ClearanceImpl::precomputeConductorToSlots() {
  const std::unique_ptr<ClearanceConductorToSlotsStatistic> statistic =
      debugModules.statistics().createConductorToSlotsStatistic();
  const std::size_t n = m_graph.ConductorNodes.size();
  // The searches below and the distribution's use the conductors' hulls.
  keepPassBounds(n);
  std::vector<std::uint32_t> wanted;
  for (std::size_t a = 0; a < n; ++a) {
    const bool source = severalSources
                            ? sources.count(std::uint32_t(a)) != 0 && is_source_capable(std::uint32_t(a))
                            : int(a) == m_graph.currentSource;
    if (source && m_graph.ConductorNodes[a].generation != 0) wanted.push_back(std::uint32_t(a));
  }
  const int groups = int(m_graph.EdgeGroups.size());
  const int count = int(wanted.size());
  // The boxes of the groups' segments: a source looks only at the groups whose box meets its
  // box widened by its reach, which holds every group whose segment enters it; the others are
  // outside reach.
  std::vector<BoxBuckets::Box> segmentBoxes;
  std::vector<std::uint32_t> unboxed;  // groups without a usable box: always looked at
  segmentBoxes.reserve(std::size_t(groups));
  for (int g = 0; g < groups; ++g) {
    const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(g)];
    const Vec3& p = group.edge->origin->position;
    const Vec3& q = twinOrigin(*group.edge);
    const Vec3 lo(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z));
    const Vec3 hi(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z));
    if (std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
      segmentBoxes.push_back({std::uint32_t(g), lo, hi});
    } else {
      unboxed.push_back(std::uint32_t(g));
    }
  }
  BoxBuckets segments;
  segments.build(segmentBoxes);
  // The groups source a looks at, ascending; all of them when its widened box is not a box.
  const auto groupsNear = [&](std::uint32_t a, std::vector<std::uint32_t>& out) {
    const ConductorNode& N = m_graph.ConductorNodes[a];
    const Vec3 lo(double(N.box.xmin) - N.reach, double(N.box.ymin) - N.reach, double(N.box.zmin) - N.reach);
    const Vec3 hi(double(N.box.xmax) + N.reach, double(N.box.ymax) + N.reach, double(N.box.zmax) + N.reach);
    if (!(N.reach >= 0.0) || !std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
      out.resize(std::size_t(groups));
      for (int g = 0; g < groups; ++g) out[std::size_t(g)] = std::uint32_t(g);
      return;
    }
    segments.overlapping(lo, hi, out);
    if (unboxed.empty()) return;
    const std::size_t middle = out.size();
    out.insert(out.end(), unboxed.begin(), unboxed.end());
    std::inplace_merge(out.begin(), out.begin() + std::ptrdiff_t(middle), out.end());
  };
  // The edges of the sources that can be collected by the many around a node, in one block
  // each, for the pass.
  slotEdgeLeads.assign(n, {});
  struct ForgetLeads {
    std::vector<std::vector<SlotEdgeLead>>& leads;
    ~ForgetLeads() { std::vector<std::vector<SlotEdgeLead>>().swap(leads); }
  } forgetLeads{slotEdgeLeads};
  KestUtil::dynamic_for(count, 1, count > 1, [&](int k) {
    const std::uint32_t a = wanted[std::size_t(k)];
    const ConductorNode& N = m_graph.ConductorNodes[a];
    if (N.edges.size() < std::size_t(kParallelElements)) return;
    std::vector<SlotEdgeLead>& leads = slotEdgeLeads[a];
    leads.resize(N.edges.size());
    for (std::size_t i = 0; i < N.edges.size(); ++i) {
      const ConductorEdge& entry = N.edges[i];
      if (!entry.convex || entry.halfedge == nullptr) continue;
      const kest_Halfedge& e = *entry.halfedge;
      const Vec3& A = e.origin->position;
      const Vec3& B = twinOrigin(e);
      leads[i] = {Vec3(std::min(A.x, B.x), std::min(A.y, B.y), std::min(A.z, B.z)),
                  Vec3(std::max(A.x, B.x), std::max(A.y, B.y), std::max(A.z, B.z)), &e, cylinderOfEdge(e).has_value()};
    }
  });
  // The sources' entries are listed first (each source lists only its own), then filled side
  // by side: a source or a group of many nodes (a plane and its long edges) is shared out
  // instead of holding one thread.
  const std::unique_ptr<SlotRegion> region = regionOfSlots();
  // The sources' bounds take their answer boxes from the region while it stands.
  struct StageRegion {
    const SlotRegion*& at;
    ~StageRegion() { at = nullptr; }
  } stage{stageRegion};
  stageRegion = region.get();
  std::vector<std::vector<PendingEntry>> pendingOf(static_cast<std::size_t>(count));
  // The groups each source looks at; then every source's groups are shared out together, so
  // that one source of many groups, or many sources of few, keep every thread busy.
  std::vector<std::vector<std::uint32_t>> nearOf(static_cast<std::size_t>(count));
  KestUtil::dynamic_for(count, 1, count > 1, [&](int k) {
    statistic->conductorStarted();
    std::vector<std::uint32_t>& near = nearOf[std::size_t(k)];
    groupsNear(wanted[std::size_t(k)], near);
    statistic->edgeGroupsOutsideReach(std::size_t(groups) - near.size());
  });
  // Task t lists group nearOf[k][t - firstTask[k]] of source k.
  std::vector<std::size_t> firstTask(static_cast<std::size_t>(count) + 1, 0);
  for (std::size_t k = 0; k < std::size_t(count); ++k) firstTask[k + 1] = firstTask[k] + nearOf[k].size();
  const std::size_t tasks = firstTask.back();
  std::vector<std::vector<PendingEntry>> perTask(tasks);
  KestUtil::dynamic_for(std::ptrdiff_t(tasks), 1, tasks > 1, [&](std::ptrdiff_t t) {
    if (is_cancelled()) return;
    const std::size_t at = std::size_t(t);
    const std::size_t k = std::size_t(std::upper_bound(firstTask.begin(), firstTask.end(), at) - firstTask.begin()) - 1;
    const std::uint32_t a = wanted[k];
    std::vector<PendingEntry>& entries = perTask[at];
    precomputeEdgeGroupToConductor(int(nearOf[k][at - firstTask[k]]), a, *statistic, &entries, region.get());
    // The source's hull, trees and boxes are made by the first task that leaves it entries,
    // while the others go on listing: every search below finds them made.
    if (!entries.empty()) keptBounds(a);
  });
  for (std::size_t k = 0; k < std::size_t(count); ++k) {
    std::vector<PendingEntry>& pending = pendingOf[k];
    for (std::size_t t = firstTask[k]; t < firstTask[k + 1]; ++t) {
      pending.insert(pending.end(), perTask[t].begin(), perTask[t].end());
      std::vector<PendingEntry>().swap(perTask[t]);
    }
  }
  struct Item {
    int source;
    int entry;
  };
  std::vector<Item> items;
  for (int k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < pendingOf[std::size_t(k)].size(); ++i) items.push_back({k, int(i)});
  }
  const int itemCount = int(items.size());
  KestUtil::dynamic_for(itemCount, 1, itemCount > 1, [&](int i) {
    if (is_cancelled()) return;
    const Item& item = items[std::size_t(i)];
    fillPendingEntry(pendingOf[std::size_t(item.source)][std::size_t(item.entry)], wanted[std::size_t(item.source)],
                     *statistic);
  });
  for (int k = 0; k < count; ++k) statistic->conductorFinished(wanted[std::size_t(k)], n);
  statistic->summary(m_graph.EdgeGroups.size(), m_graph.SlotNodes.size(), m_graph.VertexNodes.size());
}

void ClearanceImpl::fillOnDemand(SlotPrecomputation& e, std::uint32_t b, const Vec3& p,
                                 const kest_Halfedge* h, const kest_Vertex* v) const {
  if (e.state() != SlotPrecomputation::kNotComputed) return;
  const Live cur = live();
  double d = kLargestDistance;
  Vec3 q;
  EncodedPrimitive x = kInvalidPrimitive;
  const bool found = closestConductorPoint(b, p, h, v, 0.0, cur.graph.ConductorNodes[b].reach, d, q, x);
  if (found) {
    e.set_state(SlotPrecomputation::kFound);
    e.point = q;
    e.element = x;
    e.distance = d;
  } else {
    e.set_state(SlotPrecomputation::kNoneFound);
  }
  if (cur.trace.on) {
    const std::uint32_t k = e.conductor();
    if (k < cur.trace.notComputed.size()) std::atomic_ref<std::int64_t>(cur.trace.notComputed[k]).fetch_sub(1);
    std::atomic_ref<std::int64_t>(cur.trace.notComputedTotal).fetch_sub(1);
    std::atomic_ref<std::int64_t>(found ? cur.trace.found : cur.trace.none).fetch_add(1);
  }
}

void ClearanceImpl::fillEntriesAhead() {
  const auto& conductors = m_graph.ConductorNodes;
  const int groups = int(m_graph.EdgeGroups.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int g = 0; g < groups; ++g) {
    if (is_cancelled()) continue;
    // Each node's entries are written by the group that owns it.
    forEachNodeOfGroup(g, false, [&](std::int32_t, auto& node, const Vec3& pos, const kest_Halfedge* h,
                                     const kest_Vertex* v) {
      if (node.generation == 0) return;
      for (SlotPrecomputation& e : node.precomputations) {
        const std::uint32_t b = e.conductor();
        if (e.state() != SlotPrecomputation::kNotComputed || b >= conductors.size() ||
            conductors[b].generation == 0)
          continue;
        fillOnDemand(e, b, pos, h, v);
      }
    });
  }
}

void ClearanceImpl::precomputeEdgeGroupToConductor(int g, std::uint32_t a,
                                                   ClearanceConductorToSlotsStatistic& statistic,
                                                   std::vector<PendingEntry>* pending, const SlotRegion* region) {
  const ConductorNode& N = m_graph.ConductorNodes[a];
  const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(g)];
  const Vec3& p = group.edge->origin->position;
  const Vec3& q = twinOrigin(*group.edge);
  if (!N.box.segment_enters(p, q, N.minimum_distance, N.reach)) {
    statistic.edgeGroupOutsideReach();
    return;
  }
  statistic.edgeGroupWithinReach();
  if (!conductorVoxels.entityIntersectsSegment(*group.edge, a)) {
    statistic.edgeGroupRejectedByVoxels();
    return;
  }
  statistic.edgeGroupAccepted();
  forEachNodeOfGroup(g, false, [&](std::int32_t, auto& node, const Vec3& pos, const kest_Halfedge* h,
                                   const kest_Vertex* v) {
    if (is_cancelled() || node.generation == 0) return;
    SlotPrecomputation* E = node.findPrecomputation(a);
    if (E == nullptr || E->state() != SlotPrecomputation::kNotComputed) return;
    // An answer farther than the budget ends in no kept path.
    const double budget = region != nullptr ? region->budget(a, pos, N.reach) : N.reach;
    if (budget < N.minimum_distance) {
      E->set_state(SlotPrecomputation::kNoneFound);
      return;
    }
    const PendingEntry entry{E, pos, h, v, budget};
    if (pending != nullptr) {
      pending->push_back(entry);
    } else {
      fillPendingEntry(entry, a, statistic);
    }
  });
}

void ClearanceImpl::fillPendingEntry(const PendingEntry& p, std::uint32_t a,
                                     ClearanceConductorToSlotsStatistic& statistic) const {
  const ConductorNode& N = m_graph.ConductorNodes[a];
  double d = kLargestDistance;
  Vec3 point;
  EncodedPrimitive x = kInvalidPrimitive;
  statistic.entryComputed();
  const bool found = closestConductorPoint(a, p.position, p.edge, p.vertex, N.minimum_distance, p.budget, d, point, x);
  statistic.conductorFound(found);
  SlotPrecomputation* E = p.entry;
  if (found) {
    E->set_state(SlotPrecomputation::kFound);
    E->point = point;
    E->element = x;
    E->distance = d;
  } else {
    E->set_state(SlotPrecomputation::kNoneFound);
  }
}

// --- what a distribution touched ---

namespace {
// Marks index i; true the first time.
bool firstTouchOf(std::vector<std::uint8_t>& marks, std::size_t i) {
  return std::atomic_ref<std::uint8_t>(marks[i]).exchange(1, std::memory_order_relaxed) == 0;
}
}  // namespace

void ClearanceImpl::prepareDistributionTrace() {
  DistributionTrace t;
  const std::size_t C = m_graph.ConductorNodes.size();
  const std::size_t S = m_graph.SlotNodes.size();
  const std::size_t V = m_graph.VertexNodes.size();
  const int G = int(m_graph.EdgeGroups.size());
  t.conductorMark.assign(C, 0);
  t.slotMark.assign(S, 0);
  t.vertexMark.assign(V, 0);
  t.groupMark.assign(std::size_t(G), 0);
  const auto built = std::make_shared<DistributionIndex>();
  DistributionIndex& x = *built;
  x.groupOfSlot.assign(S, -1);
  x.slotPosition.assign(S, kUnsetPoint);
  x.groupsOfVertex.assign(V, {});
  x.groupsOfConductor.assign(C, {});
  x.groupHasNodes.assign(std::size_t(G), 0);
  t.groupFlagged.assign(std::size_t(G), 0);
  t.around = std::make_shared<GroupsAroundMemo>(std::size_t(G));
  t.notComputed.assign(C, 0);
  for (int g = 0; g < G; ++g) {
    const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(g)];
    for (std::int32_t i = group.first_slot; i < group.first_slot + group.slot_count; ++i) {
      if (!KestUtil::in_range(i, S)) continue;
      x.groupOfSlot[std::size_t(i)] = g;
      x.slotPosition[std::size_t(i)] = point_on_edge(*group.edge, m_graph.SlotNodes[std::size_t(i)].t());
    }
    bool any = group.slot_count > 0;
    for (const kest_Vertex* v : {group.edge->origin, group.edge->twin->origin}) {
      const int index = m_graph.KestToVertexNodes[std::size_t(v->id)];
      if (index < 0) continue;
      any = true;
      std::vector<int>& list = x.groupsOfVertex[std::size_t(index)];
      if (list.empty() || list.back() != g) list.push_back(g);
    }
    x.groupHasNodes[std::size_t(g)] = any ? 1 : 0;
    forEachNodeOfGroup(g, false, [&](std::int32_t, auto& node, const Vec3&, const kest_Halfedge*,
                                     const kest_Vertex*) {
      if (node.generation == 0) return;
      for (const SlotPrecomputation& e : node.precomputations) {
        if (e.conductor() >= C) continue;
        std::vector<int>& list = x.groupsOfConductor[e.conductor()];
        if (list.empty() || list.back() != g) list.push_back(g);
      }
    });
  }
  x.conductorMeetsGroup.assign(C, {});
  const std::ptrdiff_t conductors = std::ptrdiff_t(C);
#pragma omp parallel for schedule(dynamic, 16) if (conductors >= kParallelRecords)
  for (std::ptrdiff_t c = 0; c < conductors; ++c) {
    std::vector<std::uint8_t>& meets = x.conductorMeetsGroup[std::size_t(c)];
    meets.reserve(x.groupsOfConductor[std::size_t(c)].size());
    for (const int g : x.groupsOfConductor[std::size_t(c)]) {
      const bool meet =
          conductorVoxels.entityIntersectsSegment(*m_graph.EdgeGroups[std::size_t(g)].edge, std::uint32_t(c));
      meets.push_back(meet ? 1 : 0);
    }
  }
  const auto count = [&](const auto& node) {
    ++t.nodes;
    const std::uint64_t k = node.precomputations.size();
    t.entries += k;
    t.smallest = std::min(t.smallest, k);
    t.largest = std::max(t.largest, k);
    for (const SlotPrecomputation& e : node.precomputations) {
      if (e.state() == SlotPrecomputation::kNoneFound) {
        ++t.none;
      } else if (e.state() == SlotPrecomputation::kFound) {
        ++t.found;
      } else {
        ++t.notComputedTotal;
        if (e.conductor() < C) ++t.notComputed[e.conductor()];
      }
    }
  };
  for (const SlotNode& n : m_graph.SlotNodes) count(n);
  for (const VertexNode& n : m_graph.VertexNodes) count(n);
  t.index = built;
  t.on = true;
  t.fullCleanup = true;
  trace = std::move(t);
  // A sight answer is asked of the mesh for the elements and places two node ids stand for:
  // kept answers hold for a graph whose ids all stand for the same.
  nodeSightLayout = nodeLayout();
  if (keptSights && keptNodeSights && keptNodeSightLayout == nodeSightLayout) {
    nodeSights = std::move(keptNodeSights);
  } else {
    nodeSights = std::make_unique<NodeSightCache>(m_graph.EdgeGroups.size(),
                                                  m_graph.SlotNodes.size() + m_graph.VertexNodes.size());
  }
  keptNodeSights.reset();
  std::vector<std::uint64_t>().swap(keptNodeSightLayout);
}

std::vector<std::uint64_t> ClearanceImpl::nodeLayout() const {
  std::vector<std::uint64_t> layout;
  layout.reserve(3 + 3 * m_graph.EdgeGroups.size() + m_graph.SlotNodes.size() * 2 + m_graph.VertexNodes.size());
  layout.push_back(m_graph.EdgeGroups.size());
  layout.push_back(m_graph.SlotNodes.size());
  layout.push_back(m_graph.VertexNodes.size());
  const auto vertexNode = [&](const kest_Vertex* v) -> std::uint64_t {
    if (v == nullptr || !KestUtil::in_range(v->id, m_graph.KestToVertexNodes.size())) return 0xFFFFFFFFu;
    return std::uint64_t(std::uint32_t(m_graph.KestToVertexNodes[std::size_t(v->id)]));
  };
  for (const EdgeGroup& group : m_graph.EdgeGroups) {
    layout.push_back(std::uint64_t(reinterpret_cast<std::uintptr_t>(group.edge)));
    layout.push_back((std::uint64_t(std::uint32_t(group.first_slot)) << 32) | std::uint32_t(group.slot_count));
    const kest_Vertex* a = group.edge != nullptr ? group.edge->origin : nullptr;
    const kest_Vertex* b = group.edge != nullptr && group.edge->twin != nullptr ? group.edge->twin->origin : nullptr;
    layout.push_back((vertexNode(a) << 32) | vertexNode(b));
  }
  for (const SlotNode& n : m_graph.SlotNodes) {
    layout.push_back(n.element);
    layout.push_back(std::bit_cast<std::uint64_t>(n.t()));
  }
  for (const VertexNode& n : m_graph.VertexNodes) layout.push_back(n.element);
  return layout;
}

void ClearanceImpl::keepNodeSights() {
  // Answers are kept across graphs only up to the limit: the next pre-computation runs while
  // they are held, and a graph's answers grow with every context that takes them over.
  if (nodeSights) {
    keptNodeSights.reset();
    std::vector<std::uint64_t>().swap(keptNodeSightLayout);
    if (keptSights && nodeSights->bytes() + nodeSightLayout.capacity() * sizeof(std::uint64_t) <= keptSightLimit) {
      keptNodeSights = std::move(nodeSights);
      keptNodeSightLayout = std::move(nodeSightLayout);
    }
  }
  nodeSights.reset();
  std::vector<std::uint64_t>().swap(nodeSightLayout);
}

void ClearanceImpl::touchConductor(std::uint32_t i) {
  const Live cur = live();
  if (!cur.trace.on || i >= cur.trace.conductorMark.size() || !firstTouchOf(cur.trace.conductorMark, i)) return;
  const std::lock_guard<KestUtil::SpinLock> guard(cur.trace.lock);
  cur.trace.conductors.push_back(std::int32_t(i));
}

void ClearanceImpl::touchSlot(std::int32_t i) {
  const Live cur = live();
  if (!cur.trace.on || i < 0 || std::size_t(i) >= cur.trace.slotMark.size() ||
      !firstTouchOf(cur.trace.slotMark, std::size_t(i)))
    return;
  const int g = cur.trace.index->groupOfSlot[std::size_t(i)];
  const bool group = g >= 0 && firstTouchOf(cur.trace.groupMark, std::size_t(g));
  const std::lock_guard<KestUtil::SpinLock> guard(cur.trace.lock);
  cur.trace.slots.push_back(i);
  if (group) cur.trace.groups.push_back(g);
}

void ClearanceImpl::touchVertex(std::int32_t i) {
  const Live cur = live();
  if (!cur.trace.on || i < 0 || std::size_t(i) >= cur.trace.vertexMark.size() ||
      !firstTouchOf(cur.trace.vertexMark, std::size_t(i)))
    return;
  const std::lock_guard<KestUtil::SpinLock> guard(cur.trace.lock);
  cur.trace.vertices.push_back(i);
  for (const int g : cur.trace.index->groupsOfVertex[std::size_t(i)]) {
    if (firstTouchOf(cur.trace.groupMark, std::size_t(g))) cur.trace.groups.push_back(g);
  }
}

void ClearanceImpl::touchNode(std::int32_t id) {
  const Live cur = live();
  if (!cur.trace.on) return;
  const std::int32_t slots = std::int32_t(cur.graph.SlotNodes.size());
  // A mark once set stays until the next source: a node touched before needs nothing more.
  const auto marked = [](std::vector<std::uint8_t>& marks, std::int32_t i) {
    return i >= 0 && std::size_t(i) < marks.size() &&
           std::atomic_ref<std::uint8_t>(marks[std::size_t(i)]).load(std::memory_order_relaxed) != 0;
  };
  if (id < slots) {
    if (!marked(cur.trace.slotMark, id)) touchSlot(id);
  } else {
    if (!marked(cur.trace.vertexMark, id - slots)) touchVertex(id - slots);
  }
}

float ClearanceImpl::groupHighest(int g) const {
  const Live cur = live();
  if (!cur.trace.on || cur.trace.groupFlagged[std::size_t(g)] == cur.trace.flagging)
    return cur.graph.EdgeGroups[std::size_t(g)].highest_distance;
  // Every node at the largest distance: its float, infinity, capped at the maximum distance.
  float high = -3.4028235e38f;
  if (cur.trace.index->groupHasNodes[std::size_t(g)] != 0) high = std::numeric_limits<float>::infinity();
  if (double(high) > cur.maximumDistance) high = float(cur.maximumDistance);
  return high;
}

// --- source connection ---

void ClearanceImpl::cleanupSlots() {
  const Live cur = live();
  const auto conductor = [](ConductorNode& c) {
    c.reach_point = kUnsetPoint;
    c.reach_element = kInvalidPrimitive;
    if (c.generation != 0) c.generation = 1;
    c.distance = kLargestDistance;
    c.predecessor = -1;
  };
  const auto clean = [](auto& node) {
    if (node.generation != 0) node.generation = 1;
    node.distance = kLargestDistance;
    node.predecessor = -1;
  };
  if (!cur.trace.on || cur.trace.fullCleanup) {
    for (ConductorNode& c : cur.graph.ConductorNodes) conductor(c);
    for (SlotNode& s : cur.graph.SlotNodes) clean(s);
    for (VertexNode& v : cur.graph.VertexNodes) clean(v);
    if (cur.trace.on) {
      std::fill(cur.trace.conductorMark.begin(), cur.trace.conductorMark.end(), 0);
      std::fill(cur.trace.slotMark.begin(), cur.trace.slotMark.end(), 0);
      std::fill(cur.trace.vertexMark.begin(), cur.trace.vertexMark.end(), 0);
      std::fill(cur.trace.groupMark.begin(), cur.trace.groupMark.end(), 0);
    }
  } else {
    // Only what the previous source reached differs from the clean state.
    for (const std::int32_t i : cur.trace.conductors) {
      conductor(cur.graph.ConductorNodes[std::size_t(i)]);
      cur.trace.conductorMark[std::size_t(i)] = 0;
    }
    for (const std::int32_t i : cur.trace.slots) {
      clean(cur.graph.SlotNodes[std::size_t(i)]);
      cur.trace.slotMark[std::size_t(i)] = 0;
    }
    for (const std::int32_t i : cur.trace.vertices) {
      clean(cur.graph.VertexNodes[std::size_t(i)]);
      cur.trace.vertexMark[std::size_t(i)] = 0;
    }
    for (const std::int32_t g : cur.trace.groups) cur.trace.groupMark[std::size_t(g)] = 0;
  }
  cur.trace.fullCleanup = false;
  cur.trace.flaggedGeneration = 0;
  cur.trace.conductors.clear();
  cur.trace.slots.clear();
  cur.trace.vertices.clear();
  cur.trace.groups.clear();
  std::vector<ConductorLink>().swap(cur.graph.ConductorLinks);
}

void ClearanceImpl::connectSourceToConductor() {
  const Live cur = live();
  const int s = cur.graph.currentSource;
  auto& nodes = cur.graph.ConductorNodes;
  const PairIndexTable& indices = m_graph.ConductorPrecomputationsIndices;
  if (s < 0 || std::size_t(s) >= indices.size()) return;
  // Only the source's pairs with a record can connect; ascending conductor order.
  for (const auto& [i, index] : indices.partners(std::size_t(s))) {
    if (is_cancelled()) break;
    if (i >= nodes.size() || int(i) == s || nodes[i].generation == 0) continue;
    const ConductorPrecomputation& R = m_graph.ConductorPrecomputations[std::size_t(index)];
    if (R.distance == kLargestDistance) continue;
    const bool sourceFirst = s < int(i);
    nodes[i].generation = 2;
    nodes[i].distance = R.distance;
    cur.graph.ConductorLinks.push_back({std::uint32_t(s), sourceFirst ? R.first_point : R.second_point,
                                      sourceFirst ? R.first_element : R.second_element});
    nodes[i].reach_point = sourceFirst ? R.second_point : R.first_point;
    nodes[i].reach_element = sourceFirst ? R.second_element : R.first_element;
    nodes[i].predecessor = cur.graph.linkNodeId(std::int32_t(cur.graph.ConductorLinks.size()) - 1);
    touchConductor(i);
  }
}

void ClearanceImpl::connectSourceToSlot() {
  const Live cur = live();
  const std::uint32_t s = std::uint32_t(cur.graph.currentSource);
  cur.trace.flaggedGeneration = 0;
  if (cur.trace.on) {
    // Only the groups whose nodes list the source, in group order on this thread.
    if (s >= cur.trace.index->groupsOfConductor.size()) return;
    for (const int g : cur.trace.index->groupsOfConductor[s]) {
      forEachNodeOfGroup(g, false, [&](std::int32_t id, auto& node, const Vec3&, const kest_Halfedge*,
                                       const kest_Vertex*) {
        if (node.generation == 0) return;
        const SlotPrecomputation* E = findEntry(entriesOf(id), s);
        if (E == nullptr || E->state() != SlotPrecomputation::kFound) return;
        const std::int32_t j = std::int32_t(cur.graph.ConductorLinks.size());
        cur.graph.ConductorLinks.push_back({s, E->point, E->element});
        node.generation = 2;
        node.distance = E->distance;
        node.predecessor = cur.graph.linkNodeId(j);
        touchNode(id);
      });
    }
    return;
  }
  KestUtil::SpinLock lock;
  const int groups = int(cur.graph.EdgeGroups.size());
  KestUtil::dynamic_for(groups, 16, groups >= kParallelGroups, [&](int g) {
    forEachNodeOfGroup(g, false, [&](std::int32_t id, auto& node, const Vec3&, const kest_Halfedge*,
                                     const kest_Vertex*) {
      if (node.generation == 0) return;
      const SlotPrecomputation* E = findEntry(entriesOf(id), s);
      if (E == nullptr || E->state() != SlotPrecomputation::kFound) return;
      lock.lock();
      const std::int32_t j = std::int32_t(cur.graph.ConductorLinks.size());
      cur.graph.ConductorLinks.push_back({s, E->point, E->element});
      lock.unlock();
      // Link node ids depend only on the link count, which the other threads do not read.
      node.generation = 2;
      node.distance = E->distance;
      node.predecessor = cur.graph.linkNodeId(j);
    });
  });
}

// --- passes of a generation ---

void ClearanceImpl::flagUpdatedEdgeGroups(int g, std::uint32_t u) {
  const Live cur = live();
  EdgeGroup& group = cur.graph.EdgeGroups[std::size_t(g)];
  group.updated = false;
  group.highest_distance = -3.4028235e38f;
  const auto visit = [&](const auto& node) {
    const double d = loadRelaxed(node.distance);
    if (std::uint32_t(loadRelaxed(node.generation)) + 1 == u) {
      group.updated = true;
      group.lowest_updated_distance = std::min(group.lowest_updated_distance, float(d));
    }
    const float high = float(d);  // the largest double becomes infinity
    if (high > group.highest_distance) group.highest_distance = high;
  };
  visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, g, true,
                    [&](std::int32_t, const auto& node, const kest_Vertex*) { visit(node); });
  if (double(group.highest_distance) > cur.maximumDistance) group.highest_distance = float(cur.maximumDistance);
}

std::vector<int> ClearanceImpl::flagAllEdgeGroups(std::uint32_t u) {
  const Live cur = live();
  std::vector<int> updated;
  if (cur.trace.on) {
    // Groups no node of which was reached keep the clean summary (groupHighest).
    ++cur.trace.flagging;
    std::sort(cur.trace.groups.begin(), cur.trace.groups.end());
    const std::vector<std::int32_t>& list = cur.trace.groups;
    const int count = int(list.size());
    KestUtil::dynamic_for(count, 64, count >= kParallelFlagGroups, [&](int k) {
      if (!is_cancelled()) flagUpdatedEdgeGroups(list[std::size_t(k)], u);
    });
    for (const std::int32_t g : list) {
      cur.trace.groupFlagged[std::size_t(g)] = cur.trace.flagging;
      if (cur.graph.EdgeGroups[std::size_t(g)].updated) updated.push_back(g);
    }
    return updated;
  }
  const int groups = int(cur.graph.EdgeGroups.size());
  KestUtil::dynamic_for(groups, 64, groups >= kParallelFlagGroups, [&](int g) {
    if (!is_cancelled()) flagUpdatedEdgeGroups(g, u);
  });
  for (int g = 0; g < groups; ++g) {
    if (cur.graph.EdgeGroups[std::size_t(g)].updated) updated.push_back(g);
  }
  return updated;
}

bool ClearanceImpl::connectSlotToConductor(std::uint32_t u) {
  const Live cur = live();
  // The groups with nodes improved in the previous generation, and the conductors those
  // nodes list: no other conductor can be lowered.
  const std::vector<int> updated = flagAllEdgeGroups(u);
  // This pass writes no slot or vertex node.
  cur.trace.flaggedGeneration = is_cancelled() ? 0 : u;
  cur.trace.flaggedMaximum = cur.maximumDistance;
  cur.trace.flaggedUpdated = updated;
  const int s = cur.graph.currentSource;
  auto& nodes = cur.graph.ConductorNodes;
  const std::int32_t slotCount = std::int32_t(cur.graph.SlotNodes.size());
  // Each improved node's entries that can lower their conductor, by conductor, then group and
  // place in the group's order: a conductor walks only the nodes that offer it something.
  // Only b's own iteration writes b's node and entries, and its distance only falls: an entry
  // none was found for, or one whose path is not shorter now, stays so through the pass.
  struct Offer {
    std::uint32_t conductor;
    std::int32_t group;
    std::int32_t place;  // in the group's visiting order
    std::uint32_t entry;
    std::int32_t id;
  };
  thread_local std::vector<Offer> offers;
  offers.clear();
  for (const int g : updated) {
    const EdgeGroup& group = cur.graph.EdgeGroups[std::size_t(g)];
    visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, g, false,
                      [&](std::int32_t id, auto& n, const kest_Vertex* v) {
      if (std::uint32_t(n.generation) + 1 != u) return;
      const std::int32_t at = v == nullptr             ? 1 + id - group.first_slot
                              : v == group.edge->origin ? 0
                                                        : group.slot_count + 1;
      const auto& entries = entriesOf(id);
      // Ascending conductors (as the lookup makes them) have no repeats; otherwise a node
      // answers for b with its first entry for b.
      bool ascending = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const SlotPrecomputation& e = entries[i];
        const std::uint32_t b = e.conductor();
        if (i > 0 && !(entries[i - 1].conductor() < b)) ascending = false;
        if (e.state() == SlotPrecomputation::kNoneFound) continue;
        if (b >= nodes.size() || int(b) == s || nodes[b].generation == 0) continue;
        if (e.state() == SlotPrecomputation::kFound && nodes[b].distance <= e.distance + n.distance) continue;
        if (!ascending && findEntry(entries, b) != &e) continue;
        offers.push_back({b, g, at, std::uint32_t(i), id});
      }
    });
  }
  // The conductors that can be lowered, each with its run of offers.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  const bool grouped = std::is_sorted(offers.begin(), offers.end(), [](const Offer& l, const Offer& r) {
    return l.group != r.group ? l.group < r.group : l.place < r.place;
  });
  if (grouped) {
    // The offers come in group and place order (the updated groups ascending, each group's
    // nodes in visiting order): placed stably by conductor, they are in the order of
    // conductor, group and place.
    thread_local std::vector<std::uint32_t> countOf;  // by conductor; zero between calls
    thread_local std::vector<std::uint32_t> present;
    thread_local std::vector<Offer> placed;
    if (countOf.size() < nodes.size()) countOf.resize(nodes.size(), 0);
    present.clear();
    for (const Offer& o : offers) {
      if (countOf[o.conductor]++ == 0) present.push_back(o.conductor);
    }
    std::sort(present.begin(), present.end());
    std::uint32_t at = 0;
    for (const std::uint32_t b : present) {
      const std::uint32_t count = countOf[b];
      runs.emplace_back(at, at + count);
      countOf[b] = at;
      at += count;
    }
    placed.resize(offers.size());
    for (const Offer& o : offers) placed[countOf[o.conductor]++] = o;
    for (const std::uint32_t b : present) countOf[b] = 0;
    offers.swap(placed);
  } else {
    std::sort(offers.begin(), offers.end(), [](const Offer& l, const Offer& r) {
      if (l.conductor != r.conductor) return l.conductor < r.conductor;
      if (l.group != r.group) return l.group < r.group;
      return l.place < r.place;
    });
    for (std::size_t i = 0; i < offers.size();) {
      std::size_t j = i + 1;
      while (j < offers.size() && offers[j].conductor == offers[i].conductor) ++j;
      runs.emplace_back(i, j);
      i = j;
    }
  }

  // One conductor per iteration: it alone writes its node and its entries of the nodes, and
  // takes the first of equal candidates in group order.
  std::atomic<bool> changed{false};
  const int count = int(runs.size());
  const std::vector<Offer>& list = offers;
  KestUtil::dynamic_for(count, 1, count >= kParallelPassItems, [&](int k) {
    if (is_cancelled()) return;
    const auto [first, last] = runs[std::size_t(k)];
    const std::uint32_t b = list[first].conductor;
    ConductorNode& N = nodes[b];
    bool lowered = false;
    // With the trace on, whether b's grid meets a group's edge is known beside the groups
    // whose nodes list b, both ascending.
    const std::vector<int>* listing = cur.trace.on ? &cur.trace.index->groupsOfConductor[b] : nullptr;
    const std::vector<std::uint8_t>* meets = cur.trace.on ? &cur.trace.index->conductorMeetsGroup[b] : nullptr;
    std::size_t next = 0;
    int group = -1;
    bool open = false;
    const auto offer = [&](const Offer& o, auto& n, const Vec3& pos, const kest_Halfedge* h,
                           const kest_Vertex* v) {
      SlotPrecomputation* E = &entriesOf(o.id)[o.entry];
      if (E->state() == SlotPrecomputation::kNoneFound) return;
      fillOnDemand(*E, b, pos, h, v);
      if (E->state() != SlotPrecomputation::kFound) return;
      const double f = E->distance + n.distance;
      if (N.distance <= f) return;
      N.distance = f;
      N.generation = u;
      N.reach_point = E->point;
      N.reach_element = E->element;
      N.predecessor = o.id;
      lowered = true;
    };
    for (std::size_t i = first; i < last; ++i) {
      const Offer& o = list[i];
      if (o.group != group) {
        if (is_cancelled()) break;
        group = o.group;
        if (listing != nullptr) {
          while (next < listing->size() && (*listing)[next] < group) ++next;
          if (next == listing->size()) break;
          open = (*listing)[next] == group && (*meets)[next] != 0;
        } else {
          open = conductorVoxels.entityIntersectsSegment(*cur.graph.EdgeGroups[std::size_t(group)].edge, b);
        }
      }
      if (!open) continue;
      const EdgeGroup& G = cur.graph.EdgeGroups[std::size_t(group)];
      if (o.id < slotCount) {
        SlotNode& n = cur.graph.SlotNodes[std::size_t(o.id)];
        offer(o, n, cur.trace.on ? cur.trace.index->slotPosition[std::size_t(o.id)] : point_on_edge(*G.edge, n.t()),
              G.edge, nullptr);
      } else {
        const kest_Vertex* v = o.place == 0 ? G.edge->origin : G.edge->twin->origin;
        offer(o, cur.graph.VertexNodes[std::size_t(o.id - slotCount)], v->position, nullptr, v);
      }
    }
    if (lowered) {
      touchConductor(b);
      changed.store(true, std::memory_order_relaxed);
    }
  });
  return changed.load();
}

bool ClearanceImpl::connectConductorToSlot(std::uint32_t u) {
  const Live cur = live();
  std::atomic<bool> changed{false};
  KestUtil::SpinLock lock;
  const int s = cur.graph.currentSource;
  const int groups = int(cur.graph.EdgeGroups.size());
  auto& nodes = cur.graph.ConductorNodes;
  std::vector<int> reached;
  // The calling thread's list, kept for the next generation.
  thread_local std::vector<std::uint32_t> improved;
  conductorsImprovedBefore(nodes, u, cur.trace.on ? &cur.trace.conductors : nullptr, improved);
  for (const std::uint32_t b : improved) {
    if (nodes[b].generation + 1 != u || int(b) == s || !is_floating(b)) continue;
    if (is_cancelled()) break;
    const ConductorNode& N = nodes[b];
    // The groups whose edge meets b's proximity grid and whose active nodes list b.
    reached.clear();
    if (cur.trace.on) {
      const std::vector<int>& listing = cur.trace.index->groupsOfConductor[b];
      for (std::size_t k = 0; k < listing.size(); ++k) {
        if (cur.trace.index->conductorMeetsGroup[b][k] != 0) reached.push_back(listing[k]);
      }
    }
    for (int g = 0; g < groups && !cur.trace.on; ++g) {
      if (!conductorVoxels.entityIntersectsSegment(*cur.graph.EdgeGroups[std::size_t(g)].edge, b)) continue;
      bool lists = false;
      forEachNodeOfGroup(g, false, [&](std::int32_t id, auto& n, const Vec3&, const kest_Halfedge*,
                                       const kest_Vertex*) {
        lists = lists || (n.generation != 0 && findEntry(entriesOf(id), std::uint32_t(b)) != nullptr);
      });
      if (lists) reached.push_back(g);
    }
    const int count = int(reached.size());
    KestUtil::dynamic_for(count, 1, count >= kParallelPassItems, [&](int k) {
      forEachNodeOfGroup(reached[std::size_t(k)], false, [&](std::int32_t id, auto& n, const Vec3& pos,
                                                             const kest_Halfedge* h, const kest_Vertex* v) {
        if (is_cancelled() || n.generation == 0) return;
        SlotPrecomputation* E = findEntry(entriesOf(id), std::uint32_t(b));
        if (E == nullptr || E->state() == SlotPrecomputation::kNoneFound) return;
        fillOnDemand(*E, std::uint32_t(b), pos, h, v);
        if (E->state() != SlotPrecomputation::kFound) return;
        const double f = E->distance + N.distance;
        if (n.distance <= f) return;
        lock.lock();
        const std::int32_t j = std::int32_t(cur.graph.ConductorLinks.size());
        cur.graph.ConductorLinks.push_back({std::uint32_t(b), E->point, E->element});
        lock.unlock();
        n.generation = std::uint16_t(u);
        n.distance = f;
        n.predecessor = cur.graph.linkNodeId(j);
        touchNode(id);
        changed.store(true, std::memory_order_relaxed);
      });
    });
  }
  if (changed.load()) cur.trace.flaggedGeneration = 0;
  return changed.load();
}

bool ClearanceImpl::connectConductorToConductor(std::uint32_t u) {
  const Live cur = live();
  bool changed = false;
  const int s = cur.graph.currentSource;
  auto& nodes = cur.graph.ConductorNodes;
  const PairIndexTable& indices = m_graph.ConductorPrecomputationsIndices;
  // The calling thread's list, kept for the next generation.
  thread_local std::vector<std::uint32_t> improved;
  conductorsImprovedBefore(nodes, u, cur.trace.on ? &cur.trace.conductors : nullptr, improved);
  for (const std::uint32_t i : improved) {
    // A conductor this pass lowered already carries generation u.
    if (nodes[i].generation + 1 != u || int(i) == s || !is_floating(i)) continue;
    if (is_cancelled()) break;
    if (i >= indices.size()) continue;
    // Pairs without a record never connect; the partners come in ascending order.
    for (const auto& [j, index] : indices.partners(i)) {
      if (j >= nodes.size() || int(j) == s || j == i || nodes[j].generation == 0) continue;
      const ConductorPrecomputation& R = m_graph.ConductorPrecomputations[std::size_t(index)];
      if (R.distance == kLargestDistance) continue;
      const double x = R.distance + nodes[i].distance;
      if (nodes[j].distance <= x || x > nodes[j].reach) continue;
      const bool iFirst = i < j;
      nodes[j].generation = u;
      nodes[j].distance = x;
      cur.graph.ConductorLinks.push_back({std::uint32_t(i), iFirst ? R.first_point : R.second_point,
                                        iFirst ? R.first_element : R.second_element});
      nodes[j].reach_point = iFirst ? R.second_point : R.first_point;
      nodes[j].reach_element = iFirst ? R.second_element : R.first_element;
      nodes[j].predecessor = cur.graph.linkNodeId(std::int32_t(cur.graph.ConductorLinks.size()) - 1);
      touchConductor(j);
      changed = true;
    }
  }
  return changed;
}

// --- slot-to-slot distribution ---

namespace {

// Edge groups by the cells of a grid over x and y that their boxes meet.
class GroupCells {
 public:
  bool built() const { return !m_start.empty(); }

  // From the boxes (fields xmin, ymin, xmax, ymax, floats) of the groups `members` lists (all
  // of them when null), with cells of about `cell`.
  template <class Box>
  void build(const std::vector<Box>& boxes, double cell, const std::vector<std::uint32_t>* members = nullptr) {
    const std::size_t n = members != nullptr ? members->size() : boxes.size();
    const auto at = [&](std::size_t k) { return members != nullptr ? std::size_t((*members)[k]) : k; };
    if (n == 0) return;
    const Box& first = boxes[at(0)];
    double x0 = first.xmin, x1 = first.xmax, y0 = first.ymin, y1 = first.ymax;
    for (std::size_t k = 0; k < n; ++k) {
      const Box& b = boxes[at(k)];
      x0 = std::min(x0, double(b.xmin));
      x1 = std::max(x1, double(b.xmax));
      y0 = std::min(y0, double(b.ymin));
      y1 = std::max(y1, double(b.ymax));
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    m_cell = std::max({cell, (x1 - x0) / 1024.0, (y1 - y0) / 1024.0});
    if (!(m_cell > 0.0) || !std::isfinite(m_cell)) return;
    m_x0 = x0;
    m_y0 = y0;
    m_nx = int((x1 - x0) / m_cell) + 1;
    m_ny = int((y1 - y0) / m_cell) + 1;
    m_count = boxes.size();
    m_start.assign(std::size_t(m_nx) * std::size_t(m_ny) + 1, 0);
    const auto visit = [&](const Box& b, auto&& f) {
      const int cx0 = column(b.xmin), cx1 = column(b.xmax), cy0 = row(b.ymin), cy1 = row(b.ymax);
      for (int y = cy0; y <= cy1; ++y) {
        for (int x = cx0; x <= cx1; ++x) f(std::size_t(y) * std::size_t(m_nx) + std::size_t(x));
      }
    };
    for (std::size_t k = 0; k < n; ++k) visit(boxes[at(k)], [&](std::size_t c) { ++m_start[c + 1]; });
    for (std::size_t c = 1; c < m_start.size(); ++c) m_start[c] += m_start[c - 1];
    m_items.resize(m_start.back());
    std::vector<std::uint32_t> next(m_start.begin(), m_start.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
      visit(boxes[at(k)], [&](std::size_t c) { m_items[next[c]++] = std::uint32_t(at(k)); });
    }
  }

  // Ascending, every group whose box meets `box` grown by `spread` (with a margin far above
  // the rounding of a float box test), and maybe others.
  void collect(const KestMath::BoundingBoxF& box, double spread, std::vector<int>& out) const {
    thread_local std::vector<std::uint64_t> marks;
    marks.assign((m_count + 63) / 64, 0);
    mark(box, spread, marks);
    emit(marks, out);
  }

  // Marks those groups in `marks` (a bit per group).
  void mark(const KestMath::BoundingBoxF& box, double spread, std::vector<std::uint64_t>& marks) const {
    const auto widen = [](double x) { return 1e-5 * (1.0 + std::fabs(x)); };
    const double grow = spread + widen(spread);
    const int cx0 = column(double(box.xmin) - grow - widen(box.xmin));
    const int cx1 = column(double(box.xmax) + grow + widen(box.xmax));
    const int cy0 = row(double(box.ymin) - grow - widen(box.ymin));
    const int cy1 = row(double(box.ymax) + grow + widen(box.ymax));
    for (int y = cy0; y <= cy1; ++y) {
      for (int x = cx0; x <= cx1; ++x) {
        const std::size_t c = std::size_t(y) * std::size_t(m_nx) + std::size_t(x);
        for (std::uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) marks[m_items[k] / 64] |= std::uint64_t(1) << (m_items[k] % 64);
      }
    }
  }

  // The marked groups, ascending.
  static void emit(const std::vector<std::uint64_t>& marks, std::vector<int>& out) {
    for (std::size_t w = 0; w < marks.size(); ++w) {
      for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) out.push_back(int(w * 64 + std::size_t(std::countr_zero(bits))));
    }
  }

 private:
  int column(double x) const { return cellOf(x, m_x0, m_nx); }
  int row(double y) const { return cellOf(y, m_y0, m_ny); }
  // Clamping is monotone: a box meeting the query shares a point with it, whose cell lies in
  // both ranges.
  int cellOf(double v, double origin, int n) const {
    const double at = std::floor((v - origin) / m_cell);
    if (!(at >= 0.0)) return 0;
    return at >= double(n - 1) ? n - 1 : int(at);
  }

  double m_x0 = 0.0, m_y0 = 0.0, m_cell = 0.0;
  int m_nx = 0, m_ny = 0;
  std::size_t m_count = 0;
  std::vector<std::uint32_t> m_start, m_items;
};

// Edge groups in bands by their highest distance, each band in its own cells: a group g asks
// each band for the groups within that band's highest distance less g's lowest updated one,
// so groups whose nodes all lie near the source are asked for only as far as they reach.
class BandedGroupCells {
 public:
  bool built() const { return m_built; }

  // From boxes with fields xmin, ymin, xmax, ymax and highest (floats), for distances up to
  // m: bands above m / 2, m / 4, m / 8 and m / 16 and the rest, with cells of half a band's
  // upper end (at least m / 16). Groups whose highest distance is below 0 (no node) are left
  // out: no group reaches them. Not built when one is not a number.
  template <class Box>
  void build(const std::vector<Box>& boxes, double m) {
    if (!(m > 0.0) || !std::isfinite(m)) return;
    std::array<std::vector<std::uint32_t>, kBands> members;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const float h = boxes[i].highest;
      if (std::isnan(h)) return;
      if (h < 0.0f) continue;
      std::size_t band = 0;
      while (band + 1 < kBands && !(double(h) > m / double(2u << band))) ++band;
      members[band].push_back(std::uint32_t(i));
      m_highest[band] = std::max(m_highest[band], h);
    }
    for (std::size_t band = 0; band < kBands; ++band) {
      if (members[band].empty()) continue;
      const double top = band == 0 ? m : m / double(1u << band);
      m_cells[band].build(boxes, std::max(top / 2.0, m / 16.0), &members[band]);
      if (!m_cells[band].built()) return;  // boxes without finite corners: every group is walked
    }
    m_count = boxes.size();
    m_built = true;
  }

  // Ascending, every group whose box meets `box` grown by its highest distance less `lowest`
  // (with a margin far above the rounding of a float box test), and maybe others.
  void collect(const KestMath::BoundingBoxF& box, float lowest, std::vector<int>& out) const {
    thread_local std::vector<std::uint64_t> marks;
    marks.assign((m_count + 63) / 64, 0);
    for (std::size_t band = 0; band < kBands; ++band) {
      if (!m_cells[band].built()) continue;
      const double spread = double(m_highest[band]) - double(lowest);
      if (spread >= 0.0) m_cells[band].mark(box, spread, marks);
    }
    GroupCells::emit(marks, out);
  }

 private:
  static constexpr std::size_t kBands = 5;
  bool m_built = false;
  std::size_t m_count = 0;
  std::array<GroupCells, kBands> m_cells;
  std::array<float, kBands> m_highest{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f,
                                      -3.4028235e38f};
};

}  // namespace



bool ClearanceImpl::DistributeSlotToSlot(std::uint32_t u) {
  const Live cur = live();
  const int groups = int(cur.graph.EdgeGroups.size());
  // No node written since the slot-to-conductor pass of this generation flagged the groups
  // (and the same maximum distance): flagging again would leave every group as it is.
  const bool flagged = cur.trace.flaggedGeneration == u && cur.trace.flaggedMaximum == cur.maximumDistance;
  cur.trace.flaggedGeneration = 0;
  const std::vector<int> updated = flagged ? std::move(cur.trace.flaggedUpdated) : flagAllEdgeGroups(u);
  const int updatedCount = int(updated.size());
  // Each on its own cache line: the threads of a team lower nodes of different groups at once.
  struct alignas(64) NodeLock {
    KestUtil::SpinLock lock;
  };
  std::vector<NodeLock> locks(32);
  std::atomic<bool> changed{false};
  const double m = cur.maximumDistance;
  NodeSightCache* const sightCache = nodeSights.get();
  // Paths are kept only up to m, the largest search radius of the source's targets, and a
  // path through a node is no shorter than the node's distance: a node lowered to more than m
  // reaches no kept path, and what it would reach holds more than m as well. Nodes above m
  // are never sources, they are capped at m in the groups' highest distances and they lower
  // no group's lowest updated distance below a source's, so leaving such offers out leaves
  // every node at or below m as it was. Not so in the GALOP pass (m shrinks) or before one
  // (it reads which conductors were reached).
  const bool beyond = reachBound && !galopPass && !sourcesHaveGalop();
  const auto overReach = [&](double L) { return beyond && L > m; };

  struct Source {
    std::int32_t id;
    const double* distance;
    const kest_Vertex* vertex;
    Vec3 position;
    std::int32_t place;  // in the sight cache's table of the group
  };
  // Slot i of group g placed on the group's edge (kept beside the walk indices when the trace is on).
  const std::vector<Vec3>* placed = cur.trace.on ? &cur.trace.index->slotPosition : nullptr;
  const auto slotPosition = [&](std::int32_t i, int g) {
    return placed != nullptr ? (*placed)[std::size_t(i)]
                             : point_on_edge(*cur.graph.EdgeGroups[std::size_t(g)].edge, cur.graph.SlotNodes[std::size_t(i)].t());
  };
  // Each group's box and highest distance side by side, as the flagging left them for this
  // pass (the walk writes neither): the walk over every group reads them without the groups.
  struct Reach {
    float xmin, ymin, zmin, xmax, ymax, zmax, highest;
  };
  // Kept from pass to pass: every entry is written before it is read.
  thread_local std::vector<Reach> reachKept;
  std::vector<Reach>& reach = reachKept;  // the calling thread's, read by the team
  reach.resize(updatedCount > 0 ? std::size_t(groups) : 0);
  const int reachCount = int(reach.size());
  KestUtil::dynamic_for(reachCount, 1024, reachCount >= kParallelFlagGroups, [&](int i) {
    const KestMath::BoundingBoxF& a = cur.graph.EdgeGroups[std::size_t(i)].box;
    reach[std::size_t(i)] = {a.xmin, a.ymin, a.zmin, a.xmax, a.ymax, a.zmax, groupHighest(i)};
  });
  // A group g that would test every group keeps, of them, only those whose boxes come within
  // their highest distance less g's lowest updated one of g's box, on every axis. The groups
  // are kept in bands by their highest distance, each band by the cells of a grid over x and
  // y that its boxes meet; g marks in each band the groups of the cells its box grown by the
  // band's highest less its lowest updated distance meets (with a margin far above the
  // rounding of the box test) and takes them in index order, as before. The cells cost about
  // as much to build as a few dozen walks over every group: a pass with fewer such walks
  // tests every group instead.
  int wide = 0;
  for (const int g : updated) {
    wide += !(6.0 * voxels.voxelSize() > m - double(cur.graph.EdgeGroups[std::size_t(g)].lowest_updated_distance));
  }
  BandedGroupCells cells;
  if (wide >= groupCellsFromWalks && wide > 0 && groups >= groupCellsFrom) cells.build(reach, m);
  // The nodes of group v that a walk from `candidates` (inside [low, high], at distances from
  // `lowest` on) can lower, as a mask by place in visiting order (bit 31 for the places from
  // 31 on). The walk passes over a node whose distance is at most the gap to the sources' box
  // plus their nearest distance (computed as here, over a box inside this one), and a source
  // whose offer (length plus the source's distance) is not below it. A source's distance
  // stays as listed until g's own turn lowers it, to an offer from another source: after
  // that turn no lower than `lowest`. Node distances only fall during the pass.
  const auto lowerableNodes = [&](int v, const Vec3& low, const Vec3& high, double lowest,
                                  const std::vector<std::pair<Vec3, double>>& candidates, bool afterSelf,
                                  bool& cut) {
    std::uint32_t nodes = 0;
    int place = -1;
    visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, v, false,
                      [&](std::int32_t qId, auto& q, const kest_Vertex* qVertex) {
      const std::uint32_t bit = std::uint32_t(1) << std::min(++place, 31);
      if ((nodes & bit) != 0 || loadRelaxed(q.generation) == 0) return;
      Vec3 P;
      if constexpr (std::is_same_v<std::decay_t<decltype(q)>, SlotNode>) {
        P = slotPosition(qId, v);
      } else {
        P = qVertex->position;
      }
      const double current = loadRelaxed(q.distance);
      const double gx = std::max({low.x - P.x, P.x - high.x, 0.0});
      const double gy = std::max({low.y - P.y, P.y - high.y, 0.0});
      const double gz = std::max({low.z - P.z, P.z - high.z, 0.0});
      const double gap = std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9);
      if (!(gap + lowest < current) || overReach(gap + lowest)) return;
      if (!listedNodes) {
        nodes = ~std::uint32_t(0);
        return;
      }
      for (const auto& [position, distance] : candidates) {
        const double L = (P - position).length() + (afterSelf ? lowest : distance);
        if (L < current && !overReach(L)) {
          nodes |= bit;
          return;
        }
      }
      cut = true;
    });
    return nodes;
  };
  // The groups each updated group's walk visits, in walk order, listed before the walks: the
  // boxes and highest distances it tests stay as the flagging left them. A group without a
  // node of the last generation now has none when its turn comes (the walks only lower nodes
  // into this generation) and walks nothing. A target none of whose nodes the walk can lower
  // is left out: the walk would pass over each of its nodes without a sight test.
  // A target of a walk with the nodes of it the walk can lower (all of them for g itself).
  struct Target {
    int v;
    std::uint32_t nodes;
  };
  std::vector<std::vector<Target>> walks(static_cast<std::size_t>(updatedCount));
  const bool parallel = updatedCount >= kParallelPassItems;
  KestUtil::dynamic_for(updatedCount, 1, parallel, [&](int k) {
    if (is_cancelled()) return;
    const int g = updated[std::size_t(k)];
    const EdgeGroup& group = cur.graph.EdgeGroups[std::size_t(g)];
    // The nodes that can be sources at g's turn (walks only take nodes out of the last
    // generation): the box of their positions and their smallest distance, which no source's
    // distance falls below during g's walk (a lowered node's distance is an offer).
    bool sources = false;
    Vec3 low, high;
    double lowest = kLargestDistance;
    thread_local std::vector<std::pair<Vec3, double>> candidates;
    candidates.clear();
    visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, g, false,
                      [&](std::int32_t id, auto& node, const kest_Vertex* v) {
      const double d = loadRelaxed(node.distance);
      if (std::uint32_t(loadRelaxed(node.generation)) + 1 != u || !(d <= m)) return;
      const Vec3 p = v != nullptr ? v->position : slotPosition(id, g);
      candidates.emplace_back(p, d);
      if (!sources) {
        low = high = p;
      } else {
        low = Vec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
      }
      sources = true;
      lowest = std::min(lowest, d);
    });
    if (!sources) return;
    const double r = m - double(group.lowest_updated_distance);
    thread_local std::vector<int> around;
    around.clear();
    const std::vector<int>* walked = &around;
    GroupsAroundMemo::List kept;  // holds the memo's list while it is read
    if (6.0 * voxels.voxelSize() > r) {
      // The groups around g within r, searched once per radius while the memo keeps it.
      GroupsAroundMemo* const memo = cur.trace.on ? cur.trace.around.get() : nullptr;
      if (memo != nullptr) kept = memo->find(std::size_t(g), r);
      if (kept) {
        walked = kept.get();
      } else {
        voxels.collectInsulatorEdgesAroundEdge(around, *group.edge, r);
        if (memo != nullptr) {
          kept = memo->keep(std::size_t(g), r, around);
          walked = kept.get();
        }
      }
    } else if (cells.built()) {
      thread_local std::vector<int> nearby;
      nearby.clear();
      cells.collect(group.box, group.lowest_updated_distance, nearby);
      walked = &nearby;
    } else {
      walked = nullptr;  // every group, in order
    }
    std::vector<Target>& walk = walks[std::size_t(k)];
    bool afterSelf = false;
    bool shortened = false;
    const int walkCount = walked != nullptr ? int(walked->size()) : groups;
    for (int w = 0; w < walkCount; ++w) {
      const int vIndex = walked != nullptr ? (*walked)[std::size_t(w)] : w;
      if (vIndex < 0 || vIndex >= groups) continue;
      const Reach& a = reach[std::size_t(vIndex)];
      const float diff = a.highest - group.lowest_updated_distance;
      if (diff < 0) continue;
      const KestMath::BoundingBoxF& b = group.box;
      if (a.xmin > b.xmax + diff || a.ymin > b.ymax + diff || a.zmin > b.zmax + diff ||
          b.xmin > a.xmax + diff || b.ymin > a.ymax + diff || b.zmin > a.zmax + diff)
        continue;
      if (vIndex != g) {
        // The group's box holds its nodes with a margin far above rounding: no node of it is
        // nearer to the sources than the box.
        if (beyond) {
          const double gx = std::max({double(a.xmin) - high.x, low.x - double(a.xmax), 0.0});
          const double gy = std::max({double(a.ymin) - high.y, low.y - double(a.ymax), 0.0});
          const double gz = std::max({double(a.zmin) - high.z, low.z - double(a.zmax), 0.0});
          if (std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9) + lowest > m) continue;
        }
        const std::uint32_t nodes = lowerableNodes(vIndex, low, high, lowest, candidates, afterSelf, shortened);
        if (nodes == 0) continue;
        walk.push_back({vIndex, nodes});
        continue;
      }
      afterSelf = true;
      walk.push_back({vIndex, ~std::uint32_t(0)});
    }
    if (shortened) listedOut.fetch_add(1, std::memory_order_relaxed);
  });
  // The groups walk one after another in list order: a group's sources are the nodes of the
  // last generation that the walks before it left, and of equal offers the earlier group's
  // stays. Within one walk the targets share the work out instead: runs of a walk from
  // kParallelWalkTargets targets on go to a team kept for the whole loop.
  std::size_t walkedTargets = 0;
  for (const std::vector<Target>& walk : walks) walkedTargets += walk.size();
  const int teamSize = walkedTargets >= std::size_t(kParallelTeamTargets) && KestUtil::parallel_region_has_team()
                           ? omp_get_max_threads()
                           : 1;
  WalkTeam walkTeam;
  WalkTeam* const team = teamSize > 1 ? &walkTeam : nullptr;
  // With a team no other distribution runs meanwhile, and a group's table is asked and written
  // only by the thread looking ahead at it and by its walk: the walk's threads read it without
  // its lock unless that thread stays in the group past the walk's brief wait for it (the
  // threads looking ahead always lock it).
  const bool owned = team != nullptr && sightCache != nullptr;
  std::atomic<bool> sharedTable{false};  // the walk under way reads its table under the lock
  // A source in distance order with its distance as read then: it stays so while targets
  // other than its group are walked (only the group's own turn lowers it).
  struct Ranked {
    double distance;
    Vec3 position;
    const kest_Vertex* vertex;
    std::int32_t id;
    std::int32_t place;
    std::uint32_t k;  // in the source list
  };
  // Each team thread's own offers, answers by source and sight answers kept during a run.
  struct alignas(64) Scratch {
    std::vector<std::pair<double, std::size_t>> offers;
    std::vector<NodeSightCache::Answer> answers;
    std::vector<NodeSightCache::Placed> kept;
    std::vector<Source> sources;  // of a group looked ahead at
    std::vector<Ranked> order;
  };
  std::vector<Scratch> scratch(team != nullptr ? std::size_t(teamSize) : 0);
  // A group at its turn: its sources and their box (no offer to a node is shorter than its
  // distance to the box plus the smallest source distance).
  struct Walker {
    int g;
    const EdgeGroup* group;
    const std::vector<Source>* sources;
    const std::vector<Ranked>* order;  // the sources by distance, then by list order
    Vec3 low, high;
  };
  // Orders w's sources by their distances as they stand (read once each, as other walks may
  // lower them meanwhile), each with the distance read.
  const auto orderSources = [](const std::vector<Source>& list, std::vector<Ranked>& order) {
    thread_local std::vector<std::pair<double, std::uint32_t>> keyed;
    keyed.clear();
    for (std::size_t k = 0; k < list.size(); ++k) keyed.emplace_back(loadRelaxed(*list[k].distance), std::uint32_t(k));
    std::sort(keyed.begin(), keyed.end());
    order.clear();
    for (const auto& [d, k] : keyed) {
      const Source& src = list[k];
      order.push_back({d, src.position, src.vertex, src.id, src.place, k});
    }
  };
  const auto sourcesOf = [&](int g, std::vector<Source>& list, std::vector<Ranked>& order, Walker& w) {
    list.clear();
    visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, g, false,
                      [&](std::int32_t id, auto& node, const kest_Vertex* v) {
      if (std::uint32_t(loadRelaxed(node.generation)) + 1 == u && loadRelaxed(node.distance) <= m)
        list.push_back({id, &node.distance, v, v != nullptr ? v->position : slotPosition(id, g),
                        sightCache != nullptr ? sightCache->place(g, id) : id});
    });
    if (list.empty()) return false;
    Vec3 low = list.front().position;
    Vec3 high = low;
    for (const Source& src : list) {
      low = Vec3(std::min(low.x, src.position.x), std::min(low.y, src.position.y), std::min(low.z, src.position.z));
      high = Vec3(std::max(high.x, src.position.x), std::max(high.y, src.position.y),
                  std::max(high.z, src.position.z));
    }
    orderSources(list, order);
    w = {g, &cur.graph.EdgeGroups[std::size_t(g)], &list, &order, low, high};
    return true;
  };
  // The walk whose turn it is, written by the walking thread only (on its own cache line: the
  // threads looking ahead read it often).
  alignas(64) std::atomic<int> walking{-1};
  // One target's offers from w's sources: `offers` and `answers` (by source) are the calling
  // thread's, `keep` takes each sight answer worked out, for source k and node q. A dry walk
  // (for the walk `dryFor`, -1 for none) lowers nothing: it works out the sight answers the
  // walk would ask for as the nodes stand, and stops at the next node or sight test once that
  // walk's turn has come (the walk waits a little for it to leave).
  const auto walkTarget = [&](const Walker& w, const Target& to, std::vector<std::pair<double, std::size_t>>& offers,
                              NodeSightCache::Answer* const answers, const auto& keep, int dryFor) {
    const bool dry = dryFor >= 0;
    const auto overtaken = [&] { return dry && walking.load(std::memory_order_relaxed) >= dryFor; };
    const int g = w.g;
    const int vIndex = to.v;
    const EdgeGroup& group = *w.group;
    const std::vector<Source>& sourceList = *w.sources;
    const Vec3& low = w.low;
    const Vec3& high = w.high;
    const EdgeGroup& target = cur.graph.EdgeGroups[std::size_t(vIndex)];
    // The sources' distances only fall while the group is walked: their smallest now bounds
    // every later offer from below, unless the walk lowers g's own nodes (v = g).
    const bool bounded = vIndex != g;
    double nearest = kLargestDistance;
    if (bounded && dry) {
      for (const Source& src : sourceList) nearest = std::min(nearest, loadRelaxed(*src.distance));
    } else if (bounded) {
      nearest = std::min(nearest, w.order->front().distance);
    }
    KestUtil::SpinLock& lock = locks[std::size_t(vIndex) % locks.size()].lock;
    // Sight from g's slots into the target's edge, or from the target's slots back to the
    // sources, blocked for every pair at once where the connections all run into the body
    // at the slots' edge and cannot slide over a face it shares with the other side: the
    // offers are passed over as if known to be blocked.
    // Each answer worked out when an offer first needs it: -1 not yet, 0 no, 1 yes.
    int slotSourcesBlind = vIndex != g ? -1 : 0, slotTargetsBlind = slotSourcesBlind;
    Vec3 tLow, tHigh;
    bool boxMade = false;
    const auto targetBox = [&]() {
      if (boxMade) return;
      boxMade = true;
      const Vec3& ta = target.edge->origin->position;
      const Vec3& tb = twinOrigin(*target.edge);
      const auto widen = [](double x, double s) { return x + s * 1e-9 * (1.0 + std::fabs(x)); };
      tLow = Vec3(widen(std::min(ta.x, tb.x), -1), widen(std::min(ta.y, tb.y), -1), widen(std::min(ta.z, tb.z), -1));
      tHigh = Vec3(widen(std::max(ta.x, tb.x), 1), widen(std::max(ta.y, tb.y), 1), widen(std::max(ta.z, tb.z), 1));
    };
    const auto sourcesBlind = [&]() {
      if (slotSourcesBlind < 0) {
        targetBox();
        slotSourcesBlind = lineOfSight.enters_body_at_edge_toward(*group.edge, low, high, tLow, tHigh) &&
                           lineOfSight.edge_apart_from(*group.edge, *target.edge);
      }
      return slotSourcesBlind == 1;
    };
    const auto targetsBlind = [&]() {
      if (slotTargetsBlind < 0) {
        targetBox();
        slotTargetsBlind = lineOfSight.enters_body_at_edge_toward(*target.edge, tLow, tHigh, low, high) &&
                           lineOfSight.edge_apart_from(*target.edge, *group.edge);
      }
      return slotTargetsBlind == 1;
    };
    int place = -1;
    visitNodesOfGroup(cur.graph, m_graph.KestToVertexNodes, vIndex, false,
                      [&](std::int32_t qId, auto& q, const kest_Vertex* qVertex) {
      // A node the listing found out of every source's reach is passed over as the walk would.
      if (((to.nodes >> std::min(++place, 31)) & 1u) == 0) return;
      if (loadRelaxed(q.generation) == 0 || overtaken()) return;
      const kest_Halfedge* qEdge = qVertex == nullptr ? target.edge : nullptr;
      Vec3 P;
      if constexpr (std::is_same_v<std::decay_t<decltype(q)>, SlotNode>) {
        P = slotPosition(qId, vIndex);
      } else {
        P = qVertex->position;
      }
      const double current = loadRelaxed(q.distance);
      double gapToSources = 0.0;
      if (bounded) {
        // Rounding is monotone: the gap computed as a length is computed is at most each
        // source's computed distance, and the sum at most each offer.
        const double gx = std::max({low.x - P.x, P.x - high.x, 0.0});
        const double gy = std::max({low.y - P.y, P.y - high.y, 0.0});
        const double gz = std::max({low.z - P.z, P.z - high.z, 0.0});
        gapToSources = std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9);
        if (!(gapToSources + nearest < current) || overReach(gapToSources + nearest)) return;
      }
      // Shortest offer first: the first visible one is what the sources in list order
      // would leave (the shortest visible, the earlier of equal ones), with fewer sight tests.
      // An offer known to be blocked is passed over by the walk, so it is left out: only
      // this walk makes one of g's sources q's predecessor, and only g's iteration asks
      // from g's sources.
      const std::int32_t predecessor = loadRelaxed(q.predecessor);
      offers.clear();
      const Source* const sources = sourceList.data();
      const std::size_t sourceCount = sourceList.size();
      // Apart from g's own turn, nearest sources first: no offer is shorter than the gap to
      // the sources' box plus the source's distance (rounding is monotone), so once that
      // bound rules a source out it rules out every farther one.
      // Of targets other than g the sources as ranked, with their distances as read then (a
      // dry walk reads them as they stand: the walk under way may lower them).
      const Ranked* const ranked = bounded ? w.order->data() : nullptr;
      for (std::size_t i = 0; i < sourceCount; ++i) {
        std::size_t k = i;
        double d;
        const Vec3* position;
        const kest_Vertex* vertex;
        std::int32_t id, at;
        if (ranked != nullptr) {
          const Ranked& src = ranked[i];
          k = src.k;
          d = dry ? loadRelaxed(*sources[k].distance) : src.distance;
          if (!(gapToSources + d < current) || overReach(gapToSources + d)) break;
          position = &src.position;
          vertex = src.vertex;
          id = src.id;
          at = src.place;
        } else {
          const Source& src = sources[i];
          d = loadRelaxed(*src.distance);
          position = &src.position;
          vertex = src.vertex;
          id = src.id;
          at = src.place;
        }
        const double L = (P - *position).length() + d;
        if (!(L < current) || overReach(L)) continue;
        if (id != predecessor && ((qVertex == nullptr && targetsBlind()) || (vertex == nullptr && sourcesBlind())))
          continue;
        if (sightCache != nullptr && id != predecessor) {
          const bool unlocked = owned && !dry && !sharedTable.load(std::memory_order_relaxed);
          const NodeSightCache::Answer known =
              unlocked ? sightCache->findOwnedAt(g, at, id, qId) : sightCache->findAt(g, at, id, qId);
          answers[k] = known;
          if (known == NodeSightCache::Answer::Blocked) continue;
        }
        offers.emplace_back(L, k);
      }
      // A target vertex offered from several sources at once, where every connection from it
      // to the sources' box runs into the body at it without a common face: those offers are
      // passed over as if known to be blocked (asked only then, as it costs about one test).
      if (qVertex != nullptr && bounded && offers.size() >= 3) {
        std::size_t others = 0;
        for (const auto& offer : offers) others += sources[offer.second].id != predecessor ? 1 : 0;
        if (others >= 3 && lineOfSight.vertex_blind_toward(*qVertex, *group.edge, low, high)) {
          std::size_t n = 0;
          for (const auto& offer : offers) {
            if (sources[offer.second].id == predecessor) offers[n++] = offer;
          }
          offers.resize(n);
        }
      }
      // In the order by L, then by list order (the offers are gathered nearest sources
      // first): the first is found without ordering the others, which are ordered only when
      // it does not end the walk.
      const auto before = [](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
      };
      std::size_t least = 0;
      for (std::size_t j = 1; j < offers.size(); ++j) {
        if (before(offers[j], offers[least])) least = j;
      }
      for (std::size_t i = 0; i < offers.size(); ++i) {
        if (i == 1) {
          // By insertion; the least comes first.
          for (std::size_t a = 1; a < offers.size(); ++a) {
            const std::pair<double, std::size_t> x = offers[a];
            std::size_t j = a;
            for (; j > 0 && before(x, offers[j - 1]); --j) offers[j] = offers[j - 1];
            offers[j] = x;
          }
        }
        const auto [L, k] = offers[i == 0 ? least : i];
        const Source& src = sourceList[k];
        if (!(L < loadRelaxed(q.distance))) break;
        if (src.id != loadRelaxed(q.predecessor)) {
          // Nodes keep their places until the next pre-computation: a pair another source
          // asked about before has its answer (g's table is this iteration's alone), as
          // looked up when the offers were gathered (one stored since comes from a sight
          // test of the same pair, which answers alike).
          const NodeSightCache::Answer known =
              sightCache != nullptr ? answers[k] : NodeSightCache::Answer::Unknown;
          bool blocked = known == NodeSightCache::Answer::Blocked;
          if (known == NodeSightCache::Answer::Unknown) {
            if (overtaken()) return;
            if (dry && lookAheadPause.count() > 0) std::this_thread::sleep_for(lookAheadPause);
            if (src.vertex != nullptr && qVertex != nullptr) {
              blocked = lineOfSight.blocked_vertex_vertex(*src.vertex, *qVertex);
            } else if (src.vertex != nullptr) {
              blocked = lineOfSight.blocked_vertex_edge(*src.vertex, *qEdge, P);
            } else if (qVertex != nullptr) {
              blocked = lineOfSight.blocked_edge_vertex(*group.edge, src.position, *qVertex);
            } else {
              blocked = lineOfSight.blocked_edge_edge(*group.edge, src.position, *qEdge, P);
            }
            if (sightCache != nullptr) keep(k, qId, blocked);
          }
          if (blocked) continue;
        }
        if (dry) break;
        lock.lock();
        if (L < q.distance) {
          storeRelaxed(q.generation, std::uint16_t(u));
          storeRelaxed(q.distance, L);
          storeRelaxed(q.predecessor, src.id);
          touchNode(qId);
        }
        lock.unlock();
        if (!changed.load(std::memory_order_relaxed)) changed.store(true, std::memory_order_relaxed);
        break;
      }
    });
  };
  // While the walking thread is on group `walking`, the other threads of the team work out,
  // for the groups just after it, the sight answers their walks would ask for as the nodes
  // stand (an answer depends on the pair alone): the walks find most of them kept when their
  // turns come. Nothing else of theirs is written.
  std::atomic<int> ahead{0};
  const int foreseen = kForeseenGroupsPerThread * teamSize;
  constexpr int kAheadSpins = 2048;
  const bool foresee = owned;
  struct alignas(64) AheadMark {
    std::atomic<int> at{-1};  // the walk a helper looks ahead at, -1 for none
  };
  const std::unique_ptr<AheadMark[]> aheadAt(foresee ? new AheadMark[std::size_t(teamSize)] : nullptr);
  // A group to look ahead at, claimed: -1 when there is none yet, updatedCount when none comes.
  const auto claimAhead = [&]() {
    int next = ahead.load(std::memory_order_relaxed);
    for (;;) {
      const int at = walking.load(std::memory_order_relaxed);
      const int k = std::max(next, at + 1);
      if (k >= updatedCount) return updatedCount;
      if (k > at + foreseen) return -1;
      if (ahead.compare_exchange_weak(next, k + 1, std::memory_order_relaxed)) return k;
    }
  };
  // A failure while looking ahead ends the looking ahead and leaves after the pass.
  std::atomic<bool> aheadFailed{false};
  std::exception_ptr aheadFailure;
  const auto lookAhead = [&](int thread, std::uint32_t& served) {
    if (!foresee || aheadFailed.load(std::memory_order_relaxed)) return false;
    const int k = claimAhead();
    if (k < 0 || k >= updatedCount) return false;
    // A walk that still finds the mark set after a brief wait reads its group's table under
    // the lock; a helper that marks after the walk's turn has come sees it below and leaves
    // the group alone.
    std::atomic<int>& mark = aheadAt[std::size_t(thread)].at;
    mark.store(k, std::memory_order_seq_cst);
    struct Clear {
      std::atomic<int>& mark;
      ~Clear() { mark.store(-1, std::memory_order_release); }
    } const clear{mark};
    if (walking.load(std::memory_order_seq_cst) >= k) return true;
    try {
      const std::vector<Target>& walk = walks[std::size_t(k)];
      Scratch& own = scratch[std::size_t(thread)];
      Walker w;
      if (walk.empty() || !sourcesOf(updated[std::size_t(k)], own.sources, own.order, w)) return true;
      foreseenWalk.fetch_add(1, std::memory_order_relaxed);
      if (own.answers.size() < own.sources.size()) own.answers.resize(own.sources.size());
      const auto keepAhead = [&](std::size_t i, std::int32_t qId, bool blocked) {
        sightCache->storePlaced(w.g, own.sources[i].place, own.sources[i].id, qId, blocked);
      };
      for (const Target& v : walk) {
        // Runs of the walk under way come first; a group whose turn has come is left.
        team->serve(thread, served);
        if (walking.load(std::memory_order_relaxed) >= k || is_cancelled()) break;
        walkTarget(w, v, own.offers, own.answers.data(), keepAhead, k);
      }
    } catch (...) {
      if (!aheadFailed.exchange(true)) aheadFailure = std::current_exception();
    }
    return true;
  };
  if (foresee) sightCache->share();
  const auto groupLoop = [&]() {
  for (int k = 0; k < updatedCount; ++k) {
    if (is_cancelled()) break;
    const std::vector<Target>& walk = walks[std::size_t(k)];
    if (walk.empty()) continue;
    walking.store(k, std::memory_order_seq_cst);
    // Whether a thread looking ahead is still in the group.
    const auto aheadInGroup = [&, turn = k] {
      for (int t = 1; t < teamSize; ++t) {
        if (aheadAt[std::size_t(t)].at.load(std::memory_order_seq_cst) == turn) return true;
      }
      return false;
    };
    // Until the threads looking ahead have left the group, the walk reads its table under the lock.
    const auto refreshShared = [&] {
      if (sharedTable.load(std::memory_order_relaxed) && !aheadInGroup()) sharedTable.store(false, std::memory_order_relaxed);
    };
    if (foresee) {
      team->signal();
      // A thread looking ahead at the group leaves it at its next node: the walk waits a little
      // for it, but not for one that stays (descheduled, say).
      bool marked = aheadInGroup();
      const int spinsAllowed = lookAheadPause.count() > 0 ? 0 : kAheadSpins;
      for (int spins = 0; marked && spins < spinsAllowed; ++spins) {
        KestUtil::cpu_pause();
        marked = aheadInGroup();
      }
      sharedTable.store(marked, std::memory_order_relaxed);
      if (marked) lockedTableWalk.fetch_add(1, std::memory_order_relaxed);
    }
    const int g = updated[std::size_t(k)];
    // Per thread, reused from group to group.
    thread_local std::vector<Source> list;
    thread_local std::vector<Ranked> order;
    thread_local std::vector<std::pair<double, std::size_t>> offers;
    thread_local std::vector<NodeSightCache::Answer> knownOf;  // by source: its answer for the node
    thread_local std::vector<NodeSightCache::Gathered> sights;  // by source, stored after the group
    // With tables, the answers this thread works out, stored all at once after the group.
    thread_local std::vector<NodeSightCache::Placed> keptNow;
    Walker walker;
    if (!sourcesOf(g, list, order, walker)) continue;
    const bool rows = sightCache != nullptr && sightCache->keepsRows();
    if (rows) sights.assign(list.size(), NodeSightCache::Gathered{});
    keptNow.clear();
    knownOf.resize(list.size());
    const std::vector<Source>& sourceList = list;  // the walking thread's, read by the others
    const auto keepNow = [&](std::size_t k, std::int32_t qId, bool blocked) {
      if (rows) {
        sightCache->gatherAt(g, sights[k], sourceList[k].place, sourceList[k].id, qId, blocked);
      } else {
        keptNow.push_back({sourceList[k].place, sourceList[k].id, qId, blocked});
      }
    };
    // Targets other than g lower only their own nodes and read the sources as they stand, which
    // only g's own turn lowers: the targets before it and those after it run side by side, each
    // run's sight answers kept after it (a group asks about a pair once per walk, and the
    // answers kept before the run are only read during it).
    const auto walkRun = [&](const Target* from, int n) {
      refreshShared();
      if (team == nullptr || n < kParallelWalkTargets) {
        for (int i = 0; i < n && !is_cancelled(); ++i) walkTarget(walker, from[i], offers, knownOf.data(), keepNow, -1);
        return;
      }
      sharedWalk.fetch_add(std::size_t(n), std::memory_order_relaxed);
      for (Scratch& own : scratch) own.kept.clear();
      const WalkTeam::Body body = [&](int thread, int i) {
        if (is_cancelled()) return;
        Scratch& own = scratch[std::size_t(thread)];
        if (own.answers.size() < sourceList.size()) own.answers.resize(sourceList.size());
        std::vector<NodeSightCache::Placed>& out = own.kept;
        walkTarget(walker, from[i], own.offers, own.answers.data(),
                   [&](std::size_t k, std::int32_t qId, bool blocked) {
                     out.push_back({sourceList[k].place, sourceList[k].id, qId, blocked});
                   },
                   -1);
      };
      team->run(n, n / (8 * teamSize), body);
      if (sightCache != nullptr) {
        for (const Scratch& own : scratch) sightCache->storeAll(g, own.kept.data(), own.kept.size());
      }
    };
    const int walkCount = int(walk.size());
    const int self = int(std::find_if(walk.begin(), walk.end(), [&](const Target& t) { return t.v == g; }) - walk.begin());
    walkRun(walk.data(), self);
    if (self < walkCount && !is_cancelled()) {
      refreshShared();
      walkTarget(walker, walk[std::size_t(self)], offers, knownOf.data(), keepNow, -1);
      orderSources(list, order);  // g's own turn may have lowered its sources
    }
    if (self + 1 < walkCount) walkRun(walk.data() + self + 1, walkCount - self - 1);
    if (rows) {
      for (NodeSightCache::Gathered& held : sights) sightCache->flush(held);
    } else if (sightCache != nullptr) {
      sightCache->storeAll(g, keptNow.data(), keptNow.size());
    }
  }
  };
  if (team == nullptr) {
    groupLoop();
  } else {
    std::exception_ptr failure;
#pragma omp parallel num_threads(teamSize)
    {
      if (omp_get_thread_num() == 0) {
        try {
          groupLoop();
        } catch (...) {
          failure = std::current_exception();
        }
        team->finish();
      } else {
        team->help(omp_get_thread_num(), lookAhead);
      }
    }
    if (failure) std::rethrow_exception(failure);
    if (aheadFailure) std::rethrow_exception(aheadFailure);
  }
  return changed.load();
}

namespace {

// Whether the chain from a node back to the current source is current (as
// ClearanceGraph::isChainCurrent walks it), each slot, vertex node and conductor on a chain
// decided once: a chain is current when its first node's generation is not above the one
// before it and the chain on from that node is current. Resetting a node whose chain is not
// current changes no answer: a current chain passes only nodes with current chains, and a
// chain through a reset node ends at its missing predecessor.
class ChainCurrency {
 public:
  explicit ChainCurrency(const ClearanceGraph& graph)
      : m_graph(graph),
        m_slots(std::int32_t(graph.SlotNodes.size())),
        m_vertices(std::int32_t(graph.VertexNodes.size())),
        m_memo(memoScratch()),
        m_touched(idScratch<0>()),
        m_walk(idScratch<1>()) {
    const std::size_t n = graph.SlotNodes.size() + graph.VertexNodes.size() + graph.ConductorNodes.size();
    if (m_memo.size() < n) m_memo.resize(n, kUnknown);
    m_touched.clear();
  }
  ~ChainCurrency() {
    for (const std::int32_t e : m_touched) m_memo[std::size_t(e)] = kUnknown;
    m_touched.clear();
  }
  ChainCurrency(const ChainCurrency&) = delete;
  ChainCurrency& operator=(const ChainCurrency&) = delete;

  // isChainCurrent(id, generation) for the predecessor and generation of a graph node.
  bool current(std::int32_t id, std::uint32_t generation) {
    bool value = false;
    const std::int32_t first = next(id, value);
    if (first < 0) return value;
    if (generationOf(first) > generation) return false;
    const std::uint8_t known = m_memo[std::size_t(first)];
    return known != kUnknown ? known == kCurrent : currentFrom(first);
  }

 private:
  static constexpr std::uint8_t kUnknown = 0, kOpen = 1, kCurrent = 2, kStale = 3;

  static std::vector<std::uint8_t>& memoScratch() {
    thread_local std::vector<std::uint8_t> memo;
    return memo;
  }
  // The calling thread's id lists, kept from one walk to the next.
  template <int kList>
  static std::vector<std::int32_t>& idScratch() {
    thread_local std::vector<std::int32_t> ids;
    return ids;
  }

  // The memo index of the node a predecessor id leads to; -1 when the chain ends there, with
  // `value` its answer.
  std::int32_t next(std::int32_t id, bool& value) const {
    // Node ids as ClearanceGraph::decodeNodeId reads them: slots, vertex nodes, conductors,
    // links; -1 and ids past the links name nothing.
    value = false;
    const std::uint64_t at = std::uint32_t(id);
    if (at < std::uint64_t(m_slots) + std::uint64_t(m_vertices)) return std::int32_t(at);
    const std::uint64_t firstLink = std::uint64_t(m_slots) + std::uint64_t(m_vertices) + m_graph.ConductorNodes.size();
    if (at < firstLink || at - firstLink >= m_graph.ConductorLinks.size()) return -1;
    const std::uint32_t c = m_graph.ConductorLinks[std::size_t(at - firstLink)].conductor;
    if (int(c) == m_graph.currentSource) {
      value = true;
      return -1;
    }
    if (c >= m_graph.ConductorNodes.size()) return -1;
    return m_slots + m_vertices + std::int32_t(c);
  }
  std::uint32_t generationOf(std::int32_t e) const {
    if (e < m_slots) return m_graph.SlotNodes[std::size_t(e)].generation;
    if (e < m_slots + m_vertices) return m_graph.VertexNodes[std::size_t(e - m_slots)].generation;
    return m_graph.ConductorNodes[std::size_t(e - m_slots - m_vertices)].generation;
  }
  std::int32_t predecessorOf(std::int32_t e) const {
    if (e < m_slots) return m_graph.SlotNodes[std::size_t(e)].predecessor;
    if (e < m_slots + m_vertices) return m_graph.VertexNodes[std::size_t(e - m_slots)].predecessor;
    return m_graph.ConductorNodes[std::size_t(e - m_slots - m_vertices)].predecessor;
  }

  // Whether the chain on from node e is current, deciding every node walked.
  bool currentFrom(std::int32_t e) {
    const std::int32_t start = e;
    m_walk.clear();
    bool value = false;
    for (;;) {
      const std::uint8_t state = m_memo[std::size_t(e)];
      if (state != kUnknown) {
        value = state == kCurrent;  // an open node closes a cycle, which never reaches the source
        break;
      }
      m_memo[std::size_t(e)] = kOpen;
      m_touched.push_back(e);
      m_walk.push_back(e);
      const std::int32_t after = next(predecessorOf(e), value);
      if (after < 0) break;
      if (generationOf(after) > generationOf(e)) {
        value = false;
        break;
      }
      e = after;
    }
    // The walk went on only past generation steps that hold: every walked node shares the
    // answer of where it stopped.
    for (const std::int32_t w : m_walk) m_memo[std::size_t(w)] = value ? kCurrent : kStale;
    return m_memo[std::size_t(start)] == kCurrent;
  }

  const ClearanceGraph& m_graph;
  std::int32_t m_slots;
  std::int32_t m_vertices;
  std::vector<std::uint8_t>& m_memo;
  std::vector<std::int32_t>& m_touched;
  std::vector<std::int32_t>& m_walk;
};

// Sorts a list of distinct ids whose front part is sorted already: the ids the earlier
// generations reached, each generation appending its own.
void sortAppended(std::vector<std::int32_t>& list) {
  const auto tail = std::is_sorted_until(list.begin(), list.end());
  if (tail == list.end()) return;
  std::sort(tail, list.end());
  std::inplace_merge(list.begin(), tail, list.end());
}

}  // namespace

bool ClearanceImpl::StopOutdatedPaths() {
  const Live cur = live();
  bool removed = false;
  cur.trace.flaggedGeneration = 0;
  // Only reached nodes carry a generation above 2; with the trace on, the reached ones in
  // index order stand for all.
  if (cur.trace.on) {
    sortAppended(cur.trace.conductors);
    sortAppended(cur.trace.slots);
    sortAppended(cur.trace.vertices);
  }
  ChainCurrency currency(cur.graph);
  for (;;) {
    bool round = false;
    const auto conductor = [&](ConductorNode& c) {
      if (c.generation <= 2 || currency.current(c.predecessor, c.generation)) return;
      c.reach_point = kUnsetPoint;
      c.reach_element = kInvalidPrimitive;
      c.generation = 1;
      c.distance = kLargestDistance;
      c.predecessor = -1;
      round = true;
    };
    const auto stop = [&](auto& node) {
      if (node.generation <= 2 || currency.current(node.predecessor, node.generation)) return;
      node.generation = 1;
      node.distance = kLargestDistance;
      node.predecessor = -1;
      round = true;
    };
    if (cur.trace.on) {
      for (const std::int32_t i : cur.trace.conductors) conductor(cur.graph.ConductorNodes[std::size_t(i)]);
      for (const std::int32_t i : cur.trace.slots) stop(cur.graph.SlotNodes[std::size_t(i)]);
      for (const std::int32_t i : cur.trace.vertices) stop(cur.graph.VertexNodes[std::size_t(i)]);
    } else {
      for (ConductorNode& c : cur.graph.ConductorNodes) conductor(c);
      for (SlotNode& s : cur.graph.SlotNodes) stop(s);
      for (VertexNode& v : cur.graph.VertexNodes) stop(v);
    }
    if (!round) break;
    removed = true;
  }
  return removed;
}

}  // namespace KestElectrics

// --- GALOP pass ---

namespace KestElectrics {

namespace {
// The position of a node in its edge group's visiting order.
int positionInGroup(const EdgeGroup& group, std::int32_t id, const kest_Vertex* v) {
  if (v == nullptr) return id - group.first_slot;
  return v == group.edge->origin ? -1 : group.slot_count;
}
}  // namespace

ClearanceImpl::GalopSnapshot ClearanceImpl::save_galop_state() {
  GalopSnapshot snapshot;
  snapshot.bits = conductorsToPrecompute;
  for (ConductorNode& node : m_graph.ConductorNodes) {
    node.minimum_distance = node.distance != kLargestDistance ? node.reach : 0.0;
    node.reach = 0.0;
    node.reach_point = kUnsetPoint;
    node.reach_element = kInvalidPrimitive;
    node.generation = 0;
    node.distance = kLargestDistance;
    node.predecessor = -1;
  }
  galopFloor = maximumDistance;
  for (ConductorPrecomputation& r : m_graph.ConductorPrecomputations) {
    r.minimum_distance_to_consider = maximumDistance;
  }
  for (int e = 0; e < int(m_graph.EdgeGroups.size()); ++e) {
    const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(e)];
    forEachNodeOfGroup(e, false, [&](std::int32_t id, auto& node, const Vec3&, const kest_Halfedge*,
                                     const kest_Vertex* v) {
      if (node.generation == 0) return;
      snapshot.slots[{node.element, positionInGroup(group, id, v)}] = node.precomputations;
    });
  }
  std::vector<SlotNode>().swap(m_graph.SlotNodes);
  std::vector<EdgeGroup>().swap(m_graph.EdgeGroups);
  std::vector<int>().swap(m_graph.KestToEdgeGroups);
  std::vector<VertexNode>().swap(m_graph.VertexNodes);
  std::vector<int>().swap(m_graph.KestToVertexNodes);
  std::vector<ConductorLink>().swap(m_graph.ConductorLinks);
  voxels.reset();
  conductorVoxels.clear();
  return snapshot;
}

void ClearanceImpl::reconstructGalopSlots(const GalopSnapshot& snapshot) {
  auto& nodes = m_graph.ConductorNodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const bool before = i < snapshot.bits.size() && snapshot.bits[i];
    const bool now = i < conductorsToPrecompute.size() && conductorsToPrecompute[i];
    if (!before && now) nodes[i].minimum_distance = 0.0;
  }
  const int groups = int(m_graph.EdgeGroups.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int e = 0; e < groups; ++e) {
    const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(e)];
    forEachNodeOfGroup(e, false, [&](std::int32_t id, auto& node, const Vec3&, const kest_Halfedge*,
                                     const kest_Vertex* v) {
      if (node.generation == 0) return;
      const auto it = snapshot.slots.find({node.element, positionInGroup(group, id, v)});
      if (it == snapshot.slots.end()) return;
      for (const SlotPrecomputation& q : it->second) {
        if (q.state() == SlotPrecomputation::kNotComputed) continue;
        SlotPrecomputation* entry = node.findPrecomputation(q.conductor());
        if (entry == nullptr) continue;
        *entry = q;
        const ConductorNode& c = nodes[q.conductor()];
        if (q.state() != SlotPrecomputation::kFound && c.reach > c.minimum_distance) {
          entry->set_state(SlotPrecomputation::kNotComputed);
        }
      }
    });
  }
}

void ClearanceImpl::shrink_galop_radius() {
  const int s = m_graph.currentSource;
  if (s < 0) return;
  double b = std::numeric_limits<double>::lowest();
  for (std::uint32_t i = 0; i < m_graph.ConductorNodes.size(); ++i) {
    if (int(i) == s || !is_target_capable(i) || !galop_pair_open(std::uint32_t(s), i)) continue;
    b = std::max(b, m_graph.ConductorNodes[i].distance);
  }
  if (b == kLargestDistance) return;
  const double r = search_radius(b);
  if (r < maximumDistance) maximumDistance = r;
}

}  // namespace KestElectrics
