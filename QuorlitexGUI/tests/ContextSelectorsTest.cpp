// The context, standard-table and source rows: what they show and what a choice writes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextSelectors.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;

// Hands out a colour the test can change between refreshes. It has no default here, so a test sets
// it before building a row.
struct SourceColorOptions : QuorlitexCore::OptionsAccess {
  KestUtil::Color color;
  KestUtil::Color get_source_color() const override { return color; }
};

// Provides a session, a factory and four tabs with index 2 in front, the tab on which the context
// row refreshes. Rows are locals of the tests, so they are destroyed before the tabs and the
// session they refer to.
struct ContextSelectorsTest : ::testing::Test {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QTabWidget tabs;

  ContextSelectorsTest() {
    // addTab hands the new page over to the tab widget, which deletes it.
    for (int i = 0; i < 4; ++i) tabs.addTab(new QWidget, QString::number(i));
    tabs.setCurrentIndex(2);
  }
  // Two more contexts after the first.
  void add_contexts() {
    auto w = s.active.write();
    // Both are appended, so the existing context keeps position 0 and the new ones take 1 and 2.
    // The write handle notifies when it goes out of scope.
    auto& config = w->current_domain().configs().front();
    config.add_context(KestElectrics::Context(L"Second", KestElectrics::Context::StandardTable));
    config.add_context(KestElectrics::Context(L"Third", KestElectrics::Context::Ecad));
  }
};

TEST_F(ContextSelectorsTest, ContextArrowsFollowThePosition) {
  add_contexts();
  std::unique_ptr<ContextSelector> row(create_context_selector(tabs, s.active, factory));
  // isVisible is true only for a widget whose ancestors are shown too, so without this the arrow
  // checks below would fail on each row.
  row->show();
  auto* combo = row->findChild<QComboBox*>();
  const auto buttons = row->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 3);
  // The buttons carry no names, so they are told apart by the order in which findChildren returns
  // them; a change of that order in the row breaks these three lines.
  QToolButton* previous = buttons[0];
  QToolButton* import = buttons[1];
  QToolButton* next = buttons[2];
  EXPECT_FALSE(import->isVisible());
  // The returned handle is a temporary that ends with this statement, which is enough to notify.
  s.active.write();  // a notification runs the refresh
  ASSERT_EQ(combo->count(), 3);
  struct Case {
    int row;
    bool previous, next;
  };
  // Starts with 1 because the combo already stands on 0, and setting the same index again would
  // signal no change. The middle row shows both arrows, the last only previous, the first only
  // next.
  for (const Case c : {Case{1, true, true}, Case{2, true, false}, Case{0, false, true}}) {
    combo->setCurrentIndex(c.row);  // selects the context in the session, which notifies
    EXPECT_EQ(s.active.read().m_session_view.get_workflow_selection().context,
              s.session().current_domain().configs().front().contexts()[static_cast<std::size_t>(c.row)].uid())
        << c.row;
    EXPECT_EQ(previous->isVisible(), c.previous) << c.row;
    EXPECT_EQ(next->isVisible(), c.next) << c.row;
  }
  // Next on the last and previous on the first keep the index.
  combo->setCurrentIndex(2);
  // Emits the signal directly, since the arrow is hidden on this row and a user could not press
  // it; the handler must still hold the index at the end of the list.
  next->clicked();
  EXPECT_EQ(combo->currentIndex(), 2);
  combo->setCurrentIndex(0);
  previous->clicked();
  EXPECT_EQ(combo->currentIndex(), 0);
  next->clicked();
  EXPECT_EQ(combo->currentIndex(), 1);

  // The import menu: rule sets of the configuration style for the first context, of the
  // layout tools for any other.
  QMenu first;
  combo->setCurrentIndex(0);
  row->fill_import_menu(first);
  EXPECT_EQ(first.actions().size(), 5);  // four entries and a separator
  QMenu other;
  combo->setCurrentIndex(2);
  row->fill_import_menu(other);
  ASSERT_EQ(other.actions().size(), 4);
  EXPECT_EQ(other.actions()[3]->text(), "Apply Rule Set from Cadence Worksheet (CSV)");
}

