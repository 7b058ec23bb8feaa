#pragma once
// An ordered set of ints with the members of std::set<int>, held as one sorted array: up to
// kInline ids inside the object itself, more in one heap block. Meant for the many small id
// lists of a mesh (a few ids per vertex), where a node per id costs far more than the ids.
//
// Iteration is in ascending order. Unlike std::set, insert and erase move the ids behind the
// position they work at: iterators, pointers and references into the set are invalidated by
// every insert and erase.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <set>
#include <type_traits>
#include <utility>

namespace KestUtil {

class SmallIdSet {
 public:
  static constexpr std::size_t kInline = 10;

  using key_type = int;
  using value_type = int;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const int&;
  using const_reference = const int&;
  using iterator = const int*;
  using const_iterator = const int*;
  using reverse_iterator = std::reverse_iterator<const int*>;
  using const_reverse_iterator = std::reverse_iterator<const int*>;

  SmallIdSet() noexcept {}
  SmallIdSet(std::initializer_list<int> ids) { insert(ids.begin(), ids.end()); }
  template <class It>
  SmallIdSet(It first, It last) {
    insert(first, last);
  }
  // From and to std::set<int>, so that the two mix where a copy is wanted.
  SmallIdSet(const std::set<int>& ids) { append_sorted(ids.begin(), ids.end(), ids.size()); }
  operator std::set<int>() const { return std::set<int>(begin(), end()); }

  SmallIdSet(const SmallIdSet& other) { append_sorted(other.begin(), other.end(), other.size()); }
  SmallIdSet(SmallIdSet&& other) noexcept { take(other); }
  SmallIdSet& operator=(const SmallIdSet& other) {
    if (this != &other) {
      m_size = 0;
      append_sorted(other.begin(), other.end(), other.size());
    }
    return *this;
  }
  SmallIdSet& operator=(SmallIdSet&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  SmallIdSet& operator=(std::initializer_list<int> ids) {
    clear();
    insert(ids.begin(), ids.end());
    return *this;
  }
  ~SmallIdSet() { release(); }

  const int* begin() const noexcept { return data(); }
  const int* end() const noexcept { return data() + m_size; }
  const int* cbegin() const noexcept { return begin(); }
  const int* cend() const noexcept { return end(); }
  reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }
  reverse_iterator crbegin() const noexcept { return rbegin(); }
  reverse_iterator crend() const noexcept { return rend(); }

  bool empty() const noexcept { return m_size == 0; }
  size_type size() const noexcept { return m_size; }
  // Keeps the heap block, if any.
  void clear() noexcept { m_size = 0; }
  // Room for n ids; iterators are invalidated when the ids move to a new block.
  void reserve(std::size_t n) {
    if (n <= m_capacity) return;
    std::size_t capacity = std::max<std::size_t>(n, 2 * static_cast<std::size_t>(m_capacity));
    int* block = new int[capacity];
    std::memcpy(block, data(), m_size * sizeof(int));
    if (on_heap()) delete[] m_heap;
    m_heap = block;
    m_capacity = static_cast<std::uint32_t>(capacity);
  }

  const int* lower_bound(int id) const { return std::lower_bound(begin(), end(), id); }
  const int* upper_bound(int id) const { return std::upper_bound(begin(), end(), id); }
  const int* find(int id) const {
    const int* at = lower_bound(id);
    return at != end() && *at == id ? at : end();
  }
  size_type count(int id) const { return find(id) != end() ? 1 : 0; }
  bool contains(int id) const { return find(id) != end(); }

