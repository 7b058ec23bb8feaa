#pragma once
// Unpacks an archive into a new folder of the temporary directory.

#include <filesystem>
#include <optional>
#include <string>

namespace KestUtil {

class Unzipper {
 public:
  virtual ~Unzipper() = default;
  // The new folder; empty when no folder is available.
  virtual std::optional<std::filesystem::path> unzip(const std::filesystem::path& archive) = 0;
  // Unpacks into destination (with the password, if any; decode_first rewrites a coded
  // archive first); the folder that holds the unpacked contents, or empty on failure.
  // An unzipper that only makes folders of its own unpacks nothing here.
  virtual std::optional<std::filesystem::path> unzip_to(const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination,
                                                        std::optional<std::wstring> password,
                                                        bool decode_first) {
    (void)archive;
    (void)destination;
    (void)password;
    (void)decode_first;
    return std::nullopt;
  }
  // Gives back a folder unzip made (or one inside it) when its contents are not used after
  // all, such as when the import of what it holds fails.
  virtual void discard(const std::filesystem::path& folder) { (void)folder; }
};

}  // namespace KestUtil
