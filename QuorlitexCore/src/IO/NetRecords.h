#pragma once
// Stored forms of the electric net and the net group, read and written through an
// ArchiveWithSession (a net names its conductive elements by position in the session's
// element vector).
//
//   ElectricNet  id, group index, name, type flag (4 bytes), voltage kind (4 bytes) or the
//                combined kind of formats 62-68, min/rated/max voltage, global B-reps,
//                components, element positions, virtual nets, permanent voltage (69+):
//                59 bytes for a new net named "Dummy"
//   NetGroup     id, name, colour (3 x int32), type flag (69+) or combined kind (63-68),
//                min/rated/max voltage, member nets; format 62 derives the type flag

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/MetaRecords.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace QuorlitexCore::IO {

// First format that stores the type flag and voltage kind apart, and the permanent flag.
inline constexpr int kSplitNetKindFormat = 69;
// First format whose group records store a kind.
inline constexpr int kGroupKindFormat = 63;

// Stored sizes of the smallest records, for bounding element counts.
inline constexpr std::size_t kMinNetRecordSize = 4 + 4 + 4 + 4 + 12 + 4 + 4 + 4 + 4;
inline constexpr std::size_t kMinGroupRecordSize = 4 + 4 + 12 + 12 + 4;

namespace records_detail {

template <class Archive>
inline std::uint8_t read_flag_byte(Archive& archive, std::uint8_t current) {
  std::uint32_t v = current;
  transfer(v, archive);
  return static_cast<std::uint8_t>(v & 0xFFu);
}

template <class Archive>
inline void write_flag_byte(std::uint8_t value, Archive& archive) {
  const std::uint32_t v = value;
  transfer(v, archive);
}

// A u32-counted list of values from `r`, each inserted into `set` as the set reader does.
template <class T>
inline void insert_counted_values(std::set<T>& set, RecordView& r) {
  const auto count = r.get<std::uint32_t>();
  for (std::uint32_t i = 0; i < count; ++i) set.emplace_hint(set.end(), r.get<T>());
}

// Size of a net record of the split-kind formats whose bytes lie ahead whole, with lists short
// enough to be read without a poll and no virtual nets; 0 for any other record.
template <class Stream>
inline std::size_t in_place_net_size(const Stream& stream) {
  RecordMeasure measure(stream);
  if (!measure.fixed(8) || !measure.counted(2, kInPlaceLimit<wchar_t>) || !measure.fixed(20) ||
      !measure.counted(4, kInPlaceLimit<int>) || !measure.counted(4, kInPlaceLimit<unsigned>) ||
      !measure.counted(4, 0x7FFFFFFF) || !measure.counted(1, 0) || !measure.fixed(1))
    return 0;
  return measure.size();
}

// The u32-counted UTF-16 name of a net record.
inline std::wstring read_net_name(RecordView& r) {
  const auto units = r.get<std::uint32_t>();
  const auto* b = reinterpret_cast<const unsigned char*>(r.end());
  std::wstring name(units, L'\0');
  for (std::uint32_t k = 0; k < units; ++k)
    name[k] = static_cast<wchar_t>(b[2 * k] | (b[2 * k + 1] << 8));
  r = RecordView(r.end() + std::size_t{units} * 2);
  return name;
}

// The fields after the name of a record measured by in_place_net_size, set in the order and
// with the setters of the field by field reading.
template <class Archive>
inline void read_net_fields(KestElectrics::ElectricNet& n, RecordView& r, Archive& archive) {
  n.set_type_flag(static_cast<std::uint8_t>(r.get<std::uint32_t>() & 0xFFu));
  n.set_voltage_current_type(static_cast<KestElectrics::VoltageCurrentType>(
      static_cast<std::uint8_t>(r.get<std::uint32_t>() & 0xFFu)));
  const auto min = r.get<std::int32_t>(), rated = r.get<std::int32_t>(),
             max = r.get<std::int32_t>();
  n.set_rated_voltage_raw(rated);
  n.set_min_voltage_raw(min);
  n.set_max_voltage_raw(max);
  insert_counted(n.stored_global_breps(), r);
  insert_counted_values(n.stored_components(), r);
  auto& elements = archive.session->m_conductive_element_data.elements;
  const auto count = r.get<std::uint32_t>();
  n.conductive_elements().reserve(n.conductive_elements().size() + count);
  for (std::uint32_t i = 0; i < count; ++i)
    n.conductive_elements().push_back(
        std::cref(checked_element(elements, r.get<std::int32_t>(), kVectorSubscriptText)));
  r.get<std::uint32_t>();  // no virtual nets
  n.virtual_net_list().clear();
  n.set_permanent_voltage(r.get<bool>());
}

// A record measured by in_place_net_size decoded straight from the bytes into the net. False,
// with nothing read, for any other record.
template <class Archive>
inline bool read_net_in_place(KestElectrics::ElectricNet& n, Archive& archive) {
  auto& stream = *archive.stream;
  const std::size_t size = in_place_net_size(stream);
  if (size == 0) return false;
  RecordView r(stream.view(size));
  n.set_id(r.get<std::int32_t>());
  n.set_group_index(r.get<std::int32_t>());
  n.set_name(read_net_name(r));
  read_net_fields(n, r, archive);
  return true;
}

// Appends the next stored net: a record that read_net_in_place reads is decoded into a net
// made under its stored name; any other starts as a new net read field by field.
template <class Archive>
inline void append_net(std::vector<KestElectrics::ElectricNet>& nets, Archive& archive) {
  using Net = KestElectrics::ElectricNet;
  if constexpr (ReadsInPlace<Archive>) {
    if (archive.version >= QuorlitexCore::IO::kSplitNetKindFormat) {
      // As the net's own reader: one poll, then the record inside one transfer.
      if (KestUtil::detail::transfer_stopped(archive)) {
        nets.emplace_back(KestElectrics::ConductiveElementList{});
      } else {
        KestUtil::detail::TransferScope<Archive> scope(archive);
        auto& stream = *archive.stream;
        const std::size_t size = in_place_net_size(stream);
        if (size == 0) {
          transfer(nets.emplace_back(KestElectrics::ConductiveElementList{}), archive);
          return;
        }
        RecordView r(stream.view(size));
        const auto id = r.get<std::int32_t>();
        const auto group = r.get<std::int32_t>();
        Net& n = nets.emplace_back(KestElectrics::ConductiveElementList{}, read_net_name(r));
        n.set_id(id);
        n.set_group_index(group);
        read_net_fields(n, r, archive);
      }
      KestUtil::check_stream<Net>(archive);
      return;
    }
  }
  transfer(nets.emplace_back(KestElectrics::ConductiveElementList{}), archive);
}

}  // namespace records_detail

// Net and group vectors of a domain: uint32 count, then each record in place. Reading
// resizes to the stored count (bounded by the bytes left) before reading.
template <class Archive>
void read_net_vector(std::vector<KestElectrics::ElectricNet>& nets, Archive& archive);
template <class Archive>
void write_net_vector(const std::vector<KestElectrics::ElectricNet>& nets, Archive& archive);
template <class Archive>
void read_group_vector(std::vector<KestElectrics::NetGroup>& groups, Archive& archive);
template <class Archive>
void write_group_vector(const std::vector<KestElectrics::NetGroup>& groups, Archive& archive);

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <>
struct TypeName<KestElectrics::ElectricNet> : NamedAs<"class KestElectrics::ElectricNet"> {};
template <>
struct TypeName<KestElectrics::NetGroup> : NamedAs<"class KestElectrics::NetGroup"> {};

template <QuorlitexCore::IO::SessionArchive Archive>
requires requires(Archive a) { a.session; }
struct Serializer<KestElectrics::ElectricNet, Archive> {
  using Net = KestElectrics::ElectricNet;

  void operator()(Net& n, Archive& archive) const requires ReadingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    if constexpr (ReadsInPlace<Archive>) {
      if (archive.version >= QuorlitexCore::IO::kSplitNetKindFormat && read_net_in_place(n, archive))
        return;
    }
    std::int32_t id = n.id();
    transfer(id, archive);
    n.set_id(id);
    int group = n.group_index();
    transfer(group, archive);
    n.set_group_index(group);
    if constexpr (requires { archive.stream->position(); }) {
      // Read into a fresh string; a skipped read (nothing consumed) keeps the name.
      std::wstring name;
      const std::size_t before = archive.stream->position();
      transfer(name, archive);
      if (archive.stream->position() != before) n.set_name(std::move(name));
    } else {
      std::wstring name = n.name();
      transfer(name, archive);
      n.set_name(std::move(name));
    }
    if (archive.version >= QuorlitexCore::IO::kSplitNetKindFormat) {
      n.set_type_flag(read_flag_byte(archive, n.type_flag()));
      n.set_voltage_current_type(static_cast<KestElectrics::VoltageCurrentType>(
          read_flag_byte(archive, static_cast<std::uint8_t>(n.voltage_current_type()))));
    } else {
      std::int32_t kind = 0;
      transfer(kind, archive);
      if (!detail::transfer_state.stopped) {
        const auto [flag, voltage_kind] = QuorlitexCore::IO::legacy_code_to_pair(kind);
        n.set_type_flag(flag);
        n.set_voltage_current_type(static_cast<KestElectrics::VoltageCurrentType>(voltage_kind));
      }
    }
    int min = n.min_voltage_raw(), rated = n.rated_voltage_raw(), max = n.max_voltage_raw();
    transfer(min, archive);
    transfer(rated, archive);
    transfer(max, archive);
    n.set_rated_voltage_raw(rated);
    n.set_min_voltage_raw(min);
    n.set_max_voltage_raw(max);
    // Inserted into the net's sets as read.
    transfer(n.stored_global_breps(), archive);
    transfer(n.stored_components(), archive);
    auto& elements = archive.session->m_conductive_element_data.elements;
    const std::size_t count =
        read_element_count<Net>(archive, MinEncodedSize<std::int32_t>::value);
    n.conductive_elements().reserve(n.conductive_elements().size() + count);
    for (std::size_t i = 0; i < count; ++i) {
      std::int32_t p = 0;
      transfer(p, archive);
      if (detail::transfer_state.stopped) break;
      n.conductive_elements().push_back(std::cref(QuorlitexCore::IO::checked_element(
          elements, p, QuorlitexCore::IO::kVectorSubscriptText)));
    }
    transfer(n.virtual_net_list(), archive);
    if (archive.version >= QuorlitexCore::IO::kSplitNetKindFormat) {
      bool permanent = n.is_permanent_voltage();
      transfer(permanent, archive);
      n.set_permanent_voltage(permanent);
    }
    check_stream<Net>(archive);
  }

  void operator()(const Net& n, Archive& archive) const requires WritingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(std::int32_t{n.id()}, archive);
    transfer(std::int32_t{n.group_index()}, archive);
    transfer(n.name(), archive);
    write_flag_byte(n.type_flag(), archive);
    write_flag_byte(static_cast<std::uint8_t>(n.voltage_current_type()), archive);
    transfer(std::int32_t{n.min_voltage_raw()}, archive);
    transfer(std::int32_t{n.rated_voltage_raw()}, archive);
    transfer(std::int32_t{n.max_voltage_raw()}, archive);
    transfer(n.global_breps(), archive);
    transfer(n.components(), archive);
    const auto& elements = archive.session->m_conductive_element_data.elements;
    write_element_count<Net>(n.conductive_elements().size(), archive);
    for (const auto& e : n.conductive_elements()) {
      const auto* first = elements.data();
      const auto* at = &e.get();
      if (at < first || at >= first + elements.size()) throw detail::write_failure<Net>();
      transfer(static_cast<std::int32_t>(at - first), archive);
    }
    transfer(n.virtual_net_list(), archive);
    transfer(n.is_permanent_voltage(), archive);
    check_stream<Net>(archive);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<KestElectrics::NetGroup, Archive> {
  using Group = KestElectrics::NetGroup;

  void operator()(Group& g, Archive& archive) const requires ReadingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    std::int32_t id = -1;
    transfer(id, archive);
    g.set_id(id);
    std::wstring name = g.name();
    transfer(name, archive);
    g.set_name(std::move(name));
    std::int32_t rgb[3] = {0, 0, 0};
    for (auto& c : rgb) transfer(c, archive);
    g.set_color_components(rgb[0], rgb[1], rgb[2]);
    if (archive.version >= QuorlitexCore::IO::kSplitNetKindFormat) {
      g.set_type_flag(read_flag_byte(archive, g.type_flag()));
    } else if (archive.version >= QuorlitexCore::IO::kGroupKindFormat) {
      std::int32_t kind = 0;
      transfer(kind, archive);
      if (!detail::transfer_state.stopped)
        g.set_type_flag(QuorlitexCore::IO::legacy_code_to_pair(kind).first);
    }
    int min = g.min_voltage_raw(), rated = g.rated_voltage_raw(), max = g.max_voltage_raw();
    transfer(min, archive);
    transfer(rated, archive);
    transfer(max, archive);
    g.set_min_voltage_raw(min);
    g.set_rated_voltage_raw(rated);
    g.set_max_voltage_raw(max);
    if (archive.version < QuorlitexCore::IO::kGroupKindFormat && !detail::transfer_state.stopped)
      g.set_type_flag(QuorlitexCore::IO::legacy_state_kind(min, rated));
    transfer(g.member_nets(), archive);
    check_stream<Group>(archive);
  }

  void operator()(const Group& g, Archive& archive) const requires WritingArchive<Archive> {
    using namespace QuorlitexCore::IO::records_detail;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(std::int32_t{g.id()}, archive);
    transfer(g.name(), archive);
    for (int c : g.color_components()) transfer(std::int32_t{c}, archive);
    write_flag_byte(g.type_flag(), archive);
    transfer(std::int32_t{g.min_voltage_raw()}, archive);
    transfer(std::int32_t{g.rated_voltage_raw()}, archive);
    transfer(std::int32_t{g.max_voltage_raw()}, archive);
    transfer(g.member_nets(), archive);
    check_stream<Group>(archive);
  }
};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

