// Building a part mesh from the part's imported triangles, and compacting a mesh after
// editing into dense ids.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeHeight.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Scratch arrays of the consolidation, whose large storage is kept for the next run.
template <class T>
using Scratch = KestUtil::RecycledVector<T>;

// The half-edges of the source triangles by undirected edge (half-edge 3t+k runs from corner
// k to corner k+1 of triangle t), in the order of edge keys: by smaller vertex, then larger
// vertex, then half-edge id, so that the pairing of fold groups and the order of their
// records do not depend on the sort. The half-edges of smaller vertex v are
// entries[start[v]] .. entries[start[v + 1] - 1], each packed as
//   larger vertex << 32 | half-edge id << 1 | 1 when it runs from the smaller vertex.
struct EdgeRuns {
  std::vector<std::size_t> start;
  std::vector<std::uint64_t> entries;

  static std::uint32_t larger_vertex(std::uint64_t e) {
    return static_cast<std::uint32_t>(e >> 32);
  }
  static int halfedge_id(std::uint64_t e) { return static_cast<int>((e >> 1) & 0x7FFFFFFFu); }
  static bool from_smaller(std::uint64_t e) { return (e & 1u) != 0; }
};

// Order of the packed entries of one smaller vertex: larger vertex, then half-edge id.
struct KeyBefore {
  bool operator()(std::uint64_t a, std::uint64_t b) const { return a < b; }
};

// Every corner must be a vertex index below vertex_count. The entries are placed by their
// smaller vertex in a counting pass (in ascending half-edge id), then each run of one
// smaller vertex (a handful of entries) is sorted.
EdgeRuns sorted_edge_runs(const PartSourceMesh& source, std::size_t vertex_count) {
  EdgeRuns runs;
  std::vector<std::size_t>& start = runs.start;
  start.assign(vertex_count + 1, 0);
  for (const SourceTriangle& triangle : source.triangles) {
    for (std::size_t k = 0; k < 3; ++k) {
      const int v = triangle.vertices[k];
      const int w = triangle.vertices[(k + 1) % 3];
      ++start[static_cast<std::size_t>(v < w ? v : w) + 1];
    }
  }
  for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
  std::vector<std::uint64_t>& entries = runs.entries;
  entries.resize(3 * source.triangles.size());
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (std::size_t t = 0; t < source.triangles.size(); ++t) {
    const SourceTriangle& triangle = source.triangles[t];
    for (std::size_t k = 0; k < 3; ++k) {
      const auto v = static_cast<std::uint32_t>(triangle.vertices[k]);
      const auto w = static_cast<std::uint32_t>(triangle.vertices[(k + 1) % 3]);
      const std::uint64_t id = 3 * t + k;
      entries[next[v < w ? v : w]++] =
          (std::uint64_t{v < w ? w : v} << 32) | (id << 1) | (v < w ? 1u : 0u);
    }
  }
  // Insertion sort of each run: runs are short and arrive nearly sorted.
  const KeyBefore before;
  for (std::size_t v = 0; v < vertex_count; ++v) {
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(start[v]);
    const auto last = entries.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
    if (last - first > 32) {
      std::sort(first, last, before);
      continue;
    }
    for (auto i = first + (first != last ? 1 : 0); i < last; ++i) {
      const std::uint64_t e = *i;
      auto j = i;
      for (; j != first && before(e, *(j - 1)); --j) *j = *(j - 1);
      *j = e;
    }
  }
  return runs;
}

// Fills each vertex's outgoing set with the half-edges 0 .. halfedges-1 of the source
// triangles (half-edge 3t+k starts at corner k of triangle t): grouped by vertex first, so
// that every set is built in one go in ascending id.
void fill_outgoing(KestUtil::RecycledVector<KestUtil::SmallIdSet>& outgoing,
                   const PartSourceMesh& source, std::size_t halfedges) {
  const auto origin = [&](std::size_t h) {
    return static_cast<std::size_t>(source.triangles[h / 3].vertices[h % 3]);
  };
  std::vector<std::size_t> start(outgoing.size() + 1, 0);
  for (std::size_t h = 0; h < halfedges; ++h) ++start[origin(h) + 1];
  for (std::size_t v = 0; v < outgoing.size(); ++v) start[v + 1] += start[v];
  std::vector<int> ids(halfedges);
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (std::size_t h = 0; h < halfedges; ++h) ids[next[origin(h)]++] = static_cast<int>(h);
  for (std::size_t v = 0; v < outgoing.size(); ++v) {
    KestUtil::SmallIdSet& set = outgoing[v];
    for (std::size_t i = start[v]; i < start[v + 1]; ++i) set.insert(set.end(), ids[i]);
  }
}

// Old id -> new id of the live elements, numbered in ascending old id.
class IdMap {
 public:
  // `deleted`: how many of the old ids are expected not to be numbered.
  IdMap(std::size_t old_count, std::size_t deleted) : m_new(old_count, -1) {
    m_old.reserve(old_count > deleted ? old_count - deleted : 0);
  }
  void add(int old_id) {
    if (!in_range(old_id, m_new.size())) return;
    m_new[static_cast<std::size_t>(old_id)] = static_cast<int>(m_old.size());
    m_old.push_back(old_id);
  }
  // -1 for an id that was not numbered.
  int operator()(int old_id) const {
    return in_range(old_id, m_new.size()) ? m_new[static_cast<std::size_t>(old_id)] : -1;
  }
  bool contains(int old_id) const { return (*this)(old_id) >= 0; }
  std::size_t size() const { return m_old.size(); }
  // Old ids in the order of their new ids.
  const Scratch<int>& old_ids() const { return m_old; }

  // Numbers every element alone, each keeping its id, when none is deleted and every id is
  // its element's position (what add() over the elements in order would give); false, with
  // nothing numbered, otherwise. The ids are read on all threads for a large deque.
  template <class Elements>
  bool number_all_in_place(const Elements& elements, bool none_deleted) {
    if (!none_deleted || !m_old.empty() || elements.size() != m_new.size()) return false;
    const auto count = static_cast<std::ptrdiff_t>(elements.size());
    bool in_place = true;
#pragma omp parallel for schedule(static) reduction(&& : in_place) if (count >= kParallelIds)
    for (std::ptrdiff_t n = 0; n < count; ++n) {
      in_place = in_place && elements[static_cast<std::size_t>(n)].id == static_cast<int>(n);
    }
    if (!in_place) return false;
    m_old.resize(m_new.size());
#pragma omp parallel for schedule(static) if (count >= kParallelIds)
    for (std::ptrdiff_t n = 0; n < count; ++n) {
      m_new[static_cast<std::size_t>(n)] = static_cast<int>(n);
      m_old[static_cast<std::size_t>(n)] = static_cast<int>(n);
    }
    m_in_place = true;
    return true;
  }
  // Every new id equals its old id.
  bool in_place() const { return m_in_place; }

