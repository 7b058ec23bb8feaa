#pragma once
// Binary encoding of values through archives (see Archive.h).
//
// KestUtil::Serializer<T, Archive> reads with operator()(T&, Archive&) from a reading
// archive and writes with operator()(const T&, Archive&) to a writing one. A serializer
// transfers the parts of the value and throws SerializerException naming T when the stream
// has failed.
//
// Cancellation: the outermost value of a transfer asks the archive's poll first and returns
// untouched when it answers true. The values inside it (fields, elements, counts) are not
// polled one by one: containers ask the poll once per block of elements (about 64 KiB of
// data), and once it has answered true every value left in the transfer is skipped. The
// transfer state is kept per thread: an archive used inside another one's transfer on the
// same thread follows that transfer's answer.
//
// Layout: little-endian, no padding, tags or terminators. bool 1 byte; wchar_t 2 bytes
// (one UTF-16 code unit); other arithmetic types their own width; enumerations 4 bytes
// as unsigned int; strings and containers a 32-bit count, then the elements; optional a
// bool flag, then the value when present; pair first then second; std::array its elements
// without a count. The associative containers are in SerializerContainers.h.
//
// A record type gets its serializer beside the type, e.g.
//   template <class Archive>
//   struct KestUtil::Serializer<KestMath::Vec3i, Archive> {
//     template <class V>  // Vec3i (read) or const Vec3i (write)
//     void operator()(V& v, Archive& archive) const {
//       KestUtil::serialize_fields(v, archive, v.x, v.y, v.z);
//     }
//   };
// plus its TypeName (TypeName.h) and, optionally, its MinEncodedSize and
// MemoryImageEncoding.

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/LargePages.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/serialization/TypeName.h"
#include "foundation/threads/SideBySide.h"

namespace KestUtil {

static_assert(std::endian::native == std::endian::little, "encoding assumes a little-endian host");

template <class T, class Archive>
struct Serializer;

// Lower bound of the bytes one value of T occupies in the stream. Used to check element
// counts against the bytes left in an in-memory stream; 0 means "unknown" and is always
// safe. Record types may specialise it.
template <class T>
struct MinEncodedSize : std::integral_constant<std::size_t, 0> {};

namespace detail {

template <class T>
concept Primitive = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <class T>
inline constexpr std::size_t encoded_width = std::is_enum_v<T>            ? 4
                                             : std::is_same_v<T, bool>    ? 1
                                             : std::is_same_v<T, wchar_t> ? 2
                                                                          : sizeof(T);

}  // namespace detail

template <detail::Primitive T>
struct MinEncodedSize<T> : std::integral_constant<std::size_t, detail::encoded_width<T>> {};

// Records whose encoding is their memory image opt in here: trivially copyable, no padding,
// every field such a type and written in memory order. Arrays of them are then copied in
// bulk through the in-memory and file streams.
template <class T>
struct MemoryImageEncoding : std::false_type {};

namespace detail {

// Encoding equal to the memory image: arithmetic types other than bool and wchar_t (written
// as one UTF-16 unit), 4-byte enumerations, std::array of such types and the records that
// opt in (their size must equal their encoded size).
template <class T>
inline constexpr bool memory_image = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                                      !std::is_same_v<T, wchar_t> &&
                                      !std::is_same_v<T, long double>) ||
                                     (std::is_enum_v<T> && sizeof(T) == 4) ||
                                     (MemoryImageEncoding<T>::value &&
                                      std::is_trivially_copyable_v<T> &&
                                      sizeof(T) == MinEncodedSize<T>::value);
template <class T, std::size_t N>  // an empty array takes a byte in memory and none encoded
inline constexpr bool memory_image<std::array<T, N>> =
    memory_image<T> && sizeof(std::array<T, N>) == N * sizeof(T);

// Pairs of memory images (map entries): the two images one after the other.
template <class T>
inline constexpr bool pair_image = false;
template <class A, class B>
inline constexpr bool pair_image<std::pair<A, B>> = memory_image<A> && memory_image<B>;

// Booleans and arrays of them: one byte each, stored as 0 or 1 and read as "not 0", so their
// memory image is their encoding once each byte read is made 0 or 1.
template <class T>
inline constexpr bool bool_image = std::is_same_v<T, bool> && sizeof(bool) == 1;
template <std::size_t N>
inline constexpr bool bool_image<std::array<bool, N>> =
    N != 0 && sizeof(bool) == 1 && sizeof(std::array<bool, N>) == N;

// ---- cancellation and transfer state ----------------------------------------------------

struct TransferState {
  bool inside = false;   // a value is being transferred
  bool stopped = false;  // a poll inside the transfer answered true
};
inline thread_local TransferState transfer_state;

// Data between two polls of a container.
inline constexpr std::size_t kPollBlockBytes = std::size_t{64} << 10;

// Elements per poll block; elements of unknown size count as 16 bytes.
template <class Elem>
inline constexpr std::size_t poll_block = kPollBlockBytes /
                                          (MinEncodedSize<Elem>::value == 0 ? 16
                                           : MinEncodedSize<Elem>::value > kPollBlockBytes
                                               ? kPollBlockBytes
                                               : MinEncodedSize<Elem>::value);

// True when the value about to be transferred is to be skipped: the outermost value asks
// the poll, values inside a transfer follow the transfer's answer.
template <class Archive>
inline bool transfer_stopped(Archive& archive) {
  const TransferState& state = transfer_state;
  if (state.inside) return state.stopped;
  return archive.cancel_requested();
}

// Poll at a block boundary inside a transfer; true stops the rest of the transfer.
template <class Archive>
inline bool block_poll(Archive& archive) {
  TransferState& state = transfer_state;
  if (!state.stopped && archive.cancel_requested()) state.stopped = true;
  return state.stopped;
}

template <class Stream>
inline constexpr bool windowed_output =
    std::is_base_of_v<QuorlitexCore::IO::VectorOutputStream, Stream>;

// Marks the parts of one value as inside a transfer. Only the outermost scope does
// anything: it starts with a fresh answer, opens the output window of an in-memory writer,
// and ends the transfer when it closes.
template <class Archive>
class TransferScope {
 public:
  explicit TransferScope(Archive& archive) {
    TransferState& state = transfer_state;
    if (state.inside) return;
    m_outermost = true;
    state.inside = true;
    state.stopped = false;
    if constexpr (windowed_output<archive_stream_t<Archive>>) {
      archive.stream->open_window();
      m_window = archive.stream;
    }
  }
  ~TransferScope() {
    if (!m_outermost) return;
    TransferState& state = transfer_state;
    state.inside = false;
    state.stopped = false;
    if constexpr (windowed_output<archive_stream_t<Archive>>) m_window->close_window();
  }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

