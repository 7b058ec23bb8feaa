#pragma once
// Mesh elements carried by id instead of by pointer: the part mesh's own snapshot and the
// pointer-free part meshes kept by the session mesh. In each vector the position is the id.

#include <deque>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/SpecialElectricEdge.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

struct DequeVertex;
struct DequeHalfedge;
struct DequeFace;

struct PointerlessVertex {
  Vec3 position;
  int halfedge = -1;  // id of the outgoing half-edge

  PointerlessVertex() = default;
  PointerlessVertex(const Vec3& position_, int halfedge_)
      : position(position_), halfedge(halfedge_) {}
  // A vertex without an outgoing half-edge stores -1.
  explicit PointerlessVertex(const DequeVertex& v);
};

struct PointerlessHalfedge {
  int origin = -1;
  int twin = -1;
  int next = -1;
  int prev = -1;
  int face = -1;
  bool generator = false;

  PointerlessHalfedge() = default;
  // Missing links are stored as -1.
  explicit PointerlessHalfedge(const DequeHalfedge& h);
  static PointerlessHalfedge from_halfedge(const DequeHalfedge& h) {
    return PointerlessHalfedge(h);
  }
};

// The six link ids of a half-edge, as the kernel's snapshots keep them.
using HalfedgeIdRecord = PointerlessHalfedge;

struct PointerlessEdgeWithNeighbors {
  int origin = -1;
  int twin = -1;
  int next = -1;
  int prev = -1;
  int face = -1;
  bool generator = false;
  std::set<int> related;

  PointerlessEdgeWithNeighbors() = default;
  // Missing links are stored as -1.
  explicit PointerlessEdgeWithNeighbors(const DequeHalfedge& h);
  static PointerlessEdgeWithNeighbors from_halfedge(const DequeHalfedge& h) {
    return PointerlessEdgeWithNeighbors(h);
  }
};

struct PointerlessFaceWithNeighbor {
  int first = -1;
  std::vector<int> inner_loops;
  Vec3 normal;
  int surface = -1;
  int attribute = -1;
  int component = -1;
  int part = -1;
  int surface_type = -1;
  int partner = -1;

  PointerlessFaceWithNeighbor() = default;
  // All six ints, the partner included; missing loop starts are stored as -1.
  explicit PointerlessFaceWithNeighbor(const DequeFace& f);
};

struct PointerlessState3Mesh {
  std::vector<PointerlessVertex> vertices;
  std::vector<PointerlessFaceWithNeighbor> faces;
  std::vector<PointerlessEdgeWithNeighbors> halfedges;
  std::deque<BrepSurfaceData> surfaces;
  std::set<SpecialElectricEdge> special_electric_edges;

  // --- reset ---
  // Empties the element vectors, the surfaces and the special edges.
  void clear();
  // --- end of reset ---

  // --- offset copies ---
  // `output` becomes a copy of `source` with the part, component and net indices shifted:
  // faces and surfaces by the part and component offsets (no exception for -1), surface nets
  // only when they name a net (>= 0), special edges in their component.
  static void offset_copy(PointerlessState3Mesh& output, const PointerlessState3Mesh& source,
                          int part_offset, int component_offset, int net_offset);
  // --- end of offset copies ---
};

}  // namespace KestGeometry
