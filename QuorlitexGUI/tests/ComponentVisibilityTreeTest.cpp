// The component visibility tree: header menu per column, context menus by the 3D selection's
// kind with their effects, selection in both directions and the handler guard of its entries.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"

namespace quorlitex {
namespace {

// Drives a ComponentVisibilityTree over a prepared session and checks which menu entries it
// offers, what they do to visibility, and how the selection travels between the tree and Picking.
// The fixture builds model, proxy and selection model, hands them to the tree and gives it
// callbacks that read plain fields, so a test sets step or hide_assigned and the next menu sees
// it. Session edits go through a write handle in its own braces, which ends before the tree is
// asked again. Tests fill a menu with ShowContextMenu and trigger its actions directly, or let a
// handler pass its menu to run_menu.
struct TreeFixture : testing::VisibilitySession {
  std::unique_ptr<QtResources> resources = make_qt_resources();
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  // Members are initialised in declaration order, so undo must stay above this line. Standing
  // before tree, picking also outlives the tree, whose environment is given a plain pointer to it.
  Picking picking{nullptr, undo, active.get()};
  ComponentVisibilityTree tree;
  int step = 3;
  // Reaches the context menu through the environment. hide_query_answer below answers a different
  // question, the one the tree asks when the 3D selection changes, so the two paths can be tested
  // apart.
  bool hide_assigned = false;
  bool hide_query_answer = false;
  KestEventSystem::Slot<bool()> hide_query{[this] { return hide_query_answer; }};
  QStringList shown_menu;  // visible entries of the last menu run
  int menus_run = 0;

