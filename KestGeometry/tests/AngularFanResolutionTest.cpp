// Angular edge fans: dropping deleted entries, matching gaps against another fan, resolving
// against another fan and merging entries that lie too close together.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Loose faces of `sides` half-edges each, one per fan entry; entry i uses the first
// half-edge of face i.
struct FanMesh {
  DequeMesh mesh;
  std::vector<DequeHalfedge*> edges;

  // The faces share no vertices and their half-edges get no twins, so a test links the twins it
  // needs. The pointers in edges are taken while the mesh still grows, so they rely on added
  // elements staying where they are.
  explicit FanMesh(int faces, int sides = 4) {
    for (int i = 0; i < faces; ++i) {
      DequeFace* f = mesh.add_face(-1, 0, 0, Cylinder, -1);
      std::vector<DequeHalfedge*> loop;
      for (int k = 0; k < sides; ++k) {
        loop.push_back(mesh.add_halfedge());
        loop.back()->origin = mesh.add_vertex(i, k, 0);
        loop.back()->face = f;
      }
      // The modulo closes the loop: with 4 sides, half-edge 3 links back to half-edge 0.
      for (int k = 0; k < sides; ++k) DequeHalfedge::link_next(*loop[k], *loop[(k + 1) % sides]);
      f->first = loop.front();
      edges.push_back(loop.front());
    }
  }
};

struct Fan {
  // Declared before fan because the constructor hands fan its address. Its radius is what turns
  // the angle gaps of the cases into arc lengths.
  BrepSurfaceData surface;
  AngularEdgeFan fan;
  explicit Fan(double radius)
      : surface(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), radius)),
        fan(&surface, nullptr, nullptr, KestMath::Matrix4x4()) {}
  // Appends without sorting, so callers add their angles in ascending order.
  void add(double angle, DequeHalfedge* h = nullptr, bool marked = false) {
    fan.entries().emplace_back(h, angle, 0, marked);
  }
  std::vector<double> angles() const {
    std::vector<double> a;
    for (const AngularEdgeFan::Entry& e : fan.entries()) a.push_back(e.angle());
    return a;
  }
};

// Records each call and answers the codes given in order (then "nothing").
struct ScriptedResolver {
  // Each pair is (code, success). The code selects which entry goes, and a false success ends the
  // walk.
  std::vector<std::pair<int, bool>> answers;
  std::vector<std::pair<DequeHalfedge*, int>> calls;  // (half-edge, variant)
  // Runs with the index of the call, counted from 0, before the answer is returned, so a test can
  // change the mesh in the middle of a walk.
  std::function<void(std::size_t)> on_call;

  // The callback captures this, so the ScriptedResolver has to live until the walk is over.
  AngularEdgeFan::EdgeResolver get() {
    return [this](DequeHalfedge* h, DequeMesh&, int variant, std::uint8_t) {
      calls.emplace_back(h, variant);
      if (on_call) on_call(calls.size() - 1);
      // calls already contains the current call, so the first call reads answers[0]. Once the
      // answers run out, code 2 leaves both entries in place.
      return calls.size() <= answers.size() ? answers[calls.size() - 1]
                                            : std::pair<int, bool>{2, true};
    };
  }
};

AngularEdgeFan::Node nth(AngularEdgeFan& fan, int i) {
  return std::next(fan.entries().begin(), i);
}

TEST(AngularFanResolution, DropDeletedEntriesTakesTheReplacementOrDropsTheEntry) {
  FanMesh m(5);
  DequeHalfedge* twin_a = m.mesh.add_halfedge();
  DequeHalfedge* twin_b = m.mesh.add_halfedge();
  // Entry 1's edge was replaced by entry 0's: the entry goes. Entry 3's by entry 4's
  // half-edge's neighbour: it takes the replacement.
  DequeHalfedge* replacement = m.edges[4]->next;
  // A replacement is reached as twin->twin: the old neighbour's own twin is already the new
  // half-edge. Here it is the one entry 0 holds, so keeping entry 1 would list the same half-edge
  // twice.
  m.edges[1]->twin = twin_a;
  twin_a->twin = m.edges[0];
  m.edges[3]->twin = twin_b;
  twin_b->twin = replacement;
  m.mesh.m_deleted_halfedges = {m.edges[1]->id, m.edges[3]->id};
  Fan fan(1.0);
  for (int i = 0; i < 5; ++i) fan.add(0.5 * i, m.edges[i]);
  fan.fan.drop_deleted_entries(m.mesh);
  std::vector<DequeHalfedge*> left;
  for (const AngularEdgeFan::Entry& e : fan.fan.entries()) left.push_back(e.halfedge());
  EXPECT_EQ(left, (std::vector<DequeHalfedge*>{m.edges[0], m.edges[2], replacement, m.edges[4]}));

  // The first entry compares with the last one.
  FanMesh w(2);
  DequeHalfedge* t = w.mesh.add_halfedge();
  w.edges[0]->twin = t;
  // In a list of two the last entry is the one before the first. The replacement is its half-edge,
  // so entry 0 goes and only 3.0 remains.
  t->twin = w.edges[1];
  w.mesh.m_deleted_halfedges = {w.edges[0]->id};
  Fan wrap(1.0);
  wrap.add(0.1, w.edges[0]);
  wrap.add(3.0, w.edges[1]);
  wrap.fan.drop_deleted_entries(w.mesh);
  EXPECT_EQ(wrap.angles(), std::vector<double>{3.0});
}

