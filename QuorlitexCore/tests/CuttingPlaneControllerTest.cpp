/*
 * Drives a cutting plane controller against a real session and checks the planes it stores, the
 * cut offsets and gizmo transforms it derives, and the uniform entries that go with them.
 * Operations write planes into the session's visibility state; the session's change signal then
 * refreshes the controller, so tests read results from both sides. A plane's position is a
 * fraction of the box's range along its normal: 0 is the highest end and cuts nothing, -1 the
 * lowest and cuts everything. An edit or a surface pick locks interaction and works on a separate
 * preview until it is finished or dropped. The box and camera requests must be answered before
 * synchronizing or capturing a camera frame.
 */
#include "QuorlitexCore/src/View/CuttingPlaneController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"
#include "QuorlitexCore/tests/WarningRecorder.h"

using namespace QuorlitexCore;
using KestElectrics::CuttingAxis;
using Vec = KestMath::Vec3Prototype<double>;

namespace {

// Adds nothing to its base; it only gives the session an options object to own.
class CutplaneOptions final : public OptionsAccess {};

KestMath::BoundingBox cutplane_box(Vec lo, Vec hi) {
  KestMath::BoundingBox box;
  box.extend(lo);
  box.extend(hi);
  return box;
}

// A session whose writes refresh the controller, as the 3D view's controller arranges it.
struct CutplaneFixture {
  // Member order matters: the controller keeps working on this session, so the session has to be
  // built before it and destroyed after it.
  ActiveSession active{create_session(), std::make_unique<CutplaneOptions>()};
  CuttingPlaneController controller{active};
  KestMath::BoundingBox box = cutplane_box({0, -2, 1}, {10, 3, 5});
  CameraState camera{{0, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};  // right x up = -direction
  // Declared after the controller it calls, so it is destroyed first and no refresh can reach a
  // controller that is already gone.
  KestEventSystem::Slot<void()> refresher{[this] { controller.refresh(); }};

  // Both requests are connected before the first synchronize, which asks for the box and would
  // throw NoSlotConnected without an answer. The slots return the members by value at call time,
  // so a test can change the box or the camera later.
  CutplaneFixture() {
    active.changed.connect(refresher);
    controller.bounding_box_request.connect(
        std::function<KestMath::BoundingBox(const std::optional<VisibilityState>&)>(
            [this](const std::optional<VisibilityState>&) { return box; }));
    controller.camera_state_request.connect(std::function<CameraState()>([this] { return camera; }));
    synchronize();
  }

  // Makes the controller ask for the box again. Assigning a new box to the fixture alone tells the
  // controller nothing, so tests that resize it call this afterwards.
  void synchronize() {
    const WritableSession w = active.write();
    controller.synchronize_with_session(*w);
  }

  // Returns a reference to the session's own state, so a test that compares before and after an
  // operation has to store a copy first.
  const CuttingPlaneSnapshot& snapshot() const {
    return active.read().m_session_view.get_visibility_state().cutting_planes;
  }

  // Changes the first planes of a copy and writes the whole copy back, leaving later planes as
  // they were. More positions than planes makes at() throw.
  void set_positions(std::vector<double> positions) {
    CuttingPlaneSnapshot s = snapshot();
    for (std::size_t i = 0; i < positions.size(); ++i) s.planes.at(i).position = positions[i];
    const WritableSession w = active.write();
    set_cutting_plane_state(*w, s);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : snapshot().planes) out.push_back(p.name);
    return out;
  }
};

// The first three components are the normal and w is the cut offset. The offset can be several
// times larger than a unit normal's components, so it gets the wider tolerance.
void expect_v4_near(const KestMath::Vec4Prototype<float>& a, const KestMath::Vec4Prototype<float>& b) {
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  EXPECT_NEAR(a.z, b.z, 1e-6);
  EXPECT_NEAR(a.w, b.w, 2e-6);
}

void expect_vec_near(const Vec& a, const Vec& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Column 3 is the translation, so for a gizmo or preview transform this is the point where it
// stands.
Vec cutplane_column_of(const KestMath::Matrix4x4& m) { return {m(0, 3), m(1, 3), m(2, 3)}; }

// Covers naming, order and the active plane together. Numbers are reused but places in the list
// are not: a new plane always goes to the end, whatever number it gets.
TEST(CuttingPlaneControllerTest, NewPlanesTakeTheSmallestFreeNumberAndBecomeActiveOneBased) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusX);
  EXPECT_EQ(f.controller.get_active_plane(), 1);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 0"}));
  f.controller.add_axis_plane(KestElectrics::PlusY);
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  // activate_plane counts from 0 while get_active_plane counts from 1, so this picks "Cutting
  // Plane 1", the second plane. Deleting it leaves numbers 0 and 2 and no active plane.
  ASSERT_TRUE(f.controller.activate_plane(1));
  f.controller.delete_active_plane();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 0", "Cutting Plane 2"}));
  EXPECT_FALSE(f.controller.get_active_plane().has_value());
  // Number 1 is the smallest free one, but the plane is appended, so it becomes the third in the
  // list and active plane 3.
  f.controller.add_axis_plane(KestElectrics::MinusZ);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 0", "Cutting Plane 2", "Cutting Plane 1"}));
  EXPECT_EQ(f.controller.get_active_plane(), 3);

  // A fourth plane is refused: nothing changes, the active plane stays.
  ASSERT_TRUE(f.controller.activate_plane(0));
  const CuttingPlaneSnapshot before = f.snapshot();
  // The list holds at most three planes. The direct call reports the refusal by returning false;
  // the axis call below returns nothing, so only the unchanged snapshot shows it.
  EXPECT_FALSE(f.controller.add_cutting_plane(KestElectrics::PlusX, 0.0f, {1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}));
  f.controller.add_axis_plane(KestElectrics::PlusX);
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_EQ(f.controller.get_active_plane(), 1);
}

