/*
 * Fills the tool button's menu with two checkable projections and announces the choice. User
 * clicks, SetProjection and ToggleProjection all trigger the action, whose handler emits the
 * signal and then settles check marks, icon and macro button. The check marks are the only record
 * of the current projection.
 */
#include "QuorlitexGUI/src/Standalone/GUI/toolbar/CameraProjectionTool.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "ui_Window.h"

namespace quorlitex {

CameraProjectionTool::CameraProjectionTool(Ui::Window& form, const QtResources& resources)
    : QObject(nullptr), button(form.toolCameraProjection), projection_menu(new QMenu()) {
  perspective = new QAction(resources.icon(QStringLiteral("camera_perspective")),
                            QStringLiteral("Perspective Projection"), this);
  orthographic = new QAction(resources.icon(QStringLiteral("camera_orthographic")),
                             QStringLiteral("Orthographic Projection"), this);
  // The order here defines the indexes of GetProjection and SetProjection.
  for (QAction* a : {perspective, orthographic}) {
    a->setCheckable(true);
    projection_menu->addAction(a);
  }
  perspective->setChecked(true);
  QToolButton* macro = form.toolMacroMode;
  QObject::connect(perspective, &QAction::triggered, this, [this, macro] { SelectPerspective(macro); });
  QObject::connect(orthographic, &QAction::triggered, this, [this, macro] { SelectOrthographic(macro); });
  button->setMenu(projection_menu);
  button->setIcon(perspective->icon());
}

CameraProjectionTool::~CameraProjectionTool() {
  // A tool button does not own its menu, so it has to let go before the delete.
  if (button && button->menu() == projection_menu) button->setMenu(nullptr);
  delete projection_menu;
}

void CameraProjectionTool::SelectPerspective(QToolButton* macro_mode) {
  projection_changed.emit(KestElectrics::Perspective);
  // Triggering a checkable action toggles it, so choosing the checked entry again would clear it;
  // both marks are therefore set outright.
  perspective->setChecked(true);
  orthographic->setChecked(false);
  button->setIcon(perspective->icon());
  macro_mode->setEnabled(true);
}

void CameraProjectionTool::SelectOrthographic(QToolButton* macro_mode) {
  projection_changed.emit(KestElectrics::Orthographic);
  // Clicking runs the button's own handlers. It must precede the disabling below, because a
  // disabled button ignores click().
  if (macro_mode->isChecked()) macro_mode->click();
  perspective->setChecked(false);
  orthographic->setChecked(true);
  button->setIcon(orthographic->icon());
  macro_mode->setEnabled(false);
}

int CameraProjectionTool::GetProjection() const {
  const QList<QAction*> actions = button->menu() ? button->menu()->actions() : QList<QAction*>();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) return i;
  return 0;
}

void CameraProjectionTool::SetProjection(int index) {
  const QList<QAction*> actions = projection_menu->actions();
  if (index < 0 || index >= actions.size()) return;
  actions[index]->activate(QAction::Trigger);
}

void CameraProjectionTool::ToggleProjection() {
  if (!button->isEnabled()) return;
  SetProjection(orthographic->isChecked() ? 0 : 1);
}

}  // namespace quorlitex
