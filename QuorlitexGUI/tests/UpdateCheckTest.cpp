// The update client against the local HTTPS test server: the version-list rules, the dialog
// with its buttons and status page, and the hand-over to the real updater program.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrlQuery>

#include <cstdlib>

#include <gtest/gtest.h>

#include "QuorlitexGUI/src/Standalone/GUI/online/Update.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/deployment/FilesToken.h"
#include "foundation/tests/QtTestChecks.h"
#include "foundation/tests/https/LocalHttpsServer.h"
#include "updater/tests/support/PackageBuilder.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace quorlitex;
using namespace QuorlitexTesting;

namespace {

// Builds a reply with the seven keys the validator expects; date, files and checksum are fixed, so
// a test passes just what it varies. versions and features are plain JSON values because the tests
// pass either an object or an empty array, and an empty array counts as "nothing listed" rather
// than as an error.
QJsonObject list(int version, QJsonValue versions, QJsonValue features, int recommended = 0) {
  return QJsonObject{{QStringLiteral("date"), QStringLiteral("2025-12-31_23-59-59")},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("recommended"), recommended},
                     {QStringLiteral("versions"), versions},
                     {QStringLiteral("features"), features},
                     {QStringLiteral("files"), QJsonArray()},
                     {QStringLiteral("checksum"), QString()}};
}

// The standard offer: the dialog reports itself as version 216 in its request, so 217 is one step
// newer. The feature text holds angle brackets and an ampersand on purpose, so that showing it as
// markup would visibly damage it.
QJsonObject list_217() {
  return list(217,
              QJsonObject{{QStringLiteral("216"), QStringLiteral("3.16")}, {QStringLiteral("217"), QStringLiteral("3.17")}},
              QJsonObject{{QStringLiteral("217"), QJsonArray{QStringLiteral("Signed packages <safe> & sound")}}});
}

// Works on its own copy of the object, so the argument stays as it was and calls can be nested to
// change several keys. A key that exists is replaced; a new one would be added and raise the key
// count.
QJsonObject with(QJsonObject object, const char* key, const QJsonValue& value) {
  object[QString::fromLatin1(key)] = value;
  return object;
}

// A dialog over a fresh settings file, with recorded questions and starts.
struct Harness {
  // The defaults are set first and adjust runs after them, so a test can replace a single callback
  // and keep the rest. Both must happen before the dialog is built, since that is when the
  // environment is handed to it. The callbacks capture this, so a Harness must stay where it was
  // created.
  explicit Harness(QuorlitexDeployment::HttpsSettings https, std::function<void(UpdateEnvironment&)> adjust = {}) {
    // Reads the member when it is called, not now: a test can set startup_check (or answer, below)
    // after construction and still affect the next call.
    environment.check_at_startup_enabled = [this] { return startup_check; };
    environment.busy = [] { return false; };
    environment.workflow_step = [] { return 0; };
    environment.session_in_use = [] { return false; };
    environment.ask = [this](const QString& text) {
      questions.append(text);
      return answer;
    };
    environment.close_session = [this] { ++closed_sessions; };
    environment.exit_application = [this] { ++exits; };
    environment.show_message = [this](const QString& text) { messages.append(text); };
    // Nothing is launched: the call is recorded and reported as a success. The work folder passed
    // in therefore stays on disk, and a test that gets this far removes it itself.
    environment.start_detached = [this](const QString& program, const QStringList& arguments, const QString& folder) {
      started_program = program;
      started_arguments = arguments;
      started_folder = folder;
      return true;
    };
    if (adjust) adjust(environment);
    dialog = std::make_unique<Update>(nullptr, file_dialog, environment, std::move(https),
                                      QuorlitexDeployment::UpdaterSettings{});
    dialog->initialize();
  }

  // Starts a check from the dialog and waits until it was evaluated.
  void check() {
    // A click on a disabled button is ignored, and the wait below would then pass at once on an
    // idle dialog; this assertion rules that out. It leaves only this method, not the calling
    // test.
    ASSERT_TRUE(dialog->check->isEnabled());
    QTest::mouseClick(dialog->check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->request() == Update::RequestState::Idle, 20000);
  }

  // The order of the members matters: the settings file lies in dir, file_dialog uses both, and
  // dialog uses file_dialog and environment. Members are destroyed in reverse, so dialog goes
  // before the objects it was built from.
  QTemporaryDir dir;
  QSettings settings{dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
  FileDialog file_dialog{nullptr, settings, dir.path()};
  UpdateEnvironment environment;
  std::unique_ptr<Update> dialog;
  bool startup_check = true;
  bool answer = true;
  QStringList questions, messages;
  int closed_sessions = 0, exits = 0;
  QString started_program, started_folder;
  QStringList started_arguments;
};

// Members are initialised in declaration order: the certificate is written into dir, and the
// server is then started with it. Until a test sets another handler, the server answers with the
// list that offers 217.
struct Service {
  QTemporaryDir dir;
  std::optional<TestCertificate> certificate = TestCertificate::make(dir.path());
  LocalHttpsServer server{*certificate, answer_with(QJsonDocument(list_217()).toJson())};

