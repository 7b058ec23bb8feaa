/*
 * Checks path segments: which values stand for missing parts, how a whole path is turned around,
 * and which mesh face two primitives share. The mesh tests encode vertices, edges, faces and
 * virtual nets through one fixture, wrap two of them in a segment and compare the face pointer
 * that common_face returns. A shared face may also be reached through an edge's fan, where the box
 * touches the plate; where nothing is shared the result is null.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Primitives/PathSegment.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

TEST(PathSegment, ConstructionLeavesMissingPartsUnset) {
  const double max = std::numeric_limits<double>::max();
  const PathSegment unset;
  EXPECT_EQ(unset.start, Vec3(max, max, max));
  EXPECT_EQ(unset.end, Vec3(max, max, max));
  EXPECT_EQ(unset.start_primitive, 0xFFFFFFFFu);
  EXPECT_EQ(unset.end_primitive, 0xFFFFFFFFu);

  // Without primitives the constructor marks both ends as kInvalidPrimitive, for which common_face
  // finds no face.
  const PathSegment plain(Vec3(1, 2, 3), Vec3(4, 5, 6));
  EXPECT_EQ(plain.start, Vec3(1, 2, 3));
  EXPECT_EQ(plain.end, Vec3(4, 5, 6));
  EXPECT_EQ(plain.start_primitive, kInvalidPrimitive);
  EXPECT_EQ(plain.end_primitive, kInvalidPrimitive);

  const ConductorPairDistance pair(Vec3(1, 2, 3), Vec3(4, 5, 6), 7, 8);
  EXPECT_EQ(pair.start_primitive, 7u);
  EXPECT_EQ(pair.end_primitive, 8u);
}

// Reversal swaps both the order of the segments and the two ends of each, so that consecutive
// segments still meet: the last segment, Q to R with (3, 7), comes first as R to Q with (7, 3).
TEST(ReversePathPoints, TurnsThePathAround) {
  const Vec3 P(0, 0, 0), Q(1, 0, 0), R(1, 1, 0);
  std::vector<PathSegment> path = {PathSegment(P, Q, 0, 3), PathSegment(Q, R, 3, 7)};
  reverse_path_points(path);
  EXPECT_EQ(path, (std::vector<PathSegment>{PathSegment(R, Q, 7, 3), PathSegment(Q, P, 3, 0)}));

  // With an odd count the middle segment keeps its place but must still be turned itself: Q to R
  // with (2, 3) becomes R to Q with (3, 2).
  std::vector<PathSegment> three = {PathSegment(P, Q, 1, 2), PathSegment(Q, R, 2, 3),
                                    PathSegment(R, P, 3, 4)};
  reverse_path_points(three);
  EXPECT_EQ(three, (std::vector<PathSegment>{PathSegment(P, R, 4, 3), PathSegment(R, Q, 3, 2),
                                              PathSegment(Q, P, 2, 1)}));
  reverse_path_points(three);
  reverse_path_points(three);
  EXPECT_EQ(three.front(), PathSegment(P, R, 4, 3));

  std::vector<PathSegment> empty;
  reverse_path_points(empty);
  EXPECT_TRUE(empty.empty());
}

// The box standing on the plate, with two virtual nets of net 0.
class SegmentOnMesh : public ::testing::Test {
 protected:
  SegmentOnMesh() : mesh(KestGeometryTest::compact_box_on_plate()) {}

  EncodedPrimitive vertex(const Vec3& p, int part) const {
    return vertex_primitive(mesh, vertex_at(mesh, p, part).id);
  }
  // Part 0 is the plate and part 1 the box. Both have geometry at z = 1, so the part decides which
  // of the touching sides is meant.
  EncodedPrimitive edge(const Vec3& a, const Vec3& b, int part) const {
    return edge_primitive(mesh, halfedge_between(mesh, a, b, part).id);
  }
  EncodedPrimitive face(const kest_Face& f) const { return face_primitive(mesh, f.id); }
  const kest_Face& contact_face() const {
    return face_with(mesh, Vec3(3, 3, 1), Vec3(6, 3, 1), Vec3(6, 6, 1), 0);
  }
  const kest_Face& box_top() const {
    return face_with(mesh, Vec3(3, 3, 4), Vec3(6, 3, 4), Vec3(6, 6, 4), 1);
  }
  // Both positions are default values, so the primitives alone decide the answer.
  const kest_Face* common(EncodedPrimitive a, EncodedPrimitive b) const {
    return PathSegment(Vec3(), Vec3(), a, b).common_face(mesh, nets);
  }

  KestMesh mesh;
  VirtualNetRanges nets{std::vector<std::uint32_t>{2}};
};

TEST_F(SegmentOnMesh, CommonFaceByPairOfKinds) {
  const EncodedPrimitive fan_edge = edge(Vec3(3, 3, 1), Vec3(6, 3, 1), 1);
  // On the plate's top in front of the box, which lies at the fan edge only through its fan.
  const EncodedPrimitive front_diagonal = edge(Vec3(0, 0, 1), Vec3(6, 3, 1), 0);
  const kest_Face& plate_front_top = face_with(mesh, Vec3(0, 0, 1), Vec3(6, 3, 1), Vec3(3, 3, 1), 0);
  // A plate vertex on the contact face. The fan edge belongs to the box, so the two meet only
  // through the edge's fan.
  const EncodedPrimitive far_plate_corner = vertex(Vec3(6, 6, 1), 0);
  const EncodedPrimitive top_corner = vertex(Vec3(6, 6, 4), 1);
  struct Case {
    const char* name;
    EncodedPrimitive a, b;
    const kest_Face* expected;
  };
  const std::vector<Case> cases = {
      {"vertex and edge through the fan", far_plate_corner, fan_edge, &contact_face()},
      {"vertex and touching face", top_corner, face(box_top()), &box_top()},
      {"vertex and face apart", far_plate_corner, face(box_top()), nullptr},
      {"edge and edge through the fan", fan_edge, front_diagonal, &plate_front_top},
      {"edge and face through the fan", fan_edge, face(contact_face()), &contact_face()},
      {"edge and face apart", fan_edge, face(box_top()), nullptr},
      {"same face", face(box_top()), face(box_top()), &box_top()},
      {"different faces", face(box_top()), face(contact_face()), nullptr},
      {"start without element", kInvalidPrimitive, face(box_top()), nullptr},
      {"end without element", top_corner, kInvalidPrimitive, nullptr},
      {"virtual net", virtual_net_primitive(mesh, nets, 0, 1), face(box_top()), nullptr},
      // Stored paths may carry values this domain does not resolve.
      {"past the last virtual net", face(box_top()), virtual_net_primitive(mesh, nets, 0, 5), nullptr},
  };
  // The order of the ends must not matter. Faces are compared by address, so an equal copy would
  // not pass.
  for (const Case& c : cases) {
    EXPECT_EQ(common(c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(common(c.b, c.a), c.expected) << c.name << " (reversed)";
  }
}

// Two corners of one box edge share two faces and either may be returned, so a caller must not
// rely on which one it gets.
TEST_F(SegmentOnMesh, CommonFaceOfTwoVertices) {
  const EncodedPrimitive a = vertex(Vec3(3, 3, 4), 1);
  const EncodedPrimitive b = vertex(Vec3(6, 3, 4), 1);
  const kest_Face* f = common(a, b);
  ASSERT_NE(f, nullptr);
  // A face of the box on both corners: its top or its front side.
  EXPECT_EQ(f->part, 1);
  EXPECT_TRUE(f->normal.z > 0.5 || f->normal.y < -0.5);
  EXPECT_EQ(common(a, vertex(Vec3(0, 0, 0), 0)), nullptr);
}

}  // namespace
