// Code letters, contour operations and the grouping of contours into polygons with holes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/Board/Builder/ContourGroups.h"
#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestECAD/tests/BoardSupport/BoardFixtures.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestECAD;
using namespace KestECADTest;

// Checks the value types and contour steps of the board builder on small hand-made contours. The
// code letters, constructors and record conversions are compared field by field with literal
// values. The grouping tests go further: fixture contours form a list, group_contours sorts it
// into outers with their holes, and polygons turns those groups into polygon records. Groups refer
// to their contours by address, so the list has to outlive them. How a contour is treated depends
// on its kind number and on its position in the list.
TEST(BoardCodeLetters, EveryEnumerationValueHasItsLetters) {
  EXPECT_EQ(plane_cutout_type_code(OdbPlaneCutoutType::Circle), L"C");
  EXPECT_EQ(plane_cutout_type_code(OdbPlaneCutoutType::Exact), L"E");
  EXPECT_EQ(pin_electrical_type_code(OdbPinElectricalType::Mechanical), L"M");
  EXPECT_EQ(plane_fill_type_code(OdbPlaneFillType::Outline), L"O");
  // A letter's position here is the numeric value of its enumerator, so index 2 must give T.
  // Reordering the enumeration breaks this table even if no letter changes.
  const std::vector<std::wstring> mount{L"S", L"D", L"T", L"R", L"P", L"N", L"H", L"U"};
  for (std::size_t i = 0; i < mount.size(); ++i)
    EXPECT_EQ(pin_mount_type_code(static_cast<OdbPinMountType>(i)), mount[i]);
  EXPECT_EQ(pin_type_code(OdbPinType::Unknown), L"U");
  EXPECT_EQ(pin_type_code(OdbPinType::Blind), L"B");
  const std::vector<std::wstring> subnet{L"TOP", L"VIA", L"TRC", L"PLN"};
  for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(subnet_type_code(i), subnet[i]);
  EXPECT_EQ(feature_id_type_code(OdbFeatureIdType::Hole), L"H");
  EXPECT_EQ(feature_id_type_code(OdbFeatureIdType::Laminate), L"L");
}

TEST(ContourElement, ArcAndPlainForms) {
  // The long form takes kind, origin, radius, flag and tag. The axis is not passed and becomes +z,
  // and flag 0 reads as not clockwise.
  const ContourElement arc(2, {1.0, 2.0, 3.0}, 0.5, 0, 7);
  EXPECT_EQ(arc.kind, 2);
  EXPECT_EQ(arc.origin, KestMath::Vec3d(1.0, 2.0, 3.0));
  EXPECT_EQ(arc.axis, KestMath::Vec3d(0.0, 0.0, 1.0));
  EXPECT_EQ(arc.radius, 0.5);
  EXPECT_EQ(arc.flag, 0);
  EXPECT_FALSE(arc.clockwise());
  EXPECT_EQ(arc.tag, 7);
  // The short form takes only kind and tag. Its axis stays a zero vector, unlike the arc's, and
  // its flag starts at 1, so it counts as clockwise.
  const ContourElement plain(1, 3);
  EXPECT_EQ(plain.origin, KestMath::Vec3d(0.0, 0.0, 0.0));
  EXPECT_EQ(plain.axis, KestMath::Vec3d(0.0, 0.0, 0.0));
  EXPECT_EQ(plain.radius, 0.0);
  EXPECT_EQ(plain.flag, 1);
  EXPECT_TRUE(plain.clockwise());
  EXPECT_EQ(plain.tag, 3);
}

