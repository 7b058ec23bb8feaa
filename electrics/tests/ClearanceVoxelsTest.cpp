// The clearance voxel grid: sizing, index arithmetic, copies and description; the entry of
// faces and edges; and the neighbourhood collectors around edges and points.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Clearance/ClearanceVoxels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/text/TextUtils.h"

using namespace KestElectrics;
using KestGeometry::Vec3;

namespace {

KestMath::BoundingBox box(const Vec3& lo, const Vec3& hi) {
  KestMath::BoundingBox b;
  b.extend(lo);
  b.extend(hi);
  return b;
}

// An empty mesh and scene: enough for the grid arithmetic and segment entry.
struct EmptyGrid {
  KestGeometry::KestMesh mesh{-1};
  MeshRayScene scene;
  ClearanceVoxels grid{mesh, scene};
};

// Cells holding insulator element `e`, as (i, j, k).
std::set<IndexTriple> cells_with(const ClearanceVoxels& g, int e) {
  std::set<IndexTriple> out;
  const auto& c = g.counts();
  for (int i = 0; i < int(c[0]); ++i)
    for (int j = 0; j < int(c[1]); ++j)
      for (int k = 0; k < int(c[2]); ++k)
        if (g.cell(i, j, k).insulatorEdges.count(e) != 0) out.insert({i, j, k});
  return out;
}

ClearanceVoxelData insulator(int e) { return ClearanceVoxelData(e, -1, -1); }

}  // namespace

TEST(VoxelGrid, SizingFromTheBox) {
  struct Case {
    const char* what;
    Vec3 lo, hi;
    double size;
    std::array<std::uint32_t, 3> counts;
  };
  const double flat = std::cbrt(10000.0 / 8000.0);
  const std::vector<Case> cases = {
      {"cube of edge 20", {0, 0, 0}, {20, 20, 20}, 1.0, {22, 22, 22}},
      {"flat box 100 x 100 x 1", {0, 0, 0}, {100, 100, 1}, flat, {94, 94, 2}},
  };
  for (const Case& c : cases) {
    EmptyGrid f;
    f.grid.initialize(box(c.lo, c.hi), 20);
    EXPECT_NEAR(f.grid.voxelSize(), c.size, 1e-12) << c.what;
    EXPECT_EQ(f.grid.counts(), c.counts) << c.what;
    EXPECT_EQ(f.grid.voxelCount(), std::size_t(c.counts[0]) * c.counts[1] * c.counts[2]) << c.what;
    const Vec3 origin = c.lo - Vec3(c.size / 2, c.size / 2, c.size / 2);
    EXPECT_NEAR(f.grid.origin().x, origin.x, 1e-12) << c.what;
    EXPECT_NEAR(f.grid.origin().z, origin.z, 1e-12) << c.what;
    EXPECT_NEAR(f.grid.extent().x, c.counts[0] * f.grid.voxelSize(), 1e-9) << c.what;
    EXPECT_NEAR(f.grid.worldToGrid().y, 1.0 / f.grid.voxelSize(), 1e-12) << c.what;
    EXPECT_NEAR(f.grid.gridToWorld().z, f.grid.voxelSize(), 1e-12) << c.what;
  }
}

TEST(VoxelGrid, BoxWithoutExtentOnAnAxisGetsAFiniteGrid) {
  struct Case {
    const char* what;
    Vec3 lo, hi;
  };
  const std::vector<Case> cases = {
      {"flat board", {0, 0, 0}, {100, 100, 0}},
      {"flat along x", {5, 0, 0}, {5, 40, 10}},
      {"a line", {0, 0, 0}, {0, 0, 50}},
      {"a point", {3, 3, 3}, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    EmptyGrid f;
    f.grid.initialize(box(c.lo, c.hi), 20);
    EXPECT_TRUE(std::isfinite(f.grid.voxelSize()) && f.grid.voxelSize() > 0.0) << c.what;
    const auto& n = f.grid.counts();
    EXPECT_GE(n[0] * n[1] * n[2], 1u) << c.what;
    EXPECT_LE(std::uint64_t(n[0]) * n[1] * n[2], 200000u) << c.what;
    // The box lies inside the grid.
    const Vec3 lo = f.grid.toGrid(c.lo);
    const Vec3 hi = f.grid.toGrid(c.hi);
    EXPECT_GT(lo.z, 0.0) << c.what;
    EXPECT_LT(hi.z, double(n[2])) << c.what;
    EXPECT_LT(hi.x, double(n[0])) << c.what;
  }
}

TEST(VoxelGrid, EmptyOrInvalidBoxGivesNoCells) {
  EmptyGrid f;
  f.grid.initialize(KestMath::BoundingBox(), 20);
  EXPECT_EQ(f.grid.voxelCount(), 0u);
  IndexTriple lo, hi;
  f.grid.indexRangeAroundPoint(Vec3(0, 0, 0), 1.0, lo, hi);
  EXPECT_LT(hi[0], lo[0]);
  std::set<ConductorElement> out;
  f.grid.collectConductorFacesAroundPoint(out, Vec3(0, 0, 0), 0, 5.0);
  EXPECT_TRUE(out.empty());
}

TEST(VoxelGrid, IndexRangesAndAccess) {
  EmptyGrid f;
  f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);  // origin -0.5, 22 cells of 1
  struct Case {
    const char* what;
    Vec3 lo, hi;
    IndexTriple elo, ehi;
  };
  const std::vector<Case> cases = {
      {"inside", {2.6, 3.0, 4.4}, {5.1, 3.2, 4.6}, {3, 3, 4}, {5, 3, 5}},
      {"left of the grid", {-9, 2, 2}, {-3, 3, 3}, {0, 2, 2}, {-3, 3, 3}},
      {"over the upper end", {18, 18, 18}, {40, 25, 30}, {18, 18, 18}, {21, 21, 21}},
  };
  for (const Case& c : cases) {
    Vec3 a = c.lo, b = c.hi;
    IndexTriple lo, hi;
    f.grid.indexRange(a, b, lo, hi);
    EXPECT_EQ(lo, c.elo) << c.what;
    EXPECT_EQ(hi, c.ehi) << c.what;
    EXPECT_NEAR(a.x, c.lo.x + 0.5, 1e-12) << c.what;  // corners come back in grid coordinates
  }
  EXPECT_NO_THROW(f.grid.voxel(21, 21, 21));
  EXPECT_THROW(f.grid.voxel(0, 0, 22), std::out_of_range);
}

TEST(VoxelGrid, CubeOutsideSlab) {
  struct Case {
    const char* what;
    int i, j, k;
    Vec3 axis;
    double lo, hi;
    bool outside;
  };
  const Vec3 x(1, 0, 0);
  const Vec3 diag = Vec3(1, 1, 0).normalized();
  const std::vector<Case> cases = {
      {"first corner inside", 2, 0, 0, x, 1.5, 2.5, false},
      {"wholly below", 0, 0, 0, x, 3.0, 4.0, true},
      {"wholly above", 5, 0, 0, x, 1.0, 2.0, true},
      {"touching the lower plane from below counts as outside", 2, 0, 0, x, 3.0, 4.0, true},
      {"corners on both sides of the plane", 0, 0, 0, diag, 1.0, 2.0, false},
      {"diagonal slab beyond the cube", 0, 0, 0, diag, 1.5, 2.0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Voxelization::cubeOutsideSlab(c.i, c.j, c.k, c.axis, c.lo, c.hi), c.outside) << c.what;
  }
}

TEST(VoxelGrid, CopiesAndReset) {
  EmptyGrid f;
  f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  f.grid.addSegment(Vec3(1, 1, 1), Vec3(1, 1, 5), insulator(3));
  std::unique_ptr<Voxelization> copy = f.grid.clone();
  auto& c = static_cast<ClearanceVoxels&>(*copy);
  EXPECT_EQ(c.voxelCount(), f.grid.voxelCount());
  EXPECT_EQ(cells_with(c, 3), cells_with(f.grid, 3));
  // The copy shares no storage with its source.
  f.grid.addSegment(Vec3(10, 10, 10), Vec3(12, 10, 10), insulator(4));
  EXPECT_TRUE(cells_with(c, 4).empty());

  // The base copy takes the geometry only.
  struct Bare : Voxelization {
    using Voxelization::Voxelization;
    std::unique_ptr<Voxelization> clone() const override { return nullptr; }
    std::unique_ptr<Voxel> createVoxel() const override { return std::make_unique<ClearanceVoxel>(); }
  };
  Bare filled;
  filled.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  const Bare geometry(filled);
  EXPECT_EQ(geometry.voxelCount(), 0u);
  EXPECT_EQ(geometry.counts(), filled.counts());

  f.grid.reset();
  EXPECT_EQ(f.grid.voxelCount(), 0u);
  EXPECT_EQ(f.grid.describe(),
            L"Voxel Size: 0, Grid: (0, 0, 0), Memory: 168 Bytes\n"
            L"Grid Origin: (0/0/0), Grid Size: (0/0/0), World To Grid: (0/0/0), Grid To World: "
            L"(0/0/0)\n");
}

