// The cutting-plane panels: the hidden debug box, the list panel and the rotation menu, each
// on a real controller over a session, and the guard that puts a plane back after a failure.
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <numbers>
#include <memory>
#include <stdexcept>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneDebugUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneRotationMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using PlaneVec = KestMath::Vec3Prototype<double>;

// Overrides nothing, so each option keeps the answer of the base class.
class CutPanelOptions final : public QuorlitexCore::OptionsAccess {};

// A window with the program's form, a session whose writes refresh the controller, and the
// model box (0, 0, 0)..(10, 4, 2).
struct CutPanelFixture {
  // Members are built in this order and destroyed in reverse. The controller refers to the
  // session, the slots call the controller, and the factory refers to the window, the resources
  // and the checker, so each must come after what it uses.
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<CutPanelOptions>()};
  QuorlitexCore::CuttingPlaneController planes{active};
  KestEventSystem::Slot<void()> refresher{[this] { planes.refresh(); }};
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  QtFactory factory{&window, *resources, checker};
  // Raised through the counter slot on each change report of the session, which lets a test check
  // how many writes an action caused.
  int notifications = 0;
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  CutPanelFixture() {
    form.setupUi(&window);
    active.changed.connect(refresher);
    active.changed.connect(counter);
    // Answers each request with the same box, whatever visibility state is passed, so that new
    // planes do not depend on a loaded model.
    planes.bounding_box_request.connect(
        std::function<KestMath::BoundingBox(const std::optional<QuorlitexCore::VisibilityState>&)>(
            [](const std::optional<QuorlitexCore::VisibilityState>&) {
              KestMath::BoundingBox box;
              box.extend(PlaneVec(0, 0, 0));
              box.extend(PlaneVec(10, 4, 2));
              return box;
            }));
    // A fixed camera. Its last vector is the world x axis, which a later test expects as the
    // normal of the plane added by "right".
    planes.camera_state_request.connect(std::function<QuorlitexCore::CameraState()>(
        [] { return QuorlitexCore::CameraState{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}}; }));
    // Synchronizing needs write access, which is held only until the constructor returns.
    const QuorlitexCore::WritableSession w = active.write();
    planes.synchronize_with_session(*w);
  }
  // Returns a reference to the session's current state, so a test that compares before and after
  // must take a copy first.
  const QuorlitexCore::CuttingPlaneSnapshot& snapshot() const {
    return active.read().m_session_view.get_visibility_state().cutting_planes;
  }
  // Renames the first planes in order, on a copy that goes back in a single write. More names than
  // planes makes at() throw.
  void name_planes(const std::vector<std::string>& names) {
    QuorlitexCore::CuttingPlaneSnapshot s = snapshot();
    for (std::size_t i = 0; i < names.size(); ++i) s.planes.at(i).name = names[i];
    const QuorlitexCore::WritableSession w = active.write();
    QuorlitexCore::set_cutting_plane_state(*w, s);
  }
};

// ---- debug panel ----

