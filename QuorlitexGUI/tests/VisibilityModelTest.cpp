// The visibility model: rows of both tree forms, cells by role, header, flags and queries;
// its edits with the undo steps they record.
#include <gtest/gtest.h>

#include <QIcon>

#include <set>
#include <stdexcept>
#include <string>

#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"

namespace quorlitex {
namespace {

using testing::VisibilityModelFixture;

QString name(const VisibilityModel& m, const QModelIndex& i) { return m.data(i, Qt::DisplayRole).toString(); }

// Lists direct children only; an invalid parent stands for the top level.
QStringList names_below(const VisibilityModel& m, const QModelIndex& parent) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) out << name(m, m.index(r, 0, parent));
  return out;
}

TEST(VisibilityModelRows, FlatListsComponentsThenVirtualNetsWithoutTheirRootRow) {
  VisibilityModelFixture f;
  EXPECT_EQ(f.model->rowCount(), 0);  // empty until the first rebuild
  f.model->Rebuild(false);
  EXPECT_TRUE(f.model->IsFlat());
  EXPECT_EQ(names_below(*f.model, {}), QStringList({"Bolt", "M3 Nut", "aa-aa", "aaa", "V1", "V3"}));
  struct Row {
    int row;
    VisibilityItemType type;
    unsigned index;
  };
  // Four components fill rows 0 to 3. Nets 0 and 2 have no virtual nets, so row 4 is net 1 and row
  // 5 is net 3: the stored index is the net's position, not a count of the rows.
  for (const Row& r : {Row{0, Component, 0}, Row{3, Component, 3}, Row{4, VirtualNet, 1}, Row{5, VirtualNet, 3}}) {
    const QModelIndex i = f.model->index(r.row, 0);
    EXPECT_EQ(f.model->data(i, Qt::UserRole).value<VisibilityItemType>(), r.type) << r.row;
    EXPECT_EQ(f.model->rowCount(i), 0);
  }
  // Net 2 has no virtual nets and no row, yet the next row keeps position 3.
  std::set<int> ids;
  // The callback gets a row and its parent rather than an id, so the test builds the index and
  // asks the model which net it stands for.
  f.model->ForEachVirtualNetRow([&](int row, const QModelIndex& parent) {
    ids.insert(*f.model->GetSelectedVirtualNets({f.model->index(row, 0, parent)}).begin());
  });
  EXPECT_EQ(ids, (std::set<int>{1, 3}));
  // Name, hidden, transparent and excluded.
  EXPECT_EQ(f.model->columnCount(), 4);
}

TEST(VisibilityModelRows, HierarchyFollowsRootAssembliesDepthFirstAndLeavesUnreachedComponentsOut) {
  VisibilityModelFixture f;
  f.model->Rebuild(true);
  EXPECT_FALSE(f.model->IsFlat());
  // Unlike the flat form, the nets get a group row of their own here, and "aaa" is missing because
  // no assembly holds it.
  EXPECT_EQ(names_below(*f.model, {}), QStringList({"R", "Virtual Nets"}));
  const QModelIndex r = f.model->index(0, 0);
  EXPECT_EQ(names_below(*f.model, r), QStringList({"Bolt", "M3 Nut", "S"}));
  const QModelIndex s = f.model->index(2, 0, r);
  EXPECT_EQ(names_below(*f.model, s), QStringList({"aa-aa"}));
  // Going down with index() and back up with parent() must give an equal index, which includes
  // column 0.
  EXPECT_EQ(f.model->parent(f.model->index(0, 0, s)), s);
  EXPECT_EQ(f.model->parent(s), r);
  EXPECT_FALSE(f.model->parent(r).isValid());
  EXPECT_EQ(names_below(*f.model, f.model->index(1, 0)), QStringList({"V1", "V3"}));
  // A parent in another column than 0 has no children.
  EXPECT_FALSE(f.model->index(0, 0, f.model->index(0, 1)).isValid());
  EXPECT_TRUE(f.model->IsAssembly(r));
  // The group row is neither component, assembly nor net, so it reports no item type.
  EXPECT_FALSE(f.model->data(f.model->index(1, 0), Qt::UserRole).isValid());  // "Virtual Nets"
  // A vector keeps the order of the visits: c0 and c1 below R, then c2 inside S.
  std::vector<int> walked;
  f.model->ForEachComponentRow([&](int row, const QModelIndex& parent) {
    walked.push_back(*f.model->GetSelectedComponents({f.model->index(row, 0, parent)}).begin());
  });
  EXPECT_EQ(walked, (std::vector<int>{0, 1, 2}));
}

