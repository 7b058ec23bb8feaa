#pragma once
// Encoding of the associative containers: a 32-bit count, then the elements (map entries
// as std::pair<Key, Value>: key, then value). Ordered containers are written in their own
// order; unordered ones sorted by key with a sort function, by default the key type's
// operator<, so that equal containers give equal bytes whatever their hash layout.
// Reading inserts each element read; of equal keys the first one read stays. A SmallIdSet
// is stored as std::set<int>.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/containers/SmallIdSet.h"
#include "foundation/serialization/Serializer.h"

namespace KestUtil {

namespace detail {

// The sort function that writers of unordered containers pass: operator< of the key type.
template <class Container>
bool unordered_container_default_sort_function(const typename Container::key_type& a,
                                               const typename Container::key_type& b) {
  return a < b;
}

[[noreturn]] void throw_missing_sort_function();

// Sorts element addresses with less(context, a, b); shared by every unordered container.
void sort_elements(std::vector<const void*>& elements,
                   bool (*less)(const void* context, const void* a, const void* b),
                   const void* context);

template <class T>
inline const T& key_of(const T& key) {
  return key;
}
template <class K, class V>
inline const K& key_of(const std::pair<const K, V>& entry) {
  return entry.first;
}

// Reads count elements, each default-constructed, read and inserted. Ordered containers
// take each element with their end as the hint: written in their own order, the elements
// are appended in constant time each, and elements out of order still find their place.
template <class Elem, class Container, class Archive>
inline void read_inserting(Container& c, Archive& archive) {
  constexpr bool ordered = requires(Container& o, Elem& e) { o.emplace_hint(o.end(), std::move(e)); } &&
                           !requires { typename Container::hasher; };
  const std::uint32_t count = read_count(archive);
  std::uint32_t i = 0;
  if constexpr (ordered && memory_image<Elem> && ViewableInput<archive_stream_t<Archive>>) {
    // Keys whose encoding is their memory image, all present: straight from the stream's
    // bytes. Where the data runs out, the element by element reading below fails alike.
    auto& stream = *archive.stream;
    if (count <= stream.remaining() / sizeof(Elem)) {
      const char* p = stream.view(std::size_t{count} * sizeof(Elem));
      if constexpr (requires { c.reserve(c.size()); }) c.reserve(c.size() + count);
      for (; i < count; ++i, p += sizeof(Elem)) {
        if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
        Elem e;
        std::memcpy(static_cast<void*>(&e), p, sizeof(Elem));
        c.emplace_hint(c.end(), e);
      }
      return;
    }
  } else if constexpr (ordered && pair_image<Elem> && ViewableInput<archive_stream_t<Archive>>) {
    // Map entries of a key and a value that are both memory images, all present: likewise.
    using First = typename Elem::first_type;
    using Second = typename Elem::second_type;
    constexpr std::size_t kSize = sizeof(First) + sizeof(Second);
    auto& stream = *archive.stream;
    if (count <= stream.remaining() / kSize) {
      const char* p = stream.view(std::size_t{count} * kSize);
      for (; i < count; ++i, p += kSize) {
        if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
        Elem e{};
        std::memcpy(static_cast<void*>(&e.first), p, sizeof(First));
        std::memcpy(static_cast<void*>(&e.second), p + sizeof(First), sizeof(Second));
        c.emplace_hint(c.end(), std::move(e));
      }
      return;
    }
  }
  for (; i < count; ++i) {
    // A cancelled read of a corrupt count must not spin through billions of elements.
    if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
    Elem e{};
    Serializer<Elem, Archive>{}(e, archive);
    check_stream<Elem>(archive);
    if constexpr (ordered) {
      c.emplace_hint(c.end(), std::move(e));
    } else {
      c.insert(std::move(e));
    }
  }
}

template <class Elem, class Archive, class T>
inline void write_element(const T& element, Archive& archive) {
  if constexpr (std::is_same_v<Elem, T>) {
    Serializer<Elem, Archive>{}(element, archive);
  } else {  // map entry written as std::pair<Key, Value>
    serialize_parts<Elem>(archive, element.first, element.second);
  }
  check_stream<Elem>(archive);
}

template <class Container, class Elem, class Archive>
struct OrderedSerializer {
  void operator()(Container& c, Archive& archive) const requires ReadingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    read_inserting<Elem>(c, archive);
    check_stream<Container>(archive);
  }

