/*
 * Boxes with six faces each stand in for copper areas on boards, and the tests check which of them
 * EcadElementMerger joins, what kind each survivor gets and in which order they remain. A test
 * places boxes along x, adds nets or extra breps, and then calls run, which shrinks the element
 * list in place. The fixture's mesh, net data and element list are shared with the merger, so
 * inputs must be complete before run and expected values taken from the elements must be copied
 * before it. The last two tests never call run and ask has_ecad_data and the pair questions
 * directly.
 */
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"

#include <gtest/gtest.h>

#include <set>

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

// The cases vary contact, board and nets one at a time. In the first one box 1 at x=0 carries a
// net and box 2 at x=1 touches it, so they join to 12 faces, while box 0 at x=10 stays a Board of
// 6.
TEST(EcadElementMergerTest, GroupsBoardCopperByNetsAndContact) {
  using K = EcadElementKind;
  struct Case {
    const char* name;
    std::vector<double> xs;         // box positions; touching when 1 apart
    // Board of each box, parallel to xs. Contact links boxes of one board only: with {0, 1} a net
    // box and a bare box touch and still stay two elements.
    std::vector<int> assemblies;
    std::vector<int> net_boxes;     // one net on each listed box
    std::vector<K> kinds;           // after run
    // Each box brings six faces, so the number divided by six tells how many boxes went into the
    // element.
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
    // Nets go in before run, which decides the groups from the nets present at that moment.
    for (int n : c.net_boxes) b.add_net(n);
    ASSERT_TRUE(b.merger.has_ecad_data());
    b.merger.run({});
    EXPECT_EQ(b.kinds(), c.kinds);
    // Stops the case on a wrong count, since the loop below indexes face_counts by element and
    // would read past its end.
    ASSERT_EQ(b.elements.size(), c.face_counts.size());
    for (std::size_t i = 0; i < b.elements.size(); ++i) EXPECT_EQ(b.elements[i].faces().size(), c.face_counts[i]);
  }
}