// A session may nest assemblies 100,000 deep: the rows are filled, the components below
// collected and the tree taken apart again without running the stack out.
TEST(VisibilityModelRows, DeeplyNestedAssembliesAreFilledAndCollected) {
  constexpr int kDepth = 100000;
  VisibilityModelFixture f;
  {
    // The write handle lives only in this block, so it is released before Rebuild runs.
    auto w = f.active->write();
    auto& assemblies = w->m_model.m_assemblies;
    // The parent is kept as an index because emplace_back may move the elements and leave a
    // reference dangling.
    std::size_t parent = 0;  // R
    for (int k = 0; k < kDepth; ++k) {
      // R and S take 0 and 1, so D0 gets index 2 and D99999 gets index 100001.
      const int index = static_cast<int>(assemblies.size());
      assemblies.emplace_back().set_index(index);
      assemblies.back().set_name("D" + std::to_string(k));
      assemblies[parent].add_child(index, true);
      parent = static_cast<std::size_t>(index);
    }
    assemblies[parent].add_child(3, false);  // "aaa", reached by nothing else
  }
  f.model->Rebuild(true);
  const QModelIndex r = f.model->index(0, 0);
  // D0 was appended to R after S, hence row 3.
  ASSERT_EQ(names_below(*f.model, r), QStringList({"Bolt", "M3 Nut", "S", "D0"}));
  QModelIndex at = f.model->index(3, 0, r);
  // Starts at D0 and goes down 99,999 times to reach D99999; the validity check ends the walk
  // early if a level is missing.
  for (int k = 1; k < kDepth && at.isValid(); ++k) at = f.model->index(0, 0, at);
  EXPECT_EQ(name(*f.model, at), QString("D99999"));
  EXPECT_EQ(names_below(*f.model, at), QStringList({"aaa"}));
  // Component 3 hangs below the deepest assembly, so finding it from R proves that the whole chain
  // was followed.
  EXPECT_EQ(f.model->GetSelectedComponents({r}), (std::set<int>{0, 1, 2, 3}));
  // Switching to the flat form discards the deep tree while the test is still running.
  f.model->Rebuild(false);
  EXPECT_TRUE(f.model->IsFlat());
}

TEST(VisibilityModelRows, HierarchyWithoutRootAssemblyOrVirtualNetsHasNoRows) {
  VisibilityModelFixture f;
  {
    auto w = f.active->write();
    // R is the only root. S is not promoted in its place, so no assembly row remains.
    w->m_model.m_assemblies[0].set_root(false);
    // With every list empty, the "Virtual Nets" group row has to go too, not just its children.
    for (auto& net : w->current_domain().electric_nets().nets()) net.virtual_net_list().clear();
  }
  f.model->Rebuild(true);
  EXPECT_EQ(f.model->rowCount(), 0);
}

