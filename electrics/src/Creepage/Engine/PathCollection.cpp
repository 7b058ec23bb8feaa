/*
 * Turns the arrivals stored at one reached terminal into candidate paths. collect_path_candidates
 * follows each arrival's links to its root, numbers the sequence of surfaces crossed and lets
 * add_arrival_keys emit sortable keys. After sorting, the first key of each run of equal pairs
 * goes to build_path_candidate, which works backwards leg by leg through the best paths held by
 * other terminals. Those terminals are read from the shared CreepageState, so the results reflect
 * the distances it holds at the time of the call.
 */
#include "electrics/src/Creepage/Engine/PathCollection.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Kernels/PrimitiveNeighbourhood.h"

namespace KestElectrics {

// The fields compared by same_pair come first, so equal pairs end up adjacent after sorting, and
// length comes last, so the shortest leads its run.
bool operator<(const ArrivalKey& a, const ArrivalKey& b) {
  return std::tie(a.group, a.source_element, a.arrival_element, a.source_flag, a.arrival_flag,
                  a.length) < std::tie(b.group, b.source_element, b.arrival_element, b.source_flag,
                                       b.arrival_flag, b.length);
}

namespace {

// Ascending ids for intermediates_among; first_source gets the unsorted list instead, since there
// the primitive's own order decides.
std::vector<int> sorted_entities(CreepageState& state, EncodedPrimitive primitive,
                                 const VirtualNetRanges& virtual_nets) {
  std::vector<int> ids = state.entities_of_primitive(primitive, virtual_nets);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

double pass_through_distance(EncodedPrimitive primitive, CreepageState& state,
                             const VirtualNetRanges& virtual_nets) {
  const std::vector<int> ids = state.entities_of_primitive(primitive, virtual_nets);
  if (state.first_source(ids) >= 0) return 0.0;
  std::vector<int> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  const std::set<int> through = state.intermediates_among(sorted);
  double best = std::numeric_limits<double>::max();
  for (const int e : through) best = std::min(best, state.terminal(e).best_distance());
  // An untouched maximum means that no pass-through entity offered a distance; returning 0 then
  // adds nothing to the caller's sum.
  return best >= std::numeric_limits<double>::max() ? 0.0 : best;
}

void add_arrival_keys(CreepageState& state, const VirtualNetRanges& virtual_nets,
                      std::vector<ArrivalKey>& keys, EncodedPrimitive root,
                      EncodedPrimitive arrival, int index, float length, int group) {
  const NeighbourList s = primitive_neighbour_ids(state.mesh(), virtual_nets, root);
  const NeighbourList a = primitive_neighbour_ids(state.mesh(), virtual_nets, arrival);
  // With one side empty the double loop would emit nothing and the arrival would be lost. The zero
  // key keeps it, and such arrivals compete within their group as one pair.
  if (s.ids.empty() || a.ids.empty()) {
    keys.push_back({group, 0, 0, 0, 0, index, length});
    return;
  }
  // Two elements at the root and three at the arrival give six keys with the same index, so one
  // arrival can win several pairs.
  for (const int se : s.ids) {
    for (const int ae : a.ids) {
      keys.push_back({group, se, ae, static_cast<std::uint8_t>(s.kind),
                      static_cast<std::uint8_t>(a.kind), index, length});
    }
  }
}

CreepagePath build_path_candidate(const PathPoint* arrival, std::set<int>& visited,
                                  CreepageState& state, const VirtualNetRanges& virtual_nets) {
  CreepagePath c;
  for (const PathPoint* cur = arrival; cur != nullptr;) {
    const PathLeg leg = PathLeg::from_arrival(cur);
    // Legs are found from the arrival backwards, so each is inserted at the front to leave the
    // list in start-to-arrival order.
    c.legs.insert(c.legs.begin(), leg.points);
    c.length += leg.length;
    const std::vector<int> ids = sorted_entities(state, leg.points.front().primitive, virtual_nets);
    // The first source in the primitive's own order.
    const std::int32_t source =
        state.first_source(state.entities_of_primitive(leg.points.front().primitive, virtual_nets));
    if (source >= 0) {
      visited.insert(source);
      c.source = source;
      break;
    }
    int chosen = -1;
    double best = 0.0;
    for (const int e : state.intermediates_among(ids)) {
      // Skipping visited entities stops two pass-through entities from handing the path back and
      // forth; each further round adds a new one, so the loop ends.
      if (visited.count(e) != 0) continue;
      const double d = state.terminal(e).best_distance();
      if (chosen < 0 || d < best) {
        chosen = e;
        best = d;
      }
    }
    if (chosen < 0) break;
    visited.insert(chosen);
    cur = state.terminal(chosen).best_path();
  }
  return c;
}

std::vector<CreepagePath> collect_path_candidates(const CreepageTerminal& reached,
                                                  CreepageState& state,
                                                  const VirtualNetRanges& virtual_nets) {
  const std::deque<PathPoint>& arrivals = reached.reached_paths();
  std::vector<ArrivalKey> keys;
  keys.reserve(arrivals.size());
  std::map<std::vector<int>, int> groups;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const PathPoint* p = &arrivals[i];
    std::vector<int> surfaces;
    int last = -1;
    double sum = 0.0;
    while (p->link != nullptr) {
      const PathPoint* q = p->link;
      sum += (q->position() - p->position()).length();
      const CommonSurface common =
          common_surface(state.mesh(), virtual_nets, p->primitive(), last, q->primitive());
      // Consecutive repeats collapse but returns count: surfaces A, A, B, A become A, B, A.
      if (common.found && common.surface != last) {
        surfaces.push_back(common.surface);
        last = common.surface;
      }
      p = q;
    }
    // This length only ranks arrivals against each other; the finished path adds up its own length
    // from its legs.
    const float estimate = static_cast<float>(
        sum + pass_through_distance(arrivals[i].primitive(), state, virtual_nets));
    // A known sequence returns its existing number, a new one gets the current map size: 0, 1, 2
    // in order of first appearance.
    const int group =
        groups.emplace(std::move(surfaces), static_cast<int>(groups.size())).first->second;
    add_arrival_keys(state, virtual_nets, keys, p->primitive(), arrivals[i].primitive(),
                     static_cast<int>(i), estimate, group);
  }
  std::stable_sort(keys.begin(), keys.end());
  std::vector<CreepagePath> out;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // For lengths 5.0, 3.2 and 4.1 of one pair, sorting puts 3.2 first and the other two are
    // skipped here.
    if (k > 0 && keys[k].same_pair(keys[k - 1])) continue;
    // A fresh set per key keeps candidates independent, and seeding it with the reached entity
    // stops a path from passing through its own end.
    std::set<int> visited{reached.entity_index()};
    out.push_back(build_path_candidate(&arrivals[static_cast<std::size_t>(keys[k].arrival_index)],
                                       visited, state, virtual_nets));
  }
  return out;
}

}  // namespace KestElectrics
