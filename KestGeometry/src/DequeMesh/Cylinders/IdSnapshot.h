#pragma once
// The ids of a face set taken into a vector before a pass changes the set, and membership
// in an id set asked for ascending ids.

#include <algorithm>
#include <set>
#include <vector>

namespace KestGeometry {

// `ids` becomes the ids of `set` in ascending order. One walk over the set: the vector is
// sized from the set's count rather than by a first walk, as assign from set iterators does.
inline void snapshot_ids(const std::set<int>& set, std::vector<int>& ids) {
  ids.resize(set.size());
  std::copy(set.begin(), set.end(), ids.begin());
}

// Membership in a set of ids asked for ids that ascend: the walk keeps its place in the set,
// so a pass over an ascending list costs one step per id and per member instead of a lookup.
// The walk starts where the first id asked for would lie, so that a short list of large ids
// does not step over every smaller member.
class AscendingIdWalk {
 public:
  explicit AscendingIdWalk(const std::set<int>& set) : m_set(set), m_at(set.end()), m_end(set.end()) {}
  // Each id asked for is at least the one before.
  bool contains(int id) {
    if (!m_started) {
      m_at = m_set.lower_bound(id);
      m_started = true;
    }
    while (m_at != m_end && *m_at < id) ++m_at;
    return m_at != m_end && *m_at == id;
  }

 private:
  const std::set<int>& m_set;
  std::set<int>::const_iterator m_at;
  std::set<int>::const_iterator m_end;
  bool m_started = false;
};

}  // namespace KestGeometry
