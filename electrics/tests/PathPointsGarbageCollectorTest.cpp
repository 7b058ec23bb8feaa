// Mark-and-sweep reclamation of path points.

#include <gtest/gtest.h>

#include <vector>

#include "electrics/src/Creepage/Points/PathPointPool.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"
#include "electrics/src/Creepage/Propagation/CreepageEventQueue.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace {

using KestElectrics::PathPoint;
using KestElectrics::PathPointPool;
using KestElectrics::PathPointsGarbageCollector;
using KestElectrics::PathPointVisitor;
using KestElectrics::SurfacePoint;

SurfacePoint sp(double x) { return {{x, 0.0, 0.0}, 0}; }

// A pool with a set of live path points that stand for pending work.
struct CollectorFixture {
  PathPointPool pool{8};
  std::vector<const PathPoint*> live;
  PathPointsGarbageCollector collector{pool, [this](const PathPointVisitor& visit) {
                                         for (const PathPoint* p : live) visit(p);
                                       }};

  // Runs one collection through the public trigger.
  bool collect() {
    for (std::uint64_t i = 0; i < PathPointsGarbageCollector::kThreshold; ++i) collector.count_release();
    return collector.collect_if_due();
  }
  std::vector<std::uint32_t> chain(int n, const PathPoint* link = nullptr, const PathPoint** last = nullptr) {
    std::vector<std::uint32_t> slots;
    for (int i = 0; i < n; ++i) {
      link = pool.make_linked(sp(i), link);
      slots.push_back(static_cast<std::uint32_t>(*pool.slot_of(link)));
    }
    if (last != nullptr) *last = link;
    return slots;
  }
};

