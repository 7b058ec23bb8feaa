// The distance measuring mode driven through its handlers and the panel's widgets: entering
// and leaving, Escape, picking with snapping, highlights, titles, heavy computations under a
// progress observer, the kind menus' allowed pairs and the polyline point list.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMatrix4x4>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/progress/ProgressObserver.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using Vec3 = KestMath::Vec3Prototype<double>;
using K = QuorlitexCore::DistanceElementKind;
using QuorlitexCore::kMeasureNoDistance;
using St = DistanceSelectionState;

// Runs the job on the calling thread; `cancel` sets the cancel flag before it runs.
class DmInlineObserver final : public KestUtil::ProgressObserver {
 public:
  DmInlineObserver(Job job, bool cancel) : KestUtil::ProgressObserver(1, std::move(job), nullptr), cancel(cancel) {}
  // The cancel flag is raised before the job runs, so the job still runs once and can notice it.
  // Cancelled wins over whatever finish state the job left, and a job that ends without setting a
  // finish state counts as Failed.
  KestUtil::FinishState execute() override {
    if (cancel) cancel_state().set_cancelled();
    job_(*this);
    if (cancel_state().is_cancelled()) return KestUtil::FinishState::Cancelled;
    return finish_state().value_or(KestUtil::FinishState::Failed);
  }
  // The job already runs on the calling thread, so there is nothing to hand over and both
  // interrupts call f on the spot.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}

 private:
  bool cancel;
};

// Keeps a record of each observer asked for, so a test can tell from runs.size() how many heavy
// computations were started. The observer gets the cancel flag as it stands at creation; changing
// the flag later affects only later computations.
class DmRecordingFactory final : public KestUtil::ProgressObserverFactory {
 public:
  std::unique_ptr<KestUtil::ProgressObserver> create(std::wstring title, std::int32_t levels, std::int32_t mode,
                                                     bool cancellable, KestUtil::ProgressObserver::Job job,
                                                     KestUtil::ProgressObserver::Job) override {
    runs.push_back({title, levels, mode, cancellable});
    return std::make_unique<DmInlineObserver>(std::move(job), cancel);
  }
  struct Run {
    std::wstring title;
    int levels, mode;
    bool cancellable;
  };
  std::vector<Run> runs;
  bool cancel = false;
};

// Cube A [0,5]^3 (component 0), cube B [9,14]x[0,5]^2 (component 1), 4 apart, and cube A's part
// again at [25,30]x[0,5]^2, turned (component 2); net 0 holds
// B's surfaces. Every side is one quad face. The camera maps y to the screen with `zoom`.
struct DistanceFixture {
  // Members are destroyed in reverse order, so the tool and the picking go before the session, the
  // form and the window that they hold raw pointers to. Keep the two last among the objects.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  QMainWindow window;
  Ui::Window form;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  std::shared_ptr<DmRecordingFactory> factory = std::make_shared<DmRecordingFactory>();
  std::unique_ptr<Picking> picking;
  std::unique_ptr<DistanceManager> tool;
  // The hooks capture this and read step, alt, zoom and locale at each call, so a test can change
  // them after construction.
  int step = 5;
  bool alt = false;
  float zoom = 0.1f;
  QLocale locale = QLocale::c();
  int mode_changes = 0;

