#pragma once
// Stored forms of the geometry block's nested records over the session archives:
//   BrepSurfaceData      type, origin, axis, radius, second radius, reversed (1 byte), faces,
//                        index, attribute, component, part, local index, net, reference,
//                        source ids: 125 bytes when new
//   KestAssembly         index, name, transformation, attributes, root (1 byte), second
//                        name, children (int, 1-byte flag), part indices, component indices
//   KestComponent        own name (format 70+), part, assembly, vector, transformation,
//                        surface ids, related ids, related components, box
//   PartAttribute        key, value (UTF-16)
//   PointerlessState3Mesh  vertices, half-edges, faces, surfaces, special edges
//   EdaMeshData          layers, net classes, nets, drills
// Reading never checks indices here; the geometry block checks them once the mesh is read.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/GeometryTypeNames.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/math/MathSerializers.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"
#include "foundation/threads/ParallelFor.h"
#include "foundation/threads/SideBySide.h"

namespace QuorlitexCore::IO {

// The session archives and the context archives derived from them.
template <class Archive>
concept SessionArchive =
    std::is_base_of_v<SessionSerializerArchive<KestUtil::archive_stream_t<Archive>>, Archive>;

// First format whose components store their own name.
inline constexpr int kComponentNameFormat = 70;

namespace records_detail {

// Empties a mesh's three element arrays when dropped before `complete` is set: a read that
// stops part-way leaves no element that refers to a missing one.
template <class Mesh>
struct ElementsKeptIfComplete {
  Mesh& mesh;
  bool complete = false;
  ~ElementsKeptIfComplete() {
    if (complete) return;
    mesh.m_vertices.clear();
    mesh.m_halfedges.clear();
    mesh.m_faces.clear();
  }
};

template <class V, class Archive>
inline void transfer(V&& value, Archive& archive) {
  KestUtil::serialize(value, archive);
  KestUtil::check_stream<std::remove_cvref_t<V>>(archive);
}

// Bytes the archive's stream still holds; streams that cannot tell count as unbounded.
template <class Archive>
inline std::size_t bytes_left(Archive& archive) {
  if constexpr (requires { archive.stream->remaining(); })
    return archive.stream->remaining();
  else
    return static_cast<std::size_t>(-1);
}

// An int32 element count of a record's own loop. A negative count, or one larger than the
// bytes left could hold at `min_size` bytes per element, is damage: it fails as a read of
// Owner before anything is sized. A cancelled transfer reads as 0.
template <class Owner, class Archive>
inline std::size_t read_element_count(Archive& archive, std::size_t min_size) {
  std::int32_t count = 0;
  transfer(count, archive);
  if (KestUtil::detail::transfer_state.stopped) return 0;
  if (count < 0 || static_cast<std::size_t>(count) > bytes_left(archive) / min_size)
    throw KestUtil::detail::read_failure<Owner>();
  return static_cast<std::size_t>(count);
}

// A u32 element count: one larger than the bytes left could hold at `min_size` bytes per
// element fails as a read of Owner before anything is sized. A skipped (cancelled) transfer
// keeps `current`, and so does a count equal to it (nothing grows).
template <class Owner, class Archive>
inline std::size_t read_u32_count(Archive& archive, std::size_t min_size, std::size_t current) {
  std::uint32_t count = static_cast<std::uint32_t>(current);
  transfer(count, archive);
  if (KestUtil::detail::transfer_state.stopped || count == current) return current;
  if (count > bytes_left(archive) / min_size) throw KestUtil::detail::read_failure<Owner>();
  return count;
}

// The id of a referenced element, -1 for none.
template <class T>
inline std::int32_t id_of(const T* element) {
  return element != nullptr ? element->id : -1;
}

// Writes an int32 count of a record's own loop; a container beyond int32 cannot be stored.
template <class Owner, class Archive>
inline void write_element_count(std::size_t count, Archive& archive) {
  if (count > 0x7FFFFFFFu) throw KestUtil::detail::write_failure<Owner>();
  const auto n = static_cast<std::int32_t>(count);
  transfer(n, archive);
}

// ---- arrays of fixed-size records ---------------------------------------------------------
// Records of one stored size are encoded and decoded straight between the elements and the
// stream's bytes, a batch at a time, instead of value by value through the serializers.

// Cursor over the bytes of one record: put/get move one value in its stored form.
class RecordBytes {
 public:
  explicit RecordBytes(char* p) : m_p(p) {}
  template <class T>
  RecordBytes& put(const T& value) {
    if constexpr (std::is_same_v<T, KestMath::Vec3Prototype<double>>) {
      put(value.x).put(value.y).put(value.z);
    } else {
      static_assert(KestUtil::detail::Primitive<T> && !std::is_same_v<T, wchar_t>);
      KestUtil::detail::encode(value, reinterpret_cast<unsigned char*>(m_p));
      m_p += KestUtil::detail::encoded_width<T>;
    }
    return *this;
  }
  char* end() const { return m_p; }

 private:
  char* m_p;
};

class RecordView {
 public:
  explicit RecordView(const char* p) : m_p(p) {}
  template <class T>
  [[gnu::always_inline]] RecordView& get(T& value) {
    if constexpr (std::is_same_v<T, KestMath::Vec3Prototype<double>>) {
      get(value.x).get(value.y).get(value.z);
    } else {
      static_assert(KestUtil::detail::Primitive<T> && !std::is_same_v<T, wchar_t>);
      KestUtil::detail::decode(reinterpret_cast<const unsigned char*>(m_p), value);
      m_p += KestUtil::detail::encoded_width<T>;
    }
    return *this;
  }
  template <class T>
  [[gnu::always_inline]] T get() {
    T value{};
    get(value);
    return value;
  }
  const char* end() const { return m_p; }

