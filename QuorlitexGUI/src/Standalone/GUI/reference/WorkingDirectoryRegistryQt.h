#pragma once
// A registered list of data files in one group of the settings store: "Count" and the entry
// keys "Table 1" … "Table <Count>". A damaged list (negative count, a missing or empty entry)
// is cleared with a warning when it is read.

#include <QSettings>
#include <QString>

#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/WorkingDirectory.h"

namespace quorlitex {

class WorkingDirectoryRegistryQt final : public QuorlitexCore::WorkingDirectoryRegistry {
 public:
  WorkingDirectoryRegistryQt(QString group, QSettings& settings);

  void add_entry(const std::wstring& path);
  // The index is not checked against the count.
  void set_entry(unsigned index, const std::wstring& path);
  // Entries behind the index move one key down; an index outside the list changes nothing.
  void remove_entry(int index);
  // Only when both indices are within the count and both entries are non-empty.
  void swap_entries(int i, int j);
  // The paths in list order; empty (and the group cleared) for a damaged list.
  std::vector<std::wstring> entries() const;

  // The core's registry operations.
  int count() const override;
  std::optional<int> find(const std::filesystem::path& path) const override;
  std::vector<std::wstring> paths() const override;
  void add(const std::wstring& path) override { add_entry(path); }
  void set(int index, const std::wstring& path) override { set_entry(static_cast<unsigned>(index), path); }
  void remove(int index) override { remove_entry(index); }
  void swap(int i, int j) override { swap_entries(i, j); }

 private:
  class Group;
  int stored_count() const;
  void reset_group() const;

  QSettings& settings;
  QString group;
};

}  // namespace quorlitex
