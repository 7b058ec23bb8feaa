// The clearance engine's conductor stages: conductor nodes and the pair table, the search
// bounds and reach, and the pre-computed connections between pairs of conductors.

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/BoxBuckets.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Clearance/SpareStorage.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "foundation/containers/StampedHashTable.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/SpinLock.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The neighbour list of one vertex or edge; kept per thread so that its capacity is reused.
std::vector<ConductorElement>& clearance_pair_scratch_elements() {
  thread_local std::vector<ConductorElement> elements;
  return elements;
}

// The partners of one conductor whose records take part; kept per thread likewise.
std::vector<std::uint32_t>& clearance_pair_scratch_partners() {
  thread_local std::vector<std::uint32_t> partners;
  return partners;
}

// Pair records are read without their lock inside the parallel loops while other iterations
// update them under it: both sides go through relaxed atomic access.
double load(const double& x) {
  return std::atomic_ref<const double>(x).load(std::memory_order_relaxed);
}
void store(double& x, double v) { std::atomic_ref<double>(x).store(v, std::memory_order_relaxed); }

bool separated(const KestMath::BoundingBoxF& a, const KestMath::BoundingBoxF& b, double m) {
  return double(b.xmin) > double(a.xmax) + m || double(b.ymin) > double(a.ymax) + m ||
         double(b.zmin) > double(a.zmax) + m || double(a.xmin) > double(b.xmax) + m ||
         double(a.ymin) > double(b.ymax) + m || double(a.zmin) > double(b.zmax) + m;
}

// The pairs (e, j), e < j < n, whose boxes are not separated with margin m, ascending: a
// sweep along x over the boxes (an empty box is separated from every box).
std::vector<std::pair<std::uint32_t, std::uint32_t>> nearPairs(const std::vector<ConductorNode>& nodes,
                                                               std::uint32_t n, double m) {
  std::vector<std::uint32_t> order;
  order.reserve(n);
  for (std::uint32_t i = 0; i < n && i < nodes.size(); ++i) {
    const KestMath::BoundingBoxF& b = nodes[i].box;
    if (b.xmin <= b.xmax && b.ymin <= b.ymax && b.zmin <= b.zmax) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return nodes[a].box.xmin != nodes[b].box.xmin ? nodes[a].box.xmin < nodes[b].box.xmin : a < b;
  });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const KestMath::BoundingBoxF& a = nodes[order[k]].box;
    for (std::size_t l = k + 1; l < order.size(); ++l) {
      const KestMath::BoundingBoxF& b = nodes[order[l]].box;
      if (double(b.xmin) > double(a.xmax) + m) break;
      if (separated(a, b, m)) continue;
      found.emplace_back(std::min(order[k], order[l]), std::max(order[k], order[l]));
    }
  }
  // Ascending: placed by the lower index, then each (short) run by the higher.
  std::vector<std::uint32_t> start(std::size_t(n) + 1, 0);
  for (const auto& p : found) ++start[std::size_t(p.first) + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const auto& p : found) out[fill[p.first]++] = p;
  for (std::size_t i = 0; i + 1 < start.size(); ++i) {
    std::sort(out.begin() + start[i], out.begin() + start[i + 1]);
  }
  return out;
}

bool taking_part(const ConductorPrecomputation& r) {
  return load(r.distance) != kLargestDistance && r.minimum_distance_to_consider != kLargestDistance;
}

// The partners of conductor p above `above` (all: none) whose records take part, ascending:
// the only conductors whose keys the pair stages read. Whether a record takes part stays the
// same through a stage (its distance only falls, from m at most).
void taking_part_partners(const PairIndexTable& indices, const std::vector<ConductorPrecomputation>& records,
                          std::uint32_t p, std::optional<std::uint32_t> above, std::vector<std::uint32_t>& out) {
  out.clear();
  for (const auto& [b, index] : indices.partners(p)) {
    if (above && b <= *above) continue;
    if (index >= 0 && taking_part(records[std::size_t(index)])) out.push_back(b);
  }
}

// One connection of the pair, with its two ends in entity order.
struct Candidate {
  double distance;
  Vec3 firstPoint, secondPoint;
  EncodedPrimitive firstElement, secondElement;
  bool blocked;
};

Candidate ordered(double c, bool pFirst, const Vec3& pp, EncodedPrimitive pe, const Vec3& qp,
                  EncodedPrimitive qe, bool blocked) {
  if (pFirst) return {c, pp, qp, pe, qe, blocked};
  return {c, qp, pp, qe, pe, blocked};
}

// Where a candidate stands in the order of a run over the entities one after another:
// entity, vertex (0) or edge (1) loop, element, position among the element's neighbours.
using Arrival = std::array<std::uint32_t, 4>;
constexpr Arrival kNoArrival{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// Under the record's lock; a new unobstructed minimum goes to the statistics. Of equal
// distances the candidate that comes first in entity order keeps the record (`held` is where
// the record's connection came from, none for the starting distance). Gives the index of the
// secondary that holds the candidate, kNoEntry for none.
std::uint32_t record(ConductorPrecomputation& r, const Candidate& c, bool keepSecondary,
                     ClearanceDebugStatistics& statistics, std::size_t index, Arrival& held,
                     const Arrival& arrival, SecondaryTally& tally) {
  if (c.distance < r.unobstructed_minimum) {
    store(r.unobstructed_minimum, c.distance);
    statistics.conductorConnection(index, PathSegment(c.firstPoint, c.secondPoint, c.firstElement, c.secondElement));
  }
  if (c.blocked) return kNoEntry;
  std::uint32_t entry = kNoEntry;
  if (keepSecondary) {
    entry = std::uint32_t(tally.add(r.secondaries,
                                    {c.distance, c.firstPoint, c.secondPoint, c.firstElement, c.secondElement}));
  }
  if (c.distance < r.distance || (c.distance == r.distance && held != kNoArrival && arrival < held)) {
    held = arrival;
    store(r.distance, c.distance);
    r.first_point = c.firstPoint;
    r.second_point = c.secondPoint;
    r.first_element = c.firstElement;
    r.second_element = c.secondElement;
  }
  return entry;
}

template <class F>
void for_each_loop_edge(const KestGeometry::KestMesh& mesh, const kest_Face& face, F&& f) {
  const auto walk = [&](const kest_Halfedge* first) {
    const kest_Halfedge* h = first;
    for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
      f(*h);
      h = h->next;
      if (h == first) break;
    }
  };
  walk(face.halfedge);
  if (!face.has_inner_loops()) return;
  const auto it = mesh.m_related_halfedges_2.find(face.id);
  if (it == mesh.m_related_halfedges_2.end()) return;
  for (const kest_Halfedge* h : it->second) walk(h);
}

// The box of a segment; the squared gap between two boxes bounds the squared distance of
// any two points of the segments from below.
struct SegmentBox {
  // Everywhere: near every box.
  SegmentBox() : lo{-kInfinity, -kInfinity, -kInfinity}, hi{kInfinity, kInfinity, kInfinity} {}
  SegmentBox(const Vec3& a, const Vec3& b)
      : lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
        hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)} {}
  // An empty box (no point), which `merge` grows.
  static SegmentBox none() {
    SegmentBox b;
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = kInfinity;
      b.hi[k] = -kInfinity;
    }
    return b;
  }
  void merge(const SegmentBox& o) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], o.lo[k]);
      hi[k] = std::max(hi[k], o.hi[k]);
    }
  }
  // True when every bound is a finite number: only then does the squared gap to a box that
  // holds this one stay at most the squared gap to this one.
  bool finite() const {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(lo[k]) || !std::isfinite(hi[k])) return false;
    }
    return true;
  }
  // The box grown to hold `o`; a box that is not finite makes it everywhere, near every box.
  void hold(const SegmentBox& o) {
    if (o.finite()) {
      merge(o);
    } else {
      *this = SegmentBox();
    }
  }
  double squaredGap(const SegmentBox& o) const {
    const auto gap = [&](int k) { return std::max(std::max(o.lo[k] - hi[k], lo[k] - o.hi[k]), 0.0); };
    const double x = gap(0), y = gap(1), z = gap(2);
    return x * x + y * y + z * z;
  }
  double lo[3], hi[3];
};

// The box of the triangles of `f` and of its partner that the ray scene holds; empty when
// there are none.
SegmentBox triangle_box(const KestGeometry::KestMesh& mesh, const kest_Face& f) {
  SegmentBox box = SegmentBox::none();
  const auto add = [&](const kest_Face& g) {
    for (const KestGeometry::kest_Triangle& t : g.triangles) {
      if (std::any_of(t.begin(), t.end(), [&](int i) { return i < 0 || std::size_t(i) >= mesh.m_vertices.size(); }))
        continue;
      for (const int i : t) {
        const Vec3& p = mesh.m_vertices[std::size_t(i)].position;
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
          box.lo[k] = std::min(box.lo[k], c[k]);
          box.hi[k] = std::max(box.hi[k], c[k]);
        }
      }
    }
  };
  add(f);
  if (KestUtil::in_range(f.partner, mesh.m_faces.size()) && f.partner != f.id) add(mesh.m_faces[std::size_t(f.partner)]);
  return box;
}

// The surface test's margin around a face's triangle box at coordinate size c on one axis:
// each of its probes runs within 0.01 of the point, 0.01 either way along the normal (float
// rounding of the scene covered).
double surface_margin(double c, double lo, double hi) {
  return 0.025 + 1e-5 * (std::fabs(c) + std::fabs(lo) + std::fabs(hi));
}

Vec3 axis_foot(const Vec3& x, const KestGeometry::BrepSurfaceData& c) {
  return c.origin + Vec3::dot(x - c.origin, c.axis) * c.axis;
}

}  // namespace

// --- conductor nodes and pair table ---

const ElectricEntityAccess& ClearanceImpl::entity_access() const {
  if (const ElectricEntityAccess* a = config->entity_access()) return *a;
  return domain.electric_nets_const();
}

bool ClearanceImpl::galop_pair_open(std::uint32_t i, std::uint32_t j) const {
  return config->has_galop_distance(i, j) && !results->is_computed(i, j);
}

void ClearanceImpl::initializeConductorNode(std::uint32_t i, bool ecad) {
  const ElectricEntity& entity = config->entity(i);
  ConductorNode& node = m_graph.ConductorNodes[i];
  if (entity.has_virtual_nets()) {
    node.box.merge(entity.bounding_box());
    for (const ElectricNetVirtualNet& net : entity.virtual_nets()) {
      const VirtualNetMesh& m = net.mesh();
      for (const kest_Vertex& v : m.vertices) node.vertices.push_back(&v);
      for (const kest_Halfedge& h : m.halfedges) {
        // The reversed half-edges of an open border carry no face.
        if (h.face == nullptr || h.origin == nullptr) continue;
        if (h.twin == nullptr || h.twin->face == nullptr || edge_is_convex_or_flat(h)) {
          node.edges.push_back({&h, true});
        } else if (h.face->type != KestGeometry::Plane || h.twin->face->type != KestGeometry::Plane) {
          node.edges.push_back({&h, false});
        }
      }
      for (const kest_Face& f : m.faces) node.faces.push_back(&f);
      node.element_ranges.push_back({std::uint32_t(node.vertices.size()),
                                     std::uint32_t(node.edges.size()),
                                     std::uint32_t(node.faces.size())});
    }
    return;
  }

  node.box = KestMath::BoundingBoxF();
  // Gathered with repeats, then sorted by id (edges: then by the flag) with the repeats
  // dropped: the order of ordered sets, without a node per element. The lists are kept per
  // thread so that their capacity is reused.
  const auto byId = [](const auto* a, const auto* b) { return a->id < b->id; };
  thread_local std::vector<const kest_Vertex*> vertices;
  vertices.clear();
  const auto edgeOrder = [](const ConductorEdge& a, const ConductorEdge& b) {
    return a.halfedge->id != b.halfedge->id ? a.halfedge->id < b.halfedge->id : a.convex < b.convex;
  };
  thread_local std::vector<ConductorEdge> edges;
  edges.clear();
  const ElectricEntityAccess& access = entity_access();

  for (const int fi : access.KestFaces(entity)) {
    if (fi < 0 || std::size_t(fi) >= mesh.m_faces.size()) continue;
    const kest_Face& face = mesh.m_faces[std::size_t(fi)];
    if (ecad && ecadContext.isFaceExcluded(face)) continue;
    if (face.partner == face.id) continue;
    node.faces.push_back(&face);
    for_each_loop_edge(mesh, face, [&](const kest_Halfedge& l) {
      node.box.extend(l.origin->position);
      const kest_Face* other = l.twin != nullptr ? l.twin->face : nullptr;
      bool border = other == nullptr;
      if (!border) {
        const std::optional<int> owner = config->entity_of_net(other->net_index());
        border = !owner || *owner != int(i) || (ecad && ecadContext.isFaceExcluded(*other));
      }
      if (l.length() > 0.0) {
        if (border) {
          edges.push_back({&l, true});
        } else if (l.id < l.twin->id) {
          if (edge_is_convex_or_flat(l)) {
            edges.push_back({&l, true});
          } else if (face.type != KestGeometry::Plane || other->type != KestGeometry::Plane) {
            edges.push_back({&l, false});
          }
        }
      }
      vertices.push_back(l.origin);
    });
  }
  for (const int g : access.ElectricEdges(entity)) {
    if (g < 0 || std::size_t(g) >= mesh.m_halfedges.size()) continue;
    const kest_Halfedge& h = mesh.m_halfedges[std::size_t(g)];
    if (ecad && ecadContext.isEdgeExcluded(h)) continue;
    node.box.extend(h.origin->position);
    node.box.extend(h.twin->origin->position);
    edges.push_back({&h, true});
  }
  std::sort(edges.begin(), edges.end(), edgeOrder);
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [&](const ConductorEdge& a, const ConductorEdge& b) {
                            return !edgeOrder(a, b) && !edgeOrder(b, a);
                          }),
              edges.end());
  std::sort(vertices.begin(), vertices.end(), byId);
  vertices.erase(std::unique(vertices.begin(), vertices.end(),
                             [](const kest_Vertex* a, const kest_Vertex* b) { return a->id == b->id; }),
                 vertices.end());
  node.edges.reserve(edges.size());
  node.edges.assign(edges.begin(), edges.end());
  node.vertices.assign(vertices.begin(), vertices.end());
}

