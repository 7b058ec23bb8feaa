#pragma once
// The menu a right press on a rotation ring of the active plane's gizmo opens: "Flip 180"
// (rings 3 and 4) and "Rotate by angle:" with a spin box that previews the turn.

#include <functional>

#include "KestRendering/src/scene/RenderComponents.h"

class QWidget;

namespace QuorlitexCore {
class CuttingPlaneControllerAccess;
struct CuttingPlaneSnapshot;
}  // namespace QuorlitexCore

namespace QuorlitexCore::View3D {
class View3DController;
}

namespace quorlitex {

// What closed the menu.
enum class RotationMenuResult { NoMenu, Dismissed, Label, SpinBox, Flip };

// The controller operations the menu calls; by default those of the access object.
struct RotationMenuOperations {
  std::function<void()> flip;
  std::function<void(int)> preview;
  std::function<void()> commit;
  static RotationMenuOperations of(QuorlitexCore::CuttingPlaneControllerAccess& planes);
};

// Shows the menu modally at the event's position in `view` and returns when it has closed.
// `stop_motion` stops the camera before the menu opens. `on_open` runs with the menu once it
// is shown (tests drive it from there).
RotationMenuResult ShowCuttingPlaneRotationMenu(const RotationMenuOperations& operations, QWidget& view,
                                                QWidget* parent, const KestRendering::MouseEventData& event,
                                                int ring_kind, const std::function<void()>& stop_motion = {},
                                                const std::function<void(QWidget&)>& on_open = {});

// The program's form: the cutting planes of the View3D controller, the 3D view and the main
// window of the running program.
RotationMenuResult ShowCuttingPlaneRotationMenu(QuorlitexCore::View3D::View3DController& view3d,
                                                const KestRendering::MouseEventData& event, int ring_kind);

// The running program's form with the cutting planes' own access object.
RotationMenuResult ShowCuttingPlaneRotationMenu(QuorlitexCore::CuttingPlaneControllerAccess& planes,
                                                const KestRendering::MouseEventData& event, int ring_kind);

// Runs a context-menu or rotation-menu step of the cutting planes. An exception ends at the
// handler guard; the edit is then dropped and the planes are put back as they were before
// the step (an edit takes the active plane out of the session). True when the step finished.
bool run_cutting_plane_menu(QuorlitexCore::CuttingPlaneControllerAccess& planes, const std::function<void()>& step);

}  // namespace quorlitex
