/*
 * Turns manifest entries into paths under a root and checks, copies and removes what lies there.
 * Status lookups go through query, which tells an absent path from one that could not be examined.
 * copy_entry, remove_path and recreate_directory turn file-system errors into a failed result,
 * while create_parent_directories and the existence checks let them through to the caller.
 * is_contained_entry looks only at the text of an entry and never touches the disk.
 */
#include "updater/src/FileHelpers.h"

#include <system_error>

#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace QuorlitexUpdater {

namespace {

// Absence of the path or of a parent (also an invalid name) is not an error of the query.
bool is_absence(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::filename_too_long || error == std::errc::invalid_argument;
}

// On absence the returned status is neither a file nor a folder and fs::exists is false for it, so
// callers need no separate error branch.
fs::file_status query(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && !is_absence(error)) throw fs::filesystem_error("status", path, error);
  return status;
}

std::wstring with_slashes(std::wstring entry) {
  for (wchar_t& c : entry)
    if (c == L'\\') c = L'/';
  return entry;
}

}  // namespace

// Appending an absolute entry would discard root, so the result stays under root only if the entry
// does; is_contained_entry is the test for that.
fs::path join_entry(const fs::path& root, const std::wstring& entry) {
  return root / KestUtil::to_path(with_slashes(entry));
}

bool path_exists(const fs::path& path) { return fs::exists(query(path)); }

std::optional<fs::path> recreate_directory(const fs::path& name) {
  try {
    const fs::path path = fs::absolute(name);
    if (path_exists(path)) {
      if (!fs::is_directory(query(path))) return std::nullopt;
      // The count includes the folder itself, so 0 means that nothing was removed.
      if (fs::remove_all(path) == 0) return std::nullopt;
      if (path_exists(path)) return std::nullopt;
    }
    // Only the last component is made: a missing parent ends in nothing, through the catch below.
    if (!fs::create_directory(path)) return std::nullopt;
    return path;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

bool create_parent_directories(const fs::path& root, const std::wstring& entry) {
  const fs::path parent = KestUtil::to_path(with_slashes(entry)).parent_path();
  if (parent.empty()) return true;
  const fs::path path = root / parent;
  // Needed before create_directories, which answers false when there was nothing to make. For
  // "a/b/c.txt" the path tested is root/a/b.
  if (path_exists(path)) return true;
  std::error_code error;
  const bool made = fs::create_directories(path, error);
  if (error) throw fs::filesystem_error("create_directories", path, error);
  return made;
}

bool copy_entry(const fs::path& source_root, const fs::path& target_root, const std::wstring& entry) {
  try {
    const fs::path source = join_entry(source_root, entry);
    const fs::path target = join_entry(target_root, entry);
    if (!create_parent_directories(target_root, entry)) return false;
    const fs::file_status status = query(source);
    // With copy_options::none an existing target is an error, which the catch turns into false.
    if (fs::is_regular_file(status)) return fs::copy_file(source, target, fs::copy_options::none);
    if (fs::is_directory(status)) {
      // A recursive copy would merge into an existing folder, so one that is already there is
      // refused first.
      if (path_exists(target)) return false;
      fs::copy(source, target, fs::copy_options::recursive);
      return path_exists(target);
    }
    return false;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

bool remove_path(const fs::path& path) {
  try {
    const fs::file_status status = query(path);
    if (fs::is_regular_file(status)) return fs::remove(path);
    if (fs::is_directory(status)) return fs::remove_all(path) > 0;
    return false;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

bool all_entries_exist(const std::vector<std::wstring>& entries, const fs::path& root) {
  for (const std::wstring& entry : entries)
    if (!path_exists(join_entry(root, entry))) return false;
  return true;
}

bool is_contained_entry(const std::wstring& entry) {
  const std::wstring text = with_slashes(entry);
  if (text.empty() || text.front() == L'/') return false;
  if (text.size() >= 2 && text[1] == L':') return false;  // a drive name
  if (text.find(L'\0') != std::wstring::npos) return false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing separator yields a last, empty part: "a/" gives "a",
  // then "" at start 2, and is refused. "a/b" ends with start at 4, past its size of 3.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(L'/', start), text.size());
    const std::wstring_view part(text.data() + start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace QuorlitexUpdater
