// The View3D controller: display flags, path window, involved components, views of the
// selected path, camera moves to its ends and the forwarding slots.

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/Results/PathComments.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/View3DControllerImpl.h"
#include "QuorlitexGUI/tests/PathSceneFixture.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using namespace QuorlitexCore::View3D;
using Vec3 = KestMath::Vec3Prototype<double>;

// Stands in for a camera with no rendering behind it. look_at targets pile up in looked_at while
// set_camera_state overwrites state, so a test can tell an animated move from an applied view by
// which member changed. The projection values are constants, which keeps whatever is computed from
// them repeatable.
class FakeCamera final : public QuorlitexCore::LegacyCameraAccess {
 public:
  double get_field_of_view() const override { return 45.0; }
  double get_aspect_ratio() const override { return 1.0; }
  double get_view_size() const override { return 1.0; }
  double get_scene_extent() const override { return 100.0; }
  Vec3 get_pivot() const override { return {}; }
  void look_at(const Vec3& p) override { looked_at.push_back(p); }
  void set_camera_state(const Vec3& p, const Vec3& d, const Vec3& u, const Vec3& r) override { state = {p, d, u, r}; }
  QuorlitexCore::CameraState get_camera_state() const override { return state; }
  KestMath::Matrix4x4 get_view_projection() const override { return {}; }
  void convert_position_for_projection(Vec3&, const Vec3&, const Vec3&, double, int, int) const override {}
  QuorlitexCore::CameraState state;
  std::vector<Vec3> looked_at;
};

// Members are destroyed in reverse order: the slots go before the controller whose signals they
// are connected to, and the controller before the base fixture that holds the session. A new slot
// for the controller's signals belongs below the controller for the same reason.
struct ControllerFixture : testing::PathSceneFixture {
  // Not owned: the controller takes the camera over, so this pointer is good only while the
  // controller lives.
  FakeCamera* camera = nullptr;
  std::unique_ptr<View3DControllerImpl> controller;
  std::vector<std::size_t> windows;  // segment counts of the published path windows
  std::vector<float> zooms;
  KestEventSystem::Slot<void(const std::vector<KestElectrics::PathSegment>&)> window_slot{
      [this](const std::vector<KestElectrics::PathSegment>& s) { windows.push_back(s.size()); }};
  KestEventSystem::Slot<void(float)> zoom_slot{[this](float z) { zooms.push_back(z); }};
  // GetViewState throws NoSlotConnected when nobody provides features, so the fixture answers with
  // default ones. Their path_window_zoom is 0, which lets a test tell the controller's own zoom of
  // 35 from the provider's.
  KestEventSystem::Slot<QuorlitexCore::View3D::ViewFeatures()> features_slot{[] { return ViewFeatures{}; }};
  // The body dereferences controller, so this slot may be connected only once the controller has
  // been created.
  KestEventSystem::Slot<void()> refresh_slot{[this] { controller->RefreshPaths(); }};

  ControllerFixture() {
    auto cam = std::make_unique<FakeCamera>();
    // cam is empty after the move into the controller, so the raw pointer has to be taken first.
    camera = cam.get();
    controller = std::make_unique<View3DControllerImpl>(make_cutting_plane_controller(*active), *active,
                                                        std::move(cam));
    controller->path_window_changed.connect(window_slot);
    controller->window_zoom_changed.connect(zoom_slot);
    controller->view_features_requested.connect(features_slot);
    active->changed.connect(refresh_slot);
  }
  PathScene& scene() { return controller->GetPathScene(); }
  // The reference leads into the live session. Copy the state if it has to be compared after a
  // change, as the involved-components test does with before.
  const QuorlitexCore::VisibilityState& visibility() { return active->read().m_session_view.get_visibility_state(); }
};

