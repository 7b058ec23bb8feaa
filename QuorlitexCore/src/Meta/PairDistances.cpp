/*
 * Measures how close pairs of conductive elements come, with 0 for touching and -1 for
 * intersecting. run() goes through fixed stages: it builds two spatial grids, picks candidate
 * pairs by bounding box, sets pairs joined through related components to 0, measures on several
 * threads and finally tidies the values. The stages share m_distances, whose values only fall
 * during measurement, and m_closest, which remembers the primitives behind a measured value. Once
 * a cancellation is noticed, the result is an empty map.
 */
#include "QuorlitexCore/src/Meta/PairDistances.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/FaceLoopWalks.h"
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore::Meta {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

// Serves as search radius and as start value of a candidate pair. A pair that still holds exactly
// this value at the end was never measured closer, and finalize() erases it.
constexpr double kRange = 1.01;
// Measured distances below this count as contact and become 0.
constexpr double kTouching = 0.00099999999;

// Values are read without the stripe lock while other threads write them under it.
double load(const ConductiveElementPairDistance& d) {
  // Relaxed order is enough: values only fall, so a stale read is at worst too high and costs an
  // extra measurement, and record_distance() compares again under the lock.
  return std::atomic_ref<const double>(d.value).load(std::memory_order_relaxed);
}
void store(ConductiveElementPairDistance& d, double v) {
  std::atomic_ref<double>(d.value).store(v, std::memory_order_relaxed);
}

// The negated comparison also counts a box with NaN in x as empty.
bool is_empty(const KestMath::BoundingBox& b) { return !(b.xmin <= b.xmax); }

// Rounding room of the box gap against a measured segment distance (positions in mm).
constexpr double kBoxSlack = 1e-7;

// The far end of an edge as the segment distance takes it.
const Vec3& edge_end_position(const kest_Halfedge& h) {
  return h.twin != nullptr && h.twin->origin != nullptr ? h.twin->origin->position
                                                        : h.next->origin->position;
}

}  // namespace

// An empty map can mean no geometry, no close pair or a cancelled run; a caller that must tell
// these apart has to ask the observer.
PairDistanceMap compute_pair_distances(const KestGeometry::KestMesh& mesh,
                                       const KestElectrics::MeshRayScene& scene,
                                       const KestUtil::ProgressObserver& observer,
                                       const std::vector<KestElectrics::ConductiveElement>& elements,
                                       const std::vector<bool>& conductor_parts,
                                       const std::vector<bool>& single_body_parts,
                                       const EcadElementMerger& merger) {
  PairDistanceComputation computation(mesh, scene, observer, elements, conductor_parts,
                                      single_body_parts, merger);
  return computation.run();
}

PairDistanceComputation::PairDistanceComputation(
    const KestGeometry::KestMesh& mesh, const KestElectrics::MeshRayScene& scene,
    const KestUtil::ProgressObserver& observer,
    const std::vector<KestElectrics::ConductiveElement>& elements,
    const std::vector<bool>& conductor_parts, const std::vector<bool>& single_body_parts,
    const EcadElementMerger& merger)
    : m_mesh(mesh),
      m_scene(scene),
      m_observer(observer),
      m_elements(elements),
      m_count(static_cast<int>(elements.size())),
      m_conductor_parts(conductor_parts),
      m_single_body_parts(single_body_parts),
      m_merger(merger),
      m_all_faces(mesh, scene, elements),
      m_planar_faces(mesh, scene, elements) {}

// Asked between stages and in the serial loops. The parallel regions ask m_observer directly, so
// the check hook runs on the calling thread only.
bool PairDistanceComputation::finished() const {
  if (m_check_hook) m_check_hook();
  return m_observer.is_finished();
}

