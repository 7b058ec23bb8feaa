/*
 * Keeps one list of tables whose entries carry a session-only flag, so that session tables can be
 * dropped while registered ones stay. Adding and dropping session entries match by equality of the
 * file, overwriting and removal by path match by location alone.
 */
#include "QuorlitexCore/src/Session/StandardTableList.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

std::filesystem::path as_path(const std::wstring& location) {
  // Wide strings hold UTF-16 code units; file-system paths go through UTF-8.
  return std::filesystem::path(KestUtil::wide_to_utf8(location));
}

}  // namespace

bool StandardTableList::contains(const File& file) const {
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.file == file; });
}

void StandardTableList::add(File file, bool session_only) {
  if (contains(file)) return;
  entries.push_back(Entry{std::move(file), session_only});
}

void StandardTableList::set(const File& file, bool session_only) {
  for (Entry& entry : entries) {
    // Matched by location, not equality, so a table whose content has changed replaces the old
    // entry and keeps its position in the list.
    if (entry.file.location == file.location) {
      entry.file = file;
      entry.session_only = session_only;
      return;
    }
  }
  entries.push_back(Entry{file, session_only});
}

void StandardTableList::remove_session_entry(const File& file) {
  std::erase_if(entries, [&](const Entry& e) { return e.session_only && e.file == file; });
}

void StandardTableList::remove_session_entries() {
  std::erase_if(entries, [](const Entry& e) { return e.session_only; });
}

void StandardTableList::remove(const std::filesystem::path& path) {
  // Path comparison is lexical: another spelling of the same file does not match.
  std::erase_if(entries, [&](const Entry& e) { return as_path(e.file.location) == path; });
  std::erase_if(unloadable_paths, [&](const std::filesystem::path& p) { return p == path; });
}

}  // namespace QuorlitexCore
