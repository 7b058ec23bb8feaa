#pragma once
// Delivery of upload packages: a WebDAV share that stores them and a form service that is
// told about each one. Every operation makes its own network access manager and waits for
// its reply in a local event loop on the calling thread (the worker thread of a progress
// observer): the reachability check and the notification at most 30 s, the probes and
// uploads as long as bytes move (no byte for the inactivity time ends them).
//
// Requests go out only over https, the share's requests (which carry the account) only to
// the share's host; redirections are never followed, and answers are capped in size.

#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <optional>

#include "QuorlitexGUI/src/Standalone/GUI/online/UploadTexts.h"

class QNetworkReply;
class QSettings;

namespace quorlitex {

// The service values of one side. None is built into the program: they are read from the
// settings (group "Upload"), whose defaults are empty unless the build supplies them.
struct UploadConfiguration {
  QString folder;          // WebDAV collection; the remote file name is appended directly
  QString account;         // "user:password" for HTTP Basic authentication
  QString notification;    // address of the notification form handler
  QString secret;          // the form's shared secret
  QString ca_certificates; // PEM file of certificates trusted besides the system's roots
  QString package_password; // never empty for a configuration that was read

  // Keys "BugReportFolder"/"FeedbackFolder", "Account", "BugReportNotification"/
  // "FeedbackNotification", "NotificationSecret", "CaCertificates". The package password is
  // "PackagePassword" when set, else the 40-character stored value "PackageKey" turned into
  // the password (default: the program's own value).
  static UploadConfiguration read(QSettings& settings, UploadSide side);
  // From the controller's settings; the build's defaults when there is no controller.
  static UploadConfiguration current(UploadSide side);
  // All four service values are set: the direct upload can be offered.
  bool can_deliver() const;
};

// What the notification tells besides the remote name.
struct NotificationFields {
  QString company, name, role, mail;
  QString attachment_copy;  // path of the packed attachment; empty for none
  QString description;
  int kind = -1;  // category of a problem report or type of a feedback
};

class UploadTransport {
 public:
  UploadTransport(UploadSide side, UploadConfiguration config);

  // A GET of the upload folder is answered with a 2xx status and a non-empty body.
  bool is_server_reachable();
  // Without size: true exactly when the name is free (404). With size: true when the
  // resource answers without error; size then holds its getcontentlength (0 if none).
  bool probe_remote_file(const QString& name, qint64* size);
  // PUTs the file (opened anew for every attempt), up to 5 attempts, until a size probe
  // confirms the whole file is stored.
  bool upload_file(const QString& local_path, const QString& name);
  bool send_notification(const QString& remote_name, const NotificationFields& fields);

  // The delivery sequence after a package was made: free name, upload, notification.
  // Sets keep_open when the notification fails. True when everything was delivered.
  bool deliver(const QString& package, const QString& base, const NotificationFields& fields,
               bool& keep_open);

  static QString notification_subject(UploadSide side, const QString& company, const QString& remote_name);
  static QString notification_body(UploadSide side, const QString& remote_name, const NotificationFields& fields);
  // ts_base(_i).qxu for i = 1..9 (none for 0).
  static QString remote_file_name(const QString& base, int i);

  // Where failures go (default: log and queue a message box over box_parent).
  std::function<void(const QString&)> report;
  QWidget* box_parent = nullptr;
  int timeout_ms = 30000;             // reachability check and notification
  int inactivity_ms = 60000;          // probes and uploads: longest time without a byte
  qint64 max_answer_bytes = 1 << 20;  // the largest answer read
  int retry_pause_ms = 1000;

 private:
  // Nothing when the address is not https (or, for the share's requests, which carry the
  // account, not on the share's host).
  std::optional<QNetworkRequest> make_request(const QString& address, bool authorize) const;
  // The share's address of a remote name, the name percent-encoded.
  QString remote_address(const QString& name) const;
  // Waits for the reply: with the single time-out, or until no byte moved for the
  // inactivity time; an answer above the cap is aborted. False when it was ended so.
  enum class Limit { Single, Inactivity };
  bool wait(QNetworkReply* reply, Limit limit) const;
  void fail(const QString& text);

  UploadSide side;
  UploadConfiguration config;
};

}  // namespace quorlitex
