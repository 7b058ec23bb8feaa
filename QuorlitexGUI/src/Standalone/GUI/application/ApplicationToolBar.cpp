// The controller's tool strip and its menus, dock and group folding with the strip's overflow
// menu, the window events (show, resize, keys) and the tool actions behind the buttons.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QProcess>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/GuardedHandler.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/toolbar/CameraProjectionTool.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/CameraMoves.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

const wchar_t* const kToolChannel = L"Quorlitex";
const char* const kTutorialPage = "https://quorlitex.example/tutorials";

// The widest tool strip seen in this process (it only grows).
int widest_strip = 0;

// Returns null for a null button, a button without a menu or an index outside the menu, so the key
// handler can ask for a fixed position and only test the result.
QAction* menu_action(QToolButton* button, int index) {
  QMenu* menu = button ? button->menu() : nullptr;
  if (!menu || index < 0 || index >= menu->actions().size()) return nullptr;
  return menu->actions().at(index);
}

// Style sheet rules that test a dynamic property are not looked at again when the property
// changes. Taking the style off and putting it back makes the widget match them anew.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// Only the action at `index` of the button's menu is checked; the button shows its icon.
void check_only(QToolButton* button, int index) {
  // The menus have no action group, so this loop is what keeps their entries exclusive. An index
  // of -1, as indexOf gives for an unknown action, clears the check marks and leaves the icon as
  // it was. setChecked does not emit triggered, so the menu handlers are not entered again from
  // here.
  if (!button->menu()) return;
  const QList<QAction*> actions = button->menu()->actions();
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
  if (index >= 0 && index < actions.size()) button->setIcon(actions[index]->icon());
}

bool is_motion_key(int key) {
  return std::find(Camera::kMotionKeys.begin(), Camera::kMotionKeys.end(), key) != Camera::kMotionKeys.end();
}

// The spacer stays owned by the layout. The result is null when the layout is empty or its last
// item is not a spacer, so callers have to test it.
QSpacerItem* page_bottom_spacer(Ui::Window& f) {
  QLayout* layout = f.verticalLayout_7;
  if (!layout || layout->count() == 0) return nullptr;
  return layout->itemAt(layout->count() - 1)->spacerItem();
}

}  // namespace

// Stays 0 until update_dock_folding has measured the strip for the first time.
int Application::widest_tool_strip() { return widest_strip; }

// ---- tool strip ----