 private:
  const char* m_p;
};

inline constexpr std::size_t kRecordBatchBytes = std::size_t{64} << 10;

// Writes `count` records of `size` bytes: encode(i, RecordBytes) writes record i. A record
// that writes another number of bytes is a programming error (checked in debug builds).
template <class Owner, class Archive, class Encode>
inline void write_records(Archive& archive, std::size_t count, std::size_t size, Encode&& encode) {
  if (KestUtil::detail::transfer_stopped(archive) || count == 0) return;
  if constexpr (requires { archive.stream->reserve_more(count * size); })
    archive.stream->reserve_more(count * size);
  alignas(16) char buffer[kRecordBatchBytes];
  const std::size_t batch = size > kRecordBatchBytes ? 1 : kRecordBatchBytes / size;
  if (size > kRecordBatchBytes) throw KestUtil::detail::write_failure<Owner>();
  for (std::size_t i = 0; i < count;) {
    const std::size_t n = count - i < batch ? count - i : batch;
    char* p = buffer;
    for (std::size_t j = 0; j < n; ++j, p += size) {
      [[maybe_unused]] char* end = encode(i + j, RecordBytes(p));
      assert(end == p + size);
    }
    archive.stream->write(buffer, n * size);
    KestUtil::check_stream<Owner>(archive);
    i += n;
  }
}

// Writes one record of at most 256 bytes, as write_records does.
template <class Owner, class Archive, class Encode>
inline void write_record(Archive& archive, std::size_t size, Encode&& encode) {
  if (KestUtil::detail::transfer_stopped(archive)) return;
  char buffer[256];
  if (size > sizeof buffer) throw KestUtil::detail::write_failure<Owner>();
  [[maybe_unused]] char* end = encode(RecordBytes(buffer));
  assert(end == buffer + size);
  archive.stream->write(buffer, size);
  KestUtil::check_stream<Owner>(archive);
}

// Reads `count` records of `size` bytes: decode(i, RecordView) reads record i. Streams that
// hold their bytes hand them out in place; others are read a batch at a time. Running out of
// bytes fails as a read of Owner.
template <class Owner, class Archive, class Decode>
inline void read_records(Archive& archive, std::size_t count, std::size_t size, Decode&& decode) {
  if (KestUtil::detail::transfer_stopped(archive) || count == 0) return;
  auto& stream = *archive.stream;
  if constexpr (requires { stream.view(count * size); }) {
    if (count > stream.remaining() / size) throw KestUtil::detail::read_failure<Owner>();
    const char* p = stream.view(count * size);
    if (p == nullptr) throw KestUtil::detail::read_failure<Owner>();
    for (std::size_t i = 0; i < count; ++i, p += size) decode(i, RecordView(p));
  } else {
    if (size > kRecordBatchBytes) throw KestUtil::detail::read_failure<Owner>();
    alignas(16) char buffer[kRecordBatchBytes];
    const std::size_t batch = kRecordBatchBytes / size;
    for (std::size_t i = 0; i < count;) {
      const std::size_t n = count - i < batch ? count - i : batch;
      stream.read(buffer, n * size);
      KestUtil::check_stream<Owner>(archive);
      const char* p = buffer;
      for (std::size_t j = 0; j < n; ++j, p += size) decode(i + j, RecordView(p));
      i += n;
    }
  }
}

// Appends `count` elements made from records of `size` bytes: each element is constructed
// by default in its place and fill(element, RecordView) sets it from its record, so its
// memory is written once. Running out of bytes fails as a read of Owner; a throw keeps the
// elements appended before it.
template <class Owner, class Archive, class Container, class Fill>
inline void append_records(Archive& archive, Container& c, std::size_t count, std::size_t size,
                           Fill&& fill) {
  using T = typename Container::value_type;
  if (KestUtil::detail::transfer_stopped(archive) || count == 0) return;
  auto& stream = *archive.stream;
  if constexpr (requires { stream.view(count * size); } &&
                requires(T* slot) { c.append_constructed(count, [](T*, std::size_t) {}); }) {
    if (count > stream.remaining() / size) throw KestUtil::detail::read_failure<Owner>();
    const char* p = stream.view(count * size);
    if (p == nullptr) throw KestUtil::detail::read_failure<Owner>();
    c.append_constructed(count, [&](T* slot, std::size_t i) {
      // Default-initialised: the members' own initialisers, without clearing the whole
      // element first as value-initialisation would.
      T* element = ::new (static_cast<void*>(slot)) T;
      try {
        fill(*element, RecordView(p + i * size));
      } catch (...) {
        std::destroy_at(element);
        throw;
      }
    });
  } else {
    read_records<Owner>(archive, count, size,
                        [&](std::size_t, RecordView r) { fill(c.emplace_back(), r); });
  }
}

// Record arrays at least this long are read on all threads when their bytes lie in memory and
// a region would have a team.
inline constexpr std::size_t kRecordsSideBySide = 8192;

// append_records with a fill per thread: make_fill() gives one. Long arrays in memory are made
// on all threads, each element from its own record; the result is that of the reading in
// turn: on a failing record the elements before the first one that fails are kept, the others
// destroyed, and its exception is thrown.
template <class Owner, class Archive, class Container, class MakeFill>
inline void append_records_side_by_side(Archive& archive, Container& c, std::size_t count,
                                        std::size_t size, MakeFill&& make_fill) {
  using T = typename Container::value_type;
  auto& stream = *archive.stream;
  if constexpr (requires { stream.view(count * size); } &&
                requires(std::size_t i) {
                  c.slot(i);
                  c.append_constructed(i, [](T*, std::size_t) {});
                }) {
    if (count >= kRecordsSideBySide && KestUtil::parallel_region_has_team() &&
        !KestUtil::detail::transfer_stopped(archive)) {
      if (count > stream.remaining() / size) throw KestUtil::detail::read_failure<Owner>();
      const char* p = stream.view(count * size);
      if (p == nullptr) throw KestUtil::detail::read_failure<Owner>();
      const std::size_t first = c.size();
      c.reserve(first + count);
      std::size_t failed = count;  // the first record that fails
      std::exception_ptr failure;
      const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel
      {
        auto fill = make_fill();
#pragma omp for schedule(static)
        for (std::ptrdiff_t i = 0; i < n; ++i) {
          const auto k = static_cast<std::size_t>(i);
          // Default-initialised, as the reading in turn makes it.
          T* element = ::new (static_cast<void*>(c.slot(first + k))) T;
          try {
            fill(*element, RecordView(p + k * size));
          } catch (...) {
#pragma omp critical(quorlitex_record_failure)
            if (k < failed) {
              failed = k;
              failure = std::current_exception();
            }
          }
        }
      }
      c.append_constructed(failed, [](T*, std::size_t) {});
      if (!failure) return;
      for (std::size_t k = failed; k < count; ++k) std::destroy_at(c.slot(first + k));
      std::rethrow_exception(failure);
    }
  }
  append_records<Owner>(archive, c, count, size, make_fill());
}

// ---- records read whole from bytes in memory ----------------------------------------------
// A stream that holds its bytes lets a record be measured before any of it is read. When
// the whole record is there, it is decoded straight from the bytes into the same values the
// field by field reading gives; a record that runs past the end is left to that reading, so
// that it fails alike. Lists long enough to be polled for cancelling on the way are left to
// it too.

template <class Archive>
concept ReadsInPlace = KestUtil::ReadingArchive<Archive> &&
                       KestUtil::detail::ViewableInput<KestUtil::archive_stream_t<Archive>> &&
                       KestUtil::detail::HoldsItsBytes<KestUtil::archive_stream_t<Archive>>;

// Walks the layout of a record over the bytes ahead without reading them.
class RecordMeasure {
 public:
  template <class Stream>
  explicit RecordMeasure(const Stream& stream)
      : m_p(stream.data() + stream.position()), m_left(stream.remaining()) {}

