// Whole runs of the creepage engine over boards whose elements carry distance factor classes:
// slots bridged at the groove width, conductors within and at the groove width of each other,
// and V-grooves crossed where they are one groove width wide. Every expected value is worked
// out by hand in the case's comment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;

constexpr double kPi = 3.141592653589793;

// Factor classes of a board: insulating faces in `board`, the faces of patch k in
// `patches[k]`; a half-edge takes the higher class of its two faces and a vertex the highest
// of the faces round it.
FactorClasses board_classes(const KestGeometry::KestMesh& mesh, std::uint32_t board,
                            const std::vector<std::uint32_t>& patches) {
  FactorClasses c;
  c.faces.assign(mesh.m_faces.size(), board);
  for (const KestGeometry::kest_Face& f : mesh.m_faces) {
    if (f.attribute == 0 && f.partner_key >= 0 &&
        static_cast<std::size_t>(f.partner_key) < patches.size()) {
      c.faces[static_cast<std::size_t>(f.id)] = patches[static_cast<std::size_t>(f.partner_key)];
    }
  }
  c.halfedges.assign(mesh.m_halfedges.size(), board);
  c.vertices.assign(mesh.m_vertices.size(), board);
  for (const KestGeometry::kest_Halfedge& h : mesh.m_halfedges) {
    const std::uint32_t own = c.faces[static_cast<std::size_t>(h.face->id)];
    const std::uint32_t across = c.faces[static_cast<std::size_t>(h.twin->face->id)];
    c.halfedges[static_cast<std::size_t>(h.id)] = std::max(own, across);
    std::uint32_t& v = c.vertices[static_cast<std::size_t>(h.origin->id)];
    v = std::max(v, own);
  }
  return c;
}

// Records the target's best weighted distance once the pass is done.
class BestDistanceProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  int target = 1;
  double best = -1.0;

 protected:
  bool propagate() override {
    const bool done = CreepageImpl::propagate();
    if (done) {
      const double d = mutable_state().terminal(target).best_distance();
      best = d < 1e300 ? d : -1.0;
    }
    return done;
  }
};

// Creepage from patch `source` to patch `target` with the classes and factors through the
// whole engine: the target's best weighted distance, -1 when it was not reached within the
// limit. The reported path's own length (unweighted) must agree with a path being found.
double run_weighted(const BoardSpec& spec, std::uint32_t board,
                    const std::vector<std::uint32_t>& patches, const DistanceFactors& factors,
                    double groove, double limit, int source = 0, int target = 1) {
  BoardRun run(spec);
  run.classes = board_classes(run.mesh, board, patches);
  BestDistanceProbe engine(run.mesh, run.scene, *run.domain, *run.nets, nullptr,
                           std::make_unique<CreepageConfigAdapterDummy>(&run.nets->nets()),
                           run.options, run.progress, nullptr, run.classes);
  engine.target = target;
  ComputationRequest r;
  r.pair = {source, target};
  r.groove_width = groove;
  r.limit = r.required = limit;
  const ComputationResult result = engine.run({r}, factors);
  EXPECT_EQ(result.paths.empty(), engine.best < 0.0);
  return engine.best;
}

// A slot 0.5 wide and 1.0 deep between the patches (6 and 10 their facing borders), every
// element in class 0: the slot is narrower than the groove width 1.0 and is bridged at its
// rim, so the path runs 1.75 + 0.5 + 1.75 = 4.0 long, every piece of it (the air across the
// slot too) at the class's factor f: f x 4.0. With f = 2 and a limit of 7.5 (below 8.0 by
// more than the run's tolerance of one resolution, 0.4) no path is found; the air charged
// without the factor made it 7.5.
TEST(CreepageEngineFactors, SlotBridgedAtTheFactorOfItsFaces) {
  BoardSpec spec;
  spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  spec.slots = {{7.75, 8.25, 1.0}};
  struct Case {
    double factor;
    double limit;
    double expected;  // < 0: no path
  };
  for (const Case& c : {Case{1.0, 20.0, 4.0}, Case{2.0, 20.0, 8.0}, Case{3.0, 20.0, 12.0},
                        Case{2.0, 7.5, -1.0}}) {
    SCOPED_TRACE("factor " + std::to_string(c.factor) + ", limit " + std::to_string(c.limit));
    const DistanceFactors factors{c.factor, 1.0, 1.0, 1.0, 1.0, 1.0};
    const double length = run_weighted(spec, 0, {0, 0}, factors, 1.0, c.limit);
    if (c.expected < 0.0) {
      EXPECT_LT(length, 0.0);
    } else {
      EXPECT_NEAR(length, c.expected, 0.05);
    }
  }
}

