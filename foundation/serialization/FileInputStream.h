#pragma once
// Read stream over a file for archives: reads the file in large blocks and hands values out
// of memory. Like KestUtil::ArrayInputStream it knows the bytes left (of the file's size at
// opening), so counts read from the file are checked against them, and a read that asks
// for more bytes than remain copies nothing and puts the stream into its failed state, which
// it never leaves. Reads of large ranges go from the file straight into their target.

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>

namespace KestUtil {

class FileInputStream {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  // A file that cannot be opened (or is no regular file) gives a stream without bytes: its
  // first read fails.
  explicit FileInputStream(const std::filesystem::path& path);
  ~FileInputStream();
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;

  void read(char* target, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - next_)) [[likely]] {
      if (n != 0) std::memcpy(target, next_, n);
      next_ += n;
    } else {
      read_slowly(target, n);
    }
  }

  bool fail() const noexcept { return failed_; }

  // The next n bytes (at most kBlockBytes) read in place: their address in the stream's
  // buffer, valid until the next read; nullptr (and the stream failed) when fewer remain.
  const char* view(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - next_)) [[unlikely]]
      return view_slowly(n);
    const char* p = next_;
    next_ += n;
    return p;
  }

  // Bytes not read yet; 0 once the stream has failed.
  std::size_t remaining() const noexcept { return size_ - position(); }
  std::size_t position() const noexcept {
    return failed_ ? size_ : buffer_offset_ + static_cast<std::size_t>(next_ - buffer_.get());
  }

 private:
  void read_slowly(char* target, std::size_t n);
  const char* view_slowly(std::size_t n);
  // Reads exactly n bytes of the file at the current file offset; false when it cannot.
  bool read_file(char* target, std::size_t n);
  void set_failed() noexcept;

  int fd_ = -1;
  std::size_t size_ = 0;           // file size at opening
  std::size_t buffer_offset_ = 0;  // file offset of the buffer's first byte
  std::unique_ptr<char[]> buffer_;
  char* next_ = nullptr;  // next byte to hand out
  char* end_ = nullptr;   // end of the bytes in the buffer
  bool failed_ = false;
};

}  // namespace KestUtil
