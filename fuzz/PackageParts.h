#pragma once
// A zip package written as plain text, so that the fuzzer mutates the parts' contents
// instead of compressed bytes with checksums:
//
//   ==> xl/workbook.xml
//   <workbook ...>...
//   ==> xl/worksheets/sheet1.xml
//   ...
//
// Each line starting with "==> " names a part; the bytes up to the next such line (without
// the line feed before it) are the part's content. Bytes before the first name are ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuorlitexFuzz {

using PackagePart = std::pair<std::string, std::string>;  // name, content

inline constexpr std::string_view kPartMarker = "==> ";

std::vector<PackagePart> split_package_text(std::string_view text);
std::string join_package_text(const std::vector<PackagePart>& parts);

// Writes the parts as a zip file (stored, no compression); false when libzip refuses, e.g.
// for an empty or repeated name.
bool write_package(const std::filesystem::path& file, const std::vector<PackagePart>& parts);

// The parts of a zip file, in the file's order; empty when it cannot be read.
std::vector<PackagePart> read_package(const std::filesystem::path& file);

}  // namespace QuorlitexFuzz