  // Numbers the elements that `deleted` (of an id) does not name, as add() over them in
  // order would, on all threads for a large deque whose live elements each carry their
  // position as id; false, with nothing numbered, otherwise. Each thread counts the live
  // elements of its own range, and then numbers them from the count of the ranges before.
  template <class Elements, class Deleted>
  bool number_live_side_by_side(const Elements& elements, const Deleted& deleted) {
    const auto count = static_cast<std::ptrdiff_t>(elements.size());
    if (!m_old.empty() || elements.size() != m_new.size() || count < kParallelIds ||
        !KestUtil::parallel_region_has_team()) {
      return false;
    }
    std::vector<std::size_t> before;  // by thread: live elements of the ranges before
    std::atomic<bool> positioned{true};
#pragma omp parallel
    {
      const auto threads = static_cast<std::size_t>(omp_get_num_threads());
      const auto thread = static_cast<std::size_t>(omp_get_thread_num());
      const auto low =
          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(count) * thread / threads);
      const auto high =
          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(count) * (thread + 1) / threads);
#pragma omp single
      before.assign(threads + 1, 0);
      std::size_t live = 0;
      bool own_positions = true;
      for (std::ptrdiff_t n = low; n < high; ++n) {
        const int id = elements[static_cast<std::size_t>(n)].id;
        if (deleted(id)) continue;
        own_positions = own_positions && id == static_cast<int>(n);
        ++live;
      }
      before[thread + 1] = live;
      if (!own_positions) positioned.store(false, std::memory_order_relaxed);
#pragma omp barrier
#pragma omp single
      {
        for (std::size_t t = 0; t < threads; ++t) before[t + 1] += before[t];
        if (positioned.load(std::memory_order_relaxed)) m_old.resize(before[threads]);
      }
      if (positioned.load(std::memory_order_relaxed)) {
        auto next = static_cast<int>(before[thread]);
        for (std::ptrdiff_t n = low; n < high; ++n) {
          if (deleted(elements[static_cast<std::size_t>(n)].id)) continue;
          m_new[static_cast<std::size_t>(n)] = next;
          m_old[static_cast<std::size_t>(next)] = static_cast<int>(n);
          ++next;
        }
      }
    }
    return positioned.load();
  }

 private:
  // Deques with fewer elements are numbered on the calling thread only.
  static constexpr std::ptrdiff_t kParallelIds = std::ptrdiff_t{1} << 15;

  Scratch<int> m_new;
  Scratch<int> m_old;
  bool m_in_place = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Build from the source triangles

int DequeMesh::initialize_from_body(const PartSourceMesh& source, MeshDoctor& doctor,
                                    int default_attribute) {
  clear();
  m_initialized = false;
  m_default_attribute = default_attribute;

  m_surfaces.clear();
  for (const AnalyticalSurfaceData& s : source.surfaces) m_surfaces.emplace_back(s);
  m_surface_frames.clear();

  const std::size_t n = source.points.size();
  m_vertex_outgoing.assign(n, KestUtil::SmallIdSet());
  m_vertices.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    m_vertices[i].id = static_cast<int>(i);
    m_vertices[i].position = source.points[i];
  }

  const std::size_t triangle_count = source.triangles.size();
  std::vector<bool> used(n, false);

  // Each face and its half-edges are made and filled in one go.
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const SourceTriangle& triangle = source.triangles[t];
    DequeFace& face = m_faces.emplace_back();
    face.id = static_cast<int>(t);
    face.normal = triangle.normal;
    face.surface = triangle.surface;
    face.part = triangle.part;
    face.surface_type = triangle.type;
    face.attribute = triangle.tag < 0 ? default_attribute : triangle.tag;
    face.component = -1;

    for (int k = 0; k < 3; ++k) {
      const int v = triangle.vertices[static_cast<std::size_t>(k)];
      if (!in_range(v, n)) {
        // An index outside the points stops the build there: all elements exist, those made
        // so far are filled and have their outgoing sets.
        m_faces.resize(triangle_count);
        m_halfedges.resize(3 * triangle_count);
        for (std::size_t j = 0; j < static_cast<std::size_t>(k); ++j) {
          DequeHalfedge& edge = m_halfedges[3 * t + j];
          edge.next = &m_halfedges[3 * t + (j + 1) % 3];
          edge.prev = &m_halfedges[3 * t + (j + 2) % 3];
        }
        fill_outgoing(m_vertex_outgoing, source, 3 * t + static_cast<std::size_t>(k));
        return -1;
      }
      const std::size_t h = 3 * t + static_cast<std::size_t>(k);
      DequeHalfedge& edge = m_halfedges.emplace_back();
      edge.id = static_cast<int>(h);
      edge.face = &face;
      edge.generator = false;
      edge.origin = &m_vertices[static_cast<std::size_t>(v)];
      m_vertices[static_cast<std::size_t>(v)].halfedge = &edge;
      used[static_cast<std::size_t>(v)] = true;
    }
    // Appending to a deque keeps the addresses of its elements.
    DequeHalfedge* const corners[3] = {&m_halfedges[3 * t], &m_halfedges[3 * t + 1],
                                       &m_halfedges[3 * t + 2]};
    for (std::size_t k = 0; k < 3; ++k) {
      corners[k]->next = corners[(k + 1) % 3];
      corners[k]->prev = corners[(k + 2) % 3];
    }
    face.first = corners[0];
  }
  fill_outgoing(m_vertex_outgoing, source, 3 * triangle_count);

  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i]) m_deleted_vertices.insert(static_cast<int>(i));
  }

  EdgeZipper& zipper = doctor.m_edge_zipper;
  MultiFoldEdgeResolver& resolver = doctor.m_multi_fold_resolver;
  zipper.clear();
  resolver.clear();

  const EdgeRuns runs = sorted_edge_runs(source, n);
  const std::vector<std::uint64_t>& entries = runs.entries;
  const auto halfedge_at = [&](std::size_t i) -> DequeHalfedge& {
    return m_halfedges[static_cast<std::size_t>(EdgeRuns::halfedge_id(entries[i]))];
  };
  const auto same_edge = [&](std::size_t i, std::size_t j) {
    return EdgeRuns::larger_vertex(entries[i]) == EdgeRuns::larger_vertex(entries[j]);
  };
  // Each half-edge is linked with the one before it on its edge (the last link wins), first
  // as ids, then as addresses in one pass over the half-edges.
  std::vector<int> twin_of(m_halfedges.size(), -1);
  for (std::size_t v = 0; v < n; ++v) {
    for (std::size_t i = runs.start[v] + 1; i < runs.start[v + 1]; ++i) {
      if (!same_edge(i, i - 1)) continue;
      const int a = EdgeRuns::halfedge_id(entries[i]);
      const int b = EdgeRuns::halfedge_id(entries[i - 1]);
      twin_of[static_cast<std::size_t>(a)] = b;
      twin_of[static_cast<std::size_t>(b)] = a;
    }
  }
  for (std::size_t h = 0; h < m_halfedges.size(); ++h) {
    if (const int twin = twin_of[h]; twin >= 0)
      m_halfedges[h].twin = &m_halfedges[static_cast<std::size_t>(twin)];
  }

  std::set<int>& handled = resolver.m_unpaired_halfedges;
  // Twins of one direction (lower id first): a face of the pair is flipped.
  std::vector<std::pair<int, int>> same_direction;
  for (std::size_t v = 0; v < n; ++v) {
    for (std::size_t begin = runs.start[v]; begin < runs.start[v + 1];) {
      std::size_t end = begin + 1;
      while (end < runs.start[v + 1] && same_edge(end, begin)) ++end;
      const std::size_t g = end - begin;
      if (g == 2) {
        if (EdgeRuns::from_smaller(entries[begin]) == EdgeRuns::from_smaller(entries[begin + 1]))
          same_direction.emplace_back(EdgeRuns::halfedge_id(entries[begin]),
                                      EdgeRuns::halfedge_id(entries[begin + 1]));
      } else if (g == 1) {
        DequeHalfedge& h = halfedge_at(begin);
        h.twin = nullptr;
        zipper.m_open_edges.insert(h.id);
        handled.insert(h.id);
        zipper.m_open_vertices.insert(static_cast<int>(v));
        zipper.m_open_vertices.insert(static_cast<int>(EdgeRuns::larger_vertex(entries[begin])));
      } else {
        FoldFan fan;
        for (std::size_t i = begin; i < end; ++i) {
          DequeHalfedge& h = halfedge_at(i);
          fan.insert(make_edge_height(h));
          handled.insert(h.id);
        }
        if (g <= 4) {
          for (std::size_t i = begin; i < end; ++i) halfedge_at(i).twin = nullptr;
          (g == 3 ? resolver.m_three_fold_edges : resolver.m_four_fold_edges).push_back(fan);
        } else {
          resolver.m_high_fold_edges.push_back(fan);
        }
      }
      begin = end;
    }
  }

  // Only the twins of pairs are left unhandled; they are recorded in ascending id.
  std::sort(same_direction.begin(), same_direction.end());
  for (const auto& [first, second] : same_direction) {
    handled.insert(first);
    handled.insert(second);
    resolver.m_two_fold_pairs.emplace_back(first, second);
  }

  for (std::size_t j = 0; j < m_surfaces.size(); ++j) {
    BrepSurfaceData& surface = m_surfaces[j];
    // The face with the smallest id that names a face of this mesh.
    const auto first_face = std::find_if(surface.faces.begin(), surface.faces.end(),
                                         [&](int id) { return in_range(id, m_faces.size()); });
    if (first_face == surface.faces.end()) continue;
    const DequeFace& face = m_faces[static_cast<std::size_t>(*first_face)];
    surface.local_index = surface.index;
    surface.part = face.part;
    surface.component = face.component;
    if (surface.type == Cylinder) add_surface_frame(static_cast<int>(j));
  }

  orient_outward();
  m_initialized = true;
  m_state = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Internal consolidation

