#pragma once
// Resolves a list of electric entities of one domain into the nets they stand for.

#include <vector>

namespace KestElectrics {
class DomainElectricNets;
class ElectricEntity;
class ElectricNet;
}  // namespace KestElectrics

namespace QuorlitexCore::Meta {

class NetResolver {
 public:
  virtual ~NetResolver() = default;
  virtual std::vector<const KestElectrics::ElectricNet*> resolve(
      const std::vector<const KestElectrics::ElectricEntity*>& entities) const = 0;
};

// Over the nets of one domain; must not outlive them. The returned pointers stay valid while
// the domain's list of nets is unchanged.
class NetResolverImpl final : public NetResolver {
 public:
  explicit NetResolverImpl(const KestElectrics::DomainElectricNets* nets) : nets(nets) {}
  // Per entity, in order, its nets in ascending index; repeats are kept.
  std::vector<const KestElectrics::ElectricNet*> resolve(
      const std::vector<const KestElectrics::ElectricEntity*>& entities) const override;

  const KestElectrics::DomainElectricNets* nets;
};

}  // namespace QuorlitexCore::Meta