  DistanceFixture() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    QuorlitexCoreTest::MeasureModel model;
    model.add(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(5, 5, 5), KestGeometryTest::FaceStyle::Polygons));
    model.add(KestGeometryTest::make_box(Vec3(9, 0, 0), Vec3(14, 5, 5), KestGeometryTest::FaceStyle::Polygons));
    // Component 2 places cube A's part turned a quarter about z and moved to x 25..30.
    KestMath::Transformation turn = QuorlitexCoreTest::measure_translation(30, 0, 0);
    // A part point (x, y, z) lands at (30 - y, x, z). The corner (5, 5, 5) therefore lands at (25,
    // 5, 5), and the y range 0..5 becomes the x range 30..25.
    turn(0, 0) = 0;
    turn(0, 1) = -1;
    turn(1, 0) = 1;
    turn(1, 1) = 0;
    model.place_again(0, turn);
    session->m_model = std::move(model.mesh);
    // The net is filled after the model has moved into the session, because the loop below reads
    // the surface ids of component 1 from there.
    auto& nets = session->current_domain().electric_nets().nets();
    KestElectrics::ElectricNet& net = nets.emplace_back(KestElectrics::ConductiveElementList{});
    for (int g : session->m_model.m_components[1].surface_ids) net.add_global_brep(g);
    // The local session pointer is empty after this move; from here on the session is reached
    // through active.
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    form.setupUi(&window);
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
    tool = std::make_unique<DistanceManager>(&form, undo, factory);
    DistanceManager::Hooks hooks;
    hooks.session = active.get();
    hooks.picking = picking.get();
    hooks.workflow_step = [this] { return step; };
    hooks.uses_face_ids = [] { return false; };
    hooks.alt_held = [this] { return alt; };
    // An identity matrix with x and y scaled: at zoom 0.1 one model unit covers 0.1
    // normalised-device units. There is no perspective, so depth does not change that scale.
    hooks.view_projection = [this] {
      QMatrix4x4 m;
      m(0, 0) = zoom;
      m(1, 1) = zoom;
      return m;
    };
    hooks.camera_up = [] { return Vec3(0, 1, 0); };
    hooks.locale = [this] { return locale; };
    hooks.mode_changed = [this] { ++mode_changes; };
    tool->SetHooks(hooks);
    tool->BuildPanel();
  }

  const KestGeometry::KestMesh& mesh() const { return active->read().m_model; }
  // Turns a component and the number of one of its surfaces into the global surface id, which is
  // what Pick takes.
  int brep(int component, int surface) const {
    return mesh().m_components[static_cast<std::size_t>(component)].surface_ids[static_cast<std::size_t>(surface)];
  }
  // The global surface of a component whose part face has this outward normal.
  int side(int component, const Vec3& normal) const {
    // The normal is compared in part coordinates, without the component's placement, so a turned
    // component needs the normal from before its turn. Looking at the first face is enough because
    // a side is one face. The part's surface s must match entry s of surface_ids; -1 means that no
    // side fits.
    const auto& ids = mesh().m_components[static_cast<std::size_t>(component)].surface_ids;
    const auto& part = mesh().m_parts[static_cast<std::size_t>(mesh().m_components[static_cast<std::size_t>(component)].part_index)];
    for (std::size_t s = 0; s < part.mesh.m_surfaces.size(); ++s) {
      const int f = *part.mesh.m_surfaces[s].faces.begin();
      if ((part.mesh.m_faces[static_cast<std::size_t>(f)].normal - normal).length() < 1e-9) return ids[s];
    }
    return -1;
  }
  // Positions used by the tests: 0 point, 1 edge, 2 line, 3 surface, 4 component, 5 electric net,
  // 7 polyline.
  QAction* kind_action(int element, int position) const {
    return (element == 0 ? tool->FirstKindMenu() : tool->SecondKindMenu())->actions().at(position);
  }
  // Emits the button's signal instead of triggering the action. The handler is reached even for a
  // disabled action, and Qt does not toggle the check mark itself, so the check marks seen
  // afterwards are the tool's own doing.
  void choose(int element, int position) {
    QToolButton* b = element == 0 ? form.distanceFirstMenu : form.distanceSecondMenu;
    Q_EMIT b->triggered(kind_action(element, position));
  }
  QString label() const { return form.distanceLabel->text(); }
  QStringList titles() const {
    QStringList t;
    tool->GetModeTitle(t);
    return t;
  }
  QStringList rows() const {
    QStringList out;
    auto* model = static_cast<QStandardItemModel*>(tool->PointListView()->model());
    for (int r = 0; r < model->rowCount(); ++r) out << model->item(r)->text();
    return out;
  }
  // Rows are added one at a time after clearing, so for two rows the tool first sees a single
  // selected row and then both. It has to take back whatever it showed for the single row.
  void select_rows(std::initializer_list<int> rows) {
    QTreeView* v = tool->PointListView();
    v->clearSelection();
    for (int r : rows)
      v->selectionModel()->select(v->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // A click at a raw point (Alt held) on something.
  void place(const Vec3& p) {
    // The hook reads alt while Pick runs, so it must be set before the call. It is false
    // afterwards whatever it was before; a test that hovers with Alt sets it again after placing
    // points.
    alt = true;
    tool->Pick({0}, 0, p, true);
    alt = false;
  }
};

TEST(DistanceMode, EnteringAndLeavingBlocksUndoAndRestoresTheSelectionMode) {
  DistanceFixture f;
  f.picking->SetSelection(SelectionMode::Component, {1}, 3);
  EXPECT_TRUE(f.titles().isEmpty());
  Q_EMIT f.form.distanceCancel->clicked();  // the panel's cancel enters too when off
  EXPECT_TRUE(f.tool->IsActive());
  EXPECT_FALSE(f.tool->IsSelecting());
  EXPECT_TRUE(f.undo->IsBlocked());
  // Entering switches to surface selection and drops the component selected before, so that the
  // highlights belong to the measurement.
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Surface);
  EXPECT_TRUE(f.picking->GetSelected().empty());
  EXPECT_EQ(f.titles(), QStringList{"Distance Mode"});
  EXPECT_EQ(f.label(), "-");
  // StepBack tells what it ended: 2 when it left the mode, 1 when it stopped a running pick, and 0
  // when the mode was already off.
  EXPECT_EQ(f.tool->StepBack(), 2);
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Component);
  // Only the selection mode comes back; component 1, selected before entering, does not.
  EXPECT_TRUE(f.picking->GetSelected().empty());
  EXPECT_EQ(f.tool->StepBack(), 0);
  // One call for entering and one for leaving. The last StepBack, which found the mode off,
  // reports nothing.
  EXPECT_EQ(f.mode_changes, 2);
}

