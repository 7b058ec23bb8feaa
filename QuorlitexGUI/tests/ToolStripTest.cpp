// The controller's tool strip over the shown window: its menus and handlers, the key table
// with the Escape sequence, dock and group folding with the strip's overflow menu, the tool
// actions (touchpad, screenshot) and the About text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QFileDialog>

#include <functional>
#include <memory>

#include <QDir>
#include <QLabel>

#include <thread>

#include "QuorlitexTestPaths.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"
#include "foundation/deployment/UpdateCode.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/toolbar/CameraProjectionTool.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "foundation/tests/QtTestChecks.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

class ToolStrip : public ShownController {
 protected:
  static QStringList texts(QToolButton* button) {
    QStringList out;
    for (QAction* a : button->menu()->actions()) out << a->text();
    return out;
  }
  static QList<bool> checks(QToolButton* button) {
    QList<bool> out;
    for (QAction* a : button->menu()->actions()) out << a->isChecked();
    return out;
  }
  static QAction* action(QToolButton* button, int index) { return button->menu()->actions().at(index); }
  static bool shows_icon_of(QToolButton* button, int index) {
    return button->icon().cacheKey() == action(button, index)->icon().cacheKey();
  }
  static Camera& camera() { return app->gl_widget()->GetCamera(); }
  static bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
    return app->on_key_press(&event);
  }
  static bool release(int key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
    return app->on_key_release(&event);
  }
};

TEST_F(ToolStrip, MenusTheirEntriesAndTheStateAtStart) {
  struct Case {
    QToolButton* button;
    QStringList texts;
    QList<bool> checked;
  } const cases[] = {
      {f().toolSelection, {"Assembly", "Part", "Component", "Surface", "Electric Net"}, {false, true, false, false, false}},
      {f().toolDisplayMode, {"Shaded", "Wireframe On Shaded", "Wireframe", "Computational Mesh"}, {false, true, false, false}},
      {f().toolColorMode, {"Material Color", "Original Colors"}, {true, false}},
      {f().toolCameraMode, {"Free", "CAD", "Touchpad"}, {false, true, false}},
      {f().toolCameraReset, {"Reset Camera (F5)", "Align Camera (F8)"}, {false, false}},
      {f().toolCameraProjection, {"Perspective Projection", "Orthographic Projection"}, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button->objectName().toStdString());
    ASSERT_NE(c.button->menu(), nullptr);
    EXPECT_EQ(texts(c.button), c.texts);
    EXPECT_EQ(checks(c.button), c.checked);
  }
  EXPECT_EQ(f().toolSelection->text(), "Selection:\nPart");
  EXPECT_EQ(action(f().toolSelection, 3)->shortcut(), QKeySequence("3"));
  EXPECT_TRUE(f().toolSelection->property("menuIndicator").toBool());
  EXPECT_TRUE(shows_icon_of(f().toolCameraMode, 1));
  EXPECT_TRUE(f().new_toolMeasureDistance->isHidden());
  EXPECT_TRUE(f().toolMetaImport->isHidden());
}

// "Surface" is one undo step; undoing it brings the previous mode back; the button follows.
TEST_F(ToolStrip, SelectionModeChangesAreUndoable) {
  ASSERT_EQ(app->picking().GetMode(), SelectionMode::Part);
  action(f().toolSelection, 3)->trigger();
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Surface);
  EXPECT_EQ(f().toolSelection->text(), "Selection:\nSurface");
  EXPECT_EQ(checks(f().toolSelection), (QList<bool>{false, false, false, true, false}));
  app->undo_manager()->Undo();
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Part);
  EXPECT_EQ(f().toolSelection->text(), "Selection:\nPart");
}

