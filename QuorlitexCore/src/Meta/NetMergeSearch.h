#pragma once
// The search behind "Auto Merge Nets": groups of nets whose conductive elements lie within a
// distance of each other, from the element-pair distances that meta-data application stored.

#include <set>
#include <vector>

namespace KestElectrics {
class DomainElectricNets;
}

namespace QuorlitexCore::Meta {

struct ConductiveElementData;

// Groups of at least two net indices, ordered by their smallest member ("All Nets inside
// Distance") or by label ("Nearest Neighbor only"); `out` is replaced and returned. Two nets
// are within the limit (threshold + 0.001 mm) when a stored distance of one of their element
// pairs is at most the limit; pairs without a stored distance do not count. Nets with virtual
// nets are never candidates; selected ones are still sources. Changes nothing.
std::vector<std::set<int>>& find_nets_to_merge(const ConductiveElementData& data,
                                               std::vector<std::set<int>>& out,
                                               const KestElectrics::DomainElectricNets& nets,
                                               bool current_selection_only,
                                               const std::set<int>& selected_nets, double threshold,
                                               bool all_inside_distance);

}  // namespace QuorlitexCore::Meta
