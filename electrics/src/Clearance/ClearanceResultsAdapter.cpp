/*
 * Turns the records of each hand-in into context paths, gathers them in one list until the results
 * are taken, and notes which source-target pairs got any. A run goes from begin through the
 * hand-ins to take_results. With a reader attached, each hand-in's paths are also copied to it
 * under a running place number, or turn by turn through ready.
 */
#include "electrics/src/Clearance/ClearanceResultsAdapter.h"

#include "electrics/src/Clearance/HandedPaths.h"

#include <limits>
#include <utility>

namespace KestElectrics {

ContextPath clearance_context_path(const ClearancePathRecord& record) {
  return ContextPath{record.distance, std::numeric_limits<double>::infinity(), record.segments};
}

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
  // An empty list has returned above, so a pair counts as computed only once it has a path.
  m_computed.insert(ElectricEntityKey{ElectricEntityId(source), ElectricEntityId(target)});
  for (const ClearancePathRecord& record : list) m_paths.push_back(clearance_context_path(record));
}

void ClearanceResultsAdapterRevised::add_paths(const ClearancePathRecordLists& paths_by_target,
                                               std::uint32_t source, bool) {
  const std::size_t from = m_paths.size();
  for (std::size_t t = 0; t < paths_by_target.size(); ++t)
    add_list(paths_by_target[t], source, std::uint32_t(t));
  hand_on(from);
}

void ClearanceResultsAdapterRevised::add_filled_paths(
    const ClearancePathRecordLists& paths_by_target, const std::vector<std::uint32_t>& filled,
    std::uint32_t source, bool) {
  const std::size_t from = m_paths.size();
  for (const std::uint32_t t : filled) {
    if (t < paths_by_target.size()) add_list(paths_by_target[t], source, t);
  }
  hand_on(from);
}

// Paths from index `from` on are those this hand-in appended. The place is taken before the empty
// check, so a hand-in without paths still uses up its number.
void ClearanceResultsAdapterRevised::hand_on(std::size_t from) {
  if (!m_handed || m_in_turns) return;
  const std::uint64_t place = m_next_place++;
  if (from >= m_paths.size()) return;
  m_handed->add(place, std::vector<ContextPath>(m_paths.begin() + std::ptrdiff_t(from), m_paths.end()));
}

// Reserves one place per turn: with the next place at 4, a count of 3 gives the turns 4 to 6, and
// the first hand-in after end_turns gets 7.
void ClearanceResultsAdapterRevised::begin_turns(std::size_t count) {
  if (!m_handed) return;
  m_turns_from = m_next_place;
  m_next_place += count;
  m_in_turns = true;
}

void ClearanceResultsAdapterRevised::ready(std::size_t turn, std::vector<ContextPath>&& paths) {
  // Only reads the adapter's members, which lets several threads call it between begin_turns and
  // end_turns.
  if (m_handed && m_in_turns) m_handed->add(m_turns_from + turn, std::move(paths));
}

void ClearanceResultsAdapterRevised::end_turns() { m_in_turns = false; }

bool ClearanceResultsAdapterRevised::is_computed(std::uint32_t a, std::uint32_t b) const {
  return m_computed.count(ElectricEntityKey{ElectricEntityId(a), ElectricEntityId(b)}) != 0;
}

}  // namespace KestElectrics
