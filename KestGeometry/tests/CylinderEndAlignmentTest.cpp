// Joining the close end points of a pin and its bore.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderEndAlignment.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kFacets = 16;

// A 16-facet pin (r = 1, z 2..10, turned by `turn` about the axis) in a 16-facet bore
// (r = 1, z 2..8). With `split`, the faces of both cylinders with y < 0 move onto a copy of
// their surface record, so that each cylinder ends in generators at its seam.
struct PinEnds {
  DequeMesh mesh;
  PinInBore ids;
  int pin_half = -1;
  int bore_half = -1;

  PinEnds(double turn, bool split) {
    LoopSolid pin = make_pin(kFacets, 1.0, 2.0, 10.0);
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
  EXPECT_TRUE(CylinderBoundary(whole.surface(whole.ids.pin_mantle), whole.mesh)
                  .boundary_vertices.empty());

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

struct AlignCase {
  std::string name;
  double turn;         // of the pin: its rim vertices lie turn (in arc) from the bore's
  bool split_bore;     // without, the bore has no boundary vertices
  bool pre_recorded;   // both end points were joined before
  int joined_pairs;    // of vertices, each recorded in both orders
};

class CylinderEndAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(CylinderEndAlign, JoinsMutuallyNearestCloseEnds) {
  const AlignCase& c = GetParam();
  PinEnds b(c.turn, true);
  const int bore_surface = c.split_bore ? b.ids.bore : b.ids.bore;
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
  CylinderBoundary B(b.surface(bore_surface), b.mesh);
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
INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderEndAlign,
    ::testing::Values(AlignCase{"close_ends_joined", 0.004, true, false, 2},
                      AlignCase{"ends_beyond_tolerance", 0.05, true, false, 0},
                      AlignCase{"bore_without_boundary", 0.004, false, false, 0},
                      AlignCase{"both_joined_before", 0.004, true, true, 0}),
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

}  // namespace
