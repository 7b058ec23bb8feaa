#pragma once
// HTTPS form requests to the maker's services. A request sends itself when it is made and
// answers once through its completion function: the HTTP status and body, or an empty
// response when it failed (network or TLS error, a redirection, its time-out, an address
// that is not https). The factory keeps each request alive until its answer was delivered.

#include <QTimer>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "QuorlitexCore/src/Online/ServerRequest.h"
#include "foundation/network/HttpsSettings.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quorlitex {

class ServerRequestQt {
 public:
  using Completion = std::function<void(const QuorlitexCore::ServerRequestResponse&)>;

  ServerRequestQt(QuorlitexCore::ServerRequestParam param, Completion completion,
                  const QuorlitexDeployment::HttpsSettings& settings);
  ~ServerRequestQt();
  ServerRequestQt(const ServerRequestQt&) = delete;
  ServerRequestQt& operator=(const ServerRequestQt&) = delete;

  bool is_finished() const { return finished; }

  static constexpr qint64 kMaxAnswerBytes = 4 << 20;

 private:
  void complete(const QuorlitexCore::ServerRequestResponse& response);

  Completion completion;
  std::unique_ptr<QNetworkAccessManager> manager;
  QNetworkReply* reply = nullptr;
  QTimer timeout;
  bool finished = false;
};

class ServerRequestFactoryQt final : public QuorlitexCore::ServerRequestFactory {
 public:
  explicit ServerRequestFactoryQt(QuorlitexDeployment::HttpsSettings settings);
  ~ServerRequestFactoryQt() override;

  void start_server_request(QuorlitexCore::ServerRequestParam param,
                            std::function<void(const QuorlitexCore::ServerRequestResponse&)> on_reply) override;
  std::size_t running_requests() const;

 private:
  QuorlitexDeployment::HttpsSettings settings;
  mutable std::mutex requests_mutex;
  std::list<std::unique_ptr<ServerRequestQt>> requests;
  QObject context;  // finished requests are destroyed on the next pass of the event loop
};

}  // namespace quorlitex
