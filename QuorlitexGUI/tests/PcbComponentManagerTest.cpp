// The ECAD component manager: its form and controls, the batch table of sources against
// component files, the excluded-source list, the conversion settings, keywords and reuse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QMatrix4x4>
#include <QVector3D>

#include <sys/stat.h>
#include <unistd.h>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexTestPaths.h"
#include "foundation/tests/QtTestChecks.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

// Runs PcbComponentManager against real source and component files in the harness's data
// directory. The fixture writes both kinds of file, refreshes the batch table, waits for the
// digests computed in the background and reads the table back through rows(). The state value
// steers the form: -4 is idle, -1 is the table, and 0 or more is the table row of the source being
// converted. The derived run fixture adds a loaded session and counting callbacks, so that whole
// batch runs can be stepped through with button clicks. Tests that change files have to refresh
// before they look at the rows again.
QByteArray md5_of(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

class PcbComponentManagerTest : public ::testing::Test {
 protected:
  // The manager is built last because it takes the window, the file dialog, the harness and the
  // icons, and the options must already name both directories when initialize() runs. Both
  // directory names end in a slash, since the tests append file names to them directly.
  PcbComponentManagerTest() : files(&window, *h.store, h.data.path()) {
    register_gui_resources();
    resources = make_qt_resources();
    h.opts->initializeDirectories();
    h.window = &window;
    source = h.data.path() + "/assets/";
    target = h.data.path() + "/components/";
    QDir().mkpath(source);
    QDir().mkpath(target);
    h.opts->setAssetSourceDirectory(source);
    h.opts->setAssetComponentsDirectory(target);
    manager = std::make_unique<PcbComponentManager>(&window, files, h, *resources);
    manager->initialize();
  }
  // The manager goes first, while the window, resources and harness it was built with still exist.
  ~PcbComponentManagerTest() override { manager.reset(); }

  // Creates missing folders and overwrites the file. A failed ASSERT leaves only this helper, not
  // the calling test, so the test would continue after recording the failure.
  static void write(const QString& path, const QByteArray& bytes, std::optional<qint64> mtime = std::nullopt) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (mtime) {
      // The time is set after the content was written and closed, because later writing would
      // replace it with the current time. setFileTime() needs an open file, and ReadWrite is used
      // because WriteOnly alone would empty it again.
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(*mtime), QFileDevice::FileModificationTime));
    }
  }
  // A component file of `version` made from `source_path`.
  void write_component(const QString& name, int version, const QString& source_path, std::int64_t time,
                       const std::string& digest) {
    // Any valid mesh will do, since the table compares only the stored source name, time, digest
    // and version. The source path is relative to the source directory, such as
    // "Board/Board.qxs3", and is what ties the component to its row.
    KestGeometry::KestMesh mesh(80);
    KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_cube(1.0), "body");
    PrecomputedComponentExport data;
    data.component_name = KestUtil::from_qstring(name);
    data.source_name = KestUtil::from_qstring(source_path);
    data.source_time = time;
    data.source_digest = digest;
    data.up_axis = 2;
    data.default_cti = 175;
    const std::optional<std::string> bytes = encode_precomputed_component(mesh, {0}, data, version);
    ASSERT_TRUE(bytes);
    write(target + name + ".qxe", QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  }
  // Rows by source file name: (checked, status icon name, component name).
  struct Row {
    bool checked;
    QString status;
    QString component;
  };
  // Takes the rows from the table model, keyed by the text of column 1. Two rows with the same
  // source name would collapse into one, so the number of entries also tells whether the names are
  // unique.
  std::map<QString, Row> rows() {
    std::map<QString, Row> out;
    QStandardItemModel& m = manager->table_model();
    for (int r = 0; r < m.rowCount(); ++r) {
      const QIcon icon = m.item(r, 2)->icon();
      QString status = QStringLiteral("pending");
      // The status exists only as an icon, so it is recognised by comparing cache keys with the
      // three known icons. A row with no icon, or with a different one, stays "pending", which is
      // how a source whose digest is not ready yet shows up.
      for (const char* name : {"small_empty", "small_dot_red", "small_dot_green"})
        if (!icon.isNull() && icon.cacheKey() == resources->icon(QString::fromLatin1(name)).cacheKey())
          status = QString::fromLatin1(name);
      out[m.item(r, 1)->text()] = {m.item(r, 0)->checkState() == Qt::Checked, status, m.item(r, 3)->text()};
    }
    return out;
  }
  // Refreshes and waits for the background digests.
  void refresh() {
    // refresh_batch_table() returns before the digests of version 5 components are known. Reading
    // the rows straight away could therefore still show "pending", so the helper waits up to ten
    // seconds and then handles the events that are still queued.
    manager->refresh_batch_table();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->digests_pending(), 10000);
    QApplication::processEvents();
  }

  // The order is needed by the constructor: files is initialised from window and h, so both must
  // be declared before it. The manager is declared last and depends on the others.
  testing::HarnessBase h;
  QWidget window;
  FileDialog files;
  std::unique_ptr<QtResources> resources;
  QString source, target;
  std::unique_ptr<PcbComponentManager> manager;
};

// Fixes what initialize() alone must set up, before any state is chosen: the idle state, the
// entries and ranges of the controls, the four table columns and the directory rows. Later tests
// rely on these indexes, for example 5 for "-z" and 1 for automatic conversion.
TEST_F(PcbComponentManagerTest, FormAndInitialState) {
  Ui::PCBComponentUI& ui = manager->form();
  EXPECT_EQ(manager->windowTitle(), "ECAD Components");
  EXPECT_EQ(manager->state_value(), -4);
  EXPECT_FALSE(manager->is_active());
  EXPECT_EQ(ui.axis->count(), 6);
  EXPECT_EQ(ui.axis->itemText(5), "-z");
  EXPECT_EQ(ui.batchConversion->itemText(1), "Automatic Conversion");
  EXPECT_EQ(ui.batchSelect->itemText(1), "New or Modified Files");
  EXPECT_EQ(ui.cti->value(), 100);
  EXPECT_EQ(ui.offset->minimum(), -1000.0);
  EXPECT_EQ(ui.offset->decimals(), 3);
  EXPECT_EQ(ui.insulativesCti->minimum(), 1);
  EXPECT_TRUE(ui.reuse->isChecked());
  EXPECT_TRUE(ui.reuseLine->property("line").toBool());
  EXPECT_TRUE(ui.batchGroup->property("hasTitle").toBool());
  EXPECT_EQ(manager->table_model().columnCount(), 4);
  EXPECT_EQ(manager->table_model().horizontalHeaderItem(1)->text(), "ECAD Source File");
  EXPECT_EQ(manager->table_model().horizontalHeaderItem(3)->text(), "ECAD Component (.qxe)");
  // The directory rows show the options.
  EXPECT_EQ(ui.assetSourceDirectory->text(), source);
  EXPECT_EQ(ui.assetComponentsDirectory->text(), target);
  // The components folder was created by the fixture and is writable, so the right is expected to
  // be set without any refresh.
  EXPECT_TRUE(ui.assetComponentsRights->property("WriteRights").toBool());
}

