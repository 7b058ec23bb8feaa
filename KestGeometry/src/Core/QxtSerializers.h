/*
 * Moves an assembly between memory and the qxt byte layout, with one Serializer specialization per
 * record. Records whose two directions match have a single templated operator that states the
 * field order once; the others have a reading and a writing overload that must be kept in step.
 * The assembly's serializer settles the version and passes it down in an inner archive, which the
 * nested records consult before their versioned fields. While reading, bodies report bad triangle
 * indices through a flag on that archive, and the assembly hands the flag back to the caller's
 * archive. The order of the transfer calls is the file format itself, so moving one makes existing
 * files unreadable.
 */
#pragma once
// Records of the qxt assembly file over ArchiveWithVersion. The format version that the
// archive carries decides which fields a record has:
//   AssemblyNode   name, children (pairs: int index, flag as 4-byte int), attributes (4+)
//   CAD_Component  part_name, a dropped string, aux_vector, transformation (16 doubles)
//   SinglePart     name, tag, attributes (3+), a dropped set of DeprecatedReferenceSet,
//                  bodies
//   SolidBody      name (6+), id, a dropped double, tag, aux_vector, attributes (5+),
//                  surface count, a dropped int, surfaces, vertex count, triangle count,
//                  vertices (3 doubles), triangles (4 ints)
//   Surface        id, tag, aux_vector, type (int), origin, axis, radius,
//                  second_parameter, flag (1 byte): 101 bytes
// A CAD_Assembly is its header, info and name, then (through an archive carrying the
// header's version) nodes (2+), components and parts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/QxtArchive.h"
#include "foundation/math/MathSerializers.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"
#include "foundation/serialization/TypeName.h"

namespace KestGeometry::qxt_detail {

// V is deduced as const when writing; removing the const lets both directions check the stream
// under the same type. Checking after each value ties a failure to the field where it happened,
// before later fields are touched.
template <class V, class Archive>
inline void transfer(V& value, Archive& archive) {
  KestUtil::serialize(value, archive);
  KestUtil::check_stream<std::remove_const_t<V>>(archive);
}

// A field that the file carries and the model does not keep: read and dropped, or written
// as `written`.
template <class T, class Archive>
inline void dropped(Archive& archive, const T& written) {
  // T comes from the argument, so the literal's type sets how many bytes move: dropped(archive, 0)
  // handles an int and dropped(archive, 0.0) a double. When reading, the value of `written` plays
  // no part.
  if constexpr (KestUtil::ReadingArchive<Archive>) {
    T ignored{};
    transfer(ignored, archive);
  } else {
    transfer(written, archive);
  }
}

// The non-const overload serves reading and the const one writing. The elements go one by one in
// the order elements() gives them, with no count in front: 16 doubles, 128 bytes.
template <class Archive>
inline void transfer_transformation(KestMath::Transformation& m, Archive& archive) {
  for (double& d : m.elements()) transfer(d, archive);
}
template <class Archive>
inline void transfer_transformation(const KestMath::Transformation& m, Archive& archive) {
  for (const double& d : m.elements()) transfer(d, archive);
}

// Reads `count` elements into `items` in place (see KestUtil::detail::read_elements).
template <class Elem, class Archive>
inline void read_elements(std::vector<Elem>& items, std::uint32_t count, Archive& archive) {
  // In a body the counts stand apart from their lists, so the caller reads the count and passes it
  // in.
  KestUtil::detail::read_elements<Elem>(items, count, archive);
}

// True when every vertex and surface index of the body's triangles is in range.
inline bool body_indices_in_range(const SolidBody& body) {
  // The sign trick below needs sizes of at most 0x7FFFFFFF. Within that limit a negative index,
  // which becomes 0x80000000 or more, can never be below the size.
  if (body.vertices.size() > 0x7FFFFFFFu || body.surfaces.size() > 0x7FFFFFFFu) return false;
  const auto vertices = static_cast<std::uint32_t>(body.vertices.size());
  const auto surfaces = static_cast<std::uint32_t>(body.surfaces.size());
  // Without branches: negative indices become large unsigned ones.
  unsigned in_range = 1;
  for (const BodyTriangle& tri : body.triangles) {
    // With 8 vertices, index 7 gives 1, while 8 and -1 (as 4294967295) give 0. One zero clears
    // in_range for good, but the loop runs on and does not tell which triangle was at fault;
    // geometry_fault finds that out.
    in_range &= unsigned{static_cast<std::uint32_t>(tri.vertices[0]) < vertices} &
                unsigned{static_cast<std::uint32_t>(tri.vertices[1]) < vertices} &
                unsigned{static_cast<std::uint32_t>(tri.vertices[2]) < vertices} &
                unsigned{static_cast<std::uint32_t>(tri.surface) < surfaces};
  }
  // A body without triangles passes, whatever its other lists hold.
  return in_range != 0;
}

// Element count as written: 32 bits; a larger vector cannot be written.
template <class Owner, class Elem>
inline std::uint32_t count_of(const std::vector<Elem>& items) {
  // Without this test the cast would wrap: 4294967296 elements would be written as a count of 0,
  // followed by all the elements. Owner is the record named in the failure, not the element type.
  if (items.size() > 0xFFFFFFFFu) [[unlikely]]
    throw KestUtil::detail::write_failure<Owner>();
  return static_cast<std::uint32_t>(items.size());
}

}  // namespace KestGeometry::qxt_detail