TEST(VoxelGrid, DescriptionCountsTheElements) {
  EmptyGrid f;
  f.grid.initialize(box({0, 0, 0}, {1, 1, 1}), 1);  // size 1, 3 x 3 x 3 cells
  f.grid.voxel(0, 0, 0).addEdgeElement(ClearanceVoxelData(0, 1, -1));
  f.grid.voxel(0, 0, 0).addFaceElement(ClearanceVoxelData(0, 1, 2));
  f.grid.voxel(1, 1, 1).addEdgeElement(insulator(5));
  // 168 + 27 cells * 80 + 4 * 2 + 4 * 3 + 4 * 1
  const std::wstring text = f.grid.describe();
  const std::wstring first =
      L"Voxel Size: 1, Grid: (3, 3, 3), Memory: " + KestUtil::format_byte_size(2352) + L"\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_NE(text.find(L"Grid Origin: (-0.5/-0.5/-0.5), Grid Size: (3/3/3)"), std::wstring::npos);
}

TEST(VoxelCell, KeysAndLookups) {
  ClearanceVoxel v;
  v.addEdgeElement(ClearanceVoxelData(4, 2, -1));
  v.addEdgeElement(ClearanceVoxelData(4, 2, -1));
  v.addEdgeElement(ClearanceVoxelData(1, 3, -1));
  v.addEdgeElement(ClearanceVoxelData(9, -1, 7));  // insulator: the virtual net is not read
  v.addFaceElement(ClearanceVoxelData(6, 1, 0));
  v.addFaceElement(ClearanceVoxelData(6, 1, 5));  // equal key: the first is kept
  v.addEdgeElement(ClearanceVoxelData(2, 1, 1));
  EXPECT_EQ(v.conductorEdges.size(), 2u);
  EXPECT_EQ(std::set<int>(v.insulatorEdges.begin(), v.insulatorEdges.end()), std::set<int>{9});
  ASSERT_EQ(v.virtualNetFaces.size(), 1u);
  EXPECT_EQ(v.virtualNetFaces.begin()->virtualNet, 0u);
  EXPECT_EQ(v.virtualNetEdges.size(), 1u);

  struct Case {
    int kind, conductor;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {0, -1, 2}, {0, 3, 3}, {0, 5, std::nullopt}, {1, -1, std::nullopt},
      {2, -1, 9}, {2, 9, 9}, {2, 8, std::nullopt}, {3, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v.findElement(c.kind, c.conductor), c.expected) << c.kind << " " << c.conductor;
  }
}

// A cell's keys iterate, count and cut like a std::set fed the same keys in the same order:
// ascending, each once, an equivalent later key not taken (the virtual net stays the first).
TEST(VoxelCell, SortedKeysHoldWhatASetHolds) {
  using Key = ConductorVirtualNetElement;
  const std::vector<std::vector<Key>> feeds = {
      {},
      {{3, 1, 0}, {4, 1, 0}, {9, 2, 0}},                         // ascending: appended
      {{9, 2, 5}, {3, 1, 6}, {9, 2, 7}, {0, 0, 1}, {3, 1, 8}},   // repeats with other nets
      {{5, 4, 0}, {1, 4, 0}, {7, 0, 0}, {2, 9, 0}, {1, 4, 3}, {0, 4, 2}, {7, 0, 9}},
  };
  const auto same = [](const auto& keys, const std::set<Key>& set) {
    if (keys.size() != set.size()) return false;
    auto it = set.begin();
    for (const Key& k : keys) {
      const Key& e = *it++;
      if (k.conductor != e.conductor || k.element != e.element || k.virtualNet != e.virtualNet) return false;
    }
    return true;
  };
  for (std::size_t f = 0; f < feeds.size(); ++f) {
    SortedKeys<Key> keys;
    std::set<Key> set;
    for (const Key& k : feeds[f]) {
      keys.insert(k);
      set.insert(k);
    }
    EXPECT_TRUE(same(keys, set)) << "feed " << f;
    for (const Key& probe : std::vector<Key>{{0, 0, 0}, {3, 1, 0}, {2, 4, 0}, {0, 5, 0}, {99, 99, 0}}) {
      EXPECT_EQ(keys.count(probe), set.count(probe)) << "feed " << f;
      EXPECT_EQ(keys.lower_bound(probe) - keys.begin(),
                std::distance(set.begin(), set.lower_bound(probe)))
          << "feed " << f;
    }
    keys.remove_if([](const Key& k) { return k.conductor == 4; });
    std::erase_if(set, [](const Key& k) { return k.conductor == 4; });
    EXPECT_TRUE(same(keys, set)) << "feed " << f << " after removal";
  }
}

TEST(VoxelEdgeEntry, SegmentTraversal) {
  struct Case {
    const char* what;
    Vec3 a, b;
    std::set<IndexTriple> cells;
  };
  // Grid over [0, 20]^3: cell i covers world [i - 0.5, i + 0.5].
  const std::vector<Case> cases = {
      {"parallel to x", {2.2, 3.1, 4.1}, {5.2, 3.1, 4.1}, {{2, 3, 4}, {3, 3, 4}, {4, 3, 4}, {5, 3, 4}}},
      {"parallel to z, reversed", {1.0, 1.0, 3.8}, {1.0, 1.0, 1.7}, {{1, 1, 2}, {1, 1, 3}, {1, 1, 4}}},
      {"from outside into the grid", {-5.0, 2.0, 2.0}, {1.2, 2.0, 2.0}, {{0, 2, 2}, {1, 2, 2}}},
      {"wholly outside", {-5.0, 2.0, 2.0}, {-2.0, 2.0, 2.0}, {}},
      {"diagonal in the x-y plane", {0.0, 0.0, 0.0}, {1.0, 1.2, 0.0}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    EmptyGrid f;
    f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
    f.grid.addSegment(c.a, c.b, insulator(1));
    EXPECT_EQ(cells_with(f.grid, 1), c.cells) << c.what;
  }
}

TEST(VoxelEdgeEntry, SegmentStartingOnTheUpperFaceStaysInTheGrid) {
  EmptyGrid f;
  f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);  // upper faces at world 21.5
  struct Case {
    const char* what;
    Vec3 a, b;
    IndexTriple first;
  };
  const std::vector<Case> cases = {
      {"on the upper x face, inward", {21.5, 3.0, 3.0}, {19.2, 3.0, 3.0}, {21, 3, 3}},
      {"on the upper x-y edge, inward", {21.5, 21.5, 3.0}, {19.0, 19.0, 3.0}, {21, 21, 3}},
      {"in the upper corner", {21.5, 21.5, 21.5}, {20.0, 20.0, 20.0}, {21, 21, 21}},
  };
  int e = 0;
  for (const Case& c : cases) {
    ++e;
    EXPECT_NO_THROW(f.grid.addSegment(c.a, c.b, insulator(e))) << c.what;
    const std::set<IndexTriple> cells = cells_with(f.grid, e);
    EXPECT_EQ(cells.count(c.first), 1u) << c.what;
  }
}

// --- entry of mesh elements ---

namespace {

// A box [0, 4] x [0, 4] x [0, 1] of polygon faces (one quad per side) with its ray scene,
// over a grid of the region [0, 20]^3 (cells of 1, cell i covering [i - 0.5, i + 0.5]).
struct BoxGrid {
  KestGeometry::KestMesh mesh;
  MeshRayScene scene;
  ClearanceVoxels grid{mesh, scene};

  explicit BoxGrid(Vec3 lo = {0.2, 0.2, 0.2}, Vec3 hi = {4.2, 4.2, 1.2})
      : mesh(KestGeometryTest::make_compact_mesh(
            {KestGeometryTest::make_box(lo, hi, KestGeometryTest::FaceStyle::Polygons)})) {
    scene.build(mesh, true);
    grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  }
  const KestGeometry::kest_Face& face_with_normal(const Vec3& n) const {
    for (const auto& f : mesh.m_faces)
      if (Vec3::dot(f.normal, n) > 0.999) return f;
    throw std::logic_error("no such face");
  }
  std::set<IndexTriple> face_cells(int conductor) const {
    std::set<IndexTriple> out;
    const auto& c = grid.counts();
    for (int i = 0; i < int(c[0]); ++i)
      for (int j = 0; j < int(c[1]); ++j)
        for (int k = 0; k < int(c[2]); ++k)
          for (const auto& key : grid.cell(i, j, k).conductorFaces)
            if (key.conductor == std::uint32_t(conductor)) out.insert({i, j, k});
    return out;
  }
};

}  // namespace

