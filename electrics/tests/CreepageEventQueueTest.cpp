// Distance order, tie-breaks and decrease-key of the creepage event queue.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Propagation/CreepageEventQueue.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace {

using namespace KestElectrics;

// One item taken the way the propagation loop takes it.
struct Taken {
  char what;  // 'L' launch, 'E' event (any kind, 7 for a sample)
  double distance;
  std::int32_t kind;
  // The half-edge of the front for a launch, the first value of the key for an event.
  std::int32_t primary;
  // Compares distances exactly, so an item whose distance is not a number is unequal even to
  // itself.
  bool operator==(const Taken&) const = default;
};

// Lets a failed comparison print the items in readable form.
std::ostream& operator<<(std::ostream& os, const Taken& t) {
  return os << t.what << "(" << t.distance << ", kind " << t.kind << ", " << t.primary << ")";
}

// Empties the queue in processing order. Each turn removes one launch or one event, so the loop
// ends; has_work() has to come first because pop_event() throws when no event is left.
std::vector<Taken> drain(CreepageEventQueue& q) {
  std::vector<Taken> out;
  while (q.has_work()) {
    if (q.launch_first()) {
      // The entry is read through this handle before pop_launch() removes it.
      const auto l = q.first_launch();
      out.push_back({'L', l->distance, -1, l->front.halfedge});
      q.pop_launch(l);
    } else {
      const CreepageEvent e = q.pop_event();
      out.push_back({'E', e.distance, e.kind, e.primary()});
    }
  }
  return out;
}

// Sets the half-edge alone, which serves the tests as the identity of a launch.
CreepageFront front_on(int halfedge) {
  CreepageFront f;
  f.halfedge = halfedge;
  return f;
}

const QueueVec3 kOrigin{0, 0, 0};

TEST(EventKey, ComparesFieldsInOrderWithTheirSignedness) {
  struct Case {
    EventKey a, b;
    bool less;
  } cases[] = {
      {entity_key(-1), entity_key(0), true},
      {pair_key(1, -1), pair_key(1, 0), true},
      {element_key(1, 5, 0), element_key(1, 0xFFFFFFFFu, 0), true},  // unsigned third value
      {full_key(1, 2, 3, 0), full_key(1, 2, 3, 1), true},
      {full_key(2, 0, 0, 0), full_key(1, 9, 9, 9), false},
      {entity_key(4), full_key(4, -1, 0xFFFFFFFFu, 1), false},
  };
  // Fields are compared from left to right, so {2, 0, 0, 0} isn't less than {1, 9, 9, 9}. The
  // second value is signed, with -1 before 0. The third is unsigned: 0xFFFFFFFF is above 5, where
  // a signed comparison would see -1.
  for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less);
  // Shorter keys fill the fields they lack with fixed values, here -1, 0xFFFFFFFF and 1, so an
  // entity key can equal a full key and the two must not be taken as distinct.
  EXPECT_EQ(entity_key(4), full_key(4, -1, 0xFFFFFFFFu, 1));
  EXPECT_EQ(element_key(3, 7, 0), full_key(3, -1, 7, 0));
}

// On equal distance: edge sample first, then the event, then the launch.
TEST(CreepageEventQueue, EqualDistancesPopSampleThenEventThenLaunch) {
  CreepageEventQueue q;
  // The three entries at distance 2.0 go in as launch, event, sample, the reverse of the expected
  // order, so insertion order cannot produce the result by chance.
  q.push_launch(front_on(30), 2.0, nullptr);
  q.push_vertex(20, 2.0, 0, 1, nullptr);
  // The arguments are distance, sample and edge; the edge, 10, is what drain() reports as the
  // primary value.
  q.push_sample_event(2.0, 4, 10);
  q.push_launch(front_on(31), 1.0, nullptr);
  const std::vector<Taken> expected = {
      {'L', 1.0, -1, 31},
      {'E', 2.0, EventKind::kEdgeSample, 10},
      {'E', 2.0, EventKind::kVertex, 20},
      {'L', 2.0, -1, 30},
  };
  EXPECT_EQ(drain(q), expected);
}

