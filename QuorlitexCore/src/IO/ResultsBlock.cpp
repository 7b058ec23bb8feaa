/*
 * Reads and writes the block of computed results: for each domain and configuration its paths,
 * parameter limits and comments, then the report layout, the current filter state and the saved
 * filter lists. read_results_block fills a session directly; read_results_content fills a separate
 * content object that apply_results_content later moves into a session. Both go through
 * read_results_into, which works down to the single records. The bytes carry no field tags, so
 * each reader must match its writer's order, and reading branches on the archive's version for
 * older layouts. A shared transfer state tells the functions when to stop.
 */
#include "QuorlitexCore/src/IO/ResultsBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/PathCommentRecords.h"
#include "QuorlitexCore/src/IO/PathFilterRecords.h"
#include "QuorlitexCore/src/IO/PathViewRecords.h"
#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/events/ScopeGuard.h"

namespace KestUtil {

template <>
struct TypeName<KestElectrics::PathSegment> : NamedAs<"struct KestElectrics::PathSegment"> {};
template <>
struct TypeName<KestElectrics::ContextPath> : NamedAs<"struct KestElectrics::ContextPath"> {};
template <>
struct TypeName<QuorlitexCore::ElectricNetInfo> : NamedAs<"struct QuorlitexCore::ElectricNetInfo"> {
};
template <>
struct TypeName<QuorlitexCore::PathDetails> : NamedAs<"struct QuorlitexCore::PathDetails"> {};
template <>
struct TypeName<QuorlitexCore::PathResult> : NamedAs<"struct QuorlitexCore::PathResult"> {};
template <>
struct TypeName<QuorlitexCore::ComputationResults>
    : NamedAs<"struct QuorlitexCore::ComputationResults"> {};
template <>
struct TypeName<QuorlitexCore::ComputedSourceTargetParameterStorage>
    : NamedAs<"class QuorlitexCore::ComputedSourceTargetParameterStorage"> {};
template <>
struct TypeName<QuorlitexCore::ComputedSourceTargetParameterStorage::StorageEntry>
    : NamedAs<"struct QuorlitexCore::ComputedSourceTargetParameterStorage::StorageEntry"> {};
template <>
struct TypeName<QuorlitexCore::DomainConfigKey> : NamedAs<"struct QuorlitexCore::DomainConfigKey"> {
};
template <>
struct TypeName<QuorlitexCore::DomainConfigKeyHash>
    : NamedAs<"struct QuorlitexCore::DomainConfigKeyHash"> {};

// Two points of three doubles (24 bytes each) and two 4-byte primitives: 24 + 24 + 4 + 4 = 56.
// kSegmentSize must stay equal to it.
template <>
struct MinEncodedSize<KestElectrics::PathSegment> : std::integral_constant<std::size_t, 56> {};
// Declares that a segment in memory has the same bytes as a stored one, so lists can be copied as
// a block. A change to the struct's fields, their order or padding breaks this.
template <>
struct MemoryImageEncoding<KestElectrics::PathSegment> : std::true_type {};

// start, end, start primitive, end primitive.
template <class Archive>
struct Serializer<KestElectrics::PathSegment, Archive> {
  template <class V>
  void operator()(V& s, Archive& archive) const {
    serialize_fields(s, archive, s.start, s.end, s.start_primitive, s.end_primitive);
  }
};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

namespace {

using records_detail::transfer;

bool stopped() { return KestUtil::detail::transfer_state.stopped; }

// Outside a transfer: asks the poll; inside: the transfer's answer.
bool skipping(BlockInputArchive& a) { return KestUtil::detail::transfer_stopped(a); }

// Smallest stored records, for bounding counts before anything is sized.
constexpr std::size_t kSegmentSize = 56;
// An entity and the presence byte of an absent layer.
constexpr std::size_t kMinConductorSize = 4 + 1;
constexpr std::size_t kMinCommentSize = KestUtil::MinEncodedSize<PathComment>::value;
// Groove width, limit and extended limit, each a double.
constexpr std::size_t kStorageEntrySize = 3 * 8;
// An empty map is stored as its zero count.
constexpr std::size_t kMinStorageMapSize = 4;
constexpr std::size_t kKeySize = 8;
// Seven empty sets, level, two absent distances, two empty sets, two comment
// specifications, components, type, empty name.
constexpr std::size_t kMinFilterStateSize = 7 * 4 + 8 + 2 + 2 * 4 + 2 * 5 + 4 + 4 + 4;

// Paths written between two polls of the cancel state.
constexpr std::size_t kPathsPerPoll = 64;

// A path's parts live in their own allocations, which a large session rarely has in the
// cache: they are fetched a few paths ahead of their writing.
constexpr std::size_t kPathsAhead = 4;

// The first 512 bytes. An instruction of its own: GCC drops __builtin_prefetch here.
void prefetch_bytes(const void* data, std::size_t size) {
  // Caps the work at eight cache lines per list. A list of 100 bytes fetches two lines, at offsets
  // 0 and 64; an empty list fetches none, so its data pointer is not used.
  constexpr std::size_t kLine = 64, kMaxBytes = 512;
  const char* p = static_cast<const char*>(data);
  for (std::size_t at = 0; at < size && at < kMaxBytes; at += kLine) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(p[at]));
#else
    __builtin_prefetch(p + at);
#endif
  }
}

