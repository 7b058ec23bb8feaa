// Groove bridges recorded as the fronts and events they queue: from a conductor's face facing
// or meeting an insulating face, from a conductor's corner above one, and jumps from a point
// onto a free edge and on to the saddle vertex at its end.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/BridgeLandings.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/MeshRun.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::MeshRun;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;

class FaceBridgeProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::bridge_cylinder_to_face;
  using CreepageImpl::cylinder_gap_bridges_of;
  using CreepageImpl::edge_landing;
  using CreepageImpl::edge_to_edge_bridges;
  using CreepageImpl::edge_to_face_bridges;
  using CreepageImpl::face_visible;
  using CreepageImpl::segment_is_free;
  using CreepageImpl::vertex_to_edge_bridges;
  using CreepageImpl::face_to_face_bridges;
  using CreepageImpl::surface_drop_bridge;
  using CreepageImpl::vertex_bridge;
  using CreepageImpl::free_edge_jumps;
  using CreepageImpl::JumpRules;
  using CreepageImpl::saddle_jumps;
  using CreepageImpl::mutable_parameters;
  using CreepageImpl::mutable_state;
  using CreepageImpl::set_maximum_distance;
  using CreepageImpl::straight_bridge;
  using CreepageImpl::vertex_class;
  using CreepageImpl::vertex_to_face_bridges;

  // Fronts traced in a run, when recording.
  void trace_front(const CreepageFront& front, double distance, const PathPoint* path) override {
    if (record) traced.push_back({front, distance, path});
    CreepageImpl::trace_front(front, distance, path);
  }
  bool record = false;
  std::vector<LaunchEvent> traced;

  // Every launch queued so far, in distance order; the queue is emptied.
  std::vector<LaunchEvent> take_launches() {
    std::vector<LaunchEvent> out;
    CreepageEventQueue& q = mutable_state().events();
    while (q.launch_first()) {
      out.push_back(*q.first_launch());
      q.pop_launch(q.first_launch());
    }
    return out;
  }
  // Every other event (kind, distance), in queue order; launches are dropped.
  std::vector<std::pair<int, double>> take_events() {
    std::vector<std::pair<int, double>> out;
    CreepageEventQueue& q = mutable_state().events();
    while (q.has_work()) {
      if (q.launch_first()) {
        q.pop_launch(q.first_launch());
        continue;
      }
      const CreepageEvent e = q.pop_event();
      out.emplace_back(e.kind, e.distance);
    }
    return out;
  }
};

// Part 0 insulating but for its wall facing -x (net 1), part 1 conductive (net 0).
struct ProbeRun {
  explicit ProbeRun(KestGeometry::KestMesh mesh_) : run(mark(std::move(mesh_)), 2, 0.4) {
    engine = std::make_unique<FaceBridgeProbe>(
        run.mesh, run.scene, *run.domain, *run.nets, nullptr,
        std::make_unique<CreepageConfigAdapterDummy>(&run.nets->nets()), run.options,
        run.progress, nullptr, run.classes);
    CreepageState& state = engine->mutable_state();
    state.map_electric_edges(run.nets->nets());
    state.build_terminals(run.nets->nets());
    state.add_source(0);
    engine->set_maximum_distance(5.0);
    engine->mutable_parameters().set_groove_width(0.3);
  }
  static KestGeometry::KestMesh mark(KestGeometry::KestMesh mesh) {
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      const int net = f.part == 1 ? 0 : (f.normal.x < -0.999 ? 1 : -1);
      f.attribute = net < 0 ? 1 : 0;
      f.partner_key = net;
    }
    return mesh;
  }
  int face_with(int part, const Vec3& normal) const {
    for (const KestGeometry::kest_Face& f : run.mesh.m_faces) {
      if (f.part == part && (f.normal - normal).length() < 1e-6) return f.id;
    }
    ADD_FAILURE() << "no face";
    return 0;
  }
  // The half-edge from a to b (or from b to a when `either`).
  int half_edge(const Vec3& a, const Vec3& b, bool either = true) const {
    for (const KestGeometry::kest_Halfedge& h : run.mesh.m_halfedges) {
      const Vec3& o = h.origin->position;
      const Vec3& e = h.next->origin->position;
      if ((o - a).length() < 1e-9 && (e - b).length() < 1e-9) return h.id;
      if (either && (o - b).length() < 1e-9 && (e - a).length() < 1e-9) return h.id;
    }
    ADD_FAILURE() << "no half-edge";
    return 0;
  }
  int vertex_at(const Vec3& p) const {
    for (const KestGeometry::kest_Vertex& v : run.mesh.m_vertices) {
      if ((v.position - p).length() < 1e-9) return v.id;
    }
    ADD_FAILURE() << "no vertex";
    return 0;
  }

  MeshRun run;
  std::unique_ptr<FaceBridgeProbe> engine;
};

