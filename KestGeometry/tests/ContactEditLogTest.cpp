// The log of real edits the planar contact search keeps its outer loops by: a face kept as the
// second face of many pairs logs its own moves and cuts there, never its writes of planar
// coordinates, and an imprint into it logs the reach of the first face only.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/BodyContact/SyncedFaceLoops.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/HoledPlate.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

bool inside(const Vec3& p, const TouchedBox& b) {
  return b.low.x <= p.x && p.x <= b.high.x && b.low.y <= p.y && p.y <= b.high.y &&
         b.low.z <= p.z && p.z <= b.high.z;
}

double width(const TouchedBox& b) { return std::max(b.high.x - b.low.x, b.high.y - b.low.y); }

AnalyticalSurfaceData plane_at(double z) {
  AnalyticalSurfaceData plane;
  plane.type = Plane;
  plane.origin = Vec3(0, 0, z);
  plane.axis = Vec3(0, 0, 1);
  return plane;
}

TEST(ContactEditLog, AKeptFaceLogsItsMovesAndCutsButNotItsPlanarWrites) {
  enum class Logged { Nothing, OuterBox, HoleBox, Everywhere };
  struct Case {
    const char* name;
    // Changes the mesh before the face is brought up to date, logging where as the search
    // does; returns a point the logged box must hold.
    std::function<Vec3(HoledPlate&, TouchLog&)> before;
    double plane_z;  // the plane the deviation is measured against
    Logged logged;
  };
  const std::vector<Case> cases = {
      {"nothing to move or cut", [](HoledPlate&, TouchLog&) { return Vec3(); }, 0.0, Logged::Nothing},
      {"an outer corner off the plane is moved onto it",
       [](HoledPlate& p, TouchLog&) {
         DequeVertex* v = p.outer_corner(20, 20);
         v->position.z += 3e-5;
         return v->position;
       },
       0.0, Logged::OuterBox},
      {"a hole's corner off the plane is moved onto it",
       [](HoledPlate& p, TouchLog& log) {
         DequeVertex* v = p.top->inner_loops[13]->origin;
         log.add(v->position, v->position);
         v->position.z -= 3e-5;
         return v->position;
       },
       0.0, Logged::HoleBox},
      {"a spike on the outer loop is cut",
       [](HoledPlate& p, TouchLog&) {
         // The edge from (20, 20) on gets a point past its end: the loop runs out and back.
         DequeHalfedge* h = p.outer_corner(20, 20)->halfedge;
         walk_loop(p.top->first, 100, [&](DequeHalfedge& e) {
           if (e.origin == p.outer_corner(20, 20)) h = &e;
         });
         const Vec3 a = h->origin->position;
         const Vec3 b = h->target_vertex()->position;
         p.mesh.split_edge_at_vertex(h, p.mesh.add_vertex(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), a.z));
         DequeHalfedge* second = h->next;
         const Vec3 past = b + (b - a) * 0.1;
         p.mesh.split_edge_at_vertex(second, p.mesh.add_vertex(past.x, past.y, past.z));
         return past;
       },
       0.0, Logged::OuterBox},
      {"a plane far off is measured in full", [](HoledPlate&, TouchLog&) { return Vec3(); }, 4e-4,
       Logged::Everywhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    ASSERT_EQ(plate.top->inner_loops.size(), 20u);
    TouchLog touches, edits;
    SyncedFaceLoops loops(*plate.top, plate.mesh);
    loops.follow(touches);
    loops.follow_edits(edits);
    // Recorded and measured once as they stand.
    loops.project_fresh(plate.frame, plate.outer_box());
    ASSERT_TRUE(loops.repair(plate.mesh));
    ASSERT_TRUE(loops.plane_deviation(plate.mesh, plane_at(0.0)).has_value());
    ASSERT_TRUE(edits.boxes().empty());

    const Vec3 at = c.before(plate, touches);
    // Bringing up to date writes planar coordinates only: it logs the touches, not edits.
    loops.project_fresh(plate.frame, plate.outer_box());
    EXPECT_FALSE(touches.boxes().empty());
    EXPECT_TRUE(edits.boxes().empty());
    ASSERT_TRUE(loops.repair(plate.mesh));
    loops.plane_deviation(plate.mesh, plane_at(c.plane_z));

    switch (c.logged) {
      case Logged::Nothing:
        EXPECT_TRUE(edits.boxes().empty());
        break;
      case Logged::Everywhere:
        EXPECT_TRUE(!edits.boxes().empty() && TouchLog::is_everywhere(edits.boxes().back()));
        break;
      case Logged::OuterBox:
      case Logged::HoleBox:
        EXPECT_FALSE(edits.boxes().empty());
        for (const TouchedBox& b : edits.boxes()) {
          EXPECT_FALSE(TouchLog::is_everywhere(b));
          EXPECT_TRUE(inside(at, b));
          // A hole's edit stays within the hole; the outer loop's spans the plate.
          EXPECT_EQ(width(b) > 10.0, c.logged == Logged::OuterBox) << width(b);
        }
        break;
    }
  }
}

