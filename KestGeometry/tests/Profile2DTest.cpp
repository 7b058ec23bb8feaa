#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Cell = std::pair<std::uint32_t, std::uint32_t>;

// A grid of unit cells with its lower left corner at (0, 0), so that grid coordinates and
// planar coordinates coincide.
void lay_unit_grid(Profile2D& p, std::uint32_t nx, std::uint32_t ny, double margin = 0.1) {
  p.clear();
  p.origin = Vec2d(0, 0);
  p.cells_per_unit = Vec2d(1, 1);
  p.cell_size = Vec2d(1, 1);
  p.cell_count_x = nx;
  p.cell_count_y = ny;
  p.margin = margin;
  p.cell_index.assign(static_cast<std::size_t>(nx) * ny, 0u);
  p.cell_sets.assign(1, Profile2D::EntrySet());
}

// The cells whose set holds an entry for the half-edge id.
std::set<Cell> cells_holding(const Profile2D& p, int id) {
  std::set<Cell> cells;
  for (std::uint32_t ix = 0; ix < p.cell_count_x; ++ix) {
    for (std::uint32_t iy = 0; iy < p.cell_count_y; ++iy) {
      const std::uint32_t slot = p.cell_index[iy + static_cast<std::size_t>(ix) * p.cell_count_y];
      if (p.cell_sets[slot].count(id) != 0) cells.insert({ix, iy});
    }
  }
  return cells;
}

std::vector<int> ids_of(const Profile2D::EntrySet& entries) {
  std::vector<int> ids;
  for (const Profile2D::EdgeEntry& e : entries) ids.push_back(e.halfedge->id);
  return ids;
}

TEST(Profile2DGrid, ClearedStateAndSetUp) {
  Profile2D p;
  EXPECT_EQ(p.origin.x, DBL_MAX);
  EXPECT_EQ(p.cells_per_unit.y, DBL_MAX);
  EXPECT_EQ(p.cell_size.x, DBL_MAX);
  EXPECT_EQ(p.margin, DBL_MAX);
  EXPECT_EQ(p.cell_count_x, 0xFFFFFFFFu);
  EXPECT_EQ(p.cell_count_y, 0xFFFFFFFFu);
  EXPECT_TRUE(p.cell_sets.empty());
  EXPECT_TRUE(p.cell_index.empty());
  EXPECT_FALSE(p.has_grid());

  // The grid over (0, 0) - (100, 100): each side pushed out by 1%, 129 cells per axis.
  ASSERT_TRUE(init_uniform_grid_2d(p, Vec2d(0, 0), Vec2d(100, 100), 0.01));
  EXPECT_EQ(p.origin.x, -1.0);
  EXPECT_EQ(p.origin.y, -1.0);
  EXPECT_EQ(p.cell_count_x, 129u);
  EXPECT_EQ(p.cell_count_y, 129u);
  EXPECT_DOUBLE_EQ(p.cells_per_unit.x, 129.0 / 102.0);
  EXPECT_DOUBLE_EQ(p.cell_size.y, 102.0 / 129.0);
  EXPECT_EQ(p.margin, 0.01);
  EXPECT_EQ(p.cell_index.size(), 129u * 129u);
  ASSERT_EQ(p.cell_sets.size(), 1u);
  EXPECT_TRUE(p.cell_sets[0].empty());

  // An elongated rectangle keeps about 16384 nearly square cells.
  ASSERT_TRUE(init_uniform_grid_2d(p, Vec2d(10, 20), Vec2d(410, 120), 0.5));
  EXPECT_EQ(p.origin.x, 6.0);
  EXPECT_EQ(p.origin.y, 19.0);
  EXPECT_EQ(p.cell_count_x, 257u);  // 408 / sqrt(408 * 102 / 16384) = 256
  EXPECT_EQ(p.cell_count_y, 65u);

  p.clear();
  EXPECT_FALSE(p.has_grid());
  EXPECT_EQ(p.cell_count_x, 0xFFFFFFFFu);
  EXPECT_TRUE(p.cell_sets.empty());
  p.destroy();
  EXPECT_TRUE(p.cell_index.empty());
}

