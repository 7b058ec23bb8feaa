// The reference-data windows driven as a user drives them, modal dialogs answered as they
// open: the "Standard Tables" window, the altitude correction dialog, a configuration applied
// from another session file and the selected context through a spreadsheet and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <map>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConfigIODialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesUIQT.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/ModalSteps.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/tests/QtTestChecks.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using File = StandardTablesModel::File;

using testing::choose_file;
using testing::click_button;
using testing::ModalSteps;

// Each call builds the same contents. The groove width of 0.75 differs both from the 0.25 expected
// of the applied table and from the 1.25 set in the closing test, so a check on the width tells
// which table or edit it is looking at.
File road_table(const std::wstring& location) {
  File f;
  f.name = L"Own";
  f.location = location;
  f.clearance.rows[50.0f] = {0.5f};
  f.clearance.rows[100.0f] = {1.0f};
  f.creepage.groove_width = 0.75f;
  f.creepage.rows[100.0f] = {2.0f, 3.0f, 4.0f, 5.0f, 1.5f, 2.5f};
  return f;
}

// The order of the members matters: C++ builds them from top to bottom and destroys them in
// reverse. The factory and the file dialog refer to the main widget, the resources, the checker
// and the harness, so these are declared first and outlive them.
struct ReferenceWindows : ::testing::Test {
  testing::HarnessBase h;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  FileDialog files{&main, h.settings(), h.data.path()};
  QTemporaryDir dir;
  // Only puts the name behind the temporary directory. No file is created, so a test can also use
  // it for a target to be written or for a file that must be missing.
  QString path(const QString& name) const { return dir.filePath(name); }
};

// Keeps the table files in a map instead of on disk. The model asks for loading and saving through
// signals, and the constructor connects these to the map, so a test can prepare a file, make
// saving fail and look at what was written.
struct ReferenceRoadTables : ReferenceWindows {
  testing::AnalysisSession s;
  StandardTablesUIQT editor{files, std::make_unique<StandardTablesModel>(s.active), factory};
  std::map<std::wstring, File> stored;
  bool save_succeeds = true;

  ReferenceRoadTables() {
    StandardTablesModel& model = editor.table_model();
    model.load_table.connect([this](const std::filesystem::path& p) -> std::optional<File> {
      // The key is the path turned back into a wide string, so a test must store its table under
      // the text that from_path gives for the location it later loads. An unknown path yields no
      // table.
      const auto it = stored.find(KestUtil::from_path(p));
      return it == stored.end() ? std::nullopt : std::optional<File>(it->second);
    });
    model.save_table.connect([this](const std::filesystem::path& p, const File& f) {
      // With the flag off nothing reaches the map and false goes back to the model, which the
      // closing test expects to turn into a failure message.
      if (save_succeeds) stored[KestUtil::from_path(p)] = f;
      return save_succeeds;
    });
    // The map is left alone here, so removing a table in the editor takes away its row but not the
    // stored entry.
    model.table_removed.connect([](const std::filesystem::path&) {});
  }
};

