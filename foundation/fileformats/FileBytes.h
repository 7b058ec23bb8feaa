#pragma once
// Reading files as bytes. Text is decoded by our own code, never by the C library's wide
// streams or locale facets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestUtil {

// The whole content of a file; empty when it cannot be opened or read (a directory, no
// permission, an I/O error).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// One wide character per byte with the byte's value (ISO 8859-1); a CR LF pair becomes LF,
// as a text-mode read does.
std::wstring latin1_text(std::string_view bytes);

}  // namespace KestUtil