// Two patches whose facing borders are the rims of a slot 0.5 wide and 1.0 deep, the board
// in class 0 of factor 2 and the patches in classes 1 (factor 1.5) or 2 (factor 1.0); a rim's
// half-edges take the patch's class (the higher of board and patch).
//   - Groove width exactly 0.5: no bridge between the conductors. Every other way runs at
//     least 0.5 over or across class-0 elements (down the walls and across the slot), so it
//     costs at least 2 x 0.5 = 1.0.
//   - Groove width 1e-9 wider (the rims 1e-9 closer than it): the straight bridge of 0.5,
//     charged at the factor of the higher of the two rims' classes, whichever patch is the
//     source: classes 2 and 2 or 1 and 2: 0.5 x 1.0 = 0.5; classes 1 and 1: 0.5 x 1.5 = 0.75
//     (charging the source side's class would give 0.75 from the class-1 patch of 1 and 2).
TEST(CreepageEngineFactors, ConductorsAtTheGrooveWidthAreNotBridged) {
  struct Case {
    std::string name;
    double groove;
    std::vector<std::uint32_t> patches;
    int source;
    double bridged;  // < 0: no bridge, at least 1.0
  };
  const double w = 0.5;
  const std::vector<Case> cases = {
      {"equal classes, exactly the groove width", w, {2, 2}, 0, -1.0},
      {"different classes, exactly the groove width", w, {1, 2}, 0, -1.0},
      {"different classes, exactly the groove width, other source", w, {1, 2}, 1, -1.0},
      {"equal classes, 1e-9 closer", w + 1e-9, {2, 2}, 0, 0.5},
      {"equal lower classes, 1e-9 closer", w + 1e-9, {1, 1}, 0, 0.75},
      {"different classes, 1e-9 closer", w + 1e-9, {1, 2}, 0, 0.5},
      {"different classes, 1e-9 closer, other source", w + 1e-9, {1, 2}, 1, 0.5},
  };
  const DistanceFactors factors{2.0, 1.5, 1.0, 1.0, 1.0, 1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    spec.patches = {{2.0, 7.75, 3.0, 7.0}, {8.25, 12.0, 3.0, 7.0}};
    spec.slots = {{7.75, 8.25, 1.0}};
    const double length =
        run_weighted(spec, 0, c.patches, factors, c.groove, 20.0, c.source, 1 - c.source);
    if (c.bridged < 0.0) {
      EXPECT_GE(length, 1.0 - 1e-9);
    } else {
      EXPECT_NEAR(length, c.bridged, 1e-6);
    }
  }
}

// A V-groove of opening angle a and depth D = 1 between the patches (facing borders 6 and
// 10, the groove centred at 8), its top W = 2 D tan(a / 2) wide, no factors. The groove width
// w = tan(a / 2) is its opening at the depth d = 0.5. Going down each wall by s, the path
// crosses where the opening is at most w; s1 + s2 is least, for a chord of w, when both
// points lie at the same depth (the chord's ellipse in the two wall distances is longest
// along the diagonal below a right angle), that is at depth d. Creepage:
//   (4 - W) on the top + 2 d / cos(a / 2) down and up the walls + w across.
//   a = 30: 3.46410 + 1.03528 + 0.26795 = 4.76733
//   a = 60: 2.84530 + 1.15470 + 0.57735 = 4.57735
//   a = 80: 2.32180 + 1.30541 + 0.83910 = 4.46631
TEST(CreepageEngineFactors, VGrooveCrossedWhereItIsOneGrooveWidthWide) {
  struct Case {
    double degrees;
    double expected;
  };
  for (const Case& c : {Case{30.0, 4.76733}, Case{60.0, 4.57735}, Case{80.0, 4.46631}}) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees");
    const double half = 0.5 * c.degrees * kPi / 180.0;
    const double depth = 1.0;
    const double top = 2.0 * depth * std::tan(half);
    const double w = std::tan(half);
    const double d = depth - w / (2.0 * std::tan(half));
    ASSERT_NEAR(d, 0.5, 1e-12);
    ASSERT_NEAR((4.0 - top) + 2.0 * d / std::cos(half) + w, c.expected, 1e-5);
    BoardSpec spec;
    spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
    spec.slots = {{8.0 - 0.5 * top, 8.0 + 0.5 * top, depth, true}};
    const double length = run_weighted(spec, 0, {0, 0}, DistanceFactors{1, 1, 1, 1, 1, 1}, w, 20.0);
    EXPECT_NEAR(length, c.expected, 0.05);
  }
}

}  // namespace

namespace {

// The slot of SlotBridgedAtTheFactorOfItsFaces with a lid 0.4 thick resting on its rims: the
// rim crossing is covered (the lid's bottom faces the front), so no straight jump over the
// slot. The path goes over the lid instead, cutting the concave corners between the top and
// the lid's walls by chords of the groove width 1.0 from the top to the lid's top rims:
// d = sqrt(1 - 0.4^2) = 0.916515 before the wall, so
//   2 x (1.75 - 0.916515) + 2 x 1.0 + 0.5 = 4.16697,
// every piece at the factor f of class 0 (less than through the slot: 1.75 + 1 + ... ).
TEST(CreepageEngineFactors, SlotCoveredByALidIsNotJumped) {
  BoardSpec spec;
  spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  spec.slots = {{7.75, 8.25, 1.0}};
  spec.lids = {{7.75, 8.25, 0.4}};
  const double over = 2.0 * (1.75 - std::sqrt(1.0 - 0.16)) + 2.0 + 0.5;
  ASSERT_NEAR(over, 4.16697, 1e-5);
  for (const double f : {1.0, 2.0}) {
    SCOPED_TRACE(f);
    const double length =
        run_weighted(spec, 0, {0, 0}, DistanceFactors{f, 1, 1, 1, 1, 1}, 1.0, 20.0);
    EXPECT_NEAR(length, f * over, 0.05);
  }
}

}  // namespace
