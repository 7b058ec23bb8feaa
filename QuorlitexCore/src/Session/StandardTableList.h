#pragma once
// The standard tables known to the running program, each marked session-only (known because
// an opened session uses it) or registered (read from or saved to a registered file).

#include <filesystem>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableFile.h"

namespace QuorlitexCore {

class StandardTableList {
 public:
  using File = IO::StandardTables::V2::File;

  struct Entry {
    File file;
    bool session_only = false;
  };

  std::vector<Entry> entries;  // in insertion order
  std::vector<std::filesystem::path> unloadable_paths;  // registered files that failed to read

  // An equal entry exists.
  bool contains(const File& file) const;
  // Appends unless an equal entry exists (which then keeps its flag).
  void add(File file, bool session_only);
  // Overwrites the first entry with the same location and sets its flag, else appends.
  void set(const File& file, bool session_only);
  // Every session-only entry equal to the file.
  void remove_session_entry(const File& file);
  // Every session-only entry.
  void remove_session_entries();
  // Every entry whose location is that path, and the path from the unloadable ones.
  void remove(const std::filesystem::path& path);
};

}  // namespace QuorlitexCore
