#pragma once
// Contour records of surfaces (OB, OS, OC, OE) and the regrouping of islands and holes.

#include <cstddef>
#include <cstdint>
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
// are dropped. Applies only with two or more islands and at least one hole. The copies grow
// with islands times holes: more than kMostGroupedContourElements contour elements in all
// fail at `line` (the surface's end) before anything is copied.
inline constexpr std::uint64_t kMostGroupedContourElements = 4000000;
std::vector<FeaturesPolygon> group_islands_and_holes(const std::vector<FeaturesPolygon>& polygons,
                                                     std::int32_t line);

// Contours one surface may hold; the next one fails at its OB record.
inline constexpr std::size_t kMostSurfaceContours = 100000;

}  // namespace KestECAD
