#pragma once
// The upload tests' service on the local HTTPS test server: a WebDAV folder that stores PUT
// bodies and answers PROPFIND with their size, and a form handler that records the posted
// fields. It serves on the test's thread, so the test reads its records directly.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/tests/https/LocalHttpsServer.h"

namespace quorlitex::testing {

class WebDavTestServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray body;
  };

  WebDavTestServer();
  ~WebDavTestServer();
  // False when openssl or the server could not start.
  bool start();
  QString base_url() const;           // https://127.0.0.1:<port>
  QString folder_url() const;         // base + "/dav/"
  QString notification_url() const;   // base + "/notify"
  QString certificate_path() const;   // the PEM file clients are to trust

  QByteArray account = "tester:secret-pass";  // expected Basic credentials
  QByteArray reachability_body = "<html>share</html>";
  int notification_status = 200;
  int drop_puts = 0;  // the next n PUTs are cut off halfway (the connection is closed)
  // PROPFIND of a name ending in one of these answers as an existing file of size 0.
  QList<QByteArray> taken_endings;

  // Asked first for every request (after it is recorded): an answer given here is sent
  // instead of the share's own (a redirection, a slow or a hanging answer).
  std::function<std::optional<QuorlitexTesting::HttpResponse>(const Request&)> answer_first;

  std::vector<Request> requests;
  QMap<QByteArray, QByteArray> files;  // stored bodies by path below the folder
  std::vector<QMap<QString, QString>> notifications;  // decoded form fields

 private:
  QuorlitexTesting::HttpResponse answer(const QuorlitexTesting::HttpRequest& request);
  bool cut_off(const QuorlitexTesting::HttpRequest& request, qsizetype declared);

  QTemporaryDir dir;
  std::optional<QuorlitexTesting::TestCertificate> certificate;
  std::unique_ptr<QuorlitexTesting::LocalHttpsServer> server;
};

}  // namespace quorlitex::testing