TEST_F(PcbComponentManagerTest, NameRules) {
  struct Case {
    QString input, sanitized, default_name;
  } const cases[] = {
      {"relay.qxs3", "relay.qxs3", "relay"},
      {"Relay.QXS", "Relay.QXS", "Relay"},
      {"notes.txt", "notes.txt", "notes.txt"},
      {"a/b:c*d?e\"f<g>h|i\\j", "abcdefghij", "abcdefghij"},
      {QString("tab\tline\nend") + QChar(0x1F), "tablineend", "tablineend"},
      {QString::fromUtf8("Stecker Ü-1.qxs3"), QString::fromUtf8("Stecker Ü-1.qxs3"), QString::fromUtf8("Stecker Ü-1")},
      {"x:y.qxs", "xy.qxs", "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    EXPECT_EQ(manager->sanitize_component_name(c.input), c.sanitized);
    EXPECT_EQ(manager->default_component_name(c.input), c.default_name);
  }
  EXPECT_EQ(manager->component_file_path("K1"), target + "K1.qxe");
}

TEST_F(PcbComponentManagerTest, EmptySourceDirectoryShowsTheEmptyGroup) {
  manager->set_state(-1);
  // isVisible() is true only if the widget's parents are shown too, so the layout has to be on
  // screen before any of the checks below mean something.
  manager->show_layout();
  refresh();
  Ui::PCBComponentUI& ui = manager->form();
  EXPECT_TRUE(ui.batchEmptyGroup->isVisible());
  EXPECT_FALSE(ui.batchFrame->isVisible());
  EXPECT_EQ(ui.batchEmptyLabel->text(), "No data for conversion");
  // In table mode the two buttons start or leave the batch. For a single component the same
  // buttons read "Save" or "Overwrite" and "Skip", as the layout test checks.
  EXPECT_EQ(ui.buttonSave->text(), "Process");
  EXPECT_EQ(ui.buttonCancel->text(), "Close");
  EXPECT_EQ(ui.settingsGroup->title(), "Default Settings");
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  // The name belongs to one component and is hidden here, while the keywords apply to the whole
  // batch and are shown.
  EXPECT_FALSE(ui.name->isVisible());
  EXPECT_TRUE(ui.conductives->isVisible());
  manager->hide();
}

// Table mode over two session sources (one as the folder source "Sub/Sub.qxs3") with a
// components folder that cannot be written: both rows show, Process stays disabled.
TEST_F(PcbComponentManagerTest, TableModeWithUnwritableComponentsFolder) {
  QFile::copy(QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_cubes.qxs3"), source + "first.qxs3");
  QDir().mkpath(source + "Sub");
  QFile::copy(QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3"), source + "Sub/Sub.qxs3");
  // Root writes into read-only folders; nobody creates files in /proc/self.
  const bool root = ::geteuid() == 0;
  const QString locked = root ? QStringLiteral("/proc/self/") : h.data.path() + "/locked/";
  if (!root) {
    QDir().mkpath(locked);
    ::chmod(locked.toUtf8().constData(), 0555);
  }
  h.opts->setAssetComponentsDirectory(locked);
  manager->set_state(-1);
  manager->show_layout();
  refresh();
  Ui::PCBComponentUI& ui = manager->form();
  EXPECT_FALSE(ui.assetComponentsRights->property("WriteRights").toBool());
  EXPECT_EQ(ui.assetComponentsDirectory->text(), locked);
  // The folder source is listed as "Sub", without an extension, and proposes the same component
  // name. The plain file keeps its extension in the list and loses it in the proposal.
  const std::map<QString, Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.at("first.qxs3").component, "first");
  EXPECT_EQ(r.at("Sub").component, "Sub");
  EXPECT_TRUE(ui.batchFrame->isVisible());
  // Checked rows with valid names would normally enable Process, so the missing write right is the
  // only thing left that can hold it back.
  manager->set_all_checked(true);
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  h.opts->setAssetComponentsDirectory(target);
  // The component folder changes, but the check marks must survive the refresh, otherwise Process
  // would stay disabled for lack of a checked row. No wait for digests is needed, because no
  // component file exists here.
  manager->refresh_batch_table();
  EXPECT_TRUE(ui.buttonSave->isEnabled());  // the same rows, now with a writable folder
  if (!root) ::chmod(locked.toUtf8().constData(), 0755);
  manager->set_state(-4);
  manager->hide();
}

// Which files and folders become sources, and the state each shows.
TEST_F(PcbComponentManagerTest, SourcesAgainstComponentFiles) {
  // All times are set relative to t0, so each case differs from its component file by a known
  // number of seconds and does not depend on when the test runs.
  const qint64 t0 = 1700000000;
  write(source + "fresh.qxs3", "fresh", t0);
  write(source + "notes.txt", "not a source");
  // A folder becomes one source if it holds a source file with the folder's own name, and other
  // matching files in it, like extra.qxs, add no row. The folders Twice and Empty have no such
  // file and are expected to be left out.
  write(source + "Board/Board.qxs3", "folder source", t0);
  write(source + "Board/extra.qxs", "another matching file, other name");
  write(source + "Twice/Twice.a.qxs", "1");
  write(source + "Twice/Twice.b.qxs", "2");
  write(source + "Empty/readme.txt", "none");
  write(source + "v1.qxs3", "v1", t0);
  write(source + "v3old.qxs3", "v3", t0 + 100);
  write(source + "v3new.qxs3", "v3", t0);
  write(source + "v5same.qxs3", "same", t0 + 500);
  write(source + "v5changed.qxs3", "changed", t0 - 500);
  write(source + "two.qxs3", "two", t0);
  write(source + "gone.qxs3", "gone");

  // The component's version selects the comparison. Version 1 is shown as outdated although its
  // stored time is 1000 s later than the source, so the times do not help it.
  write_component("V1", 1, "v1.qxs3", t0 + 1000, "");
  write_component("V3old", 3, "v3old.qxs3", t0, "");        // source modified after conversion
  write_component("V3new", 3, "v3new.qxs3", t0, "");        // not since
  write_component("V5same", 5, "v5same.qxs3", t0, md5_of("same").toStdString());  // older time, same content
  // For version 5 only the digest counts. The stored time is far later than the source's, yet the
  // row must be red, because "changed" does not have the digest of "before". The v5same case is
  // the opposite: a later source time, but equal content, so green.
  write_component("V5changed", 5, "v5changed.qxs3", t0 + 9999, md5_of("before").toStdString());
  write_component("BoardQxe", 5, "Board/Board.qxs3", t0, md5_of("folder source").toStdString());
  // Two components name the same source. TwoLate has the later stored time and wins, and as t0 is
  // before t0 + 10 the row is green. With TwoEarly it would be red, since the source is 10 s
  // newer.
  write_component("TwoEarly", 3, "two.qxs3", t0 - 10, "");
  write_component("TwoLate", 3, "two.qxs3", t0 + 10, "");
  refresh();

  const std::map<QString, Row> r = rows();
  std::vector<QString> names;
  for (const auto& [name, row] : r) names.push_back(name);
  // A std::map sorts QString by character code, so the capital "Board" comes before the lower-case
  // names. This is the order of the map, not that of the table.
  EXPECT_EQ(names, (std::vector<QString>{"Board", "fresh.qxs3", "gone.qxs3", "two.qxs3", "v1.qxs3", "v3new.qxs3",
                                         "v3old.qxs3", "v5changed.qxs3", "v5same.qxs3"}));
  // Green means up to date, red means outdated and the empty dot means that no component file
  // exists. In the last case the component column falls back to the default name, as for
  // fresh.qxs3.
  struct Case {
    QString name, status, component;
  } const cases[] = {
      {"fresh.qxs3", "small_empty", "fresh"},       {"Board", "small_dot_green", "BoardQxe"},
      {"v1.qxs3", "small_dot_red", "V1"},           {"v3old.qxs3", "small_dot_red", "V3old"},
      {"v3new.qxs3", "small_dot_green", "V3new"},   {"v5same.qxs3", "small_dot_green", "V5same"},
      {"v5changed.qxs3", "small_dot_red", "V5changed"}, {"two.qxs3", "small_dot_green", "TwoLate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ASSERT_EQ(r.count(c.name), 1u);
    EXPECT_EQ(r.at(c.name).status, c.status);
    EXPECT_EQ(r.at(c.name).component, c.component);
    EXPECT_FALSE(r.at(c.name).checked);
  }
  const auto& entries = manager->batch_entries();
  const auto board = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.file_name == "Board"; });
  ASSERT_NE(board, entries.end());
  // The row shows only the folder's name, but the entry keeps the path relative to the source
  // directory, which is also what component files store.
  EXPECT_EQ(board->source_path, "Board/Board.qxs3");
  // The earlier of two files naming one source is in no row.
  for (const auto& [name, row] : r) EXPECT_NE(row.component, "TwoEarly");

  // "New or Modified Files" checks exactly the outdated sources.
  manager->form().batchSelect->setCurrentIndex(1);
  const std::map<QString, Row> selected = rows();
  for (const auto& [name, row] : selected) {
    SCOPED_TRACE(name.toStdString());
    const bool outdated = row.status == "small_empty" || row.status == "small_dot_red";
    EXPECT_EQ(row.checked, outdated);
  }
}

// The typed name of a source without a component survives a refresh, while a source with one takes
// the component file's name again. The check marks survive in both rows.
TEST_F(PcbComponentManagerTest, EditsOfNamesAndChecksSurviveARefreshOnlyWithoutComponentFile) {
  write(source + "a.qxs3", "a");
  write(source + "b.qxs3", "b");
  // The stored time lies 100 s in the future, so the source just written cannot count as newer and
  // the row stays up to date.
  write_component("B", 3, "b.qxs3", QDateTime::currentSecsSinceEpoch() + 100, "");
  manager->set_state(-1);
  refresh();
  QStandardItemModel& m = manager->table_model();
  for (int r = 0; r < m.rowCount(); ++r) {
    // Setting the cell text goes through the same change handling as typing. For a.qxs3 the cell
    // receives "x/y:z a.qxs3" and must hold "xyz a.qxs3" afterwards, in the table as well as in
    // the batch entries.
    m.item(r, 3)->setText("x/y:z " + m.item(r, 1)->text());
    m.item(r, 0)->setCheckState(Qt::Checked);
  }
  std::map<QString, Row> r = rows();
  EXPECT_EQ(r.at("a.qxs3").component, "xyz a.qxs3");  // forbidden characters dropped in the cell
  for (const auto& e : manager->batch_entries()) {
    EXPECT_TRUE(e.checked);
    EXPECT_FALSE(e.component_name.contains('/'));
  }
  refresh();
  r = rows();
  EXPECT_EQ(r.at("a.qxs3").component, "xyz a.qxs3");
  EXPECT_EQ(r.at("b.qxs3").component, "B");  // the component file's name
  EXPECT_TRUE(r.at("a.qxs3").checked);
  EXPECT_TRUE(r.at("b.qxs3").checked);

  // Column menus: reset names, deselect and select all.
  QMenu names_menu;
  // The menu is filled without being shown, so its actions can be checked and triggered directly.
  // Column 3 offers the reset, which takes "xyz a.qxs3" back to the default name "a".
  manager->fill_header_menu(names_menu, 3);
  ASSERT_EQ(names_menu.actions().size(), 1);
  EXPECT_EQ(names_menu.actions()[0]->text(), "Reset To ECAD Source Name");
  names_menu.actions()[0]->trigger();
  EXPECT_EQ(rows().at("a.qxs3").component, "a");
  QMenu check_menu;
  // All rows are checked at this point, so the column offers "Deselect". The text depends on the
  // check marks at the moment the menu is filled.
  manager->fill_header_menu(check_menu, 0);
  ASSERT_EQ(check_menu.actions().size(), 1);
  EXPECT_EQ(check_menu.actions()[0]->text(), "Deselect");
  check_menu.actions()[0]->trigger();
  EXPECT_FALSE(rows().at("b.qxs3").checked);
  QMenu other;
  manager->fill_header_menu(other, 1);
  EXPECT_TRUE(other.actions().isEmpty());
}

// Walks through the conditions of the save button one at a time, each from an enabled state, so
// that a failing check points to a single rule.
TEST_F(PcbComponentManagerTest, ProcessButtonRules) {
  write(source + "a.qxs3", "a");
  manager->set_state(-1);
  refresh();
  Ui::PCBComponentUI& ui = manager->form();
  QStandardItemModel& m = manager->table_model();
  EXPECT_FALSE(ui.buttonSave->isEnabled());  // nothing checked
  m.item(0, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(ui.buttonSave->isEnabled());
  m.item(0, 3)->setText("");
  EXPECT_TRUE(ui.buttonSave->isEnabled());  // manual conversion asks for names later
  // Automatic conversion never stops to ask for a name, so every checked row must already have
  // one. Switching the mode alone has to disable the button.
  ui.batchConversion->setCurrentIndex(1);
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  m.item(0, 3)->setText("A");
  EXPECT_TRUE(ui.buttonSave->isEnabled());
  // No writing rights for the components folder.
  ui.assetComponentsRights->setProperty("WriteRights", false);
  manager->update_controls();
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  ui.assetComponentsRights->setProperty("WriteRights", true);

  // Component mode: the name decides; the ground selection locks the controls and the docks.
  QWidget dock(&window);
  // The manager looks for the docks by object name below the main window, so a plain widget with
  // this name is enough to stand for one.
  dock.setObjectName("rightDock");
  manager->set_state(0);
  ui.name->setText("K1");
  manager->update_controls();
  EXPECT_TRUE(ui.buttonSave->isEnabled());
  // While the ground is being picked, the form is locked so that neither the name nor the axis can
  // change under the pick, and saving is off. The offset button itself must stay usable, because a
  // second click is the way out.
  ui.offsetButton->click();
  EXPECT_TRUE(manager->is_selecting_ground());
  EXPECT_TRUE(ui.offsetButton->isChecked());
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  for (QWidget* w : {static_cast<QWidget*>(ui.name), static_cast<QWidget*>(ui.attribute),
                     static_cast<QWidget*>(ui.axis), static_cast<QWidget*>(ui.offset)})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_FALSE(dock.isEnabled());
  ui.offsetButton->click();
  EXPECT_FALSE(manager->is_selecting_ground());
  EXPECT_TRUE(dock.isEnabled());
  EXPECT_TRUE(ui.buttonSave->isEnabled());
  ui.name->clear();
  manager->update_controls();
  EXPECT_FALSE(ui.buttonSave->isEnabled());
  manager->set_state(-4);
}

// The save button depends on whether the target file exists: K1.qxe was written, so the text is
// "Overwrite", and K2.qxe was not, so it is "Save". The layout is shown again after the rename to
// take up the new name.
TEST_F(PcbComponentManagerTest, ComponentLayout) {
  write_component("K1", 5, "k1.qxs3", 0, "");
  manager->set_state(0);
  manager->form().name->setText("K1");
  manager->show_layout();
  Ui::PCBComponentUI& ui = manager->form();
  EXPECT_FALSE(ui.batchGroup->isVisible());
  EXPECT_FALSE(ui.conductives->isVisible());
  EXPECT_TRUE(ui.name->isVisible());
  EXPECT_TRUE(ui.offsetButton->isVisible());
  EXPECT_FALSE(ui.coordinate->isVisible());  // the model has no coordinate systems
  EXPECT_EQ(ui.settingsGroup->title(), "Settings");
  EXPECT_EQ(ui.attributeLabel->text(), "Attributes ");
  EXPECT_EQ(ui.buttonSave->text(), "Overwrite");
  EXPECT_EQ(ui.buttonCancel->text(), "Skip");
  EXPECT_TRUE(ui.buttonCancelAll->isVisible());
  // The state was set by hand and no run was started, so both the position and the number of
  // sources are zero.
  EXPECT_EQ(ui.process->text(), "Process: 0 / 0");
  EXPECT_EQ(manager->width(), 500);
  ui.name->setText("K2");
  manager->show_layout();
  EXPECT_EQ(ui.buttonSave->text(), "Save");
  ui.buttonCancelAll->click();  // ends the run without asking
  EXPECT_EQ(manager->state_value(), -4);
  EXPECT_FALSE(manager->isVisible());
  // No message box was recorded, neither by showing the layout nor by Cancel All, which in
  // contrast to closing the window does not ask.
  EXPECT_TRUE(h.boxes.empty());
}

// A version 5 digest is read once while the source's size and time stay, and away from the
// GUI thread.
TEST_F(PcbComponentManagerTest, SourceDigestsAreReusedAndComputedInTheBackground) {
  write(source + "s.qxs3", "content A", 1700000000);
  write_component("S", 5, "s.qxs3", 0, md5_of("content A").toStdString());
  refresh();
  EXPECT_EQ(rows().at("s.qxs3").status, "small_dot_green");
  // The counter tells a reused digest from a fresh one. One source has a version 5 component, so
  // exactly one read is expected after the first refresh.
  const std::uint64_t reads = manager->digests().computed_count();
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(manager->digests().cached(source + "s.qxs3"), md5_of("content A").toStdString());
  refresh();
  EXPECT_EQ(manager->digests().computed_count(), reads);  // reused
  // Same size and time, other bytes: the remembered digest stands.
  write(source + "s.qxs3", "content B", 1700000000);
  refresh();
  EXPECT_EQ(manager->digests().computed_count(), reads);
  EXPECT_EQ(rows().at("s.qxs3").status, "small_dot_green");
  // Another time: read again, and the changed content shows.
  write(source + "s.qxs3", "content B", 1700000001);
  refresh();
  EXPECT_EQ(manager->digests().computed_count(), reads + 1);
  EXPECT_EQ(rows().at("s.qxs3").status, "small_dot_red");

  // The refresh itself does not read: a source that is large still lists at once, pending.
  write(source + "big.qxs3", QByteArray(32 << 20, 'x'), 1700000000);
  write_component("Big", 5, "big.qxs3", 0, "0");
  // The manager is called directly instead of through the helper refresh(), which would wait for
  // the digests and hide the pending state.
  manager->refresh_batch_table();
  EXPECT_EQ(rows().at("big.qxs3").status, "pending");
  QTRY_COMPARE_WITH_TIMEOUT(rows().at("big.qxs3").status, QString("small_dot_red"), 20000);

  // A file that cannot be read gives an empty text, not the digest of empty content.
  EXPECT_EQ(file_md5_hex(source + "missing"), "");
  EXPECT_EQ(file_md5_hex(source + "s.qxs3"), md5_of("content B").toStdString());
}

TEST_F(PcbComponentManagerTest, ExcludedSources) {
  write(source + "a.qxs3", "a");
  write(source + "b.qxs3", "b");
  write(source + "c.qxs3", "c");
  // The list mixes CRLF and LF and has an empty line and the name of a source that does not exist.
  // All of this must be accepted on reading: only c.qxs3 remains, joined by the list file's own
  // name.
  write(source + "ExcludeList.txt", "c.qxs3\r\ndeleted.qxs3\n\n");
  refresh();
  EXPECT_EQ(rows().size(), 2u);  // c excluded, the list file is never a source
  std::set<QString> set;
  manager->read_excluded_list(set);
  EXPECT_EQ(set, (std::set<QString>{"ExcludeList.txt", "c.qxs3"}));

  // Exclude a and c from the table: the file is sorted, each name once, deleted names dropped.
  QTreeView& view = manager->table_view();
  // Without a selected row the table menu stays empty, so an exclusion cannot be triggered for
  // nothing.
  QMenu empty_menu;
  manager->fill_table_menu(empty_menu);
  EXPECT_TRUE(empty_menu.actions().isEmpty());
  QStandardItemModel& m = manager->table_model();
  for (int r = 0; r < m.rowCount(); ++r)
    if (m.item(r, 1)->text() == "a.qxs3")
      view.selectionModel()->select(m.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QMenu menu;
  manager->fill_table_menu(menu);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), "Exclude from List");
  // The action rewrites the file and refreshes the table. Both a and c are then excluded and only
  // b is left.
  menu.actions()[0]->trigger();
  QTRY_VERIFY(!manager->digests_pending());
  EXPECT_EQ(rows().size(), 1u);
  QFile list(source + "ExcludeList.txt");
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  // The list file's own name is in the set that is read but is not written. The deleted source is
  // gone from the file as well, and lines now end in a plain LF.
  EXPECT_EQ(list.readAll(), QByteArray("a.qxs3\nc.qxs3\n"));
  list.close();

  // The dialog: remove c, close; the table shows c again; the geometry is kept.
  bool checked = false;
  // show_excluded_list() blocks until the dialog is closed, so the steps are queued first and run
  // inside the dialog's event loop. The flag set near the end proves that they ran through.
  QTimer::singleShot(0, [&] {
    QDialog* dialog = manager->excluded_list_dialog();
    ASSERT_NE(dialog, nullptr);
    QStandardItemModel* model = manager->excluded_list_model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->item(0)->text(), "a.qxs3");
    auto* tree = dialog->findChild<QTreeView*>("excludedView");
    // Row 1 is c.qxs3, because the entries are sorted by name.
    tree->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select);
    QMenu remove_menu;
    manager->fill_excluded_menu(remove_menu);
    ASSERT_EQ(remove_menu.actions().size(), 1);
    EXPECT_EQ(remove_menu.actions()[0]->text(), "Remove from Excluded List");
    remove_menu.actions()[0]->trigger();
    EXPECT_EQ(model->rowCount(), 1);
    dialog->setGeometry(40, 50, 320, 200);
    checked = true;
    dialog->accept();
  });
  manager->show_excluded_list();
  EXPECT_TRUE(checked);
  QTRY_VERIFY(!manager->digests_pending());
  // Only a is still excluded, so b and c are listed. The table has to follow the dialog without a
  // refresh by the test.
  EXPECT_EQ(rows().size(), 2u);
  QTimer::singleShot(0, [&] {
    QDialog* dialog = manager->excluded_list_dialog();
    // Opening the dialog again must restore the geometry set before it was accepted.
    EXPECT_EQ(dialog->geometry(), QRect(40, 50, 320, 200));
    dialog->reject();
  });
  manager->show_excluded_list();
}

