#pragma once
// The newer repair of one part mesh and the validator of a repaired mesh.

namespace KestGeometry {

class DequeMesh;

namespace MeshRepair {

// Acts only in mesh state 0 and sets state 1 on success; 0 on success (or when the mesh was
// not in state 0), otherwise the negative code of the failed stage.
int kestPart_repair_body(DequeMesh& mesh);

// True when every element check of a repaired mesh passes.
bool validate_state1(const DequeMesh& mesh, bool check_vertex_rings, bool check_surface_faces);

}  // namespace MeshRepair
}  // namespace KestGeometry
