#pragma once
// The phases of body contact detection: cylinders first, then planar faces. The driver
// `detect_body_contacts` (BodyContact.h) runs them in this order and finishes the seams.

#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "KestGeometry/src/Core/CancelFlag.h"

namespace KestGeometry {

class ContactPairTable;
class DequeMesh;
class SeamEdgeSet;
struct DequeFace;
struct KestComponent;

// Coaxial opposed cylinders of equal radius are unified, their ends aligned and imprinted
// into each other. 0 done, 1 a pair failed (recorded in m_excluded_surface_pairs), 2 cancelled
// or the end alignment failed. Adds no touching components.
int detect_cylinder_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                             const ContactPairTable& table,
                             const NonContactPairs& separated);

// Facing coplanar faces are imprinted into each other; every touching pair enters both
// components' related_components (when `components` is given; an index outside it throws
// std::out_of_range). 0 done, 1 a pair failed (recorded in m_excluded_face_pairs), 2 cancelled.
int detect_planar_face_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                                const ContactPairTable& table,
                                const NonContactPairs& separated,
                                std::vector<KestComponent>* components);

// The Newell normal of the outer loop points against the stored normal: the face has then
// been moved onto a free-form surface and leaves the contact search.
bool is_loop_orientation_reversed(DequeFace& face, DequeMesh& mesh);

}  // namespace KestGeometry
