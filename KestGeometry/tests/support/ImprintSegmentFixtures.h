#pragma once
// Imprint segment fixtures: a lone quad loop, the quad strips of a pin in its bore and two
// stacked pins, with the segment of the strips at angle 0.

#include <vector>

#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace KestGeometryTest {

// Two faces sharing the loop of four points (face 0 along the points, face 1 against them),
// each half-edge twinned. Edge i runs from point i to point i + 1.
struct QuadLoop {
  QuadLoop(KestGeometry::DequeMesh& mesh, const std::vector<Vec3>& points);
  KestGeometry::DequeHalfedge* edge(int i) const { return edges[static_cast<std::size_t>(i)]; }
  KestGeometry::DequeVertex* vertex(int i) const { return vertices[static_cast<std::size_t>(i)]; }

  KestGeometry::DequeFace* face = nullptr;
  std::vector<KestGeometry::DequeHalfedge*> edges;
  std::vector<KestGeometry::DequeVertex*> vertices;
};

// The live half-edge from a to b (within 1e-9) on a cylinder face of `component` whose loop
// centroid lies at a polar angle (0 to 2 pi, about z) strictly between `from` and `to`; null
// if none.
KestGeometry::DequeHalfedge* strip_halfedge(KestGeometry::DequeMesh& mesh, const Vec3& a,
                                            const Vec3& b, int component, double from = 0.0,
                                            double to = 3.141592653589793);
// The half-edge on the generator line through a and b, either way round.
KestGeometry::DequeHalfedge* strip_generator(KestGeometry::DequeMesh& mesh, const Vec3& a,
                                             const Vec3& b, int component, double from = 0.0,
                                             double to = 3.141592653589793);

// A 16-facet pin (r = 1, z 0..10, side 0) in a 16-facet bore (r = 1, z 2..8, side 1); the
// generators at angle 0 on the faces between angle 0 and 2 pi / 16.
struct QuadStrips {
  QuadStrips(double pin_z0 = 0.0, double pin_z1 = 10.0, double bore_z0 = 2.0, double bore_z1 = 8.0);
  // Edge entries at both generators (the frame is the identity: the axial parameter is z).
  KestGeometry::ImprintSegment segment();
  // The same for the generators at angle slot * 2 pi / 16 on the faces of the slot after it.
  KestGeometry::ImprintSegment segment_at(int slot);
  KestGeometry::DequeVertex* pin_top() const;

  KestGeometry::DequeMesh mesh;
  PinInBore ids;
  double heights[4] = {0.0, 0.0, 0.0, 0.0};  // pin z0, z1, bore z0, z1
  KestGeometry::DequeHalfedge* pin_generator = nullptr;
  KestGeometry::DequeHalfedge* bore_generator = nullptr;
};

// Pins of r = 1 at z 0..5 (side 0) and z 5..10 (side 1), 16 facets each.
struct StackedPins {
  StackedPins();
  KestGeometry::ImprintSegment segment();

  KestGeometry::DequeMesh mesh;
  KestGeometry::DequeHalfedge* lower_generator = nullptr;
  KestGeometry::DequeHalfedge* upper_generator = nullptr;
};

// A pin (side 0, z 8.5..10) above a bore (side 1, z 2..8), both of 16 facets, seen at the
// generators at angle 0. The pin's corner at angle 0 is lowered to z 7.9 and its lower rim
// towards angle 2 pi / 16 gets a vertex `touching` over the bore's upper rim chord A-C, at
// `fraction` of it from A and at `height`; so the lower rim of the pin crosses the upper rim
// of the bore next to `touching`. The block's top face has a sliver triangle C, A, X along that
// chord (X 0.005 outside its middle), so each end of the chord has an edge of the sliver that
// runs back over the chord. With `shared_corner` the pin's lower corner at angle 2 pi / 16 is
// C itself, as an earlier imprint at that angle leaves it.
struct SliverRimTouch {
  SliverRimTouch(double fraction, double height, bool shared_corner = false);
  // Spans around both generators, nothing moved.
  KestGeometry::ImprintSegment segment();

  KestGeometry::DequeMesh mesh;
  KestGeometry::DequeHalfedge* pin_generator = nullptr;
  KestGeometry::DequeHalfedge* bore_generator = nullptr;
  KestGeometry::DequeVertex* touching = nullptr;
  KestGeometry::DequeVertex* bore_a = nullptr;  // the chord's end at angle 0
  KestGeometry::DequeVertex* bore_c = nullptr;  // the chord's end at angle 2 pi / 16
};

}  // namespace KestGeometryTest
