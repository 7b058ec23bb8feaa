// The standard tables model (coupled creepage values, statuses, load, save and removal
// through its signals), the two cell editors and the "Standard Tables" window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesDelegates.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesUIQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using File = StandardTablesModel::File;
using quorlitex::testing::AnalysisSession;

// A table of our own with creepage rows at 50 and 100 V.
File own_table(const std::wstring& location = L"/tables/own.xlsx") {
  File f;
  f.name = L"Own";
  f.location = location;
  f.info = L"for tests";
  // The maps are keyed by voltage. A clearance row holds one distance; the six creepage distances
  // below stand in the order I, II, IIIa, IIIb, Inner, Outer.
  f.clearance.rows[50.0f] = {0.5f};
  f.clearance.rows[100.0f] = {1.0f};
  f.creepage.groove_width = 0.5f;
  f.creepage.rows[50.0f] = {1.0f, 2.0f, 2.5f, 4.0f, 1.0f, 2.0f};
  f.creepage.rows[100.0f] = {2.0f, 3.0f, 4.0f, 5.0f, 1.5f, 2.5f};
  return f;
}

// Runs the model over a test session and answers its three signals from plain members, so no file
// is touched. The session is declared before the model because the model is built from its active
// session. Tests steer the answers through files and save_succeeds and read the requests back from
// saved and removed.
struct TablesModel : ::testing::Test {
  AnalysisSession s;
  StandardTablesModel model{s.active};
  std::map<std::wstring, File> files;       // what load_table finds
  std::vector<std::wstring> saved;          // paths save_table was asked for
  std::vector<std::wstring> removed;        // paths table_removed reported
  bool save_succeeds = true;

  TablesModel() {
    // An empty optional is the answer for a failed load, so a path that is not in files acts as an
    // unreadable table.
    model.load_table.connect([this](const std::filesystem::path& p) -> std::optional<File> {
      const auto it = files.find(KestUtil::from_path(p));
      // The explicit optional is needed: a File and nullopt have no common type for the
      // conditional.
      return it == files.end() ? std::nullopt : std::optional<File>(it->second);
    });
    // The path is recorded before the answer is given, so refused saves show up in saved too.
    model.save_table.connect([this](const std::filesystem::path& p, const File&) {
      saved.push_back(KestUtil::from_path(p));
      return save_succeeds;
    });
    model.table_removed.connect([this](const std::filesystem::path& p) { removed.push_back(KestUtil::from_path(p)); });
    model.reset_from_session();
    files[L"/tables/own.xlsx"] = own_table();
  }
  // Loads the own table into a new row; its index.
  QModelIndex load_own() {
    // The new row is the last one. The index returned is a plain one, not persistent, so it fits
    // only as long as no row before it is inserted or removed.
    EXPECT_TRUE(model.add_table_row(QStringLiteral("/tables/own.xlsx"), StandardTablesModel::LoadRole));
    return model.index(model.rowCount() - 1, 0);
  }
  // Part (0 clearance, 1 creepage) → header row → data row.
  QModelIndex data_row(const QModelIndex& table, int part, int row, int column = 0) {
    // The innermost index is the part, the next is its row 1, the header, and the data rows are
    // children of that header. Row 0 of the creepage part is not a header but carries the groove
    // width.
    return model.index(row, column, model.index(1, 0, model.index(part, 0, table)));
  }
  // The header's column count sets the length: a creepage row gives seven values, the voltage and
  // six distances. Callers compare the size first, so a missing column is noticed.
  std::vector<double> row_values(const QModelIndex& table, int part, int row) {
    std::vector<double> out;
    const QModelIndex header = model.index(1, 0, model.index(part, 0, table));
    for (int c = 0; c < model.columnCount(header); ++c) out.push_back(model.data(data_row(table, part, row, c)).toDouble());
    return out;
  }
};