 private:
  struct NoWindow {};
  bool m_outermost = false;
  std::conditional_t<windowed_output<archive_stream_t<Archive>>,
                     QuorlitexCore::IO::VectorOutputStream*, NoWindow>
      m_window{};
};

}  // namespace detail

// ---- helpers for serializers ---------------------------------------------------------

// Throws the SerializerException for T when the archive's stream has failed.
template <class T, class Archive>
inline void check_stream(Archive& archive) {
  if (archive.stream->fail()) [[unlikely]]
    detail::throw_failure(ReadingArchive<Archive>, &TypeName<T>::append);
}

// Reads or writes one value through its serializer: reads into a non-const value from a
// reading archive, writes to a writing archive.
template <class V, class Archive>
inline void serialize(V&& value, Archive& archive) {
  Serializer<std::remove_cvref_t<V>, Archive>{}(value, archive);
}

namespace detail {

// Poll; each part through its serializer, checked after it; then the check for Named.
template <class Named, class Archive, class... Parts>
inline void serialize_parts(Archive& archive, Parts&... parts) {
  if (transfer_stopped(archive)) return;
  TransferScope<Archive> scope(archive);
  ((serialize(parts, archive), check_stream<std::remove_const_t<Parts>>(archive)), ...);
  check_stream<Named>(archive);
}

}  // namespace detail

// Serializer body of a record written field by field: `self` is the record (const when
// writing), `fields` its members in stream order.
template <class Self, class Archive, class... Fields>
inline void serialize_fields(Self& self, Archive& archive, Fields&... fields) {
  detail::serialize_parts<std::remove_const_t<Self>>(archive, fields...);
}

// ---- primitives ----------------------------------------------------------------------

namespace detail {

template <class T>
inline void decode(const unsigned char* b, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    value = b[0] != 0;
  } else if constexpr (std::is_same_v<T, wchar_t>) {
    value = static_cast<wchar_t>(b[0] | (b[1] << 8));
  } else if constexpr (std::is_enum_v<T>) {
    std::uint32_t u;
    std::memcpy(&u, b, 4);
    value = static_cast<T>(static_cast<std::underlying_type_t<T>>(u));
  } else {
    std::memcpy(&value, b, sizeof(T));
  }
}

// False when the value has no encoding (a wchar_t beyond one UTF-16 code unit).
template <class T>
inline bool encode(const T& value, unsigned char* b) {
  if constexpr (std::is_same_v<T, bool>) {
    b[0] = value ? 1 : 0;
  } else if constexpr (std::is_same_v<T, wchar_t>) {
    const auto u = static_cast<std::uint32_t>(value);
    if (u > 0xFFFF) return false;
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
  } else if constexpr (std::is_enum_v<T>) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::underlying_type_t<T>>(value));
    std::memcpy(b, &u, 4);
  } else {
    std::memcpy(b, &value, sizeof(T));
  }
  return true;
}

}  // namespace detail

