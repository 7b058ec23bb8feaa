#pragma once
// Records the board builder hands to the polygon operator and the side-wall builder. The
// operator only reads them.

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {
class AnalyticalSurfaceData;
}

namespace KestECAD {

// A closed contour: the last point repeats the first. Islands run clockwise, holes
// counter-clockwise. The first int of segment_tags[j + 1] tags the segment from point j to j + 1.
struct ContourRecord {
  std::vector<KestMath::Vec2d> points;
  std::vector<std::pair<std::int32_t, std::int32_t>> segment_tags;
  std::uint32_t tag = 0;
  std::uint32_t tag2 = 0;
};

// An outer contour with its holes; a negative polygon is subtracted.
struct PolygonRecord {
  const ContourRecord* outer = nullptr;
  std::vector<const ContourRecord*> holes;
  bool negative = false;
};

// The fields of one board layer read by the face output and the side-wall builder.
struct BoardLayerRecord {
  double thickness = 0.0;
  std::int32_t top_tag = 0;
  std::int32_t bottom_tag = 0;
  std::int32_t attr_a = 0;
  std::int32_t attr_b = 0;
  KestMath::Vec3d top_vector{0.0, 0.0, 0.0};
  KestMath::Vec3d bottom_vector{0.0, 0.0, 0.0};
  std::int32_t side_tag = 0;
  KestMath::Vec3d side_vector{0.0, 0.0, 0.0};
};

// Surface geometry of one input segment's side wall: a plane (type 1) or a cylinder (type 2).
struct SurfaceGeometry {
  int type = 1;
  KestMath::Vec3d origin{0.0, 0.0, 0.0};
  KestMath::Vec3d axis{0.0, 0.0, 0.0};
  double value = 0.0;
  std::uint8_t flag = 0;

  // Writes type, origin, axis, value (as the radius) and flag (as the orientation) into the
  // record; its ids stay as its constructor set them.
  void copy_to(KestGeometry::AnalyticalSurfaceData& surface) const;
};

}  // namespace KestECAD
