/*
 * Answers questions about a session and edits its names and per-domain state in place. The board
 * query follows each entity of the current domain through its components and their parts to the
 * import root, an index into the model's assemblies. Its groups only point at the model's
 * assemblies and the entities' name strings, so they must be used before either changes. The drops
 * erase entries from the session's own maps, and the renames write straight into the model or the
 * domains' nets.
 */
#include "QuorlitexCore/src/Meta/SessionQueries.h"

#include <stdexcept>

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "electrics/src/Configurations/Config.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

int BoardEntities::board_index() const { return board->index(); }

std::wstring BoardEntities::board_name() const { return KestUtil::utf8_to_wide(board->name()); }

std::set<KestElectrics::CtiClass> cti_classes_in_use(const Session& session) {
  std::set<KestElectrics::CtiClass> classes;
  for (const KestGeometry::kest_Face& face : session.m_model.m_faces)
    if (face.attribute > 0) classes.insert(KestElectrics::cti_class_of_value(face.attribute));
  return classes;
}

std::vector<BoardEntities> board_entity_groups(Session& session) {
  const KestGeometry::KestMesh& model = session.m_model;
  const KestElectrics::DomainElectricNets& nets = session.current_domain().electric_nets_const();
  std::map<int, std::map<KestElectrics::ElectricEntityId, const std::wstring*>> by_board;
  for (const KestElectrics::EntityRef& ref : nets.entities()) {
    const KestElectrics::ElectricEntity& entity = ref.get();
    // A set, so an entity with several components on one board is entered for it once.
    std::set<int> boards;
    for (unsigned component : nets.Components(entity)) {
      if (component >= model.m_components.size()) continue;
      const int part = model.m_components[component].part_index;
      if (part < 0 || static_cast<std::size_t>(part) >= model.m_parts.size()) continue;
      if (model.m_parts[part].is_ecad()) boards.insert(model.m_parts[part].import_root);
    }
    for (int board : boards) by_board[board][entity.id()] = &entity.name();
  }
  std::vector<BoardEntities> result;
  for (auto& [board, entities] : by_board) {
    // With entities 4 and 7 on board 2 and only 7 on board 5, board 5 has one entry and is left
    // out.
    if (entities.size() < 2) continue;
    if (board < 0 || static_cast<std::size_t>(board) >= model.m_assemblies.size()) continue;
    // Moving the inner map out is fine because by_board is local and this entry is not read again.
    result.push_back({&model.m_assemblies[board], std::move(entities)});
  }
  return result;
}

void DomainTableDropper::operator()(const KestElectrics::Domain& domain) const {
  for (const KestElectrics::Config& config : domain.configs_const()) {
    for (const KestElectrics::Context& context : config.contexts()) {
      const auto found = session->m_standard_tables.find(context.uid());
      if (found == session->m_standard_tables.end()) continue;
      // Must come before the erase, which destroys the entry that found->second is read from.
      // Without a table list only the session's map is cleared.
      if (tables) tables->remove_session_entry(found->second);
      session->m_standard_tables.erase(found);
    }
  }
}

void drop_domain_path_filter_states(Session* session, KestElectrics::DomainUid uid) {
  std::erase_if(session->m_path_filter_states,
                [uid](const auto& entry) { return entry.first.domain == uid; });
}

void rename_assembly(Session& session, int index, const std::string& name) {
  auto& assemblies = session.m_model.m_assemblies;
  if (index < 0 || static_cast<std::size_t>(index) >= assemblies.size())
    throw std::out_of_range("invalid vector subscript");
  assemblies[index].set_name(name);
}

void rename_component(Session& session, int index, const std::string& name) {
  auto& components = session.m_model.m_components;
  if (index < 0 || static_cast<std::size_t>(index) >= components.size())
    throw std::out_of_range("invalid vector subscript");
  components[index].name = name;
}

void rename_net(Session& session, int net_index, const std::wstring& name) {
  auto rename_in = [&](KestElectrics::Domain& domain) {
    auto& nets = domain.electric_nets().nets();
    if (net_index >= 0 && static_cast<std::size_t>(net_index) < nets.size())
      nets[net_index].set_name(name);
  };
  // Any domain but the one at index 0 is renamed alone, even if it follows the global nets.
  if (session.get_current_domain_index() != 0) {
    rename_in(session.current_domain());
    return;
  }
  // The index is checked against each domain's own net list, so a domain with a shorter list is
  // passed over and the others are still renamed.
  for (KestElectrics::Domain& domain : session.domains())
    if (domain.uses_global_nets()) rename_in(domain);
}

}  // namespace QuorlitexCore
