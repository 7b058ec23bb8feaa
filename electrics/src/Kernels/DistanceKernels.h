#pragma once
// Closest points between points, segments, infinite lines, mesh edges and cylinders.
//
// End snapping: a closest point less than 0.01 along a segment from one of its ends becomes
// that end; on a mesh edge the touched element is then that end's vertex instead of the edge.
// Touched elements are encoded primitives: the vertex id, or the half-edge id plus the
// mesh's vertex count.

#include <optional>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {

// --- points, segments and lines ---
// Distance from x to its closest point y on p0-p1 (p0 for a zero-length segment).
double point_segment_closest_point(const KestGeometry::Vec3& x, const KestGeometry::Vec3& p0,
                                   const KestGeometry::Vec3& p1, KestGeometry::Vec3& y);
// Distance from x to its foot y on the line through p0 and p1 (p0 when they coincide).
double point_line_closest_point(const KestGeometry::Vec3& x, const KestGeometry::Vec3& p0,
                                const KestGeometry::Vec3& p1, KestGeometry::Vec3& y);
// Both points snapped. When q0 = q1, a is the closest point of the segment to q0.
double segment_segment_closest_points(const KestGeometry::Vec3& p0, const KestGeometry::Vec3& p1,
                                      const KestGeometry::Vec3& q0, const KestGeometry::Vec3& q1,
                                      KestGeometry::Vec3& a, KestGeometry::Vec3& b);
// a snapped on the segment p0-p1, b anywhere on the line through q0 and q1. When q0 = q1, b
// is q0 and a its closest point on the segment.
double segment_line_closest_points(const KestGeometry::Vec3& p0, const KestGeometry::Vec3& p1,
                                   const KestGeometry::Vec3& q0, const KestGeometry::Vec3& q1,
                                   KestGeometry::Vec3& a, KestGeometry::Vec3& b);
// Neither point clamped nor snapped. For parallel lines a is p0. A second line through a
// single point (q0 = q1) gives b = q0 and a its projection.
double line_line_closest_points(const KestGeometry::Vec3& p0, const KestGeometry::Vec3& p1,
                                const KestGeometry::Vec3& q0, const KestGeometry::Vec3& q1,
                                KestGeometry::Vec3& a, KestGeometry::Vec3& b);
// --- end of points, segments and lines ---

// --- mesh edges ---
// The end of h: its twin's origin; on an open border, where the twin is missing or has no
// origin (the border of a virtual-net cover), the next half-edge's.
const KestGeometry::kest_Vertex& end_vertex(const KestGeometry::kest_Halfedge& h);
// Squared distance from x to its closest point y on the edge of h; `element` (when given)
// receives the start or end vertex, or the edge.
double point_edge_closest_point(const KestGeometry::KestMesh& mesh, const KestGeometry::Vec3& x,
                                const KestGeometry::kest_Halfedge& h, KestGeometry::Vec3& y,
                                EncodedPrimitive* element = nullptr);
double segment_edge_closest_points(const KestGeometry::KestMesh& mesh,
                                   const KestGeometry::Vec3& p0, const KestGeometry::Vec3& p1,
                                   const KestGeometry::kest_Halfedge& h, KestGeometry::Vec3& a,
                                   KestGeometry::Vec3& b, EncodedPrimitive& element_b);
double edge_edge_closest_points(const KestGeometry::KestMesh& mesh,
                                const KestGeometry::kest_Halfedge& h,
                                const KestGeometry::kest_Halfedge& k, KestGeometry::Vec3& a,
                                EncodedPrimitive& element_a, KestGeometry::Vec3& b,
                                EncodedPrimitive& element_b);
// One mesh edge as edge_edge_closest_points reads it, for callers that pair each edge with
// many others: its ends, p1 - p0 with its squared length and length, and the primitives of
// its start, its end and itself.
struct KernelEdge {
  KestGeometry::Vec3 p0, p1, u;
  double squared_length = 0.0;
  double length = 0.0;
  EncodedPrimitive start = 0, end = 0, inside = 0;
};
KernelEdge kernel_edge(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Halfedge& h);
// edge_edge_closest_points of the two half-edges the records were made from, bit for bit.
double edge_edge_closest_points(const KernelEdge& h, const KernelEdge& k, KestGeometry::Vec3& a,
                                EncodedPrimitive& element_a, KestGeometry::Vec3& b,
                                EncodedPrimitive& element_b);
// The edge of h is flat or convex: false for an edge shorter than 1e-5 and for a concave
// fold (the twin's normal leans into h's face by more than 0.01, or folds back with
// opposed normals); true without a twin.
bool edge_is_sharp(const KestGeometry::kest_Halfedge& h);
// f when g is f or g's partner is f; otherwise none.
const KestGeometry::kest_Face* face_or_partner(const KestGeometry::KestMesh& mesh,
                                               const KestGeometry::kest_Face& f,
                                               const KestGeometry::kest_Face& g);
// --- end of mesh edges ---

// --- cylinders ---
// The point of the cylinder's surface closest to x. A point on the axis has no radial
// direction of its own; it is moved along a fixed direction perpendicular to the axis.
KestGeometry::Vec3 closest_point_on_cylinder(const KestGeometry::Vec3& x,
                                             const KestGeometry::BrepSurfaceData& cylinder);
// The two surface points facing each other across the line that joins the feet of x on A's
// axis and of z on B's axis. Nothing is written when the feet lie within 1e-5.
void cylinder_cylinder_connection(const KestGeometry::BrepSurfaceData& cylinder_a,
                                  const KestGeometry::Vec3& x, KestGeometry::Vec3& a,
                                  const KestGeometry::BrepSurfaceData& cylinder_b,
                                  const KestGeometry::Vec3& z, KestGeometry::Vec3& b);
// --- end of cylinders ---

}  // namespace KestElectrics
