#pragma once
// What an archive holds, as 7za lists it ("7za l -slt"), and the checks an archive from
// outside must pass before anything of it is unpacked: no member may leave the folder it
// is unpacked into, no member may be a link or a device, and neither the number of members
// nor their unpacked total may exceed the limits.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexDeployment {

// The one place that fixes how much an unpacked archive may hold.
struct ArchiveLimits {
  std::uint64_t max_members = 100000;
  std::uint64_t max_total_bytes = std::uint64_t{4} << 30;  // 4 GiB
};

struct ArchiveMember {
  std::string path;            // as listed (UTF-8)
  std::uint64_t size = 0;      // unpacked bytes; 0 when not listed
  bool folder = false;         // "Folder = +" or a "D" attribute
  std::string mode;            // "Mode" (tar) or the Unix part of "Attributes" (zip)
  std::string symbolic_link;   // link target, when listed
  std::string hard_link;
  bool unreadable = false;     // its lines could not all be read (a name with line feeds)
};

// The members after the "----------" line of a technical listing, in order. The block
// before it describes the archive itself and is skipped.
std::vector<ArchiveMember> parse_7zip_listing(std::string_view listing);

// Why the members must not be unpacked (a text for the log), or nothing when they may.
std::optional<std::wstring> refuse_archive_members(const std::vector<ArchiveMember>& members,
                                                   const ArchiveLimits& limits);

// True for a name that is absolute (a leading slash or backslash, a drive letter) or has a
// ".." component.
bool is_unsafe_member_name(std::string_view name);

// Lists the archive with 7za (with the password, for encrypted names). Nothing, after an
// Error line on "Quorlitex", when the validator is missing or refuses "7za", when the
// password or the path is refused, when 7za cannot run or fails, or when the listing is
// larger than the member limit allows. The validator is destroyed before returning.
std::optional<std::vector<ArchiveMember>> list_7zip_members(
    std::unique_ptr<ResourceFileValidation> validator, const std::filesystem::path& archive,
    const std::optional<std::wstring>& password, const ArchiveLimits& limits);

// Walks an unpacked folder without following links: why it must not be kept (a link, a
// device, more members or bytes than the limits), or nothing when it may.
std::optional<std::wstring> refuse_unpacked_folder(const std::filesystem::path& folder,
                                                   const ArchiveLimits& limits);
// The same over the given entries (files, or folders walked whole) with one budget: what an
// archive added to a folder that held other things before.
std::optional<std::wstring> refuse_unpacked_entries(const std::vector<std::filesystem::path>& entries,
                                                    const ArchiveLimits& limits);

}  // namespace QuorlitexDeployment
