// Groups of faces standing for the surfaces of one cylinder surface check; see the header.

#include "KestGeometry/src/DequeMesh/Cylinders/CylinderRegionTracker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <set>
#include <utility>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/Cylinders/IdSnapshot.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Surfaces/FreeFormSurfaces.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// The loop cap of the plain passes: a loop that does not close within it is not tracked.
constexpr std::size_t kTrackedLoopCap = 100000;

// Ids spread wider than this over their count are looked up in a hash map.
bool dense_enough(long long range, std::size_t count) {
  return range <= 4 * static_cast<long long>(count) + 1024;
}

bool linked(const DequeHalfedge& h) { return h.generator || h.twin->generator; }

// Surfaces with this many faces have their outer loops listed on all threads.
constexpr std::size_t kFacesSideBySide = 4096;

// Surfaces with this many outer-loop half-edges have their links worked out on all threads.
constexpr std::size_t kEdgesSideBySide = 8192;

// The generator flags of a link's two sides while the groups are built.
constexpr std::uint8_t kOwnFlag = 1;
constexpr std::uint8_t kTwinFlag = 2;

}  // namespace

CylinderRegionTracker::CylinderRegionTracker(DequeMesh& mesh, int surface,
                                             ContactSurfaceContext* context,
                                             const std::vector<DequeFace*>* listed,
                                             const KestUtil::RecycledVector<int>* set_ids)
    : m_mesh(mesh), m_context(context) {
  m_tracking = build(surface, listed, set_ids);
  if (!m_tracking) {
    // Nothing half built is used.
    m_faces.clear();
    m_edges.clear();
    m_groups.clear();
  }
}

CylinderRegionTracker::~CylinderRegionTracker() { finish(); }

