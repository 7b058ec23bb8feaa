#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

constexpr int kBehind = FacePolygon::kBehind;
constexpr int kInFront = FacePolygon::kInFront;
constexpr int kAlong = FacePolygon::kAlong;

// Cube [0, 1]^3 of quads.
KestMesh quad_cube() {
  KestMesh mesh(80);
  KestGeometryTest::append_compact_body(KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons),
                                        mesh, 0, 0);
  return mesh;
}

struct DirectionCase {
  const char* name;
  Vec3 x;
  double tolerance;
  int expected;
};

void expect_directions(const FacePolygon& fan, const std::vector<DirectionCase>& cases) {
  for (const DirectionCase& c : cases) {
    EXPECT_EQ(fan.contains_direction(c.x.normalized(), c.tolerance), c.expected) << c.name;
  }
}

TEST(FacePolygon, CubeCornerHasThreeConvexSectors) {
  const KestMesh cube = quad_cube();
  const FacePolygon fan(vertex_at(cube, Vec3(0, 0, 0)));
  EXPECT_TRUE(fan.is_closed());
  EXPECT_EQ(fan.corners().size(), 3u);
  ASSERT_EQ(fan.sectors().size(), 3u);
  const double r = 1.0 / std::sqrt(3.0);
  EXPECT_NEAR((fan.axis() - Vec3(-r, -r, -r)).length(), 0.0, 1e-12);
  for (const FacePolygon::Sector& s : fan.sectors()) {
    EXPECT_NEAR(Vec3::dot(s.inner, s.normal), 0.0, 1e-12);  // in the face plane
    EXPECT_NEAR(s.inner.length(), 1.0, 1e-12);
  }
  expect_directions(fan, {
                             {"the axis", fan.axis(), 0.01, kInFront},
                             {"against the axis", -fan.axis(), 0.01, kBehind},
                             {"into the cube", {1, 1, 0.5}, 0.01, kBehind},
                             {"below the bottom", {1, 1, -0.5}, 0.01, kInFront},
                             {"outside, beside a side", {-1, 0.5, 0.5}, 0.01, kInFront},
                             {"along the bottom", {1, 0.5, 0}, 0.01, kAlong},
                             {"just above the bottom, tolerant", {1, 0.5, 0.005}, 0.01, kAlong},
                             {"just above the bottom, strict", {1, 0.5, 0.05}, 0.01, kBehind},
                         });
}

TEST(FacePolygon, FlatVertexTakesTheCommonNormal) {
  // The plate's top corner of the contact region: five coplanar triangles around it.
  const KestMesh mesh = KestGeometryTest::compact_box_on_plate();
  const FacePolygon fan(vertex_at(mesh, Vec3(3, 3, 1), 0));
  EXPECT_TRUE(fan.is_closed());
  EXPECT_NEAR((fan.axis() - Vec3(0, 0, 1)).length(), 0.0, 1e-12);
  expect_directions(fan, {
                             {"in the plane", {1, 0, 0}, 1e-9, kAlong},
                             {"in the plane, other way", {-0.3, 0.7, 0}, 1e-9, kAlong},
                             {"up", {0, 0, 1}, 0.01, kInFront},
                             {"down", {0, 0, -1}, 0.01, kBehind},
                             {"slightly up", {1, 0, 0.1}, 0.01, kInFront},
                             {"slightly up, tolerant", {1, 0, 0.1}, 0.2, kAlong},
                             {"slightly down", {1, 1, -0.1}, 0.01, kBehind},
                         });
}