void Application::setup_tool_bar() {
  // The order in which entries are added below is part of the contract: check_only and
  // on_key_press address the camera and reset menus by position, so moving an entry means changing
  // those numbers too.
  Ui::Window& f = *form;
  // The action's parent is the application object; QMenu::addAction with a ready action only lists
  // it and takes no ownership. A null icon name gives a text-only entry.
  auto add = [this](QMenu& menu, const char* text, const char* icon, bool checkable, bool checked) {
    auto* action = icon ? new QAction(qt_resources.icon(QString::fromLatin1(icon)), QString::fromLatin1(text), this)
                        : new QAction(QString::fromLatin1(text), this);
    action->setCheckable(checkable);
    action->setChecked(checked);
    menu.addAction(action);
    return action;
  };

  // 1. Selection modes, each inside one undo step.
  selection_menu = std::make_unique<QMenu>();
  struct Mode {
    const char* text;
    const char* icon;
    const char* key;
    SelectionMode mode;
  } const modes[] = {{"Assembly", "selection_assembly", "0", SelectionMode::Assembly},
                     {"Part", "selection_part", "1", SelectionMode::Part},
                     {"Component", "selection_component", "2", SelectionMode::Component},
                     {"Surface", "selection_surface", "3", SelectionMode::Surface},
                     {"Electric Net", "selection_net", "4", SelectionMode::ElectricNet}};
  for (const Mode& m : modes) {
    QAction* action = add(*selection_menu, m.text, m.icon, true, m.mode == SelectionMode::Part);
    action->setShortcut(QKeySequence(QString::fromLatin1(m.key)));
    // The mode is captured by value because m refers to a local table that is gone when the user
    // picks an entry. The undo step is opened before the mode changes and closed after it, so the
    // change falls inside the step.
    QObject::connect(action, &QAction::triggered, guarded([this, mode = m.mode](bool) {
                       UndoOperation* step = picking_->CreateUndoSelection();
                       picking_->SetSelectionMode(mode, true);
                       picking_->FinishUndoSelection(step);
                     }));
  }
  // Icon and text are set by hand to agree with the Part entry checked in the loop; the handlers
  // above do not touch the button's face.
  f.toolSelection->setMenu(selection_menu.get());
  f.toolSelection->setIcon(qt_resources.icon(QStringLiteral("selection_part")));
  f.toolSelection->setText(QStringLiteral("Selection:\nPart"));

  // 2. Display modes.
  display_menu = std::make_unique<QMenu>();
  add(*display_menu, "Shaded", "display_shaded", true, false);
  QAction* mixed = add(*display_menu, "Wireframe On Shaded", "display_mixed", true, true);
  add(*display_menu, "Wireframe", "display_wireframe", true, false);
  add(*display_menu, "Computational Mesh", "display_computational", true, false);
  f.toolDisplayMode->setMenu(display_menu.get());
  f.comboWireframe->setCurrentText(QStringLiteral("Polygons"));
  f.toolDisplayMode->setIcon(mixed->icon());
  // The button emits triggered for the entries of its menu, so one handler serves the four modes.
  // Picking a checkable entry toggles it first: choosing the current mode would leave it unchecked
  // if check_only did not set the mark again. The check marks are put right before the display
  // settings are synchronised.
  QObject::connect(f.toolDisplayMode, &QToolButton::triggered, guarded([this](QAction* action) {
                     check_only(form->toolDisplayMode, int(form->toolDisplayMode->menu()->actions().indexOf(action)));
                     sync_display_settings();
                   }));

  // 3. Colour modes.
  color_menu = std::make_unique<QMenu>();
  QAction* material = add(*color_menu, "Material Color", "display_colors", true, true);
  add(*color_menu, "Original Colors", "display_original_colors", true, false);
  f.toolColorMode->setMenu(color_menu.get());
  f.toolColorMode->setIcon(material->icon());
  // Same pattern as the display modes: exclusive check marks and icon first, then the
  // synchronisation.
  QObject::connect(f.toolColorMode, &QToolButton::triggered, guarded([this](QAction* action) {
                     check_only(form->toolColorMode, int(form->toolColorMode->menu()->actions().indexOf(action)));
                     sync_display_settings();
                   }));

  // 4. Camera modes.
  camera_menu = std::make_unique<QMenu>();
  // Positions are fixed as Free 0, CAD 1 and Touchpad 2. The handlers below, select_touchpad_mode
  // and the C key rely on them.
  QAction* free = add(*camera_menu, "Free", "camera_free", true, false);
  QAction* cad = add(*camera_menu, "CAD", "camera_cad", true, true);
  QAction* touchpad = add(*camera_menu, "Touchpad", "camera_touchpad", true, false);
  QObject::connect(free, &QAction::triggered, guarded([this](bool) {
                     form->openGLWidget->GetCamera().SetCameraMode(Camera::Free);
                     check_only(form->toolCameraMode, 0);
                   }));
  QObject::connect(cad, &QAction::triggered, guarded([this](bool) {
                     form->openGLWidget->GetCamera().SetCameraMode(Camera::CAD);
                     check_only(form->toolCameraMode, 1);
                   }));
  QObject::connect(touchpad, &QAction::triggered, guarded([this](bool) { select_touchpad_mode(); }));
  f.toolCameraMode->setMenu(camera_menu.get());
  f.toolCameraMode->setIcon(cad->icon());

  // 5. Zoom to the selection and the camera speed.
  QObject::connect(f.toolSelectionZoom, &QToolButton::clicked, guarded([this](bool) {
                     KestMath::BoundingBox box;
                     // Without a box for the selection the camera stays where it is.
                     if (!picking_->GetSelectionBoundingBox(box)) return;
                     Widget& view = *form->openGLWidget;
                     AnimateFitBox(view.GetCamera(), MakeCameraMoveHost(view),
                                   {box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax});
                   }));
  // sliderMoved is emitted only while the user holds the handle, so the setValue call made for the
  // comma and period keys does not send the speed back to the camera.
  QObject::connect(f.cameraSpeed, &QAbstractSlider::sliderMoved,
                   guarded([this](int value) { form->openGLWidget->GetCamera().SetSpeedLevel(value); }));

  // 6. Camera reset and alignment, once the scene buffers exist.
  reset_menu = std::make_unique<QMenu>();
  // Reset must stay at position 0 and Align at 1 for on_key_press. The keys named in the texts are
  // plain text here; no shortcut is set on the actions.
  QAction* reset_camera = add(*reset_menu, "Reset Camera (F5)", nullptr, false, false);
  QAction* align_camera = add(*reset_menu, "Align Camera (F8)", nullptr, false, false);
  QObject::connect(reset_camera, &QAction::triggered, guarded([this](bool) {
                     if (!object_renderer->IsReady()) return;
                     Widget& view = *form->openGLWidget;
                     const KestGeometry::KestMesh& model = active->read().m_model;
                     AnimateResetToSessionView(view.GetCamera(), MakeCameraMoveHost(view), model.bounding_box(),
                                               model.m_frame);
                   }));
  QObject::connect(align_camera, &QAction::triggered, guarded([this](bool) {
                     if (!object_renderer->IsReady()) return;
                     Widget& view = *form->openGLWidget;
                     AnimateAlignToNearestAxis(view.GetCamera(), MakeCameraMoveHost(view));
                   }));
  f.toolCameraReset->setMenu(reset_menu.get());

  // 7. Undo, redo, view flags, the old cutting-plane button and the transparency.
  QObject::connect(f.toolUndo, &QToolButton::clicked, guarded([this](bool) { undo->Undo(); }));
  QObject::connect(f.toolRedo, &QToolButton::clicked, guarded([this](bool) { undo->Redo(); }));
  // toggled also fires when the button's state is changed from code, so the camera follows such
  // changes as well as clicks.
  QObject::connect(f.toolMacroMode, &QToolButton::toggled,
                   guarded([this](bool on) { form->openGLWidget->GetCamera().SetMacroMode(on); }));
  QObject::connect(f.toolCoordinateAxis, &QToolButton::toggled,
                   guarded([this](bool on) { form->openGLWidget->SetDisplayFlag(on); }));
  QObject::connect(f.toolCuttingPlane, &QToolButton::clicked, guarded([this](bool) { show_cutting_plane_notice(); }));
  // The value is held at 0.01 or more: a spin box value of 0 reaches the widget as 0.01, while 0.5
  // passes unchanged.
  QObject::connect(f.spinAlpha, qOverload<double>(&QDoubleSpinBox::valueChanged),
                   guarded([this](double x) { form->openGLWidget->SetTransparency(std::max(x, 0.01)); }));
  // clicked arrives after a checkable button has changed state, so isChecked already gives the new
  // setting. The flag is stored before the renderer refreshes its highlight.
  QObject::connect(f.toolHighlight, &QToolButton::clicked, guarded([this](bool) {
                     form->openGLWidget->SetHighlightEnabled(form->toolHighlight->isChecked());
                     object_renderer->UpdateHighlight();
                   }));

  // 8. The style sheet draws the selection button's menu arrow.
  f.toolSelection->setProperty("menuIndicator", true);

  // 9. Measuring and screenshots; the buttons of other builds stay hidden.
  f.new_toolMeasureDistance->hide();
  f.toolMeasureDistanceTest->hide();
  QObject::connect(f.toolScreenshot, &QToolButton::clicked, guarded([this](bool) { take_screenshot(); }));
  f.toolMetaImport->hide();
  f.toolNetImport->hide();

  // The projection drop-down reaches the camera.
  projection_tool = std::make_unique<CameraProjectionTool>(f, qt_resources);
  // The callback is filled in before the slot is connected, so a first change of projection
  // already finds it.
  projection_slot.callback = [this](KestElectrics::ProjectionType kind) {
    form->openGLWidget->GetCamera().SetProjectionMode(kind);
  };
  projection_tool->projection_changed.connect(projection_slot);
}

