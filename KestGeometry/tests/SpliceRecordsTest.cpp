// Splice records: a boundary edge of one face copied into the loop of the face across.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/BodyContact/SpliceRecords.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// G: the square (0,0)-(2,0)-(2,2)-(0,2) in the plane z = 0, counter-clockwise seen from +z
// (edge g_i from corner i to corner i + 1). e runs from corner 0 to `e_target` in a triangle
// of its own, closed over the point `apex` (e.next ends there, e.prev starts there).
struct SpliceFixture {
  DequeMesh mesh;
  QuadLoop g;
  DequeHalfedge* e = nullptr;
  RegionRecord at_origin;
  RegionRecord at_target;

  SpliceFixture(int e_target, const Vec3& apex)
      : g(mesh, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(0, 2, 0)}) {
    DequeVertex* a = g.vertex(0);
    DequeVertex* b = g.vertex(e_target);
    DequeVertex* c = mesh.add_vertex(apex.x, apex.y, apex.z);
    DequeFace* face = mesh.add_face(-1, 1, 0, Plane, -1);
    e = mesh.add_halfedge();
    DequeHalfedge* n = mesh.add_halfedge();
    DequeHalfedge* p = mesh.add_halfedge();
    DequeHalfedge* et = mesh.add_halfedge();
    e->set_links(a, et, n, p, face, false);
    n->set_links(b, nullptr, p, e, face, false);
    p->set_links(c, nullptr, e, n, face, false);
    et->set_links(b, e, et, et, nullptr, false);
    face->first = e;
    at_origin.add(g.edge(3), g.edge(0));
    const int in = (e_target + 3) % 4;
    at_target.add(g.edge(in), g.edge(e_target));
  }
};

struct KindCase {
  const char* name;
  Vec3 apex;
  int kind;
};

class SpliceKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SpliceKinds, LinksTheCopiesIntoTheFaceAcross) {
  const KindCase& c = GetParam();
  SpliceFixture f(2, c.apex);
  SpliceRecord record(f.e, f.g.face);
  ASSERT_TRUE(record.choose_corners(f.at_origin, f.at_target));
  EXPECT_EQ(record.origin_incoming(), f.g.edge(3));
  EXPECT_EQ(record.origin_outgoing(), f.g.edge(0));
  EXPECT_EQ(record.target_incoming(), f.g.edge(1));
  EXPECT_EQ(record.target_outgoing(), f.g.edge(2));
  EXPECT_FALSE(record.is_degenerate());
  record.classify();
  EXPECT_EQ(record.kind(), c.kind);

  DequeHalfedge* s = f.mesh.copy_halfedge(f.e->id);
  DequeHalfedge* t = f.mesh.copy_halfedge(f.e->twin->id);
  std::set<std::pair<int, int>> pairs;
  SpliceLinkMap links;
  record.splice(s, t, pairs, links);
  EXPECT_EQ(s->twin, t);
  EXPECT_EQ(t->twin, s);
  EXPECT_EQ(s->face, f.g.face);
  EXPECT_EQ(t->face, f.g.face);
  EXPECT_EQ(f.g.edge(3)->next, s);
  EXPECT_EQ(s->next, f.g.edge(2));
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{f.e->id, t->id}}));
  const int origin_id = f.g.vertex(0)->id;
  const int target_id = f.g.vertex(2)->id;
  switch (c.kind) {
    case SpliceRecord::kBothEnds:
      EXPECT_EQ(f.g.edge(1)->next, t);
      EXPECT_EQ(t->next, f.g.edge(0));
      EXPECT_TRUE(links.empty());
      break;
    case SpliceRecord::kOriginDeferred:
      EXPECT_EQ(f.g.edge(1)->next, t);
      ASSERT_EQ(links.count(origin_id), 1u);
      EXPECT_EQ(links[origin_id].incoming, t);
      EXPECT_EQ(links[origin_id].fallback_successor, f.g.edge(1)->prev);
      break;
    default:
      EXPECT_EQ(t->next, f.g.edge(0));
      ASSERT_EQ(links.count(target_id), 1u);
      EXPECT_EQ(links[target_id].outgoing, t);
      EXPECT_EQ(links[target_id].fallback_predecessor, f.g.edge(1));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpliceKinds,
    ::testing::Values(
        // The apex outside both corners: both ends of the twin's copy are linked at once.
        KindCase{"apex_outside_both_corners", Vec3(-1, 3, 0), SpliceRecord::kBothEnds},
        KindCase{"apex_inside_the_origin_corner", Vec3(1, 0.5, 0), SpliceRecord::kOriginDeferred},
        KindCase{"apex_inside_the_target_corner_only", Vec3(-1, 1, 0),
                 SpliceRecord::kTargetDeferred}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpliceRecord, TakesTheSecondCornerWhenTheFirstLiesOnAnotherFace) {
  SpliceFixture f(2, Vec3(-1, 3, 0));
  RegionRecord origin;
  origin.add(f.e->prev, f.e);  // a corner of e's own face first
  origin.add(f.g.edge(3), f.g.edge(0));
  SpliceRecord record(f.e, f.g.face);
  ASSERT_TRUE(record.choose_corners(origin, f.at_target));
  EXPECT_EQ(record.origin_incoming(), f.g.edge(3));
  EXPECT_EQ(record.origin_outgoing(), f.g.edge(0));
}

TEST(SpliceRecord, RejectsATargetOnTheCornerLineOrAMissingCorner) {
  // e from corner 0 to corner 1 runs along the corner's outgoing edge: not strictly inside.
  SpliceFixture along(1, Vec3(1, -1, 0));
  SpliceRecord record(along.e, along.g.face);
  EXPECT_FALSE(record.choose_corners(along.at_origin, along.at_target));
  EXPECT_EQ(record.origin_incoming(), along.g.edge(3));  // the caller's alternative
  EXPECT_EQ(record.target_incoming(), nullptr);
  // The first corner on another face and no second one.
  SpliceFixture lone(2, Vec3(-1, 3, 0));
  RegionRecord origin;
  origin.add(lone.e->prev, lone.e);
  SpliceRecord missing(lone.e, lone.g.face);
  EXPECT_FALSE(missing.choose_corners(origin, lone.at_target));
}

TEST(SpliceRecord, DegenerateWhenTheCornersShareAHalfedge) {
  SpliceFixture f(2, Vec3(-1, 3, 0));
  RegionRecord target;
  target.add(f.g.edge(1), f.g.edge(3));  // target outgoing = origin incoming
  SpliceRecord record(f.e, f.g.face);
  ASSERT_TRUE(record.choose_corners(f.at_origin, target));
  EXPECT_TRUE(record.is_degenerate());
}

}  // namespace