namespace KestUtil {

// Handles the header as exactly three chars, with no count in front of them.
template <class Stream>
struct Serializer<std::array<char, 3>, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  // The first byte goes straight through the stream, the other two through the char
  // serializer.
  void operator()(std::array<char, 3>& h, Archive& archive) const requires ReadingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    archive.stream->read(&h[0], 1);
    KestGeometry::qxt_detail::transfer(h[1], archive);
    KestGeometry::qxt_detail::transfer(h[2], archive);
    check_stream<std::array<char, 3>>(archive);
  }

  // Takes the header as const, so that the constant kQxtNewestHeader can be passed directly. The
  // bytes must go out in the order in which the reading overload takes them.
  void operator()(const std::array<char, 3>& h,
                  Archive& archive) const requires WritingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    archive.stream->write(&h[0], 1);
    KestGeometry::qxt_detail::transfer(h[1], archive);
    KestGeometry::qxt_detail::transfer(h[2], archive);
    check_stream<std::array<char, 3>>(archive);
  }
};

// A child pair: the index, then the flag as a 4-byte int (any non-zero value is true).
template <class Stream>
struct Serializer<std::pair<int, bool>, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  // The flag passes through an int because the file gives it four bytes, which a bool could not
  // take in directly.
  void operator()(std::pair<int, bool>& p,
                  Archive& archive) const requires ReadingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    KestGeometry::qxt_detail::transfer(p.first, archive);
    int flag = p.second ? 1 : 0;
    KestGeometry::qxt_detail::transfer(flag, archive);
    p.second = flag != 0;
    check_stream<std::pair<int, bool>>(archive);
  }

  // Writes the flag as exactly 0 or 1, so a child read with flag 2 goes back out as 1.
  void operator()(const std::pair<int, bool>& p,
                  Archive& archive) const requires WritingArchive<Archive> {
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    KestGeometry::qxt_detail::transfer(p.first, archive);
    const int flag = p.second ? 1 : 0;
    KestGeometry::qxt_detail::transfer(flag, archive);
    check_stream<std::pair<int, bool>>(archive);
  }
};

template <class Stream>
struct Serializer<KestGeometry::PartAttribute, KestGeometry::ArchiveWithVersion<Stream>> {
  // V is PartAttribute when reading and const PartAttribute when writing, so this one body serves
  // both directions. The other templated operators in this file work in the same way.
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PartAttribute>
  void operator()(V& a, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    // The key comes before the value in the file.
    serialize_fields(a, archive, a.key, a.value);
  }
};

// Lets the reader get past the sets stored in a part. Writing a part puts out an empty set, so no
// element of this type is written there.
template <class Stream>
struct Serializer<DeprecatedReferenceSet, KestGeometry::ArchiveWithVersion<Stream>> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, DeprecatedReferenceSet>
  void operator()(V& s, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    serialize_fields(s, archive, s.name, s.references);
  }
};

