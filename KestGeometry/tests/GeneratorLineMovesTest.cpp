// Moves of vertices and generator edges onto the axis-parallel lines of cylinders.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kFacets = 8;
constexpr double kRadius = 5.0;
constexpr double kHeight = 10.0;

void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The half-edge between two vertices that lies on surface `surface`; null if none.
DequeHalfedge* edge_on_surface(DequeMesh& mesh, int a, int b, int surface) {
  for (int id : {halfedge_between(mesh, a, b), halfedge_between(mesh, b, a)}) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h != nullptr && h->face != nullptr && h->face->surface == surface) return h;
  }
  return nullptr;
}

int face_on_surface(const DequeMesh& mesh, int surface) {
  for (const DequeFace& f : mesh.m_faces) {
    if (f.surface == surface) return f.id;
  }
  return -1;
}

// Two half cylinders touching along their chord planes (y = 0), linked as partner bodies.
// The generator of body a at angle 0 (vertices 0 and kFacets + 1) coincides with the
// generator of body b at its angle pi.
struct TouchingHalves {
  DequeMesh mesh;
  int bottom_a = 0;
  int top_a = kFacets + 1;
  int bottom_b = 2 * (kFacets + 1) + kFacets;
  int top_b = 2 * (kFacets + 1) + kFacets + 1 + kFacets;
  int mantle_a = kSegmentMantle;

  // The common top corner is shifted by `shift` towards the axis before the bodies are
  // linked, which tilts both generators.
  explicit TouchingHalves(double shift) {
    const TestSolid a = make_half_cylinder(kRadius, kHeight, kFacets, FaceStyle::Polygons,
                                           KestGeometry::Cylinder);
    const KestMath::Matrix3x3 half_turn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    TestSolid both = joined(a, rotated(a, half_turn, Vec3()));
    both.points[static_cast<std::size_t>(top_a)].x -= shift;
    both.points[static_cast<std::size_t>(top_b)].x -= shift;
    build_deque_mesh(both, mesh);
    partner_faces(mesh, face_on_surface(mesh, kSegmentChord),
                  face_on_surface(mesh, kSegmentChord + 4));
  }
};

struct TiltCase {
  std::string name;
  double shift;  // of the top corner towards the axis
  bool moved;
};

class GeneratorTilt : public ::testing::TestWithParam<TiltCase> {};

