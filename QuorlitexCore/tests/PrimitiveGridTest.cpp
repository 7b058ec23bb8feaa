#include "QuorlitexCore/src/Meta/PrimitiveGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Meta/PairDistances.h"

#include "QuorlitexCore/tests/ElementMeshFixture.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::make_box;
using QuorlitexCore::Meta::PrimitiveGrid;
using QuorlitexCoreTest::ElementMesh;

struct GridCase {
  const char* name;
  Vec3 low;
  Vec3 high;
  double length;  // cell edge
  int cells[3];
};

TEST(PrimitiveGridTest, CellGeometryFollowsGrownMeshBox) {
  const GridCase cases[] = {
      // 20 per axis after growing: l = 1, extents 21, then 22 cells.
      {"cube", Vec3(-9.99, -9.99, -9.99), Vec3(9.99, 9.99, 9.99), 1.0, {22, 22, 22}},
      // Flat in z still has a positive extent (0.02 after growing).
      {"flat", Vec3(0, 0, 0), Vec3(10, 10, 0), std::cbrt(10.02 * 10.02 * 0.02 / 8000), {0, 0, 0}},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh({make_box(c.low, c.high)});
    if (c.high.z == c.low.z) {
      // A flat box cannot be made as a solid: narrow the mesh box only.
      mesh.m_bounding_box.zmin = mesh.m_bounding_box.zmax = 0.0;
    }
    ElementMesh m(std::move(mesh));
    PrimitiveGrid grid(m.mesh, m.scene, m.elements);
    grid.build(true);
    ASSERT_TRUE(grid.is_built());
    EXPECT_NEAR(grid.cell_length(), c.length, 1e-12);
    for (int axis = 0; axis < 3; ++axis) {
      const double grown = (axis == 2 ? c.high.z - c.low.z : (axis == 0 ? c.high.x - c.low.x : c.high.y - c.low.y)) + 0.02;
      const int expected = c.cells[axis] != 0 ? c.cells[axis]
                                              : static_cast<int>(std::trunc((grown + c.length) / c.length)) + 1;
      EXPECT_EQ(grid.count(axis), expected) << "axis " << axis;
      EXPECT_NEAR(grid.extents()[axis], expected * grid.cell_length(), 1e-9);
    }
    if (c.cells[0] == 22) {
      EXPECT_NEAR(grid.origin().x, -10.5, 1e-9);
    }
  }
}

TEST(PrimitiveGridTest, MeshWithoutGeometryBuildsNoGrid) {
  KestGeometry::KestMesh mesh(80);
  KestElectrics::MeshRayScene scene;
  std::vector<KestElectrics::ConductiveElement> elements;
  PrimitiveGrid grid(mesh, scene, elements);
  grid.build(true);
  EXPECT_FALSE(grid.is_built());
  EXPECT_TRUE(grid.faces_near_point(Vec3(0, 0, 0), 0, 1.0).empty());
}

TEST(PrimitiveGridTest, CellSeparationAlongAxis) {
  struct Case {
    Vec3 u;
    double lo, hi;
    bool separated;
  } cases[] = {
      {Vec3(1, 0, 0), 2.5, 4.0, true},    // cell 0..1 wholly below
      {Vec3(1, 0, 0), 0.5, 4.0, false},   // overlaps
      {Vec3(1, 0, 0), 1.0, 4.0, true},    // meeting only the far face counts as outside
      {Vec3(1, 0, 0), -3.0, -0.5, true},  // wholly above
      {Vec3(1, 0, 0), -3.0, 0.0, false},  // touches at its own corner
      // Along the diagonal the cell spans 0..1.414.
      {Vec3(1, 1, 0).normalized(), 1.42, 3.0, true},
      {Vec3(1, 1, 0).normalized(), 1.4, 3.0, false},
      {Vec3(0, 0, 1), 0.2, 0.8, false},  // interval inside the cell: its corner lies below
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrimitiveGrid::is_cell_separated(0, 0, 0, c.u, c.lo, c.hi), c.separated)
        << c.u.x << " " << c.u.y << " " << c.lo << ".." << c.hi;
  }
}

