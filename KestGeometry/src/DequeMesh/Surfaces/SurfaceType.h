#pragma once

namespace KestGeometry {

// Kind of an analytic surface. The values are fixed: files and the surface legend use them.
enum SurfaceType : int {
  Unset = 0,
  Plane = 1,
  Cylinder = 2,
  Cone = 3,
  Sphere = 4,
  Torus = 5,
  Freeform = 6,
};

}  // namespace KestGeometry
