// The TLS configuration of the online services against the local test server: its
// certificate is trusted only through the CA setting, and an untrusted peer ends the request.
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/network/HttpsSettings.h"
#include "foundation/tests/https/LocalHttpsServer.h"

using namespace QuorlitexDeployment;
using namespace QuorlitexTesting;

namespace {

// Checks how the online settings are read, which addresses are accepted and which TLS
// configuration results, then proves the last with real requests. For those a test certificate is
// made, a local server is started with it, a configuration is built from a CA file, and fetch
// sends one POST under that configuration. Outcome carries back what the tests compare: the
// network error, the body and the number of certificate complaints. The final table compares the
// root lists directly, without a server.
struct Outcome {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  // Tells a peer refused for its certificate from one that could not be reached: both end in a
  // network error, but an unreachable one raises no TLS errors.
  int ssl_errors = 0;
};

// Makes an asynchronous request look synchronous by running a local event loop until the reply has
// finished or the time limit is over.
Outcome fetch(const QString& url, const QSslConfiguration& configuration) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setSslConfiguration(configuration);
  QNetworkReply* reply = manager.post(request, QByteArray("a=1"));
  Outcome outcome;
  // The handler counts and does nothing else. As it never calls ignoreSslErrors, Qt ends the
  // request once verification has failed, which the refusal tests depend on.
  QObject::connect(reply, &QNetworkReply::sslErrors, [&](const QList<QSslError>& errors) {
    outcome.ssl_errors += static_cast<int>(errors.size());
  });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Keeps a hanging server from blocking the test run. A reply that is still open after 20 seconds
  // has no error set yet, so a test that expects a refusal fails instead of passing by accident.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  outcome.error = reply->error();
  outcome.body = reply->readAll();
  // Error and body have to be read before this, since both live in the reply. It goes while the
  // manager, its parent, still exists.
  delete reply;
  return outcome;
}

}  // namespace

TEST(HttpsSettings, ReadsTheOnlineGroupWithDefaults) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
  HttpsSettings defaults = read_https_settings(settings);
  EXPECT_EQ(defaults.update_service, QString::fromLatin1(kDefaultUpdateService));
  EXPECT_TRUE(defaults.ca_certificates.isEmpty());
  EXPECT_EQ(defaults.request_timeout_ms, 30000);
  EXPECT_EQ(defaults.inactivity_timeout_ms, 60000);
  // The limit is 1073741824 bytes, or 1 GiB.
  EXPECT_EQ(defaults.max_download_bytes, qint64(1) << 30);

  settings.setValue(QStringLiteral("Online/UpdateService"), QStringLiteral("https://127.0.0.1:1/x"));
  settings.setValue(QStringLiteral("Online/CaCertificates"), QStringLiteral("/tmp/ca.pem"));
  settings.setValue(QStringLiteral("Online/RequestTimeout"), 500);
  HttpsSettings read = read_https_settings(settings);
  EXPECT_EQ(read.update_service, QStringLiteral("https://127.0.0.1:1/x"));
  EXPECT_EQ(read.ca_certificates, QStringLiteral("/tmp/ca.pem"));
  EXPECT_EQ(read.request_timeout_ms, 500);
  // The reader must close the group it opened. If "Online" stayed open, the next setValue would
  // write "Online/Online/InactivityTimeout", and the value 700 would not be found.
  EXPECT_TRUE(settings.group().isEmpty());
  settings.setValue(QStringLiteral("Online/InactivityTimeout"), 700);
  settings.setValue(QStringLiteral("Online/MaxDownloadBytes"), 4096);
  EXPECT_EQ(read_https_settings(settings).inactivity_timeout_ms, 700);
  EXPECT_EQ(read_https_settings(settings).max_download_bytes, 4096);

  // Zero, negative and non-numeric values fall back to the default and are not clamped.
  // RequestTimeout was 500 before this loop; with "0" it reads as 30000, neither 0 nor the earlier
  // 500.
  for (const char* bad : {"0", "-5", "soon"}) {
    settings.setValue(QStringLiteral("Online/RequestTimeout"), QString::fromLatin1(bad));
    settings.setValue(QStringLiteral("Online/InactivityTimeout"), QString::fromLatin1(bad));
    settings.setValue(QStringLiteral("Online/MaxDownloadBytes"), QString::fromLatin1(bad));
    EXPECT_EQ(read_https_settings(settings).request_timeout_ms, 30000) << bad;
    EXPECT_EQ(read_https_settings(settings).inactivity_timeout_ms, 60000) << bad;
    EXPECT_EQ(read_https_settings(settings).max_download_bytes, qint64(1) << 30) << bad;
  }
}

