// The imprint graph's test for edge pairs whose meeting can change nothing.

#include <gtest/gtest.h>

#include <limits>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace {

using namespace KestGeometry;

// Two lone edges; planar u, v are x and y unless a case says otherwise.
struct EdgePair {
  DequeVertex p0, p1, q0, q1;
  DequeHalfedge p{0}, p_next{1}, q{2}, q_next{3};

  EdgePair(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d)
      : p0(a, 0), p1(b, 1), q0(c, 2), q1(d, 3) {
    for (DequeVertex* v : {&p0, &p1, &q0, &q1}) {
      v->u = v->position.x;
      v->v = v->position.y;
    }
    p.origin = &p0;
    p.next = &p_next;
    p_next.origin = &p1;
    q.origin = &q0;
    q.next = &q_next;
    q_next.origin = &q1;
  }
};

struct ApartCase {
  const char* name;
  Vec3 p0, p1, q0, q1;
  bool apart;
};

class ImprintEdgesApart : public ::testing::TestWithParam<ApartCase> {};

TEST_P(ImprintEdgesApart, OnlyPairsNoTestCanReach) {
  const ApartCase& c = GetParam();
  EdgePair e(c.p0, c.p1, c.q0, c.q1);
  EXPECT_EQ(imprint_edges_apart(e.p, e.q), c.apart);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ImprintEdgesApart,
    ::testing::Values(
        ApartCase{"ParallelFarOff", {0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 3, 0}, true},
        // On one line but beyond each other's ends: the line tests answer, outside the edges.
        ApartCase{"CollinearBeyondTheEnd", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}, true},
        // Short edges: only the merge distance of the starts keeps them.
        ApartCase{"StartsWithinTheMergeDistance", {0, 0, 0}, {0.0001, 0, 0}, {0, 0.0112, 0},
                  {0, 0.0113, 0}, false},
        ApartCase{"ShortEdgesBeyondTheMergeDistance", {0, 0, 0}, {0.0001, 0, 0}, {0, 0.0116, 0},
                  {0, 0.0117, 0}, true},
        ApartCase{"EndMeetsStart", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, false},
        ApartCase{"StartNearTheOtherLineInside", {0, 0, 0}, {10, 0, 0}, {5, 0.0005, 0},
                  {5, 1, 0}, false},
        // Only the end of one edge comes near the inside of the other.
        ApartCase{"EndOfQNearTheInsideOfP", {0, 0, 0}, {1, 0, 0}, {0.5, 2, 0}, {0.5, 0.0005, 0},
                  false},
        ApartCase{"EndOfPNearTheInsideOfQ", {0.5, 2, 0}, {0.5, 0.0005, 0}, {0, 0, 0}, {1, 0, 0},
                  false},
        // The line test measures along the 3D length: a steep edge reaches farther in the plane.
        ApartCase{"SteepEdgeReachesByItsLength", {0, 0, 0}, {0.1, 0, 5}, {2, 0.0005, 0},
                  {2, 1, 0}, false},
        ApartCase{"NotANumber",
                  {std::numeric_limits<double>::quiet_NaN(), 0, 0},
                  {1, 0, 0},
                  {0, 3, 0},
                  {1, 3, 0},
                  false}),
    [](const ::testing::TestParamInfo<ApartCase>& info) { return std::string(info.param.name); });

}  // namespace
