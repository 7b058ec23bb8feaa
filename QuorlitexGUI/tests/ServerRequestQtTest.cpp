// HTTPS form requests against the local test server: answers, failures as empty responses,
// and the factory keeping each request until its answer was delivered.
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "QuorlitexGUI/src/Standalone/GUI/qt/ServerRequestQt.h"
#include "foundation/tests/QtTestChecks.h"
#include "foundation/tests/https/LocalHttpsServer.h"

using namespace quorlitex;
using namespace QuorlitexTesting;

namespace {

// The members build on each other in this order: the certificate is made in the directory, and the
// server is started with the certificate.
struct Server {
  QTemporaryDir dir;
  std::optional<TestCertificate> certificate = TestCertificate::make(dir.path());
  LocalHttpsServer server{*certificate, [](const HttpRequest& request) {
                            if (request.path == "/slow") return HttpResponse{200, "OK", {}, {}, true};
                            // One byte above the cap is the smallest answer that has to be
                            // refused.
                            if (request.path == "/huge")
                              return HttpResponse{200, "OK", {}, QByteArray(ServerRequestQt::kMaxAnswerBytes + 1, 'h'), false};
                            if (request.path == "/moved")
                              return HttpResponse{302, "Found", {{"Location", "https://127.0.0.1:1/x"}}, {}, false};
                            // Echoing the body lets a test see how the form fields were encoded,
                            // and 201 instead of the usual 200 shows that the status is passed
                            // through.
                            return HttpResponse{201, "Created", {}, "answer to " + request.body, false};
                          }};
  QuorlitexDeployment::HttpsSettings trusted() const {
    QuorlitexDeployment::HttpsSettings settings;
    settings.ca_certificates = certificate->certificate_file;
    // Short, so that the request to /slow fails well within the ten seconds a test waits for its
    // answer.
    settings.request_timeout_ms = 500;
    return settings;
  }
};

}  // namespace

TEST(ServerRequestQt, AnswersAndFailures) {
  Server s;
  ASSERT_TRUE(s.server.listening());
  struct Case {
    const char* name;
    std::string address;
    bool trusted;
    int status;
    std::string body;
  };
  const std::string base = s.server.url(QString()).toStdString();
  // Failures of every kind listed here look alike to the caller: status 0 and no body. The
  // redirection is not followed and does not surface as 302 either.
  const Case cases[] = {
      {"answered", base + "/feedback", true, 201, "answer to text=hello%20world&n=1"},
      {"untrusted certificate", base + "/feedback", false, 0, ""},
      {"redirection", base + "/moved", true, 0, ""},
      {"time-out", base + "/slow", true, 0, ""},
      {"an answer above the cap", base + "/huge", true, 0, ""},
      {"not https", "http://127.0.0.1:1/feedback", true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The untrusted case uses default settings, which lack the test server's certificate, so the
    // connection is refused on the client's side.
    ServerRequestFactoryQt factory(c.trusted ? s.trusted() : QuorlitexDeployment::HttpsSettings{});
    int answers = 0;
    QuorlitexCore::ServerRequestResponse response;
    // The callback writes to locals of this loop pass, so the pass has to wait for the answer
    // before it ends.
    factory.start_server_request({c.address, {{"text", "hello world"}, {"n", "1"}}},
                                 [&](const QuorlitexCore::ServerRequestResponse& r) {
                                   ++answers;
                                   response = r;
                                 });
    // The callback must not run inside start_server_request, even for an address that is refused
    // outright. It comes from the event loop, which the waiting macro below keeps running.
    EXPECT_EQ(answers, 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.empty(), c.status == 0);
    // The request may outlive its own callback for a moment, so its removal is waited for instead
    // of checked at once.
    QTRY_COMPARE_WITH_TIMEOUT(factory.running_requests(), std::size_t{0}, 2000);
  }
}

TEST(ServerRequestQt, OnlyFinishedRequestsAreRemoved) {
  Server s;
  QuorlitexDeployment::HttpsSettings settings = s.trusted();
  // Leaves time to see the fast request answered and removed while the slow one is still running;
  // with the 500 ms of trusted() both might be gone before the count of 1 is observed.
  settings.request_timeout_ms = 3000;
  ServerRequestFactoryQt factory(settings);
  std::vector<std::string> order;
  factory.start_server_request({s.server.url(QStringLiteral("/slow")).toStdString(), {}},
                               [&](const QuorlitexCore::ServerRequestResponse&) { order.push_back("slow"); });
  factory.start_server_request({s.server.url(QStringLiteral("/fast")).toStdString(), {}},
                               [&](const QuorlitexCore::ServerRequestResponse&) { order.push_back("fast"); });
  EXPECT_EQ(factory.running_requests(), 2u);
  QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t{1}, 5000);
  EXPECT_EQ(order.front(), "fast");
  // The count falls from 2 to 1, not to 0: a finished request must not take the pending one with
  // it.
  QTRY_COMPARE_WITH_TIMEOUT(factory.running_requests(), std::size_t{1}, 2000);
  // The slow request ends through its time-out after about three seconds, and that failure still
  // reaches its callback.
  QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t{2}, 10000);
  EXPECT_EQ(order.back(), "slow");
  QTRY_COMPARE_WITH_TIMEOUT(factory.running_requests(), std::size_t{0}, 2000);
}