// Builds its own session instead of using ControllerFixture, which connects a features provider at
// once and would put the missing-provider case out of reach.
TEST(View3DController, NewControllerDefaultsAndTheZoomSlot) {
  QuorlitexCoreTest::ResultsFixture data;
  QuorlitexCore::ActiveSession active(std::move(data.session), std::make_unique<testing::PathColours>());
  auto controller = make_view3d_controller(active, std::make_unique<FakeCamera>());
  EXPECT_EQ(controller->GetSceneGraph().root.name(), "View3DScene");
  EXPECT_FALSE(controller->ArePathsShown());
  EXPECT_TRUE(controller->AreUnselectedPathsShown());
  EXPECT_EQ(controller->GetWindowZoom(), 35.0f);
  EXPECT_FALSE(controller->GetDistanceTool().is_active());
  EXPECT_FALSE(controller->GetCuttingPlaneController().active_plane().has_value());
  // Without a features provider the view state cannot be built.
  EXPECT_THROW(controller->GetViewState(), KestEventSystem::NoSlotConnected);

  KestEventSystem::Slot<ViewFeatures()> provider([] { return ViewFeatures{}; });
  KestEventSystem::Slot<ViewFeatures()> second([] { return ViewFeatures{}; });
  controller->view_features_requested.connect(provider);
  // This signal returns a value, so it accepts one provider and refuses the second rather than
  // replacing the first.
  EXPECT_THROW(controller->view_features_requested.connect(second), KestEventSystem::AlreadyConnected);
  EXPECT_EQ(controller->GetViewState().features.path_window_zoom, 0.0f);

  std::vector<float> zooms;
  controller->window_zoom_changed.connect([&](float z) { zooms.push_back(z); });
  // The two ways to set the zoom differ. Through the slot the new value is also emitted by
  // window_zoom_changed, so zooms holds 20; the direct call with 30 below changes the value
  // silently and zooms stays at one entry.
  controller->SetWindowZoom_slot.callback(20.0f);
  EXPECT_EQ(controller->GetWindowZoom(), 20.0f);
  EXPECT_EQ(zooms, std::vector<float>{20.0f});
  controller->SetWindowZoom(30.0f);
  EXPECT_EQ(controller->GetWindowZoom(), 30.0f);
  EXPECT_EQ(zooms.size(), 1u);

  // An empty session's box is the cube -1..1.
  const KestMath::BoundingBox box = controller->GetBoundingBox(std::nullopt);
  EXPECT_EQ(box.xmin, -1.0);
  EXPECT_EQ(box.zmax, 1.0);
}

TEST(View3DController, MeasuringToolIsRealAndSizedByTheModelBox) {
  ControllerFixture f;
  QuorlitexCore::DistanceToolAccess& tool = f.controller->GetDistanceTool();
  EXPECT_FALSE(tool.is_active());
  tool.set_active(true);
  EXPECT_TRUE(tool.is_active());
  // The tool asked the controller for the model box (an empty session: the cube -1..1).
  EXPECT_EQ(f.controller->distance_tool().bounding_box().xmin, -1.0);
  EXPECT_EQ(tool.get_texts().prompt_text, "Select Point");
  // No point has been picked yet, so a dash stands where the number would be.
  EXPECT_EQ(tool.get_texts().distance_text, "Distance: -");
  tool.set_active(false);
  EXPECT_FALSE(tool.is_active());
}

TEST(View3DController, CuttingPlanesLiveInTheSessionAndRefuseUnknownAxes) {
  ControllerFixture f;
  f.controller->SynchronizeCuttingPlanes();
  auto& planes = f.controller->GetCuttingPlaneController();
  ASSERT_NE(planes.access(), nullptr);
  EXPECT_TRUE(planes.add_axis_plane(2));
  ASSERT_EQ(f.visibility().cutting_planes.planes.size(), 1u);
  EXPECT_EQ(f.visibility().cutting_planes.planes[0].name, "Cutting Plane 0");
  // The first plane is named with 0 but reported as active plane 1, so the number in the name must
  // not be used as the plane's id.
  EXPECT_EQ(planes.active_plane(), std::optional<int>(1));
  EXPECT_TRUE(planes.access()->is_cutting_active());
  // Installed after the accepted plane, so the three lines counted below come from the three
  // refused axes alone.
  testing::ScopedRecordingLogger logger({L"QuorlitexCore_View3D"});
  for (const int axis : {-1, 3, 7}) EXPECT_FALSE(planes.add_axis_plane(axis)) << axis;
  EXPECT_EQ(logger->texts().size(), 3u);
  EXPECT_EQ(f.visibility().cutting_planes.planes.size(), 1u);
}

