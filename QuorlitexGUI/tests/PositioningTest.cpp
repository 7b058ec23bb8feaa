// The assembly positioning tool driven through its owner callbacks, its handlers and the
// panel's widgets: the transform model, steps in the local history, dragging with remainders,
// the value editors, snapping and the matrix input.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/math/PointTransform.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using V = PVec3;

void expect_near(const V& a, const V& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// ---- transform model ----

TEST(PositioningTransform, EulerAnglesRoundTripThroughTheMatrix) {
  struct Case {
    V angles;
  };
  // The middle angle lies strictly between -90 and 90 in each row. Outside that range another set
  // of angles describes the same rotation, so the same numbers need not come back.
  const Case cases[] = {{{10, 20, 30}}, {{0, 0, 0}}, {{-45, 10, 170}}, {{90, 30, 0}}, {{0, 0, 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angles.x) + " " + std::to_string(c.angles.y) + " " + std::to_string(c.angles.z));
    const KestMath::Matrix4x4 m = euler_transform(V(1, 2, 3), c.angles);
    const auto [t, r] = matrix_to_euler_xyz(m);
    expect_near(t, V(1, 2, 3));
    expect_near(r, c.angles, 1e-9);
  }
}

TEST(PositioningTransform, RotationIsRxRyRzAndTheGimbalCaseTakesItsOwnBranch) {
  // R = Rx * Ry * Rz: the point (1, 0, 0) turned by Z 90 then X 90 ends on +Z.
  const KestMath::Matrix4x4 m = euler_transform(V(), V(90, 0, 90));
  // The factors act from the right: Z 90 takes (1, 0, 0) to (0, 1, 0), then X 90 takes that to (0,
  // 0, 1).
  expect_near(KestMath::transform_point(m, V(1, 0, 0)), V(0, 0, 1), 1e-12);
  // (0, 90, 0): M02 is 1 exactly only when set so; build the matrix by hand.
  KestMath::Matrix4x4 g(0, 0, 1, 0, 0.6, 0.8, 0, 0, -0.8, 0.6, 0, 0, 0, 0, 0, 1);
  const auto [t, r] = matrix_to_euler_xyz(g);
  // At Y = 90 the X and Z turns share one axis and only their sum is fixed. The conversion puts
  // all of it into X, here atan2(0.6, 0.8) or about 36.87 degrees, and sets Z to exactly 0.
  EXPECT_NEAR(r.x, std::atan2(0.6, 0.8) * 180 / M_PI, 1e-12);
  EXPECT_NEAR(r.y, 90, 1e-12);
  EXPECT_EQ(r.z, 0);
  KestMath::Matrix4x4 h(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_NEAR(matrix_to_euler_xyz(h).second.y, -90, 1e-12);
}

TEST(PositioningTransform, AStepCountsAsAChangeAboveOneMicrometreSquared) {
  struct Case {
    V before_t, after_t, before_r, after_r;
    bool change;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0.0005, 0, 0}, {}, {}, false},
      {{0, 0, 0}, {0.002, 0, 0}, {}, {}, true},
      {{}, {}, {10, 0, 0}, {10, 0.0005, 0}, false},
      {{}, {}, {10, 0, 0}, {10, 0.002, 0}, true},
  };
  for (const Case& c : cases) {
    UndoPositioning step;
    step.before = {c.before_t, c.before_r};
    step.after = {c.after_t, c.after_r};
    EXPECT_EQ(step.IsChange(), c.change);
  }
  UndoPositioning empty;
  // A step keeps its effect in the apply callback. Without one, undo calls an empty std::function,
  // so whoever adds a step must set apply before it can be undone.
  EXPECT_THROW(empty.undo(), std::bad_function_call);
}

// ---- matrix grammar ----

