#pragma once
// Read-only views that present, as one flat sequence and without copying, the elements
// reached through one or two levels of index containers.
//
// IndirectContainerAccessor<Outer, Inner>: for each key of the outer container, the
// elements of get_inner(key). DoubleIndirectContainerAccessor<Outer, Middle, Inner>: for each
// key, for each element m of get_middle(key), the elements of get_inner(m). The functions
// must return references to existing containers, the same one for the same argument.
// Iterators refer to their accessor and must not outlive it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace KestUtil {

namespace detail {
[[noreturn]] inline void throw_element_at_out_of_bounds() {
  throw std::runtime_error("IndirectContainerAccessor::element_at out of bounds");
}
}  // namespace detail

template <class Outer, class Inner>
class IndirectContainerAccessor {
 public:
  using Key = typename Outer::value_type;
  using value_type = typename Inner::value_type;
  using GetInner = std::function<std::reference_wrapper<const Inner>(Key)>;

  static constexpr std::uint32_t own_outer_bit = 1;
  static constexpr std::uint32_t own_inner_bit = 2;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Inner::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;

    reference operator*() const { return *inner_position; }
    pointer operator->() const { return std::addressof(*inner_position); }

    iterator& operator++() {
      if (outer_position != outer->end() && inner_position != inner_end()) {
        ++inner_position;
        skip_empty();
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }

    // Equal when both are at the end, or both at the same outer and inner position.
    friend bool operator==(const iterator& a, const iterator& b) {
      const bool a_end = a.outer_position == a.outer->end();
      const bool b_end = b.outer_position == b.outer->end();
      if (a_end || b_end) return a_end == b_end;
      return a.outer_position == b.outer_position && a.inner_position == b.inner_position;
    }

    // Moves to the next key whose inner container is not exhausted.
    void skip_empty() {
      while (outer_position != outer->end()) {
        if (inner_position != inner_end()) return;
        ++outer_position;
        if (outer_position != outer->end()) inner_position = inner().begin();
      }
    }

    // Back to the start of the current key's inner container (without skipping).
    void rewind_inner() {
      if (outer_position != outer->end()) inner_position = inner().begin();
    }

   private:
    friend class IndirectContainerAccessor;

    const Inner& inner() const { return (*get_inner)(*outer_position).get(); }
    typename Inner::const_iterator inner_end() const { return inner().end(); }

    const Outer* outer = nullptr;
    const GetInner* get_inner = nullptr;
    typename Outer::const_iterator outer_position{};
    typename Inner::const_iterator inner_position{};
  };
  using const_iterator = iterator;

  // Empty: presents nothing.
  IndirectContainerAccessor() : own_parts(own_outer_bit | own_inner_bit), outer(&own_outer) {}

  // The caller's keys; the container must outlive the accessor.
  IndirectContainerAccessor(const Outer& outer, GetInner get_inner)
      : own_parts(0), outer(&outer), get_inner(std::move(get_inner)) {}
  IndirectContainerAccessor(const Outer&& outer, GetInner get_inner) = delete;

  // One inner container: get_inner maps key 0 to the container to present.
  static IndirectContainerAccessor single(GetInner get_inner) requires std::is_integral_v<Key> {
    return IndirectContainerAccessor(own_outer_bit, std::move(get_inner), Inner());
  }
  // One inner container of the caller's, which must outlive the accessor.
  static IndirectContainerAccessor single(const Inner& inner) requires std::is_integral_v<Key> {
    return single([&inner](Key) { return std::cref(inner); });
  }
  static IndirectContainerAccessor single(const Inner&& inner) = delete;

  // Carries its own elements.
  static IndirectContainerAccessor carrying(Inner elements) requires std::is_integral_v<Key> {
    return IndirectContainerAccessor(own_outer_bit | own_inner_bit, GetInner(),
                                     std::move(elements));
  }

