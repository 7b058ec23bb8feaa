#pragma once
// A domain's configuration list and the upkeep of its nets against the global domain.

#include <optional>
#include <string>
#include <vector>

#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Requirements/Uids.h"

namespace KestElectrics {

class Config;
class Domain;

// Appends a new configuration named `name`, or, with `source`, a copy with new uids of the
// domain's configuration of that uid, renamed to `name`. std::out_of_range when `source`
// names no configuration of the domain (nothing appended).
Config& add_config(Domain& domain, std::wstring name, std::optional<ConfigUid> source);
// Erases the configuration with that uid; nothing happens when there is none.
void remove_config(Domain& domain, ConfigUid uid);
void clear_configs(Domain& domain);

// Rebuilds the domain's nets from `global` (copied or derived from `elements`, as the
// domain's flags say); the domain's nets count as valid when it follows a global domain
// with valid nets and enough live entities remain. The domain's contexts are bound to the new
// entities (Domain::rebind_contexts).
void take_nets_from(Domain& domain, const Domain& global,
                    const std::vector<ConductiveElement>& elements,
                    const DomainElectricNets::NamingCallback& naming);
// The domain's nets take the names of the global nets; the contexts record the new names.
void update_from_global_nets(Domain& domain, const std::vector<ElectricNet>& global_nets);

}  // namespace KestElectrics
