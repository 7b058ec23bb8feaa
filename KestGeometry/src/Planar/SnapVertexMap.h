#pragma once
// Edge ends at the vertices where the loops of a layer polygon were joined to the loops of
// the board (snap vertices): per snap vertex, the ends of the edges that meet there, grouped
// by the vertex at their other end.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeHalfedge;
struct DequeVertex;

// One edge at a snap vertex. Leaving: the half-edge starts at the snap vertex; arriving: it
// ends there.
struct VertexEdgeEnd {
  DequeHalfedge* halfedge = nullptr;
  std::int32_t tag = 0;
  bool sharp = false;  // both faces exist and their normals meet below a dot product of 0.5
  bool leaving = false;

  VertexEdgeEnd() = default;
  VertexEdgeEnd(DequeHalfedge* h, std::int32_t tag_, bool leaving_);
  VertexEdgeEnd(const VertexEdgeEnd& other, bool leaving_)
      : VertexEdgeEnd(other.halfedge, other.tag, leaving_) {}

  DequeHalfedge* arriving_halfedge() const;
  DequeHalfedge* leaving_halfedge() const;
  // From the snap vertex towards the far vertex.
  KestMath::Vec3d outward_direction() const;
  // The vertex at the other end: the origin when arriving, the target when leaving.
  DequeVertex* far_vertex() const;
  // Makes the edge a dead end at the snap vertex and lists its leaving half-edge.
  void close_as_dangling(std::vector<DequeHalfedge*>& dangling) const;
};

struct VertexEdgeEnds {
  DequeVertex* far_vertex = nullptr;
  std::vector<VertexEdgeEnd> ends;  // in filing order

  bool contains(const DequeHalfedge* h) const;
  void remove_duplicates();
};

const VertexEdgeEnd* first_untagged_end(const VertexEdgeEnds& ends);
const VertexEdgeEnd* first_tagged_end(const VertexEdgeEnds& ends);
DequeHalfedge* single_untagged_arriving(const VertexEdgeEnds& ends);
DequeHalfedge* single_untagged_leaving(const VertexEdgeEnds& ends);
bool is_pair_with_common_origin(const VertexEdgeEnds& ends);
bool has_fewer_than_two_ends(const VertexEdgeEnds& ends);

// The ends at one snap vertex, keyed by far-vertex id.
struct VertexEdgeEndMap {
  std::map<int, VertexEdgeEnds> entries;

  void add_edge_end(DequeHalfedge* h, DequeVertex* far, bool leaving, std::int32_t tag);
  // h arriving under its origin, h's successor leaving under its target.
  void add_corner(DequeHalfedge* h, std::int32_t tag);
  void move_ends(int from_far_id, DequeVertex* to);
  std::vector<const VertexEdgeEnd*> untagged_arriving_ends() const;
  // Brings the ends up to date after the mesh around snap vertex `snap_id` changed.
  void refresh(int snap_id);
  // Joins the two loops that meet here (ends tagged 3 and 4) into one on each side.
  bool try_splice_four_ends();
  DequeHalfedge* find_separated_leaving_end() const;
  bool empty() const { return entries.empty(); }
};

struct SnapVertexEntry {
  VertexEdgeEndMap ends;
  std::int32_t face_index = -1;
};

struct SnapVertexMap {
  std::map<int, SnapVertexEntry> entries;

  SnapVertexEntry& entry(const DequeVertex& vertex);
  SnapVertexEntry* find(int vertex_id);
  bool contains(int vertex_id) const { return entries.count(vertex_id) != 0; }
  // Refreshes every map and erases the ones left empty.
  void finish();
};

}  // namespace KestGeometry