template <detail::Primitive T, class Archive>
struct Serializer<T, Archive> {
  static_assert(!std::is_same_v<T, long double>, "long double has no encoding");
  static constexpr std::size_t width = detail::encoded_width<T>;

  void operator()(T& value, Archive& archive) const requires ReadingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    unsigned char b[width]{};  // a failed read leaves it untouched (and throws below)
    archive.stream->read(reinterpret_cast<char*>(b), width);
    check_stream<T>(archive);
    detail::decode(b, value);
  }

  void operator()(const T& value, Archive& archive) const requires WritingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    unsigned char b[width];
    if (!detail::encode(value, b)) [[unlikely]]
      detail::throw_failure(false, &TypeName<T>::append);
    archive.stream->write(reinterpret_cast<const char*>(b), width);
    check_stream<T>(archive);
  }
};

// ---- counts and sequences ------------------------------------------------------------

namespace detail {

// Largest step by which a container read from a stream grows before its elements have
// been read: a corrupt count costs at most this much memory before the data runs out.
inline constexpr std::size_t kGrowthStepBytes = std::size_t{4} << 20;

template <class Elem>
inline constexpr std::size_t growth_step = sizeof(Elem) >= kGrowthStepBytes
                                               ? 1
                                               : kGrowthStepBytes / sizeof(Elem);

template <class Stream>
concept KnowsRemaining = requires(const Stream& s) {
  { s.remaining() } -> std::convertible_to<std::size_t>;
};

// Streams whose bytes are all in memory already (ArrayInputStream).
template <class Stream>
concept HoldsItsBytes = KnowsRemaining<Stream> && requires(const Stream& s) {
  { s.data() } -> std::convertible_to<const char*>;
};

// Number of elements a sequence may be sized to before reading them. In memory the count
// is trusted when the bytes for it are there; a count they cannot hold is certain to fail,
// and the container is sized just beyond the point where the data runs out. From files the
// container grows in bounded steps, and no further than just beyond the point where the
// file's bytes run out where the stream knows them.
template <class Elem, class Stream>
inline std::size_t first_size(const Stream& stream, std::size_t count) {
  std::size_t n = count < growth_step<Elem> ? count : growth_step<Elem>;
  if constexpr (KnowsRemaining<Stream> && MinEncodedSize<Elem>::value > 0) {
    const std::size_t fit = stream.remaining() / MinEncodedSize<Elem>::value;
    if constexpr (HoldsItsBytes<Stream>) {
      if (count <= fit) return count;
    }
    if (fit < n) n = fit + 1;
  }
  return n;
}

template <class Container, class Archive>
inline void write_count(const Container& c, Archive& archive) {
  if (c.size() > 0xFFFFFFFFu) [[unlikely]]
    throw_failure(false, &TypeName<Container>::append);
  const auto count = static_cast<std::uint32_t>(c.size());
  Serializer<std::uint32_t, Archive>{}(count, archive);
}

template <class Archive>
inline std::uint32_t read_count(Archive& archive) {
  std::uint32_t count = 0;
  Serializer<std::uint32_t, Archive>{}(count, archive);
  return count;
}

// Streams whose bytes are copied in bulk: the in-memory reader (any reader that knows the
// bytes it has left) and the in-memory writer.
template <class Stream>
inline constexpr bool bulk_input = KnowsRemaining<Stream>;
template <class Stream>
inline constexpr bool bulk_output = windowed_output<Stream>;

template <class Container>
inline constexpr bool contiguous = std::contiguous_iterator<typename Container::iterator>;

// Reads elements [i, end) that the stream holds whole as one copy; returns the first
// element not read.
template <class Elem, class Stream>
inline std::size_t read_whole_elements(Elem* data, std::size_t i, std::size_t end, Stream& stream) {
  const std::size_t held = stream.remaining() / sizeof(Elem);
  const std::size_t whole = end - i < held ? end - i : held;
  if (whole != 0) stream.read(reinterpret_cast<char*>(data + i), whole * sizeof(Elem));
  return i + whole;
}

// Streams that hand out their next bytes in place (see ArrayInputStream::view).
template <class Stream>
concept ViewableInput = KnowsRemaining<Stream> && requires(Stream& s, std::size_t n) {
  { s.view(n) } -> std::convertible_to<const char*>;
};

// read_whole_elements for elements of booleans: each byte becomes 0 or 1.
template <class Elem, class Stream>
inline std::size_t read_whole_bool_elements(Elem* data, std::size_t i, std::size_t end,
                                            Stream& stream) {
  const std::size_t held = stream.remaining() / sizeof(Elem);
  const std::size_t whole = end - i < held ? end - i : held;
  if (whole == 0) return i;
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.view(whole * sizeof(Elem)));
  unsigned char* target = reinterpret_cast<unsigned char*>(data + i);
  const std::size_t n = whole * sizeof(Elem);
  std::size_t k = 0;
  // Eight bytes at a time: the low seven bits of each byte plus 0x7F carry into its top bit
  // exactly when they are not all 0, and never beyond the byte.
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full, kOnes = 0x0101010101010101ull;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes + k, 8);
    w = (((w & kLow) + kLow) | w) >> 7 & kOnes;
    std::memcpy(target + k, &w, 8);
  }
  for (; k < n; ++k) target[k] = bytes[k] != 0 ? 1 : 0;
  return i + whole;
}

