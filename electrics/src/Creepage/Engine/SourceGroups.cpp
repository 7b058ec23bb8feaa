/*
 * Turns a list of requests into groups that can share one propagation. Requests with equal keys
 * are collected under one map entry, and each entry becomes a group whose source and target ids
 * are expanded to net indices. The map's comparator fixes the order of the groups, while requests
 * under one key keep their input order, on which the target limits depend.
 */
#include "electrics/src/Creepage/Engine/SourceGroups.h"

#include <limits>

#include "electrics/src/Entities/DomainElectricNets.h"

namespace KestElectrics {

bool compare_source_keys(const SourceKey& a, const SourceKey& b) {
  if (a.source != b.source) return entity_id_less(a.source, b.source);
  return a.groove_width < b.groove_width;
}

std::set<int> expand_entity_nets(ElectricEntityId entity, const DomainElectricNets& nets) {
  if (entity >= 0) {
    if (static_cast<std::size_t>(entity) >= nets.nets().size()) return {};
    return {entity};
  }
  if (entity < -1) {
    const int group = group_index_of_id(entity);
    if (static_cast<std::size_t>(group) >= nets.net_groups().size()) return {};
    std::set<int> members;
    // Members outside the domain's net list are dropped, so the result may be empty even for a
    // valid group.
    for (const int n : nets.net_groups()[static_cast<std::size_t>(group)].member_nets()) {
      if (n >= 0 && static_cast<std::size_t>(n) < nets.nets().size()) members.insert(n);
    }
    return members;
  }
  return {};
}

std::vector<SourceGroup> build_source_groups(const std::vector<ComputationRequest>& requests,
                                             const DomainElectricNets& nets) {
  std::map<SourceKey, std::vector<const ComputationRequest*>,
           bool (*)(const SourceKey&, const SourceKey&)>
      keyed(&compare_source_keys);
  for (const ComputationRequest& r : requests) {
    if (r.groove_width == std::numeric_limits<double>::infinity()) continue;
    keyed[SourceKey{r.pair.first, r.groove_width}].push_back(&r);
  }
  std::vector<SourceGroup> groups;
  groups.reserve(keyed.size());
  for (const auto& [key, list] : keyed) {
    SourceGroup& group = groups.emplace_back();
    group.source_nets = expand_entity_nets(key.source, nets);
    group.groove_width = key.groove_width;
    for (const ComputationRequest* r : list) {
      for (const int t : expand_entity_nets(r->pair.second, nets)) {
        // An existing entry is left alone: limits of 8 and then 5 for the same net keep 8.
        group.target_limits.emplace(t, r->limit);
        // One request with a positive distance is enough to mark the net, even if others for it
        // have none.
        if (r->galop_distance > 0.0) {
          group.galop_targets.insert(t);
          if (r->galop_distance > group.galop_distance) group.galop_distance = r->galop_distance;
        }
      }
    }
  }
  return groups;
}

}  // namespace KestElectrics
