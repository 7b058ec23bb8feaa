// The part pre-processing run on its own, as after a session was loaded.

#include <limits>

#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

bool KestMesh::preprocess_parts(CancelFlag cancel, int /*reserved*/) {
  const bool done = KestGeometry::preprocess_parts(*this, cancel).has_value();
  if (is_cancelled(cancel)) return false;
  // Every part, whichever import made it.
  report_unprocessed_parts(cancel, std::numeric_limits<int>::min());
  return done;
}

}  // namespace KestGeometry
