#pragma once
// The projection drop-down of the tool button beside the 3D view: perspective or orthographic.
// Orthographic projection switches the macro mode off and disables its button.

#include <QObject>

#include "electrics/src/Views/ViewEnums.h"
#include "foundation/events/Signal.h"

class QAction;
class QMenu;
class QToolButton;

namespace Ui {
class Window;
}

namespace quorlitex {

class QtResources;

class CameraProjectionTool : public QObject {
  Q_OBJECT
 public:
  CameraProjectionTool(Ui::Window& form, const QtResources& resources);
  ~CameraProjectionTool() override;
  CameraProjectionTool(const CameraProjectionTool&) = delete;
  CameraProjectionTool& operator=(const CameraProjectionTool&) = delete;

  // 0 perspective, 1 orthographic; emitted by every choice, also a repeated one.
  KestEventSystem::Signal<void(KestElectrics::ProjectionType)> projection_changed;

  void SelectPerspective(QToolButton* macro_mode);
  void SelectOrthographic(QToolButton* macro_mode);
  // Index of the first checked entry; 0 when none is.
  int GetProjection() const;
  // Triggers the entry of that index as a user's choice would.
  void SetProjection(int index);
  // The other entry (orthographic when none is checked); nothing while the button is disabled.
  void ToggleProjection();
  QMenu* menu() const { return projection_menu; }

 private:
  QToolButton* button;
  QMenu* projection_menu;  // no parent; owned here
  QAction* perspective;
  QAction* orthographic;
};

}  // namespace quorlitex
