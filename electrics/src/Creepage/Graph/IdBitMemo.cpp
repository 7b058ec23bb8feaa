/*
 * Keeps one answer bit per element id in a sorted array, where a lookup finds both the answer and
 * the place at which a following insert puts a new entry.
 */
#include "electrics/src/Creepage/Graph/IdBitMemo.h"

#include <algorithm>

namespace KestElectrics {

// Searching for id * 2 finds the entry with either bit: id 5 stored with bit 1 is 11, the first
// entry not below 10, and clearing its bit gives 10 again.
MemoLookup IdBitMemo::lookup(int id) const {
  const std::uint32_t key = static_cast<std::uint32_t>(id) << 1;
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key);
  MemoLookup result;
  result.key = id;
  result.position = static_cast<int>(it - m_entries.begin());
  result.size = static_cast<int>(m_entries.size());
  if (it != m_entries.end() && (*it & ~1u) == key) result.cached = static_cast<int>(*it & 1u);
  return result;
}

void IdBitMemo::insert(const MemoLookup& found, int bit) {
  if (bit == -1 || found.cached != -1) return;
  MemoLookup at = found;
  if (static_cast<std::size_t>(at.size) != m_entries.size()) {
    at = lookup(found.key);
    if (at.cached != -1) return;  // an id occurs at most once
  }
  const std::uint32_t entry =
      (static_cast<std::uint32_t>(at.key) << 1) | (static_cast<std::uint32_t>(bit) & 1u);
  m_entries.insert(m_entries.begin() + at.position, entry);
}

// Swapping with an empty vector frees the memory, which clear would keep.
void IdBitMemo::release() { std::vector<std::uint32_t>().swap(m_entries); }

}  // namespace KestElectrics
