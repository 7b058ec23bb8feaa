/*
 * Answers whether a stored vertex lies within kMatch of a point, using an open-addressing hash
 * table keyed by the cell of each position. Positions go in under the one cell they fall into; a
 * query visits the cells its match range touches and compares true distances there. Slots count as
 * filled when their stamp equals the store's, so raising the stamp empties the table at once. A
 * scratch index uses the thread's shared store and must therefore stay on the thread that made it.
 */
#include "KestGeometry/src/BodyContact/LoopVertexIndex.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

// Cells are 1e-6 wide against a match distance of 1e-10, so a query spans one or two cells per
// axis, at most eight in all.
constexpr double kCellsPerUnit = 1e6;
constexpr double kLimit = 1e15;

// Monotone in x, so that every position within reach of p falls into a cell between the
// cells of p - kMatch and p + kMatch; far and non-finite values share the outermost cells.
std::int64_t cell(double x) {
  const double c = std::floor(x * kCellsPerUnit);
  // Written as a negation so that NaN takes this branch too; converting NaN to an integer would be
  // undefined.
  if (!(c > -kLimit)) return static_cast<std::int64_t>(-kLimit);
  if (c > kLimit) return static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(c);
}
// Different cells may share a key. That costs a distance comparison but gives no wrong match,
// since has_vertex_at measures the distance as well.
std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
  std::uint64_t k = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
  k ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (k << 6) + (k >> 2);
  k ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (k << 6) + (k >> 2);
  return k;
}
// The table's mask keeps the low bits, so higher bits are folded into them first.
std::size_t slot_of(std::uint64_t k) { return static_cast<std::size_t>(k ^ (k >> 29) ^ (k >> 47)); }

}  // namespace

struct LoopVertexIndex::Store {
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t position = 0;  // into the positions
    std::uint32_t stamp = 0;     // the slot is used when it carries the store's stamp
  };
  std::vector<Slot> slots;  // size a power of two, at most half full
  std::vector<Vec3> positions;
  std::uint32_t stamp = 0;
  bool in_use = false;

  void start() {
    in_use = true;
    // Once the counter wraps to 0, old slots could carry a stamp that comes up again, so all are
    // reset and counting restarts at 1. Stamp 0 is kept for slots never filled.
    if (++stamp == 0) {
      for (Slot& slot : slots) slot.stamp = 0;
      stamp = 1;
    }
    positions.clear();
  }
};

namespace {

LoopVertexIndex::Store& thread_store() {
  thread_local LoopVertexIndex::Store s;
  return s;
}

}  // namespace

LoopVertexIndex::LoopVertexIndex(Storage storage) {
  Store& shared = thread_store();
  // A second scratch index alive on the same thread gets a store of its own, as start() would wipe
  // the entries of the first.
  if (storage == Storage::Kept || shared.in_use) {
    m_own = std::make_unique<Store>();
    m_store = m_own.get();
  } else {
    m_store = &shared;
  }
  m_store->start();
}

LoopVertexIndex::~LoopVertexIndex() { m_store->in_use = false; }

void LoopVertexIndex::reserve(std::size_t entries) {
  Store& s = *m_store;
  // Assigning new slots would lose the entries already placed, so a filled table is left alone.
  // For 100 entries the size goes from 64 over 128 to 256.
  if (!s.positions.empty()) return;
  std::size_t size = 64;
  while (size < entries * 2) size *= 2;
  if (size > s.slots.size()) s.slots.assign(size, Store::Slot{});
  s.positions.reserve(entries);
}

void LoopVertexIndex::add_position(const Vec3& p) {
  // A position that is not finite is never within reach of another one.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
  insert(key(cell(p.x), cell(p.y), cell(p.z)), p);
}

void LoopVertexIndex::add_loop(DequeHalfedge* h) {
  walk_loop(h, DequeFace::kLoopWalkCap, [&](DequeHalfedge& e) {
    if (e.origin != nullptr) add_position(e.origin->position);
  });
}

std::size_t LoopVertexIndex::size() const { return m_store->positions.size(); }

bool LoopVertexIndex::has_vertex_at(const Vec3& p) const {
  const Store& s = *m_store;
  // Also keeps the mask below from being computed for a table without slots.
  if (s.positions.empty()) return false;
  // For p.x = 0.5 the range runs from cell 499999 to cell 500000, so a vertex just across the cell
  // border is still found.
  const std::int64_t x0 = cell(p.x - kMatch), x1 = cell(p.x + kMatch);
  const std::int64_t y0 = cell(p.y - kMatch), y1 = cell(p.y + kMatch);
  const std::int64_t z0 = cell(p.z - kMatch), z1 = cell(p.z + kMatch);
  const std::size_t mask = s.slots.size() - 1;
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      for (std::int64_t z = z0; z <= z1; ++z) {
        const std::uint64_t k = key(x, y, z);
        // The probe ends at the first slot without the current stamp; the table being at most half
        // full guarantees there is one.
        for (std::size_t i = slot_of(k) & mask; s.slots[i].stamp == s.stamp; i = (i + 1) & mask) {
          if (s.slots[i].key == k && (s.positions[s.slots[i].position] - p).length() <= kMatch)
            return true;
        }
      }
    }
  }
  return false;
}

void LoopVertexIndex::insert(std::uint64_t k, const Vec3& p) {
  Store& s = *m_store;
  if (s.positions.size() >= 0xFFFFFFFFu) return;  // beyond any face's loops
  // Growing comes before the entry is added, so the half-full limit holds at all times: with 64
  // slots the 33rd entry doubles the table, and the very first entry creates it.
  if ((s.positions.size() + 1) * 2 > s.slots.size()) grow();
  s.positions.push_back(p);
  place(k, static_cast<std::uint32_t>(s.positions.size() - 1));
}

void LoopVertexIndex::place(std::uint64_t k, std::uint32_t position) {
  Store& s = *m_store;
  const std::size_t mask = s.slots.size() - 1;
  std::size_t i = slot_of(k) & mask;
  while (s.slots[i].stamp == s.stamp) i = (i + 1) & mask;
  s.slots[i] = {k, position, s.stamp};
}

// Live slots are placed again from their stored keys, while those with an older stamp are dropped.
// The positions stay put, so the slots' indices remain valid.
void LoopVertexIndex::grow() {
  Store& s = *m_store;
  std::vector<Store::Slot> old(std::max<std::size_t>(64, s.slots.size() * 2));
  old.swap(s.slots);
  for (const Store::Slot& slot : old) {
    if (slot.stamp == s.stamp) place(slot.key, slot.position);
  }
}

}  // namespace KestGeometry
