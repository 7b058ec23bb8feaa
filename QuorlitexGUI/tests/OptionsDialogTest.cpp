/*
 * Drives the options dialog through its own modal event loop and checks what reaches the applied
 * values, the settings store and the user. A test hands run() a callback that fires once the loop
 * is turning; there it edits widgets, presses Escape or clicks a button, and copies out what has
 * to be seen while the dialog is open. The harness answers message boxes with h.answer and records
 * their texts in h.boxes, so the answer must be set before the box comes up. Successive run()
 * calls in one test share the same dialog, store and counters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/options/OptionsUI.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

void press_escape(QWidget* w) {
  // sendEvent delivers at once and takes no ownership, so the event can live on the stack and the
  // dialog has finished reacting, question box included, when this returns.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &escape);
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  // load() comes before the connect because it notifies too; connected earlier, applied would
  // start at 1.
  explicit OptionsDialogTest(int gl = 45) : h(gl) {
    h.opts->load();
    h.opts->valuesApplied.connect([this](const QuorlitexCore::Option::OptionValues&) { ++applied; });
    h.store->sync();
  }

  // Opens the dialog and runs `inside` in its event loop; the dialog must be closed by then,
  // or it is cancelled so the test cannot hang.
  void run(std::function<void(Options&, Ui_OptionsUI&)> inside) {
    // Queued before exec_dialog() blocks, the zero timer fires inside the dialog's event loop.
    // Capturing by reference works because inside outlives that loop.
    QTimer::singleShot(0, [&] {
      inside(*h.opts, h.opts->form());
      if (h.opts->isVisible()) {
        still_open = true;
        h.opts->form().Cancel->click();
      }
    });
    h.opts->exec_dialog();
  }

  // Reads the raw settings file after a sync, so a test sees what was written and not what the
  // store holds in memory. A file that cannot be opened, for instance because it does not exist
  // yet, gives an empty string.
  QString ini() {
    h.store->sync();
    QFile f(h.store->fileName());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
  }

  HarnessBase h;
  int applied = 0;
  // run() sets this but does not clear it, so a later run() in the same test inherits a true.
  bool still_open = false;
};

// The scenario: "Dot" then Escape answered Yes writes Locale=2 and notifies once.
TEST_F(OptionsDialogTest, EscapeAnsweredYesSavesTheLocale) {
  h.answer = QMessageBox::Yes;
  applied = 0;
  run([](Options& o, Ui_OptionsUI& f) {
    f.usabilityLocale->setCurrentText("Dot");
    press_escape(&o);
  });
  EXPECT_FALSE(still_open);
  EXPECT_EQ(h.boxes, std::vector<QString>{"Save changes?"});
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(h.store->value("Options/Locale").toInt(), 2);
  EXPECT_TRUE(ini().contains("Locale=2"));
}

TEST_F(OptionsDialogTest, SaveWithoutChangeWritesNothing) {
  // Taken before the dialog opens, so the comparison covers opening as well as saving.
  const QString before = ini();
  applied = 0;
  run([](Options&, Ui_OptionsUI& f) { f.Save->click(); });
  EXPECT_FALSE(still_open);
  EXPECT_EQ(applied, 0);
  EXPECT_TRUE(h.boxes.empty());
  EXPECT_FALSE(h.store->contains("Options/Locale"));
  EXPECT_EQ(ini(), before);
}

// Opening fires change handlers; closing at once still asks nothing.
TEST_F(OptionsDialogTest, OpenAndCloseAtOnceAsksNothing) {
  for (bool escape : {true, false}) {
    run([escape](Options& o, Ui_OptionsUI&) {
      EXPECT_FALSE(o.isChanged());
      if (escape) press_escape(&o);
      else o.close();
    });
    EXPECT_FALSE(still_open);
    // The list is not cleared between the passes, so it has to stay empty through both ways of
    // closing.
    EXPECT_TRUE(h.boxes.empty());
  }
}

// A change, then Escape, with each answer to "Save changes?".
TEST_F(OptionsDialogTest, EscapeAfterAChangeAsks) {
  struct Case {
    QMessageBox::StandardButton answer;
    // The state right after Escape, before run() cancels a dialog that was left open.
    bool stays_open;
    int applied_shading;  // shading in force afterwards
  };
  const int initial = h.opts->getShading();
  // Shading is an index of 0 or 1, so 1 - initial is the other entry: an initial 1 gives 0. Of the
  // three answers, Yes alone may bring it into force.
  const Case cases[] = {{QMessageBox::Cancel, true, initial},
                        {QMessageBox::No, false, initial},
                        {QMessageBox::Yes, false, 1 - initial}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    h.answer = c.answer;
    h.boxes.clear();
    still_open = false;
    bool open_after_escape = false;
    int edited_after = -1;
    run([&](Options& o, Ui_OptionsUI& f) {
      f.shading->setCurrentIndex(1 - h.opts->getShading());
      press_escape(&o);
      // Must be read inside the callback: run() closes a dialog that is still open, so afterwards
      // it would be hidden for every answer.
      open_after_escape = o.isVisible();
      edited_after = o.editedValues().Shading;
    });
    EXPECT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(open_after_escape, c.stays_open);
    if (c.stays_open) {
      EXPECT_EQ(edited_after, 1 - initial);  // the edits are kept
    }
    // In the Cancel row the edit survives Escape, but run() then clicks the Cancel button, which
    // discards it; the applied value is therefore still the initial one.
    EXPECT_EQ(h.opts->getShading(), c.applied_shading);
    // Cancel leaves applied as it was
    h.answer = QMessageBox::Yes;
    // Puts shading back after the Yes row, so that the next row, if one is added, starts from
    // initial again.
    run([&](Options&, Ui_OptionsUI& f) { f.shading->setCurrentIndex(initial); f.Save->click(); });
  }
}

TEST_F(OptionsDialogTest, CancelDiscardsWithoutAsking) {
  const double before = h.opts->getShininess();
  run([](Options&, Ui_OptionsUI& f) {
    f.shininess->setValue(123.0);
    f.Cancel->click();
  });
  EXPECT_FALSE(still_open);
  EXPECT_TRUE(h.boxes.empty());
  EXPECT_DOUBLE_EQ(h.opts->getShininess(), before);
  double shown = 0;
  // The form object is the same for both openings, so this shows that the discarded 123 does not
  // linger in the widget.
  run([&](Options&, Ui_OptionsUI& f) {
    shown = f.shininess->value();
    f.Cancel->click();
  });
  EXPECT_DOUBLE_EQ(shown, before);
}

TEST_F(OptionsDialogTest, DecimalSeparatorChoices) {
  // Each row differs from what the row before saved (2, then 1, then 0), so isChanged() can be
  // expected to be true every time.
  const std::pair<const char*, int> cases[] = {{"Dot", 2}, {"Comma", 1}, {"System Settings", 0}};
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    int stored = -1;
    run([&](Options& o, Ui_OptionsUI& f) {
      // Picks another entry first, because a combo box set to its current text sends no change
      // signal.
      f.usabilityLocale->setCurrentText(text == std::string("System Settings") ? "Dot" : "System Settings");
      f.usabilityLocale->setCurrentText(text);
      stored = o.editedValues().Locale;
      EXPECT_TRUE(o.isChanged());
      f.Save->click();
    });
    EXPECT_EQ(stored, value);
    EXPECT_EQ(h.store->value("Options/Locale").toInt(), value);
  }
}

TEST_F(OptionsDialogTest, RestoreDefaultsThenSaveOrCancel) {
  h.store->setValue("Options/Username", "someone else");
  h.store->setValue("Options/Shininess", 77.0);
  h.opts->load();
  // Without this, the checks after Cancel could pass on values that were never loaded.
  ASSERT_EQ(h.opts->getUsername(), "someone else");
  run([](Options&, Ui_OptionsUI& f) {
    // The first run shows that Default by itself applies nothing; the second that Save then puts
    // the defaults in force.
    f.Default->click();
    f.Cancel->click();
  });
  EXPECT_EQ(h.opts->getUsername(), "someone else");
  EXPECT_DOUBLE_EQ(h.opts->getShininess(), 77.0);
  run([](Options&, Ui_OptionsUI& f) {
    f.Default->click();
    f.Save->click();
  });
  EXPECT_EQ(h.opts->getUsername(), KestUtil::to_qstring(current_user_name()));
  EXPECT_DOUBLE_EQ(h.opts->getShininess(), 40.0);
}

// The form as load() prepares it.
TEST_F(OptionsDialogTest, PreparedForm) {
  Ui_OptionsUI& f = h.opts->form();
  // The import page is taken out of the tab widget while its pointer stays valid; indexOf gives -1
  // for such a page.
  EXPECT_EQ(f.tabWidget->count(), 4);
  EXPECT_EQ(f.tabWidget->indexOf(f.tabImport), -1);
  for (QWidget* w : {static_cast<QWidget*>(f.groupGeneral), static_cast<QWidget*>(f.groupComputation),
                     static_cast<QWidget*>(f.groupInterpretation), static_cast<QWidget*>(f.groupUser),
                     static_cast<QWidget*>(f.groupFunctionalitySpecialized)}) {
    // isHidden() rather than !isVisible(): while the dialog is not shown no child is visible, so
    // only the explicit hiding tells the groups apart.
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  }
  EXPECT_FALSE(f.groupUsability->isHidden());
  // A property that was never set reads as false, so these checks fail if the preparation skips a
  // widget.
  EXPECT_TRUE(f.groupColors->property("hasTitle").toBool());
  EXPECT_TRUE(f.tabAppearance->property("mainTab").toBool());
  EXPECT_TRUE(f.Default->property("AbstractButton").toBool());
  EXPECT_EQ(h.opts->objectName(), "OptionsUI");
  EXPECT_EQ(h.opts->windowTitle(), "Options");

  // Colour rows: no row for the hover colour; "Current Target Net" is the fourteenth.
  const auto& legend = h.opts->editedValues().ColorLegend;
  // One entry per legend colour: its row in the layout, or -1 for none. With 15 colours and one
  // left out, 14 rows remain.
  const auto& rows = h.opts->colorRowsOfLegend();
  ASSERT_EQ(rows.size(), legend.size());
  EXPECT_EQ(f.colorsLayout->rowCount(), 14);
  for (std::size_t i = 0; i < legend.size(); ++i) {
    if (legend[i].key == L"ColorHovered") {
      EXPECT_EQ(rows[i], -1);
      // Row -1 has no layout item, so going on would dereference null.
      continue;
    }
    auto* label = qobject_cast<QLabel*>(f.colorsLayout->itemAt(rows[i], QFormLayout::LabelRole)->widget());
    EXPECT_EQ(label->text(), QString::fromStdWString(legend[i].label) + ":");
  }
  auto* last = qobject_cast<QLabel*>(f.colorsLayout->itemAt(13, QFormLayout::LabelRole)->widget());
  EXPECT_EQ(last->text(), "Current Target Net:");
  auto* first = qobject_cast<QLabel*>(f.colorsLayout->itemAt(0, QFormLayout::LabelRole)->widget());
  EXPECT_EQ(first->text(), "Insulating Material:");

  run([](Options&, Ui_OptionsUI& f) {
    auto* button = f.colorsLayout->itemAt(0, QFormLayout::FieldRole)->widget();
    EXPECT_EQ(button->styleSheet(), "background-color: rgb(105, 105, 255);");
    f.Cancel->click();
  });
}

// The colour dialog: cancelled, nothing changes; a chosen colour goes into the edited entry
// and its button.
TEST_F(OptionsDialogTest, ColourChoice) {
  for (bool choose : {false, true}) {
    SCOPED_TRACE(choose);
    // Starts as the opposite of the expected result, so a callback that never runs makes the test
    // fail.
    bool changed_after = !choose;
    QString style_after;
    float red_after = -1;
    QString title;
    run([&](Options& o, Ui_OptionsUI& f) {
      // Has to be queued before the click: the click blocks in the colour dialog's own loop, where
      // this timer then fires. The dialog is looked up among the top-level widgets because the
      // test holds no pointer to it.
      QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* d = qobject_cast<QColorDialog*>(w);
          if (!d || !d->isVisible()) continue;
          title = d->windowTitle();
          if (choose) {
            d->setCurrentColor(QColor(255, 0, 51));
            d->accept();
          } else {
            d->reject();
          }
        }
      });
      auto* button = qobject_cast<QPushButton*>(f.colorsLayout->itemAt(0, QFormLayout::FieldRole)->widget());
      button->click();
      // Read before Cancel, which throws the edit away and lets the second pass start from the
      // same colour.
      changed_after = o.isChanged();
      style_after = button->styleSheet();
      red_after = o.editedValues().ColorLegend[0].color[0];
      f.Cancel->click();
    });
    EXPECT_EQ(title, "Choose Insulating Material");
    EXPECT_EQ(changed_after, choose);
    if (choose) {
      EXPECT_EQ(style_after, "background-color: rgb(255, 0, 51);");
      EXPECT_FLOAT_EQ(red_after, 1.0f);
    } else {
      EXPECT_EQ(style_after, "background-color: rgb(105, 105, 255);");
    }
  }
}

class OptionsDialogGl33Test : public OptionsDialogTest {
 protected:
  // 33 counts as below OpenGL 4, unlike the default 45, so the dialog is built with transparency
  // unavailable.
  OptionsDialogGl33Test() : OptionsDialogTest(33) {}
};

TEST_F(OptionsDialogGl33Test, TransparencyNeedsOpenGl4) {
  run([](Options&, Ui_OptionsUI& f) {
    EXPECT_FALSE(f.shadingTransparency->isEnabled());
    EXPECT_FALSE(f.shadingTransparencyLabel->isEnabled());
    EXPECT_FALSE(f.shadingTransparency->isChecked());
    f.Cancel->click();
  });
}

}  // namespace
}  // namespace quorlitex
