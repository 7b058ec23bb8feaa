#pragma once
// In-memory streams for archives: a read cursor over borrowed bytes and a growing byte
// buffer. Both offer the three operations archives use: read or write, and fail.

#include <cstddef>
#include <cstring>
#include <vector>

namespace KestUtil {

// Read cursor over a byte range that somebody else owns. A read that asks for more bytes
// than remain copies nothing, leaves its target as it was and puts the stream into its
// failed state, which it never leaves. The cursor is an offset into the range, so nothing
// ever points outside it.
class ArrayInputStream {
 public:
  ArrayInputStream(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  void read(char* target, std::size_t n) noexcept {
    if (!failed_ && n <= size_ - position_) {
      if (n != 0) std::memcpy(target, data_ + position_, n);
      position_ += n;
    } else {
      failed_ = true;
      position_ = size_;
    }
  }

  bool fail() const noexcept { return failed_; }

  // Bytes not read yet; 0 once the stream has failed.
  std::size_t remaining() const noexcept { return size_ - position_; }
  std::size_t position() const noexcept { return position_; }
  std::size_t size() const noexcept { return size_; }
  const char* data() const noexcept { return data_; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

// Growing byte buffer. Writes append while `failed` is false; nothing in the framework sets
// the flag, an allocation failure propagates as std::bad_alloc.
class VectorOutputStream {
 public:
  static constexpr std::size_t kInitialReserve = std::size_t{16} << 20;

  VectorOutputStream() { bytes.reserve(kInitialReserve); }

  void write(const char* data, std::size_t n) {
    if (!failed) bytes.insert(bytes.end(), data, data + n);
  }

  bool fail() const noexcept { return failed; }

  std::vector<char> bytes;
  bool failed = false;
};

}  // namespace QuorlitexCore::IO