template <class Archive>
void read_net_vector(std::vector<KestElectrics::ElectricNet>& nets, Archive& archive) {
  using Nets = std::vector<KestElectrics::ElectricNet>;
  const std::size_t count =
      records_detail::read_u32_count<Nets>(archive, kMinNetRecordSize, nets.size());
  if (count < nets.size()) nets.erase(nets.begin() + static_cast<std::ptrdiff_t>(count), nets.end());
  const std::size_t kept = nets.size();
  nets.reserve(count);
  for (std::size_t i = 0; i < kept; ++i) records_detail::transfer(nets[i], archive);
  // The nets beyond those kept are made as they are read; whatever ends the loop, the list
  // has the stored count of nets, new ones as the constructor makes them.
  try {
    while (nets.size() < count) records_detail::append_net(nets, archive);
  } catch (...) {
    while (nets.size() < count) nets.emplace_back(KestElectrics::ConductiveElementList{});
    throw;
  }
}

template <class Archive>
void write_net_vector(const std::vector<KestElectrics::ElectricNet>& nets, Archive& archive) {
  KestUtil::detail::write_count(nets, archive);
  for (const auto& n : nets) records_detail::transfer(n, archive);
}

template <class Archive>
void read_group_vector(std::vector<KestElectrics::NetGroup>& groups, Archive& archive) {
  using Groups = std::vector<KestElectrics::NetGroup>;
  const std::size_t count =
      records_detail::read_u32_count<Groups>(archive, kMinGroupRecordSize, groups.size());
  groups.resize(count);
  for (auto& g : groups) records_detail::transfer(g, archive);
}

template <class Archive>
void write_group_vector(const std::vector<KestElectrics::NetGroup>& groups, Archive& archive) {
  KestUtil::detail::write_count(groups, archive);
  for (const auto& g : groups) records_detail::transfer(g, archive);
}

}  // namespace QuorlitexCore::IO
