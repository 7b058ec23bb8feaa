#include "foundation/fileformats/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace KestUtil {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

ReplaceResult failed(ReplaceFailure failure, std::error_code error = {}) {
  return {failure, error};
}

// A new file in the folder, removed again unless released; its descriptor is closed on
// destruction unless closed before.
class TemporaryFile {
 public:
  TemporaryFile(const fs::path& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = folder / ("." + name + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(counter.fetch_add(1)) + ".tmp");
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        m_fd = fd;
        m_path = std::move(candidate);
        return;
      }
      if (errno != EEXIST) break;
    }
    m_error = last_error();
  }
  ~TemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool is_open() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  const fs::path& path() const { return m_path; }
  std::error_code error() const { return m_error; }
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }
  void release() { m_path.clear(); }

 private:
  int m_fd = -1;
  fs::path m_path;
  std::error_code m_error;
};

// Nothing at the path (a dangling link counts as something), or the error that says why
// this cannot be told.
ReplaceResult check_absent(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return failed(ReplaceFailure::TargetExists);
  if (errno == ENOENT) return {};
  return failed(ReplaceFailure::TargetUnknown, last_error());
}

bool sync_fd(int fd, bool special) {
  if (::fsync(fd) == 0) return true;
  // Devices and pipes may not support synchronisation.
  return special && (errno == EINVAL || errno == EROFS);
}

ReplaceResult write_in_place(const fs::path& target, const ContentWriter& writer) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(ReplaceFailure::CannotCreate, last_error());
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  ReplacementFile file(fd, target);
  errno = 0;
  if (!writer(file)) return failed(ReplaceFailure::WriteFailed, last_error());
  if (!sync_fd(fd, true)) return failed(ReplaceFailure::SyncFailed, last_error());
  closer.fd = -1;
  if (::close(fd) != 0) return failed(ReplaceFailure::SyncFailed, last_error());
  return {};
}

// Puts the complete temporary file in the target's place.
ReplaceResult publish(TemporaryFile& temporary, const fs::path& target, bool refuse_existing) {
  if (!refuse_existing) {
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
      return failed(ReplaceFailure::RenameFailed, last_error());
    }
    temporary.release();
    return {};
  }
  // A link fails where something is at the target, so nothing that appeared meanwhile is
  // replaced; on success the temporary name goes with the destructor.
  if (::link(temporary.path().c_str(), target.c_str()) == 0) return {};
  if (errno == EEXIST) return failed(ReplaceFailure::TargetExists);
  // File systems without hard links get a rename after one more look.
  if (const ReplaceResult absent = check_absent(target); !absent) return absent;
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return failed(ReplaceFailure::RenameFailed, last_error());
  }
  temporary.release();
  return {};
}

void sync_folder(const fs::path& folder) {
  // Makes the new name durable; not every file system allows it, so it is not checked.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplacementFile::write(std::string_view bytes) {
  if (m_failed) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(m_descriptor, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      m_failed = true;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

ReplaceResult write_file_replacing(const fs::path& given, const ContentWriter& writer,
                                   const ReplaceOptions& options) {
  fs::path target = given;
  struct stat status {};
  bool exists = false;
  if (options.refuse_existing) {
    if (const ReplaceResult absent = check_absent(target); !absent) return absent;
  } else if (::stat(target.c_str(), &status) == 0) {
    exists = true;
    // Replace the file a link names, not the link.
    struct stat link_status;
    if (::lstat(target.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
      std::error_code error;
      fs::path resolved = fs::canonical(given, error);
      if (error) return failed(ReplaceFailure::TargetUnknown, error);
      target = std::move(resolved);
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      return write_in_place(target, writer);
    }
  } else if (errno != ENOENT) {
    return failed(ReplaceFailure::TargetUnknown, last_error());
  }

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TemporaryFile temporary(folder, target.filename().string());
  if (!temporary.is_open()) return failed(ReplaceFailure::CannotCreate, temporary.error());
  if (options.keep_mode && exists) {
    if (::fchmod(temporary.fd(), status.st_mode & 07777) != 0) {
      return failed(ReplaceFailure::CannotCreate, last_error());
    }
    // Not allowed for another user's file: the new file then belongs to the writer.
    [[maybe_unused]] const int ignored = ::fchown(temporary.fd(), status.st_uid, status.st_gid);
  }

  ReplacementFile file(temporary.fd(), temporary.path());
  errno = 0;
  if (!writer(file)) {
    return failed(ReplaceFailure::WriteFailed, errno ? last_error() : std::error_code());
  }
  if (::fsync(temporary.fd()) != 0) return failed(ReplaceFailure::SyncFailed, last_error());
  if (!temporary.close()) return failed(ReplaceFailure::SyncFailed, last_error());
  if (const ReplaceResult placed = publish(temporary, target, options.refuse_existing); !placed) {
    return placed;
  }
  sync_folder(folder);
  return {};
}

ReplaceResult write_file_replacing(const fs::path& target, std::string_view contents,
                                   const ReplaceOptions& options) {
  return write_file_replacing(
      target, [contents](ReplacementFile& file) { return file.write(contents); }, options);
}

}  // namespace KestUtil
