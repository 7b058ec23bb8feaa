/*
 * Checks the small pure functions that translate single values of old sessions: a packed code, a
 * pair of voltages, a list of path segments and one cutting plane. Each test feeds literal inputs
 * to one function, mostly from a table, with no file or session involved.
 */
#include "QuorlitexCore/src/IO/LegacyDecoders.h"

#include <gtest/gtest.h>

#include <climits>

#include "electrics/src/Primitives/PathSegment.h"

namespace QuorlitexCore::IO::test {
namespace {

TEST(LegacyDecoders, CodeToPair) {
  struct Case {
    int code;
    int flag, voltage;
  };
  // The rows fit code / 4 as the voltage and code % 4 as the choice of flag: 9 gives 2 with
  // remainder 1, hence (3, 2). Division truncates toward zero, so -6 gives -1, seen as 255 in a
  // byte, and its negative remainder falls to flag 4.
  const Case cases[] = {{9, 3, 2}, {-1, 4, 0}, {13, 3, 3}, {0, 4, 0}, {2, 2, 0}, {7, 6, 1}, {-6, 4, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto [flag, voltage] = legacy_code_to_pair(c.code);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(voltage, c.voltage);
  }
}

TEST(LegacyDecoders, StateKind) {
  struct Case {
    int min, rated, flag;
  };
  // Either voltage being set gives 3. INT_MAX as the minimum counts as not set, so the first row
  // gives 2 just like two zeros.
  const Case cases[] = {{INT_MAX, 0, 2}, {0, 100, 3}, {50, 0, 3}, {0, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.rated);
    EXPECT_EQ(legacy_state_kind(c.min, c.rated), c.flag);
  }
}

TEST(LegacyDecoders, PathLength) {
  using KestElectrics::PathSegment;
  EXPECT_EQ(path_length({}), 0.0);
  std::vector<PathSegment> segments(2);
  segments[0].start = {0, 0, 0};
  segments[0].end = {3, 4, 0};
  // A 3-4-5 triangle; the second segment then adds 2 along z for a total of 7.
  EXPECT_DOUBLE_EQ(path_length({segments[0]}), 5.0);
  segments[1].start = {3, 4, 0};
  segments[1].end = {3, 4, 2};
  EXPECT_DOUBLE_EQ(path_length(segments), 7.0);
}

TEST(LegacyDecoders, CuttingPlaneState) {
  struct Case {
    KestElectrics::CuttingAxis axis;
    KestMath::Vec3Prototype<double> normal;
  };
  // Axis 9 is no enumerator: it is kept as the axis but yields a zero normal, as NoAxis does.
  const Case cases[] = {{KestElectrics::PlusX, {1, 0, 0}},  {KestElectrics::MinusY, {0, -1, 0}},
                        {KestElectrics::MinusZ, {0, 0, -1}}, {KestElectrics::NoAxis, {0, 0, 0}},
                        {KestElectrics::CuttingAxis(9), {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    View3D::CuttingPlane legacy(c.axis, 0.25f, {7, 7, 7}, -1, "");
    // Set so that the check below proves the new plane starts visible whatever the old one was.
    legacy.hidden = true;
    const CuttingPlaneSnapshot state = make_cutting_plane_state(legacy);
    ASSERT_EQ(state.planes.size(), 1u);
    const View3D::CuttingPlane& p = state.planes[0];
    EXPECT_EQ(p.axis, c.axis);
    EXPECT_DOUBLE_EQ(p.position, -0.75);
    EXPECT_EQ(p.normal, c.normal);
    EXPECT_EQ(p.name, "Cutting Plane 0");
    EXPECT_EQ(p.coordinate_system, 0);
    EXPECT_FALSE(p.hidden);
    ASSERT_EQ(state.coordinate_systems.size(), 1u);
    const View3D::CuttingPlaneCoordinateSystem frame{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    EXPECT_EQ(state.coordinate_systems[0], frame);
    EXPECT_FALSE(state.active_plane.has_value());
    EXPECT_FALSE(state.active_plane_offset.has_value());
  }
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