TEST(DistanceMode, ResetWhileOnLiftsTheUndoBlockAndRestoresTheSelectionMode) {
  DistanceFixture f;
  f.picking->SetSelection(SelectionMode::Component, {}, 3);
  f.tool->ToggleMode();
  // Starts a pick, so the reset below happens in the middle of one and also has to turn the first
  // kind back from component to point.
  f.choose(0, 4);
  ASSERT_TRUE(f.undo->IsBlocked());
  f.tool->Reset();
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Component);
  EXPECT_EQ(f.tool->Measurement().first.kind, K::Point);
  EXPECT_EQ(f.tool->SavedSelectionMode(), 0);
  // A reset while off touches neither.
  f.undo->SetBlocked(true);
  f.tool->Reset();
  // This block was not set by the tool, so a reset while the mode is off must leave it in place.
  EXPECT_TRUE(f.undo->IsBlocked());
}

TEST(DistanceMode, ComponentsAreComputedOnClickUnderTheProgressDialog) {
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 4);
  EXPECT_EQ(f.tool->State(), St::SelectingFirst);
  EXPECT_TRUE(f.form.distanceFirst->isChecked());
  EXPECT_EQ(f.titles(), QStringList{"Distance Mode: Select Component"});
  // A hover previews the pick without the heavy computation.
  f.tool->Pick({f.brep(0, 0)}, f.brep(0, 0), {2.5, 2.5, 5}, false);
  // The surface under the cursor is translated to its component, so the id is the component index
  // 0 and not the surface id passed in.
  EXPECT_EQ(f.tool->Measurement().first.id, 0);
  EXPECT_EQ(f.tool->State(), St::SelectingFirst);
  // The click ends the pick, but with no second element there is nothing to compute yet.
  f.tool->Pick({f.brep(0, 0)}, f.brep(0, 0), {2.5, 2.5, 5}, true);
  EXPECT_EQ(f.tool->State(), St::Idle);
  f.choose(1, 4);
  f.tool->Pick({f.brep(1, 2)}, f.brep(1, 2), {11.5, 2.5, 5}, true);
  // A single run proves that neither the hover nor the first click started a computation; only the
  // click completing the pair did.
  ASSERT_EQ(f.factory->runs.size(), 1u);
  EXPECT_EQ(f.factory->runs[0].title, L"Computing Distance");
  EXPECT_TRUE(f.factory->runs[0].cancellable);
  EXPECT_DOUBLE_EQ(f.tool->Measurement().distance, 4.0);
  EXPECT_EQ(f.label(), "4.000000 mm");
  // Only x is checked: the sides x = 5 and x = 9 are parallel and cover each other, so many point
  // pairs are equally near and y and z may be any of them.
  EXPECT_DOUBLE_EQ(f.tool->Measurement().first.point.x, 5.0);
  EXPECT_DOUBLE_EQ(f.tool->Measurement().second.point.x, 9.0);
  // Two components: highlighted whole.
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Component);
  EXPECT_EQ(f.picking->GetSelected(), (std::set<int>{0, 1}));
  // Escape while picking the second element again restores the pair and its distance.
  Q_EMIT f.form.distanceSecond->clicked();
  EXPECT_EQ(f.tool->State(), St::SelectingSecond);
  f.tool->Pick({}, -1, {}, false);
  // Hovering over nothing empties the second element for the moment. The pair from before this
  // pick must have been kept, or Escape could not bring it back.
  EXPECT_EQ(f.tool->Measurement().second.id, -1);
  EXPECT_EQ(f.tool->StepBack(), 1);
  EXPECT_EQ(f.tool->Measurement().second.id, 1);
  EXPECT_EQ(f.label(), "4.000000 mm");
  EXPECT_EQ(f.tool->StepBack(), 2);
  EXPECT_FALSE(f.undo->IsBlocked());
}

