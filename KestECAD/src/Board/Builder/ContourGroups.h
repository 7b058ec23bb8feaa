#pragma once
// Contours of one list gathered into polygons with holes, and those polygons in the planar
// layer's form for the polygon operator.

#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestGeometry/src/Planar/PlanarRecords.h"

namespace KestECAD {

// An outer contour with its holes; refers into a contour list.
struct ContourGroup {
  const ContourPolygon* outer = nullptr;
  std::vector<const ContourPolygon*> holes;
  bool subtract = false;
  int tag = -1;
};

// Self-crossing contours are skipped (each logged as a warning on "KestECAD" naming
// `list_index` and its position); a kind-5 hole with parent link 0 empties the result.
std::vector<ContourGroup> group_contours(const ContourList& list, bool subtract_all,
                                         int list_index = -1);
// One subtractive group per contour, whatever its kind or shape.
std::vector<ContourGroup> contours_as_cutouts(const ContourList& list);

// The planar records of one contour list, position by position.
class PlanarContourList {
 public:
  explicit PlanarContourList(const ContourList& list);
  // Polygon records of groups that refer into this list.
  std::vector<PolygonRecord> polygons(const std::vector<ContourGroup>& groups) const;
  PolygonRecord polygon(const ContourGroup& group) const;

 private:
  const ContourRecord* record_of(const ContourPolygon* contour) const;

  const ContourList* m_list;
  std::vector<ContourRecord> m_records;
};

}  // namespace KestECAD
