#include "QuorlitexCore/src/Results/PathRecords.h"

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

}  // namespace QuorlitexCore
