// A plate imprinted box after box: the imprints made with the loops of the plate's face kept
// between them leave the mesh exactly as the imprints made afresh each time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/FaceLoopState.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/BodyContact/SyncedFaceLoops.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/HoledPlate.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

struct Box {
  Vec3 low;
  Vec3 high;
};

// Every record of the mesh that an imprint writes, bit for bit.
std::string dump(const DequeMesh& mesh) {
  std::ostringstream out;
  auto id = [](const auto* p) { return p != nullptr ? p->id : -1; };
  auto bits = [](double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  for (const DequeVertex& v : mesh.m_vertices) {
    out << "v" << v.id << ' ' << bits(v.position.x) << ' ' << bits(v.position.y) << ' '
        << bits(v.position.z) << ' ' << id(v.halfedge);
    for (int p : v.partners) out << ' ' << p;
    out << '\n';
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    out << "h" << h.id << ' ' << id(h.origin) << ' ' << id(h.twin) << ' ' << id(h.next) << ' '
        << id(h.prev) << ' ' << id(h.face) << ' ' << h.generator;
    for (int r : h.related) out << ' ' << r;
    out << '\n';
  }
  for (const DequeFace& f : mesh.m_faces) {
    out << "f" << f.id << ' ' << id(f.first) << ' ' << f.surface << ' ' << f.attribute << ' '
        << f.component << ' ' << f.partner << ' ' << bits(f.normal.x) << ' ' << bits(f.normal.y)
        << ' ' << bits(f.normal.z) << " |";
    for (const DequeHalfedge* h : f.inner_loops) out << ' ' << id(h);
    out << '\n';
  }
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    out << "s " << bits(s.origin.x) << ' ' << bits(s.origin.y) << ' ' << bits(s.origin.z) << ' '
        << bits(s.axis.x) << ' ' << bits(s.axis.y) << ' ' << bits(s.axis.z) << '\n';
  }
  for (const auto* set : {&mesh.m_deleted_vertices, &mesh.m_deleted_halfedges, &mesh.m_deleted_faces}) {
    out << "d";
    for (int i : *set) out << ' ' << i;
    out << '\n';
  }
  for (const SpecialElectricEdge& e : mesh.m_special_electric_edges) {
    out << "e " << e.halfedge_id << ' ' << e.component_index << ' ' << e.surface_tag << '\n';
  }
  return out.str();
}

struct ImprintRun {
  std::vector<FacePairAnswer> answers;
  std::string mesh;
  int kept_imprints = 0;  // imprints through the loops kept at the end
  // With the plate as the second face: imprints through its kept loops, and the loops found
  // as recorded and renewed when they were last brought up to date.
  std::uint64_t second_imprints = 0;
  std::size_t second_kept = 0;
  std::size_t second_renewed = 0;
  std::uint64_t second_placements = 0;  // imprints whose plate holes the kept loops placed
  std::uint64_t second_walked = 0;      // plate loops walked by all bringings up to date
  std::uint64_t second_met = 0;         // and met by them
};

// The run through kept loops answers every pair and leaves the mesh as the general run does.
void expect_same_run(const ImprintRun& kept, const ImprintRun& fresh) {
  ASSERT_EQ(kept.answers.size(), fresh.answers.size());
  for (std::size_t k = 0; k < fresh.answers.size(); ++k) {
    EXPECT_EQ(kept.answers[k].ok, fresh.answers[k].ok) << k;
    EXPECT_EQ(kept.answers[k].touching, fresh.answers[k].touching) << k;
  }
  EXPECT_EQ(kept.mesh, fresh.mesh);
}

// A 20 x 20 plate (attribute 100) under the boxes, as one contact mesh.
struct PlateUnderBoxes {
  DequeMesh mesh;
  SeamEdgeSet seams;
  std::set<int> rejected;
  PlateUnderBoxes(const std::vector<Box>& boxes, int box_attribute) : seams(built(mesh, boxes, box_attribute)) {}
  static DequeMesh& built(DequeMesh& mesh, const std::vector<Box>& boxes, int box_attribute) {
    std::vector<ContactBody> bodies{{make_polygon_box(Vec3(0, 0, -1), Vec3(20, 20, 0)), 100}};
    for (const Box& b : boxes) bodies.push_back({make_polygon_box(b.low, b.high), box_attribute});
    build_contact_mesh(bodies, mesh);
    return mesh;
  }
};

using Between = std::function<void(DequeMesh&, SeamEdgeSet&, std::set<int>&, LoopCrossingCache*,
                                   std::size_t)>;

// A 20 x 20 plate under the boxes, their bottoms imprinted into its top in order; `between`
// is called before each imprint and may imprint other pairs. With `plate_second` the plate's
// top is the second face of each pair.
// With `log_touches` the cache logs where each imprint edits and the plate's kept loops walk
// only those in reach of that.
ImprintRun imprint_all(const std::vector<Box>& boxes, int box_attribute, bool keep,
                       const Between& between = {}, bool plate_second = false,
                       bool log_touches = false) {
  PlateUnderBoxes plate(boxes, box_attribute);
  DequeMesh& mesh = plate.mesh;
  SeamEdgeSet& seams = plate.seams;
  std::set<int>& rejected = plate.rejected;
  LoopCrossingCache cache;
  cache.log_touches = log_touches;
  ImprintRun run;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (between) between(mesh, seams, rejected, keep ? &cache : nullptr, k);
    DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
    DequeFace* bottom = face_facing(mesh, static_cast<int>(k) + 1, Vec3(0, 0, -1));
    if (top == nullptr || bottom == nullptr) {
      run.answers.push_back({false, false});
      continue;
    }
    DequeFace& first = plate_second ? *bottom : *top;
    DequeFace& second = plate_second ? *top : *bottom;
    run.answers.push_back(imprint_face_pair(first, second, box_attribute != 0, mesh, seams,
                                            rejected, keep ? &cache : nullptr));
  }
  if (cache.loop_state != nullptr) run.kept_imprints = static_cast<int>(cache.loop_state->imprints);
  if (DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1))) {
    const auto at = cache.second_faces.find(top->id);
    if (at != cache.second_faces.end()) {
      run.second_imprints = at->second->imprints;
      run.second_kept = at->second->last_sync().kept;
      run.second_renewed = at->second->last_sync().renewed;
      run.second_placements = at->second->placements;
      run.second_walked = at->second->loops_walked;
      run.second_met = at->second->loops_met;
    }
  }
  run.mesh = dump(mesh);
  return run;
}

std::vector<Box> grid_of_boxes(int n, double size, double pitch, double x0 = 1.0, double y0 = 1.0) {
  std::vector<Box> boxes;
  for (int i = 0; i < n; ++i) {
    const double x = x0 + pitch * (i % 8);
    const double y = y0 + pitch * (i / 8);
    boxes.push_back({Vec3(x, y, 0), Vec3(x + size, y + size, 1)});
  }
  return boxes;
}

struct KeptCase {
  const char* name;
  std::vector<Box> boxes;
  int box_attribute;  // 0 conductive (glued), else insulating (partner faces)
  int kept;           // imprints through the loops kept at the end; -1 any number
};

