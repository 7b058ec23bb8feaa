#pragma once
// The best path found per target entity in the current propagation, with the path filter
// that decides which legs count as complete paths; legs it refuses start on an intermediate
// entity and are joined to the best path found to that intermediate.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepagePath.h"

namespace KestElectrics {

class CreepageState;
class CreepageTerminal;
class VirtualNetRanges;

// The path that ends at an arrival: one leg back to the first point, its source the first
// source entity touching that point.
CreepagePath arrival_path(const PathPoint* arrival, CreepageState& state,
                          const VirtualNetRanges& virtual_nets);

// Per source entity, per terminal index: the result records of the live target terminals
// (the shortest arrival from that source); one unreached record where there is none.
std::map<std::int32_t, std::vector<std::vector<ClearancePathRecord>>> per_source_results(
    CreepageState& state, const VirtualNetRanges& virtual_nets);
// The reached records of that table alone, in its order (source, terminal index, record);
// the cost follows the targets, not every terminal.
std::vector<ClearancePathRecord> reached_source_records(CreepageState& state,
                                                        const VirtualNetRanges& virtual_nets);

class TargetBestPaths {
 public:
  explicit TargetBestPaths(std::unique_ptr<GalopPathFilter> filter) : m_filter(std::move(filter)) {}

  // Start of every propagation (and of every source group).
  void clear() { m_best.clear(); }
  // Stored unless a path no longer than the offered one is stored for the target.
  void offer(std::int32_t target, CreepagePath path);
  // The filter's verdict on the leg as a path of its own; false without a filter.
  bool filter_accepts(const PathLeg& leg) const;
  // Offers the path ending at arrival `arrival` of the terminal: on its own when the filter
  // accepts its leg, else joined to the shortest stored path of an intermediate entity that
  // its first point touches (smallest index among equals).
  void record_target_arrival(const CreepageTerminal& terminal, std::size_t arrival,
                             CreepageState& state, const VirtualNetRanges& virtual_nets);
  // Entries of `targets` whose key has no stored path, in key order.
  std::map<std::int32_t, double> unreached(const std::map<int, double>& targets) const;
  // The stored path of every key of `targets` that has one, in key order.
  std::vector<ClearancePathRecord> target_results(const std::map<int, double>& targets) const;
  // Largest stored length over the targets; the unreached distance while one is unreached,
  // 0 without targets.
  double largest_best_length(const std::map<int, double>& targets) const;

  const std::map<std::int32_t, CreepagePath>& best() const { return m_best; }
  GalopPathFilter* filter() const { return m_filter.get(); }

 private:
  std::unique_ptr<GalopPathFilter> m_filter;
  std::map<std::int32_t, CreepagePath> m_best;
};

}  // namespace KestElectrics
