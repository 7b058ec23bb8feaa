// The preparation panels on a hand-built session: the parts rows and their sort, CTI
// assignment with its undo step, cementations, the pick list and the tab and tool states.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/InlineObserver.h"
#include "QuorlitexGUI/tests/PickingFixture.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/progress/ProgressObserver.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using KestGeometry::KestPartType;
using KestGeometry::SurfaceType;

// One surface of a test part. A cti of -1 means the surface has no value of its own and goes by
// its part; a positive number such as 250 is its own value, and that is what earns it a child row
// in the parts tree.
struct SurfaceSpec {
  SurfaceType type;
  int cti;
};
// Recipe for one part, turned into mesh data by make_parts_session. The cti is -1 for a part
// without a value, 0 for a conductive one and positive for an insulating one. The index in kParts
// becomes the part id, which the tests use as a bare number, so inserting an entry anywhere but at
// the end shifts their expectations.
struct PartSpec {
  std::string name;
  KestPartType type;
  int cti;
  std::vector<SurfaceSpec> surfaces;
  // With 0 the part exists in the mesh but has no component and no global surface ids, so
  // component_of must not be asked for it.
  int instances;  // components placing it
  bool invalid = false;
};

// Parts: 0 "Housing" (plane -, plane 250, cylinder 300, plane 400), 1 "Screw", 2 "Board"
// (ECAD, conductive), 3 "Broken" (invalid), 4 "Orphan" (no component), 5 "Cover" placed three
// times, 6 "Board2" (ECAD), 7 "Lid" (CTI 600, its plane 175). Global surface ids run over the components in order.
const std::vector<PartSpec> kParts = {
    {"Housing", KestPartType::Default, -1,
     {{KestGeometry::Plane, -1}, {KestGeometry::Plane, 250}, {KestGeometry::Cylinder, 300}, {KestGeometry::Plane, 400}}, 1},
    {"Screw", KestPartType::Screw, -1, {{KestGeometry::Cylinder, -1}}, 1},
    {"Board", KestPartType::Ecad, 0, {{KestGeometry::Plane, -1}}, 1},
    {"Broken", KestPartType::Default, -1, {{KestGeometry::Plane, -1}}, 1, true},
    {"Orphan", KestPartType::Default, 100, {{KestGeometry::Plane, -1}}, 0},
    {"Cover", KestPartType::Default, 0, {{KestGeometry::Plane, -1}, {KestGeometry::Sphere, -1}}, 3},
    {"Board2", KestPartType::Ecad, -1, {{KestGeometry::Plane, -1}}, 1},
    {"Lid", KestPartType::Default, 600, {{KestGeometry::Plane, 175}}, 1},
};

// Builds the mesh by hand with its cross references kept consistent: a part lists its components,
// a component names its part and its global surface ids, and each global surface points back to
// its component and local index. The eight parts give nine components: Housing 0, Screw 1, Board
// 2, Broken 3, Cover 4 to 6, Board2 7 and Lid 8.
std::unique_ptr<QuorlitexCore::ActiveSession> make_parts_session() {
  auto session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  mesh.m_assemblies.resize(1);
  for (std::size_t p = 0; p < kParts.size(); ++p) {
    const PartSpec& spec = kParts[p];
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = int(p);
    part.name = spec.name;
    part.type = spec.type;
    // The CTI lives in the generic tag of the part and, below, in the attribute of the surface.
    // The fixture's part_cti and surface_cti read the same two fields back.
    part.tag = spec.cti;
    // All parts share import root 0, so the session counts as one assembly until a test gives a
    // part another root.
    part.import_root = 0;
    for (const SurfaceSpec& s : spec.surfaces) {
      KestGeometry::BrepSurfaceData& surface = part.mesh.m_surfaces.emplace_back();
      surface.type = s.type;
      surface.attribute = s.cti;
    }
    if (spec.invalid) mesh.m_invalid_parts.insert(int(p));
    for (int i = 0; i < spec.instances; ++i) {
      // The index is taken before the component is appended, so it equals the position the new
      // component gets.
      const int c = int(mesh.m_components.size());
      KestGeometry::KestComponent& component = mesh.m_components.emplace_back();
      component.part_index = int(p);
      component.parent_assembly = 0;
      part.component_indices.push_back(c);
      for (std::size_t k = 0; k < spec.surfaces.size(); ++k) {
        // The id is the size of the global list before the append on the next line, so id and list
        // position agree. Housing takes 0 to 3, Screw 4, Board 5, Broken 6, the three Covers 7 to
        // 12, Board2 13 and Lid 14. Swapping the two lines would shift every id by one.
        component.surface_ids.push_back(int(mesh.m_global_surfaces.size()));
        mesh.m_global_surfaces.emplace_back(c, int(k));
      }
    }
  }
  mesh.set_current_state(2);
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<testing::NoOptions>());
}

// The component of the first instance of each part.
int component_of(const QuorlitexCore::ActiveSession& s, int part) {
  // Needs a part with at least one component, since front() on an empty list is undefined. That
  // rules out part 4, "Orphan".
  return s.read().m_model.m_parts[std::size_t(part)].component_indices.front();
}
// Turns a component and a surface index local to its part into the global id the surface selection
// works with. For Cover's first component 4 and local surface 1 this is 8. Both indices are used
// unchecked.
int surface_id(const QuorlitexCore::ActiveSession& s, int component, int local) {
  return s.read().m_model.m_components[std::size_t(component)].surface_ids[std::size_t(local)];
}

// A full set of preparation panels on the test session, without the real main window. Members are
// built in declaration order and destroyed in reverse, so env, undo and session stand before
// picking, which gets them in its initializer, and the form and window outlive the panels that
// work on them.
struct PanelsFixture {
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  std::unique_ptr<QuorlitexCore::ActiveSession> session = make_parts_session();
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  testing::RecordingEnvironment env;
  Picking picking{&env, undo, session.get()};
  std::unique_ptr<Preparation> preparation;
  // The services read step and flags through lambdas, so a test just assigns them. The panels see
  // the new value the next time they ask, which is why tests call UpdateToolStates, updateButtons
  // or Refresh afterwards.
  int step = 2;
  int workflow_updates = 0;
  PreparationToolFlags flags;

