// The configuration row: its list model over the selected domain and the selector's handlers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QSettings>
#include <QToolButton>

#include <memory>
#include <optional>
#include <string>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigNamePrompt.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Domains/Domain.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;

struct ScriptedPrompt : ConfigNamePrompt {
  NewConfiguration next_configuration;
  std::wstring next_name;
  NewConfiguration PromptForNewConfiguration() override { return next_configuration; }
  std::wstring PromptForNewName() override { return next_name; }
};

struct CountingIO : ConfigIO {
  // Points to the fixture's counter, because the selector takes ownership of this object and the
  // test keeps no pointer to it.
  int* applied;
  explicit CountingIO(int* a) : applied(a) {}
  void fill_configuration_menu(QMenu&) override {}
  void fill_mcad_rule_set_menu(QMenu&) override {}
  void fill_ecad_rule_set_menu(QMenu&) override {}
  // The comma operator counts the call and then returns false, so the import is seen to be
  // requested but reports that nothing was applied.
  bool apply_configuration_from_session() override { return ++*applied, false; }
};

struct ConfigSelectorTest : ::testing::Test {
  AnalysisSession s;
  // Null until build() has run; afterwards it points into the selector, which owns the prompt.
  ScriptedPrompt* prompt = nullptr;
  int applied = 0;
  int changed = 0;
  int notifications = 0;
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};
  // Declared last and so destroyed first, while the session and the counters its signal handler
  // writes to still exist.
  std::unique_ptr<ConfigSelector> selector;

  ConfigSelectorTest() {
    s.session().current_domain().configs().emplace_back(L"Second");
    s.active.changed.connect(counter);
  }
  // Mode 0 lists all configurations of the domain, mode 1 just those with results. Call it after
  // preparing the session, and before using prompt or selector.
  void build(int mode = 0) {
    auto p = std::make_unique<ScriptedPrompt>();
    // Kept before ownership moves to the selector, so that tests can still script the answers.
    prompt = p.get();
    selector = std::make_unique<ConfigSelector>(
        std::make_unique<AvailableConfigsModel>(s.active, mode, nullptr), new QComboBox,
        new QToolButton, new QToolButton, new QToolButton, new QToolButton, std::move(p),
        std::make_unique<CountingIO>(&applied));
    // Child widgets of the selector, so they go with it.
    for (QWidget* w : std::initializer_list<QWidget*>{selector->combo_box(), selector->add_button(),
                                                      selector->remove_button(), selector->edit_button(),
                                                      selector->import_button()})
      w->setParent(selector.get());
    // Connected by hand, since the selector follows later writes to the session through this slot.
    // The combo box would otherwise keep its old rows after a change made outside the selector.
    s.active.changed.connect(selector->session_slot);
    selector->changed.connect([this] { ++changed; });
  }
  QComboBox* combo() { return selector->combo_box(); }
  std::optional<KestElectrics::ConfigUid> selected() const {
    return s.active.read().m_session_view.get_config_selection().config;
  }
  std::wstring name_of(int row) { return combo()->itemText(row).toStdWString(); }
};

TEST_F(ConfigSelectorTest, ListsTheDomainsConfigurationsAndFollowsTheSelection) {
  build();
  ASSERT_EQ(combo()->count(), 2);
  EXPECT_EQ(name_of(0), L"Configuration");
  EXPECT_EQ(name_of(1), L"Second");
  EXPECT_EQ(combo()->currentIndex(), 0);
  EXPECT_TRUE(selector->remove_button()->isEnabled());
  // Neither an unsupported role nor a row past the end is an error; both give an invalid value.
  EXPECT_FALSE(selector->model().data(selector->model().index(0), Qt::ToolTipRole).isValid());
  EXPECT_FALSE(selector->model().data(selector->model().index(5), Qt::DisplayRole).isValid());

  // Discards what was counted during setup, so the check below sees the switch alone.
  notifications = 0;
  combo()->setCurrentIndex(1);
  EXPECT_EQ(selected(), s.session().current_domain().configs().back().uid());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(notifications, 1);  // one release, however many handles nest inside
  EXPECT_EQ(combo()->currentIndex(), 1);

  // A refresh that moves the index does not switch.
  { s.active.write()->m_session_view.select_config(s.config_uid); }
  EXPECT_EQ(combo()->currentIndex(), 0);
  EXPECT_EQ(changed, 1);
}

