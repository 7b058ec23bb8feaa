// Start-up pieces without a window: the workflow step, the start-up stages, the command line,
// the installation check, the number pattern of the input dialogs and the handler guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <stdexcept>
#include <regex>
#include <thread>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/Constants.h"
#include "electrics/src/Nets/NetNames.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/InstallationCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/StartupSequence.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/deployment/ResourceFileValidation.h"

namespace quorlitex {
namespace {

// ---- workflow step ----

TEST(WorkflowState, StepFollowsModelNetsAndResults) {
  using Key = QuorlitexCore::DomainConfigKey;
  // The valid nets, the selection and the stored key are set independently, so a case can hold
  // results that must not count yet.
  struct Case {
    const char* name;
    int mesh_state;
    bool valid_nets;
    bool selected;
    std::optional<Key> stored;
    int step;
  };
  // Below mesh state 3 the nets and results do not matter: state 2 gives step 2 even with a
  // matching result, and state 0 gives -1. From state 3 on, invalid nets give 3, valid nets 4, and
  // a result stored for the selected pair 5. A key {1, 3} against the selection {1, 2} has the
  // right domain but another configuration, so it stays at 4.
  const Case cases[] = {
      {"empty", 0, false, false, std::nullopt, -1},
      {"prepared parts", 2, true, true, Key{1, 2}, 2},
      {"nets not valid, whatever is selected", 3, false, true, Key{1, 2}, 3},
      {"nothing selected", 3, true, false, std::nullopt, 4},
      {"results of another pair", 3, true, true, Key{1, 3}, 4},
      {"results of the selected pair", 3, true, true, Key{1, 2}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = QuorlitexCore::create_session();
    session->m_model.set_current_state(c.mesh_state);
    session->current_domain().set_has_valid_nets(c.valid_nets);
    // Selects the pair that Key{1, 2} names.
    if (c.selected) {
      session->m_session_view.select_domain(1);
      session->m_session_view.select_config(2);
    }
    // The index operator alone adds an empty entry. That is enough for step 5: the step depends on
    // the key being there, not on what the result contains.
    if (c.stored) session->m_computation_results[*c.stored];
    EXPECT_EQ(WorkflowState::step_of(*session), c.step);
  }
}

TEST(WorkflowState, ResetKeepsTheModelWhenAskedAndNotifiesOnce) {
  QuorlitexCore::ActiveSession active(QuorlitexCore::create_session(), nullptr);
  int notified = 0;
  // Connected before the workflow state exists, so the reset that its creation performs is counted
  // as well.
  active.changed.connect([&] { ++notified; });
  WorkflowState::create(active);
  ASSERT_NE(workflow_state(), nullptr);
  EXPECT_EQ(notified, 1);  // the creation's reset
  EXPECT_FALSE(workflow_state()->is_busy());
  active.write()->m_model.set_current_state(2);
  // Cleared after the write, so that only notifications from the reset below are counted.
  notified = 0;
  // With false as first argument the model survives and the step stays 2; with true, below, the
  // step falls back to -1.
  workflow_state()->reset(false, true);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(workflow_state()->current_step(), 2);
  workflow_state()->reset(true, true);
  EXPECT_EQ(workflow_state()->current_step(), -1);
  // The workflow state is process-wide but was created over the local session, so it is ended here
  // before that session goes out of scope.
  WorkflowState::destroy();
  EXPECT_EQ(workflow_state(), nullptr);
}

// ---- start-up stages ----

struct FakeBase {
  // The sequence is a template over its three parts, so this fake needs no base class, only the
  // method the sequence calls. The count shows that the step runs once and is not repeated by
  // later stages.
  int steps = 0;
  bool run_startup_step() {
    ++steps;
    return false;
  }
};

// An update check that finishes at once or when `finish` is called later.
struct FakeUpdate {
  // Chooses between finishing inside check_at_startup and waiting until the test calls finish.
  bool immediate = true;
  bool finished = false;
  int evaluations = 0;
  std::function<void()> continuation;
  void check_at_startup(const std::function<void()>& next) {
    // Stored before finish, which calls it; in the immediate case that happens within this very
    // call.
    continuation = next;
    if (immediate) finish();
  }
  void finish() {
    // Set before the continuation runs, so that whatever it triggers already sees the check as
    // finished.
    finished = true;
    continuation();
  }
  bool is_check_finished() const { return finished; }
  void evaluate_pending_reply() { ++evaluations; }
};

// Covers both orders: the update answer is there before the later stages run, or it comes after
// them. Either way it must be evaluated in the end, and the base step must run just once.
TEST(StartupSequence, StageZeroRunsTheStepThenTheUpdateAnswerIsEvaluated) {
  for (const bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "check finishes at once" : "check finishes later");
    News news;
    FakeUpdate update;
    update.immediate = immediate;
    FakeBase base;
    StartupSequenceT<News, FakeUpdate, FakeBase> sequence(news, update, base);
    // Runs the base step and shows the news before it returns. The stages after that are posted as
    // events, so no evaluation can have happened until the event loop gets its turn below.
    sequence.continueAt(decltype(sequence)::Base);
    EXPECT_EQ(base.steps, 1);
    EXPECT_TRUE(sequence.is_base_step_done());
    EXPECT_TRUE(news.shown);
    EXPECT_EQ(update.evaluations, 0);  // later stages run as events
    QTest::qWait(20);
    if (!immediate) {
      // The later stages have run by now, but without an answer they must not evaluate anything.
      // The call to finish then continues the sequence.
      EXPECT_EQ(update.evaluations, 0);  // stage 3 found the check running
      update.finish();
      QTest::qWait(20);
    }
    // Both stages try; the second evaluation is harmless.
    EXPECT_GE(update.evaluations, 1);
    EXPECT_EQ(base.steps, 1);
  }
}

// ---- command line ----

TEST(CommandLine, OneArgumentAtMost) {
  QTemporaryDir folder;
  // Creates an empty file; the temporary object closes it at the end of the statement.
  QFile(folder.filePath("a.qxs3")).open(QIODevice::WriteOnly);
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
    int mode;
  };
  const std::string file = folder.filePath("a.qxs3").toStdString();
  // Only the exact spelling "-update" sets mode 1. Two arguments are refused even where each would
  // be accepted alone, and the mode is then 0, also when the first one is the switch.
  const Case cases[] = {
      {{}, true, 0},
      {{"-update"}, true, 1},
      // Other spellings of the switch are paths; missing, they are reported in the window.
      {{"-Update"}, true, 0},
      {{"--update"}, true, 0},
      {{"-update", file}, false, 0},
      {{"a", "b"}, false, 0},
      {{"missing.qxs3"}, true, 0},  // the window opens and says why
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings = {"viewer"};
    strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only after the list of strings is complete, since adding a string
    // could move the others and leave the pointers dangling.
    for (std::string& s : strings) argv.push_back(s.data());
    // No case expects 7, so the comparison below fails if the call leaves the mode unset, also for
    // refused arguments.
    int mode = 7;
    EXPECT_EQ(handle_command_line(int(argv.size()), argv.data(), mode), c.accepted)
        << (c.arguments.empty() ? "" : c.arguments.front());
    EXPECT_EQ(mode, c.mode);
  }
}

// A file named on the command line that is missing or whose status cannot be read (a link to
// itself) is accepted: the program starts and the log says why the file cannot be opened.
TEST(CommandLine, UnopenableFileIsReportedAndTheStartGoesOn) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  QTemporaryDir folder;
  const std::filesystem::path loop = folder.filePath("loop").toStdString();
  // The link points to itself, so resolving any path below it fails with an error instead of a
  // plain "not found".
  std::filesystem::create_symlink(loop, loop);
  struct Case {
    std::string path;
    std::wstring reason;
  };
  const Case cases[] = {
      {folder.filePath("missing.qxs3").toStdString(), L"the file does not exist"},
      {(loop / "session.qxs3").string(), L"Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string argument = c.path;
    std::string program = "viewer";
    char* argv[] = {program.data(), argument.data()};
    int mode = 7;
    bool accepted = false;
    // The file system error has to be turned into a log line inside the call; an exception here
    // would end the start.
    EXPECT_NO_THROW(accepted = handle_command_line(2, argv, mode));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(mode, 0);
    const auto texts = log->texts();
    ASSERT_FALSE(texts.empty());
    // Widens byte by byte, which is right only for ASCII paths.
    const std::wstring path(c.path.begin(), c.path.end());
    EXPECT_EQ(texts.back(), L"Cannot open " + path + L": " + c.reason + L".");
  }
}

// ---- installation check ----

TEST(InstallationCheck, EveryRowMustMatch) {
  QTemporaryDir folder;
  // The assertion inside returns from the lambda only, not from the test.
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  // 15 bytes, the size that the table rows below state.
  write("lib.so", "shipped library");
  // A file that no row names must not make the check fail; the "unchanged" case passes with it in
  // place.
  write("extra.txt", "not in the table");
  const std::filesystem::path dir = folder.path().toStdString();
  // Computed from the file just written, so the row with this digest and size 15 matches by
  // construction.
  const std::string md5 = QuorlitexDeployment::md5_hex_of_file(
      (dir / "lib.so").wstring());
  using QuorlitexDeployment::ResourceFile;
  struct Case {
    const char* name;
    std::vector<ResourceFile> table;
    bool passes;
  };
  // Each failing case departs from the good table in one point. The last one keeps the good row
  // and adds a file that is not there, so a single bad row is enough.
  const Case cases[] = {
      {"unchanged", {ResourceFile("lib.so", md5, 15)}, true},
      {"other digest", {ResourceFile("lib.so", std::string(32, '0'), 15)}, false},
      {"other size", {ResourceFile("lib.so", md5, 16)}, false},
      {"missing", {ResourceFile("lib.so", md5, 15), ResourceFile("gone.so", md5, 15)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto validation = QuorlitexDeployment::ResourceFileValidation::create(dir, c.table);
    QString title;
    QString text;
    // Closes the window once it shows.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Other top-level widgets may exist, and hidden ones are listed too, so both the name and
        // the visibility are checked.
        if (w->objectName() != "CorruptInstallation" || !w->isVisible()) continue;
        // Title and text are copied before the window is closed, as they may not be readable
        // afterwards.
        title = w->windowTitle();
        text = w->findChild<QLabel*>()->text();
        w->close();
      }
    });
    // Has to run before the check: on a failure the call shows its window and returns once that is
    // closed, so the timer must fire while the call is still in progress.
    closer.start();
    EXPECT_EQ(check_installation(*validation), c.passes);
    closer.stop();
    if (c.passes) {
      // The title is filled only by the timer's handler, so an empty one means that no window was
      // found.
      EXPECT_TRUE(title.isEmpty());
    } else {
      EXPECT_EQ(title, "Corrupt Installation!");
      EXPECT_TRUE(text.contains("A failed update may have broken your installation."));
      EXPECT_TRUE(text.startsWith("<p style=\"font-weight:bold;\">Quorlitex Viewer 3.016"));
    }
  }
}

