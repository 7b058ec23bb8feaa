/*
 * Turns arrivals at terminals into paths and result records, in two separate ways. The free
 * functions scan the arrivals stored at the terminals and keep the shortest per source, while the
 * class keeps a running best per target as arrivals are reported to it. There, a leg that the
 * filter refuses can only extend a path already stored for an intermediate, so the arrival at that
 * intermediate has to be recorded first. Stored paths stay until they are cleared or beaten by a
 * shorter one.
 */
#include "electrics/src/Creepage/Engine/TargetBestPaths.h"

#include <algorithm>
#include <set>

#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Engine/PathCollection.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace KestElectrics {

CreepagePath arrival_path(const PathPoint* arrival, CreepageState& state,
                          const VirtualNetRanges& virtual_nets) {
  const PathLeg leg = PathLeg::from_arrival(arrival);
  CreepagePath path;
  path.append_leg(leg);
  path.length = leg.length;
  // An empty leg has no first point to look up, so the source then keeps its default.
  if (!leg.points.empty()) {
    std::vector<int> entities =
        state.entities_of_primitive(leg.points.front().primitive, virtual_nets);
    path.source = state.first_source(entities);
  }
  return path;
}

namespace {

// The shortest arrival per source at a live target terminal; empty for any other terminal.
std::map<std::int32_t, std::pair<double, CreepagePath>> best_per_source(
    const CreepageTerminal& terminal, CreepageState& state, const VirtualNetRanges& virtual_nets) {
  std::map<std::int32_t, std::pair<double, CreepagePath>> best;
  if ((terminal.entity_flags() & 2) == 0 || state.targets().count(terminal.entity_index()) == 0) {
    return best;
  }
  for (const PathPoint& arrival : terminal.reached_paths()) {
    // Traced back through the pass-through entities it went over to its source.
    std::set<int> visited;
    CreepagePath path = build_path_candidate(&arrival, visited, state, virtual_nets);
    if (path.source < 0) continue;
    const auto it = best.find(path.source);
    // Only a strictly shorter path replaces the entry, so the first of several equally long
    // arrivals stays.
    if (it == best.end() || it->second.first > path.length) {
      best[path.source] = {path.length, std::move(path)};
    }
  }
  return best;
}

}  // namespace

std::map<std::int32_t, std::vector<std::vector<ClearancePathRecord>>> per_source_results(
    CreepageState& state, const VirtualNetRanges& virtual_nets) {
  std::map<std::int32_t, std::vector<std::vector<ClearancePathRecord>>> table;
  const std::size_t terminals = state.terminals().size();
  // Rows are created for the state's sources up front. The scan below only looks rows up, so a
  // path from any other source is dropped instead of adding a row.
  for (const int s : state.sources()) table[s].resize(terminals);
  for (std::size_t t = 0; t < terminals; ++t) {
    const CreepageTerminal& terminal = state.terminal(static_cast<int>(t));
    for (const auto& [source, entry] : best_per_source(terminal, state, virtual_nets)) {
      const auto row = table.find(source);
      if (row != table.end()) row->second[t].push_back(entry.second.to_record());
    }
  }
  for (auto& [source, row] : table) {
    for (auto& records : row) {
      // Placeholders are added only after the scan, since one put in earlier would stand in front
      // of the real record.
      if (records.empty()) records.emplace_back();
    }
  }
  return table;
}