// Three tables are in the session's list, but the window is expected to show one row, the applied
// table. The groove width of 0.25 and the three clearance rows rule out "Own", which has 0.75 and
// two rows.
TEST_F(ReferenceRoadTables, ShowsTheAppliedTableReadOnly) {
  auto& list = s.active.get_standard_tables();
  list.add(QuorlitexCoreTest::small_table(L"Other"), false);
  list.add(QuorlitexCoreTest::small_table(L"Small"), false);
  list.add(road_table(L"/tables/own.xlsx"), false);
  s.apply_table();
  ContextStandardTablesUI& ui = editor.form();
  bool shown = false;
  // The answers have to be set up before show_editor(), because that call does not return until
  // the window is closed. The checks therefore run inside the step, while the window is open.
  ModalSteps steps({[&](QWidget& modal) {
    shown = &modal == &editor.window();
    EXPECT_EQ(modal.windowTitle(), "Standard Tables");
    // Without a selected row there is no table to show, so the tabs are disabled. Selecting row 0
    // below enables them.
    EXPECT_FALSE(ui.tabWidget->isEnabled());
    ASSERT_EQ(ui.files->model()->rowCount(), 1);
    EXPECT_EQ(ui.files->model()->index(0, 3).data().toString(), "Applied in Session (read only)");
    for (QToolButton* b : {ui.create, ui.load, ui.copy, ui.save, ui.remove}) EXPECT_FALSE(b->isVisible());
    ui.files->selectRow(0);
    EXPECT_TRUE(ui.tabWidget->isEnabled());
    // Copying leaves the applied table unchanged, so it is allowed even though the table is read
    // only. Save and remove are not.
    EXPECT_TRUE(ui.copy->isEnabled());
    EXPECT_FALSE(ui.save->isEnabled());
    EXPECT_FALSE(ui.remove->isEnabled());
    EXPECT_TRUE(ui.groove_width_spinbox->isReadOnly());
    EXPECT_DOUBLE_EQ(ui.groove_width_spinbox->value(), 0.25);
    // The view shows the children of one node in a tree model. The count has to be taken below
    // rootIndex(), since a plain rowCount() would count the top level.
    EXPECT_EQ(ui.clearance_table->model()->rowCount(ui.clearance_table->rootIndex()), 3);
    EXPECT_EQ(ui.clearance_table->model()->headerData(0, Qt::Horizontal).toString(), "Max Voltage Difference");
    EXPECT_EQ(ui.clearance_table->model()->headerData(1, Qt::Horizontal).toString(), "Clearance Distance");
    EXPECT_EQ(ui.creepage_table->model()->headerData(3, Qt::Horizontal).toString(), "IIIa");
    EXPECT_TRUE(editor.table_model().has_table_status(editor.table_model().index(0, 0), StandardTablesModel::AppliedInSession));
    // The click is queued, so the step returns to the event loop before the window starts to
    // close.
    QMetaObject::invokeMethod(ui.ok_button, "click", Qt::QueuedConnection);
  }});
  editor.show_editor();
  // Set only inside the step. If the window never opened, none of the checks above would run, and
  // this line is what makes the test fail then.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(editor.window().isVisible());
}