template <class Stream>
struct Serializer<KestGeometry::AssemblyNode, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::AssemblyNode>
  void operator()(V& n, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    using KestGeometry::qxt_detail::transfer;
    // A stopped archive moves no bytes and leaves the value as it was.
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(n.name, archive);
    transfer(n.children, archive);
    // Older files have nothing here, and reading the field anyway would consume the start of the
    // next record. The node then keeps the attributes it already had.
    if (archive.version >= 4) transfer(n.attributes, archive);
    check_stream<KestGeometry::AssemblyNode>(archive);
  }
};

template <class Stream>
struct Serializer<KestGeometry::CAD_Component, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::CAD_Component>
  void operator()(V& c, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    using namespace KestGeometry::qxt_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    // The component refers to its part by name. part_index is not stored, so it must be resolved
    // after the parts have been read.
    transfer(c.part_name, archive);
    // Reading takes in a string of whatever length the file holds; writing puts out an empty one.
    // The call must stay, or aux_vector would be read from the wrong place.
    dropped(archive, std::string());
    transfer(c.aux_vector, archive);
    transfer_transformation(c.transformation, archive);
    check_stream<KestGeometry::CAD_Component>(archive);
  }
};

template <class Stream>
struct Serializer<KestGeometry::Surface, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::Surface>
  void operator()(V& s, Archive& archive) const {
    using KestGeometry::qxt_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(s.id, archive);
    transfer(s.tag, archive);
    transfer(s.aux_vector, archive);
    // The enum travels as an int. When writing, this local carries the value out; when reading,
    // its first value is overwritten by the transfer.
    int type = static_cast<int>(s.type);
    transfer(type, archive);
    transfer(s.origin, archive);
    transfer(s.axis, archive);
    transfer(s.radius, archive);
    transfer(s.second_parameter, archive);
    transfer(s.flag, archive);
    // s is const when writing, so these assignments may be compiled for reading archives only.
    if constexpr (ReadingArchive<Archive>) {
      s.type = static_cast<KestGeometry::SurfaceType>(type);
      // source_id is not in the file; clearing it keeps a reused surface from holding on to an old
      // value.
      s.source_id = 0;
    }
    check_stream<KestGeometry::Surface>(archive);
  }
};

template <class Stream>
struct Serializer<KestGeometry::BodyTriangle, KestGeometry::ArchiveWithVersion<Stream>> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::BodyTriangle>
  void operator()(V& t, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    // Four ints, 16 bytes per triangle. This order must agree with the members' order in memory,
    // because the MemoryImageEncoding entry below lets triangles be copied in bulk.
    serialize_fields(t, archive, t.vertices[0], t.vertices[1], t.vertices[2], t.surface);
  }
};

