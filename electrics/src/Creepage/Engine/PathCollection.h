#pragma once
// Paths of one reached entity: every arrival traced back, grouped by the sequence of surfaces
// its path crosses; per group and pair of conductive elements (start, arrival) only the
// shortest arrival is kept, and each survivor becomes a path that may chain through
// pass-through entities back to a source.
//
//   for (const CreepagePath& p : collect_path_candidates(terminal, state, virtual_nets))
//     if (p.source >= 0) records.push_back(p.to_record());

#include <cstdint>
#include <set>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepagePath.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {

class CreepageState;
class CreepageTerminal;
class VirtualNetRanges;
struct PathPoint;

// Orders by group, source element, arrival element, source flag, arrival flag, then length;
// the arrival index takes no part in the order.
struct ArrivalKey {
  int group = 0;
  int source_element = 0;
  int arrival_element = 0;
  std::uint8_t source_flag = 0;
  std::uint8_t arrival_flag = 0;
  int arrival_index = 0;
  float length = 0.0f;

  bool same_pair(const ArrivalKey& o) const {
    return group == o.group && source_element == o.source_element &&
           arrival_element == o.arrival_element && source_flag == o.source_flag &&
           arrival_flag == o.arrival_flag;
  }
  friend bool operator<(const ArrivalKey& a, const ArrivalKey& b);
};

// 0 when a source touches the primitive; else the smallest best distance of the
// pass-through entities touching it (0 without any, or when none was reached).
double pass_through_distance(EncodedPrimitive primitive, CreepageState& state,
                             const VirtualNetRanges& virtual_nets);

// One key per pair of conductive elements at the root and at the arrival; one key with
// elements and flags 0 when either has none.
void add_arrival_keys(CreepageState& state, const VirtualNetRanges& virtual_nets,
                      std::vector<ArrivalKey>& keys, EncodedPrimitive root,
                      EncodedPrimitive arrival, int index, float length, int group);

// The path ending at `arrival`, continued through the best arrival of a pass-through entity
// at each leg's first point (the least reached one not yet visited) until a source is met;
// source -1 when none is. Entities entered go into `visited`.
CreepagePath build_path_candidate(const PathPoint* arrival, std::set<int>& visited,
                                  CreepageState& state, const VirtualNetRanges& virtual_nets);

// One path per kept key, in key order.
std::vector<CreepagePath> collect_path_candidates(const CreepageTerminal& reached,
                                                  CreepageState& state,
                                                  const VirtualNetRanges& virtual_nets);

}  // namespace KestElectrics
