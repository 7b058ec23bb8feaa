// The distance rules model over the analysis test session: rows, column layouts, header
// items, cell data, highlights and the edits that reach the session.
#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <array>
#include <stdexcept>
#include <vector>

#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/events/Signal.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;
using Kind = RuleColumnKind;

// Exercises the table model that shows the rules from the selected source to each target, one row
// per target. Changes made straight on the context are followed by reset() where rows or columns
// depend on them, while edits through the model write to the session and notify its listeners. The
// column layout varies with the standard table, the CTI classes and the kind of context, so the
// fixture's helpers look cells up by column kind. Rule values are addressed by index: 1 is the
// clearance, and 3 to 6 are the creepages for classes I, II, IIIa and IIIb.
struct RulesModel : ::testing::Test {
  AnalysisSession s;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  ContextDistanceRulesModel model{s.active, *resources};
  int notified = 0;
  KestEventSystem::Slot<void()> counter{[this] { ++notified; }, 10};

  RulesModel() {
    // Connected for the fixture's whole life, so tests save the count before an edit and compare
    // the difference instead of expecting an absolute number.
    s.active.changed.connect(counter);
    model.reset();
  }
  // Writes past the model, so the reset is needed to rebuild the columns for the new classes.
  void set_classes(std::set<KestElectrics::CtiClass> classes) {
    s.context().set_cti_classes(std::move(classes));
    model.reset();
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (int c = 0; c < model.columnCount(); ++c) out.push_back(model.column_kind(c));
    return out;
  }
  std::vector<QString> header_texts() const {
    std::vector<QString> out;
    for (int c = 0; c < model.columnCount(); ++c) out.push_back(model.headerData(c, Qt::Horizontal).toString());
    return out;
  }
  // Searches only the top level of the two-level header, where groups such as "Creepage" stand.
  // Gives the first match, or null if there is none.
  QStandardItem* header_item(const QString& text) const {
    auto* h = model.header_model();
    for (int c = 0; c < h->columnCount(); ++c)
      if (h->item(0, c)->text() == text) return h->item(0, c);
    return nullptr;
  }
  // Empty both for a missing group and for a group without sub-columns. A test that expects no
  // children should first check that header_item() finds the group.
  std::vector<QString> children(const QString& text) const {
    std::vector<QString> out;
    QStandardItem* item = header_item(text);
    if (!item) return out;
    for (int c = 0; c < item->columnCount(); ++c) out.push_back(item->child(0, c)->text());
    return out;
  }
  // Gives -1 when the current layout has no such column, so ask only for kinds that the applied
  // table and classes produce.
  int column_of(Kind kind) const {
    for (int c = 0; c < model.columnCount(); ++c)
      if (model.column_kind(c) == kind) return c;
    return -1;
  }
  QModelIndex cell(int row, Kind kind) const { return model.index(row, column_of(kind)); }
  // Reads the pair's four creepages through the core function instead of the model, so an edit is
  // checked by what the session yields. The order is I, II, IIIa, IIIb.
  std::array<double, 4> groups(int target) {
    const auto& ses = s.active.read();
    return {QuorlitexCore::get_pair_requirement(ses, AnalysisSession::A, target, 3),
            QuorlitexCore::get_pair_requirement(ses, AnalysisSession::A, target, 4),
            QuorlitexCore::get_pair_requirement(ses, AnalysisSession::A, target, 5),
            QuorlitexCore::get_pair_requirement(ses, AnalysisSession::A, target, 6)};
  }
};

TEST_F(RulesModel, TargetsOfTheSelectedSourceAreTheRows) {
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 0).data().toString(), "B");
  EXPECT_EQ(model.index(1, 0).data().toString(), "C");
  EXPECT_EQ(model.index(0, 0).data(ContextDistanceRulesModel::EntityIdRole).toInt(), AnalysisSession::B);
  EXPECT_EQ(model.index(1, 0).data(ContextDistanceRulesModel::EntityIdRole).toInt(), AnalysisSession::C);
  ASSERT_NE(model.current_source(), nullptr);
  EXPECT_EQ(model.current_source()->id(), AnalysisSession::A);
  EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(), "Permanent Voltage");
  EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), "");
  EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable);
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
  // Selection of entities: the Target cells of their rows.
  const QItemSelection sel = model.selection_for({AnalysisSession::C, 7});
  // Id 7 belongs to no row and is passed over, which leaves one range for C.
  ASSERT_EQ(sel.size(), 1);
  EXPECT_EQ(sel.front().topLeft(), model.index(1, 0));
}

