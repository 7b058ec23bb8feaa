#pragma once
// Walks over every element of a mesh deque in order, a block at a time: the elements of a
// block lie side by side, so none is looked up by its index.

#include <cstddef>

#include "foundation/containers/BlockDeque.h"

namespace KestGeometry {

// Calls visit(element) for the elements present when the walk starts, in order. Elements
// appended on the way are not visited (as with a range-for over the deque).
template <class T, class Visit>
void for_each_in_blocks(KestUtil::BlockDeque<T>& elements, Visit&& visit) {
  elements.for_each_run(0, elements.size(), [&](T* run, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) visit(run[k]);
  });
}

}  // namespace KestGeometry
