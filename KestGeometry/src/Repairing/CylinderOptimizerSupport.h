#pragma once
// Small lookups shared by the passes of the cylinder optimisation.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

// The index of `surface` in the mesh (its own index when that names it).
inline int surface_index_of(const DequeMesh& mesh, const BrepSurfaceData& surface) {
  if (mesh.surface_at(surface.index) == &surface) return surface.index;
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (&mesh.m_surfaces[i] == &surface) return static_cast<int>(i);
  }
  return -1;
}

// The frame of surface `s`; a placeholder (status 3) is stored when it has none.
inline SurfaceFrame& frame_lookup(DequeMesh& mesh, int s) { return mesh.m_surface_frames[s]; }

// Surface index of the face across h; -1 without one.
inline int surface_across(const DequeHalfedge* h) {
  return h != nullptr && h->face_across() != nullptr ? h->face_across()->surface : -1;
}

}  // namespace KestGeometry