bool CylinderRegionTracker::build(int surface, const std::vector<DequeFace*>* listed,
                                  const KestUtil::RecycledVector<int>* set_ids) {
  if (m_context != nullptr || !in_range(surface, m_mesh.m_surfaces.size())) return false;
  const BrepSurfaceData& S = m_mesh.m_surfaces[static_cast<std::size_t>(surface)];
  if (S.faces.size() < kMinTrackedFaces) return false;
  m_base = surface;
  m_base_count = m_mesh.m_surfaces.size();

  m_faces.reserve(S.faces.size());
  // The ids ascend, and so do the deleted ones: they are passed in step.
  AscendingIdWalk deleted(m_mesh.m_deleted_faces);
  auto add = [&](int id) {
    if (!in_range(id, m_mesh.m_faces.size()) || deleted.contains(id)) return false;
    DequeFace& f = m_mesh.m_faces[static_cast<std::size_t>(id)];
    if (f.id != id || f.surface != surface || !f.inner_loops.empty() || f.first == nullptr) {
      return false;
    }
    m_faces.push_back(&f);
    return true;
  };
  if (set_ids != nullptr && set_ids->size() == S.faces.size() &&
      set_ids->size() >= kFacesSideBySide && KestUtil::parallel_region_has_team()) {
    // Each id is checked by itself, the deleted ones looked up, and its face takes its place.
    const std::size_t count = set_ids->size();
    m_faces.resize(count);
    std::atomic<bool> refused{false};
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(count), 4096, true, [&](std::ptrdiff_t i) {
      const int id = (*set_ids)[static_cast<std::size_t>(i)];
      DequeFace* f = nullptr;
      if (in_range(id, m_mesh.m_faces.size()) && !m_mesh.is_face_id_deleted(id)) {
        f = &m_mesh.m_faces[static_cast<std::size_t>(id)];
        if (f->id != id || f->surface != surface || !f->inner_loops.empty() ||
            f->first == nullptr) {
          f = nullptr;
        }
      }
      if (f == nullptr) refused.store(true, std::memory_order_relaxed);
      m_faces[static_cast<std::size_t>(i)] = f;
    });
    if (refused.load()) return false;
  } else if (set_ids != nullptr && set_ids->size() == S.faces.size()) {
    for (const int id : *set_ids) {
      if (!add(id)) return false;
    }
  } else {
    for (const int id : S.faces) {
      if (!add(id)) return false;
    }
  }
  const std::size_t n = m_faces.size();
  const int low = m_faces.front()->id;
  const int high = m_faces.back()->id;
  if (dense_enough(static_cast<long long>(high) - low + 1, n)) {
    m_first_id = low;
    m_slot_by_id.assign(static_cast<std::size_t>(high - low + 1), -1);
    // The ids are those of a set: each slot writes an entry of its own.
    KestUtil::dynamic_for(
        static_cast<std::ptrdiff_t>(n), 4096, n >= kFacesSideBySide, [&](std::ptrdiff_t s) {
          const DequeFace* f = m_faces[static_cast<std::size_t>(s)];
          m_slot_by_id[static_cast<std::size_t>(f->id - low)] = static_cast<int>(s);
        });
  } else {
    m_sparse_slots.reserve(n);
    for (std::size_t s = 0; s < n; ++s) m_sparse_slots.emplace(m_faces[s]->id, static_cast<int>(s));
  }
  if (listed != nullptr) {
    for (const DequeFace* f : *listed) {
      if (f != nullptr && slot_of(f) < 0) return false;
    }
  }

  // Outer loops, closed and made of the face's own half-edges. Each face walks its own loop
  // twice, to count it and to list it in its place, so that a large surface's faces walk on
  // all threads; the ids are listed beside, for the scans below.
  const bool loops_side_by_side = n >= kFacesSideBySide;
  m_edge_start.assign(n + 1, 0);
  std::atomic<bool> broken{false};
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 2048, loops_side_by_side,
                        [&](std::ptrdiff_t i) {
                          const DequeFace* f = m_faces[static_cast<std::size_t>(i)];
                          bool own = true;
                          std::size_t length = 0;
                          const WalkEnd end =
                              walk_loop(f->first, kTrackedLoopCap, [&](DequeHalfedge& h) {
                                own = own && h.face == f;
                                ++length;
                              });
                          if (end != WalkEnd::Closed || !own) {
                            broken.store(true, std::memory_order_relaxed);
                          }
                          m_edge_start[static_cast<std::size_t>(i) + 1] = length;
                        });
  if (broken.load()) return false;
  for (std::size_t s = 0; s < n; ++s) m_edge_start[s + 1] += m_edge_start[s];
  m_edges.resize(m_edge_start[n]);
  KestUtil::RecycledVector<int> edge_ids(m_edges.size());
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 2048, loops_side_by_side,
                        [&](std::ptrdiff_t i) {
                          std::size_t k = m_edge_start[static_cast<std::size_t>(i)];
                          walk_loop(m_faces[static_cast<std::size_t>(i)]->first, kTrackedLoopCap,
                                    [&](DequeHalfedge& h) {
                                      m_edges[k] = &h;
                                      edge_ids[k] = h.id;
                                      ++k;
                                    });
                        });

  // Every twin on a tracked face must lie on that face's outer loop (a pair is then seen from
  // both sides); a face outside the set must not lie on the surface.
  const auto [lowest, highest] = std::minmax_element(edge_ids.begin(), edge_ids.end());
  const int low_edge = *lowest;
  const int high_edge = *highest;
  // Kept for the next tracker when large (RecyclingAllocator.h).
  KestUtil::RecycledVector<int> edge_by_id;
  std::unordered_map<int, int> sparse_edges;
  const bool dense_edges =
      low_edge >= 0 &&
      dense_enough(static_cast<long long>(high_edge) - low_edge + 1, m_edges.size());
  if (dense_edges) {
    edge_by_id.assign(static_cast<std::size_t>(high_edge - low_edge + 1), -1);
  } else {
    sparse_edges.reserve(m_edges.size());
  }
  if (dense_edges && m_edges.size() >= kEdgesSideBySide) {
    // Each entry is taken once; an id met twice finds its entry taken whichever comes first.
    std::atomic<bool> twice{false};
    KestUtil::dynamic_for(
        static_cast<std::ptrdiff_t>(m_edges.size()), 8192, true, [&](std::ptrdiff_t i) {
          const auto k = static_cast<std::size_t>(i);
          int free = -1;
          if (!std::atomic_ref<int>(edge_by_id[static_cast<std::size_t>(edge_ids[k] - low_edge)])
                   .compare_exchange_strong(free, static_cast<int>(k), std::memory_order_relaxed)) {
            twice.store(true, std::memory_order_relaxed);
          }
        });
    if (twice.load()) return false;  // one half-edge twice
  } else {
    for (std::size_t k = 0; k < m_edges.size(); ++k) {
      const int id = edge_ids[k];
      if (dense_edges) {
        int& slot = edge_by_id[static_cast<std::size_t>(id - low_edge)];
        if (slot >= 0) return false;  // one half-edge twice
        slot = static_cast<int>(k);
      } else if (!sparse_edges.emplace(id, static_cast<int>(k)).second) {
        return false;
      }
    }
  }
  // The index of h among the listed half-edges; -1 when it is none of them.
  auto tracked_edge = [&](const DequeHalfedge* h) {
    int k = -1;
    if (dense_edges) {
      if (h->id >= low_edge && h->id <= high_edge) {
        k = edge_by_id[static_cast<std::size_t>(h->id - low_edge)];
      }
    } else if (const auto it = sparse_edges.find(h->id); it != sparse_edges.end()) {
      k = it->second;
    }
    return k >= 0 && m_edges[static_cast<std::size_t>(k)] == h ? k : -1;
  };
  // Each half-edge reads the mesh and the lookups only and writes its own entries, so a large
  // surface's are worked out on all threads; any mismatch leaves the surface untracked. The
  // flags of both sides are noted for the grouping below, which would otherwise fetch every
  // twin a second time.
  m_across.assign(m_edges.size(), -1);
  m_twin_edge.resize(m_edges.size());
  m_links.assign(m_edges.size(), 0);
  std::atomic<bool> mismatch{false};
  KestUtil::dynamic_for(
      static_cast<std::ptrdiff_t>(m_edges.size()), 4096,
      m_edges.size() >= kEdgesSideBySide, [&](std::ptrdiff_t i) {
        const auto k = static_cast<std::size_t>(i);
        const DequeHalfedge* h = m_edges[k];
        const DequeHalfedge* t = h->twin;
        if (t == nullptr || t->face == nullptr) return;
        const int y = slot_of(t->face);
        if (y < 0) {
          const int sy = t->face->surface;
          if (sy == surface || sy >= static_cast<int>(m_base_count)) {
            mismatch.store(true, std::memory_order_relaxed);
          }
          return;
        }
        const int tk = t->twin == h ? tracked_edge(t) : -1;
        if (tk < 0) {
          mismatch.store(true, std::memory_order_relaxed);
          return;
        }
        m_across[k] = y;
        m_twin_edge[k] = tk;
        m_links[k] =
            static_cast<std::uint8_t>((h->generator ? kOwnFlag : 0) | (t->generator ? kTwinFlag : 0));
      });
  if (mismatch.load()) return false;

  // One group per set of faces joined by links flagged on either side.
  m_group.assign(n, -1);
  m_stamp.assign(n, 0);
  m_owner.assign(n, -1);
  if (n >= kFacesSideBySide && KestUtil::parallel_region_has_team()) {
    group_side_by_side(surface);
    m_surface_sizes.assign(1, static_cast<int>(n));
    return true;
  }
  std::vector<int> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (m_group[s] >= 0) continue;
    const int g = add_group({surface, 0, 0, true});
    int size = 0;
    int asymmetric = 0;
    m_group[s] = g;
    stack.assign(1, static_cast<int>(s));
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      ++size;
      for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
           k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
        const int y = m_across[k];
        if (y < 0) continue;
        const std::uint8_t flags = m_links[k];
        if (flags == kOwnFlag) ++asymmetric;
        if (flags == 0 || m_group[static_cast<std::size_t>(y)] >= 0) continue;
        m_group[static_cast<std::size_t>(y)] = g;
        stack.push_back(y);
      }
    }
    m_groups[static_cast<std::size_t>(g)].size = size;
    m_groups[static_cast<std::size_t>(g)].asymmetric = asymmetric;
  }
  m_surface_sizes.assign(1, static_cast<int>(n));
  return true;
}