TEST(CreepageEventQueue, PopOrderFollowsDistanceThenInsertion) {
  struct Case {
    std::string name;
    std::vector<double> events, samples, launches;
    std::vector<char> order;  // 'E' event, 'S' sample, 'L' launch
  } cases[] = {
      {"equal events in insertion order", {1, 1, 1}, {}, {}, {'E', 'E', 'E'}},
      {"smaller launch first", {2}, {3}, {1}, {'L', 'E', 'S'}},
      {"sample before event at tie", {1}, {1}, {}, {'S', 'E'}},
      {"event before launch at tie", {1}, {}, {1}, {'E', 'L'}},
      {"sample before launch at tie", {}, {1}, {1}, {'S', 'L'}},
      {"interleaved", {1, 3}, {2}, {2.5, 0.5}, {'L', 'E', 'S', 'L', 'E'}},
  };
  for (const Case& c : cases) {
    CreepageEventQueue q;
    // Numbers the entries across all three lists, so each one can be recognised after draining.
    int n = 0;
    for (double d : c.events) q.push_vertex(n++, d, 0, 0, nullptr);
    for (double d : c.samples) q.push_sample_event(d, 0, n++);
    // In the interleaved case the launches at 0.5 and 2.5 fall around the event at 1 and the
    // sample at 2, with the event at 3 last, giving L E S L E.
    for (double d : c.launches) q.push_launch(front_on(n++), d, nullptr);
    std::vector<char> order;
    std::vector<std::int32_t> ids;
    for (const Taken& t : drain(q)) {
      // drain() reports a sample as an ordinary event, so it has to be told apart by its kind.
      order.push_back(t.what == 'L' ? 'L' : t.kind == EventKind::kEdgeSample ? 'S' : 'E');
      ids.push_back(t.primary);
    }
    EXPECT_EQ(order, c.order) << c.name;
    // Entries of one kind look alike in the order string; only the ids show that equal distances
    // keep their order of insertion.
    if (c.name == "equal events in insertion order") {
      EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2}));
    }
  }
}

TEST(CreepageEventQueue, SampleEventBecomesKindSevenWithEdgeAndSampleKey) {
  CreepageEventQueue q;
  q.push_sample_event(0.5, 3, 42);
  ASSERT_FALSE(q.launch_first());
  const CreepageEvent e = q.pop_event();
  EXPECT_EQ(e.kind, EventKind::kEdgeSample);
  // The key puts the edge before the sample, the other way round from the arguments of
  // push_sample_event.
  EXPECT_EQ(e.key, pair_key(42, 3));
  EXPECT_EQ(e.distance, 0.5);
  // The sample must be gone from its own store as well, or it would be handed out a second time.
  EXPECT_FALSE(q.has_work());
}

TEST(CreepageEventQueue, StartQueuesSeedsAscendingAndKeepsPayloadsAndLaunches) {
  CreepageEventQueue q;
  // Leaves both a payload and an event behind; start() is expected to drop the event at 4.0 but
  // keep the payload.
  q.push_kind5(entity_key(1), 4.0, 0.0, front_on(1), 0.0, kOrigin, nullptr);
  q.push_sample_event(1.0, 0, 5);
  q.push_launch(front_on(7), 9.0, nullptr);
  // The seeds are passed unsorted and must come out as 2, 5, 9, all at distance 0. The sample at
  // 1.0 and the earlier event don't appear in the drained list.
  q.start({5, 2, 9});
  EXPECT_NE(q.find_kind5(entity_key(1)), nullptr);
  const std::vector<Taken> expected = {
      {'E', 0.0, EventKind::kEntitySeed, 2},
      {'E', 0.0, EventKind::kEntitySeed, 5},
      {'E', 0.0, EventKind::kEntitySeed, 9},
      {'L', 9.0, -1, 7},
  };
  EXPECT_EQ(drain(q), expected);
}

