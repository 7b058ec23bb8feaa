// Face records, hole bookkeeping and grids of the planar face builder, the loop
// classification record, and the edge-end maps at snap vertices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/PlanarFaceBuilder.h"
#include "KestGeometry/src/Planar/SnapVertexMap.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using KestMath::BoundingBox2D;

BoundingBox2D box(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }

// `count` square holes of side 0.5 from (1, 1), `per_row` to a row, `dx` apart along x and 2
// along y.
std::vector<std::vector<Vec2d>> hole_rows(int count, int per_row, double dx) {
  std::vector<std::vector<Vec2d>> holes;
  for (int i = 0; i < count; ++i) {
    const double x = 1.0 + dx * (i % per_row);
    const double y = 1.0 + 2.0 * (i / per_row);
    holes.push_back(rect(x, y, x + 0.5, y + 0.5, false));
  }
  return holes;
}

// --- classification record ---

TEST(LoopClassification, FilingKeepsOneRecordPerLoopAndOrdersByArea) {
  DequeMesh mesh;
  DequeHalfedge* big = add_planar_loop(mesh, rect(0, 0, 4, 4));
  DequeHalfedge* small1 = add_planar_loop(mesh, rect(0, 0, 1, 2));
  DequeHalfedge* small2 = add_planar_loop(mesh, rect(5, 5, 7, 6));
  LoopClassification c(mesh);
  c.file_layer_loop_with_box(small1, 3, box(0, 0, 1, 2));
  c.file_layer_loop_with_box(big, 3, box(0, 0, 4, 4));
  c.file_layer_loop_with_box(small2, 3, box(5, 5, 7, 6));
  c.file_layer_loop_with_box(small1, 3, box(0, 0, 1, 2));  // again: kept once
  c.file_inner_loop(small1->twin, box(0, 0, 1, 2));        // its twin is claimed too
  ASSERT_EQ(c.layer_loops.size(), 3u);
  EXPECT_TRUE(c.inner_loops.empty());
  auto it = c.layer_loops.begin();
  EXPECT_EQ(it->halfedge, big);
  EXPECT_EQ((++it)->halfedge, small1);  // equal areas: filing order
  EXPECT_EQ((++it)->halfedge, small2);
  EXPECT_TRUE(c.classified.count(small1->twin->id));
}

TEST(LoopClassification, FileRefusesUnfinishedAndSortsByKind) {
  DequeMesh mesh;
  DequeHalfedge* a = add_planar_loop(mesh, rect(0, 0, 1, 1));
  DequeHalfedge* b = add_planar_loop(mesh, rect(0, 0, 1, 1));
  DequeHalfedge* h = add_planar_loop(mesh, rect(0, 0, 1, 1));
  LoopClassification c(mesh);
  EXPECT_FALSE(c.file({a, nullptr, box(0, 0, 1, 1), 0, -1}, true));
  EXPECT_TRUE(c.file({a, nullptr, box(0, 0, 1, 1), 2, -1}, true));
  EXPECT_TRUE(c.file({b, nullptr, box(0, 0, 1, 1), 2, -1}, false));
  EXPECT_TRUE(c.file({h, nullptr, box(0, 0, 1, 1), 1, -1}, true));
  EXPECT_EQ(c.outline_loops.size(), 1u);
  EXPECT_EQ(c.layer_loops.size(), 1u);
  EXPECT_EQ(c.inner_loops.size(), 1u);
  EXPECT_TRUE(c.classified.count(h->twin->id));
}

TEST(LoopClassification, VisitedBitsCoverLoopAndTwinsAndGrow) {
  DequeMesh mesh;
  DequeHalfedge* a = add_planar_loop(mesh, rect(0, 0, 1, 1));
  LoopClassification c(mesh);
  c.mark_loop_visited(a);
  EXPECT_TRUE(c.is_visited(a->id));
  EXPECT_TRUE(c.is_visited(a->next->twin->id));
  EXPECT_TRUE(is_free(-1, c, mesh.m_deleted_halfedges));
  DequeHalfedge* late = add_planar_loop(mesh, rect(0, 0, 1, 1));
  EXPECT_FALSE(c.is_visited(late->id));
  c.visit(late->id);
  EXPECT_TRUE(c.is_visited(late->id));
  mesh.m_deleted_halfedges.insert(late->next->id);
  EXPECT_FALSE(is_free(late->next->id, c, mesh.m_deleted_halfedges));
}