// Reads the list pointers out of the path record itself, so that record should be in the cache by
// now; the writer fetches it some steps earlier.
void prefetch_path(const PathResult& p) {
  prefetch_bytes(p.path.segments.data(), p.path.segments.size() * sizeof(KestElectrics::PathSegment));
  prefetch_bytes(p.details.conductors.data(), p.details.conductors.size() * sizeof(ElectricNetInfo));
  prefetch_bytes(p.comment_ids.data(), p.comment_ids.size() * sizeof(std::uint32_t));
  prefetch_bytes(p.views.views.data(), p.views.views.size() * sizeof(View3D::PathView));
}

// Gives 68 bytes, or 72 once the product version is stored. The value must not exceed the shortest
// real record, or a valid count of short paths would look too large for the bytes left.
std::size_t min_path_size(int version) {
  // ends 16, path 20, violation 4, details 13, comment ids 4, views 6, similar 1, id 4
  return 68 + (version >= kPathProductVersionFormat ? 4 : 0);
}

// Gives 32 bytes, or 40 for the formats that still end with the obsolete 8-byte field. The 16 for
// the storage are its map count and the index.
std::size_t min_results_size(int version) {
  // paths 4, next path id 4, storage 16, comments 4, next comment id 4
  return 32 + (version < kResultsWithoutObsoleteFormat ? 8 : 0);
}

void read_key(DomainConfigKey& key, BlockInputArchive& a) {
  transfer(key.domain, a);
  transfer(key.config, a);
  KestUtil::check_stream<DomainConfigKey>(a);
}

// The braces turn a wider key field into a compile error instead of a silent cut to 32 bits.
void write_key(const DomainConfigKey& key, BlockOutputArchive& a) {
  transfer(std::int32_t{key.domain}, a);
  transfer(std::int32_t{key.config}, a);
}

// ---- path geometry and details -------------------------------------------------------------

void read_context_path(KestElectrics::ContextPath& path, BlockInputArchive& a) {
  // Read into a local first: older formats store a length too, so its bytes must be taken, but
  // whether it is used is decided after the segments are in.
  double length = path.length;
  transfer(length, a);
  transfer(path.groove_width, a);
  const std::size_t count = records_detail::read_u32_count<std::vector<KestElectrics::PathSegment>>(
      a, kSegmentSize, path.segments.size());
  if (!stopped())
    KestUtil::detail::read_elements<KestElectrics::PathSegment>(path.segments, count, a);
  KestUtil::check_stream<std::vector<KestElectrics::PathSegment>>(a);
  // After a stop the segments may be incomplete, so the old length stays rather than one summed
  // over part of a path.
  if (stopped()) return;
  // Formats before kStoredPathLengthFormat get the length computed from the segments, and the
  // stored value is dropped.
  path.length = a.version >= kStoredPathLengthFormat ? length : path_length(path.segments);
  KestUtil::check_stream<KestElectrics::ContextPath>(a);
}

void write_context_path(const KestElectrics::ContextPath& path, BlockOutputArchive& a) {
  transfer(path.length, a);
  transfer(path.groove_width, a);
  KestUtil::detail::write_count(path.segments, a);
  KestUtil::detail::write_elements<KestElectrics::PathSegment>(path.segments, a);
  KestUtil::check_stream<std::vector<KestElectrics::PathSegment>>(a);
}

