// Overlap pieces of a pin in its bore: the axial overlap test, the merge walk and its step
// limit, the classification of an entry pair, the tie test and the axial edge interval.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CoaxialFanMerger.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/OverlapPieces.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Node = AngularEdgeFan::Node;

// A pin (first fan) in its bore (second fan), both of radius 1 about z.
struct PinBoreFans {
  // Declared first because the table and both fans are built over this mesh: members are destroyed
  // in reverse order, so the fans go first, then the table, and the mesh last.
  DequeMesh mesh;
  PinInBore ids;
  std::unique_ptr<CylinderPairTable> table;
  std::unique_ptr<AngularEdgeFan> pin;
  std::unique_ptr<AngularEdgeFan> bore;

  // With the defaults the pin spans z 0 to 10 and the bore 2 to 8, so the two overlap along the
  // whole bore.
  explicit PinBoreFans(int facets, double pin_z1 = 10.0, double bore_z0 = 2.0)
      : PinBoreFans(facets, facets, 0.0, pin_z1, bore_z0) {}
  // `turn` rotates the block about z.
  PinBoreFans(int pin_facets, int bore_facets, double turn, double pin_z1, double bore_z0) {
    // The bore is 6 long wherever it starts, so `bore_z0` alone sets the axial gap to the pin's
    // top.
    LoopSolid block = make_bored_block(bore_facets, 1.0, bore_z0, bore_z0 + 6.0);
    // The points are turned before the mesh is built, so the bore's generators shift in angle
    // against the pin's while radius and z stay as they were.
    for (Vec3& p : block.points) {
      p = Vec3(p.x * std::cos(turn) - p.y * std::sin(turn),
               p.x * std::sin(turn) + p.y * std::cos(turn), p.z);
    }
    ids = build_pin_in_bore(make_pin(pin_facets, 1.0, 0.0, pin_z1), block, mesh);
    // The table is constructed from the filled mesh, so it comes after the pin and block have been
    // put there and before the fans that receive it.
    table = std::make_unique<CylinderPairTable>(mesh);
    pin = std::make_unique<AngularEdgeFan>(surface(ids.pin_mantle), &mesh, table.get());
    // The bore fan takes over the pin fan's frame, so that angles and axial coordinates of both
    // are measured from the same zero. The pin fan therefore has to exist first.
    bore = std::make_unique<AngularEdgeFan>(surface(ids.bore), &mesh, table.get(), pin->frame());
    bore->build();
  }
  BrepSurfaceData* surface(int index) { return &mesh.m_surfaces[static_cast<std::size_t>(index)]; }
};

// The merge of the two fans, its entries addressed by position.
struct MergeRig : PinBoreFans {
  // The merger is constructed from references to the fans in the base. Members of the derived
  // struct are destroyed before the base, so it goes before the fans do.
  std::unique_ptr<CoaxialFanMerger> merge;
  std::vector<ImprintSegment> pieces;

  explicit MergeRig(int facets) : PinBoreFans(facets) {
    merge = std::make_unique<CoaxialFanMerger>(*pin, *bore, mesh, table.get());
  }
  // `k` is 0 for the pin and 1 for the bore; `i` counts from 0 and must stay below the number of
  // entries, since nothing checks it here. The iterator lets a test overwrite the entry in place.
  Node entry(int k, int i) { return std::next(merge->fan(k).entries().begin(), i); }
};