// The two directions are separate here because the counts come from the file when reading and from
// the vectors when writing. Both must keep the same sequence; only the fields in head are shared.
template <class Stream>
struct Serializer<KestGeometry::SolidBody, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;
  using Body = KestGeometry::SolidBody;

  // The vertex and triangle counts both precede the two lists, so both are taken before either
  // list is read. The index check has to wait until surfaces, vertices and triangles are complete.
  // It only ever clears the archive's flag, so one bad body marks the whole file and a later good
  // one cannot undo that.
  void operator()(Body& b, Archive& archive) const requires ReadingArchive<Archive> {
    using namespace KestGeometry::qxt_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    head(b, archive);
    std::uint32_t surfaces = 0;
    transfer(surfaces, archive);
    dropped(archive, 0);
    read_elements(b.surfaces, surfaces, archive);
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    transfer(vertices, archive);
    transfer(triangles, archive);
    read_elements(b.vertices, vertices, archive);
    read_elements(b.triangles, triangles, archive);
    check_stream<Body>(archive);
    // Checked while the triangles are still in the cache.
    if (!body_indices_in_range(b)) archive.body_indices_in_range = false;
  }

  // Each count passes through count_of before it is written, so a list that is too long throws
  // before its own count goes out. Earlier fields are in the stream by then, and the caller has to
  // discard them.
  void operator()(const Body& b, Archive& archive) const requires WritingArchive<Archive> {
    using namespace KestGeometry::qxt_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    head(b, archive);
    const std::uint32_t surfaces = count_of<Body>(b.surfaces);
    transfer(surfaces, archive);
    dropped(archive, 0);
    KestUtil::detail::write_elements<KestGeometry::Surface>(b.surfaces, archive);
    const std::uint32_t vertices = count_of<Body>(b.vertices);
    const std::uint32_t triangles = count_of<Body>(b.triangles);
    transfer(vertices, archive);
    transfer(triangles, archive);
    KestUtil::detail::write_elements<KestGeometry::Vec3>(b.vertices, archive);
    KestUtil::detail::write_elements<KestGeometry::BodyTriangle>(b.triangles, archive);
    check_stream<Body>(archive);
  }

 private:
  // Name, id, a dropped double, tag, aux_vector, attributes.
  template <class V>
  static void head(V& b, Archive& archive) {
    using namespace KestGeometry::qxt_detail;
    // Versioned fields sit at both ends of this block. A "1.4" file is version 5: its bodies start
    // directly with the id and still end with attributes, while a "1.3" file has neither name nor
    // attributes.
    if (archive.version >= 6) transfer(b.name, archive);
    transfer(b.id, archive);
    // Written as zero; the value read from a file is lost.
    dropped(archive, 0.0);
    transfer(b.tag, archive);
    transfer(b.aux_vector, archive);
    if (archive.version >= 5) transfer(b.attributes, archive);
  }
};

template <class Stream>
struct Serializer<KestGeometry::SinglePart, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::SinglePart>
  void operator()(V& p, KestGeometry::ArchiveWithVersion<Stream>& archive) const {
    using namespace KestGeometry::qxt_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(p.name, archive);
    transfer(p.tag, archive);
    // Present from header "1.2" on, which is version 3. For older files the part keeps the
    // attributes it had.
    if (archive.version >= 3) transfer(p.attributes, archive);
    // The set has to be decoded in full even though it is thrown away, because nothing else tells
    // where the bodies begin.
    dropped(archive, std::set<DeprecatedReferenceSet>());
    // The bodies get this same archive, and with it the version and the shared flag for their
    // triangle indices.
    transfer(p.bodies, archive);
    check_stream<KestGeometry::SinglePart>(archive);
  }
};

// Header, info and name go through the caller's archive, the rest through an inner archive on the
// same stream, so the bytes follow one another without a gap. The inner archive polls never_cancel
// and not the caller's function. It also starts with its own index flag, which is why the reader
// combines that flag with the caller's at the end. For a version 1 file the nodes are not read and
// keep what the assembly held.
template <class Stream>
struct Serializer<KestGeometry::CAD_Assembly, KestGeometry::ArchiveWithVersion<Stream>> {
  using Archive = KestGeometry::ArchiveWithVersion<Stream>;

  // The header's version governs everything after the two texts, whatever the version of
  // the caller's archive.
  void operator()(KestGeometry::CAD_Assembly& a,
                  Archive& archive) const requires ReadingArchive<Archive> {
    using KestGeometry::qxt_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    std::array<char, 3> header{};
    transfer(header, archive);
    const int version = KestGeometry::read_version_from_header(header);
    transfer(a.info, archive);
    transfer(a.name, archive);
    Archive inner(*archive.stream, version, never_cancel);
    if (version >= 2) transfer(a.nodes, inner);
    transfer(a.components, inner);
    transfer(a.parts, inner);
    check_stream<KestGeometry::CAD_Assembly>(archive);
    archive.body_indices_in_range = archive.body_indices_in_range && inner.body_indices_in_range;
  }

