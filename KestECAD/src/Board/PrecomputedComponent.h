#pragma once
// Reads a pre-computed ECAD component file (.qxe) into a mesh.

#include <string>

namespace KestGeometry {
class KestMesh;
}

namespace KestECAD {

// False on any failure. The reader of this file format is not part of this build: every file
// fails to load and the mesh is left as it was.
bool load_precomputed_component(KestGeometry::KestMesh& mesh, const std::wstring& path, bool as_session_element);

}  // namespace KestECAD
