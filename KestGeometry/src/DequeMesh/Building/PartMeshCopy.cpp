// Copying one part mesh into another, vertex moves that carry the partner group along, and
// edge collapses onto the better end.

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;
using KestUtil::same_id_in;

namespace {

// Meshes with fewer half-edges are copied on the calling thread only.
constexpr std::size_t kParallelCopy = std::size_t{1} << 15;
// Elements a thread copies in one go.
constexpr std::size_t kCopyRun = 2048;

}  // namespace

namespace {

// The place of element `id` of a deque whose room is taken, null when the id names no element
// below `count`. The block of the last answer is kept: the links of neighbouring elements
// mostly lead into one block, which then needs no lookup.
template <class T>
class PlaceFinder {
 public:
  PlaceFinder(KestUtil::BlockDeque<T>& places, std::size_t count)
      : m_places(places), m_count(count) {}

  T* operator()(const T* old) {
    if (old == nullptr) return nullptr;
    // A negative id wraps round to a huge index and fails both tests.
    const auto i = static_cast<std::size_t>(static_cast<std::make_unsigned_t<int>>(old->id));
    if (i - m_first >= m_length) {
      if (!in_range(old->id, m_count)) return nullptr;
      const auto run = m_places.run_of(i);
      m_first = run.first;
      m_length = std::min(run.length, m_count - run.first);
      m_at = run.places;
    }
    return m_at + (i - m_first);
  }

 private:
  KestUtil::BlockDeque<T>& m_places;
  std::size_t m_count;
  std::size_t m_first = 0;
  std::size_t m_length = 0;
  T* m_at = nullptr;
};

// Calls make(place, source element, i) for every i below `count`, shared out among the
// threads of the enclosing parallel region a run of kCopyRun elements at a time. Both deques
// hold element i in blocks of the same layout, so one block of each is walked at a time.
template <class T, class Make>
void make_in_runs(const KestUtil::BlockDeque<T>& from, KestUtil::BlockDeque<T>& to,
                  std::size_t count, Make&& make) {
  const auto chunks = static_cast<std::ptrdiff_t>((count + kCopyRun - 1) / kCopyRun);
#pragma omp for schedule(dynamic, 1) nowait
  for (std::ptrdiff_t c = 0; c < chunks; ++c) {
    std::size_t i = static_cast<std::size_t>(c) * kCopyRun;
    const std::size_t end = std::min(count, i + kCopyRun);
    while (i < end) {
      const auto run = to.run_of(i);
      const std::size_t n = std::min(end, run.first + run.length) - i;
      T* places = run.places + (i - run.first);
      const T* sources = &from[i];
      for (std::size_t k = 0; k < n; ++k) make(places + k, sources[k], i + k);
      i += n;
    }
  }
}

// The copy into a mesh without elements: every element is made once in its place and filled
// as it is made, instead of being value-initialised first and filled after. The room is taken
// first, so that a link can name an element made later (or on another thread); a large mesh
// is made by all threads, each taking a run of elements at a time, and the deques take the
// made elements over after.
void build_copy(const DequeMesh& source, DequeMesh& destination) {
  const std::size_t vertex_count = source.m_vertices.size();
  const std::size_t halfedge_count = source.m_halfedges.size();
  const std::size_t face_count = source.m_faces.size();
  destination.m_vertices.reserve(vertex_count);
  destination.m_halfedges.reserve(halfedge_count);
  destination.m_faces.reserve(face_count);
  const auto surface_count = static_cast<std::ptrdiff_t>(source.m_surfaces.size());
  std::vector<BrepSurfaceData> surfaces(source.m_surfaces.size());
#pragma omp parallel if (halfedge_count >= kParallelCopy)
  {
    // Each thread keeps its own last blocks.
    PlaceFinder<DequeVertex> vertex(destination.m_vertices, vertex_count);
    PlaceFinder<DequeHalfedge> halfedge(destination.m_halfedges, halfedge_count);
    PlaceFinder<DequeFace> face(destination.m_faces, face_count);
#pragma omp for schedule(dynamic, 1) nowait
    for (std::ptrdiff_t n = 0; n < surface_count; ++n) {
      surfaces[static_cast<std::size_t>(n)] = source.m_surfaces[static_cast<std::size_t>(n)];
    }
    make_in_runs(source.m_vertices, destination.m_vertices, vertex_count,
                 [&](DequeVertex* place, const DequeVertex& from, std::size_t i) {
                   DequeVertex* to = ::new (static_cast<void*>(place))
                       DequeVertex(from.position, static_cast<int>(i));
                   to->halfedge = halfedge(from.halfedge);
                 });
    make_in_runs(source.m_halfedges, destination.m_halfedges, halfedge_count,
                 [&](DequeHalfedge* place, const DequeHalfedge& from, std::size_t i) {
                   DequeHalfedge* to = ::new (static_cast<void*>(place))
                       DequeHalfedge(static_cast<int>(i));
                   to->origin = vertex(from.origin);
                   to->twin = halfedge(from.twin);
                   to->next = halfedge(from.next);
                   to->prev = halfedge(from.prev);
                   to->face = face(from.face);
                   to->generator = from.generator;
                 });
    make_in_runs(source.m_faces, destination.m_faces, face_count,
                 [&](DequeFace* place, const DequeFace& from, std::size_t i) {
                   DequeFace* to = ::new (static_cast<void*>(place)) DequeFace;
                   to->id = static_cast<int>(i);
                   to->first = halfedge(from.first);
                   to->normal = from.normal;
                   to->surface = from.surface;
                   to->attribute = from.attribute;
                   to->component = from.component;
                   to->part = from.part;
                   to->surface_type = from.surface_type;
                   if (!from.inner_loops.empty()) {
                     to->inner_loops.reserve(from.inner_loops.size());
                     for (const DequeHalfedge* start : from.inner_loops) {
                       to->inner_loops.push_back(halfedge(start));
                     }
                   }
                 });
  }
  // Every element is made: the deques take them over as they stand.
  destination.m_vertices.append_constructed(vertex_count, [](DequeVertex*, std::size_t) {});
  destination.m_halfedges.append_constructed(halfedge_count, [](DequeHalfedge*, std::size_t) {});
  destination.m_faces.append_constructed(face_count, [](DequeFace*, std::size_t) {});
  for (BrepSurfaceData& surface : surfaces) {
    BrepSurfaceData& copy = destination.m_surfaces.emplace_back(std::move(surface));
    copy.local_index = copy.index;
  }
}

}  // namespace