TEST(View3DController, FlagsPathWindowAndLogLines) {
  ControllerFixture f;
  testing::ScopedRecordingLogger logger({L"QuorlitexCore_View3D"});
  // Setting the highlight to the value it already has leaves no second log line, whereas
  // ActivatePathWindow logs and publishes on each of its two calls, changed or not.
  f.controller->HighlightSelectedPath(true);
  f.controller->HighlightSelectedPath(true);
  f.controller->ActivatePathWindow(true);
  f.controller->ActivatePathWindow(true);
  EXPECT_EQ(logger->texts(), (std::vector<std::wstring>{L"HighlightSelectedPath 1", L"ActivatePathWindow 1",
                                                          L"ActivatePathWindow 1"}));
  EXPECT_EQ(f.windows, (std::vector<std::size_t>{0, 0}));  // paths hidden: closed
  // While paths are hidden the three getters below answer false although each mode has been
  // requested. The window request is not lost: after ShowPaths(true) further down,
  // IsPathWindowActive is true without another ActivatePathWindow.
  f.controller->ShowInvolvedComponents(true);
  EXPECT_FALSE(f.controller->IsSelectedPathHighlighted());
  EXPECT_FALSE(f.controller->AreInvolvedComponentsShown());
  EXPECT_FALSE(f.controller->IsPathWindowActive());

  // With paths shown and one selected path the window gets its segments; two selected: none.
  f.select({0});
  f.controller->ShowPaths(true);
  EXPECT_EQ(f.windows.back(), 1u);
  EXPECT_TRUE(f.controller->IsPathWindowActive());
  f.select({0, 1});
  f.controller->UpdatePathScene();
  EXPECT_EQ(f.windows.back(), 0u);
}

TEST(View3DController, InvolvedComponentsComeAndGoWithTheSavedState) {
  ControllerFixture f;
  // A copy, because the session's own state is replaced during the test and the original is needed
  // for the comparison at the end.
  QuorlitexCore::VisibilityState before = f.visibility();
  before.name = L"Mine";
  f.session->m_session_view.set_visibility_state(QuorlitexCore::VisibilityState(before));
  f.select({1});
  f.controller->ShowPaths(true);
  f.controller->ShowInvolvedComponents(true);
  EXPECT_EQ(f.visibility().type, QuorlitexCore::VisibilityState::kInvolvedComponents);
  EXPECT_FALSE(f.controller->AreUnselectedPathsShown());
  // Path 1 is selected and therefore drawn by the other entity. With the unselected paths hidden
  // nothing remains for this one, and it then has no geometry at all rather than an empty one.
  EXPECT_EQ(f.scene().paths_entity().render_geometry(), nullptr);
  // Two selected paths: back to the saved state.
  f.select({0, 1});
  f.controller->UpdatePathScene();
  EXPECT_EQ(f.visibility().name, L"Mine");
  // The saved state came back while the mode was still switched on. Switching it off now must
  // leave that state equal to the copy taken at the start.
  f.controller->ShowInvolvedComponents(false);
  EXPECT_EQ(f.visibility(), before);
  EXPECT_TRUE(f.controller->AreUnselectedPathsShown());
}

TEST(View3DController, PathWidthsAndShowPathsPushTheSettingsOnlyOnChange) {
  ControllerFixture f;
  // These are the widths already in force, so nothing is pushed. show_unselected_paths serves as
  // the marker: it starts true in the controller, but the scene's copy stays false until the first
  // push, which the width of 12 brings.
  f.controller->SetPathWidths(10.0f, 5.0f);
  EXPECT_FALSE(f.scene().settings().show_unselected_paths);  // not pushed
  f.controller->SetPathWidths(12.0f, 5.0f);
  EXPECT_TRUE(f.scene().settings().show_unselected_paths);
  EXPECT_EQ(f.scene().settings().selected_path_width, 12.0f);
  // With three stored paths and one selected, "Paths" draws two, "SelectedPaths" one.
  f.select({1});
  f.controller->ShowPaths(true);
  ASSERT_NE(f.scene().paths_entity().render_geometry(), nullptr);
  // part_ends has one entry per drawn path: three stored less one selected gives 2 here and 1 for
  // the selected entity.
  EXPECT_EQ(f.scene().paths_entity().render_geometry()->part_ends.size(), 2u);
  EXPECT_EQ(f.scene().selected_paths_entity().render_geometry()->part_ends.size(), 1u);
  EXPECT_EQ(f.controller->GetPathBoundingBox().ymin, 10.0);
}