TEST(VisibilityModelCells, HeaderShowsTheNameAndIconsOnlyHorizontally) {
  VisibilityModelFixture f;
  EXPECT_EQ(f.model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Component");
  EXPECT_FALSE(f.model->headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
  // The check columns carry an icon and no text, the reverse of column 0.
  for (int section = 1; section <= 3; ++section) {
    EXPECT_FALSE(f.model->headerData(section, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_TRUE(f.model->headerData(section, Qt::Horizontal, Qt::DecorationRole).canConvert<QIcon>());
  }
  for (int section = 0; section <= 3; ++section)
    for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole)})
      EXPECT_FALSE(f.model->headerData(section, Qt::Vertical, role).isValid());
}

TEST(VisibilityModelCells, CheckStatesEnabledFlagsAndFlagsByRow) {
  VisibilityModelFixture f;
  {
    auto w = f.active->write();
    // Excluding c3 also hides it, which is why row 3 is expected to have its hidden box checked
    // below.
    QuorlitexCore::exclude_components(*w, {3}, true);
    w->m_session_view.get_visibility_state().set_component_transparent(1, true);
  }
  f.model->Rebuild(false);
  // A default QVariant stands for a cell that answers nothing for that role, which differs from an
  // unchecked box with value 0.
  struct Case {
    int row;
    int column;
    QVariant check;
    QVariant enabled;
    bool checkable;
  };
  // Check values follow Qt: 0 is unchecked, 2 is checked. Column 1 is the hidden box, so visible
  // c0 gives 0 there and hidden c3 gives 2.
  const Case cases[] = {
      {0, 0, QVariant(), QVariant(), false},  // the name has no check box
      {0, 1, 0, true, true},                  // visible
      {1, 2, 2, true, true},                  // transparent
      {0, 3, 0, false, false},                // the excluded box is never enabled
      {3, 1, 2, false, false},                // excluded: hidden, greyed, not checkable
      {3, 2, 0, false, false},
      {3, 3, 2, false, false},
      {4, 1, 0, true, true},                  // virtual net
      {4, 3, 0, false, false},                // never excluded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    const QModelIndex i = f.model->index(c.row, c.column);
    EXPECT_EQ(f.model->data(i, Qt::CheckStateRole), c.check);
    // The role after UserRole tells whether the box is enabled; it is invalid in the name column.
    EXPECT_EQ(f.model->data(i, Qt::UserRole + 1), c.enabled);
    EXPECT_EQ(bool(f.model->flags(i) & Qt::ItemIsUserCheckable), c.checkable);
    EXPECT_FALSE(f.model->flags(i) & Qt::ItemIsEditable);
  }
  EXPECT_TRUE(f.model->IsExcludedComponent(f.model->index(3, 0)));
  EXPECT_FALSE(f.model->IsExcludedComponent(f.model->index(4, 0)));
  // Both hold at once, since c3 is excluded while c0 to c2 are not.
  EXPECT_TRUE(f.model->IsAnyExcluded());
  EXPECT_TRUE(f.model->IsAnyIncluded());
  EXPECT_FALSE(f.model->CanChangeExclusion());
  // Assembly rows answer only in column 0.
  f.model->Rebuild(true);
  const QModelIndex r = f.model->index(0, 1);
  EXPECT_FALSE(f.model->data(r, Qt::CheckStateRole).isValid());
  EXPECT_FALSE(f.model->flags(r) & Qt::ItemIsUserCheckable);
}

TEST(VisibilityModelCells, ToolTipsListAttributesWithValuesEscaped) {
  VisibilityModelFixture f;
  f.model->Rebuild(false);
  // Names and values are both escaped, and the attribute "Empty" leaves no entry because its value
  // is empty. Each remaining attribute gets a list of its own, in the stored order.
  EXPECT_EQ(f.model->data(f.model->index(0, 0), Qt::ToolTipRole).toString(),
            "<dl><dt>Material:</dt><dd style=\"margin-left: 10px;\">&lt;b&gt;Steel&lt;/b&gt;</dd></dl>"
            "<dl><dt>Finish&lt;i&gt;:</dt><dd style=\"margin-left: 10px;\">zinc &amp; nickel</dd></dl>");
  EXPECT_EQ(f.model->data(f.model->index(1, 0), Qt::ToolTipRole).toString(), "");
  // The tool tip belongs to the name; the box in column 1 has none, even for a part with
  // attributes.
  EXPECT_FALSE(f.model->data(f.model->index(0, 1), Qt::ToolTipRole).isValid());
}

TEST(VisibilityModelQueries, SelectionsExpandAssembliesAndTheVirtualNetsRow) {
  VisibilityModelFixture f;
  f.model->Rebuild(true);
  const QModelIndex r = f.model->index(0, 0);
  const QModelIndex root = f.model->index(1, 0);
  // Selecting R gathers c0 and c1 and goes on through S to c2.
  EXPECT_EQ(f.model->GetSelectedComponents({r}), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(f.model->GetSelectedComponents({f.model->index(2, 0, r)}), (std::set<int>{2}));
  // The invalid index is skipped, and net 3 is named twice, by its own row and by the group row,
  // but the set keeps it once.
  EXPECT_EQ(f.model->GetSelectedVirtualNets({QModelIndex(), f.model->index(1, 0, root), root}),
            (std::set<int>{1, 3}));
  // Row 1 of the group is net 3, so the result is the net index and not the row.
  EXPECT_EQ(f.model->GetSelectedVirtualNets({f.model->index(1, 0, root)}), (std::set<int>{3}));
  EXPECT_TRUE(f.model->GetSelectedComponents({root}).empty());
  // The second argument is the column of the returned indices, so component 1 comes back as row 1,
  // column 2 below R.
  const auto found = f.model->GetComponentIndices({1, 2}, 2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], f.model->index(1, 2, r));
  EXPECT_EQ(f.model->get_virtual_net_indices({3}, 0).front(), f.model->index(1, 0, root));
  // Contains c3, which has no row in this form, so the answer does not depend on the rows being
  // shown.
  EXPECT_EQ(f.model->NonExcludedComponents(), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(f.model->VirtualNetIds(), (std::set<int>{1, 3}));
  EXPECT_FALSE(f.model->is_any_included_item_hidden());
  EXPECT_TRUE(f.model->is_any_included_item_visible());
  EXPECT_FALSE(f.model->is_any_included_item_transparent());
  EXPECT_TRUE(f.model->is_any_included_item_opaque());
}

// --- edits ---

TEST(VisibilityEdits, HiddenBoxRecordsOneStepThatUndoesAndRedoes) {
  VisibilityModelFixture f;
  f.model->Rebuild(false);
  // Taken as a base, so that only the notifications of the edit itself are compared.
  const int before = f.notifications;
  // Checking the hidden box (2) makes the component invisible, so the value is the inverse of the
  // visible flag.
  EXPECT_TRUE(f.model->setData(f.model->index(0, 1), 2, Qt::CheckStateRole));
  EXPECT_FALSE(f.visible(0));
  EXPECT_EQ(f.notifications, before + 1);
  EXPECT_EQ(f.undo.GetHistory().UndoSize(), 1u);
  f.undo.Undo();
  EXPECT_TRUE(f.visible(0));
  f.undo.Redo();
  EXPECT_FALSE(f.visible(0));
  // Transparent box, then a role and a column the model does not take.
  EXPECT_TRUE(f.model->setData(f.model->index(1, 2), 2, Qt::CheckStateRole));
  EXPECT_TRUE(f.transparent(1));
  // The same cell and value as the accepted edit above; only the role differs.
  EXPECT_FALSE(f.model->setData(f.model->index(1, 2), 2, Qt::DisplayRole));
  f.model->Rebuild(true);
  EXPECT_FALSE(f.model->setData(f.model->index(0, 2), 2, Qt::CheckStateRole));  // assembly column 2
}

TEST(VisibilityEdits, EditsOfExcludedComponentsOrMissingEntriesRecordEmptySteps) {
  VisibilityModelFixture f;
  {
    auto w = f.active->write();
    QuorlitexCore::exclude_components(*w, {3}, true);
  }
  // Taken after the exclusion, so c3 is already hidden in this baseline.
  const auto shown = f.shown();
  // An excluded component stays hidden even when asked to be shown, yet the call still records a
  // step.
  f.model->SetComponentsVisible({3}, true);
  EXPECT_EQ(f.shown(), shown);
  f.model->SetVirtualNetsTransparent({3}, false);  // no entry for net 3
  // One step for each call, although neither changed anything; undoing and redoing them must leave
  // the state as it is.
  EXPECT_EQ(f.undo.GetHistory().UndoSize(), 2u);
  f.undo.Undo();
  f.undo.Undo();
  EXPECT_EQ(f.shown(), shown);
  f.undo.Redo();
  EXPECT_EQ(f.shown(), shown);
  // Undoing the steps must not lift the exclusion made before them.
  EXPECT_TRUE(f.s().m_model.is_component_excluded(3));
}

TEST(VisibilityEdits, ShowAllTakesTwoStepsAndInvertOne) {
  VisibilityModelFixture f;
  f.model->HideAll();
  // One step for the components and one for the virtual nets.
  ASSERT_EQ(f.undo.GetHistory().UndoSize(), 2u);
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(f.state().is_virtual_net_visible(1));
  // Emptied so that the next size counts the steps of ShowAll alone.
  f.undo.GetHistory().Clear();
  f.model->ShowAll();
  EXPECT_EQ(f.undo.GetHistory().UndoSize(), 2u);
  // The nets' step was recorded last, so it is undone first.
  f.undo.Undo();  // the virtual nets only
  EXPECT_FALSE(f.state().is_virtual_net_visible(1));
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, true, true, true}));
  f.undo.Undo();  // then the components
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, false, false}));

  f.undo.GetHistory().Clear();
  {
    // A direct write records no step. It leaves c1 as the only visible component, so the inversion
    // starts from a mixed state.
    auto w = f.active->write();
    w->m_session_view.get_visibility_state().set_component_visible(1, true);
  }
  f.model->InvertVisibility();
  EXPECT_EQ(f.undo.GetHistory().UndoSize(), 1u);
  // False, true, false, false turns into true, false, true, true.
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(f.state().is_virtual_net_visible(1));
  EXPECT_TRUE(f.state().is_virtual_net_visible(3));  // no entry: stays visible
  // The single step covers components and nets, so one undo restores both.
  f.undo.Undo();
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, false, false}));
  EXPECT_FALSE(f.state().is_virtual_net_visible(1));
}

