#pragma once
// The manifest "info.json" of an update package, the package's checksum and the status page
// the window shows once the manifest was read.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/src/UpdaterRecords.h"

namespace QuorlitexUpdater {

// The JSON object of the file; nothing when no entry exists at the path (an empty object
// when it cannot be read or holds no object).
std::optional<QJsonObject> load_update_info(const std::filesystem::path& path);
// The manifest, or nothing when any rule of the format is broken. Every listed entry must
// also stay inside its root folder.
std::optional<UpdateInfo> read_update_file_lists(const QJsonObject& object);

// The key readers; each throws std::runtime_error when its rule is broken.
int read_update_version(const QJsonObject& object);
std::wstring read_update_date(const QJsonObject& object);
bool read_update_recommended(const QJsonObject& object);
std::map<int, VersionEntry> read_update_versions(const QJsonObject& object);
void read_update_features(const QJsonObject& object, std::map<int, VersionEntry>& versions);
std::vector<std::wstring> read_update_files(const QJsonObject& files, const QString& list_name);
std::wstring read_update_checksum(const QJsonObject& object);

// Every file below folder except those named "info.json" (at any depth).
QStringList list_update_files(const std::filesystem::path& folder);
// "QuorlitexUpdater <installed> to <package>:" and the checksum key.
QStringList checksum_prefix(int installed_version, int package_version, const QString& checksum_key);
bool compute_update_checksum(const std::filesystem::path& updates_folder, const UpdateInfo& info,
                             int installed_version, const QString& checksum_key);

QString update_error_page(int installed_version, const std::optional<UpdateInfo>& info);
QString update_info_page(int installed_version, const UpdateInfo& info);

}  // namespace QuorlitexUpdater
