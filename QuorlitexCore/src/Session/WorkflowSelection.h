#pragma once
// A selection of domain, configuration, context, source and target as the session's
// selection operations, the computation and the path lists take it.

#include <cstdint>
#include <optional>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/Uids.h"

namespace QuorlitexCore {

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

  friend bool operator==(const WorkflowSelection&, const WorkflowSelection&) = default;
};

}  // namespace QuorlitexCore