TEST(CuttingPlaneDebugPanel, ButtonsEmitTheirAxesAndTheLockGatesTheCameraButtons) {
  CutPanelFixture f;
  // The panel fills the form's existing group box instead of making its own, and the box starts
  // out hidden.
  CuttingPlaneDebugUI panel(f.window, f.factory, *f.resources);
  QGroupBox* box = f.form.debug_group_box;
  ASSERT_EQ(panel.group_box(), box);
  EXPECT_TRUE(box->isHidden());
  // The row: axes grid, vertical line, lock button, camera-axes grid.
  auto* row = qobject_cast<QHBoxLayout*>(box->layout());
  // Later lines dereference the layout, so the test has to stop here if it has another type.
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count(), 4);
  EXPECT_NE(qobject_cast<QGridLayout*>(row->itemAt(0)->layout()), nullptr);
  EXPECT_NE(qobject_cast<QFrame*>(row->itemAt(1)->widget()), nullptr);
  EXPECT_EQ(row->itemAt(2)->widget()->objectName(), "camera_lock_button");
  auto* camera_grid = qobject_cast<QGridLayout*>(row->itemAt(3)->layout());
  ASSERT_NE(camera_grid, nullptr);

  std::vector<int> axes, camera_axes;
  int locked = 0, unlocked = 0;
  // Each signal fills its own list, so a button that reports through the wrong signal is noticed.
  panel.axisClicked.connect(std::function<void(KestElectrics::CuttingAxis)>([&](auto a) { axes.push_back(a); }));
  panel.cameraAxisClicked.connect(
      std::function<void(KestElectrics::CuttingAxis)>([&](auto a) { camera_axes.push_back(a); }));
  panel.cameraLocked.connect(std::function<void()>([&] { ++locked; }));
  panel.cameraUnlocked.connect(std::function<void()>([&] { ++unlocked; }));
  // Looks for the exact caption, so "x" does not find "-x". The result is null if no button
  // carries it.
  const auto button = [&](const QString& text) -> QToolButton* {
    for (QToolButton* b : box->findChildren<QToolButton*>())
      if (b->text() == text) return b;
    return nullptr;
  };
  struct Case {
    const char* text;
    int value;
    bool camera;
  };
  // For x and y the plain direction has the lower number, x being 1 and -x being 4, but for z it
  // is the other way round: -z is 3 and z is 6. The camera captions use the same numbers, so
  // "near" goes with -z.
  const Case cases[] = {{"-x", 4, false},  {"x", 1, false},    {"-y", 5, false},  {"y", 2, false},
                        {"-z", 3, false},  {"z", 6, false},    {"left", 4, true}, {"right", 1, true},
                        {"down", 5, true}, {"up", 2, true},    {"near", 3, true}, {"far", 6, true}};
  auto* lock = box->findChild<InfoTool*>("camera_lock_button");
  ASSERT_NE(lock, nullptr);
  for (const Case& c : cases)
    if (c.camera) EXPECT_FALSE(button(c.text)->isEnabled()) << c.text;
  // Locking has to come before the loop below, because a disabled button ignores click() and the
  // camera buttons would report nothing.
  lock->click();
  EXPECT_EQ(locked, 1);
  EXPECT_EQ(unlocked, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QToolButton* b = button(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isEnabled());
    b->click();
    // Reads the last entry of the list that this kind of button must have added to.
    EXPECT_EQ((c.camera ? camera_axes : axes).back(), c.value);
  }
  // "-z" and "near" share their grid cell, as do "z" and "far".
  int row_z = 0, column_z = 0, row_near = 0, column_near = 0, span = 0;
  auto* axes_grid = qobject_cast<QGridLayout*>(row->itemAt(0)->layout());
  // The row and column spans do not matter here, so both are written to the same throwaway
  // variable.
  axes_grid->getItemPosition(axes_grid->indexOf(button("-z")), &row_z, &column_z, &span, &span);
  camera_grid->getItemPosition(camera_grid->indexOf(button("near")), &row_near, &column_near, &span, &span);
  EXPECT_EQ(std::make_pair(row_z, column_z), std::make_pair(row_near, column_near));
  // The second click releases the lock: it reports once, leaves the lock count alone and disables
  // the camera buttons again.
  lock->click();
  EXPECT_EQ(locked, 1);
  EXPECT_EQ(unlocked, 1);
  EXPECT_FALSE(button("far")->isEnabled());
}

TEST(CuttingPlaneDebugPanel, WiredToTheControllerItAddsWorldAndCapturedCameraPlanes) {
  CutPanelFixture f;
  CuttingPlaneDebugUI panel(f.window, f.factory, *f.resources);
  // The panel's signals go straight to the controller's slots, so the planes checked below result
  // from clicks alone.
  panel.axisClicked.connect(f.planes.add_axis_plane_slot);
  panel.cameraAxisClicked.connect(f.planes.add_camera_plane_slot);
  panel.cameraLocked.connect(f.planes.capture_camera_frame_slot);
  panel.cameraUnlocked.connect(f.planes.clear_camera_frame_slot);
  QGroupBox* box = f.form.debug_group_box;
  const auto click = [&](const QString& text) {
    for (QToolButton* b : box->findChildren<QToolButton*>())
      if (b->text() == text) b->click();
  };
  click("x");
  // Locking enables the camera buttons and has the controller capture the camera frame, so it must
  // come before "right".
  box->findChild<InfoTool*>("camera_lock_button")->click();
  click("right");
  ASSERT_EQ(f.snapshot().planes.size(), 2u);
  EXPECT_EQ(f.snapshot().planes[0].normal, PlaneVec(1, 0, 0));
  EXPECT_EQ(f.snapshot().planes[1].normal, PlaneVec(1, 0, 0));  // the camera's right is world x
  // Unlocking clears the captured frame, after which its first vector is zero.
  box->findChild<InfoTool*>("camera_lock_button")->click();
  EXPECT_EQ(f.planes.camera_frame().first, PlaneVec(0, 0, 0));
}