void ClearanceImpl::keepWholeNodes() {
  if (!wholeNodesInGraph || !keptWholeNodes.empty() || is_cancelled()) return;
  wholeNodesInGraph = false;
  std::vector<ConductorNode>& nodes = m_graph.ConductorNodes;
  keptWholeNodes.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ConductorNode& kept = keptWholeNodes[i];
    kept.box = nodes[i].box;
    kept.vertices = std::move(nodes[i].vertices);
    kept.edges = std::move(nodes[i].edges);
    kept.faces = std::move(nodes[i].faces);
    kept.element_ranges = std::move(nodes[i].element_ranges);
  }
}

void ClearanceImpl::buildConductorNodes(int count, bool ecad) {
#pragma omp parallel for schedule(dynamic, 1)
  for (int i = 0; i < count; ++i) {
    if (is_cancelled()) continue;
    initializeConductorNode(std::uint32_t(i), ecad);
  }
}

void ClearanceImpl::initializeConductorNodes(bool ecad) {
  // The answers of the searches around the conductors hold only for the nodes and grids built
  // from here on.
  passEntityPoints.reset();
  if (galopPass && ecad) return;
  const std::uint32_t n = config->entity_count();
  const double m = maximumDistance;
  auto& nodes = m_graph.ConductorNodes;
  auto& pairs = m_graph.ConductorPrecomputations;
  auto& indices = m_graph.ConductorPrecomputationsIndices;

  if (galopPass) {
    // The first pass of this context built the nodes and the pair table.
    if (nodes.size() < n || indices.size() < n) return;
    std::vector<bool> out(n, false);
    if (severalSources) {
      out.assign(n, true);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (is_floating(i)) out[i] = false;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_source_capable(i)) continue;
        for (const std::uint32_t j : config->requirement_partners(i)) {
          if (j < n && j != i && is_target_capable(j) && galop_pair_open(i, j)) out[i] = out[j] = false;
        }
      }
    } else {
      const auto s = std::uint32_t(m_graph.currentSource);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (i != s && is_target_capable(i) && !galop_pair_open(s, i)) out[i] = true;
      }
    }
    // Pairs that only the longer reach of this pass brings together get their records now, as
    // the first pass left a far pair: nothing measured, searched beyond the first pass's reach.
    for (const auto& [c, i] : nearPairs(nodes, n, m)) {
      if (indices[c][i] >= 0) continue;
      indices.set(c, i, int(pairs.size()));
      ConductorPrecomputation& p = pairs.emplace_back();
      p.minimum_distance_to_consider = galopFloor;
    }
    conductorsToPrecompute.assign(n, false);
    for (std::uint32_t c = 0; c + 1 < n; ++c) {
      for (const auto& [i, index] : indices.partners(c)) {
        if (i <= c) continue;
        ConductorPrecomputation& p = pairs[std::size_t(index)];
        std::vector<ConductorSecondary>().swap(p.secondaries);
        if (out[c] || out[i] || separated(nodes[c].box, nodes[i].box, m)) {
          p.first_element = p.second_element = kInvalidPrimitive;
          p.minimum_distance_to_consider = kLargestDistance;
          debugModules.statistics().conductorConnection(std::size_t(index), PathSegment());
          continue;
        }
        if (p.distance != kLargestDistance) {
          p.minimum_distance_to_consider = kLargestDistance;
        } else {
          p.distance = m;
          p.first_point = p.second_point = kUnsetPoint;
          p.first_element = p.second_element = kInvalidPrimitive;
          debugModules.statistics().conductorConnection(std::size_t(index), PathSegment());
        }
        conductorsToPrecompute[c] = conductorsToPrecompute[i] = true;
      }
    }
    return;
  }

  if (ecad) {
    keepWholeNodes();
    wholeNodesInGraph = false;
    for (ConductorNode& node : nodes) {
      node.box = KestMath::BoundingBoxF();
      node.vertices.clear();
      node.edges.clear();
      node.faces.clear();
      node.element_ranges.clear();
    }
  } else if (nodes.empty() && keptWholeNodes.size() == n) {
    // The entities and the mesh stay within a computation: the first whole build holds.
    nodes.resize(n);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      ConductorNode& kept = keptWholeNodes[i];
      nodes[i].box = kept.box;
      nodes[i].vertices = std::move(kept.vertices);
      nodes[i].edges = std::move(kept.edges);
      nodes[i].faces = std::move(kept.faces);
      nodes[i].element_ranges = std::move(kept.element_ranges);
    }
    keptWholeNodes.clear();
    wholeNodesInGraph = true;
  } else {
    const bool fresh = nodes.empty();
    nodes.resize(n);
    buildConductorNodes(int(n), false);
    wholeNodesInGraph = fresh && !is_cancelled();
  }
  if (ecad) {
    buildConductorNodes(int(std::min<std::size_t>(n, nodes.size())), ecad);
    return;
  }

  // Records only for the pairs whose boxes lie within m and the pairs with a requirement;
  // every other pair reads as never computed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates = nearPairs(nodes, n, m);
  // The near pairs come ascending: only the requirement pairs after them need ordering.
  const std::ptrdiff_t near = std::ptrdiff_t(candidates.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    for (const std::uint32_t j : config->requirement_partners(i)) {
      if (j < n && j != i) candidates.emplace_back(std::min(i, j), std::max(i, j));
    }
  }
  std::sort(candidates.begin() + near, candidates.end());
  std::inplace_merge(candidates.begin(), candidates.begin() + near, candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  conductorsToPrecompute.assign(n, false);
  indices.reset(n);
  // Each row takes its entries in ascending order: room for all of them first.
  {
    std::vector<std::uint32_t> degree(n, 0);
    for (const auto& [e, j] : candidates) {
      ++degree[e];
      ++degree[j];
    }
    for (std::uint32_t i = 0; i < n; ++i) indices.reserve_row(i, degree[i]);
  }
  // A pair's record is read only where both conductors have requirements (from a source
  // towards a conductor it reaches) or one of them relays (floating); a conductor without
  // either is never reached (its reach stays 0). Other pairs are not measured, unless
  // virtual nets read the records.
  bool virtualNets = false;
  for (std::uint32_t i = 0; i < n && !virtualNets; ++i) virtualNets = config->entity(i).has_virtual_nets();
  std::vector<char> floating(n, 1), involved(n, 1);
  if (!virtualNets) {
    involved.assign(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      floating[i] = is_floating(i) ? 1 : 0;
      for (const std::uint32_t j : config->requirement_partners(i)) {
        if (j < n && j != i) involved[i] = involved[j] = 1;
      }
    }
  }
  const auto measured = [&](std::uint32_t e, std::uint32_t j) {
    return floating[e] != 0 || floating[j] != 0 || (involved[e] != 0 && involved[j] != 0);
  };
  pairs.clear();
  pairs.reserve(candidates.size());
  for (const auto& [e, j] : candidates) {
    indices.set(e, j, int(pairs.size()));
    pairs.emplace_back();
    if (!measured(e, j) || separated(nodes[e].box, nodes[j].box, m)) {
      pairs.back().distance = kLargestDistance;
    } else {
      pairs.back().distance = m;
      conductorsToPrecompute[e] = conductorsToPrecompute[j] = true;
    }
  }
  debugModules.statistics().conductorPrecomputationCount(pairs.size());
}

// --- maximum distances and reach ---

double ClearanceImpl::computeMaximumDistance() const {
  const std::uint32_t n = config->entity_count();
  double a = 0.0;
  const auto from = [&](std::uint32_t i) {
    if (!is_source_capable(i)) return;
    for (const std::uint32_t j : config->requirement_partners(i)) {
      if (j >= n || j == i || !is_target_capable(j)) continue;
      if (const std::optional<double> limit = pair_distance_limit(i, j, galopPass)) a = std::max(a, *limit);
    }
  };
  if (severalSources) {
    for (const std::uint32_t i : sources) {
      if (i < n) from(i);
    }
  } else if (m_graph.currentSource >= 0 && std::uint32_t(m_graph.currentSource) < n) {
    from(std::uint32_t(m_graph.currentSource));
  }
  return search_radius(a);
}

double ClearanceImpl::sourceMaximumDistance() const {
  const int s = live().graph.currentSource;
  return s < 0 ? 0.0 : maximumDistanceOf(std::uint32_t(s));
}

double ClearanceImpl::maximumDistanceOf(std::uint32_t s) const {
  const std::uint32_t n = config->entity_count();
  double a = 0.0;
  for (const std::uint32_t j : config->requirement_partners(s)) {
    if (j >= n || j == s || !is_target_capable(j)) continue;
    if (const std::optional<double> limit = pair_distance_limit(s, j, galopPass)) a = std::max(a, *limit);
  }
  return search_radius(a);
}

std::vector<std::uint32_t> ClearanceImpl::floatingEntities() const {
  const std::uint32_t n = config->entity_count();
  const std::size_t rows = m_graph.ConductorPrecomputationsIndices.size();
  std::vector<std::uint32_t> floating;
  for (std::uint32_t i = 0; i < n && i < rows; ++i) {
    if (is_floating(i)) floating.push_back(i);
  }
  return floating;
}

void ClearanceImpl::shortestConductorDistances(std::uint32_t k, std::vector<double>& d,
                                               double& a) const {
  shortestConductorDistances(k, floatingEntities(), d, a);
}

void ClearanceImpl::shortestConductorDistances(std::uint32_t k,
                                               const std::vector<std::uint32_t>& floating,
                                               std::vector<double>& d, double& a) const {
  d.assign(config->entity_count(), kLargestDistance);
  shortestConductorDistancesFromUnset(k, floating, d, a);
}

void ClearanceImpl::shortestConductorDistancesFromUnset(std::uint32_t k,
                                                        const std::vector<std::uint32_t>& floating,
                                                        std::vector<double>& d, double& a) const {
  const std::uint32_t n = config->entity_count();
  a = 0.0;
  for (const std::uint32_t j : config->requirement_partners(k)) {
    if (j >= n || j == k || !is_target_capable(j)) continue;
    if (const std::optional<double> limit = pair_distance_limit(k, j, galopPass)) a = std::max(a, *limit);
  }
  a = search_radius(a);
  // Pairs without a record were never measured: their minimum is the largest double, and a
  // sum through them never improves anything.
  const auto& indices = m_graph.ConductorPrecomputationsIndices;
  const auto& records = m_graph.ConductorPrecomputations;
  if (k < n) d[k] = 0.0;
  if (k < indices.size()) {
    for (const auto& [j, index] : indices.partners(k)) {
      if (j < n) d[j] = records[std::size_t(index)].unobstructed_minimum;
    }
  }
  for (bool changed = !floating.empty(); changed;) {
    changed = false;
    for (const std::uint32_t i : floating) {
      if (d[i] == kLargestDistance) continue;
      for (const auto& [j, index] : indices.partners(i)) {
        if (j >= n) continue;
        const double via = d[i] + records[std::size_t(index)].unobstructed_minimum;
        if (d[j] > via) {
          d[j] = via;
          changed = true;
        }
      }
    }
  }
}

