#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/RayScene/EmbreeTriangleScene.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using KestElectrics::MeshRayScene;
using KestElectrics::RayHit;
using KestGeometry::kest_Face;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;
using KestGeometryTest::make_box;

constexpr float kFar = std::numeric_limits<float>::max();

Vec3 centroid(const KestMesh& mesh, const kest_Face& f) {
  Vec3 c;
  int n = 0;
  for (const auto& t : f.triangles) {
    for (int i : t) {
      c += mesh.m_vertices[static_cast<std::size_t>(i)].position;
      ++n;
    }
  }
  return c * (1.0 / n);
}

// Every hit along the ray by repeated intersect calls, nearest first.
std::vector<RayHit> walk(const MeshRayScene& scene, const Vec3& from, const Vec3& dir) {
  std::vector<RayHit> hits;
  float tnear = 0.0f;
  while (auto hit = scene.intersect(from, dir, tnear, kFar)) {
    hits.push_back(*hit);
    tnear = hit->distance + 0.001f;
  }
  return hits;
}

// The two unit cubes [0, 1]^3 and [3, 4] x [0, 1]^2: a ray along +x meets their four x-faces
// at their distances, and nothing lies between the facing faces.
TEST(MeshRaySceneDone, TwoUnitCubesTwoApart) {
  const KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene scene;
  scene.build(mesh, true);
  ASSERT_TRUE(scene.is_built());
  ASSERT_TRUE(scene.uses_compact_mesh());
  const Vec3 from(-1, 0.3, 0.6);
  const std::vector<RayHit> hits = walk(scene, from, Vec3(1, 0, 0));
  const std::vector<double> xs = {0, 1, 3, 4};
  ASSERT_EQ(hits.size(), xs.size());
  std::deque<int> picked;
  scene.pick_all(from, Vec3(10, 0.3, 0.6), picked);
  ASSERT_EQ(picked.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    SCOPED_TRACE("x = " + std::to_string(xs[i]));
    EXPECT_NEAR(hits[i].distance, xs[i] + 1.0, 1e-5);
    const kest_Face& f = mesh.m_faces.at(static_cast<std::size_t>(hits[i].face));
    EXPECT_NEAR(std::fabs(f.normal.x), 1.0, 1e-12);
    EXPECT_NEAR(centroid(mesh, f).x, xs[i], 1e-12);
    EXPECT_EQ(picked[i], hits[i].face);
  }
  std::set<int> on_segment;
  scene.faces_on_segment(from, Vec3(6, 0.3, 0.6), on_segment);
  EXPECT_EQ(on_segment, std::set<int>(picked.begin(), picked.end()));
  // Between the facing faces x = 1 and x = 3 nothing is in the way; through a cube there is.
  EXPECT_FALSE(scene.occluded(Vec3(1, 0.3, 0.6), Vec3(1, 0, 0), 2.0, 0.01));
  EXPECT_FALSE(scene.occluded(Vec3(3, 0.3, 0.6), Vec3(-1, 0, 0), 2.0, 0.01));
  EXPECT_TRUE(scene.occluded(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 3.0, 0.01));
  EXPECT_TRUE(scene.occluded(Vec3(2, 0.3, 0.6), Vec3(1, 0, 0), 1.5, 0.01));
  EXPECT_FALSE(scene.occluded(Vec3(2, 0.3, 0.6), Vec3(1, 0, 0), 0.99, 0.01));
}

// The box of both cubes is [0, 4] x [0, 1] x [0, 1]: where a line enters and leaves it, and an
// empty range for lines beside it and for a scene not built.
TEST(MeshRaySceneDone, LineThroughTheBoxOfAllTriangles) {
  const KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene scene;
  EXPECT_GT(scene.line_through_bounds(Vec3(2, 0.5, 0.5), Vec3(1, 0, 0)).first,
            scene.line_through_bounds(Vec3(2, 0.5, 0.5), Vec3(1, 0, 0)).second);
  scene.build(mesh, true);
  ASSERT_TRUE(scene.is_valid());
  struct Case {
    const char* name;
    Vec3 origin, direction;
    double enter, leave;
  };
  const std::vector<Case> cases = {
      {"along x from between the cubes", Vec3(2, 0.5, 0.5), Vec3(1, 0, 0), -2.0, 2.0},
      {"along -x, twice as long a direction", Vec3(2, 0.5, 0.5), Vec3(-2, 0, 0), -1.0, 1.0},
      {"up from below", Vec3(0.5, 0.5, -3), Vec3(0, 0, 1), 3.0, 4.0},
      {"diagonal through a corner region", Vec3(0, 0, 0), Vec3(1, 1, 1), 0.0, 1.0},
      {"on the top plane", Vec3(1, 0.5, 1), Vec3(0, 1, 0), -0.5, 0.5},
  };
  for (const Case& c : cases) {
    const auto [enter, leave] = scene.line_through_bounds(c.origin, c.direction);
    EXPECT_NEAR(enter, c.enter, 1e-6) << c.name;
    EXPECT_NEAR(leave, c.leave, 1e-6) << c.name;
  }
  // Beside the box: a line parallel to an axis outside it, and one passing above.
  for (const auto& [origin, direction] : {std::pair{Vec3(2, 0.5, 1.5), Vec3(1, 0, 0)},
                                          std::pair{Vec3(-1, 0.5, 3), Vec3(1, 0, 1)}}) {
    const auto [enter, leave] = scene.line_through_bounds(origin, direction);
    EXPECT_GT(enter, leave);
  }
  scene.release();
  const auto [enter, leave] = scene.line_through_bounds(Vec3(2, 0.5, 0.5), Vec3(1, 0, 0));
  EXPECT_GT(enter, leave);
}

