// Placed components: skipped names, heights, placement matrices, body and pin descriptions,
// definitions shared by identical components, and parts of their own for pins whose body
// the clean-up removed.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentPlacement.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

constexpr double kPi = 3.141592653589793;

// Opens a contour, which to() then continues. The flag at the end is true for this first point
// alone, and a contour is closed by coming back to it.
SurfaceContourPoint begin(double x, double y) { return {3, 0, {x, y}, true}; }
SurfaceContourPoint to(double x, double y) { return {3, 1, {x, y}, false}; }

FeaturesSurface square(double x0, double y0, double x1, double y1) {
  FeaturesSurface s;
  s.positive = true;
  // For x0 < x1 and y0 < y1 the corners run clockwise, up the left side first, and end on the
  // starting point.
  s.contours = {{begin(x0, y0), to(x0, y1), to(x1, y1), to(x1, y0), to(x0, y0)}};
  return s;
}

// A bow tie: the clean-up drops it as self-crossing.
FeaturesSurface crossing() {
  FeaturesSurface s;
  s.positive = true;
  // The first and third edges cross at the origin. The extents are those of the good body, 2 x 1,
  // so the crossing is the one difference between the two.
  s.contours = {{begin(-1, -0.5), to(1, 0.5), to(1, -0.5), to(-1, 0.5), to(-1, -0.5)}};
  return s;
}

ComponentRecord component(const char* name, const char* part, double x, double y, const char* height = "2") {
  ComponentRecord c;
  // The number that a load error about this record has to cite.
  c.line = 7;
  // Index of the package in the step's list; ComponentBoard creates a single one, so any other
  // value is out of range.
  c.package = 0;
  c.position = {x, y};
  c.name = QString::fromLatin1(name);
  c.part_name = QString::fromLatin1(part);
  // Gives attribute number 0 the height as text, "0=2" by default. ComponentBoard names that
  // number .comp_height. A null height leaves the attribute out, which is not the same as a height
  // of 0.
  if (height != nullptr) c.attributes.push_back(QStringLiteral("0=") + QString::fromLatin1(height));
  return c;
}

// One step with a two-pin package "PKG" (body 2 x 1 mm) and one component layer.
struct ComponentBoard {
  KestECAD::EdaMeshData eda;
  // Members are set up in the order they are declared: the state takes the address of the mesh
  // data and the load is built from the state's options, so this order has to stay.
  ODBInternal state{&eda, nullptr};
  BoardLoad load{state.import_options};

  explicit ComponentBoard(std::vector<ComponentRecord> components, const char* layer_name = "comp_+_top",
                          bool body_crosses = false) {
    OdbStep& step = state.steps.emplace_back();
    step.name = QStringLiteral("pcb");
    step.eda_data.file = QStringLiteral("steps/pcb/eda/data");
    step.eda_data.inch = false;
    EdaFootprint& package = step.eda_data.footprints.emplace_back();
    package.name = QStringLiteral("PKG");
    package.outlines.push_back(body_crosses ? crossing() : square(-1, -0.5, 1, 0.5));
    // Pins 0.6 mm wide centred at -0.5 and 0.5 cover -0.8 to -0.2 and 0.2 to 0.8, so they stay
    // apart from each other and inside the body from -1 to 1.
    for (double x : {-0.5, 0.5}) {
      EdaPin& pin = package.pins.emplace_back();
      pin.outlines.push_back(square(x - 0.3, -0.3, x + 0.3, 0.3));
    }
    MatrixLayer& layer = state.layers.emplace_back();
    layer.name = QString::fromLatin1(layer_name);
    layer.board = layer.include = true;
    layer.type = 2;
    // Serves as the component height when a record has no height attribute.
    layer.thickness = 1.0;
    LayerStepData& data = layer.steps.emplace_back();
    data.step = 0;
    // One default placement puts the step on the board once, neither moved, turned nor mirrored.
    data.placements.push_back({});
    data.components.file = QStringLiteral("steps/pcb/layers/comp/components");
    data.components.inch = false;
    data.components.attribute_names.push_back({0, QStringLiteral(".comp_height")});
    data.components.components = std::move(components);
    // The root must exist before placing: the component layer then adds its own node at index 1
    // and is entered as a child of node 0.
    state.assembly_nodes.emplace_back().is_root = true;
  }

  // Fills load.parts with descriptions and makes no mesh yet; that needs open_parts() afterwards.
  // False means that the load has to stop.
  bool place() { return place_component_layer(state, load, 0); }

