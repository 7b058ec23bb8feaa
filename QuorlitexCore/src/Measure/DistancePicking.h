#pragma once
// Turns one pick of the 3D view (a world point and the face group under the mouse) into a
// measuring selection for the tool's mode: points snap to nearby corners and edges, edges
// are found near the point, planes must be plane face groups. Tolerances are measured on the
// screen (normalised device units), so they hold at every zoom.

#include <set>
#include <vector>

#include "QuorlitexCore/src/Measure/DistanceSelection.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore {

class ActiveSession;
class LegacyCameraAccess;

// What a pick reads: the session mesh, the current domain's nets and the camera.
struct DistancePickContext {
  const KestGeometry::KestMesh& mesh;
  const std::vector<KestElectrics::ElectricNet>& nets;
  KestMath::Matrix4x4 view_projection;  // row-major
  KestMath::Vec3Prototype<double> up;   // the camera's up vector
};

DistancePickContext distance_pick_context(const ActiveSession& session, const LegacyCameraAccess& camera);

// The world length of `ndc` normalised-device units (vertical) at p; 0 when the camera's up
// vector does not move p on the screen.
double distance_pick_world_length(const DistancePickContext& context, const KestMath::Vec3Prototype<double>& p,
                                  double ndc);

DistanceSelection selection_from_pick(const DistancePickContext& context, const KestMath::Vec3Prototype<double>& point,
                                      int global_brep, int mode, bool raw);
KestMath::Vec3Prototype<double> snap_point(const DistancePickContext& context,
                                           const KestMath::Vec3Prototype<double>& point, int global_brep);
// A SelectedEdge, a SelectedLine (as_line) or None.
DistanceSelection pick_edge(const DistancePickContext& context, const KestMath::Vec3Prototype<double>& point,
                            int global_brep, bool as_line);
DistanceSelection plane_selection(const DistancePickContext& context, int global_brep);

}  // namespace QuorlitexCore
