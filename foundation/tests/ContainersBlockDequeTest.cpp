/*
 * Checks a block-based sequence from outside, comparing its contents, addresses and capacity with
 * values worked out by hand or held in a vector. Small int elements exercise indexing, growth and
 * iterators, while 64 KiB elements bring the largest block size within reach of about a thousand
 * elements. Tests of construction and destruction share one static count of live instances, which
 * they zero first and expect back at zero once their containers have left the inner scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/BlockDeque.h"

namespace {

using KestUtil::BlockDeque;

// Counts live instances, so that every element constructed is destroyed exactly once.
struct Counted {
  static inline int live = 0;
  int value = -1;
  // The text lives on the heap, so a missed or doubled destructor also shows up as a leak or a
  // double free under a memory checker.
  std::string text = "a text too long for the short-string buffer";
  Counted() { ++live; }
  explicit Counted(int v) : value(v) { ++live; }
  // Declaring this suppresses the implicit move constructor, so moving an element copies it and is
  // counted too. Assignment creates no object and leaves the count alone.
  Counted(const Counted& o) : value(o.value), text(o.text) { ++live; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --live; }
};

// Elements of 64 KiB: the blocks reach their largest size (256 elements) after 512.
struct Wide {
  int value = 0;
  std::array<char, (64 << 10) - sizeof(int)> padding{};
};

TEST(BlockDequeTest, IndexingMatchesAVectorAcrossBlockBoundaries) {
  // Sizes just below, at and just above 16 and 32 catch off-by-one errors where one block ends and
  // the next begins.
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 70000u}) {
    BlockDeque<int> d;
    for (std::size_t i = 0; i < n; ++i) d.push_back(static_cast<int>(i) * 3);
    ASSERT_EQ(d.size(), n);
    std::vector<int> expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<int>(i) * 3;
    EXPECT_TRUE(std::equal(d.begin(), d.end(), expected.begin(), expected.end())) << n;
    for (std::size_t i = 0; i < n; i += 7) ASSERT_EQ(d[i], expected[i]) << i;
    if (n != 0) {
      EXPECT_EQ(d.front(), 0);
      EXPECT_EQ(d.back(), expected.back());
      EXPECT_EQ(d.end() - d.begin(), static_cast<std::ptrdiff_t>(n));
    }
  }
}

TEST(BlockDequeTest, LargestBlocksRepeatBeyondTheGrowingOnes) {
  BlockDeque<Wide> d;
  d.resize(1300);
  for (std::size_t i = 0; i < d.size(); ++i) d[i].value = static_cast<int>(i);
  for (std::size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i].value, static_cast<int>(i)) << i;
  // Elements of one block are adjacent; the runs cover every element once, in order.
  std::size_t next = 0;
  d.for_each_run(0, d.size(), [&](Wide* first, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(first[k].value, static_cast<int>(next + k));
    next += count;
  });
  EXPECT_EQ(next, d.size());
  // Read only, between places inside blocks: the same elements, in order.
  const BlockDeque<Wide>& read = d;
  next = 5;
  // The end is exclusive: the run starts at 5 and stops before 1297, so the first and last runs
  // are cut short inside their blocks.
  read.for_each_run(5, d.size() - 3, [&](const Wide* first, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(first[k].value, static_cast<int>(next + k));
    next += count;
  });
  EXPECT_EQ(next, d.size() - 3);
  EXPECT_GE(d.capacity(), d.size());
  // At most one largest block may be spare: 512 places in growing blocks plus four blocks of 256
  // give 1536, which is 236 more than 1300.
  EXPECT_LE(d.capacity(), d.size() + 256);
}

TEST(BlockDequeTest, RunOfAPlaceIsTheBlockThatHoldsIt) {
  BlockDeque<Wide> d;
  d.reserve(1300);
  // The runs for_each_run hands out, by the index of their first place.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t first = 0;
  // Only places are reserved and no element exists yet, so the callback ignores the pointer and
  // records just index and length.
  d.for_each_run(0, d.capacity(), [&](Wide*, std::size_t count) {
    runs.emplace_back(first, count);
    first += count;
  });
  ASSERT_GT(runs.size(), 3u);
  std::size_t r = 0;
  for (std::size_t i = 0; i < d.capacity(); ++i) {
    if (i == runs[r].first + runs[r].second) ++r;
    const auto run = d.run_of(i);
    ASSERT_EQ(run.first, runs[r].first) << i;
    ASSERT_EQ(run.length, runs[r].second) << i;
    ASSERT_EQ(run.places + (i - run.first), d.slot(i)) << i;
  }
}

TEST(BlockDequeTest, ElementsNeverMoveWhileTheSequenceGrows) {
  BlockDeque<int> d;
  d.push_back(1);
  const int* first = &d[0];
  for (int i = 0; i < 100000; ++i) d.emplace_back(i);
  const int* middle = &d[50000];
  d.resize(300000);
  EXPECT_EQ(first, &d[0]);
  EXPECT_EQ(middle, &d[50000]);
  // One element came before the loop, so the value i sits at index i + 1.
  EXPECT_EQ(d[100000], 99999);
  EXPECT_EQ(d[299999], 0);  // value-initialised
}

TEST(BlockDequeTest, EveryElementIsDestroyedOnce) {
  Counted::live = 0;
  {
    BlockDeque<Counted> d(40);
    EXPECT_EQ(Counted::live, 40);
    // The 60 new elements copy the argument, which is itself counted but gone by the end of the
    // statement.
    d.resize(100, Counted(7));
    EXPECT_EQ(Counted::live, 100);
    EXPECT_EQ(d[99].value, 7);
    EXPECT_EQ(d[39].value, -1);
    d.pop_back();
    d.resize(20);
    EXPECT_EQ(Counted::live, 20);

    BlockDeque<Counted> copy(d);
    EXPECT_EQ(Counted::live, 40);
    EXPECT_EQ(copy[19].text, d[19].text);
    // The elements change owner without being constructed again, so the count stays at 20 + 20.
    BlockDeque<Counted> moved(std::move(copy));
    EXPECT_EQ(Counted::live, 40);
    EXPECT_TRUE(copy.empty());
    moved = d;
    EXPECT_EQ(Counted::live, 40);
    moved = BlockDeque<Counted>(3);
    // The 20 of d plus the 3 taken over; the 20 that moved held before are destroyed.
    EXPECT_EQ(Counted::live, 23);
    d.clear();
    d.shrink_to_fit();
    EXPECT_EQ(d.capacity(), 0u);
    EXPECT_EQ(Counted::live, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Appending in place: each element made once in its slot, slots of later elements known
// before they are made, and a throw keeps what was made.
TEST(BlockDequeTest, AppendConstructedMakesEachElementOnceInItsSlot) {
  Counted::live = 0;
  {
    BlockDeque<Counted> d(5);
    std::vector<const Counted*> slots;
    d.append_constructed(1000, [&](Counted* slot, std::size_t i) {
      if (i == 0) {
        // On the first call the places for all 1000 elements must already exist, though none is
        // constructed.
        for (std::size_t j = 5; j < 1005; ++j) slots.push_back(d.slot(j));
      }
      EXPECT_EQ(slot, slots[i]);
      ::new (static_cast<void*>(slot)) Counted(static_cast<int>(i));
    });
    EXPECT_EQ(Counted::live, 1005);
    ASSERT_EQ(d.size(), 1005u);
    EXPECT_EQ(d[4].value, -1);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(d[5 + i].value, static_cast<int>(i)) << i;
    for (std::size_t i = 0; i < 1000; i += 97) EXPECT_EQ(&d[5 + i], slots[i]);

    EXPECT_THROW(d.append_constructed(50, [](Counted* slot, std::size_t i) {
      // Throws before slot 30 is constructed, so elements 0 to 29 stay: 1005 + 30 = 1035.
      if (i == 30) throw std::runtime_error("damaged");
      ::new (static_cast<void*>(slot)) Counted(7);
    }), std::runtime_error);
    EXPECT_EQ(d.size(), 1035u);
    EXPECT_EQ(Counted::live, 1035);
    EXPECT_EQ(d.back().value, 7);
    d.append_constructed(0, [](Counted*, std::size_t) { FAIL(); });
    EXPECT_EQ(d.size(), 1035u);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(BlockDequeTest, IteratorsWorkWithTheStandardAlgorithms) {
  BlockDeque<int> d;
  // 7919 shares no factor with 5000, so each value from 0 to 4999 occurs once and the sorted
  // result equals its own indices.
  for (int i = 0; i < 5000; ++i) d.push_back((i * 7919) % 5000);
  std::sort(d.begin(), d.end());
  std::vector<int> expected(5000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_TRUE(std::equal(d.begin(), d.end(), expected.begin()));
  const BlockDeque<int>& c = d;
  EXPECT_EQ(*std::lower_bound(c.begin(), c.end(), 1234), 1234);
  EXPECT_EQ(*c.rbegin(), 4999);
  BlockDeque<int>::const_iterator it = d.begin();
  EXPECT_EQ(it[4321], 4321);
  EXPECT_THROW(d.at(5000), std::out_of_range);
  BlockDeque<int> other;
  swap(d, other);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(other.size(), 5000u);
}

}  // namespace