TEST_F(TablesModel, CreepageEditsKeepGroupsOrderedAndRangesValid) {
  struct Case {
    const char* what;
    int column;
    double value;
    std::vector<double> expected;  // voltage, I, II, IIIa, IIIb, Inner, Outer
  };
  const std::vector<Case> cases = {
      {"group II raised", 2, 3.0, {50, 1.0, 3.0, 3.0, 4.0, 1.0, 2.0}},
      {"group IIIa to 0", 3, 0.0, {50, 0, 0, 0, 0, 1.0, 2.0}},
      {"lower bound above upper", 5, 3.0, {50, 1.0, 2.0, 2.5, 4.0, 3.0, 3.0}},
      {"upper bound below lower", 6, 0.5, {50, 1.0, 2.0, 2.5, 4.0, 0.5, 0.5}},
      {"voltage", 0, 60.0, {60, 1.0, 2.0, 2.5, 4.0, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the table edited by the previous case, since the session does not apply it; each case
    // then starts from the unedited values.
    model.reset_from_session();
    const QModelIndex table = load_own();
    EXPECT_TRUE(model.has_table_status(table, StandardTablesModel::Synchronized));
    EXPECT_TRUE(model.setData(data_row(table, 1, 0, c.column), c.value, Qt::EditRole));
    const std::vector<double> got = row_values(table, 1, 0);
    // Has to stop the test on a mismatch, because the loop below indexes expected with the
    // positions of got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
    // Column 3 shows the status as text. Even the plain voltage edit must turn it from
    // synchronized to modified.
    EXPECT_EQ(model.index(table.row(), 3).data().toString(), "Modified");
  }
}

TEST_F(TablesModel, RefusedEditsChangeNothing) {
  const QModelIndex table = load_own();
  // The clearance distance of the 100 V row, which is 1.0.
  const QModelIndex cell = data_row(table, 0, 1, 1);
  EXPECT_FALSE(model.setData(cell, model.data(cell), Qt::EditRole));  // same value
  EXPECT_FALSE(model.setData(cell, QString(), Qt::EditRole));         // empty text
  EXPECT_FALSE(model.setData(QModelIndex(), 1.0, Qt::EditRole));
  EXPECT_FALSE(model.setData(cell, 1.0, Qt::ToolTipRole));
  // A refused edit must not touch the status either, or the user would see changes to save where
  // there are none.
  EXPECT_TRUE(model.has_table_status(table, StandardTablesModel::Synchronized));
}

TEST_F(TablesModel, ForbiddenVoltagesAreTheOtherRowsOfTheSamePart) {
  File four = own_table();
  four.clearance.rows = {{10.0f, {1}}, {20.0f, {2}}, {30.0f, {3}}, {40.0f, {4}}};
  files[L"/tables/four.xlsx"] = four;
  ASSERT_TRUE(model.add_table_row(QStringLiteral("/tables/four.xlsx"), StandardTablesModel::LoadRole));
  // The session applies no table, so the loaded one is row 0.
  const QModelIndex table = model.index(0, 0);
  // Row 2 is the 30 V row. Its own voltage is left out of the list, so an editor that still shows
  // 30 does not count as a duplicate.
  EXPECT_EQ(model.data(data_row(table, 0, 2), StandardTablesModel::ForbiddenValuesRole).value<QList<double>>(),
            (QList<double>{10, 20, 40}));
  // Column 1 is a distance. Distances may repeat, so the role gives an invalid variant there
  // instead of an empty list.
  EXPECT_FALSE(model.data(data_row(table, 0, 2, 1), StandardTablesModel::ForbiddenValuesRole).isValid());
}

// Three tables are in the list but only the applied one gets a row; "Other" and "Own" are left
// out. An applied table is read only, which shows both in the status text and in the missing
// editable flag.
TEST_F(TablesModel, ResetListsOnlyTablesTheSessionApplies) {
  auto& list = s.active.get_standard_tables();
  list.add(QuorlitexCoreTest::small_table(L"Other"), false);
  list.add(QuorlitexCoreTest::small_table(L"Small"), false);
  list.add(own_table(), false);
  s.apply_table();  // "Small", already listed as a file of its own
  model.reset_from_session();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "Small");
  EXPECT_EQ(model.index(0, 1).data().toString(), "/tables/Small.xlsx");
  EXPECT_EQ(model.index(0, 3).data().toString(), "Applied in Session (read only)");
  EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
  // Known only from the session: named so, without a location.
  list.entries.clear();
  // The list now holds the applied table with the second argument true instead of false. That
  // alone changes the name shown and empties the location.
  list.add(QuorlitexCoreTest::small_table(L"Small"), true);
  model.reset_from_session();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "Small (From Session)");
  EXPECT_EQ(model.index(0, 1).data().toString(), "");
  // The parts: clearance rows and the creepage groove width.
  const QModelIndex table = model.index(0, 0);
  EXPECT_EQ(model.rowCount(model.index(1, 0, model.index(0, 0, table))), 3);
  // Row 0 of the creepage part is the groove width; row 1 is the header, whose own cells give the
  // column titles, with "Outer" in the last column, 6.
  EXPECT_FLOAT_EQ(model.index(0, 0, model.index(1, 0, table)).data().toFloat(), 0.25f);
  EXPECT_EQ(model.index(1, 6, model.index(1, 0, table)).data().toString(), "Outer");
}