TEST_F(ToolStrip, DisplayColourAndCameraModes) {
  // Display modes reach the left dock's controls, also when chosen again.
  Q_EMIT f().toolDisplayMode->triggered(action(f().toolDisplayMode, 2));
  EXPECT_EQ(f().comboDisplay->currentText(), "None");
  EXPECT_EQ(f().comboWireframe->currentText(), "Polygons");
  EXPECT_TRUE(shows_icon_of(f().toolDisplayMode, 2));
  f().comboWireframe->setCurrentText("None");
  Q_EMIT f().toolDisplayMode->triggered(action(f().toolDisplayMode, 2));
  EXPECT_EQ(f().comboWireframe->currentText(), "Polygons");
  Q_EMIT f().toolColorMode->triggered(action(f().toolColorMode, 1));
  Q_EMIT f().toolDisplayMode->triggered(action(f().toolDisplayMode, 1));
  EXPECT_EQ(f().comboDisplay->currentText(), "Color");
  EXPECT_EQ(checks(f().toolColorMode), (QList<bool>{false, true}));
  Q_EMIT f().toolColorMode->triggered(action(f().toolColorMode, 0));
  EXPECT_EQ(f().comboDisplay->currentText(), "Default");

  struct Case {
    int index;
    int mode;
  } const cases[] = {{0, Camera::Free}, {1, Camera::CAD}, {2, Camera::Touchpad}, {1, Camera::CAD}};
  for (const Case& c : cases) {
    action(f().toolCameraMode, c.index)->trigger();
    EXPECT_EQ(camera().GetCameraMode(), c.mode) << c.index;
    QList<bool> only = {false, false, false};
    only[c.index] = true;
    EXPECT_EQ(checks(f().toolCameraMode), only) << c.index;
    EXPECT_TRUE(shows_icon_of(f().toolCameraMode, c.index)) << c.index;
  }
}

TEST_F(ToolStrip, ViewButtonsAndTransparency) {
  Q_EMIT f().spinAlpha->valueChanged(0.0);
  EXPECT_FLOAT_EQ(app->gl_widget()->GetTransparency(), 0.01f);
  Q_EMIT f().spinAlpha->valueChanged(0.5);
  EXPECT_FLOAT_EQ(app->gl_widget()->GetTransparency(), 0.5f);
  f().toolMacroMode->setChecked(true);
  EXPECT_TRUE(camera().IsMacroMode());
  f().toolMacroMode->setChecked(false);
  EXPECT_FALSE(camera().IsMacroMode());
  Q_EMIT f().cameraSpeed->sliderMoved(2);
  EXPECT_EQ(camera().GetSpeedLevel(), 2);
  // Before any model is shown, reset and zoom leave the camera where it is.
  const Vec3 before = camera().GetPosition();
  action(f().toolCameraReset, 0)->trigger();
  f().toolSelectionZoom->click();
  EXPECT_EQ(camera().GetPosition(), before);
}

// The projection drop-down: orthographic switches the macro mode off and disables its button.
TEST_F(ToolStrip, ProjectionAndMacroMode) {
  // The top dock's tools wait for a session.
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QApplication::processEvents();
  ASSERT_TRUE(f().topDock->isEnabled());
  CameraProjectionTool& tool = app->camera_projection_tool();
  std::vector<int> emitted;
  KestEventSystem::Slot<void(KestElectrics::ProjectionType)> record(
      [&](KestElectrics::ProjectionType p) { emitted.push_back(p); });
  tool.projection_changed.connect(record);
  f().toolMacroMode->setChecked(true);
  tool.SetProjection(1);
  EXPECT_EQ(camera().GetProjection(), 1);
  EXPECT_FALSE(f().toolMacroMode->isChecked());
  EXPECT_FALSE(camera().IsMacroMode());
  EXPECT_FALSE(f().toolMacroMode->isEnabled());
  EXPECT_EQ(tool.GetProjection(), 1);
  tool.SetProjection(0);
  EXPECT_TRUE(f().toolMacroMode->isEnabled());
  EXPECT_FALSE(f().toolMacroMode->isChecked());
  EXPECT_EQ(camera().GetProjection(), 0);
  // P toggles; a disabled button ignores the toggle; no checked entry reads as 0.
  EXPECT_TRUE(press(Qt::Key_P));
  EXPECT_EQ(tool.GetProjection(), 1);
  f().toolCameraProjection->setEnabled(false);
  tool.ToggleProjection();
  EXPECT_EQ(tool.GetProjection(), 1);
  f().toolCameraProjection->setEnabled(true);
  tool.SetProjection(0);
  EXPECT_EQ(emitted, (std::vector<int>{1, 0, 1, 0}));
  for (QAction* a : tool.menu()->actions()) a->setChecked(false);
  EXPECT_EQ(tool.GetProjection(), 0);
  tool.ToggleProjection();  // none checked: orthographic
  EXPECT_EQ(tool.GetProjection(), 1);
  tool.SetProjection(0);
  // View features with macro mode on and orthographic projection end with the macro mode off.
  QuorlitexCore::View3D::ViewFeatures features{KestElectrics::Orthographic, true, false, false};
  app->set_view_features(features);
  EXPECT_FALSE(f().toolMacroMode->isChecked());
  EXPECT_EQ(camera().GetProjection(), 1);
  tool.SetProjection(0);
}

