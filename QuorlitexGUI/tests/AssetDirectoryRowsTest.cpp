// The rows that show and change the asset directories: rights, colours, the open button and
// the immediate write of a chosen directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using Type = Options::AssetDirectoryType;

// Fixture for one row of widgets: the line edit, the open and choose buttons and the label are
// plain members, passed to Options by pointer. The order of declaration matters, because files is
// built from the address of window, the store of h and the data folder of h, so h and window have
// to come before it.
class AssetDirectoryRowsTest : public ::testing::Test {
 protected:
  AssetDirectoryRowsTest() : files(&window, *h.store, h.data.path()) {
    h.opts->initializeDirectories();
    h.window = &window;
  }
  // Answers the next directory dialog with `path` (empty: cancel).
  void answer(const QString& path) {
    // The zero timer fires only when an event loop runs, which here is the loop of the modal
    // dialog. So answer() has to be called before the click that opens the dialog; called after
    // it, the click would wait for an answer that is not yet queued.
    QTimer::singleShot(0, [path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (path.isEmpty()) return dialog->reject();
      dialog->selectFile(path);
      // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
  }
  // Returns the path with a closing "/", the form in which directories are stored, so tests can
  // compare it directly. With writable false the folder gets mode 0555: it can be listed and
  // entered but takes no new files.
  QString make_dir(const QString& name, bool writable = true) {
    const QString path = h.data.path() + "/" + name + "/";
    QDir().mkpath(path);
    if (!writable) ::chmod(path.toUtf8().constData(), 0555);
    return path;
  }

  testing::HarnessBase h;
  QWidget window;
  FileDialog files;
  QLineEdit edit;
  QToolButton open;
  QPushButton choose;
  QLabel label;
};

TEST_F(AssetDirectoryRowsTest, RightsOfTheDirectoryShown) {
  QFile file(h.data.path() + "/plain.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const bool root = ::geteuid() == 0;  // root writes into read-only folders
  // A missing directory is judged by type: for Components it is red (195,0,66), for Source only
  // orange (230,128,0). The last row names an existing plain file, which counts as a missing
  // directory.
  struct Case {
    QString directory;
    Type type;
    QString text;
    QString style;
    bool rights;
    bool open_enabled;
  } const cases[] = {
      {make_dir("w1"), Options::Source, "Reading and Writing Rights", "color:rgb(140,140,140)", true, true},
      {make_dir("w2"), Options::Components, "Reading and Writing Rights", "color:rgb(140,140,140)", true, true},
      {h.data.path() + "/missing/", Options::Components,
       "Directory not found - choose another location to use or create files", "color:rgb(195,0,66)", false, false},
      {h.data.path() + "/missing/", Options::Source, "Directory not found - choose another location to create files",
       "color:rgb(230,128,0)", false, false},
      {h.data.path() + "/plain.txt", Options::Components,
       "Directory not found - choose another location to use or create files", "color:rgb(195,0,66)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The same three widgets serve every case, so each call also has to replace the text, colour
    // and state left by the case before.
    Options::checkDirectoryRights(&edit, &open, &label, c.directory, c.type);
    EXPECT_EQ(edit.text(), c.directory);
    EXPECT_EQ(label.text(), c.text);
    EXPECT_EQ(label.styleSheet(), c.style);
    EXPECT_EQ(label.property("WriteRights").toBool(), c.rights);
    EXPECT_EQ(open.isEnabled(), c.open_enabled);
    // The write test leaves nothing behind.
    if (c.rights) EXPECT_TRUE(QDir(c.directory).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  if (!root) {
    const QString locked = make_dir("locked", false);
    // With reading rights only, Source keeps the grey label and an enabled open button, while
    // Components turns orange and asks for another location.
    Options::checkDirectoryRights(&edit, &open, &label, locked, Options::Source);
    EXPECT_EQ(label.text(), "Reading Rights Only");
    EXPECT_EQ(label.styleSheet(), "color:rgb(140,140,140)");
    EXPECT_TRUE(open.isEnabled());
    Options::checkDirectoryRights(&edit, &open, &label, locked, Options::Components);
    EXPECT_EQ(label.text(), "Reading Rights Only - choose another location to create files");
    EXPECT_EQ(label.styleSheet(), "color:rgb(230,128,0)");
    EXPECT_FALSE(label.property("WriteRights").toBool());
    ::chmod(locked.toUtf8().constData(), 0755);
  }
}

// A chosen directory is stored with "/" at once, in the member and in the settings; a
// cancelled choice and a directory that does not exist change nothing.
TEST_F(AssetDirectoryRowsTest, ChoosingStoresTheDirectoryImmediately) {
  int changed = 0;
  // Registering also fills the row at once, as the checks on edit and label show before any click.
  // The returned function refreshes the row later.
  const std::function<void()> update = h.opts->registerAssetDirectoryAndReturnUpdateFunction(
      &edit, &open, &choose, &label, Options::Components, [&] { ++changed; }, files);
  ASSERT_TRUE(update);
  EXPECT_TRUE(open.property("innerTool").toBool());
  const QString initial = h.opts->getAssetComponentsDirectory();
  EXPECT_EQ(edit.text(), initial);
  EXPECT_EQ(label.text(), "Reading and Writing Rights");

  answer("");
  choose.click();
  EXPECT_EQ(changed, 0);
  // The missing key also shows that neither the start directory nor the registration was written
  // to the settings.
  EXPECT_FALSE(h.store->contains("Options/AssetComponentsDirectory"));

  const QString chosen = make_dir("chosen");
  // The dialog gets the path without its closing "/", so the checks below prove that storing puts
  // it back.
  answer(chosen.chopped(1));
  choose.click();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(h.opts->getAssetComponentsDirectory(), chosen);
  EXPECT_EQ(h.store->value("Options/AssetComponentsDirectory").toString(), chosen);
  EXPECT_EQ(edit.text(), chosen);
  // The remembered last path, unlike the option itself, stays without the closing "/".
  EXPECT_EQ(h.store->value("LastPaths/AssetDirectories").toString(), chosen.chopped(1));

  // The row shows the member again when asked.
  h.opts->setAssetComponentsDirectory(h.data.path() + "/elsewhere");
  // The setter was given no closing "/", yet the row shows one. The folder was never created, so
  // the refresh also disables the open button.
  update();
  EXPECT_EQ(edit.text(), h.data.path() + "/elsewhere/");
  EXPECT_FALSE(open.isEnabled());

  // An unknown type wires nothing.
  QPushButton other;
  // An empty std::function converts to false, which is how the caller learns that the type was
  // refused.
  EXPECT_FALSE(h.opts->registerAssetDirectoryAndReturnUpdateFunction(&edit, &open, &other, &label,
                                                                     static_cast<Type>(5), [] {}, files));
}

TEST_F(AssetDirectoryRowsTest, OpenButtonOnlyForComponents) {
  QToolButton source_button;
  h.opts->registerAssetDirectoryOpen(&source_button, Options::Source);
  // An unset dynamic property yields an invalid QVariant, so isValid() tells "never set" apart
  // from "set to false".
  EXPECT_FALSE(source_button.property("innerTool").isValid());
  QToolButton components_button;
  h.opts->registerAssetDirectoryOpen(&components_button, Options::Components);
  EXPECT_TRUE(components_button.property("innerTool").toBool());
}

}  // namespace
}  // namespace quorlitex
