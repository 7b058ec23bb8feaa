/*
 * Turns the session's workflow selection and path filter into sets of net indices by resolving
 * entity ids and expanding the entities into their nets. The overrides read the session on each
 * call and cache nothing; an index reached through several entities appears once.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/SessionPickingEnvironment.h"

#include <optional>
#include <stdexcept>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Domains/Domain.h"

namespace quorlitex {

namespace {

void insert_nets(std::set<int>& out, const KestElectrics::DomainElectricNets& nets,
                 const KestElectrics::ElectricEntity& entity) {
  for (int n : nets.NetIndices(entity)) out.insert(n);
}

}  // namespace

std::set<int> WorkflowSourceNetsOf(const QuorlitexCore::Session& session) {
  std::set<int> result;
  QuorlitexCore::WorkflowSelection selection;
  // Reading the workflow selection can throw, and the answer is then the empty set, as it is
  // without a source.
  try {
    selection = session.m_session_view.get_workflow_selection();
  } catch (const std::bad_optional_access&) {
    return result;  // the selected domain has no nets
  }
  if (!selection.source) return result;
  const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(selection);
  // The indices count within the resolved domain, which is used here instead of the session's
  // current one.
  if (resolved.domain && resolved.source)
    insert_nets(result, resolved.domain->electric_nets_const(), *resolved.source);
  return result;
}

std::set<int> PathFilterNetsOf(const QuorlitexCore::Session& session, bool targets) {
  std::set<int> result;
  const auto& filter = session.m_path_filter_state.specifications;
  const auto& nets = session.current_domain().electric_nets_const();
  for (KestElectrics::ElectricEntityId id : targets ? filter.targets : filter.sources) {
    // The try block sits inside the loop, so an id that can't be resolved costs only its own nets
    // and the remaining ids are still added.
    try {
      insert_nets(result, nets, nets.entity(id));
    } catch (const std::out_of_range&) {
      // An id of another domain or of a removed net.
    }
  }
  return result;
}

std::set<int> SessionPickingEnvironment::WorkflowSourceNets() const {
  return WorkflowSourceNetsOf(session.read());
}

std::set<int> SessionPickingEnvironment::PathFilterSourceNets() const {
  return PathFilterNetsOf(session.read(), false);
}

std::set<int> SessionPickingEnvironment::PathFilterTargetNets() const {
  return PathFilterNetsOf(session.read(), true);
}

}  // namespace quorlitex
