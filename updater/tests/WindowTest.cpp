// The updater's window: button, progress and page per state kind, the cancel question, the
// logger's lines; and a whole download run shown in it.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/tests/QtTestChecks.h"
#include "foundation/tests/https/LocalHttpsServer.h"
#include "updater/src/StateMachine.h"
#include "updater/src/UpdaterWindow.h"
#include "updater/tests/support/PackageBuilder.h"
#include "updater/tests/support/RecordingProgress.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;

namespace {

// Stands in for a real state so that the window can be put into any kind directly. run() does
// nothing, because the tests hand these objects to state_entered themselves and no state machine
// is started.
class FakeState final : public State {
 public:
  FakeState(StateContext& context, StateKind kind, bool progress)
      : State(context), state_kind(kind), progress(progress) {}
  std::wstring_view name() const override { return L"FakeState"; }
  StateKind kind() const override { return state_kind; }
  bool shows_progress() const override { return progress; }
  bool run() override { return true; }

 private:
  StateKind state_kind;
  bool progress;
};

// A context the fake states belong to; they never use it.
struct Owner {
  // data and progress are declared before context because its constructor takes both; in the
  // reverse order it would be given objects that are not built yet.
  UpdateData data{"/u", "/a"};
  UpdaterTesting::RecordingProgress progress;
  StateContext context{UpdaterArguments{}, data, progress, UpdaterConfiguration{}};
};

// The product number is the part that matters to the tests: with 4 the final button offers to go
// back to the viewer, with 0 it only reads Close.
UpdaterArguments arguments_for(int product) {
  UpdaterArguments arguments;
  arguments.product_id = product;
  arguments.version_number = 216;
  return arguments;
}

// Answers the next message box with the given button.
void answer_next_question(QMessageBox::StandardButton button) {
  // Must be called before the click or close that opens the question, because that call returns
  // only once the box is answered. The timer fires inside the box's own event loop and presses the
  // button from there.
  QTimer::singleShot(50, [button] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        EXPECT_EQ(box->text(), QStringLiteral("Do you want to cancel the update process?"));
        box->button(button)->click();
        // Stops at once, since the click closes the box and the list being walked may no longer
        // hold true.
        return;
      }
    ADD_FAILURE() << "no question shown";
  });
}

}  // namespace

TEST(UpdaterWindow, FormAndStateKinds) {
  Owner owner;
  UpdateData data("/u", "/a");
  MainWindow window(arguments_for(4), data);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorlitex Updater"));
  EXPECT_EQ(window.objectName(), QStringLiteral("UpdaterUI"));
  EXPECT_EQ(window.progress_label->text(), QStringLiteral("Progress: 0 Bytes / 0 Bytes"));
  window.show();
  // A child widget counts as visible only while its window is shown, so the isVisible() checks
  // below would mean nothing without this.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  FakeState busy(owner.context, StateKind::Busy, false);
  window.state_entered(busy);
  EXPECT_FALSE(window.cancel_button->isEnabled());
  EXPECT_EQ(window.cancel_button->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(window.progress->isVisible());

  FakeState download(owner.context, StateKind::Cancellable, true);
  window.state_entered(download);
  EXPECT_TRUE(window.cancel_button->isEnabled());
  EXPECT_TRUE(window.progress->isVisible());
  EXPECT_TRUE(window.progress_label->isVisible());
  // Counts below 1024 are shown in bytes and larger ones scaled: 2048 / 1024 gives "2.00 KB". The
  // bar itself takes both numbers unchanged while they fit.
  window.set_progress(L"Download", 512, 2048);
  EXPECT_EQ(window.progress_label->text(), QStringLiteral("Download: 512 Bytes / 2.00 KB"));
  EXPECT_EQ(window.progress->maximum(), 2048);
  EXPECT_EQ(window.progress->value(), 512);

  // Entering a state without progress must also clear what the download left: the label is emptied
  // and the bar returns from 512 of 2048 to 0 of 100.
  window.state_entered(busy);
  EXPECT_FALSE(window.progress->isVisible());
  EXPECT_FALSE(window.progress_label->isVisible());
  EXPECT_TRUE(window.progress_label->text().isEmpty());
  EXPECT_EQ(window.progress->maximum(), 100);
  EXPECT_EQ(window.progress->value(), 0);
  EXPECT_TRUE(window.html->toPlainText().isEmpty());

  // Beyond the bar's range both counts are scaled.
  window.state_entered(download);
  // The counts are 6442450944 and 12884901888, both above 2147483647, the largest int a
  // QProgressBar can hold. Only their ratio of one half can be checked. The literals are widened
  // to 64 bits before the shift, which would overflow an int.
  window.set_progress(L"Download", std::uint64_t{3} << 31, std::uint64_t{6} << 31);
  EXPECT_EQ(window.progress->value() * 2, window.progress->maximum());

  FakeState final_state(owner.context, StateKind::Final, false);
  window.state_entered(final_state);
  EXPECT_EQ(window.cancel_button->text(), QStringLiteral("Close and go back to Quorlitex Viewer"));
  EXPECT_TRUE(window.cancel_button->isEnabled());
  EXPECT_TRUE(window.close());  // no question once finished
}

TEST(UpdaterWindow, FinalButtonWithoutProductReadsClose) {
  Owner owner;
  UpdateData data("/u", "/a");
  MainWindow window(arguments_for(0), data);
  FakeState final_state(owner.context, StateKind::Final, false);
  window.state_entered(final_state);
  EXPECT_EQ(window.cancel_button->text(), QStringLiteral("Close"));
}

TEST(UpdaterWindow, CancelQuestion) {
  Owner owner;
  UpdateData data("/u", "/a");
  MainWindow window(arguments_for(4), data);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  FakeState download(owner.context, StateKind::Cancellable, true);
  window.state_entered(download);
  // The spy is not reset between the questions, so its count is a total: 0 after No, then 1 after
  // Yes.
  QSignalSpy cancelled(&window, &MainWindow::cancel);
  answer_next_question(QMessageBox::No);
  window.cancel_button->click();
  EXPECT_EQ(cancelled.count(), 0);
  answer_next_question(QMessageBox::Yes);
  window.cancel_button->click();
  EXPECT_EQ(cancelled.count(), 1);
  // Agreeing only emits the signal; the window stays open.
  EXPECT_TRUE(window.isVisible());
  answer_next_question(QMessageBox::No);
  EXPECT_FALSE(window.close());  // the frame's close only asks while the update runs
  EXPECT_TRUE(window.isVisible());
}

TEST(UpdaterWindow, LoggerLines) {
  UpdateData data("/u", "/a");
  MainWindow window(arguments_for(4), data);
  UpdaterLogger logger(window);
  logger.log_info(L"Updater", L"plain");
  logger.log_error(L"Updater", L"failed <b>x</b>");
  // Neither this debug line nor the line for another channel may reach the window, which the exact
  // comparison of the text below proves.
  logger.log_debug(L"Updater", L"hidden", true);
  logger.log_info(L"Other", L"other channel");
  const QString html = window.log->toHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("#404040")));
  // The colour is compared without regard to case, so the test does not depend on how the hex
  // digits are written in the HTML.
  EXPECT_TRUE(html.contains(QStringLiteral("#e55235"), Qt::CaseInsensitive));
  // If the message were inserted as markup, the tags would vanish and the plain text would read
  // "failed x".
  EXPECT_EQ(window.log->toPlainText(), QStringLiteral("plain\nfailed <b>x</b>"));  // server texts stay text
}