// read_whole_elements for wchar_t: one UTF-16 code unit of two bytes each.
template <class Stream>
inline std::size_t read_whole_wide_elements(wchar_t* data, std::size_t i, std::size_t end,
                                            Stream& stream) {
  const std::size_t held = stream.remaining() / 2;
  const std::size_t whole = end - i < held ? end - i : held;
  if (whole == 0) return i;
  const auto* b = reinterpret_cast<const unsigned char*>(stream.view(whole * 2));
  for (std::size_t k = 0; k < whole; ++k)
    data[i + k] = static_cast<wchar_t>(b[2 * k] | (b[2 * k + 1] << 8));
  return i + whole;
}

// Elements whose encoding is their memory image, read from bytes that need not be aligned.
template <class Elem>
class ImageIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Elem;
  using difference_type = std::ptrdiff_t;
  using pointer = const Elem*;
  using reference = Elem;

  explicit ImageIterator(const char* p) : m_p(p) {}
  Elem operator*() const {
    Elem e;
    std::memcpy(static_cast<void*>(&e), m_p, sizeof(Elem));
    return e;
  }
  Elem operator[](difference_type n) const { return *(*this + n); }
  ImageIterator& operator++() {
    m_p += sizeof(Elem);
    return *this;
  }
  ImageIterator operator++(int) {
    ImageIterator before = *this;
    ++*this;
    return before;
  }
  ImageIterator& operator--() {
    m_p -= sizeof(Elem);
    return *this;
  }
  ImageIterator operator--(int) {
    ImageIterator before = *this;
    --*this;
    return before;
  }
  ImageIterator& operator+=(difference_type n) {
    m_p += n * static_cast<difference_type>(sizeof(Elem));
    return *this;
  }
  ImageIterator& operator-=(difference_type n) { return *this += -n; }
  friend ImageIterator operator-(ImageIterator it, difference_type n) { return it -= n; }
  friend ImageIterator operator+(ImageIterator it, difference_type n) { return it += n; }
  friend difference_type operator-(ImageIterator a, ImageIterator b) {
    return (a.m_p - b.m_p) / static_cast<difference_type>(sizeof(Elem));
  }
  friend bool operator==(ImageIterator a, ImageIterator b) { return a.m_p == b.m_p; }
  friend bool operator<(ImageIterator a, ImageIterator b) { return a.m_p < b.m_p; }

 private:
  const char* m_p;
};

struct Appended {
  std::size_t next;  // first element not appended
  bool cancelled;
};

// Makes each of n bytes 0 or 1 ("not 0") in place; a pass that only reads finds the usual
// case of bytes that are all 0 or 1 already.
inline void make_bool_bytes(unsigned char* bytes, std::size_t n) {
  std::size_t k = 0;
  std::uint64_t any = 0;
#if defined(__SSE2__)
  // Four loads folded together per 64 bytes, then into one running value.
  __m128i all = _mm_setzero_si128();
  for (; k + 64 <= n; k += 64) {
    const auto* q = reinterpret_cast<const __m128i*>(bytes + k);
    all = _mm_or_si128(all, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                         _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3))));
  }
  any = static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)) |
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
#endif
  for (; k + 8 <= n; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes + k, 8);
    any |= w;
  }
  for (; k < n; ++k) any |= bytes[k];
  if ((any & 0xFEFEFEFEFEFEFEFEull) == 0) return;
  for (k = 0; k < n; ++k) bytes[k] = bytes[k] != 0 ? 1 : 0;
}

// Containers that grow without clearing their new elements (UnclearedRecycledVector).
template <class Container, class = void>
inline constexpr bool uncleared_growth = false;
template <class Container>
inline constexpr bool uncleared_growth<Container, std::void_t<typename Container::allocator_type>> =
    LeavesNewElementsUncleared<typename Container::allocator_type>::value;

// c.resize(n), the new elements value-initialised also where the container's growth leaves
// them as they are: a read that stops early leaves the same elements in any container.
template <class Container>
inline void resize_cleared(Container& c, std::size_t n) {
  const std::size_t old = c.size();
  c.resize(n);
  if constexpr (uncleared_growth<Container>) {
    using Value = typename Container::value_type;
    for (std::size_t k = old; k < n; ++k) c[k] = Value{};
  }
}