TEST_F(RulesModel, ASelectionWithoutAnExistingContextGivesAnEmptyTable) {
  // An id that no context carries, so the selection resolves to nothing.
  s.session().m_session_view.select_context(s.context_uid + 1000);
  model.reset();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  EXPECT_EQ(model.current_source(), nullptr);
  EXPECT_EQ(model.cti_column_range(), std::nullopt);
  EXPECT_FALSE(model.has_galop_tags());
  // The header model keeps its "Target" item even though the table itself has no columns.
  ASSERT_EQ(model.header_model()->columnCount(), 1);
  EXPECT_EQ(model.header_model()->item(0, 0)->text(), "Target");
  int notified_before = notified;
  model.set_galop_tag_for_all_pairs(true);  // nothing to tag
  // The call still notifies once although no pair exists. Edits for a single source behave
  // differently: without a source they do not notify at all.
  EXPECT_EQ(notified, notified_before + 1);
}

TEST_F(RulesModel, ColumnLayouts) {
  using KestElectrics::I;
  using KestElectrics::II;
  using KestElectrics::IIIa;
  using KestElectrics::IIIb;
  struct Case {
    const char* name;
    bool table;
    std::set<KestElectrics::CtiClass> classes;
    std::vector<Kind> kinds;
    // Smallest section width for the layout; it shrinks as columns are added, from 80 with one
    // creepage column to 40 with four and a table.
    int width;
    std::pair<int, int> cti;
  };
  // A table puts a voltage column before Clearance and another before the creepages, so the first
  // creepage column moves from 2 to 4. Without classes, a single IIIb column stands in.
  const std::vector<Case> cases = {
      {"no table, no class", false, {}, {Kind::Target, Kind::Clearance, Kind::CreepageIIIb}, 80, {2, 2}},
      {"no table, one class", false, {II}, {Kind::Target, Kind::Clearance, Kind::CreepageII}, 80, {2, 2}},
      {"no table, two classes", false, {I, IIIb}, {Kind::Target, Kind::Clearance, Kind::CreepageI, Kind::CreepageIIIb}, 70, {2, 3}},
      {"no table, four classes", false, {I, II, IIIa, IIIb},
       {Kind::Target, Kind::Clearance, Kind::CreepageI, Kind::CreepageII, Kind::CreepageIIIa, Kind::CreepageIIIb}, 50, {2, 5}},
      {"table, no class", true, {},
       {Kind::Target, Kind::ClearanceVoltage, Kind::Clearance, Kind::CreepageVoltage, Kind::CreepageIIIb}, 80, {4, 4}},
      {"table, one class", true, {IIIa},
       {Kind::Target, Kind::ClearanceVoltage, Kind::Clearance, Kind::CreepageVoltage, Kind::CreepageIIIa}, 80, {4, 4}},
      {"table, two classes", true, {I, II},
       {Kind::Target, Kind::ClearanceVoltage, Kind::Clearance, Kind::CreepageVoltage, Kind::CreepageI, Kind::CreepageII}, 55, {4, 5}},
      {"table, three classes", true, {I, II, IIIa},
       {Kind::Target, Kind::ClearanceVoltage, Kind::Clearance, Kind::CreepageVoltage, Kind::CreepageI, Kind::CreepageII,
        Kind::CreepageIIIa}, 50, {4, 6}},
      {"table, four classes", true, {I, II, IIIa, IIIb},
       {Kind::Target, Kind::ClearanceVoltage, Kind::Clearance, Kind::CreepageVoltage, Kind::CreepageI, Kind::CreepageII,
        Kind::CreepageIIIa, Kind::CreepageIIIb}, 40, {4, 7}},
  };
  for (const Case& c : cases) {
    // An applied table stays for the cases that follow, so those without a table must come first
    // in the list.
    if (c.table) s.apply_table();
    set_classes(c.classes);
    EXPECT_EQ(kinds(), c.kinds) << c.name;
    // One past the last column must give None instead of failing.
    EXPECT_EQ(model.column_kind(int(c.kinds.size())), Kind::None) << c.name;
    EXPECT_EQ(model.minimum_section_width(), c.width) << c.name;
    EXPECT_EQ(model.cti_column_range(), std::optional(c.cti)) << c.name;
    EXPECT_EQ(model.ecad_column_range(), std::nullopt) << c.name;
  }
}