// The separation test answers as the test of every corner by itself, for cells far from the
// origin, axes of every direction and intervals ending at, just beside and clear of the
// corners' projections.
TEST(PrimitiveGridTest, CellSeparationAsEveryCornerTestedAlone) {
  const auto by_corners = [](int a, int b, int c, const Vec3& u, double lo, double hi) {
    const auto project = [&](int q) {
      return Vec3::dot(u, Vec3(a + (q & 1), b + ((q >> 1) & 1), c + (q >> 2)));
    };
    const double t = project(0);
    if (lo <= t && t <= hi) return false;
    const double f = t < lo ? lo : hi;
    const bool first = t - f >= 0;
    for (int q = 1; q < 8; ++q) {
      if ((project(q) - f > 0) != first) return false;
    }
    return true;
  };
  std::uint64_t seed = 0x853c49e6748fea9bull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  int separated = 0;
  int apart = 0;
  for (int k = 0; k < 40000; ++k) {
    const int a = static_cast<int>(200 * next());
    const int b = static_cast<int>(200 * next());
    const int c = static_cast<int>(20 * next());
    Vec3 u(next() - 0.5, next() - 0.5, next() - 0.5);
    if (k % 5 == 0) u = Vec3(k % 3 == 0 ? 1.0 : 0.0, k % 3 == 1 ? -1.0 : 0.0, k % 3 == 2 ? 1.0 : 0.0);
    if (u.length() < 1e-3) continue;
    u.normalize();
    // An end at a corner's projection, beside it by a few rounding steps, or anywhere near.
    const double end = Vec3::dot(u, Vec3(a + (k & 1), b + ((k >> 1) & 1), c + ((k >> 2) & 1)));
    const double nudge = (k % 4 == 0) ? 0.0 : (k % 4 == 1 ? 1e-12 : (k % 4 == 2 ? -1e-12 : 3 * (next() - 0.5)));
    const double width = 4 * next();
    const double lo = k % 2 == 0 ? end + nudge : end + nudge - width;
    const double hi = k % 2 == 0 ? end + nudge + width : end + nudge;
    const bool expected = by_corners(a, b, c, u, lo, hi);
    ASSERT_EQ(PrimitiveGrid::is_cell_separated(a, b, c, u, lo, hi), expected)
        << k << ": cell " << a << " " << b << " " << c << ", " << lo << ".." << hi;
    (expected ? separated : apart) += 1;
  }
  EXPECT_GT(separated, 2000);
  EXPECT_GT(apart, 5000);
}

class TwoBoxGridTest : public ::testing::Test {
 protected:
  // Element 0 the big box, element 1 a small box whose corners lie on cell boundaries.
  TwoBoxGridTest()
      : m({make_box(Vec3(-9.99, -9.99, -9.99), Vec3(9.99, 9.99, 9.99)),
           make_box(Vec3(-2.5, -2.5, -2.5), Vec3(-0.5, -0.5, -0.5))}),
        grid(m.mesh, m.scene, m.elements) {
    grid.build(true);
  }
  ElementMesh m;
  PrimitiveGrid grid;
};

TEST_F(TwoBoxGridTest, EdgeInCellBoundaryPlaneEntersHigherSideOnly) {
  ASSERT_NEAR(grid.origin().y, -10.5, 1e-12);
  // The small box's edge along x at y = z = -0.5 lies in the planes gy = gz = 10.
  const KestGeometry::kest_Halfedge* edge = nullptr;
  for (const KestGeometry::kest_Halfedge& h : m.mesh.m_halfedges) {
    const Vec3& a = h.origin->position;
    const Vec3& b = h.twin->origin->position;
    if (h.face->partner_key == 1 && a.y == -0.5 && b.y == -0.5 && a.z == -0.5 && b.z == -0.5 &&
        a.x != b.x) {
      edge = &h;
      break;
    }
  }
  ASSERT_NE(edge, nullptr);
  const int id = std::min(edge->id, edge->twin->id);
  int found = 0;
  for (int a = 0; a < grid.count(0); ++a) {
    for (int b = 0; b < grid.count(1); ++b) {
      for (int c = 0; c < grid.count(2); ++c) {
        for (const PrimitiveGrid::EdgeEntry& e : grid.cell(a, b, c).edges) {
          if (e.halfedge != edge->id && e.halfedge != edge->twin->id) continue;
          ++found;
          EXPECT_EQ(b, 10);
          EXPECT_EQ(c, 10);
          EXPECT_EQ(e.element, 1);
        }
      }
    }
  }
  EXPECT_GT(found, 0) << id;
}