TEST(DistanceMode, CancelledOrEmptyPicksShowNoResult) {
  DistanceFixture f;
  f.factory->cancel = true;
  f.tool->ToggleMode();
  f.choose(0, 4);
  f.tool->Pick({f.brep(0, 0)}, f.brep(0, 0), {}, true);
  f.choose(1, 4);
  f.tool->Pick({f.brep(1, 0)}, f.brep(1, 0), {}, true);
  // The computation was requested once and then cancelled; the pair stays picked but has no
  // distance.
  EXPECT_EQ(f.factory->runs.size(), 1u);
  EXPECT_EQ(f.tool->Measurement().distance, kMeasureNoDistance);
  EXPECT_EQ(f.label(), "-");
  // A click on empty space while picking a surface empties it.
  f.factory->cancel = false;
  // With cancelling switched off again, the missing result below comes from the empty pick.
  f.choose(1, 3);
  f.tool->Pick({}, -1, {}, true);
  EXPECT_EQ(f.tool->Measurement().second.id, -1);
  EXPECT_EQ(f.tool->State(), St::Idle);
  EXPECT_EQ(f.label(), "-");
}

TEST(DistanceMode, ASurfaceAndAComponentHighlightTheComponentBySurfaces) {
  DistanceFixture f;
  f.tool->ToggleMode();
  // The side of cube B at x = 9, which looks towards cube A.
  const int facing = f.side(1, {-1, 0, 0});
  ASSERT_NE(facing, -1);
  f.choose(0, 3);
  f.tool->Pick({facing}, facing, {9, 2.5, 2.5}, true);
  EXPECT_EQ(f.tool->Measurement().first.id, facing);
  f.choose(1, 4);
  f.tool->Pick({f.brep(0, 1)}, f.brep(0, 1), {}, true);
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Surface);
  // The measurement mixes a single surface with a whole component, so the component is shown
  // through its own surfaces: the six of cube A plus the facing one, seven ids in all.
  std::set<int> expected(f.mesh().m_components[0].surface_ids.begin(), f.mesh().m_components[0].surface_ids.end());
  expected.insert(facing);
  EXPECT_EQ(f.picking->GetSelected(), expected);
  EXPECT_DOUBLE_EQ(f.tool->Measurement().distance, 4.0);
}

