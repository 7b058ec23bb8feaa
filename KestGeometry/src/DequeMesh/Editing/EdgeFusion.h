#pragma once
// Fusing an edge onto a vertex at one of its ends, together with a doubled edge beside it.

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// Moves the end of e that is not v (with its partner group) onto v and fuses e with the edge
// next to s (s, its twin, prev, prev's twin, next, next's twin) that then joins the same two
// vertices: both edges go, the remaining twins are joined and the rings leave v. Without such
// an edge it is the edge collapse of e onto v. The low byte of the status is 1 on success.
// Refused without a change (status 0) when e or v is missing or deleted, e has no twin, v is
// not an end of e, e starts and ends at v, or a member of the moved group would leave one of
// its surfaces by more than 0.00099999999.
int fuse_edge_onto_vertex(DequeMesh& mesh, DequeHalfedge* e, DequeVertex* v, DequeHalfedge* s);

}  // namespace KestGeometry