// Arithmetic elements or elements of booleans copied from their stored bytes into room of
// their own (made 0 or 1 a piece at a time, as append_images does).
template <class Elem>
inline void copy_images(Elem* target, const char* bytes, std::size_t n) {
  if constexpr (bool_image<Elem>) {
    constexpr std::size_t kPiece = (std::size_t{16} << 10) / sizeof(Elem);
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = n - done < kPiece ? n - done : kPiece;
      std::memcpy(static_cast<void*>(target + done), bytes + done * sizeof(Elem), k * sizeof(Elem));
      make_bool_bytes(reinterpret_cast<unsigned char*>(target + done), k * sizeof(Elem));
      done += k;
    }
  } else {
    std::memcpy(static_cast<void*>(target), bytes, n * sizeof(Elem));
  }
}

// Appends n elements from their stored bytes. Arithmetic values are copied in one piece:
// straight into the new room where the bytes are aligned for them, else into room cleared
// first (into room grown without clearing where the container grows so); elements of
// booleans, made of bytes only, are appended as bytes and then made 0 or 1; other memory
// images are copied element by element.
template <class Elem, class Container>
inline void append_images(Container& c, const char* bytes, std::size_t n) {
  const std::size_t old = c.size();
  if constexpr (uncleared_growth<Container> && (bool_image<Elem> || std::is_arithmetic_v<Elem>)) {
    c.resize(old + n);  // written below, not cleared first
    copy_images(c.data() + old, bytes, n);
    return;
  }
  if constexpr (bool_image<Elem>) {
    // Copied as bytes (a memmove); no element is read as bool before it is made 0 or 1. A
    // piece at a time, each made 0 or 1 while it is still in the first-level cache.
    static_assert(alignof(Elem) == 1 && std::is_trivially_copyable_v<Elem>);
    constexpr std::size_t kPiece = (std::size_t{16} << 10) / sizeof(Elem);
    const auto* first = reinterpret_cast<const Elem*>(bytes);
    if (c.capacity() - old < n) c.reserve(old + n);
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = n - done < kPiece ? n - done : kPiece;
      c.insert(c.end(), first + done, first + done + k);
      make_bool_bytes(reinterpret_cast<unsigned char*>(c.data() + old + done), k * sizeof(Elem));
      done += k;
    }
  } else if constexpr (std::is_arithmetic_v<Elem>) {
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(Elem) == 0) {
      const auto* first = reinterpret_cast<const Elem*>(bytes);
      c.insert(c.end(), first, first + n);
    } else {
      c.resize(old + n);
      std::memcpy(static_cast<void*>(c.data() + old), bytes, n * sizeof(Elem));
    }
  } else {
    const ImageIterator<Elem> first(bytes);
    c.insert(c.end(), first, first + static_cast<std::ptrdiff_t>(n));
  }
}

// Bytes of one piece of a large bulk copy, and the most pieces copied side by side.
inline constexpr std::size_t kSideBySideCopyBytes = std::size_t{1} << 20;
inline constexpr std::size_t kSideBySideCopyPieces = 6;

// append_elements for a large container that grows without clearing, whose elements the
// stream holds all: the polls fall at the element positions where append_elements polls,
// asked first, and the elements before the first poll that answers true (all of them when
// none does) are copied side by side on helper threads; those after it are value-initialised,
// as append_elements leaves them.
template <class Elem, class Container, class Archive>
inline Appended append_elements_side_by_side(Container& c, std::size_t count, Archive& archive) {
  std::size_t stop = count;
  for (std::size_t i = poll_block<Elem>; i < count; i += poll_block<Elem>) {
    if (block_poll(archive)) {
      stop = i;
      break;
    }
  }
  if (c.capacity() < count) {
    c.reserve(count);
    advise_large_pages(c.data(), c.capacity() * sizeof(Elem));
  }
  c.resize(count);  // written below, not cleared first
  Elem* const target = c.data();
  const char* const bytes = archive.stream->view(stop * sizeof(Elem));
  const std::size_t per_piece = kSideBySideCopyBytes / sizeof(Elem);
  std::size_t pieces = (stop + per_piece - 1) / per_piece;
  if (pieces > kSideBySideCopyPieces) pieces = kSideBySideCopyPieces;
  if (pieces <= 1) {
    copy_images(target, bytes, stop);
  } else {
    // The pieces go to whichever thread comes first: this one copies on while helpers wake,
    // each woken one waking the next (this thread hands over once).
    std::atomic<std::size_t> next{0};
    share_with_helpers_handed_on(pieces - 1, [&] {
      for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
        const std::size_t begin = stop * k / pieces, end = stop * (k + 1) / pieces;
        copy_images(target + begin, bytes + begin * sizeof(Elem), end - begin);
      }
    });
  }
  for (std::size_t k = stop; k < count; ++k) target[k] = Elem{};
  return {stop, stop != count};
}