TEST(DistanceMode, PointSnapping) {
  // zoom 0.1: the point tolerance is 0.5 model units; corner (5,5,5) of cube A, edge along z
  // at x = y = 5.
  struct Case {
    const char* name;
    Vec3 cursor;
    bool alt;
    // -1 stands for no surface under the cursor; any other value makes the test use surface 0 of
    // cube A.
    int id;
    Vec3 expected;
    bool empty;
  };
  // Against the tolerance of 0.5: (4.9, 4.9, 4.9) is about 0.17 from the corner; (4.8, 4.8, 2.5)
  // is about 0.28 from the edge but over 2.5 from its corners; the face's centre is 2.5 from the
  // nearest edge, so it stays where it is.
  const std::vector<Case> cases = {
      {"near the corner", {4.9, 4.9, 4.9}, false, 0, {5, 5, 5}, false},
      {"beside the edge, far from corners", {4.8, 4.8, 2.5}, false, 0, {5, 5, 2.5}, false},
      {"on the face, away from edges", {2.5, 2.5, 5}, false, 0, {2.5, 2.5, 5}, false},
      {"Alt takes the raw point", {4.9, 4.9, 4.9}, true, 0, {4.9, 4.9, 4.9}, false},
      {"nothing under the cursor", {2.5, 2.5, 5}, false, -1, {}, true},
  };
  for (const Case& c : cases) {
    DistanceFixture f;
    f.tool->ToggleMode();
    f.choose(0, 0);
    f.alt = c.alt;
    std::set<int> around;
    for (int s = 0; s < 6; ++s) around.insert(f.brep(0, s));
    // All six sides are passed as surfaces around the cursor, even when none is hit. The last case
    // shows that nearby surfaces alone do not give a point.
    f.tool->Pick(around, c.id == -1 ? -1 : f.brep(0, 0), c.cursor, false);
    const auto& e = f.tool->Measurement().first;
    if (c.empty) {
      EXPECT_EQ(e.id, -1) << c.name;
      continue;
    }
    // For a point or an edge the id is no index: 1 means that it is set and -1 that it is empty.
    ASSERT_EQ(e.id, 1) << c.name;
    EXPECT_NEAR((e.point - c.expected).length(), 0.0, 1e-9) << c.name;
  }
}

TEST(DistanceMode, SnappingOnAPlacedPartIsSearchedInPartCoordinatesAndPlacedBack) {
  // Corner (5,5,5) of the part lies at (25,5,5) in the world; its edge along z at x = 25,
  // y = 5.
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 0);
  std::set<int> around;
  for (int s = 0; s < 6; ++s) around.insert(f.brep(2, s));
  // In part coordinates this cursor is (4.9, 4.9, 4.9), about 0.17 from the corner. Searched
  // without undoing the placement, x = 25.1 would lie far outside the part's 0..5.
  f.tool->Pick(around, f.brep(2, 0), {25.1, 4.9, 4.9}, false);
  EXPECT_NEAR((f.tool->Measurement().first.point - Vec3(25, 5, 5)).length(), 0.0, 1e-9);
  f.choose(0, 1);
  f.tool->Pick(around, f.brep(2, 0), {25.05, 4.95, 2.5}, false);
  const auto& e = f.tool->Measurement().first;
  ASSERT_EQ(e.id, 1);
  // The two ends may come in either order, so both are tested for the x and y they share and z is
  // left open.
  for (const Vec3& end : {e.start, e.end}) {
    EXPECT_NEAR(end.x, 25.0, 1e-9);
    EXPECT_NEAR(end.y, 5.0, 1e-9);
  }
}

