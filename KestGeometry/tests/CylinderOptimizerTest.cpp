// The cylinder optimisation: the driver on whole cylinders and its passes on small cases.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

std::string test_name(std::string n) {
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

int cylinder_surface(const DequeMesh& mesh) {
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].type == Cylinder) return static_cast<int>(i);
  }
  return -1;
}

// A faceted cylinder (radius 5, height 10) with a frame of status `status` on its mantle.
struct OptimizedCylinder {
  DequeMesh mesh;
  int mantle = -1;
  // With a slope, the top cap is the plane z = 10 + slope x.
  explicit OptimizedCylinder(int facets, FaceStyle style = FaceStyle::Polygons, int status = 0,
                             int rows = 0, double slope = 0.0) {
    if (rows > 0) {
      build_loop_mesh(make_stacked_cylinder(5.0, 10.0, facets, rows), mesh);
    } else {
      TestSolid body = make_cylinder(5.0, 10.0, facets, style);
      if (slope != 0.0) {
        for (Vec3& p : body.points) {
          if (p.z > 5.0) p.z = 10.0 + slope * p.x;
        }
        for (AnalyticalSurfaceData& s : body.surfaces) {
          if (s.type == Plane && s.axis.z > 0.5) {
            s.set_plane(Vec3(0, 0, 10), Vec3(-slope, 0, 1).normalized());
          }
        }
      }
      build_deque_mesh(body, mesh);
    }
    mantle = cylinder_surface(mesh);
    mesh.add_surface_frame(mantle);
    frame().set_status(status);
  }
  SurfaceFrame& frame() { return mesh.m_surface_frames.at(mantle); }
};

// Every live mantle face is bounded by generators and rim edges only (edges whose face across
// is a cap).
void expect_generator_and_rim_faces(const DequeMesh& mesh, int mantle) {
  int faces = 0;
  for (int id : mesh.m_surfaces[static_cast<std::size_t>(mantle)].faces) {
    ASSERT_FALSE(mesh.is_face_id_deleted(id));
    const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
    ++faces;
    const DequeHalfedge* h = f.first;
    int edges = 0;
    do {
      ASSERT_EQ(h->face, &f);
      const bool rim = h->face_across() != nullptr && h->face_across()->surface_type == Plane;
      EXPECT_TRUE(h->generator || rim) << "face " << id << " edge " << h->id;
      if (h->generator) {
        EXPECT_LT(KestMath::Vec2d(h->origin->position.x - h->target_vertex()->position.x,
                                  h->origin->position.y - h->target_vertex()->position.y)
                      .length(),
                  1e-9);
      }
      h = h->next;
    } while (h != f.first && ++edges < 100);
  }
  EXPECT_GT(faces, 0);
}

// ---------------------------------------------------------------------------------------
// The driver on whole cylinders

struct DriverCase {
  std::string name;
  int facets;
  FaceStyle style;
  int status;    // of the frame before
  bool rebuilt;  // else nothing may change
  int rows = 0;  // > 0: a mantle of that many rows of quads (inner rings of vertices)
  double twist = 0.0;  // turn of the top ring about the axis, radians
  int inserted = 0;    // new rim vertices expected (each adds a patch)
  double slope = 0.0;  // of the top cap along x
};

class CylinderOptimizerDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(CylinderOptimizerDriver, Cases) {
  const DriverCase& p = GetParam();
  OptimizedCylinder c(p.facets, p.style, p.status, p.rows, p.slope);
  for (DequeVertex& v : c.mesh.m_vertices) {
    if (p.twist == 0.0 || v.position.z < 10.0 - 1e-9) continue;
    const Vec3 q = v.position;
    v.position = Vec3(q.x * std::cos(p.twist) - q.y * std::sin(p.twist),
                      q.x * std::sin(p.twist) + q.y * std::cos(p.twist), q.z);
  }
  const std::size_t vertices_before = c.mesh.m_vertices.size();
  const std::size_t faces_before = c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size();
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(c.frame(), touched, true), 0);

  EXPECT_TRUE(touched.empty());
  EXPECT_EQ(c.mesh.validate(), 0);
  if (!p.rebuilt) {
    EXPECT_EQ(c.frame().status(), p.status);
    EXPECT_TRUE(c.mesh.m_deleted_faces.empty());
    EXPECT_EQ(c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size(), faces_before);
    return;
  }
  EXPECT_EQ(c.frame().status(), 1);
  expect_generator_and_rim_faces(c.mesh, c.mantle);
  // A rim vertex whose partner lies within one hundredth of the circumference is moved onto
  // the generator; otherwise a vertex is inserted on the rim across.
  EXPECT_EQ(c.mesh.m_vertices.size(), vertices_before + static_cast<std::size_t>(p.inserted));
  // One generator, and so one patch, per pair of rim vertices.
  EXPECT_EQ(c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size(),
            static_cast<std::size_t>(p.facets + p.inserted / 2));
  for (const DequeHalfedge& h : c.mesh.m_halfedges) {
    if (c.mesh.is_halfedge_deleted(&h)) continue;
    ASSERT_NE(h.twin, nullptr);
    EXPECT_EQ(h.twin->twin, &h);
  }
  MeshDoctor doctor;
  doctor.set_mesh(&c.mesh);
  EXPECT_TRUE(doctor.correct_all_plane_cylinder_connections(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderOptimizerDriver,
    ::testing::Values(DriverCase{"32 facets of quads", 32, FaceStyle::Polygons, 0, true},
                      DriverCase{"48 facets of triangles", 48, FaceStyle::Triangles, 0, true},
                      DriverCase{"7 facets of triangles", 7, FaceStyle::Triangles, 0, true},
                      DriverCase{"three rows of quads", 32, FaceStyle::Polygons, 0, true, 3},
                      // 0.02 of arc on radius 5: within 0.31, one hundredth of the
                      // circumference, of the generator through each bottom vertex.
                      DriverCase{"top ring turned slightly", 32, FaceStyle::Triangles, 0, true, 0,
                                 0.004},
                      // Half a facet: every generator ends on a new vertex across.
                      DriverCase{"top ring turned by half a facet", 8, FaceStyle::Triangles, 0,
                                 true, 0, 3.14159265358979323846 / 8, 16},
                      DriverCase{"top cut by an inclined plane", 32, FaceStyle::Triangles, 0,
                                 true, 0, 0.0, 0, 0.4},
                      DriverCase{"status 2 with several faces untouched", 32,
                                 FaceStyle::Polygons, 2, false},
                      DriverCase{"status 3 with several faces untouched", 32,
                                 FaceStyle::Triangles, 3, false}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(CylinderOptimizer, FrameWithoutMeshGivesOne) {
  SurfaceFrame frame;
  std::set<int> touched;
  EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), CylinderOptimizer::kNoMesh);
  EXPECT_TRUE(touched.empty());
}

// A lone four-edge face gets the generator flags of its axial edges and status 1, whatever
// its status was.
TEST(CylinderOptimizer, LoneFourEdgeFaceGetsGeneratorFlags) {
  for (const int status : {0, 2, 3}) {
    SCOPED_TRACE(status);
    DequeMesh mesh;
    build_deque_mesh(make_cylinder_segment(1.0, 1.0, 1, 1.5707963267948966, FaceStyle::Polygons,
                                           KestGeometry::Cylinder),
                     mesh);
    for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
    mesh.add_surface_frame(kSegmentMantle);
    SurfaceFrame& frame = mesh.m_surface_frames.at(kSegmentMantle);
    frame.set_status(status);
    std::set<int> touched;

    EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), 0);

    EXPECT_EQ(frame.status(), 1);
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
    const DequeFace& face =
        mesh.m_faces[static_cast<std::size_t>(*mesh.m_surfaces[kSegmentMantle].faces.begin())];
    const DequeHalfedge* h = face.first;
    int flagged = 0;
    for (int i = 0; i < 4; ++i, h = h->next) {
      const bool axial = std::fabs(h->direction().z) > 0.999;
      EXPECT_EQ(h->generator, axial) << "edge " << h->id;
      flagged += h->generator ? 1 : 0;
    }
    EXPECT_EQ(flagged, 2);
  }
}