// The order of the stages matters. collect_candidate_pairs() writes the start values, so it must
// come before mark_touching_pairs(), whose zeros it would overwrite. index_partners() keeps
// pointers to the map entries, so it follows both, and entries may be erased only after measuring,
// in finalize().
PairDistanceMap PairDistanceComputation::run() {
  m_stage_seconds = {};
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark = Clock::now();
  // Adds the time since the last mark to `slot` and moves the mark.
  const auto lap = [&mark](double& slot) {
    const Clock::time_point now = Clock::now();
    slot += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  // libgomp keeps the thread count per thread: take the caller's for every region.
  m_threads = std::max(1, omp_get_max_threads());
  // The two grids read the mesh and the scene only: built side by side.
#pragma omp parallel sections num_threads(std::min(2, m_threads)) if (m_threads > 1)
  {
#pragma omp section
    // This grid serves the intersection test; the planar one below serves both distance stages.
    m_all_faces.build(true);
#pragma omp section
    {
      m_planar_faces.build(false);
      // The edge-edge stage searches the edges of a cell by their low x and depends on this
      // sorting.
      m_planar_faces.sort_cell_edges();
    }
  }
  lap(m_stage_seconds.grids);
  // Without cells there is no geometry and nothing to measure.
  if (!m_all_faces.is_built()) return {};
  if (finished()) return {};
  collect_candidate_pairs();
  if (finished()) return {};
  mark_touching_pairs();
  index_partners();
  lap(m_stage_seconds.candidates);
  if (finished()) return {};
  measure_elements();
  if (finished()) return {};
  lap(m_stage_seconds.measurement);
  if (finished()) return {};
  const bool finalised = finalize();
  lap(m_stage_seconds.finalisation);
  if (!finalised || finished()) return {};
  return m_distances;
}

// Boxes come from the positions of face loop vertices and electric edge ends. Each iteration
// writes only the box of its own element, so the threads need no lock.
std::vector<KestMath::BoundingBox> PairDistanceComputation::compute_element_boxes() const {
  std::vector<KestMath::BoundingBox> boxes(static_cast<std::size_t>(m_count));
  // Every region of at most one iteration stays on the calling thread (no team to fork).
#pragma omp parallel for schedule(dynamic, 1) num_threads(m_threads) if (m_count > 1)
  for (int i = 0; i < m_count; ++i) {
    KestMath::BoundingBox& box = boxes[static_cast<std::size_t>(i)];
    const KestElectrics::ConductiveElement& element = m_elements[static_cast<std::size_t>(i)];
    for (int f : element.faces()) {
      const kest_Face& face = m_mesh.m_faces[static_cast<std::size_t>(f)];
      if (face.halfedge == nullptr) continue;
      for_each_loop_halfedge(face.halfedge, [&](const kest_Halfedge& h) { box.extend(h.origin->position); });
    }
    for (int e : element.electric_edges()) {
      const kest_Halfedge& h = m_mesh.m_halfedges[static_cast<std::size_t>(e)];
      box.extend(h.origin->position);
      if (h.twin != nullptr) box.extend(h.twin->origin->position);
    }
  }
  return boxes;
}

// Enters each pair once, lower index first, with the start value and an empty closest record.
// Elements that end up in no pair stay unmarked in m_candidates, and no primitives are collected
// for them later.
void PairDistanceComputation::collect_candidate_pairs() {
  const std::vector<KestMath::BoundingBox> boxes = compute_element_boxes();
  m_candidates.assign(static_cast<std::size_t>(m_count), false);
  if (finished()) return;
  for (int i = 0; i < m_count; ++i) {
    const KestMath::BoundingBox& a = boxes[static_cast<std::size_t>(i)];
    if (is_empty(a)) continue;
    for (int j = i + 1; j < m_count; ++j) {
      if (m_merger.is_board_pair(i, j) || m_merger.is_separate_component_pair(i, j)) continue;
      const KestMath::BoundingBox& b = boxes[static_cast<std::size_t>(j)];
      if (is_empty(b)) continue;
      // A gap above kRange along a single axis already rules the pair out: with a.xmax = 10, a box
      // starting at x = 11.02 is skipped, while one starting at 11.0 stays a candidate.
      if (b.xmin > a.xmax + kRange || a.xmin > b.xmax + kRange || b.ymin > a.ymax + kRange ||
          a.ymin > b.ymax + kRange || b.zmin > a.zmax + kRange || a.zmin > b.zmax + kRange) {
        continue;
      }
      const ConductiveElementPair key(i, j);
      m_distances[key].value = kRange;
      m_closest[key] = ClosestRecord{};
      m_candidates[static_cast<std::size_t>(i)] = true;
      m_candidates[static_cast<std::size_t>(j)] = true;
    }
  }
}

// Sets pairs to 0 without measuring when their components are linked through related_components. A
// component takes part only if its part has tag 0 and is marked both as conductor and as single
// body. Links can run through several components, so a search is made from the component of each
// element.
void PairDistanceComputation::mark_touching_pairs() {
  if (finished()) return;
  const auto& components = m_mesh.m_components;
  const auto eligible = [&](int c) {
    if (c < 0 || static_cast<std::size_t>(c) >= components.size()) return false;
    const int p = components[static_cast<std::size_t>(c)].part_index;
    if (p < 0 || static_cast<std::size_t>(p) >= m_mesh.m_parts.size()) return false;
    const auto bit = [p](const std::vector<bool>& bits) {
      return static_cast<std::size_t>(p) < bits.size() && bits[static_cast<std::size_t>(p)];
    };
    return m_mesh.m_parts[static_cast<std::size_t>(p)].tag == 0 && bit(m_conductor_parts) &&
           bit(m_single_body_parts);
  };
  // component_element holds an element index or one of these two marks: kNone ends the search at a
  // component, kConnector lets it pass through without naming an element.
  constexpr int kNone = -1;
  constexpr int kConnector = -2;
  std::vector<int> component_element(components.size(), kNone);
  std::vector<int> element_component(static_cast<std::size_t>(m_count), kNone);
  for (int e = 0; e < m_count; ++e) {
    const auto& faces = m_elements[static_cast<std::size_t>(e)].faces();
    if (faces.empty()) continue;
    const int c = m_mesh.m_faces[static_cast<std::size_t>(*faces.begin())].component;
    // An element counts only if all its faces lie in one component; otherwise a link of that
    // component would say nothing definite about the whole element.
    const bool same = std::all_of(faces.begin(), faces.end(), [&](int f) {
      return m_mesh.m_faces[static_cast<std::size_t>(f)].component == c;
    });
    if (!same || c < 0 || !eligible(c)) continue;
    element_component[static_cast<std::size_t>(e)] = c;
    component_element[static_cast<std::size_t>(c)] = e;
  }
  // This also replaces an element entered above. Such a component is then passed through but no
  // longer reached as a partner, while its element can still start a search through
  // element_component.
  for (std::size_t c = 0; c < components.size(); ++c) {
    if (components[c].related_ids.empty() && eligible(static_cast<int>(c))) {
      component_element[c] = kConnector;
    }
  }
  for (int i = 0; i < m_count && !m_observer.is_finished(); ++i) {
    const int start = element_component[static_cast<std::size_t>(i)];
    if (start < 0) continue;
    // Depth-first search over the links. If component 3 carries element 0, component 9 carries
    // element 1 and 7 is a connector between them, the search from 3 reaches 9 through 7 and the
    // pair (0, 1) becomes 0.
    std::vector<int> stack{start};
    std::set<int> visited;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      for (int t : components[static_cast<std::size_t>(c)].related_components) {
        if (t < 0 || static_cast<std::size_t>(t) >= components.size()) continue;
        if (component_element[static_cast<std::size_t>(t)] == kNone) continue;
        if (m_mesh.is_component_excluded(t)) continue;
        if (visited.insert(t).second) stack.push_back(t);
      }
    }
    for (int c : visited) {
      const int e = component_element[static_cast<std::size_t>(c)];
      // The search can come back to its own start, hence the test against i. The assignment also
      // creates pairs that the box test left out; these have no entry in m_closest.
      if (e >= 0 && e != i) m_distances[ConductiveElementPair(i, e)].value = 0.0;
    }
  }
}

