// The path filter state row: dirty marker, state menu, creating, loading, overwriting and
// deleting saved states, a selection without saved states, and the overview box's size.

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

#include <functional>
#include <memory>
#include <vector>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathFilterState;
using testing::AnalysisSession;

// Members are built in the order they stand here, so the factory can take the main widget, the
// resources and the checker. The main widget is the parent of the pin, title and button and
// deletes them. The frame comes last and so is destroyed first, while everything it was given
// still exists.
struct StateFrameFixture : AnalysisSession {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QLabel* pin = new QLabel(&main);
  QLabel* title = new QLabel(QStringLiteral("Path Filter State"), &main);
  QToolButton* more = new QToolButton(&main);
  int resets = 0;
  int after_loads = 0;
  std::vector<std::uint64_t> levels;
  std::unique_ptr<PathFilterStateFrame> frame;

  // Results and a one-entry state list are put under the key before the frame is built, so the row
  // starts out with a valid selection. The three callbacks only count or collect, which lets tests
  // check how often the frame calls them and with which level.
  StateFrameFixture() {
    session().m_computation_results[key()];
    session().m_path_filter_states[key()] = {PathFilterState{}};
    frame = std::make_unique<PathFilterStateFrame>(
        active, pin, title, more, factory, *resources, [this] { ++resets; },
        [this](std::uint64_t level) { levels.push_back(level); }, [this] { ++after_loads; });
  }
  QuorlitexCore::DomainConfigKey key() const { return {domain_uid, config_uid}; }
  // Gives the list inside the session, so a push_back here is what the frame sees next. at()
  // throws once the list has been removed, so tests that clear the map must not call this.
  std::vector<PathFilterState>& saved() { return session().m_path_filter_states.at(key()); }
  const PathFilterState& current() { return session().m_path_filter_state; }
  // The write handle lives until the change is done and is released on return. Tests expect the
  // row to have followed by then, without a notify() of their own.
  void edit(const std::function<void(PathFilterState&)>& change) {
    auto w = active.write();
    change(QuorlitexCore::get_path_filter_state(w));
  }
  // Answers the name dialog once it runs: types the name and presses the button.
  void answer_dialog(const QString& name, const QString& button) {
    // Queue this before calling save_new_path_filter_state(): that call stays in the modal dialog,
    // and the timer fires from the dialog's own event loop. The strings are captured by copy
    // because this function has returned by then.
    QTimer::singleShot(0, [name, button] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* edit = d->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_TRUE(edit->text().isEmpty());
      edit->setText(name);
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == button) b->click();
      // If no button closed the dialog, rejecting it ends the modal loop; otherwise the test would
      // hang.
      if (d->isVisible()) d->reject();
    });
  }
  struct Menu {
    bool overwrite = false;
    bool remove = false;
    QStringList entries;
  };
  // Builds a fresh menu, copies out what the tests compare and deletes the menu again, so nothing
  // in the result points into it. The enabled flags are read after the build, from the frame's own
  // actions.
  Menu menu() {
    std::unique_ptr<QMenu> m(frame->build_path_filter_state_menu());
    EXPECT_NE(m, nullptr);
    Menu out;
    if (!m) return out;
    out.overwrite = frame->overwrite_action().isEnabled();
    out.remove = frame->delete_action().isEnabled();
    for (QAction* a : m->actions()) {
      // The fixed actions are told apart by address, not by text, so a saved state that shares a
      // text with one of them would still be listed.
      if (a == &frame->create_action() || a == &frame->overwrite_action() || a == &frame->delete_action() ||
          a->isSeparator())
        continue;
      out.entries << a->text();
    }
    return out;
  }
  bool marked_unchanged() const { return pin->isEnabled() && title->isEnabled(); }
  // Not the plain opposite of marked_unchanged(): if only one of the two widgets is grey, both
  // functions return false, so a half-updated row fails either check.
  bool marked_changed() const { return !pin->isEnabled() && !title->isEnabled(); }
};

// The label was created with another text, so finding the state's name here shows that building
// the frame already fills in the title.
TEST(PathFilterStateFrameTest, ActionsCarryTheirTextsAndTheTitleTheCurrentName) {
  StateFrameFixture f;
  EXPECT_EQ(f.frame->create_action().text(), "Create New Custom State");
  EXPECT_EQ(f.frame->overwrite_action().text(), "Overwrite Current State");
  EXPECT_EQ(f.frame->delete_action().text(), "Delete Current State");
  EXPECT_EQ(f.title->text(), "Default Path Filter");
}

