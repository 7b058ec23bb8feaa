#include "electrics/src/Clearance/NodeSightCache.h"

#include <gtest/gtest.h>

#include <cstdint>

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
    // Many answers from one node: the hash tables grow, the rows stay.
    for (std::int32_t to = 0; to < 150; ++to) cache.store(1, 10, to, to % 3 == 0);
    for (std::int32_t to = 0; to < 150; ++to)
      EXPECT_EQ(cache.find(1, 10, to), to % 3 == 0 ? Answer::Blocked : Answer::Clear) << to;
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

}  // namespace