TEST(VoxelFaceEntry, TopFaceEntersExactlyTheCellsItCrosses) {
  BoxGrid f;
  f.grid.addFace(f.face_with_normal({0, 0, 1}), ClearanceVoxelData(0, 0, -1));
  std::set<IndexTriple> expected;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) expected.insert({i, j, 1});  // z = 1.2 lies in cell 1
  EXPECT_EQ(f.face_cells(0), expected);
}

TEST(VoxelFaceEntry, FaceOnACellBoundaryEntersTheLayerAbove) {
  // z = 1.5 is the boundary between cell layers 1 and 2: the face's range starts at the
  // floor of its grid coordinate, whichever way the face looks.
  struct Case {
    const char* what;
    Vec3 lo, hi, normal;
    std::set<int> layers;
  };
  const std::vector<Case> cases = {
      {"top face on the boundary", {1.2, 1.2, 0.2}, {2.8, 2.8, 1.5}, {0, 0, 1}, {2}},
      {"bottom face on the boundary", {1.2, 1.2, 1.5}, {2.8, 2.8, 2.8}, {0, 0, -1}, {2}},
  };
  for (const Case& c : cases) {
    BoxGrid f(c.lo, c.hi);
    f.grid.addFace(f.face_with_normal(c.normal), ClearanceVoxelData(0, 0, -1));
    std::set<int> layers;
    for (const IndexTriple& cell : f.face_cells(0)) layers.insert(cell[2]);
    EXPECT_EQ(layers, c.layers) << c.what;
  }
}

TEST(VoxelFaceEntry, SmallFaceInsideOneCellAndLargeFaceCrossingCells) {
  BoxGrid small({3.1, 3.1, 3.1}, {3.3, 3.3, 3.3});
  small.grid.addFace(small.face_with_normal({1, 0, 0}), ClearanceVoxelData(2, 0, -1));
  EXPECT_EQ(small.face_cells(0), (std::set<IndexTriple>{{3, 3, 3}}));

  // A face much larger than the cells: interior cells are found by the cell-edge test.
  BoxGrid large({0.7, 0.7, 5.0}, {12.3, 12.3, 6.0});
  large.grid.addFace(large.face_with_normal({0, 0, -1}), ClearanceVoxelData(0, 0, -1));
  const std::set<IndexTriple> cells = large.face_cells(0);
  EXPECT_EQ(cells.count({6, 6, 5}), 1u);
  EXPECT_EQ(cells.count({6, 6, 4}), 0u);
  EXPECT_EQ(cells.size(), 12u * 12u);
}

TEST(VoxelFaceEntry, ConductorPassesEnterAndDrop) {
  BoxGrid f;
  std::vector<ConductorNode> nodes(2);
  for (const auto& face : f.mesh.m_faces) nodes[0].faces.push_back(&face);
  nodes[0].edges.push_back({&f.mesh.m_halfedges[0], true});
  nodes[1] = nodes[0];
  f.grid.initializeConductors(nodes, {true, false});
  EXPECT_FALSE(f.face_cells(0).empty());
  EXPECT_TRUE(f.face_cells(1).empty());
  // Conductor 0 turns out inactive: none of its keys stays.
  nodes[0].generation = 0;
  f.grid.finalizeConductors({false, false}, nodes);
  EXPECT_TRUE(f.face_cells(0).empty());
  for (std::size_t v = 0; v < f.grid.voxelCount(); ++v) {
    const auto& c = f.grid.counts();
    const int i = int(v % c[0]), j = int(v / c[0] % c[1]), k = int(v / c[0] / c[1]);
    ASSERT_TRUE(f.grid.cell(i, j, k).conductorEdges.empty());
  }
}

// Conductors 0..4 keyed into a spread of cells, each in all four key lists; conductor 5 has
// keys but no node. The conductors left out lose exactly their keys of their kind, in every
// cell, on one thread and on four.
TEST(VoxelFaceEntry, ConductorsLeftOutLoseOnlyTheirKeysOfTheirKind) {
  struct Case {
    const char* what;
    std::vector<int> generations;  // per node; 0 = left out
    std::vector<bool> withVirtualNets;
  };
  const std::vector<Case> cases = {
      {"none left out", {1, 1, 1, 1, 1}, {false, false, true, false, true}},
      {"all left out, mixed kinds", {0, 0, 0, 0, 0}, {false, true, false, true, false}},
      {"every other one", {0, 2, 0, 3, 0}, {false, false, true, true, false}},
      {"flags shorter than the nodes", {1, 0, 1, 0, 0}, {true}},
  };
  constexpr int kConductors = 6;
  for (const Case& c : cases) {
    for (const int threads : {1, 4}) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      BoxGrid f;
      const auto& counts = f.grid.counts();
      const auto keyed = [](int i, int j, int k, int conductor) { return (i + 2 * j + 3 * k + conductor) % 3 != 0; };
      for (int i = 0; i < int(counts[0]); ++i)
        for (int j = 0; j < int(counts[1]); ++j)
          for (int k = 0; k < int(counts[2]); ++k)
            for (int b = kConductors - 1; b >= 0; --b) {
              if (!keyed(i, j, k, b)) continue;
              auto& cell = f.grid.voxel(i, j, k);
              cell.addEdgeElement(ClearanceVoxelData(i, b, -1));
              cell.addFaceElement(ClearanceVoxelData(j, b, -1));
              cell.addEdgeElement(ClearanceVoxelData(k, b, 7));
              cell.addFaceElement(ClearanceVoxelData(i + j, b, 7));
            }
      std::vector<ConductorNode> nodes(c.generations.size());
      for (std::size_t n = 0; n < nodes.size(); ++n) nodes[n].generation = decltype(nodes[n].generation)(c.generations[n]);
      f.grid.finalizeConductors(c.withVirtualNets, nodes);
      omp_set_num_threads(before);
      // A conductor's keys of one kind stay unless it is left out and of that kind.
      const auto stays = [&](int b, bool virtualNetKeys) {
        if (b >= int(nodes.size()) || c.generations[std::size_t(b)] != 0) return true;
        const bool nets = std::size_t(b) < c.withVirtualNets.size() && c.withVirtualNets[std::size_t(b)];
        return nets != virtualNetKeys;
      };
      int wrong = 0;
      for (int i = 0; i < int(counts[0]); ++i)
        for (int j = 0; j < int(counts[1]); ++j)
          for (int k = 0; k < int(counts[2]); ++k) {
            const ClearanceVoxel& cell = f.grid.cell(i, j, k);
            std::vector<ConductorElement> edges, faces;
            std::vector<ConductorVirtualNetElement> netEdges, netFaces;
            for (int b = 0; b < kConductors; ++b) {
              if (!keyed(i, j, k, b)) continue;
              if (stays(b, false)) {
                edges.push_back({std::uint32_t(i), std::uint32_t(b)});
                faces.push_back({std::uint32_t(j), std::uint32_t(b)});
              }
              if (stays(b, true)) {
                netEdges.push_back({std::uint32_t(k), std::uint32_t(b), 7});
                netFaces.push_back({std::uint32_t(i + j), std::uint32_t(b), 7});
              }
            }
            const auto same = [](const auto& keys, const auto& expected) {
              return std::equal(keys.begin(), keys.end(), expected.begin(), expected.end(),
                                [](const auto& a, const auto& b) {
                                  return a.conductor == b.conductor && a.element == b.element;
                                });
            };
            if (!same(cell.conductorEdges, edges) || !same(cell.conductorFaces, faces) ||
                !same(cell.virtualNetEdges, netEdges) || !same(cell.virtualNetFaces, netFaces)) {
              ++wrong;
            }
          }
      EXPECT_EQ(wrong, 0) << c.what << ", " << threads << " threads";
    }
  }
}

// --- neighbourhoods ---