// The name does not count in the comparison: "name only" leaves the row unchanged, while the title
// still shows "Renamed".
TEST(PathFilterStateFrameTest, EditingGreysPinAndTitleUntilTheFilterEqualsTheSavedOneAgain) {
  struct Case {
    const char* name;
    std::function<void(PathFilterState&)> change;
    bool unchanged;
  };
  const std::vector<Case> cases = {
      {"path kind checked", [](PathFilterState& s) { s.specifications.path_types.insert(QuorlitexCore::kPathClearance); }, false},
      {"minimum length", [](PathFilterState& s) { s.specifications.distances.minimum = 4.1; }, false},
      {"maximum length", [](PathFilterState& s) { s.specifications.distances.maximum = 1.0; }, false},
      {"similarity level", [](PathFilterState& s) { s.specifications.similarity = 5; }, false},
      {"user tag", [](PathFilterState& s) { s.specifications.user_tags.insert(64); }, false},
      {"name only", [](PathFilterState& s) { s.name = L"Renamed"; }, true},
      {"edit undone", [](PathFilterState& s) { s.clear(); }, true},
  };
  for (const Case& c : cases) {
    StateFrameFixture f;
    f.active.notify();
    ASSERT_TRUE(f.marked_unchanged()) << c.name;
    f.edit(c.change);
    EXPECT_EQ(f.marked_unchanged(), c.unchanged) << c.name;
    EXPECT_EQ(f.marked_changed(), !c.unchanged) << c.name;
    EXPECT_EQ(f.title->text().toStdWString(), f.current().name) << c.name;
    // The similarity is set by hand after clear(), so the check holds whether or not clear()
    // resets it.
    if (!c.unchanged) {
      // Clearing a filter the saved state does not have makes it equal again.
      f.edit([](PathFilterState& s) { s.clear(); s.specifications.similarity = QuorlitexCore::kDefaultSimilarity; });
      EXPECT_TRUE(f.marked_unchanged()) << c.name;
    }
  }
}

TEST(PathFilterStateFrameTest, DefaultStateCanBeNeitherOverwrittenNorDeleted) {
  StateFrameFixture f;
  const auto m = f.menu();
  EXPECT_FALSE(m.overwrite);
  EXPECT_FALSE(m.remove);
  EXPECT_EQ(m.entries, QStringList{"Default Path Filter"});
  // Makes the current filter differ from the saved one, so an overwrite that wrongly went through
  // would show up as a minimum of 2.0 in entry 0.
  f.edit([](PathFilterState& s) { s.specifications.distances.minimum = 2.0; });
  f.frame->overwrite_current_path_filter_state();
  f.frame->delete_current_path_filter_state();
  ASSERT_EQ(f.saved().size(), 1u);
  EXPECT_FALSE(f.saved()[0].specifications.distances.minimum);
}

TEST(PathFilterStateFrameTest, CreatingAStateMakesItCurrentCancellingChangesNothing) {
  struct Case {
    const char* name;
    QString typed;
    QString button;
    std::size_t saved;
    std::wstring title;
    QStringList entries;
  };
  const std::vector<Case> cases = {
      {"accepted", "S1", "OK", 2, L"S1", {"Default Path Filter", "S1"}},
      {"empty name accepted", "", "OK", 2, L"", {"Default Path Filter", ""}},
      {"cancelled", "S1", "Cancel", 1, L"Default Path Filter", {"Default Path Filter"}},
  };
  for (const Case& c : cases) {
    StateFrameFixture f;
    f.edit([](PathFilterState& s) { s.specifications.distances.minimum = 4.1; });
    ASSERT_TRUE(f.marked_changed()) << c.name;
    f.answer_dialog(c.typed, c.button);
    f.frame->save_new_path_filter_state();
    EXPECT_EQ(f.saved().size(), c.saved) << c.name;
    EXPECT_EQ(f.title->text().toStdWString(), c.title) << c.name;
    const auto m = f.menu();
    EXPECT_EQ(m.entries, c.entries) << c.name;
    // The list starts with one entry, so a size of 2 means the dialog was accepted, and the new
    // state's index is 1. An empty name is accepted as well and gives a menu entry without text.
    const bool created = c.saved == 2;
    EXPECT_EQ(f.current().type, created ? 1 : 0) << c.name;
    EXPECT_EQ(m.overwrite, created) << c.name;
    EXPECT_EQ(m.remove, created) << c.name;
    // After a cancel the row stays changed, because the 4.1 edit is still in the current filter
    // and still missing from the default state.
    EXPECT_EQ(f.marked_unchanged(), created) << c.name;
    // Holds in both outcomes: creating saves the conditions as they are, and cancelling leaves
    // them alone.
    EXPECT_EQ(f.current().specifications.distances.minimum, std::optional<double>(4.1)) << c.name;
    EXPECT_EQ(f.resets, created ? 1 : 0) << c.name;
  }
}

