// The virtual-net edit mode driven through its handlers and the panel's objects: entering and
// leaving, the placement rules, boundary picking, applying, modifying and removing, the
// render geometry of each kind and the boundary-surface list.
#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Nets/DomainUpkeep.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/tests/VirtualNetFixtures.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using V = KestGeometry::Vec3;
using T = KestElectrics::VirtualNetType;

// Faces of the combined mesh, as the picks name them.
struct NoStep : UndoOperation {
  // A step without effect is enough, because the tests look only at whether the history holds
  // something and whether undo is enabled.
  void undo() override {}
  void redo() override {}
};

// The values are both the ids given to Pick and the indices into m_faces, and Count sizes that
// list. They are not surface numbers: Boundary7 is face 3 on surface 7 and Boundary12 is face 4 on
// surface 12, and boundary_surfaces stores 7 and 12.
enum FixtureFace { Conductive = 0, Insulating = 1, Curved = 2, Boundary7 = 3, Boundary12 = 4, Count = 5 };

// Members are built in this order and destroyed in reverse. undo_enabled exists before the undo
// manager that writes to it, and the tool goes before the picking, the form and the session it was
// given. The window is a widget, so a QApplication must exist before a fixture is created.
struct VirtualNetFixture {
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  QMainWindow window;
  Ui::Window form;
  bool undo_enabled = true;
  std::shared_ptr<UndoManager> undo =
      std::make_shared<UndoManager>([this](bool u, bool) { undo_enabled = u; });
  std::unique_ptr<Picking> picking;
  std::unique_ptr<VirtualNetManager> tool;
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  // Owned by the tool button it is created on, not by the fixture.
  QMenu* display = nullptr;
  // Indices of the display entries that were triggered, in order, so a test can see the switch on
  // entering the mode and the one on leaving it.
  std::vector<int> display_choices;
  int workflow_refreshes = 0;

  VirtualNetFixture() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    auto& faces = session->m_model.m_faces;
    // Faces are all the model gets. The picks name a face by id and pass the point themselves, so
    // no vertices are needed.
    faces.resize(Count);
    const struct {
      int attribute;
      KestGeometry::SurfaceType type;
      int surface;
    } spec[] = {{0, KestGeometry::Plane, 0}, {600, KestGeometry::Plane, 1}, {600, KestGeometry::Cylinder, 2},
                {600, KestGeometry::Plane, 7}, {600, KestGeometry::Plane, 12}};
    for (int i = 0; i < Count; ++i) {
      faces[std::size_t(i)].id = i;
      faces[std::size_t(i)].attribute = spec[i].attribute;
      faces[std::size_t(i)].type = spec[i].type;
      faces[std::size_t(i)].surface = spec[i].surface;
      // With z as the normal on each face, an offset moves a net in z and leaves x and y alone.
      faces[std::size_t(i)].normal = V(0, 0, 1);
    }
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    // The form's widget pointers are set here, so this has to come before anything that touches
    // form, the display menu and the tool included.
    form.setupUi(&window);
    // The tool bar's display-mode menu; its handler checks the chosen entry.
    display = new QMenu(form.toolDisplayMode);
    for (const char* t : {"Shaded", "Wireframe On Shaded", "Wireframe", "Computational Mesh"})
      display->addAction(QString::fromLatin1(t))->setCheckable(true);
    // Index 2 is the mode that entering must save and cancelling must restore. The handler is
    // connected only afterwards, so this does not show up in display_choices.
    display->actions()[2]->setChecked(true);
    form.toolDisplayMode->setMenu(display);
    // Plays the part of the application's own handler: it keeps a single entry checked and notes
    // which one was triggered.
    QObject::connect(form.toolDisplayMode, &QToolButton::triggered, [this](QAction* a) {
      for (QAction* x : display->actions()) x->setChecked(x == a);
      display_choices.push_back(int(display->actions().indexOf(a)));
    });
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
    tool = std::make_unique<VirtualNetManager>(&form, undo);
    VirtualNetManager::Hooks hooks;
    hooks.session = active.get();
    hooks.picking = picking.get();
    hooks.main_window = &window;
    hooks.update_workflow_ui = [this] { ++workflow_refreshes; };
    // The hooks are in place before the panel is built, so the tool already has its session and
    // picking when the widgets appear.
    tool->SetHooks(hooks);
    tool->BuildPanel();
  }
  std::vector<std::wstring> warnings() const { return log->texts(); }
  // Refers to the live list, which may move when a net is added. Call it again after a change
  // instead of keeping references to its elements.
  const std::vector<KestElectrics::ElectricNet>& nets() const {
    return active->read().current_domain().electric_nets_const().nets();
  }
  QStringList titles() const {
    QStringList t;
    tool->GetModeTitle(t);
    return t;
  }
  // Kinds count from 1 and menu entries from 0, so kind 4 triggers entry 3.
  void choose(int kind) { tool->TypeMenu()->actions().at(kind - 1)->trigger(); }
};

