// Seeds, contacts, boxes and reached paths of net terminals.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace {

using KestElectrics::CreepageTerminal;
using KestElectrics::PathPoint;
using KestElectrics::SurfacePoint;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using Vec3 = KestMath::Vec3Prototype<double>;
constexpr double kPi = 3.141592653589793;

TEST(IsOpenEdge, FollowsTheAngleBetweenTheFaces) {
  // Half-edge k along +x in a face with normal +z; its twin's face gets the normal of the case.
  // (n x e) = +y, so the edge is convex when the other normal points to -y.
  struct Case {
    const char* name;
    Vec3 other;
    // The flags follow the dot product of the two normals and, at 0, the side the other face lies
    // on. At 0.447 (normals leaning together) even the concave edge is open; at 0 the convex right
    // angle is open and the concave one is not; at -0.707 the convex edge is still open, but close
    // to -1 it no longer is.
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
    // Two half-edges pointing at each other are no real face loop, but they let k's end be read as
    // k.next->origin, which gives k the direction +x.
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
  // googletest builds a new fixture for each test, so a test may edit attributes, nets or even the
  // links of this mesh without touching the others.
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  std::vector<int> top;

  void SetUp() override {
    for (kest_Face& f : mesh.m_faces) {
      const bool is_top = f.normal.z > 0.9;
      // Attribute 0 makes a face conductive, as `conductive` further down reads it; the partner
      // key carries the net, 0 on the top and -1 for none elsewhere.
      f.attribute = is_top ? 0 : 1;
      f.partner_key = is_top ? 0 : -1;
      if (is_top) top.push_back(f.id);
    }
    // The top square is two triangles. A failed assertion here also skips the test body, which
    // indexes top[0] and top[1].
    ASSERT_EQ(top.size(), 2u);
  }
  // Half-edges of the top faces: border ones (twin on a side face) and the diagonal.
  void split(std::set<int>& border, std::set<int>& border_twins, std::set<int>& diagonal) const {
    for (int f : top) {
      const kest_Halfedge* k = mesh.m_faces[std::size_t(f)].halfedge;
      for (int i = 0; i < 3; ++i, k = k->next) {
        // The twin of the diagonal lies on the other top triangle, so the diagonal is met once
        // from each side and gives two ids. Each triangle adds two border edges, four in all.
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

  // The arguments are the entity index, the element index and the flags; the value 4 is not set in
  // 2, so this terminal is not intermediate.
  CreepageTerminal t(0, -1, 2);
  const std::set<int> vertices = t.collect_face_seeds(mesh, top);
  EXPECT_EQ(vertices, top_vertices());
  // The seeds are the half-edges on the insulating side faces, not those on the conductor: a path
  // starts on the insulation next to the border.
  EXPECT_EQ(t.seed_halfedges(), twins);
  // Border edges are convex; the flat diagonal counts once, under its smaller id.
  std::set<int> conductor = border;
  // A std::set iterates in ascending order, so begin() is the smaller id of the pair.
  conductor.insert(*diagonal.begin());
  EXPECT_EQ(t.conductor_edges(), conductor);
  EXPECT_TRUE(t.net_contacts().empty());
  const auto& box = t.bounding_box();
  // Only the top's vertices extend the box, so it is flat: zmin and zmax are both 1.
  EXPECT_EQ((std::vector<double>{box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax}),
            (std::vector<double>{0, 1, 0, 1, 1, 1}));
}

TEST_F(CubeTerminalFixture, NeighbourOfAnotherNetIsAContactNotASeed) {
  // Now the diagonal separates net 0 from net 1. Both triangles are still handed to the terminal,
  // so both half-edges of the diagonal are expected as contacts, and the diagonal drops out of the
  // conductor edges.
  mesh.m_faces[std::size_t(top[1])].partner_key = 1;
  std::set<int> border, twins, diagonal;
  split(border, twins, diagonal);
  CreepageTerminal t(0, -1, 2);
  t.collect_face_seeds(mesh, top);
  EXPECT_EQ(t.net_contacts(), diagonal);
  EXPECT_EQ(t.seed_halfedges(), twins);
  EXPECT_EQ(t.conductor_edges(), border);
}

// A face loop that never comes back to its start (a broken mesh) must end the walk.
TEST_F(CubeTerminalFixture, LoopThatDoesNotCloseEndsTheWalk) {
  kest_Face& face = mesh.m_faces[std::size_t(top[0])];
  kest_Halfedge* other = nullptr;
  for (kest_Face& f : mesh.m_faces)
    if (f.normal.z < -0.9) other = f.halfedge;  // a bottom face: its loop never reaches the top
  ASSERT_NE(other, nullptr);
  // From the start half-edge the walk now enters a bottom triangle and circles there without
  // meeting its start again. A walk that stops only on returning to the start would hang this test
  // rather than fail it.
  face.halfedge->next = other;
  CreepageTerminal t(0, -1, 2);
  const std::set<int> vertices = t.collect_face_seeds(mesh, {top[0]});
  EXPECT_FALSE(vertices.empty());
}

TEST_F(CubeTerminalFixture, ElectricEdgeSeedsBothHalfEdgesAndEndVertices) {
  const kest_Halfedge& h = mesh.m_halfedges[5];
  CreepageTerminal t(3, -1, 2);
  const std::set<int> vertices = t.collect_edge_seeds(mesh, {h.id});
  // The end vertex of a half-edge is the origin of the next one in its loop.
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
    // Intermediate is the bit of value 4: 2 (010) and 3 (011) lack it, while 4 (100), 6 (110) and
    // 7 (111) have it, whatever the lower bits are.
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
  // This is the largest finite double, the same value best_distance() starts from. A path of that
  // length is not strictly shorter, so it is stored but does not become the best.
  const double inf = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    std::vector<double> distances;
    // Index of the expected best path. For 3, 2, 2 the second path wins by 2 < 3 and the third
    // fails 2 < 2, so the index stays 1. Comparisons with a NaN are false, so a NaN in front must
    // not block the 4 behind it.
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
    // The records keep a pointer to this point and do not own it, so it has to outlive the checks
    // on `link` below.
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
  // The lengths rise from 6.0, so the first path of 5.0 stays the best. Thousands of additions
  // would force a contiguous array to reallocate and leave `first` dangling, which the address
  // comparison below would show.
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
  // Half-edge 0 and its twin. The seeds come from the mesh and not from a run, so a reset must
  // leave them in place.
  EXPECT_EQ(t.seed_halfedges().size(), 2u);
}

}  // namespace

namespace {

using KestElectrics::CreepageVertex;
using KestElectrics::RingSector;
using KestElectrics::SeedRange;
using KestElectrics::VertexRing;

bool conductive(const kest_Face& f) { return f.attribute <= 0; }

// Start angles of the sectors where the conductor begins (r) and the insulation begins (q).
std::pair<double, double> transition_angles(const VertexRing& ring) {
  double q = 0.0, r = 0.0;
  for (const RingSector& s : ring.sectors) {
    const bool a = conductive(*s.half_edge->face);
    const bool b = conductive(*s.half_edge->twin->face);
    // The face of a sector's half-edge lies on one side of its start edge and the twin's face on
    // the other, so a change between them marks a border. The last match wins and an angle without
    // a match stays 0; the corners used here have one border of each kind.
    if (a && !b) r = s.start_angle;
    if (!a && b) q = s.start_angle;
  }
  return {q, r};
}

TEST_F(CubeTerminalFixture, TopCornerIsASeedVertexAndAnApex) {
  int corner = -1;
  for (const auto& v : mesh.m_vertices)
    if (v.position == Vec3{1, 1, 1}) corner = v.id;
  const CreepageVertex vertex(mesh, corner, {});
  CreepageTerminal t(0, -1, 2);
  t.add_vertex_seeds(mesh, vertex);
  const auto [q, r] = transition_angles(vertex.primary_ring());
  ASSERT_EQ(t.seed_vertices().count(corner), 1u);
  // The range runs over the insulation, from where it begins (q) to where the conductor begins
  // (r). The two -1 are the places that a pin fills with its surface and face.
  EXPECT_EQ(t.seed_vertices().at(corner), (SeedRange{-1, -1, q, r}));
  // Both angles start at 0 in the helper, so equal values would mean that it found no border and
  // the comparison above proved nothing.
  EXPECT_NE(q, r);
  EXPECT_EQ(t.apex_vertices().count(corner), 1u);
  EXPECT_TRUE(t.pin_vertices().empty());
  // An existing entry is kept.
  t.add_seed_vertex(corner, SeedRange{-1, -1, 0, 9});
  EXPECT_EQ(t.seed_vertices().at(corner), (SeedRange{-1, -1, q, r}));
}

// Faceted cylinder standing on its bottom cap; the mantle is the conductor.
struct PinFixture : ::testing::Test {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_faceted_cylinder(16, KestGeometryTest::FaceStyle::Polygons);
  int rim = -1;
  int mantle_surface = -1;
  int bottom_cap = -1;

  void SetUp() override {
    for (kest_Face& f : mesh.m_faces) {
      const bool mantle = f.type == KestGeometry::Cylinder;
      f.attribute = mantle ? 0 : 1;
      f.partner_key = mantle ? 0 : -1;
      if (mantle) mantle_surface = f.surface;
      // The mantle's normals are horizontal and the top cap's points up, so just the bottom cap
      // passes.
      if (f.normal.z < -0.9) bottom_cap = f.id;
    }
    for (const auto& v : mesh.m_vertices)
      if (std::fabs(v.position.z) < 1e-9 && rim < 0) rim = v.id;
    ASSERT_GE(mantle_surface, 0);
    ASSERT_GE(bottom_cap, 0);
    ASSERT_GE(rim, 0);
  }
};

TEST_F(PinFixture, PinAcrossAnInsulatingFaceAndTiltedPinAsSeed) {
  struct Case {
    const char* name;
    double tilt_degrees;
    bool pin;
  } cases[] = {{"upright", 0.0, true}, {"tilted 5 degrees", 5.0, true}, {"tilted 10 degrees", 10.0, false}};
  for (const Case& c : cases) {
    const double a = c.tilt_degrees * kPi / 180.0;
    // Only the axis stored with the surface is tilted; the facets stay upright. The ring angles
    // are thus the same in the three cases, and the angle between axis and cap normal alone
    // decides: its cosine is 0.9962 at 5 degrees, still a pin, and 0.9848 at 10 degrees, a seed
    // vertex.
    mesh.m_surfaces[std::size_t(mantle_surface)].axis = Vec3{std::sin(a), 0.0, std::cos(a)};
    const CreepageVertex vertex(mesh, rim, {});
    CreepageTerminal t(0, -1, 2);
    t.add_vertex_seeds(mesh, vertex);
    if (c.pin) {
      ASSERT_EQ(t.pin_vertices().count(rim), 1u) << c.name;
      EXPECT_EQ(t.pin_vertices().at(rim), (SeedRange{mantle_surface, bottom_cap, 0, 0})) << c.name;
      EXPECT_TRUE(t.seed_vertices().empty()) << c.name;
    } else {
      EXPECT_TRUE(t.pin_vertices().empty()) << c.name;
      const auto [q, r] = transition_angles(vertex.primary_ring());
      ASSERT_EQ(t.seed_vertices().count(rim), 1u) << c.name;
      EXPECT_EQ(t.seed_vertices().at(rim), (SeedRange{-1, -1, q, r})) << c.name;
    }
    // The rim corner of a cylinder on its cap is convex, below a full turn: an apex either way.
    EXPECT_EQ(t.apex_vertices().count(rim), 1u) << c.name;
  }
}

TEST(CoincidentVertexSeed, RangeBetweenContactAndFreeFaces) {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box_on_plate();
  int plate_corner = -1, contact_corner = -1;
  for (const auto& v : mesh.m_vertices) {
    // Plate and box each have a vertex of their own at (3, 3, 1), so the position alone is
    // ambiguous and the part of an adjacent face picks the plate's.
    const kest_Face* f = v.halfedge->face;
    if (v.position == Vec3{0, 0, 0}) plate_corner = v.id;
    // The plate's vertex at a corner of the contact region.
    if (v.position == Vec3{3, 3, 1} && f->part == 0) contact_corner = v.id;
  }
  ASSERT_GE(plate_corner, 0);
  ASSERT_GE(contact_corner, 0);

  CreepageTerminal t(0, -1, 2);
  t.add_coincident_vertex_seed(CreepageVertex(mesh, plate_corner, {}));
  EXPECT_TRUE(t.seed_vertices().empty());  // no face with partner around it

  const CreepageVertex vertex(mesh, contact_corner, {});
  t.add_coincident_vertex_seed(vertex);
  double lo = 0, hi = 0;
  for (const RingSector& s : vertex.primary_ring().sectors) {
    const bool a = s.half_edge->face->has_partner();
    const bool b = s.half_edge->twin->face->has_partner();
    // The same search as in `transition_angles`, with contact in place of conduction: hi is where
    // the contact faces begin and lo where the free ones begin, so lo to hi spans the free faces.
    if (a && !b) hi = s.start_angle;
    if (!a && b) lo = s.start_angle;
  }
  ASSERT_EQ(t.seed_vertices().count(contact_corner), 1u);
  EXPECT_EQ(t.seed_vertices().at(contact_corner), (SeedRange{-1, -1, lo, hi}));
  EXPECT_NE(lo, hi);

  // Both transitions on cylinders add nothing.
  for (auto& f : mesh.m_faces) f.type = KestGeometry::Cylinder;
  // A new terminal, because `t` already holds an entry for this corner and could not show that
  // nothing is added.
  CreepageTerminal cylinders(0, -1, 2);
  cylinders.add_coincident_vertex_seed(CreepageVertex(mesh, contact_corner, {}));
  EXPECT_TRUE(cylinders.seed_vertices().empty());
}

}  // namespace
