// Polygon operator output: sheets, span maps, layer faces with side walls, the double sheet
// and the flat inspection mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestGeometry/src/Planar/SideWalls.h"

namespace {

using KestECAD::BoardLayerRecord;
using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using KestECAD::PolygonRecord;
using KestECAD::SurfaceGeometry;
using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using Edge = PolygonOperator::Edge;
using Vec2 = KestMath::Vec2d;

// Closed contour; segment j gets the tag tags[j] (0 when not given).
ContourRecord contour(std::vector<Vec2> pts, std::vector<int> tags = {}) {
  ContourRecord c;
  // Repeating the first point closes the outline, so n corners give n + 1 points and n segments.
  // The list must hold at least one point.
  pts.push_back(pts.front());
  c.points = pts;
  // Entry 0 only fills a place: the tag of segment j, which runs from points[j] to points[j + 1],
  // sits at index j + 1. A square ends up with five points and five tag entries.
  c.segment_tags.push_back({-1, 0});
  for (std::size_t j = 0; j + 1 < pts.size(); ++j)
    c.segment_tags.push_back({j < tags.size() ? tags[j] : 0, 0});
  c.tag = 3;
  c.tag2 = 0xFFFFFFFFu;
  return c;
}

// The corner order fixes the segment numbers: 0 is the left side, 1 the top, 2 the right and 3 the
// bottom. The span test looks up segment 3, so reordering the corners breaks it.
ContourRecord square_cw(double x0, double y0, double x1, double y1) {
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// The records in list point into contours. A deque keeps its elements in place as it grows at the
// end, where a vector would move them and leave the pointers dangling. A copy of this struct would
// still point into the original's contours.
struct Polygons {
  std::deque<ContourRecord> contours;
  std::vector<PolygonRecord> list;
  void add(ContourRecord outer, bool negative = false, std::vector<ContourRecord> holes = {}) {
    PolygonRecord p;
    p.outer = &contours.emplace_back(std::move(outer));
    for (ContourRecord& h : holes) p.holes.push_back(&contours.emplace_back(std::move(h)));
    p.negative = negative;
    list.push_back(p);
  }
};

// The tags all differ, so a test that finds the wrong one on a face can tell which field it came
// from.
BoardLayerRecord layer(double thickness) {
  BoardLayerRecord l;
  l.thickness = thickness;
  l.top_tag = 11;
  l.bottom_tag = 12;
  l.attr_a = 21;
  l.attr_b = 22;
  l.side_tag = 13;
  return l;
}

// Deletion only lists the id; the half-edge itself stays in m_halfedges, and pointers and indices
// to it stay valid.
bool live(const DequeMesh& m, const DequeHalfedge* h) { return !m.m_deleted_halfedges.count(h->id); }

// Every live half-edge has a live twin pointing back, its loop closes and its face is live.
void expect_closed_and_twinned(const DequeMesh& m) {
  // The ASSERT lines below leave only this function, not the calling test. They guard the pointers
  // that the lines after them follow.
  for (const DequeHalfedge& h : m.m_halfedges) {
    if (!live(m, &h)) continue;
    ASSERT_NE(h.twin, nullptr) << h.id;
    EXPECT_TRUE(live(m, h.twin)) << h.id;
    EXPECT_EQ(h.twin->twin, &h) << h.id;
    ASSERT_NE(h.next, nullptr);
    EXPECT_EQ(h.next->prev, &h) << h.id;
    // This compares vertex pointers, not positions: two separate vertices at the same place would
    // fail.
    EXPECT_EQ(h.twin->origin, h.next->origin) << h.id;
    const DequeHalfedge* e = &h;
    // The count bounds the walk. If next links run into a cycle that misses h, the walk stops
    // after as many steps as there are half-edges, and the check below reports it.
    std::size_t n = 0;
    do {
      e = e->next;
    } while (e != &h && ++n < m.m_halfedges.size());
    EXPECT_EQ(e, &h) << "loop of " << h.id << " does not close";
    EXPECT_FALSE(m.m_deleted_faces.count(h.face->id)) << h.id;
  }
}

// The subtraction holds as long as every deleted id belongs to a face still stored in m_faces.
std::size_t live_faces(const DequeMesh& m) { return m.m_faces.size() - m.m_deleted_faces.size(); }

TEST(PlanarSheets, SquareSheetTwinsTopAndBottom) {
  PolygonOperator op;
  Polygons p;
  p.add(square_cw(0, 0, 2, 2));
  op.insert_polygon(p.list.front(), {}, -1);
  DequeMesh mesh;
  PolygonOperator::AttributeMap attributes;
  // The values in braces are the height, the top and bottom attributes, then the part (21) and the
  // component (22), as the checks below show.
  const auto sheet = op.make_sheet({1.5, 11, 12, 21, 22, &attributes, &mesh}, op.regions.front());
  // Top and bottom share their four vertices because the sheet has no thickness yet; four edges
  // with a half-edge on each side make eight.
  EXPECT_EQ(mesh.m_vertices.size(), 4u);
  EXPECT_EQ(mesh.m_halfedges.size(), 8u);
  ASSERT_EQ(mesh.m_faces.size(), 2u);
  EXPECT_EQ(attributes.size(), 8u);
  const DequeFace& top = mesh.m_faces[0];
  const DequeFace& bottom = mesh.m_faces[1];
  EXPECT_EQ(top.attribute, 11);
  EXPECT_EQ(bottom.attribute, 12);
  EXPECT_EQ(top.component, 22);
  EXPECT_EQ(top.part, 21);
  EXPECT_DOUBLE_EQ(top.normal.z, 1.0);
  EXPECT_DOUBLE_EQ(bottom.normal.z, -1.0);
  // Both maps are keyed by the id of the operator's edge, which is also its index in op.edges.
  for (const auto& [id, t] : sheet.top) {
    const DequeHalfedge* b = sheet.bottom.at(id);
    EXPECT_EQ(t->twin, b);
    EXPECT_EQ(t->face, &top);
    EXPECT_EQ(b->face, &bottom);
    const Edge& e = op.edges[static_cast<std::size_t>(id)];
    EXPECT_EQ(b->next, sheet.bottom.at(e.prev->id));  // the bottom loop runs the other way
    EXPECT_DOUBLE_EQ(t->origin->position.z, 1.5);
  }
  expect_closed_and_twinned(mesh);
}

TEST(PlanarSheets, HoleGivesEachFaceOneInnerLoop) {
  PolygonOperator op;
  Polygons p;
  // The hole runs counter-clockwise, against the clockwise outer loop.
  p.add(square_cw(0, 0, 4, 4), false, {contour({{1, 1}, {3, 1}, {3, 3}, {1, 3}})});
  op.insert_polygon(p.list.front(), {}, -1);
  ASSERT_EQ(op.regions.front().holes.size(), 1u);
  DequeMesh mesh;
  DequeFace* top = op.sheet_with_tags(mesh, op.regions.front(), 5, 6, nullptr);
  ASSERT_EQ(mesh.m_faces.size(), 2u);
  const DequeFace& bottom = mesh.m_faces[1];
  ASSERT_EQ(top->inner_loops.size(), 1u);
  ASSERT_EQ(bottom.inner_loops.size(), 1u);
  // The two inner loops start on opposite sides of the same edge, so either face's hole can be
  // reached from the other's.
  EXPECT_EQ(bottom.inner_loops.front(), top->inner_loops.front()->twin);
  EXPECT_EQ(top->component, -1);
  EXPECT_EQ(mesh.m_vertices.size(), 8u);
  expect_closed_and_twinned(mesh);
}

TEST(PlanarSheets, SpansOfCutSegmentInUnitsOfTenMicrons) {
  PolygonOperator op(KestMath::BoundingBox2D{-5, -5, 15, 15}, 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 10, 10));
  // This square and the next cover the big square's bottom side from 0 to 2.5 and from 7.5 to 10.
  // Only the piece from 2.5 to 7.5 stays on the outline of the union.
  p.add(square_cw(-1, -1, 2.5, 1));
  p.add(square_cw(7.5, -1, 11, 1));
  ASSERT_EQ(op.add_polygons(p.list, 4, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  DequeMesh mesh;
  KestECAD::SpanMap top, bottom;
  op.sheet_with_spans(mesh, op.regions.front(), layer(0.0), nullptr, &top, &bottom, 0.0);
  // The big square's bottom side is its segment 3, from (0, 0) to (10, 0).
  const KestECAD::SegmentKey key{0, 4, 0, 3};
  ASSERT_TRUE(top.count(key));
  const KestECAD::SpanEntry& entry = top.at(key);
  EXPECT_EQ(entry.segment_start.x, 0.0);
  ASSERT_EQ(entry.second.size(), 1u);
  // The top half-edge is filed under second. Its twin, which runs the other way, is filed under
  // first in the bottom map.
  EXPECT_TRUE(entry.first.empty());
  // Positions along the segment are scaled by 100000: 2.5 becomes 250000 and 7.5 becomes 750000.
  EXPECT_EQ(entry.second.begin()->start, 250000);
  EXPECT_EQ(entry.second.begin()->end, 750000);
  ASSERT_TRUE(bottom.count(key));
  EXPECT_EQ(bottom.at(key).first.size(), 1u);
  EXPECT_EQ(bottom.at(key).first.begin()->halfedge, entry.second.begin()->halfedge->twin);
}

TEST(PlanarSheets, LayerFacesWithAndWithoutSideWalls) {
  struct Case {
    double thickness;
    std::size_t faces;
  };
  // A thickness of 0.5 gives top, bottom and four walls. At 0.001 no walls are built, yet the
  // bottom surface still lies at 1.0 - 0.001. The cases place the limit only somewhere between the
  // two values.
  for (const Case& c : {Case{0.5, 6}, Case{0.001, 2}}) {
    SCOPED_TRACE(c.thickness);
    PolygonOperator op;
    Polygons p;
    p.add(square_cw(0, 0, 2, 1));
    ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
    DequeMesh mesh;
    PolygonOperator::AttributeMap attributes;
    const auto out =
        op.extract_faces_into(mesh, layer(c.thickness), nullptr, nullptr, &attributes, {}, 1.0);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(live_faces(mesh), c.faces);
    EXPECT_DOUBLE_EQ(mesh.m_surfaces[static_cast<std::size_t>(out.bottom_surface)].origin.z,
                     1.0 - c.thickness);
    if (c.faces == 6) {
      std::size_t lowered = 0;
      for (const auto& v : mesh.m_vertices)
        if (std::fabs(v.position.z - 0.5) < 1e-12) ++lowered;
      EXPECT_EQ(lowered, 4u);
      // Faces 0 and 1 are the top and the bottom, so the walls start at index 2.
      for (std::size_t f = 2; f < mesh.m_faces.size(); ++f) {
        EXPECT_EQ(mesh.m_faces[f].loop_length(), 4);
        EXPECT_NEAR(mesh.m_faces[f].normal.z, 0.0, 1e-12);
        EXPECT_EQ(mesh.m_faces[f].attribute, 13);  // the layer's side tag
      }
      // The bottom face was lowered with its loop.
      EXPECT_DOUBLE_EQ(mesh.m_faces[1].first->origin->position.z, 0.5);
    }
    expect_closed_and_twinned(mesh);
  }
}

// A rectangle whose bottom side is two segments with the same surface record.
struct SplitSideLayer {
  PolygonOperator op;
  Polygons p;
  std::vector<SurfaceGeometry> table;
  DequeMesh mesh;
  PolygonOperator::AttributeMap attributes;

  // The outcome goes into ok because a constructor cannot use ASSERT macros, which return from the
  // function. The -1 tags must be spelled out, since contour() would fill in 0 and give every side
  // the record.
  explicit SplitSideLayer(int record_type) {
    // Clockwise: (0,0) up, across, down to (4,0), then (2,0) and back: segments 3 and 4 lie
    // on y = 0 and both carry tag 0; the others carry no record.
    p.add(contour({{0, 0}, {0, 1}, {4, 1}, {4, 0}, {2, 0}}, {-1, -1, -1, 0, 0}));
    SurfaceGeometry g;
    g.type = record_type;
    g.origin = {0, 5, 0};
    // As a plane this axis would not fit an upright wall, so the plane case also shows that the
    // face's normal replaces it. As a cylinder, the circle of radius 5 around (0, 5) touches y = 0
    // at the origin.
    g.axis = {0, 0, 1};
    g.value = 5.0;
    table.push_back(g);
    op.insert_polygon(p.list.front(), {}, -1);
    KestECAD::SideWallTables tables;
    tables.kind0 = &table;
    ok = op.extract_faces_into(mesh, layer(0.5), nullptr, nullptr, &attributes, tables, 0.0).ok;
  }
  // This default is set before the constructor body runs, so it does not overwrite the result
  // stored there.
  bool ok = false;
};

TEST(PlanarSideWalls, EdgesOfOneRecordShareASurface) {
  SplitSideLayer plane(1);
  ASSERT_TRUE(plane.ok);
  // Five quads; the two on y = 0 share one plane record and are merged into one face.
  EXPECT_EQ(plane.mesh.m_faces.size(), 2u + 5u);
  // Merging only marks the absorbed quad as deleted: seven faces are stored and six are live.
  EXPECT_EQ(live_faces(plane.mesh), 2u + 4u);
  std::size_t on_y0 = 0;
  for (std::size_t f = 2; f < plane.mesh.m_faces.size(); ++f) {
    const DequeFace& face = plane.mesh.m_faces[f];
    if (plane.mesh.m_deleted_faces.count(face.id)) continue;
    if (std::fabs(face.normal.y + 1.0) < 1e-12) {
      ++on_y0;
      // Two quads have eight edges; dropping both sides of the shared upright one leaves six.
      EXPECT_EQ(face.loop_length(), 6);  // the merged quad keeps the middle vertices
      const auto& s = plane.mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
      EXPECT_EQ(s.type, KestGeometry::Plane);
      EXPECT_NEAR(s.axis.y, -1.0, 1e-12);  // the plane takes the face's normal
    }
    EXPECT_EQ(face.attribute, 13);
  }
  EXPECT_EQ(on_y0, 1u);
  expect_closed_and_twinned(plane.mesh);

  SplitSideLayer cylinder(2);
  ASSERT_TRUE(cylinder.ok);
  EXPECT_EQ(live_faces(cylinder.mesh), 2u + 5u);  // cylindrical faces are never merged
  std::size_t generator_edges = 0, cylinder_faces = 0;
  for (const DequeFace& face : cylinder.mesh.m_faces) {
    if (face.surface_type != 2) continue;
    ++cylinder_faces;
    EXPECT_EQ(cylinder.mesh.m_surfaces[static_cast<std::size_t>(face.surface)].radius, 5.0);
    const DequeHalfedge* h = face.first;
    // Each wall is a quad, so four steps cover its loop. The upright edge at x = 2 lies between
    // the two cylinder faces and is counted once from each side.
    for (int i = 0; i < 4; ++i, h = h->next) generator_edges += h->generator ? 1 : 0;
  }
  EXPECT_EQ(cylinder_faces, 2u);
  EXPECT_EQ(generator_edges, 4u);  // the two vertical edges of each
  expect_closed_and_twinned(cylinder.mesh);
}

TEST(PlanarSideWalls, EdgeWithoutAttributesGetsOwnPlane) {
  PolygonOperator op;
  Polygons p;
  p.add(square_cw(0, 0, 2, 1));
  op.insert_polygon(p.list.front(), {}, -1);
  DequeMesh mesh;
  DequeFace* top = op.sheet_with_tags(mesh, op.regions.front(), 1, 2, nullptr);
  // The twin leads to the bottom face only until the walls are built; after that, the top's twins
  // belong to walls.
  DequeFace* bottom = top->first->twin->face;
  ASSERT_TRUE(KestGeometry::build_side_walls(mesh, bottom, layer(0.5), nullptr, {}));
  ASSERT_EQ(mesh.m_faces.size(), 6u);
  std::set<int> surfaces;
  for (std::size_t f = 2; f < 6; ++f) {
    // With no attribute map the walls get 100, not the layer's side tag 13.
    EXPECT_EQ(mesh.m_faces[f].attribute, 100);
    EXPECT_EQ(mesh.m_faces[f].surface_type, 1);
    surfaces.insert(mesh.m_faces[f].surface);
  }
  EXPECT_EQ(surfaces.size(), 4u);
  expect_closed_and_twinned(mesh);
}

// Whether a wall face of the two squares below belongs to the one at (0, 0)-(1, 1).
bool in_lower_square(const DequeFace& f) {
  // The mean of x + y separates the squares, as the pinch vertex itself has the sum 2. The lower
  // square's wall on x = 1 averages 1 + 0.5 = 1.5, the upper one's 1 + 1.5 = 2.5.
  double x = 0.0, y = 0.0;
  int n = 0;
  const DequeHalfedge* h = f.first;
  do {
    x += h->origin->position.x;
    y += h->origin->position.y;
    ++n;
    h = h->next;
  } while (h != f.first && n < 100);
  return (x + y) / n < 2.0;
}

TEST(PlanarSideWalls, PinchVertexGetsOneLoweredVertex) {
  // Two squares joined at (1, 1), traced as one loop through that vertex twice.
  PolygonOperator op;
  const ContourRecord c =
      contour({{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 0}});
  Edge* first = op.make_edges(c, {}, false);
  Edge* e = first;
  std::vector<Edge*> at_pinch;
  do {
    if (e->start_point().x == 1.0 && e->start_point().y == 1.0) at_pinch.push_back(e);
    e = e->next;
  } while (e != first);
  ASSERT_EQ(at_pinch.size(), 2u);
  // Both passes must start from one shared vertex, or there would be no pinch. Eight corners then
  // give seven mesh vertices. This has to happen before the sheet is made.
  at_pinch[1]->origin = at_pinch[0]->origin;
  op.regions.emplace_back(first);
  DequeMesh mesh;
  DequeFace* top = op.sheet_with_tags(mesh, op.regions.front(), 1, 2, nullptr);
  EXPECT_EQ(mesh.m_vertices.size(), 7u);
  ASSERT_TRUE(KestGeometry::build_side_walls(mesh, top->first->twin->face, layer(0.5), nullptr,
                                             {}));
  // Each of the seven vertices gets one lowered copy, the pinch vertex included, although two
  // walls rise on either side of it.
  EXPECT_EQ(mesh.m_vertices.size(), 14u);
  // The loop passes the pinch vertex twice, so two side faces rise there. Re-paired
  // crosswise, each rising edge meets the descending edge of its own square's next wall.
  std::size_t rising_at_pinch = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    const auto& a = h.origin->position;
    const auto& b = h.next->origin->position;
    // Both ends lie above each other at (1, 1) and the start is the lower one, which picks the
    // rising half-edges and skips their descending twins.
    if (a.x == 1.0 && a.y == 1.0 && b.x == 1.0 && b.y == 1.0 && a.z < b.z) {
      ++rising_at_pinch;
      EXPECT_EQ(h.twin->twin, &h);
      EXPECT_NE(h.twin->face, h.face);
      EXPECT_EQ(in_lower_square(*h.face), in_lower_square(*h.twin->face));
    }
  }
  EXPECT_EQ(rising_at_pinch, 2u);
  expect_closed_and_twinned(mesh);
}

TEST(PlanarSheets, RegionFacesGetSurfacesOfTheirOwnAndShift) {
  PolygonOperator op(KestMath::BoundingBox2D{-5, -5, 15, 15}, 1, 0);
  Polygons p;
  p.add(square_cw(0, 0, 1, 1));
  p.add(square_cw(3, 0, 4, 1));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 2u);
  DequeMesh mesh;
  ASSERT_TRUE(op.extract_region_faces(mesh, layer(0.25), nullptr, 2.0));
  std::size_t planes = 0;
  for (const auto& s : mesh.m_surfaces)
    if (std::fabs(s.axis.z) == 1.0) ++planes;
  EXPECT_EQ(planes, 4u);  // a top and a bottom surface per region
  for (const auto& v : mesh.m_vertices)
    EXPECT_TRUE(std::fabs(v.position.z - 2.0) < 1e-12 || std::fabs(v.position.z - 1.75) < 1e-12);
  EXPECT_DOUBLE_EQ(mesh.m_surfaces[1].origin.z, 1.75);
  expect_closed_and_twinned(mesh);
}

TEST(PlanarSheets, DoubleSheetRelatesMatchingHalfedges) {
  PolygonOperator op;
  Polygons p;
  p.add(square_cw(0, 0, 1, 1));
  op.insert_polygon(p.list.front(), {}, -1);
  DequeMesh mesh;
  // Each of the two sheets has a top and a bottom face. The call returns the first sheet's top,
  // face 0, and the second sheet's bottom, face 3.
  const auto [a, b] = op.double_sheet(op.regions.front(), mesh, 7, nullptr);
  ASSERT_EQ(mesh.m_faces.size(), 4u);
  EXPECT_EQ(a, &mesh.m_faces[0]);
  EXPECT_EQ(b, &mesh.m_faces[3]);
  // Tag 7 is not 0: sheet A's top half-edges pair with sheet B's bottom ones.
  const DequeHalfedge* h = a->first;
  for (int i = 0; i < 4; ++i, h = h->next) {
    ASSERT_EQ(h->related.size(), 1u);
    // The related set holds ids, which serve as indices into m_halfedges. The link must be present
    // on both sides.
    const DequeHalfedge& other = mesh.m_halfedges[static_cast<std::size_t>(*h->related.begin())];
    EXPECT_EQ(other.face, b);
    EXPECT_EQ(other.related.count(h->id), 1u);
  }
}

TEST(PlanarSheets, InspectionMeshListsDroppedEdgesAsDeleted) {
  PolygonOperator op(KestMath::BoundingBox2D{-5, -5, 15, 15}, 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 2, 2));
  // The overlap leaves an outline with eight corners: four of the first square's and the second's
  // corners, less the two buried ones, plus the crossings (1, 2) and (2, 1).
  p.add(square_cw(1, 1, 3, 3));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  const DequeMesh mesh = op.build_mesh();
  EXPECT_EQ(mesh.m_state, 2);
  EXPECT_EQ(mesh.m_vertices.size(), op.vertices.size());
  // Every operator edge gets a half-edge at its own index, dropped ones included, so only the
  // deleted set tells which eight form the outline.
  EXPECT_EQ(mesh.m_halfedges.size(), op.edges.size());
  ASSERT_EQ(mesh.m_faces.size(), 1u);
  EXPECT_EQ(mesh.m_faces[0].loop_length(), 8);
  EXPECT_EQ(mesh.m_halfedges.size() - mesh.m_deleted_halfedges.size(), 8u);
  EXPECT_FALSE(mesh.m_deleted_halfedges.empty());
  for (int id : mesh.m_deleted_halfedges) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    // A dropped edge is its own twin, so following the link never leads to a live half-edge.
    EXPECT_EQ(h.twin, &h);
    EXPECT_EQ(h.id, id);
  }
}

}  // namespace
