#pragma once
// Archives: one stream plus one cancel poll. Whether an archive reads or writes follows
// from its stream type: std::istream, KestUtil::ArrayInputStream and KestUtil::FileInputStream
// read, std::ostream and QuorlitexCore::IO::VectorOutputStream write (classes derived from
// these too).
//
// Serializers accept any archive type that has the members `stream` (a pointer to the
// stream) and `cancel_requested` (a callable returning bool); KestUtil::Archive is the
// usual one, and derived structs may carry more context for their own serializers.

#include <atomic>
#include <functional>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "foundation/serialization/Streams.h"

namespace KestUtil {

class FileInputStream;  // FileInputStream.h

// Direction of a stream type. The stream types of the framework are listed explicitly so
// that the standard streams need not be complete here.
template <class Stream>
struct StreamDirection {
  static constexpr bool reads = std::is_base_of_v<std::istream, Stream> ||
                                std::is_base_of_v<ArrayInputStream, Stream> ||
                                std::is_base_of_v<FileInputStream, Stream>;
  static constexpr bool writes = std::is_base_of_v<std::ostream, Stream> ||
                                 std::is_base_of_v<QuorlitexCore::IO::VectorOutputStream, Stream>;
};
template <>
struct StreamDirection<std::istream> {
  static constexpr bool reads = true, writes = false;
};
template <>
struct StreamDirection<std::ostream> {
  static constexpr bool reads = false, writes = true;
};
template <>
struct StreamDirection<ArrayInputStream> {
  static constexpr bool reads = true, writes = false;
};
template <>
struct StreamDirection<FileInputStream> {
  static constexpr bool reads = true, writes = false;
};
template <>
struct StreamDirection<QuorlitexCore::IO::VectorOutputStream> {
  static constexpr bool reads = false, writes = true;
};

template <class Archive>
using archive_stream_t =
    std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<Archive&>().stream)>>;

template <class Archive>
concept ReadingArchive = StreamDirection<archive_stream_t<Archive>>::reads &&
    !StreamDirection<archive_stream_t<Archive>>::writes;

template <class Archive>
concept WritingArchive = StreamDirection<archive_stream_t<Archive>>::writes &&
    !StreamDirection<archive_stream_t<Archive>>::reads;

// The archive neither owns nor positions its stream. The poll is asked before the outermost
// value of each transfer and once per block inside containers (see Serializer.h); an empty
// poll makes the first serializer call throw std::bad_function_call.
template <class Stream>
class Archive {
 public:
  using stream_type = Stream;

  Archive(Stream& s, std::function<bool()> poll) : stream(&s), cancel_requested(std::move(poll)) {}
  Archive(const Archive&) = default;
  Archive(Archive&&) = default;
  Archive& operator=(const Archive&) = default;
  Archive& operator=(Archive&&) = default;
  virtual ~Archive() = default;

  Stream* stream;
  std::function<bool()> cancel_requested;
};

// Poll for archives that nothing can cancel.
inline bool never_cancel() { return false; }

// Poll that reads a cancel flag set by another thread. The flag must outlive the archive.
inline std::function<bool()> cancel_poll(const std::atomic<bool>& flag) {
  return [&flag] { return flag.load(std::memory_order_relaxed); };
}

extern template class Archive<std::istream>;
extern template class Archive<std::ostream>;
extern template class Archive<ArrayInputStream>;
extern template class Archive<QuorlitexCore::IO::VectorOutputStream>;

}  // namespace KestUtil

namespace QuorlitexCore::IO {

// Archive of the session file: adds the session format version, which session serializers
// compare with format numbers. Archives carrying more context derive from this one and are
// built by copying it (same stream, copied poll, same version).
template <class Stream>
class SessionSerializerArchive : public KestUtil::Archive<Stream> {
 public:
  SessionSerializerArchive(Stream& s, std::function<bool()> poll, int format_version)
      : KestUtil::Archive<Stream>(s, std::move(poll)), version(format_version) {}

  int version;
};

extern template class SessionSerializerArchive<std::istream>;
extern template class SessionSerializerArchive<std::ostream>;
extern template class SessionSerializerArchive<KestUtil::ArrayInputStream>;
extern template class SessionSerializerArchive<VectorOutputStream>;

}  // namespace QuorlitexCore::IO
