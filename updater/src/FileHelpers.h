#pragma once
// The file work the updater's states share. Entries are relative paths as a manifest lists
// them ('/' or '\' between components); they are joined to their root with the path-append
// rule. None of these functions logs; each answers through its result.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuorlitexUpdater {

// root joined with entry, a '\' in the entry read as a separator.
std::filesystem::path join_entry(const std::filesystem::path& root, const std::wstring& entry);
// True when the path exists (links followed). Absence, also of a parent, is false; other
// failures of the status query throw std::filesystem::filesystem_error.
bool path_exists(const std::filesystem::path& path);

// An empty folder of that name, relative to the current directory: its absolute path, or
// nothing when a non-folder is in the way or the folder could not be emptied or made.
std::optional<std::filesystem::path> recreate_directory(const std::filesystem::path& name);
// Copies root/entry to target/entry, making the parent folders first; never overwrites.
bool copy_entry(const std::filesystem::path& source_root, const std::filesystem::path& target_root,
                const std::wstring& entry);
// Makes the parent folders of entry under root. Throws file-system errors other than absence.
bool create_parent_directories(const std::filesystem::path& root, const std::wstring& entry);
// Removes a file or a whole folder; false when nothing was removed.
bool remove_path(const std::filesystem::path& path);
// Every entry exists under root (an empty list: true). Throws file-system errors other than
// absence.
bool all_entries_exist(const std::vector<std::wstring>& entries, const std::filesystem::path& root);

// A manifest entry that stays under its root: relative, not empty, no "..", no root or
// drive name, no empty or "." component.
bool is_contained_entry(const std::wstring& entry);

}  // namespace QuorlitexUpdater
