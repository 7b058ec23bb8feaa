#pragma once
// Block 1 of the session file, the conductive element data, and the virtual net record.
//
//   ConductiveElementData  elements (faces, global B-reps, electric edges), pair distances
//                          (first, second, double), never-connected and always-connected
//                          pairs (format 64 and later)
//   ElectricNetVirtualNet  type, origin, face, direction, offset, boundary surfaces,
//                          polygon, points, triangles, triangle surfaces, surfaces,
//                          imported: 89 bytes when new

#include <cstddef>
#include <type_traits>

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace QuorlitexCore::IO {

// First format that stores the two pair sets.
inline constexpr int kPairSetsFormat = 64;

void read_meta_data_block(Session& session, BlockInputArchive& archive);
// The block's content into `data` as read_meta_data_block reads it into the session's.
void read_meta_data_content(Meta::ConductiveElementData& data, BlockInputArchive& archive);
void write_meta_data_block(const Session& session, BlockOutputArchive& archive);

// True when every triangle's vertex indices name a point and the surface indices, when
// there are any, are one per triangle and each names a surface.
bool virtual_net_mesh_indices_valid(const KestElectrics::ElectricNetVirtualNet& net);

// For kinds 3 and 4: checks the stored mesh, then rebuilds the shared mesh and ray tracer.
// Throws the read failure of the virtual net when an index is out of range.
void rebuild_read_virtual_net(KestElectrics::ElectricNetVirtualNet& net);

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestElectrics::ConductiveElement, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestElectrics::ConductiveElement>
  void operator()(V& e, Archive& archive) const {
    if constexpr (QuorlitexCore::IO::records_detail::ReadsInPlace<Archive>) {
      if (detail::transfer_stopped(archive)) return;
      detail::TransferScope<Archive> scope(archive);
      if (read_in_place(e, archive)) return;
    }
    serialize_fields(e, archive, e.faces(), e.global_breps(), e.electric_edges());
  }

 private:
  // The three sets, when their bytes lie ahead whole and each is short enough to be read
  // without a poll, straight from the bytes as the set reader inserts them. False, with
  // nothing read, otherwise.
  static bool read_in_place(KestElectrics::ConductiveElement& e, Archive& archive) {
    using namespace QuorlitexCore::IO::records_detail;
    auto& stream = *archive.stream;
    RecordMeasure measure(stream);
    if (!measure.counted(4, kInPlaceLimit<int>) || !measure.counted(4, kInPlaceLimit<int>) ||
        !measure.counted(4, kInPlaceLimit<int>))
      return false;
    RecordView r(stream.view(measure.size()));
    insert_counted(e.faces(), r);
    insert_counted(e.global_breps(), r);
    insert_counted(e.electric_edges(), r);
    return true;
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<QuorlitexCore::Meta::ConductiveElementPairDistance, Archive> {
  void operator()(QuorlitexCore::Meta::ConductiveElementPairDistance& d, Archive& archive) const
      requires ReadingArchive<Archive> {
    d.value = std::numeric_limits<double>::max();
    serialize_fields(d, archive, d.value);
  }
  void operator()(const QuorlitexCore::Meta::ConductiveElementPairDistance& d,
                  Archive& archive) const requires WritingArchive<Archive> {
    serialize_fields(d, archive, d.value);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<QuorlitexCore::Meta::ConductiveElementData, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, QuorlitexCore::Meta::ConductiveElementData>
  void operator()(V& d, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(d.elements, archive);
    transfer(d.pair_distances, archive);
    if (archive.version >= QuorlitexCore::IO::kPairSetsFormat) {
      transfer(d.never_connected, archive);
      transfer(d.always_connected, archive);
    }
    check_stream<QuorlitexCore::Meta::ConductiveElementData>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestElectrics::ElectricNetVirtualNet, Archive> {
  using Net = KestElectrics::ElectricNetVirtualNet;

  template <class V>
  requires std::same_as<std::remove_const_t<V>, Net>
  void operator()(V& n, Archive& archive) const {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(n.type, archive);
    transfer(n.origin, archive);
    transfer(n.face, archive);
    transfer(n.direction, archive);
    transfer(n.offset, archive);
    transfer(n.boundary_surfaces, archive);
    transfer(n.polygon, archive);
    transfer(n.points, archive);
    transfer(n.triangles, archive);
    transfer(n.triangle_surfaces, archive);
    transfer(n.surfaces, archive);
    transfer(n.imported, archive);
    check_stream<Net>(archive);
    if constexpr (ReadingArchive<Archive>) {
      if (!detail::transfer_state.stopped && n.is_solid_kind())
        QuorlitexCore::IO::rebuild_read_virtual_net(n);
    }
  }
};

template <>
struct MinEncodedSize<KestElectrics::ConductiveElement>
    : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<QuorlitexCore::Meta::ConductiveElementPairDistance>
    : std::integral_constant<std::size_t, 8> {};
// The distance's double.
template <>
struct MemoryImageEncoding<QuorlitexCore::Meta::ConductiveElementPairDistance> : std::true_type {};
template <>
struct MinEncodedSize<KestElectrics::ElectricNetVirtualNet>
    : std::integral_constant<std::size_t, 89> {};

template <>
struct TypeName<KestElectrics::ConductiveElement>
    : NamedAs<"class KestElectrics::ConductiveElement"> {};
template <>
struct TypeName<KestElectrics::ConductiveElementPairType>
    : NamedAs<"struct KestElectrics::ConductiveElementPairType"> {};
template <>
struct TypeName<QuorlitexCore::Meta::ConductiveElementPairDistance>
    : NamedAs<"struct QuorlitexCore::Meta::ConductiveElementPairDistance"> {};
template <>
struct TypeName<QuorlitexCore::Meta::ConductiveElementData>
    : NamedAs<"struct QuorlitexCore::Meta::ConductiveElementData"> {};
template <>
struct TypeName<KestElectrics::VirtualNetType> : NamedAs<"enum KestElectrics::VirtualNetType"> {};
template <>
struct TypeName<KestElectrics::ElectricNetVirtualNet>
    : NamedAs<"class KestElectrics::ElectricNetVirtualNet"> {};

}  // namespace KestUtil
