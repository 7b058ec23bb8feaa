#pragma once
// Geometric tests shared by the repair modules that move, merge and split vertices.

#include <optional>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

// Unit Newell normal of h's face loop with h's origin vertex placed at S; when the Newell sum
// is exactly zero, the cross product of the corners after h taken from S.
Vec3 loop_normal_with_moved_origin(const DequeHalfedge& h, const Vec3& S);
// The face of h keeps facing the same way (dot above 0.001) when h's origin moves to S; false
// when either normal is not a unit vector.
bool move_keeps_face_orientation(const DequeHalfedge& h, const Vec3& S);

// The triangle's two shortest edges, normalised, are parallel (or a point repeats).
bool is_degenerate_triangle(const Vec3& P, const Vec3& Q, const Vec3& R);
// Foot of S on the segment P -> E; none when it falls outside.
std::optional<Vec3> project_onto_segment(const Vec3& P, const Vec3& E, const Vec3& S);
// S lies close to its foot F, seen from the tip T.
bool is_close_projection(const Vec3& S, const Vec3& T, const Vec3& F);
// Where A and B, on faces with normals nA and nB, should meet.
Vec3 blended_merge_point(const Vec3& A, const Vec3& nA, const Vec3& B, const Vec3& nB);

class MeshRepairContext;
// The point where the longer edge of the spike earlier (X -> T), later (T -> Y) is split and
// the far vertex of the shorter edge placed; none when that vertex does not project closely
// onto the longer edge.
std::optional<Vec3> zip_split_point(const DequeHalfedge& earlier, const DequeHalfedge& later,
                                    MeshRepairContext& context);

}  // namespace KestGeometry
