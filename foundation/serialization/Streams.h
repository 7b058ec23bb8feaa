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

  // Inlined where it is called, so that a read of a constant size becomes a plain load.
  [[gnu::always_inline]] void read(char* target, std::size_t n) noexcept {
    if (!failed_ && n <= size_ - position_) {
      if (n != 0) std::memcpy(target, data_ + position_, n);
      position_ += n;
    } else {
      failed_ = true;
      position_ = size_;
    }
  }

  bool fail() const noexcept { return failed_; }

  // The next n bytes, read in place: their address, or nullptr (and the stream failed) when
  // fewer remain.
  [[gnu::always_inline]] const char* view(std::size_t n) noexcept {
    if (failed_ || n > size_ - position_) {
      failed_ = true;
      position_ = size_;
      return nullptr;
    }
    const char* p = data_ + position_;
    position_ += n;
    return p;
  }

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
//
// While a window is open (between open_window and the matching close_window; transfers
// open one, and a writer of many values may hold one across all of them), writes go into
// room that `bytes` holds ahead of them: `bytes` is then longer than what has been written,
// and the last close_window trims it. Outside windows `bytes` holds exactly the bytes
// written.
class VectorOutputStream {
 public:
  static constexpr std::size_t kInitialReserve = std::size_t{16} << 20;

  VectorOutputStream() { bytes.reserve(kInitialReserve); }

  // Inlined where it is called, so that a write of a constant size becomes a plain store.
  [[gnu::always_inline]] void write(const char* data, std::size_t n) {
    if (!failed && windows_ != 0 && n <= bytes.size() - end_) [[likely]] {
      std::memcpy(bytes.data() + end_, data, n);
      end_ += n;
    } else {
      write_slowly(data, n);
    }
  }

  bool fail() const noexcept { return failed; }

  // Bytes written so far.
  std::size_t position() const noexcept { return windows_ != 0 ? end_ : bytes.size(); }

  // Makes room for n more bytes without giving up geometric growth.
  void reserve_more(std::size_t n) {
    const std::size_t needed = position() + n;
    if (needed > bytes.capacity())
      bytes.reserve(needed > 2 * bytes.capacity() ? needed : 2 * bytes.capacity());
  }

  void open_window() {
    if (windows_++ == 0) start_ = end_ = bytes.size();
  }
  void close_window() noexcept {
    if (--windows_ == 0) bytes.resize(end_);  // shrinks: never throws
  }

  // A window held for a scope.
  class Window {
   public:
    explicit Window(VectorOutputStream& stream) : m_stream(stream) { m_stream.open_window(); }
    ~Window() { m_stream.close_window(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

   private:
    VectorOutputStream& m_stream;
  };

  std::vector<char> bytes;
  bool failed = false;

 private:
  // Room added at a time while a window is open: what the window has written so far,
  // between these bounds. Room is cleared when it is added (std::vector), so a short window
  // clears little and a long one at most about as much as it writes.
  static constexpr std::size_t kMinRoom = 256;
  static constexpr std::size_t kRoomStep = std::size_t{64} << 10;
  // Writes from this size on bypass the room.
  static constexpr std::size_t kDirectBytes = std::size_t{4} << 10;

  [[gnu::noinline]] void write_slowly(const char* data, std::size_t n) {
    if (failed) return;
    if (windows_ == 0) {
      bytes.insert(bytes.end(), data, data + n);
      return;
    }
    if (n >= kDirectBytes) {
      // Large ranges are appended as they are, without clearing room for them first.
      bytes.resize(end_);
      bytes.insert(bytes.end(), data, data + n);
      end_ = bytes.size();
      return;
    }
    const std::size_t needed = end_ + n;
    const std::size_t written = end_ - start_;
    const std::size_t step = written < kMinRoom ? kMinRoom : written > kRoomStep ? kRoomStep : written;
    // Within the capacity the room grows by a step; beyond it the vector grows by doubling.
    const std::size_t step_end = end_ + step < bytes.capacity() ? end_ + step : bytes.capacity();
    bytes.resize(needed > step_end ? needed : step_end);
    std::memcpy(bytes.data() + end_, data, n);
    end_ = needed;
  }

  std::size_t start_ = 0;  // where the outermost open window began
  std::size_t end_ = 0;    // end of the written bytes while a window is open
  int windows_ = 0;
};

}  // namespace QuorlitexCore::IO