void ClearanceImpl::precomputeMaximumDistances() {
  const double m = maximumDistance;
  for (ConductorPrecomputation& r : m_graph.ConductorPrecomputations) {
    if (r.first_element == kInvalidPrimitive || r.distance > m) {
      r.distance = kLargestDistance;
      r.first_point = r.second_point = kUnsetPoint;
      r.first_element = r.second_element = kInvalidPrimitive;
      std::vector<ConductorSecondary>().swap(r.secondaries);
    } else {
      r.secondaries.push_back(
          {r.distance, r.first_point, r.second_point, r.first_element, r.second_element});
    }
  }

  auto& nodes = m_graph.ConductorNodes;
  const std::uint32_t n = std::min<std::uint32_t>(config->entity_count(), std::uint32_t(nodes.size()));
  std::vector<double> d;
  double a = 0.0;
  const auto padded_limit = [&](std::uint32_t i, std::uint32_t j) {
    const std::optional<double> limit = pair_distance_limit(i, j, galopPass);
    return limit ? search_radius(*limit) : 0.0;
  };

  if (severalSources) {
    std::vector<std::uint32_t> floating;
    std::vector<std::uint32_t> sourceList;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (is_floating(j)) floating.push_back(j);
      if (is_source_capable(j)) sourceList.push_back(j);
    }
    const std::vector<std::uint32_t> relaying = floatingEntities();
    // Every reach ends as the largest value any source offers it.
    for (ConductorNode& node : nodes) node.reach = 0.0;
    std::vector<double> reach(n, 0.0);
    double radius = 0.0;
    const std::uint32_t entities = config->entity_count();
    const auto& indices = m_graph.ConductorPrecomputationsIndices;
    d.assign(entities, kLargestDistance);
    for (const std::uint32_t i : sourceList) {
      shortestConductorDistancesFromUnset(i, relaying, d, radius);
      reach[i] = std::max(reach[i], radius);
      for (const std::uint32_t j : floating) {
        if (j != i && radius > d[j]) reach[j] = std::max(reach[j], radius);
      }
      for (const std::uint32_t j : config->requirement_partners(i)) {
        if (j >= n || j == i || !is_target_capable(j)) continue;
        const std::optional<double> limit = pair_distance_limit(i, j, galopPass);
        if (!limit) continue;
        const double b = search_radius(*limit);
        if (d[j] < b && b > reach[j]) reach[j] = b;
      }
      // Unset again for the next source: without relaying entities only i and its partners
      // were set.
      if (!relaying.empty()) {
        d.assign(entities, kLargestDistance);
        continue;
      }
      if (i < entities) d[i] = kLargestDistance;
      if (i < indices.size()) {
        for (const auto& [j, index] : indices.partners(i)) {
          if (j < entities) d[j] = kLargestDistance;
        }
      }
    }
    for (std::uint32_t j = 0; j < n; ++j) nodes[j].reach = reach[j];
    for (ConductorNode& node : nodes) {
      if (node.reach > 0.0) {
        node.generation = 1;
      } else {
        node.reach = 0.0;
        node.generation = 0;
      }
    }
    return;
  }

  if (m_graph.currentSource < 0) return;
  const auto s = std::uint32_t(m_graph.currentSource);
  shortestConductorDistances(s, d, a);
  const auto set = [](ConductorNode& node, double reach, bool active) {
    node.reach = active ? reach : 0.0;
    node.generation = active ? 1 : 0;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == s) {
      set(nodes[i], a, true);
      continue;
    }
    if (is_floating(i)) set(nodes[i], a, a > d[i]);
    if (is_target_capable(i)) {
      const double b = padded_limit(s, i);
      set(nodes[i], b, b > d[i]);
    }
  }
}

// --- conductor-to-conductor connections ---

struct ClearanceImpl::OverlapRecording {
  explicit OverlapRecording(std::size_t records) : locks(records), held(records) {
    for (std::atomic<std::uint64_t>& h : held) h.store(kNone, std::memory_order_relaxed);
  }
  static std::uint64_t place(std::uint32_t entity, std::uint32_t edge) {
    return (std::uint64_t(entity) << 32) | edge;
  }
  // True when the record holds a crossing of this stage from `place` or an earlier place.
  bool heldBy(std::size_t index, std::uint64_t place) const {
    return held[index].load(std::memory_order_acquire) <= place;
  }
  // Under the record's lock, with its distance at 0: true unless a later place of this stage
  // set it (a 0 from before the stage stays too).
  bool keeps(std::size_t index, std::uint64_t place) const {
    const std::uint64_t h = held[index].load(std::memory_order_relaxed);
    return h == kNone || h <= place;
  }
  static constexpr std::uint64_t kNone = ~std::uint64_t(0);
  std::vector<KestUtil::SpinLock> locks;
  std::vector<std::atomic<std::uint64_t>> held;
  // The partners of the entity whose edges run, when few, whose records take part (ascending):
  // the only conductors whose faces its edges judge. Whether a record takes part stays the
  // same through the stage (a crossing sets its distance to 0).
  std::vector<std::uint32_t> partners;
  bool fewPartners = false;
  static constexpr std::size_t kFewPartners = 8;

  // The triangle boxes of the faces of the entity's partners (`partners`), in buckets: an edge
  // whose every crossing point lies beyond the surface test's margin of each of them can find
  // no crossing, and its cells are not searched. Only while `skipping`.
  bool skipping = false;
  BoxBuckets buckets;
  std::vector<SegmentBox> faceBoxes;  // by bucket id
  double largest = 0.0;               // the largest coordinate size of those boxes
  double factor = 1.0;                // on the margins (1; the tests plant a smaller one)
  std::atomic<std::size_t> skipped{0};

  // Every point the stage can test on the edge from a to b (a + s (b - a), 0 <= s <= 1, moved
  // by 1e-5 times the sum of two unit normals) lies beyond the margin of every face box: no
  // surface test there can find it on a face. False when that is not sure.
  bool offEveryFace(const Vec3& a, const Vec3& b) const {
    thread_local std::vector<std::uint32_t> near;
    const double ca[3] = {a.x, a.y, a.z}, cb[3] = {b.x, b.y, b.z};
    double lo[3], hi[3], size[3];
    KestMath::Vec3d qlo, qhi;
    double* const ql[3] = {&qlo.x, &qlo.y, &qlo.z};
    double* const qh[3] = {&qhi.x, &qhi.y, &qhi.z};
    for (int k = 0; k < 3; ++k) {
      const double room = 2.5e-5 + 1e-9 * (std::fabs(ca[k]) + std::fabs(cb[k]));
      lo[k] = std::min(ca[k], cb[k]) - room;
      hi[k] = std::max(ca[k], cb[k]) + room;
      if (!std::isfinite(lo[k]) || !std::isfinite(hi[k])) return false;
      size[k] = std::max(std::fabs(lo[k]), std::fabs(hi[k]));
      // Far beyond every box's margin: a box the buckets leave out lies beyond it.
      const double grow = 2.0 * surface_margin(size[k], largest, largest) + 1.0;
      *ql[k] = lo[k] - grow;
      *qh[k] = hi[k] + grow;
    }
    buckets.overlapping(qlo, qhi, near);
    for (const std::uint32_t id : near) {
      const SegmentBox& f = faceBoxes[id];
      bool off = false;
      for (int k = 0; k < 3 && !off; ++k) {
        const double margin = factor * surface_margin(size[k], f.lo[k], f.hi[k]);
        off = hi[k] < f.lo[k] - margin || lo[k] > f.hi[k] + margin;
      }
      if (!off) return false;
    }
    return true;
  }
};

void ClearanceImpl::edgeThroughFaceOverlaps(std::uint32_t q, std::uint32_t edge,
                                            const std::set<int>& partners, bool allPartners,
                                            OverlapRecording& recording) {
  const std::uint64_t place = OverlapRecording::place(q, edge);
  const auto& nodes = m_graph.ConductorNodes;
  const kest_Halfedge& h = *nodes[q].edges[edge].halfedge;
  const Vec3& a = h.origin->position;
  const Vec3& b = h.twin->origin->position;
  thread_local std::vector<ConductorElement> faces;
  faces.clear();
  if (recording.fewPartners) {
    voxels.collectConductorFacesAroundConductorEdge(faces, h, q, maximumDistance, recording.partners);
  } else {
    voxels.collectConductorFacesAroundConductorEdge(faces, h, q, maximumDistance);
  }
  for (const ConductorElement& key : faces) {
    if (is_cancelled()) return;
    const std::uint32_t c = key.conductor;
    if (!allPartners && partners.count(int(c)) == 0) continue;
    const int index = m_graph.ConductorPrecomputationsIndices[q][c];
    if (index < 0) continue;  // far apart: no record
    ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
    const double current = load(r.distance);
    if (current == kLargestDistance || r.minimum_distance_to_consider == kLargestDistance) continue;
    // A crossing found by an edge that runs later in entity and edge order gives way.
    if (current == 0.0 && recording.heldBy(std::size_t(index), place)) continue;
    const kest_Face& f = *nodes[c].faces[key.element];
    const double den = Vec3::dot(f.normal, b - a);
    if (std::fabs(den) < 1e-5) continue;
    const double s = Vec3::dot(f.normal, f.first_vertex_position() - a) / den;
    if (s < 0.0 || s > 1.0) continue;
    const Vec3 x = a + s * (b - a) + 1e-5 * (h.face->normal + h.twin->face->normal);
    if (!scene.is_on_surface(x, f, 0.0)) continue;

    const std::lock_guard<KestUtil::SpinLock> guard(recording.locks[std::size_t(index)]);
    if (load(r.distance) == 0.0 && recording.keeps(std::size_t(index), place)) continue;
    store(r.unobstructed_minimum, 0.0);
    const bool qFirst = q < c;
    const EncodedPrimitive qe = edge_primitive(mesh, h.id);
    const EncodedPrimitive ce = face_primitive(mesh, f.id);
    const Candidate cand = ordered(0.0, qFirst, x, qe, x, ce, false);
    debugModules.statistics().conductorConnection(std::size_t(index),
                                                  PathSegment(x, x, cand.firstElement, cand.secondElement));
    if (!domain.contains_point(x)) continue;
    std::atomic<std::uint64_t>& held = recording.held[std::size_t(index)];
    if (keeps_secondary()) {
      const ConductorSecondary crossing{0.0, x, x, cand.firstElement, cand.secondElement};
      // The crossing of a later place is replaced, so the record keeps one as when run in order.
      if (held.load(std::memory_order_relaxed) != OverlapRecording::kNone) {
        r.secondaries.back() = crossing;
      } else {
        r.secondaries.push_back(crossing);
      }
    }
    held.store(place, std::memory_order_release);
    store(r.distance, 0.0);
    r.first_point = r.second_point = x;
    r.first_element = cand.firstElement;
    r.second_element = cand.secondElement;
  }
}

// Everything the overlap stage reads, word by word (lengths before lists, pointers as they
// are): two stages with equal words find the same crossings and leave the same records.
// Vertices are not read (the grid's face keys and the stage read faces and edges only).
struct ClearanceImpl::OverlapHandover {
  struct Reads {
    std::vector<std::uint32_t> words;
    void add(std::uint32_t w) { words.push_back(w); }
    void add64(std::uint64_t w) {
      words.push_back(std::uint32_t(w));
      words.push_back(std::uint32_t(w >> 32));
    }
    void add(double x) {
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof(bits));
      add64(bits);
    }
    void add(float x) {
      std::uint32_t bits;
      std::memcpy(&bits, &x, sizeof(bits));
      add(bits);
    }
    void add(const void* p) { add64(std::uint64_t(reinterpret_cast<std::uintptr_t>(p))); }
    void add(const Vec3& p) {
      add(p.x);
      add(p.y);
      add(p.z);
    }
    // An element of `list` by its index (shifted, with a flag in the low bit), any other by
    // its address after a marker.
    template <class T>
    void element(const std::vector<T>& list, const T* e, bool flag) {
      const std::size_t i = std::size_t(e - list.data());
      if (e >= list.data() && i < list.size() && i < (std::size_t(1) << 30)) {
        add(std::uint32_t(i) << 1 | std::uint32_t(flag));
        return;
      }
      add(~std::uint32_t(0));
      add(e);
      add(std::uint32_t(flag));
    }
    bool operator==(const Reads&) const = default;
  };
  Reads reads;
  // The records the stage changed, as it left them.
  std::vector<std::pair<std::size_t, ConductorPrecomputation>> changed;
};

