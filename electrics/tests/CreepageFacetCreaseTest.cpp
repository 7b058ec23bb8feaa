// Creases between planar strips of faceted cylinders and fillets are found once per run and
// kept out of groove bridging.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CylinderCreases.h"
#include "electrics/tests/support/MeshRun.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::TestSolid;

constexpr double kPi = 3.141592653589793;

// The counter-clockwise x-y polygon extruded from z = 0 to `height`; every face on its own
// plane, the sides quads.
TestSolid prism(const std::vector<std::pair<double, double>>& profile, double height) {
  TestSolid body;
  body.name = "prism";
  const int n = static_cast<int>(profile.size());
  for (const double z : {0.0, height}) {
    for (const auto& [x, y] : profile) body.points.emplace_back(x, y, z);
  }
  auto add = [&body](std::vector<int> loop) {
    KestGeometry::AnalyticalSurfaceData plane;
    plane.set_plane(body.points[static_cast<std::size_t>(loop[0])],
                    KestGeometryTest::newell_normal(body.points, loop));
    plane.index = plane.local_index = static_cast<int>(body.surfaces.size());
    body.faces.push_back({std::move(loop), plane.index});
    body.surfaces.push_back(plane);
  };
  std::vector<int> bottom;
  std::vector<int> top;
  for (int i = 0; i < n; ++i) {
    bottom.push_back(n - 1 - i);
    top.push_back(n + i);
  }
  add(bottom);
  add(top);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    add({i, j, n + j, n + i});
  }
  return body;
}

std::vector<std::pair<double, double>> ring(double radius, int segments) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < segments; ++i) {
    const double a = 2.0 * kPi * i / segments;
    out.emplace_back(radius * std::cos(a), radius * std::sin(a));
  }
  return out;
}

// A 3 x 3 square whose corner at (3, 3) is rounded by `facets` strips of radius 1.
std::vector<std::pair<double, double>> rounded_square(int facets) {
  std::vector<std::pair<double, double>> out{{0, 0}, {3, 0}};
  for (int i = 0; i <= facets; ++i) {
    const double a = 0.5 * kPi * i / facets;
    out.emplace_back(2.0 + std::cos(a), 2.0 + std::sin(a));
  }
  out.emplace_back(0, 3);
  return out;
}

// A block 3 wide whose top sags in a shallow trough of 0.5 wide strips.
std::vector<std::pair<double, double>> trough() {
  std::vector<std::pair<double, double>> out{{0, 0}, {3, 0}};
  for (int i = 6; i >= 0; --i) {
    const double x = 0.5 * i;
    out.emplace_back(x, 2.0 - 0.3 * std::sin(kPi * x / 3.0));
  }
  return out;
}

struct Creases {
  std::set<int> facets;
  std::set<int> concave;
};

Creases creases_of(const KestGeometry::KestMesh& mesh) {
  Creases c;
  KestElectrics::find_facet_creases(mesh, c.facets, c.concave);
  return c;
}

TEST(CreepageFacetCreases, StripsOfFacetedSurfacesAreRecognised) {
  // 24 strips 0.5 wide: the chord 2 r sin(7.5 degrees) is 0.5.
  const double r24 = 0.25 / std::sin(kPi / 24.0);
  struct Case {
    std::string name;
    TestSolid solid;
    std::size_t facet_half_edges;
    std::size_t concave_faces;
  };
  const std::vector<Case> cases = {
      // Every crease between two strips, both half-edges; the caps are no rectangles.
      {"24 strips 0.5 x 0.8", prism(ring(r24, 24), 0.8), 48, 0},
      {"strips longer than 1.0 start no search", prism(ring(r24, 24), 1.2), 0, 0},
      {"small cubes meet square", KestGeometryTest::make_cube(0.5, KestGeometryTest::FaceStyle::Polygons), 0, 0},
      {"triangles neither seed nor pass", prism(ring(r24, 24), 0.8).triangulated(), 0, 0},
      // From the fillet over its tangent creases onto the flat sides, and on over their sharp
      // corners: every side crease of the prism is listed.
      {"rounded corner reaches the flat sides", prism(rounded_square(6), 0.8), 2 * 10, 0},
      {"concave trough", prism(trough(), 0.8), 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh({c.solid});
    Creases found = creases_of(mesh);
    EXPECT_EQ(found.facets.size(), c.facet_half_edges);
    EXPECT_EQ(found.concave.size(), c.concave_faces);
    for (const int h : found.facets) {
      const KestGeometry::kest_Halfedge& he = mesh.m_halfedges[static_cast<std::size_t>(h)];
      EXPECT_EQ(found.facets.count(he.twin->id), 1u);
      EXPECT_LT(KestElectrics::crease_value(he), 0.0);
    }
    // A second run adds nothing.
    const Creases before = found;
    KestElectrics::find_facet_creases(mesh, found.facets, found.concave);
    EXPECT_EQ(found.facets, before.facets);
    EXPECT_EQ(found.concave, before.concave);
  }
}

TEST(CreepageFacetCreases, RectangleTests) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {prism({{0, 0}, {1.2, 0}, {1.2, 0.5}, {0, 0.5}}, 0.8)});
  int rectangles = 0;
  int small = 0;
  for (const KestGeometry::kest_Face& f : mesh.m_faces) {
    rectangles += KestElectrics::is_rectangle(f) ? 1 : 0;
    small += KestElectrics::is_small_rectangle(f, 1.0) ? 1 : 0;
  }
  EXPECT_EQ(rectangles, 6);
  // The faces with a side 1.2 long: top, bottom and the two long sides.
  EXPECT_EQ(small, 2);
}