TEST_F(RulesModel, WithoutTableOrClassesOneIIIbColumnShowsZero) {
  set_classes({});
  EXPECT_EQ(header_texts(), (std::vector<QString>{"Target", "Clearance", "IIIb"}));
  // Needed before the next check, because children() is also empty when the group does not exist.
  ASSERT_NE(header_item("Creepage"), nullptr);
  EXPECT_TRUE(children("Creepage").empty());
  EXPECT_TRUE(children("Clearance").empty());
  s.context().set_value(6, AnalysisSession::A, AnalysisSession::B, 4.0);  // unused without classes
  for (int row = 0; row < 2; ++row) EXPECT_EQ(model.index(row, 2).data().toString(), "0");
}

TEST_F(RulesModel, HeaderItemsWithATable) {
  s.apply_table();
  set_classes({});
  EXPECT_EQ(model.columnCount(), 5);
  // headerData() gives one flat text per column, so the voltage heading appears twice. The
  // grouping under Clearance and Creepage exists only in the header model.
  EXPECT_EQ(header_texts(), (std::vector<QString>{"Target", QString::fromUtf8("Δ V"), "Clearance",
                                                  QString::fromUtf8("Δ V"), "IIIb"}));
  EXPECT_EQ(children("Creepage"), (std::vector<QString>{QString::fromUtf8("Δ V"), "mm"}));
  EXPECT_EQ(children("Clearance"), (std::vector<QString>{QString::fromUtf8("Δ V"), "mm"}));
  EXPECT_EQ(header_item("Creepage")->textAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
  set_classes({KestElectrics::I, KestElectrics::IIIa});
  // With two or more classes each sub-column names its class above the unit; a lone creepage
  // column shows just the unit.
  EXPECT_EQ(children("Creepage"), (std::vector<QString>{QString::fromUtf8("Δ V"), "I\nmm", "IIIa\nmm"}));
  EXPECT_EQ(model.headerData(0, Qt::Vertical), QVariant());
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole), QVariant());
}

TEST_F(RulesModel, EcadContextColumns) {
  KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
  const auto& nets = s.session().current_domain().electric_nets_const();
  ecad.set_entities({nets.entity(AnalysisSession::A)}, {nets.entity(AnalysisSession::B)});
  // Read before the context is moved into the configuration, since it is needed afterwards to
  // select the context and to apply the table.
  const auto uid = ecad.uid();
  s.session().current_domain().configs().front().add_context(std::move(ecad));
  s.session().m_session_view.select_context(uid);
  s.session().m_session_view.select_source_id(AnalysisSession::A);
  model.reset();
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Target, Kind::EcadInner, Kind::EcadOuter}));
  EXPECT_EQ(model.ecad_column_range(), std::optional(std::pair(1, 2)));
  EXPECT_EQ(model.cti_column_range(), std::nullopt);
  EXPECT_EQ(model.minimum_section_width(), 70);
  EXPECT_EQ(children("Creepage"), (std::vector<QString>{"Inner", "Outer"}));
  // This layout has no clearance column, so the table adds only the creepage voltage. The Inner
  // and Outer columns move from 1 and 2 to 2 and 3.
  QuorlitexCore::apply_standard_table(s.session(), s.active.get_standard_tables(), uid,
                                      QuorlitexCoreTest::small_table());
  model.reset();
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Target, Kind::CreepageVoltage, Kind::EcadInner, Kind::EcadOuter}));
  EXPECT_EQ(header_texts(), (std::vector<QString>{"Target", QString::fromUtf8("Δ V"), "Inner", "Outer"}));
  EXPECT_EQ(model.ecad_column_range(), std::optional(std::pair(2, 3)));
  // The ECAD prompt's values: inner 10 over outer 8 keeps them ordered.
  model.set_ecad_values({model.index(0, 2)}, {10.0, 10.0});
  // The edit names only the Inner cell, but the pair carries both distances, so the Outer cell
  // changes with it.
  EXPECT_EQ(model.index(0, 2).data(ContextDistanceRulesModel::ValueRole).toDouble(), 10.0);
  EXPECT_EQ(model.index(0, 3).data(ContextDistanceRulesModel::ValueRole).toDouble(), 10.0);
}

