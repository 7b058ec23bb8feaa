// Snapping a layer polygon's loops onto the loops of a board side.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/EdgeSnapping.h"
#include "KestGeometry/src/Planar/SnapVertexMap.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

bool loop_has_origin(const DequeHalfedge* start, const DequeVertex* v) {
  const DequeHalfedge* h = start;
  do {
    if (h->origin == v) return true;
    h = h->next;
  } while (h != start);
  return false;
}

struct FuseCase {
  const char* name;
  double distance;
  bool closer_vertex;  // A's loop has another vertex nearer to B0 than A0
  bool fuses;
};

TEST(EdgeSnapPair, StartVerticesFuseByDistanceAndNearestVertex) {
  const FuseCase cases[] = {
      {"coincident despite a nearer vertex", 5e-7, true, true},
      {"near and nearest", 0.0012, false, true},
      {"near but another vertex is nearer", 0.0012, true, false},
      {"too far", 0.0015, false, false},
  };
  for (const FuseCase& k : cases) {
    SCOPED_TRACE(k.name);
    DequeMesh mesh;
    // B0 lies below-left of A0 = (0, 0) in the direction (-0.6, -0.8).
    const Vec2d b0{-0.6 * k.distance, -0.8 * k.distance};
    std::vector<Vec2d> a = rect(0, 0, 10, 10);
    if (k.closer_vertex) a.push_back({b0.x + 0.3 * k.distance, b0.y});
    DequeHalfedge* A = add_planar_loop(mesh, a);
    DequeHalfedge* B =
        add_planar_loop(mesh, {b0, {b0.x, b0.y - 2}, {b0.x - 2, b0.y - 2}, {b0.x - 2, b0.y}});
    DequeVertex* b0_vertex = B->origin;
    PlanarSnapContext context;
    context.mesh = &mesh;
    const std::set<int> tracked;
    EdgeSnapPair pair(A, B, &context, &context.splits, 4, 0);
    const bool changed = pair.snap(mesh, tracked);
    EXPECT_EQ(B->origin == A->origin, k.fuses);
    EXPECT_EQ(mesh.is_vertex_id_deleted(b0_vertex->id), k.fuses);
    if (k.fuses) {
      EXPECT_TRUE(changed);
      ASSERT_TRUE(context.stars.contains(A->origin->id));
      const SnapVertexEntry& star = context.stars.entries.at(A->origin->id);
      EXPECT_EQ(star.face_index, 4);
      // Corners of both loops: four ends under four far vertices.
      EXPECT_EQ(star.ends.entries.size(), 4u);
    }
  }
}

TEST(EdgeSnapPair, VertexWithinToleranceMovesOntoTheOtherEdge) {
  // 0.0015 from A0 (no fusion) but 0.0009 off the line of A: B0 moves onto A.
  DequeMesh mesh;
  DequeHalfedge* A = add_planar_loop(mesh, rect(0, 0, 10, 10));
  const Vec2d b0{1.0, -0.0009};
  DequeHalfedge* B = add_planar_loop(mesh, {b0, {1, -2}, {3, -2}, {3, -0.5}});
  // Reverse orientation so that B's previous vertex is far from A's previous vertex.
  PlanarSnapContext context;
  context.mesh = &mesh;
  const std::set<int> tracked;
  EdgeSnapPair pair(A, B, &context, &context.splits, 0, 0);
  EXPECT_TRUE(pair.snap(mesh, tracked));
  EXPECT_DOUBLE_EQ(B->origin->position.y, 0.0);
  EXPECT_DOUBLE_EQ(B->origin->v, 0.0);
  ASSERT_TRUE(context.splits.count(A->id));
  EXPECT_NEAR(context.splits.at(A->id).begin()->parameter, 0.1, 1e-12);
  EXPECT_EQ(context.splits.at(A->id).begin()->end_tag, 1);
}

struct ProjectionCase {
  const char* name;
  Vec2d point;
  bool ok;
};

