// Board data upkeep: appending a further board, removing components with renumbering, and
// clearing.

#include <gtest/gtest.h>

#include "KestECAD/src/Board/EdaMeshData.h"

using namespace KestECAD;

namespace {

EdaNet net(const wchar_t* name, int net_class, ComponentSurfaceSet pairs) {
  return EdaNet(std::wstring(name), net_class, std::move(pairs));
}

EdaLayer layer(std::uint32_t component, const wchar_t* name) {
  return EdaLayer(component, std::wstring(name), std::wstring(name) + L" bottom");
}

}  // namespace

TEST(EdaMeshData, ConstructorsMoveTheirTextsIn) {
  std::wstring name = L"Top", second = L"Bottom";
  EdaLayer l(4, std::move(name), std::move(second));
  EXPECT_EQ(l.component, 4u);
  EXPECT_EQ(l.name, L"Top");
  EXPECT_EQ(l.second_text, L"Bottom");
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(second.empty());

  std::wstring net_name = L"GND";
  ComponentSurfaceSet pairs{{1, 2}};
  EdaNet n(std::move(net_name), 2, std::move(pairs));
  EXPECT_EQ(n.name, L"GND");
  EXPECT_EQ(n.net_class, 2);
  EXPECT_EQ(n.pairs, (ComponentSurfaceSet{{1, 2}}));
  EXPECT_TRUE(net_name.empty());
}

TEST(EdaMeshData, AppendShiftsClassesAndComponents) {
  EdaMeshData data;
  data.net_classes = {{L"A"}, {L"B"}, {L"C"}};
  data.nets.push_back(net(L"N0", 0, {{0, 0}}));
  data.layers.push_back(layer(0, L"L0"));

  EdaMeshData other;
  other.net_classes = {{L"X"}, {L"Y"}};
  other.nets = {net(L"P", 0, {{0, 1}, {2, 3}}), net(L"Q", 1, {{1, 0}}), net(L"R", -1, {{0, 0}}),
                net(L"S", -5, {})};
  other.drills = {EdaDrill{{{1, 7}}}};
  other.layers = {layer(0, L"Top"), layer(2, L"Inner")};

  const EdaLayer* last = data.append(other, 10);
  ASSERT_EQ(data.net_classes.size(), 5u);
  EXPECT_EQ(data.net_classes[3].name, L"X");
  EXPECT_EQ(data.net_classes[4].name, L"Y");

  struct Case {
    std::size_t index;
    const wchar_t* name;
    int net_class;
    ComponentSurfaceSet pairs;
  };
  const Case cases[] = {
      {1, L"P", 3, {{10, 1}, {12, 3}}},
      {2, L"Q", 4, {{11, 0}}},
      {3, L"R", -1, {{10, 0}}},  // no class stays without a class
      {4, L"S", -5, {}},         // a negative class is kept as it is
  };
  ASSERT_EQ(data.nets.size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(data.nets[c.index].name, c.name);
    EXPECT_EQ(data.nets[c.index].net_class, c.net_class);
    EXPECT_EQ(data.nets[c.index].pairs, c.pairs);
  }
  ASSERT_EQ(data.drills.size(), 1u);
  EXPECT_EQ(data.drills[0].pairs, (ComponentSurfaceSet{{11, 7}}));
  ASSERT_EQ(data.layers.size(), 3u);
  EXPECT_EQ(data.layers[1].component, 10u);
  EXPECT_EQ(data.layers[2].component, 12u);
  EXPECT_EQ(data.layers[2].second_text, L"Inner bottom");
  EXPECT_EQ(last, &data.layers[2]);

  // Nothing to append: no layer to point at, nothing changes.
  const EdaMeshData before = data;
  EXPECT_EQ(data.append(EdaMeshData{}, 3), nullptr);
  EXPECT_EQ(data, before);
}

// Five components, of which 1 and 3 are removed.
struct RemovalFixture {
  EdaMeshData data;

  RemovalFixture() {
    data.net_classes = {{L"Power"}, {L"Only Removed"}, {L"Signal"}};
    data.nets = {
        net(L"VCC", 0, {{0, 0}, {1, 5}}),
        net(L"GONE", 1, {{1, 0}, {3, 2}}),  // only on removed components
        net(L"SIG", 2, {{4, 1}}),
        net(L"FREE", -1, {{2, 0}, {3, 0}}),
    };
    data.drills = {EdaDrill{{{1, 0}, {2, 4}}}, EdaDrill{{{3, 1}}}, EdaDrill{{{4, 0}}}};
    data.layers = {layer(0, L"L0"), layer(3, L"L3"), layer(4, L"L4")};
  }
};

