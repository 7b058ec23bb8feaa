/*
 * Stores the list of an update's changes as a small text file and, after an interruption, uses
 * that list to undo or complete them. Recovery reads the journal, checks each entry's form and
 * then its way through the folders, and only after that touches files. The committed flag picks
 * the direction: set, the leftovers are deleted; unset, the steps are undone from last to first.
 * The journal is deleted last, so a recovery that is itself interrupted can run again from the
 * start.
 */
#include "foundation/deployment/UpdateJournal.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "foundation/fileformats/FileReplace.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

namespace {

// read_journal compares the whole line, so changing this text makes journals already on disk
// unreadable, and recover_update then answers Failed for them.
constexpr const char* kHeader = "QuorlitexUpdateJournal 1";

std::function<std::error_code(Change, const std::string&)>& hook() {
  static std::function<std::error_code(Change, const std::string&)> function;
  return function;
}

// The suffix is appended to the full name, not swapped for the extension: "lib/a.so" becomes
// "lib/a.so.qxnew". The copy therefore shares its target's folder, and the swap is a rename within
// that folder.
fs::path with_suffix(const fs::path& installation, const std::string& entry, const char* suffix) {
  fs::path path = installation / fs::path(entry);
  path += suffix;
  return path;
}

// Looks at a link itself, so a set-aside link whose target is gone still counts as present and is
// put back.
bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Nothing there (also when a parent is not a folder) counts as removed.
bool remove_entry(const fs::path& path) {
  std::error_code error;
  // A folder goes with its contents, but a symbolic link is deleted as a link and its target
  // stays.
  fs::remove_all(path, error);
  return !error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bool rename_entry(const fs::path& from, const fs::path& to, const std::string& entry) {
  // An error from the hook counts as a failed rename: the rename is not tried and the entry is
  // reported as not put back.
  if (fault_point(Change::RollBack, entry)) return false;
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

// The components of a '/'-separated relative entry; nothing when one is empty, "." or "..".
std::optional<std::vector<std::string>> entry_components(const std::string& entry) {
  // A leading '/' would make the path operator drop the installation folder altogether, and a NUL
  // would cut the name short in the system call.
  if (entry.empty() || entry.front() == '/' || entry.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The "<=" gives a trailing slash its own empty part: for "a/" the second round starts at 2,
  // equal to the size, and the entry is refused.
  while (start <= entry.size()) {
    const std::size_t end = std::min(entry.find('/', start), entry.size());
    std::string part = entry.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

}  // namespace

void set_fault_point(std::function<std::error_code(Change, const std::string&)> function) {
  hook() = std::move(function);
}

std::error_code fault_point(Change change, const std::string& entry) {
  return hook() ? hook()(change, entry) : std::error_code();
}

bool entry_stays_inside(const fs::path& installation, const std::string& entry) {
  const std::optional<std::vector<std::string>> parts = entry_components(entry);
  if (!parts) return false;
  fs::path folder = installation;
  // The last component is left out: for "a/b/c" only "a" and "a/b" are examined, since a link at
  // "c" is itself the thing being changed.
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    folder /= (*parts)[i];
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    // Tested before the error code, because symlink_status may report a missing path through both.
    if (status.type() == fs::file_type::not_found) return true;  // the rest is yet to be made
    if (error || fs::is_symlink(status)) return false;
    if (!fs::is_directory(status)) return true;  // nothing can lie below a file
  }
  return true;
}

// With lib a link to lib64 in the same installation, "lib/x.so" comes back as "lib64/x.so".
std::optional<std::string> resolve_entry(const fs::path& installation, const std::string& entry) {
  const std::optional<std::vector<std::string>> parts = entry_components(entry);
  if (!parts) return std::nullopt;
  std::error_code error;
  const fs::path root = fs::canonical(installation, error);
  if (error) return std::nullopt;
  // Compares text only, which works because both paths are canonical. For root /opt/q, the target
  // /opt/q2 gives "../q2" and is outside, though a plain prefix test would accept it.
  const auto inside = [&root](const fs::path& path) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
  };
  fs::path real = root;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    const fs::path next = real / (*parts)[i];
    const fs::file_status status = fs::symlink_status(next, error);
    if (status.type() == fs::file_type::not_found) {
      real = next;  // made by the update, like everything below it
      continue;
    }
    if (error) return std::nullopt;
    if (fs::is_symlink(status)) {
      // canonical needs an existing target, so a dangling link ends in an error here.
      const fs::path target = fs::canonical(next, error);
      if (error || !inside(target)) return std::nullopt;
      real = target;
    } else {
      real = next;
    }
  }
  real /= parts->back();
  const std::string relative = real.lexically_relative(root).generic_string();
  if (!entry_components(relative)) return std::nullopt;  // the folder itself
  return relative;
}

void remove_stray_journal_files(const fs::path& installation) {
  // The journal name has its own leading dot, so matching names start with two dots.
  const std::string prefix = std::string(".") + kJournalName + ".";
  std::error_code error;
  for (fs::directory_iterator it(installation, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test demands at least one character between the prefix and ".tmp", so the two
    // matches cannot overlap.
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      std::error_code ignored;
      if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
    }
  }
}

std::optional<int> installed_version(const fs::path& installation) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(installation / kInstalledVersionName, error))) return std::nullopt;
  std::ifstream in(installation / kInstalledVersionName, std::ios::binary);
  std::string text;
  // Nine digits reach at most 999999999, which fits a 32-bit int, so stoi below cannot overflow.
  // Only the first line counts.
  if (!std::getline(in, text) || text.empty() || text.size() > 9) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(text);
}

