// Joining the close end points of a pin and its bore.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderEndAlignment.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/GeneratorSeamGraph.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kFacets = 16;

// A 16-facet pin (r = 1, z 2 + lift..10, turned by `turn` about the axis) in a 16-facet
// bore (r = 1, z 2..8). With `split`, the faces of both cylinders with y < 0 move onto a copy of
// their surface record, so that each cylinder ends in generators at its seam.
struct PinEnds {
  DequeMesh mesh;
  PinInBore ids;
  int pin_half = -1;
  int bore_half = -1;

  PinEnds(double turn, bool split, double lift = 0.0) {
    LoopSolid pin = make_pin(kFacets, 1.0, 2.0 + lift, 10.0);
    for (Vec3& p : pin.points) {
      p = Vec3(p.x * std::cos(turn) - p.y * std::sin(turn),
               p.x * std::sin(turn) + p.y * std::cos(turn), p.z);
    }
    ids = build_pin_in_bore(pin, make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
    if (split) {
      pin_half = split_surface(ids.pin_mantle);
      bore_half = split_surface(ids.bore);
    }
  }

  int split_surface(int index) {
    const int copy = mesh.add_surface_copy(mesh.m_surfaces[static_cast<std::size_t>(index)]);
    BrepSurfaceData& from = mesh.m_surfaces[static_cast<std::size_t>(index)];
    BrepSurfaceData& to = mesh.m_surfaces[static_cast<std::size_t>(copy)];
    to.faces.clear();
    for (int f : std::set<int>(from.faces)) {
      DequeFace& face = mesh.m_faces[static_cast<std::size_t>(f)];
      if (face.normal.y >= 0.0) continue;
      from.faces.erase(f);
      to.faces.insert(f);
      face.surface = copy;
    }
    return copy;
  }
  const BrepSurfaceData& surface(int index) const {
    return mesh.m_surfaces[static_cast<std::size_t>(index)];
  }
  std::vector<Vec3> positions() const {
    std::vector<Vec3> out;
    for (const DequeVertex& v : mesh.m_vertices) out.push_back(v.position);
    return out;
  }
};

std::vector<int> vertex_ids(const CylinderBoundary& b) {
  std::vector<int> ids;
  for (const CylinderBoundary::Record& r : b.boundary_vertices) ids.push_back(r.vertex->id);
  return ids;
}

TEST(CylinderBoundary, EndsOfTheSeamGeneratorsOnly) {
  PinEnds whole(0.0, false);
  EXPECT_TRUE(
      CylinderBoundary(whole.surface(whole.ids.pin_mantle), whole.mesh).boundary_vertices.empty());

  PinEnds split(0.0, true);
  const CylinderBoundary pin(split.surface(split.ids.pin_mantle), split.mesh);
  // Both rims at the angles 0 and pi, sorted by id, each once.
  ASSERT_EQ(pin.boundary_vertices.size(), 4u);
  std::vector<int> ids = vertex_ids(pin);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (const CylinderBoundary::Record& r : pin.boundary_vertices) {
    EXPECT_NEAR(std::abs(r.vertex->position.x), 1.0, 1e-9);
    EXPECT_NEAR(r.vertex->position.y, 0.0, 1e-9);
    EXPECT_TRUE(r.halfedge->generator);
  }
  EXPECT_EQ(pin.equal_neighbours, std::set<int>{split.pin_half});

  const auto [nearest, distance] = nearest_boundary_vertex(pin, Vec3(1.0, 0.0, 2.5));
  EXPECT_NEAR(distance, 0.5, 1e-12);
  EXPECT_NEAR(nearest->vertex->position.z, 2.0, 1e-12);
}

// A whole ring of quads has no boundary points; split by diagonals, as a tessellator leaves
// it, every rim vertex ends a generator beside a diagonal (a sharp turn within the surface)
// and is one, its record naming a generator of the ring.
TEST(CylinderBoundary, TessellatedWholeRingHasEveryRimVertex) {
  struct Case {
    std::string name;
    int facets;
  };
  const Case cases[] = {{"TwelveFacets", 12}, {"SixteenFacets", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopSolid pin = make_pin(c.facets, 1.0, 2.0, 10.0);
    split_quads(pin, kRingMantle);
    DequeMesh mesh;
    const PinInBore ids = build_pin_in_bore(pin, make_bored_block(16, 1.0, 2.0, 8.0), mesh);
    const CylinderBoundary b(mesh.m_surfaces[static_cast<std::size_t>(ids.pin_mantle)], mesh);
    ASSERT_EQ(b.boundary_vertices.size(), 2u * static_cast<std::size_t>(c.facets));
    const std::vector<int> v = vertex_ids(b);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(std::set<int>(v.begin(), v.end()).size(), v.size());
    for (const CylinderBoundary::Record& r : b.boundary_vertices) {
      const double z = r.vertex->position.z;
      EXPECT_TRUE(std::abs(z - 2.0) < 1e-12 || std::abs(z - 10.0) < 1e-12) << z;
      EXPECT_TRUE(r.halfedge->generator);
      EXPECT_EQ(r.halfedge->face->surface, ids.pin_mantle);
    }
    EXPECT_TRUE(b.equal_neighbours.empty());
  }
}

struct AlignCase {
  std::string name;
  double turn;        // of the pin: its rim vertices lie turn (in arc) from the bore's
  bool split_bore;    // without, the bore has no boundary vertices
  bool pre_recorded;  // both end points were joined before
  int joined_pairs;   // of vertices, each recorded in both orders
  double lift = 0.0;  // of the pin's bottom end above the bore's along the axis
};

class CylinderEndAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(CylinderEndAlign, JoinsMutuallyNearestCloseEnds) {
  const AlignCase& c = GetParam();
  PinEnds b(c.turn, true, c.lift);
  if (!c.split_bore) {
    // Put the bore back together.
    BrepSurfaceData& bore = b.mesh.m_surfaces[static_cast<std::size_t>(b.ids.bore)];
    for (int f : b.surface(b.bore_half).faces) {
      bore.faces.insert(f);
      b.mesh.m_faces[static_cast<std::size_t>(f)].surface = b.ids.bore;
    }
    b.mesh.m_surfaces[static_cast<std::size_t>(b.bore_half)].faces.clear();
  }
  CylinderBoundary A(b.surface(b.ids.pin_mantle), b.mesh);
  CylinderBoundary B(b.surface(b.ids.bore), b.mesh);
  if (c.pre_recorded) {
    for (const CylinderBoundary::Record& r : A.boundary_vertices) {
      b.mesh.m_aligned_vertex_pairs.insert({r.vertex->id, -1});
    }
    for (const CylinderBoundary::Record& r : B.boundary_vertices) {
      b.mesh.m_aligned_vertex_pairs.insert({r.vertex->id, -1});
    }
  }
  const std::size_t recorded_before = b.mesh.m_aligned_vertex_pairs.size();
  const std::vector<Vec3> before = b.positions();

  CylinderEndAligner aligner(A, B, b.mesh);
  EXPECT_TRUE(aligner.align());

  EXPECT_EQ(b.mesh.m_aligned_vertex_pairs.size() - recorded_before,
            static_cast<std::size_t>(2 * c.joined_pairs));
  if (c.joined_pairs == 0) {
    EXPECT_EQ(b.positions(), before);
    return;
  }
  for (const auto& [p, q] : b.mesh.m_aligned_vertex_pairs) {
    EXPECT_EQ(b.mesh.m_aligned_vertex_pairs.count({q, p}), 1u);
    const Vec3& P = b.mesh.m_vertices[static_cast<std::size_t>(p)].position;
    const Vec3& Q = b.mesh.m_vertices[static_cast<std::size_t>(q)].position;
    EXPECT_NEAR((P - Q).length(), 0.0, 1e-9);
  }
}

// 0.004 rad puts the rim vertices 0.004 apart; 0.05 is beyond a tenth of the 0.39 rim edges.
// Ends 0.004 apart along the axis stay apart: either vertex would leave its flat end face by
// more than the 0.001 a move may.
INSTANTIATE_TEST_SUITE_P(Cases, CylinderEndAlign,
                         ::testing::Values(AlignCase{"close_ends_joined", 0.004, true, false, 2},
                                           AlignCase{"ends_beyond_tolerance", 0.05, true, false, 0},
                                           AlignCase{"bore_without_boundary", 0.004, false, false,
                                                     0},
                                           AlignCase{"both_joined_before", 0.004, true, true, 0},
                                           AlignCase{"axial_offset_not_joined", 0.0, true, false,
                                                     0, 0.004}),
                         [](const auto& info) { return info.param.name; });

TEST(CylinderEndAlign, PassOverTheTableAndCancel) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    PinEnds b(0.004, true);
    CylinderPairTable table(b.mesh);
    const std::vector<Vec3> before = b.positions();
    std::atomic<bool> cancel{cancelled};
    EXPECT_TRUE(align_cylinder_ends(&cancel, table, b.mesh, {}));
    if (cancelled) {
      EXPECT_TRUE(b.mesh.m_aligned_vertex_pairs.empty());
      EXPECT_EQ(b.positions(), before);
    } else {
      EXPECT_FALSE(b.mesh.m_aligned_vertex_pairs.empty());
    }
  }
}

