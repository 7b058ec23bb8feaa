// Seeds, contacts, boxes and reached paths of net terminals.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace {

using KestElectrics::CreepageTerminal;
using KestElectrics::PathPoint;
using KestElectrics::SurfacePoint;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using Vec3 = KestMath::Vec3Prototype<double>;

TEST(IsOpenEdge, FollowsTheAngleBetweenTheFaces) {
  // Half-edge k along +x in a face with normal +z; its twin's face gets the normal of the case.
  // (n x e) = +y, so the edge is convex when the other normal points to -y.
  struct Case {
    const char* name;
    Vec3 other;
    bool open;
  } cases[] = {
      {"coplanar", {0, 0, 1}, true},
      {"convex right angle", {0, -1, 0}, true},
      {"convex obtuse", Vec3{0, -1, -1}.normalized(), true},
      {"concave right angle", {0, 1, 0}, false},
      {"concave, normals leaning together", Vec3{0, 1, 0.5}.normalized(), true},
      {"folded back", {0, 0, -1}, false},
      {"convex but nearly folded back", Vec3{0, -1e-3, -1}.normalized(), false},
  };
  for (const Case& c : cases) {
    KestGeometry::kest_Vertex a, b;
    a.position = {0, 0, 0};
    b.position = {1, 0, 0};
    kest_Face f, g;
    f.normal = {0, 0, 1};
    g.normal = c.other;
    kest_Halfedge k, t;
    k.origin = &a;
    t.origin = &b;
    k.next = &t;
    t.next = &k;
    k.twin = &t;
    t.twin = &k;
    k.face = &f;
    t.face = &g;
    EXPECT_EQ(KestElectrics::is_open_edge(k), c.open) << c.name;
  }
}

// Unit cube of triangles; the faces of the top (z = 1) are conductive, the rest insulating.
struct CubeTerminalFixture : ::testing::Test {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  std::vector<int> top;

  void SetUp() override {
    for (kest_Face& f : mesh.m_faces) {
      const bool is_top = f.normal.z > 0.9;
      f.attribute = is_top ? 0 : 1;
      f.partner_key = is_top ? 0 : -1;
      if (is_top) top.push_back(f.id);
    }
    ASSERT_EQ(top.size(), 2u);
  }
  // Half-edges of the top faces: border ones (twin on a side face) and the diagonal.
  void split(std::set<int>& border, std::set<int>& border_twins, std::set<int>& diagonal) const {
    for (int f : top) {
      const kest_Halfedge* k = mesh.m_faces[std::size_t(f)].halfedge;
      for (int i = 0; i < 3; ++i, k = k->next) {
        if (k->twin->face->normal.z > 0.9) {
          diagonal.insert(k->id);
        } else {
          border.insert(k->id);
          border_twins.insert(k->twin->id);
        }
      }
    }
  }
  std::set<int> top_vertices() const {
    std::set<int> out;
    for (const auto& v : mesh.m_vertices)
      if (v.position.z > 0.5) out.insert(v.id);
    return out;
  }
};

TEST_F(CubeTerminalFixture, FaceSeedsOfAConductiveTop) {
  std::set<int> border, twins, diagonal;
  split(border, twins, diagonal);
  ASSERT_EQ(border.size(), 4u);
  ASSERT_EQ(diagonal.size(), 2u);

  CreepageTerminal t(0, -1, 2);
  const std::set<int> vertices = t.collect_face_seeds(mesh, top);
  EXPECT_EQ(vertices, top_vertices());
  EXPECT_EQ(t.seed_halfedges(), twins);
  // Border edges are convex; the flat diagonal counts once, under its smaller id.
  std::set<int> conductor = border;
  conductor.insert(*diagonal.begin());
  EXPECT_EQ(t.conductor_edges(), conductor);
  EXPECT_TRUE(t.net_contacts().empty());
  const auto& box = t.bounding_box();
  EXPECT_EQ((std::vector<double>{box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax}),
            (std::vector<double>{0, 1, 0, 1, 1, 1}));
}

TEST_F(CubeTerminalFixture, NeighbourOfAnotherNetIsAContactNotASeed) {
  mesh.m_faces[std::size_t(top[1])].partner_key = 1;
  std::set<int> border, twins, diagonal;
  split(border, twins, diagonal);
  CreepageTerminal t(0, -1, 2);
  t.collect_face_seeds(mesh, top);
  EXPECT_EQ(t.net_contacts(), diagonal);
  EXPECT_EQ(t.seed_halfedges(), twins);
  EXPECT_EQ(t.conductor_edges(), border);
}