TEST_F(TwoBoxGridTest, QueriesSkipOwnElementAndClampAtBorder) {
  // Near the big box's corner the cube of cells is clamped to the grid.
  const auto near_corner = grid.faces_near_point(Vec3(-9.99, -9.99, -9.99), 1, 1.01);
  EXPECT_FALSE(near_corner.empty());
  for (const auto& f : near_corner) EXPECT_EQ(f.element, 0);
  EXPECT_TRUE(grid.faces_near_point(Vec3(-9.99, -9.99, -9.99), 0, 1.01).empty());
  // Faces of the small box show up near its corner for the other element only.
  const auto small = grid.faces_near_point(Vec3(-0.5, -0.5, -0.5), 0, 0.1);
  EXPECT_FALSE(small.empty());
  for (const auto& f : small) {
    EXPECT_EQ(f.element, 1);
    EXPECT_EQ(f.surface_type, KestGeometry::Plane);
  }
  // Edge queries: faces of other elements, edges of higher elements only.
  const KestGeometry::kest_Halfedge* small_edge = nullptr;
  for (const KestGeometry::kest_Halfedge& h : m.mesh.m_halfedges) {
    if (h.face->partner_key == 1) {
      small_edge = &h;
      break;
    }
  }
  ASSERT_NE(small_edge, nullptr);
  EXPECT_TRUE(grid.edges_near_edge(*small_edge, 1, 1.01).empty());
  for (const auto& f : grid.faces_near_edge(*small_edge, 1, 1.01)) EXPECT_EQ(f.element, 0);
}

// Cells are read in order by every query: each lists its entries ascending by id, one per id,
// the first inserted (element 0's face and edge entries come before element 1's).
TEST(PrimitiveGridTest, CellsListTheirEntriesAscendingOncePerId) {
  // Three boxes listed out of id order against the cells they share: the second one lies
  // between the others, so cells hold entries of several elements inserted unsorted.
  ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(4, 4, 1)), make_box(Vec3(1, 1, 1.02), Vec3(3, 3, 2)),
                 make_box(Vec3(0.5, 0.5, -1.5), Vec3(3.5, 3.5, -0.03))});
  // Element numbers from the far box down, so that a cell is filled against id order.
  for (KestGeometry::kest_Face& f : m.mesh.m_faces) f.partner_key = 2 - f.component;
  std::reverse(m.elements.begin(), m.elements.end());
  for (const bool all_faces : {true, false}) {
    SCOPED_TRACE(all_faces ? "all faces" : "plane faces");
    PrimitiveGrid grid(m.mesh, m.scene, m.elements);
    grid.build(all_faces);
    ASSERT_TRUE(grid.is_built());
    int shared = 0;
    for (int a = 0; a < grid.count(0); ++a) {
      for (int b = 0; b < grid.count(1); ++b) {
        for (int c = 0; c < grid.count(2); ++c) {
          const PrimitiveGrid::Cell& cell = grid.cell(a, b, c);
          for (std::size_t k = 1; k < cell.edges.size(); ++k) {
            ASSERT_LT(cell.edges[k - 1].halfedge, cell.edges[k].halfedge) << a << " " << b << " " << c;
          }
          for (std::size_t k = 1; k < cell.faces.size(); ++k) {
            ASSERT_LT(cell.faces[k - 1].face, cell.faces[k].face) << a << " " << b << " " << c;
          }
          bool several = false;
          for (const auto& e : cell.edges) several |= e.element != cell.edges.front().element;
          for (const auto& f : cell.faces) several |= f.element != cell.faces.front().element;
          shared += several ? 1 : 0;
        }
      }
    }
    EXPECT_GT(shared, 0);
  }
}

