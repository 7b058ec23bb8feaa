#pragma once
// Unpacks a single compressed file (".Z" of the Unix compress program, or gzip) with the
// system's gzip ("gzip -dc"), which 7za cannot do for ".Z". gzip is started by its absolute
// path with an argument vector; its output goes to the target file through a byte cap.

#include <cstdint>
#include <filesystem>

namespace QuorlitexDeployment {

extern const char gzip_location[];

enum class GunzipResult { Done, TooLarge, Failed };

// Writes the decompressed contents of source to target (which must not exist yet). On
// TooLarge (more than max_bytes) and Failed (gzip missing, not startable, or ending with an
// error) the target is removed again.
GunzipResult gunzip_to_file(const std::filesystem::path& source,
                            const std::filesystem::path& target, std::uint64_t max_bytes);

}  // namespace QuorlitexDeployment
