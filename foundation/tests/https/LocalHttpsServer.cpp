#include "foundation/tests/https/LocalHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <utility>

namespace QuorlitexTesting {

// parse_request stores names in lower case, so the argument must be lower case too. The first
// match wins, and a missing header looks the same as an empty one.
QByteArray HttpRequest::header(const QByteArray& lower_case_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_case_name) return value;
  return {};
}

std::optional<TestCertificate> TestCertificate::make(const QString& folder, const QString& name) {
  TestCertificate result{folder + QLatin1Char('/') + name + QStringLiteral(".crt"),
                         folder + QLatin1Char('/') + name + QStringLiteral(".key")};
  QProcess openssl;
  openssl.setProgram(QStringLiteral("/usr/bin/openssl"));
  // -nodes leaves the key unencrypted, so listen can load it without a passphrase. The
  // subjectAltName matches the address in url(), which clients compare with the certificate. It is
  // valid for two days, so it has to be made afresh for test runs.
  openssl.setArguments({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                        QStringLiteral("-keyout"), result.key_file, QStringLiteral("-out"), result.certificate_file});
  openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  openssl.start();
  // Also covers a program that cannot be started, as waitForFinished then returns false.
  if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
    return std::nullopt;
  if (!QFile::exists(result.certificate_file) || !QFile::exists(result.key_file)) return std::nullopt;
  return result;
}

// Owned jointly by the server object and the socket callbacks, so it lasts until the last of them
// is gone.
struct LocalHttpsServer::Shared {
  mutable std::mutex mutex;
  Handler handler;
  CutOff cut_off;
  QList<HttpRequest> requests;
};

namespace {

// Parses what arrived so far once the head is complete: the request with the body that is
// there, and the declared body length.
std::optional<std::pair<HttpRequest, qsizetype>> parse_request(const QByteArray& data) {
  const qsizetype head_end = data.indexOf("\r\n\r\n");
  if (head_end < 0) return std::nullopt;
  const QList<QByteArray> lines = data.left(head_end).split('\n');
  HttpRequest request;
  // value() yields an empty array past the end, so a malformed request line gives an empty method
  // or path instead of an access out of range.
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  request.method = first.value(0);
  request.path = first.value(1);
  qsizetype length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    request.headers.append({name, value});
    // Without this header, or with text that is no number, the length stays or becomes 0.
    if (name == "content-length") length = value.toLongLong();
  }
  request.body = data.mid(head_end + 4);
  return std::make_pair(std::move(request), length);
}

// The handler's headers are added after the fixed ones and do not replace them: a Content-Length
// of its own would appear twice.
QByteArray render(const HttpResponse& response) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out += "Connection: close\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

void serve(QSslSocket* socket, const std::shared_ptr<LocalHttpsServer::Shared>& shared) {
  // A request may arrive in several pieces, so the bytes are kept between signals.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QIODevice::readyRead, socket, [socket, shared, buffer] {
    buffer->append(socket->readAll());
    std::optional<std::pair<HttpRequest, qsizetype>> parsed = parse_request(*buffer);
    if (!parsed) return;
    auto& [request, length] = *parsed;
    {
      std::lock_guard lock(shared->mutex);
      // Asked again on every arrival once the head is complete, so an upload can be broken off
      // halfway. It runs under the mutex, which is not recursive: calling requests() or a setter
      // of the same server from here would deadlock.
      if (shared->cut_off && shared->cut_off(request, length)) {
        socket->abort();
        return;
      }
    }
    // With 4 of 10 declared bytes present, this waits, and the next arrival parses the buffer
    // again from its start.
    if (request.body.size() < length) return;
    request.body.truncate(length);
    buffer->clear();
    HttpResponse response;
    {
      std::lock_guard lock(shared->mutex);
      // Recorded before the answer is written, so a client that has its answer finds the request
      // in requests(). The handler runs under the lock as well and must not call back into the
      // server object.
      shared->requests.append(request);
      if (shared->handler) response = shared->handler(request);
      else response = HttpResponse{404, "Not Found", {}, {}, false};
    }
    // The connection stays open without an answer, so the client has to give up by itself.
    if (response.hang) return;
    QByteArray answer = render(response);
    // Counts bytes of the whole answer, head included. The Content-Length still names the full
    // body, so the client keeps waiting on the open connection.
    if (response.stall_after >= 0) answer.truncate(response.stall_after);
    if (response.trickle_ms <= 0) {
      socket->write(answer);
      if (response.stall_after < 0) socket->disconnectFromHost();
      return;
    }
    // A child of the socket, so trickling ends with the connection.
    auto* timer = new QTimer(socket);
    auto rest = std::make_shared<QByteArray>(std::move(answer));
    const bool close = response.stall_after < 0;
    // At least one byte a tick, otherwise rest would never become empty. With pieces of 4, 10
    // bytes go out as 4, 4 and 2.
    const int piece = std::max(1, response.trickle_bytes);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, rest, close, piece] {
      socket->write(rest->left(piece));
      rest->remove(0, std::min<qsizetype>(piece, rest->size()));
      if (!rest->isEmpty()) return;
      timer->stop();
      if (close) socket->disconnectFromHost();
    });
    timer->start(response.trickle_ms);
  });
}

}  // namespace

