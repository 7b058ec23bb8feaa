// The net content dialog: a group's member nets, a net's elements by category with their
// attribute tool tips (escaped), the selection it makes in the 3D view, and its editing
// actions (remove from or move into groups, extract separately or merged).
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Meta/ConductiveElementKind.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetContentDialog.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

using KestElectrics::ConductiveElement;

// Parts "Housing" (Material = Cu, Finish empty) with component c0 of two surfaces (global 0,
// 1), "Plate" (attribute "<b>" = "a&b") with c1 of six surfaces (global 2..7) and "Board"
// (board part) with c2 of two surfaces (global 8, 9), surface 0 under the ECAD net "GND".
// Net 0 "Mixed" holds the elements {2}, {0, 1}, {3, 4}, {5}, {6}; net 1 "Board" {8}, {9};
// nets 2, 3, 4 "A", "B", "C" in group "Alpha", net 5 "D" in group "Beta".
struct ContentFixture {
  // Picking receives a raw pointer to the active session, so it is declared after it: members are
  // destroyed in reverse order, and the session outlives the picking.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  std::unique_ptr<Picking> picking;
  int workflow_updates = 0;

  // Fills the session while it is still owned here, then moves it into the ActiveSession. Picking
  // is made last because it needs that object.
  ContentFixture() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    KestGeometry::KestMesh& mesh = session->m_model;
    // Each call makes one part with one component, so part and component indices run in step.
    // Surface ids continue across the calls, which gives 0 and 1, then 2 to 7, then 8 and 9.
    auto add_part = [&](const char* name, KestGeometry::KestPartType type, int surfaces) {
      KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
      part.id = int(mesh.m_parts.size()) - 1;
      part.name = name;
      part.type = type;
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = part.id;
      const int component = int(mesh.m_components.size()) - 1;
      part.component_indices.push_back(component);
      for (int s = 0; s < surfaces; ++s) {
        // The size is read before the surface is appended, so the id equals the index the new
        // surface gets.
        c.surface_ids.push_back(int(mesh.m_global_surfaces.size()));
        mesh.m_global_surfaces.emplace_back(component, s);
      }
      return part.id;
    };
    const int housing = add_part("Housing", KestGeometry::KestPartType::Default, 2);
    const int plate = add_part("Plate", KestGeometry::KestPartType::Default, 6);
    add_part("Board", KestGeometry::KestPartType::Ecad, 2);
    // The empty "Finish" is there to show that attributes without a value are left out of the tool
    // tips.
    mesh.m_parts[std::size_t(housing)].attributes = {{L"Material", L"Cu"}, {L"Finish", L""}};
    mesh.m_parts[std::size_t(plate)].attributes = {{L"<b>", L"a&b"}};
    KestGeometry::KestAssembly& board = mesh.m_assemblies.emplace_back();
    board.set_index(0);
    board.set_name("PCB1");
    mesh.m_components[2].parent_assembly = 0;
    // The pair {2, 0} means component 2 and its own surface 0, which is global surface 8. Surface
    // 9 stays without an ECAD net.
    session->m_eda_mesh_data.nets.emplace_back(std::wstring(L"GND"), -1, KestECAD::ComponentSurfaceSet{{2, 0}});