// ---- list panel ----

struct CutTreeFixture : CutPanelFixture {
  // Declared in the derived fixture, so the panel is destroyed before the window, session and
  // controller it refers to.
  std::unique_ptr<CuttingPlaneTreeUI> panel;
  bool started_enabled = true;
  int stops = 0;
  CutTreeFixture() {
    panel = std::make_unique<CuttingPlaneTreeUI>(window, active, planes, factory, *resources);
    // Read straight after construction, because the next line overwrites the state that the panel
    // starts with.
    started_enabled = panel->group_box()->isEnabled();
    panel->SetEnabled(true);  // as the program does once parts are validated
    panel->StopSurfacePick.connect(std::function<void()>([this] { ++stops; }));
  }
  QStringList rows() const {
    QStringList out;
    for (int r = 0; r < panel->model()->rowCount(); ++r) out << panel->model()->item(r, 0)->text();
    return out;
  }
  // Gives -1 if no row has that name. Tests look the row up by name because rows are ordered by
  // name and not by plane index.
  int row_of(const QString& name) const { return rows().indexOf(name); }
  // Names in the session's order, which can differ from the sorted order that rows() returns.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : snapshot().planes) out.push_back(p.name);
    return out;
  }
};

TEST(CuttingPlaneListPanel, ReplacesThePlaceholderStartsCollapsedAndListsPlanesByName) {
  CutTreeFixture f;
  // The form's placeholder must be gone, and the panel's own box must sit in the same dock
  // contents.
  EXPECT_EQ(f.window.findChild<QWidget*>("plane_tree_box"), nullptr);
  EXPECT_EQ(f.panel->group_box()->parentWidget(), f.form.leftDockContents);
  EXPECT_TRUE(f.panel->group_box()->is_collapsed());
  EXPECT_FALSE(f.started_enabled);
  EXPECT_EQ(f.panel->group_box()->maximumHeight(), 130);
  EXPECT_EQ(f.panel->surface_pick_button()->toolTip(), "Generate surface-aligned cutting plane");
  EXPECT_FALSE(f.panel->delete_button()->isEnabled());
  f.panel->SetEnabled(false);
  EXPECT_FALSE(f.panel->group_box()->isEnabled());
  f.panel->SetEnabled(true);

  f.planes.add_axis_plane(KestElectrics::PlusX);
  f.planes.add_axis_plane(KestElectrics::PlusY);
  // Plane 0 becomes "Zeta" and plane 1 "Alpha", yet "Alpha" takes row 0. A row number therefore
  // cannot serve as a plane index.
  f.name_planes({"Zeta", "Alpha"});
  EXPECT_EQ(f.rows(), (QStringList{"Alpha", "Zeta"}));
  EXPECT_EQ(f.panel->model()->item(0, 1)->text(), QString());
  // The second column carries only the eye icon, so it has no text and cannot be edited; renaming
  // happens in the name column.
  EXPECT_FALSE(f.panel->model()->item(0, 1)->isEditable());
  EXPECT_TRUE(f.panel->model()->item(0, 0)->isEditable());
  // The active plane (the second, "Alpha") is selected without ending a surface pick.
  EXPECT_EQ(f.stops, 0);
  const QModelIndexList selected = f.panel->tree_view()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].data().toString(), "Alpha");
  EXPECT_TRUE(f.panel->delete_button()->isEnabled());
  EXPECT_TRUE(f.panel->surface_pick_button()->isEnabled());
  f.planes.add_axis_plane(KestElectrics::PlusZ);
  EXPECT_FALSE(f.panel->surface_pick_button()->isEnabled());  // three planes: the shaders' limit
  // Without an active plane the list has no selected row and there is nothing to delete.
  f.planes.deactivate_plane();
  EXPECT_FALSE(f.panel->delete_button()->isEnabled());
  EXPECT_TRUE(f.panel->tree_view()->selectionModel()->selectedRows().isEmpty());
}