// read_elements into an empty container of memory images (or of booleans) from a stream that
// hands out its bytes in place: the elements are appended straight from the stream, never
// value-initialised element by element first. Sizes, polls and cancellation follow
// read_elements. Where the data runs out the container gets read_elements' size and the rest
// is left to it.
template <class Elem, class Container, class Archive>
inline Appended append_elements(Container& c, std::size_t count, Archive& archive) {
  auto& stream = *archive.stream;
  std::size_t sized = first_size<Elem>(stream, count);  // the size read_elements would have
  if constexpr (uncleared_growth<Container> && (bool_image<Elem> || std::is_arithmetic_v<Elem>)) {
    if (count >= 2 * kSideBySideCopyBytes / sizeof(Elem) && sized == count &&
        stream.remaining() / sizeof(Elem) >= count)
      return append_elements_side_by_side<Elem>(c, count, archive);
  }
  for (std::size_t i = 0; i < count;) {
    if (i == sized) {
      if (block_poll(archive)) return {i, true};
      sized = i + first_size<Elem>(stream, count - i);
    } else if (i != 0 && block_poll(archive)) {
      resize_cleared(c, sized);
      return {i, true};
    }
    if (c.capacity() < sized) {
      c.reserve(sized > 2 * c.capacity() ? sized : 2 * c.capacity());
      // Fresh room of many megabytes (a context's pair matrix): filled at once, so taken in
      // large pages, one fault per 2 MiB instead of one per 4 KiB.
      advise_large_pages(c.data(), c.capacity() * sizeof(Elem));
    }
    const std::size_t end = sized - i > poll_block<Elem> ? i + poll_block<Elem> : sized;
    const std::size_t held = stream.remaining() / sizeof(Elem);
    const std::size_t whole = end - i < held ? end - i : held;
    if (whole != 0) {
      append_images<Elem>(c, stream.view(whole * sizeof(Elem)), whole);
      i += whole;
    }
    if (i < end) {
      resize_cleared(c, sized);
      return {i, false};
    }
  }
  return {count, false};
}

// read_elements into an empty vector whose count the in-memory bytes vouch for, with elements
// read one by one: each is made just before it is read, instead of all being made first and
// read over afterwards. Polls fall where read_elements polls; whatever ends the loop (a poll,
// a failure), the vector has the `count` elements read_elements sizes it to.
template <class Elem, class Container, class Archive>
inline void read_appending(Container& c, std::size_t count, Archive& archive) {
  c.reserve(count);  // every element below is made within this room
  struct Sized {
    Container& c;
    std::size_t count;
    ~Sized() {
      if (c.size() < count) resize_cleared(c, count);
    }
  } sized{c, count};
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0 && i % poll_block<Elem> == 0 && block_poll(archive)) return;
    Serializer<Elem, Archive>{}(c.emplace_back(), archive);
    check_stream<Elem>(archive);
  }
}

