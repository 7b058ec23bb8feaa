#pragma once
// Working-directory libraries: items kept as files whose paths are registered in the settings
// under a group ("Count" and "Table <n>", n from 1), with their reader, writer, validator and
// selection dialog.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuorlitexCore {

class RegistryAccess;

// A failure of a working-directory operation: a wide message and the reason behind it. The
// text shown to a user is the message followed directly by the detail.
class WorkingDirectoryException : public std::exception {
 public:
  explicit WorkingDirectoryException(std::wstring message);
  WorkingDirectoryException(std::wstring message, std::wstring detail);
  const char* what() const noexcept override { return m_narrow.c_str(); }
  const std::wstring& message() const noexcept { return m_message; }
  const std::wstring& detail() const noexcept { return m_detail; }
  // Message followed by detail.
  std::wstring text() const { return m_message + m_detail; }

 private:
  std::wstring m_message;
  std::wstring m_detail;
  std::string m_narrow;  // UTF-8 of text()
};

template <class T>
class WorkingDirectoryValidator {
 public:
  virtual ~WorkingDirectoryValidator() = default;
  virtual bool is_valid(T& item) = 0;
  virtual bool is_corrupt(T& item) = 0;
  // May change the item; false when it cannot be repaired.
  virtual bool repair(T& item) = 0;
};

template <class T>
class AlwaysValidValidator final : public WorkingDirectoryValidator<T> {
 public:
  bool is_valid(T&) override { return true; }
  bool is_corrupt(T&) override { return false; }
  bool repair(T&) override { return true; }
};

// Reader and writer of one item file; both throw WorkingDirectoryException.
template <class T>
class WorkingDirectoryIO {
 public:
  virtual ~WorkingDirectoryIO() = default;
  virtual void write(const T& item) = 0;
  virtual T read(const std::wstring& path, WorkingDirectoryValidator<T>& validator) = 0;
};

// The library's selection dialog.
template <class T>
class WorkingDirectoryDialog {
 public:
  virtual ~WorkingDirectoryDialog() = default;
  // Runs modally; the name of the chosen item, empty for none.
  virtual std::wstring show(bool selection, const std::wstring& preselected, bool display) = 0;
};

// The registered paths of one settings group: keys "Table 1" to "Table <Count>". Without a
// settings store every operation does nothing and nothing is registered. Every operation
// opens the group for its whole run.
class WorkingDirectoryRegistry {
 public:
  WorkingDirectoryRegistry(RegistryAccess* registry, std::string group);
  virtual ~WorkingDirectoryRegistry() = default;

  // "Count", 0 when absent.
  virtual int count() const;
  // Key number (from 1) of the first present entry equal to the path as a file-system path.
  virtual std::optional<int> find(const std::filesystem::path& path) const;
  // Present entries in key order; absent keys are skipped.
  virtual std::vector<std::wstring> paths() const;
  // Appends under Count + 1.
  virtual void add(const std::wstring& path);
  // Overwrites entry `index` (from 0).
  virtual void set(int index, const std::wstring& path);
  // Removes entry `index` (from 0), moving the later ones down; nothing outside 0..Count-1.
  virtual void remove(int index);
  // Exchanges entries i and j (from 0).
  virtual void swap(int i, int j);

 private:
  class Group;
  RegistryAccess* m_registry;
  std::string m_group;
};

// "Table " followed by n in decimal.
std::string registry_table_key(int n);

}  // namespace QuorlitexCore
