/*
 * Creates, drops and selects the configurations of a session's domains, both on request and when
 * the current domain changes. The domain at index 0 has a wider reach: creating or dropping its
 * configurations also covers the other domains that use global nets. Creation is followed by
 * selecting the first configuration of the current domain, so the current domain has to be right
 * at that point.
 */
#include "QuorlitexCore/src/Config/ConfigController.h"

#include "QuorlitexCore/src/Config/SessionConfigurations.h"
#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "electrics/src/Configurations/Config.h"

namespace QuorlitexCore {

namespace {

const wchar_t* const kDefaultConfigurationName = L"Default Configuration";

void add_default_configurations(Session& session) {
  add_configuration(session, kDefaultConfigurationName, std::nullopt);
  // With any other domain current, just that one gets the default.
  if (session.get_current_domain_index() != 0) return;
  const int count = static_cast<int>(session.domains().size());
  for (int i = 1; i < count; ++i) {
    if (!session.domains()[i].uses_global_nets()) continue;
    // add_configuration is given no domain, so each target is made current first. With three
    // domains of which only the last uses global nets, indexes 0 and 2 get a default.
    session.set_current_domain(i);
    add_configuration(session, kDefaultConfigurationName, std::nullopt);
  }
  // Domain 0 must be current again, because the callers next select from the current domain.
  session.set_current_domain(0);
}

void select_first_configuration(Session& session) {
  const auto& configs = session.current_domain().configs_const();
  // An empty domain leaves the selection as it was.
  if (configs.empty()) return;
  select_configuration(session, configs.front().uid());
}

void drop_domain_configurations(Session& session, KestElectrics::Domain& domain,
                                StandardTableList& tables) {
  // The tables and filter states go while the domain still holds its configurations; the clear
  // comes last.
  DomainTableDropper{&session, &tables}(domain);
  drop_domain_path_filter_states(&session, domain.uid());
  domain.configs().clear();
}

}  // namespace

// The lambdas call the handlers when a signal arrives, not during construction, so the overrides
// of the derived class are reached. They capture this, so the controller must stay at its address
// while they are connected.
ConfigController::ConfigController()
    : current_domain_changed([this](Session& s) { on_current_domain_changed(s); }),
      current_domain_restored([this](Session& s) { on_current_domain_restored(s); }),
      current_domain_selected([this](Session& s) { on_current_domain_selected(s); }) {}

void ConfigControllerImpl::create_default_configurations(Session& session) {
  add_default_configurations(session);
  select_first_configuration(session);
}

void ConfigControllerImpl::remove_all_configurations(Session& session, StandardTableList& tables) {
  for (KestElectrics::Domain& domain : session.domains()) domain.configs().clear();
  tables.remove_session_entries();
  session.m_session_view.clear_selection();
  session.m_path_filter_states.clear();
  session.m_path_filter_state = PathFilterState();
}

void ConfigControllerImpl::remove_current_domain_configurations(Session& session,
                                                                StandardTableList& tables) {
  drop_domain_configurations(session, session.current_domain(), tables);
  session.m_path_filter_state = PathFilterState();
  // Mirrors the creation of defaults, which spreads from domain 0 to the same domains.
  if (session.get_current_domain_index() == 0) {
    auto& domains = session.domains();
    for (std::size_t i = 1; i < domains.size(); ++i)
      if (domains[i].uses_global_nets()) drop_domain_configurations(session, domains[i], tables);
  }
  session.m_session_view.clear_selection();
}

void ConfigControllerImpl::on_current_domain_changed(Session& session) {
  // The view follows the new domain even when its nets are not valid; in that case the existing
  // configurations are kept.
  session.m_session_view.select_domain(session.current_domain().uid());
  if (!session.current_domain().has_valid_nets()) return;
  // Cleared first, so the default does not join the old configurations.
  session.current_domain().configs().clear();
  add_default_configurations(session);
  select_first_configuration(session);
}

// Unlike a changed domain, a restored one keeps its configurations, and just the selection is set.
void ConfigControllerImpl::on_current_domain_restored(Session& session) {
  if (session.current_domain().has_valid_nets()) select_first_configuration(session);
}

void ConfigControllerImpl::on_current_domain_selected(Session& session) {
  if (session.current_domain().has_valid_nets()) select_first_configuration(session);
}

std::unique_ptr<ConfigController> make_config_controller() {
  return std::make_unique<ConfigControllerImpl>();
}

}  // namespace QuorlitexCore
