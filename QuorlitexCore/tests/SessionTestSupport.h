/*
 * Builds an in-memory session for selection tests and converts between ids and entities. The
 * constructor fills the current domain first and then adds the configuration; contexts and
 * selections come later and reach both through the raw pointers. The session owns what those
 * pointers refer to, so they are valid only while it lives. Net ids count from 0, and the group at
 * index i has the id -2 - i, so index 0 is -2.
 */
#pragma once
// A session whose global domain holds ten nets and three net groups (-2: nets 4 and 5;
// -3: net 6; -4: no nets) and one configuration; contexts are added per test.

#include <memory>
#include <vector>

#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCoreTest {

struct SelectionFixture {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  KestElectrics::Domain* domain = nullptr;
  KestElectrics::Config* config = nullptr;

  SelectionFixture() {
    session->reset_domains();
    domain = &session->current_domain();
    auto& nets = domain->electric_nets();
    for (int i = 0; i < 10; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.net_groups().emplace_back(L"G2");
    nets.net_groups().emplace_back(L"G3");
    nets.net_groups().emplace_back(L"G4");
    nets.nets()[4].set_group_index(0);
    nets.nets()[5].set_group_index(0);
    nets.nets()[6].set_group_index(1);
    // The group indices have to be set before this point, because the member lists and entities
    // are rebuilt from the nets and groups as they stand now.
    nets.rebuild_group_members();
    nets.rebuild_entities();
    config = &domain->configs().emplace_back(L"Configuration");
  }

  const KestElectrics::ElectricEntity& entity(int id) const {
    return domain->electric_nets_const().entity(id);
  }
  std::vector<KestElectrics::EntityRef> refs(const std::vector<int>& ids) const {
    std::vector<KestElectrics::EntityRef> out;
    for (int id : ids) out.emplace_back(entity(id));
    return out;
  }
  // A context whose sources are `sources` and whose targets are the sources then `others`.
  KestElectrics::ContextUid add_context(const std::vector<int>& sources,
                                        const std::vector<int>& others = {}) {
    KestElectrics::Context context(L"Context", 0);
    context.set_entities(refs(sources), refs(others));
    // Read the uid before the move, which may leave the context empty.
    const KestElectrics::ContextUid uid = context.uid();
    config->add_context(std::move(context));
    return uid;
  }
  QuorlitexCore::WorkflowSelection selection(QuorlitexCore::NetGroupMode mode) const {
    QuorlitexCore::WorkflowSelection s;
    s.domain = domain->uid();
    s.config = config->uid();
    s.net_group_mode = mode;
    return s;
  }
};

// Keeps the order of the list, so a test can compare order as well as content.
inline std::vector<int> ids(const QuorlitexCore::EntityList& list) {
  std::vector<int> out;
  for (const auto* e : list) out.push_back(e->id());
  return out;
}

}  // namespace QuorlitexCoreTest
