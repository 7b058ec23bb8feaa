// The visibility-state menu: labels and entries by the current state, saving through the name
// dialog, overwriting, deleting and applying states, and its handler guard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityStateMenu.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"

namespace quorlitex {
namespace {

// A menu wired to a session and to the widgets it keeps up to date. The menu takes references to
// the factory and resources and pointers to the labels and button, so it has to stay declared
// after them. Tests change the session first and then refresh the menu before reading labels or
// entries.
struct StateMenuFixture : testing::VisibilitySession {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  // The two labels and the button have main as parent, which deletes them. Members are destroyed
  // in reverse order, so the menu goes before the widgets it points to.
  QLabel* icon = new QLabel(&main);
  QLabel* name = new QLabel(&main);
  QToolButton* button = new QToolButton(&main);
  VisibilityStateMenu menu{*active, icon, name, button, factory, *resources};
  std::vector<bool> signalled;
  // Keeps each announced value in order, so a test can compare how many announcements came as well
  // as what they said.
  KestEventSystem::Slot<void(bool)> involved{[this](bool on) { signalled.push_back(on); }};

  StateMenuFixture() {
    {
      // The write handle ends with this block, so update_menu runs without it being held. Index -1
      // asks for the default state; the deletion test below finds the same number as the type of
      // the default.
      auto w = active->write();
      w->m_session_view.set_visibility_state(QuorlitexCore::get_visibility_state(*w, -1));
    }
    menu.state_signal.connect(involved);
    menu.update_menu();
  }
  // Flips the flag in the current state only, not in a stored one, so a saved state then counts as
  // modified. A second call with the same component restores the flag.
  void toggle(int component) {
    {
      auto w = active->write();
      auto& state = w->m_session_view.get_visibility_state();
      state.set_component_visible(std::size_t(component), !state.is_component_visible(std::size_t(component)));
    }
    menu.update_menu();
  }
  // Answers the name dialog once it runs: types the name and presses the button.
  static void answer_dialog(const QString& text, const QString& button) {
    // The dialog is modal and blocks the code that opens it, so the answer must be queued before
    // the action is triggered; the zero timer then fires inside the dialog's own event loop. A
    // failed ASSERT leaves just this lambda, not the test.
    QTimer::singleShot(0, [text, button] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* edit = d->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      edit->setText(text);
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == button) b->click();
      // Closes a dialog that no button has closed, for instance when no text matched; otherwise
      // its event loop would keep the test waiting.
      if (d->isVisible()) d->reject();
    });
  }
  void save(const QString& text) {
    answer_dialog(text, "OK");
    menu.CreateAction().trigger();
    menu.update_menu();
  }
  // Appends " (off)" to disabled entries, so one list comparison checks order, text and enabled
  // flag together.
  QStringList custom_entries() const {
    QStringList out;
    for (QAction* a : menu.CustomStateActions()) out << a->text() + (a->isEnabled() ? "" : " (off)");
    return out;
  }
  bool marked_unchanged() const { return icon->isEnabled() && name->isEnabled(); }
};