TEST(FacePolygon, ReflexCornerSplitsItsSector) {
  // Slot corner (3, 2, 1) of the plate's top face, which has the slot as a hole: the top's
  // corner there spans 270 degrees.
  const KestMesh plate = KestGeometryTest::compact_slotted_plate();
  const FacePolygon fan(vertex_at(plate, Vec3(3, 2, 1)));
  EXPECT_TRUE(fan.is_closed());
  // Two slot walls and the top split in two.
  EXPECT_EQ(fan.corners().size(), 4u);
  EXPECT_EQ(fan.sectors().size(), 4u);
  int top_sectors = 0;
  for (const FacePolygon::Sector& s : fan.sectors()) top_sectors += s.normal.z > 0.5;
  EXPECT_EQ(top_sectors, 2);
  // Weights: 1 for each wall, 1 + sqrt(1/2) * 2 for the split top corner.
  const Vec3 expected = (Vec3(0, 1, 0) + Vec3(1, 0, 0) + (2.0 + std::sqrt(2.0)) * Vec3(0, 0, 1)).normalized();
  EXPECT_NEAR((fan.axis() - expected).length(), 0.0, 1e-12);
  expect_directions(fan, {
                             {"up", {0, 0, 1}, 0.01, kInFront},
                             {"down into the slot", {1, 1, -1}, 0.01, kInFront},
                             {"down into the plate", {-1, -1, -1}, 0.01, kBehind},
                             {"down beside the slot", {-1, 1, -1}, 0.01, kBehind},
                         });
}

// The answers over a dense sphere of directions (and their neighbours just off the face
// planes), for the convex, flat and reflex fans above, with tolerances from 1e-9 to 0.2: the
// counts of each answer and a digest of them in order stay those of the sweep over the
// sectors alone.
TEST(FacePolygon, DirectionsOverTheSphereAnswerAsTheSweep) {
  const KestMesh cube = quad_cube();
  const KestMesh flat = KestGeometryTest::compact_box_on_plate();
  const KestMesh slotted = KestGeometryTest::compact_slotted_plate();
  struct Fan {
    const char* name;
    FacePolygon fan;
  };
  const std::vector<Fan> fans = {{"cube corner", FacePolygon(vertex_at(cube, Vec3(0, 0, 0)))},
                                 {"flat vertex", FacePolygon(vertex_at(flat, Vec3(3, 3, 1), 0))},
                                 {"reflex corner", FacePolygon(vertex_at(slotted, Vec3(3, 2, 1)))}};
  std::vector<Vec3> directions;
  for (int i = 0; i <= 40; ++i) {
    const double theta = 3.141592653589793 * i / 40.0;
    for (int j = 0; j < 80; ++j) {
      const double phi = 6.283185307179586 * j / 80.0;
      const Vec3 d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
      directions.push_back(d);
      directions.push_back((d + Vec3(0, 0, 0.004)).normalized());
      directions.push_back((d - Vec3(0.004, 0, 0)).normalized());
    }
  }
  std::string counts;
  for (const Fan& f : fans) {
    int n[3] = {0, 0, 0};
    std::uint64_t digest = 1469598103934665603ull;
    for (const double tolerance : {1e-9, 0.001, 0.01, 0.2}) {
      for (const Vec3& d : directions) {
        const int answer = f.fan.contains_direction(d, tolerance);
        ASSERT_TRUE(answer >= 0 && answer <= 2);
        ++n[answer];
        digest = (digest ^ std::uint64_t(answer + 1)) * 1099511628211ull;
      }
    }
    counts += std::string(f.name) + " " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
              std::to_string(n[2]) + " " + std::to_string(digest) + "; ";
  }
  EXPECT_EQ(counts,
            "cube corner 3763 32609 2988 3844748677912599738; flat vertex 18720 18880 1760 15359754997587616067; "
            "reflex corner 12578 22927 3855 13900085060240074120; ");
}

TEST(FacePolygon, OpenBoundaryGivesAnEmptyFan) {
  KestMesh cube = quad_cube();
  const kest_Vertex& corner = vertex_at(cube, Vec3(0, 0, 0));
  // Cut the edge into (0, 0, 0) from the rest of its ring.
  kest_Halfedge& h = cube.m_halfedges[static_cast<std::size_t>(corner.halfedge->prev->id)];
  h.twin->twin = nullptr;
  h.twin = nullptr;
  const FacePolygon fan(corner);
  EXPECT_FALSE(fan.is_closed());
  EXPECT_TRUE(fan.corners().empty());
  EXPECT_TRUE(fan.sectors().empty());
  EXPECT_EQ(fan.contains_direction(Vec3(1, 1, 1).normalized(), 0.01), kInFront);
}