TEST(CuttingPlaneListPanel, SelectingClickingAndDeletingGoThroughTheController) {
  CutTreeFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusX);
  f.planes.add_axis_plane(KestElectrics::PlusY);
  f.planes.start_surface_pick_mode();
  ASSERT_TRUE(f.planes.is_surface_pick_mode());
  // Selecting a row ends the surface pick first and makes its plane active.
  f.panel->tree_view()->selectionModel()->select(f.panel->model()->index(f.row_of("Cutting Plane 0"), 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_FALSE(f.planes.is_surface_pick_mode());
  EXPECT_GE(f.stops, 1);
  EXPECT_EQ(f.snapshot().active_plane, std::optional<int>(1));
  EXPECT_FALSE(f.snapshot().active_plane_offset.has_value());

  // The eye column toggles, the name column only stops a pick.
  const int row = f.row_of("Cutting Plane 1");
  // No pick is running by now, yet each of the three clicks below must still raise the stop signal
  // once.
  const int stops = f.stops;
  f.panel->OnClicked(f.panel->model()->index(row, 1));
  EXPECT_TRUE(f.snapshot().planes[1].hidden);
  // The row is looked up again because a toggle writes to the session, which can rebuild the list.
  f.panel->OnClicked(f.panel->model()->index(f.row_of("Cutting Plane 1"), 1));
  EXPECT_FALSE(f.snapshot().planes[1].hidden);
  f.panel->OnClicked(f.panel->model()->index(f.row_of("Cutting Plane 1"), 0));
  EXPECT_FALSE(f.snapshot().planes[1].hidden);
  EXPECT_EQ(f.stops, stops + 3);

  // Clearing the selection clears the active plane; the delete button removes the active one.
  f.panel->tree_view()->selectionModel()->clearSelection();
  EXPECT_FALSE(f.snapshot().active_plane.has_value());
  EXPECT_FALSE(f.panel->delete_button()->isEnabled());
  // Activating through the controller must bring the delete button back. The click then removes
  // plane 1 and leaves "Cutting Plane 0".
  f.planes.activate_plane(1);
  ASSERT_TRUE(f.panel->delete_button()->isEnabled());
  f.panel->delete_button()->click();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Cutting Plane 0"}));
  EXPECT_EQ(f.rows(), (QStringList{"Cutting Plane 0"}));
}

TEST(CuttingPlaneListPanel, RowsNamingNoPlaneChangeNothingAndLog) {
  CutTreeFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusX);
  // Clears the selection first, so that selecting the row further down is a real change and would
  // set an active plane if the name were found.
  f.panel->tree_view()->selectionModel()->clearSelection();
  ASSERT_FALSE(f.snapshot().active_plane.has_value());
  // A row the list still shows while its plane is gone (the list is not rebuilt during a pick).
  f.panel->model()->blockSignals(true);
  // The model's signals are blocked around this line, because a reported change would count as a
  // rename typed by the user.
  f.panel->model()->item(0, 0)->setText("Gone");
  f.panel->model()->blockSignals(false);
  // Has to be a copy: snapshot() returns a reference, which would compare the session with itself.
  const QuorlitexCore::CuttingPlaneSnapshot before = f.snapshot();
  testing::ScopedRecordingLogger logger({L"QuorlitexCore_View3D", L"QuorlitexGUI"});
  // Column 1 would toggle the visibility, but "Gone" names no plane, so nothing may change.
  f.panel->OnClicked(f.panel->model()->index(0, 1));
  f.panel->tree_view()->selectionModel()->select(f.panel->model()->index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.snapshot(), before);
  // The click and the selection fail separately, so at least one message from each is expected.
  EXPECT_GE(logger->texts().size(), 2u);
}