// Ids on both sides of the word and page edges of the visited marks, far beyond the mesh's
// half-edge count and negative: each mark stands alone, enters the log once, and a read of an
// id whose page was never made answers false.
TEST(LoopClassification, VisitedMarksAtWordAndPageEdges) {
  DequeMesh mesh;
  LoopClassification c(mesh);
  const std::vector<int> ids = {0, 63, 64, 4095, 4096, 4097, 8191, 1 << 20, (1 << 20) + 1};
  for (const int id : ids) {
    c.visit(id);
    c.visit(id);  // a second visit logs nothing
  }
  EXPECT_EQ(c.visit_log, ids);
  for (const int id : ids) EXPECT_TRUE(c.is_visited(id)) << id;
  for (const int id : {1, 62, 65, 4094, 8190, 8192, 12288, (1 << 20) - 1, (1 << 20) + 2, 1 << 30}) {
    EXPECT_FALSE(c.is_visited(id)) << id;
  }
  c.visit(-5);
  EXPECT_FALSE(c.is_visited(-5));
  EXPECT_EQ(c.visit_log.size(), ids.size());
}

// The filed hole loops that may hold a point, by the cells of their boxes: every loop whose
// box grown by 0.001 holds the point is handed out, at the tolerance's edge on cell borders,
// for negative coordinates, wide and empty boxes and points beyond the cells; few loops, or a
// loop filed past add_inner_loop, leave the walk to the caller.
TEST(LoopClassification, InnerLoopsHoldingAPointAreAllHandedOut) {
  DequeMesh mesh;
  DequeHalfedge* loop = add_planar_loop(mesh, rect(0, 0, 1, 1));
  LoopClassification c(mesh);
  std::vector<BoundingBox2D> boxes;
  // Holes of side 0.5 every 0.75 from (-3, -3), their sides on and beside cell borders.
  for (int i = 0; i < 64; ++i) {
    const double x = -3.0 + 0.75 * (i % 8);
    const double y = -3.0 + 0.75 * (i / 8);
    boxes.push_back(box(x, y, x + 0.5, y + 0.5));
  }
  boxes.push_back(box(-40, 2, 40, 2.25));   // wide
  boxes.push_back(BoundingBox2D{});         // empty
  boxes.push_back(box(7, 7, 7, 7));         // a point
  boxes.push_back(box(4.5, 0.2, 4.9995, 0.4));  // ends just short of a cell border
  boxes.push_back(box(4.5, 5.5, 4.7, 5.9996));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    c.add_inner_loop({loop, nullptr, boxes[i], 0, -1});
    if (i == 20) {
      std::vector<const LoopRecord*> out;
      EXPECT_FALSE(c.inner_loops_holding(Vec2d(0, 0), out)) << "few loops";
    }
  }
  const auto holds = [](const BoundingBox2D& b, const Vec2d& p) {
    return p.x >= b.xmin - 0.001 && p.x <= b.xmax + 0.001 && p.y >= b.ymin - 0.001 &&
           p.y <= b.ymax + 0.001;
  };
  struct Case {
    const char* name;
    Vec2d p;
    std::size_t holding;  // loops whose grown box holds the point
    bool few;             // a few loops handed out, not every one
  };
  const Case cases[] = {
      {"inside a hole", Vec2d(-2.8, -2.8), 1, true},
      {"tolerance left of a hole across a cell border", Vec2d(-3.0009, -2.8), 1, true},
      {"tolerance below a hole across a cell border", Vec2d(-2.2, -0.0009), 1, true},
      {"tolerance right of a box across a cell border", Vec2d(5.0004, 0.3), 1, true},
      {"tolerance above a box across a cell border", Vec2d(4.6, 6.0005), 1, true},
      {"corner at the tolerance across two borders", Vec2d(-0.0009, -0.0009), 1, true},
      {"between holes", Vec2d(-2.375, -2.375), 0, true},
      {"on the wide box far out", Vec2d(39.0005, 2.1), 1, true},
      {"on the point box", Vec2d(7.0009, 6.9991), 1, true},
      {"beyond the cells", Vec2d(1e12, 2.1), 0, false},
      {"not finite", Vec2d(std::nan(""), 0), 0, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<const LoopRecord*> out;
    ASSERT_TRUE(c.inner_loops_holding(t.p, out));
    std::size_t expected = 0;
    for (const LoopRecord& filed : c.inner_loops) {
      if (!holds(filed.bounds, t.p)) continue;
      ++expected;
      EXPECT_NE(std::find(out.begin(), out.end(), &filed), out.end())
          << filed.bounds.xmin << " " << filed.bounds.ymin;
    }
    EXPECT_EQ(expected, t.holding);
    if (t.few) {
      EXPECT_LT(out.size(), 16u);
    }
  }
  // Filed past add_inner_loop: the caller walks the set.
  c.inner_loops.insert({loop, nullptr, box(0, 0, 1, 1), 0, -1});
  std::vector<const LoopRecord*> out;
  EXPECT_FALSE(c.inner_loops_holding(Vec2d(0.5, 0.5), out));
}