TEST_F(RulesModel, ValuesAreTheContextsRuleValues) {
  s.apply_table();
  model.reset();
  const auto& c = s.context();
  for (int row = 0; row < model.rowCount(); ++row) {
    const int target = model.index(row, 0).data(ContextDistanceRulesModel::EntityIdRole).toInt();
    // Starts at 1 because the Target column holds no rule value; its ValueRole gives 0.0, as
    // checked at the end.
    for (int col = 1; col < model.columnCount(); ++col) {
      const int index = rule_value_index(model.column_kind(col));
      EXPECT_EQ(model.index(row, col).data(ContextDistanceRulesModel::ValueRole).toDouble(),
                c.value(index, AnalysisSession::A, target))
          << row << ", " << col;
    }
  }
  // Voltages are displayed with their unit and distances as bare numbers; ValueRole gives the
  // plain number for both.
  EXPECT_EQ(cell(0, Kind::ClearanceVoltage).data().toString(), "230 V");
  EXPECT_EQ(cell(0, Kind::Clearance).data().toString(), "3");
  EXPECT_EQ(model.index(0, 0).data(ContextDistanceRulesModel::ValueRole).toDouble(), 0.0);
}

TEST_F(RulesModel, HighlightsAndPermanentVoltageTips) {
  // Without a table nothing is highlighted.
  EXPECT_FALSE(cell(1, Kind::Clearance).data(ContextDistanceRulesModel::HighlightRole).toBool());
  s.apply_table();
  model.reset();
  // B is not permanent: no highlight. C is: 180 V, the 200 V row's 2 mm times 1.5.
  EXPECT_FALSE(cell(0, Kind::Clearance).data(ContextDistanceRulesModel::HighlightRole).toBool());
  EXPECT_EQ(cell(0, Kind::Clearance).data(Qt::BackgroundRole), QVariant());
  const QModelIndex perm = cell(1, Kind::Clearance);
  // The displayed distance is already multiplied: 2 mm x 1.5 = 3 mm. The tooltip spells out the
  // two factors.
  EXPECT_TRUE(perm.data(ContextDistanceRulesModel::HighlightRole).toBool());
  EXPECT_EQ(perm.data(Qt::BackgroundRole).value<QColor>(), QColor(147, 47, 154).lighter(250));
  EXPECT_EQ(perm.data(Qt::ToolTipRole).toString(), "Perm. Voltage: 2 x 1.5");
  EXPECT_EQ(cell(1, Kind::CreepageI).data(Qt::ToolTipRole).toString(), "Perm. Voltage: 2 x 1.5");
  // The factor applies to distances, so the voltage cell in the same row stays unmarked.
  EXPECT_FALSE(cell(1, Kind::ClearanceVoltage).data(ContextDistanceRulesModel::HighlightRole).toBool());
  // An individual value.
  model.set_values({cell(0, Kind::Clearance)}, 7.0);
  // An individually set value has its own colour, different from the permanent voltage one.
  EXPECT_EQ(cell(0, Kind::Clearance).data(Qt::BackgroundRole).value<QColor>(), QColor(204, 235, 255));
  // Removing the individual value brings back the table's 3.0, not the 0.0 that stood there before
  // the table was applied.
  model.reset_individual_values({cell(0, Kind::Clearance)});
  EXPECT_EQ(cell(0, Kind::Clearance).data(ContextDistanceRulesModel::ValueRole).toDouble(), 3.0);
  EXPECT_FALSE(cell(0, Kind::Clearance).data(ContextDistanceRulesModel::HighlightRole).toBool());
  // A factor of exactly 1 gives no permanent-voltage highlight.
  s.context().set_permanent_voltage_factor(1.0);
  // No reset follows the change of factor, so highlight and tooltip have to be worked out from the
  // context at each request.
  EXPECT_FALSE(cell(1, Kind::CreepageII).data(ContextDistanceRulesModel::HighlightRole).toBool());
  EXPECT_EQ(cell(1, Kind::CreepageII).data(Qt::ToolTipRole), QVariant());
}