void CylinderRegionTracker::group_side_by_side(int surface) {
  // The faces joined by links are united on all threads, each set under its lowest slot; the
  // groups are then numbered in the order of their lowest slots, as the walk from each slot
  // not yet grouped numbers them.
  const std::size_t n = m_faces.size();
  KestUtil::RecycledVector<int> parent(n);
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 8192, true, [&](std::ptrdiff_t s) {
    parent[static_cast<std::size_t>(s)] = static_cast<int>(s);
  });
  auto up = [&](int x) { return std::atomic_ref<int>(parent[static_cast<std::size_t>(x)]); };
  // A parent is never above its child, so the root of a set is its lowest slot.
  auto root = [&](int x) {
    for (;;) {
      int p = up(x).load(std::memory_order_acquire);
      if (p == x) return x;
      const int q = up(p).load(std::memory_order_acquire);
      if (q != p) up(x).compare_exchange_weak(p, q, std::memory_order_acq_rel);
      x = q;
    }
  };
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 2048, true, [&](std::ptrdiff_t i) {
    const auto p = static_cast<std::size_t>(i);
    for (std::size_t k = m_edge_start[p]; k < m_edge_start[p + 1]; ++k) {
      const int y = m_across[k];
      if (y < 0 || m_links[k] == 0) continue;
      int a = static_cast<int>(p);
      int b = y;
      for (;;) {
        a = root(a);
        b = root(b);
        if (a == b) break;
        if (a < b) std::swap(a, b);
        int expected = a;
        if (up(a).compare_exchange_strong(expected, b, std::memory_order_acq_rel)) break;
      }
    }
  });
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 8192, true, [&](std::ptrdiff_t s) {
    parent[static_cast<std::size_t>(s)] = root(static_cast<int>(s));
  });
  // Roots in ascending slot take the next group; every slot then takes its root's group.
  for (std::size_t s = 0; s < n; ++s) {
    if (parent[s] == static_cast<int>(s)) m_group[s] = add_group({surface, 0, 0, true});
  }
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 8192, true, [&](std::ptrdiff_t s) {
    const auto k = static_cast<std::size_t>(s);
    const auto r = static_cast<std::size_t>(parent[k]);
    if (r != k) m_group[k] = m_group[r];
  });
  for (std::size_t p = 0; p < n; ++p) {
    Group& G = m_groups[static_cast<std::size_t>(m_group[p])];
    ++G.size;
    for (std::size_t k = m_edge_start[p]; k < m_edge_start[p + 1]; ++k) {
      if (m_across[k] >= 0 && m_links[k] == kOwnFlag) ++G.asymmetric;
    }
  }
}