  // The order counts: the form needs its widgets before Preparation gets it, the services are in
  // place before Initialize, and the parts tree is filled last from the finished session. The
  // lambdas hold this, so a fixture has to stay where it was built.
  PanelsFixture() {
    form.setupUi(&window);
    preparation = std::make_unique<Preparation>(&form, undo, *session, *resources);
    Preparation::Services s;
    s.picking = &picking;
    s.main_window = &window;
    s.resources = resources.get();
    s.workflow_step = [this] { return step; };
    s.tool_flags = [this] { return flags; };
    // Stands in for the main window's update: it counts the request and refreshes the panels at
    // once, so a test sees the result without an event loop.
    s.update_workflow_ui = [this] {
      ++workflow_updates;
      preparation->Refresh();
    };
    s.clear_undo_history = [this] { undo->Clear(); };
    // Reports no keyboard modifier, so that a key held down while the tests run cannot turn a
    // replacing selection into an adding one.
    s.modifiers = [] { return Qt::KeyboardModifiers(); };
    preparation->SetServices(s);
    preparation->Initialize();
    parts().UpdateFromSession();
  }
  UiParts& parts() { return preparation->GetUiParts(); }
  SortableModel& model() { return *parts().Model(); }
  // Searches the top level only, by exact name, and gives null when the row is filtered out or
  // absent. Callers fetch the item again after a change to the model instead of keeping it.
  QStandardItem* row_of(const QString& name) {
    for (int r = 0; r < model().rowCount(); ++r)
      if (model().item(r, 0)->text() == name) return model().item(r, 0);
    return nullptr;
  }
  QString cti_of(const QString& name) {
    QStandardItem* row = row_of(name);
    // The marker tells a missing row from the row of a blocked part, whose CTI text is itself
    // empty.
    return row ? model().item(row->row(), 2)->text() : QStringLiteral("<none>");
  }
  QStringList names() {
    QStringList out;
    for (int r = 0; r < model().rowCount(); ++r) out << model().item(r, 0)->text();
    return out;
  }
  int part_cti(int p) const { return session->read().m_model.m_parts[std::size_t(p)].tag; }
  int surface_cti(int p, int k) const {
    return session->read().m_model.m_parts[std::size_t(p)].mesh.m_surfaces[std::size_t(k)].attribute;
  }
};

