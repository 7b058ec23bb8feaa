/*
 * Fills `session.m_model` and `session.m_eda_mesh_data` from the sections of an old session stream
 * that follow the components, then checks that the stream ends there. The sections come in one
 * fixed order, gated by the format version, with no markers between them, so each must be consumed
 * exactly. Indices are checked against the components and parts already in the mesh, so those must
 * be loaded first. Plain sections are read through LegacyInput; the part mesh snapshots and board
 * layers go through a serializer archive on the same stream. A failed check returns at once and
 * leaves the session partly filled.
 */
#include "QuorlitexCore/src/IO/LegacyMeshData.h"

#include <istream>
#include <limits>

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "foundation/math/IndexRange.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyMeshDataReaderName = "LegacyMeshData.cpp";
constexpr int kLegacyMeshDataArchivePoll = 318;

// The position of each entry fixes the returned number: with base 100, kPairRead is reported as
// 103. An entry added in the middle shifts all later codes.
enum LegacyMeshDataCode : int {
  kMeshDataStop = 1,
  kComponentPairCountRead,
  kPairRead,
  kPairIndex,
  kExcludedRead,
  kExcludedIndex,
  kPartSetsRead,
  kPartSetsIndex,
  kOldRecordCountRead,
  kOldRecordRead,
  kSnapshotsRead,
  kSnapshotIndex,
  kClassCountRead,
  kClassLengthRead,
  kClassTextRead,
  kNetCountRead,
  kNetNameLengthRead,
  kBoardNetRead,
  kNetIndex,
  kDrillCountRead,
  kDrillPairCountRead,
  kDrillRead,
  kDrillIndex,
  kLayersRead,
  kLayerIndex,
  kFrameRead,
  kVisibilityCountRead,
  kVisibilityRead,
  kVisibilityIndex,
  kSpecialCountRead,
  kSpecialRead,
  kSpecialIndex,
};

// Counts from 1 again, so a caller needs different bases to tell these codes from those of
// read_legacy_mesh_data.
enum LegacyFileEndCode : int {
  kDeletedPartsRemoval = 1,
  kBytesAfterEnd,
};

using LegacyMeshDataArchive = SessionSerializerArchive<std::istream>;

// -1 names nothing; anything else must name an element.
bool legacy_optional_index(int index, std::size_t size) {
  return index == -1 || KestUtil::in_range(index, size);
}

// Makes no exemption for -1, unlike legacy_optional_index; an empty list passes.
bool legacy_all_in_range(const std::vector<int>& indices, std::size_t size) {
  for (int i : indices)
    if (!KestUtil::in_range(i, size)) return false;
  return true;
}

// Every element id of a part mesh snapshot names an element of the same snapshot.
bool legacy_snapshot_consistent(const KestGeometry::PointerlessState3Mesh& m) {
  const std::size_t v = m.vertices.size(), h = m.halfedges.size(), f = m.faces.size();
  for (const auto& vertex : m.vertices)
    if (!legacy_optional_index(vertex.halfedge, h)) return false;
  for (const auto& e : m.halfedges) {
    if (!legacy_optional_index(e.origin, v) || !legacy_optional_index(e.twin, h) ||
        !legacy_optional_index(e.next, h) || !legacy_optional_index(e.prev, h) ||
        !legacy_optional_index(e.face, f))
      return false;
    // Related half-edges, like the surface faces and special edges below, are plain lists of
    // members, so -1 is refused here although the links above may hold it.
    for (int r : e.related)
      if (!KestUtil::in_range(r, h)) return false;
  }
  for (const auto& face : m.faces) {
    if (!legacy_optional_index(face.first, h)) return false;
    for (int loop : face.inner_loops)
      if (!legacy_optional_index(loop, h)) return false;
  }
  for (const auto& surface : m.surfaces)
    for (int id : surface.faces)
      if (!KestUtil::in_range(id, f)) return false;
  for (const auto& edge : m.special_electric_edges)
    if (!KestUtil::in_range(edge.halfedge_id, h)) return false;
  return true;
}

// int32 count and that many (int32, int32) pairs; the count is bounded by the bytes left.
bool legacy_pair_set(LegacyInput& in, std::int32_t count, KestECAD::ComponentSurfaceSet& pairs) {
  // A pair takes 8 bytes, so a count of 1000 needs 8000 bytes left; a damaged count is refused
  // before the loop starts.
  if (!in.fits(count, 8)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    int a, b;
    if (!in.i32(a) || !in.i32(b)) return false;
    pairs.emplace(a, b);
  }
  return true;
}

// Only the first number of a pair is held against the component count; the second is stored as
// read.
bool legacy_pairs_in_range(const KestECAD::ComponentSurfaceSet& pairs, std::size_t components) {
  for (const auto& [component, other] : pairs)
    if (!KestUtil::in_range(component, components)) return false;
  return true;
}

}  // namespace