TEST_F(RulesModel, EditingTheIIIaCellKeepsTheGroupsMonotone) {
  struct Case {
    // Creepages for I, II, IIIa and IIIb, in the order groups() returns them.
    std::array<double, 4> before;
    QVariant value;
    bool accepted;
    std::array<double, 4> after;
  };
  // Setting IIIa to 3.0 fits between 2.5 and 4.0 and changes nothing else. Setting it to 5.0
  // passes IIIb's 4.0, so IIIb is raised to 5.0 as well. Text that is no number is refused and all
  // four values stay.
  const std::vector<Case> cases = {
      {{1.0, 2.5, 2.0, 4.0}, 3.0, true, {1.0, 2.5, 3.0, 4.0}},
      {{1.0, 2.5, 2.0, 4.0}, 5.0, true, {1.0, 2.5, 5.0, 5.0}},
      {{1.0, 2.5, 2.0, 4.0}, QString("abc"), false, {1.0, 2.5, 2.0, 4.0}},
  };
  for (const Case& c : cases) {
    // Written directly to rule indices 3 to 6, so each case starts from its own values whatever
    // the previous one left.
    for (int k = 0; k < 4; ++k) s.context().set_value(3 + k, AnalysisSession::A, AnalysisSession::B, c.before[k]);
    const int before = notified;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model.setData(cell(0, Kind::CreepageIIIa), c.value, ContextDistanceRulesModel::ValueRole), c.accepted);
    EXPECT_EQ(groups(AnalysisSession::B), c.after);
    // One notification per accepted edit, even where two values are written, and none for a
    // refused one.
    EXPECT_EQ(notified - before, c.accepted ? 1 : 0);
    ASSERT_EQ(changed.size(), c.accepted ? 1 : 0);
    if (c.accepted) {
      // The signal names no cells and no roles, so a view has to treat everything as changed. That
      // covers neighbouring classes raised by the same edit.
      EXPECT_FALSE(changed[0][0].toModelIndex().isValid());
      EXPECT_FALSE(changed[0][1].toModelIndex().isValid());
      EXPECT_TRUE(changed[0][2].value<QList<int>>().isEmpty());
    }
  }
  // Another role changes nothing and reports success.
  EXPECT_TRUE(model.setData(cell(0, Kind::CreepageIIIa), 9.0, Qt::EditRole));
  EXPECT_EQ(groups(AnalysisSession::B), (std::array<double, 4>{1.0, 2.5, 2.0, 4.0}));
}

TEST_F(RulesModel, RowsOutsideTheTableRaiseOutOfRangeAndWriteNothing) {
  // An index kept from before a reset that dropped its row.
  const QModelIndex beyond = model.index(1, 1);
  const auto& nets = s.session().current_domain().electric_nets_const();
  s.context().set_entities({nets.entity(AnalysisSession::A)}, {nets.entity(AnalysisSession::B)});
  // A plain QModelIndex is not adjusted by a reset, so beyond still says row 1 while only row 0 is
  // left.
  model.reset();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_THROW(model.data(beyond, ContextDistanceRulesModel::ValueRole), std::out_of_range);
  const int before = notified;
  // The valid cell comes first on purpose of order: the rows must be checked before the first
  // write, or this cell would already hold 4.0 when the exception is thrown. The last check
  // confirms that it is still 0.0.
  EXPECT_THROW(model.set_values({cell(0, Kind::Clearance), beyond}, 4.0), std::out_of_range);
  EXPECT_THROW(model.set_comment({beyond}, L"x"), std::out_of_range);
  EXPECT_THROW(model.set_galop_tags({beyond}, true), std::out_of_range);
  EXPECT_EQ(notified, before);
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::B), 0.0);
}

