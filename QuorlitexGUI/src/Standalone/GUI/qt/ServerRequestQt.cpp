/*
 * Posts form fields over HTTPS and passes the answer to a callback from the event loop.
 * ServerRequestQt starts the post in its constructor; success, time-out, abort and unusable
 * settings end in complete, which lets only the first answer through. The factory holds the
 * requests in a list guarded by requests_mutex and drops finished ones after their callback has
 * returned.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/ServerRequestQt.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace quorlitex {

ServerRequestQt::ServerRequestQt(QuorlitexCore::ServerRequestParam param, Completion completion,
                                 const QuorlitexDeployment::HttpsSettings& settings)
    : completion(std::move(completion)), manager(std::make_unique<QNetworkAccessManager>()) {
  const std::optional<QUrl> address = QuorlitexDeployment::https_address(QString::fromStdString(param.address));
  const std::optional<QSslConfiguration> configuration = QuorlitexDeployment::https_configuration(settings);
  if (!address || !configuration) {
    // Even this failure is answered later, from the event loop: the constructor is still running
    // and the factory has not stored the request yet. With manager as context, the call is dropped
    // if the request dies first.
    QTimer::singleShot(0, manager.get(), [this] { complete({}); });
    return;
  }
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QUrlQuery query;
  for (const auto& [name, value] : param.fields)
    query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
  QNetworkRequest request(*address);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Quorlitex"));
  request.setSslConfiguration(*configuration);
  // The read buffer set below is one byte larger than the cap, 4194305 bytes, so that
  // bytesAvailable can show an answer that is too long.
  reply = manager->post(request, query.toString(QUrl::FullyEncoded).toUtf8());
  // An answer above the cap is not read (nor held in memory): it ends as a failure.
  reply->setReadBufferSize(kMaxAnswerBytes + 1);
  QObject::connect(reply, &QNetworkReply::downloadProgress, manager.get(), [this](qint64 received, qint64 total) {
    if ((received > kMaxAnswerBytes || total > kMaxAnswerBytes) && reply) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, manager.get(), [this] {
    timeout.stop();
    QuorlitexCore::ServerRequestResponse response;
    // Statuses of 400 and above set an error in Qt and so also give an empty response. A missing
    // length header reads as 0 and passes.
    if (reply->error() == QNetworkReply::NoError &&
        !reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() &&
        reply->bytesAvailable() <= kMaxAnswerBytes &&
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() <= kMaxAnswerBytes) {
      response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      response.body = reply->readAll().toStdString();
    }
    // The reply is emitting this signal, so it may not be deleted yet; the null pointer keeps the
    // time-out and the destructor from using it.
    reply->deleteLater();
    reply = nullptr;
    complete(response);
  });
  // Certificate errors are never ignored: the reply then ends with an error.
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, manager.get(), [this] {
    if (reply) reply->abort();
  });
  timeout.start(settings.request_timeout_ms);
}

ServerRequestQt::~ServerRequestQt() {
  timeout.stop();
  if (reply) {
    // abort emits finished, which would otherwise call the completion of a request being
    // destroyed.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    delete reply;
  }
}

void ServerRequestQt::complete(const QuorlitexCore::ServerRequestResponse& response) {
  if (finished) return;
  finished = true;
  if (completion) completion(response);
}

ServerRequestFactoryQt::ServerRequestFactoryQt(QuorlitexDeployment::HttpsSettings settings)
    : settings(std::move(settings)) {}

ServerRequestFactoryQt::~ServerRequestFactoryQt() = default;

void ServerRequestFactoryQt::start_server_request(
    QuorlitexCore::ServerRequestParam param, std::function<void(const QuorlitexCore::ServerRequestResponse&)> on_reply) {
  auto completion = [this, on_reply = std::move(on_reply)](const QuorlitexCore::ServerRequestResponse& response) {
    if (on_reply) on_reply(response);
    // The request delivering this answer is still on the stack: sweep on the next pass.
    QTimer::singleShot(0, &context, [this] {
      std::lock_guard lock(requests_mutex);
      requests.remove_if([](const std::unique_ptr<ServerRequestQt>& request) { return request->is_finished(); });
    });
  };
  auto request = std::make_unique<ServerRequestQt>(std::move(param), std::move(completion), settings);
  std::lock_guard lock(requests_mutex);
  requests.push_back(std::move(request));
}

std::size_t ServerRequestFactoryQt::running_requests() const {
  // Finished requests count until the sweep has removed them.
  std::lock_guard lock(requests_mutex);
  return requests.size();
}

}  // namespace quorlitex
