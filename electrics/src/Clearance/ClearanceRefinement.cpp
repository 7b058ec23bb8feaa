// The clearance engine's last step per source: the grain and fine paths of each way a target
// was reached, the acceptance tests of a built path and the selection of the paths stored
// per target.
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/NearestBoxTree.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Clearance/SpareStorage.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "foundation/containers/StampedHashTable.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/SpinLock.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

constexpr int kStepLimit = 1000;
constexpr double kPi = 3.141592653589793;
constexpr double kSin20 = 0.342020143;
// Lengths of parallel paths that count as equal.
constexpr double kParallelLengthTolerance = 1e-4;
// A link may lean this much (the sine of about 2.6 degrees) towards a direction along the
// conductor's surface before sliding its end shortens it.
constexpr double kSlideTolerance = 0.045;

const Vec3& endOf(const kest_Halfedge& h) { return h.twin->origin->position; }

double safeAcos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// The vertex and its related copies.
std::vector<const kest_Vertex*> copiesOf(const KestGeometry::KestMesh& mesh, const kest_Vertex& v) {
  std::vector<const kest_Vertex*> out{&v};
  if (v.has_related_vertices()) {
    const auto it = mesh.m_related_vertices.find(v.id);
    if (it != mesh.m_related_vertices.end()) {
      for (const kest_Vertex* c : it->second) {
        if (c != nullptr && c != &v) out.push_back(c);
      }
    }
  }
  return out;
}

// Calls f(h) for the outgoing half-edges around v, one turn (twin then next).
template <class F>
void aroundVertex(const kest_Vertex& v, F&& f) {
  const kest_Halfedge* start = v.halfedge;
  const kest_Halfedge* h = start;
  for (int s = 0; h != nullptr && s < KestGeometry::kCompactLoopStepLimit; ++s) {
    f(*h);
    if (h->twin == nullptr) break;
    h = h->twin->next;
    if (h == start) break;
  }
}

// Whether f answers true for one of the half-edges, their twins and the edge fans they
// belong to, each asked once, depth first from the last seed.
template <class F>
bool anyInClosure(const KestGeometry::KestMesh& mesh, const kest_Halfedge* const* seeds, std::size_t count,
                  F&& f) {
  // A handful of half-edges as a rule: the ones seen are searched in turn.
  thread_local std::vector<const kest_Halfedge*> stack;
  thread_local std::vector<int> seen;
  stack.clear();
  seen.clear();
  const auto add = [&](const kest_Halfedge* x) {
    if (x == nullptr || std::find(seen.begin(), seen.end(), x->id) != seen.end()) return;
    seen.push_back(x->id);
    stack.push_back(x);
  };
  for (std::size_t i = 0; i < count; ++i) add(seeds[i]);
  while (!stack.empty()) {
    const kest_Halfedge* m = stack.back();
    stack.pop_back();
    if (f(*m)) return true;
    add(m->twin);
    if (m->edge_fan >= 0 && std::size_t(m->edge_fan) < mesh.m_edge_fans.size()) {
      for (const kest_Halfedge* x : mesh.m_edge_fans[std::size_t(m->edge_fan)]) add(x);
    }
  }
  return false;
}

// The bend test shared by the slot and the last-bend test: the wrap around one of the edges,
// with In arriving and Out leaving. `tolerance` bounds the change of angle to the edge.
bool wrapsAroundEdge(const kest_Halfedge& h, const Vec3& in, const Vec3& out, double axisLimit,
                     double tolerance, bool requireStrict, bool coplanarTest) {
  if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
  const bool own = Vec3::dot(h.face->normal, in) > Vec3::dot(h.twin->face->normal, in);
  const kest_Halfedge& E = own ? h : *h.twin;
  const Vec3& A = E.face->normal;
  const Vec3& B = E.twin->face->normal;
  if (Vec3::dot(A, out) < -0.01 || Vec3::dot(B, out) > 0.01) return false;
  const Vec3 e = (E.origin->position - E.twin->origin->position).normalized();
  const Vec3 axis = KestMath::rotation_axis(in, e);
  if (Vec3::dot(axis, out) > axisLimit) return false;
  const double change = std::abs(safeAcos(Vec3::dot(e, out)) - safeAcos(Vec3::dot(e, in)));
  if (requireStrict ? !(change < tolerance) : change > tolerance) return false;
  if (!coplanarTest) return true;
  return Vec3::dot(A, B) < 0.9999 ||
         (std::abs(Vec3::dot(out, A)) <= kSin20 && std::abs(Vec3::dot(in, A)) <= kSin20);
}

std::wstring fixed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

}  // namespace

// --- chain walks ---

namespace {
enum class ChainEnd { SourceLink, TargetLink, Other };
}

// Follows predecessors through slots and vertex nodes, and from a link of another entity to
// that entity's predecessor, until a link of the source or of `stop` (or anything else).
static ChainEnd walkChain(const ClearanceGraph& g, std::int32_t id, std::int32_t stop,
                          EncodedPrimitive* element, std::int32_t* firstLink) {
  const std::size_t limit = g.SlotNodes.size() + g.VertexNodes.size() + g.ConductorNodes.size() +
                            g.ConductorLinks.size() + 1;
  for (std::size_t step = 0; step <= limit; ++step) {
    const DecodedNode d = g.decodeNodeId(id);
    switch (d.kind) {
      case NodeKind::Slot:
        id = g.SlotNodes[std::size_t(d.index)].predecessor;
        break;
      case NodeKind::Vertex:
        id = g.VertexNodes[std::size_t(d.index)].predecessor;
        break;
      case NodeKind::Link: {
        const ConductorLink& link = g.ConductorLinks[std::size_t(d.index)];
        if (firstLink != nullptr && *firstLink == -1) *firstLink = std::int32_t(link.conductor);
        if (std::int32_t(link.conductor) == g.currentSource) {
          if (element != nullptr) *element = link.element;
          return ChainEnd::SourceLink;
        }
        if (std::int32_t(link.conductor) == stop) return ChainEnd::TargetLink;
        id = g.ConductorNodes[link.conductor].predecessor;
        break;
      }
      default:
        return ChainEnd::Other;
    }
  }
  return ChainEnd::Other;
}

std::int32_t ClearanceImpl::sourceElementOf(std::int32_t id) const {
  EncodedPrimitive element = kInvalidPrimitive;
  if (walkChain(live().graph, id, -1, &element, nullptr) != ChainEnd::SourceLink) return -1;
  return std::int32_t(element);
}

bool ClearanceImpl::chainPassesTarget(std::int32_t id, std::uint32_t target) const {
  return walkChain(live().graph, id, std::int32_t(target), nullptr, nullptr) != ChainEnd::SourceLink;
}

std::int32_t ClearanceImpl::arrivalEntityOf(std::int32_t id) const {
  const Live cur = live();
  for (int step = 0; step <= int(cur.graph.SlotNodes.size() + cur.graph.VertexNodes.size()); ++step) {
    const DecodedNode d = cur.graph.decodeNodeId(id);
    if (d.kind == NodeKind::Slot) {
      id = cur.graph.SlotNodes[std::size_t(d.index)].predecessor;
    } else if (d.kind == NodeKind::Vertex) {
      id = cur.graph.VertexNodes[std::size_t(d.index)].predecessor;
    } else if (d.kind == NodeKind::Link) {
      return std::int32_t(cur.graph.ConductorLinks[std::size_t(d.index)].conductor);
    } else {
      return -1;
    }
  }
  return -1;
}

// --- grain path ---

int ClearanceImpl::computeGrainPath(std::uint32_t target, const PathCandidate& candidate,
                                    RefinedPath& path) const {
  const Live cur = live();
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  const int source = cur.graph.currentSource;
  Vec3 P = kUnsetPoint;
  EncodedPrimitive p = kInvalidPrimitive, b = kInvalidPrimitive, sourceSide = kInvalidPrimitive;
  int i = 0;
  std::int32_t a = candidate.start_node;
  // The pair record of (target, c) with the point on each side.
  const auto pairEnds = [&](std::uint32_t c, std::int32_t secondary, Vec3& onTarget,
                            EncodedPrimitive& targetElement, Vec3& onC, EncodedPrimitive& cElement) {
    const int index = m_graph.ConductorPrecomputationsIndices[target][c];
    if (index < 0) return false;
    const ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
    Vec3 first = r.first_point, second = r.second_point;
    EncodedPrimitive fe = r.first_element, se = r.second_element;
    if (secondary >= 0) {
      if (std::size_t(secondary) >= r.secondaries.size()) return false;
      const ConductorSecondary& s = r.secondaries[std::size_t(secondary)];
      first = s.first_point;
      second = s.second_point;
      fe = s.first_element;
      se = s.second_element;
    }
    const bool targetFirst = target < c;
    onTarget = targetFirst ? first : second;
    targetElement = targetFirst ? fe : se;
    onC = targetFirst ? second : first;
    cElement = targetFirst ? se : fe;
    return true;
  };
  for (;;) {
    const DecodedNode d = cur.graph.decodeNodeId(a);
    if (d.kind == NodeKind::Conductor) {
      if (i != 0) return -3;
      const std::uint32_t c = std::uint32_t(d.index);
      Vec3 onTarget, onC;
      EncodedPrimitive te, ce;
      if (!pairEnds(c, candidate.secondary, onTarget, te, onC, ce)) return -1;
      path.segments.emplace_back(onTarget, onC, te, ce);
      b = te;
      if (int(c) == source) {
        sourceSide = ce;
        break;
      }
      path.passed_entities.push_back(std::int32_t(c));
      const ConductorNode& node = cur.graph.ConductorNodes[c];
      P = node.reach_point;
      p = node.reach_element;
      a = node.predecessor;
      ++i;
      continue;
    }
    if (d.kind == NodeKind::Link) {
      const ConductorLink& link = cur.graph.ConductorLinks[std::size_t(d.index)];
      const std::uint32_t c = link.conductor;
      if (c == target) return 1;
      if (i == 0) {
        Vec3 onTarget, onC;
        EncodedPrimitive te, ce;
        if (!pairEnds(c, -1, onTarget, te, onC, ce)) return -1;
        P = onTarget;
        p = te;
        b = p;
      }
      path.segments.emplace_back(P, link.point, p, link.element);
      if (int(c) == source) {
        sourceSide = link.element;
        break;
      }
      path.passed_entities.push_back(std::int32_t(c));
      const ConductorNode& node = cur.graph.ConductorNodes[c];
      P = node.reach_point;
      p = node.reach_element;
      a = node.predecessor;
    } else if (d.kind == NodeKind::Slot || d.kind == NodeKind::Vertex) {
      const bool slot = d.kind == NodeKind::Slot;
      const EncodedPrimitive element = slot ? cur.graph.SlotNodes[std::size_t(d.index)].element
                                            : cur.graph.VertexNodes[std::size_t(d.index)].element;
      const DecodedPrimitive k = primitive_kind(element, mesh, nets);
      if (k.kind != (slot ? PrimitiveKind::Edge : PrimitiveKind::Vertex)) return -2;
      const auto& entries = slot ? m_graph.SlotNodes[std::size_t(d.index)].precomputations
                                 : m_graph.VertexNodes[std::size_t(d.index)].precomputations;
      if (i == 0) {
        const SlotPrecomputation* e = nullptr;
        for (const SlotPrecomputation& x : entries) {
          if (x.conductor() == target) e = &x;
        }
        if (e == nullptr) return -1;
        P = e->point;
        p = e->element;
        b = p;
      }
      const Vec3 node = slot ? point_on_edge(mesh.m_halfedges[k.index],
                                             cur.graph.SlotNodes[std::size_t(d.index)].t())
                             : mesh.m_vertices[k.index].position;
      path.segments.emplace_back(P, node, p, element);
      P = node;
      p = element;
      a = slot ? cur.graph.SlotNodes[std::size_t(d.index)].predecessor
               : cur.graph.VertexNodes[std::size_t(d.index)].predecessor;
    } else {
      return -1;
    }
    if (++i > kStepLimit) return -4;
  }
  if (ecadContext.isWithinGroup(b, sourceSide)) return -1;
  reverse_path_points(path.segments);
  path.distance = 0.0;
  for (const PathSegment& s : path.segments) path.distance += (s.end - s.start).length();
  path.element = candidate.element;
  path.arrival_entity = candidate.arrival_entity;
  return 0;
}

// --- fine path ---