namespace {

// Deques with fewer elements have their surfaces noted on the calling thread only.
constexpr std::ptrdiff_t kParallelNumbering = std::ptrdiff_t{1} << 15;

// Numbers the live vertices and faces, and notes the surfaces the live faces lie on and how
// many live faces lie on a surface.
void number_live_vertices_and_faces(const DequeMesh& mesh, IdMap& vertex_map, IdMap& face_map,
                                    Scratch<char>& used_surfaces,
                                    std::size_t& faces_on_surfaces) {
  used_surfaces.assign(mesh.m_surfaces.size(), 0);
  faces_on_surfaces = 0;
  if (!vertex_map.number_all_in_place(mesh.m_vertices, mesh.m_deleted_vertices.empty()) &&
      !vertex_map.number_live_side_by_side(
          mesh.m_vertices, [&mesh](int id) { return mesh.is_vertex_id_deleted(id); })) {
    for (const DequeVertex& v : mesh.m_vertices) {
      if (!mesh.is_vertex_id_deleted(v.id)) vertex_map.add(v.id);
    }
  }
  const bool faces_in_place =
      face_map.number_all_in_place(mesh.m_faces, mesh.m_deleted_faces.empty());
  auto face_deleted = [&mesh](int id) { return mesh.is_face_id_deleted(id); };
  const bool faces_numbered =
      faces_in_place || face_map.number_live_side_by_side(mesh.m_faces, face_deleted);
  if (!faces_numbered) {
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_id_deleted(f.id)) continue;
      face_map.add(f.id);
      if (in_range(f.surface, used_surfaces.size())) {
        used_surfaces[static_cast<std::size_t>(f.surface)] = 1;
        ++faces_on_surfaces;
      }
    }
    return;
  }
  // Each live face marks its surface, the same mark whichever face comes first.
  const auto count = static_cast<std::ptrdiff_t>(mesh.m_faces.size());
  std::size_t on_surfaces = 0;
#pragma omp parallel for schedule(static) reduction(+ : on_surfaces) \
    if (count >= kParallelNumbering && KestUtil::parallel_region_has_team())
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(n)];
    if (!faces_in_place && mesh.is_face_id_deleted(f.id)) continue;
    if (in_range(f.surface, used_surfaces.size())) {
      std::atomic_ref<char>(used_surfaces[static_cast<std::size_t>(f.surface)])
          .store(1, std::memory_order_relaxed);
      ++on_surfaces;
    }
  }
  faces_on_surfaces = on_surfaces;
}

// Numbers the live half-edges; false when one has a dead link or is not met in the ring of
// its origin (twin-next from the origin's outgoing half-edge, at most 10000 steps).
//
// Walked from every half-edge alone, a vertex of degree d costs d^2 steps (the centre of a
// fanned cap). The ring of each origin is walked once instead, noting where each half-edge is
// met: a half-edge passes when its origin's walk meets it, or when that walk closes without a
// failure. When one half-edge turns up in the rings of two vertices the walks could disagree
// with a walk from that half-edge, and the remaining half-edges are walked one by one.
bool ring_reaches(const DequeHalfedge& h) {
  const DequeHalfedge* start = h.origin->halfedge;
  const DequeHalfedge* q = start;
  for (int steps = 0;; ++steps) {
    if (q->id == h.id) return true;
    if (steps >= 10000 || q->twin == nullptr || q->twin->next == nullptr) return false;
    q = q->twin->next;
    if (q == start) return true;
  }
}

enum : signed char { kNotWalked = 0, kClosed = 1, kFailed = 2 };

// Below this many half-edges the rings are walked on the calling thread only.
constexpr std::size_t kParallelRings = std::size_t{1} << 15;

