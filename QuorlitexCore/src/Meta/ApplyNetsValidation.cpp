#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"

#include "electrics/src/Entities/DomainElectricNets.h"

namespace QuorlitexCore::Meta {

ApplyNetsValidation::ApplyNetsValidation(const KestElectrics::DomainElectricNets& nets,
                                         const std::function<bool(int)>& flags_net)
    : too_few_live_entities(nets.too_few_live_entities()) {
  const auto& list = nets.nets();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((list[i].type_flag() & KestElectrics::kFloatingBit) == 0) continue;
    if (flags_net(static_cast<int>(i))) flagged_nets.insert(static_cast<std::int32_t>(i));
  }
}

}  // namespace QuorlitexCore::Meta