// World axis planes share one coordinate system and camera planes use the captured one. A system
// is removed only with its last user, and the indices kept by the other planes must then move down
// with the list.
TEST(CuttingPlaneControllerTest, PlanesShareCoordinateSystemsUntilTheLastUserIsDeleted) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusX);
  f.controller.capture_camera_frame();
  f.controller.add_camera_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::MinusY);
  ASSERT_EQ(f.snapshot().coordinate_systems.size(), 2u);
  EXPECT_EQ(f.snapshot().planes[0].coordinate_system, 0);
  EXPECT_EQ(f.snapshot().planes[1].coordinate_system, 1);
  EXPECT_EQ(f.snapshot().planes[2].coordinate_system, 0);
  // The camera plane faces the viewer: minus the viewing direction.
  expect_vec_near(f.snapshot().planes[1].normal, {1, 0, 0});

  // The first plane uses system 0, but so does the MinusY plane, so both systems have to survive
  // this deletion.
  ASSERT_TRUE(f.controller.activate_plane(0));
  f.controller.delete_active_plane();
  ASSERT_EQ(f.snapshot().coordinate_systems.size(), 2u);
  // The list is now the camera plane, then the MinusY plane. Deleting the latter frees system 0,
  // so the camera plane's index drops from 1 to 0 while still naming the frame whose third vector
  // is the viewing direction.
  ASSERT_TRUE(f.controller.activate_plane(1));
  f.controller.delete_active_plane();
  ASSERT_EQ(f.snapshot().coordinate_systems.size(), 1u);
  ASSERT_EQ(f.snapshot().planes.size(), 1u);
  EXPECT_EQ(f.snapshot().planes[0].coordinate_system, 0);
  EXPECT_EQ(f.snapshot().coordinate_systems[0].third, Vec(-1, 0, 0));
}

// A plane starts at position 0, where its offset lies just beyond the box. The table's highest
// value is the largest dot product of the normal with a box corner: for MinusY it is -(-2) = 2,
// for MinusZ it is -1.
TEST(CuttingPlaneControllerTest, NewAxisPlaneCutsNothingItsOffsetIsTheBoxsHighestPlusMargin) {
  // Box x 0..10, y -2..3, z 1..5.
  const struct {
    CuttingAxis axis;
    Vec normal;
    float highest;
  } cases[] = {
      {KestElectrics::PlusX, {1, 0, 0}, 10.0f}, {KestElectrics::PlusY, {0, 1, 0}, 3.0f},
      {KestElectrics::PlusZ, {0, 0, 1}, 5.0f},  {KestElectrics::MinusX, {-1, 0, 0}, 0.0f},
      {KestElectrics::MinusY, {0, -1, 0}, 2.0f}, {KestElectrics::MinusZ, {0, 0, -1}, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.axis));
    CutplaneFixture f;
    f.controller.add_axis_plane(c.axis);
    ASSERT_EQ(f.controller.get_cutting_plane_count(), 1u);
    const auto plane = f.controller.get_cutting_plane(0);
    EXPECT_EQ(plane.position, 0.0);
    EXPECT_EQ(plane.normal, c.normal);
    ASSERT_EQ(f.controller.get_slice_positions().size(), 1u);
    // The margin of 1e-4 is added in single precision, so the comparison leaves room for float
    // rounding.
    EXPECT_NEAR(f.controller.get_slice_positions()[0], c.highest + 1e-4f, 2e-6);
    // The gizmo stands at the far end, its local +y along the normal.
    const auto& t = f.controller.gizmo_transforms().at(0);
    expect_vec_near({t(0, 1), t(1, 1), t(2, 1)}, c.normal, 1e-12);
    // The gizmo's place is the normal times the offset, measured from the origin and not from the
    // box's centre: for PlusX about (10.0001, 0, 0).
    expect_vec_near({t(0, 3), t(1, 3), t(2, 3)}, c.normal * double(c.highest + 1e-4f), 1e-6);
    // Position -1 cuts everything: the offset becomes the lowest end.
    f.set_positions({-1.0});
    // The range already includes the margin at its lower end too, so position -1 lies just before
    // the box and the whole box is cut.
    const float lowest = cutting_plane_slice_range(c.normal, f.box).lowest;
    EXPECT_NEAR(f.controller.get_slice_positions()[0], lowest, 2e-6);
  }
}

// The gizmo is drawn with its local +y as the plane's normal. The second frame is turned against
// the world axes, which would expose an orientation that ignores the frame.
TEST(CuttingPlaneControllerTest, OrientationPutsLocalYAlongTheNormalInAnyFrame) {
  const View3D::CuttingPlaneCoordinateSystem frames[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},  // right x up = -far
  };
  for (const auto& frame : frames) {
    // The casts from 1 to 6 run through the signed axes; NoAxis is checked on its own below, where
    // it must give a zero normal.
    for (int a = 1; a <= 6; ++a) {
      SCOPED_TRACE(a);
      const auto axis = CuttingAxis(a);
      const Vec y = cutting_plane_orientation(axis, frame) * Vec(0, 1, 0);
      expect_vec_near(y, cutting_axis_normal(axis, frame), 1e-12);
    }
  }
  EXPECT_EQ(cutting_axis_normal(KestElectrics::NoAxis, frames[0]), Vec(0, 0, 0));
}

