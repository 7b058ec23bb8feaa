/*
 * Lists one directory through a single helper, visit, which both public methods call with the file
 * type they want. A path that exists but is not a directory passes the first check and then fails
 * in directory_iterator.
 */
#include "foundation/fileformats/DirectoryIterator.h"

#include <stdexcept>

namespace KestUtil {

namespace {

void visit(const std::filesystem::path& directory, std::filesystem::file_type wanted,
           const DirectoryIterator::Callback& callback) {
  // Paths are UTF-8 here, which is also the system code page.
  if (!std::filesystem::exists(directory))
    throw std::runtime_error("directory " + directory.string() + " does not exist");
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // A dangling link has the status not_found, so neither method reports it.
    if (entry.status().type() == wanted) callback(entry.path().filename());
  }
}

}  // namespace

void DirectoryIterator::for_each_file(const std::filesystem::path& directory,
                                      const Callback& callback) {
  visit(directory, std::filesystem::file_type::regular, callback);
}

void DirectoryIterator::for_each_directory(const std::filesystem::path& directory,
                                           const Callback& callback) {
  visit(directory, std::filesystem::file_type::directory, callback);
}

}  // namespace KestUtil
