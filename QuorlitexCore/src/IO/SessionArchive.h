#pragma once
// Archives that carry context into nested session serializers, and the stored form of the
// program version. Each wrapper is made from an existing session archive (same stream, a
// copy of its poll, the same format version) and refers to its context object without
// owning it.

#include <cstdint>
#include <set>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/Serializer.h"

namespace KestElectrics {
class Domain;
}
namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {
class Session;
class VisibilityState;
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// The domains block: the session being read (Session) or written (const Session).
template <class Stream, class SessionT>
class ArchiveWithSession : public SessionSerializerArchive<Stream> {
 public:
  ArchiveWithSession(const SessionSerializerArchive<Stream>& from, SessionT& s)
      : SessionSerializerArchive<Stream>(from), session(&s) {}

  SessionT* session;
};

// The domain serializer: the domain being read or written, below its session.
template <class Stream, class SessionT, class DomainT>
class ArchiveWithDomain : public ArchiveWithSession<Stream, SessionT> {
 public:
  ArchiveWithDomain(const ArchiveWithSession<Stream, SessionT>& from, DomainT& d)
      : ArchiveWithSession<Stream, SessionT>(from), domain(&d) {}

  DomainT* domain;
};

// Reading the geometry block: the part indices found deleted while the mesh is read.
template <class Stream>
class ArchiveWithDeletedParts : public SessionSerializerArchive<Stream> {
 public:
  explicit ArchiveWithDeletedParts(const SessionSerializerArchive<Stream>& from)
      : SessionSerializerArchive<Stream>(from) {}

  std::set<int> deleted_parts;
};

// The mesh serializer. Reading: made from the deleted-parts archive, with its own copy of
// the set; writing: made from the block archive.
template <class Stream, class MeshT>
class ArchiveWithComputationalMesh : public SessionSerializerArchive<Stream> {
 public:
  ArchiveWithComputationalMesh(const ArchiveWithDeletedParts<Stream>& from, MeshT& m)
      : SessionSerializerArchive<Stream>(from), deleted_parts(from.deleted_parts), mesh(&m) {}
  ArchiveWithComputationalMesh(const SessionSerializerArchive<Stream>& from, MeshT& m)
      : SessionSerializerArchive<Stream>(from), mesh(&m) {}

  std::set<int> deleted_parts;
  MeshT* mesh;
};

// Reading path views: the visibility state they belong to.
template <class Stream>
class ArchiveWithVisibilityState : public SessionSerializerArchive<Stream> {
 public:
  ArchiveWithVisibilityState(const SessionSerializerArchive<Stream>& from, VisibilityState& v)
      : SessionSerializerArchive<Stream>(from), visibility_state(&v) {}

  VisibilityState* visibility_state;
};

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <>
struct TypeName<QuorlitexCore::ProductVersion> : NamedAs<"struct QuorlitexCore::ProductVersion"> {};
template <>
struct MinEncodedSize<QuorlitexCore::ProductVersion> : std::integral_constant<std::size_t, 4> {};

// int32.
template <class Archive>
struct Serializer<QuorlitexCore::ProductVersion, Archive> {
  template <class V>
  void operator()(V& v, Archive& archive) const {
    serialize_fields(v, archive, v.value);
  }
};

}  // namespace KestUtil
