// Naming of a domain's working nets, the reset from elements and from the base nets, and the
// electric-edge map.

#include <gtest/gtest.h>

#include "NetMeshFixture.h"
#include "electrics/src/Entities/DomainElectricNets.h"

using namespace KestElectrics;
using NetTest::NetMesh;

namespace {

// Element i covers component i of one shared part: no names from components unless a
// component name is given.
struct NamingFixture {
  NetMesh m;
  // Built from m.mesh, so m must stay declared above it: members are initialised in declaration
  // order.
  DomainElectricNets domain{m.mesh};

  explicit NamingFixture(std::vector<std::optional<std::string>> component_names) {
    const int part = m.add_part("Shared", 0);
    for (std::size_t i = 0; i < component_names.size(); ++i) {
      const int element = m.add_element(m.add_component(part, component_names[i]));
      // The placeholder name lets a test see that naming discards what a net was called before: a
      // net left unnamed must end as a component or numbered name, not as "old".
      domain.nets().emplace_back(m.refs({element})).set_name(L"old");
    }
  }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> result;
    for (const ElectricNet& net : domain.nets()) result.push_back(net.name());
    return result;
  }
  // A callback giving net i the i-th name (nullptr: left empty).
  DomainElectricNets::NamingCallback naming(std::vector<const wchar_t*> names) {
    // The names are copied into the callback, but the fixture is held by pointer, so the callback
    // must not outlive it. The list may be shorter than the nets, whose remainder stays untouched,
    // but never longer, since nets are indexed without a check.
    return [this, names] {
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i]) domain.nets()[i].set_name(names[i]);
    };
  }
};

}  // namespace

