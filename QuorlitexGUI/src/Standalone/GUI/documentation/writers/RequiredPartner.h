#pragma once
// Whether an electric entity has a partner with a requirement: the automatic content skips
// entities that no context asks anything of.

#include <vector>

#include "QuorlitexCore/src/Session/WorkflowSelection.h"

namespace KestElectrics {
class ElectricEntity;
}

namespace QuorlitexCore {
class OptionsAccess;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

struct RequiredPartnerQuery {
  const KestElectrics::ElectricEntity* reference = nullptr;
  const QuorlitexCore::Session* session = nullptr;
  const QuorlitexCore::OptionsAccess* options = nullptr;
  QuorlitexCore::WorkflowSelection selection;
};

// True when some entity of the list other than the reference, taken as the selection's
// target, has net-pair rows of clearance (kind 0) or creepage (kind 1) whose combined value
// is not "no computation required".
bool has_required_partner(const std::vector<const KestElectrics::ElectricEntity*>& entities,
                          const RequiredPartnerQuery& query);

}  // namespace quorlitex