struct ClearanceImpl::ConductorBounds {
  // The hull: a box around every point a search can answer, within the corners of the
  // conductor's elements (`bounded`), or, where points move onto cylinders, around the boxes
  // of its elements below (`boxed`).
  bool bounded = false;
  Vec3 low, high;
  // Without `bounded`, or with very many elements: boxes, each around every point one element
  // can answer, in a tree, which give the floors.
  bool boxed = false;  // without `bounded`
  std::vector<NearestBoxTree::Box> answerBoxes;
  NearestBoxTree answerTree;
  double boxFactor = 1.0;  // on the boxes' floors
  // From this many faces and edges on, a conductor with a hull takes its floors from the
  // boxes too: walking every element for each floor costs more than the searches it saves.
  static constexpr std::size_t kManyFloorElements = 1024;
  // The hull and the floors below hold every answer.
  bool floors() const { return bounded || boxed; }
  // A face answers the foot of P on its plane, P in front, where the foot lies in `low` to
  // `high` (its corners and its partner's, widened by the surface tolerance).
  struct Face {
    Vec3 normal;
    double plane;
    double length;  // of the normal
    Vec3 low, high;
  };
  // A convex edge answers its closest point to P, which lies in its box from low to high.
  struct Edge {
    const kest_Halfedge* halfedge;
    Vec3 low, high;
  };
  // The faces and edges hold every element that can answer (false: the hull alone).
  bool elements = false;
  std::vector<Face> faces;
  std::vector<Edge> edges;
  double scale = 0.0;  // the largest coordinate magnitude of the hull
  // The conductor's convex edges: those off cylinders with their boxes, in one block, and
  // those on a cylinder, each ascending by its index in the node's list, so that a search
  // far wider than a voxel finds the edges within its reach without walking the mesh.
  std::vector<EdgeBox> edgeBoxes;
  std::vector<int> edgesOnCylinders;
  // Beside each edge on a cylinder: a box that holds every point its search answers (the
  // edge's closest point or that point moved onto the cylinder); unbounded when unknown.
  std::vector<EdgeBox> cylinderEdgeBoxes;
  bool edgesIndexed = false;  // the two above hold every convex edge
  // The boxes of cylinderEdgeBoxes with finite corners in a tree (ordered by their place in
  // that list), and the places of the others, ascending; when indexed.
  NearestBoxTree cylinderEdgeTree;
  std::vector<int> cylinderEdgesUnboxed;
  // The edge boxes in a tree walked nearest first (ordered by their index), when indexed.
  NearestBoxTree edgeTree;
  // With every face's box known: the plane faces' boxes in a tree (ordered by their index in
  // the node's list), the others' indices ascending, and the longest plane face normal. Kept
  // also for a conductor without a hull (one with cylinder faces): a plane face's box holds
  // its surface all the same.
  bool facesIndexed = false;
  std::size_t indexedFaces = 0;  // the length of the node's list the tree was made from
  NearestBoxTree faceTree;
  std::vector<int> facesOffPlanes;
  double longestNormal = 0.0;

  // At most the distance from P of any point a search on the conductor answers (with floors
  // only): gapTo from the hull; floorTo the least distance an element offers, measured as the
  // search measures it, or the distance to the nearest answer box (never below gapTo).
  double gapTo(const Vec3& P) const;
  double floorTo(const KestGeometry::KestMesh& mesh, const Vec3& P) const;
};

struct ClearanceImpl::EntityPointMemo {
  struct Key {
    std::uint32_t entity;
    EncodedPrimitive primitive;
    double values[4];  // the point and the budget
    bool operator==(const Key& o) const {
      return entity == o.entity && primitive == o.primitive &&
             std::memcmp(values, o.values, sizeof(values)) == 0;
    }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = (std::uint64_t(k.entity) * 0x9E3779B97F4A7C15ull) ^ k.primitive;
      for (const double c : k.values) {
        std::uint64_t bits;
        std::memcpy(&bits, &c, sizeof(bits));
        h = (h ^ bits) * 0x100000001B3ull;
      }
      return std::size_t(h ^ (h >> 29));
    }
  };
  struct Answer {
    bool found;
    double distance;
    Vec3 point;
    EncodedPrimitive element;
  };
  // A search over all of the conductor's elements within `budget` (the budget slot of the
  // key is unused): it answers every smaller budget whose search scans all elements too.
  struct Wide {
    double budget;
    Answer answer;
  };
  // The key's hash mixed down into the low bits that pick a table slot.
  static std::uint64_t place(const Key& k) {
    std::uint64_t h = Hash{}(k);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
  }
  template <class Value>
  using Table = KestUtil::StampedHashTable<Key, Value>;
  // Emptied tables of finished memos, kept for the next ones. Never destroyed: a pool thread
  // may hand its table in while the process exits.
  static SpareStorage<Table<Answer>>& answerSpares() {
    static auto* const spares = new SpareStorage<Table<Answer>>;
    return *spares;
  }
  // The wide answers, spread over several locks for the threads of sources side by side,
  // each shard on cache lines of its own and its lock on a line apart from its table, so that
  // a thread waiting for the lock does not take away the line the holder reads. A waiter
  // sleeps rather than spins: on a busy machine the holder may lose its processor meanwhile.
  struct alignas(64) WideShard {
    std::mutex lock;
    alignas(64) Table<Wide> answers;
  };
  static constexpr std::size_t kWideShards = 16;
  WideShard& wideShard(const Key& k) { return wide[Hash{}(k) % kWideShards]; }
  // The floors measured on the pass's conductors (a floor depends on the conductor and the
  // point alone: the sources side by side meet the same samples), by conductor over several
  // locks.
  struct alignas(64) FloorShard {
    KestUtil::SpinLock lock;
    alignas(64) Table<double> floors;
  };
  struct PassTables {
    Table<Wide> wide;
    Table<double> floors;
  };
  using WideTables = std::array<PassTables, kWideShards>;
  static SpareStorage<WideTables>& wideSpares() {
    static auto* const spares = new SpareStorage<WideTables>;
    return *spares;
  }
  // The memo of a pass: its wide and floor tables come from the spares and go back to them.
  static std::shared_ptr<EntityPointMemo> forPass(std::size_t conductors) {
    WideTables tables = wideSpares().take();
    const std::shared_ptr<EntityPointMemo> memo(new EntityPointMemo, [](EntityPointMemo* m) {
      WideTables kept;
      for (std::size_t i = 0; i < kWideShards; ++i) {
        m->wide[i].answers.clear();
        kept[i].wide.swap(m->wide[i].answers);
        m->floorShards[i].floors.clear();
        kept[i].floors.swap(m->floorShards[i].floors);
      }
      delete m;
      wideSpares().give(std::move(kept));
    });
    for (std::size_t i = 0; i < kWideShards; ++i) {
      memo->wide[i].answers.swap(tables[i].wide);
      memo->floorShards[i].floors.swap(tables[i].floors);
    }
    memo->sizeHulls(conductors);
    return memo;
  }
  // Conductor k's floor for P (`bounds` are k's), measured once per pass; on a conductor of
  // few elements measuring again costs less than the shared table's lock and probe.
  static constexpr std::size_t kFewFloorElements = 32;
  double floorOf(const ConductorBounds& bounds, std::uint32_t k, const KestGeometry::KestMesh& mesh,
                 const Vec3& P) {
    if (bounds.faces.size() + bounds.edges.size() <= kFewFloorElements) return bounds.floorTo(mesh, P);
    const Key key{k, 0, {P.x, P.y, P.z, 0.0}};
    const std::uint64_t h = place(key);
    FloorShard& shard = floorShards[k % kWideShards];
    {
      const std::lock_guard<KestUtil::SpinLock> guard(shard.lock);
      if (const double* known = shard.floors.find(key, h)) return *known;
    }
    const double floor = bounds.floorTo(mesh, P);
    const std::lock_guard<KestUtil::SpinLock> guard(shard.lock);
    shard.floors.try_emplace(key, h, floor);
    return floor;
  }

  Table<Answer> answers;
  KestUtil::SpinLock lock;
  std::array<WideShard, kWideShards> wide;
  std::array<FloorShard, kWideShards> floorShards;

  // Per conductor, its bounds: none where a point may lie outside the conductor's corners
  // (cylinders, virtual nets).
  // One slot per conductor, published without a lock: the first thread to claim an empty
  // slot writes it and marks it ready; the others meanwhile compute the same bounds themselves.
  static constexpr std::uint8_t kHullEmpty = 0, kHullClaimed = 1, kHullReady = 2;
  std::vector<ConductorBounds> hulls;
  std::unique_ptr<std::atomic<std::uint8_t>[]> hullStates;
  void sizeHulls(std::size_t n) {
    hulls.assign(n, ConductorBounds{});
    hullStates = std::make_unique<std::atomic<std::uint8_t>[]>(n);
    for (std::size_t k = 0; k < n; ++k) hullStates[k].store(kHullEmpty, std::memory_order_relaxed);
  }
};

namespace {

// The list holds 0, 1, ..., n - 1 in this order.
bool isWholeList(const std::vector<int>& list, std::size_t n) {
  if (list.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (list[i] != int(i)) return false;
  }
  return true;
}

}  // namespace

bool ClearanceImpl::pointToEntity(const Vec3& P, EncodedPrimitive primitive, std::uint32_t k,
                                  double budget, double& distance, Vec3& Q,
                                  EncodedPrimitive& x) const {
  return pointToEntityWithin(P, primitive, k, budget, budget, distance, Q, x);
}