void read_details(PathDetails& d, BlockInputArchive& a) {
  // Enum and signed fields pass through a uint32 of the same bits, both here and in write_details,
  // so a value of -1 is stored as 0xFFFFFFFF and comes back as -1.
  std::uint32_t context = static_cast<std::uint32_t>(d.context);
  transfer(context, a);
  d.context = static_cast<PathContext>(context);
  std::uint32_t uid = static_cast<std::uint32_t>(d.value);
  transfer(uid, a);
  d.value = static_cast<std::int32_t>(uid);
  bool has_cti = false;
  transfer(has_cti, a);
  if (has_cti && !stopped()) {
    d.optional_value = -1;
    transfer(*d.optional_value, a);
  }
  auto& conductors = d.conductors;
  // A conductor takes at least five bytes, so 100 remaining bytes can hold at most 20; the list is
  // sized from a count checked against that.
  conductors.resize(records_detail::read_u32_count<std::vector<ElectricNetInfo>>(
      a, kMinConductorSize, conductors.size()));
  for (ElectricNetInfo& c : conductors) {
    transfer(c.entity, a);
    bool has_layer = false;
    transfer(has_layer, a);
    if (has_layer && !stopped()) {
      c.pcb_layer.emplace();
      transfer(*c.pcb_layer, a);
    }
    KestUtil::check_stream<ElectricNetInfo>(a);
  }
  KestUtil::check_stream<std::vector<ElectricNetInfo>>(a);
  KestUtil::check_stream<PathDetails>(a);
}

// The presence bytes are written even for absent values, because the reader decides by them
// whether a value follows.
void write_details(const PathDetails& d, BlockOutputArchive& a) {
  transfer(static_cast<std::uint32_t>(d.context), a);
  transfer(static_cast<std::uint32_t>(d.value), a);
  transfer(d.optional_value.has_value(), a);
  if (d.optional_value) transfer(*d.optional_value, a);
  KestUtil::detail::write_count(d.conductors, a);
  for (const ElectricNetInfo& c : d.conductors) {
    transfer(c.entity, a);
    transfer(c.pcb_layer.has_value(), a);
    if (c.pcb_layer) transfer(*c.pcb_layer, a);
  }
}

// ---- parameter storage ---------------------------------------------------------------------

// Zero counts (empty maps) at the stream's position, at most `limit` and a poll block of them.
std::size_t empty_maps_ahead(const KestUtil::ArrayInputStream& stream, std::uint64_t limit) {
  constexpr std::size_t kPerPoll = KestUtil::detail::kPollBlockBytes / 4;
  // Whole counts only: with 10 bytes left n is 2, and the odd two bytes are left to the normal
  // read. This bound also keeps the group loop below within the stream.
  std::size_t n = stream.remaining() / 4;
  if (limit < n) n = static_cast<std::size_t>(limit);
  if (kPerPoll < n) n = kPerPoll;
  const char* p = stream.data() + stream.position();
  std::size_t i = 0;
  // Sixteen counts at a time while all are zero, then one by one.
  constexpr std::size_t kGroup = 64;
  // A group with any non-zero byte ends this loop without moving i; the loop after it finds the
  // exact place. With n = 40 and the first non-zero count at index 20, one group passes, the
  // second breaks at i = 16, and single steps stop at 20.
  for (; i + kGroup / 4 <= n; i += kGroup / 4) {
#if defined(__SSE2__)
    // Unaligned loads, since the stream position need not be a multiple of 16. All four registers
    // are joined with OR, so one comparison tells whether the 64 bytes are zero.
    const auto* q = reinterpret_cast<const __m128i*>(p + i * 4);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                     _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
#else
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kGroup; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i * 4 + k, 8);
      any |= word;
    }
    if (any != 0) break;
#endif
  }
  for (; i < n; ++i) {
    std::uint32_t count;
    // Copied instead of read through a cast pointer, as the position may be unaligned.
    std::memcpy(&count, p + i * 4, 4);
    if (count != 0) break;
  }
  return i;
}

// The maps of the pair positions are stored one after the other, empty ones included.
using StoredParameterMaps =
    std::vector<std::map<double, ComputedSourceTargetParameterStorage::StorageEntry>>;