// --- builder ---

TEST(PlanarFaceBuilder, SeedingMovesHolesOutOfTheMeshFaceUntilFlushed) {
  DequeMesh mesh;
  const Sheet sheet = add_sheet(mesh, rect(0, 0, 10, 10), {rect(4, 4, 6, 6, false)}, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({sheet.top->id});
  ASSERT_EQ(builder.faces().size(), 1u);
  PlanarFace& face = builder.faces().front();
  EXPECT_EQ(face.kind, 1);
  EXPECT_EQ(face.index, 0);
  ASSERT_EQ(face.holes.size(), 1u);
  EXPECT_FALSE(face.holes.front().pending);
  EXPECT_EQ(face.holes.front().bounds, box(4, 4, 6, 6));
  EXPECT_EQ(face.bounds, box(0, 0, 10, 10));
  EXPECT_TRUE(sheet.top->inner_loops.empty());
  EXPECT_EQ(face.holes.front().loop->origin->mark, 0);
  // Both loops are in the outline grid with the record's index.
  const auto near_hole = builder.profile().query_halfedge(face.holes.front().loop);
  ASSERT_FALSE(near_hole.empty());
  EXPECT_EQ(near_hole.begin()->tag, 0);
  builder.flush_holes();
  ASSERT_EQ(sheet.top->inner_loops.size(), 1u);
  EXPECT_EQ(sheet.top->inner_loops.front(), face.holes.front().loop);
}

TEST(PlanarFaceBuilder, LookupsAndKindsOfAddedFaces) {
  DequeMesh mesh;
  const Sheet outline = add_sheet(mesh, rect(0, 0, 10, 10), {}, 7);
  const Sheet layer = add_sheet(mesh, rect(20, 0, 22, 2), {}, 9);
  const Sheet later = add_sheet(mesh, rect(30, 0, 32, 2), {}, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({outline.top->id});
  PlanarFace* lf = builder.add_face(layer.top, 0);
  PlanarFace* of = builder.add_face(later.top, 1);
  EXPECT_EQ(builder.find_face(layer.top->id), lf);
  EXPECT_EQ(builder.face_index_of(later.top->id), 2);
  EXPECT_EQ(builder.face_index_of(layer.bottom->id), -1);
  EXPECT_EQ(builder.find_face(layer.bottom->id), nullptr);
  // The grid covers the seed box only: query inside it for the kinds.
  EXPECT_TRUE(builder.profile().query_halfedge(lf->first_halfedge()).empty());
  (void)of;
}

TEST(PlanarFaceBuilder, GridNeverSetUpAnswersNothingAndIgnoresEdits) {
  DequeMesh mesh;
  const Sheet sheet = add_sheet(mesh, rect(0, 0, 2, 2), {}, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({});
  PlanarFace* face = builder.add_face(sheet.top, 1);
  EXPECT_TRUE(builder.profile().query_halfedge(face->first_halfedge()).empty());
  EXPECT_FALSE(builder.profile().remove_loop_edges(face->first_halfedge()));
  builder.register_boundary_edges(face->first_halfedge(), face->index, 7);
  EXPECT_TRUE(builder.edge_profile().query_halfedge(face->first_halfedge()).empty());
}

TEST(PlanarFaceBuilder, NewHoleEvictsEnclosedHoleIntoClassification) {
  DequeMesh mesh;
  const Sheet sheet = add_sheet(mesh, rect(0, 0, 10, 10), {rect(4, 4, 5, 5, false)}, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({sheet.top->id});
  PlanarFace& face = builder.faces().front();
  DequeHalfedge* wide = add_planar_loop(mesh, rect(2, 2, 8, 8, false));
  LoopClassification c(mesh);
  face.add_inner_loop(wide, c, builder.profile(), builder.options);
  ASSERT_EQ(face.holes.size(), 1u);
  EXPECT_EQ(face.holes.front().loop, wide);
  EXPECT_TRUE(face.holes.front().pending);
  ASSERT_EQ(c.inner_loops.size(), 1u);
  EXPECT_TRUE(c.classified.empty());  // inserted directly
  EXPECT_EQ(wide->face, sheet.top);
}

TEST(PlanarFaceBuilder, ResetOuterLoopKeepsHolesInsideAndEvictsOthers) {
  DequeMesh mesh;
  const Sheet sheet = add_sheet(mesh, rect(0, 0, 10, 10), {rect(4, 4, 5, 5, false)}, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({sheet.top->id});
  PlanarFace& face = builder.faces().front();
  struct Case {
    double x1;
    std::size_t holes;
  };
  // New outer loops from 0 to x1: the hole starts at x 4.
  for (const Case& k : {Case{10.0, 1u}, Case{3.9, 0u}}) {
    DequeMesh& m = mesh;
    LoopClassification c(mesh);
    DequeHalfedge* outer = add_planar_loop(m, rect(0, 0, k.x1, 10));
    PlanarFace copy = face;
    copy.reset_outer_loop({outer, &copy, box(0, 0, k.x1, 10), 2, 3}, m.m_deleted_halfedges, c,
                          builder.profile(), builder.options);
    EXPECT_EQ(copy.holes.size(), k.holes) << k.x1;
    EXPECT_EQ(copy.surface_index(), 3);
    EXPECT_EQ(c.is_visited(face.holes.front().loop->id), k.holes == 1);
    EXPECT_EQ(c.inner_loops.size(), 1u - k.holes);
  }
}

bool cell_holds(Profile2D& grid, const Vec2d& p, const DequeHalfedge* h) {
  const auto ix = static_cast<std::uint32_t>((p.x - grid.origin.x) * grid.cells_per_unit.x);
  const auto iy = static_cast<std::uint32_t>((p.y - grid.origin.y) * grid.cells_per_unit.y);
  const Profile2D::EntrySet* cell = grid.cell_set(ix, iy);
  return cell != nullptr && cell->find(h->id) != cell->end();
}

struct OuterReentryCase {
  const char* name;
  bool removed;  // the outer loop's edges leave the grid through the builder
  bool moved;    // the corner (20, 12) moves to (14, 12)
};

// An outline face whose outer loop is reset again and again (as every merge inside it does)
// keeps every edge of that loop in the grid cells the edge crosses now.
TEST(PlanarFaceBuilder, RepeatedOuterLoopResetKeepsItsEdgesInTheGrid) {
  const OuterReentryCase cases[] = {
      {"unchanged", false, false},
      {"removed from the grid", true, false},
      {"corner moved", false, true},
      {"removed and moved", true, true},
  };
  for (const OuterReentryCase& k : cases) {
    SCOPED_TRACE(k.name);
    DequeMesh mesh;
    // Enough holes for the face to index them (the tracked reset path).
    const std::vector<std::vector<Vec2d>> holes = hole_rows(40, 8, 1.5);
    const Sheet sheet = add_sheet(mesh, rect(0, 0, 20, 12), holes, 7);
    PlanarFaceBuilder builder(mesh);
    builder.seed_from_faces({sheet.top->id});
    PlanarFace& face = builder.faces().front();
    DequeHalfedge* outer = face.first_halfedge();
    auto reset = [&] {
      LoopClassification c(mesh);
      face.reset_outer_loop({outer, &face, face.bounds, 2, face.surface_index()},
                            mesh.m_deleted_halfedges, c, builder.profile(), builder.options);
    };
    reset();
    reset();
    if (k.removed) builder.remove_profile_loop(outer);
    if (k.moved) {
      DequeVertex* corner = outer->next->next->origin;
      corner->position.x = 14.0;
      corner->u = 14.0;
    }
    reset();
    reset();
    const DequeHalfedge* h = outer;
    for (int i = 0; i < 4; ++i, h = h->next) {
      const Vec2d a{h->origin->u, h->origin->v};
      const Vec2d b{h->next->origin->u, h->next->origin->v};
      EXPECT_TRUE(cell_holds(builder.profile(), (a + b) * 0.5, h)) << i;
    }
  }
}

// More holes than the hole grid had cells when it was laid: it is laid again, and a box
// still finds every hole it meets, the last ones entered as well as the first.
TEST(PlanarFaceBuilder, FaceWithThousandsOfHolesFindsEveryHoleNearABox) {
  DequeMesh mesh;
  constexpr int kSide = 70;  // 4,900 holes
  const std::vector<std::vector<Vec2d>> holes = hole_rows(kSide * kSide, kSide, 2.0);
  const double extent = 2.0 * kSide + 1.0;
  const Sheet sheet = add_sheet(mesh, rect(0, 0, extent, extent), holes, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({sheet.top->id});
  PlanarFace& face = builder.faces().front();
  ASSERT_EQ(face.holes.size(), holes.size());
  struct Probe {
    Vec2d p;
    int inside;
  };
  for (const Probe& k : {Probe{{1.25, 1.25}, -1}, Probe{{71.25, 69.25}, -1},
                         Probe{{139.25, 139.25}, -1}, Probe{{2.0, 2.0}, 1},
                         Probe{{138.0, 139.25}, 1}}) {
    EXPECT_EQ(face.point_in_loops(k.p, 1), k.inside) << k.p.x << " " << k.p.y;
  }
  // A new hole around the last two rows' last two holes takes them out of the face.
  DequeHalfedge* wide = add_planar_loop(mesh, rect(136.5, 136.5, 140.0, 140.0, false));
  LoopClassification c(mesh);
  face.add_inner_loop(wide, c, builder.profile(), builder.options);
  EXPECT_EQ(face.holes.size(), holes.size() - 3);
  EXPECT_EQ(c.inner_loops.size(), 4u);
}

// Hole lookups by the loops' start ids on a face that indexes its holes: found while the
// hole is there, gone once it was dropped or released, found again once attached again.
TEST(PlanarFaceBuilder, IndexedHolesAreFoundByTheirLoops) {
  DequeMesh mesh;
  const std::vector<std::vector<Vec2d>> holes = hole_rows(40, 8, 2.0);
  const Sheet sheet = add_sheet(mesh, rect(0, 0, 17, 11), holes, 7);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({sheet.top->id});
  PlanarFace& face = builder.faces().front();
  ASSERT_EQ(face.holes.size(), 40u);
  DequeHalfedge* first = face.holes.front().loop;
  DequeHalfedge* last = face.holes.back().loop;
  EXPECT_TRUE(face.has_hole_through(first->next->next));
  EXPECT_TRUE(face.has_hole_through(last));
  EXPECT_FALSE(face.has_hole_through(face.first_halfedge()));

  LoopClassification c(mesh);
  c.visit(first->id);
  face.drop_classified_holes(c);
  EXPECT_EQ(face.holes.size(), 39u);
  EXPECT_FALSE(face.has_hole_through(first->next));
  EXPECT_TRUE(face.has_hole_through(last->next));

  LoopClassification released(mesh);
  face.release_holes(builder.profile(), released);
  EXPECT_TRUE(face.holes.empty());
  EXPECT_FALSE(face.has_hole_through(last));
  face.attach_loop(first);
  EXPECT_TRUE(face.has_hole_through(first->next));
}

TEST(PlanarFaceBuilder, BoxAreaSetsListSmallerFacesFirst) {
  DequeMesh mesh;
  const Sheet a = add_sheet(mesh, rect(0, 0, 4, 4), {}, 7);
  const Sheet b = add_sheet(mesh, rect(0, 0, 1, 1), {}, 7);
  PlanarFaceBuilder builder(mesh);
  PlanarFace* fa = builder.add_face(a.top, 0);
  PlanarFace* fb = builder.add_face(b.top, 0);
  FaceBoxAreaSet set{FaceBoxArea(fa), FaceBoxArea(fb)};
  EXPECT_EQ(set.begin()->face, fb);
  EXPECT_TRUE(FaceBoxArea(fb).is_smaller(FaceBoxArea(fa)));
}

TEST(PlanarFaceBuilder, SwallowedFacesAndTheirLoopsAreDeleted) {
  DequeMesh mesh;
  const Sheet a = add_sheet(mesh, rect(0, 0, 4, 4), {}, 7);
  const Sheet b = add_sheet(mesh, rect(5, 0, 6, 1), {}, 9);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({a.top->id});
  PlanarFace* layer = builder.add_face(b.top, 0);
  LoopClassification c(mesh);
  c.deleted_faces.insert(a.top->id);
  c.layer_reuse.insert(layer->index);
  c.layer_reuse.insert(42);  // beyond the records: ignored
  builder.delete_swallowed_faces(c);
  EXPECT_TRUE(mesh.is_face_id_deleted(a.top->id));
  EXPECT_TRUE(mesh.is_halfedge_deleted(a.top->first));
  EXPECT_TRUE(mesh.is_halfedge_deleted(a.top->first->twin));
  EXPECT_TRUE(mesh.is_face_id_deleted(b.top->id));
  EXPECT_FALSE(mesh.is_halfedge_deleted(b.top->first));
  mesh.m_deleted_vertices.insert(b.top->first->origin->id);
  builder.revive_used_vertices();
  EXPECT_FALSE(mesh.is_vertex_id_deleted(b.top->first->origin->id));
}

TEST(PlanarFaceBuilder, LayerBoundaryEdgesEnterTheEdgeGridOncePerEdge) {
  DequeMesh mesh;
  const Sheet seed = add_sheet(mesh, rect(0, 0, 10, 10), {}, 7);
  const Sheet layer = add_sheet(mesh, rect(2, 2, 4, 4), {}, 9);
  PlanarFaceBuilder builder(mesh);
  builder.options.layer_key = 9;
  builder.seed_from_faces({seed.top->id});
  PlanarFace* face = builder.add_face(layer.top, 0);
  PlanarFaceSet set{face};
  builder.register_layer_boundaries(set, builder.options);
  EXPECT_EQ(builder.tracked_halfedges().size(), 4u);
  EXPECT_FALSE(builder.edge_profile().query_halfedge(face->first_halfedge()).empty());
  // An outline face is not registered; a twin already tracked blocks the edge.
  builder.register_boundary_edges(face->first_halfedge()->twin, face->index, -1);
  EXPECT_EQ(builder.tracked_halfedges().size(), 4u);
}

TEST(PlanarFaceBuilder, TouchedFaceSetsRunInIndexOrder) {
  DequeMesh mesh;
  std::vector<PlanarFace*> records;
  PlanarFaceBuilder builder(mesh);
  for (int i = 0; i < 6; ++i)
    records.push_back(builder.add_face(add_sheet(mesh, rect(i, 0, i + 1, 1), {}, 9).top, 0));
  PlanarFaceSet set;
  for (int i : {4, 1, 5, 0, 3, 2}) set.insert(records[static_cast<std::size_t>(i)]);
  int expected = 0;
  for (const PlanarFace* f : set) EXPECT_EQ(f->index, expected++);
}

// --- edge-end maps ---

// The grid hands out every record whose box may meet a query box, in index order: a record
// whose box holds the box, one inside it, one that moved away (found where it was and where
// it is), and records without a usable box always.
TEST(FaceBoxGrid, HandsOutEveryRecordThatMayMeetTheBox) {
  FaceBoxGrid grid;
  std::vector<int> out;
  EXPECT_FALSE(grid.candidates(box(0, 0, 1, 1), out));  // not laid: walk everything
  EXPECT_FALSE(grid.init(BoundingBox2D{}, 64));
  ASSERT_TRUE(grid.init(box(0, 0, 100, 100), 64));
  grid.update(0, box(0, 0, 100, 100));   // the whole area
  grid.update(1, box(30, 30, 31, 31));   // a small face
  grid.update(2, box(80, 80, 90, 90));   // far away
  grid.update(3, BoundingBox2D{});       // empty: kept aside
  grid.update(4, box(-50, -50, -40, -40));  // outside the grid: in the border cell
  struct Case {
    const char* name;
    BoundingBox2D query;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"point on the small face", box(30.5, 30.5, 30.5, 30.5), {0, 1, 3}},
      {"box around the far face", box(79, 79, 91, 91), {0, 2, 3}},
      {"outside the grid", box(-45, -45, -45, -45), {0, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(grid.candidates(c.query, out));
    EXPECT_EQ(out, c.expected);
  }
  // A query that is not a finite, ordered box walks everything.
  EXPECT_FALSE(grid.candidates(BoundingBox2D{}, out));
  // Moved: found at its new place, and (harmlessly) still at the old one.
  grid.update(1, box(50, 50, 51, 51));
  ASSERT_TRUE(grid.candidates(box(50.5, 50.5, 50.5, 50.5), out));
  EXPECT_EQ(out, (std::vector<int>{0, 1, 3}));
  ASSERT_TRUE(grid.candidates(box(30.5, 30.5, 30.5, 30.5), out));
  EXPECT_EQ(out, (std::vector<int>{0, 1, 3}));
}

TEST(VertexEdgeEndMap, FilingMovingAndSharpness) {
  DequeMesh mesh;
  const Sheet s = add_sheet(mesh, rect(0, 0, 2, 2), {}, 7);
  DequeHalfedge* h = s.top->first;  // (0,0) -> (2,0)
  VertexEdgeEndMap map;
  map.add_edge_end(h, h->origin, false, 1);
  map.add_edge_end(h, h->origin, false, 1);
  ASSERT_EQ(map.entries.size(), 1u);
  EXPECT_EQ(map.entries.begin()->second.ends.size(), 1u);
  EXPECT_TRUE(map.entries.begin()->second.ends.front().sharp);  // top against bottom
  map.move_ends(12345, h->origin);
  EXPECT_EQ(map.entries.size(), 1u);
  map.add_corner(h->prev, 0);  // h.prev under its origin, h leaving under its target
  EXPECT_EQ(map.entries.size(), 3u);
  DequeHalfedge* open = mesh.add_halfedge();
  open->origin = h->origin;
  open->next = h;
  EXPECT_FALSE(VertexEdgeEnd(open, 0, true).sharp);
  EXPECT_EQ(map.untagged_arriving_ends().size(), 1u);
}

TEST(VertexEdgeEndMap, SpliceNeedsFourSingleEnds) {
  DequeMesh mesh;
  const Sheet s = add_sheet(mesh, rect(0, 0, 2, 2), {}, 7);
  DequeHalfedge* h = s.top->first;
  VertexEdgeEndMap map;
  map.add_corner(h, 3);
  map.add_corner(h->next->next, 4);
  map.add_edge_end(h->next->next->next, h->next->next->next->origin, false, 4);
  EXPECT_FALSE(map.try_splice_four_ends());  // an entry holds two ends
  VertexEdgeEndMap five;
  for (DequeHalfedge* g : {h, h->next, h->next->next, h->next->next->next}) {
    five.add_edge_end(g, g->origin, false, 3);
  }
  five.add_edge_end(s.bottom->first, mesh.add_vertex(9, 9, 0), false, 3);
  EXPECT_FALSE(five.try_splice_four_ends());
  EXPECT_EQ(h->next, s.top->first->next);
}

TEST(SnapVertexMap, FinishDropsEmptyStarsAndRefilesStaleEnds) {
  DequeMesh mesh;
  const Sheet s = add_sheet(mesh, rect(0, 0, 2, 2), {}, 7);
  DequeHalfedge* h = s.top->first;  // (0,0)->(2,0)
  DequeVertex* corner = h->next->origin;
  SnapVertexMap stars;
  stars.entry(*corner).ends.add_corner(h, 1);
  stars.entry(*h->origin);  // empty
  // Split h at (1,0): the arriving end is stale, the loop still reaches the corner.
  DequeVertex* mid = mesh.add_vertex(1, 0, 0);
  mesh.split_edge_at_vertex(h, mid);
  stars.finish();
  EXPECT_FALSE(stars.contains(h->origin->id));
  ASSERT_TRUE(stars.contains(corner->id));
  const VertexEdgeEndMap& ends = stars.entries.at(corner->id).ends;
  ASSERT_TRUE(ends.entries.count(mid->id));
  EXPECT_EQ(ends.entries.at(mid->id).ends.front().halfedge, h->next);
  EXPECT_EQ(ends.entries.at(mid->id).far_vertex, mid);
}

TEST(SnapVertexMap, RefreshDropsEndWhoseLoopNoLongerMeetsTheVertex) {
  DequeMesh mesh;
  const Sheet s = add_sheet(mesh, rect(0, 0, 2, 2), {}, 7);
  const Sheet other = add_sheet(mesh, rect(5, 5, 6, 6), {}, 7);
  DequeHalfedge* h = s.top->first;
  DequeVertex* corner = h->next->origin;
  VertexEdgeEndMap map;
  map.add_edge_end(other.top->first, h->origin, false, 1);  // never reaches the corner
  map.refresh(corner->id);
  EXPECT_TRUE(map.empty());
}

}  // namespace