KestGeometry::KestMesh block_with(const KestGeometryTest::TestSolid& conductor) {
  return KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 1), FaceStyle::Polygons), conductor});
}

// A box standing on the block's top: its wall x = 1.5 meets the top along y 0.5..1.5; the
// top gets fronts along that line running away from the wall, at the reached distance.
TEST(CreepageFaceBridge, FaceMeetingAFace) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(1.5, 0.5, 1), Vec3(2.5, 1.5, 2), FaceStyle::Polygons)));
  CreepageState& state = fx.engine->mutable_state();
  const Vec3 down(0, 0, -1);
  struct Case {
    std::string name;
    Vec3 source_normal;
    std::size_t fronts;
  };
  // The wall meets the top; the box's bottom lies on it facing it exactly (nothing), its top
  // faces the same way (nothing). Seven samples on a line 1.0 long (resolution 0.4).
  const std::vector<Case> cases = {
      {"wall meeting the top", Vec3(-1, 0, 0), 7},
      {"bottom facing the top", down, 0},
      {"top facing the same way", Vec3(0, 0, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.engine->face_to_face_bridges(state.face(fx.face_with(1, c.source_normal)),
                                    state.face(fx.face_with(0, Vec3(0, 0, 1))), 0.25);
    const std::vector<LaunchEvent> launches = fx.engine->take_launches();
    EXPECT_EQ(launches.size(), c.fronts);
    for (const LaunchEvent& l : launches) {
      EXPECT_NEAR(l.front.origin.x, 1.5, 1e-9);
      EXPECT_NEAR(l.front.origin.z, 1.0, 1e-9);
      EXPECT_GT(l.front.origin.y, 0.5);
      EXPECT_LT(l.front.origin.y, 1.5);
      EXPECT_NEAR((l.front.direction - Vec3(-1, 0, 0)).length(), 0.0, 1e-9);
      EXPECT_DOUBLE_EQ(l.distance, 0.25);
    }
  }
}

// A conductive tetrahedron under an insulating slab: its slanted face (normal (1,1,1)/sqrt 3)
// faces the slab's bottom at z = 1.2; fronts start on the bottom where it lies exactly the
// groove width in front of the slanted face, at the reached distance plus 0.3.
TEST(CreepageFaceBridge, FacesFacingEachOther) {
  KestGeometryTest::TestSolid tetra = KestGeometryTest::make_tetrahedron().translated(Vec3(0.2, 0.2, 0.1));
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 1.2), Vec3(2, 2, 2), FaceStyle::Polygons), tetra});
  ProbeRun fx(std::move(mesh));
  CreepageState& state = fx.engine->mutable_state();
  const Vec3 n = Vec3(1, 1, 1).normalized();
  fx.engine->face_to_face_bridges(state.face(fx.face_with(1, n)),
                                  state.face(fx.face_with(0, Vec3(0, 0, -1))), 1.0);
  const std::vector<LaunchEvent> launches = fx.engine->take_launches();
  ASSERT_FALSE(launches.empty());
  for (const LaunchEvent& l : launches) {
    const Vec3& x = l.front.origin;
    EXPECT_NEAR(x.z, 1.2, 1e-9);
    // 0.3 in front of the slanted plane x + y + z = 1.5.
    EXPECT_NEAR(Vec3::dot(x - Vec3(0.5, 0.5, 0.5), n), 0.3, 1e-9);
    EXPECT_NEAR(l.front.direction.z, 0.0, 1e-9);
    EXPECT_GT(Vec3::dot(l.front.direction, n), 0.0);  // away from the tetrahedron
    EXPECT_DOUBLE_EQ(l.distance, 1.3);
  }
}