// A list that cannot be written is reported, stays as it was, and the dialog shows the file.
TEST_F(PcbComponentManagerTest, FailedWriteOfTheExcludedListIsReported) {
  testing::ScopedRecordingLogger scoped({L"Quorlitex"});
  testing::RecordingLogger* logger = scoped.log;
  write(source + "a.qxs3", "a");
  write(source + "b.qxs3", "b");
  write(source + "ExcludeList.txt", "b.qxs3\n");
  // A folder where the new list would be renamed to makes every write fail.
  const QString blocked = h.data.path() + "/blocked/";
  // A folder occupies the name of the list file, so putting the new list in its place fails
  // regardless of the user's rights. A read-only folder would not stop root.
  QDir().mkpath(blocked + "ExcludeList.txt");
  write(blocked + "a.qxs3", "a");
  h.opts->setAssetSourceDirectory(blocked);
  // The failure is reported twice: to the caller by the return value, and to the user by a warning
  // as the last logged line.
  EXPECT_FALSE(manager->write_excluded_list({"ExcludeList.txt", "a.qxs3"}));
  ASSERT_FALSE(logger->lines().empty());
  EXPECT_EQ(logger->lines().back().severity, KestUtil::Logger::Warning);
  EXPECT_NE(logger->lines().back().text.find(L"could not be written"), std::wstring::npos);

  // In the dialog: the removal fails, the row stays because the file still holds it.
  h.opts->setAssetSourceDirectory(source);
  // The list is still a regular file when the dialog opens and is read with its one entry. It is
  // replaced by a folder only inside the callback, so the removal itself is the first write that
  // fails.
  QTimer::singleShot(0, [&] {
    QStandardItemModel* model = manager->excluded_list_model();
    ASSERT_EQ(model->rowCount(), 1);
    // The list becomes a folder of the same name: the write fails, for root too.
    QFile::remove(source + "ExcludeList.txt");
    QDir().mkpath(source + "ExcludeList.txt");
    auto* tree = manager->excluded_list_dialog()->findChild<QTreeView*>("excludedView");
    tree->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
    manager->remove_selected_excluded();
    // A failed write must not mark the list as modified, since nothing on disk has changed through
    // the dialog.
    EXPECT_FALSE(manager->excluded_list_dialog()->property("modified").toBool());
    EXPECT_EQ(model->rowCount(), 0);  // what is on disk: nothing readable
    manager->excluded_list_dialog()->reject();
  });
  manager->show_excluded_list();
}