// An insulating faceted pin whose caps conduct (net 0 above, net 1 below): the engine lists
// the strip creases once per run and the path runs straight down a strip, with or without a
// groove width.
TEST(CreepageFacetCreases, EngineFindsThemAndCreepsOverThem) {
  const double r24 = 0.25 / std::sin(kPi / 24.0);
  for (const double groove : {0.0, 0.3}) {
    SCOPED_TRACE(groove);
    KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh({prism(ring(r24, 24), 0.8)});
    std::vector<std::set<int>> caps(2);
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = 1;
      f.partner_key = -1;
      if (std::fabs(f.normal.z) < 0.999) continue;
      const int net = f.normal.z > 0.0 ? 0 : 1;
      f.attribute = 0;
      f.partner_key = net;
      caps[static_cast<std::size_t>(net)].insert(f.id);
    }
    KestElectricsTest::MeshRun run(std::move(mesh), caps);
    KestElectrics::ComputationPtr engine = run.engine();
    const KestElectrics::ComputationResult r = run.run(0, 1, groove, 5.0, engine.get());
    const auto* impl = dynamic_cast<const KestElectrics::CreepageImpl*>(engine.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->facet_half_edges().size(), 48u);
    EXPECT_TRUE(impl->concave_facet_faces().empty());
    ASSERT_FALSE(r.paths.empty());
    double best = r.paths[0].length;
    for (const KestElectrics::ContextPath& p : r.paths) best = std::min(best, p.length);
    EXPECT_NEAR(best, 0.8, 1e-6);
  }
}

}  // namespace

namespace {

// A real pass whose first source expansion only runs `probe`.
class CrossingProbe : public KestElectrics::CreepageImpl {
 public:
  using CreepageImpl::bridge_groove_at_crossing;
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::mutable_state;
  std::function<void(CrossingProbe&)> probe;