// Used in this file only, on every link that the searches pass.
[[gnu::always_inline]] inline int CylinderRegionTracker::slot_of(const DequeFace* f) const {
  if (f == nullptr) return -1;
  int s = -1;
  if (!m_slot_by_id.empty()) {
    const long long k = static_cast<long long>(f->id) - m_first_id;
    if (k >= 0 && k < static_cast<long long>(m_slot_by_id.size())) {
      s = m_slot_by_id[static_cast<std::size_t>(k)];
    }
  } else if (const auto it = m_sparse_slots.find(f->id); it != m_sparse_slots.end()) {
    s = it->second;
  }
  return s >= 0 && m_faces[static_cast<std::size_t>(s)] == f ? s : -1;
}

bool CylinderRegionTracker::tidy(int group) const {
  const Group& g = m_groups[static_cast<std::size_t>(group)];
  return g.whole && g.asymmetric == 0;
}

int& CylinderRegionTracker::surface_size(int surface) {
  const std::size_t k =
      surface == m_base ? 0 : static_cast<std::size_t>(surface) - m_base_count + 1;
  return m_surface_sizes[k];
}

int CylinderRegionTracker::add_group(const Group& group) {
  m_groups.push_back(group);
  return static_cast<int>(m_groups.size()) - 1;
}

std::uint32_t CylinderRegionTracker::next_stamp() {
  if (++m_current_stamp == 0) {
    std::fill(m_stamp.begin(), m_stamp.end(), 0u);
    m_current_stamp = 1;
  }
  return m_current_stamp;
}

int CylinderRegionTracker::copy_surface(int a) {
  // The face set is stale while the passes run, and the copy does not keep it anyway.
  BrepSurfaceData& source = m_mesh.m_surfaces[static_cast<std::size_t>(a)];
  std::set<int> held;
  held.swap(source.faces);
  const int t = m_mesh.add_surface_copy(source);
  m_mesh.m_surfaces[static_cast<std::size_t>(a)].faces.swap(held);
  m_surface_sizes.push_back(0);
  return t;
}

std::ptrdiff_t CylinderRegionTracker::edge_index(const DequeHalfedge* h) const {
  return edge_index(h, h != nullptr ? slot_of(h->face) : -1);
}

std::ptrdiff_t CylinderRegionTracker::edge_index(const DequeHalfedge* h, int s) const {
  if (s < 0) return -1;
  for (std::size_t k = m_edge_start[static_cast<std::size_t>(s)];
       k < m_edge_start[static_cast<std::size_t>(s) + 1]; ++k) {
    if (m_edges[k] == h) return static_cast<std::ptrdiff_t>(k);
  }
  return -1;
}

void CylinderRegionTracker::note_flag(const DequeHalfedge* c) {
  if (m_tracking) note_flag(c, c != nullptr ? slot_of(c->face) : -1, kLookUp);
}

void CylinderRegionTracker::note_flag(const DequeHalfedge* c, int own_slot, int twin_slot) {
  if (!m_tracking) return;
  auto put = [this](std::ptrdiff_t k, std::uint8_t bit, bool on) {
    std::uint8_t& links = m_links[static_cast<std::size_t>(k)];
    links = static_cast<std::uint8_t>(on ? links | bit : links & ~bit);
  };
  // A listed half-edge with a tracked face across knows its twin's place; a half-edge that is
  // not listed may still have a listed twin.
  const std::ptrdiff_t k = edge_index(c, own_slot);
  if (k >= 0) {
    if (m_across[static_cast<std::size_t>(k)] < 0) return;
    put(k, kOwnFlag, c->generator);
    put(m_twin_edge[static_cast<std::size_t>(k)], kTwinFlag, c->generator);
    return;
  }
  std::ptrdiff_t t = -1;
  if (c->twin != nullptr) {
    t = twin_slot == kLookUp ? edge_index(c->twin) : edge_index(c->twin, twin_slot);
  }
  if (t >= 0 && m_across[static_cast<std::size_t>(t)] >= 0) put(t, kTwinFlag, c->generator);
}

int CylinderRegionTracker::surface_of(const DequeFace* f) const {
  if (m_tracking) {
    const int s = slot_of(f);
    if (s >= 0)
      return m_groups[static_cast<std::size_t>(m_group[static_cast<std::size_t>(s)])].surface;
  }
  return f->surface;
}

int CylinderRegionTracker::count_asymmetric(const std::vector<int>& slots, int group) const {
  int count = 0;
  for (const int p : slots) {
    for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
         k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
      const int y = m_across[k];
      if (y < 0 || m_group[static_cast<std::size_t>(y)] != group) continue;
      const DequeHalfedge& h = *m_edges[k];
      if (h.generator && !h.twin->generator) ++count;
    }
  }
  return count;
}

void CylinderRegionTracker::set_generator(DequeHalfedge* c) {
  if (!m_tracking || c->generator) {
    c->generator = true;
    return;
  }
  DequeHalfedge* t = c->twin;
  const int x = slot_of(c->face);
  const int y = t != nullptr ? slot_of(t->face) : -1;
  if (x < 0 || y < 0) {
    c->generator = true;
    note_flag(c);
    return;
  }
  if (one_surface(x, y)) flag_link(x, y, t->generator);
  c->generator = true;
  note_flag(c);
}