TEST(VisibilityStateMenu, MenuOrderAndTheUnchangedDefaultState) {
  StateMenuFixture f;
  QStringList top;
  for (QAction* a : f.menu.Menu().actions()) top << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(top, QStringList({"Overwrite Current State", "Delete Current State", "-", "Automatic States",
                              "Custom States"}));
  EXPECT_EQ(f.button->menu(), &f.menu.Menu());
  EXPECT_EQ(f.name->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(f.name->text(), "Default Visibility State");
  EXPECT_TRUE(f.marked_unchanged());
  EXPECT_FALSE(f.menu.DefaultAction().isEnabled());
  EXPECT_FALSE(f.menu.OverwriteAction().isVisible());
  EXPECT_FALSE(f.menu.DeleteAction().isVisible());
  // No combined mesh yet: conductors and insulators are off whatever is shown.
  EXPECT_FALSE(f.menu.ConductorsAction().isEnabled());
  EXPECT_FALSE(f.menu.InsulatorsAction().isEnabled());
  f.toggle(0);
  EXPECT_FALSE(f.marked_unchanged());
  EXPECT_TRUE(f.menu.DefaultAction().isEnabled());
  EXPECT_FALSE(f.menu.ConductorsAction().isEnabled());
  EXPECT_FALSE(f.menu.CustomStates().isEnabled());
  EXPECT_TRUE(f.menu.CustomStateActions().empty());
  // Applying the default announces it first, then shows everything again.
  f.menu.DefaultAction().trigger();
  // One entry, false, proves that applying the default announced itself exactly once and that the
  // toggle before it announced nothing.
  EXPECT_EQ(f.signalled, std::vector<bool>({false}));
  EXPECT_TRUE(f.visible(0));
  f.menu.update_menu();
  EXPECT_TRUE(f.marked_unchanged());
  {
    auto w = f.active->write();
    w->m_model.set_current_state(3);
  }
  f.menu.update_menu();
  EXPECT_TRUE(f.menu.ConductorsAction().isEnabled());
  EXPECT_TRUE(f.menu.InsulatorsAction().isEnabled());
}

TEST(VisibilityStateMenu, SavedStatesAreCurrentUntilAFlagChanges) {
  StateMenuFixture f;
  f.save("S1");
  // S1 is current and unchanged, so there is nothing to apply and its entry is off. The toggle
  // further down makes it differ and turns the entry on.
  EXPECT_EQ(f.custom_entries(), QStringList({"S1 (off)"}));
  EXPECT_TRUE(f.menu.CustomStates().isEnabled());
  EXPECT_EQ(f.name->text(), "S1");
  EXPECT_TRUE(f.marked_unchanged());
  EXPECT_TRUE(f.menu.OverwriteAction().isVisible());
  EXPECT_FALSE(f.menu.OverwriteAction().isEnabled());
  EXPECT_TRUE(f.menu.DeleteAction().isEnabled());
  f.toggle(0);
  EXPECT_FALSE(f.marked_unchanged());
  EXPECT_TRUE(f.menu.OverwriteAction().isEnabled());
  EXPECT_EQ(f.custom_entries(), QStringList({"S1"}));
  f.menu.OverwriteAction().trigger();
  f.menu.update_menu();
  EXPECT_TRUE(f.marked_unchanged());
  // The toggle hid component 0 in the current state; overwriting copied that flag into the stored
  // S1, which is why the menu counts as unchanged again.
  EXPECT_FALSE(f.s().get_visibility_states()[0].is_component_visible(0));
  // A cancelled dialog stores nothing.
  f.answer_dialog("S2", "Cancel");
  f.menu.CreateAction().trigger();
  EXPECT_EQ(f.s().get_visibility_states().size(), 1u);
}

TEST(VisibilityStateMenu, DeletingTheMiddleStateRenumbersTheLastAndKeepsTheFlags) {
  StateMenuFixture f;
  f.save("A");
  f.save("B");
  f.toggle(1);
  // C is saved with component 1 hidden, while B was stored before that toggle. Going back to B and
  // hiding component 2 gives flags that match neither the stored states nor the default.
  f.save("C");
  f.menu.CustomStateActions()[1]->trigger();  // B
  f.menu.update_menu();
  EXPECT_EQ(f.name->text(), "B");
  f.toggle(2);
  const auto shown = f.shown();
  f.menu.DeleteAction().trigger();
  f.menu.update_menu();
  const auto& stored = f.s().get_visibility_states();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].name, L"C");
  // With A, B and C at 0, 1 and 2, removing B moves C down to 1, and its type must follow its new
  // index. The current state falls back to -1 but keeps its flags.
  EXPECT_EQ(stored[1].type, 1);
  EXPECT_EQ(f.state().type, -1);
  EXPECT_EQ(f.name->text(), "Default Visibility State");
  EXPECT_EQ(f.shown(), shown);
  EXPECT_FALSE(f.marked_unchanged());  // the flags differ from the default
  EXPECT_EQ(f.custom_entries(), QStringList({"A", "C"}));
}

TEST(VisibilityStateMenu, AFailingEntryEndsAtTheHandlerGuard) {
  StateMenuFixture f;
  f.save("A");
  f.toggle(0);  // modified: the entry of "A" is enabled
  // Taken while the entry exists. The deletion below goes straight to the session without
  // update_menu, so the action stays enabled although its state has gone.
  QAction* stale = f.menu.CustomStateActions()[0];
  {
    auto w = f.active->write();
    QuorlitexCore::delete_current_visibility_state(*w);
  }
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const auto before = f.state();
  ASSERT_TRUE(stale->isEnabled());
  stale->trigger();  // the stored state is gone
  // The exception must stop in the handler and leave one log entry; if it escaped, trigger() would
  // throw into the test.
  ASSERT_EQ(log->texts().size(), 1u);
  EXPECT_NE(log->texts()[0].find(L"Exception: "), std::wstring::npos);
  EXPECT_EQ(f.state(), before);
}

}  // namespace
}  // namespace quorlitex