// The corner (1, 1, 1.2) of a conductive box 0.2 above the block's top: the sphere of the
// groove width cuts the top in a circle of radius sqrt(0.09 - 0.04) about (1, 1, 1); the box's
// edges leaving the corner along +x and +y block the three quarters of the circle whose
// bridges would run over the box's bottom, leaving the quarter toward -x, -y.
TEST(CreepageFaceBridge, VertexCircleCutByConductorEdges) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(1, 1, 1.2), Vec3(1.5, 1.5, 2), FaceStyle::Polygons)));
  CreepageState& state = fx.engine->mutable_state();
  const int corner = fx.vertex_at(Vec3(1, 1, 1.2));
  CreepageVertex& v = state.vertex(corner);
  BridgeEnd start{SurfacePoint::at_vertex(fx.run.mesh, corner), nullptr,
                  fx.engine->vertex_class(corner)};
  fx.engine->vertex_to_face_bridges(start, v, state.face(fx.face_with(0, Vec3(0, 0, 1))), 0.5);
  const std::vector<LaunchEvent> launches = fx.engine->take_launches();
  // (5 - 0.5) * (pi / 2) / (0.3 * 0.4) = 58.9: 59 pieces, 58 inner samples.
  EXPECT_EQ(launches.size(), 58u);
  for (const LaunchEvent& l : launches) {
    const Vec3 r = l.front.origin - Vec3(1, 1, 1);
    EXPECT_NEAR(r.z, 0.0, 1e-9);
    EXPECT_NEAR(r.length(), std::sqrt(0.05), 1e-9);
    EXPECT_LT(r.x, 0.0);
    EXPECT_LT(r.y, 0.0);
    EXPECT_NEAR((l.front.direction - r.normalized()).length(), 0.0, 1e-9);
    EXPECT_NEAR(l.distance, 0.8, 1e-9);
    EXPECT_EQ(l.path, start.path);
  }
}

// A conductive pin of radius 0.25 lying along y (0.5..1.5) over the block [0, 4] x [0, 2] x
// [0, 1], its axis at x = 3, z = 1.35: 0.1 of air below it.
KestGeometry::KestMesh pin_over_block() {
  KestGeometryTest::TestSolid pin = KestGeometryTest::make_cylinder(0.25, 1.0, 24);
  // Turned so its axis runs along y: (x, y, z) -> (y, z, x), then moved into place.
  const auto turn = [](const Vec3& v) { return Vec3(v.y, v.z, v.x); };
  const Vec3 at(3.0, 0.5, 1.35);
  for (Vec3& p : pin.points) p = turn(p) + at;
  for (KestGeometry::AnalyticalSurfaceData& s : pin.surfaces) {
    s.origin = turn(s.origin) + at;
    s.axis = turn(s.axis);
  }
  return KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(4, 2, 1), FaceStyle::Polygons), pin});
}