// The answer of number_live_halfedges with the ring of every origin walked on all threads at
// once; nothing when the mesh is small, when only one thread may run, or when the ordered
// walk could take another course: a half-edge with a dead link or without an origin ring
// start, an element that is not the one its id names, or two rings meeting one half-edge.
// Otherwise every ring is walked as in the ordered pass and meets no half-edge another ring
// met, so the ordered pass would give the same answer.
std::optional<bool> rings_checked_on_all_threads(const DequeMesh& mesh) {
  const std::size_t halfedge_count = mesh.m_halfedges.size();
  const std::size_t vertex_count = mesh.m_vertices.size();
  if (halfedge_count < kParallelRings || !KestUtil::parallel_region_has_team()) {
    return std::nullopt;
  }
  Scratch<int> met_by(halfedge_count, -1);  // half-edge id -> vertex whose walk met it
  Scratch<signed char> walk_end(vertex_count, kNotWalked);
  Scratch<char> origin(vertex_count, 0);  // vertex starts a live half-edge
  std::atomic<bool> undecided{false};
  auto give_up = [&] { undecided.store(true, std::memory_order_relaxed); };
  auto given_up = [&] { return undecided.load(std::memory_order_relaxed); };
  const auto halfedges = static_cast<std::ptrdiff_t>(halfedge_count);
  const auto vertices = static_cast<std::ptrdiff_t>(vertex_count);
  // Without deleted half-edges a link is live when it is set.
  const bool none_deleted = mesh.m_deleted_halfedges.empty();
  auto links_live = [&](const DequeHalfedge& h) {
    if (none_deleted) return h.next != nullptr && h.prev != nullptr && h.twin != nullptr;
    return mesh.links_are_live(h);
  };
  bool all_met = true;
#pragma omp parallel
  {
#pragma omp for schedule(dynamic, 2048)
    for (std::ptrdiff_t n = 0; n < halfedges; ++n) {
      if (given_up()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
      if (mesh.is_halfedge_id_deleted(h.id)) continue;
      if (!links_live(h) || h.origin == nullptr || h.origin->halfedge == nullptr ||
          !in_range(h.id, halfedge_count) || !in_range(h.origin->id, vertex_count) ||
          &mesh.m_vertices[static_cast<std::size_t>(h.origin->id)] != h.origin) {
        give_up();
        continue;
      }
      std::atomic_ref<char>(origin[static_cast<std::size_t>(h.origin->id)])
          .store(1, std::memory_order_relaxed);
    }
#pragma omp for schedule(dynamic, 1024)
    for (std::ptrdiff_t n = 0; n < vertices; ++n) {
      if (given_up() || origin[static_cast<std::size_t>(n)] == 0) continue;
      const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(n)];
      const DequeHalfedge* start = v.halfedge;
      const DequeHalfedge* q = start;
      for (int steps = 0;; ++steps) {
        if (!in_range(q->id, halfedge_count)) {
          give_up();
          break;
        }
        int owner = -1;
        if (!std::atomic_ref<int>(met_by[static_cast<std::size_t>(q->id)])
                 .compare_exchange_strong(owner, v.id, std::memory_order_relaxed) &&
            owner != v.id) {
          give_up();
          break;
        }
        if (steps >= 10000 || q->twin == nullptr || q->twin->next == nullptr) {
          walk_end[static_cast<std::size_t>(n)] = kFailed;
          break;
        }
        q = q->twin->next;
        if (q == start) {
          walk_end[static_cast<std::size_t>(n)] = kClosed;
          break;
        }
      }
    }
#pragma omp for schedule(dynamic, 2048) reduction(&& : all_met)
    for (std::ptrdiff_t n = 0; n < halfedges; ++n) {
      if (given_up()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
      if (mesh.is_halfedge_id_deleted(h.id)) continue;
      const int v = h.origin->id;
      all_met = all_met && (met_by[static_cast<std::size_t>(h.id)] == v ||
                            walk_end[static_cast<std::size_t>(v)] == kClosed);
    }
  }
  if (given_up()) return std::nullopt;
  return all_met;
}

bool number_live_halfedges(const DequeMesh& mesh, IdMap& halfedge_map) {
  if (const std::optional<bool> answer = rings_checked_on_all_threads(mesh)) {
    if (!halfedge_map.number_all_in_place(mesh.m_halfedges, mesh.m_deleted_halfedges.empty()) &&
        !halfedge_map.number_live_side_by_side(
            mesh.m_halfedges, [&mesh](int id) { return mesh.is_halfedge_id_deleted(id); })) {
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        if (!mesh.is_halfedge_id_deleted(h.id)) halfedge_map.add(h.id);
      }
    }
    return *answer;
  }
  const std::size_t halfedge_count = mesh.m_halfedges.size();
  Scratch<int> met_by(halfedge_count, -1);  // half-edge id -> vertex whose walk met it
  Scratch<signed char> walk_end(mesh.m_vertices.size(), kNotWalked);
  const bool numbered =
      halfedge_map.number_all_in_place(mesh.m_halfedges, mesh.m_deleted_halfedges.empty());
  bool one_by_one = false;
  auto walk = [&](const DequeVertex& v) {
    const DequeHalfedge* start = v.halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0;; ++steps) {
      if (!in_range(q->id, halfedge_count)) return false;
      int& owner = met_by[static_cast<std::size_t>(q->id)];
      if (owner < 0) {
        owner = v.id;
      } else if (owner != v.id) {
        return false;
      }
      if (steps >= 10000 || q->twin == nullptr || q->twin->next == nullptr) {
        walk_end[static_cast<std::size_t>(v.id)] = kFailed;
        return true;
      }
      q = q->twin->next;
      if (q == start) {
        walk_end[static_cast<std::size_t>(v.id)] = kClosed;
        return true;
      }
    }
  };
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id)) continue;
    if (!numbered) halfedge_map.add(h.id);
    if (!mesh.links_are_live(h) || h.origin == nullptr || h.origin->halfedge == nullptr) {
      return false;
    }
    const DequeVertex& v = *h.origin;
    if (!one_by_one && (!in_range(v.id, walk_end.size()) || !in_range(h.id, halfedge_count) ||
                        &mesh.m_vertices[static_cast<std::size_t>(v.id)] != &v)) {
      one_by_one = true;
    }
    if (!one_by_one && walk_end[static_cast<std::size_t>(v.id)] == kNotWalked && !walk(v)) {
      one_by_one = true;
    }
    if (one_by_one) {
      if (!ring_reaches(h)) return false;
      continue;
    }
    if (met_by[static_cast<std::size_t>(h.id)] != v.id &&
        walk_end[static_cast<std::size_t>(v.id)] != kClosed) {
      return false;
    }
  }
  return true;
}

// Relations that are one-sided or point at deleted half-edges go.
void drop_one_sided_relations(DequeMesh& mesh) {
  // Most meshes hold no relation at all, which is found on all threads for a large mesh.
  const auto count = static_cast<std::ptrdiff_t>(mesh.m_halfedges.size());
  bool related = false;
#pragma omp parallel for schedule(static) reduction(|| : related) \
    if (mesh.m_halfedges.size() >= kParallelRings)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    related = related || !mesh.m_halfedges[static_cast<std::size_t>(n)].related.empty();
  }
  if (!related) return;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id)) continue;
    for (auto it = h.related.begin(); it != h.related.end();) {
      const int id = *it;
      const bool keep = in_range(id, mesh.m_halfedges.size()) && !mesh.is_halfedge_id_deleted(id) &&
                        mesh.m_halfedges[static_cast<std::size_t>(id)].related.count(h.id) != 0;
      it = keep ? std::next(it) : h.related.erase(it);
    }
  }
}

// New ids of the links of one live half-edge, found before any element moves.
struct HalfedgeLinks {
  int next = -1;
  int prev = -1;
  int twin = -1;
  int origin = -1;
  int face = -1;
};

// Meshes with fewer half-edges are renumbered on the calling thread only.
constexpr std::size_t kParallelHalfedges = std::size_t{1} << 15;
// The same for the loop starts of the faces.
constexpr std::ptrdiff_t kParallelFaces = std::ptrdiff_t{1} << 13;

// New ids of the links of one live half-edge, -1 where a link was not numbered.
HalfedgeLinks links_of(const DequeMesh& mesh, const DequeHalfedge& from, const IdMap& vertex_map,
                       const IdMap& face_map, const IdMap& halfedge_map) {
  HalfedgeLinks l;
  l.next = halfedge_map(from.next->id);
  l.prev = halfedge_map(from.prev->id);
  l.twin = halfedge_map(from.twin->id);
  l.origin = vertex_map(from.origin->id);
  l.face = from.face != nullptr ? face_map(from.face->id) : -1;
  return l;
}

// The code of a half-edge whose links failed their lookups: -1, or 2351 for its face alone.
int failed_links_code(const HalfedgeLinks& l) {
  if (l.next < 0 || l.prev < 0 || l.twin < 0 || l.origin < 0) return -1;
  return l.face < 0 ? 2351 : 0;
}

