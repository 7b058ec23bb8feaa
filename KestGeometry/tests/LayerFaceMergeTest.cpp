// Merging layer polygons into the faces of a board side: containing faces, fan relinking,
// loop classification and the face decisions of the merge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/LayerFaceMerge.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kOutline = 7;
constexpr int kLayer = 9;

// A layer polygon sheet: both faces carry the layer key.
Sheet add_layer_polygon(DequeMesh& mesh, const std::vector<Vec2d>& outer,
                        const std::vector<std::vector<Vec2d>>& holes = {}) {
  Sheet s = add_sheet(mesh, outer, holes, kLayer);
  s.bottom->attribute = kLayer;
  return s;
}

// Deleted faces stay in m_faces, so they are skipped by id. The test on the normal counts a layer
// sheet once: both of its faces carry the key, but only the upper one has a positive z.
std::size_t live_faces_with(const DequeMesh& mesh, int attribute) {
  std::size_t n = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_id_deleted(f.id) && f.attribute == attribute && f.normal.z > 0.0) ++n;
  }
  return n;
}

void expect_sound(const DequeMesh& mesh) {
  const std::vector<std::string> problems = planar_mesh_problems(mesh);
  EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front()) << " and "
                                << problems.size() - (problems.empty() ? 0 : 1) << " more";
}

struct SideFixture {
  DequeMesh mesh;
  Sheet outline;
  PlanarFaceBuilder builder{mesh};

  explicit SideFixture(const std::vector<Vec2d>& outline_points, int union_mode = 0) {
    outline = add_sheet(mesh, outline_points, {}, kOutline);
    builder.options.side = 1;
    builder.options.union_mode = static_cast<std::uint8_t>(union_mode);
    builder.options.layer_key = kLayer;
    // Seeding makes the top face of the outline the first record, which outline_record() relies
    // on; later records have to be added behind it.
    builder.seed_from_faces({outline.top->id});
  }
  PlanarFace& outline_record() { return builder.faces().front(); }
};

// --- containing faces ---

TEST(FindContainment, SharedOutlineLoopOnlyInItsOwnDirection) {
  struct Case {
    const char* name;
    bool reversed;
    bool found;
  };
  for (const Case& k : {Case{"same direction", false, true}, Case{"opposite", true, false}}) {
    SCOPED_TRACE(k.name);
    SideFixture side(rect(0, 0, 10, 10));
    DequeHalfedge* loop = side.outline.top->first;
    SnapVertexMap stars;
    const DequeHalfedge* h = loop;
    do {
      stars.entry(*h->origin).face_index = 0;
      h = h->next;
    } while (h != loop);
    DequeHalfedge* start = k.reversed ? loop->twin : loop;
    const ContainerResult r =
        find_container(start, side.outline_record().bounds, side.builder, stars, 1);
    EXPECT_EQ(r.found, k.found);
    if (k.found) {
      EXPECT_EQ(r.face, &side.outline_record());
      EXPECT_EQ(r.shares_loop, 1);
    }
  }
}

// The searches differ in the stars alone. With none, the outline contains the polygon without
// sharing its loop, and the small square inside the polygon counts as covered. One star on each of
// the two loops is enough to leave neither a container nor a covered face.
TEST(FindContainment, PartlySnappedLoopHasNoContainerAndTouchedFacesAreNotCovered) {
  SideFixture side(rect(0, 0, 10, 10));
  const Sheet inner = add_sheet(side.mesh, rect(2, 2, 3, 3), {}, kOutline);
  side.builder.add_face(inner.top, 1);
  const Sheet poly = add_layer_polygon(side.mesh, rect(1, 1, 5, 5));
  PlanarFace record(poly.top, -1, 0);
  SnapVertexMap stars;
  EXPECT_FALSE(
      find_containment(record, side.builder, stars, side.builder.options).covered_faces.empty());
  const FaceContainment free = find_containment(record, side.builder, stars, side.builder.options);
  ASSERT_TRUE(free.container.has_value());
  EXPECT_EQ(free.container->face, &side.outline_record());
  EXPECT_EQ(free.container->shares_loop, 0);
  stars.entry(*poly.top->first->origin);
  stars.entry(*inner.top->first->origin);
  const FaceContainment touched =
      find_containment(record, side.builder, stars, side.builder.options);
  EXPECT_FALSE(touched.container.has_value());
  EXPECT_TRUE(touched.covered_faces.empty());
}