TEST_F(PcbComponentManagerTest, StoredSettingsAreCorrectedWhenRead) {
  // Each case is written raw into the store, then read. Axis values from 10 on are the combo index
  // plus 10, so 12 is "z" and 15 is "-z". Smaller values follow another scheme in which 1 means
  // "z", and 0 and 7 give "y". Offsets outside -1000 to 1000 become 0, and CTI values outside 0 to
  // 1000 become 100, with both limits still accepted. The insulatives' CTI is taken as stored,
  // even 5000 or 0.
  struct Case {
    QVariant axis, offset, cti, insulatives_cti;
    QString axis_text;
    double offset_read;
    int cti_read, insulatives_read;
  } const cases[] = {
      {12, 2.5, 250, 600, "z", 2.5, 250, 600},  {1, 2500.0, -5, 5000, "z", 0.0, 100, 5000},
      {0, -1000.0, 2000, 0, "y", -1000.0, 100, 0}, {7, -1000.5, 0, 100, "y", 0.0, 0, 100},
      {15, 0.0, 1000, 1, "-z", 0.0, 1000, 1},    {13, 0.0, 1001, 1, "-x", 0.0, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis.toInt());
    // The group must be closed again before read_settings(), otherwise the keys read there would
    // be looked up inside this group.
    h.store->beginGroup("PCBComponents");
    h.store->setValue("Axis", c.axis);
    h.store->setValue("Offset", c.offset);
    h.store->setValue("CTI", c.cti);
    h.store->setValue("InsulativesCTI", c.insulatives_cti);
    h.store->endGroup();
    manager->read_settings();
    EXPECT_EQ(manager->form().axis->currentText(), c.axis_text);
    EXPECT_EQ(manager->offset, c.offset_read);
    EXPECT_EQ(manager->cti, c.cti_read);
    EXPECT_EQ(manager->insulatives_cti, c.insulatives_read);
  }
  EXPECT_EQ(PcbComponentManager::corrected_axis(10), 0);

  // Writing: all nine keys, the axis as index + 10, "Overwrite" removed.
  h.store->setValue("PCBComponents/Overwrite", true);
  Ui::PCBComponentUI& ui = manager->form();
  ui.axis->setCurrentIndex(5);
  ui.offset->setValue(1.25);
  ui.conductives->setText("pin;lead");
  ui.reuse->setChecked(false);
  manager->write_settings();
  // Index 5 is stored as 15. The shift by ten is what lets the reader tell these values from the
  // smaller ones.
  EXPECT_EQ(h.store->value("PCBComponents/Axis").toInt(), 15);
  EXPECT_EQ(h.store->value("PCBComponents/Offset").toDouble(), 1.25);
  EXPECT_EQ(h.store->value("PCBComponents/Conductives").toString(), "pin;lead");
  EXPECT_FALSE(h.store->value("PCBComponents/Reuse").toBool());
  EXPECT_FALSE(h.store->contains("PCBComponents/Overwrite"));
  h.store->beginGroup("PCBComponents");
  // Counting the keys catches both a forgotten setting and a leftover one.
  EXPECT_EQ(h.store->childKeys().size(), 9);
  h.store->endGroup();
  // Writing and reading must be inverse: 15 is turned back into index 5, "-z".
  manager->read_settings();
  EXPECT_EQ(ui.axis->currentText(), "-z");
}