TEST(CuttingPlaneListPanel, RenamingToATakenNameAppendsTheFirstFreeNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> planes;
    std::string edited;
    std::string typed;
    std::vector<std::string> expected;
  };
  // A suffix is added only if another plane has the typed name. With "Top" and "Top(1)" taken, "B"
  // becomes "Top(2)"; a plane that keeps its own name does not clash with itself and stays "B".
  const Case cases[] = {
      {"free name", {"A", "B"}, "A", "C", {"C", "B"}},
      {"taken once", {"A", "Top"}, "A", "Top", {"Top(1)", "Top"}},
      {"taken twice", {"Top", "Top(1)", "B"}, "B", "Top", {"Top", "Top(1)", "Top(2)"}},
      {"own name", {"A", "B"}, "B", "B", {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutTreeFixture f;
    // Adds as many planes as there are names; name_planes then replaces the default names in one
    // write.
    for (std::size_t i = 0; i < c.planes.size(); ++i) f.planes.add_axis_plane(KestElectrics::PlusX);
    f.name_planes(c.planes);
    f.planes.activate_plane(int(std::find(c.planes.begin(), c.planes.end(), c.edited) - c.planes.begin()));
    // When a change is reported the item already holds the typed text, so the panel has to know
    // the old name beforehand.
    ASSERT_EQ(f.panel->selected_name(), c.edited);
    // Taken after the set-up, so only the change reports caused by the edit are counted, and there
    // must be exactly one.
    const int before = f.notifications;
    QStandardItem* item = f.panel->model()->item(f.row_of(QString::fromStdString(c.edited)), 0);
    if (c.typed == c.edited)
      f.panel->OnItemChanged(item);  // the model reports no change for the same text
    else
      item->setText(QString::fromStdString(c.typed));
    EXPECT_EQ(f.names(), c.expected);
    EXPECT_EQ(f.notifications, before + 1);  // also when nothing changed
  }
}

TEST(CuttingPlaneListPanel, SurfacePickButtonStartsAndTheControllerEndUnchecksIt) {
  CutTreeFixture f;
  int started = 0;
  f.panel->SurfacePickStarted.connect(std::function<void()>([&] { ++started; }));
  f.panel->surface_pick_button()->click();
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(f.planes.is_surface_pick_mode());
  // The list is not rebuilt while a pick runs.
  f.planes.add_axis_plane(KestElectrics::PlusX);
  EXPECT_TRUE(f.rows().isEmpty());
  // Ends the pick from the controller's side. The button must follow by itself, and the list is
  // rebuilt with the plane added meanwhile.
  f.planes.pick_surface(f.active.read(), true, -1, {0, 0, 0}, true);
  EXPECT_FALSE(f.planes.is_surface_pick_mode());
  EXPECT_FALSE(f.panel->surface_pick_button()->isChecked());
  EXPECT_EQ(f.rows(), (QStringList{"Cutting Plane 0"}));
  // Unchecking by hand stops the pick.
  f.panel->surface_pick_button()->click();
  ASSERT_TRUE(f.planes.is_surface_pick_mode());
  f.panel->surface_pick_button()->click();
  EXPECT_FALSE(f.planes.is_surface_pick_mode());
}

TEST(CuttingPlaneListPanel, HoveringTheEyeShowsTheFullIconOnlyOnTheHoveredRow) {
  CutTreeFixture f;
  f.planes.add_axis_plane(KestElectrics::PlusX);
  f.planes.add_axis_plane(KestElectrics::PlusY);
  // One shown and one hidden plane put both kinds of eye icon into the list.
  f.planes.set_plane_hidden(1, true);
  // The cache key identifies the icon's data, so equal keys mean the very same icon and not one
  // that merely looks alike.
  const auto key = [&](int row) { return f.panel->model()->item(row, 1)->icon().cacheKey(); };
  const qint64 dimmed_shown = key(0), dimmed_hidden = key(1);
  const qint64 full_shown = f.resources->icon("visibility_shown").cacheKey();
  const qint64 full_hidden = f.resources->icon("visibility_hidden").cacheKey();
  EXPECT_NE(dimmed_shown, full_shown);
  EXPECT_NE(dimmed_shown, dimmed_hidden);
  f.panel->OnHovered(f.panel->model()->index(0, 1));
  EXPECT_EQ(key(0), full_shown);
  EXPECT_EQ(key(1), dimmed_hidden);
  // Moving from one row to the next has to do two things: dim the icon of the row left behind and
  // show the full one on the new row.
  f.panel->OnHovered(f.panel->model()->index(1, 1));
  EXPECT_EQ(key(0), dimmed_shown);
  EXPECT_EQ(key(1), full_hidden);
  f.panel->OnHovered(f.panel->model()->index(1, 0));  // the name column: no full icon
  EXPECT_EQ(key(1), dimmed_hidden);
}

// ---- rotation menu ----

struct CutMenuFixture : CutPanelFixture {
  QWidget view;
  int flips = 0, commits = 0;
  std::vector<int> previews;
  RotationMenuOperations operations;
  CutMenuFixture() {
    view.resize(400, 300);
    view.show();
    planes.add_axis_plane(KestElectrics::PlusZ);
    // The preview below passes only an angle, so the controller must already have an active plane
    // and a selected ring.
    planes.select_gizmo_ring(3);
    // Each operation counts its call and passes it on to the real controller, so tests can check
    // both the number of calls and the effect on the plane. The lambdas hold this, so the fixture
    // must not be copied or moved.
    operations.flip = [this] {
      ++flips;
      planes.flip_active_plane();
    };
    operations.preview = [this](int v) {
      previews.push_back(v);
      planes.rotate_active_plane(v);
    };
    operations.commit = [this] {
      ++commits;
      planes.finish_plane_edit();
    };
  }
  // Opens the menu for one ring and returns how it ended. drive runs with the open menu and has to
  // end it itself, for example by closing it or pressing Escape or Enter.
  RotationMenuResult show(int ring, const std::function<void(QMenu&)>& drive) {
    KestRendering::MouseEventData event;
    event.x = 0.5;
    event.y = 0.5;
    return ShowCuttingPlaneRotationMenu(operations, view, &window, event, ring, {},
                                        [&](QWidget& menu) { drive(static_cast<QMenu&>(menu)); });
  }
};

// Writes a separator as "|" and keeps other texts as they are, so entries without a caption show
// up as empty strings.
QStringList cut_menu_texts(QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("|") : a->text());
  return out;
}

