#pragma once
// A small HTTPS server on 127.0.0.1 for the upload tests: a WebDAV folder that stores PUT
// bodies and answers PROPFIND with their size, and a form handler that records the posted
// fields. Its self-signed certificate is made with openssl when it starts.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

#include <vector>

class QSslSocket;

namespace quorlitex::testing {

class WebDavTestServer : public QObject {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray body;
  };

  WebDavTestServer();
  // False when openssl or the server could not start.
  bool start();
  QString base_url() const;           // https://127.0.0.1:<port>
  QString folder_url() const;         // base + "/dav/"
  QString notification_url() const;   // base + "/notify"
  QString certificate_path() const;   // the PEM file clients are to trust

  QByteArray account = "tester:secret-pass";  // expected Basic credentials
  QByteArray reachability_body = "<html>share</html>";
  int notification_status = 200;
  int drop_puts = 0;
  // PROPFIND of a name ending in one of these answers as an existing file of size 0.
  QList<QByteArray> taken_endings;  // the next n PUTs are cut off halfway (the connection is closed)

  std::vector<Request> requests;
  QMap<QByteArray, QByteArray> files;  // stored bodies by path below the folder
  std::vector<QMap<QString, QString>> notifications;  // decoded form fields

 private:
  struct Connection {
    QByteArray buffer;
  };
  void on_connection();
  void on_ready_read(QSslSocket* socket);
  void respond(QSslSocket* socket, int status, const QByteArray& body);

  QTemporaryDir dir;
  QSslServer server;
  QMap<QSslSocket*, Connection> connections;
};

}  // namespace quorlitex::testing