// --- fan relinking ---

TEST(FanRelinker, SideZeroMirrorsTheAngularOrder) {
  DequeMesh mesh;
  PlanarFaceBuilder builder(mesh);
  // Three edges end at the centre (0, 0): from +x (the layer edge), from +y and from -y.
  DequeVertex* c = mesh.add_vertex(0, 0, 0);
  std::vector<DequeHalfedge*> in;
  for (const Vec2d& p : std::vector<Vec2d>{{1, 0}, {0, 1}, {0, -1}}) {
    DequeVertex* v = mesh.add_vertex(p.x, p.y, 0);
    DequeHalfedge* a = mesh.add_halfedge();
    DequeHalfedge* b = mesh.add_halfedge();
    a->origin = v;
    b->origin = c;
    a->twin = b;
    b->twin = a;
    a->next = b;
    b->prev = a;
    b->next = a;
    a->prev = b;
    in.push_back(a);
  }
  VertexEdgeEndMap star;
  // The last argument is 0 for a layer edge and 1 for a board edge. The layer edge matters most,
  // as the fan takes it as its start.
  star.add_edge_end(in[0], in[0]->origin, false, 0);
  star.add_edge_end(in[1], in[1]->origin, false, 1);
  star.add_edge_end(in[2], in[2]->origin, false, 1);
  std::vector<int> order[2];
  for (int side : {0, 1}) {
    PlanarFaceOptions options;
    options.side = static_cast<std::uint8_t>(side);
    FanRelinker relinker(star, builder, options);
    ASSERT_TRUE(relinker.ok());
    for (const VertexEdgeEnds& s : relinker.sectors()) order[side].push_back(s.far_vertex->id);
  }
  ASSERT_EQ(order[1].size(), 3u);
  // The layer edge leads on both sides and the other two change places: an order A, B, C for side
  // 1 becomes A, C, B for side 0.
  EXPECT_EQ(order[0][0], order[1][0]);
  EXPECT_EQ(order[0][1], order[1][2]);
  EXPECT_EQ(order[0][2], order[1][1]);
}

// The relinker needs a layer edge arriving at the vertex to start its fan. A star with nothing but
// a corner of a loop has none, and ok() reports that. The other tests assert ok() before they go
// on to read the sectors or call relink().
TEST(FanRelinker, NoArrivingLayerEdgeIsNotOk) {
  DequeMesh mesh;
  PlanarFaceBuilder builder(mesh);
  DequeHalfedge* loop = add_planar_loop(mesh, rect(0, 0, 1, 1));
  VertexEdgeEndMap star;
  star.add_corner(loop, 1);
  EXPECT_FALSE(FanRelinker(star, builder, builder.options).ok());
}

// One edge between two vertices: the half-edge from `a` to `b` with its twin, each the
// other's successor.
DequeHalfedge* lone_edge(DequeMesh& mesh, DequeVertex* a, DequeVertex* b) {
  // The vertices' own halfedge pointers are left alone, so a test that reads one afterwards sees
  // what the relinker has set.
  DequeHalfedge* h = mesh.add_halfedge();
  DequeHalfedge* t = mesh.add_halfedge();
  h->origin = a;
  t->origin = b;
  h->twin = t;
  t->twin = h;
  h->next = t;
  h->prev = t;
  t->next = h;
  t->prev = h;
  return h;
}