TEST(VoxelNeighbourhood, ConductorKeysAroundAnEdgeAndAPoint) {
  BoxGrid f;
  // Three conductors with one face and one edge each, entered by hand at known cells.
  const auto put = [&](int i, int j, int k, int conductor) {
    f.grid.voxel(i, j, k).addEdgeElement(ClearanceVoxelData(conductor * 10, conductor, -1));
    f.grid.voxel(i, j, k).addFaceElement(ClearanceVoxelData(conductor * 10 + 1, conductor, -1));
  };
  put(2, 2, 2, 0);   // above the top face
  put(2, 2, 0, 1);   // below the bottom of the box... in front of no face of the edge
  put(2, 2, 2, 2);
  // The top edge along y = 0.2, z = 1.2 of the box: its faces are the top and the front.
  const KestGeometry::kest_Halfedge* edge = nullptr;
  for (const auto& h : f.mesh.m_halfedges) {
    const Vec3 a = h.origin->position, b = h.twin->origin->position;
    if (std::fabs(a.z - 1.2) < 1e-9 && std::fabs(b.z - 1.2) < 1e-9 && std::fabs(a.y - 0.2) < 1e-9 &&
        std::fabs(b.y - 0.2) < 1e-9)
      edge = &h;
  }
  ASSERT_NE(edge, nullptr);
  struct Case {
    const char* what;
    std::uint32_t conductor;
    std::set<std::uint32_t> edgeConductors, faceConductors;
  };
  const std::vector<Case> cases = {
      {"from conductor 0", 0, {2}, {2}},
      {"from conductor 1", 1, {2}, {0, 2}},
      {"from the largest", 2, {}, {0}},
  };
  for (const Case& c : cases) {
    std::set<ConductorElement> edges, faces;
    f.grid.collectConductorEdgesAroundConductorEdge(edges, *edge, c.conductor, 2.0);
    f.grid.collectConductorFacesAroundConductorEdge(faces, *edge, c.conductor, 2.0);
    std::set<std::uint32_t> ec, fc;
    for (const auto& e : edges) ec.insert(e.conductor);
    for (const auto& e : faces) fc.insert(e.conductor);
    EXPECT_EQ(ec, c.edgeConductors) << c.what;
    EXPECT_EQ(fc, c.faceConductors) << c.what;
    // The list form holds the set's elements in the set's order, each once, also when
    // appended to a list that already holds some of them.
    std::vector<ConductorElement> listed;
    f.grid.collectConductorEdgesAroundConductorEdge(listed, *edge, c.conductor, 2.0);
    EXPECT_EQ(listed, std::vector<ConductorElement>(edges.begin(), edges.end())) << c.what;
    f.grid.collectConductorEdgesAroundConductorEdge(listed, *edge, c.conductor, 2.0);
    EXPECT_EQ(listed, std::vector<ConductorElement>(edges.begin(), edges.end())) << c.what;
    std::vector<ConductorElement> facesListed;
    f.grid.collectConductorFacesAroundConductorEdge(facesListed, *edge, c.conductor, 2.0);
    EXPECT_EQ(facesListed, std::vector<ConductorElement>(faces.begin(), faces.end())) << c.what;
    f.grid.collectConductorFacesAroundConductorEdge(facesListed, *edge, c.conductor, 2.0);
    EXPECT_EQ(facesListed, std::vector<ConductorElement>(faces.begin(), faces.end())) << c.what;
  }

  // Point queries: a cube of radius 0.4 around (2, 2, 2) sees cell (2, 2, 2) only.
  std::set<ConductorElement> near;
  f.grid.collectConductorFacesAroundPoint(near, Vec3(2, 2, 2), 0, 0.4);
  EXPECT_EQ(near, (std::set<ConductorElement>{{21, 2}}));
  std::vector<ConductorElement> nearList;
  f.grid.collectConductorFacesAroundPoint(nearList, Vec3(2, 2, 2), 0, 0.4);
  EXPECT_EQ(nearList, (std::vector<ConductorElement>{{21, 2}}));
  near.clear();
  f.grid.collectConductorEdgesAroundPoint(near, Vec3(50, 50, 50), 9, 1.0);
  EXPECT_TRUE(near.empty());

  // The vector query lists an element once per cell holding it.
  f.grid.voxel(3, 2, 2).addEdgeElement(ClearanceVoxelData(20, 2, -1));
  f.grid.voxel(2, 3, 2).addEdgeElement(ClearanceVoxelData(20, 2, -1));
  std::vector<int> faceList, edgeList;
  f.grid.collectConductorElementsOfConductorAroundPoint(faceList, edgeList, Vec3(2.5, 2.5, 2), 2, 0.4);
  EXPECT_EQ(faceList, std::vector<int>{21});
  EXPECT_EQ(edgeList, (std::vector<int>{20, 20, 20}));

  // Keys of conductors below and above the asked one in the same cell stay out; the asked
  // conductor's keys come in element order.
  f.grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(99, 1, -1));
  f.grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(0, 3, -1));
  f.grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(7, 2, -1));
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(0, 3, -1));
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(99, 1, -1));
  faceList.clear();
  edgeList.clear();
  f.grid.collectConductorElementsOfConductorAroundPoint(faceList, edgeList, Vec3(2, 2, 2), 2, 0.4);
  EXPECT_EQ(faceList, std::vector<int>{21});
  EXPECT_EQ(edgeList, (std::vector<int>{7, 20}));
  faceList.clear();
  edgeList.clear();
  f.grid.collectConductorElementsOfConductorAroundPoint(faceList, edgeList, Vec3(2, 2, 2), 3, 0.4);
  EXPECT_EQ(faceList, std::vector<int>{0});
  EXPECT_EQ(edgeList, std::vector<int>{0});
  // Faces around the point of every conductor but 2, each once, in the set's order.
  std::vector<ConductorElement> others;
  f.grid.collectConductorFacesAroundPoint(others, Vec3(2, 2, 2), 2, 0.4);
  EXPECT_EQ(others, (std::vector<ConductorElement>{{1, 0}, {99, 1}, {0, 3}}));

  // Virtual net keys: the conductor's faces of every virtual net, its edges of the asked one.
  for (const auto& [element, conductor, net] :
       std::vector<std::array<int, 3>>{{5, 2, 1}, {6, 2, 0}, {4, 1, 1}, {3, 3, 1}, {2, 2, 1}}) {
    f.grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(element, conductor, net));
  }
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(8, 2, 0));
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(9, 3, 0));
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(1, 1, 1));
  faceList.clear();
  edgeList.clear();
  f.grid.collect_virtual_net_elements_of_conductor_around_point(faceList, edgeList, Vec3(2, 2, 2), 2,
                                                                1, 0.4);
  EXPECT_EQ(faceList, std::vector<int>{8});
  EXPECT_EQ(edgeList, (std::vector<int>{2, 5}));
}

TEST(VoxelNeighbourhood, BoxesStandInFrontOfTheFaces) {
  BoxGrid f;
  // An edge inside the top face's plane between two faces of the same net: the top face and
  // the front face of the box carry no net (-1 both), so both boxes stand in front of them.
  const KestGeometry::kest_Halfedge* edge = nullptr;
  for (const auto& h : f.mesh.m_halfedges) {
    const Vec3 a = h.origin->position, b = h.twin->origin->position;
    if (std::fabs(a.z - 1.2) < 1e-9 && std::fabs(b.z - 1.2) < 1e-9 && std::fabs(a.y - 0.2) < 1e-9 &&
        std::fabs(b.y - 0.2) < 1e-9)
      edge = &h;
  }
  ASSERT_NE(edge, nullptr);
  std::set<const ClearanceVoxel*> visited;
  f.grid.visitVoxelsAroundEdge(*edge, 0.0, [&](const ClearanceVoxel& v) { visited.insert(&v); });
  // Radius 0: only cells along the edge (x from 0.2 to 4.2, y 0.2, z 1.2).
  EXPECT_FALSE(visited.empty());
  EXPECT_EQ(visited.count(&f.grid.cell(2, 0, 1)), 1u);
  EXPECT_EQ(visited.count(&f.grid.cell(2, 3, 3)), 0u);

  visited.clear();
  f.grid.visitVoxelsAroundEdge(*edge, 1.5, [&](const ClearanceVoxel& v) { visited.insert(&v); });
  // Wholly behind both faces (inside the box, far from the edge): not visited.
  EXPECT_EQ(visited.count(&f.grid.cell(2, 3, 0)), 0u);
  EXPECT_EQ(visited.count(&f.grid.cell(2, 0, 2)), 1u);  // above the top face
}