// An imprint into a face kept as the second face logs the edits within reach of the first
// face only, while its planar writes reach the whole plate.
TEST(ContactEditLog, AnImprintIntoAKeptFaceLogsTheFirstFacesReach) {
  HoledPlate plate({make_polygon_box(Vec3(17, 17, 0), Vec3(18, 18, 1))});
  ASSERT_TRUE(plate.imprinted);
  DequeMesh& mesh = plate.mesh;
  SeamEdgeSet seams(mesh);
  std::set<int> rejected;
  LoopCrossingCache crossings;
  crossings.log_touches = true;
  crossings.outer_loops = std::make_unique<OuterLoopCache>(crossings.edits);
  DequeFace* bottom = face_facing(mesh, 21, Vec3(0, 0, -1));
  ASSERT_NE(bottom, nullptr);
  const FacePairAnswer answer =
      imprint_face_pair(*bottom, *plate.top, false, mesh, seams, rejected, &crossings);
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.touching);
  EXPECT_EQ(crossings.second_faces.count(plate.top->id), 1u);
  // The planar writes reach the plate's outer loop.
  bool plate_wide = false;
  for (const TouchedBox& b : crossings.touches.boxes()) {
    plate_wide = plate_wide || TouchLog::is_everywhere(b) || width(b) > 10.0;
  }
  EXPECT_TRUE(plate_wide);
  ASSERT_FALSE(crossings.edits.boxes().empty());
  for (const TouchedBox& b : crossings.edits.boxes()) {
    EXPECT_FALSE(TouchLog::is_everywhere(b));
    EXPECT_GE(b.low.x, 17.0 - 1e-9);
    EXPECT_GE(b.low.y, 17.0 - 1e-9);
    EXPECT_LE(b.high.x, 18.0 + 1e-9);
    EXPECT_LE(b.high.y, 18.0 + 1e-9);
  }
}

// Pairs met one after another take the latest frame again only when both normals are the
// same bit for bit.
TEST(ContactEditLog, PairFramesFollowBothNormals) {
  const double nan = std::nan("");
  const double tilt = std::sin(0.03);
  // Normals of the first and the second face of each pair, in the order they are met.
  const std::vector<std::pair<Vec3, Vec3>> pairs = {
      {Vec3(0, 0, 1), Vec3(0, 0, -1)},
      {Vec3(0, 0, 1), Vec3(0, 0, -1)},
      {Vec3(0, 0, 1), Vec3(tilt, 0, -std::sqrt(1 - tilt * tilt))},  // the second face tilted
      {Vec3(0, 0, 1), Vec3(0, 0, -1)},
      {Vec3(0, tilt, std::sqrt(1 - tilt * tilt)), Vec3(0, 0, -1)},  // the first face tilted
      {Vec3(-0.0, 0, 1), Vec3(0, 0, -1)},                           // a signed zero
      {Vec3(0, 0, 1), Vec3(0, 0, -1)},
      {Vec3(1, 0, 0), Vec3(-1, 0, 0)},
      {Vec3(nan, 0, 1), Vec3(0, 0, -1)},
      {Vec3(nan, 0, 1), Vec3(0, 0, -1)},
      {Vec3(0, 0, 1), Vec3(0, 0, -1)},
  };
  auto bits_equal = [](const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
  };
  DequeMesh mesh;
  LoopCrossingCache crossings;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    SCOPED_TRACE(k);
    DequeFace f, g;  // without surfaces: their normals count
    f.normal = pairs[k].first;
    g.normal = pairs[k].second;
    const PairFrame fresh = compute_pair_frame(f, g, mesh);
    const PairFrame met = pair_frame(f, g, mesh, &crossings);
    EXPECT_TRUE(bits_equal(met.u, fresh.u));
    EXPECT_TRUE(bits_equal(met.v, fresh.v));
    EXPECT_TRUE(bits_equal(met.w, fresh.w));
  }
}

}  // namespace