TEST(DistanceMode, EdgeAndLinePicksTakeTheNearestEdgeWithinTheScreenTolerance) {
  // The tolerance is fixed on the screen, so in model units it has to shrink as the zoom grows.
  for (float zoom : {0.1f, 1.0f, 10.0f, 1000.0f}) {
    DistanceFixture f;
    f.zoom = zoom;
    f.tool->ToggleMode();
    f.choose(0, 1);
    std::set<int> around;
    for (int s = 0; s < 6; ++s) around.insert(f.brep(0, s));
    // At zoom 0.1 this is 10, so the cursor below is 0.5 model units from the edge; at zoom 1000
    // it is 0.001 and the cursor is only 0.00005 away.
    const double unit = 1.0 / zoom;  // model units per normalised-device unit
    // 0.05 NDC beside the edge x = y = 5 (inside the face x = 5): picked.
    f.tool->Pick(around, f.brep(0, 0), {5, 5 - 0.05 * unit, 2.5}, false);
    const auto& e = f.tool->Measurement().first;
    ASSERT_EQ(e.id, 1) << zoom;
    EXPECT_DOUBLE_EQ(e.start.x, 5.0);
    EXPECT_DOUBLE_EQ(e.end.x, 5.0);
    EXPECT_DOUBLE_EQ(e.start.y, 5.0);
    EXPECT_DOUBLE_EQ(e.end.y, 5.0);
    // The face's centre is farther than the tolerance from every edge.
    f.tool->Pick(around, f.brep(0, 0), {5, 2.5, 2.5}, false);
    // The centre is 2.5 model units from the nearest edges, five times the largest offset accepted
    // above. The edge picked before must not linger.
    EXPECT_EQ(f.tool->Measurement().first.id, -1) << zoom;
  }
  // A Line with Alt and nothing under the cursor is emptied; a Point and a Line give their
  // closed-form distance on hover.
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 0);
  f.place({0, 0, 10});
  f.choose(1, 2);
  f.alt = true;
  f.tool->Pick({}, -1, {}, false);
  EXPECT_EQ(f.tool->Measurement().second.id, -1);
  f.alt = false;
  std::set<int> around;
  for (int s = 0; s < 6; ++s) around.insert(f.brep(0, s));
  f.tool->Pick(around, f.brep(0, 0), {5, 4.9, 2.5}, false);
  ASSERT_EQ(f.tool->Measurement().second.id, 1);
  // The line runs on past the edge it was picked from, so the nearest point is at z = 10 and the
  // distance is sqrt(25 + 25). Measured to the edge itself, which ends at z = 5, it would be
  // sqrt(75).
  EXPECT_NEAR(f.tool->Measurement().distance, std::sqrt(50.0), 1e-9);  // to the line x = y = 5
}

TEST(DistanceMode, ElectricNetsFollowTheWorkflowAndTheAllowedPairs) {
  DistanceFixture f;
  f.step = 2;
  f.tool->ToggleMode();
  f.choose(1, 5);  // not before step 3
  // The refused choice must leave no check mark behind and must not start a pick.
  EXPECT_FALSE(f.kind_action(1, 5)->isChecked());
  EXPECT_EQ(f.tool->State(), St::Idle);
  EXPECT_FALSE(f.kind_action(0, 5)->isEnabled());
  // The mode is left and entered again so that entering sees the new workflow step.
  f.tool->ToggleMode();
  f.step = 3;
  f.tool->ToggleMode();
  f.choose(1, 5);
  EXPECT_EQ(f.tool->Measurement().second.kind, K::ElectricNet);
  EXPECT_EQ(f.titles(), QStringList{"Distance Mode: Select Electric Net"});
  // An id of no net is skipped for the next candidate.
  f.tool->Pick({f.brep(0, 0), f.brep(1, 3)}, f.brep(0, 0), {}, true);
  // Cube A's surface is in no net, so the next candidate, a surface of cube B, decides. The id is
  // the net's index.
  EXPECT_EQ(f.tool->Measurement().second.id, 0);
  // With a net as the second element, a surface or a component is barred as the first, while a net
  // or a point stays possible.
  EXPECT_FALSE(f.kind_action(0, 3)->isEnabled());
  EXPECT_FALSE(f.kind_action(0, 4)->isEnabled());
  EXPECT_TRUE(f.kind_action(0, 5)->isEnabled());
  EXPECT_TRUE(f.kind_action(0, 0)->isEnabled());
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::ElectricNet);
  // A surface second allows no net first.
  f.choose(1, 3);
  EXPECT_FALSE(f.kind_action(0, 5)->isEnabled());
  EXPECT_TRUE(f.kind_action(0, 3)->isEnabled());
  // Entering before the nets exist turns a net choice into a point.
  f.choose(1, 5);
  f.tool->ToggleMode();
  f.step = 2;
  f.tool->ToggleMode();
  EXPECT_EQ(f.tool->Measurement().second.kind, K::Point);
}