// ---- docks ----

namespace {

// Calls `changed` when a resize of the dock comes with a new minimum width (new content), or
// when the window's layout widened it (a tab change, content that grew after a load), not
// when the user moved its edge (a mouse button is held then).
class DockMinimumWatch : public QObject {
 public:
  // The dock is the watcher's parent and deletes it, which is why setup_dock_folding can drop the
  // pointer. The minimum is recorded at once, so an ordinary first resize is not taken for new
  // content.
  DockMinimumWatch(QDockWidget& dock, std::function<void()> changed)
      : QObject(&dock), m_changed(std::move(changed)), m_minimum(minimum_of(dock)) {
    dock.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const int minimum = minimum_of(*static_cast<QDockWidget*>(watched));
      const auto* resize = static_cast<const QResizeEvent*>(event);
      // With no mouse button down, a change from 300 to 340 counts as widened; during a drag of
      // the edge it does not. A first resize has an invalid old size of -1 and is left out. A
      // changed minimum, say 280 to 320, is reported even while a button is held.
      const bool widened = resize->oldSize().width() >= 0 && resize->size().width() > resize->oldSize().width() &&
                           QGuiApplication::mouseButtons() == Qt::NoButton;
      if (minimum != m_minimum || widened) {
        // Stored before the call, so a resize raised from inside m_changed compares against the
        // new minimum.
        m_minimum = minimum;
        m_changed();
      }
    }
    // The base class answers false, so the event goes on to the dock.
    return QObject::eventFilter(watched, event);
  }