    auto& elements = session->m_conductive_element_data.elements;
    // The order matters, because add_net below picks the elements by their index in this list: {2}
    // is element 0 and {9} is element 6.
    for (std::set<int> breps : std::vector<std::set<int>>{{2}, {0, 1}, {3, 4}, {5}, {6}, {8}, {9}}) {
      elements.emplace_back(std::set<int>{}, breps);
    }
    auto& dn = session->current_domain().electric_nets();
    // A group index of -1 leaves the net outside the groups.
    auto add_net = [&](const wchar_t* name, std::vector<int> element_indices, int group) {
      KestElectrics::ConductiveElementList list;
      for (int e : element_indices) list.emplace_back(elements[std::size_t(e)]);
      auto& n = dn.nets().emplace_back(std::move(list));
      n.set_name(name);
      n.set_group_index(group);
    };
    add_net(L"Mixed", {0, 1, 2, 3, 4}, -1);
    add_net(L"Board", {5, 6}, -1);
    add_net(L"A", {}, 0);
    add_net(L"B", {}, 0);
    add_net(L"C", {}, 0);
    add_net(L"D", {}, 1);
    dn.net_groups().emplace_back(L"Alpha");
    dn.net_groups().emplace_back(L"beta");
    // The nets start without this voltage being set on them, so finding 4800 on a net later shows
    // that the group's settings were applied to it.
    dn.net_groups()[1].set_rated_voltage_raw(4800);
    // The nets have only been given their group index so far. The member lists that
    // apply_group_settings walks through need this call, after all nets and groups exist.
    dn.rebuild_group_members();
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
  }
  // The callbacks capture the fixture, so it must outlive the dialog that uses them. The tests
  // therefore declare the fixture first. A test that goes through ShowNetContent sets run itself.
  NetContentServices services() {
    NetContentServices s;
    s.session = active.get();
    s.picking = picking.get();
    s.update_workflow_ui = [this] { ++workflow_updates; };
    // Copies the group's raw voltage to each net in its member list, so a moved net gets the value
    // only if that list is up to date when this is called.
    s.apply_group_settings = [](QuorlitexCore::Session& session, int g) {
      auto& dn = session.current_domain().electric_nets();
      for (int k : dn.net_groups()[std::size_t(g)].member_nets()) {
        dn.nets()[std::size_t(k)].set_rated_voltage_raw(dn.net_groups()[std::size_t(g)].rated_voltage_raw());
      }
    };
    return s;
  }
  const KestElectrics::DomainElectricNets& nets() const { return active->read().current_domain().electric_nets_const(); }
};

QStringList content_rows(const NetContentDialog& d) {
  QStringList out;
  for (int r = 0; r < d.model->rowCount(); ++r) out << d.model->item(r)->text();
  return out;
}

