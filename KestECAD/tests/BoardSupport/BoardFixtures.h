#pragma once
// Hand-written contour lists for the board builder: rectangles as closed contours (islands
// clockwise, holes counter-clockwise, y up) with one straight element per list.

#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"

namespace KestECADTest {

using KestECAD::ContourPolygon;
using KestMath::Vec2d;

inline ContourPolygon contour(const std::vector<Vec2d>& points, int kind = 0, int tag = -1,
                              int material = 0, std::uint64_t parent_link = 0) {
  ContourPolygon c;
  c.points = points;
  c.element_indices.assign(points.empty() ? 0 : points.size() - 1, 0);
  c.kind = kind;
  c.tag = tag;
  c.material = material;
  c.parent_link = parent_link;
  return c;
}

// Clockwise rectangle (an island).
inline ContourPolygon island(double x0, double y0, double x1, double y1, int tag = -1,
                             int material = 0, int kind = 0) {
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, kind, tag, material);
}

// Counter-clockwise rectangle (a hole or a drill).
inline ContourPolygon hole(double x0, double y0, double x1, double y1, int kind = 3,
                           std::uint64_t parent_link = 0, int tag = -1) {
  return contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, kind, tag, 0, parent_link);
}

inline KestECAD::ElementList straight_elements() {
  return {KestECAD::ContourElement(1, 0)};
}

}  // namespace KestECADTest