TEST(CreepageEventQueue, StartWithoutSeedsLeavesOnlyLaunchesAsWork) {
  CreepageEventQueue q;
  q.push_vertex(1, 1.0, 0, 0, nullptr);
  // Starting with no seeds still discards the pending vertex event.
  q.start({});
  EXPECT_FALSE(q.has_work());
  q.push_launch(front_on(0), 1.0, nullptr);
  // The launch pushed in between survives the second start and is the only work left.
  q.start({});
  EXPECT_TRUE(q.has_work());
  EXPECT_TRUE(q.launch_first());
}

TEST(CreepageEventQueue, PopWithoutEventsThrowsInsteadOfReadingAnEmptyQueue) {
  CreepageEventQueue q;
  EXPECT_THROW(q.pop_event(), std::out_of_range);
  q.push_launch(front_on(1), 1.0, nullptr);
  // A launch counts as work but not as an event, so a caller must ask launch_first() before it
  // takes an event.
  EXPECT_THROW(q.pop_event(), std::out_of_range);
  // The failed call must leave the launch in place.
  EXPECT_EQ(q.launches().size(), 1u);
}

TEST(CreepageEventQueue, ClearEmptiesEverything) {
  CreepageEventQueue q;
  // One entry for each payload store, the samples and the launches, so that a store left out of
  // clear() shows up below.
  q.push_vertex(1, 1.0, 0, 0, nullptr);
  q.push_kind3(entity_key(1), 1.0, 0.0, kOrigin, 0.5, kOrigin, nullptr, 1.0, 0);
  q.push_kind4(entity_key(1), nullptr, 1.0, 0, 0, kOrigin, kOrigin, 0.5, nullptr);
  q.push_kind5(entity_key(1), 1.0, 0.0, front_on(1), 0, kOrigin, nullptr);
  q.push_kind6(entity_key(1), 1.0, 0.0, 0, kOrigin, 0, kOrigin, nullptr, 1.0);
  q.push_sample_event(1.0, 0, 0);
  q.push_launch(front_on(0), 1.0, nullptr);
  q.clear();
  EXPECT_FALSE(q.has_work());
  // has_work() alone would not reveal a forgotten payload, because payloads can outlive their
  // events.
  EXPECT_EQ(q.find_vertex(1), nullptr);
  EXPECT_EQ(q.find_kind3(entity_key(1)), nullptr);
  EXPECT_EQ(q.find_kind4(entity_key(1)), nullptr);
  EXPECT_EQ(q.find_kind5(entity_key(1)), nullptr);
  EXPECT_EQ(q.find_kind6(entity_key(1)), nullptr);
}

TEST(CreepageEventQueue, RescheduleMovesOnlyAPendingEvent) {
  CreepageEventQueue q;
  q.push_vertex(3, 5.0, 0, 0, nullptr);
  q.push_vertex(4, 5.0, 0, 0, nullptr);
  // An event is found by key, kind and its present distance together; if one of them differs,
  // nothing moves and the result is false.
  EXPECT_FALSE(q.reschedule(entity_key(3), EventKind::kVertex, 4.0, 1.0));  // wrong distance
  EXPECT_FALSE(q.reschedule(entity_key(3), EventKind::kKind4, 5.0, 1.0));   // wrong kind
  EXPECT_TRUE(q.reschedule(entity_key(4), EventKind::kVertex, 5.0, 1.0));
  // The event is moved, not copied: two went in and two remain, with net effect 5.0 to 1.0 for
  // vertex 4.
  EXPECT_EQ(q.events().size(), 2u);
  const CreepageEvent first = q.pop_event();
  EXPECT_EQ(first.primary(), 4);
  EXPECT_EQ(first.distance, 1.0);
  // Popped: no longer pending, nothing is queued.
  EXPECT_FALSE(q.reschedule(entity_key(4), EventKind::kVertex, 1.0, 0.5));
  // What remains is vertex 3, still at its old distance.
  EXPECT_EQ(q.events().size(), 1u);
}

