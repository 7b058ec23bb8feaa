#include "QuorlitexCore/src/Results/PathRecords.h"

#include <algorithm>
#include <functional>

#include "electrics/src/Clearance/Computation.h"

namespace QuorlitexCore {

std::optional<std::size_t> ComputedSourceTargetParameterStorage::position(
    KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) const {
  const std::int64_t ma = std::int64_t(a) - index.first_id;
  const std::int64_t mb = std::int64_t(b) - index.first_id;
  if (ma < 0 || mb < 0 || ma == mb) return std::nullopt;
  const auto n = index.id_count;
  if (std::uint64_t(ma) >= n || std::uint64_t(mb) >= n) return std::nullopt;
  const std::uint64_t lo = std::uint64_t(ma < mb ? ma : mb);
  const std::uint64_t hi = std::uint64_t(ma < mb ? mb : ma);
  return static_cast<std::size_t>(n * lo + hi - (lo + 2) * (lo + 1) / 2);
}

std::optional<ComputedSourceTargetParameterStorage::StorageEntry>
ComputedSourceTargetParameterStorage::lookup(KestElectrics::ElectricEntityId a,
                                             KestElectrics::ElectricEntityId b,
                                             double groove_width) const {
  const auto at = position(a, b);
  if (!at || *at >= entries.size()) return std::nullopt;
  const auto& by_groove = entries[*at];
  const auto it = by_groove.find(groove_width);
  if (it == by_groove.end()) return std::nullopt;
  return it->second;
}

void ComputedSourceTargetParameterStorage::widen(KestElectrics::ElectricEntityId lowest,
                                                 KestElectrics::ElectricEntityId highest) {
  if (lowest > highest) std::swap(lowest, highest);
  std::int64_t first = lowest;
  std::int64_t last = highest;
  if (index.id_count > 0) {
    first = std::min<std::int64_t>(first, index.first_id);
    last = std::max<std::int64_t>(last, std::int64_t(index.first_id) + std::int64_t(index.id_count) - 1);
  }
  const Index grown{std::int32_t(first), std::uint64_t(last - first + 1)};
  const std::uint64_t pair_count = grown.id_count * (grown.id_count - 1) / 2;
  if (grown == index && entries.size() >= pair_count) return;

  const Index old = index;
  std::vector<std::map<double, StorageEntry>> old_entries = std::move(entries);
  entries.assign(static_cast<std::size_t>(pair_count), {});
  index = grown;
  // Each old map moves to its pair's position under the grown index.
  std::size_t at = 0;
  for (std::uint64_t lo = 0; lo < old.id_count; ++lo) {
    for (std::uint64_t hi = lo + 1; hi < old.id_count; ++hi, ++at) {
      if (at >= old_entries.size()) return;
      const auto to = position(old.first_id + std::int32_t(lo), old.first_id + std::int32_t(hi));
      if (to) entries[*to] = std::move(old_entries[at]);
    }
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
  widen(lowest, highest);
  for (const auto& request : requests) {
    const auto at = position(request.pair.first, request.pair.second);
    if (!at) continue;  // a pair of one entity with itself
    StorageEntry& entry = entries[*at][request.groove_width];
    entry.limit = std::max(entry.limit, request.limit);
    double extended = std::max(entry.limit, entry.extended_limit);
    if (request.galop_distance > 0.0) extended = std::max(extended, request.galop_distance);
    entry.extended_limit = extended;
  }
}

PathResult* ComputationResults::find_result(const PathResult* path) {
  if (paths.empty() || path == nullptr) return nullptr;
  // Ordered comparison of unrelated pointers goes through std::less.
  std::less<const PathResult*> less;
  const PathResult* first = paths.data();
  const PathResult* last = paths.data() + paths.size() - 1;
  if (less(path, first) || less(last, path)) return nullptr;
  const auto offset = static_cast<std::size_t>(path - first);
  return &paths[offset];
}

}  // namespace QuorlitexCore