void ClearanceImpl::precomputeConductorToConductorOverlaps() {
  const std::uint32_t n = std::min<std::uint32_t>(config->entity_count(),
                                                  std::uint32_t(m_graph.ConductorNodes.size()));
  const ElectricEntityAccess& access = entity_access();
  bool allPartners = !isGlobalDomain && !domain.uses_global_nets();
  for (std::uint32_t e = 0; e < n && !allPartners; ++e) {
    for (const unsigned c : access.Components(config->entity(e))) {
      if (c >= mesh.m_components.size()) continue;
      const int part = mesh.m_components[c].part_index;
      if (part >= 0 && std::size_t(part) < mesh.m_parts.size() &&
          mesh.m_parts[std::size_t(part)].is_ecad_or_ecad_component()) {
        allPartners = true;
        break;
      }
    }
  }

  std::vector<std::uint32_t> entities;
  for (std::uint32_t q = 0; q < n; ++q) {
    if (q >= conductorsToPrecompute.size() || !conductorsToPrecompute[q]) continue;
    if (config->entity(q).has_virtual_nets()) continue;
    entities.push_back(q);
  }
  // The partners of each entity depend on that entity alone: they are asked side by side.
  const int asked = allPartners ? 0 : int(entities.size());
  std::vector<std::set<int>> partnerSets(static_cast<std::size_t>(asked));
  std::vector<char> related(std::size_t(asked), 0);
#pragma omp parallel for schedule(dynamic, 16) if (asked >= kParallelRecords)
  for (int k = 0; k < asked; ++k) {
    related[std::size_t(k)] = config->related_entities(entities[std::size_t(k)], partnerSets[std::size_t(k)]);
  }

  // The base pass keeps what it read and changed for the group passes that follow it, which
  // run the stage over the same conductor nodes again; a pass whose reads differ runs it.
  auto& records = m_graph.ConductorPrecomputations;
  const bool handing = overlapHandoverOn && !galopPass && ecadContext.hasEcadGroups() &&
                       !debugModules.statistics().isActive();
  const bool gives = handing && ecadContext.current() == ecadContext.baseContext() && !ecadContext.groups().empty();
  const bool takes = handing && ecadContext.isGroupPass() && overlapHandover != nullptr;
  if (handing && ecadContext.isNotGroupPass()) overlapHandover.reset();
  std::optional<OverlapHandover::Reads> reads;
  // By record, its unobstructed minimum before the stage (the base pass).
  std::vector<double> minimaBefore;
  if (gives) {
    minimaBefore.reserve(records.size());
    for (const ConductorPrecomputation& p : records) minimaBefore.push_back(p.unobstructed_minimum);
  }
  if (gives || takes) {
    OverlapHandover::Reads& r = reads.emplace();
    const auto& nodes = m_graph.ConductorNodes;
    r.add(std::uint32_t(n));
    r.add64(nodes.size());
    r.add(maximumDistance);
    r.add(std::uint32_t(keeps_secondary()));
    r.add(std::uint32_t(allPartners));
    r.add(&domain);
    r.add(&scene);
    r.add(&mesh);
    r.add(voxels.origin());
    r.add(voxels.extent());
    r.add(voxels.voxelSize());
    for (const std::uint32_t c : voxels.counts()) r.add(c);
    r.add64(conductorsToPrecompute.size());
    for (const bool b : conductorsToPrecompute) r.add(std::uint32_t(b));
    for (const ConductorNode& node : nodes) {
      for (const float x : {node.box.xmin, node.box.ymin, node.box.zmin, node.box.xmax, node.box.ymax, node.box.zmax})
        r.add(x);
      r.add64(node.element_ranges.size());
      r.add64(node.edges.size());
      for (const ConductorEdge& edge : node.edges) r.element(mesh.m_halfedges, edge.halfedge, edge.convex);
      r.add64(node.faces.size());
      for (const kest_Face* f : node.faces) r.element(mesh.m_faces, f, false);
    }
    r.add64(entities.size());
    for (const std::uint32_t q : entities) r.add(q);
    for (int k = 0; k < asked; ++k) {
      r.add(std::uint32_t(related[std::size_t(k)]));
      r.add64(partnerSets[std::size_t(k)].size());
      for (const int c : partnerSets[std::size_t(k)]) r.add(std::uint32_t(c));
    }
    const PairIndexTable& indices = m_graph.ConductorPrecomputationsIndices;
    r.add64(indices.size());
    for (std::size_t q = 0; q < indices.size(); ++q) {
      r.add64(indices.partners(q).size());
      for (const auto& [b, index] : indices.partners(q)) {
        r.add(b);
        r.add(std::uint32_t(index));
      }
    }
    // A record as the pair table leaves it (nothing but its two distances set) in three words.
    const ConductorPrecomputation fresh;
    const auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
    r.add64(records.size());
    for (const ConductorPrecomputation& p : records) {
      r.add(p.distance);
      r.add(p.minimum_distance_to_consider);
      const bool plain = std::memcmp(&p.unobstructed_minimum, &fresh.unobstructed_minimum, sizeof(double)) == 0 &&
                         same(p.first_point, fresh.first_point) && same(p.second_point, fresh.second_point) &&
                         p.first_element == fresh.first_element && p.second_element == fresh.second_element &&
                         p.secondaries.empty();
      r.add(std::uint32_t(plain));
      if (plain) continue;
      r.add(p.unobstructed_minimum);
      r.add(p.first_point);
      r.add(p.second_point);
      r.add(std::uint32_t(p.first_element));
      r.add(std::uint32_t(p.second_element));
      r.add64(p.secondaries.size());
      for (const ConductorSecondary& c : p.secondaries) {
        r.add(c.distance);
        r.add(c.first_point);
        r.add(c.second_point);
        r.add(std::uint32_t(c.first_element));
        r.add(std::uint32_t(c.second_element));
      }
    }
  }
  if (takes) {
    const std::shared_ptr<OverlapHandover> given = overlapHandover;
    // The last group pass frees what the base pass kept.
    const std::set<int> groups = ecadContext.groups();
    if (groups.empty() || ecadContext.current() >= *groups.rbegin()) overlapHandover.reset();
    if (given->reads.words == reads->words) {
      for (const auto& [index, record] : given->changed) records[index] = record;
      ++handedOver;
      return;
    }
  }

  OverlapRecording recording(records.size());
  recording.factor = overlapSkipFactor;
  const auto& nodes = m_graph.ConductorNodes;
  // Face boxes hold for the scene's triangles only when the scene is built from the mesh and
  // every corner is a number.
  const bool boxes = overlapSkip && scene.uses_compact_mesh() &&
                     std::all_of(mesh.m_vertices.begin(), mesh.m_vertices.end(), [](const kest_Vertex& v) {
                       return std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
                              std::isfinite(v.position.z);
                     });
  // Each conductor's face boxes, made when a partner first needs them.
  std::vector<std::vector<SegmentBox>> boxesOf(boxes ? nodes.size() : 0);
  std::vector<char> boxed(boxesOf.size(), 0);
  std::vector<BoxBuckets::Box> bucketed;
  const std::set<int> none;
  // Entities in index order; the edges of an entity run in parallel only when they are many
  // (a few dozen edges do not pay for a parallel region).
  for (std::size_t k = 0; k < entities.size(); ++k) {
    if (is_cancelled()) break;
    const std::uint32_t q = entities[k];
    if (!allPartners && !related[k]) continue;
    const std::set<int>& partners = allPartners ? none : partnerSets[k];
    taking_part_partners(m_graph.ConductorPrecomputationsIndices, m_graph.ConductorPrecomputations, q,
                         std::nullopt, recording.partners);
    recording.fewPartners = recording.partners.size() <= OverlapRecording::kFewPartners;
    const int edges = int(nodes[q].edges.size());
    // The partners' faces are boxed when they are not many beside the edges that ask (each
    // edge's search costs far more than a box), none of them belongs to a virtual net and
    // none is this entity's own.
    std::size_t partnerFaces = 0;
    bool boxable = boxes;
    for (const std::uint32_t c : recording.partners) {
      if (!boxable) break;
      boxable = c != q && c < nodes.size() && nodes[c].element_ranges.empty();
      if (boxable) partnerFaces += nodes[c].faces.size();
    }
    recording.skipping = boxable && partnerFaces <= 4 * std::size_t(edges);
    if (recording.skipping) {
      bucketed.clear();
      recording.faceBoxes.clear();
      recording.largest = 0.0;
      for (const std::uint32_t c : recording.partners) {
        if (!boxed[c]) {
          boxesOf[c].resize(nodes[c].faces.size());
          KestUtil::dynamic_for(int(nodes[c].faces.size()), 64, nodes[c].faces.size() >= 4096, [&](int f) {
            boxesOf[c][std::size_t(f)] = triangle_box(mesh, *nodes[c].faces[std::size_t(f)]);
          });
          boxed[c] = 1;
        }
        for (const SegmentBox& b : boxesOf[c]) {
          const auto id = std::uint32_t(recording.faceBoxes.size());
          recording.faceBoxes.push_back(b);
          // An empty box (no triangle in the scene) is left out of the buckets: it meets nothing.
          if (!(b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1] && b.lo[2] <= b.hi[2])) continue;
          for (int a = 0; a < 3; ++a) recording.largest = std::max({recording.largest, std::fabs(b.lo[a]), std::fabs(b.hi[a])});
          bucketed.push_back({id, KestMath::Vec3d(b.lo[0], b.lo[1], b.lo[2]), KestMath::Vec3d(b.hi[0], b.hi[1], b.hi[2])});
        }
      }
      recording.buckets.clear();
      recording.buckets.build(bucketed);
    }
    KestUtil::dynamic_for(edges, 1, edges >= kParallelElements, [&](int j) {
      if (is_cancelled()) return;
      if (recording.skipping) {
        const kest_Halfedge& h = *nodes[q].edges[std::size_t(j)].halfedge;
        if (recording.offEveryFace(h.origin->position, h.twin->origin->position)) {
          recording.skipped.fetch_add(1, std::memory_order_relaxed);
          return;
        }
      }
      edgeThroughFaceOverlaps(q, std::uint32_t(j), partners, allPartners, recording);
    });
  }
  overlapEdgesSkipped += recording.skipped.load(std::memory_order_relaxed);
  if (gives && !is_cancelled()) {
    auto kept = std::make_shared<OverlapHandover>();
    kept->reads = std::move(*reads);
    kept->reads.words.shrink_to_fit();
    // Every write of the stage sets the unobstructed minimum to 0 first; a record that held 0
    // before and was written further holds a crossing of the stage.
    for (std::size_t index = 0; index < records.size(); ++index) {
      const ConductorPrecomputation& p = records[index];
      const bool held = recording.held[index].load(std::memory_order_relaxed) != OverlapRecording::kNone;
      if (held || std::memcmp(&p.unobstructed_minimum, &minimaBefore[index], sizeof(double)) != 0)
        kept->changed.emplace_back(index, p);
    }
    overlapHandover = std::move(kept);
  }
}