  // n bytes of fixed fields; false when fewer are left.
  bool fixed(std::size_t n) {
    if (n > m_left - m_used) return false;
    m_used += n;
    return true;
  }
  // A u32 count of elements of `width` bytes, then the elements; false when they run past
  // the end or there are more than `limit`. Inlined, so that the division by a constant
  // width becomes a multiplication.
  [[gnu::always_inline]] bool counted(std::size_t width, std::size_t limit) {
    std::uint32_t count = 0;
    if (!peek(count) || count > limit || count > (m_left - m_used - 4) / width) return false;
    m_used += 4 + std::size_t{count} * width;
    return true;
  }
  // A bool flag byte, then, when it is not 0, a u32 count of elements of `width` bytes and
  // the elements.
  bool optional_counted(std::size_t width, std::size_t limit) {
    if (m_used == m_left) return false;
    if (m_p[m_used++] == 0) return true;
    return counted(width, limit);
  }
  // A bool flag byte, then, when it is not 0, n bytes of fixed fields.
  bool optional_fixed(std::size_t n) {
    if (m_used == m_left) return false;
    if (m_p[m_used++] == 0) return true;
    return fixed(n);
  }
  // A u32 count of at most `limit` records that follow, each to be measured in turn.
  bool count(std::size_t limit, std::uint32_t& count) {
    if (!peek(count) || count > limit) return false;
    m_used += 4;
    return true;
  }
  std::size_t size() const { return m_used; }

 private:
  bool peek(std::uint32_t& value) const {
    if (m_left - m_used < 4) return false;
    RecordView(m_p + m_used).get(value);
    return true;
  }

