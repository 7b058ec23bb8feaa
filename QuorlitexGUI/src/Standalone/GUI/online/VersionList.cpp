/*
 * Checks the JSON version list of the update service and condenses it into a summary of version
 * names and their features. validate_version_list returns 0 or a code naming the first failed
 * check. build_summary does no checking of its own: it skips what it cannot assign, so a list
 * should pass validation first. Both read the object keys through key_number, which ties features
 * to versions by number rather than by key text.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/Update.h"

#include <QJsonArray>
#include <QRegularExpression>

// The version list of the update service: its checks and the summary of newer versions
// (no widgets, no network).

namespace quorlitex {

namespace {

bool matches(const char* pattern, const QString& text) {
  // Anchoring makes the pattern cover the whole text, so a valid part inside a longer string does
  // not match.
  return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern))).match(text).hasMatch();
}

// A key read as an integer: its text as a decimal number, 0 when it is not one.
int key_number(const QString& key) {
  bool ok = false;
  const int value = key.toInt(&ok, 10);
  // 0 works as the error value because valid keys start at 1: "abc" gives 0 and "-3" gives -3, and
  // the validation rejects both with its test for key < 1.
  return ok ? value : 0;
}

}  // namespace

std::optional<QString> Update::VersionSummary::newest_name() const {
  // An empty summary has no newest name. Otherwise the last entry of first_version supplies the
  // index into names.
  if (first_version.empty()) return std::nullopt;
  return names.value(first_version.rbegin()->second);
}

std::uint16_t Update::validate_version_list(const QJsonObject& object) {
  // Exactly seven members are allowed and seven are required by name below, so an unknown extra
  // member cannot go unnoticed.
  if (object.size() != 7) return 733;
  const QJsonValue date = object.value(QStringLiteral("date"));
  if (date.isUndefined()) return 738;
  if (!date.isString()) return 742;
  // Any year of this century.
  if (!matches("^20[0-9][0-9]-(0[1-9]|1[0-2])-(0[1-9]|[1-2][0-9]|3[0-1])_([0-1][0-9]|2[0-3])-([0-5][0-9])-([0-5][0-9])$",
               date.toString()))
    return 748;
  const QJsonValue version = object.value(QStringLiteral("version"));
  if (version.isUndefined()) return 753;
  if (!version.isDouble()) return 757;
  const QJsonValue recommended = object.value(QStringLiteral("recommended"));
  if (recommended.isUndefined()) return 762;
  if (!recommended.isDouble()) return 766;
  if (recommended.toDouble() != 0.0 && recommended.toDouble() != 1.0) return 770;
  const QJsonValue versions = object.value(QStringLiteral("versions"));
  if (versions.isUndefined()) return 777;
  // Maps each version number to 0, and to 1 once its feature list has been seen.
  std::map<int, int> feature_counts;
  if (versions.isObject()) {
    const QJsonObject entries = versions.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      const int key = key_number(it.key());
      if (key < 1) return 790;
      if (!it.value().isString()) return 794;
      if (!matches("^[0-9]{1,2}.[0-9]{1,3}$", it.value().toString())) return 799;
      // JSON keys are unique as text but not as numbers: "1" and "01" both read as 1, and the
      // second one ends here.
      if (!feature_counts.emplace(key, 0).second) return 803;
    }
  } else if (!(versions.isArray() && versions.toArray().isEmpty())) {
    return 781;
  }
  const QJsonValue features = object.value(QStringLiteral("features"));
  if (features.isUndefined()) return 819;
  if (features.isObject()) {
    const QJsonObject entries = features.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      const int key = key_number(it.key());
      if (key < 1) return 832;
      const auto count = feature_counts.find(key);
      // Features must belong to a listed version, while a version without features is accepted.
      if (count == feature_counts.end()) return 836;
      if (count->second != 0) return 840;
      count->second = 1;
      if (!it.value().isArray()) return 845;
      for (const QJsonValue& element : it.value().toArray())
        if (!element.isString()) return 852;
    }
  } else if (!(features.isArray() && features.toArray().isEmpty())) {
    return 823;
  }
  const QJsonValue files = object.value(QStringLiteral("files"));
  if (files.isUndefined()) return 860;
  if (files.isObject()) {
    const QJsonObject lists = files.toObject();
    // Three distinct keys, each one of the three allowed names, means that all of them are
    // present. Their lists must be empty.
    if (lists.size() != 3) return 871;
    for (auto it = lists.begin(); it != lists.end(); ++it) {
      if (it.key() != QLatin1String("updated") && it.key() != QLatin1String("created") &&
          it.key() != QLatin1String("removed"))
        return 877;
      if (!it.value().isArray()) return 882;
      if (!it.value().toArray().isEmpty()) return 887;
    }
  } else if (!(files.isArray() && files.toArray().isEmpty())) {
    return 864;
  }
  const QJsonValue checksum = object.value(QStringLiteral("checksum"));
  if (checksum.isUndefined()) return 901;
  if (!checksum.isString()) return 905;
  if (!checksum.toString().isEmpty()) return 909;
  return 0;
}

Update::VersionSummary Update::build_summary(const QJsonObject& object) {
  VersionSummary summary;
  // toObject() gives an empty object for the empty array that validation also accepts, so such a
  // list yields an empty summary.
  const QJsonObject versions = object.value(QStringLiteral("versions")).toObject();
  for (auto it = versions.begin(); it != versions.end(); ++it) {
    const QString name = it.value().toString();
    const int number = key_number(it.key());
    // Numbers sharing a name share one index. For 1: "3.014", 2: "3.014", 3: "3.015", names holds
    // two entries, version_index maps 1 and 2 to 0 and 3 to 1, and first_version holds just 1 and
    // 3.
    int index = static_cast<int>(summary.names.indexOf(name));
    if (index < 0) {
      summary.names.append(name);
      // names and features grow together, so one index serves both.
      summary.features.emplace_back();
      index = static_cast<int>(summary.names.size() - 1);
      summary.first_version.emplace(number, index);
    }
    summary.version_index[number] = index;
  }
  const QJsonObject features = object.value(QStringLiteral("features")).toObject();
  for (auto it = features.begin(); it != features.end(); ++it) {
    const auto index = summary.version_index.find(key_number(it.key()));
    if (index == summary.version_index.end()) continue;
    for (const QJsonValue& feature : it.value().toArray()) {
      // Features of all numbers with the same name collect in one list, in the order the keys are
      // visited.
      summary.features[static_cast<std::size_t>(index->second)].append(feature.toString());
      summary.has_features = true;
    }
  }
  return summary;
}

}  // namespace quorlitex
