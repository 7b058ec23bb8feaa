// The part pre-processing run on its own, and the refresh of a mesh after a session was loaded.

#include <limits>

#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

bool KestMesh::preprocess_parts(CancelFlag cancel, int /*reserved*/) {
  const bool done = KestGeometry::preprocess_parts_unkept(*this, cancel);
  if (is_cancelled(cancel)) return false;
  // Every part, whichever import made it.
  report_unprocessed_parts(cancel, std::numeric_limits<int>::min());
  return done;
}

void KestMesh::refresh_after_load(CancelFlag cancel, int reserved) {
  preprocess_parts(cancel, reserved);
  recompute_bounding_box();
  // The records of every part's own mesh name that part.
  for (std::size_t i = 0; i < m_parts.size(); ++i) {
    for (BrepSurfaceData& surface : m_parts[i].mesh.m_surfaces) surface.part = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < m_parts.size(); ++i) {
    for (DequeFace& face : m_parts[i].mesh.m_faces) face.part = static_cast<int>(i);
  }
}

}  // namespace KestGeometry