// Compact when the combined mesh is ready and asked for, or when no part is initialised;
// exact otherwise.
TEST(MeshRaySceneBuild, ChoosesTheMode) {
  struct Case {
    const char* name;
    int state;  // -2 keeps the fixture's
    bool force;
    int parts;  // 0 no parts, 1 parts not initialised, 2 initialised parts
    bool compact;
  };
  const std::vector<Case> cases = {
      {"ready and forced", -2, true, 2, true},
      {"ready, not forced", -2, false, 2, false},
      {"not ready, forced", 2, true, 2, false},
      {"no initialised part", -2, false, 1, true},
      {"no initialised part, not ready", 0, false, 1, true},
      {"no part at all", -2, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
    ASSERT_EQ(mesh.current_state(), 3);
    if (c.state != -2) mesh.set_current_state(c.state);
    if (c.parts == 0) mesh.m_parts.clear();
    if (c.parts == 1) {
      for (auto& p : mesh.m_parts) p.initialized = false;
    }
    MeshRayScene scene;
    scene.build(mesh, c.force);
    EXPECT_TRUE(scene.is_built());
    EXPECT_EQ(scene.uses_compact_mesh(), c.compact);
    EXPECT_EQ(scene.is_valid(), c.compact);  // only a combined-mesh scene serves the engines
    if (c.compact) {
      // One map entry per combined triangle, naming its face.
      std::vector<int> expected;
      for (const kest_Face& f : mesh.m_faces)
        expected.insert(expected.end(), f.triangles.size(), f.id);
      EXPECT_EQ(scene.triangle_map(), expected);
    } else {
      EXPECT_EQ(scene.triangle_map().size(), 24u);  // two parts of twelve triangles
    }
  }
}

// Exact mode: each part's faces placed by every component (own transformation, then the
// assembly's), named by the component's global B-rep index of the face's surface.
class ExactScene : public ::testing::Test {
 protected:
  static KestMath::Transformation translation(double x, double y, double z) {
    KestMath::Transformation t;
    t[3] = x;
    t[7] = y;
    t[11] = z;
    return t;
  }

  void SetUp() override {
    cube = KestGeometryTest::make_cube();
    KestGeometryTest::add_test_part(mesh, cube, "cube", translation(10, 0, 0));
    mesh.m_assemblies.emplace_back().set_transformation(translation(0, 5, 0));
    mesh.m_components[0].parent_assembly = 0;
    for (std::size_t s = 0; s < cube.surfaces.size(); ++s) {
      mesh.m_components[0].surface_ids.push_back(100 + static_cast<int>(s));
      if (cube.surfaces[s].axis.x < -0.5) low_x = static_cast<int>(s);
      if (cube.surfaces[s].axis.x > 0.5) high_x = static_cast<int>(s);
    }
    mesh.set_current_state(2);
  }

  // A second component of the cube's part, 20 further along x, with its own surface ids.
  void add_second_placement() {
    KestGeometry::KestComponent second = mesh.m_components[0];
    second.transformation = translation(20, 0, 0);
    for (int& id : second.surface_ids) id += 100;
    mesh.m_components.push_back(second);
    mesh.m_parts[0].component_indices.push_back(1);
  }

  KestGeometryTest::TestSolid cube;
  KestMesh mesh{80};
  int low_x = -1;
  int high_x = -1;
};

TEST_F(ExactScene, PlacesPartsByComponentThenAssembly) {
  MeshRayScene scene;
  scene.build(mesh, true);
  ASSERT_FALSE(scene.uses_compact_mesh());
  ASSERT_EQ(scene.triangle_map().size(), 12u);
  const std::vector<RayHit> hits = walk(scene, Vec3(0, 5.3, 0.6), Vec3(1, 0, 0));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NEAR(hits[0].distance, 10.0, 1e-5);
  EXPECT_NEAR(hits[1].distance, 11.0, 1e-5);
  EXPECT_EQ(hits[0].face, 100 + low_x);
  EXPECT_EQ(hits[1].face, 100 + high_x);
  // Nothing where the part would be without its placements.
  EXPECT_FALSE(scene.intersect(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 0.0f, kFar));
}

// The component's transformation acts first and the assembly's second (a turn does not
// commute with a shift), and only the upper 3 x 4 block of either matrix counts.
TEST_F(ExactScene, ComponentActsBeforeAssemblyAndTheLastRowIsIgnored) {
  // Quarter turn about z: (x, y, z) -> (-y, x, z); garbage in the last rows.
  const KestMath::Transformation turn(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 7, -3, 2, 5);
  mesh.m_assemblies[0].set_transformation(turn);
  KestMath::Transformation shift = translation(10, 0, 0);
  shift[12] = 4;
  shift[15] = 0.5;
  mesh.m_components[0].transformation = shift;
  MeshRayScene scene;
  scene.build(mesh, true);
  ASSERT_FALSE(scene.uses_compact_mesh());
  // Shifted to x in [10, 11], then turned: x in [-1, 0], y in [10, 11]. The sides that faced
  // -x and +x now face -y and +y.
  const std::vector<RayHit> hits = walk(scene, Vec3(-0.5, 0, 0.6), Vec3(0, 1, 0));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NEAR(hits[0].distance, 10.0, 1e-5);
  EXPECT_NEAR(hits[1].distance, 11.0, 1e-5);
  EXPECT_EQ(hits[0].face, 100 + low_x);
  EXPECT_EQ(hits[1].face, 100 + high_x);
  // Turned first and shifted second, the cube would lie at x in [9, 10], y in [0, 1].
  EXPECT_FALSE(scene.intersect(Vec3(9.5, -1, 0.6), Vec3(0, 1, 0), 0.0f, kFar));
}

TEST_F(ExactScene, EveryComponentPlacesItsOwnCopy) {
  add_second_placement();
  MeshRayScene scene;
  scene.build(mesh, false);
  ASSERT_EQ(scene.triangle_map().size(), 24u);
  const std::vector<RayHit> hits = walk(scene, Vec3(0, 5.3, 0.6), Vec3(1, 0, 0));
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_NEAR(hits[2].distance, 20.0, 1e-5);
  EXPECT_EQ(hits[2].face, 200 + low_x);
}

// The triangles come part by part, each part's once per component in the part's component
// order, and within a placement in face order.
TEST_F(ExactScene, TrianglesComePartByPartThenComponentThenFace) {
  add_second_placement();
  const int other = KestGeometryTest::add_test_part(mesh, cube, "cube", translation(40, 0, 0));
  mesh.m_components.back().parent_assembly = 0;
  for (std::size_t s = 0; s < cube.surfaces.size(); ++s)
    mesh.m_components.back().surface_ids.push_back(300 + static_cast<int>(s));
  mesh.set_current_state(2);
  MeshRayScene scene;
  scene.build(mesh, false);
  std::vector<int> expected;
  for (const int part : {0, other}) {
    const KestGeometry::DequeMesh& part_mesh = mesh.m_parts[std::size_t(part)].mesh;
    for (const int c : mesh.m_parts[std::size_t(part)].component_indices) {
      for (std::size_t f = 0; f < part_mesh.m_faces.size(); ++f)
        expected.push_back(mesh.m_components[std::size_t(c)]
                               .surface_ids[std::size_t(part_mesh.m_faces[f].surface)]);
    }
  }
  ASSERT_EQ(expected.size(), 36u);
  EXPECT_EQ(scene.triangle_map(), expected);
  const std::vector<RayHit> hits = walk(scene, Vec3(0, 5.3, 0.6), Vec3(1, 0, 0));
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_NEAR(hits[4].distance, 40.0, 1e-5);
  EXPECT_EQ(hits[4].face, 300 + low_x);
}

// Indices that name nothing are passed over: a missing component, a missing assembly (no
// assembly transformation) and a surface without a global index (id -1).
TEST_F(ExactScene, DanglingIndicesAreSafe) {
  mesh.m_parts[0].component_indices.push_back(7);
  mesh.m_components[0].parent_assembly = 3;
  mesh.m_components[0].surface_ids.resize(1);
  MeshRayScene scene;
  scene.build(mesh, true);
  ASSERT_EQ(scene.triangle_map().size(), 12u);
  const std::vector<RayHit> hits = walk(scene, Vec3(0, 0.3, 0.6), Vec3(1, 0, 0));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NEAR(hits[0].distance, 10.0, 1e-5);
  EXPECT_EQ(hits[0].face, low_x == 0 ? 100 : -1);
  EXPECT_EQ(hits[1].face, high_x == 0 ? 100 : -1);
}

// A deleted face adds nothing, wherever it lies in the face list: neither its own triangles
// nor those of the face before it.
TEST_F(ExactScene, DeletedFacesAreLeftOut) {
  const KestGeometry::DequeMesh& part_mesh = mesh.m_parts[0].mesh;
  const int face_count = static_cast<int>(part_mesh.m_faces.size());
  ASSERT_EQ(face_count, 12);
  for (const std::set<int>& deleted :
       {std::set<int>{0}, std::set<int>{5}, std::set<int>{11}, std::set<int>{3, 4}}) {
    SCOPED_TRACE(::testing::PrintToString(deleted));
    mesh.m_parts[0].mesh.m_deleted_faces = deleted;
    MeshRayScene scene;
    scene.build(mesh, true);
    // Per global B-rep index, one triangle for each face of that surface that remains.
    std::map<int, int> expected, found;
    for (int f = 0; f < face_count; ++f) {
      if (deleted.count(f) == 0) ++expected[100 + part_mesh.m_faces[std::size_t(f)].surface];
    }
    for (int id : scene.triangle_map()) ++found[id];
    EXPECT_EQ(scene.triangle_map().size(), std::size_t(face_count) - deleted.size());
    EXPECT_EQ(found, expected);
  }
}

// The test fixtures give both scenes the same geometry under their own names, as an import
// does: a ray onto the middle of a face's first triangle meets it at the same distance in
// both, named by its face index over the combined mesh and by its surface's global B-rep
// index (the combined mesh's surface index) over the part meshes.
TEST(MeshRaySceneBuild, FixturesGiveBothScenesTheSameFacesAndNames) {
  KestElectricsTest::PlateSpec two_boxes;
  two_boxes.width = 40.0;
  two_boxes.depth = 20.0;
  two_boxes.thickness = 2.0;
  two_boxes.standing = {{13.0, 18.0, 7.5, 12.5, 5.0}, {22.0, 27.0, 7.5, 12.5, 5.0}};
  KestElectricsTest::PlateSpec bosses = KestElectricsTest::hovering_box();
  bosses.blocks = {{12.0, 14.0, 2.0, 4.0}};
  struct Case {
    const char* what;
    KestMesh mesh;
  };
  Case cases[] = {
      {"two boxes standing on a plate", KestElectricsTest::make_plate_with_bosses(two_boxes)},
      {"pin, block and hovering box", KestElectricsTest::make_plate_with_bosses(bosses)},
      {"box on an imprinted plate", KestGeometryTest::compact_box_on_plate()},
      {"two boxes apart", KestGeometryTest::compact_two_boxes_apart()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh& mesh = c.mesh;
    MeshRayScene compact, exact;
    compact.build(mesh, true);
    exact.build(mesh, false);
    ASSERT_TRUE(compact.uses_compact_mesh());
    ASSERT_FALSE(exact.uses_compact_mesh());
    std::size_t checked = 0;
    for (const kest_Face& f : mesh.m_faces) {
      if (f.triangles.empty()) continue;
      Vec3 middle;
      for (int i : f.triangles.front()) middle += mesh.m_vertices[static_cast<std::size_t>(i)].position;
      middle = middle * (1.0 / 3.0);
      const Vec3 origin = middle + 0.5 * f.normal;
      const auto over_combined = compact.intersect(origin, -1.0 * f.normal, 0.0f, kFar);
      // A face covered by another one (a contact) is not seen from outside.
      if (!over_combined || over_combined->face != f.id) continue;
      ++checked;
      const auto over_parts = exact.intersect(origin, -1.0 * f.normal, 0.0f, kFar);
      ASSERT_TRUE(over_parts) << "face " << f.id;
      EXPECT_EQ(over_parts->face, f.surface) << "face " << f.id;
      EXPECT_NEAR(over_parts->distance, over_combined->distance, 1e-4) << "face " << f.id;
    }
    EXPECT_GT(checked, mesh.m_faces.size() / 2);
  }
}

// Faces of any shape are triangulated for the exact scene: a polygon cube (one quad per side)
// and a faceted cylinder (n-gon caps) give the same hits as their triangle versions.
TEST(MeshRaySceneBuild, ExactSceneTriangulatesPolygonFaces) {
  struct Case {
    const char* name;
    KestGeometryTest::TestSolid solid;
    Vec3 from;
    std::vector<double> distances;
  };
  const std::vector<Case> cases = {
      {"polygon cube",
       KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons),
       Vec3(-1, 0.3, 0.6),
       {1, 2}},
      {"polygon cylinder",
       KestGeometryTest::make_cylinder(5, 10, 12, KestGeometryTest::FaceStyle::Polygons),
       Vec3(0.3, 0.2, -5),
       {5, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh(80);
    KestGeometryTest::add_test_part(mesh, c.solid, c.name);
    for (std::size_t s = 0; s < c.solid.surfaces.size(); ++s) {
      mesh.m_components[0].surface_ids.push_back(static_cast<int>(s));
    }
    MeshRayScene scene;
    scene.build(mesh, true);
    ASSERT_FALSE(scene.uses_compact_mesh());
    EXPECT_EQ(scene.triangle_map().size(), c.solid.triangulated().triangle_count());
    const Vec3 dir = c.from.x < 0 ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    const std::vector<RayHit> hits = walk(scene, c.from, dir);
    ASSERT_EQ(hits.size(), c.distances.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_NEAR(hits[i].distance, c.distances[i], 1e-5);
      EXPECT_GE(hits[i].face, 0);
    }
  }
}

TEST(MeshRaySceneBuild, TriangleNamingAMissingVertexIsLeftOut) {
  KestMesh mesh = KestGeometryTest::compact_box();
  mesh.m_faces[0].triangles[0][1] = 999;
  mesh.m_faces[1].triangles[0][2] = -1;
  MeshRayScene scene;
  scene.build(mesh, true);
  ASSERT_TRUE(scene.is_built());
  EXPECT_EQ(scene.triangle_map().size(), 10u);
  EXPECT_EQ(scene.triangle_map().front(), 2);
}

TEST(MeshRaySceneBuild, SetsFlushToZeroAndDenormalsAreZero) {
  const unsigned saved = _mm_getcsr();
  const KestMesh mesh = KestGeometryTest::compact_box();
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "scene" : "virtual-net tracer");
    _mm_setcsr(saved & ~0x8040u);
    if (which == 0) {
      MeshRayScene scene;
      scene.build(mesh, true);
    } else {
      KestElectrics::ElectricNetVirtualNet net;
      net.type = KestElectrics::VirtualNetType::SurfaceCover;
      net.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
      net.triangles = {{0, 1, 2}};
      net.rebuild_mesh();
      net.rebuild_ray_tracer();
    }
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  }
  _mm_setcsr(saved);
}

TEST(MeshRaySceneLifecycle, UnbuiltOrReleasedSceneFindsNothing) {
  KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  const kest_Face& f = mesh.m_faces[0];
  const Vec3 c = centroid(mesh, f);
  MeshRayScene scene;
  const auto expect_nothing = [&] {
    EXPECT_FALSE(scene.intersect(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 0.0f, kFar));
    EXPECT_FALSE(scene.occluded(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 10.0, 0.01));
    EXPECT_FALSE(scene.hits_near_point(c, f));
    EXPECT_FALSE(scene.is_on_surface(c, f, 0.0));
    std::deque<int> picked;
    scene.pick_all(Vec3(-1, 0.3, 0.6), Vec3(10, 0.3, 0.6), picked);
    EXPECT_TRUE(picked.empty());
    std::set<int> on_segment;
    scene.faces_on_segment(Vec3(-1, 0.3, 0.6), Vec3(10, 0.3, 0.6), on_segment);
    EXPECT_TRUE(on_segment.empty());
  };
  EXPECT_TRUE(scene.uses_compact_mesh());
  EXPECT_FALSE(scene.is_valid());
  expect_nothing();
  scene.build(mesh, false);  // exact
  ASSERT_FALSE(scene.uses_compact_mesh());
  ASSERT_TRUE(scene.occluded(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 10.0, 0.01));
  scene.release();
  EXPECT_FALSE(scene.is_built());
  EXPECT_TRUE(scene.uses_compact_mesh());
  EXPECT_FALSE(scene.is_valid());
  EXPECT_TRUE(scene.triangle_map().empty());
  expect_nothing();
  scene.release();
  scene.build(mesh, true);
  ASSERT_TRUE(scene.is_built());
  scene.build(mesh, true);  // a rebuild releases the previous scene first
  EXPECT_EQ(scene.triangle_map().size(), 24u);
  scene.clear();
  expect_nothing();
  EXPECT_EQ(scene.triangle_map().capacity(), 0u);
  // An empty mesh builds an empty scene.
  scene.build(KestMesh(80), true);
  EXPECT_TRUE(scene.is_built());
  expect_nothing();
}

// Swapping exchanges whole scenes: mode, Embree scene, face ids, boxes and bounds go along,
// and each answers afterwards as the other did before; an unbuilt scene swaps in as nothing.
TEST(MeshRaySceneLifecycle, SwapExchangesWholeScenes) {
  KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene exact, compact, none;
  exact.build(mesh, false);
  compact.build(mesh, true);
  ASSERT_FALSE(exact.uses_compact_mesh());
  ASSERT_TRUE(compact.is_valid());
  const Vec3 from(-1, 0.3, 0.6), along(1, 0, 0);
  const std::optional<RayHit> exact_hit = exact.intersect(from, along, 0.0f, kFar);
  const std::optional<RayHit> compact_hit = compact.intersect(from, along, 0.0f, kFar);
  ASSERT_TRUE(exact_hit && compact_hit);
  const auto* exact_native = exact.native_scene();
  const std::vector<int> exact_map = exact.triangle_map();
  const auto exact_boxes = exact.face_boxes();
  const auto exact_bounds = exact.bounds();

  exact.swap(compact);
  EXPECT_TRUE(exact.is_valid());
  EXPECT_FALSE(compact.uses_compact_mesh());
  EXPECT_TRUE(compact.is_built());
  EXPECT_EQ(compact.native_scene(), exact_native);
  EXPECT_EQ(compact.triangle_map(), exact_map);
  EXPECT_EQ(compact.face_boxes(), exact_boxes);
  EXPECT_EQ(compact.bounds(), exact_bounds);
  const std::optional<RayHit> swapped_exact = compact.intersect(from, along, 0.0f, kFar);
  const std::optional<RayHit> swapped_compact = exact.intersect(from, along, 0.0f, kFar);
  ASSERT_TRUE(swapped_exact && swapped_compact);
  EXPECT_EQ(swapped_exact->face, exact_hit->face);
  EXPECT_EQ(swapped_compact->face, compact_hit->face);
  EXPECT_FLOAT_EQ(swapped_exact->distance, exact_hit->distance);

  // With an unbuilt scene: the built one moves over whole, the other is left with nothing.
  compact.swap(none);
  EXPECT_FALSE(compact.is_built());
  EXPECT_TRUE(compact.uses_compact_mesh());
  EXPECT_EQ(compact.native_scene(), nullptr);
  EXPECT_TRUE(compact.triangle_map().empty());
  EXPECT_FALSE(compact.intersect(from, along, 0.0f, kFar));
  EXPECT_GT(compact.line_through_bounds(Vec3(2, 0.5, 0.5), along).first,
            compact.line_through_bounds(Vec3(2, 0.5, 0.5), along).second);
  EXPECT_EQ(none.native_scene(), exact_native);
  EXPECT_TRUE(none.occluded(from, along, 10.0, 0.01));
  // Releasing one leaves the other's scene working.
  none.release();
  EXPECT_TRUE(exact.occluded(from, along, 10.0, 0.01));
}

// The near-point ray covers 0.01 on either side of the point along the face normal.
TEST(MeshRaySceneSurface, HitsNearPointAlongTheNormal) {
  const KestMesh mesh = KestGeometryTest::compact_box();
  MeshRayScene scene;
  scene.build(mesh, true);
  struct Case {
    double along_normal;
    bool found;
  };
  const std::vector<Case> cases = {
      {0.0, true}, {0.005, true}, {-0.009, true}, {0.02, false}, {-0.02, false}};
  for (const kest_Face& f : mesh.m_faces) {
    for (const Case& c : cases) {
      SCOPED_TRACE("face " + std::to_string(f.id) + " at " + std::to_string(c.along_normal));
      const Vec3 p = centroid(mesh, f) + c.along_normal * f.normal;
      EXPECT_EQ(scene.hits_near_point(p, f), c.found);
      EXPECT_EQ(scene.is_on_surface(p, f, 0.0), c.found);
    }
    // A point on this face is not on the face across the cube.
    const kest_Face& other = mesh.m_faces[static_cast<std::size_t>((f.id + 6) % 12)];
    EXPECT_FALSE(scene.hits_near_point(centroid(mesh, f), other));
  }
  kest_Face no_normal = mesh.m_faces[0];
  no_normal.normal = Vec3();
  EXPECT_FALSE(scene.is_on_surface(centroid(mesh, no_normal), no_normal, 0.0));
}

// Where a point lies on the edge between two triangles, the near-point ray reports only one of
// them; one of the three offset retries finds the other, unless the caller's gap is 0.01 or more.
TEST(MeshRaySceneSurface, OffsetRetriesFindFacesAcrossASharedEdge) {
  const KestMesh mesh = KestGeometryTest::compact_box();
  MeshRayScene scene;
  scene.build(mesh, true);
  struct Case {
    const char* name;
    Vec3 point;
    Vec3 normal;
  };
  const std::vector<Case> cases = {
      {"top diagonal", Vec3(0.5, 0.5, 1), Vec3(0, 0, 1)},
      {"front diagonal", Vec3(0.5, 0, 0.5), Vec3(0, -1, 0)},
      {"top boundary edge", Vec3(0.4, 0, 1), Vec3(0, 0, 1)},
      {"side boundary edge", Vec3(1, 0.6, 0), Vec3(1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faces of that side whose triangle touches the point.
    std::vector<const kest_Face*> faces;
    for (const kest_Face& f : mesh.m_faces) {
      if (Vec3::dot(f.normal, c.normal) < 0.999) continue;
      const auto& t = f.triangles[0];
      const Vec3 a = mesh.m_vertices[static_cast<std::size_t>(t[0])].position;
      const Vec3 b = mesh.m_vertices[static_cast<std::size_t>(t[1])].position;
      const Vec3 d = mesh.m_vertices[static_cast<std::size_t>(t[2])].position;
      const auto on_edge = [&](const Vec3& p, const Vec3& q) {
        return Vec3::cross(q - p, c.point - p).length() < 1e-12 &&
               Vec3::dot(c.point - p, c.point - q) <= 0.0;
      };
      if (on_edge(a, b) || on_edge(b, d) || on_edge(d, a)) faces.push_back(&f);
    }
    ASSERT_FALSE(faces.empty());
    int direct = 0;
    for (const kest_Face* f : faces) {
      EXPECT_TRUE(scene.is_on_surface(c.point, *f, 0.0)) << "face " << f->id;
      EXPECT_TRUE(scene.is_on_surface(c.point, *f, 0.009)) << "face " << f->id;
      EXPECT_EQ(scene.is_on_surface(c.point, *f, 0.01), scene.hits_near_point(c.point, *f));
      direct += scene.hits_near_point(c.point, *f) ? 1 : 0;
    }
    if (faces.size() == 2) {
      EXPECT_LE(direct, 1);
    }
  }
}

// On coincident faces of touching bodies either one answers for both.
TEST(MeshRaySceneSurface, PartnerFaceCounts) {
  const KestMesh mesh = KestGeometryTest::compact_box_on_plate();
  MeshRayScene scene;
  scene.build(mesh, true);
  int partnered = 0;
  for (const kest_Face& f : mesh.m_faces) {
    if (!f.has_partner()) continue;
    ++partnered;
    EXPECT_TRUE(scene.hits_near_point(centroid(mesh, f), f)) << "face " << f.id;
  }
  EXPECT_GT(partnered, 0);
  // Without its partner link, one face of each pair goes unfound.
  int unfound = 0;
  for (const kest_Face& f : mesh.m_faces) {
    if (!f.has_partner()) continue;
    kest_Face alone = f;
    alone.partner = -1;
    unfound += scene.hits_near_point(centroid(mesh, f), alone) ? 0 : 1;
  }
  EXPECT_GE(unfound, partnered / 2);
}

TEST(MeshRayScenePicks, PickAllAndFacesOnSegment) {
  const KestMesh box = KestGeometryTest::compact_box();
  const KestMesh stacked = KestGeometryTest::compact_box_on_plate();
  struct Case {
    const char* name;
    const KestMesh* mesh;
    Vec3 from;
    Vec3 to;
    std::vector<double> pick_distances;     // pick_all, nearest first
    std::vector<double> segment_distances;  // faces_on_segment
  };
  const std::vector<Case> cases = {
      {"through a box", &box, Vec3(-1, 0.3, 0.6), Vec3(5, 0.3, 0.6), {1, 2}, {1, 2}},
      {"backwards through a box", &box, Vec3(5, 0.3, 0.6), Vec3(-1, 0.3, 0.6), {4, 5}, {4, 5}},
      {"from wall to wall", &box, Vec3(0, 0.3, 0.6), Vec3(1, 0.3, 0.6), {1}, {}},
      {"ending inside", &box, Vec3(-1, 0.3, 0.6), Vec3(0.5, 0.3, 0.6), {1, 2}, {1}},
      // Box top, the coincident contact faces (only one of them), plate bottom.
      {"coincident faces",
       &stacked,
       Vec3(4.2, 4.7, 10),
       Vec3(4.2, 4.7, -5),
       {6, 9, 10},
       {6, 9, 10}},
      {"missing everything", &box, Vec3(-1, 3, 3), Vec3(5, 3, 3), {}, {}},
      {"no direction", &box, Vec3(-1, 0.3, 0.6), Vec3(-1, 0.3, 0.6), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshRayScene scene;
    scene.build(*c.mesh, true);
    const Vec3 dir = (c.to - c.from).length() > 0 ? (c.to - c.from).normalized() : Vec3();
    std::deque<int> picked;
    scene.pick_all(c.from, c.to, picked);
    ASSERT_EQ(picked.size(), c.pick_distances.size());
    std::set<int> expected_segment;
    for (std::size_t i = 0; i < picked.size(); ++i) {
      // The picked face lies at that distance along the ray.
      const kest_Face& f = c.mesh->m_faces.at(static_cast<std::size_t>(picked[i]));
      const Vec3 p = c.from + c.pick_distances[i] * dir;
      EXPECT_NEAR(Vec3::dot(p - centroid(*c.mesh, f), f.normal), 0.0, 1e-9) << i;
      for (double d : c.segment_distances) {
        if (d == c.pick_distances[i]) expected_segment.insert(picked[i]);
      }
    }
    std::set<int> on_segment;
    scene.faces_on_segment(c.from, c.to, on_segment);
    EXPECT_EQ(on_segment, expected_segment);

    // Both add to what the caller's container already holds.
    std::deque<int> more = {-7};
    scene.pick_all(c.from, c.to, more);
    EXPECT_EQ(more.size(), picked.size() + 1);
    EXPECT_EQ(more.front(), -7);
    std::set<int> more_on_segment = {-7};
    scene.faces_on_segment(c.from, c.to, more_on_segment);
    EXPECT_EQ(more_on_segment.size(), on_segment.size() + 1);
    EXPECT_EQ(more_on_segment.count(-7), 1u);
  }
}

// Beyond 32768 adding 0.001 to a float hit distance gives the same float; the next cast must
// still start past the hit, or the same face is reported for ever. The queries run in a child
// process with an alarm, so that such a fault fails the test instead of hanging it.
TEST(MeshRayScenePicks, FarHitsAreReportedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const double x : {20000.0, 40000.0, 1.0e6}) {
    SCOPED_TRACE(x);
    const auto run = [x] {
      alarm(20);
      const KestMesh mesh =
          KestGeometryTest::make_compact_mesh({make_box(Vec3(x, 0, 0), Vec3(x + 1, 1, 1))});
      MeshRayScene scene;
      scene.build(mesh, true);
      std::deque<int> picked;
      scene.pick_all(Vec3(0, 0.3, 0.6), Vec3(1, 0.3, 0.6), picked);
      std::set<int> on_segment;
      scene.faces_on_segment(Vec3(0, 0.3, 0.6), Vec3(x + 2, 0.3, 0.6), on_segment);
      std::exit(picked.size() == 2 && on_segment.size() == 2 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

TEST(MeshRayScenePicks, NextStartLiesStrictlyPastTheHit) {
  struct Case {
    float t;
    float expected;  // 0: only "strictly greater" is asked
  };
  const std::vector<Case> cases = {
      {0.0f, 0.001f},   {1.0f, 1.001f}, {16384.0f, 0.0f},
      {40000.0f, 0.0f}, {1.0e7f, 0.0f}, {3.0e38f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const float next = KestElectrics::embree::next_start_after(c.t, 0.001f);
    EXPECT_GT(next, c.t);
    if (c.expected != 0.0f) {
      EXPECT_EQ(next, c.t + 0.001f);
    }
    EXPECT_GE(static_cast<double>(next), static_cast<double>(c.t) + 0.0005);
  }
}

// Queries from many threads at once give the answers of a single thread.
TEST(MeshRaySceneConcurrency, ParallelQueriesMatchSerialOnes) {
  const KestMesh mesh = KestGeometryTest::compact_faceted_cylinder(32);
  MeshRayScene scene;
  scene.build(mesh, true);
  const int n = 2000;
  const auto ray = [](int i) {
    const double a = 0.0137 * i;
    return std::pair<Vec3, Vec3>(Vec3(20 * std::cos(a), 20 * std::sin(a), 0.005 * i),
                                 Vec3(-std::cos(a + 0.01 * (i % 7)), -std::sin(a), 0.0));
  };
  std::vector<int> serial(n), parallel(n);
  std::vector<char> serial_occluded(n), parallel_occluded(n);
  for (int i = 0; i < n; ++i) {
    const auto [o, d] = ray(i);
    const auto hit = scene.intersect(o, d, 0.0f, kFar);
    serial[static_cast<std::size_t>(i)] = hit ? hit->face : -1;
    serial_occluded[static_cast<std::size_t>(i)] = scene.occluded(o, d, 15.0 + (i % 10), 0.01);
  }
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < n; ++i) {
    const auto [o, d] = ray(i);
    const auto hit = scene.intersect(o, d, 0.0f, kFar);
    parallel[static_cast<std::size_t>(i)] = hit ? hit->face : -1;
    parallel_occluded[static_cast<std::size_t>(i)] = scene.occluded(o, d, 15.0 + (i % 10), 0.01);
  }
  EXPECT_EQ(serial, parallel);
  EXPECT_EQ(serial_occluded, parallel_occluded);
  EXPECT_GT(std::count_if(serial.begin(), serial.end(), [](int f) { return f >= 0; }), n / 4);
}

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Both limits are inclusive: a ray whose tfar, or whose tnear and tfar, lie exactly at its
// first hit still finds that face at the same distance bits, and occluded agrees; one float
// short of the hit finds nothing. The engines' answers depend on these limits bit for bit.
TEST(MeshRaySceneLimits, AHitExactlyAtALimitCounts) {
  const KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene scene;
  scene.build(mesh, true);
  enum class Expect { Hit, Miss, Either };
  struct Case {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    Expect expect;
  };
  const Case cases[] = {
      {"face interior", {-1, 0.3, 0.6}, {1, 0, 0}, Expect::Hit},
      {"oblique, inexact distance", {-1.3, 0.37, 0.21}, Vec3(1, 0.13, 0.29).normalized(), Expect::Hit},
      {"face centre on the diagonal", {-1, 0.5, 0.5}, {1, 0, 0}, Expect::Hit},
      {"oblique onto the diagonal", {-2, 0.9, -0.3}, Vec3(2, -0.4, 0.8).normalized(), Expect::Hit},
      {"shared border edge", {-1, 0.5, 1}, Vec3(1, 0, -1).normalized(), Expect::Hit},
      {"corner vertex", {-1, -1, -1}, {1, 1, 1}, Expect::Hit},
      // Edge-on to the top face and through the front face's border: the library decides.
      {"grazing the top face in its plane", {-1, 0.5, 1}, {1, 0, 0}, Expect::Either},
      {"second box from between them", {2, 0.3, 0.6}, {1, 0, 0}, Expect::Hit},
      {"from inside the first box", {0.5, 0.5, 0.5}, Vec3(0.3, -0.2, 1).normalized(), Expect::Hit},
      {"miss", {-1, 2, 2}, {1, 0, 0}, Expect::Miss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RayHit> first = scene.intersect(c.origin, c.direction, 0.0f, kFar);
    if (c.expect != Expect::Either) {
      EXPECT_EQ(first.has_value(), c.expect == Expect::Hit);
    }
    if (!first) {
      EXPECT_FALSE(scene.occluded(c.origin, c.direction, 100.0, 0.0));
      continue;
    }
    const float t = first->distance;
    const double td = t;
    const float before = std::nextafter(t, 0.0f);
    for (const float tnear : {0.0f, t}) {
      const std::optional<RayHit> at = scene.intersect(c.origin, c.direction, tnear, t);
      ASSERT_TRUE(at) << "tnear " << tnear;
      EXPECT_EQ(at->face, first->face);
      EXPECT_EQ(bits(at->distance), bits(t));
    }
    EXPECT_FALSE(scene.intersect(c.origin, c.direction, 0.0f, before));
    // occluded casts from epsilon to length - epsilon.
    EXPECT_TRUE(scene.occluded(c.origin, c.direction, td, 0.0));
    EXPECT_TRUE(scene.occluded(c.origin, c.direction, 2.0 * td, td));
    EXPECT_FALSE(scene.occluded(c.origin, c.direction, double(before), 0.0));
  }
}

}  // namespace

// Beside a face in its plane: the offset retries still reach the face from just outside its
// border; farther out, where no ray can meet its triangles, the answer is no.
TEST(MeshRaySceneSurface, PointsBesideAFaceBorder) {
  const KestMesh mesh = KestGeometryTest::compact_box();
  MeshRayScene scene;
  scene.build(mesh, true);
  const kest_Face* top = nullptr;
  for (const kest_Face& f : mesh.m_faces) {
    if (f.normal.z > 0.999) top = &f;
  }
  ASSERT_NE(top, nullptr);
  double ymax = -1e300, z = 0.0;
  for (const auto& t : top->triangles) {
    for (int i : t) {
      ymax = std::max(ymax, mesh.m_vertices[static_cast<std::size_t>(i)].position.y);
      z = mesh.m_vertices[static_cast<std::size_t>(i)].position.z;
    }
  }
  const double x = centroid(mesh, *top).x;
  struct Case {
    double outside;  // beyond the face's border, in its plane
    double gap;
    bool on;
  };
  const Case cases[] = {
      {-0.002, 0.0, true}, {0.002, 0.0, true}, {0.002, 0.01, false},
      {0.03, 0.0, false},  {5.0, 0.0, false},  {1e6, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outside) + " gap " + std::to_string(c.gap));
    EXPECT_EQ(scene.is_on_surface(Vec3(x, ymax + c.outside, z), *top, c.gap), c.on);
  }
}

namespace {

// What the exact scene holds, worked out in one walk with both matrices applied to every
// corner: the corners as Embree gets them, the triangle map, each face id's box and the box of
// all triangles.
struct ExactReference {
  std::vector<float> vertices;  // x, y, z, 0 per corner
  std::vector<int> map;
  std::vector<std::array<float, 6>> boxes;
  std::array<double, 6> bounds;
};

KestGeometry::Vec3 apply(const KestMath::Transformation& t, const KestGeometry::Vec3& p) {
  return {t[0] * p.x + t[1] * p.y + t[2] * p.z + t[3], t[4] * p.x + t[5] * p.y + t[6] * p.z + t[7],
          t[8] * p.x + t[9] * p.y + t[10] * p.z + t[11]};
}

ExactReference exact_reference(const KestMesh& mesh) {
  ExactReference out;
  const double inf = std::numeric_limits<double>::infinity();
  const float big = std::numeric_limits<float>::max();
  out.bounds = {inf, inf, inf, -inf, -inf, -inf};
  std::map<int, std::array<float, 6>> boxes;
  std::vector<std::array<int, 3>> triangles;
  const KestMath::Transformation identity;
  for (const KestGeometry::KestPart& part : mesh.m_parts) {
    const KestGeometry::DequeMesh& pm = part.mesh;
    for (const int c : part.component_indices) {
      if (c < 0 || std::size_t(c) >= mesh.m_components.size()) continue;
      const KestGeometry::KestComponent& component = mesh.m_components[std::size_t(c)];
      const KestMath::Transformation& assembly =
          component.parent_assembly >= 0 && std::size_t(component.parent_assembly) < mesh.m_assemblies.size()
              ? mesh.m_assemblies[std::size_t(component.parent_assembly)].transformation()
              : identity;
      for (std::size_t f = 0; f < pm.m_faces.size(); ++f) {
        triangles.clear();
        if (pm.triangulate_cylinder_face(static_cast<int>(f), triangles) != 0) continue;
        const int surface = pm.m_faces[f].surface;
        const int id = surface >= 0 && std::size_t(surface) < component.surface_ids.size()
                           ? component.surface_ids[std::size_t(surface)]
                           : -1;
        for (const auto& t : triangles) {
          for (const int i : t) {
            const Vec3 placed = apply(assembly, apply(component.transformation,
                                                      pm.m_vertices[std::size_t(i)].position));
            const float v[3] = {float(placed.x), float(placed.y), float(placed.z)};
            out.vertices.insert(out.vertices.end(), {v[0], v[1], v[2], 0.0f});
            auto box = boxes.try_emplace(id, std::array<float, 6>{big, big, big, -big, -big, -big});
            for (std::size_t a = 0; a < 3; ++a) {
              box.first->second[a] = std::min(box.first->second[a], v[a]);
              box.first->second[a + 3] = std::max(box.first->second[a + 3], v[a]);
              out.bounds[a] = std::min(out.bounds[a], double(v[a]));
              out.bounds[a + 3] = std::max(out.bounds[a + 3], double(v[a]));
            }
          }
          out.map.push_back(id);
        }
      }
    }
  }
  const int top = boxes.empty() ? -1 : boxes.rbegin()->first;
  out.boxes.assign(std::size_t(top + 1), {big, big, big, -big, -big, -big});
  for (const auto& [id, box] : boxes)
    if (id >= 0) out.boxes[std::size_t(id)] = box;
  return out;
}

// Compares as bits: -0 and +0 differ, equal NaNs agree.
template <class T>
std::vector<std::uint64_t> bits(const T* values, std::size_t count) {
  std::vector<std::uint64_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t b = 0;
    std::memcpy(&b, &values[i], sizeof(T));
    out[i] = b;
  }
  return out;
}

void expect_scene_matches(const MeshRayScene& scene, const ExactReference& expected) {
  ASSERT_TRUE(scene.is_built());
  ASSERT_FALSE(scene.uses_compact_mesh());
  RTCGeometry geometry = rtcGetGeometry(scene.native_scene(), 0);
  ASSERT_NE(geometry, nullptr);
  const auto* vb = static_cast<const float*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_VERTEX, 0));
  const auto* ib = static_cast<const std::uint32_t*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_INDEX, 0));
  ASSERT_NE(vb, nullptr);
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(scene.triangle_map(), expected.map);
  ASSERT_EQ(scene.triangle_map().size() * 12, expected.vertices.size());
  EXPECT_EQ(bits(vb, expected.vertices.size()), bits(expected.vertices.data(), expected.vertices.size()));
  std::size_t wrong_indices = 0;
  for (std::size_t k = 0; k < expected.map.size() * 3; ++k) wrong_indices += ib[k] != k;
  EXPECT_EQ(wrong_indices, 0u);
  ASSERT_EQ(scene.face_boxes().size(), expected.boxes.size());
  for (std::size_t id = 0; id < expected.boxes.size(); ++id) {
    SCOPED_TRACE("face id " + std::to_string(id));
    EXPECT_EQ(bits(scene.face_boxes()[id].data(), 6), bits(expected.boxes[id].data(), 6));
  }
  EXPECT_EQ(bits(scene.bounds().data(), 6), bits(expected.bounds.data(), 6));
}

}  // namespace

namespace {

// The scene's own vertex and index buffers as bits, empty without triangles.
std::vector<std::uint32_t> buffer_bits(const MeshRayScene& scene, std::size_t vertices) {
  std::vector<std::uint32_t> out;
  if (scene.triangle_map().empty()) return out;
  RTCGeometry geometry = rtcGetGeometry(scene.native_scene(), 0);
  const auto* vb = static_cast<const std::uint32_t*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_VERTEX, 0));
  const auto* ib = static_cast<const std::uint32_t*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_INDEX, 0));
  out.assign(vb, vb + 4 * vertices);
  out.insert(out.end(), ib, ib + 3 * scene.triangle_map().size());
  return out;
}