// Lists each pair under both of its elements, so that a thread working on one element finds its
// partners without searching the map. The slot points into m_distances and m_closest; its closest
// pointer is null for pairs created by mark_touching_pairs() alone.
void PairDistanceComputation::index_partners() {
  m_partners.assign(static_cast<std::size_t>(m_count), {});
  for (PairDistanceMap::value_type& pair : m_distances) {
    const auto closest = m_closest.find(pair.first);
    const PairSlot slot{&pair, closest == m_closest.end() ? nullptr : &closest->second};
    const int a = pair.first.first();
    const int b = pair.first.second();
    if (a < 0 || b >= m_count) continue;
    m_partners[static_cast<std::size_t>(a)].emplace_back(b, slot);
    m_partners[static_cast<std::size_t>(b)].emplace_back(a, slot);
  }
}

// The primitives of every candidate element, then runs of them shared out over the threads,
// so that a large element is measured on several at once: the intersections of every run, then
// the distances of every run. Intersections win over every distance, and among equal distances
// the earliest measurement in element order keeps the record, so the results do not depend on
// which run goes first.
void PairDistanceComputation::measure_elements() {
  std::vector<ElementPrimitives> primitives(static_cast<std::size_t>(m_count));
#pragma omp parallel for schedule(dynamic, 1) num_threads(m_threads) if (m_count > 1)
  for (int i = 0; i < m_count; ++i) {
    if (m_observer.is_finished() || !m_candidates[static_cast<std::size_t>(i)]) continue;
    primitives[static_cast<std::size_t>(i)] = collect_element_primitives(i);
  }
  if (m_observer.is_finished()) return;
  // A half-open index range that applies to the vertex list and to the edge list of the element
  // alike.
  struct Piece {
    int element = 0;
    std::size_t first = 0;
    std::size_t last = 0;
  };
  std::vector<Piece> pieces;
  for (int i = 0; i < m_count; ++i) {
    const ElementPrimitives& p = primitives[static_cast<std::size_t>(i)];
    // The longer list sets the number of pieces, and each stage clips the range to its own list.
    // With 100 vertices, 250 edges and a piece length of 100, the third piece covers edges 200 to
    // 249 and no vertex. The piece length must be above zero or the loop would not end.
    const std::size_t n = std::max(p.vertices.size(), p.edges.size());
    for (std::size_t first = 0; first < n; first += m_piece_length) {
      pieces.push_back({i, first, first + m_piece_length});
    }
  }
  const int count = static_cast<int>(pieces.size());
#pragma omp parallel num_threads(m_threads) if (count > 1)
  {
    // The pairs of the element of the latest item by the other element, the others empty.
    PartnerSlots slots(static_cast<std::size_t>(m_count));
    int filled = -1;
    // Swaps the table over to element i by clearing just the slots of the previous element's
    // partners, which costs far less than resetting all m_count slots. A slot left behind would
    // make a thread write to a pair of the wrong element.
    const auto fill = [&](int i) {
      if (i == filled) return;
      if (filled >= 0) {
        for (const auto& [other, slot] : m_partners[static_cast<std::size_t>(filled)]) {
          slots[static_cast<std::size_t>(other)] = PairSlot{};
        }
      }
      for (const auto& [other, slot] : m_partners[static_cast<std::size_t>(i)]) {
        slots[static_cast<std::size_t>(other)] = slot;
      }
      filled = i;
    };
    QueryScratch scratch;
    // Every intersection first: the distance stages pass over the pairs found intersecting.
#pragma omp for schedule(dynamic, 1)
    for (int q = 0; q < count; ++q) {
      // An OpenMP loop cannot be left with break, so after a cancellation the remaining items run
      // through empty.
      if (m_observer.is_finished()) continue;
      const Piece& piece = pieces[static_cast<std::size_t>(q)];
      fill(piece.element);
      detect_edge_face_intersections(piece.element, primitives[static_cast<std::size_t>(piece.element)],
                                     slots, scratch, piece.first, piece.last);
    }
#pragma omp for schedule(dynamic, 1)
    // Starts after the implied barrier of the loop above, when all intersections are known. A
    // nowait there would let distances be measured for pairs about to become -1.
    for (int q = 0; q < count; ++q) {
      if (m_observer.is_finished()) continue;
      const Piece& piece = pieces[static_cast<std::size_t>(q)];
      const int i = piece.element;
      fill(i);
      const ElementPrimitives& own = primitives[static_cast<std::size_t>(i)];
      // The candidates of each primitive are met in cell order, not by id: a value only
      // falls, and among equal values the measurement order decides, so their order is free.
      measure_vertex_face_distances(i, own, slots, scratch, piece.first, piece.last);
      if (!m_observer.is_finished()) {
        measure_edge_edge_distances(i, own, slots, scratch, piece.first, piece.last);
      }
    }
  }
}

