// The adjustments box: what the context's settings show and how each edit is written.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextAdjustments.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/FakeAltitudeMediator.h"
#include "electrics/src/Requirements/Requirement.h"

namespace {

using namespace quorlitex;
using KestElectrics::ViolationTolerance;
using quorlitex::testing::AnalysisSession;
using KestElectrics::AltitudeCorrection;

using FakeMediator = quorlitex::testing::FakeAltitudeMediator;

// Drives the adjustments box through its real widgets and compares what they show with what the
// session's context holds. A test prepares the context and the mediator's altitude list, calls
// build(), then edits a widget or the context and reads both sides back. Two counters run along,
// one for the box's changed signal and one for the session's notifications; their order tells
// whether an edit was announced while its write handle was still open. Context changes made
// directly after build() are followed by a refresh before the widgets are checked.
AltitudeCorrection table(const std::wstring& name, double factor) {
  return AltitudeCorrection(name, {KestElectrics::Altitude(2000, 1.0), KestElectrics::Altitude(3000, factor)});
}

// Members are destroyed in reverse order, so the box goes before the mediator, tabs, factory and
// main widget it was built from. Keep box below them.
struct ContextAdjustmentsTest : ::testing::Test {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QTabWidget tabs;
  FakeMediator mediator;
  std::unique_ptr<ContextAdjustmentsGroupBox> box;
  int changed = 0;
  int notifications = 0;
  // Starts at -1 because 0 is a real result: it means the announcement came before any listener
  // ran.
  int notifications_at_changed = -1;
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  ContextAdjustmentsTest() {
    // Four empty pages, which the tab widget owns. Index 2 is the page on which the box follows
    // the session; index 3 serves as a foreign page.
    for (int i = 0; i < 4; ++i) tabs.addTab(new QWidget, QString::number(i));
    tabs.setCurrentIndex(2);
    s.active.changed.connect(counter);
  }
  // Separate from the constructor so that a test can first fill the context and the mediator's
  // list. Until it has run, box is null and w() must not be called.
  void build() {
    box.reset(create_context_adjustments(tabs, s.active, mediator, factory));
    box->changed.connect([this] {
      ++changed;
      // Overwritten at each announcement, so it describes the latest one only.
      notifications_at_changed = notifications;
      // The controller's reaction writes too; its handle nests inside the box's.
      auto w = s.active.write();
    });
  }
  const ContextAdjustmentsGroupBox::Widgets& w() { return box->widgets(); }
  // Returns the whole list in order, so one comparison catches missing, repeated and misplaced
  // rows.
  QStringList combo_texts() {
    QStringList texts;
    for (int i = 0; i < w().altitude->count(); ++i) texts << w().altitude->itemText(i);
    return texts;
  }
};

TEST_F(ContextAdjustmentsTest, UnitToggledTwiceReturnsToMillimetres) {
  s.context().set_violation_tolerance({ViolationTolerance::Absolute, 0.25});
  build();
  EXPECT_EQ(w().tolerance_unit->text(), "mm");
  EXPECT_DOUBLE_EQ(w().tolerance->value(), 0.25);
  // Emits the signal itself instead of calling click(), which does nothing on a disabled button;
  // this build keeps the unit button disabled.
  w().tolerance_unit->clicked();
  EXPECT_EQ(w().tolerance_unit->text(), "%");
  EXPECT_EQ(s.context().violation_tolerance().interpretation, ViolationTolerance::Relative);
  w().tolerance_unit->clicked();
  EXPECT_EQ(w().tolerance_unit->text(), "mm");
  EXPECT_EQ(s.context().violation_tolerance().interpretation, ViolationTolerance::Absolute);
  EXPECT_DOUBLE_EQ(s.context().violation_tolerance().value, 0.25);
  // Two clicks make two announcements. Each click also causes two notifications, one when the
  // button's handle is released and one from the reaction's own handle, hence 2 x 2 = 4 below.
  EXPECT_EQ(changed, 2);
  // The unit button releases before announcing, so the reaction's handle is an outermost one.
  EXPECT_EQ(notifications, 4);
}

TEST_F(ContextAdjustmentsTest, ValueEditsAnnounceInsideTheirHandleAndNotifyOnce) {
  build();
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::function<bool()> written;
  };
  // Setting a value from code works on read-only widgets too. The widgets signal only a real
  // change, so each case needs a value that differs from the initial one.
  const Case cases[] = {
      {"tolerance", [&] { w().tolerance->setValue(1.5); },
       [&] { return s.context().violation_tolerance().value == 1.5; }},
      {"groove", [&] { w().groove->setValue(0.8); }, [&] { return s.context().groove_width() == 0.8; }},
      {"groove check", [&] { w().groove_check->setChecked(true); },
       [&] { return s.context().reduce_groove_width(); }},
  };
  for (const Case& c : cases) {
    // The cases share one box, so both counters restart before each edit.
    changed = 0;
    notifications = 0;
    c.edit();
    EXPECT_TRUE(c.written()) << c.name;
    EXPECT_EQ(changed, 1) << c.name;
    EXPECT_EQ(notifications_at_changed, 0) << c.name;  // announced before the listeners ran
    // The reaction's handle is nested in the box's open one, and only the outermost release
    // notifies: one notification, where a unit click gives two.
    EXPECT_EQ(notifications, 1) << c.name;
  }
}

