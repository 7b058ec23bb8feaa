#pragma once
// Planar segments with their intersection and on-segment tests, and the discretisation of
// circles and arcs into equal angle steps chosen from a chord tolerance.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct SegmentHit {
  KestMath::Vec2Prototype<double> point;
  // Parameter on the segment that was asked: 0 at its P0, 1 at its P1.
  double t = 0.0;
};

struct Segment2D {
  KestMath::Vec2Prototype<double> P0;
  KestMath::Vec2Prototype<double> P1;

  Segment2D() = default;
  Segment2D(const KestMath::Vec2Prototype<double>& p0, const KestMath::Vec2Prototype<double>& p1)
      : P0(p0), P1(p1) {}

  // 0, 1 or 2 hits. Crossing segments give one hit; collinear overlapping ones give the two
  // ends of the overlap on this segment in ascending t (equal when they only touch).
  std::vector<SegmentHit> intersect(const Segment2D& other) const;

  // The single hit of intersect, or the midpoint of its two hits.
  std::optional<SegmentHit> intersection_point(const Segment2D& other) const;

  // Point within tolerance of the line (absolute cross product) and of the x range, or of
  // the y range when the segment is vertical.
  bool contains_point(const KestMath::Vec2Prototype<double>& point, double tolerance) const;
};

struct CircleDiscretisation {
  std::int32_t count = 8;  // at least 8
  double step = 6.283185307179586 / 8.0;  // 2 pi / count
};

// Equal steps whose chords deviate at most tolerance from a circle of the radius; at least 8.
CircleDiscretisation circle_segment_count(double radius, double tolerance);

// First and last index k of the angles k * step lying strictly inside the arc from
// start_angle to end_angle (a tenth of a step margin); a reversed range runs from first
// down to last. Indices past the crossing of angle 0 carry count added. Non-finite angles,
// and angles so large that an index would not fit an int, give an empty range: (0, -1), or
// (-1, 0) reversed.
std::pair<int, int> arc_index_range(const CircleDiscretisation& discretisation,
                                    double start_angle, double end_angle, bool reverse);

}  // namespace KestGeometry
