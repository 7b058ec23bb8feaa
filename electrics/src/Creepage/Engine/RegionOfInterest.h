#pragma once
// The box a propagation can need: every source grown by the distance budget and every
// intermediate that the sources reach by hopping from box to box, grown by what is left of
// the budget on arrival, clipped to the domain's box.

#include <cstdint>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

class CreepageTerminal;

struct ReachEntry {
  std::int32_t entity = -1;
  double remaining = 0.0;

  bool operator==(const ReachEntry&) const = default;
};

// Every source with the full budget, then every reached intermediate with the largest budget
// left on arrival, in the order they were reached. Throws std::out_of_range for an entity
// without a terminal.
std::vector<ReachEntry> reach_expansion(const std::vector<CreepageTerminal>& terminals,
                                        const std::set<int>& sources,
                                        const std::set<int>& intermediates, double budget);

// Empty without sources.
KestMath::BoundingBox region_of_interest(const std::vector<CreepageTerminal>& terminals,
                                         const std::set<int>& sources,
                                         const std::set<int>& intermediates, double budget,
                                         const KestGeometry::Vec3& domain_min,
                                         const KestGeometry::Vec3& domain_max);

}  // namespace KestElectrics
