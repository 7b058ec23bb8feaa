/*
 * Carries an old session over into a current one in steps that build on each other.
 * convert_qxs2_session copies mesh, board data and conductive elements, converts the domains, then
 * the visibility states and finally the results. Nets are linked to equal elements in the target's
 * own list, and results are matched to the configurations the domain step adds, so the order is
 * fixed. Old and target session may be the same object; plain copies are then skipped, and net
 * lists are rebuilt from a temporary copy.
 */
#include "QuorlitexCore/src/IO/LegacySessionConversion.h"

#include <map>
#include <string>

#include "QuorlitexCore/src/Config/SessionConfigurations.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "QuorlitexCore/src/IO/LegacyConfigurationConversion.h"
#include "QuorlitexCore/src/IO/LegacyResultsConversion.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"

namespace QuorlitexCore::IO {

namespace {

// Length of "_PermanentVoltage", 1 + 9 + 7 characters. Cutting it from "L1_PermanentVoltage", 19
// characters, leaves "L1".
constexpr std::size_t kPermanentVoltageSuffixLength = 17;

// Orders elements by their face, global B-rep and electric-edge sets.
struct ElementLess {
  // Compares contents instead of addresses, so an element of the old session finds its equal in
  // another session's list. Two elements count as equal when all three sets match.
  bool operator()(const KestElectrics::ConductiveElement* a, const KestElectrics::ConductiveElement* b) const {
    if (a->faces() != b->faces()) return a->faces() < b->faces();
    if (a->global_breps() != b->global_breps()) return a->global_breps() < b->global_breps();
    return a->electric_edges() < b->electric_edges();
  }
};

}  // namespace

void convert_qxs2_nets(const std::vector<KestElectrics::ElectricNet>& legacy,
                       const Meta::ConductiveElementData& elements,
                       std::vector<KestElectrics::ElectricNet>& target) {
  // The first element of the target's list for each content.
  std::map<const KestElectrics::ConductiveElement*, const KestElectrics::ConductiveElement*, ElementLess> first;
  // emplace leaves an existing key alone, so of several equal elements the first in the list is
  // kept. The map stores addresses into this list, which must not be resized meanwhile.
  for (const KestElectrics::ConductiveElement& e : elements.elements) first.emplace(&e, &e);

  // The old list may be the target itself.
  const std::vector<KestElectrics::ElectricNet> copy = &legacy == &target ? legacy : std::vector<KestElectrics::ElectricNet>{};
  // Each net's element list is cleared before the old references are read from `source`, so an
  // in-place conversion needs the copy or it would find nothing left to read.
  const std::vector<KestElectrics::ElectricNet>& source = &legacy == &target ? copy : legacy;
  target = source;
  for (std::size_t i = 0; i < target.size(); ++i) {
    KestElectrics::ElectricNet& net = target[i];
    const std::wstring& name = net.name();
    if (is_permanent_voltage_name(name)) {
      net.set_permanent_voltage(true);
      net.set_name(name.substr(0, name.size() - kPermanentVoltageSuffixLength));
    }
    KestElectrics::ConductiveElementList& list = net.conductive_elements();
    // The assignment above brought along the old list's element references; they are replaced one
    // by one with their equals from `elements`.
    list.clear();
    for (const KestElectrics::ConductiveElementRef& old : source[i].conductive_elements()) {
      const auto found = first.find(&old.get());
      if (found != first.end()) list.emplace_back(*found->second);
    }
  }
}

// Copies the domain's own data and nets, then adds its configurations. The session's conductive
// elements must already be filled, because both net lists are matched against them.
void convert_qxs2_domain(const KestElectrics::Domain& legacy, const QXS2_DomainConfigurations& record,
                         KestElectrics::Domain& target, Session& session, int index, StandardTableList* tables) {
  target.set_name(legacy.name());
  target.set_type(legacy.type());
  target.set_uses_global_nets(legacy.uses_global_nets());
  target.set_exclude(legacy.is_exclude());
  target.set_nets_taken(legacy.nets_taken());
  target.set_has_valid_nets(legacy.has_valid_nets());
  target.set_stored_sphere(legacy.sphere_center(), legacy.sphere_radius(), legacy.sphere_radius_squared());
  target.box_min() = legacy.box_min();
  target.box_max() = legacy.box_max();
  target.set_uid(legacy.uid());

  const KestElectrics::DomainElectricNets& old_nets = legacy.electric_nets_const();
  KestElectrics::DomainElectricNets& nets = target.electric_nets();
  convert_qxs2_nets(old_nets.base_nets(), session.m_conductive_element_data, nets.base_nets());
  convert_qxs2_nets(old_nets.nets(), session.m_conductive_element_data, nets.nets());
  nets.net_groups() = old_nets.net_groups();
  // Such a domain keeps its nets and groups but gets no configurations; convert_qxs2_results skips
  // it by the same test.
  if (!legacy.has_valid_nets()) return;

  // Runs once nets and groups are both in place, before the adapter below reads them.
  nets.rebuild_entities();
  // add_configuration receives the session but no domain, so this domain is made current first.
  session.set_current_domain(index);
  for (const QXS2_Configuration& configuration : record.configurations) {
    // Added in record order, which convert_qxs2_results relies on when it pairs configurations by
    // position.
    KestElectrics::Config& config = add_configuration(session, configuration.name, std::nullopt);
    const DeprecatedConfigurationAdapter adapter(target.electric_nets_const(), configuration);
    // Without `tables` the session pointer is null as well, so both table arguments are given or
    // neither is.
    for (KestElectrics::Context& context : config.contexts())
      convert_qxs2_context(adapter, context, tables != nullptr ? &session : nullptr, tables);
  }
}

void convert_qxs2_domains(QXS2_Session& legacy, Session& target, StandardTableList* tables) {
  // Domains are matched by index, so the target is grown to the old count but never shrunk: 3 old
  // domains against 1 append 2. In place the counts already agree.
  const std::deque<KestElectrics::Domain>& old_domains = legacy.session->get_domains();
  while (target.domains().size() < old_domains.size()) target.domains().emplace_back(target.m_model);
  for (std::size_t j = 0; j < old_domains.size(); ++j) {
    // A missing record throws at its own domain, after the earlier ones have been converted.
    const QXS2_DomainConfigurations& record =
        checked_element(legacy.domain_configurations, static_cast<std::int64_t>(j), kVectorSubscriptText);
    convert_qxs2_domain(old_domains[j], record, target.domains()[j], target, static_cast<int>(j), tables);
  }
}

void convert_qxs2_visibility_states(const Session& legacy, Session& target) {
  const auto& records = legacy.m_model.legacy_visibility_records();
  for (std::size_t n = 0; n < records.size(); ++n) {
    const KestGeometry::LegacyVisibilityRecord& record = records[n];
    // Built from the target's default state, so the target must already hold the converted model.
    VisibilityState state = get_visibility_state(target, VisibilityState::kDefault);
    state.name = record.name;
    // The record's position serves as its type: the first record gets value 0, the second 1.
    state.type = static_cast<VisibilityState::Type>(n);
    // The default is applied first and the list then reverses it: with default_visible false all
    // components are hidden and the listed ones shown, otherwise just the listed ones are hidden.
    // Transparency below follows the same scheme.
    if (!record.default_visible) state.hide_all_components();
    for (int c : record.visible_components)
      if (c >= 0 && static_cast<std::size_t>(c) < state.components.size())
        state.set_component_visible(static_cast<std::size_t>(c), !record.default_visible);
    if (!record.default_opaque) state.make_all_transparent();
    for (int c : record.transparent_components)
      if (c >= 0 && static_cast<std::size_t>(c) < state.components.size())
        state.set_component_transparent(static_cast<std::size_t>(c), record.default_opaque);
    // Appended behind the states the target already has.
    target.m_visibility_states.push_back(std::move(state));
  }
  VisibilityState current = legacy.m_session_view.get_visibility_state();
  target.m_session_view.set_visibility_state(std::move(current));
}

void convert_qxs2_session(QXS2_Session& legacy, Session& target, StandardTableList* tables,
                          const KestUtil::ProgressObserver::CancelState& cancel) {
  Session& old = *legacy.session;
  const bool same = &old == &target;
  target.m_product_version = old.m_product_version;
  // Comes first because new domains are constructed on target.m_model and the visibility states
  // are built for it.
  if (!same) target.m_model = old.m_model;
  // Cancellation is tested only between steps, so a step that has begun runs to its end.
  if (cancel.is_cancelled()) return;
  if (!same) {
    target.m_eda_mesh_data.layers = old.m_eda_mesh_data.layers;
    target.m_eda_mesh_data.net_classes = old.m_eda_mesh_data.net_classes;
    target.m_eda_mesh_data.nets = old.m_eda_mesh_data.nets;
    target.m_eda_mesh_data.drills = old.m_eda_mesh_data.drills;
  }
  if (cancel.is_cancelled()) return;
  if (!same) {
    // Has to precede convert_qxs2_domains, which links nets to the elements of this list.
    target.m_conductive_element_data.elements = old.m_conductive_element_data.elements;
    target.m_conductive_element_data.pair_distances = old.m_conductive_element_data.pair_distances;
    target.m_conductive_element_data.never_connected = old.m_conductive_element_data.never_connected;
    target.m_conductive_element_data.always_connected = old.m_conductive_element_data.always_connected;
  }
  if (cancel.is_cancelled()) return;
  convert_qxs2_domains(legacy, target, tables);
  if (cancel.is_cancelled()) return;
  convert_qxs2_visibility_states(old, target);
  if (cancel.is_cancelled()) return;
  convert_qxs2_results(legacy, target);
  if (cancel.is_cancelled()) return;

  const int current = old.get_current_domain_index();
  // An index out of range, such as -1, leaves the current domain as the domain step set it.
  if (current >= 0 && static_cast<std::size_t>(current) < target.domains().size())
    target.set_current_domain(current);
  KestElectrics::Domain& domain = target.current_domain();
  // Selects the first configuration and its first context; a domain without configurations leaves
  // the view's selection untouched.
  if (!domain.configs().empty()) {
    KestElectrics::Config& config = domain.configs().front();
    target.m_session_view.select_config(config.uid());
    if (!config.contexts().empty()) target.m_session_view.select_context(config.contexts().front().uid());
  }
}

}  // namespace QuorlitexCore::IO
