#pragma once
// Reads one member of a zip archive (a .docx or .xlsx written by the program under test).

#include <zip.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorlitex::testing {

// The named member of a zip archive; nothing when it is missing.
inline std::optional<std::string> zip_member(const std::filesystem::path& archive, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return std::nullopt;
  std::optional<std::string> out;
  zip_stat_t stat;
  if (zip_stat(zip, name.c_str(), 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
      std::string bytes(stat.size, '\0');
      if (zip_fread(file, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size())) out = bytes;
      zip_fclose(file);
    }
  }
  zip_close(zip);
  return out;
}

}  // namespace quorlitex::testing