TEST(CuttingPlaneRotationMenu, RingKindsDecideTheEntries) {
  struct Case {
    int ring;
    QStringList entries;  // texts of the plain actions, "|" for a separator
  };
  // Rings 3 and 4 offer the flip, a separator and two entries without text; ring 5 has only the
  // two entries without text.
  const Case cases[] = {{3, {"Flip 180", "|", "", ""}}, {4, {"Flip 180", "|", "", ""}}, {5, {"", ""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    CutMenuFixture f;
    QStringList seen;
    EXPECT_EQ(f.show(c.ring, [&](QMenu& m) {
      seen = cut_menu_texts(m);
      // Closing without a choice counts as a dismissal.
      m.close();
    }),
              RotationMenuResult::Dismissed);
    EXPECT_EQ(seen, c.entries);
  }
  CutMenuFixture f;
  bool opened = false;
  // Ring 2 has no menu, so the callback must not run and the result says so.
  EXPECT_EQ(f.show(2, [&](QMenu&) { opened = true; }), RotationMenuResult::NoMenu);
  EXPECT_FALSE(opened);
}

TEST(CuttingPlaneRotationMenu, TypingNinetyAndEnterCommitsOnceAndCloses) {
  CutMenuFixture f;
  const PlaneVec before = f.snapshot().planes[0].normal;
  const auto result = f.show(3, [&](QMenu& m) {
    auto* spin = m.findChild<QSpinBox*>("rotation_angle");
    // A failed ASSERT leaves only this lambda, not the whole test, but that keeps the lines below
    // from using a null pointer.
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), -180);
    EXPECT_EQ(spin->maximum(), 180);
    // Selects the existing text first, so that "90" replaces it instead of being added to it.
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, "90");
    QTest::keyClick(spin, Qt::Key_Return);
  });
  EXPECT_EQ(result, RotationMenuResult::SpinBox);
  // Typing can preview each keystroke, 9 before 90, so only the last preview is checked.
  EXPECT_EQ(f.previews.back(), 90);
  // Enter both finishes the typing and closes the menu, but the edit must be committed once, not
  // once for each.
  EXPECT_EQ(f.commits, 1);
  ASSERT_EQ(f.snapshot().planes.size(), 1u);
  const PlaneVec after = f.snapshot().planes[0].normal;
  EXPECT_NEAR(PlaneVec::dot(before, after), 0.0, 1e-9);  // turned a quarter
  EXPECT_FALSE(f.planes.is_interaction_locked());
}

