// Rules of the creepage fronts on their own: how many fronts an edge emits, which faces are
// not crept over, clamped angle arguments and the turn angle at a vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/tests/support/BoardFixtures.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectrics;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

TEST(CreepageFrontRules, EmissionRayCount) {
  struct Case {
    double length;
    double resolution;
    int expected;
  };
  const std::vector<Case> cases = {
      {4.0, 0.4, 34},                      // ceil(4 / 0.12)
      {0.12, 0.4, 1},                      // exactly one step
      {0.13, 0.4, 2},      {0.0, 0.4, 0},  // no length, no fronts
      {-1.0, 0.4, 0},      {kNaN, 0.4, 0},
      {1.0, 0.0, 1},  // no resolution: one front, not a division by zero
      {1.0, -0.4, 1},      {1.0, kNaN, 1},
      {1e9, 1e-9, 100000},  // bounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " / " + std::to_string(c.resolution));
    EXPECT_EQ(emission_ray_count(c.length, c.resolution), c.expected);
  }
}

// A front at distance 2 on a face of factor f travels w = 3 to its exit point.
TEST(CreepageFrontRules, SweepTravelMeetsAnEarlierFrontHalfway) {
  struct Case {
    const char* name;
    double best;
    double f;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"exit point not reached yet", inf, 1.0, 3.0},
      {"reached later than this front gets there", 2.0 + 3.0 + 1.0, 1.0, 3.0},
      {"reached when this front gets there", 2.0 + 3.0, 1.0, 3.0},
      {"reached at the front's own distance: halfway", 2.0, 1.0, 1.5},
      // (3.5 - 2) / 1.5 = 1 of face length apart from the start: (1 + 3) / 2.
      {"with the face's factor", 3.5, 1.5, 2.0},
      {"reached before this front started", 2.0 - 4.0, 1.0, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(sweep_travel(c.best, 2.0, c.f, 3.0), c.expected);
  }
}

TEST(CreepageFrontRules, ClampedArgumentsNeverGiveNaN) {
  struct Case {
    double x;
    double acos;
    double sqrt;
  };
  const std::vector<Case> cases = {
      {1.0 + 1e-15, 0.0, std::sqrt(1.0 + 1e-15)},
      {-1.0 - 1e-15, kPi, 0.0},
      {0.5, std::acos(0.5), std::sqrt(0.5)},
      {-1e-17, std::acos(-1e-17), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(clamped_acos(c.x), c.acos);
    EXPECT_DOUBLE_EQ(clamped_sqrt(c.x), c.sqrt);
  }
}

// The plate (part 0) with the box (part 1) standing on it: the contact faces are partners.
struct ContactFixture {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons);
  const kest_Face* plate_contact = nullptr;
  const kest_Face* plate_free = nullptr;

  ContactFixture() {
    for (const kest_Face& f : mesh.m_faces) {
      if (f.part == 0 && f.has_partner()) plate_contact = &f;
      if (f.part == 0 && !f.has_partner()) plate_free = &f;
    }
  }
  kest_Face& partner_of(const kest_Face& f) {
    return mesh.m_faces[static_cast<std::size_t>(f.partner)];
  }
};