TEST(DistanceMode, LabelFormat) {
  struct Case {
    double distance;
    QLocale locale;
    const char* text;
  };
  // Six decimals with the locale's decimal mark. Zero is a real distance, for elements that touch,
  // and must not be shown like the missing one.
  const std::vector<Case> cases = {{12.5, QLocale::c(), "12.500000 mm"},
                                   {12.5, QLocale(QLocale::German, QLocale::Germany), "12,500000 mm"},
                                   {0.0, QLocale::c(), "0.000000 mm"},
                                   {kMeasureNoDistance, QLocale::c(), "-"}};
  for (const Case& c : cases) EXPECT_EQ(DistanceManager::FormatDistance(c.distance, c.locale), c.text) << c.text;
  DistanceFixture f;
  f.locale = QLocale(QLocale::German, QLocale::Germany);
  f.tool->ToggleMode();
  f.choose(0, 0);
  f.place({0, 0, 10});
  f.choose(1, 0);
  // The points are 22.5 - 10 = 12.5 apart; the label takes its comma from the locale hook.
  f.place({0, 0, 22.5});
  EXPECT_EQ(f.label(), "12,500000 mm");
}

TEST(DistancePolyline, PointsPlacedAndEndedOnEmptySpace) {
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 7);
  // A polyline is a single element that uses the second button, so the first is disabled and the
  // second one's menu becomes the point list.
  EXPECT_FALSE(f.form.distanceFirst->isEnabled());
  EXPECT_EQ(f.form.distanceSecondMenu->menu(), f.tool->PointListPopup());
  EXPECT_EQ(f.titles(), QStringList{"Distance Mode: Select Polyline"});
  EXPECT_EQ(f.tool->State(), St::SelectingSecond);
  EXPECT_EQ(f.tool->EditMode(), PolylineEditMode::Append);
  f.place({0, 0, 0});
  f.place({3, 4, 0});
  // The hover moves the pending point, and the length includes it.
  f.alt = true;
  f.tool->Pick({0}, 0, {3, 4, 12}, false);
  f.alt = false;
  // From (0, 0, 0) to (3, 4, 0) is 5, and 12 more up to the pending point makes 17.
  EXPECT_EQ(f.label(), "17.000000 mm");
  f.place({3, 4, 12});
  // While appending, a click fixes one point and the next is pending at once, so picking goes on.
  EXPECT_EQ(f.tool->State(), St::SelectingSecond);
  f.tool->Pick({}, -1, {}, true);  // empty space ends the polyline
  EXPECT_EQ(f.tool->State(), St::Idle);
  // Rows count from 1. The point still pending when the polyline ended is not listed.
  EXPECT_EQ(f.rows(), QStringList({"Point 1: (0.00, 0.00, 0.00)", "Point 2: (3.00, 4.00, 0.00)",
                                   "Point 3: (3.00, 4.00, 12.00)"}));
  EXPECT_EQ(f.label(), "17.000000 mm");
  // Escape instead of the last click keeps the points placed so far.
  Q_EMIT f.form.distanceSecond->clicked();
  f.place({3, 4, 20});
  EXPECT_EQ(f.tool->StepBack(), 1);
  EXPECT_EQ(f.rows().size(), 4);
  // The new point is 8 above the last one: 17 + 8 = 25.
  EXPECT_EQ(f.label(), "25.000000 mm");
  // Another kind clears the polyline and gives the kind menu back.
  f.choose(0, 0);
  EXPECT_TRUE(f.tool->Measurement().polyline.empty());
  EXPECT_EQ(f.form.distanceSecondMenu->menu(), f.tool->SecondKindMenu());
  EXPECT_TRUE(f.form.distanceFirst->isEnabled());
}

