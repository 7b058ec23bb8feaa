/*
 * Gives callers of the view interface a concrete object without a scene, a camera or rendering.
 * Commands drop their arguments and queries return constants or default values, so nothing set
 * through one method shows up in another. A test derives from the class and overrides the calls it
 * wants to watch.
 */
#pragma once
// A View3D controller that does nothing, for tests of its callers; override what a test
// records.

#include "QuorlitexCore/src/View/View3DController.h"

namespace QuorlitexCoreTest {

class NullView3DController : public QuorlitexCore::View3D::View3DController {
 public:
  using BoundingBox = KestMath::BoundingBox;
  using VisibilityState = QuorlitexCore::VisibilityState;

  // A reference cannot be returned empty, so the accessors that hand out an object throw
  // std::logic_error; a test whose code reaches one has to override it.
  QuorlitexCore::View3D::CuttingPlaneController& GetCuttingPlaneController() override { throw std::logic_error("none"); }
  QuorlitexCore::DistanceToolAccess& GetDistanceTool() override { throw std::logic_error("none"); }
  void SynchronizeCuttingPlanes() override {}
  // Answers true although ArePathsShown below answers false; ShowUnselectedPaths changes neither.
  bool AreUnselectedPathsShown() const override { return true; }
  KestRendering::SceneGraph& GetSceneGraph() override { throw std::logic_error("none"); }
  QuorlitexCore::CameraState GetCameraState() const override { return {}; }
  BoundingBox GetBoundingBox(const std::optional<VisibilityState>&) const override { return {}; }
  BoundingBox GetPathBoundingBox() const override { return {}; }
  void AnimateCameraToSelectedPathStart() override {}
  void AnimateCameraToSelectedPathEnd() override {}
  void UpdatePathScene() override {}
  void ShowUnselectedPaths(bool) override {}
  void SetPathWidths(float, float) override {}
  void HighlightSelectedPath(bool) override {}
  void ShowInvolvedComponents(bool) override {}
  void ActivatePathWindow(bool) override {}
  void SetWindowZoom(float) override {}
  void ShowPaths(bool) override {}
  bool ArePathsShown() const override { return false; }
  bool IsSelectedPathHighlighted() const override { return false; }
  bool AreInvolvedComponentsShown() const override { return false; }
  bool IsPathWindowActive() const override { return false; }
  // Stays 35 after SetWindowZoom(50), for instance, as the setter stores nothing.
  float GetWindowZoom() const override { return 35.0f; }
  void SetPathView(QuorlitexCore::View3D::PathViewType, std::optional<int>) override {}
  void AddPathView(const std::wstring&) override {}
  void OverwritePathView(int) override {}
  QuorlitexCore::View3D::ViewState GetViewState() override { return {}; }
  void SetViewState(const QuorlitexCore::View3D::ViewState&) override {}
  void ApplyOptions(const QuorlitexCore::Option::OptionValues&) override {}
  void RefreshPaths() override {}
};

}  // namespace QuorlitexCoreTest