TEST_F(PcbComponentManagerTest, KeywordValidation) {
  testing::ScopedRecordingLogger scoped({L"Quorlitex"});
  testing::RecordingLogger* logger = scoped.log;
  // Keywords are split at semicolons and empty pieces are dropped, so "pin;;lead;" gives two. "ab"
  // is refused while " ab" passes with its blank kept, so the pieces are not trimmed. A letter
  // such as ö is refused too. No conductive keyword may be contained in an insulative one or the
  // other way round: "pin" is part of "spinner", and "nect" is part of "connector". This
  // comparison respects case, so "PIN" and "pin" may stand side by side.
  struct Case {
    QString conductives, insulatives;
    bool valid;
    std::wstring message;
    std::vector<QString> conductive_list;
  } const cases[] = {
      {"pin;;lead;", "body", true, L"", {"pin", "lead"}},
      {"", "", true, L"", {}},
      {" ab", "case", true, L"", {" ab"}},
      {"pin;ab", "", false, L"Invalid conductive keyword found: ab", {}},
      {QString::fromUtf8("pin;lötpad"), "", false, L"Invalid conductive keyword found: l\u00f6tpad", {}},
      {"pin", "xy", false, L"Invalid insulative keyword found: xy", {}},
      {"pin", "housing;spinner", false, L"Keywords not unique: 'pin' and 'spinner'", {}},
      {"connector", "nect", false, L"Keywords not unique: 'connector' and 'nect'", {}},
      {"PIN", "pin", true, L"", {"PIN"}},
  };
  Ui::PCBComponentUI& ui = manager->form();
  // The same table runs for manual and automatic conversion, since the mode may change only the
  // severity of the message and not the verdict.
  for (int mode : {0, 1}) {
    ui.batchConversion->setCurrentIndex(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.conductives.toStdString() + " / " + c.insulatives.toStdString());
      // The log grows over all cases, so each one is measured against the number of lines before
      // it. A refused input must add exactly one line, naming the first problem found.
      const std::size_t before = logger->lines().size();
      ui.conductives->setText(c.conductives);
      ui.insulatives->setText(c.insulatives);
      EXPECT_EQ(manager->validate_keywords(), c.valid);
      const auto lines = logger->lines();
      if (c.valid) {
        EXPECT_EQ(lines.size(), before);
        EXPECT_EQ(manager->conductive_list(), c.conductive_list);
      } else {
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().text, c.message);
        // An automatic run reports the problem as a warning, while a manual one only informs.
        EXPECT_EQ(lines.back().severity, mode == 1 ? KestUtil::Logger::Warning : KestUtil::Logger::Info);
      }
    }
  }
}