TEST(VirtualNetMode, AddSwitchesToTheComputationalMeshAndCancelRestores) {
  VirtualNetFixture f;
  // An empty history would keep undo disabled anyway. With one step in it, undo_enabled shows the
  // block being set on entering and lifted on leaving.
  f.undo->Add<NoStep>();
  f.tool->StartAdd();
  EXPECT_TRUE(f.tool->IsActive());
  EXPECT_TRUE(f.undo->IsBlocked());
  EXPECT_FALSE(f.undo_enabled);
  EXPECT_EQ(f.display_choices, std::vector<int>{3});
  EXPECT_EQ(f.tool->SavedDisplayMode(), 2);
  EXPECT_EQ(f.titles(), QStringList{"Virtual Net Edit Mode"});
  // Nothing has been placed yet, so there is nothing to apply.
  EXPECT_FALSE(f.form.virtual_net_apply->isEnabled());
  f.form.virtual_net_cancel->click();
  EXPECT_FALSE(f.tool->IsActive());
  // 3 is the switch to the computational mesh on entering, 2 the return to the saved wireframe
  // mode.
  EXPECT_EQ(f.display_choices, (std::vector<int>{3, 2}));
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_TRUE(f.undo_enabled);
}

// Kinds 1 and 3 are refused on the conductive face and kind 2 on the curved one, while kind 4 is
// accepted on both. Kind 2 does accept a conductive face as long as it is planar. A face of -1 is
// a pick that hit nothing.
TEST(VirtualNetMode, PlacementRulesPerKind) {
  struct Case {
    int kind;
    int face;
    const wchar_t* warning;  // nullptr: placed
  };
  const Case cases[] = {
      {1, -1, L"A virtual net cannot be placed here!"},
      {1, Conductive, L"A virtual net cannot be placed on conductive surfaces!"},
      {1, Insulating, nullptr},
      {3, Conductive, L"A virtual net cannot be placed on conductive surfaces!"},
      {2, Curved, L"A virtual net can only be placed on planar surfaces!"},
      {2, Conductive, nullptr},
      {4, Conductive, nullptr},
      {4, Curved, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.face));
    // A fresh fixture for each case, so that the warning counted below and the sub-mode cannot
    // stem from the case before.
    VirtualNetFixture f;
    f.tool->StartAdd();
    f.choose(c.kind);
    EXPECT_EQ(f.tool->SubMode(), 1);
    // The return value is 0 for a refused placement as well as for a successful one; the outcome
    // shows in the record, the sub-mode and the warnings.
    EXPECT_EQ(f.tool->Pick(c.face, V(1, 2, 3), 0), 0);
    if (c.warning) {
      ASSERT_EQ(f.warnings().size(), 1u);
      EXPECT_EQ(f.warnings()[0], c.warning);
      EXPECT_EQ(f.tool->Record().face, -1);
      // A refusal stays in sub-mode 1, so the next pick tries again. A successful placement goes
      // on to 3, where Apply is enabled.
      EXPECT_EQ(f.tool->SubMode(), 1);
      EXPECT_FALSE(f.form.virtual_net_apply->isEnabled());
    } else {
      EXPECT_TRUE(f.warnings().empty());
      EXPECT_EQ(f.tool->Record().face, c.face);
      EXPECT_EQ(f.tool->Record().origin, V(1, 2, 3));
      EXPECT_EQ(f.tool->SubMode(), 3);
      EXPECT_TRUE(f.form.virtual_net_apply->isEnabled());
    }
  }
}

