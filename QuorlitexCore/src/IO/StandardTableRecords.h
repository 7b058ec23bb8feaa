#pragma once
// Stored form of the standard-table files a session keeps per context (end of the domains
// block, format 65 and later):
//   map    uint32 count, then (ContextUid, File) in ascending unsigned ContextUid order
//   File   name, location, info, clearance table, creepage table
//   Table  float groove width, column headings, rows (float key -> floats) by key

#include <cstdint>
#include <unordered_map>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "electrics/src/Requirements/Uids.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

namespace QuorlitexCore::IO {

// First format whose domains block ends with the standard-table files.
inline constexpr int kSessionTablesFormat = 65;

using StandardTableFiles = std::unordered_map<KestElectrics::ContextUid, StandardTables::V2::File>;

// ContextUids compared as unsigned 32-bit values.
inline bool context_uid_less(const KestElectrics::ContextUid& a,
                             const KestElectrics::ContextUid& b) {
  return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}

// Empty texts, both tables without groove width, columns or rows.
inline void clear_standard_table_file(StandardTables::V2::File& f) {
  f.name.clear();
  f.location.clear();
  f.info.clear();
  f.clearance = StandardTables::V2::Table();
  f.creepage = StandardTables::V2::Table();
}

}  // namespace QuorlitexCore::IO

namespace KestUtil {

template <>
struct TypeName<QuorlitexCore::IO::StandardTables::V2::Table>
    : NamedAs<"struct QuorlitexCore::IO::StandardTables::V2::Table"> {};
template <>
struct TypeName<QuorlitexCore::IO::StandardTables::V2::File>
    : NamedAs<"struct QuorlitexCore::IO::StandardTables::V2::File"> {};

template <class Archive>
struct Serializer<QuorlitexCore::IO::StandardTables::V2::Table, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, QuorlitexCore::IO::StandardTables::V2::Table>
  void operator()(V& t, Archive& archive) const {
    serialize_fields(t, archive, t.groove_width, t.columns, t.rows);
  }
};

// Reading starts from an empty record: empty texts, tables without columns or rows.
template <class Archive>
struct Serializer<QuorlitexCore::IO::StandardTables::V2::File, Archive> {
  using File = QuorlitexCore::IO::StandardTables::V2::File;
  void operator()(File& f, Archive& archive) const requires ReadingArchive<Archive> {
    QuorlitexCore::IO::clear_standard_table_file(f);
    serialize_fields(f, archive, f.name, f.location, f.info, f.clearance, f.creepage);
  }
  void operator()(const File& f, Archive& archive) const requires WritingArchive<Archive> {
    serialize_fields(f, archive, f.name, f.location, f.info, f.clearance, f.creepage);
  }
};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

template <class Archive>
void read_standard_table_files(StandardTableFiles& files, Archive& archive) {
  KestUtil::serialize(files, archive);
  KestUtil::check_stream<StandardTableFiles>(archive);
}

template <class Archive>
void write_standard_table_files(const StandardTableFiles& files, Archive& archive) {
  KestUtil::Serializer<StandardTableFiles, Archive>{}(files, archive, &context_uid_less);
  KestUtil::check_stream<StandardTableFiles>(archive);
}

}  // namespace QuorlitexCore::IO
