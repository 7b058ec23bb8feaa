/*
 * Runs the modal dialogs made by the dialog factory and checks what they report after a click,
 * Escape or a plain close. A test creates a dialog through the fixture and hands it to run(),
 * which acts on it from within the dialog's own event loop; once that loop has ended, the test
 * reads the outcome from the dialog object. The later tests need no event loop: they check the
 * text limit, the button row and the button captions directly on what the element factory and
 * standard_button_text return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {
namespace {

using SB = QDialogButtonBox;

// Holds what a dialog needs to exist. The factory is built from the main widget, the resources and
// the checker, so it is declared after them: members are constructed in declaration order and
// destroyed in reverse.
class DialogsTest : public ::testing::Test {
 public:
  DialogsTest() : resources(make_qt_resources()), factory(&main, *resources, checker) {}
  DialogFactory& dialogs() { return factory.dialog_elements_factory(); }

  // Runs the dialog, doing `inside` once it is shown; closes it if it is still open.
  template <typename D>
  void run(D& d, std::function<void(QDialog&)> inside) {
    // exec() blocks until the dialog closes, so the action is queued first and fires inside that
    // loop. Capturing by reference works because d and inside outlive exec().
    QTimer::singleShot(0, [&] {
      inside(d.widget());
      if (d.widget().isVisible()) {
        // Closing here lets exec() return even when the action left the dialog open. The flag
        // keeps that fact for the test; run() does not reset it, so a test with several runs
        // clears it itself.
        still_open = true;
        d.widget().done(0);
      }
    });
    d.exec();
  }

  static std::vector<QPushButton*> buttons(QDialog& d) {
    std::vector<QPushButton*> out;
    for (auto* b : d.findChildren<QPushButton*>()) out.push_back(b);
    return out;
  }
  // Compares the whole caption and returns null if none matches. The callers click the result
  // unchecked, so the text must be exact.
  static QPushButton* button(QDialog& d, const QString& text) {
    for (auto* b : d.findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  static void escape(QDialog& d) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the caller can check the dialog's visibility right afterwards.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &key);
  }

  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QWidget main;
  QtFactory factory;
  bool still_open = false;
};

TEST_F(DialogsTest, EscapeClosesOnlyDiscardableMessageDialogs) {
  for (bool discardable : {false, true}) {
    SCOPED_TRACE(discardable);
    ButtonRowSpec spec;
    spec.standard_buttons = {SB::Yes, SB::No};
    // The predicate receives the index of the clicked button in the row and decides whether it
    // counts as accepting; here only "Yes", index 0, does.
    auto d = dialogs().CreateMessageDialog(&main, "Sure?", spec,
                                           [](int b) { return b == 0; }, discardable);
    still_open = false;
    bool open_after_escape = false;
    run(*d, [&](QDialog& w) {
      escape(w);
      // Read inside the action, because run() closes a dialog that is still open and the
      // difference would be gone afterwards.
      open_after_escape = w.isVisible();
    });
    EXPECT_EQ(open_after_escape, !discardable);
    EXPECT_FALSE(d->clicked_button().has_value());
    EXPECT_FALSE(d->accepted());
  }
}

TEST_F(DialogsTest, ClickedButtonIsRemembered) {
  ButtonRowSpec spec;
  spec.standard_buttons = {SB::Yes, SB::No};
  auto d = dialogs().CreateMessageDialog(&main, "Sure?", spec, [](int b) { return b == 0; }, true);
  // "No" is the second button, so the remembered index is 1 and the predicate rejects it. The flag
  // staying false shows that the click itself closed the dialog.
  run(*d, [](QDialog& w) { button(w, "No")->click(); });
  EXPECT_EQ(d->clicked_button(), 1);
  EXPECT_FALSE(d->accepted());
  EXPECT_FALSE(still_open);
  EXPECT_EQ(d->widget().windowTitle(), " ");
}

TEST_F(DialogsTest, TypedResults) {
  struct Case {
    const char* name;
    std::function<std::any(DialogsTest&)> run;
    std::any expected;
  };
  // std::any has no equality, so the held types are compared first and then the values: an int 0
  // does not equal a double 0.0. Two empty values share a type and reach the last line, which also
  // rejects types not listed here.
  auto same = [](const std::any& a, const std::any& b) {
    if (a.type() != b.type()) return false;
    if (a.type() == typeid(int)) return std::any_cast<int>(a) == std::any_cast<int>(b);
    if (a.type() == typeid(double)) return std::any_cast<double>(a) == std::any_cast<double>(b);
    if (a.type() == typeid(QString)) return std::any_cast<QString>(a) == std::any_cast<QString>(b);
    return !a.has_value() && !b.has_value();
  };
  const std::vector<Case> cases = {
      {"combo, OK",
       [](DialogsTest& t) -> std::any {
         auto d = t.dialogs().CreateComboBoxDialog(&t.main, "Pick", {"a", "b", "c"});
         t.run(*d, [](QDialog& w) {
           w.findChild<QComboBox*>()->setCurrentIndex(2);
           button(w, "OK")->click();
         });
         return d->result();
       },
       2},
      {"combo, empty list, OK",
       [](DialogsTest& t) -> std::any {
         // With nothing to select, OK gives the same -1 as Cancel in the next case, so the result
         // alone does not tell them apart.
         auto d = t.dialogs().CreateComboBoxDialog(&t.main, "Pick", {});
         t.run(*d, [](QDialog& w) { button(w, "OK")->click(); });
         return d->result();
       },
       -1},
      {"combo, Cancel",
       [](DialogsTest& t) -> std::any {
         auto d = t.dialogs().CreateComboBoxDialog(&t.main, "Pick", {"a", "b"});
         t.run(*d, [](QDialog& w) { button(w, "Cancel")->click(); });
         return d->result();
       },
       -1},
      {"radio, OK without a choice",
       [](DialogsTest& t) -> std::any {
         auto d = t.dialogs().CreateRadioButtonsDialog(&t.main, "Pick", {"x", "y"});
         t.run(*d, [](QDialog& w) { button(w, "OK")->click(); });
         return d->result();
       },
       -1},
      {"radio, second, OK",
       [](DialogsTest& t) -> std::any {
         auto d = t.dialogs().CreateRadioButtonsDialog(&t.main, "Pick", {"x", "y"});
         t.run(*d, [](QDialog& w) {
           // Picks the second button by child order, which follows the order of the options.
           w.findChildren<QRadioButton*>().at(1)->setChecked(true);
           button(w, "OK")->click();
         });
         return d->result();
       },
       1},
      {"number, Cancel",
       [](DialogsTest& t) -> std::any {
         // Cancel gives 0.0 and not the starting value 5. As 0 is also within the range, the
         // result alone does not show a cancel.
         auto d = t.dialogs().CreateDoubleNumberInputDialog(&t.main, "Value", 0, 10, 5, 2);
         t.run(*d, [](QDialog& w) { button(w, "Cancel")->click(); });
         return d->result();
       },
       0.0},
      {"number, OK",
       [](DialogsTest& t) -> std::any {
         // 5.25 is exact in binary (21/4), so the plain == in same() is enough.
         auto d = t.dialogs().CreateDoubleNumberInputDialog(&t.main, "Value", 0, 10, 5.25, 2);
         t.run(*d, [](QDialog& w) { button(w, "OK")->click(); });
         return d->result();
       },
       5.25},
      {"read-only text, OK",
       [](DialogsTest& t) -> std::any {
         auto d = t.dialogs().CreateTextInputDialog(&t.main, "Text", "fixed", true);
         t.run(*d, [](QDialog& w) {
           // Read-only text leaves nothing to cancel, hence the single button. Keyboard selection
           // is a separate flag from read-only and is checked on its own.
           EXPECT_EQ(buttons(w).size(), 1u);
           auto* edit = w.findChild<QPlainTextEdit*>();
           EXPECT_TRUE(edit->isReadOnly());
           EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextSelectableByKeyboard);
           button(w, "OK")->click();
         });
         return d->result();
       },
       QString("fixed")},
      {"custom, closed without a button",
       [](DialogsTest& t) -> std::any {
         ButtonRowSpec spec;
         spec.standard_buttons = {SB::Ok};
         // The last function supplies the result, 7. Closing without a button must not use it, so
         // an empty value is expected.
         auto d = t.dialogs().CreateCustomDialog(&t.main, {nullptr, new QWidget()}, spec,
                                                 [](int b) { return b == 0; },
                                                 [] { return std::any(7); });
         t.run(*d, [](QDialog& w) { w.close(); });
         return d->result();
       },
       std::any()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same(c.run(*this), c.expected));
  }
}

// A long paste is cut back to 1000 characters in one step.
TEST_F(DialogsTest, PlainTextLimitCutsALongPaste) {
  struct Case {
    int before, paste, expected;
  };
  // 990 + 20 keeps ten pasted characters; exactly 1000 is not cut, and 10 + 5 stays below the
  // limit.
  const Case cases[] = {{0, 1200, 1000}, {0, 100000, 1000}, {990, 20, 1000}, {0, 1000, 1000},
                        {10, 5, 15}};
  for (const Case& c : cases) {
    QPlainTextEdit* edit =
        dialogs().elements().CreatePlainTextEdit(QString(c.before, 'a'), false);
    int changes = 0;
    // Connected after the initial text is set, so only changes from the paste onwards are counted.
    QObject::connect(edit, &QPlainTextEdit::textChanged, [&] { ++changes; });
    QTextCursor cursor = edit->textCursor();
    // The paste has to go behind the existing text, or the check that this text is still at the
    // start would fail.
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->insertPlainText(QString(c.paste, 'b'));
    EXPECT_EQ(edit->toPlainText().size(), c.expected) << c.paste;
    EXPECT_LE(changes, 2);  // the paste and at most one cut
    if (c.before + c.paste > 1000) {
      // What was there stays; the paste is cut from its end.
      EXPECT_TRUE(edit->toPlainText().startsWith(QString(c.before, 'a')));
    }
    // The edit was given no parent here, so the test deletes it.
    delete edit;
  }
}

TEST_F(DialogsTest, ButtonRowDefaults) {
  struct Case {
    std::size_t default_index;
    std::vector<bool> defaults;
  };
  // The first button is a default in every row; a valid index adds its own button, and index 5,
  // past the end, adds none.
  const Case cases[] = {{0, {true, false, false}}, {2, {true, false, true}}, {5, {true, false, false}}};
  for (const Case& c : cases) {
    ButtonRowSpec spec;
    spec.standard_buttons = {SB::Save, SB::Discard, SB::Cancel};
    spec.default_button = c.default_index;
    ButtonRow row = dialogs().elements().CreateButtonRow(spec);
    ASSERT_EQ(row.buttons.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(row.buttons[i]->isDefault(), c.defaults[i]);
    EXPECT_EQ(row.buttons[1]->text(), "Discard");
    QWidget host;
    // The host takes over the layout and its buttons and destroys them at the end of the pass, so
    // the buttons are checked before that.
    host.setLayout(row.layout);
  }
  ButtonRow none = dialogs().elements().CreateButtonRow(ButtonRowSpec{});
  // An empty spec gives a null layout, not an empty one, so a caller has to test it before use.
  EXPECT_EQ(none.layout, nullptr);
  EXPECT_TRUE(none.buttons.empty());
}

TEST(StandardButtonTextTest, Table) {
  EXPECT_EQ(standard_button_text(0x400), "OK");
  EXPECT_EQ(standard_button_text(0x8000000), "Restore Defaults");
  EXPECT_EQ(standard_button_text(0x4000), "Yes");
  // The value is matched as a whole: two buttons combined give no text, just like 0.
  EXPECT_EQ(standard_button_text(0x4000 | 0x10000), "");
  EXPECT_EQ(standard_button_text(0), "");
}

}  // namespace
}  // namespace quorlitex