// The tolerance is bracketed from both sides. A pin ending at z = 2 still meets a bore starting at
// 2.0005, as the gap is below 0.001, but not one starting at 2.002.
TEST(ComputeOverlapPieces, AxialRangesMeetWithin0001) {
  struct Case {
    std::string name;
    double pin_z1;
    double bore_z0;
    bool pieces;
  };
  const std::vector<Case> cases = {
      {"pin through the bore", 10.0, 2.0, true},
      {"0.0005 apart", 2.0, 2.0005, true},
      {"0.002 apart", 2.0, 2.002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinBoreFans rig(16, c.pin_z1, c.bore_z0);
    ASSERT_TRUE(rig.pin->is_valid());
    ASSERT_TRUE(rig.bore->is_valid());
    // Counted before the call, so that the case without overlap can show that no halfedge was
    // added to the mesh.
    const std::size_t halfedges = rig.mesh.m_halfedges.size();
    const OverlapPieces result = compute_overlap_pieces(*rig.pin, *rig.bore, rig.mesh, *rig.table);
    // Fans that lie apart are a valid outcome: `ok` stays true and only the list of pieces is
    // empty.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(!result.pieces.empty(), c.pieces) << result.pieces.size();
    if (!c.pieces) {
      EXPECT_EQ(rig.mesh.m_halfedges.size(), halfedges);
    }
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
  }
}

// atan2 answers in -pi to pi; negative angles are moved up a turn, so the result counts from 0
// upwards. The point (0, -1) gives -1.571 and becomes 4.712.
double polar_angle(const Vec3& p) {
  const double a = std::atan2(p.y, p.x);
  return a < 0.0 ? a + AngularEdgeFan::kTwoPi : a;
}

// Polar angles (rounded to 1e-9) of the span ends of one side of a piece.
std::set<long long> side_angles(const ImprintSegment& piece, int side) {
  // Both ends of a generator have the same polar angle and collapse into one element, so a side
  // yields its distinct angles rather than its vertices.
  std::set<long long> angles;
  for (int slot = 0; slot < 2; ++slot) {
    const DequeHalfedge* h = piece.halfedge(side, slot);
    if (h == nullptr) continue;
    for (const DequeVertex* v : {h->origin, h->target_vertex()}) {
      // The 1e-10 added before fmod joins the two ends of the turn. An angle of 2 pi - 1e-12 would
      // otherwise round to 6283185307 while 0 rounds to 0; with the shift it wraps to about 1e-10
      // and both give 0.
      angles.insert(std::llround(std::fmod(polar_angle(v->position) + 1e-10, AngularEdgeFan::kTwoPi) * 1e9));
    }
  }
  return angles;
}

// The expected count is the number of distinct generator angles. Aligned fans share all 16; turned
// by 7 degrees none coincide, which gives 16 + 16 = 32 and 12 + 16 = 28.
TEST(ComputeOverlapPieces, EveryGeneratorAngleOfEitherFanBoundsAPiece) {
  struct Case {
    std::string name;
    int pin_facets;
    double turn;
    std::size_t pieces;
  };
  const std::vector<Case> cases = {
      {"16 in 16", 16, 0.0, 16},
      {"16 in 16 turned by 7 degrees", 16, 0.122173, 32},
      {"12 in 16 turned by 7 degrees", 12, 0.122173, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinBoreFans rig(c.pin_facets, 16, c.turn, 10.0, 2.0);
    const OverlapPieces result = compute_overlap_pieces(*rig.pin, *rig.bore, rig.mesh, *rig.table);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.pieces.size(), c.pieces);
    std::set<long long> generator_angles;
    for (const ImprintSegment& piece : result.pieces) {
      // Slot 0 of both sides is dereferenced below, so a null there has to end the test; slot 1
      // may be null and is skipped by `side_angles`.
      ASSERT_NE(piece.halfedge(0, 0), nullptr);
      ASSERT_NE(piece.halfedge(1, 0), nullptr);
      EXPECT_EQ(piece.halfedge(0, 0)->face->surface, rig.ids.pin_mantle);
      EXPECT_EQ(piece.halfedge(1, 0)->face->surface, rig.ids.bore);
      // Both sides are built around generators at one angle.
      std::set<long long> shared;
      // The angles are rounded integers, so the two sides can be intersected exactly although
      // their positions come from different solids.
      const std::set<long long> pin_side = side_angles(piece, 0);
      const std::set<long long> bore_side = side_angles(piece, 1);
      std::set_intersection(pin_side.begin(), pin_side.end(), bore_side.begin(), bore_side.end(),
                            std::inserter(shared, shared.begin()));
      EXPECT_FALSE(shared.empty());
      generator_angles.insert(shared.begin(), shared.end());
    }
    // Every angle of either fan is met.
    EXPECT_EQ(generator_angles.size(), c.pieces);
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
  }
}

// The bound is 16 + 16 + 2 = 34, and the cases show where it bites: a walk that ends after 35
// steps still succeeds, one that needs 36 fails. An angle of 100 is nearly 16 turns away, so the
// walk is cut off long before reaching it.
TEST(MergeFans, WalkOverTheLimitFailsAndEmptyFansGiveNoPieces) {
  // Both fans have 16 entries: the limit is 34 steps. With every entry marked and the
  // second fan's entries all at one angle x beyond a turn, the first fan is walked round
  // and up to x, then the second fan once round: the walk ends after 35 steps when the
  // first fan's entry 3 (2 pi + 1.178) passes x, after 36 when only its entry 4 does.
  const double turn = 6.283185307179586;
  struct Case {
    std::string name;
    double second_angle;  // < 0: fans as built
    bool empty_first;
    bool ok;
    bool pieces;
  };
  const std::vector<Case> cases = {
      {"pin through the bore", -1.0, false, true, true},
      {"35 steps", turn + 0.9, false, true, false},
      {"36 steps", turn + 1.3, false, false, false},
      {"second fan never reached", 100.0, false, false, false},
      {"first fan emptied", -1.0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeRig rig(16);
    if (c.second_angle >= 0.0) {
      for (AngularEdgeFan::Entry& e : rig.merge->fan(0).entries()) e.mark();
      for (AngularEdgeFan::Entry& e : rig.merge->fan(1).entries()) {
        e.set_raw_angle(c.second_angle);
        e.mark();
      }
    }
    // Emptied after the merger was constructed, so it is the walk itself that meets a fan without
    // entries. It reports success and no pieces.
    if (c.empty_first) rig.merge->fan(0).entries().clear();
    const std::size_t halfedges = rig.mesh.m_halfedges.size();
    EXPECT_EQ(merge_fans(*rig.merge, rig.pieces), c.ok);
    EXPECT_EQ(!rig.pieces.empty(), c.pieces) << rig.pieces.size();
    // This covers the failed walks too: giving up at the limit must leave the halfedge count as it
    // was.
    if (!c.pieces) {
      EXPECT_EQ(rig.mesh.m_halfedges.size(), halfedges);
    }
  }
}

// The gap is compared as arc, angle times 1.5, against 0.001. So 0.0005 rad (0.00075) is one
// position and 0.001 rad (0.0015) is not. In the third case the first fan's successor at 1.0006 is
// only 0.0001 from 1.0005, nearer than the entry at 1.0, so the first fan advances instead.
TEST(ClassifyEntryPair, EntriesWithin0001OfArcAreOnePositionUnlessASuccessorIsCloser) {
  // Radius scale 1 + 1 / 2 = 1.5: 0.0005 rad is 0.00075 of arc.
  struct Case {
    std::string name;
    double a;            // first fan's entry 4
    double b;            // second fan's entry 4
    double a_successor;  // first fan's entry 5
    double b_successor;  // second fan's entry 5
    EntryPairKind kind;
  };
  const std::vector<Case> cases = {
      {"0.0005 apart", 1.0, 1.0005, 1.2, 1.2, EntryPairKind::SamePosition},
      {"0.0005 apart the other way", 1.0005, 1.0, 1.2, 1.2, EntryPairKind::SamePosition},
      {"the first's successor is nearer", 1.0, 1.0005, 1.0006, 1.2, EntryPairKind::AdvanceFirst},
      {"the second's successor is nearer", 1.0005, 1.0, 1.2, 1.0006,
       EntryPairKind::AdvanceSecond},
      {"0.001 apart: the second leads", 1.0, 1.001, 1.2, 1.2, EntryPairKind::AdvanceFirst},
      {"0.001 apart: the first leads", 1.001, 1.0, 1.2, 1.2, EntryPairKind::AdvanceSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeRig rig(16);
    // The angles in the table are chosen for this scale; with another one the 0.0005 and 0.001
    // cases could fall on the same side of the tolerance.
    ASSERT_DOUBLE_EQ(rig.merge->arc_scale(), 1.5);
    rig.entry(0, 4)->set_raw_angle(c.a);
    rig.entry(1, 4)->set_raw_angle(c.b);
    rig.entry(0, 5)->set_raw_angle(c.a_successor);
    rig.entry(1, 5)->set_raw_angle(c.b_successor);
    const EntryPairClass result = classify_entry_pair(*rig.merge, rig.entry(0, 4), rig.entry(1, 4));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.kind, c.kind);
  }
}

TEST(ClassifyEntryPair, PinGeneratorsJoinedByARungCannotBeClassified) {
  MergeRig rig(16);
  // Two neighbouring generators of the pin handed as the two entries, at one angle.
  const Node a = rig.entry(0, 4);
  const Node b = rig.entry(0, 3);
  // At 0.0001 rad, or 0.00015 of arc, the pair is well inside the tolerance. The angles alone
  // would not keep the two apart, and the refusal comes from their being neighbours in one fan.
  b->set_raw_angle(a->raw_angle() + 0.0001);
  EXPECT_FALSE(classify_entry_pair(*rig.merge, a, b).ok);
}

// Two conditions have to hold: the gap is below 1e-5, and the lower entry's successor is not
// nearer to the higher entry. In the last case the gap is 5e-6 but the successor at 1.000006 is
// only 1e-6 from 1.000005, so there is no tie.
TEST(IsNearestTie, GapBelow1e5AndNearerThanTheNextEntry) {
  struct Case {
    std::string name;
    double a;
    double b;
    double successor;  // of the lower of the two, in its own fan
    bool tie;
  };
  const std::vector<Case> cases = {
      {"same angle", 1.0, 1.0, 1.2, true},
      {"5e-6 apart, the first higher", 1.000005, 1.0, 1.2, true},
      {"5e-6 apart, the second higher", 1.0, 1.000005, 1.2, true},
      {"2e-5 apart", 1.0, 1.00002, 1.2, false},
      {"the lower one's successor is nearer", 1.000005, 1.0, 1.000006, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeRig rig(16);
    AngularEdgeFan& first = rig.merge->fan(0);
    AngularEdgeFan& second = rig.merge->fan(1);
    rig.entry(0, 4)->set_raw_angle(c.a);
    rig.entry(1, 4)->set_raw_angle(c.b);
    // Only the fan holding the lower entry gets the chosen successor; the other fan's entry 5
    // keeps its built angle. Equal angles count the first fan as the lower one.
    rig.entry(c.a > c.b ? 1 : 0, 5)->set_raw_angle(c.successor);
    EXPECT_EQ(is_nearest_tie(first, rig.entry(0, 4), second, rig.entry(1, 4)), c.tie);
  }
  // The last entry's successor is the first entry one turn on.
  MergeRig rig(16);
  // Entry 15 is the last of 16, so the successor test has to wrap around the end of the container
  // instead of stepping past it.
  const Node last = rig.entry(0, 15);
  const Node other = rig.entry(1, 15);
  other->set_raw_angle(last->raw_angle());
  EXPECT_TRUE(is_nearest_tie(rig.merge->fan(0), last, rig.merge->fan(1), other));
}

TEST(AxialEdgeInterval, OrdersAlongTheAxisAndChecksTheCoordinateIndex) {
  PinBoreFans rig(16);
  const KestMath::Matrix4x4 frame = rig.pin->frame();
  DequeHalfedge* g = rig.pin->entries().front().halfedge();
  ASSERT_NE(g, nullptr);
  const double z_origin = rig.pin->axial_coordinate(g->origin->position);
  const double z_target = rig.pin->axial_coordinate(g->target_vertex()->position);
  // The flag must swap coordinates and vertices together; if only one of them followed it,
  // `param[i]` would no longer belong to the vertex in `end(i)`.
  for (int reversed = 0; reversed < 2; ++reversed) {
    SCOPED_TRACE(reversed);
    AxialEdgeInterval interval(g, reversed, frame);
    EXPECT_DOUBLE_EQ(interval.param[0], reversed ? z_target : z_origin);
    EXPECT_DOUBLE_EQ(interval.param[1], reversed ? z_origin : z_target);
    EXPECT_EQ(interval.end(0).first, reversed ? g->target_vertex() : g->origin);
    EXPECT_EQ(interval.end(1).first, reversed ? g->origin : g->target_vertex());
  }

  AxialEdgeInterval interval(g, 0, frame);
  interval.set_coordinate(-4.0, 0);
  interval.set_coordinate(4.0, 1);
  EXPECT_EQ(interval.param, (std::array<double, 2>{-4.0, 4.0}));
  for (const int index : {-1, 2}) {
    try {
      interval.set_coordinate(1.0, index);
      ADD_FAILURE() << "index " << index << " was accepted";
    } catch (const std::out_of_range& e) {
      // The message is compared as well as the type, so the text of the exception is part of what
      // callers can rely on.
      EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
    }
  }
  // A refused index must leave both coordinates as they were.
  EXPECT_EQ(interval.param, (std::array<double, 2>{-4.0, 4.0}));

  struct Case {
    std::string name;
    double a_low, a_high, b_low, b_high;
    bool a_first;
  };
  // Starts decide the order unless they are within 1e-10; then the lower end goes first. Starts
  // 5e-11 apart count as equal, so an end at 3 sorts after an end at 2. Equal intervals give
  // false, as a strict ordering for sorting requires.
  const std::vector<Case> cases = {
      {"lower start", 0.0, 5.0, 1.0, 2.0, true},
      {"higher start", 1.0, 2.0, 0.0, 5.0, false},
      {"starts within 1e-10: lower end first", 1.0, 2.0, 1.0 + 5e-11, 3.0, true},
      {"starts within 1e-10: higher end last", 1.0, 3.0, 1.0 + 5e-11, 2.0, false},
      {"equal intervals", 1.0, 2.0, 1.0, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edge and frame serve only to construct the intervals; their coordinates are replaced by
    // those of the case just below.
    AxialEdgeInterval a(g, 0, frame);
    AxialEdgeInterval b(g, 0, frame);
    a.param = {c.a_low, c.a_high};
    b.param = {c.b_low, c.b_high};
    EXPECT_EQ(axial_interval_before(a, b), c.a_first);
  }
}

}  // namespace