TEST(NameNets, CallbackNamesCleanedNumberedAndMadeUnique) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> given;
    std::vector<std::wstring> result;
  };
  // Uniqueness looks at the whole list, not just at earlier nets: in A, A, A_1 the suffix _1 is
  // already held by the third net, so the second becomes A_2. A name of the generated form counts
  // as no name and is numbered afresh, so Net 12* in first place becomes Net 1*, while Net 0*, Net
  // x* and "Net 1* " with its trailing space are kept as user names.
  const Case cases[] = {
      {"repeats get the smallest free suffix", {L"A", L"A", L"A_1"}, {L"A", L"A_2", L"A_1"}},
      {"three repeats", {L"B", L"B", L"B"}, {L"B", L"B_1", L"B_2"}},
      {"no names: numbered in list order", {nullptr, nullptr, nullptr}, {L"Net 1*", L"Net 2*", L"Net 3*"}},
      {"a generated name is renumbered", {L"Net 12*", L"Net 0*", L"Net x*"}, {L"Net 1*", L"Net 0*", L"Net x*"}},
      {"only printable ASCII kept", {L"M\u00f6tor", L"\u00e4\u00f6", L"Tab\tbed"}, {L"Mtor", L"Net 1*", L"Tabbed"}},
      {"numbering counts only the nameless", {nullptr, L"Pump", nullptr}, {L"Net 1*", L"Pump", L"Net 2*"}},
      {"a numbered name repeated by the user", {L"Net 1*", nullptr, L"Net 2*"}, {L"Net 1*", L"Net 2*", L"Net 3*"}},
      {"a user name equal to a later generated one", {L"Net 1* ", nullptr, nullptr}, {L"Net 1* ", L"Net 1*", L"Net 2*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamingFixture f({std::nullopt, std::nullopt, std::nullopt});
    f.domain.name_nets(f.naming(c.given));
    EXPECT_EQ(f.names(), c.result);
  }
}

TEST(NameNets, ComponentNamesForNetsTheCallbackLeftEmpty) {
  NamingFixture f({"Lug", "Rail", std::nullopt});
  // Only two names for three nets: the first falls back to its component's Lug, Busbar wins over
  // the component's Rail, and the third has neither and is numbered.
  f.domain.name_nets(f.naming({nullptr, L"Busbar"}));
  EXPECT_EQ(f.names(), (std::vector<std::wstring>{L"Lug", L"Busbar", L"Net 1*"}));
  // Without a callback.
  f.domain.name_nets(nullptr);
  // Busbar from the previous call is gone, so each naming starts over instead of keeping earlier
  // results.
  EXPECT_EQ(f.names(), (std::vector<std::wstring>{L"Lug", L"Rail", L"Net 1*"}));
}

TEST(NameNets, CallbackRunsOnceOnClearedNames) {
  NamingFixture f({std::nullopt, std::nullopt});
  int calls = 0;
  f.domain.name_nets([&] {
    ++calls;
    // The fixture named every net "old", so empty names here show that clearing comes before the
    // callback.
    for (const ElectricNet& net : f.domain.nets()) EXPECT_TRUE(net.name().empty());
  });
  EXPECT_EQ(calls, 1);
}

TEST(NetReset, FromElementsAndFromBaseNets) {
  NetMesh m;
  const int part = m.add_part("Shared", 0);
  for (int i = 0; i < 3; ++i) m.add_element(m.add_component(part));
  DomainElectricNets domain(m.mesh);
  domain.net_groups().emplace_back(L"G");
  domain.base_nets().emplace_back(m.refs({0}));
  domain.nets().emplace_back(m.refs({0}));

  domain.reset_from_elements(m.elements);
  EXPECT_TRUE(domain.base_nets().empty());
  EXPECT_TRUE(domain.net_groups().empty());
  ASSERT_EQ(domain.nets().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(domain.nets()[i].conductive_elements().size(), 1u);
    // Compares addresses: the net must refer to the mesh fixture's own element, not to a copy of
    // it.
    EXPECT_EQ(&domain.nets()[i].conductive_elements()[0].get(), &m.elements[i]);
    EXPECT_EQ(domain.nets()[i].name(), L"Dummy");
    EXPECT_EQ(domain.nets()[i].type_flag(), PotentialFree);
  }

  // Base nets {0, 1} and {2}, the working nets changed since.
  domain.base_nets() = {ElectricNet(m.refs({0, 1})), ElectricNet(m.refs({2}))};
  // Gives the first working net a kind, a group and an entity list, so that the checks below can
  // tell a real reset from state left behind.
  domain.nets()[0].set_kind_potential();
  domain.nets()[0].set_group_index(0);
  domain.net_groups().emplace_back(L"G");
  domain.rebuild_entities();
  // Index 1 must already mean the second base net, {2}, when the callback runs: the working nets
  // are replaced first, then named.
  domain.reset_nets([&] { domain.nets()[1].set_name(L"Pump"); });
  ASSERT_EQ(domain.nets().size(), 2u);
  EXPECT_TRUE(domain.net_groups().empty());
  EXPECT_TRUE(domain.entities().empty());
  EXPECT_EQ(domain.nets()[0].conductive_elements().size(), 2u);
  EXPECT_EQ(domain.nets()[0].type_flag(), PotentialFree);
  EXPECT_EQ(domain.nets()[0].group_index(), -1);
  EXPECT_EQ(domain.nets()[0].name(), L"Net 1*");
  EXPECT_EQ(domain.nets()[1].name(), L"Pump");
  // Two faces per element: elements 0 and 1 give net 0 four faces, element 2 gives net 1 two. The
  // reset itself writes these indices, as the test never calls assign_to_mesh.
  EXPECT_EQ(m.face_nets(), (std::vector<int>{0, 0, 0, 0, 1, 1}));
}

TEST(ElectricEdgeNets, LaterNetOverwrites) {
  NetMesh m;
  // Elements without faces suffice, because the map is drawn from their electric edges alone.
  for (int i = 0; i < 3; ++i) m.add_element_faces({});
  m.elements[0].add_electric_edge(5);
  m.elements[0].add_electric_edge(6);
  m.elements[1].add_electric_edge(6);
  m.elements[2].add_electric_edge(9);
  std::vector<ElectricNet> nets{ElectricNet(m.refs({0})), ElectricNet(m.refs({1, 2}))};
  // Edge 6 lies in element 0 of net 0 and in element 1 of net 1, so the higher net index stays.
  EXPECT_EQ(DomainElectricNets::electric_edge_nets(nets), (std::map<int, int>{{5, 0}, {6, 1}, {9, 1}}));
  EXPECT_TRUE(DomainElectricNets::electric_edge_nets({}).empty());
}
