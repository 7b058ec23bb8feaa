// The configuration name dialogs, the context and source lists and the value frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigNamePrompt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ValueFrames.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "foundation/events/Signal.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;

// Checks the name dialogs, the context and source lists and the value frames against a prepared
// session. The dialog tests arm a timer first and then call the prompt, which blocks while the
// timer's callback plays the user inside the open dialog. The list tests change the session,
// sometimes through a write handle and sometimes directly, and compare what the models answer
// afterwards. The frame tests set one spin box and read what the frame did to the others. The
// fixture's members stand in order of dependence: the factory refers to the main widget, resources
// and checker declared above it, and the prompt to the factory.
struct ConfigPrompts : ::testing::Test {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  ConfigNamePromptQT prompt{s.active, factory};

  // Does `inside` with the open dialog once it runs; closes it if still open.
  void when_shown(std::function<void(QDialog&)> inside) {
    // A zero timer fires once an event loop runs, here the modal dialog's own, so this must be
    // called before the prompt. `inside` is captured by value because the timer fires after
    // when_shown has returned.
    QTimer::singleShot(0, [inside] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      inside(*d);
      // A failed ASSERT in `inside` leaves just that callback, so this line still runs and ends
      // the dialog; otherwise the blocked prompt call would not return.
      if (d->isVisible()) d->reject();
    });
  }
  static QPushButton* button(QDialog& d, const QString& text) {
    for (auto* b : d.findChildren<QPushButton*>())
      if (b->text() == text) return b;
    // Null when no button bears exactly this text; the match is case-sensitive.
    return nullptr;
  }
};

TEST_F(ConfigPrompts, NewConfiguration) {
  // With this second configuration the copy box has three rows: blank, "Configuration" and
  // "Second".
  s.session().current_domain().configs().emplace_back(L"Second");
  struct Case {
    const char* name;
    QString text;
    // Row in the copy box, where row 0 is the blank entry. Row 0 therefore yields no copy source
    // and row 2 yields "Second".
    int copy_row;
    bool accept;
    std::wstring expected_name;
    std::optional<std::wstring> expected_copy;
  };
  const std::vector<Case> cases = {
      {"copy left empty", "Mine", 0, true, L"Mine", std::nullopt},
      {"copy from the second", "Mine", 2, true, L"Mine", L"Second"},
      {"cancelled", "Mine", 1, false, L"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts as true, so the check after the prompt fails if the dialog never opened and the
    // callback never ran.
    bool ok_enabled_when_empty = true;
    // Capturing the loop's locals by reference works because the callback runs inside the prompt
    // call below, while they are still alive.
    when_shown([&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), " ");
      auto* name = d.findChild<QLineEdit*>();
      auto* copy = d.findChild<QComboBox*>();
      ASSERT_TRUE(name && copy);
      EXPECT_EQ(name->text(), "New Configuration");
      ASSERT_EQ(copy->count(), 3);
      EXPECT_EQ(copy->itemText(0), "");
      EXPECT_EQ(copy->itemText(1), "Configuration");
      name->clear();
      // Read between clearing the name and typing the new one, the one moment at which the field
      // is empty.
      ok_enabled_when_empty = button(d, "OK")->isEnabled();
      name->setText(c.text);
      copy->setCurrentIndex(c.copy_row);
      (c.accept ? button(d, "OK") : button(d, "Cancel"))->click();
    });
    // Blocks until the callback has clicked a button. In the cancelled case "Mine" was typed and
    // row 1 chosen, yet the result carries an empty name and no copy source.
    const auto result = prompt.PromptForNewConfiguration();
    EXPECT_FALSE(ok_enabled_when_empty) << c.name;
    EXPECT_EQ(result.name, c.expected_name) << c.name;
    EXPECT_EQ(result.copy_from, c.expected_copy) << c.name;
  }
}