// The answer within budget is the nearest visible element of those within it: where that
// lies within `reach`, a search within `reach` finds the same element, which the answers keep
// as the budget's.
bool ClearanceImpl::pointToEntityWithin(const Vec3& P, EncodedPrimitive primitive, std::uint32_t k,
                                        double budget, double reach, double& distance, Vec3& Q,
                                        EncodedPrimitive& x) const {
  const Live cur = live();
  if (budget < 0.0) return false;
  const bool narrowed = reach < budget;
  if (narrowed && !(reach >= 0.0)) return false;
  const DecodedPrimitive d = primitive_kind(primitive, mesh, config->virtual_net_ranges());
  if (d.kind != PrimitiveKind::Vertex && d.kind != PrimitiveKind::Edge) return false;
  const EntityPointMemo::Key key{k, primitive, {P.x, P.y, P.z, budget}};
  if (cur.entityPoints) {
    const std::lock_guard<KestUtil::SpinLock> guard(cur.entityPoints->lock);
    if (const EntityPointMemo::Answer* known = cur.entityPoints->answers.find(key, EntityPointMemo::place(key))) {
      const EntityPointMemo::Answer& a = *known;
      if (a.found) {
        distance = a.distance;
        Q = a.point;
        x = a.element;
      }
      return a.found;
    }
  }
  const kest_Vertex* vertex = d.kind == PrimitiveKind::Vertex ? &mesh.m_vertices[d.index] : nullptr;
  const kest_Halfedge* edge = d.kind == PrimitiveKind::Edge ? &mesh.m_halfedges[d.index] : nullptr;
  // The elements of k the voxels hold within `near` around P, when a scan below collected them.
  thread_local std::vector<int> nearFaces, nearEdges;
  double near = -1.0;
  // `whole`: the voxels within b hold all of k's elements (as a scan found).
  const auto search = [&](double b, EntityPointMemo::Answer& a, bool whole) {
    a.distance = distance;
    a.point = Q;
    a.element = x;
    const bool held = !whole && near == b;
    a.found = closestConductorPoint(k, P, edge, vertex, 0.0, b, a.distance, a.point, a.element, whole,
                                    {held ? &nearFaces : nullptr, held ? &nearEdges : nullptr});
  };

  // A search within b on the calling thread over all of k's elements takes the nearest
  // visible element (faces before edges) whose biased squared distance lies below b * b +
  // 0.03. The answer of such a search within a wider budget answers b too, unless that
  // distance lies too near the bound to tell from the distance alone.
  const ConductorNode& node = m_graph.ConductorNodes[k];
  const auto scansWholeConductor = [&](double b) {
    if (node.faces.size() >= std::size_t(kParallelElements) ||
        node.edges.size() >= std::size_t(kParallelElements)) {
      return false;
    }
    if (!(b < 6.0 * voxels.voxelSize())) return true;
    voxels.collectDistinctConductorElementsAroundPoint(nearFaces, nearEdges, P, k, b);
    near = b;
    return isWholeList(nearFaces, node.faces.size()) && isWholeList(nearEdges, node.edges.size());
  };
  EntityPointMemo::Answer answer{};
  bool known = false;
  bool done = false;  // searched below
  bool whole = false;
  // What a search within w.budget answered tells that of a search within b <= w.budget: the
  // same element where its biased squared distance lies clearly below b * b + 0.03, nothing
  // where it lies clearly above or where none was found (false: too near the bound to tell).
  const auto answersWithin = [&](const EntityPointMemo::Wide& w, double b, EntityPointMemo::Answer& out) {
    if (w.budget == b || !w.answer.found) {
      out = w.answer;
      return true;
    }
    const DecodedPrimitive e = primitive_kind(w.answer.element, mesh, config->virtual_net_ranges());
    const double bias = e.kind == PrimitiveKind::Face ? 0.02 : 0.01;
    const double bound = b * b + 0.03;
    const double margin = 1e-5 * (1.0 + bound);
    const double value = w.answer.distance * w.answer.distance + bias;
    if (value + margin < bound) {
      out = w.answer;
      return true;
    }
    if (value - margin >= bound) {
      out.found = false;
      return true;
    }
    return false;
  };
  const bool passKept = cur.entityPoints && passEntityPoints && !config->entity(k).has_virtual_nets();
  if (passKept && (whole = scansWholeConductor(budget))) {
    EntityPointMemo::Key wideKey = key;
    wideKey.values[3] = 0.0;
    EntityPointMemo::WideShard& shard = passEntityPoints->wideShard(wideKey);
    EntityPointMemo::Wide w{-1.0, {}};
    {
      const std::lock_guard<std::mutex> guard(shard.lock);
      if (const EntityPointMemo::Wide* held = shard.answers.find(wideKey, EntityPointMemo::place(wideKey))) w = *held;
    }
    if (w.budget < budget) {
      double B = std::max(budget, cur.maximumDistance);
      if (B != budget && !scansWholeConductor(B)) B = budget;
      w.budget = B;
      search(B, w.answer, true);
      if (is_cancelled()) return false;
      const std::lock_guard<std::mutex> guard(shard.lock);
      const auto [held, fresh] = shard.answers.try_emplace(wideKey, EntityPointMemo::place(wideKey), w);
      if (!fresh && held->budget < B) *held = w;
    }
    known = answersWithin(w, budget, answer);
  } else if (passKept && keptPartAnswers) {
    // A search over part of the conductor's elements that finds an element within b finds it
    // within any wider budget too, and within a smaller one as above; one that finds nothing
    // says so of every smaller budget. The pass keeps, by point, a found answer with the least
    // budget searched for it, else the widest budget searched in vain, apart from the whole
    // scans' answers.
    EntityPointMemo::Key partKey = key;
    partKey.values[3] = -1.0;
    EntityPointMemo::WideShard& shard = passEntityPoints->wideShard(partKey);
    EntityPointMemo::Wide w{-1.0, {}};
    {
      const std::lock_guard<std::mutex> guard(shard.lock);
      if (const EntityPointMemo::Wide* held = shard.answers.find(partKey, EntityPointMemo::place(partKey))) w = *held;
    }
    const auto tells = [&](double b, EntityPointMemo::Answer& out) {
      if (w.budget < 0.0) return false;
      if (w.answer.found && b >= w.budget) {
        out = w.answer;
        return true;
      }
      return b <= w.budget && answersWithin(w, b, out);
    };
    if (tells(budget, answer)) {
      known = true;
    } else if (narrowed) {
      EntityPointMemo::Answer near{};
      if (tells(reach, near)) {
        if (!near.found) {
          // Nothing within the reach, as its search finds.
          keptPartTaken.fetch_add(1, std::memory_order_relaxed);
          return false;
        }
        answer = near;
        known = true;
      }
    }
    if (known) keptPartTaken.fetch_add(1, std::memory_order_relaxed);
    if (!known) {
      if (narrowed) narrowedMade.fetch_add(1, std::memory_order_relaxed);
      const double searched = narrowed ? reach : budget;
      search(searched, answer, false);
      if (is_cancelled()) return false;
      const EntityPointMemo::Wide kept{searched, answer};
      const std::lock_guard<std::mutex> guard(shard.lock);
      const auto [held, fresh] = shard.answers.try_emplace(partKey, EntityPointMemo::place(partKey), kept);
      if (!fresh && (held->answer.found ? kept.answer.found && kept.budget < held->budget
                                        : kept.answer.found || kept.budget > held->budget)) {
        *held = kept;
      }
      done = true;
    }
  }
  if (!known && !done) {
    if (narrowed) narrowedMade.fetch_add(1, std::memory_order_relaxed);
    search(narrowed ? reach : budget, answer, whole);
  }
  if (answer.found) {
    distance = answer.distance;
    Q = answer.point;
    x = answer.element;
  }
  // Nothing within a narrowed reach says nothing of the budget.
  if (cur.entityPoints && !is_cancelled() && (answer.found || known || !narrowed)) {
    const std::lock_guard<KestUtil::SpinLock> guard(cur.entityPoints->lock);
    cur.entityPoints->answers.try_emplace(key, EntityPointMemo::place(key), answer);
  }
  return answer.found;
}

void ClearanceImpl::keepPassBounds(std::size_t n) {
  // Sources distributed side by side reach here at the same time.
  static std::mutex creation;
  const std::lock_guard<std::mutex> guard(creation);
  if (!passEntityPoints) passEntityPoints = EntityPointMemo::forPass(n);
}

const ClearanceImpl::ConductorBounds* ClearanceImpl::boundsFor(std::uint32_t k, ConductorBounds& local) const {
  EntityPointMemo* memo = passEntityPoints.get();
  if (memo == nullptr || k >= m_graph.ConductorNodes.size()) return nullptr;
  if (k < memo->hulls.size()) {
    std::atomic<std::uint8_t>& state = memo->hullStates[k];
    if (state.load(std::memory_order_acquire) == EntityPointMemo::kHullReady) return &memo->hulls[k];
    std::uint8_t empty = EntityPointMemo::kHullEmpty;
    if (state.compare_exchange_strong(empty, EntityPointMemo::kHullClaimed, std::memory_order_acquire)) {
      boundsOf(k, memo->hulls[k]);
      state.store(EntityPointMemo::kHullReady, std::memory_order_release);
      return &memo->hulls[k];
    }
  }
  boundsOf(k, local);
  return &local;
}

const ClearanceImpl::ConductorBounds* ClearanceImpl::keptBounds(std::uint32_t k) const {
  EntityPointMemo* memo = passEntityPoints.get();
  if (memo == nullptr || k >= memo->hulls.size() || k >= m_graph.ConductorNodes.size()) return nullptr;
  std::atomic<std::uint8_t>& state = memo->hullStates[k];
  if (state.load(std::memory_order_acquire) == EntityPointMemo::kHullReady) return &memo->hulls[k];
  std::uint8_t empty = EntityPointMemo::kHullEmpty;
  if (!state.compare_exchange_strong(empty, EntityPointMemo::kHullClaimed, std::memory_order_acquire)) return nullptr;
  boundsOf(k, memo->hulls[k]);
  state.store(EntityPointMemo::kHullReady, std::memory_order_release);
  return &memo->hulls[k];
}

bool ClearanceImpl::hullBeyondBand(const ConductorBounds& bounds, const Vec3& P, double b) {
  if (!bounds.floors()) return false;
  const double gx = std::max(std::max(bounds.low.x - P.x, P.x - bounds.high.x), 0.0);
  const double gy = std::max(std::max(bounds.low.y - P.y, P.y - bounds.high.y), 0.0);
  const double gz = std::max(std::max(bounds.low.z - P.z, P.z - bounds.high.z), 0.0);
  const double gap = gx * gx + gy * gy + gz * gz;
  // An edge point's bias, the lesser one, with a margin far above the rounding.
  const double top = b * b + 0.02;
  return gap * (1.0 - 1e-9) > top + 1e-9 * (1.0 + top);
}

const std::vector<ClearanceImpl::EdgeBox>* ClearanceImpl::convexEdgeBoxes(const ConductorBounds& bounds,
                                                                       const std::vector<int>*& onCylinders) {
  if (!bounds.edgesIndexed) return nullptr;
  onCylinders = &bounds.edgesOnCylinders;
  return &bounds.edgeBoxes;
}

const std::vector<ClearanceImpl::EdgeBox>* ClearanceImpl::cylinderEdgeBoxes(const ConductorBounds& bounds) {
  return bounds.edgesIndexed ? &bounds.cylinderEdgeBoxes : nullptr;
}

ClearanceImpl::EdgeBox ClearanceImpl::cylinderEdgeBox(int index, const kest_Halfedge& h, int cylinder) const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const EdgeBox unbounded{index, Vec3(-kInf, -kInf, -kInf), Vec3(kInf, kInf, kInf)};
  if (h.origin == nullptr || h.twin == nullptr || h.twin->origin == nullptr) return unbounded;
  const Vec3& a = h.origin->position;
  const Vec3& b = h.twin->origin->position;
  // The closest point lies on the edge, in its box; an inner one moves onto the cylinder:
  // to the foot on the axis (an affine map of the point, so between the feet of the ends)
  // plus the radius along a unit direction.
  Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
  if (std::size_t(cylinder) < mesh.m_surfaces.size()) {
    const KestGeometry::BrepSurfaceData& c = mesh.m_surfaces[std::size_t(cylinder)];
    const Vec3 fa = c.origin + Vec3::dot(a - c.origin, c.axis) * c.axis;
    const Vec3 fb = c.origin + Vec3::dot(b - c.origin, c.axis) * c.axis;
    const double r = std::abs(c.radius);
    lo = Vec3(std::min({lo.x, fa.x - r, fb.x - r}), std::min({lo.y, fa.y - r, fb.y - r}),
              std::min({lo.z, fa.z - r, fb.z - r}));
    hi = Vec3(std::max({hi.x, fa.x + r, fb.x + r}), std::max({hi.y, fa.y + r, fb.y + r}),
              std::max({hi.z, fa.z + r, fb.z + r}));
  }
  // Room far above the rounding of the feet and of the point's own measurement.
  const double scale = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(lo.z), std::abs(hi.x), std::abs(hi.y),
                                 std::abs(hi.z)});
  const double margin = 1e-7 * (1.0 + scale);
  lo = Vec3(lo.x - margin, lo.y - margin, lo.z - margin);
  hi = Vec3(hi.x + margin, hi.y + margin, hi.z + margin);
  if (!std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) return unbounded;
  return {index, lo, hi};
}

const NearestBoxTree* ClearanceImpl::cylinderEdgeTree(const ConductorBounds& bounds, const std::vector<int>*& unboxed) {
  if (!bounds.edgesIndexed) return nullptr;
  unboxed = &bounds.cylinderEdgesUnboxed;
  return &bounds.cylinderEdgeTree;
}

const NearestBoxTree* ClearanceImpl::convexEdgeTree(const ConductorBounds& bounds) {
  return bounds.edgesIndexed ? &bounds.edgeTree : nullptr;
}

const NearestBoxTree* ClearanceImpl::planeFaceTree(const ConductorBounds& bounds, std::size_t faces,
                                                   const std::vector<int>*& offPlanes, double& longestNormal) {
  if (!bounds.facesIndexed || bounds.indexedFaces != faces) return nullptr;
  offPlanes = &bounds.facesOffPlanes;
  longestNormal = bounds.longestNormal;
  return &bounds.faceTree;
}

bool ClearanceImpl::offFace(const ConductorBounds& bounds, std::size_t faces, std::size_t i, const Vec3& W) {
  // The kept faces follow the list only when none was left out.
  if (!bounds.bounded || bounds.faces.size() != faces || i >= faces) return false;
  const ConductorBounds::Face& F = bounds.faces[i];
  return W.x < F.low.x || W.y < F.low.y || W.z < F.low.z || W.x > F.high.x || W.y > F.high.y || W.z > F.high.z;
}

bool ClearanceImpl::entityHull(std::uint32_t k, Vec3& lowest, Vec3& highest) const {
  // The pass's bounds once kept, without a scratch copy.
  const EntityPointMemo* memo = passEntityPoints.get();
  if (memo != nullptr && k < memo->hulls.size() && k < m_graph.ConductorNodes.size() &&
      memo->hullStates[k].load(std::memory_order_acquire) == EntityPointMemo::kHullReady) {
    const ConductorBounds& kept = memo->hulls[k];
    if (!kept.bounded) return false;
    lowest = kept.low;
    highest = kept.high;
    return true;
  }
  ConductorBounds local;
  const ConductorBounds* bounds = boundsFor(k, local);
  if (bounds == nullptr || !bounds->bounded) return false;
  lowest = bounds->low;
  highest = bounds->high;
  return true;
}