TEST_P(GeneratorTilt, MovesBothBodiesOrNothing) {
  const TiltCase& c = GetParam();
  TouchingHalves halves(c.shift);
  DequeMesh& mesh = halves.mesh;
  DequeHalfedge* p = edge_on_surface(mesh, halves.bottom_a, halves.top_a, halves.mantle_a);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(mesh.m_vertices[static_cast<std::size_t>(halves.top_a)].partners.count(
      halves.top_b));
  std::vector<Vec3> before;
  for (const DequeVertex& v : mesh.m_vertices) before.push_back(v.position);

  const bool ok = move_generator_line(mesh, Vec3(kRadius, 0, 0), p, halves.mantle_a, false);

  EXPECT_EQ(ok, c.moved);
  if (c.moved) {
    // The generator and its copy on the touching body stand on the line through T.
    expect_near(mesh.m_vertices[static_cast<std::size_t>(halves.top_a)].position,
                Vec3(kRadius, 0, kHeight));
    expect_near(mesh.m_vertices[static_cast<std::size_t>(halves.top_b)].position,
                Vec3(kRadius, 0, kHeight));
  } else {
    for (std::size_t i = 0; i < before.size(); ++i) {
      expect_near(mesh.m_vertices[i].position, before[i], 0.0);
    }
  }
  EXPECT_EQ(mesh.validate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratorTilt,
    ::testing::Values(TiltCase{"slight tilt straightened", 0.0004, true},
                      // atan(6 / 10): |cos| = 0.857, below 0.9
                      TiltCase{"tilt beyond cos 0.9 refused", 6.0, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// ---------------------------------------------------------------------------------------
// The move check

struct CheckCase {
  std::string name;
  Vec3 offset;         // P - V
  bool neighbour_at_p;  // the move map sends V's first neighbour to P
  bool ok;
  bool reports_edge;   // the offending edge is V's first outgoing edge (else -1)
};

class VertexMoveCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(VertexMoveCheck, Cases) {
  const CheckCase& c = GetParam();
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(kRadius, kHeight, 16, FaceStyle::Polygons), mesh);
  DequeVertex& V = mesh.m_vertices[0];
  ASSERT_NE(V.halfedge, nullptr);
  const Vec3 P = V.position + c.offset;
  VertexMoveMap moves;
  if (c.neighbour_at_p) moves[V.halfedge->target_vertex()->id] = P;

  const auto [ok, offending] = check_vertex_move(mesh, V, P, moves);

  EXPECT_EQ(ok, c.ok);
  if (!c.ok && c.reports_edge) {
    ASSERT_GE(offending, 0);
    EXPECT_EQ(mesh.halfedge_at(offending)->target_vertex()->id,
              V.halfedge->target_vertex()->id);
  } else {
    EXPECT_EQ(offending, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VertexMoveCheck,
    ::testing::Values(
        // Within 1e-5 no edge is looked at, even with the neighbour sent onto P.
        CheckCase{"within 1e-5 passes untested", Vec3(0, 0, 5e-6), true, true, false},
        CheckCase{"onto a neighbour's target refused", Vec3(0, 0, 2e-5), true, false, true},
        CheckCase{"small move along the generator passes", Vec3(0, 0, 0.0005), false, true,
                  false},
        // The vertex lies on the bottom cap z = 0.
        CheckCase{"leaving the cap plane refused outright", Vec3(0, 0, -0.002), false, false,
                  false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// ---------------------------------------------------------------------------------------
// Chains and single vertices

// A rim vertex of the top ring turned a little about the axis is put back above its
// bottom neighbour; the cylinder and the cap keep it.
TEST(GeneratorLineMoves, StraightenEdgeChainPutsEndAboveOrigin) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(kRadius, kHeight, 16, FaceStyle::Polygons), mesh);
  DequeHalfedge* up = nullptr;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.generator && h.face->surface_type == Cylinder &&
        h.edge_vector().z > 0.0) {
      up = &h;
      break;
    }
  }
  ASSERT_NE(up, nullptr);
  DequeVertex& top = *up->target_vertex();
  const Vec3 base = up->origin->position;
  const double turn = 0.002;
  top.position = Vec3(base.x * std::cos(turn) - base.y * std::sin(turn),
                      base.x * std::sin(turn) + base.y * std::cos(turn), kHeight);

  EXPECT_TRUE(straighten_edge_chain(mesh, up));

  expect_near(top.position, Vec3(base.x, base.y, kHeight));
  EXPECT_EQ(mesh.validate(), 0);
}

TEST(GeneratorLineMoves, StarOfRimVertexHasTwoBorderEdges) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(kRadius, kHeight, 16, FaceStyle::Polygons), mesh);
  int mantle = -1;
  for (const DequeFace& f : mesh.m_faces) {
    if (f.surface_type == Cylinder) mantle = f.surface;
  }
  const SurfaceBoundaryStar star = surface_boundary_star(mesh, mesh.m_vertices[0], mantle);
  EXPECT_TRUE(star.valid);
  EXPECT_EQ(star.boundary.size(), 2u);
  EXPECT_EQ(star.cylinder_side, nullptr);
  EXPECT_TRUE(star.partners.empty());
  // The rim runs in the cap plane: the vertex slides in that plane.
  const std::optional<Vec3> n = vertex_slide_normal(mesh, star, Vec3(0, 0, 1), -1);
  ASSERT_TRUE(n.has_value());
  EXPECT_NEAR(std::fabs(n->z), 1.0, 1e-12);
  EXPECT_TRUE(has_cylinder_generator(mesh.m_vertices[0]));
}

}  // namespace

namespace {

// Two coaxial bands on two cylinder surfaces (lower ring 0..1, upper ring 1..2, 12 segments):
// moving the lower generator at angle 0 onto a line turned a little about the axis carries
// the upper generator that continues it along when chains are followed.
TEST(GeneratorLineMoves, ChainsAcrossNeighbouringCylinders) {
  constexpr int kSegments = 12;
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "following chains" : "not following");
    TestSolid body =
        make_ring_cylinder(kRadius, flat_rings({0.0, 5.0, 10.0}, kSegments), kSegments);
    body.surfaces.push_back(body.surfaces[kRingMantle]);
    const int upper = static_cast<int>(body.surfaces.size()) - 1;
    for (int i = 0; i < kSegments; ++i) body.faces[static_cast<std::size_t>(kSegments + i)].surface = upper;
    number_surfaces(body);
    DequeMesh mesh;
    build_deque_mesh(body, mesh);
    const int bottom = ring_vertex(0, 0, kSegments);
    const int middle = ring_vertex(1, 0, kSegments);
    const int top = ring_vertex(2, 0, kSegments);
    DequeHalfedge* p = edge_on_surface(mesh, bottom, middle, kRingMantle);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->generator);
    const double turn = 0.01;
    const Vec3 T(kRadius * std::cos(turn), kRadius * std::sin(turn), 0.0);

    EXPECT_TRUE(move_generator_line(mesh, T, p, kRingMantle, follow));

    expect_near(mesh.m_vertices[static_cast<std::size_t>(bottom)].position, T);
    expect_near(mesh.m_vertices[static_cast<std::size_t>(middle)].position, Vec3(T.x, T.y, 5.0));
    const Vec3 expected_top = follow ? Vec3(T.x, T.y, 10.0) : Vec3(kRadius, 0.0, 10.0);
    expect_near(mesh.m_vertices[static_cast<std::size_t>(top)].position, expected_top);
  }
}

}  // namespace

namespace {

// The bottom corner of a half cylinder moves along the cap onto a line through a vertex
// 0.0005 away on the cap's chord edge: that short edge lies off the mantle and its far end
// on the line, so it is collapsed and the corner moves.
TEST(GeneratorLineMoves, SqueezedEdgeOffTheSurfaceIsCollapsed) {
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(kRadius, kHeight, kFacets, FaceStyle::Polygons,
                                      KestGeometry::Cylinder),
                   mesh);
  DequeVertex& corner = mesh.m_vertices[0];
  ASSERT_EQ(corner.position, Vec3(kRadius, 0, 0));
  DequeHalfedge* chord = mesh.halfedge_at(halfedge_between(mesh, 0, kFacets));
  ASSERT_NE(chord, nullptr);
  const Vec3 T(kRadius - 0.0005, 0, 0);
  DequeVertex* near = mesh.add_vertex(T.x, T.y, T.z);
  mesh.insert_vertex_on_edge(chord, near);

  EXPECT_TRUE(move_vertex_to_line(mesh, corner, kSegmentMantle, T, Vec3(0, 0, 1)));

  EXPECT_TRUE(mesh.is_vertex_id_deleted(near->id));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(corner.id));
  expect_near(corner.position, T);
}

}  // namespace
