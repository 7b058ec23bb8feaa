// The electric nets panel over the main window's form: the four trees by voltage class,
// group mode, the voltage-type menu and columns, cell edits, drops, the selection mirrored
// into the 3D selection, the context menu entry and the button states.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using KestElectrics::ElectricNet;
using KestElectrics::kUnsetVoltage;
using KestElectrics::NetGroup;
using KestElectrics::VoltageCurrentType;

// Nets: 0 P1 potential 230 V; 1 P2 and 5 P3 potential in group 0 "Alpha" (colour 100, 50,
// 200); 2 F1 potential-free; 3 G1 grounded; 4 T1 touchable; 6 G2 grounded in group 1 "Beta"
// (grounded, no colour).
struct NetsPanelFixture {
  // The panel and the picking are built from this session, so it is declared before them: members
  // are destroyed in reverse order and the session outlives both.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  // One undo manager is shared by the picking and the panel, so a test sees the steps of both in
  // the same history. The callback does nothing here.
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  std::unique_ptr<Picking> picking;
  std::unique_ptr<UiNets> panel;
  // Read through the workflow_step hook each time the panel asks, so a test can change it after
  // setup. The same holds for the keys below.
  int step = 3;
  int workflow_updates = 0;
  Qt::KeyboardModifiers keys = Qt::NoModifier;
  // The arguments of each show_content call, in call order.
  std::vector<std::tuple<bool, bool, int>> contents;
  // Member initialisers run before the constructor body, so this holds the default locale from
  // before setDefault() below, and the destructor can put it back.
  QLocale saved_locale;