// Regions and nets in a row on one board, each touching the next: a walk from a region passes
// through nets, and every region of a row that reaches two nets is isolated, also when the
// walk from an earlier region has already settled it.
TEST(EcadElementMergerTest, RowsOfRegionsAndNets) {
  using K = EcadElementKind;
  // All boxes here lie on one board, so contact and nets alone decide. In the case with a net on
  // box 2 of five, boxes 1 and 3 touch the net and boxes 0 and 4 reach it through them, which
  // gives one element of 5 * 6 = 30 faces.
  struct Case {
    const char* name;
    std::vector<double> xs;
    std::vector<int> net_boxes;
    // MultiNetRegion depends on the whole row, not on direct contact. With nets on boxes 1, 3 and
    // 5, box 0 touches only net 1, yet the walk goes on through box 2 to net 3, so box 0 stays
    // apart with its 6 faces.
    std::vector<K> kinds;
    // Two bare regions between nets still join each other: boxes 1 and 2 between nets 0 and 3
    // become one MultiNetRegion of 12 faces.
    std::vector<std::size_t> face_counts;
  } cases[] = {
      {"region, net, region, net", {0, 1, 2, 3}, {1, 3},
       {K::MultiNetRegion, K::NetOrDrill, K::MultiNetRegion, K::NetOrDrill}, {6, 6, 6, 6}},
      {"two regions between two nets merge", {0, 1, 2, 3}, {0, 3},
       {K::NetOrDrill, K::MultiNetRegion, K::NetOrDrill}, {6, 12, 6}},
      {"regions on both sides of one net join it", {0, 1, 2, 3, 4}, {2}, {K::NetOrDrill}, {30}},
      {"a net-less row beside a row joining its net", {0, 1, 2, 10, 11}, {1},
       {K::NetOrDrill, K::Board}, {18, 12}},
      {"three nets around one region, a region behind one net", {0, 1, 2, 3, 4, 5}, {1, 3, 5},
       {K::MultiNetRegion, K::NetOrDrill, K::MultiNetRegion, K::NetOrDrill, K::MultiNetRegion, K::NetOrDrill},
       {6, 6, 6, 6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KestGeometryTest::TestSolid> boxes;
    for (double x : c.xs) boxes.push_back(box_at(x));
    // The zeros put every box on assembly 0, so no link is refused because of different boards.
    BoardBoxes b(boxes, std::vector<int>(c.xs.size(), 0));
    for (int n : c.net_boxes) b.add_net(n);
    b.merger.run({});
    EXPECT_EQ(b.kinds(), c.kinds);
    ASSERT_EQ(b.elements.size(), c.face_counts.size());
    for (std::size_t i = 0; i < b.elements.size(); ++i) EXPECT_EQ(b.elements[i].faces().size(), c.face_counts[i]);
  }
}

// A feature's brep held by several elements marks the lowest of them only.
TEST(EcadElementMergerTest, FeatureGoesToTheLowestElementHoldingItsBrep) {
  using K = EcadElementKind;
  // Four lone boxes; the net's feature is box 2's first surface.
  struct Case {
    const char* name;
    // With {3, 1} the brep is held by elements 1, 2 and 3. Element 1 is the lowest and becomes
    // NetOrDrill, while box 2, whose surface it is, stays a Board.
    std::vector<int> also_held_by;  // elements given that brep as well
    std::vector<K> kinds;
  } cases[] = {
      {"held by its own box only", {}, {K::Board, K::Board, K::NetOrDrill, K::Board}},
      {"also held by a later element", {3}, {K::Board, K::Board, K::NetOrDrill, K::Board}},
      {"also held by earlier elements", {3, 1}, {K::Board, K::NetOrDrill, K::Board, K::Board}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The boxes are 5 apart, so nothing merges by contact and the four results line up with the
    // four boxes.
    BoardBoxes b({box_at(0), box_at(5), box_at(10), box_at(15)}, {0, 0, 0, 0});
    // Surface ids of a component are the brep numbers that elements hold, so this one can be given
    // to other elements below.
    const int brep = b.mesh.m_components[2].surface_ids[0];
    // The extra holders must be in place before run, which looks up the element for the net's
    // feature.
    for (int e : c.also_held_by) b.elements[static_cast<std::size_t>(e)].add_global_brep(brep);
    b.add_net(2);
    b.merger.run({});
    EXPECT_EQ(b.kinds(), c.kinds);
  }
}

// A long row of net-less copper becomes one element holding every face and brep of the row,
// and the survivors keep their order, whether fewer or more than half of the elements stay.
TEST(EcadElementMergerTest, RowMergesIntoItsFirstElement) {
  struct Case {
    const char* name;
    int row;
    // The two cases lie on either side of one half: 40 + 3 boxes leave 4 of 43 elements, and 12 +
    // 20 leave 21 of 32.
    int lone;  // lone boxes after the row
  } cases[] = {{"few survivors", 40, 3}, {"many survivors", 12, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KestGeometryTest::TestSolid> boxes;
    for (int k = 0; k < c.row; ++k) boxes.push_back(box_at(k));
    // The gap keeps these boxes from touching the row or each other. After a row of 40 the last
    // row box is at 39 and the lone ones are at 45, 48 and 51.
    for (int k = 0; k < c.lone; ++k) boxes.push_back(box_at(c.row + 5.0 + 3.0 * k));
    BoardBoxes b(boxes, std::vector<int>(boxes.size(), 0));
    // Records with components, so that their union shows.
    EcadElementMerger merger(b.mesh, b.eda, b.observer, b.elements);
    // One record per element, added in element order, because records and elements are matched by
    // index. The component number k % 7 takes all values 0 to 6 in both rows, as the shorter one
    // has 12 boxes.
    for (std::size_t k = 0; k < b.elements.size(); ++k)
      merger.add_element_record({EcadElementKind::Board, {static_cast<std::uint32_t>(k % 7)}});
    // The expected unions are collected now, because run changes the elements they are read from.
    std::set<int> row_faces;
    std::set<int> row_breps;
    for (int k = 0; k < c.row; ++k) {
      row_faces.insert(b.elements[static_cast<std::size_t>(k)].faces().begin(), b.elements[static_cast<std::size_t>(k)].faces().end());
      row_breps.insert(b.elements[static_cast<std::size_t>(k)].global_breps().begin(),
                       b.elements[static_cast<std::size_t>(k)].global_breps().end());
    }
    // Full copies, not references: run moves the survivors to new places in the list.
    std::vector<std::set<int>> lone_faces;
    for (int k = 0; k < c.lone; ++k) lone_faces.push_back(b.elements[static_cast<std::size_t>(c.row + k)].faces());
    merger.run({});
    // The row leaves one element and each lone box one. The checks below index up to c.lone and
    // rely on both sizes.
    ASSERT_EQ(b.elements.size(), static_cast<std::size_t>(1 + c.lone));
    ASSERT_EQ(merger.element_records().size(), b.elements.size());
    EXPECT_EQ(std::set<int>(b.elements[0].faces()), row_faces);
    EXPECT_EQ(std::set<int>(b.elements[0].global_breps()), row_breps);
    // The merged record holds the union of the components of the whole row, here every value of k
    // % 7.
    EXPECT_EQ(merger.element_records()[0].ecad_components, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    for (int k = 0; k < c.lone; ++k) {
      EXPECT_EQ(std::set<int>(b.elements[static_cast<std::size_t>(1 + k)].faces()), lone_faces[static_cast<std::size_t>(k)]);
      // A record must move together with its element. The first lone box was element 40 or 12, and
      // both give 5 as k % 7, so record 1 must hold just {5}.
      EXPECT_EQ(merger.element_records()[static_cast<std::size_t>(1 + k)].ecad_components,
                (std::set<std::uint32_t>{static_cast<std::uint32_t>((c.row + k) % 7)}));
    }
  }
}

// Every case has one box with a net feature on it, so a result of Board shows that the feature was
// passed over.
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
    // Excludes component 0, the only box, after the net was added but before run. The net stays in
    // the data and is ignored through its component.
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
  // The same merger is asked again after a net was added, so the answer has to follow the current
  // net data and not a value kept from construction.
  plain.add_net(0);
  EXPECT_TRUE(plain.merger.has_ecad_data());
  // A box of the fixture's default part type is enough by itself, without any net.
  BoardBoxes board({box_at(0)}, {0});
  EXPECT_TRUE(board.merger.has_ecad_data());
}

// A board pair needs two records of kind Board or NetOrDrill, neither with a component. A separate
// component pair needs two EcadComponent records whose sets share nothing: {1, 2} and {2} share 2
// and fail, while two empty sets pass.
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
    // A new merger is filled by hand, so that records 0 and 1 are exactly the pair under test.
    // Without run, the kinds stay as given.
    EcadElementMerger merger(b.mesh, b.eda, b.observer, b.elements);
    // The table is const, so the record is copied before it is handed over.
    merger.add_element_record(EcadElementRecord(c.a));
    merger.add_element_record(EcadElementRecord(c.b));
    EXPECT_EQ(merger.is_board_pair(0, 1), c.board_pair);
    // The board question must not depend on the order of the two indices, though the table lists
    // each mixed pair in one order.
    EXPECT_EQ(merger.is_board_pair(1, 0), c.board_pair);
    EXPECT_EQ(merger.is_separate_component_pair(0, 1), c.separate_components);
  }
}

}  // namespace
