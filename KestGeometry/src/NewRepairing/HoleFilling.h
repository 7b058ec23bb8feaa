#pragma once
// Closing a hole: a twin loop facing into the hole becomes one face on a new free-form
// surface, which is cut into the chosen triangles by diagonals.

#include <array>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/EdgeKey.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"

namespace KestGeometry {

// Gives every boundary half-edge a face-less twin and links the twins into the loop that
// runs against them; the first twin, or null (nothing changed) for an empty list or one with
// a half-edge that has a twin already or no target.
DequeHalfedge* add_twin_loop(MeshRepairContext& context, const std::vector<DequeHalfedge*>& loop);
// A new face for the face-less loop of h, on a new free-form surface with normal N, with the
// attributes of the face across h.
DequeFace* add_loop_face(MeshRepairContext& context, DequeHalfedge* h, const Vec3& N);
// Makes the loop of h one face and cuts it into the triangles (vertex ids); false when a
// diagonal cannot be found.
bool fill_loop_with_triangles(MeshRepairContext& context, DequeHalfedge* h, const Vec3& N,
                              const std::vector<std::array<int, 3>>& triangles);
// Adds the missing edges of the triangle as diagonals of the faces at its smaller vertex;
// `edges` holds the vertex pairs already joined.
bool insert_triangle_by_diagonals(MeshRepairContext& context, const std::array<int, 3>& triangle,
                                  std::set<EdgeKey>& edges);

}  // namespace KestGeometry
