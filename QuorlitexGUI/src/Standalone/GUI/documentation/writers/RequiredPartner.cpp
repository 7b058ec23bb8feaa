/*
 * Tries each entity except the reference as the target of a copied selection and asks the core
 * whether clearance or creepage rows demand anything.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/RequiredPartner.h"

#include "QuorlitexCore/src/Results/PairViolations.h"
#include "electrics/src/Entities/ElectricEntity.h"

namespace quorlitex {

bool has_required_partner(const std::vector<const KestElectrics::ElectricEntity*>& entities,
                          const RequiredPartnerQuery& query) {
  constexpr QuorlitexCore::ViolationIndicator kNotRequired = 0x20;
  for (const KestElectrics::ElectricEntity* entity : entities) {
    if (query.reference != nullptr && entity->id() == query.reference->id()) continue;
    QuorlitexCore::WorkflowSelection selection = query.selection;
    selection.target = entity->id();
    for (const int kind : {0, 1}) {
      auto rows = QuorlitexCore::collect_context_net_pairs(*query.session, selection, kind);
      // One kind without the "not required" bit settles the answer, and the remaining entities are
      // not evaluated. An empty list ends in false.
      if ((QuorlitexCore::evaluate_net_pair_rows(*query.session, *query.options, std::move(rows)) & kNotRequired) == 0)
        return true;
    }
  }
  return false;
}

}  // namespace quorlitex
