#pragma once
// Small file trees for the updater's tests.

#include <filesystem>
#include <map>
#include <string>

namespace UpdaterTesting {

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Relative path ('/'-separated) to contents of every regular file under root; folders as
// "<name>/" with empty contents, links as "<name>@" with their target.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Runs its body with the current directory set to a folder, and restores it.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& folder);
  ~CurrentDirectory();

 private:
  std::filesystem::path previous;
};

}  // namespace UpdaterTesting
