/*
 * Exercises the entity store through the data it exposes: dense ids, one array per fixed
 * component, and separate storages for optional ones such as Payload. Removal has two stages:
 * mark_removed and remove_component only mark, and collect_removed then frees ids, trims the id
 * range and compacts values. The tests therefore make assertions around that call, and they follow
 * an optional value through the mapper that leads from an entity to its slot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/events/ECS.h"

namespace {

struct Parent {
  std::uint32_t id = 0xFFFFFFFFu;
};
struct Label {
  std::string text;
};
struct Payload {
  int value = 0;
};

using Store = KestUtil::ECS<Parent, Label>;

// Parent gets 7, which differs from its default 0xFFFFFFFF, so a live entity can be told from a
// freed id.
std::uint32_t make(Store& s, const std::string& text) { return s.create(Parent{7}, Label{text}); }

}  // namespace

TEST(EventsEntityStore, IdsAreDenseAndFreedIdsAreReused) {
  Store s;
  EXPECT_EQ(make(s, "a"), 0u);
  EXPECT_EQ(make(s, "b"), 1u);
  EXPECT_EQ(make(s, "c"), 2u);
  ASSERT_EQ(s.entity_flag_sets.size(), 1u);
  EXPECT_EQ(s.entity_flag_sets[0].size(), 3u);

  s.mark_removed(1);
  s.collect_removed();
  EXPECT_FALSE(s.is_alive(1));
  // Id 1 lies in the middle of the range, so freeing it does not shorten the range.
  EXPECT_EQ(s.id_count(), 3u);
  // A freed id gets default components until reused.
  EXPECT_EQ(s.get<Parent>(1).id, 0xFFFFFFFFu);
  EXPECT_EQ(s.get<Label>(1).text, "");
  EXPECT_FALSE(s.entity_flag_sets[0][1]);

  EXPECT_EQ(make(s, "d"), 1u);
  EXPECT_EQ(s.get<Label>(1).text, "d");
  EXPECT_EQ(s.get<Parent>(1).id, 7u);
  // The only free id went to "d", so this entity extends the range instead.
  EXPECT_EQ(make(s, "e"), 3u);
}

TEST(EventsEntityStore, RemovingTheLastIdTrimsTheRangeWithTrailingFreeIds) {
  struct Case {
    std::vector<std::uint32_t> first_removed;  // collected first
    std::uint32_t then_removed;
    std::size_t id_count;
    std::vector<std::uint32_t> free_ids;
  };
  // Each case starts with ids 0 to 4. In the third, 1, 3 and 2 are freed first; removing 4 then
  // trims 4, 3, 2 and 1 together and leaves no free ids. In the last, 4 stays alive, so nothing is
  // trimmed and the free ids keep their order of removal.
  const Case cases[] = {
      {{}, 4, 4, {}},
      {{3}, 4, 3, {}},
      {{1, 3, 2}, 4, 1, {}},
      {{1}, 4, 4, {1}},
      {{3}, 2, 5, {3, 2}},
  };
  for (const Case& c : cases) {
    Store s;
    for (int i = 0; i < 5; ++i) make(s, std::to_string(i));
    for (std::uint32_t id : c.first_removed) {
      s.mark_removed(id);
      s.collect_removed();
    }
    s.mark_removed(c.then_removed);
    s.collect_removed();
    EXPECT_EQ(s.id_count(), c.id_count);
    EXPECT_EQ(s.alive.size(), c.id_count);
    EXPECT_EQ(s.array<Label>().size(), c.id_count);
    EXPECT_EQ(s.entity_flag_sets[0].size(), c.id_count);
    EXPECT_EQ(s.free_ids, c.free_ids);
  }
}

TEST(EventsEntityStore, CollectCompactsDeadSlotsAndRemapsMovedEntities) {
  Store s;
  for (int i = 0; i < 4; ++i) {
    make(s, "");
    s.add_component<Payload>(static_cast<std::uint32_t>(i), Payload{10 * i});
  }
  s.remove_component<Payload>(1);
  s.remove_component<Payload>(1);  // not there any more: nothing changes
  auto& storage = s.optional_container<Payload>();
  // Removal unmaps the entity and sets the flag of slot 1, but the value keeps its place until
  // collection.
  EXPECT_EQ(storage.container.value_count(), 4u);
  EXPECT_TRUE(storage.container.flags[0][1]);
  EXPECT_EQ(s.component<Payload>(1), nullptr);

  s.collect_removed();
  ASSERT_EQ(storage.container.value_count(), 3u);
  EXPECT_EQ(storage.container.flags[0], std::vector<bool>(3, false));
  // The last value moved into the dead slot and its entity followed it.
  EXPECT_EQ(storage.mapper.lookup(3), 1);
  for (int i : {0, 2, 3}) {
    ASSERT_NE(s.component<Payload>(static_cast<std::uint32_t>(i)), nullptr);
    EXPECT_EQ(s.component<Payload>(static_cast<std::uint32_t>(i))->value, 10 * i);
  }

  // Dead slots at the end and in the middle at once.
  s.remove_component<Payload>(0);
  // Entity 2 holds the last slot, 2, and entity 0 holds slot 0. Entity 3 sits between them in slot
  // 1 and has to end up in slot 0.
  s.remove_component<Payload>(2);
  s.collect_removed();
  ASSERT_EQ(storage.container.value_count(), 1u);
  EXPECT_EQ(s.component<Payload>(3)->value, 30);
  EXPECT_EQ(storage.mapper.lookup(3), 0);
}

TEST(EventsEntityStore, LookupWithoutCreatingAndAStorageThatStaysEmpty) {
  Store s;
  EXPECT_EQ(s.find_optional_storage<Payload>(), nullptr);
  make(s, "");
  EXPECT_EQ(s.component<Payload>(0), nullptr);  // a lookup registers the storage
  EXPECT_NE(s.find_optional_storage<Payload>(), nullptr);
  s.collect_removed();
  EXPECT_EQ(s.optional_container<Payload>().container.value_count(), 0u);
}

TEST(EventsEntityStore, ClearingAStorageLeavesOneEmptyFlagColumn) {
  Store s;
  make(s, "");
  make(s, "");
  s.add_component<Payload>(0, Payload{1});
  s.add_component<Payload>(1, Payload{2});
  auto& storage = s.optional_container<Payload>();
  // It has two bits because every column holds one per value.
  storage.container.flags.emplace_back(2, true);  // a second column
  KestUtil::detail::clear(storage);
  EXPECT_EQ(storage.container.value_count(), 0u);
  ASSERT_EQ(storage.container.flags.size(), 1u);
  EXPECT_TRUE(storage.container.flags[0].empty());
  EXPECT_EQ(s.component<Payload>(0), nullptr);
  EXPECT_TRUE(storage.mapper.reverse_lookup(0).empty());
  // Still usable afterwards.
  s.add_component<Payload>(1, Payload{5});
  EXPECT_EQ(s.component<Payload>(1)->value, 5);
}