TEST(View3DController, CameraMovesToThePathEndsInEntityOrder) {
  ControllerFixture f;
  // The path runs from (0, 0, 0) to (1, 2, 0). Ids 3 and 1 turn it round, so its start is (1, 2,
  // 0); ids 1 and 3 keep it. Ids -2 and -3 keep it too although -2 is the greater number, so a
  // plain comparison of the signed ids would fail here.
  struct Case {
    int source, target;
    Vec3 start, end;
  };
  auto& p = f.data_results().paths[0];
  p.path.segments = {QuorlitexCoreTest::segment(0, 0, 0, 1, 0, 0), QuorlitexCoreTest::segment(1, 0, 0, 1, 2, 0)};
  const Case cases[] = {{3, 1, {1, 2, 0}, {0, 0, 0}}, {-2, -3, {0, 0, 0}, {1, 2, 0}}, {1, 3, {0, 0, 0}, {1, 2, 0}}};
  for (const auto& c : cases) {
    p.first_entity = c.source;
    p.second_entity = c.target;
    f.select({0});
    f.camera->looked_at.clear();
    f.controller->AnimateCameraToSelectedPathStart();
    f.controller->AnimateCameraToSelectedPathEnd();
    EXPECT_EQ(f.camera->looked_at, (std::vector<Vec3>{c.start, c.end})) << c.source << " " << c.target;
  }
  // Nothing selected, or a selected path without segments: no move.
  f.select({});
  // Cleared once for both cases below: a move in either of them would leave an entry behind.
  f.camera->looked_at.clear();
  f.controller->AnimateCameraToSelectedPathStart();
  p.path.segments.clear();
  f.select({0});
  f.controller->AnimateCameraToSelectedPathEnd();
  EXPECT_TRUE(f.camera->looked_at.empty());
}

TEST(View3DController, ViewsOfTheSelectedPath) {
  ControllerFixture f;
  f.select({1});  // a clearance path: Global is the stored session camera, occluded
  f.controller->ShowPaths(true);
  // The order of the vectors matters: the last one, (0, 1, 0), is the one expected as the camera's
  // up vector below.
  f.session->m_model.m_frame = {Vec3(1, 2, 3), Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  f.controller->SetPathView(PathViewType::Global, std::nullopt);
  EXPECT_TRUE(f.controller->IsPathWindowActive());
  EXPECT_EQ(f.controller->GetWindowZoom(), 35.0f);
  EXPECT_TRUE(f.controller->IsSelectedPathHighlighted());
  EXPECT_FALSE(f.controller->AreUnselectedPathsShown());
  EXPECT_EQ(f.visibility().name, L"Default Visibility State");
  EXPECT_EQ(f.camera->state.position, Vec3(1, 2, 3));
  EXPECT_EQ(f.camera->state.up, Vec3(0, 1, 0));

  // Gives AddPathView something to drop: the stored view must come without an active plane even
  // though the session has one at this moment.
  f.session->m_session_view.get_visibility_state().cutting_planes.active_plane = 1;
  f.controller->AddPathView(L"Front");
  const auto* views = QuorlitexCore::get_selected_path_views(*f.session);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->views.size(), 1u);
  EXPECT_EQ(views->views[0].name, L"Front");
  EXPECT_TRUE(views->views[0].include_in_report);
  EXPECT_FALSE(views->views[0].visibility.cutting_planes.active_plane.has_value());
  // The connected provider reports a zoom of 0, so the 35 is the controller's own value written
  // into the stored view.
  EXPECT_EQ(views->views[0].features.path_window_zoom, 35.0f);

  // A stored view comes back exactly; an index outside the views, or no index, does nothing.
  f.camera->state = {};
  f.controller->ActivatePathWindow(false);
  f.controller->SetPathView(PathViewType::Custom, 0);
  EXPECT_EQ(f.camera->state.position, Vec3(1, 2, 3));
  EXPECT_TRUE(f.controller->IsPathWindowActive());
  f.camera->state = {};
  const int before = f.notifications;
  // One view is stored, so 1 is the first index past the end.
  f.controller->SetPathView(PathViewType::Custom, 1);
  f.controller->SetPathView(PathViewType::Custom, std::nullopt);
  f.controller->OverwritePathView(3);
  EXPECT_EQ(f.camera->state.position, Vec3());
  EXPECT_EQ(f.notifications, before);

  // Without a selected path the view operations do nothing.
  f.select({});
  f.controller->SetPathView(PathViewType::Global, std::nullopt);
  f.controller->SetPathView(PathViewType::Local, std::nullopt);
  f.controller->AddPathView(L"lost");
  EXPECT_EQ(f.camera->state.position, Vec3());
  // Emptying the selection does not count as a notification either, which is why the number taken
  // before it still serves.
  EXPECT_EQ(f.notifications, before);
}