TEST_F(ContextSelectorsTest, ContextRowSkipsItsRefreshOnAnotherTab) {
  add_contexts();
  std::unique_ptr<ContextSelector> row(create_context_selector(tabs, s.active, factory));
  auto* combo = row->findChild<QComboBox*>();
  // Leaves tab 2 before the write, so the notification at the end of the block finds another tab
  // in front and the combo stays on 0, although the session already has the third context.
  tabs.setCurrentIndex(1);
  {
    auto w = s.active.write();
    w->m_session_view.select_context(w->current_domain().configs().front().contexts()[2].uid());
  }
  EXPECT_EQ(combo->currentIndex(), 0);
  tabs.setCurrentIndex(2);
  // The write changes nothing; its notification now meets the right tab, and the row catches up
  // with the choice it missed.
  s.active.write();
  EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(ContextSelectorsTest, StandardTableRowShowsTheAppliedTable) {
  std::unique_ptr<StandardTableSelector> row(create_standard_table_selector(s.active, factory));
  auto* combo = row->findChild<QComboBox*>();
  auto* editor = row->findChild<QToolButton*>();
  int requested = 0;
  row->editor_requested.connect([&] { ++requested; });
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(combo->currentText(), "Custom Parameters");
  s.active.write();
  EXPECT_FALSE(editor->isEnabled());
  s.apply_table();
  s.active.write();
  // Index 0 is the entry for no table, so the first applied table stands at 1.
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_TRUE(editor->isEnabled());
  // A combo left with blocked signals would swallow the next choice of the user without a trace.
  EXPECT_FALSE(combo->signalsBlocked());
  // Unlike emitting clicked, click does nothing on a disabled button, so the count also proves
  // that the button is enabled.
  editor->click();
  EXPECT_EQ(requested, 1);
}

TEST_F(ContextSelectorsTest, SourceRowSelectsAndColours) {
  SourceColorOptions options;
  options.color = KestUtil::Color(1.0f, 0.5f, 0.0f, 0.3f);
  auto model = std::make_unique<AvailableSourcesModel>(s.active, *resources);
  auto* combo = new QComboBox;
  // Set while the unique_ptr still holds the model; the combo does not own it, and the row takes
  // it over two lines on.
  combo->setModel(model.get());
  auto* swatch = new QFrame;
  SourceSelector row(&tabs, std::move(model), swatch, combo, options, KestEventSystem::Slot<void()>::default_order);
  // Makes the row the parent of both widgets, so they are deleted with it.
  combo->setParent(&row);
  swatch->setParent(&row);
  // The option's alpha of 0.3 is not taken over: the source colour is opaque.
  EXPECT_EQ(row.source_color().a, 1.0f);
  // The green of 0.5 gives 127.5 of 255 and is cut to 127, which is 7f.
  EXPECT_EQ(swatch->styleSheet(), "background-color:#ff7f00;border-right: 1px solid rgb(200, 200, 200);");
  EXPECT_TRUE(row.styleSheet().startsWith("QGroupBox {border-radius: 0;"));

  // A new colour shows at the next refresh; one out of range is refused.
  options.color = KestUtil::Color(0.0f, 0.0f, 1.0f, 1.0f);
  // A changed option notifies nobody, so the refresh is called by hand.
  row.refresh();
  EXPECT_EQ(swatch->styleSheet(), "background-color:#0000ff;border-right: 1px solid rgb(200, 200, 200);");
  EXPECT_TRUE(combo->styleSheet().isEmpty());  // the model gives no foreground colour
  options.color.g = 1.5f;
  EXPECT_THROW(row.refresh(), std::invalid_argument);
  QComboBox spare_combo;
  QFrame spare_swatch;
  EXPECT_THROW(SourceSelector(&tabs, std::make_unique<AvailableSourcesModel>(s.active, *resources), &spare_swatch,
                              &spare_combo, options, 0),
               std::invalid_argument);
}

TEST_F(ContextSelectorsTest, ChoosingASourceWritesAndAnnouncesIt) {
  {
    const auto& nets = s.session().current_domain().electric_nets();
    // Two sources make two entries in the combo. The change goes past the write handle, so the
    // empty write below is needed to bring them into the row.
    s.context().set_entities({nets.entity(AnalysisSession::A), nets.entity(AnalysisSession::C)},
                             {nets.entity(AnalysisSession::B)});
  }
  std::unique_ptr<SourceSelector> row(create_source_selector(tabs, s.active, factory, ~std::uint64_t{0}));
  auto* combo = row->findChild<QComboBox*>();
  std::vector<KestElectrics::ElectricEntityId> announced;
  row->source_changed.connect([&](const KestElectrics::ElectricEntityId& id) { announced.push_back(id); });
  s.active.write();
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(combo->toolTip(), combo->itemData(0, Qt::ToolTipRole).toString());
  EXPECT_TRUE(row->title().isEmpty());
  // The choice must be stored in the session and announced exactly once, although the write it
  // causes refreshes the row again; the combo must also stay on the chosen entry after that
  // refresh.
  combo->setCurrentIndex(1);
  const auto source = s.active.read().m_session_view.get_workflow_selection().source;
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(*source, AnalysisSession::C);
  EXPECT_EQ(announced, std::vector<KestElectrics::ElectricEntityId>{AnalysisSession::C});
  EXPECT_EQ(combo->currentIndex(), 1);
}

}  // namespace
