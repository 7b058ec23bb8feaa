/*
 * Runs 7-Zip to list an archive, turns the text it prints into member records, and judges members
 * against limits. A refusal is returned as a readable reason; an empty optional from the refuse
 * functions means that nothing was objected to, while one from the listing function means that the
 * listing failed. The same kinds of rule are applied twice: to the listed names, modes and sizes,
 * and to the entries found on disk after unpacking. Both passes stop at the first objection and
 * keep a running total of bytes that never passes the limit.
 */
#include "foundation/deployment/ArchiveListing.h"

#include <charconv>
#include <system_error>

#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

namespace {

const wchar_t kChannel[] = L"Quorlitex";
// Bytes a technical listing needs per member at most (paths included), for the output cap.
constexpr std::size_t kListingBytesPerMember = 8192;

// A member name for the log: never throws (bytes that are not UTF-8 show as U+FFFD).
std::wstring shown(const std::string& text) { return KestUtil::utf8_to_wide_lenient(text); }

// 7-Zip may end its lines with a carriage return as well. Left in place, it would defeat the exact
// comparison with the dashed separator and the empty-line test that ends a member.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// Keys not named here are ignored, so extra properties in a listing do no harm. The views point
// into the listing text, which is why the kept values are copied into strings.
void apply_property(ArchiveMember& member, std::string_view key, std::string_view value) {
  if (key == "Path") {
    member.path = std::string(value);
  } else if (key == "Size") {
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    // A size that does not fit counts as the largest one.
    if (error == std::errc::result_out_of_range) size = UINT64_MAX;
    // An empty or non-numeric size leaves the member's size as it was. On overflow from_chars does
    // not write its result, hence the explicit maximum above.
    if (error == std::errc() || error == std::errc::result_out_of_range) member.size = size;
  } else if (key == "Folder") {
    member.folder = value == "+";
  } else if (key == "Mode") {
    member.mode = std::string(value);
  } else if (key == "Attributes") {
    // "D drwxr-xr-x", " -rw-r--r--", "A", "V 01A40000 0rw-r--r--": Windows letters, then
    // the Unix mode if any as the last word (after the raw attribute value, when shown).
    const std::size_t blank = value.find(' ');
    const std::string_view letters = value.substr(0, blank);
    // The letter D only ever raises the flag, whereas a "Folder" line assigns it either way.
    if (letters.find('D') != std::string_view::npos) member.folder = true;
    if (blank != std::string_view::npos) {
      std::string_view unix_mode = value.substr(blank + 1);
      while (!unix_mode.empty() && unix_mode.back() == ' ') unix_mode.remove_suffix(1);
      // For "V 01A40000 0rw-r--r--" the first blank splits off "V", the last one drops "01A40000
      // ", and "0rw-r--r--" remains, which then becomes "-rw-r--r--". A value without a blank,
      // such as "A", leaves the mode alone.
      const std::size_t last = unix_mode.rfind(' ');
      if (last != std::string_view::npos) unix_mode.remove_prefix(last + 1);
      if (!unix_mode.empty()) member.mode = std::string(unix_mode);
      // A mode of permission bits only (type 0, as many zip writers store it) is a file.
      if (member.mode.size() == 10 && member.mode.front() == '0') member.mode.front() = '-';
    }
  } else if (key == "Symbolic Link") {
    member.symbolic_link = std::string(value);
  } else if (key == "Hard Link") {
    member.hard_link = std::string(value);
  }
}

}  // namespace