struct ClearanceImpl::PairRecording {
  PairRecording(std::size_t records, const std::vector<ConductorNode>& nodes,
                const KestGeometry::KestMesh& mesh, bool sceneOfMesh) {
    Tables kept = spares().take();
    swapTables(kept);
    guards.assign(records, Guard{});
    for (std::size_t k = 0; k < std::min(records, tallies.size()); ++k) tallies[k].clear();
    tallies.resize(records);
    faceOffset.clear();
    edgeOffset.clear();
    faceOffset.reserve(nodes.size() + 1);
    faceOffset.push_back(0);
    for (const ConductorNode& node : nodes) faceOffset.push_back(faceOffset.back() + node.faces.size());
    edgeOffset.reserve(nodes.size() + 1);
    edgeOffset.push_back(0);
    for (const ConductorNode& node : nodes) edgeOffset.push_back(edgeOffset.back() + node.edges.size());
    // Every place below the offsets is written by the loop: kept tables only grow, so that
    // a computation like the last one sets up no entries on this thread.
    growTo(faceBoxes, faceOffset.back());
    growTo(edgeBoxes, edgeOffset.back());
    allEdges.assign(nodes.size(), SegmentBox::none());
    growTo(kernelEdges, edgeOffset.back());
    for (int l = 0; l < kLevels; ++l) {
      std::vector<std::size_t>& offset = blockOffset[l];
      offset.clear();
      offset.reserve(nodes.size() + 1);
      offset.push_back(0);
      for (const ConductorNode& node : nodes) offset.push_back(offset.back() + blocks(l, node.edges.size()));
      blockBoxes[l].assign(offset.back(), SegmentBox::none());
    }
    // Each node fills its own places.
    const std::ptrdiff_t count = std::ptrdiff_t(nodes.size());
#pragma omp parallel for schedule(dynamic, 16) if (count >= kParallelRecords)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      const ConductorNode& node = nodes[std::size_t(i)];
      // Virtual-net faces belong to their own meshes, and a scene built from the parts holds
      // other triangles: no box, never passed over.
      const bool own = sceneOfMesh && node.element_ranges.empty();
      std::size_t f = faceOffset[std::size_t(i)];
      for (const kest_Face* face : node.faces) faceBoxes[f++] = own ? triangleBox(mesh, *face) : SegmentBox();
      std::size_t k = edgeOffset[std::size_t(i)];
      for (const ConductorEdge& e : node.edges) {
        const kest_Halfedge& h = *e.halfedge;
        const bool ends = h.origin != nullptr && ((h.twin != nullptr && h.twin->origin != nullptr) ||
                                                  (h.next != nullptr && h.next->origin != nullptr));
        edgeBoxes[k] = ends ? SegmentBox(h.origin->position, end_vertex(h).position) : SegmentBox();
        kernelEdges[k] = ends ? std::optional<KernelEdge>(kernel_edge(mesh, h)) : std::nullopt;
        allEdges[std::size_t(i)].hold(edgeBoxes[k]);
        ++k;
      }
      // Each run's union from the runs (or edges) a level below.
      const std::size_t edges = node.edges.size();
      for (int l = 0; l < kLevels; ++l) {
        const std::size_t first = blockOffset[l][std::size_t(i)];
        const std::size_t below = l == 0 ? edges : blocks(l - 1, edges);
        for (std::size_t j = 0; j < below; ++j) {
          const SegmentBox& part = l == 0 ? edgeBoxes[edgeOffset[std::size_t(i)] + j]
                                          : blockBoxes[l - 1][blockOffset[l - 1][std::size_t(i)] + j];
          blockBoxes[l][first + (j >> kBlockBits)].hold(part);
        }
      }
    }
  }
  template <class T>
  static void growTo(std::vector<T>& table, std::size_t size) {
    if (table.size() < size) table.resize(size);
  }
  // Runs of a conductor's edges in index order, aligned from its first edge: level l holds
  // runs of 2^(kBlockBits (l + 1)) edges, each with the box of all its edge boxes.
  static constexpr int kLevels = 3;
  static constexpr unsigned kBlockBits = 4;
  static std::size_t blocks(int level, std::size_t edges) {
    const unsigned shift = kBlockBits * unsigned(level + 1);
    return (edges + (std::size_t(1) << shift) - 1) >> shift;
  }
  const SegmentBox& blockBox(int level, std::uint32_t conductor, std::size_t block) const {
    return blockBoxes[level][blockOffset[level][conductor] + block];
  }
  // The edges of `conductor` from `edge` on whose boxes lie within the bound of `box` (squared
  // gap at most `boundSquared`), up to 64 from the first (first is the edge count when none
  // does). A run whose box lies beyond `runBoundSquared` is passed over whole: with the two
  // bounds equal, each of its edges lies beyond the bound too, bit for bit (the squared gap to
  // a run's box is at most that to each box in it), and the answer is the one edge after edge
  // would give. The scan resumes where it stopped, so the edges kept are those of one scan.
  // `runs` tells whether the box is finite: a box that is not is judged edge by edge.
  ClearanceVoxels::KeptRun keptWithin(const SegmentBox& box, bool runs, double boundSquared,
                                      double runBoundSquared, std::uint32_t conductor,
                                      std::uint32_t edge) const {
    static_assert(kLevels == 3, "one step per level below");
    const std::size_t count = edgeOffset[conductor + 1] - edgeOffset[conductor];
    const SegmentBox* const boxes = edgeBoxes.data() + edgeOffset[conductor];
    const SegmentBox* const level[kLevels] = {blockBoxes[0].data() + blockOffset[0][conductor],
                                              blockBoxes[1].data() + blockOffset[1][conductor],
                                              blockBoxes[2].data() + blockOffset[2][conductor]};
    constexpr std::size_t kRun = std::size_t(1) << kBlockBits;
    // The edges a run beyond the run bound passes over from e (at the start of a run), the
    // largest level first; 0 when none is.
    const auto skipAt = [&](std::size_t e) -> std::size_t {
      if (!runs || (e & (kRun - 1)) != 0) return 0;
      for (int l = kLevels - 1; l >= 0; --l) {
        const unsigned shift = kBlockBits * unsigned(l + 1);
        if ((e & ((std::size_t(1) << shift) - 1)) != 0) continue;
        if (box.squaredGap(level[l][e >> shift]) > runBoundSquared) return std::size_t(1) << shift;
      }
      return 0;
    };
    // The first edge kept from `edge` on, count when none is.
    std::size_t first = edge;
    while (first < count) {
      if (const std::size_t skip = skipAt(first)) {
        first += skip;
        continue;
      }
      if (!(box.squaredGap(boxes[first]) > boundSquared)) break;
      ++first;
    }
    if (first >= count) return {std::uint32_t(count), std::uint32_t(count), 0};
    // The other 63 in one scan, by the same steps.
    std::uint64_t mask = 1;
    const std::size_t stop = std::min(count, first + 64);
    std::size_t e = first + 1;
    while (e < stop) {
      if (const std::size_t skip = skipAt(e)) {
        e += skip;
        continue;
      }
      if (!(box.squaredGap(boxes[e]) > boundSquared)) mask |= std::uint64_t(1) << (e - first);
      ++e;
    }
    return {std::uint32_t(first), std::uint32_t(std::min(e, count)), mask};
  }
  // The box of all of a conductor's edge boxes: its squared gap to a box is at most that of
  // each edge box, bit for bit (each coordinate difference only grows from it).
  const SegmentBox& edgesBox(std::uint32_t conductor) const { return allEdges[conductor]; }
  const SegmentBox& edgeBox(std::uint32_t conductor, std::uint32_t edge) const {
    return edgeBoxes[edgeOffset[conductor] + edge];
  }
  // The edge's closest-point record; none for an edge without both ends.
  const std::optional<KernelEdge>& kernelEdge(std::uint32_t conductor, std::uint32_t edge) const {
    return kernelEdges[edgeOffset[conductor] + edge];
  }
  // True when `w` lies so far from the triangles of the conductor's face and of its partner
  // that the surface test cannot find it on them: each of its probes runs within 0.01 of the
  // point, 0.01 either way along the normal (float rounding of the scene covered).
  bool offFace(std::uint32_t conductor, std::uint32_t face, const Vec3& w) const {
    const SegmentBox& b = faceBoxes[faceOffset[conductor] + face];
    const double c[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
      const double margin = surface_margin(c[k], b.lo[k], b.hi[k]);
      if (c[k] < b.lo[k] - margin || c[k] > b.hi[k] + margin) return true;
    }
    return false;
  }
  static SegmentBox triangleBox(const KestGeometry::KestMesh& mesh, const kest_Face& f) {
    return triangle_box(mesh, f);
  }
  // A record's lock and where its connection came from, on a cache line of its own: threads
  // running neighbouring entities record into neighbouring records.
  struct alignas(64) Guard {
    KestUtil::SpinLock lock;
    Arrival held = kNoArrival;
  };
  std::vector<Guard> guards;
  std::vector<SecondaryTally> tallies;
  // The box of every conductor edge, node after node.
  std::vector<std::size_t> edgeOffset;
  std::vector<SegmentBox> edgeBoxes;
  std::vector<SegmentBox> allEdges;  // per node
  std::vector<std::optional<KernelEdge>> kernelEdges;
  std::vector<std::size_t> blockOffset[kLevels];  // per level, per node
  std::vector<SegmentBox> blockBoxes[kLevels];
  // The box of the triangles of every conductor face with its partner, node after node.
  std::vector<std::size_t> faceOffset;
  std::vector<SegmentBox> faceBoxes;
  // The connections passed over as blind.
  std::atomic<std::size_t> blindPassed{0};

  PairRecording(const PairRecording&) = delete;
  PairRecording& operator=(const PairRecording&) = delete;
  ~PairRecording() {
    Tables kept;
    swapTables(kept);
    spares().give(std::move(kept));
  }

 private:
  // The tables' storage, handed on from one computation to the next: fresh tables would
  // fault in their pages on the calling thread while the others wait for the loop.
  struct Tables {
    std::vector<Guard> guards;
    std::vector<SecondaryTally> tallies;
    std::vector<std::size_t> edgeOffset, faceOffset;
    std::vector<SegmentBox> edgeBoxes, faceBoxes, allEdges;
    std::vector<std::optional<KernelEdge>> kernelEdges;
  };
  static SpareStorage<Tables>& spares() {
    static auto* const kept = new SpareStorage<Tables>;  // never destroyed, as the memo's
    return *kept;
  }
  void swapTables(Tables& t) {
    guards.swap(t.guards);
    tallies.swap(t.tallies);
    edgeOffset.swap(t.edgeOffset);
    faceOffset.swap(t.faceOffset);
    edgeBoxes.swap(t.edgeBoxes);
    faceBoxes.swap(t.faceBoxes);
    allEdges.swap(t.allEdges);
    kernelEdges.swap(t.kernelEdges);
  }
};

struct ClearanceImpl::VertexMemo {
  // The surface test retries beside the point only for gaps below this: above it the answer
  // depends on the point and the face alone.
  static constexpr double kRetryGap = 0.01;
  struct Key {
    int face;
    bool retries;
    double point[3];
    bool operator==(const Key& o) const {
      return face == o.face && retries == o.retries &&
             std::memcmp(point, o.point, sizeof(point)) == 0;
    }
  };
  static Key key(int face, const Vec3& w, double gap) {
    return {face, !(gap >= kRetryGap), {w.x, w.y, w.z}};
  }
  static std::uint64_t hash(const Key& k) {
    std::uint64_t h = (std::uint64_t(std::uint32_t(k.face)) << 1 | std::uint64_t(k.retries)) *
                      0x9E3779B97F4A7C15ull;
    for (const double c : k.point) {
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof(bits));
      h = (h ^ bits) * 0x100000001B3ull;
    }
    return h ^ (h >> 29);
  }
  // The scene's answer for `w` on `f` with gap `gap`, asked once per key (the same bits give
  // the same answer: the scene is read-only during the stage).
  bool onSurface(const MeshRayScene& scene, const Vec3& w, const kest_Face& f, double gap) {
    const Key k = key(f.id, w, gap);
    const std::uint64_t h = hash(k);
    const auto [answer, fresh] = answers.try_emplace(k, h, false);
    if (fresh) *answer = scene.is_on_surface(w, f, gap);
    return *answer;
  }
  // Starts entity p: its partners are the same for all its vertices (whether a record takes
  // part stays the same through the stage).
  void begin(const PairIndexTable& indices, const std::vector<ConductorPrecomputation>& records,
             std::uint32_t p) {
    taking_part_partners(indices, records, p, std::nullopt, partners);
    answers.clear();
  }

  std::vector<std::uint32_t> partners;
  KestUtil::StampedHashTable<Key, bool> answers;
};

void ClearanceImpl::vertexToFaceDistances(std::uint32_t p, std::uint32_t vertex,
                                          PairRecording& recording, VertexMemo& memo) {
  const auto& nodes = m_graph.ConductorNodes;
  const kest_Vertex& v = *nodes[p].vertices[vertex];
  const Vec3& pos = v.position;
  const bool inDomain = domain.contains_point(pos);
  const double m = maximumDistance;
  const bool keepSecondary = keeps_secondary();
  std::vector<ConductorElement>& faces = clearance_pair_scratch_elements();
  faces.clear();
  voxels.collectConductorFacesAroundPoint(faces, pos, p, m, memo.partners);
  const PairIndexTable::Row records = m_graph.ConductorPrecomputationsIndices[p];
  // The keys come conductor by conductor: the record is looked up once per conductor (whether
  // it takes part stays the same through the stage: its distance only falls, from m at most).
  std::uint32_t lastConductor = 0;
  int index = -1;
  std::uint32_t position = 0;
  for (const ConductorElement& key : faces) {
    if (is_cancelled()) return;
    ++position;
    const std::uint32_t a = key.conductor;
    if (position == 1 || a != lastConductor) {
      lastConductor = a;
      index = records[a];
      if (index >= 0 && !taking_part(m_graph.ConductorPrecomputations[std::size_t(index)])) index = -1;
    }
    if (index < 0) continue;  // far apart or not taking part
    ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
    const kest_Face& f = *nodes[a].faces[key.element];
    double t = Vec3::dot(f.normal, pos) - f.plane_distance();
    if (t < r.minimum_distance_to_consider || t > m) continue;
    const bool onCylinder = f.type == KestGeometry::Cylinder && f.surface >= 0 &&
                            std::size_t(f.surface) < mesh.m_surfaces.size();
    // Without secondaries a plane connection that lowers neither distance changes nothing.
    if (!keepSecondary && !onCylinder && !(t < load(r.unobstructed_minimum)) && t > load(r.distance)) {
      continue;
    }
    const Vec3 w = pos - t * f.normal;
    if (recording.offFace(a, key.element, w) || !memo.onSurface(scene, w, f, t)) continue;
    Vec3 q = w;
    if (onCylinder) {
      q = closest_point_on_cylinder(w, mesh.m_surfaces[std::size_t(f.surface)]);
      t = (pos - q).length();
    }
    bool blocked = true;
    if (inDomain && domain.contains_point(q)) blocked = lineOfSight.blocked_vertex_face(v, f, w);
    // A blocked connection changes only a lower unobstructed minimum (which only falls).
    if (blocked && !(t < load(r.unobstructed_minimum))) continue;
    const Candidate c = ordered(t, p < a, pos, vertex_primitive(mesh, v.id), q,
                                face_primitive(mesh, f.id), blocked);
    PairRecording::Guard& g = recording.guards[std::size_t(index)];
    const std::lock_guard<KestUtil::SpinLock> guard(g.lock);
    record(r, c, keeps_secondary(), debugModules.statistics(), std::size_t(index), g.held,
           Arrival{p, 0, vertex, position},
           recording.tallies[std::size_t(index)]);
  }
}

namespace {

// A sight answer, with where the connection went: the pair record and the index of its
// secondary (kNoEntry when it was not stored).
struct Sight {
  bool blocked;
  std::int32_t record;
  std::uint32_t entry;
};

// Sight answers by key, emptied for each entity without touching the storage.
template <class Key>
using SightTable = KestUtil::StampedHashTable<Key, Sight>;

}  // namespace

// The answers a thread's sight memo keeps of each kind before it starts afresh: most answers
// are asked again from the same edge or the next few, and a memo that stays within the
// processor's nearer caches answers faster than a larger one that finds a few more.
constexpr std::size_t kRunMemoAnswers = 4096;

struct ClearanceImpl::SightMemo {
  // A connection with an end inside an edge: the conductor, both elements and both points.
  struct Key {
    std::uint32_t conductor;
    EncodedPrimitive first, second;
    double coordinates[6];
    bool operator==(const Key& o) const {
      return conductor == o.conductor && first == o.first && second == o.second &&
             std::memcmp(coordinates, o.coordinates, sizeof(coordinates)) == 0;
    }
  };
  static std::uint64_t hash(const Key& k) {
    std::uint64_t h = (std::uint64_t(k.conductor) * 0x9E3779B97F4A7C15ull) ^ k.first;
    h = (h * 0x9E3779B97F4A7C15ull) ^ k.second;
    for (const double c : k.coordinates) {
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof(bits));
      h = (h ^ bits) * 0x100000001B3ull;
    }
    return h ^ (h >> 29);
  }
  // Two vertices: their ids say everything (both points are the vertex positions).
  static std::uint64_t vertexPair(EncodedPrimitive v, EncodedPrimitive w) {
    return (std::uint64_t(v) << 32) | w;
  }
  static std::uint64_t hash(std::uint64_t pair) {
    const std::uint64_t h = pair * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }

  void clear() {
    edges.clear();
    vertices.clear();
    partnersOf = partnersRun = ~std::uint32_t(0);
  }

  SightTable<Key> edges;
  SightTable<std::uint64_t> vertices;
  KestUtil::SpinLock lock;
  // Only one thread uses this memo, running its edges in ascending order: no lock needed, and
  // a connection seen again always arrives after its first arrival.
  bool inOrder = false;
  // Past this many answers of a kind the memo starts afresh.
  std::size_t limit = 1;
  // The partners of the run of edges last asked (whether a record takes part stays the same
  // through the stage).
  std::uint32_t partnersOf = ~std::uint32_t(0), partnersRun = ~std::uint32_t(0);
  std::vector<std::uint32_t> runPartners;

  // Whether a conductor vertex is blind toward a run of a partner's edges: the answer depends
  // only on the vertex and the run's box, which stay the same through the stage, and a vertex
  // ends several neighbouring edges. Kept in a table of 65,536 places (1 MB), each holding its
  // last key.
  struct BlindAnswer {
    std::uint32_t vertex = ~std::uint32_t(0), conductor = 0, run = 0;
    std::uint8_t answer = 0;
  };
  static constexpr std::size_t kBlindAnswers = 65536;
  std::vector<BlindAnswer> blindAnswers;
  BlindAnswer& blindAnswer(std::uint32_t vertex, std::uint32_t conductor, std::uint32_t run) {
    if (blindAnswers.empty()) blindAnswers.resize(kBlindAnswers);
    const std::uint64_t h = ((std::uint64_t(vertex) << 32) ^ (std::uint64_t(conductor) << 16) ^ run) *
                            0x9E3779B97F4A7C15ull;
    return blindAnswers[std::size_t(h >> 48) & (kBlindAnswers - 1)];
  }
};

