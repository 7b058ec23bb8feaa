/*
 * Drives real QFileDialog windows to check that a directory is remembered separately for each Kind
 * and stored under LastPaths. Each test first queues an answer, then makes the blocking call that
 * opens the dialog, and afterwards compares the returned path, the directory the dialog opened in
 * and the stored value.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using Kind = FileDialog::Kind;

class FileDialogTest : public ::testing::Test {
 protected:
  FileDialogTest() : files(&main, *h.store, h.data.path() + "/program") {
    for (const char* d : {"/program", "/one", "/two", "/two/sub"}) QDir().mkpath(h.data.path() + d);
    QFile f(h.data.path() + "/one/a.qxs3");
    f.open(QIODevice::WriteOnly);
  }

  // Answers the next file dialog: records the directory it opened in, then chooses `path`
  // (or cancels for an empty path).
  void answer(const QString& path) {
    // The zero timer fires inside the dialog's own event loop, so answer must be called before the
    // call that opens the dialog; afterwards would be too late, as that call blocks.
    QTimer::singleShot(0, [this, path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda, not the test.
      ASSERT_NE(dialog, nullptr);
      opened_in = dialog->directory().absolutePath();
      if (path.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(path);
      // accept is a protected slot of QFileDialog, so it is called by name through the
      // meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
  }

  testing::HarnessBase h;
  QWidget main;
  // Built from main and h, so it has to stay declared after both.
  FileDialog files;
  QString opened_in;
};

TEST_F(FileDialogTest, KindsRememberTheirOwnDirectory) {
  const QString root = h.data.path();
  answer(root + "/one/a.qxs3");
  EXPECT_EQ(files.getOpenFileName("Open", "*.qxs3", Kind::Session), root + "/one/a.qxs3");
  EXPECT_EQ(opened_in, root + "/program");
  EXPECT_EQ(files.last_path(Kind::Session), root + "/one");
  EXPECT_EQ(h.store->value("LastPaths/Session").toString(), root + "/one");

  answer(root + "/one/a.qxs3");
  files.getOpenFileName("Open", "*.qxs3", Kind::Session);
  EXPECT_EQ(opened_in, root + "/one");
  EXPECT_FALSE(files.last_path(Kind::Assembly).has_value());
  EXPECT_EQ(files.start_directory(Kind::Assembly), root + "/program");

  // Cancelling must return no path and leave the remembered directory as it was.
  answer("");
  EXPECT_FALSE(files.getOpenFileName("Open", "*.qxs3", Kind::Session).has_value());
  EXPECT_EQ(files.last_path(Kind::Session), root + "/one");
}

TEST_F(FileDialogTest, DirectoriesAndNewFiles) {
  const QString root = h.data.path();
  answer(root + "/two/sub");
  EXPECT_EQ(files.getExistingDirectory("Folder", Kind::AssetDirectories), root + "/two/sub");
  EXPECT_EQ(files.last_path(Kind::AssetDirectories), root + "/two/sub");

  // new.csv does not exist yet; its parent /two is remembered, whereas a chosen directory is
  // remembered itself.
  answer(root + "/two/new.csv");
  EXPECT_EQ(files.getSaveFileName("Save", "*.csv", Kind::ResultsExport), root + "/two/new.csv");
  EXPECT_EQ(files.last_path(Kind::ResultsExport), root + "/two");
}

TEST_F(FileDialogTest, GroupLevelIsKept) {
  // With a group open, the key lands below it as Other/LastPaths/Update, and the group must still
  // be open after the call.
  h.store->beginGroup("Other");
  files.set_last_path("/x", Kind::Update);
  EXPECT_EQ(h.store->group(), "Other");
  EXPECT_EQ(files.last_path(Kind::Update), "/x");
  h.store->endGroup();
  EXPECT_EQ(h.store->value("Other/LastPaths/Update").toString(), "/x");
  EXPECT_STREQ(FileDialog::key(Kind::Positioning), "Positioning");
  EXPECT_STREQ(FileDialog::key(Kind::Update), "Update");
}

}  // namespace
}  // namespace quorlitex