// The dialog opens with the current name and OK disabled. OK needs a name that is neither empty
// nor equal to the current one; the comparison is case-sensitive, so "configuration" is accepted
// where "Configuration" is not.
TEST_F(ConfigPrompts, NewName) {
  struct Case {
    QString text;
    bool ok_enabled;
    std::wstring result;
  };
  const std::vector<Case> cases = {
      {"Renamed", true, L"Renamed"},
      {"Configuration", false, L""},  // the current name again
      {"configuration", true, L"configuration"},
      {"", false, L""},
  };
  for (const Case& c : cases) {
    bool enabled = false;
    // True until the callback has run, so a dialog that never opened fails the check below.
    bool enabled_at_start = true;
    when_shown([&](QDialog& d) {
      auto* name = d.findChild<QLineEdit*>();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), "Configuration");
      enabled_at_start = button(d, "OK")->isEnabled();
      // The field already holds "Configuration", and setting the same text again would signal no
      // change. Going through "x" makes each case a real edit: OK is enabled for "x" and must be
      // disabled again for the current name.
      name->setText("x");
      name->setText(c.text);
      enabled = button(d, "OK")->isEnabled();
      // With OK disabled the dialog is left open, and when_shown rejects it, which gives the empty
      // result expected for those cases.
      if (enabled) button(d, "OK")->click();
    });
    EXPECT_EQ(prompt.PromptForNewName(), c.result) << c.text.toStdString();
    EXPECT_FALSE(enabled_at_start);
    EXPECT_EQ(enabled, c.ok_enabled) << c.text.toStdString();
  }
  // Without a configuration nothing is shown.
  s.session().m_session_view.clear_selection();
  // No callback is armed here, so a dialog opened by mistake would block the test instead of
  // returning.
  EXPECT_EQ(prompt.PromptForNewName(), L"");
}