void ClearanceImpl::edgeToEdgeDistances(std::uint32_t p, std::uint32_t edge,
                                        PairRecording& recording, SightMemo& memo) {
  const auto& nodes = m_graph.ConductorNodes;
  const kest_Halfedge& e = *nodes[p].edges[edge].halfedge;
  const double m = maximumDistance;
  const std::uint32_t nV = std::uint32_t(mesh.m_vertices.size());
  const SegmentBox& eBox = recording.edgeBox(p, edge);
  // Boxes farther apart than this hold no pair of points within m, rounding included.
  const double reach = m + 1e-6 * (1.0 + m);
  const double reachSquared = reach * reach;
  std::vector<std::uint32_t>& partners = clearance_pair_scratch_partners();
  // A partner whose edges' box lies beyond reach of the edge's box has every edge beyond it:
  // its keys would all be passed over below (and the keys of each partner come in one run, so
  // the others keep their order among themselves, and their positions within a run differ by
  // the same count). A conductor with many partners (a plane) would otherwise have the cells
  // of every partner edge judged for each of its edges.
  // Likewise each partner edge whose box lies beyond reach is passed over before its cells
  // are judged (leaving out keys that are passed over anyway keeps the others' order).
  // Runs of edges are passed over likewise, the partner edges by their runs and the partners
  // by a run of this conductor's edges (the partners of the run that holds this edge, kept
  // for its other edges): a partner beyond reach of the run's box is beyond reach of each of
  // its edges.
  const double bound = edgePartnerBound * reach;
  const double runBound = edgeRunBound * bound;
  struct Beyond {
    const PairRecording* recording;
    const SegmentBox* box;
    bool finite;
    double boundSquared;
    double runBoundSquared;
  } beyond{&recording, &eBox, eBox.finite(), bound * bound, runBound * runBound};
  const std::uint32_t run = edge >> PairRecording::kBlockBits;
  if (memo.partnersOf != p || memo.partnersRun != run) {
    taking_part_partners(m_graph.ConductorPrecomputationsIndices, m_graph.ConductorPrecomputations, p, p,
                         memo.runPartners);
    if (bound < kInfinity && eBox.finite()) {
      const SegmentBox& runBox = recording.blockBox(0, p, run);
      memo.runPartners.erase(std::remove_if(memo.runPartners.begin(), memo.runPartners.end(),
                                            [&](std::uint32_t b) {
                                              return runBox.squaredGap(recording.edgesBox(b)) >
                                                     beyond.runBoundSquared;
                                            }),
                             memo.runPartners.end());
    }
    memo.partnersOf = p;
    memo.partnersRun = run;
  }
  partners.assign(memo.runPartners.begin(), memo.runPartners.end());
  ClearanceVoxels::KeyTest passedOver{nullptr, nullptr, nullptr};
  if (bound < kInfinity) {
    partners.erase(std::remove_if(partners.begin(), partners.end(),
                                  [&](std::uint32_t b) {
                                    return eBox.squaredGap(recording.edgesBox(b)) > beyond.boundSquared;
                                  }),
                   partners.end());
    passedOver.context = &beyond;
    passedOver.passed = [](const void* context, std::uint32_t b, std::uint32_t element) {
      const Beyond& x = *static_cast<const Beyond*>(context);
      return x.box->squaredGap(x.recording->edgeBox(b, element)) > x.boundSquared;
    };
    passedOver.next = [](const void* context, std::uint32_t b, std::uint32_t element) {
      const Beyond& x = *static_cast<const Beyond*>(context);
      return x.recording->keptWithin(*x.box, x.finite, x.boundSquared, x.runBoundSquared, b, element);
    };
  }
  std::vector<ConductorElement>& edges = clearance_pair_scratch_elements();
  edges.clear();
  voxels.collectConductorEdgesAroundConductorEdge(edges, e, p, m, partners, passedOver);
  // The search kept only keys within the bound, by the same gap: within reach as well when
  // the bound is no larger.
  const bool withinReach = passedOver.next != nullptr && bound <= reach && voxels.conductorElementCellsIndexed();
  const bool keepSecondary = keeps_secondary();
  const std::optional<KernelEdge>& eKernel = recording.kernelEdge(p, edge);
  const PairIndexTable::Row records = m_graph.ConductorPrecomputationsIndices[p];
  // Whether every test from this edge's start, its end or a point inside it toward the run of
  // partner edges at hand answers blocked (every connection runs into the body there and
  // none can slide over a common face), asked once per run and end: a blocked connection no
  // nearer than the unobstructed minimum changes nothing.
  enum : std::uint8_t { kUnasked, kBlind, kSeeing };
  struct BlindRun {
    std::uint32_t conductor = ~std::uint32_t(0), run = ~std::uint32_t(0);
    std::uint8_t answer[3] = {kUnasked, kUnasked, kUnasked};  // start, end, inside
  } blindRun;
  bool facesKnown[3] = {false, false, false}, facesMade[3] = {false, false, false};
  thread_local std::vector<std::pair<Vec3, Vec3>> blindFaces[3];
  const bool blindAsked = blindPartnerRuns && eKernel && eBox.finite();
  // The answer from end k toward run `run` of conductor b, asked afresh (kept out of the key
  // loop, which only reads the answers).
  const auto askBlind = [&](int k, std::uint32_t b, std::uint32_t run) __attribute__((noinline)) {
    // A vertex's answer may be known from an edge before.
    SightMemo::BlindAnswer* kept = nullptr;
    if (k < 2 && memo.inOrder) {
      const std::uint32_t vertex = k == 0 ? eKernel->start : eKernel->end;
      kept = &memo.blindAnswer(vertex, b, run);
      if (kept->vertex == vertex && kept->conductor == b && kept->run == run) return kept->answer;
      *kept = {vertex, b, run, kSeeing};
    }
    std::uint8_t answer = kSeeing;
    if (!facesMade[k]) {
      facesMade[k] = true;
      facesKnown[k] = k == 2 ? lineOfSight.edge_face_boxes(e, blindFaces[k])
                             : lineOfSight.ring_face_boxes(mesh.m_vertices[k == 0 ? eKernel->start : eKernel->end],
                                                           blindFaces[k]);
    }
    const SegmentBox& to = recording.blockBox(0, b, run);
    if (facesKnown[k] && to.finite()) {
      const Vec3 lo(to.lo[0], to.lo[1], to.lo[2]), hi(to.hi[0], to.hi[1], to.hi[2]);
      const bool blind =
          k == 2 ? lineOfSight.edge_blind_toward_box(e, Vec3(eBox.lo[0], eBox.lo[1], eBox.lo[2]),
                                                     Vec3(eBox.hi[0], eBox.hi[1], eBox.hi[2]), blindFaces[k], lo, hi)
                 : lineOfSight.vertex_blind_toward_box(mesh.m_vertices[k == 0 ? eKernel->start : eKernel->end],
                                                       blindFaces[k], lo, hi);
      if (blind) answer = kBlind;
    }
    if (kept != nullptr) kept->answer = answer;
    return answer;
  };
  const auto blindToward = [&](std::uint32_t b, std::uint32_t element, EncodedPrimitive xe) {
    const int k = xe == eKernel->start ? 0 : xe == eKernel->end ? 1 : xe < nV ? -1 : 2;
    if (k < 0) return false;
    const std::uint32_t run = element >> PairRecording::kBlockBits;
    if (b != blindRun.conductor || run != blindRun.run) blindRun = {b, run, {kUnasked, kUnasked, kUnasked}};
    std::uint8_t& answer = blindRun.answer[k];
    if (answer == kUnasked) answer = askBlind(k, b, run);
    return answer == kBlind;
  };
  // Whether a point lies outside the box of every face around this edge's start or end (so
  // that no vertex there shares a face with the end).
  const auto apartFrom = [&](EncodedPrimitive xe, const Vec3& q) {
    if (!eKernel) return false;
    const int k = xe == eKernel->start ? 0 : xe == eKernel->end ? 1 : -1;
    if (k < 0) return false;
    if (!facesMade[k]) {
      facesMade[k] = true;
      facesKnown[k] = lineOfSight.ring_face_boxes(mesh.m_vertices[xe], blindFaces[k]);
    }
    if (!facesKnown[k]) return false;
    for (const auto& [lo, hi] : blindFaces[k]) {
      if (!(q.x < lo.x || q.x > hi.x || q.y < lo.y || q.y > hi.y || q.z < lo.z || q.z > hi.z)) return false;
    }
    return true;
  };
  // The keys come conductor by conductor: the record is looked up once per conductor (whether
  // it takes part stays the same through the stage: its distance only falls, from m at most).
  std::uint32_t lastConductor = 0;
  int index = -1;
  std::uint32_t position = 0;
  std::size_t blindPassed = 0;  // counted in the recording at the end (not when cancelled)
  for (const ConductorElement& key : edges) {
    if (is_cancelled()) return;
    ++position;
    const std::uint32_t b = key.conductor;
    if (position == 1 || b != lastConductor) {
      lastConductor = b;
      index = records[b];
      if (index >= 0 && !taking_part(m_graph.ConductorPrecomputations[std::size_t(index)])) index = -1;
    }
    if (index < 0) continue;  // far apart or not taking part
    ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
    if (!withinReach && eBox.squaredGap(recording.edgeBox(b, key.element)) > reachSquared) continue;
    const kest_Halfedge& f = *nodes[b].edges[key.element].halfedge;
    Vec3 x, y;
    EncodedPrimitive xe = kInvalidPrimitive, ye = kInvalidPrimitive;
    const std::optional<KernelEdge>& fKernel = recording.kernelEdge(b, key.element);
    const double l = eKernel && fKernel ? edge_edge_closest_points(*eKernel, *fKernel, x, xe, y, ye)
                                        : edge_edge_closest_points(mesh, e, f, x, xe, y, ye);
    if (l < r.minimum_distance_to_consider || l > m) continue;
    // Without secondaries a connection that lowers neither distance changes nothing, whatever
    // its sight (both distances only fall).
    if (!keepSecondary && !(l < load(r.unobstructed_minimum)) && l > load(r.distance)) continue;
    if (blindAsked && !(l < load(r.unobstructed_minimum)) && blindToward(b, key.element, xe)) {
      ++blindPassed;
      continue;
    }
    bool blocked = true;
    const bool xv = xe < nV;
    const bool yv = ye < nV;
    // A connection from or to a vertex recurs with the vertex's other edges: same ends, same
    // elements, same answer.
    const bool both = xv && yv;
    SightMemo::Key sight;
    std::uint64_t pair = 0, sightHash = 0;
    if (both) {
      pair = SightMemo::vertexPair(xe, ye);
      sightHash = SightMemo::hash(pair);
    } else if (xv || yv) {
      sight = {b, xe, ye, {x.x, x.y, x.z, y.x, y.y, y.z}};
      sightHash = SightMemo::hash(sight);
    }
    bool known = false;
    if (xv || yv) {
      Sight answer{};
      bool found = false;
      {
        std::unique_lock<KestUtil::SpinLock> guard(memo.lock, std::defer_lock);
        if (!memo.inOrder) guard.lock();
        const Sight* kept = both ? memo.vertices.find(pair, sightHash) : memo.edges.find(sight, sightHash);
        if (kept != nullptr) {
          answer = *kept;
          found = true;
        }
      }
      if (found) {
        blocked = answer.blocked;
        known = true;
        // The same two vertices of the same record: the connection arrives again bit for bit
        // and after its first arrival, which set both distances at most this low and stored
        // it. It only counts once more.
        if (both && memo.inOrder && answer.entry != kNoEntry && answer.record == index) {
          const std::lock_guard<KestUtil::SpinLock> guard(recording.guards[std::size_t(index)].lock);
          recording.tallies[std::size_t(index)].addCopy(answer.entry);
          continue;
        }
      }
    }
    if (!known && domain.contains_point(x) && domain.contains_point(y)) {
      if (xv && yv) {
        // Without a face in common the faces around both vertices need not be gathered.
        const kest_Vertex& w = mesh.m_vertices[ye];
        blocked = apartFrom(xe, w.position) ? lineOfSight.blocked_vertex_vertex_apart(mesh.m_vertices[xe], w)
                                            : lineOfSight.blocked_vertex_vertex(mesh.m_vertices[xe], w);
      } else if (xv) {
        blocked = lineOfSight.blocked_vertex_edge(mesh.m_vertices[xe], f, y);
      } else if (yv) {
        blocked = lineOfSight.blocked_edge_vertex(e, x, mesh.m_vertices[ye]);
      } else {
        blocked = lineOfSight.blocked_edge_edge(e, x, f, y);
      }
    }
    // Lock only when the candidate can change the record.
    const bool useful = l < load(r.unobstructed_minimum) ||
                        (!blocked && (keeps_secondary() || l <= load(r.distance)));
    std::uint32_t entry = kNoEntry;
    if (useful) {
      PairRecording::Guard& g = recording.guards[std::size_t(index)];
      const std::lock_guard<KestUtil::SpinLock> guard(g.lock);
      entry = record(r, {l, x, y, xe, ye, blocked}, keeps_secondary(), debugModules.statistics(),
                     std::size_t(index), g.held, Arrival{p, 1, edge, position},
                     recording.tallies[std::size_t(index)]);
    }
    if (!known && (xv || yv)) {
      const Sight answer{blocked, index, entry};
      std::unique_lock<KestUtil::SpinLock> guard(memo.lock, std::defer_lock);
      if (!memo.inOrder) guard.lock();
      if (both) {
        if (memo.vertices.size() >= memo.limit) memo.vertices.clear();
        memo.vertices.try_emplace(pair, sightHash, answer);
      } else {
        if (memo.edges.size() >= memo.limit) memo.edges.clear();
        memo.edges.try_emplace(sight, sightHash, answer);
      }
    }
  }
  if (blindPassed > 0) recording.blindPassed.fetch_add(blindPassed, std::memory_order_relaxed);
}

