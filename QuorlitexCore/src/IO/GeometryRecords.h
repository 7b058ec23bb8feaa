#pragma once
// Stored forms of the geometry block's nested records over the session archives:
//   BrepSurfaceData      type, origin, axis, radius, second radius, reversed (1 byte), faces,
//                        index, attribute, component, part, local index, net, reference,
//                        source ids: 125 bytes when new
//   KestAssembly         index, name, transformation, attributes, root (1 byte), second
//                        name, children (int, 1-byte flag), part indices, component indices
//   KestComponent        own name (format 70+), part, assembly, vector, transformation,
//                        surface ids, related ids, related components, box
//   PartAttribute        key, value (UTF-16)
//   PointerlessState3Mesh  vertices, half-edges, faces, surfaces, special edges
//   EdaMeshData          layers, net classes, nets, drills
// Reading never checks indices here; the geometry block checks them once the mesh is read.

#include <cstddef>
#include <type_traits>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/GeometryTypeNames.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "foundation/math/MathSerializers.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

namespace QuorlitexCore::IO {

// The session archives and the context archives derived from them.
template <class Archive>
concept SessionArchive =
    std::is_base_of_v<SessionSerializerArchive<KestUtil::archive_stream_t<Archive>>, Archive>;

// First format whose components store their own name.
inline constexpr int kComponentNameFormat = 70;

namespace records_detail {

template <class V, class Archive>
inline void transfer(V&& value, Archive& archive) {
  KestUtil::serialize(value, archive);
  KestUtil::check_stream<std::remove_cvref_t<V>>(archive);
}

// Bytes the archive's stream still holds; streams that cannot tell count as unbounded.
template <class Archive>
inline std::size_t bytes_left(Archive& archive) {
  if constexpr (requires { archive.stream->remaining(); })
    return archive.stream->remaining();
  else
    return static_cast<std::size_t>(-1);
}

// An int32 element count of a record's own loop. A negative count, or one larger than the
// bytes left could hold at `min_size` bytes per element, is damage: it fails as a read of
// Owner before anything is sized. A cancelled transfer reads as 0.
template <class Owner, class Archive>
inline std::size_t read_element_count(Archive& archive, std::size_t min_size) {
  std::int32_t count = 0;
  transfer(count, archive);
  if (KestUtil::detail::transfer_state.stopped) return 0;
  if (count < 0 || static_cast<std::size_t>(count) > bytes_left(archive) / min_size)
    throw KestUtil::detail::read_failure<Owner>();
  return static_cast<std::size_t>(count);
}

// A u32 element count: one larger than the bytes left could hold at `min_size` bytes per
// element fails as a read of Owner before anything is sized. A skipped (cancelled) transfer
// keeps `current`, and so does a count equal to it (nothing grows).
template <class Owner, class Archive>
inline std::size_t read_u32_count(Archive& archive, std::size_t min_size, std::size_t current) {
  std::uint32_t count = static_cast<std::uint32_t>(current);
  transfer(count, archive);
  if (KestUtil::detail::transfer_state.stopped || count == current) return current;
  if (count > bytes_left(archive) / min_size) throw KestUtil::detail::read_failure<Owner>();
  return count;
}

// The id of a referenced element, -1 for none.
template <class T>
inline std::int32_t id_of(const T* element) {
  return element != nullptr ? element->id : -1;
}

// Writes an int32 count of a record's own loop; a container beyond int32 cannot be stored.
template <class Owner, class Archive>
inline void write_element_count(std::size_t count, Archive& archive) {
  if (count > 0x7FFFFFFFu) throw KestUtil::detail::write_failure<Owner>();
  const auto n = static_cast<std::int32_t>(count);
  transfer(n, archive);
}

// Stored sizes of the editable mesh's elements.
inline constexpr std::size_t kDequeVertexSize = 32;
inline constexpr std::size_t kDequeHalfedgeSize = 25;
inline constexpr std::size_t kDequeFaceSize = 52;

}  // namespace records_detail

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PartAttribute, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PartAttribute>
  void operator()(V& a, Archive& archive) const {
    serialize_fields(a, archive, a.key, a.value);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::AnalyticalSurfaceData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::AnalyticalSurfaceData>
  void operator()(V& s, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(s.type, archive);
    transfer(s.origin, archive);
    transfer(s.axis, archive);
    transfer(s.radius, archive);
    transfer(s.second_radius, archive);
    transfer(s.reversed, archive);
    transfer(s.faces, archive);
    transfer(s.index, archive);
    transfer(s.attribute, archive);
    transfer(s.component, archive);
    transfer(s.part, archive);
    transfer(s.local_index, archive);
    transfer(s.net, archive);
    transfer(s.reference, archive);
    transfer(s.source_ids, archive);
    check_stream<KestGeometry::AnalyticalSurfaceData>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::BrepSurfaceData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::BrepSurfaceData>
  void operator()(V& s, Archive& archive) const {
    using Base = std::conditional_t<std::is_const_v<V>, const KestGeometry::AnalyticalSurfaceData,
                                    KestGeometry::AnalyticalSurfaceData>;
    Serializer<KestGeometry::AnalyticalSurfaceData, Archive>{}(static_cast<Base&>(s), archive);
    check_stream<KestGeometry::BrepSurfaceData>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::SpecialElectricEdge, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::SpecialElectricEdge>
  void operator()(V& e, Archive& archive) const {
    serialize_fields(e, archive, e.halfedge_id, e.component_index, e.surface_tag);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessVertex, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessVertex>
  void operator()(V& v, Archive& archive) const {
    serialize_fields(v, archive, v.position, v.halfedge);
  }
};

// Stored order: next, prev, twin, generator, origin, face, related.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessEdgeWithNeighbors, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessEdgeWithNeighbors>
  void operator()(V& e, Archive& archive) const {
    serialize_fields(e, archive, e.next, e.prev, e.twin, e.generator, e.origin, e.face, e.related);
  }
};

// Stored order: surface type, normal, part, component, attribute, partner, surface, first,
// inner loops.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessFaceWithNeighbor, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessFaceWithNeighbor>
  void operator()(V& f, Archive& archive) const {
    serialize_fields(f, archive, f.surface_type, f.normal, f.part, f.component, f.attribute,
                     f.partner, f.surface, f.first, f.inner_loops);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::PointerlessState3Mesh, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::PointerlessState3Mesh>
  void operator()(V& m, Archive& archive) const {
    serialize_fields(m, archive, m.vertices, m.halfedges, m.faces, m.surfaces,
                     m.special_electric_edges);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestAssembly, Archive> {
  void operator()(KestGeometry::KestAssembly& a, Archive& archive) const
      requires ReadingArchive<Archive> {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    int index = a.index();
    transfer(index, archive);
    a.set_index(index);
    std::string name;
    transfer(name, archive);
    a.set_name(name);
    transfer(a.m_transformation, archive);
    transfer(a.m_attributes, archive);
    bool root = a.is_root();
    transfer(root, archive);
    a.set_root(root);
    std::string second;
    transfer(second, archive);
    a.set_second_name(second);
    transfer(a.m_children, archive);
    transfer(a.m_part_indices, archive);
    transfer(a.m_component_indices, archive);
    check_stream<KestGeometry::KestAssembly>(archive);
  }

  void operator()(const KestGeometry::KestAssembly& a, Archive& archive) const
      requires WritingArchive<Archive> {
    serialize_fields(a, archive, a.m_index, a.m_name, a.m_transformation, a.m_attributes,
                     a.m_is_root, a.m_second_name, a.m_children, a.m_part_indices,
                     a.m_component_indices);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestComponent, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::KestComponent>
  void operator()(V& c, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    if (archive.version >= QuorlitexCore::IO::kComponentNameFormat) transfer(c.name, archive);
    transfer(c.part_index, archive);
    transfer(c.parent_assembly, archive);
    transfer(c.aux_vector, archive);
    transfer(c.transformation, archive);
    transfer(c.surface_ids, archive);
    transfer(c.related_ids, archive);
    transfer(c.related_components, archive);
    transfer(c.bounding_box, archive);
    check_stream<KestGeometry::KestComponent>(archive);
  }
};

// Editable mesh: initialized flag, state, counts V, H, F, the elements with references as
// ids, then the surfaces. Reading sizes the deques first, so references may point forward.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::DequeMesh, Archive> {
  using Mesh = KestGeometry::DequeMesh;

  void operator()(Mesh& m, Archive& archive) const requires ReadingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    using QuorlitexCore::IO::checked_element;
    using QuorlitexCore::IO::kDequeSubscriptText;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(m.m_initialized, archive);
    transfer(m.m_state, archive);
    // Each count is checked against the bytes left after the counts still to come.
    const std::size_t v = read_element_count<Mesh>(archive, kDequeVertexSize);
    const std::size_t h = read_element_count<Mesh>(archive, kDequeHalfedgeSize);
    const std::size_t f = read_element_count<Mesh>(archive, kDequeFaceSize);
    if (v * kDequeVertexSize + h * kDequeHalfedgeSize + f * kDequeFaceSize > bytes_left(archive))
      throw detail::read_failure<Mesh>();
    m.m_vertices.resize(v);
    m.m_halfedges.resize(h);
    m.m_faces.resize(f);
    for (KestGeometry::DequeVertex& vertex : m.m_vertices) {
      if (detail::transfer_state.stopped) return;
      transfer(vertex.id, archive);
      transfer(vertex.position, archive);
      std::int32_t he = -1;
      transfer(he, archive);
      if (he != -1) vertex.halfedge = &checked_element(m.m_halfedges, he, kDequeSubscriptText);
    }
    for (KestGeometry::DequeHalfedge& e : m.m_halfedges) {
      if (detail::transfer_state.stopped) return;
      transfer(e.id, archive);
      std::int32_t ids[5] = {-1, -1, -1, -1, -1};
      for (std::int32_t& id : ids) transfer(id, archive);
      if (ids[0] != -1) e.origin = &checked_element(m.m_vertices, ids[0], kDequeSubscriptText);
      if (ids[1] != -1) e.twin = &checked_element(m.m_halfedges, ids[1], kDequeSubscriptText);
      if (ids[2] != -1) e.next = &checked_element(m.m_halfedges, ids[2], kDequeSubscriptText);
      if (ids[3] != -1) e.prev = &checked_element(m.m_halfedges, ids[3], kDequeSubscriptText);
      if (ids[4] != -1) e.face = &checked_element(m.m_faces, ids[4], kDequeSubscriptText);
      transfer(e.generator, archive);
    }
    for (KestGeometry::DequeFace& face : m.m_faces) {
      if (detail::transfer_state.stopped) return;
      transfer(face.id, archive);
      std::int32_t first = -1;
      transfer(first, archive);
      if (first != -1) face.first = &checked_element(m.m_halfedges, first, kDequeSubscriptText);
      transfer(face.normal, archive);
      transfer(face.surface, archive);
      transfer(face.attribute, archive);
      transfer(face.part, archive);
      transfer(face.surface_type, archive);
      const std::size_t loops = read_element_count<Mesh>(archive, 4);
      face.inner_loops.reserve(face.inner_loops.size() + loops);
      for (std::size_t i = 0; i < loops; ++i) {
        std::int32_t id = -1;
        transfer(id, archive);
        face.inner_loops.push_back(&checked_element(m.m_halfedges, id, kDequeSubscriptText));
      }
    }
    transfer(m.m_surfaces, archive);
    check_stream<Mesh>(archive);
  }

  void operator()(const Mesh& m, Archive& archive) const requires WritingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(m.m_initialized, archive);
    transfer(m.m_state, archive);
    write_element_count<Mesh>(m.m_vertices.size(), archive);
    write_element_count<Mesh>(m.m_halfedges.size(), archive);
    write_element_count<Mesh>(m.m_faces.size(), archive);
    for (const KestGeometry::DequeVertex& vertex : m.m_vertices) {
      transfer(vertex.id, archive);
      transfer(vertex.position, archive);
      transfer(id_of(vertex.halfedge), archive);
    }
    for (const KestGeometry::DequeHalfedge& e : m.m_halfedges) {
      transfer(e.id, archive);
      transfer(id_of(e.origin), archive);
      transfer(id_of(e.twin), archive);
      transfer(id_of(e.next), archive);
      transfer(id_of(e.prev), archive);
      transfer(id_of(e.face), archive);
      transfer(e.generator, archive);
    }
    for (const KestGeometry::DequeFace& face : m.m_faces) {
      transfer(face.id, archive);
      transfer(id_of(face.first), archive);
      transfer(face.normal, archive);
      transfer(face.surface, archive);
      transfer(face.attribute, archive);
      transfer(face.part, archive);
      transfer(face.surface_type, archive);
      write_element_count<Mesh>(face.inner_loops.size(), archive);
      for (const KestGeometry::DequeHalfedge* loop : face.inner_loops)
        transfer(id_of(loop), archive);
    }
    transfer(m.m_surfaces, archive);
    check_stream<Mesh>(archive);
  }
};

// Part: name, id, import root, tag, type, initialized flag, attributes, a computed board
// byte (skipped on reading), component indices, mesh.
template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestGeometry::KestPart, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestGeometry::KestPart>
  void operator()(V& p, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(p.name, archive);
    transfer(p.id, archive);
    transfer(p.import_root, archive);
    transfer(p.tag, archive);
    transfer(p.type, archive);
    transfer(p.initialized, archive);
    transfer(p.attributes, archive);
    std::uint8_t board = 0;
    if constexpr (WritingArchive<Archive>) board = p.is_ecad_or_ecad_component() ? 1 : 0;
    transfer(board, archive);
    transfer(p.component_indices, archive);
    transfer(p.mesh, archive);
    check_stream<KestGeometry::KestPart>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaLayer, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaLayer>
  void operator()(V& l, Archive& archive) const {
    serialize_fields(l, archive, l.component, l.name, l.second_text);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaClass, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaClass>
  void operator()(V& c, Archive& archive) const {
    serialize_fields(c, archive, c.name);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaNet, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaNet>
  void operator()(V& n, Archive& archive) const {
    serialize_fields(n, archive, n.name, n.net_class, n.pairs);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaDrill, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaDrill>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.pairs);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestECAD::EdaMeshData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestECAD::EdaMeshData>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.layers, d.net_classes, d.nets, d.drills);
  }
};

// Smallest encodings, for counts checked against the bytes left.
template <>
struct MinEncodedSize<KestGeometry::AnalyticalSurfaceData>
    : std::integral_constant<std::size_t, 125> {};
template <>
struct MinEncodedSize<KestGeometry::BrepSurfaceData> : std::integral_constant<std::size_t, 125> {};
template <>
struct MinEncodedSize<KestGeometry::SpecialElectricEdge>
    : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessVertex> : std::integral_constant<std::size_t, 28> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessEdgeWithNeighbors>
    : std::integral_constant<std::size_t, 25> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessFaceWithNeighbor>
    : std::integral_constant<std::size_t, 56> {};
template <>
struct MinEncodedSize<KestGeometry::PointerlessState3Mesh>
    : std::integral_constant<std::size_t, 20> {};
template <>
struct MinEncodedSize<KestGeometry::KestAssembly> : std::integral_constant<std::size_t, 157> {};
template <>
struct MinEncodedSize<KestGeometry::KestComponent> : std::integral_constant<std::size_t, 220> {};
template <>
struct MinEncodedSize<KestGeometry::KestPart> : std::integral_constant<std::size_t, 51> {};
template <>
struct MinEncodedSize<KestECAD::EdaLayer> : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestECAD::EdaClass> : std::integral_constant<std::size_t, 4> {};
template <>
struct MinEncodedSize<KestECAD::EdaNet> : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestECAD::EdaDrill> : std::integral_constant<std::size_t, 4> {};

template <>
struct TypeName<KestGeometry::AnalyticalSurfaceData>
    : NamedAs<"class KestGeometry::AnalyticalSurfaceData"> {};
template <>
struct TypeName<KestGeometry::BrepSurfaceData> : NamedAs<"class KestGeometry::BrepSurfaceData"> {};
template <>
struct TypeName<KestGeometry::SpecialElectricEdge>
    : NamedAs<"struct KestGeometry::SpecialElectricEdge"> {};
template <>
struct TypeName<KestGeometry::PointerlessVertex>
    : NamedAs<"struct KestGeometry::PointerlessVertex"> {};
template <>
struct TypeName<KestGeometry::PointerlessEdgeWithNeighbors>
    : NamedAs<"struct KestGeometry::PointerlessEdgeWithNeighbors"> {};
template <>
struct TypeName<KestGeometry::PointerlessFaceWithNeighbor>
    : NamedAs<"struct KestGeometry::PointerlessFaceWithNeighbor"> {};
template <>
struct TypeName<KestGeometry::PointerlessState3Mesh>
    : NamedAs<"struct KestGeometry::PointerlessState3Mesh"> {};
template <>
struct TypeName<KestGeometry::KestAssembly> : NamedAs<"class KestGeometry::KestAssembly"> {};
template <>
struct TypeName<KestGeometry::KestComponent> : NamedAs<"struct KestGeometry::KestComponent"> {};
template <>
struct TypeName<KestGeometry::DequeMesh> : NamedAs<"class KestGeometry::DequeMesh"> {};
template <>
struct TypeName<KestECAD::EdaLayer> : NamedAs<"struct KestECAD::EdaLayer"> {};
template <>
struct TypeName<KestECAD::EdaClass> : NamedAs<"struct KestECAD::EdaClass"> {};
template <>
struct TypeName<KestECAD::EdaNet> : NamedAs<"struct KestECAD::EdaNet"> {};
template <>
struct TypeName<KestECAD::EdaDrill> : NamedAs<"struct KestECAD::EdaDrill"> {};
template <>
struct TypeName<KestECAD::EdaMeshData> : NamedAs<"class KestECAD::EdaMeshData"> {};

}  // namespace KestUtil
