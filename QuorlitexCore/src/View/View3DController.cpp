/*
 * Binds each slot member to one operation of the controller, so that a connected signal reaches
 * whatever a derived class implements. The lambdas hold no state besides the object's address, and
 * results pass straight back to the emitter. Setting the window zoom is the exception, as its slot
 * also emits a signal.
 */
#include "QuorlitexCore/src/View/View3DController.h"

namespace QuorlitexCore::View3D {

// Each lambda captures this, which ties the slots to one object; copying is deleted in the class.
// The calls are virtual and run only when a slot is invoked, so they need a fully constructed
// derived object. The scene graph lambda spells out its return type because a deduced one would
// drop the reference.
View3DController::View3DController()
    : GetSceneGraph_slot([this]() -> KestRendering::SceneGraph& { return GetSceneGraph(); }),
      GetCameraState_slot([this] { return GetCameraState(); }),
      GetBoundingBox_slot([this](const std::optional<VisibilityState>& v) { return GetBoundingBox(v); }),
      UpdatePathScene_slot([this] { UpdatePathScene(); }),
      ShowUnselectedPaths_slot([this](bool v) { ShowUnselectedPaths(v); }),
      AreUnselectedPathsShown_slot([this] { return AreUnselectedPathsShown(); }),
      SetPathWidths_slot([this](float s, float u) { SetPathWidths(s, u); }),
      GetPathBoundingBox_slot([this] { return GetPathBoundingBox(); }),
      AnimateCameraToSelectedPathStart_slot([this] { AnimateCameraToSelectedPathStart(); }),
      AnimateCameraToSelectedPathEnd_slot([this] { AnimateCameraToSelectedPathEnd(); }),
      HighlightSelectedPath_slot([this](bool v) { HighlightSelectedPath(v); }),
      IsSelectedPathHighlighted_slot([this] { return IsSelectedPathHighlighted(); }),
      ShowInvolvedComponents_slot([this](bool v) { ShowInvolvedComponents(v); }),
      AreInvolvedComponentsShown_slot([this] { return AreInvolvedComponentsShown(); }),
      ActivatePathWindow_slot([this](bool v) { ActivatePathWindow(v); }),
      GetWindowZoom_slot([this] { return GetWindowZoom(); }),
      SetWindowZoom_slot([this](float z) {
        SetWindowZoom(z);
        // Emitted after the store, so a listener that reads the zoom back finds the call already
        // made.
        window_zoom_changed.emit(z);
      }),
      IsPathWindowActive_slot([this] { return IsPathWindowActive(); }),
      ShowPaths_slot([this](bool v) { ShowPaths(v); }),
      ArePathsShown_slot([this] { return ArePathsShown(); }),
      SetPathView_slot([this](PathViewType t, std::optional<int> i) { SetPathView(t, i); }),
      AddPathView_slot([this](const std::wstring& name) { AddPathView(name); }),
      OverwritePathView_slot([this](int i) { OverwritePathView(i); }),
      GetViewState_slot([this] { return GetViewState(); }),
      SetViewState_slot([this](const ViewState& s) { SetViewState(s); }),
      ApplyOptions_slot([this](const Option::OptionValues& o) { ApplyOptions(o); }),
      session_slot([this] { session_changed(); }) {}

}  // namespace QuorlitexCore::View3D