// The stored selection is emptied before the selector is built, so its first fill must already
// cope with having no domain.
TEST_F(ConfigSelectorTest, WithoutSelectedDomainTheListIsEmpty) {
  { s.active.write()->m_session_view.set_stored_selection({}); }
  build();
  EXPECT_EQ(combo()->count(), 0);
  EXPECT_FALSE(selector->remove_button()->isEnabled());
  notifications = 0;
  // With no domain there is nothing to act on: row 0 and the negative row are both ignored, and no
  // notification is sent.
  selector->model().switch_config(0);
  selector->model().remove_configuration(0);
  selector->model().rename_configuration(-1, L"X");
  EXPECT_EQ(notifications, 0);
}

TEST_F(ConfigSelectorTest, AddCopiesAndSelectsAndAnEmptyNameDoesNothing) {
  build();
  // An empty name is also what a cancelled prompt returns, so nothing may be added and no change
  // signalled.
  prompt->next_configuration = {L"", std::nullopt};
  selector->add_button()->click();
  EXPECT_EQ(combo()->count(), 2);
  EXPECT_EQ(changed, 0);

  // The configuration to copy from is given by name. The new one is appended, which makes it row 2
  // after the two existing ones, and becomes selected; its single context, "Context", comes from
  // the original.
  prompt->next_configuration = {L"Copy", L"Configuration"};
  selector->add_button()->click();
  ASSERT_EQ(combo()->count(), 3);
  EXPECT_EQ(name_of(2), L"Copy");
  EXPECT_EQ(combo()->currentIndex(), 2);
  EXPECT_EQ(changed, 1);
  const auto& copy = s.session().current_domain().configs().back();
  EXPECT_EQ(selected(), copy.uid());
  ASSERT_EQ(copy.contexts().size(), 1u);
  EXPECT_EQ(copy.contexts().front().name(), L"Context");
}

TEST_F(ConfigSelectorTest, RemovingTheLastButOneDisablesRemove) {
  build();
  // Removes the selected first row. "Second" moves up to row 0 and becomes the selection, which
  // counts as a change, and the button is disabled because the last configuration has to stay.
  selector->remove_button()->click();
  EXPECT_EQ(combo()->count(), 1);
  EXPECT_EQ(name_of(0), L"Second");
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(selector->remove_button()->isEnabled());
  EXPECT_EQ(selected(), s.session().current_domain().configs().front().uid());
}

TEST_F(ConfigSelectorTest, RenameKeepsTheSelectionAndShowsTheName) {
  build();
  // An empty name leaves the configuration as it was, just as when adding.
  prompt->next_name = L"";
  selector->edit_button()->click();
  EXPECT_EQ(name_of(0), L"Configuration");
  prompt->next_name = L"Renamed";
  selector->edit_button()->click();
  EXPECT_EQ(name_of(0), L"Renamed");
  EXPECT_EQ(selected(), s.config_uid);
  // The same configuration stays selected under its new name, so renaming is not signalled as a
  // change.
  EXPECT_EQ(changed, 0);
}

TEST_F(ConfigSelectorTest, ResultsOnlyModeListsConfigurationsWithResults) {
  build(1);
  EXPECT_EQ(combo()->count(), 0);
  {
    // Naming the key is enough: the access creates an entry for the domain and its last
    // configuration, and the entry's presence makes "Second" appear. The block ends the handle's
    // life, and the release refreshes the list before the rows are counted.
    auto w = s.active.write();
    w->m_computation_results[{s.domain_uid, s.session().current_domain().configs().back().uid()}];
  }
  ASSERT_EQ(combo()->count(), 1);
  EXPECT_EQ(name_of(0), L"Second");
}