  const char* m_p;
  std::size_t m_left;
  std::size_t m_used = 0;
};

// Elements of a u32-counted list read in place: no more than the readers take between two
// polls, so that no poll is skipped.
template <class Elem>
inline constexpr std::size_t kInPlaceLimit = KestUtil::detail::poll_block<Elem>;

// A u32-counted list of ints from `r`, each inserted into `set` as the set reader does.
inline void insert_counted(std::set<int>& set, RecordView& r) {
  const auto count = r.get<std::uint32_t>();
  for (std::uint32_t i = 0; i < count; ++i) set.emplace_hint(set.end(), r.get<std::int32_t>());
}
inline void insert_counted(KestUtil::SmallIdSet& set, RecordView& r) {
  const auto count = r.get<std::uint32_t>();
  const char* p = r.end();
  const KestUtil::detail::ImageIterator<int> first(p);
  set.insert(first, first + static_cast<std::ptrdiff_t>(count));
  r = RecordView(p + std::size_t{count} * 4);
}

// A u32-counted list of ints from `r` in place of `list`'s contents.
inline void assign_counted(std::vector<int>& list, RecordView& r) {
  const auto count = r.get<std::uint32_t>();
  const char* p = r.end();
  const KestUtil::detail::ImageIterator<int> first(p);
  list.assign(first, first + static_cast<std::ptrdiff_t>(count));
  r = RecordView(p + std::size_t{count} * 4);
}

// Surface record: type, origin, axis, radius, second radius, reversed, faces, index,
// attribute, component, part, local index, net, reference, source ids. Its bytes from the
// stream's position on, 0 when the bytes ahead do not hold it whole.
template <class Stream>
inline std::size_t measure_surface(const Stream& stream) {
  RecordMeasure measure(stream);
  if (!measure.fixed(69) || !measure.counted(4, kInPlaceLimit<int>) || !measure.fixed(48) ||
      !measure.counted(4, kInPlaceLimit<int>))
    return 0;
  return measure.size();
}

// A measured surface record from its bytes at `p`; returns the end of its bytes.
inline const char* fill_surface(KestGeometry::AnalyticalSurfaceData& s, const char* p) {
  RecordView r(p);
  r.get(s.type).get(s.origin).get(s.axis).get(s.radius).get(s.second_radius).get(s.reversed);
  insert_counted(s.faces, r);
  r.get(s.index).get(s.attribute).get(s.component).get(s.part).get(s.local_index).get(s.net)
      .get(s.reference);
  insert_counted(s.source_ids, r);
  return r.end();
}

// A surface record read in place; false, with nothing read, when the bytes ahead do not hold
// it whole.
template <class Archive>
inline bool read_surface_in_place(KestGeometry::AnalyticalSurfaceData& s, Archive& archive) {
  auto& stream = *archive.stream;
  const std::size_t size = measure_surface(stream);
  if (size == 0) return false;
  fill_surface(s, stream.view(size));
  return true;
}

// Component record: own name (when `with_name`, from the name format on), part, assembly,
// vector, transformation, surface ids, related ids, related components, box. Its bytes from
// the stream's position on, 0 when the bytes ahead do not hold it whole.
template <class Stream>
inline std::size_t measure_component(const Stream& stream, bool with_name) {
  RecordMeasure measure(stream);
  if ((with_name && !measure.optional_counted(1, kInPlaceLimit<char>)) || !measure.fixed(160) ||
      !measure.counted(4, kInPlaceLimit<int>) || !measure.counted(4, kInPlaceLimit<int>) ||
      !measure.counted(4, kInPlaceLimit<int>) || !measure.fixed(48))
    return 0;
  return measure.size();
}

// A measured component record from its bytes at `p`; returns the end of its bytes.
inline const char* fill_component(KestGeometry::KestComponent& c, const char* p, bool with_name) {
  RecordView r(p);
  if (with_name) {
    if (r.get<std::uint8_t>() != 0) {
      const auto length = r.get<std::uint32_t>();
      c.name.emplace(r.end(), length);
      r = RecordView(r.end() + length);
    } else {
      c.name.reset();
    }
  }
  r.get(c.part_index).get(c.parent_assembly).get(c.aux_vector);
  for (double& d : c.transformation.elements()) r.get(d);
  assign_counted(c.surface_ids, r);
  insert_counted(c.related_ids, r);
  insert_counted(c.related_components, r);
  KestMath::BoundingBox& b = c.bounding_box;
  r.get(b.xmin).get(b.xmax).get(b.ymin).get(b.ymax).get(b.zmin).get(b.zmax);
  return r.end();
}

// A component record read in place; false, with nothing read, when the bytes ahead do not
// hold it whole.
template <class Archive>
inline bool read_component_in_place(KestGeometry::KestComponent& c, Archive& archive,
                                    bool with_name) {
  auto& stream = *archive.stream;
  const std::size_t size = measure_component(stream, with_name);
  if (size == 0) return false;
  fill_component(c, stream.view(size), with_name);
  return true;
}

// A vector of int pairs in place of `list`'s contents; false, with nothing read, when the
// transfer is stopped or the bytes ahead do not hold the vector whole.
template <class Archive>
inline bool read_pairs_in_place(std::vector<std::pair<int, int>>& list, Archive& archive) {
  if (KestUtil::detail::transfer_stopped(archive)) return false;
  auto& stream = *archive.stream;
  RecordMeasure measure(stream);
  if (!measure.counted(8, kInPlaceLimit<std::pair<int, int>>)) return false;
  RecordView r(stream.view(measure.size()));
  list.resize(r.get<std::uint32_t>());
  for (auto& [first, second] : list) r.get(first).get(second);
  return true;
}

// Records of a vector read as read_appending reads them (an empty vector, the count vouched
// for by the bytes left), in two passes: this thread walks the records in order, asking the
// polls where read_appending asks them and measuring each (`measure`, 0 when the bytes ahead
// do not hold the record whole), while helper threads fill the records measured from their
// bytes (`fill`), a piece at a time as the walk passes it, and this thread joins them once
// the walk ends; then the first record that does not measure, with those after it, is read
// in turn from there. No poll is asked off this thread. Whatever ends the read, the vector
// has the elements read_appending leaves: all `count` made, those not read left as made.
inline constexpr std::size_t kRecordsPerFillPiece = 256;
inline constexpr std::size_t kFillHelpers = 3;

template <class Elem, class Archive, class Measure, class Fill>
void read_measured_side_by_side(std::vector<Elem>& c, std::size_t count, Archive& archive,
                                const Measure& measure, const Fill& fill) {
  using KestUtil::detail::poll_block;
  auto& stream = *archive.stream;
  // Where each piece's first record begins: a piece's records follow one another. A piece is
  // made once the walk has measured it whole, the last once the walk has ended.
  std::vector<const char*> pieces(count / kRecordsPerFillPiece + 1);
  std::size_t measured = 0;
  bool stopped = false;
  Elem* records = nullptr;
  // Where the walk ended, set before the last piece is made.
  std::atomic<std::size_t> walk_end{std::numeric_limits<std::size_t>::max()};
  const auto walk = [&](const auto& made) {
    const KestUtil::ScopeGuard end([&] {
      walk_end.store(measured, std::memory_order_relaxed);
      made((measured + kRecordsPerFillPiece - 1) / kRecordsPerFillPiece);
    });
    c.resize(count);  // made here while the helpers wake
    records = c.data();
    for (; measured < count; ++measured) {
      if (measured != 0 && measured % poll_block<Elem> == 0 &&
          KestUtil::detail::block_poll(archive)) {
        stopped = true;
        break;
      }
      const std::size_t size = measure(stream);
      if (size == 0) break;
      const char* bytes = stream.view(size);
      if (measured % kRecordsPerFillPiece == 0) {
        if (measured != 0) made(measured / kRecordsPerFillPiece);
        pieces[measured / kRecordsPerFillPiece] = bytes;
      }
    }
  };
  // Pieces made during the walk are whole; the last ends where the walk ended.
  KestUtil::share_pieces_as_made(
      std::min(kFillHelpers, count / kRecordsPerFillPiece), walk, [&](std::size_t k) {
        const std::size_t end =
            std::min((k + 1) * kRecordsPerFillPiece, walk_end.load(std::memory_order_relaxed));
        const char* p = pieces[k];
        for (std::size_t i = k * kRecordsPerFillPiece; i < end; ++i) p = fill(records[i], p);
      });
  if (stopped) return;
  // The poll at `measured` has been asked; the records from there are read in turn.
  for (std::size_t i = measured; i < count; ++i) {
    if (i != measured && i % poll_block<Elem> == 0 && KestUtil::detail::block_poll(archive)) return;
    KestUtil::Serializer<Elem, Archive>{}(c[i], archive);
    KestUtil::check_stream<Elem>(archive);
  }
}

// `count` records into the empty vector `c`, whose count the bytes left vouch for: all made
// first, then read in turn by index (fresh room taken by one pass of stores is far cheaper
// than by making each element just before it is read). Polls fall where read_elements polls;
// whatever ends the read, the vector has the `count` elements read_elements leaves.
template <class Elem, class Archive>
void read_made_first(std::vector<Elem>& c, std::size_t count, Archive& archive) {
  using KestUtil::detail::poll_block;
  c.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0 && i % poll_block<Elem> == 0 && KestUtil::detail::block_poll(archive)) return;
    KestUtil::Serializer<Elem, Archive>{}(c[i], archive);
    KestUtil::check_stream<Elem>(archive);
  }
}

