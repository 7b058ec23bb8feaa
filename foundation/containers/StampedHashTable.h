#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace KestUtil {

// A memo table: open addressing with linear probing over a power-of-two capacity, kept at most
// half full. The caller gives each key's 64-bit hash (its low bits pick the slot). A slot is
// taken when it carries the current stamp, so emptying moves the stamp on and the storage
// serves the next fill without being touched.
template <class Key, class Value>
class StampedHashTable {
 public:
  // The value kept for k, none when k is not known.
  Value* find(const Key& k, std::uint64_t h) {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
      Slot& s = m_slots[i];
      if (s.stamp != m_stamp) return nullptr;
      if (s.hash == h && s.key == k) return &s.value;
    }
  }
  const Value* find(const Key& k, std::uint64_t h) const {
    return const_cast<StampedHashTable*>(this)->find(k, h);
  }
  // The value kept for k, `v` stored first when k is new; true when it was.
  std::pair<Value*, bool> try_emplace(const Key& k, std::uint64_t h, const Value& v) {
    if (2 * (m_count + 1) > m_slots.size()) grow();
    Slot& s = probe(k, h);
    if (s.stamp == m_stamp) return {&s.value, false};
    s.stamp = m_stamp;
    s.hash = h;
    s.key = k;
    s.value = v;
    ++m_count;
    return {&s.value, true};
  }
  // The number of values kept.
  std::size_t size() const { return m_count; }
  // Forgets every value; the storage stays.
  void clear() {
    m_count = 0;
    if (++m_stamp == 0) {
      for (Slot& s : m_slots) s.stamp = 0;
      m_stamp = 1;
    }
  }
  void swap(StampedHashTable& other) noexcept {
    m_slots.swap(other.m_slots);
    std::swap(m_count, other.m_count);
    std::swap(m_stamp, other.m_stamp);
  }

 private:
  struct Slot {
    // Only the stamp is set: a new slot is empty whatever its other fields hold.
    Slot() : stamp(0) {}
    std::uint32_t stamp;
    std::uint64_t hash;
    Key key;
    Value value;
  };
  // The slot holding k, else the empty slot where it goes.
  Slot& probe(const Key& k, std::uint64_t h) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
      Slot& s = m_slots[i];
      if (s.stamp != m_stamp || (s.hash == h && s.key == k)) return s;
    }
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * m_slots.size()));
    old.swap(m_slots);
    const std::uint32_t held = m_stamp;
    m_stamp = 1;
    for (Slot& s : old) {
      if (s.stamp != held) continue;
      Slot& t = probe(s.key, s.hash);
      t = s;
      t.stamp = m_stamp;
    }
  }

  std::vector<Slot> m_slots;
  std::size_t m_count = 0;
  std::uint32_t m_stamp = 1;
};

}  // namespace KestUtil
