#pragma once
// Element access by a stored index: an index outside the container throws
// std::out_of_range with the given text instead of reading out of bounds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Core/CoreOperationException.h"

namespace QuorlitexCore::IO {

inline constexpr const char* kVectorSubscriptText = "invalid vector subscript";
inline constexpr const char* kDequeSubscriptText = "invalid deque<T> subscript";

[[noreturn]] void throw_bad_subscript(const char* text);

// A stored reference that names nothing, found after a block was read: the load fails as a
// core operation, and the text says which reference it was.
class SessionReferenceError : public CoreOperationError {
 public:
  explicit SessionReferenceError(std::string text) : m_text(std::move(text)) {}
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

template <class Container>
inline auto& checked_element(Container& c, std::int64_t index, const char* text) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= c.size()) throw_bad_subscript(text);
  return c[static_cast<std::size_t>(index)];
}

// The place of element `index` of a container that is being filled up to `count` elements
// and already holds room for them all: the element need not exist yet.
template <class Container>
inline auto* checked_slot(Container& c, std::size_t count, std::int64_t index, const char* text) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= count) throw_bad_subscript(text);
  if constexpr (requires { c.slot(std::size_t{0}); })
    return c.slot(static_cast<std::size_t>(index));
  else
    return c.data() + index;
}

// True when some stored index is `limit` or more (DomainBlock.cpp).
bool any_index_at_least(const std::vector<std::uint16_t>& indices, std::size_t limit);

}  // namespace QuorlitexCore::IO
