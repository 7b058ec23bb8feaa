// The kept outer loops of the planar contact search: an answer stays until an edit is logged
// over the loop, and a search over many bodies answers with kept loops as it does without.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContactDetection.h"
#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kTop = 1;  // the top face of a box built by make_polygon_box

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A 2 x 2 x 1 box, the log of its edits and the cache of outer loops over them.
struct CachedBox {
  DequeMesh mesh;
  TouchLog edits;
  OuterLoopCache cache{edits};
  DequeFace& top = built(mesh).m_faces[kTop];

  static DequeMesh& built(DequeMesh& mesh) {
    build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(2, 2, 1))}}, mesh);
    return mesh;
  }
};

TEST(OuterLoopCache, KeepsAnAnswerUntilAnEditIsLoggedOverTheLoop) {
  const double inf = std::numeric_limits<double>::infinity();
  enum class Edit { None, Logged, FirstMoved };
  struct Case {
    const char* name;
    Edit edit;
    Vec3 low, high;  // the logged box
    bool everywhere;
    bool measured_again;
  };
  // The top face spans x, y in [0, 2] at z = 1; its corner (2, 2, 1) is raised to z = 1.5.
  const std::vector<Case> cases = {
      {"nothing logged: the answer is kept as it was", Edit::None, {}, {}, false, false},
      {"an edit over the corner", Edit::Logged, Vec3(1.9, 1.9, 0.9), Vec3(2.1, 2.1, 1.6), false,
       true},
      {"an edit within reach of the loop", Edit::Logged, Vec3(2.05, 0, 0), Vec3(3, 1, 1), false,
       true},
      {"an edit beyond reach of the loop", Edit::Logged, Vec3(2.5, 0, 0), Vec3(3, 1, 1), false,
       false},
      {"an edit anywhere", Edit::Logged, {}, {}, true, true},
      {"an edit without bounds", Edit::Logged, Vec3(0, 0, 0), Vec3(inf, 1, 1), false, true},
      {"the loop starting elsewhere", Edit::FirstMoved, {}, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedBox box;
    auto& [mesh, edits, cache, top] = box;
    const OuterLoopCache::Loop before = cache.outer_loop(top);
    ASSERT_TRUE(before.any);
    EXPECT_TRUE(same(before.low, Vec3(0, 0, 1)));
    EXPECT_TRUE(same(before.high, Vec3(2, 2, 1)));
    EXPECT_GT(before.normal.z, 0.0);
    EXPECT_EQ(cache.measured, 1u);
    // A second read with nothing changed is kept.
    cache.outer_loop(top);
    EXPECT_EQ(cache.kept, 1u);

    for (DequeVertex& v : mesh.m_vertices) {
      if (v.position.x == 2 && v.position.y == 2 && v.position.z == 1) v.position.z = 1.5;
    }
    if (c.edit == Edit::Logged) {
      if (c.everywhere) {
        edits.add_everywhere();
      } else {
        edits.add(c.low, c.high);
      }
    } else if (c.edit == Edit::FirstMoved) {
      top.first = top.first->next;
    }
    const OuterLoopCache::Loop after = cache.outer_loop(top);
    EXPECT_EQ(cache.measured, c.measured_again ? 2u : 1u);
    EXPECT_EQ(same(after.high, Vec3(2, 2, 1.5)), c.measured_again);
    EXPECT_EQ(same(after.normal, before.normal), !c.measured_again);
    // Measured again, it is kept from then on.
    cache.outer_loop(top);
    EXPECT_EQ(cache.measured, c.measured_again ? 2u : 1u);
  }
}

// A long log is read in blocks: an edit over the loop is found wherever it stands among edits
// beyond reach, in a full block or after the last one, and a read begun within a block reads on.
TEST(OuterLoopCache, FindsAnEditOverTheLoopAmongManyBeyondReach) {
  const double inf = std::numeric_limits<double>::infinity();
  enum class Kind { Over, Everywhere, Unbounded };
  struct Case {
    const char* name;
    int before;      // edits beyond reach logged before the second read
    int at;          // the place of the edit below among the later ones; -1 none
    Kind kind;
    bool both_sides;  // the edits beyond reach lie on both sides of the loop, not on one
    bool measured_again;
  };
  const std::vector<Case> cases = {
      {"none over the loop", 0, -1, Kind::Over, false, false},
      {"none over the loop, blocks spanning it", 0, -1, Kind::Over, true, false},
      {"over it first in a block", 0, 0, Kind::Over, false, true},
      {"over it last in the first block", 0, 31, Kind::Over, false, true},
      {"over it within the second block", 0, 40, Kind::Over, false, true},
      {"over it after the last full block", 0, 97, Kind::Over, false, true},
      {"over it, blocks spanning the loop", 0, 50, Kind::Over, true, true},
      {"everywhere within a block", 0, 50, Kind::Everywhere, false, true},
      {"unbounded within a block", 0, 70, Kind::Unbounded, false, true},
      {"read begun within a block, none over the loop", 5, -1, Kind::Over, false, false},
      {"read begun within a block, over it in the same block", 5, 3, Kind::Over, false, true},
      {"read begun within a block, over it in a later block", 5, 60, Kind::Over, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedBox box;
    auto& [mesh, edits, cache, top] = box;
    int far = 0;
    const auto log_far = [&]() {
      const double x = c.both_sides && far % 2 == 1 ? -4.0 : 5.0;
      edits.add(Vec3(x, 0, 0), Vec3(x + 1, 1, 1));
      ++far;
    };
    for (int k = 0; k < c.before; ++k) log_far();
    cache.outer_loop(top);
    ASSERT_EQ(cache.measured, 1u);
    for (int k = 0; k < 100; ++k) {
      if (k != c.at) {
        log_far();
      } else if (c.kind == Kind::Everywhere) {
        edits.add_everywhere();
      } else if (c.kind == Kind::Unbounded) {
        edits.add(Vec3(5, 0, 0), Vec3(inf, 1, 1));
      } else {
        edits.add(Vec3(1.9, 1.9, 0.9), Vec3(2.1, 2.1, 1.1));
      }
    }
    cache.outer_loop(top);
    EXPECT_EQ(cache.measured, c.measured_again ? 2u : 1u);
    // Read up to the end: nothing more to find until the next edit.
    cache.outer_loop(top);
    EXPECT_EQ(cache.measured, c.measured_again ? 2u : 1u);
  }
}

// The walk that measures the box and the normal together answers bit for bit as the box walk
// and loop_normal each do alone.
TEST(OuterLoopCache, MeasuresAsTheBoxWalkAndTheLoopNormal) {
  enum class Shape { Box, TiltedPrism, Sliver, Open, NoOrigin };
  const std::vector<std::pair<const char*, Shape>> cases = {
      {"a box's top", Shape::Box},
      {"a toothed prism's top, tilted off the axes", Shape::TiltedPrism},
      {"a sliver whose Newell sum vanishes", Shape::Sliver},
      {"a loop that does not close", Shape::Open},
      {"a loop with an edge without its origin", Shape::NoOrigin},
  };
  for (const auto& [name, shape] : cases) {
    SCOPED_TRACE(name);
    DequeMesh mesh;
    if (shape == Shape::TiltedPrism) {
      build_contact_mesh({{make_polygon_prism(40, 3.3, 0.7, -1.1, 0.0, 1.0, 0.3, 0.8)}}, mesh);
      const double c = std::cos(0.37), s = std::sin(0.37);
      for (DequeVertex& v : mesh.m_vertices) {
        const Vec3 p = v.position;
        v.position = Vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z + 1e3);
      }
    } else if (shape == Shape::Sliver) {
      build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1e-6, 1e-6, 1e-6))}}, mesh);
    } else {
      build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(2, 3, 1))}}, mesh);
    }
    DequeFace& top = mesh.m_faces[kTop];
    if (shape == Shape::Open) top.first->prev->next = nullptr;
    if (shape == Shape::NoOrigin) top.first->next->next->origin = nullptr;
    TouchLog edits;
    OuterLoopCache cache(edits);
    const OuterLoopCache::Loop loop = cache.outer_loop(top);
    Vec3 low, high;
    const bool any = outer_loop_space_box(top, low, high);
    ASSERT_EQ(loop.any, any);
    EXPECT_TRUE(same(loop.low, low));
    EXPECT_TRUE(same(loop.high, high));
    if (shape == Shape::Open) {
      top.first->prev->next = top.first;  // loop_normal walks a closed loop only
      continue;
    }
    const Vec3 n = loop_normal(*top.first);
    EXPECT_TRUE(same(loop.normal, n)) << loop.normal.x << ' ' << loop.normal.y << ' '
                                      << loop.normal.z << " / " << n.x << ' ' << n.y << ' ' << n.z;
  }
}