// The pin lands on the block's top where it is exactly the groove width (0.3) from the pin:
// 0.55 from the axis, that is sqrt(0.55^2 - 0.35^2) to either side of the axis, fronts on
// away from it at the reached distance plus 0.3; once per axis sample (every 0.3 resolution),
// for the whole cylinder once.
TEST(CreepageCylinderBridge, PinLandsOnThePlaneBelow) {
  ProbeRun fx(pin_over_block());
  CreepageState& state = fx.engine->mutable_state();
  const int top = fx.face_with(0, Vec3(0, 0, 1));
  const KestGeometry::BrepSurfaceData* cyl = nullptr;
  for (const KestGeometry::BrepSurfaceData& s : fx.run.mesh.m_surfaces) {
    if (s.type == KestGeometry::Cylinder) cyl = &s;
  }
  ASSERT_NE(cyl, nullptr);
  const double k = std::sqrt(0.55 * 0.55 - 0.35 * 0.35);
  const auto check = [&](const std::vector<LaunchEvent>& launches) {
    for (const LaunchEvent& l : launches) {
      EXPECT_NEAR(l.front.origin.z, 1.0, 1e-9);
      EXPECT_NEAR(std::fabs(l.front.origin.x - 3.0), k, 1e-9);
      EXPECT_NEAR(l.front.direction.x, l.front.origin.x > 3.0 ? 1.0 : -1.0, 1e-9);
      EXPECT_NEAR(l.distance, 0.8, 1e-9);
      EXPECT_EQ(l.front.face->id, top);
    }
  };
  fx.engine->bridge_cylinder_to_face(Vec3(3, 1, 1.35), *cyl, 0.5, state.face(top));
  std::vector<LaunchEvent> launches = fx.engine->take_launches();
  EXPECT_EQ(launches.size(), 2u);
  check(launches);

  // In a run from the pin (reached at 0): the axis 1.0 long at resolution 0.4 gives nine
  // pieces, eight inner samples, two landings each.
  fx.engine->record = true;
  // The whole path: the landing toward the far wall x = 0 and on across the top.
  EXPECT_NEAR(fx.run.run(0, 1, 0.3, 5.0, fx.engine.get()).paths.at(0).length, 0.3 + 3.0 - k,
              1e-3);
  launches.clear();
  for (const LaunchEvent& l : fx.engine->traced) {
    if (std::fabs(l.front.origin.z - 1.0) < 1e-9 &&
        std::fabs(std::fabs(l.front.origin.x - 3.0) - k) < 1e-9) {
      launches.push_back(l);
      launches.back().distance += 0.5;
    }
  }
  EXPECT_EQ(launches.size(), 16u);
  check(launches);

  // A drop from the axis (0.25 of it inside the pin) onto the top: 0.1 of air, within the
  // groove width plus 1e-5.
  struct Drop {
    double covered, groove;
    bool dropped;
  };
  for (const Drop d : {Drop{0.25, 0.3, true}, Drop{0.0, 0.3, false},
                       Drop{0.25, 0.1 - 0.5e-5, true}, Drop{0.25, 0.09, false}}) {
    SCOPED_TRACE(testing::Message() << d.covered << " " << d.groove);
    fx.engine->mutable_parameters().set_groove_width(d.groove);
    EXPECT_EQ(fx.engine->surface_drop_bridge(Vec3(3, 1, 1.35), d.covered,
                                             static_cast<int>(cyl - fx.run.mesh.m_surfaces.data()),
                                             0.5, state.face(top)),
              d.dropped);
  }
}

// From the block's corner (2, 2, 1) to the corner (2.1, 2.1, 1.1) of a conductive box: a
// straight bridge of sqrt(0.03) when the groove width allows it.
TEST(CreepageVertexBridge, CornerToConductorCorner) {
  struct Case {
    double groove;
    double expected;  // < 0: not reached
  };
  for (const Case c : {Case{0.3, 0.5 + std::sqrt(0.03)}, Case{0.15, -1.0}}) {
    SCOPED_TRACE(c.groove);
    ProbeRun fx(block_with(
        KestGeometryTest::make_box(Vec3(2.1, 2.1, 1.1), Vec3(3, 3, 2), FaceStyle::Polygons)));
    CreepageState& state = fx.engine->mutable_state();
    state.clear_sources();
    state.set_targets({{0, 5.0}});
    fx.engine->mutable_parameters().set_groove_width(c.groove);
    fx.engine->vertex_bridge(fx.vertex_at(Vec3(2, 2, 1)), fx.vertex_at(Vec3(2.1, 2.1, 1.1)), 0.5);
    const double best = state.terminal(0).best_distance();
    if (c.expected < 0.0) {
      EXPECT_GT(best, 1e300);
    } else {
      EXPECT_NEAR(best, c.expected, 1e-9);
    }
  }
}

