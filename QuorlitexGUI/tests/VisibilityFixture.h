/*
 * Builds a small session in memory and wraps it for tests of the visibility tools. The constructor
 * fills parts, components, assemblies and nets first, lets the visibility state be refreshed from
 * them, adjusts that state, and only then hands the session to the ActiveSession that tests read
 * and write through. A counter joins last, so it sees changes made after the setup. The derived
 * fixture adds what the model needs and builds the model on the same session.
 */
#pragma once
// A session for the visibility tools, built in code: root assembly "R" with components c0
// ("Bolt", part attributes) and c1 ("M3 Nut") and the sub-assembly "S" with c2 ("aa-aa", a
// board-derived part); c3 ("aaa") belongs to no assembly. The global domain has four nets:
// 0 plain (c0), 1 with a virtual net, 2 plain (c1), 3 with a virtual net but no entry in the
// visibility state.

#include <memory>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityModel.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex::testing {

struct VisibilitySession {
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  int notifications = 0;
  // The lambda captures this, so the object has to stay at the address where it was built.
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  VisibilitySession() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    KestGeometry::KestMesh& mesh = session->m_model;
    // The id equals the position in m_parts, so the callers below can use the returned value as an
    // index.
    auto add_part = [&](const std::string& name, KestGeometry::KestPartType type) {
      KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
      part.id = int(mesh.m_parts.size()) - 1;
      part.name = name;
      part.type = type;
      return part.id;
    };
    const int bolt = add_part("Bolt", KestGeometry::KestPartType::Default);
    const int nut = add_part("M3 Nut", KestGeometry::KestPartType::Default);
    const int board = add_part("Board", KestGeometry::KestPartType::Ecad);
    // The values hold markup, an ampersand and an empty string so that the tool tip test can check
    // escaping and the omission of empty attributes.
    mesh.m_parts[std::size_t(bolt)].attributes = {{L"Material", L"<b>Steel</b>"}, {L"Empty", L""},
                                                  {L"Finish<i>", L"zinc & nickel"}};
    // Links both ways: the component stores its part, and the part lists the component. Call order
    // fixes the indices c0 to c3, and a component without a name shows its part's name.
    auto add_component = [&](int part, std::optional<std::string> name) {
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = part;
      c.name = std::move(name);
      const int index = int(mesh.m_components.size()) - 1;
      mesh.m_parts[std::size_t(part)].component_indices.push_back(index);
      return index;
    };
    add_component(bolt, std::nullopt);    // c0 "Bolt"
    add_component(nut, std::nullopt);     // c1 "M3 Nut"
    add_component(board, "aa-aa");        // c2
    add_component(bolt, "aaa");           // c3
    KestGeometry::KestAssembly& r = mesh.m_assemblies.emplace_back();
    r.set_index(0);
    r.set_root(true);
    r.set_name("R");
    r.add_child(0, false);
    r.add_child(1, false);
    // The flag tells the two index spaces apart: (1, false) above is component 1, (1, true) is
    // assembly 1, which is "S".
    r.add_child(1, true);
    KestGeometry::KestAssembly& s = mesh.m_assemblies.emplace_back();
    s.set_index(1);
    s.set_name("S");
    s.add_child(2, false);
    // Mirrors the add_child calls above and must be kept in step with them; c3 is left unassigned.
    mesh.m_components[0].parent_assembly = 0;
    mesh.m_components[1].parent_assembly = 0;
    mesh.m_components[2].parent_assembly = 1;

    auto& nets = session->current_domain().electric_nets().nets();
    // A negative component means the net gets none. The position in the list is the net index that
    // the tests use.
    auto add_net = [&](const wchar_t* name, int component, bool with_virtual) {
      KestElectrics::ElectricNet& net = nets.emplace_back(KestElectrics::ConductiveElementList{});
      net.set_name(name);
      if (component >= 0) net.add_component(unsigned(component));
      if (with_virtual) net.virtual_net_list().emplace_back();
    };
    add_net(L"N0", 0, false);
    add_net(L"V1", -1, true);
    add_net(L"N2", 1, false);
    add_net(L"V3", -1, true);
    // Has to follow the filling of mesh and nets, because the lines below correct the entries it
    // leaves.
    QuorlitexCore::refresh_visibility_state(*session);
    // Net 3 has no entry.
    auto& state = session->m_session_view.get_visibility_state();
    std::erase_if(state.virtual_nets, [](const QuorlitexCore::Visibility& v) { return v.index == 3; });
    // Net 1 ends up with an entry whether or not the refresh made one.
    if (std::none_of(state.virtual_nets.begin(), state.virtual_nets.end(),
                     [](const QuorlitexCore::Visibility& v) { return v.index == 1; }))
      state.virtual_nets.push_back({1, true, false});
    for (auto& v : state.virtual_nets) v.visible = true;
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    // Connected after the setup, so notifications is still 0 when a test starts.
    active->changed.connect(counter);
  }

  const QuorlitexCore::Session& s() const { return active->read(); }
  const QuorlitexCore::VisibilityState& state() const { return s().m_session_view.get_visibility_state(); }
  bool visible(int c) const { return state().is_component_visible(std::size_t(c)); }
  bool transparent(int c) const { return state().is_component_transparent(std::size_t(c)); }
  std::vector<bool> shown() const {
    std::vector<bool> out;
    for (const auto& v : state().components) out.push_back(v.visible);
    return out;
  }
};

// Member order matters: the model is given the session, the undo manager and the resources, so it
// is declared last and destroyed first. It has no rows until a test calls Rebuild.
struct VisibilityModelFixture : VisibilitySession {
  std::unique_ptr<QtResources> resources = make_qt_resources();
  UndoManager undo{[](bool, bool) {}};
  std::unique_ptr<VisibilityModel> model =
      std::make_unique<VisibilityModel>(*active, undo, *resources);
};

}  // namespace quorlitex::testing