  std::pair<const int*, bool> insert(int id) {
    const int* at = lower_bound(id);
    if (at != end() && *at == id) return {at, false};
    return {insert_at(static_cast<std::size_t>(at - begin()), id), true};
  }
  // The hint is used when the id belongs right before it (an id larger than all goes to
  // end() at no search).
  const int* insert(const int* hint, int id) {
    const int* b = begin();
    const int* e = end();
    if ((hint == e || id < *hint) && (hint == b || *(hint - 1) < id)) {
      return insert_at(static_cast<std::size_t>(hint - b), id);
    }
    return insert(id).first;
  }
  // A counted range is appended whole and, unless it ascends past the set's ids, merged in:
  // linear where inserting one by one would move the ids behind each.
  template <class It>
  void insert(It first, It last) {
    if constexpr (std::is_pointer_v<It>) {
      // A range out of this very set adds nothing.
      if (first != last && first >= begin() && first < end()) return;
    } else if constexpr (std::is_same_v<It, reverse_iterator>) {
      if (first != last && first.base() > begin() && first.base() <= end()) return;
    }
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
      reserve(m_size + static_cast<std::size_t>(std::distance(first, last)));
      int* d = data();
      const std::uint32_t old = m_size;
      bool ascending = true;
      for (std::uint32_t n = old; first != last; ++first, ++n) {
        d[n] = static_cast<int>(*first);
        if (n != 0 && !(d[n - 1] < d[n])) ascending = false;
        m_size = n + 1;
      }
      if (!ascending) {
        std::sort(d + old, d + m_size);
        int* tail_end = std::unique(d + old, d + m_size);
        std::inplace_merge(d, d + old, tail_end);
        m_size = static_cast<std::uint32_t>(std::unique(d, tail_end) - d);
      }
    } else {
      for (; first != last; ++first) insert(end(), static_cast<int>(*first));
    }
  }
  void insert(std::initializer_list<int> ids) { insert(ids.begin(), ids.end()); }
  std::pair<const int*, bool> emplace(int id) { return insert(id); }
  const int* emplace_hint(const int* hint, int id) { return insert(hint, id); }

  size_type erase(int id) {
    const int* at = find(id);
    if (at == end()) return 0;
    erase(at);
    return 1;
  }
  const int* erase(const int* at) { return erase(at, at + 1); }
  const int* erase(const int* first, const int* last) {
    int* d = data();
    const std::size_t from = static_cast<std::size_t>(first - d);
    const std::size_t to = static_cast<std::size_t>(last - d);
    std::memmove(d + from, d + to, (m_size - to) * sizeof(int));
    m_size -= static_cast<std::uint32_t>(to - from);
    return d + from;
  }

  void swap(SmallIdSet& other) noexcept {
    SmallIdSet t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
  }
  friend void swap(SmallIdSet& a, SmallIdSet& b) noexcept { a.swap(b); }
  template <class Pred>
  friend size_type erase_if(SmallIdSet& set, Pred pred) {
    int* d = set.data();
    int* kept = std::remove_if(d, d + set.m_size, pred);
    const auto removed = static_cast<size_type>((d + set.m_size) - kept);
    set.m_size -= static_cast<std::uint32_t>(removed);
    return removed;
  }

  friend bool operator==(const SmallIdSet& a, const SmallIdSet& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend auto operator<=>(const SmallIdSet& a, const SmallIdSet& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const SmallIdSet& a, const std::set<int>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool on_heap() const noexcept { return m_capacity > kInline; }
  int* data() noexcept { return on_heap() ? m_heap : m_inline; }
  const int* data() const noexcept { return on_heap() ? m_heap : m_inline; }

  void release() noexcept {
    if (on_heap()) delete[] m_heap;
    m_capacity = kInline;
    m_size = 0;
  }
  // Takes other's ids and leaves it empty; this set holds nothing.
  void take(SmallIdSet& other) noexcept {
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    if (other.on_heap()) {
      m_heap = other.m_heap;
    } else {
      std::memcpy(m_inline, other.m_inline, m_size * sizeof(int));
    }
    other.m_capacity = kInline;
    other.m_size = 0;
  }
  // Appends ids known to ascend after the current ones.
  template <class It>
  void append_sorted(It first, It last, std::size_t n) {
    reserve(m_size + n);
    int* d = data() + m_size;
    for (; first != last; ++first) *d++ = *first;
    m_size += static_cast<std::uint32_t>(n);
  }
  const int* insert_at(std::size_t i, int id) {
    reserve(static_cast<std::size_t>(m_size) + 1);
    int* d = data();
    std::memmove(d + i + 1, d + i, (m_size - i) * sizeof(int));
    d[i] = id;
    ++m_size;
    return d + i;
  }

  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = kInline;  // above kInline: the ids are on the heap
  union {
    int m_inline[kInline];
    int* m_heap;
  };
};

}  // namespace KestUtil
