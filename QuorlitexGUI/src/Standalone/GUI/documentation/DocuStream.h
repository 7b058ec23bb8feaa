#pragma once
// Little-endian field readers and writers of the layout stream. The reader knows how many
// bytes the stream still holds and refuses every count that they cannot hold, so that a
// damaged count fails the read before anything is allocated for it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace quorlitex {

class DocuReader {
 public:
  // Reads from the current position of `stream` to its end.
  explicit DocuReader(std::istream& stream);

  bool ok() const { return good; }
  // Bytes not yet read.
  std::uint64_t remaining() const { return left; }
  bool at_end() const { return good && left == 0; }

  bool u8(std::uint8_t& v);
  bool flag(bool& v);
  bool flag(std::uint8_t& v);
  bool u32(std::uint32_t& v);
  bool i32(std::int32_t& v);
  bool u64(std::uint64_t& v);
  // A uint32 count of UTF-16 units, then the units.
  bool string(QString& v);
  // A uint64 count of strings, then the strings.
  bool strings(QStringList& v);
  bool bytes(char* out, std::uint64_t n);
  bool skip(std::uint64_t n);
  // True when `count` items of at least `item_size` bytes each can still follow.
  bool can_hold(std::uint64_t count, std::uint64_t item_size) const;
  // Marks the read as failed; always false.
  bool fail();

  // Nesting of the sections being read.
  int depth = 0;

 private:
  std::istream& in;
  std::uint64_t left = 0;
  bool good = true;
};

class DocuWriter {
 public:
  explicit DocuWriter(std::ostream& stream) : out(stream) {}
  std::ostream& stream() { return out; }
  void u8(std::uint8_t v);
  void flag(bool v) { u8(v ? 1 : 0); }
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v);
  void string(const QString& v);
  void strings(const QStringList& v);
  void bytes(const char* data, std::uint64_t n);

 private:
  std::ostream& out;
};

}  // namespace quorlitex
