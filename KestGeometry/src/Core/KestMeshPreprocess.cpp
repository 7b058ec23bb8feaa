// The part pre-processing run on its own, and the refresh of a mesh after a session was loaded.

#include <cstddef>
#include <limits>

#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

namespace {

// Part meshes of fewer faces are renamed on the calling thread only.
constexpr std::size_t kRenamedFacesSideBySide = std::size_t{1} << 16;

}  // namespace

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
    KestUtil::BlockDeque<DequeFace>& faces = m_parts[i].mesh.m_faces;
    // Each face writes its own record: a large mesh shares them out.
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(faces.size()), 16384,
                          faces.size() >= kRenamedFacesSideBySide, [&](std::ptrdiff_t k) {
                            faces[static_cast<std::size_t>(k)].part = static_cast<int>(i);
                          });
  }
}

}  // namespace KestGeometry
