#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "foundation/containers/BlockDeque.h"
#include "foundation/memory/BlockRecycler.h"
#include "foundation/memory/NodePool.h"
#include "foundation/memory/RecyclingAllocator.h"

namespace {

using namespace KestUtil;

class BlockRecyclerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kBlocksKept) GTEST_SKIP() << "blocks are not kept under a sanitizer";
    release_kept_large_blocks();
  }
  void TearDown() override { release_kept_large_blocks(); }
};

TEST_F(BlockRecyclerTest, ABlockGivenBackIsHandedOutAgainForTheSameSizeOnly) {
  struct Case {
    std::size_t given, asked;
    bool same;
  };
  const std::array<Case, 3> cases{{
      {kRecycledBlockBytes, kRecycledBlockBytes, true},
      {3 * kRecycledBlockBytes, 3 * kRecycledBlockBytes, true},
      {2 * kRecycledBlockBytes, 4 * kRecycledBlockBytes, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    void* block = take_large_block(c.given);
    std::memset(block, 0x5a, c.given);  // the whole block is usable
    give_back_large_block(block, c.given);
    EXPECT_EQ(kept_large_block_bytes(), c.given);
    void* again = take_large_block(c.asked);
    EXPECT_EQ(again == block, c.same);
    EXPECT_EQ(kept_large_block_bytes(), c.same ? 0 : c.given);
    give_back_large_block(again, c.asked);
    release_kept_large_blocks();
    EXPECT_EQ(kept_large_block_bytes(), 0u);
  }
}

// The large blocks below are not touched: only address space is taken.
TEST_F(BlockRecyclerTest, TheBlocksKeptLongestMakeRoomForANewOne) {
  constexpr std::size_t half = kKeptBlockBytes / 2;
  void* older = take_large_block(half);
  void* newer = take_large_block(half);
  void* small = take_large_block(kRecycledBlockBytes);
  give_back_large_block(older, half);
  give_back_large_block(newer, half);
  EXPECT_EQ(kept_large_block_bytes(), kKeptBlockBytes);
  give_back_large_block(small, kRecycledBlockBytes);
  EXPECT_EQ(kept_large_block_bytes(), half + kRecycledBlockBytes);
  EXPECT_EQ(take_large_block(kRecycledBlockBytes), small);
  void* first = take_large_block(half);
  EXPECT_EQ(first, newer);
  EXPECT_EQ(kept_large_block_bytes(), 0u);  // the older one went back to the heap
  give_back_large_block(first, half);
  give_back_large_block(small, kRecycledBlockBytes);
}

TEST_F(BlockRecyclerTest, ABlockBeyondTheLimitIsNotKeptAndEvictsNothing) {
  void* kept_one = take_large_block(kRecycledBlockBytes);
  give_back_large_block(kept_one, kRecycledBlockBytes);
  give_back_large_block(take_large_block(kKeptBlockBytes + kRecycledBlockBytes),
                        kKeptBlockBytes + kRecycledBlockBytes);
  give_back_large_block(nullptr, kRecycledBlockBytes);
  EXPECT_EQ(kept_large_block_bytes(), kRecycledBlockBytes);
  EXPECT_EQ(take_large_block(kRecycledBlockBytes), kept_one);
  give_back_large_block(kept_one, kRecycledBlockBytes);
}

TEST_F(BlockRecyclerTest, OfBlocksOfOneSizeTheOneGivenBackLastComesFirst) {
  void* a = take_large_block(kRecycledBlockBytes);
  void* b = take_large_block(kRecycledBlockBytes);
  give_back_large_block(a, kRecycledBlockBytes);
  give_back_large_block(b, kRecycledBlockBytes);
  EXPECT_EQ(take_large_block(kRecycledBlockBytes), b);
  EXPECT_EQ(take_large_block(kRecycledBlockBytes), a);
  give_back_large_block(a, kRecycledBlockBytes);
  give_back_large_block(b, kRecycledBlockBytes);
}

TEST_F(BlockRecyclerTest, ThreadsNeverShareABlock) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int r = 0; r < kRounds; ++r) {
        auto* block = static_cast<int*>(take_large_block(kRecycledBlockBytes));
        const std::size_t n = kRecycledBlockBytes / sizeof(int);
        for (std::size_t i = 0; i < n; i += 1024) block[i] = t;
        std::this_thread::yield();
        for (std::size_t i = 0; i < n; i += 1024) failures[t] += block[i] != t;
        give_back_large_block(block, kRecycledBlockBytes);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_LE(kept_large_block_bytes(), kThreads * kRecycledBlockBytes);
}

// Elements of an eighth of the least kept block: every block (8, 8, 16, ... elements) is kept
// when dropped. Elements of int come in blocks too small to keep.
struct Wide {
  int value = 0;
  std::array<char, kRecycledBlockBytes / 8 - sizeof(int)> padding{};
};

TEST_F(BlockRecyclerTest, ABlockDequeTakesTheLargeBlocksAnEarlierOneDropped) {
  std::set<const Wide*> dropped;
  {
    BlockDeque<Wide> first;
    for (int i = 0; i < 32; ++i) first.emplace_back().value = i;
    dropped = {&first[0], &first[8], &first[16]};
    BlockDeque<int> small;
    for (int i = 0; i < 1000; ++i) small.push_back(i);
  }
  EXPECT_EQ(kept_large_block_bytes(), 32 * sizeof(Wide));
  BlockDeque<Wide> second;
  for (int i = 0; i < 32; ++i) second.emplace_back().value = -i;
  EXPECT_EQ((std::set<const Wide*>{&second[0], &second[8], &second[16]}), dropped);
  EXPECT_EQ(kept_large_block_bytes(), 0u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(second[static_cast<std::size_t>(i)].value, -i);
  second.clear();
  second.shrink_to_fit();
  EXPECT_EQ(kept_large_block_bytes(), 32 * sizeof(Wide));
}

TEST_F(BlockRecyclerTest, ARecycledVectorKeepsOnlyLargeStorage) {
  constexpr std::size_t kLarge = kRecycledBlockBytes / sizeof(int);
  const int* storage = nullptr;
  {
    RecycledVector<int> large(kLarge, 7);
    storage = large.data();
    RecycledVector<int> small(kLarge / 2, 1);
    // Copies and moves keep one allocator: storage moves with the vector.
    RecycledVector<int> moved = std::move(large);
    EXPECT_EQ(moved.data(), storage);
    const RecycledVector<int> copy = moved;
    EXPECT_EQ(copy, moved);
  }
  // The copy's storage came from the store too and went back: two blocks of the size.
  EXPECT_EQ(kept_large_block_bytes(), 2 * kRecycledBlockBytes);
  // Another thread gets the block given back last (the moved vector's, which went after
  // the copy's).
  std::thread([&] {
    RecycledVector<int> again(kLarge, 9);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(kept_large_block_bytes(), kRecycledBlockBytes);
    EXPECT_EQ(again[kLarge - 1], 9);
  }).join();
  EXPECT_EQ(kept_large_block_bytes(), 2 * kRecycledBlockBytes);
}

// A vector that grows without clearing comes from the same store, is made with values and
// copied as any vector; only growth without a value leaves the elements as they were.
TEST_F(BlockRecyclerTest, AnUnclearedVectorGrowsWithoutWritingAndCopiesAsAnyVector) {
  constexpr std::size_t kLarge = kRecycledBlockBytes / sizeof(int);
  {
    UnclearedRecycledVector<int> large(kLarge, 7);
    const int* storage = large.data();
    large.clear();
    large.resize(kLarge);  // the room as it was: nothing written
    EXPECT_EQ(large.data(), storage);
    EXPECT_EQ(large[kLarge - 1], 7);
    large.assign(kLarge, 5);
    const UnclearedRecycledVector<int> copy = large;
    EXPECT_EQ(copy, large);
    EXPECT_EQ(copy[kLarge / 2], 5);
    std::vector<int> standard(kLarge, 5);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), standard.begin(), standard.end()));
  }
  EXPECT_EQ(kept_large_block_bytes(), 2 * kRecycledBlockBytes);
}