TEST(ProjectVertexOntoEdge, RefusesFeetNearEndsAndFarPoints) {
  const ProjectionCase cases[] = {
      {"inside", {5.0, 0.0009}, true},
      {"too far off the line", {5.0, 0.0011}, false},
      {"foot near the segment's origin", {0.0005, 0.0002}, false},
      {"foot near the segment's target", {9.9995, 0.0002}, false},
      {"beyond the segment", {10.5, 0.0}, false},
  };
  for (const ProjectionCase& k : cases) {
    SCOPED_TRACE(k.name);
    DequeMesh mesh;
    DequeHalfedge* S = add_planar_loop(mesh, rect(0, -5, 10, 0, false));  // has edge (0,0)->(10,0)?
    // Find the edge of S that runs along y = 0.
    DequeHalfedge* s = S;
    while (!(s->origin->position.y == 0.0 && s->next->origin->position.y == 0.0)) s = s->next;
    DequeHalfedge* P = add_planar_loop(mesh, {k.point, {k.point.x + 1, 3}, {k.point.x - 1, 3}});
    const EdgeProjection r = project_vertex_onto_edge(*P, *s, mesh);
    EXPECT_EQ(r.ok, k.ok);
  }
}

TEST(SplitPointSet, SameParameterIsOneSplitAndOrderRunsFromTheTarget) {
  SplitPointSet set;
  set.insert({nullptr, 0.25, 0, 0});
  set.insert({nullptr, 0.75, 0, 0});
  set.insert({nullptr, 0.25, 1, 1});
  ASSERT_EQ(set.size(), 2u);
  EXPECT_DOUBLE_EQ(set.begin()->parameter, 0.75);
}

TEST(SnapPolygonToFaces, CrossingEdgesShareOneNewVertex) {
  DequeMesh mesh;
  const Sheet outline = add_sheet(mesh, rect(0, 0, 4, 4), {}, 7);
  const Sheet polygon = add_sheet(mesh, rect(1, -1, 3, 1), {}, 9, 0.0);
  PlanarFaceBuilder builder(mesh);
  builder.options.layer_key = 9;
  builder.seed_from_faces({outline.top->id});
  const std::size_t vertices = mesh.m_vertices.size();
  const auto stars = snap_polygon_to_faces({polygon.top->first, {}}, builder, builder.options);
  ASSERT_TRUE(stars.has_value());
  EXPECT_EQ(stars->entries.size(), 2u);
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 2);
  for (const auto& [id, entry] : stars->entries) {
    const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(id)];
    EXPECT_DOUBLE_EQ(v.position.y, 0.0);
    EXPECT_TRUE(loop_has_origin(outline.top->first, &v));
    EXPECT_TRUE(loop_has_origin(polygon.top->first, &v));
    EXPECT_EQ(entry.face_index, 0);
  }
  EXPECT_TRUE(planar_mesh_problems(mesh).empty());
  // Splits went from the target towards the origin: the outline's first edge keeps (0,0).
  EXPECT_DOUBLE_EQ(outline.top->first->origin->position.x, 0.0);
  EXPECT_DOUBLE_EQ(outline.top->first->next->origin->position.x, 1.0);
}

TEST(SnapPolygonToFaces, DeletedGridEntryFailsThePass) {
  DequeMesh mesh;
  const Sheet outline = add_sheet(mesh, rect(0, 0, 4, 4), {}, 7);
  const Sheet polygon = add_sheet(mesh, rect(1, 1, 2, 2), {}, 9);
  PlanarFaceBuilder builder(mesh);
  builder.seed_from_faces({outline.top->id});
  DequeHalfedge* h = outline.top->first;
  for (int i = 0; i < 4; ++i, h = h->next) mesh.m_deleted_halfedges.insert(h->id);
  // The polygon's box reaches the grid cells of the outline's edges through the margin only
  // when it is near them: put it against the left edge.
  const Sheet touching = add_sheet(mesh, rect(0.001, 1, 1, 2), {}, 9);
  EXPECT_FALSE(snap_polygon_to_faces({touching.top->first, {}}, builder, builder.options));
  (void)polygon;
}

struct ReachCase {
  const char* name;
  double lift;  // height of the end (2, 0) of the board edge from (0, 0)
  Vec2d point;  // first vertex of the polygon
  bool moves;   // onto the line y = 0
};