// A flip reverses the normal and turns position p into -1 - p, so the cut stays at the same
// geometric place: -0.25 becomes -0.75 and the second flip brings -0.25 back.
TEST(CuttingPlaneControllerTest, FlippingTwiceRestoresNormalAndPositionAndMovesThePlaneToTheEnd) {
  // The outcome must not depend on which of these two rings is selected.
  for (int ring : {3, 4}) {
    SCOPED_TRACE(ring);
    CutplaneFixture f;
    f.controller.add_axis_plane(KestElectrics::PlusZ);
    f.controller.add_axis_plane(KestElectrics::PlusX);
    f.set_positions({-0.25, -0.5});
    ASSERT_TRUE(f.controller.activate_plane(0));
    f.controller.select_gizmo_ring(ring);
    f.controller.flip_active_plane();
    // The flipped plane is stored again at the end of the list under its old name, and the
    // one-based active number follows it from 1 to 2.
    ASSERT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 1", "Cutting Plane 0"}));
    EXPECT_EQ(f.controller.get_active_plane(), 2);
    const auto flipped = f.controller.get_cutting_plane(1);
    expect_vec_near(flipped.normal, {0, 0, -1});
    EXPECT_NEAR(flipped.position, -0.75, 1e-7);
    // The same geometric plane: the cut offset is only negated.
    const float before = (1.0f - 1e-4f) + (4.0f + 2e-4f) * 0.75f;
    EXPECT_NEAR(f.controller.get_slice_positions()[1], -before, 1e-5);
    // The turned frame still gives the plane its normal.
    const auto& frame = f.snapshot().coordinate_systems.at(std::size_t(flipped.coordinate_system));
    expect_vec_near(cutting_axis_normal(flipped.axis, frame), flipped.normal, 1e-12);
    // The gizmo offset lies in the plane (local x and z only).
    ASSERT_TRUE(f.snapshot().active_plane_offset.has_value());
    EXPECT_NEAR(f.snapshot().active_plane_offset->y, 0.0, 1e-9);

    // The plane is already last, so this flip leaves the order alone and only restores its normal
    // and position.
    f.controller.flip_active_plane();
    const auto again = f.controller.get_cutting_plane(1);
    expect_vec_near(again.normal, {0, 0, 1});
    EXPECT_NEAR(again.position, -0.25, 1e-7);
    EXPECT_EQ(again.name, "Cutting Plane 0");
    EXPECT_EQ(f.controller.get_active_plane(), 2);
    EXPECT_EQ(f.controller.get_cutting_plane(0).normal, Vec(1, 0, 0));
  }
}

// Each plane fills the entry of its own index, and the preview takes the entry right after the
// last plane.
TEST(CuttingPlaneControllerTest, UniformsCutPerPlaneExceptHiddenOnesAndEndWithThePreview) {
  CutplaneFixture f;
  using V4 = KestMath::Vec4Prototype<float>;
  // The entry that cuts nothing: with a zero normal the dot product of any point is 0, which never
  // exceeds the offset 1.
  const V4 none{0, 0, 0, 1};
  for (const V4& entry : cutting_plane_uniforms(f.controller)) expect_v4_near(entry, none);
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::MinusX);
  auto u = cutting_plane_uniforms(f.controller);
  expect_v4_near(u[0], V4{0, 0, 1, 5.0f + 1e-4f});
  // The box starts at x = 0, so the highest value along -x is 0 and only the margin remains as
  // offset.
  expect_v4_near(u[1], V4{-1, 0, 0, 1e-4f});
  EXPECT_EQ(u[2], none);  // the preview at rest
  EXPECT_TRUE(f.controller.is_active_plane_shown());
  EXPECT_TRUE(f.controller.is_cutting_active());

  // The index counts from 0, so this hides the plane added last, which is also the active one. Its
  // entry turns neutral but keeps its slot, so the other plane's entry does not move.
  ASSERT_TRUE(f.controller.set_plane_hidden(1, true));
  u = cutting_plane_uniforms(f.controller);
  EXPECT_EQ(u[1], none);
  expect_v4_near(u[0], V4{0, 0, 1, 5.0f + 1e-4f});
  EXPECT_FALSE(f.controller.is_active_plane_shown());
  ASSERT_TRUE(f.controller.set_plane_hidden(1, false));
  EXPECT_TRUE(f.controller.is_active_plane_shown());
}

// With two planes only indices 0 and 1 are valid. Every refused call returns false, leaves the
// session as it was and logs one warning.
TEST(CuttingPlaneControllerTest, IndicesOutsideThePlaneListChangeNothingAndLog) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::PlusY);
  QuorlitexCoreTest::WarningRecorder log(L"QuorlitexCore_View3D");
  const CuttingPlaneSnapshot before = f.snapshot();
  // One index below the list, the first one past its end and two further out.
  for (int index : {-1, 2, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(f.controller.activate_plane(index));
    EXPECT_FALSE(f.controller.set_plane_hidden(index, true));
    EXPECT_EQ(f.snapshot(), before);
  }
  // Four indices with two refused calls each.
  EXPECT_EQ(log.warnings.size(), 8u);

  // A stale active plane (beyond the list) neither deletes nor flips anything.
  CuttingPlaneSnapshot stale = before;
  stale.active_plane = 5;
  {
    // The block ends the write before the controller is asked about the stale plane.
    const WritableSession w = f.active.write();
    set_cutting_plane_state(*w, stale);
  }
  EXPECT_FALSE(f.controller.is_active_plane_shown());
  f.controller.delete_active_plane();
  f.controller.select_gizmo_ring(3);
  f.controller.flip_active_plane();
  EXPECT_EQ(f.snapshot(), stale);
  // The three calls on the stale active plane add two warnings to the eight above.
  EXPECT_EQ(log.warnings.size(), 10u);
}

// When the box changes, a plane must stay where it is in space, so its relative position is worked
// out anew from the old absolute offset.
TEST(CuttingPlaneControllerTest, SynchronizingKeepsAbsoluteOffsetsAndClampsToTheNewRange) {
  CutplaneFixture f;
  f.box = cutplane_box({0, 0, 0}, {10, 10, 10});
  f.synchronize();
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::MinusX);
  f.set_positions({-0.5, -0.5});
  // Position -0.5 is the middle of the range: about 5 along +z, and about -5 along -x, whose range
  // runs from -10 to 0.
  const float z_offset = f.controller.get_slice_positions()[0];
  const float x_offset = f.controller.get_slice_positions()[1];
  EXPECT_NEAR(z_offset, 5.0f, 1e-4);

  f.box = cutplane_box({0, 0, 0}, {20, 10, 20});  // grows in x and z
  f.synchronize();
  EXPECT_NEAR(f.controller.get_slice_positions()[0], z_offset, 1e-4);
  EXPECT_NEAR(f.controller.get_slice_positions()[1], x_offset, 1e-4);
  // The z range now ends near 20, so the kept offset 5 becomes (5 - 20) / 20 = -0.75.
  EXPECT_NEAR(f.controller.get_cutting_plane(0).position, -0.75, 1e-4);

  f.box = cutplane_box({0, 0, 0}, {2, 10, 2});  // z offset 5 above, x offset -5 below the range
  f.synchronize();
  // Offset 5 lies above the new z range and is clamped to 0, which cuts nothing; offset -5 lies
  // below the new range along -x, -2 to 0, and is clamped to -1, which cuts everything.
  EXPECT_EQ(f.controller.get_cutting_plane(0).position, 0.0);
  EXPECT_EQ(f.controller.get_cutting_plane(1).position, -1.0);
}

