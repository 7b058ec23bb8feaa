#pragma once
// A selection of domain, configuration, context, source and target as the session's
// selection operations, the computation and the path lists take it, with the selected paths
// when a caller hands a whole view selection over (the documentation's report pictures).

#include <cstdint>
#include <optional>
#include <set>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/Uids.h"

namespace QuorlitexCore {

struct PathResult;

// How a list of entities is expanded; stored in session files.
enum class NetGroupMode : std::int32_t {
  NetGroups = 0,     // nets replaced by their groups, de-duplicated, in entity order
  AsDefined = 1,     // unchanged
  ElectricNets = 2,  // groups replaced by their member nets
};

struct WorkflowSelection {
  std::optional<KestElectrics::DomainUid> domain;
  std::optional<KestElectrics::ConfigUid> config;
  std::optional<KestElectrics::ContextUid> context;
  std::optional<KestElectrics::ElectricEntityId> source;
  std::optional<KestElectrics::ElectricEntityId> target;
  NetGroupMode net_group_mode = NetGroupMode::AsDefined;
  std::optional<std::int32_t> altitude_index;
  // Stored paths of the selection's domain and configuration; empty unless handed over.
  std::set<const PathResult*> selected_paths;

  friend bool operator==(const WorkflowSelection&, const WorkflowSelection&) = default;
};

}  // namespace QuorlitexCore