// Layer and board edge run between the same two vertices, so with union on, the layer edge is
// taken out of the fan. Its relations must move to the board edge half by half, the board half to
// one side of the related edge and its twin to the other. The back references must name the board
// edge too, or they would lead to an edge that has left the fan.
TEST(FanRelinker, UnitedCoincidentBoardEdgeTakesOverTheLayerEdgesRelations) {
  DequeMesh mesh;
  PlanarFaceBuilder builder(mesh);
  builder.options.union_mode = 1;
  DequeVertex* centre = mesh.add_vertex(0, 0, 0);
  DequeVertex* far = mesh.add_vertex(1, 0, 0);
  DequeHalfedge* layer = lone_edge(mesh, far, centre);
  DequeHalfedge* board = lone_edge(mesh, far, centre);
  DequeHalfedge* other = lone_edge(mesh, mesh.add_vertex(5, 5, 0), mesh.add_vertex(6, 5, 0));
  DequeHalfedge::link_related(*layer, *other);
  DequeHalfedge::link_related(*layer->twin, *other->twin);
  VertexEdgeEndMap star;
  star.add_edge_end(layer, far, false, 0);
  star.add_edge_end(board, far, false, 1);
  FanRelinker relinker(star, builder, builder.options);
  ASSERT_TRUE(relinker.ok());
  FanLoopStarts starts;
  relinker.relink(starts);
  EXPECT_EQ(board->related, (std::set<int>{other->id}));
  EXPECT_EQ(other->related, (std::set<int>{board->id}));
  EXPECT_EQ(board->twin->related, (std::set<int>{other->twin->id}));
  EXPECT_EQ(layer->next, layer->twin);  // closed off as a dead end
  ASSERT_EQ(starts.dangling.size(), 1u);
  EXPECT_EQ(starts.dangling.front(), layer->twin);
  // The centre must point to a half-edge that leaves it and is still in the fan. That is
  // board->twin, since the layer edge has been closed off.
  EXPECT_EQ(centre->halfedge, board->twin);
}

// A layer face is reported as touched when one of its boundary edges ends in the fan and no board
// edge does. The layer edge arrives in both runs; the second run adds a board edge from (-1, 1),
// and the face is no longer reported.
TEST(FanRelinker, LayerBoundaryEdgesTouchTheirFaceOnlyWithoutAnOutlineEdge) {
  for (const bool outline_edge : {false, true}) {
    SCOPED_TRACE(outline_edge);
    DequeMesh mesh;
    PlanarFaceBuilder builder(mesh);
    const Sheet layer_face = add_sheet(mesh, rect(0, 0, 1, 1), {}, kLayer);
    PlanarFace* record = builder.add_face(layer_face.top, 0);
    DequeHalfedge* boundary = layer_face.top->first;  // leaves (0, 0)
    DequeVertex* centre = boundary->origin;
    DequeHalfedge* layer = lone_edge(mesh, mesh.add_vertex(-1, -1, 0), centre);
    VertexEdgeEndMap star;
    star.add_edge_end(layer, layer->origin, false, 0);
    // This half-edge leaves the centre where the others arrive, so the flag is true and the far
    // vertex is the origin of the next half-edge.
    star.add_edge_end(boundary, boundary->next->origin, true, 2);
    if (outline_edge) {
      DequeHalfedge* board = lone_edge(mesh, mesh.add_vertex(-1, 1, 0), centre);
      star.add_edge_end(board, board->origin, false, 1);
    }
    FanRelinker relinker(star, builder, builder.options);
    ASSERT_TRUE(relinker.ok());
    FanLoopStarts starts;
    relinker.relink(starts);
    EXPECT_EQ(starts.touched_layer_faces.count(record) == 1, !outline_edge);
  }
}

// --- loop classification ---

