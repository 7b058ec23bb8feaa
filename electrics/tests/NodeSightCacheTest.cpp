#include "electrics/src/Clearance/NodeSightCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using KestElectrics::NodeSightCache;
using Answer = NodeSightCache::Answer;

// The same answers whether the cache keeps rows of bits (few nodes) or hash tables (many),
// shared or not.
TEST(NodeSightCache, KeepsEachOrderedPairsAnswer) {
  struct Case {
    const char* name;
    std::size_t nodes;
    bool shared;
  };
  const Case cases[] = {{"rows", 200, false}, {"rows, shared", 200, true},
                        {"hash tables", 100000, false}, {"hash tables, shared", 100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeSightCache cache(3, c.nodes);
    if (c.shared) cache.share();
    const std::size_t empty = cache.bytes();
    EXPECT_EQ(cache.find(0, 5, 7), Answer::Unknown);
    cache.store(0, 5, 7, true);
    cache.store(0, 5, 8, false);
    cache.store(2, 63, 64, false);  // neighbouring bits across a word boundary
    cache.store(2, 63, 63, true);
    cache.store(1, 0, 199, true);
    EXPECT_EQ(cache.find(0, 5, 7), Answer::Blocked);
    EXPECT_EQ(cache.find(0, 5, 8), Answer::Clear);
    EXPECT_EQ(cache.find(0, 7, 5), Answer::Unknown);  // ordered pairs
    EXPECT_EQ(cache.find(0, 5, 6), Answer::Unknown);
    EXPECT_EQ(cache.find(2, 63, 64), Answer::Clear);
    EXPECT_EQ(cache.find(2, 63, 63), Answer::Blocked);
    EXPECT_EQ(cache.find(2, 63, 62), Answer::Unknown);
    EXPECT_EQ(cache.find(1, 0, 199), Answer::Blocked);
    // The memory held grows with the answers (rows as they are made, tables as they grow).
    const std::size_t few = cache.bytes();
    EXPECT_GT(few, empty);
    // Many answers from one node: the hash tables grow, the rows stay.
    for (std::int32_t to = 0; to < 150; ++to) cache.store(1, 10, to, to % 3 == 0);
    EXPECT_GT(cache.bytes(), few);
    for (std::int32_t to = 0; to < 150; ++to)
      EXPECT_EQ(cache.find(1, 10, to), to % 3 == 0 ? Answer::Blocked : Answer::Clear) << to;
  }
}

// A group's table names its asking nodes by their place among them in narrow entries while
// places and node ids fit beside each other, then moves to wide entries: every answer stays,
// from before and after the move, and answers of other groups are not mixed in.
TEST(NodeSightCache, AnswersStayWhenAGroupsAskingNodesOutgrowNarrowEntries) {
  struct Case {
    const char* name;
    std::size_t nodes;
    std::int32_t asking;  // distinct asking nodes in group 1
  };
  // 2^20 nodes leave 11 bits for a place: 2,048 asking nodes fit, 3,000 do not.
  const Case cases[] = {{"narrow throughout", std::size_t(1) << 20, 300},
                        {"moved to wide entries", std::size_t(1) << 20, 3000},
                        {"node ids of 31 bits", std::size_t(1) << 31, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeSightCache cache(3, c.nodes);
    const std::int32_t top = std::int32_t(std::min<std::size_t>(c.nodes - 1, 0x7fffffff));
    const auto blockedOf = [](std::int32_t from, std::int32_t to) { return (from * 7 + to) % 3 == 0; };
    const auto toOf = [&](std::int32_t from, int k) { return k == 0 ? top : (from * 131 + k * 977) % top; };
    cache.store(0, 5, top, true);
    cache.store(2, 5, 6, false);
    for (std::int32_t i = 0; i < c.asking; ++i) {
      const std::int32_t from = 1000 + 3 * i;
      for (int k = 0; k < 4; ++k) cache.store(1, from, toOf(from, k), blockedOf(from, toOf(from, k)));
    }
    for (std::int32_t i = 0; i < c.asking; ++i) {
      const std::int32_t from = 1000 + 3 * i;
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(cache.find(1, from, toOf(from, k)),
                  blockedOf(from, toOf(from, k)) ? Answer::Blocked : Answer::Clear)
            << from << " " << k;
      }
      ASSERT_EQ(cache.find(1, from + 1, toOf(from, 1)), Answer::Unknown) << from;
    }
    EXPECT_EQ(cache.find(0, 5, top), Answer::Blocked);
    EXPECT_EQ(cache.find(1, 5, top), Answer::Unknown);
    EXPECT_EQ(cache.find(2, 5, 6), Answer::Clear);
    EXPECT_EQ(cache.find(2, 6, 5), Answer::Unknown);
  }
}

// Answers stored all at once, or one by one at their asking nodes' places, answer as the same
// answers stored one by one, into rows, narrow and wide table entries, empty or holding
// answers already (an answer stored before stays), across the points where a table grows; a
// table grows to the same size when none of the answers was stored before.
TEST(NodeSightCache, AnswersStoredAllAtOnceAnswerAsStoredOneByOne) {
  using Placed = NodeSightCache::Placed;
  struct Case {
    const char* name;
    std::size_t nodes;
    std::int32_t asking;  // asking nodes of group 1, each asking about `count` nodes
    std::int32_t count;
    bool before;  // every other answer of the list stored one by one first, the other way round
    bool shared;
  };
  // 2^20 nodes leave 11 bits for a place in narrow entries: 3,000 asking nodes move to wide ones.
  const Case cases[] = {
      {"rows", 200, 3, 60, false, false},
      {"rows, answers there before", 200, 3, 60, true, true},
      {"table, one answer", 100000, 1, 1, false, false},
      {"table, up to a growth", 100000, 1, 10, false, false},
      {"table, one past a growth", 100000, 1, 11, false, true},
      {"table, many", 100000, 7, 300, false, false},
      {"table, answers there before", 100000, 7, 300, true, true},
      {"wide entries", std::size_t(1) << 20, 3000, 2, false, false},
      {"wide entries, answers there before", std::size_t(1) << 20, 3000, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeSightCache one(3, c.nodes), all(3, c.nodes), placed(3, c.nodes);
    const bool tables = c.nodes > 8192;
    EXPECT_EQ(all.keepsRows(), !tables);
    if (c.shared) {
      one.share();
      all.share();
      placed.share();
    }
    const auto blockedOf = [](std::int32_t from, std::int32_t to) { return (from * 7 + to) % 3 == 0; };
    const auto toOf = [&](std::int32_t from, std::int32_t k) {
      return std::int32_t((std::int64_t(from) * 131 + std::int64_t(k) * 977) % std::int64_t(c.nodes));
    };
    const auto fromOf = [&](std::int32_t i) { return std::int32_t((10 + 3 * std::int64_t(i)) % std::int64_t(c.nodes)); };
    std::vector<Placed> list;
    for (std::int32_t i = 0; i < c.asking; ++i) {
      const std::int32_t from = fromOf(i);
      const std::int32_t at = all.place(1, from);
      ASSERT_EQ(one.place(1, from), at);
      ASSERT_EQ(placed.place(1, from), at);
      for (std::int32_t k = 0; k < c.count; ++k) list.push_back({at, from, toOf(from, k), blockedOf(from, toOf(from, k))});
    }
    if (c.before) {
      for (std::size_t i = 0; i < list.size(); i += 2) {
        one.store(1, list[i].from, list[i].to, !list[i].blocked);
        all.store(1, list[i].from, list[i].to, !list[i].blocked);
        placed.store(1, list[i].from, list[i].to, !list[i].blocked);
      }
    }
    all.store(2, 5, 6, true);
    one.store(2, 5, 6, true);
    placed.store(2, 5, 6, true);
    for (const Placed& e : list) one.store(1, e.from, e.to, e.blocked);
    for (const Placed& e : list) placed.storePlaced(1, e.at, e.from, e.to, e.blocked);
    all.storeAll(1, list.data(), list.size());
    if (!c.before) EXPECT_EQ(all.bytes(), one.bytes());
    EXPECT_EQ(placed.bytes(), one.bytes());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Placed& e = list[i];
      const Answer want = (c.before && i % 2 == 0) != e.blocked ? Answer::Blocked : Answer::Clear;
      ASSERT_EQ(one.find(1, e.from, e.to), want) << i;
      ASSERT_EQ(all.find(1, e.from, e.to), want) << i;
      ASSERT_EQ(all.findOwnedAt(1, e.at, e.from, e.to), want) << i;
      ASSERT_EQ(placed.find(1, e.from, e.to), want) << i;
      if (tables) ASSERT_EQ(all.find(0, e.from, e.to), Answer::Unknown) << i;  // rows are the asking node's
    }
    EXPECT_EQ(all.find(1, fromOf(c.asking), toOf(fromOf(c.asking), 0)), Answer::Unknown);
    EXPECT_EQ(all.find(2, 5, 6), Answer::Blocked);
    all.storeAll(0, list.data(), 0);
    if (tables) EXPECT_EQ(all.find(0, list[0].from, list[0].to), Answer::Unknown);
  }
}

TEST(NodeSightCache, IdsBeyondTheNodesAreNotKeptInRows) {
  NodeSightCache cache(1, 16);
  cache.store(0, 16, 1, true);
  cache.store(0, 1, 16, true);
  EXPECT_EQ(cache.find(0, 16, 1), Answer::Unknown);
  EXPECT_EQ(cache.find(0, 1, 16), Answer::Unknown);
  cache.store(0, 15, 15, false);
  EXPECT_EQ(cache.find(0, 15, 15), Answer::Clear);
}

// Distributions side by side store into the same rows (and the same words of a row) at
// once: no answer may be lost or mixed with another.
TEST(NodeSightCache, AnswersStoredFromSeveralThreadsAtOnceAllStay) {
  for (const std::size_t nodes : {std::size_t(300), std::size_t(100000)}) {
    SCOPED_TRACE(nodes);
    NodeSightCache cache(4, nodes);
    cache.share();
    const auto blockedOf = [](std::int32_t from, std::int32_t to) { return (from + 3 * to) % 5 < 2; };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Every thread stores every pair, each thread in its own order.
        for (std::int32_t k = 0; k < 40 * 300; ++k) {
          const std::int32_t i = (k * (2 * t + 1) + 97 * t) % (40 * 300);
          const std::int32_t from = i % 40, to = i / 40;
          cache.store(from % 4, from, to, blockedOf(from, to));
          EXPECT_NE(cache.find(from % 4, from, to), Answer::Unknown);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::int32_t from = 0; from < 40; ++from) {
      for (std::int32_t to = 0; to < 300; ++to) {
        ASSERT_EQ(cache.find(from % 4, from, to), blockedOf(from, to) ? Answer::Blocked : Answer::Clear)
            << from << " " << to;
      }
    }
  }
}

}  // namespace
