// Merge steps of two coaxial fans on a pin in its bore: validity, coincident segments across
// the seam, the entry at an angle past the last entry, projections of unmarked entries, the
// fan stepping and the pre-pass that lines up nearly coincident generators.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CoaxialFanMerger.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Node = CoaxialFanMerger::Node;
using StepKind = CoaxialFanMerger::StepKind;

constexpr double kTwoPi = AngularEdgeFan::kTwoPi;

// atan2 gives angles from -pi to pi; the negative ones gain a full turn so that they compare with
// the fans' raw angles. The point (0, -1) gives -pi/2 and comes out as 3pi/2. A point just below
// the positive x axis lands near a full turn, not near 0.
double polar_angle(const Vec3& p) {
  const double a = std::atan2(p.y, p.x);
  return a < 0.0 ? a + kTwoPi : a;
}

// A pin (fan 0) in its bore (fan 1), both of radius 1 about z, with the merger of their fans.
struct MergerRig {
  // Declaration order matters: members are destroyed in reverse, so the merger goes first, then
  // the fans, the table and last the mesh. The fans and the table are built on the mesh, and the
  // fans are also given the table.
  DequeMesh mesh;
  PinInBore ids;
  std::unique_ptr<CylinderPairTable> table;
  std::unique_ptr<AngularEdgeFan> pin;
  std::unique_ptr<AngularEdgeFan> bore;
  std::unique_ptr<CoaxialFanMerger> merger;
  std::vector<ImprintSegment> segments;

  // `turn` rotates the block about z before the fans are built.
  MergerRig(int pin_facets, int bore_facets, double pin_z0 = 0.0, double pin_z1 = 10.0,
            double bore_z0 = 2.0, double bore_z1 = 8.0, double turn = 0.0) {
    LoopSolid block = make_bored_block(bore_facets, 1.0, bore_z0, bore_z1);
    for (Vec3& p : block.points) {
      // Turns each point counterclockwise about z and keeps its height, so the block's bore stays
      // on the axis and only its generators shift in angle. A turn of 0 leaves the block as it
      // was.
      p = Vec3{p.x * std::cos(turn) - p.y * std::sin(turn), p.x * std::sin(turn) + p.y * std::cos(turn), p.z};
    }
    // The mesh has to be filled before the fans are made: they take the addresses of its surfaces,
    // looked up by the ids returned here.
    ids = build_pin_in_bore(make_pin(pin_facets, 1.0, pin_z0, pin_z1), block, mesh);
    table = std::make_unique<CylinderPairTable>(mesh);
    pin = std::make_unique<AngularEdgeFan>(&mesh.m_surfaces[static_cast<std::size_t>(ids.pin_mantle)],
                                           &mesh, table.get());
    // The bore's fan takes over the pin's frame, so both measure angles from the same zero
    // direction. Without that, equal angles in the two fans would not mean the same place around
    // the axis.
    bore = std::make_unique<AngularEdgeFan>(&mesh.m_surfaces[static_cast<std::size_t>(ids.bore)],
                                            &mesh, table.get(), pin->frame());
    bore->build();
    merger = std::make_unique<CoaxialFanMerger>(*pin, *bore, mesh, table.get());
  }
  // Finds an entry by its position at the time of the call. An insertion shifts the positions
  // behind it, so the tests fetch their nodes before a step and keep them, rather than asking
  // again by index.
  Node entry(int k, int i) { return std::next(merger->fan(k).entries().begin(), i); }
  int size(int k) { return static_cast<int>(merger->fan(k).entries().size()); }
  // Equal neighbouring angles pass; only a drop fails. Starting from -1 lets a first entry at
  // angle 0 through.
  bool ascending(int k) {
    double last = -1.0;
    for (const AngularEdgeFan::Entry& e : merger->fan(k).entries()) {
      if (e.raw_angle() < last) return false;
      last = e.raw_angle();
    }
    return true;
  }
};