void read_parameter_storage(ComputedSourceTargetParameterStorage& storage, BlockInputArchive& a) {
  using Storage = ComputedSourceTargetParameterStorage;
  storage.map_count = records_detail::read_u32_count<StoredParameterMaps>(
      a, kMinStorageMapSize, static_cast<std::size_t>(storage.map_count));
  // `at` is the position of a map, and its place in the sequence is its key: skipped empty maps
  // must still be counted, or later maps would land on wrong positions.
  for (std::uint64_t at = 0; at < storage.map_count; ++at) {
    if (skipping(a)) return;
    // Most positions of a large session are empty: a run of zero counts is passed over in
    // place, a poll's worth at a time.
    if (const std::size_t empty = empty_maps_ahead(*a.stream, storage.map_count - at)) {
      a.stream->view(empty * 4);
      // One less than the run, because the loop adds one more. At position 10 with 5 empty maps,
      // 20 bytes are passed, `at` becomes 14 and the next round starts at 15.
      at += empty - 1;
      continue;
    }
    KestUtil::detail::TransferScope<BlockInputArchive> scope(a);
    const std::size_t count =
        records_detail::read_u32_count<std::map<double, Storage::StorageEntry>>(
            a, kStorageEntrySize, 0);
    // An empty map gets no entry in memory; the writer produces its zero count again from the gap
    // between entries.
    if (count == 0) continue;
    // Positions come in increasing order: each is placed at the end in constant time.
    auto& by_groove = storage.entries.try_emplace(storage.entries.end(), at)->second;
    for (std::size_t i = 0; i < count; ++i) {
      double groove_width = 0.0;
      Storage::StorageEntry entry;
      transfer(groove_width, a);
      transfer(entry.limit, a);
      transfer(entry.extended_limit, a);
      KestUtil::check_stream<Storage::StorageEntry>(a);
      // Stored in increasing order: each goes in at the end in constant time. The first of
      // equal keys stays.
      by_groove.emplace_hint(by_groove.end(), groove_width, entry);
    }
  }
  transfer(storage.index.first_id, a);
  transfer(storage.index.id_count, a);
  KestUtil::check_stream<Storage>(a);
}

void write_parameter_storage(const ComputedSourceTargetParameterStorage& storage,
                             BlockOutputArchive& a) {
  // The field holds 32 bits while map_count has 64. A larger number fails here, before a cut-off
  // count is written that would no longer match the maps after it.
  if (storage.map_count > 0xFFFFFFFFu) [[unlikely]]
    KestUtil::detail::throw_failure(false, &KestUtil::TypeName<StoredParameterMaps>::append);
  const auto write_u32 = [&](std::uint32_t count) {
    KestUtil::Serializer<std::uint32_t, BlockOutputArchive>{}(count, a);
  };
  write_u32(static_cast<std::uint32_t>(storage.map_count));
  // Every position in order, an empty map where nothing was stored: runs of zero counts
  // are written a buffer at a time (most positions of a large session are empty).
  std::uint64_t at = 0;
  // Fills positions from `at` up to `end` with zero counts. The buffer holds 1024 of them, so a
  // gap of 2500 goes out in pieces of 1024, 1024 and 452.
  const auto write_empty_until = [&](std::uint64_t end) {
    static constexpr char kZeroCounts[4096] = {};
    constexpr std::uint64_t kCountsPerRun = sizeof kZeroCounts / 4;
    if (stopped()) return;
    while (at < end) {
      const std::uint64_t n = end - at < kCountsPerRun ? end - at : kCountsPerRun;
      a.stream->write(kZeroCounts, static_cast<std::size_t>(n * 4));
      KestUtil::check_stream<std::uint32_t>(a);
      at += n;
    }
  };
  for (const auto& [position, by_groove] : storage.entries) {
    // Entries come in increasing position, so the first one past map_count ends the loop. Writing
    // it would give more maps than the count announced.
    if (position >= storage.map_count) break;
    write_empty_until(position);
    KestUtil::detail::write_count(by_groove, a);
    for (const auto& [groove_width, entry] : by_groove) {
      transfer(groove_width, a);
      transfer(entry.limit, a);
      transfer(entry.extended_limit, a);
    }
    // Accounts for the map just written. With map_count 5 and one entry at position 2, two zero
    // counts go out, then the map, `at` becomes 3, and the call after the loop adds the last two.
    ++at;
  }
  write_empty_until(storage.map_count);
  transfer(storage.index.first_id, a);
  transfer(storage.index.id_count, a);
}

// ---- filters ---------------------------------------------------------------------------------

void read_filter_list(std::vector<PathFilterState>& list, BlockInputArchive& a) {
  list.resize(records_detail::read_u32_count<std::vector<PathFilterState>>(a, kMinFilterStateSize,
                                                                           list.size()));
  for (PathFilterState& state : list) read_path_filter_state(state, a);
  KestUtil::check_stream<std::vector<PathFilterState>>(a);
}

void write_filter_list(const std::vector<PathFilterState>& list, BlockOutputArchive& a) {
  KestUtil::detail::write_count(list, a);
  for (const PathFilterState& state : list) write_path_filter_state(state, a);
}

// The session members block 3 fills; `session`, when given, names the domains that the one
// saved list of older formats goes to.
struct ResultsTargets {
  // The members are references, so the same code fills a session or a separate content object in
  // place; what they refer to must outlive the read.
  Session::ComputationResultsMap& computation_results;
  std::vector<std::uint8_t>& documentation_report;
  PathFilterState& path_filter_state;
  Session::PathFilterStatesMap& path_filter_states;
  // Null when the block is read apart from a session. That is allowed only from
  // kSavedFilterListsFormat on, where the keys are stored and no domains are looked up.
  const Session* session;
};