// The links of every live half-edge (in new order) through the maps, -1 where a link was not
// numbered. The live half-edges' next, prev, twin and origin are set. The lookups of one
// half-edge read nothing the others write, so large meshes share them out among threads.
Scratch<HalfedgeLinks> new_halfedge_links(const DequeMesh& mesh, const IdMap& vertex_map,
                                          const IdMap& face_map, const IdMap& halfedge_map) {
  Scratch<HalfedgeLinks> links(halfedge_map.size());
  const auto count = static_cast<std::ptrdiff_t>(links.size());
#pragma omp parallel for schedule(dynamic, 2048) if (links.size() >= kParallelHalfedges)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const std::size_t k = static_cast<std::size_t>(n);
    links[k] = links_of(mesh, mesh.m_halfedges[static_cast<std::size_t>(halfedge_map.old_ids()[k])],
                        vertex_map, face_map, halfedge_map);
  }
  return links;
}

// When no element moves (every map keeps the ids), the links of the half-edges are checked
// where they stand instead of being listed: the new origin of each half-edge, the first
// half-edge (in order) whose links fail their lookups, and whether the renumbering would
// leave every half-edge as it is (each link already the element its id names, no relations).
struct InPlaceLinks {
  Scratch<int> origins;
  std::size_t first_failed = 0;
  bool unchanged = true;
};

InPlaceLinks check_links_in_place(const DequeMesh& mesh, const IdMap& vertex_map,
                                  const IdMap& face_map, const IdMap& halfedge_map) {
  InPlaceLinks out;
  out.origins.resize(halfedge_map.size());
  const std::size_t halfedges = halfedge_map.size();
  const std::size_t vertices = vertex_map.size();
  const std::size_t faces = face_map.size();
  auto kept_id = [](int id, std::size_t count) { return in_range(id, count) ? id : -1; };
  const auto count = static_cast<std::ptrdiff_t>(halfedge_map.size());
  std::ptrdiff_t first_failed = count;
  bool unchanged = true;
#pragma omp parallel for schedule(dynamic, 2048) reduction(min : first_failed) \
    reduction(&& : unchanged) if (halfedge_map.size() >= kParallelHalfedges)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
    // An id of a map that keeps the ids is its own new id.
    HalfedgeLinks l;
    l.next = kept_id(h.next->id, halfedges);
    l.prev = kept_id(h.prev->id, halfedges);
    l.twin = kept_id(h.twin->id, halfedges);
    l.origin = kept_id(h.origin->id, vertices);
    l.face = h.face != nullptr ? kept_id(h.face->id, faces) : -1;
    if (failed_links_code(l) != 0) {
      first_failed = std::min(first_failed, n);
      continue;
    }
    out.origins[static_cast<std::size_t>(n)] = l.origin;
    auto halfedge = [&](int id) { return &mesh.m_halfedges[static_cast<std::size_t>(id)]; };
    unchanged = unchanged && h.related.empty() && h.next == halfedge(l.next) &&
                h.prev == halfedge(l.prev) && h.twin == halfedge(l.twin) &&
                h.origin == &mesh.m_vertices[static_cast<std::size_t>(l.origin)] &&
                h.face == &mesh.m_faces[static_cast<std::size_t>(l.face)];
  }
  out.first_failed = static_cast<std::size_t>(first_failed);
  out.unchanged = unchanged;
  return out;
}

// The first half-edge (in new order) whose links failed their lookups; the count when none did.
std::size_t first_failed_links(const Scratch<HalfedgeLinks>& links) {
  const auto count = static_cast<std::ptrdiff_t>(links.size());
  std::ptrdiff_t first_failed = count;
#pragma omp parallel for schedule(static) reduction(min : first_failed) \
    if (links.size() >= kParallelHalfedges)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    if (failed_links_code(links[static_cast<std::size_t>(n)]) != 0) {
      first_failed = std::min(first_failed, n);
    }
  }
  return static_cast<std::size_t>(first_failed);
}

// Enters each of the first `halfedges` half-edges (in new order) into the outgoing set of its
// new origin, as one pass in order would, when none failed (`first_failed` is the count) and
// the mesh is large: each thread fills the sets of its own range of vertices. False when left to the
// pass in order, which stops at the failure.
template <class Origin>
bool fill_outgoing_sets(DequeMesh& mesh, std::size_t halfedges, std::size_t first_failed,
                        const Origin& origin_of) {
  if (first_failed < halfedges || halfedges < kParallelHalfedges ||
      !KestUtil::parallel_region_has_team()) {
    return false;
  }
  const std::size_t vertices = mesh.m_vertex_outgoing.size();
#pragma omp parallel
  {
    const auto threads = static_cast<std::size_t>(omp_get_num_threads());
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    const std::size_t low = vertices * thread / threads;
    const std::size_t high = vertices * (thread + 1) / threads;
    for (std::size_t n = 0; n < halfedges; ++n) {
      const auto origin = static_cast<std::size_t>(origin_of(n));
      if (origin < low || origin >= high) continue;
      KestUtil::SmallIdSet& outgoing = mesh.m_vertex_outgoing[origin];
      outgoing.insert(outgoing.end(), static_cast<int>(n));
    }
  }
  return true;
}

// New id of the outgoing half-edge of every live vertex, in new vertex order; 0, or 2 (no or
// unnumbered outgoing half-edge), 3 (outside the new half-edges), 4 (a deleted outgoing
// half-edge).
int number_vertex_outgoing(const DequeMesh& mesh, const IdMap& vertex_map,
                           const IdMap& halfedge_map, Scratch<int>& outgoing) {
  outgoing.resize(vertex_map.size());
  auto number = [&](std::size_t n) {
    const DequeVertex& from = mesh.m_vertices[static_cast<std::size_t>(vertex_map.old_ids()[n])];
    if (from.halfedge == nullptr) return 2;
    if (mesh.is_halfedge_deleted(from.halfedge)) return 4;
    const int id = halfedge_map(from.halfedge->id);
    if (id < 0) return 2;
    if (static_cast<std::size_t>(id) >= halfedge_map.size()) return 3;
    outgoing[n] = id;
    return 0;
  };
  // The vertices are numbered independently, on all threads for a large mesh; the code is
  // that of the first vertex in order that fails.
  const auto count = static_cast<std::ptrdiff_t>(vertex_map.size());
  std::ptrdiff_t first_failed = count;
#pragma omp parallel for schedule(static) reduction(min : first_failed) \
    if (halfedge_map.size() >= kParallelHalfedges)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    if (number(static_cast<std::size_t>(n)) != 0 && n < first_failed) first_failed = n;
  }
  return first_failed < count ? number(static_cast<std::size_t>(first_failed)) : 0;
}

// Moves the live vertices down to their new places (ascending, so that no vertex is
// overwritten before it has moved) with their partners. Each starts at the last half-edge of
// its outgoing set, as a pass over the half-edges in order would leave it, or else at its
// numbered outgoing half-edge.
void renumber_vertices(DequeMesh& mesh, const IdMap& vertex_map,
                       const Scratch<int>& outgoing) {
  // Vertices that keep their places are each rewritten from themselves alone: a large mesh
  // shares them out among threads.
  const auto count = static_cast<std::ptrdiff_t>(vertex_map.size());
#pragma omp parallel for schedule(dynamic, 2048) \
    if (vertex_map.in_place() && mesh.m_halfedges.size() >= kParallelHalfedges)
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    const auto n = static_cast<std::size_t>(k);
    DequeVertex& from = mesh.m_vertices[static_cast<std::size_t>(vertex_map.old_ids()[n])];
    // Written in its place field by field, as a vertex made anew: the place held a deleted
    // vertex, one moved down already, or this one.
    DequeVertex& to = mesh.m_vertices[n];
    if (&to != &from) {
      to.position = from.position;
      to.partners.clear();
      for (int id : from.partners) {
        if (vertex_map.contains(id)) to.partners.insert(vertex_map(id));
      }
    } else if (!to.partners.empty()) {
      std::set<int> partners;
      for (int id : to.partners) {
        if (vertex_map.contains(id)) partners.insert(vertex_map(id));
      }
      to.partners.swap(partners);
    }
    to.id = static_cast<int>(n);
    to.mark = -1;
    to.u = 0.0;
    to.v = 0.0;
    const KestUtil::SmallIdSet& leaving = mesh.m_vertex_outgoing[n];
    to.halfedge = &mesh.m_halfedges[static_cast<std::size_t>(
        leaving.empty() ? outgoing[n] : *leaving.rbegin())];
  }
  mesh.m_vertices.resize(vertex_map.size());
}

