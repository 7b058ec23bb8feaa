// The last pass over a loaded board, on hand-built import states: parts marked and named,
// component surfaces tied to nets through pins and holes, board holes registered, y up.

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ImportFinalize.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/math/PointTransform.h"

namespace quorlitex {
namespace {

using KestECAD::ComponentSurfaceSet;
using KestGeometry::DequeMesh;
using KestGeometry::KestPartType;
using KestGeometry::SurfaceType;
using KestGeometry::Vec3;

// The cti for insulating material in these tests; pads, pin walls and barrels get 0. Bodies get it
// either from the part's tag, with their own cti left at -1, or directly, and are expected to stay
// out of the nets.
constexpr int kInsulator = 100;

// An axis-aligned box. Equal low and high values on one axis make it flat, which is how the tests
// below describe a horizontal pad or an upright wall.
struct Extent {
  Vec3 low;
  Vec3 high;
};

// A hand-built import state: parts with one face per surface whose loop spans the surface's
// box, surfaces joined by twinned edges, and the job records the components name.
class Board {
 public:
  KestECAD::EdaMeshData eda;
  // The state works on the `eda` declared beside it, so `eda` has to stay declared first: it is
  // then built before the state and destroyed after it. Tests fill `eda` directly and read the
  // results back from it after finalize().
  ODBInternal state{&eda, nullptr};

  // Sets up the least that the helpers index into: a root node with one further node, one step,
  // and one layer whose single step entry refers to step 0. place() stores packages in that step
  // and component records in that layer entry, so both must exist before it runs.
  Board() {
    state.mesh.m_name = "job";
    state.assembly_nodes.resize(2);
    state.assembly_nodes[0].is_root = true;
    state.assembly_nodes[0].name = "job";
    state.assembly_nodes[1].name = "comp_+_top";
    state.steps.resize(1);
    state.layers.resize(1);
    state.layers[0].steps.resize(1);
    state.layers[0].steps[0].step = 0;
  }

  // A part with one component placing it by `matrix`; the part's index.
  int add_part(KestPartType type, const std::string& name, int cti,
               const KestMath::Matrix4x4& matrix = KestMath::Matrix4x4()) {
    auto& part = state.mesh.m_parts.emplace_back();
    // The id is the part's index in m_parts. mesh() and component() index by it, and add_surface()
    // hands it on as the part number, so parts must not be reordered or removed afterwards.
    part.id = static_cast<int>(state.mesh.m_parts.size()) - 1;
    part.type = type;
    part.name = name;
    part.tag = cti;
    auto& component = state.mesh.m_components.emplace_back();
    component.part_index = part.id;
    component.transformation = matrix;
    // Part and component refer to each other: the component holds the part index, the part lists
    // the component index. The results of finalize() are keyed by the component index, so a
    // missing link here would make every expected pair wrong.
    part.component_indices.push_back(static_cast<int>(state.mesh.m_components.size()) - 1);
    return part.id;
  }
  DequeMesh& mesh(int part) { return state.mesh.m_parts[static_cast<std::size_t>(part)].mesh; }
  int component(int part) const { return state.mesh.m_parts[static_cast<std::size_t>(part)].component_indices.front(); }

  // A surface of one face with four corners spanning the extent; plane normal or cylinder.
  int add_surface(int part, SurfaceType type, const Extent& e, int id, int cti = -1, Vec3 axis = {0, 0, 1},
                  double radius = 0.0, Vec3 origin = {0, 0, 0}) {
    DequeMesh& m = mesh(part);
    const int s = m.add_surface(origin.x, origin.y, origin.z, axis.x, axis.y, axis.z, 0, 0, 0, cti, part, 0);
    auto& surface = m.m_surfaces[static_cast<std::size_t>(s)];
    surface.type = type;
    surface.radius = radius;
    // The field carries several meanings by range. A value from 0 up is an index into eda.nets and
    // -1 means none. Values from -2 down are a drill id on a board part and a placed pin number on
    // a component part.
    surface.net = id;
    KestGeometry::DequeFace* face = m.add_face(s, 0, part, type, cti);
    // The first two corners take the low z and the last two the high z, so one quad spans the
    // whole box on all three axes. A hole at (5, 5) with radius 0.4 gets corners from (4.6, 4.6,
    // -1.6) to (5.4, 5.4, 0); a cylinder's roundness exists only in its radius, origin and axis.
    const Vec3 corners[4] = {{e.low.x, e.low.y, e.low.z},
                             {e.high.x, e.low.y, e.low.z},
                             {e.high.x, e.high.y, e.high.z},
                             {e.low.x, e.high.y, e.high.z}};
    KestGeometry::DequeHalfedge* loop[4];
    for (int i = 0; i < 4; ++i) {
      // Each face gets vertices of its own, even where two surfaces meet. Surfaces are therefore
      // neighbours only after join() has twinned their edges, not because their corners coincide.
      KestGeometry::DequeVertex* v = m.add_vertex(corners[i].x, corners[i].y, corners[i].z);
      loop[i] = m.add_halfedge();
      loop[i]->origin = v;
      loop[i]->face = face;
      v->halfedge = loop[i];
    }
    // The modulo links the fourth edge back to the first. The closed ring is what lets join() walk
    // on from any edge with `next`.
    for (int i = 0; i < 4; ++i) KestGeometry::DequeHalfedge::link_next(*loop[i], *loop[(i + 1) % 4]);
    face->first = loop[0];
    return s;
  }

