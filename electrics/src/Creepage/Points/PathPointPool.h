#pragma once
// Block allocator of the path points of one creepage computation. Slot i lives in block
// i / block size at position i % block size; blocks never move, so the address of a handed-out
// point stays valid until its slot is released or the pool is reset. A block's memory is
// reserved at once and comes zeroed from the system; a record is written when its slot is
// first handed out, so the memory in use follows the points actually allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "electrics/src/Creepage/Points/PathPoint.h"

namespace KestElectrics {

class PathPointPool {
 public:
  static constexpr std::size_t kBlockSize = 11184810;

  // One block is reserved at once. `block_size` other than the default serves tests.
  explicit PathPointPool(std::size_t block_size = kBlockSize);
  ~PathPointPool();
  PathPointPool(const PathPointPool&) = delete;
  PathPointPool& operator=(const PathPointPool&) = delete;

  // Copies the value into a slot: the largest free one, else slot `count()` (adding a block
  // when every block is full). Throws std::bad_alloc when a block cannot be reserved and
  // std::length_error past the 32-bit slot range.
  PathPoint* allocate(const PathPoint& value);
  PathPoint* make_root(const SurfacePoint& p) { return allocate(PathPoint::root(p)); }
  PathPoint* make_linked(const SurfacePoint& p, const PathPoint* link) {
    return allocate(PathPoint::linked(p, link));
  }
  PathPoint* make_anchor(const SurfacePoint& p, const PathPoint* link) {
    return allocate(PathPoint::with_anchor(p, link, true));
  }
  // Two linked points p then q after `link`; returns q.
  PathPoint* make_chain(const SurfacePoint& p, const SurfacePoint& q, const PathPoint* link) {
    return make_linked(q, make_linked(p, link));
  }

  // Keeps the first block, frees the others; count 0, free list empty.
  void reset();
  // Adds slots to the free list, which stays ascending without repeats. Slots at or past
  // `count()` were never handed out and are ignored.
  void release(const std::vector<std::uint32_t>& slots);

  const std::vector<std::uint32_t>& free_list() const { return m_free; }
  std::uint64_t count() const { return m_count; }
  std::size_t block_size() const { return m_block_size; }
  std::size_t block_count() const { return m_blocks.size(); }
  // First record of block k.
  const PathPoint* block(std::size_t k) const { return m_blocks[k].records; }
  // The slot of a point inside one of the blocks (blocks tested in order); none elsewhere.
  std::optional<std::uint64_t> slot_of(const PathPoint* p) const;
  // The record of a slot below `count()`.
  const PathPoint& at(std::uint64_t slot) const;

 private:
  struct Block {
    PathPoint* records = nullptr;
    std::size_t bytes = 0;
  };
  Block reserve_block() const;
  static void free_block(const Block& b);
  PathPoint* slot_address(std::uint64_t slot) const;

  std::size_t m_block_size;
  std::vector<Block> m_blocks;
  std::uint64_t m_count = 0;
  std::vector<std::uint32_t> m_free;
};

}  // namespace KestElectrics