void read_saved_filters(ResultsTargets& t, BlockInputArchive& a) {
  if (a.version < kSavedFilterListsFormat) {
    // One list, for the first configuration of the first domain.
    std::vector<PathFilterState> list;
    read_filter_list(list, a);
    // The list is read before this check, so its bytes are consumed even when there is no session
    // to place it in.
    if (skipping(a) || t.session == nullptr) return;
    const auto& domains = t.session->get_domains();
    // Without a first domain that has a configuration there is no key for the list, and it is
    // dropped. The session's domains must therefore be in place before this block is read.
    if (domains.empty() || domains.front().configs_const().empty()) return;
    const DomainConfigKey key{domains.front().uid(), domains.front().configs_const().front().uid()};
    // Assignment replaces a list already held under this key, unlike the emplace used for keyed
    // lists below.
    t.path_filter_states[key] = std::move(list);
    return;
  }
  const std::size_t count =
      records_detail::read_u32_count<Session::PathFilterStatesMap>(a, kKeySize + 4, 0);
  for (std::size_t i = 0; i < count && !skipping(a); ++i) {
    DomainConfigKey key;
    std::vector<PathFilterState> list;
    read_key(key, a);
    read_filter_list(list, a);
    // Checked before the insertion, so a list cut short by a stop does not enter the map.
    if (skipping(a)) return;
    t.path_filter_states.emplace(key, std::move(list));  // the first of a key stays
  }
  KestUtil::check_stream<Session::PathFilterStatesMap>(a);
}

void write_saved_filters(const Session::PathFilterStatesMap& saved, BlockOutputArchive& a) {
  std::vector<const Session::PathFilterStatesMap::value_type*> entries;
  entries.reserve(saved.size());
  for (const auto& entry : saved) entries.push_back(&entry);
  // Sorting pointers by key makes the bytes independent of the map's iteration order, without
  // copying the lists.
  std::sort(entries.begin(), entries.end(),
            [](const auto* x, const auto* y) { return x->first < y->first; });
  KestUtil::detail::write_count(saved, a);
  for (const auto* entry : entries) {
    write_key(entry->first, a);
    write_filter_list(entry->second, a);
  }
}

void read_layout(std::vector<std::uint8_t>& layout, BlockInputArchive& a) {
  const std::size_t count =
      records_detail::read_u32_count<std::vector<std::uint8_t>>(a, 1, layout.size());
  layout.resize(count);
  // The list already has its new size here; after a stop its added bytes stay zero. A count of
  // zero leaves nothing to read.
  if (skipping(a) || count == 0) return;
  a.stream->read(reinterpret_cast<char*>(layout.data()), count);
  KestUtil::check_stream<std::vector<std::uint8_t>>(a);
}

void write_layout(const std::vector<std::uint8_t>& layout, BlockOutputArchive& a) {
  KestUtil::detail::write_count(layout, a);
  if (!layout.empty()) a.stream->write(reinterpret_cast<const char*>(layout.data()), layout.size());
  KestUtil::check_stream<std::vector<std::uint8_t>>(a);
}

