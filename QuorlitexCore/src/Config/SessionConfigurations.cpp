/*
 * Adds, copies, selects, removes and renames configurations, mostly in the session's current
 * domain. A new configuration is either built with default contexts or copied from another one, in
 * which case its tables, computed paths and filter state are carried over to the new uids. Adding
 * and removing both end by moving the selection, so that the view does not point at a
 * configuration that is gone. Contexts must exist before the selection is made, because the first
 * one is selected along with the configuration.
 */
#include "QuorlitexCore/src/Config/SessionConfigurations.h"

#include <algorithm>

#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::Config;
using KestElectrics::Context;
using KestElectrics::EntityRef;

Config* find_config(KestElectrics::Domain& domain, KestElectrics::ConfigUid uid) {
  for (Config& config : domain.configs())
    if (config.uid() == uid) return &config;
  return nullptr;
}

// Entities with the voltage bit become sources and the rest others, each group keeping its input
// order.
Context make_context(std::wstring name, int type, const std::set<KestElectrics::CtiClass>& classes,
                     const std::vector<EntityRef>& entities) {
  Context context(std::move(name), type);
  context.set_cti_classes(classes);
  std::vector<EntityRef> sources;
  std::vector<EntityRef> others;
  for (const EntityRef& entity : entities) {
    if (entity.get().type_flag() & KestElectrics::kHasVoltageBit)
      sources.push_back(entity);
    else
      others.push_back(entity);
  }
  context.set_entities(std::move(sources), std::move(others));
  return context;
}

void add_default_contexts(Session& session, Config& config) {
  const std::set<KestElectrics::CtiClass> classes = cti_classes_in_use(session);
  const KestElectrics::DomainElectricNets& nets = session.current_domain().electric_nets_const();

  Context mcad = make_context(L"MCAD", Context::StandardTable, classes, nets.entities());
  mcad.set_groove_width(1.0);
  config.add_context(std::move(mcad));

  for (const BoardEntities& board : board_entity_groups(session)) {
    std::vector<EntityRef> entities;
    for (const auto& entry : board.entities()) entities.push_back(nets.entity(entry.first));
    Context pcb = make_context(L"PCB: " + board.board_name(), Context::Ecad, classes, entities);
    // A board none of whose entities has the voltage bit gets no context, so the number of PCB
    // contexts can be smaller than the number of boards.
    if (pcb.source_entities().empty()) continue;
    pcb.set_board_index(board.board_index());
    config.add_context(std::move(pcb));
  }

  const KestGeometry::KestMesh& model = session.m_model;
  const bool has_board_part =
      std::any_of(model.m_parts.begin(), model.m_parts.end(),
                  [](const KestGeometry::KestPart& part) { return part.type == KestGeometry::KestPartType::Ecad7; });
  // Position 0 is the MCAD context added above, so this drops the first PCB context: MCAD, PCB A,
  // PCB B becomes MCAD, PCB B. The size test keeps begin() + 1 a valid element.
  if (has_board_part && model.m_assemblies.size() == 1 && config.contexts().size() > 1)
    config.contexts().erase(config.contexts().begin() + 1);
}