struct ChoiceCase {
  std::string name;
  double pin_cost_tilt;   // the pin's end point pushed off its cap plane
  double bore_cost_tilt;  // the bore's end point pushed off its bottom face
  bool record_pin;        // the pin's end point was joined before
  bool pin_moves;
};

class CylinderEndChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The pin's and the bore's end points at angle 0 on the rim z = 2, 0.004 apart.
TEST_P(CylinderEndChoice, CostlierOrFreeVertexMoves) {
  const ChoiceCase& c = GetParam();
  PinEnds b(0.004, true);
  const CylinderBoundary A(b.surface(b.ids.pin_mantle), b.mesh);
  const CylinderBoundary B(b.surface(b.ids.bore), b.mesh);
  const auto [a, da] = nearest_boundary_vertex(A, Vec3(1, 0, 2));
  const auto [q, dq] = nearest_boundary_vertex(B, Vec3(1, 0, 2));
  ASSERT_LT(da, 0.01);
  ASSERT_LT(dq, 0.01);
  a->vertex->position.z += c.pin_cost_tilt;
  q->vertex->position.z -= c.bore_cost_tilt;
  if (c.record_pin) b.mesh.m_aligned_vertex_pairs.insert({a->vertex->id, 0});
  const CylinderEndAligner aligner(A, B, b.mesh);
  const auto choice = aligner.choose_moved_vertex(*a, *q);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->moved->vertex, c.pin_moves ? a->vertex : q->vertex);
  EXPECT_EQ(choice->target->vertex, c.pin_moves ? q->vertex : a->vertex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderEndChoice,
    ::testing::Values(ChoiceCase{"equal_cost_moves_the_first", 0.0, 0.0, false, true},
                      ChoiceCase{"costlier_pin_moves", 0.0005, 0.0, false, true},
                      ChoiceCase{"costlier_bore_moves", 0.0, 0.0005, false, false},
                      ChoiceCase{"joined_pin_stays", 0.0, 0.0, true, false}),
    [](const auto& info) { return info.param.name; });

