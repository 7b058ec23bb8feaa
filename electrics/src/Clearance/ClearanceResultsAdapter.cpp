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

void ClearanceResultsAdapterRevised::add_paths(const ClearancePathRecordLists& paths_by_target,
                                               std::uint32_t source, bool) {
  for (std::size_t t = 0; t < paths_by_target.size(); ++t) {
    const std::vector<ClearancePathRecord>& list = paths_by_target[t];
    if (list.empty()) continue;
    m_computed.insert(ElectricEntityKey{ElectricEntityId(source), ElectricEntityId(t)});
    for (const ClearancePathRecord& record : list) {
      m_paths.push_back(
          ContextPath{record.distance, std::numeric_limits<double>::infinity(), record.segments});
    }
  }
}

bool ClearanceResultsAdapterRevised::is_computed(std::uint32_t a, std::uint32_t b) const {
  return m_computed.count(ElectricEntityKey{ElectricEntityId(a), ElectricEntityId(b)}) != 0;
}

}  // namespace KestElectrics