  TreeFixture() {
    auto proxy = std::make_unique<VisibilitySortFilterProxyModel>(std::make_unique<VisibilityModel>(*active, *undo, *resources));
    // Takes the raw proxy pointer before the proxy is moved into the tree on the next line. Moving
    // the unique_ptr leaves the object where it is, so the pointer stays good, but swapping the
    // two lines would pass null.
    auto selection = std::make_unique<VisibilitySelectionModel>(proxy.get());
    tree.SetModels(std::move(proxy), std::move(selection));
    tree.AddGlobalEntries(*resources);
    ComponentVisibilityTree::Environment env;
    env.picking = &picking;
    env.session = active.get();
    env.workflow_step = [this] { return step; };
    env.hide_assigned_parts_checked = [this] { return hide_assigned; };
    tree.SetEnvironment(env);
    tree.hide_assigned_parts_query.connect(hide_query);
    // Records the visible entries in place of opening a popup, so no test waits for a user. The
    // counter tells a menu that ran empty from one that never ran.
    tree.run_menu = [this](QMenu& menu, const QPoint&) {
      ++menus_run;
      shown_menu = entries(menu);
    };
    tree.resize(400, 300);
    // True asks for the hierarchy; the selection test depends on it when it looks up the nut as a
    // child of the first row.
    tree.RebuildModel(true);
    tree.show();
  }
  // Hidden actions are skipped, because a menu may carry an entry that does not apply at the
  // moment. A disabled entry still counts.
  static QStringList entries(QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
      if (a->isVisible()) out << a->text();
    return out;
  }
  // Selects in the 3D view first, since the menu is built from Picking's mode and ids. The menu
  // dies on return, so a test that wants to trigger an entry fills a QMenu of its own.
  QStringList context(SelectionMode mode, const std::set<int>& ids) {
    picking.SetSelection(mode, ids, 3);
    QMenu menu;
    tree.ShowContextMenu(menu);
    return entries(menu);
  }
  // Matches the whole text and, unlike entries(), also finds hidden actions. Gives null when
  // nothing matches.
  QAction* find(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Two pixels in from the section's left edge, so the point falls inside the column and not on
  // its border.
  QPoint header_point(int column) const {
    return QPoint(tree.header()->sectionViewportPosition(column) + 2, 2);
  }
  // A selected row contributes an index per column; the set folds these into one id per component.
  std::set<int> selected_components() const {
    return tree.Proxy()->GetSelectedComponents(tree.Selection()->selectedIndexes());
  }
};

TEST(VisibilityTreeHeader, MenuEntriesFollowTheColumnAndTheRows) {
  TreeFixture f;
  EXPECT_EQ(f.tree.model()->headerData(0, Qt::Horizontal).toString(), "Component");
  EXPECT_EQ(f.tree.selectionMode(), QAbstractItemView::ExtendedSelection);
  f.tree.OnHeaderContextMenuRequested(f.header_point(0));
  EXPECT_EQ(f.menus_run, 0);  // the name column has no menu
  f.tree.OnHeaderContextMenuRequested(f.header_point(1));
  EXPECT_EQ(f.shown_menu, QStringList({"Hide All"}));
  f.tree.OnHeaderContextMenuRequested(f.header_point(2));
  EXPECT_EQ(f.shown_menu, QStringList({"Make All Transparent"}));
  f.tree.OnHeaderContextMenuRequested(f.header_point(3));
  EXPECT_TRUE(f.shown_menu.isEmpty());  // exclusion cannot change here
  f.tree.GlobalAction(1)->trigger();    // Hide All
  // All four components are hidden by one trigger, yet the next line expects two undo steps, so a
  // single undo does not take the whole action back.
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 2u);
  // Net 3 has no state entry and stays visible.
  f.tree.OnHeaderContextMenuRequested(f.header_point(1));
  EXPECT_EQ(f.shown_menu, QStringList({"Show All", "Hide All", "Invert Visibility"}));
  f.tree.GlobalAction(0)->trigger();
  f.tree.OnHeaderContextMenuRequested(f.header_point(1));
  EXPECT_EQ(f.shown_menu, QStringList({"Hide All"}));
  {
    // Makes both columns mixed: one component hidden among visible ones, and one transparent among
    // opaque ones. Each column then offers both directions.
    auto w = f.active->write();
    w->m_session_view.get_visibility_state().set_component_visible(0, false);
    w->m_session_view.get_visibility_state().set_component_transparent(1, true);
  }
  f.tree.OnHeaderContextMenuRequested(f.header_point(1));
  EXPECT_EQ(f.shown_menu, QStringList({"Show All", "Hide All", "Invert Visibility"}));
  f.tree.OnHeaderContextMenuRequested(f.header_point(2));
  EXPECT_EQ(f.shown_menu, QStringList({"Make All Transparent", "Make All Opaque"}));
  {
    auto w = f.active->write();
    // Even with components 0 and 1 excluded and the others not, the exclusion column still offers
    // nothing.
    QuorlitexCore::exclude_components(*w, {0, 1}, true);
  }
  f.tree.OnHeaderContextMenuRequested(f.header_point(3));
  EXPECT_TRUE(f.shown_menu.isEmpty());
}

TEST(VisibilityTreeContext, ComponentEntriesFollowTheSelectionAndShowOnlyTakesThreeSteps) {
  TreeFixture f;
  EXPECT_EQ(f.context(SelectionMode::Component, {}), QStringList());
  EXPECT_EQ(f.context(SelectionMode::Component, {0, 1}),
            QStringList({"Hide Component(s)", "Make Component(s) Transparent", "Show Component(s) Only"}));
  {
    auto w = f.active->write();
    // Component 1 is now hidden but opaque, component 0 visible but transparent. Within the
    // selection {0, 1} each action therefore has a component it would change, and all five entries
    // appear.
    w->m_session_view.get_visibility_state().set_component_visible(1, false);
    w->m_session_view.get_visibility_state().set_component_transparent(0, true);
  }
  EXPECT_EQ(f.context(SelectionMode::Component, {0, 1}),
            QStringList({"Hide Component(s)", "Show Component(s)", "Make Component(s) Transparent",
                         "Make Component(s) Opaque", "Show Component(s) Only"}));
  {
    auto w = f.active->write();
    QuorlitexCore::exclude_components(*w, {3}, true);
  }
  EXPECT_EQ(f.context(SelectionMode::Component, {3}), QStringList());  // only excluded
  // Show only: exactly the selected non-excluded components stay visible, in three steps.
  f.picking.SetSelection(SelectionMode::Component, {1, 3}, 3);
  QMenu menu;
  f.tree.ShowContextMenu(menu);
  // Drops the steps recorded so far, so that the count of 3 below belongs to this one entry.
  f.undo->GetHistory().Clear();
  f.find(menu, "Show Component(s) Only")->trigger();
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(f.undo->GetHistory().UndoSize(), 3u);
  // The entries read the 3D selection when they run.
  f.picking.SetSelection(SelectionMode::Component, {2}, 3);
  f.find(menu, "Make Component(s) Transparent")->trigger();
  EXPECT_TRUE(f.transparent(2));
  // Component 1 was selected when the menu was built. Had the entry kept those ids, it would be
  // transparent here instead of component 2.
  EXPECT_FALSE(f.transparent(1));
}

TEST(VisibilityTreeContext, PartAndNetEntriesActOnTheSetsOfTheirMenu) {
  TreeFixture f;
  EXPECT_EQ(f.context(SelectionMode::Part, {0}),
            QStringList({"Hide Part(s)", "Make Part(s) Transparent", "Show Part(s) Only"}));
  QMenu parts;
  f.tree.ShowContextMenu(parts);
  // Changes the selection after the menu was filled. Part entries keep the ids they were built
  // with, unlike the component entries, so the trigger below must still act on part 0.
  f.picking.SetSelection(SelectionMode::Part, {1}, 3);
  f.find(parts, "Hide Part(s)")->trigger();  // part 0 of the menu: c0 and c3
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(f.context(SelectionMode::Assembly, {0}), QStringList());
  EXPECT_EQ(f.context(SelectionMode::Surface, {0}), QStringList());

  // Nets: 0 (c0, hidden now) and virtual net 1.
  EXPECT_EQ(f.context(SelectionMode::ElectricNet, {0, 1}),
            QStringList({"Hide Electric Net(s)", "Show Electric Net(s)", "Make Electric Net(s) Transparent",
                         "Show Electric Net(s) Only"}));
  QMenu nets;
  f.tree.ShowContextMenu(nets);
  f.find(nets, "Show Electric Net(s) Only")->trigger();
  // Net 0 brings back c0, which the part entry had hidden, while c1 and c2 outside the selected
  // nets go dark. c1 being hidden is also why net 2 gets no Hide entry below.
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(f.state().is_virtual_net_visible(1));
  EXPECT_EQ(f.context(SelectionMode::ElectricNet, {2}),
            QStringList({"Show Electric Net(s)", "Make Electric Net(s) Transparent", "Show Electric Net(s) Only"}));
}

TEST(VisibilityTreeContext, MixedPartsGiveNoOrARefusedHideEntry) {
  TreeFixture f;
  {
    auto w = f.active->write();
    auto& part = w->m_model.m_parts[1];  // the nut: one conductive and one insulating surface
    part.tag = 0;
    part.mesh.m_surfaces.emplace_back().attribute = -1;
    part.mesh.m_surfaces.emplace_back().attribute = 600;
  }
  // Net 2 holds only c1, whose part is mixed: nothing to hide.
  EXPECT_EQ(f.context(SelectionMode::ElectricNet, {2}),
            QStringList({"Make Electric Net(s) Transparent", "Show Electric Net(s) Only"}));
  // With c0 in net 0 hideable and a face of c1 carrying net 0 outside the selection {2, ...}.
  {
    auto w = f.active->write();
    // Gives net 2 a component whose part is not mixed, so there is now something to hide and the
    // entry appears. The face added next ties net 0 to c1, which net 2 also holds, and that makes
    // hiding net 2 alone a conflict.
    w->current_domain().electric_nets().nets()[2].add_component(0);
    KestGeometry::kest_Face& face = w->m_model.m_faces.emplace_back();
    face.component = 1;
    face.partner_key = 0;  // net 0
  }
  f.picking.SetSelection(SelectionMode::ElectricNet, {2}, 3);
  QMenu menu;
  f.tree.ShowContextMenu(menu);
  QAction* hide = f.find(menu, "Hide Electric Net(s)");
  // Stops the test here when the entry is absent, as the lines below dereference it.
  ASSERT_NE(hide, nullptr);
  EXPECT_FALSE(hide->isEnabled());
  EXPECT_EQ(hide->toolTip(), "This would cause conflicts with other electric nets on the same component");
  // QMenu does not show tool tips by default; without this flag the reason for the disabled entry
  // would never reach the user.
  EXPECT_TRUE(menu.toolTipsVisible());
  // With net 0 selected too there is no conflict.
  f.picking.SetSelection(SelectionMode::ElectricNet, {0, 2}, 3);
  QMenu both;
  f.tree.ShowContextMenu(both);
  EXPECT_TRUE(f.find(both, "Hide Electric Net(s)")->isEnabled());
}

TEST(VisibilityTreeContext, HiddenAssignedPartsAtTheMetaDataStepOfferNothing) {
  TreeFixture f;
  f.step = 2;
  f.hide_assigned = true;
  EXPECT_EQ(f.context(SelectionMode::Component, {0}), QStringList());
  // hide_assigned stays true, which shows that the check box blocks the menu at step 2 but not at
  // step 3.
  f.step = 3;
  EXPECT_FALSE(f.context(SelectionMode::Component, {0}).isEmpty());
}

TEST(VisibilityTreeSelection, RowsSelectInTheViewAndTheViewSelectsRows) {
  TreeFixture f;
  const QModelIndex r = f.tree.model()->index(0, 0);
  // Row 1 under the first root row is component 1, as the picked id below confirms.
  const QModelIndex nut = f.tree.model()->index(1, 0, r);
  f.tree.selectionModel()->select(nut, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.picking.GetMode(), SelectionMode::Component);
  EXPECT_EQ(f.picking.GetSelected(), (std::set<int>{1}));
  // The second top row groups the virtual nets; its child at row 1 is net 3. Selecting it switches
  // Picking from component to net mode.
  const QModelIndex v3 = f.tree.model()->index(1, 0, f.tree.model()->index(1, 0));
  f.tree.selectionModel()->select(v3, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.picking.GetMode(), SelectionMode::ElectricNet);
  EXPECT_EQ(f.picking.GetSelected(), (std::set<int>{3}));

  // The view's selection selects rows: parts, components, surfaces and nets.
  struct Case {
    SelectionMode mode;
    std::set<int> ids;
    std::set<int> components;
  };
  {
    auto w = f.active->write();
    // The first number of an entry is the component, so global surface 1 is {2, 0} and leads to
    // component 2 in the surface case below.
    w->m_model.m_global_surfaces = {{0, 0}, {2, 0}};
  }
  // Calls the slot's callback directly, as a connected signal would. Part 0 covers c0 and c3 in
  // the menu test, but here the expected row is that of c0 alone.
  for (const Case& c : {Case{SelectionMode::Component, {2}, {2}}, Case{SelectionMode::Part, {0}, {0}},
                        Case{SelectionMode::Surface, {1}, {2}}, Case{SelectionMode::ElectricNet, {2}, {1}}}) {
    SCOPED_TRACE(int(c.mode));
    f.tree.selection_slot.callback(c.mode, c.ids);
    EXPECT_EQ(f.selected_components(), c.components);
  }
  f.tree.selection_slot.callback(SelectionMode::ElectricNet, {1});
  EXPECT_EQ(f.tree.Proxy()->GetSelectedVirtualNets(f.tree.Selection()->selectedIndexes()), (std::set<int>{1}));
  // A selection without a row in the current filter clears the tree's selection.
  f.tree.Proxy()->SetFilterMode(3);
  f.tree.selection_slot.callback(SelectionMode::Component, {0});
  EXPECT_TRUE(f.tree.Selection()->selectedIndexes().isEmpty());
  f.tree.Proxy()->SetFilterMode(1);
  // While assigned parts are hidden the tree does not follow.
  f.tree.selection_slot.callback(SelectionMode::Component, {1});
  // Component 1 was selected just before, so a tree that still followed would end on {0}.
  f.hide_query_answer = true;
  f.tree.selection_slot.callback(SelectionMode::Component, {0});
  EXPECT_EQ(f.selected_components(), (std::set<int>{1}));
}

TEST(VisibilityTreeSelection, AQueryWithoutSlotRaises) {
  TreeFixture f;
  ComponentVisibilityTree lone;
  // The query returns a bool, and without a slot there is no answer to fall back on. Whoever
  // creates a tree must connect hide_assigned_parts_query before passing selections to it.
  EXPECT_THROW(lone.OnPickingSelectionChanged(SelectionMode::Component, {0}), KestEventSystem::NoSlotConnected);
}

TEST(VisibilityTreeGuard, AFailingMenuEndsAtTheHandlerGuardWithTheSessionUnchanged) {
  TreeFixture f;
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const auto shown = f.shown();
  f.picking.SetSelection(SelectionMode::Part, {7}, 3);  // no such part
  // Goes through the signal and not through ShowContextMenu, because the guard sits in the
  // handler. The exception is logged as a warning while the menu is being filled, so run_menu is
  // not reached.
  Q_EMIT f.tree.customContextMenuRequested(QPoint(5, 5));
  ASSERT_FALSE(log->texts().empty());
  EXPECT_EQ(log->lines().back().severity, KestUtil::Logger::Warning);
  EXPECT_NE(log->texts().back().find(L"Exception: "), std::wstring::npos);
  EXPECT_EQ(f.shown(), shown);
  EXPECT_EQ(f.menus_run, 0);
  // An entry that fails when it runs ends there too.
  f.picking.SetSelection(SelectionMode::Component, {0}, 3);
  QMenu menu;
  f.tree.ShowContextMenu(menu);
  {
    auto w = f.active->write();
    // Removes the flags after the menu was built, so that the failure happens in the triggered
    // entry and not while the menu is filled.
    w->m_session_view.get_visibility_state().components.clear();
  }
  const std::size_t lines = log->texts().size();
  f.find(menu, "Hide Component(s)")->trigger();
  // Exactly one more log line: the failure is reported once, and the state is left as empty as it
  // was.
  EXPECT_EQ(log->texts().size(), lines + 1);
  EXPECT_TRUE(f.state().components.empty());
}

}  // namespace
}  // namespace quorlitex
