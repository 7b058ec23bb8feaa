/*
 * Fills the settings shared by viewer and updater: the struct's defaults are laid down first, and
 * stored values that are not empty replace them one by one.
 */
#include "foundation/deployment/UpdaterSettings.h"

#include <QSettings>

#include "foundation/deployment/ProductSettings.h"

namespace QuorlitexDeployment {

namespace {

void read(QSettings& settings, const char* key, QString& value) {
  const QString stored = settings.value(QString::fromLatin1(key)).toString();
  if (!stored.isEmpty()) value = stored;
}

}  // namespace

UpdaterSettings read_updater_settings(QSettings& settings) {
  UpdaterSettings result;
  // Must be paired with endGroup, since groups nest: the caller's later keys would otherwise be
  // looked up under "Updater/".
  settings.beginGroup(QString::fromLatin1(kUpdaterGroup));
  read(settings, "Password", result.password);
  read(settings, "PasswordDigest", result.password_digest);
  read(settings, "TokenKey", result.token_key);
  read(settings, "ArchivePassword", result.archive_password);
  read(settings, "ChecksumKey", result.checksum_key);
  settings.endGroup();
  return result;
}

UpdaterSettings read_product_updater_settings() {
  // User scope is searched first; QSettings by default falls back to system-wide settings for
  // missing keys.
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  return read_updater_settings(settings);
}

}  // namespace QuorlitexDeployment
