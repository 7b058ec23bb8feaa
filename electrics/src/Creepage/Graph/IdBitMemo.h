#pragma once
// Verdict cache of a surface-graph record: one remembered yes/no answer per other mesh
// element, as a flat sorted array of 32-bit entries (element id * 2, the answer in bit 0).
// Bit 0 clear means the exclusion test answered "excluded"; bit 0 set means "candidate".

#include <cstdint>
#include <vector>

namespace KestElectrics {

struct MemoLookup {
  int cached = -1;   // the stored bit (0 or 1), -1 when the id is absent
  int key = -1;      // the id looked up
  int position = 0;  // first entry not below id * 2
  int size = 0;      // number of entries at the time of the lookup
};

class IdBitMemo {
 public:
  // Bisection for the first entry not below id * 2.
  MemoLookup lookup(int id) const;
  // Stores (id * 2) | (bit & 1) unless the bit is -1 or the lookup found the id; at the
  // lookup's position, or at a fresh lookup's when the memo changed size since.
  void insert(const MemoLookup& lookup, int bit);
  // Empties the memo and returns its storage.
  void release();

  bool empty() const { return m_entries.empty(); }
  std::size_t size() const { return m_entries.size(); }
  const std::vector<std::uint32_t>& entries() const { return m_entries; }

 private:
  std::vector<std::uint32_t> m_entries;
};

inline MemoLookup verdict_cache_find(const IdBitMemo& memo, int id) { return memo.lookup(id); }
inline void verdict_cache_insert(IdBitMemo& memo, const MemoLookup& lookup, int bit) {
  memo.insert(lookup, bit);
}

}  // namespace KestElectrics