TEST(DistancePolyline, PointListEdits) {
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 7);
  for (int i = 0; i < 5; ++i) f.place({double(i), 0, 0});
  // Escape ends the appending and drops the pending point, leaving x = 0, 1, 2, 3 and 4.
  f.tool->StepBack();
  ASSERT_EQ(f.rows().size(), 5);
  // Two rows: no preview point and only "Remove Point".
  f.select_rows({1, 3});
  EXPECT_EQ(f.tool->Measurement().second.id, -1);
  // The buttons are, in order, edit, remove, insert before and insert after. All but remove need
  // exactly one row to act on.
  EXPECT_FALSE(f.tool->PointButton(0)->isEnabled());
  EXPECT_TRUE(f.tool->PointButton(1)->isEnabled());
  EXPECT_FALSE(f.tool->PointButton(2)->isEnabled());
  EXPECT_FALSE(f.tool->PointButton(3)->isEnabled());
  // Rows 1 and 3 are the points x = 1 and x = 3. Once row 1 is gone the other has moved up to row
  // 2, so the removal must allow for the shift.
  f.tool->PointButton(1)->click();
  EXPECT_EQ(f.rows(), QStringList({"Point 1: (0.00, 0.00, 0.00)", "Point 2: (2.00, 0.00, 0.00)",
                                   "Point 3: (4.00, 0.00, 0.00)"}));
  EXPECT_EQ(f.label(), "4.000000 mm");
  // One row: its point is previewed; Insert After on the last appends.
  f.select_rows({2});
  EXPECT_DOUBLE_EQ(f.tool->Measurement().second.point.x, 4.0);
  f.tool->PointButton(3)->click();
  EXPECT_EQ(f.tool->EditMode(), PolylineEditMode::Insert);
  // Inserting after row 2 of three points gives index 3, one past the last, which has to be valid.
  EXPECT_EQ(f.tool->CurrentPointIndex(), 3);
  f.place({4, 3, 0});
  // An insert takes one point and then stops, unlike appending.
  EXPECT_EQ(f.tool->State(), St::Idle);
  EXPECT_EQ(f.rows().last(), "Point 4: (4.00, 3.00, 0.00)");
  // Insert Before on the first prepends.
  f.select_rows({0});
  f.tool->PointButton(2)->click();
  f.place({0, -2, 0});
  EXPECT_EQ(f.rows().first(), "Point 1: (0.00, -2.00, 0.00)");
  // The stretches are 2, 2, 2 and 3, which add up to 9.
  EXPECT_EQ(f.label(), "9.000000 mm");
  // An insert abandoned on empty space returns to the saved polyline.
  f.select_rows({0});
  f.tool->PointButton(3)->click();
  f.tool->Pick({}, -1, {}, true);
  EXPECT_EQ(f.rows().size(), 5);
  EXPECT_EQ(f.label(), "9.000000 mm");
  // Edit moves the point.
  f.select_rows({0});
  f.tool->PointButton(0)->click();
  EXPECT_EQ(f.tool->EditMode(), PolylineEditMode::Edit);
  f.place({0, 0, 0});
  // The first point moves from (0, -2, 0) onto the second, so its stretch shrinks from 2 to 0. Two
  // equal points in a row are allowed, and 9 - 2 = 7.
  EXPECT_EQ(f.label(), "7.000000 mm");
}

TEST(DistancePolyline, OpeningTheListWhileAppendingDropsThePendingPoint) {
  DistanceFixture f;
  f.tool->ToggleMode();
  f.choose(0, 7);
  f.place({0, 0, 0});
  f.place({0, 0, 2});
  // Two placed points and the pending one that follows the cursor.
  ASSERT_EQ(f.tool->Measurement().polyline.size(), 3u);
  // The signal is emitted directly, so the handler runs without a popup appearing on the screen.
  Q_EMIT f.tool->PointListPopup()->aboutToShow();
  EXPECT_EQ(f.tool->State(), St::Idle);
  EXPECT_EQ(f.tool->Measurement().polyline.size(), 2u);
  EXPECT_EQ(f.label(), "2.000000 mm");
  EXPECT_EQ(f.rows().size(), 2);
  f.select_rows({1});
  Q_EMIT f.tool->PointListPopup()->aboutToHide();
  // The preview point belongs to the selected row, so closing the list has to clear both.
  EXPECT_EQ(f.tool->Measurement().second.id, -1);
  EXPECT_TRUE(f.tool->PointListView()->selectionModel()->selectedRows().isEmpty());
}

}  // namespace
}  // namespace quorlitex