TEST_F(ToolStrip, KeyTable) {
  // The top dock's tools wait for a session.
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QApplication::processEvents();
  ASSERT_TRUE(f().topDock->isEnabled());
  // "." five times from level 1 ends at 5; a sixth stays at 5; "," goes down to 1.
  camera().SetSpeedLevel(1);
  f().cameraSpeed->setValue(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(press(Qt::Key_Period));
  EXPECT_EQ(camera().GetSpeedLevel(), 5);
  EXPECT_EQ(f().cameraSpeed->value(), 5);
  EXPECT_TRUE(press(Qt::Key_Period));
  EXPECT_EQ(f().cameraSpeed->value(), 5);
  for (int i = 0; i < 6; ++i) press(Qt::Key_Comma);
  EXPECT_EQ(f().cameraSpeed->value(), 1);
  camera().SetSpeedLevel(5);

  // C: CAD -> Free -> CAD; from Touchpad to Free.
  struct Case {
    int start;  // camera-mode entry checked before the key
    int after;
  } const modes[] = {{1, 0}, {0, 1}, {2, 0}};
  for (const Case& c : modes) {
    action(f().toolCameraMode, c.start)->trigger();
    EXPECT_TRUE(press(Qt::Key_C));
    EXPECT_TRUE(action(f().toolCameraMode, c.after)->isChecked()) << c.start;
  }
  action(f().toolCameraMode, 1)->trigger();

  // Held W over a shown model: one press, auto-repeats not handled, one release.
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  EXPECT_TRUE(press(Qt::Key_W));
  EXPECT_TRUE(camera().IsKeyHeld(0));
  EXPECT_FALSE(press(Qt::Key_W, Qt::NoModifier, true));
  EXPECT_FALSE(release(Qt::Key_W, true));
  EXPECT_TRUE(release(Qt::Key_W));
  EXPECT_FALSE(camera().IsKeyHeld(0));
  EXPECT_FALSE(release(Qt::Key_X));

  // Listed keys answer true even when nothing happens; others false.
  struct Answer {
    int key;
    bool handled;
  } const answers[] = {{Qt::Key_Delete, true}, {Qt::Key_F5, true}, {Qt::Key_F8, true}, {Qt::Key_Z, true},
                       {Qt::Key_X, false},     {Qt::Key_1, false}, {Qt::Key_F1, false}};
  for (const Answer& a : answers) EXPECT_EQ(press(a.key), a.handled) << a.key;
  // Ctrl+Z is answered without zooming.
  EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));

  // M and T click their buttons.
  const bool highlight = f().toolHighlight->isChecked();
  EXPECT_TRUE(press(Qt::Key_T));
  EXPECT_NE(f().toolHighlight->isChecked(), highlight);
  press(Qt::Key_T);
  EXPECT_TRUE(press(Qt::Key_M));
  EXPECT_TRUE(camera().IsMacroMode());
  press(Qt::Key_M);
  EXPECT_FALSE(camera().IsMacroMode());

  // Typed into the window: the main window hands them to the controller.
  camera().SetSpeedLevel(3);
  QTest::keyClick(services->main_window.get(), Qt::Key_Comma);
  EXPECT_EQ(f().cameraSpeed->value(), 2);
  QTest::keyClick(services->main_window.get(), Qt::Key_C);
  EXPECT_TRUE(action(f().toolCameraMode, 0)->isChecked());
  QTest::keyClick(services->main_window.get(), Qt::Key_C);
  EXPECT_TRUE(action(f().toolCameraMode, 1)->isChecked());
  camera().SetSpeedLevel(5);
}

// Escape with nothing active clears the selection in one undo step.
TEST_F(ToolStrip, EscapeClearsTheSelectionUndoably) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  f().tabWidget->setCurrentIndex(0);
  app->picking().SetSelection(SelectionMode::Part, {0, 1}, 3);
  ASSERT_EQ(app->picking().GetSelected(), (std::set<int>{0, 1}));
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_TRUE(app->picking().GetSelected().empty());
  app->undo_manager()->Undo();
  EXPECT_EQ(app->picking().GetSelected(), (std::set<int>{0, 1}));
  // Delete without any cutting plane changes nothing and is answered.
  EXPECT_TRUE(press(Qt::Key_Delete));
}