TEST(TraceLoopRecord, OrientationBySideAndCollinearLowestVertex) {
  struct Case {
    const char* name;
    std::vector<Vec2d> points;
    int side;
    int kind;
  };
  const std::vector<Vec2d> ccw = rect(0, 0, 1, 1);
  const std::vector<Vec2d> cw = rect(0, 0, 1, 1, false);
  // Lowest vertex (0.5, 0) lies on a straight bottom edge: the highest vertex decides.
  const std::vector<Vec2d> flat_bottom{{0.5, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const Case cases[] = {
      {"ccw side 0", ccw, 0, 1},
      {"ccw side 1", ccw, 1, 2},
      {"cw side 0", cw, 0, 2},
      {"cw side 1", cw, 1, 1},
      {"flat bottom side 1", flat_bottom, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DequeMesh mesh;
    PlanarFaceBuilder builder(mesh);
    DequeHalfedge* loop = add_planar_loop(mesh, k.points);
    // The classification keeps the marks of visited half-edges, so each case needs its own. The
    // second trace below is given the same one and stops on those marks.
    LoopClassification c(mesh);
    const LoopRecord r = trace_loop_record({loop, -1, 5}, builder, c, k.side);
    EXPECT_EQ(r.kind, k.kind);
    EXPECT_EQ(r.surface_index, 5);
    EXPECT_EQ(r.bounds, (KestMath::BoundingBox2D{0, 0, 1, 1}));
    // Traced again: runs into visited half-edges and stays unfinished.
    EXPECT_EQ(trace_loop_record({loop->next, -1, 5}, builder, c, k.side).kind, 0);
  }
}

TEST(ZipDanglingEdge, ChainOfThreeEdgesGoesWithItsInteriorVertices) {
  DequeMesh mesh;
  // A square (0,0)-(4,4) with a chain of three edges from its corner (4,4) out to (7,4).
  DequeHalfedge* square = add_planar_loop(mesh, rect(0, 0, 4, 4));
  DequeHalfedge* corner_in = square->next;  // (4,0) -> (4,4)
  DequeHalfedge* corner_out = corner_in->next;
  DequeVertex* c = corner_out->origin;
  // v[0] is the corner that stays, and v[1] to v[3] belong to the chain. out[i] leads from v[i] to
  // v[i + 1] and back[i] returns.
  std::vector<DequeVertex*> v{c};
  for (double x : {5.0, 6.0, 7.0}) v.push_back(mesh.add_vertex(x, 4, 0));
  std::vector<DequeHalfedge*> out;
  std::vector<DequeHalfedge*> back;
  for (int i = 0; i < 3; ++i) {
    DequeHalfedge* a = mesh.add_halfedge();
    DequeHalfedge* b = mesh.add_halfedge();
    a->origin = v[static_cast<std::size_t>(i)];
    b->origin = v[static_cast<std::size_t>(i) + 1];
    a->twin = b;
    b->twin = a;
    out.push_back(a);
    back.push_back(b);
  }
  // corner_in -> out0 -> out1 -> out2 -> back2 -> back1 -> back0 -> corner_out
  auto link = [](DequeHalfedge* a, DequeHalfedge* b) {
    a->next = b;
    b->prev = a;
  };
  link(corner_in, out[0]);
  link(out[0], out[1]);
  link(out[1], out[2]);
  link(out[2], back[2]);
  link(back[2], back[1]);
  link(back[1], back[0]);
  link(back[0], corner_out);
  for (int i = 1; i < 4; ++i) v[static_cast<std::size_t>(i)]->halfedge = out[std::min(i, 2)];
  // out[2] leaves v[2], not v[3], so the tip is given back[2], the half-edge that starts there.
  v[3]->halfedge = back[2];
  mesh.m_state = 2;
  // The zip is started from back[2], the half-edge that leaves the dead-end tip. One call has to
  // remove the three edges with their far vertices and stop at the corner, which the square still
  // uses.
  ASSERT_TRUE(zip_dangling_edge(mesh, back[2]));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(mesh.is_halfedge_deleted(out[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(mesh.is_halfedge_deleted(back[static_cast<std::size_t>(i)]));
  }
  EXPECT_TRUE(mesh.is_vertex_id_deleted(v[1]->id));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(v[2]->id));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(v[3]->id));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(c->id));
  EXPECT_EQ(corner_in->next, corner_out);
  // The loop had 4 + 6 = 10 half-edges with the chain attached and is back to the square's 4.
  EXPECT_EQ(loop_points(square).size(), 4u);
  expect_sound(mesh);
  // Not a dead end: refused.
  EXPECT_FALSE(zip_dangling_edge(mesh, square));
}

// --- whole merges ---

TEST(MergePolygonIntoSide, PolygonInsideOutlineBecomesHoleAndLayerFace) {
  for (int union_mode : {0, 1}) {
    SCOPED_TRACE(union_mode);
    SideFixture side(rect(0, 0, 10, 10), union_mode);
    const Sheet poly = add_layer_polygon(side.mesh, rect(4, 4, 6, 6));
    ASSERT_TRUE(merge_polygon_into_side(side.builder, *poly.top));
    side.builder.revive_used_vertices();
    side.builder.flush_holes();
    PlanarFace& outline = side.outline_record();
    EXPECT_TRUE(outline.is_active());
    ASSERT_EQ(side.outline.top->inner_loops.size(), 1u);
    EXPECT_LT(loop_signed_area(side.outline.top->inner_loops.front()), 0.0);
    EXPECT_EQ(live_faces_with(side.mesh, kLayer), 1u);
    EXPECT_EQ(side.builder.faces().size(), 2u);
    EXPECT_EQ(side.builder.faces().back().kind, 0);
    EXPECT_DOUBLE_EQ(loop_signed_area(side.builder.faces().back().first_halfedge()), 4.0);
    // The live layer face is a new one. Both faces of the incoming sheet are gone after the merge,
    // so their ids no longer name live faces.
    EXPECT_TRUE(side.mesh.is_face_id_deleted(poly.top->id));
    EXPECT_TRUE(side.mesh.is_face_id_deleted(poly.bottom->id));
    expect_sound(side.mesh);
  }
}

// The polygon covers the outline exactly, so no board area is left over. The record stays at the
// front of the list as inactive while its face is deleted from the mesh.
TEST(MergePolygonIntoSide, PolygonAlongTheOutlineRetiresIt) {
  SideFixture side(rect(0, 0, 10, 10), 0);
  const Sheet poly = add_layer_polygon(side.mesh, rect(0, 0, 10, 10));
  ASSERT_TRUE(merge_polygon_into_side(side.builder, *poly.top));
  EXPECT_FALSE(side.outline_record().is_active());
  EXPECT_TRUE(side.mesh.is_face_id_deleted(side.outline.top->id));
  EXPECT_EQ(live_faces_with(side.mesh, kLayer), 1u);
  expect_sound(side.mesh);
}

// The rectangles share the edge at x = 4 from y = 2 to 3. On one surface that edge vanishes and
// they become one face; on two it stays as the border between them. The outline sees a single hole
// either way, 2 + 2 = 4 in area and negative because holes run clockwise.
TEST(MergePolygonIntoSide, TouchingLayerRectanglesJoinOnlyOnOneSurface) {
  struct Case {
    const char* name;
    bool same_surface;
    std::size_t layer_faces;
  };
  for (const Case& k : {Case{"one surface", true, 1u}, Case{"two surfaces", false, 2u}}) {
    SCOPED_TRACE(k.name);
    SideFixture side(rect(0, 0, 10, 10), 0);
    const Sheet a = add_layer_polygon(side.mesh, rect(2, 2, 4, 3));
    const Sheet b = add_layer_polygon(side.mesh, rect(4, 2, 6, 3));
    if (k.same_surface) b.top->surface = a.top->surface;
    ASSERT_TRUE(merge_polygon_into_side(side.builder, *a.top));
    side.builder.revive_used_vertices();
    ASSERT_TRUE(merge_polygon_into_side(side.builder, *b.top));
    side.builder.revive_used_vertices();
    side.builder.flush_holes();
    EXPECT_EQ(live_faces_with(side.mesh, kLayer), k.layer_faces);
    ASSERT_EQ(side.outline.top->inner_loops.size(), 1u);
    EXPECT_DOUBLE_EQ(loop_signed_area(side.outline.top->inner_loops.front()), -4.0);
    expect_sound(side.mesh);
  }
}

// Area of the live upward faces with the attribute: outer loops less their holes.
double area_with(const DequeMesh& mesh, int attribute) {
  double a = 0.0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id) || f.attribute != attribute || f.normal.z <= 0.0) continue;
    a += loop_signed_area(f.first);
    // Inner loops run clockwise and have negative areas, so adding them takes the hole away: 16 -
    // 1 = 15 for a 4 x 4 pad with a 1 x 1 hole.
    for (const DequeHalfedge* h : f.inner_loops) a += loop_signed_area(h);
  }
  return a;
}