TEST(VirtualNetMode, TitlesFollowTheKindAndTheSubMode) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  const struct {
    int kind;
    const char* title;
  } cases[] = {{1, "Virtual Net Edit Mode: Select Point"},
               {2, "Virtual Net Edit Mode: Select Base Surface"},
               {3, "Virtual Net Edit Mode: Select Surface"},
               {4, "Virtual Net Edit Mode: Select Point"}};
  for (const auto& c : cases) {
    f.choose(c.kind);
    EXPECT_EQ(f.titles(), QStringList{c.title});
    // Only the chosen entry is checked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.tool->TypeMenu()->actions()[i]->isChecked(), i == c.kind - 1);
  }
  f.choose(2);
  // The base comes first: the boundary button is used only after a base surface has been placed.
  f.tool->Pick(Insulating, V(0, 0, 0), 0);
  f.form.virtual_net_boundary->click();
  EXPECT_EQ(f.titles(), QStringList{"Virtual Net Edit Mode: Select Boundary Surfaces"});
}

TEST(VirtualNetMode, ANewPickResetsTheOffset) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  f.choose(1);
  f.tool->Pick(Insulating, V(0, 0, 0), 0);
  f.tool->OffsetBox()->setValue(99.5);
  // One step up from 99.5 must land on exactly 100, in the box and in the record alike.
  f.tool->OffsetBox()->stepUp();
  EXPECT_EQ(f.tool->OffsetBox()->value(), 100);
  EXPECT_EQ(f.tool->Record().offset, 100);
  // After a placement the tool is in sub-mode 3 and no longer waits for a face. This button asks
  // for a new one, so that the next pick places the net again.
  f.form.virtual_net_face->click();
  f.tool->Pick(Insulating, V(1, 0, 0), 0);
  // The offset belonged to the old place, so the record and the box must both return to 0;
  // resetting just one would leave the panel showing a value the net does not have.
  EXPECT_EQ(f.tool->Record().offset, 0);
  EXPECT_EQ(f.tool->OffsetBox()->value(), 0);
}

// The third argument of Pick is the state of the drag and the return value the state to go on
// with: 0 is a fresh press, 1 an adding drag, 2 a removing one, and 3 reports a refused press. The
// direction is fixed by the press. The set goes from empty to {7}, {7, 12}, {12} and back to
// empty, and the last pass over 7 with state 2 does not add it again.
TEST(VirtualNetMode, BoundaryPickingTogglesAndDragsOneWay) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  f.choose(2);
  f.tool->Record().boundary_surfaces = {1};  // the base's own surface is dropped by the pick
  f.tool->Pick(Insulating, V(0, 0, 0), 0);
  EXPECT_TRUE(f.tool->Record().boundary_surfaces.empty());
  f.form.virtual_net_boundary->click();
  ASSERT_EQ(f.tool->SubMode(), 2);
  EXPECT_EQ(f.tool->Pick(Boundary7, V(), 0), 1);  // a press adds
  EXPECT_EQ(f.tool->Pick(Boundary12, V(), 1), 1);  // the drag goes on adding
  EXPECT_EQ(f.tool->Record().boundary_surfaces, (std::set<int>{7, 12}));
  EXPECT_EQ(f.tool->Pick(Boundary7, V(), 0), 2);  // a press on a boundary removes it
  EXPECT_EQ(f.tool->Pick(Boundary12, V(), 2), 2);
  EXPECT_EQ(f.tool->Pick(Boundary7, V(), 2), 2);  // a removing drag never adds
  EXPECT_TRUE(f.tool->Record().boundary_surfaces.empty());
  // The base surface cannot bound itself. A press on it is refused with a warning, and the curved
  // face below is refused with another one.
  EXPECT_EQ(f.tool->Pick(Insulating, V(), 0), 3);
  EXPECT_EQ(f.warnings().back(), L"This surface is used as basis surface!");
  EXPECT_EQ(f.tool->Pick(Curved, V(), 0), 3);
  EXPECT_EQ(f.warnings().back(), L"Only planar surfaces can be selected!");
  const std::size_t count = f.warnings().size();
  EXPECT_EQ(f.tool->Pick(-1, V(), 1), 1);  // refused within a drag: silent
  // The adding state is returned unchanged, so a drag that passes over empty space carries on when
  // it reaches the next face.
  EXPECT_EQ(f.warnings().size(), count);
}