// Checks the unsorted tree. A part with surfaces of their own value gets a child row for each of
// them; parts that cannot be assigned are drawn in crimson without a CTI text.
TEST(PartsPanel, RowsChildRowsColoursAndTooltips) {
  PanelsFixture f;
  EXPECT_EQ(f.names(), QStringList({"Housing", "Screw", "Board", "Broken", "Orphan", "Cover", "Board2", "Lid"}));
  QStandardItem* housing = f.row_of("Housing");
  ASSERT_NE(housing, nullptr);
  // Own values on the plane 250, the cylinder 300 and the plane 400: numbered by kind.
  ASSERT_EQ(housing->rowCount(), 3);
  // The numbers count all surfaces of a kind, including those without a row. Housing's first plane
  // has no value and gets no row but still uses up number 1, so the plane with 250 is "Plane 2"
  // and the one with 400 is "Plane 3", while the cylinder starts its own count.
  QStringList children;
  for (int k = 0; k < housing->rowCount(); ++k)
    children << housing->child(k, 0)->text() + "=" + housing->child(k, 2)->text();
  // Unsorted, the children keep the surface order.
  EXPECT_EQ(children, QStringList({"Plane 2=250", "Cylinder 1=300", "Plane 3=400"}));
  // Housing has surfaces with values of their own and its CTI cell is coloured for it. Cover's
  // surfaces have none, so its cell carries no colour at all, not merely a different one.
  EXPECT_EQ(f.model().item(housing->row(), 2)->data(Qt::ForegroundRole).value<QColor>(), QColor(40, 100, 200));
  EXPECT_FALSE(f.model().item(f.row_of("Cover")->row(), 2)->data(Qt::ForegroundRole).isValid());

  struct RowCase {
    const char* name;
    QString cti;
    bool crimson;
    bool cti_enabled;
  };
  // Broken is invalid and Orphan has no component. Both show an empty CTI, although Orphan stores
  // 100. The Screw's cell is disabled in spite of its ordinary "-1" text.
  const RowCase rows[] = {{"Screw", "-1", false, false}, {"Board", "0", false, true},
                          {"Broken", "", true, true},    {"Orphan", "", true, true},
                          {"Lid", "600", false, true}};
  for (const RowCase& c : rows) {
    SCOPED_TRACE(c.name);
    QStandardItem* row = f.row_of(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(f.model().item(row->row(), 2)->text(), c.cti);
    // Comparing the equality with the flag tests both directions: the blocked rows must have the
    // colour and the others must not.
    EXPECT_EQ(row->data(Qt::ForegroundRole).value<QColor>() == QColor(200, 40, 100), c.crimson);
    EXPECT_EQ(f.model().item(row->row(), 2)->isEnabled(), c.cti_enabled);
    for (int col = 0; col < 3; ++col) EXPECT_FALSE(f.model().item(row->row(), col)->isEditable());
  }

  // Attribute tool tips: values only, names and values escaped.
  const std::vector<KestGeometry::PartAttribute> attributes = {
      {L"Material", L"PA6 <GF30>"}, {L"Empty", L""}, {L"A&B", L"\"x\""}};
  // "Empty" has no value and leaves no trace in the text, while the markup characters in the other
  // names and values come out as entities. A list with nothing but empty values gives an empty
  // string, so no bare frame is shown.
  EXPECT_EQ(PartAttributesToolTip(attributes),
            "<dl><dt>Material:</dt><dd style=\"margin-left: 10px;\">PA6 &lt;GF30&gt;</dd></dl>"
            "<dl><dt>A&amp;B:</dt><dd style=\"margin-left: 10px;\">&quot;x&quot;</dd></dl>");
  EXPECT_EQ(PartAttributesToolTip({{L"Only", L""}}), QString());
}

// Sorting and filtering both change which part a row number stands for, so the checks go by names
// and texts and not by fixed rows.
TEST(PartsPanel, UndefinedOnlyFilterAndCtiSort) {
  PanelsFixture f;
  // The header cycles the CTI column: ascending puts "-1" before "0" and blocked rows (no
  // text) last.
  QHeaderView* header = f.parts().View()->header();
  // The texts are ordered as numbers with the empty ones behind them. Housing, Screw and Board2
  // have -1, Board and Cover 0, Lid 600, and Broken and Orphan come last.
  header->setSortIndicator(2, Qt::AscendingOrder);
  QStringList ctis;
  for (int r = 0; r < f.model().rowCount(); ++r) ctis << f.model().item(r, 2)->text();
  EXPECT_EQ(ctis, QStringList({"-1", "-1", "-1", "0", "0", "600", "", ""}));
  // The descending step is needed in between: QHeaderView does not signal a sort indicator set to
  // the state it already has, so a second ascending call alone would not count as another click.
  header->setSortIndicator(2, Qt::DescendingOrder);
  header->setSortIndicator(2, Qt::AscendingOrder);  // the third click: session order again
  EXPECT_EQ(f.names().front(), "Housing");

  f.form.hideAssignedParts->setChecked(true);
  // Only valid parts at -1 are left. Broken also stores -1 but is invalid, so it goes along with
  // the parts that have a value.
  EXPECT_EQ(f.names(), QStringList({"Housing", "Screw", "Board2"}));
  EXPECT_FALSE(f.form.groupVisibility->isEnabled());
  f.form.hideAssignedParts->setChecked(false);
  EXPECT_TRUE(f.form.groupVisibility->isEnabled());
  EXPECT_EQ(f.names().size(), 8);
}

// Follows the selection both ways: tree rows set the mode and ids in Picking, and syncSelection
// carries a 3D selection back to the tree.
TEST(PartsPanel, TreeSelectionReachesThe3DView) {
  PanelsFixture f;
  QItemSelectionModel* sm = f.parts().View()->selectionModel();
  sm->select(f.model().indexFromItem(f.row_of("Cover")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.picking.GetMode(), SelectionMode::Part);
  EXPECT_EQ(f.picking.GetSelectedParts(), std::set<int>({5}));
  EXPECT_EQ(f.parts().SelectionKind(), 1);
  // A surface row (no Ctrl) replaces the parts by that surface.
  QStandardItem* housing = f.row_of("Housing");
  // Child row 0 is not surface 0. Housing's first plane has no row, so this row stands for local
  // surface 1, and that is the id expected below.
  sm->select(f.model().indexFromItem(housing->child(0, 0)), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.picking.GetMode(), SelectionMode::Surface);
  const int c = component_of(*f.session, 0);
  EXPECT_EQ(f.picking.GetSelectedSurfaces(), std::set<int>({surface_id(*f.session, c, 1)}));
  // 3D to tree: a surface of "Cover" (placed three times) has no row but stays a key.
  f.picking.SetSelection(SelectionMode::Surface, {surface_id(*f.session, component_of(*f.session, 5), 1)}, 3);
  f.parts().syncSelection();
  // A key is a pair of part and local surface. Global surface 8 belongs to Cover's first component
  // and maps to {5, 1}. The key is kept without a row, so the selection is not lost just because
  // the tree cannot show it.
  EXPECT_EQ(f.parts().Keys(), (std::set<std::pair<int, int>>{{5, 1}}));
  EXPECT_TRUE(sm->selectedRows().isEmpty());
  // Select all: every row's part in mode Part.
  f.parts().selectAll();
  // All eight parts count, including the invalid one and the one without a component, although
  // neither takes a new CTI.
  EXPECT_EQ(f.picking.GetSelectedParts().size(), 8u);
}

// One assignment and the values expected after it. Which input fields matter depends on the mode:
// parts for Part and Component, surface_part and surface_local for Surface, where both must be
// real indices because they are looked up unchecked.
struct CtiCase {
  const char* name;
  SelectionMode mode;
  std::vector<int> parts;  // selected parts (mode Part) or the parts of selected components
  int surface_part = -1, surface_local = -1;  // mode Surface
  int value;
  std::vector<std::pair<int, int>> expected_parts;                  // (part, CTI)
  std::vector<std::tuple<int, int, int>> expected_surfaces;         // (part, surface, CTI)
};

TEST(CtiAssignment, RulesTable) {
  // A surface stores a value only where it differs from its part. Giving Housing 250 resets its
  // 250 plane to -1 and leaves 300 and 400 alone; giving Lid's plane 600, the value of Lid, also
  // stores -1, while 250 is kept. The remaining rows cover parts that refuse a value because of
  // their type, their current value or their state.
  const CtiCase cases[] = {
      {"own surface value equal to the new part value is reset", SelectionMode::Part, {0}, -1, -1, 250,
       {{0, 250}}, {{0, 1, -1}, {0, 2, 300}, {0, 3, 400}}},
      {"surface given its part's value stores -1", SelectionMode::Surface, {}, 7, 0, 600, {{7, 600}}, {{7, 0, -1}}},
      {"surface gets its own value", SelectionMode::Surface, {}, 7, 0, 250, {{7, 600}}, {{7, 0, 250}}},
      {"surface of a part without value", SelectionMode::Surface, {}, 0, 0, 250, {{0, -1}}, {{0, 0, 250}}},
      {"ECAD part with CTI 0 keeps it", SelectionMode::Part, {2}, -1, -1, 250, {{2, 0}}, {}},
      {"ECAD part with -1 takes 250", SelectionMode::Part, {6}, -1, -1, 250, {{6, 250}}, {}},
      {"ECAD part never becomes conductive", SelectionMode::Part, {6}, -1, -1, 0, {{6, -1}}, {}},
      {"screw refuses an insulating value", SelectionMode::Part, {1}, -1, -1, 250, {{1, -1}}, {}},
      {"screw takes conductive", SelectionMode::Part, {1}, -1, -1, 0, {{1, 0}}, {}},
      {"component mode reaches the part", SelectionMode::Component, {5}, -1, -1, 175, {{5, 175}}, {}},
      {"part without components keeps its value", SelectionMode::Part, {4}, -1, -1, 175, {{4, 100}}, {}},
      {"invalid part keeps its value", SelectionMode::Part, {3}, -1, -1, 175, {{3, -1}}, {}},
  };
  for (const CtiCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh session, since an assignment changes the parts and leaves an undo
    // step that the count at the end would pick up.
    PanelsFixture f;
    std::set<int> ids;
    if (c.mode == SelectionMode::Part) ids.insert(c.parts.begin(), c.parts.end());
    if (c.mode == SelectionMode::Component)
      for (int p : c.parts) ids.insert(component_of(*f.session, p));
    if (c.mode == SelectionMode::Surface)
      ids.insert(surface_id(*f.session, component_of(*f.session, c.surface_part), c.surface_local));
    f.picking.SetSelection(c.mode, ids, 3);
    // Calls the assignment directly and so passes by the buttons, whose enabled state would block
    // some of these cases before the rules are reached.
    f.parts().setCti(c.value);
    for (const auto& [p, v] : c.expected_parts) EXPECT_EQ(f.part_cti(p), v) << "part " << p;
    for (const auto& [p, k, v] : c.expected_surfaces) EXPECT_EQ(f.surface_cti(p, k), v) << "part " << p << " surface " << k;
    EXPECT_TRUE(f.picking.GetSelected().empty());
    EXPECT_EQ(f.undo->GetHistory().UndoSize(), 1u);  // one step, also when nothing changed
  }
}

// A single setCti on two parts touches three values: Housing goes from -1 to 250, Lid from 600 to
// 250 and Housing's 250 plane to -1. One undo has to bring back all three together with the
// selection and the child row.
TEST(CtiAssignment, OneUndoRestoresValuesAndSelectionAndTreeRows) {
  PanelsFixture f;
  f.picking.SetSelection(SelectionMode::Part, {0, 7}, 3);
  f.parts().setCti(250);
  EXPECT_EQ(f.part_cti(0), 250);
  EXPECT_EQ(f.part_cti(7), 250);
  EXPECT_EQ(f.surface_cti(0, 1), -1);
  EXPECT_EQ(f.row_of("Housing")->rowCount(), 2);  // the 250 surface row is gone
  EXPECT_TRUE(f.picking.GetSelected().empty());
  f.undo->Undo();
  EXPECT_EQ(f.part_cti(0), -1);
  EXPECT_EQ(f.part_cti(7), 600);
  EXPECT_EQ(f.surface_cti(0, 1), 250);
  // The assignment had cleared the selection; undo returns the parts that were selected before it,
  // and redo clears them again.
  EXPECT_EQ(f.picking.GetSelectedParts(), std::set<int>({0, 7}));
  EXPECT_EQ(f.row_of("Housing")->rowCount(), 3);
  EXPECT_EQ(f.cti_of("Lid"), "600");
  f.undo->Redo();
  EXPECT_EQ(f.part_cti(0), 250);
  EXPECT_EQ(f.surface_cti(0, 1), -1);
  EXPECT_TRUE(f.picking.GetSelected().empty());
  EXPECT_EQ(f.cti_of("Lid"), "250");
}

// In mode Assembly there is no part or surface to assign to. Unlike an assignment to parts or
// surfaces, this leaves the selection as it was, yet the history still grows by one step.
TEST(CtiAssignment, OtherModesChangeNothingButRecordAStep) {
  PanelsFixture f;
  f.picking.SetSelection(SelectionMode::Assembly, {0}, 3);
  const std::set<int> before = f.picking.GetSelected();
  f.parts().setCti(250);
  EXPECT_EQ(f.part_cti(0), -1);
  EXPECT_EQ(f.picking.GetSelected(), before);
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 1u);
}

// The button states follow the whole selection, not single parts: one conductive ECAD part is
// enough to block an insulating value for everything selected with it.
TEST(CtiAssignment, ButtonsFollowSelectionStepAndEcadRules) {
  PanelsFixture f;
  struct Case {
    const char* name;
    int step;
    SelectionMode mode;
    std::set<int> parts;
    bool assign, conductive, cement;
  };
  const Case cases[] = {
      {"not the meta-data step", 3, SelectionMode::Part, {0}, false, false, false},
      {"undefined part", 2, SelectionMode::Part, {0}, true, true, false},
      {"conductive ECAD part blocks assigning", 2, SelectionMode::Part, {2, 0}, false, true, false},
      {"insulating ECAD part blocks conductive", 2, SelectionMode::Part, {6}, true, false, false},
      {"part already at the spin value", 2, SelectionMode::Part, {7}, false, true, false},
      {"two components cement", 2, SelectionMode::Component, {0, 7}, true, true, true},
  };
  // The value matches Lid's CTI, so assigning to Lid alone would change nothing and the button is
  // off. With Housing selected as well there is something to change, and the last case has it on
  // again.
  f.form.spinCTI->setValue(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.step = c.step;
    std::set<int> ids;
    // The table names parts. In mode Component they have to be translated, because the ids differ:
    // part 7 is component 8.
    for (int p : c.parts) ids.insert(c.mode == SelectionMode::Component ? component_of(*f.session, p) : p);
    f.picking.SetSelection(c.mode, ids, 3);
    f.parts().updateButtons();
    EXPECT_EQ(f.form.buttonInsulatorCTI->isEnabled(), c.assign);
    EXPECT_EQ(f.form.buttonConductorCTI->isEnabled(), c.conductive);
    EXPECT_EQ(f.form.buttonCemented->isEnabled(), c.cement);
  }
  // The buttons' clicks reach the assignment (hidden widgets, driven through their objects).
  f.step = 2;
  f.picking.SetSelection(SelectionMode::Part, {0}, 3);
  // QAbstractButton::click does nothing on a disabled button, so the states must be brought up to
  // date before the click.
  f.parts().updateButtons();
  f.form.spinCTI->setValue(175);
  f.form.buttonInsulatorCTI->click();
  EXPECT_EQ(f.part_cti(0), 175);
  // The assignment before this one cleared the selection, so the part is selected again before the
  // next click.
  f.picking.SetSelection(SelectionMode::Part, {0}, 3);
  f.parts().updateButtons();
  f.form.buttonConductorCTI->click();
  EXPECT_EQ(f.part_cti(0), 0);
}

// With a, b and c being components 0, 4 and 8, the selection gives the pairs {0, 4}, {0, 8} and
// {4, 8}, smaller id first, whatever order the ids are written in.
TEST(Cementations, PairsOnceInOrderBoardPairsRefused) {
  PanelsFixture f;
  // Installed before any cementing, so that the later check for exactly one text also shows that
  // the first two clicks logged nothing.
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  UiCementations& cem = f.preparation->GetUiCementations();
  const int a = component_of(*f.session, 0), b = component_of(*f.session, 5), c = component_of(*f.session, 7);
  f.picking.SetSelection(SelectionMode::Component, {c, a, b}, 3);
  f.form.buttonCemented->click();
  const std::vector<std::pair<int, int>> expected = {{a, b}, {a, c}, {b, c}};
  EXPECT_EQ(f.session->read().m_model.m_cemented_components, expected);
  // The same selection again: pairs already in the list are not added twice, and the order stays.
  f.form.buttonCemented->click();
  EXPECT_EQ(f.session->read().m_model.m_cemented_components, expected);
  ASSERT_EQ(cem.Model()->rowCount(), 3);
  EXPECT_EQ(cem.Model()->item(0, 0)->text(), "Housing");
  EXPECT_EQ(cem.Model()->item(0, 1)->text(), "Cover");
  EXPECT_TRUE(f.form.buttonCementedDelete->isEnabled());

  // Two board layers and a housing: only the pairs with the housing, one warning.
  const int board = component_of(*f.session, 2), board2 = component_of(*f.session, 6);
  // Components 0, 2 and 7 make three pairs. The two with Housing are appended behind the existing
  // three; {2, 7} joins two ECAD parts and is refused with a warning, without holding back the
  // others.
  f.picking.SetSelection(SelectionMode::Component, {a, board, board2}, 3);
  cem.cementSelected();
  const auto& pairs = f.session->read().m_model.m_cemented_components;
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[3], std::make_pair(a, board));
  EXPECT_EQ(pairs[4], std::make_pair(a, board2));
  ASSERT_EQ(log.log->texts().size(), 1u);
  EXPECT_EQ(log.log->texts()[0], L"cannot cement components Board and Board2 as they are both PCB layers!");

  // A row selects both of its components; removal takes the selected rows out.
  cem.rebuild();
  // Row 1 is the second pair, Housing and Lid. Deleting that row takes the list from five pairs to
  // four.
  cem.View()->selectionModel()->select(cem.Model()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.picking.GetSelectedComponents(), std::set<int>({a, c}));
  f.form.buttonCementedDelete->click();
  EXPECT_EQ(f.session->read().m_model.m_cemented_components.size(), 4u);
  // Outside mode Component nothing is added.
  f.picking.SetSelection(SelectionMode::Part, {0, 5}, 3);
  cem.cementSelected();
  EXPECT_EQ(f.session->read().m_model.m_cemented_components.size(), 4u);
}