  // Points the client at this server and names the server's own certificate as the CA, without
  // which the connection would be refused. A test shortens the timeout, in milliseconds, when it
  // wants the request to run into it.
  QuorlitexDeployment::HttpsSettings settings(int timeout = 20000) const {
    QuorlitexDeployment::HttpsSettings https;
    https.update_service = server.url(QStringLiteral("/update"));
    https.ca_certificates = certificate->certificate_file;
    https.request_timeout_ms = timeout;
    return https;
  }
};

}  // namespace

TEST(UpdateCheck, VersionListRules) {
  // Has eight keys, and its table row also spoils the date. The expected code is 733, that of a
  // wrong set of keys, and not the 742 of a date that is no text, which proves that the keys are
  // checked before the values.
  QJsonObject eighth = list_217();
  eighth[QStringLiteral("extra")] = 1;
  QJsonObject missing = list_217();
  missing.remove(QStringLiteral("checksum"));
  struct Case { const char* name; QJsonObject object; int code; };
  // Code 0 means accepted; each other number names the rule that failed. Some limits are easy to
  // misjudge: version may be 216.5 but recommended may not be 0.5, and the name 3x017 passes while
  // 3.1234 does not. The keys 217 and 0217 differ as JSON keys but give the same number, hence
  // 803. That row also empties features, so that no feature entry can be the cause of the error.
  const Case cases[] = {
      {"valid", list_217(), 0},
      {"an eighth key first", with(eighth, "date", 5), 733},
      {"a missing key", missing, 733},
      {"date of 2026", with(list_217(), "date", QStringLiteral("2026-01-01_00-00-00")), 0},
      {"date of 2099", with(list_217(), "date", QStringLiteral("2099-06-30_12-00-00")), 0},
      {"date of 1999", with(list_217(), "date", QStringLiteral("1999-01-01_00-00-00")), 748},
      {"date as number", with(list_217(), "date", 2025), 742},
      {"version as text", with(list_217(), "version", QStringLiteral("217")), 757},
      {"version 216.5", with(list_217(), "version", 216.5), 0},
      {"recommended 0.5", with(list_217(), "recommended", 0.5), 770},
      {"recommended as text", with(list_217(), "recommended", QStringLiteral("1")), 766},
      {"versions as text", with(list_217(), "versions", QStringLiteral("x")), 781},
      {"versions 217 and 0217",
       with(with(list_217(), "versions", QJsonObject{{QStringLiteral("217"), QStringLiteral("3.17")},
                                                   {QStringLiteral("0217"), QStringLiteral("3.17")}}),
            "features", QJsonArray()),
       803},
      {"version key 0", with(list_217(), "versions", QJsonObject{{QStringLiteral("0"), QStringLiteral("3.17")}}), 790},
      {"version name 3x017",
       with(list_217(), "versions", QJsonObject{{QStringLiteral("217"), QStringLiteral("3x017")}}), 0},
      {"version name 3.1234",
       with(list_217(), "versions", QJsonObject{{QStringLiteral("217"), QStringLiteral("3.1234")}}), 799},
      {"features of an absent version",
       with(list_217(), "features", QJsonObject{{QStringLiteral("218"), QJsonArray()}}), 836},
      {"a numeric feature", with(list_217(), "features", QJsonObject{{QStringLiteral("217"), QJsonArray{7}}}), 852},
      {"non-empty files",
       with(list_217(), "files", QJsonObject{{QStringLiteral("updated"), QJsonArray{QStringLiteral("x")}},
                                             {QStringLiteral("created"), QJsonArray()},
                                             {QStringLiteral("removed"), QJsonArray()}}),
       887},
      {"non-empty checksum", with(list_217(), "checksum", QStringLiteral("00")), 909},
  };
  // EXPECT and not ASSERT, so one wrong code does not hide the results of the remaining rows; the
  // name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(Update::validate_version_list(c.object), c.code) << c.name;
}