// Landings on the block's rim x = 2 (z = 1) from a conductor box hovering 0.1 above the top's
// plane, groove width 0.3: exactly 0.3 away where the cylinder about the box's edge, or the
// sphere about its corner, cuts the rim, and shorter bridges between. None run under the box.
TEST(CreepageBridgeSampling, LandingsOnAnInsulatingRim) {
  struct Case {
    std::string name;
    double box_x;   // the box spans box_x..3 in x, 0.5..1.5 in y, 1.1..2 in z
    bool from_corner;
    double lowest;  // y of the exact landing
  };
  const std::vector<Case> cases = {
      // The box's lower front edge runs along x across the rim, 0.1 above it.
      {"edge crossing above the rim", 1.8, false, 0.5 - std::sqrt(0.09 - 0.01)},
      // The corner (2.1, 0.5, 1.1), 0.1 beyond the rim and above it.
      {"corner beside the rim", 2.1, true, 0.5 - std::sqrt(0.09 - 0.02)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun fx(block_with(
        KestGeometryTest::make_box(Vec3(c.box_x, 0.5, 1.1), Vec3(3, 1.5, 2), FaceStyle::Polygons)));
    CreepageState& state = fx.engine->mutable_state();
    const KestGeometry::KestMesh& mesh = fx.run.mesh;
    const CreepageEdge& rim = state.edge(fx.half_edge(Vec3(2, 0, 1), Vec3(2, 2, 1)));
    const Vec3 corner(c.box_x, 0.5, 1.1);
    if (c.from_corner) {
      const int id = fx.vertex_at(corner);
      const DirectionCone cone = vertex_cone(state.vertex(id));
      BridgeEnd start{SurfacePoint::at_vertex(mesh, id), &cone, FactorClasses::kNone};
      fx.engine->vertex_to_edge_bridges(start, rim, 0.5);
    } else {
      const CreepageEdge& edge = state.edge(fx.half_edge(corner, Vec3(3, 0.5, 1.1)));
      fx.engine->edge_to_edge_bridges(edge, edge_cone(mesh, edge), rim, 0.5);
    }
    const std::vector<LaunchEvent> launches = fx.engine->take_launches();
    ASSERT_FALSE(launches.empty());
    bool exact = false;
    for (const LaunchEvent& l : launches) {
      const Vec3& o = l.front.origin;
      EXPECT_NEAR(o.x, 2.0, 1e-9);
      EXPECT_NEAR(o.z, 1.0, 1e-9);
      EXPECT_GE(o.y, c.lowest - 1e-9);
      EXPECT_LE(o.y, 0.5 + 1e-9);  // never under the box
      EXPECT_LE(l.distance, 0.8 + 1e-9);
      EXPECT_GE(l.distance, 0.6 - 1e-9);
      if (std::fabs(o.y - c.lowest) < 1e-9) {
        exact = true;
        EXPECT_NEAR(l.distance, 0.8, 1e-9);
      }
    }
    EXPECT_TRUE(exact);
  }
}

// The unit tetrahedron moved to `corner`, strictly inside (1e-6 in from its faces).
bool inside_tetrahedron(const Vec3& p, const Vec3& corner) {
  const Vec3 q = p - corner;
  return q.x > 1e-6 && q.y > 1e-6 && q.z > 1e-6 && q.x + q.y + q.z < 1.0 - 1e-6;
}

// Bridges leaving an edge of a conductor's tetrahedron 0.05 above the block's top, as the
// visibility tests see them without a direction cone: into the tetrahedron's own body (down
// to the top, or across to its other face) they are refused; through air they stay accepted.
TEST(CreepageBridgeVisibility, BridgeIntoItsOwnBodyIsRefused) {
  const Vec3 corner(0.5, 0.5, 1.05);
  ProbeRun fx(block_with(KestGeometryTest::make_tetrahedron().translated(corner)));
  const int top = fx.face_with(0, Vec3(0, 0, 1));
  struct Case {
    std::string name;
    Vec3 from, to;
    bool clear;
  };
  const Vec3 middle(1.0, 0.5, 1.55);  // on the edge rising at 45 degrees
  const Vec3 low(1.45, 0.5, 1.1);     // on the same edge near its lower end
  const std::vector<Case> cases = {
      {"down through the body", middle, Vec3(0.9, 0.75, 1.0), false},
      {"steeply down through the body", middle, Vec3(0.8, 0.6, 1.0), false},
      {"near the lower end through the body", low, Vec3(1.4, 0.6, 1.0), false},
      {"across the body to its other face", middle, Vec3(0.5, 0.7, 1.3), false},
      {"across the body to its base", middle, Vec3(0.7, 0.7, 1.05), false},
      {"down through air", middle, Vec3(0.9, 0.25, 1.0), true},
      {"near the lower end through air", low, Vec3(1.4, 0.3, 1.0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture itself: the refused ones enter the body right after the edge.
    const Vec3 first_step = c.from + (c.to - c.from).normalized() * 0.01;
    EXPECT_EQ(inside_tetrahedron(first_step, corner), !c.clear);
    EXPECT_EQ(fx.engine->segment_is_free(c.from, c.to, 0.001, 0.001), c.clear);
    if (c.to.z == 1.0) {
      EXPECT_EQ(fx.engine->face_visible(c.from, c.to, top, false), c.clear);
    }
  }
}

// Edges of a tetrahedron 0.05 above the block's top, taken without a direction cone: one
// rising at 45 degrees has the ellipse of points of the top exactly the groove width (0.3)
// from its line sampled between its ends' feet; fronts start there at the reached distance
// plus 0.3, and no bridge runs through the tetrahedron. An upright edge has one foot and gets
// none.
TEST(CreepageBridgeSampling, ObliqueEdgeOverAFace) {
  const Vec3 corner(0.5, 0.5, 1.05);
  ProbeRun fx(block_with(KestGeometryTest::make_tetrahedron().translated(corner)));
  CreepageState& state = fx.engine->mutable_state();
  const int top = fx.face_with(0, Vec3(0, 0, 1));
  struct Case {
    std::string name;
    Vec3 a, b;
    bool fronts;
  };
  const std::vector<Case> cases = {
      {"rising at 45 degrees", Vec3(1.5, 0.5, 1.05), Vec3(0.5, 0.5, 2.05), true},
      {"upright", Vec3(0.5, 0.5, 1.05), Vec3(0.5, 0.5, 2.05), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CreepageEdge& edge = state.edge(fx.half_edge(c.a, c.b));
    // No cone: every direction leaves the edge.
    fx.engine->edge_to_face_bridges(edge, {}, state.face(top), 0.5);
    const std::vector<LaunchEvent> launches = fx.engine->take_launches();
    EXPECT_EQ(!launches.empty(), c.fronts);
    const Vec3 u = (c.b - c.a).normalized();
    for (const LaunchEvent& l : launches) {
      const Vec3& x = l.front.origin;
      EXPECT_NEAR(x.z, 1.0, 1e-9);
      const Vec3 off = x - c.a;
      EXPECT_NEAR((off - u * Vec3::dot(off, u)).length(), 0.3, 1e-9);
      EXPECT_NEAR(l.distance, 0.8, 1e-9);
      EXPECT_NEAR(l.front.direction.z, 0.0, 1e-9);
      ASSERT_NE(l.path, nullptr);
      const Vec3 start = l.path->position();
      for (int k = 1; k < 50; ++k)
        EXPECT_FALSE(inside_tetrahedron(start + (x - start) * (k / 50.0), corner)) << k;
    }
  }
}

// A landing found on the rim half-edge that runs against the bridge is crossed on its twin:
// the front's edge parameter still names the landing point (a quarter along the rim from
// y = 0, three quarters along the twin).
TEST(CreepageBridgeLanding, LandingCrossedOnTheTwin) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(3, 0, 0), Vec3(4, 1, 1), FaceStyle::Polygons)));
  fx.engine->mutable_parameters().set_groove_width(0.4);
  const KestGeometry::KestMesh& mesh = fx.run.mesh;
  const KestGeometry::kest_Halfedge* rim = nullptr;
  for (const KestGeometry::kest_Halfedge& h : mesh.m_halfedges) {
    if ((h.origin->position - Vec3(2, 0, 1)).length() < 1e-9 &&
        (h.next->origin->position - Vec3(2, 2, 1)).length() < 1e-9) {
      rim = &h;
    }
  }
  ASSERT_NE(rim, nullptr);
  const Vec3 landing(2, 0.5, 1);
  // From beside the block, level with the top, running toward -x and -y.
  BridgeEnd start{SurfacePoint::with_primitive(Vec3(2.25, 0.75, 1.0), kInvalidPrimitive), nullptr,
                  FactorClasses::kNone};
  fx.engine->edge_landing(start, {rim, landing, 0.25}, 0.5);
  const std::vector<LaunchEvent> launches = fx.engine->take_launches();
  ASSERT_EQ(launches.size(), 1u);  // shorter than the groove width: the top only
  const CreepageFront& f = launches[0].front;
  EXPECT_NEAR(f.face->normal.z, 1.0, 1e-12);
  const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(f.halfedge)];
  const Vec3 at = h.origin->position +
                  (h.next->origin->position - h.origin->position) * f.edge_parameter;
  EXPECT_NEAR((at - landing).length(), 0.0, 1e-12);
  EXPECT_NEAR(launches[0].distance, 0.5 + std::sqrt(0.125), 1e-12);
}