// A download run in the window: the package and its signature come from the local server;
// the run ends with the final button.
TEST(UpdaterWindow, DownloadRunEndsWithTheFinalButton) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  fs::create_directories(root / "app");
  fs::create_directories(root / "work");
  UpdaterTesting::write_file(root / "app/QuorlitexViewer", "old");
  UpdaterConfiguration configuration;
  // The package is built with the secrets of the same configuration that the run uses, so both
  // sides agree whatever those values are.
  const std::vector<UpdaterTesting::PackageFile> updated{{"QuorlitexViewer", "new"}};
  ASSERT_TRUE(UpdaterTesting::write_package(
      root / "update.zip", UpdaterTesting::make_manifest(216, 217, updated, {}, {}, configuration.secrets.checksum_key),
      updated, configuration.secrets.archive_password.toStdString(), UpdaterTesting::test_private_key()));
  // The server's handler captures both byte arrays by reference, so they are declared before the
  // server and outlive it.
  const QByteArray package = QByteArray::fromStdString(UpdaterTesting::read_file(root / "update.zip"));
  const QByteArray signature = QByteArray::fromStdString(UpdaterTesting::read_file(root / "update.zip.sig"));
  const std::optional<QuorlitexTesting::TestCertificate> certificate =
      QuorlitexTesting::TestCertificate::make(dir.path());
  ASSERT_TRUE(certificate);
  QuorlitexTesting::LocalHttpsServer server(*certificate, [&](const QuorlitexTesting::HttpRequest& request) {
    // Package and signature are asked for at the same address, and only the request body tells
    // them apart. Any body without "file=signature" gets the package.
    return QuorlitexTesting::HttpResponse{200, "OK", {}, request.body.contains("file=signature") ? signature : package,
                                          false};
  });
  configuration.https.update_service = server.url(QStringLiteral("/update"));
  configuration.https.ca_certificates = certificate->certificate_file;

  UpdaterArguments arguments = arguments_for(4);
  arguments.valid = true;
  arguments.application_directory = root / "app";
  UpdaterTesting::CurrentDirectory here(root / "work");
  UpdateData data(root / "work", arguments.application_directory);
  MainWindow window(arguments, data);
  window.show();
  // The logger is global but writes into this local window, so it must be replaced before the
  // window is destroyed; the last line of the test does that.
  KestUtil::set_logger(std::make_unique<UpdaterLogger>(window));
  // The window itself is passed as the progress receiver, where the other tests use
  // RecordingProgress. States and byte counts therefore reach the widgets as they would in a real
  // run.
  StateContext context(arguments, data, window, configuration);
  EXPECT_FALSE(window.cancel_button->isEnabled());
  context.start_update_process();
  // The macro keeps the event loop running while it waits, which the network replies and the
  // window need to make any headway.
  QTRY_VERIFY_WITH_TIMEOUT(window.is_finished(), 60000);
  EXPECT_EQ(window.cancel_button->text(), QStringLiteral("Close and go back to Quorlitex Viewer"));
  EXPECT_TRUE(window.html->toPlainText().contains(QStringLiteral("Update to Version 3.17:")));
  EXPECT_TRUE(window.log->toPlainText().contains(QStringLiteral("Update successful.")));
  EXPECT_TRUE(window.progress_label->text().isEmpty());
  EXPECT_EQ(UpdaterTesting::read_file(root / "app/QuorlitexViewer"), "new");
  // Lets pending events run before the work folder is expected to be empty.
  QTest::qWait(50);
  EXPECT_TRUE(fs::is_empty(root / "work"));
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
}