void ClearanceImpl::precomputeConductorToConductorDistances() {
  const std::uint32_t n = std::min<std::uint32_t>(config->entity_count(),
                                                  std::uint32_t(m_graph.ConductorNodes.size()));
  PairRecording recording(m_graph.ConductorPrecomputations.size(), m_graph.ConductorNodes, mesh,
                          scene.uses_compact_mesh());
  // The searches below read the keys of a few partner conductors each.
  voxels.indexConductorElementCells();
  std::vector<std::uint32_t> entities;
  for (std::uint32_t p = 0; p < n; ++p) {
    if (p >= conductorsToPrecompute.size() || !conductorsToPrecompute[p]) continue;
    if (config->entity(p).has_virtual_nets()) continue;
    entities.push_back(p);
  }
  // The records keep what entities taken in index order would leave (equal distances go
  // to the earlier candidate), so the entities may run side by side. With few entities their
  // elements run in parallel instead, when they are many.
  const int threads = omp_get_max_threads();
  // One sight memo per thread, kept from entity to entity (their storage is reused).
  std::vector<SightMemo> memos(std::size_t(std::max(1, threads)));
  const auto elementsInParallel = [&](std::uint32_t p) {
    const int vertices = int(m_graph.ConductorNodes[p].vertices.size());
#pragma omp parallel if (vertices >= kParallelElements)
    {
      VertexMemo vertexMemo;
      vertexMemo.begin(m_graph.ConductorPrecomputationsIndices, m_graph.ConductorPrecomputations, p);
#pragma omp for schedule(dynamic, 1)
      for (int v = 0; v < vertices; ++v) {
        if (!is_cancelled()) vertexToFaceDistances(p, std::uint32_t(v), recording, vertexMemo);
      }
    }
    // Each thread takes runs of neighbouring edges, in ascending order, and keeps the sight
    // answers of its own runs: a shared memo would have the threads queue at its lock, while
    // most answers are asked again from the next edges of the same run. Every thread then runs
    // its edges in order, as a single thread would.
    const int edges = int(m_graph.ConductorNodes[p].edges.size());
    constexpr int kRun = 64;
    std::atomic<int> next{0};
#pragma omp parallel if (edges >= kParallelElements)
    {
      SightMemo& memo = memos[std::size_t(omp_get_thread_num()) % memos.size()];
      memo.clear();
      memo.inOrder = true;
      memo.limit = std::max<std::size_t>(1, std::min(sightMemoLimit, kRunMemoAnswers));
      for (int start = next.fetch_add(kRun); start < edges && !is_cancelled(); start = next.fetch_add(kRun)) {
        for (int e = start; e < std::min(edges, start + kRun) && !is_cancelled(); ++e) {
          edgeToEdgeDistances(p, std::uint32_t(e), recording, memo);
        }
      }
    }
  };
  if (int(entities.size()) > 1 && int(entities.size()) >= 4 * threads) {
    // An entity holding a large share of all elements (a plane) would keep one thread busy
    // long after the others: its elements run in parallel after the rest.
    std::size_t total = 0;
    const auto size = [&](std::uint32_t p) {
      return m_graph.ConductorNodes[p].vertices.size() + m_graph.ConductorNodes[p].edges.size();
    };
    for (const std::uint32_t p : entities) total += size(p);
    const std::size_t large = std::max<std::size_t>(4 * std::size_t(kParallelElements), total / (2 * std::size_t(threads)));
    std::vector<std::uint32_t> sideBySide, alone;
    for (const std::uint32_t p : entities) (threads > 1 && size(p) >= large ? alone : sideBySide).push_back(p);
    const int count = int(sideBySide.size());
    // Neighbouring entities share pair records: the entities taken side by side come from
    // parts of the list far apart (the list cut into one part per thread, taken in turn), so
    // that threads rarely record into the same records at the same time.
    const KestUtil::InterleavedRuns turns(count, threads);
#pragma omp parallel
    {
      // Emptied for each entity.
      SightMemo& memo = memos[std::size_t(omp_get_thread_num()) % memos.size()];
      memo.inOrder = true;
      memo.limit = std::max<std::size_t>(1, std::min(sightMemoLimit, kRunMemoAnswers));
      VertexMemo vertexMemo;
#pragma omp for schedule(dynamic, 1)
      for (int k = 0; k < turns.turns(); ++k) {
        const int slot = turns.item(k);
        if (slot < 0 || is_cancelled()) continue;
        const std::uint32_t p = sideBySide[std::size_t(slot)];
        memo.clear();
        const ConductorNode& node = m_graph.ConductorNodes[p];
        vertexMemo.begin(m_graph.ConductorPrecomputationsIndices, m_graph.ConductorPrecomputations, p);
        for (std::size_t v = 0; v < node.vertices.size() && !is_cancelled(); ++v) {
          vertexToFaceDistances(p, std::uint32_t(v), recording, vertexMemo);
        }
        for (std::size_t e = 0; e < node.edges.size() && !is_cancelled(); ++e) {
          edgeToEdgeDistances(p, std::uint32_t(e), recording, memo);
        }
      }
    }
    for (const std::uint32_t p : alone) {
      if (is_cancelled()) break;
      elementsInParallel(p);
    }
  } else {
    for (const std::uint32_t p : entities) {
      if (is_cancelled()) break;
      elementsInParallel(p);
    }
  }
  blindConnectionsSkipped += recording.blindPassed.load(std::memory_order_relaxed);
  std::vector<char> settled;
  dedupeSecondaries(&recording.tallies, &settled);
  // Without a cylinder face no end has a cylinder: the refinement would leave everything as is.
  const bool cylinders = std::any_of(mesh.m_faces.begin(), mesh.m_faces.end(), [](const kest_Face& f) {
    return f.type == KestGeometry::Cylinder;
  });
  auto& records = m_graph.ConductorPrecomputations;
  const std::size_t recordCount = cylinders ? records.size() : 0;
  // Each connection is refined by itself: the records go side by side, a long list of
  // secondaries in runs of its own.
  constexpr std::size_t kRefinedRun = 1024;
  struct Refined {
    std::uint32_t record;
    std::uint32_t first;  // the first secondary of the run; the record's own connection with it when 0
  };
  std::vector<Refined> refined;
  for (std::size_t k = 0; k < recordCount; ++k) {
    const std::size_t count = records[k].secondaries.size();
    for (std::size_t first = 0; first == 0 || first < count; first += kRefinedRun) {
      refined.push_back({std::uint32_t(k), std::uint32_t(first)});
    }
  }
  const bool shared = refined.size() >= std::size_t(kParallelRecords);
  KestUtil::dynamic_for_rethrowing(std::ptrdiff_t(refined.size()), 4, shared, [&](std::ptrdiff_t i) {
    const Refined& item = refined[std::size_t(i)];
    ConductorPrecomputation& r = records[item.record];
    if (item.first == 0 &&
        refineOnCylinders(r.first_element, r.first_point, r.second_element, r.second_point, r.distance) &&
        r.distance < r.unobstructed_minimum) {
      r.unobstructed_minimum = r.distance;
    }
    const std::size_t end = std::min(r.secondaries.size(), std::size_t(item.first) + kRefinedRun);
    for (std::size_t j = item.first; j < end; ++j) {
      ConductorSecondary& s = r.secondaries[j];
      refineOnCylinders(s.first_element, s.first_point, s.second_element, s.second_point, s.distance);
    }
  });
  // Without cylinders nothing moved since: the settled lists stay as they are.
  dedupeSecondaries(nullptr, cylinders ? nullptr : &settled);
}

bool ClearanceImpl::sameSecondary(const ConductorSecondary& r, const ConductorSecondary& s) {
  const auto near = [](const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) <= 0.01 && std::fabs(a.y - b.y) <= 0.01 &&
           std::fabs(a.z - b.z) <= 0.01;
  };
  return near(r.first_point, s.first_point) && near(r.second_point, s.second_point);
}

