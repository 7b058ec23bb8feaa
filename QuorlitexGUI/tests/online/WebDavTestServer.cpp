#include "WebDavTestServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QUrl>

namespace quorlitex::testing {

WebDavTestServer::WebDavTestServer() = default;

bool WebDavTestServer::start() {
  if (!dir.isValid()) return false;
  QProcess openssl;
  openssl.start("/usr/bin/openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"),
                 "-out", dir.filePath("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1"});
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return false;
  QFile key_file(dir.filePath("key.pem"));
  if (!key_file.open(QIODevice::ReadOnly)) return false;
  const QList<QSslCertificate> certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
  if (certificates.isEmpty()) return false;
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setLocalCertificate(certificates.first());
  ssl.setPrivateKey(QSslKey(key_file.readAll(), QSsl::Rsa));
  ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
  server.setSslConfiguration(ssl);
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] { on_connection(); });
  return server.listen(QHostAddress::LocalHost, 0);
}

QString WebDavTestServer::base_url() const {
  return QString("https://127.0.0.1:%1").arg(server.serverPort());
}
QString WebDavTestServer::folder_url() const { return base_url() + "/dav/"; }
QString WebDavTestServer::notification_url() const { return base_url() + "/notify"; }
QString WebDavTestServer::certificate_path() const { return dir.filePath("cert.pem"); }

void WebDavTestServer::on_connection() {
  while (server.hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection());
    if (!socket) continue;
    connections.insert(socket, {});
    QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
    QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] {
      connections.remove(socket);
      socket->deleteLater();
    });
  }
}

void WebDavTestServer::respond(QSslSocket* socket, int status, const QByteArray& body) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
  socket->write(head + body);
  socket->disconnectFromHost();
}

void WebDavTestServer::on_ready_read(QSslSocket* socket) {
  Connection& c = connections[socket];
  c.buffer += socket->readAll();
  const qsizetype end = c.buffer.indexOf("\r\n\r\n");
  if (end < 0) return;
  Request r;
  qint64 length = 0;
  const QList<QByteArray> lines = c.buffer.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  r.method = first.value(0);
  r.path = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "content-length") length = value.toLongLong();
    if (name == "authorization") r.authorization = value;
  }
  const QByteArray body = c.buffer.mid(end + 4);
  if (r.method == "PUT" && drop_puts > 0 && body.size() >= length / 2) {
    --drop_puts;
    r.body = body;
    requests.push_back(r);
    socket->abort();
    return;
  }
  if (body.size() < length) return;
  r.body = body.left(length);
  c.buffer.clear();
  requests.push_back(r);

  const bool dav = r.path.startsWith("/dav/");
  if (dav && r.authorization != "Basic " + account.toBase64()) {
    respond(socket, 401, {});
    return;
  }
  const QByteArray name = r.path.mid(5);
  if (r.method == "GET" && r.path == "/dav/") {
    respond(socket, 200, reachability_body);
  } else if (r.method == "PROPFIND" && dav) {
    bool taken = false;
    for (const QByteArray& e : taken_endings) taken = taken || name.endsWith(e);
    if (taken) {
      respond(socket, 207, "<d:multistatus xmlns:d=\"DAV:\"><d:getcontentlength>0</d:getcontentlength></d:multistatus>");
    } else if (!files.contains(name)) {
      respond(socket, 404, {});
    } else {
      respond(socket, 207,
              "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:propstat><d:prop>"
              "<d:getcontentlength>" + QByteArray::number(files[name].size()) +
              "</d:getcontentlength></d:prop></d:propstat></d:response></d:multistatus>");
    }
  } else if (r.method == "PUT" && dav) {
    files[name] = r.body;
    respond(socket, 201, {});
  } else if (r.method == "POST" && r.path == "/notify") {
    QMap<QString, QString> fields;
    for (const QByteArray& item : r.body.split('&')) {
      const qsizetype eq = item.indexOf('=');
      QByteArray value = item.mid(eq + 1);
      value.replace('+', ' ');
      fields.insert(QString::fromUtf8(item.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    notifications.push_back(fields);
    respond(socket, notification_status, "ok");
  } else {
    respond(socket, 405, {});
  }
}

}  // namespace quorlitex::testing
