// The binary archive over an in-memory input: a sequence of values of the types in
// ArchiveCases.h, each preceded by its selector byte.
//
// Checks: a read either succeeds or throws SerializerException with the stream failed; a
// read over a standard input stream of the same bytes ends alike (same value, same bytes
// used; a failure too when the selector's top bit is set); every value read is written,
// read back and written again to the same bytes.

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/serialization/Archive.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/serialization/Streams.h"
#include "fuzz/ArchiveCases.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using QuorlitexCore::IO::VectorOutputStream;
using QuorlitexFuzz::require;

namespace {

using Reader = Archive<ArrayInputStream>;
using Writer = Archive<VectorOutputStream>;

// Output buffers kept across inputs (each reserves a large block when made).
VectorOutputStream& output(int which) {
  static VectorOutputStream streams[2];
  streams[which].bytes.clear();
  return streams[which];
}

template <class T>
const std::vector<char>& encoded(const T& value, int which) {
  VectorOutputStream& out = output(which);
  Writer writer(out, never_cancel);
  serialize(value, writer);
  return out.bytes;
}

// Reads a T from the bytes over a standard stream, the way file readers do: the bytes used,
// or nothing when the read failed. `value` receives what was read.
template <class T>
std::optional<std::size_t> read_from_standard_stream(const char* data, std::size_t size,
                                                     T& value) {
  std::istringstream in(std::string(data, size), std::ios::in | std::ios::binary);
  Archive<std::istream> archive(in, never_cancel);
  try {
    serialize(value, archive);
  } catch (const SerializerException&) {
    require(in.fail(), "a read failed while its standard stream is good");
    return std::nullopt;
  }
  require(!in.fail(), "a read succeeded on a failed standard stream");
  const auto used = in.tellg();
  return used < 0 ? size : static_cast<std::size_t>(used);
}

template <class T>
void check_round_trip(const T& value) {
  const std::vector<char>& first = encoded(value, 0);

  ArrayInputStream in(first.data(), first.size());
  Reader reader(in, never_cancel);
  T copy{};
  try {
    serialize(copy, reader);
  } catch (const SerializerException&) {
    require(false, "a written value could not be read back");
  }
  require(in.remaining() == 0, "reading back a written value left bytes over");

  require(encoded(std::as_const(copy), 1) == first, "a value read back is written differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ArrayInputStream in(reinterpret_cast<const char*>(data), size);
  Reader archive(in, never_cancel);
  bool failed = false;
  while (!failed && in.remaining() > 0) {
    std::uint8_t selector = 0;
    serialize(selector, archive);
    if (in.fail()) break;
    const std::size_t start = in.position();
    QuorlitexFuzz::visit_archive_case(selector, [&]<class T>(std::type_identity<T>) {
      T value{};
      try {
        serialize(value, archive);
      } catch (const SerializerException&) {
        require(in.fail(), "a read failed while its stream is good");
        failed = true;
      }
      if (!failed) require(!in.fail(), "a read succeeded on a failed stream");

      // A failed read over a standard stream grows containers in large steps before the
      // data runs out; such failures are compared only when the selector's top bit asks.
      if (failed && (selector & 0x80) == 0) return;
      T standard{};
      const std::optional<std::size_t> used =
          read_from_standard_stream(in.data() + start, in.size() - start, standard);
      require(used.has_value() != failed, "the two kinds of stream disagree on a failure");
      if (failed) return;
      require(*used == in.position() - start, "the two kinds of stream used different bytes");
      check_round_trip(std::as_const(value));
      require(encoded(std::as_const(standard), 1) == encoded(std::as_const(value), 0),
              "the two kinds of stream read different values");
    });
  }
  return 0;
}