TEST(VoxelNeighbourhood, DegenerateInputVisitsNothing) {
  EmptyGrid f;
  f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  for (int i = 0; i < 3; ++i)
    f.grid.voxel(5, 5, 5 + i).addEdgeElement(ClearanceVoxelData(1, 1, -1));
  // A zero-length edge has no direction: its search box is undefined.
  KestGeometry::kest_Vertex v;
  v.position = Vec3(5, 5, 5);
  KestGeometry::kest_Face face;
  face.normal = Vec3(0, 0, 1);
  KestGeometry::kest_Halfedge h, t;
  h.origin = t.origin = &v;
  h.twin = &t;
  t.twin = &h;
  h.next = &t;
  t.next = &h;
  h.face = t.face = &face;
  int visits = 0;
  f.grid.visitVoxelsAroundEdge(h, 1.0, [&](const ClearanceVoxel&) { ++visits; });
  EXPECT_EQ(visits, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::set<ConductorElement> out;
  f.grid.collectConductorEdgesAroundPoint(out, Vec3(nan, 5, 5), 0, 1.0);
  EXPECT_TRUE(out.empty());
  EXPECT_NO_THROW(f.grid.addSegment(Vec3(nan, 1, 1), Vec3(2, 2, 2), insulator(9)));
  EXPECT_TRUE(cells_with(f.grid, 9).empty());
}

namespace {

// A grid of 20 unit cells a side with `keys` edge and face keys of `conductors` conductors
// scattered over it, several in shared cells.
void scatter_keys(EmptyGrid& f, int keys, int conductors) {
  f.grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  for (int n = 0; n < keys; ++n) {
    const int i = (n * 7) % 21, j = (n * 11) % 21, k = (n * 13) % 21;
    const int c = n % conductors;
    if (n % 2 == 0) {
      f.grid.voxel(i, j, k).addEdgeElement(ClearanceVoxelData(n, c, -1));
    } else {
      f.grid.voxel(i, j, k).addFaceElement(ClearanceVoxelData(n, c, -1));
    }
  }
}

}  // namespace

TEST(VoxelNeighbourhood, IndexedConductorCellsAnswerAsTheFullVisit) {
  EmptyGrid f;
  // Keys of three conductors scattered over the grid, several in shared cells.
  scatter_keys(f, 400, 3);
  struct Case {
    const char* what;
    Vec3 centre;
    double radius;
    std::uint32_t conductor;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"middle, small", {10, 10, 10}, 2.5, 0},
      {"middle, large", {10, 10, 10}, 6.0, 1},
      {"corner of the grid", {0, 0, 0}, 4.0, 2},
      {"beyond the grid", {40, 40, 40}, 3.0, 0},
      {"range over the whole grid", {10, 10, 10}, 30.0, 1},
      {"conductor without keys", {10, 10, 10}, 6.0, 7},
      {"NaN centre", {nan, 10, 10}, 3.0, 0},
  };
  const auto query = [&](const Case& c) {
    std::vector<int> faces, edges;
    f.grid.collectConductorElementsOfConductorAroundPoint(faces, edges, c.centre, c.conductor, c.radius);
    return std::make_pair(faces, edges);
  };
  std::vector<std::pair<std::vector<int>, std::vector<int>>> visited;
  for (const Case& c : cases) visited.push_back(query(c));
  f.grid.indexConductorCells();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(query(cases[n]), visited[n]) << cases[n].what;
  }
  EXPECT_FALSE(visited[1].first.empty());
  EXPECT_FALSE(visited[1].second.empty());
  // New keys after the index: the next search sees them (the index is dropped on entry).
  f.grid.addSegment(Vec3(9.6, 9.6, 9.6), Vec3(10.4, 10.4, 10.4), ClearanceVoxelData(999, 1, -1));
  const auto after = query(cases[1]);
  EXPECT_NE(std::find(after.second.begin(), after.second.end(), 999), after.second.end());
}

TEST(VoxelGrid, CubeOutsideSlabAgreesWithEveryCorner) {
  // The test through the extreme corner gives what a test of all eight corners gives.
  const auto allCorners = [](int i, int j, int k, const Vec3& axis, double lo, double hi) {
    const double s = Vec3::dot(axis, Vec3(i, j, k));
    if (lo <= s && s <= hi) return false;
    const double f = s < lo ? lo : hi;
    const bool first = s - f >= 0.0;
    for (int c = 1; c < 8; ++c) {
      const Vec3 corner(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
      if ((Vec3::dot(axis, corner) - f > 0.0) != first) return false;
    }
    return true;
  };
  const std::vector<Vec3> axes = {Vec3(1, 0, 0),  Vec3(0, -1, 0), Vec3(0.3, -0.7, 0.2).normalized(),
                                  Vec3(-1, -1, -1).normalized(), Vec3(0.1, 0.1, -1).normalized()};
  int outside = 0;
  for (const Vec3& axis : axes) {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        for (int k = 0; k < 6; ++k) {
          for (const auto& [lo, hi] : {std::pair{1.0, 2.0}, std::pair{-3.5, -1.0}, std::pair{4.0, 4.0},
                                       std::pair{2.0, 1.0}}) {
            const bool fast = Voxelization::cubeOutsideSlab(i, j, k, axis, lo, hi);
            EXPECT_EQ(fast, allCorners(i, j, k, axis, lo, hi));
            outside += fast ? 1 : 0;
          }
        }
      }
    }
  }
  EXPECT_GT(outside, 0);
}

TEST(VoxelNeighbourhood, EntityListsHoldEachKeyOnceAsTheSetsDo) {
  // Three conductors over the faces and edges of one box: their keys span many cells, so a
  // search meets each key in several of them.
  BoxGrid f;
  std::vector<ConductorNode> nodes(3);
  for (const auto& face : f.mesh.m_faces) nodes[0].faces.push_back(&face);
  for (const auto& h : f.mesh.m_halfedges) {
    if (h.twin != nullptr && h.id < h.twin->id) nodes[0].edges.push_back({&h, true});
  }
  nodes[1] = nodes[0];
  nodes[2] = nodes[0];
  f.grid.initializeConductors(nodes, {true, true, true});
  // Keys beyond a conductor's element count and of a conductor without a node.
  f.grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(500, 2, -1));
  f.grid.voxel(2, 3, 2).addEdgeElement(ClearanceVoxelData(500, 2, -1));
  f.grid.voxel(2, 2, 2).addFaceElement(ClearanceVoxelData(7, 9, -1));
  f.grid.voxel(2, 3, 2).addFaceElement(ClearanceVoxelData(7, 9, -1));

  const auto& top = f.face_with_normal(Vec3(0, 0, 1));
  struct Case {
    const char* what;
    std::uint32_t conductor;
    double radius;
    Vec3 point;
  };
  const std::vector<Case> cases = {
      {"from the first", 0, 2.0, {2.2, 2.2, 1.2}},
      {"from the middle", 1, 1.0, {0.2, 0.2, 0.2}},
      {"from the last", 2, 3.0, {4.2, 4.2, 1.2}},
      {"from a conductor without a node", 9, 1.5, {2.5, 2.5, 2.5}},
  };
  int listedKeys = 0;
  for (const Case& c : cases) {
    for (const auto& h : f.mesh.m_halfedges) {
      if (h.face != &top) continue;
      std::set<ConductorElement> edges;
      f.grid.collectConductorEdgesAroundConductorEdge(edges, h, c.conductor, c.radius);
      std::vector<ConductorElement> listed;
      f.grid.collectConductorEdgesAroundConductorEdge(listed, h, c.conductor, c.radius);
      EXPECT_EQ(listed, std::vector<ConductorElement>(edges.begin(), edges.end())) << c.what;
      listedKeys += int(listed.size());
    }
    std::set<ConductorElement> faces;
    f.grid.collectConductorFacesAroundPoint(faces, c.point, c.conductor, c.radius);
    std::vector<ConductorElement> listed;
    f.grid.collectConductorFacesAroundPoint(listed, c.point, c.conductor, c.radius);
    EXPECT_EQ(listed, std::vector<ConductorElement>(faces.begin(), faces.end())) << c.what;
    listedKeys += int(listed.size());
  }
  EXPECT_GT(listedKeys, 0);
}

namespace {

// The cells meeting the box in front of the face side with normal n along h, tested one by
// one over the whole index range of the box.
std::set<IndexTriple> cells_in_front(const ClearanceVoxels& grid, const KestGeometry::kest_Halfedge& h,
                                     const Vec3& n, double r) {
  const Vec3 s = h.origin->position;
  const Vec3 t = h.twin->origin->position;
  const Vec3 e = h.direction();
  const Vec3 b = Vec3::cross(e, n).normalized();
  const Vec3 start = s - r * e;
  const Vec3 end = t + r * e;
  KestMath::BoundingBox corners;
  for (const Vec3& along : {start, end})
    for (const Vec3& side : {-r * b, r * b})
      for (const Vec3& front : {-0.001 * n, r * n}) corners.extend(along + side + front);
  Vec3 low(corners.xmin, corners.ymin, corners.zmin), high(corners.xmax, corners.ymax, corners.zmax);
  IndexTriple lo, hi;
  grid.indexRange(low, high, lo, hi);
  const Vec3 c1 = grid.toGrid(start - r * b - 0.001 * n);
  const Vec3 c2 = grid.toGrid(end + r * b + r * n);
  std::set<IndexTriple> out;
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) {
        bool outside = false;
        for (const Vec3& axis : {n, e, b}) {
          const double u = Vec3::dot(axis, c1), w = Vec3::dot(axis, c2);
          outside = outside || ClearanceVoxels::cubeOutsideSlab(i, j, k, axis, std::min(u, w), std::max(u, w));
        }
        if (!outside) out.insert({i, j, k});
      }
  return out;
}

}  // namespace

