#pragma once
// Imprint of one pair of coinciding cylinder surfaces of two bodies (a shaft on a bore): the
// region where they face each other gets edges on both surfaces and is then either stitched
// into one body or kept as partner faces.

#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class CylinderPairTable;
class DequeMesh;
class ImprintSegment;
class SeamEdgeSet;
struct OverlapPieces;

// False when the pair cannot be imprinted (a conflict: the caller records the pair and
// rebuilds the mesh); edits made so far stay. Surfaces that lost their faces, strips that are
// not clean and fans that cannot be built skip the pair with true.
bool imprint_cylinder_pair(BrepSurfaceData& a, BrepSurfaceData& b, bool keep_partner_faces,
                           DequeMesh& mesh, SeamEdgeSet& seams, CylinderPairTable& table);

// The steps after the overlap computation: no list is a conflict (false); an empty list, or
// aligned pieces whose sides no longer overlap, succeed without an imprint; otherwise the
// seams are finished.
bool imprint_overlap_pieces(OverlapPieces& overlap, bool keep_partner_faces, int surface_a,
                            int surface_b, DequeMesh& mesh, SeamEdgeSet& seams,
                            CylinderPairTable& table);

// Every face of the surface is a live cylinder face that is not made of long generators
// only, has at most two edges that are not generators and no generator bent by more than
// 0.001 of arc.
bool is_clean_cylinder_strip(const BrepSurfaceData& surface, const DequeMesh& mesh);

// Stitches (or, with `keep_partner_faces`, partners) the pieces of surfaces a and b, then
// rebuilds both cylinder regions and those of the cylinder faces met across the pieces and
// regularises the faces met across their rungs. False at the first step that fails.
bool finish_cylinder_seams(std::vector<ImprintSegment>& pieces, SeamEdgeSet& seams,
                           bool keep_partner_faces, int surface_a, int surface_b,
                           CylinderPairTable& table);

}  // namespace KestGeometry
