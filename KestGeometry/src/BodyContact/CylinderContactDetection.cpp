// The surface phase of body contact detection: coaxial cylinders of touching bodies.

#include <map>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/BodyContactDetection.h"
#include "KestGeometry/src/BodyContact/CylinderContactImprint.h"
#include "KestGeometry/src/BodyContact/CylinderEndAlignment.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// The face with the smallest id of the surface; null when it has none.
const DequeFace* first_face(const BrepSurfaceData& surface, const DequeMesh& mesh) {
  return surface.faces.empty() ? nullptr : mesh.face_at(*surface.faces.begin());
}

}  // namespace

int detect_cylinder_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                             const ContactPairTable& table,
                             const NonContactPairs& separated) {
  mesh.m_aligned_vertex_pairs.clear();
  CylinderPairTable pairs(mesh);
  pairs.unify_groups();
  if (!align_cylinder_ends(cancel, pairs, mesh, separated)) return 2;
  while (pairs.has_entries()) {
    const auto next = pairs.pop_pair();
    if (!next) break;
    if (is_cancelled(cancel)) return 2;
    const auto [a, b] = *next;
    BrepSurfaceData* A = mesh.surface_at(a);
    BrepSurfaceData* B = mesh.surface_at(b);
    if (A != nullptr && B != nullptr && CylinderPairTable::cylinders_may_touch(*A, *B, mesh, separated)) {
      // The pair test has seen a face on both sides.
      const DequeFace* fa = first_face(*A, mesh);
      const DequeFace* fb = first_face(*B, mesh);
      const bool keep_partner_faces = fa->attribute != 0 && fb->attribute != 0 &&
                                      !table.is_exempt(*fa, *fb);
      if (!imprint_cylinder_pair(*A, *B, keep_partner_faces, mesh, seams, pairs)) {
        mesh.m_excluded_surface_pairs[a].insert(b);
        return 1;
      }
    }
    pairs.erase_pair(a, b);
  }
  return 0;
}

}  // namespace KestGeometry