// Works on a bare snapshot without a controller. The result tells whether a name really changed.
// In "own number is free" the plane's own name does not count as taken, so "Top(1)" renamed to
// "Top" gets number 1 again, stays "Top(1)" and reports no change.
TEST(CuttingPlaneControllerTest, RenamingToATakenNameAppendsTheFirstFreeNumber) {
  const struct {
    const char* name;
    std::vector<std::string> planes;
    std::string selected;
    std::string new_name;
    bool changed;
    std::vector<std::string> expected;
  } cases[] = {
      {"free name", {"A", "B"}, "A", "Top", true, {"Top", "B"}},
      {"taken once", {"A", "Top"}, "A", "Top", true, {"Top(1)", "Top"}},
      {"N and N(1) taken", {"A", "Top", "Top(1)"}, "A", "Top", true, {"Top(2)", "Top", "Top(1)"}},
      {"N, N(1), N(2) taken", {"Top", "Top(1)", "Top(2)", "A"}, "A", "Top", true,
       {"Top", "Top(1)", "Top(2)", "Top(3)"}},
      {"own number is free", {"Top", "Top(1)"}, "Top(1)", "Top", false, {"Top", "Top(1)"}},
      {"own name", {"Top", "B"}, "Top", "Top", false, {"Top", "B"}},
      {"no such plane", {"A", "B"}, "C", "Top", false, {"A", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CuttingPlaneSnapshot s;
    // Only the names matter here, so the planes carry index -1 and the snapshot has no coordinate
    // systems.
    for (const std::string& n : c.planes) s.planes.emplace_back(KestElectrics::PlusZ, 0.0f, Vec(0, 0, 1), -1, std::string(n));
    EXPECT_EQ(rename_cutting_plane(s, c.selected, c.new_name), c.changed);
    std::vector<std::string> names;
    for (const auto& p : s.planes) names.push_back(p.name);
    EXPECT_EQ(names, c.expected);
  }
}

// Angles in one edit do not add up: 30 followed by 45 gives 45 degrees from the starting normal,
// not 75. Adding them would make the plane run away while a user drags the ring.
TEST(CuttingPlaneControllerTest, RotatingTwiceInOneEditStoresTheLastAngleFromTheStart) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::PlusX);
  ASSERT_TRUE(f.controller.activate_plane(0));
  f.controller.select_gizmo_ring(3);  // about the gizmo's x axis: world x for this plane
  // The same float sum that the controller forms for the top of the z range, 5 plus the margin.
  // The gizmo stands at (0, 0, high), and the plane turns about that point.
  const double high = double(5.0f + 1e-4f);

  f.controller.rotate_active_plane(30);
  // The edited plane has left the session; the preview cut takes the next uniform entry.
  ASSERT_EQ(f.controller.get_cutting_plane_count(), 1u);
  EXPECT_TRUE(f.controller.is_cutting_active());
  const double s30 = std::sin(std::numbers::pi / 6);
  const double c30 = std::cos(std::numbers::pi / 6);
  // Turning +z by 30 degrees about x gives (0, -sin 30, cos 30). The offset is the dot product of
  // this normal with the gizmo's point, high * cos 30, about 4.33.
  expect_vec_near(f.controller.get_preview_cut().first, {0, -s30, c30}, 1e-12);
  EXPECT_NEAR(f.controller.get_preview_cut().second, high * c30, 1e-5);
  // One plane is left in the session, so the preview uses entry 1.
  expect_v4_near(cutting_plane_uniforms(f.controller)[1], {0, float(-s30), float(c30), float(high * c30)});

  f.controller.rotate_active_plane(45);
  const double r = std::sqrt(0.5);
  expect_vec_near(f.controller.get_preview_cut().first, {0, -r, r}, 1e-12);
  // Stores the preview as a plane again. It goes to the end of the list, so the plane that was
  // first is now at index 1, with its name kept.
  f.controller.finish_plane_edit();

  ASSERT_EQ(f.controller.get_cutting_plane_count(), 2u);
  const auto stored = f.controller.get_cutting_plane(1);
  EXPECT_EQ(stored.name, "Cutting Plane 0");
  expect_vec_near(stored.normal, {0, -r, r}, 1e-12);
  EXPECT_EQ(f.controller.get_active_plane(), 2);
  // The plane still passes through the gizmo's spot.
  EXPECT_NEAR(f.controller.get_slice_positions()[1], high * r, 1e-4);
  const auto& frame = f.snapshot().coordinate_systems.at(std::size_t(stored.coordinate_system));
  expect_vec_near(cutting_axis_normal(stored.axis, frame), stored.normal, 1e-12);
  // The preview is back at rest.
  EXPECT_EQ(f.controller.get_preview_cut().first, Vec(0, 0, 0));
  EXPECT_EQ(f.controller.get_preview_cut().second, 1.0f);
  EXPECT_EQ(f.controller.preview_plane().name, "preview");
}

