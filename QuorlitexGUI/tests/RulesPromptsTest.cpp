// The rules editor's dialogs, the GALOP frame, the "Applied:" table list and the ECAD block
// selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesPromptQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;

// Checks the rule prompts by running each one for real and operating its dialog from inside the
// modal event loop. A test first queues a callback with when_shown, then calls the prompt, which
// blocks until the callback closes the dialog, and finally compares the returned value. The last
// three tests open no dialog and work on the frame, list and selection models against the session
// in s. Members are built in declaration order, so resources, checker and main must stay above
// factory, and factory above prompt.
struct RulesPrompts : ::testing::Test {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  ContextDistanceRulesPromptQT prompt{factory};

  // Call this before the prompt: the zero timer fires only once an event loop runs, which is then
  // the dialog's own. Callbacks capture test locals by reference, which works because the prompt
  // returns before those locals go away.
  void when_shown(std::function<void(QDialog&)> inside) {
    QTimer::singleShot(0, [inside] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      inside(*d);
      // A failed ASSERT in the callback leaves only the callback, so the dialog could still be
      // open. Rejecting it lets the blocked prompt return instead of hanging the test.
      if (d->isVisible()) d->reject();
    });
  }
  // Presses the first button whose text matches exactly. Without a match it records a failure and
  // leaves closing the dialog to when_shown.
  static void click(QDialog& d, const QString& text) {
    for (auto* b : d.findChildren<QPushButton*>())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  // Tests pick boxes by position, so they depend on the order in which findChildren returns them.
  static QList<QDoubleSpinBox*> boxes(QDialog& d) { return d.findChildren<QDoubleSpinBox*>(); }
  static void type(QDoubleSpinBox* box, const QString& text) {
    box->setFocus();
    // Selecting the old text makes the typed keys replace it rather than add to it.
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
};

TEST_F(RulesPrompts, EcadValuesStayOrderedWhileTyping) {
  std::pair<double, double> shown;
  when_shown([&](QDialog& d) {
    auto b = boxes(d);
    ASSERT_EQ(b.size(), 2);
    b[0]->setValue(5.0);
    b[1]->setValue(8.0);
    type(b[0], "10");
    // Read before OK is pressed, so the raised outer value is seen to come from the typing (5 and
    // 8 become 10 and 10), not from accepting.
    shown = {b[0]->value(), b[1]->value()};
    click(d, "OK");
  });
  const auto result = prompt.PromptForEcadValues();
  EXPECT_EQ(shown, std::pair(10.0, 10.0));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inner, 10.0);
  EXPECT_EQ(result->outer, 10.0);
  when_shown([&](QDialog& d) { click(d, "Cancel"); });
  EXPECT_FALSE(prompt.PromptForEcadValues());
}

TEST_F(RulesPrompts, CreepageValuesPerShownClass) {
  when_shown([&](QDialog& d) {
    auto b = boxes(d);
    ASSERT_EQ(b.size(), 2);
    type(b[1], "2");
    type(b[0], "3");  // I above IIIb raises IIIb
    click(d, "OK");
  });
  const auto result = prompt.PromptForCreepageValues({KestElectrics::I, KestElectrics::IIIb});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::unordered_map<KestElectrics::CtiClass, double>{{KestElectrics::I, 3.0},
                                                                          {KestElectrics::IIIb, 3.0}}));
  // Cancelling here still yields an engaged optional, unlike the ECAD and GALOP prompts, so a
  // caller has to look at whether the map is empty.
  when_shown([&](QDialog& d) { click(d, "Cancel"); });
  const auto cancelled = prompt.PromptForCreepageValues({KestElectrics::I});
  ASSERT_TRUE(cancelled);  // present but empty
  EXPECT_TRUE(cancelled->empty());
}

TEST_F(RulesPrompts, GalopValueAndComment) {
  struct Case {
    bool preset;
    bool accept;
  };
  // With the preset on, the check box is checked and locked; otherwise it is unchecked and can be
  // changed. The last case covers cancelling, which gives no result.
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{false, false}}) {
    bool enabled = true;
    when_shown([&](QDialog& d) {
      auto b = boxes(d);
      ASSERT_EQ(b.size(), 2);
      EXPECT_EQ(b[0]->value(), 10.0);
      EXPECT_EQ(b[1]->value(), 20.0);
      auto* all = d.findChild<QCheckBox*>();
      ASSERT_NE(all, nullptr);
      EXPECT_EQ(all->isChecked(), c.preset);
      enabled = all->isEnabled();
      // Only the second box changes, so accepting must return the untouched 10 together with 30.
      b[1]->setValue(30.0);
      click(d, c.accept ? "OK" : "Cancel");
    });
    const auto r = prompt.PromptForGalop(c.preset);
    EXPECT_EQ(enabled, !c.preset);
    ASSERT_EQ(r.has_value(), c.accept);
    if (r) {
      EXPECT_EQ(r->distance, (KestElectrics::GalopDistance{10.0, 30.0}));
      EXPECT_EQ(r->all_pairs, c.preset);
    }
  }
  when_shown([&](QDialog& d) {
    auto b = boxes(d);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0]->maximum(), 1000.0);
    b[0]->setValue(2.5);
    click(d, "OK");
  });
  EXPECT_EQ(prompt.PromptForValue(), std::optional(2.5));
  when_shown([&](QDialog& d) {
    auto* text = d.findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), "checked");
    click(d, "OK");
  });
  EXPECT_EQ(prompt.PromptForComment(L"checked"), L"checked");
}

