/*
 * Plays the share and the form handler for the upload tests. Each request that arrives whole goes
 * through answer(), which records it, lets the test's own handler reply first, checks the account
 * for paths below /dav/ and then picks a reply by method and path. A PUT that is to be dropped is
 * ended and recorded by cut_off() instead. start() must succeed before the URLs are usable.
 */
#include "WebDavTestServer.h"

namespace quorlitex::testing {

using QuorlitexTesting::HttpRequest;
using QuorlitexTesting::HttpResponse;

namespace {

HttpResponse status(int code, QByteArray body = {}) { return HttpResponse{code, "X", {}, std::move(body), false}; }

WebDavTestServer::Request recorded(const HttpRequest& request) {
  return {request.method, request.path, request.header("authorization"), request.body};
}

}  // namespace

WebDavTestServer::WebDavTestServer() = default;
WebDavTestServer::~WebDavTestServer() = default;

// The certificate is written into the temporary directory and the server is built from it, so the
// order is fixed. Both callbacks capture this object, which must therefore stay where it is.
bool WebDavTestServer::start() {
  if (!dir.isValid()) return false;
  certificate = QuorlitexTesting::TestCertificate::make(dir.path());
  if (!certificate) return false;
  server = std::make_unique<QuorlitexTesting::LocalHttpsServer>(
      *certificate, [this](const HttpRequest& request) { return answer(request); },
      QuorlitexTesting::LocalHttpsServer::Serving::CallerThread);
  server->set_cut_off([this](const HttpRequest& request, qsizetype declared) { return cut_off(request, declared); });
  return server->listening();
}

QString WebDavTestServer::base_url() const { return server ? server->url(QString()) : QString(); }
QString WebDavTestServer::folder_url() const { return base_url() + "/dav/"; }
QString WebDavTestServer::notification_url() const { return base_url() + "/notify"; }
QString WebDavTestServer::certificate_path() const { return certificate ? certificate->certificate_file : QString(); }

// For a declared length of 200000 this stays false until 100000 bytes have arrived, then uses up
// one drop.
bool WebDavTestServer::cut_off(const HttpRequest& request, qsizetype declared) {
  if (request.method != "PUT" || drop_puts <= 0 || request.body.size() < declared / 2) return false;
  --drop_puts;
  requests.push_back(recorded(request));
  return true;
}

HttpResponse WebDavTestServer::answer(const HttpRequest& request) {
  const Request r = recorded(request);
  requests.push_back(r);
  if (answer_first)
    if (std::optional<HttpResponse> first = answer_first(r)) return *first;
  const bool dav = r.path.startsWith("/dav/");
  if (dav && r.authorization != "Basic " + account.toBase64()) return status(401);
  // Removes the 5 characters of "/dav/"; the name has a meaning only when dav is true.
  const QByteArray name = r.path.mid(5);
  if (r.method == "GET" && r.path == "/dav/") return status(200, reachability_body);
  if (r.method == "PROPFIND" && dav) {
    bool taken = false;
    for (const QByteArray& e : taken_endings) taken = taken || name.endsWith(e);
    if (taken)
      return status(207, "<d:multistatus xmlns:d=\"DAV:\"><d:getcontentlength>0</d:getcontentlength></d:multistatus>");
    if (!files.contains(name)) return status(404);
    return status(207,
                  "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:propstat><d:prop>"
                  "<d:getcontentlength>" + QByteArray::number(files[name].size()) +
                  "</d:getcontentlength></d:prop></d:propstat></d:response></d:multistatus>");
  }
  if (r.method == "PUT" && dav) {
    files[name] = r.body;
    return status(201);
  }
  if (r.method == "POST" && r.path == "/notify") {
    QMap<QString, QString> fields;
    for (const QByteArray& item : r.body.split('&')) {
      const qsizetype eq = item.indexOf('=');
      QByteArray value = item.mid(eq + 1);
      // Must come before the percent decoding: "a%2Bb+c" becomes "a+b c", while the other order
      // would turn the encoded plus into a space too.
      value.replace('+', ' ');
      fields.insert(QString::fromUtf8(item.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    // Stored whatever status is returned, so a rejected notification can still be inspected.
    notifications.push_back(fields);
    return status(notification_status, "ok");
  }
  return status(405);
}

}  // namespace quorlitex::testing