// Each case loads one table, changes its groove width and closes the window, then compares the
// dialog result and the row's status with the answer given. A failed save has to count as a
// refusal to close, with the change still pending.
TEST_F(ReferenceRoadTables, ClosingWithAModifiedTable) {
  struct Case {
    const char* what;
    QString answer;
    bool save_succeeds;
    QDialog::DialogCode result;
    const char* status;  // afterwards
  };
  const std::vector<Case> cases = {
      {"cancel", "Cancel", true, QDialog::Rejected, "Modified"},
      {"close without saving", "Close", true, QDialog::Accepted, "Modified"},
      {"save all", "Save All", true, QDialog::Accepted, "Synchronized"},
      {"save all fails", "Save All", false, QDialog::Rejected, "Modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    // The same editor serves all four cases. The check for exactly one row further down relies on
    // prepare() dropping the table that the case before left in the list.
    editor.prepare();
    // Puts the width back to 0.75 for each case. After "save all" the map holds 1.25, and setting
    // 1.25 again on such a table would be no change.
    stored[L"/tables/own.xlsx"] = road_table(L"/tables/own.xlsx");
    editor.add_table(QStringLiteral("/tables/own.xlsx"), StandardTablesModel::LoadRole);
    StandardTablesModel& model = editor.table_model();
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_TRUE(editor.form().save->isEnabled());  // the new row is selected
    editor.set_groove_width(1.25);
    ASSERT_TRUE(model.has_table_status(model.index(0, 0), StandardTablesModel::Modified));
    // Switched after loading and just before the window runs, so it affects the save that the
    // answer triggers.
    save_succeeds = c.save_succeeds;
    QString failure_text;
    std::vector<std::function<void(QWidget&)>> steps = {click_button(c.answer)};
    // A failed save opens a second modal window with the message, which needs its own answer. Its
    // text is gathered from all labels, so the check does not depend on which label carries it.
    if (!c.save_succeeds)
      steps.push_back([&](QWidget& modal) {
        for (QLabel* l : modal.findChildren<QLabel*>()) failure_text += l->text();
        click_button("OK")(modal);
      });
    ModalSteps answers(steps);
    EXPECT_EQ(editor.window().run(), c.result);
    EXPECT_EQ(model.index(0, 3).data().toString(), c.status);
    if (!c.save_succeeds) {
      // Keeps the event loop running for up to two seconds until both answers are counted, so the
      // text is not read before the second step is through.
      QTRY_VERIFY_WITH_TIMEOUT(answers.done() == 2, 2000);
      EXPECT_TRUE(failure_text.contains("Could not save table /tables/own.xlsx"));
      // Calling back() on an empty list is undefined, so the test stops here if nothing was
      // logged.
      ASSERT_FALSE(log->texts().empty());
      EXPECT_EQ(log->texts().back(), L"Could not save table /tables/own.xlsx");
    }
    // Just the "save all" case meets this condition. It shows that the edited width reached the
    // stored file and not only the status column.
    if (c.save_succeeds && c.result == QDialog::Accepted && std::string(c.status) == "Synchronized")
      EXPECT_FLOAT_EQ(stored[L"/tables/own.xlsx"].creepage.groove_width, 1.25f);
  }
}

// Clicks the buttons that the window does not show. Qt's click() is ignored on a disabled button
// but works on a hidden one, so the actions behind them can still be driven. The steps build on
// each other: the copy made second is the table edited and saved afterwards.
TEST_F(ReferenceRoadTables, HiddenFileButtonsStillWork) {
  editor.prepare();
  StandardTablesModel& model = editor.table_model();
  ContextStandardTablesUI& ui = editor.form();
  // Create: a new default table saved under the chosen name, then selected.
  const QString created = path("created.xlsx");
  {
    // The inner block ends the life of this answer before the next one is set up for the copy.
    ModalSteps steps({choose_file(created)});
    ui.create->click();
  }
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "New Standard Table");
  EXPECT_TRUE(stored.count(KestUtil::from_qstring(created)));
  EXPECT_EQ(ui.files->selectionModel()->selectedRows().size(), 1);
  // Copy: a new row with the selected table's contents, saved under the new name.
  const QString copied = path("copied.csv");
  {
    ModalSteps steps({choose_file(copied)});
    ui.copy->click();
  }
  ASSERT_EQ(model.rowCount(), 2);
  // Column 1 holds the location, which is the new file, while the name is taken over from the
  // copied table.
  EXPECT_EQ(model.index(1, 1).data().toString(), copied);
  EXPECT_EQ(stored[KestUtil::from_qstring(copied)].name, L"New Standard Table");
  // The selection must have moved to the copy in row 1, because the row edits, the save and the
  // removal below act on the selected table.
  EXPECT_EQ(ui.files->selectionModel()->selectedRows().first().row(), 1);
  // Rows of the shown part: insert before the selection, then delete it again.
  editor.insert_row(ui.clearance_table);
  // The view's root index belongs to the sorting proxy and must be mapped to the source before the
  // model can use it. An invalid index would count the top level instead, which is 2 here and not
  // the expected 1.
  EXPECT_EQ(model.rowCount(ui.clearance_table->model() ? static_cast<QSortFilterProxyModel*>(ui.clearance_table->model())->mapToSource(ui.clearance_table->rootIndex()) : QModelIndex()), 1);
  EXPECT_EQ(model.index(1, 3).data().toString(), "Modified");
  // The deletion works on the selection, so the new row is selected explicitly below the shown
  // table's root.
  ui.clearance_table->selectionModel()->select(ui.clearance_table->model()->index(0, 0, ui.clearance_table->rootIndex()),
                                               QItemSelectionModel::ClearAndSelect);
  ASSERT_TRUE(ui.clearance_table->selectionModel()->hasSelection());
  editor.delete_row(ui.clearance_table);
  EXPECT_EQ(ui.clearance_table->model()->rowCount(ui.clearance_table->rootIndex()), 0);
  // Save: the table's own location, no question.
  const std::size_t before = stored.size();
  // No answer is prepared, as no window should open. The map already has an entry for each of the
  // two files, so saving replaces one and the size stays at 2.
  ui.save->click();
  EXPECT_EQ(model.index(1, 3).data().toString(), "Synchronized");
  EXPECT_EQ(stored.size(), before);
  // Remove: the row goes, the selection is cleared.
  ui.remove->click();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(ui.files->selectionModel()->selectedRows().isEmpty());
  EXPECT_FALSE(ui.tabWidget->isEnabled());
}

