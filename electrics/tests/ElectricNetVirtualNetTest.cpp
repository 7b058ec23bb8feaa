/*
 * Checks how a virtual net record keeps its stored geometry apart from the mesh and the ray tracer
 * derived from it. The stored points, triangles and surfaces are turned into a mesh first, and the
 * tracer is then built over that mesh, so the calls come in this order. Placing an object edits
 * the stored geometry only, and the mesh follows at the next rebuild. Copies share mesh and tracer
 * until one of them changes its own. The tracer tells whether a point lies on one given face
 * within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"

namespace {

using KestElectrics::ElectricNetVirtualNet;
using KestElectrics::VirtualNetType;
using KestGeometry::kest_Face;
using KestGeometry::Vec3;

// The solid's triangles as the stored description of a solid net.
void set_solid(ElectricNetVirtualNet& net, const KestGeometryTest::TestSolid& solid) {
  // Points are replaced and the lists cleared first, so a second call swaps the solid instead of
  // adding to it. The mesh and tracer stay as they were until they are rebuilt.
  net.points = solid.points;
  net.triangles.clear();
  net.triangle_surfaces.clear();
  net.surfaces.clear();
  for (const auto& s : solid.surfaces) net.surfaces.emplace_back(s);
  for (const auto& f : solid.faces) {
    net.triangles.push_back({f.loop[0], f.loop[1], f.loop[2]});
    net.triangle_surfaces.push_back(f.surface);
  }
}

// A surface cover over the unit cube, with mesh and tracer built.
ElectricNetVirtualNet built_cover(
    const KestGeometryTest::TestSolid& solid = KestGeometryTest::make_cube()) {
  ElectricNetVirtualNet net;
  net.type = VirtualNetType::SurfaceCover;
  // Any face other than -1 will do: it lets place_object() act once a test turns this cover into
  // an object, and it shows that make_point() resets the field.
  net.face = 3;
  set_solid(net, solid);
  // The type and points must be in place before this call, and the mesh before the tracer, which
  // is built from it.
  net.rebuild_mesh();
  net.release_ray_tracer();
  net.rebuild_ray_tracer();
  return net;
}

// Averages the corners of the face's first triangle. The result lies well inside the triangle,
// away from edges shared with neighbours, so a hit there is unambiguous.
Vec3 face_centre(const kest_Face& f, const KestElectrics::VirtualNetMesh& mesh) {
  Vec3 c;
  for (int i : f.triangles[0]) c += mesh.vertices[static_cast<std::size_t>(i)].position;
  return c * (1.0 / 3.0);
}

// Compares each coordinate on its own, so a failure names the axis that is off.
void expect_near(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ElectricNetVirtualNet, NewRecordIsUnsetWithEmptyMeshAndUnbuiltTracer) {
  const ElectricNetVirtualNet net;
  EXPECT_EQ(net.type, VirtualNetType::Unset);
  EXPECT_EQ(net.origin, ElectricNetVirtualNet::unset_vector());
  EXPECT_EQ(net.direction, ElectricNetVirtualNet::unset_vector());
  // The largest double marks an unset vector, which leaves the zero vector usable as a real
  // position.
  EXPECT_EQ(net.origin.x, std::numeric_limits<double>::max());
  EXPECT_EQ(net.face, -1);
  EXPECT_EQ(net.offset, 0.0);
  EXPECT_FALSE(net.imported);
  EXPECT_TRUE(net.boundary_surfaces.empty() && net.polygon.empty() && net.points.empty());
  EXPECT_TRUE(net.triangles.empty() && net.triangle_surfaces.empty() && net.surfaces.empty());
  EXPECT_TRUE(net.mesh().empty());
  EXPECT_FALSE(net.ray_tracer().is_built());
  // Each record gets its own mesh and tracer.
  const ElectricNetVirtualNet other;
  EXPECT_FALSE(net.shares_mesh_with(other));
  EXPECT_FALSE(net.shares_ray_tracer_with(other));
  // Pins the number behind the enumerator, so inserting or reordering types fails here.
  EXPECT_EQ(static_cast<int>(VirtualNetType::Object), 4);
}

TEST(ElectricNetVirtualNet, MakePointOnASurfaceCoverLeavesAnUnsetPoint) {
  ElectricNetVirtualNet net = built_cover();
  ASSERT_FALSE(net.mesh().empty());
  ASSERT_TRUE(net.ray_tracer().is_built());
  // Each field gets a value other than its default, so that one make_point() forgets to reset
  // shows up below.
  net.origin = Vec3(1, 2, 3);
  net.direction = Vec3(0, 0, 1);
  net.offset = 2.5;
  net.imported = true;
  net.boundary_surfaces = {1, 2};
  net.polygon = {Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  net.make_point();
  EXPECT_EQ(net.type, VirtualNetType::Point);
  EXPECT_EQ(net.origin, ElectricNetVirtualNet::unset_vector());
  EXPECT_EQ(net.direction, ElectricNetVirtualNet::unset_vector());
  EXPECT_EQ(net.face, -1);
  EXPECT_EQ(net.offset, 0.0);
  EXPECT_FALSE(net.imported);
  EXPECT_TRUE(net.boundary_surfaces.empty() && net.polygon.empty() && net.points.empty());
  EXPECT_TRUE(net.triangles.empty() && net.triangle_surfaces.empty() && net.surfaces.empty());
  EXPECT_TRUE(net.mesh().empty());
  // The lists are checked one by one, so that nothing is left over from the cube beside the
  // vertices.
  EXPECT_TRUE(net.mesh().faces.empty() && net.mesh().halfedges.empty() &&
              net.mesh().surfaces.empty());
  EXPECT_FALSE(net.ray_tracer().is_built());
}

// Only covers and objects with points get a mesh and a tracer.
TEST(ElectricNetVirtualNet, RebuildsOnlyForSolidKindsWithPoints) {
  struct Case {
    VirtualNetType type;
    bool with_points;
    bool built;
  };
  const std::vector<Case> cases = {
      {VirtualNetType::Unset, true, false},   {VirtualNetType::Point, true, false},
      {VirtualNetType::Plane, true, false},   {VirtualNetType::SurfaceCover, true, true},
      {VirtualNetType::Object, true, true},   {VirtualNetType::SurfaceCover, false, false},
      {VirtualNetType::Object, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + (c.with_points ? " points" : " none"));
    ElectricNetVirtualNet net;
    net.type = c.type;
    set_solid(net, KestGeometryTest::make_cube());
    // The triangles stay in the record and now refer to points that are gone, so a rebuild has to
    // stop at the missing points rather than follow the indices.
    if (!c.with_points) net.points.clear();
    net.rebuild_mesh();
    net.rebuild_ray_tracer();
    // The cube has six sides of two triangles, and each triangle becomes a face of its own: 12
    // faces and 12 entries in the tracer's map.
    EXPECT_EQ(net.mesh().faces.size(), c.built ? 12u : 0u);
    EXPECT_EQ(net.ray_tracer().is_built(), c.built);
    EXPECT_EQ(net.ray_tracer().triangle_map().size(), c.built ? 12u : 0u);
  }
}

TEST(ElectricNetVirtualNet, RebuildFollowsTheStoredGeometry) {
  ElectricNetVirtualNet net = built_cover();
  set_solid(net, KestGeometryTest::make_tetrahedron());
  net.rebuild_mesh();
  net.release_ray_tracer();
  net.rebuild_ray_tracer();
  EXPECT_EQ(net.mesh().faces.size(), 4u);
  // With one triangle per face the map runs from 0 to 3 in order, and none of the cube's twelve
  // entries remain.
  EXPECT_EQ(net.ray_tracer().triangle_map(), (std::vector<int>{0, 1, 2, 3}));
  // A second build without a release in between replaces the first.
  net.rebuild_ray_tracer();
  EXPECT_TRUE(net.ray_tracer().is_built());
  EXPECT_EQ(net.ray_tracer().triangle_map().size(), 4u);
}

// A copy shares mesh and tracer until one of the two changes its own; then the other keeps
// its geometry and its built tracer.
TEST(ElectricNetVirtualNet, CopiesNeverMoveEachOther) {
  struct Case {
    const char* name;
    void (*edit)(ElectricNetVirtualNet&);
  };
  // Each edit replaces or drops the mesh, the tracer or both. An edit that wrote into the shared
  // object instead of detaching first would show in the kept record.
  const std::vector<Case> cases = {
      {"rebuild after moving the points",
       [](ElectricNetVirtualNet& n) {
         for (Vec3& p : n.points) p += Vec3(10, 0, 0);
         n.rebuild_mesh();
         n.release_ray_tracer();
         n.rebuild_ray_tracer();
       }},
      {"rebuild of a placed object",
       [](ElectricNetVirtualNet& n) {
         n.type = VirtualNetType::Object;
         n.origin = Vec3(5, 5, 5);
         n.direction = Vec3(0, 0, 1);
         n.place_object();
         n.rebuild_mesh();
         // The tracer is rebuilt without a release here, unlike in the first case, so building
         // must detach by itself as well.
         n.rebuild_ray_tracer();
       }},
      {"make_point", [](ElectricNetVirtualNet& n) { n.make_point(); }},
      {"release of the tracer", [](ElectricNetVirtualNet& n) { n.release_ray_tracer(); }},
      {"rebuild of the mesh only",
       [](ElectricNetVirtualNet& n) {
         n.points[0] = Vec3(-1, -1, -1);
         n.rebuild_mesh();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are tried, because the record that was there first must detach just as the
    // copy does.
    for (const bool edit_copy : {true, false}) {
      SCOPED_TRACE(edit_copy ? "copy edited" : "source edited");
      ElectricNetVirtualNet source = built_cover();
      ElectricNetVirtualNet copy(source);
      ASSERT_TRUE(copy.shares_mesh_with(source));
      ASSERT_TRUE(copy.shares_ray_tracer_with(source));
      ElectricNetVirtualNet& edited = edit_copy ? copy : source;
      const ElectricNetVirtualNet& kept = edit_copy ? source : copy;
      c.edit(edited);
      // The kept record still has the unit cube and finds a point on its top face.
      ASSERT_EQ(kept.mesh().faces.size(), 12u);
      ASSERT_EQ(kept.mesh().vertices.size(), 8u);
      EXPECT_EQ(kept.mesh().vertices[0].position, Vec3(0, 0, 0));
      EXPECT_TRUE(kept.ray_tracer().is_built());
      int hits = 0;
      for (const kest_Face& f : kept.mesh().faces) {
        // Every face centre of the unit cube has to be found within 0.01. A tracer that had
        // followed the edited record, for example to the cube shifted by 10, would miss them.
        hits += kept.ray_tracer().intersect(face_centre(f, kept.mesh()), f, 0.01) ? 1 : 0;
      }
      EXPECT_EQ(hits, 12);
    }
  }
}

TEST(ElectricNetVirtualNet, AssignedRecordDetachesOnEdit) {
  ElectricNetVirtualNet source = built_cover();
  ElectricNetVirtualNet target;
  target = source;
  EXPECT_TRUE(target.shares_mesh_with(source));
  target.make_point();
  EXPECT_FALSE(target.shares_mesh_with(source));
  EXPECT_EQ(source.mesh().faces.size(), 12u);
  EXPECT_TRUE(source.ray_tracer().is_built());
  // A moved-from record still answers with an empty mesh and rebuilds its own.
  ElectricNetVirtualNet moved(std::move(source));
  EXPECT_TRUE(source.mesh().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(source.ray_tracer().is_built());
  source = built_cover();
  EXPECT_EQ(source.mesh().faces.size(), 12u);
  EXPECT_EQ(moved.mesh().faces.size(), 12u);
}

// place_object turns the template (pointing along +X) to the direction and moves it to
// origin + offset * direction.
TEST(ElectricNetVirtualNet, PlaceObjectTurnsAndMovesTheTemplate) {
  // r is the sine and cosine of 45 degrees, so the oblique directions below have unit length.
  const double r = std::sqrt(0.5);
  struct Case {
    const char* name;
    Vec3 direction;
    // Where the template's (0, 2, 0) lands relative to the placed origin: the turn is the
    // one about X x direction (a perpendicular of X when opposite), never another turn that
    // also brings X onto the direction but twists the object about it.
    Vec3 y_image;
  };
  // The turn is checked through a point off the X axis, as X alone would not reveal a twist. At
  // 135 degrees about Z the cosine is -r and the sine r, so (0, 2, 0) lands at (-2r, -2r, 0). For
  // -X the cross product with X vanishes and gives no axis, which is why that case needs a
  // perpendicular of its own.
  const std::vector<Case> cases = {
      {"+X: moved only", Vec3(1, 0, 0), Vec3(0, 2, 0)},
      {"-X: half turn about -Z", Vec3(-1, 0, 0), Vec3(0, -2, 0)},
      {"+Y: quarter turn about Z", Vec3(0, 1, 0), Vec3(-2, 0, 0)},
      {"-Z: quarter turn about Y", Vec3(0, 0, -1), Vec3(0, 2, 0)},
      {"oblique: eighth turn about Y", Vec3(r, 0, -r), Vec3(0, 2, 0)},
      {"oblique backwards: 135 degrees about Z", Vec3(-r, r, 0), Vec3(-2 * r, -2 * r, 0)},
  };
  const std::vector<Vec3> template_points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 2, 0),
                                             Vec3(0, 0, 3), Vec3(1, 2, 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net;
    net.type = VirtualNetType::Object;
    net.face = 7;
    net.origin = Vec3(10, 20, 30);
    net.direction = c.direction;
    net.offset = 2.0;
    net.points = template_points;
    // The plane passes through the template's second point with its normal along X, so after
    // placing, its origin must match points[1] and its axis the direction.
    KestGeometry::BrepSurfaceData s = KestGeometryTest::plane_through(Vec3(1, 0, 0), Vec3(1, 0, 0));
    net.surfaces = {s};
    net.place_object();
    // For the -X case this is (10, 20, 30) moved by 2 along -X, that is (8, 20, 30).
    const Vec3 position = net.origin + 2.0 * c.direction;
    ASSERT_EQ(net.points.size(), template_points.size());
    expect_near(net.points[0], position, 1e-9);
    // The template's +X axis now runs along the direction.
    expect_near(net.points[1] - net.points[0], c.direction, 1e-9);
    expect_near(net.points[2] - net.points[0], c.y_image, 1e-9);
    // A rigid motion: distances between template points are kept.
    for (std::size_t i = 0; i < template_points.size(); ++i) {
      for (std::size_t j = i + 1; j < template_points.size(); ++j) {
        EXPECT_NEAR(net.points[i].distance(net.points[j]),
                    template_points[i].distance(template_points[j]), 1e-9);
      }
    }
    // The surface's origin is turned and moved like a point, but its axis is only turned; shifting
    // the axis too would break its direction.
    expect_near(net.surfaces[0].origin, net.points[1], 1e-9);
    expect_near(net.surfaces[0].axis, c.direction, 1e-9);
  }
}

TEST(ElectricNetVirtualNet, PlaceObjectAlongPlusXOnlyShifts) {
  ElectricNetVirtualNet net;
  net.type = VirtualNetType::Object;
  // Face 0 is a valid face: only -1 means that the object stands on none.
  net.face = 0;
  net.origin = Vec3(1, 2, 3);
  net.direction = Vec3(1, 0, 0);
  net.offset = 0.5;
  net.points = {Vec3(0.1, 0.2, 0.3), Vec3(-4, 5, -6)};
  net.place_object();
  // The shift is (1, 2, 3) plus 0.5 along X, (1.5, 2, 3). The comparison is exact, so no rounding
  // from a turn may enter when the direction is already +X.
  EXPECT_EQ(net.points[0], Vec3(0.1, 0.2, 0.3) + Vec3(1.5, 2, 3));
  EXPECT_EQ(net.points[1], Vec3(-4, 5, -6) + Vec3(1.5, 2, 3));
}

// Only an object standing on a face is placed; mesh and tracer are never touched.
TEST(ElectricNetVirtualNet, PlaceObjectLeavesOtherRecordsAlone) {
  struct Case {
    const char* name;
    VirtualNetType type;
    int face;
    bool unset_direction;
    // The default lets the rows that have an origin leave this field out.
    bool unset_origin = false;
  };
  const std::vector<Case> cases = {
      {"cover", VirtualNetType::SurfaceCover, 2, false},
      {"point", VirtualNetType::Point, 2, false},
      {"object without face", VirtualNetType::Object, -1, false},
      {"object without direction", VirtualNetType::Object, 2, true},
      {"object without origin", VirtualNetType::Object, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net = built_cover();
    const std::vector<Vec3> before = net.points;
    net.type = c.type;
    net.face = c.face;
    // An unset vector holds the largest double, so placing with it would throw the points out of
    // any useful range.
    net.origin = c.unset_origin ? ElectricNetVirtualNet::unset_vector() : Vec3(3, 3, 3);
    net.direction = c.unset_direction ? ElectricNetVirtualNet::unset_vector() : Vec3(0, 1, 0);
    net.place_object();
    EXPECT_EQ(net.points, before);
  }
  ElectricNetVirtualNet object = built_cover();
  object.type = VirtualNetType::Object;
  object.origin = Vec3(100, 0, 0);
  object.direction = Vec3(0, 1, 0);
  object.place_object();
  // The object was placed about 100 away, yet the mesh keeps its old corner: the caller has to
  // rebuild mesh and tracer after placing.
  EXPECT_EQ(object.mesh().vertices[0].position, Vec3(0, 0, 0));
  EXPECT_TRUE(object.ray_tracer().is_built());
}

TEST(VirtualNetRayTracer, FindsPointsOnTheirOwnFaceOnly) {
  const ElectricNetVirtualNet net = built_cover();
  const auto& mesh = net.mesh();
  const auto& tracer = net.ray_tracer();
  ASSERT_TRUE(tracer.is_built());
  for (const kest_Face& f : mesh.faces) {
    SCOPED_TRACE("face " + std::to_string(f.id));
    const Vec3 c = face_centre(f, mesh);
    EXPECT_TRUE(tracer.intersect(c, f, 0.01));
    // With a tolerance of 0.01 a point 0.005 off the face is found, while 0.02 is too far on the
    // outer side and on the inner side alike.
    EXPECT_TRUE(tracer.intersect(c + 0.005 * f.normal, f, 0.01));
    EXPECT_FALSE(tracer.intersect(c + 0.02 * f.normal, f, 0.01));
    EXPECT_FALSE(tracer.intersect(c - 0.02 * f.normal, f, 0.01));
    // Another face of the same side (two triangles per side) or elsewhere.
    const kest_Face& other = mesh.faces[static_cast<std::size_t>((f.id + 2) % 12)];
    EXPECT_FALSE(tracer.intersect(c, other, 0.01));
  }
}

TEST(VirtualNetRayTracer, UnbuiltReleasedOrNormalFreeFindsNothing) {
  const ElectricNetVirtualNet net = built_cover();
  const kest_Face& f = net.mesh().faces[0];
  const Vec3 c = face_centre(f, net.mesh());
  KestElectrics::VirtualNetRayTracer tracer;
  EXPECT_FALSE(tracer.intersect(c, f, 0.01));
  tracer.build(net.mesh());
  EXPECT_TRUE(tracer.intersect(c, f, 0.01));
  // Works on a copy, since the net's mesh is const. The copy keeps the id and triangles, so the
  // zero normal alone turns the hit into a miss.
  kest_Face no_normal = f;
  no_normal.normal = Vec3();
  EXPECT_FALSE(tracer.intersect(c, no_normal, 0.01));
  tracer.release();
  EXPECT_FALSE(tracer.is_built());
  EXPECT_TRUE(tracer.triangle_map().empty());
  EXPECT_FALSE(tracer.intersect(c, f, 0.01));
  tracer.release();  // twice is harmless
  // An empty mesh builds an empty scene.
  KestElectrics::VirtualNetMesh empty;
  tracer.build(empty);
  // Built means that build() has run, not that there is anything to hit, so a caller cannot take
  // is_built() as a sign of geometry.
  EXPECT_TRUE(tracer.is_built());
  EXPECT_FALSE(tracer.intersect(c, f, 0.01));
}

}  // namespace
