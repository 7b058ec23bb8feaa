// Default net groups: nets grouped by their ECAD net's class, board copper without signal by
// board assembly, unique names, potential-free board groups, colours and the copy of the
// groups' settings to their members.
#include <gtest/gtest.h>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

using KestElectrics::NetGroup;

// Board assemblies 0 "PCB1" (board component c0, surfaces 0..3), 1 and 2 without second name
// (c1 surfaces 4, 5; c2 surfaces 6, 7); assembly 3 holds the plain component c3 (surfaces
// 8, 9). ECAD nets: "VCC" (class 0 "Power") on c0 surface 0, "SIG" (class 1 "Signals") on
// c0 surface 1, "X" (no class) on c0 surface 2.
struct BoardSession {
  // run_default_groups moves this pointer out, so a BoardSession serves one run and its session is
  // null afterwards.
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();

  BoardSession() {
    session->reset_domains();
    KestGeometry::KestMesh& mesh = session->m_model;
    // Each call appends one part, one component and one assembly, so the three share an index: the
    // third call makes part 2, component 2 and assembly 2. The expected groups rely on this order
    // of calls.
    auto add = [&](KestGeometry::KestPartType type, int surfaces, const char* second) {
      KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
      part.id = int(mesh.m_parts.size()) - 1;
      part.type = type;
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = part.id;
      const int component = int(mesh.m_components.size()) - 1;
      // A global surface's number is its position in this list, while s restarts at 0 for each
      // component. With 4, 2, 2 and 2 surfaces, the last component's surface 1 becomes global 9.
      for (int s = 0; s < surfaces; ++s) mesh.m_global_surfaces.emplace_back(component, s);
      KestGeometry::KestAssembly& a = mesh.m_assemblies.emplace_back();
      a.set_index(int(mesh.m_assemblies.size()) - 1);
      a.set_second_name(second);
      a.add_child(component, false);
      // The assembly already lists the component as its child; this is the link back up.
      c.parent_assembly = a.index();
    };
    add(KestGeometry::KestPartType::Ecad, 4, "PCB1");
    add(KestGeometry::KestPartType::Ecad, 2, "");
    add(KestGeometry::KestPartType::Ecad, 2, "");
    add(KestGeometry::KestPartType::Default, 2, "Housing");
    auto& eda = session->m_eda_mesh_data;
    // A net's second argument is an index into this list, with -1 for no class, so the classes'
    // order matters.
    eda.net_classes = {{L"Power"}, {L"Signals"}};
    // The pairs hold component and local surface. Component 0 comes first, so here local and
    // global numbers coincide.
    eda.nets.emplace_back(std::wstring(L"VCC"), 0, KestECAD::ComponentSurfaceSet{{0, 0}});
    eda.nets.emplace_back(std::wstring(L"SIG"), 1, KestECAD::ComponentSurfaceSet{{0, 1}});
    eda.nets.emplace_back(std::wstring(L"X"), -1, KestECAD::ComponentSurfaceSet{{0, 2}});
  }
  // A net over global B-reps.
  void net(const wchar_t* name, std::set<int> breps, int group = -1) {
    auto& n = session->current_domain().electric_nets().nets().emplace_back(KestElectrics::ConductiveElementList{});
    n.set_name(name);
    for (int b : breps) n.add_global_brep(b);
    // This records the group on the net only; callers that pass a group run
    // rebuild_group_members() once their nets are added.
    n.set_group_index(group);
  }
};