  // With with_nets false the domain stays without nets and groups, but the panel is still hooked
  // up, initialised and refreshed.
  explicit NetsPanelFixture(bool with_nets = true) {
    // Cell texts such as "1.5 kV" and "230 V" are written and read with a decimal point, so the
    // default locale must be fixed before the panel fills its trees.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    if (with_nets) {
      auto& dn = session->current_domain().electric_nets();
      auto add = [&](const wchar_t* name, std::uint8_t flag, int group) {
        // The reference is used only within this call, so adding further nets cannot leave it
        // dangling.
        ElectricNet& n = dn.nets().emplace_back(KestElectrics::ConductiveElementList{});
        n.set_name(name);
        if (flag == KestElectrics::Potential) n.set_kind_potential();
        else if (flag == KestElectrics::Grounded) n.set_kind_grounded();
        else if (flag == KestElectrics::TouchablePotentialFree) n.set_kind_touchable();
        else n.set_kind_potential_free();
        // -1 leaves the net ungrouped; other values index net_groups(), whose entries are added
        // further down.
        n.set_group_index(group);
      };
      add(L"P1", KestElectrics::Potential, -1);
      add(L"P2", KestElectrics::Potential, 0);
      add(L"F1", KestElectrics::PotentialFree, -1);
      add(L"G1", KestElectrics::Grounded, -1);
      add(L"T1", KestElectrics::TouchablePotentialFree, -1);
      add(L"P3", KestElectrics::Potential, 0);
      add(L"G2", KestElectrics::Grounded, 1);
      // Raw voltages count hundredths of a volt: 23000 is 230.00 V, and the tree shows "230 V".
      dn.nets()[0].set_rated_voltage_raw(23000);
      NetGroup& alpha = dn.net_groups().emplace_back(L"Alpha");
      alpha.set_color_components(100, 50, 200);
      NetGroup& beta = dn.net_groups().emplace_back(L"Beta");
      beta.set_kind_grounded();
      // The nets carry only a group index until this call. It has to follow both the nets and the
      // groups, and gives group 0 the nets 1 and 5 and group 1 the net 6.
      dn.rebuild_group_members();
    }
    // The session is moved away here. From now on tests reach it only through active, with read()
    // or write().
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
    form.setupUi(&window);
    panel = std::make_unique<UiNets>(&form, undo, *active, *resources);
    UiNets::Hooks hooks;
    hooks.picking = picking.get();
    hooks.main_window = &window;
    hooks.workflow_step = [this] { return step; };
    hooks.update_workflow_ui = [this] { ++workflow_updates; };
    hooks.modifiers = [this] { return keys; };
    hooks.show_content = [this](bool e, bool g, int i) { contents.emplace_back(e, g, i); };
    // The hooks go in before initialize() and refresh(), so that the first fill of the trees
    // already runs with the picking, the step and the key state of the test.
    panel->SetHooks(std::move(hooks));
    panel->initialize();
    panel->refresh();
  }
  // The panel goes first, while the form, the picking and the session it was built on still exist,
  // and before the default locale changes back.
  ~NetsPanelFixture() {
    panel.reset();
    QLocale::setDefault(saved_locale);
  }

  // Texts of column 0 in model row order, so a comparison with a list checks both which rows exist
  // and how they are ordered.
  QStringList names(int tree) const {
    QStringList out;
    const QStandardItemModel* m = panel->Model(tree);
    for (int r = 0; r < m->rowCount(); ++r) out << m->item(r, 0)->text();
    return out;
  }
  // Finds the row by its text in column 0 and returns the cell of the wanted column in that row,
  // or null when no row has the name. Look items up again after a refresh instead of keeping the
  // pointer.
  QStandardItem* row_item(int tree, const QString& name, int column = 0) const {
    const QStandardItemModel* m = panel->Model(tree);
    for (int r = 0; r < m->rowCount(); ++r) {
      if (m->item(r, 0)->text() == name) return m->item(r, column);
    }
    return nullptr;
  }
  // Goes through read() on each call, so the result reflects the latest edit.
  const KestElectrics::DomainElectricNets& nets() const {
    return active->read().current_domain().electric_nets_const();
  }
  const ElectricNet& net(int k) const { return nets().nets()[std::size_t(k)]; }
  const NetGroup& group(int g) const { return nets().net_groups()[std::size_t(g)]; }
  // Edits the nets behind the panel's back: nothing is redrawn until the test calls refresh() or
  // updateButtons(). The write handle ends with this function, before the test reads the session
  // again.
  template <class F>
  void change(F f) {
    auto w = active->write();
    f(w->current_domain().electric_nets());
  }
  // Adds the whole row to the tree's selection without a clear flag, so rows that vanish from a
  // selection were cleared by the panel. A failed ASSERT leaves only this helper; the calling test
  // goes on.
  void select(int tree, const QString& name) {
    QStandardItem* item = row_item(tree, name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    panel->Tree(tree)->selectionModel()->select(item->index(),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QAction* groups_action(int i) const { return panel->NetGroupsMenu()->actions()[i]; }
  // Text of the first checked entry, or an empty string when none is checked.
  QString checked_type() const {
    for (QAction* a : panel->VoltageTypeMenu()->actions()) {
      if (a->isChecked()) return a->text();
    }
    return {};
  }
};

TEST(NetsPanel, TreesByVoltageClassInGroupModeAndFlat) {
  NetsPanelFixture f;
  // In group mode the grouped nets P2, P3 and G2 have no rows of their own; one row per group
  // stands for them, placed before the single nets.
  EXPECT_EQ(f.names(0), QStringList({"F1"}));
  EXPECT_EQ(f.names(1), QStringList({"Group: Alpha", "P1"}));
  EXPECT_EQ(f.names(2), QStringList({"Group: Beta", "G1"}));
  EXPECT_EQ(f.names(3), QStringList({"T1"}));
  // The window is not shown, so isVisible() would be false for every widget. isHidden() reports
  // only whether the widget itself was hidden.
  EXPECT_FALSE(f.form.widgetTouchable->isHidden());
  EXPECT_FALSE(f.form.toolNetGroups->isHidden());
  // Ids: nets by index, groups complemented; the group row is coloured 0.8 times its colour.
  EXPECT_EQ(f.row_item(1, "P1")->data(UiNets::kIdRole).toInt(), 0);
  // ~0 is -1 and ~1 is -2, so a group id is negative and cannot be mistaken for a net index. The
  // id is also set on cells beyond column 0, here column 2.
  EXPECT_EQ(f.row_item(1, "Group: Alpha", 2)->data(UiNets::kIdRole).toInt(), -1);
  EXPECT_EQ(f.row_item(2, "Group: Beta")->data(UiNets::kIdRole).toInt(), -2);
  // 0.8 times (100, 50, 200) gives (80, 40, 160). The colour covers the whole row, not just the
  // name.
  EXPECT_EQ(f.row_item(1, "Group: Alpha", 3)->foreground().color(), QColor(80, 40, 160));
  EXPECT_EQ(f.row_item(2, "Group: Beta")->foreground().style(), Qt::NoBrush);
  EXPECT_EQ(f.row_item(1, "P1", 2)->text(), "230 V");
  EXPECT_EQ(f.row_item(1, "P1", 1)->text(), "");
  // Alpha was given no voltage in the fixture, so this is the 1.00 V (raw 100) that a potential
  // group has without one.
  EXPECT_EQ(f.row_item(1, "Group: Alpha", 2)->text(), "1 V");
  EXPECT_FALSE(f.row_item(1, "P1")->isEditable());
  // The potential-free tree has the name column alone, as its nets have no voltage to edit.
  EXPECT_EQ(f.panel->Model(0)->columnCount(), 1);

  // "Show Nets in Groups" off: every net, members in their group's colour.
  f.groups_action(0)->trigger();
  // The action refills the trees itself, without a refresh() from the test. The nets come in index
  // order: 0, 1, 5.
  EXPECT_EQ(f.names(1), QStringList({"P1", "P2", "P3"}));
  EXPECT_EQ(f.names(2), QStringList({"G1", "G2"}));
  EXPECT_EQ(f.row_item(1, "P2", 2)->foreground().color(), QColor(80, 40, 160));
  EXPECT_EQ(f.row_item(1, "P1")->foreground().style(), Qt::NoBrush);
  EXPECT_EQ(f.row_item(2, "G2")->foreground().style(), Qt::NoBrush);

  // Without touchable nets and without the option the section goes.
  f.change([](auto& dn) { dn.nets()[4].set_kind_potential_free(); });
  f.panel->refresh();
  // T1 was the only touchable net. Made potential-free, it moves to tree 0 and stands after F1,
  // because index 4 follows index 2.
  EXPECT_TRUE(f.form.widgetTouchable->isHidden());
  EXPECT_EQ(f.names(0), QStringList({"F1", "T1"}));
}

TEST(NetsPanel, EmptyDomainShowsDcWithNameAndVoltage) {
  NetsPanelFixture f(false);
  for (int i = 0; i < UiNets::kTreeCount; ++i) EXPECT_EQ(f.panel->Model(i)->rowCount(), 0) << i;
  // With no net to take a type from, the menu falls back to DC, and the columns follow: name and
  // voltage shown, minimum and rated hidden.
  EXPECT_EQ(f.checked_type(), "DC");
  QTreeView* t = f.panel->Tree(1);
  EXPECT_FALSE(t->isColumnHidden(0));
  EXPECT_TRUE(t->isColumnHidden(1));
  EXPECT_FALSE(t->isColumnHidden(2));
  EXPECT_TRUE(t->isColumnHidden(3));
  EXPECT_EQ(f.panel->Model(1)->headerData(2, Qt::Horizontal).toString(), "Voltage");
  // Without groups there is nothing for the group menu to switch, so its button is hidden.
  EXPECT_TRUE(f.form.toolNetGroups->isHidden());
}

TEST(NetsPanel, VoltageTypeChoosesMenuEntryAndColumns) {
  struct Case {
    VoltageCurrentType type;
    const char* action;
    bool min_hidden, max_hidden, rated_hidden;
    const char* max_header;
    int min_section;
  };
  // The last type shows all four columns and has the smaller minimum section size, 50 instead of
  // 65. The header of column 2 is "Max" only when the minimum column is visible beside it.
  const Case cases[] = {
      {VoltageCurrentType::DC, "DC", true, false, true, "Voltage", 65},
      {VoltageCurrentType::AC, "AC (Min / Max)", false, false, true, "Max", 65},
      {VoltageCurrentType::None, "None", true, true, true, "Voltage", 65},
      {VoltageCurrentType::NominalRated, "Nominal / Rated Voltage", false, false, false, "Max", 50},
  };
  // One panel serves all cases, so each type must also undo the hidden columns, header text and
  // section size left by the previous one.
  NetsPanelFixture f;
  for (const Case& c : cases) {
    f.change([&](auto& dn) {
      for (ElectricNet& n : dn.nets()) n.set_voltage_current_type(c.type);
      // Panel column 3 shows the field max_voltage_raw, while column 2 shows rated_voltage_raw.
      // The raw 40000 set here is therefore the "400 V" expected in column 3 after the loop.
      dn.nets()[0].set_max_voltage_raw(40000);
    });
    f.panel->refresh();
    QTreeView* t = f.panel->Tree(1);
    EXPECT_EQ(f.checked_type(), c.action);
    EXPECT_EQ(t->isColumnHidden(1), c.min_hidden) << c.action;
    EXPECT_EQ(t->isColumnHidden(2), c.max_hidden) << c.action;
    EXPECT_EQ(t->isColumnHidden(3), c.rated_hidden) << c.action;
    EXPECT_EQ(f.panel->Model(1)->headerData(2, Qt::Horizontal).toString(), c.max_header);
    EXPECT_EQ(t->header()->minimumSectionSize(), c.min_section);
    QAction* checked = nullptr;
    for (QAction* a : f.panel->VoltageTypeMenu()->actions()) {
      if (a->isChecked()) checked = a;
    }
    ASSERT_NE(checked, nullptr);
    // Equal cache keys mean both icons share the same data, so the button carries the very icon of
    // the checked entry.
    EXPECT_EQ(f.form.toolCurrentType->icon().cacheKey(), checked->icon().cacheKey()) << c.action;
  }
  // With the nominal type the rated voltage shows in "Rated".
  EXPECT_EQ(f.row_item(1, "P1", 3)->text(), "400 V");
}

TEST(NetsPanel, CellEditsFollowTheOrderRules) {
  // Each case gives the three raw voltages before the edit, the text typed into one cell, the
  // three raw voltages after it and the text the cell ends up showing.
  struct Case {
    const char* what;
    VoltageCurrentType type;
    bool group;
    int column;
    int min_before, max_before, rated_before;  // panel columns 1, 2, 3
    const char* typed;
    int min_after, max_after, rated_after;
    const char* shown;
  };
  const int U = kUnsetVoltage;
  // Nets and groups differ on the AC maximum. With a minimum of 1000, typing "10" (raw 1000) is
  // refused for a net, which keeps 2000, but accepted for a group. Typing "5" (raw 500) into a
  // group falls below its minimum, and the minimum is then cleared. In the nominal type column 3
  // must be strictly above column 2: "40" over 2000 is stored as 4000, while "20" over 2000 is
  // refused, as is "30" in column 2 against 3000 in column 3.
  const Case cases[] = {
      {"5 kV into a DC maximum", VoltageCurrentType::DC, false, 2, U, 100, U, "5 kV", U, 500000, U, "5 kV"},
      {"unreadable text", VoltageCurrentType::DC, false, 2, U, 2300, U, "abc", U, 2300, U, "23 V"},
      {"empty maximum refused", VoltageCurrentType::DC, false, 2, U, 2300, U, "", U, 2300, U, "23 V"},
      {"AC net maximum equal to minimum", VoltageCurrentType::AC, false, 2, 1000, 2000, U, "10", 1000, 2000, U,
       "20 V"},
      {"AC net maximum above minimum", VoltageCurrentType::AC, false, 2, 1000, 2000, U, "15", 1000, 1500, U,
       "15 V"},
      {"AC group maximum equal to minimum", VoltageCurrentType::AC, true, 2, 1000, 2000, U, "10", 1000, 1000, U,
       "10 V"},
      {"AC group maximum below minimum", VoltageCurrentType::AC, true, 2, 1000, 2000, U, "5", U, 500, U, "5 V"},
      {"clearing the minimum", VoltageCurrentType::AC, false, 1, 1000, 2000, U, "", U, 2000, U, ""},
      {"minimum not below maximum", VoltageCurrentType::AC, false, 1, U, 2000, U, "20", U, 2000, U, ""},
      {"rated above maximum", VoltageCurrentType::NominalRated, false, 3, U, 2000, U, "40", U, 2000, 4000,
       "40 V"},
      {"rated equal to maximum", VoltageCurrentType::NominalRated, true, 3, U, 2000, U, "20", U, 2000, U, ""},
      {"nominal net maximum above rated", VoltageCurrentType::NominalRated, false, 2, U, 2000, 3000, "30", U,
       2000, 3000, "20 V"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case, so voltages and types stored by one edit cannot influence the
    // next.
    NetsPanelFixture f;
    f.change([&](auto& dn) {
      for (ElectricNet& n : dn.nets()) n.set_voltage_current_type(c.type);
      // The crossed names are intended: max_before belongs to panel column 2, which is stored in
      // rated_voltage_raw, and rated_before to column 3, stored in max_voltage_raw. Swapping them
      // back would test the wrong cells.
      auto set = [&](auto& e) {
        e.set_min_voltage_raw(c.min_before);
        e.set_rated_voltage_raw(c.max_before);
        e.set_max_voltage_raw(c.rated_before);
      };
      if (c.group) set(dn.net_groups()[0]);
      else set(dn.nets()[0]);
    });
    {
      // The inner scope ends the write handle before refresh() and before the cell edit, which
      // changes the same session through the panel.
      auto w = f.active->write();
      f.panel->applyGroupSettings(*w, -1);
    }
    f.panel->refresh();
    QStandardItem* item = f.row_item(1, c.group ? "Group: Alpha" : "P1", c.column);
    ASSERT_NE(item, nullptr) << c.what;
    // setText() makes the model emit itemChanged at once, so the panel has handled the edit when
    // this line returns. The same item is read again below, so the panel has to correct the cell
    // in place rather than rebuild the tree.
    item->setText(c.typed);
    const KestElectrics::ElectricEntity& e = c.group ? static_cast<const KestElectrics::ElectricEntity&>(f.group(0))
                                                     : f.net(0);
    // Maps a panel column to its stored field and looks the net or group up anew on each call, so
    // the values are those after the edit.
    const auto raw = [&](int col) {
      if (c.group) {
        const NetGroup& g = f.group(0);
        return col == 1 ? g.min_voltage_raw() : col == 2 ? g.rated_voltage_raw() : g.max_voltage_raw();
      }
      const ElectricNet& n = f.net(0);
      return col == 1 ? n.min_voltage_raw() : col == 2 ? n.rated_voltage_raw() : n.max_voltage_raw();
    };
    (void)e;
    EXPECT_EQ(raw(1), c.min_after) << c.what;
    EXPECT_EQ(raw(2), c.max_after) << c.what;
    EXPECT_EQ(raw(3), c.rated_after) << c.what;
    // After a refused edit the cell must not keep the typed text: "abc" over raw 2300 turns back
    // into "23 V". An accepted one is rewritten with its unit, "15" becoming "15 V".
    EXPECT_EQ(item->text(), c.shown) << c.what;
    if (c.group) {
      // The member nets take the group's settings.
      EXPECT_EQ(f.net(1).rated_voltage_raw(), c.max_after) << c.what;
      // Nets 1 and 5 are Alpha's members; one is checked for column 2 and the other for column 3.
      EXPECT_EQ(f.net(5).max_voltage_raw(), c.rated_after) << c.what;
    }
  }
}

TEST(NetsPanel, NetNamesArePrintableAsciiAndUnique) {
  struct Case {
    const char* what;
    QString typed;
    std::wstring stored;
    std::wstring warning;
  };
  // F1 sits in another tree than P1, so uniqueness spans all voltage classes. An empty name is
  // stored without a warning, and outer spaces are not trimmed. The UTF-8 literal is split after
  // \xBC because a hex escape takes in all following hex digits and would swallow the "c".
  const Case cases[] = {
      {"plain rename", "Mains", L"Mains", L""},
      {"umlaut", QString::fromUtf8("Br\xC3\xBC" "cke"), L"P1",
       L"Net name 'Br\u00fc" L"cke' is invalid: only ASCII characters are allowed!"},
      {"name of another net", "F1", L"P1", L"Net name 'F1' is already in use!"},
      {"empty name", "", L"", L""},
      {"spaces kept", " x ", L" x ", L""},
  };
  for (const Case& c : cases) {
    // Created before the fixture, so a message logged while the panel is being set up would also
    // spoil the exact comparison below.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    NetsPanelFixture f;
    QStandardItem* item = f.row_item(1, "P1");
    item->setText(c.typed);
    EXPECT_EQ(f.net(0).name(), c.stored) << c.what;
    // The cell shows what is stored, so a refused name is replaced by the old one.
    EXPECT_EQ(item->text(), QString::fromStdWString(c.stored)) << c.what;
    const auto texts = log->texts();
    if (c.warning.empty()) {
      EXPECT_TRUE(texts.empty()) << c.what;
    } else {
      // The whole list is compared: a refused name gives exactly one message.
      EXPECT_EQ(texts, std::vector<std::wstring>({c.warning})) << c.what;
    }
  }
}

TEST(NetsPanel, DropsMoveNetsAndGroupsBetweenClasses) {
  // Dropped ids use the same form as kIdRole: a net index, or -1 for group 0. The steps below
  // share this fixture, and each starts from what the previous one left.
  NetsPanelFixture f;
  // A grouped net does not move; an empty drop still notifies the workflow.
  f.panel->onTreeDrop(0, {1});
  // Net 1 is P2, a member of Alpha. Its class comes from the group, so only a drop of the group
  // can change it.
  EXPECT_EQ(f.net(1).type_flag(), KestElectrics::Potential);
  EXPECT_EQ(f.workflow_updates, 1);
  // A potential group dropped on the potential tree keeps its voltages.
  f.change([](auto& dn) { dn.net_groups()[0].set_rated_voltage_raw(40000); });
  f.panel->onTreeDrop(1, {-1});
  // The 40000 was written to the group alone, yet net 5 has it after the drop: a group's settings
  // are copied to its members even when its class stays the same.
  EXPECT_EQ(f.group(0).rated_voltage_raw(), 40000);
  EXPECT_EQ(f.net(5).rated_voltage_raw(), 40000);
  // A potential-free group dropped there gets 1.00 V, and so do its members.
  f.panel->onTreeDrop(0, {-1});
  EXPECT_EQ(f.group(0).type_flag(), KestElectrics::PotentialFree);
  EXPECT_EQ(f.net(1).type_flag(), KestElectrics::PotentialFree);
  f.panel->onTreeDrop(1, {-1});
  EXPECT_EQ(f.group(0).type_flag(), KestElectrics::Potential);
  // The earlier 40000 is gone. Entering the potential class from another one sets raw 100, which
  // is 1.00 V.
  EXPECT_EQ(f.group(0).rated_voltage_raw(), 100);
  EXPECT_EQ(f.net(1).rated_voltage_raw(), 100);
  EXPECT_EQ(f.net(5).type_flag(), KestElectrics::Potential);
  // Ungrouped nets by tree; a net with virtual nets does not become potential-free.
  struct Case {
    int tree;
    int net;
    std::uint8_t flag;
  };
  // The order counts: net 2 goes from potential-free to grounded, to touchable and then to
  // potential, so each drop starts from the class the one before it gave.
  const Case cases[] = {{2, 2, KestElectrics::Grounded}, {3, 2, KestElectrics::TouchablePotentialFree},
                        {1, 2, KestElectrics::Potential}, {0, 0, KestElectrics::PotentialFree}};
  for (const Case& c : cases) {
    f.panel->onTreeDrop(c.tree, {c.net});
    EXPECT_EQ(f.net(c.net).type_flag(), c.flag) << c.tree;
  }
  // Net 2 became potential in the third case and got 1.00 V, just as the group did.
  EXPECT_EQ(f.net(2).rated_voltage_raw(), 100);
  // Net 3 is G1, ungrouped and grounded, so the virtual net added here is what keeps it from
  // moving.
  f.change([](auto& dn) { dn.nets()[3].virtual_net_list().emplace_back(); });
  f.panel->onTreeDrop(0, {3});
  EXPECT_EQ(f.net(3).type_flag(), KestElectrics::Grounded);
}

TEST(NetsPanel, NaturalAndSortedOrder) {
  NetsPanelFixture f;
  // Name items in column 0 of a model.
  QStandardItemModel names(0, 1);
  // Kind 1 marks a group row and 2 a net row. appendRow() hands the item to the model, which owns
  // it and gives it the row and column the comparison can use.
  auto item = [&](int id, const QString& text, int kind) {
    auto* i = new QStandardItem(text);
    i->setData(id, UiNets::kIdRole);
    i->setData(kind, UiNets::kKindRole);
    names.appendRow(i);
    return i;
  };
  QStandardItem* const g0 = item(-1, "Group: Z", 1);
  QStandardItem* const g1 = item(-2, "Group: A", 1);
  QStandardItem* const n0 = item(0, "b", 2);
  QStandardItem* const n3 = item(3, "A", 2);
  struct Case {
    const QStandardItem* l;
    const QStandardItem* r;
    bool less;
  };
  // Groups come before nets. Among groups -1 precedes -2, the reverse of their numeric order,
  // because the ids are complements of 0 and 1. Nets go by index, so "b" (0) precedes "A" (3). An
  // item is not less than itself, as a sort requires.
  const Case natural[] = {{g0, g1, true}, {g1, g0, false}, {g1, n0, true}, {n0, g0, false},
                          {n0, n3, true}, {n3, n0, false}, {n0, n0, false}};
  for (const Case& c : natural) EXPECT_EQ(f.panel->compareItems(false, *c.l, *c.r), c.less);
  // Column 0 sorted: kind first, then the text ignoring case.
  EXPECT_TRUE(f.panel->compareItems(true, *g0, *n0));
  // Sorting by name reverses the natural order of this pair: "A" now comes before "b" although its
  // index is higher.
  EXPECT_TRUE(f.panel->compareItems(true, *n3, *n0));
  EXPECT_FALSE(f.panel->compareItems(true, *n0, *n3));
  // Voltage columns compare the parsed values; empty cells last.
  QStandardItemModel m(1, 2);
  // The cells sit in column 1, so the voltage rule applies and not the name rule. Each has its own
  // model, since the comparison needs only the two items.
  m.setItem(0, 1, new QStandardItem("1.5 kV"));
  QStandardItemModel m2(1, 2);
  m2.setItem(0, 1, new QStandardItem("230 V"));
  QStandardItemModel m3(1, 2);
  m3.setItem(0, 1, new QStandardItem(""));
  // 230 V is less than 1500 V. Compared as text, "1.5 kV" would come first.
  EXPECT_TRUE(f.panel->compareItems(true, *m2.item(0, 1), *m.item(0, 1)));
  EXPECT_FALSE(f.panel->compareItems(true, *m.item(0, 1), *m2.item(0, 1)));
  EXPECT_TRUE(f.panel->compareItems(true, *m.item(0, 1), *m3.item(0, 1)));
  // The potential tree keeps groups first, then nets by index, whatever was appended.
  f.groups_action(0)->trigger();
  // The second trigger turns group mode back on, so the rows have been built anew twice before the
  // order is checked.
  f.groups_action(0)->trigger();
  EXPECT_EQ(f.names(1), QStringList({"Group: Alpha", "P1"}));
  // A sorted column stays sorted over a refresh: voltage descending, then the natural order.
  auto* sortable = static_cast<SortableModel*>(f.panel->Model(1));
  // Each call moves the sort of column 2 one step on: ascending, descending, then back to the
  // natural order.
  const auto header_click = [&] {
    // As a click on the header: its own signal blocked while the model cycles.
    const QSignalBlocker block(f.panel->Tree(1)->header());
    sortable->cycle_sort_indicator(2);
  };
  header_click();
  header_click();
  f.panel->refresh();
  // Descending by voltage puts P1 with 230 V above Alpha with 1 V, although natural order has
  // groups first.
  EXPECT_EQ(f.names(1), QStringList({"P1", "Group: Alpha"}));
  f.groups_action(0)->trigger();
  // P2 and P3 both have 1 V. Equal voltages fall back to the natural order, which is not reversed
  // by a descending sort.
  EXPECT_EQ(f.names(1), QStringList({"P1", "P2", "P3"}));
  f.change([](auto& dn) { dn.nets()[0].set_rated_voltage_raw(50); });
  f.panel->refresh();
  // Raw 50 is 0.50 V, below the 1 V of the other two, so P1 drops to the end on refresh without
  // another click.
  EXPECT_EQ(f.names(1), QStringList({"P2", "P3", "P1"}));
  header_click();  // natural order
  f.panel->refresh();
  EXPECT_EQ(f.names(1), QStringList({"P1", "P2", "P3"}));
}

TEST(NetsPanel, TreeSelectionBecomesTheNetSelection) {
  NetsPanelFixture f;
  f.select(1, "Group: Alpha");
  EXPECT_TRUE(f.picking->IsMode(SelectionMode::ElectricNet));
  // A group row stands for its member nets, so the 3D selection receives nets 1 and 5 and no group
  // id.
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{1, 5}));
  // Another tree without Control clears the first tree's selection.
  f.select(2, "G1");
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{3}));
  EXPECT_FALSE(f.panel->Tree(1)->selectionModel()->hasSelection());
  // With Control the trees combine.
  f.keys = Qt::ControlModifier;
  f.select(1, "P1");
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{0, 3}));
  // collectSelection() keeps the two apart: net rows by index, and group rows by plain group
  // index, so Beta arrives as 1 and not as -2. Only the picking sees Beta resolved to its member,
  // net 6.
  std::set<int> nets, groups;
  f.select(2, "Group: Beta");
  f.panel->collectSelection(nets, groups);
  EXPECT_EQ(nets, (std::set<int>{0, 3}));
  EXPECT_EQ(groups, (std::set<int>{1}));
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{0, 3, 6}));
}