TEST(VoxelNeighbourhood, EdgeCollectorsTakeEveryKeyOfTheVisitedCells) {
  // Boxes of whole faces (the two boxes of an edge overlap near it) and of triangles (two
  // faces of one plane: the same box twice), with conductors of mixed nets, so that some
  // edges look behind their face. The collectors hold exactly the keys of every cell the
  // edge visit hands over, however often it hands a cell over.
  for (const auto style : {KestGeometryTest::FaceStyle::Polygons, KestGeometryTest::FaceStyle::Triangles}) {
    KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_box({0.2, 0.2, 0.2}, {4.2, 4.2, 1.2}, style)}));
    if (style == KestGeometryTest::FaceStyle::Triangles) mesh.m_faces.front().partner_key = 5;
    MeshRayScene scene;
    scene.build(mesh, true);
    ClearanceVoxels grid{mesh, scene};
    grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
    std::vector<ConductorNode> nodes(3);
    for (const auto& face : mesh.m_faces) nodes[0].faces.push_back(&face);
    for (const auto& h : mesh.m_halfedges) {
      if (h.twin != nullptr && h.id < h.twin->id) nodes[0].edges.push_back({&h, true});
    }
    nodes[1] = nodes[0];
    nodes[2] = nodes[0];
    grid.initializeConductors(nodes, {true, true, true});
    int compared = 0;
    for (const auto& h : mesh.m_halfedges) {
      if (h.twin == nullptr) continue;
      for (const std::uint32_t c : {0u, 1u}) {
        for (const double r : {0.0, 0.7, 2.5}) {
          std::set<ConductorElement> edges, faces;
          grid.visitVoxelsAroundEdge(h, r, [&](const ClearanceVoxel& v) {
            for (const auto& e : v.conductorEdges)
              if (e.conductor > c) edges.insert(e);
            for (const auto& e : v.conductorFaces)
              if (e.conductor != c) faces.insert(e);
          });
          // The cells of both boxes, each tested on its own, hold the same keys.
          const KestGeometry::kest_Face& other = *h.twin->face;
          std::set<IndexTriple> cells = cells_in_front(grid, h, h.face->normal, r);
          const auto more = cells_in_front(
              grid, h, h.face->net_index() == other.net_index() ? other.normal : -h.face->normal, r);
          cells.insert(more.begin(), more.end());
          std::set<ConductorElement> cellEdges, cellFaces;
          for (const IndexTriple& x : cells) {
            for (const auto& e : grid.cell(x[0], x[1], x[2]).conductorEdges)
              if (e.conductor > c) cellEdges.insert(e);
            for (const auto& e : grid.cell(x[0], x[1], x[2]).conductorFaces)
              if (e.conductor != c) cellFaces.insert(e);
          }
          EXPECT_EQ(cellEdges, edges) << h.id << " " << c << " " << r;
          EXPECT_EQ(cellFaces, faces) << h.id << " " << c << " " << r;
          std::set<ConductorElement> edgeSet, faceSet;
          grid.collectConductorEdgesAroundConductorEdge(edgeSet, h, c, r);
          grid.collectConductorFacesAroundConductorEdge(faceSet, h, c, r);
          std::vector<ConductorElement> edgeList, faceList;
          grid.collectConductorEdgesAroundConductorEdge(edgeList, h, c, r);
          grid.collectConductorFacesAroundConductorEdge(faceList, h, c, r);
          EXPECT_EQ(edgeSet, edges) << h.id << " " << c << " " << r;
          EXPECT_EQ(faceSet, faces) << h.id << " " << c << " " << r;
          EXPECT_EQ(edgeList, std::vector<ConductorElement>(edges.begin(), edges.end()));
          EXPECT_EQ(faceList, std::vector<ConductorElement>(faces.begin(), faces.end()));
          // Only the listed conductors' faces, in the same order.
          for (const std::vector<std::uint32_t>& among :
               {std::vector<std::uint32_t>{}, {1}, {2}, {0, 2}, {0, 1, 2}}) {
            std::vector<ConductorElement> listed, expected;
            grid.collectConductorFacesAroundConductorEdge(listed, h, c, r, among);
            for (const ConductorElement& e : faces) {
              if (std::find(among.begin(), among.end(), e.conductor) != among.end()) expected.push_back(e);
            }
            EXPECT_EQ(listed, expected) << h.id << " " << c << " " << r << " among " << among.size();
          }
          compared += int(edges.size() + faces.size());
        }
      }
    }
    EXPECT_GT(compared, 0);
  }
}

TEST(VoxelNeighbourhood, InsulatorEdgesAroundAnEdgeAscendingOnceEach) {
  // Every edge of a slab entered as an insulator edge: around each edge, in front of both of
  // its faces, the collector replaces its list with the keys of the cells there, ascending
  // and each once, though neighbouring cells and both sides hold the same edges.
  KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_box({0.2, 0.2, 0.2}, {4.2, 4.2, 1.2})}));
  MeshRayScene scene;
  scene.build(mesh, true);
  ClearanceVoxels grid{mesh, scene};
  grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  for (const auto& h : mesh.m_halfedges) {
    if (h.twin != nullptr && h.id < h.twin->id) grid.addEdge(h, insulator(h.id));
  }
  std::size_t compared = 0, shared = 0;
  for (const auto& h : mesh.m_halfedges) {
    if (h.twin == nullptr) continue;
    for (const double r : {0.0, 0.7, 2.5}) {
      std::set<IndexTriple> cells = cells_in_front(grid, h, h.face->normal, r);
      const auto more = cells_in_front(grid, h, h.twin->face->normal, r);
      cells.insert(more.begin(), more.end());
      std::set<int> keys;
      std::size_t entries = 0;
      for (const IndexTriple& x : cells) {
        for (const int e : grid.cell(x[0], x[1], x[2]).insulatorEdges) {
          keys.insert(e);
          ++entries;
        }
      }
      std::vector<int> list = {-7, 99};  // left from an earlier walk
      grid.collectInsulatorEdgesAroundEdge(list, h, r);
      EXPECT_EQ(list, std::vector<int>(keys.begin(), keys.end())) << h.id << " " << r;
      compared += keys.size();
      shared += entries > keys.size() ? 1 : 0;
    }
  }
  EXPECT_GT(compared, 0u);
  EXPECT_GT(shared, 0u);  // the cells hold some edge more than once
}

TEST(VoxelNeighbourhood, DistinctConductorElementsAroundAPoint) {
  // Two conductors over one box; the distinct lists equal the per-cell lists sorted and
  // thinned, before and after the conductor cell index, with keys outside the numbering too.
  BoxGrid f;
  std::vector<ConductorNode> nodes(2);
  for (const auto& face : f.mesh.m_faces) nodes[0].faces.push_back(&face);
  for (const auto& h : f.mesh.m_halfedges) {
    if (h.twin != nullptr && h.id < h.twin->id) nodes[0].edges.push_back({&h, true});
  }
  nodes[1] = nodes[0];
  f.grid.initializeConductors(nodes, {true, true});
  f.grid.voxel(2, 2, 1).addEdgeElement(ClearanceVoxelData(300, 1, -1));
  f.grid.voxel(2, 3, 1).addEdgeElement(ClearanceVoxelData(300, 1, -1));
  f.grid.voxel(2, 2, 1).addFaceElement(ClearanceVoxelData(5, 4, -1));
  struct Case {
    const char* what;
    Vec3 centre;
    double radius;
    std::uint32_t conductor;
  };
  const std::vector<Case> cases = {
      {"corner of the box", {0.2, 0.2, 0.2}, 1.0, 0},
      {"over the top", {2.2, 2.2, 1.5}, 2.0, 1},
      {"everything", {2.2, 2.2, 0.7}, 6.0, 0},
      {"a conductor without a node", {2.2, 2.2, 1.2}, 1.0, 4},
      {"far away", {15, 15, 15}, 1.0, 0},
      {"partly beside the grid", {-0.5, 2.2, 0.7}, 1.0, 1},
      {"a point without radius", {2.2, 2.2, 0.7}, 0.0, 1},
  };
  const auto check = [&](const char* stage) {
    for (const Case& c : cases) {
      std::vector<int> faces, edges;
      f.grid.collectConductorElementsOfConductorAroundPoint(faces, edges, c.centre, c.conductor, c.radius);
      for (std::vector<int>* list : {&faces, &edges}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
      }
      std::vector<int> distinctFaces{99}, distinctEdges{99};
      f.grid.collectDistinctConductorElementsAroundPoint(distinctFaces, distinctEdges, c.centre, c.conductor,
                                                         c.radius);
      EXPECT_EQ(distinctFaces, faces) << stage << ": " << c.what;
      EXPECT_EQ(distinctEdges, edges) << stage << ": " << c.what;
    }
  };
  check("scanned");
  f.grid.indexConductorCells();
  check("indexed");
  std::vector<int> faces, edges;
  f.grid.collectDistinctConductorElementsAroundPoint(faces, edges, Vec3(2.2, 2.2, 0.7), 1, 6.0);
  EXPECT_EQ(faces.size(), f.mesh.m_faces.size());
  EXPECT_NE(std::find(edges.begin(), edges.end(), 300), edges.end());
}

