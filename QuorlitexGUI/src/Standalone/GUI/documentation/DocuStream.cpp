/*
 * Turns layout fields into bytes and back, assembling each number byte by byte so that the result
 * does not depend on the machine's byte order. Reads pass through bytes() or skip(), which check
 * the remaining count first and deduct from it afterwards. One failure clears good for the rest of
 * the reader's life, so callers can chain reads and test only the outcome. The writer mirrors the
 * reader's layout, and the two must change together.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"

#include <algorithm>
#include <limits>

namespace quorlitex {

// Needs a seekable stream: the size comes from jumping to the end and back to the starting
// position. If that fails, the reader starts out failed.
DocuReader::DocuReader(std::istream& stream) : in(stream) {
  const std::istream::pos_type start = in.tellg();
  if (start == std::istream::pos_type(-1)) {
    good = false;
    return;
  }
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  in.seekg(start);
  if (end == std::istream::pos_type(-1) || !in || end < start) {
    good = false;
    return;
  }
  left = static_cast<std::uint64_t>(end - start);
}

bool DocuReader::fail() {
  good = false;
  return false;
}

bool DocuReader::can_hold(std::uint64_t count, std::uint64_t item_size) const {
  if (!good) return false;
  if (item_size == 0) return true;
  // Dividing avoids the overflow that count * item_size could cause. With 10 bytes left and 4 per
  // item, 10 / 4 gives 2, so a count of 3 is refused.
  return count <= left / item_size;
}

bool DocuReader::bytes(char* out, std::uint64_t n) {
  if (!good || n > left) return fail();
  if (n == 0) return true;
  if (!in.read(out, static_cast<std::streamsize>(n)) || static_cast<std::uint64_t>(in.gcount()) != n)
    return fail();
  left -= n;
  return true;
}

bool DocuReader::skip(std::uint64_t n) {
  if (!good || n > left) return fail();
  if (n == 0) return true;
  in.ignore(static_cast<std::streamsize>(n));
  // ignore() sets only eofbit when the stream ends early, so the count has to be compared.
  if (static_cast<std::uint64_t>(in.gcount()) != n || in.bad()) return fail();
  left -= n;
  return true;
}

bool DocuReader::u8(std::uint8_t& v) {
  char c;
  if (!bytes(&c, 1)) return false;
  v = static_cast<std::uint8_t>(c);
  return true;
}

bool DocuReader::flag(bool& v) {
  std::uint8_t b;
  if (!u8(b)) return false;
  v = b != 0;
  return true;
}

bool DocuReader::flag(std::uint8_t& v) {
  std::uint8_t b;
  if (!u8(b)) return false;
  // Any non-zero byte becomes 1, so a stored 7 is written back as 1.
  v = b != 0 ? 1 : 0;
  return true;
}

bool DocuReader::u32(std::uint32_t& v) {
  unsigned char b[4];
  if (!bytes(reinterpret_cast<char*>(b), 4)) return false;
  // Each byte is widened before shifting, since a high byte of 0x80 or more would overflow a
  // signed int. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
  v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  return true;
}

bool DocuReader::i32(std::int32_t& v) {
  std::uint32_t u;
  if (!u32(u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

bool DocuReader::u64(std::uint64_t& v) {
  std::uint32_t lo, hi;
  if (!u32(lo) || !u32(hi)) return false;
  v = std::uint64_t(lo) | std::uint64_t(hi) << 32;
  return true;
}

bool DocuReader::string(QString& v) {
  std::uint32_t n;
  if (!u32(n)) return false;
  // Lengths are taken as signed 32-bit values; a negative one is refused.
  if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) || !can_hold(n, 2))
    return fail();
  QString s;
  if (n > 0) {
    s.resize(static_cast<qsizetype>(n));
    std::vector<char> raw(static_cast<std::size_t>(n) * 2);
    if (!bytes(raw.data(), raw.size())) return false;
    QChar* units = s.data();
    for (std::uint32_t i = 0; i < n; ++i)
      units[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                             static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }
  // Assigned only after a complete read, so a failure leaves the caller's string unchanged.
  v = std::move(s);
  return true;
}

bool DocuReader::strings(QStringList& v) {
  std::uint64_t n;
  if (!u64(n)) return false;
  // Every entry takes at least its 4-byte count.
  if (!can_hold(n, 4)) return fail();
  QStringList list;
  list.reserve(static_cast<qsizetype>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    QString s;
    if (!string(s)) return false;
    list.append(std::move(s));
  }
  v = std::move(list);
  return true;
}

void DocuWriter::u8(std::uint8_t v) { out.put(static_cast<char>(v)); }

void DocuWriter::u32(std::uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.write(b, 4);
}

void DocuWriter::u64(std::uint64_t v) {
  // The cast keeps the low 32 bits, which go first as u64() of the reader expects.
  u32(static_cast<std::uint32_t>(v));
  u32(static_cast<std::uint32_t>(v >> 32));
}

void DocuWriter::string(const QString& v) {
  // The count is in UTF-16 units, so a character stored as a surrogate pair counts as two.
  u32(static_cast<std::uint32_t>(v.size()));
  std::vector<char> raw(static_cast<std::size_t>(v.size()) * 2);
  const QChar* units = v.constData();
  for (qsizetype i = 0; i < v.size(); ++i) {
    raw[2 * i] = static_cast<char>(units[i].unicode() & 0xFF);
    raw[2 * i + 1] = static_cast<char>(units[i].unicode() >> 8);
  }
  if (!raw.empty()) out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
}

void DocuWriter::strings(const QStringList& v) {
  u64(static_cast<std::uint64_t>(v.size()));
  for (const QString& s : v) string(s);
}

void DocuWriter::bytes(const char* data, std::uint64_t n) {
  if (n > 0) out.write(data, static_cast<std::streamsize>(n));
}

}  // namespace quorlitex
