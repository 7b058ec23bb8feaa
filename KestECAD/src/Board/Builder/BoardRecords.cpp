/*
 * Converts and checks the records that the board builder works on. Imported outlines become
 * contour polygons, and these in turn become the contour, surface and layer records of the planar
 * code, while the small geometry helpers measure, rotate and test contours on the way. Element
 * indices tie the forms together: they are stored per point in an outline, per edge in a contour
 * polygon, and per point again in a contour record. The code letter functions stand apart and only
 * map enumeration values to text.
 */
#include "KestECAD/src/Board/Builder/BoardRecords.h"

#include <cmath>

namespace KestECAD {

namespace {

// The array size is deduced, so the range check follows each table by itself. The position in a
// table is the enumeration's numeric value, which means that reordering either one changes the
// codes. With four letters, value 2 gives the third one and value 4 gives an empty string.
template <std::size_t N>
std::wstring board_code_letter(const wchar_t* const (&letters)[N], unsigned value) {
  return value < N ? std::wstring(letters[value]) : std::wstring();
}

void rotate_points_90(std::vector<KestMath::Vec2d>& points) {
  // The new point is built from both old coordinates before it is assigned, so x is not
  // overwritten too early. For example, (2, 1) becomes (-1, 2), a counter-clockwise turn with y
  // up.
  for (KestMath::Vec2d& p : points) p = KestMath::Vec2d(-p.y, p.x);
}

}  // namespace

std::wstring plane_cutout_type_code(OdbPlaneCutoutType value) {
  static const wchar_t* const letters[] = {L"C", L"R", L"O", L"E"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

std::wstring pin_electrical_type_code(OdbPinElectricalType value) {
  static const wchar_t* const letters[] = {L"E", L"M", L"U"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

std::wstring plane_fill_type_code(OdbPlaneFillType value) {
  static const wchar_t* const letters[] = {L"S", L"O"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

std::wstring pin_mount_type_code(OdbPinMountType value) {
  static const wchar_t* const letters[] = {L"S", L"D", L"T", L"R", L"P", L"N", L"H", L"U"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

std::wstring pin_type_code(OdbPinType value) {
  static const wchar_t* const letters[] = {L"T", L"B", L"S", L"U"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

std::wstring subnet_type_code(std::uint8_t value) {
  static const wchar_t* const letters[] = {L"TOP", L"VIA", L"TRC", L"PLN"};
  return board_code_letter(letters, value);
}

std::wstring feature_id_type_code(OdbFeatureIdType value) {
  static const wchar_t* const letters[] = {L"C", L"L", L"H"};
  return board_code_letter(letters, static_cast<unsigned>(value));
}

ContourElement::ContourElement(std::int32_t kind_, const KestMath::Vec3d& origin_, double radius_,
                               std::uint8_t flag_, std::uint8_t tag_)
    : kind(kind_), origin(origin_), axis(0.0, 0.0, 1.0), radius(radius_), tag(tag_), flag(flag_) {}

ContourElement::ContourElement(std::int32_t kind_, std::uint8_t tag_) : kind(kind_), tag(tag_) {}

KestMath::BoundingBox2D outline_bounding_box(const ContourPolygon& contour) {
  KestMath::BoundingBox2D box;
  box.extend_points(contour.points);
  return box;
}

// A closed triangle already takes 4 points, so with 3 or fewer no area is enclosed.
bool is_degenerate_outline(const ContourPolygon& contour) { return contour.points.size() < 4; }

void rotate_outline_90(ContourPolygon& contour) { rotate_points_90(contour.points); }

KestMath::BoundingBox2D outline_bounding_box(const Outline& outline) {
  KestMath::BoundingBox2D box;
  box.extend_points(outline.points);
  return box;
}

bool is_degenerate_outline(const Outline& outline) { return outline.points.size() < 4; }

void rotate_outline_90(Outline& outline) { rotate_points_90(outline.points); }

ContourPolygon contour_polygon(const Outline& outline) {
  ContourPolygon c;
  c.points = outline.points;
  // A closed triangle with entries {-1, 7, 8, 9} gives the edge indices {7, 8, 9}. With one entry
  // or none there is no edge to name, and the list stays empty.
  if (outline.element_indices.size() > 1) {
    c.element_indices.reserve(outline.element_indices.size() - 1);
    for (std::size_t i = 1; i < outline.element_indices.size(); ++i) {
      c.element_indices.push_back(static_cast<std::uint64_t>(outline.element_indices[i]));
    }
  }
  // Both marks for no parent end up as 0. Other values stay 1-based, so 3 still means the outline
  // at position 2. This holds only while the list keeps its order, as contour_list does.
  c.parent_link = outline.parent == ~std::uint64_t{0} ? 0 : outline.parent;
  c.tag = outline.net;
  c.kind = static_cast<int>(outline.role);
  c.material = outline.cti;
  c.extra = outline.keep ? 1 : 0;
  return c;
}

ContourList contour_list(const OutlineList& outlines) {
  ContourList list;
  list.reserve(outlines.size());
  for (const Outline& o : outlines) list.push_back(contour_polygon(o));
  return list;
}

bool has_self_intersection(const ContourPolygon& contour) {
  const std::vector<KestMath::Vec2d>& P = contour.points;
  const std::size_t n = P.size();
  if (n < 4) return false;
  // For 5 points, a closed quadrilateral, the bounds leave one pair, edges 0 and 2. Neighbouring
  // edges are left out because they share a point and would count as touching.
  for (std::size_t i = 0; i + 3 < n; ++i) {
    const KestMath::Vec2d& a = P[i];
    const KestMath::Vec2d& b = P[i + 1];
    for (std::size_t j = i + 2; j + 2 < n; ++j) {
      const KestMath::Vec2d& c = P[j];
      const KestMath::Vec2d& d = P[j + 1];
      const double den = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
      // The denominator is the cross product of the two edge directions. Near zero the edges are
      // parallel and have no single crossing point, so overlapping edges on one line are not
      // reported either.
      if (std::fabs(den) < 1e-10) continue;
      const double s = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
      const double t = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
      // Here s and t are the positions of the crossing along the two edges, from 0 to 1, with a
      // small tolerance so that touching at an end point counts too. The bow-tie (0,0), (2,2),
      // (2,0), (0,2), (0,0) gives a denominator of 8 and s = t = 0.5 for edges 0 and 2, hence
      // true.
      if (s > -1e-10 && s < 1.0000000001 && t > -1e-10 && t < 1.0000000001) return true;
    }
  }
  return false;
}

void set_all_sides(BoardPartRecord& record, int material, const KestMath::Vec3d& colour) {
  for (SidePair& side : record.sides) side = SidePair{material, colour};
}

void set_body_and_copper_sides(BoardPartRecord& record, int body_material,
                               const KestMath::Vec3d& body_colour, int copper_material,
                               const KestMath::Vec3d& copper_colour) {
  const SidePair body{body_material, body_colour};
  const SidePair copper{copper_material, copper_colour};
  // The order has to match the side numbering of BoardPartRecord, since layer_record picks sides
  // by position.
  record.sides = {body, copper, body, body, copper};
}

ContourRecord contour_record(const ContourPolygon& contour) {
  ContourRecord r;
  r.points = contour.points;
  // There is one tag pair per point, and each describes the segment that ends there. The first
  // point ends no segment and keeps -1.
  r.segment_tags.assign(contour.points.size(), {-1, 0});
  // Edge j ends at point j + 1, so {7, 8, 9} on four points gives -1, 7, 8, 9. Surplus indices are
  // ignored, and segments without an index keep -1.
  for (std::size_t j = 0; j < contour.element_indices.size() && j + 1 < r.segment_tags.size();
       ++j) {
    r.segment_tags[j + 1].first = static_cast<std::int32_t>(contour.element_indices[j]);
  }
  r.tag = static_cast<std::uint32_t>(contour.tag);
  r.tag2 = static_cast<std::uint32_t>(contour.material);
  return r;
}

std::vector<SurfaceGeometry> surface_table(const ElementList& elements) {
  std::vector<SurfaceGeometry> table;
  table.reserve(elements.size());
  // Each element gets an entry, whatever its kind. Skipping one would shift the rest, and the
  // element indices stored in the contours would select the wrong geometry.
  for (const ContourElement& e : elements) {
    SurfaceGeometry g;
    g.type = e.kind;
    g.origin = e.origin;
    g.axis = e.axis;
    g.value = e.radius;
    g.flag = e.flag;
    table.push_back(g);
  }
  return table;
}

BoardLayerRecord layer_record(const BoardPartRecord& record) {
  BoardLayerRecord layer;
  layer.thickness = record.thickness;
  // Only sides 0, 2 and 3 are used. The copper sides 1 and 4 do not belong to the bare layer and
  // are left out here.
  layer.top_tag = record.sides[0].material;
  layer.top_vector = record.sides[0].colour;
  layer.bottom_tag = record.sides[3].material;
  layer.bottom_vector = record.sides[3].colour;
  layer.side_tag = record.sides[2].material;
  layer.side_vector = record.sides[2].colour;
  layer.attr_a = record.part_id;
  layer.attr_b = record.component_index;
  return layer;
}

}  // namespace KestECAD
