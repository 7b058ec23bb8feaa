#include "KestGeometry/src/Core/KestMesh.h"

namespace KestGeometry {

void KestMesh::retriangulate_faces() {
  if (m_current_state <= 2) return;
  for (std::size_t i = 0; i < m_faces.size(); ++i) {
    std::vector<kest_Triangle> triangles;
    if (triangulate_compact_face(static_cast<int>(i), triangles) == 0) {
      m_faces[i].triangles = std::move(triangles);
    } else {
      m_faces[i].triangles.clear();
    }
  }
}

}  // namespace KestGeometry
