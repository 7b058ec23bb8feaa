#pragma once
// Finds a readable file for a job path; shared by every parser of one job.

#include <filesystem>
#include <optional>

namespace KestECAD {

class OdbUnzipper {
 public:
  virtual ~OdbUnzipper() = default;
  // A readable file for the path, or nothing when there is none.
  virtual std::optional<std::filesystem::path> unzip(const std::filesystem::path& path) = 0;
};

// Yields the path itself when it names an existing regular file; compressed copies are
// not looked at.
class PassThroughOdbUnzipper final : public OdbUnzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path& path) override;
};

}  // namespace KestECAD
