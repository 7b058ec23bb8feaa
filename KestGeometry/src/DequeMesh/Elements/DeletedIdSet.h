/*
 * Pairs a sorted std::set<int> with a vector of 64-bit words, one bit for each non-negative id.
 * The set supplies order, iteration and equality, while the words answer membership and let find
 * skip the tree search on a miss. Inserting or erasing by value touches a bit only if the set
 * really changed, and range inserts go through the single insert. Negative ids have no bit and are
 * looked up in the set itself.
 */
#pragma once
// The ids of a mesh's deleted elements: an ordered set, read like std::set<int>, with a bit
// per id beside it so that asking whether an id is deleted costs one memory read. Every
// change goes through the members below, which keep the bits in step with the set.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace KestGeometry {

class DeletedIdSet {
 public:
  using value_type = int;
  using iterator = std::set<int>::const_iterator;
  using const_iterator = std::set<int>::const_iterator;
  using const_reverse_iterator = std::set<int>::const_reverse_iterator;
  using size_type = std::size_t;

  DeletedIdSet() = default;
  DeletedIdSet(std::initializer_list<int> ids) { insert(ids); }
  explicit DeletedIdSet(const std::set<int>& ids) { assign(ids); }
  DeletedIdSet(const DeletedIdSet&) = default;
  DeletedIdSet& operator=(const DeletedIdSet&) = default;
  // The source is left empty.
  DeletedIdSet(DeletedIdSet&& other) noexcept
      : m_ids(std::move(other.m_ids)), m_bits(std::move(other.m_bits)) {
    // A moved-from standard container is valid but its contents are unspecified, so both are
    // cleared to keep the source's set and bits in agreement.
    other.m_ids.clear();
    other.m_bits.clear();
  }
  DeletedIdSet& operator=(DeletedIdSet&& other) noexcept {
    if (this != &other) {
      m_ids = std::move(other.m_ids);
      m_bits = std::move(other.m_bits);
      other.m_ids.clear();
      other.m_bits.clear();
    }
    return *this;
  }
  DeletedIdSet& operator=(const std::set<int>& ids) {
    assign(ids);
    return *this;
  }
  DeletedIdSet& operator=(std::initializer_list<int> ids) {
    clear();
    insert(ids);
    return *this;
  }

  // --- reading, as std::set<int> ---
  const std::set<int>& ids() const { return m_ids; }
  operator const std::set<int>&() const { return m_ids; }  // NOLINT: read as the set it is
  const_iterator begin() const { return m_ids.begin(); }
  const_iterator end() const { return m_ids.end(); }
  const_iterator cbegin() const { return m_ids.cbegin(); }
  const_iterator cend() const { return m_ids.cend(); }
  const_reverse_iterator rbegin() const { return m_ids.rbegin(); }
  const_reverse_iterator rend() const { return m_ids.rend(); }
  bool empty() const { return m_ids.empty(); }
  size_type size() const { return m_ids.size(); }
  bool contains(int id) const {
    if (id < 0) return m_ids.count(id) != 0;
    // The upper part of the id picks the word and the low six bits the position: id 130 is bit 2
    // of word 2. A word past the end means the id is not in the set.
    const auto word = static_cast<std::size_t>(id) >> 6;
    return word < m_bits.size() && ((m_bits[word] >> (static_cast<unsigned>(id) & 63u)) & 1u) != 0;
  }
  size_type count(int id) const { return contains(id) ? 1 : 0; }
  const_iterator find(int id) const { return contains(id) ? m_ids.find(id) : m_ids.end(); }
  const_iterator lower_bound(int id) const { return m_ids.lower_bound(id); }
  const_iterator upper_bound(int id) const { return m_ids.upper_bound(id); }
  // The bits are left out on purpose: two objects with equal ids can hold word vectors of
  // different lengths, depending on how they grew.
  bool operator==(const DeletedIdSet& other) const { return m_ids == other.m_ids; }
  bool operator!=(const DeletedIdSet& other) const { return m_ids != other.m_ids; }
  bool operator==(const std::set<int>& other) const { return m_ids == other; }
  bool operator!=(const std::set<int>& other) const { return m_ids != other; }

  // --- changes ---
  std::pair<const_iterator, bool> insert(int id) {
    auto result = m_ids.insert(id);
    if (result.second) set_bit(id);
    return result;
  }
  const_iterator insert(const_iterator hint, int id) {
    const std::size_t before = m_ids.size();
    const_iterator at = m_ids.insert(hint, id);
    // The hinted insert does not report whether the id was new, so the change in size tells.
    if (m_ids.size() != before) set_bit(id);
    return at;
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(static_cast<int>(*first));
  }
  void insert(std::initializer_list<int> ids) { insert(ids.begin(), ids.end()); }
  size_type erase(int id) {
    const size_type n = m_ids.erase(id);
    if (n != 0) clear_bit(id);
    return n;
  }
  const_iterator erase(const_iterator at) {
    // The bit goes first because erasing invalidates the iterator that supplies the id. The
    // iterator must point at an element, not at end().
    clear_bit(*at);
    return m_ids.erase(at);
  }
  void clear() {
    m_ids.clear();
    m_bits.clear();
  }
  void swap(DeletedIdSet& other) noexcept {
    m_ids.swap(other.m_ids);
    m_bits.swap(other.m_bits);
  }

 private:
  void assign(const std::set<int>& ids) {
    clear();
    m_ids = ids;
    // The clear above emptied the words, so bits of the former ids cannot survive into the new
    // contents.
    for (const int id : m_ids) set_bit(id);
  }
  void set_bit(int id) {
    if (id < 0) return;
    const auto word = static_cast<std::size_t>(id) >> 6;
    // Grows to at least double, so rising ids do not resize each time. With 2 words, id 130 needs
    // word 2 and the vector becomes max(3, 4) = 4 words, the new ones zero.
    if (word >= m_bits.size()) m_bits.resize(std::max(word + 1, m_bits.size() * 2), 0);
    m_bits[word] |= std::uint64_t{1} << (static_cast<unsigned>(id) & 63u);
  }
  void clear_bit(int id) {
    if (id < 0) return;
    const auto word = static_cast<std::size_t>(id) >> 6;
    if (word < m_bits.size()) m_bits[word] &= ~(std::uint64_t{1} << (static_cast<unsigned>(id) & 63u));
  }

  std::set<int> m_ids;
  std::vector<std::uint64_t> m_bits;  // bit id set exactly when id >= 0 is in m_ids
};

inline void swap(DeletedIdSet& a, DeletedIdSet& b) noexcept { a.swap(b); }

}  // namespace KestGeometry