// Runs the pick list on a stack of Lid in front, Cover behind it and Housing at the back, so rows
// 0, 1 and 2 stand for components 8, 4 and 0. Without Ctrl the chosen row replaces the selection,
// with Ctrl it is added to it.
TEST(PickList, StackedComponentsNearestFirstAndTheChoice) {
  PanelsFixture f;
  PartContentView& list = f.preparation->GetPartContentView();
  const int a = component_of(*f.session, 0), b = component_of(*f.session, 5), c = component_of(*f.session, 7);
  struct Choice {
    const char* name;
    std::vector<int> rows;  // chosen rows
    bool ok;
    bool ctrl;
    std::set<int> selected;
  };
  // The front component is selected before each click.
  const Choice choices[] = {{"back one with OK", {2}, true, false, {a}},
                            {"middle one with Ctrl", {1}, true, true, {b, c}},
                            {"closed without OK", {0}, false, false, {c}},
                            {"OK without a row", {}, true, false, {c}}};
  bool first = true;
  for (const Choice& ch : choices) {
    SCOPED_TRACE(ch.name);
    // Counting the steps only after this selection keeps whatever it does to the history out of
    // the difference checked at the end.
    f.picking.SetSelection(SelectionMode::Component, {c}, 3);
    const std::size_t steps = f.undo->GetHistory().UndoSize();
    QStringList shown;
    // The hook takes the place of running the dialog: it notes the rows, makes the choice and sets
    // the result, so nothing waits for a user. It refers to the loop's own shown and ch and is
    // therefore set anew in each round.
    list.SetHooks({&f.picking, f.resources.get(), [&](QDialog& dialog) {
                     auto* model = list.Model();
                     for (int r = 0; r < model->rowCount(); ++r) shown << model->item(r)->text();
                     for (int r : ch.rows)
                       list.View()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
                     list.accepted = ch.ok;
                     // Only the first round moves the dialog. The position must then survive the
                     // three later rounds to be found after the loop.
                     if (first) dialog.setGeometry(40, 50, 320, 200);
                     first = false;
                   }});
    list.ShowPartContentMenu({}, false);  // nothing hit: no dialog
    EXPECT_TRUE(shown.isEmpty());
    // The ray scene of a new session counts as one over the combined mesh: face ids, nearest
    // first, the front face hit twice.
    std::vector<int> face_hits;
    {
      auto w = f.session->write();
      auto& faces = w->m_model.m_faces;
      // Cleared so that the face ids given below, counted from 0, are also the positions in the
      // list. The surrounding block lets go of the write handle before the menu reads the faces.
      faces.clear();
      // Listed from front to back with the Lid hit twice. The menu must show it once and keep the
      // order of the hits.
      for (int comp : {c, c, b, a}) {
        KestGeometry::kest_Face& face = faces.emplace_back();
        face.id = int(faces.size()) - 1;
        face.component = comp;
        face.part = w->m_model.m_components[std::size_t(comp)].part_index;
        face.surface = 0;
        face_hits.push_back(face.id);
      }
    }
    list.ShowPartContentMenu(face_hits, ch.ctrl);
    EXPECT_EQ(shown, QStringList({"Lid", "Cover", "Housing"}));
    EXPECT_EQ(f.picking.GetSelectedComponents(), ch.selected);
    EXPECT_EQ(list.Model()->rowCount(), 0);
    // Only a choice taken with "OK" is one undo step.
    EXPECT_EQ(f.undo->GetHistory().UndoSize() - steps, ch.ok && !ch.rows.empty() ? 1u : 0u);
  }
  // The dialog keeps the geometry it had when it was last closed.
  EXPECT_EQ(list.Dialog()->property("tl").toPoint(), QPoint(40, 50));
}

