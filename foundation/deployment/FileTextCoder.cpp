#include "foundation/deployment/FileTextCoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <new>
#include <system_error>

#include "foundation/fileformats/FileReplace.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

namespace {

// Symbol value by byte; -1 for a byte outside the alphabet.
const std::array<int, 256>& symbol_values() {
  static const std::array<int, 256> values = [] {
    std::array<int, 256> v;
    v.fill(-1);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(coder_alphabet[i])] = i;
    return v;
  }();
  return values;
}

std::uint64_t coded_length(std::uint64_t plain_length) { return (plain_length + 2) / 3 * 4; }

// The file behind path (links followed), when it is a regular file.
std::optional<fs::path> regular_file(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(target, ec) || ec) return std::nullopt;
  return target;
}

std::optional<std::string> read_whole(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec || size >= limit) return std::nullopt;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) return std::nullopt;
  // Grown meanwhile: rewriting what was read would cut it short.
  if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
  return bytes;
}

// Writes bytes to a temporary file beside path and renames it over path, so that path
// holds either its old or its complete new contents. Every step is checked.
bool replace_contents(const fs::path& path, const std::string& bytes) {
  {
    // May the file itself be written? (Renaming over it would not ask.)
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
  }
  KestUtil::ReplaceOptions options;
  options.keep_mode = true;
  return static_cast<bool>(KestUtil::write_file_replacing(path, bytes, options));
}

}  // namespace

std::string encode_bytes(std::string_view bytes) {
  std::string text;
  encode_bytes_into(bytes, text);
  return text;
}

void encode_bytes_into(std::string_view bytes, std::string& text) {
  text.resize(coded_length(bytes.size()));
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    const unsigned group = (unsigned{b[i]} << 16) | (unsigned{b[i + 1]} << 8) | b[i + 2];
    out[0] = coder_alphabet[group >> 18];
    out[1] = coder_alphabet[(group >> 12) & 0x3F];
    out[2] = coder_alphabet[(group >> 6) & 0x3F];
    out[3] = coder_alphabet[group & 0x3F];
  }
  if (const size_t rest = n - i; rest > 0) {
    const unsigned b0 = b[i];
    const unsigned b1 = rest == 2 ? b[i + 1] : 0;
    out[0] = coder_alphabet[b0 >> 2];
    out[1] = coder_alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = rest == 2 ? coder_alphabet[(b1 & 0x0F) << 2] : coder_pad;
    out[3] = coder_pad;
  }
}

std::optional<std::string> decode_bytes(std::string_view text) {
  const auto& values = symbol_values();
  for (char c : text)
    if (c != coder_pad && values[static_cast<unsigned char>(c)] < 0) return std::nullopt;

  const size_t end = std::min(text.find(coder_pad), text.size());
  std::string bytes;
  bytes.reserve(end / 4 * 3 + 2);
  int group[4];
  int filled = 0;
  auto flush = [&](int count) {
    if (count >= 2) bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
    if (count >= 3) bytes += static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
    if (count >= 4) bytes += static_cast<char>(((group[2] & 0x03) << 6) | group[3]);
  };
  for (size_t i = 0; i < end; ++i) {
    group[filled++] = values[static_cast<unsigned char>(text[i])];
    if (filled == 4) {
      flush(4);
      filled = 0;
    }
  }
  flush(filled);
  return bytes;
}

bool encode_file(const fs::path& path) try {
  const auto target = regular_file(path);
  if (!target) return false;
  // The coded form is 4/3 as long; it has to stay below the limit to be decodable.
  const auto bytes = read_whole(*target, (coder_size_limit / 4 - 1) * 3 + 1);
  if (!bytes) return false;
  return replace_contents(*target, encode_bytes(*bytes));
} catch (const std::bad_alloc&) {
  return false;
}

bool decode_file(const fs::path& path) try {
  const auto target = regular_file(path);
  if (!target) return false;
  const auto text = read_whole(*target, coder_size_limit);
  if (!text) return false;
  const auto bytes = decode_bytes(*text);
  if (!bytes) return true;  // not coded: left as it is
  return replace_contents(*target, *bytes);
} catch (const std::bad_alloc&) {
  return false;
}

}  // namespace QuorlitexDeployment
