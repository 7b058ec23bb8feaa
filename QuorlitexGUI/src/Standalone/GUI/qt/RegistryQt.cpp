/*
 * Reads and writes typed values in a QSettings store, with std::string keys turned into QString by
 * key_text. The getters go through value, which gives an invalid QVariant for a missing key, and
 * so tell missing from stored. A group opened by begin_group is put before each key until its
 * end_group, so the two calls must be paired.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/RegistryQt.h"

#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {
QString key_text(const std::string& key) { return QString::fromUtf8(key.data(), qsizetype(key.size())); }
}  // namespace

RegistryQt::RegistryQt(const QString& organization, const QString& application)
    : settings(QSettings::NativeFormat, QSettings::UserScope, organization, application) {
  // Otherwise a key missing here could be answered from the organisation's or the system's
  // settings.
  settings.setFallbacksEnabled(false);
}

QVariant RegistryQt::value(const std::string& key) const { return settings.value(key_text(key)); }

void RegistryQt::begin_group(const std::string& group) { settings.beginGroup(key_text(group)); }
void RegistryQt::end_group() { settings.endGroup(); }
// With an empty key QSettings removes everything in the current group.
void RegistryQt::remove(const std::string& key) { settings.remove(key_text(key)); }

std::optional<bool> RegistryQt::get_bool(const std::string& key) {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  // Text counts as false when it is empty, "0" or "false" in any letter case, and as true
  // otherwise.
  return v.toBool();
}

void RegistryQt::set_bool(const std::string& key, bool v) { settings.setValue(key_text(key), v); }

std::optional<int> RegistryQt::get_int(const std::string& key) {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  // Text such as "abc" gives 0, not an empty result.
  return v.toInt();
}

void RegistryQt::set_int(const std::string& key, int v) { settings.setValue(key_text(key), v); }

std::optional<double> RegistryQt::get_double(const std::string& key) {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  return v.toDouble();
}

void RegistryQt::set_double(const std::string& key, double v) { settings.setValue(key_text(key), v); }

std::optional<std::string> RegistryQt::get_string(const std::string& key) {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

void RegistryQt::set_string(const std::string& key, const std::string& v) {
  settings.setValue(key_text(key), QString::fromUtf8(v.data(), qsizetype(v.size())));
}

std::optional<std::wstring> RegistryQt::get_wstring(const std::string& key) {
  const QVariant v = value(key);
  if (!v.isValid()) return std::nullopt;
  return KestUtil::from_qstring(v.toString());
}

void RegistryQt::set_wstring(const std::string& key, const std::wstring& v) {
  settings.setValue(key_text(key), KestUtil::to_qstring(v));
}

}  // namespace quorlitex