void ClearanceImpl::boundsOf(std::uint32_t k, ConductorBounds& out) const {
  out.bounded = false;
  out.boxed = false;
  out.answerBoxes.clear();
  out.answerTree.clear();
  out.elements = false;
  out.faces.clear();
  out.edges.clear();
  out.edgeBoxes.clear();
  out.edgesOnCylinders.clear();
  out.cylinderEdgeBoxes.clear();
  out.edgesIndexed = false;
  out.edgeTree.clear();
  out.cylinderEdgeTree.clear();
  out.cylinderEdgesUnboxed.clear();
  out.facesIndexed = false;
  out.indexedFaces = 0;
  out.faceTree.clear();
  out.facesOffPlanes.clear();
  out.longestNormal = 0.0;
  const ConductorNode& node = m_graph.ConductorNodes[k];
  if (config->entity(k).has_virtual_nets() || !node.element_ranges.empty()) return;
  {
    // The convex edges by their box; those on a cylinder, whose closest point moves onto it,
    // have no box to pass them over.
    std::vector<EdgeBox>& boxes = out.edgeBoxes;
    bool indexed = true;
    for (std::size_t i = 0; i < node.edges.size() && indexed; ++i) {
      const ConductorEdge& e = node.edges[i];
      if (!e.convex || e.halfedge == nullptr) continue;
      const kest_Halfedge& h = *e.halfedge;
      if (const std::optional<int> cylinder = cylinderOfEdge(h)) {
        out.edgesOnCylinders.push_back(int(i));
        out.cylinderEdgeBoxes.push_back(cylinderEdgeBox(int(i), h, *cylinder));
        continue;
      }
      if (h.origin == nullptr || h.twin == nullptr || h.twin->origin == nullptr) {
        indexed = false;
        break;
      }
      const Vec3& a = h.origin->position;
      const Vec3& b = h.twin->origin->position;
      const Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
      const Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
      if (!std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
        indexed = false;
        break;
      }
      boxes.push_back({int(i), lo, hi});
    }
    if (indexed) {
      out.edgesIndexed = true;
      std::vector<NearestBoxTree::Box> treeBoxes;
      treeBoxes.reserve(boxes.size());
      for (const EdgeBox& box : boxes) treeBoxes.push_back({box.index, box.low, box.high});
      out.edgeTree.build(treeBoxes);
      treeBoxes.clear();
      for (std::size_t j = 0; j < out.cylinderEdgeBoxes.size(); ++j) {
        const EdgeBox& box = out.cylinderEdgeBoxes[j];
        if (std::isfinite(box.low.x + box.low.y + box.low.z + box.high.x + box.high.y + box.high.z)) {
          treeBoxes.push_back({int(j), box.low, box.high});
        } else {
          out.cylinderEdgesUnboxed.push_back(int(j));
        }
      }
      out.cylinderEdgeTree.build(treeBoxes);
    } else {
      out.edgeBoxes.clear();
      out.edgesOnCylinders.clear();
      out.cylinderEdgeBoxes.clear();
    }
  }
  // Face points are accepted up to the surface tolerance off the face, in both directions.
  const double grow = 0.03;
  bool bounded = true;
  bool elements = true;
  struct Box {
    bool any = false;
    Vec3 low, high;
    void take(const Vec3& p) {
      if (!any) {
        low = high = p;
        any = true;
        return;
      }
      low = Vec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
      high = Vec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
  };
  Box hull;
  bool loopsWhole = true;  // every face's loop walked to its end
  out.faces.reserve(node.faces.size());
  out.edges.reserve(node.edges.size());
  // A face answers points of its plane near its corners or its partner's.
  const auto corners = [&](const kest_Face& f, Box& box) {
    if (f.type == KestGeometry::Cylinder) bounded = false;
    const kest_Halfedge* first = f.halfedge;
    const kest_Halfedge* h = first;
    for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
      if (h->origin == nullptr) {
        bounded = false;
        loopsWhole = false;
        return;
      }
      hull.take(h->origin->position);
      box.take(h->origin->position);
      h = h->next;
      if (h == first) break;
    }
  };
  for (const kest_Face* f : node.faces) {
    if (f == nullptr) continue;
    Box box;
    corners(*f, box);
    if (f->partner >= 0 && std::size_t(f->partner) < mesh.m_faces.size()) corners(mesh.m_faces[std::size_t(f->partner)], box);
    if (!box.any || f->halfedge == nullptr || f->halfedge->origin == nullptr) {
      elements = false;
      continue;
    }
    out.faces.push_back({f->normal, f->plane_distance(), f->normal.length(), box.low - Vec3(grow, grow, grow),
                         box.high + Vec3(grow, grow, grow)});
  }
  if (out.faces.size() == node.faces.size() && loopsWhole) {
    // Each face of the list has its box: a plane face takes a foot only inside it.
    std::vector<NearestBoxTree::Box> treeBoxes;
    bool finite = true;
    for (std::size_t i = 0; i < node.faces.size(); ++i) {
      const ConductorBounds::Face& F = out.faces[i];
      if (node.faces[i]->type != KestGeometry::Plane) {
        out.facesOffPlanes.push_back(int(i));
        continue;
      }
      if (!std::isfinite(F.low.x + F.low.y + F.low.z + F.high.x + F.high.y + F.high.z + F.length) || !(F.length > 0.0)) {
        finite = false;
      }
      out.longestNormal = std::max(out.longestNormal, F.length);
      treeBoxes.push_back({int(i), F.low, F.high});
    }
    if (finite) {
      out.faceTree.build(treeBoxes);
      out.facesIndexed = true;
      out.indexedFaces = node.faces.size();
    } else {
      out.facesOffPlanes.clear();
      out.longestNormal = 0.0;
    }
  }
  for (const ConductorEdge& e : node.edges) {
    const kest_Halfedge* h = e.halfedge;
    if (h == nullptr) continue;
    if (h->origin == nullptr || h->twin == nullptr || h->twin->origin == nullptr || cylinderOfEdge(*h)) {
      bounded = false;
      break;
    }
    hull.take(h->origin->position);
    hull.take(h->twin->origin->position);
    if (!e.convex) continue;
    const Vec3& a = h->origin->position;
    const Vec3& b = h->twin->origin->position;
    out.edges.push_back({h, Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                         Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))});
  }
  for (const kest_Vertex* v : node.vertices) {
    if (v != nullptr) hull.take(v->position);
  }
  if (!bounded || !hull.any) {
    out.faces.clear();
    out.edges.clear();
    // Points moved onto cylinders leave the corners' box, not their elements' boxes.
    if (!boxFloors || !answerTreeOf(k, out.answerBoxes, out.answerTree)) {
      std::vector<NearestBoxTree::Box>().swap(out.answerBoxes);
      return;
    }
    out.low = out.answerBoxes.front().low;
    out.high = out.answerBoxes.front().high;
    for (const NearestBoxTree::Box& b : out.answerBoxes) {
      out.low = Vec3(std::min(out.low.x, b.low.x), std::min(out.low.y, b.low.y), std::min(out.low.z, b.low.z));
      out.high = Vec3(std::max(out.high.x, b.high.x), std::max(out.high.y, b.high.y), std::max(out.high.z, b.high.z));
    }
    out.boxFactor = boxFloorFactor;
    out.boxed = true;
    return;
  }
  out.bounded = true;
  // A conductor of very many elements measures its floors by its elements' boxes, nearest
  // first, instead of walking every element.
  if (out.faces.size() + out.edges.size() > ConductorBounds::kManyFloorElements && boxFloors &&
      answerTreeOf(k, out.answerBoxes, out.answerTree)) {
    out.boxFactor = boxFloorFactor;
  } else {
    std::vector<NearestBoxTree::Box>().swap(out.answerBoxes);
  }
  out.low = hull.low - Vec3(grow, grow, grow);
  out.high = hull.high + Vec3(grow, grow, grow);
  out.elements = elements;
  out.scale = std::max({std::fabs(out.low.x), std::fabs(out.low.y), std::fabs(out.low.z), std::fabs(out.high.x),
                        std::fabs(out.high.y), std::fabs(out.high.z)});
}

namespace {

// The distance from P to the box [low, high], rounded down so that it stays below the distance
// to any point of the box.
double gapToBox(const Vec3& P, const Vec3& low, const Vec3& high) {
  const double gx = std::max({low.x - P.x, P.x - high.x, 0.0});
  const double gy = std::max({low.y - P.y, P.y - high.y, 0.0});
  const double gz = std::max({low.z - P.z, P.z - high.z, 0.0});
  return std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9);
}

}  // namespace

double ClearanceImpl::ConductorBounds::gapTo(const Vec3& P) const { return gapToBox(P, low, high); }

// Each element's answer as the search computes it, so that equal totals stay equal: a face
// its foot of P, an edge its closest point. Boxes leave out the elements that cannot come
// nearer, with a margin far beyond the rounding of the points.
double ClearanceImpl::ConductorBounds::floorTo(const KestGeometry::KestMesh& mesh, const Vec3& P) const {
  const double gap = gapToBox(P, low, high);
  if (boxed || !answerTree.empty()) {
    // The nearest box's distance: the first box the tree hands out.
    const auto gap2 = [&](const Vec3& lo, const Vec3& hi) {
      const double gx = std::max({lo.x - P.x, P.x - hi.x, 0.0});
      const double gy = std::max({lo.y - P.y, P.y - hi.y, 0.0});
      const double gz = std::max({lo.z - P.z, P.z - hi.z, 0.0});
      return gx * gx + gy * gy + gz * gz;
    };
    double least = std::numeric_limits<double>::infinity();
    double top = least;
    answerTree.visitNearestFirst(gap2, top, [&](int i) {
      const NearestBoxTree::Box& box = answerBoxes[std::size_t(i)];
      least = gap2(box.low, box.high);
      top = -1.0;
    });
    if (!(least < std::numeric_limits<double>::infinity())) return gap;
    return std::max(gap, std::sqrt(least) * (1.0 - 1e-9) * boxFactor);
  }
  if (!elements) return gap;
  const double margin = 1e-9 * (1.0 + scale + std::max({std::fabs(P.x), std::fabs(P.y), std::fabs(P.z)}));
  double least = std::numeric_limits<double>::infinity();
  double reach = least;  // (least + margin) squared
  for (const Face& F : faces) {
    const double f = Vec3::dot(F.normal, P) - F.plane;
    if (f < 0.0) continue;
    if (!(f >= 0.0)) return gap;
    if (f * F.length > least + margin) continue;
    const Vec3 W = P - F.normal * f;
    if (W.x < F.low.x || W.y < F.low.y || W.z < F.low.z || W.x > F.high.x || W.y > F.high.y || W.z > F.high.z)
      continue;
    const double d = (W - P).length();
    if (d < least) {
      least = d;
      reach = (least + margin) * (least + margin);
    }
  }
  for (const Edge& E : edges) {
    const double gx = std::max(std::max(E.low.x - P.x, P.x - E.high.x), 0.0);
    const double gy = std::max(std::max(E.low.y - P.y, P.y - E.high.y), 0.0);
    const double gz = std::max(std::max(E.low.z - P.z, P.z - E.high.z), 0.0);
    if (gx * gx + gy * gy + gz * gz > reach) continue;
    Vec3 foot;
    point_edge_closest_point(mesh, P, *E.halfedge, foot);
    const double d = (foot - P).length();
    if (d < least) {
      least = d;
      reach = (least + margin) * (least + margin);
    }
  }
  if (!(least < std::numeric_limits<double>::infinity())) return gap;
  return std::max(gap, least);
}

double ClearanceImpl::entityFloor(std::uint32_t k, const Vec3& P) const {
  ConductorBounds local;
  const ConductorBounds* bounds = boundsFor(k, local);
  // A kept bounds' pass is there to keep its floors too.
  return bounds != nullptr && bounds->floors() ? passEntityPoints->floorOf(*bounds, k, mesh, P) : 0.0;
}

