#pragma once
// The geometry a part was imported with: the points, triangles and analytic surfaces of one
// solid body. The part's editable mesh is (re)built from it.

#include <array>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

struct SolidBody;

struct SourceTriangle {
  std::array<int, 3> vertices{-1, -1, -1};  // indices into the points
  double area = 0.0;
  int tag = -1;
  int reserved = -1;
  int zero = 0;
  int part = -1;
  int surface = -1;  // id of the triangle's surface record
  SurfaceType type = Unset;
  Vec3 normal;
};

struct PartSourceMesh {
  std::string name;
  std::vector<Vec3> points;
  std::vector<SourceTriangle> triangles;
  std::vector<AnalyticalSurfaceData> surfaces;
};

// Converts one solid body into `out` (expected empty). False when the body has no surfaces
// (`out` unchanged) or a triangle names a surface that does not exist (`out` then holds what
// was converted so far); a triangle with a vertex index outside the body's vertices fails
// the same way.
bool convert_body_to_part_source(const SolidBody& body, int part_index, int part_tag,
                                 PartSourceMesh& out);

}  // namespace KestGeometry
