/*
 * Reads and writes the filter settings for paths: a row of sets, the similarity level, two
 * optional distances and the comment selections, with type and name around them for a whole state.
 * The writers emit a single layout, while the readers branch on the archive's version to take in
 * older ones. Fields carry no tags, so both sides must keep the same order. Once a transfer stops,
 * the guarded fields keep their former values.
 */
#include "QuorlitexCore/src/IO/PathFilterRecords.h"

#include <cstdint>
#include <string>

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/serialization/SerializerContainers.h"

namespace QuorlitexCore::IO {

namespace {

using records_detail::transfer;

bool stopped() { return KestUtil::detail::transfer_state.stopped; }

bool signed_less(const int& a, const int& b) { return a < b; }
// Orders by the unsigned value, so negative numbers come last: -1 counts as 4294967295 and sorts
// after 5.
bool unsigned_less(const int& a, const int& b) {
  return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}
bool id_less(const int& a, const int& b) { return KestElectrics::entity_id_less(a, b); }
bool u32_less(const std::uint32_t& a, const std::uint32_t& b) { return a < b; }
bool u64_less(const std::uint64_t& a, const std::uint64_t& b) { return a < b; }
// Compares 16-bit units as unsigned numbers, whatever the width and sign of wchar_t. A text that
// begins another comes first: "In" before "In1".
bool text_less(const std::wstring& a, const std::wstring& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::uint16_t>(a[i]), y = static_cast<std::uint16_t>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Hands the order to the set's serializer, so the stored sequence follows `less` and not the set's
// own iteration.
template <class Set, class Less>
void write_set(const Set& set, BlockOutputArchive& a, Less less) {
  KestUtil::Serializer<Set, BlockOutputArchive>{}(set, a, less);
  KestUtil::check_stream<Set>(a);
}

void read_optional_double(std::optional<double>& v, BlockInputArchive& a) {
  bool set = v.has_value();
  transfer(set, a);
  if (stopped()) return;
  if (set) {
    v = 0.0;
    transfer(*v, a);
  } else {
    v.reset();
  }
}

void read_comments(PathFilterSpecificationComments& c, BlockInputArchive& a) {
  if (a.version >= kCommentMatchFormat) transfer(c.none_selected, a);
  transfer(c.ids, a);
  KestUtil::check_stream<PathFilterSpecificationComments>(a);
}

void write_comments(const PathFilterSpecificationComments& c, BlockOutputArchive& a) {
  transfer(c.none_selected, a);
  write_set(c.ids, a, &u32_less);
}

}  // namespace

void read_path_filter_specifications(PathFilterSpecificationCollection& c, BlockInputArchive& a) {
  transfer(c.sources, a);
  transfer(c.intermediates, a);
  transfer(c.targets, a);
  transfer(c.contexts, a);
  transfer(c.violations, a);
  transfer(c.user_tags, a);
  transfer(c.path_types, a);
  // A level of 3 stored by format 77 or 78 becomes 4 here; from 79 on it stays 3. Format 76 and
  // older store none, and the level keeps the value it had.
  if (a.version >= kSimilarityFormat) {
    std::uint64_t level = c.similarity;
    transfer(level, a);
    if (!stopped()) c.similarity = a.version < kUnshiftedSimilarityFormat ? level + 1 : level;
  }
  read_optional_double(c.distances.minimum, a);
  read_optional_double(c.distances.maximum, a);
  KestUtil::check_stream<PathFilterSpecificationDistances>(a);
  transfer(c.pcb_layers, a);
  transfer(c.path_ids, a);
  // The obsolete byte is read and dropped, or the comment selections after it would start one byte
  // early.
  if (a.version < kCommentMatchFormat) {
    std::uint8_t obsolete = 0;
    transfer(obsolete, a);
  }
  read_comments(c.comment_authors, a);
  read_comments(c.comments, a);
  transfer(c.components.components, a);
  KestUtil::check_stream<PathFilterSpecificationCollection>(a);
}

void write_path_filter_specifications(const PathFilterSpecificationCollection& c,
                                      BlockOutputArchive& a) {
  write_set(c.sources, a, &id_less);
  write_set(c.intermediates, a, &id_less);
  write_set(c.targets, a, &id_less);
  write_set(c.contexts, a, &unsigned_less);
  write_set(c.violations, a, &signed_less);
  write_set(c.user_tags, a, &signed_less);
  write_set(c.path_types, a, &signed_less);
  transfer(std::uint64_t{c.similarity}, a);
  // Minimum first, as the reader expects. An absent bound takes its presence byte alone, a present
  // one adds the double.
  for (const auto* bound : {&c.distances.minimum, &c.distances.maximum}) {
    transfer(bound->has_value(), a);
    if (*bound) transfer(**bound, a);
  }
  write_set(c.pcb_layers, a, &text_less);
  write_set(c.path_ids, a, &u32_less);
  write_comments(c.comment_authors, a);
  write_comments(c.comments, a);
  write_set(c.components.components, a, &u64_less);
}

void read_path_filter_state(PathFilterState& state, BlockInputArchive& a) {
  read_path_filter_specifications(state.specifications, a);
  transfer(state.type, a);
  transfer(state.name, a);
  KestUtil::check_stream<PathFilterState>(a);
}

void write_path_filter_state(const PathFilterState& state, BlockOutputArchive& a) {
  write_path_filter_specifications(state.specifications, a);
  transfer(std::int32_t{state.type}, a);
  transfer(state.name, a);
}

}  // namespace QuorlitexCore::IO