// ---- dialogs ----

TEST(Dialogs, NumberPatternCountsIntegerDigits) {
  struct Case {
    double minimum, maximum;
    int decimals;
    QChar separator;
    QString pattern;
  };
  // A negative minimum allows the sign. The limits set the number of integer digits: 360 gives up
  // to three, 5 gives one, and a maximum below 1, such as 0.5, allows just an optional 0. The
  // decimals limit the fraction, whose separator is escaped; with 0 decimals the fraction and the
  // closing anchor are both left out.
  const Case cases[] = {
      {-360, 360, 3, '.', "^-?\\d{0,3}(\\.\\d{0,3})?$"},
      {0.1, 5, 2, '.', "^\\d{0,1}(\\.\\d{0,2})?$"},
      {0, 0.5, 2, ',', "^0?(\\,\\d{0,2})?$"},
      {0, 100, 0, '.', "^\\d{0,3}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Base::number_pattern(c.minimum, c.maximum, c.decimals, c.separator), c.pattern);
}

// ---- handler guard ----

TEST(HandlerGuard, AnExceptionIsLoggedShownAndTheCallerGoesOn) {
  install_product_logger();
  // The concrete type is needed to reach show_box.
  auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger());
  ASSERT_NE(log, nullptr);
  QStringList boxes;
  // Collects the texts in place of real message boxes, which would wait for a user.
  log->show_box = [&](QWidget*, const QString& text) { boxes << text; };
  EXPECT_FALSE(run_guarded([]() -> bool { throw std::runtime_error("handler failed"); }));
  // Not a std::exception, so there is no message to show and the fixed text "unknown exception" is
  // used instead.
  EXPECT_FALSE(run_guarded([]() -> bool { throw 3; }));
  EXPECT_TRUE(run_guarded([] { return true; }));
  // The two throwing calls give one box each, the third none. The assertion stops the test before
  // the list is indexed.
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0].contains("handler failed"));
  EXPECT_TRUE(boxes[1].contains("unknown exception"));
  // The handler set above refers to the local list, so the logger must not stay in use after this
  // test.
  KestUtil::set_logger(nullptr);
}

