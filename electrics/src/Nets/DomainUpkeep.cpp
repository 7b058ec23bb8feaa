/*
 * Edits a domain's list of configurations and refreshes its nets from a global domain.
 * Configurations are found by a linear search for their uid. Both net functions leave the change
 * itself to the domain's DomainElectricNets and call rebind_contexts last, so that the contexts
 * follow the new nets or names.
 */
#include "electrics/src/Nets/DomainUpkeep.h"

#include <algorithm>
#include <stdexcept>

#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"

namespace KestElectrics {

// The returned reference points into a std::list, so it stays valid while other configurations
// come and go.
Config& add_config(Domain& domain, std::wstring name, std::optional<ConfigUid> source) {
  std::list<Config>& configs = domain.configs();
  if (!source) return configs.emplace_back(std::move(name));
  const auto it = std::find_if(configs.begin(), configs.end(),
                               [&](const Config& c) { return c.uid() == *source; });
  if (it == configs.end()) throw std::out_of_range("add_config: unknown source configuration");
  Config copy = Config::copy_with_new_uids(*it);
  copy.set_name(std::move(name));
  return configs.emplace_back(std::move(copy));
}

void remove_config(Domain& domain, ConfigUid uid) {
  std::list<Config>& configs = domain.configs();
  const auto it = std::find_if(configs.begin(), configs.end(),
                               [&](const Config& c) { return c.uid() == uid; });
  if (it != configs.end()) configs.erase(it);
}

void clear_configs(Domain& domain) { domain.configs().clear(); }

void take_nets_from(Domain& domain, const Domain& global,
                    const std::vector<ConductiveElement>& elements,
                    const DomainElectricNets::NamingCallback& naming) {
  domain.set_nets_taken(false);
  // Cleared before the rebuild, which reads the source's flag: a domain rebuilt from itself counts
  // as invalid there and gets its entities cleared.
  domain.set_has_valid_nets(false);
  // Read before the rebuild: the global domain may be this domain itself.
  const bool global_valid = global.has_valid_nets() && &global != &domain;
  domain.electric_nets().take_nets_from(global, domain, elements, naming);
  domain.set_nets_taken(true);
  // Nets derived from the elements stay marked invalid, as does a domain that is its own source.
  if (domain.uses_global_nets() && global_valid &&
      !domain.electric_nets().too_few_live_entities()) {
    domain.set_has_valid_nets(true);
  }
  domain.rebind_contexts();
}

void update_from_global_nets(Domain& domain, const std::vector<ElectricNet>& global_nets) {
  domain.electric_nets().copy_names_from(global_nets, domain);
  domain.rebind_contexts();
}

}  // namespace KestElectrics