// A third boundary vertex nearer to the bore's end point than the pin's: no join.
TEST(CylinderEndAlign, MutuallyNearestOnly) {
  PinEnds b(0.004, true);
  CylinderBoundary A(b.surface(b.ids.pin_mantle), b.mesh);
  CylinderBoundary B(b.surface(b.ids.bore), b.mesh);
  // Keep only the bore's end point at angle 0 on z = 2 and add the pin's top end point,
  // placed nearer to it than the pin's own end point at z = 2.
  const auto [q, dq] = nearest_boundary_vertex(B, Vec3(1, 0, 2));
  const CylinderBoundary::Record kept = *q;
  B.boundary_vertices = {kept};
  const auto [top, dt] = nearest_boundary_vertex(A, Vec3(1, 0, 10));
  ASSERT_LT(dt, 0.01);
  const auto [bottom, db] = nearest_boundary_vertex(A, Vec3(1, 0, 2));
  ASSERT_LT(db, 0.01);
  const std::vector<Vec3> before = b.positions();
  // The bottom end point is nearest to q, but q's nearest on A is the fake one at 0.001.
  DequeVertex decoy(kept.vertex->position + Vec3(0, 0, -0.001), 100000);
  A.boundary_vertices.push_back({&decoy, top->halfedge});
  CylinderEndAligner aligner(A, B, b.mesh);
  EXPECT_TRUE(aligner.align());
  EXPECT_TRUE(b.mesh.m_aligned_vertex_pairs.empty());
  EXPECT_EQ(b.positions(), before);
}

