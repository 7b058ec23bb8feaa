#include "foundation/deployment/UpdateJournal.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/fileformats/FileReplace.h"

namespace fs = std::filesystem;

namespace QuorlitexDeployment {

namespace {

constexpr const char* kHeader = "QuorlitexUpdateJournal 1";

std::function<void()>& hook() {
  static std::function<void()> function;
  return function;
}

fs::path with_suffix(const fs::path& installation, const std::string& entry, const char* suffix) {
  fs::path path = installation / fs::path(entry);
  path += suffix;
  return path;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool remove_entry(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return !error;
}

bool rename_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

}  // namespace

void set_fault_point(std::function<void()> function) { hook() = std::move(function); }

void fault_point() {
  if (hook()) hook()();
}

fs::path journal_path(const fs::path& installation) { return installation / kJournalName; }
fs::path staged_path(const fs::path& installation, const std::string& entry) {
  return with_suffix(installation, entry, ".qxnew");
}
fs::path set_aside_path(const fs::path& installation, const std::string& entry) {
  return with_suffix(installation, entry, ".qxold");
}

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
  journal = Journal{};
  while (std::getline(in, line)) {
    if (line == "committed") {
      journal.committed = true;
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    const std::string kind = line.substr(0, tab), entry = line.substr(tab + 1);
    if (entry.empty() || fs::path(entry).is_absolute() || entry.find("..") != std::string::npos) return false;
    if (kind == "folder") journal.made_folders.push_back(entry);
    else if (kind == "replace") journal.steps.push_back({JournalStep::Replace, entry});
    else if (kind == "create") journal.steps.push_back({JournalStep::Create, entry});
    else if (kind == "remove") journal.steps.push_back({JournalStep::Remove, entry});
    else return false;
  }
  return true;
}

Recovery recover_update(const fs::path& installation) {
  if (!exists_no_follow(journal_path(installation))) return Recovery::Nothing;
  Journal journal;
  if (!read_journal(installation, journal)) return Recovery::Failed;
  bool ok = true;
  if (journal.committed) {
    for (const JournalStep& step : journal.steps) {
      ok = remove_entry(set_aside_path(installation, step.entry)) && ok;
      ok = remove_entry(staged_path(installation, step.entry)) && ok;
    }
  } else {
    for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
      const fs::path target = installation / fs::path(it->entry);
      const fs::path old = set_aside_path(installation, it->entry);
      const fs::path staged = staged_path(installation, it->entry);
      if (it->kind == JournalStep::Create) {
        // The target did not exist before the update: whatever is there now is new.
        ok = remove_entry(target) && ok;
      } else if (exists_no_follow(old)) {
        ok = remove_entry(target) && ok;
        ok = rename_entry(old, target) && ok;
      }
      ok = remove_entry(staged) && ok;
    }
    for (auto it = journal.made_folders.rbegin(); it != journal.made_folders.rend(); ++it) {
      std::error_code error;
      fs::remove(installation / fs::path(*it), error);  // only when empty
    }
  }
  if (!ok) return Recovery::Failed;
  std::error_code error;
  fs::remove(journal_path(installation), error);
  if (error) return Recovery::Failed;
  return journal.committed ? Recovery::Finished : Recovery::RolledBack;
}

}  // namespace QuorlitexDeployment