// Gathers the vertices and edges of element i from every loop of its faces, plus its electric
// edges. The sorted, duplicate-free lists give the pieces a fixed meaning from run to run.
ElementPrimitives PairDistanceComputation::collect_element_primitives(int i) const {
  ElementPrimitives result;
  if (!m_candidates[static_cast<std::size_t>(i)]) return result;
  // Ascending ids, each once.
  std::vector<int> vertices;
  std::vector<int> edges;
  for (int f : m_elements[static_cast<std::size_t>(i)].faces()) {
    for_each_loop(m_mesh, m_mesh.m_faces[static_cast<std::size_t>(f)],
                  [&](const kest_Halfedge* start) {
                    for_each_loop_halfedge(start, [&](const kest_Halfedge& h) {
                      vertices.push_back(h.origin->id);
                      if (h.twin == nullptr || h.twin->face == nullptr) return;
                      // An edge between two faces of the same element is met from both half-edges,
                      // and only the one with the lower id is kept: of 12 and 13, just 12. At a
                      // border to another element the own half-edge is kept whatever its id.
                      if (h.twin->face->net_index() != i || h.id < h.twin->id)
                        edges.push_back(h.id);
                    });
                  });
  }
  for (int e : m_elements[static_cast<std::size_t>(i)].electric_edges()) edges.push_back(e);
  for (std::vector<int>* ids : {&vertices, &edges}) {
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
  }
  result.vertices.reserve(vertices.size());
  for (int v : vertices) result.vertices.push_back(&m_mesh.m_vertices[static_cast<std::size_t>(v)]);
  result.edges.reserve(edges.size());
  for (int e : edges) {
    const kest_Halfedge& h = m_mesh.m_halfedges[static_cast<std::size_t>(e)];
    // Electric edges were added without a look at their twin; the intersection test reads the twin
    // unconditionally, so those without one are dropped here.
    if (h.twin != nullptr) result.edges.push_back(&h);
  }
  return result;
}

