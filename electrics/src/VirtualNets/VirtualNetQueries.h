#pragma once
// Geometric questions asked of a virtual net: its position, segment hits against its plane
// polygon or one face of its mesh, containment in the plane polygon, and closest points.
// The closest-point queries of the solid kinds run two OpenMP loops over the net's mesh and
// need a built ray tracer; they only read the net, so several may run at once while nobody
// edits it.

#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace KestElectrics {

// Point of segment ab closest to x; a for a segment of length 0.
Vec3 closest_point_on_segment(const Vec3& a, const Vec3& b, const Vec3& x);
// Where ab crosses the plane through p with normal m. False when |(b - a).m| < 1e-4 (the
// unnormalised edge vector, so a short edge counts as parallel) or the crossing lies
// outside the segment; `out` is then untouched.
bool segment_plane_intersection(const Vec3& a, const Vec3& b, const Vec3& p, const Vec3& m,
                                Vec3& out);
// x - m ((x - p).m) for a unit normal m.
Vec3 project_point_to_plane(const Vec3& x, const Vec3& p, const Vec3& m);

// origin + offset * direction: the position of a point or object net.
Vec3 point_position(const ElectricNetVirtualNet& net);
// x lies inside or on the boundary of the convex, counter-clockwise plane polygon. False
// with fewer than three corners and for a point with a non-finite coordinate.
bool plane_contains(const ElectricNetVirtualNet& net, const Vec3& x);
// Segment ab crosses the plane inside the polygon (an end on the plane counts). A segment
// within the plane (|u.n| < 1e-4) or of length 0 never hits.
bool plane_hit(const ElectricNetVirtualNet& net, const Vec3& a, const Vec3& b);
// Segment ab crosses the plane of mesh face `face_index` at a point the ray tracer confirms
// on that face (tolerance 0.01). False for an index outside the mesh.
bool face_hit(const ElectricNetVirtualNet& net, const Vec3& a, const Vec3& b, int face_index);
// Projection of x onto the plane through the first polygon corner; x itself for an empty
// polygon (callers check the polygon first).
Vec3 project_to_plane(const ElectricNetVirtualNet& net, const Vec3& x);

// Point y of the net closest to x and the squared distance. False for an unset net, a plane
// without corners and a solid net without vertices (outputs untouched). Among equal
// distances the first candidate in mesh order wins (edges by half-edge index, then faces),
// whatever the number of threads.
bool closest_point(const ElectricNetVirtualNet& net, const Vec3& x, Vec3& y, double& squared_distance);
// For a point net: y its position and z the point of `other` closest to y. Nothing is
// written for any other kind of `net`; z stays untouched when `other` has no candidate.
void closest_points_to_virtual_net(const ElectricNetVirtualNet& net,
                                   const ElectricNetVirtualNet& other, Vec3& y, Vec3& z);

}  // namespace KestElectrics