// An Inner path on a board plate: Global looks straight down on the whole board, leaves the
// path window closed and shows only the component the path touches; Local closes in.
TEST(View3DController, GlobalAndLocalViewsOfABoardPath) {
  ControllerFixture f;
  // A reference, so the assignment below replaces the session's model in place. The small box at x
  // 200 stands clear of the 100 by 100 plate and is the component the path does not touch.
  auto& mesh = f.session->m_model;
  mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_plate(Vec3(0, 0, 0), 100, 100, 1, KestGeometryTest::FaceStyle::Polygons),
       KestGeometryTest::make_box(Vec3(200, 0, 0), Vec3(201, 1, 1), KestGeometryTest::FaceStyle::Polygons)});
  mesh.m_parts[0].type = KestGeometry::KestPartType::Ecad;
  // Looks for the plate's upward face; the limit of 0.999 leaves room for rounding in the normal.
  // The plate has to have such a face, since -1 names none.
  int top = -1;
  for (const auto& face : mesh.m_faces)
    if (face.part == 0 && face.normal.z > 0.999) top = face.id;
  auto& p = f.data_results().paths[0];
  p.details.context = QuorlitexCore::kPathInner;
  const auto primitive = KestElectrics::face_primitive(mesh, top);
  // Two units long, centred on x 50 and lying at z 1 on the plate's upper side, with the same face
  // at both ends.
  p.path.segments = {KestElectrics::PathSegment(Vec3(49, 50, 1), Vec3(51, 50, 1), primitive, primitive)};
  // The model was exchanged after the session was built, so the visibility state is made anew from
  // it. The checks below rely on one component entry for each of the two parts.
  f.session->m_session_view.set_visibility_state(QuorlitexCore::get_visibility_state(*f.session, -1));
  f.select({0});
  f.controller->ShowPaths(true);

  f.controller->SetPathView(PathViewType::Global, std::nullopt);
  EXPECT_FALSE(f.controller->IsPathWindowActive());
  EXPECT_EQ(f.windows.back(), 0u);
  EXPECT_EQ(f.visibility().name, L"Show Involved Components");
  ASSERT_EQ(f.visibility().components.size(), 2u);
  EXPECT_TRUE(f.visibility().components[0].visible);
  EXPECT_FALSE(f.visibility().components[1].visible);
  EXPECT_EQ(f.camera->state.direction, Vec3(0, 0, -1));
  EXPECT_NEAR(f.camera->state.position.x, 50.0, 1e-9);

  f.controller->SetPathView(PathViewType::Local, std::nullopt);
  // Subtracting 1 turns the position into a height above the plate's upper side.
  EXPECT_NEAR(f.camera->state.position.z - 1.0, 47.0, 0.05);
  EXPECT_FALSE(f.controller->IsSelectedPathHighlighted());
  EXPECT_TRUE(f.controller->AreInvolvedComponentsShown());
  // Any change of the unselected-path flag ends the involved-components mode.
  f.controller->ShowUnselectedPaths(true);
  EXPECT_FALSE(f.controller->AreInvolvedComponentsShown());
}

TEST(View3DController, DestroyedWhileTheInterfaceIsStillConnected) {
  // Both objects outlive the fixture in the inner block, so each side of a connection gets to die
  // first once: ShowPaths_slot before the signal show_paths, and window_zoom_changed before the
  // slot zoom.
  KestEventSystem::Signal<void(bool)> show_paths;
  KestEventSystem::Slot<void(float)> zoom([](float) {});
  {
    ControllerFixture f;
    show_paths.connect(f.controller->ShowPaths_slot);
    f.controller->window_zoom_changed.connect(zoom);
    show_paths.emit(true);
    EXPECT_TRUE(f.controller->ArePathsShown());
  }
  // The controller's slot must have left show_paths when it was destroyed; otherwise this emit
  // would call into a dead object.
  show_paths.emit(false);  // no controller left behind the connection
  EXPECT_TRUE(show_paths.slots.empty());
}

}  // namespace
}  // namespace quorlitex