// ---------------------------------------------------------------------------------------
// Failures that leave the faces of the surface deleted report a code of their own.

struct FaultCase {
  std::string name;
  int expected;
  bool faces_kept;  // the failure comes before any face is marked deleted
};

class CylinderOptimizerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CylinderOptimizerFaults, Cases) {
  const FaultCase& p = GetParam();
  OptimizedCylinder c(32);
  DequeMesh& mesh = c.mesh;
  const std::set<int> faces = mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces;
  if (p.expected == CylinderOptimizer::kLoopMeetsItself) {
    // The border half-edge after the first one turns back onto itself: a twin link of its
    // face leads the walk round its end vertex back to it.
    int first = -1;
    for (int id : faces) {
      const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
      const DequeHalfedge* h = f.first;
      for (int i = 0; i < 4; ++i, h = h->next) {
        if (h->face_across()->surface != c.mantle && (first < 0 || h->id < first)) first = h->id;
      }
    }
    DequeHalfedge* s = mesh.halfedge_at(first);
    DequeHalfedge* s2 = s->next->twin->next;
    s2->next->twin = s2->prev;
  } else if (p.expected == CylinderOptimizer::kInnerLoopUnlinked) {
    DequeFace& f = mesh.m_faces[static_cast<std::size_t>(*faces.begin())];
    f.inner_loops.push_back(f.first);
  } else {
    // The faces listed on the cylinder lie on another surface: once they are merged, no
    // boundary vertex is left on the cylinder.
    const int other = mesh.add_surface_copy(mesh.m_surfaces[static_cast<std::size_t>(c.mantle)]);
    mesh.m_surfaces[static_cast<std::size_t>(other)].type = Freeform;
    for (int id : faces) mesh.m_faces[static_cast<std::size_t>(id)].surface = other;
  }
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(c.frame(), touched, true), p.expected);

  EXPECT_EQ(c.frame().status(), 0);
  if (p.expected != CylinderOptimizer::kTooFewVertices) {
    EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces, faces);
  }
  if (p.faces_kept) {
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderOptimizerFaults,
    ::testing::Values(FaultCase{"boundary walk meets itself", CylinderOptimizer::kLoopMeetsItself,
                                false},
                      FaultCase{"hole in a face of several", CylinderOptimizer::kInnerLoopUnlinked,
                                true},
                      FaultCase{"no vertex left on the cylinder",
                                CylinderOptimizer::kTooFewVertices, false}),
    [](const auto& info) { return test_name(info.param.name); });

// ---------------------------------------------------------------------------------------
// Vertex tests

struct CommonGeneratorCase {
  std::string name;
  double along;   // axial distance
  double offset;  // circumferential offset
  bool common;
};

TEST(CylinderVertexTests, CommonGenerator) {
  const std::vector<CommonGeneratorCase> cases{
      {"offset 0.005 over 1.0 along the axis", 1.0, 0.005, true},
      {"offset 0.02 over 1.0 along the axis", 1.0, 0.02, false},
      {"tiny offset over a short step", 0.02, 0.0009, true},
      {"tiny offset over a shorter step", 0.005, 0.0009, false},
      {"same point", 0.0, 0.0, false},
  };
  OptimizedCylinder c(16);
  const SurfaceFrame& frame = c.frame();
  const Vec3 P(5, 0, 1);
  for (const CommonGeneratorCase& k : cases) {
    EXPECT_EQ(CylinderOptimizer::on_common_generator(frame, P, P + Vec3(0, k.offset, k.along)),
              k.common)
        << k.name;
  }
}