// Cuts each edge with the planes of nearby faces of partner elements and asks the scene whether
// the cut point lies on the face itself. Both elements of a pair run this with their own edges, so
// a cut is found whichever side owns the edge.
void PairDistanceComputation::detect_edge_face_intersections(int i,
                                                             const ElementPrimitives& primitives,
                                                             const PartnerSlots& slots,
                                                             QueryScratch& scratch, std::size_t first,
    std::size_t last) {
  const std::size_t n = std::min(last, primitives.edges.size());
  for (std::size_t k = first; k < n; ++k) {
    if (m_observer.is_finished()) continue;
    const kest_Halfedge& e = *primitives.edges[static_cast<std::size_t>(k)];
    const Vec3& a = e.origin->position;
    const Vec3 d = e.twin->origin->position - a;
    // Shifts the tested point slightly along the normals of the two faces that meet at the edge.
    const Vec3 offset = 1e-5 * (e.face->normal + e.twin->face->normal);
    // The faces of other elements in the cells of the edge query, each once. A face of an
    // element in no pair with i, or in a pair already at 0 or -1, is passed over wherever it
    // comes up (a value at or below 0 stays there).
    m_all_faces.edge_cells(e, kRange, scratch.cells);
    scratch.met.start(m_all_faces.face_id_bound());
    for (const std::size_t c : scratch.cells) {
      if (m_observer.is_finished()) break;
      for (const PrimitiveGrid::FaceEntry& entry : m_all_faces.cell_at(c).faces) {
        if (entry.element == i) continue;
        PairDistanceMap::value_type* const it = slots[static_cast<std::size_t>(entry.element)].distance;
        if (it == nullptr || load(it->second) <= 0) continue;
        if (!scratch.met.first(entry.face)) continue;
        const kest_Face& face = m_mesh.m_faces[static_cast<std::size_t>(entry.face)];
        const Vec3& normal = face.normal;
        const double dn = Vec3::dot(normal, d);
        // An edge almost parallel to the plane has no usable cut point, and dividing by dn would
        // blow up.
        if (std::fabs(dn) < 1e-5) continue;
        const double t = Vec3::dot(face.halfedge->origin->position - a, normal) / dn;
        // Leaves out the last 0.001 at both ends, so an edge that merely ends on a face is no
        // intersection. An edge of length 10 accepts t from 0.0001 to 0.9999; one shorter than
        // 0.002 accepts none.
        const double m = 0.001 / d.length();
        if (!(m <= t && t <= 1 - m)) continue;
        const Vec3 x = a + t * d + offset;
        if (m_scene.is_on_surface(x, face, 0.0)) {
          std::lock_guard lock(stripe(it->first));
          store(it->second, -1.0);
        }
      }
    }
  }
}

// The one place where a measured distance enters a pair. Callers compare without the lock, so the
// value is read and compared again here, and a pair already at 0 or -1 is left alone.
void PairDistanceComputation::record_distance(const PairSlot& pair, double x,
                                              const MeasurementOrder& order,
                                              const ClosestPrimitives& primitives) {
  std::lock_guard lock(stripe(pair.distance->first));
  const double current = load(pair.distance->second);
  if (current <= 0 || x > current) return;
  ClosestRecord* const closest = pair.closest;
  // On a tie the measurement order decides which primitives are kept, so the record does not
  // depend on thread timing, and neither does the later cylinder refinement that starts from it. A
  // distance of exactly kRange does not count as measured.
  if (x == current) {
    // A tie replaces only a later measurement (never the start value).
    if (closest == nullptr || !closest->measured || !(order < closest->order)) return;
  }
  store(pair.distance->second, x);
  if (closest != nullptr) *closest = ClosestRecord{primitives, order, true};
}