TEST_F(ToolStrip, DockAndGroupFolding) {
  // foldRight twice restores the start.
  ASSERT_TRUE(f().rightDock->isVisible());
  f().foldRight->click();
  EXPECT_FALSE(f().rightDock->isVisible());
  EXPECT_FALSE(f().rightDock->property("isActive").toBool());
  EXPECT_EQ(f().foldRight->icon().cacheKey(), app->resources().icon("arrow_left").cacheKey());
  f().foldRight->click();
  EXPECT_TRUE(f().rightDock->isVisible());
  EXPECT_TRUE(f().rightDock->property("isActive").toBool());
  EXPECT_EQ(f().foldRight->icon().cacheKey(), app->resources().icon("arrow_right").cacheKey());
  EXPECT_TRUE(f().foldRight->isEnabled());

  // The left dock folds the same way.
  f().foldLeft->click();
  EXPECT_FALSE(f().leftDock->isVisible());
  f().foldLeft->click();
  EXPECT_TRUE(f().leftDock->isVisible());

  // Both meta-data groups folded let the bottom spacer expand; one unfolded fixes it.
  QLayout* page = f().verticalLayout_7;
  QSpacerItem* spacer = page->itemAt(page->count() - 1)->spacerItem();
  ASSERT_NE(spacer, nullptr);
  f().foldCTI->click();
  EXPECT_TRUE(f().groupCTI->property("foldableVHidden").toBool());
  EXPECT_TRUE(f().foldFrameCTI->isHidden());
  EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  f().foldCemented->click();
  EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  f().foldCTI->click();
  EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_FALSE(f().groupCTI->property("foldableVHidden").toBool());
  f().foldCemented->click();

  // The measuring tool folds the right dock away and disables its button until it ends.
  app->distance_manager()->ToggleMode();
  app->update_dock_folding();
  if (app->distance_manager()->IsActive()) {
    EXPECT_FALSE(f().rightDock->isVisible());
    EXPECT_FALSE(f().foldRight->isEnabled());
    app->distance_manager()->ToggleMode();
    app->update_dock_folding();
  }
  EXPECT_TRUE(f().rightDock->isVisible());
  EXPECT_TRUE(f().foldRight->isEnabled());
}

// Narrower than the strip: the two last buttons go into the overflow menu; one pixel wider
// brings them back.
TEST_F(ToolStrip, StripOverflowsOnNarrowWindows) {
  QMainWindow& window = *services->main_window;
  const QSize before = window.size();
  auto set_available = [&](int available) {
    for (int i = 0; i < 5; ++i) {
      window.resize(available + f().rightDock->width(), window.height());
      QTest::qWait(30);
      if (window.width() - f().rightDock->width() == available) break;
    }
    app->update_dock_folding();
    return window.width() - f().rightDock->width();
  };
  const int needed = Application::widest_tool_strip() + 20;
  ASSERT_GT(needed, 100);
  if (set_available(needed) == needed) {
    EXPECT_TRUE(f().toolReduceButtons->isVisible());
    EXPECT_FALSE(f().toolMeasureDistance->isVisible());
    EXPECT_FALSE(f().toolScreenshot->isVisible());
    EXPECT_FALSE(f().toolReduceButtons->property("foldableVHidden").toBool());
    // The overflow menu's entries follow the buttons' enabled states.
    QMenu* menu = app->overflow_menu();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->isEnabled(), f().toolMeasureDistance->isEnabled());
    EXPECT_EQ(menu->actions()[1]->isEnabled(), f().toolScreenshot->isEnabled());
  }
  if (set_available(needed + 1) == needed + 1) {
    EXPECT_FALSE(f().toolReduceButtons->isVisible());
    EXPECT_TRUE(f().toolMeasureDistance->isVisible());
    EXPECT_TRUE(f().toolScreenshot->isVisible());
    EXPECT_TRUE(f().toolReduceButtons->property("foldableVHidden").toBool());
  }
  window.resize(before);
  QTest::qWait(30);
  app->update_dock_folding();
  EXPECT_TRUE(f().toolScreenshot->isVisible());
}

