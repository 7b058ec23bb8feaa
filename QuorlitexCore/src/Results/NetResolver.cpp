/*
 * Looks up the net indices of the given entities and turns them into pointers into the domain's
 * own list, passing over null entities and indices outside that list, so the result may be empty.
 */
#include "QuorlitexCore/src/Results/NetResolver.h"

#include "electrics/src/Entities/DomainElectricNets.h"

namespace QuorlitexCore::Meta {

std::vector<const KestElectrics::ElectricNet*> NetResolverImpl::resolve(
    const std::vector<const KestElectrics::ElectricEntity*>& entities) const {
  std::vector<const KestElectrics::ElectricNet*> result;
  const auto& list = nets->nets();
  for (const KestElectrics::ElectricEntity* entity : entities) {
    if (!entity) continue;
    for (int index : nets->NetIndices(*entity)) {
      if (index >= 0 && std::size_t(index) < list.size()) result.push_back(&list[std::size_t(index)]);
    }
  }
  return result;
}

}  // namespace QuorlitexCore::Meta
