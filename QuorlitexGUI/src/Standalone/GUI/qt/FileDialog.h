#pragma once
// File and directory choices through the standard dialogs, each kind of file remembering the
// directory last used for it (settings group "LastPaths").

#include <QString>

#include <optional>

class QSettings;
class QWidget;

namespace quorlitex {

class FileDialog {
 public:
  enum class Kind : int {
    StandardTables = 0,
    Assembly = 1,
    PCB = 2,
    Session = 3,
    AltitudeCorrection = 4,
    Screenshot = 5,
    MetaData = 6,
    ElectricNets = 7,
    Configuration = 8,
    AssetDirectories = 9,
    ResultsExport = 10,
    EdaFile = 11,
    Documentation = 12,
    BugReport = 13,
    Feedback = 14,
    Positioning = 15,
    Update = 16,
  };
  static constexpr int kind_count = 17;

  // Key of a kind in "LastPaths"; a kind outside the table ends the program.
  static const char* key(Kind kind);

  FileDialog(QWidget* default_parent, QSettings& settings, QString default_directory);

  std::optional<QString> getExistingDirectory(const QString& caption, Kind kind,
                                              QWidget* parent = nullptr);
  std::optional<QString> getOpenFileName(const QString& caption, const QString& filter,
                                         Kind kind, QWidget* parent = nullptr);
  std::optional<QString> getSaveFileName(const QString& caption, const QString& filter,
                                         Kind kind, QWidget* parent = nullptr);

  std::optional<QString> last_path(Kind kind) const;
  void set_last_path(const QString& path, Kind kind);

  // The directory a dialog of this kind starts in.
  QString start_directory(Kind kind) const;

 private:
  QWidget* default_parent;
  QSettings& settings;
  QString default_directory;
};

}  // namespace quorlitex