bool CylinderRegionTracker::one_surface(int x, int y) const {
  return m_groups[static_cast<std::size_t>(m_group[static_cast<std::size_t>(x)])].surface ==
         m_groups[static_cast<std::size_t>(m_group[static_cast<std::size_t>(y)])].surface;
}

void CylinderRegionTracker::flag_link(int x, int y, bool twin_flag) {
  const int gx = m_group[static_cast<std::size_t>(x)];
  const int gy = m_group[static_cast<std::size_t>(y)];
  Group& X = m_groups[static_cast<std::size_t>(gx)];
  Group& Y = m_groups[static_cast<std::size_t>(gy)];
  if (gx == gy) {
    X.asymmetric += twin_flag ? -1 : 1;
  } else if (!twin_flag && X.whole && Y.whole) {
    // A new link joins two groups of one surface: the smaller joins the larger.
    const bool into_x = X.size >= Y.size;
    const int into = into_x ? gx : gy;
    merge_groups(into, into_x ? gy : gx, into_x ? y : x);
    m_groups[static_cast<std::size_t>(into)].asymmetric += 1;
  } else {
    X.whole = false;
    Y.whole = false;
  }
}

void CylinderRegionTracker::set_listed_generator(std::size_t slot, std::size_t edge) {
  DequeHalfedge* c = m_edges[edge];
  if (!m_tracking || c->generator) {
    c->generator = true;
    return;
  }
  // The face across and the twin's flag come from the lists: neither is fetched.
  const int y = m_across[edge];
  if (y < 0) {
    // No tracked face across: no link to keep in step.
    c->generator = true;
    return;
  }
  const int x = static_cast<int>(slot);
  const bool twin_flag = (m_links[edge] & kTwinFlag) != 0;
  if (one_surface(x, y)) flag_link(x, y, twin_flag);
  c->generator = true;
  m_links[edge] |= kOwnFlag;
  m_links[static_cast<std::size_t>(m_twin_edge[edge])] |= kTwinFlag;
}

void CylinderRegionTracker::clear_generator(DequeHalfedge* c) {
  c->generator = false;
  note_flag(c);
}

void CylinderRegionTracker::merge_groups(int into, int from, int from_slot) {
  std::vector<int>& stack = m_merge_stack;
  stack.assign(1, from_slot);
  m_group[static_cast<std::size_t>(from_slot)] = into;
  while (!stack.empty()) {
    const int p = stack.back();
    stack.pop_back();
    for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
         k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
      const int y = m_across[k];
      if (y < 0 || m_group[static_cast<std::size_t>(y)] != from || m_links[k] == 0) continue;
      m_group[static_cast<std::size_t>(y)] = into;
      stack.push_back(y);
    }
  }
  Group& I = m_groups[static_cast<std::size_t>(into)];
  Group& F = m_groups[static_cast<std::size_t>(from)];
  I.size += F.size;
  I.asymmetric += F.asymmetric;
  F.size = 0;
  F.asymmetric = 0;
}

void CylinderRegionTracker::clear_generator_pair(DequeHalfedge* c) {
  DequeHalfedge* t = c->twin;
  const bool one_sided = c->generator != t->generator;
  c->generator = false;
  t->generator = false;
  if (!m_tracking) return;
  // Each face's slot is looked up once; t's twin may be other than c.
  const int x = slot_of(c->face);
  const int y = slot_of(t->face);
  note_flag(c, x, y);
  note_flag(t, y, t->twin == c ? x : kLookUp);
  if (x < 0 || y < 0) return;
  const int g = m_group[static_cast<std::size_t>(x)];
  // Two groups joined by a link are not whole already; nothing more is known.
  if (g != m_group[static_cast<std::size_t>(y)]) return;
  if (one_sided) --m_groups[static_cast<std::size_t>(g)].asymmetric;
  if (m_groups[static_cast<std::size_t>(g)].whole) {
    const int sources[2] = {x, y};
    regroup(g, sources);
  }
}

void CylinderRegionTracker::clear_listed_generator_pair(std::size_t slot, std::size_t edge) {
  DequeHalfedge* c = m_edges[edge];
  const int y = m_across[edge];
  if (!m_tracking || y < 0) {
    clear_generator_pair(c);
    return;
  }
  // A tracked face across: the twin is listed there, its twin is c, and the link's two
  // entries hold the two flags, both cleared now.
  DequeHalfedge* t = c->twin;
  const bool one_sided = c->generator != t->generator;
  c->generator = false;
  t->generator = false;
  m_links[edge] = 0;
  m_links[static_cast<std::size_t>(m_twin_edge[edge])] = 0;
  const int x = static_cast<int>(slot);
  const int g = m_group[slot];
  if (g != m_group[static_cast<std::size_t>(y)]) return;
  if (one_sided) --m_groups[static_cast<std::size_t>(g)].asymmetric;
  if (m_groups[static_cast<std::size_t>(g)].whole) {
    const int sources[2] = {x, y};
    regroup(g, sources);
  }
}