std::vector<KeptCase> kept_cases() {
  std::vector<KeptCase> cases;
  // From the imprint that brings the face to 16 holes on, every hole is appended.
  cases.push_back({"regular_grid_glued", grid_of_boxes(40, 1.0, 2.0), 0, 24});
  // The contact becomes a face of its own beside the plate: placed the general way.
  cases.push_back({"regular_grid_partner_faces", grid_of_boxes(40, 1.0, 2.0), 100, 0});
  // Holes sharing edges and corners with the holes before them.
  cases.push_back({"touching_neighbours", grid_of_boxes(40, 1.0, 1.0), 0, -1});
  // Corners 0.003 apart: snapped onto the earlier holes.
  cases.push_back({"corners_within_snap_reach", grid_of_boxes(40, 1.0, 1.003), 0, -1});
  {
    // Each hole smaller than the ones before: it orders before them.
    std::vector<Box> boxes;
    for (int i = 0; i < 30; ++i) {
      const double x = 1.0 + 2.0 * (i % 8), y = 1.0 + 2.0 * (i / 8), s = 1.5 - 0.04 * i;
      boxes.push_back({Vec3(x, y, 0), Vec3(x + s, y + s, 1)});
    }
    cases.push_back({"shrinking_holes", boxes, 0, -1});
  }
  {
    // A box over the plate's edge among regular ones: after one imprint the general way the
    // loops are kept again, and the regular boxes after that are appended.
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(19.5, 5, 0), Vec3(20.5, 6, 1)});
    for (const Box& b : grid_of_boxes(8, 1.0, 2.0, 1.0, 15.0)) boxes.push_back(b);
    cases.push_back({"over_the_plate_edge", boxes, 0, 7});
  }
  {
    // A box over an earlier hole makes one hole larger than the rest: the later holes order
    // before it.
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(1.5, 1.5, 0), Vec3(2.5, 2.5, 1)});
    for (const Box& b : grid_of_boxes(8, 1.0, 2.0, 1.0, 15.0)) boxes.push_back(b);
    cases.push_back({"over_an_earlier_hole", boxes, 0, -1});
  }
  {
    // A box over an earlier hole grows it, and a box after touches the grown part only: the
    // grown hole is met where it reaches now.
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(1.5, 1.5, 0), Vec3(2.5, 2.5, 1)});
    boxes.push_back({Vec3(2.5, 1.6, 0), Vec3(2.9, 2.4, 1)});
    for (const Box& b : grid_of_boxes(4, 1.0, 2.0, 1.0, 15.0)) boxes.push_back(b);
    cases.push_back({"beside_a_grown_hole", boxes, 0, -1});
  }
  return cases;
}

TEST(KeptFaceLoops, ImprintsLeaveTheMeshAsImprintsAfresh) {
  for (const KeptCase& c : kept_cases()) {
    SCOPED_TRACE(c.name);
    const ImprintRun fresh = imprint_all(c.boxes, c.box_attribute, false);
    const ImprintRun kept = imprint_all(c.boxes, c.box_attribute, true);
    expect_same_run(kept, fresh);
    if (c.kept >= 0) {
      EXPECT_EQ(kept.kept_imprints, c.kept);
    }
  }
}

// With the kept outer loops logging where each imprint edits, every logged box holds every
// loop position of both faces as they stood before the imprint (the plate's taken from its
// kept loops while they hold), and the mesh comes out as imprinted afresh.
TEST(KeptFaceLoops, LoggedEditBoxesHoldEveryLoopOfBothFaces) {
  for (const KeptCase& c : kept_cases()) {
    SCOPED_TRACE(c.name);
    PlateUnderBoxes plate(c.boxes, c.box_attribute);
    DequeMesh& mesh = plate.mesh;
    SeamEdgeSet& seams = plate.seams;
    std::set<int>& rejected = plate.rejected;
    LoopCrossingCache cache;
    cache.log_touches = true;
    cache.outer_loops = std::make_unique<OuterLoopCache>(cache.edits);
    std::vector<FacePairAnswer> answers;
    int bounded = 0;
    for (std::size_t k = 0; k < c.boxes.size(); ++k) {
      DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
      DequeFace* bottom = face_facing(mesh, static_cast<int>(k) + 1, Vec3(0, 0, -1));
      if (top == nullptr || bottom == nullptr) {
        answers.push_back({false, false});
        continue;
      }
      Vec3 low, high;
      bool any = false;
      const auto grow = [&](DequeHalfedge& h) {
        if (h.origin != nullptr) grow_box(h.origin->position, low, high, any);
      };
      for (const DequeFace* f : {top, bottom}) {
        walk_loop(f->first, DequeFace::kLoopWalkCap, grow);
        for (DequeHalfedge* h : f->inner_loops) walk_loop(h, DequeFace::kLoopWalkCap, grow);
      }
      const std::size_t logged = cache.edits.boxes().size();
      answers.push_back(imprint_face_pair(*top, *bottom, c.box_attribute != 0, mesh, seams, rejected, &cache));
      ASSERT_EQ(cache.edits.boxes().size(), logged + 1) << k;
      const TouchedBox& b = cache.edits.boxes().back();
      if (TouchLog::is_everywhere(b)) continue;
      ++bounded;
      ASSERT_TRUE(any) << k;
      EXPECT_TRUE(b.low.x <= low.x && b.low.y <= low.y && b.low.z <= low.z) << k;
      EXPECT_TRUE(b.high.x >= high.x && b.high.y >= high.y && b.high.z >= high.z) << k;
    }
    EXPECT_GT(bounded, 0);
    const ImprintRun fresh = imprint_all(c.boxes, c.box_attribute, false);
    ASSERT_EQ(answers.size(), fresh.answers.size());
    for (std::size_t k = 0; k < answers.size(); ++k) {
      EXPECT_EQ(answers[k].ok, fresh.answers[k].ok) << k;
      EXPECT_EQ(answers[k].touching, fresh.answers[k].touching) << k;
    }
    EXPECT_EQ(dump(mesh), fresh.mesh);
    if (c.kept > 0) {
      ASSERT_NE(cache.loop_state, nullptr);
      EXPECT_GT(cache.loop_state->imprints, 0u);
    }
  }
}

// Another pair imprinted between two imprints into the plate ends what was kept: the next
// imprint into the plate goes the general way and the mesh comes out the same.
TEST(KeptFaceLoops, AnotherPairInBetweenIsNoticed) {
  // Boxes in touching pairs: the right box's left wall meets the left box's right wall.
  std::vector<Box> boxes;
  for (int i = 0; i < 20; ++i) {
    const double x = 1.0 + 4.0 * (i % 4), y = 1.0 + 2.0 * (i / 4);
    boxes.push_back({Vec3(x, y, 0), Vec3(x + 1, y + 1, 1)});
    boxes.push_back({Vec3(x + 1, y, 0), Vec3(x + 2, y + 1, 1)});
  }
  auto walls = [](DequeMesh& mesh, SeamEdgeSet& seams, std::set<int>& rejected,
                  LoopCrossingCache* cache, std::size_t k) {
    if (k % 2 != 1) return;
    DequeFace* right = face_facing(mesh, static_cast<int>(k), Vec3(1, 0, 0));
    DequeFace* left = face_facing(mesh, static_cast<int>(k) + 1, Vec3(-1, 0, 0));
    if (right != nullptr && left != nullptr) {
      imprint_face_pair(*right, *left, false, mesh, seams, rejected, cache);
    }
  };
  const ImprintRun fresh = imprint_all(boxes, 0, false, walls);
  const ImprintRun kept = imprint_all(boxes, 0, true, walls);
  EXPECT_EQ(kept.mesh, fresh.mesh);
  for (std::size_t k = 0; k < fresh.answers.size(); ++k) {
    EXPECT_EQ(kept.answers[k].ok, fresh.answers[k].ok) << k;
  }
  // Every second imprint into the plate follows another pair: at most half are kept.
  EXPECT_LE(kept.kept_imprints, static_cast<int>(boxes.size()) / 2);
}

