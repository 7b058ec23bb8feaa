#pragma once
// The core's entry point for what the 3D view shows besides the model: the computed paths and
// their display flags, the stored views of a path, camera placement for a selected path, the
// cutting planes and the measuring tool. The user interface connects its signals to the slot
// members (each forwards to one operation) and its slots to the signal members.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/OptionValues.h"
#include "foundation/events/Signal.h"
#include "foundation/math/BoundingBox.h"

namespace KestRendering {
class SceneGraph;
}

namespace QuorlitexCore {
class ActiveSession;
class CuttingPlaneControllerAccess;
class Session;
class DistanceToolAccess;
}

namespace QuorlitexCore::View3D {

// The argument of SetPathView: the Global or Local view of the selected path, or one of its
// stored views.
enum class PathViewType : int { Global = 0, Local = 1, Custom = 2 };

// Everything needed to restore a view (a stored PathView without name and report flag).
struct ViewState {
  CameraState camera;
  VisibilityState visibility;
  FeatureState features;  // highlight, involved components, path window, zoom, view features
};

// The cutting planes, as far as the controller uses them.
class CuttingPlaneController {
 public:
  virtual ~CuttingPlaneController() = default;
  virtual void create_scene_entities(KestRendering::SceneGraph& scene) = 0;
  virtual void synchronize_with_session(Session& session) = 0;
  virtual void refresh() = 0;
  // The 1-based active plane; none while no plane is active.
  virtual std::optional<int> active_plane() const = 0;
  // A new plane across the axis (0 x, 1 y, 2 z); false when refused.
  virtual bool add_axis_plane(int axis) = 0;
  // What the panels, menus and the 3D view's shaders use.
  virtual CuttingPlaneControllerAccess* access() = 0;

  KestEventSystem::Signal<KestMath::BoundingBox(const std::optional<VisibilityState>&)> bounding_box_request;
  KestEventSystem::Signal<CameraState()> camera_state_request;
};

// The cutting planes kept in the session's visibility state.
std::unique_ptr<CuttingPlaneController> make_cutting_plane_controller(ActiveSession& session);

class View3DController {
 public:
  View3DController();
  virtual ~View3DController() = default;
  View3DController(const View3DController&) = delete;
  View3DController& operator=(const View3DController&) = delete;

  KestEventSystem::Slot<KestRendering::SceneGraph&()> GetSceneGraph_slot;
  KestEventSystem::Slot<CameraState()> GetCameraState_slot;
  KestEventSystem::Slot<KestMath::BoundingBox(const std::optional<VisibilityState>&)> GetBoundingBox_slot;
  KestEventSystem::Slot<void()> UpdatePathScene_slot;
  KestEventSystem::Slot<void(bool)> ShowUnselectedPaths_slot;
  KestEventSystem::Slot<bool()> AreUnselectedPathsShown_slot;
  KestEventSystem::Slot<void(float, float)> SetPathWidths_slot;
  KestEventSystem::Slot<KestMath::BoundingBox()> GetPathBoundingBox_slot;
  KestEventSystem::Slot<void()> AnimateCameraToSelectedPathStart_slot;
  KestEventSystem::Slot<void()> AnimateCameraToSelectedPathEnd_slot;
  KestEventSystem::Slot<void(bool)> HighlightSelectedPath_slot;
  KestEventSystem::Slot<bool()> IsSelectedPathHighlighted_slot;
  KestEventSystem::Slot<void(bool)> ShowInvolvedComponents_slot;
  KestEventSystem::Slot<bool()> AreInvolvedComponentsShown_slot;
  KestEventSystem::Slot<void(bool)> ActivatePathWindow_slot;
  KestEventSystem::Slot<float()> GetWindowZoom_slot;
  // Stores the zoom and emits window_zoom_changed with it.
  KestEventSystem::Slot<void(float)> SetWindowZoom_slot;
  KestEventSystem::Slot<bool()> IsPathWindowActive_slot;
  KestEventSystem::Slot<void(bool)> ShowPaths_slot;
  KestEventSystem::Slot<bool()> ArePathsShown_slot;
  KestEventSystem::Slot<void(PathViewType, std::optional<int>)> SetPathView_slot;
  KestEventSystem::Slot<void(const std::wstring&)> AddPathView_slot;
  KestEventSystem::Slot<void(int)> OverwritePathView_slot;
  KestEventSystem::Slot<ViewState()> GetViewState_slot;
  KestEventSystem::Slot<void(const ViewState&)> SetViewState_slot;

  // The segments of the path the path window shows; an empty list closes it.
  KestEventSystem::Signal<void(const std::vector<KestElectrics::PathSegment>&)> path_window_changed;
  KestEventSystem::Signal<void(float)> window_zoom_changed;
  // Answered by the main window (one provider).
  KestEventSystem::Signal<ViewFeatures()> view_features_requested;
  KestEventSystem::Signal<void(const ViewFeatures&)> view_features_changed;
  // Emitted by the core facade after another session was installed.
  KestEventSystem::Signal<void()> session_replaced;

  KestEventSystem::Slot<void(const Option::OptionValues&)> ApplyOptions_slot;
  // Connected to the active session's change signal.
  KestEventSystem::Slot<void()> session_slot;

  virtual CuttingPlaneController& GetCuttingPlaneController() = 0;
  virtual DistanceToolAccess& GetDistanceTool() = 0;
  // Brings the cutting planes in line with the session (its own write handle).
  virtual void SynchronizeCuttingPlanes() = 0;
  virtual bool AreUnselectedPathsShown() const = 0;
  virtual KestRendering::SceneGraph& GetSceneGraph() = 0;
  virtual CameraState GetCameraState() const = 0;
  // Box of the (visible) components and the virtual nets; the cube -1..1 when empty.
  virtual KestMath::BoundingBox GetBoundingBox(const std::optional<VisibilityState>& visibility) const = 0;
  virtual KestMath::BoundingBox GetPathBoundingBox() const = 0;
  virtual void AnimateCameraToSelectedPathStart() = 0;
  virtual void AnimateCameraToSelectedPathEnd() = 0;
  virtual void UpdatePathScene() = 0;
  virtual void ShowUnselectedPaths(bool value) = 0;
  virtual void SetPathWidths(float selected, float unselected) = 0;
  virtual void HighlightSelectedPath(bool value) = 0;
  virtual void ShowInvolvedComponents(bool value) = 0;
  virtual void ActivatePathWindow(bool value) = 0;
  virtual void SetWindowZoom(float zoom) = 0;
  virtual void ShowPaths(bool value) = 0;
  virtual bool ArePathsShown() const = 0;
  virtual bool IsSelectedPathHighlighted() const = 0;
  virtual bool AreInvolvedComponentsShown() const = 0;
  virtual bool IsPathWindowActive() const = 0;
  virtual float GetWindowZoom() const = 0;
  virtual void SetPathView(PathViewType type, std::optional<int> index) = 0;
  virtual void AddPathView(const std::wstring& name) = 0;
  virtual void OverwritePathView(int index) = 0;
  virtual ViewState GetViewState() = 0;
  virtual void SetViewState(const ViewState& state) = 0;
  virtual void ApplyOptions(const Option::OptionValues& options) = 0;
  // The session changed: the path and cutting-plane scenes are rebuilt.
  virtual void RefreshPaths() = 0;

  // What the session slot and the core facade call: RefreshPaths and SynchronizeCuttingPlanes.
  virtual void session_changed() { RefreshPaths(); }
  virtual void refit_cutting_planes() { SynchronizeCuttingPlanes(); }
};

}  // namespace QuorlitexCore::View3D