// Rectangles without a usable extent: flat ones are widened so that the cell count stays
// bounded, invalid ones leave the profile cleared.
TEST(Profile2DGrid, DegenerateRectangles) {
  struct Case {
    const char* name;
    Vec2d lo, hi;
    bool ok;
  };
  const Case cases[] = {
      {"flat in y", {0, 5}, {100, 5}, true},
      {"nearly flat in x", {3, 0}, {3 + 1e-12, 50}, true},
      {"a single point", {7, 7}, {7, 7}, true},
      {"inverted", {10, 0}, {0, 10}, false},
      {"not a number", {NAN, 0}, {1, 1}, false},
      {"infinite", {0, 0}, {INFINITY, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile2D p;
    EXPECT_EQ(init_uniform_grid_2d(p, c.lo, c.hi, 0.01), c.ok);
    EXPECT_EQ(p.has_grid(), c.ok);
    if (c.ok) {
      const std::size_t cells = static_cast<std::size_t>(p.cell_count_x) * p.cell_count_y;
      EXPECT_GE(cells, 16384u);
      EXPECT_LE(cells, 2u * 16384u + 2u);
      EXPECT_LE(p.origin.x, c.lo.x);
      EXPECT_LE(p.origin.y, c.lo.y);
      EXPECT_GE(p.origin.x + p.cell_count_x * p.cell_size.x, c.hi.x);
      EXPECT_GE(p.origin.y + p.cell_count_y * p.cell_size.y, c.hi.y);
    } else {
      EXPECT_TRUE(p.cell_index.empty());
    }
  }
}

// A grid laid again over another box has every cell empty, whether its cells held edges
// before or not, and answers as a grid laid on a fresh profile.
TEST(Profile2DGrid, LaidAgainEveryCellIsEmpty) {
  struct Case {
    const char* name;
    Vec2d lo, hi;       // the first box
    bool enter;         // edges entered into the first grid
    Vec2d lo2, hi2;     // the box laid again
  };
  const Case cases[] = {
      {"empty, to a box of more cells", {0, 0}, {100, 100}, false, {10, 20}, {410, 120}},
      {"empty, to a box of fewer cells", {10, 20}, {410, 120}, false, {0, 0}, {100, 100}},
      {"empty, to the same box", {0, 0}, {100, 100}, false, {0, 0}, {100, 100}},
      {"with edges, to a box of more cells", {0, 0}, {100, 100}, true, {10, 20}, {410, 120}},
      {"with edges, to a box of fewer cells", {10, 20}, {410, 120}, true, {0, 0}, {100, 100}},
      {"with edges, to the same box", {0, 0}, {100, 100}, true, {0, 0}, {100, 100}},
      {"with edges, to a box that fails", {0, 0}, {100, 100}, true, {10, 0}, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    const std::vector<DequeHalfedge*> hs =
        add_segments(mesh, {{{3.3, 4.1}, {97.2, 91.7}}, {{50.05, 0.0}, {50.05, 100.0}}, {{15, 30}, {400, 110}}});
    Profile2D p;
    ASSERT_TRUE(init_uniform_grid_2d(p, c.lo, c.hi, 0.01));
    if (c.enter) {
      for (DequeHalfedge* h : hs) p.add_edge(h, h, 1);
      ASSERT_GT(p.cell_sets.size(), 1u);
    }
    Profile2D fresh;
    const bool ok = init_uniform_grid_2d(fresh, c.lo2, c.hi2, 0.01);
    ASSERT_EQ(init_uniform_grid_2d(p, c.lo2, c.hi2, 0.01), ok);
    EXPECT_EQ(p.has_grid(), ok);
    EXPECT_EQ(p.cell_count_x, fresh.cell_count_x);
    EXPECT_EQ(p.cell_count_y, fresh.cell_count_y);
    EXPECT_EQ(p.origin.x, fresh.origin.x);
    EXPECT_EQ(p.cell_size.y, fresh.cell_size.y);
    EXPECT_EQ(p.cell_index, fresh.cell_index);
    ASSERT_EQ(p.cell_sets.size(), fresh.cell_sets.size());
    if (!ok) continue;
    // The edges entered now land in the cells a fresh grid puts them in, and nowhere else.
    for (DequeHalfedge* h : hs) {
      p.add_edge(h, h, 2);
      fresh.add_edge(h, h, 2);
    }
    for (DequeHalfedge* h : hs) EXPECT_EQ(cells_holding(p, h->id), cells_holding(fresh, h->id));
  }
}

// Cells an edge is entered into, on a 4 x 4 grid of unit cells.
TEST(Profile2DEdges, CellsCrossedByAnEdge) {
  struct Case {
    const char* name;
    Vec2d a, b;
    std::set<Cell> cells;
  };
  const std::vector<Case> cases = {
      {"diagonal", {0.5, 0.5}, {2.5, 1.5}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
      {"reversed diagonal", {2.5, 1.5}, {0.5, 0.5}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
      {"on a row boundary: only the row above", {0.5, 1.0}, {2.5, 1.0}, {{0, 1}, {1, 1}, {2, 1}}},
      {"vertical: one column", {1.5, 0.2}, {1.5, 3.7}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {"ends on a column boundary: the cell beyond too",
       {0.5, 0.5},
       {2.0, 0.5},
       {{0, 0}, {1, 0}, {2, 0}}},
      {"ends on a row boundary going down", {0.5, 2.5}, {0.5, 1.0}, {{0, 2}, {0, 1}, {0, 0}}},
      {"enters from the left", {-2.0, 1.5}, {1.5, 1.5}, {{0, 1}, {1, 1}}},
      {"enters from the right", {6.0, 2.5}, {2.5, 2.5}, {{3, 2}, {2, 2}}},
      {"enters from above", {0.5, 7.0}, {0.5, 2.5}, {{0, 3}, {0, 2}}},
      {"crosses the whole grid", {-1.0, 0.5}, {9.0, 0.5}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"inside one cell", {2.2, 2.2}, {2.8, 2.7}, {{2, 2}}},
      {"outside the grid", {5.0, 5.0}, {6.0, 7.0}, {}},
      {"passes beside the grid", {-1.0, 5.0}, {5.0, 4.5}, {}},
      {"zero length", {1.5, 1.5}, {1.5, 1.5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    DequeHalfedge* h = add_segments(mesh, {{c.a, c.b}})[0];
    Profile2D p;
    lay_unit_grid(p, 4, 4);
    p.add_edge(h, h, 3);
    EXPECT_EQ(cells_holding(p, h->id), c.cells);
    // Removal walks the same cells.
    EXPECT_EQ(p.remove_edge(h), !c.cells.empty());
    EXPECT_TRUE(cells_holding(p, h->id).empty());
  }
}

// On a real grid every point along an edge lies in a cell that holds the edge, and the edge
// is in no cell far from it.
TEST(Profile2DEdges, CellsCoverTheSegment) {
  const std::vector<std::pair<Vec2d, Vec2d>> segments = {
      {{3.3, 4.1}, {97.2, 91.7}},    {{50.05, 0.0}, {50.05, 100.0}}, {{99.0, 2.0}, {1.0, 3.0}},
      {{12.34, 80.0}, {12.9, 10.0}}, {{0.0, 0.0}, {100.0, 100.0}},   {{71.0, 44.4}, {71.2, 44.5}},
  };
  DequeMesh mesh;
  const std::vector<DequeHalfedge*> edges = add_segments(mesh, segments);
  Profile2D p;
  ASSERT_TRUE(init_uniform_grid_2d(p, Vec2d(0, 0), Vec2d(100, 100), 0.01));
  for (DequeHalfedge* h : edges) p.add_edge(h, h, 0);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    SCOPED_TRACE(k);
    const std::set<Cell> cells = cells_holding(p, edges[k]->id);
    const Vec2d a = segments[k].first;
    const Vec2d b = segments[k].second;
    for (int i = 0; i <= 1000; ++i) {
      const Vec2d q = a + (b - a) * (i / 1000.0);
      const double gx = (q.x - p.origin.x) * p.cells_per_unit.x;
      const double gy = (q.y - p.origin.y) * p.cells_per_unit.y;
      if (gx == std::floor(gx) || gy == std::floor(gy)) continue;  // on a cell boundary
      const Cell cell{static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy)};
      EXPECT_EQ(cells.count(cell), 1u) << "point " << i;
    }
    // A walk visits at most one cell per column and row crossed.
    const double span =
        std::fabs((b.x - a.x) * p.cells_per_unit.x) + std::fabs((b.y - a.y) * p.cells_per_unit.y);
    EXPECT_LE(cells.size(), static_cast<std::size_t>(span) + 3);
  }
}

TEST(Profile2DEdges, AddingAgainKeepsTheFirstEntryAndRemovalIsOnce) {
  DequeMesh mesh;
  DequeHalfedge* h = add_segments(mesh, {{{0.5, 0.5}, {3.5, 0.5}}})[0];
  Profile2D p;
  lay_unit_grid(p, 4, 4);
  p.add_edge(h, h, 7);
  p.add_edge(h, h->twin, 9);
  EXPECT_EQ(cells_holding(p, h->id).size(), 4u);
  for (std::uint32_t ix = 0; ix < 4; ++ix) {
    const Profile2D::EntrySet& set = *p.cell_set(ix, 0);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->tag, 7);
    EXPECT_EQ(set.begin()->loop, h);
  }
  EXPECT_TRUE(p.remove_edge(h));
  EXPECT_TRUE(cells_holding(p, h->id).empty());
  EXPECT_FALSE(p.remove_edge(h));
}

TEST(Profile2DEdges, AnEdgeWhoseEndMovedIsRemovedByItsEnteredEnds) {
  DequeMesh mesh;
  DequeHalfedge* h = add_segments(mesh, {{{0.5, 0.5}, {3.5, 0.5}}})[0];
  Profile2D p;
  lay_unit_grid(p, 4, 4);
  p.add_edge(h, h, 0);
  ASSERT_EQ(cells_holding(p, h->id).size(), 4u);
  // The end moves up: the edge now crosses other cells than those it was entered in.
  DequeVertex* end = h->twin->origin;
  end->u = 3.5;
  end->v = 3.5;
  end->position = Vec3(3.5, 3.5, 0.0);
  EXPECT_FALSE(p.remove_entered_edge(h->id, {0.5, 3.5}, {3.5, 3.5}));  // never entered there
  EXPECT_EQ(cells_holding(p, h->id).size(), 4u);
  EXPECT_TRUE(p.remove_entered_edge(h->id, {0.5, 0.5}, {3.5, 0.5}));
  EXPECT_TRUE(cells_holding(p, h->id).empty());
  EXPECT_FALSE(p.remove_entered_edge(h->id, {0.5, 0.5}, {3.5, 0.5}));
}

TEST(Profile2DEdges, LoopsAreAddedAndRemovedInLoopOrder) {
  DequeMesh mesh;
  build_holed_mesh(make_flat_face({{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}}), mesh);
  DequeHalfedge* first = mesh.m_faces[0].first;
  Profile2D p;
  lay_unit_grid(p, 4, 4);

  EXPECT_TRUE(p.add_loop(first, 42));
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    EXPECT_EQ(cells_holding(p, h.id).size(), 4u) << h.id;
  }
  const Profile2D::EntrySet& corner = *p.cell_set(0, 0);  // first and the closing edge
  ASSERT_EQ(corner.size(), 2u);
  for (const Profile2D::EdgeEntry& entry : corner) {
    EXPECT_EQ(entry.loop, first);
    EXPECT_EQ(entry.tag, 42);
  }
  EXPECT_TRUE(p.remove_loop_edges(first));
  for (const DequeHalfedge& h : mesh.m_halfedges) EXPECT_TRUE(cells_holding(p, h.id).empty());

  // A loop whose second half-edge was never added: the first is removed, the walk stops.
  for (DequeHalfedge* h = first->next->next; h != first; h = h->next) p.add_edge(h, first, 0);
  p.add_edge(first, first, 0);
  p.remove_edge(first->next);
  EXPECT_FALSE(p.remove_loop_edges(first));
  EXPECT_TRUE(cells_holding(p, first->id).empty());
  EXPECT_FALSE(cells_holding(p, first->next->next->id).empty());
  EXPECT_FALSE(cells_holding(p, first->prev->id).empty());

  // A loop that does not close is walked no further than its cap.
  first->prev->next = nullptr;
  EXPECT_FALSE(p.add_loop(first, 1));
  first->prev->next = first;
}

TEST(Profile2DEdges, CollectsTheEdgesAlreadyInTheCrossedCells) {
  DequeMesh mesh;
  build_holed_mesh(make_flat_face({{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}}), mesh);
  DequeHalfedge* first = mesh.m_faces[0].first;  // (0.5, 0.5) -> (3.5, 0.5), row 0
  DequeHalfedge* crossing =
      add_segments(mesh, {{{2.5, -0.5}, {2.5, 1.5}}})[0];  // cells (2,0) (2,1)
  DequeHalfedge* far_away = add_segments(mesh, {{{3.9, 3.9}, {3.8, 3.7}}})[0];
  Profile2D p;
  lay_unit_grid(p, 4, 4);
  for (DequeHalfedge* h = first->next; h != first; h = h->next) p.add_edge(h, first, 0);
  p.add_edge(crossing, crossing, 0);
  p.add_edge(far_away, far_away, 0);

  // The loop's own next (right side) and previous (left side) are not reported; the
  // crossing edge is reported once, from the single cell (2, 0) the two share.
  const std::vector<DequeHalfedge*> found = p.add_edge_and_collect_neighbours(first, first, 0);
  EXPECT_EQ(found, std::vector<DequeHalfedge*>{crossing});
  EXPECT_EQ(cells_holding(p, first->id).size(), 4u);

  // A half-edge met in two cells is reported twice.
  DequeHalfedge* along = add_segments(mesh, {{{0.6, 0.6}, {1.6, 0.7}}})[0];
  const std::vector<DequeHalfedge*> twice = p.add_edge_and_collect_neighbours(along, along, 0);
  EXPECT_EQ(twice, (std::vector<DequeHalfedge*>{first, first->prev, first}));
}

TEST(Profile2DQueries, SegmentQueries) {
  DequeMesh mesh;
  // Horizontal edges at heights 1.05, 1.3 and 2.5; a vertical edge at x 3.5.
  const std::vector<DequeHalfedge*> e = add_segments(mesh, {{{0.2, 1.05}, {3.8, 1.05}},
                                                            {{0.2, 1.3}, {3.8, 1.3}},
                                                            {{0.2, 2.5}, {3.8, 2.5}},
                                                            {{3.5, 0.2}, {3.5, 3.8}}});
  Profile2D p;
  lay_unit_grid(p, 4, 4, 0.1);
  // Nothing entered yet: nothing found and no set made.
  EXPECT_TRUE(p.query_segment(Vec2d(0, 0), Vec2d(4, 4)).empty());
  EXPECT_EQ(p.cell_sets.size(), 1u);
  for (DequeHalfedge* h : e) p.add_edge(h, h, h->id);

  struct Case {
    const char* name;
    Vec2d p0, p1;
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      // The margin reaches across the boundary at y 1 into row 1.
      {"just below row 1", {0.5, 0.95}, {1.5, 0.95}, {e[0]->id, e[1]->id}},
      {"row 0 only", {0.5, 0.5}, {1.5, 0.5}, {}},
      {"row 2, right end in column 3", {0.5, 2.5}, {3.2, 2.5}, {e[2]->id, e[3]->id}},
      {"diagonal over everything",
       {0.1, 0.1},
       {3.9, 3.9},
       {e[0]->id, e[1]->id, e[2]->id, e[3]->id}},
      {"lengthened by the margin past its end", {2.5, 3.5}, {2.95, 3.5}, {e[3]->id}},
      {"zero length", {3.45, 2.5}, {3.45, 2.5}, {e[2]->id, e[3]->id}},
      {"outside: clamped to the border cells", {-5.0, -5.0}, {-4.0, -5.0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sets_before = p.cell_sets.size();
    EXPECT_EQ(ids_of(p.query_segment(c.p0, c.p1)), c.ids);
    EXPECT_EQ(p.cell_sets.size(), sets_before);
  }

  Profile2D cleared;
  EXPECT_TRUE(cleared.query_segment(Vec2d(0, 0), Vec2d(1, 1)).empty());
  EXPECT_TRUE(p.query_segment(Vec2d(NAN, 0), Vec2d(1, 1)).empty());
}

// query_halfedge reads x and y of the 3D positions, not the planar coordinates.
TEST(Profile2DQueries, HalfedgeQueryUsesThePositions) {
  DequeMesh mesh;
  const std::vector<DequeHalfedge*> e =
      add_segments(mesh, {{{0.5, 0.5}, {0.5, 1.5}}, {{3.5, 3.5}, {3.5, 2.5}}});
  Profile2D p;
  lay_unit_grid(p, 4, 4, 0.1);
  p.add_edge(e[0], e[0], 0);
  p.add_edge(e[1], e[1], 0);
  DequeHalfedge* probe = add_segments(mesh, {{{3.4, 3.0}, {3.6, 3.0}}})[0];
  EXPECT_EQ(ids_of(p.query_halfedge(probe)), std::vector<int>{e[1]->id});
  // Planar coordinates laid elsewhere do not matter to it.
  probe->origin->u = probe->twin->origin->u = 0.5;
  EXPECT_EQ(ids_of(p.query_halfedge(probe)), std::vector<int>{e[1]->id});
}

// collect_halfedge hands out what query_halfedge finds, in its order: one entry per id, the
// one of the first cell walked when cells hold different entries for an id; with few and
// with many entries (the latter sort differently).
TEST(Profile2DQueries, CollectedEntriesMatchTheQuery) {
  DequeMesh mesh;
  std::vector<std::pair<Vec2d, Vec2d>> rows;
  for (int k = 0; k < 40; ++k) rows.push_back({{0.2, 0.05 + 0.1 * k}, {7.8, 0.05 + 0.1 * k}});
  const std::vector<DequeHalfedge*> e = add_segments(mesh, rows);
  Profile2D p;
  lay_unit_grid(p, 8, 8, 0.1);
  for (auto it = e.rbegin(); it != e.rend(); ++it) p.add_edge(*it, *it, (*it)->id);
  // Cell (0, 0) holds another entry for the first edge than the other cells do.
  Profile2D::EntrySet* corner = p.cell_set(0, 0);
  ASSERT_NE(corner, nullptr);
  corner->erase(corner->find(e[0]->id));
  corner->insert({e[0], e[1], 99});

  struct Probe {
    Vec2d a, b;
    std::size_t count;
    int first_edge_tag;  // tag of the first edge's entry; -1: not found
  };
  const std::vector<Probe> probes = {
      {{0.1, 0.1}, {7.9, 7.9}, 40, 99},         // every edge, starting in cell (0, 0)
      {{2.5, 0.1}, {7.9, 3.9}, 40, e[0]->id},  // every edge, cell (0, 0) not met
      {{0.5, 0.5}, {0.6, 0.5}, 10, 99},         // the edges of cell (0, 0) only
      {{0.5, 6.5}, {0.6, 6.5}, 0, -1},          // none
  };
  std::vector<Profile2D::EdgeEntry> collected = {{e[2], e[2], 1}};  // cleared first
  for (const Probe& c : probes) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y);
    DequeHalfedge* probe = add_segments(mesh, {{c.a, c.b}})[0];
    p.collect_halfedge(probe, collected);
    EXPECT_EQ(collected.size(), c.count);
    int first_edge_tag = -1;
    for (const Profile2D::EdgeEntry& entry : collected) {
      if (entry.halfedge == e[0]) first_edge_tag = entry.tag;
    }
    EXPECT_EQ(first_edge_tag, c.first_edge_tag);
    const Profile2D::EntrySet expected = p.query_halfedge(probe);
    ASSERT_EQ(collected.size(), expected.size());
    std::size_t i = 0;
    for (const Profile2D::EdgeEntry& entry : expected) {
      EXPECT_EQ(collected[i].halfedge, entry.halfedge);
      EXPECT_EQ(collected[i].loop, entry.loop);
      EXPECT_EQ(collected[i].tag, entry.tag);
      ++i;
    }
  }
  p.collect_halfedge(nullptr, collected);
  EXPECT_TRUE(collected.empty());
}

// Operations on a cleared profile touch nothing.
TEST(Profile2DQueries, ClearedProfileHoldsNothing) {
  DequeMesh mesh;
  DequeHalfedge* h = add_segments(mesh, {{{0.5, 0.5}, {1.5, 0.5}}})[0];
  Profile2D p;
  p.add_edge(h, h, 0);
  EXPECT_TRUE(p.add_edge_and_collect_neighbours(h, h, 0).empty());
  EXPECT_FALSE(p.remove_edge(h));
  EXPECT_EQ(p.cell_set(0, 0), nullptr);
  EXPECT_TRUE(p.cell_sets.empty());

  lay_unit_grid(p, 2, 2);
  EXPECT_EQ(p.cell_set(2, 0), nullptr);
  Profile2D::EntrySet* set = p.cell_set(1, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(p.cell_sets.size(), 2u);
  EXPECT_EQ(p.cell_set(1, 1), set);
}

TEST(Profile2DQueries, LoopRefsOrderByHalfedgeId) {
  DequeMesh mesh;
  const std::vector<DequeHalfedge*> e =
      add_segments(mesh, {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 2}, {1, 2}}});
  std::set<ProfileLoopRef> refs;
  refs.insert(ProfileLoopRef(Profile2D::EdgeEntry{e[0], e[2], 5}));
  refs.insert(ProfileLoopRef(Profile2D::EdgeEntry{e[1], e[0], 6}));
  refs.insert(ProfileLoopRef(Profile2D::EdgeEntry{e[2], e[2], 7}));  // same loop: dropped
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs.begin()->loop, e[0]);
  EXPECT_EQ(refs.begin()->tag, 6);
  EXPECT_EQ(refs.rbegin()->loop, e[2]);
  EXPECT_EQ(refs.rbegin()->tag, 5);
}

}  // namespace
