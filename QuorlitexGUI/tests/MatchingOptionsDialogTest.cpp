// The "Matching Options" dialog run modally: its boxes start from the flags, the restore
// button brings the defaults back, and however it is closed the check states are saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbNameMatchingQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

// Builds the matching object on the harness's options and settings store, with its settings
// loaded, for each test. One test runs the dialog modally through edit_options; the other creates
// it without running it and works on the boxes directly.
class MatchingOptionsDialog : public ::testing::Test {
 protected:
  MatchingOptionsDialog()
      : resources(make_qt_resources()),
        factory(&window, *resources, checker),
        matching(*h.opts, factory, *resources, *h.store, L"^(.+).(?:stp)$", &entries) {
    matching.load_settings();
  }

  // Runs `act` on the dialog once it is shown modally.
  void when_shown(std::function<void(QDialog&)> act) {
    // Has to be called before edit_options, which blocks until the dialog closes. The timer fires
    // in the dialog's own event loop, when it is the active modal widget. The action is moved into
    // the lambda because when_shown has returned by then.
    QTimer::singleShot(0, [act = std::move(act)] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
  }
  // Looks a box up by group title and text together, since "Ignore Suffix \"_*\"" occurs in both
  // titled groups. Both must match exactly, line breaks included; an empty group means the
  // untitled one, and null means no such box.
  static QCheckBox* box(QDialog& dialog, const QString& group, const QString& text) {
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>()) {
      if (g->title() != group) continue;
      for (QCheckBox* b : g->findChildren<QCheckBox*>()) {
        if (b->text() == text) return b;
      }
    }
    return nullptr;
  }

  // Members are built in this order, whatever the initializer list says: factory refers to window,
  // resources and checker, and matching to nearly all of them. They are destroyed in reverse, so
  // matching goes first.
  testing::HarnessBase h;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QWidget window;
  QtFactory factory;
  std::vector<KestECAD::ComponentMatching> entries;
  OdbNameMatchingQt matching;
};

TEST_F(MatchingOptionsDialog, UntickedBoxIsSavedWhenClosedByTheWindowButton) {
  // Set by the action, and asserted after edit_options, so the test cannot pass without the dialog
  // having appeared.
  bool shown = false;
  when_shown([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Matching Options");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
    QCheckBox* footprint = box(dialog, "ODB++", "Footprint Name");
    ASSERT_NE(footprint, nullptr);
    EXPECT_TRUE(footprint->isChecked());
    EXPECT_TRUE(footprint->isVisible());
    footprint->click();
    // The title bar's close button: a close event, not a button of the dialog.
    dialog.close();
  });
  // Returns only once the action has closed the dialog, so the locals the action captured by
  // reference are still alive while it runs.
  matching.edit_options();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(matching.options.OdbPackageName);
  EXPECT_TRUE(matching.options.OdbPartName);
  // Reads the same file through a QSettings of its own. Within one process Qt shares unsaved
  // changes between such objects, so no sync is needed first.
  QSettings stored(h.store->fileName(), QSettings::IniFormat);
  EXPECT_EQ(stored.value("PCBMatchingOptions/OdbPackageName").toBool(), false);
  // A missing key would also read as false, so this true value is what shows that the states were
  // written.
  EXPECT_EQ(stored.value("PCBMatchingOptions/CadFilename").toBool(), true);
}

TEST_F(MatchingOptionsDialog, BoxesStartFromTheFlagsAndRestoreTheDefaults) {
  // Three flags are moved away from their defaults. They are the three rows below whose before and
  // restored columns differ.
  matching.options.IgnoreUpperLowerCase = true;
  matching.options.CadSubstring = true;
  matching.options.OdbPartName = false;
  // The dialog is created but not run, so the test can click its buttons without a nested event
  // loop.
  OdbNameMatchingQt::OptionsDialog d = matching.create_options_dialog();
  struct Case {
    QString group;
    QString text;
    bool before;
    bool restored;
  } const cases[] = {
      {"ODB++", "Footprint Name", true, true},
      {"ODB++", "Part Name", false, true},
      {"ODB++", "Ignore Suffix \"_*\"", true, true},
      {"ODB++", ".qxe Filename / Attribute can be\nSubstring in ODB++ Footprint / Part Name", false, false},
      {"CAD Data (.qxe)", "Filename", true, true},
      {"CAD Data (.qxe)", "Attribute", true, true},
      {"CAD Data (.qxe)", "Ignore Suffix \"_*\"", true, true},
      {"CAD Data (.qxe)", "Replace '.' by '_'", true, true},
      {"CAD Data (.qxe)", "ODB++ Footprint / Part Name can be Substring\nin .qxe Filename / Attribute", true, false},
      {"", "Ignore Upper / Lower Case", true, false},
  };
  for (const Case& c : cases) {
    QCheckBox* b = box(*d.dialog, c.group, c.text);
    ASSERT_NE(b, nullptr) << c.text.toStdString();
    EXPECT_EQ(b->isChecked(), c.before) << c.text.toStdString();
  }
  ASSERT_NE(d.restore, nullptr);
  EXPECT_EQ(d.restore->text(), "Restore Default Values");
  EXPECT_FALSE(d.restore->icon().isNull());
  EXPECT_FALSE(d.dialog->windowIcon().isNull());
  d.restore->click();
  for (const Case& c : cases) EXPECT_EQ(box(*d.dialog, c.group, c.text)->isChecked(), c.restored);
  // Copies the check states back into the flags. They must equal a default-constructed set, which
  // ties the restored column to the defaults of MatchingOptions.
  matching.take_options(d);
  EXPECT_EQ(matching.options, KestECAD::OdbNameMatching::MatchingOptions());
  // The property has to follow the title on each group box, including the untitled one that holds
  // the upper / lower case option.
  for (QGroupBox* g : d.dialog->findChildren<QGroupBox*>())
    EXPECT_EQ(g->property("hasTitle").toBool(), !g->title().isEmpty());
}

}  // namespace
}  // namespace quorlitex