TEST(NetsPanel, RefreshRestoresThePickedNets) {
  NetsPanelFixture f;
  // The selection is set on the picking directly, not through a tree, so the rows have to be
  // selected by refresh().
  f.picking->SetSelection(SelectionMode::ElectricNet, {0}, 3);
  // With Control held the picked row is only scrolled to, not made current.
  f.keys = Qt::ControlModifier;
  f.panel->refresh();
  EXPECT_FALSE(f.panel->Tree(1)->currentIndex().isValid());
  // The row is selected all the same; Control affects only the current index.
  EXPECT_TRUE(f.panel->Tree(1)->selectionModel()->isRowSelected(f.row_item(1, "P1")->row(), {}));
  f.keys = Qt::NoModifier;
  f.panel->refresh();
  EXPECT_EQ(f.panel->Tree(1)->currentIndex(), f.row_item(1, "P1")->index());
  EXPECT_TRUE(f.panel->Tree(1)->selectionModel()->isRowSelected(f.row_item(1, "P1")->row(), {}));
  // A picked member selects its group's row; more than one picked net makes nothing current.
  f.picking->SetSelection(SelectionMode::ElectricNet, {1, 3}, 3);
  f.panel->refresh();
  // P2 has no row in group mode, so net 1 is represented by Alpha's row, while the ungrouped net 3
  // gets its own row in the other tree.
  EXPECT_TRUE(f.panel->Tree(1)->selectionModel()->isRowSelected(f.row_item(1, "Group: Alpha")->row(), {}));
  EXPECT_TRUE(f.panel->Tree(2)->selectionModel()->isRowSelected(f.row_item(2, "G1")->row(), {}));
  EXPECT_FALSE(f.panel->Tree(2)->currentIndex().isValid());
  // Nothing picked in net mode: no current row.
  f.picking->SetSelection(SelectionMode::ElectricNet, {}, 3);
  f.panel->refresh();
  EXPECT_FALSE(f.panel->Tree(1)->currentIndex().isValid());
}