// The caller keeps the snapshot and hands it back. Unlike finishing, which appends the plane,
// abandoning restores the old order, so the plane is first and active again.
TEST(CuttingPlaneControllerTest, AbandoningAnEditPutsThePlaneBackAndDropsThePreview) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.add_axis_plane(KestElectrics::PlusX);
  ASSERT_TRUE(f.controller.activate_plane(0));
  // Has to be taken before the first rotation, since that removes the plane from the session.
  const CuttingPlaneSnapshot saved = f.controller.plane_snapshot();
  f.controller.select_gizmo_ring(4);
  f.controller.rotate_active_plane(60);
  ASSERT_EQ(f.controller.get_cutting_plane_count(), 1u);  // taken out for the edit
  EXPECT_TRUE(f.controller.is_interaction_locked());

  f.controller.abandon_plane_edit(saved);
  EXPECT_FALSE(f.controller.is_interaction_locked());
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 0", "Cutting Plane 1"}));
  EXPECT_EQ(f.controller.get_active_plane(), 1);
  expect_vec_near(f.snapshot().planes[0].normal, saved.planes[0].normal);
  EXPECT_EQ(f.controller.get_preview_cut().first, Vec(0, 0, 0));
  EXPECT_EQ(f.controller.get_preview_cut().second, 1.0f);
  // Both planes are back, so the resting preview has moved from entry 1 to entry 2.
  expect_v4_near(cutting_plane_uniforms(f.controller)[2], {0, 0, 0, 1});
  // A later finish has nothing left to commit.
  f.controller.finish_plane_edit();
  EXPECT_EQ(f.controller.get_cutting_plane_count(), 2u);
}

// A session model of one face per stored normal, each on the surface 10 + its index.
void cutplane_add_faces(CutplaneFixture& f, const std::vector<Vec>& normals) {
  const WritableSession w = f.active.write();
  for (std::size_t i = 0; i < normals.size(); ++i) {
    KestGeometry::kest_Face face;
    face.id = int(i);
    face.normal = normals[i];
    face.surface = 10 + int(i);
    w->m_model.m_faces.push_back(face);
  }
}

// Follows one pick from start to click. The second argument of pick_surface chooses stored faces
// (true) or part meshes (false), and the last one tells a click (true) from hovering (false).
TEST(CuttingPlaneControllerTest, SurfacePickOffersAndAddsAPlaneAlongTheFaceNormal) {
  CutplaneFixture f;
  cutplane_add_faces(f, {{1, 0, 0}, {0, 0, -1}});
  std::vector<std::optional<int>> highlights;
  int finished = 0;
  f.controller.plane_surface_highlight.connect(
      std::function<void(std::optional<int>)>([&](std::optional<int> s) { highlights.push_back(s); }));
  f.controller.surface_pick_finished.connect(std::function<void()>([&] { ++finished; }));
  f.controller.add_axis_plane(KestElectrics::PlusY);
  ASSERT_EQ(f.controller.get_active_plane(), 1);

  f.controller.start_surface_pick_mode();
  EXPECT_TRUE(f.controller.is_surface_pick_mode());
  EXPECT_TRUE(f.controller.is_interaction_locked());
  // Starting a pick also drops the active plane, so no gizmo edit can run beside it.
  EXPECT_EQ(f.controller.get_active_plane(), std::nullopt);
  // Hovering offers a preview through the point; off the model the offer stays.
  const Vec point(10, 1, 2);
  f.controller.pick_surface(f.active.read(), true, 0, point, false);
  expect_vec_near(f.controller.preview_plane().normal, {1, 0, 0});
  EXPECT_EQ(f.controller.preview_plane().axis, KestElectrics::PlusZ);
  // The preview stands an absolute 1e-4 outside the face along its normal, here at x = 10.0001.
  expect_vec_near(cutplane_column_of(f.controller.preview_transform()), point - Vec(-1e-4, 0, 0), 1e-12);
  f.controller.pick_surface(f.active.read(), true, -1, point, false);
  expect_vec_near(f.controller.preview_plane().normal, {1, 0, 0});
  EXPECT_EQ(f.controller.get_cutting_plane_count(), 1u);

  f.controller.pick_surface(f.active.read(), true, 0, point, true);
  ASSERT_EQ(f.controller.get_cutting_plane_count(), 2u);
  const auto added = f.controller.get_cutting_plane(1);
  EXPECT_EQ(added.name, "Cutting Plane 1");
  EXPECT_EQ(added.axis, KestElectrics::PlusZ);
  expect_vec_near(added.normal, {1, 0, 0});
  EXPECT_EQ(f.controller.get_active_plane(), 2);
  // The cut lies a relative 1e-4 of the box's range beyond the face.
  const double span = double(10.0f + 1e-4f) - double(0.0f - 1e-4f);
  EXPECT_NEAR(f.controller.get_slice_positions()[1], 10.0 + 1e-4 * span, 1e-5);
  EXPECT_FALSE(f.controller.is_surface_pick_mode());
  EXPECT_FALSE(f.controller.is_interaction_locked());
  EXPECT_EQ(finished, 1);
  // Starting clears the highlight, the hover and the click each send surface 10, and the end
  // clears it again. Hovering off the model sends nothing.
  EXPECT_EQ(highlights, (std::vector<std::optional<int>>{std::nullopt, 10, 10, std::nullopt}));
  EXPECT_EQ(f.controller.preview_plane().normal, Vec(0, 0, 0));
}

