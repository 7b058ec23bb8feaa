#pragma once
// Little-endian reads from a binary file that is outside input: every text length and every
// element count is checked against the bytes left before anything is allocated, so a damaged
// count fails the read instead of allocating.

#include <cstdint>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/text/TextUtils.h"

namespace KestUtil {

class BoundedInput {
 public:
  // Measures the bytes from the current position to the end of the stream.
  explicit BoundedInput(std::istream& stream) : m_stream(&stream) { resync(); }

  std::istream& stream() { return *m_stream; }
  std::uint64_t remaining() const { return m_end > m_pos ? m_end - m_pos : 0; }
  std::uint64_t position() const { return m_pos; }
  // After an outside seek or read of the stream.
  void resync() {
    const std::streampos here = m_stream->tellg();
    if (here < 0) {
      m_pos = m_end = 0;
      return;
    }
    m_stream->seekg(0, std::ios::end);
    const std::streampos end = m_stream->tellg();
    m_stream->seekg(here);
    m_pos = static_cast<std::uint64_t>(static_cast<std::streamoff>(here));
    m_end = end < 0 ? m_pos : static_cast<std::uint64_t>(static_cast<std::streamoff>(end));
  }

  bool bytes(void* target, std::size_t n) {
    if (n > remaining()) return false;
    if (n == 0) return true;
    // Straight from the buffer: the stream's sentry per small value costs more than the copy.
    std::streambuf* buffer = m_stream->rdbuf();
    if (buffer == nullptr ||
        buffer->sgetn(static_cast<char*>(target), static_cast<std::streamsize>(n)) !=
            static_cast<std::streamsize>(n)) {
      m_stream->setstate(std::ios::failbit);
      return false;
    }
    m_pos += n;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > remaining()) return false;
    m_stream->seekg(static_cast<std::streamoff>(n), std::ios::cur);
    if (!*m_stream) return false;
    m_pos += n;
    return true;
  }
  template <class T>
  bool value(T& v) {
    unsigned char raw[sizeof(T)];
    if (!bytes(raw, sizeof(T))) return false;
    std::memcpy(&v, raw, sizeof(T));
    return true;
  }
  bool i32(std::int32_t& v) { return value(v); }
  bool f64(double& v) { return value(v); }
  bool byte(std::uint8_t& v) { return value(v); }
  bool flag_byte(bool& v) {
    std::uint8_t b;
    if (!value(b)) return false;
    v = b != 0;
    return true;
  }
  // An int32 of which only 1 means true.
  bool int_flag(bool& v) {
    std::int32_t x;
    if (!value(x)) return false;
    v = x == 1;
    return true;
  }
  // True when `count` elements of at least `element_bytes` bytes each can still follow.
  bool fits(std::int64_t count, std::uint64_t element_bytes) const {
    if (count < 0) return false;
    if (element_bytes == 0) return true;
    return static_cast<std::uint64_t>(count) <= remaining() / element_bytes;
  }
  // int32 length and bytes, cut at the first zero byte.
  bool narrow(std::string& text) {
    std::int32_t n;
    if (!i32(n) || !fits(n, 1)) return false;
    text.assign(static_cast<std::size_t>(n), '\0');
    if (!bytes(text.data(), text.size())) return false;
    const auto zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return true;
  }
  // A narrow text (as `narrow`) decoded from UTF-8; malformed UTF-8 fails the read.
  bool utf8(std::wstring& text) {
    std::string narrow_text;
    if (!narrow(narrow_text)) return false;
    try {
      text = KestUtil::utf8_to_wide(narrow_text);
    } catch (const std::range_error&) {
      return false;
    }
    return true;
  }
  // int32 length and UTF-16 code units, cut at the first zero unit.
  bool wide(std::wstring& text) {
    std::int32_t n;
    return i32(n) && wide_units(n, text);
  }
  // The `n` UTF-16 code units of a wide text whose length has been read.
  bool wide_units(std::int32_t n, std::wstring& text) {
    if (!fits(n, 2)) return false;
    std::vector<std::uint16_t> units(static_cast<std::size_t>(n));
    if (!bytes(units.data(), units.size() * 2)) return false;
    text.clear();
    text.reserve(units.size());
    for (std::uint16_t u : units) {
      if (u == 0) break;
      text.push_back(static_cast<wchar_t>(u));
    }
    return true;
  }
  // int32 count and that many int32 values.
  bool index_list(std::vector<int>& list) {
    std::int32_t n;
    if (!i32(n) || !fits(n, 4)) return false;
    list.resize(static_cast<std::size_t>(n));
    for (int& v : list)
      if (!i32(v)) return false;
    return true;
  }

 private:
  std::istream* m_stream;
  std::uint64_t m_pos = 0;
  std::uint64_t m_end = 0;
};

}  // namespace KestUtil
