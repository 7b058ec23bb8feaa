#pragma once
// A large cylinder whose caps keep every corner small, for sessions of up to millions of
// triangles.

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// A strip-capped cylinder of height 2 and about `triangles` triangles whose mantle facets are
// 0.0025 wide at every size (radius 1 at 10^4 triangles, growing with the segment count), so
// that no edge is shorter than the pre-processing's short-edge limit.
inline TestSolid make_session_cylinder(int triangles) {
  const int segments = triangles / 4 + 1;
  return make_strip_capped_cylinder(segments / 2501.0 > 1.0 ? segments / 2501.0 : 1.0, 2.0,
                                    segments);
}

}  // namespace KestGeometryTest