TEST_F(CubeTerminalFixture, ElectricEdgeSeedsBothHalfEdgesAndEndVertices) {
  const kest_Halfedge& h = mesh.m_halfedges[5];
  CreepageTerminal t(3, -1, 2);
  const std::set<int> vertices = t.collect_edge_seeds(mesh, {h.id});
  EXPECT_EQ(vertices, (std::set<int>{h.origin->id, h.next->origin->id}));
  EXPECT_EQ(t.seed_halfedges(), (std::set<int>{h.id, h.twin->id}));
  KestMath::BoundingBox box;
  box.extend(h.origin->position);
  box.extend(h.next->origin->position);
  EXPECT_EQ(t.bounding_box(), box);
}

TEST(CreepageTerminal, ConstructionAndFlags) {
  struct Case {
    std::uint8_t flags;
    bool intermediate;
  } cases[] = {{2, false}, {3, false}, {4, true}, {6, true}, {7, true}};
  for (const Case& c : cases) {
    const CreepageTerminal t(5, -1, c.flags);
    EXPECT_EQ(t.is_intermediate(), c.intermediate) << int(c.flags);
    EXPECT_EQ(t.entity_index(), 5);
    EXPECT_EQ(t.element_index(), -1);
    EXPECT_EQ(t.best_distance(), std::numeric_limits<double>::max());
    EXPECT_EQ(t.best_index(), CreepageTerminal::kNoBest);
    EXPECT_EQ(t.best_path(), nullptr);
    EXPECT_EQ(t.bounding_box(), KestMath::BoundingBox());
  }
}

TEST(CreepageTerminal, BestReachedPathIsTheFirstStrictlyShortest) {
  const double inf = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    std::vector<double> distances;
    std::uint64_t best;
  } cases[] = {
      {"first", {3}, 0},
      {"shorter later", {3, 2, 5}, 1},
      {"equal keeps the earlier", {3, 2, 2}, 1},
      {"no distance", {inf}, CreepageTerminal::kNoBest},
      {"not a number", {std::nan(""), 4}, 1},
  };
  for (const Case& c : cases) {
    CreepageTerminal t(0, -1, 2);
    PathPoint link = PathPoint::root({});
    for (std::size_t i = 0; i < c.distances.size(); ++i) {
      t.add_reached_path(&link, {{double(i), 0, 0}, std::uint32_t(i)}, c.distances[i]);
    }
    EXPECT_EQ(t.best_index(), c.best) << c.name;
    ASSERT_EQ(t.reached_paths().size(), c.distances.size()) << c.name;
    const PathPoint& last = t.reached_paths().back();
    EXPECT_EQ(last.link, &link);
    EXPECT_FALSE(last.is_anchor);
    if (c.best != CreepageTerminal::kNoBest) {
      EXPECT_EQ(t.best_path(), &t.reached_paths()[c.best]) << c.name;
      EXPECT_EQ(t.best_distance(), c.distances[c.best]) << c.name;
    } else {
      EXPECT_EQ(t.best_path(), nullptr) << c.name;
    }
  }
}

// Path points of later fronts link to reached-path records; adding more must not move them.
TEST(CreepageTerminal, ReachedPathsKeepTheirAddresses) {
  CreepageTerminal t(0, -1, 4);
  t.add_reached_path(nullptr, {}, 5.0);
  const PathPoint* first = &t.reached_paths()[0];
  for (int i = 0; i < 5000; ++i) t.add_reached_path(first, {}, 6.0 + i);
  EXPECT_EQ(&t.reached_paths()[0], first);
  EXPECT_EQ(t.best_path(), first);
  EXPECT_EQ(t.reached_paths()[4999].link, first);
}

TEST(CreepageTerminal, ResetForgetsReachedPathsButKeepsSeeds) {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  CreepageTerminal t(0, -1, 2);
  t.collect_edge_seeds(mesh, {0});
  t.add_reached_path(nullptr, {}, 1.0);
  t.reset();
  EXPECT_TRUE(t.reached_paths().empty());
  EXPECT_EQ(t.best_path(), nullptr);
  EXPECT_EQ(t.best_distance(), std::numeric_limits<double>::max());
  EXPECT_EQ(t.best_index(), CreepageTerminal::kNoBest);
  EXPECT_EQ(t.seed_halfedges().size(), 2u);
}

}  // namespace