  // Twins a free edge of each surface's face.
  void join(int part, int a, int b) {
    DequeMesh& m = mesh(part);
    auto free_edge = [&](int s) {
      // Starts at the face's first edge and skips those that already have a twin, so repeated
      // joins of one surface use up its edges in turn. A surface needs a face and can take four
      // joins at most: with all four edges twinned the walk would not end.
      KestGeometry::DequeHalfedge* h = m.face_at(*m.m_surfaces[static_cast<std::size_t>(s)].faces.begin())->first;
      while (h->twin != nullptr) h = h->next;
      return h;
    };
    KestGeometry::DequeHalfedge::link_twin(*free_edge(a), *free_edge(b));
  }

  // The order of calls sets the net numbers: the first net added is 0, the next 1, and surfaces,
  // toeprints and drill_nets refer to them by that number. A net_class of -1 means that the net
  // has no class.
  void add_net(const std::wstring& name, int net_class = -1) { eda.nets.emplace_back(std::wstring(name), net_class, ComponentSurfaceSet{}); }

  // A package of pins whose placed numbers are given, and a component record of it with one
  // toeprint (pin index, assigned net) per entry; the instance placing part `part`.
  ComponentInstance place(int part, std::vector<std::int32_t> placed_pins,
                          std::vector<std::pair<std::int32_t, std::int32_t>> toeprints, const QString& name = "U1") {
    EdaFootprint package;
    for (std::int32_t placed : placed_pins) {
      EdaPin pin;
      // The placed number is the link between a package pin and the geometry: a pin placed as -7
      // belongs to the surfaces of the part whose net field holds -7.
      pin.trailing = placed;
      package.pins.push_back(pin);
    }
    auto& footprints = state.steps[0].eda_data.footprints;
    footprints.push_back(package);
    ComponentRecord record;
    record.name = name;
    // Taken after the push, so it is the index of the package just added. Each call adds its own
    // package, even when two components have the same pins.
    record.package = static_cast<std::int32_t>(footprints.size()) - 1;
    for (const auto& [pin, net] : toeprints) {
      ComponentToeprint toeprint;
      // An index into the package's pins, not the placed number. With placed pins {-5, -6, -8}, a
      // toeprint {1, 1} means the pin placed as -6, assigned to net 1.
      toeprint.pin = pin;
      toeprint.assigned_net = net;
      record.toeprints.push_back(toeprint);
    }
    auto& records = state.layers[0].steps[0].components.components;
    records.push_back(record);
    ComponentInstance instance;
    instance.component = records.size() - 1;
    instance.mesh_component = component(part);
    // Copied from the mesh component so that the instance and the geometry agree on the placement.
    // A different matrix would put the pins somewhere other than the part's surfaces.
    instance.matrix = state.mesh.m_components[static_cast<std::size_t>(instance.mesh_component)].transformation;
    return instance;
  }

