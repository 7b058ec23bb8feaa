#pragma once
// Hand-built tar archives for the unpacking tests: each member is a 512-byte header in the
// POSIX ustar layout followed by its data padded to 512 bytes; two zero blocks end it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace TarTestArchive {

struct Member {
  std::string name;
  std::string data;
  char type = '0';              // '0' file, '5' folder, '1' hard link, '2' symbolic link, '3' device
  std::string link;             // target of a link
  std::uint64_t declared = 0;   // size written into the header when data is empty (0: data's)
};

inline void put_octal(char* field, std::size_t width, std::uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

inline std::string header(const Member& member) {
  char block[512];
  std::memset(block, 0, sizeof block);
  std::memcpy(block, member.name.data(), std::min<std::size_t>(member.name.size(), 100));
  put_octal(block + 100, 8, member.type == '5' ? 0755 : 0644);
  put_octal(block + 108, 8, 0);
  put_octal(block + 116, 8, 0);
  put_octal(block + 124, 12, member.declared ? member.declared : member.data.size());
  put_octal(block + 136, 12, 0);
  block[156] = member.type;
  std::memcpy(block + 157, member.link.data(), std::min<std::size_t>(member.link.size(), 100));
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::snprintf(block + 148, 8, "%06o", sum);
  block[155] = ' ';
  return std::string(block, sizeof block);
}

// The archive's bytes. A member that declares a size without data is followed by nothing:
// the archive ends early.
inline std::string build(const std::vector<Member>& members) {
  std::string out;
  for (const Member& member : members) {
    out += header(member);
    out += member.data;
    out.append((512 - member.data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace TarTestArchive