TEST(VoxelNeighbourhood, ListedConductorsKeepTheFullSearchKeysInItsOrder) {
  // Two boxes apart, a conductor for each and one over both: the searches limited to a list
  // of conductors give the full searches' keys of those conductors, in their order, before
  // the element cells are indexed, with the index, and again once an entry has made it stale.
  KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box({0.2, 0.2, 0.2}, {3.2, 2.2, 1.2}, KestGeometryTest::FaceStyle::Polygons),
       KestGeometryTest::make_box({4.1, 0.7, 0.4}, {6.3, 3.9, 2.6}, KestGeometryTest::FaceStyle::Polygons)}));
  MeshRayScene scene;
  scene.build(mesh, true);
  ClearanceVoxels grid{mesh, scene};
  grid.initialize(box({0, 0, 0}, {10, 10, 10}), 20);
  std::vector<ConductorNode> nodes(3);
  const auto second = [](const KestGeometry::kest_Halfedge& h) { return h.origin->position.x > 3.5; };
  for (const auto& face : mesh.m_faces) {
    nodes[second(*face.halfedge) ? 1 : 0].faces.push_back(&face);
    nodes[2].faces.push_back(&face);
  }
  for (const auto& h : mesh.m_halfedges) {
    if (h.twin == nullptr || h.id > h.twin->id) continue;
    nodes[second(h) ? 1 : 0].edges.push_back({&h, true});
    nodes[2].edges.push_back({&h, true});
  }
  grid.initializeConductors(nodes, {true, true, true});

  const std::vector<std::vector<std::uint32_t>> lists = {{}, {1}, {2}, {0, 1, 2}, {1, 2, 9}};
  const auto filtered = [](std::vector<ConductorElement> keys, const std::vector<std::uint32_t>& among) {
    std::erase_if(keys, [&](const ConductorElement& e) {
      return std::find(among.begin(), among.end(), e.conductor) == among.end();
    });
    return keys;
  };
  int listed = 0;
  const auto compare = [&](const char* stage) {
    for (const auto& h : mesh.m_halfedges) {
      if (h.twin == nullptr) continue;
      for (const std::uint32_t c : {0u, 1u}) {
        for (const double r : {0.0, 0.7, 2.5}) {
          std::vector<ConductorElement> all;
          grid.collectConductorEdgesAroundConductorEdge(all, h, c, r);
          for (const auto& among : lists) {
            std::vector<ConductorElement> keys;
            grid.collectConductorEdgesAroundConductorEdge(keys, h, c, r, among);
            EXPECT_EQ(keys, filtered(all, among)) << stage << " edge " << h.id << " " << c << " " << r;
            listed += int(keys.size());
          }
        }
      }
    }
    for (const Vec3& point : {Vec3(2.2, 1.2, 1.3), Vec3(3.6, 2.0, 0.9), Vec3(6.0, 3.0, 3.0), Vec3(9.5, 9.5, 9.5)}) {
      for (const std::uint32_t c : {0u, 1u, 2u}) {
        for (const double r : {0.3, 1.2, 4.0}) {
          std::vector<ConductorElement> all;
          grid.collectConductorFacesAroundPoint(all, point, c, r);
          for (const auto& among : lists) {
            std::vector<ConductorElement> keys;
            grid.collectConductorFacesAroundPoint(keys, point, c, r, among);
            EXPECT_EQ(keys, filtered(all, among)) << stage << " point " << c << " " << r;
            listed += int(keys.size());
          }
        }
      }
    }
  };
  compare("before the index");
  EXPECT_TRUE(grid.indexConductorElementCells());
  compare("indexed");
  // An entry makes the index stale: the searches read the cells again.
  grid.addEdge(*nodes[0].edges.front().halfedge, ClearanceVoxelData(1, 1, -1));
  compare("after an entry");
  EXPECT_TRUE(grid.indexConductorElementCells());
  compare("indexed again");
  // A key beyond its conductor's element count leaves the grid without an index.
  grid.voxel(2, 2, 2).addEdgeElement(ClearanceVoxelData(500, 2, -1));
  EXPECT_FALSE(grid.indexConductorElementCells());
  compare("with a key outside the numbering");
  EXPECT_GT(listed, 0);
}

namespace {

// One conductor node per part: its faces, and each of its twinned edges once (from the lower id).
std::vector<ConductorNode> nodes_by_part(const KestGeometry::KestMesh& mesh, std::size_t parts) {
  std::vector<ConductorNode> nodes(parts);
  for (const auto& face : mesh.m_faces) nodes[std::size_t(face.part)].faces.push_back(&face);
  for (const auto& h : mesh.m_halfedges) {
    if (h.twin != nullptr && h.id < h.twin->id) nodes[std::size_t(h.face->part)].edges.push_back({&h, true});
  }
  return nodes;
}

}  // namespace

TEST(VoxelNeighbourhood, IndexedEdgeSearchMatchesPlainVisitAroundEachKindOfEdge) {
  // On a grid of unit cells with borders at x.5: a box whose edges run along cell borders, a
  // long bar across many cells, a small box inside one cell and a box far from the others.
  // The indexed search of every edge gives the keys a plain visit of the cells around it
  // finds, in set order, search after search and again on a grid of another size.
  const std::vector<KestGeometryTest::TestSolid> solids = {
      KestGeometryTest::make_box({2.5, 2.5, 2.5}, {3.5, 3.5, 3.5}, KestGeometryTest::FaceStyle::Polygons),
      KestGeometryTest::make_box({1.2, 4.8, 1.2}, {18.7, 5.3, 1.8}, KestGeometryTest::FaceStyle::Polygons),
      KestGeometryTest::make_box({4.1, 3.6, 4.1}, {4.3, 3.8, 4.3}, KestGeometryTest::FaceStyle::Polygons),
      KestGeometryTest::make_box({16.0, 16.0, 16.0}, {17.0, 17.0, 17.0}, KestGeometryTest::FaceStyle::Polygons)};
  KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh(solids));
  MeshRayScene scene;
  scene.build(mesh, true);
  std::vector<ConductorNode> nodes = nodes_by_part(mesh, solids.size());
  const std::vector<std::uint32_t> everyone = {0, 1, 2, 3};
  const std::vector<std::vector<std::uint32_t>> lists = {everyone, {1, 3}, {}};
  struct Case {
    const char* what;
    std::uint32_t conductor;
    double radius;
    bool someFound;  // whether some edge of the conductor finds keys
  };
  const Case cases[] = {
      // The corner (3.5, 3.5, 3.5) touches the cell of the small box across the border.
      {"along cell borders", 0, 0.0, true},   {"along cell borders", 0, 1.0, true},
      {"across many cells", 1, 0.2, false},   {"across many cells", 1, 3.0, true},
      {"inside one cell", 2, 1.5, false},     {"inside one cell", 2, 20.0, true},
      {"far from the others", 3, 2.0, false}, {"lowest conductor, wide", 0, 30.0, true}};
  const auto check = [&](ClearanceVoxels& grid, const char* stage) {
    for (const Case& c : cases) {
      std::size_t found = 0;
      for (const ConductorEdge& e : nodes[c.conductor].edges) {
        std::set<ConductorElement> plain;
        grid.visitVoxelsAroundEdge(*e.halfedge, c.radius, [&](const ClearanceVoxel& v) {
          for (const ConductorElement& key : v.conductorEdges) {
            if (key.conductor > c.conductor) plain.insert(key);
          }
        });
        for (const auto& among : lists) {
          std::vector<ConductorElement> expected;
          for (const ConductorElement& key : plain) {
            if (std::find(among.begin(), among.end(), key.conductor) != among.end()) expected.push_back(key);
          }
          // Twice: the second search must not see the first one's cells.
          for (int round = 0; round < 2; ++round) {
            std::vector<ConductorElement> keys;
            grid.collectConductorEdgesAroundConductorEdge(keys, *e.halfedge, c.conductor, c.radius, among);
            EXPECT_EQ(keys, expected) << stage << ", " << c.what << ", r " << c.radius << ", edge "
                                      << e.halfedge->id << ", round " << round;
          }
        }
        found += plain.size();
      }
      EXPECT_EQ(found > 0, c.someFound) << stage << ", " << c.what << ", r " << c.radius;
    }
  };
  ClearanceVoxels grid{mesh, scene};
  grid.initialize(box({0, 0, 0}, {20, 20, 20}), 20);
  ASSERT_EQ(grid.voxelSize(), 1.0);
  grid.initializeConductors(nodes, {true, true, true, true});
  ASSERT_TRUE(grid.indexConductorElementCells());
  check(grid, "unit cells");
  // Fewer, larger cells on the same thread: the marks left by the finer grid count for nothing.
  ClearanceVoxels coarse{mesh, scene};
  coarse.initialize(box({0, 0, 0}, {20, 20, 20}), 7);
  coarse.initializeConductors(nodes, {true, true, true, true});
  ASSERT_TRUE(coarse.indexConductorElementCells());
  check(coarse, "coarse cells");
  check(grid, "unit cells again");
}

