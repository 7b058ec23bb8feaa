#pragma once
// One HTTPS form POST at a time to the update service, reported through three callbacks:
// diagnostic texts, transfer progress and the finished response. Runs on the GUI thread.
//
// Certificate errors and authentication requests abort the request; redirections are never
// followed. A transfer has no time limit while it progresses: one that goes without a byte
// for the configured inactivity time is ended. An answer larger than its cap is ended too;
// a download can go straight to a file instead of memory.

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QFile>

#include <filesystem>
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
  // one runs. A refused address or TLS configuration ends as a failure response later. An
  // answer of more than max_bytes ends as a failure ("answer too large").
  void post(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields,
            qint64 max_bytes = kDefaultMaxAnswerBytes);
  // The same, the answer written to file as it arrives (a successful response then has an
  // empty body); a failed transfer removes the file.
  void post_to_file(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields,
                    const std::filesystem::path& file, qint64 max_bytes);

  static constexpr qint64 kDefaultMaxAnswerBytes = 1 << 20;
  bool is_running() const { return reply != nullptr || refused; }

  void on_reply_finished();
  void on_ssl_errors(QNetworkReply* reply, const QList<QSslError>& errors);
  void on_authentication_required(QNetworkReply* reply, QAuthenticator* authenticator);

 private:
  void finish(ServerResponse response);
  void start(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields, qint64 max_bytes);
  void on_ready_read();
  void end_with(const std::wstring& error);

  std::function<void(const std::wstring&)> message_callback;
  std::function<void(qint64, qint64)> progress_callback;
  std::function<void(ServerResponse)> response_callback;
  HttpsSettings settings;
  std::unique_ptr<QNetworkAccessManager> manager;
  QNetworkReply* reply = nullptr;
  QTimer inactivity;
  std::optional<std::wstring> ended;  // why the transfer was ended from here
  bool refused = false;
  qint64 max_bytes = kDefaultMaxAnswerBytes;
  qint64 received = 0;
  QByteArray body;
  std::unique_ptr<QFile> sink;
};

// The form body: each field fully percent-encoded, joined with "&", as UTF-8.
QByteArray form_body(const std::vector<std::pair<QString, QString>>& fields);

}  // namespace QuorlitexDeployment