TEST(CylinderVertexTests, GeneratorEdgeThresholds) {
  OptimizedCylinder c(16);
  DequeMesh& mesh = c.mesh;
  // A mantle generator, then tilted ends of it.
  DequeHalfedge* up = nullptr;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.generator && h.face->surface == c.mantle && h.edge_vector().z > 0) up = &h;
  }
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
  DequeVertex& top = *up->target_vertex();
  const Vec3 base = up->origin->position;
  const Vec3 tangent = Vec3::cross(Vec3(0, 0, 1), base).normalized();
  // |cos| 0.7 (below 0.8): never a generator.
  top.position = base + (tangent * 0.714 + Vec3(0, 0, 0.7)) * (10.0 / 0.7);
  EXPECT_FALSE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
  // Within 0.9999999999: always.
  top.position = base + Vec3(0, 0, 10) + tangent * 1e-6;
  EXPECT_TRUE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Run equalisation

// A quarter cylinder segment (radius 1) whose first mantle facet has extra vertices on its
// generator from top 0 down to bottom 0 at the heights `inner` (descending); that chain is no
// generator any more, so it forms a run between the fixed corners.
struct RunFixture {
  DequeMesh mesh;
  std::vector<DequeHalfedge*> loop;
  std::set<int> fixed;
  std::set<int> free;
  int top = -1;
  int bottom = 0;

  RunFixture(double height, const std::vector<double>& inner) {
    constexpr int kFacets = 4;
    build_deque_mesh(make_cylinder_segment(1.0, height, kFacets, 1.5707963267948966,
                                           FaceStyle::Polygons, KestGeometry::Cylinder),
                     mesh);
    top = kFacets + 1;
    DequeHalfedge* h = mesh.halfedge_at(halfedge_between(mesh, top, bottom));
    if (h->face->surface != kSegmentMantle) h = h->twin;
    for (double z : inner) {
      DequeVertex* v = mesh.add_vertex(1.0, 0.0, z);
      mesh.insert_vertex_on_edge(h, v);
      free.insert(v->id);
      h = h->next;
    }
    const DequeFace& face = *h->face;
    DequeHalfedge* e = face.first;
    do {
      loop.push_back(e);
      if (free.count(e->origin->id) == 0) fixed.insert(e->origin->id);
      if (free.count(e->origin->id) != 0 || e->origin->id == top) {
        e->generator = false;
        e->twin->generator = false;
      }
      e = e->next;
    } while (e != face.first);
  }

  // Heights of the chain from the top corner down to the bottom corner.
  std::vector<double> chain_heights() {
    std::vector<double> z;
    const DequeVertex& t = mesh.m_vertices[static_cast<std::size_t>(top)];
    DequeHalfedge* e = nullptr;
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (!mesh.is_halfedge_deleted(&h) && h.origin == &t && h.face->surface == kSegmentMantle &&
          h.edge_vector().z < -1e-9) {
        e = &h;
      }
    }
    for (int guard = 0; e != nullptr && guard < 20; ++guard) {
      z.push_back(e->origin->position.z);
      EXPECT_NEAR(e->origin->position.x, 1.0, 1e-9);
      EXPECT_NEAR(e->origin->position.y, 0.0, 1e-9);
      if (e->origin->id == bottom) break;
      e = e->next;
    }
    return z;
  }
};

struct RunCase {
  std::string name;
  double height;
  std::vector<double> inner;     // heights of the run's inner vertices, from the top
  std::vector<double> expected;  // heights of the chain afterwards, from the top
};

class RunEqualisation : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunEqualisation, Cases) {
  const RunCase& c = GetParam();
  RunFixture run(c.height, c.inner);
  SurfaceFrame frame(run.mesh, kSegmentMantle, 0);

  ASSERT_TRUE(CylinderOptimizer::equalize_runs(frame, run.fixed, run.free, run.loop));