TEST(VoxelNeighbourhood, EntryAndElementIndexSameWithOneAndSeveralThreads) {
  // 100 boxes, one conductor each: the entry finds the conductors' cells and the element
  // cells are indexed by several threads at once. Every cell holds what one thread leaves, in
  // the same order, and the indexed searches give the scan's keys.
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i)
      solids.push_back(KestGeometryTest::make_box({0.9 * i, 0.9 * j, 0.1 * (i % 3)},
                                                  {0.9 * i + 0.5, 0.9 * j + 0.6, 0.7 + 0.1 * (j % 2)},
                                                  KestGeometryTest::FaceStyle::Polygons));
  KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh(solids));
  MeshRayScene scene;
  scene.build(mesh, true);
  std::vector<ConductorNode> nodes = nodes_by_part(mesh, solids.size());
  const std::vector<bool> selected(nodes.size(), true);
  struct Built {
    std::unique_ptr<ClearanceVoxels> grid;
    bool indexed = false;
  };
  const int before = omp_get_max_threads();
  const auto build = [&](int threads) {
    omp_set_num_threads(threads);
    Built b{std::make_unique<ClearanceVoxels>(mesh, scene)};
    b.grid->initialize(box({-0.5, -0.5, -0.5}, {9.5, 9.5, 1.5}), 30);
    b.grid->initializeConductors(nodes, selected);
    b.indexed = b.grid->indexConductorElementCells();
    omp_set_num_threads(before);
    return b;
  };
  const Built one = build(1);
  const Built eight = build(8);
  ASSERT_TRUE(one.indexed);
  ASSERT_TRUE(eight.indexed);
  const auto keys = [](const auto& set) { return std::vector(set.begin(), set.end()); };
  const auto& counts = one.grid->counts();
  // The cells are filled in parts, several per thread: every thread count leaves the same keys.
  const auto sameCells = [&](const Built& other, int threads) {
    std::size_t entered = 0;
    EXPECT_EQ(counts, other.grid->counts()) << threads << " threads";
    if (counts != other.grid->counts()) return entered;
    for (int i = 0; i < int(counts[0]); ++i)
      for (int j = 0; j < int(counts[1]); ++j)
        for (int k = 0; k < int(counts[2]); ++k) {
          const ClearanceVoxel& a = one.grid->cell(i, j, k);
          const ClearanceVoxel& b = other.grid->cell(i, j, k);
          entered += a.conductorEdges.size() + a.conductorFaces.size();
          EXPECT_TRUE(keys(a.conductorEdges) == keys(b.conductorEdges)) << threads << ": " << i << " " << j << " " << k;
          EXPECT_TRUE(keys(a.conductorFaces) == keys(b.conductorFaces)) << threads << ": " << i << " " << j << " " << k;
        }
    return entered;
  };
  for (const int threads : {2, 4}) sameCells(build(threads), threads);
  EXPECT_GT(sameCells(eight, 8), 1024u);

  // The indexed searches of the grid built with eight threads against its full scans.
  std::vector<std::uint32_t> everyone(nodes.size());
  for (std::uint32_t c = 0; c < everyone.size(); ++c) everyone[c] = c;
  const std::vector<std::vector<std::uint32_t>> lists = {{0, 1, 10, 11}, {44, 45, 54, 99}, everyone};
  const auto filtered = [](std::vector<ConductorElement> all, const std::vector<std::uint32_t>& among) {
    std::erase_if(all, [&](const ConductorElement& e) {
      return !std::binary_search(among.begin(), among.end(), e.conductor);
    });
    return all;
  };
  int listed = 0;
  for (const std::uint32_t c : {0u, 11u, 45u, 99u}) {
    for (const ConductorEdge& e : nodes[c].edges) {
      std::vector<ConductorElement> all;
      eight.grid->collectConductorEdgesAroundConductorEdge(all, *e.halfedge, c, 1.0);
      for (const auto& among : lists) {
        std::vector<ConductorElement> found;
        eight.grid->collectConductorEdgesAroundConductorEdge(found, *e.halfedge, c, 1.0, among);
        EXPECT_EQ(found, filtered(all, among)) << c << " edge " << e.halfedge->id;
        listed += int(found.size());
      }
    }
    for (const KestGeometry::kest_Vertex* v : {nodes[c].faces.front()->halfedge->origin}) {
      std::vector<ConductorElement> all;
      eight.grid->collectConductorFacesAroundPoint(all, v->position, c, 1.0);
      for (const auto& among : lists) {
        std::vector<ConductorElement> found;
        eight.grid->collectConductorFacesAroundPoint(found, v->position, c, 1.0, among);
        EXPECT_EQ(found, filtered(all, among)) << c << " point";
        listed += int(found.size());
      }
    }
  }
  EXPECT_GT(listed, 0);
}

TEST(VoxelNeighbourhood, ConductorCellIndexSameWithOneAndSeveralThreads) {
  // 100 conductors in a grid of many cells: the cells are shared out between the threads in
  // runs, so a conductor's cells come from several threads. The indexed searches of every
  // thread count give what the full visit of the cells gives.
  EmptyGrid f;
  scatter_keys(f, 3000, 100);
  struct Query {
    Vec3 centre;
    double radius;
    std::uint32_t conductor;
  };
  std::vector<Query> queries;
  for (const std::uint32_t c : {0u, 1u, 37u, 99u, 150u})
    for (const Vec3& centre : {Vec3(10, 10, 10), Vec3(0, 0, 0), Vec3(3, 17, 9)})
      for (const double r : {2.5, 6.0, 30.0}) queries.push_back({centre, r, c});
  using Found = std::pair<std::vector<int>, std::vector<int>>;
  const auto answers = [&] {
    std::vector<Found> all;
    for (const Query& q : queries) {
      Found found;
      f.grid.collectConductorElementsOfConductorAroundPoint(found.first, found.second, q.centre, q.conductor, q.radius);
      all.push_back(found);
    }
    return all;
  };
  const std::vector<Found> visited = answers();
  const int before = omp_get_max_threads();
  for (const int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    f.grid.indexConductorCells();
    omp_set_num_threads(before);
    EXPECT_EQ(answers(), visited) << threads << " threads";
  }
  std::size_t listed = 0;
  for (const Found& found : visited) listed += found.first.size() + found.second.size();
  EXPECT_GT(listed, 100u);
}

TEST(VoxelNeighbourhood, IndexedFaceSearchMatchesTheScanOnSlantedAndAlignedFaces) {
  // An octahedron, whose slanted faces meet a thin band of the cells their box spans, beside a
  // box, whose faces fill theirs: with the element cells indexed, the face searches limited to
  // a list of conductors give the keys the scan gives, at points inside, between and around
  // both, over radii from below a cell to beyond the grid.
  KestGeometry::KestMesh mesh(KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_octahedron(),
       KestGeometryTest::make_box({1.6, -0.7, -0.4}, {2.9, 0.8, 1.3}, KestGeometryTest::FaceStyle::Polygons)}));
  MeshRayScene scene;
  scene.build(mesh, true);
  ClearanceVoxels grid{mesh, scene};
  grid.initialize(box({-1.5, -1.5, -1.5}, {3.5, 1.5, 1.5}), 40);
  std::vector<ConductorNode> nodes(3);
  const auto second = [](const KestGeometry::kest_Face& f) { return f.halfedge->origin->position.x > 1.5; };
  for (const auto& face : mesh.m_faces) {
    nodes[second(face) ? 1 : 0].faces.push_back(&face);
    nodes[2].faces.push_back(&face);
  }
  grid.initializeConductors(nodes, {true, true, true});
  ASSERT_TRUE(grid.indexConductorElementCells());

  const std::vector<std::vector<std::uint32_t>> lists = {{0}, {1}, {0, 1, 2}};
  const std::vector<Vec3> points = {Vec3(0, 0, 0),       Vec3(0.4, 0.3, 0.2),  Vec3(0.55, 0.55, 0.55),
                                    Vec3(-0.9, 0.6, -0.4), Vec3(1.3, 0.1, 0.3),  Vec3(2.2, 0.0, 0.5),
                                    Vec3(3.2, 1.1, 1.4),  Vec3(-1.4, -1.4, 1.4)};
  int listed = 0;
  for (const Vec3& point : points) {
    for (const std::uint32_t c : {0u, 1u, 2u}) {
      for (const double r : {0.05, 0.2, 0.45, 1.0, 6.0}) {
        std::vector<ConductorElement> all;
        grid.collectConductorFacesAroundPoint(all, point, c, r);
        for (const auto& among : lists) {
          std::vector<ConductorElement> expected = all;
          std::erase_if(expected, [&](const ConductorElement& e) {
            return std::find(among.begin(), among.end(), e.conductor) == among.end();
          });
          std::vector<ConductorElement> keys;
          grid.collectConductorFacesAroundPoint(keys, point, c, r, among);
          EXPECT_EQ(keys, expected) << "point " << point.x << " " << point.y << " " << point.z << ", conductor "
                                    << c << ", radius " << r;
          listed += int(keys.size());
        }
      }
    }
  }
  EXPECT_GT(listed, 0);
}