  // Opens the parts as the loader's mesh-part walk does.
  void open_parts() {
    // The builder is given the contours and elements that place() has collected, so it has to be
    // created after that call.
    load.builder.emplace(KestECAD::PcbBoardBuilder::create(load.working, {}, {}, {}, {}, load.features.contours(),
                                                           load.features.elements, {}));
    for (const PcbPartDescription& d : load.parts) {
      // A description without new_part belongs to the part opened before it, such as the pins that
      // follow their body, and must not open one of its own.
      if (d.new_part) open_component_part(state, load, d);
    }
  }
};

TEST(ComponentPlacement, SpecialNamesAreSkipped) {
  const struct {
    const char* part;
    double height;
    bool special;
  } cases[] = {
      {"fiducial", 2, true},       {"FIDUCIAL", 2, true},     {"TestPoint", 2, true},  {"ICT--POINT", 2, true},
      {"NO_REFDES+12", 2, true},   {"no_refdes+3", 2, true},  {"NO_REFDES+", 2, false}, {"NO_REFDES+1a", 2, false},
      {"X NO_REFDES+1", 2, false}, {"RES", 0.0, true},        {"RES", DBL_MAX, false},  {"FIDUCIAL2", 2, false},
  };
  // Case is ignored and the whole name counts: FIDUCIAL2 is no fiducial, and NO_REFDES+ needs
  // digits and nothing else behind it. A height of 0 skips any name, while DBL_MAX stands for a
  // missing height and does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(is_special_component_name(QString::fromLatin1(c.part), c.height), c.special);
  }
  // Skipped components give no description; "NO_REFDES+" alone is loaded.
  for (const auto& c : cases) {
    // The rows with other heights test the height itself, and the helper's default of "2" would
    // not reproduce them.
    if (c.height != 2) continue;
    SCOPED_TRACE(c.part);
    ComponentBoard board({component("R1", c.part, 0, 0)});
    ASSERT_TRUE(board.place());
    // A loaded component gives two descriptions, its body and its pins.
    EXPECT_EQ(board.load.parts.size(), c.special ? 0u : 2u);
  }
  ComponentBoard zero({component("R1", "RES", 0, 0, "0")});
  ASSERT_TRUE(zero.place());
  EXPECT_TRUE(zero.load.parts.empty());
}

TEST(ComponentPlacement, HeightsAreScaledAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double raw;
    bool found;
    bool inch;
    double height;
  } cases[] = {
      {"300 in a millimetre file", 300, true, false, 254},
      {"2 inches", 2, true, true, 50.8},
      {"missing", DBL_MAX, false, false, 1.6},
      {"negative", -1, true, false, 1.6},
      {"not a number", nan, true, false, 1.6},
      {"tiny", 0.0001, true, false, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 300 is cut to the upper limit of 254, 2 inches become 2 x 25.4 = 50.8, and 0.0001 is raised
    // to the lower limit of 0.001. A missing, negative or NaN height is not clamped but replaced
    // by the fallback of 1.6.
    EXPECT_DOUBLE_EQ(component_height(c.raw, c.found, c.inch, 1.6), c.height);
  }
  // Through the layer: body above 0.1 of the height of pins.
  ComponentBoard board({component("R1", "RES", 0, 0, "300")});
  ASSERT_TRUE(board.place());
  ASSERT_EQ(board.load.parts.size(), 2u);
  const PcbPartDescription& body = board.load.parts[0];
  const PcbPartDescription& pins = board.load.parts[1];
  EXPECT_FALSE(body.pins);
  // The offset is the upper end and the height reaches down from it: the body runs from 254 down
  // by 228.6 to 25.4, where the pins take over and reach down to 0. The two slabs meet without a
  // gap.
  EXPECT_DOUBLE_EQ(body.z_offset, 254);
  EXPECT_DOUBLE_EQ(body.height, 0.9 * 254);
  EXPECT_DOUBLE_EQ(pins.z_offset, 25.4);
  EXPECT_DOUBLE_EQ(pins.height, 25.4);
  ComponentBoard missing({component("R1", "RES", 0, 0, nullptr)});
  ASSERT_TRUE(missing.place());
  EXPECT_DOUBLE_EQ(missing.load.parts[0].z_offset, 1.0);  // the layer thickness
}

