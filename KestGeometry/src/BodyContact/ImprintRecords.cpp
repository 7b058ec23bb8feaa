#include "KestGeometry/src/BodyContact/ImprintRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;

KestMath::Vec2d planar(const DequeVertex& v) { return {v.u, v.v}; }

// The vertex positions of a face's loops, hashed by cells much larger than the match
// distance, so that "some vertex lies within 1e-10 of p" looks at a few cells only. One flat
// table of keys with linear probing (entries of one cell lie on one probe chain), the
// positions beside it in insertion order. The table is borrowed from a per-thread store and
// marked empty by a new stamp, so that a face with thousands of holes costs no clearing and
// no fresh pages per imprint.
class LoopVertexIndex {
 public:
  static constexpr double kMatch = 1e-10;

  LoopVertexIndex() : m_store(store()) {
    if (m_store.in_use) {
      m_own = std::make_unique<Store>();
      m_store_ptr = m_own.get();
    } else {
      m_store_ptr = &m_store;
    }
    Store& s = *m_store_ptr;
    s.in_use = true;
    if (++s.stamp == 0) {
      for (Slot& slot : s.slots) slot.stamp = 0;
      s.stamp = 1;
    }
    s.positions.clear();
  }
  ~LoopVertexIndex() { m_store_ptr->in_use = false; }
  LoopVertexIndex(const LoopVertexIndex&) = delete;
  LoopVertexIndex& operator=(const LoopVertexIndex&) = delete;

  // Sizes an empty table for about `entries` positions, so that filling it rehashes rarely.
  void reserve(std::size_t entries) {
    Store& s = *m_store_ptr;
    if (!s.positions.empty()) return;
    std::size_t size = 64;
    while (size < entries * 2) size *= 2;
    if (size > s.slots.size()) {
      s.slots.assign(size, Slot{});
    }
    s.positions.reserve(entries);
  }

  void add_loop(DequeHalfedge* h) {
    walk_loop(h, kLoopCap, [&](DequeHalfedge& e) {
      if (e.origin == nullptr) return;
      const Vec3& p = e.origin->position;
      // A position that is not finite is never within reach of another one.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
      insert(key(cell(p.x), cell(p.y), cell(p.z)), p);
    });
  }

  bool has_vertex_at(const Vec3& p) const {
    const Store& s = *m_store_ptr;
    if (s.positions.empty()) return false;
    const std::int64_t x0 = cell(p.x - kMatch), x1 = cell(p.x + kMatch);
    const std::int64_t y0 = cell(p.y - kMatch), y1 = cell(p.y + kMatch);
    const std::int64_t z0 = cell(p.z - kMatch), z1 = cell(p.z + kMatch);
    const std::size_t mask = s.slots.size() - 1;
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t z = z0; z <= z1; ++z) {
          const std::uint64_t k = key(x, y, z);
          for (std::size_t i = slot_of(k) & mask; s.slots[i].stamp == s.stamp;
               i = (i + 1) & mask) {
            if (s.slots[i].key == k && (s.positions[s.slots[i].position] - p).length() <= kMatch)
              return true;
          }
        }
      }
    }
    return false;
  }

 private:
  static constexpr double kCellsPerUnit = 1e6;
  static constexpr double kLimit = 1e15;

  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t position = 0;  // into the positions
    std::uint32_t stamp = 0;     // the slot is used when it carries the store's stamp
  };
  struct Store {
    std::vector<Slot> slots;  // size a power of two, at most half full
    std::vector<Vec3> positions;
    std::uint32_t stamp = 0;
    bool in_use = false;
  };
  static Store& store() {
    thread_local Store s;
    return s;
  }

  // Monotone in x, so that every position within reach of p falls into a cell between the
  // cells of p - kMatch and p + kMatch; far and non-finite values share the outermost cells.
  static std::int64_t cell(double x) {
    const double c = std::floor(x * kCellsPerUnit);
    if (!(c > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (c > kLimit) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(c);
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
    std::uint64_t k = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    k ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (k << 6) + (k >> 2);
    k ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (k << 6) + (k >> 2);
    return k;
  }
  static std::size_t slot_of(std::uint64_t k) {
    return static_cast<std::size_t>(k ^ (k >> 29) ^ (k >> 47));
  }

  void insert(std::uint64_t k, const Vec3& p) {
    Store& s = *m_store_ptr;
    if (s.positions.size() >= 0xFFFFFFFFu) return;  // beyond any face's loops
    if ((s.positions.size() + 1) * 2 > s.slots.size()) grow();
    s.positions.push_back(p);
    place(k, static_cast<std::uint32_t>(s.positions.size() - 1));
  }
  void place(std::uint64_t k, std::uint32_t position) {
    Store& s = *m_store_ptr;
    const std::size_t mask = s.slots.size() - 1;
    std::size_t i = slot_of(k) & mask;
    while (s.slots[i].stamp == s.stamp) i = (i + 1) & mask;
    s.slots[i] = {k, position, s.stamp};
  }
  void grow() {
    Store& s = *m_store_ptr;
    std::vector<Slot> old(std::max<std::size_t>(64, s.slots.size() * 2));
    old.swap(s.slots);
    for (const Slot& slot : old) {
      if (slot.stamp == s.stamp) place(slot.key, slot.position);
    }
  }

  Store& m_store;
  Store* m_store_ptr = nullptr;
  std::unique_ptr<Store> m_own;  // when the per-thread store is taken
};

}  // namespace