// A path record whose bytes lie ahead whole, with lists short enough to be read without a
// poll and no stored views, decoded straight from the bytes into a path as a fresh
// PathResult is: the values read_path_result gives it. False, with nothing read, otherwise.
bool read_path_in_place(PathResult& p, BlockInputArchive& a) {
  using records_detail::kInPlaceLimit;
  using records_detail::RecordView;
  // Works in two passes. The measure walks the lengths without moving the stream, and only when
  // each of them fits is the record taken as one view. A false return thus leaves the stream at
  // the record's start for read_path_result.
  if (stopped()) return false;
  auto& stream = *a.stream;
  records_detail::RecordMeasure m(stream);
  std::uint32_t conductors = 0;
  // The 32 bytes are both ends, both evaluation ids (4 each), length and groove width (8 each).
  // The 12 after the segments are violation, context and value, followed by the optional value and
  // the conductor count.
  if (!m.fixed(32) || !m.counted(kSegmentSize, kInPlaceLimit<KestElectrics::PathSegment>) ||
      !m.fixed(12) || !m.optional_fixed(4) || !m.count(kInPlaceLimit<ElectricNetInfo>, conductors))
    return false;
  // For each conductor its entity, then an optional layer name of two bytes per unit.
  for (std::uint32_t i = 0; i < conductors; ++i)
    if (!m.fixed(4) || !m.optional_counted(2, kInPlaceLimit<wchar_t>)) return false;
  // The limit of 0 on the view count turns away paths with saved views. The fixed rest is two
  // report flags, the similar flag, the path id and, in newer formats, the product version.
  if (!m.counted(4, kInPlaceLimit<std::uint32_t>) || !m.counted(1, 0) ||
      !m.fixed(2 + 1 + 4 + (a.version >= kPathProductVersionFormat ? 4 : 0)))
    return false;

  RecordView r(stream.view(m.size()));
  r.get(p.first_entity).get(p.second_entity).get(p.evaluation_ids[0]).get(p.evaluation_ids[1]);
  const auto length = r.get<double>();
  r.get(p.path.groove_width);
  {
    const auto count = r.get<std::uint32_t>();
    const KestUtil::detail::ImageIterator<KestElectrics::PathSegment> first(r.end());
    p.path.segments.assign(first, first + static_cast<std::ptrdiff_t>(count));
    // A view reads fixed fields, so after each list a new one is started behind the elements: 10
    // segments move it on by 560 bytes.
    r = RecordView(r.end() + std::size_t{count} * kSegmentSize);
  }
  p.path.length = a.version >= kStoredPathLengthFormat ? length : path_length(p.path.segments);
  p.user_tag = static_cast<ViolationIndicator>(r.get<std::uint32_t>() & kUserTagMask);
  PathDetails& d = p.details;
  d.context = static_cast<PathContext>(r.get<std::uint32_t>());
  d.value = static_cast<std::int32_t>(r.get<std::uint32_t>());
  // Nothing is reset when the value is absent, which is right for a fresh path. This, and the
  // appending of conductors below, is why a reused path must not be passed in.
  if (r.get<bool>()) d.optional_value = r.get<std::int32_t>();
  // A fresh path has no conductors yet: each record is appended as it is read.
  const auto conductors_count = r.get<std::uint32_t>();
  d.conductors.reserve(conductors_count);
  for (std::uint32_t i = 0; i < conductors_count; ++i) {
    ElectricNetInfo& c = d.conductors.emplace_back();
    r.get(c.entity);
    if (r.get<bool>()) {
      const auto units = r.get<std::uint32_t>();
      // Each unit is put together from its low byte, then its high byte: 0x41 0x00 gives 0x0041.
      // Going byte by byte needs no alignment and does not depend on the width of wchar_t.
      const auto* b = reinterpret_cast<const unsigned char*>(r.end());
      std::wstring& layer = c.pcb_layer.emplace(units, L'\0');
      for (std::uint32_t k = 0; k < units; ++k)
        layer[k] = static_cast<wchar_t>(b[2 * k] | (b[2 * k + 1] << 8));
      r = RecordView(r.end() + std::size_t{units} * 2);
    }
  }
  {
    const auto count = r.get<std::uint32_t>();
    const KestUtil::detail::ImageIterator<std::uint32_t> first(r.end());
    p.comment_ids.assign(first, first + static_cast<std::ptrdiff_t>(count));
    r = RecordView(r.end() + std::size_t{count} * 4);
  }
  r.get<std::uint32_t>();  // no views
  r.get(p.views.report_global_view).get(p.views.report_local_view).get(p.similar).get(p.path_id);
  // Must agree with the version test in the measuring pass, or the fields read would not match the
  // bytes taken.
  if (a.version >= kPathProductVersionFormat)
    r.get(p.product_version.value);
  else
    p.product_version = kUnstoredProductVersion;
  return true;
}

}  // namespace

// ---- path record -------------------------------------------------------------------------------

void read_path_result(PathResult& p, BlockInputArchive& a) {
  // The general reader: it copes with paths that already have content, with saved views and with
  // long lists. A field added here must also be added to read_path_in_place, min_path_size and the
  // writer.
  if (skipping(a)) return;
  KestUtil::detail::TransferScope<BlockInputArchive> scope(a);
  transfer(p.first_entity, a);
  transfer(p.second_entity, a);
  transfer(p.evaluation_ids[0], a);
  transfer(p.evaluation_ids[1], a);
  read_context_path(p.path, a);
  std::uint32_t violation = static_cast<std::uint32_t>(p.user_tag);
  transfer(violation, a);
  // Bits outside kUserTagMask are dropped when reading; the writer stores the tag as it is.
  if (!stopped()) p.user_tag = static_cast<ViolationIndicator>(violation & kUserTagMask);
  read_details(p.details, a);
  auto& ids = p.comment_ids;
  const std::size_t count =
      records_detail::read_u32_count<std::vector<std::uint32_t>>(a, 4, ids.size());
  if (!stopped()) KestUtil::detail::read_elements<std::uint32_t>(ids, count, a);
  KestUtil::check_stream<std::vector<std::uint32_t>>(a);
  read_path_view_data(p.views, a);
  transfer(p.similar, a);
  transfer(p.path_id, a);
  if (a.version >= kPathProductVersionFormat)
    transfer(p.product_version, a);
  else if (!stopped())
    p.product_version = kUnstoredProductVersion;
  KestUtil::check_stream<PathResult>(a);
}

