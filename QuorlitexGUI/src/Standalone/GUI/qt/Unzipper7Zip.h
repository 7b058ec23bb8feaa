#pragma once
// The program's unpacker: each archive goes into a fresh numbered folder of the temporary
// directory ("quorlitex_archive", "quorlitex_archive_1", ...), unpacked by the system's 7za
// (".Z" files by gzip). Archives come from outside: every member is listed and checked
// before anything is unpacked (see foundation/deployment/ArchiveListing.h). The folders
// are removed when the unzipper is destroyed at program exit.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/deployment/ArchiveListing.h"
#include "foundation/fileformats/Unzipper.h"

class QWidget;

namespace QuorlitexCore {
class SupportedFileTypes;
}

namespace quorlitex {

class Unzipper7Zip final : public KestUtil::Unzipper {
 public:
  using ValidatorFactory = std::function<std::unique_ptr<QuorlitexDeployment::ResourceFileValidation>()>;

  Unzipper7Zip(std::optional<std::wstring> temporary_directory,
               const QuorlitexCore::SupportedFileTypes& supported_types, QWidget* parent);
  ~Unzipper7Zip() override;

  std::optional<std::filesystem::path> unzip(const std::filesystem::path& archive) override;
  std::optional<std::filesystem::path> unzip_to(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination,
                                                std::optional<std::wstring> password,
                                                bool decode_first) override;
  // Removes the archive folder of the temporary directory that holds `folder` (an unpacked
  // archive no longer needed); anything else is left alone.
  void discard(const std::filesystem::path& folder) override;

  // Defaults: ArchiveLimits{} and the program's shipped-file table beside the executable.
  QuorlitexDeployment::ArchiveLimits limits;
  ValidatorFactory validator;

 private:
  std::optional<std::filesystem::path> create_archive_folder();
  // Lists, checks and unpacks one archive into destination; false after logging why.
  bool unpack_checked(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      const std::optional<std::wstring>& password);
  void report(const std::wstring& text) const;
  // unpack_error_text in the log and a box, then a log line with the reason of the last
  // refusal when there is one.
  void report_failure(const std::filesystem::path& archive) const;

  std::optional<std::wstring> temporary_directory;
  const QuorlitexCore::SupportedFileTypes& supported_types;
  QWidget* parent;
  // Why the archive being unpacked was refused; empty when no reason is known.
  std::wstring refusal_reason;
};

// "Failed to unpack archive '" + the path in double quotes with backslashes and double
// quotes escaped + "'!".
std::wstring unpack_error_text(const std::filesystem::path& archive);

}  // namespace quorlitex
