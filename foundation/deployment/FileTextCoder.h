#pragma once
// Rewrites a whole file as printable text and back: the Base64 layout (three bytes to four
// symbols, "=" filling the last group, no line breaks) over the system's own alphabet.
//
// Both functions read the file whole and replace it only when the new contents have been
// written completely: the new contents go to a temporary file beside it that is renamed
// over it (keeping its permissions; a link is followed and its target replaced). Any
// failure leaves the file as it was and returns false. Files of 2 GiB or more, and files
// whose coded form would reach 2 GiB (it could not be decoded again), are refused, as is
// anything that is not a regular file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace QuorlitexDeployment {

// Symbol values 0 to 63 in order. Whoever decodes uploaded files must use the same.
inline constexpr char coder_alphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
inline constexpr char coder_pad = '=';
// Largest file (and coded form) the coder handles is one byte below this.
inline constexpr std::uint64_t coder_size_limit = std::uint64_t{1} << 31;

// Replaces the file's contents by their coded text.
bool encode_file(const std::filesystem::path& path);
// Replaces a coded file's contents by the decoded bytes. A file holding any byte other than
// an alphabet symbol or "=" is not coded: it is left unchanged and the result is true.
bool decode_file(const std::filesystem::path& path);

std::string encode_bytes(std::string_view bytes);
// The same into text, whose storage is reused (resized to the coded length).
void encode_bytes_into(std::string_view bytes, std::string& text);
// Decodes up to the first "=" (a trailing single symbol gives no byte). Nothing when the
// text holds a byte that is neither an alphabet symbol nor "=".
std::optional<std::string> decode_bytes(std::string_view text);

}  // namespace QuorlitexDeployment