TEST_F(ToolStrip, TouchpadLeavesOnlyTheThirdEntryChecked) {
  action(f().toolCameraMode, 2)->trigger();
  EXPECT_EQ(checks(f().toolCameraMode), (QList<bool>{false, false, true}));
  EXPECT_TRUE(shows_icon_of(f().toolCameraMode, 2));
  EXPECT_EQ(camera().GetCameraMode(), Camera::Touchpad);
  action(f().toolCameraMode, 1)->trigger();
}

TEST_F(ToolStrip, ScreenshotPathsGetThePngSuffix) {
  struct Case {
    QString chosen, used;
  } const cases[] = {{"/t/a.PNG", "/t/a.PNG"}, {"/t/a.png", "/t/a.png"}, {"/t/a", "/t/a.png"},
                     {"/t/a.jpg", "/t/a.jpg.png"}, {"/t/a.Png", "/t/a.Png"}};
  for (const Case& c : cases) EXPECT_EQ(Application::screenshot_path(c.chosen), c.used);
}

// The screenshot button, its save dialog answered "shot": shot.png of the options' size with
// a box's colour at the centre, and the log line.
TEST_F(ToolStrip, ScreenshotButtonSavesTheViewAtTheOptionsSize) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QTest::qWait(100);
  QTemporaryDir dir;
  app->file_dialog().set_last_path(dir.path(), FileDialog::Kind::Screenshot);
  const QSize size = app->options().getScreenshotSize();
  // Cancelled: no file, no line.
  PaneMark cancelled;
  // The file dialog is answered until it closes, however late it comes up.
  auto answer_file_dialog = [](std::function<void(QFileDialog*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [act] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) act(dialog);
    });
    poll->start(200);
    return std::unique_ptr<QTimer>(poll);
  };
  {
    const auto poll = answer_file_dialog([](QFileDialog* dialog) { dialog->reject(); });
    f().toolScreenshot->click();
  }
  EXPECT_FALSE(cancelled.since().contains("Screenshot"));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  PaneMark mark;
  {
    const auto poll = answer_file_dialog([&](QFileDialog* dialog) {
      // Typed as a user would: selectFile() leaves a focused name field alone.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(dir.filePath("shot"));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    f().toolScreenshot->click();
  }
  const QImage image(dir.filePath("shot.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), size);
  EXPECT_TRUE(mark.since().contains("Screenshot saved to '" + dir.filePath("shot.png") + "'."));
  EXPECT_FALSE(app->gl_widget()->IsScreenshotMode());
  EXPECT_EQ(app->gl_widget()->minimumHeight(), 400);
  // Something of the model (not the white background) lies at the picture's centre.
  const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
  EXPECT_FALSE(centre.red() > 250 && centre.green() > 250 && centre.blue() > 250) << centre.name().toStdString();
}

TEST_F(ToolStrip, AboutTextAndDialog) {
  const QString text = Application::about_text();
  EXPECT_TRUE(text.startsWith("Quorlitex Viewer"));
  EXPECT_TRUE(text.contains("Version 3.016 (April 16, 2025)<br />"));
  EXPECT_TRUE(text.contains("Session Version 80<br />"));
  EXPECT_TRUE(text.contains("Update Code " + QString::number(QuorlitexDeployment::compute_update_code(4, 216), 16).toUpper()));
  bool checked = false;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Info");
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
    auto* label = dialog->findChild<QLabel*>("aboutText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("Session Version 80"));
    checked = true;
    dialog->reject();
  });
  f().actionAbout->trigger();
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// A debug mesh becomes one part "dummy" under the root assembly "Debug Mesh"; a second one,
// also handed over from a worker, replaces the first on the GUI thread.
TEST_F(ToolStrip, DebugMeshReplacesTheFormerOne) {
  using KestGeometryTest::HoledTestSolid;
  KestGeometry::DequeMesh small;
  KestGeometryTest::build_combined_deque_mesh({HoledTestSolid(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(1, 1, 1)))}, small);
  KestGeometry::DequeMesh large;
  KestGeometryTest::build_combined_deque_mesh({HoledTestSolid(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 3, 4)))}, large);
  auto check = [](const KestGeometry::KestMesh& mesh, double xmax) {
    ASSERT_EQ(mesh.m_parts.size(), 1u);
    EXPECT_EQ(mesh.m_parts[0].name, "dummy");
    EXPECT_EQ(mesh.m_parts[0].tag, 100);
    EXPECT_FALSE(mesh.m_parts[0].initialized);
    EXPECT_EQ(mesh.m_parts[0].mesh.m_state, 3);
    ASSERT_EQ(mesh.m_assemblies.size(), 1u);
    EXPECT_EQ(mesh.m_assemblies[0].name(), "Debug Mesh");
    EXPECT_TRUE(mesh.m_assemblies[0].is_root());
    EXPECT_EQ(mesh.m_assemblies[0].children(), (std::vector<KestGeometry::KestAssembly::Child>{{0, false}}));
    ASSERT_EQ(mesh.m_components.size(), 1u);
    EXPECT_EQ(mesh.m_components[0].related_ids.size(), mesh.m_faces.size());
    for (const KestGeometry::kest_Face& face : mesh.m_faces) {
      EXPECT_EQ(face.component, 0);
      EXPECT_EQ(face.part, 0);
    }
    EXPECT_EQ(mesh.current_state(), 3);
    EXPECT_EQ(mesh.m_format_version_a, 80);
    EXPECT_DOUBLE_EQ(mesh.bounding_box().xmax, xmax);
  };
  app->load_debug_mesh(small);
  ASSERT_NE(app->debug_mesh_shown(), nullptr);
  check(*app->debug_mesh_shown(), 1.0);
  // From a worker: nothing changes until the GUI thread takes the mesh over.
  std::thread([&] { quorlitex::debug_mesh_hook()(large); }).join();
  EXPECT_DOUBLE_EQ(app->debug_mesh_shown()->bounding_box().xmax, 1.0);
  QTest::qWait(20);
  check(*app->debug_mesh_shown(), 2.0);
}