void CylinderRegionTracker::regroup(int group, std::span<const int> sources) {
  if (sources.size() == 2 && sources[0] != sources[1] &&
      m_group[static_cast<std::size_t>(sources[0])] == group &&
      m_group[static_cast<std::size_t>(sources[1])] == group) {
    regroup_pair(group, sources[0], sources[1]);
    return;
  }
  // Searches from every source over the links of the group, one face each in turn; searches
  // that meet go on as one. Once only one search is left running, each finished search holds
  // a connected part of its own and the running one the rest.
  const std::uint32_t stamp = next_stamp();
  std::vector<Search>& searches = m_searches;
  std::size_t count = 0;  // searches in use
  for (const int s : sources) {
    const std::size_t us = static_cast<std::size_t>(s);
    if (m_group[us] != group || m_stamp[us] == stamp) continue;
    m_stamp[us] = stamp;
    m_owner[us] = static_cast<int>(count);
    if (searches.size() == count) searches.emplace_back();
    Search& S = searches[count];
    S.stack.assign(1, s);
    S.seen.assign(1, s);
    S.root = static_cast<int>(count);
    S.done = false;
    ++count;
  }
  auto root = [&searches](int i) {
    while (searches[static_cast<std::size_t>(i)].root != i) {
      i = searches[static_cast<std::size_t>(i)].root;
    }
    return i;
  };
  std::size_t running = count;
  while (running > 1) {
    for (std::size_t i = 0; i < count && running > 1; ++i) {
      if (searches[i].root != static_cast<int>(i) || searches[i].done) continue;
      if (searches[i].stack.empty()) {
        searches[i].done = true;
        --running;
        continue;
      }
      int current = static_cast<int>(i);
      const int p = searches[i].stack.back();
      searches[i].stack.pop_back();
      for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
           k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
        const int y = m_across[k];
        if (y < 0) continue;
        const std::size_t uy = static_cast<std::size_t>(y);
        if (m_group[uy] != group || m_links[k] == 0) continue;
        if (m_stamp[uy] != stamp) {
          m_stamp[uy] = stamp;
          m_owner[uy] = current;
          searches[static_cast<std::size_t>(current)].stack.push_back(y);
          searches[static_cast<std::size_t>(current)].seen.push_back(y);
          continue;
        }
        int other = root(m_owner[uy]);
        if (other == current) continue;
        // The searches meet: the one that has seen more takes over the other's faces.
        int keep = current;
        if (searches[static_cast<std::size_t>(other)].seen.size() >
            searches[static_cast<std::size_t>(keep)].seen.size()) {
          std::swap(keep, other);
        }
        Search& K = searches[static_cast<std::size_t>(keep)];
        Search& D = searches[static_cast<std::size_t>(other)];
        K.stack.insert(K.stack.end(), D.stack.begin(), D.stack.end());
        K.seen.insert(K.seen.end(), D.seen.begin(), D.seen.end());
        D.stack.clear();
        D.seen.clear();
        D.root = keep;
        --running;
        current = keep;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (searches[i].root != static_cast<int>(i) || !searches[i].done) continue;
    split_off(group, searches[i].seen);
  }
}

void CylinderRegionTracker::split_off(int group, const std::vector<int>& part) {
  const int g = add_group({m_groups[static_cast<std::size_t>(group)].surface,
                           static_cast<int>(part.size()), 0, true});
  for (const int p : part) m_group[static_cast<std::size_t>(p)] = g;
  const int asymmetric = count_asymmetric(part, g);
  m_groups[static_cast<std::size_t>(g)].asymmetric = asymmetric;
  m_groups[static_cast<std::size_t>(group)].size -= static_cast<int>(part.size());
  m_groups[static_cast<std::size_t>(group)].asymmetric -= asymmetric;
}

void CylinderRegionTracker::regroup_pair(int group, int x, int y) {
  // The two searches take turns as in regroup, one face each. Each marks its faces with a
  // stamp of its own: a face with the other's stamp is where they meet, and the group stays
  // whole. Otherwise each search takes exactly the faces of its part, one a turn, so the one
  // from x runs out first when its part is no larger: which part leaves hangs on the sizes of
  // the parts alone, not on the order in which a search takes its faces. A search takes its
  // faces in the order it finds them, from the list of those it has found.
  const std::uint32_t stamps[2] = {next_stamp(), next_stamp()};
  if (m_searches.size() < 2) m_searches.resize(2);
  std::vector<int>* found[2] = {&m_searches[0].seen, &m_searches[1].seen};
  std::size_t taken[2] = {0, 0};
  const int sources[2] = {x, y};
  for (int i = 0; i < 2; ++i) {
    m_stamp[static_cast<std::size_t>(sources[i])] = stamps[i];
    found[i]->assign(1, sources[i]);
  }
  const std::size_t* const edge_start = m_edge_start.data();
  const int* const across = m_across.data();
  const std::uint8_t* const links = m_links.data();
  const int* const groups = m_group.data();
  std::uint32_t* const stamp = m_stamp.data();
  int out = 0;
  for (;; out ^= 1) {
    std::vector<int>& list = *found[out];
    if (taken[out] == list.size()) break;
    const std::uint32_t own = stamps[out];
    const std::uint32_t other = stamps[out ^ 1];
    const auto p = static_cast<std::size_t>(list[taken[out]++]);
    const std::size_t end = edge_start[p + 1];
    for (std::size_t k = edge_start[p]; k < end; ++k) {
      const int q = across[k];
      if (q < 0 || links[k] == 0) continue;
      const auto uq = static_cast<std::size_t>(q);
      if (groups[uq] != group) continue;
      const std::uint32_t seen = stamp[uq];
      if (seen == own) continue;
      if (seen == other) return;
      stamp[uq] = own;
      list.push_back(q);
    }
  }
  split_off(group, *found[out]);
}

void CylinderRegionTracker::split(DequeHalfedge* h, int a) {
  if (m_tracking && (a != m_base && in_range(a, m_base_count))) finish();
  if (!m_tracking) {
    m_mesh.split_cylinder_region(h, a, m_context);
    return;
  }
  if (h == nullptr || h->face == nullptr || !in_range(a, m_mesh.m_surfaces.size())) return;
  const int s = slot_of(h->face);
  if (s >= 0) {
    const int g = m_group[static_cast<std::size_t>(s)];
    if (m_groups[static_cast<std::size_t>(g)].surface == a && tidy(g)) {
      move_whole_group(g, a);
      return;
    }
  }
  walk_split(h->face, a);
}

void CylinderRegionTracker::move_whole_group(int group, int a) {
  // Every face reachable from the start is in its group, and nothing else is.
  const int t = copy_surface(a);
  const int size = m_groups[static_cast<std::size_t>(group)].size;
  surface_size(a) -= size;
  surface_size(t) = size;
  m_groups[static_cast<std::size_t>(group)].surface = t;
}

void CylinderRegionTracker::walk_split(DequeFace* start, int a) {
  // As the plain split: the start face is expanded whatever its surface, every other face
  // once when it leaves surface a.
  const int t = static_cast<int>(m_mesh.m_surfaces.size());
  const int r = add_group({t, 0, 0, true});
  std::vector<int>& region = m_split_region;
  region.clear();
  std::vector<DequeFace*>& stack = m_split_stack;
  stack.assign(1, start);
  bool first = true;
  bool start_in_region = false;
  auto reach = [&](DequeHalfedge& e) {
    if (e.generator && e.twin != nullptr && e.twin->face != nullptr &&
        surface_of(e.twin->face) == a) {
      stack.push_back(e.twin->face);
    }
  };
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    const int p = slot_of(f);
    if (p >= 0 && surface_of(f) == a) {
      Group& old = m_groups[static_cast<std::size_t>(m_group[static_cast<std::size_t>(p)])];
      --old.size;
      old.whole = false;
      m_group[static_cast<std::size_t>(p)] = r;
      region.push_back(p);
      if (first) start_in_region = true;
    } else if (!first) {
      continue;
    }
    first = false;
    if (p >= 0) {
      for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
           k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
        reach(*m_edges[k]);
      }
    } else {
      walk_loop(f->first, kTrackedLoopCap, reach);
    }
  }
  if (region.empty()) {
    m_groups.pop_back();
    return;
  }
  const int copy = copy_surface(a);
  const int size = static_cast<int>(region.size());
  surface_size(a) -= size;
  surface_size(copy) = size;
  Group& R = m_groups[static_cast<std::size_t>(r)];
  R.size = size;
  R.whole = start_in_region;
  R.asymmetric = count_asymmetric(region, r);
}

