#pragma once
// Packing with the system's 7-Zip console program (see SevenZipRunner.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexDeployment {

// Packs the files into archive with the strongest compression (7za picks the format from
// the extension, 7z for an unknown one; an existing archive is added to). Empty paths and
// paths where nothing exists are left out; when none is left nothing is run (7za would
// pack the whole working folder). Succeeds when 7za succeeded and the archive then holds
// more than 32 bytes. Fails without running anything when the validator is missing or
// refuses "7za", or when the password or a path is refused. File-system errors other
// than a missing file are thrown, also when 7za reported success without writing the
// archive. The validator is destroyed before the function returns.
bool pack_with_7zip(std::unique_ptr<ResourceFileValidation> validator,
                    const std::filesystem::path& archive,
                    const std::vector<std::filesystem::path>& files,
                    const std::optional<std::wstring>& password);

// True when the archive holds more than 32 bytes (an empty 7z archive has exactly 32).
// Throws std::filesystem::filesystem_error when there is no archive.
bool archive_has_content(const std::filesystem::path& archive);

}  // namespace QuorlitexDeployment
