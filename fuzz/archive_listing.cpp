// The technical listing of 7za ("7za l -slt") and the checks an archive's members must pass
// before anything is unpacked.
//
// Input: byte 0 picks the limits (low nibble: member cap 0-15, high nibble: total cap
// 16^n bytes); the rest is the listing text.
//
// Checks: parsing never throws; the members are accepted or refused with a text; accepted
// members have safe names, are neither links nor devices, are no more than the member cap
// and hold no more than the total cap together; a member a listing shows unreadable is
// always refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/deployment/ArchiveListing.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  QuorlitexDeployment::ArchiveLimits limits;
  limits.max_members = data[0] & 15;
  limits.max_total_bytes = std::uint64_t{1} << (4 * (data[0] >> 4));
  const std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto members = QuorlitexDeployment::parse_7zip_listing(listing);
  const auto refusal = QuorlitexDeployment::refuse_archive_members(members, limits);
  if (refusal) {
    require(!refusal->empty(), "a refusal without its reason");
    return 0;
  }
  require(members.size() <= limits.max_members, "more members accepted than the cap");
  std::uint64_t total = 0;
  for (const auto& member : members) {
    require(!member.unreadable, "an unreadable member accepted");
    require(!QuorlitexDeployment::is_unsafe_member_name(member.path), "an unsafe name accepted");
    require(member.symbolic_link.empty() && member.hard_link.empty(), "a link accepted");
    require(member.mode.empty() || member.mode.front() == '-' || member.mode.front() == 'd',
            "a link, device or special file accepted");
    require(member.size <= limits.max_total_bytes - total, "more bytes accepted than the cap");
    total += member.size;
  }
  return 0;
}