// The part of a group that the tests compare as a whole. Members are net indices in the order of
// the net() calls; colour and voltage are checked in run_default_groups instead.
struct GroupRow {
  std::wstring name;
  std::uint8_t flag;
  std::set<int> members;
  bool operator==(const GroupRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Names are narrowed
// character by character, which suits the ASCII names used here, and members show as a count only.
void PrintTo(const GroupRow& g, std::ostream* os) {
  *os << std::string(g.name.begin(), g.name.end()) << " flag " << int(g.flag) << " members " << g.members.size();
}

// Takes the session out of b, creates the default groups through the panel and returns them in
// their stored order, so a comparison with the result also checks the sorting.
std::vector<GroupRow> run_default_groups(BoardSession& b) {
  auto resources = make_qt_resources();
  QuorlitexCore::ActiveSession active(std::move(b.session), std::make_unique<QuorlitexCore::OptionsAccess>());
  UiNets panel(nullptr, nullptr, active, *resources);
  {
    // The write access lives in its own block, so it has ended before the read access below is
    // taken.
    auto w = active.write();
    panel.createDefaultNetGroups(*w);
  }
  std::vector<GroupRow> out;
  const auto& dn = active.read().current_domain().electric_nets_const();
  for (const NetGroup& g : dn.net_groups()) {
    out.push_back({g.name(), g.type_flag(), g.member_nets()});
    // Every group has a colour, and the members follow its kind and voltage.
    EXPECT_GE(g.color_components()[0], 0);
    for (int k : g.member_nets()) {
      EXPECT_EQ(dn.nets()[std::size_t(k)].type_flag(), g.type_flag());
      EXPECT_EQ(dn.nets()[std::size_t(k)].rated_voltage_raw(), g.rated_voltage_raw());
    }
  }
  return out;
}

TEST(DefaultNetGroups, ClassesAndBoards) {
  struct Case {
    const char* what;
    std::function<void(BoardSession&)> nets;
    std::vector<GroupRow> groups;
  };
  const auto P = KestElectrics::Potential;
  const auto F = KestElectrics::PotentialFree;
  const Case cases[] = {
      {"class nets become a potential group of 1.00 V",
       [](BoardSession& b) {
         b.net(L"n0", {0});
         b.net(L"n1", {1});
         // Surface 3 carries no ECAD net and does not disturb the match: surface 0 alone decides
         // for "Power".
         b.net(L"n2", {0, 3});
       },
       {{L"Power", P, {0, 2}}, {L"Signals", P, {1}}}},
      {"board copper without signal by board, names unique",
       [](BoardSession& b) {
         b.net(L"n0", {3});
         b.net(L"n1", {4});
         // Assemblies 1 and 2 both lack a second name, so both ask for "$NONE$" and the later one
         // gets "_1".
         b.net(L"n2", {6, 7});
       },
       {{L"$NONE$", F, {1}}, {L"$NONE$_1", F, {2}}, {L"PCB1_$NONE$", F, {0}}}},
      {"two ECAD nets, no class, no B-reps: no group",
       [](BoardSession& b) {
         // Surfaces 0 and 1 belong to ECAD nets of different classes, so neither class wins.
         b.net(L"n0", {0, 1});
         b.net(L"n1", {2});
         b.net(L"n2", {});
       },
       {}},
      {"a plain part keeps the class slot but never a board group",
       [](BoardSession& b) {
         b.net(L"n0", {0, 8});
         // Surface 3 alone would give "PCB1_$NONE$", as above; the plain surface 9 rules that out.
         // The next net fails because it spans two boards.
         b.net(L"n1", {3, 9});
         b.net(L"n2", {3, 4});
       },
       {{L"Power", P, {0}}}},
      {"existing groups compacted and sorted; a taken name gets a counter",
       [](BoardSession& b) {
         auto& dn = b.session->current_domain().electric_nets();
         dn.net_groups().emplace_back(L"zeta");
         dn.net_groups().emplace_back(L"Power");
         dn.net_groups().emplace_back(L"empty");
         b.net(L"n0", {8}, 0);
         b.net(L"n1", {9}, 1);
         // This net starts in the existing "Power" but lies on VCC, so it moves to a new class
         // group, named "Power_1" as the name is taken. Net n1 has no ECAD surface and stays where
         // it was.
         b.net(L"n2", {0}, 1);
         dn.rebuild_group_members();
       },
       {{L"Power", P, {1}}, {L"Power_1", P, {2}}, {L"zeta", P, {0}}}},
  };
  for (const Case& c : cases) {
    BoardSession b;
    c.nets(b);
    EXPECT_EQ(run_default_groups(b), c.groups) << c.what;
  }
}

TEST(DefaultNetGroups, SessionWithoutEcadOnlySortsGroups) {
  BoardSession b;
  b.session->m_eda_mesh_data.clear();
  // Part 3 is plain already, so after these three lines no ECAD part is left.
  b.session->m_model.m_parts[0].type = KestGeometry::KestPartType::Default;
  b.session->m_model.m_parts[1].type = KestGeometry::KestPartType::Default;
  b.session->m_model.m_parts[2].type = KestGeometry::KestPartType::Default;
  auto& dn = b.session->current_domain().electric_nets();
  dn.net_groups().emplace_back(L"b");
  dn.net_groups().emplace_back(L"A");
  // With the ECAD data in place this net would go to "Power"; here it keeps group "b", and only
  // the order of the groups changes.
  b.net(L"n0", {0}, 0);
  b.net(L"n1", {4}, 1);
  dn.rebuild_group_members();
  const auto P = KestElectrics::Potential;
  EXPECT_EQ(run_default_groups(b), (std::vector<GroupRow>{{L"A", P, {1}}, {L"b", P, {0}}}));
}

}  // namespace
}  // namespace quorlitex