TEST(ContourOperations, DegenerateBoxAndRotation) {
  // Closed contours repeat their first point. Three points are therefore one edge out and the same
  // edge back, which encloses nothing.
  EXPECT_TRUE(is_degenerate_outline(contour({{0, 0}, {1, 0}, {0, 0}})));
  EXPECT_FALSE(is_degenerate_outline(contour({{0, 0}, {1, 0}, {1, 1}, {0, 0}})));
  // Without points the box comes out inverted, minimum above maximum on both axes, which sets it
  // apart from the box of a single point.
  const KestMath::BoundingBox2D empty = outline_bounding_box(contour({}));
  EXPECT_GT(empty.xmin, empty.xmax);
  EXPECT_GT(empty.ymin, empty.ymax);
  const KestMath::BoundingBox2D box = outline_bounding_box(island(-1, 2, 3, 5));
  EXPECT_EQ(box.xmin, -1);
  EXPECT_EQ(box.ymin, 2);
  EXPECT_EQ(box.xmax, 3);
  EXPECT_EQ(box.ymax, 5);
  ContourPolygon c = contour({{1, 0}, {2, 3}});
  // The quarter turn works in place and maps (x, y) to (-y, x), so (2, 3) becomes (-3, 2).
  rotate_outline_90(c);
  EXPECT_EQ(c.points[0], Vec2d(0, 1));
  EXPECT_EQ(c.points[1], Vec2d(-3, 2));
}

TEST(ContourOperations, OutlinesInTheBuildersForm) {
  Outline hole;
  hole.points = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  // An outline has one index per point and the first is a -1 placeholder. The list form has one
  // per edge, so four points leave 4, 5, 6.
  hole.element_indices = {-1, 4, 5, 6};
  hole.parent = 2;
  hole.net = 7;
  hole.role = 5;
  hole.cti = 100;
  Outline island;
  island.points = {{0, 0}};
  island.element_indices = {-1};
  // This flag arrives as extra 0, while the untouched default of the first outline arrives as 1.
  island.keep = false;
  const ContourList list = contour_list({hole, island, Outline{}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].points, hole.points);
  EXPECT_EQ(list[0].element_indices, (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(list[0].parent_link, 2u);
  EXPECT_EQ(list[0].tag, 7);
  EXPECT_EQ(list[0].kind, 5);
  EXPECT_EQ(list[0].material, 100);
  EXPECT_EQ(list[0].extra, 1);
  // Dropping the placeholder of a one-point outline leaves no indices at all.
  EXPECT_TRUE(list[1].element_indices.empty());
  EXPECT_EQ(list[1].extra, 0);
  // A new outline: no parent, no net, positive, conductive.
  EXPECT_EQ(list[2].parent_link, 0u);
  EXPECT_EQ(list[2].tag, -1);
  EXPECT_EQ(list[2].kind, 1);
  EXPECT_EQ(list[2].material, 0);
}

TEST(ContourOperations, SelfIntersectionTable) {
  struct Case {
    const char* name;
    std::vector<Vec2d> points;
    bool crosses;
  };
  // In the first bow tie, edge 0 from (0, 0) to (1, 1) and edge 2 from (1, 0) to (0, 1) cross at
  // (0.5, 0.5). A mere touch also counts: in the fourth row edges 0 and 2 meet at (2, 0).
  const std::vector<Case> cases = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, false},
      {"bow tie crossing at edges 0 and 2", {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}, true},
      {"bow tie whose crossing edges include the last", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}},
       false},
      {"non-adjacent edges sharing an end point", {{0, 0}, {2, 0}, {1, 1}, {2, 0}, {2, 2}, {0, 0}},
       true},
      {"too short to pair", {{0, 0}, {1, 0}, {0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_self_intersection(contour(c.points)), c.crosses);
  }
}

TEST(BoardPartRecordSides, SettersFillTheirPairs) {
  BoardPartRecord r;
  set_all_sides(r, 400, {0.1, 0.2, 0.3});
  for (const SidePair& s : r.sides) {
    EXPECT_EQ(s.material, 400);
    EXPECT_EQ(s.colour, KestMath::Vec3d(0.1, 0.2, 0.3));
  }
  // The body pair goes to sides 0, 2 and 3 and the copper pair to sides 1 and 4. The sides all
  // held 400 before, so a skipped side would show up as 400.
  set_body_and_copper_sides(r, 600, {1, 1, 1}, 0, {1, 0.5, 0});
  const std::vector<int> expected{600, 0, 600, 600, 0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.sides[i].material, expected[i]) << i;
  EXPECT_EQ(r.sides[1].colour, KestMath::Vec3d(1, 0.5, 0));
  EXPECT_EQ(r.sides[3].colour, KestMath::Vec3d(1, 1, 1));
}