TEST(VirtualNetMode, TheSurfaceListKeepsItsSelectionWhenABoundaryGoes) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  f.choose(2);
  f.tool->Pick(Insulating, V(0, 0, 0), 0);
  f.form.virtual_net_boundary->click();
  f.tool->Pick(Boundary7, V(), 0);
  f.tool->Pick(Boundary12, V(), 0);
  QStandardItemModel* model = f.tool->SurfaceModel();
  ASSERT_EQ(model->rowCount(), 2);
  // Rows follow the surface number. Sorted by their text, Surface 12 would come before Surface 7.
  EXPECT_EQ(model->item(0, 0)->text(), "Surface 7");
  EXPECT_EQ(model->item(1, 0)->text(), "Surface 12");
  f.tool->SurfaceView()->selectionModel()->select(model->index(1, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Selecting a row passes the surface number to the picking, not the row or the face id, which
  // are 1 and 4 here.
  EXPECT_EQ(f.picking->GetSelected(), std::set<int>{12});
  // The second column has no text item of interest but a button widget, which is why it is fetched
  // through indexWidget.
  auto* remove7 = qobject_cast<QToolButton*>(f.tool->SurfaceView()->indexWidget(model->index(0, 1)));
  ASSERT_NE(remove7, nullptr);
  EXPECT_EQ(remove7->text(), "-");
  // The row goes away together with its button, so remove7 must not be used after this.
  remove7->click();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->item(0, 0)->text(), "Surface 12");
  // The selection follows the surface and not the row: surface 12 was selected in row 1 and has to
  // be selected in row 0 now. Keeping the row number would point past the end of the list.
  EXPECT_TRUE(f.tool->SurfaceView()->selectionModel()->isRowSelected(0, {}));
  EXPECT_EQ(f.tool->SurfaceView()->selectionModel()->currentIndex().row(), 0);
  EXPECT_EQ(f.picking->GetSelected(), std::set<int>{12});
  EXPECT_EQ(f.tool->Record().boundary_surfaces, std::set<int>{12});
}

TEST(VirtualNetMode, ApplyAddsANumberedNetVisibleEverywhere) {
  VirtualNetFixture f;
  {
    auto w = f.active->write();
    auto& nets = w->current_domain().electric_nets();
    nets.add_virtual_net(ElectricsTest::point_net(V(0, 0, 0), V(0, 0, 1), 0));
    nets.add_virtual_net(ElectricsTest::point_net(V(0, 0, 0), V(0, 0, 1), 0));
    // The gap is deliberate: the next number is one more than the highest in use, 5 + 1 = 6, and
    // not the count plus one, which would give 3.
    nets.nets()[0].set_name(L"Virtual Net 2*");
    nets.nets()[1].set_name(L"Virtual Net 5*");
    // An additional stored state besides the session's own view, so that the loop at the end has a
    // state to check.
    w->m_visibility_states.emplace_back();
  }
  f.tool->StartAdd();
  f.choose(1);
  f.tool->Pick(Insulating, V(4, 5, 6), 0);
  f.form.virtual_net_apply->click();
  ASSERT_EQ(f.nets().size(), 3u);
  EXPECT_EQ(f.nets()[2].name(), L"Virtual Net 6*");
  ASSERT_EQ(f.nets()[2].virtual_net_list().size(), 1u);
  EXPECT_EQ(f.nets()[2].virtual_net_list()[0].type, T::Point);
  EXPECT_EQ(f.nets()[2].virtual_net_list()[0].origin, V(4, 5, 6));
  const auto& session = f.active->read();
  // The new net is the third one, so its index is 2. It has to be entered as visible and opaque in
  // the current view and appended to each stored state.
  EXPECT_TRUE(session.m_session_view.get_visibility_state().is_virtual_net_visible(2));
  EXPECT_FALSE(session.m_session_view.get_visibility_state().is_virtual_net_transparent(2));
  for (const auto& state : session.get_visibility_states()) {
    ASSERT_FALSE(state.virtual_nets.empty());
    EXPECT_EQ(state.virtual_nets.back().index, 2);
  }
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_TRUE(f.tool->IsDirty());
}

