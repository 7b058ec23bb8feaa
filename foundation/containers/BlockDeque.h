#pragma once
// A sequence that grows and shrinks at its back and never moves its elements, like
// std::deque used only at the back, but held in few large blocks: the first two blocks hold
// kFirst elements, each further one twice as many as the one before, up to kLargest
// elements (about 12 MiB); beyond that every block holds kLargest. A mesh of ten elements
// takes one small allocation, a mesh of millions a few dozen, instead of one per 512 bytes.
//
// Indexing is a shift and a bit count; iterators are random access and stay valid while
// the element they point at exists.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/memory/BlockRecycler.h"

namespace KestUtil {

template <class T>
class BlockDeque {
  static constexpr std::size_t kFirst = sizeof(T) <= 64 ? 16 : 8;
  static constexpr std::size_t kLargestBytes = std::size_t{16} << 20;
  static constexpr std::size_t kLargest =
      std::bit_floor(std::max(kLargestBytes / sizeof(T), 2 * kFirst));
  static constexpr int kFirstShift = std::countr_zero(kFirst);
  static constexpr int kLargestShift = std::countr_zero(kLargest);
  // Blocks 0 to kGrown hold the growing sizes; they end at element 2 * kLargest.
  static constexpr std::size_t kGrown = static_cast<std::size_t>(kLargestShift - kFirstShift) + 1;

  template <bool Const>
  class Iterator {
    using Owner = std::conditional_t<Const, const BlockDeque, BlockDeque>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t i) : m_owner(owner), m_i(i) {}
    operator Iterator<true>() const requires(!Const) { return {m_owner, m_i}; }

    reference operator*() const { return (*m_owner)[m_i]; }
    pointer operator->() const { return &(*m_owner)[m_i]; }
    reference operator[](difference_type n) const {
      return (*m_owner)[m_i + static_cast<std::size_t>(n)];
    }
    Iterator& operator++() {
      ++m_i;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++m_i;
      return before;
    }
    Iterator& operator--() {
      --m_i;
      return *this;
    }
    Iterator operator--(int) {
      Iterator before = *this;
      --m_i;
      return before;
    }
    Iterator& operator+=(difference_type n) {
      m_i += static_cast<std::size_t>(n);
      return *this;
    }
    Iterator& operator-=(difference_type n) {
      m_i -= static_cast<std::size_t>(n);
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.m_i) - static_cast<difference_type>(b.m_i);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_i == b.m_i; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_i <=> b.m_i; }