TEST(LoopSource, Constructors) {
  const PolygonOperator::LoopSource plain;
  EXPECT_EQ(plain.kind, 0);
  EXPECT_EQ(plain.tag, -1);
  EXPECT_EQ(plain.index, -1);
  EXPECT_EQ(plain.edge_index, -1);
  EXPECT_EQ(plain.start, Vec2d(0, 0));
  // The three arguments are kind, tag and index. Edge index and start point keep the values of the
  // default constructor.
  const PolygonOperator::LoopSource s(2, 5, 7);
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.tag, 5);
  EXPECT_EQ(s.index, 7);
  EXPECT_EQ(s.edge_index, -1);
  EXPECT_EQ(s.start, Vec2d(0, 0));
}

TEST(PlanarForms, ContourElementsAndPartRecord) {
  ContourPolygon c = island(0, 0, 2, 1, 4, 600);
  c.element_indices = {3, 4, 5, 6};
  const ContourRecord r = contour_record(c);
  // The record has one segment tag per point, not per edge. The four element indices land at
  // positions 1 to 4, each on the point that ends its edge.
  ASSERT_EQ(r.segment_tags.size(), 5u);
  EXPECT_EQ(r.segment_tags[1].first, 3);
  EXPECT_EQ(r.segment_tags[4].first, 6);
  EXPECT_EQ(r.tag, 4u);
  // The second tag carries the contour's material, here 600.
  EXPECT_EQ(r.tag2, 600u);
  // The element's kind becomes the type and its radius becomes the value.
  const std::vector<SurfaceGeometry> t = surface_table({ContourElement(2, {1, 2, 0}, 3.0, 0, 1)});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].type, 2);
  EXPECT_EQ(t[0].value, 3.0);
  EXPECT_EQ(t[0].flag, 0);
  BoardPartRecord part;
  part.part_id = 11;
  part.component_index = 12;
  part.thickness = 1.5;
  part.sides = {SidePair{1, {1, 0, 0}}, SidePair{2, {}}, SidePair{3, {0, 1, 0}},
                SidePair{4, {0, 0, 1}}, SidePair{5, {}}};
  // Sides 0, 2 and 3 supply the top, side and bottom of the layer. Distinct materials 1 to 5 make
  // a mixed-up position visible.
  const BoardLayerRecord layer = layer_record(part);
  EXPECT_EQ(layer.top_tag, 1);
  EXPECT_EQ(layer.side_tag, 3);
  EXPECT_EQ(layer.bottom_tag, 4);
  EXPECT_EQ(layer.attr_a, 11);
  EXPECT_EQ(layer.attr_b, 12);
  EXPECT_EQ(layer.thickness, 1.5);
  EXPECT_EQ(layer.bottom_vector, KestMath::Vec3d(0, 0, 1));
}