// A configuration exists while nets are added and removed: its context follows the nets (the
// list moves when a net is added) and keeps each pair's values with its two nets.
TEST(VirtualNetMode, ContextsFollowTheNetsWhenNetsAreAddedAndRemoved) {
  VirtualNetFixture f;
  {
    auto w = f.active->write();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < 3; ++i) nets.add_virtual_net(ElectricsTest::point_net(V(i, 0, 0), V(0, 0, 1), 0));
    // Asks for capacity to match the three nets, so that the next one added makes the list
    // reallocate. References held by the context would then dangle unless they are bound again,
    // which is the case under test.
    nets.nets().shrink_to_fit();
    // Must come after the shrinking, because the entities refer to nets in the list and the
    // shrinking can move them.
    nets.rebuild_entities();
    domain.set_has_valid_nets(true);
    KestElectrics::Context context(L"MCAD", KestElectrics::Context::StandardTable);
    context.set_entities(std::vector<KestElectrics::EntityRef>(nets.entities().begin(), nets.entities().end()), {});
    // Two different values, so that a pair that ends up with the wrong nets can be recognised by
    // its number.
    context.set_value(KestElectrics::Context::Clearance, 0, 1, 1.5);
    context.set_value(KestElectrics::Context::Clearance, 1, 2, 2.5);
    KestElectrics::add_config(domain, L"Config", std::nullopt).add_context(std::move(context));
  }
  // Looked up afresh on each call, since writes to the session may move the configurations.
  auto context = [&f]() -> const KestElectrics::Context& {
    return f.active->read().current_domain().configs_const().front().contexts().front();
  };
  // Compares addresses and not just ids: a stale reference could still show a plausible id. The
  // range is checked first because the id is then used as an index. The ASSERT leaves this lambda
  // only, not the whole test.
  auto expect_bound = [&](const char* when) {
    const auto& nets = f.nets();
    for (const auto& e : context().target_entities()) {
      const auto id = e.get().id();
      ASSERT_TRUE(id >= 0 && std::size_t(id) < nets.size()) << when;
      EXPECT_EQ(&e.get(), &nets[std::size_t(id)]) << when;
    }
  };

  f.tool->StartAdd();
  f.choose(1);
  f.tool->Pick(Insulating, V(4, 5, 6), 0);
  f.form.virtual_net_apply->click();
  ASSERT_EQ(f.nets().size(), 4u);
  expect_bound("after the apply");
  // The new net joins the domain's entities, which become 4, but not the existing context, which
  // keeps its 3 and their values.
  EXPECT_EQ(context().target_entities().size(), 3u);
  EXPECT_EQ(context().value(KestElectrics::Context::Clearance, 0, 1), 1.5);
  EXPECT_EQ(context().value(KestElectrics::Context::Clearance, 1, 2), 2.5);
  EXPECT_EQ(f.active->read().current_domain().electric_nets_const().entities().size(), 4u);

  // Net 0 removed: the others move down one place, their pair with them.
  f.picking->SetSelection(SelectionMode::ElectricNet, {0}, 3);
  f.tool->RemoveSelected();
  ASSERT_EQ(f.nets().size(), 3u);
  expect_bound("after the removal");
  ASSERT_EQ(context().target_entities().size(), 2u);
  // The nets keep their names when they move down: the former net 1 is now net 0 and is still
  // called Virtual Net 2*.
  EXPECT_EQ(context().target_entities()[0].get().name(), L"Virtual Net 2*");
  // 2.5 was stored for the pair 1 and 2, which has become 0 and 1. The 1.5 belonged to the removed
  // net and is gone with it.
  EXPECT_EQ(context().value(KestElectrics::Context::Clearance, 0, 1), 2.5);
}

TEST(VirtualNetMode, ModifyKeepsTheNetAndImportedOnesAreRefused) {
  VirtualNetFixture f;
  {
    auto w = f.active->write();
    auto& nets = w->current_domain().electric_nets();
    nets.add_virtual_net(ElectricsTest::point_net(V(0, 0, 0), V(0, 0, 1), 0));
    auto imported = ElectricsTest::square_net(0, 0, 1, 1);
    imported.imported = true;
    // A valid face, so that the import flag alone is the reason for the refusal.
    imported.face = Insulating;
    nets.add_virtual_net(imported);
  }
  f.picking->SetSelection(SelectionMode::ElectricNet, {1}, 3);
  f.tool->ModifySelected();
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_EQ(f.warnings().back(), L"Imported virtual net planes cannot be modified!");
  f.picking->SetSelection(SelectionMode::ElectricNet, {0}, 3);
  f.tool->ModifySelected();
  ASSERT_TRUE(f.tool->IsActive());
  // The edited net is remembered by index. Apply then writes back to that net, so the count stays
  // 2 and the name is kept, where a tool started by StartAdd appends a new one.
  EXPECT_EQ(f.tool->EditedNet(), 0);
  f.form.virtual_net_face->click();
  f.tool->Pick(Insulating, V(7, 7, 7), 0);
  f.tool->Apply();
  ASSERT_EQ(f.nets().size(), 2u);
  EXPECT_EQ(f.nets()[0].name(), L"Virtual Net 1*");
  EXPECT_EQ(f.nets()[0].virtual_net_list()[0].origin, V(7, 7, 7));
}

