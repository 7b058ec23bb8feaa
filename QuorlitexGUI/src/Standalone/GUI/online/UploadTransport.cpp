/*
 * Delivers a finished package to a WebDAV share and then tells a form service about it. deliver()
 * drives the sequence: it probes for a free remote name, uploads with retries confirmed by a size
 * probe, and posts the notification. Requests are built by make_request, which applies the https,
 * host and certificate rules, and are waited for in wait(), which turns Qt's asynchronous replies
 * into blocking calls. The instance shares its configuration, side and limits among these steps,
 * while network managers and replies live for one operation. Failures of upload and delivery go
 * through fail(), whereas the probes and the notification merely return false.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/UploadTransport.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "QuorlitexBuildConfiguration.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "foundation/network/HttpsSettings.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "foundation/progress/TimeUtils.h"

namespace quorlitex {

namespace {

// The program's own stored value of the package password (40 characters, scrambled).
constexpr const char* kStoredPackageKey = "BZRk+El(f78FBQ/TxS)Rry:B9V2PmBXjf/r<*B2K";

}  // namespace

UploadConfiguration UploadConfiguration::read(QSettings& settings, UploadSide side) {
  namespace b = build_configuration;
  const bool bug = side == UploadSide::BugReport;
  UploadConfiguration c;
  settings.beginGroup("Upload");
  // The build's value serves as the default, so a key present in the settings wins even when its
  // value is empty. An empty value then makes can_deliver() false for that side.
  c.folder = settings.value(bug ? "BugReportFolder" : "FeedbackFolder",
                            QString::fromUtf8(bug ? b::bug_report_folder : b::feedback_folder)).toString();
  c.account = settings.value("Account", QString::fromUtf8(b::upload_account)).toString();
  c.notification = settings.value(bug ? "BugReportNotification" : "FeedbackNotification",
                                  QString::fromUtf8(bug ? b::bug_report_notification
                                                        : b::feedback_notification)).toString();
  c.secret = settings.value("NotificationSecret", QString::fromUtf8(b::notification_secret)).toString();
  c.ca_certificates = settings.value("CaCertificates", QString()).toString();
  c.package_password = settings.value("PackagePassword", QString::fromUtf8(b::package_password)).toString();
  // The plain password has priority. If it is empty, the scrambled key is converted instead, and
  // an empty conversion result falls back to the built-in key.
  if (c.package_password.isEmpty()) {
    const QString key = settings.value("PackageKey", QString::fromLatin1(kStoredPackageKey)).toString();
    c.package_password = QString::fromStdString(descramble_text(key.toStdString()));
    if (c.package_password.isEmpty())  // a damaged value: the program's own
      c.package_password = QString::fromStdString(descramble_text(kStoredPackageKey));
  }
  settings.endGroup();
  return c;
}

UploadConfiguration UploadConfiguration::current(UploadSide side) {
  if (Base* base = Base::instance()) return read(base->settings(), side);
  // Settings without a file hold no keys, so read() returns the build's defaults through the same
  // path.
  QSettings empty(QString(), QSettings::IniFormat);
  return read(empty, side);
}

bool UploadConfiguration::can_deliver() const {
  return !folder.isEmpty() && !account.isEmpty() && !notification.isEmpty() && !secret.isEmpty();
}

UploadTransport::UploadTransport(UploadSide side, UploadConfiguration config)
    : side(side), config(std::move(config)) {}

// Returns nothing instead of a weaker request, so callers have to check the result before sending.
// With authorize set, the address must also match the share's host and port before the account is
// attached.
std::optional<QNetworkRequest> UploadTransport::make_request(const QString& address, bool authorize) const {
  const QUrl url(address, QUrl::TolerantMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  if (authorize) {
    // The account goes only to the share's own host and port.
    const QUrl share(config.folder, QUrl::TolerantMode);
    // Host names compare without regard to case, and port(443) fills in the default, so an address
    // without a port equals one with an explicit 443, while 8443 on the same host is refused.
    if (share.scheme() != QLatin1String("https") || share.host().isEmpty() ||
        url.host().compare(share.host(), Qt::CaseInsensitive) != 0 || url.port(443) != share.port(443))
      return std::nullopt;
  }
  QNetworkRequest request(url);
  request.setRawHeader("User-Agent", "Quorlitex");
  // Qt would otherwise be free to follow a redirection to another address, taking the request past
  // the host check above. A 3xx answer therefore reaches the callers, which test for it.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::optional<QSslConfiguration> ssl =
      QuorlitexDeployment::tls_configuration(config.ca_certificates, QuorlitexDeployment::CaTrust::AddedToSystemRoots);
  if (!ssl) {
    // A CA file that cannot be read trusts nothing: the request fails instead of going out
    // with other roots than the settings name.
    ssl = QuorlitexDeployment::tls_configuration(QString(), QuorlitexDeployment::CaTrust::OnlyThese);
    ssl->setCaCertificates({});
  }
  request.setSslConfiguration(*ssl);
  if (authorize) request.setRawHeader("Authorization", "Basic " + config.account.toLocal8Bit().toBase64());
  return request;
}

QString UploadTransport::remote_address(const QString& name) const {
  // The name is encoded as a single path segment: a blank becomes %20 and a slash %2F, so a name
  // cannot add a folder level. The folder is used as configured, with no separator inserted.
  return config.folder + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// Runs a local event loop until the reply finishes, the timer fires or the answer exceeds the cap.
// The ended flag separates the last two from a normal finish. True means that the exchange
// finished, not that it succeeded; callers still check the error and status.
bool UploadTransport::wait(QNetworkReply* reply, Limit limit) const {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool ended = false;
  const auto end = [&] {
    ended = true;
    loop.quit();
  };
  QObject::connect(&timer, &QTimer::timeout, &loop, end);
  const auto finished = QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  const int interval = limit == Limit::Single ? timeout_ms : inactivity_ms;
  if (limit == Limit::Inactivity) {
    // Restarting the timer on progress turns it from a total limit into an idle limit: with 60000
    // ms, a ten-minute upload survives as long as no gap between progress signals reaches a
    // minute.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&timer, interval] { timer.start(interval); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&timer, interval] { timer.start(interval); });
  }
  const qint64 cap = max_answer_bytes;
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&, cap](qint64 received, qint64 total) {
    // Checking the announced total as well stops an oversized answer before its body has arrived.
    // With the default cap, 1048576 bytes still pass and one more ends the wait.
    if (received > cap || total > cap) end();
  });
  // A reply that has already finished will not emit its signal again, so entering the loop then
  // would just wait for the timer.
  if (!reply->isFinished()) {
    timer.start(interval);
    loop.exec();
  }
  // Both conditions matter: an answer that broke the cap may be finished by now, yet it still has
  // to count as ended.
  if (reply->isFinished() && !ended) {
    timer.stop();
    return true;
  }
  // abort() makes the reply emit finished itself; the connection to the local loop is cut
  // beforehand so that this signal no longer reaches it.
  QObject::disconnect(finished);
  reply->abort();
  return false;
}

void UploadTransport::fail(const QString& text) {
  // A set report callback replaces the default route entirely, so neither the log entry nor the
  // message box is made here in that case.
  if (report) {
    report(text);
  } else {
    report_upload_failure(box_parent, text);
  }
}

bool UploadTransport::is_server_reachable() {
  if (!config.can_deliver()) return false;
  const std::optional<QNetworkRequest> request = make_request(config.folder, true);
  if (!request) return false;
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(*request);
  const bool answered = wait(reply, Limit::Single);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An empty 2xx answer counts as unreachable, as does any redirection. The reply's buffered body
  // is measured but not read.
  const bool reachable = answered && status >= 200 && status < 300 && reply->bytesAvailable() > 0;
  reply->deleteLater();
  return reachable;
}

// The size pointer selects the question. With nullptr, true means "not found", so a refused login,
// a time-out or an existing file all give false. With a pointer, true means "exists", and a failed
// probe leaves *size as the caller set it.
bool UploadTransport::probe_remote_file(const QString& name, qint64* size) {
  if (!config.can_deliver()) return false;
  std::optional<QNetworkRequest> request = make_request(remote_address(name), true);
  if (!request) return false;
  QNetworkAccessManager manager;
  request->setHeader(QNetworkRequest::ContentLengthHeader, 0);
  request->setRawHeader("Depth", "1");
  QNetworkReply* reply = manager.sendCustomRequest(*request, "PROPFIND");
  const bool answered = wait(reply, Limit::Inactivity);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  bool result = false;
  // This test comes first because an unfollowed redirection need not show up as a network error,
  // and would otherwise pass as an existing resource in the size branch.
  if (!answered || (status >= 300 && status < 400)) {
    // Ended here, or a redirection (never followed): the name counts as taken.
  } else if (!size) {
    result = reply->error() == QNetworkReply::ContentNotFoundError;
  } else if (reply->error() == QNetworkReply::NoError) {
    result = true;
    *size = 0;
    // The first length element in the answer is taken, and it must carry the literal prefix d:.
    // Without a match, or with a number too large for qint64, the size stays 0 while the probe
    // still succeeds.
    static const QRegularExpression length("<d:getcontentlength>(\\d+)<\\/d:getcontentlength>");
    const QRegularExpressionMatch match = length.match(QString::fromUtf8(reply->readAll()));
    if (match.hasMatch()) {
      bool ok = false;
      const qint64 value = match.captured(1).toLongLong(&ok);
      *size = ok ? value : 0;
    }
  }
  reply->deleteLater();
  return result;
}

// Success means that the share reports the same byte count as the local file; a 2xx answer to the
// PUT alone is not enough. The content itself is not compared. At most five PUTs are sent, with a
// pause before each retry.
bool UploadTransport::upload_file(const QString& local_path, const QString& name) {
  const QString prefix = failure_prefix(side);
  qint64 local_size = 0;
  {
    QFile probe(local_path);
    if (!probe.open(QIODevice::ReadOnly)) {
      fail(prefix + "file not accessible!");
      return false;
    }
    local_size = probe.size();
  }
  bool done = false;
  for (int attempt = 0; attempt < 5 && !done; ++attempt) {
    if (attempt > 0) {
      QThread::msleep(static_cast<unsigned long>(retry_pause_ms));
      qint64 remote = -1;
      // An earlier attempt may have stored the file although its answer was lost or its check
      // failed, so the size is compared before sending again. The start value -1 can never equal a
      // local size, not even that of an empty file.
      if (probe_remote_file(name, &remote) && remote == local_size) {
        done = true;
        break;
      }
    }
    // A retry sends the whole body again: the file is opened anew for each attempt.
    QFile file(local_path);
    // Leaving the loop here keeps done false, so the shared failure message below is still given.
    if (!file.open(QIODevice::ReadOnly)) break;
    std::optional<QNetworkRequest> request = make_request(remote_address(name), true);
    if (!request) break;
    QNetworkAccessManager manager;
    request->setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    QNetworkReply* reply = manager.put(*request, &file);
    const bool answered = wait(reply, Limit::Inactivity);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool sent = answered && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // The reply reads its body from file, so it is deleted while file still exists, and before the
    // next probe starts.
    delete reply;
    if (sent) {
      qint64 remote = -1;
      done = probe_remote_file(name, &remote) && remote == local_size;
    }
  }
  if (!done) {
    fail(prefix + "upload error!");
    return false;
  }
  return true;
}

QString UploadTransport::remote_file_name(const QString& base, int i) {
  // The timestamp is taken anew on each call, so successive candidates may differ in it as well as
  // in the suffix. For base "demo", i = 0 gives timestamp_demo.qxu and i = 2 gives
  // timestamp_demo_2.qxu.
  QString name = QString::fromStdString(KestUtil::timestamp_compact()) + "_" + base;
  if (i > 0) name += "_" + QString::number(i);
  return name + ".qxu";
}

QString UploadTransport::notification_subject(UploadSide side, const QString& company,
                                              const QString& remote_name) {
  // Empty parts drop out with their punctuation: company "A" and file "b.qxu" give "Bug Report: A
  // (b.qxu)", and with both empty just "Bug Report" remains.
  QString subject = side == UploadSide::BugReport ? "Bug Report" : "Feedback";
  if (!company.isEmpty()) subject += ": " + company;
  if (!remote_name.isEmpty()) subject += " (" + remote_name + ")";
  return subject;
}

QString UploadTransport::notification_body(UploadSide side, const QString& remote_name,
                                           const NotificationFields& f) {
  const bool bug = side == UploadSide::BugReport;
  QString body = bug ? "Thanks for reporting a bug and taking your time to help us improve our software "
                       "product.\r\nWe will look into it and inform you when an updated version is "
                       "available.\r\n\r\n"
                     : "Thanks for giving feedback and taking your time to help us improve our software "
                       "product.\r\n\r\n";
  // Records whether a contact line was written, so that an anonymous message gets no stray blank
  // line before the product block.
  bool contact = false;
  auto line = [&](const char* label, const QString& value) {
    if (value.isEmpty()) return;
    body += QString::fromLatin1(label) + value + "\r\n";
    contact = true;
  };
  line("Company:\t", f.company);
  line("Name:\t\t", f.name);
  if (!bug) line("Role:\t\t", f.role);
  line("Mail:\t\t", f.mail);
  if (contact) body += "\r\n";
  body += "Product:\t" + product_text() + "\r\n";
  if (bug) {
    body += "Session:\t" + session_format_text() + "\r\n";
    body += "Update Code:\t" + update_code_text() + "\r\n";
    body += "Date:\t\t" + report_date_text() + "\r\n\r\n";
  } else {
    body += "Date:\t\t" + report_date_text() + "\r\n";
    body += "Type:\t\t" + feedback_type_text(f.kind) + "\r\n";
  }
  bool files = false;
  if (!remote_name.isEmpty()) {
    body += "File:\t\t" + QFileInfo(remote_name).fileName() + "\r\n";
    files = true;
  }
  if (!f.attachment_copy.isEmpty()) {
    body += "Attachment:\t" + QFileInfo(f.attachment_copy).fileName() + " (uploaded to u-fendrale server)\r\n";
    files = true;
  }
  // The type line stands here for a bug report, after the files, but above the files for a
  // feedback. The blank line before it depends on whether a file line was written.
  if (bug) {
    if (files) body += "\r\n";
    body += "Type:\t\t" + bug_category_text(f.kind) + "\r\n";
  } else {
    body += "\r\n";
  }
  if (!f.description.isEmpty()) body += "Info:\r\n" + f.description + "\r\n";
  // The body never ends with a line break (a feedback without description has two).
  while (body.endsWith("\r\n")) body.chop(2);
  return body;
}

bool UploadTransport::send_notification(const QString& remote_name, const NotificationFields& f) {
  if (!config.can_deliver()) return false;
  // The form, every reserved character of the values percent-encoded ("+" and "&" too, which
  // a form handler would otherwise read as a blank or a separator).
  const std::pair<const char*, QString> items[] = {
      {"kest_mail", f.mail},
      {"kest_subject", notification_subject(side, f.company, remote_name)},
      {"kest_body", notification_body(side, remote_name, f)},
      {"kest_secret", config.secret},
  };
  // The pairs are joined as key=value with & between them. The keys are plain ASCII and go in
  // unencoded; the values are encoded as UTF-8.
  QByteArray data;
  for (const auto& [key, value] : items) {
    if (!data.isEmpty()) data += '&';
    data += QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
  }

  // The form carries the shared secret: https only.
  std::optional<QNetworkRequest> request = make_request(config.notification, false);
  if (!request) return false;
  QNetworkAccessManager manager;
  request->setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  QNetworkReply* reply = manager.post(*request, data);
  const bool answered = wait(reply, Limit::Single);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The explicit 3xx test is needed because a redirection left unfollowed can end without a
  // network error, although the form handler never processed the message.
  const bool ok = answered && reply->error() == QNetworkReply::NoError && !(status >= 300 && status < 400);
  reply->deleteLater();
  return ok;
}

bool UploadTransport::deliver(const QString& package, const QString& base,
                              const NotificationFields& fields, bool& keep_open) {
  const bool bug = side == UploadSide::BugReport;
  QString name;
  // Tries up to ten names and takes the first that the share reports as not found. An unreachable
  // share or an incomplete configuration fails all ten probes, so an empty name below can mean
  // either that or ten taken names.
  for (int i = 0; i < 10; ++i) {
    const QString candidate = remote_file_name(base, i);
    if (probe_remote_file(candidate, nullptr)) {
      name = candidate;
      break;
    }
  }
  if (name.isEmpty()) {
    fail(bug ? "Bug Report could not be sent. Check your internet connection and firewall settings, "
               "or try the Manual Upload Method."
             : "Feedback failed: server overflow!");
    return false;
  }
  // upload_file has already reported its failure, so a second message is avoided by returning
  // directly.
  if (!upload_file(package, name)) return false;
  if (send_notification(name, fields)) {
    log_upload_info(bug ? "Bug report successfully uploaded." : "Feedback successfully uploaded.");
    return true;
  }
  fail(bug ? "Direct upload failed (e.g. firewall settings)! Please upload the bug report manually."
           : "Direct upload failed (e.g. firewall settings)! Please upload the feedback manually.");
  // At this point the package is already stored on the share and just the notification is lacking.
  // The earlier failures leave the caller's flag untouched.
  keep_open = true;
  return false;
}

}  // namespace quorlitex
