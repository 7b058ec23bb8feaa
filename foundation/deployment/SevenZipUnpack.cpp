/*
 * Turns an unpack request into a single 7za run: the refusals come first, then the argument list
 * is built, and the verdict of run_7zip is returned unchanged.
 */
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

bool unpack_with_7zip(std::unique_ptr<ResourceFileValidation> validator, const fs::path& archive,
                      const fs::path& output_folder, const std::optional<std::wstring>& password,
                      const std::function<bool()>& keep_going) {
  // Owned here, so that it is gone when this function returns, on every path.
  std::unique_ptr<ResourceFileValidation> owned = std::move(validator);
  if (!owned || !owned->validate_file(KestUtil::to_path(KestUtil::ansi_to_wide(seven_zip_name))))
    return false;
  if (!fs::exists(archive)) return false;
  if (password && !is_safe_7zip_password(*password)) {
    KestUtil::get_logger()->log_error(L"Quorlitex", L"7-Zip: the password was refused");
    return false;
  }

  const auto archive_argument = seven_zip_path_argument(L"", archive);
  const auto output_argument = seven_zip_path_argument(L"-o", output_folder);
  if (!archive_argument || !output_argument) return false;
  // With archive /a/u.7z, output folder /b and password k, 7za receives: x /a/u.7z -o/b -r -pk.
  // The switches -o and -p are joined to their values because 7za takes no blank there.
  std::vector<SevenZipArgument> arguments{{SevenZipArgument::Plain, L"", L"x"},
                                          *archive_argument,
                                          *output_argument,
                                          {SevenZipArgument::Plain, L"", L"-r"}};
  // Without a password no -p is added at all; a bare -p would make 7za ask for one.
  if (password) arguments.push_back({SevenZipArgument::Password, L"-p", *password});

  const bool ok = run_7zip(arguments, fs::absolute(archive).parent_path(), keep_going);
  owned.reset();
  return ok;
}

}  // namespace QuorlitexDeployment