// The gathering queries answer what the ascending ones answer, each id once, with one
// first-met record reused over every query of a thread: nothing met in one query is missing
// from the next. Three boxes close enough that queries meet entries in several cells.
TEST(PrimitiveGridTest, GatheredAnswersHoldTheSortedAnswersOnce) {
  ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(4, 4, 1)), make_box(Vec3(1, 1, 1.02), Vec3(3, 3, 2)),
                 make_box(Vec3(0.5, 0.5, -1.5), Vec3(3.5, 3.5, -0.03))});
  for (const bool all_faces : {true, false}) {
    SCOPED_TRACE(all_faces ? "all faces" : "plane faces");
    PrimitiveGrid grid(m.mesh, m.scene, m.elements);
    grid.build(all_faces);
    ASSERT_TRUE(grid.is_built());
    PrimitiveGrid::FirstMet met;
    std::vector<PrimitiveGrid::EdgeEntry> edges;
    std::vector<PrimitiveGrid::FaceEntry> faces;
    const auto by_edge = [](const auto& a, const auto& b) { return a.halfedge < b.halfedge; };
    const auto by_face = [](const auto& a, const auto& b) { return a.face < b.face; };
    const auto same_edges = [](const std::vector<PrimitiveGrid::EdgeEntry>& a,
                               const std::vector<PrimitiveGrid::EdgeEntry>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.halfedge == y.halfedge && x.element == y.element;
      });
    };
    const auto same_faces = [](const std::vector<PrimitiveGrid::FaceEntry>& a,
                               const std::vector<PrimitiveGrid::FaceEntry>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.face == y.face && x.element == y.element && x.surface_type == y.surface_type;
      });
    };
    std::size_t met_entries = 0;
    for (int element = -1; element <= 2; ++element) {
      for (const double margin : {0.1, 1.01}) {
        for (const KestGeometry::kest_Halfedge& h : m.mesh.m_halfedges) {
          const std::vector<PrimitiveGrid::EdgeEntry> sorted_edges =
              grid.edges_near_edge(h, element, margin);
          grid.gather_edges_near_edge(h, element, margin, met, edges);
          std::sort(edges.begin(), edges.end(), by_edge);
          ASSERT_TRUE(same_edges(edges, sorted_edges)) << "edges near half-edge " << h.id;
          const std::vector<PrimitiveGrid::FaceEntry> sorted_faces =
              grid.faces_near_edge(h, element, margin);
          grid.gather_faces_near_edge(h, element, margin, met, faces);
          std::sort(faces.begin(), faces.end(), by_face);
          ASSERT_TRUE(same_faces(faces, sorted_faces)) << "faces near half-edge " << h.id;
          met_entries += sorted_edges.size() + sorted_faces.size();
        }
        for (const KestGeometry::kest_Vertex& v : m.mesh.m_vertices) {
          const std::vector<PrimitiveGrid::FaceEntry> sorted_faces =
              grid.faces_near_point(v.position, element, margin);
          grid.gather_faces_near_point(v.position, element, margin, met, faces);
          std::sort(faces.begin(), faces.end(), by_face);
          ASSERT_TRUE(same_faces(faces, sorted_faces)) << "faces near vertex " << v.id;
          met_entries += sorted_faces.size();
        }
      }
    }
    EXPECT_GT(met_entries, 1000u);
  }
}

