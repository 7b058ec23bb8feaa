/*
 * Turns stored settings into what an HTTPS request needs: limits, a TLS configuration and a
 * checked address. The settings are read first; their CA file then goes through
 * https_configuration and an address text through https_address. Those two answer unusable input
 * with an empty optional, while unusable numbers fall back to defaults during reading.
 */
#include "foundation/network/HttpsSettings.h"

#include <QFile>
#include <QSettings>
#include <QSslCertificate>

namespace QuorlitexDeployment {

HttpsSettings read_https_settings(QSettings& settings) {
  HttpsSettings result;
  settings.beginGroup(QString::fromLatin1(kOnlineGroup));
  const QVariant service = settings.value(QStringLiteral("UpdateService"));
  // A stored empty string is valid and replaces the default; a missing key keeps it.
  if (service.isValid()) result.update_service = service.toString();
  result.ca_certificates = settings.value(QStringLiteral("CaCertificates")).toString();
  bool ok = false;
  const int timeout = settings.value(QStringLiteral("RequestTimeout")).toInt(&ok);
  // toInt sets ok to false for a missing key or a text such as "abc"; 0 and -5 convert but fail
  // the second test.
  if (ok && timeout > 0) result.request_timeout_ms = timeout;
  const int inactivity = settings.value(QStringLiteral("InactivityTimeout")).toInt(&ok);
  if (ok && inactivity > 0) result.inactivity_timeout_ms = inactivity;
  const qint64 cap = settings.value(QStringLiteral("MaxDownloadBytes")).toLongLong(&ok);
  if (ok && cap > 0) result.max_download_bytes = cap;
  settings.endGroup();
  return result;
}

HttpsSettings read_product_https_settings() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  return read_https_settings(settings);
}

std::optional<QSslConfiguration> tls_configuration(const QString& ca_file, CaTrust trust) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setProtocol(QSsl::TlsV1_2);
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!ca_file.isEmpty()) {
    QFile file(ca_file);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) return std::nullopt;
    QList<QSslCertificate> roots;
    if (trust == CaTrust::AddedToSystemRoots) roots = QSslConfiguration::systemCaCertificates();
    roots.append(certificates);
    // setCaCertificates replaces the whole list, so the system's roots must already be in it when
    // the file's certificates are meant as additions.
    configuration.setCaCertificates(roots);
  }
  return configuration;
}

std::optional<QSslConfiguration> https_configuration(const HttpsSettings& settings) {
  return tls_configuration(settings.ca_certificates, CaTrust::OnlyThese);
}

std::optional<QUrl> https_address(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    return std::nullopt;
  return url;
}

}  // namespace QuorlitexDeployment
