/*
 * Fills the debug group box with two grids of axis buttons, parted by a line and a checkable lock
 * button, and turns clicks into signals. The world buttons work at once; the camera buttons follow
 * the checked state of the lock, whose clicks also report that the camera was locked or unlocked.
 * Both grids send the same axis values, so a receiver can tell world from camera axes only by the
 * signal. Nothing here changes a cutting plane itself.
 */
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneDebugUI.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace quorlitex {

namespace {

struct DebugAxisButtonSpec {
  int row;
  int column;
  const char* text;
  KestElectrics::CuttingAxis value;
};

constexpr DebugAxisButtonSpec kDebugWorldAxisButtons[] = {
    {1, 1, "-x", KestElectrics::MinusX}, {1, 2, "x", KestElectrics::PlusX},
    {2, 1, "-y", KestElectrics::MinusY}, {2, 2, "y", KestElectrics::PlusY},
    {3, 1, "-z", KestElectrics::PlusZ},  {3, 2, "z", KestElectrics::MinusZ}};

constexpr DebugAxisButtonSpec kDebugCameraAxisButtons[] = {
    {1, 1, "left", KestElectrics::MinusX}, {1, 2, "right", KestElectrics::PlusX},
    {2, 1, "down", KestElectrics::MinusY}, {2, 2, "up", KestElectrics::PlusY},
    {3, 1, "near", KestElectrics::PlusZ},  {3, 2, "far", KestElectrics::MinusZ}};

}  // namespace

CuttingPlaneDebugUI::CuttingPlaneDebugUI(QWidget& main_window, QtFactory& widget_factory, const QtResources& images)
    : window(main_window),
      box(main_window.findChild<QGroupBox*>(QStringLiteral("debug_group_box"))),
      factory(widget_factory),
      resources(images) {
  // The box is looked up by object name, so the window's widgets must exist before this
  // constructor runs; the check comes before any widget is made.
  if (!box) throw std::runtime_error("The main window has no debug group box.");
  QHBoxLayout* row = factory.CreateHBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  box->setLayout(row);

  QGridLayout* axes = factory.CreateGridLayout(LayoutMargins::None, LayoutSpacing::Normal);
  for (const auto& b : kDebugWorldAxisButtons)
    axes->addWidget(CreateAxisButton(QString::fromLatin1(b.text), 15, b.value), b.row, b.column);
  row->addLayout(axes);
  row->addWidget(factory.CreateLine(true));
  // Made before the camera buttons, since each of them connects to its click. Qt calls slots in
  // connection order, so cameraLocked is emitted before the first camera button is enabled.
  InfoTool* lock = CreateLockButton();
  row->addWidget(lock);
  QGridLayout* camera_axes = factory.CreateGridLayout(LayoutMargins::None, LayoutSpacing::Normal);
  for (const auto& b : kDebugCameraAxisButtons)
    camera_axes->addWidget(CreateCameraAxisButton(lock, QString::fromLatin1(b.text), 34, b.value), b.row, b.column);
  row->addLayout(camera_axes);
  box->setVisible(false);
}

CuttingPlaneDebugUI::~CuttingPlaneDebugUI() = default;

QToolButton* CuttingPlaneDebugUI::CreateAxisButton(const QString& text, int width, KestElectrics::CuttingAxis value) {
  QToolButton* button = factory.CreateToolButton(QIcon(), ToolButtonType::OnBrightBackground);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setFixedWidth(width);
  button->setFixedHeight(15);
  button->setText(text);
  // The buttons sit in the window's box and can outlive this object; passing it as context ends
  // the connection with it.
  connect(button, &QToolButton::clicked, this, [this, value] { axisClicked.emit(value); });
  return button;
}

QToolButton* CuttingPlaneDebugUI::CreateCameraAxisButton(InfoTool* lock, const QString& text, int width,
                                                         KestElectrics::CuttingAxis value) {
  QToolButton* button = factory.CreateToolButton(QIcon(), ToolButtonType::OnBrightBackground);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setFixedWidth(width);
  button->setFixedHeight(15);
  button->setText(text);
  // Matches the lock, which starts unchecked.
  button->setEnabled(false);
  connect(button, &QToolButton::clicked, this, [this, value] { cameraAxisClicked.emit(value); });
  // Follows clicks only: setChecked() on the lock does not emit clicked and would leave the button
  // as it is.
  connect(lock, &QToolButton::clicked, button, [lock, button] { button->setEnabled(lock->isChecked()); });
  return button;
}

InfoTool* CuttingPlaneDebugUI::CreateLockButton() {
  auto* lock = new InfoTool();
  factory.memory_checker().register_object(lock);
  lock->setObjectName(QStringLiteral("camera_lock_button"));
  lock->setFocusPolicy(Qt::StrongFocus);
  lock->setIcon(resources.icon(QStringLiteral("camera_info")));
  lock->setFixedSize(22, 22);
  lock->setIconSize(QSize(20, 20));
  lock->setCheckable(true);
  lock->setToolTip(QStringLiteral("Save current camera position"));
  // A checkable button has already changed its state when clicked arrives, so checked here means
  // just locked.
  connect(lock, &QToolButton::clicked, this, [this, lock] {
    if (lock->isChecked())
      cameraLocked.emit();
    else
      cameraUnlocked.emit();
  });
  return lock;
}

}  // namespace quorlitex