// A vector of records, read as its serializer reads it; records measured and then filled side
// by side (read_measured_side_by_side) where they are at least `side_by_side_from`, the vector
// is empty and the bytes left vouch for the count; fewer such records are made first and read
// in turn (read_made_first).
template <class Elem, class Archive, class Measure, class Fill>
void read_record_vector(std::vector<Elem>& c, Archive& archive, std::size_t side_by_side_from,
                        const Measure& measure, const Fill& fill) {
  using namespace KestUtil::detail;
  if constexpr (!ReadsInPlace<Archive>) {
    transfer(c, archive);
  } else {
    // As the vector's serializer, then the check that transfer adds.
    [&] {
      if (transfer_stopped(archive)) return;
      TransferScope<Archive> scope(archive);
      const std::size_t count = read_count(archive);
      const bool vouched =
          c.empty() && count <= archive.stream->remaining() / KestUtil::MinEncodedSize<Elem>::value;
      if (vouched && count >= side_by_side_from)
        read_measured_side_by_side(c, count, archive, measure, fill);
      else if (vouched)
        read_made_first(c, count, archive);
      else
        read_elements<Elem>(c, count, archive);
      if (transfer_state.stopped) return;
      KestUtil::check_stream<std::vector<Elem>>(archive);
    }();
    KestUtil::check_stream<std::vector<Elem>>(archive);
  }
}