TEST(PcbComponentNames, MatchingAndReduction) {
  using M = PcbComponentManager;
  // Level 1 removes a trailing underscore and number, and level 2 also accepts a hyphen. Only the
  // last number goes, so "a_b_7" becomes "a_b". There is no result if the number has a leading
  // zero or is followed by letters, if there are no digits, or if nothing would be left, as with
  // "_3".
  struct Reduce {
    std::string name;
    int level;
    std::optional<std::string> result;
  } const reductions[] = {
      {"screw_12", 1, "screw"}, {"screw_012", 1, std::nullopt}, {"screw-3", 2, "screw"},
      {"screw-3", 1, std::nullopt}, {"_3", 1, std::nullopt}, {"screw_", 1, std::nullopt},
      {"a_b_7", 1, "a_b"}, {"screw_1a", 1, std::nullopt},
  };
  for (const Reduce& r : reductions) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(M::reduce_name(r.name, r.level), r.result);
  }
  // match_name() looks up part i of the first list in the second and gives its index there, or -1.
  // An equal name wins, and only then are names reduced, on either side. A reduced name counts
  // only if it is unique: "pin_2" beside "pin_3" could both mean "pin", so neither is matched. An
  // index beyond the list gives -1.
  struct Match {
    std::vector<std::string> x, y;
    int i, expected;
  } const matches[] = {
      {{"body", "pin"}, {"pin", "body"}, 0, 1},
      {{"pin_2", "body"}, {"body", "pin"}, 0, 1},       // reduced model name
      {{"pin_2", "pin_3"}, {"pin"}, 0, -1},             // another model part reduces alike
      {{"pin_02"}, {"pin"}, 0, -1},                     // leading zero
      {{"pin-4"}, {"pin"}, 0, 0},                       // hyphen at level 2
      {{"pin"}, {"pin_1", "pin_2"}, 0, -1},             // two stored parts reduce to it
      {{"pin"}, {"pin_1", "body"}, 0, 0},
      {{"pin_1"}, {"pin_2"}, 0, 0},                     // both reduce to one name
      {{"a"}, {"b"}, 3, -1},
  };
  for (const Match& m : matches) {
    SCOPED_TRACE(m.x[0]);
    EXPECT_EQ(M::match_name(m.x, m.y, m.i), m.expected);
  }
}