int locate_in_profile(const DequeHalfedge& point_owner, const ImprintProfile& profile) {
  if (profile.outer == nullptr || point_owner.origin == nullptr) return 1;
  const int code =
      classify_point_in_region_2d(planar(*point_owner.origin), *profile.outer, profile.holes);
  if (code == 0) return 0;
  return code == 1 ? 1 : 2;
}

void ImprintLoop::classify(const ImprintProfile& profile) {
  m_relation = m_first != nullptr ? locate_in_profile(*m_first, profile) : 1;
}

void ImprintLoop::project(const PairFrame& frame) {
  walk_loop(m_first, kLoopCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    const Vec3& p = h.origin->position;
    h.origin->u = Vec3::dot(p, frame.u);
    h.origin->v = Vec3::dot(p, frame.v);
    m_box.extend(h.origin->u, h.origin->v);
  });
}

ImprintFaceSide::ImprintFaceSide(DequeFace* face, int side_index)
    : m_face(face), m_side(side_index), m_outer(face->first) {}

int ImprintFaceSide::face_id() const { return m_face->id; }
DequeHalfedge* ImprintFaceSide::first_halfedge() const { return m_face->first; }
const std::vector<DequeHalfedge*>& ImprintFaceSide::face_inner_loops() const {
  return m_face->inner_loops;
}

void ImprintFaceSide::project(const PairFrame& frame) {
  m_outer.project(frame);
  m_inner.reserve(m_inner.size() + m_face->inner_loops.size());
  for (DequeHalfedge* h : m_face->inner_loops) {
    m_inner.emplace_back(h);
    m_inner.back().project(frame);
  }
}

ImprintProfile ImprintFaceSide::overlapping_profile(const PlanarBox& box) const {
  ImprintProfile profile;
  if (m_outer.box().apart_from(box)) return profile;
  profile.outer = m_face->first;
  for (const ImprintLoop& loop : m_inner) {
    if (!loop.box().apart_from(box)) profile.holes.push_back(loop.first_halfedge());
  }
  return profile;
}

void ImprintFaceSide::classify_loops(const ImprintFaceSide& other) {
  m_outer.classify(other.overlapping_profile(m_outer.box()));
  for (ImprintLoop& loop : m_inner) loop.classify(other.overlapping_profile(loop.box()));
}

void ImprintFaceSide::refresh_loops() {
  m_outer.set_first_halfedge(m_face->first);
  for (std::size_t i = 0; i < m_face->inner_loops.size() && i < m_inner.size(); ++i) {
    m_inner[i].set_first_halfedge(m_face->inner_loops[i]);
  }
}

bool ImprintFaceSide::has_degenerate_outer_loop() const {
  bool degenerate = true;
  walk_loop(m_face->first, kLoopCap, [&](DequeHalfedge& h) {
    if (h.next == nullptr || h.next->origin == nullptr) return true;
    const DequeVertex* c = h.next->origin;
    bool doubled = false;
    // Origins of the other half-edges: from the one after h's next round to h.
    std::size_t steps = 0;
    for (DequeHalfedge* e = h.next->next; e != nullptr && steps < kLoopCap; e = e->next, ++steps) {
      if (e->origin != nullptr && (e->origin->position - c->position).length() < 0.00099999999) {
        doubled = true;
        break;
      }
      if (e == &h) break;
    }
    if (doubled) return true;
    const Vec3 a = h.direction();
    const Vec3 b = h.next->direction();
    if (std::fabs(Vec3::dot(a, b)) < 0.9999) {
      degenerate = false;
      return false;
    }
    return true;
  });
  return degenerate;
}

