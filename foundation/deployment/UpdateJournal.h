#pragma once
// Installing an update so that a kill at any moment leaves the installation either as it
// was or completely new. Before the first change a journal file in the installation folder
// lists every change; new entries are staged beside their targets ("<entry>.qxnew"), old
// ones are set aside ("<entry>.qxold"), and each swap is a rename. Once every swap is done
// the journal is marked committed and the old entries are deleted. An unfinished journal is
// rolled back by the next start of the updater or of the program; a committed one is
// finished.
//
// Entries are relative paths; a journal whose entries would leave the installation folder
// (absolute, "." or ".." components, a component that is a symbolic link) is refused as a
// whole before anything is changed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace QuorlitexDeployment {

inline constexpr const char* kJournalName = ".quorlitex-update-journal";
// The installed version number, written by every update together with its files.
inline constexpr const char* kInstalledVersionName = ".quorlitex-version";

// The version number the installation records; nothing when it records none.
std::optional<int> installed_version(const std::filesystem::path& installation);

struct JournalStep {
  enum Kind { Replace, Create, Remove };
  Kind kind = Replace;
  std::string entry;  // UTF-8, '/'-separated
};

struct Journal {
  std::vector<JournalStep> steps;
  std::vector<std::string> made_folders;  // folders the update makes, parents first
  bool committed = false;
};

std::filesystem::path journal_path(const std::filesystem::path& installation);
std::filesystem::path staged_path(const std::filesystem::path& installation, const std::string& entry);
std::filesystem::path set_aside_path(const std::filesystem::path& installation, const std::string& entry);

// Writes the journal through a checked temporary file and a rename; false on any failure.
bool write_journal(const std::filesystem::path& installation, const Journal& journal);
// The journal of the folder; false when there is none or it cannot be read.
bool read_journal(const std::filesystem::path& installation, Journal& journal);

enum class Recovery { Nothing, RolledBack, Finished, Failed };

// The entry stays inside the installation folder: relative, '/'-separated, no empty, "."
// or ".." component, and nothing on its way that exists is a symbolic link.
bool entry_stays_inside(const std::filesystem::path& installation, const std::string& entry);

// The entry with every link on its way to it resolved, relative to the real path of the
// installation folder; nothing when a link on its way leads outside the folder or names
// nothing, or the entry is not a plain relative path. The last component is kept as it is:
// a link there is itself what the update replaces or removes.
std::optional<std::string> resolve_entry(const std::filesystem::path& installation, const std::string& entry);

// Removes temporary files that an interrupted journal write left in the folder.
void remove_stray_journal_files(const std::filesystem::path& installation);

// Rolls an unfinished journal back (in reverse order: the old entries renamed back, new
// ones and staged copies removed, folders made by the update removed) or finishes a
// committed one (the set-aside entries removed), then removes the journal. A journal that
// is not a regular file, cannot be read or names an entry outside the folder is Failed
// with nothing changed. failed_entries, when given, receives the entries that could not be
// put back. Temporary files of an interrupted journal write are removed in every case.
Recovery recover_update(const std::filesystem::path& installation, std::vector<std::string>* failed_entries = nullptr);

// The changes of an installation, each preceded by a fault point.
enum class Change { StateEntered, WriteJournal, Stage, SetAside, PutInPlace, Commit, Finish, RollBack };

// Called before every change (the test build kills the process at a chosen one, or makes a
// change fail with the error its hook answers). Empty by default: every change goes ahead.
void set_fault_point(std::function<std::error_code(Change change, const std::string& entry)> hook);
std::error_code fault_point(Change change, const std::string& entry = {});

}  // namespace QuorlitexDeployment