 private:
  // The larger of the explicit minimum and the one the content asks for. fit_docks_to_window uses
  // the same measure as the limit to which it may shrink a dock.
  static int minimum_of(const QDockWidget& dock) { return std::max(dock.minimumWidth(), dock.minimumSizeHint().width()); }

  std::function<void()> m_changed;
  int m_minimum;
};

}  // namespace

void Application::setup_dock_folding() {
  Ui::Window& f = *form;
  f.topDock->setMinimumSize(0, 90);
  // Gives the corner to the right dock, which can then stand beside the top dock instead of below
  // it.
  main.setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
  // An empty widget in place of the title bar leaves the top dock without a visible bar or its
  // buttons.
  f.topDock->setTitleBarWidget(new QWidget(&main));

  f.foldLeft->setProperty("foldableH", true);
  QObject::connect(f.foldLeft, &QPushButton::clicked, guarded([this](bool) {
                     QDockWidget* dock = form->leftDock;
                     // isHidden tells whether the dock itself was hidden, whereas isVisible would
                     // also be false while the main window is not shown.
                     const bool show = dock->isHidden();
                     dock->setVisible(show);
                     form->foldLeft->setIcon(qt_resources.icon(show ? "arrow_left" : "arrow_right"));
                   }));

  f.foldRight->setProperty("foldableH", true);
  // isActive records whether the user wants the right dock open, apart from whether it is visible
  // now. update_dock_folding may hide the dock while a tool runs and reads this flag to decide
  // whether to bring it back.
  f.rightDock->setProperty("isActive", true);
  QObject::connect(f.foldRight, &QPushButton::clicked, guarded([this](bool) {
                     const bool active_now = form->rightDock->property("isActive").toBool();
                     form->rightDock->setVisible(!active_now);
                     form->rightDock->setProperty("isActive", !active_now);
                     form->foldRight->setIcon(qt_resources.icon(!active_now ? "arrow_right" : "arrow_left"));
                     // Opening or closing the dock changes the width left for the tool strip, so
                     // the overflow state is worked out again once the dock has its new state.
                     update_dock_folding();
                   }));

  // On the two groups foldableVHidden means that the content is folded away. On toolReduceButtons
  // further down it means that the overflow button itself is hidden.
  f.groupCTI->setProperty("foldableVHidden", false);
  f.foldCTI->setProperty("foldableV", true);
  QObject::connect(f.foldCTI, &QToolButton::clicked, guarded([this](bool) { on_group_fold(true); }));
  f.groupCemented->setProperty("foldableVHidden", false);
  f.foldCemented->setProperty("foldableV", true);
  QObject::connect(f.foldCemented, &QToolButton::clicked, guarded([this](bool) { on_group_fold(false); }));

  // Both groups start open, so the bottom spacer takes no room. on_group_fold lets it grow once
  // both are folded.
  if (QSpacerItem* spacer = page_bottom_spacer(f)) spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  main.setMinimumSize(1010, 600);
  // A dock whose content needs more width takes it from the central area; on a narrow window
  // the docks fit again.
  for (QDockWidget* dock : {static_cast<QDockWidget*>(f.rightDock), f.leftDock})
    new DockMinimumWatch(*dock, [this] { fit_docks_to_window(); });

  QObject::connect(f.rightDock, &RightDock::resizeDock, guarded([this] {
                     if (form->rightDock->isFloating()) update_dock_folding();
                   }));

  reduce_menu = std::make_unique<QMenu>();
  QAction* measure = reduce_menu->addAction(qt_resources.icon("distance"), QStringLiteral("Measure Distance"));
  QAction* screenshot = reduce_menu->addAction(qt_resources.icon("screenshot"), QStringLiteral("Screenshot"));
  // click() runs the real button's action even while that button is hidden, and does nothing when
  // it is disabled, so the menu needs no logic of its own.
  QObject::connect(measure, &QAction::triggered, guarded([this](bool) { form->toolMeasureDistance->click(); }));
  QObject::connect(screenshot, &QAction::triggered, guarded([this](bool) { form->toolScreenshot->click(); }));
  // Has to agree with the hide() below: update_dock_folding reads this flag, not the visibility,
  // to learn whether the two buttons are in the strip.
  f.toolReduceButtons->setProperty("foldableVHidden", true);
  f.toolReduceButtons->setProperty("menuIndicatorNone", true);
  f.toolReduceButtons->hide();
  f.toolReduceButtons->setMenu(reduce_menu.get());
  f.toolReduceButtons->setPopupMode(QToolButton::InstantPopup);

  f.rightDockContents->setProperty("isFloating", false);
  QObject::connect(f.rightDock, &QDockWidget::topLevelChanged,
                   guarded([this](bool floating) { on_right_dock_float(floating); }));
  // The enabled states are copied each time the menu opens. Index 0 is the measurement and 1 the
  // screenshot, in the order they were added above.
  QObject::connect(reduce_menu.get(), &QMenu::aboutToShow, guarded([this] {
                     const QList<QAction*> actions = reduce_menu->actions();
                     actions[0]->setEnabled(form->toolMeasureDistance->isEnabled());
                     actions[1]->setEnabled(form->toolScreenshot->isEnabled());
                   }));
  // modeFold is true while an active tool keeps the right dock folded; update_dock_folding
  // compares it with the tool's state to notice a change.
  f.foldRight->setProperty("modeFold", false);
  QObject::connect(f.leftDock, &QDockWidget::topLevelChanged, guarded([this](bool floating) {
                     if (QLayout* layout = form->leftDockContents->layout())
                       layout->setContentsMargins(floating ? 8 : 0, floating ? 8 : 0, floating ? 8 : 0, 8);
                   }));
}