fs::path journal_path(const fs::path& installation) { return installation / kJournalName; }
fs::path staged_path(const fs::path& installation, const std::string& entry) {
  return with_suffix(installation, entry, ".qxnew");
}
fs::path set_aside_path(const fs::path& installation, const std::string& entry) {
  return with_suffix(installation, entry, ".qxold");
}

// The order of folders and steps is kept in the file, because recovery walks both backwards.
// Writing the journal again with the committed line is what turns a later recovery from undoing to
// finishing.
bool write_journal(const fs::path& installation, const Journal& journal) {
  std::string text = std::string(kHeader) + "\n";
  for (const std::string& folder : journal.made_folders) text += "folder\t" + folder + "\n";
  for (const JournalStep& step : journal.steps) {
    const char* kind = step.kind == JournalStep::Replace ? "replace" : step.kind == JournalStep::Create ? "create" : "remove";
    text += std::string(kind) + "\t" + step.entry + "\n";
  }
  if (journal.committed) text += "committed\n";
  return static_cast<bool>(KestUtil::write_file_replacing(journal_path(installation), text));
}

bool read_journal(const fs::path& installation, Journal& journal) {
  std::ifstream in(journal_path(installation), std::ios::binary);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return false;
  // Cleared only once the header matches. A false return further down leaves the part read so far
  // in journal, so callers must not use it then.
  journal = Journal{};
  while (std::getline(in, line)) {
    if (line == "committed") {
      journal.committed = true;
      continue;
    }
    // Splits at the first tab only, so an entry may hold tabs of its own.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    const std::string kind = line.substr(0, tab), entry = line.substr(tab + 1);
    if (!entry_components(entry)) return false;
    if (kind == "folder") journal.made_folders.push_back(entry);
    else if (kind == "replace") journal.steps.push_back({JournalStep::Replace, entry});
    else if (kind == "create") journal.steps.push_back({JournalStep::Create, entry});
    else if (kind == "remove") journal.steps.push_back({JournalStep::Remove, entry});
    else return false;
  }
  return true;
}

Recovery recover_update(const fs::path& installation, std::vector<std::string>* failed_entries) {
  remove_stray_journal_files(installation);
  std::error_code status_error;
  const fs::file_status status = fs::symlink_status(journal_path(installation), status_error);
  if (status.type() == fs::file_type::not_found) return Recovery::Nothing;
  if (status_error || !fs::is_regular_file(status)) return Recovery::Failed;
  Journal journal;
  if (!read_journal(installation, journal)) return Recovery::Failed;
  // Nothing is changed unless every entry stays inside the folder.
  for (const JournalStep& step : journal.steps)
    if (!entry_stays_inside(installation, step.entry)) return Recovery::Failed;
  for (const std::string& folder : journal.made_folders)
    if (!entry_stays_inside(installation, folder)) return Recovery::Failed;
  bool ok = true;
  const auto failed = [failed_entries](const std::string& entry) {
    if (failed_entries) failed_entries->push_back(entry);
  };
  if (journal.committed) {
    for (const JournalStep& step : journal.steps) {
      // The removal stands left of "&& ok" so that it still runs after an earlier failure; the
      // same holds for the lines like it below.
      ok = remove_entry(set_aside_path(installation, step.entry)) && ok;
      ok = remove_entry(staged_path(installation, step.entry)) && ok;
    }
  } else {
    for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
      const fs::path target = installation / fs::path(it->entry);
      const fs::path old = set_aside_path(installation, it->entry);
      const fs::path staged = staged_path(installation, it->entry);
      // Stays true when a replaced or removed entry has no set-aside copy, as when the kill came
      // before its swap or an earlier recovery already renamed it back.
      bool put_back = true;
      if (it->kind == JournalStep::Create) {
        // The target did not exist before the update: whatever is there now is new.
        put_back = remove_entry(target);
      } else if (exists_no_follow(old)) {
        // A file goes back over the new one in one rename; a folder once the new one is gone.
        std::error_code error;
        // A rename can replace a file with a file, but not a filled folder, nor a file with a
        // folder, so either side being a folder calls for removing the target first.
        const bool folders = fs::is_directory(fs::symlink_status(target, error)) ||
                             fs::is_directory(fs::symlink_status(old, error));
        put_back = (!folders || remove_entry(target)) && rename_entry(old, target, it->entry);
      }
      put_back = remove_entry(staged) && put_back;
      if (!put_back) failed(it->entry);
      ok = put_back && ok;
    }
    // Parents are listed first, so going backwards empties "a" of "a/b" before "a" is tried. A
    // folder that cannot be removed does not fail the recovery.
    for (auto it = journal.made_folders.rbegin(); it != journal.made_folders.rend(); ++it) {
      std::error_code error;
      fs::remove(installation / fs::path(*it), error);  // only when empty
    }
  }
  // The journal stays in place here, so the next start can try again.
  if (!ok) return Recovery::Failed;
  std::error_code error;
  fs::remove(journal_path(installation), error);
  if (error) return Recovery::Failed;
  return journal.committed ? Recovery::Finished : Recovery::RolledBack;
}

}  // namespace QuorlitexDeployment
