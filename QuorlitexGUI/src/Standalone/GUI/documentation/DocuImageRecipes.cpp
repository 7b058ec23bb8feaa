/*
 * Builds the standard report pictures by editing a copy of the base visibility state and passing
 * it to the generator. The entity recipes differ in what they hide, make transparent or highlight,
 * and in the kind and ids they send along. They pass no names, so each picture gets an automatic
 * number, and a failed one comes back as the placeholder reference. make_path_views_cell instead
 * requests pictures of the 3D view, which may still be queued when the cell is returned.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"

#include <set>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {
namespace {

using QuorlitexCore::VisibilityState;

void hide_virtual_nets(VisibilityState& state) {
  for (QuorlitexCore::Visibility& entry : state.virtual_nets) entry.visible = false;
}

// Guards the conversion to std::size_t and the index access into the state; callers pass component
// numbers that the state may not have.
bool has_component(const VisibilityState& state, int component) {
  return KestUtil::in_range(component, state.components.size());
}

// With opaque false the component keeps the transparency it has in the state; it is not made
// transparent.
void show_component(VisibilityState& state, int component, bool opaque) {
  if (!has_component(state, component)) return;  // the picture shows what the state has
  const auto c = static_cast<std::size_t>(component);
  state.set_component_visible(c, true);
  if (opaque) state.set_component_transparent(c, false);
}

// The set drops repeated entities, so each id reaches the renderer once.
std::set<int> entity_ids(const std::vector<const KestElectrics::ElectricEntity*>& entities) {
  std::set<int> ids;
  for (const KestElectrics::ElectricEntity* entity : entities) ids.insert(entity->id());
  return ids;
}

}  // namespace

QString overview_image(DocumentationImageGenerator& generator, const VisibilityState& base) {
  VisibilityState state = base;
  hide_virtual_nets(state);
  return generator.render_visible_image(state);
}

QString component_pair_image(DocumentationImageGenerator& generator, const VisibilityState& base, int a, int b) {
  VisibilityState state = base;
  // Everything is hidden first, then the pair is shown. If a equals b, or one of them is not in
  // the state, the picture simply shows fewer components.
  state.hide_all_components();
  show_component(state, a, false);
  show_component(state, b, false);
  return generator.render_visible_image(state);
}

QString component_in_context_image(DocumentationImageGenerator& generator, const VisibilityState& base,
                                   int component) {
  VisibilityState state = base;
  hide_virtual_nets(state);
  // Must come before show_component, which takes the transparency away from this one component
  // again. The component is also made visible if the base state hides it.
  state.make_all_transparent();
  show_component(state, component, true);
  return generator.render_entity_image(state, ComponentsHighlighted, {component});
}

QString entities_isolated_image(DocumentationImageGenerator& generator, const VisibilityState& base,
                                const KestElectrics::DomainElectricNets& nets,
                                const std::vector<const KestElectrics::ElectricEntity*>& entities) {
  VisibilityState state = base;
  state.hide_all_components();
  for (const KestElectrics::ElectricEntity* entity : entities) {
    // A component shared by several entities is just shown again, which changes nothing. An entity
    // without components adds only its virtual nets, and the generator then frames the entities'
    // own geometry.
    for (unsigned c : nets.Components(*entity)) show_component(state, static_cast<int>(c), false);
    if (entity->has_virtual_nets()) state.set_virtual_net_visible(entity->id(), true);
  }
  return generator.render_entity_image(state, ElectricEntitiesOnly, entity_ids(entities));
}

QString entities_in_context_image(DocumentationImageGenerator& generator, const VisibilityState& base,
                                  const KestElectrics::DomainElectricNets& nets,
                                  const std::vector<const KestElectrics::ElectricEntity*>& entities) {
  VisibilityState state = base;
  hide_virtual_nets(state);
  state.make_all_transparent();
  for (const KestElectrics::ElectricEntity* entity : entities) {
    // Only the transparency changes here: unlike in the isolated picture, a component that the
    // base state hides is not switched on.
    for (unsigned c : nets.Components(*entity))
      if (has_component(state, static_cast<int>(c))) state.set_component_transparent(c, false);
    if (entity->has_virtual_nets()) {
      // Virtual nets were hidden and made transparent with the rest, so those of the chosen
      // entities need both settings restored.
      state.set_virtual_net_visible(entity->id(), true);
      state.set_virtual_net_transparent(entity->id(), false);
    }
  }
  return generator.render_entity_image(state, ElectricEntitiesHighlighted, entity_ids(entities));
}

std::unique_ptr<DocuTableImage> make_path_views_cell(DocumentationImageGenerator& generator,
                                                     const QuorlitexCore::PathViewData& views,
                                                     const QuorlitexCore::SessionView& view) {
  using Type = QuorlitexCore::View3D::PathViewType;
  auto cell = std::make_unique<DocuTableImage>(-1, QString(), false);
  if (views.report_global_view) cell->images().append(generator.request_view_image(view, Type::Global, std::nullopt));
  if (views.report_local_view) cell->images().append(generator.request_view_image(view, Type::Local, std::nullopt));
  // The index passed on is the position among all saved views, not among the reported ones: with
  // views 0 and 2 marked, the requests carry 0 and 2. Counting only the marked ones would show the
  // wrong view.
  for (std::size_t i = 0; i < views.views.size(); ++i)
    if (views.views[i].include_in_report)
      cell->images().append(generator.request_view_image(view, Type::Custom, static_cast<int>(i)));
  return cell;
}

}  // namespace quorlitex