// ---- process-wide constants ----

TEST(Constants, PatternsMatchWhatTheirReadersExpect) {
  struct Name {
    QString text;
    bool printable;
  };
  // Only printable ASCII passes: an umlaut and a tab are refused, while an empty text is allowed.
  for (const Name& n : {Name{"Part 1 (rev. A)", true}, Name{"", true},
                        Name{QString::fromUtf8("Gehäuse"), false}, Name{"a\tb", false}})
    EXPECT_EQ(constants::printable_text_pattern().match(n.text).hasMatch(), n.printable)
        << n.text.toStdString();

  EXPECT_EQ(constants::missing_image_layout_path(), "layout/no_image_available.png");

  std::wsmatch match;
  // Kept in a named variable because the match refers to the characters of the string it was found
  // in.
  const std::wstring one = L"InNetClass('Power')";
  ASSERT_TRUE(std::regex_match(one, match, constants::net_class_rule()));
  EXPECT_EQ(match[1].str(), L"Power");
  // The rule names match in any case, here upper and lower. Group 1 is the net class, group 2 the
  // layer class.
  const std::wstring two = L"INNETCLASS('HV') and inlayerclass('Top')";
  ASSERT_TRUE(std::regex_match(two, match, constants::net_and_layer_class_rule()));
  EXPECT_EQ(match[2].str(), L"Top");
  // The quotes around the class name are required.
  EXPECT_FALSE(std::regex_match(std::wstring(L"INNETCLASS(HV)"), constants::net_class_rule()));

  std::smatch factor;
  const std::string text = "Comment\nPermanent Voltage: Requirements multiplied by 1.25\nmore";
  // A search, not a full match, because the line stands in the middle of a longer comment; group 1
  // is the factor as text.
  ASSERT_TRUE(std::regex_search(text, factor, constants::permanent_voltage_pattern()));
  EXPECT_EQ(factor[1].str(), "1.25");

  // This constant is a pattern text rather than a finished expression, so it is compiled here. The
  // number may not start with a zero: 12 matches, 012 does not.
  const std::wregex views(constants::custom_path_view_pattern());
  EXPECT_TRUE(std::regex_match(std::wstring(L"Custom Path View 12"), views));
  EXPECT_FALSE(std::regex_match(std::wstring(L"Custom Path View 012"), views));
}

// Generated net names: no leading zero; the next number follows the highest.
TEST(Constants, GeneratedNetNamesCountOnFromTheHighest) {
  // Each name breaks one rule: the number 0, a leading zero, the missing star, the small first
  // letter. The message takes the first six characters, so a name added here needs at least that
  // many.
  for (const wchar_t* name : {L"Net 0*", L"Net 07*", L"Net 12", L"net 3*"})
    EXPECT_FALSE(KestElectrics::is_generated_net_name(name, false)) << std::string(name, name + 6);
  EXPECT_TRUE(KestElectrics::is_generated_net_name(L"Net 12*", false));
  EXPECT_EQ(KestElectrics::generated_net_number(L"Net 12*", false), 12);
  EXPECT_EQ(KestElectrics::make_generated_net_name(13, false), L"Net 13*");
}

}  // namespace
}  // namespace quorlitex
