/*
 * Writes, reads and compares small trees byte for byte. snapshot flattens a tree into a sorted map
 * through read_file, so two trees can be compared with ==.
 */
#include "updater/tests/support/TempTree.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace UpdaterTesting {

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> result;
  if (!fs::exists(root)) return result;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();  // links not followed
    // Links must be tested first: is_directory follows them and would record a link to a folder as
    // a folder.
    if (it->is_symlink()) result[relative + "@"] = fs::read_symlink(it->path()).string();
    else if (it->is_directory()) result[relative + "/"] = "";
    else result[relative] = read_file(it->path());
  }
  return result;
}

// The old folder is saved in the initializer, before the change.
CurrentDirectory::CurrentDirectory(const fs::path& folder) : previous(fs::current_path()) {
  fs::current_path(folder);
}

CurrentDirectory::~CurrentDirectory() { fs::current_path(previous); }

}  // namespace UpdaterTesting