TEST(CreepageFrontRules, FacesExcludedFromCreepage) {
  struct Case {
    std::string name;
    int partner_attribute;
    int plate_type;
    int box_type;
    bool board_mode;
    bool contact_excluded;
  };
  const std::vector<Case> cases = {
      {"conductive body on top", 0, 0, 0, false, true},
      {"unassigned body on top", -1, 0, 0, false, true},
      {"insulating body on top", 1, 0, 0, false, false},
      {"two board parts, board mode", 1, 5, 7, true, true},
      {"two board parts, no board mode", 1, 5, 7, false, false},
      {"board part on a housing", 1, 5, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactFixture fx;
    ASSERT_NE(fx.plate_contact, nullptr);
    ASSERT_NE(fx.plate_free, nullptr);
    fx.partner_of(*fx.plate_contact).attribute = c.partner_attribute;
    fx.mesh.m_parts[0].type = static_cast<KestGeometry::KestPartType>(c.plate_type);
    fx.mesh.m_parts[1].type = static_cast<KestGeometry::KestPartType>(c.box_type);
    EXPECT_EQ(is_excluded_from_creepage(fx.mesh, *fx.plate_contact, c.board_mode),
              c.contact_excluded);
    EXPECT_FALSE(is_excluded_from_creepage(fx.mesh, *fx.plate_free, c.board_mode));
  }
}

// A top corner of a board: a front running along one of its half-edges turns from the sector
// of that edge; a half-edge of another vertex gives no angle at all.
TEST(CreepageFrontRules, TurnAngleNeedsTheEdgeInTheRing) {
  KestElectricsTest::BoardSpec spec;
  const KestMesh mesh = KestElectricsTest::make_board(spec);
  std::map<int, int> no_edges;
  const KestGeometry::kest_Vertex* corner = nullptr;
  for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
    if (v.position.x == 0.0 && v.position.y == 0.0 && v.position.z == spec.thickness) corner = &v;
  }
  ASSERT_NE(corner, nullptr);
  const CreepageVertex vertex(mesh, corner->id, no_edges);
  const VertexRing ring = vertex.primary_ring();
  ASSERT_FALSE(ring.sectors.empty());
  for (const RingSector& s : ring.sectors) {
    const std::optional<double> own = turn_start_angle(ring, *s.half_edge);
    ASSERT_TRUE(own.has_value());
    EXPECT_DOUBLE_EQ(*own, s.start_angle + kPi);
    // The twin names the same sector.
    EXPECT_EQ(turn_start_angle(ring, *s.half_edge->twin), own);
  }
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.origin == corner || h.next->origin == corner) continue;
    EXPECT_FALSE(turn_start_angle(ring, h).has_value()) << h.id;
  }
}

}  // namespace

