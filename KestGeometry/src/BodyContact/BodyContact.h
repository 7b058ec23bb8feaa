#pragma once
// Contact detection between touching bodies of the combined part mesh, and the replacement
// geometry of special parts (convex parts, screws and springs). Declarations only: the
// combined-mesh build and the special-part step call these.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CancelFlag.h"
#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
class KestMesh;
class KestPart;
struct DequeFace;
struct KestComponent;

// ---------------------------------------------------------------------------------------
// Body contact

// Which touching face pairs form a closed joint although both faces are insulating: faces
// of cemented components, and plane faces under the head of a rivet. Built per detection
// attempt from the combined mesh and the session mesh.
class ContactPairTable {
 public:
  std::map<int, std::set<int>> cemented;  // component -> components cemented to it; symmetric
  std::set<int> rivet_head_surfaces;      // surfaces of the combined mesh under a rivet head

  ContactPairTable(const DequeMesh& combined, const KestMesh& mesh);

  // B's component is cemented to A's, or either face lies on a rivet head surface.
  bool is_exempt(const DequeFace& a, const DequeFace& b) const;
};

// Finds touching bodies in the combined mesh and imprints the contact regions: cylinders
// first, then planar faces, then the seams are finished. `separated` answers which component
// pairs need no test; `components` (may be null) receives the touching components
// of planar contacts in related_components. 0 done, 1 conflict (the pair is recorded in the
// mesh: rebuild it into the same object with release_editing_data and call again), 2
// cancelled, a preparation step failed or a step threw (logged on "KestGeometry").
int detect_body_contacts(CancelFlag cancel, DequeMesh& combined, const ContactPairTable& table,
                         const NonContactPairs& separated,
                         std::vector<KestComponent>* components);

// ---------------------------------------------------------------------------------------
// Special parts

struct RotationAxis {
  KestMath::Vec3d point;      // a point on the axis
  KestMath::Vec3d direction;  // unit direction; its sign carries no meaning
  bool found = false;         // false: no acceptable axis
};

// Finds the axis about which a part mesh is rotationally symmetric.
class RotationAxisFinder {
 public:
  virtual ~RotationAxisFinder();
  virtual RotationAxis find(const DequeMesh& mesh);
};

// Writes simple closed solids into an empty part mesh.
class DequeMeshCreator {
 public:
  virtual ~DequeMeshCreator();
  // Body of revolution of the closed profile of (distance from the axis, position along it)
  // points about origin + t * axis, with the frame (u, v, axis). False for fewer than two
  // profile points or when the result fails its check.
  virtual bool create_body_of_revolution(const std::vector<KestMath::Vec2d>& profile,
                                         const KestMath::Vec3d& origin, const KestMath::Vec3d& axis,
                                         const KestMath::Vec3d& u, const KestMath::Vec3d& v,
                                         int part_id, DequeMesh& mesh);
  // Prism over the polygon with holes in the plane z = base_height; (top face, bottom face).
  virtual std::pair<DequeFace*, DequeFace*> create_prism(
      const std::vector<KestMath::Vec2d>& outer,
      const std::vector<std::vector<KestMath::Vec2d>>& holes, double base_height, double thickness,
      int cti_value, DequeMesh& mesh, bool pair_faces);
  // Flat double-sided polygon with holes in the plane z = base_height; (top, bottom).
  virtual std::pair<DequeFace*, DequeFace*> create_flat_polygon(
      const std::vector<KestMath::Vec2d>& outer,
      const std::vector<std::vector<KestMath::Vec2d>>& holes, double base_height, int cti_value,
      DequeMesh& mesh);
};

// Replaces the working mesh by the convex hull of the part's vertices; up to six attempts.
// True when an attempt succeeded; false when none did or `cancel` asked to stop.
bool replace_convex_geometry(const KestPart& part, DequeMesh& working,
                             const std::function<bool()>& cancel);

// Builds a body of revolution of the part's radial profile into the working mesh. Takes
// both objects and destroys them before returning. True when the working mesh holds the
// replacement.
bool replace_screw_or_spring_geometry(const KestPart& part, DequeMesh& working,
                                      std::unique_ptr<RotationAxisFinder> finder,
                                      std::unique_ptr<DequeMeshCreator> creator);

}  // namespace KestGeometry