// Moves the live half-edges down to their new places with their links.
void renumber_halfedges(DequeMesh& mesh, const IdMap& halfedge_map,
                        const Scratch<HalfedgeLinks>& links) {
  auto halfedge = [&](int id) { return &mesh.m_halfedges[static_cast<std::size_t>(id)]; };
  // Half-edges that keep their places are each rewritten from themselves alone: a large
  // mesh shares them out among threads.
  const auto count = static_cast<std::ptrdiff_t>(halfedge_map.size());
#pragma omp parallel for schedule(dynamic, 2048) \
    if (halfedge_map.in_place() && halfedge_map.size() >= kParallelHalfedges)
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    const auto n = static_cast<std::size_t>(k);
    DequeHalfedge& from = mesh.m_halfedges[static_cast<std::size_t>(halfedge_map.old_ids()[n])];
    // The place is written field by field: it held a deleted half-edge, one moved down
    // already, or this one.
    DequeHalfedge& to = mesh.m_halfedges[n];
    const HalfedgeLinks& l = links[n];
    if (&to != &from) {
      to.generator = from.generator;
      to.related.clear();
      // The map keeps the order of the ids.
      for (int id : from.related) to.related.insert(to.related.end(), halfedge_map(id));
    } else if (!to.related.empty()) {
      std::set<int> related;
      for (int id : to.related) related.insert(related.end(), halfedge_map(id));
      to.related.swap(related);
    }
    to.id = static_cast<int>(n);
    to.next = halfedge(l.next);
    to.prev = halfedge(l.prev);
    to.twin = halfedge(l.twin);
    to.origin = &mesh.m_vertices[static_cast<std::size_t>(l.origin)];
    to.face = &mesh.m_faces[static_cast<std::size_t>(l.face)];
  }
  mesh.m_halfedges.resize(halfedge_map.size());
}

// Whether the face sets of the surfaces already hold what the renumbering would put in them:
// every face keeps its id and every surface its index (none is dropped), and each set holds
// exactly the faces on its surface. The sets are then disjoint, so they hold all faces on a
// surface when their sizes add up to `faces_on_surfaces`.
bool face_sets_stay(const DequeMesh& mesh, const IdMap& face_map, int keep_faceless_surfaces,
                    const Scratch<char>& used_surfaces, std::size_t faces_on_surfaces) {
  if (!face_map.in_place()) return false;
  if (keep_faceless_surfaces == 0 &&
      std::find(used_surfaces.begin(), used_surfaces.end(), 0) != used_surfaces.end()) {
    return false;
  }
  const std::size_t face_count = mesh.m_faces.size();
  const auto count = static_cast<std::ptrdiff_t>(mesh.m_surfaces.size());
  bool exact = true;
  std::size_t listed = 0;
#pragma omp parallel for schedule(dynamic, 256) reduction(&& : exact) reduction(+ : listed) \
    if (face_count >= static_cast<std::size_t>(kParallelFaces))
  for (std::ptrdiff_t j = 0; j < count; ++j) {
    const std::set<int>& faces = mesh.m_surfaces[static_cast<std::size_t>(j)].faces;
    listed += faces.size();
    for (const int id : faces) {
      if (!exact) break;
      exact = in_range(id, face_count) && mesh.m_faces[static_cast<std::size_t>(id)].surface == j;
    }
  }
  return exact && listed == faces_on_surfaces;
}

// A stored cylinder frame, by its place in the mesh's frame map.
using FrameSlot = SurfaceFrameMap::iterator;

// Surfaces are compacted in place, in ascending index: the faceless ones go unless kept. Old
// index -> new index (-1 for a dropped surface) into `surface_map`; with `keep_frames`, the
// cylinder frames to move to their new indices into `moved_frames` (frame, new index). The
// emptied face sets go to `spare_faces`, whose nodes the new face sets take over; with
// `keep_face_sets` (see face_sets_stay) the sets stay as they are.
void compact_surfaces(DequeMesh& mesh, int keep_frames, int keep_faceless_surfaces,
                      const Scratch<char>& used_surfaces, bool keep_face_sets,
                      std::vector<int>& surface_map,
                      std::vector<std::pair<FrameSlot, int>>& moved_frames,
                      std::vector<std::set<int>>& spare_faces) {
  surface_map.assign(mesh.m_surfaces.size(), -1);
  if (keep_faceless_surfaces != 0 && keep_face_sets) {
    // Every surface keeps its place and its face set: each is renumbered by itself and looks
    // up its own frame, on all threads for a large mesh; the frames found are listed in
    // ascending index.
    const std::size_t count = mesh.m_surfaces.size();
    const FrameSlot no_frame = mesh.m_surface_frames.end();
    Scratch<FrameSlot> found(keep_frames != 0 ? count : 0, no_frame);
    const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static) if (n >= kParallelFaces)
    for (std::ptrdiff_t j = 0; j < n; ++j) {
      BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(j)];
      surface.index = static_cast<int>(j);
      surface_map[static_cast<std::size_t>(j)] = static_cast<int>(j);
      if (keep_frames != 0 && surface.type == Cylinder) {
        found[static_cast<std::size_t>(j)] = mesh.m_surface_frames.find(static_cast<int>(j));
      }
    }
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (found[j] != no_frame) moved_frames.emplace_back(found[j], static_cast<int>(j));
    }
    return;
  }
  if (keep_faceless_surfaces != 0 &&
      mesh.m_surfaces.size() >= static_cast<std::size_t>(kParallelFaces) &&
      KestUtil::parallel_region_has_team()) {
    // Every surface keeps its place and hands its face set to the spare place of its own
    // index (empty places are passed over when the nodes are taken, so they are taken in the
    // same order); each looks up its own frame, on all threads, and the frames found are
    // listed in ascending index.
    const std::size_t count = mesh.m_surfaces.size();
    const FrameSlot no_frame = mesh.m_surface_frames.end();
    Scratch<FrameSlot> found(keep_frames != 0 ? count : 0, no_frame);
    spare_faces.resize(count);
    const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t j = 0; j < n; ++j) {
      const auto k = static_cast<std::size_t>(j);
      BrepSurfaceData& surface = mesh.m_surfaces[k];
      surface.index = static_cast<int>(j);
      surface_map[k] = static_cast<int>(j);
      spare_faces[k] = std::move(surface.faces);
      surface.faces.clear();
      if (keep_frames != 0 && surface.type == Cylinder) {
        found[k] = mesh.m_surface_frames.find(static_cast<int>(j));
      }
    }
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (found[j] != no_frame) moved_frames.emplace_back(found[j], static_cast<int>(j));
    }
    return;
  }
  spare_faces.reserve(mesh.m_surfaces.size());
  // The frames are met in ascending index along with the surfaces.
  FrameSlot frame = mesh.m_surface_frames.begin();
  const FrameSlot no_frame = mesh.m_surface_frames.end();
  std::size_t kept = 0;
  for (std::size_t j = 0; j < mesh.m_surfaces.size(); ++j) {
    const int old_index = static_cast<int>(j);
    if (keep_faceless_surfaces == 0 && used_surfaces[j] == 0) continue;
    const std::size_t p = kept++;
    if (p != j) mesh.m_surfaces[p].assign(mesh.m_surfaces[j]);
    BrepSurfaceData& surface = mesh.m_surfaces[p];
    surface.index = static_cast<int>(p);
    if (!keep_face_sets) {
      if (!surface.faces.empty()) spare_faces.push_back(std::move(surface.faces));
      surface.faces.clear();
    }
    surface_map[j] = static_cast<int>(p);
    if (keep_frames != 0 && surface.type == Cylinder) {
      while (frame != no_frame && frame->first < old_index) ++frame;
      if (frame != no_frame && frame->first == old_index) {
        moved_frames.emplace_back(frame, static_cast<int>(p));
      }
    }
  }
  if (keep_faceless_surfaces == 0) mesh.m_surfaces.resize(kept);
}

