#pragma once
// The files of an ODB++ job a fuzz input can fill: byte records of [file index][length, two
// bytes little-endian][bytes], the index taken modulo the table's size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorlitexFuzz {

inline const char* const kOdbJobFiles[] = {
    "/misc/info", "/misc/attrlist", "/matrix/matrix", "/fonts/standard", "/symbols/my_pad/features",
    "/steps/pcb/stephdr", "/steps/pcb/profile", "/steps/pcb/attrlist", "/steps/pcb/eda/data",
    "/steps/pcb/layers/comp_+_top/components", "/steps/pcb/layers/comp_+_top/attrlist",
    "/steps/pcb/layers/smt/features", "/steps/pcb/layers/top/features", "/steps/pcb/layers/top/profile",
    "/steps/pcb/layers/bottom/features", "/steps/pcb/layers/drill/features", "/steps/pcb/layers/drill/tools",
};
inline constexpr std::size_t kOdbJobFileCount = sizeof kOdbJobFiles / sizeof kOdbJobFiles[0];

// Appends one record; bytes beyond 65535 are cut.
inline void append_odb_job_file(std::string& out, std::size_t index, const std::string& bytes) {
  const std::size_t length = bytes.size() < 65535 ? bytes.size() : 65535;
  out += static_cast<char>(index);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(length >> 8);
  out.append(bytes, 0, length);
}

}  // namespace QuorlitexFuzz