TEST(PositioningMatrix, GrammarAcceptsAndRejectsAsSpecified) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Three rows of four numbers are required, separated by blanks, tabs or semicolons; commas are
  // refused. A fourth row is optional but must amount to 0 0 0 1, as 0.000 -0 .0 01.00 does. Empty
  // lines may follow the last row, other text may not. The left 3x3 block must also be close to a
  // rotation: 1.005 on the diagonal gives 1.005^3 = 1.015 and fails, and a reflection has
  // determinant -1.
  const Case cases[] = {
      {"1.0 0.0 0.0 0.0\n0.0 1.0 0.0 0.0\n0.0 0.0 1.0 0.0", true},
      {"1; 0; 0; 0;\n0; 1; 0; 0;\n0; 0; 1; 0;\n", true},
      {"1 0 0 0\r\n0 1 0 0\r\n0 0 1 0\r\n", true},
      {"  1\t0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1", true},
      {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0.000 -0 .0 01.00\n\n", true},
      {"1 0 0 +.\n0 1 0 -.\n0 0 1 .", true},  // bare points are numbers (zero)
      {"1,0,0,0\n0,1,0,0\n0,0,1,0", false},
      {"1 0 0 0\n0 1 0 0", false},
      {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 2", false},
      {"1 0 0 0\n0 1 0 0\n0 0 1 0 7", false},
      {"1 0 0 0\n0 1 0 0\n0 0 1 0\nx", false},
      {"1.005 0 0 0\n0 1.005 0 0\n0 0 1.005 0", false},  // determinant 1.015
      {"-1 0 0 0\n0 1 0 0\n0 0 1 0", false},            // a reflection
      {"1 0 0 0\n0 1 0 0\n0 0 1 0\n\nmore", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KestMath::Matrix4x4 m;
    EXPECT_EQ(parse_transformation_matrix(QString::fromLatin1(c.text), m), c.valid);
  }
}

TEST(PositioningMatrix, ANearRotationIsNormalisedAndTheTranslationKept) {
  KestMath::Matrix4x4 m;
  // 1.003^3 is about 1.009, which still passes, so the accepted limit lies between this and the
  // 1.015 refused above. Only the rotation is rescaled; 7, 8 and 9 stay exact.
  ASSERT_TRUE(parse_transformation_matrix("1.003 0 0 7\n0 1.003 0 8\n0 0 1.003 9", m));
  EXPECT_DOUBLE_EQ(m(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(m(2, 2), 1.0);
  EXPECT_EQ(m(0, 3), 7);
  EXPECT_EQ(m(2, 3), 9);
  EXPECT_EQ(m(3, 3), 1);
  ASSERT_TRUE(parse_transformation_matrix("0 -1 0 5\n1 0 0 0\n0 0 1 0", m));
  const auto [t, r] = matrix_to_euler_xyz(m);
  expect_near(t, V(5, 0, 0));
  expect_near(r, V(0, 0, 90), 1e-9);
}

// ---- the tool with an owner ----

// Box A [0,5]^3 (component 0) is the target; box B [9,14]x[0,5]^2 (component 1) stays.
struct PositioningFixture {
  // Members are destroyed in reverse order, so the tool and the picking object go before the undo
  // manager, form, window and session they were built from. The hooks capture this, so a fixture
  // must stay where it was built.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  QMainWindow window;
  Ui::Window form;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  std::unique_ptr<Picking> picking;
  std::unique_ptr<Positioning> tool;
  bool shift = false, ctrl = false;
  int selection_mode = 1;
  int loads = 0, changes = 0, finals = 0;
  std::vector<bool> finished;
  bool finish_answer = false;
  PositioningTarget last;

  PositioningFixture() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    QuorlitexCoreTest::MeasureModel model;
    model.add(KestGeometryTest::make_box(V(0, 0, 0), V(5, 5, 5), KestGeometryTest::FaceStyle::Polygons));
    model.add(KestGeometryTest::make_box(V(9, 0, 0), V(14, 5, 5), KestGeometryTest::FaceStyle::Polygons));
    session->m_model = std::move(model.mesh);
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    form.setupUi(&window);
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
    tool = std::make_unique<Positioning>(&form, undo, nullptr);
    Positioning::Hooks hooks;
    hooks.session = active.get();
    hooks.picking = picking.get();
    hooks.main_window = &window;
    hooks.uses_face_ids = [] { return false; };
    // The hooks read the fixture's fields at each call, so a test can press Shift or Ctrl between
    // two picks by setting shift or ctrl.
    hooks.selection_mode = [this] { return selection_mode; };
    hooks.shift_held = [this] { return shift; };
    hooks.ctrl_held = [this] { return ctrl; };
    hooks.alt_held = [] { return false; };
    tool->SetHooks(hooks);
    tool->initialize();
  }

  // The owner: the first component's placement is the target; every change lands in it.
  void own(bool editing, V initial_translation = V(), V initial_rotation = V()) {
    // The callbacks have to be set before LoadTarget, which calls on_load at once and throws
    // std::bad_function_call when there is none. A test may call own again after the tool has
    // closed, since the mode is set anew here.
    tool->SetMode(1);
    // Copies the arguments, because the tool can call this again after own has returned, as when
    // Cancel loads the next target.
    tool->on_load = [=, this](PositioningTarget& t) {
      ++loads;
      t.editing = editing;
      t.can_translate = t.can_rotate = t.can_snap = true;
      t.has_matrix = true;
      t.initial_translation = initial_translation;
      t.initial_rotation = initial_rotation;
      t.box_center = V(2.5, 2.5, 2.5);
    };
    tool->can_edit = [] { return true; };
    tool->validate_snapping = [](const SnappingRequest&) { return true; };
    // Called with final_change false during a drag and true for a settled change such as an undo.
    // last keeps a copy for later checks, and the matrix is written to component 0, so the session
    // follows the target.
    tool->on_changed = [this](PositioningTarget& t, bool final_change) {
      ++changes;
      finals += final_change ? 1 : 0;
      last = t;
      auto w = active->write();
      w->m_model.m_components[0].transformation = t.matrix;
    };
    // Records which button ended the editing, 1 being Apply. The returned finish_answer decides
    // whether the tool goes on to a next target (true) or closes (false).
    tool->on_finish = [this](int apply, PositioningTarget&) {
      finished.push_back(apply == 1);
      return finish_answer;
    };
    tool->LoadTarget();
  }
  PositioningTarget& target() { return tool->Target(); }
  // The editor's widget sits in the menu's first action, so the search starts there. Group 0 is
  // translation and 1 rotation; row 0 resets the absolute value and row 1 the relative one, so
  // group 0, row 1 looks for positioningReset01. findChild returns null when no such button
  // exists.
  QToolButton* reset_button(int group, int row) {
    auto* action = qobject_cast<QWidgetAction*>(tool->EditorMenu(group)->actions().at(0));
    return action->defaultWidget()->findChild<QToolButton*>(QStringLiteral("positioningReset%1%2").arg(group).arg(row));
  }
  // Counts the steps of whichever history is current: the local one while editing, the main one
  // after deactivate.
  std::size_t steps() { return undo->GetHistory().UndoSize(); }
};

TEST(Positioning, ANewToolIsInactive) {
  PositioningFixture f;
  EXPECT_FALSE(f.tool->IsActive());
  QStringList titles;
  f.tool->GetModeTitle(titles);
  EXPECT_TRUE(titles.isEmpty());
  EXPECT_EQ(f.tool->OnEscape(), 0);
  EXPECT_EQ(f.tool->picking(1, 0, 0), -1);
  EXPECT_THROW(f.tool->LoadTarget(), std::bad_function_call);
}

TEST(Positioning, LoadingAnEditingTargetStartsTheLocalHistoryAndShowsTheTitle) {
  PositioningFixture f;
  // One step is put into the main history beforehand. The count of 0 after loading therefore shows
  // a switch to another history, not just an empty start.
  f.undo->Add<UndoPositioning>()->apply = [](const PositioningState&) {};
  f.own(true, V(10, 0, 0));
  EXPECT_TRUE(f.tool->IsActive());
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 0u);  // the local history is current
  EXPECT_EQ(f.target().orientation, 1);
  EXPECT_EQ(f.target().center_kind, 1);
  expect_near(f.target().translation, V(10, 0, 0));
  QStringList titles;
  f.tool->GetModeTitle(titles);
  EXPECT_EQ(titles, QStringList{"Assembly Position Mode"});
  // The window is never shown, so isVisible would be false for each widget; isVisibleTo asks
  // whether the widget would be seen if the window were.
  EXPECT_FALSE(f.form.positioningEdit->isVisibleTo(&f.window));
  EXPECT_TRUE(f.form.positioningOk->isVisibleTo(&f.window));
  EXPECT_FALSE(f.form.positioningOk->isEnabled());  // nothing changed yet
}

TEST(Positioning, AnOwnerWithoutEditingOffersEditAndRemove) {
  PositioningFixture f;
  f.tool->on_remove = [](PositioningTarget&) {};
  f.own(false);
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_TRUE(f.form.positioningEdit->isEnabled());
  EXPECT_TRUE(f.form.positioningRemove->isEnabled());
  f.form.positioningEdit->click();
  EXPECT_TRUE(f.tool->IsActive());
  EXPECT_TRUE(f.target().editing);
}

TEST(Positioning, TranslationDragMovesInWholeMillimetresAndKeepsTheRemainder) {
  PositioningFixture f;
  f.own(true);
  // Without a camera one pixel along the X arrow is 0.001 mm.
  EXPECT_EQ(f.tool->picking(1, 0, 0), 1);
  // The call before this one only started the drag at pixel 0. After 600 px the way is 0.6 mm and
  // the target stays at 0; after 1200 px it has moved 1 and 0.2 is left. The fraction is cut, not
  // rounded, or 0.6 would already have moved it.
  EXPECT_EQ(f.tool->picking(1, 600, 0), 1);
  EXPECT_EQ(f.target().translation.x, 0);
  EXPECT_NEAR(f.tool->Remainder(), 0.6, 1e-12);
  f.tool->picking(1, 1200, 0);
  EXPECT_EQ(f.target().translation.x, 1);
  EXPECT_NEAR(f.tool->Remainder(), 0.2, 1e-9);
  EXPECT_EQ(f.finals, 0);  // the moves are not final
  f.tool->OnMouseRelease();
  EXPECT_EQ(f.steps(), 1u);
  EXPECT_EQ(f.tool->SelectedHandle(), 0);
  EXPECT_TRUE(f.form.positioningOk->isEnabled());
  // With Shift the target follows continuously.
  f.shift = true;
  f.tool->picking(1, 0, 0);
  // The drag starts from 1, not 1.2: the release dropped the remainder of the first drag, so 250
  // px end at 1.25.
  f.tool->picking(1, 250, 0);
  EXPECT_NEAR(f.target().translation.x, 1.25, 1e-12);
  EXPECT_EQ(f.tool->Remainder(), 0);
  f.tool->OnMouseRelease();
  EXPECT_EQ(f.steps(), 2u);
  // Undo restores the state before the drag, notified as final.
  const int finals = f.finals;
  f.undo->Undo();
  EXPECT_NEAR(f.target().translation.x, 1, 1e-12);
  EXPECT_EQ(f.finals, finals + 1);
  EXPECT_NEAR(f.tool->ValueBox(0, 0)->value(), 1, 1e-9);
  f.undo->Redo();
  EXPECT_NEAR(f.target().translation.x, 1.25, 1e-12);
}

TEST(Positioning, RotationDragTurnsInFiveDegreeSteps) {
  PositioningFixture f;
  f.own(true);
  // Handle 4 is the X ring, and one pixel counts 0.25 degrees. Moving left from 100 to 81 gives 19
  // * 0.25 = 4.75, still short of a step; pixel 80 makes it 5 and the remainder falls to 0.
  f.tool->picking(4, 100, 0);
  f.tool->picking(4, 81, 0);  // 19 px: 4.75 degrees
  expect_near(f.target().rotation, V(0, 0, 0));
  EXPECT_NEAR(f.tool->Remainder(), 4.75, 1e-12);
  f.tool->picking(4, 80, 0);
  expect_near(f.target().rotation, V(5, 0, 0), 1e-9);
  EXPECT_NEAR(f.tool->Remainder(), 0, 1e-12);
  f.tool->OnMouseRelease();
  EXPECT_EQ(f.steps(), 1u);
}

TEST(Positioning, TheSphereAndAnAbortedDragRecordNothing) {
  PositioningFixture f;
  f.own(true);
  EXPECT_EQ(f.tool->picking(8, 0, 0), 8);
  EXPECT_EQ(f.tool->picking(8, 500, 500), 8);
  f.tool->OnMouseRelease();
  EXPECT_EQ(f.steps(), 0u);
  f.tool->picking(1, 0, 0);
  f.tool->picking(1, 3000, 0);
  // Ending the tool in mid-drag throws the pending step away, so the release that follows must not
  // record it in the main history, which is current again by then.
  f.tool->deactivate();
  EXPECT_FALSE(f.tool->HasPendingStep());
  f.tool->OnMouseRelease();
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 0u);
}

TEST(Positioning, RotatingAboutADistantCentreKeepsTheCentreFixed) {
  PositioningFixture f;
  f.own(true);
  // The centre lies at translation plus center_offset, here (10, 0, 0). Turning 90 degrees about Z
  // through it carries the origin from (0, 0, 0) to (10, -10, 0), 14.14 away, and the offset
  // becomes (0, 10, 0), so their sum stays.
  f.target().center_offset = V(10, 0, 0);
  f.tool->RotateAbout(V(0, 0, 1), 90);
  EXPECT_NEAR(f.target().translation.length(), 10 * std::sqrt(2.0), 1e-9);
  expect_near(f.target().translation + f.target().center_offset, V(10, 0, 0), 1e-9);
  expect_near(f.target().rotation, V(0, 0, 90), 1e-9);
}

TEST(Positioning, TheRotateMenuRecordsEveryEntryEvenAZeroTurn) {
  PositioningFixture f;
  f.own(true);
  f.tool->BuildRotateMenu(6, 0, 0);
  ASSERT_NE(f.tool->RotateMenu(), nullptr);
  QStringList texts;
  for (QAction* a : f.tool->RotateMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Rotate 90 degrees", "Rotate 180 degrees", "Rotate 270 degrees", "Rotate Individual"}));
  f.tool->RotateMenu()->actions()[0]->trigger();
  expect_near(f.target().rotation, V(0, 0, 90), 1e-9);
  EXPECT_EQ(f.steps(), 1u);
  // A turn of 0 degrees still adds a step here, unlike ApplyMatrix, which records nothing when the
  // placement stays the same.
  f.tool->action_rotate(6, 0);
  EXPECT_EQ(f.steps(), 2u);
}

TEST(Positioning, ValueBoxesEditAbsoluteAndRelativeValues) {
  PositioningFixture f;
  f.own(true, V(10, 0, 0));
  // In group 0, box 0 holds the absolute X and box 3 the relative X, counted from the initial
  // translation of 10. Setting 15 shows 5 as the relative value; setting the relative box to 2
  // gives 10 + 2 = 12.
  f.tool->ValueBox(0, 0)->setValue(15);
  EXPECT_NEAR(f.tool->ValueBox(0, 3)->value(), 5, 1e-9);
  EXPECT_EQ(f.target().translation.x, 15);
  f.tool->ValueBox(0, 3)->setValue(2);
  EXPECT_EQ(f.target().translation.x, 12);
  EXPECT_NEAR(f.tool->ValueBox(0, 0)->value(), 12, 1e-9);
  // Reset relative: back to the initial value; reset absolute rotation: zero.
  f.target().rotation = V(1, 2, 3);
  f.reset_button(0, 1)->click();
  expect_near(f.target().translation, V(10, 0, 0));
  EXPECT_EQ(f.tool->ValueBox(0, 3)->value(), 0);
  f.reset_button(1, 0)->click();
  expect_near(f.target().rotation, V(0, 0, 0));
  EXPECT_NEAR(f.last.matrix(0, 3), 10, 1e-12);  // the owner got the transform
}

TEST(Positioning, OneEditorOpeningIsOneStep) {
  PositioningFixture f;
  f.own(true);
  f.tool->OnEditorMenuShown(1);
  EXPECT_EQ(f.tool->OpenEditor(), 1);
  f.tool->OnEditorMenuHidden(1);
  EXPECT_EQ(f.steps(), 0u);
  EXPECT_EQ(f.tool->OpenEditor(), -1);
  // Edits are gathered from opening to closing, so changes in two boxes give one step and a single
  // undo takes both back.
  f.tool->OnEditorMenuShown(0);
  f.tool->ValueBox(0, 1)->setValue(3);
  f.tool->ValueBox(0, 2)->setValue(4);
  f.tool->OnEditorMenuHidden(0);
  EXPECT_EQ(f.steps(), 1u);
  f.undo->Undo();
  expect_near(f.target().translation, V(0, 0, 0));
}

TEST(Positioning, RotationWithTheBoxCentreKeepsTheCentreWhereItIs) {
  PositioningFixture f;
  f.own(true);
  // Centre 0 is the box centre. A turn of 90 degrees about Z alone would carry it from (2.5, 2.5,
  // 2.5) to (-2.5, 2.5, 2.5), so the tool has to shift the translation to (5, 0, 0) along with the
  // angle.
  f.tool->SetRotationCenter(true, 0);
  const V before = KestMath::transform_point(euler_transform(f.target().translation, f.target().rotation), f.target().box_center);
  f.tool->ValueBox(1, 2)->setValue(90);
  const V after = KestMath::transform_point(euler_transform(f.target().translation, f.target().rotation), f.target().box_center);
  expect_near(after, before, 1e-9);
  EXPECT_NEAR(f.target().rotation.z, 90, 1e-9);
  // With the object origin the translation stays.
  f.tool->SetRotationCenter(true, 1);
  const V t = f.target().translation;
  f.tool->ValueBox(1, 0)->setValue(30);
  expect_near(f.target().translation, t);
}

TEST(Positioning, SetEulerAnglesComposesInTheChosenOrder) {
  PositioningFixture f;
  f.own(true);
  f.tool->RotationOrderBox()->setCurrentText("ZYX");
  f.tool->ValueBox(1, 6)->setValue(30);
  f.tool->SetEulerButton()->click();
  expect_near(f.target().rotation, V(0, 0, 30), 1e-9);
}

TEST(Positioning, PanelWidthAndThePendingPicks) {
  PositioningFixture f;
  f.own(true);
  EXPECT_EQ(f.tool->PanelWidth(), 102 + 3 * 36 + 18 + 2 * 36);
  // Individual point: the editors and Apply wait for the point; Cancel returns to the origin.
  f.tool->OrientationMenu();
  f.tool->CenterMenu()->actions()[3]->trigger();
  EXPECT_EQ(f.target().center_kind, 3);
  EXPECT_FALSE(f.form.positioningPosition->isEnabled());
  EXPECT_FALSE(f.form.positioningOk->isEnabled());
  EXPECT_EQ(f.tool->VisibleHandles(), 0);
  EXPECT_EQ(f.tool->picking(1, 0, 0), -1);
  QStringList titles;
  f.tool->GetModeTitle(titles);
  EXPECT_EQ(titles, QStringList{"Assembly Position Mode: Select Individual Point"});
  // Here Cancel takes back only the pending pick and the tool remains active; with no pick pending
  // it ends the editing through on_finish.
  f.form.positioningCancel->click();
  EXPECT_EQ(f.target().center_kind, 1);
  EXPECT_TRUE(f.tool->IsActive());
  // Surface frame: the handles hide until a surface is clicked; Cancel goes back to Global.
  f.tool->OrientationMenu()->actions()[2]->trigger();
  EXPECT_EQ(f.target().orientation, 2);
  EXPECT_EQ(f.tool->VisibleHandles(), 0);
  titles.clear();
  f.tool->GetModeTitle(titles);
  EXPECT_EQ(titles, QStringList{"Assembly Position Mode: Select Surface"});
  f.form.positioningCancel->click();
  EXPECT_EQ(f.target().orientation, 0);
  // A plane of box A as the surface frame: only the ring about its normal is offered.
  f.tool->PickSurface(-2, false);
  f.tool->PickSurface(f.active->read().m_model.m_components[0].surface_ids[0], true);
  EXPECT_EQ(f.target().orientation, 3);
  EXPECT_EQ(f.tool->VisibleHandles() & (7 << 3), 1 << 4);
}

TEST(Positioning, ApplyAndCancelGoThroughTheOwner) {
  PositioningFixture f;
  f.own(true);
  f.tool->Translate(V(3, 0, 0));
  f.finish_answer = false;
  f.form.positioningOk->click();
  EXPECT_EQ(f.finished, std::vector<bool>{true});
  EXPECT_EQ(f.tool->Mode(), 0);
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_TRUE(f.form.widgetPositioning->isHidden());
  // Returning true in assembly selection loads the next target at once.
  f.own(true);
  f.finish_answer = true;
  const int loads = f.loads;
  f.form.positioningCancel->click();
  EXPECT_EQ(f.finished.back(), false);
  EXPECT_EQ(f.loads, loads + 1);
  EXPECT_TRUE(f.tool->IsActive());
}

TEST(Positioning, DeactivateFromAResetEndsTheLocalHistoryAndLiftsTheSnappingBlock) {
  PositioningFixture f;
  f.own(true);
  f.tool->Translate(V(3, 0, 0));
  f.tool->action_rotate(4, 90);
  EXPECT_EQ(f.steps(), 1u);
  f.tool->StartSnapping(3);
  // Snapping blocks undo while it runs. Leaving the tool must lift that block as well, or undo
  // would stay blocked after the tool has gone.
  EXPECT_TRUE(f.undo->IsBlocked());
  f.tool->deactivate();
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 0u);  // back in the main history
  f.undo->Add<UndoPositioning>()->apply = [](const PositioningState&) {};
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 1u);
}

