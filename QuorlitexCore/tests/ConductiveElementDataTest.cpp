// Conductive element data: the pair key, which pairs count as touching, and nets named
// after the board nets whose copper they hold.

#include <gtest/gtest.h>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "electrics/src/Entities/ElectricNet.h"

using namespace QuorlitexCore::Meta;
using KestElectrics::ConductiveElement;
using KestElectrics::ElectricNet;

// The constructor sorts its two indices, so a lookup finds the entry whichever way round the pair
// is written. The touching test below relies on this.
TEST(ConductiveElementPairKey, SmallerIndexFirstWhateverTheOrder) {
  const ConductiveElementPair a(5, 2), b(2, 5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.first(), 2);
  EXPECT_EQ(a.second(), 5);
  // The first index decides the order before the second is looked at: (1, 9) sorts before (2, 3)
  // although 9 is larger than 3.
  EXPECT_LT(ConductiveElementPair(1, 9), ConductiveElementPair(2, 3));
  EXPECT_LT(ConductiveElementPair(2, 3), ConductiveElementPair(3, 2 + 2));
}

TEST(ConductiveElementData, TouchingPairs) {
  struct Case {
    const char* what;
    std::optional<double> distance;
    bool never, always, touching;
  };
  // The never set beats the always set, the always set beats the distance, and the distance
  // decides only for a pair in neither set. Zero and the -1.0 marker then count as touching, while
  // 0.0005 does not.
  const Case cases[] = {
      {"intersecting marker", -1.0, false, false, true},
      {"zero distance", 0.0, false, false, true},
      {"small positive distance", 0.0005, false, false, false},
      {"zero distance kept apart", 0.0, true, false, false},
      {"in both sets", 2.0, true, true, false},
      {"in both sets without distance", std::nullopt, true, true, false},
      {"always connected without distance", std::nullopt, false, true, true},
      {"always connected far apart", 3.0, false, true, true},
      {"no entry at all", std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConductiveElementData data;
    const ConductiveElementPair pair(4, 1);
    // A row without a distance leaves the map with no key for the pair, which is a different case
    // from a stored 0.0.
    if (c.distance) data.pair_distances[pair] = ConductiveElementPairDistance{*c.distance};
    if (c.never) data.set_never_connected({pair});
    // Written as (1, 4) on purpose, while the distance and the lookup use (4, 1); both must name
    // the same key.
    if (c.always) data.set_always_connected({ConductiveElementPair(1, 4)});
    EXPECT_EQ(data.touching_pairs().count(pair) == 1, c.touching);
  }
}

TEST(ConductiveElementData, DistanceMarkers) {
  EXPECT_TRUE(ConductiveElementPairDistance{-1.0}.is_undetermined());
  EXPECT_TRUE(ConductiveElementPairDistance{-1.0}.is_touching());
  EXPECT_FALSE(ConductiveElementPairDistance{0.0}.is_undetermined());
  // The comparison has no tolerance, so even 1e-9 counts as a gap.
  EXPECT_FALSE(ConductiveElementPairDistance{1e-9}.is_touching());
}

namespace {

// Two components of four surfaces each: global surfaces 10..13 and 20..23. Element 0 holds
// copper on surfaces 11 and 12, element 1 on 22.
struct NamingFixture {
  KestGeometry::KestMesh mesh{80};
  KestECAD::EdaMeshData board;
  std::vector<ConductiveElement> elements{ConductiveElement({}, {11, 12}), ConductiveElement({}, {22})};
  std::vector<ElectricNet> nets;

  // Net i holds element i, and the third net holds none. The position in surface_ids translates a
  // board entry into a global surface: {0, 1} is component 0, position 1, so surface 11, and {1,
  // 2} is surface 22.
  NamingFixture() {
    mesh.m_components.resize(2);
    mesh.m_components[0].surface_ids = {10, 11, 12, 13};
    mesh.m_components[1].surface_ids = {20, 21, 22, 23};
    nets.emplace_back(KestElectrics::ConductiveElementList{elements[0]});
    nets.emplace_back(KestElectrics::ConductiveElementList{elements[1]});
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    // A known starting name lets the tests tell a net that was left alone from one that was
    // renamed.
    for (ElectricNet& net : nets) net.set_name(L"Before");
  }
  void add(const wchar_t* name, int net_class, KestECAD::ComponentSurfaceSet pairs) {
    board.nets.emplace_back(std::wstring(name), net_class, std::move(pairs));
  }
};

}  // namespace

// GND leads to surface 11 and AGND to surface 12, both held by element 0, so net 0 collects both
// names. They are joined in sorted order, not in the order they were added.
TEST(NameNetsAfterEcadNets, JoinsSortedBoardNetNamesAndMakesPotentialNets) {
  NamingFixture f;
  f.add(L"GND", -1, {{0, 1}});
  f.add(L"AGND", 0, {{0, 2}});
  f.add(L"VCC", 1, {{1, 3}});  // copper on surface 23: no element holds it
  name_nets_after_ecad_nets(f.mesh, f.board, f.nets);

  EXPECT_EQ(f.nets[0].name(), L"AGND/GND");
  EXPECT_EQ(f.nets[0].type_flag(), KestElectrics::Potential);
  // A net turned into a potential net here gets the raw rated voltage 100, while its minimum and
  // maximum stay unset.
  EXPECT_EQ(f.nets[0].rated_voltage_raw(), 100);
  EXPECT_EQ(f.nets[0].min_voltage_raw(), KestElectrics::kUnsetVoltage);
  EXPECT_EQ(f.nets[0].max_voltage_raw(), KestElectrics::kUnsetVoltage);
  // Nets without board copper keep name and kind.
  EXPECT_EQ(f.nets[1].name(), L"Before");
  EXPECT_EQ(f.nets[1].type_flag(), KestElectrics::PotentialFree);
  EXPECT_EQ(f.nets[2].name(), L"Before");
}

TEST(NameNetsAfterEcadNets, WhichBoardNetEntryLocatesTheCopper) {
  struct Case {
    const char* what;
    int net_class;
    KestECAD::ComponentSurfaceSet pairs;
    std::set<int> excluded;
    bool names_net_1;
  };
  // Entry {0, 0} is surface 10, which no element holds, so the search ends there without a name
  // unless component 0 is excluded and {1, 2} becomes the first entry that counts. Indices out of
  // range, such as position 9 of four surfaces, leave the name unchanged.
  const Case cases[] = {
      {"first entry on the element", 0, {{1, 2}}, {}, true},
      {"class below -1 takes no part", -2, {{1, 2}}, {}, false},
      {"only the first entry counts", 0, {{0, 0}, {1, 2}}, {}, false},
      {"excluded component skipped", 0, {{0, 0}, {1, 2}}, {0}, true},
      {"every entry excluded", 0, {{1, 2}}, {1}, false},
      {"surface beyond the part", 0, {{1, 9}}, {}, false},
      {"component beyond the mesh", 0, {{5, 0}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamingFixture f;
    f.mesh.m_excluded_components = c.excluded;
    f.add(L"NET", c.net_class, c.pairs);
    name_nets_after_ecad_nets(f.mesh, f.board, f.nets);
    EXPECT_EQ(f.nets[1].name() == L"NET", c.names_net_1);
  }
}

// The name is still replaced, but the raw 23000 must not be overwritten with the 100 that a net
// without a voltage receives.
TEST(NameNetsAfterEcadNets, NetWithVoltageKeepsIt) {
  NamingFixture f;
  f.nets[0].set_type_flag(KestElectrics::Potential);
  f.nets[0].set_rated_voltage_raw(23000);
  f.add(L"MAINS", 0, {{0, 1}});
  name_nets_after_ecad_nets(f.mesh, f.board, f.nets);
  EXPECT_EQ(f.nets[0].name(), L"MAINS");
  EXPECT_EQ(f.nets[0].rated_voltage_raw(), 23000);
}
