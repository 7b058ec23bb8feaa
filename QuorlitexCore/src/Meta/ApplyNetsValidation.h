#pragma once
// What the check before applying nets found: whether the nets offer a source-target pair at
// all, and which potential-free nets combine conductors that were separate nets before.

#include <functional>
#include <set>
#include <vector>

namespace KestElectrics {
class ElectricNet;
class NetGroup;
}  // namespace KestElectrics

namespace QuorlitexCore::Meta {

struct ApplyNetsValidation {
  bool no_source_target_pair = false;
  std::set<int> combined_potential_free_nets;  // net indices, ascending

  // The set does not take part.
  bool is_valid() const { return !no_source_target_pair; }
};

// `is_combined` is asked for every net with the potential-free bit (4), grouped or not, in
// index order; an empty one throws std::bad_function_call at the first such net.
ApplyNetsValidation validate_nets(const std::vector<KestElectrics::NetGroup>& groups,
                                  const std::vector<KestElectrics::ElectricNet>& nets,
                                  const std::function<bool(int)>& is_combined);

}  // namespace QuorlitexCore::Meta