TEST_F(RulesModel, WithoutASourceCellsAreEmptyAndSingleSourceEditsDoNothing) {
  s.apply_table();
  // A context without sources: no source resolves, the targets stay.
  const auto& nets = s.session().current_domain().electric_nets_const();
  s.context().set_entities({}, {nets.entity(AnalysisSession::B), nets.entity(AnalysisSession::C)});
  model.reset();
  EXPECT_EQ(model.current_source(), nullptr);
  ASSERT_EQ(model.rowCount(), 2);
  // Without a source there is no pair to look up, so the cells fall back to formatted zeros even
  // though a table is applied.
  EXPECT_EQ(cell(0, Kind::ClearanceVoltage).data().toString(), "0 V");
  EXPECT_EQ(cell(0, Kind::Clearance).data().toString(), "0");
  EXPECT_EQ(cell(0, Kind::Target).data(ContextDistanceRulesModel::CommentRole).toString(), "");
  EXPECT_FALSE(cell(0, Kind::Target).data(ContextDistanceRulesModel::GalopTagRole).toBool());
  EXPECT_FALSE(cell(0, Kind::Clearance).data(ContextDistanceRulesModel::HighlightRole).toBool());
  const int before = notified;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // These four edits work on the current source. With none they return before writing, so neither
  // the session's listeners nor the views hear anything.
  model.set_values({cell(0, Kind::Clearance)}, 4.0);
  model.set_comment({cell(0, Kind::Target)}, L"x");
  model.set_galop_tags({cell(0, Kind::Target)}, true);
  model.set_for_current_source({{2, 4.0}});
  EXPECT_EQ(notified, before);
  EXPECT_EQ(changed.size(), 0);
}

// multiData gives for every cell and role what data() gives, on the model and through the
// view's proxy (unsorted and sorted), also after edits, a tag and a comment; roles the model
// does not answer come back empty.
TEST_F(RulesModel, MultiDataAnswersAsDataForEveryRole) {
  ContextDistanceRulesProxyModel proxy(model);
  const std::vector<int> roles{Qt::DisplayRole,
                               Qt::DecorationRole,
                               Qt::ToolTipRole,
                               Qt::BackgroundRole,
                               Qt::FontRole,
                               Qt::TextAlignmentRole,
                               Qt::ForegroundRole,
                               Qt::CheckStateRole,
                               Qt::SizeHintRole,
                               ContextDistanceRulesModel::ValueRole,
                               ContextDistanceRulesModel::HighlightRole,
                               ContextDistanceRulesModel::CommentRole,
                               ContextDistanceRulesModel::GalopTagRole,
                               ContextDistanceRulesModel::EntityIdRole,
                               ContextDistanceRulesModel::VoltageKindRole,
                               Qt::UserRole + 40};
  // Takes the base class, so the same checks run on the model and on the proxy, which has to map
  // its indices first.
  const auto compare = [&](const QAbstractItemModel& m, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_GT(m.rowCount(), 0);
    ASSERT_GT(m.columnCount(), 1);
    int answered = 0;
    for (int row = 0; row < m.rowCount(); ++row)
      for (int column = 0; column < m.columnCount(); ++column) {
        const QModelIndex index = m.index(row, column);
        std::vector<QModelRoleData> data;
        for (int role : roles) data.emplace_back(role);
        // Filled beforehand so that a role multiData() forgets to set shows up as "stale" instead
        // of passing as empty.
        for (QModelRoleData& d : data) d.setData(QStringLiteral("stale"));
        m.multiData(index, data);
        for (std::size_t k = 0; k < roles.size(); ++k) {
          const QVariant one = m.data(index, roles[k]);
          if (one.typeId() == QMetaType::QIcon)  // icons have no equality: the same icon
            EXPECT_EQ(data[k].data().value<QIcon>().cacheKey(), one.value<QIcon>().cacheKey()) << row << " " << column;
          else
            EXPECT_EQ(data[k].data(), one) << row << " " << column << " role " << roles[k];
          if (data[k].data().isValid()) ++answered;
        }
      }
    // Guards against two equally empty answers. More than three valid roles per cell are required
    // on average: for 2 rows of 6 columns, over 36.
    EXPECT_GT(answered, m.rowCount() * m.columnCount() * 3);
    std::vector<QModelRoleData> none{QModelRoleData(Qt::DisplayRole)};
    none[0].setData(QStringLiteral("stale"));
    // An invalid index must clear the entry too, not leave the old content in place.
    m.multiData(QModelIndex(), none);
    EXPECT_FALSE(none[0].data().isValid());
  };
  compare(model, "model");
  compare(proxy, "proxy");
  const QModelIndex b = model.index(0, 0), c = model.index(1, 0);
  model.set_comment({b}, L"checked <b>");
  model.set_galop_tags({c}, true);
  model.set_values({cell(1, Kind::Clearance)}, 7.25);
  compare(model, "model after edits");
  // Sorted so that the proxy's rows stand in another order than the model's.
  const int clearance = column_of(Kind::Clearance);
  // Sorts at most twice and stops as soon as the first rows differ; the assertion below fails if
  // neither attempt reorders them.
  for (int k = 0; k < 2 && proxy.index(0, 0).data() == model.index(0, 0).data(); ++k) proxy.sort(clearance);
  // With equal order, a proxy that did not map its rows could pass unnoticed, so a real difference
  // is required before comparing.
  ASSERT_NE(proxy.index(0, 0).data(), model.index(0, 0).data());
  compare(proxy, "sorted proxy after edits");
}