  // A copy presents the same sequence; its own parts are bound to the copy.
  IndirectContainerAccessor(const IndirectContainerAccessor& other)
      : own_parts(other.own_parts),
        own_outer(other.own_outer),
        own_inner(other.own_inner),
        outer(owns_outer() ? &own_outer : other.outer),
        get_inner(owns_inner() ? create_get_own_inner_function() : other.get_inner) {}
  IndirectContainerAccessor(IndirectContainerAccessor&& other)
      : own_parts(other.own_parts),
        own_outer(std::move(other.own_outer)),
        own_inner(std::move(other.own_inner)),
        outer(owns_outer() ? &own_outer : other.outer),
        get_inner(owns_inner() ? create_get_own_inner_function() : std::move(other.get_inner)) {}
  IndirectContainerAccessor& operator=(const IndirectContainerAccessor&) = delete;
  IndirectContainerAccessor& operator=(IndirectContainerAccessor&&) = delete;

  iterator begin() const {
    iterator it = end();
    it.outer_position = outer->begin();
    if (it.outer_position != outer->end()) it.inner_position = it.inner().begin();
    it.skip_empty();
    return it;
  }

  iterator end() const {
    iterator it;
    it.outer = outer;
    it.get_inner = &get_inner;
    it.outer_position = outer->end();
    return it;
  }

  // The number of elements (walks the sequence).
  std::uint32_t size() const {
    std::uint32_t count = 0;
    for (auto it = begin(), stop = end(); it != stop; ++it) ++count;
    return count;
  }

  // The n-th element; std::runtime_error when n is not less than size().
  const value_type& element_at(unsigned n) const {
    if (n >= size()) detail::throw_element_at_out_of_bounds();
    auto it = begin();
    for (unsigned i = 0; i < n; ++i) ++it;
    return *it;
  }

 private:
  IndirectContainerAccessor(std::uint32_t parts, GetInner get_inner, Inner elements)
      : own_parts(parts), own_outer{Key(0)}, own_inner(std::move(elements)), outer(&own_outer) {
    this->get_inner = owns_inner() ? create_get_own_inner_function() : std::move(get_inner);
  }

  // Read only members initialised before outer and get_inner.
  bool owns_outer() const { return (own_parts & own_outer_bit) != 0; }
  bool owns_inner() const { return (own_parts & own_inner_bit) != 0 && !own_outer.empty(); }

  GetInner create_get_own_inner_function() const {
    return [this](Key) { return std::cref(own_inner); };
  }

  std::uint32_t own_parts;
  Outer own_outer;
  Inner own_inner;
  const Outer* outer;
  GetInner get_inner;
};

template <class Outer, class Middle, class Inner>
class DoubleIndirectContainerAccessor {
 public:
  using Key = typename Outer::value_type;
  using MiddleKey = typename Middle::value_type;
  using value_type = typename Inner::value_type;
  using GetMiddle = std::function<std::reference_wrapper<const Middle>(Key)>;
  using GetInner = std::function<std::reference_wrapper<const Inner>(MiddleKey)>;

  static constexpr std::uint32_t own_outer_bit = 1;
  static constexpr std::uint32_t own_middle_bit = 2;
  static constexpr std::uint32_t own_inner_bit = 4;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Inner::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;

    reference operator*() const { return *inner_position; }
    pointer operator->() const { return std::addressof(*inner_position); }

    iterator& operator++() {
      if (outer_position != outer->end() && middle_position != middle().end() &&
          inner_position != inner().end()) {
        ++inner_position;
        skip_empty();
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }

    friend bool operator==(const iterator& a, const iterator& b) {
      const bool a_end = a.outer_position == a.outer->end();
      const bool b_end = b.outer_position == b.outer->end();
      if (a_end || b_end) return a_end == b_end;
      return a.outer_position == b.outer_position && a.middle_position == b.middle_position &&
             a.inner_position == b.inner_position;
    }

    // Moves to the next middle element whose inner container is not exhausted, skipping
    // empty middle and inner containers.
    void skip_empty() {
      while (outer_position != outer->end()) {
        const Middle& m = middle();
        while (middle_position != m.end()) {
          if (inner_position != inner().end()) return;
          ++middle_position;
          if (middle_position != m.end()) inner_position = inner().begin();
        }
        ++outer_position;
        rewind_middle();
      }
    }

    // Back to the start of the current middle element's inner container.
    void rewind_inner() {
      if (outer_position != outer->end() && middle_position != middle().end()) {
        inner_position = inner().begin();
      }
    }

   private:
    friend class DoubleIndirectContainerAccessor;

    const Middle& middle() const { return (*get_middle)(*outer_position).get(); }
    const Inner& inner() const { return (*get_inner)(*middle_position).get(); }

    // Middle and inner positions at the start of the current key.
    void rewind_middle() {
      if (outer_position == outer->end()) return;
      middle_position = middle().begin();
      if (middle_position != middle().end()) inner_position = inner().begin();
    }

    const Outer* outer = nullptr;
    const GetMiddle* get_middle = nullptr;
    const GetInner* get_inner = nullptr;
    typename Outer::const_iterator outer_position{};
    typename Middle::const_iterator middle_position{};
    typename Inner::const_iterator inner_position{};
  };
  using const_iterator = iterator;

