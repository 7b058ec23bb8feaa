/*
 * Sends a form POST over HTTPS, collects the answer in memory or in a file, and hands the outcome
 * to response_callback. Both post functions lead to start, whose reply signals feed on_ready_read
 * and finally on_reply_finished, which builds the response and clears the transfer's state. Limits
 * that are hit on this side go through end_with, which records a reason and aborts, so they end in
 * the same handler. A request that cannot be started is reported by a zero timer instead, so that
 * the callback does not run inside the post call.
 */
#include "updater/src/ServerAccess.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QUrlQuery>

#include <stdexcept>

#include "foundation/text/QtText.h"

namespace QuorlitexDeployment {

// Fields keep their order, and a repeated name stays as separate pairs.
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
  // A redirection then arrives as a finished reply with a target attribute, which
  // on_reply_finished turns into a failure.
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QObject::connect(manager.get(), &QNetworkAccessManager::authenticationRequired, manager.get(),
                   [this](QNetworkReply* r, QAuthenticator* a) { on_authentication_required(r, a); });
  QObject::connect(manager.get(), &QNetworkAccessManager::sslErrors, manager.get(),
                   [this](QNetworkReply* r, const QList<QSslError>& e) { on_ssl_errors(r, e); });
  inactivity.setSingleShot(true);
  QObject::connect(&inactivity, &QTimer::timeout, [this] { end_with(L"no data received for too long"); });
}

ServerAccess::~ServerAccess() {
  inactivity.stop();
  if (reply) {
    QNetworkReply* running = reply;
    // The pointer is cleared and the signals are cut before the abort, because abort emits
    // finished and would otherwise run the response callback during destruction.
    reply = nullptr;
    QObject::disconnect(running, nullptr, nullptr, nullptr);
    running->abort();
    delete running;
  }
  // A sink still present here belongs to an unfinished download, so its partial file is removed.
  if (sink) {
    sink->close();
    sink->remove();
  }
}

void ServerAccess::end_with(const std::wstring& error) {
  // The first reason wins; later calls for the same transfer change nothing.
  if (!reply || ended) return;
  // Must be set before the abort, which can run on_reply_finished at once; that handler reads the
  // reason from here. The reply may be gone when this function returns.
  ended = error;
  reply->abort();
}

void ServerAccess::post(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields, qint64 cap) {
  if (is_running()) throw std::runtime_error("network request already running!");
  start(url, fields, cap);
}

void ServerAccess::post_to_file(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields,
                                const std::filesystem::path& file, qint64 cap) {
  if (is_running()) throw std::runtime_error("network request already running!");
  sink = std::make_unique<QFile>(QString::fromStdString(file.string()));
  if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    sink.reset();
    // Keeps is_running true until the timer fires, so no second request can slip in before this
    // failure is reported. It is cleared before finish, so the response callback may start a new
    // request. With the manager as context, the timer's function is dropped if the manager is
    // destroyed first.
    refused = true;
    QTimer::singleShot(0, manager.get(), [this] {
      refused = false;
      finish(ServerResponse{false, std::wstring(L"the download file cannot be written"), std::nullopt});
    });
    return;
  }
  start(url, fields, cap);
}

void ServerAccess::start(const QUrl& url, const std::vector<std::pair<QString, QString>>& fields, qint64 cap) {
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
  // What the previous transfer left behind must be reset before the new reply can deliver signals.
  ended.reset();
  max_bytes = cap;
  received = 0;
  body.clear();
  reply = manager->post(request, form_body(fields));
  QObject::connect(reply, &QNetworkReply::finished, manager.get(), [this] { on_reply_finished(); });
  QObject::connect(reply, &QIODevice::readyRead, manager.get(), [this] { on_ready_read(); });
  // Ends an oversized answer as soon as its headers declare the length: with the default cap of
  // 1048576, a declared 2000000 is refused before the body is collected. Without a usable length,
  // the running count in on_ready_read applies the cap.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, manager.get(), [this] {
    bool ok = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > max_bytes) end_with(L"answer too large");
  });
  // Every byte that moves restarts the inactivity limit.
  QObject::connect(reply, &QNetworkReply::uploadProgress, manager.get(), [this] { inactivity.start(); });
  QObject::connect(reply, &QNetworkReply::downloadProgress, manager.get(), [this](qint64 done, qint64 total) {
    inactivity.start();
    progress_callback(done, total);
  });
  // Sets the interval that the calls of start() without an argument reuse.
  inactivity.start(settings.inactivity_timeout_ms);
}

void ServerAccess::on_ready_read() {
  if (!reply || ended) return;
  const QByteArray piece = reply->readAll();
  received += piece.size();
  // Counted before the piece is stored, so neither memory nor file grows past the cap. An answer
  // of exactly max_bytes passes; with a cap of 1000, 900 received and a piece of 200 give 1100 and
  // end the transfer.
  if (received > max_bytes) {
    end_with(L"answer too large");
    return;
  }
  if (!sink) {
    body += piece;
  } else if (sink->write(piece) != piece.size()) {
    end_with(L"the download file cannot be written");
  }
}

void ServerAccess::on_reply_finished() {
  if (!reply) return;
  inactivity.stop();
  // Collects bytes that are still buffered. This can itself end the transfer, so ended is tested
  // again below.
  if (!ended) on_ready_read();
  ServerResponse response;
  // Tested first because an abort also sets an error on the reply, whose general text would hide
  // the recorded reason.
  if (ended) {
    response.error = *ended;
  } else if (reply->error() != QNetworkReply::NoError) {
    response.error = KestUtil::from_qstring(reply->errorString());
  } else if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
    response.error = L"illegal redirection";
  } else if (sink && !sink->flush()) {
    response.error = L"the download file cannot be written";
  } else {
    response.body = std::move(body);
    response.success = true;
  }
  body.clear();
  if (sink) {
    sink->close();
    if (!response.success) sink->remove();
    sink.reset();
  }
  // This runs inside a signal of the reply, so deletion is left to the event loop. The pointer is
  // cleared before finish so that the callback can start the next request.
  reply->deleteLater();
  reply = nullptr;
  finish(std::move(response));
}

void ServerAccess::finish(ServerResponse response) { response_callback(std::move(response)); }

void ServerAccess::on_ssl_errors(QNetworkReply* ssl_reply, const QList<QSslError>& errors) {
  message_callback(L"Unexpected SSL error:");
  for (const QSslError& error : errors) message_callback(L"\t" + KestUtil::from_qstring(error.errorString()));
  // No reason is recorded in ended, so the response carries the reply's own error text; the
  // details go only to message_callback.
  ssl_reply->abort();
}

void ServerAccess::on_authentication_required(QNetworkReply* auth_reply, QAuthenticator*) {
  message_callback(L"Unexpected Error: authentication required");
  auth_reply->abort();
}

}  // namespace QuorlitexDeployment
