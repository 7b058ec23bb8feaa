#pragma once
// Element access by a stored index: an index outside the container throws
// std::out_of_range with the given text instead of reading out of bounds.

#include <cstddef>
#include <cstdint>

namespace QuorlitexCore::IO {

inline constexpr const char* kVectorSubscriptText = "invalid vector subscript";
inline constexpr const char* kDequeSubscriptText = "invalid deque<T> subscript";

[[noreturn]] void throw_bad_subscript(const char* text);

template <class Container>
inline auto& checked_element(Container& c, std::int64_t index, const char* text) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= c.size()) throw_bad_subscript(text);
  return c[static_cast<std::size_t>(index)];
}

}  // namespace QuorlitexCore::IO