TEST(NetsPanel, ShowContentOnlyForOneNetOrOneGroup) {
  // When the entry is not offered the test skips the rest, so group and index have no meaning in
  // those cases.
  struct Case {
    const char* what;
    std::vector<std::pair<int, QString>> rows;
    bool offered;
    bool group;
    int index;
  };
  const Case cases[] = {
      {"one net", {{1, "P1"}}, true, false, 0},
      {"one group", {{1, "Group: Alpha"}}, true, true, 0},
      {"two nets", {{1, "P1"}, {2, "G1"}}, false, false, 0},
      {"net and group", {{1, "P1"}, {2, "Group: Beta"}}, false, false, 0},
      {"net with virtual nets", {{2, "G1"}}, false, false, 0},
  };
  for (const Case& c : cases) {
    NetsPanelFixture f;
    f.change([](auto& dn) { dn.nets()[3].virtual_net_list().emplace_back(); });
    // With Control held, selecting in a second tree keeps the row of the first. Without it the
    // cases with two rows would end with one.
    f.keys = Qt::ControlModifier;
    for (const auto& [tree, name] : c.rows) f.select(tree, name);
    QMenu menu;
    f.panel->addShowContentAction(menu);
    QAction* show = nullptr;
    for (QAction* a : menu.actions()) {
      if (a->text() == "Show Content") show = a;
    }
    // Compares presence with expectation in both directions, and stops before an absent action
    // could be triggered.
    ASSERT_EQ(show != nullptr, c.offered) << c.what;
    if (!show) continue;
    show->trigger();
    ASSERT_EQ(f.contents.size(), 1u) << c.what;
    // The index is that of the net or of the group itself: Alpha arrives as 0 with the group flag
    // set, not as its row id -1.
    EXPECT_EQ(f.contents[0], std::make_tuple(false, c.group, c.index)) << c.what;
    // Whatever the action does, undo must be usable again when it returns.
    EXPECT_FALSE(f.undo->IsBlocked());
  }
}