void ClearanceImpl::dedupeSecondaries(const std::vector<SecondaryTally>* tallies,
                                      std::vector<char>* settled) {
  // Coordinate by coordinate; two within 0.01 of each other count as equal.
  const auto less = [](const ConductorSecondary& r, const ConductorSecondary& s) {
    const auto apart = [](double a, double b) { return !(std::fabs(a - b) <= 0.01); };
    if (apart(r.first_point.x, s.first_point.x)) return r.first_point.x < s.first_point.x;
    if (apart(r.first_point.y, s.first_point.y)) return r.first_point.y < s.first_point.y;
    if (apart(r.first_point.z, s.first_point.z)) return r.first_point.z < s.first_point.z;
    if (apart(r.second_point.x, s.second_point.x)) return r.second_point.x < s.second_point.x;
    if (apart(r.second_point.y, s.second_point.y)) return r.second_point.y < s.second_point.y;
    if (apart(r.second_point.z, s.second_point.z)) return r.second_point.z < s.second_point.z;
    return false;
  };
  // Exact order first: the parallel stages append in any order, and the tolerant sort below
  // keeps what it is given for near-equal keys.
  const auto exact = [](const ConductorSecondary& r, const ConductorSecondary& s) {
    return std::tie(r.distance, r.first_point.x, r.first_point.y, r.first_point.z, r.second_point.x,
                    r.second_point.y, r.second_point.z, r.first_element, r.second_element) <
           std::tie(s.distance, s.first_point.x, s.first_point.y, s.first_point.z, s.second_point.x,
                    s.second_point.y, s.second_point.z, s.first_element, s.second_element);
  };
  // Tolerant order, then near-duplicates of the last one kept fall away (in place).
  const auto keepDistinct = [&](std::vector<ConductorSecondary>& list) {
    // The tolerance makes the order inexact; a merge sort stays within bounds and stable.
    std::stable_sort(list.begin(), list.end(), less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (kept == 0 || !sameSecondary(list[kept - 1], list[i])) {
        if (kept != i) list[kept] = list[i];
        ++kept;
      }
    }
    list.resize(kept);
  };
  const auto thin = [&](std::vector<ConductorSecondary>& list) {
    std::sort(list.begin(), list.end(), exact);
    keepDistinct(list);
  };
  // Every coordinate's values fall into runs, each within 0.01 and more than 0.01 from the
  // others: the tolerant order then ranks whole runs, a true order, so the copies of an entry
  // stay next to it and fall away with it. Two entries with the same runs in all six
  // coordinates are near each other, any others are not: of each such group only the first in
  // the exact order stays, and the groups come in the order of their runs.
  struct Ranked {
    double value;
    std::uint32_t entry;  // the entry, or the place among the distinct values
  };
  // Work lists of one thread, reused from record to record.
  struct Scratch {
    std::vector<Ranked> ranked;
    std::vector<std::uint64_t> keys;  // the six run numbers of an entry, 10 bits each
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> slots;  // per entry: its value's place in `ranked`
    std::vector<std::uint64_t> runs;   // per place in `ranked`: the run of its value
    std::vector<ConductorSecondary> all;
  };
  constexpr std::size_t kFewValues = 16;
  constexpr std::size_t kMostKeyed = std::size_t(1) << 10;
  // Sorts the values and numbers their runs into runs[entry]; false when a run spreads wider
  // than 0.01 from its first value (the tolerant order then ranks no runs).
  const auto numberRuns = [](std::vector<Ranked>& ranked, auto& runs) {
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.value < b.value; });
    std::uint32_t run = 0;
    double start = ranked.front().value;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      if (i > 0) {
        if (!(std::fabs(ranked[i].value - ranked[i - 1].value) <= 0.01)) {
          start = ranked[i].value;
          ++run;
        } else if (!(std::fabs(ranked[i].value - start) <= 0.01)) {
          return false;
        }
      }
      runs[ranked[i].entry] = run;
    }
    return true;
  };
  // The distinct entries alone thinned as the list with every copy would be, when the copies
  // cannot change the order: no two entries tie in the exact order and the tolerant order ranks
  // runs. False leaves `list` as it was.
  const auto thinDistinct = [&](std::vector<ConductorSecondary>& list, Scratch& w) {
    std::vector<Ranked>& ranked = w.ranked;
    std::vector<std::uint64_t>& keys = w.keys;
    std::vector<std::uint32_t>& order = w.order;
    std::vector<std::uint32_t>& slots = w.slots;
    std::vector<std::uint64_t>& runs = w.runs;
    std::vector<ConductorSecondary>& all = w.all;
    const std::size_t n = list.size();
    if (n > kMostKeyed) return false;
    for (const ConductorSecondary& s : list) {
      if (!std::isfinite(s.distance)) return false;
    }
    keys.assign(n, 0);
    slots.resize(n);
    for (int c = 0; c < 6; ++c) {
      Vec3 ConductorSecondary::*const end = c < 3 ? &ConductorSecondary::first_point
                                                  : &ConductorSecondary::second_point;
      double Vec3::*const axis = c % 3 == 0 ? &Vec3::x : c % 3 == 1 ? &Vec3::y : &Vec3::z;
      const auto coordinate = [&](const ConductorSecondary& s) { return s.*end.*axis; };
      // Connections between flat faces share a few coordinate values: each entry points to
      // its value among the distinct ones, and only those are sorted. A value equal to one
      // already there is finite too.
      ranked.clear();
      bool few = true;
      std::uint32_t last = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const double v = coordinate(list[i]);
        std::uint32_t j = last;
        if (ranked.empty() || !(ranked[j].value == v)) {
          j = 0;
          while (j < ranked.size() && !(ranked[j].value == v)) ++j;
          if (j == ranked.size()) {
            if (!std::isfinite(v)) return false;
            if (j == kFewValues) {
              few = false;
              break;
            }
            ranked.push_back({v, j});
          }
        }
        slots[i] = j;
        last = j;
      }
      if (!few) {
        ranked.clear();
        for (std::uint32_t i = 0; i < n; ++i) {
          const double v = coordinate(list[i]);
          if (!std::isfinite(v)) return false;
          ranked.push_back({v, i});
          slots[i] = i;
        }
      }
      runs.resize(ranked.size());
      if (!numberRuns(ranked, runs)) return false;
      for (std::size_t i = 0; i < n; ++i) keys[i] = (keys[i] << 10) | runs[slots[i]];
    }
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (keys[a] != keys[b]) return keys[a] < keys[b];
      return exact(list[a], list[b]);
    });
    // The first of each key, in order.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < n; ++i) {
      if (keys[order[i]] == keys[order[i - 1]] && !exact(list[order[i - 1]], list[order[i]])) return false;
    }
    all.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && keys[order[i]] == keys[order[i - 1]]) continue;
      all[kept++] = list[order[i]];
    }
    list.assign(all.begin(), all.begin() + std::ptrdiff_t(kept));
    return true;
  };
  // A list too long for thinDistinct's keys, thinned the same way, with the work shared out
  // where a team is free: the six coordinates' runs side by side, then the entries ordered in
  // parts that are merged. Without ties the order is a true one, so every way of sorting gives
  // the same sequence.
  const auto thinManyDistinct = [&](std::vector<ConductorSecondary>& list) {
    const std::size_t n = list.size();
    if (n < 2 || n > std::size_t(std::numeric_limits<std::uint32_t>::max())) return false;
    for (const ConductorSecondary& s : list) {
      if (!std::isfinite(s.distance)) return false;
    }
    std::array<std::vector<std::uint32_t>, 6> runs;
    std::array<char, 6> ranks{};
    KestUtil::dynamic_for_rethrowing(6, 1, true, [&](int c) {
      Vec3 ConductorSecondary::*const end = c < 3 ? &ConductorSecondary::first_point
                                                  : &ConductorSecondary::second_point;
      double Vec3::*const axis = c % 3 == 0 ? &Vec3::x : c % 3 == 1 ? &Vec3::y : &Vec3::z;
      std::vector<Ranked> ranked(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        const double v = list[i].*end.*axis;
        if (!std::isfinite(v)) return;
        ranked[i] = {v, i};
      }
      runs[std::size_t(c)].resize(n);
      ranks[std::size_t(c)] = numberRuns(ranked, runs[std::size_t(c)]);
    });
    for (const char ranked : ranks) {
      if (!ranked) return false;
    }
    struct Keyed {
      std::array<std::uint32_t, 6> runs;
      std::uint32_t entry;
    };
    std::vector<Keyed> keyed(n), merged(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      keyed[i] = {{runs[0][i], runs[1][i], runs[2][i], runs[3][i], runs[4][i], runs[5][i]}, i};
    }
    const auto before = [&](const Keyed& a, const Keyed& b) {
      if (a.runs != b.runs) return a.runs < b.runs;
      return exact(list[a.entry], list[b.entry]);
    };
    constexpr std::size_t kLeastPart = 4096;
    const std::size_t parts =
        std::clamp<std::size_t>(n / kLeastPart, 1, std::size_t(std::max(1, omp_get_max_threads())));
    const auto bound = [&](std::size_t part) { return n * std::min(part, parts) / parts; };
    KestUtil::dynamic_for_rethrowing(std::ptrdiff_t(parts), 1, true, [&](std::ptrdiff_t part) {
      std::sort(keyed.begin() + std::ptrdiff_t(bound(std::size_t(part))),
                keyed.begin() + std::ptrdiff_t(bound(std::size_t(part) + 1)), before);
    });
    for (std::size_t width = 1; width < parts; width *= 2) {
      const std::ptrdiff_t merges = std::ptrdiff_t((parts + 2 * width - 1) / (2 * width));
      KestUtil::dynamic_for_rethrowing(merges, 1, true, [&](std::ptrdiff_t m) {
        const std::size_t first = 2 * width * std::size_t(m);
        const auto at = [&](std::size_t part) { return keyed.begin() + std::ptrdiff_t(bound(part)); };
        std::merge(at(first), at(first + width), at(first + width), at(first + 2 * width),
                   merged.begin() + std::ptrdiff_t(bound(first)), before);
      });
      keyed.swap(merged);
    }
    // The first of each key, in order: its place among the kept, or kDropped.
    constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> place(n);
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && keyed[i].runs == keyed[i - 1].runs) {
        if (!exact(list[keyed[i - 1].entry], list[keyed[i].entry])) return false;
        place[i] = kDropped;
      } else {
        place[i] = kept++;
      }
    }
    std::vector<ConductorSecondary> distinct(kept);
    KestUtil::dynamic_for(std::ptrdiff_t(n), 4096, true, [&](std::ptrdiff_t i) {
      if (place[std::size_t(i)] != kDropped) distinct[place[std::size_t(i)]] = list[keyed[std::size_t(i)].entry];
    });
    list.swap(distinct);
    return true;
  };
  // Each record's list is thinned on its own, so the records run side by side.
  auto& records = m_graph.ConductorPrecomputations;
  const std::ptrdiff_t count = std::ptrdiff_t(records.size());
  if (settled != nullptr && tallies != nullptr) settled->assign(records.size(), 0);
  const auto isSettled = [&](std::ptrdiff_t k) {
    return settled != nullptr && tallies == nullptr && std::size_t(k) < settled->size() &&
           (*settled)[std::size_t(k)] != 0;
  };
  const auto thinRecord = [&](std::ptrdiff_t k, Scratch& w) {
    ConductorPrecomputation& r = records[std::size_t(k)];
    if (isSettled(k)) return;
    if (tallies != nullptr && std::size_t(k) < tallies->size()) {
      // A list thinned in a true order holds one entry per run of near connections, in
      // order: thinning it again keeps it as it is.
      const auto settle = [&] {
        if (settled != nullptr) (*settled)[std::size_t(k)] = 1;
      };
      if (r.secondaries.size() < 2) {
        settle();
        return;
      }
      if (r.secondaries.size() > kMostKeyed ? thinManyDistinct(r.secondaries) : thinDistinct(r.secondaries, w)) {
        settle();
        return;
      }
      // Every copy counted while gathering takes part, as if each had been stored.
      (*tallies)[std::size_t(k)].expand(r.secondaries, w.all);
      if (w.all.size() < 2) return;
      thin(w.all);
      r.secondaries.assign(w.all.begin(), w.all.end());
      return;
    }
    if (r.secondaries.size() < 2) return;
    thin(r.secondaries);
  };
  // One set of work lists per thread of the loop; the failure of the first failing record is
  // the one passed on. A counted list holding a large share of all entries (one pair of nets
  // has nearly all of them) would keep one thread busy while the others wait: such lists go
  // first, one after another, each with its work shared out, and the loop passes them by (a
  // failure among them is passed on after the loop's).
  const int threads = std::max(1, omp_get_max_threads());
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  std::vector<char> alone(records.size(), 0);
  if (tallies != nullptr && threads > 1) {
    std::size_t total = 0;
    for (const ConductorPrecomputation& r : records) total += r.secondaries.size();
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::size_t size = records[k].secondaries.size();
      alone[k] = size > kMostKeyed && size >= total / (2 * std::size_t(threads));
    }
  }
  std::exception_ptr aloneFailure;
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    if (!alone[std::size_t(k)]) continue;
    try {
      thinRecord(k, scratch[0]);
    } catch (...) {
      if (!aloneFailure) aloneFailure = std::current_exception();
    }
  }
  KestUtil::dynamic_for_rethrowing(count, 16, count >= kParallelRecords, [&](std::ptrdiff_t k) {
    if (!alone[std::size_t(k)]) thinRecord(k, scratch[std::size_t(omp_get_thread_num()) % scratch.size()]);
  });
  if (aloneFailure) std::rethrow_exception(aloneFailure);
}

std::optional<int> ClearanceImpl::cylinderOfPrimitive(EncodedPrimitive element) const {
  const DecodedPrimitive d = primitive_kind_of_mesh(element, mesh);
  switch (d.kind) {
    case PrimitiveKind::Edge:
      return cylinderOfEdge(mesh.m_halfedges[d.index]);
    case PrimitiveKind::Face: {
      const kest_Face& f = mesh.m_faces[d.index];
      if (f.type == KestGeometry::Cylinder && f.surface >= 0) return f.surface;
      return std::nullopt;
    }
    case PrimitiveKind::Vertex: {
      const kest_Halfedge* start = mesh.m_vertices[d.index].halfedge;
      std::optional<int> found;
      const kest_Halfedge* h = start;
      for (std::size_t step = 0; h != nullptr && step <= mesh.m_halfedges.size(); ++step) {
        if (const std::optional<int> c = cylinderOfEdge(*h)) {
          if (found && *found != *c) return std::nullopt;
          found = c;
        }
        if (h->twin == nullptr) break;
        h = h->twin->next;
        if (h == start) break;
      }
      return found;
    }
    default:
      return std::nullopt;
  }
}

bool ClearanceImpl::refineOnCylinders(EncodedPrimitive a, Vec3& pa, EncodedPrimitive b, Vec3& pb,
                                      double& d) const {
  if (a == kInvalidPrimitive || b == kInvalidPrimitive) return false;
  std::optional<int> ca = cylinderOfPrimitive(a);
  std::optional<int> cb = cylinderOfPrimitive(b);
  const auto surface = [&](int i) -> const KestGeometry::BrepSurfaceData* {
    if (i < 0 || std::size_t(i) >= mesh.m_surfaces.size()) return nullptr;
    return &mesh.m_surfaces[std::size_t(i)];
  };
  const Vec3 diff = pb - pa;
  if (ca && (!surface(*ca) || !(std::fabs(Vec3::dot(diff, surface(*ca)->axis)) < 0.95))) ca.reset();
  if (cb && (!surface(*cb) || !(std::fabs(Vec3::dot(diff, surface(*cb)->axis)) < 0.95))) cb.reset();
  if (!ca && !cb) return false;

  if (ca && cb) {
    const KestGeometry::BrepSurfaceData& sa = *surface(*ca);
    const KestGeometry::BrepSurfaceData& sb = *surface(*cb);
    const Vec3 fa = axis_foot(pa, sa);
    const Vec3 fb = axis_foot(pb, sb);
    if ((fb - fa).squared_length() >= 1e-10) {
      Vec3 qa = pa, qb = pb;
      cylinder_cylinder_connection(sa, pa, qa, sb, pb, qb);
      const double o = (pa - qa).length();
      const double s = (pb - qb).length();
      const double w = (qb - qa).length();
      // Touching cylinders (w = 0) have no direction to cast along and nothing between.
      if (o < sa.radius * kPi / 36.0 && s < sb.radius * kPi / 36.0 && d - w >= 0.0 &&
          (w < 1e-12 || !scene.occluded(qa, (qb - qa) / w, w, 0.001))) {
        pa = qa;
        pb = qb;
        d = w;
        return true;
      }
    }
  }
  if (ca) pa = closest_point_on_cylinder(pa, *surface(*ca));
  if (cb) pb = closest_point_on_cylinder(pb, *surface(*cb));
  d = (pa - pb).length();
  return true;
}

}  // namespace KestElectrics