// The code compares e, its successor f in fan A, and m, the entry of fan B that is nearest to
// both. If they have no such m in common, the code is 0.
TEST(AngularFanResolution, MatchEntryCodes) {
  struct Case {
    std::string name;
    std::vector<double> a;                          // fan A, radius 1; e is entry 0
    std::vector<std::pair<double, bool>> b;         // fan B: (angle, marked)
    int code;
  };
  // With no marks the distances decide: for m at 1.1, e at 1.0 is 0.1 away and f at 1.5 is 0.4
  // away, giving 1; for m at 1.4 it is the reverse, giving 2. A mark on m or on the entry after it
  // changes the rule: m at 1.4 with f at 1.45 then gives 0, although f is closer.
  const std::vector<Case> cases = {
      {"e and f map to different entries", {1.0, 2.0}, {{1.0, false}, {2.0, false}}, 0},
      {"e closer to m than f", {1.0, 1.5}, {{1.1, false}, {4.0, false}}, 1},
      {"f closer to m than e", {1.0, 1.5}, {{1.4, false}, {4.0, false}}, 2},
      {"next of m marked, f on m", {1.0, 1.5}, {{1.5 - 0.0005, false}, {4.0, true}}, 3},
      {"next of m marked, f before m", {1.0, 1.4}, {{1.45, false}, {4.0, true}}, 1},
      {"next of m marked, f beyond m", {1.0, 1.45}, {{1.4, false}, {4.0, true}}, 0},
      {"m marked, e on m", {1.0, 1.5}, {{1.0005, true}, {4.0, false}}, 4},
      {"m marked, m before e", {1.0, 1.5}, {{0.9, true}, {4.0, false}}, 2},
      {"m marked, m beyond e", {1.0, 1.5}, {{1.1, true}, {4.0, false}}, 0},
      {"empty other fan", {1.0, 1.5}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At radius 1 an angle equals its arc length, so the offsets in the table can be read as
    // either.
    Fan a(1.0);
    for (double x : c.a) a.add(x);
    Fan b(1.0);
    for (const auto& [x, marked] : c.b) b.add(x, nullptr, marked);
    EXPECT_EQ(a.fan.match_entry(a.fan.entries().begin(), b.fan), c.code);
  }
}

TEST(AngularFanResolution, ResolveAgainstRemovesResolvedEntries) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, bool>> answers;
    std::vector<double> left;  // angles of A afterwards
    bool result;
  };
  // A: 1.0, 1.5 (both map to B's 1.1), 3.0 (maps elsewhere); B: 1.1, 4.0.
  const std::vector<Case> cases = {
      {"code 0 removes the previous entry", {{0, true}}, {1.5, 3.0}, true},
      {"code 1 removes the entry itself", {{1, true}}, {1.0, 3.0}, true},
      {"another code keeps both", {{2, true}}, {1.0, 1.5, 3.0}, true},
      {"a failure stops the walk", {{0, false}}, {1.0, 1.5, 3.0}, false},
  };
  // 1.0 and 1.5 are 0.1 and 0.4 from 1.1, so they form the one pair to resolve. 3.0 is nearer to
  // 4.0 (1.0 away) than to 1.1 (1.9 away), so neither the pair before it nor the one round the
  // turn leads to a second call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanMesh m(3);
    Fan a(1.0);
    a.add(1.0, m.edges[0]);
    a.add(1.5, m.edges[1]);
    a.add(3.0, m.edges[2]);
    Fan b(1.0);
    b.add(1.1);
    b.add(4.0);
    ScriptedResolver resolver{c.answers, {}, {}};
    EXPECT_EQ(a.fan.resolve_against(b.fan, m.mesh, 0, resolver.get()), c.result);
    ASSERT_EQ(resolver.calls.size(), 1u);
    // The half-edge handed over is the one after the second entry's own in its face loop, not the
    // entry's half-edge itself.
    EXPECT_EQ(resolver.calls[0].first, m.edges[1]->next);
    EXPECT_EQ(resolver.calls[0].second, 1);  // match code 1
    EXPECT_EQ(a.angles(), c.left);
  }
}