  void operator()(const Container& c, Archive& archive) const requires WritingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    write_count(c, archive);
    if constexpr (memory_image<Elem> && std::is_same_v<Elem, typename Container::value_type> &&
                  bulk_output<archive_stream_t<Archive>>) {
      // Sets of plain values go through a buffer, a write per batch instead of per element.
      constexpr std::size_t kBatch = poll_block<Elem> < 256 ? poll_block<Elem> : 256;
      alignas(Elem) char batch[kBatch * sizeof(Elem)];
      std::size_t i = 0, n = 0;
      const auto flush = [&] {
        archive.stream->write(batch, n * sizeof(Elem));
        check_stream<Elem>(archive);
        n = 0;
      };
      for (const auto& e : c) {
        if (i != 0 && i % poll_block<Elem> == 0) {
          flush();
          if (block_poll(archive)) return;
        }
        ++i;
        std::memcpy(batch + n++ * sizeof(Elem), static_cast<const void*>(&e), sizeof(Elem));
        if (n == kBatch) flush();
      }
      if (n != 0) flush();
    } else {
      std::size_t i = 0;
      for (const auto& e : c) {
        if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
        ++i;
        write_element<Elem>(e, archive);
      }
    }
    check_stream<Container>(archive);
  }
};

template <class Container, class Elem, class Archive>
struct UnorderedSerializer {
  using key_type = typename Container::key_type;
  using SortFunction = std::function<bool(const key_type&, const key_type&)>;

  // The sort function is accepted and ignored.
  void operator()(Container& c, Archive& archive,
                  const SortFunction& = {}) const requires ReadingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    read_inserting<Elem>(c, archive);
    check_stream<Container>(archive);
  }

  void operator()(const Container& c, Archive& archive,
                  const SortFunction& sort = &unordered_container_default_sort_function<Container>)
      const requires WritingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    write_count(c, archive);
    if (!sort) throw_missing_sort_function();
    std::vector<const void*> order;
    order.reserve(c.size());
    for (const auto& e : c) order.push_back(&e);
    sort_elements(
        order,
        [](const void* context, const void* a, const void* b) {
          using Value = typename Container::value_type;
          return (*static_cast<const SortFunction*>(context))(
              key_of(*static_cast<const Value*>(a)), key_of(*static_cast<const Value*>(b)));
        },
        &sort);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
      write_element<Elem>(*static_cast<const typename Container::value_type*>(order[i]), archive);
    }
    check_stream<Container>(archive);
  }
};

}  // namespace detail

template <class K, class Compare, class Alloc, class Archive>
struct Serializer<std::set<K, Compare, Alloc>, Archive>
    : detail::OrderedSerializer<std::set<K, Compare, Alloc>, K, Archive> {};

// Encoded, and named in failure messages, as std::set<int>.
template <class Archive>
struct Serializer<SmallIdSet, Archive> : detail::OrderedSerializer<SmallIdSet, int, Archive> {};

template <class K, class V, class Compare, class Alloc, class Archive>
struct Serializer<std::map<K, V, Compare, Alloc>, Archive>
    : detail::OrderedSerializer<std::map<K, V, Compare, Alloc>, std::pair<K, V>, Archive> {};

template <class K, class Hash, class Eq, class Alloc, class Archive>
struct Serializer<std::unordered_set<K, Hash, Eq, Alloc>, Archive>
    : detail::UnorderedSerializer<std::unordered_set<K, Hash, Eq, Alloc>, K, Archive> {};

template <class K, class V, class Hash, class Eq, class Alloc, class Archive>
struct Serializer<std::unordered_map<K, V, Hash, Eq, Alloc>, Archive>
    : detail::UnorderedSerializer<std::unordered_map<K, V, Hash, Eq, Alloc>, std::pair<K, V>,
                                  Archive> {};

template <class K, class C, class A>
struct MinEncodedSize<std::set<K, C, A>> : std::integral_constant<std::size_t, 4> {};
template <>
struct MinEncodedSize<SmallIdSet> : std::integral_constant<std::size_t, 4> {};
template <class K, class V, class C, class A>
struct MinEncodedSize<std::map<K, V, C, A>> : std::integral_constant<std::size_t, 4> {};
template <class K, class H, class E, class A>
struct MinEncodedSize<std::unordered_set<K, H, E, A>> : std::integral_constant<std::size_t, 4> {};
template <class K, class V, class H, class E, class A>
struct MinEncodedSize<std::unordered_map<K, V, H, E, A>> : std::integral_constant<std::size_t, 4> {
};

template <class T>
struct TypeName<std::less<T>> : NamedTemplate<"struct std::less", T> {};
template <class T>
struct TypeName<std::hash<T>> : NamedTemplate<"struct std::hash", T> {};
template <class T>
struct TypeName<std::equal_to<T>> : NamedTemplate<"struct std::equal_to", T> {};
template <class K, class C, class A>
struct TypeName<std::set<K, C, A>> : NamedTemplate<"class std::set", K, C, A> {};
template <>
struct TypeName<SmallIdSet> : TypeName<std::set<int>> {};
template <class K, class V, class C, class A>
struct TypeName<std::map<K, V, C, A>> : NamedTemplate<"class std::map", K, V, C, A> {};
template <class K, class H, class E, class A>
struct TypeName<std::unordered_set<K, H, E, A>>
    : NamedTemplate<"class std::unordered_set", K, H, E, A> {};
template <class K, class V, class H, class E, class A>
struct TypeName<std::unordered_map<K, V, H, E, A>>
    : NamedTemplate<"class std::unordered_map", K, V, H, E, A> {};

}  // namespace KestUtil
