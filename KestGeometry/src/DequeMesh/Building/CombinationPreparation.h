// The last clean-up of a part's working copy before its faces join the combined mesh.
#pragma once

namespace KestGeometry {

class DequeMesh;

// Orphan faces and short edges go, the cylinders are prepared, two-edge faces go (their
// outer twins join) and the mesh is consolidated: 0 done; 1 the cylinder surface check
// failed; -1 a collapse, a later cylinder pass or the consolidation failed.
int prepare_for_combination(DequeMesh& mesh);

// Listed cylinders go free-form, every cylinder is checked, framed and taken through the
// region, level, generator and tiny-triangle passes: 0 done; 1 the surface check failed;
// -1 a later pass failed.
int prepare_cylinder_surfaces(DequeMesh& mesh);
// Faces of two half-edges go; the outer twins of their half-edges become each other's twins.
void remove_two_edge_faces(DequeMesh& mesh);

}  // namespace KestGeometry
