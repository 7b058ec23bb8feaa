#pragma once
// Twin links of the compact meshes of old session files (format below 52), which store the
// face loops without twins: the half-edges of each edge are paired from their vertex ids.

#include <cstdint>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"

namespace QuorlitexCore::IO {

// One half-edge slot: its index (-1 when no loop used the slot) and the smaller and larger
// vertex id of its edge, compared unsigned.
struct LegacyEdgeRecord {
  int halfedge = -1;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};

// Cuts the half-edge list at the first unused slot, then pairs the half-edges of each edge:
// one is its own twin, two are each other's, four either pair within their two volumes or,
// all in one volume, are appended to `fourfold`; any other number are their own twins.
// False when a used slot follows an unused one (its half-edge would be cut away while loops
// still point at it) or a record names no half-edge; the mesh is then broken.
bool rebuild_legacy_twins(KestGeometry::KestMesh& mesh, std::vector<LegacyEdgeRecord>& records,
                          std::vector<int>& fourfold);

// Pairs four half-edges of one volume around one edge by their directions and in-face
// normals.
void resolve_fourfold_edges(KestGeometry::KestMesh& mesh, const std::vector<int>& fourfold);

}  // namespace QuorlitexCore::IO
