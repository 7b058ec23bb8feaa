#pragma once
// What the check before applying nets found: too few live entities for a source-target
// pair, and the potential-free nets whose proposed combination is questionable.

#include <cstdint>
#include <functional>
#include <set>

namespace KestElectrics {
class DomainElectricNets;
}

namespace QuorlitexCore::Meta {

struct ApplyNetsValidation {
  bool too_few_live_entities = false;
  std::set<std::int32_t> flagged_nets;  // net indices

  ApplyNetsValidation() = default;
  // `flags_net` is asked for every net with the potential-free bit (4) only; an empty one
  // throws std::bad_function_call at the first such net.
  ApplyNetsValidation(const KestElectrics::DomainElectricNets& nets,
                      const std::function<bool(int)>& flags_net);

  bool has_enough_live_entities() const { return !too_few_live_entities; }
};

}  // namespace QuorlitexCore::Meta