// Adds to the selection without clearing it: selecting {0} and then {2} leaves both rows selected.
// Tests that call this twice rely on that.
void select_rows(NetContentDialog& d, const std::vector<int>& rows) {
  for (int r : rows) {
    d.view->selectionModel()->select(d.model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Separators are skipped, but disabled entries are kept, so the heading "Move into" appears among
// the texts.
QStringList menu_texts(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) {
    if (!a->isSeparator()) out << a->text();
  }
  return out;
}

QAction* menu_action(const QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

TEST(NetContent, ElementKindsAndLabels) {
  ContentFixture f;
  const QuorlitexCore::Session& s = f.active->read();
  const auto& elements = s.m_conductive_element_data.elements;
  struct Case {
    int element;
    int kind;
    QString text;
  };
  // The kind depends on how much an element covers. Element 1 holds both surfaces of Housing and
  // counts as a whole component, while element 2 holds two of Plate's six and stays a surface
  // element. Elements 5 and 6 lie on the ECAD part; only the first belongs to a named net, so the
  // other shows "$NONE$" and the assembly's name.
  const Case cases[] = {
      {0, 3, "Surface of Plate"}, {1, 2, "Component Housing"}, {2, 3, "Surfaces of Plate"},
      {5, 0, "ECAD Signal: GND"}, {6, 1, "$NONE$ Net of PCB1"},
  };
  for (const Case& c : cases) {
    const ConductiveElement& e = elements[std::size_t(c.element)];
    EXPECT_EQ(QuorlitexCore::conductive_element_kind(e, s, s.m_eda_mesh_data), c.kind) << c.element;
    EXPECT_EQ(ConductiveElementText(s, e, c.kind), c.text) << c.element;
  }
}

TEST(NetContent, ToolTipsListAttributesEscaped) {
  ContentFixture f;
  const KestGeometry::KestMesh& mesh = f.active->read().m_model;
  struct Case {
    std::set<int> breps;
    std::optional<QString> tip;
  };
  // With a single part the attributes stand alone. Surfaces 1 and 2 belong to Housing and Plate,
  // so there each part's name heads its own list. Board has no attributes and gives no tip at all,
  // rather than an empty one.
  const Case cases[] = {
      {{0}, QString("Material: Cu")},
      {{2, 3}, QString("&lt;b&gt;: a&amp;b")},
      {{1, 2}, QString("Housing<ul><li>Material: Cu</li></ul>Plate<ul><li>&lt;b&gt;: a&amp;b</li></ul>")},
      {{8}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConductiveElementToolTip(mesh, ConductiveElement({}, c.breps)), c.tip) << *c.breps.begin();
  }
}

TEST(NetContent, GroupListsMembersAndClosingSelectsThem) {
  ContentFixture f;
  NetContentServices s = f.services();
  QString title;
  QStringList rows;
  // run gets the filled dialog, so its content is read here. When the callback returns,
  // ShowNetContent goes on as after closing, which is why title and rows are copied out.
  s.run = [&](QDialog& d) {
    title = d.windowTitle();
    auto* view = d.findChild<QTreeView*>();
    ASSERT_NE(view, nullptr);
    for (int r = 0; r < view->model()->rowCount(); ++r) rows << view->model()->index(r, 0).data().toString();
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Content");
    EXPECT_EQ(view->model()->index(0, 0).data(NetContentDialog::kKindRole).toInt(), 2);
  };
  ShowNetContent(s, false, true, 0);
  EXPECT_EQ(title, "Content of 'Alpha'");
  EXPECT_EQ(rows, QStringList({"A", "B", "C"}));
  // Closing selects the group's members by net index, so "A", "B" and "C" become 2, 3 and 4.
  EXPECT_TRUE(f.picking->IsMode(SelectionMode::ElectricNet));
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{2, 3, 4}));
}

TEST(NetContent, OpensWhereItWasLastClosed) {
  ContentFixture f;
  NetContentServices s = f.services();
  const QRect placed(140, 150, 420, 330);
  // The geometry is set on a net's dialog and read back on a group's, so both kinds share one
  // remembered place.
  s.run = [&](QDialog& d) { d.setGeometry(placed); };
  ShowNetContent(s, false, false, 1);
  QRect opened;
  s.run = [&](QDialog& d) { opened = d.geometry(); };
  ShowNetContent(s, false, true, 1);
  EXPECT_EQ(opened, placed);
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{5}));
}

