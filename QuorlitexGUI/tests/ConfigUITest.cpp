// The analysis panel as the factory builds it: its rows, its restrictions and its bundle.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLayout>
#include <QSettings>
#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextAdjustments.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextSelectors.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/FakeAltitudeMediator.h"
#include "QuorlitexGUI/tests/WidgetMoves.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;

// Builds the analysis panel with its real factory on a page of a tab widget and inspects the
// result through the page's layouts and child widgets. Some tests check the structure, which gains
// a row and a highlighted box once the configuration has two contexts, and that widgets are placed
// without detours. Others operate a row and watch the panel's signals and the session. The session
// must be prepared before create(), and the returned panel must be destroyed before another is
// built on the same page.
struct ConfigUITest : ::testing::Test {
  AnalysisSession s;
  quorlitex::testing::FakeAltitudeMediator mediator;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QTabWidget tabs;
  // Created without a parent; the tab widget takes ownership when the constructor adds it as a
  // tab.
  QWidget* page = new QWidget;
  QTemporaryDir dir;
  // Kept in the temporary directory so that a test run leaves the user's own settings alone. `dir`
  // must be declared first, because the path is taken from it.
  QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
  FileDialog file_dialog{&main, settings, dir.path()};
  ConfigUIFactory ui_factory{tabs, *page, factory, *resources, mediator, s.active, file_dialog};

  // The page is put at index 2 between placeholder tabs and made current, so the panel is built on
  // the tab that is showing.
  ConfigUITest() {
    tabs.addTab(new QWidget, "meta");
    tabs.addTab(new QWidget, "nets");
    tabs.addTab(page, "analysis");
    tabs.addTab(new QWidget, "results");
    tabs.setCurrentIndex(2);
  }
  // The write handle is released when the method returns, which notifies listeners of the new
  // context.
  void add_context() {
    auto w = s.active.write();
    w->current_domain().configs().front().add_context(
        KestElectrics::Context(L"Second", KestElectrics::Context::StandardTable));
  }
  // Valid once a panel has been created. The page's first item is the configuration frame; in it,
  // item 0 holds the selector and item 1 the context part returned here.
  QWidget* context_frame() {
    QLayout* top = page->layout();
    QWidget* frame = top->itemAt(0)->widget();
    return frame->layout()->itemAt(1)->widget();
  }
};

TEST_F(ConfigUITest, OneContextGivesNoContextRow) {
  auto ui = ui_factory.create();
  // The factory refers to a panel under construction only while create() runs.
  EXPECT_EQ(ui_factory.building(), nullptr);
  EXPECT_EQ(ui->parent(), page);
  ASSERT_EQ(page->layout(), ui->top_layout());
  ASSERT_EQ(ui->top_layout()->count(), 2);
  EXPECT_NE(dynamic_cast<ConfigSelector*>(page->layout()->itemAt(0)->widget()->layout()->itemAt(0)->widget()),
            nullptr);
  EXPECT_EQ(page->findChild<ContextSelector*>(), nullptr);
  // With one context the frame is plain; the group box appears from the second context on.
  EXPECT_EQ(dynamic_cast<QGroupBox*>(context_frame()), nullptr);
  auto* compute = dynamic_cast<ComputeFrame*>(ui->top_layout()->itemAt(1)->widget());
  ASSERT_NE(compute, nullptr);
  // The page is never shown, so isVisible() would be false for its widgets in any case. isHidden()
  // tells that this frame was hidden explicitly.
  EXPECT_TRUE(compute->isHidden());
}