// A stored test finger taken up for a modification and placed on another point is drawn there
// (the preview follows the new place), while the stored net stays where it was until applied.
TEST(VirtualNetMode, AModifiedTestFingerIsDrawnAtItsNewPlace) {
  VirtualNetFixture f;
  ManipulatorMeshes meshes;
  ASSERT_TRUE(meshes.BuildBuiltinMesh());
  VirtualNetManager::Hooks hooks;
  hooks.session = f.active.get();
  hooks.picking = f.picking.get();
  hooks.meshes = &meshes;
  // Replaces the hooks as a whole. The main window and the workflow callback set by the fixture
  // are absent from here on, so the tool has to manage without them.
  f.tool->SetHooks(hooks);
  f.tool->StartAdd();
  f.choose(4);
  f.tool->Pick(Insulating, V(0, 0, 0), 0);
  f.tool->Apply();
  ASSERT_EQ(f.nets().size(), 1u);
  // The mean x of a flat list of xyz triples: points at x 0 and x 2 give 1. An empty list gives 0
  // instead of dividing by zero.
  auto centre = [](const std::vector<float>& xyz) {
    double x = 0;
    for (std::size_t i = 0; i < xyz.size(); i += 3) x += xyz[i];
    return xyz.empty() ? 0.0 : x / double(xyz.size() / 3);
  };
  auto drawn_x = [&](const KestElectrics::ElectricNetVirtualNet& net) {
    const VirtualNetGeometry g = build_virtual_net_geometry(net, false);
    std::vector<float> xyz;
    for (const auto& p : g.positions) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    return centre(xyz);
  };
  // The finger's shape is not centred on its origin by any rule stated here, so the checks compare
  // against this measured value instead of against 0.
  const double stored = drawn_x(f.nets()[0].virtual_net_list()[0]);

  f.picking->SetSelection(SelectionMode::ElectricNet, {0}, 3);
  f.tool->ModifySelected();
  ASSERT_TRUE(f.tool->IsActive());
  // Taking the net up must not move it: before a new pick the preview coincides with the stored
  // net.
  EXPECT_NEAR(drawn_x(f.tool->Record()), stored, 1e-6);
  f.form.virtual_net_face->click();
  f.tool->Pick(Insulating, V(50, 0, 0), 0);
  EXPECT_NEAR(drawn_x(f.tool->Record()) - stored, 50.0, 1e-3);
  EXPECT_NEAR(drawn_x(f.nets()[0].virtual_net_list()[0]), stored, 1e-6);
  // The offset moves it along the face normal (z), not back to the stored place.
  f.tool->OffsetBox()->setValue(5);
  // The offset acts in z, so x must stay 50 away. A preview worked out again from the stored place
  // would bring the difference back to 0.
  EXPECT_NEAR(drawn_x(f.tool->Record()) - stored, 50.0, 1e-3);
  f.tool->Apply();
  EXPECT_NEAR(drawn_x(f.nets()[0].virtual_net_list()[0]) - stored, 50.0, 1e-3);
}

TEST(VirtualNetMode, RemovingClearsTheUndoHistory) {
  VirtualNetFixture f;
  {
    auto w = f.active->write();
    w->current_domain().electric_nets().add_virtual_net(ElectricsTest::point_net(V(0, 0, 0), V(0, 0, 1), 0));
  }
  f.undo->Add<NoStep>();
  // With nothing selected no net is removed, yet the history is emptied all the same.
  f.picking->SetSelection(SelectionMode::ElectricNet, {}, 3);
  f.tool->RemoveSelected();
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 0u);
  EXPECT_EQ(f.nets().size(), 1u);
  f.picking->SetSelection(SelectionMode::ElectricNet, {0}, 3);
  f.tool->RemoveSelected();
  EXPECT_TRUE(f.nets().empty());
}