TEST(Positioning, AFailingOwnerEndsTheGestureAndSnapping) {
  PositioningFixture f;
  f.own(true);
  f.tool->on_changed = [](PositioningTarget&, bool) { throw std::runtime_error("owner"); };
  // Starting a drag does not notify the owner, so the failure comes with the first move, of 2 mm.
  // The exception passes on to the caller, but the drag must be closed first, or the next pick
  // would meet a half-done gesture.
  f.tool->picking(1, 0, 0);
  EXPECT_THROW(f.tool->picking(1, 2000, 0), std::runtime_error);
  EXPECT_FALSE(f.tool->HasPendingStep());
  EXPECT_EQ(f.tool->SelectedHandle(), 0);
  // Snapping two vertices: the owner fails while the step is applied.
  f.tool->StartSnapping(2);
  f.tool->Item() = SnapElement{SnapElement::Vertex, 0, 0, V(5, 0, 0)};
  f.tool->Anchor() = SnapElement{SnapElement::Vertex, 0, 1, V(9, 0, 0)};
  // The owner throws while the step is being applied. Block, mode and pending step must be cleared
  // on this path as on the normal one, or undo would stay blocked after the error.
  EXPECT_THROW(f.tool->snappingApply(true), std::runtime_error);
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_EQ(f.tool->SnappingMode(), 0);
  EXPECT_FALSE(f.tool->HasPendingStep());
}