// A straight bridge through free air to a conductor: accepted when shorter than the groove
// width (0.25, exact in binary like the ends' coordinates), never at exactly the groove width
// or beyond.
TEST(CreepageStraightBridge, ExactlyTheGrooveWidthYieldsNothing) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(3, 0, 0), Vec3(4, 1, 1), FaceStyle::Polygons)));
  struct Case {
    double length;
    bool accepted;
  };
  fx.engine->mutable_parameters().set_groove_width(0.25);
  for (const Case c : {Case{0.25, false}, Case{0.25 - 1e-9, true}, Case{0.125, true},
                       Case{0.25001, false}, Case{0.0, false}}) {
    SCOPED_TRACE(c.length);
    const Vec3 from(1.0, 4.0, 5.0);
    BridgeEnd start{SurfacePoint::with_primitive(from, kInvalidPrimitive), nullptr,
                    FactorClasses::kNone};
    const BridgeEnd target{SurfacePoint::with_primitive(from + Vec3(0, c.length, 0),
                                                        kInvalidPrimitive),
                           nullptr, FactorClasses::kNone};
    std::vector<BridgeArrival> result;
    fx.engine->straight_bridge(result, start, target, {1, 2}, 0.5);
    if (!c.accepted) {
      EXPECT_TRUE(result.empty());
      EXPECT_EQ(start.path, nullptr);
      continue;
    }
    // One arrival per entity of the target, from one path point.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].entity, 1);
    EXPECT_EQ(result[1].entity, 2);
    for (const BridgeArrival& a : result) {
      EXPECT_NEAR(a.distance, 0.5 + c.length, 1e-9);
      EXPECT_EQ(a.start, start.path);
    }
    EXPECT_NE(start.path, nullptr);
  }
}