void CylinderRegionTracker::detach(DequeFace& F) {
  const int p = m_tracking ? slot_of(&F) : -1;
  if (p < 0) {
    finish();
    F.detach_to_free_form_surface(m_mesh);
    return;
  }
  clear_face_partner(F, m_mesh);
  // Tracked faces have no inner loops.
  const int g = m_group[static_cast<std::size_t>(p)];
  const int a = m_groups[static_cast<std::size_t>(g)].surface;
  if (surface_size(a) == 1) {
    m_mesh.m_surfaces[static_cast<std::size_t>(a)].type = Freeform;
    F.surface_type = Freeform;
    return;
  }
  const int u = add_free_form_surface(m_mesh, m_mesh.m_surfaces[static_cast<std::size_t>(a)]);
  m_surface_sizes.push_back(1);
  --surface_size(a);
  F.surface_type = Freeform;
  const int single = add_group({u, 1, 0, true});
  // F's links leave its group; the faces it joined may fall apart.
  std::vector<int>& sources = m_detach_sources;
  sources.clear();
  for (std::size_t k = m_edge_start[static_cast<std::size_t>(p)];
       k < m_edge_start[static_cast<std::size_t>(p) + 1]; ++k) {
    const int y = m_across[k];
    if (y < 0) continue;
    const DequeHalfedge& h = *m_edges[k];
    if (y == p) {
      if (h.generator && !h.twin->generator) {
        --m_groups[static_cast<std::size_t>(g)].asymmetric;
        ++m_groups[static_cast<std::size_t>(single)].asymmetric;
      }
      continue;
    }
    if (m_group[static_cast<std::size_t>(y)] != g) continue;
    if (h.generator != h.twin->generator) --m_groups[static_cast<std::size_t>(g)].asymmetric;
    if (linked(h)) sources.push_back(y);
  }
  m_group[static_cast<std::size_t>(p)] = single;
  --m_groups[static_cast<std::size_t>(g)].size;
  if (m_groups[static_cast<std::size_t>(g)].whole) regroup(g, sources);
}

