#include "QuorlitexCore/src/Meta/EcadElementMerger.h"

#include <gtest/gtest.h>

#include "QuorlitexCore/tests/BoardBoxesFixture.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using QuorlitexCore::Meta::EcadElementKind;
using QuorlitexCore::Meta::EcadElementMerger;
using QuorlitexCore::Meta::EcadElementRecord;
using QuorlitexCoreTest::BoardBoxes;

KestGeometryTest::TestSolid box_at(double x) { return QuorlitexCoreTest::board_box_at(x); }

TEST(EcadElementMergerTest, GroupsBoardCopperByNetsAndContact) {
  using K = EcadElementKind;
  struct Case {
    const char* name;
    std::vector<double> xs;         // box positions; touching when 1 apart
    std::vector<int> assemblies;
    std::vector<int> net_boxes;     // one net on each listed box
    std::vector<K> kinds;           // after run
    std::vector<std::size_t> face_counts;  // faces per surviving element
  } cases[] = {
      // A lone box first: the survivors keep their order and the smaller index.
      {"region touching one net merges into it", {10, 0, 1}, {0, 0, 0}, {1}, {K::Board, K::NetOrDrill}, {6, 12}},
      {"region touching two nets stays apart", {0, 1, 2}, {0, 0, 0}, {0, 2},
       {K::NetOrDrill, K::MultiNetRegion, K::NetOrDrill}, {6, 6, 6}},
      {"two boards never link", {0, 1}, {0, 1}, {0}, {K::NetOrDrill, K::Board}, {6, 6}},
      {"two nets touching stay apart", {0, 1}, {0, 0}, {0, 1}, {K::NetOrDrill, K::NetOrDrill}, {6, 6}},
      {"net-less regions merge with each other", {0, 1}, {0, 0}, {}, {K::Board}, {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KestGeometryTest::TestSolid> boxes;
    for (double x : c.xs) boxes.push_back(box_at(x));
    BoardBoxes b(boxes, c.assemblies);
    for (int n : c.net_boxes) b.add_net(n);
    ASSERT_TRUE(b.merger.has_ecad_data());
    b.merger.run({});
    EXPECT_EQ(b.kinds(), c.kinds);
    ASSERT_EQ(b.elements.size(), c.face_counts.size());
    for (std::size_t i = 0; i < b.elements.size(); ++i) EXPECT_EQ(b.elements[i].faces().size(), c.face_counts[i]);
  }
}

TEST(EcadElementMergerTest, NetFeaturesTakePartByClassAndComponent) {
  struct Case {
    const char* name;
    std::int32_t net_class;
    bool exclude;
    EcadElementKind kind;
  } cases[] = {
      {"class -1 takes part", -1, false, EcadElementKind::NetOrDrill},
      {"class -2 takes no part", -2, false, EcadElementKind::Board},
      {"excluded component ignored", 0, true, EcadElementKind::Board},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardBoxes b({box_at(0)}, {0});
    b.add_net(0, c.net_class);
    if (c.exclude) b.mesh.m_excluded_components.insert(0);
    b.merger.run({});
    EXPECT_EQ(b.kinds(), std::vector<EcadElementKind>{c.kind});
  }
}

TEST(EcadElementMergerTest, HasEcadDataNeedsNetsOrBoardParts) {
  BoardBoxes plain({box_at(0)}, {0}, KestGeometry::KestPartType::Default);
  EXPECT_FALSE(plain.merger.has_ecad_data());
  BoardBoxes component({box_at(0)}, {0}, KestGeometry::KestPartType::EcadComponent);
  EXPECT_FALSE(component.merger.has_ecad_data());  // a component part alone is no board
  plain.add_net(0);
  EXPECT_TRUE(plain.merger.has_ecad_data());
  BoardBoxes board({box_at(0)}, {0});
  EXPECT_TRUE(board.merger.has_ecad_data());
}

TEST(EcadElementMergerTest, PairQuestions) {
  using K = EcadElementKind;
  struct Case {
    EcadElementRecord a, b;
    bool board_pair, separate_components;
  } cases[] = {
      {{K::Board, {}}, {K::Board, {}}, true, false},
      {{K::Board, {}}, {K::NetOrDrill, {}}, true, false},
      {{K::NetOrDrill, {3}}, {K::Board, {}}, false, false},  // comprises an ECAD component
      {{K::Board, {}}, {K::Other, {}}, false, false},
      {{K::EcadComponent, {1}}, {K::EcadComponent, {2}}, false, true},
      {{K::EcadComponent, {1, 2}}, {K::EcadComponent, {2}}, false, false},
      {{K::EcadComponent, {}}, {K::EcadComponent, {}}, false, true},
      {{K::EcadComponent, {1}}, {K::NetOrDrill, {2}}, false, false},
  };
  for (const Case& c : cases) {
    BoardBoxes b({box_at(0), box_at(5)}, {0, 0});
    EcadElementMerger merger(b.mesh, b.eda, b.observer, b.elements);
    merger.add_element_record(EcadElementRecord(c.a));
    merger.add_element_record(EcadElementRecord(c.b));
    EXPECT_EQ(merger.is_board_pair(0, 1), c.board_pair);
    EXPECT_EQ(merger.is_board_pair(1, 0), c.board_pair);
    EXPECT_EQ(merger.is_separate_component_pair(0, 1), c.separate_components);
  }
}

}  // namespace
