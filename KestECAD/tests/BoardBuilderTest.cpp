// The board builder: outline operators, board layers, copper sheets, the part stack, faces,
// extruded bodies, land patterns and the stitching of horizontal faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestECAD/src/Board/Builder/FaceImprint.h"
#include "KestECAD/src/Board/Builder/PcbBoardBuilder.h"
#include "KestECAD/tests/BoardSupport/BoardFixtures.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"

namespace {

using namespace KestECAD;
using namespace KestECADTest;
using KestGeometry::DequeFace;
using KestGeometry::DequeMesh;

// Counts the calls of the debug hook during one test.
struct HookCounter {
  int calls = 0;
  HookCounter() {
    // The hook is shared by the whole process and captures this counter's address. The counter
    // must therefore stay where it was built, and a second one alive at the same time would take
    // over the calls.
    quorlitex::debug_mesh_hook() = [this](DequeMesh&) { ++calls; };
  }
  // Clears the hook instead of putting back an earlier one; left in place, it would write to a
  // counter that no longer exists.
  ~HookCounter() { quorlitex::debug_mesh_hook() = nullptr; }
};

// The lists refer to one another by position: a stack entry pairs an index into outlines with a
// list of indices into cutouts, and the board parts name their copper or openings by an index into
// features.
struct BoardInput {
  ContourLists outlines;
  ContourLists cutouts;
  ContourLists features;
  OutlineStack stack;
};

// Supplies one list of straight elements per contour list, so the outer sizes match. The input may
// be a temporary that is gone before the builder is first used, as with small_board().
PcbBoardBuilder make_builder(DequeMesh& mesh, const BoardInput& in) {
  const auto elements = [](const ContourLists& lists) {
    return ElementLists(lists.size(), straight_elements());
  };
  return PcbBoardBuilder::create(mesh, in.outlines, elements(in.outlines), in.cutouts,
                                 elements(in.cutouts), in.features, elements(in.features),
                                 in.stack);
}

// The feature arguments are indices into the feature lists, with -1 for no copper on that side.
// The outline and cut-outs together must match a stack entry, or add_part finds no operator. Part
// 3, component 4 and the copper side's (1, 0.5, 0) are fixed so that later tests can recognise
// faces and surfaces taken from this record.
BoardPartRecord board_layer(double thickness, int top_features, int bottom_features,
                            std::vector<int> cutouts = {0}, int outline = 0) {
  BoardPartRecord r;
  r.outline_index = outline;
  r.top_features = top_features;
  r.bottom_features = bottom_features;
  r.cutouts = std::move(cutouts);
  r.part_id = 3;
  r.component_index = 4;
  r.thickness = thickness;
  set_body_and_copper_sides(r, 600, {0, 0.5, 0}, 0, {1, 0.5, 0});
  return r;
}

// Reuses the top feature slot for the list of openings. All sides are set after board_layer has
// given them body and copper values, so material 500 replaces both. The part and component numbers
// stay those of a board layer.
BoardPartRecord solder_mask(int openings, double thickness = 0.02) {
  BoardPartRecord r = board_layer(thickness, openings, -1);
  set_all_sides(r, 500, {0, 0.3, 0});
  return r;
}

// The board of the build check: outline 40 x 30 with a 1 x 1 drill, copper on both sides.
BoardInput small_board() {
  BoardInput in;
  in.outlines = {{island(0, 0, 40, 30, -1, 600)}};
  in.cutouts = {{hole(30, 20, 31, 21, 0)}};
  // List 0 is the top copper with two regions of different tags, list 1 the bottom copper with one
  // region. Several tests append a list 2 for mask openings.
  in.features = {{island(5, 5, 10, 10, 0), island(15, 5, 20, 8, 1)},
                 {island(5, 5, 12, 12, 0)}};
  in.stack = {{0, {0}}};
  return in;
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Finds horizontal faces by height and direction. Deleted faces remain in m_faces, so they must be
// filtered by id, and a face without a first half-edge has no point to read a height from. One
// point is enough because the normal, 1 or -1 in z, already makes the face horizontal.
std::vector<const DequeFace*> live_faces(const DequeMesh& mesh, double z, double normal_z) {
  std::vector<const DequeFace*> out;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id) || f.first == nullptr) continue;
    if (!near(f.normal.z, normal_z) || !near(f.first->origin->position.z, z)) continue;
    out.push_back(&f);
  }
  return out;
}

// --- creation ---

TEST(PcbBoardBuilderCreate, OperatorGridCoversTheOutlineBoxGrownByOne) {
  DequeMesh mesh;
  BoardInput in;
  in.outlines = {{island(0, 0, 100, 80)}};
  // The cut-out and the feature list reach far beyond the outline to show that neither of them
  // widens the operator's grid at creation.
  in.cutouts = {{hole(-50, -50, 200, 200, 0)}};
  in.features = {{island(-300, -300, 400, 400)}};
  in.stack = {{0, {}}};
  PcbBoardBuilder b = make_builder(mesh, in);
  const PcbBoardBuilderImpl& impl = b.impl();
  EXPECT_EQ(impl.outline_box.xmin, 0);
  EXPECT_EQ(impl.outline_box.ymax, 80);
  ASSERT_EQ(impl.outline_operators.size(), 1u);
  const PolygonOperator& op = impl.outline_operators.begin()->second;
  ASSERT_TRUE(op.use_grid);
  // The grid lies over (-1, -1)..(101, 81) with its own margin of 1% of that extent.
  EXPECT_NEAR(op.grid.x0, -1 - 0.01 * 102, 1e-9);
  // In numbers, the grid starts at x = -1 - 1.02 = -2.02 and y = -1 - 0.82 = -1.82. The far ends
  // are checked through cell count times cell size, so the cells must fill the extent exactly.
  EXPECT_NEAR(op.grid.y0, -1 - 0.01 * 82, 1e-9);
  EXPECT_NEAR(op.grid.x0 + op.grid.nx * op.grid.cx, 101 + 0.01 * 102, 1e-9);
  EXPECT_NEAR(op.grid.y0 + op.grid.ny * op.grid.cy, 81 + 0.01 * 82, 1e-9);
}