void PairDistanceComputation::measure_vertex_face_distances(int i,
                                                            const ElementPrimitives& primitives,
                                                            const PartnerSlots& slots,
                                                            QueryScratch& scratch, std::size_t first,
    std::size_t last) {
  const std::size_t n = std::min(last, primitives.vertices.size());
  const int vertex_count = static_cast<int>(m_mesh.m_vertices.size());
  // Closest primitives share one number range: vertices first, then half-edges, then faces. With
  // 100 vertices and 600 half-edges, half-edge 5 is 105 and face 5 is 705. finalize() recognises
  // edges by this range.
  const int face_base = vertex_count + static_cast<int>(m_mesh.m_halfedges.size());
  for (std::size_t k = first; k < n; ++k) {
    if (m_observer.is_finished()) continue;
    const kest_Vertex& v = *primitives.vertices[static_cast<std::size_t>(k)];
    const Vec3& p = v.position;
    m_planar_faces.gather_faces_near_point(p, i, kRange, scratch.met, scratch.faces);
    for (const PrimitiveGrid::FaceEntry& entry : scratch.faces) {
      if (m_observer.is_finished()) break;
      if (entry.surface_type != KestGeometry::Plane) continue;
      const PairSlot& slot = slots[static_cast<std::size_t>(entry.element)];
      PairDistanceMap::value_type* const it = slot.distance;
      if (it == nullptr || load(it->second) <= 0) continue;
      const kest_Face& face = m_mesh.m_faces[static_cast<std::size_t>(entry.face)];
      const Vec3& normal = face.normal;
      // Signed height of the vertex over the plane of the face, assuming a unit normal. A vertex
      // behind the face is skipped, as is one higher than the pair's current value; an equal
      // height goes on so that ties can be settled.
      const double u = Vec3::dot(normal, p) - Vec3::dot(normal, face.halfedge->origin->position);
      if (!(0 <= u && u <= load(it->second))) continue;
      // The foot of the perpendicular must lie on the face. Where it falls outside, the nearest
      // point is on the border of the face, which the edge-edge stage covers.
      if (!m_scene.is_on_surface(p - u * normal, face, u)) continue;
      const int face_id = face_base + face.id;
      // The primitive of the lower element goes first, matching the order of the pair key. The 0
      // marks this stage in the measurement order; edge-edge uses 1.
      record_distance(slot, u, MeasurementOrder{i, 0, v.id, face.id},
                      i < entry.element ? ClosestPrimitives{v.id, face_id}
                                        : ClosestPrimitives{face_id, v.id});
    }
  }
}