void ClearanceImpl::relaxPoint(int& error, RefinementPoint& q, PathPointLayer& next,
                               PathPointLayer* further) const {
  const Live cur = live();
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  q.successor = -1;
  q.distance = kLargestDistance;
  q.pending = false;
  bool pointsNext = !next.empty();
  bool pendingNext = false;
  for (const RefinementPoint& r : next) {
    pointsNext = pointsNext && r.kind == RefinementPoint::kPoint;
    pendingNext = pendingNext || r.pending;
  }
  // A sample left open by its layer gets its distance from the entity behind it now (a walk
  // over one entity, which leaves the scratch order below alone).
  const auto settle = [&](RefinementPoint& r) {
    if (!r.pending) return;
    if (further == nullptr) {
      r.pending = false;
      r.distance = kLargestDistance;
      return;
    }
    relaxPoint(error, r, *further, nullptr);
  };
  // Settles sample r where its distance may come within `allowance`: an open sample measured
  // from one entity is searched only that far, and one farther stays open with its bound
  // raised to what it was searched for (false: r cannot come within the allowance).
  const bool narrowing = narrowedSearches && further != nullptr && further->size() == 1 &&
                         further->front().kind == RefinementPoint::kEntity &&
                         further->front().distance != kLargestDistance;
  const auto settleWithin = [&](RefinementPoint& r, double allowance) {
    if (!r.pending) return true;
    if (narrowing && r.kind == RefinementPoint::kPoint) {
      const RefinementPoint& e = further->front();
      const double budget = cur.maximumDistance - e.distance;
      const double reach = (allowance - e.distance) * narrowFactor;
      if (reach < budget) {
        double d = 0.0;
        Vec3 Q;
        EncodedPrimitive x = kInvalidPrimitive;
        const bool found = pointToEntityWithin(r.position, r.primitive, std::uint32_t(e.entity), budget,
                                               std::max(reach, 0.0), d, Q, x);
        if (!found) {
          r.bound = std::max(r.bound, e.distance + std::max(reach, 0.0));
          return false;
        }
        // As the walk over the entity sets it.
        r.pending = false;
        r.successor = 0;
        r.distance = e.distance + d;
        r.connection_point = Q;
        r.connection_primitive = x;
        return true;
      }
    }
    settle(r);
    return true;
  };
  // Its distance, or a lower bound of it while it is open.
  const auto floorOf = [](const RefinementPoint& r) { return r.pending ? r.bound : r.distance; };
  // Conductor k's floor for P, as the pass keeps it.
  EntityPointMemo* const pass = passEntityPoints.get();
  const auto floorOn = [&](const ConductorBounds& bounds, std::int32_t k, const Vec3& P) {
    return pass != nullptr ? pass->floorOf(bounds, std::uint32_t(k), mesh, P) : bounds.floorTo(mesh, P);
  };
  // An open sample's bound from the hull of the entity behind it, raised to its elements'
  // floor, as the layer would have set it.
  const ConductorBounds* behind = nullptr;
  ConductorBounds behindLocal;
  const auto sharpen = [&](RefinementPoint& r) {
    r.rough = false;
    if (further == nullptr || further->size() != 1) return;
    const RefinementPoint& e = further->front();
    if (behind == nullptr) behind = boundsFor(std::uint32_t(e.entity), behindLocal);
    if (behind != nullptr && behind->floors()) r.bound = e.distance + floorOn(*behind, e.entity, r.position);
  };
  thread_local std::vector<std::pair<double, std::size_t>> orderScratch;
  thread_local std::vector<double> gapScratch;
  thread_local std::vector<char> sharpScratch;
  std::vector<std::pair<double, std::size_t>>& order = orderScratch;
  std::vector<double>& gaps = gapScratch;
  std::vector<char>& sharp = sharpScratch;
  // Visits the samples that may still win, least bound (their floor plus `gap`, lower bounds
  // of the two parts of their totals) first, the first sample of equal bounds first. A sample
  // that comes up with a rough part gets it raised (`finer` for the gap) and one still open is
  // settled; either waits again when its bound rose. Stops when the bound passes q's distance
  // or `visit` answers false. Any order of the visits leaves the same result: the shortest
  // total, the first sample of equal totals.
  const auto walkByBound = [&](const auto& gap, const auto& finer, bool rough, const auto& visit) {
    order.clear();
    gaps.resize(next.size());
    sharp.assign(next.size(), rough ? 0 : 1);
    for (std::size_t ri = 0; ri < next.size(); ++ri) {
      const RefinementPoint& r = next[ri];
      if (!r.pending && r.distance == kLargestDistance) continue;
      gaps[ri] = gap(r);
      order.emplace_back(floorOf(r) + gaps[ri], ri);
    }
    const auto later = [](const std::pair<double, std::size_t>& l, const std::pair<double, std::size_t>& r) {
      return l.first > r.first || (l.first == r.first && l.second > r.second);
    };
    std::make_heap(order.begin(), order.end(), later);
    // Whether sample ri, its bound raised, cannot win or waits behind the next one.
    const auto waits = [&](double raised, std::size_t ri) {
      if (raised > q.distance || (raised == q.distance && std::int32_t(ri) > q.successor)) return true;
      if (order.empty() || !later({raised, ri}, order.front())) return false;
      order.emplace_back(raised, ri);
      std::push_heap(order.begin(), order.end(), later);
      return true;
    };
    while (!order.empty()) {
      std::pop_heap(order.begin(), order.end(), later);
      const auto [bound, ri] = order.back();
      order.pop_back();
      if (bound > q.distance) break;
      if (bound == q.distance && std::int32_t(ri) > q.successor) continue;
      RefinementPoint& r = next[ri];
      if (r.pending && r.rough) {
        sharpen(r);
        if (waits(r.bound + gaps[ri], ri)) continue;
      }
      if (!sharp[ri]) {
        sharp[ri] = 1;
        gaps[ri] = finer(r);
        if (waits(floorOf(r) + gaps[ri], ri)) continue;
      }
      if (r.pending) {
        if (!settleWithin(r, q.distance - gaps[ri])) continue;
        if (r.distance == kLargestDistance) continue;
        if (waits(r.distance + gaps[ri], ri)) continue;
      }
      if (r.distance == kLargestDistance) continue;
      if (!visit(r, ri)) return;
    }
  };

  if (pointsNext && q.kind == RefinementPoint::kEntity) {
    // An entity reached from sample points: the samples in the order of a lower bound of
    // their totals, so that the searches of samples that cannot win are left out. The shortest
    // total wins, the first sample of equal totals, as the samples in their order would leave it.
    ConductorBounds local;
    const ConductorBounds* bounds = boundsFor(std::uint32_t(q.entity), local);
    if (bounds != nullptr && bounds->floors()) {
      walkByBound([&](const RefinementPoint& r) { return bounds->gapTo(r.position); },
                  [&](const RefinementPoint& r) { return floorOn(*bounds, q.entity, r.position); },
                  bounds->elements || bounds->boxed,
                  [&](const RefinementPoint& r, std::size_t ri) {
                    double d = 0.0;
                    Vec3 Q;
                    EncodedPrimitive x = kInvalidPrimitive;
                    const double budget = cur.maximumDistance - r.distance;
                    const double reach =
                        narrowedSearches ? std::min(budget, (q.distance - r.distance) * narrowFactor) : budget;
                    const bool ok = pointToEntityWithin(r.position, r.primitive, std::uint32_t(q.entity),
                                       budget, reach, d, Q, x);
                    if (!ok) return true;
                    const double total = r.distance + d;
                    if (total < q.distance || (total == q.distance && std::int32_t(ri) < q.successor)) {
                      q.distance = total;
                      q.successor = std::int32_t(ri);
                      q.position = Q;
                      q.primitive = x;
                    }
                    return true;
                  });
      return;
    }
  }

  // A point reached from sample points, some of them still open: the samples in the order of
  // a lower bound of their totals, opened when they may win. The result is that of the walk
  // in sample order below.
  const auto sight = [&](const RefinementPoint& r, bool& blocked) {
    const DecodedPrimitive a = primitive_kind(r.primitive, mesh, nets);
    const DecodedPrimitive c = primitive_kind(q.primitive, mesh, nets);
    if (a.kind == PrimitiveKind::Vertex && c.kind == PrimitiveKind::Vertex) {
      blocked = lineOfSight.blocked_vertex_vertex(mesh.m_vertices[a.index], mesh.m_vertices[c.index]);
    } else if (a.kind == PrimitiveKind::Vertex && c.kind == PrimitiveKind::Edge) {
      blocked = lineOfSight.blocked_vertex_edge(mesh.m_vertices[a.index], mesh.m_halfedges[c.index], q.position);
    } else if (a.kind == PrimitiveKind::Edge && c.kind == PrimitiveKind::Vertex) {
      blocked = lineOfSight.blocked_edge_vertex(mesh.m_halfedges[a.index], r.position, mesh.m_vertices[c.index]);
    } else if (a.kind == PrimitiveKind::Edge && c.kind == PrimitiveKind::Edge) {
      blocked = lineOfSight.blocked_edge_edge(mesh.m_halfedges[a.index], r.position, mesh.m_halfedges[c.index],
                                              q.position);
    } else {
      return false;
    }
    return true;
  };
  if (pointsNext && pendingNext && q.kind == RefinementPoint::kPoint) {
    const auto line = [&](const RefinementPoint& r) { return (r.position - q.position).length(); };
    walkByBound(line, line, false,
                [&](const RefinementPoint& r, std::size_t ri) {
                  const double d = r.distance + (r.position - q.position).length();
                  if (!(d < q.distance || (d == q.distance && std::int32_t(ri) < q.successor))) return true;
                  bool blocked = true;
                  if (!sight(r, blocked)) {
#pragma omp atomic write
                    error = -8;
                    return false;
                  }
                  if (!blocked) {
                    q.distance = d;
                    q.successor = std::int32_t(ri);
                  }
                  return true;
                });
    return;
  }

  if (pendingNext) {
    for (RefinementPoint& r : next) settle(r);
  }
  for (std::size_t ri = 0; ri < next.size(); ++ri) {
    const RefinementPoint& r = next[ri];
    if (r.distance == kLargestDistance) continue;
    const bool rEntity = r.kind == RefinementPoint::kEntity;
    const bool qEntity = q.kind == RefinementPoint::kEntity;
    if (rEntity && qEntity) {
      const int index = m_graph.ConductorPrecomputationsIndices[std::size_t(r.entity)][std::size_t(q.entity)];
      if (index < 0) continue;
      const ConductorPrecomputation& rec = m_graph.ConductorPrecomputations[std::size_t(index)];
      ConductorSecondary v{rec.distance, rec.first_point, rec.second_point, rec.first_element,
                           rec.second_element};
      if (q.secondary >= 0) {
        if (std::size_t(q.secondary) >= rec.secondaries.size()) continue;
        v = rec.secondaries[std::size_t(q.secondary)];
      }
      if (r.distance + v.distance < q.distance) {
        const bool qFirst = q.entity < r.entity;
        q.distance = r.distance + v.distance;
        q.successor = std::int32_t(ri);
        q.position = qFirst ? v.first_point : v.second_point;
        q.primitive = qFirst ? v.first_element : v.second_element;
        q.connection_point = qFirst ? v.second_point : v.first_point;
        q.connection_primitive = qFirst ? v.second_element : v.first_element;
      }
    } else if (rEntity != qEntity) {
      // One end is an entity: the other end's point onto it.
      const RefinementPoint& point = rEntity ? q : r;
      const std::int32_t entity = rEntity ? r.entity : q.entity;
      double d = 0.0;
      Vec3 Q;
      EncodedPrimitive x = kInvalidPrimitive;
      if (pointToEntity(point.position, point.primitive, std::uint32_t(entity),
                        cur.maximumDistance - r.distance, d, Q, x) &&
          r.distance + d < q.distance) {
        q.distance = r.distance + d;
        q.successor = std::int32_t(ri);
        if (rEntity) {
          q.connection_point = Q;
          q.connection_primitive = x;
        } else {
          q.position = Q;
          q.primitive = x;
        }
      }
    } else if (r.kind == RefinementPoint::kPoint && q.kind == RefinementPoint::kPoint) {
      const double d = r.distance + (r.position - q.position).length();
      if (!(d < q.distance)) continue;
      bool blocked = true;
      if (!sight(r, blocked)) {
#pragma omp atomic write
        error = -8;
        break;
      }
      if (!blocked) {
        q.distance = d;
        q.successor = std::int32_t(ri);
      }
    } else {
#pragma omp atomic write
      error = -6;
      break;
    }
  }
}

void ClearanceImpl::relaxLayer(int& error, PathPointLayer& layer, PathPointLayer& next,
                               PathPointLayer* further, bool defer) const {
  const int n = int(layer.size());
  if (defer && next.size() == 1 && next.front().kind == RefinementPoint::kEntity) {
    // The samples' searches on the entity wait until the next layer asks for them: each
    // keeps a lower bound of its distance meanwhile.
    const RefinementPoint& r = next.front();
    ConductorBounds local;
    const ConductorBounds* bounds = boundsFor(std::uint32_t(r.entity), local);
    const bool bounded = bounds != nullptr && bounds->floors();
    for (RefinementPoint& q : layer) {
      q.successor = -1;
      q.distance = kLargestDistance;
      q.pending = true;
      q.rough = bounded && (bounds->elements || bounds->boxed);
      q.bound = r.distance + (bounded ? bounds->gapTo(q.position) : 0.0);
    }
    return;
  }
  const auto relax = [&](int i) {
    int flag;
#pragma omp atomic read
    flag = error;
    if (flag != 0) return;
    relaxPoint(error, layer[std::size_t(i)], next, further);
  };
  // Inside the parallel loop over a source's targets, or with one thread, a region would
  // run on one thread anyway and only pay for opening and closing it.
  if (n > 1 && KestUtil::parallel_region_has_team()) {
    // Open samples are settled before the threads share them.
    for (RefinementPoint& r : next) {
      if (!r.pending) continue;
      if (further != nullptr) {
        relaxPoint(error, r, *further, nullptr);
      } else {
        r.pending = false;
        r.distance = kLargestDistance;
      }
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < n; ++i) relax(i);
  } else {
    for (int i = 0; i < n; ++i) relax(i);
  }
}

