/*
 * Turns the JSON of an update package into an UpdateInfo, compares the package's files with the
 * checksum it carries, and builds the HTML that reports the outcome. load_update_info supplies the
 * object and read_update_file_lists runs the key readers over it; a reader that finds a broken
 * rule throws, and that caller turns the exception into an empty result. The versions are read
 * before the features, because features attach to version entries that already exist. The checksum
 * is compared afterwards in a separate call, since it needs the unpacked folder and the installed
 * version number.
 */
#include "updater/src/UpdateManifest.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <set>
#include <stdexcept>

#include "foundation/deployment/FilesToken.h"
#include "foundation/text/QtText.h"
#include "updater/src/FileHelpers.h"

namespace QuorlitexUpdater {

namespace {

// A plain "$" would also match before a closing line break; the anchoring added by Qt does not, so
// a value with a trailing newline is refused.
bool matches(const char* pattern, const QString& text) {
  // The patterns are anchored; the match must cover the whole text.
  const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
  return expression.match(text).hasMatch();
}

// Marked noreturn so that a function such as read_update_recommended may end in this call without
// returning a value.
[[noreturn]] void invalid(const char* what) { throw std::runtime_error(what); }

// A key of "versions" or "features": a decimal integer of at least 1.
int version_key(const QString& key) {
  bool ok = false;
  // Leading zeros are accepted here: "05" and "5" both give 5. Two different JSON keys can
  // therefore name one version, which is why the callers check for duplicates.
  const int value = key.toInt(&ok, 10);
  if (!ok || value < 1) invalid("invalid version key");
  return value;
}

// An empty array is accepted in place of an empty object for "versions", "features" and "files";
// an array with content is not.
bool is_empty_array(const QJsonValue& value) { return value.isArray() && value.toArray().isEmpty(); }

// Opens the "main" div that kPageEnd closes, so a page needs both. The classes "failed" and "info"
// colour the headings built further down.
const QString kPageHeader = QStringLiteral(
    "<style type='text/css'>\t* { color: #404040; }\th2, h3, li, ul { margin: 0; }\t"
    "h3 { margin-top: 0.5em; margin-bottom: 0.3em; }\tli { list-style-type: circle; }\t"
    "#main { text-align: center; }\t.failed { color: #e55235; }\t.info { color: #2a80b7; }"
    "</style><div id='main'>");
const QString kPageEnd = QStringLiteral("</div>");
const QString kRetryLine = QStringLiteral("<h3>Please try again later or contact u-fendrale Zuzuduvorez.</h3>");

}  // namespace

std::optional<QJsonObject> load_update_info(const std::filesystem::path& path) {
  if (!path_exists(path)) return std::nullopt;
  QFile file(QString::fromStdString(path.string()));
  // The empty object has no keys, so read_update_file_lists turns it down by its key count. The
  // caller can still tell this case from a missing file.
  if (!file.open(QIODevice::ReadOnly)) return QJsonObject{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  return document.isObject() ? document.object() : QJsonObject{};
}

int read_update_version(const QJsonObject& object) {
  const QJsonValue value = object.value(QStringLiteral("version"));
  if (!value.isDouble()) invalid("invalid version");
  // toInt falls back to 0 for a number that is not whole or does not fit an int, so 1.5 is read as
  // version 0.
  return value.toInt(0);
}

std::wstring read_update_date(const QJsonObject& object) {
  const QJsonValue value = object.value(QStringLiteral("date"));
  // The pattern bounds the fields one by one: month 01 to 12, day 01 to 31 whatever the month,
  // hour 00 to 23. The text is kept as it stands and not converted to a date.
  if (!value.isString() ||
      !matches("^20[0-9][0-9]-(0[1-9]|1[0-2])-(0[1-9]|[1-2][0-9]|3[0-1])_([0-1][0-9]|2[0-3])-([0-5][0-9])-([0-5][0-9])$",
               value.toString()))
    invalid("invalid date");
  return KestUtil::from_qstring(value.toString());
}

bool read_update_recommended(const QJsonObject& object) {
  const QJsonValue value = object.value(QStringLiteral("recommended"));
  // The flag has to be the number 0 or 1; the JSON values true and false are not numbers and are
  // refused.
  if (!value.isDouble()) invalid("invalid recommended flag");
  switch (value.toInt(0)) {
    case 0: return false;
    case 1: return true;
    default: invalid("invalid recommended flag");
  }
}

std::map<int, VersionEntry> read_update_versions(const QJsonObject& object) {
  const QJsonValue value = object.value(QStringLiteral("versions"));
  // Keyed by int, so the entries sort by number: 10 comes after 9, while as text "10" would come
  // first. update_info_page relies on this order.
  std::map<int, VersionEntry> versions;
  if (is_empty_array(value)) return versions;
  if (!value.isObject()) invalid("invalid versions");
  const QJsonObject entries = value.toObject();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const int key = version_key(it.key());
    if (!it.value().isString() || !matches("^[0-9]{1,2}.[0-9]{1,3}$", it.value().toString()))
      invalid("invalid version text");
    if (!versions.emplace(key, VersionEntry{KestUtil::from_qstring(it.value().toString()), {}}).second)
      invalid("duplicate version");
  }
  return versions;
}

// Fills the feature lists of entries that read_update_versions made, so it has to run after it. A
// version without a key here keeps its empty list.
void read_update_features(const QJsonObject& object, std::map<int, VersionEntry>& versions) {
  const QJsonValue value = object.value(QStringLiteral("features"));
  if (is_empty_array(value)) return;
  if (!value.isObject()) invalid("invalid features");
  const QJsonObject entries = value.toObject();
  // Remembers the keys already handled. The entry itself cannot tell, because a feature list that
  // was given but empty looks the same as one not given yet.
  std::set<int> filled;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const int key = version_key(it.key());
    const auto version = versions.find(key);
    if (version == versions.end()) invalid("features of an unknown version");
    if (!filled.insert(key).second) invalid("features given twice");
    if (!it.value().isArray()) invalid("invalid feature list");
    for (const QJsonValue& feature : it.value().toArray()) {
      if (!feature.isString()) invalid("invalid feature");
      version->second.features.push_back(KestUtil::from_qstring(feature.toString()));
    }
  }
}