// Every cell's edges sorted into runs: the same entries, by element, each run's finite boxes
// ascending by their low x, every box holding its segment, the run's box and longest x extent
// holding each of its boxes. Boxes and bars at board-sized coordinates, so that float boxes
// round.
TEST(PrimitiveGridTest, SortedCellEdgesHoldEveryEdgeInItsElementsRun) {
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int k = 0; k < 6; ++k) {
    const double x = 100.1 + 1.37 * k;
    solids.push_back(make_box(Vec3(x, 50.3, 0.7 * (k % 2)), Vec3(x + 0.9, 51.1 + 0.3 * k, 1.6)));
  }
  solids.push_back(make_box(Vec3(99.7, 49.9, -0.4), Vec3(109.3, 50.2, -0.1)));
  ElementMesh m(solids);
  PrimitiveGrid grid(m.mesh, m.scene, m.elements);
  grid.build(false);
  ASSERT_TRUE(grid.is_built());
  grid.sort_cell_edges();
  std::size_t entries = 0;
  std::size_t runs_with_several = 0;
  for (int a = 0; a < grid.count(0); ++a) {
    for (int b = 0; b < grid.count(1); ++b) {
      for (int c = 0; c < grid.count(2); ++c) {
        const PrimitiveGrid::Cell& cell = grid.cell(a, b, c);
        ASSERT_EQ(cell.sorted_edges.size(), cell.edges.size());
        std::vector<std::pair<int, int>> listed;
        std::vector<std::pair<int, int>> sorted;
        for (const auto& e : cell.edges) listed.emplace_back(e.halfedge, e.element);
        for (const auto& e : cell.sorted_edges) sorted.emplace_back(e.halfedge, e.element);
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, listed);
        std::uint32_t next = 0;
        int previous_element = -1;
        for (const PrimitiveGrid::EdgeRun& run : cell.edge_runs) {
          ASSERT_EQ(run.begin, next);
          ASSERT_GT(run.element, previous_element);
          ASSERT_LE(run.begin, run.finite_end);
          ASSERT_LE(run.finite_end, run.end);
          ASSERT_EQ(run.finite_end, run.end);  // every coordinate is finite here
          runs_with_several += run.end - run.begin > 1 ? 1 : 0;
          for (std::uint32_t q = run.begin; q < run.end; ++q) {
            const PrimitiveGrid::SortedEdge& e = cell.sorted_edges[q];
            ASSERT_EQ(e.element, run.element);
            if (q > run.begin) ASSERT_LE(cell.sorted_edges[q - 1].box.lo[0], e.box.lo[0]);
            const KestGeometry::kest_Halfedge& h = m.mesh.m_halfedges[static_cast<std::size_t>(e.halfedge)];
            for (int k = 0; k < 3; ++k) {
              const double lo = std::min(h.origin->position[k], h.twin->origin->position[k]);
              const double hi = std::max(h.origin->position[k], h.twin->origin->position[k]);
              ASSERT_LE(e.box.lo[k], lo);
              ASSERT_GE(e.box.hi[k], hi);
              ASSERT_LE(run.box.lo[k], e.box.lo[k]);
              ASSERT_GE(run.box.hi[k], e.box.hi[k]);
            }
            ASSERT_GE(run.longest_x, static_cast<double>(e.box.hi[0]) - e.box.lo[0]);
          }
          next = run.end;
          previous_element = run.element;
        }
        ASSERT_EQ(next, cell.sorted_edges.size());
        entries += cell.edges.size();
      }
    }
  }
  EXPECT_GT(entries, 0u);
  EXPECT_GT(runs_with_several, 0u);
}

// The gap to a float edge box never exceeds the gap between the segments' own boxes, and
// is NaN where a coordinate is not finite.
TEST(PrimitiveGridTest, GapToEdgeBoxStaysBelowTheSegmentBoxGap) {
  const auto box_of = [](const Vec3& p, const Vec3& q) {
    PrimitiveGrid::EdgeBox box;
    for (int k = 0; k < 3; ++k) {
      box.lo[k] = std::nextafter(static_cast<float>(std::min(p[k], q[k])), -1e30f);
      box.hi[k] = std::nextafter(static_cast<float>(std::max(p[k], q[k])), 1e30f);
    }
    return box;
  };
  std::uint64_t seed = 0x2545f4914f6cdd1dull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  for (int k = 0; k < 5000; ++k) {
    const Vec3 a(150 * next(), 80 * next(), 1.6 * next());
    const Vec3 b = a + Vec3(2 * next() - 1, 2 * next() - 1, next() - 0.5);
    const Vec3 p = a + Vec3(4 * next() - 2, 4 * next() - 2, next() - 0.5);
    const Vec3 q = p + Vec3(2 * next() - 1, 2 * next() - 1, next() - 0.5);
    const Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    ASSERT_LE(PrimitiveGrid::gap_to_edge_box(lo, hi, box_of(p, q)), QuorlitexCore::Meta::segment_box_gap(a, b, p, q))
        << k;
  }
  PrimitiveGrid::EdgeBox box;
  box.hi[0] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(PrimitiveGrid::gap_to_edge_box(Vec3(0, 0, 0), Vec3(1, 1, 1), PrimitiveGrid::EdgeBox{}), 0.0);
  EXPECT_TRUE(std::isnan(PrimitiveGrid::gap_to_edge_box(Vec3(0, 0, 0), Vec3(1, 1, 1), box)));
  EXPECT_EQ(PrimitiveGrid::gap_to_edge_box(Vec3(3, 0, 0), Vec3(4, 0, 0), PrimitiveGrid::EdgeBox{}), 3.0);
}

