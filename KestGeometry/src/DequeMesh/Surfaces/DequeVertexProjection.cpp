// Projection of a part mesh vertex onto an analytic surface. Kept apart from the ring
// queries so that they do not pull in the surface projections.

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

void DequeVertex::project_onto_surface(const AnalyticalSurfaceData& surface) {
  position = surface.project_point(position);
}

}  // namespace KestGeometry
