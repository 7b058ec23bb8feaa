/*
 * Gathers two independent findings about the nets: a flag worked out from groups and nets
 * together, and the indices of floating nets for which the caller's predicate answers true.
 */
#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"

#include "electrics/src/Entities/DomainElectricNets.h"

namespace QuorlitexCore::Meta {

ApplyNetsValidation validate_nets(const std::vector<KestElectrics::NetGroup>& groups,
                                  const std::vector<KestElectrics::ElectricNet>& nets,
                                  const std::function<bool(int)>& is_combined) {
  ApplyNetsValidation v;
  v.no_source_target_pair = KestElectrics::DomainElectricNets::too_few_live_entities(groups, nets);
  for (std::size_t i = 0; i < nets.size(); ++i) {
    // Tested first, so the predicate is not called for other nets.
    if ((nets[i].type_flag() & KestElectrics::kFloatingBit) == 0) continue;
    if (is_combined(static_cast<int>(i))) v.combined_potential_free_nets.insert(static_cast<int>(i));
  }
  return v;
}

}  // namespace QuorlitexCore::Meta