TEST_F(RulesModel, CommentsAndGalopTags) {
  const QModelIndex b = model.index(0, 0), c = model.index(1, 0);
  model.set_comment({b}, L"checked");
  EXPECT_EQ(b.data(ContextDistanceRulesModel::CommentRole).toString(), "checked");
  EXPECT_EQ(s.context().comment(AnalysisSession::A, AnalysisSession::B), L"checked");
  struct Case {
    const wchar_t* comment_c;
    std::optional<std::wstring> common;
  };
  // The first cell keeps "checked" throughout. Only an identical text counts as common: other
  // capitals or an empty comment give nullopt.
  const std::vector<Case> cases = {{L"checked", L"checked"}, {L"Checked", std::nullopt}, {L"", std::nullopt}};
  for (const Case& k : cases) {
    model.set_comment({c}, k.comment_c);
    EXPECT_EQ(model.common_comment({b, c}), k.common);
  }
  EXPECT_EQ(model.common_comment({}), std::nullopt);
  // A single invalid index is enough to leave no common comment, even beside a valid cell.
  EXPECT_EQ(model.common_comment({b, QModelIndex()}), std::nullopt);

  EXPECT_FALSE(model.has_galop_tags());
  model.set_galop_tags({c}, true);
  EXPECT_TRUE(c.data(ContextDistanceRulesModel::GalopTagRole).toBool());
  EXPECT_FALSE(b.data(ContextDistanceRulesModel::GalopTagRole).toBool());
  EXPECT_TRUE(model.has_galop_tags());
  // Passing false removes the tags from every pair, including the one set on C just before.
  model.set_galop_tag_for_all_pairs(false);
  EXPECT_FALSE(model.has_galop_tags());
  model.set_galop_distance({2.0, 3.0});
  EXPECT_EQ(s.context().galop_distance(), (KestElectrics::GalopDistance{2.0, 3.0}));
}

TEST_F(RulesModel, ValuesForEveryTargetAndCreepageMapsWriteEveryClass) {
  // Reaches every target of the selected source, so B and C both receive 2.5 without any cell
  // being named.
  model.set_for_current_source({{1, 2.5}});  // the Clearance column
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::B), 2.5);
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::C), 2.5);
  model.set_for_all_sources({{1, 1.5}});
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::C), 1.5);
  // The index lies in the Clearance column, yet creepages are written: the cell only picks the
  // target row, and the map's keys pick the classes.
  model.set_creepage_values({model.index(0, 1)}, {{KestElectrics::I, 1.0}, {KestElectrics::IIIb, 3.0}});
  EXPECT_EQ(groups(AnalysisSession::B)[0], 1.0);
  EXPECT_EQ(groups(AnalysisSession::B)[3], 3.0);
  EXPECT_EQ(groups(AnalysisSession::C)[0], 0.0);
}

}  // namespace
