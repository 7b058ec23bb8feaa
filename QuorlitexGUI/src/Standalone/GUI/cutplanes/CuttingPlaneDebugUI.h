#pragma once
// The hidden "Cutting Plane Debug Mode" box: buttons that add planes across the world axes
// and, after the camera orientation was captured, across the captured camera axes.

#include <QObject>

#include "electrics/src/Views/ViewEnums.h"
#include "foundation/events/Signal.h"

class QAbstractButton;
class QGroupBox;
class QString;
class QToolButton;

class InfoTool;

namespace quorlitex {

class QtFactory;
class QtResources;

class CuttingPlaneDebugUI : public QObject {
  Q_OBJECT
 public:
  // Fills the window's group box "debug_group_box" and hides it.
  CuttingPlaneDebugUI(QWidget& main_window, QtFactory& factory, const QtResources& resources);
  ~CuttingPlaneDebugUI() override;

  KestEventSystem::Signal<void(KestElectrics::CuttingAxis)> axisClicked;
  KestEventSystem::Signal<void(KestElectrics::CuttingAxis)> cameraAxisClicked;
  KestEventSystem::Signal<void()> cameraLocked;
  KestEventSystem::Signal<void()> cameraUnlocked;

  QGroupBox* group_box() const { return box; }

 private:
  QToolButton* CreateAxisButton(const QString& text, int width, KestElectrics::CuttingAxis value);
  QToolButton* CreateCameraAxisButton(InfoTool* lock, const QString& text, int width, KestElectrics::CuttingAxis value);
  InfoTool* CreateLockButton();

  QWidget& window;
  QGroupBox* box;
  QtFactory& factory;
  const QtResources& resources;
};

}  // namespace quorlitex
