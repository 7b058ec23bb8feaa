#include "updater/src/ServerAccess.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QUrlQuery>

#include <stdexcept>

#include "foundation/text/QtText.h"

namespace QuorlitexDeployment {

QByteArray form_body(const std::vector<std::pair<QString, QString>>& fields) {
  QUrlQuery query;
  for (const auto& [name, value] : fields) query.addQueryItem(name, value);
  return query.toString(QUrl::FullyEncoded).toUtf8();
}

ServerAccess::ServerAccess(std::function<void(const std::wstring&)> message_callback,
                           std::function<void(qint64, qint64)> progress_callback,
                           std::function<void(ServerResponse)> response_callback, HttpsSettings settings)
    : message_callback(std::move(message_callback)),
      progress_callback(std::move(progress_callback)),
      response_callback(std::move(response_callback)),
      settings(std::move(settings)),
      manager(std::make_unique<QNetworkAccessManager>()) {
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QObject::connect(manager.get(), &QNetworkAccessManager::authenticationRequired, manager.get(),
                   [this](QNetworkReply* r, QAuthenticator* a) { on_authentication_required(r, a); });
  QObject::connect(manager.get(), &QNetworkAccessManager::sslErrors, manager.get(),
                   [this](QNetworkReply* r, const QList<QSslError>& e) { on_ssl_errors(r, e); });
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, [this] {
    if (!reply) return;
    timed_out = true;
    reply->abort();
  });
}

ServerAccess::~ServerAccess() {
  timeout.stop();
  if (reply) {
    QNetworkReply* running = reply;
    reply = nullptr;
    QObject::disconnect(running, nullptr, nullptr, nullptr);
    running->abort();
    delete running;
  }
}

void ServerAccess::post(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields) {
  if (is_running()) throw std::runtime_error("network request already running!");
  const std::optional<QUrl> address = https_address(url.toString());
  const std::optional<QSslConfiguration> configuration = https_configuration(settings);
  if (!address || !configuration) {
    // Reported like any failed request, from the event loop.
    refused = true;
    const std::wstring error = !address ? L"refused address (https only)" : L"unreadable CA certificates";
    QTimer::singleShot(0, manager.get(), [this, error] {
      refused = false;
      finish(ServerResponse{false, error, std::nullopt});
    });
    return;
  }
  QNetworkRequest request(*address);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Quorlitex"));
  request.setSslConfiguration(*configuration);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  timed_out = false;
  reply = manager->post(request, form_body(fields));
  QObject::connect(reply, &QNetworkReply::finished, manager.get(), [this] { on_reply_finished(); });
  QObject::connect(reply, &QNetworkReply::downloadProgress, manager.get(),
                   [this](qint64 received, qint64 total) { progress_callback(received, total); });
  timeout.start(settings.request_timeout_ms);
}

void ServerAccess::on_reply_finished() {
  if (!reply) return;
  timeout.stop();
  ServerResponse response;
  if (timed_out) {
    response.error = L"Socket operation timed out";
  } else if (reply->error() != QNetworkReply::NoError) {
    response.error = KestUtil::from_qstring(reply->errorString());
  } else if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
    response.error = L"illegal redirection";
  } else {
    response.body = reply->readAll();
    response.success = true;
  }
  reply->deleteLater();
  reply = nullptr;
  finish(std::move(response));
}

void ServerAccess::finish(ServerResponse response) { response_callback(std::move(response)); }

void ServerAccess::on_ssl_errors(QNetworkReply* ssl_reply, const QList<QSslError>& errors) {
  message_callback(L"Unexpected SSL error:");
  for (const QSslError& error : errors) message_callback(L"\t" + KestUtil::from_qstring(error.errorString()));
  ssl_reply->abort();
}

void ServerAccess::on_authentication_required(QNetworkReply* auth_reply, QAuthenticator*) {
  message_callback(L"Unexpected Error: authentication required");
  auth_reply->abort();
}

}  // namespace QuorlitexDeployment