// The cells of an edge query are those of either face's slab that no separating axis puts
// aside, each once: a cell both slabs reach comes once, and none of the second slab is lost.
TEST(PrimitiveGridTest, EdgeCellsAreThoseOfEitherSlabOnce) {
  ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(4, 4, 1)), make_box(Vec3(1, 1, 1.02), Vec3(3, 3, 2)),
                 make_box(Vec3(0.5, 0.5, -1.5), Vec3(3.5, 3.5, -0.03)),
                 make_box(Vec3(5, 0.3, 0.2), Vec3(5.6, 3.8, 0.7)),
                 // Slanted faces: slabs whose own axes are not the grid's.
                 KestGeometryTest::make_tetrahedron().translated(Vec3(1, 5, 0)),
                 KestGeometryTest::make_cylinder(0.8, 1.5, 9).translated(Vec3(4, 6, 0.5))});
  PrimitiveGrid grid(m.mesh, m.scene, m.elements);
  grid.build(false);
  ASSERT_TRUE(grid.is_built());
  const Vec3 inverse(grid.count(0) / grid.extents().x, grid.count(1) / grid.extents().y,
                     grid.count(2) / grid.extents().z);
  const auto to_grid = [&](const Vec3& p) {
    return Vec3((p.x - grid.origin().x) * inverse.x, (p.y - grid.origin().y) * inverse.y,
                (p.z - grid.origin().z) * inverse.z);
  };
  // Both slabs by their definition: a in front of the face, 0.001 behind it, a beside the
  // edge and beyond its ends.
  const auto expected_cells = [&](const KestGeometry::kest_Halfedge& e, double a) {
    std::set<std::size_t> cells;
    const Vec3& pa = e.origin->position;
    const Vec3& pb = e.twin->origin->position;
    if ((pb - pa).squared_length() < 1e-10) return cells;
    const Vec3 dir = e.direction();
    const Vec3 a1 = pa - a * dir;
    const Vec3 b1 = pb + a * dir;
    for (const KestGeometry::kest_Face* face : {e.face, e.twin->face}) {
      const Vec3& n = face->normal;
      const Vec3 side = Vec3::cross(dir, n).normalized();
      KestMath::BoundingBox slab;
      for (const Vec3& end : {a1, b1})
        for (double s : {-a, a})
          for (double up : {-0.001, a}) slab.extend(end + s * side + up * n);
      int low[3];
      int high[3];
      bool empty = false;
      const double lows[3] = {slab.xmin, slab.ymin, slab.zmin};
      const double highs[3] = {slab.xmax, slab.ymax, slab.zmax};
      for (int k = 0; k < 3; ++k) {
        low[k] = static_cast<int>(std::max(0.0, std::floor((lows[k] - grid.origin()[k]) * inverse[k])));
        high[k] = static_cast<int>(std::min(static_cast<double>(grid.count(k) - 1),
                                            std::floor((highs[k] - grid.origin()[k]) * inverse[k])));
        empty |= low[k] > high[k];
      }
      if (empty) continue;
      const Vec3 c1 = to_grid(a1 - a * side - 0.001 * n);
      const Vec3 c2 = to_grid(b1 + a * side + a * n);
      const Vec3 axes[3] = {n, dir, side};
      for (int x = low[0]; x <= high[0]; ++x)
        for (int y = low[1]; y <= high[1]; ++y)
          for (int z = low[2]; z <= high[2]; ++z) {
            bool apart = false;
            for (const Vec3& u : axes) {
              const double p1 = Vec3::dot(u, c1);
              const double p2 = Vec3::dot(u, c2);
              apart = apart || PrimitiveGrid::is_cell_separated(x, y, z, u, std::min(p1, p2), std::max(p1, p2));
            }
            if (!apart)
              cells.insert((static_cast<std::size_t>(x) * grid.count(1) + y) * grid.count(2) + z);
          }
    }
    return cells;
  };
  std::vector<std::size_t> cells;
  std::size_t both = 0;
  for (const double margin : {0.1, 1.01}) {
    for (const KestGeometry::kest_Halfedge& h : m.mesh.m_halfedges) {
      SCOPED_TRACE(testing::Message() << "half-edge " << h.id << ", margin " << margin);
      grid.edge_cells(h, margin, cells);
      const std::set<std::size_t> once(cells.begin(), cells.end());
      ASSERT_EQ(once.size(), cells.size());
      const std::set<std::size_t> expected = expected_cells(h, margin);
      ASSERT_EQ(once, expected);
      both += expected.size();
    }
  }
  EXPECT_GT(both, 0u);
}

}  // namespace
