// The updater's server access against the local HTTPS test server.
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/tests/QtTestChecks.h"
#include "foundation/tests/https/LocalHttpsServer.h"
#include "updater/src/ServerAccess.h"

using namespace QuorlitexDeployment;
using namespace QuorlitexTesting;

namespace {

// Holds the test server and what the callbacks report. The member order matters: the certificate
// is made in dir and the server starts with the certificate, so each must be declared after what
// it uses. The callbacks from make() store into this object through this, so a fixture must
// outlive its ServerAccess and must not be moved; the tests declare it first for that reason.
struct Fixture {
  QTemporaryDir dir;
  std::optional<TestCertificate> certificate = TestCertificate::make(dir.path());
  LocalHttpsServer server{*certificate, [](const HttpRequest& request) {
                            if (request.path == "/empty") return HttpResponse{200, "OK", {}, {}, false};
                            if (request.path == "/moved")
                              return HttpResponse{301, "Moved", {{"Location", "/elsewhere"}}, {}, false};
                            if (request.path == "/slow") return HttpResponse{200, "OK", {}, {}, true};
                            if (request.path == "/missing") return HttpResponse{404, "Not Found", {}, "no", false};
                            // 2048 bytes in pieces of 200 make 11 pieces, 100 ms apart. The whole
                            // answer takes longer than the 800 ms inactivity limit, while each
                            // pause stays far below it.
                            HttpResponse trickle{200, "OK", {}, QByteArray(2048, 't'), false};
                            trickle.trickle_ms = 100;
                            trickle.trickle_bytes = 200;
                            if (request.path == "/trickle") return trickle;  // about 1.3 s in all
                            // Set after the /trickle answer has returned, so that path still
                            // delivers everything. Here the data stops after 600 of 2048 bytes,
                            // and the inactivity limit has to end the request.
                            trickle.stall_after = 600;
                            if (request.path == "/stall") return trickle;
                            // Paths not named above, /package among them, get 2048 bytes at once.
                            return HttpResponse{200, "OK", {}, QByteArray(2048, 'z'), false};
                          }};
  std::vector<std::wstring> messages;
  std::vector<std::pair<qint64, qint64>> progress;
  std::vector<ServerAccess::ServerResponse> responses;

  HttpsSettings settings(bool trusted = true) const {
    HttpsSettings s;
    // Without this file the client has no authority that vouches for the test server's
    // certificate, so the connection must fail.
    if (trusted) s.ca_certificates = certificate->certificate_file;
    // The /trickle answer lasts longer than this and must still succeed, so this limit must not
    // apply to the whole transfer.
    s.request_timeout_ms = 500;
    s.inactivity_timeout_ms = 800;  // below the 1.1 s of the steady answer
    return s;
  }
  std::unique_ptr<ServerAccess> make(bool trusted = true, std::function<void()> after = {}) {
    return std::make_unique<ServerAccess>([this](const std::wstring& m) { messages.push_back(m); },
                                          [this](qint64 r, qint64 t) { progress.emplace_back(r, t); },
                                          [this, after](ServerAccess::ServerResponse r) {
                                            // The response is stored before the hook runs, so a
                                            // hook that posts again finds the earlier answer
                                            // already recorded.
                                            responses.push_back(std::move(r));
                                            if (after) after();
                                          },
                                          settings(trusted));
  }
};

}  // namespace

TEST(ServerAccess, ResponsesTable) {
  struct Case {
    const char* name;
    const char* path;
    bool trusted;
    bool success;
    std::wstring error;  // empty: any error text
    qsizetype body;
    // Rows without a cap use the default. The rows for /package with caps of 1000 and 2048 show
    // that the limit is inclusive: 2048 bytes pass a cap of 2048.
    qint64 cap = ServerAccess::kDefaultMaxAnswerBytes;
  };
  // The -1 in failing rows is a filler, because the body size is compared for successful rows
  // alone.
  const Case cases[] = {
      {"a body", "/package", true, true, L"", 2048},
      {"an empty body", "/empty", true, true, L"", 0},
      {"a redirection", "/moved", true, false, L"illegal redirection", -1},
      {"no answer", "/slow", true, false, L"no data received for too long", -1},
      {"a steady answer longer than the inactivity limit", "/trickle", true, true, L"", 2048},
      {"an answer that stalls half-way", "/stall", true, false, L"no data received for too long", -1},
      {"an answer above its cap", "/package", true, false, L"answer too large", -1, 1000},
      {"an answer of exactly its cap", "/package", true, true, L"", 2048, 2048},
      {"an HTTP error", "/missing", true, false, L"", -1},
      {"an untrusted certificate", "/package", false, false, L"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row starts with empty lists, so waiting for one response cannot be
    // satisfied by an earlier row.
    Fixture f;
    auto access = f.make(c.trusted);
    access->post(QUrl(f.server.url(QString::fromLatin1(c.path))),
                 {{QStringLiteral("product"), QStringLiteral("9")}, {QStringLiteral("version"), QStringLiteral("216")},
                  {QStringLiteral("task"), QStringLiteral("3")}},
                 c.cap);
    // post() returns before the answer is there. The wait runs the event loop, which lets the
    // callbacks arrive.
    QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{1}, 10000);
    const ServerAccess::ServerResponse& r = f.responses[0];
    EXPECT_EQ(r.success, c.success);
    // A response carries either a body or an error, not both. An empty answer still has a body, of
    // size 0.
    EXPECT_EQ(r.body.has_value(), c.success);
    EXPECT_EQ(r.error.has_value(), !c.success);
    if (c.success) EXPECT_EQ(r.body->size(), c.body);
    if (!c.error.empty()) EXPECT_EQ(r.error.value_or(L""), c.error);
    // A certificate problem is reported as one heading followed by at least one detail line, each
    // starting with a tab.
    if (!c.trusted) {
      ASSERT_GE(f.messages.size(), 2u);
      EXPECT_EQ(f.messages[0], L"Unexpected SSL error:");
      for (std::size_t i = 1; i < f.messages.size(); ++i) EXPECT_EQ(f.messages[i].front(), L'\t');
    }
  }
}