// Keyword materials and the reuse of an earlier conversion on a loaded model.
TEST_F(PcbComponentManagerTest, KeywordMaterialsAndReuse) {
  auto session = QuorlitexCore::create_session();
  // The order of adding fixes the part numbers used below: 0 Lead_Frame, 1 Housing Lead, 2 Body, 3
  // Insert_4, 4 kept.
  KestGeometry::KestMesh& mesh = session->m_model;
  using KestGeometryTest::add_test_part;
  const auto cube = KestGeometryTest::make_cube(1.0);
  add_test_part(mesh, cube, "Lead_Frame");
  add_test_part(mesh, cube, "Housing Lead");
  add_test_part(mesh, cube, "Body");
  add_test_part(mesh, cube, "Insert_4");
  add_test_part(mesh, cube, "kept");
  // Part 4 already has a material that nothing below may replace. Part 3 gets -2, a negative value
  // other than -1, to separate the rule of the reuse from that of the keywords.
  mesh.m_parts[4].tag = 250;
  mesh.m_parts[3].tag = -2;
  QuorlitexCore::ActiveSession active(std::move(session), std::make_unique<QuorlitexCore::OptionsAccess>());
  manager->set_session(&active);

  // Reuse first: stored values for matched parts.
  PrecomputedComponentInfo info;
  info.version = 5;
  PrecomputedComponentInfo::PartEntry insert;
  // The stored name has no number, so it can match the model's "Insert_4" only through name
  // reduction.
  insert.name = "Insert";
  insert.cti = 600;
  insert.part_type = 7;
  PrecomputedComponentInfo::PartEntry body;
  body.name = "Body";
  body.cti = 400;
  body.part_type = 2;
  const auto& surfaces = active.read().m_model.m_parts[2].mesh.m_surfaces;
  // One entry is stored for each surface, with the type the model's own surface has, so the stored
  // surfaces fit the model and their attribute 300 can be taken over.
  for (const auto& s : surfaces) body.surfaces.emplace_back(static_cast<int>(s.type), 300);
  info.parts = {insert, body};
  PrecomputedComponentInfo::ComponentEntry placed;
  // The index refers to the stored list of parts, where Body is entry 1, and not to the model,
  // where it is part 2. The exclusion therefore has to go through the name match.
  placed.selected = 0;
  placed.part_index = 1;  // Body, left out of the stored component
  info.components = {placed};
  manager->reuse_previous_conversion(info);
  const KestGeometry::KestMesh& m = active.read().m_model;
  EXPECT_EQ(m.m_parts[2].tag, 400);
  EXPECT_EQ(m.m_parts[2].type, KestGeometry::KestPartType::Screw);
  for (const auto& s : m.m_parts[2].mesh.m_surfaces) EXPECT_EQ(s.attribute, 300);
  EXPECT_EQ(m.m_parts[3].tag, -2);  // only exactly -1 takes the stored value
  // The stored type 7 arrives as 8, so stored numbers are not the mesh's own type values and must
  // not be cast directly. The type is taken over even though the material of this part is not.
  EXPECT_EQ(static_cast<int>(m.m_parts[3].type), 8);
  EXPECT_TRUE(m.is_component_excluded(m.m_parts[2].component_indices.front()));

  // The keywords run after the reuse and fill only parts whose material is still negative, so Body
  // keeps 400 and part 4 keeps 250. "Lead_Frame" contains "lead" in another case and becomes a
  // conductor with 0. "Housing Lead" matches both lists and therefore gets the default 175.
  // Insert_4 matches neither and gets 175 as well.
  manager->assign_materials_by_keywords(175, {"lead"}, {"housing"}, 600);
  struct Case {
    int part, cti;
  } const cases[] = {{0, 0}, {1, 175}, {2, 400}, {3, 175}, {4, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(m.m_parts[static_cast<std::size_t>(c.part)].tag, c.cti);
  }
  std::vector<std::wstring> values{L"A"};
  std::set<std::wstring> seen{L"A"};
  // New values are appended in the order in which they come, and seen filters repeats: A is known
  // already, B and C are added, and the second B is dropped.
  PcbComponentManager::add_stored_attribute_values({L"B", L"A", L"C", L"B"}, values, seen);
  EXPECT_EQ(values, (std::vector<std::wstring>{L"A", L"B", L"C"}));
  // The session is a local object and ends before the fixture's manager, so the manager must let
  // go of it here.
  manager->set_session(nullptr);
}

// Runs over a loaded model: the harness's loader records the sources, the session keeps one cube.
class PcbComponentRunTest : public PcbComponentManagerTest {
 protected:
  PcbComponentRunTest() {
    // The session's only part is named "Lead Body", so that a run with the keyword "lead" has a
    // visible effect on its material.
    auto session = QuorlitexCore::create_session();
    KestGeometryTest::add_test_part(session->m_model, KestGeometryTest::make_cube(1.0), "Lead Body");
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    manager->set_session(active.get());
    PcbComponentManager::RunServices run;
    // The callbacks stand in for the main program. They only record: the flag of every close, the
    // clearings of the undo history and the requests to exit. Returning true lets the run go on.
    run.close_session = [this](bool log) {
      closed.push_back(log);
      return true;
    };
    run.clear_undo_history = [this] { ++undo_cleared; };
    run.exit_application = [this] { ++exits; };
    manager->set_run_services(std::move(run));
    // Sets what the harness's loader answers. With 2 the runs here continue to the component step,
    // and with 0 a later test lets every source fail to load.
    h.step = 2;
  }
  // active belongs to this class and is destroyed before the manager in the base class, so the
  // session has to be detached first.
  ~PcbComponentRunTest() override { manager->set_session(nullptr); }
  // Runs are driven by the event loop, so the wait keeps processing events until the state is
  // reached. It gives false after ten seconds instead of blocking forever.
  bool wait_for_state(int state) {
    return QTest::qWaitFor([&] { return manager->state_value() == state; }, 10000);
  }

  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::vector<bool> closed;
  int undo_cleared = 0, exits = 0;
};

TEST_F(PcbComponentRunTest, ManualRunStepsThroughTheCheckedSources) {
  write(source + "a.qxs3", "a");
  write(source + "b.qxs3", "b");
  write(source + "c.qxs3", "c");
  manager->start_batch();
  EXPECT_EQ(closed, std::vector<bool>{true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  EXPECT_EQ(manager->state_value(), -1);
  QStandardItemModel& m = manager->table_model();
  ASSERT_EQ(m.rowCount(), 3);
  // Only a and c are checked. Leaving out the one in the middle shows that the run skips unchecked
  // rows instead of counting on by one.
  for (int r = 0; r < m.rowCount(); ++r)
    if (m.item(r, 1)->text() != "b.qxs3") m.item(r, 0)->setCheckState(Qt::Checked);
  Ui::PCBComponentUI& ui = manager->form();
  ui.conductives->setText("lead");
  ui.buttonSave->click();
  ASSERT_TRUE(wait_for_state(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  // Only the first source may be loaded by now, since each one waits for the user's decision
  // before the next.
  EXPECT_EQ(h.imported, std::vector<QString>{source + "a.qxs3"});
  EXPECT_EQ(ui.name->text(), "a");
  EXPECT_EQ(ui.buttonSave->text(), "Save");
  EXPECT_EQ(ui.buttonCancel->text(), "Skip");
  // Counts checked sources, not table rows: a is the first of two although the table has three.
  EXPECT_EQ(ui.process->text(), "Process: 1 / 2");
  // The part "Lead Body" matches the keyword "lead", so it is already marked as a conductor with 0
  // when the form appears.
  EXPECT_EQ(active->read().m_model.m_parts[0].tag, 0);  // the conductive keyword
  // The settings are stored when Process is clicked, not at the end of the run, so they survive a
  // run that is cancelled.
  EXPECT_EQ(h.store->value("PCBComponents/Conductives").toString(), "lead");
  EXPECT_GE(undo_cleared, 1);

  // Closing the window asks; No keeps the step.
  h.answer = QMessageBox::No;
  manager->close();
  EXPECT_TRUE(manager->isVisible());
  EXPECT_EQ(h.boxes.back(), "Cancel the batch process?");
  // Skip writes nothing and goes to c; Save writes c's file.
  ui.buttonCancel->click();
  // The state is the table row, so it jumps from 0 to 2 and never takes the value 1 of the
  // unchecked b.
  ASSERT_TRUE(wait_for_state(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  EXPECT_FALSE(QFileInfo::exists(target + "a.qxe"));
  EXPECT_EQ(h.imported.back(), source + "c.qxs3");
  // The name in the form decides the file name, blanks included. It does not have to match the
  // source.
  ui.name->setText("C part");
  ui.buttonSave->click();
  ASSERT_TRUE(wait_for_state(-4));
  ASSERT_TRUE(QFileInfo::exists(target + "C part.qxe"));
  PrecomputedComponentInfo info;
  ASSERT_TRUE(read_precomputed_component_info(KestUtil::from_qstring(target + "C part.qxe"), info));
  // The component stores the source by its path relative to the source directory, and the digest
  // of that file's bytes. This is what the next table refresh compares, even though the loader
  // here did not read the file.
  EXPECT_EQ(info.source_name, L"c.qxs3");
  EXPECT_EQ(info.source_digest, md5_of("c").toStdString());
  EXPECT_EQ(info.default_cti, 100);
  // The last close comes from the end of the run and passes false, in contrast to the first one
  // from the start.
  EXPECT_EQ(closed.back(), false);
  EXPECT_FALSE(manager->isVisible());
  EXPECT_EQ(exits, 0);
}

TEST_F(PcbComponentRunTest, ClosingTheTableSavesTheSettingsAndLoadsNothing) {
  write(source + "a.qxs3", "a");
  manager->start_batch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  // The row is checked on purpose: closing the table must load nothing even when a source is ready
  // to be processed.
  manager->table_model().item(0, 0)->setCheckState(Qt::Checked);
  manager->form().axis->setCurrentIndex(4);
  // Escape closes like the window button.
  QTest::keyClick(manager.get(), Qt::Key_Escape);
  ASSERT_TRUE(wait_for_state(-4));
  EXPECT_TRUE(h.imported.empty());
  // Closing without a run still stores the form, with index 4 written as 4 + 10 = 14.
  EXPECT_EQ(h.store->value("PCBComponents/Axis").toInt(), 14);

  // A source that does not load is skipped; Cancel All ends a run without asking.
  write(source + "b.qxs3", "b");
  manager->start_batch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  manager->set_all_checked(true);
  // With this answer no source loads. Both are still tried in turn, so two imports are recorded,
  // and the run then ends in the idle state by itself.
  h.step = 0;
  manager->form().buttonSave->click();
  ASSERT_TRUE(wait_for_state(-4));
  EXPECT_EQ(h.imported.size(), 2u);
  h.step = 2;
  manager->start_batch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  manager->set_all_checked(true);
  manager->form().buttonSave->click();
  ASSERT_TRUE(wait_for_state(0));
  // Earlier steps may have recorded boxes, so only the difference shows that Cancel All asked
  // nothing.
  const std::size_t boxes = h.boxes.size();
  manager->form().buttonCancelAll->click();
  ASSERT_TRUE(wait_for_state(-4));
  EXPECT_EQ(h.boxes.size(), boxes);
}

TEST_F(PcbComponentRunTest, AutomaticConversionAsksOnceBeforeOverwriting) {
  write(source + "a.qxs3", "a");
  // The component has the proposed name "a", so an automatic run would replace it. Its empty
  // digest later serves to tell the new file from this one.
  write_component("a", 5, "a.qxs3", 0, "");
  manager->start_batch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isVisible(); }, 5000));
  manager->set_all_checked(true);
  manager->form().batchConversion->setCurrentIndex(1);
  // Cancelling the question must keep the table and its settings, so that the user can change the
  // names and try again.
  h.answer = QMessageBox::Cancel;
  manager->form().buttonSave->click();
  EXPECT_EQ(h.boxes.back(), "Some files will be overwritten automatically.<br />Continue?");
  EXPECT_EQ(manager->state_value(), -1);
  h.answer = QMessageBox::Yes;
  // With Yes given, the keywords are the only obstacle left. They have to stop the run before
  // anything is loaded or overwritten.
  manager->form().conductives->setText("ab");  // invalid: the table stays
  manager->form().buttonSave->click();
  EXPECT_EQ(manager->state_value(), -1);
  manager->form().conductives->clear();
  manager->form().buttonSave->click();
  ASSERT_TRUE(wait_for_state(-4));
  PrecomputedComponentInfo info;
  ASSERT_TRUE(read_precomputed_component_info(KestUtil::from_qstring(target + "a.qxe"), info));
  // The old file stored an empty digest, so finding that of "a" proves that the file was really
  // written anew.
  EXPECT_EQ(info.source_digest, md5_of("a").toStdString());
}

// The automatic update converts what is new or modified, then ends the program; a second run
// finds nothing.
TEST_F(PcbComponentRunTest, AutomaticUpdate) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  write(source + "a.qxs3", "first source");
  write(source + "Sub/Sub.qxs3", "second source");
  manager->start_automatic_update();
  // The update ends by asking the program to exit, so the counter is the signal that it is
  // finished. Nobody clicks anything in between.
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 10000));
  EXPECT_EQ(manager->state_value(), -4);
  // The folder source is converted under the folder's name, to Sub.qxe, and both components hold
  // the digest of their own source.
  for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"a", "first source"}, {"Sub", "second source"}}) {
    PrecomputedComponentInfo info;
    ASSERT_TRUE(read_precomputed_component_info(KestUtil::from_qstring(target + name + ".qxe"), info)) << name.toStdString();
    EXPECT_EQ(info.source_digest, md5_of(bytes).toStdString());
  }
  const auto texts = log->texts();
  EXPECT_EQ(texts.front(), L"Start automatic Update of ECAD Components Database...");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::wstring& t) { return t.find(L"successful.") != std::wstring::npos; }), 2);

  // Both components now match their sources, so nothing is left to convert. The program must still
  // be asked to exit, while the number of imports stays at two.
  manager->start_automatic_update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits == 2; }, 10000));
  EXPECT_EQ(log->texts().back(), L"No New or Modified Files available.");
  EXPECT_EQ(h.imported.size(), 2u);
}

