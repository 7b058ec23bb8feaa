#pragma once
// Line-of-sight answers from the slot and vertex nodes of one edge group to other nodes,
// kept from one source to the next: nodes keep their positions and elements until the next
// pre-computation, so an ordered pair of node ids is asked of the ray scene once. Within one
// distribution only the pass iteration of the group that owns the asking node reads and
// writes its answers. With few nodes each asking node gets a row of two bits per node, made
// when it first stores; distributions running side by side read and write the rows without
// a lock (a pair's answer never changes, the first one stored stays). With many nodes each
// group has an open hash table, shared under one lock per group. An asking node's answers that
// fall into one word of its row can be gathered and stored with one compare-and-swap.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/math/SpinLock.h"

namespace KestElectrics {

class NodeSightCache {
 public:
  enum class Answer : std::uint8_t { Unknown, Clear, Blocked };

  // `nodes`: node ids are below it (slots and vertex nodes).
  NodeSightCache(std::size_t groups, std::size_t nodes)
      : m_tables(nodes <= kDenseNodes ? 0 : groups),
        m_nodes(nodes),
        m_words((2 * nodes + 63) / 64),
        m_rows(nodes <= kDenseNodes ? nodes : 0) {}
  NodeSightCache(const NodeSightCache&) = delete;
  NodeSightCache& operator=(const NodeSightCache&) = delete;
  ~NodeSightCache() {
    for (std::atomic<Word*>& row : m_rows) delete[] row.load(std::memory_order_relaxed);
  }

  // From now on several distributions ask at once: each table is read and written under
  // its own lock.
  void share() { m_locks = std::make_unique<GroupLock[]>(m_tables.size()); }

  // Node ids are non-negative.
  Answer find(int group, std::int32_t from, std::int32_t to) const {
    if (!m_rows.empty()) return lookupRow(from, to);
    if (!m_locks) return lookup(group, from, to);
    const std::lock_guard<KestUtil::SpinLock> guard(m_locks[std::size_t(group)].lock);
    return lookup(group, from, to);
  }

  void store(int group, std::int32_t from, std::int32_t to, bool blocked) {
    if (!m_rows.empty()) return putRow(from, to, blocked);
    if (!m_locks) return put(group, from, to, blocked);
    const std::lock_guard<KestUtil::SpinLock> guard(m_locks[std::size_t(group)].lock);
    put(group, from, to, blocked);
  }

  // The answers of one asking node not yet stored, all in one word of its row.
  struct Gathered {
    std::int32_t from = -1;
    std::size_t word = 0;
    std::uint64_t bits = 0;
  };

  // Stores the answer as `store` does, or with few nodes gathers it in `g` (one per asking
  // node) and stores what `g` held when the answer falls into another word.
  void gather(int group, Gathered& g, std::int32_t from, std::int32_t to, bool blocked) {
    if (m_rows.empty()) return store(group, from, to, blocked);
    if (std::size_t(from) >= m_nodes || std::size_t(to) >= m_nodes) return;
    const std::size_t bit = 2 * std::size_t(to);
    if (g.from != from || g.word != bit / 64) {
      flush(g);
      g.from = from;
      g.word = bit / 64;
    }
    if (((g.bits >> (bit % 64)) & 3u) == 0)
      g.bits |= std::uint64_t(blocked ? Answer::Blocked : Answer::Clear) << (bit % 64);
  }

  // Stores what `g` holds.
  void flush(Gathered& g) {
    if (g.bits != 0) putBits(rowOf(g.from)[g.word], g.bits);
    g = Gathered{};
  }

 private:
  using Word = std::atomic<std::uint64_t>;