void DequeMesh::assign_copy(const DequeMesh& source, DequeMesh& destination) {
  if (&source == &destination) return;
  if (destination.m_vertices.empty() && destination.m_halfedges.empty() &&
      destination.m_faces.empty()) {
    build_copy(source, destination);
    destination.m_deleted_vertices.clear();
    destination.m_deleted_faces.clear();
    destination.m_deleted_halfedges.clear();
    destination.m_initialized = source.m_initialized;
    destination.m_state = source.m_state;
    return;
  }
  destination.m_vertices.resize(source.m_vertices.size());
  destination.m_halfedges.resize(source.m_halfedges.size());
  destination.m_faces.resize(source.m_faces.size());

  // Element i of the destination is made from element i of the source alone: a large mesh is
  // copied by all threads, each taking a run of elements at a time.
  const auto vertex_count = static_cast<std::ptrdiff_t>(source.m_vertices.size());
  const auto halfedge_count = static_cast<std::ptrdiff_t>(source.m_halfedges.size());
  const auto face_count = static_cast<std::ptrdiff_t>(source.m_faces.size());
  // The surface records, whose face sets hold a node per face, are copied alongside, a
  // record at a time, and appended in order after.
  const auto surface_count = static_cast<std::ptrdiff_t>(source.m_surfaces.size());
  std::vector<BrepSurfaceData> surfaces(source.m_surfaces.size());
#pragma omp parallel if (source.m_halfedges.size() >= kParallelCopy)
  {
#pragma omp for schedule(dynamic, 1) nowait
    for (std::ptrdiff_t n = 0; n < surface_count; ++n) {
      surfaces[static_cast<std::size_t>(n)] = source.m_surfaces[static_cast<std::size_t>(n)];
    }
#pragma omp for schedule(dynamic, kCopyRun) nowait
    for (std::ptrdiff_t n = 0; n < vertex_count; ++n) {
      const std::size_t i = static_cast<std::size_t>(n);
      const DequeVertex& from = source.m_vertices[i];
      DequeVertex& to = destination.m_vertices[i];
      to.id = static_cast<int>(i);
      to.position = from.position;
      to.halfedge = same_id_in(destination.m_halfedges, from.halfedge);
    }
#pragma omp for schedule(dynamic, kCopyRun) nowait
    for (std::ptrdiff_t n = 0; n < halfedge_count; ++n) {
      const std::size_t i = static_cast<std::size_t>(n);
      const DequeHalfedge& from = source.m_halfedges[i];
      DequeHalfedge& to = destination.m_halfedges[i];
      to.id = static_cast<int>(i);
      to.origin = same_id_in(destination.m_vertices, from.origin);
      to.twin = same_id_in(destination.m_halfedges, from.twin);
      to.next = same_id_in(destination.m_halfedges, from.next);
      to.prev = same_id_in(destination.m_halfedges, from.prev);
      to.face = same_id_in(destination.m_faces, from.face);
      to.generator = from.generator;
    }
#pragma omp for schedule(dynamic, kCopyRun) nowait
    for (std::ptrdiff_t n = 0; n < face_count; ++n) {
      const std::size_t i = static_cast<std::size_t>(n);
      const DequeFace& from = source.m_faces[i];
      DequeFace& to = destination.m_faces[i];
      to.id = static_cast<int>(i);
      to.first = same_id_in(destination.m_halfedges, from.first);
      to.normal = from.normal;
      to.surface = from.surface;
      to.attribute = from.attribute;
      to.component = from.component;
      to.part = from.part;
      to.surface_type = from.surface_type;
      for (const DequeHalfedge* start : from.inner_loops) {
        to.inner_loops.push_back(same_id_in(destination.m_halfedges, start));
      }
    }
  }
  for (BrepSurfaceData& surface : surfaces) {
    BrepSurfaceData& copy = destination.m_surfaces.emplace_back(std::move(surface));
    copy.local_index = copy.index;
  }
  destination.m_deleted_vertices.clear();
  destination.m_deleted_faces.clear();
  destination.m_deleted_halfedges.clear();
  destination.m_initialized = source.m_initialized;
  destination.m_state = source.m_state;
}

