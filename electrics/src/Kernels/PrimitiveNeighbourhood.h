#pragma once
// Ids found around a vertex, edge or face of the combined mesh, for pairing the start and end
// elements of creepage paths. A face's marker is its attribute: 0 on conductive faces, a
// positive value on insulating ones.

#include <vector>

#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {

struct NeighbourList {
  static constexpr int kHalfedges = 1;
  static constexpr int kSurfaces = 2;   // surface indices and special-edge values
  static constexpr int kVirtualNet = 3;  // the owning net of a virtual net

  std::vector<int> ids;
  int kind = kHalfedges;
};

// The special electric edge of half-edge e, else of its twin: its surface tag goes to
// `values` and e to `edges`. Nothing when neither has one.
void special_edge_lookup(const KestGeometry::KestMesh& mesh, int e, std::vector<int>& values,
                         std::vector<int>& edges);

// For a vertex or an edge, the half-edges around it when every face met lies on a board part,
// else the surfaces; for a face its surface when conductive; for a virtual net its net; for
// the invalid primitive an empty half-edge list.
NeighbourList primitive_neighbour_ids(const KestGeometry::KestMesh& mesh,
                                      const VirtualNetRanges& nets, EncodedPrimitive primitive);

// Sorted distinct surface indices of the insulating faces (marker above 0) at the primitive;
// empty for virtual nets and the invalid primitive.
std::vector<int> conductor_surfaces_of_primitive(const KestGeometry::KestMesh& mesh,
                                                 const VirtualNetRanges& nets,
                                                 EncodedPrimitive primitive);

struct CommonSurface {
  int surface = -1;
  bool found = false;
};

// A surface that both primitives touch: `preferred` when it is one, else the smallest.
CommonSurface common_surface(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                             EncodedPrimitive p, int preferred, EncodedPrimitive q);

}  // namespace KestElectrics
