/*
 * Keeps a list of file paths in one group of a QSettings store and reads it back. The public
 * operations open the group through a scoped guard, work on the count and the numbered entries,
 * and let the guard close the group again. The indices passed in start at 0 while the keys start
 * at 1, so index 0 is stored under "Table 1". Reading the whole list also checks it: the first bad
 * entry makes the reader clear the group and return nothing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/WorkingDirectoryRegistryQt.h"

#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

QString entry_key(int n) { return QStringLiteral("Table ") + QString::number(n); }

}  // namespace

// Opens the group for one operation; closes it on every way out.
class WorkingDirectoryRegistryQt::Group {
 public:
  // beginGroup stacks, so a second guard opened inside the first would put the keys one group
  // deeper. No method may therefore call another one that opens the group while its own guard is
  // alive.
  Group(QSettings& settings, const QString& name) : settings(settings) { settings.beginGroup(name); }
  ~Group() { settings.endGroup(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  QSettings& settings;
};

WorkingDirectoryRegistryQt::WorkingDirectoryRegistryQt(QString group, QSettings& settings)
    : QuorlitexCore::WorkingDirectoryRegistry(nullptr, group.toStdString()), settings(settings), group(std::move(group)) {}

// Needs the group to be open already. A missing count, or one that is not a number, reads as 0.
int WorkingDirectoryRegistryQt::stored_count() const { return settings.value(QStringLiteral("Count"), 0).toInt(); }

void WorkingDirectoryRegistryQt::add_entry(const std::wstring& path) {
  Group open(settings, group);
  const int n = stored_count();
  settings.setValue(entry_key(n + 1), KestUtil::to_qstring(path));
  settings.setValue(QStringLiteral("Count"), n + 1);
}

void WorkingDirectoryRegistryQt::set_entry(unsigned index, const std::wstring& path) {
  Group open(settings, group);
  settings.setValue(entry_key(static_cast<int>(index) + 1), KestUtil::to_qstring(path));
}

void WorkingDirectoryRegistryQt::remove_entry(int index) {
  Group open(settings, group);
  const int n = stored_count();
  // Outside the list the shift would drop the last entry.
  if (index < 0 || index >= n) return;
  // The last entry is lifted out and the others move down, each key taking the value of the one
  // above it. With entries A, B, C and index 0, "Table 3" goes, "Table 2" gets C, "Table 1" gets B
  // and the count becomes 2.
  QString carried = settings.value(entry_key(n)).toString();
  settings.remove(entry_key(n));
  for (int i = n - 1; i >= index + 1; --i) {
    QString current = settings.value(entry_key(i)).toString();
    settings.setValue(entry_key(i), carried);
    carried = std::move(current);
  }
  settings.setValue(QStringLiteral("Count"), n - 1);
}

void WorkingDirectoryRegistryQt::swap_entries(int i, int j) {
  Group open(settings, group);
  const int n = stored_count();
  if (i > n || j > n || i < 0 || j < 0) return;
  const QString a = settings.value(entry_key(i + 1)).toString();
  const QString b = settings.value(entry_key(j + 1)).toString();
  if (a.isEmpty() || b.isEmpty()) return;
  settings.setValue(entry_key(i + 1), b);
  settings.setValue(entry_key(j + 1), a);
}

std::vector<std::wstring> WorkingDirectoryRegistryQt::entries() const {
  std::vector<std::wstring> out;
  bool damaged = false;
  {
    Group open(settings, group);
    const int n = stored_count();
    damaged = n < 0;
    for (int i = 1; !damaged && i <= n; ++i) {
      const QString text = settings.value(entry_key(i)).toString();
      if (text.isEmpty()) damaged = true;
      else out.push_back(KestUtil::from_qstring(text));
    }
  }
  if (!damaged) return out;
  reset_group();
  return {};
}

void WorkingDirectoryRegistryQt::reset_group() const {
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", L"Failed to read '" + KestUtil::from_qstring(group) +
                                          L"' entries from registry! Previously imported tables had to be removed.");
  Group open(settings, group);
  for (const QString& key : settings.allKeys()) settings.remove(key);
}

int WorkingDirectoryRegistryQt::count() const {
  Group open(settings, group);
  return stored_count();
}

std::optional<int> WorkingDirectoryRegistryQt::find(const std::filesystem::path& path) const {
  Group open(settings, group);
  const int n = stored_count();
  for (int i = 1; i <= n; ++i) {
    const QString text = settings.value(entry_key(i)).toString();
    // The comparison is between path values and does not ask the disk, so two spellings of the
    // same file do not match.
    if (!text.isEmpty() && KestUtil::to_path(KestUtil::from_qstring(text)) == path) return i;
  }
  return std::nullopt;
}

std::vector<std::wstring> WorkingDirectoryRegistryQt::paths() const {
  return entries();
}

}  // namespace quorlitex
