/*
 * Checks the storage of optional components from the bottom up: the mapper between entities and
 * value indices, the container of values with its flag columns, and the store calls that join
 * them. A lookup goes from entity to index to value, and several entities may share one value.
 * When the last of them leaves, a bit in flag column 0 marks the value as dead, but the value
 * stays where it is. Each flag column holds one bit per value, so adding, resizing and swapping
 * have to treat values and columns alike.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/events/ECS.h"
#include "foundation/events/OptionalComponentStorage.h"

using KestUtil::ECS;
using KestUtil::detail::HashMapper;
using KestUtil::detail::OptionalComponentContainer;
using KestUtil::detail::OptionalComponentStorage;
using Ids = std::set<std::int32_t>;

namespace {

// Counts live objects and records the ids of destroyed ones.
struct Tracked {
  static inline int live = 0;
  static inline std::vector<int> destroyed;
  int id = -1;
  Tracked() { ++live; }
  explicit Tracked(int id) : id(id) { ++live; }
  Tracked(const Tracked& other) : id(other.id) { ++live; }
  Tracked(Tracked&& other) noexcept : id(other.id) {
    // A moved-from object gives up its id, so its destructor records nothing and an id is logged
    // only where its value really ends.
    other.id = -1;
    ++live;
  }
  // No object is created or destroyed by an assignment, so the live count stays as it is. The
  // overwritten id is dropped without a record.
  Tracked& operator=(Tracked&& other) noexcept {
    id = other.id;
    other.id = -1;
    return *this;
  }
  ~Tracked() {
    --live;
    // Default and moved-from objects have the id -1 and are left out of the log.
    if (id >= 0) destroyed.push_back(id);
  }
};

// It has no member initialisers, so zeros after a resize must come from the container's value
// initialisation.
struct Plain {
  int a;
  double b;
};

// An alignment of 64 is stricter than an ordinary allocation usually gives, so the container has
// to ask for it.
struct alignas(64) Wide {
  int value = 0;
};

// Stand-ins for the fixed components of a scene.
struct Hierarchy {};
struct Name {};
using Store = ECS<Hierarchy, Name>;

}  // namespace

TEST(EventsHashMapper, LookupsInBothDirections) {
  HashMapper mapper;
  // An unmapped entity gives -1, and an unused index gives an empty set.
  EXPECT_EQ(mapper.lookup(3), -1);
  EXPECT_TRUE(mapper.reverse_lookup(0).empty());

  mapper.add(3, 0);
  mapper.add(8, 0);  // shares the value of entity 3
  mapper.add(5, 1);
  mapper.add(5, 2);  // entity 5 already has an index: ignored
  EXPECT_EQ(mapper.lookup(3), 0);
  EXPECT_EQ(mapper.lookup(8), 0);
  EXPECT_EQ(mapper.lookup(5), 1);
  EXPECT_EQ(mapper.reverse_lookup(0), (Ids{3, 8}));
  EXPECT_EQ(mapper.reverse_lookup(1), (Ids{5}));
  EXPECT_TRUE(mapper.reverse_lookup(2).empty());

  // A read through the Mapper interface must give the same answer as one on the concrete type.
  const KestUtil::Mapper& as_mapper = mapper;
  EXPECT_EQ(as_mapper.lookup(8), 0);
}

TEST(EventsHashMapper, RemovingSharedAndLastEntities) {
  HashMapper mapper;
  mapper.add(3, 0);
  mapper.add(8, 0);
  mapper.remove(3, 0);
  EXPECT_EQ(mapper.lookup(3), -1);
  EXPECT_EQ(mapper.reverse_lookup(0), (Ids{8}));
  mapper.remove(8, 0);
  EXPECT_TRUE(mapper.reverse_lookup(0).empty());
  mapper.add(8, 4);  // may be mapped again
  EXPECT_EQ(mapper.lookup(8), 4);
}

TEST(EventsHashMapper, ClearAndMove) {
  HashMapper mapper;
  mapper.add(1, 0);
  mapper.add(2, 1);
  HashMapper moved(std::move(mapper));
  EXPECT_EQ(moved.lookup(2), 1);
  // The source must be empty in both directions; entity 2 tests one and index 1 the other.
  EXPECT_EQ(mapper.lookup(2), -1);
  EXPECT_TRUE(mapper.reverse_lookup(1).empty());
  moved.clear();
  EXPECT_EQ(moved.lookup(1), -1);
  EXPECT_TRUE(moved.reverse_lookup(0).empty());
}

TEST(EventsOptionalStorage, StorageIsMadeOncePerTypeInOrderOfFirstUse) {
  Store store;
  OptionalComponentStorage& ints = store.optional_storage<int>();
  OptionalComponentStorage& strings = store.optional_storage<std::string>();
  // The reference was taken before the string storage was added, so this also shows that a new
  // storage does not move the existing ones.
  EXPECT_EQ(&store.optional_storage<int>(), &ints);
  EXPECT_NE(&strings, &ints);
  for (int i = 0; i < 20; ++i) store.optional_storage<std::string>();  // no new storages
  ASSERT_EQ(store.storages.size(), 2u);
  EXPECT_EQ(store.storage_index.at(std::type_index(typeid(int))), 0);
  EXPECT_EQ(store.storage_index.at(std::type_index(typeid(std::string))), 1);
  EXPECT_EQ(store.storages[1].get(), &strings);

  // A new storage: no values, one empty flag column, no mapped entities.
  EXPECT_EQ(strings.container.size(&strings.container), 0u);
  ASSERT_EQ(strings.container.flags.size(), 1u);
  EXPECT_TRUE(strings.container.flags[0].empty());
  EXPECT_EQ(strings.mapper.lookup(0), -1);
}

TEST(EventsOptionalStorage, ResizeValueInitialisesAndExtendsEveryColumn) {
  Store store;
  OptionalComponentContainer& c = store.optional_storage<Plain>().container;
  c.flags.emplace_back();
  c.resize(&c, 3);
  ASSERT_EQ(c.size(&c), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.data<Plain>()[i].a, 0);
    EXPECT_EQ(c.data<Plain>()[i].b, 0.0);
  }
  for (const auto& column : c.flags) EXPECT_EQ(column, std::vector<bool>(3, false));

  c.data<Plain>()[1].a = 11;
  c.flags[0][2] = true;
  // Shrinking to 2 drops value 2 together with its set bit. Growing to 4 must then add false bits
  // and not bring the old one back, while value 1 keeps its 11.
  c.resize(&c, 2);
  c.resize(&c, 4);
  EXPECT_EQ(c.data<Plain>()[1].a, 11);
  EXPECT_EQ(c.flags[0], (std::vector<bool>{false, false, false, false}));
}

TEST(EventsOptionalStorage, ValuesSurviveGrowthAndKeepTheirAlignment) {
  Store store;
  OptionalComponentStorage& strings = store.optional_storage<std::string>();
  // Strings of 40 characters are longer than the usual inline buffer and own heap memory, so
  // growth has to move them as objects and not as raw bytes.
  for (int i = 0; i < 100; ++i) {
    KestUtil::add_component(strings, i, std::string(40, static_cast<char>('a' + i % 26)));
  }
  ASSERT_EQ(strings.container.value_count(), 100u);
  // Index 27 wraps round the alphabet: 27 % 26 is 1, which gives 'b'.
  EXPECT_EQ(*KestUtil::component<std::string>(strings, 27), std::string(40, 'b'));
  EXPECT_EQ(strings.container.flags[0].size(), 100u);

  OptionalComponentContainer& wide = store.optional_storage<Wide>().container;
  wide.resize(&wide, 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.data<Wide>()) % 64, 0u);
}

TEST(EventsOptionalStorage, SwapExchangesValuesAndBits) {
  Store store;
  OptionalComponentContainer& c = store.optional_storage<std::string>().container;
  c.resize(&c, 3);
  c.data<std::string>()[0] = "zero";
  c.data<std::string>()[2] = "two";
  c.flags[0][0] = true;
  // The flag travels with its value: the column goes from {true, false, false} to {false, false,
  // true}.
  c.swap(&c, 0, 2);
  EXPECT_EQ(c.data<std::string>()[0], "two");
  EXPECT_EQ(c.data<std::string>()[2], "zero");
  EXPECT_EQ(c.flags[0], (std::vector<bool>{false, false, true}));
  // Swapping a slot with itself must leave its value alone.
  c.swap(&c, 1, 1);
  EXPECT_EQ(c.data<std::string>()[1], "");

  struct Case {
    std::size_t a, b;
  };
  // With three values, 3 is the first bad index. One bad index or two must throw before anything
  // is exchanged, so the state is compared again after each attempt.
  for (const Case bad : {Case{3, 0}, Case{0, 3}, Case{7, 9}}) {
    EXPECT_THROW(c.swap(&c, bad.a, bad.b), std::out_of_range);
    EXPECT_EQ(c.data<std::string>()[0], "two");
    EXPECT_EQ(c.data<std::string>()[2], "zero");
    EXPECT_EQ(c.flags[0], (std::vector<bool>{false, false, true}));
  }
}

TEST(EventsOptionalStorage, EveryValueIsDestroyedExactlyOnce) {
  // The counters are static and outlive a test, so they start from a known state.
  Tracked::live = 0;
  Tracked::destroyed.clear();
  {
    Store store;
    OptionalComponentStorage& s = store.optional_storage<Tracked>();
    for (int i = 0; i < 10; ++i) KestUtil::add_component(s, i, Tracked(i));
    s.container.swap(&s.container, 0, 9);
    // The log starts afresh here, so that it shows only what the resize destroys.
    Tracked::destroyed.clear();
    s.container.resize(&s.container, 7);  // surplus destroyed from the end
    // The swap put id 0 into slot 9. Slots 9, 8 and 7 are destroyed in that order, which gives 0,
    // 8, 7.
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{0, 8, 7}));
    EXPECT_EQ(Tracked::live, 7);
    s.container.resize(&s.container, 9);  // two new default values
    EXPECT_EQ(Tracked::live, 9);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(EventsOptionalStorage, CopiesAndMovesOfContainers) {
  OptionalComponentContainer fresh = OptionalComponentContainer::create<std::string>();
  // An empty container may be copied, and the copy then grows independently of its source.
  OptionalComponentContainer copy(fresh);
  copy.resize(&copy, 2);
  EXPECT_EQ(copy.size(&copy), 2u);
  EXPECT_EQ(fresh.size(&fresh), 0u);

  // A container that holds values refuses to be copied. The braces matter: with parentheses this
  // statement would declare a new variable named copy.
  EXPECT_THROW(OptionalComponentContainer{copy}, std::logic_error);

  OptionalComponentContainer moved(std::move(copy));
  EXPECT_EQ(moved.size(&moved), 2u);
  EXPECT_EQ(copy.size(&copy), 0u);
  copy.resize(&copy, 1);  // the source stays usable
  EXPECT_EQ(copy.size(&copy), 1u);

  // The container remembers its value type, so asking for another one throws instead of reading
  // strings as ints.
  EXPECT_THROW(moved.data<int>(), std::logic_error);
}

TEST(EventsOptionalStorage, ComponentsOfEntities) {
  Store store;
  OptionalComponentStorage& s = store.optional_storage<std::string>();
  // Entity ids need not be dense: entity 4 gets value index 0 and entity 6 gets index 1.
  std::string& first = store.add_component<std::string>(4, "four");
  EXPECT_EQ(first, "four");
  store.add_component<std::string>(6, "six");
  EXPECT_EQ(*store.component<std::string>(4), "four");
  EXPECT_EQ(store.component<std::string>(5), nullptr);
  // Read as a signed 32-bit number, this id is -1, the same number the mapper returns for "not
  // mapped". It must count as an entity without the component.
  EXPECT_EQ(store.component<std::string>(0xFFFFFFFFu), nullptr);

  // An entity that already has the component keeps its value.
  EXPECT_EQ(store.add_component<std::string>(4, "again"), "four");
  EXPECT_EQ(s.container.value_count(), 2u);

  // A value shared by two entities stays in use until the last one leaves.
  s.mapper.add(9, s.mapper.lookup(6));
  store.remove_component<std::string>(6);
  EXPECT_EQ(store.component<std::string>(6), nullptr);
  EXPECT_EQ(*store.component<std::string>(9), "six");
  // Entity 9 still uses value 1, so the removal of entity 6 must not mark it.
  EXPECT_EQ(s.container.flags[0], (std::vector<bool>{false, false}));
  store.remove_component<std::string>(9);
  EXPECT_EQ(s.container.flags[0], (std::vector<bool>{false, true}));
  EXPECT_TRUE(s.mapper.reverse_lookup(1).empty());

  store.remove_component<std::string>(9);  // nothing left to remove
  store.remove_component<std::string>(0xFFFFFFFFu);
  store.remove_component<std::string>(4);
  EXPECT_EQ(s.container.flags[0], (std::vector<bool>{true, true}));
  EXPECT_EQ(s.container.value_count(), 2u);  // values stay until compacted

  // Every flag column grows with the values.
  s.container.flags.emplace_back(2, true);
  store.add_component<std::string>(4, "new");
  EXPECT_EQ(s.container.flags[0], (std::vector<bool>{true, true, false}));
  EXPECT_EQ(s.container.flags[1], (std::vector<bool>{true, true, false}));
  // Dead slots 0 and 1 are not reused before compaction, so the new value is appended at index 2.
  EXPECT_EQ(s.mapper.lookup(4), 2);

  // Lookups of another type make its empty storage.
  EXPECT_EQ(store.component<int>(4), nullptr);
  EXPECT_EQ(store.storages.size(), 2u);
}
