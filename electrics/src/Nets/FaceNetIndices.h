#pragma once
// Writes the face net indices of a net list into the mesh: every face -1, then each net's
// index into the faces of its elements (a later net wins). Faces outside the mesh are skipped.

#include <vector>

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class ElectricNet;

void write_face_net_indices(KestGeometry::KestMesh& mesh, const std::vector<ElectricNet>& nets);

}  // namespace KestElectrics