TEST(UpdateCheck, SummaryMergesVersionsOfOneName) {
  // Three version numbers share two names: 217 and 218 are both 3.17, 219 is 3.18. The summary
  // must give one entry for 3.17 with the features of both numbers in ascending order, a then b.
  // 219 has no features entry at all, which is allowed.
  const Update::VersionSummary summary = Update::build_summary(list(
      219,
      QJsonObject{{QStringLiteral("217"), QStringLiteral("3.17")}, {QStringLiteral("218"), QStringLiteral("3.17")},
                  {QStringLiteral("219"), QStringLiteral("3.18")}},
      QJsonObject{{QStringLiteral("217"), QJsonArray{QStringLiteral("a")}},
                  {QStringLiteral("218"), QJsonArray{QStringLiteral("b")}}}));
  EXPECT_EQ(summary.names, (QStringList{QStringLiteral("3.17"), QStringLiteral("3.18")}));
  // features runs parallel to names, so index 0 belongs to 3.17.
  EXPECT_EQ(summary.features[0], (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(summary.newest_name(), QStringLiteral("3.18"));
  EXPECT_TRUE(summary.has_features);
}

TEST(UpdateCheck, DialogBeforeAnyCheck) {
  // Empty HTTPS settings are enough here, because no request is made. Downloading needs a list
  // that offers something and cancelling needs a running check, so both buttons start disabled,
  // while a local package can be installed without any check.
  Harness h{QuorlitexDeployment::HttpsSettings{}};
  h.dialog->update_buttons();
  EXPECT_TRUE(h.dialog->html->toPlainText().isEmpty());
  EXPECT_TRUE(h.dialog->check->isEnabled());
  EXPECT_TRUE(h.dialog->local->isEnabled());
  EXPECT_FALSE(h.dialog->download->isEnabled());
  EXPECT_FALSE(h.dialog->cancel->isEnabled());
  EXPECT_EQ(h.dialog->code->text(), QStringLiteral("18C42122"));
  EXPECT_TRUE(h.dialog->code->isReadOnly());
  EXPECT_EQ(h.dialog->windowTitle(), QStringLiteral("Update"));
}

TEST(UpdateCheck, AnswersAndTheirPages) {
  Service service;
  struct Case {
    const char* name;
    QByteArray body;
    const char* page;
    bool download, local;
  };
  // The pages depend on how the offered version compares with 216: 217 is an update, 216 is up to
  // date, and 215 is treated like a failed connection. Version -1 with recommended 1 announces
  // maintenance. A body that is not JSON ends in the same code 733 as a list with wrong keys. The
  // local button is disabled in the up-to-date case alone; after a failure it remains the way to
  // update.
  const Case cases[] = {
      {"an update", QJsonDocument(list_217()).toJson(), "Update to Version 3.17 available:", true, true},
      {"up to date", QJsonDocument(list(216, QJsonArray(), QJsonArray())).toJson(), "No Updates available.", false,
       false},
      {"maintenance", QJsonDocument(list(-1, QJsonArray(), QJsonArray(), 1)).toJson(),
       "Update Server is currently under Maintainance!", false, true},
      {"an invalid list", QJsonDocument(with(list_217(), "recommended", 0.5)).toJson(), "Update failed: Error Code 770!",
       false, true},
      {"not JSON", "<html>", "Update failed: Error Code 733!", false, true},
      {"an older version", QJsonDocument(list(215, QJsonArray(), QJsonArray())).toJson(),
       "Connection to the Update Server failed!", false, true},
      {"no names", QJsonDocument(list(217, QJsonArray(), QJsonArray())).toJson(),
       "Update available:Update contains Bug Fixes only", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is exchanged before the dialog is created, and each case gets a new dialog, so
    // no page or button state carries over from the case before.
    service.server.set_handler(answer_with(c.body));
    Harness h{service.settings()};
    h.check();
    // The plain text has line breaks between the paragraphs of the page. They are removed first,
    // so that an expected text may run across two paragraphs, as in "Update available:Update
    // contains Bug Fixes only".
    EXPECT_TRUE(h.dialog->html->toPlainText().remove(QLatin1Char('\n')).contains(QString::fromLatin1(c.page)))
        << h.dialog->html->toPlainText().toStdString();
    EXPECT_EQ(h.dialog->download->isEnabled(), c.download);
    EXPECT_EQ(h.dialog->local->isEnabled(), c.local);
    EXPECT_TRUE(h.dialog->check->isEnabled());
  }
  // Features are shown as text, never as markup.
  service.server.set_handler(answer_with(QJsonDocument(list_217()).toJson()));
  Harness h{service.settings()};
  h.check();
  // Inserted as markup, <safe> would be taken for an unknown tag and vanish from the plain text,
  // so finding it here proves that the text was escaped.
  EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Signed packages <safe> & sound")));
  const QList<HttpRequest> requests = service.server.requests();
  ASSERT_FALSE(requests.isEmpty());
  // Compared byte for byte, so the order of the fields counts too. Task 1 asks for the version
  // list; the package and its signature are fetched with task 3, as the road test below counts.
  EXPECT_EQ(requests.last().body, "product=4&version=216&task=1&customer=Unknown");
  EXPECT_EQ(requests.last().header("user-agent"), "Quorlitex");
  EXPECT_EQ(requests.last().header("content-type"), "application/x-www-form-urlencoded");
}

TEST(UpdateCheck, FailuresAreConnectionFailures) {
  Service service;
  // Records from here to the end of the test, because the page shows the same sentence for
  // different failures and only the log tells them apart.
  quorlitex::testing::ScopedRecordingLogger log({L"Quorlitex"});
  {
    // The certificate is not trusted without the CA setting.
    QuorlitexDeployment::HttpsSettings untrusted = service.settings();
    untrusted.ca_certificates.clear();
    Harness h{untrusted};
    h.check();
    EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Connection to the Update Server failed!")));
    EXPECT_FALSE(h.dialog->download->isEnabled());
    EXPECT_TRUE(h.dialog->local->isEnabled());
  }
  {
    // The last field makes the server hold the request without answering, so the 300 ms timeout
    // must end the check. This handler stays set for the Cancel block further down.
    service.server.set_handler([](const HttpRequest&) { return HttpResponse{200, "OK", {}, {}, true}; });
    Harness h{service.settings(300)};
    // With the option off, the start-up check is skipped, and an empty continuation must be
    // accepted. The manual check right after it proves that the skipped one left the Check button
    // usable.
    h.startup_check = false;
    h.dialog->check_at_startup({});
    h.check();
    EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Connection to the Update Server failed!")));
  }
  // Searches the whole log, since other entries may surround the one about the timeout.
  bool timed_out = false;
  for (const std::wstring& text : log->texts())
    timed_out = timed_out || text == L"Checking for update failed: Socket operation timed out";
  EXPECT_TRUE(timed_out);
  {
    // Cancel during a check: only Cancel is enabled; pressing it gives the failure page.
    Harness h{service.settings(20000)};
    // The server still holds its answers, so the request is open while the buttons are read. No
    // events are processed between the click and these lines, so the button states must be set
    // within the click itself.
    QTest::mouseClick(h.dialog->check, Qt::LeftButton);
    EXPECT_FALSE(h.dialog->check->isEnabled());
    EXPECT_FALSE(h.dialog->download->isEnabled());
    EXPECT_FALSE(h.dialog->local->isEnabled());
    EXPECT_TRUE(h.dialog->cancel->isEnabled());
    QTest::mouseClick(h.dialog->cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.dialog->request() == Update::RequestState::Idle, 20000);
    EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Connection to the Update Server failed!")));
    EXPECT_TRUE(h.dialog->check->isEnabled());
  }
}

TEST(UpdateCheck, WrongSettingsEndTheStartupCheckAtOnce) {
  // The start-up sequence evaluates the pending reply when the continuation runs: a refused
  // address or CA file must reach it (and, with "-update", end the program) instead of
  // leaving the check running.
  Service service;
  struct Case {
    const char* name;
    std::function<void(QuorlitexDeployment::HttpsSettings&)> change;
    const wchar_t* log;
  };
  // A file that exists and can be read but holds no certificate. It must be refused with the same
  // log entry as a missing file; otherwise the check would go on with an empty list of CAs.
  const QString garbage = service.dir.filePath(QStringLiteral("garbage.pem"));
  {
    // The inner scope closes the file, so its content is on disk before a check reads it.
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a certificate\n");
  }
  const Case cases[] = {
      {"an http address",
       [&](QuorlitexDeployment::HttpsSettings& s) {
         s.update_service = QStringLiteral("http://127.0.0.1:%1/update").arg(service.server.port());
       },
       L"Checking for update failed: the update address is refused (https only)"},
      {"a missing CA file",
       [&](QuorlitexDeployment::HttpsSettings& s) { s.ca_certificates = service.dir.filePath(QStringLiteral("none.pem")); },
       L"Checking for update failed: the CA certificate file cannot be read"},
      {"a CA file without certificates",
       [&](QuorlitexDeployment::HttpsSettings& s) { s.ca_certificates = garbage; },
       L"Checking for update failed: the CA certificate file cannot be read"},
  };
  for (const Case& c : cases) {
    // Each setting is tried without and with "-update". The page and the log entry must be the
    // same; the difference is that the automatic run ends the program, so exits is 1 instead of 0.
    for (const bool automatic : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (automatic ? " with -update" : ""));
      quorlitex::testing::ScopedRecordingLogger log({L"Quorlitex"});
      QuorlitexDeployment::HttpsSettings settings = service.settings();
      c.change(settings);
      Harness h{settings};
      if (automatic) h.dialog->start_automatic();
      // The zero timer puts the evaluation off until the event loop runs, after check_at_startup
      // has returned, as in a real start. The dialog is the timer's context object, so a pending
      // call is dropped if the dialog is destroyed first.
      h.dialog->check_at_startup([&h] { QTimer::singleShot(0, h.dialog.get(), [&h] { h.dialog->evaluate_pending_reply(); }); });
      // 2 seconds is well below the 20-second request timeout, so a check that merely waited for
      // that timeout would fail here.
      QTRY_VERIFY_WITH_TIMEOUT(h.dialog->request() == Update::RequestState::Idle, 2000);
      EXPECT_TRUE(h.dialog->is_check_finished());
      EXPECT_TRUE(h.dialog->check->isEnabled());
      EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Connection to the Update Server failed!")));
      const std::vector<std::wstring> texts = log->texts();
      EXPECT_NE(std::find(texts.begin(), texts.end(), std::wstring(c.log)), texts.end());
      EXPECT_EQ(h.exits, automatic ? 1 : 0);
    }
  }
  // Holds over all six runs: the settings are refused before anything is sent.
  EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST(UpdateCheck, AnAnswerAboveTheCapIsNotRead) {
  Service service;
  // A valid list padded to 2 MiB: far more than any version list.
  QByteArray body = QJsonDocument(list_217()).toJson();
  // Spaces after the closing brace are legal JSON, so the list stays valid and its size (2 << 20
  // is 2097152 extra bytes) is the only reason to refuse it.
  body.append(QByteArray(2 << 20, ' '));
  service.server.set_handler(answer_with(body));
  Harness h{service.settings()};
  h.check();
  EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Connection to the Update Server failed!")));
  EXPECT_FALSE(h.dialog->download->isEnabled());
}

TEST(UpdateCheck, StartupSkippedWhenTheOptionIsOff) {
  Service service;
  Harness h{service.settings()};
  h.startup_check = false;
  bool continued = false;
  h.dialog->check_at_startup([&] { continued = true; });
  // Checked without running the event loop: when the check is skipped, the continuation must be
  // called before check_at_startup returns, or the program's start would wait for nothing.
  EXPECT_TRUE(continued);
  EXPECT_TRUE(h.dialog->is_check_finished());
  EXPECT_EQ(h.dialog->presentation_mode(), Update::Presentation::Dialog);
  // Gives a request sent by mistake time to reach the server before the count is read.
  QTest::qWait(50);
  EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST(UpdateCheck, SecondRequestWhileRunningSendsNothing) {
  Service service;
  // Holds the first request open, so that the second call surely meets a running one.
  service.server.set_handler([](const HttpRequest&) { return HttpResponse{200, "OK", {}, {}, true}; });
  Harness h{service.settings(2000)};
  h.dialog->request_versions({});
  bool continued = false;
  // The second caller's continuation runs at once instead of waiting for the first reply, so a
  // start-up sequence that depends on it is not held up.
  h.dialog->request_versions([&] { continued = true; });
  EXPECT_TRUE(continued);
  EXPECT_TRUE(h.dialog->is_check_finished());
  // First waits for the one expected request to arrive, then allows another 100 ms for a second.
  // Without the first wait, the count could be read before anything had arrived.
  QTRY_COMPARE_WITH_TIMEOUT(service.server.requests().size(), 1, 5000);
  QTest::qWait(100);
  EXPECT_EQ(service.server.requests().size(), 1);
}

// The road: the start-up check finds 3.17, the dialog offers it, "Perform Update" starts the
// installed updater with its command line, and the real updater (test build) downloads the
// signed package from the same service and installs it.
TEST(UpdateRoad, FromTheCheckToTheInstalledUpdate) {
  // The path of the built updater comes from the environment; without it the test fails rather
  // than being skipped.
  const char* updater_program = std::getenv("QUORLITEX_TEST_UPDATER");
  ASSERT_NE(updater_program, nullptr);
  Service service;
  QTemporaryDir install;
  // The installation is a subfolder, so the package written beside it does not show up in the
  // snapshot of the installed files.
  const fs::path app = fs::path(install.path().toStdString()) / "app";
  UpdaterTesting::write_file(app / "QuorlitexViewer", "#!/bin/sh\necho old\n");
  UpdaterTesting::write_file(app / "old.txt", "old");
  fs::copy_file(updater_program, app / "Updater");
  fs::permissions(app / "QuorlitexViewer", fs::perms::owner_all);

  // Default settings, the same as the Harness gives to the dialog. The package is built with these
  // keys and the expected token is computed from them, so both sides must agree.
  const QuorlitexDeployment::UpdaterSettings secrets;
  const std::vector<UpdaterTesting::PackageFile> updated{{"QuorlitexViewer", "#!/bin/sh\necho new\n"}};
  const std::vector<UpdaterTesting::PackageFile> created{{"plugins/x.so", "plugin"}};
  const fs::path archive = fs::path(install.path().toStdString()) / "update.zip";
  // The archive carries the contents of replaced and new files. old.txt is named in the manifest
  // alone, since a removed file has no content to ship.
  std::vector<UpdaterTesting::PackageFile> files = updated;
  files.insert(files.end(), created.begin(), created.end());
  ASSERT_TRUE(UpdaterTesting::write_package(
      archive, UpdaterTesting::make_manifest(216, 217, updated, created, {"old.txt"}, secrets.checksum_key), files,
      secrets.archive_password.toStdString(), UpdaterTesting::test_private_key()));
  const QByteArray package = QByteArray::fromStdString(UpdaterTesting::read_file(archive));
  const QByteArray signature = QByteArray::fromStdString(UpdaterTesting::read_file(archive.string() + ".sig"));
  // One address serves three requests, told apart by the form fields: task 1 gets the version
  // list, file=signature gets the signature, and whatever remains gets the package.
  service.server.set_handler([&](const HttpRequest& request) {
    const QUrlQuery form(QString::fromUtf8(request.body));
    if (form.queryItemValue(QStringLiteral("task")) == QLatin1String("1"))
      return HttpResponse{200, "OK", {}, QJsonDocument(list_217()).toJson(), false};
    if (form.queryItemValue(QStringLiteral("file")) == QLatin1String("signature"))
      return HttpResponse{200, "OK", {}, signature, false};
    return HttpResponse{200, "OK", {}, package, false};
  });

  quorlitex::testing::ScopedRecordingLogger log({L"Quorlitex"});
  const QString folder = QString::fromStdString(app.string());
  Harness h{service.settings(), [&](UpdateEnvironment& environment) {
              environment.installation_directory = folder;
              environment.executable = folder + QStringLiteral("/QuorlitexViewer");
              // Takes app by value because it is called later, from within the dialog. The Updater
              // is inspected at that moment, when its copy is already in place.
              environment.validator = [app] {
                return QuorlitexDeployment::ResourceFileValidation::create(
                    app, {QuorlitexDeployment::ResourceFile::system_program("7za", "/usr/bin/7za"),
                          QuorlitexDeployment::inspect_resource_file(app, "Updater")});
              };
            }};
  h.dialog->check_at_startup([] {});
  QTRY_VERIFY_WITH_TIMEOUT(h.dialog->is_check_finished(), 20000);
  // At start-up, the arrival of the reply and its evaluation are separate steps: the reply is kept
  // until this call, which then writes the log entry, fills the page and enables the buttons. It
  // therefore has to come after the wait and before the expectations.
  h.dialog->evaluate_pending_reply();
  const std::vector<std::wstring> texts = log->texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      L"A new update for Quorlitex is available! Check the updater in the 'help'-menu for details."),
            texts.end());
  EXPECT_TRUE(h.dialog->html->toPlainText().contains(QStringLiteral("Update to Version 3.17 available:")));
  ASSERT_TRUE(h.dialog->download->isEnabled());

  // The question, the closing of the session, the start and the exit all happen within this click,
  // so the results can be read directly after it.
  QTest::mouseClick(h.dialog->download, Qt::LeftButton);
  ASSERT_EQ(h.questions.size(), 1);
  EXPECT_EQ(h.questions[0], QStringLiteral("Do you want to start an update?<br />This will require admin rights."));
  EXPECT_EQ(h.closed_sessions, 1);
  EXPECT_EQ(h.exits, 1);
  EXPECT_EQ(h.started_program, folder + QStringLiteral("/Updater"));
  ASSERT_EQ(h.started_arguments.size(), 6);
  // Computed here independently from the key and the viewer's path; it must equal the last of the
  // six arguments.
  const QString token = QuorlitexDeployment::compute_files_token({secrets.token_key},
                                                                 {folder + QStringLiteral("/QuorlitexViewer")});
  // The order is fixed, as the updater reads it: mode, installation folder, product 4, installed
  // version 216, password, token. The product and version are the same numbers as in the form sent
  // to the service.
  EXPECT_EQ(h.started_arguments,
            (QStringList{QStringLiteral("-dl"), folder, QStringLiteral("4"), QStringLiteral("216"), secrets.password, token}));
  EXPECT_EQ(token, token.toLower());
  EXPECT_TRUE(QFileInfo(h.started_folder).isDir());
  // Masks out the owner's bits; what remains must be empty, so neither the group nor other users
  // can read, change or enter the work folder.
  EXPECT_EQ(QFileInfo(h.started_folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                         QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());

  // The updater reads the service's address and CA from the product's settings.
  {
    // These are the real user settings of the account that runs the test. The scope and both names
    // must match what the updater opens, and sync writes the values out before the other process
    // starts.
    QSettings product(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorlitex"),
                      QStringLiteral("Quorlitex Viewer 3"));
    product.setValue(QStringLiteral("Online/UpdateService"), service.settings().update_service);
    product.setValue(QStringLiteral("Online/CaCertificates"), service.certificate->certificate_file);
    product.sync();
  }
  QProcess updater;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  updater.setProcessEnvironment(env);
  updater.setWorkingDirectory(h.started_folder);
  // The dialog's recorded program and arguments are used unchanged, with one option added, so this
  // run also proves that the updater accepts the command line the dialog builds.
  updater.start(h.started_program, h.started_arguments + QStringList{QStringLiteral("-s")});
  ASSERT_TRUE(updater.waitForFinished(120000));
  {
    QSettings product(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorlitex"),
                      QStringLiteral("Quorlitex Viewer 3"));
    // Takes the whole Online group out again, so that later programs of this account do not look
    // for a test server that is gone.
    product.remove(QStringLiteral("Online"));
  }
  EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();
  const auto tree = UpdaterTesting::snapshot(app);
  EXPECT_EQ(tree.at("QuorlitexViewer"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(tree.at("plugins/x.so"), "plugin");
  EXPECT_FALSE(tree.count("old.txt"));
  // A journal left in the folder would mean that the update had not been completed.
  EXPECT_FALSE(tree.count(".quorlitex-update-journal"));
  // The updater clears its work folder but leaves the folder itself, which the test removes at the
  // end.
  EXPECT_TRUE(QDir(h.started_folder).isEmpty());
  int downloads = 0;
  for (const HttpRequest& request : service.server.requests())
    if (request.body.startsWith("product=4&version=216&task=3")) ++downloads;
  EXPECT_EQ(downloads, 2);  // the archive and its signature
  QDir(h.started_folder).removeRecursively();
}

// The hand-over from the dialog's buttons: the question (with the sentence about the session
// only beyond step 1 and for a session in use), the session closed on Yes, the start and the
// program's end; a failed check or start ends in the one message.
TEST(UpdateHandOver, QuestionSessionAndStart) {
  const QString plain = QStringLiteral("Do you want to start an update?<br />This will require admin rights.");
  const QString closing =
      plain + QStringLiteral("<br />The current session needs to be closed and unsaved changes will be lost.");
  enum Local { Download, LocalCancelled, LocalChosen };
  // started means that a start was attempted, even if it failed. The combination of closed without
  // exited occurs when the session is already gone but the updater could not be launched.
  struct Case {
    const char* name;
    int step;
    bool in_use;
    bool answer;
    Local local;
    bool updater_present;
    bool start_succeeds;
    QString question;  // empty: none asked
    bool started, closed, exited;
    const char* message;
  };
  // The rows fix the order of the steps. A missing updater or a cancelled file dialog ends the
  // hand-over before the question, so the session stays open. After No, nothing is closed either.
  // After Yes, the session is closed before the start, so a failed start leaves the program
  // running without its session, and with the message.
  const Case cases[] = {
      {"step 1 in use", 1, true, true, Download, true, true, plain, true, true, true, nullptr},
      {"step 2 not in use", 2, false, true, Download, true, true, plain, true, true, true, nullptr},
      {"step 2 in use", 2, true, true, Download, true, true, closing, true, true, true, nullptr},
      {"step 3 in use, answered No", 3, true, false, Download, true, true, closing, false, false, false, nullptr},
      {"local file chosen, step 2 in use", 2, true, true, LocalChosen, true, true, closing, true, true, true, nullptr},
      {"local file dialog cancelled", 2, true, true, LocalCancelled, true, true, QString(), false, false, false, nullptr},
      {"no updater in the folder", 2, true, true, Download, false, true, QString(), false, false, false,
       "Failed to start Updater!"},
      {"the start fails", 1, false, true, Download, true, false, plain, true, true, false, "Failed to start Updater!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir install;
    const QString folder = install.path();
    const fs::path app = folder.toStdString();
    UpdaterTesting::write_file(app / "QuorlitexViewer", "viewer");
    // Placeholder contents are enough, because the start is recorded or refused and neither file
    // is ever run or unpacked.
    if (c.updater_present) UpdaterTesting::write_file(app / "Updater", "updater");
    const QString archive = install.filePath(QStringLiteral("update.zip"));
    UpdaterTesting::write_file(archive.toStdString(), "zip");
    QString failed_folder;  // the work folder of a start that failed
    Harness h{QuorlitexDeployment::HttpsSettings{}, [&](UpdateEnvironment& environment) {
                environment.workflow_step = [&c] { return c.step; };
                environment.session_in_use = [&c] { return c.in_use; };
                environment.installation_directory = folder;
                environment.executable = folder + QStringLiteral("/QuorlitexViewer");
                environment.choose_update_file = [&]() -> std::optional<QString> {
                  if (c.local == LocalCancelled) return std::nullopt;
                  return archive;
                };
                environment.validator = [app] {
                  return QuorlitexDeployment::ResourceFileValidation::create(
                      app, {QuorlitexDeployment::ResourceFile::system_program("7za", "/usr/bin/7za"),
                            QuorlitexDeployment::inspect_resource_file(app, "Updater")});
                };
                // Replaces the recording callback, so started_program stays empty in this case. It
                // notes the work folder instead, to check afterwards that the dialog removed it.
                if (!c.start_succeeds)
                  environment.start_detached = [&failed_folder](const QString&, const QStringList&,
                                                                const QString& work) {
                    failed_folder = work;
                    return false;
                  };
              }};
    h.answer = c.answer;
    // Called directly, because without a finished check the download button is disabled. The
    // argument is true for a local package and false for a download.
    h.dialog->prepare_updater(c.local != Download);
    EXPECT_EQ(h.questions, c.question.isEmpty() ? QStringList() : QStringList{c.question});
    EXPECT_EQ(h.closed_sessions, c.closed ? 1 : 0);
    EXPECT_EQ(h.exits, c.exited ? 1 : 0);
    EXPECT_EQ(h.messages, c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList());
    if (c.started && c.start_succeeds) {
      EXPECT_EQ(h.started_program, folder + QStringLiteral("/Updater"));
      ASSERT_EQ(h.started_arguments.size(), 6);
      // The path is joined to -loc without a space, so mode and file form one argument and the
      // count stays at six for both modes.
      EXPECT_EQ(h.started_arguments[0], c.local == LocalChosen ? QStringLiteral("-loc") + archive : QStringLiteral("-dl"));
      QDir(h.started_folder).removeRecursively();
    } else {
      EXPECT_TRUE(h.started_program.isEmpty());
    }
    // After a failed start no updater will clean up, so the dialog has to delete the work folder
    // itself.
    if (!failed_folder.isEmpty()) EXPECT_FALSE(QFileInfo::exists(failed_folder)) << "left behind";
  }
}

// An installation the user cannot write: the updater goes through pkexec with the session's
// display and the user's settings file, or the user is told how to update when there is no
// way to elevate.
TEST(UpdateHandOver, ReadOnlyInstallationIsElevatedOrExplained) {
  struct Case {
    const char* name;
    bool writable;
    QString pkexec;
    bool automatic;
    QStringList environment;  // expected after /usr/bin/env, before the updater
    bool started;
  };
  const QString settings = QStringLiteral("/home/ana/.config/Quorlitex/Quorlitex Viewer 3.conf");
  // pkexec passes on little of the caller's environment, so the needed variables are set through
  // /usr/bin/env. A visible updater gets the display and its authority file; a silent one gets the
  // offscreen platform instead. Both get the path of the user's settings, since the elevated
  // process runs as another user. A writable folder uses none of this, even though pkexec is
  // available.
  const Case cases[] = {
      {"writable", true, QStringLiteral("/usr/bin/pkexec"), false, {}, true},
      {"read-only, shown", false, QStringLiteral("/usr/bin/pkexec"), false,
       {QStringLiteral("DISPLAY=:7"), QStringLiteral("XAUTHORITY=/home/ana/.Xauthority"),
        QStringLiteral("QUORLITEX_USER_SETTINGS=") + settings},
       true},
      {"read-only, silent", false, QStringLiteral("/usr/bin/pkexec"), true,
       {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("QUORLITEX_USER_SETTINGS=") + settings}, true},
      {"read-only without pkexec", false, QString(), false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir install;
    const QString folder = install.path();
    const fs::path app = folder.toStdString();
    UpdaterTesting::write_file(app / "QuorlitexViewer", "viewer");
    UpdaterTesting::write_file(app / "Updater", "updater");
    Harness h{QuorlitexDeployment::HttpsSettings{}, [&](UpdateEnvironment& environment) {
                environment.installation_directory = folder;
                environment.executable = folder + QStringLiteral("/QuorlitexViewer");
                environment.validator = [app] {
                  return QuorlitexDeployment::ResourceFileValidation::create(
                      app, {QuorlitexDeployment::ResourceFile::system_program("7za", "/usr/bin/7za"),
                            QuorlitexDeployment::inspect_resource_file(app, "Updater")});
                };
                // The temporary folder really is writable, so the read-only case is simulated here
                // instead of depending on file permissions.
                environment.writable = [&c](const QString&) { return c.writable; };
                // An empty string means that there is no program to elevate with.
                environment.elevation_program = [&c] { return c.pkexec; };
                // Fixed values keep the result independent of the session that runs the test;
                // other variables read as empty.
                environment.variable = [](const char* name) {
                  if (QByteArray(name) == "DISPLAY") return QStringLiteral(":7");
                  if (QByteArray(name) == "XAUTHORITY") return QStringLiteral("/home/ana/.Xauthority");
                  return QString();
                };
                environment.settings_file = settings;
              }};
    // Must come before prepare_updater, which chooses between the display and the offscreen
    // variables by this mode.
    if (c.automatic) h.dialog->start_automatic();
    h.dialog->prepare_updater(false);
    EXPECT_EQ(h.exits, c.started ? 1 : 0);
    if (!c.started) {
      EXPECT_TRUE(h.started_program.isEmpty());
      ASSERT_EQ(h.messages.size(), 1);
      // The one message must name the folder and tell the user what to do; nothing is started and
      // the program keeps running.
      EXPECT_EQ(h.messages[0], elevation_impossible_text(folder));
      EXPECT_TRUE(h.messages[0].contains(QStringLiteral("ask an administrator")));
      continue;
    }
    EXPECT_TRUE(h.messages.isEmpty());
    const QString updater = folder + QStringLiteral("/Updater");
    if (c.writable) {
      EXPECT_EQ(h.started_program, updater);
      EXPECT_EQ(h.started_arguments.size(), 6);
    } else {
      EXPECT_EQ(h.started_program, c.pkexec);
      // The updater's path splits the command line into what is set up for it and its own
      // arguments. It stands at index 4 when shown (env and three variables) and at index 3 when
      // silent. -1 would mean that it is missing, and 0 that env is.
      const qsizetype at = h.started_arguments.indexOf(updater);
      ASSERT_GT(at, 0);
      EXPECT_EQ(h.started_arguments.mid(0, at), QStringList{QStringLiteral("/usr/bin/env")} + c.environment);
      // The updater's own command line follows unchanged.
      EXPECT_EQ(h.started_arguments.mid(at + 1), h.dialog->build_updater_arguments(std::nullopt, folder, c.automatic));
    }
    QDir(h.started_folder).removeRecursively();
  }
}