struct MergeCase {
  const char* name;
  int union_mode;
  std::vector<std::vector<Vec2d>> pads;  // outer loops, merged in order
  std::vector<Vec2d> hole;               // of the first pad, when not empty
  double layer_area;                     // NaN: not checked
  bool inside;                           // the pads lie on the outline: the side's area stays 100
};

// A merge divides the board side anew without gain or loss: layer and outline area together have
// to give the 10 x 10 square again, whatever the pads do to each other. This also checks the cases
// that give no layer area of their own.
TEST(MergePolygonIntoSide, SmallLayersKeepTheSideSoundAndItsArea) {
  const double nan = std::nan("");
  // The two pads kept apart give 9 + 2 = 11. The track from x = 8 to 12 is cut at the outline edge
  // x = 10, which leaves 2 x 2 = 4 of layer; united, that piece becomes outline and the layer area
  // is 0. In the last case the second pad misses the corner (5, 2) by 0.0008 in x and 0.0006 in y.
  const MergeCase cases[] = {
      {"pad inside", 0, {rect(4, 4, 6, 6)}, {}, 4.0, true},
      {"pad with a hole", 0, {rect(2, 2, 6, 6)}, rect(3, 3, 4, 4, false), 15.0, true},
      {"pad with a hole, united", 1, {rect(2, 2, 6, 6)}, rect(3, 3, 4, 4, false), 15.0, true},
      {"overlapping pads united", 1, {rect(2, 2, 5, 5), rect(4, 4, 7, 7)}, {}, nan, true},
      {"overlapping pads kept apart", 0, {rect(2, 2, 5, 5), rect(4, 4, 7, 7)}, {}, nan, true},
      {"pad against a pad edge", 1, {rect(2, 2, 5, 5), rect(5, 3, 7, 4)}, {}, nan, true},
      {"pad against a pad edge, kept apart",
       0,
       {rect(2, 2, 5, 5), rect(5, 3, 7, 4)},
       {},
       11.0,
       true},
      // The part beyond the outline is dropped; united, the overlap joins the outline.
      {"track crossing the outline edge", 0, {rect(8, 4, 12, 6)}, {}, 4.0, true},
      {"track crossing, united", 1, {rect(8, 4, 12, 6)}, {}, 0.0, true},
      {"vertices closer than the snap distance",
       0,
       {rect(2, 2, 5, 5), rect(5.0008, 2.0006, 7, 5.0012)},
       {},
       nan,
       true},
  };
  for (const MergeCase& k : cases) {
    SCOPED_TRACE(k.name);
    SideFixture side(rect(0, 0, 10, 10), k.union_mode);
    bool first = true;
    for (const std::vector<Vec2d>& pad : k.pads) {
      std::vector<std::vector<Vec2d>> holes;
      if (first && !k.hole.empty()) holes.push_back(k.hole);
      first = false;
      const Sheet poly = add_layer_polygon(side.mesh, pad, holes);
      EXPECT_TRUE(merge_polygon_into_side(side.builder, *poly.top));
      side.builder.revive_used_vertices();
    }
    side.builder.flush_holes();
    expect_sound(side.mesh);
    const double layer = area_with(side.mesh, kLayer);
    if (!std::isnan(k.layer_area)) {
      EXPECT_NEAR(layer, k.layer_area, 1e-9);
    }
    if (k.inside) {
      EXPECT_NEAR(layer + area_with(side.mesh, kOutline), 100.0, 1e-6);
    }
  }
}