TEST_F(ConfigPrompts, ContextAndSourceLists) {
  int notified = 0;
  KestEventSystem::Slot<void()> counter{[&] { ++notified; }, 10};
  s.active.changed.connect(counter);
  ConfigTabContextsModel contexts(s.active);
  AvailableSourcesModel sources(s.active, *resources);

  KestElectrics::Context second(L"Second", KestElectrics::Context::StandardTable);
  const auto& nets = s.session().current_domain().electric_nets_const();
  second.set_entities({nets.entity(AnalysisSession::B)}, {nets.entity(AnalysisSession::C)});
  // The context is added straight to the session without a handle, so no notification goes out.
  // The model must still report two rows at once, and the count of 1 after the first selection
  // confirms that nothing was announced before.
  s.session().current_domain().configs().front().add_context(std::move(second));
  ASSERT_EQ(contexts.rowCount(), 2);
  EXPECT_EQ(contexts.index(1).data().toString(), "Second");
  EXPECT_EQ(contexts.index(1).data(Qt::ToolTipRole), QVariant());
  EXPECT_EQ(contexts.current_context_row(), 0);
  contexts.select_context_row(1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(contexts.current_context_row(), 1);
  // One past the last row throws, and it does so before anything is announced: the count stays at
  // 1.
  EXPECT_THROW(contexts.select_context_row(2), std::out_of_range);
  EXPECT_EQ(notified, 1);

  // The second context's source is B.
  ASSERT_EQ(sources.rowCount(), 1);
  EXPECT_EQ(sources.index(0).data().toString(), "B");
  EXPECT_EQ(sources.current_source_id(), AnalysisSession::B);
  EXPECT_EQ(sources.current_source_row(), 0);
  // Reading beyond the end gives an empty value, while selecting beyond the end throws.
  EXPECT_EQ(sources.index(3).data(), QVariant());
  QSignalSpy changed(&sources, &QAbstractItemModel::dataChanged);
  // Row 0 is already the current source, yet choosing it again still emits one dataChanged and one
  // notification.
  sources.select_source_row(0);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(notified, 2);
  EXPECT_THROW(sources.select_source_row(1), std::out_of_range);

  // A configuration without contexts.
  auto& empty = s.session().current_domain().configs().emplace_back(L"Empty");
  s.session().m_session_view.select_config(empty.uid());
  EXPECT_EQ(contexts.rowCount(), 0);
  // Row 0 is also the answer when there are no contexts, so a caller has to look at rowCount()
  // before using it.
  EXPECT_EQ(contexts.current_context_row(), 0);
  EXPECT_EQ(sources.rowCount(), 0);
  // Without any selection below the domain, no source is held.
  s.session().m_session_view.clear_selection();
  EXPECT_THROW(sources.current_source_id(), std::bad_optional_access);
}

// The source list keeps its answer between calls; after every kind of change that can alter
// it, it must answer as a list fetched anew from the session.
TEST_F(ConfigPrompts, SourceListAnswersAsFetchedAnew) {
  AvailableSourcesModel sources(s.active, *resources);
  // Asks the session directly, past the model. The chosen source is dropped from the selection
  // first, so that the query depends on the domain, configuration and context alone.
  const auto fresh_names = [&] {
    const QuorlitexCore::Session& session = s.active.read();
    QuorlitexCore::WorkflowSelection selection = workflow_selection(session);
    selection.source.reset();
    std::vector<QString> names;
    for (const auto* e : session.get_selected_sources(selection)) names.push_back(EntityNameToQString(*e));
    return names;
  };
  const auto model_names = [&] {
    std::vector<QString> names;
    for (int row = 0; row < sources.rowCount(); ++row) names.push_back(sources.index(row).data().toString());
    return names;
  };
  const auto entity = [&](int net) -> const KestElectrics::ElectricEntity& {
    return s.session().current_domain().electric_nets_const().entity(net);
  };
  // Writes to the fixture's own context by its uid, whichever context is selected at the time. The
  // target stays B; only the sources vary.
  const auto set_sources = [&](QuorlitexCore::Session& session, std::vector<int> nets) {
    std::vector<std::reference_wrapper<const KestElectrics::ElectricEntity>> list;
    for (int net : nets) list.emplace_back(entity(net));
    session.current_domain().configs().front().find_context(s.context_uid)->set_entities(list, {entity(AnalysisSession::B)});
  };
  KestElectrics::Context second(L"Second", KestElectrics::Context::StandardTable);
  second.set_entities({entity(AnalysisSession::B)}, {entity(AnalysisSession::C)});
  // The uid has to be taken before the context is moved into the configuration.
  const KestElectrics::ContextUid second_uid = second.uid();
  s.session().current_domain().configs().front().add_context(std::move(second));

  struct Change {
    const char* name;
    std::function<void()> apply;
    std::vector<QString> expected;
  };
  // The changes run in order on one session and build on each other. The third leaves the first
  // context with A, B and C; the fourth switches to the second context, whose source is B; the
  // fifth switches back and must find A, B and C again.
  const std::vector<Change> changes = {
      {"a write that notifies", [&] { set_sources(*s.active.write(), {AnalysisSession::A, AnalysisSession::C}); },
       {"A", "C"}},
      {"a write with notifications blocked",
       [&] {
         // The temporary write handle is released at the end of the next statement, while the
         // blocker still lives, so the list has to notice the change without being notified.
         QuorlitexCore::NotificationBlocker blocker(s.active);
         set_sources(*s.active.write(), {AnalysisSession::C});
       },
       {"C"}},
      {"a notification after a change made beside the handle",
       [&] {
         // Here the change itself bypasses the handle, and the explicit notify() is what announces
         // it.
         set_sources(s.session(), {AnalysisSession::A, AnalysisSession::B, AnalysisSession::C});
         s.active.notify();
       },
       {"A", "B", "C"}},
      {"a context chosen without the notifier", [&] { s.session().m_session_view.select_context(second_uid); },
       {"B"}},
      {"the context chosen back through the list's neighbour",
       [&] { ConfigTabContextsModel(s.active).select_context_row(0); }, {"A", "B", "C"}},
      {"a configuration chosen without the notifier",
       [&] {
         auto& empty = s.session().current_domain().configs().emplace_back(L"Empty");
         s.session().m_session_view.select_config(empty.uid());
       },
       {}},
      {"the selection cleared without the notifier",
       [&] {
         // Leaves the empty configuration by choosing the first configuration and its context
         // again, so the sources set by the third change return.
         s.session().m_session_view.select_config(s.config_uid);
         s.session().m_session_view.select_context(s.context_uid);
       },
       {"A", "B", "C"}},
      {"answers read while a writer is at work",
       [&] {
         // The handle stays open across both changes, so no release separates them. An answer kept
         // from the first check, B, would show in the second. The sources are given as C, A but
         // listed as A, C.
         auto w = s.active.write();
         set_sources(*w, {AnalysisSession::B});
         EXPECT_EQ(model_names(), fresh_names()) << "inside the handle, first change";
         set_sources(*w, {AnalysisSession::C, AnalysisSession::A});
         EXPECT_EQ(model_names(), fresh_names()) << "inside the handle, second change";
       },
       {"A", "C"}},
      {"the session replaced", [&] { s.active.replace_session(QuorlitexCore::create_session()); }, {}},
  };
  // The selection's answers kept for the rules table, checked alike.
  SelectionAnswers answers(s.active);
  const auto check_answers = [&](const char* name) {
    const QuorlitexCore::Session& session = s.active.read();
    const QuorlitexCore::WorkflowSelection fresh = workflow_selection(session);
    EXPECT_EQ(answers.selection(), fresh) << name;
    // Without a selected context there is nothing to resolve, and null is the expected answer.
    const KestElectrics::Context* context = fresh.context ? session.resolve_selection(fresh).context : nullptr;
    EXPECT_EQ(answers.context(), context) << name;
    EXPECT_EQ(answers.source(), fresh.source && context ? session.resolve_selection(fresh).source : nullptr) << name;
  };
  for (const Change& c : changes) {
    // The list answers once before the change, so a kept answer would show.
    (void)model_names();
    (void)answers.source();
    c.apply();
    check_answers(c.name);
    EXPECT_EQ(model_names(), fresh_names()) << c.name;
    // The comparison with the fresh list would pass if both were wrong alike; the written-out
    // names rule that out.
    EXPECT_EQ(model_names(), c.expected) << c.name;
    // Where sources are listed, one of them must be selected and its row must lie within the list.
    // An empty list has no such row to check.
    if (!c.expected.empty()) {
      const auto id = s.active.read().m_session_view.get_selected_source();
      EXPECT_TRUE(id.has_value()) << c.name;
      EXPECT_LT(sources.current_source_row(), sources.rowCount()) << c.name;
    }
  }
}

TEST(ValueFrames, CreepageValuesNeverDecrease) {
  using KestElectrics::CtiClass;
  struct Case {
    const char* name;
    std::array<double, 4> before;
    CtiClass changed;
    double value;
    std::array<double, 4> after;
  };
  const std::vector<Case> cases = {
      {"II below I, above IIIb", {2.5, 1.5, 1.0, 1.0}, KestElectrics::II, 2.0, {2.0, 2.0, 2.0, 2.0}},
      {"0 clears all", {1.0, 2.0, 3.0, 4.0}, KestElectrics::IIIa, 0.0, {0.0, 0.0, 0.0, 0.0}},
      {"IIIb raised alone", {1.0, 2.0, 3.0, 4.0}, KestElectrics::IIIb, 5.0, {1.0, 2.0, 3.0, 5.0}},
  };
  for (const Case& c : cases) {
    std::array<QDoubleSpinBox, 4> boxes;
    std::unordered_map<CtiClass, QDoubleSpinBox*> map;
    for (int k = 0; k < 4; ++k) {
      boxes[k].setRange(0.0, 1000.0);
      // Filled before the frame exists, so that it cannot adjust the starting values as they are
      // set one by one.
      boxes[k].setValue(c.before[k]);
      map[CtiClass(k)] = &boxes[k];
    }
    QWidget parent;
    QtMemoryCheckerDebug checker;
    auto resources = make_qt_resources();
    QtFactory factory(&parent, *resources, checker);
    CreepageValuesFrame* frame = factory.AdoptFrame(new CreepageValuesFrame(map));
    EXPECT_EQ(frame->parent(), &parent);
    boxes[int(c.changed)].setValue(c.value);  // as typed: the box signals the frame
    for (int k = 0; k < 4; ++k) EXPECT_EQ(boxes[k].value(), c.after[k]) << c.name << " class " << k;
    // Deleted by hand while the boxes, factory and checker are alive. Left to its parent, the
    // frame would outlive the factory and checker, which are declared after the parent and so
    // destroyed before it.
    delete frame;
  }
}

TEST(ValueFrames, EcadInnerNeverExceedsOuter) {
  struct Case {
    const char* name;
    double inner, outer;
    bool change_outer;
    double value;
    double inner_after, outer_after;
  };
  const std::vector<Case> cases = {
      {"inner typed above outer", 5.0, 8.0, false, 10.0, 10.0, 10.0},
      {"outer typed below inner", 5.0, 8.0, true, 3.0, 3.0, 3.0},
      {"inner within range", 5.0, 8.0, false, 6.0, 6.0, 8.0},
  };
  for (const Case& c : cases) {
    QDoubleSpinBox inner, outer;
    inner.setRange(0.0, 1000.0);
    outer.setRange(0.0, 1000.0);
    // For a moment inner is 5.0 and outer still 0.0. The frame is not created yet, so this does
    // not disturb the starting values.
    inner.setValue(c.inner);
    outer.setValue(c.outer);
    QWidget parent;
    QtMemoryCheckerDebug checker;
    auto resources = make_qt_resources();
    QtFactory factory(&parent, *resources, checker);
    EcadValuesFrame* frame = factory.AdoptFrame(new EcadValuesFrame(&inner, &outer));
    (c.change_outer ? outer : inner).setValue(c.value);
    EXPECT_EQ(inner.value(), c.inner_after) << c.name;
    EXPECT_EQ(outer.value(), c.outer_after) << c.name;
    delete frame;
  }
}

}  // namespace