// The x of the first vertex there.
double& first_at_x(KestMesh& mesh, double x) {
  for (auto& v : mesh.m_vertices) {
    if (v.position.x == x) return v.position.x;
  }
  throw std::logic_error("no vertex at that x");
}

}  // namespace

// A scene is kept only where a fresh build over the mesh would make it bit for bit: a float
// corner moved by one step or from +0 to -0, a triangle's corners, the face a triangle
// belongs to, a dropped triangle or another vertex count all rebuild; a change below float
// precision or a face without triangles does not. Whatever was decided, the scene afterwards
// is the fresh build's.
TEST(MeshRaySceneKeep, KeptOnlyWhereARebuildWouldMakeTheSameScene) {
  using Change = void (*)(KestMesh&);
  struct Case {
    const char* what;
    Change before;  // applied to the mesh before the first build
    Change change;  // applied between the builds
    bool kept;
  };
  const Change none = [](KestMesh&) {};
  const Case cases[] = {
      {"unchanged", none, none, true},
      {"a corner moved below float precision", none,
       [](KestMesh& m) { first_at_x(m, 1.0) = 1.0 + 1e-12; }, true},
      {"a face without triangles appended", none, [](KestMesh& m) { m.m_faces.emplace_back(); }, true},
      {"a triangle naming a missing vertex, unchanged",
       [](KestMesh& m) { m.m_faces[2].triangles[0][1] = 999; }, none, true},
      {"a corner moved by one float step", none,
       [](KestMesh& m) { first_at_x(m, 1.0) = std::nextafter(1.0f, 2.0f); }, false},
      {"a corner from +0 to -0", none, [](KestMesh& m) { first_at_x(m, 0.0) = -0.0; }, false},
      {"a triangle's corners turned", none,
       [](KestMesh& m) {
         auto& t = m.m_faces[3].triangles[0];
         t = {t[1], t[2], t[0]};
       },
       false},
      {"the first face's last triangle moved to the second face", none,
       [](KestMesh& m) {
         auto& from = m.m_faces[0].triangles;
         auto& to = m.m_faces[1].triangles;
         to.insert(to.begin(), from.back());
         from.pop_back();
       },
       false},
      {"a triangle dropped", none, [](KestMesh& m) { m.m_faces.back().triangles.pop_back(); }, false},
      {"a vertex appended", none, [](KestMesh& m) { m.m_vertices.push_back(m.m_vertices.front()); }, false},
      {"a triangle naming a missing vertex", none,
       [](KestMesh& m) { m.m_faces[2].triangles[0][1] = 999; }, false},
      {"the mesh not ready: the exact mode", none, [](KestMesh& m) { m.set_current_state(2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
    c.before(mesh);
    MeshRayScene scene;
    scene.build(mesh, true);
    ASSERT_TRUE(scene.is_valid());
    const auto* native_before = scene.native_scene();
    c.change(mesh);
    EXPECT_EQ(scene.build_unless_same(mesh), c.kept);
    // (A rebuilt scene may land at the freed one's address.)
    if (c.kept) EXPECT_EQ(scene.native_scene(), native_before);
    MeshRayScene fresh;
    fresh.build(mesh, true);
    ASSERT_EQ(scene.uses_compact_mesh(), fresh.uses_compact_mesh());
    EXPECT_EQ(scene.triangle_map(), fresh.triangle_map());
    ASSERT_EQ(scene.face_boxes().size(), fresh.face_boxes().size());
    for (std::size_t id = 0; id < fresh.face_boxes().size(); ++id)
      EXPECT_EQ(bits(scene.face_boxes()[id].data(), 6), bits(fresh.face_boxes()[id].data(), 6)) << id;
    EXPECT_EQ(bits(scene.bounds().data(), 6), bits(fresh.bounds().data(), 6));
    if (fresh.uses_compact_mesh())
      EXPECT_EQ(buffer_bits(scene, mesh.m_vertices.size()), buffer_bits(fresh, mesh.m_vertices.size()));
  }
  // Nothing to keep: a released scene and one over the part meshes are built anew.
  const KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene scene;
  EXPECT_FALSE(scene.build_unless_same(mesh));
  EXPECT_TRUE(scene.is_valid());
  scene.build(mesh, false);
  ASSERT_FALSE(scene.uses_compact_mesh());
  EXPECT_FALSE(scene.build_unless_same(mesh));
  EXPECT_TRUE(scene.is_valid());
  EXPECT_TRUE(scene.build_unless_same(mesh));
  // A swapped scene takes its vertex count along.
  MeshRayScene other;
  other.swap(scene);
  EXPECT_TRUE(other.build_unless_same(mesh));
  EXPECT_FALSE(scene.build_unless_same(mesh));
}

// A part large enough to be triangulated and placed in chunks side by side, placed three times
// (as it is, turned and shifted under an assembly, with a -0 shift): the scene holds what one
// walk applying both matrices to every corner gives, bit for bit.
TEST(MeshRaySceneExactChunks, LargePartMatchesOneWalk) {
  KestMesh mesh{80};
  KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_session_cylinder(70000), "cylinder");
  KestGeometry::KestComponent turned = mesh.m_components[0];
  turned.transformation = KestMath::Transformation(0, -1, 0, 0.25, 1, 0, 0, -3, 0, 0, 1, 0, 0, 0, 0, 1);
  turned.parent_assembly = 0;
  mesh.m_assemblies.emplace_back().set_transformation(
      KestMath::Transformation(1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, -0.0, 0, 0, 0, 1));
  KestGeometry::KestComponent negative_zero = mesh.m_components[0];
  negative_zero.transformation[3] = -0.0;
  mesh.m_components.push_back(turned);
  mesh.m_components.push_back(negative_zero);
  mesh.m_parts[0].component_indices = {0, 1, 2};
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    std::vector<int>& ids = mesh.m_components[c].surface_ids;
    ids.clear();
    for (std::size_t s = 0; s < mesh.m_parts[0].mesh.m_surfaces.size(); ++s)
      ids.push_back(static_cast<int>(10 * (c + 1) + s));
  }
  mesh.m_components[1].surface_ids.assign(mesh.m_components[1].surface_ids.size(), 7);  // shared ids
  mesh.m_components[2].surface_ids.resize(1);  // faces without an id
  mesh.set_current_state(2);
  MeshRayScene scene;
  scene.build(mesh, false);
  ASSERT_EQ(scene.triangle_map().size(), 3u * 70000u);
  expect_scene_matches(scene, exact_reference(mesh));
}

// Placed by identity matrices, a corner goes in as the matrices give it: -0 becomes +0, a
// denormal is flushed, an infinite or undefined coordinate spoils the other two.
TEST(MeshRaySceneExactChunks, IdentityPlacementOfUnusualCorners) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double denormal = std::numeric_limits<double>::denorm_min();
  const Vec3 cases[] = {
      {-0.0, -0.0, -0.0}, {0.0, -0.0, 1.5},   {-2.5, 1e-310, -0.0}, {denormal, -denormal, 3.0},
      {inf, 1.0, 2.0},    {1.0, -inf, -0.0},  {nan, 0.0, -0.0},     {-0.0, 1.0, nan},
  };
  for (const Vec3& corner : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>{corner.x, corner.y, corner.z}));
    KestMesh mesh{80};
    KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_cube(), "cube");
    for (std::size_t s = 0; s < mesh.m_parts[0].mesh.m_surfaces.size(); ++s)
      mesh.m_components[0].surface_ids.push_back(static_cast<int>(s));
    mesh.m_parts[0].mesh.m_vertices[0].position = corner;
    mesh.set_current_state(2);
    MeshRayScene scene;
    scene.build(mesh, false);
    // The reference after the build: the build left flush-to-zero set on this thread.
    expect_scene_matches(scene, exact_reference(mesh));
  }
}
