// Path points, their block pool and the pool's resident memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "electrics/src/Creepage/Points/PathPointPool.h"

namespace {

using KestElectrics::EncodedPrimitive;
using KestElectrics::PathPoint;
using KestElectrics::PathPointPool;
using KestElectrics::SurfacePoint;

SurfacePoint sp(double x, EncodedPrimitive id) { return {{x, 0.0, 0.0}, id}; }

// Keeps the order of the given pointers. The result of slot_of is dereferenced unchecked, so each
// pointer must lie in one of the pool's blocks.
std::vector<std::uint32_t> slots_of(const PathPointPool& pool, const std::vector<PathPoint*>& points) {
  std::vector<std::uint32_t> out;
  for (const PathPoint* p : points) out.push_back(static_cast<std::uint32_t>(*pool.slot_of(p)));
  return out;
}

// Resident set size of this process in bytes.
long resident_bytes() {
  // The kernel reports statm in pages, total size first and resident size second, so size is read
  // just to reach resident. A file that does not open or fewer than two parsed numbers gives -1,
  // which callers must check before subtracting.
  long size = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

TEST(PathPoint, MakersSetLinkAndAnchor) {
  const PathPoint a = PathPoint::root(sp(1, 7));
  const PathPoint b = PathPoint::linked(sp(2, 8), &a);
  const PathPoint c = PathPoint::with_anchor(sp(3, 9), &b, true);
  EXPECT_EQ(a.link, nullptr);
  EXPECT_TRUE(a.is_anchor);
  EXPECT_EQ(b.link, &a);
  EXPECT_FALSE(b.is_anchor);
  EXPECT_EQ(c.link, &b);
  EXPECT_TRUE(c.is_anchor);
}

TEST(PathPoint, ChainWalksFindFirstPointAndNearestLegStart) {
  // first (anchor) <- mid (anchor) <- a <- b
  const PathPoint first = PathPoint::root(sp(0, 10));
  const PathPoint mid = PathPoint::with_anchor(sp(1, 11), &first, true);
  const PathPoint a = PathPoint::linked(sp(2, 12), &mid);
  const PathPoint b = PathPoint::linked(sp(3, 13), &a);
  // A chain without any anchor ends at its first point.
  const PathPoint loose0 = PathPoint::linked(sp(0, 20), nullptr);
  const PathPoint loose1 = PathPoint::linked(sp(1, 21), &loose0);

  // root is the primitive at the end of the links; anchor is that of the nearest anchor, counting
  // the point itself. From b (13) the walk passes a (12) and stops at mid (11) for the anchor, but
  // goes on to first (10) for the root.
  struct Case {
    const PathPoint* p;
    EncodedPrimitive root, anchor;
  } cases[] = {
      {&b, 10, 11}, {&a, 10, 11}, {&mid, 10, 11}, {&first, 10, 10}, {&loose1, 20, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p->root_primitive(), c.root) << c.p->point.primitive;
    EXPECT_EQ(c.p->anchor_primitive(), c.anchor) << c.p->point.primitive;
  }
}

TEST(PathPointPool, FirstAllocationUsesSlotZeroOfTheFirstBlock) {
  PathPointPool pool;
  EXPECT_EQ(pool.block_size(), 11184810u);
  EXPECT_EQ(pool.block_count(), 1u);
  PathPoint* p = pool.make_root(sp(1, 5));
  EXPECT_EQ(p, pool.block(0));
  EXPECT_EQ(pool.count(), 1u);
  EXPECT_EQ(pool.block_count(), 1u);
  EXPECT_EQ(p->point, sp(1, 5));
  EXPECT_TRUE(p->is_anchor);
}

TEST(PathPointPool, MakersFillLinkAndAnchor) {
  PathPointPool pool(8);
  PathPoint* base = pool.make_root(sp(0, 1));
  PathPoint* linked = pool.make_linked(sp(1, 2), base);
  PathPoint* anchor = pool.make_anchor(sp(2, 3), nullptr);
  // One call takes two slots, which brings the count below to 1 + 1 + 1 + 2 = 5.
  PathPoint* chain = pool.make_chain(sp(3, 4), sp(4, 5), linked);

  EXPECT_EQ(base->link, nullptr);
  EXPECT_TRUE(base->is_anchor);
  EXPECT_EQ(linked->link, base);
  EXPECT_FALSE(linked->is_anchor);
  EXPECT_EQ(anchor->link, nullptr);
  EXPECT_TRUE(anchor->is_anchor);
  // make_chain returns the second point, linked to the first, linked to the given one.
  EXPECT_EQ(chain->point, sp(4, 5));
  ASSERT_NE(chain->link, nullptr);
  EXPECT_EQ(chain->link->point, sp(3, 4));
  EXPECT_EQ(chain->link->link, linked);
  EXPECT_FALSE(chain->is_anchor);
  EXPECT_FALSE(chain->link->is_anchor);
  EXPECT_EQ(pool.count(), 5u);
}

TEST(PathPointPool, FullBlockAddsASecondBlockAndAddressesStayStable) {
  PathPointPool pool(4);
  std::vector<PathPoint*> points;
  for (int i = 0; i < 4; ++i) points.push_back(pool.make_root(sp(i, i)));
  EXPECT_EQ(pool.block_count(), 1u);
  PathPoint* fifth = pool.make_root(sp(4, 4));
  EXPECT_EQ(pool.block_count(), 2u);
  EXPECT_EQ(fifth, pool.block(1));
  // Slots number records across blocks: with four records per block, record 0 of block 1 is slot 1
  // * 4 + 0 = 4.
  EXPECT_EQ(*pool.slot_of(fifth), 4u);
  for (int i = 0; i < 12; ++i) pool.make_root(sp(5 + i, 5 + i));
  // Earlier points neither move nor change.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(points[std::size_t(i)], pool.block(0) + i);
    EXPECT_EQ(points[std::size_t(i)]->point, sp(i, i));
  }
  // 4 + 1 + 12 = 17 points need five blocks of four, and slot 16 is the first record of the last
  // one.
  EXPECT_EQ(pool.block_count(), 5u);
  EXPECT_EQ(pool.at(16).point, sp(16, 16));
}

TEST(PathPointPool, ReleaseKeepsAscendingFreeListWithoutRepeats) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> before, released, expected;
  } cases[] = {
      {"unsorted into empty", {}, {5, 3, 5}, {3, 5}},
      {"already free", {2, 6}, {6, 2}, {2, 6}},
      {"merge with old", {1, 4, 9}, {8, 0, 4}, {0, 1, 4, 8, 9}},
      {"sorted appended", {3}, {1, 2}, {1, 2, 3}},
      {"nothing", {7}, {}, {7}},
      {"never handed out", {}, {11, 2, 12, 400000}, {2, 11}},
  };
  for (const Case& c : cases) {
    // Twelve of sixteen slots are handed out, so slot 12 lies inside the block and is still
    // dropped, while 11 is kept: the limit is the handed-out count, not the block size.
    PathPointPool pool(16);
    for (int i = 0; i < 12; ++i) pool.make_root(sp(i, i));
    pool.release(c.before);
    pool.release(c.released);
    EXPECT_EQ(pool.free_list(), c.expected) << c.name;
  }
}