// Writes without asking for a format version, so the product version is always included, as the
// reader expects from kPathProductVersionFormat on.
void write_path_result(const PathResult& p, BlockOutputArchive& a) {
  if (KestUtil::detail::transfer_stopped(a)) return;
  KestUtil::detail::TransferScope<BlockOutputArchive> scope(a);
  transfer(p.first_entity, a);
  transfer(p.second_entity, a);
  transfer(p.evaluation_ids[0], a);
  transfer(p.evaluation_ids[1], a);
  write_context_path(p.path, a);
  transfer(static_cast<std::uint32_t>(p.user_tag), a);
  write_details(p.details, a);
  transfer(p.comment_ids, a);
  write_path_view_data(p.views, a);
  transfer(p.similar, a);
  transfer(p.path_id, a);
  transfer(p.product_version, a);
}

// ---- results record ----------------------------------------------------------------------------

void read_computation_results(ComputationResults& r, BlockInputArchive& a) {
  // One transfer for the record, polled every kPathsPerPoll paths as the writer polls,
  // instead of a poll per path.
  if (skipping(a)) return;
  KestUtil::detail::TransferScope<BlockInputArchive> scope(a);
  auto& paths = r.paths;
  // Paths made here start fresh: those whose records lie ahead whole are read in place.
  // Each is made just before it is read, so it is written while in the cache; whatever
  // ends the loop, the list has the stored count of paths.
  const std::size_t kept = paths.size();
  const std::size_t count = records_detail::read_u32_count<std::vector<PathResult>>(
      a, min_path_size(a.version), paths.size());
  if (count < kept)
    paths.resize(count);
  else
    paths.reserve(count);
  // Runs on every way out of the function, early returns and exceptions included. With a count of
  // 5 and a stop after 3 paths, it adds two fresh ones.
  const KestUtil::ScopeGuard sized([&] {
    if (paths.size() < count) paths.resize(count);  // within the room reserved
  });
  for (std::size_t i = 0; i < count; ++i) {
    // Polls at paths 64, 128 and so on. Path 0 is left out because the check at the top has just
    // asked.
    if (i % kPathsPerPoll == 0 && i != 0 && KestUtil::detail::block_poll(a)) return;
    if (i < kept) {
      read_path_result(paths[i], a);
    } else {
      // The reserve above keeps this reference and the earlier paths in place while the list
      // grows.
      PathResult& p = paths.emplace_back();
      if (!read_path_in_place(p, a)) read_path_result(p, a);
    }
  }
  KestUtil::check_stream<std::vector<PathResult>>(a);
  // These are the formats whose lengths were computed from the segments, so their paths are sorted
  // again once the list is whole. Newer formats keep the stored order.
  if (a.version <= kStoredPathLengthFormat - 1 && !skipping(a)) sort_path_results(paths);
  std::uint32_t next_path = static_cast<std::uint32_t>(r.next_path_id);
  transfer(next_path, a);
  r.next_path_id = static_cast<std::int32_t>(next_path);
  read_parameter_storage(r.parameter_storage, a);
  auto& comments = r.comments;
  comments.resize(records_detail::read_u32_count<std::vector<PathComment>>(a, kMinCommentSize,
                                                                           comments.size()));
  for (PathComment& c : comments) transfer(c, a);
  KestUtil::check_stream<std::vector<PathComment>>(a);
  std::uint32_t next_comment = static_cast<std::uint32_t>(r.next_comment_id);
  transfer(next_comment, a);
  r.next_comment_id = static_cast<std::int32_t>(next_comment);
  // The old trailing field is read and dropped, so that the next key starts at the right byte.
  if (a.version < kResultsWithoutObsoleteFormat) {
    std::uint64_t obsolete = 0;
    transfer(obsolete, a);
  }
  KestUtil::check_stream<ComputationResults>(a);
}

