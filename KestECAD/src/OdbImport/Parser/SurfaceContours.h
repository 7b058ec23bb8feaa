#pragma once
// Contour records of surfaces (OB, OS, OC, OE) and the regrouping of islands and holes.

#include <functional>

#include "KestECAD/src/OdbImport/Parser/Features.h"
#include "KestECAD/src/OdbImport/Parser/KeyCheckers.h"

namespace KestECAD {

using CurrentSurfaceGetter = std::function<FeaturesSurface&()>;

// Registers OB in the section (opening the contour section) and OS, OC, OE inside it.
void add_polygons(LineRecordSection& section, const CurrentSurfaceGetter& getter);

void read_contour_begin(FeaturesSurface& surface, const LineRecord& record);
void read_contour_segment(FeaturesSurface& surface, const LineRecord& record);
void read_contour_arc(FeaturesSurface& surface, const LineRecord& record);
void check_contour_end(FeaturesSurface& surface, const LineRecord& record);

// Every island followed by all the holes listed after it; holes before the first island
// are dropped. Applies only with two or more islands and at least one hole.
std::vector<FeaturesPolygon> group_islands_and_holes(const std::vector<FeaturesPolygon>& polygons);

}  // namespace KestECAD
