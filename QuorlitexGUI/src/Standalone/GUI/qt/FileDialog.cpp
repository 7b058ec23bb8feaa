/*
 * Opens Qt's file and directory dialogs and keeps one remembered directory for each kind in the
 * settings. A dialog starts in the directory that start_directory() finds, and only a confirmed
 * choice is written back, so the next dialog of the same kind opens there. A cancelled dialog
 * gives an empty optional and leaves the stored directory as it was.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace quorlitex {

const char* FileDialog::key(Kind kind) {
  // Indexed by the number of the Kind, so the order here must follow the enum. The strings are
  // also the stored settings keys: renaming one loses the directory remembered under it.
  static const char* const keys[kind_count] = {
      "StandardTables", "Assembly",      "PCB",           "Session",   "AltitudeCorrection",
      "Screenshot",     "MetaData",      "ElectricNets",  "Configuration",
      "AssetDirectories", "ResultsExport", "EdaFile",     "Documentation", "BugReport",
      "Feedback",       "Positioning",   "Update"};
  const int i = static_cast<int>(kind);
  if (i < 0 || i >= kind_count) {
    std::fprintf(stderr, "FileDialog: unknown kind %d\n", i);
    std::abort();
  }
  return keys[i];
}

FileDialog::FileDialog(QWidget* default_parent, QSettings& settings, QString default_directory)
    : default_parent(default_parent),
      settings(settings),
      default_directory(std::move(default_directory)) {}

std::optional<QString> FileDialog::last_path(Kind kind) const {
  const char* k = key(kind);
  settings.beginGroup("LastPaths");
  const QVariant value = settings.value(k);
  settings.endGroup();
  // Only an absent key counts as nothing remembered. A stored empty string is returned as it is,
  // and start_directory() then does not fall back to the default.
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void FileDialog::set_last_path(const QString& path, Kind kind) {
  const char* k = key(kind);
  settings.beginGroup("LastPaths");
  settings.setValue(k, path);
  settings.endGroup();
}

QString FileDialog::start_directory(Kind kind) const {
  return last_path(kind).value_or(default_directory);
}

std::optional<QString> FileDialog::getExistingDirectory(const QString& caption, Kind kind,
                                                        QWidget* parent) {
  const QString chosen = QFileDialog::getExistingDirectory(
      parent ? parent : default_parent, caption, start_directory(kind),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (chosen.isEmpty()) return std::nullopt;
  // The chosen directory itself is stored, not its parent, so the next dialog opens inside it.
  set_last_path(chosen, kind);
  return chosen;
}

std::optional<QString> FileDialog::getOpenFileName(const QString& caption, const QString& filter,
                                                   Kind kind, QWidget* parent) {
  const QString chosen = QFileDialog::getOpenFileName(parent ? parent : default_parent, caption,
                                                      start_directory(kind), filter);
  if (chosen.isEmpty()) return std::nullopt;
  // Only the folder is remembered: for "/a/b/c.txt" this stores "/a/b".
  set_last_path(QFileInfo(chosen).absolutePath(), kind);
  return chosen;
}

std::optional<QString> FileDialog::getSaveFileName(const QString& caption, const QString& filter,
                                                   Kind kind, QWidget* parent) {
  const QString chosen = QFileDialog::getSaveFileName(parent ? parent : default_parent, caption,
                                                      start_directory(kind), filter);
  if (chosen.isEmpty()) return std::nullopt;
  set_last_path(QFileInfo(chosen).absolutePath(), kind);
  return chosen;
}

}  // namespace quorlitex
