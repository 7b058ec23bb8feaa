#pragma once
// Element access by a stored index: an index outside the container throws
// std::out_of_range with the given text instead of reading out of bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <utility>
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

// checked_slot for many indices into one container being filled: remembers the runs of
// consecutive places (a block of a BlockDeque, the whole room of a vector) of the last two
// indices found, so that indices near either cost a subtraction and a comparison.
template <class Container>
class SlotFinder {
 public:
  using Element = typename Container::value_type;

  SlotFinder(Container& c, std::size_t count, const char* text) : m_count(count), m_text(text) {
    if constexpr (requires { c.run_of(std::size_t{0}); }) {
      m_container = &c;
    } else if constexpr (requires { c.for_each_run(std::size_t{0}, count, [](Element*, std::size_t) {}); }) {
      std::size_t first = 0;
      c.for_each_run(std::size_t{0}, count, [&](Element* places, std::size_t length) {
        m_runs.push_back({first, length, places});
        first += length;
      });
    } else if (count != 0) {
      m_runs.push_back({0, count, c.data()});
    }
  }

  [[gnu::always_inline]] Element* operator()(std::int64_t index) {
    const std::uint64_t offset = static_cast<std::uint64_t>(index) - m_last.first;
    if (offset < m_last.length) [[likely]]
      return m_last.places + offset;
    return find(index);
  }

 private:
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    Element* places = nullptr;
  };

  [[gnu::noinline]] Element* find(std::int64_t index) {
    // Indices often alternate between two runs (the two ends of a mesh's side faces, a
    // half-edge's twin and its next): the run found before the last one is kept as well.
    const std::uint64_t offset = static_cast<std::uint64_t>(index) - m_before.first;
    if (offset < m_before.length) {
      std::swap(m_last, m_before);
      return m_last.places + offset;
    }
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_count) throw_bad_subscript(m_text);
    const auto i = static_cast<std::uint64_t>(index);
    m_before = m_last;
    if constexpr (requires { m_container->run_of(std::size_t{0}); }) {
      // A BlockDeque computes the block of an index from its bit width; the run ends at the
      // count, so that the places beyond it are found (and refused) here.
      const auto run = m_container->run_of(static_cast<std::size_t>(i));
      m_last = {run.first, std::min<std::uint64_t>(run.length, m_count - run.first), run.places};
    } else {
      // The runs are in index order; the last one starting at or before i holds it.
      const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), i,
                                          [](std::uint64_t v, const Run& r) { return v < r.first; });
      m_last = *(after - 1);
    }
    return m_last.places + (i - m_last.first);
  }

  std::size_t m_count;
  const char* m_text;
  Container* m_container = nullptr;  // set when the container finds its runs itself
  std::vector<Run> m_runs;
  Run m_last;
  Run m_before;
};

// True when some stored index is `limit` or more (DomainBlock.cpp).
bool any_index_at_least(std::span<const std::uint16_t> indices, std::size_t limit);

}  // namespace QuorlitexCore::IO