// ---- snapping ----

TEST(PositioningSnapping, StartingChoosesTheKindsAndTheEntries) {
  PositioningFixture f;
  f.own(true);
  struct Case {
    int mode;
    int kind;
    bool vertex_entry, value_shown;
  };
  // Mode 1 aligns planes, mode 2 joins two vertices and mode 3 puts them at a set distance, so
  // only mode 3 shows the value field and mode 1 hides the vertex entries.
  const Case cases[] = {{1, SnapElement::Plane, false, false}, {2, SnapElement::Vertex, true, false},
                        {3, SnapElement::Vertex, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    f.form.positioningSnappingValue->setValue(7);
    f.tool->StartSnapping(c.mode);
    EXPECT_TRUE(f.undo->IsBlocked());
    EXPECT_EQ(f.tool->Item().kind, c.kind);
    EXPECT_EQ(f.tool->Anchor().kind, c.kind);
    EXPECT_EQ(f.tool->ElementMenu(2)->actions()[0]->isVisible(), c.vertex_entry);
    EXPECT_EQ(f.tool->ElementMenu(3)->actions()[0]->isVisible(), c.vertex_entry);
    EXPECT_EQ(f.form.positioningSnappingValue->value(), 0);
    EXPECT_EQ(!f.form.positioningSnappingValue->isHidden(), c.value_shown);
    EXPECT_TRUE(!f.form.positioningSnappingFrame->isHidden());
    EXPECT_TRUE(f.form.positioningAxis->isHidden());
    // 2 reports that snapping was ended, 1 that only a pick was taken back, 0 that there was
    // nothing to end.
    EXPECT_EQ(f.tool->OnEscape(), 2);
    EXPECT_FALSE(f.undo->IsBlocked());
  }
}

TEST(PositioningSnapping, EscapeRestoresAnUnfinishedPickAndThenEnds) {
  PositioningFixture f;
  f.own(true);
  f.selection_mode = 2;
  f.tool->StartSnapping(3);
  f.tool->Item() = SnapElement{SnapElement::Vertex, 3, 0, V(5, 5, 5)};
  f.form.positioningSnappingElement2->click();
  EXPECT_EQ(f.tool->PickState(), 3);
  // Stands for a change made during the pick. Escape has to bring back the anchor as it was when
  // the pick began, with primitive -1 for none, and leave the item's 3 alone.
  f.tool->Anchor().primitive = 7;
  QStringList titles;
  f.tool->GetModeTitle(titles);
  EXPECT_EQ(titles, QStringList{"Assembly Position Mode: Snapping (Select Vertex)"});
  EXPECT_EQ(f.tool->OnEscape(), 1);
  EXPECT_EQ(f.tool->PickState(), 1);
  EXPECT_EQ(f.tool->Item().primitive, 3);
  EXPECT_EQ(f.tool->Anchor().primitive, -1);
  EXPECT_EQ(f.tool->OnEscape(), 2);
  EXPECT_EQ(f.picking->GetMode(), SelectionMode::Part);
  // A click in empty space ends the pick with the element cleared.
  f.tool->StartSnapping(2);
  f.form.positioningSnappingElement1->click();
  // Face -1 with unset coordinates is a click that hit nothing. It ends the pick without an
  // element, and Apply needs both elements.
  f.tool->OnHover({}, -1, V(kPositioningUnset, kPositioningUnset, kPositioningUnset), true);
  EXPECT_EQ(f.tool->PickState(), 1);
  EXPECT_EQ(f.tool->Item().primitive, -1);
  EXPECT_FALSE(f.form.positioningOk->isEnabled());
}

TEST(PositioningSnapping, VerticesAtADistanceAndCoincident) {
  struct Case {
    int mode;
    double distance;
    double end_gap;
  };
  // The item vertex (5, 0, 0) and the anchor (10, 0, 0) start 5 apart. Mode 3 with distance 2
  // moves the item by 3 to x = 8; mode 2 ignores the entered 2 and joins them by moving 5, as mode
  // 3 does with 0.
  const Case cases[] = {{3, 2, 2}, {2, 2, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PositioningFixture f;
    {
      auto w = f.active->write();  // box B moves to x 10..15: the corners are 5 apart
      w->m_model.m_components[1].transformation = euler_transform(V(1, 0, 0), V());
    }
    f.own(true);
    f.tool->StartSnapping(c.mode);
    const auto& mesh = f.active->read().m_model;
    f.form.positioningSnappingElement1->click();
    f.tool->OnHover({mesh.m_components[0].surface_ids[0], mesh.m_components[0].surface_ids[1],
                     mesh.m_components[0].surface_ids[2], mesh.m_components[0].surface_ids[3],
                     mesh.m_components[0].surface_ids[4], mesh.m_components[0].surface_ids[5]},
                    mesh.m_components[0].surface_ids[0], V(5, 0, 0), true);
    ASSERT_NE(f.tool->Item().primitive, -1);
    expect_near(f.tool->Item().point, V(5, 0, 0));
    f.form.positioningSnappingElement2->click();
    std::set<int> b(mesh.m_components[1].surface_ids.begin(), mesh.m_components[1].surface_ids.end());
    f.tool->OnHover(b, *b.begin(), V(10, 0, 0), true);
    ASSERT_NE(f.tool->Anchor().primitive, -1);
    EXPECT_TRUE(f.form.positioningOk->isEnabled());
    f.form.positioningSnappingValue->setValue(c.distance);
    f.form.positioningOk->click();
    const V moved = V(5, 0, 0) + f.target().translation;
    EXPECT_NEAR((moved - V(10, 0, 0)).length(), c.end_gap, 1e-9);
    // At distance 2 both x = 8 and x = 12 would satisfy the gap; this rules out passing through
    // the anchor to the far side.
    EXPECT_LE(moved.x, 10 + 1e-9);  // on the side it came from
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_FALSE(f.undo->IsBlocked());
  }
}

TEST(PositioningSnapping, ParallelPlanesTurnTheNearerWay) {
  struct Case {
    double anchor_angle;  // the anchor plane's normal turned about Z from +X
    double turn;          // magnitude of the item's rotation
  };
  // The normals may end up parallel or opposite, whichever needs the smaller turn. At 120 degrees
  // the item would need 120 to agree but only 60 the other way, to -60, which is opposite to 120.
  const Case cases[] = {{90, 90}, {120, 60}, {30, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor_angle);
    PositioningFixture f;
    {
      auto w = f.active->write();
      KestMath::Transformation t = euler_transform(V(20, 0, 0), V(0, 0, c.anchor_angle));
      w->m_model.m_components[1].transformation = t;
    }
    f.own(true);
    f.tool->StartSnapping(1);
    const auto& mesh = f.active->read().m_model;
    // The +X side of each box.
    auto side = [&](int component) {
      // The surface is found by its axis in the part's own coordinates, before the component's
      // transformation, so for box B it is the side whose normal points along anchor_angle once
      // placed. The local index s gives the global surface through surface_ids; -1 means that none
      // matched.
      const auto& part = mesh.m_parts[static_cast<std::size_t>(mesh.m_components[static_cast<std::size_t>(component)].part_index)].mesh;
      for (std::size_t s = 0; s < part.m_surfaces.size(); ++s)
        if ((part.m_surfaces[s].axis - V(1, 0, 0)).length() < 1e-9)
          return mesh.m_components[static_cast<std::size_t>(component)].surface_ids[s];
      return -1;
    };
    f.form.positioningSnappingElement1->click();
    f.tool->OnHover({}, side(0), V(5, 2, 2), true);
    f.form.positioningSnappingElement2->click();
    f.tool->OnHover({}, side(1), V(0, 0, 0), true);
    ASSERT_TRUE(f.form.positioningOk->isEnabled());
    f.form.positioningOk->click();
    EXPECT_NEAR(std::fabs(f.target().rotation.z), c.turn, 1e-6);
    // The item's normal is parallel to the anchor's.
    const V n = euler_rotation(f.target().rotation) * V(1, 0, 0);
    const double a = c.anchor_angle * M_PI / 180;
    EXPECT_NEAR(std::fabs(V::dot(n, V(std::cos(a), std::sin(a), 0))), 1, 1e-9);
  }
}

// ---- matrix input ----

TEST(PositioningMatrix, TheDialogAppliesATypedMatrixAsOneStep) {
  PositioningFixture f;
  f.own(true);
  // The dialog blocks in its own event loop, so these actions are queued first and run once it is
  // open. The click on OK at the end closes it; without that snappingMatrixDialog would not
  // return.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(f.tool->MatrixEdit(), nullptr);
    EXPECT_TRUE(f.tool->MatrixOkButton()->isEnabled());  // the identity
    f.tool->MatrixEdit()->setPlainText("1 0 0 0\n0 1 0");
    EXPECT_FALSE(f.tool->MatrixOkButton()->isEnabled());
    f.tool->MatrixEdit()->setPlainText("0 -1 0 5\n1 0 0 0\n0 0 1 0");
    f.tool->MatrixOkButton()->click();
  });
  f.tool->snappingMatrixDialog();
  expect_near(f.target().translation, V(5, 0, 0), 1e-12);
  expect_near(f.target().rotation, V(0, 0, 90), 1e-9);
  EXPECT_EQ(f.steps(), 1u);
  EXPECT_EQ(f.tool->MatrixEdit(), nullptr);
  // The identity where the target already is records nothing.
  f.tool->ApplyMatrix(euler_transform(V(5, 0, 0), V(0, 0, 90)));
  EXPECT_EQ(f.steps(), 1u);
  // ApplyMatrix sets the placement and does not add to it: the identity brings the target back to
  // the origin from (5, 0, 0), and as that is a change it is recorded.
  f.tool->ApplyMatrix(KestMath::Matrix4x4());
  EXPECT_EQ(f.steps(), 2u);
  expect_near(f.target().translation, V(0, 0, 0));
}

}  // namespace
}  // namespace quorlitex