std::vector<std::wstring> read_update_files(const QJsonObject& files, const QString& list_name) {
  const QJsonValue value = files.value(list_name);
  // A missing list is refused here too, since an absent key is no array. An empty array passes and
  // gives no entries.
  if (!value.isArray()) invalid("invalid file list");
  std::vector<std::wstring> entries;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isString()) invalid("invalid file entry");
    std::wstring text = KestUtil::from_qstring(entry.toString());
    if (!is_contained_entry(text)) invalid("file entry outside its folder");
    entries.push_back(std::move(text));
  }
  return entries;
}

std::wstring read_update_checksum(const QJsonObject& object) {
  const QJsonValue value = object.value(QStringLiteral("checksum"));
  if (!value.isString() || !matches("^[0-9a-fA-F]{32}$", value.toString())) invalid("invalid checksum");
  return KestUtil::from_qstring(value.toString());
}

std::optional<UpdateInfo> read_update_file_lists(const QJsonObject& object) {
  try {
    // The readers below fail on an absent key, so with exactly seven keys present there is no room
    // for an unknown one. The count of three for the file lists works the same way.
    if (object.size() != 7) invalid("manifest keys");
    UpdateInfo info;
    info.version = read_update_version(object);
    info.date = read_update_date(object);
    info.recommended = read_update_recommended(object);
    info.versions = read_update_versions(object);
    read_update_features(object, info.versions);
    const QJsonValue files = object.value(QStringLiteral("files"));
    // With an empty array the three file lists stay empty, and the manifest is still accepted.
    if (!is_empty_array(files)) {
      if (!files.isObject()) invalid("invalid files");
      const QJsonObject lists = files.toObject();
      if (lists.size() != 3) invalid("invalid files");
      info.updated = read_update_files(lists, QStringLiteral("updated"));
      info.created = read_update_files(lists, QStringLiteral("created"));
      info.removed = read_update_files(lists, QStringLiteral("removed"));
    }
    info.checksum = read_update_checksum(object);
    return info;
  } catch (const std::runtime_error&) {
    // The message of the broken rule is dropped here; the caller learns just that the manifest was
    // not accepted.
    return std::nullopt;
  }
}

