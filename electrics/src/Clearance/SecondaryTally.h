#pragma once
// The secondaries of one pair record while they are being gathered: a connection that arrives
// again bit for bit (a vertex's connection found once from each of its edges) is counted, not
// stored again. `expand` gives back the list with every copy, in the order of first arrival,
// so that what is sorted and thinned out afterwards is the same collection.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "electrics/src/Clearance/ClearanceGraph.h"

namespace KestElectrics {

class SecondaryTally {
 public:
  // Appends `s` to `list`, or counts one more copy of an identical entry already there; gives
  // the entry's index. Entries that were in `list` before the first call count once each.
  std::size_t add(std::vector<ConductorSecondary>& list, const ConductorSecondary& s) {
    if (m_copies.size() < list.size()) {
      m_copies.resize(list.size(), 1);
      if (m_indexed != 0) reindex(list);
    }
    const std::uint64_t h = key(s);
    if (list.size() >= kIndexFrom) {
      if (m_indexed == 0) reindex(list);
      const std::size_t mask = m_slots.size() - 1;
      const std::uint32_t t = tag(h);
      for (std::size_t i = t & mask; m_slots[i].entry != 0; i = (i + 1) & mask) {
        const std::uint32_t at = m_slots[i].entry - 1;
        if (m_slots[i].tag == t && identical(list[at], s)) {
          ++m_copies[at];
          return at;
        }
      }
    } else {
      for (std::size_t i = list.size(); i-- > 0;) {
        if (identical(list[i], s)) {
          ++m_copies[i];
          return i;
        }
      }
    }
    if (m_indexed != 0) insert(h, list.size());
    list.push_back(s);
    m_copies.push_back(1);
    return list.size() - 1;
  }

  // Forgets every count; the storage stays for the next list.
  void clear() {
    m_copies.clear();
    if (m_indexed != 0) std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_indexed = 0;
  }

  // One more copy of entry `i`, which an earlier `add` gave back for an identical connection.
  void addCopy(std::size_t i) { ++m_copies[i]; }

  // `list` with each entry repeated as often as it arrived, into `out` (cleared first).
  void expand(const std::vector<ConductorSecondary>& list, std::vector<ConductorSecondary>& out) const {
    out.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::uint32_t n = i < m_copies.size() ? m_copies[i] : 1;
      for (std::uint32_t k = 0; k < n; ++k) out.push_back(list[i]);
    }
  }

  static bool identical(const ConductorSecondary& a, const ConductorSecondary& b) {
    return a.first_element == b.first_element && a.second_element == b.second_element &&
           same_bits(a.distance, b.distance) && same_bits(a.first_point.x, b.first_point.x) &&
           same_bits(a.first_point.y, b.first_point.y) && same_bits(a.first_point.z, b.first_point.z) &&
           same_bits(a.second_point.x, b.second_point.x) &&
           same_bits(a.second_point.y, b.second_point.y) &&
           same_bits(a.second_point.z, b.second_point.z);
  }

 private:
  // Past this many distinct entries the search goes through a hash index.
  static constexpr std::size_t kIndexFrom = 32;

  static bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

  static std::uint64_t key(const ConductorSecondary& s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    for (const double d : {s.distance, s.first_point.x, s.first_point.y, s.first_point.z,
                           s.second_point.x, s.second_point.y, s.second_point.z}) {
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof(bits));
      mix(bits);
    }
    mix((std::uint64_t(s.first_element) << 32) | s.second_element);
    return h ^ (h >> 31);
  }

  // The index: open addressing with linear probing over a power-of-two capacity, at most half
  // full. A slot holds an entry's place + 1 (0: free) and the high half of its key, which also
  // picks the slot.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;
  };
  static std::uint32_t tag(std::uint64_t h) { return std::uint32_t(h >> 32); }

  void reindex(const std::vector<ConductorSecondary>& list) {
    std::size_t capacity = 64;
    while (capacity < 4 * list.size()) capacity *= 2;
    m_slots.assign(capacity, Slot{});
    m_indexed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) insert(key(list[i]), i);
  }
  void insert(std::uint64_t h, std::size_t entry) {
    if (2 * (m_indexed + 1) > m_slots.size()) {
      std::vector<Slot> old(2 * m_slots.size());
      old.swap(m_slots);
      for (const Slot& s : old) {
        if (s.entry != 0) place(s);
      }
    }
    place({tag(h), std::uint32_t(entry + 1)});
    ++m_indexed;
  }
  void place(const Slot& s) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = s.tag & mask;
    while (m_slots[i].entry != 0) i = (i + 1) & mask;
    m_slots[i] = s;
  }

  std::vector<std::uint32_t> m_copies;  // per entry of the list
  std::vector<Slot> m_slots;
  std::size_t m_indexed = 0;  // entries in the index; none below kIndexFrom
};

}  // namespace KestElectrics
