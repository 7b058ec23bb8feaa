#pragma once
// The session files loaded last (at most 10, most recent first), kept in the settings group
// "RecentFiles" and shown in the main window's "Open Recent" menu.

#include <QMetaObject>
#include <QString>

#include <cstddef>
#include <deque>

namespace quorlitex {

class RecentFiles {
 public:
  static constexpr std::size_t maximum = 10;

  RecentFiles();
  ~RecentFiles();
  RecentFiles(const RecentFiles&) = delete;
  RecentFiles& operator=(const RecentFiles&) = delete;

  // Puts a loaded file at the top; a path that does not exist changes nothing.
  void add(const QString& path);
  // Takes a file out of the list (by its path as given or as stored).
  void remove(const QString& path);
  void load();
  void save();
  void update_menu();
  void open_recent_file(std::size_t index);
  void clear();

  const std::deque<QString>& entries() const { return files; }

 private:
  void ask_to_remove_recent_file(std::size_t index);

  std::deque<QString> files;
  std::deque<QMetaObject::Connection> connections;
};

}  // namespace quorlitex
