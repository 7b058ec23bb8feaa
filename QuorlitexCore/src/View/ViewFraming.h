#pragma once
// Ties the session's view state to the 3D view: new cutting planes for the current visibility
// state, the box of what a visibility state shows, and a camera that frames a box.

#include <set>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class ElectricNet;
class ElectricEntityAccess;
}

namespace QuorlitexCore {

class Session;
class VisibilityState;
struct CuttingPlaneSnapshot;

// The current visibility state with these cutting planes; everything else stays.
void set_cutting_plane_state(Session& session, const CuttingPlaneSnapshot& snapshot);

// The stored boxes of the visible components and the virtual nets of the visible nets; the
// cube from -1 to 1 when nothing adds to it. Indices outside their lists are skipped.
KestMath::BoundingBox compute_entities_bounding_box(const KestGeometry::KestMesh& mesh,
                                                    const std::vector<KestElectrics::ElectricNet>& nets,
                                                    const VisibilityState& state);

// The box of the entities' own geometry, whichever of it they have: their components, their
// global B-reps, their faces of the combined mesh and their virtual nets. Ids that name no
// entity are skipped; empty (not the cube) when nothing adds to it.
KestMath::BoundingBox compute_entity_geometry_bounding_box(const KestGeometry::KestMesh& mesh,
                                                           const KestElectrics::ElectricEntityAccess& nets,
                                                           const std::set<int>& ids);

// A camera looking from the positive octant at the box's centre, turned towards its largest
// faces, far enough back for the vertical field of view (degrees) to hold the box.
CameraState camera_state_for_bounding_box(const KestMath::BoundingBox& box, double field_of_view);

}  // namespace QuorlitexCore