// Contexts of source and copy correspond by position, as their uids differ. The loop stops at the
// shorter list.
void copy_from_source(Session& session, const Config& source, const Config& copy) {
  const auto& from = source.contexts();
  const auto& to = copy.contexts();
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    const auto table = session.m_standard_tables.find(from[i].uid());
    if (table != session.m_standard_tables.end()) {
      // Copied out first, so that nothing is read through the iterator while the same map is being
      // changed.
      auto file = table->second;
      session.m_standard_tables.insert_or_assign(to[i].uid(), std::move(file));
    }
  }
  const KestElectrics::DomainUid domain =
      session.m_session_view.get_selected_domain().value_or(session.current_domain().uid());
  const DomainConfigKey source_key{domain, source.uid()};
  const DomainConfigKey copy_key{domain, copy.uid()};
  const ComputationResults* results = session.find_computation_results(source_key);
  if (!results) return;
  // A path names its context by uid (details.value): it moves to the copy's context at the
  // same position, an unknown uid to the first one.
  std::vector<PathResult> paths = results->paths;
  for (PathResult& path : paths) {
    std::size_t index = 0;
    // If the source contexts have uids 10 and 11 and the copies 20 and 21, a path naming 11 gets
    // 21, and one naming 99 gets 20.
    for (std::size_t i = 0; i < from.size(); ++i)
      if (from[i].uid() == KestElectrics::ContextUid(path.details.value)) {
        index = i;
        break;
      }
    if (index < to.size()) path.details.value = static_cast<std::int32_t>(to[index].uid());
  }
  // Only the paths are carried over. They were relabelled in a separate vector, so the source's
  // results keep their own context uids.
  session.m_computation_results[copy_key].paths = std::move(paths);
  // Taken by value because the next line may insert into the same map. If the source has no saved
  // state, the subscript creates a default one and the copy receives that.
  auto saved = session.m_path_filter_states[source_key];
  session.m_path_filter_states[copy_key] = std::move(saved);
}

void select_first_context(Session& session, const Config& config) {
  if (!config.contexts().empty()) session.m_session_view.select_context(config.contexts().front().uid());
}

}  // namespace

// An unknown source uid is not an error: the result is then a new configuration with default
// contexts. source_config is read again after the append, so configs() has to be a container whose
// elements stay in place on insertion.
Config& add_configuration(Session& session, const std::wstring& name,
                          std::optional<KestElectrics::ConfigUid> source) {
  KestElectrics::Domain& domain = session.current_domain();
  const Config* source_config = source ? find_config(domain, *source) : nullptr;
  Config& config = source_config ? domain.configs().emplace_back(Config::copy_with_new_uids(*source_config))
                                 : domain.configs().emplace_back(name);
  config.set_name(name);
  if (source_config)
    copy_from_source(session, *source_config, config);
  else
    add_default_contexts(session, config);
  session.m_session_view.select_config(config.uid());
  select_first_context(session, config);
  // Resets the live filter state; the one saved for a copied configuration remains under its own
  // key.
  session.m_path_filter_state = PathFilterState();
  return config;
}

// The uid is selected even if the current domain does not contain it; in that case no context is
// selected here.
void select_configuration(Session& session, KestElectrics::ConfigUid uid) {
  session.m_session_view.select_config(uid);
  if (const Config* config = find_config(session.current_domain(), uid))
    select_first_context(session, *config);
}

// The selection moves to the first remaining configuration, whichever was selected before:
// removing B from A, B, C selects A. An unknown uid removes nothing but still moves it.
void remove_configuration(Session& session, KestElectrics::ConfigUid uid) {
  auto& configs = session.current_domain().configs();
  configs.remove_if([uid](const Config& config) { return config.uid() == uid; });
  if (configs.empty()) {
    // Nothing left to select: the selection must not keep the removed configuration.
    session.m_session_view.select_domain(session.current_domain().uid());
    // Leaving here is required, since front() on an empty list is undefined.
    return;
  }
  select_configuration(session, configs.front().uid());
}

void rename_configuration(Session& session, KestElectrics::ConfigUid uid, const std::wstring& name) {
  auto rename_in = [&](KestElectrics::Domain& domain) {
    for (Config& config : domain.configs())
      if (config.uid() == uid) config.set_name(name);
  };
  // The edit domain is handled in addition to the session's domains, so a configuration present in
  // both carries the same name.
  rename_in(session.domain_collection().edit_domain());
  for (KestElectrics::Domain& domain : session.domains()) rename_in(domain);
}

bool config_has_ecad_context(const Session& session, const WorkflowSelection& selection) {
  const ResolvedSelection resolved = session.resolve_selection(selection);
  // A selection that resolves to no configuration answers false.
  return resolved.config && resolved.config->has_context_of_type(Context::Ecad);
}

}  // namespace QuorlitexCore