  // Empty: presents nothing.
  DoubleIndirectContainerAccessor()
      : own_parts(own_outer_bit | own_middle_bit | own_inner_bit), outer(&own_outer) {}

  // The caller's keys; the container must outlive the accessor.
  DoubleIndirectContainerAccessor(const Outer& outer, GetMiddle get_middle, GetInner get_inner)
      : own_parts(0),
        outer(&outer),
        get_middle(std::move(get_middle)),
        get_inner(std::move(get_inner)) {}
  DoubleIndirectContainerAccessor(const Outer&& outer, GetMiddle, GetInner) = delete;

  // One middle container: get_middle maps key 0 to it.
  static DoubleIndirectContainerAccessor single(
      GetMiddle get_middle, GetInner get_inner) requires std::is_integral_v<Key> {
    return DoubleIndirectContainerAccessor(std::move(get_middle), std::move(get_inner));
  }
  // One middle container of the caller's, which must outlive the accessor.
  static DoubleIndirectContainerAccessor single(
      const Middle& middle, GetInner get_inner) requires std::is_integral_v<Key> {
    return single([&middle](Key) { return std::cref(middle); }, std::move(get_inner));
  }
  static DoubleIndirectContainerAccessor single(const Middle&& middle, GetInner) = delete;

  DoubleIndirectContainerAccessor(const DoubleIndirectContainerAccessor& other)
      : own_parts(other.own_parts),
        own_outer(other.own_outer),
        own_middle(other.own_middle),
        own_inner(other.own_inner),
        outer((other.own_parts & own_outer_bit) ? &own_outer : other.outer),
        get_middle(other.get_middle),
        get_inner(other.get_inner) {}
  DoubleIndirectContainerAccessor(DoubleIndirectContainerAccessor&& other)
      : own_parts(other.own_parts),
        own_outer(std::move(other.own_outer)),
        own_middle(std::move(other.own_middle)),
        own_inner(std::move(other.own_inner)),
        outer((other.own_parts & own_outer_bit) ? &own_outer : other.outer),
        get_middle(std::move(other.get_middle)),
        get_inner(std::move(other.get_inner)) {}
  DoubleIndirectContainerAccessor& operator=(const DoubleIndirectContainerAccessor&) = delete;
  DoubleIndirectContainerAccessor& operator=(DoubleIndirectContainerAccessor&&) = delete;

  iterator begin() const {
    iterator it = end();
    it.outer_position = outer->begin();
    it.rewind_middle();
    it.skip_empty();
    return it;
  }

  iterator end() const {
    iterator it;
    it.outer = outer;
    it.get_middle = &get_middle;
    it.get_inner = &get_inner;
    it.outer_position = outer->end();
    return it;
  }

  std::uint32_t size() const {
    std::uint32_t count = 0;
    for (auto it = begin(), stop = end(); it != stop; ++it) ++count;
    return count;
  }

  const value_type& element_at(unsigned n) const {
    if (n >= size()) detail::throw_element_at_out_of_bounds();
    auto it = begin();
    for (unsigned i = 0; i < n; ++i) ++it;
    return *it;
  }

 private:
  DoubleIndirectContainerAccessor(GetMiddle get_middle, GetInner get_inner)
      : own_parts(own_outer_bit),
        own_outer{Key(0)},
        outer(&own_outer),
        get_middle(std::move(get_middle)),
        get_inner(std::move(get_inner)) {}

  std::uint32_t own_parts;
  Outer own_outer;
  Middle own_middle;
  Inner own_inner;
  const Outer* outer;
  GetMiddle get_middle;
  GetInner get_inner;
};

}  // namespace KestUtil