TEST(CreepageEventQueue, RescheduleEntityQueuesEvenWithoutPendingEvent) {
  CreepageEventQueue q;
  q.start({1});
  // Moves the seed from 0.0 to 3.0. The old entry has to go, or the entity would be drained twice.
  q.reschedule_entity(1, 0.0, 3.0);
  q.reschedule_entity(2, 7.0, 2.0);  // none pending: queued anyway
  const std::vector<Taken> expected = {
      {'E', 2.0, EventKind::kEntitySeed, 2},
      {'E', 3.0, EventKind::kEntitySeed, 1},
  };
  EXPECT_EQ(drain(q), expected);
}

TEST(CreepageEventQueue, VertexOfferReplacesWithoutComparison) {
  CreepageEventQueue q;
  PathPoint p1, p2;
  q.push_vertex(8, 2.0, 0.1, 0.2, &p1);
  // Unlike kinds 3 to 6, a vertex offer is not weighed against the stored one, so a caller that
  // wants the shorter path must compare before pushing.
  q.push_vertex(8, 3.0, 0.3, 0.4, &p2);  // larger, still replaces
  ASSERT_EQ(q.events().size(), 1u);
  EXPECT_EQ(q.events().begin()->distance, 3.0);
  const VertexPayload* v = q.find_vertex(8);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->distance, 3.0);
  EXPECT_EQ(v->window_start, 0.3);
  EXPECT_EQ(v->path, &p2);
  // Removes the payload alone; the event stays until it is popped, which is why the pop below
  // still finds one.
  q.erase_vertex(8);
  EXPECT_EQ(q.find_vertex(8), nullptr);
  // After the event was handled and erased, a new offer queues a new event.
  q.pop_event();
  // Queues a fresh event because the payload was erased. A payload left in place after its event
  // was popped behaves differently, as the test for handled keys shows.
  q.push_vertex(8, 1.0, 0, 0, &p1);
  EXPECT_EQ(q.events().size(), 1u);
}