// An L-shaped block, 1 high: (0,0) (2,0) (2,1) (1,1) (1,2) (0,2) extruded; the top of its
// inner corner, (1, 1, 1), is a saddle (the top's three quarters and two walls' quarters).
KestGeometryTest::TestSolid l_block() {
  KestGeometryTest::TestSolid body;
  const std::vector<std::pair<double, double>> outline = {{0, 0}, {2, 0}, {2, 1},
                                                          {1, 1}, {1, 2}, {0, 2}};
  const int n = static_cast<int>(outline.size());
  for (const double z : {0.0, 1.0}) {
    for (const auto& [x, y] : outline) body.points.emplace_back(x, y, z);
  }
  std::vector<std::vector<int>> loops;
  std::vector<int> bottom;
  std::vector<int> top;
  for (int i = 0; i < n; ++i) {
    bottom.push_back(n - 1 - i);
    top.push_back(n + i);
    const int j = (i + 1) % n;
    loops.push_back({i, j, n + j, n + i});
  }
  loops.push_back(bottom);
  loops.push_back(top);
  for (const std::vector<int>& loop : loops) {
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(KestGeometryTest::plane_through(
        body.points[static_cast<std::size_t>(loop[0])],
        KestGeometryTest::newell_normal(body.points, loop)));
  }
  KestGeometryTest::number_surfaces(body);
  return body;
}