TEST_F(ContextAdjustmentsTest, EcadContextHidesTheGrooveRows) {
  build();
  // isVisible() is true only if the ancestors are shown as well. Without this call the later
  // checks for hidden rows would pass for the wrong reason.
  box->show();
  EXPECT_TRUE(w().groove->isVisible());
  EXPECT_TRUE(w().groove_frame->isVisible());
  {
    // The handle is released at the end of this block. That notifies the listeners, and the box
    // hides its rows without a call to refresh().
    auto write = s.active.write();
    auto& config = write->current_domain().configs().front();
    KestElectrics::Context pcb(L"PCB", KestElectrics::Context::Ecad);
    // Taken before the move below, after which pcb can no longer be relied on for its id.
    const auto uid = pcb.uid();
    config.add_context(std::move(pcb));
    write->m_session_view.select_context(uid);
  }
  EXPECT_FALSE(w().groove->isVisible());
  EXPECT_FALSE(w().groove_label->isVisible());
  EXPECT_FALSE(w().groove_frame->isVisible());
  EXPECT_FALSE(w().altitude->isVisible());
  EXPECT_FALSE(w().altitude_label->isVisible());
  EXPECT_FALSE(w().altitude_button->isVisible());
  EXPECT_EQ(box->model().rowCount(), 1);  // only "No Altitude Correction"
  EXPECT_TRUE(w().tolerance->isVisible());
}

TEST_F(ContextAdjustmentsTest, PermanentVoltageNeedsAStandardTable) {
  build();
  box->show();
  EXPECT_TRUE(w().permanent_voltage->isVisible());
  EXPECT_FALSE(w().permanent_voltage->isEnabled());
  EXPECT_EQ(w().permanent_voltage->toolTip(), "Choose a standard table");
  s.apply_table();
  // The table was applied behind the box's back, so it has to reread the context. The hint
  // disappears together with the reason for being disabled.
  box->refresh();
  EXPECT_TRUE(w().permanent_voltage->isEnabled());
  EXPECT_TRUE(w().permanent_voltage->toolTip().isEmpty());
  EXPECT_DOUBLE_EQ(w().permanent_voltage->value(), 1.5);
}

TEST_F(ContextAdjustmentsTest, AnotherTabLeavesTheBoxAlone) {
  build();
  // The write below uses a temporary handle, released at the end of its statement, so listeners
  // are notified while tab 3 is current. The box must still show 0.0.
  tabs.setCurrentIndex(3);
  { s.active.write()->current_domain().configs().front().find_context(s.context_uid)->set_groove_width(4.0); }
  EXPECT_DOUBLE_EQ(w().groove->value(), 0.0);
  tabs.setCurrentIndex(2);
  // Refreshed explicitly after switching back, so nothing here depends on the tab change alone
  // renewing the box.
  box->refresh();
  EXPECT_DOUBLE_EQ(w().groove->value(), 4.0);
}