TEST(CoaxialFanMerger, ValidWhenTheAxialRangesMeetWithin0001) {
  struct Case {
    std::string name;
    double pin_z1;
    double bore_z0;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"pin through the bore", 10.0, 2.0, true},
      {"0.0005 apart", 2.0, 2.0005, true},
      {"0.002 apart", 2.0, 2.002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bore is 6 long in each case, so only the gap between the pin's upper end and the bore's
    // lower end decides: 2.0005 - 2 = 0.0005 still counts as meeting, 0.002 does not.
    MergerRig rig(16, 16, 0.0, c.pin_z1, c.bore_z0, c.bore_z0 + 6.0);
    ASSERT_TRUE(rig.pin->is_valid());
    EXPECT_EQ(rig.merger->is_valid(), c.valid);
    // The answer must not depend on which fan comes first, nor on having a pair table.
    EXPECT_EQ(CoaxialFanMerger(*rig.bore, *rig.pin, rig.mesh, nullptr).is_valid(), c.valid);
    EXPECT_DOUBLE_EQ(rig.merger->arc_scale(), 1.5);
  }
  MergerRig rig(16, 16);
  // The entries are cleared on a copy of the bore's fan. A fan without entries makes the merger
  // invalid even though the axial ranges meet.
  AngularEdgeFan empty = *rig.bore;
  empty.entries().clear();
  EXPECT_FALSE(CoaxialFanMerger(*rig.pin, empty, rig.mesh, nullptr).is_valid());
  // The fan numbers are 0 for the pin and 1 for the bore; 2 must throw rather than return a fan.
  EXPECT_THROW(rig.merger->fan(2), std::out_of_range);
}

// The gap is measured around the circle. For 0.0005 and 6.2827 it is 0.0005 + (6.283185 - 6.2827),
// about 0.000985, which is within 0.001. With 6.2817 it is about 0.001985 and no segment results.
TEST(CoaxialFanMerger, EmitCoincidentPairsEntriesAtOneAngleAcrossTheSeam) {
  struct Case {
    std::string name;
    double pin_angle;
    double bore_angle;
    bool swapped;  // the pin's entry handed as fan 1's and the bore's as fan 0's
    int segments;
  };
  const std::vector<Case> cases = {
      {"same angle", 0.0, 0.0, false, 1},
      {"either side of the seam", 0.0005, 6.2827, false, 1},
      {"either side of the seam, the other way", 6.2827, 0.0005, false, 1},
      {"0.001 apart", 1.0, 1.001, false, 1},
      {"0.0015 apart", 1.0, 1.0015, false, 0},
      {"0.002 apart across the seam", 0.0005, 6.2817, false, 0},
      {"entries on the other fan's surface", 0.0, 0.0, true, 0},
  };
  // One rig serves all the cases, so each sets both angles anew and clears the segments. Only the
  // stored angles change; the generators stay where they are in the mesh.
  MergerRig rig(16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node p = rig.entry(0, 0);
    const Node q = rig.entry(1, 0);
    p->set_raw_angle(c.pin_angle);
    q->set_raw_angle(c.bore_angle);
    rig.segments.clear();
    // Equal angles are not enough: each entry must also lie on the surface of the fan it is passed
    // for, so the swapped pair yields nothing.
    if (c.swapped) {
      rig.merger->emit_coincident(rig.segments, q, p);
    } else {
      rig.merger->emit_coincident(rig.segments, p, q);
    }
    ASSERT_EQ(static_cast<int>(rig.segments.size()), c.segments);
    if (c.segments == 0) continue;
    // Side 0 holds the rungs beside the pin's generator, side 1 those beside the bore's.
    for (int side = 0; side < 2; ++side) {
      DequeHalfedge* h = (side == 0 ? p : q)->halfedge();
      for (int slot = 0; slot < 2; ++slot) {
        // Either neighbour of the generator in its face loop is accepted, which leaves open which
        // slot holds which rung.
        DequeHalfedge* s = rig.segments[0].halfedge(side, slot);
        EXPECT_TRUE(s == h->next || s == h->prev) << side << slot;
      }
    }
  }
}

