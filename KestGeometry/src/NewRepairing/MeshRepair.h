#pragma once
// The newer repair of one part mesh and the validator of a repaired mesh.

#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"

namespace KestGeometry {

class DequeMesh;

namespace MeshRepair {

// Acts only in mesh state 0 and sets state 1 on success; 0 on success (or when the mesh was
// not in state 0), otherwise the negative code of the failed stage.
int kestPart_repair_body(DequeMesh& mesh);

}  // namespace MeshRepair
}  // namespace KestGeometry
