// Strips of cylinder faces: the walk, the side decisions and the narrow strip collapse.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Tests walks over strips of cylinder facets and the collapse of strips that are narrow enough, on
// small meshes built in memory. StripMesh builds a faceted cylinder, optionally with one very thin
// facet, and finds half-edges by their end vertices; the tests hand such a rung to a
// CylinderStripWalker or straight to a collapse function. The walker tests check the chain of
// elements, its links and which of the two sides may be used. The collapse tests compare vertex
// and face counts before and after and run the mesh checker on the result. Side 0 keeps the origin
// end of the rung, side 1 the target end, and 2 means no side.
constexpr double kRadius = 5.0;
constexpr double kHeight = 10.0;
constexpr double kTwoPi = 6.283185307179586;

// A faceted cylinder (caps on planes 0 and 1, mantle on cylinder 2). With `thin` >= 0 the ring
// vertices `thin` (bottom and top) are turned to 0.001 radians short of the next ones, so that
// the mantle facet `thin` is a strip 0.005 wide.
struct StripMesh {
  int segments;
  // Vertex and half-edge pointers handed out by the helpers below point into this mesh, so the
  // StripMesh has to outlive them.
  DequeMesh mesh;

  StripMesh(int segments_, FaceStyle style, int thin = -1) : segments(segments_) {
    // Built from polygons whatever style is asked for, because the ring vertices are moved first
    // and the triangles are cut from the moved points afterwards.
    TestSolid body = make_cylinder(kRadius, kHeight, segments, FaceStyle::Polygons);
    if (thin >= 0) {
      // For thin = 3 and 64 segments the angle is 0.3927 - 0.001 = 0.3917, and 0.001 radians at
      // radius 5 give the 0.005 width. Facet 2 on the other side grows to almost two segments.
      const double angle = kTwoPi * (thin + 1) / segments - 0.001;
      // Both rings get the same angle, so the moved generator line stays parallel to the axis.
      for (int level = 0; level < 2; ++level) {
        body.points[static_cast<std::size_t>(level * segments + thin)] =
            Vec3(kRadius * std::cos(angle), kRadius * std::sin(angle), level ? kHeight : 0.0);
      }
    }
    if (style == FaceStyle::Triangles) body = body.triangulated();
    build_deque_mesh(body, mesh);
  }

  // Relies on the mesh keeping the order of the solid's points: the bottom ring first, then the
  // top ring. The remainder wraps i, so bottom(k + 1) also works for the last facet; i must not be
  // negative.
  DequeVertex& bottom(int i) { return mesh.m_vertices[static_cast<std::size_t>(i % segments)]; }
  DequeVertex& top(int i) {
    return mesh.m_vertices[static_cast<std::size_t>(segments + i % segments)];
  }
  // The half-edge from a to b on a face of the given kind.
  DequeHalfedge* edge(const DequeVertex& a, const DequeVertex& b, int surface_type) {
    // Direction matters as well as the face: the rim from bottom(3) to bottom(4) is found on the
    // mantle, while the cap holds it from bottom(4) to bottom(3). A wrong direction or type ends
    // in null, which is why callers assert on the result.
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.origin == &a && h.target_vertex() == &b && h.face != nullptr &&
          h.face->surface_type == surface_type) {
        return &h;
      }
    }
    return nullptr;
  }
  // The bottom rung of mantle facet k.
  DequeHalfedge* bottom_rung(int k) { return edge(bottom(k), bottom(k + 1), Cylinder); }
  // Deleted vertices keep their place in m_vertices and are listed apart, so the size of
  // m_vertices alone would not show a collapse.
  int live_vertices() const {
    return static_cast<int>(mesh.m_vertices.size() - mesh.m_deleted_vertices.size());
  }
};