TEST_F(ContextAdjustmentsTest, ThisBuildShowsTheSettingsWithoutEditingThem) {
  build();
  EXPECT_FALSE(w().altitude->isEnabled());
  EXPECT_TRUE(w().tolerance->isReadOnly());
  EXPECT_TRUE(w().groove->isReadOnly());
  EXPECT_FALSE(w().tolerance_unit->isEnabled());
  // A check box has no read-only mode. Ignoring the mouse and refusing focus keeps the user from
  // toggling it without greying it out, while setChecked() still works.
  EXPECT_TRUE(w().groove_check->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(w().groove_check->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(w().permanent_voltage->isReadOnly());
  EXPECT_EQ(w().altitude->itemText(0), "No Altitude Correction");
}

TEST_F(ContextAdjustmentsTest, AltitudeListHoldsLibraryTablesWithRowsThenTheSessionsOwn) {
  // The table without rows must not be listed, and very.high.alt shows that only the last suffix
  // is cut from the name.
  mediator.list = {table(L"/lib/high.alt", 1.29), AltitudeCorrection(L"/lib/empty.alt", {}),
                   table(L"/lib/very.high.alt", 1.48)};
  s.context().set_altitude_correction(table(L"/home/u/site.alt", 1.1));
  build();
  EXPECT_EQ(combo_texts(), QStringList({"No Altitude Correction", "high", "very.high", "From Session: site"}));
  // Row 0 is "No Altitude Correction" and the two usable library tables take rows 1 and 2, so the
  // session's own table lands on row 3.
  EXPECT_EQ(box->model().current_row(), 3);
  EXPECT_EQ(w().altitude->currentIndex(), 3);
  EXPECT_TRUE(w().altitude_button->isEnabled());
  EXPECT_FALSE(box->model().data(box->model().index(4, 0)).isValid());
  EXPECT_FALSE(box->model().data(box->model().index(1, 0), Qt::ToolTipRole).isValid());

  // A table equal to the library's is not repeated.
  s.context().set_altitude_correction(table(L"/lib/high.alt", 1.29));
  // The model goes first because it rebuilds the rows; the box then picks the current one, which
  // moves from 3 to 1.
  box->model().refresh();
  box->refresh();
  EXPECT_EQ(combo_texts(), QStringList({"No Altitude Correction", "high", "very.high"}));
  EXPECT_EQ(w().altitude->currentIndex(), 1);

  // The library changed: the list slot renews the copies.
  mediator.list.push_back(table(L"/lib/new.alt", 1.2));
  mediator.changed.emit();
  EXPECT_EQ(combo_texts(), QStringList({"No Altitude Correction", "high", "very.high", "new"}));

  // Without a correction: row 0 and the button off.
  s.context().set_altitude_correction(AltitudeCorrection());
  box->refresh();
  EXPECT_EQ(w().altitude->currentIndex(), 0);
  EXPECT_FALSE(w().altitude_button->isEnabled());
}

TEST_F(ContextAdjustmentsTest, ChoosingAnAltitudeRowWritesItAndAnnounces) {
  mediator.list = {table(L"/lib/high.alt", 1.29), table(L"/lib/very.high.alt", 1.48)};
  build();
  // Row 2 is the second library table, since row 0 stands for no correction. Selecting from code
  // works although the list is disabled for the user.
  w().altitude->setCurrentIndex(2);
  EXPECT_EQ(s.context().altitude_correction(), table(L"/lib/very.high.alt", 1.48));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(w().altitude->currentIndex(), 2);
  EXPECT_TRUE(w().altitude_button->isEnabled());

  // "No Altitude Correction" clears the context's correction.
  w().altitude->setCurrentIndex(0);
  const AltitudeCorrection& cleared = s.context().altitude_correction();
  EXPECT_TRUE(cleared.name().empty());
  EXPECT_FALSE(cleared.has_rows());
  EXPECT_FALSE(cleared.valid());
  EXPECT_EQ(changed, 2);
  EXPECT_FALSE(w().altitude_button->isEnabled());
}

TEST_F(ContextAdjustmentsTest, AltitudeButtonAsksTheEditorAndRenames) {
  mediator.list = {table(L"/lib/high.alt", 1.29)};
  s.context().set_altitude_correction(table(L"/home/u/site.alt", 1.1));
  build();
  std::vector<std::pair<std::wstring, bool>> asked;
  std::wstring answer = L"/lib/site.alt";
  // The slot's return value is the new name for the correction. answer is captured by reference,
  // so changing it later alters the next reply.
  box->correction_requested.connect([&](const AltitudeCorrection& c, bool session_only) {
    asked.emplace_back(c.name(), session_only);
    return answer;
  });
  w().altitude_button->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(std::wstring(L"/home/u/site.alt"), true));
  EXPECT_EQ(s.context().altitude_correction().name(), L"/lib/site.alt");
  // Only the name is replaced; the two rows of the table stay.
  EXPECT_EQ(s.context().altitude_correction().rows().size(), 2u);
  EXPECT_TRUE(s.context().altitude_correction().valid());
  EXPECT_EQ(changed, 0);  // the rename is not announced

  // A library table is not session-only; an empty answer leaves the context alone.
  s.context().set_altitude_correction(table(L"/lib/high.alt", 1.29));
  // Lets the model see that the context now holds the library's table, which is what turns the
  // session-only flag to false.
  box->model().refresh();
  answer.clear();
  w().altitude_button->click();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], std::make_pair(std::wstring(L"/lib/high.alt"), false));
  EXPECT_EQ(s.context().altitude_correction().name(), L"/lib/high.alt");
}

}  // namespace