TEST(PathFilterStateFrameTest, LoadingAnEntryRunsTheCallbacksAndOverwritingKeepsNameAndIndex) {
  StateFrameFixture f;
  PathFilterState custom;
  custom.name = L"Only clearances";
  // The type is the state's position in the list: this one is pushed behind the default state and
  // so gets 1.
  custom.type = 1;
  custom.specifications.path_types.insert(QuorlitexCore::kPathClearance);
  custom.specifications.similarity = 2;
  f.saved().push_back(custom);

  f.frame->set_custom_path_filter_state(1);
  EXPECT_EQ(f.current().type, 1);
  EXPECT_EQ(f.title->text(), "Only clearances");
  EXPECT_EQ(f.after_loads, 1);
  EXPECT_EQ(f.resets, 1);
  // The level handed to the callback is the loaded state's similarity, here 2.
  EXPECT_EQ(f.levels, std::vector<std::uint64_t>{2});
  EXPECT_TRUE(f.marked_unchanged());

  f.edit([](PathFilterState& s) { s.specifications.distances.maximum = 9.0; });
  EXPECT_TRUE(f.marked_changed());
  // Only the conditions go into entry 1. Its name and type must survive, or the menu text and the
  // link from the current state to its entry would be lost.
  f.frame->overwrite_current_path_filter_state();
  EXPECT_TRUE(f.marked_unchanged()) << "the overwrite notifies";
  EXPECT_EQ(f.saved()[1].name, L"Only clearances");
  EXPECT_EQ(f.saved()[1].type, 1);
  EXPECT_EQ(f.saved()[1].specifications.distances.maximum, std::optional<double>(9.0));

  f.frame->set_custom_path_filter_state(0);
  EXPECT_EQ(f.title->text(), "Default Path Filter");
  EXPECT_EQ(f.after_loads, 2);
}

TEST(PathFilterStateFrameTest, DeletingKeepsConditionsAndNameAndGivesIndexZero) {
  StateFrameFixture f;
  f.edit([](PathFilterState& s) { s.specifications.user_tags.insert(128); });
  f.answer_dialog("S1", "OK");
  f.frame->save_new_path_filter_state();
  ASSERT_EQ(f.current().type, 1);
  // Creating the state may have reported levels too; emptying the list makes the later size count
  // the deletion alone.
  f.levels.clear();

  f.frame->delete_current_path_filter_state();
  EXPECT_EQ(f.saved().size(), 1u);
  EXPECT_EQ(f.current().type, 0);
  EXPECT_EQ(f.current().name, L"S1");
  EXPECT_EQ(f.current().specifications.user_tags.count(128), 1u);
  // Right after the deletion the title shows the default state's name although the current state
  // is still called "S1". The next notify() sets the title from the current state again, as the
  // last check shows.
  EXPECT_EQ(f.title->text(), "Default Path Filter");
  EXPECT_TRUE(f.marked_changed()) << "conditions differ from the default state";
  EXPECT_EQ(f.levels.size(), 1u);
  f.active.notify();
  EXPECT_EQ(f.title->text(), "S1");
}

