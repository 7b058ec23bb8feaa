#pragma once
// Block 0 of the session file: the session mesh record, then the board data record.
//
// Mesh record: state, name, box, int32 counts F, H, V, the compact faces, half-edges and
// vertices (references as ids, -1 for none), the inner-loop, related half-edge and related
// vertex maps, surfaces, parts, components, assemblies, cemented component pairs, excluded
// components, invalid parts, deleted parts (formats up to 70), sheet parts, global surfaces,
// state meshes, frame flag, four frame vectors, special electric edges.

#include <cstddef>
#include <set>

#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/IO/SessionFile.h"

namespace KestECAD {
class EdaMeshData;
}
namespace KestGeometry {
class KestMesh;
struct kest_Face;
}  // namespace KestGeometry

namespace QuorlitexCore::IO {

// Last format whose mesh record lists deleted parts.
inline constexpr int kLastDeletedPartsFormat = 70;

// Removes the parts that files up to format 70 list as deleted, renumbering what refers to
// parts behind them.
class DeletedPartsRemover {
 public:
  virtual ~DeletedPartsRemover() = default;
  virtual void remove_deleted_parts(Session& session, const std::set<int>& deleted) = 0;
};

// Session::remove_deleted_parts.
DeletedPartsRemover& session_deleted_parts_remover();

// The block's content functions.
void read_geometry_block(Session& session, BlockInputArchive& archive);
void read_geometry_block_with(Session& session, BlockInputArchive& archive,
                         DeletedPartsRemover& remover);
void write_geometry_block(const Session& session, BlockOutputArchive& archive);

// The assembly a mesh read without assemblies gets: the root, named like the mesh, holding
// every component.
void add_default_assembly(KestGeometry::KestMesh& mesh);

// What reading the compact elements tells of their links (see check_compact_mesh_links):
// `hold` is set when every element was read and each link the check walks was found sound
// element by element on the way, so that the check can only pass.
struct CompactLinksSeen {
  bool hold = false;
  // Set when every compact face was read; then the largest surface, component and part
  // index of the faces, and whether one was below -1.
  bool faces_read = false;
  int face_surface_max = -1, face_component_max = -1, face_part_max = -1;
  bool face_index_below_none = false;
};

// The mesh record alone; `seen`, when given, receives what the read tells of the links.
void read_mesh_record(KestGeometry::KestMesh& mesh,
                      ArchiveWithDeletedParts<KestUtil::ArrayInputStream>& archive,
                      CompactLinksSeen* seen = nullptr);
void write_mesh_record(const KestGeometry::KestMesh& mesh, BlockOutputArchive& archive);

// Checks every index the records refer to by: components' part and assembly, assembly
// children and index sets, components' surface indices, the compact faces' surface,
// component and part, the state meshes' element ids, board data components and the global
// surfaces. Throws SessionReferenceError (a CoreOperationError whose text names the
// reference) at the first bad one.
// `seen`, when given, tells of the compact faces as they were read: faces whose indices all
// fit are not gone through again.
void check_geometry_references(const KestGeometry::KestMesh& mesh,
                               const KestECAD::EdaMeshData& board,
                               const CompactLinksSeen* seen = nullptr);

// The links of a compact mesh just read, which the triangulation, the edge fans and the
// engines walk: every face's outer and inner loops close over half-edges with origin, next
// and previous (next and previous agreeing, on that face); every half-edge has its origin,
// neighbours and face; twins are each other's; a vertex's half-edge leaves it; partner faces
// exist. Throws SessionReferenceError at the first broken one.
void check_compact_mesh_links(const KestGeometry::KestMesh& mesh);

// The convex byte of a compact face: 0 for a face with inner loops, for a corner that turns
// against the normal (or gives NaN) and for a loop that does not close within `step_limit`
// half-edges.
bool compact_face_convex(const KestGeometry::kest_Face& face, std::size_t step_limit);

}  // namespace QuorlitexCore::IO
