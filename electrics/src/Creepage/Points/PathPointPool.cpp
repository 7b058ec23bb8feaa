/*
 * Hands out path point records from large mapped blocks and takes unreachable ones back through a
 * sorted free list. Allocation prefers a released slot and otherwise extends the used range by
 * one, mapping a further block when the last is full. Slot numbers and addresses convert both
 * ways, which lets a collector work on slot numbers while paths hold plain pointers.
 */
#include "electrics/src/Creepage/Points/PathPointPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace KestElectrics {

namespace {
// Slots are addressed by 32-bit indices in the free list and the collector's sweep.
constexpr std::uint64_t kSlotLimit = std::uint64_t{1} << 32;
}  // namespace

static_assert(std::is_trivially_copyable_v<PathPoint> && std::is_trivially_destructible_v<PathPoint>,
              "pool records are written in place and never destroyed");

PathPointPool::PathPointPool(std::size_t block_size) : m_block_size(block_size == 0 ? 1 : block_size) {
  m_blocks.push_back(reserve_block());
}

PathPointPool::~PathPointPool() {
  for (const Block& b : m_blocks) free_block(b);
}

PathPointPool::Block PathPointPool::reserve_block() const {
  // Anonymous pages are zero until first written and take no memory before then.
  const std::size_t bytes = m_block_size * sizeof(PathPoint);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  // A failed mapping is reported as MAP_FAILED, not as null, so a null test would miss it.
  if (p == MAP_FAILED) throw std::bad_alloc();
  return {static_cast<PathPoint*>(p), bytes};
}

void PathPointPool::free_block(const Block& b) {
  if (b.records != nullptr) ::munmap(b.records, b.bytes);
}

PathPoint* PathPointPool::slot_address(std::uint64_t slot) const {
  // With a block size of 4, slot 9 is position 1 of block 2.
  return m_blocks[static_cast<std::size_t>(slot / m_block_size)].records + slot % m_block_size;
}

PathPoint* PathPointPool::allocate(const PathPoint& value) {
  if (m_free.empty()) {
    if (m_count >= kSlotLimit) throw std::length_error("path point pool: slot range exhausted");
    if (m_count >= static_cast<std::uint64_t>(m_blocks.size()) * m_block_size) {
      m_blocks.reserve(m_blocks.size() + 1);  // a length error leaves no block unowned
      m_blocks.push_back(reserve_block());
    }
    PathPoint* slot = std::construct_at(slot_address(m_count), value);
    ++m_count;
    return slot;
  }
  const std::uint32_t index = m_free.back();
  m_free.pop_back();
  return std::construct_at(slot_address(index), value);
}

void PathPointPool::reset() {
  for (std::size_t k = 1; k < m_blocks.size(); ++k) free_block(m_blocks[k]);
  m_blocks.resize(1);
  m_count = 0;
  m_free.clear();
}

void PathPointPool::release(const std::vector<std::uint32_t>& slots) {
  const auto old_size = static_cast<std::ptrdiff_t>(m_free.size());
  for (const std::uint32_t s : slots) {
    if (s < m_count) m_free.push_back(s);
  }
  // The old part is already ascending, so only the new tail needs sorting before the merge. Free
  // slots 2, 7 with 5, 7, 5 released give 2, 5, 7: a slot listed twice would be handed out twice.
  const auto mid = m_free.begin() + old_size;
  if (!std::is_sorted(mid, m_free.end())) std::sort(mid, m_free.end());
  if (old_size > 0) std::inplace_merge(m_free.begin(), mid, m_free.end());
  m_free.erase(std::unique(m_free.begin(), m_free.end()), m_free.end());
}

std::optional<std::uint64_t> PathPointPool::slot_of(const PathPoint* p) const {
  const std::less<const PathPoint*> less;
  for (std::size_t k = 0; k < m_blocks.size(); ++k) {
    const PathPoint* first = m_blocks[k].records;
    // The last record is included in the range. std::less gives a total order even for pointers
    // into different blocks, where a plain < is unspecified. The result is not compared with the
    // count, so callers must do that themselves.
    const PathPoint* last = first + (m_block_size - 1);
    if (!less(p, first) && !less(last, p)) {
      return static_cast<std::uint64_t>(k) * m_block_size + static_cast<std::uint64_t>(p - first);
    }
  }
  return std::nullopt;
}

const PathPoint& PathPointPool::at(std::uint64_t slot) const {
  if (slot >= m_count) throw std::out_of_range("path point pool: slot not handed out");
  return *slot_address(slot);
}

}  // namespace KestElectrics
