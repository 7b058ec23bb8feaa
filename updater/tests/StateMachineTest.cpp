// The state machine's transitions: cancel only where it is allowed, stale transitions
// dropped, exceptions of a state turned into its failure.
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/tests/QtTestChecks.h"
#include "foundation/tests/https/LocalHttpsServer.h"
#include "updater/src/StateMachine.h"
#include "updater/tests/support/CapturingLogger.h"
#include "updater/tests/support/RecordingProgress.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;
using namespace UpdaterTesting;

namespace {

// The members depend on their order: dir comes first, root and certificate are built from its
// path, and server dereferences certificate. Moving one above what it uses would read a member
// that is not built yet.
struct Download {
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  std::optional<QuorlitexTesting::TestCertificate> certificate = QuorlitexTesting::TestCertificate::make(dir.path());
  QuorlitexTesting::LocalHttpsServer server{*certificate, [](const QuorlitexTesting::HttpRequest&) {
                                              return QuorlitexTesting::HttpResponse{200, "OK", {}, {}, true};
                                            }};
  UpdaterConfiguration configuration;
  UpdaterArguments arguments;

  Download() {
    fs::create_directories(root / "app");
    fs::create_directories(root / "work");
    configuration.https.update_service = server.url(QStringLiteral("/update"));
    configuration.https.ca_certificates = certificate->certificate_file;
    configuration.https.request_timeout_ms = 20000;
    arguments.valid = true;
    arguments.application_directory = root / "app";
    arguments.product_id = 4;
    arguments.version_number = 216;
  }
};

}  // namespace

// Two waits come before the cancel: one for the download state and one for the server to have seen
// a request. The cancel therefore meets a download that is under way, not a state that has only
// just been entered.
TEST(StateMachine, CancelWhileTheDownloadRuns) {
  Download d;
  CurrentDirectory here(d.root / "work");
  UpdateData data(d.root / "work", d.arguments.application_directory);
  RecordingProgress progress;
  StateContext context(d.arguments, data, progress, d.configuration);
  context.start_update_process();
  // The condition is polled, so it may be evaluated before there is a current state; the pointer
  // is tested before name() is called.
  QTRY_VERIFY_WITH_TIMEOUT(context.current_state() && context.current_state()->name() == L"DownloadState", 10000);
  QTRY_COMPARE_WITH_TIMEOUT(d.server.requests().size(), 1, 10000);
  context.transition_to_cancel_state();
  ASSERT_TRUE(progress.wait_for_final(10000));
  EXPECT_EQ(progress.states.back(), L"CancelState");
  // A transition asked for from the final node enters nothing.
  context.transition_to_next_state();
  context.transition_to_failed_state();
  // Runs the event loop for a moment, so that a transition still waiting in it would show up in
  // the recorded states before they are checked again.
  QTest::qWait(50);
  EXPECT_EQ(progress.states.back(), L"CancelState");
  EXPECT_TRUE(fs::is_empty(d.root / "work"));
}

TEST(StateMachine, CancelIsIgnoredInBusyStates) {
  Download d;
  UpdateData data(d.root / "work", d.arguments.application_directory);
  RecordingProgress progress;
  // Default arguments make the run fail without any request, so a FailedState at the end shows
  // that the early cancel was dropped and not kept for later.
  StateContext context(UpdaterArguments{}, data, progress, d.configuration);
  context.transition_to_cancel_state();  // node 0 is Busy
  context.start_update_process();
  ASSERT_TRUE(progress.wait_for_final(10000));
  EXPECT_EQ(progress.states.back(), L"FailedState");
  EXPECT_EQ(std::count(progress.states.begin(), progress.states.end(), L"CancelState"), 0);
}

TEST(StateMachine, AnExceptionFailsTheState) {
  Download d;
  d.arguments.product_id = 0;  // no service number: the download state throws
  CurrentDirectory here(d.root / "work");
  UpdateData data(d.root / "work", d.arguments.application_directory);
  RecordingProgress progress;
  LogCapture log;
  StateContext context(d.arguments, data, progress, d.configuration);
  context.start_update_process();
  ASSERT_TRUE(progress.wait_for_final(10000));
  EXPECT_EQ(progress.states.back(), L"FailedState");
  // The state before the last pins down where the exception came from: the run had reached the
  // download and had not failed earlier.
  EXPECT_EQ(progress.states[progress.states.size() - 2], L"DownloadState");
  EXPECT_TRUE(log.contains_prefix(KestUtil::Logger::Error, L"Exception: "));
}

TEST(StateMachine, FailedDownloadEndsFailed) {
  Download d;
  d.configuration.https.ca_certificates.clear();  // the test certificate is not trusted
  CurrentDirectory here(d.root / "work");
  UpdateData data(d.root / "work", d.arguments.application_directory);
  RecordingProgress progress;
  LogCapture log;
  StateContext context(d.arguments, data, progress, d.configuration);
  context.start_update_process();
  ASSERT_TRUE(progress.wait_for_final(20000));
  EXPECT_EQ(progress.states.back(), L"FailedState");
  EXPECT_TRUE(log.contains(KestUtil::Logger::Error, L"Unexpected SSL error:"));
  EXPECT_TRUE(log.contains_prefix(KestUtil::Logger::Error, L"Download failed: "));
  // Pending events get a chance to run first, so the folder is judged after any late cleanup.
  QTest::qWait(50);
  EXPECT_TRUE(fs::is_empty(d.root / "work"));
}