// A click ends the pick even if no plane comes of it. Otherwise interaction would stay locked
// after a miss, so the end signal must arrive exactly once in each case.
TEST(CuttingPlaneControllerTest, SurfacePickEndsWithoutAPlaneOnEmptySpaceBadFacesOrAFullList) {
  struct Case {
    const char* name;
    int planes_before;
    int index;
    std::size_t expected_planes;
  };
  const Case cases[] = {
      {"click on empty space", 0, -1, 0},
      {"face index past the list", 0, 5, 0},
      {"face with a zero normal", 0, 1, 0},
      {"three planes already", 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutplaneFixture f;
    // Face 0 is usable, so with three planes present only the full list stops the pick. Face 1 has
    // a zero normal and gives no direction to cut along.
    cutplane_add_faces(f, {{0, 1, 0}, {0, 0, 0}});
    for (int i = 0; i < c.planes_before; ++i) f.controller.add_axis_plane(KestElectrics::PlusX);
    int finished = 0;
    f.controller.surface_pick_finished.connect(std::function<void()>([&] { ++finished; }));
    f.controller.start_surface_pick_mode();
    f.controller.pick_surface(f.active.read(), true, c.index, {1, 3, 1}, true);
    EXPECT_EQ(f.controller.get_cutting_plane_count(), c.expected_planes);
    EXPECT_FALSE(f.controller.is_surface_pick_mode());
    EXPECT_EQ(finished, 1);
    // Ending again does nothing.
    f.controller.end_surface_pick_mode();
    EXPECT_EQ(finished, 1);
  }
}

// Part meshes picked by global surface number: a box turned a quarter about z, a 12-sided
// cylinder (radius 2, height 5) placed three times: moved, under an assembly turned about x,
// and mirrored in x.
struct CutplaneSurfaceModel {
  QuorlitexCoreTest::MeasureModel model;
  int box = -1, cylinder = -1, in_assembly = -1, mirrored = -1;

  CutplaneSurfaceModel() {
    using KestGeometryTest::FaceStyle;
    // The quarter turn and the move take a local point (x, y, z) to (20 - y, x, z), so the box
    // covers x 18 to 20 and y 0 to 4, and its local +x side faces world +y.
    box = model.add(KestGeometryTest::make_box({0, 0, 0}, {4, 2, 1}, FaceStyle::Polygons),
                    KestMath::Matrix4x4::from_rotation_translation(
                        KestMath::rotation_matrix_degrees({0, 0, 1}, 90), {20, 0, 0}));
    cylinder = model.add(KestGeometryTest::make_cylinder(2, 5, 12, FaceStyle::Polygons),
                         QuorlitexCoreTest::measure_translation(0, 30, 0));
    // Copied as a number, because placing the part again can grow the component list and
    // invalidate references into it.
    const int part = model.mesh.m_components[std::size_t(cylinder)].part_index;
    KestGeometry::KestAssembly& assembly = model.mesh.m_assemblies.emplace_back();
    assembly.set_transformation(KestMath::Matrix4x4::from_rotation_translation(
        KestMath::rotation_matrix_degrees({1, 0, 0}, 90), {0, 0, 0}));
    // The component is first moved up by 10 and then turned by its assembly, so a part point (x,
    // y, z) lands at (x, -(z + 10), y).
    in_assembly = model.place_again(part, QuorlitexCoreTest::measure_translation(0, 0, 10));
    model.mesh.m_components[std::size_t(in_assembly)].parent_assembly = 0;
    KestMath::Transformation mirror = QuorlitexCoreTest::measure_translation(0, -30, 0);
    // Mirroring reverses the winding of the triangles. A normal taken from the winding alone would
    // point into the cylinder here.
    mirror(0, 0) = -1;
    mirrored = model.place_again(part, mirror);
  }

  // A point of the mantle facet between the ring vertices at 0 and 30 degrees, a quarter of the
  // way round and 1 up: inside the facet's lower triangle, off its diagonal.
  static Vec facet_point() {
    const Vec a(2, 0, 0);
    const Vec b(2 * std::cos(std::numbers::pi / 6), 2 * std::sin(std::numbers::pi / 6), 0);
    return a + (b - a) * 0.25 + Vec(0, 0, 1);
  }
};

// Picks by global surface number have no stored normal to use: it comes from the part's mesh and
// has to be carried through component and assembly placement. The cases cover turned, nested and
// mirrored placements.
TEST(CuttingPlaneControllerTest, SurfacePickOnPartMeshesTakesThePlaneOrTheTriangleUnderThePoint) {
  // The mantle facet between 0 and 30 degrees is flat, so its normal points to 15 degrees wherever
  // on the facet the point lies.
  const double c15 = std::cos(std::numbers::pi / 12);
  const double s15 = std::sin(std::numbers::pi / 12);
  const Vec p = CutplaneSurfaceModel::facet_point();
  struct Case {
    const char* name;
    // A pointer to the member, because the model is built anew for each case and its component
    // indices exist only then.
    int CutplaneSurfaceModel::*component;
    int surface;  // in the part
    Vec point;    // world
    Vec outward;  // world, the new plane's normal
  };
  const Case cases[] = {
      {"box side turned by its placement", &CutplaneSurfaceModel::box, 5, {19, 4, 0.5}, {0, 1, 0}},
      {"box top", &CutplaneSurfaceModel::box, 1, {19, 2, 1}, {0, 0, 1}},
      {"cylinder cap", &CutplaneSurfaceModel::cylinder, 0, {0.5, 30.5, 0}, {0, 0, -1}},
      {"cylinder mantle", &CutplaneSurfaceModel::cylinder, 2, p + Vec(0, 30, 0), {c15, s15, 0}},
      {"mantle under a turned assembly", &CutplaneSurfaceModel::in_assembly, 2, {p.x, -(p.z + 10), p.y},
       {c15, 0, s15}},
      {"mirrored mantle", &CutplaneSurfaceModel::mirrored, 2, {-p.x, p.y - 30, p.z}, {-c15, s15, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutplaneFixture f;
    CutplaneSurfaceModel m;
    // Must come before the mesh is moved into the session, since the lookup needs the model's own
    // mesh.
    const int global = m.model.brep(m.*c.component, c.surface);
    {
      const WritableSession w = f.active.write();
      w->m_model = std::move(m.model.mesh);
    }
    std::vector<std::optional<int>> highlights;
    f.controller.plane_surface_highlight.connect(
        std::function<void(std::optional<int>)>([&](std::optional<int> s) { highlights.push_back(s); }));
    f.controller.start_surface_pick_mode();

    f.controller.pick_surface(f.active.read(), false, global, c.point, false);
    expect_vec_near(f.controller.preview_plane().normal, c.outward, 1e-9);
    // The frame's third vector points into the material; PlusZ negates it, which gives the outward
    // normal.
    expect_vec_near(f.controller.preview_frame().third, c.outward * -1.0, 1e-9);
    expect_vec_near(cutplane_column_of(f.controller.preview_transform()), c.point + c.outward * 1e-4, 1e-9);

    f.controller.pick_surface(f.active.read(), false, global, c.point, true);
    ASSERT_EQ(f.controller.get_cutting_plane_count(), 1u);
    const auto added = f.controller.get_cutting_plane(0);
    EXPECT_EQ(added.axis, KestElectrics::PlusZ);
    expect_vec_near(added.normal, c.outward, 1e-9);
    // Stops the test before a wrong index is used to read the list below.
    ASSERT_TRUE(KestUtil::in_range(added.coordinate_system, f.snapshot().coordinate_systems.size()));
    const auto& frame = f.snapshot().coordinate_systems[std::size_t(added.coordinate_system)];
    expect_vec_near(frame.third, c.outward * -1.0, 1e-9);
    EXPECT_NEAR(Vec::dot(frame.first, frame.third), 0.0, 1e-9);
    EXPECT_EQ(f.controller.get_active_plane(), 1);
    // The cut lies a relative 1e-4 of the box's range beyond the point.
    const CuttingPlaneSliceRange range = cutting_plane_slice_range(c.outward, f.box);
    const double span = double(range.highest) - double(range.lowest);
    EXPECT_NEAR(f.controller.get_slice_positions()[0], Vec::dot(c.outward, c.point) + 1e-4 * span, 1e-4);
    EXPECT_FALSE(f.controller.is_surface_pick_mode());
    EXPECT_EQ(highlights, (std::vector<std::optional<int>>{std::nullopt, global, global, std::nullopt}));
  }
}

// Two kinds of failure: a number that leads to no usable surface, and a good surface whose
// triangles do not hold the point. Neither may offer or add a plane, but only the second still
// highlights the surface.
TEST(CuttingPlaneControllerTest, SurfacePickOnPartMeshesOffersNothingForBadNumbersOrPoints) {
  struct Case {
    const char* name;
    std::function<int(CutplaneSurfaceModel&)> prepare;  // the number to pick
    Vec point;
    bool highlighted;  // the number is still sent as the hovered surface
  };
  // At 15 degrees the flat facet is only 2 * cos 15 = 1.93 from the axis, so this point at radius
  // 2 floats about 0.07 outside it.
  const Vec off_facet(2 * std::cos(std::numbers::pi / 12), 30 + 2 * std::sin(std::numbers::pi / 12), 1);
  const Case cases[] = {
      {"number past the table", [](CutplaneSurfaceModel& m) { return int(m.model.mesh.m_global_surfaces.size()); },
       {19, 2, 1}, false},
      {"negative number", [](CutplaneSurfaceModel&) { return -7; }, {19, 2, 1}, false},
      {"entry naming no component",
       [](CutplaneSurfaceModel& m) {
         // The model places four components, so 42 names none of them; the new entry is the last
         // in the table.
         m.model.mesh.m_global_surfaces.emplace_back(42, 0);
         return int(m.model.mesh.m_global_surfaces.size()) - 1;
       },
       {19, 2, 1}, false},
      {"entry naming no surface of the part",
       [](CutplaneSurfaceModel& m) {
         m.model.mesh.m_global_surfaces.emplace_back(m.box, 99);
         return int(m.model.mesh.m_global_surfaces.size()) - 1;
       },
       {19, 2, 1}, false},
      {"invalid part",
       [](CutplaneSurfaceModel& m) {
         m.model.mesh.m_invalid_parts.insert(m.model.mesh.m_components[std::size_t(m.box)].part_index);
         return m.model.brep(m.box, 1);
       },
       {19, 2, 1}, false},
      {"sheet part",
       [](CutplaneSurfaceModel& m) {
         m.model.mesh.m_sheet_parts.insert(m.model.mesh.m_components[std::size_t(m.box)].part_index);
         return m.model.brep(m.box, 1);
       },
       {19, 2, 1}, false},
      // On the round surface between the facets' corners: no triangle holds the point.
      {"mantle point off every triangle", [](CutplaneSurfaceModel& m) { return m.model.brep(m.cylinder, 2); },
       off_facet, true},
      // In a facet's plane, above the cylinder: outside both of the facet's triangles.
      {"point in a facet's plane beyond its triangles", [](CutplaneSurfaceModel& m) { return m.model.brep(m.cylinder, 2); },
       CutplaneSurfaceModel::facet_point() + Vec(0, 30, 6), true},
      // The mantle seen from the other component's place.
      {"mantle point of another placement", [](CutplaneSurfaceModel& m) { return m.model.brep(m.in_assembly, 2); },
       CutplaneSurfaceModel::facet_point() + Vec(0, 30, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutplaneFixture f;
    CutplaneSurfaceModel m;
    // Some cases add table entries or mark parts in the mesh, so this has to run before the mesh
    // moves into the session.
    const int number = c.prepare(m);
    {
      const WritableSession w = f.active.write();
      w->m_model = std::move(m.model.mesh);
    }
    std::vector<std::optional<int>> highlights;
    int finished = 0;
    f.controller.plane_surface_highlight.connect(
        std::function<void(std::optional<int>)>([&](std::optional<int> s) { highlights.push_back(s); }));
    f.controller.surface_pick_finished.connect(std::function<void()>([&] { ++finished; }));
    f.controller.start_surface_pick_mode();
    f.controller.pick_surface(f.active.read(), false, number, c.point, false);
    EXPECT_EQ(f.controller.preview_plane().normal, Vec(0, 0, 0));
    // A hover that finds nothing keeps the pick going, so the user can move on to another surface;
    // only the click below ends it.
    EXPECT_TRUE(f.controller.is_surface_pick_mode());
    f.controller.pick_surface(f.active.read(), false, number, c.point, true);
    EXPECT_EQ(f.controller.get_cutting_plane_count(), 0u);
    EXPECT_FALSE(f.controller.is_surface_pick_mode());
    EXPECT_EQ(finished, 1);
    const std::optional<int> sent = c.highlighted ? std::optional<int>(number) : std::nullopt;
    EXPECT_EQ(highlights, (std::vector<std::optional<int>>{std::nullopt, sent, sent, std::nullopt}));
  }
}

// The frame's third vector is the given direction, first is horizontal and second completes the
// frame as first x third, so first x second points back along the negated direction.
TEST(CuttingPlaneControllerTest, SurfaceFramesAreRightHandedWithRightHorizontalUnlessTheNormalIsVertical) {
  const Vec normals[] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {0.6, 0.0, 0.8}, {0.3, 0.4, -0.866}};
  for (const Vec& raw : normals) {
    // The last entry is only roughly of unit length, which would miss the tolerance of 1e-12
    // without this.
    const Vec n = raw.normalized();
    SCOPED_TRACE(testing::Message() << n.x << " " << n.y << " " << n.z);
    const auto frame = cutting_plane_frame_from_normal(n);
    EXPECT_NEAR(frame.first.length(), 1.0, 1e-12);
    EXPECT_NEAR(Vec::dot(frame.first, n), 0.0, 1e-12);
    expect_vec_near(frame.second, Vec::cross(frame.first, n).normalized(), 1e-12);
    expect_vec_near(frame.third, n, 1e-12);
    // Leaves out normals along y. For these every direction across the normal is horizontal and
    // the rule cannot choose one.
    if (std::hypot(n.x, n.z) >= 1e-5) {
      EXPECT_NEAR(frame.first.y, 0.0, 1e-12);
    }
    // The plane of axis 3 in that frame faces away from the surface normal's negation.
    expect_vec_near(cutting_axis_normal(KestElectrics::PlusZ, frame), n * -1.0, 1e-12);
  }
}

// An edit stays open even when its angle is back at 0: the plane is still out of the session and
// interaction is locked. A flip has to store it first, or there would be no plane to turn.
TEST(CuttingPlaneControllerTest, FlippingAfterATurnSetBackToZeroStoresThePlaneThenFlipsIt) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  const Vec start = f.snapshot().planes[0].normal;
  f.controller.select_gizmo_ring(3);
  // Each angle counts from the start, so the final 0 leaves the original normal whatever came
  // before.
  for (const int degrees : {-180, 180, 0}) f.controller.rotate_active_plane(degrees);
  ASSERT_TRUE(f.controller.is_interaction_locked());
  f.controller.flip_active_plane();
  ASSERT_EQ(f.controller.get_cutting_plane_count(), 1u);
  expect_vec_near(f.snapshot().planes[0].normal, start * -1.0);
  EXPECT_FALSE(f.controller.is_interaction_locked());
}

// One plane exists but none is active, so rotating must not start an edit and finishing has
// nothing to store. The three calls together log a single warning.
TEST(CuttingPlaneControllerTest, EditingWithoutAValidActivePlaneChangesNothingAndLogs) {
  CutplaneFixture f;
  f.controller.add_axis_plane(KestElectrics::PlusZ);
  f.controller.deactivate_plane();
  QuorlitexCoreTest::WarningRecorder log(L"QuorlitexCore_View3D");
  const CuttingPlaneSnapshot before = f.snapshot();
  f.controller.select_gizmo_ring(3);
  f.controller.rotate_active_plane(30);
  f.controller.finish_plane_edit();
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_EQ(f.controller.get_preview_cut().first, Vec(0, 0, 0));
  EXPECT_EQ(log.warnings.size(), 1u);
}

// Built without the fixture, so nobody answers the camera or box request. The exception reaches
// the caller and is not replaced by a default box or camera.
TEST(CuttingPlaneControllerTest, UnansweredRequestsRaiseNoSlotConnected) {
  ActiveSession active{create_session(), std::make_unique<CutplaneOptions>()};
  CuttingPlaneController controller{active};
  EXPECT_THROW(controller.capture_camera_frame(), KestEventSystem::NoSlotConnected);
  const WritableSession w = active.write();
  EXPECT_THROW(controller.synchronize_with_session(*w), KestEventSystem::NoSlotConnected);
}

// Emits the signals in the order a user would press the buttons, since a camera plane needs the
// frame captured by lock_on first.
TEST(CuttingPlaneControllerTest, SlotsReachTheirOperations) {
  CutplaneFixture f;
  KestEventSystem::Signal<void(CuttingAxis)> axis_button;
  KestEventSystem::Signal<void()> lock_on;
  KestEventSystem::Signal<void(CuttingAxis)> camera_button;
  KestEventSystem::Signal<void()> lock_off;
  KestEventSystem::Signal<void()> delete_button;
  axis_button.connect(f.controller.add_axis_plane_slot);
  lock_on.connect(f.controller.capture_camera_frame_slot);
  camera_button.connect(f.controller.add_camera_plane_slot);
  lock_off.connect(f.controller.clear_camera_frame_slot);
  delete_button.connect(f.controller.delete_active_plane_slot);

  axis_button.emit(KestElectrics::MinusZ);
  lock_on.emit();
  // The captured frame is the camera's right, up and viewing direction, so PlusY below gives a
  // plane along the camera's up, world z.
  EXPECT_EQ(f.controller.camera_frame().first, Vec(0, 1, 0));
  camera_button.emit(KestElectrics::PlusY);
  ASSERT_EQ(f.controller.get_cutting_plane_count(), 2u);
  expect_vec_near(f.controller.get_cutting_plane(1).normal, {0, 0, 1});
  // Clearing zeroes only the captured frame; the camera plane keeps its own coordinate system in
  // the session.
  lock_off.emit();
  EXPECT_EQ(f.controller.camera_frame().first, Vec(0, 0, 0));
  // Deletes the camera plane, which became active when it was added.
  delete_button.emit();
  EXPECT_EQ(f.controller.get_cutting_plane_count(), 1u);
}

}  // namespace
