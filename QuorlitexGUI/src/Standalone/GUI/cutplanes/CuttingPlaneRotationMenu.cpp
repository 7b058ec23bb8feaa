/*
 * Runs the rotation menu as a modal step on the active plane. The innermost form builds a QMenu
 * whose spin box previews each value; the outer forms find the view and the planes' access object
 * and wrap the call in run_cutting_plane_menu(). Exceptions are caught in the slots, rethrown once
 * exec() has returned, and end at the handler guard, after which the snapshot taken at the start
 * is restored. The menu reaches the controller only through the operations passed in.
 */
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneRotationMenu.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QWidgetAction>

#include <exception>

#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"

namespace quorlitex {

RotationMenuOperations RotationMenuOperations::of(QuorlitexCore::CuttingPlaneControllerAccess& planes) {
  RotationMenuOperations o;
  // The functions keep a reference, so the access object must outlive the returned operations.
  o.flip = [&planes] { planes.flip_active_plane_slot.callback(); };
  o.preview = [&planes](int degrees) { planes.rotate_active_plane_slot.callback(degrees); };
  o.commit = [&planes] { planes.finish_plane_edit_slot.callback(); };
  return o;
}

RotationMenuResult ShowCuttingPlaneRotationMenu(const RotationMenuOperations& operations, QWidget& view,
                                                QWidget* parent, const KestRendering::MouseEventData& event,
                                                int ring_kind, const std::function<void()>& stop_motion,
                                                const std::function<void(QWidget&)>& on_open) {
  if (ring_kind < 3) return RotationMenuResult::NoMenu;
  QMenu menu(parent);
  // A failing operation closes the menu; its exception leaves after exec, never through Qt.
  std::exception_ptr failure;
  const auto guarded = [&failure, &menu](const std::function<void()>& step) {
    // After the first failure later steps are skipped, so that the first exception is the one
    // rethrown.
    if (failure) return;
    try {
      step();
    } catch (...) {
      failure = std::current_exception();
      menu.close();
    }
  };
  QAction* flip = nullptr;
  if (ring_kind != 5) {
    flip = menu.addAction(QStringLiteral("Flip 180"));
    QObject::connect(flip, &QAction::triggered, &menu, [&] { guarded(operations.flip); });
    menu.addSeparator();
  }
  auto* label_action = new QWidgetAction(&menu);
  label_action->setDefaultWidget(new QLabel(QStringLiteral("Rotate by angle:")));
  menu.addAction(label_action);

  auto* spin = new QSpinBox();
  spin->setMinimum(-180);
  spin->setMaximum(180);
  spin->setValue(0);
  spin->setObjectName(QStringLiteral("rotation_angle"));
  auto* spin_action = new QWidgetAction(&menu);
  QObject::connect(spin, &QSpinBox::valueChanged, &menu,
                   [&](int value) { guarded([&] { operations.preview(value); }); });
  // A previewed turn and a flip exclude each other: the flip entry works only while the angle is
  // 0.
  if (flip)
    QObject::connect(spin, &QSpinBox::valueChanged, flip, [flip](int value) { flip->setEnabled(value == 0); });
  bool committed_by_spin = false;
  QObject::connect(spin, &QSpinBox::editingFinished, &menu, [&] {
    // The spin box also finishes its edit when the closing menu takes its focus away.
    if (!menu.isVisible() || committed_by_spin || failure) return;
    // Set before the commit, since closing the menu below can finish the edit again and must not
    // commit twice.
    committed_by_spin = true;
    guarded(operations.commit);
    spin_action->activate(QAction::Trigger);
    if (menu.isVisible()) menu.close();
  });
  spin_action->setDefaultWidget(spin);
  menu.addAction(spin_action);

  if (stop_motion) stop_motion();
  const double ratio = view.devicePixelRatioF();
  const double device_width = view.width() * ratio;
  const double device_height = view.height() * ratio;
  // Event coordinates are fractions of the view: x = 0.5 in a view 800 wide at ratio 1.5 gives 0.5
  // * 1200 / 1.5 = 400 logical pixels.
  const QPoint at(int(event.x * device_width / ratio), int(event.y * device_height / ratio));
  // The zero timer fires inside the event loop of exec(), when the menu is already shown.
  if (on_open) QTimer::singleShot(0, &menu, [&menu, &on_open] { on_open(menu); });
  QAction* chosen = menu.exec(view.mapToGlobal(at));
  if (failure) std::rethrow_exception(failure);
  if (committed_by_spin) return RotationMenuResult::SpinBox;
  if (!chosen || chosen == label_action) {
    // Closing without a choice still finishes the edit with the previewed angle. This runs outside
    // Qt's slots, so an exception can leave directly.
    operations.commit();
    return chosen ? RotationMenuResult::Label : RotationMenuResult::Dismissed;
  }
  if (chosen == spin_action) return RotationMenuResult::SpinBox;
  // The flip itself already ran in the triggered slot during exec().
  return RotationMenuResult::Flip;
}

RotationMenuResult ShowCuttingPlaneRotationMenu(QuorlitexCore::View3D::View3DController& view3d,
                                                const KestRendering::MouseEventData& event, int ring_kind) {
  QuorlitexCore::CuttingPlaneControllerAccess* planes = view3d.GetCuttingPlaneController().access();
  return planes ? ShowCuttingPlaneRotationMenu(*planes, event, ring_kind) : RotationMenuResult::NoMenu;
}

RotationMenuResult ShowCuttingPlaneRotationMenu(QuorlitexCore::CuttingPlaneControllerAccess& planes,
                                                const KestRendering::MouseEventData& event, int ring_kind) {
  Widget* view = Base::exists() ? Base::instance()->gl_widget() : nullptr;
  // Without a view, or while interaction is locked, no snapshot is taken and no menu opens.
  if (!view || planes.is_interaction_locked()) return RotationMenuResult::NoMenu;
  RotationMenuResult result = RotationMenuResult::NoMenu;
  run_cutting_plane_menu(planes, [&] {
    result = ShowCuttingPlaneRotationMenu(RotationMenuOperations::of(planes), *view, Base::instance()->main_window(),
                                          event, ring_kind, [view] { view->GetCamera().StopMotion(); });
  });
  return result;
}

bool run_cutting_plane_menu(QuorlitexCore::CuttingPlaneControllerAccess& planes, const std::function<void()>& step) {
  // A copy taken before the step, because the edit itself alters the planes.
  const QuorlitexCore::CuttingPlaneSnapshot saved = planes.plane_snapshot();
  bool finished = false;
  run_tool_handler([&] {
    step();
    finished = true;
  });
  // Restoring runs under a guard of its own, so a failure there does not reach the caller either.
  if (!finished) run_tool_handler([&] { planes.abandon_plane_edit(saved); });
  return finished;
}

}  // namespace quorlitex