  // The row of an asking node below m_nodes, made when missing.
  Word* rowOf(std::int32_t from) {
    std::atomic<Word*>& slot = m_rows[std::size_t(from)];
    Word* row = slot.load(std::memory_order_acquire);
    if (row == nullptr) {
      Word* made = new Word[m_words]();
      if (slot.compare_exchange_strong(row, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        row = made;
      } else {
        delete[] made;
      }
    }
    return row;
  }

  // Adds the answers of `bits` whose two bits are still clear in the word; the word is
  // written only when one of them is new.
  static void putBits(Word& word, std::uint64_t bits) {
    constexpr std::uint64_t kLow = 0x5555555555555555ull;
    std::uint64_t old = word.load(std::memory_order_relaxed);
    for (;;) {
      std::uint64_t taken = (old | (old >> 1)) & kLow;
      taken |= taken << 1;
      const std::uint64_t added = bits & ~taken;
      if (added == 0 || word.compare_exchange_weak(old, old | added, std::memory_order_relaxed)) return;
    }
  }

  Answer lookupRow(std::int32_t from, std::int32_t to) const {
    if (std::size_t(from) >= m_nodes || std::size_t(to) >= m_nodes) return Answer::Unknown;
    const Word* row = m_rows[std::size_t(from)].load(std::memory_order_acquire);
    if (row == nullptr) return Answer::Unknown;
    const std::size_t bit = 2 * std::size_t(to);
    return Answer((row[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 3u);
  }

  void putRow(std::int32_t from, std::int32_t to, bool blocked) {
    if (std::size_t(from) >= m_nodes || std::size_t(to) >= m_nodes) return;
    const std::size_t bit = 2 * std::size_t(to);
    putBits(rowOf(from)[bit / 64], std::uint64_t(blocked ? Answer::Blocked : Answer::Clear) << (bit % 64));
  }

  Answer lookup(int group, std::int32_t from, std::int32_t to) const {
    const Table& t = m_tables[std::size_t(group)];
    if (t.slots.empty()) return Answer::Unknown;
    const std::uint64_t k = key(from, to);
    const std::size_t mask = t.slots.size() - 1;
    for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
      const std::uint64_t v = t.slots[i];
      if (v == kEmpty) return Answer::Unknown;
      if ((v & ~kBlocked) == k) return (v & kBlocked) != 0 ? Answer::Blocked : Answer::Clear;
    }
  }

  void put(int group, std::int32_t from, std::int32_t to, bool blocked) {
    Table& t = m_tables[std::size_t(group)];
    if (2 * (t.count + 1) > t.slots.size()) grow(t);
    insert(t, key(from, to) | (blocked ? kBlocked : 0));
  }

  static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
  static constexpr std::uint64_t kBlocked = std::uint64_t(1) << 63;
  struct Table {
    std::vector<std::uint64_t> slots;  // power of two, at most half full
    std::size_t count = 0;
  };

  static std::uint64_t key(std::int32_t from, std::int32_t to) {
    return (std::uint64_t(std::uint32_t(from)) << 32) | std::uint32_t(to);
  }
  static std::size_t slot(std::uint64_t k, std::size_t mask) {
    return std::size_t((k * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  static void insert(Table& t, std::uint64_t v) {
    const std::uint64_t k = v & ~kBlocked;
    const std::size_t mask = t.slots.size() - 1;
    for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
      if (t.slots[i] == kEmpty) {
        t.slots[i] = v;
        ++t.count;
        return;
      }
      if ((t.slots[i] & ~kBlocked) == k) return;
    }
  }
  static void grow(Table& t) {
    std::vector<std::uint64_t> old;
    old.swap(t.slots);
    t.slots.assign(old.empty() ? 16 : 2 * old.size(), kEmpty);
    t.count = 0;
    for (const std::uint64_t v : old) {
      if (v != kEmpty) insert(t, v);
    }
  }

  // A row costs nodes / 4 bytes: at most 16 MB for all rows.
  static constexpr std::size_t kDenseNodes = 8192;

  // Each lock on its own cache line: threads asking about different groups do not share one.
  struct alignas(64) GroupLock {
    KestUtil::SpinLock lock;
  };

  std::vector<Table> m_tables;  // by group, with many nodes only
  std::size_t m_nodes;
  std::size_t m_words;                  // of a row
  std::vector<std::atomic<Word*>> m_rows;  // by asking node, with few nodes; null until it stores
  mutable std::unique_ptr<GroupLock[]> m_locks;  // one per table once shared
};

}  // namespace KestElectrics