// A box with its top split into four triangles meeting at a centre `rise` above the corners:
// a convex apex for a positive rise, a dent for a negative one.
KestMesh dimpled_box(double rise) {
  const std::vector<Vec3> points{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 1},
                                 {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}, {0, 0, 1 + rise}};
  const std::vector<std::vector<int>> loops{{0, 3, 2, 1},    {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7},
                                            {4, 5, 8},       {5, 6, 8},    {6, 7, 8},    {7, 4, 8}};
  return KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(points, loops)});
}

// A thin pad [0, 4] x [0, 1] with a spoke [1.8, 2.2] x [1, 3] leaving it, 0.035 thick.
KestMesh spoked_pad() {
  const std::vector<Vec3> outline{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {2.2, 1, 0}, {2.2, 3, 0}, {1.8, 3, 0}, {1.8, 1, 0}, {0, 1, 0}};
  std::vector<Vec3> points = outline;
  for (const Vec3& p : outline) points.push_back(p + Vec3(0, 0, 0.035));
  std::vector<std::vector<int>> loops{{7, 6, 5, 4, 3, 2, 1, 0}, {8, 9, 10, 11, 12, 13, 14, 15}};
  for (int i = 0; i < 8; ++i) loops.push_back({i, (i + 1) % 8, 8 + (i + 1) % 8, 8 + i});
  return KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(points, loops)});
}