// Works with real files in the temporary directory. The store is declared before the director that
// uses it, so it is destroyed after it.
struct ReferenceRoadAltitude : ReferenceWindows {
  AltitudeCorrectionIOQt io{h.options()};
  std::unique_ptr<QuorlitexCore::AltitudeCorrectionStore> store =
      make_altitude_correction_working_directory(h.settings(), h.options());
  AltitudeCorrectionDialogQt* dialog = nullptr;
  std::unique_ptr<QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>> director;

  ReferenceRoadAltitude() {
    auto owned = std::make_unique<AltitudeCorrectionDialogQt>(&main, h.options(), files);
    // The pointer is taken before ownership moves to the director's factory function. The dialog
    // gets its director last, because the director can only be made once the dialog exists.
    dialog = owned.get();
    director = QuorlitexCore::make_altitude_corrections_director(std::move(owned), *store);
    dialog->set_director(*director);
  }
  // A database file with these rows; its path.
  std::wstring database(const QString& name, std::vector<KestElectrics::Altitude> rows = {}) {
    const std::wstring p = KestUtil::from_qstring(path(name));
    // Writes the file without telling the director. A test has to load the returned path before
    // the database appears in the dialog.
    io.write(KestElectrics::AltitudeCorrection(p, std::move(rows)));
    return p;
  }
  std::vector<std::vector<QString>> table() {
    std::vector<std::vector<QString>> out;
    QStandardItemModel& m = dialog->altitude_model();
    // Reads the cells as the text a user would see, so tests also cover the number format, such as
    // "1" for a factor of 1.0.
    for (int r = 0; r < m.rowCount(); ++r) out.push_back({m.item(r, 0)->text(), m.item(r, 1)->text(), m.item(r, 2)->text()});
    return out;
  }
};

TEST_F(ReferenceRoadAltitude, TenDatabasesDisableCreateAndAddedRowsAreSaved) {
  // The databases start without rows, so the two added further down make up the whole table.
  for (int i = 0; i < 10; ++i) director->load(database(QStringLiteral("db%1.csv").arg(i)));
  dialog->prepare(true, nullptr, false);
  AltitudeUI& ui = dialog->form();
  EXPECT_FALSE(ui.create->isEnabled());
  EXPECT_TRUE(ui.load->isEnabled());
  // The dialog is never shown in this test, so isVisible() would be false for all its parts.
  // isVisibleTo() tells whether a part would appear if the dialog were shown.
  EXPECT_TRUE(ui.groupFiles->isVisibleTo(dialog));
  EXPECT_FALSE(ui.Export->isVisibleTo(dialog));
  ASSERT_EQ(dialog->database_model().rowCount(), 10);
  EXPECT_EQ(dialog->database_model().item(0)->text(), "db0");
  dialog->start_edit(0);
  ASSERT_TRUE(dialog->is_editing());
  EXPECT_TRUE(ui.editFrame->isVisibleTo(dialog));
  EXPECT_FALSE(ui.OK->isEnabled());
  EXPECT_EQ(dialog->menu_entries(), std::vector<QString>{"Add New Altitude"});
  dialog->trigger_menu_entry("Add New Altitude");
  dialog->trigger_menu_entry("Add New Altitude");
  // The first row starts at 0 m with factor 1. The second continues from it: altitude 0 + 1000 =
  // 1000, factor 1 + 1 = 2, and the pressure of 101.3 is carried over.
  EXPECT_EQ(table(), (std::vector<std::vector<QString>>{{"0", "101.3", "1"}, {"1000", "101.3", "2"}}));
  dialog->save_edit();
  EXPECT_FALSE(dialog->is_editing());
  QuorlitexCore::AlwaysValidValidator<KestElectrics::AltitudeCorrection> validator;
  // Reads the file again from disk, so the saved contents are checked apart from the copy the
  // director holds.
  const auto back = io.read(KestUtil::from_qstring(path("db0.csv")), validator);
  ASSERT_EQ(back.rows().size(), 2u);
  EXPECT_EQ(back.rows()[1].altitude, 1000);
  EXPECT_EQ(back.rows()[1].factor, 2.0);
  EXPECT_EQ(director->items()[0].rows().size(), 2u);
}

