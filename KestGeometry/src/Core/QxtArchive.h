#pragma once
// Archive of the qxt assembly file: a stream, the file's format version (1 to 6) and a
// cancel poll. Reads over std::istream, writes over std::ostream (see
// foundation/serialization/Archive.h for the members serializers use).

#include <array>
#include <functional>
#include <utility>

namespace KestGeometry {

// Format versions: the header "1.0" is version 1, ..., "1.5" version 6. Writers always write
// the newest one.
inline constexpr int kQxtNewestVersion = 6;
inline constexpr std::array<char, 3> kQxtNewestHeader = {'1', '.', '5'};

template <class Stream>
class ArchiveWithVersion {
 public:
  using stream_type = Stream;

  ArchiveWithVersion(Stream& s, int format_version, std::function<bool()> poll)
      : stream(&s), version(format_version), cancel_requested(std::move(poll)) {}

  Stream* stream;  // not owned
  int version;
  std::function<bool()> cancel_requested;
  // Reading: true while every body read has its triangles' vertex and surface indices in
  // range.
  bool body_indices_in_range = true;
};

// Format version of a header "1.0" ... "1.5"; any other header throws std::logic_error
// "Invalid readVersion".
int read_version_from_header(const std::array<char, 3>& header);

}  // namespace KestGeometry