// The kept loops stop holding when the face or its loops change behind them.
TEST(KeptFaceLoops, StopHoldingWhenTheLoopsChange) {
  struct Change {
    const char* name;
    std::function<void(DequeFace&, DequeMesh&)> apply;
    bool holds;
  };
  const std::vector<Change> changes = {
      {"nothing", [](DequeFace&, DequeMesh&) {}, true},
      {"a hole's corner moved",
       [](DequeFace& f, DequeMesh&) { f.inner_loops.back()->origin->position.x += 1e-3; }, false},
      {"a hole dropped", [](DequeFace& f, DequeMesh&) { f.inner_loops.pop_back(); }, false},
      {"two holes swapped",
       [](DequeFace& f, DequeMesh&) { std::swap(f.inner_loops[0], f.inner_loops[1]); }, false},
      {"the outer loop moved",
       [](DequeFace& f, DequeMesh&) { f.first->origin->position.y -= 1e-3; }, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::vector<ContactBody> bodies{{make_polygon_box(Vec3(0, 0, -1), Vec3(20, 20, 0)), 100}};
    for (const Box& b : grid_of_boxes(20, 1.0, 2.0)) bodies.push_back({make_polygon_box(b.low, b.high), 0});
    DequeMesh mesh;
    build_contact_mesh(bodies, mesh);
    SeamEdgeSet seams(mesh);
    std::set<int> rejected;
    LoopCrossingCache cache;
    DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
    for (int k = 1; k <= 20; ++k) {
      ASSERT_TRUE(imprint_face_pair(*top, *face_facing(mesh, k, Vec3(0, 0, -1)), false, mesh, seams,
                                    rejected, &cache).ok);
    }
    ASSERT_NE(cache.loop_state, nullptr);
    const PairFrame frame;  // the plate's top against a bottom: u = y, v = -x, w = z
    PairFrame used;
    used.u = Vec3(0, 1, 0);
    used.v = Vec3(-1, 0, 0);
    used.w = Vec3(0, 0, 1);
    EXPECT_TRUE(cache.loop_state->holds_for(*top, used));
    EXPECT_FALSE(cache.loop_state->holds_for(*top, frame));
    c.apply(*top, mesh);
    EXPECT_EQ(cache.loop_state->holds_for(*top, used), c.holds);
  }
}

// The plate as the second face of every pair: its loops, kept from one imprint into it to the
// next and brought up to date at each, leave the mesh exactly as imprints afresh.
TEST(SyncedFaceLoops, ImprintsAsTheSecondFaceLeaveTheMeshAsImprintsAfresh) {
  for (const KeptCase& c : kept_cases()) {
    SCOPED_TRACE(c.name);
    const ImprintRun fresh = imprint_all(c.boxes, c.box_attribute, false, {}, true);
    const ImprintRun kept = imprint_all(c.boxes, c.box_attribute, true, {}, true);
    expect_same_run(kept, fresh);
    // Where the plate keeps its holes apart, the imprints from the one that finds 16 holes on
    // go through the kept loops, and the last one finds most of them as recorded.
    if (c.kept >= 0) {
      EXPECT_GT(kept.second_imprints, 0u);
      EXPECT_GT(kept.second_kept, kept.second_renewed);
    }
    // Glued boxes leave the plate the lone face of its loops: the kept loops place its holes.
    if (c.kept >= 0 && c.box_attribute == 0) {
      EXPECT_GT(kept.second_placements, 0u);
    }
  }
}

// The same with the edits logged: the plate's kept loops walk only those under the latest
// boxes, and the mesh still comes out as afresh.
TEST(SyncedFaceLoops, ImprintsWalkingOnlyTheLoopsUnderLoggedEditsLeaveTheMeshAsAfresh) {
  for (const KeptCase& c : kept_cases()) {
    SCOPED_TRACE(c.name);
    const ImprintRun fresh = imprint_all(c.boxes, c.box_attribute, false, {}, true);
    const ImprintRun walked = imprint_all(c.boxes, c.box_attribute, true, {}, true, true);
    expect_same_run(walked, fresh);
    if (c.kept >= 0) {
      EXPECT_GT(walked.second_imprints, 0u);
      // Most loops met are left standing without a walk.
      EXPECT_LT(4 * walked.second_walked, walked.second_met);
    }
  }
}

// Other pairs imprinted between two imprints into the plate (the walls of earlier boxes, one
// cutting the other in two): the plate's loops are kept across them, and the mesh comes out
// as afresh.
TEST(SyncedFaceLoops, OtherPairsBetweenItsImprintsKeepTheResult) {
  struct Case {
    const char* name;
    double gap;  // between the two boxes of a pair (0: the walls touch)
    bool every;  // a wall pair before every imprint, else before every second
  };
  const std::vector<Case> cases = {
      {"walls_touching_every_second", 0.0, false},
      {"walls_touching_every_imprint", 0.0, true},
      {"walls_apart", 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Box> boxes;
    for (int i = 0; i < 20; ++i) {
      const double x = 1.0 + 4.0 * (i % 4), y = 1.0 + 2.0 * (i / 4);
      // The right box is lower and narrower: its wall cuts the left box's wall in two.
      boxes.push_back({Vec3(x, y, 0), Vec3(x + 1, y + 1, 1)});
      boxes.push_back({Vec3(x + 1 + c.gap, y + 0.25, 0), Vec3(x + 2 + c.gap, y + 0.75, 0.5)});
    }
    const bool every = c.every;
    auto walls = [every](DequeMesh& mesh, SeamEdgeSet& seams, std::set<int>& rejected,
                         LoopCrossingCache* cache, std::size_t k) {
      if (k < 2 || (!every && k % 2 != 0)) return;
      // The walls of the latest pair of boxes imprinted into the plate.
      const int left_box = static_cast<int>(k % 2 == 0 ? k - 1 : k);
      DequeFace* right = face_facing(mesh, left_box, Vec3(1, 0, 0));
      DequeFace* left = face_facing(mesh, left_box + 1, Vec3(-1, 0, 0));
      if (right != nullptr && left != nullptr) {
        imprint_face_pair(*right, *left, false, mesh, seams, rejected, cache);
      }
    };
    const ImprintRun fresh = imprint_all(boxes, 0, false, walls, true);
    const ImprintRun kept = imprint_all(boxes, 0, true, walls, true);
    expect_same_run(kept, fresh);
    EXPECT_GT(kept.second_imprints, 0u);
    // The wall pairs log their edits: the plate walks the loops under them again (the new
    // hole and the two holes of the latest pair of boxes), not the others.
    const ImprintRun logged = imprint_all(boxes, 0, true, walls, true, true);
    expect_same_run(logged, fresh);
    EXPECT_LT(2 * logged.second_walked, logged.second_met);
  }
}

// A pair of walls imprinted between two imprints into the plate writes the planar coordinates
// of the plate's hole corners it shares in its own frame, and cuts a hole's edge; the next box
// touches those holes. The plate's kept loops meet the holes as they are now.
TEST(SyncedFaceLoops, APairBetweenTouchingTheHolesOfTheNextImprintIsMet) {
  struct Case {
    const char* name;
    Box next;  // imprinted after the walls
  };
  const std::vector<Case> cases = {
      {"next_box_on_both_holes", {Vec3(3, 3.75, 0), Vec3(4, 4.25, 1)}},
      {"next_box_at_the_cut_corner", {Vec3(3, 2.5, 0), Vec3(3.5, 3.25, 1)}},
      {"next_box_apart", {Vec3(6, 3, 0), Vec3(7, 4, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twenty boxes far off give the plate its kept loops; then a tall box, a low narrow box
    // touching its right wall, and the next box.
    std::vector<Box> boxes = grid_of_boxes(20, 1.0, 2.0, 1.0, 10.0);
    boxes.push_back({Vec3(2, 3, 0), Vec3(3, 4, 1)});
    boxes.push_back({Vec3(3, 3.25, 0), Vec3(4, 3.75, 0.5)});
    boxes.push_back(c.next);
    auto walls = [](DequeMesh& mesh, SeamEdgeSet& seams, std::set<int>& rejected,
                    LoopCrossingCache* cache, std::size_t k) {
      if (k != 22) return;
      DequeFace* right = face_facing(mesh, 21, Vec3(1, 0, 0));
      DequeFace* left = face_facing(mesh, 22, Vec3(-1, 0, 0));
      if (right != nullptr && left != nullptr) {
        imprint_face_pair(*right, *left, false, mesh, seams, rejected, cache);
      }
    };
    const ImprintRun fresh = imprint_all(boxes, 0, false, walls, true);
    const ImprintRun kept = imprint_all(boxes, 0, true, walls, true);
    expect_same_run(kept, fresh);
    const ImprintRun logged = imprint_all(boxes, 0, true, walls, true, true);
    expect_same_run(logged, fresh);
    EXPECT_GT(logged.second_imprints, 0u);
    EXPECT_LT(2 * logged.second_walked, logged.second_met);
  }
}

// A corner of an earlier hole in the plate moved between two imprints into it, so that the
// hole now reaches under the next box: the next imprint meets the hole as it is now.
TEST(SyncedFaceLoops, AHoleMovedBetweenImprintsIsMetWhereItIsNow) {
  struct Case {
    const char* name;
    Vec3 to;  // the new place of the first hole's corner at (2, 2)
  };
  const std::vector<Case> cases = {
      {"corner_under_the_next_box", Vec3(2.5, 2.5, 0)},
      {"corner_beside_the_next_box", Vec3(2.1, 2.1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(2.2, 2.2, 0), Vec3(2.8, 2.8, 1)});
    const Vec3 to = c.to;
    auto move_corner = [to](DequeMesh& mesh, SeamEdgeSet&, std::set<int>&, LoopCrossingCache*,
                            std::size_t k) {
      if (k != 30) return;
      DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
      for (DequeHalfedge* h : top->inner_loops) {
        walk_loop(h, 100, [&](DequeHalfedge& e) {
          if (e.origin != nullptr && e.origin->position.x == 2.0 && e.origin->position.y == 2.0) {
            e.origin->position = to;
          }
        });
      }
    };
    const ImprintRun fresh = imprint_all(boxes, 0, false, move_corner, true);
    const ImprintRun kept = imprint_all(boxes, 0, true, move_corner, true);
    expect_same_run(kept, fresh);
    EXPECT_GT(kept.second_imprints, 0u);
    // Following a log, the move is met where it is logged.
    auto move_logged = [to, &move_corner](DequeMesh& mesh, SeamEdgeSet& seams, std::set<int>& rejected,
                                          LoopCrossingCache* cache, std::size_t k) {
      move_corner(mesh, seams, rejected, cache, k);
      if (k == 30 && cache != nullptr) cache->touches.add(Vec3(2, 2, 0), to);
    };
    const ImprintRun logged = imprint_all(boxes, 0, true, move_logged, true, true);
    expect_same_run(logged, fresh);
  }
}

// Bringing the loops up to date finds what changed behind them: a moved corner, a dropped
// hole, swapped holes, a moved outer corner; the loops found as recorded are kept.
TEST(SyncedFaceLoops, BringingUpToDateRenewsTheChangedLoopsOnly) {
  struct Change {
    const char* name;
    std::function<void(DequeFace&, DequeMesh&)> apply;
    std::size_t kept, renewed, gone;
    bool afresh;
  };
  const std::vector<Change> changes = {
      {"nothing", [](DequeFace&, DequeMesh&) {}, 20, 0, 0, false},
      {"a hole's corner moved",
       [](DequeFace& f, DequeMesh&) { f.inner_loops.back()->origin->position.x += 1e-3; }, 19, 1, 1,
       false},
      {"a hole dropped", [](DequeFace& f, DequeMesh&) { f.inner_loops.pop_back(); }, 19, 0, 1, false},
      {"every hole dropped", [](DequeFace& f, DequeMesh&) { f.inner_loops.clear(); }, 0, 0, 20, false},
      {"two holes swapped",
       [](DequeFace& f, DequeMesh&) { std::swap(f.inner_loops[0], f.inner_loops[1]); }, 20, 0, 0, false},
      {"a hole's edge cut in two",
       [](DequeFace& f, DequeMesh& mesh) {
         DequeHalfedge* h = f.inner_loops[7];
         const Vec3 mid = (h->origin->position + h->target_vertex()->position) * 0.5;
         mesh.split_edge_at_vertex(h, mesh.add_vertex(mid.x, mid.y, mid.z));
       },
       19, 1, 1, false},
      {"a hole's start moved on",
       [](DequeFace& f, DequeMesh&) { f.inner_loops[3] = f.inner_loops[3]->next; }, 19, 1, 1, false},
      // The loops after a hole that came or went stand one place on or back.
      {"the first hole dropped",
       [](DequeFace& f, DequeMesh&) { f.inner_loops.erase(f.inner_loops.begin()); }, 19, 0, 1, false},
      {"the last hole put first",
       [](DequeFace& f, DequeMesh&) {
         std::rotate(f.inner_loops.begin(), f.inner_loops.end() - 1, f.inner_loops.end());
       },
       20, 0, 0, false},
      {"reversed", [](DequeFace& f, DequeMesh&) { std::reverse(f.inner_loops.begin(), f.inner_loops.end()); },
       20, 0, 0, false},
      // Holes gone between loops found, and behind the walk when the order turned back.
      {"two holes apart dropped",
       [](DequeFace& f, DequeMesh&) {
         f.inner_loops.erase(f.inner_loops.begin() + 12);
         f.inner_loops.erase(f.inner_loops.begin() + 3);
       },
       18, 0, 2, false},
      {"every other hole dropped",
       [](DequeFace& f, DequeMesh&) {
         std::vector<DequeHalfedge*> kept;
         for (std::size_t i = 0; i < f.inner_loops.size(); i += 2) kept.push_back(f.inner_loops[i]);
         f.inner_loops = kept;
       },
       10, 0, 10, false},
      {"reversed, a middle hole dropped",
       [](DequeFace& f, DequeMesh&) {
         std::reverse(f.inner_loops.begin(), f.inner_loops.end());
         f.inner_loops.erase(f.inner_loops.begin() + 10);
       },
       19, 0, 1, false},
      {"the last hole put first, the one before it dropped",
       [](DequeFace& f, DequeMesh&) {
         std::rotate(f.inner_loops.begin(), f.inner_loops.end() - 1, f.inner_loops.end());
         f.inner_loops.pop_back();
       },
       19, 0, 1, false},
      {"a hole moved back behind a dropped one",
       [](DequeFace& f, DequeMesh&) {
         DequeHalfedge* moved = f.inner_loops[15];
         f.inner_loops.erase(f.inner_loops.begin() + 15);
         f.inner_loops.erase(f.inner_loops.begin() + 8);
         f.inner_loops.insert(f.inner_loops.begin() + 2, moved);
       },
       19, 0, 1, false},
      {"a hole's start moved on, the hole put first",
       [](DequeFace& f, DequeMesh&) {
         DequeHalfedge* moved = f.inner_loops[5]->next;
         f.inner_loops.erase(f.inner_loops.begin() + 5);
         f.inner_loops.insert(f.inner_loops.begin(), moved);
       },
       19, 1, 1, false},
      {"the outer loop moved",
       [](DequeFace& f, DequeMesh&) { f.first->origin->position.y -= 1e-3; }, 0, 20, 0, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    ASSERT_EQ(plate.top->inner_loops.size(), 20u);
    DequeMesh& mesh = plate.mesh;
    DequeFace* top = plate.top;
    const PairFrame& frame = plate.frame;
    auto outer_box = [&] { return plate.outer_box(); };
    SyncedFaceLoops loops(*top, mesh);
    loops.project_fresh(frame, outer_box());
    EXPECT_TRUE(loops.last_sync().afresh);
    EXPECT_EQ(loops.last_sync().renewed, 20u);
    c.apply(*top, mesh);
    // Planar coordinates written since are written again.
    for (DequeVertex& v : mesh.m_vertices) v.u = v.v = 1e9;
    loops.project_fresh(frame, outer_box());
    EXPECT_EQ(loops.last_sync().afresh, c.afresh);
    EXPECT_EQ(loops.last_sync().kept, c.kept);
    EXPECT_EQ(loops.last_sync().renewed, c.renewed);
    EXPECT_EQ(loops.last_sync().gone, c.gone);
    ASSERT_EQ(loops.loops().size(), top->inner_loops.size());
    for (std::size_t i = 0; i < top->inner_loops.size(); ++i) {
      ImprintLoop fresh(top->inner_loops[i]);
      fresh.project(frame);
      const PlanarBox& a = loops.loops()[i].box();
      const PlanarBox& b = fresh.box();
      EXPECT_EQ(loops.loops()[i].first_halfedge(), top->inner_loops[i]) << i;
      EXPECT_TRUE(a.min_u == b.min_u && a.max_u == b.max_u && a.min_v == b.min_v && a.max_v == b.max_v) << i;
      // The near loops are those whose box meets the query, in the face's order.
      std::vector<std::size_t> expected;
      for (std::size_t j = 0; j < top->inner_loops.size(); ++j) {
        if (!loops.loops()[j].box().apart_from(b, 0.05)) expected.push_back(j);
      }
      EXPECT_EQ(loops.near(b, 0.05), expected) << i;
    }
    for (const DequeHalfedge* h : top->inner_loops) {
      EXPECT_NE(h->origin->u, 1e9);
    }
  }
}

// Holes placed before and standing as then are placed again without a test or a hand-over,
// in whatever order they come; a hole that is not a recorded loop start is tested and handed
// over, also where the loop listed at its place in the face's order is a recorded one.
TEST(SyncedFaceLoops, HolesPlacedAgainAreKnownInAnyOrderAndOthersTested) {
  struct Listing {
    const char* name;
    std::function<void(std::vector<DequeHalfedge*>&)> apply;
    std::size_t handed_over;
  };
  const std::vector<Listing> listings = {
      {"the face's order", [](std::vector<DequeHalfedge*>&) {}, 0},
      {"reversed", [](std::vector<DequeHalfedge*>& h) { std::reverse(h.begin(), h.end()); }, 0},
      {"one moved ahead",
       [](std::vector<DequeHalfedge*>& h) { std::rotate(h.begin(), h.begin() + 9, h.begin() + 10); }, 0},
      {"a start moved on in its place", [](std::vector<DequeHalfedge*>& h) { h[3] = h[3]->next; }, 1},
      {"a start moved on, listed first",
       [](std::vector<DequeHalfedge*>& h) {
         DequeHalfedge* moved = h[5]->next;
         h.erase(h.begin() + 5);
         h.insert(h.begin(), moved);
       },
       1},
  };
  for (const Listing& c : listings) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    DequeFace* top = plate.top;
    SyncedFaceLoops loops(*top, plate.mesh);
    loops.project_fresh(plate.frame, plate.outer_box());
    loops.note_placed();
    loops.project_fresh(plate.frame, plate.outer_box());
    PlanarBox far_away;
    far_away.min_u = far_away.max_u = 1e6;
    far_away.min_v = far_away.max_v = 1e6;
    loops.prepare_placement(far_away);
    std::vector<DequeHalfedge*> holes = top->inner_loops;
    ASSERT_EQ(holes.size(), 20u);
    c.apply(holes);
    std::vector<DequeHalfedge*> given;
    const int placed = loops.place_holes(*top, holes, [&](DequeHalfedge* h, DequeFace*) {
      given.push_back(h);
      return true;
    });
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(top->inner_loops, holes);
    ASSERT_EQ(given.size(), c.handed_over);
    for (DequeHalfedge* h : given) {
      EXPECT_NE(std::find(holes.begin(), holes.end(), h), holes.end());
    }
  }
}

// Following a log, bringing the loops up to date walks only the loops reaching into a box
// logged since: those are compared and their planar coordinates written again, the others are
// kept as recorded whatever happened to them.
TEST(SyncedFaceLoops, FollowingALogWalksTheLoopsUnderTheLoggedBoxesOnly) {
  // The 20 holes of the plate's top are the unit squares at (1 + 2i, 1 + 2j), z = 0.
  struct Change {
    const char* name;
    std::function<void(DequeFace&, DequeMesh&, TouchLog&)> apply;
    std::size_t walked, kept, renewed;
    std::vector<std::size_t> rewritten;  // holes whose planar coordinates are written again
  };
  auto corner = [](DequeFace& f, std::size_t i) { return f.inner_loops[i]->origin; };
  const std::vector<Change> changes = {
      {"nothing logged", [](DequeFace&, DequeMesh&, TouchLog&) {}, 0, 20, 0, {}},
      {"a hole's corner moved under a logged box",
       [&](DequeFace& f, DequeMesh&, TouchLog& log) {
         DequeVertex* v = corner(f, 19);
         log.add(v->position, v->position);
         v->position.x += 1e-3;
       },
       1, 19, 1, {19}},
      // The log is the whole account of the edits: a move logged elsewhere stays unseen.
      {"a hole's corner moved, logged elsewhere",
       [&](DequeFace& f, DequeMesh&, TouchLog& log) {
         corner(f, 19)->position.x += 1e-3;
         log.add(Vec3(1, 1, 0), Vec3(1, 1, 0));
       },
       1, 20, 0, {0}},
      {"a box over two holes, nothing changed",
       [](DequeFace&, DequeMesh&, TouchLog& log) { log.add(Vec3(1.5, 1.5, 0), Vec3(3.5, 1.5, 0)); },
       2, 20, 0, {0, 1}},
      {"a box within reach of a hole",
       [](DequeFace&, DequeMesh&, TouchLog& log) { log.add(Vec3(2.05, 1.5, 0), Vec3(2.05, 1.5, 0)); },
       1, 20, 0, {0}},
      {"a box beyond reach of every hole",
       [](DequeFace&, DequeMesh&, TouchLog& log) { log.add(Vec3(2.5, 1.5, 0), Vec3(2.5, 1.5, 0)); },
       0, 20, 0, {}},
      {"a box over the holes below the plate",
       [](DequeFace&, DequeMesh&, TouchLog& log) { log.add(Vec3(0, 0, -1), Vec3(20, 20, -1)); }, 0, 20, 0, {}},
      {"a box the face logged itself",
       [](DequeFace& f, DequeMesh&, TouchLog& log) { log.add(Vec3(0, 0, 0), Vec3(20, 20, 0), f.id); },
       0, 20, 0, {}},
      {"everywhere", [](DequeFace&, DequeMesh&, TouchLog& log) { log.add_everywhere(); }, 20, 20, 0,
       {0, 7, 19}},
      {"a hole's edge cut in two under a logged box",
       [](DequeFace& f, DequeMesh& mesh, TouchLog& log) {
         DequeHalfedge* h = f.inner_loops[7];
         const Vec3 mid = (h->origin->position + h->target_vertex()->position) * 0.5;
         log.add(mid, mid);
         mesh.split_edge_at_vertex(h, mesh.add_vertex(mid.x, mid.y, mid.z));
       },
       1, 19, 1, {7}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    ASSERT_EQ(plate.top->inner_loops.size(), 20u);
    DequeMesh& mesh = plate.mesh;
    DequeFace* top = plate.top;
    const PairFrame& frame = plate.frame;
    auto outer_box = [&] { return plate.outer_box(); };
    TouchLog log;
    SyncedFaceLoops loops(*top, mesh);
    loops.follow(log);
    loops.project_fresh(frame, outer_box());
    ASSERT_TRUE(loops.last_sync().afresh);
    ASSERT_EQ(loops.last_sync().walked, 20u);
    c.apply(*top, mesh, log);
    for (DequeHalfedge* h : top->inner_loops) {
      walk_loop(h, 100, [](DequeHalfedge& e) { e.origin->u = e.origin->v = 1e9; });
    }
    loops.project_fresh(frame, outer_box());
    EXPECT_FALSE(loops.last_sync().afresh);
    EXPECT_EQ(loops.last_sync().walked, c.walked);
    EXPECT_EQ(loops.last_sync().kept, c.kept);
    EXPECT_EQ(loops.last_sync().renewed, c.renewed);
    ASSERT_EQ(loops.loops().size(), 20u);
    for (const std::size_t i : c.rewritten) {
      const DequeVertex* v = top->inner_loops[i]->origin;
      EXPECT_EQ(v->u, Vec3::dot(v->position, frame.u)) << i;
      EXPECT_EQ(v->v, Vec3::dot(v->position, frame.v)) << i;
    }
    // The loops not walked keep their coordinates as they were left.
    std::size_t left = 0;
    for (const DequeHalfedge* h : top->inner_loops) left += h->origin->u == 1e9 ? 1 : 0;
    EXPECT_EQ(left, 20u - c.walked);
  }
}


// A hole with a corner where another loop of the face has one is left to the general
// placement, which places holes sharing corners by their other corners, whether it came since
// or was placed before; a new hole apart from every loop is tested and handed over.
TEST(SyncedFaceLoops, AHoleSharingACornerWithAnotherLoopIsPlacedTheGeneralWay) {
  struct NewHole {
    const char* name;
    std::vector<Vec2d> corners;  // clockwise seen from above
    int placed;
    bool recorded = false;  // there before the loops were first brought up to date
    std::vector<Vec2d> beside = {};  // another hole recorded with the others
  };
  auto square = [](double x0, double y0, double x1, double y1) {
    return std::vector<Vec2d>{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  };
  const std::vector<NewHole> cases = {
      {"apart from every loop", square(2.25, 2.25, 2.75, 2.75), 1},
      {"a corner on a hole's corner", square(2, 2, 2.5, 2.5), -1},
      {"a corner on the outer loop's corner", square(0, 0, 0.5, 0.5), -1},
      {"a corner on a far hole's corner", square(14, 4, 14.5, 4.5), -1},
      // Placed with the others before, and standing as then.
      {"recorded apart from every loop", square(2.25, 2.25, 2.75, 2.75), 1, true},
      {"recorded with a corner on a hole's corner", square(2, 2, 2.5, 2.5), -1, true},
      {"recorded with a corner on the outer loop's corner", square(0, 0, 0.5, 0.5), -1, true},
      // Corners off the lines of the position cells.
      {"recorded with a corner on another's, off the cell lines",
       square(2.2000004, 2.2000004, 2.6000004, 2.6000004), -1, true,
       square(2.6000004, 2.6000004, 2.8000004, 2.8000004)},
      {"recorded beside another, off the cell lines", square(2.2000004, 2.2000004, 2.6000004, 2.6000004), 1,
       true, square(2.6000008, 2.6000008, 2.8000004, 2.8000004)},
  };
  for (const NewHole& c : cases) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    DequeFace* top = plate.top;
    // The plate lifted off the lines of the position cells.
    constexpr double z = 3e-7;
    plate.lift(z);
    SyncedFaceLoops loops(*top, plate.mesh);
    if (!c.beside.empty()) plate.add_hole(c.beside, z);
    DequeHalfedge* hole = c.recorded ? plate.add_hole(c.corners, z) : nullptr;
    loops.project_fresh(plate.frame, plate.outer_box());
    loops.note_placed();
    if (!c.recorded) hole = plate.add_hole(c.corners, z);
    loops.project_fresh(plate.frame, plate.outer_box());
    EXPECT_EQ(loops.last_sync().renewed, c.recorded ? 0u : 1u);
    PlanarBox far_away;
    far_away.min_u = far_away.max_u = 1e6;
    far_away.min_v = far_away.max_v = 1e6;
    loops.prepare_placement(far_away);
    const std::vector<DequeHalfedge*> holes = top->inner_loops;
    std::vector<DequeHalfedge*> given;
    EXPECT_EQ(loops.place_holes(*top, holes,
                                [&](DequeHalfedge* h, DequeFace*) {
                                  given.push_back(h);
                                  return true;
                                }),
              c.placed);
    if (c.placed == 1) {
      EXPECT_EQ(given, c.recorded ? std::vector<DequeHalfedge*>{} : std::vector<DequeHalfedge*>{hole});
    }
  }
}

// Three holes meeting at one corner, taken off the face one by one: while two are left they
// share a position and the holes are placed the general way; the last one is placed by the
// kept loops, whichever of the three held the corner first.
TEST(SyncedFaceLoops, HolesMeetingAtACornerArePlacedTheGeneralWayWhileTwoAreLeft) {
  // Clockwise seen from above, each with one corner at (2.5, 2.5).
  const std::vector<std::vector<Vec2d>> triangles = {
      {{2.5, 2.5}, {2.35, 2.3}, {2.3, 2.35}},
      {{2.5, 2.5}, {2.65, 2.7}, {2.7, 2.65}},
      {{2.5, 2.5}, {2.3, 2.65}, {2.35, 2.7}},
  };
  const std::vector<std::vector<std::size_t>> orders = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}};
  for (const std::vector<std::size_t>& order : orders) {
    SCOPED_TRACE(::testing::Message() << "taken off " << order[0] << ", " << order[1]);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    DequeFace* top = plate.top;
    constexpr double z = 3e-7;
    plate.lift(z);
    SyncedFaceLoops loops(*top, plate.mesh);
    std::vector<DequeHalfedge*> added;
    for (const std::vector<Vec2d>& corners : triangles) added.push_back(plate.add_hole(corners, z));
    PlanarBox far_away;
    far_away.min_u = far_away.max_u = 1e6;
    far_away.min_v = far_away.max_v = 1e6;
    auto place = [&] {
      loops.project_fresh(plate.frame, plate.outer_box());
      loops.prepare_placement(far_away);
      const std::vector<DequeHalfedge*> holes = top->inner_loops;
      const int placed = loops.place_holes(*top, holes, [](DequeHalfedge*, DequeFace*) { return true; });
      // Placed the general way otherwise.
      if (placed < 0) loops.note_placed();
      return placed;
    };
    EXPECT_EQ(place(), -1) << "three";
    for (std::size_t k = 0; k < order.size(); ++k) {
      auto& inner = top->inner_loops;
      inner.erase(std::find(inner.begin(), inner.end(), added[order[k]]));
      EXPECT_EQ(place(), k == 0 ? -1 : 1) << (k == 0 ? "two" : "one");
    }
  }
}

// A hole starting on a spike: the repair cuts the spike off, and the loops start where the
// face's loops start now.
TEST(SyncedFaceLoops, AHoleStartCutOffByTheRepairMovesTheLoopStartAlong) {
  HoledPlate plate;
  ASSERT_TRUE(plate.imprinted);
  DequeMesh& mesh = plate.mesh;
  DequeFace* top = plate.top;
  SyncedFaceLoops loops(*top, mesh);
  loops.project_fresh(plate.frame, plate.outer_box());
  // Clockwise from its start (2.5, 2.5), out to (2.5, 2.6) and back first.
  DequeHalfedge* spiked =
      add_planar_loop(mesh, {{2.5, 2.5}, {2.5, 2.6}, {2.5, 2.5}, {2.35, 2.3}, {2.3, 2.35}}, 0.0);
  top->inner_loops.insert(top->inner_loops.begin() + 3, spiked);
  mesh.assign_loop_to_face(spiked, top);
  loops.project_fresh(plate.frame, plate.outer_box());
  ASSERT_TRUE(loops.repair(mesh));
  loops.refresh_starts();
  EXPECT_TRUE(mesh.is_halfedge_deleted(spiked));
  EXPECT_FALSE(mesh.is_halfedge_deleted(top->inner_loops[3]));
  ASSERT_EQ(loops.loops().size(), top->inner_loops.size());
  for (std::size_t i = 0; i < top->inner_loops.size(); ++i) {
    EXPECT_EQ(loops.loops()[i].first_halfedge(), top->inner_loops[i]) << i;
  }
}

// Holes of the plate added, merged, grown over, swallowed and split off by the imprints into
// it as the second face: the listing of its holes, kept from one imprint to the next, places
// them as imprints afresh do, with and without the log of edits.
TEST(SyncedFaceLoops, HolesAddedMergedAndRemovedBetweenImprintsAreListedAsAfresh) {
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    bool placed;  // the kept loops place the plate's holes at some imprint
  };
  std::vector<Case> cases;
  const std::vector<Box> grid = grid_of_boxes(24, 1.0, 2.0);
  auto with = [&grid](std::vector<Box> more, std::vector<Box> after = {}) {
    std::vector<Box> boxes = grid;
    boxes.insert(boxes.end(), more.begin(), more.end());
    boxes.insert(boxes.end(), after.begin(), after.end());
    return boxes;
  };
  const std::vector<Box> later = grid_of_boxes(6, 1.0, 2.0, 1.0, 15.0);
  // Equal areas everywhere: every new hole ties with the kept ones.
  cases.push_back({"equal_holes_added", grid_of_boxes(40, 1.0, 2.0), true});
  // A box over two neighbouring holes and the land between: the two holes become one.
  cases.push_back({"two_holes_merged", with({{Vec3(1.5, 1.25, 0), Vec3(3.5, 1.75, 1)}}, later), true});
  // A box over a hole with room around it: the hole goes, a larger one comes.
  cases.push_back({"hole_swallowed", with({{Vec3(4.5, 2.5, 0), Vec3(6.5, 4.5, 1)}}, later), true});
  // A box reaching into a hole from one side: the hole grows at one end.
  cases.push_back({"hole_grown", with({{Vec3(7.5, 1.25, 0), Vec3(8.75, 1.75, 1)}}, later), true});
  // A box as small as a hole inside it: no hole changes, the box's loop is listed and goes.
  cases.push_back({"box_inside_a_hole", with({{Vec3(1.25, 3.25, 0), Vec3(1.75, 3.75, 1)}}, later), true});
  // A strip across the whole plate: the top splits in two faces sharing the holes.
  cases.push_back({"plate_split_by_a_strip", with({{Vec3(-1, 9.25, 0), Vec3(21, 9.75, 1)}}, later), true});
  // Boxes shrinking one after another: each new hole orders before all the kept ones.
  {
    std::vector<Box> boxes = grid;
    for (int i = 0; i < 8; ++i) {
      const double x = 1.0 + 2.0 * i, s = 0.9 - 0.1 * i;
      boxes.push_back({Vec3(x, 13, 0), Vec3(x + s, 13 + s, 1)});
    }
    cases.push_back({"smaller_holes_added", boxes, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImprintRun fresh = imprint_all(c.boxes, 0, false, {}, true);
    const ImprintRun kept = imprint_all(c.boxes, 0, true, {}, true);
    expect_same_run(kept, fresh);
    const ImprintRun logged = imprint_all(c.boxes, 0, true, {}, true, true);
    expect_same_run(logged, fresh);
    if (c.placed) {
      EXPECT_GT(logged.second_placements, 0u);
    }
  }
}

// A board face with hundreds of holes: every imprint lists all of them in area order, ties
// among equal holes throughout. Holes are added, two are merged, one is swallowed, boxes cut
// across the plate's edge, and more holes follow each; the kept loops leave the plate as the
// imprints afresh do.
TEST(SyncedFaceLoops, HundredsOfHolesAddedMergedAndCutAtTheEdgeAreListedAsAfresh) {
  std::vector<Box> boxes;
  auto row_of_holes = [&boxes](int count, double y) {
    for (int i = 0; i < count; ++i) {
      const double x = 0.6 + 1.1 * i;
      boxes.push_back({Vec3(x, y, 0), Vec3(x + 0.5, y + 0.5, 1)});
    }
  };
  for (int r = 0; r < 12; ++r) row_of_holes(17, 0.6 + 1.1 * r);
  // Over two neighbouring holes of the first row and the land between: one hole of two.
  boxes.push_back({Vec3(0.8, 0.7, 0), Vec3(2.0, 0.9, 1)});
  row_of_holes(17, 0.6 + 1.1 * 12);
  // Across the plate's edge: the outer loop takes a notch.
  boxes.push_back({Vec3(19.5, 3.9, 0), Vec3(20.5, 4.3, 1)});
  // Over a hole with room around it: the hole goes, a larger one comes.
  boxes.push_back({Vec3(5.9, 5.8, 0), Vec3(6.8, 6.7, 1)});
  row_of_holes(17, 0.6 + 1.1 * 13);
  // Smaller holes, each before all the kept ones in area order.
  for (int i = 0; i < 6; ++i) {
    const double x = 0.6 + 1.1 * i, sz = 0.4 - 0.05 * i;
    boxes.push_back({Vec3(x, 0.6 + 1.1 * 14, 0), Vec3(x + sz, 0.6 + 1.1 * 14 + sz, 1)});
  }
  // Across the lower edge too.
  boxes.push_back({Vec3(8.0, -0.5, 0), Vec3(8.4, 0.3, 1)});
  row_of_holes(10, 0.6 + 1.1 * 15);
  ASSERT_GT(boxes.size(), 250u);

  const ImprintRun fresh = imprint_all(boxes, 0, false, {}, true);
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged" : "walked");
    const ImprintRun kept = imprint_all(boxes, 0, true, {}, true, logged);
    expect_same_run(kept, fresh);
    EXPECT_GT(kept.second_placements, 200u);
    EXPECT_GT(kept.second_kept, 200u);
  }
}

// Boxes standing apart on the plate each leave one hole in its top, whatever the ids of the
// holes before and of the loops an imprint walks: no hole of the plate is taken for a loop the
// imprint met. Boxes across the plate's edge between them walk the outer loop, of the oldest
// ids. With the plate the first face of each pair and the second, afresh and kept.
TEST(SyncedFaceLoops, EachBoxApartLeavesOneMoreHoleWhateverTheIds) {
  std::vector<Box> boxes;
  std::vector<std::size_t> expected;  // the holes before each imprint
  std::size_t inside = 0;
  for (int r = 0; r < 16; ++r) {
    for (int i = 0; i < 17; ++i) {
      const double x = 0.6 + 1.1 * i, y = 0.6 + 1.1 * r;
      boxes.push_back({Vec3(x, y, 0), Vec3(x + 0.5, y + 0.5, 1)});
      expected.push_back(inside++);
    }
    // Across the lower edge: a notch in the outer loop, no hole.
    const double x = 0.6 + 1.1 * r;
    boxes.push_back({Vec3(x, -0.3, 0), Vec3(x + 0.5, 0.3, 1)});
    expected.push_back(inside);
  }
  for (const bool plate_second : {false, true}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(plate_second ? "plate second" : "plate first") + (keep ? ", kept" : ", afresh"));
      std::vector<std::size_t> holes;
      const Between count = [&holes](DequeMesh& mesh, SeamEdgeSet&, std::set<int>&, LoopCrossingCache*,
                                     std::size_t) {
        const DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
        holes.push_back(top != nullptr ? top->inner_loops.size() : 0);
      };
      const ImprintRun run = imprint_all(boxes, 0, keep, count, plate_second, keep);
      EXPECT_EQ(holes, expected);
      for (const FacePairAnswer& a : run.answers) EXPECT_TRUE(a.ok && a.touching);
    }
  }
}

// A hole placed as recorded keeps its start's links unvisited only while nothing may have
// relinked it: a start made the twin of the outer loop's start is found where it was logged,
// within the imprint's reach and after the outer loop was recorded again; unlogged and far
// off it stands as recorded.
TEST(SyncedFaceLoops, AHoleStartRelinkedToTheOuterLoopIsTestedWhereItMayHaveChanged) {
  struct Case {
    const char* name;
    bool log;    // the relink is logged over the hole
    bool reach;  // the imprint reaches the hole
    int placed;  // the answer of the placement
  };
  const std::vector<Case> cases = {
      {"logged", true, false, -1},
      {"within_reach", false, true, -1},
      {"unlogged_far_off", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    DequeFace* top = plate.top;
    TouchLog log;
    SyncedFaceLoops loops(*top, plate.mesh);
    loops.follow(log);
    PlanarBox far_away;
    far_away.min_u = far_away.max_u = 1e6;
    far_away.min_v = far_away.max_v = 1e6;
    auto place = [&](const PlanarBox& reach) {
      loops.project_fresh(plate.frame, plate.outer_box());
      loops.prepare_placement(reach);
      std::vector<DequeHalfedge*> holes = top->inner_loops;
      return loops.place_holes(*top, holes, [](DequeHalfedge*, DequeFace*) { return true; });
    };
    loops.project_fresh(plate.frame, plate.outer_box());
    loops.note_placed();
    ASSERT_EQ(place(far_away), 1);
    ASSERT_EQ(place(far_away), 1);
    // The hole at (9, 3): its start's twin made the outer loop's start.
    DequeHalfedge* hole = nullptr;
    for (DequeHalfedge* h : top->inner_loops) {
      walk_loop(h, 100, [&](DequeHalfedge& e) {
        if (e.origin->position.x == 9.0 && e.origin->position.y == 3.0) hole = h;
      });
    }
    ASSERT_NE(hole, nullptr);
    DequeHalfedge* twin = hole->twin;
    hole->twin = top->first;
    if (c.log) log.add(Vec3(9, 3, 0), Vec3(10, 4, 0));
    PlanarBox reach = far_away;
    if (c.reach) {
      ImprintLoop loop(hole);
      loop.project(plate.frame);
      reach = loop.box();
    }
    EXPECT_EQ(place(reach), c.placed);
    hole->twin = twin;
  }
}

// The crossing test of the kept loops enters the loops renewed since the last test and,
// when its grid is laid again over another box, every loop again: a hole moved across its
// neighbour is found crossing either way.
TEST(SyncedFaceLoops, ARenewedHoleIsTestedAgainstEveryLoopAlsoOnANewGrid) {
  struct Case {
    const char* name;
    bool move;    // the corner (2, 2) of the first hole moved across the hole at (3, 1)
    double grow;  // the box the second test lays its grid over, grown by this much
    bool crosses;
  };
  const std::vector<Case> cases = {
      {"nothing_moved", false, 0.0, false},
      {"nothing_moved_new_grid", false, 1.0, false},
      {"moved", true, 0.0, true},
      {"moved_new_grid", true, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoledPlate plate;
    ASSERT_TRUE(plate.imprinted);
    DequeFace* top = plate.top;
    SyncedFaceLoops loops(*top, plate.mesh);
    const PlanarBox box = plate.outer_box();
    loops.project_fresh(plate.frame, box);
    ASSERT_FALSE(loops.loops_cross(box));
    // An imprint's passes over the loops: each loop is done with all of them.
    ASSERT_TRUE(loops.repair(plate.mesh));
    AnalyticalSurfaceData plane;
    plane.type = Plane;
    plane.axis = Vec3(0, 0, 1);
    ASSERT_TRUE(loops.plane_deviation(plate.mesh, plane).has_value());
    loops.project_fresh(plate.frame, box);
    ASSERT_FALSE(loops.loops_cross(box));
    if (c.move) {
      bool moved = false;
      for (DequeHalfedge* h : top->inner_loops) {
        walk_loop(h, 100, [&](DequeHalfedge& e) {
          if (e.origin->position.x == 2.0 && e.origin->position.y == 2.0) {
            e.origin->position = Vec3(3.5, 1.5, 0);
            moved = true;
          }
        });
      }
      ASSERT_TRUE(moved);
    }
    loops.project_fresh(plate.frame, box);
    PlanarBox second = box;
    second.min_u -= c.grow;
    second.max_u += c.grow;
    second.min_v -= c.grow;
    second.max_v += c.grow;
    EXPECT_EQ(loops.loops_cross(second), c.crosses);
  }
}

}  // namespace