// The tool buttons' menus as the main window builds them.
void add_tool_menus(Ui::Window& form, QWidget* parent) {
  // The test addresses entries by position, so the order of the texts matters: "Assembly" is
  // selection entry 0 and "Electric Net" 4, "Computational Mesh" is display entry 3. The menus
  // belong to the parent, because QToolButton::setMenu does not take ownership.
  auto* selection = new QMenu(parent);
  for (const char* text : {"Assembly", "Part", "Component", "Surface", "Electric Net"}) selection->addAction(text);
  form.toolSelection->setMenu(selection);
  auto* display = new QMenu(parent);
  // A QActionGroup is exclusive by default, so checking one display mode unchecks the one before
  // it.
  auto* group = new QActionGroup(display);
  for (const char* text : {"Shaded", "Wireframe On Shaded", "Wireframe", "Computational Mesh"}) {
    QAction* action = display->addAction(text);
    action->setCheckable(true);
    group->addAction(action);
  }
  form.toolDisplayMode->setMenu(display);
}

// The cases run in sequence on one fixture, starting at step -1, where a display mode that is not
// available there has to be replaced.
TEST(PreparationController, TabAndToolStatesByStep) {
  PanelsFixture f;
  add_tool_menus(f.form, &f.window);
  QTabWidget* tabs = f.form.tabWidget;
  QSignalSpy triggered(f.form.toolDisplayMode, &QToolButton::triggered);
  // Checked before the first update, since the replacement can be seen only if the unavailable
  // mode is the current one.
  f.form.toolDisplayMode->menu()->actions()[3]->setChecked(true);
  auto icon_is = [&](int tab, const char* name) {
    // Copies of a QIcon share their cache key, so equal keys mean the tab has this very icon from
    // the resources. No pixels need comparing.
    return tabs->tabIcon(tab).cacheKey() == f.resources->icon(name).cacheKey();
  };
  struct Case {
    int step;
    bool pcb;
    const char* icons[4];
    bool enabled[4];
    bool tab_widget, top_dock, measure;
  };
  // From step 2 on, tab number step - 2 has the edit icon, the tabs before it a check and those
  // after it the empty one; at step 4 that is tab 2. The tabs up to the edited one are enabled.
  // PCB component mode keeps the icons but leaves only the first tab enabled.
  const Case cases[] = {
      {-1, false, {"empty", "empty", "empty", "empty"}, {true, false, false, false}, false, false, false},
      {2, false, {"tab_edit", "empty", "empty", "empty"}, {true, false, false, false}, true, true, true},
      {3, false, {"check", "tab_edit", "empty", "empty"}, {true, true, false, false}, true, true, true},
      {4, false, {"check", "check", "tab_edit", "empty"}, {true, true, true, false}, true, true, true},
      {5, false, {"check", "check", "check", "tab_edit"}, {true, true, true, true}, true, true, true},
      {5, true, {"check", "check", "check", "tab_edit"}, {true, false, false, false}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    f.step = c.step;
    f.flags.pcb_component_mode = c.pcb;
    f.preparation->UpdateToolStates();
    for (int t = 0; t < 4; ++t) {
      EXPECT_TRUE(icon_is(t, c.icons[t])) << "tab " << t;
      EXPECT_EQ(tabs->isTabEnabled(t), c.enabled[t]) << "tab " << t;
    }
    EXPECT_EQ(tabs->isEnabled(), c.tab_widget);
    EXPECT_EQ(f.form.topDock->isEnabled(), c.top_dock);
    EXPECT_TRUE(f.form.leftDock->isEnabled());
    EXPECT_EQ(f.form.menu->isEnabled(), !c.pcb);
    EXPECT_EQ(f.form.toolMeasureDistance->isEnabled(), c.measure && !c.pcb);
    EXPECT_EQ(f.form.toolSelection->menu()->actions()[4]->isEnabled(), c.step >= 3);
    EXPECT_EQ(f.form.toolDisplayMode->menu()->actions()[3]->isEnabled(), c.step >= 3);
  }
  // At step -1 the checked "Computational Mesh" was replaced by "Wireframe On Shaded".
  ASSERT_GE(triggered.count(), 1);
  // The first emission is the one that counts here, as later updates may add more. The spy stores
  // the arguments of a signal as variants, hence the conversion back to the action.
  EXPECT_EQ(triggered.first().first().value<QAction*>()->text(), "Wireframe On Shaded");
  // One assembly only: no "Assembly" selection entry; a second one enables it.
  EXPECT_FALSE(f.form.toolSelection->menu()->actions()[0]->isEnabled());
  {
    auto w = f.session->write();
    // The assembly count follows the import roots of the parts. The list of assemblies still has
    // one entry, but two different roots are enough to enable the selection entry.
    w->m_model.m_parts[3].import_root = 1;
  }
  f.preparation->UpdateToolStates();
  EXPECT_TRUE(f.form.toolSelection->menu()->actions()[0]->isEnabled());
  // Measuring shows the distance panel and keeps the other distance buttons off.
  f.step = 2;
  f.flags = {};
  f.flags.measuring = true;
  f.preparation->UpdateToolStates();
  // The window is not shown, so isVisible would be false for any widget in it. isHidden tells
  // whether the panel itself was hidden.
  EXPECT_FALSE(f.form.widgetDistance->isHidden());
  EXPECT_FALSE(tabs->isEnabled());
  EXPECT_FALSE(f.form.menu->isEnabled());
  EXPECT_FALSE(f.form.new_toolMeasureDistance->isEnabled());
}

// The tab enabled state shows that the tools were updated on tab 2, while the empty tree selection
// shows that the parts panel was left alone. Back on tab 0 the same Refresh selects Cover's row, a
// single one in spite of its three components.
TEST(PreparationController, RefreshOnOtherTabsOnlyUpdatesTools) {
  PanelsFixture f;
  f.step = 4;
  f.form.tabWidget->setCurrentIndex(2);
  f.picking.SetSelection(SelectionMode::Part, {5}, 3);
  f.preparation->Refresh();
  EXPECT_TRUE(f.parts().View()->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(f.form.tabWidget->isTabEnabled(2));
  f.form.tabWidget->setCurrentIndex(0);
  f.preparation->Refresh();
  EXPECT_EQ(f.parts().View()->selectionModel()->selectedRows().size(), 1);
}


// Nets of the current domain: 0 source and target, 1 source only, 2 and 3 in group 0, 4 target
// only.
void add_nets(QuorlitexCore::ActiveSession& session) {
  // The ids start at 100 so that they differ from the indices. Selections name nets by index and
  // filters by id: net 2 is selected as 2 and filtered as 102. A mix-up of the two would show in
  // the tests.
  auto w = session.write();
  auto& dn = w->current_domain().electric_nets();
  // Bit 1 marks a source and bit 2 a target, so 3 is both.
  const std::uint8_t flags[] = {3, 1, 3, 3, 2};
  for (int n = 0; n < 5; ++n) {
    auto& net = dn.nets().emplace_back(KestElectrics::ConductiveElementList{});
    net.set_id(100 + n);
    net.set_type_flag(flags[n]);
  }
  dn.net_groups().emplace_back(L"G");
  dn.nets()[2].set_group_index(0);
  dn.nets()[3].set_group_index(0);
  w->m_session_view.select_config(1);
}

QAction* entry(QMenu& menu, const QString& text) {
  // Hidden actions are found too, which lets a test tell an entry that was not added from one that
  // is there but invisible.
  for (QAction* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

// An entry can be missing, hidden or disabled, and the table keeps these apart. Which one applies
// follows from the tab, the type flags of the selected nets, their groups and the filter already
// set.
TEST(ContextMenu, NetEntriesByTabSelectionAndFilters) {
  PanelsFixture f;
  add_nets(*f.session);
  struct Case {
    const char* name;
    int tab;
    std::set<int> nets;
    std::vector<int> source_filter;
    const char* text;
    bool present, visible, enabled;
  };
  // Nets 0 and 1 can both be sources, but 1 is no target, which disables the target entry. With
  // ids 100 and 101 already in the source filter, adding is hidden and removing shown. Net 4 is
  // target only, so its "Set As Source" is there but disabled.
  const Case cases[] = {
      {"one net may be no target", 3, {0, 1}, {}, "Add to target filters", true, true, false},
      {"both may be sources", 3, {0, 1}, {}, "Add to source filter", true, true, true},
      {"all in the source filter: add hidden", 3, {0, 1}, {100, 101}, "Add to source filter", true, false, true},
      {"all in the source filter: remove shown", 3, {0, 1}, {100, 101}, "Remove from source filter", true, true, true},
      {"source entries only on the results tab", 2, {0, 1}, {}, "Add to source filter", false, false, false},
      {"two groups give no source entry", 2, {0, 2}, {}, "Set As Source", false, false, false},
      {"one group gives the entry", 2, {2, 3}, {}, "Set As Source", true, true, true},
      {"a first net that is no source", 2, {4}, {}, "Set As Source", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.form.tabWidget->setCurrentIndex(c.tab);
    {
      auto w = f.session->write();
      auto& sources = w->m_path_filter_state.specifications.sources;
      // The session is shared by all cases, so the filter of the case before has to go first.
      sources.clear();
      sources.insert(c.source_filter.begin(), c.source_filter.end());
    }
    f.picking.SetSelection(SelectionMode::ElectricNet, c.nets, 3);
    QMenu menu;
    f.preparation->AddSetAsSourceEntry(menu);
    if (c.tab == 3) {
      f.preparation->AddSourceFilterEntries(menu);
      f.preparation->AddTargetFilterEntries(menu);
    }
    QAction* a = entry(menu, c.text);
    ASSERT_EQ(a != nullptr, c.present);
    if (!a) continue;
    EXPECT_EQ(a->isVisible(), c.visible);
    // Qt reports a hidden action as disabled.
    if (c.visible) EXPECT_EQ(a->isEnabled(), c.enabled);
  }
  // "Set As Source" of the group's first net: the source filter holds its id alone.
  f.form.tabWidget->setCurrentIndex(2);
  f.picking.SetSelection(SelectionMode::ElectricNet, {2, 3}, 3);
  QMenu menu;
  f.preparation->AddSetAsSourceEntry(menu);
  entry(menu, "Set As Source")->trigger();
  const auto& sources = f.session->read().m_path_filter_state.specifications.sources;
  // Nets 2 and 3 are selected, but only 102 arrives and not 103: the first net stands for its
  // group.
  EXPECT_EQ(std::set<int>(sources.begin(), sources.end()), std::set<int>({102}));
}

TEST(ContextMenu, FilterForThreePathsAndComponentEntries) {
  PanelsFixture f;
  f.form.tabWidget->setCurrentIndex(3);
  // The session view gets pointers into this vector. It has its full size from the start, so no
  // later growth can move the records.
  std::vector<QuorlitexCore::PathResult> paths(3);
  paths[0].path_id = 7;
  paths[1].path_id = 11;
  paths[2].path_id = 12;
  {
    auto w = f.session->write();
    w->m_session_view.set_selected_paths({&paths[0], &paths[1], &paths[2]});
    // The 99 set beforehand must be gone after the trigger: the entry replaces the path filter and
    // does not add to it.
    w->m_path_filter_state.specifications.path_ids = {99};
  }
  QMenu menu;
  f.preparation->AddFilterForPathEntry(menu);
  QAction* a = entry(menu, "Filter for Paths");
  ASSERT_NE(a, nullptr);
  a->trigger();
  const auto& ids = f.session->read().m_path_filter_state.specifications.path_ids;
  EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()), std::set<std::uint32_t>({7, 11, 12}));
  {
    auto w = f.session->write();
    w->m_session_view.set_selected_paths({&paths[0]});
  }
  QMenu one;
  f.preparation->AddFilterForPathEntry(one);
  EXPECT_NE(entry(one, "Filter for Path"), nullptr);
  {
    auto w = f.session->write();
    // The vector was declared after the fixture and is destroyed before it, so the selection is
    // emptied to leave no pointers to it in the session.
    w->m_session_view.set_selected_paths({});
  }

  // A part without components gives no component entries; "Cover" (three components) does.
  f.picking.SetSelection(SelectionMode::Part, {4}, 3);
  QMenu none;
  f.preparation->AddPartComponentFilterEntries(none);
  EXPECT_TRUE(none.actions().isEmpty());
  f.picking.SetSelection(SelectionMode::Part, {5}, 3);
  QMenu cover;
  f.preparation->AddPartComponentFilterEntries(cover);
  QAction* add = entry(cover, "Add part to component filter");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->isVisible());
  EXPECT_FALSE(entry(cover, "Remove part from component filter")->isVisible());
  add->trigger();
  // The filter holds components, not parts, so adding the one part "Cover" enters each of its
  // three placements.
  EXPECT_EQ(f.session->read().m_path_filter_state.specifications.components.components.size(), 3u);
  // Modes without entries of their own show no menu.
  int runs = 0;
  // Changing a copy of the current services keeps the other callbacks the fixture set. The
  // counting run_menu also keeps a real menu from opening and blocking the test.
  Preparation::Services s = f.preparation->GetServices();
  s.run_menu = [&](QMenu&, const QPoint&) { ++runs; };
  f.preparation->SetServices(s);
  // Surface and Assembly have no entries here, and Part has none with an empty selection. The
  // Component case after the loop shows that the counter does respond.
  for (const auto& [mode, ids] : std::vector<std::pair<SelectionMode, std::set<int>>>{
           {SelectionMode::Surface, {0}}, {SelectionMode::Assembly, {0}}, {SelectionMode::Part, {}}}) {
    f.picking.SetSelection(mode, ids, 3);
    f.preparation->ShowComponentContextMenu(10, 10);
  }
  EXPECT_EQ(runs, 0);
  f.picking.SetSelection(SelectionMode::Component, {component_of(*f.session, 5)}, 3);
  f.preparation->ShowComponentContextMenu(10, 10);
  EXPECT_EQ(runs, 1);
}

TEST(ContextMenu, NetsShareGroup) {
  PanelsFixture f;
  add_nets(*f.session);
  struct Case {
    std::set<int> nets;
    bool share;
  };
  // A single net shares a group with itself even when it has none, as net 1 does. Two nets need a
  // real common group: 0 and 1 are both without one and do not count as sharing, nor do 2 and 4,
  // where only the first has a group. An empty selection gives false.
  for (const Case& c : {Case{{1}, true}, Case{{2, 3}, true}, Case{{0, 1}, false}, Case{{2, 4}, false}, Case{{}, false}})
    EXPECT_EQ(SelectedNetsShareGroup(c.nets, *f.session), c.share) << c.nets.size();
}

// A step that does nothing. It only fills the undo history, so that the test can see whether the
// history was cleared.
struct MetaNoStep : UndoOperation {
  void undo() override {}
  void redo() override {}
};

// "Modify Meta Data" refuses a mesh that cannot return to its parts (no parts, or a first part
// not built from its source, as sessions of older versions hold them) with one message and
// removes nothing; else it asks, and only Yes removes the computations.
TEST(MetaModify, OlderSessionsAreRefusedAndOnlyYesRemoves) {
  const std::wstring older =
      L"This session was created with an older version of Quorlitex and does not support this feature!";
  struct Case {
    const char* name;
    bool parts;
    bool first_built;
    QMessageBox::StandardButton answer;
    bool message, asked, removed;
  };
  const Case cases[] = {
      {"mesh without parts", false, false, QMessageBox::Yes, true, false, false},
      {"first part not built from its source", true, false, QMessageBox::Yes, true, false, false},
      {"declined", true, true, QMessageBox::No, false, true, false},
      {"confirmed", true, true, QMessageBox::Yes, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelsFixture f;
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    {
      auto w = f.session->write();
      auto& parts = w->m_model.m_parts;
      for (KestGeometry::KestPart& part : parts) part.initialized = true;
      // This comes before the clearing on the next line because front() needs a part to be there,
      // and the first case has both flags false.
      if (!c.first_built) parts.front().initialized = false;
      if (!c.parts) parts.clear();
    }
    f.undo->Add<MetaNoStep>();
    ASSERT_EQ(f.undo->GetHistory().UndoSize(), 1u);
    QStringList boxes, questions;
    int destroyed = 0;
    // Starts from the fixture's services, so clear_undo_history still empties the real history,
    // which the step count relies on.
    Preparation::Services s = f.preparation->GetServices();
    s.message_box = [&](const QString& text) { boxes << text; };
    s.ask = [&](const QString& text) {
      questions << text;
      return c.answer;
    };
    s.destroy_config_ui = [&] { ++destroyed; };
    f.preparation->SetServices(s);
    int notified = 0;
    // Connected after the write block above, so that the preparation of the case is not counted.
    KestEventSystem::Slot<void()> counter([&] { ++notified; });
    f.session->changed.connect(counter);

    f.preparation->ModifyMetaData(true);

    const std::vector<std::wstring> lines = log->texts();
    const bool logged_older = std::find(lines.begin(), lines.end(), older) != lines.end();
    EXPECT_EQ(logged_older, c.message);
    // The refusal appears both in the log and in a message box with the same text, and no question
    // is asked in that case.
    EXPECT_EQ(boxes, c.message ? QStringList{QString::fromStdWString(older)} : QStringList{});
    EXPECT_EQ(questions.size(), c.asked ? 1 : 0);
    EXPECT_EQ(destroyed, c.removed ? 1 : 0);
    // Only a confirmed removal empties the history. A refusal or a No keeps the earlier step, so
    // the user can still undo it.
    EXPECT_EQ(f.undo->GetHistory().UndoSize(), c.removed ? 0u : 1u);
    const bool logged_removed =
        std::find(lines.begin(), lines.end(), L"Computations successfully removed.") != lines.end();
    EXPECT_EQ(logged_removed, c.removed);
    // The write handle notifies the listeners also when nothing is removed.
    if (!c.removed) EXPECT_EQ(notified, 1);
  }
}

// Runs three outcomes on one session, so a block left behind by one of them would also be noticed
// in the next.
TEST(MetaApplyJob, NotificationsBlockedDuringTheJobAndLiftedOnEveryWayOut) {
  auto session = make_parts_session();
  int notified = 0;
  KestEventSystem::Slot<void()> counter([&] { ++notified; });
  session->changed.connect(counter);
  struct Case {
    const char* name;
    bool throws;
    // The state execute() is expected to return. When the job throws, its return is not reached,
    // so Failed must come from the handling of the exception, which does not leave execute().
    KestUtil::FinishState state;
  };
  for (const Case& c : {Case{"finished", false, KestUtil::FinishState::Ok},
                        Case{"cancelled", false, KestUtil::FinishState::Cancelled},
                        Case{"throws", true, KestUtil::FinishState::Failed}}) {
    SCOPED_TRACE(c.name);
    bool blocked_inside = false;
    testing::InlineObserver observer(
        [&](KestUtil::ProgressObserver& o) {
          RunMetaApplyJob(*session, [&] {
            // Recorded inside the job and checked outside, because the block must already be
            // lifted again by the time execute() returns.
            blocked_inside = session->notifications_blocked();
            { auto w = session->write(); }  // a write inside the job reaches no listener
            if (c.throws) throw std::runtime_error("core failure");
            return c.state;
          }, o);
        },
        {});
    // Reset for each case, so that a call counted in one cannot be taken for one of the next.
    notified = 0;
    EXPECT_EQ(observer.execute(), c.state);
    EXPECT_TRUE(blocked_inside);
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(session->notifications_blocked());
  }
}

}  // namespace
}  // namespace quorlitex