TEST(OuterLoopCache, LoopsWithoutABoundAreMeasuredEveryTime) {
  CachedBox box;
  auto& [mesh, edits, cache, top] = box;
  // An open loop, and a loop with a vertex at infinity.
  DequeHalfedge* cut = top.first->prev;
  DequeHalfedge* closing = cut->next;
  cut->next = nullptr;
  cache.outer_loop(top);
  cache.outer_loop(top);
  EXPECT_EQ(cache.measured, 2u);
  cut->next = closing;
  DequeFace& bottom = mesh.m_faces[0];
  bottom.first->origin->position.x = std::numeric_limits<double>::infinity();
  cache.outer_loop(bottom);
  cache.outer_loop(bottom);
  EXPECT_EQ(cache.measured, 4u);
  EXPECT_EQ(cache.kept, 0u);
}

// ---------------------------------------------------------------------------------------
// The contact search over a plate with bodies on both sides

// A 12 x 12 plate with a 4 x 4 grid of boxes on it, some of them overhanging its edge, a box
// on each of those, a row of boxes under it and boxes beside it; every fifth body a conductor.
struct ManyBodies {
  DequeMesh mesh;
  KestMesh session{80};

  ManyBodies() {
    std::vector<ContactBody> bodies;
    // Met first, far beside the plate's +x side: that side is measured before the imprints.
    bodies.push_back({make_polygon_box(Vec3(6, 20, 0), Vec3(7, 21, 1)), 100});
    bodies.push_back({make_polygon_box(Vec3(-6, -6, 0), Vec3(6, 6, 1)), 100});
    // Over the plate's +x edge, its corner next to the plate's: the snap moves one of them.
    bodies.push_back({make_polygon_box(Vec3(5, 3.9996, 1), Vec3(6.0004, 5, 2)), 100});
    bodies.push_back({make_polygon_box(Vec3(5.5, -6.0003, 1), Vec3(6.0003, -5.5, 2)), 100});
    // Beside the plate's +x side.
    bodies.push_back({make_polygon_box(Vec3(6, -2, 0), Vec3(7, 2, 1)), 100});
    auto add = [&](const Vec3& low, const Vec3& high) {
      const int cti = bodies.size() % 5 == 0 ? 0 : 100;
      bodies.push_back({make_polygon_box(low, high), cti});
    };
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double x = -6.5 + 3.0 * i + (j == 0 ? 0.0 : 0.8);
        const double y = -5.5 + 3.0 * j;
        add(Vec3(x, y, 1), Vec3(x + 2, y + 2, 2));
      }
    }
    for (int i = 0; i < 4; ++i) {
      const double x = -5.5 + 3.0 * i;
      add(Vec3(x + 0.5, -5, 2), Vec3(x + 1.5, -4, 3));
      add(Vec3(x, -3, -1), Vec3(x + 2.5, 3, 0));
    }
    build_contact_mesh(bodies, mesh);
    session.m_components.resize(bodies.size());
  }

  int detect(PlanarContactChecks& checks) {
    const ContactPairTable table(mesh, session);
    SeamEdgeSet seams(mesh);
    return detect_planar_face_contacts(mesh, seams, nullptr, table, {}, &session.m_components,
                                       &checks);
  }

  // Every live face with its surface, partner and loops, every vertex position, and the
  // related components.
  std::string fingerprint() const {
    std::ostringstream out;
    out.precision(17);
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f)) continue;
      out << 'f' << f.id << ' ' << f.surface_type << ' ' << f.surface << ' ' << f.partner << ':';
      for (const int h : loop_ids(f.first)) out << ' ' << h;
      for (const DequeHalfedge* hole : f.inner_loops) {
        out << " |";
        for (const int h : loop_ids(hole)) out << ' ' << h;
      }
      out << '\n';
    }
    for (const DequeVertex& v : mesh.m_vertices) {
      out << 'v' << v.position.x << ' ' << v.position.y << ' ' << v.position.z << '\n';
    }
    for (const KestComponent& c : session.m_components) {
      out << 'c';
      for (const int r : c.related_components) out << ' ' << r;
      out << '\n';
    }
    return out.str();
  }
};

TEST(PlanarContactSearch, KeptOuterLoopsAnswerAsMeasuredOnes) {
  ManyBodies measured_every_time;
  PlanarContactChecks plain;
  plain.keep_outer_loops = false;
  ASSERT_EQ(measured_every_time.detect(plain), 0);
  EXPECT_EQ(plain.kept, 0u);

  ManyBodies kept;
  PlanarContactChecks checked;
  checked.check_kept_loops = true;
  ASSERT_EQ(kept.detect(checked), 0);
  EXPECT_EQ(checked.differences, 0u);
  // The search met the same faces again after imprints elsewhere.
  EXPECT_GT(checked.kept, checked.measured);
  EXPECT_EQ(kept.fingerprint(), measured_every_time.fingerprint());
  // The imprints happened: the plate's top met boxes and partners were made.
  EXPECT_FALSE(kept.session.m_components[1].related_components.empty());
  EXPECT_TRUE(check_deque_mesh(kept.mesh).empty()) << describe(check_deque_mesh(kept.mesh));
}

}  // namespace