namespace {

// Records the fronts handed to the tracer instead of tracing them.
class FrontRecorder : public CreepageImpl {
 public:
  using CreepageImpl::continue_past_vertex;
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::land_on_edge;
  using CreepageImpl::mutable_state;
  using CreepageImpl::set_maximum_distance;
  void trace_front(const CreepageFront& front, double distance, const PathPoint* path) override {
    fronts.push_back({front, distance, path});
  }
  struct Traced {
    CreepageFront front;
    double distance;
    const PathPoint* path;
  };
  std::vector<Traced> fronts;
};

TEST(CreepageFrontRules, LandingFansIntoTheEdgeFace) {
  KestElectricsTest::BoardRun board(KestElectricsTest::BoardSpec{});
  FrontRecorder engine(board.mesh, board.scene, *board.domain, *board.nets, nullptr,
                       std::make_unique<CreepageConfigAdapterDummy>(&board.nets->nets()),
                       board.options, board.progress, nullptr, board.classes);
  engine.set_maximum_distance(10.0);
  // A top edge along the board's front: (0, 0, 1.6) to (20, 0, 1.6) or the reverse.
  const kest_Halfedge* top = nullptr;
  for (const kest_Halfedge& h : board.mesh.m_halfedges) {
    if (h.face->normal.z > 0.999 && h.origin->position.y == 0.0 &&
        h.next->origin->position.y == 0.0) {
      top = &h;
    }
  }
  ASSERT_NE(top, nullptr);
  CreepageEdge& edge = engine.mutable_state().edge(top->id);
  const KestGeometry::Vec3 e = edge.direction();
  const KestGeometry::Vec3 across = KestGeometry::Vec3::cross(top->face->normal, e);
  struct Case {
    std::string name;
    KestGeometry::Vec3 bridge;
    std::uint8_t side;
    int rays;             // < 0: more than two
    double first_cosine;  // with the edge direction
    double last_cosine;
  };
  const std::vector<Case> cases = {
      {"along the edge", e, 0, 2, 1.0, 1.0},
      {"square, side clear: half a turn", across, 0, -1, 1.0, -1.0},
      {"square, side set: a quarter turn from the reverse", across, 1, -1, -1.0, 0.0},
      {"rounding past the edge direction", e * (1.0 + 1e-15), 0, 2, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.fronts.clear();
    Kind3Payload p;
    p.direction = c.bridge;
    p.point = edge.point_at_parameter(0.5);
    p.distance = 2.0;
    p.flag = c.side;
    engine.land_on_edge(edge, p);
    ASSERT_FALSE(engine.fronts.empty());
    if (c.rays > 0) {
      EXPECT_EQ(engine.fronts.size(), static_cast<std::size_t>(c.rays));
    } else {
      EXPECT_GT(engine.fronts.size(), 2u);
    }
    for (const auto& t : engine.fronts) {
      EXPECT_FALSE(std::isnan(t.front.direction.x));
      EXPECT_EQ(t.distance, 2.0);
      ASSERT_NE(t.path, nullptr);
      EXPECT_EQ(t.path->position(), p.point);
      // Every front runs in the edge's face, never back out of it.
      EXPECT_GE(KestGeometry::Vec3::dot(t.front.direction, across), -1e-9);
    }
    EXPECT_NEAR(KestGeometry::Vec3::dot(engine.fronts.front().front.direction, e), c.first_cosine,
                1e-9);
    // The fan stops one step (angle / (n + 1)) short of its far end.
    EXPECT_NEAR(KestGeometry::Vec3::dot(engine.fronts.back().front.direction, e), c.last_cosine,
                0.05);
  }
}

}  // namespace

namespace {

// At the bottom corner of a slot where it meets the board's end (the end face turns round the
// notch: a saddle) a passing front queues a turn; at a plain top corner it just goes on.
TEST(CreepageFrontRules, PassingFrontsTurnOnlyAroundSaddles) {
  KestElectricsTest::BoardSpec spec;
  spec.slots = {{7.75, 8.25, 1.0}};
  KestElectricsTest::BoardRun board(spec);
  struct Case {
    std::string name;
    KestGeometry::Vec3 at;
    double earlier;  // arrival recorded at the vertex before, < 0 none
    bool passes;
    bool queued;
  };
  const std::vector<Case> cases = {
      {"saddle at the slot bottom", {7.75, 0, 0.6}, -1.0, true, true},
      {"plain corner of the top", {0, 0, 1.6}, -1.0, true, false},
      {"saddle reached earlier", {7.75, 0, 0.6}, 1.5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontRecorder engine(board.mesh, board.scene, *board.domain, *board.nets, nullptr,
                         std::make_unique<CreepageConfigAdapterDummy>(&board.nets->nets()),
                         board.options, board.progress, nullptr, board.classes);
    engine.set_maximum_distance(10.0);
    const KestGeometry::kest_Vertex* vertex = nullptr;
    for (const KestGeometry::kest_Vertex& v : board.mesh.m_vertices) {
      if ((v.position - c.at).length() < 1e-9) vertex = &v;
    }
    ASSERT_NE(vertex, nullptr);
    // A half-edge of an insulating face ending at the vertex; the front runs along it.
    const kest_Halfedge* p = nullptr;
    for (const kest_Halfedge& h : board.mesh.m_halfedges) {
      if (h.next->origin == vertex) p = &h;
    }
    ASSERT_NE(p, nullptr);
    const double x = 1.0;  // along p
    const PathPoint root = PathPoint::root(SurfacePoint{c.at, kInvalidPrimitive});
    if (c.earlier >= 0.0) engine.mutable_state().vertex(vertex->id).record_arrival(c.earlier, 0.0);
    EXPECT_EQ(engine.continue_past_vertex(*vertex, *p, x, 1.0, 0.0, 2.0, &root), c.passes);
    const VertexPayload* queued = engine.mutable_state().events().find_vertex(vertex->id);
    EXPECT_EQ(queued != nullptr, c.queued);
    if (queued != nullptr) {
      EXPECT_EQ(queued->distance, 2.0);
      EXPECT_EQ(queued->path, &root);
      const double total = engine.mutable_state().vertex(vertex->id).total_angle();
      EXPECT_NEAR(queued->window_end, total - 2.0 * kPi, 1e-9);
      EXPECT_FALSE(std::isnan(queued->window_start));
    }
  }
}

}  // namespace

namespace {

// A real pass whose first source expansion only runs `probe`: the pass's grid, sources and
// targets are set up, and no front has run yet.
class QuietPassProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::mutable_state;
  using CreepageImpl::trace_front;
  std::function<void(QuietPassProbe&)> probe;

