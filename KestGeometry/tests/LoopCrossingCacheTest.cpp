// The loop crossing test of the face-pair step with edges remembered per face: whatever was
// changed between two calls, the answer is that of testing the face afresh.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A 40 x 10 sheet with twenty 1 x 1 holes in a row (84 loop edges).
struct HoledSheet {
  DequeMesh mesh;
  DequeFace* face = nullptr;

  HoledSheet() {
    std::vector<std::vector<Vec2d>> holes;
    for (int k = 0; k < 20; ++k) holes.push_back(rect(1.0 + 2.0 * k, 4, 2.0 + 2.0 * k, 5, false));
    face = add_sheet(mesh, rect(0, 0, 40, 10), holes, 7).top;
  }
};

bool crosses(DequeFace* face, LoopCrossingCache* cache) {
  ImprintFaceSide side(face, 0);
  side.project(PairFrame{});
  return loops_cross_themselves(side, cache);
}

TEST(LoopCrossingCache, AnswersAsAFreshTestAfterEveryKindOfChange) {
  struct Case {
    const char* name;
    std::function<void(HoledSheet&)> change;
    bool crossing;
  };
  const Case cases[] = {
      {"nothing changed", [](HoledSheet&) {}, false},
      {"a new hole apart",
       [](HoledSheet& s) { s.face->inner_loops.push_back(add_planar_loop(s.mesh, rect(5, 7, 6, 8, false))); },
       false},
      {"a new hole across an old one",
       [](HoledSheet& s) {
         s.face->inner_loops.push_back(add_planar_loop(s.mesh, rect(1.5, 4.5, 2.5, 5.5, false)));
       },
       true},
      {"an old hole moved across another",
       [](HoledSheet& s) {
         DequeHalfedge* h = s.face->inner_loops[0];
         h->origin->position.x += 2.5;  // its corner now lies inside the next hole
       },
       true},
      {"an old hole removed",
       [](HoledSheet& s) { s.face->inner_loops.pop_back(); },
       false},
      {"an old hole removed and a new one across where it was",
       [](HoledSheet& s) {
         s.face->inner_loops.pop_back();
         s.face->inner_loops.push_back(add_planar_loop(s.mesh, rect(39.25, 4.25, 39.75, 5.25, false)));
       },
       false},
      {"an old edge split at its middle",
       [](HoledSheet& s) {
         DequeHalfedge* h = s.face->inner_loops[3];
         const Vec3 mid = (h->origin->position + h->next->origin->position) * 0.5;
         s.mesh.split_edge_at_vertex(h, s.mesh.add_vertex(mid.x, mid.y, mid.z));
       },
       false},
      {"an old edge split, its new corner pulled into the next hole",
       [](HoledSheet& s) {
         DequeHalfedge* h = s.face->inner_loops[0];
         s.mesh.split_edge_at_vertex(h, s.mesh.add_vertex(3.5, 4.5, h->origin->position.z));
       },
       true},
      {"edges split in two holes, then one of them removed",
       [](HoledSheet& s) {
         for (int k : {5, 6}) {
           DequeHalfedge* h = s.face->inner_loops[std::size_t(k)];
           const Vec3 mid = (h->origin->position + h->next->origin->position) * 0.5;
           s.mesh.split_edge_at_vertex(h, s.mesh.add_vertex(mid.x, mid.y, mid.z));
         }
         s.face->inner_loops.erase(s.face->inner_loops.begin() + 6);
       },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HoledSheet sheet;
    LoopCrossingCache cache;
    ASSERT_FALSE(crosses(sheet.face, &cache));
    EXPECT_EQ(cache.entries.size(), 1u);  // large enough to be kept
    k.change(sheet);
    const bool fresh = crosses(sheet.face, nullptr);
    EXPECT_EQ(fresh, k.crossing);
    EXPECT_EQ(crosses(sheet.face, &cache), fresh);
    // A crossing face is dropped; otherwise the same answer again from what was kept.
    EXPECT_EQ(cache.entries.size(), fresh ? 0u : 1u);
    EXPECT_EQ(crosses(sheet.face, &cache), fresh);
    if (fresh) continue;
    // A later change is answered from the updated cache as afresh: a hole across the first.
    sheet.face->inner_loops.push_back(add_planar_loop(sheet.mesh, rect(0.5, 3.5, 1.5, 4.5, false)));
    EXPECT_TRUE(crosses(sheet.face, nullptr));
    EXPECT_TRUE(crosses(sheet.face, &cache));
  }
}

TEST(LoopCrossingCache, SmallFacesAreNotKept) {
  DequeMesh mesh;
  DequeFace* face = add_sheet(mesh, rect(0, 0, 4, 4), {rect(1, 1, 2, 2, false)}, 7).top;
  LoopCrossingCache cache;
  EXPECT_FALSE(crosses(face, &cache));
  EXPECT_TRUE(cache.entries.empty());
  std::swap(face->first->origin->position, face->first->next->origin->position);  // a bow tie
  EXPECT_TRUE(crosses(face, &cache));
  EXPECT_EQ(crosses(face, nullptr), true);
}


// Small faces share one grid, laid again for each: a face tested after others is answered as
// afresh, however the faces before lay across it or crossed themselves.
TEST(LoopCrossingCache, SmallFacesOneAfterAnotherAreEachAnsweredAsAfresh) {
  DequeMesh mesh;
  std::vector<DequeFace*> faces = {
      add_sheet(mesh, rect(0, 0, 4, 4), {rect(1, 1, 2, 2, false)}, 7).top,
      add_sheet(mesh, rect(1, -1, 3, 5), {}, 8).top,  // across the first one's outline
      add_sheet(mesh, rect(0.5, 0.5, 3.5, 3.5), {rect(1.5, 0.75, 2.5, 3.25, false)}, 9).top,
      add_sheet(mesh, rect(-2, 1, 6, 3), {}, 10).top,
  };
  DequeFace* bow_tie = add_sheet(mesh, rect(0, 0, 4, 4), {}, 11).top;
  std::swap(bow_tie->first->origin->position, bow_tie->first->next->origin->position);
  faces.push_back(bow_tie);
  // A hole across the outline, and one across another hole.
  faces.push_back(add_sheet(mesh, rect(0, 0, 4, 4), {rect(3, 1, 5, 2, false)}, 12).top);
  faces.push_back(
      add_sheet(mesh, rect(0, 0, 4, 4), {rect(1, 1, 2, 2, false), rect(1.5, 1.5, 3, 3, false)}, 13).top);
  auto crossing = [](std::size_t k) { return k >= 4; };
  const std::vector<std::vector<std::size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6}, {4, 1, 0, 3, 2, 6, 5}, {4, 4, 0, 4, 1, 5, 1}, {3, 2, 1, 0, 1, 6, 0}};
  for (const std::vector<std::size_t>& order : orders) {
    LoopCrossingCache cache;
    for (const std::size_t k : order) {
      SCOPED_TRACE(k);
      EXPECT_EQ(crosses(faces[k], &cache), crossing(k));
      EXPECT_EQ(crosses(faces[k], nullptr), crossing(k));
    }
    EXPECT_TRUE(cache.entries.empty());
  }
}

}  // namespace
