#pragma once
// How the clearance engine sees the domain's nets and net groups: a flat, numbered list of
// entities (the adapter indices every engine record stores), their member nets, the sources
// and what the requests require of each pair.
//
// Adapter indices 0 .. G-1 are the grouped entities: each evaluated entity, except that a
// potential-free one contributes one entity per member net. G .. G+X-1 are the nets that are
// not evaluated at all (type flag exactly 4), one each.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/events/IndirectContainerAccessor.h"

namespace KestElectrics {

class ElectricEntity;
class ElectricEntityAccess;
class ElectricNet;

// The four values of a request after its key.
struct PairRequirement {
  double groove_width = 0.0;
  double required = 0.0;
  double galop_distance = 0.0;
  double limit = 0.0;
};

using EntityList = std::vector<const ElectricEntity*>;
using ClearanceEntityView = KestUtil::IndirectContainerAccessor<std::vector<int>, EntityList>;

class ClearanceConfigAdapter {
 public:
  virtual ~ClearanceConfigAdapter() = default;

  virtual void set_requests(const std::vector<ComputationRequest>& requests) = 0;
  virtual bool flag() const = 0;
  // The domain's net vector and the virtual-net ranges it gives the encoded primitives.
  virtual const std::vector<ElectricNet>& nets() const = 0;
  virtual const VirtualNetRanges& virtual_net_ranges() const = 0;
  virtual std::uint32_t entity_count() const = 0;
  virtual std::uint32_t grouped_entity_count() const = 0;
  virtual const ElectricEntity& entity(std::uint32_t i) const = 0;
  virtual ClearanceEntityView entityAccessor() const = 0;
  // The access the entities belong to (their faces, edges and components); none when the
  // adapter has no entities of a domain.
  virtual const ElectricEntityAccess* entity_access() const { return nullptr; }
  virtual std::set<std::uint32_t> source_entities() const = 0;
  virtual std::set<std::uint32_t> sources_of(std::uint32_t source) const = 0;
  // The adapter index holding the net (-1 when none); none for an index outside the nets.
  virtual std::optional<int> entity_of_net(int net) const = 0;
  virtual const std::set<int>& nets_of_entity(std::uint32_t i) const = 0;
  virtual bool related_entities(std::uint32_t i, std::set<int>& out) const = 0;
  virtual double sampling_distance_of() const = 0;
  // Pair queries, (i, j) = (source, target); 0.0 or false without a requirement.
  virtual double pair_limit(std::uint32_t i, std::uint32_t j) const = 0;
  virtual double limit_tolerance(double limit) const = 0;
  virtual bool has_galop_distance(std::uint32_t i, std::uint32_t j) const = 0;
  virtual bool sources_have_galop(const std::set<std::uint32_t>& sources) const = 0;
  virtual double galop_distance(std::uint32_t i, std::uint32_t j) const = 0;
  // Ascending: every j != i for which pair (i, j) may have a limit or a GALOP distance (more
  // are allowed). This default asks every pair.
  virtual std::vector<std::uint32_t> requirement_partners(std::uint32_t i) const;
};

class ClearanceConfigAdapterRevised final : public ClearanceConfigAdapter {
 public:
  // The entity lists are fixed here; `access` must outlive the adapter.
  ClearanceConfigAdapterRevised(const DomainElectricNets& access, const ClearanceOptions& options);

  // Keeps the clearance requests (groove width +infinity); the first request of a pair wins.
  void set_requests(const std::vector<ComputationRequest>& requests) override;
  bool flag() const override { return false; }
  const std::vector<ElectricNet>& nets() const override;
  const VirtualNetRanges& virtual_net_ranges() const override { return m_ranges; }
  std::uint32_t entity_count() const override;
  std::uint32_t grouped_entity_count() const override;
  // std::out_of_range for an index past the entities.
  const ElectricEntity& entity(std::uint32_t i) const override;
  ClearanceEntityView entityAccessor() const override;
  const ElectricEntityAccess* entity_access() const override;
  std::set<std::uint32_t> source_entities() const override;
  std::set<std::uint32_t> sources_of(std::uint32_t) const override { return {}; }
  std::optional<int> entity_of_net(int net) const override;
  const std::set<int>& nets_of_entity(std::uint32_t i) const override;
  bool related_entities(std::uint32_t i, std::set<int>& out) const override;
  double sampling_distance_of() const override { return m_options.sampling_distance; }
  double pair_limit(std::uint32_t i, std::uint32_t j) const override;
  double limit_tolerance(double) const override { return 0.0; }
  bool has_galop_distance(std::uint32_t i, std::uint32_t j) const override;
  bool sources_have_galop(const std::set<std::uint32_t>& sources) const override;
  double galop_distance(std::uint32_t i, std::uint32_t j) const override;
  // From the requests kept, without asking every pair.
  std::vector<std::uint32_t> requirement_partners(std::uint32_t i) const override;

  // In key order, one entry per key.
  const std::vector<std::pair<ElectricEntityKey, PairRequirement>>& requirements() const {
    return m_requirements;
  }

 private:
  // The requirement of (entities[i], entities[j]); none for an index past the grouped list.
  const PairRequirement* requirement(std::uint32_t i, std::uint32_t j) const;
  // Every net's split siblings as DomainElectricNets::split_siblings answers them, worked out
  // once for all nets over an index of the conductive elements (asking net by net scans every
  // base net each time).
  void index_split_siblings() const;

  const DomainElectricNets* m_access;
  ClearanceOptions m_options;
  VirtualNetRanges m_ranges;
  EntityList m_entities;
  EntityList m_extra_nets;
  std::vector<int> m_entity_of_net;
  std::vector<std::set<int>> m_nets_of_entity;
  std::vector<std::pair<ElectricEntityKey, PairRequirement>> m_requirements;
  std::vector<std::vector<std::uint32_t>> m_partners;  // per grouped entity, from the requests
  // Per grouped entity, its partners ascending with the requirement of each pair.
  struct PartnerLink {
    std::uint32_t partner;
    const PairRequirement* requirement;
  };
  std::vector<std::vector<PartnerLink>> m_partner_links;
  std::vector<int> m_lists{0, 1};  // keys of entityAccessor: the grouped list, the extra nets
  mutable std::once_flag m_siblings_indexed;
  mutable std::vector<std::uint8_t> m_split;               // per net: a fragment of a split
  mutable std::vector<std::vector<int>> m_split_siblings;  // per split net, ascending
};

}  // namespace KestElectrics