// Second offers per kind: the rule decides whether the payload and its event move.
TEST(CreepageEventQueue, SecondOfferFollowsTheKindsAcceptanceRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Offer {
    double distance, secondary, x, factor;  // kinds 3 and 6: point (x, 0, 0); 4: extras = secondary, x
  };
  struct Case {
    std::string name;
    // Selects the push and find functions used for this row.
    std::int32_t kind;
    Offer first, second;
    bool accepted;
  } cases[] = {
      // kinds 3 and 6: d2 <= f |p2 - p1| + d1 and s2 < s1
      {"k3 shorter and smaller secondary", 3, {5, 2, 0, 1}, {4, 1, 0, 1}, true},
      {"k3 longer within the offset", 3, {5, 2, 0, 1}, {6, 1, 1, 1}, true},
      {"k3 longer than the offset", 3, {5, 2, 0, 1}, {6.5, 1, 1, 1}, false},
      {"k3 factor scales the offset", 3, {5, 2, 0, 1}, {6.5, 1, 1, 2}, true},
      {"k3 equal secondary", 3, {5, 2, 0, 1}, {4, 2, 0, 1}, false},
      {"k3 not a number", 3, {5, 2, 0, 1}, {nan, 1, 0, 1}, false},
      {"k6 shorter and smaller secondary", 6, {5, 2, 0, 1}, {4, 1, 0, 1}, true},
      {"k6 larger secondary", 6, {5, 2, 0, 1}, {4, 3, 0, 1}, false},
      {"k6 longer within the offset", 6, {5, 2, 0, 1}, {5.5, 1, 1, 1}, true},
      // kind 4: first extra + distance + second extra must be smaller
      {"k4 smaller sum", 4, {5, 1, 1, 1}, {4, 2, 0.5, 1}, true},
      {"k4 larger sum", 4, {5, 1, 1, 1}, {4, 2, 2, 1}, false},
      {"k4 equal sum", 4, {5, 1, 1, 1}, {5, 1, 1, 1}, false},
      // kind 5: secondary + distance must be smaller
      {"k5 smaller sum", 5, {5, 1, 0, 1}, {5.5, 0.4, 0, 1}, true},
      {"k5 equal sum", 5, {5, 1, 0, 1}, {4, 2, 0, 1}, false},
      {"k5 not a number", 5, {5, 1, 0, 1}, {4, nan, 0, 1}, false},
  };
  // All four kinds use the same key, each in a queue of its own.
  const EventKey key = full_key(7, 1, 2, 0);
  for (const Case& c : cases) {
    CreepageEventQueue q;
    // Two separate points, so that the stored address tells which offer won.
    PathPoint path1, path2;
    // Maps the generic offer onto the parameters of the kind. For kinds 3 and 6, the stored 5 at x
    // = 0 and an offer at x = 1 allow 5 + 1 x 1 = 6: 6 passes, 6.5 fails, and with the offer's
    // factor of 2 the bound becomes 7.
    auto push = [&](const Offer& o, const PathPoint* path) {
      const QueueVec3 p{o.x, 0, 0};
      switch (c.kind) {
        case 3: return q.push_kind3(key, o.distance, o.secondary, kOrigin, 0.5, p, path, o.factor, 0);
        case 4: return q.push_kind4(key, nullptr, o.distance, o.x, o.secondary, kOrigin, kOrigin, 0.5, path);
        case 5: return q.push_kind5(key, o.distance, o.secondary, front_on(1), 0, p, path);
        default: return q.push_kind6(key, o.distance, o.secondary, 0, p, 0, kOrigin, path, o.factor);
      }
    };
    auto stored_path = [&]() -> const PathPoint* {
      switch (c.kind) {
        case 3: return q.find_kind3(key)->path;
        case 4: return q.find_kind4(key)->path;
        case 5: return q.find_kind5(key)->path;
        default: return q.find_kind6(key)->path;
      }
    };
    ASSERT_TRUE(push(c.first, &path1)) << c.name;
    // For kind 4, 2 + 4 + 0.5 = 6.5 beats 1 + 5 + 1 = 7, while an equal sum is refused. A value
    // that is not a number makes the comparison false and so leaves the stored offer alone.
    EXPECT_EQ(push(c.second, &path2), c.accepted) << c.name;
    EXPECT_EQ(stored_path(), c.accepted ? &path2 : &path1) << c.name;
    ASSERT_EQ(q.events().size(), 1u) << c.name;  // one event per key
    const CreepageEvent e = *q.events().begin();
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.key, key) << c.name;
    if (c.accepted) {
      // The event follows the accepted offer even to a greater distance: for kind 5, 0.4 + 5.5 is
      // less than 1 + 5, so the event moves from 5 back to 5.5.
      EXPECT_EQ(e.distance, c.second.distance) << c.name;
    } else {
      EXPECT_EQ(e.distance, c.first.distance) << c.name;
    }
  }
}

// The half-edge's factor class widens the offset an offer may exceed the stored one by.
TEST(CreepageEventQueue, HalfEdgeFactorComesFromTheParameterBlock) {
  FactorClasses classes;
  // Half-edge 0 has no class and half-edge 1 has class 3, which selects the factor 2.5 from the
  // block below.
  classes.halfedges = {FactorClasses::kNone, 3};
  CreepageParameters parameters;
  parameters.distance_factors = {1, 1, 1, 2.5, 1, 1};
  parameters.factor_classes = &classes;
  struct Case {
    // Half-edge 7 lies beyond the class table and must act like one without a class, with a factor
    // of 1 instead of a read past the end.
    int kind, halfedge;
    bool accepted;
  } cases[] = {{3, 0, false}, {3, 1, true}, {6, 0, false}, {6, 1, true}, {3, 7, false}};
  const EventKey key = entity_key(1);
  for (const Case& c : cases) {
    CreepageEventQueue q;
    const QueueVec3 far{1, 0, 0};
    // Stored at distance 5 at the origin; offered 7 one unit away: within 2.5 x 1, not 1 x 1.
    if (c.kind == 3) {
      // The bound is 5 + 2.5 = 7.5 with the class and 5 + 1 = 6 without, so an offer of 7 depends
      // on the factor alone. Its secondary value, 1 against 2, passes in either case.
      q.push_kind3(key, 5.0, 2.0, kOrigin, 0.5, kOrigin, nullptr, c.halfedge, parameters, 0);
      EXPECT_EQ(q.push_kind3(key, 7.0, 1.0, kOrigin, 0.5, far, nullptr, c.halfedge, parameters, 0), c.accepted);
    } else {
      q.push_kind6(key, 5.0, 2.0, 0, kOrigin, 0, kOrigin, nullptr, c.halfedge, parameters);
      EXPECT_EQ(q.push_kind6(key, 7.0, 1.0, 0, far, 0, kOrigin, nullptr, c.halfedge, parameters), c.accepted);
    }
  }
}