// The layer area is 36 in both modes. United, the big pad loses 4 to its hole and the small face
// adds 4; otherwise the big pad simply stays 6 x 6.
TEST(MergePolygonIntoSide, PolygonInsideALayerFaceByUnionMode) {
  struct Case {
    int union_mode;
    std::size_t layer_faces;
    std::size_t holes_of_container;
  };
  // United, the small pad becomes a hole of the big one and a face of the big one's surface;
  // otherwise it adds nothing and its other side is removed.
  for (const Case& k : {Case{1, 2u, 1u}, Case{0, 1u, 0u}}) {
    SCOPED_TRACE(k.union_mode);
    SideFixture side(rect(0, 0, 10, 10), k.union_mode);
    const Sheet big = add_layer_polygon(side.mesh, rect(2, 2, 8, 8));
    ASSERT_TRUE(merge_polygon_into_side(side.builder, *big.top));
    side.builder.revive_used_vertices();
    // This reference is read again after the second merge, which can append a record, so the
    // builder's list has to keep its elements in place when it grows.
    PlanarFace& container = side.builder.faces().back();
    ASSERT_EQ(container.kind, 0);
    const Sheet small = add_layer_polygon(side.mesh, rect(4, 4, 6, 6));
    ASSERT_TRUE(merge_polygon_into_side(side.builder, *small.top));
    side.builder.revive_used_vertices();
    side.builder.flush_holes();
    EXPECT_EQ(live_faces_with(side.mesh, kLayer), k.layer_faces);
    EXPECT_EQ(container.face->inner_loops.size(), k.holes_of_container);
    if (k.union_mode == 1) {
      const PlanarFace& made = side.builder.faces().back();
      EXPECT_EQ(made.surface_index(), container.surface_index());
      EXPECT_DOUBLE_EQ(loop_signed_area(made.first_halfedge()), 4.0);
    } else {
      EXPECT_TRUE(side.mesh.is_halfedge_deleted(small.top->first->twin));
    }
    EXPECT_NEAR(area_with(side.mesh, kLayer), 36.0, 1e-9);
    expect_sound(side.mesh);
  }
}