  const std::vector<double> z = run.chain_heights();
  ASSERT_EQ(z.size(), c.expected.size());
  for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], c.expected[i], 1e-9) << i;
  EXPECT_EQ(run.mesh.validate(), 0);
  for (DequeHalfedge* h : run.loop) EXPECT_FALSE(run.mesh.is_halfedge_deleted(h));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEqualisation,
    ::testing::Values(
        // The end of the first edge moves back to 0.25.
        RunCase{"0.3 and 0.2 become 0.25 and 0.25", 0.5, {0.2}, {0.5, 0.25, 0.0}},
        // The origin of the second edge moves forward to 0.25.
        RunCase{"0.1 and 0.4 become 0.25 and 0.25", 0.5, {0.4}, {0.5, 0.25, 0.0}},
        // 0.2 moves to 0.25, 0.1 goes, 0.35 moves to 0.5 and the last target lands at 0.9
        // along the run.
        RunCase{"0.1 0.1 0.15 0.65", 1.0, {0.9, 0.8, 0.65}, {1.0, 0.75, 0.5, 0.1, 0.0}},
        RunCase{"even run unchanged", 0.5, {0.25}, {0.5, 0.25, 0.0}}),
    [](const auto& info) { return test_name(info.param.name); });

// A sliver edge beside the run whose far vertex has no ring: the surface count fails and the
// step reports failure with the loop list left as it was.
TEST(RunEqualisation, FailedSurfaceCountInSliverCheckFails) {
  RunFixture run(0.5, {0.4});
  DequeMesh& mesh = run.mesh;
  DequeHalfedge* e = nullptr;  // the second edge of the run, from 0.4 down to the bottom
  for (DequeHalfedge* h : run.loop) {
    if (run.free.count(h->origin->id) != 0) e = h;
  }
  ASSERT_NE(e, nullptr);
  DequeVertex* tip = mesh.add_vertex(1.0, 0.0, 0.35);
  DequeHalfedge* sliver = mesh.add_halfedge();
  DequeHalfedge* back = mesh.add_halfedge();
  sliver->origin = e->origin;
  sliver->next = back;
  back->origin = tip;
  e->twin->next = sliver;
  const std::vector<DequeHalfedge*> before = run.loop;
  SurfaceFrame frame(mesh, kSegmentMantle, 0);

  EXPECT_FALSE(CylinderOptimizer::equalize_runs(frame, run.fixed, run.free, run.loop));

  EXPECT_EQ(run.loop, before);
}

// ---------------------------------------------------------------------------------------
// Generator snapping

TEST(GeneratorSnapping, EndSlidesOntoTheGeneratorOfItsOrigin) {
  struct Case {
    std::string name;
    bool origin_on_axis;
    int expected;
  };
  for (const Case& c : {Case{"tilted edge snapped", false, 1},
                        Case{"origin on the axis left alone", true, 0}}) {
    SCOPED_TRACE(c.name);
    OptimizedCylinder cyl(32);
    DequeMesh& mesh = cyl.mesh;
    DequeHalfedge* up = nullptr;
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.generator && h.face->surface == cyl.mantle && h.edge_vector().z > 0) up = &h;
    }
    ASSERT_NE(up, nullptr);
    up->generator = false;
    up->twin->generator = false;
    DequeVertex& top = *up->target_vertex();
    const Vec3 base = up->origin->position;
    const double turn = 0.01;
    top.position = Vec3(base.x * std::cos(turn) - base.y * std::sin(turn),
                        base.x * std::sin(turn) + base.y * std::cos(turn), 10.0);
    if (c.origin_on_axis) up->origin->position = Vec3(0, 0, 0);
    const Vec3 top_before = top.position;
    const Vec3 origin_before = up->origin->position;
    DequeHalfedge* h = up;

    EXPECT_EQ(CylinderOptimizer::snap_edge_to_generator(cyl.frame(), h), c.expected);

    EXPECT_EQ(up->origin->position, origin_before);
    if (c.expected == 1) {
      EXPECT_TRUE(up->generator);
      EXPECT_NEAR(top.position.x, base.x, 1e-9);
      EXPECT_NEAR(top.position.y, base.y, 1e-9);
      EXPECT_EQ(h, up->next);
    } else {
      EXPECT_EQ(top.position, top_before);
      EXPECT_FALSE(up->generator);
    }
  }
}

}  // namespace