  // The expected form of a net's or drill's pairs: component index first, then surface index
  // within that component's part. It takes a part index and translates it, so tests can name parts
  // throughout.
  ComponentSurfaceSet pairs(int part, std::initializer_list<int> surfaces) const {
    ComponentSurfaceSet out;
    for (int s : surfaces) out.insert({component(part), s});
    return out;
  }
};

KestMath::Matrix4x4 translation(double x, double y, double z) {
  KestMath::Matrix4x4 m;
  // The offset sits in the last column, with row before column in the call. The rest stays as the
  // default matrix has it, which add_part() also uses for an unmoved part.
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// A slab of the board (type 5) with an upright wall of the given id around a hole at (cx, cy):
// a cylinder of radius r through the 1.6 mm slab.
int add_board_with_holes(Board& board, const std::vector<std::array<double, 4>>& holes) {
  const int slab = board.add_part(KestPartType::Ecad, "Dielectric", kInsulator);
  // Added first, so it is surface 0 and the hole at position i of the list becomes surface i + 1.
  // The tests below rely on that numbering when they name hole surfaces.
  board.add_surface(slab, KestGeometry::Plane, {{0, 0, 0}, {40, 30, 0}}, -1);  // the top face
  for (const auto& [cx, cy, r, id] : holes)
    board.add_surface(slab, KestGeometry::Cylinder, {{cx - r, cy - r, -1.6}, {cx + r, cy + r, 0}},
                      static_cast<int>(id), -1, {0, 0, 1}, r, {cx, cy, -1.6});
  return slab;
}

TEST(ImportFinalize, SameNetOrClass) {
  std::vector<KestECAD::EdaNet> nets;
  // By index the nets have classes 0, 0, 1, -1, -1. Nets 0 and 1 match through class 0, but 3 and
  // 4 do not, since two missing classes are not a shared one. Net 3 still matches itself. An index
  // outside the list matches nothing, so even 5 with 5 is false.
  for (int net_class : {0, 0, 1, -1, -1}) nets.emplace_back(L"n", net_class, ComponentSurfaceSet{});
  const struct {
    int a, b;
    bool same;
  } cases[] = {{0, 0, true}, {3, 3, true},   {0, 1, true},   {0, 2, false}, {3, 4, false},
               {2, 3, false}, {0, 5, false}, {-1, 0, false}, {5, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(same_net_or_class(c.a, c.b, nets), c.same);
  }
}

TEST(ImportFinalize, NewPartsAreMarkedAndAnEmptyBoardFails) {
  for (bool with_vertices : {true, false}) {
    SCOPED_TRACE(with_vertices);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    Board board;
    const int old_part = board.add_part(KestPartType::Default, "kept", kInsulator);
    // The part and component added so far have index 0, so a start of 1 makes them belong to an
    // earlier import. finalize() must leave them untouched and treat just the slab as new.
    board.state.first_new_part = 1;
    board.state.first_new_component = 1;
    const int slab = board.add_part(KestPartType::Ecad, "Board", kInsulator);
    // Without this surface no new part has a vertex, and finalize() is expected to report that and
    // return false. The checks after the call are shared by both runs: marking, naming and
    // registering the hole must happen in the failing run as well.
    if (with_vertices) board.add_surface(slab, KestGeometry::Plane, {{0, 0, 0}, {1, 1, 0}}, -1);
    // A hole surface without vertices is still registered by the later steps.
    const int hole = board.mesh(slab).add_surface(0, 0, 0, 1, 0, 0, 0, 0, 0, -1, slab, 0);
    board.mesh(slab).m_surfaces[static_cast<std::size_t>(hole)].net = -2;
    board.state.import_options.pcb_prefix = L"X";

    EXPECT_EQ(board.state.finalize(), with_vertices);
    const auto& parts = board.state.mesh.m_parts;
    EXPECT_FALSE(parts[static_cast<std::size_t>(old_part)].initialized);
    EXPECT_EQ(parts[static_cast<std::size_t>(old_part)].mesh.m_state, -1);
    EXPECT_EQ(parts[static_cast<std::size_t>(old_part)].name, "kept");
    EXPECT_TRUE(parts[static_cast<std::size_t>(slab)].initialized);
    EXPECT_EQ(parts[static_cast<std::size_t>(slab)].mesh.m_state, 2);
    EXPECT_EQ(parts[static_cast<std::size_t>(slab)].name, "X_Board");
    ASSERT_EQ(board.eda.drills.size(), 1u);
    EXPECT_EQ(board.eda.drills[0].pairs, board.pairs(slab, {hole}));
    const std::vector<std::wstring> expected =
        with_vertices ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"No geometry found!"};
    EXPECT_EQ(log->texts(), expected);
  }
}

TEST(ImportFinalize, PrefixNamesTheNewElements) {
  // A prefix is put before a name with an underscore, and an empty one changes nothing. The third
  // case has board number 1: parts, nodes, nets and classes get the prefix, but the job name stays
  // "job". Narrow strings are expected in UTF-8, so Ü becomes the two bytes C3 9C there, while net
  // and class names are wide.
  const struct {
    const wchar_t* prefix;
    std::uint32_t board_number;
    const char* mesh;
    const char* part;
    const char* root_second;
    const char* node;
    const wchar_t* old_net;
    const wchar_t* new_net;
    const wchar_t* new_class;
  } cases[] = {
      {L"", 0, "job", "Board", "", "comp_+_top", L"OLD", L"GND", L"POWER"},
      {L"X", 0, "X_job", "X_Board", "X", "X_comp_+_top", L"OLD", L"X_GND", L"X_POWER"},
      {L"Ü", 1, "job", "\xC3\x9C_Board", "\xC3\x9C", "\xC3\x9C_comp_+_top", L"OLD", L"Ü_GND", L"Ü_POWER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mesh);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    Board board;
    const int slab = board.add_part(KestPartType::Ecad, "Board", kInsulator);
    // Gives the board some vertices; without them finalize() would return false.
    board.add_surface(slab, KestGeometry::Plane, {{0, 0, 0}, {1, 1, 0}}, -1);
    board.add_net(L"OLD");
    board.add_net(L"GND");
    board.eda.net_classes = {{L"OLD_CLASS"}, {L"POWER"}};
    // Splits the list at index 1: OLD was there before the import and keeps its name, GND is new
    // and gets the prefix. The classes are split the same way.
    board.state.first_new_net = 1;
    board.state.first_new_class = 1;
    board.state.board_number = c.board_number;
    board.state.import_options.pcb_prefix = c.prefix;

    EXPECT_TRUE(board.state.finalize());
    EXPECT_EQ(board.state.mesh.m_name, c.mesh);
    EXPECT_EQ(board.state.mesh.m_parts[0].name, c.part);
    // The root takes the bare prefix as its second name, without an underscore, whereas the other
    // node has it joined to the front of its name.
    EXPECT_EQ(board.state.assembly_nodes[0].second_name, c.root_second);
    EXPECT_EQ(board.state.assembly_nodes[1].name, c.node);
    EXPECT_EQ(board.eda.nets[0].name, c.old_net);
    EXPECT_EQ(board.eda.nets[1].name, c.new_net);
    EXPECT_EQ(board.eda.net_classes[0].name, L"OLD_CLASS");
    EXPECT_EQ(board.eda.net_classes[1].name, c.new_class);
  }
}

// A radius of DBL_MAX stands for a plane: only the box is filled in, and radius and axis point
// stay at their defaults. The `set` flag tells such a bounding from a default one, which the test
// below uses as the empty query.
ODBInternal::CylinderBounding bounding(Extent e, double radius = DBL_MAX, Vec3 axis = {0, 0, 0}) {
  ODBInternal::CylinderBounding b;
  b.set = true;
  b.box.extend(e.low);
  b.box.extend(e.high);
  if (radius != DBL_MAX) {
    b.radius = radius;
    b.axis_point = {axis.x, axis.y, axis.z};
  }
  return b;
}

TEST(ImportFinalize, MatchHole) {
  // Keyed like a surface's net field: drill ids from -2 down, net numbers from 0 up. The value -1
  // is free to mean that no single hole was found.
  ODBInternal::HoleMap holes;
  holes[-2] = bounding({{9.85, 9.85, -1.601}, {10.15, 10.15, 0.001}}, 0.15, {10, 10, -1.6});  // a drilled bore
  holes[4] = bounding({{20, 5, -1.6}, {20, 6, 0}});      // an upright copper wall of net 4
  holes[-3] = bounding({{30, 5, -1.6}, {30.3, 5.3, 0}}, 0.15, {30.15, 5.15, -1.6});
  holes[-4] = bounding({{30.2, 5, -1.6}, {30.5, 5.3, 0}}, 0.15, {30.35, 5.15, -1.6});  // overlaps -3
  // Touching boxes are not enough for a cylinder. The query at (10.3, 10.3) meets the bore's box
  // at its corner, but the axes are 0.424 apart and the radii add up to 0.3. Likewise the axis at
  // (20.25, 6.25) is 0.354 from the wall's end at (20, 6), with a radius of 0.05. The last query
  // lies in the boxes of both -3 and -4, and an ambiguous hit gives -1 just as a miss does.
  const struct {
    const char* label;
    ODBInternal::CylinderBounding query;
    std::int32_t id;
  } cases[] = {
      {"pin cylinder in the bore", bounding({{9.9, 9.9, -2}, {10.1, 10.1, 1}}, 0.1, {10, 10, -2}), -2},
      {"pin plane in the bore", bounding({{9.9, 9.95, -2}, {10.1, 9.95, 1}}), -2},
      {"empty query", ODBInternal::CylinderBounding{}, -1},
      {"above the board", bounding({{9.9, 9.9, 0.5}, {10.1, 10.1, 1}}, 0.1, {10, 10, 0.5}), -1},
      {"boxes touch, axes too far apart",
       bounding({{10.15, 10.15, -1}, {10.45, 10.45, 0}}, 0.15, {10.3, 10.3, -1}), -1},
      {"cylinder beside a wall", bounding({{19.9, 5.4, -1}, {20.1, 5.6, 0}}, 0.1, {20, 5.5, -1}), 4},
      {"cylinder box reaches the wall, axis too far",
       bounding({{20, 6.0, -1}, {20.5, 6.5, 0}}, 0.05, {20.25, 6.25, -1}), -1},
      {"plane over a wall", bounding({{19.5, 5.2, -1}, {20.5, 5.2, 0}}), 4},
      {"in two bores", bounding({{30.2, 5.1, -1}, {30.3, 5.2, 0}}), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ODBInternal::match_hole(holes, c.query), c.id);
  }
}

// A plain component (package pins) with one pin of a through-hole part: its pin barrel sits in a
// board hole, its toeprint may or may not carry a net.
TEST(ImportFinalize, ComponentSurfacesJoinTheHoleTheySitIn) {
  // Where the barrel's pair must end up: in a drill record, in a net's pairs, or in neither. `net`
  // holds the expected net number for the second case and is -1 otherwise.
  enum Expect { Drill, Net, Nothing };
  const struct {
    const char* label;
    std::vector<std::array<double, 4>> holes;  // x, y, radius, id
    // Maps a drill id to the net it belongs to. A drill listed here passes its net on to the
    // barrel; one that is not listed gets a drill record instead.
    std::map<std::int32_t, std::int32_t> drill_nets;
    Expect expect;
    std::int32_t net;
  } cases[] = {
      {"one drilled hole", {{5, 5, 0.4, -2}}, {}, Drill, -1},
      {"the drill kept its net", {{5, 5, 0.4, -2}}, {{-2, 1}}, Net, 1},
      // A hole wall of net 0; the drill -2 that -2 - 0 would name belongs to another net.
      {"a wall of net 0", {{5, 5, 0.4, 0}}, {{-2, 1}}, Net, 0},
      {"inside two holes", {{5, 5, 0.4, -2}, {5.1, 5, 0.4, -3}}, {}, Nothing, -1},
      {"no hole there", {{15, 5, 0.4, -2}}, {}, Nothing, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    Board board;
    board.add_net(L"GND");
    board.add_net(L"VCC");
    board.state.drill_nets = c.drill_nets;
    const int slab = add_board_with_holes(board, c.holes);
    // The part is moved to (5, 5), so the barrel's local box of ±0.3 covers 4.7 to 5.3 on the
    // board, inside a hole of radius 0.4 that covers 4.6 to 5.4. The second hole at 5.1 covers 4.7
    // to 5.5 in x and holds it too, which makes that case ambiguous.
    const int part = board.add_part(KestPartType::EcadComponent, "THT", kInsulator, translation(5, 5, 0));
    const int body = board.add_surface(part, KestGeometry::Plane, {{-1, -1, 0}, {1, 1, 2}}, -1);
    const int barrel = board.add_surface(part, KestGeometry::Cylinder, {{-0.3, -0.3, -1.6}, {0.3, 0.3, 0}}, -7, 0,
                                         {0, 0, 1}, 0.3, {0, 0, -1.6});
    board.join(part, body, barrel);
    // The toeprint names no net.
    board.state.plain_instances.insert(board.place(part, {-7}, {{0, no_feature_net}}));

    EXPECT_TRUE(board.state.finalize());
    const ComponentSurfaceSet barrel_pair = board.pairs(part, {barrel});
    // All nets are merged first, so the cases that expect no net also catch a barrel put into the
    // wrong one.
    ComponentSurfaceSet in_nets;
    for (const auto& net : board.eda.nets) in_nets.insert(net.pairs.begin(), net.pairs.end());
    EXPECT_EQ(in_nets.count(*barrel_pair.begin()), c.expect == Net ? 1u : 0u);
    if (c.expect == Net) {
      EXPECT_EQ(board.eda.nets[static_cast<std::size_t>(c.net)].pairs.count(*barrel_pair.begin()), 1u);
    }
    bool in_drill = false;
    for (const auto& drill : board.eda.drills) in_drill = in_drill || drill.pairs.count(*barrel_pair.begin()) != 0;
    EXPECT_EQ(in_drill, c.expect == Drill);
    if (c.expect == Drill) {
      // The board's own hole surface shares the record.
      ASSERT_EQ(board.eda.drills.size(), 1u);
      // Comparing the whole set also shows that the body, although joined to the barrel, did not
      // come along into the drill record.
      EXPECT_EQ(board.eda.drills[0].pairs, (ComponentSurfaceSet{{board.component(slab), 1}, *barrel_pair.begin()}));
    }
    // The pin number leaves the component's surface.
    EXPECT_EQ(board.mesh(part).m_surfaces[static_cast<std::size_t>(barrel)].net, -1);
    EXPECT_TRUE(log->texts().empty());
  }
}

TEST(ImportFinalize, BoardHoleSurfacesJoinTheirNetOrDrillRecord) {
  Board board;
  board.add_net(L"GND");
  board.add_net(L"VCC");
  board.state.drill_nets = {{-2, 1}};
  // These become surfaces 1 to 4. Drill -2 has a net in drill_nets, the two surfaces of drill -3
  // have none, and the last one already carries net 0.
  const int slab = add_board_with_holes(board, {{5, 5, 0.2, -2}, {10, 5, 0.2, -3}, {15, 5, 0.2, -3}, {20, 5, 0.2, 0}});
  const int mask = board.add_part(KestPartType::Ecad7, "Mask", kInsulator);
  const int opening = board.add_surface(mask, KestGeometry::Plane, {{1, 1, 0}, {1, 2, 0.01}}, -5, -1, {1, 0, 0});

  EXPECT_TRUE(board.state.finalize());
  const auto& surfaces = board.mesh(slab).m_surfaces;
  EXPECT_EQ(board.eda.nets[1].pairs, board.pairs(slab, {1}));
  // The drill id is replaced by the net number it resolved to. For drill -3, which has no net, the
  // field falls back to -1 and the drill record alone keeps the surfaces together.
  EXPECT_EQ(surfaces[1].net, 1);
  ASSERT_EQ(board.eda.drills.size(), 1u);  // one record for both surfaces of drill -3
  EXPECT_EQ(board.eda.drills[0].pairs, board.pairs(slab, {2, 3}));
  EXPECT_EQ(surfaces[2].net, -1);
  EXPECT_EQ(surfaces[3].net, -1);
  EXPECT_EQ(surfaces[4].net, 0);  // a net stays
  // The wall of net 0 keeps its number, but this pass does not add it to the net's pairs; only
  // surfaces that came in with a drill id are entered.
  EXPECT_TRUE(board.eda.nets[0].pairs.empty());
  // The id -5 on the mask is cleared and leaves no drill record, as the count of one above shows:
  // a negative id on this type of part is not taken for a hole.
  EXPECT_EQ(board.mesh(mask).m_surfaces[static_cast<std::size_t>(opening)].net, -1);
}

// Pins of a package component: each pin region (pads with the placed pin number and the
// surfaces without an id around them) joins its toeprint's net; the insulating body none.
TEST(ImportFinalize, PlainComponentPinsJoinTheirToeprintNets) {
  Board board;
  board.add_net(L"GND");
  board.add_net(L"VCC");
  const int part = board.add_part(KestPartType::EcadComponent, "R1", kInsulator, translation(10, 10, 0));
  const int body = board.add_surface(part, KestGeometry::Plane, {{-1, -0.5, 0.1}, {1, 0.5, 1}}, -1);
  const int pad_1 = board.add_surface(part, KestGeometry::Plane, {{-0.8, -0.3, 0}, {-0.2, 0.3, 0}}, -5, 0);
  const int wall_1 = board.add_surface(part, KestGeometry::Plane, {{-0.8, -0.3, 0}, {-0.8, 0.3, 0.1}}, -1, 0);
  const int pad_2 = board.add_surface(part, KestGeometry::Plane, {{0.2, -0.3, 0}, {0.8, 0.3, 0}}, -6, 0);
  const int wall_2 = board.add_surface(part, KestGeometry::Plane, {{0.8, -0.3, 0}, {0.8, 0.3, 0.1}}, -1, 0);
  const int stray = board.add_surface(part, KestGeometry::Plane, {{2, 2, 0}, {3, 3, 0}}, -8, 0);  // no toeprint net
  // The region of pad_1 grows over this edge, since wall_1 has no id of its own and is not
  // insulating. wall_1 also borders pad_2, yet it is expected in net 0 alone, so it must not be
  // counted for both pins.
  board.join(part, pad_1, wall_1);
  board.join(part, wall_1, pad_2);  // a different pin number stops the region
  board.join(part, pad_2, wall_2);
  board.join(part, body, pad_1);    // the body insulates
  // Toeprint 0 leads to pin 0, placed as -5, and so puts the region of pad_1 into net 0; toeprint
  // 1 does the same for -6 and net 1. The pin placed as -8 has no net, so its surface must appear
  // in neither set.
  board.state.plain_instances.insert(
      board.place(part, {-5, -6, -8}, {{0, 0}, {1, 1}, {2, no_feature_net}}));

  EXPECT_TRUE(board.state.finalize());
  EXPECT_EQ(board.eda.nets[0].pairs, board.pairs(part, {pad_1, wall_1}));
  EXPECT_EQ(board.eda.nets[1].pairs, board.pairs(part, {pad_2, wall_2}));
  EXPECT_TRUE(board.eda.drills.empty());
  const auto& surfaces = board.mesh(part).m_surfaces;
  // Placed pin numbers are cleared whether or not the pin found a net; left in place, they could
  // be read as drill ids.
  for (int s : {pad_1, pad_2, stray}) EXPECT_EQ(surfaces[static_cast<std::size_t>(s)].net, -1);
  (void)body;
}

// Detailed components (component files): a pad region that reaches the base band under a pin
// box is claimed by the toeprint; toeprints of different nets that are not of one class
// exclude it and, with classes, warn.
TEST(ImportFinalize, DetailedComponentPinConflicts) {
  // Both toeprints reach the same pad, the first with net 0 and the second with second_net. Nets 0
  // and 1 share class 0, so the pad goes to net 0. Nets 0 and 2 differ in class, so no net gets it
  // and a warning is due. Without classes it is left out silently. Raised to 0.05, the pad is not
  // reached at all, so there is neither a claim nor a warning. Of twelve conflicts ten are listed
  // and the summary counts the other two.
  const struct {
    const char* label;
    int regions;
    std::vector<std::int32_t> classes;  // per net GND, VCC, SIG
    std::int32_t second_net;
    double pad_height;  // z of the pads' lower face
    int claimed_by;     // net of every region, -1 none
    int warnings;       // individual lines
    const wchar_t* summary;
  } cases[] = {
      {"same class keeps the first net", 1, {0, 0, 1}, 1, 0.0, 0, 0, nullptr},
      {"classes differ", 1, {0, 0, 1}, 2, 0.0, -1, 1, nullptr},
      {"no classes at all", 1, {-1, -1, -1}, 1, 0.0, -1, 0, nullptr},
      {"same net", 1, {-1, -1, -1}, 0, 0.0, 0, 0, nullptr},
      {"pad above the band", 1, {0, 0, 1}, 2, 0.05, -1, 0, nullptr},
      {"twelve conflicts", 12, {0, 0, 1}, 2, 0.0, -1, 10,
       L"... another 2 pins of detailed components connect different nets."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    Board board;
    board.add_net(L"GND", c.classes[0]);
    board.add_net(L"VCC", c.classes[1]);
    board.add_net(L"SIG", c.classes[2]);
    if (c.classes[2] != -1) board.eda.net_classes = {{L"POWER"}, {L"SIGNAL"}};
    std::vector<int> parts;
    for (int r = 0; r < c.regions; ++r) {
      const int part = board.add_part(KestPartType::EcadComponent, "U" + std::to_string(r), kInsulator,
                                      translation(10.0 * r, 0, 0));
      // The housing is surface 0, the pad 1 and the side wall 2; the checks after finalize() use
      // these numbers.
      board.add_surface(part, KestGeometry::Plane, {{-1, -1, c.pad_height}, {1, 1, 2}}, -1, kInsulator);
      // The pad carries no pin number, unlike in a package component. It can be tied to a pin only
      // by its position under a pin box.
      const int pad = board.add_surface(part, KestGeometry::Plane, {{-0.5, -0.5, c.pad_height}, {0.5, 0.5, 0.2}}, -1, 0);
      const int side = board.add_surface(part, KestGeometry::Plane, {{0.5, -0.5, 0.2}, {0.5, 0.5, 0.4}}, -1, 0);
      board.join(part, pad, side);
      // Two toeprints of two pins whose boxes both overlap the pad.
      ComponentInstance instance =
          board.place(part, {INT_MAX, INT_MAX}, {{0, 0}, {1, c.second_net}}, QString("U%1").arg(r));
      // One box per pin, as low x, low y, high x, high y. They cover the left and right half of
      // the pad, which reaches from -0.5 to 0.5, so both pins claim the same region.
      instance.pin_boxes = {{-0.4, -0.4, 0.0, 0.4}, {0.0, -0.4, 0.4, 0.4}};
      instance.placement = static_cast<std::uint64_t>(r);
      board.state.file_instances.insert(instance);
      parts.push_back(part);
    }

    EXPECT_TRUE(board.state.finalize());
    for (int part : parts) {
      const ComponentSurfaceSet pad_pairs = board.pairs(part, {1, 2});
      for (std::size_t n = 0; n < board.eda.nets.size(); ++n) {
        // A claimed_by of -1 equals no net index, so the pad and its side wall must then be
        // missing from every net.
        const bool expected = c.claimed_by == static_cast<int>(n);
        for (const auto& pair : pad_pairs) EXPECT_EQ(board.eda.nets[n].pairs.count(pair), expected ? 1u : 0u) << n;
      }
      EXPECT_EQ(board.eda.nets[0].pairs.count({board.component(part), 0}), 0u);  // the housing
    }
    std::vector<std::wstring> expected;
    // The texts are compared in order, so the warnings must name U0, U1 and so on as the instances
    // were added, with net 0 before the second net.
    for (int w = 0; w < c.warnings; ++w)
      expected.push_back(L"A pin of the detailed component 'U" + std::to_wstring(w) +
                         L"' connects the nets 'GND' and '" + (c.second_net == 2 ? L"SIG" : L"VCC") + L"'!");
    if (c.summary) expected.push_back(c.summary);
    EXPECT_EQ(log->texts(), expected);
  }
}

TEST(ImportFinalize, UpAxisYTurnsPlacementsAndTheCompactBoard) {
  for (int up_axis : {0, 1}) {
    SCOPED_TRACE(up_axis);
    Board board;
    const int slab = board.add_part(KestPartType::Ecad, "Board", kInsulator);
    board.add_surface(slab, KestGeometry::Plane, {{0, 0, 0}, {1, 1, 0}}, -1);
    const int part = board.add_part(KestPartType::EcadComponent, "R1", kInsulator, translation(10, 20, 1.6));
    // The entry is created by this access. It is filled by hand because the compact mesh holds its
    // own coordinates, which have to be turned along with the placements.
    auto& compact = board.state.mesh.m_state3_meshes[0];
    compact.vertices.emplace_back(Vec3(1, 2, 3), 0);
    compact.faces.emplace_back().normal = {0, 0, 1};
    auto& surface = compact.surfaces.emplace_back();
    surface.origin = {4, 5, 6};
    surface.axis = {0, 1, 0};
    board.state.import_options.up_axis = up_axis;

    EXPECT_TRUE(board.state.finalize());
    const auto& t = board.state.mesh.m_components[static_cast<std::size_t>(board.component(part))].transformation;
    const Vec3 placed = KestMath::transform_point(t, {0, 0, 0});
    // Subtracting the placed origin removes the offset and leaves just the turned direction.
    const Vec3 x_axis = KestMath::transform_point(t, {1, 0, 0}) - placed;
    const auto& mesh = board.state.mesh.m_state3_meshes.at(0);
    // With up_axis 0 a point (x, y, z) becomes (x, z, -y): the placement (10, 20, 1.6) turns into
    // (10, 1.6, -20) and the vertex (1, 2, 3) into (1, 3, -2). Normals and axes turn the same way,
    // so (0, 1, 0) becomes (0, 0, -1). With 1 everything stays as it was.
    if (up_axis == 0) {
      EXPECT_EQ(placed, Vec3(10, 1.6, -20));  // its height is now y
      EXPECT_EQ(x_axis, Vec3(1, 0, 0));
      EXPECT_EQ(KestMath::transform_point(t, {0, 0, 1}) - placed, Vec3(0, 1, 0));
      EXPECT_EQ(mesh.vertices[0].position, Vec3(1, 3, -2));
      EXPECT_EQ(mesh.faces[0].normal, Vec3(0, 1, 0));
      EXPECT_EQ(mesh.surfaces[0].origin, Vec3(4, 6, -5));
      EXPECT_EQ(mesh.surfaces[0].axis, Vec3(0, 0, -1));
    } else {
      EXPECT_EQ(placed, Vec3(10, 20, 1.6));
      EXPECT_EQ(mesh.vertices[0].position, Vec3(1, 2, 3));
      EXPECT_EQ(mesh.surfaces[0].axis, Vec3(0, 1, 0));
    }
  }
}

}  // namespace
}  // namespace quorlitex
