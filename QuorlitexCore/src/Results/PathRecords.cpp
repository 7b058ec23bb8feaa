/*
 * Keeps track of which entity pairs were computed up to which limits, and finds stored paths by
 * address. Each unordered pair has one number in a triangular, row-by-row order that depends on
 * the index, so the entries are only meaningful together with the index they were written under.
 * Adding requests first widens the index, which renumbers the stored pairs, and then raises their
 * limits. Lookup and comparison ignore positions at or beyond the map count.
 */
#include "QuorlitexCore/src/Results/PathRecords.h"

#include <algorithm>
#include <functional>

#include "electrics/src/Clearance/Computation.h"

namespace QuorlitexCore {

std::optional<std::size_t> ComputedSourceTargetParameterStorage::position(
    KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) const {
  // The subtraction is done in 64 bits, because the distance between a very negative and a large
  // positive id does not fit in 32.
  const std::int64_t ma = std::int64_t(a) - index.first_id;
  const std::int64_t mb = std::int64_t(b) - index.first_id;
  if (ma < 0 || mb < 0 || ma == mb) return std::nullopt;
  const auto n = index.id_count;
  if (std::uint64_t(ma) >= n || std::uint64_t(mb) >= n) return std::nullopt;
  const std::uint64_t lo = std::uint64_t(ma < mb ? ma : mb);
  const std::uint64_t hi = std::uint64_t(ma < mb ? mb : ma);
  // Row lo holds the pairs (lo, lo+1) to (lo, n-1). With n = 4, (0,1) is 0, (0,3) is 2, (1,2) is 4
  // + 2 - 3 = 3 and (2,3) is 8 + 3 - 6 = 5.
  return static_cast<std::size_t>(n * lo + hi - (lo + 2) * (lo + 1) / 2);
}

std::optional<ComputedSourceTargetParameterStorage::StorageEntry>
ComputedSourceTargetParameterStorage::lookup(KestElectrics::ElectricEntityId a,
                                             KestElectrics::ElectricEntityId b,
                                             double groove_width) const {
  const auto at = position(a, b);
  if (!at || *at >= map_count) return std::nullopt;
  const auto stored = entries.find(*at);
  if (stored == entries.end()) return std::nullopt;
  // The groove width must match the stored key exactly; there is no tolerance and no nearest
  // width.
  const auto it = stored->second.find(groove_width);
  if (it == stored->second.end()) return std::nullopt;
  return it->second;
}

const std::map<double, ComputedSourceTargetParameterStorage::StorageEntry>&
ComputedSourceTargetParameterStorage::at_position(std::uint64_t position) const {
  // Static, so that the reference returned for an empty position stays valid after the call.
  static const std::map<double, StorageEntry> kNoEntries;
  if (position >= map_count) return kNoEntries;
  const auto stored = entries.find(position);
  return stored == entries.end() ? kNoEntries : stored->second;
}

namespace {

// First position of the pairs whose smaller mapped id is lo, among n ids.
unsigned __int128 parameter_storage_row_start(std::uint64_t n, std::uint64_t lo) {
  const unsigned __int128 l = lo;
  return l * n - l * (l + 1) / 2;
}

// The pair of mapped ids (lo, hi) at a position among n ids; the position lies below
// n(n-1)/2.
std::pair<std::uint64_t, std::uint64_t> parameter_storage_pair_at(std::uint64_t n,
                                                                  std::uint64_t position) {
  // The largest lo whose row starts at or before the position.
  std::uint64_t low = 0;
  // Needs n of at least 2, or n - 1 is no usable bound; widen keeps to this because its old limit
  // is 0 for fewer ids.
  std::uint64_t high = n - 1;
  while (low < high) {
    // Rounded up, so that low = mid makes progress when only two candidates are left; rounding
    // down would loop forever.
    const std::uint64_t mid = low + (high - low + 1) / 2;
    if (parameter_storage_row_start(n, mid) <= position)
      low = mid;
    else
      high = mid - 1;
  }
  const auto hi = std::uint64_t(position - parameter_storage_row_start(n, low)) + low + 1;
  return {low, hi};
}

}  // namespace

void ComputedSourceTargetParameterStorage::widen(KestElectrics::ElectricEntityId lowest,
                                                 KestElectrics::ElectricEntityId highest) {
  if (lowest > highest) std::swap(lowest, highest);
  std::int64_t first = lowest;
  std::int64_t last = highest;
  // An empty index adds nothing to the range; otherwise its first_id of 0 would pull id 0 in.
  if (index.id_count > 0) {
    first = std::min<std::int64_t>(first, index.first_id);
    last = std::max<std::int64_t>(last, std::int64_t(index.first_id) + std::int64_t(index.id_count) - 1);
  }
  const Index grown{std::int32_t(first), std::uint64_t(last - first + 1)};
  const std::uint64_t pair_count = grown.id_count * (grown.id_count - 1) / 2;
  if (grown == index) {
    // Same pairs at the same positions; a short storage grows to every pair.
    map_count = std::max(map_count, pair_count);
    return;
  }

  // The old index decodes the old positions, while position() below encodes with the member, so
  // the member must be replaced before the loop. Example: with ids 5 to 7 the pair (6,7) is at 2;
  // after growing to 4 to 7 it is at 5.
  const Index old = index;
  const std::uint64_t old_pairs = old.id_count < 2 ? 0 : old.id_count * (old.id_count - 1) / 2;
  const std::uint64_t old_limit = std::min(map_count, old_pairs);
  std::map<std::uint64_t, std::map<double, StorageEntry>> old_entries = std::move(entries);
  entries.clear();
  map_count = pair_count;
  index = grown;
  // Each stored map moves to its pair's position under the grown index; maps beyond the old
  // pairs belong to no pair and are dropped.
  auto hint = entries.end();
  for (auto& [at, by_groove] : old_entries) {
    // The map is ordered by position, so everything after the first one past the limit is past it
    // too.
    if (at >= old_limit) break;
    if (by_groove.empty()) continue;
    const auto [lo, hi] = parameter_storage_pair_at(old.id_count, at);
    const auto to = position(std::int32_t(std::int64_t(old.first_id) + std::int64_t(lo)),
                             std::int32_t(std::int64_t(old.first_id) + std::int64_t(hi)));
    // Pair order is kept under a grown index, so the positions arrive ascending.
    if (to) hint = std::next(entries.emplace_hint(hint, *to, std::move(by_groove)));
  }
}

void ComputedSourceTargetParameterStorage::add(
    const std::vector<KestElectrics::ComputationRequest>& requests) {
  if (requests.empty()) return;
  KestElectrics::ElectricEntityId lowest = requests.front().pair.first;
  KestElectrics::ElectricEntityId highest = lowest;
  for (const auto& request : requests) {
    lowest = std::min({lowest, request.pair.first, request.pair.second});
    highest = std::max({highest, request.pair.first, request.pair.second});
  }
  // Widening once for the whole batch comes before any write, so each position computed below
  // stays valid and is missing only for a pair of equal ids.
  widen(lowest, highest);
  for (const auto& request : requests) {
    const auto at = position(request.pair.first, request.pair.second);
    if (!at) continue;  // a pair of one entity with itself
    StorageEntry& entry = entries[std::uint64_t(*at)][request.groove_width];
    // Limits only rise. Limit 3 with GALOP distance 5 stores 3 and 5; a later request with limit 4
    // and no GALOP distance gives 4 and 5.
    entry.limit = std::max(entry.limit, request.limit);
    double extended = std::max(entry.limit, entry.extended_limit);
    if (request.galop_distance > 0.0) extended = std::max(extended, request.galop_distance);
    entry.extended_limit = extended;
  }
}

bool operator==(const ComputedSourceTargetParameterStorage& a,
                const ComputedSourceTargetParameterStorage& b) {
  if (a.index != b.index || a.map_count != b.map_count) return false;
  // Compares the non-empty maps below the map count, in position order.
  using Entries = decltype(a.entries);
  const auto next = [&](const Entries& entries, Entries::const_iterator it) {
    while (it != entries.end() && it->first < a.map_count && it->second.empty()) ++it;
    // Stopping at the map count or at the end both give end(), so the loop below has one condition
    // to test. The counts are already known to be equal, so a's serves both sides.
    return it != entries.end() && it->first < a.map_count ? it : entries.end();
  };
  auto x = next(a.entries, a.entries.begin());
  auto y = next(b.entries, b.entries.begin());
  while (x != a.entries.end() && y != b.entries.end()) {
    if (x->first != y->first || x->second != y->second) return false;
    x = next(a.entries, std::next(x));
    y = next(b.entries, std::next(y));
  }
  // Both sides must run out together; an entry left over on one side makes them unequal.
  return x == a.entries.end() && y == b.entries.end();
}

// The match is by address, not by value: a copy of a record held elsewhere gives null.
PathResult* ComputationResults::find_result(const PathResult* path) {
  if (paths.empty() || path == nullptr) return nullptr;
  // Ordered comparison of unrelated pointers goes through std::less.
  std::less<const PathResult*> less;
  const PathResult* first = paths.data();
  // The last element, not the end, is the bound, so a one-past-the-end pointer is rejected; the
  // empty case has returned before this.
  const PathResult* last = paths.data() + paths.size() - 1;
  if (less(path, first) || less(last, path)) return nullptr;
  const auto offset = static_cast<std::size_t>(path - first);
  return &paths[offset];
}

}  // namespace QuorlitexCore