TEST(EdaMeshData, RemoveComponentsRenumbersWhatStays) {
  RemovalFixture f;
  const std::vector<std::int32_t> net_map = f.data.remove_components(5, {1, 3});

  EXPECT_EQ(net_map, (std::vector<std::int32_t>{0, -1, 1, 2}));

  // Layers: the one on component 3 is erased, 0 -> 0 and 4 -> 2.
  ASSERT_EQ(f.data.layers.size(), 2u);
  EXPECT_EQ(f.data.layers[0].name, L"L0");
  EXPECT_EQ(f.data.layers[0].component, 0u);
  EXPECT_EQ(f.data.layers[1].name, L"L4");
  EXPECT_EQ(f.data.layers[1].component, 2u);

  // The class of the erased net is dropped; the others close the gap.
  ASSERT_EQ(f.data.net_classes.size(), 2u);
  EXPECT_EQ(f.data.net_classes[0].name, L"Power");
  EXPECT_EQ(f.data.net_classes[1].name, L"Signal");

  struct Case {
    const wchar_t* name;
    int net_class;
    ComponentSurfaceSet pairs;
  };
  const Case cases[] = {
      {L"VCC", 0, {{0, 0}}},
      {L"SIG", 1, {{2, 1}}},
      {L"FREE", -1, {{1, 0}}},
  };
  ASSERT_EQ(f.data.nets.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.data.nets[i].name, cases[i].name);
    EXPECT_EQ(f.data.nets[i].net_class, cases[i].net_class);
    EXPECT_EQ(f.data.nets[i].pairs, cases[i].pairs);
  }

  // A drill on a removed and a kept component keeps the mapped pair; one only on removed
  // components is erased.
  ASSERT_EQ(f.data.drills.size(), 2u);
  EXPECT_EQ(f.data.drills[0].pairs, (ComponentSurfaceSet{{1, 4}}));
  EXPECT_EQ(f.data.drills[1].pairs, (ComponentSurfaceSet{{2, 0}}));
}

TEST(EdaMeshData, ComponentMapCountsRemovedIndicesBelow) {
  EdaMeshData data;
  const std::pair<std::set<int>, std::vector<std::int32_t>> cases[] = {
      {{1, 3}, {0, -1, 1, -1, 2}},
      {{}, {0, 1, 2, 3, 4}},
      {{0, 1, 2, 3, 4}, {-1, -1, -1, -1, -1}},
      {{4}, {0, 1, 2, 3, -1}},
      {{0, 9, -2}, {-1, 0, 1, 2, 3}},  // indices outside the count remove nothing
  };
  for (const auto& [removed, expected] : cases) {
    EdaComponentRemoval removal(data, 5, removed);
    EXPECT_EQ(removal.component_map, expected);
  }
}

TEST(EdaMeshData, RecordsBeyondTheCountedComponentsMoveDown) {
  // Data that refers to components the count does not cover is renumbered like the rest
  // instead of being read out of range; an unknown net class becomes no class.
  EdaMeshData data;
  data.net_classes = {{L"A"}};
  data.nets = {net(L"FAR", 7, {{6, 0}})};
  data.layers = {layer(8, L"FAR")};
  const auto net_map = data.remove_components(5, {1, 3});
  EXPECT_EQ(net_map, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(data.nets[0].pairs, (ComponentSurfaceSet{{4, 0}}));
  EXPECT_EQ(data.nets[0].net_class, -1);
  EXPECT_TRUE(data.net_classes.empty());
  EXPECT_EQ(data.layers[0].component, 6u);
}

TEST(EdaMeshData, ClearEmptiesAllFourLists) {
  RemovalFixture f;
  f.data.clear();
  EXPECT_TRUE(f.data.layers.empty());
  EXPECT_TRUE(f.data.net_classes.empty());
  EXPECT_TRUE(f.data.nets.empty());
  EXPECT_TRUE(f.data.drills.empty());
  EXPECT_EQ(f.data.nets.capacity(), 0u);
}