// From p = (1.2, 1.2, 0.9), in front of the inner walls and below the top, groove width 0.4:
// the sphere cuts the top rim y = 1 from the saddle (1, 1, 1) (0.3 away) to
// x = 1.2 + sqrt(0.11); jumps along it wrap round the rim onto the top (windows there, and
// landings for jumps longer than 0.36), and the saddle takes a vertex event at 0.3.
TEST(CreepageFreeEdgeJump, OntoARimAndItsSaddle) {
  ProbeRun fx(KestGeometryTest::make_compact_mesh({l_block()}));
  fx.engine->mutable_parameters().set_groove_width(0.4);
  CreepageState& state = fx.engine->mutable_state();
  const int saddle = fx.vertex_at(Vec3(1, 1, 1));
  ASSERT_GT(state.vertex(saddle).total_angle(), 6.3);
  int rim = -1;
  for (const KestGeometry::kest_Halfedge& h : fx.run.mesh.m_halfedges) {
    if ((h.origin->position - Vec3(1, 1, 1)).length() < 1e-9 &&
        (h.next->origin->position - Vec3(2, 1, 1)).length() < 1e-9) {
      rim = h.id;
    }
  }
  ASSERT_GE(rim, 0);
  const Vec3 p(1.2, 1.2, 0.9);
  const PathPoint* path = state.path_points().make_anchor(
      SurfacePoint::with_primitive(p, kInvalidPrimitive), nullptr);
  FaceBridgeProbe::JumpRules rules;
  std::map<int, std::pair<double, Vec3>> candidates;
  fx.engine->free_edge_jumps(p, FactorClasses::kNone, state.edge(rim), 1.0, path, rules,
                             candidates);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates.begin()->first, saddle);
  EXPECT_NEAR(candidates.begin()->second.first, 0.3, 1e-12);
  std::vector<std::pair<int, double>> events = fx.engine->take_events();
  int landings = 0;
  int samples = 0;
  for (const auto& [kind, distance] : events) {
    EXPECT_GE(distance, 1.0 + std::sqrt(0.05) - 1e-9);  // the rim is sqrt(0.05) from p
    EXPECT_LE(distance, 1.4 + 1e-9);
    if (kind == 3) {
      ++landings;
      EXPECT_GT(distance, 1.36);
    }
    if (kind == 7) ++samples;
  }
  EXPECT_GT(landings, 0);
  EXPECT_GT(samples, 0);

  fx.engine->saddle_jumps(p, FactorClasses::kNone, candidates, 1.0, path, rules);
  events = fx.engine->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 1);
  EXPECT_NEAR(events[0].second, 1.3, 1e-12);

  // A point net lying on a face of normal -z never jumps to the side behind that face.
  rules.on_face = true;
  rules.normal = Vec3(0, 0, -1);
  candidates.clear();
  fx.engine->free_edge_jumps(p, FactorClasses::kNone, state.edge(rim), 1.0, path, rules,
                             candidates);
  EXPECT_TRUE(candidates.empty());
  EXPECT_TRUE(fx.engine->take_events().empty());
}

}  // namespace