void Application::on_group_fold(bool cti) {
  Ui::Window& f = *form;
  QGroupBox* group = cti ? f.groupCTI : f.groupCemented;
  QWidget* frame = cti ? f.foldFrameCTI : f.foldFrameCemented;
  QToolButton* button = cti ? f.foldCTI : f.foldCemented;
  // This is the state before the click, and the lines below use it as such. With an open group it
  // is false: the property becomes true, the frame is hidden and the icon turns to arrow_right.
  const bool hidden = group->property("foldableVHidden").toBool();
  group->setProperty("foldableVHidden", !hidden);
  frame->setVisible(hidden);
  button->setIcon(qt_resources.icon(hidden ? "arrow_down" : "arrow_right"));
  // Read after the property was flipped, so this click is included. Only with both groups folded
  // does the spacer expand and take up the free height of the page.
  const bool both = f.groupCTI->property("foldableVHidden").toBool() &&
                    f.groupCemented->property("foldableVHidden").toBool();
  if (QSpacerItem* spacer = page_bottom_spacer(f)) {
    const QSizePolicy::Policy policy = both ? QSizePolicy::Expanding : QSizePolicy::Fixed;
    spacer->changeSize(0, 0, policy, policy);
    // A layout does not notice changeSize by itself; without invalidate the old spacer size would
    // stay in use.
    f.verticalLayout_7->invalidate();
  }
  repolish(group);
}

void Application::on_right_dock_float(bool floating) {
  // A floating dock no longer takes width from the window, so the overflow state may change in
  // either direction.
  update_dock_folding();
  QDockWidget* dock = form->rightDock;
  if (floating) {
    // Lifts the height cap that applies while docked. The other branch restores the same cap that
    // on_resize sets: window height less the menu's.
    dock->setMaximumHeight(QWIDGETSIZE_MAX);
    dock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  } else {
    dock->setMaximumHeight(main.height() - form->menu->height());
  }
  form->rightDockContents->setProperty("isFloating", floating);
  repolish(form->rightDockContents);
}