TEST(CoaxialFanMerger, EntryAtAngleInsertsBeforeTheFirstEntryNotBelowIt) {
  // Pin entries every 22.5 degrees, bore entries every 30 degrees.
  struct Case {
    std::string name;
    int pin_entry;
    int position;  // of the new bore entry
  };
  const std::vector<Case> cases = {
      {"between two entries", 1, 1},
      {"past the last entry: the first comes next", 15, 12},
  };
  // Pin entry 1 is at 22.5 degrees, between the bore's 0 and 30, so the new entry gets position 1.
  // Pin entry 15 is at 337.5, beyond the bore's last entry at 330; no raw angle follows, so it
  // goes to the end, position 12.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergerRig rig(16, 12);
    const Node p = rig.entry(0, c.pin_entry);
    const std::optional<Node> made = rig.merger->entry_at_angle(p, 1);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(rig.size(1), 13);
    EXPECT_EQ(std::distance(rig.merger->fan(1).entries().begin(), *made), c.position);
    EXPECT_DOUBLE_EQ((*made)->raw_angle(), p->raw_angle());
    EXPECT_TRUE(rig.ascending(1));
    const DequeHalfedge* g = (*made)->halfedge();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->face->surface, rig.ids.bore);
    // Both ends must have the pin entry's angle, which shows that the new generator runs parallel
    // to the axis.
    EXPECT_NEAR(polar_angle(g->origin->position), p->raw_angle(), 1e-9);
    EXPECT_NEAR(polar_angle(g->target_vertex()->position), p->raw_angle(), 1e-9);
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
  }
}

TEST(CoaxialFanMerger, StepsProjectTheLaggingEntryUnlessTheLeadingOneIsMarked) {
  // Pin (fan 0) entries every 22.5 degrees, bore (fan 1) entries every 30 degrees.
  struct Case {
    std::string name;
    bool first_step_handler;
    int p;
    int q;
    bool mark_p;
    bool mark_q;
    StepKind kind;
    int grown_fan;  // -1: no projection
    int segments;
    bool first_after;
  };
  const std::vector<Case> cases = {
      {"fan 0 ahead", false, 2, 1, false, false, StepKind::FirstAhead, 0, 1, false},
      {"fan 0 ahead, its entry marked", false, 2, 1, true, false, StepKind::FirstAhead, -1, 0, false},
      {"fan 0 ahead, the projected entry marked", false, 2, 1, false, true, StepKind::FirstAhead, 0, 0, false},
      {"fan 1 ahead", false, 1, 1, false, false, StepKind::SecondAhead, 1, 1, false},
      {"fan 1 ahead, its entry marked", false, 1, 1, false, true, StepKind::SecondAhead, -1, 0, false},
      {"coincident", false, 0, 0, false, false, StepKind::Coincident, -1, 0, false},
      {"first step, fan 0 ahead", true, 2, 1, false, false, StepKind::FirstAhead, 0, 0, false},
      {"first step, fan 1 ahead", true, 1, 1, false, false, StepKind::SecondAhead, 1, 0, false},
      {"first step, fan 0 ahead and marked", true, 2, 1, true, false, StepKind::FirstAhead, -1, 0, true},
  };
  // Pin entry 2 at 45 degrees leads bore entry 1 at 30, so the bore's angle is cut into the pin.
  // Pin entry 1 at 22.5 lags behind the same bore entry, so the cut goes into the bore. A mark on
  // the leading entry stops the projection; a mark on the lagging one only stops the segment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergerRig rig(16, 12);
    const Node p = rig.entry(0, c.p);
    const Node q = rig.entry(1, c.q);
    if (c.mark_p) p->mark();
    if (c.mark_q) q->mark();
    EXPECT_EQ(rig.merger->classify_step(p, q), c.kind);
    const std::size_t halfedges = rig.mesh.m_halfedges.size();
    bool first = c.first_step_handler;
    // The flag is passed in so that the handler can clear it. It becomes false once a projection
    // is made and stays true when the leading entry is marked, while handle_step never sees it.
    const bool ok = c.first_step_handler ? rig.merger->handle_first_step(p, q, rig.segments, first)
                                         : rig.merger->handle_step(p, q, rig.segments);
    ASSERT_TRUE(ok);
    EXPECT_EQ(first, c.first_after);
    EXPECT_EQ(static_cast<int>(rig.segments.size()), c.segments);
    EXPECT_EQ(rig.size(0), c.grown_fan == 0 ? 17 : 16);
    EXPECT_EQ(rig.size(1), c.grown_fan == 1 ? 13 : 12);
    if (c.grown_fan < 0) {
      // Without a projection the mesh must gain no half-edges, so an edge cut but not entered in a
      // fan would show up here.
      EXPECT_EQ(rig.mesh.m_halfedges.size(), halfedges);
      continue;
    }
    // The new entry sits just before the leading entry, at the lagging entry's angle, on a
    // generator cut at that angle into the leading fan's surface.
    const Node leading = c.grown_fan == 0 ? p : q;
    const Node lagging = c.grown_fan == 0 ? q : p;
    // The nodes fetched before the step must still be usable after the insertion, since the new
    // entry is found as the neighbour of the leading one.
    const Node made = std::prev(leading);
    EXPECT_DOUBLE_EQ(made->raw_angle(), lagging->raw_angle());
    EXPECT_TRUE(made->halfedge()->generator);
    EXPECT_NEAR(polar_angle(made->halfedge()->origin->position), lagging->raw_angle(), 1e-9);
    EXPECT_EQ(made->halfedge()->face->surface,
              c.grown_fan == 0 ? rig.ids.pin_mantle : rig.ids.bore);
    EXPECT_TRUE(rig.ascending(c.grown_fan));
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
    if (c.segments == 1) {
      // The segment's side is the number of the fan that grew. The new generator and its next
      // half-edge lie in one face loop, so slot 0 must border the new generator's own face.
      EXPECT_EQ(rig.segments[0].halfedge(c.grown_fan, 0)->face, made->halfedge()->next->face);
    }
  }
}