// Reads `count` elements into a vector, deque or basic_string in place, inside a transfer:
// surplus elements go, missing ones are default-constructed. A count that the stream has not
// vouched for grows the container in bounded steps, so a corrupt count fails on the data
// before it costs much memory. Elements whose encoding is their memory image come in bulk
// from the in-memory and file streams. A cancelled read keeps the container's new size.
template <class Elem, class Container, class Archive>
inline void read_elements(Container& c, std::size_t count, Archive& archive) {
  constexpr bool by_reference = std::is_same_v<typename Container::reference, Elem&>;
  constexpr bool bulk = memory_image<Elem> && by_reference && contiguous<Container> &&
                        bulk_input<archive_stream_t<Archive>>;
  constexpr bool bulk_bools = bool_image<Elem> && by_reference && contiguous<Container> &&
                              ViewableInput<archive_stream_t<Archive>>;
  constexpr bool bulk_wide = std::is_same_v<Elem, wchar_t> && by_reference &&
                             contiguous<Container> && ViewableInput<archive_stream_t<Archive>>;
  std::size_t i = 0;
  if constexpr ((bulk && ViewableInput<archive_stream_t<Archive>>) || bulk_bools) {
    if (c.empty()) {
      const Appended appended = append_elements<Elem>(c, count, archive);
      if (appended.cancelled || appended.next == count) return;
      i = appended.next;  // where the data runs out
    }
  }
  if constexpr (!bulk && !bulk_bools && !bulk_wide && by_reference &&
                HoldsItsBytes<archive_stream_t<Archive>> && MinEncodedSize<Elem>::value != 0 &&
                requires(Container& v) { v.reserve(count); v.emplace_back(); }) {
    if (c.empty() && count <= archive.stream->remaining() / MinEncodedSize<Elem>::value) {
      read_appending<Elem>(c, count, archive);
      return;
    }
  }
  const std::size_t start = i;
  if (i == 0) {
    if (c.size() > count) c.resize(count);
    if (const std::size_t n = first_size<Elem>(*archive.stream, count); c.size() < n)
      resize_cleared(c, n);
  }
  while (i < count) {
    if (i == c.size()) {
      // Only reached for counts the data has not vouched for yet; a cancelled read stops
      // here instead of growing further.
      if (block_poll(archive)) return;
      resize_cleared(c, i + first_size<Elem>(*archive.stream, count - i));
    } else if (i != start && block_poll(archive)) {
      return;
    }
    std::size_t end = count < c.size() ? count : c.size();
    if (end - i > poll_block<Elem>) end = i + poll_block<Elem>;
    if constexpr (bulk) i = read_whole_elements(c.data(), i, end, *archive.stream);
    if constexpr (bulk_bools) i = read_whole_bool_elements(c.data(), i, end, *archive.stream);
    if constexpr (bulk_wide) i = read_whole_wide_elements(c.data(), i, end, *archive.stream);
    // Element by element; in bulk only the element where the data runs out.
    for (; i < end; ++i) {
      if constexpr (by_reference) {
        Serializer<Elem, Archive>{}(c[i], archive);
      } else {  // std::vector<bool>
        Elem e = c[i];
        Serializer<Elem, Archive>{}(e, archive);
        c[i] = e;
      }
      check_stream<Elem>(archive);
    }
  }
}

// Writes the elements of a vector, deque or basic_string, inside a transfer; in bulk where
// their encoding is their memory image and the stream is in memory.
template <class Elem, class Container, class Archive>
inline void write_elements(const Container& c, Archive& archive) {
  constexpr bool bulk = (memory_image<Elem> || bool_image<Elem>) && contiguous<Container> &&
                        std::is_same_v<typename Container::value_type, Elem>;
  const std::size_t count = c.size();
  if constexpr (bulk_output<archive_stream_t<Archive>>)
    archive.stream->reserve_more(count * MinEncodedSize<Elem>::value);
  auto it = c.begin();
  for (std::size_t i = 0; i < count;) {
    if (i != 0 && block_poll(archive)) return;
    const std::size_t end = count - i > poll_block<Elem> ? i + poll_block<Elem> : count;
    if constexpr (bulk && bulk_output<archive_stream_t<Archive>>) {
      archive.stream->write(reinterpret_cast<const char*>(c.data() + i), (end - i) * sizeof(Elem));
      check_stream<Elem>(archive);
      i = end;
    } else {
      for (; i < end; ++i, ++it) {
        Serializer<Elem, Archive>{}(*it, archive);
        check_stream<Elem>(archive);
      }
    }
  }
}

// vector, deque and basic_string: count, then each element in place.
template <class Container, class Elem, class Archive>
struct SequenceSerializer {
  void operator()(Container& c, Archive& archive) const requires ReadingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    const std::size_t count = read_count(archive);
    read_elements<Elem>(c, count, archive);
    if (transfer_state.stopped) return;
    check_stream<Container>(archive);
  }

  void operator()(const Container& c, Archive& archive) const requires WritingArchive<Archive> {
    if (transfer_stopped(archive)) return;
    TransferScope<Archive> scope(archive);
    write_count(c, archive);
    write_elements<Elem>(c, archive);
    if (transfer_state.stopped) return;
    check_stream<Container>(archive);
  }
};

}  // namespace detail

template <class C, class Traits, class Alloc, class Archive>
requires detail::Primitive<C>
struct Serializer<std::basic_string<C, Traits, Alloc>, Archive>
    : detail::SequenceSerializer<std::basic_string<C, Traits, Alloc>, C, Archive> {
};

template <class T, class Alloc, class Archive>
struct Serializer<std::vector<T, Alloc>, Archive>
    : detail::SequenceSerializer<std::vector<T, Alloc>, T, Archive> {};

template <class T, class Alloc, class Archive>
struct Serializer<std::deque<T, Alloc>, Archive>
    : detail::SequenceSerializer<std::deque<T, Alloc>, T, Archive> {};

// ---- optional, pair, array -----------------------------------------------------------

