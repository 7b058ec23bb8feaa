/*
 * Drives the upload transport against a local HTTPS share and checks what it returns, what it
 * reports and what the share received. The fixture starts the share first, because the
 * configuration is built from its running port, account and certificate. A test typically sets the
 * share's switches (taken names, dropped PUTs, a status, a replacement answer), calls the
 * transport, and then reads the share's recorded requests, files and form fields. Report texts are
 * collected in one vector shared by the test's transports. The notification text tests at the end
 * need no server.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/online/UploadTransport.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "WebDavTestServer.h"

namespace quorlitex {
namespace {

using testing::WebDavTestServer;

// GoogleTest builds a new fixture for each test, so request counts, stored files and reports start
// out empty.
class UploadTransportTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a share that
  // is not listening.
  void SetUp() override { ASSERT_TRUE(server.start()); }

  // Call this only after the share has started: its base URL is empty before that, and the folder
  // would be just "/dav/" without a host.
  UploadConfiguration config(UploadSide side = UploadSide::Feedback) const {
    UploadConfiguration c;
    c.folder = server.folder_url();
    c.account = QString::fromLatin1(server.account);
    c.notification = server.notification_url();
    c.secret = "s3cretFormValue";
    // The certificate is generated when the share starts, so the client has to be told to trust
    // this file for its HTTPS requests to succeed.
    c.ca_certificates = server.certificate_path();
    (void)side;
    return c;
  }
  // The callback captures the fixture and not the local transport, so it stays valid when the
  // transport is returned. The transport must not outlive the fixture.
  UploadTransport transport(UploadSide side = UploadSide::Feedback) {
    UploadTransport t(side, config(side));
    t.report = [this](const QString& text) { reports.push_back(text); };
    t.retry_pause_ms = 20;
    t.timeout_ms = 10000;
    return t;
  }
  // The file name is fixed, so a second call in the same test overwrites the first package. The
  // QFile closes on return, which flushes the bytes before the caller uploads them.
  QString write_file(const QByteArray& bytes) {
    const QString path = dir.filePath("package.qxu");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Each comparison adds 0 or 1. PUTs that the share cut off are recorded too, so they count as
  // attempts.
  int count(const char* method) const {
    int n = 0;
    for (const auto& r : server.requests) n += r.method == method;
    return n;
  }

  WebDavTestServer server;
  QTemporaryDir dir;
  std::vector<QString> reports;
};

// The share answers the empty page with 200 as well, so that row shows that the status alone is
// not enough. The wrong account gets a 401, whatever the page holds.
TEST_F(UploadTransportTest, ReachableOnlyWithTwoHundredAndABody) {
  struct Case {
    const char* what;
    QByteArray body;
    QByteArray account;
    bool reachable;
  };
  const std::vector<Case> cases = {
      {"page", "<html>share</html>", "", true},
      {"empty page", "", "", false},
      {"refused account", "<html>share</html>", "someone:else", false},
  };
  for (const Case& k : cases) {
    server.reachability_body = k.body;
    UploadConfiguration c = config();
    // An empty account in a row means that the valid one from the fixture is kept.
    if (!k.account.isEmpty()) c.account = QString::fromLatin1(k.account);
    UploadTransport t(UploadSide::Feedback, c);
    EXPECT_EQ(t.is_server_reachable(), k.reachable) << k.what;
  }
  // Every request carried the agent's Basic credentials of its configuration.
  ASSERT_EQ(server.requests.size(), 3u);
  // Three requests for three cases also show that neither the empty page nor the 401 was tried
  // again. Only the first is compared, as the third carried the refused account on purpose.
  EXPECT_EQ(server.requests[0].authorization, "Basic " + server.account.toBase64());
}

TEST_F(UploadTransportTest, NoServiceValuesSendNothing) {
  UploadTransport t(UploadSide::BugReport, UploadConfiguration{});
  t.report = [this](const QString& text) { reports.push_back(text); };
  EXPECT_FALSE(t.is_server_reachable());
  qint64 size = 0;
  EXPECT_FALSE(t.probe_remote_file("x.qxu", &size));
  EXPECT_FALSE(t.send_notification("x.qxu", {}));
  EXPECT_TRUE(server.requests.empty());
  // A configuration read from an empty settings file has no values either.
  QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
  // No such file exists, and QSettings then simply holds no keys, so read() finds nothing to fill
  // in.
  EXPECT_FALSE(UploadConfiguration::read(empty, UploadSide::BugReport).can_deliver());
}

// The stored password can come scrambled under one key or plain under another. A scrambled value
// that cannot be read gives the same result as no value at all: the built-in password.
TEST_F(UploadTransportTest, PackagePasswordComesFromTheStoredValue) {
  struct Case {
    const char* name;
    QMap<QString, QString> values;
    QString password;
  };
  const std::vector<Case> cases = {
      {"the program's own value", {}, "19iCIrtndlNmxiR5NRaa"},
      {"another stored value", {{"Upload/PackageKey", QString::fromStdString(scramble_text("Another-Password-42"))}},
       "Another-Password-42"},
      {"a damaged stored value", {{"Upload/PackageKey", "odd"}}, "19iCIrtndlNmxiR5NRaa"},
      {"a plain password", {{"Upload/PackagePassword", "plain-pw"}}, "plain-pw"},
  };
  for (const Case& c : cases) {
    // Each row has its own ini file, so values set for one row cannot show up in the next.
    QSettings settings(dir.filePath(QString::fromLatin1(c.name) + ".ini"), QSettings::IniFormat);
    for (auto it = c.values.begin(); it != c.values.end(); ++it) settings.setValue(it.key(), it.value());
    EXPECT_EQ(UploadConfiguration::read(settings, UploadSide::Feedback).package_password, c.password) << c.name;
  }
}

// Nothing is sent over a plain connection, and the account only to the share's host: a plain
// listener and a second https host must see nothing of these requests.
TEST_F(UploadTransportTest, CredentialsNeverLeaveTheShareOrHttps) {
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
  int plain_connections = 0;
  // The signal is delivered by the event loop, so the counter is meaningful only after the loop
  // has run.
  QObject::connect(&plain, &QTcpServer::newConnection, [&] { ++plain_connections; });
  WebDavTestServer other;
  ASSERT_TRUE(other.start());
  const QString plain_base = QString("http://127.0.0.1:%1").arg(plain.serverPort());
  const QString package = write_file("package bytes");
  struct Case {
    const char* name;
    // Applied to a fresh valid configuration, so each row has exactly one plain address and the
    // rest still points to the share.
    std::function<void(UploadConfiguration&)> change;
  };
  const std::vector<Case> cases = {
      {"a plain share", [&](UploadConfiguration& c) { c.folder = plain_base + "/dav/"; }},
      {"a plain notification", [&](UploadConfiguration& c) { c.notification = plain_base + "/notify"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The local variable hides the fixture's method of the same name, hence the explicit this->.
    UploadConfiguration config = this->config();
    c.change(config);
    UploadTransport t(UploadSide::BugReport, config);
    t.report = [this](const QString& text) { reports.push_back(text); };
    t.retry_pause_ms = 1;
    bool keep_open = false;
    t.is_server_reachable();
    // The results are ignored on purpose: with only the notification address plain, the upload
    // itself may go through. What counts is that the plain listener sees nothing.
    t.deliver(package, "base", {}, keep_open);
    t.send_notification("x.qxu", {});
    // Runs the event loop a little longer so that a late connection would still be counted before
    // the check below.
    QTest::qWait(50);
  }
  EXPECT_EQ(plain_connections, 0);
  // Redirections to another host (or a plain address) are not followed.
  for (const QString& target : {other.folder_url() + "x.qxu", plain_base + "/dav/x.qxu"}) {
    SCOPED_TRACE(target.toStdString());
    // The handler stays installed after this pass of the loop, so it holds its own copy of the
    // target. It answers each request, whatever its method or path.
    server.answer_first = [target](const WebDavTestServer::Request&) {
      // Status 307 asks the client to repeat the same method and body at the new address, so
      // following it would hand over the package or the form fields as well.
      return std::optional<QuorlitexTesting::HttpResponse>(
          QuorlitexTesting::HttpResponse{307, "Temporary Redirect", {{"Location", target.toUtf8()}}, {}, false});
    };
    UploadTransport t = transport(UploadSide::BugReport);
    t.retry_pause_ms = 1;
    EXPECT_FALSE(t.is_server_reachable());
    // Without a size pointer, true would mean that the name is free; a redirection must not be
    // taken for that.
    EXPECT_FALSE(t.probe_remote_file("x.qxu", nullptr));
    if (target.startsWith("https")) EXPECT_FALSE(t.upload_file(package, "x.qxu"));
    qint64 size = 0;
    EXPECT_FALSE(t.probe_remote_file("x.qxu", &size));
    EXPECT_FALSE(t.send_notification("x.qxu", {}));
    QTest::qWait(50);
  }
  EXPECT_TRUE(other.requests.empty());
  EXPECT_EQ(plain_connections, 0);
}

// In a URL '#' starts the fragment, '?' starts the query and '%' starts an escape, so an unencoded
// name would be cut short or misread before it reached the share.
TEST_F(UploadTransportTest, RemoteNamesArePercentEncoded) {
  const QString package = write_file("package bytes");
  UploadTransport t = transport(UploadSide::BugReport);
  bool keep_open = false;
  ASSERT_TRUE(t.deliver(package, "part #1 100% größer?", {}, keep_open));
  ASSERT_EQ(server.files.size(), 1);
  ASSERT_EQ(server.notifications.size(), 1u);
  // The stored name is the announced one.
  const QString subject = server.notifications[0].value("kest_subject");
  // Takes the name out of the parentheses: from "Bug Report: ACME (n.qxu)" mid() leaves "n.qxu)"
  // and chopped(1) leaves "n.qxu".
  const QString announced = subject.mid(subject.indexOf('(') + 1).chopped(1);
  EXPECT_TRUE(announced.endsWith("_part #1 100% größer?.qxu")) << announced.toStdString();
  // The share keys its files by the request path without decoding it, so the key is decoded here
  // before it is compared with the announced name.
  EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(server.files.firstKey())), announced);
  EXPECT_EQ(server.files.first(), "package bytes");
}

// The inactivity limit must measure silence and not the total time. The body has 491 bytes, so
// pieces of 40 bytes every 100 ms need about 1.2 s, which is longer than the 800 ms limit, while
// each gap is far shorter than it.
TEST_F(UploadTransportTest, ProbesEndOnlyWhenNoByteMoves) {
  const QByteArray propfind = "<d:multistatus xmlns:d=\"DAV:\"><d:getcontentlength>4096</d:getcontentlength>" +
                              QByteArray(400, ' ') + "</d:multistatus>";
  struct Case {
    const char* name;
    QuorlitexTesting::HttpResponse answer;
    bool probed;  // the size probe succeeds
  };
  QuorlitexTesting::HttpResponse steady{207, "Multi-Status", {}, propfind, false};
  steady.trickle_ms = 100;
  steady.trickle_bytes = 40;  // the head within 300 ms, the whole answer in 1.2 s
  QuorlitexTesting::HttpResponse stalled = steady;
  // Differs from the steady answer only in that it stops, so the silence is what makes the probe
  // fail.
  stalled.stall_after = 60;
  const std::vector<Case> cases = {
      {"a slow but steady answer", steady, true},
      {"an answer that stalls", stalled, false},
      {"no answer", QuorlitexTesting::HttpResponse{200, "OK", {}, {}, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is captured by reference; this holds because the next pass replaces the handler and
    // no request follows the loop.
    server.answer_first = [&c](const WebDavTestServer::Request& r) {
      return r.method == "PROPFIND" ? std::optional<QuorlitexTesting::HttpResponse>(c.answer) : std::nullopt;
    };
    UploadTransport t = transport();
    t.inactivity_ms = 800;
    qint64 size = 0;
    EXPECT_EQ(t.probe_remote_file("kept.qxu", &size), c.probed);
    // The size keeps its initial 0 when the probe fails.
    EXPECT_EQ(size, c.probed ? 4096 : 0);
  }
}

TEST_F(UploadTransportTest, UnansweredUploadEndsAttemptByAttempt) {
  // A PUT the share never answers ends after the inactivity time, attempt by attempt.
  const QString package = write_file(QByteArray(4096, 'p'));
  // Only PUT is left hanging; other methods return nullopt and get the share's own answer.
  server.answer_first = [](const WebDavTestServer::Request& r) {
    return r.method == "PUT" ? std::optional<QuorlitexTesting::HttpResponse>(
                                   QuorlitexTesting::HttpResponse{200, "OK", {}, {}, true})
                             : std::nullopt;
  };
  UploadTransport t = transport();
  // This limit is paid once per attempt, so it is kept short.
  t.inactivity_ms = 300;
  EXPECT_FALSE(t.upload_file(package, "hanging.qxu"));
  // (A PUT ended before its body was through is not recorded by the share.)
  EXPECT_LE(count("PUT"), 5);
  EXPECT_EQ(reports.back(), "Feedback failed: upload error!");
}

TEST_F(UploadTransportTest, AnswersAboveTheCapAreNotRead) {
  server.reachability_body = QByteArray(5000, 'r');
  UploadTransport t = transport();
  EXPECT_TRUE(t.is_server_reachable());
  // The same 5000-byte page was accepted a line earlier under the default cap, so the lower cap
  // alone turns the result.
  t.max_answer_bytes = 4000;
  EXPECT_FALSE(t.is_server_reachable());
}

// The probe answers two questions. With a null pointer, true means that the name is free (404);
// with a size pointer, true means that the file exists and its size was written.
TEST_F(UploadTransportTest, ProbeTellsFreeNamesAndSizes) {
  // Files are keyed by the path below the folder, so a test can plant one without uploading it.
  server.files["kept.qxu"] = QByteArray(1234, 'k');
  UploadTransport t = transport();
  EXPECT_TRUE(t.probe_remote_file("free.qxu", nullptr));
  EXPECT_FALSE(t.probe_remote_file("kept.qxu", nullptr));
  qint64 size = -1;
  EXPECT_TRUE(t.probe_remote_file("kept.qxu", &size));
  EXPECT_EQ(size, 1234);
  size = 77;
  EXPECT_FALSE(t.probe_remote_file("free.qxu", &size));
  EXPECT_EQ(size, 77);  // not written on an error
  // One request per call: no probe was repeated or answered from an earlier result.
  EXPECT_EQ(count("PROPFIND"), 4);
}

// With base name "positive" the first candidate ends in "_positive.qxu" and is taken; the next
// ends in "_positive_1.qxu", which does not match that ending and is free. Endings are used
// because the start of the name is not known beforehand.
TEST_F(UploadTransportTest, DeliveryTakesTheNextFreeNameAndNotifies) {
  server.taken_endings = {"_positive.qxu"};
  const QByteArray content(5000, 'p');
  const QString package = write_file(content);
  UploadTransport t = transport();
  bool keep_open = false;
  NotificationFields f;
  f.kind = 2;
  // The plus sign is deliberate: a form decoder turns a bare '+' into a space, so it arrives
  // intact only if it was sent percent-encoded.
  f.description = "Great + fast";
  EXPECT_TRUE(t.deliver(package, "positive", f, keep_open));
  EXPECT_FALSE(keep_open);
  ASSERT_EQ(server.files.size(), 1);
  const QByteArray stored = server.files.firstKey();
  EXPECT_TRUE(stored.endsWith("_positive_1.qxu")) << stored.toStdString();
  EXPECT_EQ(server.files.first(), content);
  ASSERT_EQ(server.notifications.size(), 1u);
  const auto& form = server.notifications[0];
  EXPECT_EQ(form.value("kest_mail"), "");
  EXPECT_EQ(form.value("kest_subject"), "Feedback (" + QString::fromLatin1(stored) + ")");
  EXPECT_EQ(form.value("kest_secret"), "s3cretFormValue");
  const QString body = form.value("kest_body");
  // Contact lines without a value are left out instead of being sent empty.
  EXPECT_FALSE(body.contains("Company:"));
  EXPECT_FALSE(body.contains("Mail:"));
  EXPECT_TRUE(body.contains("Type:\t\tPositive Feedback\r\n"));
  EXPECT_TRUE(body.endsWith("Info:\r\nGreat + fast")) << body.toStdString();
  EXPECT_TRUE(reports.empty());
}

TEST_F(UploadTransportTest, DroppedPutIsSentWholeAgain) {
  server.drop_puts = 1;
  QByteArray content;
  // The running alphabet makes a missing, doubled or shifted part visible when the stored body is
  // compared, which a constant filler would only show by its length.
  for (int i = 0; i < 200000; ++i) content.append(static_cast<char>('a' + i % 26));
  const QString package = write_file(content);
  UploadTransport t = transport();
  EXPECT_TRUE(t.upload_file(package, "big.qxu"));
  // One PUT that was cut off plus at least one complete one.
  EXPECT_GE(count("PUT"), 2);
  EXPECT_EQ(server.files.value("big.qxu"), content);
  EXPECT_TRUE(reports.empty());
}

TEST_F(UploadTransportTest, UploadFailures) {
  UploadTransport t = transport();
  EXPECT_FALSE(t.upload_file(dir.filePath("missing.qxu"), "m.qxu"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Feedback failed: file not accessible!");
  // Every PUT cut off: five attempts, then the upload error.
  server.drop_puts = 100;
  const QString package = write_file(QByteArray(100000, 'z'));
  // The other side, to show that the beginning of the message follows the side. The reports go to
  // the same vector, hence the count of 2.
  UploadTransport b = transport(UploadSide::BugReport);
  EXPECT_FALSE(b.upload_file(package, "cut.qxu"));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "Bug report failed: upload error!");
}

// The status affects only the form handler, so the PUT is still accepted. The failure comes after
// the upload, and keep_open tells the caller that the user has to act.
TEST_F(UploadTransportTest, FailedNotificationKeepsTheWizardOpen) {
  server.notification_status = 500;
  const QString package = write_file("abc");
  UploadTransport t = transport(UploadSide::BugReport);
  bool keep_open = false;
  EXPECT_FALSE(t.deliver(package, "model", {}, keep_open));
  EXPECT_TRUE(keep_open);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Direct upload failed (e.g. firewall settings)! Please upload the bug report manually.");
}

TEST_F(UploadTransportTest, NoFreeNameInTenTries) {
  // Each candidate name ends this way, so the search for a free one cannot succeed.
  server.taken_endings = {".qxu"};
  const QString package = write_file("abc");
  struct Case {
    UploadSide side;
    QString text;
  };
  const std::vector<Case> cases = {
      {UploadSide::BugReport,
       "Bug Report could not be sent. Check your internet connection and firewall settings, or try "
       "the Manual Upload Method."},
      {UploadSide::Feedback, "Feedback failed: server overflow!"},
  };
  for (const Case& k : cases) {
    reports.clear();
    // The share's record grows over both cases, so the ten probes are measured as a difference.
    const int before = count("PROPFIND");
    UploadTransport t = transport(k.side);
    bool keep_open = false;
    EXPECT_FALSE(t.deliver(package, "x", {}, keep_open));
    EXPECT_FALSE(keep_open);
    EXPECT_EQ(count("PROPFIND") - before, 10);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], k.text);
  }
  // Without a free name nothing is uploaded, so no existing file can be overwritten.
  EXPECT_EQ(count("PUT"), 0);
}

TEST(UploadNotificationText, BodiesAndSubjects) {
  NotificationFields f;
  f.company = "ACME";
  f.name = "Jane";
  f.mail = "jane+qa@example.com";
  f.kind = 3;
  // Given as a full path; the body is expected to show just the file name.
  f.attachment_copy = "/tmp/Temporary/250416_143005_shot.png";
  const QString bug = UploadTransport::notification_body(UploadSide::BugReport, "250416_143005_m.qxu", f);
  EXPECT_TRUE(bug.startsWith("Thanks for reporting a bug"));
  EXPECT_TRUE(bug.contains("\r\n\r\nCompany:\tACME\r\nName:\t\tJane\r\nMail:\t\tjane+qa@example.com\r\n\r\nProduct:\tQuorlitex Viewer 3.016 ("));
  EXPECT_TRUE(bug.contains("Session:\t80\r\nUpdate Code:\t18C42122\r\nDate:\t\t"));
  EXPECT_TRUE(bug.contains("\r\n\r\nFile:\t\t250416_143005_m.qxu\r\nAttachment:\t250416_143005_shot.png (uploaded to u-fendrale server)\r\n\r\nType:\t\tPaths"));
  EXPECT_FALSE(bug.endsWith("\r\n"));
  f.role = "QA";
  // The numbers mean different things per side: 3 is "Paths" for a bug report, while feedback has
  // its own list starting at 0.
  f.kind = 0;
  const QString fb = UploadTransport::notification_body(UploadSide::Feedback, "", f);
  EXPECT_TRUE(fb.contains("Role:\t\tQA\r\n"));
  // With an empty package name there is no "File:" line, so the attachment follows the type
  // directly.
  EXPECT_TRUE(fb.contains("Type:\t\tConstructive Feeback\r\nAttachment:\t"));
  EXPECT_FALSE(fb.endsWith("\r\n"));
  EXPECT_EQ(UploadTransport::notification_subject(UploadSide::BugReport, "ACME", "n.qxu"), "Bug Report: ACME (n.qxu)");
  EXPECT_EQ(UploadTransport::notification_subject(UploadSide::Feedback, "", ""), "Feedback");
}

TEST(UploadNotificationText, ProductLineCarriesTheBuildsReleaseDate) {
  // Only the two ends are compared, since the text between the parentheses changes with the build.
  EXPECT_TRUE(product_text().startsWith("Quorlitex Viewer 3.016 ("));
  EXPECT_TRUE(product_text().endsWith(")"));
  // Numbers without a known meaning give a fixed text. For feedback this already applies to 3,
  // which is a valid kind for bug reports.
  EXPECT_EQ(bug_category_text(7), "Undefined");
  EXPECT_EQ(feedback_type_text(3), "Undefined");
}

}  // namespace
}  // namespace quorlitex
