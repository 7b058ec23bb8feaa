/*
 * Reads a regular file through one block buffer, giving bytes out as a copy or as a pointer into
 * the buffer. buffer_offset_ is the file position of the buffer's first byte, next_ and end_ bound
 * the unread bytes, and the descriptor stands at the position of end_. A failure empties the
 * buffer and sets failed_, after which the slow paths refuse further requests.
 */
#include "foundation/serialization/FileInputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace KestUtil {

FileInputStream::FileInputStream(const std::filesystem::path& path)
    : buffer_(new char[kBlockBytes]), next_(buffer_.get()), end_(buffer_.get()) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // If the file can't be opened, is not a regular file or is empty, size_ keeps its initial value.
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    size_ = static_cast<std::size_t>(info.st_size);
}

FileInputStream::~FileInputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void FileInputStream::set_failed() noexcept {
  failed_ = true;
  next_ = end_ = buffer_.get();
}

// read() may deliver less than asked or be interrupted by a signal, so the loop goes on until all
// n bytes are there.
bool FileInputStream::read_file(char* target, std::size_t n) {
  while (n != 0) {
    const ssize_t got = ::read(fd_, target, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file has shrunk
    target += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void FileInputStream::read_slowly(char* target, std::size_t n) {
  if (failed_ || n > remaining()) {
    set_failed();
    return;
  }
  // What the buffer holds, then the rest: straight from the file when it is large, else
  // through a refilled buffer.
  const std::size_t held = static_cast<std::size_t>(end_ - next_);
  if (held != 0) std::memcpy(target, next_, held);
  target += held;
  n -= held;
  // Must come before the pointers are reset, since the distance is taken from end_.
  buffer_offset_ += static_cast<std::size_t>(end_ - buffer_.get());
  next_ = end_ = buffer_.get();
  if (n >= kBlockBytes) {
    if (!read_file(target, n)) return set_failed();
    buffer_offset_ += n;
    return;
  }
  const std::size_t left = size_ - buffer_offset_;
  const std::size_t fill = left < kBlockBytes ? left : kBlockBytes;
  // At least n bytes are filled, because n is below a block and within what the file has left.
  if (!read_file(buffer_.get(), fill)) return set_failed();
  end_ = buffer_.get() + fill;
  std::memcpy(target, next_, n);
  next_ += n;
}

const char* FileInputStream::view_slowly(std::size_t n) {
  // A view has to lie in the buffer in one piece, so it can't exceed a block.
  if (failed_ || n > remaining() || n > kBlockBytes) {
    set_failed();
    return nullptr;
  }
  // The bytes left in the buffer move to its start; the rest of the buffer is filled.
  const std::size_t held = static_cast<std::size_t>(end_ - next_);
  // The two ranges may overlap, which memcpy doesn't allow.
  std::memmove(buffer_.get(), next_, held);
  buffer_offset_ += static_cast<std::size_t>(next_ - buffer_.get());
  next_ = buffer_.get();
  end_ = next_ + held;
  // The held bytes are already read: with size_ 1000, buffer_offset_ 600 and 100 held, 300 remain
  // in the file.
  const std::size_t left = size_ - buffer_offset_ - held;
  const std::size_t fill = left < kBlockBytes - held ? left : kBlockBytes - held;
  if (!read_file(end_, fill)) {
    set_failed();
    return nullptr;
  }
  end_ += fill;
  const char* p = next_;
  next_ += n;
  return p;
}

}  // namespace KestUtil
