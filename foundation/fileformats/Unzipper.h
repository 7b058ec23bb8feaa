#pragma once
// Unpacks an archive into a new folder of the temporary directory.

#include <filesystem>
#include <optional>

namespace KestUtil {

class Unzipper {
 public:
  virtual ~Unzipper() = default;
  // The new folder; empty when no folder is available.
  virtual std::optional<std::filesystem::path> unzip(const std::filesystem::path& archive) = 0;
};

}  // namespace KestUtil
