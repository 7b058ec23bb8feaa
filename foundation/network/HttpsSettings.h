#pragma once
// Connection settings of the maker's online services and the TLS configuration every
// request to them uses. Both programs (the viewer and the updater) read them from the
// product's settings store, group "Online":
//
//   "UpdateService"   address of the update service (https only)
//   "CaCertificates"  PEM file whose certificates are the only trusted roots; empty: the
//                     system's roots
//   "RequestTimeout"  milliseconds a short request (a check) may take before it is aborted
//                     (default 30000)
//   "InactivityTimeout" milliseconds a transfer may go without a byte before it is ended
//                     (default 60000); a transfer that progresses has no time limit
//   "MaxDownloadBytes" largest update package the updater accepts (default 1 GiB)
//
// Certificate errors are never ignored: a peer that does not verify against the roots ends
// the request.

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

#include "foundation/deployment/ProductSettings.h"

class QSettings;

namespace QuorlitexDeployment {

inline constexpr const char* kOnlineGroup = "Online";
inline constexpr const char* kDefaultUpdateService = "https://update.quorlitex.example/service";
inline constexpr int kDefaultRequestTimeoutMs = 30000;
inline constexpr int kDefaultInactivityTimeoutMs = 60000;
inline constexpr qint64 kDefaultMaxDownloadBytes = qint64(1) << 30;

struct HttpsSettings {
  QString update_service = QString::fromLatin1(kDefaultUpdateService);
  QString ca_certificates;
  int request_timeout_ms = kDefaultRequestTimeoutMs;
  int inactivity_timeout_ms = kDefaultInactivityTimeoutMs;
  qint64 max_download_bytes = kDefaultMaxDownloadBytes;
};

// Reads the group "Online" of settings (the group is left as it was). A missing key keeps
// its default; a time-out or size that is not a positive number keeps the default.
HttpsSettings read_https_settings(QSettings& settings);
// The same from the product's own settings store (native format, user scope), which the
// updater shares with the viewer.
HttpsSettings read_product_https_settings();

// How the certificates of a CA file are trusted.
enum class CaTrust {
  OnlyThese,           // the file's certificates are the only roots
  AddedToSystemRoots,  // trusted besides the system's roots
};

// TLS 1.2 exactly, the peer verified, the certificates of the PEM file ca_file trusted as
// trust says; an empty name: the system's roots. Nothing when the file is named but cannot
// be read or holds no certificate (no request may then go out). Every HTTPS client of the
// programs builds its configuration here.
std::optional<QSslConfiguration> tls_configuration(const QString& ca_file, CaTrust trust);

// The configuration of the group "Online": its CA file as the only roots.
std::optional<QSslConfiguration> https_configuration(const HttpsSettings& settings);

// The address when it is an absolute https URL with a host; nothing otherwise.
std::optional<QUrl> https_address(const QString& text);

}  // namespace QuorlitexDeployment
