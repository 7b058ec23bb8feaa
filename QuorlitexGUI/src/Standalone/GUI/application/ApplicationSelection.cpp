// The controller's handling of a workflow selection handed over by the documentation.
#include <algorithm>
#include <stdexcept>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Domains/Domain.h"

namespace quorlitex {

namespace {

// Adds the ids of the nets the entity stands for (the net itself, or the group's nets); an id
// the domain does not have adds nothing.
void insert_nets_of(const KestElectrics::DomainElectricNets& nets, KestElectrics::ElectricEntityId id,
                    QuorlitexCore::PathFilterSpecificationNets& filter) {
  const KestElectrics::ElectricEntity* entity = nullptr;
  try {
    entity = &nets.entity(id);
  } catch (const std::out_of_range&) {
    return;
  }
  for (int index : nets.NetIndices(*entity))
    if (index >= 0 && static_cast<std::size_t>(index) < nets.nets().size())
      filter.insert(nets.nets()[static_cast<std::size_t>(index)].id());
}

}  // namespace

void Application::apply_workflow_selection(const QuorlitexCore::WorkflowSelection& selection) {
  {
    auto session = active->write();
    QuorlitexCore::SessionView& view = session->m_session_view;
    view.set_workflow_selection(selection);
    QuorlitexCore::PathFilterState& filter = QuorlitexCore::get_path_filter_state(session);
    filter.clear();
    const QuorlitexCore::SessionView::SelectedPaths& selected = view.get_selected_paths();
    if (selected.size() == 1) {
      const QuorlitexCore::PathResult& path = **selected.begin();
      // A group before a net, groups and nets each in ascending index.
      const auto [first, second] =
          std::minmax(path.first_entity, path.second_entity, QuorlitexCore::entity_order_less);
      const QuorlitexCore::ResolvedSelection resolved = session->resolve_selection(view.get_config_selection());
      if (resolved.domain) {
        const KestElectrics::DomainElectricNets& nets = resolved.domain->electric_nets_const();
        insert_nets_of(nets, first, filter.specifications.sources);
        insert_nets_of(nets, second, filter.specifications.targets);
      }
    }
  }
  picking_->UpdateView();
}

}  // namespace quorlitex
