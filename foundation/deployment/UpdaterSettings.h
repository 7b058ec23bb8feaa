#pragma once
// The values the viewer and the updater agree on when one starts the other and when the
// updater checks a package. They are settings of the product's settings store, group
// "Updater", each with a default that both programs share:
//
//   "Password"         the updater password the viewer passes (viewer)
//   "PasswordDigest"   MD5 of that password, 32 lower-case hex digits (updater)
//   "TokenKey"         the text the files token of the command line starts from (both)
//   "ArchivePassword"  the password of update archives (updater)
//   "ChecksumKey"      the key text of a package's checksum (updater)
//
// None of them is a secret of its own: update packages are trusted through their signature.

#include <QString>

class QSettings;

namespace QuorlitexDeployment {

inline constexpr const char* kUpdaterGroup = "Updater";

struct UpdaterSettings {
  QString password = QStringLiteral("Quorlitex-Updater-3");
  QString password_digest = QStringLiteral("2672fbe3112b360e1d3b3ecc32625670");
  QString token_key = QStringLiteral("quorlitex-files-token-1");
  QString archive_password = QStringLiteral("quorlitex-update-archive");
  QString checksum_key = QStringLiteral("quorlitex-update-checksum");
};

// Reads the group "Updater" (the group is left as it was); a missing or empty key keeps its
// default.
UpdaterSettings read_updater_settings(QSettings& settings);
UpdaterSettings read_product_updater_settings();

}  // namespace QuorlitexDeployment
