#pragma once
// Line-of-sight answers from the slot and vertex nodes of one edge group to other nodes,
// kept from one source to the next: nodes keep their positions and elements until the next
// pre-computation, so an ordered pair of node ids is asked of the ray scene once. Within one
// distribution only the pass iteration of the group that owns the asking node reads and
// writes its answers. With few nodes each asking node gets a row of two bits per node, made
// when it first stores; distributions running side by side read and write the rows without
// a lock (a pair's answer never changes, the first one stored stays). With many nodes each
// group has an open hash table, shared under one lock per group, whose entries name the asking
// node by its place among the group's asking nodes: 32 bits an answer while those places and
// the node ids fit, 64 bits after. An asking node's answers that fall into one word of its row
// can be gathered and stored with one compare-and-swap.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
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
        m_rows(nodes <= kDenseNodes ? nodes : 0) {
    while (m_toBits < 32 && (std::uint64_t(1) << m_toBits) < nodes) ++m_toBits;
  }
  NodeSightCache(const NodeSightCache&) = delete;
  NodeSightCache& operator=(const NodeSightCache&) = delete;
  ~NodeSightCache() {
    for (std::atomic<Word*>& row : m_rows) delete[] row.load(std::memory_order_relaxed);
  }

  // From now on several distributions ask at once: each table is read and written under
  // its own lock.
  void share() {
    if (!m_locks) m_locks = std::make_unique<GroupLock[]>(m_tables.size());
  }

  // The place of asking node `from` among the group's asking nodes, for findAt and gatherAt
  // (with rows the node id itself). Node ids are non-negative.
  std::int32_t place(int group, std::int32_t from) {
    if (!m_rows.empty()) return from;
    if (!m_locks) return placeOf(m_tables[std::size_t(group)], from);
    const std::lock_guard<KestUtil::SharedSpinLock> guard(m_locks[std::size_t(group)].lock);
    return placeOf(m_tables[std::size_t(group)], from);
  }

  Answer find(int group, std::int32_t from, std::int32_t to) { return findAt(group, place(group, from), from, to); }

  // As find, with `at` the place of `from`.
  Answer findAt(int group, std::int32_t at, std::int32_t from, std::int32_t to) const {
    if (!m_rows.empty()) return lookupRow(from, to);
    if (!m_locks) return lookup(group, at, to);
    const std::shared_lock<KestUtil::SharedSpinLock> guard(m_locks[std::size_t(group)].lock);
    return lookup(group, at, to);
  }

  // As findAt, without the group's lock: for callers that know no thread stores into the
  // group's table meanwhile (readers may share it).
  Answer findOwnedAt(int group, std::int32_t at, std::int32_t from, std::int32_t to) const {
    if (!m_rows.empty()) return lookupRow(from, to);
    return lookup(group, at, to);
  }

  void store(int group, std::int32_t from, std::int32_t to, bool blocked) {
    if (!m_rows.empty()) return putRow(from, to, blocked);
    storeAt(group, place(group, from), to, blocked);
  }

  // As store, with `at` the place of `from`.
  void storePlaced(int group, std::int32_t at, std::int32_t from, std::int32_t to, bool blocked) {
    if (!m_rows.empty()) return putRow(from, to, blocked);
    storeAt(group, at, to, blocked);
  }

  // Whether answers go into rows (gatherAt gathers them) rather than into the groups' tables.
  bool keepsRows() const { return !m_rows.empty(); }

  // An answer to store: the asking node's place and id, the node asked about.
  struct Placed {
    std::int32_t at, from, to;
    bool blocked;
  };

  // Stores the n answers of `list`, all asked from nodes of `group`, as store does one by one
  // (a table is locked once, grown at once to the size the answers would grow it to when none
  // is stored already, and the slots of later answers are fetched ahead).
  void storeAll(int group, const Placed* list, std::size_t n) {
    if (n == 0) return;
    if (!m_rows.empty()) {
      for (std::size_t i = 0; i < n; ++i) putRow(list[i].from, list[i].to, list[i].blocked);
      return;
    }
    std::unique_lock<KestUtil::SharedSpinLock> guard;
    if (m_locks) guard = std::unique_lock<KestUtil::SharedSpinLock>(m_locks[std::size_t(group)].lock);
    Table& t = m_tables[std::size_t(group)];
    bool narrow = t.wide.empty();
    for (std::size_t i = 0; i < n && narrow; ++i) narrow = fitsNarrow(list[i].at, list[i].to);
    if (narrow) {
      growNarrowFor(t, n);
    } else if (!t.wide.empty()) {
      growWideFor(t, n);
    }
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) fetchSlot(t, list[i + kAhead]);
      put(group, list[i].at, list[i].to, list[i].blocked);
    }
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
    gatherAt(group, g, m_rows.empty() ? place(group, from) : from, from, to, blocked);
  }

  // As gather, with `at` the place of `from`.
  void gatherAt(int group, Gathered& g, std::int32_t at, std::int32_t from, std::int32_t to, bool blocked) {
    if (m_rows.empty()) return storeAt(group, at, to, blocked);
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

  // The memory the answers hold (tables and rows, as allocated); not while others store.
  std::size_t bytes() const {
    std::size_t n = m_tables.capacity() * sizeof(Table) + m_rows.capacity() * sizeof(std::atomic<Word*>);
    for (const Table& t : m_tables) {
      n += t.asking.capacity() * sizeof(std::int32_t) + t.narrow.capacity() * sizeof(std::uint32_t) +
           t.wide.capacity() * sizeof(std::uint64_t);
    }
    for (const std::atomic<Word*>& row : m_rows) {
      if (row.load(std::memory_order_relaxed) != nullptr) n += m_words * sizeof(Word);
    }
    return n;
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

  void storeAt(int group, std::int32_t at, std::int32_t to, bool blocked) {
    if (!m_locks) return put(group, at, to, blocked);
    const std::lock_guard<KestUtil::SharedSpinLock> guard(m_locks[std::size_t(group)].lock);
    put(group, at, to, blocked);
  }

  struct Table {
    std::vector<std::int32_t> asking;  // the asking nodes by place
    // Power of two, at most two thirds full: narrow entries (place << to bits | to, the top
    // bit for blocked) until a place or a node id does not fit, then wide ones.
    std::vector<std::uint32_t> narrow;
    std::vector<std::uint64_t> wide;
    std::size_t count = 0;
  };

  static std::int32_t placeOf(Table& t, std::int32_t from) {
    for (std::size_t i = 0; i < t.asking.size(); ++i) {
      if (t.asking[i] == from) return std::int32_t(i);
    }
    t.asking.push_back(from);
    return std::int32_t(t.asking.size() - 1);
  }

  bool fitsNarrow(std::int32_t at, std::int32_t to) const {
    return m_toBits < 31 && std::uint64_t(std::uint32_t(to)) < (std::uint64_t(1) << m_toBits) &&
           std::uint64_t(std::uint32_t(at)) < (std::uint64_t(1) << (31 - m_toBits));
  }

  Answer lookup(int group, std::int32_t at, std::int32_t to) const {
    const Table& t = m_tables[std::size_t(group)];
    if (!t.wide.empty()) {
      const std::uint64_t k = wideKey(at, to);
      const std::size_t mask = t.wide.size() - 1;
      for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
        const std::uint64_t v = t.wide[i];
        if (v == kEmpty) return Answer::Unknown;
        if ((v & ~kBlocked) == k) return (v & kBlocked) != 0 ? Answer::Blocked : Answer::Clear;
      }
    }
    if (t.narrow.empty() || !fitsNarrow(at, to)) return Answer::Unknown;
    const std::uint32_t k = narrowKey(at, to);
    const std::size_t mask = t.narrow.size() - 1;
    for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
      const std::uint32_t v = t.narrow[i];
      if (v == kNarrowEmpty) return Answer::Unknown;
      if ((v & ~kNarrowBlocked) == k) return (v & kNarrowBlocked) != 0 ? Answer::Blocked : Answer::Clear;
    }
  }

  void put(int group, std::int32_t at, std::int32_t to, bool blocked) {
    Table& t = m_tables[std::size_t(group)];
    if (t.wide.empty() && !fitsNarrow(at, to)) widen(t);
    if (!t.wide.empty()) {
      if (3 * (t.count + 1) > 2 * t.wide.size()) growWide(t);
      insertWide(t, wideKey(at, to) | (blocked ? kBlocked : 0));
      return;
    }
    if (3 * (t.count + 1) > 2 * t.narrow.size()) growNarrow(t);
    insertNarrow(t, narrowKey(at, to) | (blocked ? kNarrowBlocked : 0));
  }

  // Brings the slot an answer would start probing at into the cache.
  void fetchSlot(const Table& t, const Placed& e) const {
    if (!t.wide.empty()) {
      __builtin_prefetch(&t.wide[slot(wideKey(e.at, e.to), t.wide.size() - 1)]);
    } else if (!t.narrow.empty() && fitsNarrow(e.at, e.to)) {
      __builtin_prefetch(&t.narrow[slot(narrowKey(e.at, e.to), t.narrow.size() - 1)]);
    }
  }

  static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
  static constexpr std::uint64_t kBlocked = std::uint64_t(1) << 63;
  static constexpr std::uint32_t kNarrowEmpty = ~std::uint32_t(0);
  static constexpr std::uint32_t kNarrowBlocked = std::uint32_t(1) << 31;

  static std::uint64_t wideKey(std::int32_t at, std::int32_t to) {
    return (std::uint64_t(std::uint32_t(at)) << 32) | std::uint32_t(to);
  }
  std::uint32_t narrowKey(std::int32_t at, std::int32_t to) const {
    return (std::uint32_t(at) << m_toBits) | std::uint32_t(to);
  }
  static std::size_t slot(std::uint64_t k, std::size_t mask) {
    return std::size_t((k * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  static void insertWide(Table& t, std::uint64_t v) {
    const std::uint64_t k = v & ~kBlocked;
    const std::size_t mask = t.wide.size() - 1;
    for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
      if (t.wide[i] == kEmpty) {
        t.wide[i] = v;
        ++t.count;
        return;
      }
      if ((t.wide[i] & ~kBlocked) == k) return;
    }
  }
  static void insertNarrow(Table& t, std::uint32_t v) {
    const std::uint32_t k = v & ~kNarrowBlocked;
    const std::size_t mask = t.narrow.size() - 1;
    for (std::size_t i = slot(k, mask);; i = (i + 1) & mask) {
      if (t.narrow[i] == kNarrowEmpty) {
        t.narrow[i] = v;
        ++t.count;
        return;
      }
      if ((t.narrow[i] & ~kNarrowBlocked) == k) return;
    }
  }
  // The size a table of `size` entries holding `count` grows to as `added` more are put.
  static std::size_t grownSize(std::size_t size, std::size_t count, std::size_t added) {
    for (std::size_t c = count; c < count + added; ++c) {
      if (3 * (c + 1) > 2 * size) size = size == 0 ? 16 : 2 * size;
    }
    return size;
  }
  // The table's words made `size` long, the entries put again in place.
  template <class Word, class Insert>
  static void rehash(Table& t, std::vector<Word>& words, Word empty, std::size_t size, Insert insert) {
    std::vector<Word> old;
    old.swap(words);
    words.assign(size, empty);
    t.count = 0;
    for (const Word v : old) {
      if (v != empty) insert(t, v);
    }
  }
  // Grown once for `added` more entries.
  static void growWideFor(Table& t, std::size_t added) {
    const std::size_t size = grownSize(t.wide.size(), t.count, added);
    if (size != t.wide.size()) rehash(t, t.wide, kEmpty, size, insertWide);
  }
  static void growNarrowFor(Table& t, std::size_t added) {
    const std::size_t size = grownSize(t.narrow.size(), t.count, added);
    if (size != t.narrow.size()) rehash(t, t.narrow, kNarrowEmpty, size, insertNarrow);
  }
  static void growWide(Table& t) {
    rehash(t, t.wide, kEmpty, t.wide.empty() ? 16 : 2 * t.wide.size(), insertWide);
  }
  static void growNarrow(Table& t) {
    rehash(t, t.narrow, kNarrowEmpty, t.narrow.empty() ? 16 : 2 * t.narrow.size(), insertNarrow);
  }
  // The narrow entries moved into wide ones.
  void widen(Table& t) const {
    std::vector<std::uint32_t> old;
    old.swap(t.narrow);
    std::size_t size = 16;
    while (3 * (t.count + 1) > 2 * size) size *= 2;
    t.wide.assign(size, kEmpty);
    t.count = 0;
    const std::uint32_t toMask = m_toBits >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << m_toBits) - 1;
    for (const std::uint32_t v : old) {
      if (v == kNarrowEmpty) continue;
      const std::uint32_t k = v & ~kNarrowBlocked;
      const std::uint64_t w = wideKey(std::int32_t(k >> m_toBits), std::int32_t(k & toMask));
      insertWide(t, w | ((v & kNarrowBlocked) != 0 ? kBlocked : 0));
    }
  }

  // A row costs nodes / 4 bytes: at most 16 MB for all rows.
  static constexpr std::size_t kDenseNodes = 8192;

  // Each lock on its own cache line: threads asking about different groups do not share one.
  // Readers share it: the threads of one walk look up the same group's answers at once.
  struct alignas(64) GroupLock {
    KestUtil::SharedSpinLock lock;
  };

  std::vector<Table> m_tables;  // by group, with many nodes only
  std::size_t m_nodes;
  int m_toBits = 0;  // of a node id in a narrow entry
  std::size_t m_words;                  // of a row
  std::vector<std::atomic<Word*>> m_rows;  // by asking node, with few nodes; null until it stores
  mutable std::unique_ptr<GroupLock[]> m_locks;  // one per table once shared
};

}  // namespace KestElectrics