TEST(ServerAccess, FormBodyHeadersAndProgress) {
  Fixture f;
  auto access = f.make();
  access->post(QUrl(f.server.url(QStringLiteral("/package"))),
               {{QStringLiteral("product"), QStringLiteral("9")}, {QStringLiteral("version"), QStringLiteral("216")},
                {QStringLiteral("task"), QStringLiteral("3")}});
  QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{1}, 10000);
  const QList<HttpRequest> requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "product=9&version=216&task=3");
  EXPECT_EQ(requests[0].header("user-agent"), "Quorlitex");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  ASSERT_FALSE(f.progress.empty());
  // The last report must have received and total equal, at the full 2048 bytes.
  EXPECT_EQ(f.progress.back(), (std::pair<qint64, qint64>{2048, 2048}));
  // A space becomes %20, not a plus sign, and & and = inside a value are encoded so that they
  // cannot split it into further fields.
  EXPECT_EQ(form_body({{QStringLiteral("a b"), QStringLiteral("x&y=z")}}), "a%20b=x%26y%3Dz");
}

// The event loop does not run between the two calls, so the first request is still open when the
// second is refused. The refusal is an exception and must leave the first request intact, which
// then completes.
TEST(ServerAccess, OneRequestAtATime) {
  Fixture f;
  auto access = f.make();
  access->post(QUrl(f.server.url(QStringLiteral("/empty"))), {});
  try {
    access->post(QUrl(f.server.url(QStringLiteral("/empty"))), {});
    FAIL() << "a second post was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "network request already running!");
  }
  QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{1}, 10000);
  EXPECT_TRUE(f.responses[0].success);
}

// The request must count as finished before the callback runs, or the post from inside it would
// throw as a second running request.
TEST(ServerAccess, PostingAgainFromTheCallbackIsAccepted) {
  Fixture f;
  ServerAccess* pointer = nullptr;
  bool again = false;
  auto access = f.make(true, [&] {
    // The second answer calls this hook too. Without the flag it would post again without end.
    if (again) return;
    again = true;
    pointer->post(QUrl(f.server.url(QStringLiteral("/package"))), {});
  });
  // The hook is created before the access object exists, so it captures pointer by reference, and
  // pointer must be set before the first post.
  pointer = access.get();
  access->post(QUrl(f.server.url(QStringLiteral("/empty"))), {});
  QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{2}, 10000);
  EXPECT_TRUE(f.responses[1].success);
  EXPECT_EQ(f.responses[1].body->size(), 2048);
}

// A plain http address is refused through the usual callback, not by an exception, and no request
// may reach the server.
TEST(ServerAccess, OnlyHttpsAddressesAreAsked) {
  Fixture f;
  auto access = f.make();
  access->post(QUrl(QStringLiteral("http://127.0.0.1:%1/package").arg(f.server.port())), {});
  QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{1}, 5000);
  EXPECT_FALSE(f.responses[0].success);
  EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(ServerAccess, DestroyingAbortsTheRunningRequest) {
  Fixture f;
  {
    auto access = f.make();
    access->post(QUrl(f.server.url(QStringLiteral("/slow"))), {});
    // Lets the request get under way. Both waits stay below the 500 ms timeout, so a response
    // recorded here would come from the destruction itself.
    QTest::qWait(100);
  }
  QTest::qWait(100);
  EXPECT_TRUE(f.responses.empty());
}

// For a download the bytes go to the file, and a successful response has a body that is present
// but empty. The cap of 2047 is one byte below the answer's 2048.
TEST(ServerAccess, DownloadsGoStraightToTheFile) {
  struct Case {
    const char* name;
    const char* path;
    qint64 cap;
    bool success;
  };
  const Case cases[] = {
      {"a whole answer", "/trickle", 4096, true},
      {"an answer above the cap", "/package", 2047, false},
      {"a stalled answer", "/stall", 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::filesystem::path file = f.dir.filePath(QStringLiteral("update.zip")).toStdString();
    auto access = f.make();
    access->post_to_file(QUrl(f.server.url(QString::fromLatin1(c.path))), {}, file, c.cap);
    QTRY_COMPARE_WITH_TIMEOUT(f.responses.size(), std::size_t{1}, 10000);
    EXPECT_EQ(f.responses[0].success, c.success);
    if (c.success) {
      EXPECT_TRUE(f.responses[0].body->isEmpty());
      EXPECT_EQ(std::filesystem::file_size(file), 2048u);
    } else {
      // The stalled answer has already delivered 600 bytes when it fails, so whatever was written
      // by then must be removed.
      EXPECT_FALSE(std::filesystem::exists(file));  // nothing partial is left
    }
  }
}
