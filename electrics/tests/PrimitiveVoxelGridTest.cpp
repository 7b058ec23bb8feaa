/*
 * Checks how a region box and a requested voxel size become a grid, how edge and face ids are
 * packed into 32-bit codes, and which elements the point, box, band and sweep queries return. The
 * sizing and code tests call static functions and need no mesh. The other tests set the face
 * attributes of a mesh, build a MeshRayScene over it, pass both to build() and then query the
 * grid. A query result holds four id lists: edges and faces, each split into conductive and other.
 * The catalog test fills two grids by different routes and compares them voxel by voxel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Starts from an empty box and extends it by both corners, so equal corners give a usable box of
// zero extent, which the single-point and flat-plate cases need.
KestMath::BoundingBox box_of(const Vec3& low, const Vec3& high) {
  KestMath::BoundingBox b;
  b.extend(low);
  b.extend(high);
  return b;
}

// The first factor is cast before multiplying, so the product is formed in double. In int, 60000 x
// 60000 x 2 cells would overflow before the total could be compared with the limit.
double voxel_total(const VoxelGridSizing& s) {
  return static_cast<double>(s.counts[0]) * s.counts[1] * s.counts[2];
}

// The size passed in is requested; size is what must come back once the floor and the rescale have
// been applied.
struct SizingCase {
  const char* name;
  Vec3 low;
  Vec3 high;
  double requested;
  double size;
  int nx, ny, nz;
};

TEST(PrimitiveVoxelGridSizing, SizeAndCounts) {
  // Each expected count equals the extent divided by the size, rounded up, plus one. The plain box
  // has extents 2, 3, 4 at size 1 and gives 3, 4, 5; the single point has extent 0 and still gets
  // one voxel per axis. For the cube, 0.005 would need far too many voxels, so the size becomes
  // the cube root of volume over 200000000, about 0.0171; 10 / 0.0171 is 584.8, rounded up to 585,
  // plus one is 586.
  const SizingCase cases[] = {
      {"cube rescaled to the voxel limit",
       {0, 0, 0},
       {10, 10, 10},
       0.005,
       std::cbrt(1000.0 / 200000000.0),
       586,
       586,
       586},
      {"plain box", {1, 2, 3}, {3, 5, 7}, 1.0, 1.0, 3, 4, 5},
      {"size floored at 0.01", {0, 0, 0}, {1, 1, 1}, 0.001, 0.01, 101, 101, 101},
      {"single point", {2, 2, 2}, {2, 2, 2}, 0.5, 0.5, 1, 1, 1},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const VoxelGridSizing s = PrimitiveVoxelGrid::size_for(box_of(c.low, c.high), c.requested);
    ASSERT_TRUE(s.usable);
    EXPECT_NEAR(s.voxel_size, c.size, 1e-15);
    EXPECT_EQ(s.counts[0], c.nx);
    EXPECT_EQ(s.counts[1], c.ny);
    EXPECT_EQ(s.counts[2], c.nz);
  }
  // The expected size is written out as a number here, so this check does not depend on the cube
  // root formula that the table above uses.
  EXPECT_NEAR(PrimitiveVoxelGrid::size_for(box_of({0, 0, 0}, {10, 10, 10}), 0.005).voxel_size,
              0.0170997594667670, 1e-15);
}

TEST(PrimitiveVoxelGridSizing, NoGridForUnusableInput) {
  const KestMath::BoundingBox unit = box_of({0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(unit, 0.0).usable);
  // Together with the 1e-10 check below, this fixes the smallest accepted request: 1e-10 itself is
  // still usable, anything smaller is not.
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(unit, 9e-11).usable);
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(unit, -1.0).usable);
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(unit, std::nan("")).usable);
  // A box that was never extended has no region to cover, unlike a box holding a single point,
  // which does get a grid.
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(KestMath::BoundingBox{}, 1.0).usable);
  EXPECT_TRUE(PrimitiveVoxelGrid::size_for(unit, 1e-10).usable);
  // Extents that overflow give no grid rather than an absurd one.
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(box_of({-1e308, 0, 0}, {1e308, 1, 1}), 1.0).usable);
  // One bad coordinate is enough to refuse the box, even though the other five are fine.
  KestMath::BoundingBox not_a_number = unit;
  not_a_number.xmax = std::nan("");
  EXPECT_FALSE(PrimitiveVoxelGrid::size_for(not_a_number, 1.0).usable);
}

// Thin or flat regions make the volume-based rescale tiny; the total must still stay at the
// voxel limit instead of growing to billions of cells.
TEST(PrimitiveVoxelGridSizing, ThinRegionsStayWithinTheVoxelLimit) {
  struct Case {
    const char* name;
    Vec3 high;
  };
  // The thin plate has volume 1000, the same as the cube above, so a rescale by volume alone would
  // again give about 0.0171. That is some 58500 voxels along each long side and two through the
  // thickness, nearly 7 billion in total. The flat cases have volume 0 and give such a rescale
  // nothing to work with.
  const Case cases[] = {
      {"thin plate", {1000, 1000, 0.001}},
      {"flat plate", {1000, 1000, 0}},
      {"thin strip", {10000, 10, 0.001}},
      {"flat board", {300, 200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VoxelGridSizing s = PrimitiveVoxelGrid::size_for(box_of({0, 0, 0}, c.high), 0.005);
    ASSERT_TRUE(s.usable);
    EXPECT_LE(voxel_total(s), PrimitiveVoxelGrid::kVoxelLimit);
    EXPECT_GT(s.voxel_size, 0.0);
    // Not coarser than needed: a grid near the limit.
    EXPECT_GT(voxel_total(s), PrimitiveVoxelGrid::kVoxelLimit / 10);
  }
}

TEST(PrimitiveVoxelGridSizing, CodesRefuseIdsBeyondThirtyBits) {
  struct Case {
    bool edge;
    std::int32_t id;
    const char* message;  // null: encodes
  };
  // 1073741823 is 2^30 - 1, the largest id that fits in the low 30 bits. One more would spill into
  // bit 30, which tells edges from faces, and a negative id would set the high bits too.
  const Case cases[] = {
      {true, 1073741823, nullptr},
      {true, 1073741824, "Cannot encode voxel. Too many edges."},
      {true, -1, "Cannot encode voxel. Too many edges."},
      {false, 1073741823, nullptr},
      {false, 1073741824, "Cannot encode voxel. Too many faces."},
      {false, -5, "Cannot encode voxel. Too many faces."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto encode = [&] {
      return c.edge ? PrimitiveVoxelGrid::encode_edge(c.id, true)
                    : PrimitiveVoxelGrid::encode_face(c.id, true);
    };
    if (c.message == nullptr) {
      const std::uint32_t code = encode();
      // Layout of a code: bits 0 to 29 hold the id, bit 30 is set for an edge and clear for a
      // face, bit 31 repeats the second argument.
      EXPECT_EQ(code & 0x3FFFFFFFu, static_cast<std::uint32_t>(c.id));
      EXPECT_EQ((code >> 30) & 1u, c.edge ? 1u : 0u);
      EXPECT_EQ(code >> 31, 1u);
    } else {
      // The message is part of the contract, so the exception is caught and its text compared
      // instead of checking the type alone.
      try {
        encode();
        // Reached only when encode() returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
  // With the flag false bit 31 stays clear, so face 7 is stored as plain 7 and edge 7 differs from
  // it only in bit 30.
  EXPECT_EQ(PrimitiveVoxelGrid::encode_edge(7, false), 7u | (1u << 30));
  EXPECT_EQ(PrimitiveVoxelGrid::encode_face(7, false), 7u);
}

// Unit cube with one face per side; the bottom conducts.
struct CubeGrid {
  KestMesh mesh;
  MeshRayScene scene;
  PrimitiveVoxelGrid grid;
  int top = -1;
  int bottom = -1;

  // Leaves the grid unbuilt, so a test can look at the initial state or choose its own voxel size
  // through build().
  explicit CubeGrid(KestGeometryTest::FaceStyle style = KestGeometryTest::FaceStyle::Polygons,
                    bool all_conductive = false)
      : mesh(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_cube(1.0, style)})) {
    // Attribute 0 makes a face conductive and 1 insulating. With all_conductive false, every face
    // starts insulating and the bottom is switched to 0 once its id is known.
    for (auto& f : mesh.m_faces) f.attribute = all_conductive ? 0 : 1;
    bottom = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)).id;
    top = face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)).id;
    if (!all_conductive) mesh.m_faces[static_cast<std::size_t>(bottom)].attribute = 0;
    scene.build(mesh, true);
  }
  void build(double size = 0.25) { grid.build(mesh, box_of({0, 0, 0}, {1, 1, 1}), size, scene); }
  // An edge is identified by the smaller id of its two halfedges, so the order of a and b does not
  // matter. The cube is closed, which is why the twin can be followed without a check.
  int edge_id(const Vec3& a, const Vec3& b) const {
    const auto& h = halfedge_between(mesh, a, b);
    return std::min(h.id, h.twin->id);
  }
};

TEST(PrimitiveVoxelGrid, BuildsAndResets) {
  CubeGrid fx;
  EXPECT_FALSE(fx.grid.built());
  fx.build();
  ASSERT_TRUE(fx.grid.built());
  // The side of 1 at size 0.25 needs 4 voxels plus one. The origin lies half a voxel below the low
  // corner, so the cube's faces at 0 and 1 run through voxel centres and not along voxel borders,
  // where rounding could put them on either side.
  EXPECT_EQ(fx.grid.counts(), (std::array<std::int32_t, 3>{5, 5, 5}));
  EXPECT_EQ(fx.grid.origin(), Vec3(-0.125, -0.125, -0.125));
  EXPECT_DOUBLE_EQ(fx.grid.extent().x, 1.25);
  EXPECT_EQ(fx.grid.cell_count(), 125u);
  EXPECT_GT(fx.grid.bucket_count(), 0u);
  fx.grid.reset();
  EXPECT_FALSE(fx.grid.built());
  EXPECT_EQ(fx.grid.cell_count(), 0u);
  EXPECT_EQ(fx.grid.bucket_count(), 0u);
  EXPECT_TRUE(fx.grid.query_box(box_of({0, 0, 0}, {1, 1, 1}), 1).empty());
  // A build with an unusable size leaves the grid empty.
  fx.build();
  // Built again without a reset: the unusable size must also discard the voxels of the previous
  // build, or queries would go on answering from the old grid.
  fx.grid.build(fx.mesh, box_of({0, 0, 0}, {1, 1, 1}), 0.0, fx.scene);
  EXPECT_FALSE(fx.grid.built());
  EXPECT_TRUE(fx.grid.query_point(Vec3(0, 0, 0), 1).empty());
}

TEST(PrimitiveVoxelGrid, PointAndBoxQueries) {
  CubeGrid fx;
  fx.build();
  const int front = face_with(fx.mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)).id;
  const int bottom_front = fx.edge_id(Vec3(0, 0, 0), Vec3(1, 0, 0));
  const int top_front = fx.edge_id(Vec3(0, 0, 1), Vec3(1, 0, 1));
  {
    SCOPED_TRACE("middle of the top face");
    // At radius 0 a single voxel is read. Here it spans 0.375 to 0.625 in x and y, well clear of
    // the edges of the top face.
    const VoxelQueryResult r = fx.grid.query_point(Vec3(0.5, 0.5, 1.0), 0.0);
    EXPECT_EQ(r.other_faces, std::vector<std::int32_t>{fx.top});
    EXPECT_TRUE(r.conductive_faces.empty());
    EXPECT_TRUE(r.other_edges.empty());
    EXPECT_TRUE(r.conductive_edges.empty());
  }
  {
    SCOPED_TRACE("inside the cube, away from its faces");
    // Voxels hold surfaces, not volume, so the solid's interior is empty.
    EXPECT_TRUE(fx.grid.query_point(Vec3(0.5, 0.5, 0.5), 0.0).empty());
  }
  {
    SCOPED_TRACE("outside the grid");
    EXPECT_TRUE(fx.grid.query_point(Vec3(5, 5, 5), 0.1).empty());
    EXPECT_TRUE(fx.grid.query_box(box_of({-9, -9, -9}, {-8, -8, -8}), 0.5).empty());
    // These coordinates must be refused before they are turned into voxel indices, since C++
    // leaves converting NaN or an out-of-range double to an integer undefined.
    EXPECT_TRUE(fx.grid.query_point(Vec3(std::nan(""), 0.5, 0.5), 0.1).empty());
    EXPECT_TRUE(fx.grid.query_point(Vec3(0.5, 0.5, 1e300), 0.1).empty());
  }
  {
    SCOPED_TRACE("edge between bottom and front: conductive through the bottom");
    // One conducting neighbour is enough to make an edge conductive, although the front face
    // itself is listed under the other faces.
    const VoxelQueryResult r = fx.grid.query_point(Vec3(0.5, 0.0, 0.0), 0.0);
    EXPECT_EQ(r.conductive_edges, std::vector<std::int32_t>{bottom_front});
    EXPECT_EQ(r.conductive_faces, std::vector<std::int32_t>{fx.bottom});
    EXPECT_EQ(r.other_faces, std::vector<std::int32_t>{front});
  }
  {
    SCOPED_TRACE("edge between top and front: insulating");
    const VoxelQueryResult r = fx.grid.query_point(Vec3(0.5, 0.0, 1.0), 0.0);
    EXPECT_EQ(r.other_edges, std::vector<std::int32_t>{top_front});
    EXPECT_TRUE(r.conductive_edges.empty());
  }
  {
    SCOPED_TRACE("whole grid: every element once");
    // Elements span many voxels, so their codes must be merged. The 4 conductive edges are those
    // around the bottom; the remaining 8 of the 12 are insulating.
    const VoxelQueryResult r = fx.grid.query_box(box_of({0, 0, 0}, {1, 1, 1}), 0.0);
    EXPECT_EQ(r.conductive_faces.size(), 1u);
    EXPECT_EQ(r.other_faces.size(), 5u);
    EXPECT_EQ(r.conductive_edges.size(), 4u);
    EXPECT_EQ(r.other_edges.size(), 8u);
  }
}

// Flat diagonals of a triangulated cube are kept only along conductive faces.
TEST(PrimitiveVoxelGrid, FlatEdgesOnlyAlongConductors) {
  struct Case {
    const char* name;
    bool conductive;
    std::size_t edges;  // 12 box edges + 6 diagonals when flat edges are kept
  };
  const Case cases[] = {{"insulating", false, 12u}, {"conductive", true, 18u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CubeGrid fx(KestGeometryTest::FaceStyle::Triangles, c.conductive);
    // Must run before fx.build(). The constructor leaves one bottom face conductive in the
    // insulating case, which would put edges into the conductive list.
    for (auto& f : fx.mesh.m_faces) f.attribute = c.conductive ? 0 : 1;
    fx.build();
    const VoxelQueryResult r = fx.grid.query_box(box_of({0, 0, 0}, {1, 1, 1}), 0.0);
    EXPECT_EQ(r.conductive_edges.size() + r.other_edges.size(), c.edges);
    // Picks the list that has to stay empty, so the total above must come entirely from the other
    // one.
    EXPECT_EQ(c.conductive ? r.other_edges.size() : r.conductive_edges.size(), 0u);
  }
}

TEST(PrimitiveVoxelGrid, BandAndSweepQueries) {
  CubeGrid fx;
  fx.build(0.1);
  const auto& h = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));
  const int front = face_with(fx.mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)).id;
  {
    SCOPED_TRACE("band along the top front edge");
    const VoxelQueryResult r = fx.grid.query_edge_band(fx.mesh, h.id, 0.05);
    const int back = face_with(fx.mesh, Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 1)).id;
    const int left = face_with(fx.mesh, Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 1)).id;
    const int right = face_with(fx.mesh, Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(1, 1, 1)).id;
    // The band runs on past both ends of the edge, onto the side faces, but not to the back.
    std::vector<std::int32_t> expected{fx.top, front, left, right};
    // Ids come back in ascending order, so the expected list is sorted before comparing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.other_faces, expected);
    EXPECT_EQ(std::count(r.other_faces.begin(), r.other_faces.end(), back), 0);
    EXPECT_TRUE(r.conductive_faces.empty());
    EXPECT_NE(std::find(r.other_edges.begin(), r.other_edges.end(), std::min(h.id, h.twin->id)),
              r.other_edges.end());
  }
  {
    SCOPED_TRACE("sweep over the middle of the top face");
    // Runs from x = 0.3 to 0.6 at y = 0.5, far from the edges of the face, so no edge may be
    // reported.
    const VoxelQueryResult r =
        fx.grid.query_sweep(Vec3(0.3, 0.5, 1), Vec3(1, 0, 0), 0.3, Vec3(0, 0, 1), 0.05);
    EXPECT_EQ(r.other_faces, std::vector<std::int32_t>{fx.top});
    EXPECT_TRUE(r.other_edges.empty());
    EXPECT_TRUE(r.conductive_faces.empty());
  }
  {
    SCOPED_TRACE("sweep reaching the far edge of the top face");
    // Ends at x = 0.99, inside the last voxel, which spans 0.95 to 1.05 and holds the edge at x =
    // 1.
    const VoxelQueryResult r =
        fx.grid.query_sweep(Vec3(0.3, 0.5, 1), Vec3(1, 0, 0), 0.69, Vec3(0, 0, 1), 0.05);
    EXPECT_EQ(r.other_edges.size(), 1u);
  }
  EXPECT_TRUE(PrimitiveVoxelGrid().query_edge_band(fx.mesh, h.id, 0.05).empty());
  EXPECT_TRUE(fx.grid.query_edge_band(fx.mesh, -1, 0.05).empty());
}

// A grid filled from the catalog holds the codes of a grid filled from the whole mesh, for
// regions over all, part, the edge of or none of the mesh: every voxel is compared.
TEST(PrimitiveVoxelGrid, CatalogFillsTheSameVoxels) {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(10, 10, 0)),
       KestGeometryTest::make_box(Vec3(1, 1, 0), Vec3(2, 2, 1)),
       KestGeometryTest::make_box(Vec3(6, 1, 0), Vec3(7, 2, 1)),
       KestGeometryTest::make_box(Vec3(6, 7, 0), Vec3(8, 8, 2),
                                  KestGeometryTest::FaceStyle::Triangles)});
  // Conductors and another attribute are mixed so that both kinds of list get compared.
  for (auto& f : mesh.m_faces) f.attribute = f.part == 0 ? 600 : 0;
  MeshRayScene scene;
  scene.build(mesh, true);
  struct Case {
    const char* name;
    Vec3 low, high;
    double size;
  };
  // The grid starts half a voxel below the region. For the case a voxel short, that is 2.06 -
  // 0.025 = 2.035, just past the box side at x = 2, so only the plate is met. For the touching
  // case it is 1.95 in x and 0.15 in z, so the box side is met and the plate is not.
  const Case cases[] = {
      {"whole mesh", {0, 0, -1}, {10, 10, 2}, 0.25},
      {"around one box", {0.5, 0.5, -0.2}, {2.5, 2.5, 1.2}, 0.1},
      {"a voxel short of a box", {2.06, 0.5, -0.5}, {3.0, 2.5, 0.5}, 0.05},
      {"touching a box's side", {2.0, 1.2, 0.2}, {2.4, 1.8, 0.8}, 0.1},
      {"between the boxes, plate only", {3, 3, -0.5}, {5, 5, 0.5}, 0.2},
      {"beyond the mesh", {20, 20, 20}, {21, 21, 21}, 0.5},
      {"thin slab over the plate", {0, 0, 0}, {10, 10, 0}, 0.3},
  };
  PrimitiveVoxelGrid with_catalog;
  with_catalog.catalog(mesh);
  ASSERT_TRUE(with_catalog.has_catalog());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimitiveVoxelGrid plain;
    plain.build(mesh, box_of(c.low, c.high), c.size, scene);
    with_catalog.reset();
    with_catalog.build(mesh, box_of(c.low, c.high), c.size, scene);
    // These must agree before the loops below, which use the counts and origin of one grid to
    // address both.
    ASSERT_EQ(plain.built(), with_catalog.built());
    ASSERT_EQ(plain.counts(), with_catalog.counts());
    ASSERT_EQ(plain.bucket_count(), with_catalog.bucket_count());
    const double h = plain.voxel_size();
    // Two empty grids would compare equal, so voxels with content are counted to show that the
    // comparison had something to compare.
    std::size_t filled = 0;
    for (int k = 0; k < plain.counts()[2]; ++k) {
      for (int j = 0; j < plain.counts()[1]; ++j) {
        for (int i = 0; i < plain.counts()[0]; ++i) {
          // Querying at the centre with radius 0 reads one voxel, and rounding cannot push the
          // point into a neighbour.
          const Vec3 centre = plain.origin() + Vec3((i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h);
          const VoxelQueryResult a = plain.query_point(centre, 0.0);
          const VoxelQueryResult b = with_catalog.query_point(centre, 0.0);
          ASSERT_EQ(a.conductive_edges, b.conductive_edges);
          ASSERT_EQ(a.other_edges, b.other_edges);
          ASSERT_EQ(a.conductive_faces, b.conductive_faces);
          ASSERT_EQ(a.other_faces, b.other_faces);
          filled += a.empty() ? 0 : 1;
        }
      }
    }
    // The case is recognised by its name, so renaming it in the table means changing this string
    // as well.
    if (std::string(c.name) == "beyond the mesh") {
      EXPECT_EQ(filled, 0u);
    } else {
      EXPECT_GT(filled, 0u);
    }
  }
  // A catalog of another mesh is not used.
  KestMesh other = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_cube(1.0)});
  MeshRayScene other_scene;
  other_scene.build(other, true);
  PrimitiveVoxelGrid plain;
  plain.build(other, box_of({0, 0, 0}, {1, 1, 1}), 0.25, other_scene);
  with_catalog.reset();
  // The grid still had a catalog of the first mesh when this test handed it a different one;
  // taking ids from that catalog would fill the voxels with elements the cube does not have.
  with_catalog.build(other, box_of({0, 0, 0}, {1, 1, 1}), 0.25, other_scene);
  EXPECT_EQ(plain.bucket_count(), with_catalog.bucket_count());
  EXPECT_EQ(plain.query_box(box_of({0, 0, 0}, {1, 1, 1}), 0).other_faces.size(),
            with_catalog.query_box(box_of({0, 0, 0}, {1, 1, 1}), 0).other_faces.size());
  with_catalog.forget_catalog();
  EXPECT_FALSE(with_catalog.has_catalog());
}

}  // namespace
