#pragma once
// The best path found per target entity in the current propagation, with the path filter
// that decides which paths count as reached for the GALOP search.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"

namespace KestElectrics {

class TargetBestPaths {
 public:
  explicit TargetBestPaths(std::unique_ptr<GalopPathFilter> filter) : m_filter(std::move(filter)) {}

  // Start of every propagation (and of every source group).
  void clear() { m_best.clear(); }
  // Stored unless a strictly shorter path is stored for the target.
  void offer(std::int32_t target, ClearancePathRecord path);
  // The filter's verdict on a path; false without a filter.
  bool filter_accepts(const ClearancePathRecord& path) const;
  // Entries of `targets` whose key has no stored path, in key order.
  std::map<std::int32_t, double> unreached(const std::map<int, double>& targets) const;
  // The stored path of every key of `targets` that has one, in key order.
  std::vector<ClearancePathRecord> target_results(const std::map<int, double>& targets) const;
  // Largest stored length over the targets; the unreached distance while one is unreached,
  // 0 without targets.
  double largest_best_length(const std::map<int, double>& targets) const;

  const std::map<std::int32_t, ClearancePathRecord>& best() const { return m_best; }
  GalopPathFilter* filter() const { return m_filter.get(); }

 private:
  std::unique_ptr<GalopPathFilter> m_filter;
  std::map<std::int32_t, ClearancePathRecord> m_best;
};

}  // namespace KestElectrics
