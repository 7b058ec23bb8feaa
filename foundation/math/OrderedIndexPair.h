#pragma once
// A pair of element indices kept with the lower index first. The tag type only tells pair
// kinds apart; it holds no data. Encoded as its two indices.

#include <compare>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/TypeName.h"

namespace KestUtil {

template <class Index, class Tag>
class OrderedIndexPair {
 public:
  OrderedIndexPair() = default;
  OrderedIndexPair(Index a, Index b) : m_first(a < b ? a : b), m_second(a < b ? b : a) {}

  Index first() const { return m_first; }
  Index second() const { return m_second; }

  friend bool operator==(const OrderedIndexPair&, const OrderedIndexPair&) = default;
  friend auto operator<=>(const OrderedIndexPair&, const OrderedIndexPair&) = default;

 private:
  template <class, class>
  friend struct Serializer;

  Index m_first{};
  Index m_second{};
};

// Read as stored: a file's pair is taken over without reordering.
template <class Index, class Tag, class Archive>
struct Serializer<OrderedIndexPair<Index, Tag>, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, OrderedIndexPair<Index, Tag>>
  void operator()(V& p, Archive& archive) const {
    serialize_fields(p, archive, p.m_first, p.m_second);
  }
};

template <class Index, class Tag>
struct MinEncodedSize<OrderedIndexPair<Index, Tag>>
    : std::integral_constant<std::size_t, 2 * sizeof(Index)> {};

// Its two indices in memory order, as they are stored.
template <class Index, class Tag>
struct MemoryImageEncoding<OrderedIndexPair<Index, Tag>>
    : std::bool_constant<detail::memory_image<Index>> {};

template <class Index, class Tag>
struct TypeName<OrderedIndexPair<Index, Tag>>
    : NamedTemplate<"class KestUtil::OrderedIndexPair", Index, Tag> {};

}  // namespace KestUtil
