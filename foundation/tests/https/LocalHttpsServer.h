#pragma once
// A small HTTPS server on 127.0.0.1 for tests of the online services. It answers each
// request through a handler and closes the connection after the answer. By default it runs
// on a thread of its own (so a test may block in another process while it answers); a test
// whose handler keeps plain data that the test reads serves on its own thread instead (its
// requests then need an event loop, as the clients' local loops give).
//
// Its certificate is made by the openssl program at test time: self-signed, for the address
// 127.0.0.1. Clients trust it through the "CaCertificates" setting (the certificate file).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

namespace QuorlitexTesting {

struct HttpRequest {
  QByteArray method;
  QByteArray path;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;

  QByteArray header(const QByteArray& lower_case_name) const;
};

struct HttpResponse {
  int status = 200;
  QByteArray reason = "OK";
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  bool hang = false;  // never answer; the connection stays open until the server ends
  // Sends the answer in pieces of trickle_bytes every trickle_ms (0: at once), and stops
  // sending, the connection left open, after stall_after bytes of the answer (-1: never).
  int trickle_ms = 0;
  int trickle_bytes = 1024;
  qsizetype stall_after = -1;
};

// Certificate and key files (PEM) in folder, made by openssl; nothing when openssl failed.
struct TestCertificate {
  QString certificate_file;
  QString key_file;

  static std::optional<TestCertificate> make(const QString& folder, const QString& name = QStringLiteral("server"));
};

class LocalHttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // Asked whenever a request's body grows (request.body holds what arrived so far, declared
  // is its Content-Length): true drops the connection there, without an answer.
  using CutOff = std::function<bool(const HttpRequest& request, qsizetype declared)>;
  enum class Serving { OwnThread, CallerThread };

  LocalHttpsServer(const TestCertificate& certificate, Handler handler, Serving serving = Serving::OwnThread);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  bool listening() const { return port_number != 0; }
  quint16 port() const { return port_number; }
  // "https://127.0.0.1:<port>" followed by path (which starts with "/").
  QString url(const QString& path = QStringLiteral("/")) const;

  // Every request answered or hanging so far, in arrival order.
  QList<HttpRequest> requests() const;
  void set_handler(Handler handler);
  void set_cut_off(CutOff cut_off);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared;
  std::unique_ptr<QThread> thread;
  QObject* anchor = nullptr;  // lives on thread; owns the server
  quint16 port_number = 0;
};

// A handler that answers every request with body (status 200).
LocalHttpsServer::Handler answer_with(QByteArray body, QByteArray content_type = "application/json");

}  // namespace QuorlitexTesting
