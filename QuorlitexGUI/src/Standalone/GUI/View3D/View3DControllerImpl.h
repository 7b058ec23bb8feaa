#pragma once
// The View3D controller: owns the scene graph "View3DScene", the path scene, the cutting
// planes, the measuring tool and the camera access; keeps the path display flags and places
// the camera for the views of a selected path.

#include <memory>
#include <optional>

#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexCore/src/Measure/DistanceTool.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/PathScene.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace QuorlitexCore::View3D {

class View3DControllerImpl final : public View3DController {
 public:
  View3DControllerImpl(std::unique_ptr<CuttingPlaneController> cutting_planes, ActiveSession& session,
                       std::unique_ptr<LegacyCameraAccess> camera);
  ~View3DControllerImpl() override;

  CuttingPlaneController& GetCuttingPlaneController() override { return *m_cutting_planes; }
  DistanceToolAccess& GetDistanceTool() override { return *m_distance_tool; }
  // The tool itself, for its scene handlers and the tests.
  DistanceTool& distance_tool() { return *m_distance_tool; }
  void SynchronizeCuttingPlanes() override;
  bool AreUnselectedPathsShown() const override { return m_show_unselected_paths; }
  KestRendering::SceneGraph& GetSceneGraph() override { return m_scene; }
  CameraState GetCameraState() const override { return m_camera->get_camera_state(); }
  KestMath::BoundingBox GetBoundingBox(const std::optional<VisibilityState>& visibility) const override;
  KestMath::BoundingBox GetPathBoundingBox() const override { return m_path_scene.selected_paths_bounding_box(); }
  void AnimateCameraToSelectedPathStart() override;
  void AnimateCameraToSelectedPathEnd() override;
  void UpdatePathScene() override;
  void ShowUnselectedPaths(bool value) override;
  void SetPathWidths(float selected, float unselected) override;
  void HighlightSelectedPath(bool value) override;
  void ShowInvolvedComponents(bool value) override;
  void ActivatePathWindow(bool value) override;
  void SetWindowZoom(float zoom) override { m_window_zoom = zoom; }
  void ShowPaths(bool value) override;
  bool ArePathsShown() const override { return m_show_paths; }
  bool IsSelectedPathHighlighted() const override { return m_highlight_selected_path && m_show_paths; }
  bool AreInvolvedComponentsShown() const override { return m_show_involved_components && m_show_paths; }
  bool IsPathWindowActive() const override { return m_path_window && m_show_paths; }
  float GetWindowZoom() const override { return m_window_zoom; }
  void SetPathView(PathViewType type, std::optional<int> index) override;
  void AddPathView(const std::wstring& name) override;
  void OverwritePathView(int index) override;
  ViewState GetViewState() override;
  void SetViewState(const ViewState& state) override;
  void ApplyOptions(const Option::OptionValues& options) override;
  void RefreshPaths() override;

  PathScene& GetPathScene() { return m_path_scene; }

 private:
  void push_settings();
  void apply_involved_components_state();
  void publish_path_window();
  // The first selected path; null without a selection.
  const PathResult* selected_path() const;
  std::vector<KestMath::Vec3Prototype<double>> selected_path_end_points() const;
  // Steps 2 to 7 of restoring a view, inside the caller's write handle.
  void apply_view_state(const ViewState& state);
  PathView current_path_view();

  ActiveSession& m_session;
  KestRendering::SceneGraph m_scene{"View3DScene"};
  PathScene m_path_scene;
  std::unique_ptr<LegacyCameraAccess> m_camera;
  std::unique_ptr<CuttingPlaneController> m_cutting_planes;
  std::unique_ptr<DistanceTool> m_distance_tool;
  bool m_show_involved_components = false;
  bool m_highlight_selected_path = false;
  bool m_path_window = false;
  float m_window_zoom = 35.0f;
  bool m_show_paths = false;
  bool m_show_unselected_paths = true;
  float m_selected_path_width = 10.0f;
  float m_unselected_path_width = 5.0f;
  bool m_saved_show_unselected_paths = false;
  std::optional<VisibilityState> m_saved_visibility_state;
};

// The controller of the program: a cutting-plane controller and a measuring tool that are not
// available in this build, the session and the user interface's camera access.
std::unique_ptr<View3DController> make_view3d_controller(ActiveSession& session,
                                                         std::unique_ptr<LegacyCameraAccess> camera);

}  // namespace QuorlitexCore::View3D
