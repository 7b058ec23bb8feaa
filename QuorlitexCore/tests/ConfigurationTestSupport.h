#pragma once
// A session whose global domain holds two nets over two components: net 0 at 230 V and
// net 1 grounded. Optionally the components place a board part of a board assembly.

#include <memory>

#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"

namespace QuorlitexCoreTest {

struct TwoNetSession {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();

  explicit TwoNetSession(bool on_board = false, bool second_live = false) {
    auto& mesh = session->m_model;
    mesh.m_assemblies.resize(2);
    mesh.m_assemblies[0].set_name("Housing");
    mesh.m_assemblies[0].set_index(0);
    mesh.m_assemblies[1].set_name("Board");
    mesh.m_assemblies[1].set_index(1);
    mesh.m_parts.resize(1);
    mesh.m_parts[0].type = on_board ? KestGeometry::KestPartType::Ecad : KestGeometry::KestPartType::Default;
    mesh.m_parts[0].import_root = 1;
    mesh.m_parts[0].component_indices = {0, 1};
    mesh.m_components.resize(2);
    for (auto& c : mesh.m_components) c.part_index = 0;

    session->reset_domains();
    auto& nets = domain().electric_nets();
    for (unsigned i = 0; i < 2; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().add_component(i);
    }
    nets.nets()[0].set_kind_potential();
    nets.nets()[0].set_rated_voltage_raw(23000);
    if (second_live)
      nets.nets()[1].set_kind_potential();
    else
      nets.nets()[1].set_kind_grounded();
    nets.rebuild_entities();
    domain().set_has_valid_nets(true);
  }

  KestElectrics::Domain& domain() { return session->current_domain(); }
};

}  // namespace QuorlitexCoreTest