TEST_F(TablesModel, LoadSaveCopyAndRemoveGoThroughTheSignals) {
  // A failed load leaves no row, only the removal of its empty location.
  EXPECT_FALSE(model.add_table_row(QStringLiteral("/tables/none.xlsx"), StandardTablesModel::LoadRole));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(removed, std::vector<std::wstring>{L""});
  const QModelIndex table = load_own();
  // Makes the table modified first, so that the synchronized status further down can only come
  // from the save.
  ASSERT_TRUE(model.setData(data_row(table, 0, 0, 1), 0.75, Qt::EditRole));
  // Saving with an empty path keeps the location and still asks with the empty path.
  EXPECT_TRUE(model.setData(table, QString(), StandardTablesModel::SaveRole));
  EXPECT_EQ(saved.back(), L"");
  EXPECT_EQ(model.index(table.row(), 1).data().toString(), "/tables/own.xlsx");
  EXPECT_TRUE(model.has_table_status(table, StandardTablesModel::Synchronized));
  // A failed save keeps "Modified" but takes the new location.
  ASSERT_TRUE(model.setData(data_row(table, 0, 0, 1), 0.8, Qt::EditRole));
  save_succeeds = false;
  // The result is the answer of the save signal. False does not mean that nothing changed: the
  // location has already moved to the new path.
  EXPECT_FALSE(model.setData(table, QStringLiteral("/tables/new.xlsx"), StandardTablesModel::SaveRole));
  EXPECT_EQ(model.index(table.row(), 1).data().toString(), "/tables/new.xlsx");
  EXPECT_TRUE(model.has_table_status(table, StandardTablesModel::Modified));
  // A copy takes the contents of the other row.
  ASSERT_TRUE(model.insertRows(model.rowCount(), 1));
  const QModelIndex copy = model.index(1, 0);
  EXPECT_EQ(copy.data().toString(), "New Standard Table");
  // The source is passed as an index wrapped in the variant. The 0.8 found afterwards was never
  // saved, so the copy comes from the other row's contents in the model and not from a file.
  EXPECT_TRUE(model.setData(copy, QVariant::fromValue(QModelIndex(table)), StandardTablesModel::CopyRole));
  EXPECT_EQ(copy.data().toString(), "Own");
  EXPECT_NEAR(model.data(data_row(copy, 0, 0, 1)).toDouble(), 0.8, 1e-6);
  // Removal reports the location first.
  removed.clear();
  EXPECT_TRUE(model.removeRows(0, 1));
  EXPECT_EQ(removed, std::vector<std::wstring>{L"/tables/new.xlsx"});
  EXPECT_EQ(model.rowCount(), 1);
  // Rows inside a table mark it modified.
  model.set_table_status(model.index(0, 0), StandardTablesModel::Synchronized);
  const QModelIndex header = model.index(1, 0, model.index(0, 0, model.index(0, 0)));
  EXPECT_TRUE(model.insertRows(0, 1, header));
  // Two rows copied from the own table and the one inserted.
  EXPECT_EQ(model.rowCount(header), 3);
  EXPECT_TRUE(model.has_table_status(model.index(0, 0), StandardTablesModel::Modified));
}

