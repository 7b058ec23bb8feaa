#pragma once
// Writing a file so that it holds either its old or its complete new contents: the new
// contents go to a temporary file in the target's folder, every write and the fsync are
// checked, and the temporary file is renamed into place. On any failure (an exception of
// the writer included) the temporary file is removed and the target stays as it was.
//
// A symbolic link at the target is followed and the file it names is replaced (a link that
// names nothing is itself replaced). A target that exists but is neither a regular file nor
// a folder (a device, a pipe) cannot be replaced and is written in place.

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace KestUtil {

// The open temporary file handed to a writer.
class ReplacementFile {
 public:
  ReplacementFile(int descriptor, std::filesystem::path path)
      : m_descriptor(descriptor), m_path(std::move(path)) {}

  // Writes all bytes (retrying short and interrupted writes); false once a write failed.
  bool write(std::string_view bytes);

  // For writers that write by themselves: a library that opens the path and writes it whole
  // may do so; the file is synced through the descriptor afterwards.
  int descriptor() const { return m_descriptor; }
  const std::filesystem::path& path() const { return m_path; }

 private:
  int m_descriptor;
  std::filesystem::path m_path;
  bool m_failed = false;
};

enum class ReplaceFailure {
  None,
  TargetExists,   // refused: something is at the target
  TargetUnknown,  // whether something is at the target cannot be found out
  CannotCreate,   // no temporary file in the target's folder
  WriteFailed,    // a write failed or the writer returned false
  SyncFailed,     // fsync or close failed
  RenameFailed,   // the complete file could not be put in the target's place
};

struct ReplaceResult {
  ReplaceFailure failure = ReplaceFailure::None;
  std::error_code error;  // the system's error, where it gave one

  explicit operator bool() const { return failure == ReplaceFailure::None; }
};

struct ReplaceOptions {
  // Fail with TargetExists when anything (a dangling link too) is at the target: checked
  // before writing and again when the file is put in place, so a file that appeared
  // meanwhile stays.
  bool refuse_existing = false;
  // The new file takes the mode and, where allowed, the owner of the file it replaces;
  // otherwise it is created like any new file (0666 less the umask).
  bool keep_mode = false;
};

// Returns true when it wrote everything it had to write.
using ContentWriter = std::function<bool(ReplacementFile&)>;

ReplaceResult write_file_replacing(const std::filesystem::path& target, const ContentWriter& writer,
                                   const ReplaceOptions& options = {});
ReplaceResult write_file_replacing(const std::filesystem::path& target, std::string_view contents,
                                   const ReplaceOptions& options = {});

}  // namespace KestUtil