LoopBox LoopBox::from_loop(DequeHalfedge* h, int orientation_mode, std::set<int>& seen) {
  LoopBox box(h, 0.0);
  DequeHalfedge* lowest = nullptr;
  DequeHalfedge* highest = nullptr;
  walk_loop(h, kLoopCap, [&](DequeHalfedge& e) {
    seen.insert(e.id);
    if (e.origin == nullptr) return;
    const double u = e.origin->u;
    const double v = e.origin->v;
    box.m_box.extend(u, v);
    if (lowest == nullptr || v < lowest->origin->v ||
        (v == lowest->origin->v && u < lowest->origin->u)) {
      lowest = &e;
    }
    if (highest == nullptr || v > highest->origin->v ||
        (v == highest->origin->v && u > highest->origin->u)) {
      highest = &e;
    }
  });
  box.m_area = (box.m_box.max_v - box.m_box.min_v) * (box.m_box.max_u - box.m_box.min_u);
  double c = lowest != nullptr ? lowest->planar_corner_cross() : 0.0;
  if (!(std::fabs(c) > 0.01) && highest != nullptr) {
    const double c2 = highest->planar_corner_cross();
    if (std::fabs(c2) > 0.01 || c2 > c) c = c2;
  }
  if (orientation_mode == 0) {
    box.m_kind = c >= 0.0 ? 1 : 0;
  } else if (orientation_mode == 1) {
    box.m_kind = c <= 0.0 ? 1 : 0;
  } else {
    box.m_kind = 1;
  }
  return box;
}

LoopSet::LoopSet(DequeMesh& mesh, DequeFace* face, int orientation_mode, int assignment_mode)
    : m_mesh(&mesh),
      m_face(face),
      m_orientation_mode(orientation_mode),
      m_assignment_mode(assignment_mode) {}

void LoopSet::collect(const std::set<int>& ids, std::set<int>& seen) {
  for (int id : ids) {
    if (seen.count(id) != 0) continue;
    DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr) continue;
    LoopBox box = LoopBox::from_loop(h, m_orientation_mode, seen);
    if (box.kind() == 1) {
      m_outer.insert(box);
    } else {
      m_holes.insert(box);
    }
  }
}

bool LoopSet::give_loop(DequeHalfedge* h, DequeFace* face) {
  return m_assignment_mode != 0 ? m_mesh->assign_loop_to_face(h, face)
                                : m_mesh->reassign_loop_to_face(h, face);
}

bool LoopSet::rebuild_faces() {
  if (m_outer.empty()) {
    if (!m_holes.empty()) return false;
    m_mesh->remove_face(m_face);
    return true;
  }
  std::vector<FaceArea> faces;
  for (auto it = m_outer.rbegin(); it != m_outer.rend(); ++it) {
    DequeFace* face = it == m_outer.rbegin() ? m_face : m_mesh->copy_face(m_face->id);
    if (face == nullptr) return false;
    face->inner_loops.clear();
    face->first = m_mesh->halfedge_at(it->halfedge()->id);
    give_loop(face->first, face);
    faces.push_back({face, it->area()});
  }
  std::stable_sort(faces.begin(), faces.end(),
                   [](const FaceArea& a, const FaceArea& b) { return a.area < b.area; });

  // Per face, the vertices of its loops so far (outer loop and the holes given to it),
  // made when the face is first asked.
  std::vector<std::optional<LoopVertexIndex>> indexes(faces.size());
  for (const LoopBox& hole : m_holes) {
    DequeHalfedge* hh = m_mesh->halfedge_at(hole.halfedge()->id);
    DequeFace* owner = nullptr;
    std::size_t owner_slot = 0;
    for (std::size_t slot = 0; slot < faces.size(); ++slot) {
      DequeFace* face = faces[slot].face;
      if (face->first != nullptr && face->first == hh->twin) continue;
      std::optional<LoopVertexIndex>& index = indexes[slot];
      if (!index) {
        index.emplace();
        // A lone face takes every hole: room for them at about four corners each.
        if (faces.size() == 1) index->reserve(4 * m_holes.size() + 64);
        index->add_loop(face->first);
        for (DequeHalfedge* loop : face->inner_loops) index->add_loop(loop);
      }
      bool decided = false;
      bool inside = false;
      walk_loop(hh, kLoopCap, [&](DequeHalfedge& e) {
        if (e.origin == nullptr) return true;
        if (index->has_vertex_at(e.origin->position)) return true;
        decided = true;
        inside = point_in_loop_2d(planar(*e.origin), *face->first);
        return false;
      });
      if (decided && inside) {
        owner = face;
        owner_slot = slot;
        break;
      }
    }
    if (owner == nullptr) return false;
    owner->inner_loops.push_back(hh);
    give_loop(hh, owner);
    if (indexes[owner_slot]) indexes[owner_slot]->add_loop(hh);
  }
  return true;
}

}  // namespace KestGeometry
