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

}  // namespace