// Wherever none_in_front answers for a box, every sampled direction of it (between sampled
// points of the two boxes) answers other than kInFront. Fans: convex corners (a sharp tip,
// triangulated corners with coplanar sectors), reflex corners (an L's inner corner, a hole's
// corner in a plate, a spoke's root, the end of a narrow slot), nearly flat apexes and dents,
// flat vertices, a cap corner of many thin triangles, and both ends of a pyramid's upright
// edge. Boxes: seeded random ones at many distances and sizes, and boxes straddling each
// corner's sweep plane, each sector's face plane and the planes where x_plane . inner and
// x_plane . corner change sign.
TEST(FacePolygon, NoneInFrontHoldsForEverySampledDirectionOfTheBox) {
  const KestMesh cube = quad_cube();
  const KestMesh triangles = KestGeometryTest::compact_box();
  const KestMesh tetra = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_tetrahedron()});
  const std::vector<Vec3> l_outline{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  std::vector<Vec3> l_points = l_outline;
  for (const Vec3& p : l_outline) l_points.push_back(p + Vec3(0, 0, 1));
  std::vector<std::vector<int>> l_loops{{5, 4, 3, 2, 1, 0}, {6, 7, 8, 9, 10, 11}};
  for (int i = 0; i < 6; ++i) l_loops.push_back({i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i});
  const KestMesh block = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(l_points, l_loops)});
  const KestMesh slotted = KestGeometryTest::compact_slotted_plate();
  const KestMesh slotted_triangles = KestGeometryTest::compact_slotted_plate(KestGeometryTest::FaceStyle::Triangles);
  const KestMesh narrow = KestGeometryTest::make_compact_mesh(std::vector<KestGeometryTest::HoledTestSolid>{
      KestGeometryTest::make_slotted_plate(Vec3(0, 0, 0), 2, 1, 0.035, Vec3(0.5, 0.45, 0), Vec3(1.5, 0.55, 0))});
  const KestMesh spoke = spoked_pad();
  const KestMesh apex = dimpled_box(0.01);
  const KestMesh dent = dimpled_box(-0.01);
  const KestMesh shallow = dimpled_box(-1e-5);
  const KestMesh flat = KestGeometryTest::compact_box_on_plate();
  const KestMesh cylinder = KestGeometryTest::compact_faceted_cylinder(64);
  // A pyramid whose apex stands right above a base corner: one edge runs straight down.
  const KestMesh leaning = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}})});
  const double kStep = 2.0 * std::acos(-1.0) / 64.0;

  struct Fan {
    const char* name;
    const KestMesh* mesh;
    Vec3 at;
    int part;
  };
  const std::vector<Fan> fans{
      {"cube corner", &cube, {0, 0, 0}, -1},
      {"triangulated corner", &triangles, {1, 1, 1}, -1},
      {"triangulated corner, other diagonal", &triangles, {0, 0, 0}, -1},
      {"tetrahedron tip", &tetra, {0, 0, 1}, -1},
      {"tetrahedron right corner", &tetra, {0, 0, 0}, -1},
      {"L inner corner, top", &block, {1, 1, 1}, -1},
      {"L inner corner, bottom", &block, {1, 1, 0}, -1},
      {"hole corner, top", &slotted, {3, 2, 1}, -1},
      {"hole corner, bottom", &slotted, {7, 4, 0}, -1},
      {"triangulated hole corner", &slotted_triangles, {3, 2, 1}, -1},
      {"triangulated hole corner, other", &slotted_triangles, {7, 2, 1}, -1},
      {"narrow slot end, top", &narrow, {0.5, 0.45, 0.035}, -1},
      {"narrow slot end, bottom", &narrow, {1.5, 0.55, 0}, -1},
      {"spoke root, top", &spoke, {2.2, 1, 0.035}, -1},
      {"spoke root, bottom", &spoke, {1.8, 1, 0}, -1},
      {"spoke end", &spoke, {2.2, 3, 0.035}, -1},
      {"nearly flat apex", &apex, {0, 0, 1.01}, -1},
      {"nearly flat dent", &dent, {0, 0, 0.99}, -1},
      {"all but flat dent", &shallow, {0, 0, 1 - 1e-5}, -1},
      {"dent's rim corner", &dent, {1, 1, 1}, -1},
      {"flat vertex", &flat, {3, 3, 1}, 0},
      {"apex above a base corner", &leaning, {0, 0, 1}, -1},
      {"base corner below the apex", &leaning, {0, 0, 0}, -1},
      {"cap corner of many thin triangles", &cylinder, {5, 0, 10}, -1},
      {"rim between nearly flat facets", &cylinder, {5 * std::cos(kStep), 5 * std::sin(kStep), 0}, -1},
  };

  // Two seeded streams: the boxes', and the sampled points' (so that the boxes never depend
  // on the answers).
  std::uint64_t box_state = 0x9e3779b97f4a7c15ull, point_state = 0x2545f4914f6cdd1dull;
  const auto next = [](std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) * (1.0 / 9007199254740992.0);
  };
  const auto uniform = [&] { return next(box_state); };
  const auto sample = [&] { return next(point_state); };
  const double tolerances[] = {1e-9, 0.001, 0.01};
  for (const Fan& f : fans) {
    const kest_Vertex& v = vertex_at(*f.mesh, f.at, f.part);
    const FacePolygon fan(v);
    ASSERT_TRUE(fan.is_closed()) << f.name;
    const Vec3 axis = fan.axis();
    const auto inPlane = [&](const Vec3& u) { return u - Vec3::dot(axis, u) * axis; };

    // Box centres as directions from the vertex, with half sizes relative to a distance of 1.
    struct Box {
      Vec3 toward;
      double half, spread;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 600; ++i) {
      Vec3 d;
      do {
        d = Vec3(2 * uniform() - 1, 2 * uniform() - 1, 2 * uniform() - 1);
      } while (d.length() > 1.0 || d.length() < 0.1);
      const double r = std::pow(10.0, 2.0 * uniform() - 1.5);
      const double half = r * std::pow(10.0, 3.2 * uniform() - 3.5);
      boxes.push_back({d.normalized() * r, half, uniform() < 0.3 ? half * uniform() : 0.0});
    }
    std::vector<Vec3> planes;  // directions on the planes a box should straddle
    for (std::size_t k = 0; k < fan.corners().size(); ++k) {
      const Vec3& c = fan.corners()[k];
      const FacePolygon::Sector& s = fan.sectors()[k];
      for (const Vec3& u : {inPlane(c), -inPlane(c), Vec3::cross(axis, inPlane(c)), -Vec3::cross(axis, inPlane(c)),
                            Vec3::cross(axis, inPlane(s.inner)), -Vec3::cross(axis, inPlane(s.inner))}) {
        if (u.length() < 1e-9) continue;
        for (const double t : {-1.2, -0.6, -0.1, -0.01, 0.0, 0.01, 0.1, 0.6, 1.2}) {
          planes.push_back(u.normalized() * std::cos(t) + axis * std::sin(t));
        }
      }
      // Just beside the corner's sweep plane, where w . corner is under the sign margin.
      for (const Vec3& u : {inPlane(c), -inPlane(c)}) {
        if (u.length() < 1e-9) continue;
        const Vec3 side = Vec3::cross(axis, u).normalized();
        for (const double t : {-0.6, -0.1, 0.0, 0.1, 0.6}) {
          for (const double off : {-0.002, -0.0005, 0.0005, 0.002}) {
            planes.push_back(u.normalized() * std::cos(t) + axis * std::sin(t) + off * side);
          }
        }
      }
      for (const double t : {0.0, 0.001, -0.001, 0.01, -0.01, 0.1, -0.1}) {
        planes.push_back(c + t * s.normal);
        planes.push_back(s.inner + t * s.normal);
        planes.push_back((c + s.inner) + t * s.normal);
      }
    }
    for (const Vec3& p : planes) {
      for (const double half : {1e-4, 2e-3, 0.02, 0.1, 0.4}) boxes.push_back({p.normalized(), half, 0.0});
      boxes.push_back({p.normalized(), 0.02, 0.005});
    }

    int answered = 0;
    for (const Box& b : boxes) {
      const Vec3 from_low = f.at - Vec3(b.spread, b.spread, b.spread);
      const Vec3 from_high = f.at + Vec3(b.spread, b.spread, b.spread);
      const Vec3 to_low = f.at + b.toward - Vec3(b.half, b.half, b.half);
      const Vec3 to_high = f.at + b.toward + Vec3(b.half, b.half, b.half);
      const BoxDirections directions(from_low, from_high, to_low, to_high);
      for (const double tolerance : tolerances) {
        if (!fan.none_in_front(directions, tolerance)) continue;
        ++answered;
        std::vector<Vec3> from, to;
        for (int i = 0; i < 27; ++i) {
          const Vec3 g((i % 3) * 0.5, (i / 3 % 3) * 0.5, (i / 9) * 0.5);
          to.push_back(to_low + Vec3(g.x * (to_high.x - to_low.x), g.y * (to_high.y - to_low.y), g.z * (to_high.z - to_low.z)));
          if (b.spread > 0.0 || i == 13) {
            from.push_back(from_low + Vec3(g.x * (from_high.x - from_low.x), g.y * (from_high.y - from_low.y),
                                           g.z * (from_high.z - from_low.z)));
          }
        }
        for (int i = 0; i < 8; ++i) {
          to.push_back(to_low + Vec3(sample() * (to_high.x - to_low.x), sample() * (to_high.y - to_low.y),
                                     sample() * (to_high.z - to_low.z)));
        }
        for (const Vec3& p : from) {
          for (const Vec3& q : to) {
            const Vec3 x = (q - p).normalized();
            ASSERT_NE(fan.contains_direction(x, tolerance), kInFront)
                << f.name << ": toward (" << b.toward.x << ", " << b.toward.y << ", " << b.toward.z << ") half "
                << b.half << " spread " << b.spread << " tolerance " << tolerance << ", direction (" << x.x << ", "
                << x.y << ", " << x.z << ")";
          }
        }
      }
    }
    // Every fan, reflex ones included, answers for many boxes.
    EXPECT_GT(answered, 200) << f.name;
  }
}