int ClearanceImpl::computeFinePath(std::uint32_t target, const PathCandidate& candidate,
                                   RefinedPath& path) const {
  const Live cur = live();
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  const int source = cur.graph.currentSource;
  // The layers' storage stays with the calling thread for its next path.
  thread_local std::vector<PathPointLayer> spareLayers;  // emptied layers
  thread_local std::vector<PathPointLayer> spareList;
  std::vector<PathPointLayer> layers = std::move(spareList);
  layers.clear();
  const auto newLayer = [&]() -> PathPointLayer& {
    layers.emplace_back();
    if (!spareLayers.empty()) {
      layers.back().swap(spareLayers.back());
      spareLayers.pop_back();
    }
    return layers.back();
  };
  const KestUtil::ScopeGuard keep([&] {
    for (PathPointLayer& l : layers) {
      l.clear();
      spareLayers.push_back(std::move(l));
    }
    layers.clear();
    spareList = std::move(layers);
  });
  newLayer();
  {
    RefinementPoint t;
    t.kind = RefinementPoint::kEntity;
    t.entity = std::int32_t(target);
    t.secondary = candidate.secondary;
    layers[0].push_back(t);
  }
  const auto entityPoint = [](std::int32_t c) {
    RefinementPoint p;
    p.kind = RefinementPoint::kEntity;
    p.entity = c;
    return p;
  };
  const auto samplePoint = [](const Vec3& position, EncodedPrimitive primitive, double f) {
    RefinementPoint p;
    p.kind = RefinementPoint::kPoint;
    p.position = position;
    p.primitive = primitive;
    p.parameter = f;
    return p;
  };
  // The sample's element: an end vertex within the margin, else the edge.
  const auto sampleElement = [&](const kest_Halfedge& h, double f, double margin) {
    if (f < margin) return vertex_primitive(mesh, h.origin->id);
    if (f > 1.0 - margin) return vertex_primitive(mesh, h.twin->origin->id);
    return edge_primitive(mesh, h.id);
  };
  int counter = 0;
  std::int32_t a = candidate.start_node;
  for (;;) {
    const DecodedNode d = cur.graph.decodeNodeId(a);
    PathPointLayer& layer = newLayer();
    if (d.kind == NodeKind::Conductor) {
      if (counter != 0) return -3;
      layer.push_back(entityPoint(d.index));
      if (d.index == source) break;
      path.passed_entities.push_back(d.index);
      a = cur.graph.ConductorNodes[std::size_t(d.index)].predecessor;
      ++counter;
      continue;
    }
    if (d.kind == NodeKind::Link) {
      const std::uint32_t c = cur.graph.ConductorLinks[std::size_t(d.index)].conductor;
      if (c == target) return -1;
      layer.push_back(entityPoint(std::int32_t(c)));
      if (int(c) == source) break;
      path.passed_entities.push_back(std::int32_t(c));
      a = cur.graph.ConductorNodes[c].predecessor;
    } else if (d.kind == NodeKind::Slot) {
      const SlotNode& s = cur.graph.SlotNodes[std::size_t(d.index)];
      const DecodedPrimitive k = primitive_kind(s.element, mesh, nets);
      if (k.kind != PrimitiveKind::Edge) return -2;
      const int g = m_graph.KestToEdgeGroups[k.index];
      if (g < 0) return -2;
      const EdgeGroup& E = cur.graph.EdgeGroups[std::size_t(g)];
      const kest_Halfedge& h = *E.edge;
      const double L = h.length();
      const double step = 1.0 / (5.0 * (E.slot_count + 1));
      const double margin = 0.01 / L;
      const Vec3& o = h.origin->position;
      const Vec3 dir = endOf(h) - o;
      for (int j = -9; j <= 9; ++j) {
        const double f = s.t() + j * step;
        if (f < 0.0) continue;
        if (f > 1.0) break;
        EncodedPrimitive prim = f < margin ? vertex_primitive(mesh, h.origin->id)
                                : f > 1.0 - margin ? vertex_primitive(mesh, h.twin->origin->id)
                                                   : s.element;
        layer.push_back(samplePoint(o + dir * f, prim, f));
      }
      a = s.predecessor;
    } else if (d.kind == NodeKind::Vertex) {
      const VertexNode& v = cur.graph.VertexNodes[std::size_t(d.index)];
      const DecodedPrimitive k = primitive_kind(v.element, mesh, nets);
      if (k.kind != PrimitiveKind::Vertex) return -2;
      const kest_Vertex& vertex = mesh.m_vertices[k.index];
      std::set<int> groups;
      for (const kest_Vertex* c : copiesOf(mesh, vertex)) {
        aroundVertex(*c, [&](const kest_Halfedge& h) {
          const int g = m_graph.KestToEdgeGroups[std::size_t(h.id)];
          if (g >= 0) groups.insert(g);
        });
      }
      layer.push_back(samplePoint(vertex.position, v.element, 0.0));
      for (const int g : groups) {
        const EdgeGroup& E = cur.graph.EdgeGroups[std::size_t(g)];
        const kest_Halfedge& h = *E.edge;
        const double L = h.length();
        const double step = 1.0 / (5.0 * (E.slot_count + 1));
        const double margin = std::min(0.01 / L, 0.5);
        const Vec3& o = h.origin->position;
        const bool upward = (endOf(h) - vertex.position).squared_length() >
                            (o - vertex.position).squared_length();
        for (int j = 1; j <= 9; ++j) {
          const double f = upward ? j * step : 1.0 - j * step;
          if (f < 0.0 || f > 1.0) break;
          layer.push_back(samplePoint(o + (endOf(h) - o) * f, sampleElement(h, f, margin), f));
        }
      }
      a = v.predecessor;
    } else {
      return -5;
    }
    if (++counter > kStepLimit) return -4;
  }

  // Solve from the source back to the target.
  layers.back().front().distance = 0.0;
  int error = 0;
  // Samples whose layer is measured from one entity wait for the layer that asks for them,
  // where that layer is walked on this thread.
  const auto sampled = [&](const PathPointLayer& l) {
    return std::all_of(l.begin(), l.end(), [&](const RefinementPoint& p) {
      if (p.kind != RefinementPoint::kPoint) return false;
      const PrimitiveKind k = primitive_kind(p.primitive, mesh, nets).kind;
      return k == PrimitiveKind::Vertex || k == PrimitiveKind::Edge;
    });
  };
  const bool serial = !KestUtil::parallel_region_has_team();
  for (int i = int(layers.size()) - 2; i >= 0; --i) {
    PathPointLayer& layer = layers[std::size_t(i)];
    PathPointLayer& next = layers[std::size_t(i) + 1];
    PathPointLayer* further = std::size_t(i) + 2 < layers.size() ? &layers[std::size_t(i) + 2] : nullptr;
    bool defer = false;
    if (i >= 1 && next.size() == 1 && next.front().kind == RefinementPoint::kEntity &&
        next.front().distance != kLargestDistance && !layer.empty() && sampled(layer)) {
      const PathPointLayer& asking = layers[std::size_t(i) - 1];
      const bool askingEntity = asking.size() == 1 && asking.front().kind == RefinementPoint::kEntity;
      defer = (askingEntity || sampled(asking)) && (asking.size() <= 1 || serial);
    }
    relaxLayer(error, layer, next, further, defer);
    if (error != 0) return error;
  }

  // Trace the successors from the target.
  const PathElementRanges ranges = PathElementRanges::of_mesh(mesh, std::int32_t(cur.graph.EdgeGroups.size()));
  std::size_t qi = 0;
  for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
    if (qi >= layers[j].size()) return -9;
    const RefinementPoint& q = layers[j][qi];
    if (q.successor == -1) return -11;
    if (std::size_t(q.successor) >= layers[j + 1].size()) return -9;
    const RefinementPoint& r = layers[j + 1][std::size_t(q.successor)];
    if (r.kind == RefinementPoint::kEntity) {
      path.segments.emplace_back(q.position, q.connection_point, q.primitive, q.connection_primitive);
    } else if (r.kind == RefinementPoint::kPoint) {
      path.segments.emplace_back(q.position, r.position, q.primitive, r.primitive);
    } else {
      return -7;
    }
    if (j == 0) {
      const std::int32_t element =
          pathElementId(mesh, nets, ranges, m_graph.KestToEdgeGroups, path.segments.back().end_primitive);
      if (element < 0) return -10;
      path.element = element;
      path.arrival_entity = candidate.arrival_entity;
    }
    qi = std::size_t(q.successor);
  }

  reverse_path_points(path.segments);
  path.distance = 0.0;
  for (std::size_t i = 0; i < path.segments.size();) {
    const PathSegment& s = path.segments[i];
    const double length = (s.end - s.start).length();
    if (length >= 1e-5 || i == 0 || !primitives_touch(mesh, nets, s)) {
      path.distance += length;
      ++i;
      continue;
    }
    if (i + 1 == path.segments.size()) return 1;
    path.segments.erase(path.segments.begin() + std::ptrdiff_t(i));
  }
  return 0;
}

// --- acceptance tests ---

bool ClearanceImpl::isValidSlotBend(std::int32_t id, const SlotPrecomputation& entry) const {
  const Live cur = live();
  const DecodedNode node = cur.graph.decodeNodeId(id);
  EncodedPrimitive element = kInvalidPrimitive;
  std::int32_t predecessor = -1;
  double t = 0.0;
  if (node.kind == NodeKind::Slot) {
    const SlotNode& s = cur.graph.SlotNodes[std::size_t(node.index)];
    element = s.element;
    predecessor = s.predecessor;
    t = s.t();
  } else if (node.kind == NodeKind::Vertex) {
    const VertexNode& v = cur.graph.VertexNodes[std::size_t(node.index)];
    element = v.element;
    predecessor = v.predecessor;
  } else {
    return false;
  }
  const DecodedPrimitive k = primitive_kind(element, mesh, config->virtual_net_ranges());
  if (k.kind == PrimitiveKind::Vertex) return true;
  if (k.kind != PrimitiveKind::Edge) return false;
  const kest_Halfedge& h = mesh.m_halfedges[k.index];
  const Vec3 P = point_on_edge(h, t);
  Vec3 Q;
  if (!nodePosition(predecessor, Q)) return false;
  Vec3 out = entry.point - P;
  if (out.length() < 1e-5) return true;
  out = out.normalized();
  Vec3 in = P - Q;
  if (in.x == 0.0 && in.y == 0.0 && in.z == 0.0) return true;
  in = in.normalized();
  const kest_Halfedge* const seed = &h;
  return anyInClosure(mesh, &seed, 1, [&](const kest_Halfedge& m) {
    return wrapsAroundEdge(m, in, out, 0.5, kPi / 2, false, true);
  });
}

void ClearanceImpl::removeDegenerateSegments(std::vector<PathSegment>& segments) {
  if (segments.size() < 2) return;
  std::size_t i = 0;
  while (i < segments.size()) {
    PathSegment& s = segments[i];
    if ((s.end - s.start).length() >= 1e-5) {
      ++i;
      continue;
    }
    if (i > 0 && (segments[i - 1].end - s.start).length() < 1e-5) {
      segments[i - 1].end = s.end;
      segments[i - 1].end_primitive = s.end_primitive;
      segments.erase(segments.begin() + std::ptrdiff_t(i));
      continue;
    }
    if (i + 1 < segments.size() && (segments[i + 1].start - s.end).length() < 1e-5) {
      segments[i + 1].start = s.start;
      segments[i + 1].start_primitive = s.start_primitive;
      segments.erase(segments.begin() + std::ptrdiff_t(i));
      continue;
    }
    if (i + 1 == segments.size()) break;
    ++i;
  }
}

bool ClearanceImpl::isValidLastBend(const RefinedPath& path, std::uint32_t target) const {
  const std::vector<PathSegment>& segments = path.segments;
  if (segments.size() == 1) return true;
  if (segments.empty()) return false;
  const PathSegment& last = segments.back();
  const Vec3& P = last.start;
  const EncodedPrimitive p = last.start_primitive;
  const DecodedPrimitive k = primitive_kind(p, mesh, config->virtual_net_ranges());

  int remembered = -1;
  for (const int c : config->nets_of_entity(target)) {
    int net = -1;
    if (k.kind == PrimitiveKind::Vertex) net = net_at_vertex(mesh, mesh.m_vertices[k.index], c);
    if (k.kind == PrimitiveKind::Edge) net = net_at_edge(mesh, mesh.m_halfedges[k.index], c);
    if (k.kind == PrimitiveKind::Face) net = net_at_face(mesh, mesh.m_faces[k.index], c);
    if (net == c) return false;
    if (net != -1) remembered = net;
  }
  if (remembered != -1) {
    const std::optional<int> owner = config->entity_of_net(remembered);
    return !owner || *owner != int(target);
  }

  Vec3 out = last.end - P;
  const double L = out.length();
  if (L < 1e-5) return false;
  out = out.normalized();
  Vec3 in;
  double d = 0.0;
  bool found = false;
  for (std::size_t i = segments.size() - 1; i-- > 0;) {
    if ((segments[i].end - P).length() > 0.01) return true;
    in = P - segments[i].start;
    d = in.length();
    if (d < 1e-5) continue;
    found = true;
    break;
  }
  if (!found) return true;
  in = in.normalized();

  std::vector<const kest_Halfedge*> seeds;
  if (k.kind == PrimitiveKind::Face) return true;
  if (k.kind == PrimitiveKind::Vertex) {
    const kest_Vertex& v = mesh.m_vertices[k.index];
    if (!v.has_related_vertices()) {
      double sum = 0.0;
      aroundVertex(v, [&](const kest_Halfedge& h) {
        if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return;
        const Vec3& a = h.face->normal;
        const Vec3& b = h.twin->face->normal;
        const double angle = safeAcos(Vec3::dot(a, b));
        sum += Vec3::dot(Vec3::cross(a, endOf(h) - v.position), b) >= 0 ? kPi - angle : kPi + angle;
      });
      if (sum < 2 * kPi) return false;
    }
    for (const kest_Vertex* c : copiesOf(mesh, v)) {
      aroundVertex(*c, [&](const kest_Halfedge& h) {
        if (m_graph.KestToEdgeGroups[std::size_t(h.id)] != -1) seeds.push_back(&h);
      });
    }
  } else if (k.kind == PrimitiveKind::Edge) {
    seeds.push_back(&mesh.m_halfedges[k.index]);
  } else {
    return false;
  }
  const double tolerance =
      k.kind == PrimitiveKind::Edge && std::min(L, d) < 0.1 * std::max(L, d) ? 1.22173 : 0.523598775;
  return anyInClosure(mesh, seeds.data(), seeds.size(), [&](const kest_Halfedge& h) {
    return wrapsAroundEdge(h, in, out, kSin20, tolerance, true, false);
  });
}