void PairDistanceComputation::measure_edge_edge_distances(int i,
                                                          const ElementPrimitives& primitives,
                                                          const PartnerSlots& slots,
                                                          QueryScratch& scratch, std::size_t first,
    std::size_t last) {
  const std::size_t n = std::min(last, primitives.edges.size());
  const int vertex_count = static_cast<int>(m_mesh.m_vertices.size());
  for (std::size_t k = first; k < n; ++k) {
    if (m_observer.is_finished()) continue;
    const kest_Halfedge& e = *primitives.edges[static_cast<std::size_t>(k)];
    const Vec3& e0 = e.origin->position;
    const Vec3& e1 = edge_end_position(e);
    const Vec3 lo(std::min(e0.x, e1.x), std::min(e0.y, e1.y), std::min(e0.z, e1.z));
    const Vec3 hi(std::max(e0.x, e1.x), std::max(e0.y, e1.y), std::max(e0.z, e1.z));
    // The sum is NaN or infinite as soon as one coordinate is, which covers all six in one test.
    const bool finite = std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z);
    // Measures the sorted edges from..to-1 of a cell against the pair's current value.
    const auto measure = [&](const PrimitiveGrid::Cell& cell, const PairSlot& slot, std::uint32_t from,
                             std::uint32_t to) {
      PairDistanceMap::value_type* const it = slot.distance;
      for (std::uint32_t q = from; q < to; ++q) {
        const PrimitiveGrid::SortedEdge& candidate = cell.sorted_edges[q];
        const double current = load(it->second);
        // The pair is settled, possibly by another thread, so the rest of the run cannot change
        // it.
        if (current <= 0) return;
        const double near = PrimitiveGrid::gap_to_edge_box(lo, hi, candidate.box);
        // Only a finite gap may rule a candidate out; a NaN gap falls through to the exact
        // measurement. The candidate is not marked as met here, which is harmless because a later
        // cell can only compare it with an equal or lower value.
        if (std::isfinite(near) && near > current + kBoxSlack) continue;
        if (!scratch.met.first(candidate.halfedge)) continue;
        const kest_Halfedge& g = m_mesh.m_halfedges[static_cast<std::size_t>(candidate.halfedge)];
        // The closest points lie in the edges' boxes: a gap beyond the current value (with
        // room for rounding) leaves the value as it is.
        const double gap = segment_box_gap(e0, e1, g.origin->position, edge_end_position(g));
        if (std::isfinite(gap) && gap > current + kBoxSlack) continue;
        Vec3 pa;
        Vec3 pb;
        KestElectrics::EncodedPrimitive ea = 0;
        KestElectrics::EncodedPrimitive eb = 0;
        const double x = KestElectrics::edge_edge_closest_points(m_mesh, e, g, pa, ea, pb, eb);
        if (x > load(it->second)) continue;
        record_distance(slot, x, MeasurementOrder{i, 1, e.id, g.id},
                        ClosestPrimitives{vertex_count + e.id, vertex_count + g.id});
      }
    };
    // The cells of the edge query and in each the edges of every higher element in a pair
    // with i, each edge once. Of a run of one element only the edges whose low x lies within
    // the pair's current value (with room for the run's longest edge and for rounding) can
    // come closer than that value: the others are passed over unread, also where they come up
    // again in another cell (the value only falls).
    m_planar_faces.edge_cells(e, kRange, scratch.cells);
    scratch.met.start(m_planar_faces.edge_id_bound());
    for (const std::size_t c : scratch.cells) {
      if (m_observer.is_finished()) break;
      const PrimitiveGrid::Cell& cell = m_planar_faces.cell_at(c);
      for (const PrimitiveGrid::EdgeRun& run : cell.edge_runs) {
        // Only partners with a higher index are taken, so each edge pair is measured from one
        // side. That also puts the lower element first in the closest primitives.
        if (run.element <= i) continue;
        const PairSlot& slot = slots[static_cast<std::size_t>(run.element)];
        if (slot.distance == nullptr) continue;
        const double current = load(slot.distance->second);
        if (current <= 0) continue;
        if (!finite) {
          measure(cell, slot, run.begin, run.end);
          continue;
        }
        const double reach = current + kBoxSlack;
        const double gap = PrimitiveGrid::gap_to_edge_box(lo, hi, run.box);
        if (run.finite_end > run.begin && !(std::isfinite(gap) && gap > reach)) {
          // The pad grows with the size of the coordinates because their rounding error does: at x
          // = 1000 for both ends it is about 0.0021.
          const double pad = 1e-4 + 1e-6 * (std::fabs(lo.x) + std::fabs(hi.x) + run.longest_x);
          // An edge reaches at most longest_x beyond its low x. With the own edge from x = 10 to
          // 12, a reach of 0.5 and longest_x = 3, low x must lie between 6.5 and 12.5 before
          // padding: an edge starting at 6 ends by 9, still 1 away.
          const double from_x = lo.x - reach - run.longest_x - pad;
          const double to_x = hi.x + reach + pad;
          const auto begin = cell.sorted_edges.begin();
          const auto low = std::partition_point(begin + run.begin, begin + run.finite_end,
                                                [&](const PrimitiveGrid::SortedEdge& s) { return s.box.lo[0] < from_x; });
          const auto high = std::partition_point(low, begin + run.finite_end,
                                                 [&](const PrimitiveGrid::SortedEdge& s) { return s.box.lo[0] <= to_x; });
          measure(cell, slot, static_cast<std::uint32_t>(low - begin), static_cast<std::uint32_t>(high - begin));
        }
        // Edges from finite_end on have no usable place in the sorted part, so they are measured
        // whatever the search above selected.
        measure(cell, slot, run.finite_end, run.end);
      }
    }
  }
}

// Runs after the threads are done, so values are read and written directly. It returns false when
// cancelled, which leaves the map half processed; run() then discards it.
bool PairDistanceComputation::finalize() {
  const int vertex_count = static_cast<int>(m_mesh.m_vertices.size());
  const int edge_end = vertex_count + static_cast<int>(m_mesh.m_halfedges.size());
  const auto is_edge = [&](int id) { return id >= vertex_count && id < edge_end; };
  for (auto it = m_distances.begin(); it != m_distances.end();) {
    if (finished()) return false;
    double& value = it->second.value;
    // The exact comparison works because the start value is stored unchanged and an equal distance
    // never replaces it. After this a missing pair means that nothing within kRange was found.
    if (value == kRange) {
      it = m_distances.erase(it);
      continue;
    }
    if (value == -1.0) {
    } else if (value < kTouching) {
      value = 0.0;
    } else {
      // Only results between two edges are refined. Vertex-face results keep their value, since
      // the other side is a planar face.
      const auto closest = m_closest.find(it->first);
      if (closest != m_closest.end() && is_edge(closest->second.primitives.first) &&
          is_edge(closest->second.primitives.second)) {
        value = refine_on_cylinders(closest->second.primitives, value);
      }
    }
    ++it;
  }
  return true;
}