// Reads line by line as a small state machine: everything up to the dashed line is skipped, then a
// "Path" line opens a member and an empty line or the next "Path" closes it. Lines that do not fit
// mark the member unreadable instead of being dropped, so that refuse_archive_members can reject
// it.
std::vector<ArchiveMember> parse_7zip_listing(std::string_view listing) {
  std::vector<ArchiveMember> members;
  bool in_members = false;
  std::optional<ArchiveMember> current;
  std::size_t at = 0;
  // The bound includes the size itself: a listing that ends in a line feed gets one last empty
  // line, which closes the open member.
  while (at <= listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    const std::string_view line = trim_line_end(listing.substr(at, end - at));
    at = end + 1;
    if (!in_members) {
      in_members = line == "----------";
      continue;
    }
    if (line.empty()) {
      if (current) members.push_back(std::move(*current));
      current.reset();
      continue;
    }
    // The first separator counts, so "Path = a = b" gives the key "Path" and the value "a = b".
    const std::size_t equals = line.find(" = ");
    std::string_view key;
    std::string_view value;
    if (equals != std::string_view::npos) {
      key = line.substr(0, equals);
      value = line.substr(equals + 3);
    } else if (line.size() >= 2 && line.substr(line.size() - 2) == " =") {
      key = line.substr(0, line.size() - 2);
    } else {
      // A name broken by a line feed, or 7za's own message after the members.
      if (current) current->unreadable = true;
      continue;
    }
    if (key == "Path") {
      if (current) members.push_back(std::move(*current));
      current.emplace();
    } else if (!current) {
      // Properties without their "Path" line: a name that held an empty line.
      current.emplace();
      current->unreadable = true;
    }
    apply_property(*current, key, value);
  }
  // Needed when the text ends without a line feed, as no empty line has then closed the last
  // member.
  if (current) members.push_back(std::move(*current));
  return members;
}

// Tells whether a name is absolute, starts with a drive letter and colon, or has ".." as a whole
// component. Both slashes separate components on every platform: "a\..\b" is caught, "a..b" is
// not. An empty name gives false.
bool is_unsafe_member_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::wstring> refuse_archive_members(const std::vector<ArchiveMember>& members,
                                                   const ArchiveLimits& limits) {
  if (members.size() > limits.max_members)
    return L"the archive holds " + std::to_wstring(members.size()) + L" members, more than " +
           std::to_wstring(limits.max_members);
  std::uint64_t total = 0;
  for (const ArchiveMember& member : members) {
    const std::wstring name = L"\"" + shown(member.path) + L"\"";
    // Tested before the name is judged, because the path of an unreadable member may be cut short
    // or empty.
    if (member.unreadable) return L"the listing of the member " + name + L" cannot be read";
    if (is_unsafe_member_name(member.path))
      return L"the member " + name + L" would be unpacked outside its folder";
    if (!member.symbolic_link.empty() || !member.hard_link.empty() ||
        (!member.mode.empty() && member.mode.front() == 'l'))
      return L"the member " + name + L" is a link";
    // The first character of a Unix mode is the file type. Members without a mode pass this test.
    if (!member.mode.empty() && member.mode.front() != '-' && member.mode.front() != 'd')
      return L"the member " + name + L" is a device or special file";
    // Subtracting avoids a sum that could wrap for a size of UINT64_MAX. With a limit of 100 and a
    // total of 60, a member of 50 is refused since 50 > 40. The total never exceeds the limit, so
    // the difference cannot wrap either.
    if (member.size > limits.max_total_bytes - total)
      return L"the unpacked members exceed " + std::to_wstring(limits.max_total_bytes) + L" bytes";
    total += member.size;
  }
  return std::nullopt;
}