void Application::update_dock_folding() {
  Ui::Window& f = *form;
  const bool folded = f.foldRight->property("modeFold").toBool();
  // The viewer's only 3D tool with a panel of its own is the distance measurement.
  const bool tool_active = distance && distance->IsActive();
  // Acts only when the tool's state has changed since the last call, so frequent calls from
  // resizes do nothing here. When measuring starts, the dock is hidden, foldRight is disabled and
  // modeFold becomes true. When it ends, the dock returns only if isActive says the user had it
  // open, and the button is enabled again.
  if (folded != tool_active) {
    if (folded) {
      if (f.rightDock->property("isActive").toBool()) f.rightDock->show();
    } else {
      f.rightDock->hide();
    }
    f.foldRight->setIcon(qt_resources.icon(f.rightDock->isVisible() ? "arrow_right" : "arrow_left"));
    f.foldRight->setEnabled(folded);
    f.foldRight->setProperty("modeFold", !folded);
  }

  const bool buttons_shown = f.toolReduceButtons->property("foldableVHidden").toBool();
  // The strip gets narrower once its buttons move into the menu. Measuring against the widest
  // width seen keeps that from looking like free room, which would bring the buttons straight
  // back.
  widest_strip = std::max(widest_strip, f.widgetIcons->width());
  // For example, a widest strip of 700 needs 720, and a visible panel of 150 raises that to 878.
  // In a window of 1200 with a docked right dock of 330, 870 remain, which is not more than 878,
  // so the buttons move into the menu.
  int needed = widest_strip + 20;
  for (QWidget* panel : {static_cast<QWidget*>(f.widgetDistance), f.widget_virtual_net,
                         static_cast<QWidget*>(f.widgetPositioning), f.validate_session_widget, f.widgetDebug})
    if (panel->isVisible()) needed += panel->width() + 8;
  int available = main.width();
  if (!f.rightDock->isFloating() && f.rightDock->isVisible()) available -= f.rightDock->width();
  // Already in the right state: buttons shown with enough room, or folded without it.
  if (buttons_shown == (available > needed)) return;
  if (buttons_shown) {
    f.toolMeasureDistance->hide();
    f.toolScreenshot->hide();
    f.toolReduceButtons->show();
    f.toolReduceButtons->setProperty("foldableVHidden", false);
  } else {
    f.toolReduceButtons->hide();
    f.toolMeasureDistance->show();
    f.toolScreenshot->show();
    f.toolReduceButtons->setProperty("foldableVHidden", true);
  }
}

// ---- window events ----

void Application::on_show() {
  // Does its work once for each time show_pending is set, so other show events pass without
  // effect.
  if (!show_pending) return;
  show_pending = false;
  update_dock_folding();
  fit_docks_to_window();
}

void Application::on_resize(QResizeEvent*) {
  update_dock_folding();
  // A floating dock is skipped because on_right_dock_float has lifted its cap.
  if (!form->rightDock->isFloating()) form->rightDock->setMaximumHeight(main.height() - form->menu->height());
  fit_docks_to_window();
}

void Application::fit_docks_to_window() {
  // Once the window has laid out its new size.
  if (dock_fit_pending) return;
  dock_fit_pending = true;
  // A zero timer runs when control is back in the event loop. The main window is the context
  // object, so the pass is dropped if the window is destroyed first.
  QTimer::singleShot(0, &main, guarded([this] {
                       // Cleared first, so that a request arriving during the pass can schedule
                       // another one.
                       dock_fit_pending = false;
                       // Widths as the pending layout leaves them, not as they were before.
                       if (QLayout* layout = main.layout()) layout->activate();
                       Ui::Window& f = *form;
                       // The 3D view should have at least half the window. With a window of 1200
                       // and a view of 450 it is 150 short. A right dock of 400 with a minimum of
                       // 320 gives 80, then a left dock of 300 with a minimum of 200 gives the
                       // other 70. If the view is wide enough, no dock is touched.
                       int short_by = main.width() / 2 - f.openGLWidget->width();
                       for (QDockWidget* dock : {static_cast<QDockWidget*>(f.rightDock), f.leftDock}) {
                         if (short_by <= 0) break;
                         if (dock->isHidden() || dock->isFloating()) continue;
                         const int minimum = std::max(dock->minimumWidth(), dock->minimumSizeHint().width());
                         const int give = std::min(short_by, dock->width() - minimum);
                         if (give <= 0) continue;
                         // One dock at a time: given together, the window shares the change out.
                         main.resizeDocks({dock}, {dock->width() - give}, Qt::Horizontal);
                         short_by -= give;
                       }
                     }));
}