TEST(PathPointsGarbageCollector, CollectsOnlyAtTheThreshold) {
  CollectorFixture f;
  f.chain(3);  // nothing live: all three are garbage
  EXPECT_EQ(f.collector.threshold(), 100000u);
  for (int i = 0; i < 99999; ++i) f.collector.count_release();
  EXPECT_FALSE(f.collector.collect_if_due());
  EXPECT_EQ(f.collector.count(), 99999u);
  EXPECT_TRUE(f.pool.free_list().empty());
  f.collector.count_release();
  EXPECT_TRUE(f.collector.collect_if_due());
  EXPECT_EQ(f.collector.count(), 0u);
  EXPECT_EQ(f.pool.free_list(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_FALSE(f.collector.collect_if_due());
}

TEST(PathPointsGarbageCollector, EverythingReachableStaysAllocated) {
  CollectorFixture f;
  const PathPoint* last = nullptr;
  f.chain(11, nullptr, &last);  // spans two blocks
  f.live = {last};
  EXPECT_TRUE(f.collect());
  EXPECT_TRUE(f.pool.free_list().empty());
}

TEST(PathPointsGarbageCollector, SharedPrefixIsKeptAndOnlyDeadBranchesFreed) {
  CollectorFixture f;
  const PathPoint* prefix = nullptr;
  const auto shared = f.chain(4, nullptr, &prefix);
  const PathPoint* a = nullptr;
  const PathPoint* b = nullptr;
  const auto branch_a = f.chain(3, prefix, &a);
  const auto branch_b = f.chain(2, prefix, &b);
  const auto dead = f.chain(3, prefix);
  f.live = {a, b};
  EXPECT_TRUE(f.collect());
  EXPECT_EQ(f.pool.free_list(), dead);
  // Kept points are untouched.
  EXPECT_EQ(a->link->link->link, prefix);
  EXPECT_EQ(b->link->link, prefix);
}

TEST(PathPointsGarbageCollector, ChainThroughAPointOutsideThePoolIsFollowed) {
  CollectorFixture f;
  const PathPoint* inner = nullptr;
  const auto behind = f.chain(3, nullptr, &inner);
  // A record held elsewhere (a terminal's reached path) linking into the pool.
  const PathPoint outside = PathPoint::linked(sp(9), inner);
  const auto garbage = f.chain(2);
  f.live = {&outside};
  EXPECT_TRUE(f.collect());
  EXPECT_EQ(f.pool.free_list(), garbage);
}

TEST(PathPointsGarbageCollector, SlotsAlreadyFreeComeBackOnce) {
  CollectorFixture f;
  const PathPoint* last = nullptr;
  f.chain(6, nullptr, &last);
  f.pool.release({1, 3});  // free, but still in the chain's storage
  f.live = {};
  EXPECT_TRUE(f.collect());
  EXPECT_EQ(f.pool.free_list(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(PathPointsGarbageCollector, FreedSlotsAreReusedWithoutMovingLivePoints) {
  CollectorFixture f;
  const PathPoint* keep = nullptr;
  f.chain(2, nullptr, &keep);
  f.chain(2);
  f.live = {keep};
  EXPECT_TRUE(f.collect());
  EXPECT_EQ(f.pool.free_list(), (std::vector<std::uint32_t>{2, 3}));
  const PathPoint* again = f.pool.make_linked(sp(7), keep);
  EXPECT_EQ(*f.pool.slot_of(again), 3u);
  EXPECT_EQ(keep->point, sp(1));
  EXPECT_EQ(f.pool.count(), 4u);
}

TEST(PathPointsGarbageCollector, EmptyPoolCollectsNothing) {
  CollectorFixture f;
  EXPECT_TRUE(f.collect());
  EXPECT_TRUE(f.pool.free_list().empty());
}

}  // namespace


namespace {

using KestElectrics::CreepageEventQueue;
using KestElectrics::CreepageFront;
using KestElectrics::CreepageTerminal;

// The collector over the queue's pending work and the terminals' reached paths: points of
// handled work are reclaimed, points that pending work or a reached path leads back to stay.
TEST(PathPointsGarbageCollector, KeepsWhatQueuedWorkAndReachedPathsLeadTo) {
  PathPointPool pool(4);
  CreepageEventQueue queue;
  std::vector<CreepageTerminal> terminals;
  terminals.emplace_back(0, -1, 2);
  PathPointsGarbageCollector collector(pool, [&](const PathPointVisitor& visit) {
    queue.for_each_path_point({}, terminals, visit);
  });
  auto slot = [&](const PathPoint* p) { return static_cast<std::uint32_t>(*pool.slot_of(p)); };

  const PathPoint* root = pool.make_root(sp(0));                 // slot 0
  const PathPoint* handled = pool.make_linked(sp(1), root);      // slot 1
  const PathPoint* pending = pool.make_linked(sp(2), root);      // slot 2
  const PathPoint* reached = pool.make_chain(sp(3), sp(4), root);  // slots 3, 4
  const PathPoint* vertex = pool.make_linked(sp(5), nullptr);    // slot 5
  queue.push_launch(CreepageFront{}, 1.0, handled);
  queue.push_launch(CreepageFront{}, 2.0, pending);
  queue.push_vertex(7, 3.0, 0, 0, vertex);
  terminals[0].add_reached_path(reached, {}, 4.0);

  // The first launch and the vertex event are handled.
  queue.pop_launch(queue.first_launch());
  queue.pop_event();
  queue.erase_vertex(7);
  for (std::uint64_t i = 0; i < PathPointsGarbageCollector::kThreshold; ++i) collector.count_release();
  ASSERT_TRUE(collector.collect_if_due());
  EXPECT_EQ(pool.free_list(), (std::vector<std::uint32_t>{slot(handled), slot(vertex)}));

  // After the group's reset of the terminals only the pending launch keeps its chain.
  terminals[0].reset();
  for (std::uint64_t i = 0; i < PathPointsGarbageCollector::kThreshold; ++i) collector.count_release();
  ASSERT_TRUE(collector.collect_if_due());
  EXPECT_EQ(pool.free_list(), (std::vector<std::uint32_t>{1, 3, 4, 5}));
}

}  // namespace