namespace {

// After the region is merged, a bottom rim vertex's generator leaves through the top rim at
// the same angle: one upward crossing, at the top vertex there (two edges meet at it, one
// crossing is recorded).
TEST(GeneratorCrossings, BottomVertexCrossesTopRimOnce) {
  OptimizedCylinder c(32);
  std::set<int> candidates;
  ASSERT_EQ(CylinderOptimizer::build_boundary_loops(c.frame(), candidates), 0);
  std::vector<DequeHalfedge*> loops;
  for (int id : candidates) loops.push_back(c.mesh.halfedge_at(id));
  for (const DequeVertex& e : c.mesh.m_vertices) {
    if (c.mesh.is_vertex_id_deleted(e.id) || e.position.z > 1e-9) continue;
    std::vector<CylinderOptimizer::GeneratorCrossing> crossings;
    ASSERT_EQ(CylinderOptimizer::find_generator_crossings(c.frame(), e, loops, crossings), 0);
    ASSERT_EQ(crossings.size(), 1u) << "vertex " << e.id;
    const CylinderOptimizer::GeneratorCrossing& x = crossings[0];
    EXPECT_TRUE(x.upward);
    EXPECT_EQ(x.snap, 0);
    EXPECT_NEAR(x.axial, 10.0, 1e-9);
    const Vec3 at = x.edge->point_at(x.t);
    EXPECT_NEAR(at.x, e.position.x, 1e-9);
    EXPECT_NEAR(at.y, e.position.y, 1e-9);
  }
}

// A single face keeps its vertices and hands its loop over as candidates.
TEST(CylinderBoundaryLoops, SingleFaceKeepsItsVertices) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder_segment(1.0, 1.0, 1, 1.5707963267948966, FaceStyle::Polygons,
                                         KestGeometry::Cylinder),
                   mesh);
  SurfaceFrame frame(mesh, kSegmentMantle, 0);
  std::set<int> candidates;

  EXPECT_EQ(CylinderOptimizer::build_boundary_loops(frame, candidates), 0);

  EXPECT_EQ(candidates.size(), 4u);
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_EQ(mesh.m_deleted_faces.size(), 1u);
}

}  // namespace

namespace {

// The corners of a half cylinder lie on three surfaces and stay fixed; its straight sides
// are generators already, its arcs are joined by new generators.
TEST(CylinderOptimizer, HalfCylinderKeepsItsCornersAndSides) {
  for (const FaceStyle style : {FaceStyle::Polygons, FaceStyle::Triangles}) {
    DequeMesh mesh;
    build_deque_mesh(make_half_cylinder(5.0, 10.0, 16, style, KestGeometry::Cylinder), mesh);
    mesh.add_surface_frame(kSegmentMantle);
    SurfaceFrame& frame = mesh.m_surface_frames.at(kSegmentMantle);
    std::vector<Vec3> corners;
    for (const DequeVertex& v : mesh.m_vertices) {
      if (std::fabs(v.position.y) < 1e-12) corners.push_back(v.position);
    }
    ASSERT_EQ(corners.size(), 4u);
    std::set<int> touched;

    EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), 0);

    EXPECT_EQ(frame.status(), 1);
    EXPECT_TRUE(touched.empty());
    EXPECT_EQ(mesh.validate(), 0);
    EXPECT_EQ(mesh.m_surfaces[kSegmentMantle].faces.size(), 16u);
    for (const Vec3& p : corners) {
      bool found = false;
      for (const DequeVertex& v : mesh.m_vertices) {
        found = found || (!mesh.is_vertex_id_deleted(v.id) && v.position == p);
      }
      EXPECT_TRUE(found);
    }
    for (int id : mesh.m_surfaces[kSegmentMantle].faces) {
      const DequeHalfedge* h = mesh.m_faces[static_cast<std::size_t>(id)].first;
      for (int i = 0; i < 4; ++i, h = h->next) {
        const bool axial = std::fabs(h->direction().z) > 1.0 - 1e-12;
        EXPECT_EQ(h->generator, axial) << "face " << id;
        EXPECT_TRUE(axial || h->face_across()->surface == kSegmentBottom ||
                    h->face_across()->surface == kSegmentTop);
      }
      EXPECT_EQ(h, mesh.m_faces[static_cast<std::size_t>(id)].first);
    }
  }
}