// Closing the dialog while a database is being edited asks "Save changes?": Cancel keeps it
// open and editing, No drops the edit, Yes saves it.
TEST_F(ReferenceRoadAltitude, ClosingWhileEditingAsksToSave) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton answer;
    bool closed;
    std::size_t rows_on_disk;
  } const cases[] = {{"cancel", QMessageBox::Cancel, false, 0}, {"no", QMessageBox::No, true, 0},
                     {"yes", QMessageBox::Yes, true, 1}};
  // Databases loaded by earlier cases stay in the director, so the one from this case is found at
  // 0, then 1, then 2.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring file = database(QStringLiteral("ask_%1.csv").arg(c.what));
    director->load(file);
    dialog->prepare(true, nullptr, false);
    // Calls Qt's own show, which returns at once, so the test can go on editing in a window that
    // is really visible. The isVisible() check below needs that.
    dialog->QDialog::show();
    dialog->select_database(index);
    dialog->start_edit(index);
    ++index;
    ASSERT_TRUE(dialog->is_editing());
    dialog->trigger_menu_entry("Add New Altitude");
    QString asked;
    {
      ModalSteps steps({[&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QMetaObject::invokeMethod(box->button(c.answer), "click", Qt::QueuedConnection);
      }});
      // Does not return until the question has been answered, which is why the answer is set up
      // first.
      dialog->close();
    }
    EXPECT_EQ(asked, "Save changes?");
    EXPECT_EQ(!dialog->isVisible(), c.closed);
    EXPECT_EQ(dialog->is_editing(), !c.closed);
    QuorlitexCore::AlwaysValidValidator<KestElectrics::AltitudeCorrection> validator;
    // The file was written without rows and one row was added in the dialog, so 1 on disk means
    // saved and 0 means the edit never got there.
    EXPECT_EQ(io.read(file, validator).rows().size(), c.rows_on_disk);
    // After Cancel the edit is still open. It is dropped first, so that closing does not ask again
    // and the next case starts without an edit in progress.
    if (!c.closed) {
      dialog->cancel_edit();
      dialog->close();
    }
  }
}

TEST_F(ReferenceRoadAltitude, CellEditsFollowTheFileRules) {
  director->load(database("db.csv", {{0, 101.3, 1.0}, {1000, 90.0, 1.5}, {2000, 80.0, 2.0}}));
  dialog->prepare(true, nullptr, false);
  dialog->select_database(0);
  dialog->start_edit(0);
  struct Case {
    const char* what;
    int row, column;
    QString typed, shown;
  };
  // The cases run in order on one edited copy, so the later ones build on accepted values.
  // Pressure 10000 is refused and the cell falls back to "0", the value accepted just before, not
  // to the original 101.3. Altitude 1500 passes because it lies between 0 and 2000.
  const std::vector<Case> cases = {
      {"factor 1000 refused like the reader", 2, 2, "1000", "2"},
      {"factor below 1000", 2, 2, "999.5", "999.5"},
      {"factor not above the row before", 1, 2, "1", "1.5"},
      {"altitude equal to the one above", 1, 0, "0", "1000"},
      {"altitude between its neighbours", 1, 0, "1500", "1500"},
      {"not a number", 0, 1, "abc", "101.3"},
      {"pressure 0", 0, 1, "0", "0"},
      {"pressure 10000", 0, 1, "10000", "0"},
      {"pressure rounded to three decimals", 1, 1, "95.12345", "95.123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog->altitude_model().item(c.row, c.column)->setText(c.typed);
    // The item is fetched again after the edit, so the check holds even if handling the change
    // replaces it.
    EXPECT_EQ(dialog->altitude_model().item(c.row, c.column)->text(), c.shown);
  }
  // Neighbours one metre apart leave no room for a row between them.
  dialog->altitude_model().item(1, 0)->setText("1");
  dialog->form().altitudes->selectionModel()->select(dialog->altitude_model().index(0, 0), QItemSelectionModel::Select);
  EXPECT_EQ(dialog->menu_entries(), (std::vector<QString>{"Insert before", "Remove Altitude"}));
  dialog->trigger_menu_entry("Insert before");
  EXPECT_EQ(dialog->edited_copy().rows().front().altitude, -1000);
  dialog->cancel_edit();
  // The edit worked on a copy: it had grown by one row, yet after cancelling the director still
  // has the three rows loaded at the start.
  EXPECT_EQ(director->items()[0].rows().size(), 3u);
}

TEST_F(ReferenceRoadAltitude, ViewModeExportsTheCorrection) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const KestElectrics::AltitudeCorrection viewed(L"context", {{0, 101.3, 1.0}, {3000, 70.0, 1.29}});
  const QString target = path("exported.csv");
  std::size_t rows_shown = 0;
  bool list_hidden = false;
  // The first step runs in the dialog itself, notes what it shows and starts the export. The
  // second answers the file dialog this opens, and the third closes the altitude dialog through
  // its own pointer, which lets exec_dialog() return.
  ModalSteps steps({[&](QWidget&) {
                      rows_shown = table().size();
                      list_hidden = !dialog->form().groupFiles->isVisible();
                      QMetaObject::invokeMethod(dialog->form().Export, "click", Qt::QueuedConnection);
                    },
                    choose_file(target), [&](QWidget&) { QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection); }});
  EXPECT_EQ(dialog->exec_dialog(false, &viewed, true), KestUtil::from_qstring(target));
  EXPECT_EQ(rows_shown, 2u);
  EXPECT_TRUE(list_hidden);
  // No database was loaded in this test, so the single item is the exported correction, which the
  // director has taken up as a database of its own.
  ASSERT_EQ(director->items().size(), 1u);
  EXPECT_EQ(director->items()[0].rows().size(), 2u);
  EXPECT_EQ(log->texts().back(), L"Altitude Correction exported to " + KestUtil::from_qstring(target));
}