bool ClearanceImpl::isCoveredByAcceptedPath(const RefinedPath& path, const AcceptedPaths& accepted) const {
  const Live cur = live();
  if (path.segments.empty()) return false;
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  const DecodedPrimitive k = primitive_kind(path.segments.back().start_primitive, mesh, nets);
  if (k.kind != PrimitiveKind::Vertex) return false;
  const PathElementRanges ranges = PathElementRanges::of_mesh(mesh, std::int32_t(cur.graph.EdgeGroups.size()));
  bool covered = false, open = false;
  for (const kest_Vertex* c : copiesOf(mesh, mesh.m_vertices[k.index])) {
    aroundVertex(*c, [&](const kest_Halfedge& h) {
      if (covered || open) return;
      for (const kest_Face* f : {h.face, h.twin != nullptr ? h.twin->face : nullptr}) {
        if (f != nullptr && f->attribute == 0 && !ecadContext.isFaceExcluded(*f)) {
          open = true;
          return;
        }
      }
      const std::int32_t w = pathElementId(mesh, nets, ranges, m_graph.KestToEdgeGroups,
                                           edge_primitive(mesh, h.id));
      for (const auto& [key, stored] : accepted) {
        if (stored.arrival_entity == path.arrival_entity && stored.element == w) covered = true;
      }
    });
    if (covered || open) break;
  }
  return covered && !open;
}

namespace {

// The surfaces of the faces that hold or touch a mesh element (a face without a surface by
// its own id, as -2 - id); empty for other elements.
void surfacesAt(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets, EncodedPrimitive element,
                std::vector<int>& out) {
  out.clear();
  const auto add = [&](const kest_Face& f) {
    const int key = f.surface >= 0 ? f.surface : -2 - f.id;
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  };
  const DecodedPrimitive k = primitive_kind(element, mesh, nets);
  switch (k.kind) {
    case PrimitiveKind::Vertex:
      mesh.m_vertices[k.index].for_each_adjacent_face(mesh, add);
      break;
    case PrimitiveKind::Edge:
      mesh.m_halfedges[k.index].for_each_adjacent_face(mesh, add);
      break;
    case PrimitiveKind::Face:
      add(mesh.m_faces[k.index]);
      break;
    default:
      break;
  }
}

}  // namespace

bool ClearanceImpl::isParallelToAcceptedPath(const RefinedPath& path, const AcceptedPaths& accepted) const {
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  // The surfaces of the elements met in this call, each looked up once; the storage stays
  // with the calling thread.
  thread_local std::vector<std::pair<EncodedPrimitive, std::vector<int>>> surfaceScratch;
  std::vector<std::pair<EncodedPrimitive, std::vector<int>>>& known = surfaceScratch;
  std::size_t knownCount = 0;
  const auto surfaces = [&](EncodedPrimitive e) {
    for (std::size_t i = 0; i < knownCount; ++i) {
      if (known[i].first == e) return i;
    }
    if (knownCount == known.size()) known.emplace_back();
    known[knownCount].first = e;
    surfacesAt(mesh, nets, e, known[knownCount].second);
    return knownCount++;
  };
  // Equal elements, or elements on one surface.
  const auto together = [&](EncodedPrimitive a, EncodedPrimitive b) {
    if (a == b) return true;
    const std::size_t ia = surfaces(a);
    const std::size_t ib = surfaces(b);
    const std::vector<int>& sa = known[ia].second;
    const std::vector<int>& sb = known[ib].second;
    return std::any_of(sa.begin(), sa.end(),
                       [&](int x) { return std::find(sb.begin(), sb.end(), x) != sb.end(); });
  };
  const auto parallel = [&](const PathSegment& a, const PathSegment& b) {
    const Vec3 u = a.end - a.start;
    const Vec3 v = b.end - b.start;
    const double lu = u.length(), lv = v.length();
    if (std::abs(lu - lv) > kParallelLengthTolerance) return false;
    if (lu < 1e-5 || lv < 1e-5) return lu < 1e-5 && lv < 1e-5;
    return Vec3::dot(u / lu, v / lv) > 0.999 && together(a.start_primitive, b.start_primitive) &&
           together(a.end_primitive, b.end_primitive);
  };
  for (const auto& [key, q] : accepted) {
    if (q.arrival_entity != path.arrival_entity || q.passed_entities != path.passed_entities ||
        q.segments.size() != path.segments.size() ||
        std::abs(q.distance - path.distance) > kParallelLengthTolerance) {
      continue;
    }
    bool same = true;
    for (std::size_t k = 0; same && k < q.segments.size(); ++k) same = parallel(path.segments[k], q.segments[k]);
    if (same) return true;
  }
  return false;
}

bool ClearanceImpl::isShortenedBySliding(const RefinedPath& path) const {
  if (path.segments.size() != 1) return false;
  const PathSegment& s = path.segments.front();
  Vec3 d = s.end - s.start;
  const double length = d.length();
  if (length < 1e-5) return false;
  d = d / length;
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  const auto planar = [](const kest_Face* f) { return f != nullptr && f->type == KestGeometry::Plane; };
  // Whether moving the end on `element` along the conductor's surface shortens the link that
  // leaves it in direction `out`; only ends whose faces are all planes are judged.
  const auto slides = [&](EncodedPrimitive element, const Vec3& out) {
    const DecodedPrimitive k = primitive_kind(element, mesh, nets);
    if (k.kind == PrimitiveKind::Face) {
      const kest_Face& f = mesh.m_faces[k.index];
      return planar(&f) && Vec3::dot(out, f.normal) <= 0.999;
    }
    if (k.kind == PrimitiveKind::Edge) {
      const kest_Halfedge& h = mesh.m_halfedges[k.index];
      if (h.twin == nullptr || !planar(h.face) || !planar(h.twin->face)) return false;
      if (Vec3::dot(h.face->normal, h.twin->face->normal) > 0.9999) return Vec3::dot(out, h.face->normal) <= 0.999;
      return std::abs(Vec3::dot(out, h.direction())) > kSlideTolerance ||
             Vec3::dot(out, h.in_face_normal()) > kSlideTolerance ||
             Vec3::dot(out, h.twin->in_face_normal()) > kSlideTolerance;
    }
    if (k.kind == PrimitiveKind::Vertex) {
      const kest_Vertex& v = mesh.m_vertices[k.index];
      bool allPlanar = true, shorter = false;
      aroundVertex(v, [&](const kest_Halfedge& h) {
        allPlanar = allPlanar && planar(h.face) && (h.twin == nullptr || planar(h.twin->face));
        if (h.squared_length() > 0.0 && Vec3::dot(out, h.direction()) > kSlideTolerance) shorter = true;
      });
      return allPlanar && shorter;
    }
    return false;
  };
  return slides(s.start_primitive, d) || slides(s.end_primitive, -1.0 * d);
}

// --- path selection ---

