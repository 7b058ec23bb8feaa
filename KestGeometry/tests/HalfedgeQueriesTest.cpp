/*
 * Checks the queries, link edits and pointer-free copies of half-edges on small hand-built meshes.
 * Most tests run a table of cases: each case builds a fresh mesh or asks about a shared one, finds
 * a half-edge by its two vertex indices, sometimes changes a field directly, and compares the
 * answers with values worked out by hand. A half-edge stores its origin and its links, so its far
 * end, its length and what lies across it must be reached through next and twin. Much of the work
 * here is therefore about links that are missing or inconsistent. The half-edge pointers point
 * into the mesh, so each mesh has to outlive the half-edges taken from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/PointerlessRecords.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Vec2 = KestMath::Vec2d;

// Compares component by component with an absolute tolerance. The checks are non-fatal, so one
// call can report all three components.
void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Triangle origin -> target -> (0, 10, 0); returns the half-edge origin -> target.
DequeHalfedge* single_edge(DequeMesh& mesh, const Vec3& origin, const Vec3& target) {
  // The points become vertices 0, 1 and 2 in this order, which is why the wanted half-edge is
  // found as 0 to 1. The third corner is fixed, so target may equal origin to give a zero-length
  // edge.
  build_polygon(mesh, {origin, target, Vec3(0, 10, 0)});
  return find_halfedge(mesh, 0, 1);
}

// The vertex's second planar coordinate is its field v; the parameter is called w because v
// already names the vertex.
void set_planar(DequeVertex& v, double u, double w) {
  v.u = u;
  v.v = w;
}

// Target, both-ends, face-across and liveness tests on one half-edge of a lone triangle (no
// twins), with one link changed per case; a broken link must make the edge unusable, never
// be dereferenced.
TEST(HalfedgeQueries, LinkPredicatesOnBrokenLinks) {
  // The damage function receives the mesh as well as the half-edge because deletion is recorded in
  // the mesh, not in the half-edge.
  struct Case {
    std::string name;
    std::function<void(DequeMesh&, DequeHalfedge&)> damage;
    bool has_target;
    bool ends;
    bool live;
    bool across = false;  // a face across: the twin's
  };
  // The three answers are independent. The far end is read from next's origin, so losing next or
  // that origin removes the target, while losing the half-edge's own origin leaves the target but
  // not both ends. Only an entry in the deleted set ends liveness; broken links do not.
  const std::vector<Case> cases = {
      {"intact", [](DequeMesh&, DequeHalfedge&) {}, true, true, true},
      {"no next", [](DequeMesh&, DequeHalfedge& h) { h.next = nullptr; }, false, false, true},
      {"next without origin", [](DequeMesh&, DequeHalfedge& h) { h.next->origin = nullptr; }, false,
       false, true},
      {"no origin", [](DequeMesh&, DequeHalfedge& h) { h.origin = nullptr; }, true, false, true},
      {"deleted", [](DequeMesh& m, DequeHalfedge& h) { m.m_deleted_halfedges.insert(h.id); }, true,
       true, false},
      {"twin set", [](DequeMesh&, DequeHalfedge& h) { h.twin = h.prev; }, true, true, true, true},
      {"twin without face",
       [](DequeMesh&, DequeHalfedge& h) {
         // A lone triangle has no twins, so prev stands in for one. It lies on the same face,
         // which is why the face across is expected to be face 0. Clearing prev's face below
         // leaves the half-edge's own face set, so only the far side is missing.
         h.twin = h.prev;
         h.prev->face = nullptr;
       },
       true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(4, 0, 0));
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(h, nullptr);
    // Must be read before the damage, since some cases clear next or its origin. A case that keeps
    // its target is compared with this saved vertex.
    DequeVertex* target = h->next->origin;
    c.damage(mesh, *h);
    EXPECT_EQ(h->target_vertex(), c.has_target ? target : nullptr);
    EXPECT_EQ(has_ends(h), c.ends);
    EXPECT_EQ(mesh.is_live(h), c.live);
    EXPECT_EQ(h->face_across(), c.across ? &mesh.m_faces[0] : nullptr);
  }
  // Null pointers count as neither having ends nor being live, so callers may ask without a check
  // of their own.
  DequeMesh empty;
  EXPECT_FALSE(has_ends(nullptr));
  EXPECT_FALSE(empty.is_live(nullptr));
}

TEST(HalfedgeQueries, DirectionsAndLengths) {
  // A marker that no case produces as a length. If it is still there after the call, the function
  // left its output argument alone, which differs from writing 0.
  const double kUntouched = 42.0;
  struct Case {
    std::string name;
    Vec3 target;  // the origin is (0, 0, 0)
    double length;
    Vec3 direction;
    Vec3 direction_with_length;
    double length_written;  // kUntouched when the argument must stay as it was
  };
  // The last two rows separate two limits. At 5e-6 the plain direction is still a unit vector, but
  // the variant that reports a length gives a zero vector and writes 0. At 1e-11 both directions
  // are zero and nothing is written, although length() still returns the true 1e-11.
  const std::vector<Case> cases = {
      {"ordinary", Vec3(3, 4, 0), 5.0, Vec3(0.6, 0.8, 0), Vec3(0.6, 0.8, 0), 5.0},
      {"zero length", Vec3(0, 0, 0), 0.0, Vec3(), Vec3(), kUntouched},
      // Above the squared-length guard but below the safe normalisation's 1e-5.
      {"5e-6 long", Vec3(5e-6, 0, 0), 5e-6, Vec3(1, 0, 0), Vec3(), 0.0},
      {"below the squared guard", Vec3(0, 1e-11, 0), 1e-11, Vec3(), Vec3(), kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    const DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), c.target);
    EXPECT_EQ(h->target_vertex(), &mesh.m_vertices[1]);
    expect_near(h->edge_vector(), c.target);
    // The tolerance is far tighter than elsewhere so that the tiny lengths are really tested. Near
    // 5.0 it is smaller than the spacing of doubles, so that case demands an exact result.
    EXPECT_NEAR(h->length(), c.length, 1e-18);
    expect_near(h->direction(), c.direction);
    // Reset for every case, so a value written by an earlier case cannot hide a missing write.
    double written = kUntouched;
    expect_near(h->direction_with_length(written), c.direction_with_length);
    EXPECT_NEAR(written, c.length_written, 1e-12);
  }
}

TEST(HalfedgeQueries, PointsAlongTheEdge) {
  DequeMesh mesh;
  const DequeHalfedge* h = single_edge(mesh, Vec3(1, 2, 3), Vec3(5, 2, 3));
  // The parameter is a fraction of the edge and is not clamped to 0..1. The edge is 4 long in x,
  // so -1 gives 1 - 4 = -3 and 1.5 gives 1 + 6 = 7.
  const struct {
    double t;
    Vec3 point;
  } cases[] = {{0.0, Vec3(1, 2, 3)},
               {1.0, Vec3(5, 2, 3)},
               {0.25, Vec3(2, 2, 3)},
               {-1.0, Vec3(-3, 2, 3)},
               {1.5, Vec3(7, 2, 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    expect_near(h->point_at(c.t), c.point);
  }
  // The distance to the origin is divided by the edge length: 2 / 4 = 0.5. The next point is off
  // by (0, 3, 4), so it gives 5 / 4.
  EXPECT_DOUBLE_EQ(h->relative_distance_from_origin(Vec3(3, 2, 3)), 0.5);
  // Distance, not a parameter: a point off the line counts by its full distance.
  EXPECT_DOUBLE_EQ(h->relative_distance_from_origin(Vec3(1, 5, 7)), 5.0 / 4.0);
  // This point is 5 from the origin and 1 from the target, so the target decides. The next one is
  // 3 from the origin, which is nearer than the target.
  EXPECT_DOUBLE_EQ(h->nearest_endpoint_distance(Vec3(6, 2, 3)), 1.0);
  EXPECT_DOUBLE_EQ(h->nearest_endpoint_distance(Vec3(1, 2, 0)), 3.0);
}

TEST(HalfedgeQueries, AbsoluteDirectionDot) {
  DequeMesh mesh;
  // The edge runs along -x, so the plain dot product with +x would be -1; the test needs the
  // absolute value to get 1.
  const DequeHalfedge* h = single_edge(mesh, Vec3(2, 0, 0), Vec3(0, 0, 0));
  EXPECT_DOUBLE_EQ(h->abs_direction_dot(Vec3(1, 0, 0)), 1.0);
  EXPECT_DOUBLE_EQ(h->abs_direction_dot(Vec3(0, 3, 0)), 0.0);
  // The argument is not normalised: a vector half a unit long along the edge gives 0.5, not 1.
  EXPECT_DOUBLE_EQ(h->abs_direction_dot(Vec3(-0.5, 0, 0)), 0.5);

  DequeMesh degenerate;
  // All but the third corner coincide, so the edge has no direction. The answer must be exactly 0
  // rather than NaN from dividing by a zero length.
  const DequeHalfedge* point = single_edge(degenerate, Vec3(1, 1, 1), Vec3(1, 1, 1));
  EXPECT_EQ(point->abs_direction_dot(Vec3(1, 0, 0)), 0.0);
}

TEST(HalfedgeQueries, LongestInLoopNeighbourhood) {
  // The edge must be strictly longer than both next and prev. The first row compares 4 with two
  // sides of sqrt(5), the second ties at 2 with next and so fails, and the third compares 1 with
  // sqrt(26) and 5.
  const struct {
    const char* name;
    std::vector<Vec3> points;  // the half-edge tested is 0 -> 1
    bool longest;
  } cases[] = {
      {"strictly longest", {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(2, 1, 0)}, true},
      {"tied with next", {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0)}, false},
      {"shorter than prev", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 5, 0)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_polygon(mesh, c.points);
    EXPECT_EQ(find_halfedge(mesh, 0, 1)->is_longest_in_loop_neighbourhood(), c.longest);
  }
}

TEST(HalfedgeQueries, PlanarDirectionAndLengthUsePlanarCoordinates) {
  DequeMesh mesh;
  DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
  // The planar coordinates disagree with the positions on purpose. In 3D the edge runs along x
  // with length 1, in the plane it runs along v from 1 to 4, so a result of (0, 1) and 3 cannot
  // come from the positions.
  set_planar(mesh.m_vertices[0], 1, 1);
  set_planar(mesh.m_vertices[1], 1, 4);
  const Vec2 d = h->planar_direction();
  EXPECT_DOUBLE_EQ(d.x, 0.0);
  EXPECT_DOUBLE_EQ(d.y, 1.0);
  EXPECT_DOUBLE_EQ(h->planar_length(), 3.0);

  // The planar edge shrinks to 1e-11 while the 3D edge keeps length 1. The planar direction must
  // fall back to exactly zero instead of a normalised rounding remainder.
  set_planar(mesh.m_vertices[1], 1, 1 + 1e-11);
  EXPECT_EQ(h->planar_direction(), Vec2(0, 0));
}

TEST(HalfedgeQueries, PlanarDistance) {
  // The position along the planar edge is compared with the 3D length to choose between the line
  // and an endpoint. In the fifth row the point (6, 1) lies past the planar target at 4 but within
  // the 3D length 8, so the answer is the distance 1 to the line, not sqrt(5) to the target. With
  // length 4, the point (6, 3) is past the end and gives sqrt(2*2 + 3*3) = sqrt(13).
  const struct {
    const char* name;
    Vec2 origin, target;  // planar coordinates
    double length_3d;     // the edge's 3D length (the parameter is measured against it)
    Vec2 point;
    double distance;
  } cases[] = {
      {"beside the edge", {0, 0}, {4, 0}, 4, {2, 3}, 3.0},
      {"beyond the target: distance to the target", {0, 0}, {4, 0}, 4, {6, 3}, std::sqrt(13.0)},
      {"before the origin: distance to the origin", {0, 0}, {4, 0}, 4, {-3, 4}, 5.0},
      {"at the target", {0, 0}, {4, 0}, 4, {4, 0}, 0.0},
      {"parameter against the longer 3D length", {0, 0}, {4, 0}, 8, {6, 1}, 1.0},
      {"degenerate planar edge: distance to its point", {1, 1}, {1, 1}, 4, {4, 5}, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    // Only the 3D length matters here; the planar coordinates of both ends are overwritten next.
    DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(c.length_3d, 0, 0));
    set_planar(mesh.m_vertices[0], c.origin.x, c.origin.y);
    set_planar(mesh.m_vertices[1], c.target.x, c.target.y);
    EXPECT_NEAR(h->planar_distance(c.point), c.distance, 1e-12);
  }
}

TEST(HalfedgeQueries, SeparatesPlanarPoints) {
  DequeMesh mesh;
  const DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(4, 0, 0));
  // Both points must lie outside a band of 0.5 on either side of the line, and on opposite sides.
  // A point at height 0.3 is inside it, so it is not separated from one at -1. The line counts as
  // endless: points beyond both ends, at x = -5 and x = 9, are still separated.
  const struct {
    const char* name;
    Vec2 a, b;
    bool separated;
  } cases[] = {
      {"opposite sides", {1, 1}, {3, -1}, true},
      {"opposite sides, swapped", {3, -1}, {1, 1}, true},
      {"one inside the band", {1, 0.3}, {3, -1}, false},
      {"both inside the band", {1, 0.3}, {3, -0.3}, false},
      {"same side", {1, 1}, {3, 2}, false},
      {"opposite sides beyond the ends", {-5, 1}, {9, -1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h->separates_planar_points(c.a, c.b, 0.5), c.separated);
  }
}

TEST(HalfedgeQueries, LoopClearOfPoint) {
  DequeMesh mesh;
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  const DequeHalfedge* h = find_halfedge(mesh, 0, 1);
  // The half-edge's own origin is exempt, so a point right on it still counts as clear, while
  // another corner at distance 0 does not. The centre is sqrt(0.5), about 0.707, from every
  // corner, which lies between the two distances 0.5 and 0.8.
  const struct {
    const char* name;
    Vec2 point;
    double distance;
    bool clear;
  } cases[] = {
      {"only the own origin is close", {0, 0}, 0.1, true},
      {"another corner", {1, 1}, 0.1, false},
      {"centre, small distance", {0.5, 0.5}, 0.5, true},
      {"centre, large distance", {0.5, 0.5}, 0.8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h->loop_clear_of_point(c.point, c.distance), c.clear);
  }
}

TEST(HalfedgeQueries, CornerCrossProducts) {
  DequeMesh mesh;
  // A counter-clockwise unit square turns left by a right angle at every corner, so each cross
  // product of successive sides is 1 * 1 = 1.
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  const DequeHalfedge* h = find_halfedge(mesh, 1, 2);
  EXPECT_DOUBLE_EQ(h->xy_corner_cross(), 1.0);
  EXPECT_DOUBLE_EQ(h->planar_corner_cross(), 1.0);
  // Mirrored planar coordinates turn the planar corner but not the 3D one.
  for (DequeVertex& v : mesh.m_vertices) v.v = -v.v;
  // Negating v reverses the winding in the plane only. The positions are untouched, so the two
  // results must now differ in sign.
  EXPECT_DOUBLE_EQ(h->xy_corner_cross(), 1.0);
  EXPECT_DOUBLE_EQ(h->planar_corner_cross(), -1.0);
}

TEST(HalfedgeQueries, CylinderGenerator) {
  // Both conditions are needed: the flag on the half-edge and a cylinder as the surface type of
  // its face. The last two rows each drop one of them.
  const struct {
    int surface_type;
    bool generator;
    bool expected;
  } cases[] = {{Cylinder, true, true}, {Plane, true, false}, {Cylinder, false, false}};
  for (const auto& c : cases) {
    DequeMesh mesh;
    DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(0, 0, 1));
    h->face->surface_type = c.surface_type;
    h->generator = c.generator;
    EXPECT_EQ(h->is_cylinder_generator(), c.expected);
  }
  DequeMesh mesh;
  DequeHalfedge* h = single_edge(mesh, Vec3(0, 0, 0), Vec3(0, 0, 1));
  // The flag stays set, so the false answer must come from the missing face, which must not be
  // read for its surface type.
  h->generator = true;
  h->face = nullptr;
  EXPECT_FALSE(h->is_cylinder_generator());
}

// Two quads on the edge (1,0,0) -> (1,1,0): the first flat (normal +z), the second rising to
// `far_z` at x = 2. Returns the first quad's half-edge on the shared edge.
DequeHalfedge* hinge(DequeMesh& mesh, double far_z, int second_surface) {
  // The normal of the second quad points along (-far_z, 0, 1). A negative far_z therefore tilts it
  // away from the first quad and makes a ridge, while a positive one makes a valley.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0),     Vec3(1, 1, 0),
                                    Vec3(0, 1, 0), Vec3(2, 0, far_z), Vec3(2, 1, far_z)};
  // The second quad lists the shared edge as 2, 1, against the 1, 2 of the first. Opposite
  // directions are what make the two half-edges twins.
  build_faces(mesh, points, {{{0, 1, 2, 3}, {}, 0}, {{2, 1, 4, 5}, {}, second_surface}});
  return find_halfedge(mesh, 1, 2);
}

TEST(HalfedgeQueries, TestsAcrossAnEdge) {
  // An edge is sharp when the dot product of the two face normals is below the given limit. At 45
  // degrees the dot is about 0.707, below 0.8 but not enough for a feature edge. A far_z of -1e9
  // brings it to about 1e-9, practically a right angle, which is one. The flat rows show that a
  // surface border depends on the surfaces alone, not on the angle.
  const struct {
    const char* name;
    double far_z;
    int second_surface;
    bool feature, sharp_at_0_8, border, convex;
  } cases[] = {
      {"flat, one surface", 0.0, 0, false, false, false, false},
      {"flat, two surfaces", 0.0, 1, false, false, true, false},
      {"ridge at 45 degrees", -1.0, 1, false, true, true, true},
      {"valley at 45 degrees", 1.0, 1, false, true, true, false},
      {"ridge bent by a right angle", -1e9, 1, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    const DequeHalfedge* h = hinge(mesh, c.far_z, c.second_surface);
    // The far side is read through the twin below, so a hinge without one must stop the test here.
    ASSERT_NE(h->twin, nullptr);
    EXPECT_EQ(h->is_feature_edge(), c.feature);
    EXPECT_EQ(h->is_sharp_edge(0.8), c.sharp_at_0_8);
    EXPECT_EQ(h->is_surface_border(), c.border);
    EXPECT_EQ(h->is_convex_edge(), c.convex);
    // Seen from the other side the edge is the same edge.
    EXPECT_EQ(h->twin->is_convex_edge(), c.convex);
  }
}

TEST(HalfedgeQueries, TestsAcrossAnEdgeOnSolids) {
  DequeMesh box;
  // Each side has to be a single polygon. Triangulated sides would add flat diagonals, which are
  // neither feature edges nor borders, and the loop would fail on them.
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), box);
  // Every edge of a box is a convex feature edge between two surfaces.
  for (const DequeHalfedge& h : box.m_halfedges) {
    EXPECT_TRUE(h.is_feature_edge());
    // Neighbouring sides have perpendicular normals with a dot product of 0, so the edge is sharp
    // for a limit of 0.1 and not for -0.1.
    EXPECT_TRUE(h.is_sharp_edge(0.1));
    EXPECT_FALSE(h.is_sharp_edge(-0.1));
    EXPECT_TRUE(h.is_surface_border());
    EXPECT_TRUE(h.is_convex_edge());
  }
  // Coplanar neighbours whose normals disagree read as a crease.
  DequeMesh pair;
  make_mis_oriented_pair(pair);
  EXPECT_TRUE(find_halfedge(pair, 0, 1)->is_feature_edge());
}

TEST(HalfedgeQueries, TestsAcrossAnOpenEdgeAnswerFalse) {
  DequeMesh mesh;
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
  DequeHalfedge* h = find_halfedge(mesh, 0, 1);
  ASSERT_EQ(h->twin, nullptr);
  EXPECT_FALSE(h->is_feature_edge());
  // A dot product of unit normals never exceeds 1, so with a neighbour present a limit of 2.0
  // would call any edge sharp. The false answer can only come from the missing neighbour.
  EXPECT_FALSE(h->is_sharp_edge(2.0));
  EXPECT_FALSE(h->is_surface_border());
  EXPECT_FALSE(h->is_convex_edge());
  EXPECT_FALSE(h->can_merge_with_next(1.0));

  // A twin without a face is as good as none.
  DequeMesh hinged;
  DequeHalfedge* g = hinge(hinged, -1.0, 1);
  // This is the 45 degree ridge, for which all three tests are true while the faces are intact.
  // Removing the twin's face alone must turn them false.
  g->twin->face = nullptr;
  EXPECT_FALSE(g->is_sharp_edge(2.0));
  EXPECT_FALSE(g->is_surface_border());
  EXPECT_FALSE(g->is_convex_edge());
}

TEST(HalfedgeQueries, CanMergeWithNext) {
  // Points of the two pentagons of make_collinear_pentagons and one more below vertex 1.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0),  Vec3(2, 0, 0),  Vec3(2, 1, 0),
                                    Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(2, -1, 0), Vec3(1, -1, 0)};
  const std::vector<FixtureFace> pentagons = {{{0, 1, 2, 3, 4}, {}, 0}, {{2, 1, 0, 5, 6}, {}, 0}};
  using Tweak = std::function<void(DequeMesh&, DequeHalfedge&)>;
  const Tweak none = [](DequeMesh&, DequeHalfedge&) {};
  // Starting from a mergeable vertex, most rows add one obstacle. A partner of 0 blocks the merge
  // just like 7, so 0 is a real id and not a mark for none. Moving vertex 1 by 0.1 off the line is
  // refused at tolerance 0.001 and accepted at 0.1. A triangle on either side is refused, as
  // losing a corner would leave it with two. In the last row an extra edge to point 7 ends at
  // vertex 1, so the far side no longer passes straight through.
  const struct {
    const char* name;
    std::vector<FixtureFace> faces;
    Tweak tweak;
    double tolerance;
    bool expected;
  } cases[] = {
      {"plain collinear vertex", pentagons, none, 0.001, true},
      {"partner on this face", pentagons, [](DequeMesh&, DequeHalfedge& h) { h.face->partner = 7; },
       0.001, false},
      {"partner on the twin's face", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.twin->face->partner = 0; }, 0.001, false},
      {"middle vertex has a partner", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.next->origin->partners.insert(9); }, 0.001, false},
      {"related on this half-edge", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.related.insert(9); }, 0.001, false},
      {"related on next's next", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.next->next->related.insert(9); }, 0.001, false},
      {"related on the twin", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.twin->related.insert(9); }, 0.001, false},
      {"related on the twin's prev", pentagons,
       [](DequeMesh&, DequeHalfedge& h) { h.twin->prev->related.insert(9); }, 0.001, false},
      {"bent at the vertex", pentagons,
       [](DequeMesh& m, DequeHalfedge&) { m.m_vertices[1].position = Vec3(1, 0.1, 0); }, 0.001,
       false},
      {"bent, within a loose tolerance", pentagons,
       [](DequeMesh& m, DequeHalfedge&) { m.m_vertices[1].position = Vec3(1, 0.1, 0); }, 0.1, true},
      {"this face a triangle", {{{0, 1, 2}, {}, 0}, {{2, 1, 0, 5, 6}, {}, 0}}, none, 0.001, false},
      {"the twin's face a triangle",
       {{{0, 1, 2, 3, 4}, {}, 0}, {{2, 1, 0}, {}, 0}},
       none,
       0.001,
       false},
      {"the other side split at the vertex",
       {{{0, 1, 2, 3, 4}, {}, 0}, {{1, 0, 5, 7}, {}, 0}, {{2, 1, 7, 6}, {}, 0}},
       none,
       0.001,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_faces(mesh, points, c.faces);
    DequeHalfedge* h = find_halfedge(mesh, 0, 1);
    // Checked before the tweak, because several tweaks follow the twin without testing it.
    ASSERT_NE(h->twin, nullptr);
    c.tweak(mesh, *h);
    EXPECT_EQ(h->can_merge_with_next(c.tolerance), c.expected);
  }
}

TEST(HalfedgeQueries, CollectLoopIds) {
  DequeMesh mesh;
  make_quad_with_hole(mesh);
  // The 99 is there beforehand to show that ids are added to the set and that it is not cleared
  // first.
  std::set<int> ids = {99};
  EXPECT_TRUE(mesh.m_faces[0].first->collect_loop_ids(ids));
  EXPECT_EQ(ids, (std::set<int>{0, 1, 2, 3, 99}));
  std::set<int> hole;
  // The walk starts in the middle of the hole's loop and must collect that loop alone, without
  // crossing to the outer one.
  EXPECT_TRUE(find_halfedge(mesh, 6, 5)->collect_loop_ids(hole));
  EXPECT_EQ(hole, (std::set<int>{4, 5, 6, 7}));
}

TEST(HalfedgeQueries, ReplaceInFaceLoops) {
  DequeMesh mesh;
  make_quad_with_hole(mesh, 2);
  DequeFace& face = mesh.m_faces[0];
  // The loop starts are saved first, because the calls below overwrite the face's own entries.
  DequeHalfedge* outer = face.first;
  DequeHalfedge* second_hole = face.inner_loops[1];
  DequeHalfedge* first_hole = face.inner_loops[0];

  outer->next->replace_in_face_loops(outer->prev);  // not a loop start: nothing changes
  EXPECT_EQ(face.first, outer);
  EXPECT_EQ(face.inner_loops, (std::vector<DequeHalfedge*>{first_hole, second_hole}));

  outer->replace_in_face_loops(outer->next);
  EXPECT_EQ(face.first, outer->next);
  // Only the matching slot changes; the first hole and the order of the list stay as they were.
  second_hole->replace_in_face_loops(second_hole->prev);
  EXPECT_EQ(face.inner_loops, (std::vector<DequeHalfedge*>{first_hole, second_hole->prev}));

  second_hole->face = nullptr;  // a half-edge without a face has nothing to replace
  // No expectation follows; the call must simply return without reading the missing face.
  second_hole->replace_in_face_loops(outer);
}

TEST(HalfedgeQueries, SetLinks) {
  DequeMesh mesh;
  make_collinear_pentagons(mesh);
  DequeHalfedge& h = mesh.m_halfedges[0];
  DequeHalfedge& a = mesh.m_halfedges[1];
  DequeHalfedge& b = mesh.m_halfedges[2];
  DequeHalfedge& c = mesh.m_halfedges[3];
  // The arguments are origin, twin, next, prev, face and generator. The links do not form a valid
  // mesh; they are chosen so that each stored value can be told apart.
  h.set_links(&mesh.m_vertices[4], &a, &b, &c, &mesh.m_faces[1], true);
  EXPECT_EQ(h.origin, &mesh.m_vertices[4]);
  EXPECT_EQ(h.twin, &a);
  EXPECT_EQ(h.next, &b);
  EXPECT_EQ(h.prev, &c);
  EXPECT_EQ(h.face, &mesh.m_faces[1]);
  EXPECT_TRUE(h.generator);
  // Only h changed.
  EXPECT_NE(a.twin, &h);
  // The half-edge b is now h's next, yet its prev still names a. The call writes one side only, so
  // a caller has to set the matching links of the neighbours itself.
  EXPECT_EQ(b.prev, &a);
  EXPECT_NE(c.next, &h);
}

TEST(HalfedgeQueries, PointerFreeRecords) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  DequeHalfedge& h = *find_halfedge(mesh, 0, 1);
  // Both fields get non-default values before copying, so a record that left them at their
  // defaults would fail.
  h.related = {5, 9};
  h.generator = true;

  const PointerlessEdgeWithNeighbors full = PointerlessEdgeWithNeighbors::from_halfedge(h);
  EXPECT_EQ(full.origin, 0);
  EXPECT_EQ(full.twin, h.twin->id);
  EXPECT_EQ(full.next, h.next->id);
  EXPECT_EQ(full.prev, h.prev->id);
  EXPECT_EQ(full.face, h.face->id);
  EXPECT_TRUE(full.generator);
  EXPECT_EQ(full.related, (std::set<int>{5, 9}));

  // This record stores the same links and the flag; its checks include no set of related ids.
  const HalfedgeIdRecord ids = HalfedgeIdRecord::from_halfedge(h);
  EXPECT_EQ(ids.origin, 0);
  EXPECT_EQ(ids.twin, h.twin->id);
  EXPECT_EQ(ids.next, h.next->id);
  EXPECT_EQ(ids.prev, h.prev->id);
  EXPECT_EQ(ids.face, h.face->id);
  EXPECT_TRUE(ids.generator);

  // A missing twin is written as -1 instead of being read.
  h.twin = nullptr;
  EXPECT_EQ(PointerlessEdgeWithNeighbors::from_halfedge(h).twin, -1);
  EXPECT_EQ(HalfedgeIdRecord::from_halfedge(h).twin, -1);

  // A default record uses -1 for every link. Zero would not do, since 0 is a real id, as the
  // origin above shows.
  const PointerlessEdgeWithNeighbors blank;
  EXPECT_EQ(blank.origin, -1);
  EXPECT_EQ(blank.twin, -1);
  EXPECT_EQ(blank.next, -1);
  EXPECT_EQ(blank.prev, -1);
  EXPECT_EQ(blank.face, -1);
  EXPECT_FALSE(blank.generator);
  EXPECT_TRUE(blank.related.empty());
}

}  // namespace
