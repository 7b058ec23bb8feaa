/*
 * Packs a list of files by running 7za on them. The validator has to accept the program first,
 * then the password and each path are checked, and only a complete argument list reaches the
 * runner. The size of the archive is tested last, because a successful run alone does not show
 * that anything was stored.
 */
#include "foundation/deployment/SevenZipPack.h"

#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

bool pack_with_7zip(std::unique_ptr<ResourceFileValidation> validator, const fs::path& archive,
                    const std::vector<fs::path>& files,
                    const std::optional<std::wstring>& password) {
  // Owned here, so that it is gone when this function returns, on every path.
  std::unique_ptr<ResourceFileValidation> owned = std::move(validator);
  if (!owned || !owned->validate_file(KestUtil::to_path(KestUtil::ansi_to_wide(seven_zip_name))))
    return false;
  auto* logger = KestUtil::get_logger();
  if (password && !is_safe_7zip_password(*password)) {
    logger->log_error(L"Quorlitex", L"7-Zip: the password was refused");
    return false;
  }

  std::vector<SevenZipArgument> arguments{{SevenZipArgument::Plain, L"", L"a"},
                                          {SevenZipArgument::Plain, L"", L"-mx9"}};
  // Switch and password form a single argument. Its kind makes the runner mask the value in the
  // log.
  if (password) arguments.push_back({SevenZipArgument::Password, L"-p", *password});
  const auto archive_argument = seven_zip_path_argument(L"", archive);
  if (!archive_argument) return false;
  arguments.push_back(*archive_argument);
  // Counted apart, because arguments already holds the command, the switches and the archive and
  // is never empty.
  size_t packed = 0;
  for (const fs::path& file : files) {
    if (file.empty() || !fs::exists(file)) continue;
    const auto file_argument = seven_zip_path_argument(L"", file);
    if (!file_argument) return false;
    arguments.push_back(*file_argument);
    ++packed;
  }
  if (packed == 0) {
    logger->log_error(L"Quorlitex", L"7-Zip: none of the files to pack exists");
    return false;
  }

  // The paths passed are absolute, so the working folder does not change which files are packed.
  if (!run_7zip(arguments, fs::absolute(archive).parent_path())) return false;
  return archive_has_content(archive);
}

bool archive_has_content(const fs::path& archive) { return fs::file_size(archive) > 32; }

}  // namespace QuorlitexDeployment