// Takes over the validator and destroys it once 7-Zip has been checked, before the process starts.
std::optional<std::vector<ArchiveMember>> list_7zip_members(
    std::unique_ptr<ResourceFileValidation> validator, const fs::path& archive,
    const std::optional<std::wstring>& password, const ArchiveLimits& limits) {
  std::unique_ptr<ResourceFileValidation> owned = std::move(validator);
  auto* logger = KestUtil::get_logger();
  if (!owned || !owned->validate_file(KestUtil::to_path(KestUtil::ansi_to_wide(seven_zip_name)))) {
    logger->log_error(kChannel, L"7-Zip is not available to list an archive");
    return std::nullopt;
  }
  owned.reset();
  if (password && !is_safe_7zip_password(*password)) {
    logger->log_error(kChannel, L"7-Zip: the password was refused");
    return std::nullopt;
  }
  const auto archive_argument = seven_zip_path_argument(L"", archive);
  if (!archive_argument) return std::nullopt;
  std::vector<std::string> arguments{"l", "-slt", "-bd",
                                     KestUtil::wide_to_utf8(archive_argument->value)};
  if (password) arguments.push_back("-p" + KestUtil::wide_to_utf8(*password));
  std::size_t limit = kListingBytesPerMember;
  // The test keeps the product from wrapping. For 1000 members the cap is 1001 * 8192 = 8200192
  // bytes, the extra share leaving room for the header.
  if (limits.max_members < SIZE_MAX / kListingBytesPerMember - 1)
    limit = (static_cast<std::size_t>(limits.max_members) + 1) * kListingBytesPerMember;
  const auto outcome =
      run_process_and_read(seven_zip_location, arguments, fs::absolute(archive).parent_path(), limit);
  // 7-Zip uses exit code 1 for warnings, so that listing is still parsed.
  if (!outcome || outcome->exit_code > 1) {
    logger->log_error(kChannel, L"7-Zip could not list the archive \"" +
                                    KestUtil::from_path(archive) + L"\"");
    return std::nullopt;
  }
  return parse_7zip_listing(outcome->standard_output);
}

namespace {

// Shared by all entries of one check, so the limits hold across several top-level entries
// together. Folders add to the count but not to the bytes.
struct UnpackedBudget {
  std::uint64_t count = 0;
  std::uint64_t total = 0;
};

// One entry (not followed when it is a link): why it must not be kept, or nothing.
std::optional<std::wstring> refuse_entry(const fs::path& path, const fs::file_status& status,
                                         UnpackedBudget& budget, const ArchiveLimits& limits,
                                         std::error_code& error) {
  const std::wstring name = L"\"" + KestUtil::from_path(path) + L"\"";
  if (++budget.count > limits.max_members)
    return L"more than " + std::to_wstring(limits.max_members) + L" members were unpacked";
  if (fs::is_symlink(status)) return L"the unpacked " + name + L" is a link";
  if (fs::is_directory(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) return L"the unpacked " + name + L" is a device or special file";
  const std::uintmax_t size = fs::file_size(path, error);
  // On failure file_size returns the largest value, so this must come before the comparison. The
  // empty result is no approval here: the caller has to look at the error.
  if (error) return std::nullopt;
  if (size > limits.max_total_bytes - budget.total)
    return L"the unpacked files exceed " + std::to_wstring(limits.max_total_bytes) + L" bytes";
  budget.total += size;
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> refuse_unpacked_entries(const std::vector<fs::path>& entries,
                                                    const ArchiveLimits& limits) {
  UnpackedBudget budget;
  std::error_code error;
  for (const fs::path& entry : entries) {
    const fs::file_status status = fs::symlink_status(entry, error);
    // Each filesystem call clears the error when it succeeds, so it is tested at once; otherwise a
    // later call would hide a failure.
    if (error) break;
    if (auto refusal = refuse_entry(entry, status, budget, limits, error)) return refusal;
    if (error) break;
    if (!fs::is_directory(status)) continue;
    // Without the option to follow directory links the walk stays inside the entry, and a link is
    // seen as itself and refused.
    fs::recursive_directory_iterator it(entry, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const fs::file_status inner = it->symlink_status(error);
      if (error) break;
      if (auto refusal = refuse_entry(it->path(), inner, budget, limits, error)) return refusal;
      if (error) break;
    }
    if (error) break;
  }
  if (error) return L"the unpacked folder could not be read: " + KestUtil::utf8_to_wide(error.message());
  return std::nullopt;
}

// Checks what lies inside the folder; the folder itself is not counted, and an empty one passes.
std::optional<std::wstring> refuse_unpacked_folder(const fs::path& folder, const ArchiveLimits& limits) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  if (error) return L"the unpacked folder could not be read: " + KestUtil::utf8_to_wide(error.message());
  return refuse_unpacked_entries(entries, limits);
}

}  // namespace QuorlitexDeployment
