/*
 * Drives the list of recently opened files through the three places where it shows: the stored
 * setting, the menu and the import that a menu entry starts. A fixture hands a menu, a window and
 * a widget factory to a harness, and each RecentFiles object works on those, so the fixture has to
 * be complete before one is created. The tests cover order, duplicates, the limit of ten,
 * filtering for display, and the questions asked before an entry is opened or dropped.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/RecentFiles.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

// The order of the members matters: the factory is built from main, resources and checker, so
// these are declared above it. Destruction runs the other way round, so the factory goes before
// the objects it was given.
class RecentFilesTest : public ::testing::Test {
 protected:
  RecentFilesTest() : resources(make_qt_resources()), factory(&main, *resources, checker) {
    h.recent_menu = &menu;
    h.window = &main;
    h.widget_factory = &factory;
    dir = h.data.path() + "/sessions/";
    QDir().mkpath(dir);
  }

  // Creates an empty file and returns its canonical path, the form the tests expect in the list.
  // The file has to exist first, because canonicalFilePath() returns an empty string for a missing
  // one.
  QString file(const QString& name) {
    QFile f(dir + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return QFileInfo(dir + name).canonicalFilePath();
  }
  QStringList stored() { return h.store->value("RecentFiles/RecentFiles").toStringList(); }
  // Separators have no text to compare, so they are shown as "--".
  QStringList menu_texts() {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QString("--") : a->text());
    return out;
  }

  testing::HarnessBase h;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QWidget main;
  QtFactory factory;
  QMenu menu;
  QString dir;
};

TEST_F(RecentFilesTest, AddedFilesGoToTheTopOnce) {
  RecentFiles recent;
  EXPECT_FALSE(menu.isEnabled());
  EXPECT_TRUE(menu.actions().isEmpty());
  const QString a = file("a.qxs3"), b = file("b.qxs3");
  recent.add(a);
  recent.add(b);
  EXPECT_EQ(menu_texts(), (QStringList{b, a, "--", "Clear Recent Files"}));
  // Adding a known file moves it to the top and does not list it twice: b, a becomes a, b. A file
  // that does not exist is ignored.
  recent.add(a);
  EXPECT_EQ(stored(), (QStringList{a, b}));
  EXPECT_TRUE(menu.isEnabled());
  recent.add(dir + "missing.qxs3");
  EXPECT_EQ(stored(), (QStringList{a, b}));
  // Paths differing in case are different files.
  const QString upper = file("A.qxs3");
  recent.add(upper);
  EXPECT_EQ(stored(), (QStringList{upper, a, b}));
}

TEST_F(RecentFilesTest, AtMostTenEntries) {
  RecentFiles recent;
  QStringList added;
  // Eleven files are added, so the first, s0.qxs, drops off the end and s10.qxs leads.
  for (int i = 0; i < 11; ++i) {
    added.prepend(file(QString("s%1.qxs").arg(i)));
    recent.add(added.front());
  }
  EXPECT_EQ(stored(), added.mid(0, 10));

  // The limit also applies to a longer list found in the settings: of twelve entries the first ten
  // are kept. Their files do not exist, so loading does not drop missing ones.
  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QString("/x/%1.qxs3").arg(i);
  h.store->setValue("RecentFiles/RecentFiles", twelve);
  RecentFiles reloaded;
  EXPECT_EQ(reloaded.entries().size(), 10u);
  reloaded.save();
  EXPECT_EQ(stored(), twelve.mid(0, 10));
}

// The list and the menu differ. A stored prefix is cut off on loading and stays off when saving.
// The .tgz entry remains in the list but not in the menu, the extension is matched without regard
// to case, and a directory is marked "(ODB++)".
TEST_F(RecentFilesTest, StoredEntriesAndWhatTheMenuShows) {
  const QString odb_dir = dir + "board.qxs3";
  QDir().mkpath(odb_dir);
  h.store->setValue("RecentFiles/RecentFiles",
                    QStringList{"#pcb::odb++#|/x/job.tgz", "/x/CAPS.QXS3", odb_dir, "/x/old.qxs"});
  RecentFiles recent;
  EXPECT_EQ(recent.entries().front(), "/x/job.tgz");
  EXPECT_EQ(menu_texts(), (QStringList{"/x/CAPS.QXS3", odb_dir + " (ODB++)", "/x/old.qxs", "--",
                                       "Clear Recent Files"}));
  recent.save();
  EXPECT_EQ(stored().front(), "/x/job.tgz");

  h.store->setValue("RecentFiles/RecentFiles", QStringList{"/x/a.step", "/x/b.tgz"});
  RecentFiles hidden;
  EXPECT_EQ(menu_texts(), (QStringList{"--", "Clear Recent Files"}));
  // Clearing writes an empty list and keeps the key, and the menu is disabled again.
  menu.actions().last()->trigger();
  EXPECT_TRUE(stored().isEmpty());
  EXPECT_TRUE(h.store->contains("RecentFiles/RecentFiles"));
  EXPECT_FALSE(menu.isEnabled());
}

// The question appears in the rows with step 2 and a session in use. Cancel then stops the import,
// while in the rows without a question the prepared answer has no effect.
TEST_F(RecentFilesTest, OpeningAskForASessionInUse) {
  struct Case {
    int step;
    bool in_use;
    QMessageBox::StandardButton answer;
    bool asked, imported;
  };
  const Case cases[] = {{2, true, QMessageBox::Cancel, true, false},
                        {2, true, QMessageBox::Open, true, true},
                        {1, true, QMessageBox::Cancel, false, true},
                        {3, false, QMessageBox::Cancel, false, true}};
  const QString a = file("a.qxs3");
  RecentFiles recent;
  recent.add(a);
  for (const Case& c : cases) {
    h.step = c.step;
    h.in_use = c.in_use;
    h.answer = c.answer;
    // The harness collects across calls, so both records are emptied before each case.
    h.boxes.clear();
    h.imported.clear();
    menu.actions().front()->trigger();
    EXPECT_EQ(h.boxes.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(h.imported.size(), c.imported ? 1u : 0u);
    if (c.imported) {
      EXPECT_EQ(h.imported.front(), a);
    }
  }
}

TEST_F(RecentFilesTest, MissingFileIsRemovedOnlyOnYes) {
  const QString a = file("a.qxs3"), gone = file("gone.qxs3");
  RecentFiles recent;
  recent.add(a);
  recent.add(gone);
  QFile::remove(gone);
  for (const char* answer : {"Cancel", "Yes"}) {
    // Queued before the trigger, because the dialog blocks inside trigger(). The timer fires in
    // the dialog's own event loop and presses the button with the wanted text.
    QTimer::singleShot(0, [answer] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      for (auto* b : modal->findChildren<QPushButton*>()) {
        if (b->text() == answer) b->click();
      }
    });
    // The missing file was added last and is therefore the first action. Cancel must leave it
    // there, otherwise the second pass would open the existing file and import it.
    menu.actions().front()->trigger();
    EXPECT_TRUE(h.imported.empty());
  }
  EXPECT_EQ(stored(), QStringList{a});
  EXPECT_EQ(menu_texts(), (QStringList{a, "--", "Clear Recent Files"}));
}

}  // namespace
}  // namespace quorlitex
