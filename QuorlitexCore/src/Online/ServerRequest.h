#pragma once
// Requests to the online services: a form sent to an address, answered once through a
// callback. An empty response means the request failed (no reply, an error or a time-out).

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QuorlitexCore {

struct ServerRequestParam {
  std::string address;                                       // UTF-8
  std::vector<std::pair<std::string, std::string>> fields;   // form fields, UTF-8
};

struct ServerRequestResponse {
  int status = 0;     // the HTTP status; 0 when no reply arrived
  std::string body;   // the reply's bytes

  bool empty() const { return status == 0 && body.empty(); }
};

class ServerRequestFactory {
 public:
  virtual ~ServerRequestFactory() = default;
  // Sends the request; `on_reply` is called once, later, on the GUI thread.
  virtual void start_server_request(
      ServerRequestParam param, std::function<void(const ServerRequestResponse&)> on_reply) = 0;
};

}  // namespace QuorlitexCore
