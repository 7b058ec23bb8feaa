#include <string>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/logging/Logger.h"

namespace KestGeometry {

int KestMesh::triangulate_compact_face(int face_index,
                                       std::vector<kest_Triangle>& triangles) const {
  int failed_attempts = 0;
  return triangulate_in_attempts(
      [this, face_index](MonotoneTriangulator& triangulator, double angle) {
        triangulator.load_compact_face(*this, face_index, angle);
      },
      triangles, failed_attempts);
}

std::vector<int> KestMesh::retriangulate_faces() {
  std::vector<int> failed;
  if (m_current_state <= 2) return failed;
  std::vector<kest_Triangle> triangles;
  for (std::size_t i = 0; i < m_faces.size(); ++i) {
    kest_Face& face = m_faces[i];
    const int result = triangulate_compact_face(static_cast<int>(i), triangles);
    if (result == 0) {
      face.triangles = std::move(triangles);
      triangles = {};
      continue;
    }
    // Keep what the face had: a face without triangles would vanish from every scene.
    failed.push_back(static_cast<int>(i));
    KestUtil::get_logger()->log_debug(
        L"TriangulationWarnings",
        L" WARNING! Triangulation of face " + std::to_wstring(face.id) + L" of part " +
            std::to_wstring(face.part) + L" failed (result " + std::to_wstring(result) +
            L"), its stored triangles are kept!",
        true);
  }
  return failed;
}

}  // namespace KestGeometry