TEST_F(ConfigUITest, TwoContextsPutTheContextRowFirstInAHighlightedBox) {
  add_context();
  auto ui = ui_factory.create();
  auto* box = dynamic_cast<QGroupBox*>(context_frame());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->title().isEmpty());
  // A dynamic property that was never set reads as invalid, so this proves that the box was
  // marked.
  EXPECT_TRUE(box->property("DesignGuideline").isValid());
  // Three rows: the context selector at 0, the rules box at 1 and the adjustments at 2.
  ASSERT_EQ(box->layout()->count(), 3);
  EXPECT_NE(dynamic_cast<ContextSelector*>(box->layout()->itemAt(0)->widget()), nullptr);
  EXPECT_NE(dynamic_cast<ContextAdjustmentsGroupBox*>(box->layout()->itemAt(2)->widget()), nullptr);
}

// The panel is placed from the page down, each frame before it is filled: every row and the
// rules table move once, into their final place, and stand where they always did.
TEST_F(ConfigUITest, EveryRowMovesOnceIntoItsPlace) {
  // The case with one context has to come first, because the context added for the second round
  // stays in the session.
  for (const bool two_contexts : {false, true}) {
    SCOPED_TRACE(two_contexts ? "two contexts" : "one context");
    if (two_contexts) add_context();
    test::WidgetMoves counter;
    // Installed on the application, the filter sees the events of all widgets. It is removed right
    // after create(), so later moves are not counted.
    qApp->installEventFilter(&counter);
    auto ui = ui_factory.create();
    qApp->removeEventFilter(&counter);
    QWidget* context = context_frame();
    // The context row, when present, shifts the rules box from index 0 to 1 and the adjustments
    // from 1 to 2.
    const int first = two_contexts ? 1 : 0;
    ASSERT_EQ(context->layout()->count(), first + 2);
    QWidget* rules_box = context->layout()->itemAt(first)->widget();
    ASSERT_NE(dynamic_cast<QGroupBox*>(rules_box), nullptr);
    ASSERT_EQ(rules_box->layout()->count(), 4);
    auto* rules = dynamic_cast<ContextDistanceRulesTreeView*>(rules_box->layout()->itemAt(2)->widget());
    ASSERT_NE(rules, nullptr);
    auto* adjustments = dynamic_cast<ContextAdjustmentsGroupBox*>(context->layout()->itemAt(first + 1)->widget());
    ASSERT_NE(adjustments, nullptr);
    EXPECT_FALSE(rules->styleSheet().isEmpty());
    // Five fixed widgets; the two combo boxes make seven, and the context row of the second round
    // makes eight.
    std::vector<QWidget*> moved{rules, adjustments, rules_box->layout()->itemAt(0)->widget(),
                                rules_box->layout()->itemAt(1)->widget(), rules_box->layout()->itemAt(3)->widget()};
    for (QComboBox* combo : rules_box->findChildren<QComboBox*>()) moved.push_back(combo);
    if (two_contexts) moved.push_back(context->layout()->itemAt(0)->widget());
    EXPECT_EQ(moved.size(), two_contexts ? 8u : 7u);  // the two combo boxes of the rules box
    for (QWidget* w : moved) {
      // Two moves would mean that the widget was first given a temporary parent and then its final
      // one; none would mean that it was never placed.
      EXPECT_EQ(counter.moves[w], 1) << w->metaObject()->className();
      EXPECT_TRUE(context->isAncestorOf(w));
    }
    // Clears the page, so the next round builds on it anew and context_frame() finds that round's
    // frame.
    ui.reset();
  }
}

// Destroying the panel has to remove its layout as well as its widgets, since a Qt widget that
// still has a layout does not accept another.
TEST_F(ConfigUITest, DestroyingThePanelEmptiesThePageForTheNext) {
  auto ui = ui_factory.create();
  EXPECT_NE(page->findChild<ContextAdjustmentsGroupBox*>(), nullptr);
  ui.reset();
  EXPECT_EQ(page->layout(), nullptr);
  EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
  s.active.write();  // no dangling listener is left on the session
  ui = ui_factory.create();
  EXPECT_NE(page->findChild<ContextAdjustmentsGroupBox*>(), nullptr);
  EXPECT_NE(page->findChild<ContextDistanceRulesTreeView*>(), nullptr);
}

