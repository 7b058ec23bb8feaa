#pragma once
// The ids of a face set taken into a vector before a pass changes the set.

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

}  // namespace KestGeometry
