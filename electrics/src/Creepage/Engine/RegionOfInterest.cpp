/*
 * Computes the box a propagation has to consider. The expansion runs in rounds: the sources form
 * the first frontier, and each round moves those waiting intermediates that lie within some
 * frontier entry's leftover budget into the next one. The region then merges the boxes of the
 * resulting entries, each grown by its own leftover, and is clipped to the domain last.
 */
#include "electrics/src/Creepage/Engine/RegionOfInterest.h"

#include <optional>
#include <stdexcept>

#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace KestElectrics {

namespace {

const KestMath::BoundingBox& box_of(const std::vector<CreepageTerminal>& terminals, int entity) {
  if (entity < 0 || static_cast<std::size_t>(entity) >= terminals.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  return terminals[static_cast<std::size_t>(entity)].bounding_box();
}

}  // namespace

std::vector<ReachEntry> reach_expansion(const std::vector<CreepageTerminal>& terminals,
                                        const std::set<int>& sources,
                                        const std::set<int>& intermediates, double budget) {
  std::vector<ReachEntry> frontier;
  for (const int s : sources) frontier.push_back({s, budget});
  std::vector<ReachEntry> result = frontier;
  std::vector<int> waiting(intermediates.begin(), intermediates.end());
  while (!frontier.empty()) {
    std::vector<ReachEntry> next;
    std::vector<int> still_waiting;
    for (const int b : waiting) {
      const KestMath::BoundingBox& target = box_of(terminals, b);
      // The best way in decides how far the intermediate reaches on.
      std::optional<double> best;
      for (const ReachEntry& p : frontier) {
        const double f = box_of(terminals, p.entity).distance(target);
        // Leftovers of 5 and 3 with gaps of 4 and 1 leave 1 and 2 on arrival, so 2 is kept. A gap
        // equal to the leftover still counts and arrives with 0.
        if (f <= p.remaining && (!best || p.remaining - f > *best)) best = p.remaining - f;
      }
      if (best) {
        next.push_back({b, *best});
        result.push_back({b, *best});
      } else {
        // Tried again next round, when the intermediates just reached may lie closer.
        still_waiting.push_back(b);
      }
    }
    // Reached intermediates leave the list for good, so each is entered at most once and the loop
    // must end.
    waiting = std::move(still_waiting);
    frontier = std::move(next);
  }
  return result;
}

KestMath::BoundingBox region_of_interest(const std::vector<CreepageTerminal>& terminals,
                                         const std::set<int>& sources,
                                         const std::set<int>& intermediates, double budget,
                                         const KestGeometry::Vec3& domain_min,
                                         const KestGeometry::Vec3& domain_max) {
  KestMath::BoundingBox region;
  for (const ReachEntry& e : reach_expansion(terminals, sources, intermediates, budget)) {
    region.merge_with_margin(box_of(terminals, e.entity), e.remaining);
  }
  region.clip_to_corners(domain_min, domain_max);
  return region;
}

}  // namespace KestElectrics
