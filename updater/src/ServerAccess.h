#pragma once
// One HTTPS form POST at a time to the update service, reported through three callbacks:
// diagnostic texts, transfer progress and the finished response. Runs on the GUI thread.
//
// Certificate errors and authentication requests abort the request; redirections are never
// followed; a request that takes longer than the configured time-out is aborted.

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/network/HttpsSettings.h"

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

namespace QuorlitexDeployment {

class ServerAccess {
 public:
  struct ServerResponse {
    bool success = false;
    std::optional<std::wstring> error;
    std::optional<QByteArray> body;
  };

  ServerAccess(std::function<void(const std::wstring&)> message_callback,
               std::function<void(qint64, qint64)> progress_callback,
               std::function<void(ServerResponse)> response_callback, HttpsSettings settings);
  ~ServerAccess();
  ServerAccess(const ServerAccess&) = delete;
  ServerAccess& operator=(const ServerAccess&) = delete;

  // Starts the request; throws std::runtime_error("network request already running!") while
  // one runs. A refused address or TLS configuration ends as a failure response later.
  void post(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields);
  bool is_running() const { return reply != nullptr || refused; }

  void on_reply_finished();
  void on_ssl_errors(QNetworkReply* reply, const QList<QSslError>& errors);
  void on_authentication_required(QNetworkReply* reply, QAuthenticator* authenticator);

 private:
  void finish(ServerResponse response);

  std::function<void(const std::wstring&)> message_callback;
  std::function<void(qint64, qint64)> progress_callback;
  std::function<void(ServerResponse)> response_callback;
  HttpsSettings settings;
  std::unique_ptr<QNetworkAccessManager> manager;
  QNetworkReply* reply = nullptr;
  QTimer timeout;
  bool timed_out = false;
  bool refused = false;
};

// The form body: each field fully percent-encoded, joined with "&", as UTF-8.
QByteArray form_body(const std::vector<std::pair<QString, QString>>& fields);

}  // namespace QuorlitexDeployment
