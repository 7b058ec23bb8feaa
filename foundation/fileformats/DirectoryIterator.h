#pragma once
// Visits the regular files or the subdirectories of one directory (not recursive).

#include <filesystem>
#include <functional>

namespace KestUtil {

class DirectoryIterator {
 public:
  using Callback = std::function<void(const std::filesystem::path&)>;

  virtual ~DirectoryIterator() = default;

  // Calls `callback` with the name (last path component) of every entry whose status,
  // symbolic links followed, is a regular file / a directory, in the file system's order.
  // A missing directory throws std::runtime_error("directory <path> does not exist"); other
  // failures of the iteration propagate as std::filesystem::filesystem_error.
  virtual void for_each_file(const std::filesystem::path& directory, const Callback& callback);
  virtual void for_each_directory(const std::filesystem::path& directory, const Callback& callback);
};

}  // namespace KestUtil