QStringList list_update_files(const std::filesystem::path& folder) {
  QStringList files;
  // Hidden and system files have to be asked for explicitly; otherwise they would be missing from
  // the token. The order is the iterator's, nothing is sorted here.
  QDirIterator it(QString::fromStdString(folder.string()), QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The expected checksum is stored in info.json, so including that file would make the value
    // depend on itself.
    if (it.fileName() != QLatin1String("info.json")) files.append(path);
  }
  return files;
}

QStringList checksum_prefix(int installed_version, int package_version, const QString& checksum_key) {
  // With 12 installed and a package 15 the first text is "QuorlitexUpdater 12 to 15:". Since both
  // numbers go into the token, a package's checksum is tied to the version it updates from.
  return {QStringLiteral("QuorlitexUpdater %1 to %2:").arg(installed_version).arg(package_version), checksum_key};
}

bool compute_update_checksum(const std::filesystem::path& updates_folder, const UpdateInfo& info,
                             int installed_version, const QString& checksum_key) {
  const QString token = QuorlitexDeployment::compute_files_token(
      checksum_prefix(installed_version, info.version, checksum_key), list_update_files(updates_folder));
  return token == KestUtil::to_qstring(info.checksum);
}

QString update_error_page(int installed_version, const std::optional<UpdateInfo>& info) {
  if (info) return update_info_page(installed_version, *info);
  return kPageHeader + QStringLiteral("<h2 class='failed'>Update failed: Error Code 0!</h2>") + kRetryLine + kPageEnd;
}

QString update_info_page(int installed_version, const UpdateInfo& info) {
  QString body;
  // The order of the branches matters: -1 is tested first, as it would otherwise end in the
  // connection failure below. With 12 installed, 12 gives no updates, 15 the update page and 11
  // the failure page; 0 against an installed 0 is a failure as well.
  if (info.version == -1) {
    body = QStringLiteral("<h2 class='failed'>Update Server is currently under Maintainance!</h2>;") + kRetryLine;
  } else if (info.version == installed_version && info.version != 0) {
    body = QStringLiteral("<h2 class='info'>No Updates available.</h2>");
  } else if (installed_version < info.version) {
    // The title names the entry with the highest key, which is the last one in the sorted map.
    if (info.versions.empty())
      body = QStringLiteral("<h2 class='info'>Update:</h2>");
    else
      body = QStringLiteral("<h2 class='info'>Update to Version ") +
             KestUtil::to_qstring(info.versions.rbegin()->second.version_text).toHtmlEscaped() +
             QStringLiteral(":</h2>");
    bool any_features = false;
    for (const auto& [key, entry] : info.versions) any_features = any_features || !entry.features.empty();
    if (!any_features) {
      body += QStringLiteral("<h3>Update contains Bug Fixes only</h3>");
    } else {
      for (const auto& [key, entry] : info.versions) {
        if (entry.features.empty()) continue;
        body += QStringLiteral("<h3>What's new in Version ") + KestUtil::to_qstring(entry.version_text).toHtmlEscaped() +
                QStringLiteral(":</h3><ul>");
        // Version and feature texts come from the manifest and are escaped, so a "<" in them is
        // shown as a character and does not start a tag.
        for (const std::wstring& feature : entry.features)
          body += QStringLiteral("<li>") + KestUtil::to_qstring(feature).toHtmlEscaped() + QStringLiteral("</li>");
        body += QStringLiteral("</ul>");
      }
    }
  } else {
    body = QStringLiteral("<h2 class='failed'>Connection to the Update Server failed!</h2>") + kRetryLine;
  }
  return kPageHeader + body + kPageEnd;
}

}  // namespace QuorlitexUpdater