// Operators are shared between stack entries that have the same outline and the same cut-out list.
// The list is compared in order, so {0, 1} and {1, 0} give two operators, and an entry with
// outline -1 gives none.
TEST(PcbBoardBuilderCreate, OneOperatorPerOutlineAndCutOutList) {
  struct Case {
    const char* name;
    OutlineStack stack;
    std::size_t operators;
  };
  const std::vector<Case> cases = {
      {"same entry twice", {{0, {0, 1}}, {0, {0, 1}}}, 1},
      {"same cut-outs in another order", {{0, {0, 1}}, {0, {1, 0}}}, 2},
      {"entry without outline", {{-1, {0}}}, 0},
      {"two outlines", {{0, {}}, {1, {}}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    BoardInput in;
    in.outlines = {{island(0, 0, 10, 10)}, {island(0, 0, 5, 5)}};
    in.cutouts = {{hole(1, 1, 2, 2, 0)}, {hole(3, 3, 4, 4, 0)}};
    in.stack = c.stack;
    PcbBoardBuilder b = make_builder(mesh, in);
    EXPECT_EQ(b.impl().outline_operators.size(), c.operators);
  }
}

TEST(PcbBoardBuilderCreate, OutlineWithOrphanHoleGivesAnEmptyOperator) {
  DequeMesh mesh;
  BoardInput in;
  in.outlines = {{island(0, 0, 10, 10), hole(1, 1, 2, 2, 5, 0)}};
  in.stack = {{0, {}}};
  PcbBoardBuilder b = make_builder(mesh, in);
  // An outline that cannot be added still leaves an operator behind. Finding one for an entry
  // therefore does not mean that it has regions.
  ASSERT_EQ(b.impl().outline_operators.size(), 1u);
  EXPECT_TRUE(b.impl().outline_operators.begin()->second.regions.empty());
  PolygonOperator op;
  // The direct calls show how the failures are reported: false for the unusable outline 0 and for
  // index 5 past the end, -1 for a cut-out list that does not exist.
  EXPECT_FALSE(b.impl().add_outline(op, 0));
  EXPECT_FALSE(b.impl().add_outline(op, 5));
  EXPECT_EQ(b.impl().add_cutouts(op, {3}), -1);
}

// --- board layers ---

TEST(PcbBoardBuilderAddPart, MissingOperatorFailsAfterTheStackGrew) {
  HookCounter hook;
  struct Case {
    const char* name;
    BoardPartRecord record;
  };
  const std::vector<Case> cases = {{"outline -1", board_layer(1, -1, -1, {0}, -1)},
                                   {"other cut-outs", board_layer(1, -1, -1, {1})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter outlives the loop, so it is reset to count the calls of one case.
    hook.calls = 0;
    DequeMesh mesh;
    BoardInput in = small_board();
    // The first case matches a stack entry that has no operator because its outline is -1; the
    // second asks for cut-out list 1, which no entry names.
    in.stack = {{-1, {0}}, {0, {0}}};
    PcbBoardBuilder b = make_builder(mesh, in);
    EXPECT_FALSE(b.add_part(c.record, 1.0));
    EXPECT_EQ(hook.calls, 1);
    // A failed add_part is not rolled back: the part and its two interfaces stay, and just the
    // flag for an added board layer remains unset. Code that goes on after a failure has to reckon
    // with these leftovers.
    EXPECT_EQ(b.impl().stacked_parts.size(), 1u);
    EXPECT_EQ(b.impl().interfaces.size(), 2u);
    EXPECT_FALSE(b.impl().board_layer_added);
  }
}

// Layers are added from the top down. Two layers, each 1.0 thick with tops at 2.0 and 1.0, have
// three interfaces at z = 2, 1 and 0, the middle one shared by both.
TEST(PcbBoardBuilderAddPart, TwoLayersShareTheOperatorAtTheirOwnHeights) {
  HookCounter hook;
  DequeMesh mesh;
  PcbBoardBuilder b = make_builder(mesh, small_board());
  ASSERT_TRUE(b.add_part(board_layer(1.0, -1, -1), 2.0));
  ASSERT_TRUE(b.add_part(board_layer(1.0, -1, -1), 1.0));
  const PcbBoardBuilderImpl& impl = b.impl();
  EXPECT_EQ(impl.outline_operators.size(), 1u);
  ASSERT_EQ(impl.interfaces.size(), 3u);
  const LayerInterface& middle = impl.interfaces[1];
  // Compares addresses, so the interface must still point at the stored part after the second
  // layer has been added to stacked_parts.
  EXPECT_EQ(middle.upper_part(), &impl.stacked_parts[0]);
  EXPECT_EQ(middle.lower_part(), &impl.stacked_parts[1]);
  const auto* upper_bottom = mesh.surface_at(middle.upper_surface());
  const auto* lower_top = mesh.surface_at(middle.lower_surface());
  ASSERT_NE(upper_bottom, nullptr);
  ASSERT_NE(lower_top, nullptr);
  // Both surfaces of the middle interface lie at z = 1 but face each other: the upper layer's
  // bottom points down, the lower layer's top points up.
  EXPECT_EQ(upper_bottom->axis.z, -1.0);
  EXPECT_EQ(upper_bottom->origin.z, 1.0);
  EXPECT_EQ(lower_top->axis.z, 1.0);
  EXPECT_EQ(lower_top->origin.z, 1.0);
  EXPECT_EQ(mesh.surface_at(impl.interfaces[0].lower_surface())->origin.z, 2.0);
  EXPECT_EQ(mesh.surface_at(impl.interfaces[2].upper_surface())->origin.z, 0.0);
  EXPECT_EQ(impl.interfaces[0].upper_part(), nullptr);
  EXPECT_EQ(impl.interfaces[2].lower_part(), nullptr);
  // With nothing above, the material comes from side 1 of the layer below, which board_layer sets
  // to copper, 0. Kind 8 stands for an absent part.
  EXPECT_EQ(impl.interfaces[0].interface_material(), 0);
  EXPECT_EQ(impl.interfaces[0].upper_kind(), 8);
  EXPECT_EQ(hook.calls, 0);
  EXPECT_EQ(mesh.validate(), 0);
}

// A board layer decides the material of an interface: side 4 if it lies above, side 1 if it lies
// below. A mask contributes none, so an interface without a board layer gives -1. The kinds are 0
// for a board layer, 5 for a mask and 8 for no part.
TEST(LayerInterface, MaterialKindsAndContactFacesByPartsPresent) {
  DequeMesh mesh;
  BoardPartRecord board = board_layer(1, -1, -1);
  // Two distinct values on sides 1 and 4 reveal which side was read.
  board.sides[1].material = 11;
  board.sides[4].material = 44;
  StackedPart layer(board, 1, 0);
  StackedPart mask(solder_mask(-1), 2, 5);
  struct Case {
    const char* name;
    StackedPart* upper;
    StackedPart* lower;
    int material;
    int upper_kind;
    int lower_kind;
  };
  const std::vector<Case> cases = {
      {"board layer above", &layer, &mask, 44, 0, 5},
      {"board layer below only", nullptr, &layer, 11, 8, 0},
      {"mask above a board layer", &mask, &layer, 11, 5, 0},
      {"masks only", &mask, nullptr, -1, 5, 8},
      {"empty", nullptr, nullptr, -1, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerInterface i(mesh);
    i.upper = c.upper;
    i.lower = c.lower;
    EXPECT_EQ(i.interface_material(), c.material);
    EXPECT_EQ(i.upper_kind(), c.upper_kind);
    EXPECT_EQ(i.lower_kind(), c.lower_kind);
    // Contact needs a part on both sides; with one of them absent, both face lists come back
    // empty.
    if (c.upper == nullptr || c.lower == nullptr) {
      const auto faces = i.contact_faces({});
      EXPECT_TRUE(faces.first.empty());
      EXPECT_TRUE(faces.second.empty());
    }
  }
  EXPECT_TRUE(layer.has_top_features == false && layer.has_bottom_features == false);
  // The bottom follows from the top z minus the thickness, here 1 - 1.
  EXPECT_EQ(layer.bottom_z(), 0.0);
}

// --- copper ---

TEST(PcbBoardBuilderBuildLayers, SheetsPerListTable) {
  struct Case {
    const char* name;
    ContourList list;
    // The indices of the lists used as top and bottom copper, -1 for none. A list named by neither
    // is inner copper.
    std::pair<int, int> top_bottom;
    std::size_t up;
    std::size_t down;
  };
  // Top copper files a down-facing sheet, bottom copper an up-facing one, and inner copper both; a
  // list named for both sides counts as top. Overlapping pads are united within one tag and stay
  // apart across tags. A bad first contour drops the whole list, even the good pad after it, and
  // the call still succeeds.
  const std::vector<Case> cases = {
      {"sliver 0.001 x 10 skipped", {island(1, 1, 1.001, 11, 0)}, {0, -1}, 0, 0},
      {"0.002 x 10 becomes a sheet", {island(1, 1, 1.002, 11, 0)}, {0, -1}, 0, 1},
      {"overlapping pads of one tag", {island(1, 1, 5, 5, 0), island(4, 4, 8, 8, 0)}, {0, -1}, 0,
       1},
      {"overlapping pads of two tags", {island(1, 1, 5, 5, 0), island(4, 4, 8, 8, 1)}, {0, -1}, 0,
       2},
      {"first contour of three points", {contour({{0, 0}, {1, 0}, {0, 0}}), island(1, 1, 5, 5, 0)},
       {0, -1}, 0, 0},
      {"bottom copper", {island(1, 1, 5, 5, 0)}, {-1, 0}, 1, 0},
      {"inner copper: double sheet", {island(1, 1, 5, 5, 0)}, {-1, -1}, 1, 1},
      {"same list top and bottom: top", {island(1, 1, 5, 5, 0)}, {0, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookCounter hook;
    DequeMesh mesh;
    BoardInput in = small_board();
    in.features = {c.list};
    PcbBoardBuilder b = make_builder(mesh, in);
    ASSERT_EQ(b.build_layers({0}, c.top_bottom), 0);
    const FeatureSheets& s = b.impl().feature_sheets.at(0);
    EXPECT_EQ(s.up_faces.size(), c.up);
    EXPECT_EQ(s.down_faces.size(), c.down);
    // Each sheet has a front and a back surface, hence two surfaces per filed face.
    EXPECT_EQ(s.up_surfaces.size(), 2 * c.up);
    EXPECT_EQ(s.down_surfaces.size(), 2 * c.down);
    EXPECT_EQ(hook.calls, 0);
  }
}

// Stray copper beyond the outline of the 40 x 30 board: a pad on the board and a trace corner
// (two overlapping strips, which must be united) at several distances. Copper inside the
// outline box grown by 1.0 keeps exactly the outline's grid; copper beyond it grows the grid
// to its own extent, and the corner is united into one region.
TEST(PcbBoardBuilderBuildLayers, CopperBeyondTheOutlineGrowsTheGridToTheCopper) {
  // A corner at (50, 10) has one strip over x 50 to 51 and another over x 50.85 to 51.15 and y
  // 9.85 to 12. Its right edge at 51.15 is the xmax expected below.
  const auto corner = [](double x, double y) {
    return ContourList{island(10, 10, 12, 12, 0), island(x, y - 0.15, x + 1, y + 0.15, 0),
                       island(x + 0.85, y - 0.15, x + 1.15, y + 2, 0)};
  };
  struct Case {
    const char* name;
    ContourList list;
    double xmin, ymin, xmax, ymax;  // the box the grid covers, before its margin of 1.0
  };
  // The second case ends at x = 40.65 and y = 30.5, past the outline but inside its box grown to
  // 41 and 31, so the grid must not change. In the other outside cases just the edges that are
  // passed move: the corner at (50, 10) leaves ymax at 30.
  const std::vector<Case> cases = {
      {"all inside", corner(20, 10), 0, 0, 40, 30},
      {"within the grid's margin", corner(39.5, 28.5), 0, 0, 40, 30},
      {"10 mm beyond the right edge", corner(50, 10), 0, 0, 51.15, 30},
      {"beyond two edges", corner(60, 40), 0, 0, 61.15, 42},
      {"300 mm below and left", corner(-300, -300), -300, -300.15, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookCounter hook;
    DequeMesh mesh;
    BoardInput in = small_board();
    in.features = {c.list};
    PcbBoardBuilder b = make_builder(mesh, in);
    // The result has one operator per tag. All contours here have tag 0, so a single entry is
    // expected.
    const std::optional<std::map<int, PolygonOperator>> united = b.impl().unite_feature_list(0);
    ASSERT_TRUE(united.has_value());
    ASSERT_EQ(united->size(), 1u);
    const PolygonOperator& op = united->begin()->second;
    ASSERT_TRUE(op.use_grid);
    // The 2 is the margin of 1.0 on both sides. For the corner at (50, 10) the width is 51.15 + 2
    // = 53.15, and the further 1% puts x0 at -1 - 0.5315.
    const double w = c.xmax - c.xmin + 2, h = c.ymax - c.ymin + 2;
    EXPECT_NEAR(op.grid.x0, c.xmin - 1 - 0.01 * w, 1e-9);
    EXPECT_NEAR(op.grid.y0, c.ymin - 1 - 0.01 * h, 1e-9);
    EXPECT_NEAR(op.grid.x0 + op.grid.nx * op.grid.cx, c.xmax + 1 + 0.01 * w, 1e-9);
    EXPECT_NEAR(op.grid.y0 + op.grid.ny * op.grid.cy, c.ymax + 1 + 0.01 * h, 1e-9);
    EXPECT_EQ(op.regions.size(), 2u);  // the pad and the united corner
    // Runs the full path on the same list too, so that the grown grid is shown to give sheets and
    // not just regions.
    ASSERT_EQ(b.build_layers({0}, {0, -1}), 0);
    EXPECT_EQ(b.impl().feature_sheets.at(0).down_faces.size(), 2u);
    EXPECT_EQ(hook.calls, 0);
  }
}

TEST(PcbBoardBuilderBuildLayers, SheetSurfacesCarryTagAndMaterial) {
  DequeMesh mesh;
  BoardInput in = small_board();
  // The island has tag 7 and its hole 3; the surfaces must take the island's.
  in.features = {{island(1, 1, 5, 5, 7), hole(2, 2, 3, 3, 3)}};
  PcbBoardBuilder b = make_builder(mesh, in);
  ASSERT_EQ(b.build_layers({0}, {-1, -1}), 0);
  const FeatureSheets& s = b.impl().feature_sheets.at(0);
  for (int surface : s.up_surfaces) {
    EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface)].net, 7);
    EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface)].attribute, 0);
  }
  ASSERT_EQ(s.down_faces.size(), 1u);
  // A sheet has two faces joined along their edges, so the twin of any border half-edge leads to
  // the other side. The map files just one of the two.
  const DequeFace* down = s.down_faces.begin()->second.face;
  EXPECT_EQ(down->inner_loops.size(), 1u);  // the hole stays a hole on both faces
  EXPECT_EQ(down->first->twin->face->inner_loops.size(), 1u);
  EXPECT_EQ(down->normal.z, -1.0);
  // This is the area of the bounding box, 4 x 4. The 1 x 1 hole is not subtracted.
  EXPECT_EQ(s.down_faces.begin()->second.box_area, 16.0);
  // The two sheets of inner copper know each other's edges.
  const DequeFace* up = s.up_faces.begin()->second.face;
  std::size_t related = 0;
  // A sum of 1 means that just one of the two faces of the up sheet has a relation on its first
  // edge. The test leaves open which of them it is.
  for (const DequeFace* f : {up, static_cast<const DequeFace*>(up->first->twin->face)}) related += f->first->related.size();
  EXPECT_EQ(related, 1u);
}

TEST(PcbBoardBuilderBuildLayers, UnknownListFails) {
  DequeMesh mesh;
  PcbBoardBuilder b = make_builder(mesh, small_board());
  // List 0 exists and list 9 does not. One unknown index fails the whole call, and no sheets are
  // kept for the valid list either.
  EXPECT_EQ(b.build_layers({0, 9}, {0, 1}), -1);
  EXPECT_TRUE(b.impl().feature_sheets.empty());
}

// Widths 1, 3, 1, 2 at height 1 are filed in that order, and iteration must give 3, 2, 1, 1. The
// two equal areas keep their filing order, so the result does not depend on addresses.
TEST(SheetMap, LargestFirstEqualAreasInFilingOrder) {
  DequeMesh mesh;
  SheetMap map;
  std::vector<DequeFace*> faces;
  for (double w : {1.0, 3.0, 1.0, 2.0}) {
    PolygonOperator op;
    const ContourList list{island(0, 0, w, 1)};
    PlanarContourList planar(list);
    op.add_polygon(planar.polygon(group_contours(list, false).front()), {});
    faces.push_back(op.sheet_with_tags(mesh, op.regions.front(), 0, 0, nullptr));
    file_sheet_face(map, faces.back());
  }
  std::vector<DequeFace*> order;
  for (const auto& [area, record] : map) order.push_back(record.face);
  EXPECT_EQ(order, (std::vector<DequeFace*>{faces[1], faces[3], faces[0], faces[2]}));
}

// --- the whole board ---

struct BuiltBoard {
  // The order of the members matters. The mesh is built first and destroyed last because the
  // builder works on it, and the hook comes before the builder so that calls during creation are
  // counted too.
  DequeMesh mesh;
  HookCounter hook;
  PcbBoardBuilder builder;
  explicit BuiltBoard(const BoardInput& in) : builder(make_builder(mesh, in)) {}
};

TEST(PcbBoardBuilderBuildFaces, CopperRegionsSplitTheTopPlane) {
  BuiltBoard board(small_board());
  PcbBoardBuilder& b = board.builder;
  // The order used throughout is copper sheets, then parts from the top down, then faces.
  // build_faces needs the parts to know the height and the owner of the sheets.
  ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
  ASSERT_TRUE(b.add_part(board_layer(1.6, 0, 1), 1.6));
  ASSERT_TRUE(b.build_faces());
  EXPECT_EQ(board.hook.calls, 0);
  EXPECT_EQ(board.mesh.validate(), 0);

  // Up-facing faces at the top: the board's rest and one face per copper region.
  const std::vector<const DequeFace*> top = live_faces(board.mesh, 1.6, 1.0);
  std::size_t copper = 0, rest = 0;
  // The attribute tells the faces apart: 0 for copper, 600 for the board body.
  for (const DequeFace* f : top) {
    if (f->attribute == 0) ++copper;
    if (f->attribute == 600) {
      ++rest;
      EXPECT_EQ(f->inner_loops.size(), 3u);  // the drill and the two regions
    }
  }
  EXPECT_EQ(copper, 2u);
  EXPECT_EQ(rest, 1u);
  // The bottom copper sheet lies at z 0.
  const FeatureSheets& bottom = b.impl().feature_sheets.at(1);
  ASSERT_EQ(bottom.up_faces.size(), 1u);
  const DequeFace* sheet = bottom.up_faces.begin()->second.face;
  EXPECT_EQ(sheet->first->origin->position.z, 0.0);
  // Surfaces have an origin of their own. It has to move with the sheet to the layer's underside,
  // 1.6 - 1.6 = 0, or faces and surfaces would disagree about the height.
  for (int s : bottom.up_surfaces) EXPECT_EQ(board.mesh.m_surfaces[static_cast<std::size_t>(s)].origin.z, 0.0);
  const std::vector<const DequeFace*> below = live_faces(board.mesh, 0.0, -1.0);
  std::size_t bottom_copper = 0;
  for (const DequeFace* f : below) bottom_copper += f->attribute == 0 ? 1 : 0;
  EXPECT_GE(bottom_copper, 1u);
}

TEST(PcbBoardBuilderBuildFaces, SolderMaskBeforeTheLayerGetsItsOwnInterface) {
  BuiltBoard board(small_board());
  PcbBoardBuilder& b = board.builder;
  ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
  // The mask's underside, 1.62 - 0.02, lies exactly at the layer's top of 1.6.
  ASSERT_TRUE(b.add_extruded_component(solder_mask(-1), 1.62));
  // A mask on top opens just the interface below it, which waits for a lower part. The board layer
  // fills that one and adds another for its own underside, which makes two.
  ASSERT_EQ(b.impl().interfaces.size(), 1u);
  EXPECT_EQ(b.impl().interfaces[0].upper_kind(), 5);
  EXPECT_EQ(b.impl().interfaces[0].lower_part(), nullptr);
  ASSERT_TRUE(b.add_part(board_layer(1.6, 0, 1), 1.6));
  ASSERT_EQ(b.impl().interfaces.size(), 2u);
  EXPECT_EQ(b.impl().interfaces[0].lower_kind(), 0);
  EXPECT_EQ(b.impl().interfaces[0].upper_part(), &b.impl().stacked_parts[0]);
  ASSERT_TRUE(b.build_faces());
  EXPECT_EQ(board.hook.calls, 0);
}

TEST(PcbBoardBuilderBuildFaces, MaskWithOpeningsOverTheTopCopper) {
  BoardInput in = small_board();
  // These openings become list 2. Each one is larger than its pad by 1 on every side, so a rim of
  // board stays visible around the copper. The list is not passed to build_layers because it
  // describes no copper.
  in.features.push_back({island(4, 4, 11, 11, -1, 500), island(14, 4, 21, 9, -1, 500)});
  BuiltBoard board(in);
  PcbBoardBuilder& b = board.builder;
  ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
  ASSERT_TRUE(b.add_extruded_component(solder_mask(2), 1.62));
  ASSERT_TRUE(b.add_part(board_layer(1.6, 0, 1), 1.6));
  ASSERT_TRUE(b.build_faces());
  EXPECT_EQ(board.hook.calls, 0);
  EXPECT_EQ(board.mesh.validate(), 0);
  // The mask's bottom has the two openings as holes.
  const auto* mask_bottom = board.mesh.surface_at(b.impl().interfaces[0].upper_surface());
  ASSERT_NE(mask_bottom, nullptr);
  std::size_t holes = 0;
  // Sums the holes over all faces of the surface, since the number of faces is not fixed.
  for (int id : mask_bottom->faces) holes += board.mesh.m_faces[static_cast<std::size_t>(id)].inner_loops.size();
  EXPECT_GE(holes, 2u);
}

TEST(PcbBoardBuilderExtruded, PlacementAndFailures) {
  struct Case {
    const char* name;
    bool layer_first;
    BoardPartRecord mask;
    bool ok;
  };
  // There is a single outline, so index 3 is past the end.
  BoardPartRecord bad_outline = solder_mask(-1);
  bad_outline.outline_index = 3;
  const std::vector<Case> cases = {
      {"below the board", true, solder_mask(-1), true},
      {"with openings", true, solder_mask(0), true},
      {"outline index out of range", true, bad_outline, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltBoard board(small_board());
    PcbBoardBuilder& b = board.builder;
    ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
    if (c.layer_first) {
      ASSERT_TRUE(b.add_part(board_layer(1.6, 0, 1), 1.6));
    }
    // Height 0.0 is the underside of the 1.6 layer. With a board layer already added, the mask
    // goes below it.
    EXPECT_EQ(b.add_extruded_component(c.mask, 0.0), c.ok);
    if (c.ok) {  // below the board
      // The mask becomes the lower part of the last interface, the one the layer left open at its
      // bottom.
      EXPECT_EQ(b.impl().interfaces.back().lower_kind(), 5);
      EXPECT_EQ(b.impl().stacked_parts.back().kind, 5);
      EXPECT_EQ(board.mesh.validate(), 0);
    }
  }
  // Below the board without any interface.
  BuiltBoard none(small_board());
  ASSERT_EQ(none.builder.build_layers({0, 1}, {0, 1}), 0);
  // Sets the flag by hand to reach a state that add_part does not leave: a board layer is reported
  // but there is no interface to attach the mask to, so the call has to fail.
  none.builder.impl().board_layer_added = true;
  EXPECT_FALSE(none.builder.add_extruded_component(solder_mask(-1), 0.0));
  // Openings that are all self-intersecting leave no group.
  BoardInput in = small_board();
  // The contour crosses itself like a bow tie and is the only one in list 2, so no usable opening
  // is left.
  in.features.push_back({contour({{1, 1}, {2, 2}, {2, 1}, {1, 2}, {1, 1}})});
  BuiltBoard crossing(in);
  EXPECT_FALSE(crossing.builder.add_extruded_component(solder_mask(2), 1.7));
}

// Land patterns become separate bodies in the component's own mesh, and the board mesh must stay
// empty. Unlike copper sheets, pads are not united even if they overlap and share a tag.
TEST(PcbBoardBuilderDetailed, LandPatternsTable) {
  struct Case {
    const char* name;
    int features;
    int material;
    bool ok;
    std::size_t bodies;
    int tag;
  };
  const std::vector<Case> cases = {
      {"top_features -1", -1, 0, false, 0, -1},
      {"list out of range", 7, 0, false, 0, -1},
      {"conductive pads carry their tags", 0, 0, true, 2, 5},
      {"insulating pads carry none", 0, 300, true, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh board_mesh;
    BoardInput in = small_board();
    in.features = {{island(0, 0, 2, 2, 5), island(1, 1, 3, 3, 5)}};
    PcbBoardBuilder b = make_builder(board_mesh, in);
    DequeMesh component;
    BoardPartRecord r = board_layer(0.035, c.features, -1);
    // The material of side 0 decides about the tags: with conductive 0 the surfaces carry the
    // pads' tag 5, with insulating 300 they carry -1.
    r.sides[0].material = c.material;
    EXPECT_EQ(b.add_detailed_component(component, r, 0.5), c.ok);
    EXPECT_TRUE(board_mesh.m_faces.empty());
    std::size_t tops = 0;
    for (const auto& s : component.m_surfaces) {
      // Looks at horizontal surfaces alone. A body has its top at the given height, 0.5, and its
      // bottom at 0.5 - 0.035 = 0.465; upright surfaces match neither branch.
      if (s.axis.z == 1.0) {
        ++tops;
        EXPECT_EQ(s.net, c.tag);
        EXPECT_EQ(s.origin.z, 0.5);
      } else if (s.axis.z == -1.0) {
        EXPECT_EQ(s.net, c.tag);
        EXPECT_NEAR(s.origin.z, 0.5 - 0.035, 1e-12);
      }
    }
    EXPECT_EQ(tops, c.bodies);  // overlapping pads stay two bodies
    if (c.ok) {
      EXPECT_EQ(component.validate(), 0);
    }
  }
}

// --- imprint ---

TEST(InterfaceImprint, EmptySurfaceKeepsTheDefaults) {
  DequeMesh mesh;
  // With an empty surface there is nothing to derive the options from, so side 1 and layer key 0
  // must remain.
  InterfaceImprint imprint(mesh, {}, 600, 0);
  EXPECT_EQ(imprint.builder().options.side, 1);
  EXPECT_EQ(imprint.builder().options.layer_key, 0);
}

// --- stitching ---



TEST(InterfaceImprint, SplitFaceKeepsItsIdForOnePart) {
  BoardInput in = small_board();
  // The strip runs over the full height of the 40 x 30 board and so cuts its top into a left and a
  // right part. A pad in the middle would just have made a hole.
  in.features = {{island(19, 0, 21, 30, 0)}, {}};
  BuiltBoard board(in);
  PcbBoardBuilder& b = board.builder;
  ASSERT_EQ(b.build_layers({0}, {0, 1}), 0);
  ASSERT_TRUE(b.add_part(board_layer(1.6, 0, -1), 1.6));
  const auto* top_surface = board.mesh.surface_at(b.impl().interfaces[0].lower_surface());
  ASSERT_NE(top_surface, nullptr);
  ASSERT_EQ(top_surface->faces.size(), 1u);
  // The id is read before build_faces splits the face, as there is no way to tell afterwards which
  // one was there first.
  const int original = *top_surface->faces.begin();
  ASSERT_TRUE(b.build_faces());
  std::vector<int> board_faces;
  std::size_t copper = 0;
  for (const DequeFace* f : live_faces(board.mesh, 1.6, 1.0)) {
    if (f->attribute == 600) board_faces.push_back(f->id);
    if (f->attribute == 0) ++copper;
  }
  EXPECT_EQ(copper, 1u);
  ASSERT_EQ(board_faces.size(), 2u);
  // One part keeps the old id and the other gets a new one, so ids noted before the split still
  // lead to a live face, though to a smaller one.
  EXPECT_EQ(std::count(board_faces.begin(), board_faces.end(), original), 1);
  EXPECT_EQ(board.mesh.validate(), 0);
  EXPECT_EQ(board.hook.calls, 0);
}

// build_faces hands the top sheets to the board layer: height, part, component and reference all
// come from its record.
TEST(PcbBoardBuilderBuildFaces, SheetsFollowThePartsTheyTouch) {
  struct Case {
    const char* name;
    int bottom_features;  // of the board layer
    bool mask_on_top;
  };
  for (const Case& c : {Case{"bottom copper", 1, false}, Case{"no bottom copper", -1, false},
                        Case{"mask on the top layer", 1, true}}) {
    SCOPED_TRACE(c.name);
    BuiltBoard board(small_board());
    PcbBoardBuilder& b = board.builder;
    ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
    if (c.mask_on_top) {
      ASSERT_TRUE(b.add_extruded_component(solder_mask(-1), 1.62));
    }
    ASSERT_TRUE(b.add_part(board_layer(1.6, 0, c.bottom_features), 1.6));
    ASSERT_TRUE(b.build_faces());
    // The top copper lies at the board layer's top z, under a mask as well.
    const FeatureSheets& top = b.impl().feature_sheets.at(0);
    for (const auto& [area, record] : top.down_faces) {
      EXPECT_EQ(record.face->first->origin->position.z, 1.6);
      // Part 3 and component 4 are in the mask's record too, so they do not tell the two apart in
      // the mask case. The reference checked below does: (1, 0.5, 0) is the layer's copper, while
      // the mask has (0, 0.3, 0).
      EXPECT_EQ(record.face->part, 3);
      EXPECT_EQ(record.face->component, 4);
    }
    for (int s : top.down_surfaces) {
      const auto& surface = board.mesh.m_surfaces[static_cast<std::size_t>(s)];
      EXPECT_EQ(surface.origin.z, 1.6);
      EXPECT_EQ(surface.reference, KestMath::Vec3d(1, 0.5, 0));
    }
    // Without a bottom copper list the bottom sheets stay where build_layers left them.
    const FeatureSheets& bottom = b.impl().feature_sheets.at(1);
    for (int s : bottom.up_surfaces)
      EXPECT_EQ(board.mesh.m_surfaces[static_cast<std::size_t>(s)].part, c.bottom_features < 0 ? -1 : 3);
    EXPECT_EQ(board.mesh.validate(), 0);
    EXPECT_EQ(board.hook.calls, 0);
  }
}

// The sync drops a face from a surface's set if the face names another surface, and hands the
// surface's attribute to the faces that remain. It does not add the moved face to its new surface.
TEST(SyncSurfaceFaces, FacesFollowTheirSurface) {
  DequeMesh mesh;
  const int a = mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, 600, 1, 1);
  const int b = mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1);
  // Both faces start with attribute 100, which differs from both surfaces, so any change made by
  // the sync shows.
  DequeFace* f = mesh.add_face(a, 1, 1, 1, 100);
  DequeFace* g = mesh.add_face(a, 1, 1, 1, 100);
  g->surface = b;  // moved away without leaving a's set
  sync_surface_faces(mesh);
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(a)].faces, std::set<int>{f->id});
  EXPECT_EQ(f->attribute, 600);
  EXPECT_EQ(g->attribute, 100);  // not in b's set
}

