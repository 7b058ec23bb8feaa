#pragma once
// Ties the session's view state to the 3D view: new cutting planes for the current visibility
// state, the box of what a visibility state shows, and a camera that frames a box.

#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class ElectricNet;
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

// A camera looking from the positive octant at the box's centre, turned towards its largest
// faces, far enough back for the vertical field of view (degrees) to hold the box.
CameraState camera_state_for_bounding_box(const KestMath::BoundingBox& box, double field_of_view);

}  // namespace QuorlitexCore
