/*
 * Unpacks archives into numbered folders below a temporary directory and returns the folder that
 * holds the contents. unzip makes such a folder and calls unzip_to, which hands .Z data to
 * gunzip_to_file and the rest to unpack_checked: list, judge, unpack under watch, judge again. A
 * lone archive found inside is unpacked too, one level deep. unpack_checked leaves the reason of a
 * failure in refusal_reason for report_failure, and discard and the destructor remove folders by
 * name and place.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/Unzipper7Zip.h"

#include <system_error>
#include <vector>

#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "foundation/deployment/FileTextCoder.h"
#include "foundation/deployment/GzipUnpack.h"
#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace quorlitex {

namespace {

const wchar_t kChannel[] = L"Quorlitex";
const wchar_t kFolderError[] = L"Unable to create temporary folder: please check the working directory!";
const char kFolderBase[] = "quorlitex_archive";
constexpr int kLastFolderNumber = 1000;

// "quorlitex_archive", or "quorlitex_archive_" and one to three decimal digits.
bool is_archive_folder_name(const std::string& name) {
  const std::string base = kFolderBase;
  if (name == base) return true;
  // An underscore and one to three digits add two to four characters, so with a base of 17 the
  // length must be 19 to 21: "quorlitex_archive_7" fits, "quorlitex_archive_" does not.
  if (name.size() < base.size() + 2 || name.size() > base.size() + 4) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '_') return false;
  for (std::size_t i = base.size() + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Entries of a folder without following links; empty when it cannot be read.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  // An error ends the loop without an exception; entries read until then are kept.
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(*it);
  return entries;
}

// Text after the last dot, with only A to Z lowered: "Board.ZIP" gives "zip", a name without a dot
// gives empty text.
std::wstring lower_suffix(const fs::path& path) {
  const std::wstring name = KestUtil::from_path(path.filename());
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return L"";
  std::wstring suffix = name.substr(dot + 1);
  for (wchar_t& c : suffix)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return suffix;
}

// Removes what was not in the folder before (the remains of a refused archive).
void remove_new_entries(const fs::path& folder, const std::vector<fs::directory_entry>& before) {
  // Entries are compared by path, so a file that was there and has been overwritten counts as old
  // and stays.
  for (const fs::directory_entry& entry : entries_of(folder)) {
    bool old = false;
    for (const fs::directory_entry& kept : before) old = old || kept.path() == entry.path();
    std::error_code error;
    if (!old) fs::remove_all(entry.path(), error);
  }
}

}  // namespace

std::wstring unpack_error_text(const fs::path& archive) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : KestUtil::from_path(archive)) {
    // Backslashes and quotes get a backslash in front: a\b is shown as "a\\b".
    if (c == L'\\' || c == L'"') quoted += L'\\';
    quoted += c;
  }
  quoted += L'"';
  return L"Failed to unpack archive '" + quoted + L"'!";
}

Unzipper7Zip::Unzipper7Zip(std::optional<std::wstring> temporary_directory,
                           const QuorlitexCore::SupportedFileTypes& supported_types, QWidget* parent)
    : validator([] {
        return QuorlitexDeployment::ResourceFileValidation::create(QuorlitexDeployment::application_directory());
      }),
      temporary_directory(std::move(temporary_directory)),
      supported_types(supported_types),
      parent(parent) {}

Unzipper7Zip::~Unzipper7Zip() {
  // Path conversions and the calls without an error code can throw, and an exception leaving a
  // destructor would end the program.
  try {
    if (!temporary_directory) return;
    const fs::path directory = KestUtil::to_path(*temporary_directory);
    std::error_code error;
    if (!fs::is_directory(directory, error)) return;
    for (const fs::directory_entry& entry : entries_of(directory)) {
      // A link is never followed: what it names is not ours to delete.
      if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
      // Goes by the name alone, so matching folders left from earlier runs are removed as well.
      if (!is_archive_folder_name(entry.path().filename().string())) continue;
      const fs::path canonical = fs::canonical(entry.path(), error);
      if (!error) fs::remove_all(canonical, error);
    }
  } catch (...) {
    // Program exit: nothing is left to report to.
  }
}

void Unzipper7Zip::report(const std::wstring& text) const {
  KestUtil::get_logger()->log_info(kChannel, text);
  // The message box is queued only when the current logger is a StandaloneLog; with another logger
  // the text is just logged.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(parent, text);
}

void Unzipper7Zip::report_failure(const fs::path& archive) const {
  // The box keeps its text; the reason, when one is known, follows it in the log.
  report(unpack_error_text(archive));
  if (!refusal_reason.empty()) KestUtil::get_logger()->log_info(kChannel, L"Reason: " + refusal_reason);
}

std::optional<fs::path> Unzipper7Zip::create_archive_folder() {
  std::error_code error;
  if (!temporary_directory || !fs::is_directory(KestUtil::to_path(*temporary_directory), error)) {
    report(kFolderError);
    return std::nullopt;
  }
  const fs::path directory = KestUtil::to_path(*temporary_directory);
  for (int number = 0; number <= kLastFolderNumber; ++number) {
    std::string name = kFolderBase;
    if (number > 0) name += "_" + std::to_string(number);
    const fs::path folder = directory / name;
    // symlink_status does not follow links, so a link with a missing target also counts as taken.
    if (fs::exists(fs::symlink_status(folder))) continue;
    // False means the folder appeared since the check; other failures throw.
    if (!fs::create_directory(folder)) break;
    return folder;
  }
  report(kFolderError);
  return std::nullopt;
}

std::optional<fs::path> Unzipper7Zip::unzip(const fs::path& archive) {
  const std::optional<fs::path> folder = create_archive_folder();
  if (!folder) return std::nullopt;
  std::optional<fs::path> unpacked;
  try {
    unpacked = unzip_to(archive, *folder, std::nullopt, false);
  } catch (...) {
    // The folder must go before the exception does, since the caller never learns its name.
    discard(*folder);
    throw;
  }
  // A failed archive leaves no folder behind.
  if (!unpacked) discard(*folder);
  return unpacked;
}

void Unzipper7Zip::discard(const fs::path& folder) {
  std::error_code error;
  if (!temporary_directory) return;
  const fs::path directory = fs::canonical(KestUtil::to_path(*temporary_directory), error);
  if (error) return;
  // Only one of our own folders, directly in the temporary directory: the folder itself, or
  // anything below one (the unpacked contents' folder), names the archive folder above it.
  fs::path own = fs::weakly_canonical(folder, error);
  if (error) return;
  // For T/quorlitex_archive_2/board with temporary directory T, this climbs to
  // T/quorlitex_archive_2. A path outside T climbs to the root, its own parent, and fails the test
  // below.
  while (own.has_parent_path() && own.parent_path() != directory && own.parent_path() != own)
    own = own.parent_path();
  if (own.parent_path() != directory || !is_archive_folder_name(own.filename().string())) return;
  if (fs::is_symlink(fs::symlink_status(own, error)) || error) return;
  fs::remove_all(own, error);
}

bool Unzipper7Zip::unpack_checked(const fs::path& archive, const fs::path& destination,
                                  const std::optional<std::wstring>& password) {
  auto* logger = KestUtil::get_logger();
  std::error_code error;
  if (!fs::is_regular_file(archive, error)) {
    refusal_reason = L"The archive is not a readable file.";
    return false;
  }
  std::optional<std::vector<QuorlitexDeployment::ArchiveMember>> members;
  // Listed first, so that an archive refused by its listing writes nothing to the destination.
  members = QuorlitexDeployment::list_7zip_members(validator ? validator() : nullptr, archive, password, limits);
  if (!members) {
    refusal_reason = L"7-Zip could not list the archive.";
    return false;
  }
  if (const auto refusal = QuorlitexDeployment::refuse_archive_members(*members, limits)) {
    logger->log_info(kChannel, L"Refused the archive \"" + KestUtil::from_path(archive) + L"\": " + *refusal);
    refusal_reason = *refusal;
    return false;
  }
  fs::create_directories(destination, error);
  // Taken before 7za writes, as both the limits and the cleanup cover only what is added later.
  const std::vector<fs::directory_entry> before = entries_of(destination);
  // The listing is what 7za reported; the folder is what it wrote (what was there before,
  // such as the outer archive's inner one, is not counted again).
  const auto added_entries = [&] {
    std::vector<fs::path> added;
    for (const fs::directory_entry& entry : entries_of(destination)) {
      bool old = false;
      for (const fs::directory_entry& kept : before) old = old || kept.path() == entry.path();
      if (!old) added.push_back(entry.path());
    }
    return added;
  };
  // A listing can lie (a gzip size field, say): the written bytes and members are watched
  // while 7za runs, and 7za is stopped as soon as they pass the limits.
  std::optional<std::wstring> refused_while_unpacking;
  const auto keep_going = [&] {
    // Stored outside the lambda, so that after the stop a passed limit can be told from a failure
    // of 7za.
    refused_while_unpacking = QuorlitexDeployment::refuse_unpacked_entries(added_entries(), limits);
    return !refused_while_unpacking;
  };
  if (!QuorlitexDeployment::unpack_with_7zip(validator ? validator() : nullptr, archive, destination, password,
                                             keep_going)) {
    refusal_reason = refused_while_unpacking ? *refused_while_unpacking : L"7-Zip could not unpack the archive.";
    if (refused_while_unpacking)
      logger->log_info(kChannel, L"Refused the archive \"" + KestUtil::from_path(archive) + L"\": " +
                                     *refused_while_unpacking);
    remove_new_entries(destination, before);
    return false;
  }
  // What 7za wrote after the last keep_going call is only seen here.
  if (const auto refusal = QuorlitexDeployment::refuse_unpacked_entries(added_entries(), limits)) {
    logger->log_info(kChannel, L"Refused the archive \"" + KestUtil::from_path(archive) + L"\": " + *refusal);
    refusal_reason = *refusal;
    remove_new_entries(destination, before);
    return false;
  }
  return true;
}

std::optional<fs::path> Unzipper7Zip::unzip_to(const fs::path& archive, const fs::path& destination,
                                               std::optional<std::wstring> password, bool decode_first) {
  if (decode_first) {
    // decode_file gets the archive's own path, so a copy is made first: "board.zip" gives
    // "board_backup.zip". With copy_options::none a backup that exists makes copy_file throw and
    // is not overwritten.
    const fs::path backup =
        archive.parent_path() / (archive.stem().native() + "_backup" + archive.extension().native());
    const bool copied = fs::copy_file(archive, backup, fs::copy_options::none);
    if (!copied || !QuorlitexDeployment::decode_file(archive)) return std::nullopt;
  }

  // The reason may stem from an earlier archive, and the .Z branch sets none.
  refusal_reason.clear();
  bool unpacked = false;
  // The comparison is case-sensitive. "part.step.Z" is written as "part.step" in the destination.
  if (archive.extension() == ".Z") {
    // compress(1) data, which 7za cannot read: one file named like the archive without ".Z".
    std::error_code error;
    fs::create_directories(destination, error);
    unpacked = !error && QuorlitexDeployment::gunzip_to_file(archive, destination / archive.stem(),
                                                              limits.max_total_bytes) ==
                             QuorlitexDeployment::GunzipResult::Done;
  } else {
    unpacked = unpack_checked(archive, destination, password);
  }
  if (!unpacked) {
    report_failure(archive);
    return std::nullopt;
  }

  // Everything in the destination counts, so the two cases for a single entry need a folder that
  // was empty at the start.
  std::vector<fs::directory_entry> entries = entries_of(destination);
  std::error_code error;
  if (entries.size() == 1 && entries.front().is_regular_file(error) && !entries.front().is_symlink(error) &&
      (supported_types.is_supported_extension(lower_suffix(entries.front().path())) ||
       QuorlitexCore::is_board_archive(entries.front().path()))) {
    const fs::path inner = entries.front().path();
    // The inner archive is already in the folder and so is neither counted against the limits nor
    // removed on failure. It gets no password, and a failure is reported under the outer archive's
    // name.
    if (!unpack_checked(inner, destination, std::nullopt)) {
      report_failure(archive);
      return std::nullopt;
    }
    // Must go before the new listing, or a lone unpacked folder would not be the single entry.
    fs::remove(inner);
    entries = entries_of(destination);
  }
  // An archive with one top folder gives that folder, made canonical; otherwise the destination
  // comes back as it was passed.
  if (entries.size() == 1 && entries.front().is_directory(error) && !entries.front().is_symlink(error))
    return fs::canonical(entries.front().path());
  return destination;
}

}  // namespace quorlitex