// Projections run along the planar direction up to the edge's spatial length, so an edge
// that rises reaches a vertex beyond its planar end, in the grid cell of that end.
TEST(SnapPolygonToFaces, VerticesMoveOntoEdgesWithinTheirSpatialReach) {
  const ReachCase cases[] = {
      {"near the middle of a flat edge", 0.0, {1.0, 0.0005}, true},
      {"beyond the end of a flat edge", 0.0, {2.02, 0.0005}, false},
      {"beyond the planar end of a rising edge", 0.64, {2.02, 0.0005}, true},
  };
  for (const ReachCase& k : cases) {
    SCOPED_TRACE(k.name);
    DequeMesh mesh;
    // The bottom edge ends at (2, 0), where the outline turns down: nothing else runs on.
    const Sheet outline =
        add_sheet(mesh, {{0, 0}, {2, 0}, {2, -1}, {4, -1}, {4, 4}, {0, 4}}, {}, 7);
    outline.top->first->next->origin->position.z = k.lift;
    const Vec2d p = k.point;
    const Sheet polygon = add_sheet(mesh, {p, {p.x + 1.0, 2.0}, {p.x - 1.0, 2.0}}, {}, 9);
    PlanarFaceBuilder builder(mesh);
    builder.options.layer_key = 9;
    builder.seed_from_faces({outline.top->id});
    const auto stars = snap_polygon_to_faces({polygon.top->first, {}}, builder, builder.options);
    ASSERT_TRUE(stars.has_value());
    const DequeVertex* v = polygon.top->first->origin;
    EXPECT_EQ(v->position.y == 0.0, k.moves);
    EXPECT_EQ(v->position.x < 2.0, k.moves && k.point.x < 2.0 + k.lift);
    EXPECT_EQ(stars->contains(v->id), k.moves);
  }
}

TEST(SnapLoopPair, VertexOnAnEdgeIsFiledWithTagsThreeAndFour) {
  DequeMesh mesh;
  DequeHalfedge* r = add_planar_loop(mesh, rect(0, 0, 4, 4));
  DequeHalfedge* c = add_planar_loop(mesh, {{2, 0.0005}, {3, 1}, {1, 1}});
  const auto stars = snap_loop_pair(r, c, mesh);
  ASSERT_TRUE(stars.has_value());
  ASSERT_EQ(stars->entries.size(), 1u);
  const VertexEdgeEndMap& ends = stars->entries.begin()->second.ends;
  EXPECT_EQ(ends.entries.size(), 4u);
  std::set<int> tags;
  for (const auto& [id, sector] : ends.entries) {
    for (const VertexEdgeEnd& e : sector.ends) tags.insert(e.tag);
  }
  EXPECT_EQ(tags, (std::set<int>{3, 4}));
  EXPECT_DOUBLE_EQ(c->origin->position.y, 0.0);
}

// The first end of each half-edge id stays, in filing order, for a sector of a few ends and
// for one of many.
TEST(VertexEdgeEnds, RemoveDuplicatesKeepsTheFirstEndOfEachId) {
  std::vector<DequeHalfedge> edges(40);
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i].id = static_cast<int>(i);
  struct Case {
    const char* name;
    std::vector<int> filed;  // half-edge ids in filing order; the tag is the position
    std::vector<int> kept_tags;
  };
  std::vector<int> many;
  std::vector<int> many_kept;
  for (int i = 0; i < 40; ++i) {
    many.push_back(39 - i);
    many_kept.push_back(i);
  }
  many.push_back(5);
  many.push_back(39);
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"no duplicate", {3, 1, 2}, {0, 1, 2}},
      {"duplicates", {3, 1, 3, 2, 1, 1}, {0, 1, 3}},
      {"many", many, many_kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexEdgeEnds sector;
    for (std::size_t i = 0; i < c.filed.size(); ++i) {
      sector.ends.emplace_back(&edges[static_cast<std::size_t>(c.filed[i])],
                               static_cast<std::int32_t>(i), i % 2 == 0);
    }
    sector.remove_duplicates();
    std::vector<int> tags;
    for (const VertexEdgeEnd& e : sector.ends) tags.push_back(e.tag);
    EXPECT_EQ(tags, c.kept_tags);
  }
}

}  // namespace
