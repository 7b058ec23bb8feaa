#pragma once
// A plate whose top face holds the imprints of the unit boxes glued onto it, for the tests of
// the loops a board face keeps between imprints.

#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"

namespace KestGeometryTest {

// The live face of a component facing along `normal`; null when it has none.
KestGeometry::DequeFace* face_facing(KestGeometry::DequeMesh& mesh, int component,
                                     const KestGeometry::Vec3& normal);

// A 20 x 20 plate (top at z = 0) with the bottoms of 20 unit boxes imprinted into its top: 20
// holes, the unit squares at (1 + 2i, 1 + 2j), eight to a row; `more` bodies are built after
// them and not imprinted. `frame` is the one the top's loops are projected in.
struct HoledPlate {
  KestGeometry::DequeMesh mesh;
  KestGeometry::DequeFace* top = nullptr;
  KestGeometry::PairFrame frame;
  bool imprinted = true;

  explicit HoledPlate(const std::vector<LoopSolid>& more = {});
  KestGeometry::PlanarBox outer_box() const;
  // The outer-loop vertex at (x, y); null when there is none.
  KestGeometry::DequeVertex* outer_corner(double x, double y) const;
  // Every vertex moved up by z (off the lines of the position cells).
  void lift(double z);
  // A planar loop through `corners` at height z added to the top as a hole.
  KestGeometry::DequeHalfedge* add_hole(const std::vector<KestMath::Vec2d>& corners, double z);
};

}  // namespace KestGeometryTest
