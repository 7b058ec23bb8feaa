#pragma once
// The records a clearance path passes through on its way out of the engine: the candidate
// and work record of the refinement, the stored path per target and the result record
// handed to the results adapter; and the path element ids that name the feature a path
// leaves from before its target.

#include <cstdint>
#include <limits>
#include <vector>

#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace KestGeometry {
class KestMesh;
struct kest_Halfedge;
struct kest_Vertex;
}  // namespace KestGeometry

namespace KestElectrics {

inline constexpr double kUnreached = std::numeric_limits<double>::max();

// One way in which a path reaches its target.
struct PathCandidate {
  std::int32_t element = -1;         // path element id where the last segment starts
  std::int32_t arrival_entity = -1;  // source or floating entity of the last stretch
  std::int32_t start_node = -1;      // node id where the predecessor chain starts
  std::int32_t secondary = -1;       // direct connection record, -1 at a slot or vertex node
  double distance = kUnreached;
};

// The path under construction for one candidate.
struct RefinedPath {
  std::int32_t element = -1;
  std::int32_t arrival_entity = -1;
  double distance = kUnreached;
  std::vector<PathSegment> segments;        // from the source to the target when finished
  std::vector<std::int32_t> passed_entities;  // floating entities, from the target back

  void reset() { *this = RefinedPath(); }
};

struct ClearancePathRecord {
  double distance = kUnreached;
  bool direct = false;
  std::vector<PathSegment> segments;
};

struct ClearancePath {
  std::vector<PathSegment> segments;
  double distance = kUnreached;
  bool direct = false;  // passes no floating entity

  ClearancePathRecord toRecord() const;
};

using ClearancePathLists = std::vector<std::vector<ClearancePath>>;
using ClearancePathRecordLists = std::vector<std::vector<ClearancePathRecord>>;

// One list of records per list of `paths`, each path converted in list order.
ClearancePathRecordLists collect_path_records(const ClearancePathLists& paths);

// Path element id ranges over S surface records, G edge groups, V vertices and H half-edges:
// [0, S) surfaces, [S, S+G) edge groups, [S+G, S+G+V) vertices, [S+G+V, S+G+V+H) half-edges
// without an edge group, from S+G+V+H virtual-net elements.
struct PathElementRanges {
  std::int32_t surfaces = 0;
  std::int32_t edge_groups = 0;
  std::int32_t vertices = 0;
  std::int32_t halfedges = 0;

  static PathElementRanges of_mesh(const KestGeometry::KestMesh& mesh, std::int32_t edge_groups);
  std::int32_t first_edge_group() const { return surfaces; }
  std::int32_t first_vertex() const { return surfaces + edge_groups; }
  std::int32_t first_halfedge() const { return surfaces + edge_groups + vertices; }
  std::int32_t first_virtual_net() const { return first_halfedge() + halfedges; }
};

// An edge between two planes is its edge group (or the half-edge without one); otherwise the
// surface of the non-planar side, the smaller surface type, then the smaller surface index.
std::int32_t pathElementIdOfEdge(const KestGeometry::kest_Halfedge& h, std::int32_t edge_group,
                                 std::int32_t first_edge_group, std::int32_t first_halfedge);
// The non-planar surface around the vertex with the smallest type, then index; the vertex
// itself when only planes meet there.
std::int32_t pathElementIdOfVertex(const KestGeometry::kest_Vertex& v, std::int32_t first_vertex);
// By the kind of the primitive; -1 for an invalid one. `edge_groups` maps a half-edge id to
// its edge group (-1 none); an empty vector numbers every edge without a group.
std::int32_t pathElementId(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                           const PathElementRanges& ranges, const std::vector<int>& edge_groups,
                           EncodedPrimitive primitive);

}  // namespace KestElectrics