// none_in_front answers for boxes whose every direction runs well into the body, straight in
// or at a slant (where the sweep's sectors decide), and not for boxes in front of a face or
// straddling one: at the cube's corner and at the reflex corner of a plate's hole.
TEST(FacePolygon, NoneInFrontAnswersBoxesWellBehind) {
  const KestMesh cube = quad_cube();
  const KestMesh slotted = KestGeometryTest::compact_slotted_plate();
  struct Case {
    const char* name;
    const KestMesh* mesh;
    Vec3 at, to_low, to_high;
    bool answered;
  };
  const std::vector<Case> cases{
      {"cube, far along the diagonal", &cube, {0, 0, 0}, {3.0, 3.0, 3.0}, {3.001, 3.001, 3.001}, true},
      {"cube, slanting along x", &cube, {0, 0, 0}, {2.0, 0.3, 0.3}, {2.2, 0.5, 0.5}, true},
      {"cube, slanting along z", &cube, {0, 0, 0}, {0.2, 0.3, 3.0}, {0.3, 0.4, 3.1}, true},
      {"cube, outside", &cube, {0, 0, 0}, {-1.0, -1.0, -1.0}, {-0.8, -0.8, -0.8}, false},
      {"cube, below the bottom face", &cube, {0, 0, 0}, {0.3, 0.3, -1.0}, {0.5, 0.5, -0.8}, false},
      {"cube, straddling the x = 0 face", &cube, {0, 0, 0}, {-0.5, 0.3, 0.3}, {0.5, 0.5, 0.5}, false},
      {"hole corner, into the plate", &slotted, {3, 2, 1}, {1.0, 1.0, 0.3}, {1.5, 1.5, 0.6}, true},
      {"hole corner, above the plate", &slotted, {3, 2, 1}, {1.0, 1.0, 1.5}, {1.5, 1.5, 2.0}, false},
  };
  for (const Case& c : cases) {
    const FacePolygon fan(vertex_at(*c.mesh, c.at));
    const BoxDirections directions(c.at, c.at, c.to_low, c.to_high);
    EXPECT_EQ(fan.none_in_front(directions, 0.001), c.answered) << c.name;
  }
}