std::vector<ClearancePathRecord> reached_source_records(CreepageState& state,
                                                        const VirtualNetRanges& virtual_nets) {
  const std::size_t terminals = state.terminals().size();
  // Only target terminals give records. Terminal t stands for entity t; where that does
  // not hold, every terminal is looked at.
  std::vector<std::size_t> candidates;
  bool by_targets = true;
  for (const auto& [entity, limit] : state.targets()) {
    const auto t = static_cast<std::size_t>(entity);
    // A target without a terminal is passed over and does not end the shortcut.
    if (entity < 0 || t >= terminals) continue;
    if (state.terminal(entity).entity_index() != entity) {
      by_targets = false;
      break;
    }
    candidates.push_back(t);
  }
  if (!by_targets) {
    candidates.clear();
    for (std::size_t t = 0; t < terminals; ++t) candidates.push_back(t);
  }
  std::map<std::int32_t, std::vector<std::pair<std::size_t, ClearancePathRecord>>> rows;
  // Keying by source brings the flat list into the same source order as the full table, and a path
  // from an entity that is not a source finds no row.
  for (const int s : state.sources()) rows[s];
  for (const std::size_t t : candidates) {
    const CreepageTerminal& terminal = state.terminal(static_cast<int>(t));
    for (const auto& [source, entry] : best_per_source(terminal, state, virtual_nets)) {
      const auto row = rows.find(source);
      if (row != rows.end()) row->second.emplace_back(t, entry.second.to_record());
    }
  }
  std::vector<ClearancePathRecord> records;
  for (auto& [source, row] : rows) {
    // Puts each row into terminal order, whatever order the targets were listed in.
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [t, record] : row) records.push_back(std::move(record));
  }
  return records;
}

void TargetBestPaths::offer(std::int32_t target, CreepagePath path) {
  const auto it = m_best.find(target);
  if (it == m_best.end()) {
    m_best.emplace(target, std::move(path));
  } else if (it->second.length > path.length) {
    it->second = std::move(path);
  }
}

bool TargetBestPaths::filter_accepts(const PathLeg& leg) const {
  // Without a filter no leg stands on its own, so record_target_arrival then stores something only
  // if an intermediate already has a path.
  if (m_filter == nullptr) return false;
  CreepagePath single;
  single.append_leg(leg);
  single.length = leg.length;
  return m_filter->accepts(single.to_record());
}

void TargetBestPaths::record_target_arrival(const CreepageTerminal& terminal, std::size_t arrival,
                                            CreepageState& state,
                                            const VirtualNetRanges& virtual_nets) {
  // An arrival index past the end is ignored.
  if (arrival >= terminal.reached_paths().size()) return;
  const PathPoint* point = &terminal.reached_paths()[arrival];
  const PathLeg leg = PathLeg::from_arrival(point);
  if (filter_accepts(leg)) {
    offer(terminal.entity_index(), arrival_path(point, state, virtual_nets));
    return;
  }
  if (leg.points.empty()) return;
  std::vector<int> entities =
      state.entities_of_primitive(leg.points.front().primitive, virtual_nets);
  std::sort(entities.begin(), entities.end());
  const CreepagePath* via = nullptr;
  for (const int m : state.intermediates_among(entities)) {
    const auto it = m_best.find(m);
    // Ascending order: a later intermediate wins only when strictly shorter.
    if (it != m_best.end() && (via == nullptr || it->second.length < via->length)) {
      via = &it->second;
    }
  }
  // No stored path leads to the start of this leg, so the arrival is dropped; it is not kept for a
  // later try.
  if (via == nullptr) return;
  // Works on a copy, because via points into m_best: the intermediate's own path must stay
  // unchanged for other arrivals that join it.
  CreepagePath joined = *via;
  joined.append_leg(leg);
  // A stored path of length 7 and a leg of 3 are offered as 10.
  joined.length += leg.length;
  offer(terminal.entity_index(), std::move(joined));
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
    // Targets without a path are left out, so positions in the result need not match positions in
    // the targets.
    if (it != m_best.end()) result.push_back(it->second.to_record());
  }
  return result;
}

double TargetBestPaths::largest_best_length(const std::map<int, double>& targets) const {
  double largest = 0.0;
  for (const auto& [target, value] : targets) {
    const auto it = m_best.find(target);
    // One missing path outweighs all lengths found: 4 and 9 give 9, but 4 and a missing path give
    // kUnreached.
    if (it == m_best.end()) return kUnreached;
    largest = std::max(largest, it->second.length);
  }
  return largest;
}

}  // namespace KestElectrics