// Whether the frames listed by compact_surfaces are all the frames of the map, each under its
// own index: the map then stays as it is.
bool frames_stay(const DequeMesh& mesh,
                 const std::vector<std::pair<FrameSlot, int>>& moved_frames) {
  if (moved_frames.size() != mesh.m_surface_frames.size()) return false;
  return std::all_of(moved_frames.begin(), moved_frames.end(),
                     [](const auto& moved) { return moved.first->first == moved.second; });
}

// The frames listed by compact_surfaces point at their surfaces, which keep their places;
// large lists on all threads.
void repoint_frames(DequeMesh& mesh, const std::vector<std::pair<FrameSlot, int>>& moved_frames) {
  const auto count = static_cast<std::ptrdiff_t>(moved_frames.size());
#pragma omp parallel for schedule(static) if (count >= kParallelFaces)
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    const auto& [slot, p] = moved_frames[static_cast<std::size_t>(k)];
    slot->second.surface = &mesh.m_surfaces[static_cast<std::size_t>(p)];
    slot->second.mesh = &mesh;
  }
}

// The frames listed by compact_surfaces leave the old map for `frames`, under their new indices
// and pointing at their surfaces there.
void move_frames(DequeMesh& mesh, const std::vector<std::pair<FrameSlot, int>>& moved_frames,
                 SurfaceFrameMap& frames) {
  for (const auto& [slot, p] : moved_frames) {
    auto node = mesh.m_surface_frames.extract(slot);
    node.key() = p;
    node.mapped().surface = &mesh.m_surfaces[static_cast<std::size_t>(p)];
    node.mapped().mesh = &mesh;
    frames.insert(frames.end(), std::move(node));
  }
}

// Whether the first half-edge and the inner-loop starts of every live face were numbered.
bool face_loops_numbered(const DequeMesh& mesh, const IdMap& face_map, const IdMap& halfedge_map) {
  auto numbered = [&](const DequeHalfedge* h) {
    return h != nullptr && halfedge_map.contains(h->id);
  };
  const Scratch<int>& old_ids = face_map.old_ids();
  const auto count = static_cast<std::ptrdiff_t>(old_ids.size());
  bool all = true;
#pragma omp parallel for schedule(dynamic, 2048) reduction(&& : all) \
    if (count >= kParallelFaces)
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const DequeFace& face =
        mesh.m_faces[static_cast<std::size_t>(old_ids[static_cast<std::size_t>(n)])];
    bool loops = numbered(face.first);
    for (const DequeHalfedge* start : face.inner_loops) loops = loops && numbered(start);
    all = all && loops;
  }
  return all;
}

// Enters the first `faces` faces, in ascending id, into the sets of their surfaces, as one
// pass in face order would: the faces are sorted by surface (in face order within one), and
// each surface's set is then filled on one thread, taking the nodes of its own spare set
// (`spare_faces`, one per surface) before new ones.
void enter_by_surface(DequeMesh& mesh, std::size_t faces, std::vector<std::set<int>>& spare_faces) {
  const std::size_t surfaces = mesh.m_surfaces.size();
  Scratch<std::size_t> start(surfaces + 1, 0);
  for (std::size_t n = 0; n < faces; ++n) {
    const int s = mesh.m_faces[n].surface;
    if (in_range(s, surfaces)) ++start[static_cast<std::size_t>(s) + 1];
  }
  for (std::size_t s = 0; s < surfaces; ++s) start[s + 1] += start[s];
  Scratch<int> by_surface(start[surfaces]);
  {
    Scratch<std::size_t> at(start.begin(), start.end() - 1);
    for (std::size_t n = 0; n < faces; ++n) {
      const int s = mesh.m_faces[n].surface;
      if (in_range(s, surfaces))
        by_surface[at[static_cast<std::size_t>(s)]++] = static_cast<int>(n);
    }
  }
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(surfaces), 256, true, [&](std::ptrdiff_t i) {
    const auto s = static_cast<std::size_t>(i);
    std::set<int>& members = mesh.m_surfaces[s].faces;
    std::set<int>& spare = spare_faces[s];
    for (std::size_t q = start[s]; q < start[s + 1]; ++q) {
      if (spare.empty()) {
        members.insert(members.end(), by_surface[q]);
        continue;
      }
      auto node = spare.extract(std::prev(spare.end()));
      node.value() = by_surface[q];
      members.insert(members.end(), std::move(node));
    }
  });
}

// Moves the live faces down to their new places, each entered in its surface's face set. Runs
// before the half-edges move: the loop starts are read through the old half-edges.
void renumber_faces(DequeMesh& mesh, const IdMap& face_map, const IdMap& halfedge_map,
                    const std::vector<int>& surface_map, bool keep_face_sets,
                    std::vector<std::set<int>>& spare_faces) {
  auto halfedge = [&](const DequeHalfedge* h) {
    return &mesh.m_halfedges[static_cast<std::size_t>(halfedge_map(h->id))];
  };
  // Entries of the emptied face sets are reused before new ones are made.
  std::size_t spare = 0;
  auto enter = [&](std::set<int>& members, int id) {
    while (spare < spare_faces.size() && spare_faces[spare].empty()) ++spare;
    if (spare == spare_faces.size()) {
      members.insert(members.end(), id);
      return;
    }
    std::set<int>& from = spare_faces[spare];
    auto node = from.extract(std::prev(from.end()));
    node.value() = id;
    members.insert(members.end(), std::move(node));
  };
  // Face n is written in its place field by field: the place held a deleted face, one moved
  // down already, or this one.
  auto renumber = [&](std::size_t n) -> DequeFace& {
    DequeFace& from = mesh.m_faces[static_cast<std::size_t>(face_map.old_ids()[n])];
    DequeFace& to = mesh.m_faces[n];
    const int partner = from.partner >= 0 ? face_map(from.partner) : -1;
    const int surface = in_range(from.surface, surface_map.size())
                            ? surface_map[static_cast<std::size_t>(from.surface)]
                            : -1;
    DequeHalfedge* const first = halfedge(from.first);
    const int attribute = from.attribute < 0 ? mesh.m_default_attribute : from.attribute;
    if (&to != &from) {
      to.normal = from.normal;
      to.component = from.component;
      to.part = from.part;
      to.surface_type = from.surface_type;
      to.inner_loops = std::move(from.inner_loops);
    }
    to.id = static_cast<int>(n);
    to.partner = partner;
    to.surface = surface;
    to.first = first;
    for (DequeHalfedge*& start : to.inner_loops) start = halfedge(start);
    to.attribute = attribute;
    return to;
  };
  // Ids ascend: each goes to the end of its surface's set.
  auto enter_in_surface = [&](const DequeFace& face) {
    if (!keep_face_sets && in_range(face.surface, mesh.m_surfaces.size())) {
      enter(mesh.m_surfaces[static_cast<std::size_t>(face.surface)].faces, face.id);
    }
  };
  // With a spare set for every surface (its own old set) and many faces, each surface's set
  // is filled by one thread, after the faces have moved, from its own spare nodes.
  const bool sets_side_by_side = !keep_face_sets && spare_faces.size() == mesh.m_surfaces.size() &&
                                 face_map.size() >= static_cast<std::size_t>(kParallelFaces) &&
                                 KestUtil::parallel_region_has_team();
  if (face_map.in_place() && face_map.size() >= static_cast<std::size_t>(kParallelFaces)) {
    // Each face is rewritten from itself alone, on all threads; the surface sets are filled
    // after, in face order.
    const auto count = static_cast<std::ptrdiff_t>(face_map.size());
#pragma omp parallel for schedule(dynamic, 2048)
    for (std::ptrdiff_t k = 0; k < count; ++k) renumber(static_cast<std::size_t>(k));
    if (!keep_face_sets && !sets_side_by_side) {
      for (std::size_t n = 0; n < face_map.size(); ++n) enter_in_surface(mesh.m_faces[n]);
    }
  } else if (sets_side_by_side) {
    for (std::size_t n = 0; n < face_map.size(); ++n) renumber(n);
  } else {
    for (std::size_t n = 0; n < face_map.size(); ++n) enter_in_surface(renumber(n));
  }
  if (sets_side_by_side) enter_by_surface(mesh, face_map.size(), spare_faces);
  mesh.m_faces.resize(face_map.size());
}