class RecordingTracer : public DebugRayTracer {
 public:
  explicit RecordingTracer(std::vector<std::string>& calls) : calls(calls) {}
  void InitializeGL() override { calls.push_back("init"); }
  void ReleaseGL() override { calls.push_back("release"); }
  void ReinitializeGL() override { calls.push_back("reinit"); }
  void Resize(int w, int h) override { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  std::vector<std::string>& calls;
};

// The debug hooks follow the view: resize, then release and rebuild across a suspend.
TEST_F(ToolStrip, DebugHooksFollowTheViewLifeCycle) {
  DebugRayTracing* debug = app->debug_ray_tracing();
  ASSERT_NE(debug, nullptr);
  ASSERT_NE(debug->GetDebugModules(), nullptr);
  std::vector<std::string> calls;
  debug->SetTracer(std::make_unique<RecordingTracer>(calls));
  Widget& view = *app->gl_widget();
  view.makeCurrent();
  view.ReleaseGL();
  view.RestoreGL();
  view.doneCurrent();
  QMainWindow& window = *services->main_window;
  window.resize(window.width() - 10, window.height());
  QTest::qWait(50);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "release");
  EXPECT_EQ(calls[1], "release");  // the rebuild releases first
  EXPECT_EQ(calls[2], "reinit");
  EXPECT_EQ(calls.back().rfind("resize ", 0), 0u);
  debug->Reset();  // the tracer takes no part
  EXPECT_EQ(calls.back().rfind("resize ", 0), 0u);
  window.resize(window.width() + 10, window.height());
  QTest::qWait(30);
  debug->SetTracer(std::make_unique<DebugRayTracer>());
}

TEST(DebugRayTracingTest, ModulesFirstThenTracerAndTheCallOrder) {
  DebugRayTracing debug;
  EXPECT_EQ(debug.GetDebugModules(), nullptr);
  debug.Create();
  ASSERT_NE(debug.GetDebugModules(), nullptr);
  ASSERT_NE(debug.GetTracer(), nullptr);
  std::vector<std::string> calls;
  debug.SetTracer(std::make_unique<RecordingTracer>(calls));
  debug.InitializeGL();
  debug.Resize(640, 360);
  debug.ReleaseGL();
  debug.ReinitializeGL();
  debug.Reset();
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "resize 640x360", "release", "reinit"}));
}