// BoxDirections::side answers as above and below asked one after the other, and below_top
// (one sum for several bounds) as below, for box pairs apart, touching, overlapping and with
// a corner that is not finite, and vectors of every direction (axis-aligned and tiny or huge
// ones among them).
TEST(BoxDirections, SideAnswersAsAboveThenBelow) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  struct Boxes {
    const char* name;
    Vec3 from_low, from_high, to_low, to_high;
  };
  const std::vector<Boxes> pairs{
      {"a point and a box beside it", {0, 0, 0}, {0, 0, 0}, {1, -0.2, -0.1}, {1.3, 0.2, 0.4}},
      {"a point and a box far below", {0.5, 0.5, 1}, {0.5, 0.5, 1}, {0.4, 0.3, -3}, {0.6, 0.7, -2.9}},
      {"two boxes apart", {0, 0, 0}, {0.1, 0.2, 0.05}, {-0.4, 0.8, 0.3}, {0.2, 1.1, 0.35}},
      {"a thin box along an axis", {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 5, 0}},
      {"touching boxes", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}},
      {"overlapping boxes", {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {2, 2, 2}},
      {"a corner not finite", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {kInfinity, 2, 2}},
  };
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Vec3> vectors{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}, {1e-12, -1e-12, 0}, {1e6, 1, -1}};
  for (int i = 0; i < 400; ++i) {
    const double scale = std::pow(10.0, 3.0 * unit(random));
    vectors.push_back(scale * Vec3(unit(random), unit(random), unit(random)));
  }
  int seen[3] = {0, 0, 0};
  for (const Boxes& b : pairs) {
    const BoxDirections directions(b.from_low, b.from_high, b.to_low, b.to_high);
    for (const double t : {1e-9, 0.001 + 1e-9, 0.3}) {
      for (const Vec3& m : vectors) {
        const int expected = directions.above(m, t) ? 1 : directions.below(m, -t) ? -1 : 0;
        ASSERT_EQ(directions.side(m, t), expected)
            << b.name << ", t " << t << ", m (" << m.x << ", " << m.y << ", " << m.z << ")";
        for (const double bound : {t, -t}) {
          ASSERT_EQ(directions.below_top(directions.top(m), bound), directions.below(m, bound))
              << b.name << ", bound " << bound << ", m (" << m.x << ", " << m.y << ", " << m.z << ")";
        }
        ++seen[expected + 1];
      }
    }
  }
  // All three answers come up.
  EXPECT_GT(seen[0], 100);
  EXPECT_GT(seen[1], 100);
  EXPECT_GT(seen[2], 100);
}