void ClearanceImpl::computePaths() {
  const Live cur = live();
  const std::unique_ptr<ClearanceRefinementStatistic> owned = debugModules.statistics().createRefinementStatistic();
  ClearanceRefinementStatistic& statistic = *owned;
  const std::size_t n = cur.graph.ConductorNodes.size();
  // Emptied in place: the lists keep their storage from one source to the next. Only the
  // lists of the targets noted last time can hold paths.
  for (const std::uint32_t t : cur.pathTargets) {
    if (t < cur.paths.size()) cur.paths[t].clear();
  }
  cur.pathTargets.clear();
  cur.paths.resize(n);
  // The answers' table keeps its storage on the calling thread from one source to the next,
  // and goes to the spares when the thread ends.
  struct SpareAnswers {
    EntityPointMemo::Table<EntityPointMemo::Answer> table = EntityPointMemo::answerSpares().take();
    ~SpareAnswers() {
      table.clear();
      EntityPointMemo::answerSpares().give(std::move(table));
    }
  };
  thread_local SpareAnswers spareAnswers;
  cur.entityPoints = std::make_shared<EntityPointMemo>();
  spareAnswers.table.clear();
  cur.entityPoints->answers.swap(spareAnswers.table);
  keepPassBounds(n);
  const KestUtil::ScopeGuard forget([&cur] {
    spareAnswers.table.swap(cur.entityPoints->answers);
    cur.entityPoints.reset();
  });
  const int source = cur.graph.currentSource;
  if (source < 0 || std::size_t(source) >= n) return;
  const VirtualNetRanges& nets = config->virtual_net_ranges();
  const PathElementRanges ranges = PathElementRanges::of_mesh(mesh, std::int32_t(cur.graph.EdgeGroups.size()));
  const std::uint32_t firstVirtual = std::uint32_t(ranges.first_virtual_net());
  const std::int32_t slotCount = std::int32_t(cur.graph.SlotNodes.size());
  const std::vector<int> noGroups;

  using Key = std::pair<std::uint32_t, std::uint32_t>;
  const auto insert = [](std::map<Key, PathCandidate>& map, const PathCandidate& c) {
    const Key key{std::uint32_t(c.arrival_entity), std::uint32_t(c.element)};
    const auto it = map.find(key);
    if (it == map.end()) {
      map.emplace(key, c);
    } else if (it->second.distance > c.distance) {
      it->second = c;
    }
  };
  const auto name = [&](std::uint32_t e) { return config->entity(e).name(); };

  // The conductors that may have a predecessor, ascending: with the trace on, those the
  // distribution wrote (the others are in their clean state) and the source.
  std::vector<std::uint32_t> written;
  if (cur.trace.on) {
    written.reserve(cur.trace.conductors.size() + 1);
    for (const std::int32_t j : cur.trace.conductors) written.push_back(std::uint32_t(j));
    written.push_back(std::uint32_t(source));
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
  } else {
    written.resize(n);
    for (std::uint32_t j = 0; j < n; ++j) written[j] = j;
  }
  // Every list filled below is one of these; on the way out only the filled ones stay noted.
  cur.pathTargets = written;
  const KestUtil::ScopeGuard noted([&cur] {
    std::vector<std::uint32_t>& noted = cur.pathTargets;
    noted.erase(std::remove_if(noted.begin(), noted.end(),
                               [&cur](std::uint32_t t) { return cur.paths[t].empty(); }),
                noted.end());
  });
  // The conductors a target's direct legs can start from: the source and the floating
  // conductors that were reached, ascending.
  std::vector<std::uint32_t> departures;
  for (const std::uint32_t j : written) {
    if (int(j) == source || (cur.graph.ConductorNodes[j].predecessor != -1 && is_floating(j)))
      departures.push_back(j);
  }
  // The slot and vertex nodes the source reached, ascending (all of them with the trace off):
  // a node never reached has no predecessor and offers no candidate.
  std::vector<std::int32_t> reachedSlots, reachedVertices;
  if (cur.trace.on) {
    reachedSlots = cur.trace.slots;
    reachedVertices = cur.trace.vertices;
    std::sort(reachedSlots.begin(), reachedSlots.end());
    std::sort(reachedVertices.begin(), reachedVertices.end());
  } else {
    reachedSlots.resize(std::size_t(slotCount));
    for (std::int32_t s = 0; s < slotCount; ++s) reachedSlots[std::size_t(s)] = s;
    reachedVertices.resize(cur.graph.VertexNodes.size());
    for (std::size_t v = 0; v < cur.graph.VertexNodes.size(); ++v) reachedVertices[v] = std::int32_t(v);
  }

  // Targets are independent: each reads the finished graph and writes only its own list.
  std::vector<std::pair<std::uint32_t, double>> targets;
  for (const std::uint32_t t : written) {
    if (cur.graph.ConductorNodes[t].predecessor == -1 || !is_target_capable(t)) continue;
    const std::optional<double> Z = pair_distance_limit(std::uint32_t(source), t, galopPass);
    if (Z) targets.emplace_back(t, *Z);
  }
  // Each target's slot and vertex nodes with an entry for it, in the order the nodes are
  // walked (slots, then vertex nodes, each ascending), from one walk over the reached nodes.
  // A node answers for a target with its first entry for it.
  struct NodeEntry {
    std::int32_t target;  // index in `targets`
    std::int32_t id;
    const SlotPrecomputation* entry;
  };
  thread_local std::vector<std::int32_t> targetIndex;  // by conductor; -1 for none
  thread_local std::vector<std::int32_t> lastNode;      // by target: the node listed last
  thread_local std::vector<NodeEntry> walked;
  thread_local std::vector<NodeEntry> nodeEntries;      // by target, then in walking order
  std::vector<std::size_t> entriesStart(targets.size() + 1, 0);
  walked.clear();
  if (!targets.empty()) {
    if (targetIndex.size() < n) targetIndex.resize(n, -1);
    for (std::size_t ti = 0; ti < targets.size(); ++ti) targetIndex[targets[ti].first] = std::int32_t(ti);
    lastNode.assign(targets.size(), -1);
    const auto listEntries = [&](std::int32_t id, const auto& node) {
      if (node.predecessor == -1) return;
      for (const SlotPrecomputation& e : entriesOf(id)) {
        const std::uint32_t c = e.conductor();
        if (c >= n) continue;
        const std::int32_t ti = targetIndex[c];
        if (ti < 0 || lastNode[std::size_t(ti)] == id) continue;
        lastNode[std::size_t(ti)] = id;
        walked.push_back({ti, id, &e});
      }
    };
    for (const std::int32_t s : reachedSlots) listEntries(s, cur.graph.SlotNodes[std::size_t(s)]);
    for (const std::int32_t v : reachedVertices) listEntries(slotCount + v, cur.graph.VertexNodes[std::size_t(v)]);
    for (const auto& target : targets) targetIndex[target.first] = -1;
  }
  for (const NodeEntry& e : walked) ++entriesStart[std::size_t(e.target) + 1];
  for (std::size_t ti = 0; ti < targets.size(); ++ti) entriesStart[ti + 1] += entriesStart[ti];
  nodeEntries.resize(walked.size());
  {
    std::vector<std::size_t> next(entriesStart.begin(), entriesStart.end() - 1);
    for (const NodeEntry& e : walked) nodeEntries[next[std::size_t(e.target)]++] = e;
  }
  const std::vector<NodeEntry>& byTarget = nodeEntries;
  KestUtil::SpinLock statisticLock;
  const auto startCandidate = [&] {
    const std::lock_guard<KestUtil::SpinLock> guard(statisticLock);
    statistic.startCandidate();
  };
  const auto finishCandidate = [&] {
    const std::lock_guard<KestUtil::SpinLock> guard(statisticLock);
    statistic.finishCandidate();
  };
  const auto reportRefinement = [&](TextProducer text) {
    const std::lock_guard<KestUtil::SpinLock> guard(statisticLock);
    statistic.reportRefinement(std::move(text));
  };
  const auto reportGrain = [&](TextProducer text) {
    const std::lock_guard<KestUtil::SpinLock> guard(statisticLock);
    statistic.reportGrain(std::move(text));
  };
  const int targetCount = int(targets.size());
  sharedFor(targetCount, targetCount > 1, [&](int ti) {
    if (is_cancelled()) return;
    const std::uint32_t t = targets[std::size_t(ti)].first;
    const std::optional<double> Z = targets[std::size_t(ti)].second;
    const double Y = search_radius(*Z);
    const double acceptance = *Z + 0.0001;
    std::map<Key, PathCandidate> candidates;

    const auto slotCandidate = [&](std::int32_t id, const auto& node, const SlotPrecomputation* e) {
      if (e->state() != SlotPrecomputation::kFound) return;
      const double l = e->distance + node.distance;
      if (l > Y) return;
      if (ecadContext.isWithinGroup(EncodedPrimitive(sourceElementOf(id)), e->element)) return;
      if (chainPassesTarget(node.predecessor, t)) return;
      if (!isValidSlotBend(id, *e)) return;
      insert(candidates, {pathElementId(mesh, nets, ranges, m_graph.KestToEdgeGroups, node.element),
                          arrivalEntityOf(id), id, -1, l});
    };
    for (std::size_t i = entriesStart[std::size_t(ti)]; i < entriesStart[std::size_t(ti) + 1]; ++i) {
      const NodeEntry& listed = byTarget[i];
      if (listed.id < slotCount) {
        slotCandidate(listed.id, cur.graph.SlotNodes[std::size_t(listed.id)], listed.entry);
      } else {
        slotCandidate(listed.id, cur.graph.VertexNodes[std::size_t(listed.id - slotCount)], listed.entry);
      }
    }

    for (const std::uint32_t j : departures) {
      if (j == t) continue;
      const ConductorNode& J = cur.graph.ConductorNodes[j];
      const bool isSource = int(j) == source;
      if (!isSource && !(is_floating(j) && J.predecessor != -1 && !chainPassesTarget(J.predecessor, t))) {
        continue;
      }
      const int index = m_graph.ConductorPrecomputationsIndices[t][j];
      if (index < 0) continue;
      const ConductorPrecomputation& rec = m_graph.ConductorPrecomputations[std::size_t(index)];
      for (std::size_t k = 0; k < rec.secondaries.size(); ++k) {
        const ConductorSecondary& r = rec.secondaries[k];
        const double G = J.distance + r.distance;
        if (G > Y) continue;
        const EncodedPrimitive I = t < j ? r.first_element : r.second_element;
        const EncodedPrimitive Jp = t < j ? r.second_element : r.first_element;
        const EncodedPrimitive sourceSide =
            isSource ? Jp : EncodedPrimitive(sourceElementOf(J.predecessor));
        if (ecadContext.isWithinGroup(I, sourceSide)) continue;
        insert(candidates, {pathElementId(mesh, nets, ranges, noGroups, Jp), std::int32_t(j),
                            cur.graph.conductorNodeId(std::int32_t(j)), std::int32_t(k), G});
      }
    }
    if (candidates.empty()) return;

    std::vector<PathCandidate> sorted;
    sorted.reserve(candidates.size());
    for (const auto& [key, c] : candidates) sorted.push_back(c);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PathCandidate& a, const PathCandidate& b) { return a.distance < b.distance; });
    AcceptedPaths accepted;
    int acceptedCount = 0;
    bool haveLast = false;
    double lastDistance = 0.0;
    Vec3 lastStart, lastDirection;

    // One target's candidates: their fine paths, each of the candidate alone, are refined
    // side by side ahead of the walk below, when no outer loop holds the threads (a region per
    // sample layer would wait at its barrier for every layer) or threads without a source of
    // their own take them.
    const int candidateCount = int(sorted.size());
    const bool ahead = !galopPass && candidateCount > 1 && (KestUtil::parallel_region_has_team() || sharesOut());
    std::vector<RefinedPath> finePaths(ahead ? sorted.size() : 0);
    std::vector<int> fineCodes(ahead ? sorted.size() : 0, 0);
    if (ahead) {
      const auto refine = [&](int i) {
        if (is_cancelled()) return;
        fineCodes[std::size_t(i)] = computeFinePath(t, sorted[std::size_t(i)], finePaths[std::size_t(i)]);
      };
      if (sharesOut()) {
        sharedFor(candidateCount, true, refine);
      } else {
        KestUtil::dynamic_for_rethrowing(candidateCount, 1, true, refine);
      }
      if (is_cancelled()) return;
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const PathCandidate& c = sorted[i];
      if (galopPass && acceptedCount >= 3) break;
      startCandidate();
      RefinedPath path;
      int code = 0;
      if (ahead) {
        path = std::move(finePaths[i]);
        code = fineCodes[i];
      } else {
        code = computeFinePath(t, c, path);
      }
      if (i > 0 && code == 1) continue;
      if (code != 0) {
        reportRefinement([this, t, c, code]() {
          return L"Refinement of a clearance path to conductor " + config->entity(t).name() +
                 L" with distance " + fixed(c.distance) + L" failed, path may be inaccurate (error code " +
                 std::to_wstring(code) + L").";
        });
      } else if (path.distance > c.distance + 0.0001) {
        const double fine = path.distance;
        reportRefinement([this, t, c, fine]() {
          return L"Grain path shorter than fine path (" + config->entity(t).name() + L", " +
                 fixed(c.distance) + L" < " + fixed(fine) + L")";
        });
        code = -1;
      }
      if (std::uint32_t(c.element) >= firstVirtual) {
        path.element = c.element;
        path.arrival_entity = c.arrival_entity;
      }
      if (code != 0) {
        path.reset();
        code = computeGrainPath(t, c, path);
        if (code < 0) {
          reportGrain([this, t, c, code]() {
            return L"Grain clearance path to conductor " + config->entity(t).name() + L" with distance " +
                   fixed(c.distance) + L" could not be computed (error code " + std::to_wstring(code) + L").";
          });
        }
        if (code != 0 || path.segments.empty()) continue;
      } else if (path.segments.empty()) {
        code = computeGrainPath(t, c, path);
        if (code < 0) {
          reportGrain([this, t, c, code]() {
            return L"Grain clearance path to conductor " + config->entity(t).name() + L" with distance " +
                   fixed(c.distance) + L" could not be computed (error code " + std::to_wstring(code) + L").";
          });
        }
        if (code != 0 || path.segments.empty()) continue;
      }
      if (path.distance > acceptance) continue;
      removeDegenerateSegments(path.segments);
      if (i > 0 && !isValidLastBend(path, t)) continue;

      const PathSegment& first = path.segments.front();
      const Vec3 D = (first.start - first.end).normalized();
      const Vec3 A = first.start;
      if (haveLast && path.distance > lastDistance && path.distance - lastDistance < 0.01 &&
          (A - lastStart).length() < 0.01 && Vec3::dot(D, lastDirection) > 0.999) {
        continue;
      }
      haveLast = true;
      lastDistance = path.distance;
      lastStart = A;
      lastDirection = D;

      if (i > 0 && isCoveredByAcceptedPath(path, accepted)) continue;
      if (i > 0 && !accepted.empty() &&
          (isParallelToAcceptedPath(path, accepted) || isShortenedBySliding(path))) {
        continue;
      }
      const AcceptedPathKey key{std::uint32_t(path.arrival_entity), std::uint32_t(path.element)};
      const auto it = accepted.find(key);
      if (it == accepted.end()) {
        accepted.emplace(key, std::move(path));
        ++acceptedCount;
      } else if (it->second.distance > path.distance) {
        it->second = std::move(path);
      }
      finishCandidate();
    }

    std::vector<ClearancePath>& list = cur.paths[t];
    for (const auto& [key, p] : accepted) {
      if (!p.segments.empty()) list.push_back({p.segments, p.distance, p.passed_entities.empty()});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const ClearancePath& a, const ClearancePath& b) { return a.distance < b.distance; });
    if (galopPass && list.size() > 1) list.resize(1);
  });

  // Targets left without a path keep the unrefined path of their predecessor chain, stored
  // from the source to the target like every other path.
  const auto fallBack = [&](std::uint32_t j, double Z) {
    const ConductorNode& J = cur.graph.ConductorNodes[j];
    RefinedPath path;
    const PathCandidate c{J.predecessor, std::int32_t(j), J.predecessor, -1, J.distance};
    if (computeGrainPath(j, c, path) != 0 || path.segments.empty() || path.distance > Z + 0.0001) return;
    cur.paths[j].push_back({path.segments, path.distance, path.passed_entities.empty()});
    log_line(L"ClearanceRefinement",
             L"Clearance refinement failed: " + name(std::uint32_t(source)) + L" to " + name(j) + L"!");
  };
  if (!galopPass) {
    // Outside the GALOP pass a pair's limit follows from the configuration alone: the targets
    // noted above are the written conductors with a predecessor, able to be targets and with
    // a limit, ascending, each with its limit.
    for (const auto& [j, Z] : targets) {
      if (!cur.paths[j].empty() || int(j) == source) continue;
      fallBack(j, Z);
    }
    return;
  }
  for (const std::uint32_t j : written) {
    if (cur.graph.ConductorNodes[j].predecessor == -1) continue;
    if (!cur.paths[j].empty() || int(j) == source || !is_target_capable(j)) continue;
    const std::optional<double> Z = pair_distance_limit(std::uint32_t(source), j, galopPass);
    if (!Z) continue;
    fallBack(j, *Z);
  }
}

}  // namespace KestElectrics