void CylinderRegionTracker::finish() {
  if (!m_tracking) return;
  m_tracking = false;
  if (m_faces.size() >= kFacesSideBySide && KestUtil::parallel_region_has_team() &&
      finish_side_by_side()) {
    return;
  }
  for (std::size_t p = 0; p < m_faces.size(); ++p) {
    m_faces[p]->surface = m_groups[static_cast<std::size_t>(m_group[p])].surface;
  }
  // The faces only change sets: the nodes of the tracked surface's set are used again.
  std::set<int> nodes;
  nodes.swap(m_mesh.m_surfaces[static_cast<std::size_t>(m_base)].faces);
  for (std::size_t k = 1; k < m_surface_sizes.size(); ++k) {
    m_mesh.m_surfaces[m_base_count + k - 1].faces.clear();
  }
  for (const DequeFace* f : m_faces) {
    std::set<int>& faces = m_mesh.m_surfaces[static_cast<std::size_t>(f->surface)].faces;
    if (nodes.empty()) {
      faces.insert(faces.end(), f->id);
      continue;
    }
    auto node = nodes.extract(nodes.begin());
    node.value() = f->id;
    faces.insert(faces.end(), std::move(node));
  }
}

bool CylinderRegionTracker::finish_side_by_side() {
  const std::size_t n = m_faces.size();
  const std::size_t places = m_surface_sizes.size();
  // The nodes of the tracked surface's set are taken out on a helper meanwhile, in its order.
  std::set<int>& base_faces = m_mesh.m_surfaces[static_cast<std::size_t>(m_base)].faces;
  std::vector<std::set<int>::node_type> nodes;
  auto take = [&] {
    nodes.reserve(std::min(base_faces.size(), n));
    while (!base_faces.empty() && nodes.size() < n) {
      nodes.push_back(base_faces.extract(base_faces.begin()));
    }
  };
  std::future<void> taken;
  try {
    taken = KestUtil::run_on_helper(take);
  } catch (...) {
    take();  // no helper to be had: taken here
  }
  // The place of every face's surface among the tracked ones (0: the tracked surface).
  KestUtil::RecycledVector<int> place(n);
  std::atomic<bool> outside{false};
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(n), 4096, true, [&](std::ptrdiff_t i) {
    const auto p = static_cast<std::size_t>(i);
    const int surface = m_groups[static_cast<std::size_t>(m_group[p])].surface;
    const long long k = surface == m_base ? 0
                                          : static_cast<long long>(surface) -
                                                static_cast<long long>(m_base_count) + 1;
    if (k <= 0 && surface != m_base) {
      outside.store(true, std::memory_order_relaxed);
    } else if (k >= static_cast<long long>(places)) {
      outside.store(true, std::memory_order_relaxed);
    } else {
      place[p] = static_cast<int>(k);
    }
  });
  // The faces by surface, each surface's in ascending id as one pass in slot order enters them.
  KestUtil::RecycledVector<std::size_t> start(places + 1, 0);
  KestUtil::RecycledVector<int> by_surface(n);
  if (!outside.load()) {
    for (std::size_t p = 0; p < n; ++p) ++start[static_cast<std::size_t>(place[p]) + 1];
    for (std::size_t k = 0; k < places; ++k) start[k + 1] += start[k];
    KestUtil::RecycledVector<std::size_t> at(start.begin(), start.end() - 1);
    for (std::size_t p = 0; p < n; ++p) {
      by_surface[at[static_cast<std::size_t>(place[p])]++] = static_cast<int>(p);
    }
  }
  if (taken.valid()) taken.get();
  if (outside.load()) {
    // Left to the pass in slot order, with the nodes put back.
    for (auto& node : nodes) base_faces.insert(std::move(node));
    return false;
  }
  base_faces.clear();
  // Each surface's set is filled by one thread; each face writes its own surface index.
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(places), 256, true, [&](std::ptrdiff_t i) {
    const auto k = static_cast<std::size_t>(i);
    const std::size_t index = k == 0 ? static_cast<std::size_t>(m_base) : m_base_count + k - 1;
    std::set<int>& faces = m_mesh.m_surfaces[index].faces;
    faces.clear();
    for (std::size_t q = start[k]; q < start[k + 1]; ++q) {
      DequeFace* f = m_faces[static_cast<std::size_t>(by_surface[q])];
      f->surface = static_cast<int>(index);
      if (q >= nodes.size()) {
        faces.insert(faces.end(), f->id);
        continue;
      }
      std::set<int>::node_type& node = nodes[q];
      node.value() = f->id;
      faces.insert(faces.end(), std::move(node));
    }
  });
  return true;
}

}  // namespace KestGeometry