TEST(NodePool, NodesGivenBackAreHandedOutAgainOnAnyThread) {
  if (!kBlocksKept) GTEST_SKIP() << "nodes go to the standard allocator under a sanitizer";
  // A size of its own, so that no other test shares the pool.
  struct Frame {
    std::array<double, 37> values{};
  };
  using Frames = std::map<int, Frame, std::less<int>, PooledNodeAllocator<std::pair<const int, Frame>>>;
  std::set<const Frame*> freed;
  {
    Frames frames;
    for (int i = 0; i < 100; ++i) frames[i].values[0] = i;
    const Frames copy = frames;  // copies and swaps keep the one allocator
    Frames swapped;
    swapped.swap(frames);
    EXPECT_TRUE(frames.empty());
    ASSERT_EQ(swapped.size(), 100u);
    EXPECT_EQ(copy.at(42).values[0], 42.0);
    for (const auto& [key, frame] : swapped) freed.insert(&frame);
    for (const auto& [key, frame] : copy) freed.insert(&frame);
  }
  ASSERT_EQ(freed.size(), 200u);
  // The nodes of the earlier maps, and no fresh ones, make a map of as many on another thread.
  std::thread([&] {
    Frames again;
    for (int i = 0; i < 200; ++i) again[i].values[36] = -i;
    for (const auto& [key, frame] : again) {
      EXPECT_EQ(freed.count(&frame), 1u) << key;
      EXPECT_EQ(frame.values[36], -key);
      EXPECT_EQ(frame.values[0], 0.0);
    }
  }).join();
}

}  // namespace
