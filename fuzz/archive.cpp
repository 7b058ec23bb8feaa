// The binary archive over an in-memory input: a sequence of values of the types in
// ArchiveCases.h, each preceded by its selector byte.
//
// Checks: a read either succeeds or throws SerializerException with the stream failed;
// every value read is written, read back and written again to the same bytes.

#include <cstdint>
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
void check_round_trip(const T& value) {
  VectorOutputStream& first = output(0);
  Writer first_writer(first, never_cancel);
  serialize(value, first_writer);

  ArrayInputStream in(first.bytes.data(), first.bytes.size());
  Reader reader(in, never_cancel);
  T copy{};
  try {
    serialize(copy, reader);
  } catch (const SerializerException&) {
    require(false, "a written value could not be read back");
  }
  require(in.remaining() == 0, "reading back a written value left bytes over");

  VectorOutputStream& second = output(1);
  Writer second_writer(second, never_cancel);
  serialize(std::as_const(copy), second_writer);
  require(second.bytes == first.bytes, "a value read back is written differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ArrayInputStream in(reinterpret_cast<const char*>(data), size);
  Reader archive(in, never_cancel);
  bool failed = false;
  while (!failed && in.remaining() > 0) {
    std::uint8_t selector = 0;
    serialize(selector, archive);
    QuorlitexFuzz::visit_archive_case(selector, [&]<class T>(std::type_identity<T>) {
      T value{};
      try {
        serialize(value, archive);
      } catch (const SerializerException&) {
        require(in.fail(), "a read failed while its stream is good");
        failed = true;
        return;
      }
      require(!in.fail(), "a read succeeded on a failed stream");
      check_round_trip(std::as_const(value));
    });
  }
  return 0;
}
