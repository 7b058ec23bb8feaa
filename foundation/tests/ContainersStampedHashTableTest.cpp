/*
 * Applies the same inserts, lookups and clears to a StampedHashTable and a std::map and requires
 * equal answers, once for each hash function in kHashes. The caller passes the hash along with the
 * key, so try_emplace and find must be given the same hash for a key. A second test writes through
 * the returned pointer, swaps two tables and searches a fresh one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "foundation/containers/StampedHashTable.h"

namespace {

using Table = KestUtil::StampedHashTable<int, double>;

// Hashes that put many keys on one probe chain, and keys whose hashes are equal.
struct HashCase {
  const char* name;
  std::uint64_t (*hash)(int);
};

// A shift by 20 leaves the low 20 bits zero for each key. With k / 2, keys 2 and 3 share their
// whole hash, so only comparing the keys tells them apart.
const HashCase kHashes[] = {
    {"spread", [](int k) -> std::uint64_t { return std::uint64_t(k) * 0x9E3779B97F4A7C15ull; }},
    {"same low bits", [](int k) -> std::uint64_t { return std::uint64_t(k) << 20; }},
    {"equal hashes in pairs", [](int k) -> std::uint64_t { return std::uint64_t(k / 2) * 0x9E3779B97F4A7C15ull; }},
};

TEST(StampedHashTable, AnswersAsAMapThroughGrowthAndClears) {
  for (const HashCase& c : kHashes) {
    SCOPED_TRACE(c.name);
    Table table;
    std::map<int, double> model;
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 500; ++i) {
        const int k = int(random() % 700);
        const double v = double(random() % 1000);
        const auto [kept, fresh] = table.try_emplace(k, c.hash(k), v);
        const auto [it, model_fresh] = model.try_emplace(k, v);
        ASSERT_EQ(fresh, model_fresh);
        ASSERT_EQ(*kept, it->second);
      }
      // Inserted keys lie in 0 to 699, so -5 to -1 and 700 to 704 are certain misses.
      for (int k = -5; k < 705; ++k) {
        const double* found = table.find(k, c.hash(k));
        const auto it = model.find(k);
        ASSERT_EQ(found != nullptr, it != model.end()) << k;
        if (found != nullptr) {
          EXPECT_EQ(*found, it->second);
        }
      }
      table.clear();
      model.clear();
      EXPECT_EQ(table.find(1, c.hash(1)), nullptr);
    }
  }
}

TEST(StampedHashTable, ValueChangedThroughTheKeptPointerAndSwapped) {
  Table a, b;
  *a.try_emplace(3, 3, 1.0).first = 2.0;
  EXPECT_EQ(*a.find(3, 3), 2.0);
  b.try_emplace(4, 4, 5.0);
  a.swap(b);
  EXPECT_EQ(a.find(3, 3), nullptr);
  EXPECT_EQ(*a.find(4, 4), 5.0);
  EXPECT_EQ(*b.find(3, 3), 2.0);
  const Table& empty = Table();
  EXPECT_EQ(empty.find(3, 3), nullptr);
}

}  // namespace