TEST(HttpsSettings, AcceptsOnlyHttpsAddressesWithAHost) {
  struct Case { const char* text; bool accepted; };
  for (const Case& c : {Case{"https://127.0.0.1:8443/update", true}, Case{"https://update.example/x", true},
                        Case{"http://update.example/x", false}, Case{"file:///etc/passwd", false},
                        Case{"https:///nohost", false}, Case{"update.example", false}, Case{"", false}})
    EXPECT_EQ(https_address(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;
}

TEST(HttpsSettings, ConfigurationIsTls12WithThePeerVerified) {
  const std::optional<QSslConfiguration> configuration = https_configuration(HttpsSettings{});
  ASSERT_TRUE(configuration);
  // TlsV1_2 names exactly that protocol version, not that version or later.
  EXPECT_EQ(configuration->protocol(), QSsl::TlsV1_2);
  EXPECT_EQ(configuration->peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(HttpsSettings, UnreadableOrEmptyCaFileGivesNoConfiguration) {
  QTemporaryDir dir;
  HttpsSettings settings;
  // A CA file that was named but cannot be used must give no configuration at all. Falling back to
  // the system's roots would hide a mistyped path and trust other issuers than the settings ask
  // for.
  settings.ca_certificates = dir.filePath(QStringLiteral("missing.pem"));
  EXPECT_FALSE(https_configuration(settings));
  QFile empty(dir.filePath(QStringLiteral("empty.pem")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.write("not a certificate");
  // Closing writes out the buffered text, so the file read by name below has its content and is
  // refused for lacking a certificate.
  empty.close();
  settings.ca_certificates = empty.fileName();
  EXPECT_FALSE(https_configuration(settings));
}

TEST(HttpsSettings, TestServerIsReachedOnlyThroughTheCaSetting) {
  QTemporaryDir dir;
  const std::optional<TestCertificate> certificate = TestCertificate::make(dir.path());
  ASSERT_TRUE(certificate);
  LocalHttpsServer server(*certificate, answer_with("hello"));
  ASSERT_TRUE(server.listening());

  HttpsSettings trusted;
  trusted.ca_certificates = certificate->certificate_file;
  const Outcome ok = fetch(server.url(QStringLiteral("/service")), *https_configuration(trusted));
  EXPECT_EQ(ok.error, QNetworkReply::NoError);
  EXPECT_EQ(ok.body, "hello");
  // Stops the test here if the request did not arrive, since the next lines index the first entry.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].path, "/service");
  EXPECT_EQ(server.requests()[0].body, "a=1");

  // The system's roots do not know the test certificate; another certificate as the only
  // root does not verify it either.
  const Outcome system = fetch(server.url(), *https_configuration(HttpsSettings{}));
  EXPECT_NE(system.error, QNetworkReply::NoError);
  // Shows that the certificate check ended the request; a server that could not be reached would
  // also give an error, but with a count of 0.
  EXPECT_GT(system.ssl_errors, 0);
  EXPECT_TRUE(system.body.isEmpty());

  // A second valid certificate, so the configuration below is built without trouble and the
  // refusal comes from the mismatch with the server's certificate.
  const std::optional<TestCertificate> other = TestCertificate::make(dir.path(), QStringLiteral("other"));
  ASSERT_TRUE(other);
  HttpsSettings wrong;
  wrong.ca_certificates = other->certificate_file;
  const Outcome refused = fetch(server.url(), *https_configuration(wrong));
  EXPECT_NE(refused.error, QNetworkReply::NoError);
  EXPECT_TRUE(refused.body.isEmpty());
}

// One configuration for every client: the online services trust their CA file alone, the
// upload share trusts it besides the system's roots; a named file that gives no certificate
// gives no configuration either way.
TEST(HttpsSettings, CaFileTrustTable) {
  QTemporaryDir dir;
  const std::optional<TestCertificate> certificate = TestCertificate::make(dir.path());
  ASSERT_TRUE(certificate);
  QFile junk(dir.filePath(QStringLiteral("junk.pem")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a certificate");
  junk.close();
  const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  const QList<QSslCertificate> test = QSslCertificate::fromPath(certificate->certificate_file);
  // The expected root lists below are built from this one, so it must hold exactly the test
  // certificate.
  ASSERT_EQ(test.size(), 1);
  struct Case {
    const char* name;
    QString file;
    CaTrust trust;
    std::optional<QList<QSslCertificate>> roots;  // nothing: no configuration
  };
  // Lists are compared element by element, so order matters: with AddedToSystemRoots the file's
  // certificate comes after the system's roots. With no file named, both trust modes give Qt's
  // default roots.
  const Case cases[] = {
      {"no file, only these", QString(), CaTrust::OnlyThese, QSslConfiguration::defaultConfiguration().caCertificates()},
      {"no file, added", QString(), CaTrust::AddedToSystemRoots, QSslConfiguration::defaultConfiguration().caCertificates()},
      {"the test certificate alone", certificate->certificate_file, CaTrust::OnlyThese, test},
      {"the test certificate added", certificate->certificate_file, CaTrust::AddedToSystemRoots, system + test},
      {"a missing file, only these", dir.filePath(QStringLiteral("missing.pem")), CaTrust::OnlyThese, std::nullopt},
      {"a missing file, added", dir.filePath(QStringLiteral("missing.pem")), CaTrust::AddedToSystemRoots, std::nullopt},
      {"no certificate in the file, added", junk.fileName(), CaTrust::AddedToSystemRoots, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QSslConfiguration> configuration = tls_configuration(c.file, c.trust);
    // Has to be an ASSERT: after it, a configuration that exists implies that c.roots holds a
    // value, which the comparison at the end of the loop dereferences.
    ASSERT_EQ(configuration.has_value(), c.roots.has_value());
    if (!configuration) continue;
    EXPECT_EQ(configuration->protocol(), QSsl::TlsV1_2);
    EXPECT_EQ(configuration->peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_EQ(configuration->caCertificates(), *c.roots);
  }
}