// The pin's generator, turned 0.004 off the bore's, is moved onto the bore generator's line:
// equal seams and a bore root without arc let the pin's seam go first.
TEST(SeamAlignPair, MovesThePinGeneratorOntoTheBoreGenerator) {
  PinEnds b(0.004, false);
  DequeHalfedge* pin = nullptr;
  DequeHalfedge* bore = nullptr;
  for (DequeHalfedge& h : b.mesh.m_halfedges) {
    if (!h.is_cylinder_generator() || h.direction().z < 0.5) continue;
    const Vec3& o = h.origin->position;
    if (h.face->surface == b.ids.pin_mantle && o.y > 0.0 && o.y < 0.01) pin = &h;
    if (h.face->surface == b.ids.bore && std::abs(o.y) < 1e-12 && o.x > 0.0) bore = &h;
  }
  ASSERT_NE(pin, nullptr);
  ASSERT_NE(bore, nullptr);
  DequeVertex& bottom = *pin->origin;
  DequeVertex& top = *pin->target_vertex();
  const Vec3 bore_bottom = bore->origin->position;
  EXPECT_EQ(seam_align_pair(b.mesh, *pin, *bore), (SeamResult{true, true}));
  EXPECT_NEAR((bottom.position - Vec3(1, 0, 2)).length(), 0.0, 1e-9);
  EXPECT_NEAR((top.position - Vec3(1, 0, 10)).length(), 0.0, 1e-9);
  EXPECT_EQ(bore->origin->position, bore_bottom);
}

TEST(MoveBlocked, Cases) {
  PinEnds b(0.0, false);
  const CylinderBoundary A(b.surface(b.ids.pin_mantle), b.mesh);
  DequeVertex* V = nullptr;
  for (DequeVertex& v : b.mesh.m_vertices) {
    if (V == nullptr && (v.position - Vec3(1, 0, 2)).length() < 1e-9) V = &v;  // the pin's
  }
  ASSERT_NE(V, nullptr);
  const double a = 2 * 3.141592653589793 / kFacets;
  struct Case {
    const char* name;
    Vec3 P;
    bool blocked;
  };
  const Case cases[] = {
      {"same point", V->position + Vec3(0, 0, 1e-11), false},
      {"small step along the rim", Vec3(std::cos(0.05), std::sin(0.05), 2), false},
      {"onto the neighbour", Vec3(std::cos(a), std::sin(a), 2), true},
      {"onto the far edge of a facet", Vec3(std::cos(a), std::sin(a), 6), true},
      {"near the generator's far end", Vec3(1, 0, 10 - 0.0005), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.mesh.is_move_blocked(*V, c.P, 0.001), c.blocked);
  }
}

}  // namespace
