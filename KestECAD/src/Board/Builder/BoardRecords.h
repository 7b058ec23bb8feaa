#pragma once
// The board builder's input records: closed contours with their element lists, the stacked
// part records, and the small operations the loader and the builder share on them; the
// ODB++ code letters of the reader's enumerations.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "KestGeometry/src/Planar/PlanarRecords.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

namespace KestECAD {

// --- ODB++ code letters ---
std::wstring plane_cutout_type_code(OdbPlaneCutoutType value);
std::wstring pin_electrical_type_code(OdbPinElectricalType value);
std::wstring plane_fill_type_code(OdbPlaneFillType value);
std::wstring pin_mount_type_code(OdbPinMountType value);
std::wstring pin_type_code(OdbPinType value);
// Subnet record type: 0 TOP, 1 VIA, 2 TRC, 3 PLN.
std::wstring subnet_type_code(std::uint8_t value);
std::wstring feature_id_type_code(OdbFeatureIdType value);

// One element of a contour element list: kind 1 a straight edge, 2 an arc (others pass).
struct ContourElement {
  std::int32_t kind = 0;
  KestMath::Vec3d origin{0.0, 0.0, 0.0};
  KestMath::Vec3d axis{0.0, 0.0, 0.0};
  double radius = 0.0;
  std::uint8_t tag = 0;
  std::uint8_t flag = 1;

  ContourElement() = default;
  // Arc form: axis (0, 0, 1).
  ContourElement(std::int32_t kind_, const KestMath::Vec3d& origin_, double radius_,
                 std::uint8_t flag_, std::uint8_t tag_);
  // Plain form: zero geometry, flag 1.
  ContourElement(std::int32_t kind_, std::uint8_t tag_);

  // `flag` holds the turning sense of an arc (y up); straight elements keep 1.
  bool clockwise() const { return flag != 0; }
  void set_clockwise(bool value) { flag = value ? 1 : 0; }
};

// One closed outline of the PCB import: the last point repeats the first. Unlike
// ContourPolygon, element_indices has one entry per point, naming the element of the segment
// that ends there (-1 for the first point).
struct Outline {
  std::vector<KestMath::Vec2d> points;
  std::vector<std::int64_t> element_indices;
  // 1-based position of the enclosing outline in the same list; 0 and all ones mean none.
  std::uint64_t parent = ~std::uint64_t{0};
  std::int32_t net = -1;
  // 0 base surface, 1 positive, 2 negative, 3 and 4 drill or cut-out, 5 hole of its parent.
  std::uint32_t role = 1;
  // 0 conductive, else the insulating CTI; -1 undecided.
  std::int32_t cti = 0;
  bool keep = true;
};

using OutlineList = std::vector<Outline>;

// One closed contour: the last point repeats the first. Kinds 0, 1 and 2 are outer contours
// (2 subtracted), 3 a hole of the contour at position 0, 5 a hole of the contour at
// parent_link - 1; other kinds are ignored by the grouping.
struct ContourPolygon {
  std::vector<KestMath::Vec2d> points;
  std::vector<std::uint64_t> element_indices;  // per edge, into the list's element list
  std::uint64_t parent_link = 0;
  int tag = -1;       // electric tag: net index, -2 - group index, -1 none
  int kind = 0;
  int material = 0;   // 0 conductive, else the insulating material value
  int extra = 0;      // copied only
};

using ContourList = std::vector<ContourPolygon>;
using ContourLists = std::vector<ContourList>;
using ElementList = std::vector<ContourElement>;
using ElementLists = std::vector<ElementList>;
// (outline index, cut-out indices); a negative outline index marks an entry without outline.
using OutlineStackEntry = std::pair<int, std::vector<int>>;
using OutlineStack = std::vector<OutlineStackEntry>;

struct SidePair {
  int material = 0;
  KestMath::Vec3d colour{0.0, 0.0, 0.0};
};

// Side pairs: 0 top face, 1 top copper, 2 side walls, 3 bottom face, 4 bottom copper.
struct BoardPartRecord {
  int outline_index = -1;
  int top_features = -1;
  int bottom_features = -1;
  std::vector<int> cutouts;
  int part_id = -1;
  int component_index = -1;
  double z = 0.0;
  double thickness = 0.0;
  std::array<SidePair, 5> sides{};
};

// --- contour operations ---
KestMath::BoundingBox2D outline_bounding_box(const ContourPolygon& contour);
// Fewer than 4 points (the closing point repeats the first).
bool is_degenerate_outline(const ContourPolygon& contour);
// (x, y) -> (-y, x).
void rotate_outline_90(ContourPolygon& contour);
KestMath::BoundingBox2D outline_bounding_box(const Outline& outline);
bool is_degenerate_outline(const Outline& outline);
// Points only: element centres stay.
void rotate_outline_90(Outline& outline);
// The builder's form of an outline: one element index per edge (the first point's entry
// dropped), parent 0 for none, net, role, CTI and keep as tag, kind, material and extra.
ContourPolygon contour_polygon(const Outline& outline);
ContourList contour_list(const OutlineList& outlines);
// Edge pairs i, j >= i + 2 cross; the last edge takes part in no pair.
bool has_self_intersection(const ContourPolygon& contour);

void set_all_sides(BoardPartRecord& record, int material, const KestMath::Vec3d& colour);
// Top face, side walls and bottom face get the body values; both copper pairs the copper.
void set_body_and_copper_sides(BoardPartRecord& record, int body_material,
                               const KestMath::Vec3d& body_colour, int copper_material,
                               const KestMath::Vec3d& copper_colour);

// --- the planar layer's forms of these records ---
// Points, element index per segment, tag and material as the two contour tags.
ContourRecord contour_record(const ContourPolygon& contour);
// Element kind, origin, axis, radius and flag as side-wall surface geometry.
std::vector<SurfaceGeometry> surface_table(const ElementList& elements);
// Top face, bottom face and side walls of the part; part id and component index as the two
// attribute ints.
BoardLayerRecord layer_record(const BoardPartRecord& record);

}  // namespace KestECAD