// Two board layers with inner copper between them: the copper lies twice, once on each layer.
struct InnerCopperBoard : BuiltBoard {
  // The base class needs its input before this body runs, so the input comes from a static
  // function. The checks are of the EXPECT kind because fatal assertions cannot be used in a
  // constructor.
  explicit InnerCopperBoard(const ContourList& copper) : BuiltBoard(with_inner(copper)) {
    PcbBoardBuilder& b = builder;
    // Naming neither top nor bottom makes list 1 inner copper, with one sheet for each of the two
    // layers.
    EXPECT_EQ(b.build_layers({1}, {-1, -1}), 0);
    // The upper layer reaches from 1.6 down to 0.8, where the lower one begins. Both name list 1
    // on the side where they meet, so the same copper lies twice at z = 0.8.
    EXPECT_TRUE(b.add_part(board_layer(0.8, -1, 1), 1.6));
    EXPECT_TRUE(b.add_part(board_layer(0.8, 1, -1), 0.8));
    EXPECT_TRUE(b.build_faces());
  }
  static BoardInput with_inner(const ContourList& copper) {
    BoardInput in = small_board();
    in.features = {{}, copper};
    return in;
  }
};

TEST(PcbBoardBuilderLink, TouchingRegionsOfDifferentTagsFail) {
  struct Case {
    const char* name;
    ContourList copper;
    bool linked;
  };
  // Regions are united within one tag only. Two tags that touch along x = 10 therefore keep
  // separate regions with a common edge, and linking reports this by returning false, without
  // calling the debug hook. The mesh is valid before the linking in all three cases.
  const std::vector<Case> cases = {
      {"apart", {island(5, 5, 10, 10, 0), island(15, 5, 20, 10, 1)}, true},
      {"touching, two tags", {island(5, 5, 10, 10, 0), island(10, 5, 15, 10, 1)}, false},
      {"touching, one tag", {island(5, 5, 10, 10, 0), island(10, 5, 15, 10, 0)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InnerCopperBoard board(c.copper);
    EXPECT_EQ(board.mesh.validate(), 0);
    EXPECT_EQ(board.builder.link_horizontal_faces(), c.linked);
    EXPECT_EQ(board.hook.calls, 0);
  }
}

TEST(PcbBoardBuilderLink, CoincidentCopperFacesGoAndTheLayersCloseUp) {
  InnerCopperBoard board({island(5, 5, 10, 10, 0)});
  DequeMesh& mesh = board.mesh;
  // The ids are collected before linking, because afterwards both faces are deleted and could no
  // longer be found among the live ones.
  std::vector<int> copper_up, copper_down;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id) || f.attribute != 0 || f.first == nullptr) continue;
    if (f.normal.z > 0.9) copper_up.push_back(f.id);
    if (f.normal.z < -0.9) copper_down.push_back(f.id);
  }
  ASSERT_EQ(copper_up.size(), 1u);
  ASSERT_EQ(copper_down.size(), 1u);
  // The reference is used after the face is deleted. This works because deleted elements stay in
  // storage, and the old half-edge is the way into the surrounding faces.
  const DequeFace& up = mesh.m_faces[static_cast<std::size_t>(copper_up[0])];
  ASSERT_TRUE(board.builder.link_horizontal_faces());
  EXPECT_TRUE(mesh.is_face_id_deleted(copper_up[0]));
  EXPECT_TRUE(mesh.is_face_id_deleted(copper_down[0]));
  EXPECT_TRUE(mesh.is_halfedge_deleted(up.first));
  // The board faces around the copper are twinned across the removed pair and partnered.
  const DequeFace* lower_top = up.first->twin->face;
  // From the deleted edge, the first twin lies on the lower layer's top and the twin of that one
  // on the upper layer's bottom. The two surviving edges now point at each other and no longer at
  // the copper.
  const DequeFace* upper_bottom = up.first->twin->twin->face;
  ASSERT_NE(lower_top, nullptr);
  ASSERT_NE(upper_bottom, nullptr);
  EXPECT_EQ(lower_top->attribute, 600);
  EXPECT_EQ(upper_bottom->attribute, 600);
  EXPECT_EQ(upper_bottom->normal.z, -1.0);
  EXPECT_EQ(up.first->twin->twin->twin, up.first->twin);
  EXPECT_EQ(lower_top->partner, upper_bottom->id);
  EXPECT_EQ(upper_bottom->partner, lower_top->id);
  // Copper meets the insulating faces along special electric edges, four per side.
  EXPECT_EQ(mesh.m_special_electric_edges.size(), 8u);
  // The entry is looked up by the id of the surviving half-edge on the lower layer, not by that of
  // the deleted copper edge.
  EXPECT_EQ(mesh.m_special_electric_edges.count(
                KestGeometry::SpecialElectricEdge(up.first->twin->id, 0, 0)),
            1u);
}

TEST(PcbBoardBuilderLink, CopperOnTheOuterLayerNeedsNoStitching) {
  BuiltBoard board(small_board());
  PcbBoardBuilder& b = board.builder;
  ASSERT_EQ(b.build_layers({0, 1}, {0, 1}), 0);
  ASSERT_TRUE(b.add_part(board_layer(1.6, 0, 1), 1.6));
  ASSERT_TRUE(b.build_faces());
  // Taken after build_faces, which may have deleted faces of its own, so that just the effect of
  // linking is measured. With a single layer no copper lies between two layers, so linking
  // succeeds and removes nothing.
  const std::size_t deleted = board.mesh.m_deleted_faces.size();
  ASSERT_TRUE(b.link_horizontal_faces());
  EXPECT_EQ(board.mesh.m_deleted_faces.size(), deleted);
  EXPECT_EQ(board.mesh.validate(), 0);
}

}  // namespace