TEST_F(RulesPrompts, GalopFrameFollowsTheContext) {
  QDoubleSpinBox clearance, creepage;
  clearance.setRange(0, 1000);
  creepage.setRange(0, 1000);
  // Set before the frame is built, because the checks below expect 4 and 6 in the boxes without an
  // explicit refresh.
  s.context().set_galop_distance({4.0, 6.0});
  GalopFrame frame(&clearance, &creepage, s.active);
  s.active.changed.connect(frame.refresh_slot);
  int changed = 0;
  KestEventSystem::Slot<void()> counter{[&] { ++changed; }};
  frame.galop_distance_changed.connect(counter);
  EXPECT_TRUE(frame.isHidden());  // no tagged pair
  EXPECT_EQ(clearance.value(), 4.0);
  EXPECT_EQ(creepage.value(), 6.0);
  // Each edit replaces its own half of the stored distance and keeps the other: {4, 6} becomes {5,
  // 6}, then {5, 7}.
  clearance.setValue(5.0);
  EXPECT_EQ(s.context().galop_distance(), (KestElectrics::GalopDistance{5.0, 6.0}));
  creepage.setValue(7.0);
  EXPECT_EQ(s.context().galop_distance(), (KestElectrics::GalopDistance{5.0, 7.0}));
  // One signal per edit. The counter is connected after construction, so the initial filling of
  // the boxes is not counted.
  EXPECT_EQ(changed, 2);
  s.context().set_galop_tag(AnalysisSession::A, AnalysisSession::B, true);
  frame.refresh();
  EXPECT_TRUE(frame.isVisible());
}

TEST_F(RulesPrompts, AppliedTablesList) {
  AppliedStandardTablesModel applied(s.active);
  // Row 0 is present even with no table loaded and is the current row while none is applied;
  // loaded tables follow in the order they were added.
  ASSERT_EQ(applied.rowCount(), 1);
  EXPECT_EQ(applied.index(0).data().toString(), "Custom Parameters");
  EXPECT_EQ(applied.current_table_index().row(), 0);
  s.active.get_standard_tables().add(QuorlitexCoreTest::small_table(), true);
  s.active.get_standard_tables().add(QuorlitexCoreTest::small_table(L"Other"), false);
  ASSERT_EQ(applied.rowCount(), 3);
  EXPECT_EQ(applied.index(1).data().toString(), "Small (From Session)");
  EXPECT_EQ(applied.index(2).data().toString(), "Other");
  applied.apply_table(applied.index(2));
  EXPECT_EQ(applied.current_table_index().row(), 2);
  // Applying a row also writes the table's values into the context, not just the current row.
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::B), 3.0);
  applied.apply_table(applied.index(0));
  EXPECT_EQ(applied.current_table_index().row(), 0);
  // A table that is no longer loaded: no row.
  applied.apply_table(applied.index(1));
  s.active.get_standard_tables().entries.clear();
  // The index is invalid rather than row 0, so a missing table is not mistaken for custom
  // parameters.
  EXPECT_FALSE(applied.current_table_index().isValid());
}

TEST_F(RulesPrompts, OuterCellSelectsTheEcadBlock) {
  KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
  const auto& nets = s.session().current_domain().electric_nets_const();
  ecad.set_entities({nets.entity(AnalysisSession::A)}, {nets.entity(AnalysisSession::B)});
  // Taken before the context is moved into the configuration, as it is needed afterwards to select
  // it.
  const auto uid = ecad.uid();
  s.session().current_domain().configs().front().add_context(std::move(ecad));
  s.session().m_session_view.select_context(uid);
  ContextDistanceRulesModel model(s.active, *resources);
  model.reset();
  ContextDistanceRulesSelectionModel selection(model, &model);
  // Selecting column 2 must bring in column 1 of the same row, while column 0 stays outside the
  // block.
  selection.select(model.index(0, 2), QItemSelectionModel::Select);
  EXPECT_TRUE(selection.isSelected(model.index(0, 1)));
  EXPECT_TRUE(selection.isSelected(model.index(0, 2)));
  EXPECT_FALSE(selection.isSelected(model.index(0, 0)));
  // NoUpdate leaves the selection alone, so this checks only the current index, which is
  // redirected from column 2 to column 1.
  selection.setCurrentIndex(model.index(0, 2), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(selection.currentIndex(), model.index(0, 1));
  // A spin box for a description that is no column.
  ContextDistanceRulesSpinBoxFactory spin_boxes(model, factory);
  // Holds a QString, which is not a column description; both this and a null pointer must give no
  // spin box.
  const std::any text = QString("x");
  EXPECT_EQ(spin_boxes.create_spin_box(nullptr, &text), nullptr);
  EXPECT_EQ(spin_boxes.create_spin_box(nullptr, nullptr), nullptr);
}

}  // namespace