void write_computation_results(const ComputationResults& r, BlockOutputArchive& a) {
  // One transfer for the record: the output stream keeps its window open across the paths
  // (a window per path would clear fresh room for every one of them).
  if (KestUtil::detail::transfer_stopped(a)) return;
  KestUtil::detail::TransferScope<BlockOutputArchive> scope(a);
  KestUtil::detail::write_count(r.paths, a);
  for (std::size_t i = 0; i < r.paths.size(); ++i) {
    // A stop here leaves fewer paths than the count already written, so the output so far is not a
    // complete record.
    if (i % kPathsPerPoll == 0 && i != 0 && KestUtil::detail::block_poll(a)) return;
    // The records two steps ahead, what they point to one step ahead.
    if (i + 2 * kPathsAhead < r.paths.size())
      prefetch_bytes(&r.paths[i + 2 * kPathsAhead], sizeof(PathResult));
    // Fetching in two stages lets the pointers arrive before they are followed: at i = 10 the
    // parts of path 14 are fetched, whose record was requested at i = 6.
    if (i + kPathsAhead < r.paths.size()) prefetch_path(r.paths[i + kPathsAhead]);
    write_path_result(r.paths[i], a);
  }
  transfer(static_cast<std::uint32_t>(r.next_path_id), a);
  write_parameter_storage(r.parameter_storage, a);
  KestUtil::detail::write_count(r.comments, a);
  for (const PathComment& c : r.comments) transfer(c, a);
  transfer(static_cast<std::uint32_t>(r.next_comment_id), a);
}

// ---- block -------------------------------------------------------------------------------------

namespace {

void read_results_into(ResultsTargets t, BlockInputArchive& a) {
  // Each entry needs at least its 8-byte key and the smallest results record: 40 bytes, or 48 in
  // formats with the obsolete field.
  const std::size_t count = records_detail::read_u32_count<Session::ComputationResultsMap>(
      a, kKeySize + min_results_size(a.version), 0);
  for (std::size_t i = 0; i < count && !skipping(a); ++i) {
    // Read into a local and moved into the map only after the check below, so results cut short by
    // a stop are not added.
    std::pair<DomainConfigKey, ComputationResults> entry;
    read_key(entry.first, a);
    read_computation_results(entry.second, a);
    if (skipping(a)) return;
    t.computation_results.emplace(std::move(entry));  // the first of a key stays
  }
  KestUtil::check_stream<Session::ComputationResultsMap>(a);
  read_layout(t.documentation_report, a);
  // The oldest formats end after the layout. The next ones add bare filter specifications without
  // type and name, and from kFilterStateFormat on a full state and the saved lists follow.
  if (a.version < kFilterSpecificationsFormat) return;
  if (a.version < kFilterStateFormat) {
    read_path_filter_specifications(t.path_filter_state.specifications, a);
    return;
  }
  read_path_filter_state(t.path_filter_state, a);
  read_saved_filters(t, a);
}

}  // namespace

// The maps are not cleared first, and existing keys win over stored ones, so a session that
// already has results for a key keeps them.
void read_results_block(Session& session, BlockInputArchive& a) {
  read_results_into({session.m_computation_results, session.m_documentation_report,
                     session.m_path_filter_state, session.m_path_filter_states, &session},
                    a);
}

// Copies the members out of the const session, in the order in which the content lists them.
ResultsBlockContent results_block_content(const Session& session) {
  return {session.m_computation_results, session.m_documentation_report,
          session.m_path_filter_state, session.m_path_filter_states};
}

// Older formats store one filter list without a key, and finding its key takes the session's
// domains.
bool reads_results_apart(int version) { return version >= kSavedFilterListsFormat; }

// Callers should ask reads_results_apart first: an older version is a misuse and throws before
// anything is read.
void read_results_content(ResultsBlockContent& content, BlockInputArchive& a) {
  if (!reads_results_apart(a.version))
    throw std::logic_error("block 3 of this format reads the session's domains");
  read_results_into({content.computation_results, content.documentation_report,
                     content.path_filter_state, content.path_filter_states, nullptr},
                    a);
}

// Replaces the four members whole, where read_results_block adds to the maps. The content is left
// in a moved-from state.
void apply_results_content(ResultsBlockContent&& content, Session& session) {
  session.m_computation_results = std::move(content.computation_results);
  session.m_documentation_report = std::move(content.documentation_report);
  session.m_path_filter_state = std::move(content.path_filter_state);
  session.m_path_filter_states = std::move(content.path_filter_states);
}

void write_results_block(const Session& session, BlockOutputArchive& a) {
  // Opened for the whole block and held until the function returns, so the many small writes below
  // share one window.
  VectorOutputStream::Window window(*a.stream);
  KestUtil::detail::write_count(session.m_computation_results, a);
  for (const auto& [key, results] : session.m_computation_results) {
    write_key(key, a);
    write_computation_results(results, a);
  }
  write_layout(session.m_documentation_report, a);
  write_path_filter_state(session.m_path_filter_state, a);
  write_saved_filters(session.m_path_filter_states, a);
}

}  // namespace QuorlitexCore::IO