TEST(CreepageEventQueue, KindThreeIgnoresParametersNearTheEdgeEnds) {
  struct Case {
    // The limits 0.001 and 0.999 are themselves accepted. Values closer to an end, outside the
    // edge or not a number are refused.
    double t;
    bool stored;
  } cases[] = {{0.0005, false}, {0.9995, false}, {0.001, true},  {0.999, true},
               {0.5, true},     {-0.2, false},   {std::nan(""), false}};
  for (const Case& c : cases) {
    CreepageEventQueue q;
    // A refusal has to leave no trace: the result is false, no event is queued and no payload is
    // stored.
    EXPECT_EQ(q.push_kind3(entity_key(1), 1.0, 0.0, kOrigin, c.t, kOrigin, nullptr, 1.0, 0), c.stored) << c.t;
    EXPECT_EQ(q.has_work(), c.stored) << c.t;
    EXPECT_EQ(q.find_kind3(entity_key(1)) != nullptr, c.stored) << c.t;
  }
}

TEST(CreepageEventQueue, HandledKeyUpdatesItsPayloadButQueuesNothing) {
  CreepageEventQueue q;
  const EventKey key = entity_key(2);
  q.push_kind3(key, 5.0, 2.0, kOrigin, 0.5, kOrigin, nullptr, 1.0, 0);
  q.pop_event();  // handled; the kind-3 payload stays
  // The result says that the payload was taken, not that an event was queued: 4 is within the
  // bound of 5 and 1 is smaller than 2, yet the event for this key has already been handled.
  EXPECT_TRUE(q.push_kind3(key, 4.0, 1.0, kOrigin, 0.5, kOrigin, nullptr, 1.0, 3));
  EXPECT_FALSE(q.has_work());
  // The flag comes from the second offer, so the payload was replaced as a whole and not just its
  // distance.
  EXPECT_EQ(q.find_kind3(key)->flag, 3);
  EXPECT_EQ(q.find_kind3(key)->distance, 4.0);
}

TEST(CreepageEventQueue, ErasedPayloadIsGoneUnderItsKey) {
  CreepageEventQueue q;
  // All three kinds use the same key, which works because each has its own store; erasing one kind
  // doesn't touch the others.
  q.push_kind4(entity_key(1), nullptr, 1.0, 0, 0, kOrigin, kOrigin, 0.5, nullptr);
  q.push_kind5(entity_key(1), 1.0, 0, front_on(1), 0, kOrigin, nullptr);
  q.push_kind6(entity_key(1), 1.0, 0, 0, kOrigin, 0, kOrigin, nullptr, 1.0);
  q.erase_kind4(entity_key(1));
  q.erase_kind5(entity_key(1));
  q.erase_kind6(entity_key(1));
  EXPECT_EQ(q.find_kind4(entity_key(1)), nullptr);
  EXPECT_EQ(q.find_kind5(entity_key(1)), nullptr);
  EXPECT_EQ(q.find_kind6(entity_key(1)), nullptr);
}

