#pragma once
// Read-only questions about elements of the combined compact mesh that path refinement and
// path evaluation ask: the face two elements have in common, the net an element touches,
// the point along an edge, edge convexity and whether a segment runs inside a solid.
//
// The faces at an edge h are h.face, h.twin.face and, for each half-edge g of h's edge fan in
// fan order, g.face and g.twin.face. The faces around a vertex are those of its vertex ring
// (h -> h.twin.next from its outgoing half-edge), then those of each related vertex's ring in
// the order of the mesh's related-vertex map.

#include <functional>
#include <optional>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestElectrics {

class MeshRayScene;

// --- common faces ---
// Each gives the face found, or null.
const KestGeometry::kest_Face* common_face_of_face_and_edge(const KestGeometry::KestMesh& mesh,
                                                            const KestGeometry::kest_Face& face,
                                                            const KestGeometry::kest_Halfedge& h);
const KestGeometry::kest_Face* common_face_of_edge_and_face(const KestGeometry::KestMesh& mesh,
                                                            const KestGeometry::kest_Halfedge& h,
                                                            const KestGeometry::kest_Face& face);
const KestGeometry::kest_Face* common_face_of_face_and_vertex(
    const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face,
    const KestGeometry::kest_Vertex& v);
const KestGeometry::kest_Face* common_face_of_vertex_and_face(
    const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Vertex& v,
    const KestGeometry::kest_Face& face);
// p.face or p.twin.face when q touches it; else, when an edge has a fan, the first face at q
// (q.face, q.twin.face, then q's fan) that is also at p.
const KestGeometry::kest_Face* common_face_of_edges(const KestGeometry::KestMesh& mesh,
                                                    const KestGeometry::kest_Halfedge& p,
                                                    const KestGeometry::kest_Halfedge& q);
// The first face around v that is also at h.
const KestGeometry::kest_Face* common_face_of_vertex_and_edge(
    const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Vertex& v,
    const KestGeometry::kest_Halfedge& h);
const KestGeometry::kest_Face* common_face_of_edge_and_vertex(
    const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Halfedge& h,
    const KestGeometry::kest_Vertex& v);
// The first face around w that is also around s.
const KestGeometry::kest_Face* common_face_of_vertices(const KestGeometry::KestMesh& mesh,
                                                       const KestGeometry::kest_Vertex& s,
                                                       const KestGeometry::kest_Vertex& w);
// --- end of common faces ---

// --- element queries ---
// origin(h) + t * (origin(h.twin) - origin(h)).
KestGeometry::Vec3 point_on_edge(const KestGeometry::kest_Halfedge& h, double t);
// True for convex and flat edges (a nearly flat edge only while the faces do not fold back
// onto each other); false for concave edges, for an edge shorter than 1e-5, for a face
// whose normal runs along the edge and for an open border (no twin).
bool edge_is_convex_or_flat(const KestGeometry::kest_Halfedge& h);
// The net an element touches, `preferred` whenever one of its faces carries it.
int net_at_face(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face,
                int preferred);
int net_at_edge(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Halfedge& h,
                int preferred);
int net_at_vertex(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Vertex& v,
                  int preferred);
// --- end of element queries ---

// --- segment inside a body ---
// The face index of the first hit of a ray from `origin` along `direction` (from distance 0
// on, without limit), none when nothing is hit.
using FirstHitCast = std::function<std::optional<int>(const KestGeometry::Vec3& origin,
                                                      const KestGeometry::Vec3& direction)>;
// Casts rays across the segment a-b from its middle (and, from a length of 1 on, from 0.1
// inside each end): true when enough of them hit a face from behind, so that the points lie
// inside a solid. False below a length of 1e-5.
bool segment_inside_body(const KestGeometry::KestMesh& mesh, const FirstHitCast& cast,
                         const KestGeometry::Vec3& a, const KestGeometry::Vec3& b);
// The same with the first hits of the scene's rays, without a call through FirstHitCast.
bool segment_inside_body(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                         const KestGeometry::Vec3& a, const KestGeometry::Vec3& b);
// --- end of segment inside a body ---

}  // namespace KestElectrics
