/*
 * Turns contour records into polygons, which are lists of begin, segment and arc elements, and can
 * then regroup them by island and hole. An OB opens a polygon and the records after it append to
 * the last one, so record order decides which contour receives an element. The surface is fetched
 * through the getter at each record, not at registration, so one registration can serve several
 * surfaces in turn. Grouping is a separate step on finished polygons; its result holds copied
 * lists that share the same element objects.
 */
#include "KestECAD/src/OdbImport/Parser/SurfaceContours.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/math/Vector.h"

namespace KestECAD {

std::pair<double, double> contour_element_point(const FeaturesSurfaceElement& element) {
  switch (element.kind) {
    case FeaturesSurfaceElement::Begin: {
      const auto& e = static_cast<const FeaturesSurfaceBeginElement&>(element);
      return {e.x, e.y};
    }
    case FeaturesSurfaceElement::Segment: {
      const auto& e = static_cast<const FeaturesSurfaceSegmentElement&>(element);
      return {e.x, e.y};
    }
    // Every kind other than Begin and Segment is cast to an arc without a check, so a new kind
    // needs its own case here.
    default: {
      const auto& e = static_cast<const FeaturesSurfaceArcElement&>(element);
      return {e.x, e.y};
    }
  }
}

namespace {

// The polygon the contour records add to: one begun by OB (the key checker admits OS, OC
// and OE only after an OB).
FeaturesPolygon& odb_last_polygon(FeaturesSurface& surface, const LineRecord& record) {
  // back() on an empty vector is undefined, so this check must come first.
  require(!surface.polygons.empty(), KEST_ODB_SITE, record.line);
  return surface.polygons.back();
}

// Needs a non-empty polygon whose first element is a begin element. read_contour_begin ensures
// that by filling each polygon it creates at once; group_islands_and_holes tests for empty
// polygons before calling.
bool odb_begins_hole(const FeaturesPolygon& polygon) {
  return static_cast<const FeaturesSurfaceBeginElement&>(*polygon.front()).hole;
}

}  // namespace

// All fields are parsed before the polygon is added, so a bad one leaves no half-built contour.
// The indexes up to 3 rely on the field count of exactly 4 set in add_polygons.
void read_contour_begin(FeaturesSurface& surface, const LineRecord& record) {
  const auto start =
      require_value(parse_point(record.fields[1], record.fields[2]), KEST_ODB_SITE, record.line);
  const auto hole = require_value(parse_island_hole(record.fields[3]), KEST_ODB_SITE, record.line);
  // Tested before adding: the 100,000th contour passes and the next one fails.
  require(surface.polygons.size() < kMostSurfaceContours, KEST_ODB_SITE, record.line);
  surface.polygons.emplace_back();
  surface.polygons.back().push_back(std::make_shared<FeaturesSurfaceBeginElement>(
      record.line, hole == OdbIslandHole::Hole, start.first, start.second));
}

void read_contour_segment(FeaturesSurface& surface, const LineRecord& record) {
  const auto point =
      require_value(parse_point(record.fields[1], record.fields[2]), KEST_ODB_SITE, record.line);
  if (record.fields.size() > 3)
    require_value(parse_island_hole(record.fields[3]), KEST_ODB_SITE, record.line);
  odb_last_polygon(surface, record)
      .push_back(std::make_shared<FeaturesSurfaceSegmentElement>(record.line, point.first, point.second));
}

// Stores one arc as two elements with the same direction, the centre first and then the end. "OC 2
// 0 1 0 Y" appends (1, 0) and then (2, 0). Code that walks a polygon must take arc elements in
// pairs, and the end has to stay last because check_contour_end compares the last element with the
// start.
void read_contour_arc(FeaturesSurface& surface, const LineRecord& record) {
  const auto end =
      require_value(parse_point(record.fields[1], record.fields[2]), KEST_ODB_SITE, record.line);
  const auto centre =
      require_value(parse_point(record.fields[3], record.fields[4]), KEST_ODB_SITE, record.line);
  // The number is the letter's position in parse_yes_no_letter, so Y is stored as 0 and N as 1,
  // not as a truth value.
  const auto direction = static_cast<std::uint8_t>(
      require_value(parse_yes_no_letter(record.fields[5]), KEST_ODB_SITE, record.line));
  auto& polygon = odb_last_polygon(surface, record);
  polygon.push_back(
      std::make_shared<FeaturesSurfaceArcElement>(record.line, direction, centre.first, centre.second));
  polygon.push_back(
      std::make_shared<FeaturesSurfaceArcElement>(record.line, direction, end.first, end.second));
}

void check_contour_end(FeaturesSurface& surface, const LineRecord& record) {
  const auto& polygon = odb_last_polygon(surface, record);
  // Three elements are a begin with two segments, or a begin with one arc, since an arc counts
  // twice.
  require(polygon.size() >= 3, KEST_ODB_SITE, record.line);
  const auto [sx, sy] = contour_element_point(*polygon.front());
  const auto [ex, ey] = contour_element_point(*polygon.back());
  const double gap = KestMath::Vec2d(ex - sx, ey - sy).length();
  // The gap is measured in the file's own numbers without unit conversion. An end 0.00003 by
  // 0.00004 away from the start is 0.00005 off and passes; 0.0003 by 0.0004 is 0.0005 off and
  // fails.
  require(gap <= 0.0001, KEST_ODB_SITE, record.line);
}

void add_polygons(LineRecordSection& section, const CurrentSurfaceGetter& getter) {
  // The handlers capture the getter by value because they run after this function has returned,
  // when the caller's object may be gone.
  auto& contour = section.add_subsection(
      L"OB", FieldCountRange::exactly(4), RecordOccurrence::Repeatable,
      [getter](const LineRecord& r) { read_contour_begin(getter(), r); });
  contour.add_record(L"OS", FieldCountRange::between(3, 4), RecordOccurrence::Repeatable,
                     [getter](const LineRecord& r) { read_contour_segment(getter(), r); });
  contour.add_record(L"OC", FieldCountRange::exactly(6), RecordOccurrence::Repeatable,
                     [getter](const LineRecord& r) { read_contour_arc(getter(), r); });
  contour.add_record(L"OE", FieldCountRange::exactly(1), RecordOccurrence::Terminator,
                     [getter](const LineRecord& r) { check_contour_end(getter(), r); });
}

// Island A, hole b, island C, hole d becomes A, b, d, C, d: hole d follows both islands because it
// is listed after both.
std::vector<FeaturesPolygon> group_islands_and_holes(const std::vector<FeaturesPolygon>& polygons,
                                                     std::int32_t line) {
  size_t islands = 0, holes = 0;
  for (const auto& polygon : polygons) {
    if (polygon.empty()) continue;
    (odb_begins_hole(polygon) ? holes : islands) += 1;
  }
  // With nothing to regroup the list is returned unchanged, including empty polygons and holes
  // before the first island.
  if (islands < 2 || holes == 0) return polygons;
  // Elements of the result, from the back: each island brings the holes after it.
  std::uint64_t hole_elements_after = 0;
  std::uint64_t total = 0;
  // Going backwards gives each island the size of all later holes in one pass. For sizes A 4, b 3,
  // C 5, d 2: C adds 5 + 2 = 7, then A adds 4 + 5 = 9, so the total is 16. The test i-- > 0 lets
  // the unsigned index reach 0 without wrapping.
  for (size_t i = polygons.size(); i-- > 0;) {
    if (polygons[i].empty()) continue;
    if (odb_begins_hole(polygons[i])) {
      hole_elements_after += polygons[i].size();
    } else {
      total += polygons[i].size() + hole_elements_after;
      require(total <= kMostGroupedContourElements, KEST_ODB_SITE, line);
    }
  }
  std::vector<FeaturesPolygon> grouped;
  for (size_t i = 0; i < polygons.size(); ++i) {
    if (polygons[i].empty() || odb_begins_hole(polygons[i])) continue;
    grouped.push_back(polygons[i]);
    // Starting after the island is what leaves out holes listed before it.
    for (size_t j = i + 1; j < polygons.size(); ++j)
      if (!polygons[j].empty() && odb_begins_hole(polygons[j])) grouped.push_back(polygons[j]);
  }
  return grouped;
}

}  // namespace KestECAD