// The border records follow their half-edges; records of dropped half-edges go.
void renumber_special_edges(DequeMesh& mesh, const IdMap& halfedge_map) {
  std::set<SpecialElectricEdge> special_edges;
  for (const SpecialElectricEdge& edge : mesh.m_special_electric_edges) {
    const int mapped = halfedge_map(edge.halfedge_id);
    if (mapped >= 0) {
      special_edges.emplace(mapped, edge.component_index, edge.surface_tag);
    }
  }
  mesh.m_special_electric_edges.swap(special_edges);
}

}  // namespace

int DequeMesh::internal_consolidation(int keep_frames, int keep_faceless_surfaces) {
  if (m_faces.empty()) return 0;
  if (m_deleted_faces.size() >= m_faces.size()) {
    clear();
    return 0;
  }
  if (!delete_unreferenced_stuff() || !fix_vertex_singularities()) return -1;

  IdMap vertex_map(m_vertices.size(), m_deleted_vertices.size());
  IdMap face_map(m_faces.size(), m_deleted_faces.size());
  Scratch<char> used_surfaces;
  std::size_t faces_on_surfaces = 0;
  number_live_vertices_and_faces(*this, vertex_map, face_map, used_surfaces, faces_on_surfaces);
  IdMap halfedge_map(m_halfedges.size(), m_deleted_halfedges.size());
  if (!number_live_halfedges(*this, halfedge_map)) return -1;
  drop_one_sided_relations(*this);

  m_vertex_outgoing.assign(vertex_map.size(), KestUtil::SmallIdSet());

  // Every link is looked up in its map; an element that was not numbered is a failure, never
  // element 0. All failures are found before the first element moves. When no element moves
  // the links are only checked, and the half-edges are rewritten only when one would change.
  const bool in_place = vertex_map.in_place() && face_map.in_place() && halfedge_map.in_place();
  InPlaceLinks checked;
  if (in_place) checked = check_links_in_place(*this, vertex_map, face_map, halfedge_map);
  const bool halfedges_unchanged = in_place && checked.unchanged;
  Scratch<HalfedgeLinks> links;
  if (!halfedges_unchanged) links = new_halfedge_links(*this, vertex_map, face_map, halfedge_map);
  // Without a failure each vertex's set is filled on one thread, in ascending order.
  const bool outgoing_filled =
      halfedges_unchanged
          ? fill_outgoing_sets(*this, halfedge_map.size(), checked.first_failed,
                               [&](std::size_t n) { return checked.origins[n]; })
          : fill_outgoing_sets(*this, halfedge_map.size(), first_failed_links(links),
                               [&](std::size_t n) { return links[n].origin; });
  for (std::size_t n = 0; !outgoing_filled && n < halfedge_map.size(); ++n) {
    int origin = -1;
    if (halfedges_unchanged) {
      if (n == checked.first_failed) {
        return failed_links_code(
            links_of(*this, m_halfedges[n], vertex_map, face_map, halfedge_map));
      }
      origin = checked.origins[n];
    } else {
      if (const int code = failed_links_code(links[n]); code != 0) return code;
      origin = links[n].origin;
    }
    // New ids ascend: each one goes to the end of its origin's set.
    KestUtil::SmallIdSet& outgoing = m_vertex_outgoing[static_cast<std::size_t>(origin)];
    outgoing.insert(outgoing.end(), static_cast<int>(n));
  }

  Scratch<int> vertex_outgoing;
  const int vertex_code = number_vertex_outgoing(*this, vertex_map, halfedge_map, vertex_outgoing);
  if (vertex_code != 0) return vertex_code;

  std::vector<int> surface_map;
  std::vector<std::pair<FrameSlot, int>> moved_frames;
  std::vector<std::set<int>> spare_faces;
  const bool keep_face_sets = face_sets_stay(*this, face_map, keep_faceless_surfaces,
                                             used_surfaces, faces_on_surfaces);
  compact_surfaces(*this, keep_frames, keep_faceless_surfaces, used_surfaces, keep_face_sets,
                   surface_map, moved_frames, spare_faces);
  if (!face_loops_numbered(*this, face_map, halfedge_map)) {
    // The face sets are left emptied, as if taken for the new numbering.
    if (keep_face_sets) {
      for (BrepSurfaceData& surface : m_surfaces) surface.faces.clear();
    }
    // The listed frames are left behind emptied, as if moved out.
    for (const auto& [slot, p] : moved_frames) {
      SurfaceFrame gone = std::move(slot->second);
    }
    return -1;
  }
  // Frames that all stay under their indices stay in their map, in their nodes.
  const bool frames_in_place = keep_frames != 0 && frames_stay(*this, moved_frames);
  SurfaceFrameMap frames;
  if (frames_in_place) {
    repoint_frames(*this, moved_frames);
  } else {
    move_frames(*this, moved_frames, frames);
  }
  renumber_special_edges(*this, halfedge_map);

  // The elements move down in place; the faces first, whose loop starts are read through the
  // half-edges.
  renumber_faces(*this, face_map, halfedge_map, surface_map, keep_face_sets, spare_faces);
  if (!halfedges_unchanged) renumber_halfedges(*this, halfedge_map, links);
  renumber_vertices(*this, vertex_map, vertex_outgoing);
  m_deleted_vertices.clear();
  m_deleted_halfedges.clear();
  m_deleted_faces.clear();
  if (keep_frames != 0) {
    if (!frames_in_place) m_surface_frames.swap(frames);
  } else {
    // The frames stay under their old indices; they must not point past the surfaces.
    rebind_surface_frames();
  }

  return validate() != 0 ? 4123 : 0;
}

}  // namespace KestGeometry
