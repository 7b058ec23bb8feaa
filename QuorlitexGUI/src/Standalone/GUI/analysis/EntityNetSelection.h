#pragma once
// Translation between the electric entities the analysis and results tabs speak of and the net
// indices the 3D view selects in net mode, and the shape of a computation run.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"

namespace KestElectrics {
class ElectricEntityAccess;
}
namespace QuorlitexCore {
struct ComputationRequest;
}

namespace quorlitex {

// The net indices of the entity in the order the access yields them; none for an id the
// access does not know.
std::vector<int> entity_net_indices(const KestElectrics::ElectricEntityAccess& access,
                                    KestElectrics::ElectricEntityId id);
// The net indices of all the entities; unknown ids are skipped.
std::set<int> nets_of_entities(const KestElectrics::ElectricEntityAccess& access,
                               const std::vector<KestElectrics::ElectricEntityId>& ids);
// The listed entities with at least one of their nets among `nets` (a grouped net is reported
// as its group).
std::unordered_set<KestElectrics::ElectricEntityId> entities_of_nets(
    const KestElectrics::ElectricEntityAccess& access, const std::set<int>& nets);

// What a computation run computes and how its progress dialog looks.
struct ComputationRunShape {
  // Bit 1 creepage requests, bit 2 clearance requests.
  int kind = 0;
  // 3: a bar per level and the running time, when the requests name two or more sources;
  // 2: the short dialog.
  int display_style = 2;
};
ComputationRunShape computation_run_shape(const QuorlitexCore::ComputationRequest& request);

// The log texts of a run of that kind (1, 2 or 3); all empty for 0.
struct ComputationRunTexts {
  std::wstring start, finished, cancelled, failed;
};
ComputationRunTexts computation_run_texts(int kind);

}  // namespace quorlitex