namespace {

// Makes the server under anchor and starts listening; its port, 0 on failure.
quint16 listen(QObject* anchor, const TestCertificate& certificate,
               const std::shared_ptr<LocalHttpsServer::Shared>& shared) {
  auto* server = new QSslServer(anchor);
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  QFile certificate_file(certificate.certificate_file), key_file(certificate.key_file);
  if (!certificate_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) return 0;
  configuration.setLocalCertificate(QSslCertificate(certificate_file.readAll(), QSsl::Pem));
  configuration.setPrivateKey(QSslKey(key_file.readAll(), QSsl::Ec, QSsl::Pem));
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server->setSslConfiguration(configuration);
  // One signal may stand for several waiting connections, hence the loop. The cast holds because
  // QSslServer hands out QSslSocket objects.
  QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server, shared] {
    while (QTcpSocket* socket = server->nextPendingConnection()) serve(static_cast<QSslSocket*>(socket), shared);
  });
  // Port 0 lets the system choose a free one, so servers can run side by side.
  return server->listen(QHostAddress::LocalHost, 0) ? server->serverPort() : 0;
}

}  // namespace

LocalHttpsServer::LocalHttpsServer(const TestCertificate& certificate, Handler handler, Serving serving)
    : shared(std::make_shared<Shared>()) {
  shared->handler = std::move(handler);
  anchor = new QObject;
  if (serving == Serving::CallerThread) {
    port_number = listen(anchor, certificate, shared);
    return;
  }
  thread = std::make_unique<QThread>();
  std::promise<quint16> started;
  std::future<quint16> port_future = started.get_future();
  thread->start();
  // Must precede listen: the server becomes a child of anchor, and Qt wants parent and child in
  // the same thread.
  anchor->moveToThread(thread.get());
  QMetaObject::invokeMethod(anchor, [anchor = anchor, certificate, shared = shared, &started] {
    started.set_value(listen(anchor, certificate, shared));
  });
  // Waits until listen has run in the other thread, which also keeps started alive while the
  // queued call refers to it.
  port_number = port_future.get();
}

LocalHttpsServer::~LocalHttpsServer() {
  if (!thread) {
    delete anchor;
    return;
  }
  // The server and its sockets end on their own thread.
  QMetaObject::invokeMethod(anchor, [anchor = anchor] { delete anchor; }, Qt::BlockingQueuedConnection);
  thread->quit();
  thread->wait();
}

QString LocalHttpsServer::url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(port_number).arg(path);
}

QList<HttpRequest> LocalHttpsServer::requests() const {
  std::lock_guard lock(shared->mutex);
  // A copy made under the lock, so callers can walk it while further requests arrive.
  return shared->requests;
}

void LocalHttpsServer::set_handler(Handler handler) {
  std::lock_guard lock(shared->mutex);
  shared->handler = std::move(handler);
}

void LocalHttpsServer::set_cut_off(CutOff cut_off) {
  std::lock_guard lock(shared->mutex);
  shared->cut_off = std::move(cut_off);
}

LocalHttpsServer::Handler answer_with(QByteArray body, QByteArray content_type) {
  return [body = std::move(body), content_type = std::move(content_type)](const HttpRequest&) {
    return HttpResponse{200, "OK", {{"Content-Type", content_type}}, body, false};
  };
}

}  // namespace QuorlitexTesting