// The second session: domain "D1" with configurations A and B, domain "D2" with C, whose
// "MCAD" context requires 3.0 mm clearance between the cubes.
void write_source_session(const std::filesystem::path& file) {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  KestElectrics::Domain& d1 = session->domains()[0];
  d1.set_name("D1");
  d1.configs().front().set_name(L"A");
  // Taken by value, so raising or lowering its clearance later does not touch configuration A.
  KestElectrics::Context context = d1.configs().front().contexts().front();
  d1.configs().emplace_back(L"B");
  session->add_domain();
  session->set_global_nets_for_current_domain(true);
  // Fetched after add_domain(), since growing the list may move its elements. For the same reason
  // d1 is not used beyond that call.
  KestElectrics::Domain& d2 = session->domains()[1];
  d2.set_name("D2");
  // The value is kept for each direction of the pair, so both (0, 1) and (1, 0) are set.
  context.set_value(KestElectrics::Context::Clearance, 0, 1, 3.0);
  context.set_value(KestElectrics::Context::Clearance, 1, 0, 3.0);
  d2.configs().emplace_back(L"C").add_context(std::move(context));
  QuorlitexCore::IO::save_qxs3({file}, *session);
}

struct ReferenceRoadConfig : ReferenceWindows {
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  ReferenceRoadConfig() {
    const QString plate = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");
    std::unique_ptr<QuorlitexCore::Session> session = ConfigIODialog::load_session_for_import(plate);
    // An ASSERT cannot be used here, because it returns from the function and a constructor does
    // not allow that form.
    EXPECT_NE(session, nullptr);
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), std::make_unique<QuorlitexCore::OptionsAccess>());
  }
  // Looks up the first configuration anew on each call, so a check after an import sees the
  // replaced one. A test that needs the earlier values has to copy them.
  const KestElectrics::Config& config() { return active->read().get_domains().front().configs_const().front(); }
  const KestElectrics::Context& context() { return config().contexts().front(); }
};