TEST(PathFilterStateFrameTest, MenuListsTheStatesOfTheCurrentConfigurationOnly) {
  StateFrameFixture f;
  PathFilterState other;
  other.name = L"Of the other configuration";
  other.type = 1;
  // The other key has the same domain and differs in the configuration alone, so a lookup by
  // domain would list the wrong states.
  f.session().m_path_filter_states[{f.domain_uid, f.config_uid + 1000}] = {PathFilterState{}, other};
  PathFilterState mine;
  mine.name = L"Mine";
  mine.type = 1;
  f.saved().push_back(mine);
  EXPECT_EQ(f.menu().entries, (QStringList{"Default Path Filter", "Mine"}));
}

TEST(PathFilterStateFrameTest, MissingSavedStatesDisableTheRowAndAreLoggedWithoutThrowing) {
  struct Case {
    const char* name;
    std::function<void(StateFrameFixture&)> break_it;
    // Tells whether a menu can still be built: a bad index leaves the list readable, a missing
    // list does not.
    bool menu;
  };
  const std::vector<Case> cases = {
      {"no list for the configuration", [](StateFrameFixture& f) { f.session().m_path_filter_states.clear(); }, false},
      {"current index beyond the list",
       [](StateFrameFixture& f) { f.session().m_path_filter_state.type = 5; }, true},
      {"negative current index", [](StateFrameFixture& f) { f.session().m_path_filter_state.type = -1; }, true},
  };
  for (const Case& c : cases) {
    StateFrameFixture f;
    // Installed before the state is broken, so the message logged during notify() is caught.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    c.break_it(f);
    EXPECT_NO_THROW(f.active.notify()) << c.name;
    EXPECT_FALSE(f.more->isEnabled()) << c.name;
    EXPECT_TRUE(f.marked_changed()) << c.name;
    ASSERT_FALSE(log->texts().empty()) << c.name;
    std::unique_ptr<QMenu> menu(f.frame->build_path_filter_state_menu());
    EXPECT_EQ(menu != nullptr, c.menu) << c.name;
    // Index 7 lies outside the list in each case. The load is refused, and the after-load callback
    // must not run, as the zero count below checks.
    EXPECT_NO_THROW(f.frame->set_custom_path_filter_state(7)) << c.name;
    EXPECT_NO_THROW(f.frame->overwrite_current_path_filter_state()) << c.name;
    EXPECT_NO_THROW(f.frame->delete_current_path_filter_state()) << c.name;
    EXPECT_EQ(f.after_loads, 0) << c.name;
  }
  // A repaired selection enables the row again.
  StateFrameFixture f;
  f.session().m_path_filter_state.type = 5;
  f.active.notify();
  f.session().m_path_filter_state.type = 0;
  f.active.notify();
  EXPECT_TRUE(f.more->isEnabled());
  EXPECT_TRUE(f.marked_unchanged());
}

TEST(PathFilterStateFrameTest, WithoutASelectedConfigurationTheRowIsDisabledQuietly) {
  StateFrameFixture f;
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  // Selecting the domain leaves no configuration selected. Unlike a missing list this is an
  // ordinary situation, so the row is disabled but nothing may be logged.
  f.session().m_session_view.select_domain(f.domain_uid);
  ASSERT_FALSE(f.session().m_session_view.get_selected_config());
  EXPECT_NO_THROW(f.active.notify());
  EXPECT_FALSE(f.more->isEnabled());
  EXPECT_TRUE(f.marked_changed());
  EXPECT_TRUE(log->texts().empty());
  EXPECT_EQ(std::unique_ptr<QMenu>(f.frame->build_path_filter_state_menu()), nullptr);
  EXPECT_NO_THROW(f.frame->set_custom_path_filter_state(0));
  EXPECT_EQ(f.after_loads, 1) << "loading without results changes nothing but still shows the filters";
}

struct FixedHint : QWidget {
  QSize hint;
  explicit FixedHint(QSize h) : hint(h) {}
  QSize minimumSizeHint() const override { return hint; }
};

// The width is max(120, 300, 90) = 300 and the height 20 + 85 + 200 = 305, so the box adds no
// margin or spacing of its own.
TEST(PathFilterStateFrameTest, OverviewBoxIsAsWideAsTheWidestAndAsHighAsAllThree) {
  FixedHint a({120, 20}), b({300, 85}), c({90, 200});
  ViolationsOverviewGroupBox box(&a, &b, &c);
  EXPECT_EQ(box.minimumSizeHint(), QSize(300, 305));
}

}  // namespace
}  // namespace quorlitex