// A rim edge of 0.0009 is collapsed by the boundary-loop pass onto the end that must stay:
// its origin between ordinary corners, the corner of three surfaces at a half cylinder's side.
TEST(CylinderBoundaryLoops, TinyRimEdgeCollapses) {
  struct Case {
    std::string name;
    bool half;
  };
  for (const Case& c : {Case{"ordinary corners", false}, Case{"three-surface corner", true}}) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    int mantle = kSegmentMantle;
    if (c.half) {
      build_deque_mesh(make_half_cylinder(5.0, 10.0, 16, FaceStyle::Polygons,
                                          KestGeometry::Cylinder),
                       mesh);
    } else {
      build_deque_mesh(make_cylinder(5.0, 10.0, 16, FaceStyle::Polygons), mesh);
      mantle = cylinder_surface(mesh);
    }
    // The bottom rim edge of the mantle that leaves the vertex at (5, 0, 0).
    DequeHalfedge* rim = nullptr;
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face->surface == mantle && h.origin->position == Vec3(5, 0, 0) &&
          std::fabs(h.direction().z) < 1e-12) {
        rim = &h;
      }
    }
    ASSERT_NE(rim, nullptr);
    DequeVertex* origin = rim->origin;
    const Vec3 at = rim->point_at(0.0009 / rim->length());
    DequeVertex* tiny = mesh.add_vertex(at.x, at.y, at.z);
    mesh.insert_vertex_on_edge(rim, tiny);
    mesh.add_surface_frame(mantle);
    std::set<int> candidates;

    EXPECT_EQ(CylinderOptimizer::build_boundary_loops(mesh.m_surface_frames.at(mantle),
                                                      candidates),
              0);

    EXPECT_TRUE(mesh.is_vertex_id_deleted(tiny->id));
    EXPECT_FALSE(mesh.is_vertex_id_deleted(origin->id));
    EXPECT_EQ(origin->position, Vec3(5, 0, 0));
  }
}

}  // namespace

namespace {

// A half cylinder whose straight side borders a free-form face and whose top corner there is
// turned about the axis: that side becomes an exact generator, straightened while it is close
// to one and snapped about the cylinder when it is not.
TEST(CylinderOptimizer, SideAlongFreeFormBecomesAGenerator) {
  for (const double arc : {0.0005, 0.005, 0.05}) {
    SCOPED_TRACE(arc);
    DequeMesh mesh;
    build_deque_mesh(make_half_cylinder(5.0, 10.0, 16, FaceStyle::Polygons,
                                        KestGeometry::Cylinder),
                     mesh);
    mesh.m_surfaces[kSegmentChord].type = Freeform;
    for (DequeFace& f : mesh.m_faces) {
      if (f.surface == kSegmentChord) f.surface_type = Freeform;
    }
    DequeVertex* top = nullptr;
    DequeVertex* bottom = nullptr;
    for (DequeVertex& v : mesh.m_vertices) {
      if (v.position == Vec3(5, 0, 10)) top = &v;
      if (v.position == Vec3(5, 0, 0)) bottom = &v;
    }
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    const double turn = arc / 5.0;
    top->position = Vec3(5.0 * std::cos(turn), 5.0 * std::sin(turn), 10.0);
    mesh.add_surface_frame(kSegmentMantle);
    std::set<int> touched;

    EXPECT_EQ(CylinderOptimizer::optimize(mesh.m_surface_frames.at(kSegmentMantle), touched, true),
              0);

    EXPECT_NEAR(top->position.x, bottom->position.x, 1e-9);
    EXPECT_NEAR(top->position.y, bottom->position.y, 1e-9);
    EXPECT_NEAR(std::hypot(top->position.x, top->position.y), 5.0, 1e-9);
    EXPECT_NEAR(std::hypot(bottom->position.x, bottom->position.y), 5.0, 1e-9);
    EXPECT_EQ(mesh.validate(), 0);
    EXPECT_EQ(mesh.m_surfaces[kSegmentMantle].faces.size(), 16u);
  }
}

}  // namespace