// A distance that is not a number must not break the order of the other entries.
TEST(CreepageEventQueue, NotANumberDistanceSortsLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CreepageEventQueue q;
  q.push_vertex(1, 3.0, 0, 0, nullptr);
  q.push_vertex(2, nan, 0, 0, nullptr);
  q.push_vertex(3, 1.0, 0, 0, nullptr);
  q.push_vertex(4, 2.0, 0, 0, nullptr);
  // A launch, a vertex event and a sample without a valid distance, so that all three stores take
  // part in the ordering.
  q.push_launch(front_on(9), nan, nullptr);
  q.push_launch(front_on(8), 1.5, nullptr);
  q.push_sample_event(nan, 0, 7);
  q.push_sample_event(2.5, 0, 6);
  std::vector<std::int32_t> ids;
  // Collects the ids alone, since distances that are not a number would make equal items compare
  // as different.
  for (const Taken& t : drain(q)) ids.push_back(t.primary);
  // Among entries without a number: sample, event, launch, as on a tie.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 8, 4, 6, 1, 7, 2, 9}));
  // A pending event at a distance that is not a number can still be moved.
  q.push_vertex(5, nan, 0, 0, nullptr);
  // The old entry has to be found by its distance, which plain equality could not do here;
  // otherwise two events would remain for vertex 5.
  q.push_vertex(5, 0.5, 0, 0, nullptr);
  ASSERT_EQ(q.events().size(), 1u);
  EXPECT_EQ(q.events().begin()->distance, 0.5);
}

TEST(CreepageEventQueue, VisitsEveryPendingPathPointInOrder) {
  // One point per source, so that each address in the list shows where it came from.
  PathPoint edge_arrival, launch, k3, k4, k5, k6, vertex;
  CreepageEventQueue q;
  // The pushes run in the reverse of the expected order, which shows that the visit goes store by
  // store and not by time of insertion.
  q.push_vertex(1, 1.0, 0, 0, &vertex);
  q.push_kind6(entity_key(1), 1.0, 0, 0, kOrigin, 0, kOrigin, &k6, 1.0);
  q.push_kind5(entity_key(1), 1.0, 0, front_on(1), 0, kOrigin, &k5);
  q.push_kind4(entity_key(1), nullptr, 1.0, 0, 0, kOrigin, kOrigin, 0.5, &k4);
  q.push_kind3(entity_key(1), 1.0, 0, kOrigin, 0.5, kOrigin, &k3, 1.0, 0);
  q.push_launch(front_on(0), 1.0, &launch);
  std::vector<CreepageTerminal> terminals;
  // A terminal without reached paths, which must add nothing to the visit.
  terminals.emplace_back(0, -1, 0);
  terminals.emplace_back(1, -1, 0);
  // The longer path is added first and is expected to stay first, so the entries aren't visited by
  // length.
  terminals[1].add_reached_path(&k3, {}, 2.0);
  terminals[1].add_reached_path(&k4, {}, 1.0);

  std::vector<const PathPoint*> seen;
  // The first argument lets an outside owner of path points, here a single edge arrival, feed them
  // through the same visitor; they come before the queue's own.
  q.for_each_path_point([&](const PathPointVisitor& visit) { visit(&edge_arrival); }, terminals,
                        [&](const PathPoint* p) { seen.push_back(p); });
  // For terminals, the addresses expected are those of their own entries, not of k3 and k4 from
  // which they were added.
  const std::vector<const PathPoint*> expected = {&edge_arrival, &launch, &k3, &k4, &k5, &k6, &vertex,
                                                  &terminals[1].reached_paths()[0],
                                                  &terminals[1].reached_paths()[1]};
  EXPECT_EQ(seen, expected);

  // An empty visitor fails as soon as there is a point to visit.
  EXPECT_THROW(q.for_each_path_point({}, terminals, PathPointVisitor{}), std::bad_function_call);
  CreepageEventQueue empty;
  // With nothing pending the empty visitor is not called, and an empty edge source is passed over
  // instead of raising an error.
  EXPECT_NO_THROW(empty.for_each_path_point({}, {}, PathPointVisitor{}));
}

}  // namespace