TEST(VisibilityEdits, ExcludeAllKeepsBoardComponentsAndItsStepIncludesExactlyTheChanged) {
  VisibilityModelFixture f;
  {
    auto w = f.active->write();
    // Stored while everything is visible, so a hidden component found in it later can only come
    // from the edits below.
    QuorlitexCore::save_visibility_state_as(*w, L"stored");
  }
  f.model->ExcludeAll();
  EXPECT_EQ(f.undo.GetHistory().UndoSize(), 1u);
  const auto& mesh = f.s().m_model;
  // Components 0 and 3 share the Default part "Bolt" and 1 uses "M3 Nut"; component 2 uses the
  // Ecad part and is left out.
  EXPECT_EQ(std::set<int>(mesh.m_excluded_components.begin(), mesh.m_excluded_components.end()),
            (std::set<int>{0, 1, 3}));
  EXPECT_FALSE(mesh.is_component_excluded(2));  // board-derived
  // Undoing the exclusion also makes the three components visible again.
  f.undo.Undo();
  EXPECT_TRUE(f.s().m_model.m_excluded_components.empty());
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, true, true, true}));
  f.undo.Redo();
  EXPECT_EQ(f.s().m_model.m_excluded_components, (std::set<int>{0, 1, 3}));
  // Including all again and undoing it hides them in every stored state too.
  f.model->IncludeAll();
  EXPECT_TRUE(f.s().m_model.m_excluded_components.empty());
  // Undoing IncludeAll excludes the three again; component 2 was not part of that step, so it
  // stays visible in the stored state.
  f.undo.Undo();
  EXPECT_EQ(f.s().m_model.m_excluded_components, (std::set<int>{0, 1, 3}));
  const auto& stored = f.s().get_visibility_states().front();
  for (int c : {0, 1, 3}) EXPECT_FALSE(stored.is_component_visible(std::size_t(c))) << c;
  EXPECT_TRUE(stored.is_component_visible(2));
}