bool Application::on_key_press(QKeyEvent* event) {
  // Repeats from a held key are dropped, so a toggle acts once per press and a motion key reaches
  // the camera as one press and one release.
  if (!event || event->isAutoRepeat()) return false;
  Ui::Window& f = *form;
  Camera& camera = f.openGLWidget->GetCamera();
  const int key = event->key();
  switch (key) {
    case Qt::Key_Comma:
    case Qt::Key_Period:
      // Period passes true and comma false. The camera changes its own speed and returns the value
      // for the slider, which merely displays it.
      f.cameraSpeed->setValue(camera.ChangeSpeed(key == Qt::Key_Period));
      return true;
    case Qt::Key_C:
      if (f.toolCameraMode->isEnabled()) {
        const QList<QAction*> actions = f.toolCameraMode->menu()->actions();
        int last = -1;
        for (int i = 0; i < actions.size(); ++i)
          if (actions[i]->isChecked()) last = i;
        // From Free (0), or with nothing checked, the key goes to CAD (1); from CAD or Touchpad it
        // goes to Free (0). Touchpad is therefore not reached with this key. Activating the action
        // runs its own handler, which sets the camera and the check marks.
        const int next = last == 0 || last == -1 ? 1 : 0;
        if (QAction* a = menu_action(f.toolCameraMode, next)) a->activate(QAction::Trigger);
      }
      return true;
    case Qt::Key_M:
      if (f.toolMacroMode->isEnabled()) f.toolMacroMode->click();
      return true;
    case Qt::Key_P:
      projection_tool->ToggleProjection();
      return true;
    case Qt::Key_T:
      if (f.toolHighlight->isEnabled()) f.toolHighlight->click();
      return true;
    case Qt::Key_Z:
      // With Ctrl held the key does not zoom. The modifiers are queried from the system at this
      // moment rather than taken from the event. The key is reported as handled either way.
      if (f.toolSelectionZoom->isEnabled() &&
          !(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
        f.toolSelectionZoom->click();
      return true;
    case Qt::Key_Escape:
      run_escape_sequence();
      return true;
    case Qt::Key_Delete: {
      // The cast gives null when the controller is of another kind, and then nothing is deleted. A
      // plane is also kept while the scene is grabbed, so it does not vanish in the middle of a
      // drag.
      auto* planes = dynamic_cast<QuorlitexCore::CuttingPlaneController*>(&cutting_plane_controller());
      if (planes && planes->get_cutting_plane_count() > 0 && planes->get_active_plane() &&
          !(planes->scene() && planes->scene()->is_grabbed()))
        planes->delete_active_plane();
      return true;
    }
    case Qt::Key_F5:
    case Qt::Key_F8:
      if (f.toolCameraReset->isEnabled())
        if (QAction* a = menu_action(f.toolCameraReset, key == Qt::Key_F5 ? 0 : 1)) a->activate(QAction::Trigger);
      return true;
    default:
      // Motion keys come last, so a key with a case above would not reach the camera as a
      // movement.
      if (is_motion_key(key)) {
        camera.OnKeyPress(key);
        return true;
      }
      return false;
  }
}

bool Application::on_key_release(QKeyEvent* event) {
  // While a key is held, Qt can send repeated release events as well; letting them through would
  // end the movement before the user lets go.
  if (!event || event->isAutoRepeat() || !is_motion_key(event->key())) return false;
  form->openGLWidget->GetCamera().OnKeyRelease(event->key());
  return true;
}

void Application::run_escape_sequence() {
  // The cutting planes are handled first and do not end the sequence: the same key press leaves
  // the surface pick mode, deactivates the plane unless it is being dragged, and still goes on to
  // the tools.
  if (auto* planes = dynamic_cast<QuorlitexCore::CuttingPlaneController*>(&cutting_plane_controller())) {
    if (planes->is_surface_pick_mode()) planes->end_surface_pick_mode();
    const bool dragging = planes->scene() && planes->scene()->is_grabbed();
    if (!dragging && planes->get_cutting_plane_count() > 0) planes->deactivate_plane();
  }
  // An answer of 2 ends the sequence at once, before the workflow update. An answer of 1 still
  // lets the positioning take its turn but keeps the selection and only refreshes the view. The
  // selection is cleared, as an undo step, when neither tool answers 1 or 2; a missing tool counts
  // as 0.
  const int distance_answer = distance ? distance->StepBack() : 0;
  if (distance_answer == 2) return;
  const int positioning_answer = positioning_ ? positioning_->OnEscape() : 0;
  if (positioning_answer == 2) return;
  if (distance_answer == 1 || positioning_answer == 1) {
    picking_->UpdateView();
  } else {
    UndoOperation* step = picking_->CreateUndoSelection();
    picking_->ClearSelection();
    picking_->FinishUndoSelection(step);
    if (positioning_) positioning_->UpdateButtons();
  }
  update_workflow_ui();
}

// ---- tool actions ----

void Application::select_touchpad_mode() {
  form->openGLWidget->GetCamera().SetCameraMode(Camera::Touchpad);
  // Touchpad is entry 2 of the camera menu built in setup_tool_bar.
  check_only(form->toolCameraMode, 2);
}

void Application::show_cutting_plane_notice() {
  ButtonRowSpec buttons;
  buttons.standard_buttons = {QMessageBox::Ok};
  std::unique_ptr<IconMessageDialog> dialog = widget_factory.dialog_elements_factory().CreateIconMessageDialog(
      widget_factory.parent_widget(), qt_resources.icon("menu_about"),
      QStringLiteral("<p align='center'>The old cutting plane tool has been phased out.<br /><br />You can "
                     "find the new tool below the component<br />visibility list in the left docker."),
      buttons, [](int value) { return value == 0; }, true);
  // exec blocks until the dialog is closed; the unique_ptr then frees it on return.
  dialog->exec();
}

QString Application::screenshot_path(const QString& chosen) {
  // The suffix is added unless it is there in any letter case: plan becomes plan.png, plan.PNG
  // stays, and plan.jpg becomes plan.jpg.png.
  return chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".png");
}

void Application::take_screenshot() {
  const std::optional<QString> chosen =
      dialogs.getSaveFileName(QStringLiteral("Save screenshot"), QStringLiteral("Portable Network Graphics (*.png)"),
                              FileDialog::Kind::Screenshot);
  if (!chosen) return;
  save_screenshot(*chosen);
}

bool Application::save_screenshot(QString path) {
  // Repeated here so that a path which does not come from the file dialog gets the suffix too; a
  // path that already has it is left alone.
  path = screenshot_path(path);
  Widget& view = *form->openGLWidget;
  const double scale = options_.getScreenshotScale();
  const QSize size = options_.getScreenshotSize();
  // The returned state has to go back through FinishScreenshot whether or not the image was
  // written, so there must be no early return between the two calls.
  const Widget::ScreenshotView saved = view.PrepareScreenshot(scale);
  const bool written = view.GrabFramebufferImage(path, false, {size.width(), size.height()}, scale);
  view.FinishScreenshot(saved);
  KestUtil::Logger& logger = *KestUtil::get_logger();
  if (written)
    logger.log_info(kToolChannel, L"Screenshot saved to '" + KestUtil::from_qstring(path) + L"'.");
  else
    logger.log_warning(kToolChannel, L"Saving screenshot to '" + KestUtil::from_qstring(path) + L"' failed.");
  return written;
}

void Application::open_tutorials() {
  const QString address = QString::fromLatin1(kTutorialPage);
  // The address is captured by value because the failure callback can run after this function has
  // returned, when the query process ends.
  open_address(address, [address] {
    KestUtil::get_logger()->log_warning(kToolChannel,
                                        L"Online tutorial '" + KestUtil::from_qstring(address) + L"' could not be opened!");
  });
}

// The toolkit's call only tells whether the desktop's opener started; whether the desktop
// has a browser for the address is asked of the desktop's own table of handlers.
void Application::open_address(const QString& address, std::function<void()> failed) {
  const QUrl url(address, QUrl::TolerantMode);
  if (!QDesktopServices::openUrl(url)) {
    failed();
    return;
  }
  // When the query program cannot be found, the call counts as failed even though the opener
  // reported a start.
  const QString query = QStandardPaths::findExecutable(browser_query);
  if (query.isEmpty()) {
    failed();
    return;
  }
  // Runs without blocking the interface. The parent cleans it up if the application object goes
  // first; otherwise the handlers use deleteLater, since a sender must not be deleted inside its
  // own signal.
  auto* process = new QProcess(this);
  QObject::connect(process, &QProcess::finished, this, [process, failed](int code, QProcess::ExitStatus status) {
    // Exit code 0 alone is not enough: output holding nothing but a line break is empty after
    // trimming and means that no handler is registered.
    if (status != QProcess::NormalExit || code != 0 || process->readAllStandardOutput().trimmed().isEmpty()) failed();
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, this, [process, failed](QProcess::ProcessError error) {
    // Only a failed start is dealt with here, because finished is not emitted in that case. A
    // crash emits both signals and is left to the finished handler, so failed runs once.
    if (error != QProcess::FailedToStart) return;
    failed();
    process->deleteLater();
  });
  // Started after both connections are made, so an immediate start failure is not missed. For an
  // https address the last argument is x-scheme-handler/https.
  process->start(query, {QStringLiteral("query"), QStringLiteral("default"),
                         QStringLiteral("x-scheme-handler/") + url.scheme()});
}

}  // namespace quorlitex