namespace {

// make_cylinder with its bottom cap cut along the chord between bottom ring vertices 0 and
// segments / 2 into two faces on two plane records: those two rim vertices lie on three
// surfaces and are fixed.
TestSolid cylinder_with_split_cap(int segments) {
  TestSolid body = make_cylinder(5.0, 10.0, segments, FaceStyle::Polygons);
  std::size_t cap = 0;
  for (std::size_t i = 0; i < body.faces.size(); ++i) {
    const AnalyticalSurfaceData& s = body.surfaces[static_cast<std::size_t>(body.faces[i].surface)];
    if (s.type == Plane && s.axis.z < -0.5) cap = i;
  }
  const std::vector<int> loop = body.faces[cap].loop;
  int a = -1;
  int b = -1;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3& p = body.points[static_cast<std::size_t>(loop[i])];
    if (p.x > 4.999) a = static_cast<int>(i);
    if (p.x < -4.999) b = static_cast<int>(i);
  }
  const int n = static_cast<int>(loop.size());
  std::vector<int> first;
  std::vector<int> second;
  for (int i = a;; i = (i + 1) % n) {
    first.push_back(loop[static_cast<std::size_t>(i)]);
    if (i == b) break;
  }
  for (int i = b;; i = (i + 1) % n) {
    second.push_back(loop[static_cast<std::size_t>(i)]);
    if (i == a) break;
  }
  body.surfaces.push_back(body.surfaces[static_cast<std::size_t>(body.faces[cap].surface)]);
  const int other = static_cast<int>(body.surfaces.size()) - 1;
  body.faces[cap].loop = first;
  body.faces.push_back({second, other});
  number_surfaces(body);
  return body;
}

TEST(CylinderOptimizer, FixedRimVerticesGetGeneratorsFirst) {
  DequeMesh mesh;
  build_deque_mesh(cylinder_with_split_cap(16), mesh);
  const int mantle = cylinder_surface(mesh);
  mesh.add_surface_frame(mantle);
  SurfaceFrame& frame = mesh.m_surface_frames.at(mantle);
  int fixed = 0;
  for (const DequeVertex& v : mesh.m_vertices) fixed += v.adjacent_surface_count() == 3 ? 1 : 0;
  ASSERT_EQ(fixed, 2);
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), 0);

  EXPECT_EQ(frame.status(), 1);
  EXPECT_EQ(mesh.validate(), 0);
  expect_generator_and_rim_faces(mesh, mantle);
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(mantle)].faces.size(), 16u);
}

}  // namespace

namespace {

// A ring of sliver quads (5e-6 high) of another surface between two bands of the mantle is
// taken into the cylinder and vanishes inside the merged region.
TEST(CylinderBoundaryLoops, SliverStripBetweenBandsIsAbsorbed) {
  constexpr int kSegments = 12;
  TestSolid body =
      make_ring_cylinder(5.0, flat_rings({0.0, 5.0, 5.0 + 5e-6, 10.0}, kSegments), kSegments);
  AnalyticalSurfaceData sliver = body.surfaces[kRingMantle];
  sliver.type = Freeform;
  body.surfaces.push_back(sliver);
  const int strip = static_cast<int>(body.surfaces.size()) - 1;
  for (int i = 0; i < kSegments; ++i) body.faces[static_cast<std::size_t>(kSegments + i)].surface = strip;
  number_surfaces(body);
  DequeMesh mesh;
  build_deque_mesh(body, mesh);
  mesh.add_surface_frame(kRingMantle);
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(mesh.m_surface_frames.at(kRingMantle), touched, true), 0);

  EXPECT_TRUE(mesh.m_surfaces[static_cast<std::size_t>(strip)].faces.empty());
  for (int i = 0; i < kSegments; ++i) EXPECT_TRUE(mesh.is_face_id_deleted(kSegments + i));
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces.size(), static_cast<std::size_t>(kSegments));
  EXPECT_EQ(mesh.validate(), 0);
}

}  // namespace