TEST(CylinderStripWalker, RejectedStartsGiveAnInvalidEmptyWalk) {
  StripMesh s(16, FaceStyle::Polygons);
  struct Case {
    std::string name;
    DequeHalfedge* start;
  };
  const std::vector<Case> cases = {
      {"null", nullptr},
      {"generator", s.edge(s.bottom(3), s.top(3), Cylinder)},
      {"edge of a plane face", s.edge(s.bottom(4), s.bottom(3), Plane)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the other rows a null start would mean that the lookup failed, and the row would then
    // silently repeat the null case.
    if (c.name != "null") {
      ASSERT_NE(c.start, nullptr);
    }
    const CylinderStripWalker walker(c.start, &s.mesh);
    EXPECT_FALSE(walker.is_valid());
    EXPECT_TRUE(walker.is_empty());
    EXPECT_EQ(walker.first_element(), nullptr);
    EXPECT_EQ(walker.first_element_if_valid().first, nullptr);
    EXPECT_FALSE(walker.first_element_if_valid().second);
    EXPECT_EQ(collapse_narrow_strip(c.start, s.mesh, 0, 0).ok, false);
  }
}

TEST(CylinderStripWalker, QuadStripRunsFromRimToRimAndEndsOnTheCap) {
  StripMesh s(16, FaceStyle::Polygons);
  DequeHalfedge* start = s.bottom_rung(3);
  ASSERT_NE(start, nullptr);
  const CylinderStripWalker walker(start, &s.mesh, 7);
  ASSERT_TRUE(walker.is_valid());
  EXPECT_EQ(walker.mode(), 7);
  // Asserted rather than expected, since the lines below index both elements.
  ASSERT_EQ(walker.elements().size(), 2u);
  const CylinderStripWalker::Element& first = walker.elements()[0];
  const CylinderStripWalker::Element& second = walker.elements()[1];
  EXPECT_EQ(first.halfedge, start);
  // The rung across the facet, seen from the top cap.
  EXPECT_EQ(second.halfedge, s.edge(s.top(3), s.top(4), Plane));
  EXPECT_EQ(first.forward, &second);
  EXPECT_EQ(second.backward, &first);
  EXPECT_EQ(first.backward, nullptr);
  EXPECT_EQ(second.forward, nullptr);
  // The pair holds the first element and the validity flag; for a rejected start it is null and
  // false.
  EXPECT_EQ(walker.first_element_if_valid(), std::make_pair(walker.first_element(), true));
  // Both sides of the facet are generator lines of the strip.
  EXPECT_EQ(walker.generator_ids().count(s.edge(s.bottom(4), s.top(4), Cylinder)->id), 1u);
  EXPECT_EQ(walker.generator_ids().count(s.edge(s.top(3), s.bottom(3), Cylinder)->id), 1u);
}

TEST(CylinderStripWalker, SidesAndTheirDeviation) {
  struct Case {
    std::string name;
    int segments;
    FaceStyle style;
    int thin;
    bool side0;
    bool side1;
    double deviation_below;  // both sides
    double deviation_above;
    int partnered_facet = -1;  // a mantle facet given a partner face
  };
  // Collapsing facet 3 turns its neighbour facets into chords over two facets.
  const auto sagitta_of = [](double angle) { return (1.0 - std::cos(angle / 2)) * kRadius; };
  // With 16 segments a chord over two facets spans 45 degrees, so its sagitta is (1 - cos 22.5°) *
  // 5 = 0.381, checked to within 1e-9. With 64 segments the same formula gives 0.024, below the
  // 0.03 bound. The triangle row has bounds so wide that in effect just its side flags are tested.
  // Facet 2 shares the generator line at the rung's origin and facet 4 the one at its target, so a
  // partner on either rules out one side and leaves the other open.
  const std::vector<Case> cases = {
      // A rung of 1.95 moves its removed end 0.38 off the faces around it.
      {"coarse facets are too wide to collapse", 16, FaceStyle::Polygons, -1, false, false,
       sagitta_of(2 * kTwoPi / 16) + 1e-9, sagitta_of(2 * kTwoPi / 16) - 1e-9},
      {"thin facet among fine ones", 64, FaceStyle::Polygons, 3, true, true, 0.03, 0.0},
      {"triangles forbid both sides", 16, FaceStyle::Triangles, -1, false, false, 1e9, -1.0},
      {"partner face at the origins", 64, FaceStyle::Polygons, 3, false, true, 0.03, 0.0, 2},
      {"partner face at the targets", 64, FaceStyle::Polygons, 3, true, false, 0.03, 0.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripMesh s(c.segments, c.style, c.thin);
    if (c.partnered_facet >= 0) s.bottom_rung(c.partnered_facet)->face->partner = 0;
    const CylinderStripWalker walker(s.bottom_rung(3), &s.mesh);
    ASSERT_TRUE(walker.is_valid());
    EXPECT_EQ(walker.side_allowed(0), c.side0);
    EXPECT_EQ(walker.side_allowed(1), c.side1);
    // Index 2 is what other_side returns for anything but 0 and 1, and a collapse reports it when
    // no side was used, so it must never count as allowed.
    EXPECT_FALSE(walker.side_allowed(2));
    for (int side : {0, 1}) {
      EXPECT_LT(walker.side_deviation(side), c.deviation_below);
      EXPECT_GT(walker.side_deviation(side), c.deviation_above);
    }
  }
  EXPECT_EQ(CylinderStripWalker::other_side(0), 1);
  EXPECT_EQ(CylinderStripWalker::other_side(1), 0);
  EXPECT_EQ(CylinderStripWalker::other_side(2), 2);
  EXPECT_EQ(CylinderStripWalker::other_side(-1), 2);
}

TEST(CylinderStripWalker, FacetOfFiveEdgesMakesTheWalkInvalid) {
  StripMesh s(16, FaceStyle::Polygons);
  DequeHalfedge* top_rung = s.edge(s.top(4), s.top(3), Cylinder);
  ASSERT_NE(top_rung, nullptr);
  // The midpoint of the chord lies on the flat facet, so the split adds a fifth edge without
  // bending the face.
  const Vec3 middle = (s.top(3).position + s.top(4).position) * 0.5;
  s.mesh.split_edge_at_vertex(top_rung, s.mesh.add_vertex(middle.x, middle.y, middle.z));
  ASSERT_EQ(s.bottom_rung(3)->face->loop_length(), 5);
  const CylinderStripWalker walker(s.bottom_rung(3), &s.mesh);
  EXPECT_FALSE(walker.is_valid());
  // Side 1 is asked for, but the preference does not matter once the walk is invalid: the result
  // is a failure with side 2.
  const StripCollapseResult r = collapse_narrow_strip(s.bottom_rung(3), s.mesh, 1, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.side, 2);
}

// A rung that ends on a plane face related to one edge of another strip carries the walk
// over to that strip; the two facing rungs become neighbours.
TEST(CylinderStripWalker, RelatedEdgeOnTheCapLeadsToAFacingStrip) {
  StripMesh s(16, FaceStyle::Polygons);
  DequeHalfedge* cap_edge = s.edge(s.top(3), s.top(4), Plane);
  DequeHalfedge* other_rung = s.bottom_rung(8);
  ASSERT_NE(cap_edge, nullptr);
  ASSERT_NE(other_rung, nullptr);
  // The id stored is that of the cap's half-edge under facet 8, yet the walk is expected to go on
  // with its twin on the mantle, the rung itself.
  cap_edge->related = {other_rung->twin->id};
  const CylinderStripWalker walker(s.bottom_rung(3), &s.mesh);
  ASSERT_TRUE(walker.is_valid());
  ASSERT_EQ(walker.elements().size(), 4u);
  const auto& e = walker.elements();
  EXPECT_EQ(e[1].halfedge, cap_edge);
  EXPECT_EQ(e[2].halfedge, other_rung);
  EXPECT_EQ(e[3].halfedge, s.edge(s.top(8), s.top(9), Plane));
  // The const_cast only makes the types match: a const walker hands out const elements, while
  // neighbours holds plain pointers. Nothing is written through it.
  EXPECT_EQ(e[1].neighbours, std::vector<CylinderStripWalker::Element*>{
                                 const_cast<CylinderStripWalker::Element*>(&e[2])});
  EXPECT_EQ(e[2].neighbours, std::vector<CylinderStripWalker::Element*>{
                                 const_cast<CylinderStripWalker::Element*>(&e[1])});
  EXPECT_EQ(e[2].forward, &e[3]);
  EXPECT_TRUE(e[0].neighbours.empty());
}

// With the flags turned round (rims flagged, axial edges not), the strip runs round the
// mantle across its axial edges and closes on its start.
TEST(CylinderStripWalker, StripRoundTheMantleIsARingOfAxialRungs) {
  StripMesh s(16, FaceStyle::Polygons);
  // The flags must be turned before the walk is made. With the usual flags an axial start edge is
  // a generator and would be rejected, as in the first test.
  for (DequeHalfedge& h : s.mesh.m_halfedges) {
    if (h.face->surface_type != Cylinder) continue;
    // Rims have a z direction of 0 and axial edges of 1 or -1, so 0.5 parts them cleanly.
    h.generator = std::fabs(h.direction().z) < 0.5;
  }
  DequeHalfedge* start = s.edge(s.bottom(4), s.top(4), Cylinder);
  ASSERT_NE(start, nullptr);
  const CylinderStripWalker walker(start, &s.mesh);
  ASSERT_TRUE(walker.is_valid());
  // One rung for each of the 16 axial lines; coming back to the start links to the first element
  // and does not add a seventeenth.
  ASSERT_EQ(walker.elements().size(), 16u);
  for (const CylinderStripWalker::Element& e : walker.elements()) {
    ASSERT_NE(e.forward, nullptr);
    ASSERT_NE(e.backward, nullptr);
    EXPECT_EQ(e.forward->backward, &e);
    EXPECT_FALSE(e.halfedge->generator);
  }
  EXPECT_EQ(walker.elements().back().forward, walker.first_element());
  // Rungs along the axis cannot be collapsed onto either end.
  EXPECT_FALSE(walker.side_allowed(0));
  EXPECT_FALSE(walker.side_allowed(1));
}

TEST(CylinderStripWalker, MarkElementsInSetsVisited) {
  StripMesh s(16, FaceStyle::Polygons);
  CylinderStripWalker walker(s.bottom_rung(3), &s.mesh);
  ASSERT_EQ(walker.elements().size(), 2u);
  // The second id belongs to no element and must be passed over without effect.
  walker.mark_elements_in({walker.elements()[1].halfedge->id, 999999});
  EXPECT_EQ(walker.elements()[0].visited, 0);
  EXPECT_EQ(walker.elements()[1].visited, 1);
}

TEST(CylinderChordSagitta, ArcHeightOverTheChord) {
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(), Vec3(0, 0, 1), 2.0);
  struct Case {
    std::string name;
    Vec3 a;
    Vec3 b;
    AnalyticalSurfaceData surface;
    double expected;
  };
  // On radius 2 a quarter turn gives (1 - cos 45°) * 2 = 0.586, and the differing heights play no
  // part. In the fourth row the first point lies 2.5 from the axis, so its offset of 0.5 is
  // returned although the arc over the same quarter turn would give the larger 0.586. A plane has
  // no arc and gives 0.
  const std::vector<Case> cases = {
      {"quarter turn", Vec3(2, 0, 0), Vec3(0, 2, 5), shaft, (1.0 - std::sqrt(0.5)) * 2.0},
      {"same radial direction", Vec3(2, 0, 0), Vec3(2, 0, 9), shaft, 0.0},
      {"half turn", Vec3(2, 0, 0), Vec3(-2, 0, 0), shaft, 2.0},
      {"point off the mantle gives its offset", Vec3(2.5, 0, 0), Vec3(0, 2, 0), shaft, 0.5},
      {"plane", Vec3(2, 0, 0), Vec3(0, 2, 0), plane_record(Vec3(), Vec3(0, 0, 1)), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(cylinder_chord_sagitta(c.a, c.b, c.surface), c.expected, 1e-12);
  }
}

// ---------------------------------------------------------------------------------------
// Narrow strip collapse, the kernel's fan edge resolution

TEST(NarrowStripCollapse, CollapsesOntoThePreferredSideOrLeavesWideStrips) {
  struct Case {
    std::string name;
    int segments;
    FaceStyle style;
    int thin;
    int preferred;
    int side;
    bool collapsed;
  };
  // The last two rows fail for different reasons: the 16-segment facet is too wide, whereas the
  // triangulated strip is as narrow as the first two but triangles rule out both sides. The
  // preferred side is then ignored and side 2 comes back.
  const std::vector<Case> cases = {
      {"narrow strip onto the origins", 64, FaceStyle::Polygons, 3, 0, 0, true},
      {"narrow strip onto the targets", 64, FaceStyle::Polygons, 3, 1, 1, true},
      {"wide strip is left alone", 16, FaceStyle::Polygons, -1, 0, 2, false},
      {"strip with triangles is left alone", 64, FaceStyle::Triangles, 3, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripMesh s(c.segments, c.style, c.thin);
    const int vertices = s.live_vertices();
    // Positions are copied before the collapse so that a moved vertex would show up. Side 2 also
    // lands on vertex 3 here, but its row leaves the loop before these values are used.
    const Vec3 kept_bottom = (c.side == 1 ? s.bottom(4) : s.bottom(3)).position;
    const Vec3 kept_top = (c.side == 1 ? s.top(4) : s.top(3)).position;
    DequeVertex& kept = c.side == 1 ? s.bottom(4) : s.bottom(3);

    const StripCollapseResult r = resolve_fan_edge(s.bottom_rung(3), s.mesh, c.preferred, 0);
    // Leaving a strip alone still counts as success here, so ok does not tell whether anything
    // collapsed; side does.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.side, c.side);
    EXPECT_EQ(describe(check_deque_mesh(s.mesh)), "");
    if (!c.collapsed) {
      EXPECT_EQ(s.live_vertices(), vertices);
      continue;
    }
    // One generator line fewer: its two vertices are gone, the kept ones did not move.
    EXPECT_EQ(s.live_vertices(), vertices - 2);
    EXPECT_FALSE(s.mesh.is_vertex_id_deleted(kept.id));
    EXPECT_EQ(kept.position.x, kept_bottom.x);
    EXPECT_EQ(kept.position.y, kept_bottom.y);
    const DequeVertex& kept_up = c.side == 1 ? s.top(4) : s.top(3);
    EXPECT_EQ(kept_up.position.x, kept_top.x);
    // Deleted faces stay in m_faces and have to be skipped. Of the 64 mantle facets 63 must
    // remain, as just the thin one disappears.
    int mantle_faces = 0;
    for (const DequeFace& f : s.mesh.m_faces) {
      if (!s.mesh.is_face_deleted(&f) && f.surface_type == Cylinder) ++mantle_faces;
    }
    EXPECT_EQ(mantle_faces, c.segments - 1);
  }
}

TEST(NarrowStripCollapse, ShortBorderEdgesCollapseOntoTheKeptVertex) {
  struct Case {
    std::string name;
    bool short_edge;  // a rim vertex 0.0005 from bottom vertex 3 towards vertex 2
    bool strip_beside;  // p lies on the mantle face beside that short edge
    bool collapsed;
  };
  const std::vector<Case> cases = {
      {"short rim edge away from the strip goes", true, false, true},
      {"short rim edge beside the strip's face stays", true, true, false},
      {"no short edge", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripMesh s(64, FaceStyle::Polygons);
    if (c.short_edge) {
      DequeHalfedge* rim = s.edge(s.bottom(3), s.bottom(2), Plane);
      ASSERT_NE(rim, nullptr);
      // The step runs along the cap's half-edge from vertex 3 to vertex 2, so the new vertex lies
      // on the rim of facet 2. The ordinary rim edges are about 0.49 long, so this is the one
      // short edge at vertex 3.
      const Vec3 at = s.bottom(3).position + rim->direction() * 0.0005;
      s.mesh.split_edge_at_vertex(rim, s.mesh.add_vertex(at.x, at.y, at.z));
    }
    // Counted after the split, so the added vertex is included and its removal shows as one fewer.
    const int vertices = s.live_vertices();
    // The top edge from vertex 3 to vertex 2 belongs to facet 2, the mantle face that also holds
    // the short edge. Facet 10 is well away from it, which leaves the short edge free to go.
    DequeHalfedge* p = c.strip_beside ? s.edge(s.top(3), s.top(2), Cylinder) : s.bottom_rung(10);
    ASSERT_NE(p, nullptr);
    // True is expected in all three rows, even where nothing collapses; the vertex count tells the
    // outcomes apart.
    EXPECT_TRUE(collapse_short_edges_at(s.mesh, s.bottom(3), *p));
    EXPECT_EQ(s.live_vertices(), c.collapsed ? vertices - 1 : vertices);
    // The short edge must shrink towards vertex 3, so the vertex added by the split is the one
    // that goes.
    EXPECT_FALSE(s.mesh.is_vertex_id_deleted(s.bottom(3).id));
    EXPECT_EQ(describe(check_deque_mesh(s.mesh)), "");
  }
}

}  // namespace