TEST(AngularFanResolution, ResolveAgainstSkipsMarkedTriangleAndThirdFlagEntries) {
  FanMesh quads(2);
  FanMesh triangles(1, 3);
  Fan b(1.0);
  b.add(1.1);
  b.add(4.0);
  struct Case {
    std::string name;
    bool marked;
    bool third;
    bool triangle;
  };
  // Each case spoils one property of a pair that would otherwise be resolved, since 1.0 and 1.5
  // both map to 1.1. The scripted answer would remove 1.0, so an unwanted call would also show in
  // the angles.
  for (const Case& c : std::vector<Case>{{"marked", true, false, false},
                                         {"third flag before", false, true, false},
                                         {"triangle face", false, false, true}}) {
    SCOPED_TRACE(c.name);
    Fan a(1.0);
    a.add(1.0, quads.edges[0]);
    // This flag goes on the earlier entry of the pair, while the mark and the triangle belong to
    // the later one.
    a.fan.entries().back().set_third_flag(c.third);
    a.add(1.5, c.triangle ? triangles.edges[0] : quads.edges[1], c.marked);
    ScriptedResolver resolver{{{0, true}}, {}, {}};
    EXPECT_TRUE(a.fan.resolve_against(b.fan, quads.mesh, 0, resolver.get()));
    EXPECT_TRUE(resolver.calls.empty());
    EXPECT_EQ(a.angles(), (std::vector<double>{1.0, 1.5}));
  }
}

TEST(AngularFanResolution, MergeCloseEntriesUsesTheArcGapLimit) {
  // Radius 0.1: the limit is min(0.01, 0.02) = 0.01 of arc, i.e. 0.1 radians.
  struct Case {
    std::string name;
    double radius;
    double gap;  // radians after the first entry
    bool resolved;
  };
  // What counts is the arc, not the angle: 0.099 radians at radius 0.1 is 0.0099 of arc and
  // merges, while at radius 1 a gap of only 0.0201 radians is already too wide.
  const std::vector<Case> cases = {
      {"0.0099 of arc", 0.1, 0.099, true},
      {"0.0101 of arc", 0.1, 0.101, false},
      {"large radius caps at 0.02", 1.0, 0.0199, true},
      {"large radius, 0.0201 of arc", 1.0, 0.0201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanMesh m(3);
    Fan fan(c.radius);
    fan.add(1.0, m.edges[0]);
    fan.add(1.0 + c.gap, m.edges[1]);
    // Far from both others, also round the turn to 1.0 + 2 pi, so only the first pair can qualify.
    fan.add(4.0, m.edges[2]);
    ScriptedResolver resolver{{{1, true}}, {}, {}};
    EXPECT_TRUE(fan.fan.merge_close_entries(m.mesh, 0, resolver.get()));
    EXPECT_EQ(resolver.calls.size(), c.resolved ? 1u : 0u);
    if (c.resolved) {
      EXPECT_EQ(resolver.calls[0].first, m.edges[1]->next);
      EXPECT_EQ(fan.angles(), (std::vector<double>{1.0, 4.0}));
    } else {
      EXPECT_EQ(fan.angles().size(), 3u);
    }
  }
}

// Here a code 0 does not by itself remove the earlier entry r, as it does in resolve_against. r
// goes only if the resolver deleted its half-edge; otherwise the later entry s goes.
TEST(AngularFanResolution, MergeCloseEntriesCodesAndVariants) {
  // Radius 1: entries 0.0, 0.01, 0.5, 0.51 (gaps 0.01 below the 0.02 limit).
  struct Case {
    std::string name;
    std::vector<std::pair<int, bool>> answers;
    bool delete_first_on_call;  // the resolution deletes the first entry's half-edge
    std::vector<double> left;
    std::vector<int> variants;
    bool result;
  };
  const std::vector<Case> cases = {
      // First call: b = 0.49 <= d = DBL_MAX -> variant 1. Second call: d = 0.5 (the gap
      // before 0.5), b = 2 pi - 0.51 (round to the first entry) > d -> variant 0.
      {"code 1 twice", {{1, true}, {1, true}}, false, {0.0, 0.5}, {1, 0}, true},
      {"code 0 keeps r and drops s", {{0, true}, {0, true}}, false, {0.0, 0.5}, {1, 0}, true},
      {"code 0 with r deleted drops r", {{0, true}, {2, true}}, true, {0.01, 0.5, 0.51},
       {1, 0}, true},
      {"failure", {{1, false}}, false, {0.0, 0.01, 0.5, 0.51}, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanMesh m(4);
    DequeHalfedge* t = m.mesh.add_halfedge();
    m.edges[0]->twin = t;
    t->twin = m.edges[0]->next;  // replacement of a deleted first edge
    Fan fan(1.0);
    for (int i = 0; i < 4; ++i) fan.add(std::vector<double>{0.0, 0.01, 0.5, 0.51}[i], m.edges[i]);
    ScriptedResolver resolver{c.answers, {}, {}};
    if (c.delete_first_on_call) {
      // The deletion happens during the call, so the walk has to consult the deleted set after the
      // resolver returns, not before.
      resolver.on_call = [&](std::size_t call) {
        if (call == 0) m.mesh.m_deleted_halfedges.insert(m.edges[0]->id);
      };
    }
    // After a failure the list is left as it was and the pair 0.5, 0.51 is not tried, which is why
    // that case expects a single variant.
    EXPECT_EQ(fan.fan.merge_close_entries(m.mesh, 0, resolver.get()), c.result);
    std::vector<int> variants;
    for (const auto& call : resolver.calls) variants.push_back(call.second);
    EXPECT_EQ(variants, c.variants);
    EXPECT_EQ(fan.angles(), c.left);
  }
}

}  // namespace