TEST_F(ConfigUITest, RowsSpeakThroughTheBundle) {
  auto ui = ui_factory.create();
  int changed = 0, tables = 0;
  ui->config_changed.connect([&] { ++changed; });
  ui->standard_tables_requested.connect([&] { ++tables; });
  // The correction editor has exactly one slot; without it the request fails loudly.
  EXPECT_THROW(ui->altitude_correction_requested.emit(KestElectrics::AltitudeCorrection(), false),
               KestEventSystem::NoSlotConnected);

  auto* adjustments = page->findChild<ContextAdjustmentsGroupBox*>();
  ASSERT_NE(adjustments, nullptr);
  // Ticking the box writes to the selected context and is reported by the panel as exactly one
  // change.
  adjustments->widgets().groove_check->setChecked(true);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(s.context().reduce_groove_width());

  auto* table_row = page->findChild<StandardTableSelector*>();
  ASSERT_NE(table_row, nullptr);
  // Emits the signal directly instead of calling click(), which would do nothing on a disabled
  // button.
  table_row->findChild<QToolButton*>()->clicked();
  EXPECT_EQ(tables, 1);

  // The library's change reaches the adjustments box's list.
  mediator.list.push_back(KestElectrics::AltitudeCorrection(L"/lib/high.alt", {KestElectrics::Altitude(2000, 1.1)}));
  // The signal carries no data, so the mediator's list has to be extended before it is emitted.
  ui->altitude_corrections_changed.emit();
  EXPECT_EQ(adjustments->model().rowCount(), 2);
}

// The spin boxes, the table choice and the altitude choice are disabled, whereas the tolerance
// field is merely read-only.
TEST_F(ConfigUITest, ThisBuildRestrictsTheEditingRows) {
  auto ui = ui_factory.create();
  auto* galop = page->findChild<GalopFrame*>();
  ASSERT_NE(galop, nullptr);
  const auto spin_boxes = galop->findChildren<QDoubleSpinBox*>();
  ASSERT_EQ(spin_boxes.size(), 2);
  for (QDoubleSpinBox* box : spin_boxes) EXPECT_FALSE(box->isEnabled());
  auto* table_row = page->findChild<StandardTableSelector*>();
  EXPECT_FALSE(table_row->findChild<QComboBox*>()->isEnabled());
  auto* adjustments = page->findChild<ContextAdjustmentsGroupBox*>();
  EXPECT_FALSE(adjustments->widgets().altitude->isEnabled());
  EXPECT_TRUE(adjustments->widgets().tolerance->isReadOnly());
  // The rules view refreshes before the source row on the same notification.
  auto* view = page->findChild<ContextDistanceRulesTreeView*>();
  auto* source = page->findChild<SourceSelector*>();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(source, nullptr);
  // A slot with a lower order is called earlier on the same signal.
  EXPECT_LT(view->refresh_slot.order, source->session_slot.order);
}

}  // namespace

namespace {

// Switching the configuration in the selector row is a configuration change of the panel.
TEST_F(ConfigUITest, SwitchingTheConfigurationIsAConfigurationChange) {
  {
    // The scope releases the handle before the panel is created, so the selector starts out with
    // two rows.
    auto w = s.active.write();
    w->current_domain().configs().emplace_back(L"Second");
  }
  auto ui = ui_factory.create();
  int changed = 0;
  ui->config_changed.connect([&] { ++changed; });
  ConfigSelector* selector = nullptr;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<ConfigSelector*>(w)) selector = found;
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->combo_box()->count(), 2);
  selector->combo_box()->setCurrentIndex(1);
  EXPECT_EQ(changed, 1);
  // The second configuration in the list, matching row 1 chosen above; this confirms that the
  // session was switched and not just the combo box.
  EXPECT_EQ(s.session().m_session_view.get_selected_config(),
            std::next(s.session().current_domain().configs().begin())->uid());
}

}  // namespace
