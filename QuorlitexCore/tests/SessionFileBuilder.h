#pragma once
// Hand-assembled session files for the reader's tests: little-endian fields, literal-only
// LZ4 blocks, a header and block table with the offsets the builder finds.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QuorlitexCoreTest {

// One raw LZ4 block holding the bytes as a single literal run.
inline std::string lz4_literals(const std::string& bytes) {
  std::string out;
  const std::size_t n = bytes.size();
  if (n < 15) {
    out += static_cast<char>(n << 4);
  } else {
    out += static_cast<char>(0xF0);
    std::size_t rest = n - 15;
    while (rest >= 255) {
      out += static_cast<char>(0xFF);
      rest -= 255;
    }
    out += static_cast<char>(rest);
  }
  return out + bytes;
}

class ByteBuilder {
 public:
  template <class T>
  ByteBuilder& put(T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    bytes.append(b, sizeof(T));
    return *this;
  }
  ByteBuilder& raw(const std::string& s) {
    bytes += s;
    return *this;
  }
  std::string bytes;
};

// A block of one or more chunks, each a literal-only LZ4 block.
struct BlockLayout {
  std::vector<std::string> chunks;  // uncompressed content, chunk by chunk
  std::int32_t version = 1000;      // 1: chunk table in the record
};

inline std::string block_bytes(const BlockLayout& layout) {
  ByteBuilder b;
  std::uint64_t total = 0;
  for (const std::string& c : layout.chunks) total += c.size();
  b.put<std::int32_t>(layout.version).put<std::int32_t>(1).put<std::uint64_t>(total);
  if (layout.version == 1) {
    b.put<std::uint32_t>(static_cast<std::uint32_t>(layout.chunks.size()));
    for (const std::string& c : layout.chunks)
      b.put<std::uint64_t>(lz4_literals(c).size()).put<std::uint64_t>(c.size());
    for (const std::string& c : layout.chunks) b.raw(lz4_literals(c));
  } else {
    b.put<std::uint64_t>(layout.chunks.size());
    for (const std::string& c : layout.chunks) {
      const std::string z = lz4_literals(c);
      b.put<std::uint64_t>(z.size()).put<std::uint64_t>(c.size()).raw(z);
    }
  }
  return b.bytes;
}

// Header (format version, product version above 71, reserved), table, blocks in the order
// given by `order` (block indices as they lie in the file).
inline std::string session_file(std::int32_t format, std::int32_t product,
                                const std::array<std::string, 5>& blocks,
                                std::array<int, 5> order = {0, 1, 2, 3, 4}) {
  ByteBuilder header;
  header.put<std::int32_t>(format);
  if (format > 71) header.put<std::int32_t>(product);
  header.put<std::uint32_t>(0);
  std::array<std::int64_t, 5> offsets{};
  std::int64_t position = static_cast<std::int64_t>(header.bytes.size()) + 80;
  std::string body;
  for (int i : order) {
    offsets[i] = position;
    body += blocks[i];
    position += static_cast<std::int64_t>(blocks[i].size());
  }
  for (int i = 0; i < 5; ++i) header.put<std::int64_t>(offsets[i]).put<std::uint64_t>(~0ull);
  return header.bytes + body;
}

template <class T>
std::string le(T value) {
  return ByteBuilder().put(value).bytes;
}

}  // namespace QuorlitexCoreTest