void DequeMesh::move_vertex(DequeVertex& v, const Vec3& position) {
  if (m_state < 2) {
    v.position = position;
    return;
  }
  const std::vector<DequeVertex*> group = partner_group_vertices(v);
  for (DequeVertex* member : group) member->position = position;
  for (DequeVertex* member : group) member->update_nonplanar_face_normals();
}

void DequeMesh::project_vertex_to_surface(DequeVertex& v, const AnalyticalSurfaceData& surface) {
  if (m_pinned_vertices.count(v.id) != 0) return;
  move_vertex(v, surface.project_point(v.position));
}

namespace {

enum class CollapseOutcome { Done, Refused, Failed };

// The collapse of h and its copies on touching bodies onto `kept`: refused (nothing changed)
// when one copy may not collapse; failed when a collapse broke off (the mesh is then broken).
CollapseOutcome collapse_with_copies(DequeMesh& mesh, DequeHalfedge* h, DequeVertex* kept) {
  if (h == nullptr || kept == nullptr) return CollapseOutcome::Refused;
  const std::vector<std::pair<DequeHalfedge*, DequeVertex*>> copies =
      mesh.partner_edge_copies(*h, *kept);
  if (copies.empty()) return CollapseOutcome::Refused;
  for (const auto& [edge, vertex] : copies) {
    if (edge == nullptr || vertex == nullptr || !mesh.is_collapse_allowed(*edge, *vertex)) {
      return CollapseOutcome::Refused;
    }
  }
  for (const auto& [edge, vertex] : copies) {
    if (!mesh.collapse_edge(edge, vertex, true)) return CollapseOutcome::Failed;
  }
  return CollapseOutcome::Done;
}

}  // namespace

bool DequeMesh::collapse_edge_keeping(DequeHalfedge* h, DequeVertex* kept) {
  return collapse_with_copies(*this, h, kept) == CollapseOutcome::Done;
}

int DequeMesh::collapse_edge_preferred(DequeHalfedge* h) {
  if (!has_ends(h)) return 2;
  DequeVertex* o = h->origin;
  DequeVertex* t = h->target_vertex();
  const double origin_deviation = o->max_adjacent_surface_distance(o->position, *this);
  const double target_deviation = t->max_adjacent_surface_distance(t->position, *this);
  // The end that deviates more goes first; a collapse that broke off is not followed by a
  // second attempt on the broken mesh.
  const bool keep_target_first = origin_deviation > target_deviation;
  const std::pair<DequeVertex*, int> order[2] = {
      keep_target_first ? std::pair{t, 1} : std::pair{o, 0},
      keep_target_first ? std::pair{o, 0} : std::pair{t, 1}};
  for (const auto& [kept, result] : order) {
    const CollapseOutcome outcome = collapse_with_copies(*this, h, kept);
    if (outcome == CollapseOutcome::Done) return result;
    if (outcome == CollapseOutcome::Failed) return 2;
  }
  return 2;
}

}  // namespace KestGeometry