  // Always the newest version. An assembly with parts but no components gets one
  // component that places the part named like the assembly.
  void operator()(const KestGeometry::CAD_Assembly& a,
                  Archive& archive) const requires WritingArchive<Archive> {
    using KestGeometry::qxt_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(KestGeometry::kQxtNewestHeader, archive);
    transfer(a.info, archive);
    transfer(a.name, archive);
    Archive inner(*archive.stream, KestGeometry::kQxtNewestVersion, never_cancel);
    transfer(a.nodes, inner);
    if (a.components.empty()) {
      // ExportQXT has ruled this case out before it gets here; the test serves callers that use
      // the serializer directly.
      if (a.parts.empty()) throw std::runtime_error("no components and no parts in the qxt.file");
      // For an assembly named "Frame" this writes one component with part_name "Frame" and its
      // other fields at their defaults. The assembly is const and is not changed, so the added
      // component exists only in the file. ExportQXT counts it when it checks the node children.
      std::vector<KestGeometry::CAD_Component> single(1);
      single[0].part_name = a.name;
      transfer(single, inner);
    } else {
      transfer(a.components, inner);
    }
    transfer(a.parts, inner);
    check_stream<KestGeometry::CAD_Assembly>(archive);
  }
};

// Smallest encodings (oldest version), for counts checked against in-memory data.
template <>
struct MinEncodedSize<KestGeometry::PartAttribute> : std::integral_constant<std::size_t, 8> {};
// An empty name and an empty list of references: two counts of 4 bytes.
template <>
struct MinEncodedSize<DeprecatedReferenceSet> : std::integral_constant<std::size_t, 8> {};
// Two 4-byte counts, for an empty name and no children. The attributes are left out because
// versions before 4 lack them. These minimums must not exceed what a real record can take, or a
// valid count could be refused.
template <>
struct MinEncodedSize<KestGeometry::AssemblyNode> : std::integral_constant<std::size_t, 8> {};
// Two empty strings of 4 bytes each, aux_vector with 24 and the transformation with 128: 4 + 4 +
// 24 + 128 = 160.
template <>
struct MinEncodedSize<KestGeometry::CAD_Component> : std::integral_constant<std::size_t, 160> {};
// No field here varies in length, so the minimum is also the exact size: 4 + 4 + 24 + 4 + 24 + 24
// + 8 + 8 + 1 = 101.
template <>
struct MinEncodedSize<KestGeometry::Surface> : std::integral_constant<std::size_t, 101> {};
template <>
struct MinEncodedSize<KestGeometry::BodyTriangle> : std::integral_constant<std::size_t, 16> {};
// Three vertex indices and the surface index, in memory order: copied in bulk.
template <>
struct MemoryImageEncoding<KestGeometry::BodyTriangle> : std::true_type {};
// Without name and attributes, and with empty lists: id 4, dropped double 8, tag 4, aux_vector 24,
// then the surface count, the dropped int and the two other counts at 4 each, which makes 56.
template <>
struct MinEncodedSize<KestGeometry::SolidBody> : std::integral_constant<std::size_t, 56> {};
// Empty name, tag, empty set and no bodies, at 4 bytes each; attributes are missing before version
// 3.
template <>
struct MinEncodedSize<KestGeometry::SinglePart> : std::integral_constant<std::size_t, 16> {};

// The names are spelled out as literals, so they do not depend on how a platform prints its types.
// The leading class or struct is part of the text.
template <>
struct TypeName<KestGeometry::CAD_Assembly> : NamedAs<"class KestGeometry::CAD_Assembly"> {};
template <>
struct TypeName<KestGeometry::AssemblyNode> : NamedAs<"struct KestGeometry::AssemblyNode"> {};
template <>
struct TypeName<KestGeometry::CAD_Component> : NamedAs<"struct KestGeometry::CAD_Component"> {};
template <>
struct TypeName<KestGeometry::SinglePart> : NamedAs<"struct KestGeometry::SinglePart"> {};
template <>
struct TypeName<KestGeometry::SolidBody> : NamedAs<"struct KestGeometry::SolidBody"> {};
template <>
struct TypeName<KestGeometry::Surface> : NamedAs<"struct KestGeometry::Surface"> {};
template <>
struct TypeName<KestGeometry::BodyTriangle> : NamedAs<"struct KestGeometry::BodyTriangle"> {};
template <>
struct TypeName<KestGeometry::PartAttribute> : NamedAs<"struct KestGeometry::PartAttribute"> {};
// This type lies outside the KestGeometry namespace, so its name carries no prefix.
template <>
struct TypeName<DeprecatedReferenceSet> : NamedAs<"struct DeprecatedReferenceSet"> {};

}  // namespace KestUtil
