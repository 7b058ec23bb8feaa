/*
 * Translates between entity ids and net indices by asking the entity access, and classifies a
 * computation request for its progress dialog and log texts. The two directions are separate: ids
 * are looked up one by one, while the way back from nets scans the access's whole entity list.
 * computation_run_shape produces the kind that computation_run_texts takes. All functions are
 * stateless and leave their inputs unchanged.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/EntityNetSelection.h"

#include <stdexcept>

#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "electrics/src/Entities/ElectricEntityAccess.h"

namespace quorlitex {

using KestElectrics::ElectricEntityId;

namespace {
// Turns the access's out_of_range exception into null, so that callers can skip an id left over
// from an earlier state. The pointer belongs to the access.
const KestElectrics::ElectricEntity* find_entity(const KestElectrics::ElectricEntityAccess& access,
                                                 ElectricEntityId id) {
  try {
    return &access.entity(id);
  } catch (const std::out_of_range&) {
    return nullptr;
  }
}
}  // namespace

std::vector<int> entity_net_indices(const KestElectrics::ElectricEntityAccess& access, ElectricEntityId id) {
  std::vector<int> out;
  const KestElectrics::ElectricEntity* entity = find_entity(access, id);
  if (!entity) return out;
  for (int net : access.NetIndices(*entity)) out.push_back(net);
  return out;
}

std::set<int> nets_of_entities(const KestElectrics::ElectricEntityAccess& access,
                               const std::vector<ElectricEntityId>& ids) {
  std::set<int> out;
  for (ElectricEntityId id : ids) {
    const KestElectrics::ElectricEntity* entity = find_entity(access, id);
    if (!entity) continue;
    for (int net : access.NetIndices(*entity)) out.insert(net);
  }
  return out;
}

std::unordered_set<ElectricEntityId> entities_of_nets(const KestElectrics::ElectricEntityAccess& access,
                                                      const std::set<int>& nets) {
  std::unordered_set<ElectricEntityId> out;
  for (const KestElectrics::EntityRef& entity : access.entities()) {
    for (int net : access.NetIndices(entity.get())) {
      if (nets.count(net)) {
        out.insert(entity.get().id());
        // One matching net is enough; the entity's other nets need no test.
        break;
      }
    }
  }
  return out;
}

// The first entity of the first clearance request, or of the first creepage request without any,
// is the reference. Clearance pairs (A,B) and (A,C) with creepage pair (D,B) give kind 3 and style
// 3, because D differs from A. With A in place of D the style stays 2.
ComputationRunShape computation_run_shape(const QuorlitexCore::ComputationRequest& request) {
  ComputationRunShape shape;
  if (!request.creepage_requests.empty()) shape.kind |= 1;
  if (!request.clearance_requests.empty()) shape.kind |= 2;
  const auto& reference_list =
      request.clearance_requests.empty() ? request.creepage_requests : request.clearance_requests;
  if (reference_list.empty()) return shape;
  const ElectricEntityId reference = reference_list.front().pair.first;
  for (const auto* list : {&request.clearance_requests, &request.creepage_requests})
    for (const auto& r : *list)
      if (r.pair.first != reference) shape.display_style = 3;
  return shape;
}

// The finished, cancelled and failed texts end in a space so that a duration can follow directly.
ComputationRunTexts computation_run_texts(int kind) {
  switch (kind) {
    case 3:
      return {L"Start creepage and clearance computation...", L"Computed creepage and clearance in ",
              L"Creepage and clearance computation canceled after ",
              L"Creepage and clearance computation failed after "};
    case 1:
      return {L"Start creepage computation...", L"Computed creepage in ", L"Creepage computation canceled after ",
              L"Creepage computation failed after "};
    case 2:
      return {L"Start clearance computation...", L"Computed clearance in ", L"Clearance computation canceled after ",
              L"Clearance computation failed after "};
    default:
      return {};
  }
}

}  // namespace quorlitex