TEST(NetsPanel, ButtonStatesByStepAndSelection) {
  NetsPanelFixture f;
  struct Case {
    const char* what;
    int step;
    std::vector<std::pair<int, QString>> rows;
    bool apply, modify, add, edit, remove, reset, drag;
  };
  // Edit needs exactly one selected net with virtual nets; remove also accepts several. A selected
  // group row, or a net without virtual nets, turns both off. In step 4 only the modify button
  // stays on, and dragging is off.
  const Case cases[] = {
      {"net step, nothing selected", 3, {}, true, false, true, false, false, true, true},
      {"one net with one virtual net", 3, {{2, "G1"}}, true, false, true, true, true, true, true},
      {"two nets with virtual nets", 3, {{2, "G1"}, {3, "T1"}}, true, false, true, false, true, true, true},
      {"a group row too", 3, {{2, "G1"}, {2, "Group: Beta"}}, true, false, true, false, false, true, true},
      {"a net without virtual nets", 3, {{1, "P1"}}, true, false, true, false, false, true, true},
      {"other step", 4, {}, false, true, false, false, false, false, false},
  };
  // Nets 3 and 4, G1 and T1, keep one virtual net each through all cases.
  f.change([](auto& dn) {
    dn.nets()[3].virtual_net_list().emplace_back();
    dn.nets()[4].virtual_net_list().emplace_back();
  });
  for (const Case& c : cases) {
    f.step = c.step;
    f.keys = Qt::ControlModifier;
    // The cases share one panel and Control stays held, so rows of the previous case would
    // otherwise remain selected.
    for (int t = 0; t < UiNets::kTreeCount; ++t) f.panel->Tree(t)->selectionModel()->clearSelection();
    for (const auto& [tree, name] : c.rows) f.select(tree, name);
    // The step was changed only in the fixture, which tells the panel nothing, so the buttons have
    // to be updated by hand.
    f.panel->updateButtons();
    EXPECT_EQ(f.form.buttonNetsApply->isEnabled(), c.apply) << c.what;
    EXPECT_EQ(f.form.buttonNetsModify->isEnabled(), c.modify) << c.what;
    // The voltage-type button is disabled in every case, in the net step as well.
    EXPECT_FALSE(f.form.toolCurrentType->isEnabled()) << c.what;
    EXPECT_EQ(f.form.virtual_net_add->isEnabled(), c.add) << c.what;
    EXPECT_EQ(f.form.virtual_net_edit->isEnabled(), c.edit) << c.what;
    EXPECT_EQ(f.form.virtual_net_remove->isEnabled(), c.remove) << c.what;
    EXPECT_EQ(f.form.buttonResetNets->isEnabled(), c.reset) << c.what;
    EXPECT_EQ(f.panel->Tree(0)->dragEnabled(), c.drag) << c.what;
    EXPECT_TRUE(f.form.labelDomainDisabled->isHidden());
  }
}