// Corrects an edge-edge distance where the edges border cylinders: straight mesh edges only
// approximate the round surface, so the closest points are moved onto the exact cylinder and
// measured again. Both primitives must be half-edge numbers, which finalize() checks before the
// call.
double PairDistanceComputation::refine_on_cylinders(const ClosestPrimitives& closest,
                                                    double value) const {
  const int vertex_count = static_cast<int>(m_mesh.m_vertices.size());
  const kest_Halfedge& h1 = m_mesh.m_halfedges[static_cast<std::size_t>(closest.first - vertex_count)];
  const kest_Halfedge& h2 = m_mesh.m_halfedges[static_cast<std::size_t>(closest.second - vertex_count)];
  Vec3 p1;
  Vec3 p2;
  KestElectrics::EncodedPrimitive e1 = 0;
  KestElectrics::EncodedPrimitive e2 = 0;
  // Repeated because the record keeps only the two edges. This call also yields the points and
  // tells whether each lies at a vertex or along an edge.
  KestElectrics::edge_edge_closest_points(m_mesh, h1, h2, p1, e1, p2, e2);

  // Returns the surface index of a cylinder next to the given vertex or half-edge, or -1. For a
  // vertex it steps through the faces around it until it is back at the start or meets a half-edge
  // without a twin; the first cylinder found wins.
  const auto cylinder_of = [&](KestElectrics::EncodedPrimitive id) -> int {
    const auto on_cylinder = [](const kest_Face* f) {
      return f != nullptr && f->type == KestGeometry::Cylinder && f->surface >= 0;
    };
    if (id < static_cast<KestElectrics::EncodedPrimitive>(vertex_count)) {
      const kest_Vertex& v = m_mesh.m_vertices[id];
      const kest_Halfedge* start = v.halfedge;
      const kest_Halfedge* h = start;
      while (h != nullptr) {
        if (on_cylinder(h->face)) return h->face->surface;
        if (h->twin == nullptr) break;
        h = h->twin->next;
        if (h == start) break;
      }
      return -1;
    }
    const std::size_t index = id - static_cast<KestElectrics::EncodedPrimitive>(vertex_count);
    if (index >= m_mesh.m_halfedges.size()) return -1;
    const kest_Halfedge& h = m_mesh.m_halfedges[index];
    if (on_cylinder(h.face)) return h.face->surface;
    if (h.twin != nullptr && on_cylinder(h.twin->face)) return h.twin->face->surface;
    return -1;
  };
  const int c1 = cylinder_of(e1);
  const int c2 = cylinder_of(e2);
  const auto surface = [&](int c) -> const KestGeometry::BrepSurfaceData& {
    return m_mesh.m_surfaces[static_cast<std::size_t>(c)];
  };
  if (c1 < 0 && c2 < 0) return value;
  if (c1 >= 0 && c2 >= 0) {
    Vec3 q1 = p1;
    Vec3 q2 = p2;
    KestElectrics::cylinder_cylinder_connection(surface(c1), p1, q1, surface(c2), p2, q2);
    // A move of half the radius or more is taken as a jump to another part of the cylinder and
    // rejected: at radius 2 a shift of 0.9 is accepted, one of 1.0 is not. With two cylinders both
    // moves must pass, otherwise both points stay.
    if ((q1 - p1).length() < 0.5 * surface(c1).radius && (q2 - p2).length() < 0.5 * surface(c2).radius) {
      p1 = q1;
      p2 = q2;
    }
  } else if (c1 >= 0) {
    const Vec3 q1 = KestElectrics::closest_point_on_cylinder(p1, surface(c1));
    if ((q1 - p1).length() < 0.5 * surface(c1).radius) p1 = q1;
  } else {
    const Vec3 q2 = KestElectrics::closest_point_on_cylinder(p2, surface(c2));
    if ((q2 - p2).length() < 0.5 * surface(c2).radius) p2 = q2;
  }
  const double refined = (p2 - p1).length();
  // Refinement may only lower the distance. The contact limit is applied once more because the
  // lower value can fall below it after finalize() has already made that test.
  if (refined < value) value = refined;
  return value < kTouching ? 0.0 : value;
}

}  // namespace QuorlitexCore::Meta