  bool expand_entity(int, double) override {
    if (probe) {
      const auto once = std::move(probe);
      probe = nullptr;
      once(*this);
    }
    return true;
  }
};

// The pin at (6, 5) (net 0) and the conductive box (net 1) hovering 0.5 above the plate's top
// from x = 9 to 11, y = 4 to 6. A front on the top from (7, y) along +x, at distance 0, with a
// groove width of 1.0: at y = 5 it passes under the box, whose edge a jump of the groove
// width reaches from x = 9 - sqrt(0.75), 1.13 along. When the box is a source, the box
// reaches that point by the jump alone (1.0), earlier than the front (1.13): the sweep is
// dominated and the ray ends there, before the plate's end at x = 20 (13 along). When the box
// is the target, or the front runs at y = 8 (2 clear of the box), the ray goes on and leaves
// a window of 13.0 on the end face's top edge.
TEST(CreepageFrontRules, DominatedSweepEndsTheRay) {
  const double kUnreached = std::numeric_limits<double>::max();
  struct Case {
    std::string name;
    int source;
    double y;
    bool window;
  };
  const std::vector<Case> cases = {
      {"box is the target", 0, 5.0, true},
      {"box is a source: dominated", 1, 5.0, false},
      {"box is a source, front clear of it", 1, 8.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestElectricsTest::PlateRun plate(KestElectricsTest::hovering_box());
    auto engine = std::make_unique<QuietPassProbe>(
        plate.mesh, plate.scene, *plate.domain, *plate.nets, nullptr,
        std::make_unique<CreepageConfigAdapterDummy>(&plate.nets->nets()), plate.options,
        plate.progress, nullptr, plate.classes);
    bool probed = false;
    engine->probe = [&](QuietPassProbe& e) {
      probed = true;
      CreepageState& state = e.mutable_state();
      const KestGeometry::Vec3 o(7.0, c.y, 1.6);
      const std::optional<RayHit> hit =
          plate.scene.intersect(o + KestGeometry::Vec3(0, 0, 0.1), KestGeometry::Vec3(0, 0, -1),
                                0.0f, 1.0f);
      ASSERT_TRUE(hit.has_value());
      const kest_Face& top = plate.mesh.m_faces[static_cast<std::size_t>(hit->face)];
      ASSERT_GT(top.normal.z, 0.999);
      // The top's half-edge along x = 20 and the end face's edge across it.
      const kest_Halfedge* exit = nullptr;
      for (const kest_Halfedge& h : plate.mesh.m_halfedges) {
        if (h.face == &top && h.origin->position.x == 20.0 && h.next->origin->position.x == 20.0)
          exit = &h;
      }
      ASSERT_NE(exit, nullptr);
      const CreepageEdge& far = state.edge(exit->twin->id);
      const KestGeometry::Vec3 q(20.0, c.y, 1.6);
      const double t = KestGeometry::Vec3::dot(q - far.start(), far.direction()) / far.length();
      // Unreached: the largest double.
      ASSERT_EQ(far.best_distance_at(t), kUnreached);
      const PathPoint* root = state.path_points().make_root({o, kInvalidPrimitive});
      e.trace_front(CreepageFront::from_face_point(top, o, KestGeometry::Vec3(1, 0, 0)), 0.0,
                    root);
      if (c.window) {
        EXPECT_NEAR(far.best_distance_at(t), 13.0, 1e-9);
      } else {
        EXPECT_EQ(far.best_distance_at(t), kUnreached);
      }
    };
    ComputationRequest r;
    r.pair = {c.source, 1 - c.source};
    r.groove_width = 1.0;
    r.limit = r.required = 40.0;
    engine->run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
    EXPECT_TRUE(probed);
  }
}

}  // namespace