TEST(VisibilityEdits, BlockedUndoManagerRecordsNothing) {
  VisibilityModelFixture f;
  f.undo.SetBlocked(true);
  f.model->SetComponentsVisible({0, 1}, false);
  // Blocking affects only the recording; the edit itself still takes effect.
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, true, true}));
  EXPECT_TRUE(f.undo.GetHistory().IsUndoEmpty());
}

TEST(VisibilityEdits, RenamesChangeNamesWithoutUndoSteps) {
  VisibilityModelFixture f;
  f.model->Rebuild(true);
  const QModelIndex r = f.model->index(0, 0);
  struct Case {
    QModelIndex index;
    QString text;
  };
  // Reports success although an empty name is dropped and the old one stays.
  EXPECT_TRUE(f.model->setData(f.model->index(0, 0, r), QString(), Qt::EditRole));  // empty: nothing
  EXPECT_EQ(name(*f.model, f.model->index(0, 0, r)), "Bolt");
  EXPECT_TRUE(f.model->setData(f.model->index(0, 0, r), QStringLiteral("Bolt A"), Qt::EditRole));
  EXPECT_TRUE(f.model->setData(r, QStringLiteral("Root"), Qt::EditRole));
  EXPECT_TRUE(f.model->setData(f.model->index(0, 0, f.model->index(1, 0)), QStringLiteral("Shield"), Qt::EditRole));
  EXPECT_EQ(name(*f.model, f.model->index(0, 0, r)), "Bolt A");
  // The part is shared with c3, so the new name is kept on component c0 and the part keeps "Bolt".
  EXPECT_EQ(f.s().m_model.m_parts[0].name, "Bolt");  // the component's own name
  EXPECT_EQ(name(*f.model, r), "Root");
  // Row 0 of the group is net 1, and the text goes into that net's own name.
  EXPECT_EQ(f.s().current_domain().electric_nets_const().nets()[1].name(), L"Shield");
  EXPECT_TRUE(f.undo.GetHistory().IsUndoEmpty());
}