// Slots are taken from the end of the ascending free list {3, 5}: first 5, then 3. With the list
// empty, the third point takes the next unused slot, 8. count() is the high-water mark, so it goes
// from 8 to 9 and a release does not lower it.
TEST(PathPointPool, ReuseTakesLargestFreeSlotFirstThenGrows) {
  PathPointPool pool(16);
  for (int i = 0; i < 8; ++i) pool.make_root(sp(i, i));
  pool.release({5, 3, 5});
  std::vector<PathPoint*> got;
  for (int i = 0; i < 3; ++i) got.push_back(pool.make_linked(sp(100 + i, 100), nullptr));
  EXPECT_EQ(slots_of(pool, got), (std::vector<std::uint32_t>{5, 3, 8}));
  EXPECT_TRUE(pool.free_list().empty());
  EXPECT_EQ(pool.count(), 9u);
  // The reused slot holds the new value completely.
  EXPECT_EQ(got[0]->point, sp(100, 100));
  EXPECT_EQ(got[0]->link, nullptr);
  EXPECT_FALSE(got[0]->is_anchor);
}

// A slot index past the high-water mark (which may lie past every block) must not be handed
// out: the next allocation would write outside the pool.
TEST(PathPointPool, ReleasedSlotsPastTheHandedOutOnesAreIgnored) {
  PathPointPool pool(4);
  pool.make_root(sp(0, 0));
  // Slot 3 is inside the block of four but not yet handed out; slot 1000000 is past every block.
  pool.release({3, 1000000});
  EXPECT_TRUE(pool.free_list().empty());
  PathPoint* p = pool.make_root(sp(1, 1));
  EXPECT_EQ(*pool.slot_of(p), 1u);
  // Two slots are handed out by now, so at(2) throws although the block has room for it.
  EXPECT_THROW(pool.at(2), std::out_of_range);
}

TEST(PathPointPool, ResetKeepsOneBlockAndStartsAgainAtSlotZero) {
  PathPointPool pool(2);
  for (int i = 0; i < 5; ++i) pool.make_root(sp(i, i));
  pool.release({1});
  EXPECT_EQ(pool.block_count(), 3u);
  const PathPoint* first_block = pool.block(0);
  // Allocation restarts at slot 0 and the later blocks go, so pointers to earlier points must not
  // be used as those points after a reset.
  pool.reset();
  EXPECT_EQ(pool.block_count(), 1u);
  EXPECT_EQ(pool.block(0), first_block);
  EXPECT_EQ(pool.count(), 0u);
  EXPECT_TRUE(pool.free_list().empty());
  EXPECT_EQ(pool.make_root(sp(9, 9)), first_block);
}

TEST(PathPointPool, SlotOfAPointOutsideTheBlocksIsNone) {
  PathPointPool pool(4);
  pool.make_root(sp(0, 0));
  const PathPoint outside = PathPoint::root(sp(1, 1));
  EXPECT_FALSE(pool.slot_of(&outside).has_value());
  // slot_of goes by address range, not by what was handed out: only slot 0 is in use, yet record 3
  // has a slot. The address one past the block has none.
  EXPECT_EQ(*pool.slot_of(pool.block(0) + 3), 3u);  // last record of the block
  EXPECT_FALSE(pool.slot_of(pool.block(0) + 4).has_value());
}

// A full-size block is about half a gigabyte: a pool holding a few points must not make it
// resident.
TEST(PathPointPool, SmallJobKeepsResidentMemorySmall) {
  const long before = resident_bytes();
  ASSERT_GT(before, 0);
  {
    PathPointPool pool;
    const PathPoint* link = nullptr;
    for (int i = 0; i < 20000; ++i) link = pool.make_linked(sp(i, EncodedPrimitive(i)), link);
    // Read while the pool is still alive, since its memory could be returned after the scope. The
    // limit is 16 MiB, well above the size of the points themselves.
    const long during = resident_bytes();
    // 20000 points are under 1 MB; a touched block would be 512 MB.
    EXPECT_LT(during - before, 16L << 20) << "resident growth " << (during - before) << " bytes";
    EXPECT_EQ(pool.at(19999).point.primitive, 19999u);
  }
}

}  // namespace