// --- many pads: the hole index against walking every hole ---

int id_of(const DequeHalfedge* h) { return h != nullptr ? h->id : -1; }
int id_of(const DequeFace* f) { return f != nullptr ? f->id : -1; }

// Everything a merge leaves: the records with their hole lists, every link and coordinate of
// the mesh and its deleted sets.
std::string side_state(SideFixture& side, const std::vector<int>& merged) {
  std::ostringstream out;
  // Seventeen significant digits tell different doubles apart, so equal text means equal
  // coordinates. The default of six would hide small differences between the two runs.
  out.precision(17);
  for (int ok : merged) out << ok;
  out << "\n";
  for (const PlanarFace& r : side.builder.faces()) {
    out << "R" << r.index << " " << int(r.active) << " " << r.kind << " " << r.face_id() << " "
        << id_of(r.first_halfedge()) << " " << r.surface_index() << " " << r.bounds.xmin << " "
        << r.bounds.ymin << " " << r.bounds.xmax << " " << r.bounds.ymax << " :";
    for (const HoleLoop& hole : r.holes) out << " " << id_of(hole.loop) << (hole.pending ? "p" : "");
    out << "\n";
  }
  const DequeMesh& mesh = side.mesh;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    out << "H" << h.id << " " << id_of(h.next) << " " << id_of(h.prev) << " " << id_of(h.twin) << " "
        << id_of(h.face) << " " << (h.origin != nullptr ? h.origin->id : -1) << "\n";
  }
  for (const DequeVertex& v : mesh.m_vertices) {
    out << "V" << v.id << " " << v.position.x << " " << v.position.y << " " << v.u << " " << v.v
        << " " << id_of(v.halfedge) << "\n";
  }
  for (const DequeFace& f : mesh.m_faces) {
    out << "F" << f.id << " " << id_of(f.first) << " " << f.surface << " :";
    for (const DequeHalfedge* h : f.inner_loops) out << " " << id_of(h);
    out << "\n";
  }
  for (const DeletedIdSet* set :
       {&mesh.m_deleted_halfedges, &mesh.m_deleted_faces, &mesh.m_deleted_vertices}) {
    out << "D";
    for (int id : *set) out << " " << id;
    out << "\n";
  }
  return out.str();
}