// Adds what the cell editors need to the model fixture. The order of the members matters: the
// factory refers to main, resources and checker, and the delegate to the factory, so each is built
// after what it uses and destroyed before it.
struct Delegates : TablesModel {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  StandardTablesDistancesDelegate delegate{factory};
  QWidget view;
};

TEST_F(Delegates, ADuplicateVoltageTurnsRedAndIsNotStored) {
  const QModelIndex table = load_own();
  const QModelIndex voltage = data_row(table, 0, 1, 0);  // the 100 V row
  // The view is the editor's parent, but the test owns the editor and deletes it at the end of its
  // body, before the fixture destroys the view.
  std::unique_ptr<QWidget> editor(delegate.createEditor(&view, QStyleOptionViewItem(), voltage));
  auto* box = qobject_cast<LocaleDoubleSpinBox*>(editor.get());
  ASSERT_NE(box, nullptr);
  delegate.setEditorData(box, voltage);
  EXPECT_DOUBLE_EQ(box->value(), 100.0);
  // Kept to show later that leaving the duplicate restores exactly this style.
  const QString normal = box->styleSheet();
  // Setting the value is enough to turn the box red, before anything is committed. 50 is the
  // voltage of the other clearance row, so the commit below leaves 100 in the model.
  box->setValue(50.00);
  EXPECT_TRUE(box->styleSheet().contains("red"));
  delegate.setModelData(box, &model, voltage);
  EXPECT_DOUBLE_EQ(model.data(voltage).toDouble(), 100.0);
  // The smallest step away from the duplicate at two decimals; it is accepted and stored.
  box->setValue(50.01);
  EXPECT_EQ(box->styleSheet(), normal);
  delegate.setModelData(box, &model, voltage);
  EXPECT_NEAR(model.data(voltage).toDouble(), 50.01, 1e-9);
  // Distances may repeat: never red.
  const QModelIndex distance = data_row(table, 0, 1, 1);
  std::unique_ptr<QWidget> second(delegate.createEditor(&view, QStyleOptionViewItem(), distance));
  auto* distance_box = qobject_cast<QDoubleSpinBox*>(second.get());
  // 0.5 is already the distance of the 50 V row.
  distance_box->setValue(0.5);
  EXPECT_FALSE(distance_box->styleSheet().contains("red"));
  EXPECT_EQ(delegate.createEditor(&view, QStyleOptionViewItem(), QModelIndex()), nullptr);
}

TEST_F(Delegates, EditorRangesByColumn) {
  const QModelIndex table = load_own();
  struct Case {
    int column;
    double minimum, maximum;
    int decimals;
  };
  // Column 0 is the voltage, the others are distances. Each minimum is at least one unit of the
  // last decimal, so neither kind of box can hold zero or a negative number.
  for (const Case& c : {Case{0, 0.01, 999999.99, 2}, Case{1, 0.001, 1000.0, 3}, Case{4, 0.001, 1000.0, 3}}) {
    SCOPED_TRACE(c.column);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&view, QStyleOptionViewItem(), data_row(table, 1, 0, c.column)));
    auto* box = qobject_cast<QDoubleSpinBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->minimum(), c.minimum);
    EXPECT_DOUBLE_EQ(box->maximum(), c.maximum);
    EXPECT_EQ(box->decimals(), c.decimals);
    EXPECT_DOUBLE_EQ(box->singleStep(), 0.1);
    // Values outside the range are clamped, not refused: -5 becomes the minimum and 5e6 the
    // maximum.
    box->setValue(-5.0);
    EXPECT_DOUBLE_EQ(box->value(), c.minimum);
    box->setValue(5e6);
    EXPECT_DOUBLE_EQ(box->value(), c.maximum);
  }
  StandardTablesFileItemDelegate names;
  QLineEdit line;
  // Called on a bare line edit; the delegate fills it with the name of the table.
  names.setEditorData(&line, table);
  EXPECT_EQ(line.text(), "Own");
}

}  // namespace
}  // namespace quorlitex