// These two load a session and move the camera: they come last.
// A click on a button with a menu opens the menu at once, under the button, and a click on an
// entry chooses it, as a user picks the display mode; the grid buttons keep their square size.
TEST_F(ToolStrip, ButtonsWithMenusOpenThemOnAClick) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QApplication::processEvents();
  ASSERT_TRUE(f().topDock->isEnabled());
  for (QToolButton* b : std::initializer_list<QToolButton*>{f().toolDisplayMode, f().toolCameraMode, f().toolCameraReset, f().toolCuttingPlane,
                         f().toolHighlight, f().toolSelectionZoom, f().toolColorMode, f().toolCameraProjection,
                         f().toolMacroMode, f().toolCoordinateAxis, f().toolUndo, f().toolRedo}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->size(), QSize(34, 34));
    EXPECT_EQ(b->iconSize(), QSize(25, 25));
  }
  struct Case {
    QToolButton* button;
    int entry;  // clicked in the open menu, or -1 to close it with Escape
  } const cases[] = {
      {f().toolSelection, -1}, {f().toolDisplayMode, 2},      {f().toolColorMode, -1},
      {f().toolCameraMode, -1}, {f().toolCameraReset, -1},    {f().toolCameraProjection, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button->objectName().toStdString());
    ASSERT_TRUE(c.button->isVisible());
    ASSERT_TRUE(c.button->isEnabled());
    QWidget* shown = nullptr;
    QRect shown_at;
    QImage picture;
    QTimer::singleShot(100, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      shown = menu;
      shown_at = menu->geometry();
      picture = menu->grab().toImage();
      if (c.entry < 0) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return;
      }
      QAction* a = menu->actions().at(c.entry);
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
    });
    QTest::mouseClick(c.button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, 2000);
    ASSERT_EQ(shown, c.button->menu());
    // Opened beside the button, and drawn: more than one colour in its picture.
    const QRect button_at(c.button->mapToGlobal(QPoint(0, 0)), c.button->size());
    EXPECT_LE(std::abs(shown_at.top() - button_at.bottom()), 2) << shown_at.top() << " " << button_at.bottom();
    ASSERT_FALSE(picture.isNull());
    const QRgb corner = picture.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; y += 2)
      for (int x = 0; x < picture.width() && !drawn; x += 2) drawn = picture.pixel(x, y) != corner;
    EXPECT_TRUE(drawn);
  }
  EXPECT_EQ(f().comboWireframe->currentText(), "Polygons");
  EXPECT_TRUE(shows_icon_of(f().toolDisplayMode, 2));
  // Back to the display mode at start for the tests after this one.
  Q_EMIT f().toolDisplayMode->triggered(action(f().toolDisplayMode, 1));
}

// Z typed on the 3D view zooms to the selection in every selection mode, nets included (their
// box comes from the shown paths, else from the nets), without an error.
TEST_F(ToolStrip, ZoomToSelectionInEverySelectionMode) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QApplication::processEvents();
  Widget& view = *app->gl_widget();
  const PaneMark mark;
  const SelectionMode modes[] = {SelectionMode::Assembly, SelectionMode::Part, SelectionMode::Component,
                                 SelectionMode::Surface, SelectionMode::ElectricNet};
  for (SelectionMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    app->picking().SetSelection(mode, {0}, 2);
    ASSERT_EQ(app->picking().GetMode(), mode);
    // From far away: every selection lies well inside the view then.
    action(f().toolCameraReset, 0)->trigger();
    for (int i = 0; i < 6; ++i) camera().Zoom(-4, view.width() / 2.0, view.height() / 2.0, view.width(), view.height());
    const Vec3 far = camera().GetPosition();
    const QImage before = view.grabFramebuffer();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Z);
    QApplication::processEvents();
    // The plate's nets hold neither surfaces nor paths: nothing to zoom to, and no error.
    if (mode == SelectionMode::ElectricNet) continue;
    EXPECT_NE(camera().GetPosition(), far);
    EXPECT_NE(view.grabFramebuffer(), before);
  }
  QApplication::processEvents();
  app->picking().SetSelection(SelectionMode::Part, {}, 3);
  action(f().toolCameraReset, 0)->trigger();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_FALSE(mark.since().contains("No Slot Connected")) << mark.since().toStdString();
  EXPECT_FALSE(mark.since().contains("Exception")) << mark.since().toStdString();
}

}  // namespace
}  // namespace quorlitex