// A component index outside the state's list fails inside the edit: the write handle is
// released (one notification) and the recorded step agrees with the session, which is unchanged.
TEST(VisibilityEdits, OutOfRangeInsideAnEditLeavesSessionAndStepInAgreement) {
  VisibilityModelFixture f;
  const auto shown = f.shown();
  const int before = f.notifications;
  // Index 0 is valid and 99 lies outside the four entries. Even so c0 must stay visible, as the
  // comparison with shown checks below.
  EXPECT_THROW(f.model->SetComponentsVisible({0, 99}, false), std::out_of_range);
  EXPECT_EQ(f.notifications, before + 1);
  EXPECT_EQ(f.shown(), shown);
  // The step is recorded even though the edit threw, so undo and redo have to cope with it.
  ASSERT_EQ(f.undo.GetHistory().UndoSize(), 1u);
  f.undo.Undo();
  EXPECT_EQ(f.shown(), shown);
  f.undo.Redo();
  EXPECT_EQ(f.shown(), shown);
  // The session takes writes again.
  f.model->SetComponentsVisible({0}, false);
  EXPECT_FALSE(f.visible(0));
  // One each for the failed edit, the undo, the redo and this last edit.
  EXPECT_EQ(f.notifications, before + 4);
}

}  // namespace
}  // namespace quorlitex