TEST(CuttingPlaneRotationMenu, DismissingAfterThirtyCommitsAndZeroReenablesTheFlip) {
  CutMenuFixture f;
  const PlaneVec before = f.snapshot().planes[0].normal;
  EXPECT_EQ(f.show(4, [&](QMenu& m) {
    auto* spin = m.findChild<QSpinBox*>("rotation_angle");
    spin->setValue(30);
    // A pending rotation disables the flip entry.
    EXPECT_FALSE(m.actions()[0]->isEnabled());
    QTest::keyClick(&m, Qt::Key_Escape);
  }),
            RotationMenuResult::Dismissed);
  // Leaving with Escape keeps the previewed turn: the result is a dismissal, yet the 30 degrees
  // are committed.
  EXPECT_EQ(f.commits, 1);
  // Unit normals that are 30 degrees apart have the dot product cos(30°), about 0.866.
  EXPECT_NEAR(PlaneVec::dot(before, f.snapshot().planes[0].normal), std::cos(std::numbers::pi / 6), 1e-9);

  CutMenuFixture g;
  const PlaneVec start = g.snapshot().planes[0].normal;
  EXPECT_EQ(g.show(3, [&](QMenu& m) {
    auto* spin = m.findChild<QSpinBox*>("rotation_angle");
    // Goes to both ends of the range before returning to zero, so the flip is checked after real
    // previews and not on an untouched menu.
    spin->setValue(-180);
    spin->setValue(181);  // clamped by the spin box
    EXPECT_EQ(spin->value(), 180);
    spin->setValue(0);
    QAction* flip = m.actions()[0];
    EXPECT_TRUE(flip->isEnabled());
    // Makes the flip the current entry so that Enter triggers it, as with keyboard use.
    m.setActiveAction(flip);
    QTest::keyClick(&m, Qt::Key_Return);
  }),
            RotationMenuResult::Flip);
  EXPECT_EQ(g.flips, 1);
  // An angle of zero leaves nothing to commit, so the flip is the only operation that ends this
  // menu.
  EXPECT_EQ(g.commits, 0);
  // The zero preview left nothing pending, the flip turned the plane over.
  EXPECT_NEAR(PlaneVec::dot(start, g.snapshot().planes[0].normal), -1.0, 1e-9);
}

TEST(CuttingPlaneRotationMenu, AFailingStepEndsAtTheGuardAndPutsThePlaneBack) {
  CutMenuFixture f;
  // With a second plane present, taking the active one out for editing leaves exactly one in the
  // session, which the failing preview checks.
  f.planes.add_axis_plane(KestElectrics::PlusX);
  f.planes.activate_plane(0);
  f.planes.select_gizmo_ring(3);
  const QuorlitexCore::CuttingPlaneSnapshot before = f.snapshot();
  // The preview fails after the edit took the active plane out of the session.
  f.operations.preview = [&f](int v) {
    f.planes.rotate_active_plane(v);
    ASSERT_EQ(f.snapshot().planes.size(), 1u);
    throw std::runtime_error("preview failed");
  };
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  // The exception leaves show() before the assignment below, so this starting value is still there
  // at the end.
  RotationMenuResult result = RotationMenuResult::NoMenu;
  // The guard catches the exception, puts the plane back and returns false, so the test itself
  // sees no throw.
  const bool finished = run_cutting_plane_menu(f.planes, [&] {
    result = f.show(3, [&](QMenu& m) { m.findChild<QSpinBox*>("rotation_angle")->setValue(45); });
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(result, RotationMenuResult::NoMenu);
  EXPECT_EQ(f.commits, 0);
  // The whole snapshot is compared, so the order of the planes and the active one must be restored
  // too, not just the normal.
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_FALSE(f.planes.is_interaction_locked());
  // A zero normal means that no preview plane is left over.
  EXPECT_EQ(f.planes.preview_plane().normal, PlaneVec(0, 0, 0));
  bool logged = false;
  // The exception's text has to appear in some logged message; its position and the words around
  // it do not matter.
  for (const auto& t : logger->texts()) logged = logged || t.find(L"preview failed") != std::wstring::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace quorlitex
