#pragma once
// How the engines, the requirement contexts and the views reach the entities of a domain by
// id, and the model geometry of an entity whether it is a net or a net group. The views
// refer into the domain's lists: they must not outlive it or survive a change of them.

#include <functional>
#include <set>
#include <vector>

#include "electrics/src/Entities/ElectricNet.h"

namespace KestElectrics {

using EntityRef = std::reference_wrapper<const ElectricEntity>;
using IndexView = KestUtil::IndirectContainerAccessor<KestUtil::SmallIdSet, KestUtil::SmallIdSet>;
using ComponentView = KestUtil::IndirectContainerAccessor<KestUtil::SmallIdSet, std::set<unsigned>>;
using ElementSetView = KestUtil::DoubleIndirectContainerAccessor<KestUtil::SmallIdSet, ConductiveElementList,
                                                                 KestUtil::SmallIdSet>;

class ElectricEntityAccess {
 public:
  virtual ~ElectricEntityAccess() = default;

  // The evaluated entities: groups and ungrouped nets, each at most once.
  virtual const std::vector<EntityRef>& entities() const = 0;
  // The net (id >= 0) or group (id < -1) with that id.
  virtual const ElectricEntity& entity(ElectricEntityId id) const = 0;
  virtual bool has_net_groups() const = 0;
  // Net indices of the entity: a net's own index, a group's members; empty for others.
  virtual IndexView NetIndices(const ElectricEntity& entity) const = 0;
  // For a net its elements' faces; for a group those of each member in ascending index.
  // Not de-duplicated.
  virtual ElementSetView KestFaces(const ElectricEntity& entity) const = 0;
  virtual IndexView GlobalBreps(const ElectricEntity& entity) const = 0;
  virtual ElementSetView ElectricEdges(const ElectricEntity& entity) const = 0;
  virtual ComponentView Components(const ElectricEntity& entity) const = 0;
};

}  // namespace KestElectrics
