#pragma once
// Creepage requests grouped by source entity and groove width: each group is propagated once
// for all of its targets.

#include <map>
#include <set>
#include <vector>

#include "electrics/src/Clearance/Computation.h"

namespace KestElectrics {

class DomainElectricNets;

struct SourceKey {
  ElectricEntityId source = kNoEntity;
  double groove_width = 0.0;
};

// Entity ids in identity order (-1, then groups by ascending index, then nets ascending),
// then ascending groove width; widths that do not compare count as equal.
bool compare_source_keys(const SourceKey& a, const SourceKey& b);

struct SourceGroup {
  std::set<int> source_nets;
  std::map<int, double> target_limits;  // limit of the first request naming the net
  std::set<int> galop_targets;
  double groove_width = 0.0;
  double galop_distance = 0.0;  // largest positive GALOP distance, 0 when none
};

// A net id gives that net, a group id its member nets, -1 (or an id naming nothing in the
// domain) nothing.
std::set<int> expand_entity_nets(ElectricEntityId entity, const DomainElectricNets& nets);

// Creepage requests (clearance requests, groove width +infinity, skipped) grouped in key
// order.
std::vector<SourceGroup> build_source_groups(const std::vector<ComputationRequest>& requests,
                                             const DomainElectricNets& nets);

}  // namespace KestElectrics