TEST(ComponentPlacement, PlacementMatrices) {
  const struct {
    const char* name;
    bool top;
    bool mirror;
    bool inch;
    LayerStepEntry placement;
    double x, y, xx, xy, zz;  // translation and the entries (0,0), (0,1), (2,2)
  } cases[] = {
      // Top and not mirrored: the turn is clockwise by the rotation.
      {"top", true, false, false, {}, 11, 10, 0, 1, 1},
      {"top, mirrored record", true, true, false, {}, 11, 10, 0, -1, 1},
      {"bottom, turned about y", false, true, false, {}, 11, 10, 0, 1, -1},
      {"inch position", true, false, true, {}, 11 * 25.4, 10 * 25.4, 0, 1, 1},
      {"step copy moved", true, false, false, {{5, 6}, 0.0, false, false}, 16, 16, 0, 1, 1},
      {"step copy turned", true, false, false, {{0, 0}, -kPi / 2, false, false}, -10, 11, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRecord r = component("R1", "RES", 11, 10);
    r.rotation = kPi / 2;
    r.mirror = c.mirror;
    // The clockwise quarter turn makes entry (0,0) 0 and (0,1) 1. A step copy moved by (5, 6)
    // takes (11, 10) to (16, 16). A step rotation of -90 degrees turns counterclockwise, taking
    // (11, 10) to (-10, 11), and cancels the component's own turn, so (0,0) is 1 again.
    const KestMath::Matrix4x4 m = component_placement(r, c.inch, c.top, c.placement);
    EXPECT_NEAR(m(0, 3), c.x, 1e-9);
    EXPECT_NEAR(m(1, 3), c.y, 1e-9);
    EXPECT_NEAR(m(0, 0), c.xx, 1e-9);
    EXPECT_NEAR(m(0, 1), c.xy, 1e-9);
    // Tells the two mirrored cases apart: on top the z axis keeps its direction and the entry is
    // 1, on the bottom the component is turned over and it is -1.
    EXPECT_NEAR(m(2, 2), c.zz, 1e-9);
  }
}

TEST(ComponentPlacement, BodyAndPinsOrderPerSide) {
  const struct {
    const char* layer;
    bool first_pins;
  } cases[] = {{"comp_+_top", false}, {"COMP_+_TOP", false}, {"comp_+_bot", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    ComponentBoard board({component("R1", "RES", 0, 0)}, c.layer);
    ASSERT_TRUE(board.place());
    ASSERT_EQ(board.load.parts.size(), 2u);
    const PcbPartDescription& first = board.load.parts[0];
    const PcbPartDescription& second = board.load.parts[1];
    // The descriptions run from the top down. Above the board the body comes before its pins;
    // below it the pins touch the board and so come first.
    EXPECT_EQ(first.pins, c.first_pins);
    EXPECT_NE(second.pins, c.first_pins);
    // Whichever comes first opens the part and the other joins it, so exactly one of the two
    // carries the flag on either side.
    EXPECT_TRUE(first.new_part);
    EXPECT_FALSE(second.new_part);
    EXPECT_EQ(first.top, !c.first_pins);
    const PcbPartDescription& pins = c.first_pins ? first : second;
    const PcbPartDescription& body = c.first_pins ? second : first;
    EXPECT_EQ(pins.slots[PcbPartDescription::Body].cti, 0);
    EXPECT_EQ(body.slots[PcbPartDescription::Body].cti, 100);
    // An index of 0 or more means that the description brings features of its own; a repeated
    // component has a negative one.
    EXPECT_GE(pins.top_features, 0);
    EXPECT_GE(body.top_features, 0);
    EXPECT_EQ(pins.pin_boxes.size(), 2u);
    EXPECT_EQ(body.kind, 2);
    // Node 0 is the root, so the layer's node is 1.
    EXPECT_EQ(body.assembly_node, 1);
  }
  ComponentBoard board({component("R1", "RES", 0, 0)});
  ASSERT_TRUE(board.place());
  ASSERT_EQ(board.state.assembly_nodes.size(), 2u);
  EXPECT_EQ(board.state.assembly_nodes[1].name, "comp_+_top");
  // The flag in a child entry tells what the number means: true for another assembly node, false
  // for a placed component of the mesh.
  EXPECT_EQ(board.state.assembly_nodes[0].children, (std::vector<std::pair<int, bool>>{{1, true}}));
}

TEST(ComponentPlacement, IdenticalComponentsShareOnePart) {
  for (const bool names : {false, true}) {
    SCOPED_TRACE(names);
    ComponentBoard board({component("R1", "RES", 0, 0), component("R2", "RES", 5, 0)});
    // Has to be set before place() and open_parts(), which do the work that depends on it.
    board.state.import_options.import_component_names = names;
    ASSERT_TRUE(board.place());
    ASSERT_EQ(board.load.parts.size(), 3u);  // body and pins, then one more placement
    EXPECT_TRUE(board.load.parts[2].new_part);
    // The second component brings no shape, just a placement; the negative index tells the part
    // walk to reuse the definition made for the first.
    EXPECT_LT(board.load.parts[2].top_features, 0);
    board.open_parts();
    const KestGeometry::KestMesh& mesh = board.state.mesh;
    ASSERT_EQ(mesh.m_parts.size(), 1u);
    ASSERT_EQ(mesh.m_components.size(), 2u);
    EXPECT_EQ(mesh.m_parts[0].component_indices, (std::vector<int>{0, 1}));
    EXPECT_EQ(mesh.m_parts[0].type, KestGeometry::KestPartType::EcadComponent);
    // Both placements lead to part 0, and the part lists both in turn, so the two directions have
    // to be kept in step.
    EXPECT_EQ(mesh.m_components[1].part_index, 0);
    EXPECT_EQ(mesh.m_components[1].transformation(0, 3), 5.0);
    EXPECT_EQ(board.state.definition_cache.size(), 1u);
    EXPECT_EQ(board.state.definition_cache.begin()->second, 0);
    ASSERT_EQ(board.state.plain_instances.size(), 2u);
    EXPECT_EQ(board.state.plain_instances.rbegin()->mesh_component, 1);
    EXPECT_EQ(board.state.plain_instances.rbegin()->component, 1u);
    // The name is left unset and not empty when names are not imported.
    EXPECT_EQ(mesh.m_components[1].name.has_value(), names);
    if (names) EXPECT_EQ(*mesh.m_components[1].name, "R2");
    EXPECT_EQ(board.state.assembly_nodes[1].children, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
    EXPECT_FALSE(mesh.m_parts[0].mesh.m_vertices.empty());
  }
  // A mirrored record on a mirrored step copy is not mirrored; either alone is another part.
  const struct {
    bool placement, record, key;
  } mirrors[] = {{false, false, false}, {true, true, false}, {true, false, true}, {false, true, true}};
  for (const auto& m : mirrors) {
    ComponentRecord r = component("R1", "RES", 0, 0);
    r.mirror = m.record;
    ComponentBoard board({r});
    board.state.layers[0].steps[0].placements[0].mirror = m.placement;
    ASSERT_TRUE(board.place());
    // The key holds whether the two mirrors differ. Mirroring twice gives the plain shape back, so
    // such a component can share the definition of an unmirrored one.
    EXPECT_EQ(board.load.parts[0].key->mirror, m.key);
  }
}

TEST(ComponentPlacement, PinsWithoutBodyGetAPartOfTheirOwn) {
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  ComponentBoard board({component("R1", "RES", 0, 0, "1")}, "comp_+_top", true);
  ASSERT_TRUE(board.place());
  const std::vector<std::wstring> log = logger->texts();
  ASSERT_EQ(log.size(), 2u);
  // Without matching entries the package is named with its part.
  EXPECT_EQ(log[0], L"Component 'PKG - RES' could not be loaded: unrepairable polygon");
  EXPECT_EQ(log[1], L"Pins of component 'PKG - RES' are loaded as a part of their own");
  ASSERT_EQ(board.load.parts.size(), 1u);
  const PcbPartDescription& pins = board.load.parts[0];
  EXPECT_TRUE(pins.pins);
  // Pins on the top side usually join the part their body opened. With the body gone they have to
  // open one themselves, or no mesh part would be made for them.
  EXPECT_TRUE(pins.new_part);
  board.open_parts();
  const KestGeometry::KestMesh& mesh = board.state.mesh;
  ASSERT_EQ(mesh.m_parts.size(), 1u);
  ASSERT_FALSE(mesh.m_parts[0].mesh.m_vertices.empty());
  // The component is 1 high and the pins take the lowest tenth, so their vertices lie between 0
  // and 0.1 just as they would under a body.
  for (const auto& v : mesh.m_parts[0].mesh.m_vertices) {
    EXPECT_GE(v.position.z, -1e-12);
    EXPECT_LE(v.position.z, 0.1 + 1e-12);  // the pins' slab under the missing body
  }
  // Two pads with their pin numbers as surface nets.
  std::set<int> nets;
  for (const auto& s : mesh.m_parts[0].mesh.m_surfaces)
    if (s.net != -1) nets.insert(s.net);
  EXPECT_EQ(nets, (std::set<int>{-2, -3}));
}

TEST(ComponentPlacement, FailuresStopTheLoad) {
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  ComponentRecord r = component("R1", "RES", 0, 0);
  // The step has one package, at index 0, so this index points past the end.
  r.package = 1;
  ComponentBoard board({r});
  EXPECT_FALSE(board.place());
  EXPECT_EQ(logger->texts(),
            std::vector<std::wstring>{L"'steps/pcb/layers/comp/components' could not be loaded: error in line 7"});
  // A failed record must leave no description behind for a later step to open.
  EXPECT_TRUE(board.load.parts.empty());
}

}  // namespace
}  // namespace quorlitex