TEST(NetsPanel, AutoMergeNeedsTwoNetsWithPlainComponents) {
  NetsPanelFixture f;
  f.change([](auto& dn) {
    KestGeometry::KestMesh& mesh = dn.mesh();
    // Makes component 0 of a default part and component 1 of an ECAD part. A part's id is its
    // index in m_parts, which part_index refers to.
    for (auto type : {KestGeometry::KestPartType::Default, KestGeometry::KestPartType::Ecad}) {
      KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
      part.id = int(mesh.m_parts.size()) - 1;
      part.type = type;
      mesh.m_components.emplace_back().part_index = part.id;
    }
    // Net 0 has the plain component and net 2 only the ECAD one, so just one net counts and the
    // button stays off.
    dn.nets()[0].add_component(0);
    dn.nets()[2].add_component(1);
  });
  f.panel->updateButtons();
  EXPECT_FALSE(f.form.buttonAutoMerge->isEnabled());
  // Net 3 now has a plain component too, which makes two nets that count.
  f.change([](auto& dn) { dn.nets()[3].add_component(0); });
  f.panel->updateButtons();
  EXPECT_TRUE(f.form.buttonAutoMerge->isEnabled());
}

TEST(NetsPanel, VoltageTypeResetsChangedNetsAndCopiesGroups) {
  NetsPanelFixture f;
  // Written to group 0 alone; nets 1 and 5 do not have the 5000 yet, so finding it there later
  // proves the copy.
  f.change([](auto& dn) { dn.net_groups()[0].set_rated_voltage_raw(5000); });
  // The type all nets have: nothing reset, the groups still copied, no workflow update.
  f.panel->setVoltageType(0);
  // The nets are DC already, so choosing DC leaves P1 at its 230 V.
  EXPECT_EQ(f.net(0).rated_voltage_raw(), 23000);
  EXPECT_EQ(f.net(1).rated_voltage_raw(), 5000);
  EXPECT_EQ(f.workflow_updates, 0);
  f.panel->VoltageTypeMenu()->actions()[1]->trigger();  // AC
  EXPECT_EQ(f.net(0).voltage_current_type(), VoltageCurrentType::AC);
  // The type of net 0 did change, so its 23000 is replaced by raw 100, which is 1.00 V.
  EXPECT_EQ(f.net(0).rated_voltage_raw(), 100);
  // Net 5 changed its type as well but ends with its group's 5000: the group's settings must be
  // applied after the reset, or it would be left with 1.00 V.
  EXPECT_EQ(f.net(5).rated_voltage_raw(), 5000);
  EXPECT_EQ(f.workflow_updates, 1);
  f.panel->refresh();
  EXPECT_EQ(f.checked_type(), "AC (Min / Max)");
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// Two conductive elements of two components: element 0 holds copper on global surface 11,
// which the board net "GND" locates; element 1 on 22, which no board net holds. The nets were
// committed as base nets, then renamed, made potential, grouped and given virtual-net
// visibility entries.
std::unique_ptr<QuorlitexCore::ActiveSession> edited_nets_session() {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  KestGeometry::KestMesh& mesh = session->m_model;
  // Both components must exist before the surface ids are set and before the board net and the
  // elements refer to them.
  mesh.m_components.resize(2);
  mesh.m_components[0].surface_ids = {10, 11, 12, 13};
  mesh.m_components[1].surface_ids = {20, 21, 22, 23};
  // The pair is component 0 and position 1 in its surface_ids, which is global surface 11. Surface
  // 22, at position 2 of component 1, is in no board net.
  session->m_eda_mesh_data.nets.emplace_back(std::wstring(L"GND"), -1, KestECAD::ComponentSurfaceSet{{0, 1}});
  QuorlitexCore::Meta::ConductiveElementData data;
  data.elements.emplace_back(std::set<int>{}, std::set<int>{11});
  data.elements.emplace_back(std::set<int>{}, std::set<int>{22});
  session->set_conductive_element_data(std::move(data));
  auto& dn = session->current_domain().electric_nets();
  // Committed before the edits below, so the base keeps the untouched nets that a reset goes back
  // to.
  dn.commit_base_nets();
  dn.nets()[0].set_name(L"Mine");
  dn.nets()[1].set_name(L"Other");
  for (ElectricNet& net : dn.nets()) {
    net.set_kind_potential();
    net.set_group_index(0);
  }
  dn.net_groups().emplace_back(L"Both");
  // Both nets already point to group 0, which was only just added, so the member lists can be
  // built now.
  dn.rebuild_group_members();
  // Entries go into a stored visibility state and into the one of the session view, because a
  // reset has to clear both.
  session->m_visibility_states.emplace_back().virtual_nets = {{0, true, false}};
  session->m_session_view.get_visibility_state().virtual_nets = {{0, false, true}};
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<QuorlitexCore::OptionsAccess>());
}

