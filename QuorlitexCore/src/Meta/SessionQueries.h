#pragma once
// Small queries and renames over a session: the material groups of the model, the entities
// that reach each board, dropping a domain's tables and saved filters, and renaming
// assemblies, components and nets in place.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Uids.h"

namespace KestGeometry {
class KestAssembly;
}
namespace KestElectrics {
class Domain;
}

namespace QuorlitexCore {

class Session;
class StandardTableList;

// The entities of the current domain that reach one board assembly, by id.
struct BoardEntities {
  const KestGeometry::KestAssembly* board = nullptr;
  std::map<KestElectrics::ElectricEntityId, const std::wstring*> entity_names;

  int board_index() const;
  const std::map<KestElectrics::ElectricEntityId, const std::wstring*>& entities() const {
    return entity_names;
  }
  std::wstring board_name() const;
};

// Material groups of every insulating face (value above 0) of the combined mesh.
std::set<KestElectrics::CtiClass> cti_classes_in_use(const Session& session);

// Boards reached by more than one entity of the current domain, ascending assembly index.
std::vector<BoardEntities> board_entity_groups(Session& session);

// Drops the stored standard tables of every context of a domain, with their session-only
// entries in the table list.
struct DomainTableDropper {
  Session* session = nullptr;
  StandardTableList* tables = nullptr;
  void operator()(const KestElectrics::Domain& domain) const;
};

void drop_domain_path_filter_states(Session* session, KestElectrics::DomainUid uid);

// std::out_of_range for an index beyond the list.
void rename_assembly(Session& session, int index, const std::string& name);
void rename_component(Session& session, int index, const std::string& name);
// In the current domain; with the global domain current, in every domain that follows the
// global nets. Out-of-range indices are ignored.
void rename_net(Session& session, int net_index, const std::wstring& name);

}  // namespace QuorlitexCore