// Rows of 1 x 1 pads on a 3 mm pitch, every second one joined to its left neighbour by a track,
// then polygons over earlier pads: a strip across a row, a frame around a block (its hole
// holds pads), a pad snapped against another, one that covers a pad whole and one that
// holds two pads without meeting their edges.
struct ManyPads {
  std::string state;
  std::size_t outline_holes = 0;
};

ManyPads merge_many_pads(int union_mode, bool indexed) {
  SideFixture side(rect(-2, -2, 40, 40), union_mode);
  // The switch is set before the first merge and is the one difference between the two runs that
  // are compared.
  side.builder.set_hole_tracking(indexed);
  std::vector<std::vector<Vec2d>> outers;
  std::vector<std::vector<std::vector<Vec2d>>> holes;
  // Pad 13, for example, lies at x 9 to 10 and y 3 to 4, and its track runs from x = 7 to 9, back
  // to pad 12. Odd pads have a left neighbour in their own row, since each row starts with an even
  // number. With 50 tracks and the five polygons below, 155 are merged.
  for (int k = 0; k < 100; ++k) {
    const double x = 3.0 * (k % 10);
    const double y = 3.0 * (k / 10);
    outers.push_back(rect(x, y, x + 1.0, y + 1.0));
    // An empty entry keeps holes in step with outers, as both are read with the same index.
    holes.emplace_back();
    if (k % 2 == 1) {
      outers.push_back(rect(x - 2.0, y + 0.3, x, y + 0.7));
      holes.emplace_back();
    }
  }
  outers.push_back(rect(-0.5, 12.2, 28.5, 12.6));  // across the fifth row
  holes.emplace_back();
  // The block is made of the pads at 15, 18 and 21 in both directions. The one at (18, 18) lies
  // free in the hole, which spans 15.5 to 22.5, while those starting at 15 reach into the frame
  // itself.
  outers.push_back(rect(14.5, 14.5, 23.5, 23.5));  // a frame around nine pads
  holes.push_back({rect(15.5, 15.5, 22.5, 22.5, false)});
  // The pad at (0, 27) ends at x = 1, so the gap is 0.0008 and the lower corner is off by 0.0006.
  outers.push_back(rect(1.0008, 27.0006, 2.0, 28.0012));  // against a pad's edge
  holes.emplace_back();
  outers.push_back(rect(5.5, 26.5, 7.5, 28.5));  // a pad covered whole
  holes.emplace_back();
  outers.push_back(rect(-1, -1, 5.5, 1.5));  // two pads and their track inside, edges apart
  holes.emplace_back();
  std::vector<int> merged;
  for (std::size_t i = 0; i < outers.size(); ++i) {
    const Sheet poly = add_layer_polygon(side.mesh, outers[i], holes[i]);
    // A refused merge is recorded and not asserted: both runs have to accept and refuse the same
    // polygons.
    merged.push_back(merge_polygon_into_side(side.builder, *poly.top) ? 1 : 0);
    side.builder.revive_used_vertices();
  }
  side.builder.flush_holes();
  return {side_state(side, merged), side.outline_record().holes.size()};
}

TEST(MergePolygonIntoSide, HoleIndexLeavesTheSameSideAsWalkingEveryHole) {
  for (int union_mode : {0, 1}) {
    SCOPED_TRACE(union_mode);
    const ManyPads walked = merge_many_pads(union_mode, false);
    const ManyPads indexed = merge_many_pads(union_mode, true);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long dumps.
    EXPECT_TRUE(walked.state == indexed.state);
    // Enough holes on the outline for the index to be laid.
    EXPECT_GT(indexed.outline_holes, 40u);
  }
}

}  // namespace