// An undo step without any effect, used only to make the history non-empty.
struct NetsNoStep : UndoOperation {
  void undo() override {}
  void redo() override {}
};

// "Reset All" asks first. Yes empties the undo history and the 3D selection and makes the nets
// anew from the base nets: potential-free, named after their board nets (then potential) or
// numbered, without groups and without virtual-net visibility entries; the view is recoloured
// outside the default colour mode. No, or no answer at all, changes nothing.
TEST(NetsPanel, ResetAllAsksThenRemakesTheNetsFromTheirBase) {
  struct Case {
    const char* name;
    bool answers;
    QMessageBox::StandardButton answer;
    bool reset;
  };
  // In the last case no ask hook is set, so its answer is not used. A missing question has to
  // count as a refusal, not as consent.
  const Case cases[] = {
      {"confirmed", true, QMessageBox::Yes, true},
      {"declined", true, QMessageBox::No, false},
      {"no question can be asked", false, QMessageBox::Yes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QuorlitexCore::ActiveSession> active = edited_nets_session();
    std::unique_ptr<QtResources> resources = make_qt_resources();
    QMainWindow window;
    Ui::Window form;
    form.setupUi(&window);
    auto undo = std::make_shared<UndoManager>([](bool, bool) {});
    Picking picking(nullptr, undo, active.get());
    UiNets panel(&form, undo, *active, *resources);
    QStringList questions;
    int workflow_updates = 0, recoloured = 0, invalidated = 0;
    UiNets::Hooks hooks;
    hooks.picking = &picking;
    hooks.main_window = &window;
    hooks.workflow_step = [] { return 3; };
    hooks.update_workflow_ui = [&] { ++workflow_updates; };
    if (c.answers) {
      hooks.ask = [&](const QString& text) {
        questions << text;
        return c.answer;
      };
    }
    // False means a colour mode other than the default, the one in which a reset has to recolour
    // the view.
    hooks.is_default_color_mode = [] { return false; };
    hooks.assign_colors = [&] { ++recoloured; };
    hooks.invalidate_virtual_nets = [&] { ++invalidated; };
    panel.SetHooks(std::move(hooks));
    panel.initialize();
    // Gives the reset something to clear: without a picked net, an empty selection afterwards
    // would prove nothing.
    picking.SetSelection(SelectionMode::ElectricNet, {1}, 3);
    undo->Add<NetsNoStep>();

    panel.resetNets();

    const QuorlitexCore::Session& s = active->read();
    const auto& dn = s.current_domain().electric_nets_const();
    if (c.answers) EXPECT_EQ(questions, QStringList{"Do you want to reset all electric nets?"});
    // Without a reset exactly the one step added above remains, so setting the selection added
    // none of its own.
    EXPECT_EQ(undo->GetHistory().UndoSize(), c.reset ? 0u : 1u);
    EXPECT_EQ(picking.GetSelected().empty(), c.reset);
    // Two nets in every case: a reset makes them anew from the two base nets and does not leave
    // the domain empty.
    ASSERT_EQ(dn.nets().size(), 2u);
    EXPECT_EQ(dn.nets()[0].name(), c.reset ? L"GND" : L"Mine");
    // Potential either way: by the edit when nothing was reset, and by the board net "GND" after a
    // reset.
    EXPECT_EQ(dn.nets()[0].type_flag(), KestElectrics::Potential);
    // Surface 22 belongs to no board net, so this net is named by its index 1 and becomes
    // potential-free.
    EXPECT_EQ(dn.nets()[1].name(), c.reset ? L"Net 1*" : L"Other");
    EXPECT_EQ(dn.nets()[1].type_flag(), c.reset ? KestElectrics::PotentialFree : KestElectrics::Potential);
    EXPECT_EQ(dn.nets()[1].group_index(), c.reset ? -1 : 0);
    EXPECT_EQ(dn.net_groups().empty(), c.reset);
    EXPECT_EQ(s.get_visibility_states().front().virtual_nets.empty(), c.reset);
    EXPECT_EQ(s.m_session_view.get_visibility_state().virtual_nets.empty(), c.reset);
    // The hooks run exactly once for a reset and not at all after a refusal.
    EXPECT_EQ(workflow_updates, c.reset ? 1 : 0);
    EXPECT_EQ(recoloured, c.reset ? 1 : 0);
    EXPECT_EQ(invalidated, c.reset ? 1 : 0);
  }
}

}  // namespace
}  // namespace quorlitex