// Faceted cylinder of radius 5 around z from 0 to 10; caps on planes, mantle on a cylinder.
class CylinderRim : public ::testing::Test {
 protected:
  CylinderRim() : mesh(KestGeometryTest::compact_faceted_cylinder(16)) {}

  // The top rim edge from the ring vertex on +x, seen from the cap or from the mantle.
  const kest_Halfedge& rim(bool from_cap) const {
    const Vec3 a(5, 0, 10);
    const double angle = 2.0 * std::acos(-1.0) / 16.0;
    const Vec3 b(5 * std::cos(angle), 5 * std::sin(angle), 10);
    const kest_Halfedge& h = halfedge_between(mesh, a, b);
    const bool on_cap = h.face->type == Plane;
    return on_cap == from_cap ? h : *h.twin;
  }

  KestMesh mesh;
};

TEST_F(CylinderRim, TangentOfTheRimCircle) {
  struct Case {
    const char* name;
    bool from_cap;
    Vec3 direction, expected;
  };
  const std::vector<Case> cases = {
      {"cap side, along +y", true, {0.1, 1, 0.3}, {0, 1, 0}},
      {"cap side, along -y", true, {0.1, -1, 0}, {0, -1, 0}},
      {"mantle side", false, {-0.2, 0.9, -0.4}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Vec3 direction = c.direction;
    EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(c.from_cap), Vec3(5, 0, 10))) << c.name;
    EXPECT_NEAR((direction - c.expected).length(), 0.0, 1e-12) << c.name;
  }
}

TEST_F(CylinderRim, StraightIntersectionKeepsTheDirection) {
  // The same edge on a cylinder lying on the plane: axis perpendicular to the cap normal.
  const int surface = rim(false).face->surface;
  mesh.m_surfaces[static_cast<std::size_t>(surface)].axis = Vec3(1, 0, 0);
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(true), Vec3(5, 0, 10)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

TEST_F(CylinderRim, PointOnTheAxisKeepsTheDirection) {
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(true), Vec3(0, 0, 10)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

TEST(PlaneCylinderEdgeTangent, OtherFacePairsAreRefused) {
  const KestMesh cube = KestGeometryTest::compact_box();
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_FALSE(plane_cylinder_edge_tangent(direction, cube, cube.m_halfedges[0], Vec3(0, 0, 0)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
  KestMesh mesh = KestGeometryTest::compact_faceted_cylinder(16);
  // A mantle edge between two mantle facets.
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.face->type == Cylinder && h.twin->face->type == Cylinder) {
      EXPECT_FALSE(plane_cylinder_edge_tangent(direction, mesh, h, h.origin->position));
      break;
    }
  }
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

}  // namespace