// PCB Component Mode: marker places, the mode title and the ground pick.
TEST_F(PcbComponentRunTest, ComponentModeMarkersAndGroundPick) {
  {
    // The inner block ends the write access before the manager reads the model. The box gets the
    // centre (11, 22, 31.5) and the extents 2, 4 and 3, which all expected marker positions are
    // derived from.
    QuorlitexCore::WritableSession session = active->write();
    KestMath::BoundingBox& box = session->m_model.bounding_box_mutable();
    box = KestMath::BoundingBox();
    box.extend({10, 20, 30});
    box.extend({12, 24, 33});
  }
  Ui::PCBComponentUI& ui = manager->form();
  manager->set_state(0);
  struct Case {
    int axis;
    double offset;
    KestMath::Vec3d plane, tip, up;
    double size;
  } const cases[] = {
      // "-z": the plane 0.001 M (M = 4) below the offset, on the side opposite to the arrow.
      {5, 0.0, {11, 22, 0.004}, {11, 22, 31.5 - 32.096}, {0, 0, -1}, 7.0},
      {2, 2.0, {11, 22, 1.996}, {11, 22, 31.5 + 1.8}, {0, 0, 1}, 7.0},
      {1, 0.0, {11, -0.004, 31.5}, {11, 24.4, 31.5}, {0, 1, 0}, 5.0},
      {3, 1.0, {1.004, 22, 31.5}, {0.604, 22, 31.5}, {-1, 0, 0}, 7.0},
  };
  // The plane lies 0.001 * 4 = 0.004 off the offset, against the arrow: 2 - 0.004 = 1.996 for "z".
  // There the tip is 0.6 of the extent from the centre, 31.5 + 0.6 * 3 = 33.3. For "-z" the plane
  // lies beyond the box in the arrow's direction, and the tip is 0.2 of the extent past the plane:
  // 0.004 - 0.2 * 3 = -0.596, which is 31.5 - 32.096.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    ui.axis->setCurrentIndex(c.axis);
    ui.offset->setValue(c.offset);
    const PcbComponentManager::MarkerLayout m = manager->marker_layout();
    // The largest extent is the one along y, 24 - 20 = 4, whichever axis is chosen.
    EXPECT_EQ(m.largest, 4.0);
    EXPECT_NEAR(m.plane_centre.x, c.plane.x, 1e-9);
    EXPECT_NEAR(m.plane_centre.y, c.plane.y, 1e-9);
    EXPECT_NEAR(m.plane_centre.z, c.plane.z, 1e-9);
    EXPECT_NEAR(m.arrow_tip.x, c.tip.x, 1e-9);
    EXPECT_NEAR(m.arrow_tip.y, c.tip.y, 1e-9);
    EXPECT_NEAR(m.arrow_tip.z, c.tip.z, 1e-9);
    EXPECT_EQ(m.up.x, c.up.x);
    EXPECT_EQ(m.up.y, c.up.y);
    EXPECT_EQ(m.up.z, c.up.z);
    EXPECT_EQ(m.size, c.size);
    // The sphere stays at the global origin although the model lies far from it.
    EXPECT_EQ(m.origin.x, 0.0);
    EXPECT_EQ(m.origin.z, 0.0);
  }

  // Ground selection: the title, a background pick, and picks in a model coordinate system.
  QStringList titles;
  // Outside the ground selection nothing may be appended, so other parts of the window title are
  // left as they are.
  manager->append_mode_title(titles);
  EXPECT_TRUE(titles.isEmpty());
  ui.offsetButton->click();
  manager->append_mode_title(titles);
  EXPECT_EQ(titles, QStringList{"PCB Component Mode: Select Ground"});
  ui.offset->setValue(0.5);
  // A pick with index -1 hits no part. The point is ignored and the offset stays at 0.5, but the
  // selection still ends and the button is released.
  manager->pick(-1, {7, 7, 7});
  EXPECT_EQ(ui.offset->value(), 0.5);
  EXPECT_FALSE(manager->is_selecting_ground());
  EXPECT_FALSE(ui.offsetButton->isChecked());

  // A frame turned by 90 degrees about z and moved to (1, 2, 3), so that a mix-up of axes or a
  // forgotten origin changes the result.
  PcbComponentManager::CoordinateSystem cs;
  cs.name = L"CS";
  cs.origin = {1, 2, 3};
  cs.x_axis = {0, 1, 0};
  cs.y_axis = {-1, 0, 0};
  cs.z_axis = {0, 0, 1};
  manager->coordinate_systems = {cs};
  // The first, empty entry stands for the global system, so combo index 1 belongs to element 0 of
  // coordinate_systems.
  ui.coordinate->addItems({QString(), "CS"});
  ui.coordinate->setCurrentIndex(1);
  struct Pick {
    int axis;
    double offset;
  } const picks[] = {{0, 5.0}, {3, 5.0}, {4, -4.0}, {2, 6.0}};
  // The point (5, 7, 9) minus the origin is (4, 5, 6). Projected on the frame's axes this gives 5
  // along x, -4 along y and 6 along z. The offset is the coordinate itself, so "-x" gives 5 just
  // like "x" and "-y" gives -4.
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.axis);
    ui.axis->setCurrentIndex(p.axis);
    // Every pick ends the selection, so it has to be started again for each axis.
    ui.offsetButton->click();
    ASSERT_TRUE(manager->is_selecting_ground());
    manager->pick(3, {5, 7, 9});
    EXPECT_DOUBLE_EQ(ui.offset->value(), p.offset);
    EXPECT_FALSE(manager->is_selecting_ground());
  }
  EXPECT_EQ(manager->chosen_frame().origin.y, 2.0);

  // The frame's box holds the model's box with its axes exchanged.
  const KestGeometry::KestMesh& mesh = active->read().m_model;
  // The identity frame gives the box in global coordinates as the reference for the turned one.
  const KestMath::BoundingBox global = PcbComponentManager::bounding_box_in_frame(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const KestMath::BoundingBox turned = PcbComponentManager::bounding_box_in_frame(mesh, manager->chosen_frame());
  // The frame's x axis is the global y axis, so the widths in x and y change places. The z axis is
  // the same and only the origin's 3 is taken off.
  EXPECT_NEAR(turned.xmax - turned.xmin, global.ymax - global.ymin, 1e-12);
  EXPECT_NEAR(turned.ymax - turned.ymin, global.xmax - global.xmin, 1e-12);
  EXPECT_NEAR(turned.zmin, global.zmin - 3.0, 1e-12);

  // The arrow mesh points along +y; the rotation turns it to the up direction.
  for (const KestMath::Vec3d& d : {KestMath::Vec3d{0, 0, 1}, KestMath::Vec3d{0, -1, 0}, KestMath::Vec3d{-1, 0, 0},
                                   KestMath::Vec3d{0, 1, 0}}) {
    // The directions include two special cases for a rotation built from a cross product: +y needs
    // no turn at all, and -y is exactly opposite, where the cross product is zero and gives no
    // axis.
    QMatrix4x4 r;
    PcbComponentManager::rotation_to_up(r, d);
    const QVector3D mapped = r.map(QVector3D(0, 1, 0));
    // QVector3D works with floats, so the tolerance is wider here than the 1e-12 used for the
    // boxes.
    EXPECT_NEAR(mapped.x(), d.x, 1e-6);
    EXPECT_NEAR(mapped.y(), d.y, 1e-6);
    EXPECT_NEAR(mapped.z(), d.z, 1e-6);
  }
  manager->set_state(-4);
}

}  // namespace
}  // namespace quorlitex
