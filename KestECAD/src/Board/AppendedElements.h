#pragma once
// Counting the mesh and board elements before an append, copying appended elements with their
// board data, and placing an appended element at every placement of a replaced part.

#include "KestGeometry/src/Core/AppendedPlacement.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestECAD {
class EdaMeshData;
}

namespace KestGeometry {

// Assemblies, parts, components, then the board's nets, drills and layers (net classes are
// not counted).
MeshElementCounts count_mesh_elements(const KestMesh& mesh, const KestECAD::EdaMeshData& board);

// duplicate_appended_mesh_elements, then copies of the board layers, nets and drills of
// [from, to) whose component references move by the components offset.
void duplicate_appended_elements(KestMesh& mesh, KestECAD::EdaMeshData& board,
                                 const MeshElementCounts& from, const MeshElementCounts& to,
                                 const MeshElementCounts& offsets);

// The elements appended since `before` replace part p: one copy per further component placing
// p, each copy placed at its component and linked in there. A part placed once, or by no
// component, gets no copy. Names, part index lists and the bounding box are brought up to date.
void place_appended_at_part(KestMesh& mesh, KestECAD::EdaMeshData& board, int part,
                            const MeshElementCounts& before);

}  // namespace KestGeometry
