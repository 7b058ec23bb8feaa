#include "electrics/src/Creepage/Engine/TargetBestPaths.h"

#include <algorithm>

namespace KestElectrics {

void TargetBestPaths::offer(std::int32_t target, ClearancePathRecord path) {
  const auto it = m_best.find(target);
  if (it == m_best.end()) {
    m_best.emplace(target, std::move(path));
  } else if (it->second.distance > path.distance) {
    it->second = std::move(path);
  }
}

bool TargetBestPaths::filter_accepts(const ClearancePathRecord& path) const {
  return m_filter != nullptr && m_filter->accepts(path);
}

std::map<std::int32_t, double> TargetBestPaths::unreached(
    const std::map<int, double>& targets) const {
  std::map<std::int32_t, double> result;
  for (const auto& [target, value] : targets) {
    if (m_best.count(target) == 0) result.emplace(target, value);
  }
  return result;
}

std::vector<ClearancePathRecord> TargetBestPaths::target_results(
    const std::map<int, double>& targets) const {
  std::vector<ClearancePathRecord> result;
  for (const auto& [target, value] : targets) {
    const auto it = m_best.find(target);
    if (it != m_best.end()) result.push_back(it->second);
  }
  return result;
}

double TargetBestPaths::largest_best_length(const std::map<int, double>& targets) const {
  double largest = 0.0;
  for (const auto& [target, value] : targets) {
    const auto it = m_best.find(target);
    if (it == m_best.end()) return kUnreached;
    largest = std::max(largest, it->second.distance);
  }
  return largest;
}

}  // namespace KestElectrics