TEST(CoaxialFanMerger, FirstStepEmitsACoincidentPairOnlyWhenBothWrappedAndUnmarked) {
  struct Case {
    std::string name;
    bool wrapped;
    bool mark_q;
    int segments;
  };
  const std::vector<Case> cases = {
      {"both wrapped", true, false, 1},
      {"not wrapped", false, false, 0},
      {"both wrapped, one marked", true, true, 0},
  };
  // The pair is at the same angle in every case, so only the flags decide. No projection is
  // needed, hence both fans keep 16 entries and the first-step flag stays true even when a segment
  // is emitted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergerRig rig(16, 16);
    const Node p = rig.entry(0, 0);
    const Node q = rig.entry(1, 0);
    p->set_wrapped(c.wrapped);
    q->set_wrapped(c.wrapped);
    if (c.mark_q) q->mark();
    bool first = true;
    ASSERT_TRUE(rig.merger->handle_first_step(p, q, rig.segments, first));
    EXPECT_TRUE(first);
    EXPECT_EQ(static_cast<int>(rig.segments.size()), c.segments);
    EXPECT_EQ(rig.size(0), 16);
    EXPECT_EQ(rig.size(1), 16);
  }
}

TEST(CoaxialFanMerger, AdvanceWrapsOnceAndNextAngleAddsTheTurn) {
  MergerRig rig(16, 16);
  AngularEdgeFan& fan = rig.merger->fan(0);
  const double step = kTwoPi / 16;
  EXPECT_NEAR(next_angle(fan, rig.entry(0, 3)), 4 * step, 1e-12);
  // After the last entry comes the first one again, counted as 0 plus a full turn, so the next
  // angle never falls back below the current one.
  EXPECT_NEAR(next_angle(fan, rig.entry(0, 15)), kTwoPi, 1e-12);

  Node s = rig.entry(0, 15);
  // The node is changed in place. Passing the end brings it to the first entry and sets that
  // entry's wrapped flag, which adds a turn to angle().
  advance_entry(fan, s);
  EXPECT_EQ(s, rig.entry(0, 0));
  EXPECT_TRUE(s->is_wrapped());
  EXPECT_NEAR(s->angle(), kTwoPi, 1e-12);
  EXPECT_NEAR(next_angle(fan, s), kTwoPi + step, 1e-12);
  advance_entry(fan, s);
  EXPECT_EQ(s, rig.entry(0, 1));
  // The second lap goes on marking the entries it reaches; entry 2 has not been reached yet and
  // stays unwrapped.
  EXPECT_TRUE(s->is_wrapped());
  EXPECT_FALSE(rig.entry(0, 2)->is_wrapped());
}

TEST(CoaxialFanMerger, SharesRungWithNeedsANonGeneratorCylinderEdgeBetweenThem) {
  MergerRig rig(16, 16);
  struct Case {
    std::string name;
    int fan_b;
    int entry_b;
    bool shares;
  };
  // Entries 0 and 15 are neighbours across the seam, so they share a facet just as 0 and 1 do.
  // Entries 0 and 2 have a generator between them, and the bore's generator belongs to another
  // surface although its angle is the same.
  const std::vector<Case> cases = {
      {"the pin's next generator", 0, 1, true},
      {"the pin's previous generator", 0, 15, true},
      {"the pin's generator two facets on", 0, 2, false},
      {"the bore's generator at the same angle", 1, 0, false},
  };
  const DequeHalfedge* a = rig.entry(0, 0)->halfedge();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shares_rung_with(*a, *rig.entry(c.fan_b, c.entry_b)->halfedge()), c.shares);
  }
  EXPECT_EQ(rig.merger->classify_step(rig.entry(0, 0), rig.entry(1, 0)), StepKind::Coincident);
}