template <class T, class Archive>
struct Serializer<std::optional<T>, Archive> {
  void operator()(std::optional<T>& value,
                  Archive& archive) const requires ReadingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    bool present = false;
    Serializer<bool, Archive>{}(present, archive);
    check_stream<bool>(archive);
    if (present) {
      value.emplace();
      Serializer<T, Archive>{}(*value, archive);
      check_stream<T>(archive);
    } else {
      value.reset();
    }
    check_stream<std::optional<T>>(archive);
  }

  void operator()(const std::optional<T>& value,
                  Archive& archive) const requires WritingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    const bool present = value.has_value();
    Serializer<bool, Archive>{}(present, archive);
    check_stream<bool>(archive);
    if (present) {
      Serializer<T, Archive>{}(*value, archive);
      check_stream<T>(archive);
    }
    check_stream<std::optional<T>>(archive);
  }
};

template <class A, class B, class Archive>
struct Serializer<std::pair<A, B>, Archive> {
  void operator()(std::pair<A, B>& value, Archive& archive) const requires ReadingArchive<Archive> {
    detail::serialize_parts<std::pair<A, B>>(archive, value.first, value.second);
  }

  void operator()(const std::pair<A, B>& value,
                  Archive& archive) const requires WritingArchive<Archive> {
    detail::serialize_parts<std::pair<A, B>>(archive, value.first, value.second);
  }
};

template <class T, std::size_t N, class Archive>
struct Serializer<std::array<T, N>, Archive> {
  template <class V>  // the array, const when writing
  requires std::same_as<std::remove_const_t<V>, std::array<T, N>>
  void operator()(V& value, Archive& archive) const {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    using Stream = archive_stream_t<Archive>;
    if constexpr (detail::memory_image<T> && N != 0) {
      if constexpr (ReadingArchive<Archive> && detail::bulk_input<Stream>) {
        // Element by element when the data ends inside the array, so that it fails alike.
        if (archive.stream->remaining() >= N * sizeof(T)) {
          archive.stream->read(reinterpret_cast<char*>(value.data()), N * sizeof(T));
          return;
        }
      } else if constexpr (WritingArchive<Archive> && detail::bulk_output<Stream>) {
        archive.stream->write(reinterpret_cast<const char*>(value.data()), N * sizeof(T));
        check_stream<std::array<T, N>>(archive);
        return;
      }
    }
    for (auto& e : value) {
      Serializer<T, Archive>{}(e, archive);
      check_stream<T>(archive);
    }
    check_stream<std::array<T, N>>(archive);
  }
};

// ---- minimum sizes and names ---------------------------------------------------------

template <class C, class Traits, class Alloc>
struct MinEncodedSize<std::basic_string<C, Traits, Alloc>>
    : std::integral_constant<std::size_t, 4> {};
template <class T, class Alloc>
struct MinEncodedSize<std::vector<T, Alloc>> : std::integral_constant<std::size_t, 4> {};
template <class T, class Alloc>
struct MinEncodedSize<std::deque<T, Alloc>> : std::integral_constant<std::size_t, 4> {};
template <class T>
struct MinEncodedSize<std::optional<T>> : std::integral_constant<std::size_t, 1> {};
template <class A, class B>
struct MinEncodedSize<std::pair<A, B>>
    : std::integral_constant<std::size_t, MinEncodedSize<A>::value + MinEncodedSize<B>::value> {};
template <class T, std::size_t N>
struct MinEncodedSize<std::array<T, N>>
    : std::integral_constant<std::size_t, N * MinEncodedSize<T>::value> {};

template <class T>
struct TypeName<std::allocator<T>> : NamedTemplate<"class std::allocator", T> {};
// Named as the standard allocator: a container's name in a failure does not depend on where
// its storage comes from.
template <class T>
struct TypeName<RecyclingAllocator<T>> : NamedTemplate<"class std::allocator", T> {};
template <class T>
struct TypeName<UnclearedRecyclingAllocator<T>> : NamedTemplate<"class std::allocator", T> {};
template <class C>
struct TypeName<std::char_traits<C>> : NamedTemplate<"struct std::char_traits", C> {};
template <class C, class Traits, class Alloc>
struct TypeName<std::basic_string<C, Traits, Alloc>>
    : NamedTemplate<"class std::basic_string", C, Traits, Alloc> {};
template <class T, class Alloc>
struct TypeName<std::vector<T, Alloc>> : NamedTemplate<"class std::vector", T, Alloc> {};
template <class T, class Alloc>
struct TypeName<std::deque<T, Alloc>> : NamedTemplate<"class std::deque", T, Alloc> {};
template <class T>
struct TypeName<std::optional<T>> : NamedTemplate<"class std::optional", T> {};
template <class A, class B>
struct TypeName<std::pair<A, B>> : NamedTemplate<"struct std::pair", A, B> {};
template <class T, std::size_t N>
struct TypeName<std::array<T, N>> {
  static void append(std::string& out) {
    out += "class std::array<";
    TypeName<T>::append(out);
    out += ',';
    out += std::to_string(N);
    out += '>';
  }
};

}  // namespace KestUtil
