#include "electrics/src/Clearance/ClearanceResultsAdapter.h"

#include <limits>
#include <utility>

namespace KestElectrics {

void ClearanceResultsAdapterRevised::begin(const std::vector<ComputationRequest>& requests) {
  m_requests = requests;
  m_paths.clear();
  m_computed.clear();
}

ComputationResult ClearanceResultsAdapterRevised::take_results() {
  ComputationResult result;
  result.paths = std::exchange(m_paths, {});
  result.requests = std::exchange(m_requests, {});
  return result;
}

void ClearanceResultsAdapterRevised::add_list(const std::vector<ClearancePathRecord>& list,
                                              std::uint32_t source, std::uint32_t target) {
  if (list.empty()) return;
  m_computed.insert(ElectricEntityKey{ElectricEntityId(source), ElectricEntityId(target)});
  for (const ClearancePathRecord& record : list) {
    m_paths.push_back(
        ContextPath{record.distance, std::numeric_limits<double>::infinity(), record.segments});
  }
}

void ClearanceResultsAdapterRevised::add_paths(const ClearancePathRecordLists& paths_by_target,
                                               std::uint32_t source, bool) {
  for (std::size_t t = 0; t < paths_by_target.size(); ++t)
    add_list(paths_by_target[t], source, std::uint32_t(t));
}

void ClearanceResultsAdapterRevised::add_filled_paths(
    const ClearancePathRecordLists& paths_by_target, const std::vector<std::uint32_t>& filled,
    std::uint32_t source, bool) {
  for (const std::uint32_t t : filled) {
    if (t < paths_by_target.size()) add_list(paths_by_target[t], source, t);
  }
}

bool ClearanceResultsAdapterRevised::is_computed(std::uint32_t a, std::uint32_t b) const {
  return m_computed.count(ElectricEntityKey{ElectricEntityId(a), ElectricEntityId(b)}) != 0;
}

}  // namespace KestElectrics