// Stored sizes of the editable mesh's elements.
inline constexpr std::size_t kDequeVertexSize = 32;
inline constexpr std::size_t kDequeHalfedgeSize = 25;
inline constexpr std::size_t kDequeFaceSize = 52;

}  // namespace records_detail

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PartAttribute, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PartAttribute>
  void operator()(V& a, Archive& archive) const {
    serialize_fields(a, archive, a.key, a.value);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::AnalyticalSurfaceData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::AnalyticalSurfaceData>
  void operator()(V& s, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    if constexpr (QuorlitexCore::IO::records_detail::ReadsInPlace<Archive>) {
      if (QuorlitexCore::IO::records_detail::read_surface_in_place(s, archive)) return;
    }
    transfer(s.type, archive);
    transfer(s.origin, archive);
    transfer(s.axis, archive);
    transfer(s.radius, archive);
    transfer(s.second_radius, archive);
    transfer(s.reversed, archive);
    transfer(s.faces, archive);
    transfer(s.index, archive);
    transfer(s.attribute, archive);
    transfer(s.component, archive);
    transfer(s.part, archive);
    transfer(s.local_index, archive);
    transfer(s.net, archive);
    transfer(s.reference, archive);
    transfer(s.source_ids, archive);
    check_stream<KestGeometry::AnalyticalSurfaceData>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::BrepSurfaceData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::BrepSurfaceData>
  void operator()(V& s, Archive& archive) const {
    using Base = std::conditional_t<std::is_const_v<V>, const KestGeometry::AnalyticalSurfaceData,
                                    KestGeometry::AnalyticalSurfaceData>;
    Serializer<KestGeometry::AnalyticalSurfaceData, Archive>{}(static_cast<Base&>(s), archive);
    check_stream<KestGeometry::BrepSurfaceData>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::SpecialElectricEdge, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::SpecialElectricEdge>
  void operator()(V& e, Archive& archive) const {
    serialize_fields(e, archive, e.halfedge_id, e.component_index, e.surface_tag);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessVertex, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessVertex>
  void operator()(V& v, Archive& archive) const {
    serialize_fields(v, archive, v.position, v.halfedge);
  }
};

// Stored order: next, prev, twin, generator, origin, face, related.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessEdgeWithNeighbors, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessEdgeWithNeighbors>
  void operator()(V& e, Archive& archive) const {
    serialize_fields(e, archive, e.next, e.prev, e.twin, e.generator, e.origin, e.face, e.related);
  }
};

// Stored order: surface type, normal, part, component, attribute, partner, surface, first,
// inner loops.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessFaceWithNeighbor, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessFaceWithNeighbor>
  void operator()(V& f, Archive& archive) const {
    serialize_fields(f, archive, f.surface_type, f.normal, f.part, f.component, f.attribute,
                     f.partner, f.surface, f.first, f.inner_loops);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessState3Mesh, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessState3Mesh>
  void operator()(V& m, Archive& archive) const {
    serialize_fields(m, archive, m.vertices, m.halfedges, m.faces, m.surfaces,
                     m.special_electric_edges);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestAssembly, Archive> {
  void operator()(KestGeometry::KestAssembly& a, Archive& archive) const
      requires ReadingArchive<Archive> {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    int index = a.index();
    transfer(index, archive);
    a.set_index(index);
    std::string name;
    transfer(name, archive);
    a.set_name(name);
    transfer(a.m_transformation, archive);
    transfer(a.m_attributes, archive);
    bool root = a.is_root();
    transfer(root, archive);
    a.set_root(root);
    std::string second;
    transfer(second, archive);
    a.set_second_name(second);
    transfer(a.m_children, archive);
    transfer(a.m_part_indices, archive);
    transfer(a.m_component_indices, archive);
    check_stream<KestGeometry::KestAssembly>(archive);
  }

  void operator()(const KestGeometry::KestAssembly& a, Archive& archive) const
      requires WritingArchive<Archive> {
    serialize_fields(a, archive, a.m_index, a.m_name, a.m_transformation, a.m_attributes,
                     a.m_is_root, a.m_second_name, a.m_children, a.m_part_indices,
                     a.m_component_indices);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestComponent, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::KestComponent>
  void operator()(V& c, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    const bool with_name = archive.version >= QuorlitexCore::IO::kComponentNameFormat;
    if constexpr (QuorlitexCore::IO::records_detail::ReadsInPlace<Archive>) {
      if (QuorlitexCore::IO::records_detail::read_component_in_place(c, archive, with_name))
        return;
    }
    if (with_name) transfer(c.name, archive);
    transfer(c.part_index, archive);
    transfer(c.parent_assembly, archive);
    transfer(c.aux_vector, archive);
    transfer(c.transformation, archive);
    transfer(c.surface_ids, archive);
    transfer(c.related_ids, archive);
    transfer(c.related_components, archive);
    transfer(c.bounding_box, archive);
    check_stream<KestGeometry::KestComponent>(archive);
  }
};

// Editable mesh: initialized flag, state, counts V, H, F, the elements with references as
// ids, then the surfaces. Reading sizes the deques first, so references may point forward.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::DequeMesh, Archive> {
  using Mesh = KestGeometry::DequeMesh;

  void operator()(Mesh& m, Archive& archive) const requires ReadingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    using QuorlitexCore::IO::kDequeSubscriptText;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(m.m_initialized, archive);
    transfer(m.m_state, archive);
    // Each count is checked against the bytes left after the counts still to come.
    const std::size_t v = read_element_count<Mesh>(archive, kDequeVertexSize);
    const std::size_t h = read_element_count<Mesh>(archive, kDequeHalfedgeSize);
    const std::size_t f = read_element_count<Mesh>(archive, kDequeFaceSize);
    if (v * kDequeVertexSize + h * kDequeHalfedgeSize + f * kDequeFaceSize > bytes_left(archive))
      throw detail::read_failure<Mesh>();
    // Each element is made once, in its place, from its record. References may name elements
    // made later, whose places exist once the room is taken; a read that does not make every
    // element leaves the mesh without elements, so that none refers to a missing one.
    m.m_vertices.clear();
    m.m_halfedges.clear();
    m.m_faces.clear();
    ElementsKeptIfComplete<Mesh> guard{m};
    m.m_vertices.reserve(v);
    m.m_halfedges.reserve(h);
    m.m_faces.reserve(f);
    QuorlitexCore::IO::SlotFinder vertex_at(m.m_vertices, v, kDequeSubscriptText);
    QuorlitexCore::IO::SlotFinder halfedge_at(m.m_halfedges, h, kDequeSubscriptText);
    QuorlitexCore::IO::SlotFinder face_at(m.m_faces, f, kDequeSubscriptText);
    // Each thread looks places up with finders of its own.
    append_records_side_by_side<Mesh>(archive, m.m_vertices, v, kDequeVertexSize, [&] {
      return [halfedge_at](KestGeometry::DequeVertex& vertex, RecordView r) mutable {
        r.get(vertex.id).get(vertex.position);
        if (const auto he = r.get<std::int32_t>(); he != -1) vertex.halfedge = halfedge_at(he);
      };
    });
    append_records_side_by_side<Mesh>(archive, m.m_halfedges, h, kDequeHalfedgeSize, [&] {
      return [vertex_at, halfedge_at, face_at](KestGeometry::DequeHalfedge& e,
                                               RecordView r) mutable {
        r.get(e.id);
        const auto origin = r.get<std::int32_t>(), twin = r.get<std::int32_t>(),
                   next = r.get<std::int32_t>(), prev = r.get<std::int32_t>(),
                   face = r.get<std::int32_t>();
        if (origin != -1) e.origin = vertex_at(origin);
        if (twin != -1) e.twin = halfedge_at(twin);
        if (next != -1) e.next = halfedge_at(next);
        if (prev != -1) e.prev = halfedge_at(prev);
        if (face != -1) e.face = face_at(face);
        r.get(e.generator);
      };
    });
    // id, first, normal, surface, attribute, part, surface type, loop count, then the loops
    const auto fill_face = [&](KestGeometry::DequeFace& face, RecordView r) {
      r.get(face.id);
      if (const auto first = r.get<std::int32_t>(); first != -1) face.first = halfedge_at(first);
      r.get(face.normal).get(face.surface).get(face.attribute).get(face.part)
          .get(face.surface_type);
    };
    const auto read_loops = [&](KestGeometry::DequeFace& face) {
      const std::size_t loops = read_element_count<Mesh>(archive, 4);
      face.inner_loops.reserve(loops);
      read_records<Mesh>(archive, loops, 4, [&](std::size_t, RecordView r) {
        face.inner_loops.push_back(halfedge_at(r.get<std::int32_t>()));
      });
    };
    if constexpr (requires { archive.stream->view(std::size_t{0}); }) {
      // Straight from the stream's bytes: a face's fixed part and its loops in turn.
      auto& stream = *archive.stream;
      m.m_faces.append_constructed(f, [&](KestGeometry::DequeFace* slot, std::size_t) {
        const char* p = stream.view(kDequeFaceSize - 4);
        if (p == nullptr) throw detail::read_failure<Mesh>();
        const char* count = stream.view(4);
        if (count == nullptr) throw detail::read_failure<std::int32_t>();
        const auto loops = RecordView(count).get<std::int32_t>();
        if (loops < 0 || static_cast<std::size_t>(loops) > stream.remaining() / 4)
          throw detail::read_failure<Mesh>();
        auto* face = ::new (static_cast<void*>(slot)) KestGeometry::DequeFace;
        try {
          fill_face(*face, RecordView(p));
          if (loops != 0) {
            const char* q = stream.view(static_cast<std::size_t>(loops) * 4);
            face->inner_loops.reserve(static_cast<std::size_t>(loops));
            for (std::int32_t k = 0; k < loops; ++k, q += 4)
              face->inner_loops.push_back(halfedge_at(RecordView(q).get<std::int32_t>()));
          }
        } catch (...) {
          std::destroy_at(face);
          throw;
        }
      });
    } else {
      for (std::size_t i = 0; i < f; ++i) {
        KestGeometry::DequeFace& face = m.m_faces.emplace_back();
        read_records<Mesh>(archive, 1, kDequeFaceSize - 4,
                           [&](std::size_t, RecordView r) { fill_face(face, r); });
        read_loops(face);
      }
    }
    if (m.m_vertices.size() != v || m.m_halfedges.size() != h || m.m_faces.size() != f) return;
    guard.complete = true;
    transfer(m.m_surfaces, archive);
    check_stream<Mesh>(archive);
  }

  void operator()(const Mesh& m, Archive& archive) const requires WritingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(m.m_initialized, archive);
    transfer(m.m_state, archive);
    write_element_count<Mesh>(m.m_vertices.size(), archive);
    write_element_count<Mesh>(m.m_halfedges.size(), archive);
    write_element_count<Mesh>(m.m_faces.size(), archive);
    write_records<Mesh>(archive, m.m_vertices.size(), kDequeVertexSize,
                        [&](std::size_t i, RecordBytes r) {
      const KestGeometry::DequeVertex& vertex = m.m_vertices[i];
      return r.put(vertex.id).put(vertex.position).put(id_of(vertex.halfedge)).end();
    });
    write_records<Mesh>(archive, m.m_halfedges.size(), kDequeHalfedgeSize,
                        [&](std::size_t i, RecordBytes r) {
      const KestGeometry::DequeHalfedge& e = m.m_halfedges[i];
      return r.put(e.id).put(id_of(e.origin)).put(id_of(e.twin)).put(id_of(e.next))
          .put(id_of(e.prev)).put(id_of(e.face)).put(e.generator).end();
    });
    for (const KestGeometry::DequeFace& face : m.m_faces) {
      // The face's fixed part ends with its loop count.
      write_record<Mesh>(archive, kDequeFaceSize, [&](RecordBytes r) {
        if (face.inner_loops.size() > 0x7FFFFFFFu) throw detail::write_failure<Mesh>();
        return r.put(face.id).put(id_of(face.first)).put(face.normal).put(face.surface)
            .put(face.attribute).put(face.part).put(face.surface_type)
            .put(static_cast<std::int32_t>(face.inner_loops.size())).end();
      });
      write_records<Mesh>(archive, face.inner_loops.size(), 4, [&](std::size_t i, RecordBytes r) {
        return r.put(id_of(face.inner_loops[i])).end();
      });
    }
    transfer(m.m_surfaces, archive);
    check_stream<Mesh>(archive);
  }
};

// Part: name, id, import root, tag, type, initialized flag, attributes, a computed board
// byte (skipped on reading), component indices, mesh.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestPart, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::KestPart>
  void operator()(V& p, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(p.name, archive);
    transfer(p.id, archive);
    transfer(p.import_root, archive);
    transfer(p.tag, archive);
    transfer(p.type, archive);
    transfer(p.initialized, archive);
    transfer(p.attributes, archive);
    std::uint8_t board = 0;
    if constexpr (WritingArchive<Archive>) board = p.is_ecad_or_ecad_component() ? 1 : 0;
    transfer(board, archive);
    transfer(p.component_indices, archive);
    transfer(p.mesh, archive);
    check_stream<KestGeometry::KestPart>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaLayer, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaLayer>
  void operator()(V& l, Archive& archive) const {
    serialize_fields(l, archive, l.component, l.name, l.second_text);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaClass, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaClass>
  void operator()(V& c, Archive& archive) const {
    serialize_fields(c, archive, c.name);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaNet, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaNet>
  void operator()(V& n, Archive& archive) const {
    serialize_fields(n, archive, n.name, n.net_class, n.pairs);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaDrill, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaDrill>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.pairs);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaMeshData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaMeshData>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.layers, d.net_classes, d.nets, d.drills);
  }
};

// Smallest encodings, for counts checked against the bytes left.
template <>
struct MinEncodedSize<KestGeometry::AnalyticalSurfaceData>
    : std::integral_constant<std::size_t, 125> {};
template <>
struct MinEncodedSize<KestGeometry::BrepSurfaceData> : std::integral_constant<std::size_t, 125> {};
template <>
struct MinEncodedSize<KestGeometry::SpecialElectricEdge>
    : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessVertex> : std::integral_constant<std::size_t, 28> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessEdgeWithNeighbors>
    : std::integral_constant<std::size_t, 25> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessFaceWithNeighbor>
    : std::integral_constant<std::size_t, 56> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessState3Mesh>
    : std::integral_constant<std::size_t, 20> {};
template <>
struct MinEncodedSize<KestGeometry::KestAssembly> : std::integral_constant<std::size_t, 157> {};
template <>
struct MinEncodedSize<KestGeometry::KestComponent> : std::integral_constant<std::size_t, 220> {};
template <>
struct MinEncodedSize<KestGeometry::KestPart> : std::integral_constant<std::size_t, 51> {};
template <>
struct MinEncodedSize<KestECAD::EdaLayer> : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestECAD::EdaClass> : std::integral_constant<std::size_t, 4> {};
template <>
struct MinEncodedSize<KestECAD::EdaNet> : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestECAD::EdaDrill> : std::integral_constant<std::size_t, 4> {};

template <>
struct TypeName<KestGeometry::AnalyticalSurfaceData>
    : NamedAs<"class KestGeometry::AnalyticalSurfaceData"> {};
template <>
struct TypeName<KestGeometry::BrepSurfaceData> : NamedAs<"class KestGeometry::BrepSurfaceData"> {};
template <>
struct TypeName<KestGeometry::SpecialElectricEdge>
    : NamedAs<"struct KestGeometry::SpecialElectricEdge"> {};
template <>
struct TypeName<KestGeometry::PointerlessVertex>
    : NamedAs<"struct KestGeometry::PointerlessVertex"> {};
template <>
struct TypeName<KestGeometry::PointerlessEdgeWithNeighbors>
    : NamedAs<"struct KestGeometry::PointerlessEdgeWithNeighbors"> {};
template <>
struct TypeName<KestGeometry::PointerlessFaceWithNeighbor>
    : NamedAs<"struct KestGeometry::PointerlessFaceWithNeighbor"> {};
template <>
struct TypeName<KestGeometry::PointerlessState3Mesh>
    : NamedAs<"struct KestGeometry::PointerlessState3Mesh"> {};
template <>
struct TypeName<KestGeometry::KestAssembly> : NamedAs<"class KestGeometry::KestAssembly"> {};
template <>
struct TypeName<KestGeometry::KestComponent> : NamedAs<"struct KestGeometry::KestComponent"> {};
template <>
struct TypeName<KestGeometry::DequeMesh> : NamedAs<"class KestGeometry::DequeMesh"> {};
template <>
struct TypeName<KestECAD::EdaLayer> : NamedAs<"struct KestECAD::EdaLayer"> {};
template <>
struct TypeName<KestECAD::EdaClass> : NamedAs<"struct KestECAD::EdaClass"> {};
template <>
struct TypeName<KestECAD::EdaNet> : NamedAs<"struct KestECAD::EdaNet"> {};
template <>
struct TypeName<KestECAD::EdaDrill> : NamedAs<"struct KestECAD::EdaDrill"> {};
template <>
struct TypeName<KestECAD::EdaMeshData> : NamedAs<"class KestECAD::EdaMeshData"> {};

}  // namespace KestUtil
