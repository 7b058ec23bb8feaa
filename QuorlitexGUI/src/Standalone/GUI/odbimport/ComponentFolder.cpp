/*
 * Finds component files by base name, first by probing the exact path and only then by listing the
 * folder, so the listing is paid for only when that probe fails.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFolder.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/text/QtText.h"

namespace quorlitex {

std::map<std::wstring, QString> list_component_files(const QString& folder) {
  std::map<std::wstring, QString> files;
  const QDir dir(folder);
  // The filter without QDir::CaseSensitive matches "*.qxe" in any case.
  for (const QString& name : dir.entryList({QStringLiteral("*.qxe")},
                                           QDir::Files | QDir::NoDotAndDotDot,
                                           QDir::Name)) {
    const QFileInfo info(name);
    // Only the last extension is cut off: "a.b.QXE" is listed under "a.b".
    const std::wstring base = KestUtil::from_qstring(info.completeBaseName());
    const auto [at, inserted] = files.emplace(base, name);
    if (!inserted && name.endsWith(QStringLiteral(".qxe")) && !at->second.endsWith(QStringLiteral(".qxe")))
      at->second = name;
  }
  return files;
}

std::optional<QString> find_component_file(const QString& folder, const std::wstring& base_name) {
  const QString exact = folder + KestUtil::to_qstring(base_name) + QStringLiteral(".qxe");
  if (QFileInfo(exact).isFile()) return exact;
  const std::map<std::wstring, QString> files = list_component_files(folder);
  // Letter case is ignored for the extension only; here the base name must match exactly.
  const auto it = files.find(base_name);
  if (it == files.end()) return std::nullopt;
  return folder + it->second;
}

}  // namespace quorlitex
