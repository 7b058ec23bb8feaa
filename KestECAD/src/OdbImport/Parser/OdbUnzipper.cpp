/*
 * Answers a path lookup by testing the file system.
 */
#include "KestECAD/src/OdbImport/Parser/OdbUnzipper.h"

#include <system_error>

namespace KestECAD {

std::optional<std::filesystem::path> PassThroughOdbUnzipper::unzip(
    const std::filesystem::path& path) {
  // With an error code, a failed lookup yields nothing instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  return std::nullopt;
}

}  // namespace KestECAD