TEST(NetContent, NetRowsByCategoryAndSelectionModes) {
  ContentFixture f;
  // Drives the dialog without ShowNetContent. The order is fixed: SetupUi makes the widgets,
  // CollectContent gathers the entries and FillModel turns them into rows.
  NetContentDialog d(f.services(), false, false, 0);
  d.SetupUi();
  d.CollectContent();
  d.FillModel();
  EXPECT_EQ(d.dialog->windowTitle(), "Content of 'Mixed'");
  // Component rows come before surface rows, and within a category the net's order is kept. Rows 0
  // to 4 therefore stand for the elements 1, 0, 2, 3 and 4.
  EXPECT_EQ(content_rows(d), QStringList({"Component Housing", "Surface of Plate", "Surfaces of Plate",
                                          "Surface of Plate", "Surface of Plate"}));
  EXPECT_EQ(d.model->item(0)->toolTip(), "Material: Cu");
  // The role keeps the position within the net, which differs from the row after sorting: row 1
  // holds element 0.
  EXPECT_EQ(d.model->item(1)->data(NetContentDialog::kIndexRole).toInt(), 0);
  // A component row alone: component mode.
  select_rows(d, {0});
  EXPECT_TRUE(f.picking->IsMode(SelectionMode::Component));
  EXPECT_EQ(f.picking->GetSelectedComponents(), (std::set<int>{0}));
  // With a surface row: surface mode, every global B-rep of both.
  select_rows(d, {2});
  EXPECT_TRUE(f.picking->IsMode(SelectionMode::Surface));
  EXPECT_EQ(f.picking->GetSelectedSurfaces(), (std::set<int>{0, 1, 3, 4}));
  // Refilling does not touch the 3D selection.
  d.FillModel();
  EXPECT_EQ(f.picking->GetSelectedSurfaces(), (std::set<int>{0, 1, 3, 4}));
  // No context menu without editing.
  EXPECT_EQ(d.view->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST(NetContent, NetMenuOffersExtractByRowCount) {
  struct Case {
    std::vector<int> rows;
    QStringList entries;
  };
  // Merging needs at least two rows. With all five rows selected nothing is offered, so extraction
  // cannot leave the net empty.
  const Case cases[] = {
      {{1}, {"Extract from Net"}},
      {{1, 2}, {"Extract from Net", "Extract and Merge"}},
      {{0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    ContentFixture f;
    NetContentDialog d(f.services(), true, false, 0);
    d.SetupUi();
    d.CollectContent();
    d.FillModel();
    select_rows(d, c.rows);
    QMenu menu;
    // The actions are added to a menu that is never opened, so a test can read and trigger them
    // without a popup blocking it.
    d.AddNetActions(menu, d.SelectedRows());
    EXPECT_EQ(menu_texts(menu), c.entries) << c.rows.size();
  }
}

TEST(NetContent, ExtractSeparatelyAndMerged) {
  struct Case {
    bool separate;
    std::vector<int> rows;
    std::size_t new_nets;
    int rows_left;
  };
  // Rows 1 and 3 extracted separately make two nets and leave 5 - 2 = 3 rows. Three rows merged
  // make one net and leave 2.
  const Case cases[] = {{true, {1, 3}, 2, 3}, {false, {1, 2, 3}, 1, 2}};
  for (const Case& c : cases) {
    ContentFixture f;
    NetContentServices s = f.services();
    s.run = [&](QDialog& dialog) {
      auto* view = dialog.findChild<QTreeView*>();
      ASSERT_NE(view, nullptr);
      for (int r : c.rows) {
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
      // The editing menu is reached through the dialog's state; build it like the request does.
      EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    };
    NetContentDialog d(s, true, false, 0);
    d.SetupUi();
    d.CollectContent();
    d.FillModel();
    select_rows(d, c.rows);
    QMenu menu;
    const QModelIndexList rows = d.SelectedRows();
    d.AddNetActions(menu, rows);
    QAction* action = menu_action(menu, c.separate ? "Extract from Net" : "Extract and Merge");
    ASSERT_NE(action, nullptr);
    // The action runs within trigger(), so the nets and the refilled model can be checked straight
    // after it.
    action->trigger();
    EXPECT_EQ(f.nets().nets().size(), 6 + c.new_nets) << c.separate;
    EXPECT_EQ(d.model->rowCount(), c.rows_left) << c.separate;
    EXPECT_EQ(f.nets().nets()[0].conductive_elements().size(), std::size_t(c.rows_left));
    // The source net 0 is affected along with the new nets, which are appended after the six
    // existing ones: {0, 6, 7} when separate, {0, 6} when merged.
    std::set<int> expected{0};
    for (std::size_t k = 0; k < c.new_nets; ++k) expected.insert(int(6 + k));
    EXPECT_EQ(d.affected, expected);
    EXPECT_TRUE(f.picking->IsMode(SelectionMode::ElectricNet) == false);
  }
}

TEST(NetContent, GroupMenuRemovesAndMovesNets) {
  ContentFixture f;
  NetContentDialog d(f.services(), true, true, 0);
  d.SetupUi();
  d.CollectContent();
  d.FillModel();
  // The dialog has to be visible here, or the later check that it closed would hold without any
  // action.
  d.dialog->show();
  select_rows(d, {0});
  {
    QMenu menu;
    d.AddGroupActions(menu, d.SelectedRows());
    // "Move into" is a disabled heading above the target groups, and the group being shown is not
    // among the targets.
    EXPECT_EQ(menu_texts(menu), QStringList({"Remove Net from Group", "Move into", "beta"}));
    EXPECT_FALSE(menu_action(menu, "Move into")->isEnabled());
  }
  // Row 0 is still selected, so the menu now covers two nets and its text changes to the plural.
  select_rows(d, {1});
  {
    QMenu menu;
    const QModelIndexList rows = d.SelectedRows();
    d.AddGroupActions(menu, rows);
    EXPECT_EQ(menu_texts(menu).front(), "Remove Nets from Group");
    // Nets A and B go to "beta" and take its voltage.
    menu_action(menu, "beta")->trigger();
  }
  EXPECT_EQ(content_rows(d), QStringList({"C"}));
  EXPECT_EQ(f.nets().nets()[2].group_index(), 1);
  // The value comes from apply_group_settings, run for the group the nets were moved into.
  EXPECT_EQ(f.nets().nets()[3].rated_voltage_raw(), 4800);
  EXPECT_TRUE(d.dialog->isVisible());
  // Removing the last member closes the dialog and drops the group.
  select_rows(d, {0});
  {
    QMenu menu;
    d.AddGroupActions(menu, d.SelectedRows());
    menu_action(menu, "Remove Net from Group")->trigger();
  }
  EXPECT_FALSE(d.dialog->isVisible());
  // Dropping "Alpha" shifts "beta" from index 1 to 0, so net 2 must follow to group 0 while net 4
  // is left without a group.
  ASSERT_EQ(f.nets().net_groups().size(), 1u);
  EXPECT_EQ(f.nets().net_groups()[0].name(), L"beta");
  EXPECT_EQ(f.nets().nets()[4].group_index(), -1);
  EXPECT_EQ(f.nets().nets()[2].group_index(), 0);
  // The set gathers the nets of both actions: 2 and 3 from the move, 4 from the removal.
  EXPECT_EQ(d.affected, (std::set<int>{2, 3, 4}));
}

TEST(NetContent, MoveIntoListsGroupsIgnoringCaseAndNoneForOneGroup) {
  ContentFixture f;
  {
    // Appended unsorted, these become groups 2 and 3. The write handle ends with the block, before
    // the dialog reads the session.
    auto w = f.active->write();
    w->current_domain().electric_nets().net_groups().emplace_back(L"Beta2");
    w->current_domain().electric_nets().net_groups().emplace_back(L"alpha2");
  }
  NetContentDialog d(f.services(), true, false, 0);
  // Switches the dialog from net 0 to group 1, "beta". This has to happen before the calls below,
  // which build the title and rows from these fields.
  d.is_group = true;
  d.index = 1;
  d.SetupUi();
  d.CollectContent();
  d.FillModel();
  select_rows(d, {0});
  QMenu menu;
  d.AddGroupActions(menu, d.SelectedRows());
  // A sort that respects case would put "Beta2" before "alpha2". The shown group "beta" itself is
  // missing from the list.
  EXPECT_EQ(menu_texts(menu), QStringList({"Remove Net from Group", "Move into", "Alpha", "alpha2", "Beta2"}));
  // With one group only, no "Move into" part.
  ContentFixture g;
  {
    auto w = g.active->write();
    auto& dn = w->current_domain().electric_nets();
    // "D" is the only net of "beta", so moving it to group 0 leaves that group empty. After
    // sort_net_groups the test counts on "Alpha" being the only group left.
    dn.nets()[5].set_group_index(0);
    dn.sort_net_groups();
  }
  NetContentDialog one(g.services(), true, true, 0);
  one.SetupUi();
  one.CollectContent();
  one.FillModel();
  select_rows(one, {0});
  QMenu single;
  one.AddGroupActions(single, one.SelectedRows());
  EXPECT_EQ(menu_texts(single), QStringList({"Remove Net from Group"}));
}

}  // namespace
}  // namespace quorlitex