// When the context is of the Ecad kind, the import button has one action: its tooltip names it and
// a click calls the import directly, with no menu in between.
TEST_F(ConfigSelectorTest, ImportWithAnEcadContextAppliesAtOnce) {
  s.session().current_domain().configs().front().add_context(
      KestElectrics::Context(L"PCB", KestElectrics::Context::Ecad));
  build();
  EXPECT_EQ(selector->import_button()->toolTip(), "Apply Configuration from Quorlitex Session");
  selector->import_button()->click();
  EXPECT_EQ(applied, 1);
}

// Built without services, the object still lists its entries, but they are greyed out, and
// applying returns false with one logged message. The empty texts stand for separators.
TEST(ConfigIOImplTest, EntriesAreListedDisabledAndApplyingFails) {
  ConfigIOImpl io;
  struct Case {
    void (ConfigIOImpl::*fill)(QMenu&);
    std::vector<QString> texts;
  };
  const Case cases[] = {
      {&ConfigIOImpl::fill_configuration_menu,
       {"Apply Configuration from Quorlitex Session", "Apply Configuration from Excel",
        "Apply Configuration from Zuken (MTX/MTRX)", "", "Export Configuration to Excel"}},
      {&ConfigIOImpl::fill_mcad_rule_set_menu,
       {"Apply Rule Set from Quorlitex Session", "Apply Rule Set from Excel",
        "Apply Rule Set from Zuken (MTX/MTRX)", "", "Export Rule Set to Excel"}},
      {&ConfigIOImpl::fill_ecad_rule_set_menu,
       {"Apply Rule Set from Zuken (MTX/MTRX)", "Apply Rule Set from Mentor (CSV)",
        "Apply Rule Set from Altium (ASCII PcbDoc)", "Apply Rule Set from Cadence Worksheet (CSV)"}},
  };
  for (const Case& c : cases) {
    QMenu menu;
    (io.*c.fill)(menu);
    const auto actions = menu.actions();
    // Stops here on a different count, because the loop indexes the expected texts by action.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(c.texts.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i]->text(), c.texts[i]);
      // Qt reports a separator as enabled by default, so separators are left out of the check.
      EXPECT_FALSE(actions[i]->isEnabled() && !actions[i]->isSeparator());
    }
  }
  // Recording starts after the menus have been filled, so the one expected message comes from the
  // apply call.
  quorlitex::testing::ScopedRecordingLogger log({L"Quorlitex"});
  EXPECT_FALSE(io.apply_configuration_from_session());
  ASSERT_EQ(log->texts().size(), 1u);
  EXPECT_EQ(log->texts()[0], L"Applying a configuration from a session file needs an open session");
}

// With the session, the widget factory and the file dialog, every entry is enabled: sessions,
// spreadsheets and the rule files of PCB design tools.
TEST(ConfigIOImplTest, EveryEntryIsEnabledWithServices) {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QSettings settings(QStringLiteral("QuorlitexTest"), QStringLiteral("ConfigIOImpl"));
  FileDialog files(&main, settings, QString());
  ConfigIOImpl io(s.active, factory, files);
  struct Case {
    void (ConfigIOImpl::*fill)(QMenu&);
    std::vector<bool> enabled;  // per action, separators included
  };
  const Case cases[] = {
      {&ConfigIOImpl::fill_configuration_menu, {true, true, true, false, true}},
      {&ConfigIOImpl::fill_mcad_rule_set_menu, {true, true, true, false, true}},
      {&ConfigIOImpl::fill_ecad_rule_set_menu, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    QMenu menu;
    (io.*c.fill)(menu);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(c.enabled.size()));
    // Separators are expected as false although Qt reports them enabled: in the first menu that is
    // index 3, between the three imports and the export.
    for (qsizetype i = 0; i < actions.size(); ++i)
      EXPECT_EQ(actions[i]->isEnabled() && !actions[i]->isSeparator(), c.enabled[static_cast<std::size_t>(i)]) << i;
  }
}

}  // namespace
