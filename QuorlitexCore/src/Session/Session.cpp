/*
 * Carries out the operations on one analysis state: editing domains, replacing model data and
 * turning selections into entities. Domain edits go through the domain collection, which is handed
 * a callback that names the current nets after the board nets; changes of the current domain that
 * the user should see are passed on to the view as well. A selection holds ids, which are looked
 * up anew on each call. Source and target lists are gathered from the contexts, expanded by the
 * net group mode, and the targets are then freed of the chosen source.
 */
#include "QuorlitexCore/src/Session/Session.h"

#include <algorithm>

#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

std::uint64_t fnv1a_64(std::uint32_t value) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (int byte = 0; byte < 4; ++byte) {
    // Shifting takes the lowest byte first on any host: 0x01020304 feeds 04, 03, 02, 01.
    hash ^= (value >> (8 * byte)) & 0xFFu;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::size_t DomainConfigKeyHash::operator()(const DomainConfigKey& key) const {
  // Without the offset, equal domain and configuration numbers would cancel in the exclusive or
  // and hash to 0; with it, the pair 5 and 5 combines the hashes of 5 and 1005.
  const auto config = static_cast<std::uint32_t>(key.config) + 1000u;
  return static_cast<std::size_t>(fnv1a_64(static_cast<std::uint32_t>(key.domain)) ^
                                  fnv1a_64(config));
}

EntityList expand_entities(const EntityList& entities, NetGroupMode mode,
                           const KestElectrics::DomainElectricNets& nets) {
  EntityList out;
  switch (mode) {
    case NetGroupMode::NetGroups: {
      // The set orders the ids and keeps one of each, so two nets answering the same group id
      // yield a single entry.
      std::set<KestElectrics::ElectricEntityId, bool (*)(int, int)> ids(
          [](int a, int b) { return KestElectrics::entity_id_less(a, b); });
      for (const KestElectrics::ElectricEntity* e : entities) ids.insert(e->evaluation_id());
      for (KestElectrics::ElectricEntityId id : ids) out.push_back(&nets.entity(id));
      break;
    }
    case NetGroupMode::AsDefined:
      out = entities;
      break;
    case NetGroupMode::ElectricNets:
      // Duplicates stay here: a net reached through two entities is listed twice. An index outside
      // the net list throws from at().
      for (const KestElectrics::ElectricEntity* e : entities) {
        for (int index : nets.NetIndices(*e)) out.push_back(&nets.nets().at(static_cast<std::size_t>(index)));
      }
      break;
  }
  return out;
}

// Members are built in declaration order, so the model exists before the domains refer to it. The
// mesh takes the constant format version, whatever session_version is.
Session::Session(std::int32_t session_version, ProductVersion product_version)
    : m_model(kSessionFormatVersion),
      m_domains(m_model),
      m_session_view(*this),
      m_session_version(session_version),
      m_product_version(product_version) {}

Session::~Session() = default;

// Null when nothing is stored; the lookup inserts no entry. Being a map element, the result keeps
// its address until that entry is erased.
ComputationResults* Session::find_computation_results(const DomainConfigKey& key) {
  auto it = m_computation_results.find(key);
  return it == m_computation_results.end() ? nullptr : &it->second;
}

const ComputationResults* Session::find_computation_results(const DomainConfigKey& key) const {
  auto it = m_computation_results.find(key);
  return it == m_computation_results.end() ? nullptr : &it->second;
}

namespace {

template <class DomainList>
auto* first_context_with(DomainList& domains, KestElectrics::ContextUid uid) {
  for (auto& domain : domains) {
    for (auto& config : domain.configs()) {
      for (auto& context : config.contexts()) {
        if (context.uid() == uid) return &context;
      }
    }
  }
  // The expression inside decltype is not evaluated, so front() is harmless on empty lists; it
  // just names the pointer type, const or not.
  return static_cast<decltype(&domains.front().configs().front().contexts().front())>(nullptr);
}

}  // namespace

// Searches by context uid alone and ignores the selection's domain and configuration. An unset
// context throws from value(), an unknown uid throws std::out_of_range.
KestElectrics::Context& Session::get_context(const WorkflowSelection& selection) {
  KestElectrics::Context* context = first_context_with(m_domains.domains(), selection.context.value());
  if (!context) throw std::out_of_range("no context with the selected uid");
  return *context;
}

const KestElectrics::Context& Session::find_context(const WorkflowSelection& selection) const {
  return const_cast<Session*>(this)->get_context(selection);
}

void Session::set_current_domain_index(int index) {
  m_domains.store_current_index(index);
}

KestElectrics::DomainCollection::NamingCallback Session::naming_callback() {
  // Captures the bare session pointer, so the callback must not outlive the session.
  return [this] { name_current_nets_after_ecad_nets(); };
}

void Session::name_current_nets_after_ecad_nets() {
  Meta::name_nets_after_ecad_nets(m_model, m_eda_mesh_data,
                                  m_domains.current_domain().electric_nets().nets());
}

void Session::add_domain() {
  m_domains.add_domain(m_model.bounding_box(), m_conductive_element_data.elements, naming_callback());
}

void Session::change_current_domain_type(KestElectrics::DomainType type) {
  if (m_domains.current_index() == 0) return;
  m_domains.set_current_type(type, m_conductive_element_data.elements, naming_callback());
}

void Session::set_exclude_for_current_domain(bool exclude) {
  m_domains.set_current_exclude(exclude, m_conductive_element_data.elements, naming_callback());
}

void Session::set_global_nets_for_current_domain(bool uses_global_nets) {
  m_domains.set_current_global_nets(uses_global_nets, m_conductive_element_data.elements,
                                    naming_callback());
}

void Session::remove_current_domain() {
  // Turns away the global domain at index 0 and negative indices alike.
  if (m_domains.current_index() < 1) return;
  m_domains.remove_current_domain();
}

void Session::rename_current_domain(const std::string& name) {
  if (m_domains.current_index() == 0) return;
  m_domains.current_domain().set_name(name);
}

void Session::set_current_domain(int index) {
  m_domains.set_current_index(index);
  // Must follow the index change, since the uid is read from the domain that is current by then.
  m_session_view.select_domain(m_domains.current_domain().uid());
}

void Session::reset_domains() {
  m_domains.reset_to_global_domain();
  m_session_view.select_domain(m_domains.current_domain().uid());
}

void Session::set_use_single_domain(bool reset) {
  if (reset) {
    m_domains.drop_domains(true);
    reset_domains();
  }
  // Runs last so that it also covers the global domain just selected by the reset.
  m_session_view.clear_selection();
}

void Session::reset_model() {
  // Assigns into the existing member, which keeps its address, so the domains still refer to the
  // right model. Domains and results are left as they are.
  m_model = KestGeometry::KestMesh(kSessionFormatVersion);
  m_eda_mesh_data.clear();
  m_visibility_states.clear();
  m_session_view.set_visibility_state(VisibilityState());
}

void Session::set_conductive_element_data(Meta::ConductiveElementData&& data) {
  m_conductive_element_data = std::move(data);
  KestElectrics::Domain& domain = m_domains.current_domain();
  domain.set_has_valid_nets(false);
  // Reads the member, because `data` has been moved from. Other domains keep their nets, and no
  // naming callback runs here.
  domain.electric_nets().reset_from_elements(m_conductive_element_data.elements);
}

// Resolves from the top down and stops at a missing domain or configuration, leaving everything
// below null. A missing context does not stop it: source and target come from the domain's nets.
ResolvedSelection Session::resolve_selection(const WorkflowSelection& selection) const {
  ResolvedSelection out;
  if (!selection.domain) return out;
  auto& domains = const_cast<Session*>(this)->m_domains.domains();
  for (KestElectrics::Domain& domain : domains) {
    if (domain.uid() == *selection.domain) {
      out.domain = &domain;
      break;
    }
  }
  if (!out.domain || !selection.config) return out;
  for (KestElectrics::Config& config : out.domain->configs()) {
    if (config.uid() == *selection.config) {
      out.config = &config;
      break;
    }
  }
  if (!out.config) return out;
  if (selection.context) out.context = out.config->find_context(*selection.context);
  const auto& nets = out.domain->electric_nets_const();
  if (selection.source) out.source = &nets.entity(*selection.source);
  if (selection.target) out.target = &nets.entity(*selection.target);
  return out;
}

EntityList Session::selected_entities(const WorkflowSelection& selection, bool targets) const {
  if (!selection.domain || !selection.config) return {};
  // The ends are stripped from a copy because only the domain, configuration and context are
  // needed to gather the lists.
  WorkflowSelection without_ends = selection;
  without_ends.source.reset();
  without_ends.target.reset();
  const ResolvedSelection resolved = resolve_selection(without_ends);
  if (!resolved.config) return {};
  auto listed = [targets](const KestElectrics::Context& context) -> const auto& {
    return targets ? context.target_entities() : context.source_entities();
  };
  EntityList entities;
  if (selection.context) {
    if (!resolved.context) return {};
    for (const auto& e : listed(*resolved.context)) entities.push_back(&e.get());
  } else {
    for (const KestElectrics::Context& context : resolved.config->contexts_const()) {
      for (const auto& e : listed(context)) entities.push_back(&e.get());
    }
    // Without a context the lists of all contexts are merged. Sorting puts equal ids side by side
    // for unique: lists 3, 5 and 5 leave 3 and 5 once each. A single context's list keeps its own
    // order and repeats.
    std::stable_sort(entities.begin(), entities.end(), [](const auto* a, const auto* b) {
      return KestElectrics::entity_id_less(a->id(), b->id());
    });
    entities.erase(std::unique(entities.begin(), entities.end(),
                               [](const auto* a, const auto* b) { return a->id() == b->id(); }),
                   entities.end());
  }
  return expand_entities(entities, selection.net_group_mode, resolved.domain->electric_nets_const());
}

EntityList Session::get_selected_sources(const WorkflowSelection& selection) const {
  return selected_entities(selection, false);
}

EntityList Session::get_selected_targets(const WorkflowSelection& selection) const {
  EntityList targets = selected_entities(selection, true);
  if (!selection.source || targets.empty()) return targets;
  const ResolvedSelection resolved = resolve_selection(selection);
  const KestElectrics::ElectricEntity* source = resolved.source;
  if (!source) return targets;
  // A grouped net answers its group's id, anything else its own id.
  const KestElectrics::ElectricEntityId s = source->evaluation_id();
  // Drops the source, its group and the other members of that group: for source net 7 in group 20,
  // targets 7, 20 and any net answering 20 go. This follows the expansion, so it works in every
  // mode.
  std::erase_if(targets, [&](const KestElectrics::ElectricEntity* t) {
    return t->id() == source->id() || t->id() == s || t->evaluation_id() == s;
  });
  return targets;
}

std::unique_ptr<Session> create_session() {
  return std::make_unique<Session>(kSessionFormatVersion, kProductVersion);
}

std::unique_ptr<Session> SessionFactoryImpl::create() { return create_session(); }

}  // namespace QuorlitexCore