   private:
    Owner* m_owner = nullptr;
    std::size_t m_i = 0;
  };

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  BlockDeque() = default;
  explicit BlockDeque(size_type n) { resize(n); }
  BlockDeque(size_type n, const T& value) { resize(n, value); }
  BlockDeque(const BlockDeque& other) { append_copies(other); }
  BlockDeque(BlockDeque&& other) noexcept
      : m_blocks(std::move(other.m_blocks)), m_size(std::exchange(other.m_size, 0)) {
    other.m_blocks.clear();
  }
  BlockDeque& operator=(const BlockDeque& other) {
    if (this != &other) {
      clear();
      append_copies(other);
    }
    return *this;
  }
  BlockDeque& operator=(BlockDeque&& other) noexcept {
    if (this != &other) {
      release();
      m_blocks = std::move(other.m_blocks);
      other.m_blocks.clear();
      m_size = std::exchange(other.m_size, 0);
    }
    return *this;
  }
  ~BlockDeque() { release(); }

  size_type size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  size_type max_size() const noexcept { return static_cast<size_type>(PTRDIFF_MAX) / sizeof(T); }

  T& operator[](size_type i) noexcept { return m_blocks[block_of(i)][offset_in_block(i)]; }
  const T& operator[](size_type i) const noexcept {
    return m_blocks[block_of(i)][offset_in_block(i)];
  }
  T& at(size_type i) {
    if (i >= m_size) throw std::out_of_range("invalid BlockDeque subscript");
    return (*this)[i];
  }
  const T& at(size_type i) const {
    if (i >= m_size) throw std::out_of_range("invalid BlockDeque subscript");
    return (*this)[i];
  }
  T& front() noexcept { return (*this)[0]; }
  const T& front() const noexcept { return (*this)[0]; }
  T& back() noexcept { return (*this)[m_size - 1]; }
  const T& back() const noexcept { return (*this)[m_size - 1]; }

  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, m_size}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, m_size}; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    T* slot = slot_for_next();
    ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++m_size;
    return *slot;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() noexcept {
    --m_size;
    std::destroy_at(&(*this)[m_size]);
  }

  // Room for n elements in all: the blocks are allocated, nothing is constructed.
  void reserve(size_type n) {
    if (n > max_size()) throw std::length_error("BlockDeque too long");
    while (capacity() < n) add_block();
  }
  size_type capacity() const noexcept { return end_of_block(m_blocks.size()); }

  // New elements are value-initialised (default-constructed for classes), a block at a time.
  void resize(size_type n) {
    shrink_to(n);
    grow_to(n, [](T* first, size_type count) { std::uninitialized_value_construct_n(first, count); });
  }
  void resize(size_type n, const T& value) {
    shrink_to(n);
    grow_to(n, [&value](T* first, size_type count) { std::uninitialized_fill_n(first, count, value); });
  }
  void clear() noexcept { shrink_to(0); }
  // Gives back the blocks beyond the last element.
  void shrink_to_fit() noexcept {
    while (!m_blocks.empty() && start_of_block(m_blocks.size() - 1) >= m_size) drop_last_block();
  }
  void swap(BlockDeque& other) noexcept {
    m_blocks.swap(other.m_blocks);
    std::swap(m_size, other.m_size);
  }
  friend void swap(BlockDeque& a, BlockDeque& b) noexcept { a.swap(b); }

  // Appends n elements, each constructed once in its place: make(slot, i) constructs element
  // i (counted from 0 for the first one appended) at `slot` with placement new. The room is
  // taken first, so slot(j) of every element up to the new size is valid before it is made.
  // A throw keeps the elements made so far.
  template <class Make>
  void append_constructed(size_type n, Make&& make) {
    const size_type first = m_size;
    reserve(first + n);
    for_each_run(first, first + n, [&](T* run, size_type count) {
      for (size_type k = 0; k < count; ++k) {
        make(run + k, m_size - first);
        ++m_size;
      }
    });
  }
  // Address of element i, constructed or not, for i below the capacity.
  T* slot(size_type i) noexcept { return m_blocks[block_of(i)] + offset_in_block(i); }

  // The run of consecutive places (one block) that holds place i, for i below the capacity:
  // the index of its first place, its length and its address.
  struct Run {
    size_type first;
    size_type length;
    T* places;
  };
  Run run_of(size_type i) noexcept {
    const size_type b = block_of(i);
    return {start_of_block(b), block_length(b), m_blocks[b]};
  }

  // Calls f(first, count) for each run of consecutive elements in [from, to).
  template <class F>
  void for_each_run(size_type from, size_type to, F&& f) {
    while (from < to) {
      const size_type b = block_of(from);
      const size_type run = std::min(to, end_of_block(b + 1)) - from;
      f(m_blocks[b] + offset_in_block(from), run);
      from += run;
    }
  }
  // The same, read only: f(const T* first, count).
  template <class F>
  void for_each_run(size_type from, size_type to, F&& f) const {
    while (from < to) {
      const size_type b = block_of(from);
      const size_type run = std::min(to, end_of_block(b + 1)) - from;
      f(static_cast<const T*>(m_blocks[b] + offset_in_block(from)), run);
      from += run;
    }
  }

  friend bool operator==(const BlockDeque& a, const BlockDeque& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static constexpr size_type block_of(size_type i) noexcept {
    if (i < 2 * kLargest) return static_cast<size_type>(std::bit_width(i >> kFirstShift));
    return (i >> kLargestShift) + kGrown - 1;
  }
  static constexpr size_type offset_in_block(size_type i) noexcept {
    if (i < kFirst) return i;
    if (i < 2 * kLargest) return i - (kFirst << (std::bit_width(i >> kFirstShift) - 1));
    return i & (kLargest - 1);
  }
  static constexpr size_type start_of_block(size_type b) noexcept {
    if (b == 0) return 0;
    if (b <= kGrown) return kFirst << (b - 1);
    return (b - kGrown + 1) * kLargest;
  }
  // First element after blocks [0, b).
  static constexpr size_type end_of_block(size_type b) noexcept { return start_of_block(b); }
  static constexpr size_type block_length(size_type b) noexcept {
    return start_of_block(b + 1) - start_of_block(b);
  }

  // Large blocks are kept for reuse when dropped (BlockRecycler.h).
  static constexpr bool recycled(size_type n) noexcept {
    return alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && n * sizeof(T) >= kRecycledBlockBytes;
  }
  void add_block() {
    const size_type n = block_length(m_blocks.size());
    m_blocks.reserve(m_blocks.size() + 1);
    T* block = recycled(n) ? static_cast<T*>(take_large_block(n * sizeof(T)))
                           : std::allocator<T>().allocate(n);
    m_blocks.push_back(block);
  }
  void drop_last_block() noexcept {
    const size_type b = m_blocks.size() - 1;
    const size_type n = block_length(b);
    if (recycled(n))
      give_back_large_block(m_blocks[b], n * sizeof(T));
    else
      std::allocator<T>().deallocate(m_blocks[b], n);
    m_blocks.pop_back();
  }
  T* slot_for_next() {
    if (m_size == capacity()) add_block();
    return &(*this)[m_size];
  }
  template <class Construct>
  void grow_to(size_type n, Construct construct) {
    if (n <= m_size) return;
    reserve(n);
    for_each_run(m_size, n, [&](T* first, size_type count) {
      construct(first, count);
      m_size += count;  // a throw leaves the runs constructed so far
    });
  }
  void shrink_to(size_type n) noexcept {
    if (n >= m_size) return;
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for_each_run(n, m_size, [](T* first, size_type count) { std::destroy_n(first, count); });
    }
    m_size = n;
  }
  void append_copies(const BlockDeque& other) {
    reserve(other.m_size);
    for (const T& e : other) emplace_back(e);
  }
  void release() noexcept {
    shrink_to(0);
    while (!m_blocks.empty()) drop_last_block();
  }

  std::vector<T*> m_blocks;
  size_type m_size = 0;
};

}  // namespace KestUtil
