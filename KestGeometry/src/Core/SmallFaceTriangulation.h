#pragma once
// A face of one short loop whose plane image has no split and no merge corner (its loop is
// monotone in the sweep direction) needs no diagonal: its first triangulation attempt is one
// piece triangulated with a stack. This takes that attempt on a few fixed arrays instead of
// the triangulator's working mesh, with the same arithmetic, so its triangles are those of
// MonotoneTriangulator's first attempt.

#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestGeometry {

class KestMesh;

// Corners of the longest loop taken here.
inline constexpr std::size_t kSmallFaceCorners = 8;

// True, with `triangles` emptied and filled as triangulate_compact_face fills them, when face
// `face_index` has no inner loops, its one loop closes with 3 to kSmallFaceCorners corners,
// none of them a split or merge corner of the sweep (and no coordinate NaN), and the first
// attempt partitions it. False otherwise; `triangles` then holds nothing of use and the face
// is left to the triangulator.
bool triangulate_small_compact_face(const KestMesh& mesh, int face_index,
                                    std::vector<kest_Triangle>& triangles);

}  // namespace KestGeometry
