#pragma once
// Checks that an int read from a record or a link names a position of a container: not
// negative and below its size; and the lookup of an element by the id of its copy.

#include <cstddef>

namespace KestUtil {

constexpr bool in_range(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}
// Only ints: a wider or unsigned index would be narrowed silently on the way in.
template <class Index>
bool in_range(Index index, std::size_t size) = delete;

// The element at position `index`; null when the index names no position of `elements`.
template <class Container>
auto* element_at(Container& elements, int index) {
  return in_range(index, elements.size()) ? &elements[static_cast<std::size_t>(index)] : nullptr;
}

// The element of `elements` at the position named by the id of `old` (an element of a copied
// container); null when `old` is null or its id names no position of `elements`.
template <class Container, class T>
T* same_id_in(Container& elements, const T* old) {
  return old != nullptr ? element_at(elements, old->id) : nullptr;
}

template <class Container>
constexpr bool is_index_of(int index, const Container& c) {
  return in_range(index, c.size());
}

}  // namespace KestUtil