TEST(CoaxialFanMerger, AlignToMovesOntoTheReferenceLineOrRestoresBothEnds) {
  struct Case {
    std::string name;
    double turn;      // of the block
    int pin_entry;    // the reference generator
    bool aligned;
  };
  // A facet spans 2pi / 16, about 0.393 rad, so pin entry 1 is far from bore entry 0 despite the
  // tiny turn of the block.
  const std::vector<Case> cases = {
      {"0.0002 rad off", 0.0002, 0, true},
      {"0.005 rad off: the bore's facets would leave their planes", 0.005, 0, false},
      {"a whole facet off", 0.0002, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergerRig rig(16, 16, 0.0, 10.0, 2.0, 8.0, c.turn);
    DequeHalfedge* h = rig.entry(0, c.pin_entry)->halfedge();
    DequeHalfedge* i = rig.entry(1, 0)->halfedge();
    // The positions are copied before the call because align_to moves the vertices themselves. A
    // refused move must give back exactly these values, so they are compared without a tolerance.
    const Vec3 origin = i->origin->position;
    const Vec3 target = i->target_vertex()->position;
    EXPECT_EQ(align_to(rig.mesh, *h, *i), c.aligned);
    if (c.aligned) {
      EXPECT_NEAR(polar_angle(i->origin->position), polar_angle(h->origin->position), 1e-12);
      EXPECT_NEAR(polar_angle(i->target_vertex()->position), polar_angle(h->origin->position), 1e-12);
      // The end moves around the axis, not along it: its height stays.
      EXPECT_NEAR(i->origin->position.z, origin.z, 1e-12);
    } else {
      EXPECT_EQ(i->origin->position, origin);
      EXPECT_EQ(i->target_vertex()->position, target);
    }
  }
}

TEST(CoaxialFanMerger, PrePassLinesUpNearlyCoincidentGeneratorsOnly) {
  struct Case {
    std::string name;
    double turn;
    bool aligned;
    int bent;  // bore generator whose upper end is turned 0.004 rad further, -1 none
  };
  const std::vector<Case> cases = {
      {"0.0002 rad apart", 0.0002, true, -1},
      {"0.02 rad apart", 0.02, false, -1},
      {"a bent generator is straightened onto its partner's line", 0.0002, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergerRig rig(16, 16, 0.0, 10.0, 2.0, 8.0, c.turn);
    ASSERT_EQ(rig.size(1), 16);
    if (c.bent >= 0) {
      DequeHalfedge* g = rig.entry(1, c.bent)->halfedge();
      // The bore runs from z = 2 to z = 8, so comparing with 5 finds the upper end whichever way
      // the half-edge points. That end is then 0.0002 + 0.004 = 0.0042 rad from the pin's line,
      // the lower one still 0.0002.
      DequeVertex* top = g->origin->position.z > 5.0 ? g->origin : g->target_vertex();
      const Vec3 p = top->position;
      top->position = Vec3{p.x * std::cos(0.004) - p.y * std::sin(0.004),
                           p.x * std::sin(0.004) + p.y * std::cos(0.004), p.z};
    }
    ASSERT_TRUE(rig.merger->resolve_near_coincident());
    // Generators are paired by index, which works because both fans have 16 entries and the turn
    // is much smaller than a facet. Where nothing is lined up, both ends must still be off by the
    // block's whole turn, so a partial move fails too.
    for (int k = 0; k < 16; ++k) {
      const DequeHalfedge* g = rig.entry(1, k)->halfedge();
      const double pin = polar_angle(rig.entry(0, k)->halfedge()->origin->position);
      EXPECT_NEAR(polar_angle(g->origin->position), c.aligned ? pin : pin + c.turn, 1e-9) << k;
      EXPECT_NEAR(polar_angle(g->target_vertex()->position), c.aligned ? pin : pin + c.turn, 1e-9)
          << k;
    }
    // No pairs may be left over, whether or not the generators were lined up.
    EXPECT_TRUE(rig.merger->coincident_pairs().empty());
    EXPECT_EQ(describe(check_deque_mesh(rig.mesh)), "");
  }
}

}  // namespace