TEST(VirtualNetMode, AResetEndsTheModeAndLiftsItsBlock) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  f.tool->Reset();
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_FALSE(f.undo->IsBlocked());
  EXPECT_EQ(f.display_choices, std::vector<int>{3});  // the display mode is not restored
}

TEST(VirtualNetMode, AFailingPlacementEndsTheModeUnblocked) {
  VirtualNetFixture f;
  f.tool->StartAdd();
  f.choose(1);
  f.tool->Pick(Insulating, V(), 0);
  // Exchanged only after the pick, so that the placement itself runs with the normal hooks and the
  // exception first occurs within Apply.
  f.tool->SetHooks([&] {
    VirtualNetManager::Hooks h;
    h.session = f.active.get();
    h.picking = f.picking.get();
    h.apply_visibility = [] { throw std::runtime_error("panel"); };
    return h;
  }());
  // The exception reaches the caller, but the mode has to be ended on the way out. Otherwise undo
  // would stay blocked with no edit left to cancel.
  EXPECT_THROW(f.tool->Apply(), std::runtime_error);
  EXPECT_FALSE(f.tool->IsActive());
  EXPECT_FALSE(f.undo->IsBlocked());
}

// ---- render geometry ----

TEST(VirtualNetGeometry, VertexAndSegmentCountsPerKind) {
  struct Case {
    const char* name;
    KestElectrics::ElectricNetVirtualNet net;
    std::size_t vertices, line_vertices;
  };
  auto finger = ElectricsTest::solid_net(KestGeometryTest::make_box(V(0, 0, 0), V(1, 1, 1), KestGeometryTest::FaceStyle::Polygons),
                                         T::Object);
  // Only points and triangles are copied from the finished finger. The triangles suffice for the
  // 36 surface vertices, but without the mesh there are no edges to draw, hence 0 line vertices.
  KestElectrics::ElectricNetVirtualNet never;  // its mesh was never built
  never.type = T::Object;
  never.points = finger.points;
  never.triangles = finger.triangles;
  // A box has 12 triangles of 3 vertices, giving 36, and 12 edges of 2 vertices, giving 24. The
  // square plane has the same counts because it is drawn as a slab. A point net and an empty plane
  // yield no geometry here.
  const Case cases[] = {
      {"four-corner plane", ElectricsTest::square_net(0, 0, 1, 1), 36, 24},
      {"empty plane", ElectricsTest::plane_net({}, V(0, 0, 1)), 0, 0},
      {"point", ElectricsTest::point_net(V(), V(0, 0, 1), 1), 0, 0},
      {"cover of a box", ElectricsTest::solid_net(KestGeometryTest::make_box(V(0, 0, 0), V(1, 1, 1),
                                                                               KestGeometryTest::FaceStyle::Polygons)),
       36, 24},
      {"placed test finger", finger, 36, 24},
      {"test finger never applied", never, 36, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VirtualNetGeometry g = build_virtual_net_geometry(c.net, false);
    EXPECT_EQ(g.positions.size(), c.vertices);
    // One normal for each position, since the two lists are read in parallel.
    EXPECT_EQ(g.normals.size(), c.vertices);
    EXPECT_EQ(g.lines.size(), c.line_vertices);
  }
}

TEST(VirtualNetGeometry, PlaneSlabNormalsPointOutwards) {
  const VirtualNetGeometry g = build_virtual_net_geometry(ElectricsTest::square_net(0, 0, 2, 2, 1), false);
  // Four walls of two triangles make 24 vertices, and the bottom and the top add 6 each. The
  // bottom therefore starts at index 24 and the top at 30. The count is asserted because the
  // checks below index into the lists.
  ASSERT_EQ(g.positions.size(), 36u);
  // Side walls first (24 vertices), then the bottom (-n) and the top (+n) at z 1.1.
  EXPECT_FLOAT_EQ(g.normals[24].z, -1);
  EXPECT_FLOAT_EQ(g.positions[24].z, 1);
  EXPECT_FLOAT_EQ(g.normals[30].z, 1);
  EXPECT_FLOAT_EQ(g.positions[30].z, 1.1f);
  for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(g.normals[std::size_t(i)].z, 0);
  // The first wall runs along x = 0 (from the last corner to the first): its normal is -x.
  EXPECT_FLOAT_EQ(g.normals[0].x, -1);
}

}  // namespace
}  // namespace quorlitex