  bool expand_entity(int, double) override {
    if (probe) {
      const auto once = std::move(probe);
      probe = nullptr;
      once(*this);
    }
    return true;
  }
};

// An insulating pin of radius 1 and height 2 with 8 strips 2 high (too long to be listed as
// facet creases, so only the crossing's own test keeps them from bridging), a conductive
// source box just beyond the rim that a ray crosses, and a target box far off. The ray reaches
// the rim at distance 5 and the source lies 0.5 straight ahead, within the groove width 1.2:
// the groove kernel finds the source far earlier there (1) whenever it runs. It must not run
// on a crease between two strips of a cylinder whose normals point away from its axis (the
// outward flag); it does run when the flag is clear, and on the rim to the pin's cap, which
// lies on a surface of its own.
TEST(CreepageFacetCreases, CreaseOfAnOutwardCylinderIsNoGrooveRim) {
  const double c22 = std::cos(kPi / 8.0);
  const double s22 = std::sin(kPi / 8.0);
  // The strip from the vertex at -45 degrees to the one at 0 (its normal at -22.5 degrees),
  // crossed horizontally onto the next strip.
  const Vec3 along_strip = Vec3(1.0 - std::sqrt(0.5), std::sqrt(0.5), 0.0).normalized();
  const Vec3 crease_point(1.0, 0.0, 1.0);
  const Vec3 ahead = crease_point + along_strip * 0.5;
  // The top rim of the strip from 0 to 45 degrees (normal at 22.5 degrees), crossed upwards.
  const Vec3 rim_point(0.5 * (1.0 + std::sqrt(0.5)), 0.5 * std::sqrt(0.5), 2.0);
  struct Case {
    std::string name;
    Vec3 box_low, box_high;  // the source
    Vec3 a, b;               // the rim's end points
    Vec3 came_from;          // normal of the face the ray came from
    Vec3 x, v;
    bool outward;
    int expected;
  };
  const std::vector<Case> cases = {
      {"crease of an outward cylinder", ahead - Vec3(0, 0, 0.5), ahead + Vec3(1, 1, 0.5),
       Vec3(1, 0, 0), Vec3(1, 0, 2), Vec3(c22, -s22, 0), crease_point, along_strip, true, 0},
      {"crease, outward flag clear", ahead - Vec3(0, 0, 0.5), ahead + Vec3(1, 1, 0.5),
       Vec3(1, 0, 0), Vec3(1, 0, 2), Vec3(c22, -s22, 0), crease_point, along_strip, false, 1},
      {"rim to the cap", rim_point + Vec3(-0.5, -0.5, 0.5), rim_point + Vec3(0.5, 0.5, 1.5),
       Vec3(1, 0, 2), Vec3(std::sqrt(0.5), std::sqrt(0.5), 2), Vec3(c22, s22, 0), rim_point,
       Vec3(0, 0, 1), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_cylinder(1.0, 2.0, 8, KestGeometryTest::FaceStyle::Polygons),
         KestGeometryTest::make_box(c.box_low, c.box_high, KestGeometryTest::FaceStyle::Polygons),
         KestGeometryTest::make_box(Vec3(6, 6, 0), Vec3(7, 7, 1),
                                    KestGeometryTest::FaceStyle::Polygons)});
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = f.part == 0 ? 1 : 0;
      f.partner_key = f.part - 1;
    }
    int mantle = -1;
    for (KestGeometry::BrepSurfaceData& s : mesh.m_surfaces) {
      if (s.type != KestGeometry::Cylinder) continue;
      ASSERT_TRUE(s.reversed);
      s.reversed = c.outward;
      mantle = s.index;
    }
    ASSERT_GE(mantle, 0);
    KestElectricsTest::MeshRun run(std::move(mesh), 2, 0.4);
    CrossingProbe engine(run.mesh, run.scene, *run.domain, *run.nets, nullptr,
                         std::make_unique<KestElectrics::CreepageConfigAdapterDummy>(
                             &run.nets->nets()),
                         run.options, run.progress, nullptr, run.classes);
    int verdict = -1;
    engine.probe = [&](CrossingProbe& e) {
      const KestGeometry::kest_Halfedge* rim = nullptr;
      for (const KestGeometry::kest_Halfedge& h : run.mesh.m_halfedges) {
        const Vec3& o = h.origin->position;
        const Vec3& n = h.next->origin->position;
        const bool ends = ((o - c.a).length() < 1e-9 && (n - c.b).length() < 1e-9) ||
                          ((o - c.b).length() < 1e-9 && (n - c.a).length() < 1e-9);
        if (ends && (h.face->normal - c.came_from).length() < 1e-6) rim = &h;
      }
      ASSERT_NE(rim, nullptr);
      KestElectrics::CreepageState& state = e.mutable_state();
      KestElectrics::CreepageEdge& edge = state.edge(rim->id);
      ASSERT_TRUE(edge.is_convex());
      const KestElectrics::PathPoint* before =
          state.path_points().make_root({c.x - c.v * 0.5, KestElectrics::kInvalidPrimitive});
      const KestElectrics::PathPoint* path =
          state.path_points().make_linked({c.x, KestElectrics::kInvalidPrimitive}, before);
      verdict = e.bridge_groove_at_crossing(edge, edge.direction(), c.v, c.x,
                                            Vec3::dot(edge.direction(), c.v), 5.0, path);
    };
    KestElectrics::ComputationRequest r;
    r.pair = {0, 1};
    r.groove_width = 1.2;
    r.limit = r.required = 40.0;
    engine.run({r}, KestElectrics::DistanceFactors{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(verdict, c.expected);
  }
}

}  // namespace