// Keeps the warnings of one test.
class WarningCapture : public KestUtil::Logger {
 public:
  WarningCapture() : Logger({Warning}, {L"KestECAD"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& m) override { warnings->push_back(m); }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
  // The logger is handed over to set_logger, so the test keeps its own shared handle to this list
  // and can read it after the logger has been replaced.
  std::shared_ptr<std::vector<std::wstring>> warnings = std::make_shared<std::vector<std::wstring>>();
};

TEST(GroupContours, HolesParentsAndSubtraction) {
  // Both holes have kind 3 and parent link 0, which attaches them to the group of the contour at
  // position 0.
  const ContourList outer_and_two_holes{island(0, 0, 10, 10), hole(1, 1, 2, 2),
                                        hole(3, 3, 4, 4)};
  std::vector<ContourGroup> g = group_contours(outer_and_two_holes, false);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].holes.size(), 2u);
  EXPECT_FALSE(g[0].subtract);

  // The parent comes after its hole.
  const ContourList late_parent{island(20, 0, 30, 10, 3), hole(21, 1, 22, 2, 5, 3),
                                island(0, 0, 10, 10, 4)};
  // A parent link counts from 1, so link 3 means the contour at index 2. The link decides, not the
  // geometry: this hole lies inside the first island but joins the last.
  g = group_contours(late_parent, false);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].outer, &late_parent[2]);
  ASSERT_EQ(g[1].holes.size(), 1u);
  EXPECT_EQ(g[1].holes[0], &late_parent[1]);
  EXPECT_EQ(g[0].tag, 3);
  EXPECT_TRUE(g[0].holes.empty());

  const ContourList orphan{island(0, 0, 10, 10), island(20, 0, 30, 10),
                           hole(1, 1, 2, 2, 5, 0)};
  // A kind-5 hole needs a parent link. With link 0 the whole result is empty, even though both
  // islands are sound by themselves.
  EXPECT_TRUE(group_contours(orphan, false).empty());

  const ContourList kinds{island(0, 0, 1, 1, -1, 0, 2), island(2, 0, 3, 1, -1, 0, 1),
                          island(4, 0, 5, 1, -1, 0, 4), island(6, 0, 7, 1, -1, 0, 7)};
  // Kind 2 makes a subtracting group and kind 1 an adding one, while kinds 4 and 7 make none.
  // Passing true marks the groups as subtracting whatever their kind.
  g = group_contours(kinds, false);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(g[0].subtract);
  EXPECT_FALSE(g[1].subtract);
  for (const ContourGroup& all : group_contours(kinds, true)) EXPECT_TRUE(all.subtract);

  // A kind-3 hole without a group at position 0 is dropped.
  const ContourList no_first{island(0, 0, 1, 1, -1, 0, 4), island(2, 0, 5, 5), hole(3, 1, 4, 2)};
  // The hole lies inside the second island, yet it is not attached there, because containment is
  // not tried as a fallback.
  g = group_contours(no_first, false);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(g[0].holes.empty());
}

TEST(GroupContours, FigureEightIsSkippedWithAWarningAndKeptAsCutOut) {
  auto capture = std::make_unique<WarningCapture>();
  const auto warnings = capture->warnings;
  KestUtil::set_logger(std::move(capture));
  const ContourList list{island(0, 0, 1, 1), contour({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}})};
  // The third argument is the list number quoted in the warning. Positions count from 0, so the
  // figure eight is position 1.
  const std::vector<ContourGroup> g = group_contours(list, false, 4);
  // The logger is reset before the assertions, since a failing ASSERT leaves the test at once and
  // the capture would stay installed for later tests.
  KestUtil::set_logger(nullptr);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(warnings->size(), 1u);
  EXPECT_NE(warnings->front().find(L"list 4, position 1"), std::wstring::npos);
  // This path does not drop crossing contours: both entries come back, each as a subtracting group
  // without holes.
  const std::vector<ContourGroup> cut = contours_as_cutouts(list);
  ASSERT_EQ(cut.size(), 2u);
  for (const ContourGroup& c : cut) {
    EXPECT_TRUE(c.subtract);
    EXPECT_TRUE(c.holes.empty());
  }
}

TEST(PlanarContourList, GroupsBecomePolygonRecords) {
  const ContourList list{island(0, 0, 10, 10, 2, 0), hole(1, 1, 2, 2)};
  const PlanarContourList planar(list);
  // The groups point at entries of the list, so the planar form and the groups are made from the
  // same one.
  const std::vector<PolygonRecord> p = planar.polygons(group_contours(list, false));
  ASSERT_EQ(p.size(), 1u);
  ASSERT_NE(p[0].outer, nullptr);
  EXPECT_EQ(p[0].outer->tag, 2u);
  EXPECT_EQ(p[0].holes.size(), 1u);
  EXPECT_FALSE(p[0].negative);
}

}  // namespace
