#pragma once
// Pins in bored blocks for the cylinder pair tests: both cylinders around the z axis with
// `facets` flat facets, built into one mesh with the pin as component 0 and the block as
// component 1.

#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"

namespace KestGeometryTest {

// Block [-3, 3] x [-3, 3] x [z0, z1] around the bore; the bore's walls lie on one cylinder
// surface (not reversed: the material is outside). Faces: 0 top, 1 bottom, 2..5 outer walls,
// then the bore walls, wall i between the angles 2 pi i / facets and 2 pi (i + 1) / facets.
LoopSolid make_bored_block(int facets, double radius, double z0, double z1);
// Pin of `radius` from z0 to z1 (mantle faces first, then bottom and top cap); its mantle
// is a reversed cylinder.
LoopSolid make_pin(int facets, double radius, double z0, double z1);

// Splits every four-corner face on `surface` into two triangles along the diagonal from its
// first corner, as a tessellator leaves a faceted mantle. Every rim vertex then ends a
// generator beside a diagonal, which makes it an end point of the cylinder's boundary.
void split_quads(LoopSolid& solid, int surface);

struct PinInBore {
  int pin_mantle = -1;  // surface index of the pin's mantle
  int bore = -1;        // surface index of the bore
};

// The pin (component 0) and the block (component 1) built into the empty mesh.
PinInBore build_pin_in_bore(const LoopSolid& pin, const LoopSolid& block,
                            KestGeometry::DequeMesh& mesh);

// Makes every live face of the pin's mantle and the bore face with the same corners partners,
// their edges related and their corners partner vertices, as a finished imprint leaves them.
// Returns the number of pairs linked.
int link_pin_to_bore(KestGeometry::DequeMesh& mesh, const PinInBore& ids);

}  // namespace KestGeometryTest
