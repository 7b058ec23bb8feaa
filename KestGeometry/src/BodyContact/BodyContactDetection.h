#pragma once
// The phases of body contact detection: cylinders first, then planar faces. The driver
// `detect_body_contacts` (BodyContact.h) runs them in this order and finishes the seams.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "KestGeometry/src/Core/CancelFlag.h"

namespace KestGeometry {

class ContactPairTable;
class DequeMesh;
class OuterLoopCache;
class SeamEdgeSet;
struct DequeFace;
struct KestComponent;

// Coaxial opposed cylinders of equal radius are unified, their ends aligned and imprinted
// into each other. 0 done, 1 a pair failed (recorded in m_excluded_surface_pairs), 2 cancelled
// or the end alignment failed. Adds no touching components.
int detect_cylinder_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                             const ContactPairTable& table,
                             const NonContactPairs& separated);

// How the face phase keeps the outer loops of the faces it meets and which candidates it
// passes over, and what that did.
struct PlanarContactChecks {
  bool keep_outer_loops = true;   // false: every outer loop measured where it is read
  bool check_kept_loops = false;  // every kept answer measured again and compared
  std::uint64_t kept = 0;         // answers from kept loops
  std::uint64_t measured = 0;     // answers measured
  std::uint64_t differences = 0;  // kept answers unlike the measure (with check_kept_loops)
  // With kept outer loops, the faces of a plane with this many faces or more are filed by
  // their boxes, and a face meets only those that can be more than far apart from it.
  bool file_candidates = true;
  std::size_t file_from = 64;
  // Every candidate passed over is tested as the walk would have at its turn.
  bool check_passed_over = false;
  std::uint64_t visits = 0;             // candidates met one by one
  std::uint64_t passed_over = 0;        // candidates passed over (with check_passed_over)
  std::uint64_t passed_wrongly = 0;     // of them, ones the walk would have done more with
};

// Facing coplanar faces are imprinted into each other; every touching pair enters both
// components' related_components (when `components` is given; an index outside it throws
// std::out_of_range). 0 done, 1 a pair failed (recorded in m_excluded_face_pairs), 2 cancelled.
int detect_planar_face_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                                const ContactPairTable& table,
                                const NonContactPairs& separated,
                                std::vector<KestComponent>* components,
                                PlanarContactChecks* checks = nullptr);

// The Newell normal of the outer loop points against the stored normal: the face has then
// been moved onto a free-form surface and leaves the contact search. With `kept_loops` the
// normal is read from there.
bool is_loop_orientation_reversed(DequeFace& face, DequeMesh& mesh,
                                  OuterLoopCache* kept_loops = nullptr);

}  // namespace KestGeometry
