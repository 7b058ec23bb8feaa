#pragma once
// Height of the triangle corner opposite a half-edge: the record that the mesh build hands to
// the multi-fold edge repair for every half-edge of an edge shared by three or four faces.

#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

struct DequeHalfedge;

// The half-edge and the distance of h.prev.origin from the line through h.origin along the
// unit direction of h.
using EdgeHeight = FoldFanEntry;

EdgeHeight make_edge_height(DequeHalfedge& h);

}  // namespace KestGeometry