int read_legacy_mesh_data(LegacyInput& in, Session& session, std::set<int>& deleted_parts,
                          int version, bool compact_mesh_read, const LegacyCheckpoint& checkpoint,
                          int base) {
  KestGeometry::KestMesh& mesh = session.m_model;
  KestECAD::EdaMeshData& board = session.m_eda_mesh_data;
  const std::size_t components = mesh.m_components.size();
  const std::size_t parts = mesh.m_parts.size();
  // Each failing return goes through here, so the caller never gets a half-read list of parts to
  // remove. The mesh and board data are not rolled back.
  auto fail = [&](int code) {
    deleted_parts.clear();
    return base + code;
  };
  // The checkpoint gets a number two below the returned code: with base 200 it is asked with 199,
  // and a stop returns 201.
  if (checkpoint(kLegacyMeshDataReaderName, base + kMeshDataStop - 2)) return fail(kMeshDataStop);

  std::int32_t count;
  if (!in.i32(count)) return fail(kComponentPairCountRead);
  if (!in.fits(count, 8)) return fail(kPairRead);
  for (std::int32_t i = 0; i < count; ++i) {
    int a, b;
    if (!in.i32(a) || !in.i32(b)) return fail(kPairRead);
    // Both numbers name components here, unlike the net and drill pairs further down.
    if (!KestUtil::in_range(a, components) || !KestUtil::in_range(b, components))
      return fail(kPairIndex);
    mesh.m_cemented_components.emplace_back(a, b);
  }

  std::vector<int> list;
  if (version >= 6) {
    if (!in.index_list(list)) return fail(kExcludedRead);
    if (!legacy_all_in_range(list, components)) return fail(kExcludedIndex);
    mesh.m_excluded_components.insert(list.begin(), list.end());
  }
  if (version >= 48) {
    // The order of this list is the order in the file. The middle set goes to the caller instead
    // of the mesh, because the parts can only be removed once the later sections no longer depend
    // on their indices.
    for (std::set<int>* target : {&mesh.m_invalid_parts, &deleted_parts, &mesh.m_sheet_parts}) {
      if (!in.index_list(list)) return fail(kPartSetsRead);
      if (!legacy_all_in_range(list, parts)) return fail(kPartSetsIndex);
      target->insert(list.begin(), list.end());
    }
  }
  if (version >= 30) {
    if (!in.i32(count)) return fail(kOldRecordCountRead);
    // The smallest record has an empty text (4 bytes for its length), an int, a double and three
    // ints, 28 bytes in all.
    if (!in.fits(count, 4 + 4 + 8 + 12)) return fail(kOldRecordRead);
    for (std::int32_t i = 0; i < count; ++i) {
      std::wstring text;
      std::int32_t skipped;
      double value;
      // Nothing of these records is kept; the reads only move the stream to the next section.
      if (!in.wide(text) || !in.i32(skipped) || !in.f64(value) || !in.i32(skipped) ||
          !in.i32(skipped) || !in.i32(skipped))
        return fail(kOldRecordRead);
    }
  }

  // The serializer-encoded blocks read through the archive, whose poll asks the checkpoint.
  LegacyMeshDataArchive archive(
      in.stream(),
      [&checkpoint] { return checkpoint(kLegacyMeshDataReaderName, kLegacyMeshDataArchivePoll); },
      version);
  // The serializer reports bad data by throwing, while callers here expect a code, so its
  // exception is translated at this point.
  if (version >= 50) {
    try {
      KestUtil::serialize(mesh.m_state3_meshes, archive);
    } catch (const KestUtil::SerializerException&) {
      return fail(kSnapshotsRead);
    }
    // The archive took its bytes straight from the stream, so `in` has to catch up with the
    // position before its next bounded read.
    in.resync();
    if (!in.stream()) return fail(kSnapshotsRead);
    for (const auto& [key, snapshot] : mesh.m_state3_meshes)
      if (!legacy_snapshot_consistent(snapshot)) return fail(kSnapshotIndex);
  }

  if (version >= 43) {
    if (!in.i32(count)) return fail(kClassCountRead);
    if (!in.fits(count, 4)) return fail(kClassLengthRead);
    // The classes must be in place before the nets, whose class index is checked against this
    // size. A count of 0 leaves the list as it was.
    if (count != 0) board.net_classes.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t length;
      if (!in.i32(length)) return fail(kClassLengthRead);
      if (!in.wide_units(length, board.net_classes[static_cast<std::size_t>(i)].name))
        return fail(kClassTextRead);
    }
  }
  if (version >= 39) {
    if (!in.i32(count)) return fail(kNetCountRead);
    // A net takes at least a name length and a pair count, 8 bytes; the class index stored from
    // format 43 on makes it 12.
    if (!in.fits(count, version >= 43 ? 12 : 8)) return fail(kNetNameLengthRead);
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t length;
      if (!in.i32(length)) return fail(kNetNameLengthRead);
      KestECAD::EdaNet net;
      std::int32_t pairs;
      if (!in.wide_units(length, net.name) || (version >= 43 && !in.i32(net.net_class)) ||
          !in.i32(pairs) || !legacy_pair_set(in, pairs, net.pairs))
        return fail(kBoardNetRead);
      // Any negative class passes. With three classes, 0 to 2 and -1 are accepted and 3 fails.
      // Formats 39 to 42 store no class, so the initial value of EdaNet is what gets tested.
      if ((net.net_class >= 0 && !KestUtil::in_range(net.net_class, board.net_classes.size())) ||
          !legacy_pairs_in_range(net.pairs, components))
        return fail(kNetIndex);
      board.nets.push_back(std::move(net));
    }
  }
  if (version >= 51) {
    if (!in.i32(count)) return fail(kDrillCountRead);
    if (!in.fits(count, 4)) return fail(kDrillPairCountRead);
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t pairs;
      if (!in.i32(pairs)) return fail(kDrillPairCountRead);
      KestECAD::EdaDrill drill;
      if (!legacy_pair_set(in, pairs, drill.pairs)) return fail(kDrillRead);
      if (!legacy_pairs_in_range(drill.pairs, components)) return fail(kDrillIndex);
      board.drills.push_back(std::move(drill));
    }
  }
  if (version >= 53) {
    // A cancelled archive reads nothing here; the next checkpoint ends the reader.
    try {
      KestUtil::serialize(board.layers, archive);
    } catch (const KestUtil::SerializerException&) {
      return fail(kLayersRead);
    }
    in.resync();
    if (!in.stream()) return fail(kLayersRead);
    // The comparison is unsigned, so a component of -1 would turn into a huge number and fail: a
    // layer has no way to name no component.
    for (const KestECAD::EdaLayer& layer : board.layers)
      if (layer.component >= components) return fail(kLayerIndex);
  }

  if (version >= 46) {
    bool keep;
    // The flag stands before the points but is applied only after all of them are read. The points
    // are in the file even when the flag is false.
    if (!in.flag_byte(keep)) return fail(kFrameRead);
    for (KestGeometry::Vec3& point : mesh.m_frame)
      if (!in.f64(point.x) || !in.f64(point.y) || !in.f64(point.z)) return fail(kFrameRead);
    mesh.m_frame_valid = keep;
  } else {
    // Older files have no frame, so the points are overwritten with the largest double and marked
    // invalid, and no earlier frame survives the load.
    constexpr double kLargest = std::numeric_limits<double>::max();
    for (KestGeometry::Vec3& point : mesh.m_frame) point = KestGeometry::Vec3(kLargest, kLargest, kLargest);
    mesh.m_frame_valid = false;
  }

  if (version >= 47) {
    if (!in.i32(count)) return fail(kVisibilityCountRead);
    // The smallest record is 14 bytes: an empty name, two flag bytes and two empty lists.
    if (!in.fits(count, 4 + 2 + 4 + 4)) return fail(kVisibilityRead);
    for (std::int32_t i = 0; i < count; ++i) {
      KestGeometry::LegacyVisibilityRecord record;
      if (!in.wide(record.name) || !in.flag_byte(record.default_visible) ||
          !in.flag_byte(record.default_opaque) || !in.index_list(record.visible_components) ||
          !in.index_list(record.transparent_components))
        return fail(kVisibilityRead);
      if (!legacy_all_in_range(record.visible_components, components) ||
          !legacy_all_in_range(record.transparent_components, components))
        return fail(kVisibilityIndex);
      mesh.m_legacy_visibility_records.push_back(std::move(record));
    }
  }

  if (version >= 28) {
    if (!in.i32(count)) return fail(kSpecialCountRead);
    if (!in.fits(count, 12)) return fail(kSpecialRead);
    for (std::int32_t i = 0; i < count; ++i) {
      KestGeometry::SpecialElectricEdge edge;
      if (!in.i32(edge.halfedge_id) || !in.i32(edge.component_index) || !in.i32(edge.surface_tag))
        return fail(kSpecialRead);
      // The component may be -1. Without a combined mesh from the file the half-edge id is stored
      // as read.
      if ((compact_mesh_read && !KestUtil::in_range(edge.halfedge_id, mesh.m_halfedges.size())) ||
          !legacy_optional_index(edge.component_index, components))
        return fail(kSpecialIndex);
      mesh.m_special_electric_edges.insert(edge);
    }
  }
  // A base of 0 or more keeps each failure code apart from this value.
  return -1;
}

// Must run after the last section, since removing parts earlier would upset the part indices that
// the sections are checked against.
int finish_legacy_session_file(LegacyInput& in, Session& session,
                                   const std::set<int>& deleted_parts, int base) {
  try {
    session.remove_deleted_parts(deleted_parts);
  } catch (const CoreOperationError&) {
    return base + kDeletedPartsRemoval;
  }
  // Sections carry no markers, so left-over bytes are a sign that the layout was misread, even if
  // each single check passed.
  if (in.remaining() != 0) return base + kBytesAfterEnd;
  return -1;
}

}  // namespace QuorlitexCore::IO