TEST_F(ReferenceRoadConfig, ApplyConfigurationFromAnotherSession) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const QString source = path("source.qxs3");
  write_source_session(KestUtil::to_path(KestUtil::from_qstring(source)));
  EXPECT_EQ(config().name(), L"Default Configuration");
  EXPECT_DOUBLE_EQ(context().value(KestElectrics::Context::Clearance, 0, 1), 5.0);
  QStringList entries;
  // Two windows open one after the other: the file dialog, then the list of configurations found
  // in that file. Row 2 is "D2: C", whose clearance of 3.0 can be told from the 5.0 of the open
  // session.
  ModalSteps steps({choose_file(source), [&](QWidget& modal) {
                      auto* list = modal.findChild<QListWidget*>();
                      ASSERT_NE(list, nullptr);
                      for (int r = 0; r < list->count(); ++r) entries << list->item(r)->text();
                      list->setCurrentRow(2);
                      click_button("OK")(modal);
                    }});
  int notified = 0;
  KestEventSystem::Slot<void()> count{[&] { ++notified; }};
  active->changed.connect(count);
  ConfigIODialog::apply_configuration_from_session(*active, factory, files);
  EXPECT_EQ(entries, (QStringList{"D1: A", "D1: B", "D2: C"}));
  EXPECT_EQ(config().name(), L"C");
  EXPECT_DOUBLE_EQ(context().value(KestElectrics::Context::Clearance, 0, 1), 3.0);
  // At least one notification is required. The exact number is left open.
  EXPECT_GE(notified, 1);
  EXPECT_EQ(log->texts().back(), L"Imported config from " + KestUtil::from_qstring(source));
  // Cancelling the choice imports nothing and notifies nobody.
  notified = 0;
  // The file is chosen as before and the second window is cancelled, so the other session has
  // already been read when the import is given up.
  ModalSteps cancelled({choose_file(source), click_button("Cancel")});
  ConfigIODialog::apply_rule_set_from_session(*active, factory, files);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(config().name(), L"C");
}

TEST_F(ReferenceRoadConfig, ContextThroughASpreadsheetAndBack) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const QString sheet = path("context.xlsx");
  {
    ModalSteps steps({choose_file(sheet)});
    ConfigIODialog::save_configuration_to_spreadsheet(*active, files);
  }
  ASSERT_TRUE(QFile::exists(sheet));
  EXPECT_EQ(log->texts().back(), L"Exported config to " + KestUtil::from_qstring(sheet));
  // A copy, because context() refers to the live session that the next block changes.
  const KestElectrics::Context before = context();
  {
    auto w = active->write();
    // Makes the session differ from the sheet in one direction only. The import has to replace the
    // 9.0 with the exported value, and the loop below also checks the values that were not
    // changed.
    w->domains().front().configs().front().contexts().front().set_value(KestElectrics::Context::Clearance, 0, 1, 9.0);
  }
  {
    ModalSteps steps({choose_file(sheet)});
    ConfigIODialog::open_configuration_from_spreadsheet(*active, files);
  }
  EXPECT_EQ(log->texts().back(), L"Successfully imported config from " + KestUtil::from_qstring(sheet));
  for (int index : {KestElectrics::Context::Clearance, KestElectrics::Context::CreepageI, KestElectrics::Context::CreepageIIIb})
    for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 0}})
      EXPECT_DOUBLE_EQ(context().value(index, a, b), before.value(index, a, b)) << index << " " << a << b;
  // A missing file, or one in another layout, leaves the context as it was.
  {
    // The block ends the life of the write handle before the imports below get to work on the
    // session.
    auto w = active->write();
    // The 7.0 differs from the value in the exported sheet, so it also shows that nothing from the
    // earlier import is applied again.
    w->domains().front().configs().front().contexts().front().set_value(KestElectrics::Context::Clearance, 0, 1, 7.0);
  }
  QFile wrong(path("wrong.xlsx"));
  ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
  wrong.write("not a workbook");
  wrong.close();
  for (const QString& file : {path("missing.xlsx"), path("wrong.xlsx")}) {
    SCOPED_TRACE(file.toStdString());
    // Takes the path directly, so no file dialog has to be answered, and reports failure through
    // its result as well as in the log.
    EXPECT_FALSE(ConfigIODialog::open_configuration_from_spreadsheet_file(*active, KestUtil::from_qstring(file)));
    EXPECT_EQ(log->texts().back(), L"Failed to import config from " + KestUtil::from_qstring(file));
    EXPECT_DOUBLE_EQ(context().value(KestElectrics::Context::Clearance, 0, 1), 7.0);
    EXPECT_DOUBLE_EQ(context().value(KestElectrics::Context::CreepageI, 0, 1), before.value(KestElectrics::Context::CreepageI, 0, 1));
  }
}

}  // namespace
}  // namespace quorlitex
