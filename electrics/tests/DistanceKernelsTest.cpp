/*
 * Checks the closest-point kernels for points, segments, lines, mesh edges and cylinders on inputs
 * whose answers can be worked out by hand. The plain geometric kernels come first; the mesh-edge
 * kernels follow on small hand-wired meshes, where they also name the vertex or half-edge that was
 * hit, and are then held bit for bit to the segment kernel. Segment and edge results are clamped
 * to the ends and pulled onto an end that is very near, while line results are neither. Many tests
 * loop over a table of rows, and fixtures are built inside each test, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Kernels/DistanceKernels.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;

::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, double tol = 1e-12) {
  // The tolerance bounds the length of the difference, not each axis by itself. A NaN or infinite
  // coordinate fails whatever was expected.
  if (std::isfinite(actual.x) && std::isfinite(actual.y) && std::isfinite(actual.z) &&
      (actual - expected).length() <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                       << ") instead of (" << expected.x << ", " << expected.y
                                       << ", " << expected.z << ")";
}

// One row for the segment and line kernels: a is the point expected on p0p1 and b the one on q0q1.
// Whether the ends bound the result depends on the kernel under test, so similar rows have
// different answers in different tests.
struct PairCase {
  const char* name;
  Vec3 p0, p1, q0, q1;
  Vec3 a, b;
};

// Both points are clamped to their segments, then a point close to an end is replaced by that end
// without moving its partner. At 0.005 along the first segment a becomes (0, 0, 0) while b stays
// at x = 0.005; at 0.02 a is left alone. The limit is a length, not a fraction, and the start is
// tried first: 0.008 along a 0.015 segment goes to the start although the end is only 0.007 away,
// while 0.012 goes to the end.
TEST(SegmentSegmentClosestPoints, ClampedAndSnapped) {
  // In the clamped parallel row the start (0, 0, 0) projects to x = 0, which is clamped to the
  // second segment's start at x = 1. The first point then has to be recomputed as (1, 0, 0);
  // otherwise the distance would be sqrt(2) instead of 1.
  const std::vector<PairCase> cases = {
      {"crossing", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 0}},
      {"skew", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}},
      // Parallel: the first start paired with its projection onto the second segment.
      {"parallel overlapping", {0, 0, 0}, {4, 0, 0}, {-1, 1, 0}, {3, 1, 0}, {0, 0, 0}, {0, 1, 0}},
      {"parallel, projection clamped", {0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
      {"0.005 from the start", {0, 0, 0}, {1, 0, 0}, {0.005, -1, 1}, {0.005, 1, 1}, {0, 0, 0}, {0.005, 0, 1}},
      {"0.02 from the start", {0, 0, 0}, {1, 0, 0}, {0.02, -1, 1}, {0.02, 1, 1}, {0.02, 0, 0}, {0.02, 0, 1}},
      {"0.005 from the end", {0, 0, 0}, {1, 0, 0}, {0.995, -1, 1}, {0.995, 1, 1}, {1, 0, 0}, {0.995, 0, 1}},
      {"beyond the end", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, {1, 0, 0}, {3, 0, 0}},
      {"short segment, near its start", {0, 0, 0}, {0.015, 0, 0}, {0.008, -1, 1}, {0.008, 1, 1}, {0, 0, 0}, {0.008, 0, 1}},
      {"short segment, past 0.01", {0, 0, 0}, {0.015, 0, 0}, {0.012, -1, 1}, {0.012, 1, 1}, {0.015, 0, 0}, {0.012, 0, 1}},
      {"first degenerate", {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {4, 0, 0}, {1, 1, 1}, {1, 0, 0}},
      {"second degenerate", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, 3, 0}, {2, 0, 0}, {2, 3, 0}},
      {"both degenerate", {1, 2, 3}, {1, 2, 3}, {1, 2, 5}, {1, 2, 5}, {1, 2, 3}, {1, 2, 5}},
  };
  for (const PairCase& c : cases) {
    Vec3 a, b;
    const double d = segment_segment_closest_points(c.p0, c.p1, c.q0, c.q1, a, b);
    EXPECT_TRUE(near(a, c.a)) << c.name;
    EXPECT_TRUE(near(b, c.b)) << c.name;
    // The distance belongs to the returned points, so snapping makes it larger than the true
    // minimum: the 0.005 row gives sqrt(1 + 0.000025), about 1.0000125, and not 1.
    EXPECT_NEAR(d, (c.a - c.b).length(), 1e-12) << c.name;
  }
}

// Here q0 and q1 only give a direction. In the first row the line's point is (5, 0, 1), ten
// lengths before q0, and stays there, while the segment's point is clamped to x = 1, for a
// distance of sqrt(17). Equal q0 and q1 give no direction, and the line is then treated as that
// one point.
TEST(SegmentLineClosestPoints, LinePointUnclampedUnsnapped) {
  const std::vector<PairCase> cases = {
      {"line point far outside q0q1", {0, 0, 0}, {1, 0, 0}, {5, 10, 1}, {5, 11, 1}, {1, 0, 0}, {5, 0, 1}},
      {"crossing inside", {0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {1, 6, 0}, {1, 0, 0}, {1, 0, 0}},
      // Not snapped on the line: 0.005 from q0.
      {"line point near q0", {0, 0, 0}, {2, 0, 0}, {1, 0.005, 1}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}},
      {"segment point snapped", {0, 0, 0}, {1, 0, 0}, {0.006, 5, 1}, {0.006, 6, 1}, {0, 0, 0}, {0.006, 0, 1}},
      {"parallel", {0, 0, 0}, {1, 0, 0}, {-5, 1, 0}, {-4, 1, 0}, {0, 0, 0}, {0, 1, 0}},
      {"line through a single point", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, 3, 0}, {2, 0, 0}, {2, 3, 0}},
      {"degenerate segment", {1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}},
  };
  for (const PairCase& c : cases) {
    Vec3 a, b;
    const double d = segment_line_closest_points(c.p0, c.p1, c.q0, c.q1, a, b);
    EXPECT_TRUE(near(a, c.a)) << c.name;
    EXPECT_TRUE(near(b, c.b)) << c.name;
    EXPECT_NEAR(d, (c.a - c.b).length(), 1e-12) << c.name;
  }
}

// Neither pair of points bounds the result: the crossing at (-4, -4, 0) is at parameter -4 on the
// first line and 4 on the second. Parallel lines have no unique closest pair, so p0 and its
// projection are expected, whichever direction vector is longer.
TEST(LineLineClosestPoints, NeitherClampedNorSnapped) {
  const std::vector<PairCase> cases = {
      {"skew", {0, 0, 0}, {1, 0, 0}, {5, 7, 2}, {5, 8, 2}, {5, 0, 0}, {5, 0, 2}},
      {"crossing behind both starts", {0, 0, 0}, {1, 1, 0}, {0, -4, 0}, {-1, -4, 0}, {-4, -4, 0}, {-4, -4, 0}},
      {"parallel, second shorter", {0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 1, 0}, {0, 0, 0}, {0, 1, 0}},
      {"parallel, second longer", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {5, 1, 0}, {0, 0, 0}, {0, 1, 0}},
      {"second through a single point", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {3, 1, 0}, {3, 0, 0}, {3, 1, 0}},
      {"both through single points", {0, 0, 0}, {0, 0, 0}, {3, 1, 0}, {3, 1, 0}, {0, 0, 0}, {3, 1, 0}},
  };
  for (const PairCase& c : cases) {
    Vec3 a, b;
    const double d = line_line_closest_points(c.p0, c.p1, c.q0, c.q1, a, b);
    EXPECT_TRUE(near(a, c.a)) << c.name;
    EXPECT_TRUE(near(b, c.b)) << c.name;
    EXPECT_NEAR(d, (c.a - c.b).length(), 1e-12) << c.name;
  }
}

TEST(PointClosestPoints, SegmentAndLine) {
  struct Case {
    const char* name;
    Vec3 x, p0, p1, on_segment, on_line;
  };
  const std::vector<Case> cases = {
      {"inside", {0.5, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0}},
      {"behind the start", {-2, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-2, 0, 0}},
      {"0.005 from the start", {0.005, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0.005, 0, 0}},
      {"0.005 from the end", {0.995, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0.995, 0, 0}},
      {"past the end", {3, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}},
      {"zero length", {3, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    Vec3 y;
    EXPECT_NEAR(point_segment_closest_point(c.x, c.p0, c.p1, y), (c.x - c.on_segment).length(), 1e-12)
        << c.name;
    EXPECT_TRUE(near(y, c.on_segment)) << c.name;
    EXPECT_NEAR(point_line_closest_point(c.x, c.p0, c.p1, y), (c.x - c.on_line).length(), 1e-12)
        << c.name;
    EXPECT_TRUE(near(y, c.on_line)) << c.name;
  }
}

// Two vertices (ids 0, 1) and the two half-edges (ids 0, 1) of one edge from (0, 0, 0) to
// `end`: edge primitives are 2 and 3.
struct EdgeMesh {
  KestMesh mesh{80};

  explicit EdgeMesh(const Vec3& end, const Vec3& start = Vec3(0, 0, 0)) {
    // Both sizes are set before any address is taken, because vertices and half-edges point into
    // these vectors and a later resize could leave the pointers dangling.
    mesh.m_vertices.resize(2);
    mesh.m_halfedges.resize(2);
    for (int i = 0; i < 2; ++i) {
      mesh.m_vertices[static_cast<std::size_t>(i)].id = i;
      mesh.m_halfedges[static_cast<std::size_t>(i)].id = i;
    }
    mesh.m_vertices[0].position = start;
    mesh.m_vertices[1].position = end;
    kest_Halfedge& h = mesh.m_halfedges[0];
    kest_Halfedge& t = mesh.m_halfedges[1];
    h.origin = &mesh.m_vertices[0];
    t.origin = &mesh.m_vertices[1];
    // Each half-edge is both twin and next of the other, so the far end can be reached either way,
    // which the open border test relies on.
    h.twin = &t;
    t.twin = &h;
    h.next = &t;
    t.next = &h;
    mesh.m_vertices[0].halfedge = &h;
    mesh.m_vertices[1].halfedge = &t;
  }
  const kest_Halfedge& edge() const { return mesh.m_halfedges[0]; }
  const kest_Halfedge& reverse() const { return mesh.m_halfedges[1]; }
};

// Vertices are numbered first and half-edges follow, offset by the vertex count: with two
// vertices, half-edge 1 is 2 + 1 = 3.
constexpr EncodedPrimitive kStart = 0, kEnd = 1, kEdge = 2, kReverseEdge = 3;

// The result is the squared distance to the snapped point, so x = 0.005 at height 2 gives 4 +
// 0.000025. The element has to agree with that point: a vertex if an end was taken, otherwise the
// half-edge.
TEST(PointEdgeClosestPoint, ElementsAndSquaredDistance) {
  struct Case {
    const char* name;
    double length;
    Vec3 x, y;
    EncodedPrimitive element;
  };
  const std::vector<Case> cases = {
      {"inside", 1.0, {0.5, 2, 0}, {0.5, 0, 0}, kEdge},
      {"behind the start", 1.0, {-1, 2, 0}, {0, 0, 0}, kStart},
      {"0.005 from the start", 1.0, {0.005, 2, 0}, {0, 0, 0}, kStart},
      {"0.02 from the start", 1.0, {0.02, 2, 0}, {0.02, 0, 0}, kEdge},
      {"0.005 from the end", 1.0, {0.995, 2, 0}, {1, 0, 0}, kEnd},
      {"short edge, near the start", 0.015, {0.008, 1, 0}, {0, 0, 0}, kStart},
      {"short edge, past 0.01", 0.015, {0.011, 1, 0}, {0.015, 0, 0}, kEnd},
      {"zero length", 0.0, {3, 4, 0}, {0, 0, 0}, kStart},
  };
  for (const Case& c : cases) {
    const EdgeMesh m(Vec3(c.length, 0, 0));
    Vec3 y;
    // 77 names no element of this mesh, so an output the kernel leaves unwritten cannot match an
    // expected value.
    EncodedPrimitive element = 77;
    const double d2 = point_edge_closest_point(m.mesh, c.x, m.edge(), y, &element);
    EXPECT_NEAR(d2, (c.x - c.y).squared_length(), 1e-12) << c.name;
    EXPECT_TRUE(near(y, c.y)) << c.name;
    EXPECT_EQ(element, c.element) << c.name;
    // Without an element output only the point is written.
    Vec3 y2;
    EXPECT_NEAR(point_edge_closest_point(m.mesh, c.x, m.edge(), y2), d2, 0.0) << c.name;
  }
}

TEST(PointEdgeClosestPoint, OpenBorderEdgeEndsAtTheNextOrigin) {
  EdgeMesh m(Vec3(1, 0, 0));
  kest_Halfedge& h = m.mesh.m_halfedges[0];
  // The far side is cut first, while h.twin still leads to it; the other way round this would
  // dereference null. Without a twin the end has to come from h.next, whose origin is still vertex
  // 1.
  h.twin->twin = nullptr;
  h.twin = nullptr;
  Vec3 y;
  EncodedPrimitive element = 77;
  EXPECT_NEAR(point_edge_closest_point(m.mesh, Vec3(3, 1, 0), h, y, &element), 5.0, 1e-12);
  EXPECT_TRUE(near(y, Vec3(1, 0, 0)));
  EXPECT_EQ(element, kEnd);
}

// The first operand is a free segment, so only the edge side reports an element. In the last row
// the segment starts at y = 0.004, beside the edge, and that end is its closest point.
TEST(EdgeClosestPoints, SegmentAndEdgeElements) {
  const EdgeMesh m(Vec3(1, 0, 0));
  struct Case {
    const char* name;
    Vec3 p0, p1, a, b;
    EncodedPrimitive element;
  };
  const std::vector<Case> cases = {
      {"across the middle", {0.5, -1, 1}, {0.5, 1, 1}, {0.5, 0, 1}, {0.5, 0, 0}, kEdge},
      {"0.005 from the start", {0.005, -1, 1}, {0.005, 1, 1}, {0.005, 0, 1}, {0, 0, 0}, kStart},
      {"0.02 from the start", {0.02, -1, 1}, {0.02, 1, 1}, {0.02, 0, 1}, {0.02, 0, 0}, kEdge},
      {"beyond the end", {2, -1, 1}, {2, 1, 1}, {2, 0, 1}, {1, 0, 0}, kEnd},
      {"segment end snapped too", {0.5, 0.004, 1}, {0.5, 1, 1}, {0.5, 0.004, 1}, {0.5, 0, 0}, kEdge},
  };
  for (const Case& c : cases) {
    Vec3 a, b;
    EncodedPrimitive element = 77;
    const double d = segment_edge_closest_points(m.mesh, c.p0, c.p1, m.edge(), a, b, element);
    EXPECT_TRUE(near(a, c.a)) << c.name;
    EXPECT_TRUE(near(b, c.b)) << c.name;
    EXPECT_EQ(element, c.element) << c.name;
    EXPECT_NEAR(d, (c.a - c.b).length(), 1e-12) << c.name;
  }
  // The reverse half-edge starts at vertex 1.
  Vec3 a, b;
  EncodedPrimitive element = 77;
  // An element names the vertex itself, not its role in the half-edge: x = 2 is nearest the start
  // of the reverse half-edge, but that is vertex 1, hence kEnd.
  segment_edge_closest_points(m.mesh, Vec3(2, -1, 1), Vec3(2, 1, 1), m.reverse(), a, b, element);
  EXPECT_EQ(element, kEnd);
  segment_edge_closest_points(m.mesh, Vec3(0.5, -1, 1), Vec3(0.5, 1, 1), m.reverse(), a, b, element);
  EXPECT_EQ(element, kReverseEdge);
}

// Edges h from (0, 0, 0) to (1, 0, 0) (vertices 0, 1; half-edge 0) and k from q0 to q1
// (vertices 2, 3; half-edge 2): edge primitives are 4 + half-edge id.
struct TwoEdgeMesh {
  KestMesh mesh{80};

  TwoEdgeMesh(const Vec3& q0, const Vec3& q1) {
    mesh.m_vertices.resize(4);
    mesh.m_halfedges.resize(4);
    const Vec3 points[4] = {Vec3(0, 0, 0), Vec3(1, 0, 0), q0, q1};
    for (int i = 0; i < 4; ++i) {
      kest_Vertex& v = mesh.m_vertices[static_cast<std::size_t>(i)];
      v.id = i;
      v.position = points[i];
      kest_Halfedge& g = mesh.m_halfedges[static_cast<std::size_t>(i)];
      g.id = i;
      g.origin = &v;
      v.halfedge = &g;
    }
    for (int e = 0; e < 4; e += 2) {
      kest_Halfedge& g = mesh.m_halfedges[static_cast<std::size_t>(e)];
      kest_Halfedge& t = mesh.m_halfedges[static_cast<std::size_t>(e + 1)];
      g.twin = g.next = &t;
      t.twin = t.next = &g;
    }
  }
  const kest_Halfedge& h() const { return mesh.m_halfedges[0]; }
  const kest_Halfedge& k() const { return mesh.m_halfedges[2]; }
};

// With four vertices, inner points give 4 on h and 6 on k. The two elements are chosen
// independently: in the parallel row a is vertex 0, while its partner lies inside k, one unit from
// the start, and gives 6.
TEST(EdgeClosestPoints, EdgeEdgeElements) {
  struct Case {
    const char* name;
    Vec3 q0, q1, a, b;
    EncodedPrimitive element_a, element_b;
  };
  const std::vector<Case> cases = {
      {"interior on both", {0.5, -1, 1}, {0.5, 1, 1}, {0.5, 0, 0}, {0.5, 0, 1}, 4, 6},
      {"first snapped to its start", {0.005, -1, 1}, {0.005, 1, 1}, {0, 0, 0}, {0.005, 0, 1}, 0, 6},
      {"second snapped to its end", {0.5, -1, 1}, {0.5, 0.004, 1}, {0.5, 0, 0}, {0.5, 0.004, 1}, 4, 3},
      {"parallel: starts paired", {-1, 1, 0}, {3, 1, 0}, {0, 0, 0}, {0, 1, 0}, 0, 6},
      {"beyond both ends", {3, 0, 1}, {4, 0, 1}, {1, 0, 0}, {3, 0, 1}, 1, 2},
  };
  for (const Case& c : cases) {
    const TwoEdgeMesh m(c.q0, c.q1);
    Vec3 a, b;
    EncodedPrimitive ea = 77, eb = 77;
    const double d = edge_edge_closest_points(m.mesh, m.h(), m.k(), a, ea, b, eb);
    EXPECT_TRUE(near(a, c.a)) << c.name;
    EXPECT_TRUE(near(b, c.b)) << c.name;
    EXPECT_EQ(ea, c.element_a) << c.name;
    EXPECT_EQ(eb, c.element_b) << c.name;
    EXPECT_NEAR(d, (c.a - c.b).length(), 1e-12) << c.name;
  }
}

TEST(EdgeClosestPoints, EdgeEdgeMatchesTheSegmentKernelBitForBit) {
  // Ends that are not binary fractions, nearly parallel and very short edges, a point edge:
  // the edge kernel's points and distance are exactly the segment kernel's, and it names a
  // vertex exactly when its point is that end.
  struct Case {
    const char* name;
    Vec3 q0, q1;
  };
  const std::vector<Case> cases = {
      {"skew", {0.3, -0.7, 0.1}, {0.9, 1.3, 0.7}},
      {"nearly parallel", {0.1, 0.1, 1e-9}, {1.1, 0.1, 3e-9}},
      {"parallel overlapping", {-0.3, 0.2, 0.0}, {0.7, 0.2, 0.0}},
      {"short second edge", {0.33, 0.4, 0.1}, {0.337, 0.41, 0.1}},
      {"touching the end", {1.0, 0.0, 0.0}, {1.0, 1.0 / 3.0, 2.0 / 3.0}},
      {"crossing", {0.1, -0.2, 0.0}, {0.6, 0.3, 0.0}},
      {"point edge", {0.45, 0.3, 0.3}, {0.45, 0.3, 0.3}},
  };
  for (const Case& c : cases) {
    const TwoEdgeMesh m(c.q0, c.q1);
    Vec3 a, b, sa, sb;
    EncodedPrimitive ea = 77, eb = 77;
    const double d = edge_edge_closest_points(m.mesh, m.h(), m.k(), a, ea, b, eb);
    // These ends repeat what TwoEdgeMesh gives h; both kernels must see identical input for exact
    // equality to hold.
    const double sd = segment_segment_closest_points(Vec3(0, 0, 0), Vec3(1, 0, 0), c.q0, c.q1, sa, sb);
    EXPECT_EQ(d, sd) << c.name;
    EXPECT_TRUE(a == sa && b == sb) << c.name;
    const EncodedPrimitive expectA = a == Vec3(0, 0, 0) ? 0 : (a == Vec3(1, 0, 0) ? 1 : 4);
    EXPECT_EQ(ea, expectA) << c.name;
    // 6 is a point inside k. Another answer has to be vertex 2 or 3 with b exactly on that end, so
    // an unwritten 77 fails too.
    if (eb != 6) EXPECT_TRUE(eb == 2 ? b == c.q0 : (eb == 3 && b == c.q1)) << c.name;
  }
}

TEST(EdgeClosestPoints, EdgeRecordsGiveTheHalfEdgeAnswerBitForBit) {
  // The per-edge records, paired either way round, answer exactly as the half-edges do:
  // points, distance and the elements named at snapped and inner points.
  const std::vector<std::pair<Vec3, Vec3>> seconds = {
      {{0.5, -1, 1}, {0.5, 1, 1}},          {{0.005, -1, 1}, {0.005, 1, 1}},
      {{0.5, -1, 1}, {0.5, 0.004, 1}},      {{-1, 1, 0}, {3, 1, 0}},
      {{3, 0, 1}, {4, 0, 1}},               {{0.3, -0.7, 0.1}, {0.9, 1.3, 0.7}},
      {{0.1, 0.1, 1e-9}, {1.1, 0.1, 3e-9}}, {{0.33, 0.4, 0.1}, {0.337, 0.41, 0.1}},
      {{1.0, 0.0, 0.0}, {1.0, 1.0 / 3.0, 2.0 / 3.0}}, {{0.45, 0.3, 0.3}, {0.45, 0.3, 0.3}},
  };
  for (const auto& [q0, q1] : seconds) {
    const TwoEdgeMesh m(q0, q1);
    const KernelEdge h = kernel_edge(m.mesh, m.h());
    const KernelEdge k = kernel_edge(m.mesh, m.k());
    for (const bool swapped : {false, true}) {
      const kest_Halfedge& first = swapped ? m.k() : m.h();
      const kest_Halfedge& second = swapped ? m.h() : m.k();
      Vec3 a, b, ra, rb;
      // The two sets start from different values, so elements left unwritten by both overloads
      // would still compare unequal.
      EncodedPrimitive ea = 77, eb = 77, rea = 78, reb = 78;
      const double d = edge_edge_closest_points(m.mesh, first, second, a, ea, b, eb);
      const double rd = edge_edge_closest_points(swapped ? k : h, swapped ? h : k, ra, rea, rb, reb);
      EXPECT_EQ(rd, d) << q0.x << " " << swapped;
      EXPECT_TRUE(ra == a && rb == b) << q0.x << " " << swapped;
      EXPECT_EQ(rea, ea) << q0.x << " " << swapped;
      EXPECT_EQ(reb, eb) << q0.x << " " << swapped;
    }
  }
}

// The point keeps its height and moves along the radius, inward or outward. (5, 1, 7) is 4 from
// the axis and comes in to (3, 1, 7); (1, 1.5, -3) is 0.5 from it and goes out to (1, 3, -3).
TEST(ClosestPointOnCylinder, RadialProjection) {
  BrepSurfaceData cylinder;
  cylinder.type = Cylinder;
  cylinder.origin = Vec3(1, 1, 0);
  cylinder.axis = Vec3(0, 0, 1);
  cylinder.radius = 2.0;
  EXPECT_TRUE(near(closest_point_on_cylinder(Vec3(5, 1, 7), cylinder), Vec3(3, 1, 7)));
  EXPECT_TRUE(near(closest_point_on_cylinder(Vec3(1, 1.5, -3), cylinder), Vec3(1, 3, -3)));
}

// A point on the axis has no radial direction, so any perpendicular one is accepted: the checks
// are on the length and right angle of the offset. In the last row r makes the axis a unit vector
// and x is twice that vector.
TEST(ClosestPointOnCylinder, PointOnTheAxisGoesRadiallyOut) {
  struct Case {
    Vec3 origin, axis, x;
  };
  const double r = 1.0 / std::sqrt(3.0);
  const std::vector<Case> cases = {
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 5}},
      {{1, 2, 3}, {1, 0, 0}, {-4, 2, 3}},
      {{0, 0, 0}, {r, r, r}, {2 * r, 2 * r, 2 * r}},
  };
  for (const Case& c : cases) {
    BrepSurfaceData cylinder;
    cylinder.type = Cylinder;
    cylinder.origin = c.origin;
    cylinder.axis = c.axis;
    cylinder.radius = 0.5;
    const Vec3 p = closest_point_on_cylinder(c.x, cylinder);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    const Vec3 radial = p - c.x;
    EXPECT_NEAR(radial.length(), 0.5, 1e-12);
    EXPECT_NEAR(Vec3::dot(radial, c.axis), 0.0, 1e-12);
  }
}

// The reference points only select heights: their feet on the axes are (0, 0, 3) and (5, 0, 3).
// From each foot the radius is laid off towards the other one, giving x = 0 + 1 = 1 and x = 5 - 2
// = 3.
TEST(CylinderCylinderConnection, FacingPointsAcrossTheFeet) {
  BrepSurfaceData a_cyl, b_cyl;
  a_cyl.type = b_cyl.type = Cylinder;
  a_cyl.axis = b_cyl.axis = Vec3(0, 0, 1);
  a_cyl.origin = Vec3(0, 0, 0);
  a_cyl.radius = 1.0;
  b_cyl.origin = Vec3(5, 0, -2);
  b_cyl.radius = 2.0;
  Vec3 a(-9, -9, -9), b(-9, -9, -9);
  cylinder_cylinder_connection(a_cyl, Vec3(0.5, 0, 3), a, b_cyl, Vec3(6, 0, 3), b);
  EXPECT_TRUE(near(a, Vec3(1, 0, 3)));
  EXPECT_TRUE(near(b, Vec3(3, 0, 3)));

  // Coaxial references: the feet coincide within 1e-5 and nothing is written.
  b_cyl.origin = Vec3(0, 0, 9);
  // Reset to a recognisable value, so that untouched outputs can be told from written ones. The
  // feet are now 1e-6 apart.
  a = b = Vec3(-9, -9, -9);
  cylinder_cylinder_connection(a_cyl, Vec3(0.5, 0, 3), a, b_cyl, Vec3(0, 0.7, 3.000001), b);
  EXPECT_TRUE(near(a, Vec3(-9, -9, -9)));
  EXPECT_TRUE(near(b, Vec3(-9, -9, -9)));
}

// The partner link is read from the last argument: face 1 names face 0, so face 0 is found through
// it. The reverse gives nullptr, as face 0 was given no partner here.
TEST(FaceOrPartner, ItselfOrThePartnerFace) {
  KestMesh mesh(80);
  mesh.m_faces.resize(3);
  for (int i = 0; i < 3; ++i) mesh.m_faces[static_cast<std::size_t>(i)].id = i;
  mesh.m_faces[1].partner = 0;
  const kest_Face& f = mesh.m_faces[0];
  EXPECT_EQ(face_or_partner(mesh, f, f), &f);
  EXPECT_EQ(face_or_partner(mesh, f, mesh.m_faces[1]), &f);
  EXPECT_EQ(face_or_partner(mesh, f, mesh.m_faces[2]), nullptr);
  EXPECT_EQ(face_or_partner(mesh, mesh.m_faces[1], f), nullptr);
}

}  // namespace
